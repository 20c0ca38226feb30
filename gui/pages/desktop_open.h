// Files and addresses handed to the desktop: the window's edit and web
// commands, the presets list's Edit and the snapshot folder all go through
// one opener, so that a desktop that takes nothing is told the same way
// everywhere, and tests can stand in for the desktop.
#pragma once

class QByteArray;
class QUrl;
class QWidget;

// Answers whether the desktop took the file or address, as
// QDesktopServices::openUrl does.
using DesktopOpener = bool (*)(const QUrl &url);

// Null puts the desktop's own opener back.
void SetDesktopOpener(DesktopOpener opener);

// Hands the URL to the opener in force; when nothing takes it, a warning
// over `parent` names the file (or the address) that could not be opened.
// Answers whether it was opened.
bool OpenOnDesktop(QWidget *parent, const QUrl &url);

// A local file, by its path's bytes: one that does not exist is not handed
// over, and the warning says so with its path.
bool OpenFileOnDesktop(QWidget *parent, const QByteArray &path);
