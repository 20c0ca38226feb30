// A script's thread goes on using what it holds of a camera (a register, a
// bitfield, the sensor, the sensor state, a pipeline, a register a panel's
// control is bound to) while the user probes for devices, switches cameras,
// has the description read again, restarts the interpreter and exits. Every
// call either does its work or answers that the camera is gone, as it
// answers with no camera at all; nothing it still uses is freed under it
// (the sanitizers of the suite's builds report any such use).
#include "board_data_home.h"
#include "demo_board_rig.h"

#include "parked_call.h"
#include "temp_folder.h"

#include "app/probe.h"
#include "scripting/pyhelpers.h"

#include <filesystem>
#include <string>

namespace {

// One kind of handle: Python defining `make(cam)`, which answers the
// `write(i)` the thread calls again and again with the handle it made (or
// None to try again later), and the error the kind answers with when its
// camera has gone.
struct HandleKind {
    const char *name;
    const char *make;
    const char *goneType;
    const char *goneText;
    friend void PrintTo(const HandleKind &k, std::ostream *os) { *os << k.name; }
};

// The thread: makes its handle from the current camera when it has none (on
// the raw sensor only: the other camera has other registers), writes through
// it, and makes a new one once its camera is gone.
const char kWriter[] = R"(
import threading, time, midlib, apbase, vistrel, __main__
lifetime_stop = False
lifetime_counts = {'done': 0, 'gone': 0, 'tries': 0}
lifetime_wrong = []
def _lifetime_gone(e):
    return type(e).__name__ == GONE_TYPE and str(e) == GONE_TEXT
def _lifetime_run():
    write = None
    i = 0
    while not lifetime_stop:
        i += 1
        lifetime_counts['tries'] += 1
        try:
            if write is None:
                cam = midlib.Camera()
                write = make(cam) if cam.sensor.name == 'NV1890' else None
                if write is None:
                    time.sleep(0.001)
                    continue
            write(i)
            lifetime_counts['done'] += 1
        except Exception as e:
            if isinstance(e, OSError) and str(e) == 'No camera device' or _lifetime_gone(e):
                lifetime_counts['gone'] += 1
            else:
                lifetime_wrong.append(repr(e))
            write = None
lifetime_thread = threading.Thread(target=_lifetime_run, daemon=True)
lifetime_thread.start()
)";

const HandleKind kKinds[] = {
    {"Register", R"(
def make(cam):
    r = cam.sensor.reg.DATA_PEDESTAL
    def write(i):
        r.value = 0xA8 + i % 16
    return write
)",
     "OSError", "No camera device"},
    {"MainReg", R"(
def make(cam):
    def write(i):
        __main__.reg.FRAME_LENGTH_LINES.value = 0x465 + i % 8
    return write
)",
     "AttributeError", "Couldn't find register FRAME_LENGTH_LINES"},
    {"Bitfield", R"(
def make(cam):
    b = cam.sensor.reg.READ_MODE.HORIZ_MIRROR
    def write(i):
        b.value = i % 2
    return write
)",
     "OSError", "No camera device"},
    {"Sensor", R"(
def make(cam):
    s = cam.sensor
    def write(i):
        s.reg.FRAME_LENGTH_LINES.value = 0x465 + i % 8
    return write
)",
     "OSError", "No camera device"},
    {"State", R"(
def make(cam):
    def write(i):
        apbase.setstate('HW Gain', '1.5' if i % 2 else '2.0')
        apbase.image(1920, 1080)
    return write
)",
     "RuntimeError", "Error attempting to change image format"},
    {"SlotPipeline", R"(
frame = bytearray(4096)
def make(cam):
    def write(i):
        apbase.colorpipe(frame)
    return write
)",
     "RuntimeError", "The function apbase.colorpipe() is not available"},
    {"ViewPipeline", R"(
def make(cam):
    def write(i):
        vistrel.setstate('lifetime number', i)
        vistrel.getstate('lifetime number')
    return write
)",
     "RuntimeError", "There is no view window"},
    // The panel's control reads the register on the window's thread at
    // every refresh; the window binds a new one to each camera it starts.
    {"PanelControl", R"(
def make(cam):
    r = __main__.lifetime_panel_reg
    def write(i):
        r.value = 0xA8 + i % 16
    return write
)",
     "OSError", "No camera device"},
};

