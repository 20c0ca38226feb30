// The two chroma filters of the clear-pixel stage, on the even rows and
// columns that carry the quarter-resolution colour: an adaptive windowed
// average and an edge-stopping recursive filter.
#include "mipchromadenoise.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

int signedBits(int v, int bits)
{
    const int shift = 32 - bits;
    return int(unsigned(v) << shift) >> shift;
}

// The even rows and columns as a quarter grid; positions outside take the
// nearest even one inside. Holds the three signals s0 = C2 - G, s1 = C1 - G,
// s2 = G and their three-tap sums along rows and along columns.
struct EvenGrid {
    const img_t *im;
    int lastRow, lastCol;
    int qw, qh;
    std::vector<int> rowSum[3], colSum[3];

    explicit EvenGrid(const img_t *image)
        : im(image), lastRow((image->height - 1) & ~1), lastCol((image->width - 1) & ~1), qw((image->width + 1) / 2),
          qh((image->height + 1) / 2)
    {
        for (int k = 0; k < 3; ++k) {
            rowSum[k].resize(size_t(qw) * size_t(qh));
            colSum[k].resize(rowSum[k].size());
        }
        // the signals are read straight from the image, clamped to the grid
        auto signal = [&](int k, int qy, int qx) {
            const int y = 2 * std::clamp(qy, 0, qh - 1), x = 2 * std::clamp(qx, 0, qw - 1), gv = im->g[y][x];
            return k == 2 ? gv : (k == 0 ? im->c2[y][x] : im->c1[y][x]) - gv;
        };
        for (int k = 0; k < 3; ++k)
            for (int qy = 0; qy < qh; ++qy)
                for (int qx = 0; qx < qw; ++qx) {
                    const size_t i = size_t(qy) * size_t(qw) + size_t(qx);
                    const int s = signal(k, qy, qx);
                    rowSum[k][i] = signal(k, qy, qx - 1) + s + signal(k, qy, qx + 1);
                    colSum[k][i] = signal(k, qy - 1, qx) + s + signal(k, qy + 1, qx);
                }
    }
    int row(int y) const { return std::clamp(y, 0, lastRow); }
    int col(int x) const { return std::clamp(x, 0, lastCol); }
    int g(int y, int x) const { return im->g[row(y)][col(x)]; }
    int c1(int y, int x) const { return im->c1[row(y)][col(x)]; }
    int c2(int y, int x) const { return im->c2[row(y)][col(x)]; }
    size_t index(int y, int x) const { return size_t(row(y) / 2) * size_t(qw) + size_t(col(x) / 2); }
    // s(y, x - 2) + s(y, x) + s(y, x + 2), and the same down a column
    int hsum(int k, int y, int x) const { return rowSum[k][index(y, x)]; }
    int vsum(int k, int y, int x) const { return colSum[k][index(y, x)]; }
};

void maskFir(OrleskPlusParam &p)
{
    p.centreX = signedBits(p.centreX, 15);
    p.centreY = signedBits(p.centreY, 15);
    p.firChromaAbs &= 0xfff;
    p.firCornerGain &= 0x3f;
    p.firCornerShift &= 7;
    p.firChromaRel &= 0x3ff;
    p.firLumaAbs &= 0xfff;
    p.firLumaRel &= 0x3ff;
    p.firWindowOffset = signedBits(p.firWindowOffset, 3);
    p.firMinWindow &= 7;
    p.firMaxWindow &= 7;
    p.lowLightThreshold &= 0x3ff;
    p.lowLightFloor &= 0xff;
    p.lowLightSlope &= 0xff;
    for (int *o : {&p.offset1, &p.offset2, &p.offset3})
        *o = signedBits(*o, 8);
    for (int &m : p.mix)
        m &= 0x3f;
    p.windowCountThreshold &= 0x7f;
    p.windowCountSlope &= 0xf;
}

// What the vertical pass keeps of one sample.
struct Column {
    int sum[3]; // C2, C1, G; halved when more than three rows were summed
    int count;
    int up;
};

struct Fir {
    const EvenGrid in;
    const OrleskPlusParam &p;
    int xOffset;
    int top, maxWindow;

