// The information panel: the rows a camera gets, what each shows, and which
// rows change on a tick, driven by direct UpdateInfo calls.
#include "board_window_rig.h"
#include "tests/app/live_rig.h"

#include "camera/display.h"
#include "camera/grab_worker.h"
#include "colorpipe/colorpipe.h"
#include "gui/dialogs/infodlg.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Key = InfoModel::InfoKey;

// Reads column 1, the value; column 0 holds the row's name. A key without a row gives an empty
// string, so a missing row and an empty value look alike here.
QString value(const InfoDlg &dlg, Key key)
{
    const InfoModel *model = dlg.model();
    const int row = model->rowOf(key);
    return row < 0 ? QString() : model->data(model->index(row, 1)).toString();
}

class InfoRig : public BoardWindowRig {
  protected:
    void SetUp() override
    {
        BoardWindowRig::SetUp();
        start(kSearchSensor);
        camera = window->camera();
    }
    void TearDown() override
    {
        // The panel goes before the base class deletes the window it was built on.
        dlg.reset();
        BoardWindowRig::TearDown();
    }
    // Builds the panel and gives it the camera in two steps. Tests that need special camera values
    // at binding must set them before this call.
    InfoDlg &bind()
    {
        dlg = std::make_unique<InfoDlg>(window);
        dlg->setCamera(camera);
        return *dlg;
    }
    // No events run between the calls, so the panel's own 200 ms timer adds no tick and the tests
    // can count them exactly.
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            dlg->UpdateInfo();
    }

    CApBase *camera = nullptr;
    std::unique_ptr<InfoDlg> dlg;
};

} // namespace

// The rows are fixed when a model is built: a variant that appears later gets no row from
// setCamera, while a model built afterwards has it.
TEST_F(InfoRig, WithoutAVariantTheRowIsLeftOutAndAnotherCameraKeepsTheRows)
{
    InfoDlg &info = bind();
    InfoModel *model = info.model();
    EXPECT_EQ(model->rowCount(), 23);
    EXPECT_EQ(model->rowOf(InfoModel::Variant), -1);
    EXPECT_EQ(model->rowOf(InfoModel::BuildName), 4) << "later keys one row higher";
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // An update for a key without a row is ignored and must not signal a change.
    model->updateItem(InfoModel::Variant, "B2");
    EXPECT_EQ(changed.count(), 0);
    // Set only after binding; the same model and its 23 rows must survive the second setCamera.
    snprintf(camera->m_pCamera->sensor->product_variant, 256, "B2");
    info.setCamera(camera);
    EXPECT_EQ(info.model(), model);
    EXPECT_EQ(model->rowCount(), 23);
    // Built with the variant already known, so it has one row more, at index 3, where the first
    // model had the row before BuildName's.
    InfoModel fresh(nullptr, camera);
    EXPECT_EQ(fresh.rowCount(), 24);
    EXPECT_EQ(fresh.rowOf(InfoModel::Variant), 3);
}

TEST_F(InfoRig, BindingWritesWhatTheCameraIs)
{
    InfoDlg &info = bind();
    EXPECT_EQ(value(info, InfoModel::Sensor), "NV3000");
    EXPECT_EQ(value(info, InfoModel::PartNumber), "NV3000-SIM");
    EXPECT_EQ(value(info, InfoModel::SensorVersion), "RevB");
    EXPECT_EQ(value(info, InfoModel::BuildName), "Developer");
    EXPECT_EQ(value(info, InfoModel::BuildVersion), "4.5.0.0");
    EXPECT_TRUE(QRegularExpression("^(0[1-9]|1[0-2])/[0-3][0-9]/20[0-9]{2}$")
                    .match(value(info, InfoModel::BuildDate))
                    .hasMatch());
    const InfoModel &model = *info.model();
    EXPECT_EQ(model.data(model.index(model.rowOf(InfoModel::Firmware), 0)).toString(), "Firmwware");
    EXPECT_EQ(model.data(model.index(model.rowOf(InfoModel::Firmware), 1), Qt::ToolTipRole).toString(),
              "Demo System main board firmware version");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Value");
    // Compared for equality, so any further flag fails.
    EXPECT_EQ(model.flags(model.index(0, 1)), Qt::ItemIsEnabled) << "neither selectable nor editable";
    EXPECT_EQ(value(info, InfoModel::CursorPos), "-, -") << "until the first tick";
    EXPECT_TRUE(info.timer()->isActive());
    EXPECT_EQ(info.timer()->interval(), 200);
}

// One board: the firmware word and product name put into the camera, and the two texts the panel
// should make of them.
struct BoardCase {
    const char *name;
    int32_t firmware;
    const char *product;
    const char *version;
    const char *board;
};

// Found by GoogleTest through the argument's type, so a failure names the case and does not dump
// its bytes.
void PrintTo(const BoardCase &c, std::ostream *os)
{
    *os << c.name;
}

