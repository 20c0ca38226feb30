// The user's stop of a running preset: wherever it reaches the run, the
// run ends there with one message, every enclosing run ends with it, and
// the next run goes on as usual.
#include "preset_fixture.h"

#include "presets/ini_stop.h"

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// What stands for the user: the stop is asked for while a write to one
// address is made, or while the preset sleeps.
struct StopCase {
    const char *name;
    const char *text;
    unsigned stopOnWrite; // 0: the stop comes while sleeping
    std::vector<unsigned> written;
    const char *message;
    const char *section;
    int line;
};

void PrintTo(const StopCase &c, std::ostream *os)
{
    *os << c.name;
}

class PresetStop : public PresetTest, public ::testing::WithParamInterface<StopCase> {
  protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        load("presets/nv1040_cond.sdat");
        g_test = this;
        state.SetRegisterAddr = Write;
        state.GetRegisterAddr = [](void *, int, unsigned, unsigned, int, int) { return 1u; };
        ini->m_pfnSleep = [](uint32_t ms) {
            g_test->slept.push_back(ms);
            if (g_test->stopOnWrite == 0)
                CPresetStop::Request();
        };
    }
    static int Write(void *, int, unsigned, unsigned address, int, unsigned)
    {
        g_test->writes.push_back({0, 0, address, 0, 0, ""});
        if (address == g_test->stopOnWrite)
            CPresetStop::Request();
        return 0;
    }
    std::vector<unsigned> written() const
    {
        std::vector<unsigned> out;
        for (const SlotWrite &w : writes)
            out.push_back(w.address);
        return out;
    }
    static inline PresetStop *g_test;
    unsigned stopOnWrite = 0;
    std::vector<uint32_t> slept;
};

TEST_P(PresetStop, EndsTheRunWithOneMessage)
{
    const StopCase &c = GetParam();
    stopOnWrite = c.stopOnWrite;
    EXPECT_EQ(run(c.text), MI_INI_LOAD_ERROR);
    EXPECT_EQ(written(), c.written);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::string(c.message) + "\n\nFile:  " + ini->m_strFileName + "\nSection:  [" + c.section +
                               "]\nLine:  " + std::to_string(c.line));
    EXPECT_EQ(flags, 0x30u) << "OK alone: the stop is not a question";
    EXPECT_EQ(begins, ends);

    stopOnWrite = 0x3008;
    writes.clear();
    messages.clear();
    EXPECT_EQ(run("[Main]\nREG=0x3006,6\n"), MI_INI_SUCCESS) << "the stop was forgotten";
    EXPECT_EQ(written(), std::vector<unsigned>{0x3006});
    EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Places, PresetStop,
    ::testing::Values(
        StopCase{"BetweenLines", "[Main]\nREG=0x3000,1\nREG=0x3002,2\n", 0x3000, {0x3000},
                 "Preset stopped by the user:\n\nREG=0x3002,2", "Main", 2},
        StopCase{"DuringADelay", "[Main]\nDELAY=5000\nREG=0x3002,2\n", 0, {},
                 "Preset stopped by the user:\n\nDELAY=5000", "Main", 1},
        StopCase{"DuringAPoll", "[Main]\nPOLL_REG=0x3400,0xFFFF,!=0,DELAY=100,TIMEOUT=6000\nREG=0x3002,2\n", 0, {},
                 "Preset stopped by the user:\n\nPOLL_REG=0x3400,0xFFFF,!=0,DELAY=100,TIMEOUT=6000", "Main", 1},
        StopCase{"InANestedLoad", "[Main]\nLOAD=Inner\nREG=0x3004,4\n[Inner]\nREG=0x3000,1\nREG=0x3002,2\n", 0x3000,
                 {0x3000}, "Preset stopped by the user:\n\nREG=0x3002,2", "Inner", 2}),
    [](const auto &info) { return std::string(info.param.name); });

// The window is told once when a preset starts and once when it ends,
// however deeply its runs nest, and looks in between.
std::vector<PresetStopEvent> g_events;

TEST_F(PresetTest, HookHearsOneStartAndOneEndAroundNestedRuns)
{
    load("presets/nv1040_cond.sdat");
    recordWrites();
    g_events.clear();
    CPresetStop::SetHook([](void *, PresetStopEvent e) { g_events.push_back(e); }, nullptr);
    EXPECT_EQ(run("[Main]\nLOAD=Inner\nREG=0x3000,1\n[Inner]\nREG=0x3002,2\n"), MI_INI_SUCCESS);
    CPresetStop::SetHook(nullptr, nullptr);
    ASSERT_GE(g_events.size(), 4u);
    EXPECT_EQ(g_events.front(), PRESET_STARTED);
    EXPECT_EQ(g_events.back(), PRESET_ENDED);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), PRESET_STARTED), 1);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), PRESET_ENDED), 1);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), PRESET_LOOK), 3) << "before each of the three lines";
    EXPECT_FALSE(CPresetStop::Running());
}

