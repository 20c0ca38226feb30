#include "ini_stop.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> g_bRequested{false};
std::atomic<bool> g_bReported{false};
std::atomic<int> g_nRuns{0};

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
    return g_bRequested;
}

bool CPresetStop::Running()
{
    return g_nRuns > 0;
}

bool CPresetStop::Look()
{
    tell(PRESET_LOOK);
    return g_bRequested;
}

bool CPresetStop::Wait(uint32_t ms, void (*sleep)(uint32_t ms))
{
    for (;;) {
        if (Look())
            return false;
        if (ms == 0)
            return true;
        uint32_t slice = std::min(ms, kSliceMs);
        sleep(slice);
        ms -= slice;
    }
}

bool CPresetStop::TakeReport()
{
    return g_bRequested && !g_bReported.exchange(true);
}

CPresetStop::Run::Run()
{
    if (g_nRuns.fetch_add(1) != 0)
        return;
    g_bRequested = false;
    g_bReported = false;
    tell(PRESET_STARTED);
}

CPresetStop::Run::~Run()
{
    if (g_nRuns.fetch_sub(1) != 1)
        return;
    tell(PRESET_ENDED);
    g_bRequested = false;
    g_bReported = false;
}
