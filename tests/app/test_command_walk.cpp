// Every command of the window's command table pressed forty times in a row,
// and once more, through the real window on the demonstration board while
// it streams, as an impatient user would, on each of the board's sensors:
// modal dialogs are answered Cancel and then with their default button, and
// after each command the window must still turn its events, show a view
// scaled by a finite factor that is not 0, stand in a play state with no
// request left over, and keep its camera and its one set of docks (a
// command that probes builds them anew). No press may show a message box
// but those a command shows by design; the presses after the first write
// to the board nothing the first did not (a toggle's second press writes
// what turns it back); a toggle pressed an odd number of times ends
// toggled. The table is read from the window, so a command added later is
// walked too; the walk is split into shards so that each stays short.
// Commands that cannot be walked are listed with the reason, and so are the
// rows that are disabled on each sensor.
#include "walk_rig.h"

#include "gui/pages/desktop_open.h"

#include <QAction>
#include <QActionGroup>
#include <QUrl>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Forty presses and one more, so that a toggle ends pressed an odd number
// of times.
constexpr int kPresses = 41;
constexpr int kShards = 8;
constexpr int kProbeCommand = 33307;
constexpr const char *kRaw = "NV1890";
constexpr const char *kProcessor = "NV1550";

struct Skipped {
    int id;
    const char *why;
    const char *sensor = nullptr; // the one sensor the row holds for, or both
};

// Commands the walk does not press.
const Skipped kSkipped[] = {
    {57665, "Exit closes the window, which ends the walk"},
    {57601, "Open Sensor Data File... needs a file chosen in a file dialog"},
    {33306, "Open Image or Video File... needs a file chosen in a file dialog"},
    {33305, "Open Default Presets... needs a file chosen in a file dialog"},
};

// Rows disabled while the demonstration board's camera streams, each with
// the reason.
constexpr const char *kFromTheStart = "disabled from the start: a command this system does not offer";
constexpr const char *kNoDialog = "disabled once a camera starts: a dialog this system does not build";
constexpr const char *kInert = "disabled once a camera starts: a command that does nothing in this system";
constexpr const char *kNoSection = "hidden, so disabled: the board's preset file has no section for it";
constexpr const char *kNotOffered = "disabled: the board's raw sensor does not offer it";
constexpr const char *kNoPresets = "hidden, so disabled: the processor sensor's demo has no preset file";
const Skipped kUnreachable[] = {
    {57670, kFromTheStart}, {59393, kFromTheStart}, {33302, kFromTheStart}, {33351, kFromTheStart},
    {33400, kFromTheStart}, {33402, kFromTheStart}, {33403, kFromTheStart},
    {154, kNoDialog},       {155, kNoDialog},       {156, kNoDialog},       {157, kNoDialog},
    {170, kNoDialog},       {171, kNoDialog},       {172, kNoDialog},       {173, kNoDialog},
    {174, kNoDialog},       {180, kNoDialog},       {183, kNoDialog},
    {166, kInert},          {169, kInert},          {185, kInert},          {33347, kInert},
    {33358, kInert},        {33359, kInert},        {33433, kInert},
    {161, kNoSection, kRaw}, {163, kNoSection, kRaw}, {164, kNoSection, kRaw},
    {184, "disabled: the board's raw sensor has no firmware console for the Debug Console", kRaw},
    {186, kNotOffered, kRaw}, {188, kNotOffered, kRaw}, {191, kNotOffered, kRaw}, {192, kNotOffered, kRaw},
    {161, kNoPresets, kProcessor}, {162, kNoPresets, kProcessor}, {163, kNoPresets, kProcessor},
    {164, kNoPresets, kProcessor},
    {184, "disabled: the board gives the processor sensor no firmware console output", kProcessor},
    {192, "disabled: the processor sensor takes its stills itself and offers no lock after one", kProcessor},
};

// Message boxes a command shows by design, by the start of their text.
struct Told {
    int id;
    const char *box;
    const char *why;
    const char *sensor = nullptr;
};
const Told kBoxes[] = {
    {33303, "DesktopOpenFailed: Could not open", "the processor sensor's demo has no preset file to view", kProcessor},
};

// Commands whose later presses write what the first did not, each with the
// reason.
const Skipped kWritesAnew[] = {
    {kProbeCommand, "probes the board again and starts its camera anew"},
    {187, "each press takes a still, which the processor's firmware is asked for anew", kProcessor},
    {187, "a press that finds the last still saved takes another: the still's registers are written and put back",
     kRaw},
    {188, "each press takes a still without shutter lag, which the processor's firmware is asked for anew",
     kProcessor},
    {189, "each press grabs a still, which the processor's firmware is asked for anew", kProcessor},
    {189, "a press that finds the last still in grabs another: the still's registers are written and put back", kRaw},
};

// Checkable commands that are not toggles, each with the reason.
const Skipped kNotToggles[] = {
    {189, "Grab Image stands checked while its still is taken and unchecks itself once it is in, which may come "
          "before or after the last press",
     nullptr},
    {187, "Snapshot stands checked while its still is taken and unchecks itself once the still is saved, which "
          "may come before or after the last press",
     nullptr},
};

// Commands that disable themselves while pressed, each with the reason:
// none so far.
const std::vector<Skipped> kDisablesItself;

template <typename Table> const char *reason_in(const Table &table, int id, const std::string &sensor)
{
    for (const Skipped &row : table)
        if (row.id == id && (!row.sensor || sensor == row.sensor))
            return row.why;
    return nullptr;
}

