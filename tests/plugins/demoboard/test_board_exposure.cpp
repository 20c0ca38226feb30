// The Sensor Control dialog's Exposure page over the demonstration board's
// raw camera, bound by the camera object as the window binds it: the time
// typed or slid on the page lands in the board's integration-time register,
// the analog gain it shows is the one the board applies, and the host's
// automatic exposure closes its loop through the board's frames.
#include "board_rig.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "camera/sensor_state.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"
#include "devicelib/mi_strings.h"
#include "gui/pages/controlpage.h"
#include "gui/pages/sensorctrldlg.h"
#include "imageproc/mipaexposure.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_gain.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace {

void offscreen_application()
{
    static int argc = 1;
    static char name[] = "test_demoboard";
    static char *argv[] = {name, nullptr};
    static QTemporaryDir settings;
    if (QApplication::instance())
        return;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    new QApplication(argc, argv);
}

class BoardExposure : public ::testing::Test {
  protected:
    void SetUp() override
    {
        offscreen_application();
        open_board_camera(ap, 0, "NV1890");
        if (HasFatalFailure())
            return;
        ASSERT_EQ(*tl_pnRet(), 0);
        dialog = std::make_unique<SensorCtrlDlg>(nullptr, ap->m_pSensorState);
        dialog->addPages();
        dialog->selectPage("Exposure");
        page = dialog->currentPage();
        ASSERT_NE(page, nullptr) << "the board's raw sensor has an Exposure page";
        ASSERT_EQ(page->objectName(), "SC_Exposure");
    }
    void TearDown() override
    {
        dialog.reset();
        ap.reset();
        CApBase::Cleanup();
    }

    // What the board itself holds, past the register cache.
    mi_u32 board(const char *reg)
    {
        mi_InvalidateRegCache(ap->m_pCamera);
        mi_u32 v = 0xDEAD;
        EXPECT_EQ(mi_ReadSensorRegStr(ap->m_pCamera, reg, "", &v), MI_CAMERA_SUCCESS) << reg;
        return v;
    }
    mi_u32 integration() { return board("COARSE_INTEGRATION_TIME"); }
    // Through the camera object, as the window writes.
    void set(const char *reg, mi_u32 value)
    {
        int flags = 0;
        ASSERT_EQ(ap->SetSensorRegister(reg, "", value, &flags), MI_CAMERA_SUCCESS) << reg;
    }
    std::vector<unsigned char> &grab()
    {
        frame.resize(ap->m_pCamera->sensor->buffer_size);
        EXPECT_EQ(mi_grabFrame(ap->m_pCamera, frame.data(), static_cast<mi_u32>(frame.size())), MI_CAMERA_SUCCESS);
        return frame;
    }
    // A green sample of the grey field above the black level.
    double greyAbovePedestal()
    {
        grab();
        const size_t centre = (size_t(540) * 1920 + 960) * 2;
        return double(frame[centre] | frame[centre + 1] << 8) - board("DATA_PEDESTAL");
    }
    double exposure() const { return ap->m_pSensorState->pSensorControl->exposure; }
    template <typename W> W *child(const char *name) { return page->findChild<W *>(name); }

    std::unique_ptr<CApBase> ap;
    std::unique_ptr<SensorCtrlDlg> dialog;
    QWidget *page = nullptr;
    std::vector<unsigned char> frame;
};

TEST_F(BoardExposure, TypedTimeIsWrittenToTheIntegrationRegister)
{
    const mi_u32 before = integration();
    ASSERT_EQ(before, 0x0400u) << "the description's default";
    const double rowTime = exposure() / before;
    QLineEdit *time = child<QLineEdit>("lineEdit_Exposure");
    ASSERT_NE(time, nullptr);
    ASSERT_EQ(child<QLabel>("label_ms")->text(), "ms");
    // About twice the time the page shows.
    const double typed = 2 * time->text().toDouble();
    ASSERT_GT(typed, 0);
    time->clear();
    QTest::keyClicks(time, QString::number(typed, 'f', 3));
    QTest::keyClick(time, Qt::Key_Return);
    EXPECT_NEAR(integration(), typed / 1000 / rowTime, 1.0) << "a row of rounding at most";
    EXPECT_NEAR(exposure(), integration() * rowTime, rowTime / 100) << "the record follows the register";
}

