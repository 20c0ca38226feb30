// The window started on each option's oddest stored value: every integer
// option of the options store at 0, -1, the smallest and largest int, the
// ends of its range where its use has one, and a text that is no number;
// every text option empty, 4 kB long and naming a path that does not exist;
// and the window's own stored keys: its layout with bytes set to 0x00 and
// 0xFF and cut short, its geometry likewise, its size and position at the
// ends of int. Each value is stored at the top level and in the group of
// every sensor the demonstration board offers, and the rows take the
// board's sensors by turns. Each start runs as a user's does on the board:
// the window probes at start (or shows the start-up choices, answered
// Probe), the camera choice takes the row's sensor, the wizard is finished
// and the session loaded. Each must end with a usable window, with no
// option applied outside the range its use takes, and with nothing written
// to the board that the start with no stored option does not write; the
// rows of options a start hands to the stream also play until a frame is
// shown, and the selection then lies on the image. The rows are split into
// shards so that each stays short.
#include "walk_rig.h"

#include "app/options.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_sensor.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kShards = 16;
// The sensors of the demonstration board, whose groups every row stores in.
const char *const kSensors[] = {"NV1890", "NV1550"};

// The ranges the options' uses take, where the store's users give one: a
// value outside must not reach its use. Every integer option a start
// applies is here but for those whose use takes any value (the video
// format and rate, "RAM Capture", the Registers dock's formats, read as
// zero or not) and those loaded into a bool, which holds no other value.
struct Use {
    const char *key;
    long long low, high;
    long long (*applied)(VistrelX *window, const char *key);
};

CColorPipe *pipe_of(VistrelX *window)
{
    return window->camera()->m_pColorPipe;
}

// The pipeline state the option is applied to, of the same name.
long long pipe_state(VistrelX *w, const char *key)
{
    const TState state = pipe_of(w)->Str2State(key);
    EXPECT_NE(state, 0) << "no pipeline state is named " << key;
    return pipe_of(w)->GetState(state);
}

const Use kUses[] = {
    {"Display Zoom Percent", 3, 3200, pipe_state},
    {"JPEG Quality (1-100)", 1, 100, pipe_state},
    {"Still Num Frames", 1, INT_MAX, [](VistrelX *w, const char *) -> long long { return pipe_of(w)->GetState(NUM_CAPTURE_FRAMES); }},
    {"Still Mode", 0, 6, pipe_state},
    {"RAM Capture MB", 0, 3000, pipe_state},
    {"Mouse Select Type", 0, 4, [](VistrelX *w, const char *) -> long long { return w->camera()->m_pDisplay->MouseMode(); }},
    {"RAM Capture Cycle", 0, 1, pipe_state},
    {"VidCap Auto Play FPS", 0, 1, pipe_state},
    {"VidCap FileName Increment", 0, 1, pipe_state},
    {"Save 24bpp BMP", 0, 1, pipe_state},
    {"Save RAW", 0, 1, pipe_state},
    {"Save TXT", 0, 1, pipe_state},
    {"Save HEX", 0, 1, pipe_state},
    {"Save ITX", 0, 1, pipe_state},
    {"Save CCR", 0, 1, pipe_state},
    {"Save DXR", 0, 1, pipe_state},
    {"Save 48bpp COLOR TIFF", 0, 1, pipe_state},
    {"Save JPEG", 0, 1, pipe_state},
    {"Save RAW JPEG", 0, 1, pipe_state},
    {"Save BMP Info", 0, 1, pipe_state},
    {"Save RAW PNG", 0, 1, pipe_state},
    {"Save PNG", 0, 1, pipe_state},
    {"Save DNG", 0, 1, pipe_state},
    {"Save Selection Rectangle", 0, 1, pipe_state},
    {"Video Screen Capture", 0, 1, pipe_state},
};

// A selection corner: once a frame is shown it lies on the image.
struct Corner {
    const char *key;
    bool vertical;
    int CMouse::*field;
};
const Corner kCorners[] = {{"Mouse Start X", false, &CMouse::x0},
                           {"Mouse End X", false, &CMouse::x1},
                           {"Mouse Start Y", true, &CMouse::y0},
                           {"Mouse End Y", true, &CMouse::y1}};

// Options a camera start hands to the stream (the session's states, the
// mouse record, the zoom): their rows also play until a frame is shown.
const char *const kStreamPrefixes[] = {"Still ", "Save ", "VidCap ", "RAM Capture", "Mouse ", "JPEG ",
                                       "Video Screen Capture", "Display Zoom"};