    int thresholds(int y, int x, int &chroma) const
    {
        const int m = (in.g(y - 2, x - 2) + 2 * in.g(y - 2, x) + in.g(y - 2, x + 2) + 2 * in.g(y, x - 2) +
                       4 * in.g(y, x) + 2 * in.g(y, x + 2) + in.g(y + 2, x - 2) + 2 * in.g(y + 2, x) +
                       in.g(y + 2, x + 2)) >>
                      4;
        const int radial = std::max(std::abs(x + xOffset - p.centreX), std::abs(y - p.centreY));
        chroma = std::clamp(((m * p.firChromaRel) >> 8) + p.firChromaAbs +
                                ((radial * p.firCornerGain) >> (p.firCornerShift + 6)),
                            0, top);
        return std::min(top, p.firLumaAbs + ((m * p.firLumaRel) >> 8));
    }
    // How far the window may grow from a reference before the accumulated
    // difference passes the threshold; ref(e) reads the three-tap sum e steps away.
    template <typename Ref> int extent(int r, int threshold, Ref ref) const
    {
        int e = 1, a = 0;
        while (e <= maxWindow) {
            a += std::abs(ref(e) - r);
            if (a > threshold)
                break;
            ++e;
        }
        return e;
    }
    int window(int smallest, int limit) const
    {
        const int w = std::min(std::max(smallest + p.firWindowOffset, p.firMinWindow), maxWindow);
        return std::min(w, limit);
    }
    int hsum(int k, int y, int x) const { return in.hsum(k, y, x); }
    int vsum(int k, int y, int x) const { return in.vsum(k, y, x); }

    Column vertical(int y, int x, int lumaTh, int chromaTh) const
    {
        int up = maxWindow + 1, down = maxWindow + 1;
        for (int k = 0; k < 3; ++k) {
            const int th = k == 2 ? lumaTh : chromaTh, r = hsum(k, y, x);
            up = std::min(up, extent(r, th, [&](int e) { return hsum(k, y - 2 * e, x); }));
            down = std::min(down, extent(r, th, [&](int e) { return hsum(k, y + 2 * e, x); }));
        }
        const int U = window(up, y / 2), D = window(down, (in.im->height - 1 - y) / 2);
        Column c{{0, 0, 0}, U + D + 1, U};
        for (int row = y - 2 * U; row <= y + 2 * D; row += 2) {
            c.sum[0] += in.c2(row, x);
            c.sum[1] += in.c1(row, x);
            c.sum[2] += in.g(row, x);
        }
        if (c.count > 3)
            for (int &s : c.sum)
                s = (s + 1) >> 1;
        return c;
    }

    void horizontalExtents(int y, int x, int lumaTh, int chromaTh, int &L, int &R) const
    {
        int left = maxWindow + 1, right = maxWindow + 1;
        for (int k = 0; k < 3; ++k) {
            const int th = k == 2 ? lumaTh : chromaTh, r = vsum(k, y, x);
            left = std::min(left, extent(r, th, [&](int e) { return vsum(k, y, x - 2 * e); }));
            right = std::min(right, extent(r, th, [&](int e) { return vsum(k, y, x + 2 * e); }));
        }
        L = window(left, x / 2);
        R = window(right, (in.im->width - 1 - x) / 2);
    }

    int brightness(int K, int T, int S, int N) const
    {
        const int shift = in.im->depth - 10;
        const int d1 = ((T - K) * p.mix[0] + (T - S) * p.mix[1]) >> 4;
        const int d2 = (p.mix[2] * (K - T) + (K - S) * p.mix[3]) >> 4;
        const int d3 = ((S - T) * p.mix[4] + (S - K) * p.mix[5]) >> 4;
        auto term = [&](int v, int offset) { return std::min(1023, (v >> shift) + offset); };
        int b = std::max({term(T + d1, p.offset1), term(K + d2, p.offset2), term(S + d3, p.offset3), 0});
        if (p.windowCountThreshold - N > 0)
            b -= (p.windowCountSlope * (p.windowCountThreshold - N)) >> 4;
        return b;
    }

    void desaturate(int b, int K, int &T, int &S) const
    {
        if (b >= p.lowLightThreshold)
            return;
        int w = std::clamp(((p.lowLightThreshold - b) * p.lowLightSlope) >> 6, 0, 64);
        if (p.lowLightFloor != 0)
            w = std::max(w, 64 - std::min(64, (p.lowLightFloor * b) >> 6));
        T += (w * (K - T)) >> 6;
        S += (w * (K - S)) >> 6;
    }
};

