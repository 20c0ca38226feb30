// The green estimates of the clear-pixel demosaic written once over a lane
// type of miplanes_p.h: int for one site, or vector lanes for neighbouring
// sites of a row (two samples apart). Every build takes the same integer
// steps, so all give the same samples. Included by each build's file after
// its standard headers and, for the wide builds, after the target pragma.
#pragma once

#include "miplanes_p.h"

#include <cstddef>

namespace mip::rgbc {

// The frames the green stages read and write, and the flatness limit as an
// int: an activity d counts as flat when d < flatBelow.
struct GreenRows {
    const short *in;
    short *grid;
    short *work;
    ptrdiff_t stride;
    int flatBelow;
};

// The clear sites (cells) x, x + 2 ... of row y in blocks of 8 (16) while the
// block's last site is at most last and, for clear sites, its 10 x 10 block
// lies inside the frame (the caller checks the rows); answer the first site
// left.
int clearBlocksAvx2(const GreenRows &g, int y, int x, int last);
int clearBlocksAvx512(const GreenRows &g, int y, int x, int last);
// The same for the red and blue sites of row y.
int colourBlocksAvx2(const GreenRows &g, int y, int x, int last);
int colourBlocksAvx512(const GreenRows &g, int y, int x, int last);

} // namespace mip::rgbc

