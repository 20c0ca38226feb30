/*
 * Converts script values to C and back, runs text and keeps variables in `__main__`, and looks up
 * the Python library's data objects. The converters share one contract: on failure they return
 * false or 0 with a Python error set and leave the output alone. The `__main__` helpers all start
 * from main_dict and do the opposite, printing or clearing an error so that none stays pending.
 * The object pointers are globals that _getDataObjects fills.
 */
#include "scripting/pyhelpers.h"

#include "camera/winport.h"
#include "devicelib/mi_sensor.h"
#include "scripting/cpython.h"

#include <climits>
#include <cmath>
#include <cstring>

// These start null as globals do, so nothing may use them before _getDataObjects has run.
PyObject *_p_Py_NoneStruct;
PyObject *_p_Py_TrueStruct;
PyObject *_p_Py_FalseStruct;
PyObject *_PyExc_AttributeError;
PyObject *_PyExc_DeprecationWarning;
PyObject *_PyExc_IOError;
PyObject *_PyExc_MemoryError;
PyObject *_PyExc_OSError;
PyObject *_PyExc_RuntimeError;
PyObject *_PyExc_TimeoutError;
PyObject *_PyExc_TypeError;
PyObject *_PyExc_ValueError;
PyTypeObject *_PyBool_Type;
PyTypeObject *_PyFloat_Type;
PyTypeObject *_PyCFunction_Type;
PyTypeObject *_PyByteArray_Type;

PyRefNeutralObject &PyRefNeutralObject::operator=(const PyRefNeutralObject &other)
{
    if (this != &other) {
        // The new object gains its reference before the old one loses its own, so it can't be
        // freed when the old object goes.
        Py_XINCREF(other.m_pObject);
        Py_XDECREF(m_pObject);
        m_pObject = other.m_pObject;
    }
    return *this;
}

HostLock::HostLock()
{
    // The same state word goes to the acquire and the release call, which is why the guard can't
    // be copied.
    CPython::AcquireLock(&m_state);
}

HostLock::~HostLock()
{
    CPython::ReleaseLock(&m_state);
}

// An error must be pending on entry, since PyErr_ExceptionMatches needs one.
void PrintPendingError()
{
    // PyErr_Print ends the process on SystemExit, so only other errors may go to it.
    if (!PyErr_ExceptionMatches(PyExc_SystemExit)) {
        PyErr_Print();
        return;
    }
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    // Clears the pending error and hands over three references, which are dropped at the end.
    PyErr_Fetch(&type, &value, &traceback);
    // A fetched value may be null or just the constructor's argument; this turns it into a real
    // exception instance for display.
    PyErr_NormalizeException(&type, &value, &traceback);
    PyErr_Display(type, value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}

const ScriptNumberKind kScriptInt{"int", INT_MIN, INT_MAX};
const ScriptNumberKind kScriptWord{"32-bit value", INT_MIN, UINT_MAX};
const ScriptNumberKind kScriptAddress{"address", 0, UINT_MAX};
// The 7-bit bus address with its direction bit, as descriptions give it.
const ScriptNumberKind kScriptShipAddress{"serial device address", 0, 0xFF};
// A register value is one 32-bit word: at most 32 addresses, 32 bits.
const ScriptNumberKind kScriptSpan{"register span", 0, 32};
const ScriptNumberKind kScriptBits{"register width in bits", 0, 32};
const ScriptNumberKind kScriptMask{"mask", 0, UINT_MAX};
const ScriptNumberKind kScriptCount{"count", 0, INT_MAX};
// A step of 0 lies below the bottom of 1, so ScriptInt raises ValueError for it.
const ScriptNumberKind kScriptStep{"step", 1, INT_MAX};
// The window's spin boxes hold C ints.
const ScriptNumberKind kScriptLimit{"spin box limit", INT_MIN, INT_MAX};
const ScriptNumberKind kScriptMode{"mode value", 0, UINT_MAX};
// The pin travels in the bits above the state's byte of a 32-bit word.
const ScriptNumberKind kScriptPin{"GPIO pin", 0, 0xFFFFFF};
const ScriptNumberKind kScriptAccess{"register access", MI_RW_READONLY, MI_RW_WRITEONLY};
const ScriptNumberKind kScriptFlag{"flag", 0, 1};

// `out` is written only on success, so a caller's default survives a failure.
bool ScriptInt(PyObject *value, const ScriptNumberKind &kind, long long &out)
{
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    // -1 is also a valid number and the result on overflow; only a pending error marks a failed
    // conversion.
    if (number == -1 && PyErr_Occurred())
        return false;
    // A number too big for long long, such as 2**70, comes back as -1 with overflow at 1. Without
    // the !overflow test it would look negative. For a kind of 0 to 255, 300 gives OverflowError
    // and -5 ValueError; for a C int, -3000000000 gives OverflowError because the bottom is
    // negative.
    bool below = overflow < 0 || (!overflow && number < kind.low);
    if (overflow || number < kind.low || number > kind.high) {
        // Below a bottom of 0 or 1 the number has the wrong sign for the
        // kind; anywhere else it is too wide for it.
        PyErr_Format(below && kind.low >= 0 ? PyExc_ValueError : PyExc_OverflowError,
                     "%s %R out of range (%lld to %lld)", kind.what, value, kind.low, kind.high);
        return false;
    }
    out = number;
    return true;
}

// Follows the parser's "O&" convention: 1 for success, 0 with the error set. The caller must fill
// in the slot's kind before parsing.
int ScriptIntArgument(PyObject *value, void *slot)
{
    auto *s = static_cast<ScriptIntSlot *>(slot);
    if (!ScriptInt(value, *s->kind, s->value))
        return 0;
    s->given = true;
    return 1;
}

int ScriptPathArgument(PyObject *value, void *slot)
{
    PyObject *bytes = nullptr;
    if (!PyUnicode_FSConverter(value, &bytes))
        return 0;
    auto *s = static_cast<ScriptPathSlot *>(slot);
    // The bytes are copied before the reference is dropped, because the pointer leads into the
    // bytes object.
    s->value.assign(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
    s->given = true;
    Py_DECREF(bytes);
    return 1;
}

PyObject *ScriptPathText(const std::string &path)
{
    return PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()));
}

