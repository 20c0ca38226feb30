#include "scripting/pymodules.h"
#include "scripting/apbase_functions.h"
#include "scripting/camera_use.h"

#include "camera/sensor_state.h"
#include "devicelib/mi_home.h"

#include <cstdlib>
#include <cstring>
#include <string>

// ---- the console stream -------------------------------------------------------

namespace {

struct ConsoleObject {
    PyObject_HEAD int stream; // 0 standard input and output, 1 standard error
};

PyObject *Console_new(PyTypeObject *type, PyObject *args, PyObject *)
{
    int stream = 0;
    if (!PyArg_ParseTuple(args, "|i", &stream))
        return nullptr;
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    auto *self = reinterpret_cast<ConsoleObject *>(alloc(type, 0));
    if (self)
        self->stream = stream;
    return reinterpret_cast<PyObject *>(self);
}

void Console_dealloc(PyObject *self)
{
    PyTypeObject *type = Py_TYPE(self);
    auto release = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    release(self);
    Py_DECREF(type); // a heap type's instances hold a reference to it
}

int stream_of(PyObject *self)
{
    return reinterpret_cast<ConsoleObject *>(self)->stream;
}

// A printed path keeps the escapes of its bytes that are not UTF-8: they
// go out as those bytes, which the console shows as it shows any stray
// byte, rather than failing the print.
PyObject *Console_write(PyObject *self, PyObject *args)
{
    PyObject *text = nullptr;
    if (!PyArg_ParseTuple(args, "U", &text))
        return nullptr;
    // Under the interpreter lock throughout, which the host takes to let go
    // of the state: no door is needed, and output goes on while it is shut.
    PyRef bytes(PyUnicode_AsEncodedString(text, "utf-8", "surrogateescape"));
    if (!bytes)
        return nullptr;
    if (strlen(PyBytes_AS_STRING(bytes.get())) != static_cast<size_t>(PyBytes_GET_SIZE(bytes.get()))) {
        PyErr_SetString(PyExc_ValueError, "embedded null character");
        return nullptr;
    }
    CSensorState *state = g_pSensorState;
    if (state && state->ScriptOutput)
        state->ScriptOutput(state->pHostContext, stream_of(self), PyBytes_AS_STRING(bytes.get()));
    Py_RETURN_NONE;
}

// The host's line, released before any Python object is made of it. The
// interpreter lock is let go meanwhile: the state is held as a script call.
std::string host_line(CSensorState *state, int stream)
{
    PyThreadState *saved = PyEval_SaveThread();
    char *line = state->ScriptInput ? state->ScriptInput(state->pHostContext, stream) : nullptr;
    PyEval_RestoreThread(saved);
    std::string copy = line ? line : "";
    if (line && state->ScriptInputFree)
        state->ScriptInputFree(state->pHostContext, line);
    return copy;
}

PyObject *Console_readline(PyObject *self, PyObject *args)
{
    int size = -1;
    if (!PyArg_ParseTuple(args, "|i", &size))
        return nullptr;
    CSensorState *state = HostState();
    if (!state)
        return PyUnicode_FromString("");
    std::string line = host_line(state, stream_of(self));
    if (size >= 0 && static_cast<size_t>(size) < line.size())
        line.resize(size);
    return PyUnicode_DecodeUTF8(line.data(), static_cast<Py_ssize_t>(line.size()), nullptr);
}

PyObject *Console_isatty(PyObject *, PyObject *)
{
    Py_RETURN_TRUE;
}

PyObject *Console_seekable(PyObject *, PyObject *)
{
    Py_RETURN_FALSE;
}

PyObject *Console_fileno(PyObject *, PyObject *)
{
    return PyLong_FromLong(-1);
}

PyObject *Console_nothing(PyObject *, PyObject *)
{
    Py_RETURN_NONE;
}

PyMethodDef Console_methods[] = {
    {"write", Console_write, METH_VARARGS, "Write"},
    {"readline", &ScriptEntry<Console_readline>::Call, METH_VARARGS, "Readline"},
    {"isatty", Console_isatty, METH_NOARGS, "isatty"},
    {"seekable", Console_seekable, METH_NOARGS, "seekable"},
    {"fileno", Console_fileno, METH_NOARGS, "fileno"},
    {"flush", Console_nothing, METH_NOARGS, "Flush"},
    {"close", Console_nothing, METH_VARARGS, "Close"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot Console_slots[] = {
    {Py_tp_new, reinterpret_cast<void *>(Console_new)},
    {Py_tp_dealloc, reinterpret_cast<void *>(Console_dealloc)},
    {Py_tp_methods, Console_methods},
    {Py_tp_doc, const_cast<char *>("ApBase Console objects")},
    {0, nullptr},
};

PyType_Spec Console_spec = {
    "Console", sizeof(ConsoleObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, Console_slots,
};

// ---- the module ---------------------------------------------------------------------

PyModuleDef apbasemodule = {
    PyModuleDef_HEAD_INIT, "apbase", "apbase extensions", -1, ApbaseMethods(), nullptr, nullptr, nullptr, nullptr,
};

// Adds the object under the name and gives the module the reference; false
// (with the error set) when that fails.
bool add_owned(PyObject *module, const char *name, PyObject *object)
{
    if (!object)
        return false;
    if (PyModule_AddObject(module, name, object) == 0)
        return true;
    Py_DECREF(object);
    return false;
}

} // namespace

PyMODINIT_FUNC PyInit_apbase()
{
    PyRef console(PyType_FromSpec(&Console_spec));
    if (!console)
        return nullptr;
    PyRef module(PyModule_Create(&apbasemodule));
    if (!module)
        return nullptr;
    bool made = AddMidlibTypes(module.get()) && add_owned(module.get(), "Console", console.release()) &&
                AddMidlibConstants(module.get()) &&
                add_owned(module.get(), "home", PyUnicode_DecodeFSDefault(mi_Home())) &&
                add_owned(module.get(), "num_cameras", PyLong_FromLong(1));
    return made ? module.release() : nullptr;
}
