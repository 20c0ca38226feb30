// The grab worker against a camera whose grab answers what each case asks.
#include "camera/grab_worker.h"

#include "colorpipe/colorpipe.h"
#include "devicelib/mi_imagetypes.h"
#include "test_camera.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;

// One size serves the sensor, the exchange's blocks and the display's block, so a block swapped
// between them is the same length wherever it ends up.
constexpr unsigned kBuffer = 4096;
// Not zero, so a byte the worker clears after the grab can be told from a byte the grab wrote.
constexpr unsigned char kFill = 0xAB;

// What the fake transport's grab answers, and what it saw.
struct FakeGrab {
    // Atomic because the latch test changes the answer while the worker grabs on another thread.
    std::atomic<int> result{MI_CAMERA_SUCCESS};
    mi_u32 frameSize = 0;
    int stopAfter = 1; // clears the alive flag after this many grabs; 0 never
    std::atomic<int> calls{0};
    std::atomic<bool> *alive = nullptr;
};
// The transport's callbacks are plain functions whose arguments carry no test state, so they find
// the fixture's fake through this pointer, which SetUp sets anew for each test.
FakeGrab *gFake;

int fake_grab(_mi_camera_t *, unsigned char *buffer, mi_u32 size)
{
    memset(buffer, kFill, size);
    // The flag falls inside the grab, so the worker still classifies and hands over this frame
    // before it sees that it has to stop. The count is at least 1 here, which is why a stopAfter
    // of 0 is never met.
    if (++gFake->calls == gFake->stopAfter)
        gFake->alive->store(false);
    return gFake->result;
}

int fake_frame_data(_mi_camera_t *, _mi_frame_data_t *data)
{
    *data = _mi_frame_data_t{};
    // The rest of the record stays zero, so the frame's size is all that the worker can learn from
    // it.
    data->data[404] = gFake->frameSize;
    return MI_CAMERA_SUCCESS;
}

// Wires a worker to a fake camera, a real colour pipe and a real triple buffer, so a test sets the
// grab's answer, runs the worker and looks at what came out of the exchange and at the counters.
class GrabWorker : public ::testing::Test {
  protected:
    void SetUp() override
    {
        gFake = &fake_;
        fake_.alive = &alive_;
        cam_ = make_test_camera();
        cam_->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
        cam_->sensor->width = 64;
        cam_->sensor->height = 48;
        cam_->sensor->buffer_size = kBuffer;
        cam_->sensor->image_type = MI_BAYER_8;
        cam_->grabFrame = fake_grab;
        worker_.m_pCamera = cam_;
        worker_.m_pColorPipe = &pipe_;
        worker_.m_pbAlive = &alive_;
        worker_.m_pnHold = &hold_;
        worker_.m_pTripleBuffer = &exchange_;
        ASSERT_NE(exchange_.Alloc(kBuffer), nullptr);
        ASSERT_NE(worker_.Alloc(0), nullptr);
    }
    void TearDown() override
    {
        // A pull swaps blocks through display_, so this releases whichever block the test held
        // last, not necessarily the one it began with.
        free(display_);
        worker_.Free();
        free(cam_->sensor);
        // The sensor is the fixture's own allocation; the pointer is cleared so that
        // free_test_camera does not meet a released block.
        cam_->sensor = nullptr;
        free_test_camera(cam_);
    }

    // Runs the worker on the calling thread and returns once a grab has cleared the alive flag.
    // With stopAfter at 0, or at a count already passed, it would not return, so tests of that
    // kind start their own thread.
    void run_once()
    {
        alive_ = true;
        worker_.Thread();
    }
    // The frame handed over, or null.
    unsigned char *pulled()
    {
        if (!exchange_.Pull(&display_))
            return nullptr;
        return display_;
    }

    FakeGrab fake_;
    std::atomic<bool> alive_{false};
    std::atomic<int> hold_{0};
    _mi_camera_t *cam_ = nullptr;
    CColorPipe pipe_;
    CTripleBuffer exchange_;
    CCamera worker_;
    // The display side's block; after a pull it is one the exchange handed over.
    unsigned char *display_ = static_cast<unsigned char *>(calloc(1, kBuffer));
};

