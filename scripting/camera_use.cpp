#include "scripting/camera_use.h"

#include "scripting/cpython.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Doors shut in turns for what stays in place while its records are
// replaced (a description read again, a script's own camera opened again or
// its description read again):
// the counted calls of the threads waiting at such a door are parked there,
// inside none of what is replaced, so that two threads each inside a call
// of their own never wait out each other's; one replaces at a time.
struct Turns {
    int m_nInFlight = 0; // calls counted in while none of these doors was shut
    int m_nShut = 0;     // doors being shut
    int m_nParked = 0;   // the counted calls of the threads at them
    bool m_bBusy = false; // one of them replaces now

    bool ready() const { return !m_bBusy && m_nInFlight == m_nParked; }
};

// Threads: m_mutex guards every field. Never freed: a script's thread may
// still come in while the process ends.
struct Door {
    std::mutex m_mutex;
    std::condition_variable m_left;
    bool m_bHandedOut = true; // no door shut for the host's objects since it last handed them out
    int m_nInFlight = 0;
    int m_nFreeing = 0; // doors being shut for the host's objects
    // Descriptions read again: the host's calls count in through the door
    // above, which such a reading shuts too.
    Turns m_Reading;
    // A script's own cameras, which outlive the host's: each counts the
    // calls that reached it, whatever the host's door and the other cameras.
    // An entry lives while a call or a door is at it.
    std::map<const void *, Turns> m_Owned;
    unsigned m_nEra = 0;

    void forgetIdle(std::map<const void *, Turns>::iterator at)
    {
        const Turns &t = at->second;
        if (t.m_nInFlight == 0 && t.m_nShut == 0)
            m_Owned.erase(at);
    }

    bool open() const { return m_bHandedOut && m_nFreeing == 0 && m_Reading.m_nShut == 0; }
};

Door &door()
{
    static Door &d = *new Door;
    return d;
}

// The turns of a door shut in turn; d.m_mutex held.
Turns &turns_of(Door &d, ScriptCameraDoor::Frees what, const void *ownCamera)
{
    return what == ScriptCameraDoor::Frees::OwnCamera ? d.m_Owned[ownCamera] : d.m_Reading;
}

// Counted calls the calling thread is inside, and the era the last one
// counted in came under. The era moves only behind a shut door, which opens
// again with the new list: a call counted in always finds the list of its
// era.
thread_local int t_counted = 0;
thread_local unsigned t_era = 0;
// The script calls the calling thread is inside, counted or not, and the
// own cameras they reached, the innermost call's last.
thread_local int t_calls = 0;
thread_local std::vector<const void *> t_ownHeld;
// Doors for the host's objects and descriptions the calling thread is
// shutting.
thread_local int t_shutting = 0;

} // namespace

ScriptCameraUse::ScriptCameraUse()
{
    ++t_calls;
    m_nOwnFrom = t_ownHeld.size();
    Door &d = door();
    const std::lock_guard<std::mutex> lock(d.m_mutex);
    m_bCounted = d.open();
    if (!m_bCounted)
        return;
    ++d.m_nInFlight;
    ++d.m_Reading.m_nInFlight;
    ++t_counted;
    t_era = d.m_nEra;
}

ScriptCameraUse::~ScriptCameraUse()
{
    --t_calls;
    if (!m_bCounted && t_ownHeld.size() == m_nOwnFrom)
        return;
    t_counted -= m_bCounted;
    Door &d = door();
    {
        const std::lock_guard<std::mutex> lock(d.m_mutex);
        if (m_bCounted) {
            --d.m_nInFlight;
            --d.m_Reading.m_nInFlight;
        }
        for (size_t i = m_nOwnFrom; i < t_ownHeld.size(); ++i) {
            auto at = d.m_Owned.find(t_ownHeld[i]);
            --at->second.m_nInFlight;
            d.forgetIdle(at);
        }
    }
    t_ownHeld.resize(m_nOwnFrom);
    d.m_left.notify_all();
}

bool ScriptCameraUse::Held()
{
    return t_counted > 0;
}

bool ScriptCameraUse::HoldOwnCamera(const void *camera)
{
    if (t_calls == 0)
        return false;
    if (std::find(t_ownHeld.begin(), t_ownHeld.end(), camera) != t_ownHeld.end())
        return true;
    Door &d = door();
    const std::lock_guard<std::mutex> lock(d.m_mutex);
    Turns &turns = d.m_Owned[camera];
    if (turns.m_nShut > 0)
        return false;
    ++turns.m_nInFlight;
    t_ownHeld.push_back(camera);
    return true;
}

unsigned ScriptCameraUse::Era()
{
    return t_era;
}

ScriptCameraDoor::ScriptCameraDoor(const void *ownCamera) : m_What(Frees::OwnCamera), m_pOwnCamera(ownCamera)
{
    m_nParked = static_cast<int>(std::count(t_ownHeld.begin(), t_ownHeld.end(), ownCamera));
    ShutInTurn();
}

ScriptCameraDoor::ScriptCameraDoor(Frees what) : m_What(what)
{
    ++t_shutting;
    if (what == Frees::Description) {
        m_nParked = t_counted;
        ShutInTurn();
        return;
    }
    Door &d = door();
    // The calls of this thread that may stay in flight while it waits.
    int own = 0;
    {
        const std::lock_guard<std::mutex> lock(d.m_mutex);
        ++d.m_nFreeing;
        d.m_bHandedOut = false;
        if (what == Frees::Cameras)
            ++d.m_nEra;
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

void ScriptCameraDoor::ShutInTurn()
{
    Door &d = door();
    Turns *held;
    {
        const std::lock_guard<std::mutex> lock(d.m_mutex);
        held = &turns_of(d, m_What, m_pOwnCamera);
        ++held->m_nShut;
        held->m_nParked += m_nParked;
        m_bDrained = held->ready();
        if (m_bDrained) {
            held->m_bBusy = true;
            return;
        }
    }
    // Another door waiting may find its turn now that this thread's calls
    // are parked.
    d.m_left.notify_all();
    const ScriptLockReleased unlocked;
    std::unique_lock<std::mutex> lock(d.m_mutex);
    m_bDrained = d.m_left.wait_for(lock, std::chrono::milliseconds(kWaitMs), [held] { return held->ready(); });
    if (m_bDrained)
        held->m_bBusy = true;
}

ScriptCameraDoor::~ScriptCameraDoor()
{
    Door &d = door();
    {
        const std::lock_guard<std::mutex> lock(d.m_mutex);
        if (m_What == Frees::HostObjects || m_What == Frees::Cameras) {
            --d.m_nFreeing;
        } else {
            Turns &held = turns_of(d, m_What, m_pOwnCamera);
            --held.m_nShut;
            held.m_nParked -= m_nParked;
            if (m_bDrained)
                held.m_bBusy = false;
            if (m_What == Frees::OwnCamera)
                d.forgetIdle(d.m_Owned.find(m_pOwnCamera));
        }
    }
    if (m_What != Frees::OwnCamera)
        --t_shutting;
    d.m_left.notify_all();
}

bool ScriptCameraDoor::ShutByOthers()
{
    Door &d = door();
    const std::lock_guard<std::mutex> lock(d.m_mutex);
    return d.m_nFreeing + d.m_Reading.m_nShut > t_shutting;
}

void ScriptCameraDoor::Open()
{
    Door &d = door();
    const std::lock_guard<std::mutex> lock(d.m_mutex);
    if (d.m_nFreeing == 0)
        d.m_bHandedOut = true;
}
