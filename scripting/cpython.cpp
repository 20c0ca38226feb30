#include "scripting/pyhelpers.h"

#include "scripting/cpython.h"

#include "camera/sensor_state.h"
#include "camera/winport.h"
#include "presets/ini_stop.h"
#include "scripting/pymodules.h"
#include "scripting/watchdog.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <pthread.h>
#include <signal.h>

void *CPython::m_hPython3x;
char CPython::m_szVersion[16];
_object *CPython::m_pyInitialModuleList;
std::atomic<int> CPython::m_nScriptTimeout{0};
std::atomic<int> CPython::m_nLockStack{0};
_ts *CPython::m_pyThreadState;
std::atomic<uint64_t> CPython::m_nMainThreadId{0};
std::atomic<int> CPython::m_object_count{0};
const char *const *CPython::m_ppLibraryNames;

namespace {

// Python's stream redirection happens in these lines; apbase publishes the
// types midlib makes, so midlib comes first.
const char *const kStartLines[] = {
    "import sys\n",
    "import midlib\n",
    "import apbase\n",
    "sys.stdin = apbase.Console(0)\n",
    "sys.stdout = apbase.Console(0)\n",
    "sys.stderr = apbase.Console(1)\n",
};

const char kTimeoutQuestion[] =
    "Your Python script has been running more than %d seconds.\n\nPress the Cancel button to abort the script "
    "now, or OK to continue\nwaiting.\n\nYou will be given an option to abort the script again in %d seconds.";
constexpr unsigned kOkCancelCritical = 0x31;
constexpr int kAnswerCancel = 2;

// The name of the library this program was linked with: its version is the
// one whose headers we were built against.
std::string linked_library_name()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&Py_GetVersion), &info) && info.dli_fname) {
        const char *slash = strrchr(info.dli_fname, '/');
        const char *base = slash ? slash + 1 : info.dli_fname;
        if (strncmp(base, "libpython", 9) == 0)
            return base;
    }
    char name[64];
    snprintf(name, sizeof name, "libpython%d.%d.so.1.0", PY_MAJOR_VERSION, PY_MINOR_VERSION);
    return name;
}

uint64_t this_thread()
{
    return static_cast<uint64_t>(pthread_self());
}

// The signal that wakes the main thread inside Python for its pending calls.
// Ignored by default, so one that comes before the handler, or after the
// interpreter has gone, does nothing.
constexpr int kWakeSignal = SIGURG;
std::atomic<bool> g_bWakeHandler{false};

// Pending calls are taken up only between two steps of Python and, of the
// waits, only by a lock's acquire that a signal interrupts. The interpreter
// runs a handler of Python's own signal module at every wait a signal
// interrupts (a sleep and a select too), and on the next step otherwise:
// the handler takes the pending calls up there. A pending call that raises
// (the user's stop) raises in the interrupted wait.
PyObject *take_pending_calls(PyObject *, PyObject *)
{
    if (Py_MakePendingCalls() < 0)
        return nullptr;
    Py_RETURN_NONE;
}
PyMethodDef g_wakeHandlerDef = {"_take_pending_calls", take_pending_calls, METH_VARARGS, nullptr};

void install_wake_handler()
{
    PyRef signalModule(PyImport_ImportModule("signal"));
    PyRef handler(PyCFunction_New(&g_wakeHandlerDef, nullptr));
    PyRef previous(signalModule && handler
                       ? PyObject_CallMethod(signalModule.get(), "signal", "iO", kWakeSignal, handler.get())
                       : nullptr);
    if (!previous) {
        // The main thread's waits then end before it runs what it is asked.
        PyErr_Clear();
        return;
    }
    g_bWakeHandler = true;
}

} // namespace

CPython::CPython()
{
    ++m_object_count;
}

// The modules keep the state this host handed them; another host may live
// on and run scripts after this one, so it goes with the host.
CPython::~CPython()
{
    if (m_bLoaded && m_pSensorState)
        ForgetSensorState(m_pSensorState);
    if (--m_object_count == 0)
        UnloadInterpreter();
}

bool CPython::InMainThread()
{
    return m_nMainThreadId.load() == this_thread();
}

// ---- the library and the interpreter ----------------------------------------

