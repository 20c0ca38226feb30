/*
 * Checks the pointer exchange that carries frames from a grab worker to a display worker, and the
 * counter that turns frame events into a rate. Push and Pull trade the caller's block for the one
 * in the middle, so ownership moves with the pointer and each test frees just the blocks its own
 * pointers end up holding. The threaded tests stamp a number into each frame so that the reader
 * can detect torn, repeated or old ones. The rate tests replace the clock with a global they set
 * before each event.
 */
#include "camera/triple_buffer.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr unsigned FRAME_BYTES = 64;
constexpr int FRAME_WORDS = FRAME_BYTES / sizeof(uint32_t);

// Allocated with calloc because blocks change hands with the exchange and the tests release
// whichever one they get back with free. The zeroed words read as number 0, so an unstamped frame
// never passes for a real one.
unsigned char *new_frame()
{
    return static_cast<unsigned char *>(calloc(1, FRAME_BYTES));
}

// Fills all 16 words with the number, so a partly written frame shows as words that differ.
// Numbers must start at 1, as number_of keeps 0 for a bad frame.
void stamp(unsigned char *frame, uint32_t number)
{
    auto *words = reinterpret_cast<uint32_t *>(frame);
    for (int i = 0; i < FRAME_WORDS; ++i)
        words[i] = number;
}

// The frame's number, or 0 when its words disagree (a frame written while
// it was read).
uint32_t number_of(const unsigned char *frame)
{
    auto *words = reinterpret_cast<const uint32_t *>(frame);
    for (int i = 1; i < FRAME_WORDS; ++i)
        if (words[i] != words[0])
            return 0;
    return words[0];
}

} // namespace

// ---- CTripleBuffer ------------------------------------------------------------

TEST(TripleBuffer, NewExchangeHasNoFrame)
{
    CTripleBuffer exchange;
    EXPECT_TRUE(exchange.IsEmpty());
    unsigned char held = 0;
    unsigned char *display = &held;
    EXPECT_FALSE(exchange.Pull(&display));
    EXPECT_EQ(display, &held) << "nothing exchanged, so the exchange never owns the caller's block";
}

TEST(TripleBuffer, PushThenPullHandsTheFrameOverWithoutCopying)
{
    CTripleBuffer exchange;
    unsigned char *a = new_frame(), *b = new_frame(), *c = new_frame();
    unsigned char *grab = a, *display = b;
    // No Alloc came first, so the middle is empty and the swap gives back null.
    EXPECT_TRUE(exchange.Push(&grab));
    EXPECT_EQ(grab, nullptr) << "the grab worker takes the previous middle buffer";
    EXPECT_FALSE(exchange.IsEmpty());
    // The swap leaves b in the middle, which is what the later Push returns.
    EXPECT_TRUE(exchange.Pull(&display));
    EXPECT_EQ(display, a);
    EXPECT_TRUE(exchange.IsEmpty());
    EXPECT_FALSE(exchange.Pull(&display)) << "a frame is taken once";
    EXPECT_EQ(display, a);

    grab = c;
    EXPECT_TRUE(exchange.Push(&grab));
    EXPECT_EQ(grab, b) << "the middle held the display worker's old buffer";
    free(grab);
    free(display);
    // The exchange releases the block in the middle (c).
}

TEST(TripleBuffer, UnpulledFrameIsReplacedByTheNewest)
{
    CTripleBuffer exchange;
    unsigned char *a = new_frame(), *b = new_frame(), *c = new_frame();
    unsigned char *grab = a, *display = b;
    exchange.Push(&grab);
    // The first Push left grab null, so the third block is supplied here by hand.
    grab = c;
    exchange.Push(&grab);
    EXPECT_EQ(grab, a) << "the frame in A is dropped and A is filled next";
    EXPECT_TRUE(exchange.Pull(&display));
    EXPECT_EQ(display, c);
    // The grab side ends with a and the display side with c; b went into the middle at the Pull
    // and stays with the exchange.
    free(grab);
    free(display);
}

