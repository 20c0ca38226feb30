#include "scripting/pyhelpers.h"

#include "scripting/watchdog.h"

#include "scripting/cpython.h"

#include "presets/ini_stop.h"

#include <algorithm>
#include <atomic>
#include <chrono>

std::atomic<int> CPython::m_nWatchdogTickMs{1000};
std::atomic<int> CPython::m_nWatchdogTicks{0};

namespace {

// How often the main thread looks for the user's stop of a preset.
constexpr int kLookMs = 100;

std::atomic<uintptr_t> g_nLastRun{0};
// The innermost watchdog of the main thread's runs; main thread only.
ScriptWatchdog *g_pInnermost;

} // namespace

ScriptWatchdog::ScriptWatchdog(CPython *host, TimeOut timeOut)
    : m_pHost(host), m_timeOut(timeOut), m_nRun(++g_nLastRun), m_pOuter(g_pInnermost)
{
    g_pInnermost = this;
    CPython::m_nWatchdogTicks = 0;
    m_thread = std::thread(&ScriptWatchdog::Watch, this);
}

ScriptWatchdog::~ScriptWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    {
        // A run nested in a script ends with the lock held; the watchdog may
        // be waiting for it, so it is let go while the watchdog finishes.
        const ScriptLockReleased unlocked;
        m_thread.join();
    }
    g_pInnermost = m_pOuter;
}

ScriptWatchdog *ScriptWatchdog::Find(void *run)
{
    ScriptWatchdog *dog = g_pInnermost;
    while (dog && dog->m_nRun != reinterpret_cast<uintptr_t>(run))
        dog = dog->m_pOuter;
    return dog;
}

// Runs on the main thread between two steps of the script, holding the
// interpreter lock.
int ScriptWatchdog::AskOnMainThread(void *run)
{
    ScriptWatchdog *dog = Find(run);
    if (!dog)
        return 0;
    bool goOn = dog->m_pHost->TimeoutHandler();
    dog->Answered();
    if (goOn)
        return 0;
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    return -1;
}

// As AskOnMainThread; the host's look may show the stop button and answer it.
int ScriptWatchdog::LookOnMainThread(void *run)
{
    ScriptWatchdog *dog = Find(run);
    if (!dog)
        return 0;
    dog->m_bLookQueued = false;
    if (!CPresetStop::Look())
        return 0;
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    return -1;
}

void ScriptWatchdog::Answered()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bAnswered = true;
    }
    m_wake.notify_all();
}

bool ScriptWatchdog::WaitForStop(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStop; });
}

// False when the run ended while the question was open.
bool ScriptWatchdog::Ask()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bAnswered = false;
    }
    // A full queue of pending calls: ask again after the next time-out.
    if (Py_AddPendingCall(&ScriptWatchdog::AskOnMainThread, reinterpret_cast<void *>(m_nRun)) != 0)
        return true;
    WakeMainThread();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_bStop || m_bAnswered; });
    return !m_bStop;
}

// A call queued from this thread does not wake the main thread's
// interpreter loop; taking the lock once makes the main thread hand it
// over, and on taking it back the main thread sees the queued call.
void ScriptWatchdog::WakeMainThread()
{
    PyGILState_STATE gil = PyGILState_Ensure();
    PyGILState_Release(gil);
}

// One look at a time: a look still queued covers the next one.
void ScriptWatchdog::LookForStop()
{
    if (m_bLookQueued.exchange(true))
        return;
    if (Py_AddPendingCall(&ScriptWatchdog::LookOnMainThread, reinterpret_cast<void *>(m_nRun)) != 0) {
        m_bLookQueued = false;
        return;
    }
    WakeMainThread();
}

void ScriptWatchdog::Watch()
{
    int ticks = 0, sinceTick = 0;
    for (;;) {
        int tickMs = CPython::m_nWatchdogTickMs;
        int step = std::min(tickMs, kLookMs);
        if (WaitForStop(step))
            return;
        if (CPresetStop::Running())
            LookForStop();
        sinceTick += step;
        if (sinceTick < tickMs)
            continue;
        sinceTick = 0;
        if (!Tick(ticks))
            return;
    }
}

// One tick of the time-out; false when the run ended while it asked.
bool ScriptWatchdog::Tick(int &ticks)
{
    ++CPython::m_nWatchdogTicks;
    int timeout = m_timeOut == TimeOut::Asks ? CPython::m_nScriptTimeout.load() : 0;
    if (timeout <= 0 || ++ticks < timeout) {
        if (timeout <= 0)
            ticks = 0;
        return true;
    }
    // Whatever the answer, the next question comes a full time-out later.
    ticks = 0;
    return Ask();
}
