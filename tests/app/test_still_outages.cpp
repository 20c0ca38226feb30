// Stills on the demonstration board's NV1890 while the board is unplugged at
// each step of a still (its save, its snapshot-mode writes, its take, its
// put-back), with the next still asked for before the board is back: that
// still fails without saving anything, and once the board is back the
// window's tick or the next still puts back what waits, so that the sensor
// holds the preview's window and every register the still saved holds what
// the preview had. Nothing else puts it back: a window that never ticks
// keeps the still's window until its next still. On the board's raw head
// opened as a sensor whose put-back is framed by its mode register, a
// put-back cut off after its first write still owes the mode it ends with.
#include "demo_board_rig.h"
#include "live_rig.h"

#include "camera/display.h"
#include "colorpipe/capture.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_access.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"

#include <atomic>
#include <map>
#include <ostream>
#include <string>
#include <tuple>

namespace {

// The board as the plug-in reaches it: every serial transfer and every grab
// fails while it is unplugged. It can be told to go at a given write from
// now on, or at the grab of a still.
struct Board {
    std::atomic<bool> unplugged{false};
    std::atomic<int> writesLeft{-1}; // goes at the write after this many
    std::atomic<bool> atStillGrab{false};
    std::atomic<long> afterWriting{-1}; // goes after a write of this address and value (address << 16 | value)
    CColorPipe *pipe = nullptr;
    mi_read_reg_fn read = nullptr;
    mi_write_reg_fn write = nullptr;
    mi_grab_fn grab = nullptr;
};
Board gBoard;

constexpr int kCollecting = 3;

int board_read(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *value)
{
    return gBoard.unplugged ? MI_CAMERA_ERROR : gBoard.read(cam, ship, addr, value);
}

int board_write(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value)
{
    int left = gBoard.writesLeft.load();
    if (left >= 0 && gBoard.writesLeft.compare_exchange_strong(left, left - 1) && left == 0)
        gBoard.unplugged = true;
    if (gBoard.unplugged)
        return MI_CAMERA_ERROR;
    const int r = gBoard.write(cam, ship, addr, value);
    long after = static_cast<long>(addr) << 16 | value;
    if (r == MI_CAMERA_SUCCESS && gBoard.afterWriting.compare_exchange_strong(after, -1))
        gBoard.unplugged = true;
    return r;
}

// A lost board answers a grab error, as the plug-in does.
int board_grab(_mi_camera_t *cam, unsigned char *buffer, mi_u32 size)
{
    if (gBoard.atStillGrab && gBoard.pipe->GetState(CAPTURE_MODE) == kCollecting) {
        gBoard.atStillGrab = false;
        gBoard.unplugged = true;
    }
    return gBoard.unplugged ? MI_GRAB_FRAME_ERROR : gBoard.grab(cam, buffer, size);
}

// The registers the NV1890's still saves, with the preview's own values:
// not the description's, so that a put-back of anything else shows.
const std::map<std::string, mi_u32> kPreview = {
    {"COARSE_INTEGRATION_TIME", 0x0300},
    {"READ_MODE", 0x8000},
    {"X_ADDR_START", 0x0008},
    {"X_ADDR_END", 0x0787},
    {"Y_ADDR_START", 0x0008},
    {"Y_ADDR_END", 0x043F},
    {"LINE_LENGTH_PCK", 4400},
};

// The window on the board, streaming from the preview's registers, with the
// board under the test's hand.
class OutageWindow : public DemoBoardWindow {
  public:
    int state() const { return pipe()->GetState(CAPTURE_MODE); }
    // A press of Snapshot, and the machine run until the still shows its
    // frame or has ended.
    void pressSnapshot()
    {
        window->onSnapshot();
        app_rig::wait_until([&] { return state() == 0 || state() == 4 || state() == 9; }, 30000);
    }
    void takeStill()
    {
        pressSnapshot();
        ASSERT_TRUE(state() == 4 || state() == 9) << "no still";
    }
    void endStill()
    {
        window->onSnapshot();
        ASSERT_TRUE(app_rig::wait_until([&] { return state() == 0; }, 30000)) << "the still did not end";
    }
    void unplugAtWrite(int n) { gBoard.writesLeft = n; }
    void unplugNow() { gBoard.unplugged = true; }
    void unplugAtStillGrab() { gBoard.atStillGrab = true; }
    void unplugAfterWriting(const char *reg, mi_u32 value)
    {
        gBoard.afterWriting = static_cast<long>(mi_FindRegister(cam(), reg)->reg_addr) << 16 | value;
    }
    // The window's half-second tick, as the program runs it.
    void tickUntilPutBack()
    {
        EXPECT_TRUE(app_rig::wait_until(
            [&] {
                window->onUpdateUi();
                return window->camera()->m_pDisplay->UnrestoredFailure() == 0;
            },
            30000))
            << "the still's registers were not put back once the board was back";
    }

