// Raw Bayer frames into the signed working formats (S12: 16-bit, S24: 32-bit),
// the bit depth of the raw types and the software gain on working frames.
#pragma once

#include "devicelib/mi_imagetypes.h"

#include <tbb/blocked_range.h>

#include <cstddef>
#include <memory>

namespace mip::avx2 {
struct SampleFormula;
}

namespace mip {
// Frames beyond this size per side are refused: the pitch and index
// arithmetic must stay far from overflow whatever the caller passes.
constexpr int kMaxFrameSide = 1 << 20;
} // namespace mip

bool mm_BayerBits(mi_image_types type, int &bits);

// A source frame that starts with the PNG signature is first decoded in
// place into raw samples of the type (the destination serves as scratch);
// a PNG stream whose end chunk lies beyond either buffer fails.

bool mm_ConvertBayerBayerS12(const void *src, short *dst, int width, int height, mi_image_types type, int bayerPhase,
                             int zoom, float trueblack, int unswizzle, int lsb, int msb, bool swaplsb12, bool swapPairs,
                             int deinterleave, int columnRepeat, bool padRows, bool signed12);
bool mm_ConvertBayerBayerS24(const void *src, int *dst, int width, int height, mi_image_types type, int bayerPhase,
                             int zoom, float trueblack, int unswizzle, int lsb, int msb, bool swaplsb12, bool swapPairs,
                             int deinterleave, int columnRepeat, bool padRows, bool signed12);

// In place at the padded pitch; the second buffer is not used. Always 0.
int mm_SoftwareGainS12(short *img, short *out, int width, int height, double gain);
int mm_SoftwareGainS24(int *img, int *out, int width, int height, double gain);

// Maps every sample of a range of rows through a conversion table. The table
// belongs to the conversion's parameters, so conversions with different
// parameters may run at the same time.
struct ConvertBayer10BayerS12 {
    const unsigned char *src;
    short *dst;
    int width;
    int depth;
    int lsb;
    int maxval;
    mi_image_types type;
    int srcPitch; // samples
    int dstPitch; // samples
    int bayerPhase;
    bool swapPairs;
    int deinterleave;
    float blackScaled;
    float gainScale;
    const short *lut; // 65536 entries
    // 16 when a clock carries two 8-bit samples: such rows always split even
    // samples left.
    int clockMode = 0;
    // Split rows keep both halves whole, the second right after the first,
    // as a frame is saved; else, for the view, each half starts on the colour
    // of its first sample.
    bool wholeHalves = false;
    // Unsplit 8-bit rows may be computed as gainScale x (v - blackScaled)
    // (rounded) instead of through the table, where that formula is what the
    // table holds (no bit window below the top 8 bits).
    bool arithmetic8 = false;
    // Plain rows of 2-byte samples may be computed by this formula, which the
    // table was checked to hold, where the processor has AVX2; null: none.
    const mip::avx2::SampleFormula *formula = nullptr;
    // The frame's rows where known: a row then asks for the next one's
    // samples while it converts, which hides their memory latency.
    int srcRows = 0;

    void operator()(const tbb::blocked_range<int> &rows) const;
    // Frame row y into out, zeros after the samples up to pitch.
    void row(int y, short *out, ptrdiff_t pitch) const;
    void scaleRow8(const unsigned char *in, short *out) const;
};

// A raw frame whose rows a demosaic unpacks as it reads them
// (mip_ip_context::packedRows), each the row mm_ConvertBayerBayerS12 would
// have written; saves writing the unpacked frame and reading it again.
struct mip_S12Rows {
    ConvertBayer10BayerS12 convert{};
    int height = 0;
    std::shared_ptr<const void> table; // keeps convert.lut alive
};

// Sets rows up as mm_ConvertBayerBayerS12 with padded rows would convert the
// frame; false where that conversion has no row form (a zoom, repeated
// columns) or would refuse the parameters. A PNG frame is decoded in place
// first, with scratch as scratch.
bool mm_PrepareBayerRowsS12(const void *src, void *scratch, size_t scratchBytes, int width, int height,
                            mi_image_types type, int bayerPhase, int zoom, float trueblack, int unswizzle, int lsb,
                            int msb, bool swaplsb12, bool swapPairs, int deinterleave, int columnRepeat, bool signed12,
                            mip_S12Rows &rows);
