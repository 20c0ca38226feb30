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
    bool m_bHandedOut = true; // no door shut for the host's objects since it last handed them out
    int m_nInFlight = 0;
    int m_nFreeing = 0; // doors being shut for the host's objects
    int m_nReading = 0; // doors being shut for a description read again
    unsigned m_nEra = 0;

    bool open() const { return m_bHandedOut && m_nFreeing == 0 && m_nReading == 0; }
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
    m_bCounted = d.open();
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

ScriptCameraDoor::ScriptCameraDoor(Frees what) : m_What(what)
{
    Door &d = door();
    // The calls of this thread that may stay in flight while it waits.
    int own = 0;
    {
        const std::lock_guard<std::mutex> lock(d.m_mutex);
        if (what == Frees::Description) {
            ++d.m_nReading;
            own = t_counted;
        } else {
            ++d.m_nFreeing;
            d.m_bHandedOut = false;
            if (what == Frees::Cameras)
                ++d.m_nEra;
        }
        m_bDrained = d.m_nInFlight == own;
    }
    if (m_bDrained || t_counted > own)
        return;
    // A call in flight may need the lock back before it can return.
    const ScriptLockReleased unlocked;
    std::unique_lock<std::mutex> lock(d.m_mutex);
    m_bDrained = d.m_left.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                   [&d, own] { return d.m_nInFlight == own; });
}

ScriptCameraDoor::~ScriptCameraDoor()
{
    Door &d = door();
    const std::lock_guard<std::mutex> lock(d.m_mutex);
    if (m_What == Frees::Description)
        --d.m_nReading;
    else
        --d.m_nFreeing;
}

void ScriptCameraDoor::Open()
{
    Door &d = door();
    const std::lock_guard<std::mutex> lock(d.m_mutex);
    if (d.m_nFreeing == 0)
        d.m_bHandedOut = true;
}
