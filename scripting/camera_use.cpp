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

using Keyed = std::map<const void *, Turns>;

void forget_idle(Keyed &keyed, Keyed::iterator at)
{
    const Turns &t = at->second;
    if (t.m_nInFlight == 0 && t.m_nShut == 0)
        keyed.erase(at);
}

// Threads: m_mutex guards every field. Never freed: a script's thread may
// still come in while the process ends.
struct Door {
    std::mutex m_mutex;
    std::condition_variable m_left;
    bool m_bHandedOut = true; // no door shut for the host's objects since it last handed them out
    int m_nInFlight = 0;
    int m_nFreeing = 0; // doors being shut for the host's objects
    // Descriptions of the host's cameras read again: the host's calls count
    // in through the door above, which such a reading shuts too, as calls
    // that may reach every camera's register arrays (m_nInFlight), until
    // they say which camera they reach (m_Described). Its m_nShut counts the
    // readings of all cameras, and one of them replaces at a time.
    Turns m_Reading;
    // The host's cameras that calls said they reach, each with the calls
    // that hold it and the readings of its description.
    Keyed m_Described;
    // A script's own cameras, which outlive the host's: each counts the
    // calls that reached it, whatever the host's door and the other cameras.
    // An entry lives while a call or a door is at it.
    Keyed m_Owned;
    unsigned m_nEra = 0;

    bool open() const { return m_bHandedOut && m_nFreeing == 0 && m_Reading.m_nShut == 0; }
};

Door &door()
{
    static Door &d = *new Door;
    return d;
}

Keyed &keyed_of(Door &d, ScriptCameraDoor::Frees what)
{
    return what == ScriptCameraDoor::Frees::OwnCamera ? d.m_Owned : d.m_Described;
}

// Counted calls the calling thread is inside, and the era the last one
// counted in came under. The era moves only behind a shut door, which opens
// again with the new list: a call counted in always finds the list of its
// era.
thread_local int t_counted = 0;
thread_local unsigned t_era = 0;
// The script calls the calling thread is inside, counted or not, the
// innermost one, and the own and host cameras they hold, the innermost
// call's last; and those of its counted calls that reach every host camera.
thread_local int t_calls = 0;
thread_local ScriptCameraUse *t_innermost = nullptr;
thread_local std::vector<const void *> t_ownHeld;
thread_local std::vector<const void *> t_hostHeld;
thread_local int t_reachingAll = 0;
// Doors for the host's objects, and the host cameras whose descriptions,
// the calling thread is shutting.
thread_local int t_freeing = 0;
thread_local std::vector<const void *> t_describing;

// `camera` counted as held by the calling thread's innermost call, unless a
// door is being shut for it; d.m_mutex held.
bool hold_key(Keyed &keyed, std::vector<const void *> &held, const void *camera)
{
    Turns &turns = keyed[camera];
    if (turns.m_nShut > 0) {
        forget_idle(keyed, keyed.find(camera));
        return false;
    }
    ++turns.m_nInFlight;
    held.push_back(camera);
    return true;
}

bool holds(const std::vector<const void *> &held, const void *camera)
{
    return std::find(held.begin(), held.end(), camera) != held.end();
}

// Lets go of what the calling thread's calls held from `from` on; d.m_mutex
// held.
void let_go(Keyed &keyed, std::vector<const void *> &held, size_t from)
{
    for (size_t i = from; i < held.size(); ++i) {
        auto at = keyed.find(held[i]);
        --at->second.m_nInFlight;
        forget_idle(keyed, at);
    }
    held.resize(from);
}

} // namespace

ScriptCameraUse::ScriptCameraUse() : m_pOuter(t_innermost)
{
    ++t_calls;
    t_innermost = this;
    m_nOwnFrom = t_ownHeld.size();
    m_nHostFrom = t_hostHeld.size();
    Door &d = door();
    const std::lock_guard<std::mutex> lock(d.m_mutex);
    m_bCounted = m_bReachesAll = d.open();
    if (!m_bCounted)
        return;
    ++d.m_nInFlight;
    ++d.m_Reading.m_nInFlight;
    ++t_counted;
    ++t_reachingAll;
    t_era = d.m_nEra;
}

ScriptCameraUse::~ScriptCameraUse()
{
    --t_calls;
    t_innermost = m_pOuter;
    if (!m_bCounted && t_ownHeld.size() == m_nOwnFrom && t_hostHeld.size() == m_nHostFrom)
        return;
    t_counted -= m_bCounted;
    t_reachingAll -= m_bReachesAll;
    Door &d = door();
    {
        const std::lock_guard<std::mutex> lock(d.m_mutex);
        d.m_nInFlight -= m_bCounted;
        d.m_Reading.m_nInFlight -= m_bReachesAll;
        let_go(d.m_Owned, t_ownHeld, m_nOwnFrom);
        let_go(d.m_Described, t_hostHeld, m_nHostFrom);
    }
    d.m_left.notify_all();
}

bool ScriptCameraUse::Held()
{
    return t_counted > 0;
}

bool ScriptCameraUse::HoldHostCamera(const void *camera)
{
    if (!Held())
        return false;
    if (!camera || t_reachingAll > 0 || holds(t_hostHeld, camera))
        return true;
    Door &d = door();
    const std::lock_guard<std::mutex> lock(d.m_mutex);
    return hold_key(d.m_Described, t_hostHeld, camera);
}

