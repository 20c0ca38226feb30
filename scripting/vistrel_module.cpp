/*
 * Makes the vistrel module, with which scripts send commands to the main window, stop capture, and
 * read or set state on the current pipeline. Calls go from a method table through thin wrappers to
 * g_vistrelBridge, a set of function pointers shared with the option functions and the panel rows.
 * An entry of it may be null, so the wrappers here test it first. For commands and state a null
 * entry ends in a RuntimeError, while stop and the register access pair then return None and do
 * nothing. Start-up joins the local and the option method tables and adds the command ids as
 * integer constants.
 */
#include "scripting/apbase_functions.h"
#include "scripting/camera_use.h"
#include "scripting/main_commands.h"
#include "scripting/pymodules.h"
#include "scripting/vistrel_bridge.h"
#include "scripting/vistrel_functions.h"

VistrelBridge g_vistrelBridge;

// The option functions, kept in their own file.
extern PyMethodDef vistrel_option_methods[];

// The main window's command ids, as scripts name them.
const TCommandName main_commands[] = {
    {"ID_APP_INFO_DLG", 150}, {"ID_APP_SENSORCTRL_DLG", 151}, {"ID_APP_PRESETS_DLG", 152},
    {"ID_APP_REGISTER_DLG", 153}, {"ID_APP_LOG_DLG", 154}, {"ID_APP_OPTIONS_DLG", 155},
    {"ID_APP_ANALYSIS_DLG", 156}, {"ID_APP_REGPOKE_DLG", 157}, {"ID_APP_PLAY", 158},
    {"ID_APP_PAUSE", 159}, {"ID_APP_STOP", 160}, {"ID_APP_RESET", 161},
    {"ID_APP_DEFAULT", 162}, {"ID_APP_AUTO", 163}, {"ID_APP_PREVIEW", 164},
    {"ID_APP_CAPTURE", 187}, {"ID_APP_GRAB", 189}, {"ID_APP_HALFPRESS", 186},
    {"ID_APP_SNAPSHOT", 187}, {"ID_APP_BESTPIC", 188}, {"ID_APP_PREVIEW_MODE", 193},
    {"ID_APP_SNAPSHOT_MODE", 194}, {"ID_APP_VIDEO_MODE", 195}, {"ID_APP_RECORD", 166},
    {"ID_APP_ZOOM_IN", 167}, {"ID_APP_ZOOM_OUT", 168}, {"ID_APP_FULLSCREEN", 169},
    {"ID_APP_MAGNIFY_DLG", 170}, {"ID_APP_WATCH_DLG", 171}, {"ID_APP_SMIAVIEWER_DLG", 172},
    {"ID_APP_THUMBNAIL_DLG", 173}, {"ID_APP_REGDATA_DLG", 174}, {"ID_APP_TOOLBAR_LABELS", 177},
    {"ID_APP_USER_TOOLBAR", 178}, {"ID_APP_PYTHON_DLG", 179}, {"ID_APP_PROMPRESETS_DLG", 180},
    {"ID_APP_HOMEPAGE", 181}, {"ID_APP_DEBUG_DLG", 184}, {"ID_APP_USER_TOOLBAR2", 182},
    {"ID_APP_FILMSTRIP_DLG", 183}, {"ID_APP_PLUGIN_DLG0", 200}, {"ID_APP_USER0", 250},
    {"ID_USER_SUBMENU_0", 4000}, {"ID_HELP_SYSTEMDUMP", 33302}, {"ID_FILE_EDITPRESETSFILE", 33303},
    {"ID_FILE_EDITSENSORFILE", 33304}, {"ID_FILE_OPENPRESETS", 33305}, {"ID_FILE_OPENIMAGEFILE", 33306},
    {"ID_FILE_PROBEFORDEVICES", 33307}, {"ID_FILE_REFRESH", 33433}, {"ID_HELP_ABOUT", 57664},
    {"ID_FILE_CAMERA0", 33310}, {"ID_FILE_SUBCAMERA0", 33330}, {"ID_FILE_OPEN_ADDITIONAL_PRESETS", 33347},
    {"ID_HELP_CHECKFORUPDATES", 33351}, {"ID_RESET_ALL_DIALOGS", 33352}, {"ID_REG_LIST_CHANGED", 33355},
    {"ID_FILE_CHECKSENSORSTATE", 33353}, {"ID_REFRESH_ALL_DIALOGS", 33354}, {"ID_EDIT_NORVANE_VIEWER", 33358},
    {"ID_EDIT_NORVANE_VIEWER_RAW", 33359}, {"ID_VIEW_ADDL_PRESETS_0", 33380},
    {"ID_VIEW_ADDL_PRESETS_LAST", 33389}, {"ID_HELP_TRAINING_VIDEOS", 33400}, {"ID_PERF_OVERLAY", 33402},
    {"ID_PERF_DUMP", 33403}, {nullptr, 0},
};

