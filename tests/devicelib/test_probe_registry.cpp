// The probe over the transport registry, with stand-in transports in the
// rows: order, masks, capacity, closing and the per-thread tables.
#include "devicelib/mi_home.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_probe.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Camera records come from a pool so that a closed camera's record is
// reused by the next one, as an allocator may do.
struct StandIn {
    int yield = 0;       // cameras an open makes; -1: as many as there is room for
    bool greedy = false; // ignores the room it is given
    int result = 0;      // what the open answers
    // One entry per open, so an empty list means that the probe never reached this transport.
    std::vector<std::string> paths;
    std::vector<int> rooms; // *count on entry of each open
    std::vector<int> cancelSeen;
    // Records in the order they were closed; the pointers serve for comparison only, as a record
    // may be in use again.
    std::vector<_mi_camera_t *> closed;
};

// The pool must cover the largest demand at one time, the MI_MAX_CAMERAS + 10 records of the
// greedy transport test.
_mi_camera_t gPool[120];
bool gUsed[120];
std::mutex gPoolLock; // transports of two threads take records at once
StandIn gRows[MI_NUM_TRANSPORTS];

// Hands out the lowest free record, so closing a camera and opening another gives the same address
// again. The record is wiped before its context is set up, leaving nothing of the previous camera.
// An exhausted pool answers null.
_mi_camera_t *take_record()
{
    const std::lock_guard<std::mutex> lock(gPoolLock);
    for (int i = 0; i < 120; ++i)
        if (!gUsed[i]) {
            gUsed[i] = true;
            memset(&gPool[i], 0, sizeof gPool[i]);
            _init_common_context(&gPool[i]);
            return &gPool[i];
        }
    return nullptr;
}

// The row number is a template argument because a registry row holds plain function pointers,
// which cannot carry a reference to their StandIn. On entry *count is the room offered, on return
// the number of cameras made.
template <int Row> int open_row(_mi_camera_t **cams, int *count, const char *path, const char *)
{
    StandIn &s = gRows[Row];
    s.paths.push_back(path);
    s.rooms.push_back(*count);
    s.cancelSeen.push_back(g_cancel_all_probes);
    // A yield of 30 with room for 5 makes 5 cameras, unless greedy is set, when it makes all 30. A
    // yield of -1 makes exactly as many as there is room for.
    int n = s.yield < 0 ? *count : s.yield;
    if (!s.greedy && n > *count)
        n = *count;
    for (int i = 0; i < n; ++i)
        cams[i] = take_record();
    *count = n;
    return s.result;
}

template <int Row> void close_row(int count, _mi_camera_t **cams)
{
    for (int i = 0; i < count; ++i) {
        gRows[Row].closed.push_back(cams[i]);
        // The context has to be freed before the record is marked unused. Once the flag is clear,
        // another thread may take the record and set up a new context in it.
        _free_common_context(cams[i]);
        const std::lock_guard<std::mutex> lock(gPoolLock);
        gUsed[cams[i] - gPool] = false;
    }
}

class Probe : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Must come before the installs, which overwrite the functions kept here.
        // RegistryRowsInTheirFixedOrder also reads this copy.
        memcpy(saved, gTransports, sizeof saved);
        for (const char *name : {"MI_HOME", "MI_HOME_DEV"})
            if (const char *value = getenv(name))
                savedHome.emplace_back(name, value);
        install<0>();
        install<1>();
        install<2>();
        install<3>();
        install<4>();
    }
    void TearDown() override
    {
        mi_CloseCameras();
        memcpy(gTransports, saved, sizeof saved);
        // Both variables are removed before the saved ones return, so one that was not set before
        // the test ends up not set again.
        unsetenv("MI_HOME");
        unsetenv("MI_HOME_DEV");
        for (const auto &[name, value] : savedHome)
            setenv(name, value.c_str(), 1);
    }
    std::vector<std::pair<const char *, std::string>> savedHome;
    template <int Row> void install()
    {
        // gRows outlives each test, so the settings and recordings of the previous one are dropped
        // here.
        gRows[Row] = StandIn{};
        gTransports[Row].open = open_row<Row>;
        gTransports[Row].close = close_row<Row>;
    }
    // Indexes into gTransports and gRows, in the order that RegistryRowsInTheirFixedOrder checks.
    static constexpr int kImage = 0, kAvi = 1, kPlugin = 2, kNull = 3, kUsb = 4;
    static StandIn &row(int i) { return gRows[i]; }
    // The default mask 0xFFFF covers the bits 0x10, 0x20, 0x4 and 0x1 but not the null camera's
    // 0x10000, which has to be asked for.
    int probe(const char *path = "sensors", int mask = 0xFFFF)
    {
        n = 0;
        return mi_OpenCameras2(cams, &n, path, mask, "");
    }
    // Copies the row's list, so the result stays usable after a close changes or frees the
    // original.
    std::vector<_mi_camera_t *> rowList(int i) const
    {
        return std::vector<_mi_camera_t *>(gTransports[i].cameras, gTransports[i].cameras + gTransports[i].count);
    }

    mi_transport_row_t saved[MI_NUM_TRANSPORTS];
    _mi_camera_t *cams[200] = {};
    int n = 0;
};