void ScriptCameraUse::ReachOnly(const void *camera)
{
    ScriptCameraUse *use = t_innermost;
    if (!use || !use->m_bReachesAll || !camera)
        return;
    Door &d = door();
    {
        const std::lock_guard<std::mutex> lock(d.m_mutex);
        if (!holds(t_hostHeld, camera) && !hold_key(d.m_Described, t_hostHeld, camera))
            return;
        use->m_bReachesAll = false;
        --t_reachingAll;
        --d.m_Reading.m_nInFlight;
    }
    // A reading of another camera waiting for this call may go now.
    d.m_left.notify_all();
}

bool ScriptCameraUse::HoldOwnCamera(const void *camera)
{
    if (t_calls == 0)
        return false;
    if (holds(t_ownHeld, camera))
        return true;
    Door &d = door();
    const std::lock_guard<std::mutex> lock(d.m_mutex);
    return hold_key(d.m_Owned, t_ownHeld, camera);
}

unsigned ScriptCameraUse::Era()
{
    return t_era;
}

ScriptCameraDoor::ScriptCameraDoor(Frees what, const void *camera) : m_What(what), m_pCamera(camera)
{
    if (what == Frees::OwnCamera) {
        m_nParked = static_cast<int>(std::count(t_ownHeld.begin(), t_ownHeld.end(), camera));
    } else {
        // All of the thread's calls wait here, inside none of what any
        // reading replaces: the readings of other cameras need not wait
        // for them either.
        t_describing.push_back(camera);
        m_nParked = t_reachingAll;
        m_ParkedHost = t_hostHeld;
    }
    ShutInTurn();
}

ScriptCameraDoor::ScriptCameraDoor(Frees what) : m_What(what)
{
    ++t_freeing;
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

namespace {

// A door shut in turn: the turns it waits for, with the calls of the threads
// parked at such doors; d.m_mutex held throughout.
struct InTurn {
    Turns &m_Taken; // one replaces at a time
    Turns &m_Camera;
    Turns *m_pAll; // for a host camera's description: the calls that reach every one

    InTurn(Door &d, ScriptCameraDoor::Frees what, const void *camera)
        : m_Taken(what == ScriptCameraDoor::Frees::OwnCamera ? d.m_Owned[camera] : d.m_Reading),
          m_Camera(keyed_of(d, what)[camera]),
          m_pAll(what == ScriptCameraDoor::Frees::OwnCamera ? nullptr : &d.m_Reading)
    {
    }
    void park(Door &d, int parked, const std::vector<const void *> &host, int by)
    {
        m_Camera.m_nShut += by;
        if (m_pAll) {
            m_pAll->m_nShut += by;
            m_pAll->m_nParked += parked * by;
            for (const void *camera : host)
                d.m_Described[camera].m_nParked += by;
        } else {
            m_Camera.m_nParked += parked * by;
        }
    }
    bool ready() const
    {
        return !m_Taken.m_bBusy && m_Camera.m_nInFlight == m_Camera.m_nParked &&
               (!m_pAll || m_pAll->m_nInFlight == m_pAll->m_nParked);
    }
};

} // namespace

void ScriptCameraDoor::ShutInTurn()
{
    Door &d = door();
    std::unique_lock<std::mutex> lock(d.m_mutex);
    InTurn turn(d, m_What, m_pCamera);
    turn.park(d, m_nParked, m_ParkedHost, 1);
    m_bDrained = turn.ready();
    if (m_bDrained) {
        turn.m_Taken.m_bBusy = true;
        return;
    }
    lock.unlock();
    // Another door waiting may find its turn now that this thread's calls
    // are parked.
    d.m_left.notify_all();
    const ScriptLockReleased unlocked;
    lock.lock();
    m_bDrained = d.m_left.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&turn] { return turn.ready(); });
    if (m_bDrained)
        turn.m_Taken.m_bBusy = true;
    // Before the interpreter lock is taken back.
    lock.unlock();
}

ScriptCameraDoor::~ScriptCameraDoor()
{
    Door &d = door();
    const bool inTurn = m_What == Frees::Description || m_What == Frees::OwnCamera;
    {
        const std::lock_guard<std::mutex> lock(d.m_mutex);
        if (!inTurn) {
            --d.m_nFreeing;
        } else {
            InTurn turn(d, m_What, m_pCamera);
            turn.park(d, m_nParked, m_ParkedHost, -1);
            if (m_bDrained)
                turn.m_Taken.m_bBusy = false;
            Keyed &keyed = keyed_of(d, m_What);
            forget_idle(keyed, keyed.find(m_pCamera));
        }
    }
    if (!inTurn)
        --t_freeing;
    else if (m_What == Frees::Description)
        t_describing.erase(std::find(t_describing.begin(), t_describing.end(), m_pCamera));
    d.m_left.notify_all();
}

bool ScriptCameraDoor::ShutByOthers()
{
    Door &d = door();
    const std::lock_guard<std::mutex> lock(d.m_mutex);
    if (d.m_nFreeing > t_freeing)
        return true;
    if (t_reachingAll > 0)
        return d.m_Reading.m_nShut > static_cast<int>(t_describing.size());
    for (const void *camera : t_hostHeld) {
        auto at = d.m_Described.find(camera);
        if (at != d.m_Described.end() &&
            at->second.m_nShut > std::count(t_describing.begin(), t_describing.end(), camera))
            return true;
    }
    return false;
}

void ScriptCameraDoor::Open()
{
    Door &d = door();
    const std::lock_guard<std::mutex> lock(d.m_mutex);
    if (d.m_nFreeing == 0)
        d.m_bHandedOut = true;
}
