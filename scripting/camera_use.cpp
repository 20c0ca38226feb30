#include "scripting/camera_use.h"

#include "scripting/cpython.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Threads: m_mutex guards every field. Never freed: a script's thread may
// still come in while the process ends.
struct Door {
    std::mutex m_mutex;
    std::condition_variable m_left;
    bool m_bOpen = true;
    int m_nInFlight = 0;
    int m_nShutting = 0;
    unsigned m_nEra = 0;
};

Door &door()
{
    static Door &d = *new Door;
    return d;
}

// Counted calls the calling thread is inside, and the era the last one
// counted in came under. The era moves only behind a shut door, which opens
// again with the new list: a call counted in always finds the list of its
// era.
thread_local int t_counted = 0;
thread_local unsigned t_era = 0;

} // namespace

ScriptCameraUse::ScriptCameraUse()
{
    Door &d = door();
    const std::lock_guard<std::mutex> lock(d.m_mutex);
    m_bCounted = d.m_bOpen;
    if (!m_bCounted)
        return;
    ++d.m_nInFlight;
    ++t_counted;
    t_era = d.m_nEra;
}

ScriptCameraUse::~ScriptCameraUse()
{
    if (!m_bCounted)
        return;
    --t_counted;
    Door &d = door();
    {
        const std::lock_guard<std::mutex> lock(d.m_mutex);
        --d.m_nInFlight;
    }
    d.m_left.notify_all();
}

bool ScriptCameraUse::Held()
{
    return t_counted > 0;
}

unsigned ScriptCameraUse::Era()
{
    return t_era;
}

ScriptCameraDoor::ScriptCameraDoor(Frees what)
{
    Door &d = door();
    {
        const std::lock_guard<std::mutex> lock(d.m_mutex);
        d.m_bOpen = false;
        ++d.m_nShutting;
        if (what == Frees::Cameras)
            ++d.m_nEra;
        m_bDrained = d.m_nInFlight == 0;
    }
    if (m_bDrained || t_counted > 0)
        return;
    // A call in flight may need the lock back before it can return.
    const ScriptLockReleased unlocked;
    std::unique_lock<std::mutex> lock(d.m_mutex);
    m_bDrained = d.m_left.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&d] { return d.m_nInFlight == 0; });
}

ScriptCameraDoor::~ScriptCameraDoor()
{
    Door &d = door();
    const std::lock_guard<std::mutex> lock(d.m_mutex);
    --d.m_nShutting;
}

void ScriptCameraDoor::Open()
{
    Door &d = door();
    const std::lock_guard<std::mutex> lock(d.m_mutex);
    if (d.m_nShutting == 0)
        d.m_bOpen = true;
}
