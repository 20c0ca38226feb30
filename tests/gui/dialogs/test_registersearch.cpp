// The register search over the fixture's six registers: which position a
// search lands on, the "No Matches" label, the hit shown in the Registers
// dock and the settings kept per sensor.
#include "board_window_rig.h"

#include "app/options.h"
#include "gui/dialogs/registersearchdlg.h"
#include "gui/registers/registerdlg.h"
#include "gui/registers/registermodel.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Register indexes of the fixture.
enum : int { kChipId, kPllDivider, kOutGate, kTreeConfig, kRowTime, kModeSelect };
// Not -1, because -1 already stands in the bit column for a hit on the register itself.
constexpr int kNone = -2;

class SearchRig : public BoardWindowRig {
  protected:
    void SetUp() override
    {
        BoardWindowRig::SetUp();
        start(kSearchSensor);
        // The dialog is looked up among the window's children, so the window owns it and the tests
        // must not delete it.
        dlg = window->findChild<RegisterSearchDlg *>();
        ASSERT_NE(dlg, nullptr);
    }
    template <typename W> W *child(const char *name) { return dlg->findChild<W *>(name); }
    // Asks whether the label would be seen if the dialog were shown, so the answer also holds
    // while the dialog is hidden.
    bool noMatchShown() { return child<QLabel>("labelNoMatch")->isVisibleTo(dlg); }

    RegisterSearchDlg *dlg = nullptr;
};

// One search: regs and bits choose the kinds that can be hit, address, symbols and descriptions
// the fields that are read, and all demands every term instead of any one. A fromBit of -1 starts
// on the register itself.
struct SearchCase {
    const char *name;
    const char *text;
    bool regs, bits, address, symbols, descriptions, all;
    int fromReg, fromBit;
    int step; // 0 the Search button, 1 Next, -1 Prev
    int reg, bit; // kNone: no match
};

void PrintTo(const SearchCase &c, std::ostream *os)
{
    *os << c.name;
}

class SearchTable : public SearchRig, public ::testing::WithParamInterface<SearchCase> {};

} // namespace

TEST_P(SearchTable, LandsOnTheExpectedPosition)
{
    const SearchCase &c = GetParam();
    dlg->setPosition(c.fromReg, c.fromBit);
    // Copies, because Forward and Backward move the position in place. Next and Prev step off the
    // current position before searching, or they would find the same hit again. The plain search
    // takes no step, so its starting position can be the hit: "0x30" from register 0 lands on
    // kChipId.
    int reg = c.fromReg, bit = c.fromBit;
    if (c.step > 0)
        dlg->Forward(reg, bit, c.bits);
    else if (c.step < 0)
        dlg->Backward(reg, bit, c.bits);
    dlg->setPosition(reg, bit);
    const bool found = dlg->Search(c.text, c.step >= 0, c.regs, c.bits, c.address, c.symbols, c.descriptions, c.all);
    ASSERT_EQ(found, c.reg != kNone);
    // Without a match the position is not checked, so the 0 in the bit column of the kNone rows
    // has no meaning.
    if (found) {
        EXPECT_EQ(dlg->positionRegister(), c.reg);
        EXPECT_EQ(dlg->positionBitfield(), c.bit);
    }
}

// From the top, "pll" and "clk" stop at kPllDivider when any term will do, but at kTreeConfig when
// both must be there. Next from kTreeConfig passes over its bitfields to kRowTime, as an address
// belongs to the register. The search wraps at both ends: Prev from kChipId gives kModeSelect, and
// a start at 50, beyond the six registers, comes round to kChipId. A lone hit is found again after
// a full cycle. Text made of separators alone counts as empty.
INSTANTIATE_TEST_SUITE_P(
    Terms, SearchTable,
    ::testing::Values(
        SearchCase{"AnyTermFirstHolder", "pll,clk", true, true, true, true, true, false, 0, -1, 0, kPllDivider, -1},
        SearchCase{"AllTermsAcrossFields", "pll clk", true, true, true, true, true, true, 0, -1, 0, kTreeConfig, -1},
        SearchCase{"AddressFromTheTop", "0x30", true, true, true, false, false, false, 0, -1, 0, kChipId, -1},
        SearchCase{"AddressNeverHitsABitfield", "0x30", true, true, true, false, false, false, kTreeConfig, -1, 1,
                   kRowTime, -1},
        SearchCase{"LowerCaseDetail", "divides", true, true, true, true, true, false, 0, -1, 0, kPllDivider, -1},
        SearchCase{"BitfieldsOnly", "pll", false, true, true, true, true, false, 0, -1, 0, kTreeConfig, 0},
        SearchCase{"BitfieldsUncheckedAreSkipped", "fine", true, false, true, true, true, false, 0, -1, 0, kNone, 0},
        SearchCase{"BitfieldsCheckedAreHit", "fine", true, true, true, true, true, false, 0, -1, 0, kRowTime, 0},
        SearchCase{"NextAfterTheLastWraps", "0x30", true, true, true, false, false, false, kModeSelect, -1, 1,
                   kChipId, -1},
        SearchCase{"PrevBeforeTheFirstWraps", "0x30", true, true, true, false, false, false, kChipId, -1, -1,
                   kModeSelect, -1},
        SearchCase{"SingleHitAfterAFullCycle", "streaming", true, true, true, true, true, false, kModeSelect, -1, 1,
                   kModeSelect, -1},
        SearchCase{"StalePositionWrapsToTheFirst", "0x30", true, true, true, false, false, false, 50, -1, 1, kChipId,
                   -1},
        SearchCase{"EmptyText", "", true, true, true, true, true, false, 0, -1, 0, kNone, 0},
        SearchCase{"SeparatorsOnly", " ,;-+\"'\t", true, true, true, true, true, false, 0, -1, 0, kNone, 0},
        SearchCase{"NoKind", "pll", false, false, true, true, true, false, 0, -1, 0, kNone, 0},
        SearchCase{"NoField", "pll", true, true, false, false, false, false, 0, -1, 0, kNone, 0}),
    [](const ::testing::TestParamInfo<SearchCase> &info) { return std::string(info.param.name); });

