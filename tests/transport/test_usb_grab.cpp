/*
 * Checks frame grabbing and frame-size changes over USB against a simulated board. A fixture puts
 * a board on the simulated bus, opens and starts it and sets a small layout; mi_grabFrame then
 * reads the board's bulk stream, and the tests compare the result code, the buffer, the frame data
 * report and what is left in the stream. The later tests take a snapshot of the layout, ask for a
 * size or mode that must be refused, and compare the snapshot again. Some of them then grab a
 * frame, to show that the stream still works at the old size.
 */
#include "usb_fixture.h"

#include "transport/usb/usb_io.h"

#include <vector>

namespace {

// 100 x 30 pixels of 8 bits: 3000 image bytes, three 1024-byte packets, then
// the 512-byte end-of-frame packet; the frame buffer is four packets.
constexpr mi_u32 kGrabWidth = 100, kGrabHeight = 30, kImageBytes = 3000, kGrabFrameBuffer = 4096;

// Keeps a pointer to the board beside the camera, so that a test can change the next frame on the
// board side and read the result on the camera side.
class UsbGrab : public UsbTest {
  protected:
    // Returns null if no camera could be opened, so callers assert on the result before using it.
    // The size check inside does not stop the test, because a fatal assertion cannot be used in a
    // function that returns a value.
    _mi_camera_t *start(uint16_t product = MI_PALLET_3, uint16_t release = kNewRelease)
    {
        board_ = &sim_bus_add_board(product, release);
        board_->fwVersion = kNewFirmware;
        board_->frame.imageBytes = kImageBytes;
        _mi_camera_t *cam = open_started();
        if (cam) {
            EXPECT_EQ(mi_updateFrameSize(cam, kGrabWidth, kGrabHeight, 8, 1), MI_CAMERA_SUCCESS);
        }
        return cam;
    }

    _mi_frame_data_t frame_data(_mi_camera_t *cam)
    {
        // Zeroed first, so a slot that mi_getFrameData leaves alone reads as 0 and not as stack
        // contents.
        _mi_frame_data_t fd{};
        EXPECT_EQ(mi_getFrameData(cam, &fd), MI_CAMERA_SUCCESS);
        return fd;
    }

    // Borrowed from the simulated bus; null until start() or the test itself sets it.
    SimBoard *board_ = nullptr;
};

} // namespace

TEST_F(UsbGrab, ReturnsThePatternWithItsFrameCountAndByteCount)
{
    _mi_camera_t *cam = start();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->sensor->buffer_size, kGrabFrameBuffer);
    std::vector<unsigned char> buf(kGrabFrameBuffer);
    // Two frames are needed because the pattern depends on the frame number: a second grab that
    // left the first frame in the buffer would fail the byte comparison.
    for (uint32_t n = 1; n <= 2; ++n) {
        ASSERT_EQ(mi_grabFrame(cam, buf.data(), kGrabFrameBuffer), MI_CAMERA_SUCCESS);
        for (uint32_t i = 0; i < kImageBytes; ++i)
            ASSERT_EQ(buf[i], sim_pattern(n, i)) << "frame " << n << " byte " << i;
        _mi_frame_data_t fd = frame_data(cam);
        EXPECT_EQ(fd.data[0], n);
        // Three image packets and the end-of-frame packet: 3 x 1024 + 512 = 3584. The image itself
        // fills just 3000 of these bytes, which is what slot 404 reports.
        EXPECT_EQ(fd.data[1], 3584u) << "bytes expected";
        EXPECT_EQ(fd.data[2], 3584u) << "bytes received";
        EXPECT_EQ(fd.data[404], kImageBytes);
        EXPECT_EQ(fd.data[4], 0x01000000u + n) << "frame time of the newest board";
        EXPECT_EQ(fd.data[7], 0x5Au);
        // The context remembers the frame before the one just grabbed: 0 after the first grab, 1
        // after the second.
        EXPECT_EQ(usb_board(cam)->frame.prevFrameCount, n - 1);
    }
}

TEST_F(UsbGrab, OlderBoardTakesTheByteCountFromTheEndOfItsPacket)
{
    _mi_camera_t *cam = start(MI_PALLET_2X, 0x002A);
    ASSERT_NE(cam, nullptr);
    std::vector<unsigned char> buf(kGrabFrameBuffer);
    ASSERT_EQ(mi_grabFrame(cam, buf.data(), kGrabFrameBuffer), MI_CAMERA_SUCCESS);
    _mi_frame_data_t fd = frame_data(cam);
    EXPECT_EQ(fd.data[0], 1u);
    EXPECT_EQ(fd.data[404], kImageBytes);
    EXPECT_EQ(fd.data[4], 0u) << "only the newest board reports the frame time";
}

