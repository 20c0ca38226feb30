/*
 * Drives a snapshot page through its own widgets, by keys, pastes, clicks and Return, and checks
 * what reaches the pipe's states, the control's grab time-out and the device registers. Each test
 * calls build() before it touches the page, since that is what puts a camera, a pipe and the page
 * together for one sensor part. Register writes are read from the shared log host.calls, which
 * tests empty between steps to judge one click alone. The later tests work the other way round: a
 * value is put in force, the page is refreshed, and Return on the unedited text must leave that
 * value as it was.
 */
#include "pages_rig.h"

#include "gui/pages/ic_snapshot.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <climits>
#include <string>

// A test may call build() more than once to change the part; snap, and with it child(), then
// refers to the page built last.
class SnapshotPageTest : public PageTest {
  protected:
    // Builds the page over the face-detecting sensor of the given part.
    void build(unsigned part, const char *fixture = "nv4041_faces.sdat")
    {
        clear_test_registry();
        open(fixture);
        // Overrides the part number that came with the opened fixture, so one fixture serves
        // several parts. It has to be set before the page is constructed, because which rows and
        // boxes are shown depends on it.
        cam->sensor->sensor_type = part;
        host.camera = cam;
        control->camera = cam;
        control->sensor = cam->sensor;
        state.pCamera = cam;
        // The pipe is created again only after control points at the new camera and sensor.
        pipe.Destroy();
        pipe.Create(control.get());
        // This register holds the face threshold. The 2 is the "value in force" that the refused
        // entries of SnapshotFaces quote.
        deviceReg(0x3108) = 2;
        snap = new IC_Snapshot(dialog.get(), &state);
        dialog->addPage(QIcon(), "Snapshot", snap);
        dialog->finishedAddingPages();
        dialog->selectPage("Snapshot");
        // Tests call this again whenever they need the fields filled anew from the state.
        snap->OnSetActive();
        // Drops what the set-up itself logged; tests that compare the whole list from sets() rely
        // on an empty start.
        host.calls.clear();
    }
    void TearDown() override
    {
        // The pipe was created over the control, so it goes before the base class clears up.
        pipe.Destroy();
        PageTest::TearDown();
    }
    // findChild gives null when no child has both this name and this type, and callers use the
    // result unchecked, so the name must match exactly.
    template <typename W> W *child(const char *name) { return snap->findChild<W *>(name); }
    // As the user types the text key by key and presses Return.
    void type(const char *edit, const char *text)
    {
        QLineEdit *e = child<QLineEdit>(edit);
        e->clear();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
    }
    // As the user pastes a text over the whole field and presses Return.
    void paste(const char *edit, const std::string &text)
    {
        QLineEdit *e = child<QLineEdit>(edit);
        // With everything selected the paste replaces the old text instead of being inserted into
        // it.
        e->selectAll();
        QApplication::clipboard()->setText(QString::fromStdString(text));
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Return);
    }
    // Keeps the log entries that start with "set ", in their order, and cuts off those four
    // characters: "set S2_CTRL=2" comes out as "S2_CTRL=2".
    std::vector<std::string> sets() const
    {
        std::vector<std::string> out;
        for (const std::string &c : host.calls)
            if (c.rfind("set ", 0) == 0)
                out.push_back(c.substr(4));
        return out;
    }

    // Null until build() has run.
    IC_Snapshot *snap = nullptr;
};

TEST_F(SnapshotPageTest, FrameCountIsAtLeastOne)
{
    build(58);
    // Zero, text that is no number and a negative number must all end as 1; the 4 further down
    // shows that a valid count goes through unchanged.
    for (const char *text : {"0", "abc", "-3"}) {
        type("lineEdit_Frames", text);
        EXPECT_EQ(pipe.GetState(NUM_CAPTURE_FRAMES), 1) << text;
    }
    type("lineEdit_Frames", "4");
    EXPECT_EQ(pipe.GetState(NUM_CAPTURE_FRAMES), 4);
    type("lineEdit_Delay", "250");
    EXPECT_EQ(pipe.GetState(DELAY_BEFORE_SNAP), 250);
}