TEST_F(Probe, RegistryRowsInTheirFixedOrder)
{
    const mi_u32 masks[] = {0x10, 0x20, 0x4, 0x10000, 0x1};
    for (int i = 0; i < MI_NUM_TRANSPORTS; ++i)
        EXPECT_EQ(saved[i].mask, masks[i]);
    EXPECT_EQ(saved[kPlugin].open, nullptr) << "each transport fills its own row";
}

TEST_F(Probe, CamerasComeInRegistryOrder)
{
    // The plugin row is 2 and the USB row is 4, so cams[0] comes from the plugin and cams[1] and
    // cams[2] from USB.
    row(kPlugin).yield = 1;
    row(kUsb).yield = 2;
    ASSERT_EQ(probe(), MI_CAMERA_SUCCESS);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(rowList(kPlugin), std::vector<_mi_camera_t *>({cams[0]}));
    EXPECT_EQ(rowList(kUsb), std::vector<_mi_camera_t *>({cams[1], cams[2]}));
    EXPECT_TRUE(row(kNull).paths.empty()) << "the null camera is not part of the default probe";
    for (int i = 0; i < n; ++i) {
        EXPECT_NE(cams[i]->context->global, nullptr);
        // The camera's ownThread settings are not an entry of the thread's table, so any other
        // address shows that the probe made an entry for this thread.
        EXPECT_NE(_thread_local_context(cams[i]), &cams[i]->context->ownThread) << "the probing thread has a table";
    }
}

TEST_F(Probe, ImageFileReplacesTheHardware)
{
    row(kImage).yield = 1;
    // The USB row could deliver a camera and its mask bit is set, yet it must not even be opened
    // once the image row has taken the file.
    row(kUsb).yield = 1;
    ASSERT_EQ(probe("shot.raw"), MI_CAMERA_SUCCESS);
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(row(kUsb).paths.empty());
}

TEST_F(Probe, NothingFoundAnswersTheLargestResult)
{
    row(kAvi).result = 1;
    // With the results 1 and 14 the probe answers 14; with all of them 0 it reports success
    // although n is 0.
    row(kUsb).result = 14;
    EXPECT_EQ(probe(), 14);
    EXPECT_EQ(n, 0);
    row(kUsb).result = 0;
    row(kAvi).result = 0;
    EXPECT_EQ(probe(), MI_CAMERA_SUCCESS) << "none failed";
}

TEST_F(Probe, FailuresDoNotCountOnceACameraOpened)
{
    // The image row fails with 7 before USB opens its camera, and that one camera is enough to
    // turn the whole probe into a success.
    row(kImage).result = 7;
    row(kUsb).yield = 1;
    EXPECT_EQ(probe(), MI_CAMERA_SUCCESS);
    EXPECT_EQ(n, 1);
}

TEST_F(Probe, MaskSelectsTheRows)
{
    row(kNull).yield = 1;
    row(kUsb).yield = 1;
    ASSERT_EQ(probe("x.sdat", MI_TRANSPORT_NULL), MI_CAMERA_SUCCESS);
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(row(kImage).paths.empty());
    EXPECT_TRUE(row(kUsb).paths.empty());
    EXPECT_EQ(gTransports[kNull].count, 1);
}

struct PathCase {
    const char *given;
    const char *handed;
};