// One way for the board to spoil or vary a frame, with the answer that the grab must give.
struct GrabCase {
    const char *name;
    SimFrame fault; // imageBytes is filled in
    // Bytes added to the four-packet buffer, so the marker can come earlier than the buffer's last
    // packet.
    mi_u32 extraBuffer;
    int expected;
    // The image byte count that the frame data must report, also for a grab that fails.
    mi_u32 imageBytes;
    // True when the grab must read the board's stream to its end, so that the next grab would not
    // start inside this frame.
    bool drained;
};

void PrintTo(const GrabCase &c, std::ostream *os)
{
    *os << c.name;
}

class UsbGrabOutcome : public UsbGrab, public ::testing::WithParamInterface<GrabCase> {};

TEST_P(UsbGrabOutcome, AnswersByWhereTheMarkerIs)
{
    const GrabCase &c = GetParam();
    _mi_camera_t *cam = start();
    ASSERT_NE(cam, nullptr);
    // This replaces the whole frame description, including the image size set by start(). The size
    // must therefore be put back afterwards, since fault() leaves it at 0.
    board_->frame = c.fault;
    board_->frame.imageBytes = kImageBytes;
    std::vector<unsigned char> buf(kGrabFrameBuffer + c.extraBuffer);
    EXPECT_EQ(mi_grabFrame(cam, buf.data(), static_cast<mi_u32>(buf.size())), c.expected);
    EXPECT_EQ(frame_data(cam).data[404], c.imageBytes);
    EXPECT_EQ(board_->streamPos == board_->stream.size(), c.drained) << "what is left on the board";
}

// A value of -1 leaves that fault out: the board then sends its true byte count, and the bulk
// transfer does not break off.
SimFrame fault(SimEof eof, int64_t byteCount = -1, int failAfter = -1)
{
    return SimFrame{0, eof, byteCount, failAfter, {}};
}

// The early marker loses one packet of image: 3000 - 1024 = 1976. With the late marker the count
// stops at the three full packets, 3072, and the excess is still read off the board. The time-out
// reports the 2000 bytes that came before it and leaves the rest in the stream. A claimed count of
// 65535 is cut to the 3584 bytes received, and the grab still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Marker, UsbGrabOutcome,
    ::testing::Values(
        GrabCase{"InTheLastPacket", fault(SimEof::Normal), 0, MI_CAMERA_SUCCESS, kImageBytes, true},
        GrabCase{"OnePacketEarlyInABiggerBuffer", fault(SimEof::Normal), 1024, MI_CAMERA_SUCCESS, kImageBytes, true},
        GrabCase{"FrameShortByAPacket", fault(SimEof::Early), 0, MI_NOT_ENOUGH_DATA_ERROR, 1976, true},
        GrabCase{"MissingWithExcessDataDrains", fault(SimEof::Late), 0, MI_EOF_MARKER_ERROR, 3072, true},
        GrabCase{"BulkTimeOutMidFrame", fault(SimEof::Normal, -1, 2000), 0, MI_GRAB_FRAME_ERROR, 2000, false},
        GrabCase{"ByteCountBeyondWhatArrivedIsClamped", fault(SimEof::Normal, 0xFFFF), 0, MI_CAMERA_SUCCESS, 3584,
                 true}),
    CaseName());

TEST_F(UsbGrab, TooSmallABufferTransfersNothing)
{
    _mi_camera_t *cam = start();
    ASSERT_NE(cam, nullptr);
    std::vector<unsigned char> buf(kGrabFrameBuffer);
    // One byte less than the layout's buffer size is enough to be refused, and the refusal must
    // come before the first bulk read.
    EXPECT_EQ(mi_grabFrame(cam, buf.data(), kGrabFrameBuffer - 1), MI_BUFFER_SIZE_ERROR);
    EXPECT_EQ(board_->bulkReads, 0u);
}

TEST_F(UsbGrab, NeedsALayoutAndAnOpenBoard)
{
    // Not start(), because that would already set the frame size whose absence is tested first.
    board_ = &add_new_board();
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    std::vector<unsigned char> buf(kGrabFrameBuffer);
    EXPECT_EQ(mi_grabFrame(cam, buf.data(), kGrabFrameBuffer), MI_SENSOR_NOT_INITIALIZED);
    ASSERT_EQ(mi_updateFrameSize(cam, kGrabWidth, kGrabHeight, 8, 1), MI_CAMERA_SUCCESS);
    // The layout is valid by now, so the second refusal can come from nothing but the stopped
    // transport. The two cases have different result codes.
    mi_stopTransport(cam);
    EXPECT_EQ(mi_grabFrame(cam, buf.data(), kGrabFrameBuffer), MI_CAMERA_ERROR);
    EXPECT_EQ(board_->bulkReads, 0u);
}

