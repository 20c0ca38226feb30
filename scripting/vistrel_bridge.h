// How the vistrel module reaches the main window without knowing a widget:
// a table of plain functions that the application fills at start-up. An
// empty entry behaves as "no main window".
#pragma once

#include <string>

class CColorPipe;
struct _object;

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
    // A flag not 0 pushes a pause request, 0 withdraws one.
    void (*g_Pause)(int flag) = nullptr;
    // The option tables: the id of an integer or a text option, else -1.
    int (*IsIntOption)(const char *key) = nullptr;
    int (*IsStrOption)(const char *key) = nullptr;
    // Options: the window's live keys, else the program-wide store; 0, or
    // kBridgeFailed once the application has gone (nothing is read or kept).
    long (*com_GetOption)(const char *key, long *value, long dflt) = nullptr;
    long (*com_SetOption)(const char *key, long value) = nullptr;
    // The text in UTF-8.
    long (*com_GetOptionStr)(const char *key, std::string &value, const char *dflt) = nullptr;
    long (*com_SetOptionStr)(const char *key, const char *value) = nullptr;
    // Runs a section of a preset file on the current camera; 0.
    long (*com_LoadPreset)(const char *file, const char *section, long, long *) = nullptr;
    // The script panel; kBridgeFailed without a main window or panel.
    long (*com_addCheckBox)(const char *tab, const char *group, const char *label, bool value, _object *getter,
                            _object *setter, _object *enable, const char *tooltip, int refreshCount) = nullptr;
    long (*com_addStringEditBox)(const char *tab, const char *group, const char *label, const char *value,
                                 _object *getter, _object *setter, _object *enable, int refreshCount,
                                 const char *tooltip) = nullptr;
    long (*com_addSpinBox)(const char *tab, const char *group, const char *label, int value, _object *getter,
                           _object *setter, _object *enable, int refreshCount, unsigned min, unsigned max, int step,
                           const char *tooltip) = nullptr;
    long (*com_addDoubleSpinBox)(const char *tab, const char *group, const char *label, double value,
                                 _object *getter, _object *setter, _object *enable, int refreshCount, double min,
                                 double max, double step, int decimals, const char *tooltip) = nullptr;
    long (*com_addEnumerationList)(const char *tab, const char *group, const char *label, _object *getter,
                                   _object *setter, _object *names, _object *values, _object *enable,
                                   int refreshCount, const char *tooltip) = nullptr;
    long (*com_refreshControl)(const char *tab, const char *group, const char *label) = nullptr;
    long (*com_removeScriptTab)(const char *tab, unsigned char *removed) = nullptr;
    long (*com_refreshInterval)(int ms) = nullptr;
    long (*com_getRefreshInterval)(int *ms) = nullptr;
};

// Filled by the application; read by the module under the interpreter lock.
extern VistrelBridge g_vistrelBridge;