TEST_F(BoardExposure, SliderMovesTheIntegrationRegisterBothWays)
{
    QSlider *slider = child<QSlider>("horizontalSlider_Exposure");
    ASSERT_NE(slider, nullptr);
    const mi_u32 before = integration();
    slider->setValue(slider->value() + 10);
    const mi_u32 longer = integration();
    EXPECT_GT(longer, before);
    slider->setValue(slider->value() - 20);
    EXPECT_LT(integration(), before);
}

TEST_F(BoardExposure, ThePageListShowsThePageTitleWhole)
{
    dialog->show();
    const QTreeView *list = dialog->findChild<QTreeView *>("treeView_Pages");
    const QModelIndex title = list->model()->index(0, 0);
    ASSERT_EQ(title.data().toString(), "Exposure");
    EXPECT_GE(list->visualRect(title).width(), list->sizeHintForIndex(title).width());
}

// The processor camera has no exposure controls the page can drive: its
// Sensor Control dialog says so rather than showing an empty frame.
TEST(BoardSensorControl, ProcessorCameraSaysWhyItHasNoPages)
{
    offscreen_application();
    std::unique_ptr<CApBase> ap;
    open_board_camera(ap, 1, "NV1550");
    if (!HasFatalFailure()) {
        SensorCtrlDlg dialog(nullptr, ap->m_pSensorState);
        dialog.addPages();
        dialog.show();
        EXPECT_EQ(dialog.currentPage(), nullptr);
        const QLabel *why = dialog.findChild<QLabel *>("label_NoPages");
        ASSERT_NE(why, nullptr);
        EXPECT_TRUE(why->isVisible());
        EXPECT_TRUE(why->text().startsWith("No pages for NV1550:")) << why->text().toStdString();
    }
    ap.reset();
    CApBase::Cleanup();
}

// The global gain of the page is the sensor family's analog stage: the gain
// the page shows, the code the board holds and how much brighter the board's
// frame gets agree, whether the demo's presets or the page's slider set it.
struct AnalogCase {
    const char *name;
    const char *presetSection; // or null: the slider moves to `slid`
    double slid;
    mi_u32 code;
    const char *shown;
    double gain;
    friend void PrintTo(const AnalogCase &c, std::ostream *os) { *os << c.name; }
};

class BoardAnalogGain : public BoardExposure, public ::testing::WithParamInterface<AnalogCase> {};

