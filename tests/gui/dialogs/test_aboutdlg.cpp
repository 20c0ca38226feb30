// The About dialog: its build text, a logo file that is not there, and the
// Help command that runs it without a parent.
#include "tests/app/app_rig.h"
#include "tests/app/modal_script.h"

#include "gui/dialogs/aboutdlg.h"

#include <QLabel>
#include <QRegularExpression>

// The labels are looked up by object name, so renaming one in the dialog makes findChild return
// null and the next call on it crashes.
TEST(AboutDlg, BuildTextAndAMissingLogo)
{
    app_rig::application();
    AboutDlg about(nullptr);
    EXPECT_EQ(about.windowTitle(), "About VistrelX");
    EXPECT_TRUE(about.isModal());
    const QString text = about.findChild<QLabel *>("label_Build")->text();
    EXPECT_EQ(text, AboutDlg::buildText());
    // Both ends are anchored, so a further line or a missing field fails. The date is
    // month/day/year; a day is checked against 01 to 31 only, whatever the month.
    EXPECT_TRUE(QRegularExpression("^Build Type:   Developer\n\nVersion:\t4\\.5\\.0\\.0\nBuild Date:\t"
                                   "(0[1-9]|1[0-2])/(0[1-9]|[12][0-9]|3[01])/20[0-9]{2}$")
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    QLabel *logo = about.findChild<QLabel *>("label_Logo");
    EXPECT_TRUE(logo->pixmap().isNull()) << "no picture file in the working folder";
    EXPECT_TRUE(logo->text().isEmpty());
}

TEST_F(WindowTest, HelpAboutRunsTheDialogWithoutAParent)
{
    // It starts as the window so that a script step that never ran fails the null check below.
    QWidget *parent = window;
    QString title;
    // The step must be in place before onAbout, and it copies what it needs before pressing Ok, as
    // the dialog is not there to ask afterwards.
    ModalScript script({[&](QWidget *dialog) {
        parent = dialog->parentWidget();
        title = dialog->windowTitle();
        press("pushButton_Ok")(dialog);
    }});
    window->onAbout();
    EXPECT_EQ(title, "About VistrelX");
    EXPECT_EQ(parent, nullptr);
}
