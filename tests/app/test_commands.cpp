// The command table: fixed commands, dynamic ranges and their reports.
#include "app_rig.h"

#include <QAction>
#include <QSignalMapper>
#include <QSignalSpy>

#include <vector>

namespace {

// Asks existsAction before action, because action builds a dynamic command on first request and a
// bare scan would add to the table it is meant to list.
std::vector<QAction *> fixed_commands(VistrelX *window)
{
    std::vector<QAction *> found;
    for (int id = -1; id < 60000; ++id)
        if (window->existsAction(id))
            found.push_back(window->action(id));
    return found;
}

// Counts the slot calls posted to the window for later.
struct QueuedCalls : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt delivers a queued slot call as a MetaCall event, so the comparison adds 1 for each of
        // those and 0 for other events.
        count += event->type() == QEvent::MetaCall;
        // False lets the event travel on to the window, so the counted call still runs.
        return false;
    }
};

} // namespace

TEST_F(WindowTest, FixedCommandsCheckMarksTipsAndNoShortcuts)
{
    std::vector<QAction *> fixed = fixed_commands(window);
    EXPECT_EQ(fixed.size(), 79u);
    int checkable = 0, tips = 0;
    for (QAction *act : fixed) {
        checkable += act->isCheckable();
        tips += !act->statusTip().isEmpty();
        EXPECT_TRUE(act->shortcut().isEmpty()) << act->text().toStdString();
    }
    EXPECT_EQ(checkable, 42);
    EXPECT_EQ(tips, 2);
    EXPECT_EQ(window->action(150)->statusTip(), "Show or hide the Info dialog");
    // Qt reads a single ampersand as a mnemonic mark; the doubled one shows as one.
    EXPECT_EQ(window->action(157)->text(), "Peek && Poke");
    EXPECT_EQ(window->action(33402)->text(), "Perforance Overaly");
    EXPECT_FALSE(window->action(158)->icon().isNull());
    EXPECT_TRUE(window->action(157)->icon().isNull());
}

TEST_F(WindowTest, CameraCommandIsBuiltOnceAndReportsItsId)
{
    EXPECT_FALSE(window->existsAction(33311));
    QAction *camera = window->action(33311);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->text(), "Camera 1");
    EXPECT_EQ(window->action(33311), camera);
    QSignalMapper *mapper = nullptr;
    // mapping returns null in a mapper that does not hold the id, so only the one that reports
    // this command matches.
    for (QSignalMapper *m : window->findChildren<QSignalMapper *>())
        if (m->mapping(33311) == camera)
            mapper = m;
    ASSERT_NE(mapper, nullptr);
    QSignalSpy reported(mapper, &QSignalMapper::mappedInt);
    camera->trigger();
    ASSERT_EQ(reported.count(), 1);
    EXPECT_EQ(reported.at(0).at(0).toInt(), 33311);
}

TEST_F(WindowTest, IdsOutsideEveryRangeBuildNothing)
{
    // Counting the children also catches an action that was built under the window although null
    // was returned.
    const qsizetype before = window->findChildren<QAction *>().size();
    for (int id : {249, 294, 5000, 999999}) {
        EXPECT_EQ(window->action(id), nullptr) << id;
        EXPECT_FALSE(window->existsAction(id)) << id;
    }
    EXPECT_EQ(window->findChildren<QAction *>().size(), before);
}

TEST_F(WindowTest, UserButtonExistsOnlyOnceAskedFor)
{
    EXPECT_FALSE(window->existsAction(250));
    QAction *button = window->action(250);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(window->existsAction(250));
    EXPECT_EQ(button->text(), "Button 0");
    EXPECT_FALSE(button->icon().isNull()) << "the default palette icon";
    // The caption number is an offset from the id: 4577 - 4000 = 577, and 33427 - 33404 = 23.
    EXPECT_EQ(window->action(4577)->text(), "Menu 577");
    EXPECT_EQ(window->action(33427)->text(), "Plugin 23");
}

TEST_F(WindowTest, RefreshRegisterListRunsOnlyFromTheEventLoop)
{
    QueuedCalls queued;
    window->installEventFilter(&queued);
    // trigger does nothing on a disabled action, and the zero count below would then prove
    // nothing.
    window->action(57670)->setEnabled(true);
    window->action(57670)->trigger();
    // Delivers whatever was posted before the count is read; a queued call would otherwise go
    // unnoticed.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(queued.count, 0) << "other commands run at once";
    window->action(33433)->setEnabled(true);
    window->action(33433)->trigger();
    // The filter sees a call on delivery, not on posting, so the count stays 0 until the next
    // flush.
    EXPECT_EQ(queued.count, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(queued.count, 1);
    window->removeEventFilter(&queued);
}

TEST(CommandNames, SixtySixRowsWithTheSnapshotIdNamedTwice)
{
    int rows = 0, named187 = 0;
    // The row with a null name ends the table; the loop has no other bound.
    for (const TCommandName *row = main_commands; row->name; ++row) {
        ++rows;
        named187 += row->id == 187;
    }
    EXPECT_EQ(rows, 66);
    EXPECT_EQ(named187, 2);
    // Named rows take indexes 0 to 65, so index 66 is the end row.
    EXPECT_EQ(main_commands[66].id, 0);
}
