// The user's stop of a running preset, or of a console statement, which
// holds the window's thread the same way. A preset runs on the thread that
// started it, for the window its main thread, so a stop can only reach it
// where that thread looks for one: before each line, while DELAY and the
// polls wait, and while the preset's Python or the statement runs (the
// script watchdog looks on its behalf). One stop ends every run in
// progress, the LOADs nested in it and presets that its scripts run, and is
// forgotten when the outermost run ends.
#pragma once

#include <cstdint>

enum PresetStopEvent {
    PRESET_STARTED, // the calling thread's outermost run begins
    PRESET_LOOK,    // the running preset looks for a stop, often
    PRESET_ENDED,   // the calling thread's outermost run is over
};

// Threads: the request, the report and the run count are atomics, each
// thread's nesting its own; the hook is set under g_hookMutex (in the unit)
// and called, without it, on the thread that runs the preset.
class CPresetStop {
  public:
    // The host's part: at PRESET_LOOK it lets the user ask for the stop (the
    // window answers its stop button there). Null: nobody can ask.
    using Hook = void (*)(void *context, PresetStopEvent event);
    static void SetHook(Hook hook, void *context);

    // Any thread.
    static void Request();
    static bool Requested();
    // Some preset is running.
    static bool Running();
    // A preset or console statement is running on the calling thread.
    static bool RunningHere();
    // Gives the host its look; true when the preset is to stop.
    static bool Look();
    // Waits until `ms` have passed by `now` (milliseconds of a clock that
    // never goes back), sleeping through `sleep` in slices of at most
    // kSliceMs and looking before each of them (once for 0 ms): the time
    // the host takes at its looks counts. False when the preset is to stop
    // (the rest is not waited).
    static bool Wait(uint32_t ms, void (*sleep)(uint32_t ms), uint64_t (*now)() = MonotonicMs);
    static constexpr uint32_t kSliceMs = 50;
    // How long the host's look may take, for the calling thread: what is
    // left of the wait in hand, at most kSliceMs.
    static uint32_t LookBudgetMs();
    static uint64_t MonotonicMs();
    // True for the first caller after a stop: one message tells the user.
    static bool TakeReport();

    // A stop of the calling thread's own, looked at beside the user's while
    // the scope lasts: a preset run by a script's thread ends when what it
    // runs on is about to go, without a message. The one before comes back
    // at the end.
    class ThreadStop {
      public:
        explicit ThreadStop(bool (*due)());
        ~ThreadStop();
        ThreadStop(const ThreadStop &) = delete;
        ThreadStop &operator=(const ThreadStop &) = delete;

      private:
        bool (*m_pPrevious)();
    };

    // One run, from LoadSection's start to its end or a console
    // statement's; the outermost one of all threads starts and ends the
    // stop's life.
    class Run {
      public:
        Run();
        ~Run();
        Run(const Run &) = delete;
        Run &operator=(const Run &) = delete;
    };
};