// Whether a message box is one the command shows by design.
bool by_design(int id, const std::string &sensor, const std::string &box)
{
    for (const Told &t : kBoxes)
        if (t.id == id && (!t.sensor || sensor == t.sensor) && box.rfind(t.box, 0) == 0)
            return true;
    return false;
}

std::string listed(const std::set<walk::BoardWrite> &writes)
{
    std::ostringstream out;
    for (const walk::BoardWrite &w : writes)
        out << std::hex << " 0x" << w.value << "->0x" << w.addr << "@0x" << w.ship;
    return out.str();
}

std::set<walk::BoardWrite> beyond(const std::set<walk::BoardWrite> &writes, const std::set<walk::BoardWrite> &known)
{
    std::set<walk::BoardWrite> out;
    std::set_difference(writes.begin(), writes.end(), known.begin(), known.end(), std::inserter(out, out.end()));
    return out;
}

// A command that a second press turns back: checkable, and not one of an
// exclusive group, whose items stay checked.
bool toggles(const QAction *act)
{
    return act->isCheckable() && !(act->actionGroup() && act->actionGroup()->isExclusive());
}

// The desktop takes every file and address without opening anything.
bool desktop_takes(const QUrl &)
{
    return true;
}

struct Walk {
    const char *sensor;
    int shard;
};

void PrintTo(const Walk &w, std::ostream *os)
{
    *os << w.sensor << " shard " << w.shard;
}

class CommandWalk : public WindowTest, public ::testing::WithParamInterface<Walk> {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        SetDesktopOpener(desktop_takes);
        window->show();
        walk::start_board_camera(window, home.path(), GetParam().sensor);
        ASSERT_TRUE(stream());
        record.install();
    }
    void TearDown() override
    {
        SetDesktopOpener(nullptr);
        WindowTest::TearDown();
        walk::current_record() = nullptr;
    }

    walk::BoardHome home;
    walk::WriteRecord record;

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
        const std::string sensor = GetParam().sensor;
        const std::vector<const void *> before = bound();
        QAction *act = window->action(id);
        const bool toggle = toggles(act), checked = act->isChecked();
        std::set<walk::BoardWrite> first, second;
        int pressed = 0;
        walk::ModalAnswers answers;
        record.clear();
        for (; pressed < kPresses; ++pressed) {
            act = window->action(id);
            ASSERT_NE(act, nullptr) << id << " left the table at press " << pressed + 1;
            if (!act->isEnabled()) {
                EXPECT_NE(reason_in(kDisablesItself, id, sensor), nullptr)
                    << id << " disabled itself after " << pressed << " presses";
                break;
            }
            act->trigger();
            QCoreApplication::processEvents();
            window->onUpdateUi(); // as the window's refresh timer does between presses
            if (pressed == 0)
                first = record.writes();
            if (pressed == 1)
                second = beyond(record.writes(), first);
        }
        if (id == kProbeCommand) {
            ASSERT_TRUE(app_rig::wait_until([&] { return !window->probeThread() && window->camera(); }, 60000))
                << "the probe did not end in a started camera";
        }
        const std::string wrong = walk::unusable(window);
        ASSERT_EQ(wrong, "") << "after " << pressed << " presses of " << id << " \""
                             << window->action(id)->text().toStdString() << "\"";
        const std::string name = window->action(id)->text().toStdString();
        for (const std::string &box : answers.boxes)
            EXPECT_TRUE(by_design(id, sensor, box)) << id << " \"" << name << "\" showed " << box;
        if (!reason_in(kWritesAnew, id, sensor)) {
            std::set<walk::BoardWrite> known = first;
            if (toggle)
                known.insert(second.begin(), second.end());
            const std::set<walk::BoardWrite> anew = beyond(record.writes(), known);
            EXPECT_TRUE(anew.empty()) << id << " \"" << name << "\" wrote after its first press" << listed(anew)
                                      << " (first:" << listed(first) << ")";
        }
        if (toggle && pressed == kPresses && !reason_in(kNotToggles, id, sensor)) {
            EXPECT_NE(window->action(id)->isChecked(), checked) << id << " \"" << name << "\" pressed " << pressed
                                                                << " times";
        }
        if (id != kProbeCommand) {
            EXPECT_EQ(bound(), before) << id << " replaced the camera or its docks";
        } else {
            record.install();
        }
        ASSERT_TRUE(stream()) << "no frames after " << id;
    }
};

} // namespace

TEST_P(CommandWalk, EveryEnabledCommandPressedFortyTimesLeavesTheWindowUsable)
{
    const std::string sensor = GetParam().sensor;
    const std::vector<int> ids = commands();
    ASSERT_GE(ids.size(), 79u) << "the fixed commands at least";
    for (size_t i = GetParam().shard; i < ids.size(); i += kShards) {
        const int id = ids[i];
        if (const char *why = reason_in(kSkipped, id, sensor)) {
            std::cout << "skipped " << id << ": " << why << "\n";
            continue;
        }
        if (!window->action(id)->isEnabled()) {
            const char *why = reason_in(kUnreachable, id, sensor);
            EXPECT_NE(why, nullptr) << id << " \"" << window->action(id)->text().toStdString()
                                    << "\" is disabled on the " << sensor << " and in no list";
            continue;
        }
        press(id);
        if (HasFatalFailure())
            return;
    }
}

std::vector<Walk> walks()
{
    std::vector<Walk> out;
    for (const char *sensor : {kRaw, kProcessor})
        for (int shard = 0; shard < kShards; ++shard)
            out.push_back({sensor, shard});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Shards, CommandWalk, ::testing::ValuesIn(walks()),
                         [](const ::testing::TestParamInfo<Walk> &info) {
                             return std::string(info.param.sensor) + "Shard" + std::to_string(info.param.shard);
                         });
