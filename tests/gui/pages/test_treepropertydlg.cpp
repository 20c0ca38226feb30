/*
 * Drives the page dialog with recording TestPage objects and checks which page hears of what. A
 * test adds pages, calls finishedAddingPages, selects a page by title, then sends register writes
 * through Check, or refreshes, or clicks child widgets found by object name. The counters and
 * lists kept by each page (active, left, updates, changes) show what reached it, so a page that
 * must stay silent is tested as well as the one on show. The later tests open ImageCtrlDlg and
 * SensorCtrlDlg, which bring their own pages through addPages.
 */
#include "pages_rig.h"

#include "gui/pages/imagectrldlg.h"
#include "gui/pages/sensorctrldlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

using pages_rig::TestPage;

class DialogTest : public PageTest {
  protected:
    // A page that reports itself unsupported is built but not handed to addPage. The pointer is
    // returned either way, so a test can check that such a page stayed untouched.
    TestPage *add(const QString &title, bool supported = true, bool formats = true)
    {
        auto *p = new TestPage(dialog.get(), &state, supported, formats);
        if (p->IsSupported())
            dialog->addPage(QIcon(), title, p);
        return p;
    }
    QCheckBox *hexBox() { return dialog->findChild<QCheckBox *>("checkBox_Hex"); }
    QTreeView *tree() { return dialog->findChild<QTreeView *>("treeView_Pages"); }
};

TEST_F(DialogTest, WithoutSupportedPagesEveryInputDoesNothing)
{
    TestPage *hidden = add("Hidden", false);
    dialog->finishedAddingPages();
    dialog->selectPage("Hidden");
    EXPECT_EQ(tree()->model()->rowCount(), 0);
    EXPECT_EQ(dialog->currentPage(), nullptr);
    hidden->MonitorAdd("TEST_REG", 1);
    dialog->refresh(true);
    dialog->findChild<QPushButton *>("pushButton_Refresh")->click();
    hexBox()->click();
    dialog->onStateChanged(SAVE_RAW, 1);
    dialog->Check(0, 0, 0x3010, 0x7777, 0);
    EXPECT_EQ(hidden->active, 0);
    EXPECT_TRUE(hidden->updates.empty());
    EXPECT_TRUE(hidden->changes.empty());
    EXPECT_TRUE(hidden->isHidden());
}

// The match ignores case and looks at the end of the title: "exposure" fits both "Auto Exposure"
// and "Exposure", and the page added first wins.
TEST_F(DialogTest, SelectPageMatchesTheEndOfTitles)
{
    TestPage *first = add("Auto Exposure");
    add("Exposure");
    dialog->finishedAddingPages();
    dialog->selectPage("Gain");
    EXPECT_EQ(dialog->currentPage(), nullptr) << "a miss leaves no current page";
    dialog->selectPage("exposure");
    EXPECT_EQ(dialog->currentPage(), first);
    EXPECT_EQ(first->active, 1);
}

TEST_F(DialogTest, SwitchingPagesLeavesShowsAndSetsTheHexBox)
{
    TestPage *hex = add("Hex");
    // The last argument makes a page without number formats, so the hex box has to be disabled and
    // unchecked while it is shown, even though the page before it was in hex.
    TestPage *plain = add("Plain", true, false);
    hex->SetIntFormat(ControlPage::Hex);
    dialog->finishedAddingPages();
    dialog->selectPage("Hex");
    EXPECT_TRUE(hexBox()->isEnabled());
    EXPECT_TRUE(hexBox()->isChecked());
    dialog->selectPage("Plain");
    EXPECT_EQ(hex->left, 1);
    EXPECT_TRUE(hex->isHidden());
    EXPECT_EQ(plain->active, 1);
    EXPECT_FALSE(hexBox()->isEnabled());
    EXPECT_FALSE(hexBox()->isChecked());
    dialog->selectPage("Hex");
    // The box is checked again on return to the hex page, so one click unchecks it and must switch
    // the page to Decimal.
    hexBox()->click();
    EXPECT_EQ(hex->GetIntFormat(), ControlPage::Decimal);
    // Only the current page gets the state change. The size of exactly 1 also shows that the
    // selections and the click before it recorded no update.
    dialog->onStateChanged(SAVE_PNG, 1);
    ASSERT_EQ(hex->updates.size(), 1u);
    EXPECT_TRUE(plain->updates.empty());
}

