// A sequencer chip on the simulated board: a write through the camera
// object puts the firmware's JPEG output in force, a grabbed spoof frame
// (scan data, filler and a status block) becomes a JPEG file in place, and
// the image-processing library decodes it to the encoded picture.
#include "jpeg_shown.h"
#include "tests/camera/stream_rig.h"

#include "devicelib/mi_imagetypes.h"
#include "sensorlib/misc_stream.h"

#include <cstring>
#include <vector>

namespace {

const std::string kChipStream = std::string(VISTREL_TEST_DATA) + "/nv1460_stream.sdat";

// The scan of a 4:2:2 picture at the quality whose tables the firmware's
// scale 32 gives, filler, and the block: SOSI, data length, status, EOSI.
std::vector<uint8_t> spoof_frame(const Bytes &jpeg)
{
    const size_t start = headerEnd(jpeg), data = jpeg.size() - 2 - start;
    std::vector<uint8_t> frame(jpeg.begin() + static_cast<long>(start), jpeg.end() - 2);
    frame.resize(kJpegSpoofBytes - 10, 0xFF);
    const uint8_t block[10] = {0xFF,
                               0xBC,
                               static_cast<uint8_t>(data >> 24),
                               static_cast<uint8_t>(data >> 16),
                               static_cast<uint8_t>(data >> 8),
                               static_cast<uint8_t>(data),
                               0x00,
                               0x80,
                               0xFF,
                               0xBD};
    frame.insert(frame.end(), block, block + 10);
    return frame;
}

TEST_F(StreamRig, ChipJpegSpoofFrameDecodesToTheEncodedPicture)
{
    const Bytes jpeg = makeJpeg({.width = kStreamWidth, .height = kStreamHeight, .hSamp = 2, .vSamp = 1,
                                 .quality = 50});
    board_->frame.imageBytes = kJpegSpoofBytes;
    board_->frame.bytes = spoof_frame(jpeg);
    ASSERT_EQ(board_->frame.bytes.size(), static_cast<size_t>(kJpegSpoofBytes));
    CApBase *ap = bind(kChipStream);
    ASSERT_NE(ap, nullptr);
    _mi_camera_t *cam = ap->m_pCamera;
    ASSERT_EQ(cam->sensor->sensor_type, 46u);
    for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i)
        sensor().regs[cam->sensor->regs[i].reg_addr] = cam->sensor->regs[i].default_val;

    int flags = 0;
    ASSERT_EQ(ap->SetSensorRegister("SEQ_CMD", "", 0, &flags), 0);
    EXPECT_EQ(flags & 0x41, 0x41);
    ASSERT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_JPEG));
    _mi_sensorControl_t *record = ap->m_pSensorControl;
    ASSERT_EQ(record->jpeg_stream_option, 2) << "the spoof frame comes whole";

    std::vector<unsigned char> buffer(std::max<size_t>(cam->sensor->buffer_size, 8192));
    cam->sensor->buffer_size = static_cast<mi_u32>(buffer.size());
    // A JPEG frame is shorter than the buffer the board was told to fill.
    const int grabbed = mi_grabFrame(cam, buffer.data(), static_cast<mi_u32>(buffer.size()));
    ASSERT_TRUE(grabbed == MI_CAMERA_SUCCESS || grabbed == MI_NOT_ENOUGH_DATA_ERROR) << grabbed;
    int length = 0;
    ASSERT_EQ(misc_insertJpegHeader(record, buffer.data(), &length, nullptr), 0);

    EXPECT_TRUE(ShownAsTheLibraryDecodes(buffer.data(), length, kStreamWidth, kStreamHeight, jpeg));
}

} // namespace
