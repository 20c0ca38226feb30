// Every control of the control pages that shows a pipeline state, on the
// demonstration board: the state is changed behind the page's back, as a
// preset or a script changes it, the window refreshes as it does, and the
// control then shows the value in force; Return in a field that shows it
// keeps that value.
#include "demo_board_rig.h"

#include "gui/dialogs/presetsdlg.h"
#include "gui/pages/imagectrldlg.h"
#include "gui/pages/treepropertydlg.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_integ.h"
#include "temp_folder.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

enum Kind { Field, Box, InvertedBox, Radio, Combo, ListItem };

// A control of a page and one value of the state it shows.
struct Shown {
    const char *name;
    const char *page;   // "Exposure" is Sensor Control's; the others Image Control's
    const char *object; // the field, box, combo or list; for a radio group the button checked, "" for none
    Kind kind;
    const char *state;
    int value;
    const char *text;            // a field's text (trimmed), a combo's index, a list row
    const char *given = nullptr; // a state the control needs set first, to 1
};

// The buttons of the radio groups, as a radio row names its group by state.
const std::vector<std::pair<std::string, std::vector<const char *>>> kGroups = {
    {"True Black Enable", {"radioButton_BlackAuto", "radioButton_BlackOff", "radioButton_BlackOn"}},
    {"Deinterlace Mode",
     {"radioButton_DelaceAuto", "radioButton_DelaceOff", "radioButton_DelaceTop", "radioButton_DelaceBottom"}},
    {"X Offset", {"radioButton_Bayer0", "radioButton_Bayer1", "radioButton_Bayer2", "radioButton_Bayer3"}},
};