// GoogleTest finds this by argument-dependent lookup and prints the path in its messages; without
// it the structure would show as raw bytes.
void PrintTo(const PathCase &c, std::ostream *os)
{
    *os << c.given;
}

class ProbePath : public Probe, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ProbePath, SeparatorRunsCollapse)
{
    // The probe's own result does not matter here, only the path that reaches the transport.
    probe(GetParam().given);
    ASSERT_EQ(row(kUsb).paths.size(), 1u);
    EXPECT_EQ(row(kUsb).paths[0], GetParam().handed);
}

// Runs of either separator shrink to one, a single trailing separator stays, and an empty path is
// handed on empty, unlike a null one.
INSTANTIATE_TEST_SUITE_P(Paths, ProbePath,
                         ::testing::Values(PathCase{"sensor_data//x.sdat", "sensor_data/x.sdat"},
                                           PathCase{"a///b//c/", "a/b/c/"}, PathCase{"/abs//p", "/abs/p"},
                                           PathCase{"a\\\\b", "a\\b"}, PathCase{"", ""}));

TEST_F(Probe, OverLongPathIsRefused)
{
    std::string longPath(OSAL_MAX_PATH + 5, 'p');
    EXPECT_EQ(probe(longPath.c_str()), MI_CAMERA_ERROR);
    EXPECT_TRUE(row(kUsb).paths.empty()) << "never cut into another path";
}

TEST_F(Probe, NullPathIsTheSensorDataFolder)
{
    // The slash at the end of the variable is dropped before "/sensor_data" is added, so the
    // joined path has no double separator.
    setenv("MI_HOME", "/opt/data/", 1);
    EXPECT_STREQ(mi_Home(), "/opt/data");
    probe(nullptr);
    ASSERT_EQ(row(kUsb).paths.size(), 1u);
    EXPECT_EQ(row(kUsb).paths[0], "/opt/data/sensor_data");
}

TEST_F(Probe, HomeTooLongForTheSensorDataFolderIsRefused)
{
    for (const char *variable : {"MI_HOME", "MI_HOME_DEV"}) {
        // The home has OSAL_MAX_PATH - 7 characters. Adding the 12 of "/sensor_data" gives
        // OSAL_MAX_PATH + 5, so the home is refused although it is shorter than the limit by
        // itself.
        std::string home = "/" + std::string(OSAL_MAX_PATH - 8, 'h');
        setenv(variable, home.c_str(), 1);
        EXPECT_STREQ(mi_Home(), "") << variable;
        EXPECT_EQ(probe(nullptr), MI_CAMERA_ERROR) << variable;
        EXPECT_TRUE(row(kUsb).paths.empty()) << "no transport is handed a cut or empty home";
        // Each variable is tested alone; the first must be gone before the second is set.
        unsetenv(variable);
    }
}

// A process that names its home again gets the new one; what was handed
// out before still reads as it did.
TEST_F(Probe, HomeFollowsItsVariablesAndKeepsTextsHandedOut)
{
    struct Step {
        const char *dev, *home, *expected;
    };
    // MI_HOME_DEV wins over MI_HOME while it holds text, and an empty value counts as not set.
    // Only one trailing slash is removed, so "/third//" becomes "/third/".
    const Step steps[] = {{nullptr, "/first/", "/first"}, {"/dev", "/first", "/dev"}, {nullptr, "/first", "/first"},
                          {nullptr, "/second", "/second"}, {"", "/third//", "/third/"}};
    std::vector<std::pair<const char *, std::string>> handed;
    for (const Step &step : steps) {
        step.dev ? setenv("MI_HOME_DEV", step.dev, 1) : unsetenv("MI_HOME_DEV");
        setenv("MI_HOME", step.home, 1);
        EXPECT_STREQ(mi_Home(), step.expected);
        EXPECT_EQ(mi_SensorData(), std::string(step.expected) + "/sensor_data");
        // Stores the returned pointer itself next to a copy of the text expected from it, so the
        // loop below notices if a later change of home altered or reused that memory.
        handed.emplace_back(mi_Home(), step.expected);
    }
    for (const auto &[text, was] : handed)
        EXPECT_EQ(text, was);
}

