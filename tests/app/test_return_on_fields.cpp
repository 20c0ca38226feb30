// A refused entry ended with Return in a field of the control pages, typed
// and pressed as a user does in the dialog that has the keyboard: the dialog
// says what leaving the field with Tab says, and the key does nothing more
// (the dialog's default button, Refresh, is not pressed with it).
#include "demo_board_rig.h"
#include "qt_locale_scope.h"

#include "gui/pages/imagectrldlg.h"
#include "gui/pages/treepropertydlg.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <memory>
#include <string>

namespace {

struct RefusedField {
    const char *page; // of Sensor Control, or of Image Control
    const char *field;
    const char *typed;
    const char *locale; // null: the C locale
    const char *said;   // the whole message where the case names it
};

void PrintTo(const RefusedField &c, std::ostream *os)
{
    *os << c.page << " / " << c.field;
}

class ReturnOnRefusedField : public DemoBoardWindow, public ::testing::WithParamInterface<RefusedField> {
  protected:
    TreePropertyDlg *pages() const
    {
        if (std::string(GetParam().page) == "Exposure")
            return window->findChild<SensorCtrlDlg *>();
        return window->findChild<ImageCtrlDlg *>();
    }
    // Keys go to the window that has the keyboard, as the user's do.
    static void typeOver(QLineEdit *field, const QString &text, Qt::Key end)
    {
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        for (const QChar c : text)
            QTest::keyClick(QGuiApplication::focusWindow(), c.toLatin1());
        QTest::keyClick(QGuiApplication::focusWindow(), end);
        QApplication::processEvents();
    }
    static QString said(QLabel *status) { return status->isVisible() ? status->text() : QString(); }
};

// The page may show the field disabled in the mode of the moment: it is
// opened, as a user would first switch the mode.
void open_field(QWidget *field, QWidget *page)
{
    for (QWidget *w = field; w && w != page; w = w->parentWidget())
        w->setEnabled(true);
}

} // namespace

TEST_P(ReturnOnRefusedField, SaysWhatLeavingItSaysAndPressesNothingElse)
{
    const RefusedField &c = GetParam();
    std::unique_ptr<QtLocaleScope> locale(c.locale ? new QtLocaleScope(c.locale) : nullptr);
    TreePropertyDlg *dialog = pages();
    ASSERT_NE(dialog, nullptr);
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(await_active(dialog));
    dialog->selectPage(c.page);
    ASSERT_NE(dialog->currentPage(), nullptr) << c.page;
    auto *field = dialog->currentPage()->findChild<QLineEdit *>(c.field);
    ASSERT_TRUE(field && field->isVisible()) << c.field;
    open_field(field, dialog->currentPage());
    auto *status = dialog->findChild<QLabel *>("label_Status");
    ASSERT_NE(status, nullptr);
    int refreshes = 0;
    QObject::connect(dialog->findChild<QPushButton *>("pushButton_Refresh"), &QPushButton::clicked,
                     [&] { ++refreshes; });

    status->clear();
    typeOver(field, c.typed, Qt::Key_Return);
    const QString onReturn = said(status);
    EXPECT_EQ(refreshes, 0) << "Return pressed Refresh as well";
    status->clear();
    typeOver(field, c.typed, Qt::Key_Tab);
    const QString onLeaving = said(status);
    EXPECT_FALSE(onLeaving.isEmpty()) << "leaving the field said nothing";
    EXPECT_EQ(onReturn.toStdString(), onLeaving.toStdString());
    if (c.said) {
        EXPECT_EQ(onReturn.toStdString(), c.said);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ReturnOnRefusedField,
    ::testing::Values(
        RefusedField{"Exposure", "lineEdit_Exposure", "10,5,5", "de_DE.UTF-8",
                     "Not a number: nothing was stored. The value in force is 30.3."},
        RefusedField{"Exposure", "lineEdit_Red", "abc", nullptr, nullptr},
        RefusedField{"Exposure", "lineEdit_Green", "-5", nullptr, nullptr},
        RefusedField{"Exposure", "lineEdit_Blue", "1e300", nullptr, nullptr},
        RefusedField{"Exposure", "lineEdit_Global", "4,0,0", "de_DE.UTF-8", nullptr},
        RefusedField{"Data Interpretation", "lineEdit_BlackLevel", "abc", nullptr, nullptr},
        RefusedField{"Data Interpretation", "lineEdit_Black", "300", nullptr, nullptr},
        RefusedField{"Data Interpretation", "lineEdit_White", "x", nullptr, nullptr},
        RefusedField{"Snapshot", "lineEdit_Frames", "0", nullptr, nullptr},
        RefusedField{"Snapshot", "lineEdit_Delay", "-1", nullptr, nullptr},
        RefusedField{"Snapshot", "lineEdit_Timeout", "2,5,5", "de_DE.UTF-8", nullptr},
        RefusedField{"Image Save Options", "lineEdit_Quality", "101", nullptr, nullptr}),
    [](const auto &info) { return std::string(info.param.field).substr(9); });
