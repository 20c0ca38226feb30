// Points the vistrel module's preset and control-panel entries at this main
// window. Their widgets live on the main thread: from a script on any other
// thread they answer as if there were no window.
#include "vistrelx.h"

#include "camera/apbase.h"
#include "gui/dialogs/scriptabledlg.h"
#include "presets/inifile.h"
#include "scripting/vistrel_bridge.h"

namespace {

// Serves script calls that load a preset section or that add, refresh and remove controls in the
// window's script dialog. Control entries get the dialog from panel(), return kBridgeFailed when
// it is null, and otherwise convert their texts, forward the call and return 0. The thread test
// sits in window_here() alone, so a new entry has to go through it or panel() before it touches a
// widget. The table of entries is filled during static initialization.
VistrelX *window_here()
{
    VistrelX *window = VistrelX::existing();
    return window && window->inMainThread() ? window : nullptr;
}

// Null stands for a wrong thread, a missing window or a null scriptDlg() alike, so callers need
// one test only.
QScriptableDlg *panel()
{
    VistrelX *window = window_here();
    return window ? window->scriptDlg() : nullptr;
}

// Script texts are UTF-8; a null text gives an empty string.
QString text(const char *utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// Returns 0 even without a window or camera, unlike the control entries: the outcome is told only
// through result, which may be null.
long bridge_load_preset(const char *file, const char *section, long, long *result)
{
    VistrelX *window = window_here();
    CApBase *camera = window ? window->camera() : nullptr;
    bool sectionRan = false;
    // A success code alone is not enough: if sectionRan stays false, the script gets 0. Testing
    // camera first keeps a null one from being used.
    const bool ran = camera && camera->LoadIniPreset(file, section, &sectionRan) == MI_INI_SUCCESS && sectionRan;
    if (result)
        *result = ran ? 1 : 0;
    return 0;
}

// The Python objects go to the dialog as they came; no reference is taken or dropped here.
long bridge_check_box(const char *tab, const char *group, const char *label, bool value, PyObject *getter,
                      PyObject *setter, PyObject *enable, const char *tooltip, int refreshCount)
{
    QScriptableDlg *dlg = panel();
    if (!dlg)
        return kBridgeFailed;
    dlg->addCheckBox(text(tab), text(group), text(label), value, getter, setter, enable, text(tooltip),
                     refreshCount);
    return 0;
}

// refreshCount comes before tooltip here, the reverse of bridge_check_box, and the dialog's
// methods differ the same way.
long bridge_edit_box(const char *tab, const char *group, const char *label, const char *value, PyObject *getter,
                     PyObject *setter, PyObject *enable, int refreshCount, const char *tooltip)
{
    QScriptableDlg *dlg = panel();
    if (!dlg)
        return kBridgeFailed;
    dlg->addStringEditBox(text(tab), text(group), text(label), text(value), getter, setter, enable, refreshCount,
                          text(tooltip));
    return 0;
}

long bridge_spin_box(const char *tab, const char *group, const char *label, int value, PyObject *getter,
                     PyObject *setter, PyObject *enable, int refreshCount, unsigned min, unsigned max, int step,
                     const char *tooltip)
{
    QScriptableDlg *dlg = panel();
    if (!dlg)
        return kBridgeFailed;
    dlg->addSpinBox(text(tab), text(group), text(label), value, getter, setter, enable, refreshCount, min, max,
                    static_cast<unsigned>(step), text(tooltip));
    return 0;
}

long bridge_double_spin_box(const char *tab, const char *group, const char *label, double value, PyObject *getter,
                            PyObject *setter, PyObject *enable, int refreshCount, double min, double max,
                            double step, int decimals, const char *tooltip)
{
    QScriptableDlg *dlg = panel();
    if (!dlg)
        return kBridgeFailed;
    dlg->addDoubleSpinBox(text(tab), text(group), text(label), value, getter, setter, enable, refreshCount, min,
                          max, step, decimals, text(tooltip));
    return 0;
}

// Takes no initial value, unlike the other controls; names and values are passed on without
// comparing their lengths.
long bridge_list(const char *tab, const char *group, const char *label, PyObject *getter, PyObject *setter,
                 PyObject *names, PyObject *values, PyObject *enable, int refreshCount, const char *tooltip)
{
    QScriptableDlg *dlg = panel();
    if (!dlg)
        return kBridgeFailed;
    dlg->addEnumerationList(text(tab), text(group), text(label), getter, setter, names, values, enable,
                            refreshCount, text(tooltip));
    return 0;
}

long bridge_refresh_control(const char *tab, const char *group, const char *label)
{
    QScriptableDlg *dlg = panel();
    if (!dlg)
        return kBridgeFailed;
    dlg->refreshControl(text(tab), text(group), text(label));
    return 0;
}

// A tab that was not removed still returns 0, with *removed set to 0; kBridgeFailed means only
// that there was no dialog.
long bridge_remove_script_tab(const char *tab, unsigned char *removed)
{
    QScriptableDlg *dlg = panel();
    if (!dlg)
        return kBridgeFailed;
    const bool gone = dlg->removeScriptTab(text(tab));
    if (removed)
        *removed = gone ? 1 : 0;
    return 0;
}

long bridge_refresh_interval(int ms)
{
    QScriptableDlg *dlg = panel();
    if (!dlg)
        return kBridgeFailed;
    dlg->setRefreshInterval(ms);
    return 0;
}

// On failure *ms is left as it was, so the return value has to be checked first.
long bridge_get_refresh_interval(int *ms)
{
    QScriptableDlg *dlg = panel();
    if (!dlg)
        return kBridgeFailed;
    *ms = dlg->refreshInterval();
    return 0;
}

// The variable exists so that its initializer runs the assignments. vistrel_bridge_fill.cpp has a
// g_filled of its own; the two set different members of the table, so either may run first.
const bool g_filled = [] {
    g_vistrelBridge.com_LoadPreset = bridge_load_preset;
    g_vistrelBridge.com_addCheckBox = bridge_check_box;
    g_vistrelBridge.com_addStringEditBox = bridge_edit_box;
    g_vistrelBridge.com_addSpinBox = bridge_spin_box;
    g_vistrelBridge.com_addDoubleSpinBox = bridge_double_spin_box;
    g_vistrelBridge.com_addEnumerationList = bridge_list;
    g_vistrelBridge.com_refreshControl = bridge_refresh_control;
    g_vistrelBridge.com_removeScriptTab = bridge_remove_script_tab;
    g_vistrelBridge.com_refreshInterval = bridge_refresh_interval;
    g_vistrelBridge.com_getRefreshInterval = bridge_get_refresh_interval;
    return true;
}();

} // namespace