// A run on the window's thread and one on a script's thread overlap: each
// thread hears its own start and end, in whichever order they come, and a
// preset is running until both are over.
TEST(PresetStopThreads, EachThreadHearsTheStartAndEndOfItsOwnRun)
{
    static std::mutex heardLock;
    static std::vector<std::pair<std::thread::id, PresetStopEvent>> heard;
    heard.clear();
    CPresetStop::SetHook(
        [](void *, PresetStopEvent e) {
            std::lock_guard<std::mutex> lock(heardLock);
            heard.emplace_back(std::this_thread::get_id(), e);
        },
        nullptr);
    std::promise<void> threadIn, windowOut;
    std::thread::id threadId;
    {
        auto window = std::make_unique<CPresetStop::Run>();
        std::thread script([&] {
            CPresetStop::Run run;
            threadIn.set_value();
            windowOut.get_future().wait();
        });
        threadId = script.get_id();
        threadIn.get_future().wait();
        window.reset();
        EXPECT_TRUE(CPresetStop::Running()) << "the thread's run goes on";
        windowOut.set_value();
        script.join();
    }
    CPresetStop::SetHook(nullptr, nullptr);
    EXPECT_FALSE(CPresetStop::Running());
    const auto self = std::this_thread::get_id();
    const std::vector<std::pair<std::thread::id, PresetStopEvent>> expected = {
        {self, PRESET_STARTED}, {threadId, PRESET_STARTED}, {self, PRESET_ENDED}, {threadId, PRESET_ENDED}};
    EXPECT_EQ(heard, expected);
}

// Waits are cut into slices so that the stop is seen within one of them,
// and end by the clock: the time the host takes at its looks (the window
// handling its events) is part of the wait, not added to it.
struct WaitCase {
    uint32_t ms;
    int stopAtLook;  // 0: never
    uint32_t lookMs; // what each look takes
    std::vector<uint32_t> slices;
    bool finished;
    uint64_t lasted; // by the clock
};

void PrintTo(const WaitCase &c, std::ostream *os)
{
    *os << c.ms << " ms, looks of " << c.lookMs << " ms, stop at look " << c.stopAtLook;
}

class PresetWait : public ::testing::TestWithParam<WaitCase> {
  protected:
    static inline std::vector<uint32_t> g_slices;
    static inline int g_looks, g_stopAt;
    static inline uint64_t g_clock;
};

TEST_P(PresetWait, SleepsInSlicesUntilTheDeadlineAndEndsAtTheStop)
{
    g_slices.clear();
    g_looks = 0;
    g_stopAt = GetParam().stopAtLook;
    g_clock = 1000;
    static uint32_t lookMs;
    lookMs = GetParam().lookMs;
    CPresetStop::SetHook(
        [](void *, PresetStopEvent e) {
            if (e != PRESET_LOOK)
                return;
            g_clock += lookMs;
            if (++g_looks == g_stopAt)
                CPresetStop::Request();
        },
        nullptr);
    bool finished;
    {
        CPresetStop::Run run;
        finished = CPresetStop::Wait(
            GetParam().ms,
            [](uint32_t ms) {
                g_slices.push_back(ms);
                g_clock += ms;
            },
            [] { return g_clock; });
    }
    CPresetStop::SetHook(nullptr, nullptr);
    EXPECT_EQ(finished, GetParam().finished);
    EXPECT_EQ(g_slices, GetParam().slices);
    EXPECT_EQ(g_clock - 1000, GetParam().lasted) << "by the clock";
    EXPECT_FALSE(CPresetStop::Requested()) << "forgotten when the run ended";
}

INSTANTIATE_TEST_SUITE_P(Waits, PresetWait,
                         ::testing::Values(WaitCase{120, 0, 0, {50, 50, 20}, true, 120},
                                           WaitCase{50, 0, 0, {50}, true, 50},
                                           WaitCase{600000, 3, 0, {50, 50}, false, 100},
                                           WaitCase{5000, 1, 0, {}, false, 0},
                                           WaitCase{0, 0, 0, {}, true, 0},
                                           // the looks take 70 ms each: slept 60 of 200
                                           WaitCase{200, 0, 70, {50, 10}, true, 200},
                                           // a look longer than the whole wait
                                           WaitCase{100, 0, 400, {}, true, 400}));

} // namespace