class BoardRows : public InfoRig, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(BoardRows, FirmwareInHexHalvesAndTheBoardWithoutTheMaker)
{
    const BoardCase &c = GetParam();
    // Both are written before bind, as binding fills the rows from them.
    camera->m_pCamera->firmware_version = c.firmware;
    snprintf(camera->m_pCamera->product_name, 256, "%s", c.product);
    InfoDlg &info = bind();
    EXPECT_EQ(value(info, InfoModel::Firmware), c.version);
    EXPECT_EQ(value(info, InfoModel::DemoBoard), c.board);
}

// Each 16-bit half is printed in lower-case hex without leading zeros: 0x000A00FF gives a and ff,
// so "a.ff". A name that starts with the maker loses it wherever it occurs, as the second case has
// it twice; a name that only contains it further on stays whole.
INSTANTIATE_TEST_SUITE_P(
    Words, BoardRows,
    ::testing::Values(BoardCase{"OneTwo", 0x00010002, "Norvane Imaging Demo Board", "1.2", "Demo Board"},
                      BoardCase{"LowerHex", 0x000A00FF, "Norvane Imaging Demo 3 Norvane Imaging ", "a.ff", "Demo 3 "},
                      BoardCase{"MakerNotFirst", 0x7FFF0000, "Board by Norvane Imaging ", "7fff.0",
                                "Board by Norvane Imaging "}),
    [](const ::testing::TestParamInfo<BoardCase> &info) { return std::string(info.param.name); });

// A PNG file's frame is a type no sensor port carries, so the port-format
// names hold none for it: the panel shows the type's own name.
TEST_F(InfoRig, ATypeWithoutAPortFormatNameIsShownByItsOwn)
{
    InfoDlg &info = bind();
    _mi_sensor_t *sensor = camera->m_pCamera->sensor;
    // The real type is kept and put back, which also lets the test check that a later refresh
    // leaves the PNG name again.
    const mi_u32 type = sensor->image_type;
    sensor->image_type = MI_PNG;
    info.Refresh();
    EXPECT_EQ(value(info, InfoModel::ImageType), "PNG");
    sensor->image_type = type;
    info.Refresh();
    EXPECT_NE(value(info, InfoModel::ImageType), "PNG");
}

TEST_F(InfoRig, PixelClockZeroIsWorkedOutOnceAndKept)
{
    _mi_sensorControl_t *record = camera->m_pSensorControl;
    record->master_clock = 48000000;
    // Zero stands for not known yet and makes the panel work the clock out from the master clock.
    record->pixel_clock = 0;
    InfoDlg &info = bind();
    info.Refresh();
    EXPECT_EQ(record->pixel_clock, 48000000) << "the fixture's family runs both clocks alike";
    EXPECT_EQ(value(info, InfoModel::ArrayClock), "48.0MHz");
    EXPECT_EQ(value(info, InfoModel::PixelClock), "48.0MHz");
    // The array clock follows the new master clock. The pixel clock is no longer zero, so the
    // stored 48 MHz stays.
    record->master_clock = 96000000;
    info.Refresh();
    EXPECT_EQ(value(info, InfoModel::ArrayClock), "96.0MHz");
    EXPECT_EQ(value(info, InfoModel::PixelClock), "48.0MHz");
    EXPECT_EQ(value(info, InfoModel::Width), "64");
    EXPECT_EQ(value(info, InfoModel::Height), "48");
}

// A divisor for the array clock and the pixel clock expected from it.
struct RatioCase {
    const char *name;
    double ratio;
    int32_t expected;
};

class PixelClockRatio : public ::testing::TestWithParam<RatioCase> {};

TEST_P(PixelClockRatio, OnlyAUsableRatioMakesAClock)
{
    // The 7 is the fallback, a value no division in the table gives, so a result of 7 means the
    // ratio was refused.
    EXPECT_EQ(PixelClockFromArray(48000000, GetParam().ratio, 7), GetParam().expected);
}

// 48000000 / 7 is 6857142.86 and is cut, not rounded, to 6857142. Zero, infinity, not-a-number and
// negative ratios give the fallback; without that check infinity would make a clock of 0.
INSTANTIATE_TEST_SUITE_P(
    Ratios, PixelClockRatio,
    ::testing::Values(RatioCase{"Half", 2.0, 24000000}, RatioCase{"Truncated", 7.0, 6857142},
                      RatioCase{"Zero", 0.0, 7}, RatioCase{"Infinite", std::numeric_limits<double>::infinity(), 7},
                      RatioCase{"NotANumber", std::nan(""), 7}, RatioCase{"Negative", -2.0, 7}),
    [](const ::testing::TestParamInfo<RatioCase> &info) { return std::string(info.param.name); });

TEST_F(InfoRig, EqualTextEmitsNothingAndNewTextOneCell)
{
    InfoModel *model = bind().model();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // Binding has already put this text in the row, so the update changes nothing.
    model->updateItem(InfoModel::Sensor, "NV3000");
    EXPECT_EQ(changed.count(), 0);
    model->updateItem(InfoModel::Sensor, "NV3001");
    ASSERT_EQ(changed.count(), 1);
    // The two arguments are the top-left and bottom-right cells; being equal, they limit the
    // change to the value cell of row 0.
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(0, 1));
    EXPECT_EQ(changed[0][1].toModelIndex(), model->index(0, 1));
}