const char kPanelRow[] = R"(
if midlib.Camera().sensor.name == 'NV1890':
    lifetime_panel_reg = midlib.Camera().sensor.reg.DATA_PEDESTAL
    vistrel.set_refresh_interval(10)
    vistrel.add_spin_box('Lifetime', 'Pedestal', 'Value', lifetime_panel_reg, refreshCount=1)
)";

class ScriptCameraLifetime : public DemoBoardWindow, public ::testing::WithParamInterface<HandleKind> {
  protected:
    void SetUp() override
    {
        DemoBoardWindow::SetUp();
        setenv("MI_HOME", m_home.path().c_str(), 1);
    }
    void TearDown() override
    {
        stopWriter();
        DemoBoardWindow::TearDown();
    }
    CPython *host() const { return CApBase::m_pPython; }
    long count(const char *key)
    {
        HostLock lock;
        PyObject *counts = _getMainVariable("lifetime_counts");
        PyObject *value = counts ? PyDict_GetItemString(counts, key) : nullptr;
        return value ? PyLong_AsLong(value) : -1;
    }
    std::string wrong()
    {
        HostLock lock;
        PyObject *list = _getMainVariable("lifetime_wrong");
        PyRef text(list ? PyObject_Repr(list) : nullptr);
        return text ? PyUnicode_AsUTF8(text.get()) : "";
    }
    void startWriter()
    {
        const HandleKind &k = GetParam();
        const std::string code = std::string("GONE_TYPE = \"") + k.goneType + "\"\nGONE_TEXT = \"" + k.goneText +
                                 "\"\n" + k.make + kWriter;
        ASSERT_EQ(host()->RunSimpleString(code.c_str(), nullptr), 0);
        m_bWriting = true;
    }
    void stopWriter()
    {
        if (!m_bWriting)
            return;
        m_bWriting = false;
        EXPECT_EQ(host()->RunSimpleString("lifetime_stop = True\nlifetime_thread.join()\n", nullptr), 0);
    }
    // The thread goes on: `key` grows by some more.
    void expectMore(const char *key, const char *after)
    {
        const long from = count(key);
        EXPECT_TRUE(app_rig::wait_until([&] { return count(key) >= from + 3; }, 120000))
            << key << " stayed at " << from << " after " << after;
    }
    // The window's camera again, streaming, as the user has it; the panel
    // binds a control to it.
    void started(const char *after)
    {
        ASSERT_NE(window->camera(), nullptr) << after;
        app_rig::run_script(*window, kPanelRow);
        // Play toggles what the slot last asked for, which may be a pause.
        for (int press = 0; press < 2 && window->playStateInForce() != 2; ++press)
            window->onPlay();
    }
    void probe(int round)
    {
        ModalScript answers({press("pushButton_Ok"), press("pushButton_Cancel")});
        window->onProbeForDevices();
        ASSERT_TRUE(app_rig::wait_until(
            [&] { return window->probeThread() == nullptr && window->camera() != nullptr && answers.seen.size() == 2; },
            120000))
            << "probe " << round;
        started("a probe");
    }
    void startCamera(int n)
    {
        ModalScript wizard({press("pushButton_Cancel")});
        window->StartCamera(n);
        started("a camera switch");
    }
    BoardDataHome m_home;
    bool m_bWriting = false;
};

} // namespace