const std::vector<Shown> kControls = {
    {"BlackLevel40", "Data Interpretation", "lineEdit_BlackLevel", Field, "True Black Level", 40, "40",
     "True Black Enable"},
    {"BlackLevel100", "Data Interpretation", "lineEdit_BlackLevel", Field, "True Black Level", 100, "100",
     "True Black Enable"},
    {"BlackOff", "Data Interpretation", "radioButton_BlackOff", Radio, "True Black Enable", 0, ""},
    {"BlackOn", "Data Interpretation", "radioButton_BlackOn", Radio, "True Black Enable", 1, ""},
    {"BlackAuto", "Data Interpretation", "radioButton_BlackAuto", Radio, "True Black Enable", 2, ""},
    {"BlackNoButton", "Data Interpretation", "", Radio, "True Black Enable", 3, ""},
    {"DelaceOff", "Data Interpretation", "radioButton_DelaceOff", Radio, "Deinterlace Mode", 0, ""},
    {"DelaceTop", "Data Interpretation", "radioButton_DelaceTop", Radio, "Deinterlace Mode", 1, ""},
    {"DelaceBottom", "Data Interpretation", "radioButton_DelaceBottom", Radio, "Deinterlace Mode", 2, ""},
    {"PhaseOne", "Data Interpretation", "radioButton_Bayer1", Radio, "X Offset", 1, ""},
    {"PhaseZero", "Data Interpretation", "radioButton_Bayer0", Radio, "X Offset", 0, ""},
    {"BayerAutoOff", "Data Interpretation", "checkBox_BayerAuto", Box, "Auto Offset", 0, ""},
    {"BayerAutoOn", "Data Interpretation", "checkBox_BayerAuto", Box, "Auto Offset", 1, ""},
    {"LumaAutoOff", "Data Interpretation", "checkBox_LumaAuto", Box, "Auto Luma Range", 0, ""},
    {"LumaAutoOn", "Data Interpretation", "checkBox_LumaAuto", Box, "Auto Luma Range", 1, ""},
    {"LumaLo", "Data Interpretation", "lineEdit_Black", Field, "Luma Lo", 16, "16"},
    {"LumaHi", "Data Interpretation", "lineEdit_White", Field, "Luma Hi", 235, "235"},
    {"ChannelBlue", "Data Interpretation", "comboBox_Channel", Combo, "Output Channel", 3, "3"},
    {"ChannelAll", "Data Interpretation", "comboBox_Channel", Combo, "Output Channel", 0, "0"},
    {"BlackAndWhite", "Data Interpretation", "comboBox_BwColor", Combo, "Output BwColor", 1, "1"},
    {"Colour", "Data Interpretation", "comboBox_BwColor", Combo, "Output BwColor", 0, "0"},
    {"Frames", "Snapshot", "lineEdit_Frames", Field, "Num Capture Frames", 7, "7"},
    {"AverageOn", "Snapshot", "checkBox_Average", Box, "Still Capture Average", 1, ""},
    {"AverageOff", "Snapshot", "checkBox_Average", Box, "Still Capture Average", 0, ""},
    {"Delay", "Snapshot", "lineEdit_Delay", Field, "Delay before snap", 250, "250"},
    {"GlobalResetOn", "Snapshot", "checkBox_GlobalReset", Box, "Still Global Reset", 1, ""},
    {"GlobalResetOff", "Snapshot", "checkBox_GlobalReset", Box, "Still Global Reset", 0, ""},
    {"ContinuousGrrOn", "Snapshot", "checkBox_ContinuousGrr", Box, "Continuous GRR", 1, ""},
    {"ContinuousGrrOff", "Snapshot", "checkBox_ContinuousGrr", Box, "Continuous GRR", 0, ""},
    {"FirmwareTimeout", "Snapshot", "lineEdit_SocTimeout", Field, "Still Capture Timeout", 7, "7.0"},
    {"SaveRawOff", "Image Save Options", "listWidget_Raw", ListItem, "Save RAW", 0, "0"},
    {"SaveDngOn", "Image Save Options", "listWidget_Raw", ListItem, "Save DNG", 1, "7"},
    {"SaveHexOn", "Image Save Options", "listWidget_Raw", ListItem, "Save HEX", 1, "1"},
    {"SaveItxOn", "Image Save Options", "listWidget_Raw", ListItem, "Save ITX", 1, "2"},
    {"SaveCcrOn", "Image Save Options", "listWidget_Raw", ListItem, "Save CCR", 1, "3"},
    {"SaveDxrOn", "Image Save Options", "listWidget_Raw", ListItem, "Save DXR", 1, "4"},
    {"SaveRawPngOn", "Image Save Options", "listWidget_Raw", ListItem, "Save RAW PNG", 1, "5"},
    {"SaveRawJpegOn", "Image Save Options", "listWidget_Raw", ListItem, "Save RAW JPEG", 1, "6"},
    {"SaveBmpOff", "Image Save Options", "listWidget_Rgb", ListItem, "Save 24bpp BMP", 0, "0"},
    {"SavePngOn", "Image Save Options", "listWidget_Rgb", ListItem, "Save PNG", 1, "1"},
    {"SaveTiffOn", "Image Save Options", "listWidget_Rgb", ListItem, "Save 48bpp COLOR TIFF", 1, "2"},
    {"SaveJpegOn", "Image Save Options", "listWidget_Rgb", ListItem, "Save JPEG", 1, "3"},
    {"Quality", "Image Save Options", "lineEdit_Quality", Field, "JPEG Quality (1-100)", 55, "55", "Save JPEG"},
    {"TextOff", "Image Save Options", "checkBox_Txt", Box, "Save TXT", 0, ""},
    {"RectangleOn", "Image Save Options", "checkBox_MouseRect", Box, "Save Selection Rectangle", 1, ""},
    {"AutoExposureOn", "Exposure", "checkBox_AE", Box, "Auto Exposure", 1, ""},
    {"AutoExposureOff", "Exposure", "checkBox_AE", Box, "Auto Exposure", 0, ""},
    {"FreezeOn", "Exposure", "checkBox_Freeze", Box, "Auto Exposure Freeze Gains", 1, ""},
    {"FreezeOff", "Exposure", "checkBox_Freeze", Box, "Auto Exposure Freeze Gains", 0, ""},
    {"NormalisedGains", "Exposure", "checkBox_Absolute", InvertedBox, "Show Min Gain As 1", 1, ""},
    {"AbsoluteGains", "Exposure", "checkBox_Absolute", InvertedBox, "Show Min Gain As 1", 0, ""},
};

// How the change reaches the page: a preset run from the presets dialog
// while the user keeps the camera stopped; or a script's change followed by
// the Refresh button while the keyboard focus rests in the page's field.
enum Route { PresetWhileStopped, RefreshWithFocusInTheField };

struct Case {
    Shown shown;
    Route route;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.shown.name;
}

