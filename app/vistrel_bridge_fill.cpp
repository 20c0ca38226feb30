// Points the vistrel module's bridge at this main window.
#include "vistrelx.h"

#include "callbacks.h"
#include "options.h"
#include "window_thread.h"

#include "camera/apbase.h"
#include "scripting/cpython.h"
#include "scripting/vistrel_bridge.h"

#include <QAction>

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace {

// The command table changes as the window builds user buttons, and a
// command's slots act on widgets: only the window's thread looks a command
// up and triggers it, while a script's thread waits, as for a menu's pick.
long bridge_command(long id, long)
{
    VistrelX *window = VistrelX::existing();
    if (!window)
        return kBridgeFailed;
    const int command = static_cast<int>(id);
    const WindowCall ran = RunOnWindowThread(window, [window, command] {
        if (window->existsAction(command))
            window->action(command)->trigger();
    });
    if (ran == WindowCall::Late)
        TellWindowLate(window, ("command " + std::to_string(command)).c_str(), "it did not run");
    return 0;
}

void bridge_stop(int flag)
{
    VistrelX *window = VistrelX::existing();
    if (!window || window->inCameraThread() || window->inDisplayThread())
        return;
    if (flag)
        window->pushPlayState(VistrelX::Stop);
    else
        window->popPlayState(VistrelX::Stop);
}

void bridge_begin_access()
{
    if (VistrelX *window = VistrelX::existing())
        window->BeginAccessRegs();
}

void bridge_end_access()
{
    if (VistrelX *window = VistrelX::existing())
        window->EndAccessRegs();
}

CColorPipe *bridge_pipe()
{
    VistrelX *window = VistrelX::existing();
    CApBase *camera = window ? window->camera() : nullptr;
    return camera ? camera->m_pColorPipe : nullptr;
}

void bridge_pause(int flag)
{
    VistrelX *window = VistrelX::existing();
    if (!window || window->inCameraThread())
        return;
    if (flag)
        window->pushPlayState(VistrelX::Pause);
    else
        window->popPlayState(VistrelX::Pause);
}

// ---- options and presets ------------------------------------------------------------

// The options need no widget: a script's thread reads and writes them
// itself, never waiting for the window's thread (which may be waiting for
// it). It holds the window meanwhile, with the interpreter lock let go:
// the window's thread takes that lock while it replaces the camera object.
// Without a window, the program-wide store.
class OptionUse {
  public:
    OptionUse()
    {
        // The window's own thread changes the window only between its own
        // steps, and may hold the window alone already.
        if (CPython::InMainThread()) {
            m_pWindow = VistrelX::existing();
            if (!m_pWindow || m_pWindow->inMainThread())
                return;
        }
        m_unlocked.emplace();
        m_lock = std::shared_lock<std::shared_mutex>(VistrelX::scriptUse());
        m_pWindow = VistrelX::usable();
    }
    VistrelX *window() const { return m_pWindow; }

  private:
    std::optional<ScriptLockReleased> m_unlocked;
    std::shared_lock<std::shared_mutex> m_lock;
    VistrelX *m_pWindow = nullptr;
};

long bridge_get_option(const char *key, long *value, long dflt)
{
    if (!value)
        return 0;
    const OptionUse use;
    const int fallback = static_cast<int>(dflt);
    *value = use.window() ? use.window()->getOption(key, fallback) : COptions().GetInt(key, fallback);
    return 0;
}

long bridge_set_option(const char *key, long value)
{
    const OptionUse use;
    if (use.window())
        use.window()->setOption(key, static_cast<int>(value));
    else
        COptions().SetInt(key, static_cast<int>(value));
    return 0;
}

// The window leaves the text unchanged for some keys: it starts as the
// caller's.
long bridge_get_option_str(const char *key, std::string &value, const char *dflt)
{
    const OptionUse use;
    if (use.window())
        use.window()->getOptionStr(key, value, dflt);
    else
        value = COptions().GetStr(key, dflt);
    return 0;
}

long bridge_set_option_str(const char *key, const char *value)
{
    const OptionUse use;
    if (use.window())
        use.window()->setOptionStr(key, value);
    else
        COptions().SetStr(key, value);
    return 0;
}

const bool g_filled = [] {
    g_vistrelBridge.g_Pause = bridge_pause;
    g_vistrelBridge.IsIntOption = COptions::IsIntOption;
    g_vistrelBridge.IsStrOption = COptions::IsStrOption;
    g_vistrelBridge.com_GetOption = bridge_get_option;
    g_vistrelBridge.com_SetOption = bridge_set_option;
    g_vistrelBridge.com_GetOptionStr = bridge_get_option_str;
    g_vistrelBridge.com_SetOptionStr = bridge_set_option_str;
    g_vistrelBridge.com_Command = bridge_command;
    g_vistrelBridge.g_Stop = bridge_stop;
    g_vistrelBridge.g_BeginAccessRegs = bridge_begin_access;
    g_vistrelBridge.g_EndAccessRegs = bridge_end_access;
    g_vistrelBridge.currentPipe = bridge_pipe;
    return true;
}();

} // namespace
