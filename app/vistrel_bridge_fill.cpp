// Points the vistrel module's bridge at this main window.
#include "vistrelx.h"

#include "options.h"

#include "camera/apbase.h"
#include "gui/dialogs/scriptabledlg.h"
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
    QString text = QString::fromStdString(value);
    window->getOptionStr(key, text, dflt);
    value = text.toStdString();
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

// The preset's own result is not passed on.
long bridge_load_preset(const char *file, const char *section, long, long *)
{
    VistrelX *window = VistrelX::existing();
    if (window && window->camera())
        window->camera()->LoadIniPreset(file, section);
    return 0;
}

// ---- the script panel -----------------------------------------------------------------

QScriptableDlg *panel()
{
    VistrelX *window = VistrelX::existing();
    return window ? window->scriptDlg() : nullptr;
}

QString text(const char *s)
{
    return QString::fromUtf8(s ? s : "");
}

long bridge_add_check_box(const char *tab, const char *group, const char *label, bool value, PyObject *getter,
                          PyObject *setter, PyObject *enable, const char *tooltip, int refreshCount)
{
    QScriptableDlg *p = panel();
    if (!p)
        return kBridgeFailed;
    p->addCheckBox(text(tab), text(group), text(label), value, getter, setter, enable, text(tooltip), refreshCount);
    return 0;
}

long bridge_add_string_edit_box(const char *tab, const char *group, const char *label, const char *value,
                                PyObject *getter, PyObject *setter, PyObject *enable, int refreshCount,
                                const char *tooltip)
{
    QScriptableDlg *p = panel();
    if (!p)
        return kBridgeFailed;
    p->addStringEditBox(text(tab), text(group), text(label), text(value), getter, setter, enable, refreshCount,
                        text(tooltip));
    return 0;
}

long bridge_add_spin_box(const char *tab, const char *group, const char *label, int value, PyObject *getter,
                         PyObject *setter, PyObject *enable, int refreshCount, unsigned min, unsigned max, int step,
                         const char *tooltip)
{
    QScriptableDlg *p = panel();
    if (!p)
        return kBridgeFailed;
    p->addSpinBox(text(tab), text(group), text(label), value, getter, setter, enable, refreshCount, min, max,
                  static_cast<unsigned>(step), text(tooltip));
    return 0;
}

long bridge_add_double_spin_box(const char *tab, const char *group, const char *label, double value,
                                PyObject *getter, PyObject *setter, PyObject *enable, int refreshCount, double min,
                                double max, double step, int decimals, const char *tooltip)
{
    QScriptableDlg *p = panel();
    if (!p)
        return kBridgeFailed;
    p->addDoubleSpinBox(text(tab), text(group), text(label), value, getter, setter, enable, refreshCount, min, max,
                        step, decimals, text(tooltip));
    return 0;
}

long bridge_add_enumeration_list(const char *tab, const char *group, const char *label, PyObject *getter,
                                 PyObject *setter, PyObject *names, PyObject *values, PyObject *enable,
                                 int refreshCount, const char *tooltip)
{
    QScriptableDlg *p = panel();
    if (!p)
        return kBridgeFailed;
    p->addEnumerationList(text(tab), text(group), text(label), getter, setter, names, values, enable, refreshCount,
                          text(tooltip));
    return 0;
}

long bridge_refresh_control(const char *tab, const char *group, const char *label)
{
    QScriptableDlg *p = panel();
    if (!p)
        return kBridgeFailed;
    p->refreshControl(text(tab), text(group), text(label));
    return 0;
}

long bridge_remove_script_tab(const char *tab, unsigned char *removed)
{
    QScriptableDlg *p = panel();
    if (!p)
        return kBridgeFailed;
    const bool gone = p->removeScriptTab(text(tab));
    if (removed)
        *removed = gone ? 1 : 0;
    return 0;
}

// A running refresh timer keeps its period until the panel restarts it.
long bridge_refresh_interval(int ms)
{
    QScriptableDlg *p = panel();
    if (!p)
        return kBridgeFailed;
    p->setRefreshInterval(ms);
    return 0;
}

long bridge_get_refresh_interval(int *ms)
{
    QScriptableDlg *p = panel();
    if (!p)
        return kBridgeFailed;
    if (ms)
        *ms = p->refreshInterval();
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
    g_vistrelBridge.com_LoadPreset = bridge_load_preset;
    g_vistrelBridge.com_addCheckBox = bridge_add_check_box;
    g_vistrelBridge.com_addStringEditBox = bridge_add_string_edit_box;
    g_vistrelBridge.com_addSpinBox = bridge_add_spin_box;
    g_vistrelBridge.com_addDoubleSpinBox = bridge_add_double_spin_box;
    g_vistrelBridge.com_addEnumerationList = bridge_add_enumeration_list;
    g_vistrelBridge.com_refreshControl = bridge_refresh_control;
    g_vistrelBridge.com_removeScriptTab = bridge_remove_script_tab;
    g_vistrelBridge.com_refreshInterval = bridge_refresh_interval;
    g_vistrelBridge.com_getRefreshInterval = bridge_get_refresh_interval;
    g_vistrelBridge.com_Command = bridge_command;
    g_vistrelBridge.g_Stop = bridge_stop;
    g_vistrelBridge.g_BeginAccessRegs = bridge_begin_access;
    g_vistrelBridge.g_EndAccessRegs = bridge_end_access;
    g_vistrelBridge.currentPipe = bridge_pipe;
    return true;
}();

} // namespace
