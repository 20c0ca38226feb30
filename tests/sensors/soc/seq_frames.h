// Frames as the sequencer chips' encoders send them: scan data without 0xFF
// bytes of its own, and a byte-coded status block with markers (SOSI, the
// row table, the sizes, the data length, the status word, EOSI).
#pragma once

#include "tests/support/family_rig.h"

#include "sensors/soc/jpeg_frame.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace seqframes {

using Buffer = std::vector<unsigned char>;

inline void be16(Buffer &b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

inline void be32(Buffer &b, uint32_t v)
{
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}

inline Buffer scan(int n)
{
    Buffer d(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        d[static_cast<size_t>(i)] = static_cast<unsigned char>((i * 7 + 3) % 251);
    return d;
}

struct Block {
    uint32_t status = 0x80;
    uint32_t length = 0;
    bool sizes = false;
    unsigned tnWidth = 0, tnHeight = 0, width = 64, height = 48;
    std::vector<int32_t> rows;
    bool nibbles = false; // every byte carries 4 bits, high nibble A
};

// A value of `bits` bits, big-endian, in the block's coding.
inline void value(Buffer &b, uint32_t v, int bits, bool nibbles)
{
    if (!nibbles) {
        for (int shift = bits - 8; shift >= 0; shift -= 8)
            b.push_back(static_cast<unsigned char>(v >> shift));
        return;
    }
    for (int shift = bits - 4; shift >= 0; shift -= 4)
        b.push_back(static_cast<unsigned char>(0xA0 | ((v >> shift) & 0xF)));
}

inline Buffer block_bytes(const Block &b)
{
    Buffer out;
    be16(out, 0xFFBC);
    for (int32_t r : b.rows)
        value(out, static_cast<uint32_t>(r), 32, b.nibbles);
    if (b.sizes)
        for (unsigned v : {b.tnWidth, b.tnHeight, b.width, b.height})
            value(out, v, 16, b.nibbles);
    value(out, b.length, 32, b.nibbles);
    value(out, b.status, 16, b.nibbles);
    be16(out, 0xFFBD);
    return out;
}

// data | filler | block, the block's length word the data's.
inline Buffer framed(const Buffer &data, Block b, int filler = 40)
{
    Buffer content = data;
    content.insert(content.end(), static_cast<size_t>(filler), 0xFF);
    if (b.length == 0)
        b.length = static_cast<uint32_t>(data.size());
    Buffer block = block_bytes(b);
    content.insert(content.end(), block.begin(), block.end());
    return content;
}

// A 64 x 48 JPEG stream in spoof mode 1 whose trusted, byte-coded block
// has markers and no thumbnail.
inline void jpegStream(_mi_camera_t *cam, _mi_sensorControl_t &record)
{
    cam->sensor->image_type = MI_JPEG;
    cam->sensor->width = 64;
    cam->sensor->height = 48;
    record.jpeg_stream_option = 1;
    record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] = 1;
    record.jpeg_status_words[MISC_JPEG_STATUS_RESOLUTION] = 0;
    record.jpeg_status_words[MISC_JPEG_LEGACY_STATUS] = 0;
    record.jpeg_status_words[MISC_JPEG_SOSI_EOSI] = 1;
    record.status_with_markers = 0;
    record.status_markers = 0;
    record.jpeg_format = 0;
    record.dummy_pattern = 0xFFFF;
    record.thumbnail_data_start_code = 0xFF5A;
    record.thumbnail_data_end_code = 0xFF5B;
}

// The frame in a buffer of exactly the sensor's buffer size, the rest of
// it 0xEE; the camera reports the content's length.
inline void deliver(_mi_camera_t *cam, Buffer &frame, const Buffer &content, size_t capacity)
{
    frame.assign(capacity, 0xEE);
    if (!content.empty())
        std::memcpy(frame.data(), content.data(), std::min(content.size(), capacity));
    cam->sensor->buffer_size = static_cast<mi_u32>(capacity);
    gRig.frameLength = static_cast<mi_u32>(content.size());
}

} // namespace seqframes
