// What the camera object reports reaches the window on the main thread; the
// message box every lower layer talks through.
#include "app/callbacks.h"
#include "live_rig.h"

#include "camera/sensor_state.h"
#include "devicelib/mi_modes.h"
#include "gui/dialogs/multiplechoice.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <atomic>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

// The change is made on a thread that is not the main one, so the test can tell a queued update
// from one applied on the spot.
TEST_F(LiveView, StateChangeFromAnotherThreadArrivesLaterOnTheMainThread)
{
    // The join makes the order certain: SetState has returned before the first check, while the
    // main thread has not yet turned its events. A zoom other than 1.0 at that check could only
    // have been written by the reporting thread.
    std::thread display([&] { window->camera()->m_pColorPipe->SetState(DISPLAY_ZOOM_PERCENT, 50); });
    display.join();
    EXPECT_EQ(window->zoomFactor(0), 1.0) << "not applied on the reporting thread";
    ASSERT_TRUE(app_rig::wait_until([&] { return window->zoomFactor(0) == 0.5; }));
}

TEST_F(LiveView, CallbacksAreClearedWithTheCamera)
{
    // Held by reference, so the checks after ClearApbaseCallbacks read the camera's own table and
    // not an earlier copy of it.
    apbase_callbacks_t &cb = window->camera()->m_Callbacks;
    EXPECT_NE(cb.StateChanged, nullptr);
    EXPECT_EQ(cb.context[AP_CB_STATE_CHANGED], window);
    EXPECT_EQ(cb.GetSaveDir, nullptr) << "slots the window leaves empty";
    ClearApbaseCallbacks(window);
    EXPECT_EQ(cb.StateChanged, nullptr);
    EXPECT_EQ(cb.context[AP_CB_STATE_CHANGED], nullptr);
}

namespace {

// One flags value with the box it must produce, the button the test presses and the number the
// callback must return for that button.
struct BoxCase {
    const char *name;
    unsigned flags;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton press;
    int answer;
};

void PrintTo(const BoxCase &c, std::ostream *os)
{
    *os << c.name;
}

class MessageBox : public WindowTest, public ::testing::WithParamInterface<BoxCase> {};

} // namespace

TEST_P(MessageBox, FlagsChooseButtonsAndIconAndThePressAnswers)
{
    const BoxCase &c = GetParam();
    // No case expects NoIcon or an empty button set, so the comparisons at the end fail if the
    // timer's lambda never reached the box.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // The timer has to be set before the callback is called, because that call blocks in a modal
    // box until a button is pressed. The lambda runs from the box's own event loop, and the locals
    // it captures by reference are still alive then.
    QTimer::singleShot(50, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        buttons = box->standardButtons();
        // The click ends the modal call, so the icon and the buttons are read before it.
        box->button(c.press)->click();
    });
    EXPECT_EQ(ErrorMessage_Callback(window, "Something happened.", c.flags), c.answer);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(buttons, c.buttons);
}

// In these cases the low hex digit picks the buttons and the next one the icon: 0x31 gives Ok and
// Cancel from the 1 and Critical from the 3. 0x0B has a low digit with no button set of its own
// and falls back to Ok alone, with the Information icon of a zero second digit.
INSTANTIATE_TEST_SUITE_P(
    Flags, MessageBox,
    ::testing::Values(
        BoxCase{"ErrorOkCancel", 0x31, QMessageBox::Critical, QMessageBox::Ok | QMessageBox::Cancel,
                QMessageBox::Cancel, 2},
        BoxCase{"QuestionYes", 0x24, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, 6},
        BoxCase{"QuestionNo", 0x24, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, 7},
        BoxCase{"WarningOk", 0x10, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, 1},
        BoxCase{"InformationCancelRetryIgnore", 0x46, QMessageBox::Information,
                QMessageBox::Cancel | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Ignore, 5},
        BoxCase{"UnknownLowBitsOk", 0x0B, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, 1}),
    [](const ::testing::TestParamInfo<BoxCase> &info) { return std::string(info.param.name); });