int grade(int sumUp, int m)
{
    if (sumUp < (m >> 1))
        return 0;
    if (sumUp < ((3 * m) >> 1))
        return 1;
    return sumUp >= ((5 * m) >> 1) ? 3 : 2;
}

} // namespace

img_t *chroma_den_fir(img_t *in, img_t *classes, OrleskPlusParam *p, int xOffset)
{
    if (!in || !classes || !p || in->width <= 0 || in->height <= 0 || classes->width < in->width ||
        classes->height < in->height)
        return nullptr;
    maskFir(*p);
    img_t *out = img_copy(in);
    if (!out)
        return nullptr;
    const Fir fir{EvenGrid(in), *p, xOffset, in->maxValue(), p->firMaxWindow < 4 ? p->firMaxWindow : 3};
    const int cols = (in->width + 1) / 2;
    std::vector<Column> row(static_cast<size_t>(cols));
    std::vector<int> luma(static_cast<size_t>(cols)), chroma(static_cast<size_t>(cols));
    for (int y = 0; y < in->height; y += 2) {
        for (int x = 0; x < in->width; x += 2) {
            const size_t i = size_t(x / 2);
            luma[i] = fir.thresholds(y, x, chroma[i]);
            row[i] = fir.vertical(y, x, luma[i], chroma[i]);
        }
        for (int x = 0; x < in->width; x += 2) {
            int L = 0, R = 0;
            fir.horizontalExtents(y, x, luma[size_t(x / 2)], chroma[size_t(x / 2)], L, R);
            int sum[3] = {0, 0, 0}, N = 0, sumUp = 0;
            for (int c = x - 2 * L; c <= x + 2 * R; c += 2) {
                const Column &col = row[size_t(c / 2)];
                const int scale = col.count >= 4 ? 2 : 1;
                for (int k = 0; k < 3; ++k)
                    sum[k] += col.sum[k] * scale;
                N += col.count;
                sumUp += col.up;
            }
            const int K = (sum[2] + N / 2) / N;
            int T = (sum[1] + N / 2) / N, S = (sum[0] + N / 2) / N;
            fir.desaturate(fir.brightness(K, T, S, N), K, T, S);
            const int top = in->maxValue();
            out->g[y][x] = short(std::clamp(K, 0, top));
            out->c1[y][x] = (unsigned short)std::clamp(T, 0, top);
            out->c2[y][x] = (unsigned short)std::clamp(S, 0, top);
            classes->g[y][x] = 0;
            classes->c2[y][x] = (unsigned short)std::min(L, 3);
            classes->c1[y][x] = (unsigned short)grade(sumUp, L + R + 1);
        }
    }
    return out;
}

// ---- recursive filter -----------------------------------------------------------