TEST_F(UsbGrab, BoardWithoutMarkerReadsTheWholeBuffer)
{
    board_ = &add_new_board();
    // Set before the camera is opened, because the marker size is asked of the board during
    // opening.
    board_->markerSize = 0;
    board_->frame.imageBytes = kImageBytes;
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(mi_updateFrameSize(cam, kGrabWidth, kGrabHeight, 8, 1), MI_CAMERA_SUCCESS);
    std::vector<unsigned char> buf(kGrabFrameBuffer);
    // Short of the whole buffer, with more bytes than the image: too much data.
    EXPECT_EQ(mi_grabFrame(cam, buf.data(), kGrabFrameBuffer), MI_TOO_MUCH_DATA_ERROR);
    _mi_frame_data_t fd = frame_data(cam);
    EXPECT_EQ(fd.data[1], kGrabFrameBuffer) << "expected is everything read";
    // Without an end-of-frame packet there is no byte count from the board, so the number of bytes
    // received stands in: 3584, not 3000.
    EXPECT_EQ(fd.data[404], 3584u);
    EXPECT_EQ(fd.data[0], 0u) << "no marker, no report";
}

namespace {

// What a refused frame size must leave as it was.
struct Layout {
    mi_u32 width, height, pixelBits, pixelBytes, bufferSize, expected, bitsPerClock, clocksPerPixel, pad;
    // Number of control requests the board has seen. Comparing it shows that a refused change also
    // sent nothing to the board.
    size_t requests;

    // Compares member by member, so a field added to the struct is checked as soon as layout()
    // fills it.
    bool operator==(const Layout &) const = default;
};

// GoogleTest finds this by argument type and prints both layouts readably when a comparison fails.
void PrintTo(const Layout &l, std::ostream *os)
{
    *os << l.width << " x " << l.height << ", " << l.pixelBits << " bits / " << l.pixelBytes << " bytes, buffer "
        << l.bufferSize << ", expected " << l.expected << ", " << l.bitsPerClock << " bits x " << l.clocksPerPixel
        << " clocks, pad " << l.pad << ", " << l.requests << " requests";
}

struct HugeCase {
    const char *name;
    uint16_t product, release;
    mi_u32 width, height;
    int bitsPerClock, clocksPerPixel;
};

void PrintTo(const HugeCase &c, std::ostream *os)
{
    *os << c.name;
}

class UsbHugeFrame : public UsbGrab {
  protected:
    // The values are matched to the members of Layout by position. Nine of them have the same
    // type, so two in the wrong order would compile and mislabel the failure text.
    Layout layout(_mi_camera_t *cam) const
    {
        const _mi_sensor_t &s = *cam->sensor;
        const usb_bulk_context_t &bc = *usb_board(cam);
        return {s.width,
                s.height,
                s.pixel_bits,
                s.pixel_bytes,
                s.buffer_size,
                bc.frame.expectedImageSize,
                cam->context->bitsPerClock,
                cam->context->clocksPerPixel,
                bc.pad,
                board_->requests.size()};
    }

