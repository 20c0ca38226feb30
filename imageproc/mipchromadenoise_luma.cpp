// Luma denoise and sharpening of the clear-pixel stage: an impulse limit
// toward the median of the calmest axis, an edge-preserving average over
// sixteen directional values, a detail limit, sharpening and dither.
#include "mipalloc.h"
#include "mipchromadenoise.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The eight principal directions as (row, column) steps: E, NE, N, NW, W, SW, S, SE.
constexpr int kDir[8][2] = {{0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}};
constexpr int kWeights[17] = {31, 33, 35, 38, 41, 45, 49, 54, 60, 68, 79, 93, 114, 146, 205, 341, 511};

void maskLuma(OrleskPlusParam &p)
{
    for (int *f : {&p.detailAbs, &p.medianAbs, &p.smoothRAbs, &p.smoothQAbs, &p.sharpenCoring, &p.ditherMask})
        *f &= 0x3fff;
    for (int *f : {&p.detailRel, &p.medianRel, &p.medianRamp, &p.smoothRRel, &p.smoothQRel, &p.sharpenRamp,
                   &p.sharpenGain, &p.overshootRel})
        *f &= 0xff;
    p.overshootAbs = int(unsigned(p.overshootAbs) << 17) >> 17;
}

// The filter is written once over a lane type: int for one pixel, Lanes for
// four neighbouring pixels of a row in 32-bit lanes. Comparisons give a mask
// (bool or all-ones lanes) that select() and bit() read.
int select(bool m, int a, int b)
{
    return m ? a : b;
}
int bit(bool m)
{
    return int(m);
}
bool gt(int a, int b)
{
    return a > b;
}
bool ge(int a, int b)
{
    return a >= b;
}
int vmin(int a, int b)
{
    return std::min(a, b);
}
int vmax(int a, int b)
{
    return std::max(a, b);
}
int vabs(int a)
{
    return std::abs(a);
}
int half(int a)
{
    return a / 2;
}

struct Lanes {
    __m128i v;
    Lanes() : v(_mm_setzero_si128()) {}
    Lanes(__m128i x) : v(x) {}
    Lanes(int x) : v(_mm_set1_epi32(x)) {}
};
Lanes operator+(Lanes a, Lanes b)
{
    return _mm_add_epi32(a.v, b.v);
}
Lanes operator-(Lanes a, Lanes b)
{
    return _mm_sub_epi32(a.v, b.v);
}
Lanes operator-(Lanes a)
{
    return _mm_sub_epi32(_mm_setzero_si128(), a.v);
}
Lanes operator&(Lanes a, Lanes b)
{
    return _mm_and_si128(a.v, b.v);
}
Lanes operator>>(Lanes a, int n)
{
    return _mm_srai_epi32(a.v, n);
}
// The low 32 bits of each product, as the int product wraps.
Lanes operator*(Lanes a, Lanes b)
{
    const __m128i even = _mm_mul_epu32(a.v, b.v);
    const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a.v, 4), _mm_srli_si128(b.v, 4));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
Lanes select(Lanes m, Lanes a, Lanes b)
{
    return _mm_or_si128(_mm_and_si128(m.v, a.v), _mm_andnot_si128(m.v, b.v));
}
Lanes bit(Lanes m)
{
    return _mm_srli_epi32(m.v, 31);
}
Lanes gt(Lanes a, Lanes b)
{
    return _mm_cmpgt_epi32(a.v, b.v);
}
Lanes ge(Lanes a, Lanes b)
{
    return _mm_andnot_si128(_mm_cmplt_epi32(a.v, b.v), _mm_set1_epi32(-1));
}
Lanes vmin(Lanes a, Lanes b)
{
    return select(gt(a, b), b, a);
}
Lanes vmax(Lanes a, Lanes b)
{
    return select(gt(a, b), a, b);
}
Lanes vabs(Lanes a)
{
    const __m128i sign = _mm_srai_epi32(a.v, 31);
    return _mm_sub_epi32(_mm_xor_si128(a.v, sign), sign);
}
// Division by two toward zero, as int division rounds.
Lanes half(Lanes a)
{
    return _mm_srai_epi32(_mm_add_epi32(a.v, _mm_srli_epi32(a.v, 31)), 1);
}

template <typename T> T vclamp(T v, T lo, T hi)
{
    return vmin(vmax(v, lo), hi);
}

int weightOf(int excluded)
{
    return kWeights[excluded / 2];
}
Lanes weightOf(Lanes excluded)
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

// Four neighbouring pixels x .. x + 3, all inside every edge.
struct LaneNeighbourhood {
    const short *const *rows; // row y - 3
    int x;
    Lanes at(int dy, int dx) const
    {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(rows[dy + 3] + x + dx));
        return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    }
};

// The sixteen directional values, the eight p1 samples and the pair sums.
template <typename T> struct Directions {
    T value[16] = {};
    T p1[8] = {};
    T pair[8] = {};
};

