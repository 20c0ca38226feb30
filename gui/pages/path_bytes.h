// Paths are bytes: a folder made under another locale, or copied from
// another system, has a name that is not UTF-8, and Qt's text (a dialog's
// answer, a field, its standard folders) keeps no trace of its odd bytes.
// The program keeps every path as the bytes it came as and turns Qt's text
// back into the bytes of the file it names.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Qt text to the path the C layers open as the same file: each part of the
// path as the folder really spells it, where one entry of the folder shows
// as that text; the rest as the text encodes.
QByteArray PathBytes(const QString &path);

// A local-file address of the path's own bytes (relative to the working
// folder when not absolute), cleaned, which the desktop opens as that file.
QUrl LocalFileUrl(const QByteArray &path);