class PanesInForce : public DemoBoardWindow, public ::testing::WithParamInterface<Case> {
  protected:
    TreePropertyDlg *pagesOf(const Shown &s)
    {
        if (std::string(s.page) == "Exposure")
            return window->findChild<SensorCtrlDlg *>();
        return window->findChild<ImageCtrlDlg *>();
    }
    void runPreset(const Shown &s)
    {
        const std::string path = folder.path() + "/in_force.ini";
        std::ofstream(path) << "[In Force]\nSTATE=" << s.state << "," << s.value << "\n";
        auto *presets = window->findChild<PresetsDlg *>();
        ASSERT_NE(presets, nullptr);
        presets->setIniFilePath(QString::fromStdString(path));
        presets->loadSection("In Force");
        QApplication::processEvents();
    }
    CColorPipe *pipe() { return window->camera()->m_pColorPipe; }
    // What the control shows, as the row's text says it.
    std::string shown(QWidget *page, const Shown &s)
    {
        switch (s.kind) {
        case Field:
            return page->findChild<QLineEdit *>(s.object)->text().trimmed().toStdString();
        case Combo:
            return std::to_string(page->findChild<QComboBox *>(s.object)->currentIndex());
        default:
            return "";
        }
    }
    TempFolder folder;
};

} // namespace

TEST_P(PanesInForce, ShowsTheValueInForce)
{
    const Shown &s = GetParam().shown;
    TreePropertyDlg *pages = pagesOf(s);
    ASSERT_NE(pages, nullptr);
    pages->selectPage(s.page);
    QWidget *page = pages->currentPage();
    ASSERT_NE(page, nullptr) << s.page;
    if (s.given)
        pipe()->SetState(s.given, 1);
    const int other = s.value == 0 ? 1 : 0;
    pipe()->SetState(s.state, other);
    pages->refresh(false);
    if (GetParam().route == PresetWhileStopped) {
        ASSERT_EQ(window->playStateInForce(), 0);
        ASSERT_NO_FATAL_FAILURE(runPreset(s));
        EXPECT_FALSE(window->refreshPending()) << "the panes wait for a Play";
    } else {
        QLineEdit *field = page->findChild<QLineEdit *>(s.object);
        pages->show();
        QApplication::setActiveWindow(pages);
        field->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(field->hasFocus());
        pipe()->SetState(s.state, s.value);
        pages->findChild<QPushButton *>("pushButton_Refresh")->click();
    }
    ASSERT_EQ(pipe()->GetState(s.state), s.value) << "the state did not take the value";
    switch (s.kind) {
    case Field:
    case Combo:
        EXPECT_EQ(shown(page, s), s.text);
        break;
    case Box:
    case InvertedBox:
        EXPECT_EQ(page->findChild<QCheckBox *>(s.object)->isChecked(), (s.value != 0) == (s.kind == Box));
        break;
    case Radio:
        for (const auto &[state, buttons] : kGroups) {
            if (state != s.state)
                continue;
            for (const char *b : buttons)
                EXPECT_EQ(page->findChild<QRadioButton *>(b)->isChecked(), std::string(b) == s.object) << b;
        }
        break;
    case ListItem: {
        const QListWidgetItem *item = page->findChild<QListWidget *>(s.object)->item(std::stoi(s.text));
        EXPECT_EQ(item->checkState(), s.value ? Qt::Checked : Qt::Unchecked);
        break;
    }
    }
    if (s.kind != Field)
        return;
    QTest::keyClick(page->findChild<QLineEdit *>(s.object), Qt::Key_Return);
    EXPECT_EQ(pipe()->GetState(s.state), s.value) << "Return on the value shown changed it";
    EXPECT_EQ(shown(page, s), s.text);
}

namespace {

std::vector<Case> cases(Route route)
{
    std::vector<Case> out;
    for (const Shown &s : kControls)
        // The fields this sensor leaves reachable: the firmware time-out is
        // hidden, the luma range disabled for its Bayer data.
        if (route == PresetWhileStopped ||
            (s.kind == Field &&
             !std::set<std::string>{"lineEdit_SocTimeout", "lineEdit_Black", "lineEdit_White"}.count(s.object)))
            out.push_back({s, route});
    return out;
}

auto case_name = [](const auto &info) { return std::string(info.param.shown.name); };

} // namespace

