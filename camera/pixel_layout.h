// Where the samples of one pixel sit in a frame, by image type: one raw
// sample for Bayer and monochrome types, up to three channels packed in a
// little-endian word for the packed RGB and YCbCr types.
#pragma once

#include <cstdint>

struct pixel_channel_t {
    int shift;
    int bits;
};

struct pixel_layout_t {
    bool raw;              // one sample per pixel
    bool isSigned;         // raw samples in two's complement
    int bytes;             // per pixel
    int bits;              // raw sample depth
    int channels;          // packed types
    pixel_channel_t ch[3]; // red, green, blue (or two YCbCr bytes)
};

// False for types without samples to read (unknown, JPEG and the like).
bool PixelLayoutOf(int type, pixel_layout_t &layout);
// The bits a Bayer type carries above 8 (0 for every other type).
int BitsAbove8(int type);

uint64_t ReadPixelWord(const unsigned char *p, int bytes);
void WritePixelWord(unsigned char *p, int bytes, uint64_t word);
// The raw sample at p, sign-extended for signed types.
int32_t ReadRawSample(const unsigned char *p, const pixel_layout_t &layout);

inline unsigned ChannelOf(uint64_t word, const pixel_channel_t &c)
{
    return static_cast<unsigned>((word >> c.shift) & ((1ULL << c.bits) - 1));
}

inline uint64_t WithChannel(uint64_t word, const pixel_channel_t &c, unsigned value)
{
    uint64_t mask = ((1ULL << c.bits) - 1) << c.shift;
    return (word & ~mask) | ((static_cast<uint64_t>(value) << c.shift) & mask);
}