    // The stream goes on in the buffer of the layout in force.
    void expect_a_frame(_mi_camera_t *cam, mi_u32 bufferSize)
    {
        std::vector<unsigned char> buf(bufferSize);
        // A fatal assertion here leaves just this helper; the calling test goes on.
        ASSERT_EQ(mi_grabFrame(cam, buf.data(), bufferSize), MI_CAMERA_SUCCESS);
        EXPECT_EQ(frame_data(cam).data[404], kImageBytes);
    }
};

class UsbHugeFrameSize : public UsbHugeFrame, public ::testing::WithParamInterface<HugeCase> {};

// A frame whose buffer a 32-bit size cannot hold is refused as the other
// transports refuse it; the frame in force, the board and the stream stay.
TEST_P(UsbHugeFrameSize, IsRefusedAndTheEarlierLayoutStays)
{
    const HugeCase &c = GetParam();
    _mi_camera_t *cam = start(c.product, c.release);
    ASSERT_NE(cam, nullptr);
    const Layout before = layout(cam);

    // At 16 bits, 100000 x 100000 pixels need 20000000000 bytes, far beyond the 4294967295 a
    // 32-bit size can hold. A width of 200000000 over the 30 rows in force needs 6000000000.
    EXPECT_EQ(mi_updateFrameSize(cam, c.width, c.height, c.bitsPerClock, c.clocksPerPixel), MI_CAMERA_ERROR);
    EXPECT_EQ(layout(cam), before);
    expect_a_frame(cam, before.bufferSize);
}

// 65535 x 65537 bytes is the largest 32-bit count, but its packets and the
// end-of-frame packet are not; the oldest board also takes a pad at 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Sizes, UsbHugeFrameSize,
    ::testing::Values(HugeCase{"TwoBytesAPixelBeyondFourGiB", MI_PALLET_3, kNewRelease, 100000, 100000, 16, 1},
                      HugeCase{"ImageFitsButNotItsEndOfFramePacket", MI_PALLET_3, kNewRelease, 65535, 65537, 8, 1},
                      HugeCase{"OnlyTheWidthGiven", MI_PALLET_3, kNewRelease, 200000000, 0, 0, 0},
                      HugeCase{"OldestBoardKeepsItsPad", MI_PALLET_1, kOldRelease, 100000, 100000, 16, 1}),
    CaseName());

// 2097151 x 2048 bytes fill whole packets up to one packet short of 4 GiB,
// which the end-of-frame packet takes.
TEST_F(UsbHugeFrame, TheLargestFrameThatFitsIsAccepted)
{
    _mi_camera_t *cam = start();
    ASSERT_NE(cam, nullptr);
    // The image takes 4294965248 bytes, 0xFFFFF800, and one more packet makes 0xFFFFFC00. A
    // further 1024 bytes would reach 2^32 and wrap to 0. The test checks the sizes alone and
    // allocates no buffer.
    EXPECT_EQ(mi_updateFrameSize(cam, 2097151, 2048, 8, 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(cam->sensor->buffer_size, 0xFFFFFC00u);
    EXPECT_EQ(usb_board(cam)->frame.expectedImageSize, 0xFFFFF800u);
}

// A mode change that would widen the pixel: the value asked for, and the one that must still be
// read afterwards.
struct ModeCase {
    const char *name;
    int mode;
    mi_u32 value, before;
};

void PrintTo(const ModeCase &c, std::ostream *os)
{
    *os << c.name;
}

class UsbHugeFrameMode : public UsbHugeFrame, public ::testing::WithParamInterface<ModeCase> {};

// 65536 x 40000 pixels fit a buffer at one byte a pixel, not at two.
TEST_P(UsbHugeFrameMode, ThatOutgrowsTheBufferIsRefusedAndKept)
{
    const ModeCase &c = GetParam();
    _mi_camera_t *cam = start();
    ASSERT_NE(cam, nullptr);
    // 65536 x 40000 is 2621440000 bytes at one byte a pixel, which fits; two bytes a pixel would
    // need 5242880000.
    ASSERT_EQ(mi_updateFrameSize(cam, 65536, 40000, 8, 1), MI_CAMERA_SUCCESS);
    const Layout before = layout(cam);
    EXPECT_EQ(mi_setMode(cam, c.mode, c.value), MI_CAMERA_ERROR);
    EXPECT_EQ(layout(cam), before);
    mi_u32 v = 0;
    // Layout has no field for the LSB alignment, so for that mode this read-back is what shows
    // that the refused value was not kept.
    EXPECT_EQ(mi_getMode(cam, c.mode, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, c.before);
}

INSTANTIATE_TEST_SUITE_P(Modes, UsbHugeFrameMode,
                         ::testing::Values(ModeCase{"BitsPerClock", MI_BITS_PER_CLOCK, 16, 8},
                                           ModeCase{"ClocksPerPixel", MI_CLOCKS_PER_PIXEL, 2, 1},
                                           ModeCase{"LsbAligned", MI_LSB_ALIGNED, 1, 0}),
                         CaseName());

// The largest image count still needs its end-of-frame packet on top.
TEST_F(UsbHugeFrame, ImageBytesBeyondAThirtyTwoBitBufferAreRefused)
{
    _mi_camera_t *cam = start();
    ASSERT_NE(cam, nullptr);
    const Layout before = layout(cam);
    EXPECT_EQ(mi_updateBufferSize(cam, 0xFFFFFFFFu), MI_CAMERA_ERROR);
    EXPECT_EQ(layout(cam), before);
    expect_a_frame(cam, before.bufferSize);
}

} // namespace