// The frame count and the delay show the state as it holds it, whatever a
// script or preset put there.
TEST_F(SnapshotPageTest, CountsShowTheStateInForceSigned)
{
    build(58);
    // The negative values catch unsigned formatting, which would show -1 as 4294967295. The
    // expected text comes from GetState rather than from v, so the field is held to what the pipe
    // really keeps.
    for (int v : {INT_MIN, -5, -1, 0, 1, 250, INT_MAX}) {
        pipe.SetState(NUM_CAPTURE_FRAMES, v);
        pipe.SetState(DELAY_BEFORE_SNAP, v);
        snap->OnSetActive();
        EXPECT_EQ(child<QLineEdit>("lineEdit_Frames")->text().toStdString(),
                  std::to_string(pipe.GetState(NUM_CAPTURE_FRAMES)));
        EXPECT_EQ(child<QLineEdit>("lineEdit_Delay")->text().toStdString(), std::to_string(pipe.GetState(DELAY_BEFORE_SNAP)));
    }
}

struct TimeoutCase {
    const char *edit;
    std::string text;
    // A negative number marks an entry that must be refused.
    int stored; // milliseconds for the software time-out, seconds for the firmware one
    const char *status;
};

class SnapshotTimeout : public SnapshotPageTest, public ::testing::WithParamInterface<TimeoutCase> {
  protected:
    // The two time-outs live in different places: the software one in a member of the control, the
    // firmware one in a pipe state.
    int stored(const char *edit)
    {
        return std::string(edit) == "lineEdit_Timeout" ? control->snapshot_grab_timeout_ms
                                                       : pipe.GetState(STILL_CAPTURE_TIMEOUT);
    }
};

// The grab takes the time-out as an unsigned wait: a negative or overlong
// entry must never reach it, nor one that is not a number.
TEST_P(SnapshotTimeout, SecondsAreStoredOnlyWhenTheyAreAUsableTime)
{
    const TimeoutCase &c = GetParam();
    // Part 46 shows the firmware row as well, so one body can serve both fields.
    build(46);
    // Known starting values, which the refusal messages must quote as 5.0 and 7.0. They are set
    // without a refresh of the page.
    control->snapshot_grab_timeout_ms = 5000;
    pipe.SetState(STILL_CAPTURE_TIMEOUT, 7);
    paste(c.edit, c.text);
    const int unchanged = std::string(c.edit) == "lineEdit_Timeout" ? 5000 : 7;
    // For "-5" the table holds -1, so the starting 5000 or 7 must still be there; for "2.5" it
    // holds 2500, which must have replaced the 5000.
    EXPECT_EQ(stored(c.edit), c.stored < 0 ? unchanged : c.stored);
    EXPECT_EQ(entryStatus(), c.status);
}

// The software field turns seconds into milliseconds: "2.5" gives 2500, and "0.0004" is 0.4 ms,
// which is accepted and stored as 0. Its upper limit of 2147483.647 s is the largest int in
// milliseconds, while the firmware field stores whole seconds and so goes up to 2147483647 s.
// Infinity and ten thousand nines count as too large, "nan" as no number.
INSTANTIATE_TEST_SUITE_P(
    Texts, SnapshotTimeout,
    ::testing::Values(
        TimeoutCase{"lineEdit_Timeout", "2.5", 2500, ""}, TimeoutCase{"lineEdit_Timeout", "0.0004", 0, ""},
        TimeoutCase{"lineEdit_Timeout", "abc", -1, "Not a number: nothing was stored. The value in force is 5.0."},
        TimeoutCase{"lineEdit_Timeout", "nan", -1, "Not a number: nothing was stored. The value in force is 5.0."},
        TimeoutCase{"lineEdit_Timeout", "2.5s", -1, "Not a number: nothing was stored. The value in force is 5.0."},
        TimeoutCase{"lineEdit_Timeout", "-5", -1,
                    "A time-out cannot be negative: nothing was stored. The value in force is 5.0."},
        TimeoutCase{"lineEdit_Timeout", "1e12", -1,
                    "A time-out can be at most 2147483.647 s: nothing was stored. The value in force is 5.0."},
        TimeoutCase{"lineEdit_Timeout", "inf", -1,
                    "A time-out can be at most 2147483.647 s: nothing was stored. The value in force is 5.0."},
        TimeoutCase{"lineEdit_Timeout", std::string(10000, '9'), -1,
                    "A time-out can be at most 2147483.647 s: nothing was stored. The value in force is 5.0."},
        TimeoutCase{"lineEdit_SocTimeout", "12", 12, ""},
        TimeoutCase{"lineEdit_SocTimeout", "-5", -1,
                    "A time-out cannot be negative: nothing was stored. The value in force is 7.0."},
        TimeoutCase{"lineEdit_SocTimeout", "1e12", -1,
                    "A time-out can be at most 2147483647 s: nothing was stored. The value in force is 7.0."}));

