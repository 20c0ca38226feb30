// A script's call held in flight inside a slot of the host: the slot calls
// ParkedCall::park() on the script's thread, which lets go of the
// interpreter lock, as the window's waits do, and stays there until the
// test's watcher lets it go on: once whoever frees what script calls reach
// has shut the door to them (the freeing then waits for the parked call),
// or once the test says the freeing is over (without the door it did not
// wait, and the call goes on into what was freed, which the sanitizers of
// the suite's builds report).
#pragma once

#include "scripting/camera_use.h"
#include "scripting/cpython.h"

#include <atomic>
#include <chrono>
#include <thread>

class ParkedCall {
  public:
    ParkedCall() { s_parked = s_going = s_left = false; }
    ~ParkedCall() { letGo(); }
    ParkedCall(const ParkedCall &) = delete;
    ParkedCall &operator=(const ParkedCall &) = delete;

    // In the host's slot, on the script's thread.
    static void park()
    {
        s_parked = true;
        {
            const ScriptLockReleased unlocked;
            wait_for([] { return s_going.load(); });
        }
        s_left = true;
    }
    // The test's thread: a call sits in the slot.
    static bool parked() { return wait_for([] { return s_parked.load(); }); }
    // The parked call went on out of the slot.
    static bool left() { return s_left; }

    // Lets the parked call go on once the door is shut, or once over().
    void watch()
    {
        m_watcher = std::thread([this] {
            wait_for([this] { return m_over || s_going || door_shut(); });
            s_going = true;
        });
    }
    // What the test did to free what the call holds has ended.
    void over() { m_over = true; }
    void letGo()
    {
        s_going = true;
        if (m_watcher.joinable())
            m_watcher.join();
    }

  private:
    // A call made now would not be counted in.
    static bool door_shut()
    {
        const ScriptCameraUse use;
        return !ScriptCameraUse::Held();
    }
    template <typename F> static bool wait_for(F done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }

    static inline std::atomic<bool> s_parked{false}, s_going{false}, s_left{false};
    std::atomic<bool> m_over{false};
    std::thread m_watcher;
};
