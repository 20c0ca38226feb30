// The demonstration board's raw camera under the window: the milliseconds
// of the Exposure page, the sensor's computed frame rate and a DNG's
// exposure time agree with the board's own timing. The board sends a row in
// LINE_LENGTH_PCK clocks of its 74.25 MHz pixel clock (its 148.5 MHz clock
// while RESET_REGISTER:PARALLEL_EN is clear) and a frame in
// FRAME_LENGTH_LINES rows: the expected figures come from that alone.
#include "demo_board_rig.h"
#include "qt_locale_scope.h"

#include "camera/display.h"
#include "colorpipe/capture.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_reglookup.h"
#include "gui/pages/controlpage.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <tiffio.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kBoardPixelClock = 74.25e6;

// The ExposureTime of the file's first directory, in seconds; 0 when absent.
// The first directory does not define the tag, so it reads as a list.
double dng_exposure(const std::string &path)
{
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return 0;
    double seconds = 0;
    const TIFFField *field = TIFFFindField(tif, EXIFTAG_EXPOSURETIME, TIFF_ANY);
    uint32_t count = 0;
    void *data = nullptr;
    if (field && TIFFFieldPassCount(field) && TIFFFieldReadCount(field) == TIFF_VARIABLE2 &&
        TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &count, &data) == 1 && count == 1 && data)
        seconds = TIFFFieldSetGetSize(field) == 8 ? *static_cast<double *>(data) : *static_cast<float *>(data);
    TIFFClose(tif);
    return seconds;
}

// The still's line is the description's: the sensor's snapshot mode sets
// LINE_LENGTH_PCK back to its default for the full-resolution read-out and
// keeps the preview's integration rows.
constexpr unsigned kStillLineLength = 2200;