namespace {

int curve(int a, int n)
{
    if (n == 0)
        return 0;
    if (n & 1)
        a = (a * 3) >> 1;
    return std::clamp(a >> (7 - (n >> 1)), 0, 16);
}

int nibble(int field, int k)
{
    return (field >> (4 * k)) & 15;
}

// One pass's fields: 2-D or row.
struct IirPass {
    int abs, rel, base, lumaDist, chromaDist, lumaCurve, chromaCurve, boost;
};

void maskIir(OrleskPlusParam &p)
{
    for (int *f : {&p.iirRowAbs, &p.iir2dAbs})
        *f &= 0xfff;
    for (int *f : {&p.iirRowRel, &p.iir2dRel})
        *f &= 0xff;
    for (int *f : {&p.iirRowBase, &p.iir2dBase, &p.iirRowLumaDist, &p.iir2dLumaDist, &p.iirRowChromaDist,
                   &p.iir2dChromaDist, &p.iirRowLumaCurve, &p.iir2dLumaCurve, &p.iirRowChromaCurve,
                   &p.iir2dChromaCurve, &p.iirPreBlend})
        *f &= 0xfffff;
    for (int *f : {&p.iirRowBoost, &p.iir2dBoost})
        *f &= 0xf;
}

struct State {
    int g, c2, c1;
};

int classOf(const img_t *classes, int y, int x)
{
    const int c1 = classes->c1[y][x];
    if (c1 == 3 && classes->c2[y][x] == 3)
        return 4;
    return std::min(c1, 4);
}

void step(const IirPass &pass, const img_t *classes, int y, int x, State &s, const State &input, unsigned dither)
{
    const int k = classOf(classes, y, x);
    const int v = ((s.g * pass.rel) >> 10) + pass.abs;
    calc_iir(s.g, s.c2, s.c1, input.g, input.c2, input.c1, (v * nibble(pass.lumaDist, k)) >> 3,
             (v * nibble(pass.chromaDist, k)) >> 3, nibble(pass.lumaCurve, k), nibble(pass.chromaCurve, k),
             nibble(pass.base, k) + 1, pass.boost, dither);
}

State at(const img_t *im, int y, int x)
{
    return {im->g[y][x], im->c2[y][x], im->c1[y][x]};
}

void put(img_t *im, int y, int x, const State &s)
{
    im->g[y][x] = short(s.g);
    im->c2[y][x] = (unsigned short)s.c2;
    im->c1[y][x] = (unsigned short)s.c1;
}

void pass2d(const img_t *in, const img_t *classes, img_t *out, const OrleskPlusParam &p)
{
    const IirPass pass{p.iir2dAbs,        p.iir2dRel,       p.iir2dBase,          p.iir2dLumaDist,
                       p.iir2dChromaDist, p.iir2dLumaCurve, p.iir2dChromaCurve, p.iir2dBoost};
    unsigned dither = kDitherSeed;
    for (int y = 0; y < in->height; y += 2) {
        const int u = nibble(p.iirPreBlend, std::min(4, y >> 2)) + 1;
        State s{};
        for (int x = 0; x < in->width; x += 2) {
            const State ref = y == 0 ? at(in, 0, x) : at(out, y - 2, x);
            if (x == 0) {
                s = ref;
            } else {
                s.g += ((ref.g - s.g) * u) >> 4;
                s.c2 += ((ref.c2 - s.c2) * u) >> 4;
                s.c1 += ((ref.c1 - s.c1) * u) >> 4;
            }
            step(pass, classes, y, x, s, at(in, y, x), dither);
            put(out, y, x, s);
            dither = lfsr24(dither);
        }
    }
}

void passRows(const img_t *classes, img_t *out, const int *seam, const OrleskPlusParam &p)
{
    const IirPass pass{p.iirRowAbs,        p.iirRowRel,       p.iirRowBase,          p.iirRowLumaDist,
                       p.iirRowChromaDist, p.iirRowLumaCurve, p.iirRowChromaCurve, p.iirRowBoost};
    unsigned dither = kDitherSeed;
    for (int y = 0; y < out->height; y += 2) {
        State s = at(out, y, 0);
        if (seam) // the right part goes on from the left part's state
            s = {seam[3 * (y / 2)], seam[3 * (y / 2) + 1], seam[3 * (y / 2) + 2]};
        for (int x = 0; x < out->width; x += 2) {
            step(pass, classes, y, x, s, at(out, y, x), dither);
            put(out, y, x, s);
            dither = lfsr24(dither);
        }
    }
}

} // namespace

void calc_iir(int &G, int &C2, int &C1, int inG, int inC2, int inC1, int d, int e, int f, int g, int h, int l,
              unsigned dither)
{
    const int dg = G - inG;
    const int c = (((std::abs(dg - (C2 - inC2)) + std::abs(dg - (C1 - inC1))) >> 1) - e) >> 2;
    const int A = curve(c, g);
    const int B = curve((std::abs(inG - G) - d) >> 2, f);
    const int most = std::max(A, B);
    h += most;
    const int own = std::abs(C1 - G) + std::abs(C2 - G);
    const int input = std::abs(inC1 - inG) + std::abs(inC2 - inG);
    if (own < input && (own < ((e * l) >> 4) || l == 15))
        h = most + std::max(h / 2, most);
    const int k = std::clamp(h, 1, 16);
    auto move = [&](int s, int i) {
        const int x = (i - s) * k;
        const int stepped = (int(dither & 15) < (x & 15) && x < 65520) ? (x >> 4) + 1 : x >> 4;
        return std::clamp(s + stepped, 0, 4095);
    };
    G = move(G, inG);
    C2 = move(C2, inC2);
    C1 = move(C1, inC1);
}

img_t *chroma_den_iir(img_t *in, img_t *classes, int *seam, OrleskPlusParam *p)
{
    if (!in || !classes || !p || in->width <= 0 || in->height <= 0 || classes->width < in->width ||
        classes->height < in->height)
        return nullptr;
    maskIir(*p);
    img_t *out = img_copy(in);
    if (!out)
        return nullptr;
    pass2d(in, classes, out, *p);
    passRows(classes, out, seam, *p);
    return out;
}