bool reaches_stream(const std::string &key)
{
    for (const char *prefix : kStreamPrefixes)
        if (key.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Options only the start-up choices read: their rows show the choices.
const int kReadByChoices[] = {187, 188, 189, 190};

struct Row {
    std::string key;
    int id;
    bool text;    // stored as text
    QString value;
    int number;   // the integer stored, when not text
    QVariant raw; // one of the window's own keys, stored as it is
    std::string what; // how the window's key was changed
};

void PrintTo(const Row &r, std::ostream *os)
{
    if (r.raw.isValid())
        *os << r.key << " " << r.what;
    else
        *os << r.key << " = " << (r.text ? "\"" + r.value.left(40).toStdString() + "\"" : std::to_string(r.number));
}

// The window's own keys as a start stores them: a few bytes of each of its
// layouts set to 0x00 and to 0xFF, each cut at a few lengths (every byte
// and every length is started in the stored-layout tests, without a
// camera), and its size and position at the ends of int.
std::vector<Row> window_rows(const std::map<std::string, QByteArray> &layouts)
{
    std::vector<Row> rows;
    for (const auto &[key, bytes] : layouts) {
        const int n = static_cast<int>(bytes.size());
        for (int i : {0, 4, 8, 16, 17, 18, 19, 24, 32, n / 2, n - 1}) {
            if (i < 0 || i >= n)
                continue;
            for (char value : {'\x00', '\xFF'}) {
                QByteArray damaged = bytes;
                damaged[i] = value;
                rows.push_back({key, -1, false, {}, 0, damaged, "byte " + std::to_string(i) + " = " +
                                                                    std::to_string(uint8_t(value))});
            }
        }
        for (int cut : {0, 1, 8, n / 2, n - 1})
            rows.push_back({key, -1, false, {}, 0, bytes.left(cut), "cut at " + std::to_string(cut)});
    }
    for (const char *key : {"MainWindow/size", "MainWindow/pos"})
        for (int a : {INT_MIN, INT_MAX, -1, 0})
            for (int b : {INT_MIN, INT_MAX}) {
                const QVariant value = key[11] == 's' ? QVariant(QSize(a, b)) : QVariant(QPoint(a, b));
                rows.push_back({key, -1, false, {}, 0, value, "= " + std::to_string(a) + ", " + std::to_string(b)});
            }
    return rows;
}

const Use *use_of(const std::string &key)
{
    for (const Use &u : kUses)
        if (key == u.key)
            return &u;
    return nullptr;
}

std::vector<Row> all_rows()
{
    std::vector<Row> rows;
    for (int i = 0; i < g_OptionsCount; ++i) {
        const TOptionRow &o = g_Options[i];
        std::vector<long long> values = {0, -1, INT_MIN, INT_MAX};
        if (const Use *u = use_of(o.key))
            for (long long end : {u->low, std::min<long long>(u->high, INT_MAX)})
                if (std::find(values.begin(), values.end(), end) == values.end())
                    values.push_back(end);
        for (long long v : values)
            rows.push_back({o.key, o.id, false, {}, static_cast<int>(v), {}, {}});
        rows.push_back({o.key, o.id, true, "twelve", 0, {}, {}});
    }
    const QString missing = QDir::tempPath() + "/no such folder of the option walk/no such file.ini";
    for (int i = 0; i < g_StringOptionsCount; ++i) {
        const TStringOptionRow &o = g_StringOptions[i];
        for (const QString &text : {QString(), QString(4096, 'W'), missing})
            rows.push_back({o.key, o.id, true, text, 0, {}, {}});
    }
    return rows;
}

bool read_by_choices(int id)
{
    return std::find(std::begin(kReadByChoices), std::end(kReadByChoices), id) != std::end(kReadByChoices);
}

// What a start left: whether something is wrong, the applied values of the
// uses and what was written to the board.
struct Outcome {
    std::string wrong;
    std::vector<long long> applied;
    std::set<walk::BoardWrite> writes;
    std::vector<std::string> seen;
    std::map<std::string, QByteArray> layouts; // the window's layouts as it stored them
};

class OptionWalk : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override
    {
        app_rig::application();
    }

    static void store(const Row &r)
    {
        std::vector<const char *> groups = {nullptr};
        groups.insert(groups.end(), std::begin(kSensors), std::end(kSensors));
        for (const char *group : groups) {
            COptions options(group);
            if (r.raw.isValid())
                options.setValue(QString::fromStdString(r.key), r.raw);
            else if (r.text)
                options.SetStr(r.key.c_str(), r.value.toUtf8().constData());
            else
                options.SetInt(r.key.c_str(), r.number);
        }
        if (read_by_choices(r.id))
            COptions().SetInt(OPT_PROBE_AT_STARTUP, 0);
    }

    // The window started as a user starts it on `sensor`, with the store
    // holding only what `row` puts there.
    Outcome start(const Row *row, const char *sensor)
    {
        QSettings().clear();
        if (row)
            store(*row);
        Outcome out;
        walk::WriteRecord record;
        VistrelX *window = VistrelX::instance();
        window->show();
        {
            walk::ModalAnswers answers({
                {"StartupDlg", [](QWidget *d) { walk::push(d->findChild<QPushButton *>("pushButton_Probe")); }},
                {"CameraChoice",
                 [&record, sensor](QWidget *d) {
                     record.install();
                     d->findChild<QListWidget *>("listWidget_Cameras")->setCurrentRow(walk::camera_row(sensor));
                     walk::push(d->findChild<QPushButton *>("pushButton_Ok"));
                 }},
                {"StartupWizDlg",
                 [window](QWidget *d) {
                     // The raw bytes shown as grey: the frames a start plays
                     // matter here, not what the colour stages make of them.
                     if (window->camera())
                         pipe_of(window)->SetState(PURE_RAW, 1);
                     walk::push(d->findChild<QPushButton *>("pushButton_Finish"));
                 }},
            });
            window->onFirstStartup();
            const bool started = app_rig::wait_until(
                [&] {
                    // The camera list is the probe thread's until the window has joined it.
                    if (window->probeThread() || !window->camera())
                        return false;
                    const int slot = walk::camera_row(sensor);
                    return slot >= 0 && !window->firstStart(slot);
                },
                60000);
            out.seen = answers.seen;
            if (!started)
                out.wrong = "no camera started";
        }
        if (out.wrong.empty() && std::string(window->camera()->m_pCamera->sensor->sensor_name) != sensor)
            out.wrong = std::string("started on ") + window->camera()->m_pCamera->sensor->sensor_name;
        if (out.wrong.empty())
            out.wrong = walk::unusable(window);
        if (out.wrong.empty())
            for (const Use &u : kUses)
                out.applied.push_back(u.applied(window, u.key));
        if (out.wrong.empty() && (!row || reaches_stream(row->key)))
            check_streams(window, out);
        window->close();
        delete window;
        CApBase::Cleanup();
        out.layouts = {{"windowState", QSettings().value("windowState").toByteArray()},
                       {"geometry", QSettings().value("geometry").toByteArray()}};
        out.writes = record.writes();
        walk::current_record() = nullptr;
        return out;
    }

    static void check_streams(VistrelX *window, Outcome &out)
    {
        for (int i = 0; i < 2 && window->requestedPlayState() != 2; ++i)
            window->onPlay();
        if (!walk::frames_follow(window)) {
            out.wrong = "no frames shown";
            return;
        }
        const _mi_sensor_t *s = window->camera()->m_pCamera->sensor;
        CMouse &mouse = window->mouseRecord();
        {
            // The display thread fits the record to every frame it draws.
            const std::lock_guard<std::mutex> lock(window->camera()->m_pDisplay->m_MouseLock);
            for (const Corner &c : kCorners) {
                const long long extent = c.vertical ? s->height : s->width;
                const int at = mouse.*c.field;
                if (at < 0 || at >= extent)
                    out.wrong = std::string(c.key) + " at " + std::to_string(at) + " once a frame is shown";
            }
        }
        window->onStop();
    }

    walk::BoardHome home;
};

} // namespace

