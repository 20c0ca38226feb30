// Paths are bytes: a folder made under another locale, or copied from
// another system, has a name that is not UTF-8, and Qt's text (a dialog's
// answer, a field, its standard folders) keeps no trace of its odd bytes.
// The program keeps every path as the bytes it came as and turns Qt's text
// back into the bytes of the file it names.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Qt text to the path the C layers open as the same file. Each part of the
// path is taken, in this order: as the held path spells the part at the
// same place, while every part before it was the held one's too and its
// spelling shows as this text (the path a field or a dialog started from:
// its bytes stay whatever its neighbours are called); as the text encodes,
// where that names an entry; as the one entry of its folder that shows as
// the text; else as the text encodes. When several entries of a folder show
// as the part and neither of the first two picks one, the text names none
// of them: *named is then false, and a caller that would make a folder or
// a file of the answer must not, for it would be a new name made of
// replacement characters that the user never typed.
QByteArray PathBytes(const QString &path, const QByteArray &held = QByteArray(), bool *named = nullptr);

// A local-file address of the path's own bytes (relative to the working
// folder when not absolute), cleaned, which the desktop opens as that file.
QUrl LocalFileUrl(const QByteArray &path);