template <typename T, typename N> Directions<T> directions(const N &n)
{
    Directions<T> d;
    for (int i = 0; i < 8; ++i) {
        const int dy = kDir[i][0], dx = kDir[i][1];
        const T p1 = n.at(dy, dx), p2 = n.at(2 * dy, 2 * dx), p3 = n.at(3 * dy, 3 * dx);
        d.p1[i] = p1;
        d.pair[i] = p1 + p2;
        d.value[i] = (p1 * 3 + p2 * 3 + p3 * 2) >> 3;
    }
    for (int i = 0; i < 8; ++i) {
        const int j = (i + 1) % 8;
        // the axis-aligned one of the two is the major axis
        const int major = (kDir[i][0] == 0 || kDir[i][1] == 0) ? i : j, diagonal = major == i ? j : i;
        const int My = kDir[major][0], Mx = kDir[major][1];
        const int my = kDir[diagonal][0] - My, mx = kDir[diagonal][1] - Mx;
        const T a = half(d.p1[i] + d.p1[j]);
        const T b = n.at(my + 2 * My, mx + 2 * Mx);
        const T e = (n.at(3 * My + my, 3 * Mx + mx) + n.at(3 * My + 2 * my, 3 * Mx + 2 * mx)) >> 1;
        d.value[8 + i] = (a * 3 + b * 3 + e * 2) >> 3;
    }
    return d;
}

template <typename T> T median3(T a, T b, T c)
{
    return vmax(vmin(a, b), vmin(vmax(a, b), c));
}

// The median of the centre and the two p1 samples of the calmest axis; the
// first of equally calm axes wins.
template <typename T> T calmestMedian(const Directions<T> &d, T c)
{
    T least = 0, first = 0, second = 0;
    for (int axis = 0; axis < 4; ++axis) {
        const T dev = half(vabs(c - half(d.pair[axis])) + vabs(c - half(d.pair[axis + 4])));
        if (axis == 0) {
            least = dev;
            first = d.p1[0];
            second = d.p1[4];
            continue;
        }
        const auto calmer = gt(least, dev);
        least = select(calmer, dev, least);
        first = select(calmer, d.p1[axis], first);
        second = select(calmer, d.p1[axis + 4], second);
    }
    return median3(first, second, c);
}

template <typename T> T limitImpulse(T c, T M, const OrleskPlusParam &p)
{
    const T O = vclamp<T>(((c * p.medianRel) >> 8) + p.medianAbs, 0, 4095);
    const T P0 = vabs(M - c);
    const T P = select(gt(P0, O), vmax(0, O - (((P0 - O) * p.medianRamp) >> 4)), P0);
    return select(gt(M, c), c + P, c - P);
}

template <typename T> T smooth(const Directions<T> &d, T c, const OrleskPlusParam &p)
{
    const T R = vclamp<T>(((c * p.smoothRRel) >> 8) + p.smoothRAbs, 0, 4095);
    const T Q = vclamp<T>(((c * p.smoothQRel) >> 8) + p.smoothQAbs, 0, 4095);
    T sum = 0, excluded = 0;
    // without branches: a value at least Q + R away adds 0 and counts twice,
    // one more than Q away adds Q + R - u and counts once, a nearer one min(R, u)
    for (const T &s : d.value) {
        const T u = vabs(s - c);
        const auto far = gt(u, Q);
        const T part = select(far, vmax(Q + R - u, 0), vmin(R, u));
        excluded = excluded + bit(far) + bit(ge(u, Q + R));
        sum = sum + select(ge(s, c), part, -part);
    }
    return c + ((sum * weightOf(excluded) + 256) >> 9);
}

template <typename T, typename N> T lumaSample(const N &n, const OrleskPlusParam &p, T dither)
{
    const T c = n.at(0, 0);
    const Directions<T> d = directions<T>(n);
    const T cm = limitImpulse(c, calmestMedian(d, c), p);
    const T S = smooth(d, cm, p);
    const T lim = vclamp<T>(((cm * p.detailRel) >> 8) + p.detailAbs, 0, 4095);
    const T base = vclamp(c, S - lim, S + lim);
    T all = 0;
    for (const T &s : d.value)
        all = all + s;
    const T V = base - ((all + 8) >> 4);
    const T absV = vabs(V);
    // held at 0 below the coring, where it is not used, so the product cannot overflow
    const T ramp = vclamp<T>(((absV - p.sharpenCoring) * p.sharpenRamp) >> 4, 0, 255);
    const T t = select(ge(absV, p.sharpenCoring), (V * ramp * p.sharpenGain) >> 14, 0);
    const T o = vmax(0, ((S * p.overshootRel) >> 8) + p.overshootAbs);
    const T out = vclamp(base + t, base - o, base + o);
    const T noise = dither & p.ditherMask;
    return vclamp<T>(out + select(gt(dither & 0x8000, 0), -noise, noise), 0, 4095);
}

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
    const bool lanes = g_bSSE2.load(std::memory_order_relaxed);
    unsigned dither = kDitherSeed;
    for (int y = 0; y < in->height; ++y) {
        const bool innerRow = y >= 3 && y + 3 < in->height;
        for (int x = 0; x < in->width;) {
            if (lanes && innerRow && x >= 3 && x + 6 < in->width) {
                int d[4];
                for (int &k : d) {
                    k = int(dither);
                    dither = lfsr24(dither);
                }
                const Lanes v = lumaSample<Lanes>(LaneNeighbourhood{in->g + (y - 3), x}, *p,
                                                  _mm_setr_epi32(d[0], d[1], d[2], d[3]));
                _mm_storel_epi64(reinterpret_cast<__m128i *>(out->c2[y] + x), _mm_packs_epi32(v.v, v.v));
                x += 4;
                continue;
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
