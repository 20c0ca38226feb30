// Script calls and the camera-side objects they reach. What the host hands
// the scripts (the camera list, the current camera's sensor state, and
// through them the camera records, their descriptions, the slots' pipelines
// and the window's camera object) is freed on other threads: by a probe, a
// camera switch, a description read again, the window's end. A script's
// call comes in through ScriptCameraUse; whoever frees such objects first
// shuts the door (ScriptCameraDoor): calls from then on find no camera, and
// those in flight are waited for. Nothing is freed under a call that came in
// while the door was open.
//
// Why neither side waits for good: entering never blocks (behind a shut door
// a call is simply not counted and finds no camera); the door's mutex is
// held only to count, never while waiting; the one who shuts the door lets
// go of the interpreter lock while it waits, holds no other lock a call
// takes, and waits at most kWaitMs, after which it leaves alone (never
// frees) what the calls still in flight may reach.
#pragma once

#include <cstddef>
#include <vector>

// One script call, on the thread that runs it, interpreter lock held. Counted
// in flight when the door was open as it came in; a call made inside it (a
// register built by a register set) goes with it.
class ScriptCameraUse {
  public:
    ScriptCameraUse();
    ~ScriptCameraUse();
    ScriptCameraUse(const ScriptCameraUse &) = delete;
    ScriptCameraUse &operator=(const ScriptCameraUse &) = delete;

    // The calling thread is inside a counted call: what the host handed out
    // stays until that call returns.
    static bool Held();
    // The same, and the register arrays of `camera`, one of the host's: its
    // description is not being read again. A call that has not said which of
    // the host's cameras it reaches holds all of them; one that has holds
    // each camera it reaches from then on until it returns.
    static bool HoldHostCamera(const void *camera);
    // The calling thread's innermost call, counted in, reaches from here on
    // only `camera` of the host's cameras (and what the calls made inside it
    // hold themselves): a description of another camera read again waits for
    // it no longer, nor ends a preset it runs. While that camera's
    // description is being read again it still reaches all of them.
    static void ReachOnly(const void *camera);
    // The same for a camera a script opened itself, which the host's door
    // does not cover: the calling thread is inside a script call, and
    // `camera` (its Camera object) is not being opened again nor its
    // description read again. The call then counts as one on that camera
    // until it returns.
    static bool HoldOwnCamera(const void *camera);
    // The host's hand-out of cameras that the calling thread's counted call
    // came in under (the latest of those it is inside). A handle stamped
    // with it at its making belongs to those cameras only: once they are
    // closed, a later probe's camera at the same address is not its camera.
    static unsigned Era();

  private:
    bool m_bCounted;
    bool m_bReachesAll; // counted for every host camera's description
    size_t m_nOwnFrom;  // the thread's own cameras held before this call
    size_t m_nHostFrom; // the thread's host cameras held before this call
    ScriptCameraUse *m_pOuter;
};

// Shuts the door (until the host hands cameras out again, Open, or for a
// description read again until it is done) and waits for the calls in
// flight on other threads, letting go of the interpreter lock meanwhile.
// Any thread.
class ScriptCameraDoor {
  public:
    enum class Frees {
        // The host's camera records: a handle made before is stale for good.
        Cameras,
        // What the host hands out with its cameras: the window's camera
        // object, the sensor state, the pipelines.
        HostObjects,
        // A camera's register arrays, as its description is read again in
        // place; the door opens again behind it. Only the calls that may
        // reach that camera are waited for: those that hold it and those
        // that have not said which camera they reach. The shutting thread's
        // own calls, one of which asked for the reading, hold none of them.
        Description,
        // A camera a script opened itself, as its Camera object opens again
        // or its description is read again: only the calls that reached
        // that camera are waited for, the shutting thread's own aside.
        OwnCamera,
    };
    // For the host's camera records or the objects it hands out with them.
    explicit ScriptCameraDoor(Frees what);
    // For a description of one of the host's cameras, given as its camera,
    // or a camera a script opened itself, given as its Camera object.
    ScriptCameraDoor(Frees what, const void *camera);
    ~ScriptCameraDoor();
    ScriptCameraDoor(const ScriptCameraDoor &) = delete;
    ScriptCameraDoor &operator=(const ScriptCameraDoor &) = delete;

    // No counted call is left that may reach what is freed: it may be freed.
    // False after the bound, or when the shutting thread is inside a counted
    // call itself that may hold what goes, which cannot end while it waits
    // here.
    bool Drained() const { return m_bDrained; }

    // The host hands out cameras and their state: calls count in again. Not
    // while a door is being shut for them: what it frees would be handed out
    // anew.
    static void Open();

    // Another thread is shutting a door for the host's objects or for a
    // description of a host camera that the calling thread's calls hold (any
    // of them, for a call that has not said which it reaches): a long call
    // of the calling thread (a preset it runs) is to end early rather than
    // keep that thread waiting. A script's own camera opened again or read
    // again ends none; it is refused if it cannot wait. Any thread.
    static bool ShutByOthers();

    // Longer than a call in flight waits for the window's thread to come to
    // its box, choice or stop (10 s), so that such a call, kept waiting by
    // this very wait, is answered and has returned before the door gives up.
    static constexpr int kWaitMs = 12000;

  private:
    void ShutInTurn();

    Frees m_What;
    const void *m_pCamera = nullptr;
    bool m_bDrained = false;
    // For a door shut in turn, the shutting thread's calls parked at it: at
    // the turns it waits for, and at the host cameras they hold.
    int m_nParked = 0;
    std::vector<const void *> m_ParkedHost;
};

// A bridge entry point as the interpreter calls it: the same function, run
// as one script call. For type slots and method records.
template <auto F> struct ScriptEntry;
template <typename R, typename... A, R (*F)(A...)> struct ScriptEntry<F> {
    static R Call(A... args)
    {
        const ScriptCameraUse use;
        return F(args...);
    }
};
