// The array-imager frame path of the colour pipeline: a frame of an array
// part repacked into a work buffer of exactly the size the pipeline is told
// it has, with the part's grid from the input and, when the flag says so,
// the frame's own header line. A write past the work buffer or a read past
// the frame is caught.
//   byte 0: bit 0 8-bit samples, bit 1 header line present, bit 2 DPCM
//           samples, bit 3 the half-interleaved part instead of the tiled one
//   byte 1: grid columns (high nibble) and rows (low nibble)
//   bytes 2-5: plane width and height (16 bits each, little-endian)
//   byte 6: the record's slot run; byte 7: flip and mirror
//   bytes 8-9: the work buffer's size in 64-byte units (little-endian)
//   bytes 10-11: the planes present (little-endian)
//   the rest: the frame
#include "pipe_rig.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kHeader = 12;

unsigned le16(const uint8_t *p)
{
    return p[0] | p[1] << 8;
}

// A block of exactly `size` bytes, so that the sanitizer sees its end.
std::unique_ptr<unsigned char[]> block(size_t size)
{
    return std::unique_ptr<unsigned char[]>(new unsigned char[size ? size : 1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kHeader)
        return 0;
    static PipeRig &rig = []() -> PipeRig & {
        static PipeRig made(105, 64, 48);
        made.created();
        made.pipe.SetState(AI_REPACK, 1);
        return made;
    }();
    rig.log.reports.clear();
    const uint8_t flags = data[0];
    rig.sensor.sensor_type = flags & 8 ? 112 : 105;
    rig.sensor.image_type = flags & 1 ? MI_BAYER_8 : MI_BAYER_10;
    rig.record.compress = (flags >> 2) & 1;
    rig.record.ccp_data_format = 0x0A08;
    misc_ai_frame_info &info = rig.record.ai_frame_info;
    info = misc_ai_frame_info{};
    info.columns = data[1] >> 4;
    info.rows = data[1] & 15;
    info.plane_width = static_cast<uint16_t>(le16(data + 2));
    info.plane_height = static_cast<uint16_t>(le16(data + 4));
    info.slot_run = data[6];
    info.flip_mirror = data[7];
    info.header_present = (flags >> 1) & 1;
    const unsigned present = le16(data + 10);
    for (int p = 0; p < 16; ++p)
        info.planes[p].present = (present >> p) & 1;

    const size_t workBytes = 64 * size_t(std::max(1u, le16(data + 8)));
    const size_t frameBytes = size - kHeader;
    auto work = block(workBytes);
    auto frame = block(frameBytes);
    std::memcpy(frame.get(), data + kHeader, frameBytes);
    rig.pipe.m_nWorkBytes = static_cast<unsigned>(workBytes);
    rig.pipe.m_nFrameBytes = static_cast<unsigned>(frameBytes);
    rig.pipe.reArrangeArrayImager(frame.get(), work.get(), static_cast<unsigned>(frameBytes));
    return 0;
}