TEST_F(DialogTest, CheckFiresMatchingMonitorsOfTheCurrentPageInOrder)
{
    TestPage *shown = add("Shown");
    TestPage *other = add("Other");
    dialog->finishedAddingPages();
    dialog->selectPage("Shown");
    // The fourth argument is the value the monitor starts from, and the last is the id handed back
    // on a change. The address space comes first here but second in Check.
    dialog->MonitorAdd(0x4, 0, 0x3010, 0x10, shown, 1);
    dialog->MonitorAdd(0x4, 0, 0x3010, 0x10, shown, 2);
    dialog->MonitorAdd(0x4, 0, 0x3010, 0x10, other, 3);
    dialog->Check(0, 0x4, 0x3010, 0x10, 0);
    EXPECT_TRUE(shown->changes.empty()) << "the same value calls nothing";
    dialog->Check(0, 0x4, 0x3010, 0x20, 0);
    ASSERT_EQ(shown->changes.size(), 2u);
    EXPECT_EQ(shown->changes[0], std::make_pair(1, 0x20));
    EXPECT_EQ(shown->changes[1], std::make_pair(2, 0x20));
    EXPECT_TRUE(other->changes.empty());
    dialog->selectPage("Other");
    // The write of 0x20 above already moved the stored value of monitor 3 from 0x10 to 0x20
    // without a call. Repeating 0x20 is therefore no change; had the hidden page's monitor been
    // skipped, id 3 would be recorded here.
    dialog->Check(0, 0x4, 0x3010, 0x20, 0);
    EXPECT_TRUE(other->changes.empty()) << "the hidden page's monitor stored the value silently";
}

// A record value the page shows moves with writes that no monitored
// register tells of: any write told afterwards tells the page, once.
TEST_F(DialogTest, CheckTellsThePageOfARecordValueAWriteMoved)
{
    TestPage *shown = add("Shown");
    TestPage *other = add("Other");
    dialog->finishedAddingPages();
    dialog->selectPage("Shown");
    // The dialog is given the addresses of these two, so the plain assignments below are what it
    // has to notice at the next Check.
    mi_shared_t<double> exposure = 0.030, otherValue = 1.0;
    // This register monitor and the record monitor share page and id 0, which lets the test see
    // whether one Check reports the id twice.
    dialog->MonitorAdd(0x4, 0, 0x3012, 0x100, shown, 0);
    dialog->MonitorRecord(&exposure, shown, 0);
    dialog->MonitorRecord(&otherValue, other, 7);
    dialog->Check(0, 0x4, 0x3010, 0x1, 0);
    EXPECT_TRUE(shown->changes.empty()) << "the record did not move";
    exposure = 0.015;
    dialog->Check(0, 0x4, 0x3010, 0x1, 0);
    ASSERT_EQ(shown->changes.size(), 1u) << "a write of a register no monitor watches";
    EXPECT_EQ(shown->changes[0].first, 0);
    exposure = 0.020;
    dialog->Check(0, 0x4, 0x3012, 0x100, 0);
    EXPECT_EQ(shown->changes.size(), 2u) << "the watched register written again with its own value";
    exposure = 0.025;
    // Both sources move in this one call: the register from 0x100 to 0x200 and the record from
    // 0.020 to 0.025. The count may still rise only from 2 to 3.
    dialog->Check(0, 0x4, 0x3012, 0x200, 0);
    EXPECT_EQ(shown->changes.size(), 3u) << "told once when the register's monitor told it too";
    otherValue = 2.0;
    dialog->Check(0, 0x4, 0x3010, 0x1, 0);
    EXPECT_EQ(shown->changes.size(), 3u);
    EXPECT_TRUE(other->changes.empty()) << "a page not shown is told nothing";
    dialog->selectPage("Other");
    dialog->Check(0, 0x4, 0x3010, 0x1, 0);
    EXPECT_TRUE(other->changes.empty()) << "its monitor took the value while the page was hidden";
}

// One write sent to a monitor registered for space 0x6: the space and mask flag given to Check,
// and whether the page must be told.
struct SpaceCase {
    unsigned space;
    int maskFlag;
    bool fires;
};