TEST_F(SnapshotPageTest, TimeoutIsShownInSecondsAfterARefresh)
{
    build(58);
    type("lineEdit_Timeout", "2.5");
    child<QLineEdit>("lineEdit_Timeout")->clearFocus();
    snap->OnSetActive();
    // The leading blank is part of the text as shown, and the comparison is exact.
    EXPECT_EQ(child<QLineEdit>("lineEdit_Timeout")->text(), " 2.5");
}

TEST_F(SnapshotPageTest, FirmwareTimeoutRowOnlyForListedPartsAndInWholeSeconds)
{
    build(58);
    // The dialog has not been shown here, so isVisible() would be false for every row; isHidden()
    // tells whether the row itself was hidden.
    EXPECT_TRUE(child<QLineEdit>("lineEdit_SocTimeout")->isHidden());
    build(46);
    ASSERT_FALSE(child<QLineEdit>("lineEdit_SocTimeout")->isHidden());
    type("lineEdit_SocTimeout", "5");
    EXPECT_EQ(pipe.GetState(STILL_CAPTURE_TIMEOUT), 5) << "the modules wait this many seconds";
    child<QLineEdit>("lineEdit_SocTimeout")->clearFocus();
    snap->OnSetActive();
    EXPECT_EQ(child<QLineEdit>("lineEdit_SocTimeout")->text(), " 5.0");
}

struct BlinkCase {
    unsigned part;
    // The register writes that ticking the blink box must cause, complete and in order.
    std::vector<std::string> writes;
};

class SnapshotBlink : public SnapshotPageTest, public ::testing::WithParamInterface<BlinkCase> {};

TEST_P(SnapshotBlink, TickEnablesDetectionThenTheTrigger)
{
    build(GetParam().part);
    child<QCheckBox>("checkBox_Blink")->click();
    EXPECT_EQ(sets(), GetParam().writes);
    // Emptied so that the untick is compared alone.
    host.calls.clear();
    child<QCheckBox>("checkBox_Blink")->click();
    EXPECT_EQ(sets(), std::vector<std::string>{"S2_CTRL=0"}) << "unticking clears only its own bit";
}

// Both parts finish with the trigger, S2_CTRL=2, after detection is on. Part 58 adds one bit of
// PREVIEW_CTRL at a time, 1, 3, 7; part 103 goes from 16 to 48 in PREVIEW_ENABLE, which adds 32
// and keeps the 16.
INSTANTIATE_TEST_SUITE_P(
    Parts, SnapshotBlink,
    ::testing::Values(BlinkCase{103, {"PREVIEW_ENABLE=16", "FACED_CTRL=256", "PREVIEW_ENABLE=48", "S2_CTRL=2"}},
                      BlinkCase{58, {"PREVIEW_CTRL=1", "PREVIEW_CTRL=3", "PREVIEW_CTRL=7", "S2_CTRL=2"}}));

TEST_F(SnapshotPageTest, SmileAndFaceTriggersWriteTheirBits)
{
    build(58);
    child<QCheckBox>("checkBox_Smile")->click();
    // Only the last write is looked at, because those that turn detection on come before the
    // trigger.
    EXPECT_EQ(sets().back(), "S2_CTRL=1");
    host.calls.clear();
    child<QCheckBox>("checkBox_Face")->click();
    // Detection is already on from the smile box, so PREVIEW_CTRL stays at 7. The trigger adds its
    // 4 to the smile bit: 1 + 4 = 5.
    EXPECT_EQ(sets(), (std::vector<std::string>{"PREVIEW_CTRL=7", "PREVIEW_CTRL=7", "S2_CTRL=5"}));
    snap->OnSetActive();
    EXPECT_TRUE(child<QCheckBox>("checkBox_Smile")->isChecked()) << "the box stays ticked after a refresh";
}

