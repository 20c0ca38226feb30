/*
 * Checks how the hardware buffering mode sets up the memory of a simulated USB board. Every test
 * goes through start(), which opens the board and gives the camera a frame size; the level is then
 * set with mi_setMode and judged by the FPGA's registers, its log of writes, the bulk reads and
 * the level read back. A changed layout has to be written and the FIFO reset, whereas an unchanged
 * one may only drain waiting data. A refused register access must leave the recorded level as it
 * was.
 */
#include "usb_fixture.h"

#include <utility>
#include <vector>

namespace {

// The simulated newest board's FPGA (tests/support/sim_board.cpp).
constexpr uint32_t kControl1 = 0x11, kControl3 = 0x13, kFrameLines = 0x1A, kLineLength = 0x1B;
constexpr uint32_t kFixedFrame = 0x0001, kTriple = 0x0002, kSdramActive = 0x0100;
// The extra bit lies outside the buffer mode field, so the tests can see that stopping and
// resuming leaves it set.
constexpr uint32_t kBufferMode3 = 0x0030, kOtherControl1Bits = 0x0004;
constexpr uint8_t VR_RESET_FIFO = 0xDC;

// 128 MiB of board memory: rows of 4096 bytes, a third of them per frame.
constexpr uint32_t kFrameRows = 10922;

// 100 x 30 pixels of 8 bits: a 4096-byte frame buffer.
constexpr mi_u32 kWidth = 100, kHeight = 30, kFrameBuffer = 4096;

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

class UsbBuffering : public UsbTest {
  protected:
    // The board description is installed before the camera is opened, and the frame size is set
    // last because the possible level depends on it. With the default size the camera is left at
    // level 3, from which the pause, drain and refusal tests start. Null means that the open
    // failed.
    _mi_camera_t *start(mi_u32 width = kWidth, mi_u32 height = kHeight, int bits = 8)
    {
        sim_install_board_description();
        board_ = &add_new_board();
        _mi_camera_t *cam = open_started();
        if (cam) {
            EXPECT_EQ(mi_updateFrameSize(cam, width, height, bits, 1), MI_CAMERA_SUCCESS);
        }
        return cam;
    }
    SimSerialDevice &fpga() { return board_->device(kSimFpgaShip); }
    size_t fifo_resets() const { return board_->requests_of(VR_RESET_FIFO).size(); }
    static mi_u32 level(_mi_camera_t *cam)
    {
        mi_u32 v = 0;
        EXPECT_EQ(mi_getMode(cam, MI_HW_BUFFERING, &v), MI_CAMERA_SUCCESS);
        return v;
    }