class MonitorSpace : public DialogTest, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(MonitorSpace, OtherSpacesNeedTheMaskFlagAndASharedBit)
{
    TestPage *shown = add("Shown");
    dialog->finishedAddingPages();
    dialog->selectPage("Shown");
    // The monitor starts at 0 and the write carries 5, so the value always differs and the space
    // alone decides. An equal space fires without the flag. With the flag a common bit is enough:
    // 0x2 & 0x6 is 0x2 and fires, 0x9 & 0x6 is 0 and does not.
    dialog->MonitorAdd(0x6, 0, 0x3010, 0, shown, 1);
    dialog->Check(0, GetParam().space, 0x3010, 5, GetParam().maskFlag);
    EXPECT_EQ(shown->changes.size(), GetParam().fires ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Spaces, MonitorSpace,
                         ::testing::Values(SpaceCase{0x6, 0, true}, SpaceCase{0x2, 0, false},
                                           SpaceCase{0x2, 1, true}, SpaceCase{0x9, 1, false}),
                         [](const ::testing::TestParamInfo<SpaceCase> &info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST_F(DialogTest, RefreshButtonReadsTheBusTheQuietRefreshTheCache)
{
    add("Shown");
    dialog->finishedAddingPages();
    dialog->selectPage("Shown");
    useCache(1);
    // Reads the register once before the count is taken, so that a cached value exists for the
    // reads below that pass true.
    page->GetRegister("TEST_REG", false);
    const int reads = bus.count(ship(), 0x3010, 'R');
    dialog->refresh(false);
    page->GetRegister("TEST_REG", true);
    EXPECT_EQ(bus.count(ship(), 0x3010, 'R'), reads);
    dialog->findChild<QPushButton *>("pushButton_Refresh")->click();
    page->GetRegister("TEST_REG", true);
    // Exactly one more bus read covers the click and the read after it; the quiet refresh above
    // added none.
    EXPECT_EQ(bus.count(ship(), 0x3010, 'R'), reads + 1);
}

TEST_F(DialogTest, ImageControlListsItsPagesAndSensorControlNone)
{
    ImageCtrlDlg image(nullptr, &state);
    image.addPages();
    EXPECT_EQ(image.windowTitle(), "Image Control");
    QAbstractItemModel *model = image.findChild<QTreeView *>("treeView_Pages")->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(0, 0).data().toString(), "Data Interpretation");
    EXPECT_EQ(model->index(1, 0).data().toString(), "Snapshot");
    EXPECT_EQ(model->index(2, 0).data().toString(), "Image Save Options");
    EXPECT_EQ(image.findChild<QTreeView *>("treeView_Pages")->currentIndex().row(), 0);
    SensorCtrlDlg sensor(nullptr, &state);
    sensor.addPages();
    EXPECT_EQ(sensor.windowTitle(), "Sensor Control");
    EXPECT_EQ(sensor.currentPage(), nullptr);
}

// A dialog without pages says why instead of showing an empty frame.
TEST_F(DialogTest, WithoutPagesTheDialogSaysWhy)
{
    add("Hidden", false);
    dialog->finishedAddingPages();
    // isVisible is true only when the parents are shown too, so the dialog must be shown before
    // the label is checked.
    dialog->show();
    const QLabel *why = dialog->findChild<QLabel *>("label_NoPages");
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(why->isVisible());
    EXPECT_FALSE(why->text().isEmpty());
    SensorCtrlDlg sensor(nullptr, &state);
    sensor.addPages();
    sensor.show();
    ASSERT_EQ(sensor.currentPage(), nullptr) << "the fixture has no exposure controls";
    why = sensor.findChild<QLabel *>("label_NoPages");
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(why->isVisible());
    EXPECT_TRUE(why->text().contains("NV4040")) << why->text().toStdString();
    EXPECT_TRUE(why->text().contains("Exposure")) << why->text().toStdString();
}

TEST_F(DialogTest, ThePageListShowsItsTitlesWhole)
{
    ImageCtrlDlg image(nullptr, &state);
    image.addPages();
    image.show();
    const QTreeView *list = image.findChild<QTreeView *>("treeView_Pages");
    ASSERT_EQ(list->model()->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        const QModelIndex title = list->model()->index(row, 0);
        // visualRect is the width the row got in the laid-out view, sizeHintForIndex the width its
        // title asks for. A narrower row would cut the title short.
        EXPECT_GE(list->visualRect(title).width(), list->sizeHintForIndex(title).width())
            << title.data().toString().toStdString();
    }
    // A dialog with pages has no such label at all, not merely a hidden one.
    EXPECT_EQ(image.findChild<QLabel *>("label_NoPages"), nullptr);
}
