// Row paths in 512-bit lanes, taken at run time when the processor has
// AVX-512 with byte permutes (g_bAVX512) and the vector switch g_bSSE2 is
// on. Each gives, bit for bit, what the other paths give, and returns the
// first column it left for them.
#pragma once

#include "mipavx2_p.h"
#include "mipgammabytes.h"

namespace mip::avx512 {

// Colour correction (matrix m, 2048 = 1.0, plus the sharpening term when
// sharp is set) of blocks of 64 pixels straight into 32-bit pixels through
// the prepared 8-bit gamma table; the fourth byte of every pixel is kept.
int ColorGammaBlocks(const short *const rgb[3], unsigned char *out, int width, const int m[3][3], const short *sharp,
                     const GammaBytes &gamma);

// The 16-bit passes of the pattern-recognition demosaic (see the 256-bit
// PatternGreenBlocks16 and ColourDifferenceBlocks16), 32 columns at a time,
// for rows the caller knows to hold samples inside -8192..8191.
int PatternGreenBlocks32(const short *uu, const short *u, const short *c, const short *d, const short *dd,
                         short *green, int x, int w2);
// PatternGreenSites16 (see mipavx2_p.h) 32 sites at a time.
int PatternGreenSites32(const avx2::SiteRows &rows, short *green, int i, int w2);
// ColourDifferenceSites16 (see mipavx2_p.h) 64 columns at a time.
int ColourDifferenceSites32(const avx2::DifferenceRows &rows, short *own, short *cross, int j, int w2);
int ColourDifferenceBlocks32(const short *u, const short *c, const short *d, const short *gU, const short *g,
                             const short *gD, short *own, short *cross, int x, int w2, int greenParity);

} // namespace mip::avx512
