// Points the vistrel module's bridge at this main window.
#include "vistrelx.h"

#include "options.h"
#include "window_thread.h"

#include "camera/apbase.h"
#include "scripting/vistrel_bridge.h"

#include <QAction>

namespace {

// The command table changes as the window builds user buttons; only the
// window's thread looks a command up and triggers it.
long bridge_command(long id, long)
{
    VistrelX *window = VistrelX::existing();
    if (!window)
        return kBridgeFailed;
    const int command = static_cast<int>(id);
    RunOnWindowThread(window, [window, command] {
        if (window->existsAction(command))
            window->action(command)->trigger();
    });
    return 0;
}

void bridge_stop(int flag)
{
    VistrelX *window = VistrelX::existing();
    if (!window || window->inCameraThread() || window->inDisplayThread())
        return;
    if (flag)
        window->pushPlayState(VistrelX::Stop);
    else
        window->popPlayState(VistrelX::Stop);
}

void bridge_begin_access()
{
    if (VistrelX *window = VistrelX::existing())
        window->BeginAccessRegs();
}

void bridge_end_access()
{
    if (VistrelX *window = VistrelX::existing())
        window->EndAccessRegs();
}

CColorPipe *bridge_pipe()
{
    VistrelX *window = VistrelX::existing();
    CApBase *camera = window ? window->camera() : nullptr;
    return camera ? camera->m_pColorPipe : nullptr;
}

void bridge_pause(int flag)
{
    VistrelX *window = VistrelX::existing();
    if (!window || window->inCameraThread())
        return;
    if (flag)
        window->pushPlayState(VistrelX::Pause);
    else
        window->popPlayState(VistrelX::Pause);
}

// ---- options and presets ------------------------------------------------------------

// The live options read and change the window's docks, dialogs and
// toolbars: a script's thread has the window's thread do the whole access.
// A window that went meanwhile leaves the program-wide store.

long bridge_get_option(const char *key, long *value, long dflt)
{
    if (!value)
        return 0;
    VistrelX *window = VistrelX::existing();
    const int fallback = static_cast<int>(dflt);
    int got = 0;
    if (!window || !RunOnWindowThread(window, [&] { got = window->getOption(key, fallback); }))
        got = COptions().GetInt(key, fallback);
    *value = got;
    return 0;
}

long bridge_set_option(const char *key, long value)
{
    VistrelX *window = VistrelX::existing();
    const int given = static_cast<int>(value);
    if (!window || !RunOnWindowThread(window, [&] { window->setOption(key, given); }))
        COptions().SetInt(key, given);
    return 0;
}

// The window leaves the text unchanged for some keys: it starts as the
// caller's.
long bridge_get_option_str(const char *key, std::string &value, const char *dflt)
{
    VistrelX *window = VistrelX::existing();
    if (!window || !RunOnWindowThread(window, [&] { window->getOptionStr(key, value, dflt); }))
        value = COptions().GetStr(key, dflt);
    return 0;
}

long bridge_set_option_str(const char *key, const char *value)
{
    VistrelX *window = VistrelX::existing();
    if (!window || !RunOnWindowThread(window, [&] { window->setOptionStr(key, value); }))
        COptions().SetStr(key, value);
    return 0;
}

const bool g_filled = [] {
    g_vistrelBridge.g_Pause = bridge_pause;
    g_vistrelBridge.IsIntOption = COptions::IsIntOption;
    g_vistrelBridge.IsStrOption = COptions::IsStrOption;
    g_vistrelBridge.com_GetOption = bridge_get_option;
    g_vistrelBridge.com_SetOption = bridge_set_option;
    g_vistrelBridge.com_GetOptionStr = bridge_get_option_str;
    g_vistrelBridge.com_SetOptionStr = bridge_set_option_str;
    g_vistrelBridge.com_Command = bridge_command;
    g_vistrelBridge.g_Stop = bridge_stop;
    g_vistrelBridge.g_BeginAccessRegs = bridge_begin_access;
    g_vistrelBridge.g_EndAccessRegs = bridge_end_access;
    g_vistrelBridge.currentPipe = bridge_pipe;
    return true;
}();

} // namespace
