// Points the vistrel module's bridge at this main window.
#include "vistrelx.h"

#include "options.h"

#include "camera/apbase.h"
#include "scripting/vistrel_bridge.h"

#include <QAction>
#include <QMetaObject>

namespace {

long bridge_command(long id, long)
{
    VistrelX *window = VistrelX::existing();
    if (!window)
        return kBridgeFailed;
    QAction *action = window->existsAction(static_cast<int>(id)) ? window->action(static_cast<int>(id)) : nullptr;
    if (!action)
        return 0;
    if (window->inMainThread())
        action->trigger();
    else
        QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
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

long bridge_get_option(const char *key, long *value, long dflt)
{
    if (!value)
        return 0;
    VistrelX *window = VistrelX::existing();
    *value = window ? window->getOption(key, static_cast<int>(dflt)) : COptions().GetInt(key, static_cast<int>(dflt));
    return 0;
}

long bridge_set_option(const char *key, long value)
{
    if (VistrelX *window = VistrelX::existing())
        window->setOption(key, static_cast<int>(value));
    else
        COptions().SetInt(key, static_cast<int>(value));
    return 0;
}

// The window leaves the text unchanged for some keys: it starts as the
// caller's.
long bridge_get_option_str(const char *key, std::string &value, const char *dflt)
{
    VistrelX *window = VistrelX::existing();
    if (!window) {
        value = COptions().GetStr(key, dflt);
        return 0;
    }
    window->getOptionStr(key, value, dflt);
    return 0;
}

long bridge_set_option_str(const char *key, const char *value)
{
    if (VistrelX *window = VistrelX::existing())
        window->setOptionStr(key, value);
    else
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