TEST_F(InfoRig, SensorRateChangesOnlyOnJudiciousTicks)
{
    InfoDlg &info = bind();
    camera->m_pColorPipe->SetState(ALLOW_UPDATE_SENSOR_FPS, 0); // the rate stays what the test sets
    camera->m_pDisplay->m_dSensorFps = 25.0;
    // The rate is written on every tenth tick: nine leave the dash from binding, the tenth shows
    // 25.0. The next ten repeat this for the way back to the dash.
    ticks(9);
    EXPECT_EQ(value(info, InfoModel::FpsSensor), "-");
    ticks(1);
    EXPECT_EQ(value(info, InfoModel::FpsSensor), "25.0");
    camera->m_pDisplay->m_dSensorFps = 0.0;
    ticks(9);
    EXPECT_EQ(value(info, InfoModel::FpsSensor), "25.0");
    ticks(1);
    EXPECT_EQ(value(info, InfoModel::FpsSensor), "-") << "exactly 0";
    // Only the sensor rate turns a zero into a dash; the data link's zero is shown as a number.
    EXPECT_EQ(value(info, InfoModel::FpsDatalink), " 0.0");
    EXPECT_EQ(value(info, InfoModel::Frames), "0");
    EXPECT_EQ(value(info, InfoModel::DroppedFrames), "0");
}

TEST_F(InfoRig, TicksShowTheCursorAndRefreshOnTheFirstAndEveryTwentieth)
{
    InfoDlg &info = bind();
    window->mouseRecord().nCursorX = 12;
    window->mouseRecord().nCursorY = 7;
    // Taken after binding, so refreshes made by then do not count.
    const int before = info.refreshes();
    ticks(1);
    EXPECT_EQ(info.refreshes(), before + 1);
    EXPECT_EQ(value(info, InfoModel::CursorPos), "12,7");
    // Tick 1 refreshes, ticks 2 to 20 do not, and tick 21 does again.
    ticks(19);
    EXPECT_EQ(info.refreshes(), before + 1);
    ticks(1);
    EXPECT_EQ(info.refreshes(), before + 2);
}

// The display thread fits the cursor to the image under the display's
// mouse lock while the panel's ticks show it.
TEST_F(InfoRig, TicksReadTheCursorUnderTheDisplaysMouseLock)
{
    InfoDlg &info = bind();
    CDisplay *display = camera->m_pDisplay;
    ASSERT_NE(display, nullptr);
    // The display and the panel must share one record, or the two threads below would never meet
    // on it.
    ASSERT_EQ(display->m_pMouse, &window->mouseRecord());
    std::atomic<bool> done{false};
    std::thread fitting([&] {
        // The position alternates between 12,7 and 13,8, with both halves written under one lock.
        // The last pass has i = 1999, which is odd, so it ends on 13,8.
        for (int i = 0; i < 2000; ++i) {
            std::lock_guard<std::mutex> lock(display->m_MouseLock);
            display->m_pMouse->nCursorX = 12 + (i & 1);
            display->m_pMouse->nCursorY = 7 + (i & 1);
        }
        done = true;
    });
    // Ticks overlap the writes until the thread is done. What they show midway is not checked, as
    // it depends on timing.
    while (!done)
        ticks(1);
    fitting.join();
    // One more tick after the join, since the last one in the loop may have read the position
    // before the final write.
    ticks(1);
    EXPECT_EQ(value(info, InfoModel::CursorPos), "13,8");
}

TEST_F(LiveView, InfoOfAnImageFileHasNoClocksYetItsSizeAndType)
{
    InfoDlg info(window);
    info.setCamera(window->camera());
    info.Refresh();
    EXPECT_EQ(value(info, InfoModel::ArrayClock), "-");
    EXPECT_EQ(value(info, InfoModel::PixelClock), "-");
    unsigned width = 0, height = 0;
    char type[64] = {};
    // The expected size and type come from the camera itself, so the test holds for whatever image
    // the fixture opens.
    window->camera()->GetImageFormat(&width, &height, type, sizeof type);
    EXPECT_EQ(value(info, InfoModel::Width), QString::number(width));
    EXPECT_EQ(value(info, InfoModel::Height), QString::number(height));
    EXPECT_EQ(value(info, InfoModel::ImageType), QString::fromLatin1(type));
    // Rules out a camera and a panel that agree on a dash.
    EXPECT_NE(value(info, InfoModel::ImageType), "-");
}

// A file has no sensor: whatever its side file's registers would give, the
// panel shows no sensor frame rate, playing or not.
TEST_F(LiveView, AnImageFileHasNoSensorFrameRate)
{
    InfoDlg info(window);
    info.setCamera(window->camera());
    // Ten ticks, because the sensor rate is written only on the tenth; fewer would leave the dash
    // from binding and prove nothing.
    for (int tick = 0; tick < 10; ++tick)
        info.UpdateInfo();
    EXPECT_EQ(value(info, InfoModel::FpsSensor), "-");
}
