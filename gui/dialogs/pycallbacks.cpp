/*
 * Holds counted references to a control's Python objects, so that copies of a PyCallbacks can be
 * made and destroyed independently. take() copies the pointers and adds a reference to each, and
 * drop() gives them back; the copy operations and the destructor are built from these two.
 */
#include "pycallbacks.h"

PyCallbacks::PyCallbacks(PyObject *getter, PyObject *setter, PyObject *enable, int refreshCount)
    : m_pGetter(getter), m_pSetter(setter), m_pEnable(enable), m_nRefreshCount(refreshCount) {
    PyLock lock;
    Py_XINCREF(m_pGetter);
    Py_XINCREF(m_pSetter);
    Py_XINCREF(m_pEnable);
}

PyCallbacks::PyCallbacks(const PyCallbacks &other) { take(other); }

PyCallbacks &PyCallbacks::operator=(const PyCallbacks &other) {
    // On self-assignment drop() would clear the very pointers take() is about to copy.
    if (this != &other) {
        drop();
        take(other);
    }
    return *this;
}

PyCallbacks::~PyCallbacks() { drop(); }

void PyCallbacks::take(const PyCallbacks &other) {
    m_pGetter = other.m_pGetter;
    m_pSetter = other.m_pSetter;
    m_pEnable = other.m_pEnable;
    m_nRefreshCount = other.m_nRefreshCount;
    m_nCounter = other.m_nCounter;
    m_values = other.m_values;
    PyLock lock;
    Py_XINCREF(m_pGetter);
    Py_XINCREF(m_pSetter);
    Py_XINCREF(m_pEnable);
    for (PyObject *value : m_values)
        Py_XINCREF(value);
}

void PyCallbacks::drop() {
    const bool holds = m_pGetter || m_pSetter || m_pEnable || !m_values.empty();
    // Once the interpreter is shut down, neither its lock nor its reference counts may be used, so
    // the pointers are left alone.
    if (!holds || !Py_IsInitialized())
        return;
    PyLock lock;
    Py_CLEAR(m_pGetter);
    Py_CLEAR(m_pSetter);
    Py_CLEAR(m_pEnable);
    for (PyObject *value : m_values)
        Py_XDECREF(value);
    m_values.clear();
}

bool PyCallbacks::countPass() {
    // With a count of 3 the passes give true, false, false, true; zero or less gives false on
    // every pass.
    if (m_nRefreshCount <= 0)
        return false;
    const bool due = m_nCounter == 0;
    m_nCounter = (m_nCounter + 1) % m_nRefreshCount;
    return due;
}

void PyCallbacks::appendValue(PyObject *value) {
    Py_XINCREF(value);
    m_values.push_back(value);
}

int PyCallbacks::getIndex(PyObject *obj) const {
    PyLock lock;
    for (size_t i = 0; i < m_values.size(); ++i) {
        if (!m_values[i])
            return -1;
        const int equal = PyObject_RichCompareBool(obj, m_values[i], Py_EQ);
        // A comparison that raises counts as unequal, and its error must not stay pending for
        // later Python calls.
        if (equal < 0)
            PyErr_Clear();
        if (equal == 1)
            return static_cast<int>(i);
    }
    return -1;
}

PyObject *PyCallbacks::getObject(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_values.size())
        return nullptr;
    return m_values[index];
}
