// The window object: one per process, placement kept across starts.
#include "app/options.h"
#include "app_rig.h"

#include <QToolBar>

TEST(WindowInstance, NullBeforeTheApplicationThenAlwaysTheSameWindow)
{
    // GTEST_SKIP returns from the test here, so nothing below runs once an earlier test in the
    // same process has made the application; the null check needs a process without one.
    if (QApplication::instance())
        GTEST_SKIP() << "needs a process of its own";
    EXPECT_EQ(VistrelX::instance(), nullptr);
    app_rig::application();
    VistrelX *window = VistrelX::instance();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(VistrelX::instance(), window);
    // Both calls gave the same pointer, so this one delete ends the window.
    delete window;
}

TEST(WindowVersion, VersionRecordAndTexts)
{
    // The four numbers and the joined text are checked as separate literals, so a version change
    // must update both.
    TProductVersion v = VistrelX::productVersion();
    EXPECT_EQ(v.v[0], 4);
    EXPECT_EQ(v.v[1], 5);
    EXPECT_EQ(v.v[2], 0);
    EXPECT_EQ(v.v[3], 0);
    EXPECT_EQ(VistrelX::productVersionString(), "4.5.0.0");
    EXPECT_EQ(VistrelX::buildType(), "Developer");
}

TEST_F(WindowTest, FirstRunWithAnEmptyStore)
{
    EXPECT_EQ(window->size(), QSize(600, 400));
    EXPECT_EQ(window->objectName(), "VistrelXClass");
    EXPECT_EQ(window->windowTitle(), "VistrelX");
    EXPECT_TRUE(window->userToolbarShown(0));
    EXPECT_TRUE(window->userToolbarShown(1));
    EXPECT_TRUE(window->toolbarLabels());
    EXPECT_TRUE(window->inMainThread());
    EXPECT_EQ(window->camera(), nullptr);
    // The cast compares bare addresses with no base-class adjustment, so it relies on the QWidget
    // part lying at the start of the area object.
    EXPECT_EQ(window->centralWidget(), reinterpret_cast<QWidget *>(window->mdiArea()));
    EXPECT_TRUE(window->captureFolderDefault().endsWith("/Norvane Imaging"));
}

TEST_F(WindowTest, CloseWithoutCameraSavesPlacementAndANextStartRestoresIt)
{
    window->show();
    // Size differs from the first-run 600 by 400, so a restored 700 by 500 cannot be the default.
    window->resize(700, 500);
    window->move(30, 40);
    // Flips the labels from their first-run on to off, stored as 0 below.
    window->onToolbarLabels();
    window->onExit();
    {
        COptions options;
        EXPECT_TRUE(options.contains("MainWindow/size"));
        EXPECT_TRUE(options.contains("MainWindow/pos"));
        EXPECT_TRUE(options.contains("User Toolbar Show"));
        EXPECT_TRUE(options.contains("User Toolbar 2 Show"));
        EXPECT_EQ(options.GetInt(OPT_TOOLBAR_LABELS), 0);
        EXPECT_FALSE(options.contains("Last Sensor File 1 Dev"));
        EXPECT_TRUE(options.contains("geometry"));
        EXPECT_TRUE(options.contains("windowState"));
    }
    delete window;
    // The old pointer dangles after the delete; the new window must take its placement from the
    // store.
    window = VistrelX::instance();
    EXPECT_EQ(window->size(), QSize(700, 500));
    EXPECT_EQ(window->pos(), QPoint(30, 40));
    EXPECT_FALSE(window->toolbarLabels());
}
