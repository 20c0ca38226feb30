// The gamma lookups of the fused correction and gamma row. The corrected
// samples of a run of pixels are stored from vector registers to a buffer,
// then each pixel is three byte loads from the table and one word store.
#pragma once

#include <cstdint>

namespace mip {

// Pixels of a run between correction and lookup: long enough that its vector
// stores have left the store queue before the lookups load them back (a wide
// store does not forward to narrow loads quickly).
inline constexpr int kGammaRun = 256;

// The 16-bit patterns of a run of corrected pixels, by channel.
struct RunSamples {
    const uint16_t *red, *green, *blue;
};

// The lookups of n pixels into words whose fourth byte is 0; the caller
// merges them into the output with vector operations, which keeps the
// per-pixel work to three index loads, three table loads and one store.
// The 128-bit rows' form; the 256-bit rows read two samples a load and, where
// the table folds, pre-shifted words (mipavx2_rows.cpp). Assembling words in
// vector registers and gathers measured no faster. Static so that a copy
// built in an AVX2 file never serves the baseline code.
static inline void lookupRun(const unsigned char *table, RunSamples s, int n, uint32_t *words)
{
    // without this the compiler extracts every lane from the vector
    // registers (two operations each) instead of reloading it (one load)
    __asm__("" : : "r"(s.red), "r"(s.green), "r"(s.blue) : "memory");
    for (int i = 0; i < n; ++i)
        words[i] = uint32_t(table[s.red[i]]) << 16 | uint32_t(table[s.green[i]]) << 8 | uint32_t(table[s.blue[i]]);
}

// The output of the run after this one is read for its fourth bytes; asking
// for it now hides the memory latency that otherwise stalls every pixel.
// Past the row end this touches the next row, which is usually next anyway.
static inline void prefetchNextRun(unsigned char *out, int n)
{
    for (int j = 0; j < 4 * n; j += 64)
        __builtin_prefetch(out + 4 * n + j, 1, 3);
}

} // namespace mip
