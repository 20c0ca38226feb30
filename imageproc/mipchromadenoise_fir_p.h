// The windowed chroma filter of the clear-pixel stage written once over a
// lane type of miplanes_p.h: int for one cell (an even row and column), or
// vector lanes for neighbouring cells of a row. Every build takes the same
// integer steps, so all give the same samples. Included by each build's file
// after its standard headers and, for the wide builds, after the target
// pragma; the shared records below are plain data, so that no build's code
// stands in for another's.
#pragma once

#include "mipchromadenoise.h"
#include "miplanes_p.h"

#include <algorithm>
#include <cstdlib>

namespace mip::fir {

// The quarter grid of even rows and columns: the image, and the three-tap
// sums of the signals s0 = C2 - G, s1 = C1 - G and s2 = G along rows and
// along columns, qw sums a grid row. Positions outside take the nearest even
// one inside.
struct Grid {
    const img_t *im;
    int lastRow, lastCol, qw, qh;
    const int *rowSum[3];
    const int *colSum[3];
};

// The frame's fields (masked) and constants.
struct Setup {
    const OrleskPlusParam *p;
    int xOffset, top, maxWindow;
};

// What the first pass over a row keeps of each cell, one array a field,
// indexed by the grid column.
struct Columns {
    int *sum[3]; // C2, C1, G down the window, halved past three rows and then doubled as the row pass weighs them
    int *count;
    int *up;
    int *luma, *chroma; // the thresholds
};

// The first pass (thresholds and sums down the window) and the second (sums
// across the window, the low-light term and the outputs) of the cells qx,
// qx + 1 ... of even row y, in blocks of 8 (16) while every read of the block
// lies inside the grid row (qx >= 3 and the last cell + 3 < qw). Answer the
// first cell left.
int columnsAvx2(const Grid &g, const Setup &s, const Columns &c, int y, int qx);
int cellsAvx2(const Grid &g, const Setup &s, const Columns &c, int y, int qx, img_t *out, img_t *classes);
int columnsAvx512(const Grid &g, const Setup &s, const Columns &c, int y, int qx);
int cellsAvx512(const Grid &g, const Setup &s, const Columns &c, int y, int qx, img_t *out, img_t *classes);

} // namespace mip::fir

