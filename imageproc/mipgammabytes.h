// The 8-bit gamma table in a form that 64 lookups at a time can use: byte
// tables of at most 256 entries, which the processor's byte permutes read
// without touching memory. Made once per frame from the table itself, so
// that a table changed in place is never used stale.
#pragma once

#include <cstdint>

namespace mip {

// A table fits when it is constant below 0 down to some index and constant
// again (at its value for 4095) below that and from 4096 up, and when its
// codes 512..4095 rise by at most two steps of one in every run of 16. Then
// the lookup of a sample v is: fold v into 0..4095; below 512 read direct[];
// above, base[] of its run of 16 plus one for each step it has passed.
struct GammaBytes {
    alignas(64) unsigned char direct[512];
    alignas(64) unsigned char base[256];
    // per run of 16: the offsets after which it steps up by one, low nibble
    // and high nibble; 15 is no step
    alignas(64) unsigned char steps[256];
    // samples from lowZero to -1 read as 0, below lowZero as 4095
    int16_t lowZero;
};

// False, leaving out undefined, when the table does not fit.
bool PrepareGammaBytes(const unsigned char *table, GammaBytes &out);

// The same table for the scalar lookups of the 256-bit rows, where it folds
// into 0..4095 as above (the rises of its runs do not matter): each
// channel's entry already in its place in the output word, so that a pixel
// is three loads and two ors with no shifts, from tables that stay in the
// first-level cache.
struct GammaWords {
    uint32_t red[4096];   // the byte << 16
    uint16_t green[4096]; // the byte << 8
    unsigned char blue[4096];
    int16_t lowZero; // as in GammaBytes
};

// False, leaving out undefined, when the table does not fold.
bool PrepareGammaWords(const unsigned char *table, GammaWords &out);

} // namespace mip
