// Numbers a person types into a field of the window, read in the form every
// reader of the program takes. The desktop shows the user a decimal mark of
// their locale (a comma under German or Turkish), and a field takes it as
// well as the point; fields still show their numbers with the point, and
// files, presets, scripts and the settings store read and write the point
// alone, the same under every locale.
#pragma once

#include <QByteArray>
#include <QString>

// The typed text with the locale's decimal mark read as '.', as Latin-1
// bytes for the typed-value readers; a text it does not make a number stays
// one that those readers refuse.
QByteArray TypedNumberText(const QString &typed);
