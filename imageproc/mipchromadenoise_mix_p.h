// The luma mix of the clear-pixel stage written once over a lane type of
// miplanes_p.h: int for one pixel, or vector lanes for neighbouring pixels of
// a row. Every build takes the same integer steps (the two divisions are
// exact in doubles), so all give the same samples. Included by each build's
// file after its standard headers and, for the wide builds, after the target
// pragma.
#pragma once

#include "mipchromadenoise.h"
#include "miplanes_p.h"

namespace mip::mix {

// Pixels x, x + 1 ... of one row in blocks of 8 (16) while the block lies
// inside the row; the fields masked. Answer the first pixel left.
int rowAvx2(const OrleskPlusParam &p, short *g, unsigned short *c1, unsigned short *c2, const unsigned short *luma,
            int x, int width);
int rowAvx512(const OrleskPlusParam &p, short *g, unsigned short *c1, unsigned short *c2, const unsigned short *luma,
              int x, int width);

} // namespace mip::mix

namespace {

// One pixel (lane) of the mix: e, l, f the colour's C1, G, C2 and g0 the
// denoised luma; g, e and f become the output.
template <typename T> void mixPixel(const OrleskPlusParam &p, T &e, T &l, T &f, T g0)
{
    const T h = ((g0 * p.mixRelLimit) >> 5) + p.mixAbsLimit;
    const T g = vclamp<T>(g0 + ((vclamp(l - g0, -h, h) * p.mixStrength) >> 5), 0, 4095);
    const T m = vabs(l - g);
    const T o = p.mixRatio <= 62 ? select(gt(g, T(0)), vmin(T(16), quotient(m * (p.mixRatio * 16), vmax(g, T(1)))), T(16))
                                 : T(16);
    const T lf = vmax(l, T(p.mixFloor));
    T t = select(gt(lf, T(0)), vmin(T(511), quotient((lf >> 1) + m * o * 16, vmax(lf, T(1)))), T(511));
    t = select(gt(l, g), -t, t);
    e = vclamp<T>(g + e - l + ((t * (e - l) + 128) >> 8), 0, 4095);
    f = vclamp<T>(g + f - l + ((t * (f - l) + 128) >> 8), 0, 4095);
    l = g;
}

template <typename C> MIP_LANES_FLATTEN int mixBlocks(const OrleskPlusParam &p, short *g, unsigned short *c1, unsigned short *c2,
                                    const unsigned short *luma, int x, int width)
{
    using T = typename C::T;
    for (; x + C::n <= width; x += C::n) {
        T e = C::load(c1 + x), l = C::load(g + x), f = C::load(c2 + x);
        mixPixel<T>(p, e, l, f, C::load(luma + x));
        C::storeNarrow(g + x, l);
        C::storeNarrow(reinterpret_cast<short *>(c1) + x, e);
        C::storeNarrow(reinterpret_cast<short *>(c2) + x, f);
    }
    return x;
}

} // namespace