  protected:
    void SetUp() override
    {
        DemoBoardWindow::SetUp();
        if (HasFatalFailure())
            return;
        window->camera()->m_Callbacks.ErrorMessage = [](void *, const char *, unsigned) { return 1; };
        for (const auto &[reg, value] : preview()) {
            int flags = 0;
            ASSERT_EQ(window->camera()->SetSensorRegister(reg.c_str(), "", value, &flags), MI_CAMERA_SUCCESS) << reg;
        }
        pipe()->SetState(NUM_CAPTURE_FRAMES, 1);
        window->camera()->m_pDisplay->m_pCapture->m_bAutoSave = false;
        gBoard.unplugged = false;
        gBoard.writesLeft = -1;
        gBoard.atStillGrab = false;
        gBoard.afterWriting = -1;
        gBoard.pipe = pipe();
        gBoard.read = cam()->context->rawReadRegister;
        gBoard.write = cam()->context->rawWriteRegister;
        gBoard.grab = cam()->grabFrame;
        cam()->context->rawReadRegister = board_read;
        cam()->context->rawWriteRegister = board_write;
        cam()->grabFrame = board_grab;
        window->onPlay();
        ASSERT_TRUE(app_rig::wait_until([&] { return window->camera()->m_pDisplay->m_DisplayFrames.Frames() >= 2; }));
    }
    void TearDown() override
    {
        if (window && window->camera())
            window->onStop();
        DemoBoardWindow::TearDown();
    }
    CColorPipe *pipe() const { return window->camera()->m_pColorPipe; }
    void replug()
    {
        gBoard.writesLeft = -1;
        gBoard.afterWriting = -1;
        gBoard.atStillGrab = false;
        gBoard.unplugged = false;
    }
    void expectPreview(const char *when)
    {
        for (const auto &[reg, value] : preview())
            EXPECT_EQ(board(reg.c_str()), value) << reg << " " << when;
    }
    virtual const std::map<std::string, mi_u32> &preview() const { return kPreview; }
};

class StillOutage;

// Where in a still the board goes, and how what waits is put back once the
// board is back.
struct OutageStep {
    const char *name;
    void (*run)(StillOutage &t);
};
using Retry = OutageStep;

void PrintTo(const OutageStep &s, std::ostream *os)
{
    *os << s.name;
}

class StillOutage : public OutageWindow, public ::testing::WithParamInterface<std::tuple<OutageStep, Retry>> {};

void take_and_end_a_still(StillOutage &t)
{
    t.takeStill();
    t.endStill();
}

} // namespace

TEST_P(StillOutage, LeavesThePreviewsRegistersOnceTheBoardIsBack)
{
    const auto &[outage, retry] = GetParam();
    outage.run(*this);
    ASSERT_TRUE(gBoard.unplugged) << "the board never went";
    pressSnapshot();
    EXPECT_EQ(state(), 0) << "a still began with the board away";
    replug();
    retry.run(*this);
    expectPreview("once the board is back");
    tickUntilPutBack();
    take_and_end_a_still(*this);
    expectPreview("after a still with the board back");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StillOutage,
    ::testing::Combine(
        ::testing::Values(OutageStep{"AtTheSave",
                                     [](StillOutage &t) {
                                         t.unplugNow();
                                         t.pressSnapshot();
                                     }},
                          OutageStep{"AtTheSnapshotMode",
                                     [](StillOutage &t) {
                                         t.unplugAtWrite(0);
                                         t.pressSnapshot();
                                     }},
                          OutageStep{"InTheSnapshotMode",
                                     [](StillOutage &t) {
                                         t.unplugAtWrite(2);
                                         t.pressSnapshot();
                                     }},
                          OutageStep{"AtTheTake",
                                     [](StillOutage &t) {
                                         t.unplugAtStillGrab();
                                         t.pressSnapshot();
                                     }},
                          OutageStep{"AtThePutBack",
                                     [](StillOutage &t) {
                                         t.takeStill();
                                         t.unplugNow();
                                         t.endStill();
                                     }},
                          OutageStep{"InThePutBack",
                                     [](StillOutage &t) {
                                         t.takeStill();
                                         t.unplugAtWrite(2);
                                         t.endStill();
                                     }}),
        ::testing::Values(Retry{"Tick", [](StillOutage &t) { t.tickUntilPutBack(); }},
                          Retry{"NextStill", take_and_end_a_still})),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

namespace {

// The board's raw head opened with the description of a sensor of the
// generic SMIA-style family, whose still's put-back is framed by the mode
// register: standby first, the preview's streaming mode last.
class SmiaHeadOutage : public OutageWindow {
  protected:
    std::string sensorData() const override { return std::string(VISTREL_TEST_DATA) + "/nv1270_demo_head.sdat"; }
    const char *sensorName() const override { return "NV1270"; }
    const std::map<std::string, mi_u32> &preview() const override
    {
        static const std::map<std::string, mi_u32> kStreaming = {
            {"MODE_SELECT", 1}, {"X_ADDR_START", 0}, {"X_ADDR_END", 63}, {"Y_ADDR_START", 0}, {"Y_ADDR_END", 47},
        };
        return kStreaming;
    }
};

} // namespace

// Cut off by the board after its first write, the put-back still owes the
// rest, its last write of the mode included: once the board is back the
// sensor streams in the preview's window, not in the standby that first
// write put it in.
TEST_F(SmiaHeadOutage, PutBackCutOffAfterItsFirstWriteStillOwesTheModeItEndsWith)
{
    pipe()->SetState(STILL_MODE, 1);
    takeStill();
    unplugAfterWriting("MODE_SELECT", 0);
    endStill();
    ASSERT_TRUE(gBoard.unplugged) << "the put-back never wrote the standby";
    replug();
    EXPECT_EQ(board("MODE_SELECT"), 0u) << "the put-back's first write";
    tickUntilPutBack();
    expectPreview("once the board is back");
}
