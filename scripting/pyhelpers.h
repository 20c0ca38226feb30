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

// Python ints have no width. These take one for a narrower C field and raise
// OverflowError, as the argument parser does for "i", rather than keep its
// low bits; false with the error set. A 32-bit word may be written signed or
// unsigned (-1 and 0xFFFFFFFF alike).
bool AsCInt(PyObject *value, int &out);
bool AsWord(PyObject *value, unsigned &out);
// AsWord as an "O&" converter (unsigned*).
int WordArgument(PyObject *value, void *out);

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