TEST_P(BoardAnalogGain, PageBoardAndFrameAgree)
{
    const AnalogCase &c = GetParam();
    // A grey field dim enough not to clip at the top gain.
    set("TEST_PATTERN_MODE", 1);
    set("COARSE_INTEGRATION_TIME", 0x0100);
    const double atDefault = greyAbovePedestal();
    ASSERT_GT(atDefault, 100);
    ASSERT_EQ(child<QLabel>("label_Global")->text(), "Analog");
    if (c.presetSection) {
        char preset[1024] = {};
        ASSERT_EQ(mi_DefaultIniFile(ap->m_pCamera, preset, sizeof preset), 0);
        set("ANALOG_GAIN", 0x20); // the section brings the gain back
        ASSERT_EQ(ap->LoadIniPreset(preset, c.presetSection), MI_INI_SUCCESS);
        set("TEST_PATTERN_MODE", 1);
        set("COARSE_INTEGRATION_TIME", 0x0100);
    } else {
        QSlider *slider = child<QSlider>("horizontalSlider_Global");
        ASSERT_TRUE(slider->isVisibleTo(page)) << "the family's gain steps are many: a slider";
        slider->setValue(misc_calcGlobalGainValueStep(ap->m_pSensorState->pSensorControl, c.slid));
    }
    dialog->refresh(false);
    EXPECT_EQ(board("ANALOG_GAIN"), c.code);
    EXPECT_EQ(child<QLineEdit>("lineEdit_Global")->text(), c.shown);
    // The description's own code is the family's lowest analog gain.
    EXPECT_NEAR(greyAbovePedestal() / atDefault, c.gain / 1.234375, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Demo, BoardAnalogGain,
                         ::testing::Values(AnalogCase{"PresetInitialization", "Demo Initialization", 0, 0x06, "1.234",
                                                      1.234375},
                                           AnalogCase{"SliderToTwo", nullptr, 2.0, 0x10, "2.000", 2.0},
                                           AnalogCase{"SliderToTheTop", nullptr, 8.0, 0x30, "8.000", 8.0}),
                         [](const auto &info) { return std::string(info.param.name); });

// The board's description as the sensor of another part: the record
// started again for that part and the dialog made anew over it.
class BoardAsPart : public BoardExposure {
  protected:
    // Whether the part has an Exposure page there.
    bool pageAsPart(unsigned part)
    {
        dialog.reset();
        _mi_sensorControl_t *record = ap->m_pSensorState->pSensorControl;
        ap->m_pCamera->sensor->sensor_type = part;
        misc_destroySensorControl(record);
        misc_initSensorControl(ap->m_pCamera, record);
        dialog = std::make_unique<SensorCtrlDlg>(nullptr, ap->m_pSensorState);
        dialog->addPages();
        dialog->selectPage("Exposure");
        page = dialog->currentPage();
        return page && page->objectName() == "SC_Exposure";
    }
    void asPart(unsigned part) { ASSERT_TRUE(pageAsPart(part)) << "part " << part << " has an Exposure page"; }
    // The gain registers as the board holds them.
    std::vector<mi_u32> gains()
    {
        std::vector<mi_u32> codes;
        for (const char *reg : {"ANALOG_GAIN", "RED_GAIN", "GREEN1_GAIN", "GREEN2_GAIN", "BLUE_GAIN"})
            codes.push_back(board(reg));
        return codes;
    }
};

// A gain field of the page and the register its text is read from.
struct GainField {
    unsigned part;
    const char *edit;
    const char *reg;
    mi_u32 top;    // the register's highest code
    mi_u32 stride; // 1: every code; else a sweep and the top
    friend void PrintTo(const GainField &c, std::ostream *os) { *os << "part " << c.part << " " << c.edit; }
};

class BoardGainCodes : public BoardAsPart, public ::testing::WithParamInterface<GainField> {};

// Every code of the register (or a sweep of them), set on the board and
// shown by the page: Return pressed three times on the text as shown changes
// no gain on the board and leaves the text as it was. A ladder shows a code
// off its steps as the nearest step's gain, whose code is another.
TEST_P(BoardGainCodes, ReturnOnTheShownGainKeepsEveryCode)
{
    const GainField &c = GetParam();
    asPart(c.part);
    if (HasFatalFailure())
        return;
    QLineEdit *edit = child<QLineEdit>(c.edit);
    ASSERT_TRUE(edit->isVisibleTo(page) && edit->isEnabled()) << "the page shows the gain";
    std::ostringstream moved;
    int count = 0;
    std::vector<mi_u32> codes;
    for (mi_u32 code = 0; code < c.top; code += c.stride)
        codes.push_back(code);
    codes.push_back(c.top);
    for (mi_u32 code : codes) {
        set(c.reg, code);
        dialog->refresh(false);
        const QString shown = edit->text();
        const std::vector<mi_u32> before = gains();
        for (int press = 0; press < 3; ++press)
            QTest::keyClick(edit, Qt::Key_Return);
        const std::vector<mi_u32> after = gains();
        if ((after != before || edit->text() != shown) && count++ < 8) {
            moved << " 0x" << std::hex << code << " \"" << shown.toStdString() << "\" ->";
            for (mi_u32 g : after)
                moved << " 0x" << g;
            moved << std::dec << " \"" << edit->text().toStdString() << "\";";
        }
    }
    EXPECT_EQ(count, 0) << "codes moved (analog, red, green1, green2, blue):" << moved.str();
}

// The parts whose page on the board's description shows the colour gains
// (their family names the board's registers); 84, 89 and 98 show its analog
// gain too. The ladders the board's own part shares are walked whole, the
// others swept.
const unsigned kColourParts[] = {23, 25, 27, 33, 34, 38, 39, 41, 42, 43, 46,  47,  48,  50,  51,  52,
                                 54, 55, 56, 57, 59, 60, 61, 62, 63, 64, 65,  66,  67,  68,  69,  70,
                                 72, 74, 75, 76, 77, 78, 79, 80, 82, 84, 87,  88,  89,  90,  91,  92,
                                 93, 98, 100, 104, 106, 108, 115};
const unsigned kAnalogParts[] = {84, 89, 98};

std::vector<GainField> gain_fields()
{
    std::vector<GainField> fields;
    for (unsigned part : kAnalogParts)
        fields.push_back({part, "lineEdit_Global", "ANALOG_GAIN", 0xFF, 1});
    for (unsigned part : kColourParts) {
        const bool whole = std::find(std::begin(kAnalogParts), std::end(kAnalogParts), part) != std::end(kAnalogParts);
        for (const auto &[edit, reg] : {std::pair<const char *, const char *>{"lineEdit_Red", "RED_GAIN"},
                                        {"lineEdit_Green", "GREEN1_GAIN"},
                                        {"lineEdit_Blue", "BLUE_GAIN"}})
            fields.push_back({part, edit, reg, 0x7FF, whole ? 1u : 13u});
    }
    return fields;
}

INSTANTIATE_TEST_SUITE_P(Demo, BoardGainCodes, ::testing::ValuesIn(gain_fields()), [](const auto &info) {
    return "Part" + std::to_string(info.param.part) + info.param.edit;
});

// The table above is every part whose Exposure page on the board's
// description shows a gain field that is read from the board's registers.
TEST_F(BoardAsPart, EveryPartShowingABoardGainIsWalked)
{
    std::set<std::pair<unsigned, std::string>> listed, shown;
    for (const GainField &f : gain_fields())
        listed.insert({f.part, f.edit});
    const _mi_sensorControl_t *record = ap->m_pSensorState->pSensorControl;
    for (unsigned part = 1; part <= 118; ++part) {
        if (!pageAsPart(part))
            continue;
        const struct {
            const char *edit;
            const char *reg;
        } fields[] = {{"lineEdit_Global", record->global_gain_reg},
                      {"lineEdit_Red", record->red_gain_reg},
                      {"lineEdit_Green", record->green1_gain_reg},
                      {"lineEdit_Blue", record->blue_gain_reg}};
        for (const auto &f : fields)
            if (child<QLineEdit>(f.edit)->isVisibleTo(page) && mi_ExistsRegister(ap->m_pCamera, f.reg))
                shown.insert({part, f.edit});
    }
    std::string missing;
    for (const auto &[part, edit] : shown)
        if (!listed.count({part, edit}))
            missing += " " + std::to_string(part) + " " + edit;
    EXPECT_EQ(missing, "");
}

class BoardShownTime : public BoardExposure, public ::testing::WithParamInterface<bool> {};

// The integration time shown, rounded to the slider's step or not: Return
// pressed three times on it leaves the board's rows as they were, from one
// row to the frame's length and past it.
TEST_P(BoardShownTime, ReturnOnTheShownTimeKeepsTheRows)
{
    ap->m_pColorPipe->SetState(ROUND_EXPOSURE, GetParam() ? 1 : 0);
    QLineEdit *time = child<QLineEdit>("lineEdit_Exposure");
    std::vector<mi_u32> rows;
    for (mi_u32 r = 1; r <= 0x1400; r += r < 64 ? 1 : 37)
        rows.push_back(r);
    std::ostringstream moved;
    int count = 0;
    for (mi_u32 r : rows) {
        set("COARSE_INTEGRATION_TIME", r);
        dialog->refresh(false);
        const QString shown = time->text();
        for (int press = 0; press < 3; ++press)
            QTest::keyClick(time, Qt::Key_Return);
        if (integration() != r && count++ < 5)
            moved << " " << r << " rows shown as \"" << shown.toStdString() << "\" became " << integration() << ";";
    }
    EXPECT_EQ(count, 0) << moved.str();
}

INSTANTIATE_TEST_SUITE_P(Demo, BoardShownTime, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Rounded" : "AsInForce"; });

class BoardTopColourGain : public BoardAsPart, public ::testing::WithParamInterface<unsigned> {};

// The colour slider at its top writes the code of the top gain, which the
// field shows, and Return on that text keeps it.
TEST_P(BoardTopColourGain, TopStepIsTheTopGainsCode)
{
    asPart(GetParam());
    if (HasFatalFailure())
        return;
    QSlider *slider = child<QSlider>("horizontalSlider_Red");
    slider->setValue(slider->maximum());
    dialog->refresh(false);
    EXPECT_EQ(board("RED_GAIN"), 0x7FFu);
    EXPECT_EQ(child<QLineEdit>("lineEdit_Red")->text().toStdString(), "15.992");
    QTest::keyClick(child<QLineEdit>("lineEdit_Red"), Qt::Key_Return);
    EXPECT_EQ(board("RED_GAIN"), 0x7FFu);
}

INSTANTIATE_TEST_SUITE_P(Demo, BoardTopColourGain, ::testing::Values(84u, 89u),
                         [](const auto &info) { return "Part" + std::to_string(info.param); });

// Host automatic exposure switched on from the page, run by the display's
// own frame road: each board frame is measured, the writes the step queues
// reach the board's registers, and the next board frame shows them.
struct AeCase {
    const char *name;
    mi_u32 pattern;
    mi_u32 rows;   // where the integration starts
    mi_u32 analog; // and the analog gain code; 0 keeps the description's
    friend void PrintTo(const AeCase &c, std::ostream *os) { *os << c.name; }
};

class BoardAutoExposure : public BoardExposure, public ::testing::WithParamInterface<AeCase> {
  protected:
    // One frame through the display's stages, counted as the display thread
    // counts it; the luma of the image shown, in percent, over the zone the
    // exposure measures (the middle half each way).
    double showFrame()
    {
        grab();
        CDisplay &display = *ap->m_pDisplay;
        unsigned char *rgb = display.ColorPipe(frame.data(), static_cast<unsigned>(frame.size()));
        display.m_DisplayFrames++;
        const int w = ap->m_pColorPipe->m_nOutWidth, h = ap->m_pColorPipe->m_nOutHeight;
        EXPECT_NE(rgb, nullptr);
        if (!rgb || w < 4 || h < 4)
            return -1;
        double sum = 0;
        long n = 0;
        for (int y = h / 4; y < 3 * h / 4; y += 4)
            for (int x = w / 4; x < 3 * w / 4; x += 4, ++n) {
                const unsigned char *p = rgb + 4 * (size_t(y) * w + x);
                sum += (p[0] + 2 * p[1] + p[2]) / 4.0;
            }
        return 100 * sum / n / 255;
    }
    double target() const { return ap->m_pColorPipe->ExposureModel()->m_dLumaTarget; }
    // The share of the last frame's samples at the top code, over the same
    // middle half: saturated colour bars read near a mid-grey target, so
    // the luma alone cannot tell a saturated picture.
    double clippedShare() const
    {
        const unsigned top = (1u << ap->m_pCamera->sensor->pixel_bits) - 1;
        long clipped = 0, n = 0;
        for (size_t y = 270; y < 810; y += 4)
            for (size_t x = 480; x < 1440; x += 3, ++n) {
                const size_t at = (y * 1920 + x) * 2;
                clipped += unsigned(frame[at] | frame[at + 1] << 8) >= top;
            }
        return double(clipped) / n;
    }
};

// The board streams 30 frames a second; 90 frames are three seconds of it.
// The control law damps by the frame rate, so a slower test run converges
// in fewer frames, never in more.
constexpr int kFrameBudget = 90;
// Two exposure steps (every fifth frame) in the dead band count as settled.
constexpr int kSettledFrames = 10;
// Above this share of clipped samples a frame is saturated.
constexpr double kSaturated = 0.25;

TEST_P(BoardAutoExposure, SettlesOnTheTargetWithinThreeSecondsOfFrames)
{
    const AeCase &c = GetParam();
    set("TEST_PATTERN_MODE", c.pattern);
    set("COARSE_INTEGRATION_TIME", c.rows);
    if (c.analog)
        set("ANALOG_GAIN", c.analog);
    const mi_u32 frameLines = board("FRAME_LENGTH_LINES"), analog = board("ANALOG_GAIN");
    QCheckBox *ae = child<QCheckBox>("checkBox_AE");
    ASSERT_TRUE(ae->isEnabled());
    ae->click();
    ASSERT_EQ(ap->m_pColorPipe->GetState(AUTO_EXPOSURE), 1);
    const double start = showFrame();
    ASSERT_TRUE(std::fabs(start - target()) > 20 || clippedShare() > kSaturated)
        << "a start far from the target or saturated";
    int settled = 0, frames = 1;
    double luma = start, clipped = clippedShare();
    for (mi_u32 rows = c.rows; frames < kFrameBudget && settled < kSettledFrames; ++frames) {
        const bool saturated = clipped > kSaturated;
        luma = showFrame();
        clipped = clippedShare();
        // The dead band of the default stability (6 %), and two points for
        // the display's rounding; a clipped picture is not on its target.
        const bool onTarget = std::fabs(luma - target()) <= target() * 0.06 + 2 && clipped < 0.01;
        settled = onTarget ? settled + 1 : 0;
        ASSERT_EQ(ap->m_pColorPipe->GetState(SOFTWARE_GAIN), 1000) << "the board's registers reach the target";
        const mi_u32 now = integration();
        if (saturated) {
            ASSERT_LE(now, rows) << "a saturated picture's integration was raised, frame " << frames;
        }
        // These scenes reach their target inside the frame at a gain under
        // the soft limit: no step may stretch the frame and slow the board.
        if (now != c.rows) {
            ASSERT_LE(now, frameLines) << "the integration passed the frame, frame " << frames;
        }
        rows = now;
    }
    EXPECT_EQ(settled, kSettledFrames) << "from " << start << " % the image reached " << luma << " % for a target of "
                                       << target() << " % in " << frames << " frames, " << 100 * clipped
                                       << " % of it clipped";
    EXPECT_TRUE(integration() != c.rows || board("ANALOG_GAIN") != analog) << "the exposure moved on the board";
}

// Saturated from the integration of a whole frame and analog gains of 8 and
// 4: the colour bars clip to a picture whose mean is near the target. From
// one row the bars are black: no sample of the centre reaches a luma code.
INSTANTIATE_TEST_SUITE_P(Demo, BoardAutoExposure,
                         ::testing::Values(AeCase{"SceneFromDark", 0, 0x0021, 0}, AeCase{"SceneFromOneRow", 0, 1, 0},
                                           AeCase{"GreyFromSaturation", 1, 0x1000, 0},
                                           AeCase{"SceneFromSaturationAtAnalog8", 0, 0x0465, 0x30},
                                           AeCase{"SceneFromSaturationAtAnalog4", 0, 0x0465, 0x20}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