    SimBoard *board_ = nullptr;
};

// `frames` is what is asked for and `level` what is recorded; they differ where a request is
// raised or cut, as when 1 frame is recorded as 2.
struct LevelCase {
    const char *name;
    mi_u32 width, height;
    int bitsPerClock;
    mi_u32 frames;
    mi_u32 level; // as recorded
    uint32_t control3;
    uint32_t lineLength;
};

void PrintTo(const LevelCase &c, std::ostream *os)
{
    *os << c.name;
}

class UsbBufferingLevel : public UsbBuffering, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(UsbBufferingLevel, ProgramsTheSdramLayout)
{
    const LevelCase &c = GetParam();
    _mi_camera_t *cam = start(c.width, c.height, c.bitsPerClock);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(mi_setMode(cam, MI_HW_BUFFERING, c.frames), MI_CAMERA_SUCCESS);
    EXPECT_EQ(fpga().regs[kControl3], c.control3);
    // 128 MiB hold 32768 rows of 4096 bytes, and a third of that is 10922. The register has this
    // value for double buffering as well.
    EXPECT_EQ(fpga().regs[kFrameLines], kFrameRows);
    // The length is counted in clocks: a row of 4096 bytes takes 4096 clocks of 8 bits but 2048 of
    // 16 bits. A 6000 x 4000 frame then needs 48000000 bytes, above a third of the memory
    // (44739242), so three frames do not fit.
    EXPECT_EQ(fpga().regs[kLineLength], c.lineLength);
    EXPECT_EQ(level(cam), c.level);
}

// 6000 x 4000 at two bytes a clock fills more than a third of the memory,
// 8000 x 6000 more than half.
INSTANTIATE_TEST_SUITE_P(
    Levels, UsbBufferingLevel,
    ::testing::Values(LevelCase{"ZeroAsksForTheMost", kWidth, kHeight, 8, 0, 3, kFixedFrame | kTriple, 4096},
                      LevelCase{"OneFrameIsDoubleBuffered", kWidth, kHeight, 8, 1, 2, kFixedFrame, 4096},
                      LevelCase{"TwoFrames", kWidth, kHeight, 8, 2, 2, kFixedFrame, 4096},
                      LevelCase{"ThreeFrames", kWidth, kHeight, 8, 3, 3, kFixedFrame | kTriple, 4096},
                      LevelCase{"BeyondTheMostTakesTheMost", kWidth, kHeight, 8, 7, 3, kFixedFrame | kTriple, 4096},
                      LevelCase{"MostForAFrameOverAThird", 6000, 4000, 16, 0, 2, kFixedFrame, 2048},
                      LevelCase{"ThreeDoNotFitOverAThird", 6000, 4000, 16, 3, 2, kFixedFrame, 2048},
                      LevelCase{"MostForAFrameOverHalfIsOne", 8000, 6000, 16, 0, 2, kFixedFrame, 2048}),
    CaseName());

struct PauseCase {
    const char *name;
    uint32_t control1;
    Writes writes;
};

void PrintTo(const PauseCase &c, std::ostream *os)
{
    *os << c.name;
}

class UsbBufferingPause : public UsbBuffering, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(UsbBufferingPause, NewLayoutIsWrittenWithTheSdramIdle)
{
    const PauseCase &c = GetParam();
    _mi_camera_t *cam = start();
    ASSERT_NE(cam, nullptr);
    // The start must be triple buffering, or asking for two frames would be no change and nothing
    // would be written.
    ASSERT_EQ(fpga().regs[kControl3], kFixedFrame | kTriple);
    fpga().regs[kControl1] = c.control1;
    fpga().regs[kControl3] |= kSdramActive;
    // Cleared after the registers are prepared, so the log holds only what the mode change writes.
    fpga().writes.clear();
    size_t resets = fifo_resets();
    EXPECT_EQ(mi_setMode(cam, MI_HW_BUFFERING, 2), MI_CAMERA_SUCCESS);
    // The comparison includes the order: buffering is stopped, the layout changed, and buffering
    // resumed with the old control value. In another buffer mode only the layout is written.
    EXPECT_EQ(fpga().writes, c.writes);
    EXPECT_EQ(fifo_resets(), resets + 1);
    EXPECT_EQ(level(cam), 2u);
}

// The status bit goes back as it was read; the FPGA ignores writes to it.
INSTANTIATE_TEST_SUITE_P(Pause, UsbBufferingPause,
                         ::testing::Values(PauseCase{"BufferingBoardStopsAndResumes",
                                                     kBufferMode3 | kOtherControl1Bits,
                                                     {{kControl1, kOtherControl1Bits},
                                                      {kControl3, kFixedFrame | kSdramActive},
                                                      {kControl1, kBufferMode3 | kOtherControl1Bits}}},
                                           PauseCase{"OtherBufferModeIsLeftAlone",
                                                     0x0010 | kOtherControl1Bits,
                                                     {{kControl3, kFixedFrame | kSdramActive}}}),
                         CaseName());

// `failAfterBytes` is -1 where no read is to fail, and `reads` is the number of bulk reads
// expected.
struct DrainCase {
    const char *name;
    mi_u32 frames;
    uint32_t boardImageBytes; // what the board streams per frame
    int failAfterBytes;
    uint32_t reads;
};

void PrintTo(const DrainCase &c, std::ostream *os)
{
    *os << c.name;
}

class UsbBufferingDrain : public UsbBuffering, public ::testing::WithParamInterface<DrainCase> {};

TEST_P(UsbBufferingDrain, UnchangedLayoutDrainsTheBoard)
{
    const DrainCase &c = GetParam();
    _mi_camera_t *cam = start();
    ASSERT_NE(cam, nullptr);
    // 100 x 30 bytes are 3000, rounded up to 4096; the read counts of the cases rest on this size.
    ASSERT_EQ(cam->sensor->buffer_size, kFrameBuffer);
    board_->frame = SimFrame{c.boardImageBytes, SimEof::Normal, -1, c.failAfterBytes, {}};
    board_->bulkReads = 0;
    fpga().writes.clear();
    size_t resets = fifo_resets();
    EXPECT_EQ(mi_setMode(cam, MI_HW_BUFFERING, c.frames), MI_CAMERA_SUCCESS);
    // The limit is 2 * 4096 + 8192 = 16384 bytes, hence four full reads. With a failure after 6000
    // bytes the first read of 4096 succeeds and the second, which would reach 8192, fails and ends
    // the draining. Asking for 0 frames reads nothing.
    EXPECT_EQ(board_->bulkReads, c.reads);
    EXPECT_TRUE(fpga().writes.empty()) << "the layout stands";
    EXPECT_EQ(fifo_resets(), resets);
    EXPECT_EQ(level(cam), 3u);
}

// A board that never runs dry is cut off after twice the frame buffer and
// 8192 bytes: four reads of 4096.
INSTANTIATE_TEST_SUITE_P(Drain, UsbBufferingDrain,
                         ::testing::Values(DrainCase{"NotForTheMost", 0, 1 << 20, -1, 0},
                                           DrainCase{"UntilTwoShortReads", 3, 0, -1, 2},
                                           DrainCase{"BoundedOnABoardThatNeverRunsDry", 3, 1 << 20, -1, 4},
                                           DrainCase{"UntilAReadFails", 3, 1 << 20, 6000, 2}),
                         CaseName());

TEST_F(UsbBuffering, RefusedRegisterIsAnsweredAndTheLevelKept)
{
    _mi_camera_t *cam = start();
    ASSERT_NE(cam, nullptr);
    // One refused transfer is enough: the error reaches the caller, no register is written, and
    // the recorded level still describes the layout the board has.
    fpga().nacks = 1;
    fpga().writes.clear();
    EXPECT_EQ(mi_setMode(cam, MI_HW_BUFFERING, 2), MI_I2C_NACK_ERROR);
    EXPECT_TRUE(fpga().writes.empty());
    EXPECT_EQ(level(cam), 3u);
}

} // namespace