namespace {

// How far the window may grow from a reference before the accumulated
// difference passes the threshold; ref(e) reads the three-tap sum e steps away.
template <typename T, typename Ref> T firExtent(const mip::fir::Setup &s, T r, T threshold, const Ref &ref)
{
    T e = 1, a = 0, open = 1;
    for (int step = 1; step <= s.maxWindow; ++step) {
        a = a + vabs(ref(step) - r);
        open = select(gt(a, threshold), T(0), open);
        e = e + open;
    }
    return e;
}

template <typename T> T firWindow(const mip::fir::Setup &s, T smallest, T limit)
{
    const T w = vmin(vmax(smallest + s.p->firWindowOffset, T(s.p->firMinWindow)), T(s.maxWindow));
    return vmin(w, limit);
}

// The first pass of the cells at column x of even row y: a reads the grid
// around them (see the accessors below) and writes their columns.
template <typename T, typename A> void firColumn(const mip::fir::Grid &g, const mip::fir::Setup &s, const A &a, int y)
{
    const OrleskPlusParam &p = *s.p;
    const T m = (a.g(y - 2, -1) + a.g(y - 2, 0) * 2 + a.g(y - 2, 1) + a.g(y, -1) * 2 + a.g(y, 0) * 4 + a.g(y, 1) * 2 +
                 a.g(y + 2, -1) + a.g(y + 2, 0) * 2 + a.g(y + 2, 1)) >>
                4;
    const T radial = vmax(vabs(a.xs() + (s.xOffset - p.centreX)), T(std::abs(y - p.centreY)));
    const T chroma = vclamp<T>(((m * p.firChromaRel) >> 8) + p.firChromaAbs +
                                   ((radial * p.firCornerGain) >> (p.firCornerShift + 6)),
                               0, s.top);
    const T luma = vmin(T(s.top), p.firLumaAbs + ((m * p.firLumaRel) >> 8));
    T up = s.maxWindow + 1, down = s.maxWindow + 1;
    for (int k = 0; k < 3; ++k) {
        const T th = k == 2 ? luma : chroma, r = a.hsum(k, y);
        up = vmin(up, firExtent(s, r, th, [&](int e) { return a.hsum(k, y - 2 * e); }));
        down = vmin(down, firExtent(s, r, th, [&](int e) { return a.hsum(k, y + 2 * e); }));
    }
    const T U = firWindow(s, up, T(y / 2)), D = firWindow(s, down, T((g.im->height - 1 - y) / 2));
    T sum[3] = {0, 0, 0};
    for (int d = -s.maxWindow; d <= s.maxWindow; ++d) {
        const auto inside = both(ge(T(d), -U), ge(D, T(d)));
        sum[0] = sum[0] + select(inside, a.c2(y + 2 * d), T(0));
        sum[1] = sum[1] + select(inside, a.c1(y + 2 * d), T(0));
        sum[2] = sum[2] + select(inside, a.g(y + 2 * d, 0), T(0));
    }
    const T count = U + D + 1;
    const auto tall = gt(count, T(3)); // halved, and weighed twice across
    for (int k = 0; k < 3; ++k) {
        const T halved = (sum[k] + 1) >> 1;
        a.put(a.columns().sum[k], select(tall, halved + halved, sum[k]));
    }
    a.put(a.columns().count, count);
    a.put(a.columns().up, U);
    a.put(a.columns().luma, luma);
    a.put(a.columns().chroma, chroma);
}

template <typename T> T firBrightness(const mip::fir::Grid &g, const OrleskPlusParam &p, T K, T Tc, T S, T N)
{
    const int shift = g.im->depth - 10;
    const T d1 = ((Tc - K) * p.mix[0] + (Tc - S) * p.mix[1]) >> 4;
    const T d2 = ((K - Tc) * p.mix[2] + (K - S) * p.mix[3]) >> 4;
    const T d3 = ((S - Tc) * p.mix[4] + (S - K) * p.mix[5]) >> 4;
    auto term = [&](T v, int offset) { return vmin(T(1023), (v >> shift) + offset); };
    const T b = vmax(vmax(term(Tc + d1, p.offset1), term(K + d2, p.offset2)), vmax(term(S + d3, p.offset3), T(0)));
    const T few = T(p.windowCountThreshold) - N;
    return select(gt(few, T(0)), b - ((few * p.windowCountSlope) >> 4), b);
}

// The second pass of the cells at column x of even row y.
template <typename T, typename A> void firCell(const mip::fir::Grid &g, const mip::fir::Setup &s, const A &a, int y)
{
    const OrleskPlusParam &p = *s.p;
    const mip::fir::Columns &c = a.columns();
    const T lumaTh = a.field(c.luma, 0), chromaTh = a.field(c.chroma, 0);
    T left = s.maxWindow + 1, right = s.maxWindow + 1;
    for (int k = 0; k < 3; ++k) {
        const T th = k == 2 ? lumaTh : chromaTh, r = a.vsum(k, y, 0);
        left = vmin(left, firExtent(s, r, th, [&](int e) { return a.vsum(k, y, -e); }));
        right = vmin(right, firExtent(s, r, th, [&](int e) { return a.vsum(k, y, e); }));
    }
    const T qx = a.qxs();
    const T L = firWindow(s, left, qx), R = firWindow(s, right, T((g.im->width - 1) / 2) - qx);
    T sum[3] = {0, 0, 0}, N = 0, sumUp = 0;
    for (int d = -s.maxWindow; d <= s.maxWindow; ++d) {
        const auto inside = both(ge(T(d), -L), ge(R, T(d)));
        for (int k = 0; k < 3; ++k)
            sum[k] = sum[k] + select(inside, a.field(c.sum[k], d), T(0));
        N = N + select(inside, a.field(c.count, d), T(0));
        sumUp = sumUp + select(inside, a.field(c.up, d), T(0));
    }
    const T K = quotient(sum[2] + (N >> 1), N);
    T Tc = quotient(sum[1] + (N >> 1), N), S = quotient(sum[0] + (N >> 1), N);
    // low light: the colour moves toward the grey of the window
    const T b = firBrightness(g, p, K, Tc, S, N);
    T w = vclamp<T>(((T(p.lowLightThreshold) - b) * p.lowLightSlope) >> 6, 0, 64);
    if (p.lowLightFloor != 0)
        w = vmax(w, T(64) - vmin(T(64), (b * p.lowLightFloor) >> 6));
    const auto dark = gt(T(p.lowLightThreshold), b);
    Tc = select(dark, Tc + ((w * (K - Tc)) >> 6), Tc);
    S = select(dark, S + ((w * (K - S)) >> 6), S);
    const T m = L + R + 1;
    const T grade = select(gt(m >> 1, sumUp), T(0),
                           select(gt((m * 3) >> 1, sumUp), T(1), select(ge(sumUp, (m * 5) >> 1), T(3), T(2))));
    a.write(y, vclamp<T>(K, 0, s.top), vclamp<T>(Tc, 0, s.top), vclamp<T>(S, 0, s.top), vmin(L, T(3)), grade);
}

// The cells of C::n neighbouring grid columns from x: every read inside the
// grid row, rows clamped to the grid.
template <typename C> struct FirCells {
    using T = typename C::T;
    const mip::fir::Grid &grid;
    const mip::fir::Columns &cols;
    img_t *out, *classes;
    int x0; // image column of the first cell

    int row(int y) const { return std::clamp(y, 0, grid.lastRow); }
    size_t at(int y, int dq) const { return size_t(row(y) / 2) * size_t(grid.qw) + size_t(x0 / 2 + dq); }
    T g(int y, int dq) const { return C::evens(grid.im->g[row(y)] + x0 + 2 * dq); }
    T c1(int y) const { return C::evensU(grid.im->c1[row(y)] + x0); }
    T c2(int y) const { return C::evensU(grid.im->c2[row(y)] + x0); }
    T hsum(int k, int y) const { return C::loadInts(grid.rowSum[k] + at(y, 0)); }
    T vsum(int k, int y, int dq) const { return C::loadInts(grid.colSum[k] + at(y, dq)); }
    T qxs() const { return C::iota() + x0 / 2; }
    T xs() const { return qxs() + qxs(); }
    const mip::fir::Columns &columns() const { return cols; }
    T field(const int *a, int dq) const { return C::loadInts(a + x0 / 2 + dq); }
    void put(int *a, T v) const { C::storeInts(a + x0 / 2, v); }
    void write(int y, T K, T Tc, T S, T width, T grade) const
    {
        C::storeEvens(out->g[y] + x0, K);
        C::storeEvens(reinterpret_cast<short *>(out->c1[y]) + x0, Tc);
        C::storeEvens(reinterpret_cast<short *>(out->c2[y]) + x0, S);
        C::storeEvens(classes->g[y] + x0, T(0));
        C::storeEvens(reinterpret_cast<short *>(classes->c2[y]) + x0, width);
        C::storeEvens(reinterpret_cast<short *>(classes->c1[y]) + x0, grade);
    }
};

template <typename C> MIP_LANES_FLATTEN int firColumnBlocks(const mip::fir::Grid &g, const mip::fir::Setup &s,
                                          const mip::fir::Columns &c, int y, int qx)
{
    for (; qx >= 3 && qx + C::n - 1 + 3 < g.qw; qx += C::n)
        firColumn<typename C::T>(g, s, FirCells<C>{g, c, nullptr, nullptr, 2 * qx}, y);
    return qx;
}

template <typename C> MIP_LANES_FLATTEN int firCellBlocks(const mip::fir::Grid &g, const mip::fir::Setup &s,
                                        const mip::fir::Columns &c, int y, int qx, img_t *out, img_t *classes)
{
    for (; qx >= 3 && qx + C::n - 1 + 3 < g.qw; qx += C::n)
        firCell<typename C::T>(g, s, FirCells<C>{g, c, out, classes, 2 * qx}, y);
    return qx;
}

} // namespace
