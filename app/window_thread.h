// Work that another thread asks of the window: its boxes, dialogs and
// commands are made, shown and run on the window's thread only.
#pragma once

#include <functional>
#include <shared_mutex>

class QObject;

enum class WindowCall {
    Ran,     // the work ran
    Dropped, // its owner (the window) or the application went first
    Late,    // the window's thread did not come to it in time; it never runs
    Needless, // what it was asked for came about before the window's thread
              // came to it; it never runs
};

// Runs `work` on the thread of `owner` (the application's thread when
// owner is null) and waits until it has run; on that thread itself it runs
// at once. While it waits, the calling thread lets go of the interpreter
// lock if it holds it. The window's thread comes to the work in its event
// loop, or, while it is itself inside Python (a console statement or a
// preset's Python that joins this thread, sleeps, or waits on a lock or a
// queue), at its next step there. Once begun the work is waited for to its
// end (a box is up for as long as the user takes); a thread that has not
// begun it within WindowTakesMs() takes it back: two threads that wait for
// each other in some other way (a lock of C code) are parted. `work` and
// what it refers to must outlive the call, which they do on the caller's
// stack. A caller that needs a state rather than the work's turn gives it
// as `done`: once that holds, the work not yet begun is taken back, since
// the window's thread may have brought the state about on its own and gone
// on to wait for the caller (a description read again waits for the calls
// in flight after it stopped the stream they would wait for).
WindowCall RunOnWindowThread(QObject *owner, const std::function<void()> &work,
                             const std::function<bool()> &done = {});

// The same for an owner that the window's thread may end meanwhile: the
// owner is looked up (null: Dropped) and the work queued to it while
// `ownerUse` is held shared, which the owner's end holds alone before it
// goes; the wait is outside it. Not on the owner's thread; the caller holds
// no interpreter lock, which the owner's end may take while it holds
// `ownerUse`.
WindowCall RunOnWindowThread(std::shared_mutex &ownerUse, QObject *(*owner)(), const std::function<void()> &work);

// Hands `work` to the thread of `owner` without waiting for it: the
// window's thread runs it in its event loop, or inside Python as above.
// Work whose owner goes first is dropped unrun. On that thread itself it
// runs at once.
void PostToWindowThread(QObject *owner, std::function<void()> work);

// How long a thread waits for the window's thread to begin its work.
int WindowTakesMs();
// For tests: 0 restores the default.
void SetWindowTakesMs(int ms);
