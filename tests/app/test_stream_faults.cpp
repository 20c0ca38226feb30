// A board that stops answering under the window: the window says so while
// no frames come or while a still's registers cannot be put back, and goes
// on by itself once the board answers again.
#include "../camera/stream_rig.h"
#include "held_thread.h"
#include "live_rig.h"
#include "modal_script.h"

#include "image_fixtures.h"
#include "row_still_family.h"

#include "devicelib/mi_errors.h"
#include "devicelib/mi_sensorreg.h"
#include "gui/pages/controlpage.h"
#include "presets/inifile.h"

#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// The demo camera as a plug-in board grabs: a lost board answers a grab
// error and, having no frame-data entry, says nothing of a frame size. A
// board that sends PNG frames may send one of another picture's size.
std::atomic<bool> gUnplugged{false};
std::atomic<bool> gOtherSizePng{false};
std::atomic<bool> gBrokenPng{false};
std::atomic<int> gPngFrames{0};
mi_grab_fn gFileGrab = nullptr;

// The signature and header chunk of a grey PNG of the camera's size, its
// data broken.
std::string broken_png(const _mi_camera_t *cam)
{
    const uint32_t w = cam->sensor->width, h = cam->sensor->height;
    const size_t header = 8 + 12 + 13;
    return make_png(w, h, 0, 8, std::vector<uint8_t>(size_t(w) * h, 0x80)).substr(0, header) +
           png_chunk("IDAT", std::string("\x78\x01\x07\xFF\xFF", 5)) + png_chunk("IEND", "");
}

int lost_board_grab(_mi_camera_t *cam, unsigned char *buffer, mi_u32 size)
{
    if (gUnplugged)
        return MI_GRAB_FRAME_ERROR;
    if (!gOtherSizePng && !gBrokenPng)
        return gFileGrab(cam, buffer, size);
    const std::string png =
        gBrokenPng ? broken_png(cam) : make_png(4, 4, 0, 8, std::vector<uint8_t>(16, 0x80));
    if (png.size() > size)
        return MI_GRAB_FRAME_ERROR;
    memcpy(buffer, png.data(), png.size());
    ++gPngFrames;
    return MI_CAMERA_SUCCESS;
}

class LostBoard : public LiveView {
  protected:
    void SetUp() override
    {
        LiveView::SetUp();
        _mi_camera_t *cam = window->camera()->m_pCamera;
        gFileGrab = cam->grabFrame;
        cam->grabFrame = lost_board_grab;
        cam->getFrameData = nullptr;
        gUnplugged = false;
        gOtherSizePng = false;
        gBrokenPng = false;
    }
    std::string status() const { return window->statusBar()->currentMessage().toStdString(); }
    bool latched() const { return window->camera()->m_pCCamera->m_bErrorLatch.load(); }
};

} // namespace

TEST_F(LostBoard, StatusLineTellsOfTheLostFramesUntilTheStreamResumesByItself)
{
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    window->onUpdateUi();
    EXPECT_EQ(status(), "");

    gUnplugged = true;
    ASSERT_TRUE(app_rig::wait_until([&] { return latched(); }));
    window->onUpdateUi();
    EXPECT_EQ(status(), "No frames from the camera (Grab Frame Error, error 3); trying again.");
    EXPECT_EQ(window->playStateInForce(), 2) << "the stream is not stopped for it";

    gUnplugged = false;
    EXPECT_TRUE(frames_arrive()) << "the stream did not resume without a restart";
    window->onUpdateUi();
    EXPECT_EQ(status(), "");
    window->onStop();
}

// A frame that does not decode to the camera's picture is not shown: the
// view keeps its last picture, and the status line says why until a frame
// decodes again.
TEST_F(LostBoard, StatusLineTellsOfAPngFrameThatDoesNotDecode)
{
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    const QImage before = window->pixmapItem()->pixmap().toImage();
    const std::string why =
        "The camera's PNG frame is not of the camera's image size: the view keeps the last picture.";
    gOtherSizePng = true;
    ASSERT_TRUE(app_rig::wait_until([&] {
        window->onUpdateUi();
        return status() == why;
    }));
    const int shownThen = shown(), sent = gPngFrames;
    ASSERT_TRUE(app_rig::wait_until([&] { return gPngFrames >= sent + 5; }));
    EXPECT_EQ(shown(), shownThen);
    EXPECT_TRUE(window->pixmapItem()->pixmap().toImage() == before);
    EXPECT_EQ(window->playStateInForce(), 2) << "the stream is not stopped for it";

    gOtherSizePng = false;
    EXPECT_TRUE(frames_arrive());
    window->onUpdateUi();
    EXPECT_EQ(status(), "");
    window->onStop();
}

