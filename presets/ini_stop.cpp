#include "ini_stop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

namespace {

std::atomic<bool> g_bRequested{false};
std::atomic<bool> g_bReported{false};
std::atomic<int> g_nRuns{0};
// The calling thread's runs in progress: its outermost one is what the host
// hears of, whatever other threads run meanwhile.
thread_local int t_nDepth = 0;

// What is left of the calling thread's wait while it looks; kSliceMs outside
// a wait.
thread_local uint32_t t_nLookBudgetMs = CPresetStop::kSliceMs;

thread_local bool (*t_threadStop)() = nullptr;

bool thread_stop_due()
{
    return t_threadStop && t_threadStop();
}

std::mutex g_hookMutex;
CPresetStop::Hook g_hook;
void *g_hookContext;

void tell(PresetStopEvent event)
{
    CPresetStop::Hook hook;
    void *context;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
        context = g_hookContext;
    }
    if (hook)
        hook(context, event);
}

} // namespace

void CPresetStop::SetHook(Hook hook, void *context)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = hook;
    g_hookContext = context;
}

void CPresetStop::Request()
{
    g_bRequested = true;
}

bool CPresetStop::Requested()
{
    return g_bRequested || thread_stop_due();
}

bool CPresetStop::Running()
{
    return g_nRuns > 0;
}

bool CPresetStop::RunningHere()
{
    return t_nDepth > 0;
}

bool CPresetStop::Look()
{
    tell(PRESET_LOOK);
    return Requested();
}

uint64_t CPresetStop::MonotonicMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A wait counted in slices slept would grow by every look at which the
// window handles its events, however long they take: the deadline is kept
// by the clock instead. Once it has passed there is no look more; the line
// after the wait looks first.
bool CPresetStop::Wait(uint32_t ms, void (*sleep)(uint32_t ms), uint64_t (*now)())
{
    const uint64_t deadline = now() + ms;
    for (;;) {
        const uint64_t before = now();
        t_nLookBudgetMs = static_cast<uint32_t>(std::min<uint64_t>(deadline > before ? deadline - before : 0, kSliceMs));
        const bool stop = Look();
        t_nLookBudgetMs = kSliceMs;
        if (stop)
            return false;
        const uint64_t at = now();
        if (at >= deadline)
            return true;
        sleep(static_cast<uint32_t>(std::min<uint64_t>(deadline - at, kSliceMs)));
        if (now() >= deadline)
            return true;
    }
}

uint32_t CPresetStop::LookBudgetMs()
{
    return t_nLookBudgetMs;
}

bool CPresetStop::TakeReport()
{
    return g_bRequested && !g_bReported.exchange(true);
}

CPresetStop::ThreadStop::ThreadStop(bool (*due)()) : m_pPrevious(t_threadStop)
{
    t_threadStop = due;
}

CPresetStop::ThreadStop::~ThreadStop()
{
    t_threadStop = m_pPrevious;
}

// A window's console statement and a script thread's preset can overlap
// either way round: each thread's outermost run is told apart, or the
// window would time its box from a statement long over and the thread's
// run would never be told. The stop itself is one for all runs.
CPresetStop::Run::Run()
{
    if (g_nRuns.fetch_add(1) == 0) {
        g_bRequested = false;
        g_bReported = false;
    }
    if (t_nDepth++ == 0)
        tell(PRESET_STARTED);
}

CPresetStop::Run::~Run()
{
    if (--t_nDepth == 0)
        tell(PRESET_ENDED);
    if (g_nRuns.fetch_sub(1) == 1) {
        g_bRequested = false;
        g_bReported = false;
    }
}
