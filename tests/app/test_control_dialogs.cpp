// The control-page dialogs of a started camera: the commands that show them
// and what the main window feeds them.
#include "camera/display.h"
#include "colorpipe/capture.h"
#include "gui/pages/controlpage.h"
#include "gui/pages/imagectrldlg.h"
#include "gui/pages/sensorctrldlg.h"
#include "live_rig.h"
#include "modal_script.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// The fixture opens the demo image through the window's own probe and keeps the two control
// dialogs that the window then has as children. The tests reach them from outside, by command, by
// option and by the window's change notifications, and read the result off their widgets.
class ControlDialogs : public LiveView {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_EQ(CApBase::DeviceProbe(app_rig::demo_image().c_str()), 0);
        // In place before the probe, because a modal dialog runs its own event loop: probeFile
        // would not return to a later line that could press Cancel.
        ModalScript script({press("pushButton_Cancel")});
        window->probeFile(QString::fromStdString(app_rig::demo_image()));
        ASSERT_NE(window->camera(), nullptr);
        image = window->findChild<ImageCtrlDlg *>();
        sensor = window->findChild<SensorCtrlDlg *>();
        ASSERT_NE(image, nullptr);
        ASSERT_NE(sensor, nullptr);
    }
    CCapture *capture() { return window->camera()->m_pDisplay->m_pCapture; }

    ImageCtrlDlg *image = nullptr;
    SensorCtrlDlg *sensor = nullptr;
};

} // namespace

TEST_F(ControlDialogs, CommandsToggleTheDialogs)
{
    window->show();
    window->onUpdateUi();
    // The first pair spells out its type to fix the list's element type; {151, sensor} then
    // converts to it.
    for (auto [id, dialog] : {std::pair<int, QWidget *>{196, image}, {151, sensor}}) {
        // Compared with the state before, so the test holds whether a dialog starts shown or
        // hidden.
        const bool before = dialog->isVisible();
        window->action(id)->trigger();
        EXPECT_NE(dialog->isVisible(), before) << id;
        window->action(id)->trigger();
        EXPECT_EQ(dialog->isVisible(), before) << id;
    }
}

TEST_F(ControlDialogs, SensorControlOfAnImageFileSaysWhyItHasNoPages)
{
    // A label counts as visible only while its parents are shown, so the dialog is shown first.
    sensor->show();
    ASSERT_EQ(sensor->currentPage(), nullptr);
    const QLabel *why = sensor->findChild<QLabel *>("label_NoPages");
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(why->isVisible());
    EXPECT_EQ(why->text(), "No pages for an image file: it has no sensor to control.");
}

TEST_F(ControlDialogs, StateChangesAndCaptureFileReachTheImageSavePage)
{
    ASSERT_NE(capture(), nullptr);
    image->selectPage("Image Save Options");
    ASSERT_EQ(image->currentPage(), image->imageSavePage());
    capture()->m_strSavedFiles = "demo0001.tif\n";
    window->camera()->m_pDisplay->m_pColorPipe->SetState(CAPTURE_MODE, 9);
    // The notification is called by hand, after the saved list and the mode are set, so that the
    // page finds both in place.
    window->onStateChanged(CAPTURE_MODE, 9);
    auto *files = image->findChild<QPlainTextEdit *>("plainTextEdit_Files");
    EXPECT_EQ(files->toPlainText(), "demo0001.tif\n");
    capture()->m_strCaptureFile = "/tmp/elsewhere/demo";
    // Writing the field tells the page nothing, so this call carries the new path over;
    // setOptionStr below needs no such call.
    window->captureFileChanged();
    EXPECT_EQ(image->findChild<QLineEdit *>("lineEdit_Path")->text(), "/tmp/elsewhere/demo");
    window->setOptionStr("Capture File", "/tmp/third/demo");
    EXPECT_EQ(image->findChild<QLineEdit *>("lineEdit_Path")->text(), "/tmp/third/demo");
    window->camera()->m_pDisplay->m_pColorPipe->SetState(CAPTURE_MODE, 0);
}

TEST_F(ControlDialogs, ShowOptionsAreTheDialogsVisibility)
{
    window->show();
    window->onUpdateUi();
    for (auto [key, dialog] : {std::pair<const char *, QWidget *>{"ImageCtrl Show", image}, {"sensorctrl show", sensor}}) {
        for (int visible : {1, 0}) {
            window->setOption(key, visible);
            EXPECT_EQ(dialog->isVisible(), visible == 1) << key;
            // The default of -1 tells an option that is not recognised from a hidden dialog, which
            // reads 0.
            EXPECT_EQ(window->getOption(key, -1), visible) << key;
        }
    }
}
