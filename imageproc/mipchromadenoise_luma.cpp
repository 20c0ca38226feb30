// Luma denoise and sharpening of the clear-pixel stage: an impulse limit
// toward the median of the calmest axis, an edge-preserving average over
// sixteen directional values, a detail limit, sharpening and dither.
#include "mipchromadenoise.h"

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

// The sixteen directional values, the eight p1 samples and the pair sums.
struct Directions {
    int value[16];
    int p1[8];
    int pair[8];
};

template <typename N> Directions directions(const N &n)
{
    Directions d{};
    for (int i = 0; i < 8; ++i) {
        const int dy = kDir[i][0], dx = kDir[i][1];
        const int p1 = n.at(dy, dx), p2 = n.at(2 * dy, 2 * dx), p3 = n.at(3 * dy, 3 * dx);
        d.p1[i] = p1;
        d.pair[i] = p1 + p2;
        d.value[i] = (3 * p1 + 3 * p2 + 2 * p3) >> 3;
    }
    for (int i = 0; i < 8; ++i) {
        const int j = (i + 1) % 8;
        // the axis-aligned one of the two is the major axis
        const int major = (kDir[i][0] == 0 || kDir[i][1] == 0) ? i : j, diagonal = major == i ? j : i;
        const int My = kDir[major][0], Mx = kDir[major][1];
        const int my = kDir[diagonal][0] - My, mx = kDir[diagonal][1] - Mx;
        const int a = (d.p1[i] + d.p1[j]) / 2;
        const int b = n.at(my + 2 * My, mx + 2 * Mx);
        const int e = (n.at(3 * My + my, 3 * Mx + mx) + n.at(3 * My + 2 * my, 3 * Mx + 2 * mx)) >> 1;
        d.value[8 + i] = (3 * a + 3 * b + 2 * e) >> 3;
    }
    return d;
}

int median3(int a, int b, int c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The median of the centre and the two p1 samples of the calmest axis.
int calmestMedian(const Directions &d, int c)
{
    int best = 0, least = 0;
    for (int axis = 0; axis < 4; ++axis) {
        const int dev = (std::abs(c - d.pair[axis] / 2) + std::abs(c - d.pair[axis + 4] / 2)) / 2;
        if (axis == 0 || dev < least) {
            least = dev;
            best = axis;
        }
    }
    return median3(d.p1[best], d.p1[best + 4], c);
}

int limitImpulse(int c, int M, const OrleskPlusParam &p)
{
    const int O = std::clamp(((c * p.medianRel) >> 8) + p.medianAbs, 0, 4095);
    int P = std::abs(M - c);
    if (P > O)
        P = std::max(0, O - (((P - O) * p.medianRamp) >> 4));
    return M > c ? c + P : c - P;
}

int smooth(const Directions &d, int c, const OrleskPlusParam &p)
{
    const int R = std::clamp(((c * p.smoothRRel) >> 8) + p.smoothRAbs, 0, 4095);
    const int Q = std::clamp(((c * p.smoothQRel) >> 8) + p.smoothQAbs, 0, 4095);
    int sum = 0, excluded = 0;
    // without branches: a value at least Q + R away adds 0 and counts twice,
    // one more than Q away adds Q + R - u and counts once, a nearer one min(R, u)
    for (int s : d.value) {
        const int u = std::abs(s - c);
        const int part = u > Q ? std::max(Q + R - u, 0) : std::min(R, u);
        excluded += int(u > Q) + int(u >= Q + R);
        sum += s >= c ? part : -part;
    }
    return c + ((sum * kWeights[excluded / 2] + 256) >> 9);
}

template <typename N> int lumaSample(const N &n, const OrleskPlusParam &p, unsigned dither)
{
    const int c = n.at(0, 0);
    const Directions d = directions(n);
    const int cm = limitImpulse(c, calmestMedian(d, c), p);
    const int S = smooth(d, cm, p);
    const int lim = std::clamp(((cm * p.detailRel) >> 8) + p.detailAbs, 0, 4095);
    const int base = std::clamp(c, S - lim, S + lim);
    int all = 0;
    for (int s : d.value)
        all += s;
    const int V = base - ((all + 8) >> 4);
    int t = 0;
    if (std::abs(V) >= p.sharpenCoring)
        t = (V * std::min(255, ((std::abs(V) - p.sharpenCoring) * p.sharpenRamp) >> 4) * p.sharpenGain) >> 14;
    const int o = std::max(0, ((S * p.overshootRel) >> 8) + p.overshootAbs);
    int out = std::clamp(base + t, base - o, base + o);
    const int noise = int(dither & unsigned(p.ditherMask));
    out += (dither & 0x8000) ? -noise : noise;
    return std::clamp(out, 0, 4095);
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
    unsigned dither = kDitherSeed;
    for (int y = 0; y < in->height; ++y) {
        const bool innerRow = y >= 3 && y + 3 < in->height;
        for (int x = 0; x < in->width; ++x) {
            int v;
            if (innerRow && x >= 3 && x + 3 < in->width)
                v = lumaSample(InnerNeighbourhood{in->g + (y - 3), x}, *p, dither);
            else
                v = lumaSample(Neighbourhood{in, y, x}, *p, dither);
            out->c2[y][x] = (unsigned short)v;
            dither = lfsr24(dither);
        }
    }
    if (blur)
        *blur = blurOf(in);
    return out;
}
