// Luma denoise and sharpening of the clear-pixel stage: an impulse limit
// toward the median of the calmest axis, an edge-preserving average over
// sixteen directional values, a detail limit, sharpening and dither.
#include "mipalloc.h"
#include "mipchromadenoise.h"
#include "mipchromadenoise_luma_p.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>

namespace {

void maskLuma(OrleskPlusParam &p)
{
    for (int *f : {&p.detailAbs, &p.medianAbs, &p.smoothRAbs, &p.smoothQAbs, &p.sharpenCoring, &p.ditherMask})
        *f &= 0x3fff;
    for (int *f : {&p.detailRel, &p.medianRel, &p.medianRamp, &p.smoothRRel, &p.smoothQRel, &p.sharpenRamp,
                   &p.sharpenGain, &p.overshootRel})
        *f &= 0xff;
    p.overshootAbs = int(unsigned(p.overshootAbs) << 17) >> 17;
}

Lanes4 weightOf(Lanes4 excluded)
{
    alignas(16) int e[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(e), excluded.v);
    return _mm_setr_epi32(kWeights[e[0] / 2], kWeights[e[1] / 2], kWeights[e[2] / 2], kWeights[e[3] / 2]);
}

// Samples around (y, x), clamped to the image.
struct Neighbourhood {
    const img_t *im;
    int y, x;
    int at(int dy, int dx) const
    {
        return im->g[std::clamp(y + dy, 0, im->height - 1)][std::clamp(x + dx, 0, im->width - 1)];
    }
};

// The same three or more samples inside every edge: no clamping.
struct InnerNeighbourhood {
    const short *const *rows; // row y - 3
    int x;
    int at(int dy, int dx) const { return rows[dy + 3][x + dx]; }
};


// A 7 x 7 separable blur of plane G, kept in plane G of the new image.
img_t *blurOf(const img_t *in)
{
    static const int taps[7] = {2, 7, 14, 18, 14, 7, 2};
    img_t *row = img_copy(in), *out = row ? img_copy(in) : nullptr;
    if (!out) {
        img_free(row);
        return nullptr;
    }
    for (int y = 0; y < in->height; ++y)
        for (int x = 0; x < in->width; ++x) {
            int s = 0;
            for (int k = 0; k < 7; ++k)
                s += taps[k] * in->g[y][std::clamp(x + k - 3, 0, in->width - 1)];
            row->g[y][x] = short((s + 32) >> 6);
        }
    for (int y = 0; y < in->height; ++y)
        for (int x = 0; x < in->width; ++x) {
            int s = 0;
            for (int k = 0; k < 7; ++k)
                s += taps[k] * row->g[std::clamp(y + k - 3, 0, in->height - 1)][x];
            out->g[y][x] = short((s + 32) >> 6);
        }
    img_free(row);
    return out;
}

} // namespace

img_t *ydensh(img_t *in, img_t **blur, img_t **edge, OrleskPlusParam *p)
{
    if (edge)
        *edge = nullptr;
    if (blur)
        *blur = nullptr;
    if (!in || !p || in->width <= 0 || in->height <= 0)
        return nullptr;
    maskLuma(*p);
    img_t *out = img_create(in->width, in->height, in->depth, in->format | 1);
    if (!out)
        return nullptr;
    const mm_Lanes lanes = mm_WidestLanes();
    unsigned dither = kDitherSeed;
    for (int y = 0; y < in->height; ++y) {
        const bool innerRow = y >= 3 && y + 3 < in->height;
        for (int x = 0; x < in->width;) {
            // the widest lanes first; the narrower ones and the scalar code take the rest of the row
            if (innerRow && x == 3 && lanes != mm_Lanes::none) {
                const short *const *rows = in->g + (y - 3);
                if (lanes == mm_Lanes::avx512)
                    x = mip::luma::blocksAvx512(rows, out->c2[y], x, in->width, *p, dither);
                else if (lanes == mm_Lanes::avx2)
                    x = mip::luma::blocksAvx2(rows, out->c2[y], x, in->width, *p, dither);
                x = lumaBlocks<Cells4>(rows, out->c2[y], x, in->width, *p, dither);
            }
            int v;
            if (innerRow && x >= 3 && x + 3 < in->width)
                v = lumaSample<int>(InnerNeighbourhood{in->g + (y - 3), x}, *p, int(dither));
            else
                v = lumaSample<int>(Neighbourhood{in, y, x}, *p, int(dither));
            out->c2[y][x] = (unsigned short)v;
            dither = lfsr24(dither);
            ++x;
        }
    }
    if (blur)
        *blur = blurOf(in);
    return out;
}