TEST_F(SnapshotPageTest, HexDisplayAppliesToTheFaceThresholdOnly)
{
    build(58);
    dialog->show();
    QApplication::processEvents();
    // Twelve would read as C in hex, so "12" below proves that the frame count stayed decimal.
    pipe.SetState(NUM_CAPTURE_FRAMES, 12);
    snap->SetIntFormat(ControlPage::Hex);
    // The 2 is the threshold that build() put in the register.
    EXPECT_EQ(child<QLineEdit>("lineEdit_Faces")->text(), snap->SetItemValue(2, 0xFF, ControlPage::Hex));
    EXPECT_EQ(child<QLineEdit>("lineEdit_Frames")->text(), "12");
    type("lineEdit_Faces", "0x06");
    EXPECT_EQ(sets().back(), "S2_FACE_CNT_TH=6");
}

struct FacesCase {
    const char *text;
    const char *written; // null: nothing is written
    const char *status;
};

class SnapshotFaces : public SnapshotPageTest, public ::testing::WithParamInterface<FacesCase> {};

// The threshold is one byte: text that is not a number, or a number the byte
// cannot hold, writes nothing and the dialog says why.
TEST_P(SnapshotFaces, OnlyAByteIsWritten)
{
    const FacesCase &c = GetParam();
    build(58);
    dialog->show();
    QApplication::processEvents();
    paste("lineEdit_Faces", c.text);
    // A null entry becomes an empty list, so a refused text must cause no write at all, not merely
    // a harmless one.
    EXPECT_EQ(sets(), c.written ? std::vector<std::string>{c.written} : std::vector<std::string>{});
    EXPECT_EQ(entryStatus(), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SnapshotFaces,
    ::testing::Values(FacesCase{"12", "S2_FACE_CNT_TH=12", ""},
                      FacesCase{"abc", nullptr, "Not a decimal number: nothing was stored. The value in force is 2."},
                      FacesCase{"300", nullptr,
                                "Outside the range 0 to 255: nothing was stored. The value in force is 2."},
                      FacesCase{"-1", nullptr,
                                "Outside the range 0 to 255: nothing was stored. The value in force is 2."}));

TEST_F(SnapshotPageTest, SensorWithoutFaceDetectionHasNoTriggers)
{
    // The part number is the same 58 that shows the triggers elsewhere; only the fixture differs,
    // so the sensor's own data must decide.
    build(58, "nv4040_pages.sdat");
    for (const char *name : {"checkBox_Smile", "checkBox_Blink", "checkBox_Face"})
        EXPECT_TRUE(child<QCheckBox>(name)->isHidden()) << name;
    EXPECT_TRUE(child<QLineEdit>("lineEdit_Faces")->isHidden());
}

struct GrrCase {
    unsigned part;
    bool globalReset;
    bool continuous;
};

class SnapshotGrr : public SnapshotPageTest, public ::testing::WithParamInterface<GrrCase> {};

TEST_P(SnapshotGrr, BoxesOnlyWhereTheSensorOffersThem)
{
    build(GetParam().part);
    EXPECT_EQ(!child<QCheckBox>("checkBox_GlobalReset")->isHidden(), GetParam().globalReset);
    EXPECT_EQ(!child<QCheckBox>("checkBox_ContinuousGrr")->isHidden(), GetParam().continuous);
    // A refresh must not bring back a box that was hidden when the page was built.
    snap->OnSetActive();
    EXPECT_EQ(!child<QCheckBox>("checkBox_GlobalReset")->isHidden(), GetParam().globalReset) << "hidden for good";
}

INSTANTIATE_TEST_SUITE_P(Parts, SnapshotGrr,
                         ::testing::Values(GrrCase{58, false, false}, GrrCase{22, true, false},
                                           GrrCase{102, true, true}));

// The software time-out is shown in tenths of a second: Return on the time
// as shown keeps the milliseconds it was shown from.
TEST_F(SnapshotPageTest, ReturnOnTheTimeShownKeepsTheMilliseconds)
{
    build(58);
    QLineEdit *field = child<QLineEdit>("lineEdit_Timeout");
    std::vector<int> times;
    // Every millisecond up to ten seconds takes in all the remainders that tenths cannot show.
    // 5049 ms, for example, reads 5.0, and storing that text again would give 5000.
    for (int ms = 0; ms <= 10000; ++ms)
        times.push_back(ms);
    for (int ms : {99999, 100049, 123456789, 2147483599, 2147483647})
        times.push_back(ms);
    int changed = 0;
    std::string first;
    for (int ms : times) {
        control->snapshot_grab_timeout_ms = ms;
        snap->OnSetActive();
        const QString shown = field->text();
        QTest::keyClick(field, Qt::Key_Return);
        // Both must hold: the stored time is untouched and the text has not changed either.
        if (control->snapshot_grab_timeout_ms == ms && field->text() == shown)
            continue;
        // All failures are counted, but only the first three are spelt out, to keep the message
        // short.
        if (changed++ < 3)
            first += std::to_string(ms) + " ms shown as \"" + shown.toStdString() + "\" became " +
                     std::to_string(control->snapshot_grab_timeout_ms) + " ms; ";
    }
    EXPECT_EQ(changed, 0) << "of " << times.size() << ": " << first;
}

// The face count row is filled while the dialog is off screen too: shown
// later, it holds the threshold in force, which Return then keeps.
TEST_F(SnapshotPageTest, FaceThresholdIsInForceOnceTheDialogIsShown)
{
    build(58);
    ASSERT_FALSE(dialog->isVisible());
    // Changed behind the page's back while the dialog is hidden: the field must later show 9, not
    // the 2 it was built with.
    deviceReg(0x3108) = 9;
    dialog->refresh(true);
    dialog->show();
    QApplication::processEvents();
    QLineEdit *field = child<QLineEdit>("lineEdit_Faces");
    EXPECT_EQ(field->text().toStdString(), "9");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(deviceReg(0x3108), 9u);
}

// A field the page shows a value in: a state, or the face threshold
// register (state -1), over its range, in the page's number format.
struct ShownSnapshotField {
    const char *edit;
    unsigned part;
    int state;
    long long lo, hi;
    ControlPage::EFormat format;
    // GoogleTest finds this by argument type and uses it to print the parameter.
    friend void PrintTo(const ShownSnapshotField &c, std::ostream *os) { *os << c.edit << " " << c.format; }
};

class SnapshotShownValue : public SnapshotPageTest, public ::testing::WithParamInterface<ShownSnapshotField> {};

// Return on the text as shown keeps the count, time or threshold in force,
// at the ends of its range and between.
TEST_P(SnapshotShownValue, ReturnOnTheTextShownKeepsIt)
{
    const ShownSnapshotField &c = GetParam();
    build(c.part);
    snap->SetIntFormat(c.format);
    QLineEdit *field = child<QLineEdit>(c.edit);
    // isVisibleTo() asks whether the field would show if the page did, so it works with the dialog
    // off screen. Return on a hidden or disabled field would prove nothing.
    ASSERT_TRUE(field->isVisibleTo(snap) && field->isEnabled());
    const auto state = static_cast<TState>(c.state);
    // The casts lose nothing, as the ranges in the table lie between 0 and INT_MAX.
    const auto set = [&](long long v) {
        if (c.state < 0)
            deviceReg(0x3108) = static_cast<mi_u32>(v);
        else
            pipe.SetState(state, static_cast<int>(v));
    };
    const auto get = [&]() -> long long { return c.state < 0 ? deviceReg(0x3108) : pipe.GetState(state); };
    // An empty string means that Return moved no value of the sweep.
    EXPECT_EQ(pages_rig::moved_by_return(field, pages_rig::ends_and_sweep(c.lo, c.hi), set, get,
                                         [&] { dialog->refresh(true); }),
              "");
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SnapshotShownValue,
    ::testing::Values(ShownSnapshotField{"lineEdit_Frames", 58, NUM_CAPTURE_FRAMES, 1, INT_MAX, ControlPage::Decimal},
                      ShownSnapshotField{"lineEdit_Delay", 58, DELAY_BEFORE_SNAP, 0, INT_MAX, ControlPage::Decimal},
                      ShownSnapshotField{"lineEdit_SocTimeout", 16, STILL_CAPTURE_TIMEOUT, 0, INT_MAX,
                                         ControlPage::Decimal},
                      ShownSnapshotField{"lineEdit_Faces", 58, -1, 0, 0xFF, ControlPage::Decimal},
                      ShownSnapshotField{"lineEdit_Faces", 58, -1, 0, 0xFF, ControlPage::Hex}),
    [](const auto &info) {
        // Skips the nine characters of "lineEdit_", so every edit name in the table must start
        // with them. The format is added because test names must be unique: the two threshold rows
        // become FacesDecimal and FacesHex.
        return std::string(info.param.edit + 9) + (info.param.format == ControlPage::Hex ? "Hex" : "Decimal");
    });