TEST_F(Probe, CancelFlagIsClearedAroundTheProbe)
{
    // A cancel requested before the probe starts must not stop it: the transport already sees 0
    // when it is opened.
    mi_CancelProbe();
    row(kUsb).yield = 1;
    ASSERT_EQ(probe(), MI_CAMERA_SUCCESS);
    EXPECT_EQ(row(kUsb).cancelSeen, std::vector<int>({0}));
    EXPECT_EQ(g_cancel_all_probes, 0);
}

// ---- capacity ---------------------------------------------------------------------------------

TEST_F(Probe, EachTransportGetsTheRoomLeft)
{
    row(kPlugin).yield = 30;
    row(kUsb).yield = -1;
    ASSERT_EQ(probe(), MI_CAMERA_SUCCESS);
    EXPECT_EQ(row(kPlugin).rooms, std::vector<int>({MI_MAX_CAMERAS}));
    // The plugin's 30 cameras are taken off before USB is asked, and USB then fills exactly what
    // remains.
    EXPECT_EQ(row(kUsb).rooms, std::vector<int>({MI_MAX_CAMERAS - 30}));
    EXPECT_EQ(n, MI_MAX_CAMERAS);
    EXPECT_EQ(_registry_camera_count(), MI_MAX_CAMERAS);
    // Forgets the first probe's open, so the check at the end concerns the second probe alone.
    row(kUsb).paths.clear();
    EXPECT_EQ(probe(), MI_CAMERA_SUCCESS);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(row(kUsb).paths.empty()) << "a full registry opens nothing more";
}

TEST_F(Probe, SurplusOfAGreedyTransportIsClosed)
{
    row(kUsb).yield = MI_MAX_CAMERAS + 10;
    row(kUsb).greedy = true;
    ASSERT_EQ(probe(), MI_CAMERA_SUCCESS);
    EXPECT_EQ(n, MI_MAX_CAMERAS);
    EXPECT_EQ(gTransports[kUsb].count, MI_MAX_CAMERAS);
    // Of the MI_MAX_CAMERAS + 10 cameras made, the 10 without a place go back through the
    // transport's own close, so none is left open outside the registry.
    EXPECT_EQ(row(kUsb).closed.size(), 10u);
}

// ---- closing -----------------------------------------------------------------------------------

TEST_F(Probe, ClosingTheMiddleCameraKeepsTheOrder)
{
    row(kUsb).yield = 3;
    ASSERT_EQ(probe(), MI_CAMERA_SUCCESS);
    // The pointers are copied because each close below is given the address of a single one, as a
    // list of length 1.
    _mi_camera_t *a = cams[0], *b = cams[1], *c = cams[2];
    mi_CloseCameras2(&b, 1);
    EXPECT_EQ(rowList(kUsb), std::vector<_mi_camera_t *>({a, c}));
    EXPECT_EQ(row(kUsb).closed, std::vector<_mi_camera_t *>({b}));
    EXPECT_NE(_thread_local_context(c), &c->context->ownThread) << "the others keep their table entries";
    mi_CloseCameras2(&c, 1);
    mi_CloseCameras2(&a, 1);
    // Once a row's last camera is closed, its list is released and the pointer is null again, not
    // merely the count zero.
    EXPECT_EQ(gTransports[kUsb].cameras, nullptr);
    EXPECT_EQ(osal_get_thread_local(gTlsContext), nullptr) << "the last close frees the thread's table";
}

TEST_F(Probe, ClosingAnUnknownCameraDoesNothing)
{
    row(kUsb).yield = 1;
    ASSERT_EQ(probe(), MI_CAMERA_SUCCESS);
    _mi_camera_t stranger{};
    // One camera that the registry does not hold and one null entry: both are passed over, and the
    // open camera stays.
    _mi_camera_t *list[] = {&stranger, nullptr};
    mi_CloseCameras2(list, 2);
    EXPECT_EQ(gTransports[kUsb].count, 1);
    EXPECT_TRUE(row(kUsb).closed.empty());
}

