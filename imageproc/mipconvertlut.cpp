#include "mipconvert_p.h"
#include "mipalloc.h"

#include <cmath>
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
    auto lut = std::make_shared<Lut>(65536);
    buildLut(key, lut->data());
    if (g_luts.size() == kCachedTables)
        g_luts.pop_back();
    g_luts.insert(g_luts.begin(), {key, lut});
    return lut;
}

} // namespace mip