struct GrabCase {
    const char *name;
    int result;
    mi_u32 frameSize; // 0: the transport has no frame data
    mi_u32 imageType;
    mi_u32 sensorType;
    mi_u32 width, height;
    bool handedOver;
    int lastResult;
    bool latched;
};

void PrintTo(const GrabCase &c, std::ostream *os)
{
    *os << c.name;
}

class GrabOutcome : public GrabWorker, public ::testing::WithParamInterface<GrabCase> {};

} // namespace

TEST_P(GrabOutcome, OneGrabIsClassifiedAndCounted)
{
    const GrabCase &c = GetParam();
    fake_.result = c.result;
    fake_.frameSize = c.frameSize;
    // A frame size of 0 takes the callback away altogether, which is how a case says that the
    // transport cannot report a length.
    cam_->getFrameData = c.frameSize ? fake_frame_data : nullptr;
    cam_->sensor->image_type = c.imageType;
    cam_->sensor->sensor_type = c.sensorType;
    cam_->sensor->width = c.width;
    cam_->sensor->height = c.height;
    run_once();
    EXPECT_EQ(fake_.calls, 1);
    EXPECT_EQ(pulled() != nullptr, c.handedOver);
    EXPECT_EQ(worker_.m_GoodFrames.Frames(), c.handedOver ? 1 : 0);
    // A latching grab belongs to neither counter; a grab that is neither handed over nor latched
    // counts as one bad frame.
    EXPECT_EQ(worker_.m_BadFrames.Frames(), !c.handedOver && !c.latched ? 1 : 0);
    EXPECT_EQ(worker_.m_nLastResult, c.lastResult);
    EXPECT_EQ(worker_.m_bErrorLatch, c.latched);
}

// Result 3 appears twice on purpose: without frame data it latches, with 1000 reported bytes it
// becomes 4 and a bad frame. For 4:2:0 the reported size decides: 640 * 480 * 3 / 2 = 460800 turns
// result 4 into a good frame, 460000 leaves it bad.
INSTANTIATE_TEST_SUITE_P(
    Results, GrabOutcome,
    ::testing::Values(GrabCase{"GoodFrame", 0, 3072, MI_BAYER_8, 5, 64, 48, true, 0, false},
                      GrabCase{"LostBoardLatches", 3, 0, MI_BAYER_8, 5, 64, 48, false, 3, true},
                      GrabCase{"ShortFrameWithDataIsBadNotLatched", 3, 1000, MI_BAYER_8, 5, 64, 48, false, 4, false},
                      GrabCase{"EndOfFrameMissing", 5, 3072, MI_BAYER_8, 5, 64, 48, false, 5, false},
                      GrabCase{"Yuv420OfFullSizeIsGood", 4, 460800, MI_YUV420, 5, 640, 480, true, 0, false},
                      GrabCase{"Yuv420OfOtherSizeIsBad", 4, 460000, MI_YUV420, 5, 640, 480, false, 4, false},
                      GrabCase{"ArrayImagerTakesTooMuchData", 15, 5000, MI_BAYER_8, 105, 64, 48, true, 0, false}),
    [](const ::testing::TestParamInfo<GrabCase> &info) { return std::string(info.param.name); });