// Frames that never decode, for as long as the camera streams: the status
// line says so once, and libpng's own messages do not reach standard error
// frame after frame.
TEST_F(LostBoard, UndecodablePngFramesAreToldOnceAndNotOnStandardError)
{
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    window->onUpdateUi();
    QObject told;
    int messages = 0;
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, &told,
                     [&](const QString &text) { messages += text.isEmpty() ? 0 : 1; });
    testing::internal::CaptureStderr();
    const int sent = gPngFrames;
    gBrokenPng = true;
    const bool fifty = app_rig::wait_until([&] {
        window->onUpdateUi();
        return gPngFrames >= sent + 50;
    });
    gBrokenPng = false;
    const std::string written = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(fifty) << "the camera did not stream 50 frames";
    EXPECT_EQ(status(), "The camera's PNG frame could not be decoded: the view keeps the last picture.");
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(written, "");
    window->onStop();
}

namespace {

constexpr unsigned kRowStart = 0x01, kPreviewRow = 0x000C;

// The window on the simulated board's sensor, taking its stills as above.
class BoardStill : public StreamRig {
  protected:
    void SetUp() override
    {
        StreamRig::SetUp();
        app_rig::application();
        window = VistrelX::instance();
        const QString description = dir.path() + "/nv1230_stream.sdat";
        ASSERT_TRUE(QFile::copy(QString::fromStdString(kStreamSensor), description));
        {
            ModalScript wizard({press("pushButton_Cancel")});
            window->probeFile(description);
        }
        ASSERT_NE(window->camera(), nullptr);
        window->camera()->m_pCamera->sensor->sensor_type = RowStillFamily::kPart;
        sensor().regs[kRowStart] = kPreviewRow;
        window->camera()->m_Callbacks.ErrorMessage = [](void *, const char *, unsigned) { return 1; };
    }
    void TearDown() override
    {
        delete window;
        StreamRig::TearDown();
    }
    std::string status() const { return window->statusBar()->currentMessage().toStdString(); }
    CColorPipe *pipe() const { return window->camera()->m_pColorPipe; }
    // A still whose put-back the board refused, the board answering again:
    // what it owes waits for a retry.
    void stillOwingItsPutBack()
    {
        pipe()->SetState(NUM_CAPTURE_FRAMES, 1);
        window->onSnapshot();
        ASSERT_EQ(sensor().regs[kRowStart], 0u) << "the still's full window";
        sensor().nacks = 1000000;
        window->onSnapshot();
        ASSERT_EQ(pipe()->GetState(CAPTURE_MODE), 0);
        sensor().nacks = 0;
    }

    QTemporaryDir dir;
    VistrelX *window = nullptr;
    RowStillFamily still;
};

} // namespace

TEST_F(BoardStill, StatusLineTellsOfAStillsRegistersNotPutBackUntilARetryHolds)
{
    pipe()->SetState(NUM_CAPTURE_FRAMES, 1);
    window->onSnapshot();
    ASSERT_EQ(pipe()->GetState(CAPTURE_MODE), 2);
    ASSERT_EQ(sensor().regs[kRowStart], 0u) << "the still's full window";
    sensor().nacks = 1000000;
    window->onSnapshot();
    ASSERT_EQ(pipe()->GetState(CAPTURE_MODE), 0);

    window->onUpdateUi();
    EXPECT_EQ(status(), "The sensor's registers from before the still were not put back (I2C Nack Error, error 12); "
                        "trying again.");
    EXPECT_EQ(sensor().regs[kRowStart], 0u);
    sensor().nacks = 0;
    window->onUpdateUi();
    EXPECT_EQ(sensor().regs[kRowStart], kPreviewRow) << "not written again";
    EXPECT_EQ(status(), "");
}