TEST_F(Probe, CloseAllGivesEachRowItsWholeList)
{
    row(kPlugin).yield = 2;
    row(kUsb).yield = 2;
    ASSERT_EQ(probe(), MI_CAMERA_SUCCESS);
    // Taken before the close, because the row's list is gone afterwards.
    std::vector<_mi_camera_t *> usb = rowList(kUsb);
    mi_CloseCameras();
    EXPECT_EQ(row(kUsb).closed, usb);
    EXPECT_EQ(row(kPlugin).closed.size(), 2u);
    EXPECT_EQ(_registry_camera_count(), 0);
}

// A script's thread opens and closes a camera of its own while a probe
// opens and closes the board's: both change the registry's lists, and read
// them whole for the threads' tables, at once.
TEST_F(Probe, OpensAndClosesOfTwoThreadsAtOnceKeepTheLists)
{
    constexpr int kRounds = 300;
    // The script thread opens only the null row and the default probe never includes it. Each
    // thread therefore records into its own StandIn, whose vectors have no lock; the registry and
    // the pool are what they share.
    row(kNull).yield = 1;
    row(kUsb).yield = 2;
    // The window probed once before any script ran.
    ASSERT_EQ(probe(), MI_CAMERA_SUCCESS);
    mi_CloseCameras2(cams, n);
    std::thread script([] {
        for (int i = 0; i < kRounds; ++i) {
            // The script keeps its own array and count, since cams and n of the fixture are in use
            // by the main thread.
            _mi_camera_t *own[MI_MAX_CAMERAS] = {};
            int count = 0;
            if (mi_OpenCameras2(own, &count, "own.sdat", MI_TRANSPORT_NULL, "") == MI_CAMERA_SUCCESS)
                mi_CloseCameras2(own, count);
        }
        mi_ExitThread();
    });
    for (int i = 0; i < kRounds; ++i) {
        if (probe() == MI_CAMERA_SUCCESS)
            mi_CloseCameras2(cams, n);
    }
    script.join();
    // Every round must have opened and closed its cameras: 300 for the null row, and 2 * 300 + 2 =
    // 602 for USB, counting the probe before the thread started.
    EXPECT_EQ(row(kNull).closed.size(), static_cast<size_t>(kRounds));
    EXPECT_EQ(row(kUsb).closed.size(), static_cast<size_t>(2 * kRounds + 2));
    EXPECT_EQ(_registry_camera_count(), 0);
    EXPECT_EQ(gTransports[kNull].cameras, nullptr);
    EXPECT_EQ(gTransports[kUsb].cameras, nullptr);
}

// Another thread's table still names a closed camera; the record is then
// reused for a new camera, which must not inherit that thread's settings.
TEST_F(Probe, StaleEntryOfAnotherThreadDoesNotMatchANewCamera)
{
    row(kUsb).yield = 1;
    ASSERT_EQ(probe(), MI_CAMERA_SUCCESS);
    _mi_camera_t *first = cams[0];
    std::mutex m;
    std::condition_variable cv;
    // Step 1: the other thread has stored its setting. Step 2: the camera was closed and its
    // record reused. Step 3: the other thread has read the mode.
    int step = 0;
    // Zero differs from both the expected 8 and the stale 32, so a read that stores nothing also
    // fails the test.
    mi_u32 seen = 0;
    // Waiting for "at least s" rather than for a signal means that a step taken before the wait
    // began is not missed.
    auto waitFor = [&](int s) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return step >= s; });
    };
    auto advance = [&] {
        std::lock_guard<std::mutex> lock(m);
        ++step;
        cv.notify_all();
    };
    std::thread other([&] {
        mi_EnterThread();
        // Puts 32 in this thread's table entry for the camera; the close in the main thread leaves
        // that entry behind.
        _thread_local_context(first)->addrSize = 32;
        advance();
        waitFor(2);
        // The pointer is the old one but now names the new camera, so a lookup by address alone
        // would find the 32.
        _GetMode(first, MI_REG_ADDR_SIZE, &seen);
        mi_ExitThread();
        advance();
    });
    waitFor(1);
    mi_CloseCameras2(&first, 1);
    ASSERT_EQ(probe(), MI_CAMERA_SUCCESS);
    // Only the same address puts the stale entry to the test; with a different record the final
    // check would prove nothing.
    ASSERT_EQ(cams[0], first) << "the record was reused";
    advance();
    waitFor(3);
    other.join();
    EXPECT_EQ(seen, 8u) << "the new camera's own size, not the closed camera's";
}

} // namespace