namespace {

// Green at a clear site from its 10 x 10 block A (the site at (4, 4)), and
// the direction code: 0 flat, 1 anti-diagonal, 2 vertical, 3 diagonal, 4
// horizontal.
template <typename T, typename B> T greenAtClear(const B &A, int flatBelow, T &code)
{
    const T a44 = A(4, 4) + A(4, 4);
    const T Wh = vabs(((a44 - A(4, 2) - A(4, 6)) >> 1) + ((A(2, 4) + A(2, 4) - A(2, 2) - A(2, 6)) >> 2) +
                      ((A(6, 4) + A(6, 4) - A(6, 2) - A(6, 6)) >> 2)) +
                 vabs((A(5, 4) + A(5, 4) + A(3, 4) + A(3, 4) - A(5, 2) - A(5, 6) - A(3, 2) - A(3, 6)) >> 1) +
                 vabs(((A(4, 3) - A(4, 5)) >> 1) + ((A(2, 3) - A(2, 5)) >> 2) + ((A(6, 3) - A(6, 5)) >> 2));
    const T Wv = vabs(((a44 - A(2, 4) - A(6, 4)) >> 1) + ((A(4, 2) + A(4, 2) - A(2, 2) - A(6, 2)) >> 2) +
                      ((A(4, 6) + A(4, 6) - A(2, 6) - A(6, 6)) >> 2)) +
                 vabs((A(4, 5) + A(4, 5) + A(4, 3) + A(4, 3) - A(2, 5) - A(6, 5) - A(2, 3) - A(6, 3)) >> 1) +
                 vabs(((A(3, 4) - A(5, 4)) >> 1) + ((A(3, 2) - A(5, 2)) >> 2) + ((A(3, 6) - A(5, 6)) >> 2));
    const T Wa = vabs(((a44 - A(2, 6) - A(6, 2)) >> 1) + ((A(2, 2) + A(2, 2) - A(0, 4) - A(4, 0)) >> 2) +
                      ((A(6, 6) + A(6, 6) - A(4, 8) - A(8, 4)) >> 2)) +
                 vabs((A(5, 5) + A(5, 5) + A(3, 3) + A(3, 3) - A(7, 3) - A(3, 7) - A(1, 5) - A(5, 1)) >> 1) +
                 vabs(((A(3, 5) - A(5, 3)) >> 1) + ((A(1, 3) - A(3, 1)) >> 2) + ((A(5, 7) - A(7, 5)) >> 2));
    const T Wd = vabs(((a44 - A(2, 2) - A(6, 6)) >> 1) + ((A(2, 6) + A(2, 6) - A(0, 4) - A(4, 8)) >> 2) +
                      ((A(6, 2) + A(6, 2) - A(4, 0) - A(8, 4)) >> 2)) +
                 vabs((A(5, 3) + A(5, 3) + A(3, 5) + A(3, 5) - A(3, 1) - A(7, 5) - A(1, 3) - A(5, 7)) >> 1) +
                 vabs(((A(3, 3) - A(5, 5)) >> 1) + ((A(1, 5) - A(3, 7)) >> 2) + ((A(5, 1) - A(7, 3)) >> 2));
    const T most = vmax(vmax(Wh, Wv), vmax(Wa, Wd)), least = vmin(vmin(Wh, Wv), vmin(Wa, Wd));
    const T four = (A(3, 3) + A(3, 5) + A(5, 3) + A(5, 5)) >> 2;
    // the least activity wins; of equal ones vertical before anti-diagonal,
    // then diagonal, then horizontal
    const auto vertical = gt(Wa, Wv);
    T best = select(vertical, Wv, Wa);
    T c = select(vertical, T(2), T(1));
    T green = select(vertical, ((a44 - A(4, 2) - A(4, 6)) >> 3) + four,
                     ((A(3, 5) + A(5, 3)) >> 1) + ((a44 - A(6, 2) - A(2, 6)) >> 3));
    const auto diagonal = gt(best, Wd);
    best = select(diagonal, Wd, best);
    c = select(diagonal, T(3), c);
    green = select(diagonal, ((a44 - A(2, 2) - A(6, 6)) >> 3) + ((A(3, 3) + A(5, 5)) >> 1), green);
    const auto horizontal = gt(best, Wh);
    c = select(horizontal, T(4), c);
    green = select(horizontal, ((a44 - A(2, 4) - A(6, 4)) >> 3) + four, green);
    const auto flat = gt(T(flatBelow), most - least);
    code = select(flat, T(0), c);
    return select(flat, four, green);
}

// Activity around a red or blue site: s(a, b) is the sample a rows and b
// columns away, or its transpose for the vertical activity.
template <typename T, typename S> T activity(const S &s, T &laplace)
{
    laplace = s(0, 0) + s(0, 0) - s(0, -2) - s(0, 2);
    return vabs((laplace >> 1) + ((s(-2, 0) + s(-2, 0) - s(-2, -2) - s(-2, 2)) >> 2) +
                ((s(2, 0) + s(2, 0) - s(2, -2) - s(2, 2)) >> 2)) +
           vabs(((s(-1, 0) + s(-1, 0) - s(-1, -2) - s(-1, 2)) + (s(1, 0) + s(1, 0) - s(1, -2) - s(1, 2))) >> 1) +
           vabs(((s(-1, -1) - s(-1, 1)) >> 2) + ((s(1, -1) - s(1, 1)) >> 2) + ((s(-3, -1) - s(-3, 1)) >> 2) +
                ((s(3, -1) - s(3, 1)) >> 2));
}

// Green at a red or blue site: along the calmer axis of the green grid,
// or the mean of the four when both are flat. in(r, q) and in(q, r) read the
// input around the site (r rows down, q columns right), grid the green grid.
template <typename T, typename In, typename Transposed, typename Grid>
T colourGreen(const In &in, const Transposed &transposed, const Grid &grid, int flatBelow)
{
    T lh = 0, lv = 0;
    const T mh = activity(in, lh);
    const T mv = activity(transposed, lv);
    const T left = grid(0, -1), right = grid(0, 1), up = grid(-1, 0), down = grid(1, 0);
    const T along = select(gt(mv, mh), ((left + right) >> 1) + (lh >> 3), ((up + down) >> 1) + (lv >> 3));
    const auto bothFlat = both(gt(T(flatBelow), mh), gt(T(flatBelow), mv));
    return select(bothFlat, (left + right + up + down) >> 2, along);
}

// Samples of C::n neighbouring sites, two apart, at (r, c) from p: rows
// down and columns right, or the transpose.
template <typename C, bool transposed = false> struct SitesAt {
    const short *p;
    ptrdiff_t stride;
    typename C::T operator()(int r, int c) const
    {
        return C::evens(p + (transposed ? c * stride + r : r * stride + c));
    }
};

// The clear sites x, x + 2 ... of row y in blocks of C::n; see clearBlocksAvx2.
template <typename C> MIP_LANES_FLATTEN int clearBlocks(const mip::rgbc::GreenRows &g, int y, int x, int last)
{
    using T = typename C::T;
    const ptrdiff_t st = g.stride;
    for (; x + 2 * (C::n - 1) <= last; x += 2 * C::n) {
        T code;
        const T green = greenAtClear<T>(SitesAt<C>{g.in + (y - 4) * st + x - 4, st}, g.flatBelow, code);
        C::storeEvens(g.grid + y * st + x, green);
        C::storeEvens(g.grid + (y + 1) * st + x + 1, C::evens(g.in + (y + 1) * st + x + 1));
        const T pair = code * 65537; // the code in both halves: a cell's two columns
        C::store(g.work + y * st + x, pair);
        C::store(g.work + (y + 1) * st + x, pair);
    }
    return x;
}

// The red and blue sites x, x + 2 ... of row y in blocks of C::n.
template <typename C> MIP_LANES_FLATTEN int colourBlocks(const mip::rgbc::GreenRows &g, int y, int x, int last)
{
    using T = typename C::T;
    const ptrdiff_t st = g.stride;
    for (; x + 2 * (C::n - 1) <= last; x += 2 * C::n) {
        const short *c = g.in + y * st + x;
        const T green = colourGreen<T>(SitesAt<C>{c, st}, SitesAt<C, true>{c, st},
                                       SitesAt<C>{g.grid + y * st + x, st}, g.flatBelow);
        C::storeEvens(g.grid + y * st + x, green);
    }
    return x;
}

} // namespace