namespace {

constexpr unsigned kNewerRow = 0x0020;

// Each writer the user has, writing ROW_START on the window's camera.
struct RowWriter {
    const char *label;
    void (*write)(VistrelX *window, const QString &folder);
};

void PrintTo(const RowWriter &w, std::ostream *os)
{
    *os << w.label;
}

void through_camera_object(VistrelX *window, const QString &)
{
    int flags = 0;
    ASSERT_EQ(window->camera()->SetSensorRegister("ROW_START", "", kNewerRow, &flags), MI_CAMERA_SUCCESS);
}

void run_preset_line(VistrelX *window, const QString &folder, const char *line)
{
    const QString path = folder + "/row.ini";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_GT(f.write(QByteArray("[Row]\n") + line + "\n"), 0);
    f.close();
    CIniFile ini(window->camera()->m_pSensorState);
    ini.SetFileName(path.toUtf8().constData());
    ASSERT_EQ(ini.LoadSection("Row", 0), MI_INI_SUCCESS);
}

void through_preset(VistrelX *window, const QString &folder)
{
    run_preset_line(window, folder, "FIELD_WR=ROW_START,0x0020");
}

// By the sensor's own serial address, past the register names.
void through_preset_serial_register(VistrelX *window, const QString &folder)
{
    run_preset_line(window, folder, "SERIAL_REG=0x48,0x01,0x0020");
}

// The camera object's write by a chip's ship address, as a chip register's
// object writes it: it too goes past the register names.
void through_camera_object_ship_address(VistrelX *window, const QString &)
{
    unsigned value = kNewerRow;
    ASSERT_EQ(window->camera()->SetRegisters(0, 0x48, kRowStart, 8, 16, 1, &value), MI_CAMERA_SUCCESS);
}

void through_device_library(VistrelX *window, const QString &)
{
    ASSERT_EQ(mi_WriteSensorRegStr(window->camera()->m_pCamera, "ROW_START", "", kNewerRow), MI_CAMERA_SUCCESS);
}

void through_control_page(VistrelX *window, const QString &)
{
    ControlPage page(nullptr, window->camera()->m_pSensorState);
    page.SetRegister("ROW_START", kNewerRow);
}

// How the put-back is tried again: on the window's tick, or first thing at
// the next still, which then saves and puts back the preview it finds.
struct PutBackRetry {
    const char *label;
    void (*run)(VistrelX *window);
};

void PrintTo(const PutBackRetry &r, std::ostream *os)
{
    *os << r.label;
}

void on_tick(VistrelX *window)
{
    window->onUpdateUi();
}

void at_next_still(VistrelX *window)
{
    window->onSnapshot();
    ASSERT_EQ(window->camera()->m_pColorPipe->GetState(CAPTURE_MODE), 2);
    window->onSnapshot();
}

std::string writer_and_retry(const ::testing::TestParamInfo<std::tuple<RowWriter, PutBackRetry>> &info)
{
    return std::string(std::get<0>(info.param).label) + std::get<1>(info.param).label;
}

class StillPutBackAfterANewerWrite : public BoardStill,
                                     public ::testing::WithParamInterface<std::tuple<RowWriter, PutBackRetry>> {};

} // namespace

TEST_P(StillPutBackAfterANewerWrite, LeavesTheNewerValue)
{
    const auto &[writer, retry] = GetParam();
    stillOwingItsPutBack();
    ASSERT_FALSE(HasFatalFailure());

    writer.write(window, dir.path());
    ASSERT_EQ(sensor().regs[kRowStart], kNewerRow);
    retry.run(window);
    EXPECT_EQ(sensor().regs[kRowStart], kNewerRow);
    window->onUpdateUi();
    EXPECT_EQ(status(), "") << "nothing is left to put back";
}

INSTANTIATE_TEST_SUITE_P(
    Writers, StillPutBackAfterANewerWrite,
    ::testing::Combine(::testing::Values(RowWriter{"CameraObject", through_camera_object},
                                         RowWriter{"Preset", through_preset},
                                         RowWriter{"PresetSerialRegister", through_preset_serial_register},
                                         RowWriter{"CameraObjectShipAddress", through_camera_object_ship_address},
                                         RowWriter{"DeviceLibrary", through_device_library},
                                         RowWriter{"ControlPage", through_control_page}),
                       ::testing::Values(PutBackRetry{"Tick", on_tick}, PutBackRetry{"NextStill", at_next_still})),
    writer_and_retry);

namespace {

class StillPutBackOvertaken : public BoardStill,
                              public ::testing::WithParamInterface<std::tuple<RowWriter, PutBackRetry>> {
  protected:
    void TearDown() override
    {
        misc_setFollowPause(MISC_PAUSE_WRITE, nullptr);
        BoardStill::TearDown();
    }
};

} // namespace

// The newer write lands on another thread while the put-back is written:
// after the put-back has taken what it owes, before its own write of the
// register.
TEST_P(StillPutBackOvertaken, LeavesTheNewerValue)
{
    const auto &[writer, retry] = GetParam();
    stillOwingItsPutBack();
    ASSERT_FALSE(HasFatalFailure());

    held_thread::g_held = std::this_thread::get_id();
    held_thread::g_meanwhile = [&, write = writer.write] { write(window, dir.path()); };
    misc_setFollowPause(MISC_PAUSE_WRITE, held_thread::run_meanwhile);
    retry.run(window);
    misc_setFollowPause(MISC_PAUSE_WRITE, nullptr);
    ASSERT_TRUE(held_thread::came()) << "the put-back wrote nothing";
    EXPECT_EQ(sensor().regs[kRowStart], kNewerRow);
    window->onUpdateUi();
    EXPECT_EQ(status(), "") << "nothing is left to put back";
}

INSTANTIATE_TEST_SUITE_P(
    Writers, StillPutBackOvertaken,
    ::testing::Combine(::testing::Values(RowWriter{"CameraObject", through_camera_object},
                                         RowWriter{"DeviceLibrary", through_device_library}),
                       ::testing::Values(PutBackRetry{"Tick", on_tick}, PutBackRetry{"NextStill", at_next_still})),
    writer_and_retry);