INSTANTIATE_TEST_SUITE_P(AfterAPreset, PanesInForce, ::testing::ValuesIn(cases(PresetWhileStopped)), case_name);
INSTANTIATE_TEST_SUITE_P(FocusInTheField, PanesInForce, ::testing::ValuesIn(cases(RefreshWithFocusInTheField)),
                         case_name);

namespace {

// The Exposure page's slider over the exposure range of the row time in
// force, after a write that lengthens the rows fourfold and the
// integration time near its longest.
enum SliderRoute { WrittenWhileShown, RefreshPressed };

class ExposureSlider : public DemoBoardWindow, public ::testing::WithParamInterface<SliderRoute> {};

} // namespace

TEST_P(ExposureSlider, CoversTheTimeInForce)
{
    QWidget *page = exposurePage();
    ASSERT_NE(page, nullptr);
    auto *slider = page->findChild<QSlider *>("horizontalSlider_Exposure");
    _mi_sensorControl_t *record = window->camera()->m_pSensorControl;
    const mi_u32 length = board("LINE_LENGTH_PCK");
    if (GetParam() == WrittenWhileShown) {
        set("LINE_LENGTH_PCK", length * 4);
        set("COARSE_INTEGRATION_TIME", 0xFF00);
    } else {
        // Past the window, as a script's raw writes go: only the Refresh
        // button tells the page.
        ASSERT_EQ(mi_WriteSensorRegStr(cam(), "LINE_LENGTH_PCK", "", length * 4), MI_CAMERA_SUCCESS);
        ASSERT_EQ(mi_WriteSensorRegStr(cam(), "COARSE_INTEGRATION_TIME", "", 0xFF00), MI_CAMERA_SUCCESS);
        misc_getExposure(record);
        dialog->findChild<QPushButton *>("pushButton_Refresh")->click();
    }
    QApplication::processEvents();
    const double seconds = record->exposure;
    EXPECT_EQ(slider->value(), ControlPage::nice_exposure(seconds))
        << "range " << slider->minimum() << ".." << slider->maximum() << " for " << seconds << " s";
    EXPECT_EQ(slider->maximum(), ControlPage::nice_exposure(misc_getExposureMax(record)));
}

INSTANTIATE_TEST_SUITE_P(Routes, ExposureSlider, ::testing::Values(WrittenWhileShown, RefreshPressed),
                         [](const auto &info) {
                             return std::string(info.param == WrittenWhileShown ? "WrittenWhileShown"
                                                                                : "RefreshPressed");
                         });

namespace {

// A gain field of the Exposure page over every code of its register: the
// code written behind the page's back is shown, and Return on the gain as
// shown leaves the register on that code.
struct GainField {
    const char *field;
    const char *reg;
};

void PrintTo(const GainField &g, std::ostream *os)
{
    *os << g.reg;
}

class GainTypedBack : public DemoBoardWindow, public ::testing::WithParamInterface<GainField> {};

} // namespace

TEST_P(GainTypedBack, KeepsEveryCode)
{
    const GainField &g = GetParam();
    QWidget *page = exposurePage();
    ASSERT_NE(page, nullptr);
    QLineEdit *field = page->findChild<QLineEdit *>(g.field);
    const mi_u32 mask = mi_FindRegister(cam(), g.reg)->mask;
    int changed = 0, tried = 0;
    std::string first;
    for (mi_u32 code = 0; code <= mask; ++code) {
        set(g.reg, code);
        if (board(g.reg) != code)
            continue; // a code the sensor does not keep
        const QString shown = field->text();
        QTest::keyClick(field, Qt::Key_Return);
        ++tried;
        if (board(g.reg) == code)
            continue;
        if (changed++ < 3)
            first += std::to_string(code) + " shown as " + shown.toStdString() + " became " +
                     std::to_string(board(g.reg)) + "; ";
    }
    EXPECT_EQ(changed, 0) << "of " << tried << ": " << first;
}

INSTANTIATE_TEST_SUITE_P(Codes, GainTypedBack,
                         ::testing::Values(GainField{"lineEdit_Red", "RED_GAIN"},
                                           GainField{"lineEdit_Green", "GREEN1_GAIN"},
                                           GainField{"lineEdit_Blue", "BLUE_GAIN"}),
                         [](const auto &info) { return std::string(info.param.reg); });
