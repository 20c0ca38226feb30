#include "mipconvert.h"
#include "mipalloc.h"
#include "mipconvert_p.h"
#include "mippng.h"
#include "mipparallel.h"

#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cmath>

using namespace mip;

bool mm_BayerBits(mi_image_types type, int &bits)
{
    switch (type) {
    case MI_BAYER_6:
        bits = 6;
        return true;
    case MI_BAYER_8:
    case MI_BAYER_8_ZOOM:
    case MI_BAYER_STEREO:
        bits = 8;
        return true;
    case MI_BAYER_10:
    case MI_BAYER_10_ZOOM:
    case MI_BAYER_10_IHDR:
        bits = 10;
        return true;
    case MI_BAYER_12:
    case MI_BAYER_12_HDR:
        bits = 12;
        return true;
    case MI_BAYER_14:
    case MI_BAYER_14_HDR:
        bits = 14;
        return true;
    case MI_BAYER_16:
        bits = 16;
        return true;
    case MI_BAYER_20:
        bits = 20;
        return true;
    default:
        return false;
    }
}

namespace {

enum class RowOrder { Plain, SwapPairs, SplitEvenFirst, SplitOddFirst };

// The table entry of a 32-bit word: its window, limited to the window's maximum.
uint32_t wideIndex(uint32_t word, int lsb, int maxval)
{
    return std::min<uint32_t>(word >> lsb, uint32_t(maxval));
}

// Writes one output row from a row of converted samples, reordered as the
// row's mode asks: alternate samples split into the two halves (stereo and
// column-interleaved data) or the samples of each pair exchanged. Whole
// halves lie side by side, every sample kept, as a split frame is stored.
template <typename Sample> void writeRow(short *out, int width, RowOrder order, bool wholeHalves, Sample sample)
{
    switch (order) {
    case RowOrder::Plain:
        for (int x = 0; x < width; ++x)
            out[x] = sample(x);
        break;
    case RowOrder::SwapPairs:
        for (int x = 0; x + 1 < width; x += 2) {
            out[x] = sample(x + 1);
            out[x + 1] = sample(x);
        }
        if (width & 1)
            out[width - 1] = sample(width - 1);
        break;
    case RowOrder::SplitEvenFirst:
    case RowOrder::SplitOddFirst: {
        int first = order == RowOrder::SplitEvenFirst ? 0 : 1;
        int half = (width + 1 - first) / 2;
        for (int k = 0; k < half; ++k)
            out[k] = sample(2 * k + first);
        if (wholeHalves) {
            for (int k = 0; half + k < width; ++k)
                out[half + k] = sample(2 * k + 1 - first);
            break;
        }
        // For the view each half starts on the colour of its first sample,
        // so the second one starts on an even column: after an odd first
        // half the column between them repeats the first half's last sample
        // of its colour, and the second half's last sample falls off the row.
        const int second = half + (half & 1);
        if (second > half && half < width)
            out[half] = half >= 2 ? out[half - 2] : sample(1 - first);
        for (int k = 0; second + k < width; ++k)
            out[second + k] = sample(2 * k + 1 - first);
        break;
    }
    }
}

// The parity of the samples a split row's first half takes, or -1 for rows
// that are not split; as ConvertBayer10BayerS12::row orders them.
int splitFirst(int depth, mi_image_types type, int deinterleave)
{
    if (depth == 8 && type == MI_BAYER_STEREO)
        return 0;
    return deinterleave == 0 ? -1 : deinterleave == 1 ? 0 : 1;
}

// The column after an odd first half of the view takes that half's last
// sample of its colour: a first half of a single sample has none to give.
bool viewSplitHolds(int width, int depth, mi_image_types type, int deinterleave)
{
    const int first = splitFirst(depth, type, deinterleave);
    return first < 0 || (width + 1 - first) / 2 != 1 || width == 1;
}

} // namespace

// Whole groups of 8 by arithmetic, rounded to nearest; the rest by the table.
void ConvertBayer10BayerS12::scaleRow8(const unsigned char *in, short *out) const
{
    const int groups = width & ~7;
    for (int x = 0; x < groups; ++x) {
        float f = std::nearbyint(gainScale * (float(in[x]) - blackScaled));
        out[x] = short(std::clamp(f, -32768.0f, 32767.0f));
    }
    for (int x = groups; x < width; ++x)
        out[x] = lut[in[x]];
}

void ConvertBayer10BayerS12::operator()(const tbb::blocked_range<int> &rows) const
{
    for (int y = rows.begin(); y < rows.end(); ++y)
        row(y, dst + ptrdiff_t(y) * dstPitch, dstPitch);
}

