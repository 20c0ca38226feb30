#include "mipconvert_p.h"
#include "mipalloc.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

namespace mip {

BitWindow clampWindow(int depth, int lsb, int msb)
{
    BitWindow w;
    w.depth = depth;
    w.lsb = std::clamp(lsb, 0, depth - 1);
    w.msb = std::min(msb, depth - 1);
    if (w.msb < w.lsb)
        w.msb = w.lsb;
    w.width = w.msb - w.lsb + 1;
    w.maxval = int((1u << w.width) - 1);
    return w;
}

bool validZoom(int zoom)
{
    return zoom >= 1 && zoom <= (1 << 16) && (zoom & (zoom - 1)) == 0;
}

bool LutKey::operator==(const LutKey &o) const
{
    return type == o.type && std::memcmp(&trueblack, &o.trueblack, sizeof trueblack) == 0 && unswizzle == o.unswizzle &&
           lsb == o.lsb && msb == o.msb && swaplsb12 == o.swaplsb12 && signed12 == o.signed12;
}

namespace {

// Swizzled data: the 8 most significant bits in the first byte, the remaining
// bits in 2-bit groups (most significant group lowest) in the second byte.
int unswizzleSample(int i, int depth, int unswizzle)
{
    if (unswizzle == 0 || depth < 10 || depth > 16 || (depth & 1))
        return i & int((1u << depth) - 1);
    if (unswizzle != 1)
        return i >> (16 - depth);
    int v = (i & 0xFF) << (depth - 8);
    for (int g = 0; g < (depth - 8) / 2; ++g)
        v |= ((i >> (8 + 2 * g)) & 3) << (depth - 10 - 2 * g);
    return v;
}

short signedEntry(int v, float blackScaled, float gainScale)
{
    float f = (float(v) - blackScaled) * gainScale;
    if (!(f > -32768.0f))
        return -32768;
    return f < 32767.0f ? short(std::trunc(f)) : short(32767);
}

} // namespace

void buildLut(const LutKey &key, short *lut)
{
    for (int i = 0; i < 65536; ++i) {
        int v = unswizzleSample(i, key.depth, key.unswizzle);
        if (key.swaplsb12 && key.lsb == 0 && key.depth == 12)
            v = (v & ~3) | ((v & 1) << 1) | ((v >> 1) & 1);
        // 20-bit words are shifted by the row converter before the lookup
        if (key.depth != 20)
            v >>= key.lsb;
        v = std::min(v, key.maxval);
        lut[i] = key.signed12 ? signedEntry(v, key.blackScaled, key.gainScale) : short(v);
    }
}

namespace {

// Whether the S12 table of 2-byte samples is the plain scaled black-level
// formula of a masked, shifted and limited sample, as the vector rows compute
// it: tried on every entry, so that the vector rows never differ from it.
bool formulaHolds(const LutKey &key, Lut &lut)
{
    const bool identity = key.unswizzle == 0 || key.depth < 10 || key.depth > 16 || (key.depth & 1);
    if (!key.signed12 || sampleBytes(key.depth) != 2 || !identity || (key.swaplsb12 && key.lsb == 0 && key.depth == 12) ||
        !g_bAVX2.load(std::memory_order_relaxed) || !g_bSSE2.load(std::memory_order_relaxed))
        return false;
    lut.formula = avx2::SampleFormula{int((1u << key.depth) - 1), key.lsb, key.maxval, key.blackScaled, key.gainScale};
    // the product is monotonic in the sample, so its two ends bound it
    const float ends[2] = {(0.0f - key.blackScaled) * key.gainScale,
                           (float(key.maxval) - key.blackScaled) * key.gainScale};
    lut.formula.fitsInt32 =
        std::all_of(std::begin(ends), std::end(ends), [](float f) { return f > -2147483648.0f && f < 2147483648.0f; });
    std::vector<unsigned char> samples(2 * 65536);
    for (size_t i = 0; i < 65536; ++i) {
        samples[2 * i] = static_cast<unsigned char>(i);
        samples[2 * i + 1] = static_cast<unsigned char>(i >> 8);
    }
    std::vector<short> out(65536);
    return avx2::FormulaRowS12(samples.data(), out.data(), 65536, lut.formula) == 65536 && out == lut.table;
}

// A few tables, most recently used first: two cameras with different
// parameters each keep their own table instead of rebuilding a shared one
// under the other's feet.
constexpr size_t kCachedTables = 4;
std::mutex g_lutMutex;
std::vector<std::pair<LutKey, std::shared_ptr<const Lut>>> g_luts;

} // namespace

std::shared_ptr<const Lut> lookupLut(const LutKey &key)
{
    std::lock_guard<std::mutex> lock(g_lutMutex);
    for (size_t i = 0; i < g_luts.size(); ++i) {
        if (g_luts[i].first == key) {
            std::rotate(g_luts.begin(), g_luts.begin() + ptrdiff_t(i), g_luts.begin() + ptrdiff_t(i) + 1);
            return g_luts.front().second;
        }
    }
    mm_ProcessorFeatures();
    mm_GpuFeatures();
    auto lut = std::make_shared<Lut>();
    buildLut(key, lut->table.data());
    lut->hasFormula = formulaHolds(key, *lut);
    if (g_luts.size() == kCachedTables)
        g_luts.pop_back();
    g_luts.insert(g_luts.begin(), {key, lut});
    return lut;
}

} // namespace mip