bool CPython::BeginPython3PathIter()
{
    m_nPathIndex = 0;
    return true;
}

bool CPython::NextPython3Path(CStdStr<char> &name)
{
    if (m_ppLibraryNames) {
        if (!m_ppLibraryNames[m_nPathIndex])
            return false;
        name = m_ppLibraryNames[m_nPathIndex++];
        return true;
    }
    if (m_nPathIndex > 5)
        return false;
    if (m_nPathIndex == 0)
        name = linked_library_name();
    else
        name.Fmt("libpython3.%dm.so", m_nPathIndex + 2);
    ++m_nPathIndex;
    return true;
}

bool CPython::OpenLibrary()
{
    CStdStr<char> name;
    BeginPython3PathIter();
    while (!m_hPython3x && NextPython3Path(name))
        m_hPython3x = LoadLibrary(name.c_str());
    EndPython3PathIter();
    if (!m_hPython3x)
        return false;
    _getDataObjects(m_hPython3x);
    const char *version = Py_GetVersion();
    size_t word = strcspn(version, " \t\n");
    if (word >= sizeof m_szVersion)
        word = sizeof m_szVersion - 1;
    memcpy(m_szVersion, version, word);
    m_szVersion[word] = '\0';
    return true;
}

bool CPython::LoadInterpreter(const wchar_t *programName)
{
    if (!m_hPython3x && !OpenLibrary()) {
        m_bLoaded = false;
        return false;
    }
    m_bLoaded = true;
    if (!Py_IsInitialized())
        StartInterpreter(programName);
    return m_bLoaded;
}

void CPython::StartInterpreter(const wchar_t *programName)
{
    PyImport_AppendInittab("midlib", PyInit_midlib);
    PyImport_AppendInittab("apbase", PyInit_apbase);
    PreInitialize();
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    config.install_signal_handlers = 0;
    PyStatus status = PyConfig_SetString(&config, &config.program_name, programName);
    if (!PyStatus_Exception(status))
        status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        printf("Python: %s\n", status.err_msg ? status.err_msg : "start-up failed");
        m_bLoaded = false;
        return;
    }
    m_nLockStack = 1;
    m_pyThreadState = nullptr;
    m_nMainThreadId = this_thread();
    for (const char *line : kStartLines)
        MyPyRun_String(line, "<string>", Py_file_input);
    install_wake_handler();
    PostInitialize();
    Py_XDECREF(m_pyInitialModuleList);
    m_pyInitialModuleList = PyDict_Copy(PyImport_GetModuleDict());
    ReleaseLock(nullptr);
}

void CPython::UnloadInterpreter()
{
    if (!m_bLoaded)
        return;
    AcquireLock(nullptr);
    g_bWakeHandler = false;
    Py_CLEAR(m_pyInitialModuleList);
    PyErr_Clear();
    Py_Finalize();
    FreeLibrary(m_hPython3x);
    m_hPython3x = nullptr;
    m_bLoaded = false;
    // The lock went with the interpreter; a later start counts afresh.
    m_nLockStack = 0;
    m_pyThreadState = nullptr;
}

// ---- the lock ---------------------------------------------------------------

void CPython::AcquireLock(void *state)
{
    if (InMainThread()) {
        if (m_nLockStack.fetch_add(1) == 0)
            TakeMainLock();
    } else if (state) {
        *static_cast<int *>(state) = PyGILState_Ensure();
    }
}

// A widget's callback into Python (a panel's setter) takes the lock through
// Python's own call, outside the count: waiting for it here would wait for
// this very thread for good. The lock is then left to that taker, which
// gives it back, and the state stays as if saved, so that the count's end
// does not give it back too.
void CPython::TakeMainLock()
{
    if (PyGILState_Check()) {
        if (!m_pyThreadState)
            m_pyThreadState = PyThreadState_Get();
        return;
    }
    if (m_pyThreadState)
        PyEval_RestoreThread(m_pyThreadState);
    m_pyThreadState = nullptr;
}

bool CPython::HoldsLockHere()
{
    return Py_IsInitialized() && PyGILState_Check();
}

