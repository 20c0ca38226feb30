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
constexpr auto kLook = std::chrono::milliseconds(100);

std::chrono::milliseconds tick_length()
{
    return std::chrono::milliseconds(std::max(1, CPython::m_nWatchdogTickMs.load()));
}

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
    // The watchdog never waits for the interpreter lock: a run nested in a
    // script ends with the lock held, and the watchdog finishes all the same.
    m_thread.join();
    g_pInnermost = m_pOuter;
}

ScriptWatchdog *ScriptWatchdog::Find(void *run)
{
    ScriptWatchdog *dog = g_pInnermost;
    while (dog && dog->m_nRun != reinterpret_cast<uintptr_t>(run))
        dog = dog->m_pOuter;
    return dog;
}

// Runs on the main thread between two steps of the script, or inside a wait
// of it, holding the interpreter lock; lets it go while the question is up,
// so that the script's other threads go on meanwhile.
int ScriptWatchdog::AskOnMainThread(void *run)
{
    ScriptWatchdog *dog = Find(run);
    if (!dog)
        return 0;
    bool goOn = true;
    {
        const ScriptLockReleased unlocked;
        goOn = dog->m_pHost->TimeoutHandler();
    }
    dog->Answered();
    if (goOn)
        return 0;
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    return -1;
}

// As AskOnMainThread; the host's look may show the stop button and answer
// it, turning the window's events meanwhile.
int ScriptWatchdog::LookOnMainThread(void *run)
{
    ScriptWatchdog *dog = Find(run);
    if (!dog)
        return 0;
    dog->m_bLookQueued = false;
    bool stop = false;
    {
        const ScriptLockReleased unlocked;
        stop = CPresetStop::Look();
    }
    if (!stop)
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

bool ScriptWatchdog::WaitForStop(Clock::time_point until)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_wake.wait_until(lock, until, [this] { return m_bStop; });
}

// Queues the question for the main thread and waits for its answer.
ScriptWatchdog::Asked ScriptWatchdog::Ask()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bAnswered = false;
    }
    if (!CPython::AskMainThread(&ScriptWatchdog::AskOnMainThread, reinterpret_cast<void *>(m_nRun)))
        return Asked::NotYet;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_bStop || m_bAnswered; });
    return m_bStop ? Asked::Ended : Asked::Answered;
}

// One look at a time: a look still queued covers the next one, and the
// main thread is only woken again for it.
void ScriptWatchdog::LookForStop()
{
    if (m_bLookQueued.exchange(true)) {
        CPython::WakeMainThread();
        return;
    }
    if (!CPython::AskMainThread(&ScriptWatchdog::LookOnMainThread, reinterpret_cast<void *>(m_nRun)))
        m_bLookQueued = false;
}

// Every time here is kept by the clock: the ticks fall at the run's start
// plus whole ticks, the looks a tenth of a second apart, and the question
// a full time-out of ticks after the start or after the last answer. The
// thread never waits for the interpreter lock, which the script or the
// window's events may hold for long: what it asks of the main thread is a
// pending call, which the main thread takes up at its next step of Python
// or, woken, inside a wait.
void ScriptWatchdog::Watch()
{
    auto nextTick = Clock::now() + tick_length();
    auto nextLook = Clock::now() + kLook;
    int ticks = 0;
    bool due = false;
    for (;;) {
        if (WaitForStop(due ? nextLook : std::min(nextTick, nextLook)))
            return;
        auto now = Clock::now();
        if (now >= nextLook) {
            nextLook = now + kLook;
            if (CPresetStop::Running())
                LookForStop();
        }
        for (; now >= nextTick; nextTick += tick_length())
            due = Tick(ticks) || due;
        if (!due)
            continue;
        const Asked asked = Ask();
        if (asked == Asked::Ended)
            return;
        if (asked == Asked::NotYet)
            continue;
        // Whatever the answer, the next question comes a full time-out later.
        due = false;
        ticks = 0;
        nextTick = Clock::now() + tick_length();
    }
}

// One tick of the time-out; true when the question is due.
bool ScriptWatchdog::Tick(int &ticks)
{
    ++CPython::m_nWatchdogTicks;
    int timeout = m_timeOut == TimeOut::Asks ? CPython::m_nScriptTimeout.load() : 0;
    if (timeout <= 0) {
        ticks = 0;
        return false;
    }
    return ++ticks >= timeout;
}
