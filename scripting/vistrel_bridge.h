// How the vistrel module reaches the main window without knowing a widget:
// a table of plain functions that the application fills at start-up. An
// empty entry behaves as "no main window".
#pragma once

class CColorPipe;
typedef struct _object PyObject;

constexpr long kBridgeFailed = static_cast<long>(0x80004005L);

struct VistrelBridge {
    // 0, or kBridgeFailed without a main window.
    long (*com_Command)(long id, long param) = nullptr;
    // A flag not 0 pushes a stop request, 0 withdraws one.
    void (*g_Stop)(int flag) = nullptr;
    void (*g_BeginAccessRegs)() = nullptr;
    void (*g_EndAccessRegs)() = nullptr;
    // The colour pipeline of the main window's current camera; null without one.
    CColorPipe *(*currentPipe)() = nullptr;

    // Runs the section on the current camera; *result 1 when it ran with
    // success, else 0.
    long (*com_LoadPreset)(const char *file, const char *section, long reserved, long *result) = nullptr;
    // Rows of the user control panel. Texts are UTF-8; the panel takes its
    // own references to the Python objects. kBridgeFailed without a panel.
    long (*com_addCheckBox)(const char *tab, const char *group, const char *label, bool value, PyObject *getter,
                            PyObject *setter, PyObject *enable, const char *tooltip, int refreshCount) = nullptr;
    long (*com_addStringEditBox)(const char *tab, const char *group, const char *label, const char *value,
                                 PyObject *getter, PyObject *setter, PyObject *enable, int refreshCount,
                                 const char *tooltip) = nullptr;
    long (*com_addSpinBox)(const char *tab, const char *group, const char *label, int value, PyObject *getter,
                           PyObject *setter, PyObject *enable, int refreshCount, unsigned min, unsigned max,
                           int step, const char *tooltip) = nullptr;
    long (*com_addDoubleSpinBox)(const char *tab, const char *group, const char *label, double value,
                                 PyObject *getter, PyObject *setter, PyObject *enable, int refreshCount, double min,
                                 double max, double step, int decimals, const char *tooltip) = nullptr;
    long (*com_addEnumerationList)(const char *tab, const char *group, const char *label, PyObject *getter,
                                   PyObject *setter, PyObject *names, PyObject *values, PyObject *enable,
                                   int refreshCount, const char *tooltip) = nullptr;
    long (*com_refreshControl)(const char *tab, const char *group, const char *label) = nullptr;
    long (*com_refreshInterval)(int ms) = nullptr;
    long (*com_getRefreshInterval)(int *ms) = nullptr;
};

// Filled by the application; read by the module under the interpreter lock.
extern VistrelBridge g_vistrelBridge;