void ConvertBayer10BayerS12::row(int y, short *out, ptrdiff_t pitch) const
{
    const int bytes = sampleBytes(depth);
    const unsigned char *in = src + ptrdiff_t(y) * srcPitch * bytes;
    RowOrder order = RowOrder::Plain;
    if (bytes == 1 && clockMode == 16)
        order = RowOrder::SplitEvenFirst;
    else if (deinterleave != 0)
        order = deinterleave == 1 ? RowOrder::SplitEvenFirst : RowOrder::SplitOddFirst;
    else if (swapPairs && bytes > 1 && ((bayerPhase >> 1) & 1) != (y & 1))
        order = RowOrder::SwapPairs;
    if (bytes == 1 && order == RowOrder::Plain && arithmetic8 && g_bSSE2)
        scaleRow8(in, out);
    else if (bytes == 1)
        writeRow(out, width, order, wholeHalves, [&](int x) { return lut[in[x]]; });
    else if (bytes == 2 && order == RowOrder::Plain && formula && g_bAVX2.load(std::memory_order_relaxed) &&
             g_bSSE2.load(std::memory_order_relaxed)) {
        const ptrdiff_t next = y + 1 < srcRows ? ptrdiff_t(srcPitch) * bytes : 0;
        for (int x = mip::avx2::FormulaRowS12(in, out, width, *formula, next); x < width; ++x)
            out[x] = lut[loadLE<uint16_t>(in + 2 * x)];
    } else if (bytes == 2)
        writeRow(out, width, order, wholeHalves, [&](int x) { return lut[loadLE<uint16_t>(in + 2 * x)]; });
    else
        writeRow(out, width, order, wholeHalves,
                 [&](int x) { return lut[wideIndex(loadLE<uint32_t>(in + 4 * x), lsb, maxval)]; });
    std::fill(out + width, out + pitch, short(0));
}

namespace {

bool validFrame(const void *src, const void *dst, int width, int height)
{
    return src && dst && width > 0 && height > 0 && width <= kMaxFrameSide && height <= kMaxFrameSide;
}

// The table key of an S12 conversion, or false when the parameters are unusable.
bool makeS12Key(mi_image_types type, float trueblack, int unswizzle, int lsb, int msb, bool swaplsb12, bool signed12,
                LutKey &key)
{
    int depth = 8;
    if (!mm_BayerBits(type, depth))
        return false;
    BitWindow w = clampWindow(depth, lsb, msb);
    if (w.width > 16) {
        if (!signed12)
            return false;
        w.maxval = 65535;
    }
    key = LutKey{type, trueblack, unswizzle, w.lsb, w.msb, swaplsb12, signed12, depth, w.maxval, 0.0f, 1.0f};
    if (signed12) {
        key.blackScaled = trueblack / float(1u << w.lsb);
        // a black level at or above the maximum leaves no range to scale
        if (!std::isfinite(trueblack) || !(key.blackScaled < float(w.maxval)))
            return false;
        key.gainScale = 4095.0f / (float(w.maxval) - key.blackScaled);
    }
    return true;
}

// Every depth's samples are read as the unzoomed rows read them; 10- and
// 12-bit words index the table by their low 12 bits.
void convertZoomedS12(const unsigned char *src, short *dst, int width, int height, int zoom, ptrdiff_t dstPitch,
                      const LutKey &key, const short *lut)
{
    const int bytes = sampleBytes(key.depth);
    const uint16_t mask = key.depth <= 12 ? 0xFFF : 0xFFFF;
    replicateRowPairs(dst, width, height, zoom, dstPitch, [&](int r, int c) {
        const ptrdiff_t i = ptrdiff_t(r) * width + c;
        if (bytes == 1)
            return lut[src[i]];
        if (bytes == 2)
            return lut[loadLE<uint16_t>(src + 2 * i) & mask];
        return lut[wideIndex(loadLE<uint32_t>(src + 4 * i), key.lsb, key.maxval)];
    });
}

} // namespace

// The frame is the caller's grab buffer, written in place as the raw
// samples the PNG held.
bool mip::unpackPngFrame(const void *src, int width, int height, int depth, mi_image_types type, void *dst,
                         size_t dstBytes)
{
    size_t frameBytes = size_t(width) * size_t(height) * size_t(sampleBytes(depth));
    return mip_UnpackPngFrame(const_cast<void *>(src), frameBytes, dst, dstBytes, width, height, type);
}

namespace {

// The rows of a conversion without a zoom.
ConvertBayer10BayerS12 rowConversion(const unsigned char *in, short *dst, int width, int dstPitch, const LutKey &key,
                                     mi_image_types type, int bayerPhase, bool swapPairs, int deinterleave,
                                     const Lut &lut)
{
    ConvertBayer10BayerS12 body{in,         dst,          width,           key.depth,     key.lsb,
                                key.maxval, type,         width,           dstPitch,      bayerPhase,
                                swapPairs,  deinterleave, key.blackScaled, key.gainScale, lut.data()};
    if (key.depth == 8 && type == MI_BAYER_STEREO)
        body.clockMode = 16;
    body.arithmetic8 = key.depth == 8 && key.lsb == 0 && key.maxval >= 255;
    body.formula = lut.hasFormula ? &lut.formula : nullptr;
    return body;
}

} // namespace

