// Shared pieces of the S12 and S24 conversions: the bit window, the
// conversion tables and the row-pair replication of zoomed frames.
#pragma once

#include "devicelib/mi_imagetypes.h"
#include "mipavx2_p.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace mip {

struct BitWindow {
    int depth = 8;
    int lsb = 0;
    int msb = 0;
    int width = 1; // msb - lsb + 1
    int maxval = 1;
};

// Clamps lsb and msb into the sample depth. Negative bounds start at bit 0.
BitWindow clampWindow(int depth, int lsb, int msb);

struct LutKey {
    mi_image_types type;
    float trueblack;
    int unswizzle;
    int lsb;
    int msb;
    bool swaplsb12;
    bool signed12;
    int depth;
    int maxval;
    float blackScaled;
    float gainScale;

    bool operator==(const LutKey &o) const;
};

// A conversion table; for 2-byte samples whose every entry the vector
// formula reproduces (checked when the table is built), also that formula.
struct Lut {
    std::vector<short> table = std::vector<short>(65536);
    bool hasFormula = false;
    avx2::SampleFormula formula{};
    const short *data() const { return table.data(); }
};

// The table for a key, built on first use and kept while in use; thread-safe.
std::shared_ptr<const Lut> lookupLut(const LutKey &key);
void buildLut(const LutKey &key, short *lut);

template <typename T> inline T loadLE(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Zoomed frames carry every Bayer sample zoom times in both directions. Row
// pairs whose first row is a multiple of 2 * zoom are rebuilt from source rows
// r and r + zoom; every other pair repeats the pair above it. A row that ends
// before the next column's samples takes those of the column before, which
// are of the same colour. Unzoomed, every row is its own source row's, the
// last one of an odd height too.
// The frame must hold the samples of both colours of every direction it has
// more than one line of (zoomHoldsBothColours).
template <typename Dst, typename SampleAt>
void replicateRowPairs(Dst *dst, int width, int height, int zoom, ptrdiff_t dstPitch, SampleAt sampleAt)
{
    for (int r = 0; r < height; r += 2) {
        bool fresh = (r & (2 * zoom - 1)) == 0 && (r < height - zoom || height == 1 || zoom == 1);
        for (int k = 0; k < 2 && r + k < height; ++k) {
            Dst *out = dst + (r + k) * dstPitch;
            if (!fresh) {
                std::memcpy(out, out - 2 * dstPitch, sizeof(Dst) * size_t(width));
                continue;
            }
            int srcRow = r + k * zoom;
            for (int i = 0; i < width; i += 2 * zoom) {
                Dst a = sampleAt(srcRow, i);
                Dst b = i + zoom < width ? sampleAt(srcRow, i + zoom) : i >= zoom ? sampleAt(srcRow, i - zoom) : a;
                int end = std::min(width - i, 2 * zoom);
                for (int p = 0; p < end; ++p)
                    out[i + p] = (p & 1) ? b : a;
            }
        }
    }
}

// Keeps every (repeat + 1)-th sample of each row, packed to the left, and
// clears the rest of the row.
template <typename T> void applyColumnRepeat(T *dst, int width, int height, ptrdiff_t pitch, int repeat)
{
    if (repeat <= 0)
        return;
    int64_t step = int64_t(repeat) + 1;
    int n = int(width / step);
    for (int y = 0; y < height; ++y) {
        T *row = dst + y * pitch;
        for (int k = 1; k < n; ++k)
            row[k] = row[k * step];
        std::fill(row + n, row + width, T(0));
    }
}

bool validZoom(int zoom);

// A zoomed frame of more than one row holds the second colour's rows only
// past the zoom, and one of more than one column its columns: one that ends
// before has no sample to give them.
inline bool zoomHoldsBothColours(int width, int height, int zoom)
{
    return (height == 1 || height > zoom) && (width == 1 || width > zoom);
}

// Bytes of one raw sample of the depth.
inline int sampleBytes(int depth)
{
    return depth <= 8 ? 1 : depth <= 16 ? 2 : 4;
}

// A raw frame that arrives PNG-compressed is decoded into itself, with the
// destination as scratch; false when its PNG stream is cut short.
bool unpackPngFrame(const void *src, int width, int height, int depth, mi_image_types type, void *dst, size_t dstBytes);

} // namespace mip
