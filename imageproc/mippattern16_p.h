// The two passes of the pattern-recognition demosaic in 16-bit lanes, written
// once over a word-lane type W for rows whose samples stay inside
// -8192..8191: then every sum of four fits and the wider sums are formed from
// halves and remainders without wrapping, bit for bit the 32-bit results.
// W (mipavx2_pattern16.cpp, mipavx512_pattern.cpp) supplies n lanes of V,
// lane masks M with | ^ and ~, and the operations below; include this after
// the file's target pragma. Everything here has internal linkage.
#pragma once

#include "mipavx2_p.h"

namespace {

template <typename W> typename W::V sum4(typename W::V a, typename W::V b, typename W::V c, typename W::V d)
{
    return W::add(W::add(a, b), W::add(c, d));
}

// (a + b) >> 3 for a and b that fit while their sum need not.
template <typename W> typename W::V sumShift3(typename W::V a, typename W::V b)
{
    const typename W::V carry = W::band(W::band(a, b), W::set1(1));
    return W::sra(W::add(W::add(W::sra(a, 1), W::sra(b, 1)), carry), 2);
}

// (a - b) >> 2 likewise: the quarters less one when b's remainder is larger.
template <typename W> typename W::V differenceShift2(typename W::V a, typename W::V b)
{
    const typename W::V three = W::set1(3);
    const typename W::V quarters = W::sub(W::sra(a, 2), W::sra(b, 2));
    return W::lessOne(quarters, W::gt(W::band(b, three), W::band(a, three)));
}

// The pattern-recognition green of n sites from their four neighbours n, w,
// e, s and the two sums of four (each plus two) of the wider ring.
template <typename W>
typename W::V patternGreen(typename W::V n, typename W::V w, typename W::V e, typename W::V s, typename W::V q1,
                           typename W::V q2)
{
    using V = typename W::V;
    using M = typename W::M;
    const V mean = W::sra(W::add(sum4<W>(n, w, e, s), W::set1(2)), 2);
    const M pn = W::gt(n, mean), pw = W::gt(w, mean), pe = W::gt(e, mean), ps = W::gt(s, mean);
    const V a = W::max(W::min(n, w), W::min(e, s)), b = W::min(W::max(n, w), W::max(e, s));
    const V lo = W::min(a, b), hi = W::max(a, b), sum = W::add(hi, lo);
    const V t1 = W::sub(sum, W::sra(q1, 2));
    const V t2 = W::sub(sum, W::sra(q2, 2));
    const V t3 = W::sub(W::add(mean, mean), sumShift3<W>(q1, q2));
    // Two neighbours above the mean (the four cannot all be): an even number
    // of them, not none. Which two follows from whether W, or else E, goes
    // with N; none: N itself.
    const M any = pn | pw | pe | ps, two = W::butNot(any, pn ^ pw ^ pe ^ ps);
    V t = W::select(pn ^ pe, t3, t2);
    t = W::select(pn ^ pw, t, t1);
    t = W::min(W::max(t, lo), hi);
    return W::select(any, W::select(two, t, W::sra(sum, 1)), n);
}

// The green of the sites of a row, every column at once: blocks of n
// columns from the site x, the green samples between the sites kept.
template <typename W>
int greenBlocks(const short *uu, const short *u, const short *c, const short *d, const short *dd, short *green, int x,
                int w2)
{
    using V = typename W::V;
    const int end = x + (w2 - x - 2) / W::n * W::n; // reads reach two columns past each block
    const V plus2 = W::set1(2);
    for (; x < end; x += W::n) {
        // uu[x + 1], u[x + 2], d[x - 2], dd[x - 1] and the mirrored four, each plus two
        const V q1 = W::add(sum4<W>(W::load(uu + x + 1), W::load(u + x + 2), W::load(d + x - 2), W::load(dd + x - 1)),
                            plus2);
        const V q2 = W::add(sum4<W>(W::load(uu + x - 1), W::load(u + x - 2), W::load(d + x + 2), W::load(dd + x + 1)),
                            plus2);
        const V g = patternGreen<W>(W::load(u + x), W::load(c + x - 1), W::load(c + x + 1), W::load(d + x), q1, q2);
        W::store(green + x, W::select(W::evenLanes(), g, W::load(c + x)));
    }
    return x;
}

// The same from column planes, one lane per site (see avx2::SiteRows).
template <typename W> int greenSites(const mip::avx2::SiteRows &r, short *green, int i, int w2)
{
    using V = typename W::V;
    const auto interleave = W::interleaver();
    const V plus2 = W::set1(2);
    const int p = r.p;
    // site i is column 2 i + p; a block reads columns 2 i + p - 2 .. 2 i + p + 2 n
    for (; 2 * i + p + 2 * W::n <= w2 - 1; i += W::n) {
        const short *uu = r.others[0] + i + p, *u = r.sites[1] + i, *c = r.others[2] + i + p, *d = r.sites[3] + i,
                    *dd = r.others[4] + i + p;
        // the other planes at i + p hold the column right of site i
        const V e = W::load(c);
        const V q1 = W::add(sum4<W>(W::load(uu), W::load(u + 1), W::load(d - 1), W::load(dd - 1)), plus2);
        const V q2 = W::add(sum4<W>(W::load(uu - 1), W::load(u - 1), W::load(d + 1), W::load(dd)), plus2);
        const V g = patternGreen<W>(W::load(u), W::load(c - 1), e, W::load(d), q1, q2);
        // each site, then the green sample right of it
        W::storeInterleaved(green + 2 * i + p, g, e, interleave);
    }
    return i;
}

// The colour differences of the second pass, every column at once: own and
// cross colour of each column from x in blocks of n while the block's last
// column stays left of w2 - 1.
template <typename W>
int differenceBlocks(const short *u, const short *c, const short *d, const short *gU, const short *g, const short *gD,
                     short *own, short *cross, int x, int w2, int greenParity)
{
    using V = typename W::V;
    const int end = x + (w2 - x - 1) / W::n * W::n;
    const typename W::M greens = ((x ^ greenParity) & 1) == 0 ? W::evenLanes() : ~W::evenLanes();
    for (; x < end; x += W::n) {
        const V c0 = W::load(c + x), g0 = W::load(g + x);
        const V h = W::sub(W::add(W::load(c + x - 1), W::load(c + x + 1)), W::add(W::load(g + x - 1), W::load(g + x + 1)));
        const V v = W::sub(W::add(W::load(u + x), W::load(d + x)), W::add(W::load(gU + x), W::load(gD + x)));
        const V diag = differenceShift2<W>(
            sum4<W>(W::load(u + x - 1), W::load(u + x + 1), W::load(d + x - 1), W::load(d + x + 1)),
            sum4<W>(W::load(gU + x - 1), W::load(gU + x + 1), W::load(gD + x - 1), W::load(gD + x + 1)));
        const V ownGreen = W::add(W::sra(h, 1), g0);
        const V crossGreen = W::add(W::sra(v, 1), g0);
        const V crossOther = W::add(diag, g0);
        W::store(own + x, W::select(greens, ownGreen, c0));
        W::store(cross + x, W::select(greens, crossGreen, crossOther));
    }
    return x;
}

// The same from column planes, each lane computing only its column's kind
// (see avx2::DifferenceRows).
template <typename W>
int differenceSites(const mip::avx2::DifferenceRows &r, short *own, short *cross, int j, int w2)
{
    using V = typename W::V;
    using mip::avx2::planesOf;
    const auto interleave = W::interleaver();
    const int q = r.greenParity;
    // columns 2 j .. 2 j + 2 n - 1; reads reach 2 j - 1 .. 2 j + 2 n
    for (; 2 * j + 2 * W::n <= w2 - 1; j += W::n) {
        const mip::avx2::PlanePair u = planesOf(r, 0, j), c = planesOf(r, 1, j), d = planesOf(r, 2, j);
        const mip::avx2::PlanePair gU = planesOf(r, 3, j), g = planesOf(r, 4, j), gD = planesOf(r, 5, j);
        // green site j is column 2 j + q; its left and right neighbours are
        // other columns j - 1 + q and j + q; other column j is 2 j + 1 - q,
        // its neighbours green sites j - q and j + 1 - q
        const V g0 = W::load(g.green);
        const V h = W::sub(W::add(W::load(c.other - 1 + q), W::load(c.other + q)),
                           W::add(W::load(g.other - 1 + q), W::load(g.other + q)));
        const V v = W::sub(W::add(W::load(u.green), W::load(d.green)), W::add(W::load(gU.green), W::load(gD.green)));
        const V diag = differenceShift2<W>(
            sum4<W>(W::load(u.green - q), W::load(u.green + 1 - q), W::load(d.green - q), W::load(d.green + 1 - q)),
            sum4<W>(W::load(gU.green - q), W::load(gU.green + 1 - q), W::load(gD.green - q),
                    W::load(gD.green + 1 - q)));
        const V ownGreen = W::add(W::sra(h, 1), g0);
        const V crossGreen = W::add(W::sra(v, 1), g0);
        const V ownOther = W::load(c.other), crossOther = W::add(diag, W::load(g.other));
        // back to column order, even columns first in each pair
        W::storeInterleaved(own + 2 * j, q ? ownOther : ownGreen, q ? ownGreen : ownOther, interleave);
        W::storeInterleaved(cross + 2 * j, q ? crossOther : crossGreen, q ? crossGreen : crossOther, interleave);
    }
    return j;
}

} // namespace
