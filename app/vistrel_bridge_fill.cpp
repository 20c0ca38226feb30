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
// Once the window's end has begun a command is refused; a window that goes
// while the call waits drops it unrun. A command that did not run fails the
// call: the script hears it as from any other failed bridge call.
long bridge_command(long id, long)
{
    const int command = static_cast<int>(id);
    // On the window's thread, which alone ends the window.
    const std::function<void()> work = [command] {
        VistrelX *window = VistrelX::usable();
        if (window && window->existsAction(command))
            window->action(command)->trigger();
    };
    if (CPython::InMainThread()) {
        VistrelX *window = VistrelX::usable();
        return window && RunOnWindowThread(window, work) == WindowCall::Ran ? 0 : kBridgeFailed;
    }
    // The window's end takes the interpreter lock while it holds the
    // window alone.
    const ScriptLockReleased unlocked;
    const WindowCall ran =
        RunOnWindowThread(VistrelX::scriptUse(), []() -> QObject * { return VistrelX::usable(); }, work);
    if (ran == WindowCall::Late) {
        const std::shared_lock<std::shared_mutex> use(VistrelX::scriptUse());
        TellWindowLate(VistrelX::usable(), ("command " + std::to_string(command)).c_str(), "it did not run");
    }
    return ran == WindowCall::Ran ? 0 : kBridgeFailed;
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
// Without a window, the program-wide store, until the application goes.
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
    if (use.window()) {
        *value = use.window()->getOption(key, fallback);
        return 0;
    }
    const bool read = COptions::ForOtherThread([&](COptions &options) { *value = options.GetInt(key, fallback); });
    return read ? 0 : kBridgeFailed;
}

long bridge_set_option(const char *key, long value)
{
    const OptionUse use;
    if (use.window()) {
        use.window()->setOption(key, static_cast<int>(value));
        return 0;
    }
    const bool written =
        COptions::ForOtherThread([&](COptions &options) { options.SetInt(key, static_cast<int>(value)); });
    return written ? 0 : kBridgeFailed;
}

// The window leaves the text unchanged for some keys: it starts as the
// caller's.
long bridge_get_option_str(const char *key, std::string &value, const char *dflt)
{
    const OptionUse use;
    if (use.window()) {
        use.window()->getOptionStr(key, value, dflt);
        return 0;
    }
    const bool read = COptions::ForOtherThread([&](COptions &options) { value = options.GetStr(key, dflt); });
    return read ? 0 : kBridgeFailed;
}

long bridge_set_option_str(const char *key, const char *value)
{
    const OptionUse use;
    if (use.window()) {
        use.window()->setOptionStr(key, value);
        return 0;
    }
    const bool written = COptions::ForOtherThread([&](COptions &options) { options.SetStr(key, value); });
    return written ? 0 : kBridgeFailed;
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
