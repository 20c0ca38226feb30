// The pixel arithmetic that the 8-bit and 10-bit YCbCr filters share.
#pragma once

#include "mipcontext.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace mip {

// Gains of one frame: luma and the four chroma products, formed once.
struct YcbcrGains {
    float kY;
    float crR, crG, cbG, cbB;
    int black;
    int offset;
    bool signedChroma; // two's complement chroma bytes
};

YcbcrGains ycbcrGains8(const mip_ycbcr_base &o);
YcbcrGains ycbcrGains10(const mip_ycbcr_base &o);

// The defaults when there is no context.
const mip_ycbcr_base &ycbcrOptions(mip_context *ctx);
bool ycbcrUsable(const mi_imageFormat_t *in, const void *src, const mi_imageFormat_t *out, const void *dst);
// The colour conversions write the input's size: an output format smaller
// than that would be overrun.
bool ycbcrFitsOutput(const mi_imageFormat_t &in, const mi_imageFormat_t &out);

// Below 0 gives 0, above 255 gives 255, else the nearest, halves to even.
inline unsigned char clampRound(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v > 255.0f)
        return 255;
    return (unsigned char)std::nearbyint(v);
}

inline int chromaOf(const YcbcrGains &k, unsigned v)
{
    return k.signedChroma ? int(int8_t(uint8_t(v))) : int(v) - k.offset;
}

inline void ycbcrPixel(const YcbcrGains &k, unsigned luma, int cb, int cr, unsigned char *px)
{
    float y = float(int(luma) - k.black) * k.kY;
    px[0] = clampRound(y + k.cbB * float(cb));
    px[1] = clampRound(y + k.crG * float(cr) + k.cbG * float(cb));
    px[2] = clampRound(y + k.crR * float(cr));
}

inline void greyPixel(unsigned char *px, unsigned v)
{
    px[0] = px[1] = px[2] = (unsigned char)std::min(v, 255u);
}

// One 4:2:2 row of width pixels: each group of four samples holds Cb, Y0,
// Cr and Y1 at the context's lanes. An odd last pixel has half a group: it
// takes what lies in that half and the rest, Cr always, from the group
// before (zero chroma without one).
template <typename Sample>
void ycbcrRow(const YcbcrGains &k, const mip_ycbcr_base &o, const Sample *row, int width, unsigned char *out)
{
    int cbL = o.cbLane & 3, y0L = o.y0Lane & 3, crL = o.crLane & 3, y1L = o.y1Lane & 3;
    int x = 0;
    for (; x + 1 < width; x += 2) {
        const Sample *g = row + 2 * x;
        int cb = chromaOf(k, g[cbL]), cr = chromaOf(k, g[crL]);
        ycbcrPixel(k, g[y0L], cb, cr, out + 4 * x);
        ycbcrPixel(k, g[y1L], cb, cr, out + 4 * x + 4);
    }
    if (x == width)
        return;
    const Sample *half = row + 2 * x;
    const Sample *prev = x >= 2 ? half - 4 : nullptr;
    auto at = [&](int lane, unsigned none) { return lane < 2 ? unsigned(half[lane]) : prev ? prev[lane] : none; };
    unsigned zero = k.signedChroma ? 0u : unsigned(k.offset);
    int cb = chromaOf(k, at(cbL, zero));
    int cr = prev ? chromaOf(k, prev[crL]) : chromaOf(k, zero);
    ycbcrPixel(k, at(y0L, unsigned(k.black)), cb, cr, out + 4 * x);
}

// A grey view of one sample per output pixel. pick(row, column) answers the
// sample index, or -1 for black; samples beyond the input frame are black.
template <typename Sample, typename Pick>
void ycbcrView(const mi_imageFormat_t &in, const void *src, const mi_imageFormat_t &out, void *dst, int shift,
               Pick pick)
{
    const auto *s = static_cast<const Sample *>(src);
    auto *d = static_cast<unsigned char *>(dst);
    int64_t avail = 2 * int64_t(std::max(in.width, 0)) * std::max(in.height, 0);
    for (int i = 0; i < out.height; ++i) {
        for (int j = 0; j < out.width; ++j) {
            int64_t idx = pick(i, j);
            unsigned v = idx >= 0 && idx < avail ? unsigned(s[idx]) >> shift : 0u;
            greyPixel(d + 4 * (int64_t(i) * out.width + j), v);
        }
    }
}

// The sample index pickers of the four views; inW is the input row length.
struct ViewPick {
    const mip_ycbcr_base &o;
    int64_t inW;
    int outW;

    int64_t y(int i, int j) const { return 2 * (i * inW + j) + (o.y0Lane & 3); }
    int64_t cbcr(int i, int j) const
    {
        return (j & 1) ? 2 * (i * inW + j - 1) + (o.crLane & 3) : 2 * (i * inW + j) + (o.cbLane & 3);
    }
    int64_t half(int i, int j, int lane) const { return j < outW / 2 ? 2 * i * inW + 4 * j + (lane & 3) : -1; }
};

} // namespace mip
