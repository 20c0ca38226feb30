#include "usb_fixture.h"

#include "transport/usb/usb_io.h"

#include <vector>

namespace {

// 100 x 30 pixels of 8 bits: 3000 image bytes, three 1024-byte packets, then
// the 512-byte end-of-frame packet; the frame buffer is four packets.
constexpr mi_u32 kWidth = 100, kHeight = 30, kImageBytes = 3000, kFrameBuffer = 4096;

class UsbGrab : public UsbTest {
  protected:
    _mi_camera_t *start(uint16_t product = MI_PALLET_3, uint16_t release = kNewRelease)
    {
        board_ = &sim_bus_add_board(product, release);
        board_->fwVersion = kNewFirmware;
        board_->frame.imageBytes = kImageBytes;
        _mi_camera_t *cam = open_started();
        if (cam) {
            EXPECT_EQ(mi_updateFrameSize(cam, kWidth, kHeight, 8, 1), MI_CAMERA_SUCCESS);
        }
        return cam;
    }

    _mi_frame_data_t frame_data(_mi_camera_t *cam)
    {
        _mi_frame_data_t fd{};
        EXPECT_EQ(mi_getFrameData(cam, &fd), MI_CAMERA_SUCCESS);
        return fd;
    }

    SimBoard *board_ = nullptr;
};

} // namespace

TEST_F(UsbGrab, ReturnsThePatternWithItsFrameCountAndByteCount)
{
    _mi_camera_t *cam = start();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->sensor->buffer_size, kFrameBuffer);
    std::vector<unsigned char> buf(kFrameBuffer);
    for (uint32_t n = 1; n <= 2; ++n) {
        ASSERT_EQ(mi_grabFrame(cam, buf.data(), kFrameBuffer), MI_CAMERA_SUCCESS);
        for (uint32_t i = 0; i < kImageBytes; ++i)
            ASSERT_EQ(buf[i], sim_pattern(n, i)) << "frame " << n << " byte " << i;
        _mi_frame_data_t fd = frame_data(cam);
        EXPECT_EQ(fd.data[0], n);
        EXPECT_EQ(fd.data[1], 3584u) << "bytes expected";
        EXPECT_EQ(fd.data[2], 3584u) << "bytes received";
        EXPECT_EQ(fd.data[404], kImageBytes);
        EXPECT_EQ(fd.data[4], 0x01000000u + n) << "frame time of the newest board";
        EXPECT_EQ(fd.data[7], 0x5Au);
        EXPECT_EQ(usb_board(cam)->frame.prevFrameCount, n - 1);
    }
}

TEST_F(UsbGrab, OlderBoardTakesTheByteCountFromTheEndOfItsPacket)
{
    _mi_camera_t *cam = start(MI_PALLET_2X, 0x002A);
    ASSERT_NE(cam, nullptr);
    std::vector<unsigned char> buf(kFrameBuffer);
    ASSERT_EQ(mi_grabFrame(cam, buf.data(), kFrameBuffer), MI_CAMERA_SUCCESS);
    _mi_frame_data_t fd = frame_data(cam);
    EXPECT_EQ(fd.data[0], 1u);
    EXPECT_EQ(fd.data[404], kImageBytes);
    EXPECT_EQ(fd.data[4], 0u) << "only the newest board reports the frame time";
}

struct GrabCase {
    const char *name;
    SimFrame fault; // imageBytes is filled in
    mi_u32 extraBuffer;
    int expected;
    mi_u32 imageBytes;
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
    board_->frame = c.fault;
    board_->frame.imageBytes = kImageBytes;
    std::vector<unsigned char> buf(kFrameBuffer + c.extraBuffer);
    EXPECT_EQ(mi_grabFrame(cam, buf.data(), static_cast<mi_u32>(buf.size())), c.expected);
    EXPECT_EQ(frame_data(cam).data[404], c.imageBytes);
    EXPECT_EQ(board_->streamPos == board_->stream.size(), c.drained) << "what is left on the board";
}

SimFrame fault(SimEof eof, int64_t byteCount = -1, int failAfter = -1)
{
    return SimFrame{0, eof, byteCount, failAfter, {}};
}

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
    std::vector<unsigned char> buf(kFrameBuffer);
    EXPECT_EQ(mi_grabFrame(cam, buf.data(), kFrameBuffer - 1), MI_BUFFER_SIZE_ERROR);
    EXPECT_EQ(board_->bulkReads, 0u);
}

TEST_F(UsbGrab, NeedsALayoutAndAnOpenBoard)
{
    board_ = &add_new_board();
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    std::vector<unsigned char> buf(kFrameBuffer);
    EXPECT_EQ(mi_grabFrame(cam, buf.data(), kFrameBuffer), MI_SENSOR_NOT_INITIALIZED);
    ASSERT_EQ(mi_updateFrameSize(cam, kWidth, kHeight, 8, 1), MI_CAMERA_SUCCESS);
    mi_stopTransport(cam);
    EXPECT_EQ(mi_grabFrame(cam, buf.data(), kFrameBuffer), MI_CAMERA_ERROR);
    EXPECT_EQ(board_->bulkReads, 0u);
}

TEST_F(UsbGrab, BoardWithoutMarkerReadsTheWholeBuffer)
{
    board_ = &add_new_board();
    board_->markerSize = 0;
    board_->frame.imageBytes = kImageBytes;
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(mi_updateFrameSize(cam, kWidth, kHeight, 8, 1), MI_CAMERA_SUCCESS);
    std::vector<unsigned char> buf(kFrameBuffer);
    // Short of the whole buffer, with more bytes than the image: too much data.
    EXPECT_EQ(mi_grabFrame(cam, buf.data(), kFrameBuffer), MI_TOO_MUCH_DATA_ERROR);
    _mi_frame_data_t fd = frame_data(cam);
    EXPECT_EQ(fd.data[1], kFrameBuffer) << "expected is everything read";
    EXPECT_EQ(fd.data[404], 3584u);
    EXPECT_EQ(fd.data[0], 0u) << "no marker, no report";
}
