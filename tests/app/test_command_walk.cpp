// Every command of the window's command table pressed forty times in a row
// through the real window on the demonstration board while it streams, as
// an impatient user would: modal dialogs are answered Cancel and then with
// their default button, and after each command the window must still turn
// its events, show a view scaled by a finite factor that is not 0, stand in
// a play state with no request left over, and keep its camera and its one
// set of docks (a command that probes builds them anew). The table is read
// from the window, so a command added later is walked too; the walk is
// split into shards so that each stays short. Commands that cannot be
// walked are listed with the reason, and so are the rows that are disabled
// on this board.
#include "walk_rig.h"

#include "gui/pages/desktop_open.h"

#include <QAction>
#include <QUrl>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kPresses = 40;
constexpr int kShards = 8;
constexpr int kProbeCommand = 33307;

struct Skipped {
    int id;
    const char *why;
};

// Commands the walk does not press.
const Skipped kSkipped[] = {
    {57665, "Exit closes the window, which ends the walk"},
    {57601, "Open Sensor Data File... needs a file chosen in a file dialog"},
    {33306, "Open Image or Video File... needs a file chosen in a file dialog"},
    {33305, "Open Default Presets... needs a file chosen in a file dialog"},
};

// Rows disabled while the demonstration board's raw camera streams, each
// with the reason.
constexpr const char *kFromTheStart = "disabled from the start: a command this system does not offer";
constexpr const char *kNoDialog = "disabled once a camera starts: a dialog this system does not build";
constexpr const char *kInert = "disabled once a camera starts: a command that does nothing in this system";
constexpr const char *kNoSection = "hidden, so disabled: the board's preset file has no section for it";
constexpr const char *kNotOffered = "disabled: the board's raw sensor does not offer it";
const Skipped kUnreachable[] = {
    {57670, kFromTheStart}, {59393, kFromTheStart}, {33302, kFromTheStart}, {33351, kFromTheStart},
    {33400, kFromTheStart}, {33402, kFromTheStart}, {33403, kFromTheStart},
    {154, kNoDialog},       {155, kNoDialog},       {156, kNoDialog},       {157, kNoDialog},
    {170, kNoDialog},       {171, kNoDialog},       {172, kNoDialog},       {173, kNoDialog},
    {174, kNoDialog},       {180, kNoDialog},       {183, kNoDialog},
    {166, kInert},          {169, kInert},          {185, kInert},          {33347, kInert},
    {33358, kInert},        {33359, kInert},        {33433, kInert},
    {161, kNoSection},      {163, kNoSection},      {164, kNoSection},
    {184, "disabled: the board's raw sensor has no firmware console for the Debug Console"},
    {186, kNotOffered},     {188, kNotOffered},     {191, kNotOffered},     {192, kNotOffered},
};

const char *reason_in(const Skipped *table, size_t count, int id)
{
    for (size_t i = 0; i < count; ++i)
        if (table[i].id == id)
            return table[i].why;
    return nullptr;
}

// The desktop takes every file and address without opening anything.
bool desktop_takes(const QUrl &)
{
    return true;
}

class CommandWalk : public WindowTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        SetDesktopOpener(desktop_takes);
        window->show();
        walk::start_board_camera(window, home.path());
        ASSERT_TRUE(stream());
    }
    void TearDown() override
    {
        SetDesktopOpener(nullptr);
        WindowTest::TearDown();
    }

    walk::BoardHome home;

    // Playing, with a frame shown since, and the commands enabled as the
    // window's refresh timer leaves them.
    bool stream()
    {
        for (int i = 0; i < 2 && window->requestedPlayState() != 2; ++i)
            window->onPlay();
        const bool shown = window->playStateInForce() == 2 && walk::frames_follow(window);
        window->onUpdateUi();
        return shown;
    }

    // The ids of the command table as it stands, in order.
    std::vector<int> commands() const
    {
        std::vector<int> ids;
        for (int id = 0; id < 60000; ++id)
            if (window->existsAction(id))
                ids.push_back(id);
        return ids;
    }

    // The docks and camera a command must leave in place.
    std::vector<const void *> bound() const
    {
        return {window->camera(), window->infoDock(), window->registerDock(), window->scriptDock(),
                window->pythonDock()};
    }

    void press(int id)
    {
        const std::vector<const void *> before = bound();
        walk::ModalAnswers answers;
        for (int i = 0; i < kPresses; ++i) {
            QAction *act = window->action(id);
            ASSERT_NE(act, nullptr) << id << " left the table at press " << i + 1;
            if (!act->isEnabled()) {
                std::cout << id << " disabled itself after " << i << " presses\n";
                break;
            }
            act->trigger();
            QCoreApplication::processEvents();
            window->onUpdateUi(); // as the window's refresh timer does between presses
        }
        if (id == kProbeCommand) {
            ASSERT_TRUE(app_rig::wait_until([&] { return !window->probeThread() && window->camera(); }, 60000))
                << "the probe did not end in a started camera";
        }
        const std::string wrong = walk::unusable(window);
        ASSERT_EQ(wrong, "") << "after " << kPresses << " presses of " << id << " \""
                             << window->action(id)->text().toStdString() << "\"";
        if (id != kProbeCommand) {
            EXPECT_EQ(bound(), before) << id << " replaced the camera or its docks";
        }
        ASSERT_TRUE(stream()) << "no frames after " << id;
    }
};

} // namespace

TEST_P(CommandWalk, EveryEnabledCommandPressedFortyTimesLeavesTheWindowUsable)
{
    const std::vector<int> ids = commands();
    ASSERT_GE(ids.size(), 79u) << "the fixed commands at least";
    std::vector<std::string> unreachable;
    for (size_t i = GetParam(); i < ids.size(); i += kShards) {
        const int id = ids[i];
        if (const char *why = reason_in(kSkipped, std::size(kSkipped), id)) {
            std::cout << "skipped " << id << ": " << why << "\n";
            continue;
        }
        if (!window->action(id)->isEnabled()) {
            const char *why = reason_in(kUnreachable, std::size(kUnreachable), id);
            EXPECT_NE(why, nullptr) << id << " \"" << window->action(id)->text().toStdString()
                                    << "\" is disabled on the board and in no list";
            std::cout << "unreachable " << id << ": " << (why ? why : "?") << "\n";
            continue;
        }
        press(id);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, CommandWalk, ::testing::Range(0, kShards),
                         [](const ::testing::TestParamInfo<int> &info) { return "Shard" + std::to_string(info.param); });
