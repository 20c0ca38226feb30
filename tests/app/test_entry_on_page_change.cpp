// An entry that ends as the user clicks another page of a control dialog is
// read as any other; a refusal of it is told on the page the user goes to,
// with the page it came from, rather than cleared with the page it was made on.
#include "demo_board_rig.h"

#include "gui/pages/imagectrldlg.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTreeView>

#include <optional>

namespace {

// How the user (or the program) goes to the other page.
enum class Move { Click, ReturnThenClick, Select };

struct PageChange {
    const char *name;
    const char *page;
    const char *field;
    const char *typed;
    Move move;
    const char *clicked;
    TState state;                // what the field sets
    std::optional<TState> needs; // set first: the field takes keys only while it is on
    const char *told;            // what the status line says after the click; %1 the value in force
};

void PrintTo(const PageChange &c, std::ostream *os)
{
    *os << c.name;
}

class EntryOnPageChange : public DemoBoardWindow, public ::testing::WithParamInterface<PageChange> {};

} // namespace

TEST_P(EntryOnPageChange, RefusalIsTold)
{
    const PageChange &c = GetParam();
    auto *dialog = window->findChild<ImageCtrlDlg *>();
    ASSERT_NE(dialog, nullptr);
    if (c.needs)
        window->camera()->m_pColorPipe->SetState(*c.needs, 1);
    dialog->show();
    QApplication::setActiveWindow(dialog);
    dialog->selectPage(c.page);
    auto *edit = dialog->currentPage()->findChild<QLineEdit *>(c.field);
    ASSERT_NE(edit, nullptr) << c.field;
    const int before = window->camera()->m_pColorPipe->GetState(c.state);
    edit->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(edit->hasFocus()) << c.field << " takes no keys";
    edit->selectAll();
    QTest::keyClicks(edit, c.typed);
    if (c.move == Move::ReturnThenClick)
        QTest::keyClick(edit, Qt::Key_Return);
    auto *pages = dialog->findChild<QTreeView *>("treeView_Pages");
    const QModelIndex to = pages->model()->match(pages->model()->index(0, 0), Qt::DisplayRole, c.clicked).value(0);
    ASSERT_TRUE(to.isValid()) << c.clicked;
    if (c.move == Move::Select)
        dialog->selectPage(c.clicked);
    else
        QTest::mouseClick(pages->viewport(), Qt::LeftButton, {}, pages->visualRect(to).center());
    QApplication::processEvents();
    ASSERT_EQ(pages->currentIndex(), to) << "the page changed";
    EXPECT_EQ(window->camera()->m_pColorPipe->GetState(c.state), before) << "nothing was stored";
    const auto *status = dialog->findChild<QLabel *>("label_Status");
    const QString told = QString::fromUtf8(c.told).arg(before);
    EXPECT_EQ((status->isVisibleTo(dialog) ? status->text() : QString()).toStdString(), told.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryOnPageChange,
    ::testing::Values(
        PageChange{"FractionOfAQuality", "Image Save Options", "lineEdit_Quality", "12.5", Move::Click, "Snapshot",
                   JPEG_QUALITY_1_100, SAVE_JPEG,
                   "Image Save Options: Not a decimal number: nothing was stored. The value in force is %1."},
        PageChange{"NegativeFrameCount", "Snapshot", "lineEdit_Frames", "-5", Move::Click, "Data Interpretation",
                   NUM_CAPTURE_FRAMES, std::nullopt,
                   "Snapshot: Outside the range 1 to 2147483647: nothing was stored. The value in force is %1."},
        PageChange{"BlackLevelAboveItsRange", "Data Interpretation", "lineEdit_BlackLevel", "5000", Move::Click,
                   "Image Save Options", TRUE_BLACK_LEVEL, std::nullopt,
                   "Data Interpretation: Outside the range 0 to 1023: nothing was stored. The value in force is %1."},
        // The page left behind gives up the focus to the page list as it is hidden.
        PageChange{"PageChosenByTheProgram", "Image Save Options", "lineEdit_Quality", "12.5", Move::Select, "Snapshot",
                   JPEG_QUALITY_1_100, SAVE_JPEG,
                   "Image Save Options: Not a decimal number: nothing was stored. The value in force is %1."},
        // Told where it was made: the page the user goes to starts clear.
        PageChange{"RefusedWithReturnBefore", "Image Save Options", "lineEdit_Quality", "12.5", Move::ReturnThenClick,
                   "Snapshot", JPEG_QUALITY_1_100, SAVE_JPEG, ""}),
    [](const auto &info) { return std::string(info.param.name); });
