// A started interpreter with a sensor state whose script-output slot keeps
// every write, and small readers of interpreter state for the checks.
#pragma once

#include "scripting/pyhelpers.h"

#include "camera/sensor_state.h"
#include "scripting/cpython.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct ScriptWrites {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> writes;

    static void Collect(void *self, int stream, const char *text)
    {
        auto *me = static_cast<ScriptWrites *>(self);
        std::lock_guard<std::mutex> lock(me->mutex);
        me->writes.emplace_back(stream, text);
    }
    // Everything one stream received, in order.
    std::string Joined(int stream)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::string text;
        for (auto &[s, piece] : writes)
            text += s == stream ? piece : "";
        return text;
    }
};

class HostRig : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The interpreter and its watchdog outlive each test: no test asks
        // the time-out question another one set.
        CPython::m_nScriptTimeout = 0;
        CPython::m_nWatchdogTickMs = 1000;
        state.pHostContext = &output;
        state.ScriptOutput = &ScriptWrites::Collect;
        ASSERT_TRUE(host.LoadInterpreter(L"VistrelTest"));
        host.set_pSensorState(&state);
    }

    // The str entries of sys.path.
    std::vector<std::string> SysPath()
    {
        HostLock lock;
        std::vector<std::string> entries;
        PyRef list(PyObject_GetAttrString(_getMainVariable("sys"), "path"));
        for (Py_ssize_t i = 0; list && i < PyList_Size(list.get()); ++i) {
            const char *text = PyUnicode_AsUTF8(PyList_GetItem(list.get(), i));
            entries.push_back(text ? text : "");
        }
        PyErr_Clear();
        return entries;
    }

    std::string MainStr(const char *name)
    {
        HostLock lock;
        return _getMainVariableStr(name);
    }

    ScriptWrites output;
    CSensorState state{};
    CPython host;
};