bool ScriptFinite(PyObject *value, double &out)
{
    double number = PyFloat_AsDouble(value);
    // As with integers, -1.0 alone doesn't prove a failure.
    if (number == -1.0 && PyErr_Occurred())
        return false;
    if (!std::isfinite(number)) {
        PyErr_Format(PyExc_ValueError, "a finite number is needed, not %R", value);
        return false;
    }
    out = number;
    return true;
}

int FiniteArgument(PyObject *value, void *out)
{
    return ScriptFinite(value, *static_cast<double *>(out)) ? 1 : 0;
}

namespace {

// Both calls give borrowed references, so callers must not release the result.
PyObject *main_dict()
{
    PyObject *main = PyImport_AddModule("__main__");
    if (!main) {
        PyErr_Clear();
        return nullptr;
    }
    return PyModule_GetDict(main);
}

} // namespace

// The dictionary serves as globals and locals alike, so names assigned at top level stay in
// `__main__` for later runs. Null code returns -1 with nothing printed.
int MyPyRun_String(const char *code, const char *name, int start)
{
    PyObject *globals = main_dict();
    if (!globals || !code)
        return -1;
    PyRef compiled(Py_CompileStringExFlags(code, name ? name : "<string>", start, nullptr, -1));
    // When compiling fails nothing is run, and the syntax error still pending is printed by the
    // same branch as a run-time error.
    PyRef result(compiled ? PyEval_EvalCode(compiled.get(), globals, globals) : nullptr);
    if (!result) {
        PrintPendingError();
        return -1;
    }
    return 0;
}

PyObject *_getMainVariable(const char *name)
{
    PyObject *globals = main_dict();
    return globals ? PyDict_GetItemString(globals, name) : nullptr;
}

// A missing variable, one that isn't text and a failed encoding all give an empty string, the same
// as a variable that is empty.
std::string _getMainVariableStr(const char *name)
{
    PyObject *value = _getMainVariable(name);
    if (!value || !PyUnicode_Check(value))
        return {};
    // The escapes _setMainVariable gave a file name's stray bytes turn
    // back into those bytes.
    PyRef bytes(PyUnicode_AsEncodedString(value, "utf-8", "surrogateescape"));
    if (!bytes) {
        PyErr_Clear();
        return {};
    }
    return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.get())));
}

// A null value leaves the variable as it was rather than deleting it. The dictionary takes its own
// reference, so the caller keeps the one it has.
void _setMainVariable(const char *name, PyObject *value)
{
    PyObject *globals = main_dict();
    if (value && globals && PyDict_SetItemString(globals, name, value) != 0)
        PyErr_Clear();
}

// The text must not be null, as its length is measured. A stray byte 0xFF is stored as U+DCFF,
// which _getMainVariableStr turns back into 0xFF.
void _setMainVariable(const char *name, const char *text)
{
    // File names need not be valid UTF-8; their stray bytes survive the trip.
    PyRef value(PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(strlen(text)), "surrogateescape"));
    if (!value) {
        PyErr_Clear();
        return;
    }
    _setMainVariable(name, value.get());
}

namespace {

template <typename T> T *address_of(void *library, const char *symbol)
{
    return static_cast<T *>(GetProcAddress(library, symbol));
}

// The library exports its exceptions as pointer variables, so the symbol's address needs one more
// read to reach the object. None, True, False and the types are exported as the objects themselves
// and use address_of directly.
PyObject *value_of(void *library, const char *symbol)
{
    auto *slot = address_of<PyObject *>(library, symbol);
    return slot ? *slot : nullptr;
}

} // namespace

// The exception pointers are copied as they stand at the time of the call; a later change of the
// library's variables isn't seen here.
void _getDataObjects(void *library)
{
    if (!library)
        return;
    _p_Py_NoneStruct = address_of<PyObject>(library, "_Py_NoneStruct");
    _p_Py_TrueStruct = address_of<PyObject>(library, "_Py_TrueStruct");
    _p_Py_FalseStruct = address_of<PyObject>(library, "_Py_FalseStruct");
    _PyExc_AttributeError = value_of(library, "PyExc_AttributeError");
    _PyExc_DeprecationWarning = value_of(library, "PyExc_DeprecationWarning");
    _PyExc_IOError = value_of(library, "PyExc_IOError");
    _PyExc_MemoryError = value_of(library, "PyExc_MemoryError");
    _PyExc_OSError = value_of(library, "PyExc_OSError");
    _PyExc_RuntimeError = value_of(library, "PyExc_RuntimeError");
    _PyExc_TimeoutError = value_of(library, "PyExc_TimeoutError");
    _PyExc_TypeError = value_of(library, "PyExc_TypeError");
    _PyExc_ValueError = value_of(library, "PyExc_ValueError");
    _PyBool_Type = address_of<PyTypeObject>(library, "PyBool_Type");
    _PyFloat_Type = address_of<PyTypeObject>(library, "PyFloat_Type");
    _PyCFunction_Type = address_of<PyTypeObject>(library, "PyCFunction_Type");
    _PyByteArray_Type = address_of<PyTypeObject>(library, "PyByteArray_Type");
}
