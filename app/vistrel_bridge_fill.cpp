// Points the vistrel module's bridge at this main window.
#include "vistrelx.h"

#include "camera/apbase.h"
#include "scripting/vistrel_bridge.h"

#include <QAction>
#include <QMetaObject>

namespace {

long bridge_command(long id, long)
{
    VistrelX *window = VistrelX::instance();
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
    VistrelX *window = VistrelX::instance();
    if (!window || window->inCameraThread() || window->inDisplayThread())
        return;
    if (flag)
        window->pushPlayState(VistrelX::Stop);
    else
        window->popPlayState(VistrelX::Stop);
}

void bridge_begin_access()
{
    if (VistrelX *window = VistrelX::instance())
        window->BeginAccessRegs();
}

void bridge_end_access()
{
    if (VistrelX *window = VistrelX::instance())
        window->EndAccessRegs();
}

CColorPipe *bridge_pipe()
{
    VistrelX *window = VistrelX::instance();
    CApBase *camera = window ? window->camera() : nullptr;
    return camera ? camera->m_pColorPipe : nullptr;
}

const bool g_filled = [] {
    g_vistrelBridge.com_Command = bridge_command;
    g_vistrelBridge.g_Stop = bridge_stop;
    g_vistrelBridge.g_BeginAccessRegs = bridge_begin_access;
    g_vistrelBridge.g_EndAccessRegs = bridge_end_access;
    g_vistrelBridge.currentPipe = bridge_pipe;
    return true;
}();

} // namespace
