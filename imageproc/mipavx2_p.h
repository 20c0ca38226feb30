// Row paths in 256-bit lanes, taken at run time when the processor has AVX2
// (g_bAVX2) and the vector switch g_bSSE2 is on. Each gives, bit for bit,
// what the SSE2 and scalar paths give, and returns the first column it left
// for them.
#pragma once

#include <cstddef>

namespace mip {
struct GammaWords;
}

namespace mip::avx2 {

struct LinearPlanes {
    short *own, *green, *cross;
};

// Bilinear interior columns from 1 in blocks of 16, in 16-bit lanes.
// *fits is cleared when the rows hold samples outside -8192..8191, where
// 16-bit sums may wrap: the caller then redoes the columns in 32-bit lanes.
int LinearBlocks(const short *u, const short *c, const short *d, LinearPlanes p, int w2, bool greenFirst, bool *fits);

// Colour correction (matrix m, 2048 = 1.0, plus the sharpening term when
// sharp is set) of blocks of 16 pixels, in place.
int ColorCorrectBlocks(short *red, short *green, short *blue, int width, const int m[3][3], const short *sharp);

// The same, straight into 32-bit pixels through the 8-bit gamma table, or
// through words, when set, prepared from it; the fourth byte of every pixel
// is kept.
int ColorGammaBlocks(const short *const rgb[3], unsigned char *out, int width, const int m[3][3], const short *sharp,
                     const unsigned char *table, const GammaWords *words);

// Pattern-recognition green of the sites x, x + 2, ... in blocks of eight
// while every read stays below column w2; answers the first site left.
int PatternGreenBlocks(const short *uu, const short *u, const short *c, const short *d, const short *dd,
                       short *green, int x, int w2);

// The colour differences of the second pass for columns x to x + 7 in
// blocks while column x + 8 lies below w2: own and cross colour of each
// column as pass2Site gives them; answers the first column left.
int ColourDifferenceBlocks(const short *u, const short *c, const short *d, const short *gU, const short *g,
                           const short *gD, short *own, short *cross, int x, int w2, int greenParity);

// True when every sample of the rows in columns from .. to - 1 lies inside
// -8192..8191, the range the 16-bit passes below take.
bool NarrowSamples(const short *const *rows, int count, int from, int to);

// PreGainRow_S12 of a row (gains: the two of its cell kinds), answering
// whether every sample it wrote lies inside -8192..8191; with even and odd
// set, also SplitColumns of what it wrote.
bool PreGainRowNarrow(const short *src, short *dst, int width, const short *gains, short *even = nullptr,
                      short *odd = nullptr);

// PatternGreenBlocks and ColourDifferenceBlocks in 16-bit lanes, sixteen
// columns at a time; unless the caller knows the rows narrow (inside
// -8192..8191) they check, and answer x, having written nothing, when a
// sample they would read lies outside.
int PatternGreenBlocks16(const short *uu, const short *u, const short *c, const short *d, const short *dd,
                         short *green, int x, int w2, bool narrow);
int ColourDifferenceBlocks16(const short *u, const short *c, const short *d, const short *gU, const short *g,
                             const short *gD, short *own, short *cross, int x, int w2, int greenParity, bool narrow);

// The even and the odd columns of a row (width samples) into two planes of
// (width + 1) / 2 samples each.
void SplitColumns(const short *row, short *even, short *odd, int width);

// PatternGreenBlocks16 for rows the caller knows narrow, given as column
// planes (see SplitColumns): sites[k] holds the columns of the red or blue
// sites (parity p) of rows row - 2 .. row + 2, others[k] the other columns.
// Each lane is one site, so no lane is spent on the green samples between
// them. Writes columns 2 i + p up from site i, the green sample right of
// each site included, in blocks of 16 sites while their reads stay left of
// column w2; answers the first site left.
struct SiteRows {
    const short *sites[5], *others[5];
    int p;
};
int PatternGreenSites16(const SiteRows &rows, short *green, int i, int w2);

// ColourDifferenceBlocks16 for rows the caller knows narrow, given as column
// planes: even[k] and odd[k] of the rows u, c, d and their greens gU, g, gD.
// Each lane computes only the kind of its column. Writes columns 2 j up
// from plane index j (at least 1) in blocks of 32 columns while their reads
// stay left of column w2; answers the first plane index left.
struct DifferenceRows {
    const short *even[6], *odd[6];
    int greenParity;
};
int ColourDifferenceSites16(const DifferenceRows &rows, short *own, short *cross, int j, int w2);

// Row k of such rows from plane index j: its green sites' columns and the others'.
struct PlanePair {
    const short *green, *other;
};
inline PlanePair planesOf(const DifferenceRows &r, int k, int j)
{
    const bool odd = r.greenParity != 0;
    return PlanePair{(odd ? r.odd[k] : r.even[k]) + j, (odd ? r.even[k] : r.odd[k]) + j};
}

// The S12 conversion of little-endian 2-byte samples: v = min((sample &
// mask) >> lsb, maxval), then (v - black) x gain truncated and held inside
// the 16-bit range, in blocks of 16; answers the first sample left. With
// ahead set, it asks for the samples that many bytes on (the next row's) as
// it goes, so that they are in the cache when that row is converted.
struct SampleFormula {
    int mask, lsb, maxval;
    float black, gain;
    bool fitsInt32 = false; // every product of 0..maxval converts to 32 bits exactly
};
int FormulaRowS12(const unsigned char *in, short *out, int width, const SampleFormula &k, ptrdiff_t ahead = 0);

} // namespace mip::avx2
