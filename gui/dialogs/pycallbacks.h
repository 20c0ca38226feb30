// The Python side of one script panel control: its getter, setter and enable
// objects, how often periodic refreshes reach it, and an enumeration's entry
// values. References are held and dropped under the interpreter lock.
#pragma once

#include "scripting/pyhelpers.h"

#include <vector>

class PyCallbacks {
  public:
    PyCallbacks() = default;
    PyCallbacks(PyObject *getter, PyObject *setter, PyObject *enable, int refreshCount);
    PyCallbacks(const PyCallbacks &other);
    PyCallbacks &operator=(const PyCallbacks &other);
    ~PyCallbacks();

    // Borrowed; Python None where nothing is held.
    PyObject *getter() const { return m_pGetter ? m_pGetter : Py_None; }
    PyObject *setter() const { return m_pSetter ? m_pSetter : Py_None; }
    PyObject *enable() const { return m_pEnable ? m_pEnable : Py_None; }
    int refreshCount() const { return m_nRefreshCount; }

    // True when the periodic pass reaches the control this time; advances
    // the counter.
    bool countPass();

    // Takes a new reference to the value (null for an empty entry).
    void appendValue(PyObject *value);
    int getIndex(PyObject *obj) const;
    PyObject *getObject(int index) const;

  private:
    void take(const PyCallbacks &other);
    void drop();

    PyObject *m_pGetter = nullptr;
    PyObject *m_pSetter = nullptr;
    PyObject *m_pEnable = nullptr;
    int m_nRefreshCount = 0;
    int m_nCounter = 0;
    std::vector<PyObject *> m_values;
};