TEST_P(OptionWalk, EveryOptionStoredAtItsOddestStartsAUsableWindowThatWritesNothingUnasked)
{
    std::vector<Outcome> baselines;
    for (const char *sensor : kSensors) {
        baselines.push_back(start(nullptr, sensor));
        ASSERT_EQ(baselines.back().wrong, "") << "the start on " << sensor << " with nothing stored, after "
                                              << ::testing::PrintToString(baselines.back().seen);
        ASSERT_FALSE(baselines.back().writes.empty()) << "the record saw none of the start's writes on " << sensor;
    }
    std::vector<Row> rows = all_rows();
    const std::vector<Row> own = window_rows(baselines[0].layouts);
    rows.insert(rows.end(), own.begin(), own.end());
    for (size_t i = GetParam(); i < rows.size(); i += kShards) {
        const Row &r = rows[i];
        const size_t s = (i / kShards) % std::size(kSensors);
        const Outcome &baseline = baselines[s];
        const Outcome out = start(&r, kSensors[s]);
        SCOPED_TRACE(::testing::PrintToString(r) + " on " + kSensors[s]);
        ASSERT_EQ(out.wrong, "");
        for (size_t u = 0; u < out.applied.size(); ++u)
            EXPECT_TRUE((out.applied[u] >= kUses[u].low && out.applied[u] <= kUses[u].high) ||
                        out.applied[u] == baseline.applied[u])
                << kUses[u].key << " applied as " << out.applied[u];
        for (const walk::BoardWrite &w : out.writes)
            EXPECT_TRUE(baseline.writes.count(w))
                << "wrote 0x" << std::hex << w.value << " to 0x" << w.addr << " of device 0x" << w.ship;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, OptionWalk, ::testing::Range(0, kShards),
                         [](const ::testing::TestParamInfo<int> &info) { return "Shard" + std::to_string(info.param); });
