/*
 * Drives the exposure page through its own widgets and checks three results: the register writes
 * it asks the host for, the gains and exposure the sensor-control record then holds, and the
 * pipeline states it sets. A typed or dragged value goes from the page to host_write(), which
 * writes the simulated sensor, updates the record and tells the dialog, so the page redraws from
 * what was really written. Tests call describe() first and build() second; a part number, version
 * or image type is overridden between the two. build() empties both logs, so later checks see only
 * what the test itself caused.
 */
#include "pages_rig.h"

#include "gui/pages/sc_exposure.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_sensorreg.h"
#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_regcontrol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

// A host whose writes reach the sensor-control record and the dialog's
// monitors, as the camera object's do.
struct ExposureHost : pages_rig::Host {
    // Not owned: the fixture's control object, set in SetUp() before a page can write.
    _mi_sensorControl_t *record = nullptr;
    // Null until build() sets it; host_write() then skips the monitors.
    TreePropertyDlg *dialog = nullptr;
};

// Stands in for the host's register write. It returns 1 for a name the loaded sensor lacks,
// leaving device, record and dialog alone, and otherwise the result of the device write.
int host_write(void *context, const char *name, unsigned value)
{
    auto *h = static_cast<ExposureHost *>(context);
    // Logged before the lookup, so a write to an unknown register name still shows up in the log.
    h->calls.push_back("set " + std::string(name) + "=" + std::to_string(value));
    _mi_reg_data_t *reg = mi_FindRegister(h->camera, name);
    if (!reg)
        return 1;
    // The old value has to be read before the write, because misc_regControl() is given both the
    // old and the new one.
    mi_u32 old = 0;
    mi_ReadSensorReg(h->camera, reg, &old);
    const int result = mi_WriteSensorReg(h->camera, reg, value);
    // The record is updated before the dialog hears of the change, so a page that redraws on the
    // notice already finds the new gain or exposure there.
    misc_regControl(h->record, reg, old, value, reg->mask, 0);
    // A register without an address space record is reported as type 0, value 0.
    const _mi_addr_space_t *space = reg->addr_space_rec;
    if (h->dialog)
        h->dialog->Check(space ? space->type : 0, space ? space->value : 0, reg->reg_addr, value, 0);
    return result;
}

// Only logs the request and its push flag as "play <request> <push>", in the same list as the
// writes, so a test can check how the two interleave.
int host_play_state(void *context, int request, int push)
{
    static_cast<ExposureHost *>(context)->calls.push_back("play " + std::to_string(request) + " " +
                                                          std::to_string(push));
    return 0;
}

// One state notice from the pipeline, together with the ratio-update flag as it stood at that
// moment.
struct StateSeen {
    int state;
    int value;
    bool ratioOnly;
    bool operator==(const StateSeen &o) const
    {
        return state == o.state && value == o.value && ratioOnly == o.ratioOnly;
    }
};

// Lets a failed comparison of notice lists print readable entries, such as "5=2000 (ratio only)"
// for state 5.
std::ostream &operator<<(std::ostream &os, const StateSeen &s)
{
    return os << s.state << "=" << s.value << (s.ratioOnly ? " (ratio only)" : "");
}

// The registers of a raw sensor with four colour gains and an analogue
// global gain, plus what the firmware and embedded-statistics switches need.
const char *kRegisters = R"(LINE_LENGTH_PCK = {0x300C, CORE, 0xFFFF, RW, 0x0C80, "", ""}
FRAME_LENGTH_LINES = {0x300A, CORE, 0xFFFF, RW, 0x03DE, "", ""}
COARSE_INTEGRATION_TIME = {0x3012, CORE, 0xFFFF, RW, 0x0100, "", ""}
ANALOG_GAIN = {0x3028, CORE, 0xFFFF, RW, 0x0000, "", ""}
GREEN1_GAIN = {0x3056, CORE, 0xFFFF, RW, 0x0080, "", ""}
BLUE_GAIN = {0x3058, CORE, 0xFFFF, RW, 0x0080, "", ""}
RED_GAIN = {0x305A, CORE, 0xFFFF, RW, 0x0080, "", ""}
GROUPED_PARAMETER_HOLD = {0x0104, CORE, 0x00FF, RW, 0x0000, "", ""}
AE_TRACK_ALGO = {0xA804, CORE, 0xFFFF, RW, 0x0000, "", ""}
	{ AE_TRACK_EXEC_AUTOMATIC_EXPOSURE, 0x0001, RW, "", ""}