TEST(TripleBuffer, AllocKeepsTheBlockForTheSameSize)
{
    CTripleBuffer exchange;
    unsigned char *first = exchange.Alloc(FRAME_BYTES);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(exchange.Alloc(FRAME_BYTES), first);
    // The new block is not compared with the first, since an allocator may hand out the same
    // address again.
    unsigned char *other = exchange.Alloc(2 * FRAME_BYTES);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(exchange.Alloc(2 * FRAME_BYTES), other);
    exchange.Free();
    // A second Free must find nothing left to release.
    exchange.Free();
    EXPECT_EQ(exchange.Alloc(0), nullptr) << "after Free there is no block and size 0";
    EXPECT_TRUE(exchange.IsEmpty());
}

TEST(TripleBuffer, StopBetweenPushAndPullLosesNoBlockAndLeavesNoStaleFrame)
{
    CTripleBuffer exchange;
    ASSERT_NE(exchange.Alloc(FRAME_BYTES), nullptr);
    unsigned char *grab = new_frame(), *display = new_frame();
    stamp(grab, 7);
    // The swap puts the stamped frame in the middle and leaves grab holding the block that Alloc
    // made, so the free below releases that one.
    exchange.Push(&grab);
    // The stream stops here: each side releases what it holds, the camera
    // object frees the middle (the pushed frame). LeakSanitizer checks that
    // all three blocks are gone exactly once.
    free(grab);
    free(display);
    exchange.Free();
    EXPECT_TRUE(exchange.IsEmpty());

    ASSERT_NE(exchange.Alloc(FRAME_BYTES), nullptr);
    display = new_frame();
    unsigned char *before = display;
    EXPECT_FALSE(exchange.Pull(&display)) << "the next stream starts without the old frame";
    EXPECT_EQ(display, before);
    free(display);
}

TEST(TripleBuffer, GrabNeverWaitsForAStalledDisplay)
{
    CTripleBuffer exchange;
    ASSERT_NE(exchange.Alloc(FRAME_BYTES), nullptr);
    unsigned char *display = new_frame();
    // The promise orders the two threads: the display waits on it, and it is fulfilled only after
    // the last push.
    std::promise<void> grabDone;
    std::future<void> done = grabDone.get_future();
    uint32_t pulled = 0;
    // The display worker stands still until the grab worker has finished; if
    // a push waited for a pull this would never end.
    std::thread displayThread([&] {
        done.wait();
        // If the Pull fails, pulled stays 0 and the comparison with 1000 fails.
        if (exchange.Pull(&display))
            pulled = number_of(display);
    });
    unsigned char *grab = new_frame();
    const uint32_t frames = 1000;
    for (uint32_t n = 1; n <= frames; ++n) {
        stamp(grab, n);
        EXPECT_TRUE(exchange.Push(&grab));
    }
    grabDone.set_value();
    // Join before reading pulled and display, which the other thread writes.
    displayThread.join();
    EXPECT_EQ(pulled, frames) << "the display takes the newest frame";
    free(grab);
    free(display);
}

TEST(TripleBuffer, DisplayTakesOnlyFreshWholeFramesInOrderWhileGrabRuns)
{
    CTripleBuffer exchange;
    ASSERT_NE(exchange.Alloc(FRAME_BYTES), nullptr);
    const uint32_t frames = 20000;
    std::atomic<bool> ok{true};
    std::thread displayThread([&] {
        unsigned char *display = new_frame();
        uint32_t last = 0;
        // Frames may be skipped, but an unpulled frame stays in the middle until replaced, so
        // number 20000 is still there after the last push and ends the loop.
        while (last < frames) {
            if (!exchange.Pull(&display)) {
                std::this_thread::yield();
                continue;
            }
            uint32_t n = number_of(display);
            // A torn frame has number 0, which is never above last, so this one comparison catches
            // all three faults.
            if (n <= last) // torn, repeated or older frame
                ok = false;
            last = n ? n : last + 1;
        }
        free(display);
    });
    unsigned char *grab = new_frame();
    for (uint32_t n = 1; n <= frames; ++n) {
        stamp(grab, n);
        exchange.Push(&grab);
    }
    displayThread.join();
    EXPECT_TRUE(ok);
    free(grab);
}

// ---- CFrameCounter ------------------------------------------------------------

