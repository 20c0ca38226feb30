// A co-processor camera on the simulated board: the firmware runs its
// snapshot context with JPEG and a post-view, a grab brings a frame of
// chunks, and the dispatcher's rebuild gives a stream that decodes like the
// encoder's picture, with the post-view in its FF BA block behind it.
#include "jpeg_shown.h"
#include "tests/camera/stream_rig.h"

#include "imageproc/mipjpeg.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_stream.h"

#include <vector>

namespace {

const std::string kCoprocessor = std::string(VISTREL_TEST_DATA) + "/nv2030_coproc.sdat";

Bytes chunk(unsigned type, const unsigned char *p, size_t n)
{
    Bytes c = {static_cast<unsigned char>(type >> 8), static_cast<unsigned char>(type),
               static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    c.insert(c.end(), p, p + n);
    return c;
}

void appendChunk(Bytes &to, const Bytes &more)
{
    to.insert(to.end(), more.begin(), more.end());
}

TEST_F(StreamRig, ACoprocessorFrameOfChunksBecomesAJpegWithItsPostview)
{
    const Bytes jpeg = makeJpeg({.width = 64, .height = 48, .hSamp = 2, .vSamp = 1, .quality = 75});
    Bytes postview(8 * 4 * 2);
    for (size_t i = 0; i < postview.size(); ++i)
        postview[i] = static_cast<unsigned char>(i * 3);
    // Chunk lengths are 16 bits: the stream goes in pieces, the post-view
    // between two of them.
    Bytes frame;
    const size_t half = jpeg.size() / 2;
    appendChunk(frame, chunk(0, jpeg.data(), half));
    appendChunk(frame, chunk(1, postview.data(), postview.size()));
    appendChunk(frame, chunk(0, jpeg.data() + half, jpeg.size() - half));
    appendChunk(frame, {0, 0, 0, 0});
    board_->frame.imageBytes = static_cast<uint32_t>(frame.size());
    board_->frame.bytes = frame;

    sensor().addrBytes = 2;
    const std::map<uint32_t, uint32_t> chip = {
        {0x0010, 0x0001}, // CTRL: the snapshot context
        {0x0014, 0x0100}, // FRAME_CNT: the firmware runs
        {0x0040, 0x0200}, // SNAPSHOT_OUT_FMT: JPEG, post-view of kind 1
        {0x0042, 64},     {0x0044, 48}, // snapshot size
        {0x0022, 8},      {0x0024, 4},  // the preview size: the post-view's
    };
    CApBase *ap = bind(kCoprocessor);
    ASSERT_NE(ap, nullptr);
    _mi_camera_t *cam = ap->m_pCamera;
    for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i)
        sensor().regs[cam->sensor->regs[i].reg_addr] = cam->sensor->regs[i].default_val;
    for (const auto &[addr, value] : chip)
        sensor().regs[addr] = value;
    ap->CheckSensorState(0);
    _mi_sensorControl_t *record = ap->m_pSensorControl;
    ASSERT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_JPEG));
    ASSERT_EQ(record->context_b, 1);
    ASSERT_EQ(record->stream_width[1], 8);
    ASSERT_EQ(record->stream_height[1], 4);

    std::vector<unsigned char> buffer(cam->sensor->buffer_size);
    const int grabbed = mi_grabFrame(cam, buffer.data(), static_cast<mi_u32>(buffer.size()));
    ASSERT_TRUE(grabbed == 0 || grabbed == 4 || grabbed == 5) << grabbed;
    int length = static_cast<int>(_lastFrameLength(cam));
    ASSERT_EQ(length, static_cast<int>(frame.size()));
    ASSERT_EQ(misc_insertJpegHeader(record, buffer.data(), &length, nullptr), 0);
    EXPECT_EQ(length, static_cast<int>(jpeg.size() - 2 + postview.size() + 8));

    EXPECT_TRUE(ShownAsTheLibraryDecodes(buffer.data(), length, 64, 48, jpeg));
    mi_imageFormat_t in{MI_JPEG, 64, 48, 128};

    unsigned w = 0, h = 0;
    const unsigned char *found =
        mip_LocatePostview(nullptr, &in, buffer.data(), static_cast<unsigned>(length), w, h);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 4u);
    EXPECT_EQ(Bytes(found, found + postview.size()), postview);
}

} // namespace