// ---- the choice dialog -------------------------------------------------------------

namespace {

struct ChoiceCase {
    const char *name;
    // A std::string because the text holds NULs inside; a plain C string would end at the first
    // one when the case is built.
    std::string block; // texts each ended by a NUL; the block ends with an empty text
    const char *press; // the button pressed, after checking the choice below; "" closes the window
    int check;         // 1-based choice to check first, 0 for none
    int answer;
    int shown; // choices the dialog holds
    bool cancelShown;
};

void PrintTo(const ChoiceCase &c, std::ostream *os)
{
    *os << c.name;
}

// Builds a block in the form the callback reads: for 2 it is "Choice 1", NUL, "Choice 2", NUL, and
// one more NUL as the closing empty text.
std::string block_of(int count)
{
    std::string b;
    // The NUL is added as a char; a "\0" string literal would count as empty and add nothing.
    for (int i = 1; i <= count; ++i)
        b += "Choice " + std::to_string(i) + '\0';
    return b + '\0';
}

class Choices : public WindowTest, public ::testing::WithParamInterface<ChoiceCase> {};

} // namespace

TEST_P(Choices, DialogAnswersTheChoiceOrMinusOne)
{
    const ChoiceCase &c = GetParam();
    // No case expects -1, so a dialog that was never inspected fails the count check.
    int shown = -1;
    bool cancelShown = false;
    QTimer::singleShot(50, [&] {
        auto *dialog = qobject_cast<MultipleChoice *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Configuration Selection");
        shown = dialog->count();
        cancelShown = !dialog->findChild<QPushButton *>("pushButton_Cancel")->isHidden();
        const auto radios = dialog->findChildren<QRadioButton *>();
        // Choices are counted from 1 and the list from 0, so check 2 selects radios[1]; with 0 the
        // dialog's initial selection stays.
        if (c.check > 0)
            radios[c.check - 1]->setChecked(true);
        if (*c.press)
            dialog->findChild<QPushButton *>(c.press)->click();
        else
            dialog->close();
    });
    // Only the pointer is passed, without a length, so the callee has to find the end of the block
    // by its empty text.
    EXPECT_EQ(MultipleChoice_Callback(window, "Which board?", c.block.c_str()), c.answer);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(cancelShown, c.cancelShown);
}

// Ok answers the checked choice counted from 1, Skip answers 0 even with choice 2 checked, and
// Cancel or closing answers -1. Of sixteen texts the dialog keeps fifteen, so the last radio
// button it holds answers 15.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Choices,
    ::testing::Values(ChoiceCase{"OnlyEmptyIsAPlainMessage", std::string(1, '\0'), "pushButton_Ok", 0, 0, 0, false},
                      ChoiceCase{"SecondChosen", block_of(3), "pushButton_Ok", 2, 2, 3, true},
                      ChoiceCase{"FirstIsCheckedAtStart", block_of(3), "pushButton_Ok", 0, 1, 3, true},
                      ChoiceCase{"SixteenKeepFifteen", block_of(16), "pushButton_Ok", 15, 15, 15, true},
                      ChoiceCase{"SkipAnswersZero", block_of(2), "pushButton_Skip", 2, 0, 2, true},
                      ChoiceCase{"CancelAnswersMinusOne", block_of(2), "pushButton_Cancel", 0, -1, 2, true},
                      ChoiceCase{"ClosingAnswersMinusOne", block_of(2), "", 2, -1, 2, true}),
    [](const ::testing::TestParamInfo<ChoiceCase> &info) { return std::string(info.param.name); });

// ---- callbacks without a window or camera, and register access -------------------------