TEST_F(SearchRig, ButtonsShowNoMatchesAndAHitHidesIt)
{
    EXPECT_FALSE(noMatchShown());
    child<QLineEdit>("editSearchTerm")->setText("nowhere");
    child<QPushButton>("btnSearch")->click();
    EXPECT_TRUE(noMatchShown());
    child<QLineEdit>("editSearchTerm")->setText("0x30");
    child<QPushButton>("btnSearch")->click();
    EXPECT_FALSE(noMatchShown());
    // The search above landed on kChipId, so Next goes one register on and Prev comes back to it.
    child<QPushButton>("btnNext")->click();
    EXPECT_EQ(dlg->positionRegister(), kPllDivider);
    child<QPushButton>("btnPrev")->click();
    EXPECT_EQ(dlg->positionRegister(), kChipId);
}

TEST_F(SearchRig, AHitShowsTheDockAndSelectsTheRow)
{
    // Hidden beforehand, so that its showing below is the work of the hit. isHidden reads the
    // dock's own state and does not depend on the main window being on screen.
    ASSERT_TRUE(window->registerDock()->isHidden());
    child<QLineEdit>("editSearchTerm")->setText("loop_bypass");
    child<QRadioButton>("radioAllTerm")->setChecked(true);
    child<QPushButton>("btnSearch")->click();
    EXPECT_FALSE(window->registerDock()->isHidden());
    RegisterDlg *dock = window->registerDlg();
    const QModelIndex current = dock->form().treeView_Regs->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(dock->model()->constItemFromIndex(current).symbol(), "LOOP_BYPASS");
    // The hit is a child row, which stays out of sight unless its parent is expanded.
    EXPECT_TRUE(dock->form().treeView_Regs->isExpanded(current.parent()));
}

TEST_F(SearchRig, TheCommandShowsTheDialogAndChecksItsAction)
{
    window->onUpdateUi(); // enables the commands a camera allows
    QAction *command = window->action(57636);
    command->setChecked(true); // the trigger unchecks it; showing checks it again
    command->trigger();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(command->isChecked());
    dlg->reject();
    EXPECT_TRUE(dlg->isHidden()) << "hidden, never closed for good";
    // The same object is still a child of the window, so reject hid it and did not delete it.
    EXPECT_EQ(window->findChild<RegisterSearchDlg *>(), dlg);
}

TEST_F(SearchRig, SettingsComeBackForTheSensor)
{
    // These must match the form's object names letter for letter, since findChild returns null for
    // a name it does not find.
    const char *boxes[] = {"ckbxFindRegsiters", "ckbxFindBitfields", "ckbxSearchAddress", "ckbxSearchSymbol",
                           "ckbxSearchDesc"};
    auto *first = new RegisterSearchDlg(window);
    first->setCamera(window->camera());
    for (const char *box : boxes)
        first->findChild<QCheckBox *>(box)->setChecked(false);
    first->findChild<QRadioButton *>("radioAllTerm")->setChecked(true);
    first->findChild<QLineEdit *>("editSearchTerm")->setText("pll clk");
    // The first dialog is gone before anything is read back, so the values below can come only
    // from the stored options.
    delete first;
    // Read straight from the camera's options, apart from any dialog; the default is empty and
    // cannot pass for the stored text.
    EXPECT_EQ(COptions(window->camera()).GetStr(static_cast<TOptionID>(33), ""), "pll clk");
    RegisterSearchDlg second(window);
    second.setCamera(window->camera());
    for (const char *box : boxes)
        EXPECT_FALSE(second.findChild<QCheckBox *>(box)->isChecked()) << box;
    EXPECT_TRUE(second.findChild<QRadioButton *>("radioAllTerm")->isChecked());
    EXPECT_FALSE(second.findChild<QRadioButton *>("radioAnyTerm")->isChecked());
    EXPECT_EQ(second.findChild<QLineEdit *>("editSearchTerm")->text(), "pll clk");
    EXPECT_EQ(second.windowTitle(), "Search Registers");
    EXPECT_EQ(second.size(), QSize(378, 142));
}

// The dialog's size is fixed: each choice must still show its whole text,
// not a clipped one ("Search Descriptio…"), and none may reach into the
// column of the match choices.
TEST_F(SearchRig, EveryChoiceShowsItsWholeText)
{
    const int matchColumn = child<QRadioButton>("radioAnyTerm")->x();
    for (QCheckBox *box : dlg->findChildren<QCheckBox *>()) {
        // The size hint is the width the style needs for the box and its whole text; anything
        // narrower is clipped.
        EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
        // Boxes that start at or beyond the column are left out, as the limit concerns those that
        // begin to its left. The right edge is x + width - 1, so a box at 10 with a width of 100
        // ends at 109.
        if (box->x() < matchColumn) {
            EXPECT_LE(box->geometry().right(), matchColumn) << box->text().toStdString();
        }
    }
    for (QRadioButton *radio : dlg->findChildren<QRadioButton *>())
        EXPECT_GE(radio->width(), radio->sizeHint().width()) << radio->text().toStdString();
}
