/*
 * Describes how a pixel of each listed type lies in memory, and moves pixels between bytes and
 * integers. PixelLayoutOf searches the raw table, then the packed one; the layout it fills tells a
 * caller how many bytes to read and how to split the word. Words are little-endian whatever the
 * host.
 */
#include "pixel_layout.h"

#include "devicelib/mi_imagetypes.h"

namespace {

struct raw_row_t {
    int type, bits, bytes;
    bool isSigned;
    // Not always bits less 8: MI_BAYER_10 has 2, but MI_BAYER_STEREO and MI_BAYER_S24 have 0, so
    // it is listed rather than computed.
    int above8;
};

const raw_row_t kRaw[] = {
    {MI_BAYER_6, 6, 1, false, 0},        {MI_BAYER_8, 8, 1, false, 0},       {MI_BAYER_8_ZOOM, 8, 1, false, 0},
    {MI_Y400, 8, 1, false, 0},           {MI_BAYER_10, 10, 2, false, 2},     {MI_BAYER_10_ZOOM, 10, 2, false, 2},
    {MI_BAYER_10_IHDR, 10, 2, false, 2}, {MI_BAYER_12, 12, 2, false, 4},     {MI_BAYER_S12, 12, 2, true, 4},
    {MI_BAYER_12_HDR, 12, 2, false, 4},  {MI_BAYER_14, 14, 2, false, 6},     {MI_BAYER_14_HDR, 14, 2, false, 6},
    {MI_BAYER_16, 16, 2, false, 8},      {MI_BAYER_STEREO, 16, 2, false, 0}, {MI_BAYER_20, 20, 4, false, 12},
    {MI_BAYER_S24, 24, 4, true, 0},
};

struct packed_row_t {
    int type, bytes, channels;
    pixel_channel_t ch[3];
};

const packed_row_t kPacked[] = {
    {MI_RGB565, 2, 3, {{11, 5}, {5, 6}, {0, 5}}},  {MI_RGB555, 2, 3, {{10, 5}, {5, 5}, {0, 5}}},
    {MI_RGB555L, 2, 3, {{10, 5}, {5, 5}, {0, 5}}}, {MI_RGB555M, 2, 3, {{10, 5}, {5, 5}, {0, 5}}},
    {MI_RGB444X, 2, 3, {{12, 4}, {8, 4}, {4, 4}}}, {MI_RGBX444, 2, 3, {{8, 4}, {4, 4}, {0, 4}}},
    {MI_RGB332, 1, 3, {{5, 3}, {2, 3}, {0, 2}}},   {MI_RGB24, 3, 3, {{16, 8}, {8, 8}, {0, 8}}},
    {MI_RGB32, 4, 3, {{16, 8}, {8, 8}, {0, 8}}},   {MI_RGB48, 6, 3, {{32, 16}, {16, 16}, {0, 16}}},
    {MI_YCBCR, 2, 2, {{0, 8}, {8, 8}, {0, 0}}},
};

} // namespace

bool PixelLayoutOf(int type, pixel_layout_t &layout)
{
    for (const raw_row_t &r : kRaw)
        if (r.type == type) {
            layout = pixel_layout_t{true, r.isSigned, r.bytes, r.bits, 1, {}};
            return true;
        }
    for (const packed_row_t &p : kPacked)
        if (p.type == type) {
            // Packed layouts leave bits at 0; the channels carry the widths.
            layout = pixel_layout_t{false, false, p.bytes, 0, p.channels, {p.ch[0], p.ch[1], p.ch[2]}};
            return true;
        }
    return false;
}

int BitsAbove8(int type)
{
    for (const raw_row_t &r : kRaw)
        if (r.type == type)
            return r.above8;
    return 0;
}

uint64_t ReadPixelWord(const unsigned char *p, int bytes)
{
    uint64_t word = 0;
    // The last byte goes in first and ends up highest: 34 12 in memory gives 0x1234.
    for (int i = bytes - 1; i >= 0; --i)
        word = (word << 8) | p[i];
    return word;
}

void WritePixelWord(unsigned char *p, int bytes, uint64_t word)
{
    for (int i = 0; i < bytes; ++i, word >>= 8)
        p[i] = static_cast<unsigned char>(word);
}

int32_t ReadRawSample(const unsigned char *p, const pixel_layout_t &layout)
{
    uint64_t word = ReadPixelWord(p, layout.bytes);
    int width = layout.bytes * 8;
    // The sign is the top bit of the stored word, not of the type's bits: an MI_BAYER_S12 sample
    // FF FF has bit 15 set, so the bits above it are filled and the result is -1. A shift by 64
    // would be undefined, hence the width test.
    if (layout.isSigned && width < 64 && (word >> (width - 1)) & 1)
        word |= ~0ULL << width;
    return static_cast<int32_t>(word);
}
