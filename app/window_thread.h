// Work that another thread asks of the window: its boxes and dialogs, and
// reads of its panes, are made, shown and read on the window's thread only.
#pragma once

#include <functional>

class QObject;

// Runs `work` on the thread of `owner` (the application's thread when
// owner is null) and waits until it has run; on that thread itself it runs
// at once. While it waits, the calling thread lets go of the interpreter
// lock if it holds it: the window's thread may run Python meanwhile, or
// need the lock before it comes to the work. False when the work never ran:
// its owner went (the window closed) or the application did first. `work`
// and what it refers to must outlive the call, which they do on the
// caller's stack.
bool RunOnWindowThread(QObject *owner, const std::function<void()> &work);