SYSMGR_NEXT_STATE = {0xDC00, CORE, 0x00FF, RW, 0x0000, "", ""}
COMMAND_REGISTER = {0x0080, CORE, 0xFFFF, RW, 0x0000, "", ""}
	{ DOORBELL, 0x8000, RW, "", ""}
	{ HOST_COMMAND, 0x7FFF, RW, "", ""}
SEQ_ERROR_CODE = {0x0082, CORE, 0xFFFF, RO, 0x0000, "", ""}
CMD_HANDLER_PARAMS_POOL_0 = {0xFC00, CORE, 0xFFFF, RW, 0x0000, "", ""}
SMIA_TEST = {0x3064, CORE, 0xFFFF, RW, 0x0000, "", ""}
	{ EMBEDDED_STATS_EN, 0x0080, RW, "", ""}
)";
// Kept apart from the other registers so that the support test can describe a sensor without it.
const char *kGreen2 = "GREEN2_GAIN = {0x305C, CORE, 0xFFFF, RW, 0x0080, \"\", \"\"}\n";

} // namespace

// Joins the host, the record and the pipeline around one page. SetUp() only wires the callbacks;
// no sensor is described and no page exists until the test calls describe() and build().
class ExposurePageTest : public PageTest {
  protected:
    void SetUp() override
    {
        PageTest::SetUp();
        ehost.record = control.get();
        state.pHostContext = &ehost;
        state.SetRegister = host_write;
        state.SetPlayState = host_play_state;
        // The lambda captures nothing and gets the fixture through the context pointer. It reads
        // m_bRatioUpdate while the notice is being delivered, because the flag is back at 0 by the
        // time the page has finished its update.
        pipe.m_pfnStateChanged = [](void *context, TState s, int value) {
            auto *t = static_cast<ExposurePageTest *>(context);
            t->seen.push_back({s, value, t->pipe.m_bRatioUpdate.load() != 0});
        };
        pipe.m_pStateContext = this;
    }
    void TearDown() override
    {
        // The pipeline was created on the record, so it is taken down before the record is.
        pipe.Destroy();
        misc_destroySensorControl(control.get());
        PageTest::TearDown();
    }
    // Describes the sensor (part 89 unless the test changes it afterwards)
    // and starts its record and pipeline.
    void describe(const std::string &registers = std::string(kRegisters) + kGreen2)
    {
        clear_test_registry();
        load(write("exposure.sdat", "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1890\"\nWIDTH = 640\nHEIGHT = 480\n"
                                    "IMAGE_TYPE = BAYER\nBITS_PER_CLOCK = 10\nCLOCKS_PER_PIXEL = 1\n"
                                    "SHIP_BASE_ADDRESS = 0x30\n[END]\n[OPTIONAL]\nREG_ADDR_SIZE = 16\n"
                                    "REG_DATA_SIZE = 16\n[END]\n[REGISTERS]\n" +
                                        registers + "[END]\n"));
        // The timing and gain registers as the sensor holds them.
        for (auto [address, value] : {std::pair<mi_u32, mi_u32>{0x300C, 3200}, {0x300A, 990}, {0x3012, 0x100},
                                      {0x3056, 0x80}, {0x3058, 0x80}, {0x305A, 0x80}, {0x305C, 0x80}})
            deviceReg(address) = value;
        // The order matters: the device registers are filled, the record is initialised from the
        // loaded camera, and the pipeline is created on that record last. Whatever an earlier
        // describe() left is destroyed on the way, so a test may describe again.
        misc_destroySensorControl(control.get());
        misc_initSensorControl(cam, control.get());
        ehost.camera = cam;
        state.pCamera = cam;
        pipe.Destroy();
        pipe.Create(control.get());
    }
    // Builds the page and makes it current.
    void build()
    {
        page = new SC_Exposure(dialog.get(), &state);
        // From here on host_write() also notifies the dialog, which is how a written value finds
        // its way back into the fields.
        ehost.dialog = dialog.get();
        dialog->addPage(QIcon(), "Exposure", page);
        dialog->finishedAddingPages();
        dialog->selectPage("Exposure");
        // Drops the writes and notices that building and first showing the page may have caused.
        ehost.calls.clear();
        seen.clear();
    }
    // Looks a widget up by its object name and type. findChild() gives null when either does not
    // match, so the name has to be the one the page uses.
    template <typename W> W *child(const char *name) { return page->findChild<W *>(name); }
    QString text(const char *edit) { return child<QLineEdit>(edit)->text(); }
    // Ends an entry the way a user does. With text, the field is emptied and typed key by key;
    // with null, Return is pressed on whatever the field shows.
    void enter(const char *edit, const char *typed)
    {
        QLineEdit *e = child<QLineEdit>(edit);
        if (typed) {
            e->clear();
            QTest::keyClicks(e, typed);
        }
        QTest::keyClick(e, Qt::Key_Return);
    }
    // Returns the register writes plus the calls that start with the prefix, in the order they
    // were made. "set" therefore gives the writes alone, and "play" gives writes and play requests
    // interleaved.
    std::vector<std::string> hostCalls(const char *prefix) const
    {
        std::vector<std::string> out;
        for (const std::string &c : ehost.calls)
            if (c.rfind("set ", 0) == 0 || c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }
    // Keeps the order of arrival and drops notices of other states, so a test can compare an exact
    // sequence without listing unrelated ones.
    std::vector<StateSeen> seenOf(std::initializer_list<int> states) const
    {
        std::vector<StateSeen> out;
        for (const StateSeen &s : seen)
            if (std::find(states.begin(), states.end(), s.state) != states.end())
                out.push_back(s);
        return out;
    }

    ExposureHost ehost;
    std::vector<StateSeen> seen;
    SC_Exposure *page = nullptr;
};

// ---- which sensors have the page -----------------------------------------------------

struct SupportCase {
    const char *name;
    unsigned part;
    bool green2;
    // Gives red the register name of green 1, so that two colours share one register.
    bool sameRedName;
    bool supported;
};

// GoogleTest finds this overload by argument type and prints the case by name instead of as raw
// bytes.
void PrintTo(const SupportCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExposureSupport : public ExposurePageTest, public ::testing::WithParamInterface<SupportCase> {};

TEST_P(ExposureSupport, FollowsPartAndGainRegisters)
{
    const SupportCase &c = GetParam();
    describe(c.green2 ? std::string(kRegisters) + kGreen2 : std::string(kRegisters));
    // Overrides the part only after describe(), which loads the sensor afresh.
    cam->sensor->sensor_type = c.part;
    if (c.sameRedName)
        strcpy(control->red_gain_reg, control->green1_gain_reg);
    // Asks a page that is never added to the dialog, since only the answer of IsSupported()
    // matters here.
    SC_Exposure probe(dialog.get(), &state);
    EXPECT_EQ(probe.IsSupported(), c.supported);
}

// Part 89 needs four separate gain registers: it fails both when red shares green 1's and when
// green 2 is absent. Parts 58 and 113 pass without green 2, while part 119 fails although every
// register is there.
INSTANTIATE_TEST_SUITE_P(Sensors, ExposureSupport,
                         ::testing::Values(SupportCase{"raw_part_with_every_register", 89, true, false, true},
                                           SupportCase{"red_and_green1_one_register", 89, true, true, false},
                                           SupportCase{"no_green2_register", 89, false, false, false},
                                           SupportCase{"part_58_always", 58, false, true, true},
                                           SupportCase{"part_113_always", 113, false, false, true},
                                           SupportCase{"no_row_time_model", 119, true, false, false},
                                           SupportCase{"listed_part_skips_row_time", 44, true, false, true}));

// ---- exposure time -----------------------------------------------------------------------

struct TimeTextCase {
    double seconds;
    bool round;
    const char *text;
    const char *unit;
};

void PrintTo(const TimeTextCase &c, std::ostream *os)
{
    *os << c.seconds << (c.round ? "_rounded" : "");
}

class ExposureText : public ExposurePageTest, public ::testing::WithParamInterface<TimeTextCase> {};

TEST_P(ExposureText, ShownInTheUnitThatFitsTheTime)
{
    describe();
    build();
    // State and record are set directly, without a register write, so OnSetActive() has to draw
    // the text from them alone.
    pipe.SetState(ROUND_EXPOSURE, GetParam().round ? 1 : 0);
    control->exposure = GetParam().seconds;
    page->OnSetActive();
    EXPECT_EQ(text("lineEdit_Exposure"), GetParam().text);
    // The expected unit is stored as UTF-8 bytes and has to be decoded before it is compared with
    // the label.
    EXPECT_EQ(child<QLabel>("label_ms")->text(), QString::fromUtf8(GetParam().unit));
}

// The decimals shrink as the number grows: 5 ms has three, 12.5 ms two and 500 ms one. With
// rounding on, 9.2 ms shows as 10.00.
INSTANTIATE_TEST_SUITE_P(Times, ExposureText,
                         ::testing::Values(TimeTextCase{0.0001, false, "100", "\xC2\xB5s"},
                                           TimeTextCase{0.005, false, "5.000", "ms"},
                                           TimeTextCase{0.0125, false, "12.50", "ms"},
                                           TimeTextCase{0.5, false, "500.0", "ms"}, TimeTextCase{2, false, "2.00", "s"},
                                           TimeTextCase{0.0092, true, "10.00", "ms"}));

TEST_F(ExposurePageTest, TypedTimeIsReadInTheShownUnit)
{
    describe();
    build();
    // 50 ms makes the field show milliseconds, so the "20" typed below has to be taken as 0.02 s
    // and not as 20 s.
    control->exposure = 0.05;
    page->OnSetActive();
    ASSERT_EQ(child<QLabel>("label_ms")->text(), "ms");
    enter("lineEdit_Exposure", "20");
    // The sensor takes whole lines only, so the time may be off by up to 3200 / 96e6 s, about 33
    // microseconds; 3200 is the line length describe() put into the device.
    EXPECT_NEAR(control->exposure, 0.02, 3200 / 96e6);
    EXPECT_TRUE(text("lineEdit_Exposure").startsWith("20.0")) << "the monitor brings the new time back";
    EXPECT_EQ(child<QSlider>("horizontalSlider_Exposure")->value(), ControlPage::nice_exposure(0.02));
}

TEST_F(ExposurePageTest, EnterOnUnchangedTextWritesTheTimeShown)
{
    describe();
    build();
    control->exposure = 0.0125;
    page->OnSetActive();
    // Emptied again after the redraw, so that the first write found below belongs to the Return
    // key.
    ehost.calls.clear();
    enter("lineEdit_Exposure", nullptr);
    ASSERT_FALSE(hostCalls("set").empty());
    EXPECT_EQ(hostCalls("set").front().rfind("set COARSE_INTEGRATION_TIME=", 0), 0u);
    EXPECT_NEAR(control->exposure, 0.0125, 3200 / 96e6);
}

// A version of part 12 and the number of writes to register 0x0007 that one time entry should
// cause.
struct HoldCase {
    unsigned version;
    int holdWrites;
};

void PrintTo(const HoldCase &c, std::ostream *os)
{
    *os << "version_" << c.version;
}

class ExposureHold : public ExposurePageTest, public ::testing::WithParamInterface<HoldCase> {};

// The first versions of part 12 write the time without the frame hold.
TEST_P(ExposureHold, TimeIsWrittenUnderTheFrameHold)
{
    // Adds the register with the SYNC bit that this part uses for the hold; the common description
    // has none.
    describe(std::string(kRegisters) + kGreen2 +
             "CONTROL_MODE_REG = {0x0007, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n\t{ SYNC, 0x8000, RW, \"\", \"\"}\n");
    cam->sensor->sensor_type = 12;
    cam->sensor->version = GetParam().version;
    build();
    control->exposure = 0.05;
    page->OnSetActive();
    // Counted on the bus rather than in the host's log, so a hold write counts even if it does not
    // pass through host_write(). The count so far is subtracted because building and showing the
    // page may already have written there.
    const int before = bus.count(ship(), 0x0007, 'W');
    enter("lineEdit_Exposure", "20");
    ASSERT_FALSE(hostCalls("set").empty());
    EXPECT_EQ(bus.count(ship(), 0x0007, 'W') - before, GetParam().holdWrites);
}

INSTANTIATE_TEST_SUITE_P(Versions, ExposureHold, ::testing::Values(HoldCase{3, 0}, HoldCase{4, 2}));

// Text that is not a time the sensor takes writes nothing, the dialog says
// why and the field shows the time in force again.
TEST_F(ExposurePageTest, TextThatIsNoTimeLeavesTheTime)
{
    describe();
    build();
    // "nan" and "inf" are texts that common number parsers accept, and "-5" is a proper number, so
    // a check for digits alone would not refuse all four.
    for (const char *typed : {"abc", "nan", "inf", "-5"}) {
        // The time is set anew for each text, so one wrongly stored entry does not spoil the cases
        // after it.
        control->exposure = 0.05;
        page->OnSetActive();
        ehost.calls.clear();
        enter("lineEdit_Exposure", typed);
        EXPECT_DOUBLE_EQ(control->exposure, 0.05) << typed;
        EXPECT_TRUE(hostCalls("set").empty()) << typed;
        EXPECT_EQ(text("lineEdit_Exposure"), "50.0") << typed;
        EXPECT_FALSE(dialog->findChild<QLabel *>("label_Status")->text().isEmpty()) << typed;
    }
}

// ---- colour gains ---------------------------------------------------------------------

struct LockCase {
    const char *name;
    int red, blue;       // locked ratios in thousandths
    const char *slider;  // the colour moved
    double gain;         // to this gain
    double r, g, b;      // what the sensor then holds
};

void PrintTo(const LockCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExposureLock : public ExposurePageTest, public ::testing::WithParamInterface<LockCase> {};

// Moves one slider and checks all four gains. The colour moved gives the green gain, and green
// gives the others, so it makes no difference which slider was used.
TEST_P(ExposureLock, OneColourMovesTheOthersByTheLockedRatios)
{
    const LockCase &c = GetParam();
    describe();
    build();
    child<QCheckBox>("checkBox_Lock")->setChecked(true);
    pipe.SetState(RELATIVE_RED_GAIN, c.red);
    pipe.SetState(RELATIVE_BLUE_GAIN, c.blue);
    // The slider counts gain steps, not gains, so the wanted gain is converted first.
    child<QSlider>(c.slider)->setValue(misc_calcGainValueStep(control.get(), c.gain));
    EXPECT_DOUBLE_EQ(control->red_gain, c.r);
    EXPECT_DOUBLE_EQ(control->green1_gain, c.g);
    EXPECT_DOUBLE_EQ(control->green2_gain, c.g);
    EXPECT_DOUBLE_EQ(control->blue_gain, c.b);
    // Holds for the zero ratio as well: it is treated as 1 in the calculation, but the stored
    // state stays 0.
    EXPECT_EQ(pipe.GetState(RELATIVE_RED_GAIN), c.red) << "locked ratios stay";
}

// With 500 and 2000, red at 2.0 gives green 2.0 / 0.5 = 4.0 and blue 4.0 * 2 = 8.0. Starting from
// green 4.0 or blue 8.0 leads to the same three gains.
INSTANTIATE_TEST_SUITE_P(
    Colours, ExposureLock,
    ::testing::Values(LockCase{"red_given", 500, 2000, "horizontalSlider_Red", 2.0, 2.0, 4.0, 8.0},
                      LockCase{"green_given", 500, 2000, "horizontalSlider_Green", 4.0, 2.0, 4.0, 8.0},
                      LockCase{"blue_given", 500, 2000, "horizontalSlider_Blue", 8.0, 2.0, 4.0, 8.0},
                      // A zero ratio would divide by zero: it counts as 1.
                      LockCase{"zero_red_ratio", 0, 2000, "horizontalSlider_Red", 2.0, 2.0, 2.0, 4.0}));

TEST_F(ExposurePageTest, WithoutTheLockEveryColourChangeStoresNewRatiosOnly)
{
    describe();
    build();
    ASSERT_FALSE(child<QCheckBox>("checkBox_Lock")->isChecked());
    child<QSlider>("horizontalSlider_Red")->setValue(misc_calcGainValueStep(control.get(), 2.0));
    // Green stays where it was, so red at 2.0 over green at 1.0 gives a ratio of 2000 and the
    // untouched blue gives 1000.
    EXPECT_DOUBLE_EQ(control->green1_gain, 1.0);
    // The flag has to be set during both notices: it marks ratios that were merely derived from
    // the gains and are not a request to change them.
    EXPECT_EQ(seenOf({RELATIVE_RED_GAIN, RELATIVE_BLUE_GAIN}),
              (std::vector<StateSeen>{{RELATIVE_RED_GAIN, 2000, true}, {RELATIVE_BLUE_GAIN, 1000, true}}));
    // It has to be cleared afterwards, or a later change of a locked ratio would also count as
    // derived.
    EXPECT_EQ(pipe.m_bRatioUpdate.load(), 0);
    seen.clear();
    enter("lineEdit_Blue", "3");
    EXPECT_DOUBLE_EQ(control->blue_gain, 3.0);
    EXPECT_EQ(pipe.GetState(RELATIVE_BLUE_GAIN), 3000);
}

TEST_F(ExposurePageTest, DefaultRatiosOnAMonochromeSensorLockAtOne)
{
    describe();
    build();
    // On a colour sensor these would become 800 and 1600. Monochrome has to override them, so the
    // ratios expected below are both 1000.
    control->default_red_ratio = 0.8;
    control->default_blue_ratio = 1.6;
    pipe.SetState(MONOCHROME, 1);
    pipe.SetState(AUTO_EXPOSURE, 1);
    seen.clear();
    child<QPushButton>("pushButton_DefaultGain")->click();
    // Auto exposure is switched off before the ratios change and put back to its former value
    // after them, so it does not run between the two ratio updates.
    EXPECT_EQ(seenOf({AUTO_EXPOSURE, RELATIVE_RED_GAIN, RELATIVE_BLUE_GAIN}),
              (std::vector<StateSeen>{{AUTO_EXPOSURE, 0, false},
                                      {RELATIVE_RED_GAIN, 1000, false},
                                      {RELATIVE_BLUE_GAIN, 1000, false},
                                      {AUTO_EXPOSURE, 1, false}}));
    EXPECT_TRUE(child<QCheckBox>("checkBox_Lock")->isChecked());
}

// ---- global gain -------------------------------------------------------------------------

struct GlobalCase {
    int steps;
    bool slider, combo;
};

void PrintTo(const GlobalCase &c, std::ostream *os)
{
    *os << c.steps << "_steps";
}

class ExposureGlobal : public ExposurePageTest, public ::testing::WithParamInterface<GlobalCase> {};

TEST_P(ExposureGlobal, FewStepsAreAListManyASliderNoneHidden)
{
    const GlobalCase &c = GetParam();
    describe();
    build();
    misc_globalGainTableReset(control.get(), 1);
    // Fills gains 1.0, 2.0 and so on up to 1 + steps. Zero steps still leaves one entry, a single
    // gain with nothing to choose.
    for (int s = 0; s <= c.steps; ++s)
        misc_globalGainTableSet(control.get(), 1.0 + s, 0x10 + s);
    misc_globalGainTableSelect(control.get(), 1);
    // The table was changed behind the page's back, so the notice is delivered by hand.
    page->OnAutoUpdate(GLOBAL_GAIN_TABLE_SELECT, 1);
    // isHidden() tells whether the widget itself was hidden; isVisible() would also depend on the
    // dialog being on screen.
    EXPECT_EQ(!child<QSlider>("horizontalSlider_Global")->isHidden(), c.slider);
    QComboBox *combo = child<QComboBox>("comboBox_Global");
    EXPECT_EQ(!combo->isHidden(), c.combo);
    const bool none = c.steps == 0;
    EXPECT_EQ(child<QLabel>("label_Global")->isHidden(), none);
    EXPECT_EQ(child<QLineEdit>("lineEdit_Global")->isHidden(), none);
    // The remaining checks are about the list's entries, which only the short table has.
    if (!c.combo)
        return;
    ASSERT_EQ(combo->count(), c.steps + 1);
    EXPECT_EQ(combo->itemText(0), "1 X");
    EXPECT_EQ(combo->itemText(c.steps), QString("%1 X").arg(1 + c.steps));
    EXPECT_TRUE(ehost.calls.empty()) << "filling the list writes nothing";
    // Index 2 is the third entry, a gain of 1.0 + 2 = 3.0.
    combo->setCurrentIndex(2);
    EXPECT_DOUBLE_EQ(control->global_gain, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Steps, ExposureGlobal,
                         ::testing::Values(GlobalCase{3, false, true}, GlobalCase{20, true, false},
                                           GlobalCase{0, false, false}));

TEST_F(ExposurePageTest, GainWrittenElsewhereMovesSliderAndText)
{
    describe();
    build();
    const int code = misc_calcGainValueReg(control.get(), 3.0);
    // Called directly, as a write from another part of the program would arrive: record first,
    // then the dialog's notice to the page.
    host_write(&ehost, "RED_GAIN", static_cast<unsigned>(code));
    EXPECT_EQ(text("lineEdit_Red"), "3.000");
    EXPECT_EQ(child<QSlider>("horizontalSlider_Red")->value(), misc_calcGainValueStep(control.get(), 3.0));
    // The one write is the call above. Moving the slider to the new gain must not come back as a
    // second one.
    EXPECT_EQ(hostCalls("set").size(), 1u) << "moving the slider back writes nothing";
}

// The register-write hook refreshes the record's gains and exposure on the
// thread that writes, while the page shows them on the main thread as each
// register-changed notice arrives.
TEST_F(ExposurePageTest, ShowsGainsAndExposureWhileAnotherThreadWritesThem)
{
    describe();
    build();
    _mi_reg_data_t *red = reg("RED_GAIN"), *time = reg("COARSE_INTEGRATION_TIME");
    const mi_u32 three = static_cast<mi_u32>(misc_calcGainValueReg(control.get(), 3.0));
    // Atomic because the main thread polls it while the writer is still running.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The record follows what the sensor holds: each value is written first.
        for (int i = 0; i < 500; ++i) {
            // Even rounds write gain 3.0 and odd rounds 0x80. The loop ends on round 499, which is
            // odd, so the write after it is what leaves 3.0 in force.
            const mi_u32 value = i & 1 ? 0x80 : three;
            mi_WriteSensorReg(cam, red, value);
            misc_regControl(control.get(), red, 0x80, value, red->mask, 0);
            // Old and new time are equal; the call is there to have the exposure refreshed while
            // the page reads it.
            misc_regControl(control.get(), time, 0x100, 0x100, time->mask, 0);
        }
        mi_WriteSensorReg(cam, red, three);
        misc_regControl(control.get(), red, 0x80, three, red->mask, 0);
        mi_ExitThread();
        done = true;
    });
    while (!done)
        page->OnRegChanged(0, 0);
    writer.join();
    // One more refresh after the join, because the last one in the loop may have run before the
    // final write.
    page->OnRegChanged(0, 0);
    EXPECT_EQ(text("lineEdit_Red"), "3.000");
    // The writer goes around host_write(), so a "set" in the log could only come from the page.
    EXPECT_EQ(hostCalls("set").size(), 0u) << "showing values writes nothing";
}

TEST_F(ExposurePageTest, NormalisedGainsAreShownAndReadOverTheMinimum)
{
    describe();
    build();
    pipe.SetState(SHOW_MIN_GAIN_AS_1, 0);
    page->OnSetActive();
    ASSERT_TRUE(child<QCheckBox>("checkBox_Absolute")->isChecked());
    // With a minimum of 2.0, a red gain of 4.0 shows as 2.000, and a typed 3 is stored as 3 * 2.0
    // = 6.0.
    control->min_gain = 2.0;
    control->red_gain = 4.0;
    child<QCheckBox>("checkBox_Absolute")->click();
    EXPECT_EQ(pipe.GetState(SHOW_MIN_GAIN_AS_1), 1);
    EXPECT_EQ(text("lineEdit_Red"), "2.000");
    EXPECT_NE(child<QGroupBox>("groupBox_Gain")->title(), "Gain");
    enter("lineEdit_Red", "3");
    EXPECT_DOUBLE_EQ(control->red_gain, 6.0);
}

// ---- what may be changed ---------------------------------------------------------------

struct HdrCase {
    unsigned part;
    int type;
    bool manual;
};

void PrintTo(const HdrCase &c, std::ostream *os)
{
    *os << "part_" << c.part << "_type_" << c.type;
}

class ExposureHdr : public ExposurePageTest, public ::testing::WithParamInterface<HdrCase> {};

TEST_P(ExposureHdr, HdrReadOutsLockTheControlsExceptOnTwoParts)
{
    describe();
    // Part and image type are set before build(), so the page is built for the sensor under test.
    cam->sensor->sensor_type = GetParam().part;
    cam->sensor->image_type = static_cast<mi_image_types>(GetParam().type);
    build();
    for (const char *name : {"checkBox_AE", "horizontalSlider_Exposure", "lineEdit_Exposure", "horizontalSlider_Red",
                             "lineEdit_Global", "checkBox_Lock", "pushButton_DefaultGain"})
        EXPECT_EQ(page->findChild<QWidget *>(name)->isEnabled(), GetParam().manual) << name;
    // Stays usable even when the rest is locked, because it changes how gains are shown and not
    // the gains.
    EXPECT_TRUE(child<QCheckBox>("checkBox_Absolute")->isEnabled());
}

// Parts 89 and 98 keep their controls with an HDR type. Part 96 loses them with both HDR types but
// keeps them with plain MI_BAYER_10.
INSTANTIATE_TEST_SUITE_P(Types, ExposureHdr,
                         ::testing::Values(HdrCase{96, MI_BAYER_20, false}, HdrCase{96, MI_BAYER_12_HDR, false},
                                           HdrCase{89, MI_BAYER_20, true}, HdrCase{98, MI_BAYER_10_IHDR, true},
                                           HdrCase{96, MI_BAYER_10, true}));

// The calls one click on the auto exposure box should cause, in order, and the AUTO_EXPOSURE state
// it should leave in the pipeline.
struct AeCase {
    unsigned part;
    std::vector<std::string> calls;
    int hostAutoExposure;
};

void PrintTo(const AeCase &c, std::ostream *os)
{
    *os << "part_" << c.part;
}

class ExposureAe : public ExposurePageTest, public ::testing::WithParamInterface<AeCase> {};

TEST_P(ExposureAe, SwitchedTheWayThePartAllows)
{
    describe();
    cam->sensor->sensor_type = GetParam().part;
    build();
    child<QCheckBox>("checkBox_AE")->click();
    EXPECT_EQ(hostCalls("play"), GetParam().calls);
    EXPECT_EQ(pipe.GetState(AUTO_EXPOSURE), GetParam().hostAutoExposure);
}

// Parts 61 and 75 are switched by registers and leave the pipeline's state at 0. 32770 is 0x8002,
// the DOORBELL bit with command 2, and 33024 is 0x8100, the same bit with command 0x100. Part 89
// sets EMBEDDED_STATS_EN (128 is 0x80) and part 96 writes nothing; both set the pipeline's state
// to 1. Where registers are written, "play 2 1" comes before them and "play 2 0" after.
INSTANTIATE_TEST_SUITE_P(
    Parts, ExposureAe,
    ::testing::Values(AeCase{61,
                             {"play 2 1", "set AE_TRACK_ALGO=31", "set SYSMGR_NEXT_STATE=40",
                              "set COMMAND_REGISTER=32770", "play 2 0"},
                             0},
                      AeCase{75,
                             {"play 2 1", "set AE_TRACK_ALGO=1", "set CMD_HANDLER_PARAMS_POOL_0=10240",
                              "set COMMAND_REGISTER=33024", "play 2 0"},
                             0},
                      AeCase{89, {"play 2 1", "set SMIA_TEST=128", "play 2 0"}, 1}, AeCase{96, {}, 1}));