namespace {

// The time in microseconds that injected_clock reports. It keeps its value from one test to the
// next, so a test sets it before the events it times.
_LARGE_INTEGER g_nowUs = 0;

_LARGE_INTEGER injected_clock()
{
    return g_nowUs;
}

struct Event {
    _LARGE_INTEGER atUs;
    int frames;
};

struct RateCase {
    const char *name;
    std::vector<Event> events;
    double expectedFps;
};

void PrintTo(const RateCase &c, std::ostream *os)
{
    *os << c.name;
}

// Events stepUs apart, the first at startUs: 12 events from 1000000 in steps of 10000 end at
// 1110000.
std::vector<Event> evenly(int count, _LARGE_INTEGER startUs, _LARGE_INTEGER stepUs, int frames = 1)
{
    std::vector<Event> events;
    for (int i = 0; i < count; ++i)
        events.push_back({startUs + i * stepUs, frames});
    return events;
}

std::vector<Event> joined(std::vector<Event> a, const std::vector<Event> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

class FrameRate : public testing::TestWithParam<RateCase> {};

// The rate is the frames of the kept events, without the oldest one's, divided by the time from
// the oldest to the newest. Fewer than two events, or no time between them, give 0.
TEST_P(FrameRate, OverTheRingOfTenEvents)
{
    CFrameCounter counter(injected_clock);
    for (const Event &e : GetParam().events) {
        g_nowUs = e.atUs;
        // Single frames go through ++ and other counts through +=, so the table covers both
        // operators.
        if (e.frames == 1)
            counter++;
        else
            counter += e.frames;
    }
    EXPECT_NEAR(counter.FramesPerSecond(), GetParam().expectedFps, 1e-9);
}

// FirstEventOnlyMarksTheStart leaves out the 50 frames and gets (1 + 3) / 0.02 s = 200.
// ZeroFramesStillTakeASlot has eleven events: the ring drops the one at 0, the one at 10000 marks
// the start, and the remaining nine hold 8 frames over 0.09 s. LongStream sees just its last ten
// events, 9 frames in 0.18 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameRate,
    testing::Values(RateCase{"NoEvent", {}, 0}, RateCase{"OneEvent", {{0, 1}}, 0},
                    RateCase{"TwoEvents", {{0, 1}, {10000, 1}}, 100},
                    RateCase{"TwelveEventsTenMsApart", evenly(12, 1000000, 10000), 100},
                    RateCase{"FirstEventOnlyMarksTheStart", {{0, 50}, {10000, 1}, {20000, 3}}, 200},
                    RateCase{"OldEventsLeaveTheWindow", joined(evenly(10, 0, 100000), evenly(10, 2000000, 10000)), 100},
                    RateCase{"ZeroFramesStillTakeASlot", joined(evenly(10, 0, 10000), {{100000, 0}}), 8 / 0.09},
                    RateCase{"NoTimeBetweenEvents", evenly(5, 3000, 0), 0},
                    RateCase{"AcrossTheThirtyTwoBitWrap", {{(1LL << 32) - 5000, 1}, {(1LL << 32) + 5000, 1}}, 100},
                    RateCase{"LongStream", joined(evenly(1000, 0, 10000), evenly(10, 20000000, 20000)), 50}));

TEST(FrameCounter, CountsFramesOfEveryEventAndResets)
{
    g_nowUs = 0;
    CFrameCounter counter(injected_clock);
    EXPECT_EQ(counter.Frames(), 0);
    counter += 5;
    counter++;
    EXPECT_EQ(counter.Frames(), 6);
    // Without a step of the clock the events would span no time and the rate would be 0.
    g_nowUs = 10000;
    counter++;
    EXPECT_GT(counter.FramesPerSecond(), 0);
    counter.Reset();
    EXPECT_EQ(counter.Frames(), 0);
    EXPECT_EQ(counter.FramesPerSecond(), 0);
}

TEST(FrameCounter, DefaultCounterUsesThePerformanceCounter)
{
    CFrameCounter counter;
    counter++;
    counter++;
    // Two counts in a row can fall on the same clock reading, which gives a rate of 0, so only a
    // negative one is ruled out.
    EXPECT_GE(counter.FramesPerSecond(), 0);
    EXPECT_EQ(counter.Frames(), 2);
}