TEST_F(LiveView, CallbacksWithoutWindowDoNothingAndAnswerOne)
{
    // The entries are the real ones the window installed; only the context, which normally carries
    // the window, is null in the calls below.
    const apbase_callbacks_t cb = window->camera()->m_Callbacks;
    EXPECT_EQ(cb.BeforeSetSensorReg(nullptr, "R", 1, 0x40), 1);
    EXPECT_EQ(cb.RefreshSensorFile(nullptr, "/nowhere.sdat"), 1);
    cb.AfterSetSensorReg(nullptr, "R", 1, 0x40);
    cb.StateChanged(nullptr, "Display Zoom Percent", 50);
    cb.BeginAccessRegs(nullptr);
    EXPECT_EQ(window->stopCount(), 0);
    EXPECT_EQ(window->pauseCount(), 0);
    EXPECT_EQ(window->zoomFactor(0), 1.0);
}

TEST_F(LiveView, WriteWithoutSideEffectsNeitherStopsNorMarks)
{
    const apbase_callbacks_t cb = window->camera()->m_Callbacks;
    // Play is put in force first, so a stop pushed by the write would show in both the stop count
    // and the state in force.
    window->onPlay();
    EXPECT_EQ(cb.BeforeSetSensorReg(window, "R", 1, 0), 1);
    EXPECT_EQ(window->stopCount(), 0);
    cb.AfterSetSensorReg(window, "R", 1, 0);
    EXPECT_FALSE(window->refreshPending());
    EXPECT_EQ(window->playStateInForce(), 2);
}

namespace {

// Begin and End go through the window's register access calls, the two Simultaneous steps change
// what the board answers, and OtherPause pushes a pause that belongs to neither Begin nor End.
enum AccessStep { Begin, End, Simultaneous, NotSimultaneous, OtherPause };

struct AccessCase {
    const char *name;
    std::vector<AccessStep> steps;
    int pauses;
    int inForce;
};

void PrintTo(const AccessCase &c, std::ostream *os)
{
    *os << c.name;
}

// The board's answer to the simultaneous-access mode, as a transport gives it.
// Read by the grab thread while the test flips it.
std::atomic<mi_u32> g_simultaneous{0};

int get_mode(_mi_camera_t *, int mode, mi_u32 *value)
{
    if (mode != MI_SIMUL_REG_FRAMEGRAB)
        return MI_CAMERA_NOT_SUPPORTED;
    *value = g_simultaneous;
    return MI_CAMERA_SUCCESS;
}

// A transport's entries are fixed while its camera streams: the mode read
// is replaced before the threads start and given back after they end.
class BoardModeSwap {
  public:
    // The old entry is saved in the initialiser list, before the body overwrites it. The flag is
    // global and outlives a case, so it is reset here for each sequence to start from "not
    // simultaneous".
    explicit BoardModeSwap(_mi_camera_t *cam) : cam_(cam), saved_(cam->getMode)
    {
        cam->getMode = get_mode;
        g_simultaneous = 0;
    }
    ~BoardModeSwap() { cam_->getMode = saved_; }
    // A copy would put the saved entry back a second time, possibly while the first swap is still
    // meant to be in force.
    BoardModeSwap(const BoardModeSwap &) = delete;
    BoardModeSwap &operator=(const BoardModeSwap &) = delete;

  private:
    _mi_camera_t *cam_;
    decltype(_mi_camera_t::getMode) saved_;
};

class RegisterAccess : public LiveView, public ::testing::WithParamInterface<AccessCase> {};

} // namespace

TEST_P(RegisterAccess, EndPopsExactlyWhatItsBeginPushed)
{
    // Declared before play starts and destroyed after the last line of the test has ended the
    // threads, so the entry never changes under a running stream.
    const BoardModeSwap swap(window->camera()->m_pCamera);
    window->onPlay();
    for (AccessStep step : GetParam().steps) {
        if (step == Begin)
            window->BeginAccessRegs();
        else if (step == End)
            window->EndAccessRegs();
        else if (step == OtherPause)
            window->pushPlayState(VistrelX::Pause);
        else
            g_simultaneous = step == Simultaneous ? 1 : 0;
    }
    EXPECT_EQ(window->pauseCount(), GetParam().pauses);
    EXPECT_EQ(window->stopCount(), 0);
    EXPECT_EQ(window->playStateInForce(), GetParam().inForce);
    window->shutdownStreamThreads();
}

