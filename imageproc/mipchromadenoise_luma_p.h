// The clear-pixel luma filter written once over a lane type: int for one
// pixel, or a vector of 32-bit lanes for neighbouring pixels of a row. Every
// build (plain, SSE2, AVX2, AVX-512) takes the same integer steps, so all give
// the same samples. Included by each build's file after its standard headers
// and, for the wide builds, after the target pragma: everything here has
// internal linkage, so no build's code stands in for another's.
#pragma once

#include "mipchromadenoise.h"

#include "miplanes_p.h"

#include <algorithm>
#include <cstdlib>

namespace mip::luma {

// Row y's pixels from x in blocks of 8 (16) lanes while every read stays
// inside the row ends; rows points at row y - 3 and dither advances one step
// a pixel. Answers the first pixel left.
int blocksAvx2(const short *const *rows, unsigned short *out, int x, int width, const OrleskPlusParam &p,
               unsigned &dither);
int blocksAvx512(const short *const *rows, unsigned short *out, int x, int width, const OrleskPlusParam &p,
                 unsigned &dither);

} // namespace mip::luma

namespace {

// The eight principal directions as (row, column) steps: E, NE, N, NW, W, SW, S, SE.
constexpr int kDir[8][2] = {{0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}};
constexpr int kWeights[17] = {31, 33, 35, 38, 41, 45, 49, 54, 60, 68, 79, 93, 114, 146, 205, 341, 511};

inline int weightOf(int excluded)
{
    return kWeights[excluded / 2];
}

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
        // 3 p1 + 3 p2 + 2 p3 in additions, which vector lanes do faster than products
        d.value[i] = (d.pair[i] + d.pair[i] + d.pair[i] + p3 + p3) >> 3;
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
        const T ab = a + b;
        d.value[8 + i] = (ab + ab + ab + e + e) >> 3;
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

// Row y's pixels from x in blocks of C::n; see blocksAvx2.
template <typename C> struct LumaNeighbourhood {
    const short *const *rows; // row y - 3
    int x;
    typename C::T at(int dy, int dx) const { return C::load(rows[dy + 3] + x + dx); }
};

template <typename C>
MIP_LANES_FLATTEN int lumaBlocks(const short *const *rows, unsigned short *out, int x, int width, const OrleskPlusParam &p,
               unsigned &dither)
{
    using T = typename C::T;
    for (; x >= 3 && x + C::n + 2 < width; x += C::n) {
        int d[C::n];
        for (int &k : d) {
            k = int(dither);
            dither = lfsr24(dither);
        }
        const T v = lumaSample<T>(LumaNeighbourhood<C>{rows, x}, p, C::loadInts(d));
        C::storeNarrow(reinterpret_cast<short *>(out) + x, v);
    }
    return x;
}

} // namespace
