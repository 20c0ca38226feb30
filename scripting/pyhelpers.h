// Small pieces the interpreter host and the built-in modules share: guards
// for the interpreter lock and for references, running text in __main__,
// and the run-time library's data objects.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

// Takes the interpreter lock with the interpreter's own thread-state calls;
// for code on any thread that calls Python outside the host.
class PyLock {
  public:
    PyLock() : m_state(PyGILState_Ensure()) {}
    ~PyLock() { PyGILState_Release(m_state); }
    PyLock(const PyLock &) = delete;
    PyLock &operator=(const PyLock &) = delete;

  private:
    PyGILState_STATE m_state;
};

// Holds one reference that it shares: construction and copy add one,
// destruction drops one. The holder must be used under the interpreter lock.
class PyRefNeutralObject {
  public:
    explicit PyRefNeutralObject(PyObject *object = nullptr) : m_pObject(object) { Py_XINCREF(m_pObject); }
    PyRefNeutralObject(const PyRefNeutralObject &other) : PyRefNeutralObject(other.m_pObject) {}
    ~PyRefNeutralObject() { Py_XDECREF(m_pObject); }
    PyRefNeutralObject &operator=(const PyRefNeutralObject &other);
    PyObject *get() const { return m_pObject; }

  private:
    PyObject *m_pObject;
};

// Owns a new reference (the result of a call that gives one) and drops it.
class PyRef {
  public:
    explicit PyRef(PyObject *owned = nullptr) : m_pObject(owned) {}
    ~PyRef() { Py_XDECREF(m_pObject); }
    PyRef(const PyRef &) = delete;
    PyRef &operator=(const PyRef &) = delete;
    PyObject *get() const { return m_pObject; }
    explicit operator bool() const { return m_pObject != nullptr; }
    // Hands the reference to the caller.
    PyObject *release()
    {
        PyObject *object = m_pObject;
        m_pObject = nullptr;
        return object;
    }

  private:
    PyObject *m_pObject;
};

// The host's lock for the length of a scope, on whatever thread the scope
// runs: the main thread counts, every other thread uses its own state word.
class HostLock {
  public:
    HostLock();
    ~HostLock();
    HostLock(const HostLock &) = delete;
    HostLock &operator=(const HostLock &) = delete;

  private:
    int m_state = 0;
};

// Compiles code with the start symbol (Py_file_input, Py_single_input) and
// runs it in __main__; 0, or -1 after printing the error to sys.stderr.
// The caller holds the interpreter lock.
int MyPyRun_String(const char *code, const char *name, int start);
// Prints the pending error and its traceback to sys.stderr. SystemExit is
// printed like any other error: a script or console line must not end the
// whole program.
void PrintPendingError();

// Every number a script passes reaches C through these. Python ints have no
// width, so each kind of number says which values it can hold: one outside
// them raises OverflowError (as the argument parser does for "i"), or
// ValueError when it is negative where the kind has no sign, rather than be
// cut to its low bits; a float where an int belongs raises TypeError.
struct ScriptNumberKind {
    const char *what;
    long long low, high;
};
extern const ScriptNumberKind kScriptInt;         // a C int
extern const ScriptNumberKind kScriptWord;        // a 32-bit word, signed or unsigned (-1 and 0xFFFFFFFF alike)
extern const ScriptNumberKind kScriptAddress;     // a register address or address space
extern const ScriptNumberKind kScriptShipAddress; // a serial bus device address
extern const ScriptNumberKind kScriptSpan;        // addresses one register covers
extern const ScriptNumberKind kScriptBits;        // a register's width in bits; 0 takes the default
extern const ScriptNumberKind kScriptMask;        // a bit mask of a 32-bit word
extern const ScriptNumberKind kScriptCount;       // a count, size, time or index: 0 or more
extern const ScriptNumberKind kScriptStep;        // a spin box step: 1 or more
extern const ScriptNumberKind kScriptLimit;       // an end of a spin box's range
extern const ScriptNumberKind kScriptMode;        // the value of a camera mode
extern const ScriptNumberKind kScriptPin;         // a board GPIO pin
extern const ScriptNumberKind kScriptAccess;      // a register's read/write access
extern const ScriptNumberKind kScriptFlag;        // 0 or 1

// False with the error set.
bool ScriptInt(PyObject *value, const ScriptNumberKind &kind, long long &out);
template <typename T> bool ScriptInt(PyObject *value, const ScriptNumberKind &kind, T &out)
{
    long long number = 0;
    if (!ScriptInt(value, kind, number))
        return false;
    out = static_cast<T>(number);
    return true;
}

// An "O&" argument of a kind; `given` tells a default from a value passed.
struct ScriptIntSlot {
    const ScriptNumberKind *kind;
    long long value = 0;
    bool given = false;
};
int ScriptIntArgument(PyObject *value, void *slot); // slot: ScriptIntSlot*

// A path ("O&"): text, whose bytes that are not UTF-8 come with the
// file-system decoding's escapes (as os.listdir gives them), or bytes;
// either way the file's own bytes. A zero byte raises ValueError.
struct ScriptPathSlot {
    std::string value;
    bool given = false;
};
int ScriptPathArgument(PyObject *value, void *slot); // slot: ScriptPathSlot*
// A path's bytes as a script's text, with the same escapes; null with the
// error set.
PyObject *ScriptPathText(const std::string &path);

// A real number that is finite: NaN and the infinities raise ValueError.
// Ints are taken too. False with the error set.
bool ScriptFinite(PyObject *value, double &out);
int FiniteArgument(PyObject *value, void *out); // out: double*

// __main__'s variables; the caller holds the interpreter lock.
PyObject *_getMainVariable(const char *name); // borrowed, or null
std::string _getMainVariableStr(const char *name);
void _setMainVariable(const char *name, PyObject *value);
void _setMainVariable(const char *name, const char *text);

// Looked up in the opened run-time library; a missing one stays null.
void _getDataObjects(void *library);
extern PyObject *_p_Py_NoneStruct;
extern PyObject *_p_Py_TrueStruct;
extern PyObject *_p_Py_FalseStruct;
extern PyObject *_PyExc_AttributeError;
extern PyObject *_PyExc_DeprecationWarning;
extern PyObject *_PyExc_IOError;
extern PyObject *_PyExc_MemoryError;
extern PyObject *_PyExc_OSError;
extern PyObject *_PyExc_RuntimeError;
extern PyObject *_PyExc_TimeoutError;
extern PyObject *_PyExc_TypeError;
extern PyObject *_PyExc_ValueError;
extern PyTypeObject *_PyBool_Type;
extern PyTypeObject *_PyFloat_Type;
extern PyTypeObject *_PyCFunction_Type;
extern PyTypeObject *_PyByteArray_Type;