bool mm_PrepareBayerRowsS12(const void *src, void *scratch, size_t scratchBytes, int width, int height,
                            mi_image_types type, int bayerPhase, int zoom, float trueblack, int unswizzle, int lsb,
                            int msb, bool swaplsb12, bool swapPairs, int deinterleave, int columnRepeat, bool signed12,
                            mip_S12Rows &rows)
{
    LutKey key;
    if (zoom != 1 || columnRepeat > 0 || !makeS12Key(type, trueblack, unswizzle, lsb, msb, swaplsb12, signed12, key) ||
        !viewSplitHolds(width, key.depth, type, deinterleave))
        return false;
    if (!validFrame(src, scratch, width, height) || !unpackPngFrame(src, width, height, key.depth, type, scratch, scratchBytes))
        return false;
    std::shared_ptr<const Lut> lut = lookupLut(key);
    rows.convert = rowConversion(static_cast<const unsigned char *>(src), nullptr, width, mm_PitchS12(width), key, type,
                                 bayerPhase, swapPairs, deinterleave, *lut);
    rows.convert.srcRows = height;
    rows.height = height;
    rows.table = lut;
    return true;
}

bool mm_ConvertBayerBayerS12(const void *src, short *dst, int width, int height, mi_image_types type, int bayerPhase,
                             int zoom, float trueblack, int unswizzle, int lsb, int msb, bool swaplsb12, bool swapPairs,
                             int deinterleave, int columnRepeat, bool padRows, bool signed12)
{
    LutKey key;
    if (!makeS12Key(type, trueblack, unswizzle, lsb, msb, swaplsb12, signed12, key))
        return false;
    if (!validFrame(src, dst, width, height) || !validZoom(zoom) || !zoomHoldsBothColours(width, height, zoom) ||
        (padRows && zoom == 1 && !viewSplitHolds(width, key.depth, type, deinterleave)))
        return false;
    int dstPitch = padRows ? mm_PitchS12(width) : width;
    if (!unpackPngFrame(src, width, height, key.depth, type, dst, size_t(dstPitch) * size_t(height) * sizeof(short)))
        return false;
    std::shared_ptr<const Lut> lut = lookupLut(key);
    const unsigned char *in = static_cast<const unsigned char *>(src);
    if (zoom == 1) {
        ConvertBayer10BayerS12 body = rowConversion(in, dst, width, dstPitch, key, type, bayerPhase, swapPairs,
                                                    deinterleave, *lut);
        // unpadded rows are the frame as it is saved, not as it is shown
        body.wholeHalves = !padRows;
        tbb::task_group_context context;
        mip::parallelRows(tbb::blocked_range<int>(0, height, 10), body, tbb::auto_partitioner(), context);
    } else {
        convertZoomedS12(in, dst, width, height, zoom, dstPitch, key, lut->data());
    }
    applyColumnRepeat(dst, width, height, dstPitch, columnRepeat);
    return true;
}

bool mm_ConvertBayerBayerS24(const void *src, int *dst, int width, int height, mi_image_types type, int /*bayerPhase*/,
                             int zoom, float /*trueblack*/, int unswizzle, int lsb, int msb, bool /*swaplsb12*/,
                             bool /*swapPairs*/, int /*deinterleave*/, int columnRepeat, bool padRows, bool signed12)
{
    int depth = 8;
    if (!mm_BayerBits(type, depth) || depth < 12)
        return false;
    BitWindow w = clampWindow(depth, lsb, msb);
    if ((w.msb - w.lsb > 31 && !signed12) || unswizzle != 0)
        return false;
    if (!validFrame(src, dst, width, height) || !validZoom(zoom) || !zoomHoldsBothColours(width, height, zoom))
        return false;
    int dstPitch = padRows ? mm_PitchS24(width) : width;
    if (!unpackPngFrame(src, width, height, depth, type, dst, size_t(dstPitch) * size_t(height) * sizeof(int)))
        return false;
    mm_ProcessorFeatures();
    mm_GpuFeatures();
    const unsigned char *in = static_cast<const unsigned char *>(src);
    // the kept window scaled to full 24-bit range, so S24 filters see linear samples
    int shift = 24 - w.width;
    auto scale = [&](uint32_t raw) { return int(std::min<uint32_t>(raw >> w.lsb, uint32_t(w.maxval)) << shift); };
    // 16-bit words up to 16 bits a sample, the low 24 bits of a 32-bit word beyond
    const bool words16 = sampleBytes(depth) == 2;
    replicateRowPairs(dst, width, height, zoom, dstPitch, [&](int r, int c) {
        const ptrdiff_t i = ptrdiff_t(r) * width + c;
        return scale(words16 ? loadLE<uint16_t>(in + 2 * i) : loadLE<uint32_t>(in + 4 * i) & 0xFFFFFFu);
    });
    applyColumnRepeat(dst, width, height, dstPitch, columnRepeat);
    return true;
}
