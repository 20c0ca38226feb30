// The script watchdog: while a script runs on the main thread it counts
// seconds and, past the script time-out, has the host ask on the main
// thread whether the script may go on. While a preset runs, it also has the
// main thread look for the user's stop of the preset, every tenth of a
// second, and interrupts the script when the stop came. A console statement
// is watched for the stop only: the time-out is the question of a script.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CPython;

// Threads: made and destroyed by the main thread around one run; its own
// thread keeps the time by the clock. The question and the looks run on the
// main thread as interpreter pending calls, which find their watchdog by a
// run number, so one still queued when its run has ended finds nothing and
// does nothing. The question comes at its time-out, and again a time-out
// after each OK, within a tenth of a second by the clock plus however long
// the script's step in hand keeps the main thread from Python (a call of C
// that holds the interpreter lock); waits of Python (a join, a sleep, a lock,
// a queue) are interrupted for it. m_mutex guards m_bStop and m_bAnswered;
// m_bLookQueued is atomic.
class ScriptWatchdog {
  public:
    enum class TimeOut { Asks, Never };
    ScriptWatchdog(CPython *host, TimeOut timeOut);
    // Stops the watchdog thread and waits for it: nothing it uses is freed
    // while it may still use it.
    ~ScriptWatchdog();
    ScriptWatchdog(const ScriptWatchdog &) = delete;
    ScriptWatchdog &operator=(const ScriptWatchdog &) = delete;

  private:
    using Clock = std::chrono::steady_clock;
    enum class Asked { Answered, Ended, NotYet };
    static int AskOnMainThread(void *run);
    static int LookOnMainThread(void *run);
    static ScriptWatchdog *Find(void *run);
    void Watch();
    bool Tick(int &ticks);
    void LookForStop();
    bool WaitForStop(Clock::time_point until);
    Asked Ask();
    void Answered();

    CPython *m_pHost;
    const TimeOut m_timeOut;
    uintptr_t m_nRun;
    ScriptWatchdog *m_pOuter; // the watchdog of a run this one is nested in
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bStop = false;
    bool m_bAnswered = false;
    std::atomic<bool> m_bLookQueued{false};
    std::thread m_thread;
};