void CPython::ReleaseLock(void *state)
{
    if (InMainThread()) {
        if (m_nLockStack.fetch_sub(1) == 1 && !m_pyThreadState)
            m_pyThreadState = PyEval_SaveThread();
    } else if (state) {
        PyGILState_Release(static_cast<PyGILState_STATE>(*static_cast<int *>(state)));
    }
}

bool CPython::AskMainThread(int (*call)(void *), void *arg)
{
    if (!Py_IsInitialized() || Py_AddPendingCall(call, arg) != 0)
        return false;
    WakeMainThread();
    return true;
}

// Outside a host operation the main thread turns its events, whose waits
// the signal would only cut short.
void CPython::WakeMainThread()
{
    if (g_bWakeHandler && MainThreadInHost())
        pthread_kill(static_cast<pthread_t>(m_nMainThreadId.load()), kWakeSignal);
}

ScriptLockReleased::ScriptLockReleased()
{
    if (!Py_IsInitialized() || !PyGILState_Check())
        return;
    m_bMain = CPython::InMainThread();
    if (m_bMain) {
        m_nStack = CPython::m_nLockStack.exchange(0);
        m_pOuterSaved = CPython::m_pyThreadState;
    }
    m_pState = PyEval_SaveThread();
    if (m_bMain)
        CPython::m_pyThreadState = m_pState;
}

ScriptLockReleased::~ScriptLockReleased()
{
    if (!m_pState)
        return;
    if (!m_bMain) {
        PyEval_RestoreThread(m_pState);
        return;
    }
    // Whoever took the lock inside the scope has given it back by now and
    // left the state saved.
    if (CPython::m_nLockStack.load() == 0)
        PyEval_RestoreThread(CPython::m_pyThreadState ? CPython::m_pyThreadState : m_pState);
    CPython::m_pyThreadState = m_pOuterSaved;
    CPython::m_nLockStack.fetch_add(m_nStack);
}

// ---- running code -----------------------------------------------------------

int CPython::Run(const char *code, const char *name)
{
    if (!m_bLoaded)
        return -2;
    if (!InMainThread())
        return RunSimpleString(code, name);
    ScriptWatchdog watchdog(this, ScriptWatchdog::TimeOut::Asks);
    return RunSimpleString(code, name);
}

int CPython::RunSimpleString(const char *code, const char *name)
{
    if (!m_bLoaded)
        return -2;
    HostLock lock;
    return MyPyRun_String(code, name, Py_file_input);
}

// A statement typed on the window's thread holds that thread as a preset
// does, and one that never ends would hold it for good: it is watched for
// the user's stop, which interrupts it. The script time-out never asks
// here, whatever the host was handed: the user who typed the statement is
// at the console and has the stop.
int CPython::RunInteractive(const char *line)
{
    if (!m_bLoaded)
        return -2;
    std::optional<CPresetStop::Run> stoppable;
    std::optional<ScriptWatchdog> watchdog;
    if (InMainThread()) {
        stoppable.emplace();
        watchdog.emplace(this, ScriptWatchdog::TimeOut::Never);
    }
    HostLock lock;
    return MyPyRun_String(line, "<console>", Py_single_input);
}

bool CPython::TimeoutHandler()
{
    CSensorState *state = m_pSensorState;
    if (!state || !state->ErrorMessage)
        return true;
    int seconds = m_nScriptTimeout;
    CStdStr<char> text;
    text.Fmt(kTimeoutQuestion, seconds, seconds);
    return state->ErrorMessage(state->pHostContext, text.c_str(), kOkCancelCritical) != kAnswerCancel;
}

// ---- state handed to the modules ----------------------------------------------

void CPython::set_pCameras(_mi_camera_t **cameras, int count, int current)
{
    if (!m_bLoaded)
        return;
    HostLock lock;
    PyMidlib_pCameraChanged(cameras, count, current);
}

void CPython::set_pSensorState(CSensorState *state)
{
    if (!m_bLoaded)
        return;
    HostLock lock;
    m_pSensorState = state;
    PyMidlib_pSensorStateChanged(state);
}

void CPython::ForgetSensorState(CSensorState *state)
{
    // Without an interpreter no script runs to read it.
    std::optional<HostLock> lock;
    if (Py_IsInitialized())
        lock.emplace();
    if (state && g_pSensorState == state)
        PyMidlib_pSensorStateChanged(nullptr);
}

