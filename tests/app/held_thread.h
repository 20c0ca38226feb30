// One thread held where the program lets a test hold a writer
// (misc_setFollowPause), while another thread does some work start to end;
// the hold comes once, to the thread named.
#pragma once

#include "devicelib/mi_camera.h"
#include "sensorlib/misc_follow.h"

#include <atomic>
#include <functional>
#include <thread>

namespace held_thread {

inline std::atomic<std::thread::id> g_held;
inline std::function<void()> g_meanwhile;

inline void run_meanwhile()
{
    std::thread::id held = std::this_thread::get_id();
    if (!g_held.compare_exchange_strong(held, std::thread::id{}))
        return;
    std::thread([] {
        g_meanwhile();
        mi_ExitThread();
    }).join();
}

// Whether the held thread came where it is held since it was named.
inline bool came()
{
    return g_held.load() == std::thread::id{};
}

} // namespace held_thread
