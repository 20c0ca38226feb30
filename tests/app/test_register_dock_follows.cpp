// The Registers dock on the demonstration board after its page is listed
// anew (a preset run while the board streams refreshes every dialog): the
// row shown stays selected and shows the value in force, and its buttons
// write; with no row shown they are disabled. A refusal in the dock goes
// once it is no longer about the row and value shown.
#include "demo_board_rig.h"

#include "camera/reg_helpers.h"
#include "gui/dialogs/presetsdlg.h"

#include <QListWidget>
#include <QPushButton>
#include <QSlider>

#include <string>
#include <vector>

namespace {

class DockFollows : public DemoBoardWindow {
  protected:
    QTreeView *tree() { return window->registerDlg()->form().treeView_Regs; }
    // As a click on the row in the tree selects it.
    void select(const DockWrite &row)
    {
        const QModelIndex at = rowOf(row);
        ASSERT_TRUE(at.isValid()) << row.reg;
        if (at.parent().isValid())
            tree()->expand(at.parent());
        tree()->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    }
    // A preset run from the presets dialog, as the user runs one.
    void runPreset(const char *section)
    {
        auto *presets = window->findChild<PresetsDlg *>();
        ASSERT_NE(presets, nullptr);
        const QList<QListWidgetItem *> found = presets->sectionList()->findItems(section, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << section;
        presets->sectionList()->setCurrentItem(found.front());
        presets->onLoad();
        QCoreApplication::processEvents();
    }
    std::vector<QWidget *> rowControls()
    {
        const Ui_RegView &f = pane().form();
        return {f.lineEditValueSet, f.pushButtonValueSet, f.pushButtonValueRefresh, f.pushButtonSetDefault,
                f.stackedWidget};
    }
    std::string status() { return pane().form().labelWriteStatus->text().toStdString(); }
};

struct AfterPresets {
    const char *name;
    DockWrite row;         // the row selected; `ms` unused
    const char *presets[2];
    const char *shown;     // the value field once they ran
    const char *typed;     // then Set
    mi_u32 board;          // what the board's register holds then
};

void PrintTo(const AfterPresets &c, std::ostream *os)
{
    *os << c.name;
}

class DockAfterPresets : public DockFollows, public ::testing::WithParamInterface<AfterPresets> {};

} // namespace

TEST_P(DockAfterPresets, KeepsTheRowShowsItsValueAndSetWrites)
{
    const AfterPresets &c = GetParam();
    window->onPlay();
    ASSERT_NO_FATAL_FAILURE(select(c.row));
    for (const char *section : c.presets)
        ASSERT_NO_FATAL_FAILURE(runPreset(section));
    EXPECT_FALSE(window->refreshPending()) << "the dialogs were not refreshed";
    const QModelIndex now = tree()->selectionModel()->currentIndex();
    EXPECT_TRUE(now.isValid() && now == rowOf(c.row)) << "the selection was lost";
    EXPECT_TRUE(pane().currentIndex() == rowOf(c.row)) << "the pane shows another row, or none";
    EXPECT_EQ(pane().form().lineEditValueSet->text().toStdString(), c.shown);
    for (QWidget *w : rowControls())
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    pane().form().lineEditValueSet->setText(c.typed);
    pane().form().pushButtonValueSet->click();
    window->onStop();
    EXPECT_EQ(status(), "");
    mi_u32 held = board(c.row.reg);
    if (c.row.field)
        held = BitMaskAdjust(mi_FindBitfield(cam(), c.row.reg, c.row.field)->mask, held, false);
    EXPECT_EQ(held, c.board);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DockAfterPresets,
    ::testing::Values(AfterPresets{"IntegrationTime",
                                   {"COARSE_INTEGRATION_TIME", nullptr, "", 0},
                                   {"Short Exposure", "Long Exposure"},
                                   "0x0800",
                                   "0x0100",
                                   0x0100},
                      AfterPresets{"MirrorBit",
                                   {"READ_MODE", "HORIZ_MIRROR", "", 0},
                                   {"No Mirror", "Mirror"},
                                   "0x01",
                                   "0",
                                   0}),
    [](const auto &info) { return std::string(info.param.name); });

// A page where the row is not listed leaves nothing selected: the pane's
// controls that act on a row are disabled, until a row is selected again.
TEST_F(DockFollows, WithNoRowShownItsControlsAreDisabled)
{
    const DockWrite gain{"COARSE_INTEGRATION_TIME", nullptr, "", 0};
    for (QWidget *w : rowControls())
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString() << " before any row";
    ASSERT_NO_FATAL_FAILURE(select(gain));
    for (QWidget *w : rowControls())
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    QComboBox *pages = window->registerDlg()->form().comboBox_Page;
    pages->setCurrentIndex(pages->count() - 1); // the favourites, none kept
    EXPECT_FALSE(pane().currentIndex().isValid());
    for (QWidget *w : rowControls())
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString() << " on another page";
    pages->setCurrentIndex(0);
    ASSERT_NO_FATAL_FAILURE(select(gain));
    pane().form().lineEditValueSet->setText("0x0123");
    pane().form().pushButtonValueSet->click();
    EXPECT_EQ(board("COARSE_INTEGRATION_TIME"), 0x0123u);
}

namespace {

enum RefusalMove { AnotherRowSelected, RefreshPressed, RowWrittenElsewhere };
const char *const kMoveNames[] = {"AnotherRowSelected", "RefreshPressed", "WrittenElsewhere"};

class DockRefusalGoes : public DockFollows, public ::testing::WithParamInterface<RefusalMove> {};

} // namespace

TEST_P(DockRefusalGoes, WhenItIsNoLongerAboutTheRowShown)
{
    window->registerDlg()->setFormatVal(0); // values typed in hexadecimal
    ASSERT_NO_FATAL_FAILURE(select({"ANALOG_GAIN", nullptr, "", 0}));
    pane().form().lineEditValueSet->setText("zz");
    pane().form().pushButtonValueSet->click();
    ASSERT_EQ(status().rfind("Not a hexadecimal number", 0), 0u) << status();
    switch (GetParam()) {
    case AnotherRowSelected:
        ASSERT_NO_FATAL_FAILURE(select({"COARSE_INTEGRATION_TIME", nullptr, "", 0}));
        break;
    case RefreshPressed:
        pane().form().pushButtonValueRefresh->click();
        break;
    case RowWrittenElsewhere:
        set("ANALOG_GAIN", board("ANALOG_GAIN") ^ 1);
        break;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(status(), "");
    // Nor does it come back with the next news of the row shown.
    window->registerDlg()->setFormatVal(1);
    EXPECT_EQ(status(), "");
}

INSTANTIATE_TEST_SUITE_P(Moves, DockRefusalGoes,
                         ::testing::Values(AnotherRowSelected, RefreshPressed, RowWrittenElsewhere),
                         [](const auto &info) { return std::string(kMoveNames[info.param]); });