// ---- the running preset file ----------------------------------------------------

std::string CPython::get_ThisIniFile()
{
    if (!m_bLoaded)
        return {};
    HostLock lock;
    return _getMainVariableStr("__IniFileName");
}

void CPython::set_ThisIniFile(const char *path)
{
    if (!m_bLoaded)
        return;
    std::string text = path ? path : "";
    char absolute[PATH_MAX];
    if (!text.empty() && realpath(text.c_str(), absolute))
        text = absolute;
    {
        HostLock lock;
        _setMainVariable("__IniFileName", text.c_str());
    }
    size_t slash = text.rfind('/');
    AddToSysPath(slash == std::string::npos ? "" : text.substr(0, slash).c_str());
}

namespace {

// 1 when a str entry of the list equals the text, 0 when none does, -1 on error.
int list_holds(PyObject *list, PyObject *text)
{
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        PyObject *entry = PyList_GET_ITEM(list, i);
        if (!PyUnicode_Check(entry))
            continue;
        int same = PyObject_RichCompareBool(entry, text, Py_EQ);
        if (same != 0)
            return same;
    }
    return 0;
}

PyObject *path_text(const std::string &text)
{
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
}

} // namespace

// The folder goes in as a list entry, never as program text, so a quote in
// a folder name cannot break the line or run code.
int CPython::AddToSysPath(const char *folder)
{
    if (!m_bLoaded)
        return -1;
    if (!folder || !*folder)
        return 0;
    HostLock lock;
    PyObject *sys = _getMainVariable("sys");
    PyRef list(sys ? PyObject_GetAttrString(sys, "path") : nullptr);
    if (!list || !PyList_Check(list.get())) {
        PyErr_Clear();
        return -1;
    }
    PyRef exact(path_text(folder));
    int there = exact ? list_holds(list.get(), exact.get()) : -1;
    if (there == 0) {
        std::string slashed = folder;
        for (char &c : slashed)
            c = c == '\\' ? '/' : c;
        PyRef entry(path_text(slashed));
        there = entry && PyList_Insert(list.get(), 0, entry.get()) == 0 ? 0 : -1;
    }
    if (there < 0) {
        PrintPendingError();
        return -1;
    }
    return 0;
}

// ---- restarting ------------------------------------------------------------------

namespace {

// A module listed under a later name may be one the interpreter started
// with: importing importlib lists its frozen bootstrap again as
// importlib._bootstrap, and running that again would empty the import
// system's own state, so that no module could be imported any more.
bool initial_under_another_name(PyObject *module, PyObject *initial)
{
    if (!initial)
        return false;
    PyObject *key = nullptr, *value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(initial, &pos, &key, &value))
        if (value == module)
            return true;
    return false;
}

void reload_unless_initial(PyObject *modules, PyObject *key, PyObject *initial)
{
    if (initial && PyDict_Contains(initial, key) == 1)
        return;
    PyObject *found = PyDict_GetItemWithError(modules, key);
    if (!found || !PyModule_Check(found)) {
        PyErr_Clear();
        return;
    }
    if (initial_under_another_name(found, initial))
        return;
    PyRef module(Py_NewRef(found));
    PyRef reloaded(PyImport_ReloadModule(module.get()));
    // A module that no longer loads keeps its old contents; nothing is said.
    if (!reloaded)
        PyErr_Clear();
}

} // namespace

void CPython::RestartInterpreter()
{
    if (!m_bLoaded)
        return;
    HostLock lock;
    PyObject *modules = PyImport_GetModuleDict();
    PyRef keys(PyDict_Keys(modules));
    if (!keys) {
        PyErr_Clear();
        return;
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys.get()); ++i)
        reload_unless_initial(modules, PyList_GET_ITEM(keys.get(), i), m_pyInitialModuleList);
}

// ---- the main window's host ---------------------------------------------------------

void CVistrelxPython::PreInitialize()
{
    PyImport_AppendInittab("vistrel", PyInit_vistrel);
}

void CVistrelxPython::PostInitialize()
{
    MyPyRun_String("import vistrel\n", "<string>", Py_file_input);
}
