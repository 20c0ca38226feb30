// The check of the data home at start: the variable that names it, and what
// is wrong with the folder it names.
#pragma once

#include <QString>

// Empty when the data home variable names a folder; otherwise one warning
// that names the variable, the path and what is wrong with it.
QString dataHomeWarning();

// A folder as the user can find it: absolute (a relative one is relative to
// the working folder, which the user does not see), cleaned, with the
// platform's separators.
QString shownFolder(const QString &path);
