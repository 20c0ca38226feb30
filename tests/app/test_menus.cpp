// Menus and the main toolbar as laid out at start.
#include "app_rig.h"

#include <QAction>
#include <QMenuBar>
#include <QSignalSpy>
#include <QToolBar>

// Hidden entries are left out of the comparison; the user toolbar menus are then checked by index,
// 0 for "User Toolbar" and 1 for "User Toolbar 2".
TEST_F(WindowTest, MenuBarShowsSixMenusAndHidesTheUserToolbarMenus)
{
    QStringList shown;
    for (QAction *act : window->menuBar()->actions())
        if (act->isVisible())
            shown << act->text();
    EXPECT_EQ(shown, QStringList({"&File", "&Edit", "&View", "&Command", "&Select", "&Help"}));
    for (int t = 0; t < 2; ++t) {
        EXPECT_FALSE(window->userToolbarMenuAction(t)->isVisible());
        EXPECT_EQ(window->userToolbarMenu(t)->title(), t ? "User Toolbar 2" : "User Toolbar");
    }
}

TEST_F(WindowTest, MainToolbarHoldsItsCommandsInOrder)
{
    const int ids[] = {150, 196, 151, 152, 153, 154, 156, 170, 173, 171, 155, 158, 159, 160,
                       161, 162, 163, 164, 189, 186, 187, 166, 167, 168, 169, 304, 181};
    QList<QAction *> held = window->form().mainToolBar->actions();
    // Asserted rather than expected, so the loop cannot index past the list. The loop compares
    // pointers, so another action with the same text would fail.
    ASSERT_EQ(held.size(), 27);
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(held[i], window->action(ids[i])) << i;
}

TEST_F(WindowTest, SevenEntriesStartDisabled)
{
    for (int id : {59393, 57670, 33400, 33302, 33402, 33403, 33351})
        EXPECT_FALSE(window->action(id)->isEnabled()) << id;
}

TEST_F(WindowTest, HidingTheToolbarClearsItsCheckWithoutTriggering)
{
    window->show();
    QAction *toolbar = window->action(59392);
    EXPECT_TRUE(toolbar->isChecked());
    // Qt emits triggered for a user's activation or trigger(), not for setChecked(), so the count
    // tells a mere update of the check from a command being run.
    QSignalSpy triggered(toolbar, &QAction::triggered);
    window->form().mainToolBar->hide();
    EXPECT_FALSE(toolbar->isChecked());
    EXPECT_EQ(triggered.count(), 0);
}