// FlippedOffInside, traced: the other pause makes the count 1, Begin pushes nothing because the
// board allows simultaneous access, and End must still pop nothing although the mode is now off,
// leaving 1. Deciding by the mode at End would take the other's pause away.
INSTANTIATE_TEST_SUITE_P(
    Sequences, RegisterAccess,
    ::testing::Values(AccessCase{"InsideOnly", {Begin}, 1, 1}, AccessCase{"Balanced", {Begin, End}, 0, 2},
                      AccessCase{"SimultaneousChangesNothing", {Simultaneous, Begin}, 0, 2},
                      AccessCase{"FlippedOnInside", {Begin, Simultaneous, End}, 0, 2},
                      AccessCase{"FlippedOffInsideKeepsOthersPause", {OtherPause, Simultaneous, Begin, NotSimultaneous, End},
                                 1, 1},
                      AccessCase{"Nested", {Begin, Begin, End, End}, 0, 2},
                      AccessCase{"EndWithoutBeginKeepsOthersPause", {OtherPause, End}, 1, 1}),
    [](const ::testing::TestParamInfo<AccessCase> &info) { return std::string(info.param.name); });

// A begin the window before left open on this thread is none of the next
// window's: its end pops only a pause it pushed itself.
TEST_F(LiveView, AnEndPopsNothingAWindowBeforeItLeftOpen)
{
    {
        // The inner block ends the swap while the camera it writes to still exists; the window is
        // deleted right after.
        const BoardModeSwap swap(window->camera()->m_pCamera);
        window->BeginAccessRegs();
        ASSERT_EQ(window->pauseCount(), 1);
    }
    delete window;
    CApBase::Cleanup();
    // The fixture's own pointer is replaced, so the remaining steps work on the new window and not
    // the deleted one.
    window = VistrelX::instance();
    ASSERT_EQ(CApBase::DeviceProbe(app_rig::demo_image().c_str()), 0);
    window->StartCamera(0);
    ASSERT_NE(window->camera(), nullptr);
    // This pause comes from no Begin. If the open access of the first window were still
    // remembered, the End below would pop it and the count would be 0.
    window->pushPlayState(VistrelX::Pause);
    window->EndAccessRegs();
    EXPECT_EQ(window->pauseCount(), 1);
    window->shutdownStreamThreads();
}

// Presets and scripts that change the format ask the host for a stop or a
// pause through the sensor state; the window pushes and pops it.
TEST_F(LiveView, SensorStatePlayRequestsReachThePlayCounts)
{
    CSensorState *state = window->camera()->m_pSensorState;
    ASSERT_NE(state->SetPlayState, nullptr);
    window->onPlay();
    // The second argument names the request and the third pushes with 1 or pops with 0. The
    // request numbers are not those of playStateInForce: here 2 asks for a stop, while 2 in force
    // means playing.
    state->SetPlayState(state->pHostContext, 2, 1);
    EXPECT_EQ(window->stopCount(), 1);
    EXPECT_EQ(window->playStateInForce(), 0);
    state->SetPlayState(state->pHostContext, 0, 1);
    EXPECT_EQ(window->pauseCount(), 1);
    // Both requests are counted separately, so each needs its own pop before play comes back in
    // force.
    state->SetPlayState(state->pHostContext, 0, 0);
    state->SetPlayState(state->pHostContext, 2, 0);
    EXPECT_EQ(window->stopCount(), 0);
    EXPECT_EQ(window->pauseCount(), 0);
    EXPECT_EQ(window->playStateInForce(), 2);
    ClearApbaseCallbacks(window);
    EXPECT_EQ(state->SetPlayState, nullptr);
}