// A lost board latches the worker; it keeps trying at a spaced pace and the
// stream goes on by itself once the board answers again.
TEST_F(GrabWorker, LatchedWorkerResumesByItselfWhenTheDeviceAnswersAgain)
{
    fake_.result = MI_GRAB_FRAME_ERROR;
    fake_.stopAfter = 0;
    alive_ = true;
    std::thread camera([&] { worker_.Thread(); });
    for (int i = 0; i < 10000 && !worker_.m_bErrorLatch; ++i)
        std::this_thread::sleep_for(1ms);
    const bool latched = worker_.m_bErrorLatch;
    std::this_thread::sleep_for(300ms);
    // Read before the answer changes, so the count holds nothing but failed grabs.
    const int triedWhileLost = fake_.calls;
    fake_.result = MI_CAMERA_SUCCESS;
    unsigned char *frame = nullptr;
    for (int i = 0; i < 10000 && !(frame = pulled()); ++i)
        std::this_thread::sleep_for(1ms);
    alive_ = false;
    // Joined ahead of the assertions: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole program.
    camera.join();

    ASSERT_TRUE(latched);
    // The wait lasts at least 300 ms, so 30 tries mean about one in 10 ms at the fastest.
    EXPECT_LE(triedWhileLost, 30) << "a lost board is not grabbed from in a tight loop";
    ASSERT_NE(frame, nullptr) << "no frame after the board answered again";
    EXPECT_EQ(frame[0], kFill);
    EXPECT_FALSE(worker_.m_bErrorLatch);
    EXPECT_EQ(worker_.m_nLastResult, 0);
    EXPECT_EQ(worker_.m_BadFrames.Frames(), 0) << "a latching grab is not counted as a bad frame";
}

TEST_F(GrabWorker, RestartedStreamStartsUnlatched)
{
    fake_.result = MI_GRAB_FRAME_ERROR;
    run_once();
    ASSERT_TRUE(worker_.m_bErrorLatch);
    fake_.result = MI_CAMERA_SUCCESS;
    // The call count runs on from the first run, which made one grab, so 2 stops the second run
    // after its own first grab.
    fake_.stopAfter = 2;
    run_once();
    EXPECT_EQ(fake_.calls, 2) << "a restarted stream grabs again";
    EXPECT_FALSE(worker_.m_bErrorLatch);
    EXPECT_EQ(worker_.m_nLastResult, 0);
}

TEST_F(GrabWorker, PausedWorkerGrabsNothingAndStillStops)
{
    worker_.m_nPause = 1;
    fake_.stopAfter = 0;
    alive_ = true;
    std::thread camera([&] { worker_.Thread(); });
    std::this_thread::sleep_for(20ms);
    alive_ = false;
    // That the join returns is half of the test: a paused worker must go on watching the alive
    // flag.
    camera.join();
    EXPECT_EQ(fake_.calls, 0);
}

struct TailCase {
    const char *name;
    mi_u32 frameSize;
    // Half open: zeroFrom is cleared, zeroTo is not, and equal bounds mean that no byte is
    // cleared.
    unsigned zeroFrom, zeroTo; // bytes cleared after the grab
};

class PureRawTail : public GrabWorker, public ::testing::WithParamInterface<TailCase> {};

TEST_P(PureRawTail, ClearsAtMostTwoKilobytesAfterTheFrameAndNeverPastTheBuffer)
{
    const TailCase &c = GetParam();
    pipe_.SetState(PURE_RAW, 1);
    fake_.result = MI_NOT_ENOUGH_DATA_ERROR;
    fake_.frameSize = c.frameSize;
    cam_->getFrameData = fake_frame_data;
    run_once();
    unsigned char *frame = pulled();
    ASSERT_NE(frame, nullptr) << "Pure Raw hands a short frame over";
    for (unsigned i = 0; i < kBuffer; ++i)
        ASSERT_EQ(frame[i], i >= c.zeroFrom && i < c.zeroTo ? 0 : kFill) << "byte " << i;
}

// The cleared tail is 2048 bytes at most: 1000 + 2048 = 3048, while 3000 + 2048 = 5048 is cut to
// the buffer's 4096. A frame that fills the buffer, or claims 9000 bytes, leaves nothing to clear.
INSTANTIATE_TEST_SUITE_P(Sizes, PureRawTail,
                         ::testing::Values(TailCase{"ShortFrame", 1000, 1000, 3048},
                                           TailCase{"NearlyFull", 3000, 3000, kBuffer}, TailCase{"Full", kBuffer, 0, 0},
                                           TailCase{"LongerThanTheBuffer", 9000, 0, 0}),
                         [](const ::testing::TestParamInfo<TailCase> &info) { return std::string(info.param.name); });