TEST_P(ScriptCameraLifetime, EveryCallIsDoneOrFindsTheCameraGone)
{
    started("the start");
    ASSERT_NO_FATAL_FAILURE(startWriter());
    expectMore("done", "the start");
    for (int round = 0; round < 20; ++round) {
        ASSERT_NO_FATAL_FAILURE(probe(round));
        expectMore("done", "a probe");
    }
    const std::string description = window->camera()->m_pCamera->sensor->file_name;
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(window->RefreshSensorFile(description.c_str()), MI_PARSE_SUCCESS);
        expectMore("done", "the description read again");
    }
    ASSERT_NO_FATAL_FAILURE(startCamera(1));
    expectMore("tries", "a switch to the other camera");
    ASSERT_NO_FATAL_FAILURE(startCamera(0));
    expectMore("done", "a switch back");
    window->restartPython();
    expectMore("done", "a restart of the interpreter");
    delete window;
    window = nullptr;
    expectMore("tries", "the window's end");
    CApBase::Cleanup();
    expectMore("tries", "the slots' end");
    stopWriter();
    EXPECT_EQ(wrong(), "[]");
}

INSTANTIATE_TEST_SUITE_P(Handles, ScriptCameraLifetime, ::testing::ValuesIn(kKinds),
                         [](const auto &info) { return std::string(info.param.name); });

// A script's register write held inside the window's camera object, in the
// gate's test of the write, with the interpreter lock let go, while the
// window frees what the write is using there: the camera object at a camera
// switch, the register it writes as the description is read again. The
// freeing waits for the write, which then ends as it would have.
namespace {

struct Freeing {
    const char *name;
    void (*run)(VistrelX *window, const std::string &description);
    friend void PrintTo(const Freeing &f, std::ostream *os) { *os << f.name; }
};

const Freeing kFreeings[] = {
    {"CameraSwitch",
     [](VistrelX *window, const std::string &) {
         ModalScript wizard({press("pushButton_Cancel")});
         window->StartCamera(1);
         EXPECT_STREQ(window->camera()->m_pCamera->sensor->sensor_name, "NV1550");
     }},
    {"DescriptionReadAgain",
     [](VistrelX *window, const std::string &description) {
         EXPECT_EQ(window->RefreshSensorFile(description.c_str()), MI_PARSE_SUCCESS);
     }},
};

// The window's own test callback, then the hold.
struct GateHold {
    static inline int (*s_window)(void *, const char *, unsigned, int) = nullptr;
    static int before(void *context, const char *name, unsigned value, int flags)
    {
        const int answer = s_window(context, name, value, flags);
        ParkedCall::park();
        return answer;
    }
};

class WriteInTheGate : public DemoBoardWindow, public ::testing::WithParamInterface<Freeing> {};

} // namespace

TEST_P(WriteInTheGate, FreeingWaitsForIt)
{
    CApBase *camera = window->camera();
    const std::string description = camera->m_pCamera->sensor->file_name;
    GateHold::s_window = camera->m_Callbacks.BeforeSetSensorReg;
    camera->m_Callbacks.BeforeSetSensorReg = GateHold::before;
    ParkedCall parking;
    // A bit outside the register's mask: the gate offers the write to the
    // window before it writes.
    app_rig::run_script(*window, "import threading, __main__\n"
                                 "gate_write = threading.Thread(target=lambda: setattr(__main__.reg.READ_MODE, "
                                 "'value', 1))\n"
                                 "gate_write.start()\n");
    ASSERT_TRUE(ParkedCall::parked());
    parking.watch();
    GetParam().run(window, description);
    EXPECT_TRUE(ParkedCall::left()) << "freed while the write was in the gate";
    if (window->camera() == camera)
        camera->m_Callbacks.BeforeSetSensorReg = GateHold::s_window;
    parking.over();
    parking.letGo();
    app_rig::run_script(*window, "gate_write.join()\n");
}

INSTANTIATE_TEST_SUITE_P(Freeings, WriteInTheGate, ::testing::ValuesIn(kFreeings),
                         [](const auto &info) { return std::string(info.param.name); });
