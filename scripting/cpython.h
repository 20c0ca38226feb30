// The interpreter host: the one way the rest of the system runs Python code.
// Every host shares one embedded interpreter and the process-wide state
// below; the first host that loads starts the interpreter and the last one
// destroyed stops it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "camera/std_string.h"

struct _mi_camera_t;
struct CSensorState;
struct _object;
struct _ts;

// Threads: the interpreter lock belongs to the thread that started the
// interpreter (the main thread), which keeps a nesting count and its saved
// thread state; any other thread takes the lock through its own state word.
// m_pyThreadState is touched only by the main thread.
class CPython {
  public:
    CPython();
    virtual ~CPython();
    CPython(const CPython &) = delete;
    CPython &operator=(const CPython &) = delete;

    virtual void set_pCameras(_mi_camera_t **cameras, int count, int current);
    virtual void set_pSensorState(CSensorState *state);
    // The state goes, or its camera object does: the modules let go of it
    // under the interpreter lock, which every reader of theirs holds, so a
    // script's output from then on goes nowhere rather than through it.
    static void ForgetSensorState(CSensorState *state);
    virtual std::string get_ThisIniFile();
    virtual void set_ThisIniFile(const char *path);
    // 0 on success, -1 after the error was printed, -2 when not loaded.
    virtual int Run(const char *code, const char *name);
    virtual int RunSimpleString(const char *code, const char *name);
    virtual int RunInteractive(const char *line);
    virtual void PreInitialize() {}
    virtual void PostInitialize() {}
    // True to let a script that outlived the time-out go on.
    virtual bool TimeoutHandler();

    // True when this host may use the interpreter.
    bool LoadInterpreter(const wchar_t *programName);
    bool IsLoaded() const { return m_bLoaded; }
    // 0 done or already there, -1 when the folder could not be put in.
    int AddToSysPath(const char *folder);
    void RestartInterpreter();

    // state: the caller's word between the two calls; may be null on the
    // main thread.
    static void AcquireLock(void *state);
    static void ReleaseLock(void *state);
    static bool InMainThread();
    // The calling thread holds the interpreter lock, however it took it.
    static bool HoldsLockHere();
    // The main thread is inside a host operation (its nesting count above 0):
    // running Python, or waiting inside it.
    static bool MainThreadInHost() { return m_nLockStack.load() > 0; }
    // Has the main thread run `call` with the interpreter lock at its next
    // step of Python: the interpreter's pending call. A main thread inside a
    // host operation is also woken by a signal of our own, whose handler
    // takes the pending calls up, so that it runs them while it waits inside
    // Python too (a join, a sleep, a lock, a queue), not only once the wait
    // is over. Any thread; false when no interpreter runs or the queue of
    // pending calls is full.
    static bool AskMainThread(int (*call)(void *), void *arg);
    // The signal alone, for calls already pending; only while the main
    // thread is inside a host operation.
    static void WakeMainThread();

    bool BeginPython3PathIter();
    bool NextPython3Path(CStdStr<char> &name);
    void EndPython3PathIter() {}

    static void *m_hPython3x;
    static char m_szVersion[16];
    static _object *m_pyInitialModuleList;
    static std::atomic<int> m_nScriptTimeout; // seconds; 0 never
    static std::atomic<int> m_nLockStack;
    static _ts *m_pyThreadState;
    static std::atomic<uint64_t> m_nMainThreadId;
    static std::atomic<int> m_object_count;

    // Library names tried in place of the built-in list, ended by a null;
    // tests point it at names that do not exist to turn scripting off.
    static const char *const *m_ppLibraryNames;
    // The watchdog's tick in milliseconds; tests shorten it.
    static std::atomic<int> m_nWatchdogTickMs;
    // Ticks the watchdog of the current run has counted, for tests.
    static std::atomic<int> m_nWatchdogTicks;

    CSensorState *m_pSensorState = nullptr;

  protected:
    void UnloadInterpreter();

  private:
    static void TakeMainLock();
    bool OpenLibrary();
    void StartInterpreter(const wchar_t *programName);

    bool m_bLoaded = false;
    int m_nPathIndex = 0;
};

// Lets go of the interpreter lock for the length of a scope when the calling
// thread holds it, and takes it back at the end; a thread that does not hold
// it passes through. For waits on another thread, which may need the lock
// itself before it can finish what is waited for. Inside the scope no
// Python object may be touched; code there that needs Python takes the lock
// again as usual (HostLock, PyLock), on the main thread too: its nesting
// count rests at 0 meanwhile.
class ScriptLockReleased {
  public:
    ScriptLockReleased();
    ~ScriptLockReleased();
    ScriptLockReleased(const ScriptLockReleased &) = delete;
    ScriptLockReleased &operator=(const ScriptLockReleased &) = delete;

  private:
    _ts *m_pState = nullptr; // the thread's state while released; null when nothing was
    bool m_bMain = false;
    int m_nStack = 0;             // the main thread's nesting count, given up
    _ts *m_pOuterSaved = nullptr; // the main thread's saved state before
};

// The main window's host: adds the application module.
class CVistrelxPython : public CPython {
  public:
    void PreInitialize() override;
    void PostInitialize() override;
};
