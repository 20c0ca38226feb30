// The gamma lookups of the fused correction and gamma row. The corrected
// samples of a run of pixels are stored from vector registers to a buffer,
// then each pixel is three byte loads from the table and one word store.
#pragma once

#include <cstdint>
#include <cstring>

namespace mip {

// Pixels of a run between correction and lookup: long enough that its vector
// stores have left the store queue before the lookups load them back (a wide
// store does not forward to narrow loads quickly).
inline constexpr int kGammaRun = 256;

// The 16-bit patterns of a run of corrected pixels, by channel.
struct RunSamples {
    const uint16_t *red, *green, *blue;
};

// n pixels into 32-bit output words, the fourth byte of each kept. Plain
// loads and stores per pixel: the lookups are bound by memory operations,
// and assembling words in vector registers, or 32-bit tables with the bytes
// pre-shifted, measured no faster. Static so that the copy built in the
// AVX2 file never serves the baseline code.
static inline void storeRun(const unsigned char *table, RunSamples s, int n, unsigned char *out)
{
    // without this the compiler extracts every lane from the vector
    // registers (two operations each) instead of reloading it (one load)
    __asm__("" : : "r"(s.red), "r"(s.green), "r"(s.blue) : "memory");
    for (int i = 0; i < n; ++i) {
        uint32_t word;
        std::memcpy(&word, out + 4 * i, 4);
        word = (word & 0xFF000000u) | uint32_t(table[s.red[i]]) << 16 | uint32_t(table[s.green[i]]) << 8 |
               uint32_t(table[s.blue[i]]);
        std::memcpy(out + 4 * i, &word, 4);
    }
}

} // namespace mip
