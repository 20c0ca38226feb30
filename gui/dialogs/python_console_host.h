// What the Python console needs of the main window; the main window
// implements it.
#pragma once

class CPython;

class PythonConsoleHost {
  public:
    virtual ~PythonConsoleHost() = default;
    // True on the thread that built the main window.
    virtual bool inMainThread() const = 0;
    // The main window's interpreter host, or null.
    virtual CPython *pythonHost() const = 0;
    // Pause streaming around register access unless the camera allows it.
    virtual void BeginAccessRegs() = 0;
    virtual void EndAccessRegs() = 0;
    virtual void refreshAllDialogs(bool now) = 0;
    virtual void restartPython() = 0;
};
