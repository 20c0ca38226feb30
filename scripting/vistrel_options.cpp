// The vistrel module's option functions: integer and text options through
// the main window's bridge. A key of the other kind is refused, so that a
// script never stores a number under a text option or the reverse.
#include "scripting/pymodules.h"
#include "scripting/vistrel_bridge.h"

#include <string>

namespace {

bool is_text_option(const char *key)
{
    return g_vistrelBridge.IsStrOption && g_vistrelBridge.IsStrOption(key) != -1;
}

bool is_int_option(const char *key)
{
    return g_vistrelBridge.IsIntOption && g_vistrelBridge.IsIntOption(key) != -1;
}

// Without the application's bridge, or once the application has gone,
// there is no store to reach.
PyObject *no_store()
{
    PyErr_SetString(PyExc_RuntimeError, "Error sending command to main window (no main window?)");
    return nullptr;
}

PyObject *vistrel_getoption(PyObject *, PyObject *args)
{
    const char *key = nullptr;
    ScriptIntSlot dflt{&kScriptInt};
    if (!PyArg_ParseTuple(args, "s|O&", &key, ScriptIntArgument, &dflt))
        return nullptr;
    if (is_text_option(key)) {
        PyErr_SetString(PyExc_TypeError, "This is a string option. Use getoption_str()");
        return nullptr;
    }
    if (!g_vistrelBridge.com_GetOption)
        return no_store();
    long value = static_cast<long>(dflt.value);
    if (g_vistrelBridge.com_GetOption(key, &value, value) != 0)
        return no_store();
    return PyLong_FromLong(value);
}

PyObject *vistrel_setoption(PyObject *, PyObject *args)
{
    const char *key = nullptr;
    ScriptIntSlot value{&kScriptInt};
    if (!PyArg_ParseTuple(args, "sO&", &key, ScriptIntArgument, &value))
        return nullptr;
    if (is_text_option(key)) {
        PyErr_SetString(PyExc_TypeError, "This is a string option. Use setoption_str()");
        return nullptr;
    }
    if (!g_vistrelBridge.com_SetOption)
        return no_store();
    if (g_vistrelBridge.com_SetOption(key, static_cast<long>(value.value)) != 0)
        return no_store();
    Py_RETURN_NONE;
}

PyObject *vistrel_getoption_str(PyObject *, PyObject *args)
{
    const char *key = nullptr;
    ScriptPathSlot dflt;
    if (!PyArg_ParseTuple(args, "s|O&", &key, ScriptPathArgument, &dflt))
        return nullptr;
    if (is_int_option(key)) {
        PyErr_SetString(PyExc_TypeError, "This is an integer option. Use getoption()");
        return nullptr;
    }
    if (!g_vistrelBridge.com_GetOptionStr)
        return no_store();
    std::string value;
    if (g_vistrelBridge.com_GetOptionStr(key, value, dflt.value.c_str()) != 0)
        return no_store();
    return ScriptPathText(value);
}

PyObject *vistrel_setoption_str(PyObject *, PyObject *args)
{
    // Most text options are paths: their bytes go in as they are.
    const char *key = nullptr;
    ScriptPathSlot value;
    if (!PyArg_ParseTuple(args, "sO&", &key, ScriptPathArgument, &value))
        return nullptr;
    if (is_int_option(key)) {
        PyErr_SetString(PyExc_TypeError, "This is an integer option. Use setoption()");
        return nullptr;
    }
    if (!g_vistrelBridge.com_SetOptionStr)
        return no_store();
    if (g_vistrelBridge.com_SetOptionStr(key, value.value.c_str()) != 0)
        return no_store();
    Py_RETURN_NONE;
}

} // namespace

PyMethodDef vistrel_option_methods[] = {
    {"getoption", vistrel_getoption, METH_VARARGS, "Get an integer type option."},
    {"setoption", vistrel_setoption, METH_VARARGS, "Set an integer type option."},
    {"getoption_str", vistrel_getoption_str, METH_VARARGS, "Get a string type option."},
    {"setoption_str", vistrel_setoption_str, METH_VARARGS, "Set a string type option."},
    {nullptr, nullptr, 0, nullptr},
};
