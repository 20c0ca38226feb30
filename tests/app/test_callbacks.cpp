// What the camera object reports reaches the window on the main thread; the
// message box every lower layer talks through.
#include "app/callbacks.h"
#include "live_rig.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <ostream>
#include <string>
#include <thread>

TEST_F(LiveView, StateChangeFromAnotherThreadArrivesLaterOnTheMainThread)
{
    std::thread display([&] { window->camera()->m_pColorPipe->SetState(DISPLAY_ZOOM_PERCENT, 50); });
    display.join();
    EXPECT_EQ(window->zoomFactor(0), 1.0) << "not applied on the reporting thread";
    ASSERT_TRUE(app_rig::wait_until([&] { return window->zoomFactor(0) == 0.5; }));
}

TEST_F(LiveView, CallbacksAreClearedWithTheCamera)
{
    apbase_callbacks_t &cb = window->camera()->m_Callbacks;
    EXPECT_NE(cb.StateChanged, nullptr);
    EXPECT_EQ(cb.context[AP_CB_STATE_CHANGED], window);
    EXPECT_EQ(cb.GetSaveDir, nullptr) << "slots the window leaves empty";
    ClearApbaseCallbacks(window);
    EXPECT_EQ(cb.StateChanged, nullptr);
    EXPECT_EQ(cb.context[AP_CB_STATE_CHANGED], nullptr);
}

namespace {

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
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QTimer::singleShot(50, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        buttons = box->standardButtons();
        box->button(c.press)->click();
    });
    EXPECT_EQ(ErrorMessage_Callback(window, "Something happened.", c.flags), c.answer);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(buttons, c.buttons);
}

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
