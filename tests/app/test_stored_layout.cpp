// The window's placement as the store holds it: a layout the window wrote
// comes back, and whatever else the store holds (a damaged or cut layout, a
// size or position no screen has) still starts a usable window, in the
// default layout and on the screen.
#include "demo_board_rig.h"
#include "walk_rig.h"

#include <QDockWidget>
#include <QScreen>
#include <QSettings>
#include <QToolBar>

#include <climits>
#include <string>
#include <vector>

namespace {

// What is wrong with a window just made from the store, or empty: it turns
// its events, has its toolbars and lies on the screen.
std::string unusable_at_start(VistrelX *window)
{
    window->show();
    if (!walk::turns_events(window))
        return "the window did not turn its events";
    if (!window->findChild<QToolBar *>("mainToolBar"))
        return "no main toolbar";
    // Its corner on the screen and no larger than the screen: a frame may
    // take a few pixels past the edge.
    const QRect screen = window->screen()->availableGeometry();
    const QRect at = window->geometry();
    if (!screen.contains(at.topLeft()) || at.width() > screen.width() || at.height() > screen.height())
        return "the window at " + std::to_string(at.x()) + "," + std::to_string(at.y()) + " size " +
               std::to_string(at.width()) + "x" + std::to_string(at.height()) + " is off the screen";
    if (window->width() <= 0 || window->height() <= 0)
        return "the window has no area";
    return {};
}

class StoredLayout : public DemoBoardWindow {
  protected:
    // The layout the window on the board stores when it closes, as the
    // next start finds it.
    void closeOnTheBoard()
    {
        window->close();
        delete window;
        window = nullptr;
        CApBase::Cleanup();
    }
    static QByteArray stored(const char *key, const char *group = nullptr)
    {
        QSettings settings;
        if (group)
            settings.beginGroup(group);
        return settings.value(key).toByteArray();
    }
    static void store(const char *key, const QVariant &value, const char *group = nullptr)
    {
        QSettings settings;
        if (group)
            settings.beginGroup(group);
        settings.setValue(key, value);
    }
    QDockWidget *dock(const char *title) const { return window->findChild<QDockWidget *>(title); }
};

// Each byte of a real stored layout set to 0x00 and to 0xFF in turn, and
// the layout cut at every length: each start makes a usable window in the
// default layout. Split into shards so that each stays short.
constexpr int kShards = 4;

class DamagedLayout : public StoredLayout, public ::testing::WithParamInterface<int> {};

TEST_P(DamagedLayout, StartsTheDefaultLayout)
{
    closeOnTheBoard();
    const QByteArray state = stored("windowState");
    ASSERT_GT(state.size(), 100) << "a layout with its docks";
    std::vector<std::pair<std::string, QByteArray>> damaged;
    for (int i = 0; i < state.size(); ++i)
        for (char value : {'\x00', '\xFF'}) {
            if (state[i] == value)
                continue;
            QByteArray bytes = state;
            bytes[i] = value;
            damaged.emplace_back("byte " + std::to_string(i) + " = " + std::to_string(uint8_t(value)), bytes);
        }
    for (int n = 0; n < state.size(); ++n)
        damaged.emplace_back("cut at " + std::to_string(n), state.left(n));
    for (size_t i = GetParam(); i < damaged.size(); i += kShards) {
        const auto &[what, bytes] = damaged[i];
        store("windowState", bytes);
        window = VistrelX::instance();
        const std::string wrong = unusable_at_start(window);
        EXPECT_EQ(wrong, "") << what;
        EXPECT_TRUE(window->findChild<QToolBar *>("mainToolBar")->isVisibleTo(window)) << what;
        delete window;
        window = nullptr;
        if (!wrong.empty())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, DamagedLayout, ::testing::Range(0, kShards),
                         [](const ::testing::TestParamInfo<int> &info) { return "Shard" + std::to_string(info.param); });

// The sensor's own layout, read once its docks exist: a damaged one leaves
// the docks where a first start puts them.
TEST_F(StoredLayout, DamagedSensorLayoutStartsTheDefaultDocks)
{
    closeOnTheBoard();
    const QByteArray state = stored("windowState", "NV1890");
    ASSERT_GT(state.size(), 100);
    QByteArray ones = state;
    ones.replace(16, 4, QByteArray(4, '\xFF'));
    for (const QByteArray &bytes : {ones, state.left(state.size() / 2), QByteArray("twelve")}) {
        store("windowState", bytes, "NV1890");
        ASSERT_NO_FATAL_FAILURE(startOnTheBoard());
        EXPECT_EQ(walk::unusable(window), "");
        EXPECT_EQ(window->dockWidgetArea(dock("Info")), Qt::LeftDockWidgetArea);
        EXPECT_TRUE(dock("Registers")->isHidden());
        closeOnTheBoard();
    }
}

// What the window wrote comes back: a toolbar hidden and a dock moved.
TEST_F(StoredLayout, LayoutTheWindowWroteComesBack)
{
    window->findChild<QToolBar *>("mainToolBar")->hide();
    window->addDockWidget(Qt::RightDockWidgetArea, dock("Info"));
    closeOnTheBoard();
    window = VistrelX::instance();
    EXPECT_FALSE(window->findChild<QToolBar *>("mainToolBar")->isVisibleTo(window));
    ASSERT_NO_FATAL_FAILURE(startOnTheBoard());
    EXPECT_EQ(window->dockWidgetArea(dock("Info")), Qt::RightDockWidgetArea);
}

// A layout stored without the check the window writes beside it is not
// known to be the window's own: the default layout is used.
TEST_F(StoredLayout, LayoutWithoutItsCheckStartsTheDefaultLayout)
{
    window->findChild<QToolBar *>("mainToolBar")->hide();
    closeOnTheBoard();
    QSettings().remove("placementCheck");
    window = VistrelX::instance();
    EXPECT_EQ(unusable_at_start(window), "");
    EXPECT_TRUE(window->findChild<QToolBar *>("mainToolBar")->isVisibleTo(window));
}

struct Placement {
    QSize size;
    QPoint pos;
};

void PrintTo(const Placement &p, std::ostream *os)
{
    *os << "size " << p.size.width() << "x" << p.size.height() << " at " << p.pos.x() << "," << p.pos.y();
}

class StoredPlacement : public WindowTest, public ::testing::WithParamInterface<Placement> {
  protected:
    // Stored in the rig's own store before the window reads it.
    void SetUp() override
    {
        app_rig::application();
        QSettings settings;
        settings.setValue("MainWindow/size", GetParam().size);
        settings.setValue("MainWindow/pos", GetParam().pos);
        settings.sync();
        window = VistrelX::instance();
        ASSERT_NE(window, nullptr);
    }
};

TEST_P(StoredPlacement, StartsOnTheScreen)
{
    EXPECT_EQ(unusable_at_start(window), "");
}

INSTANTIATE_TEST_SUITE_P(Ends, StoredPlacement,
                         ::testing::Values(Placement{{INT_MAX, INT_MAX}, {200, 200}},
                                           Placement{{INT_MIN, INT_MIN}, {200, 200}},
                                           Placement{{400, 400}, {INT_MAX, INT_MAX}},
                                           Placement{{400, 400}, {INT_MIN, INT_MIN}},
                                           Placement{{INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}},
                                           Placement{{0, 0}, {-1, -1}}));

} // namespace