struct LineCase {
    const char *name;
    unsigned lineLength; // LINE_LENGTH_PCK
    unsigned typedRows;  // COARSE_INTEGRATION_TIME for 10 ms at that row time
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class BoardTiming : public DemoBoardWindow, public ::testing::WithParamInterface<LineCase> {
  protected:
    void SetUp() override
    {
        DemoBoardWindow::SetUp();
        if (HasFatalFailure())
            return;
        set("LINE_LENGTH_PCK", GetParam().lineLength);
        ASSERT_NE(exposureTime(), nullptr);
    }

    // The board's row and frame, in seconds.
    double row() const { return GetParam().lineLength / kBoardPixelClock; }
    double frame() { return row() * board("FRAME_LENGTH_LINES"); }
};

TEST_P(BoardTiming, TypedMillisecondsAreTheBoardsRows)
{
    time->clear();
    QTest::keyClicks(time, "10");
    QTest::keyClick(time, Qt::Key_Return);
    EXPECT_EQ(board("COARSE_INTEGRATION_TIME"), GetParam().typedRows);
    EXPECT_EQ(GetParam().typedRows, static_cast<unsigned>(0.010 / row())) << "the table's rows";

    set("COARSE_INTEGRATION_TIME", 0x0400);
    dialog->refresh(false);
    // Shown to a tenth of a millisecond.
    EXPECT_NEAR(time->text().toDouble(), 0x0400 * row() * 1000, 0.05 + 1e-9) << time->text().toStdString();
}

TEST_P(BoardTiming, ComputedFrameRateIsTheBoards)
{
    CDisplay *display = window->camera()->m_pDisplay;
    display->UpdateSensorFps();
    ASSERT_EQ(display->m_dMeasuredFrameTime, 0) << "nothing streamed, nothing measured";
    EXPECT_NEAR(display->m_dSensorFps.load(), 1 / frame(), 0.01);
}

TEST_P(BoardTiming, DngExposureTimeIsTheBoardsIntegration)
{
    QTemporaryDir folder;
    set("COARSE_INTEGRATION_TIME", 0x0300);
    ASSERT_NO_FATAL_FAILURE(saveStill(folder.path() + "/still", {SAVE_DNG}));
    const std::string dng = folder.path().toStdString() + "/still0000.dng";
    EXPECT_NEAR(dng_exposure(dng), 0x0300 * kStillLineLength / kBoardPixelClock, 1e-6) << dng;
}

INSTANTIATE_TEST_SUITE_P(Demo, BoardTiming,
                         ::testing::Values(LineCase{"DescriptionLine", 2200, 0x0151},
                                           LineCase{"DoubleLine", 4400, 0x00A8}),
                         [](const auto &info) { return std::string(info.param.name); });

// Return pressed again and again on the time as the page shows it, as a
// user confirms what is there: the text is the time rounded for showing,
// and each Return leaves the board on the rows it was shown from.
struct ShownTimeCase {
    const char *name;
    unsigned rows; // COARSE_INTEGRATION_TIME, a row being 2200 clocks of 74.25 MHz
    const char *shown;
    const char *locale;
};

void PrintTo(const ShownTimeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReturnOnShownTime : public DemoBoardWindow, public ::testing::WithParamInterface<ShownTimeCase> {};

TEST_P(ReturnOnShownTime, LeavesTheRowsItWasShownFrom)
{
    QtLocaleScope locale(GetParam().locale);
    ASSERT_NE(exposureTime(), nullptr);
    set("COARSE_INTEGRATION_TIME", GetParam().rows);
    dialog->refresh(false);
    ASSERT_EQ(time->text(), GetParam().shown);
    for (int press = 1; press <= 10; ++press) {
        QTest::keyClick(time, Qt::Key_Return);
        ASSERT_EQ(board("COARSE_INTEGRATION_TIME"), GetParam().rows) << "after Return " << press;
        ASSERT_EQ(time->text(), GetParam().shown) << "after Return " << press;
    }
}

// Each time shown lies below the rows' own: 12.474 ms and 30.341 ms.
INSTANTIATE_TEST_SUITE_P(Demo, ReturnOnShownTime,
                         ::testing::Values(ShownTimeCase{"HundredthsOfAMillisecond", 421, "12.47", "C"},
                                           ShownTimeCase{"HundredthsUnderADecimalComma", 421, "12.47", "de_DE.UTF-8"},
                                           ShownTimeCase{"TenthsOfAMillisecond", 1024, "30.3", "C"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Registers typed into the Registers dock's value pane, as a user types
// them: after each write the exposure the page shows and the record holds
// is the time the board integrates its unchanged rows for at the new row
// time.
struct RowTimeCase {
    const char *name;
    std::vector<DockWrite> writes;
};

void PrintTo(const RowTimeCase &c, std::ostream *os)
{
    *os << c.name;
}

class RowTimeWrite : public DemoBoardWindow, public ::testing::WithParamInterface<RowTimeCase> {
  protected:
    void SetUp() override
    {
        DemoBoardWindow::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(exposureTime(), nullptr);
    }
};

TEST_P(RowTimeWrite, ShownAndRecordedTimeIsTheBoards)
{
    ASSERT_NE(window->registerDlg(), nullptr);
    ASSERT_EQ(board("COARSE_INTEGRATION_TIME"), 0x0400u);
    ASSERT_NEAR(shownMs(), 30.3, 0.05) << "the description's timing";
    for (const DockWrite &w : GetParam().writes) {
        dockWrite(w);
        ASSERT_NEAR(boardMs(), w.ms, 0.01) << "the board's own timing after " << w.reg << " " << w.typed;
        EXPECT_NEAR(shownMs(), w.ms, shownTo(w.ms)) << "without a refresh, after " << w.reg << " " << w.typed;
        EXPECT_NEAR(recordMs(), w.ms, 0.01) << w.reg << " " << w.typed;
    }
    dialog->refresh(true);
    EXPECT_NEAR(shownMs(), GetParam().writes.back().ms, shownTo(GetParam().writes.back().ms)) << "after a refresh";
}

// With the host's automatic exposure on, the picture it settles on is made
// of the board's rows at the new row time, and that is the time shown.
TEST_P(RowTimeWrite, AutoExposureSettlesOnTheBoardsTime)
{
    QCheckBox *ae = dialog->currentPage()->findChild<QCheckBox *>("checkBox_AE");
    ASSERT_NE(ae, nullptr);
    window->onPlay();
    ae->click();
    ASSERT_EQ(window->camera()->m_pColorPipe->GetState(AUTO_EXPOSURE), 1);
    for (const DockWrite &w : GetParam().writes)
        dockWrite(w);
    expectSettledOnTheBoardsTime();
}

INSTANTIATE_TEST_SUITE_P(Demo, RowTimeWrite,
                         ::testing::Values(RowTimeCase{"LineDoubledAndBack",
                                                       {{"LINE_LENGTH_PCK", nullptr, "0x1130", 60.68},
                                                        {"LINE_LENGTH_PCK", nullptr, "0x0898", 30.34}}},
                                           RowTimeCase{"SerialPortThenDoubleLine",
                                                       {{"RESET_REGISTER", "PARALLEL_EN", "0", 15.17},
                                                        {"LINE_LENGTH_PCK", nullptr, "0x1130", 30.34}}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// A part 113 sensor adds no read-out overhead before it counts whole rows:
// the time it shows for its rows, typed again as shown, is that many rows to
// the clock, and each Return leaves the rows and the text as they were.
class ShownTimeOnPart113 : public DemoBoardWindow {
  protected:
    std::string sensorData() const override { return std::string(VISTREL_TEST_DATA) + "/nv2130_demo_head.sdat"; }
    const char *sensorName() const override { return "NV2130"; }
};

TEST_F(ShownTimeOnPart113, TypedAgainAsShownKeepsTheRows)
{
    ASSERT_NE(exposureTime(), nullptr);
    time->clear();
    QTest::keyClicks(time, "33.3");
    QTest::keyClick(time, Qt::Key_Return);
    ASSERT_EQ(time->text(), "33.3");
    const mi_u32 rows = board("COARSE_INTEGRATION_TIME");
    for (int press = 1; press <= 10; ++press) {
        time->clear();
        QTest::keyClicks(time, "33.3");
        QTest::keyClick(time, Qt::Key_Return);
        ASSERT_EQ(board("COARSE_INTEGRATION_TIME"), rows) << "after Return " << press;
        ASSERT_EQ(time->text(), "33.3") << "after Return " << press;
    }
}

} // namespace

namespace {

// The colour gains of part id 113 step by 32nds from 1x and its ladder truncates:
// 1.03125x shows as "1.031", which read back is 0.992 of a step. Return on
// each gain as the green field shows it, every code from 1x to 3.96875x,
// leaves the code it was shown from.
using ShownGainOnPart113 = ShownTimeOnPart113;

TEST_F(ShownGainOnPart113, ReturnOnEveryGreenGainKeepsItsCode)
{
    ASSERT_NE(exposurePage(), nullptr);
    QLineEdit *green = dialog->currentPage()->findChild<QLineEdit *>("lineEdit_Green");
    ASSERT_NE(green, nullptr);
    for (mi_u32 code = 32; code <= 127; ++code) {
        set("DG_GAIN_CODE_G", code << 8 | code);
        dialog->refresh(false);
        const QString shown = green->text();
        QTest::keyClick(green, Qt::Key_Return);
        EXPECT_EQ(board("DG_GAIN_CODE_G"), code << 8 | code) << "code " << code << " shown as " << shown.toStdString();
        EXPECT_EQ(green->text(), shown) << "code " << code;
    }
}

} // namespace