namespace {


PyObject *vistrel_command(PyObject *, PyObject *args)
{
    ScriptIntSlot id{&kScriptCount};
    // Stays 0 when the script gives only the id, since the second argument is optional.
    long param = 0;
    if (!PyArg_ParseTuple(args, "O&|l", ScriptIntArgument, &id, &param))
        return nullptr;
    // Without a bridge entry the result is kBridgeFailed, so that case goes through the same test
    // as an answer from the window.
    long result = g_vistrelBridge.com_Command ? g_vistrelBridge.com_Command(static_cast<long>(id.value), param)
                                              : kBridgeFailed;
    // Only zero counts as success; the failing number itself does not reach the script.
    if (result != 0) {
        PyErr_SetString(PyExc_RuntimeError, "Error sending command to main window (no main window?)");
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject *vistrel_stop(PyObject *, PyObject *args)
{
    PyObject *flag = nullptr;
    if (!PyArg_ParseTuple(args, "O", &flag))
        return nullptr;
    // The check is strict: stop(1) and stop(None) raise TypeError. It also makes the plain
    // comparison with Py_True below sufficient, as Python has just one True and one False object.
    if (!PyBool_Check(flag)) {
        PyErr_SetString(PyExc_TypeError, "vistrel.stop() requires a boolean parameter.");
        return nullptr;
    }
    // Both conditions must hold for the call to go on; otherwise the script gets None and cannot
    // tell that nothing was stopped.
    if (g_vistrelBridge.g_Stop && ScriptCameraUse::Held())
        g_vistrelBridge.g_Stop(flag == Py_True ? 1 : 0);
    Py_RETURN_NONE;
}

PyObject *vistrel_begin_access_regs(PyObject *, PyObject *)
{
    // No error is raised when the call is not passed on, so a script can bracket its register
    // accesses the same way with or without a camera in use.
    if (g_vistrelBridge.g_BeginAccessRegs && ScriptCameraUse::Held())
        g_vistrelBridge.g_BeginAccessRegs();
    Py_RETURN_NONE;
}

PyObject *vistrel_end_access_regs(PyObject *, PyObject *)
{
    // The conditions are tested afresh; nothing is remembered here from begin_access_regs, and
    // pairing the two calls is up to the script.
    if (g_vistrelBridge.g_EndAccessRegs && ScriptCameraUse::Held())
        g_vistrelBridge.g_EndAccessRegs();
    Py_RETURN_NONE;
}

// The main window's pipeline, or null with the error set.
CColorPipe *view_pipe()
{
    // Held() is asked before currentPipe is called, so the pipeline is not even looked up without
    // the camera being held.
    CColorPipe *pipe =
        g_vistrelBridge.currentPipe && ScriptCameraUse::Held() ? g_vistrelBridge.currentPipe() : nullptr;
    // A missing entry, a camera not held and a null pipeline all end in this one error. Callers
    // only have to return null themselves.
    if (!pipe)
        PyErr_SetString(PyExc_RuntimeError, "There is no view window");
    return pipe;
}

PyObject *vistrel_getstate(PyObject *, PyObject *args)
{
    const char *name = nullptr;
    if (!PyArg_ParseTuple(args, "s", &name))
        return nullptr;
    // The pipeline is fetched after the arguments are parsed, so a wrong argument raises its own
    // error even when there is no view window.
    CColorPipe *pipe = view_pipe();
    return pipe ? ApbaseGetState(pipe, name) : nullptr;
}

PyObject *vistrel_setstate(PyObject *, PyObject *args)
{
    const char *name = nullptr;
    PyObject *value = nullptr;
    if (!PyArg_ParseTuple(args, "sO", &name, &value))
        return nullptr;
    CColorPipe *pipe = view_pipe();
    // The main window's pipeline only keeps the text; no registers are written.
    return pipe ? ApbaseSetState(pipe, name, value, nullptr) : nullptr;
}

// The method table's slot holds both kinds of function.
PyCFunction withKeywords(PyCFunctionWithKeywords function)
{
    // Python calls the function back with three arguments only if its table row carries
    // METH_KEYWORDS, so each use of this cast needs that flag. The step through void (*)() keeps
    // compilers from warning about a cast between unlike function types.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// The functions that ask ScriptCameraUse::Held(), directly or through view_pipe, are entered by
// way of ScriptEntry; a new one that needs the camera belongs in the same group. Python keeps
// pointers into this table, so it must have static storage.
PyMethodDef vistrel_methods[] = {
    {"load_preset", VistrelLoadPreset, METH_VARARGS, "Load a preset from an ini file."},
    {"command", vistrel_command, METH_VARARGS, "Send a command to the main window."},
    {"getstate", &ScriptEntry<vistrel_getstate>::Call, METH_VARARGS, "Get the value of a ColorPipe state variable."},
    {"setstate", &ScriptEntry<vistrel_setstate>::Call, METH_VARARGS,
     "Set the value of a ColorPipe state variable (same as STATE= ini command)."},
    {"stop", &ScriptEntry<vistrel_stop>::Call, METH_VARARGS, "Stop the image capture and image processing threads."},
    {"begin_access_regs", &ScriptEntry<vistrel_begin_access_regs>::Call, METH_NOARGS,
     "Inform Vistrel that register accesses follow. Pauses image capture thread if needed."},
    {"end_access_regs", &ScriptEntry<vistrel_end_access_regs>::Call, METH_NOARGS,
     "Inform Vistrel that register accesses have finished. Resumes image capture thread if it was paused in "
     "begin_access_regs()."},
    {"open_ini_file", VistrelOpenIniFile, METH_VARARGS, "Open a new Additional Presets window."},
    {"add_check_box", withKeywords(VistrelAddCheckBox), METH_VARARGS | METH_KEYWORDS,
     "Add scriptable checkbox."},
    {"add_spin_box", withKeywords(VistrelAddSpinBox), METH_VARARGS | METH_KEYWORDS,
     "Add scriptable spin box."},
    {"add_float_spin_box", withKeywords(VistrelAddFloatSpinBox), METH_VARARGS | METH_KEYWORDS,
     "Add scriptable float spin box."},
    {"add_list_box", withKeywords(VistrelAddListBox), METH_VARARGS | METH_KEYWORDS,
     "Add list box with enumeration."},
    {"add_edit_box", withKeywords(VistrelAddEditBox), METH_VARARGS | METH_KEYWORDS,
     "Add edit string box."},
    {"refresh_control", VistrelRefreshControl, METH_VARARGS, "Refresh the targeted control."},
    {"set_refresh_interval", VistrelSetRefreshInterval, METH_VARARGS, "Change the refresh interval in milliseconds"},
    {"get_refresh_interval", VistrelGetRefreshInterval, METH_VARARGS, "Get the refresh interval in milliseconds"},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 tells Python that the module keeps its state in globals and so cannot be set up
// separately for several interpreters.
PyModuleDef vistrelmodule = {
    PyModuleDef_HEAD_INIT, "vistrel", "Vistrel extensions", -1, vistrel_methods, nullptr, nullptr, nullptr, nullptr,
};

} // namespace

// Python finds this function by its name, which must be PyInit_ followed by the module's name.
PyMODINIT_FUNC PyInit_vistrel()
{
    // The holder drops the half-built module on every early return below, leaving the error set
    // for the import.
    PyRef module(PyModule_Create(&vistrelmodule));
    if (!module || PyModule_AddFunctions(module.get(), vistrel_option_methods) != 0)
        return nullptr;
    // The row with the null name ends the walk. Two names may share an id, as ID_APP_CAPTURE and
    // ID_APP_SNAPSHOT do with 187, but a repeated name would overwrite the earlier constant.
    for (const TCommandName *row = main_commands; row->name; ++row)
        if (PyModule_AddIntConstant(module.get(), row->name, row->id) != 0)
            return nullptr;
    // Hands the one reference over to the importer.
    return module.release();
}
