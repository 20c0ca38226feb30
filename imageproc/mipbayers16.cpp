#include "mipbayers16.h"
#include "mipalloc.h"
#include "mipavx2_p.h"
#include "mipbayers16_p.h"
#include "mipsse2_p.h"

#include <climits>
#include <cstring>
#include <type_traits>

using namespace mip;

namespace {

void fillZero(short *plane, int width)
{
    std::memset(plane, 0, sizeof(short) * size_t(width));
}

// Copies the samples of one column parity into a plane, zero elsewhere.
void keepParity(const short *c, short *plane, int width, int parity)
{
    for (int x = 0; x < width; ++x)
        plane[x] = (x & 1) == parity ? c[x] : short(0);
}

} // namespace

MIP_ROW_KERNEL(DemosaicRowBlack_S12)
{
    (void)uu, (void)u, (void)c, (void)d, (void)dd;
    fillZero(first, width);
    fillZero(second, width);
    fillZero(third, width);
}

MIP_ROW_KERNEL(DemosaicRowBayerGray_S12)
{
    (void)uu, (void)u, (void)d, (void)dd;
    for (short *plane : {first, second, third})
        std::memcpy(plane, c, sizeof(short) * size_t(width));
}

MIP_ROW_KERNEL(DemosaicRowBayerColor_GR_S12)
{
    (void)uu, (void)u, (void)d, (void)dd;
    keepParity(c, first, width, 1);
    keepParity(c, second, width, 0);
    fillZero(third, width);
}

MIP_ROW_KERNEL(DemosaicRowBayerColor_BG_S12)
{
    (void)uu, (void)u, (void)d, (void)dd;
    fillZero(first, width);
    keepParity(c, second, width, 1);
    keepParity(c, third, width, 0);
}

MIP_ROW_KERNEL(DemosaicRowBayerGreen_GR_S12)
{
    (void)uu, (void)u, (void)d, (void)dd;
    fillZero(first, width);
    keepParity(c, second, width, 0);
    fillZero(third, width);
}

MIP_ROW_KERNEL(DemosaicRowBayerGreen_BG_S12)
{
    (void)uu, (void)u, (void)d, (void)dd;
    fillZero(first, width);
    keepParity(c, second, width, 1);
    fillZero(third, width);
}

// The clear samples of GR rows (even columns) in grey, the red ones in red.
MIP_ROW_KERNEL(DemosaicRowRgbcColor_GR_S12)
{
    (void)uu, (void)u, (void)d, (void)dd;
    std::memcpy(first, c, sizeof(short) * size_t(width));
    keepParity(c, second, width, 0);
    keepParity(c, third, width, 0);
}

MIP_ROW_KERNEL(DemosaicRowRgbcClear_CX_S12)
{
    (void)uu, (void)u, (void)d, (void)dd;
    for (short *plane : {first, second, third})
        keepParity(c, plane, width, 0);
}

MIP_ROW_KERNEL(DemosaicRowRgbcClear_XC_S12)
{
    (void)uu, (void)u, (void)d, (void)dd;
    for (short *plane : {first, second, third})
        keepParity(c, plane, width, 1);
}

MIP_ROW_KERNEL(DemosaicRowTiledGray_S12)
{
    (void)uu, (void)u, (void)d, (void)dd;
    int half = (width + 1) / 2;
    for (int x = 0; x < width; ++x) {
        int at = (x & 1) ? half + x / 2 : x / 2;
        first[at] = second[at] = third[at] = c[x];
    }
}

namespace {

// The bilinear formulas at one column, from its 3 x 3 neighbourhood (l, m, r
// = left, middle, right of the rows above, current and below). "own" is the
// colour of the row (red in GR rows, blue in BG rows), "cross" the other one.
struct Site {
    int own, green, cross;
};

inline Site linearSite(int ul, int um, int ur, int cl, int cm, int cr, int dl, int dm, int dr, bool greenSite)
{
    int h = cl + cr, v = um + dm, diag = ul + ur + dl + dr;
    if (greenSite)
        return {h >> 1, (cm + (diag >> 2)) >> 1, v >> 1};
    return {cm, (h + v) >> 2, diag >> 2};
}

struct Planes {
    short *own, *green, *cross;
    void put(int x, Site s) const
    {
        own[x] = short(s.own);
        green[x] = short(s.green);
        cross[x] = short(s.cross);
    }
};

Site linearMirrored(const short *u, const short *c, const short *d, int x, bool greenSite, MirrorCols m)
{
    int l = m(x - 1), r = m(x + 1);
    return linearSite(u[l], u[x], u[r], c[l], c[x], c[r], d[l], d[x], d[r], greenSite);
}

#if defined(__SSE2__)
// Running minimum and maximum of the samples a 16-bit pass has read.
struct SampleRange {
    __m128i lo = _mm_set1_epi16(SHRT_MAX), hi = _mm_set1_epi16(SHRT_MIN);

    void take(__m128i v)
    {
        lo = _mm_min_epi16(lo, v);
        hi = _mm_max_epi16(hi, v);
    }
    // sums of four samples of -8192..8191 stay inside 16 bits
    bool fitsSumsOfFour() const
    {
        __m128i below = _mm_cmplt_epi16(lo, _mm_set1_epi16(-8192)), above = _mm_cmpgt_epi16(hi, _mm_set1_epi16(8191));
        return _mm_movemask_epi8(_mm_or_si128(below, above)) == 0;
    }
};

// Eight interior columns at a time from column x; lanes alternate between
// the two site kinds, starting with a green site when greenFirst is set.
// 16-bit lanes record the samples they read in range.
template <typename L>
int linearBlocksSse2(const short *u, const short *c, const short *d, Planes p, int w2, bool greenFirst,
                     SampleRange *range)
{
    using namespace sse2;
    const __m128i mask = alternateLanes<L>(greenFirst);
    int x = 1;
    for (; x + 8 <= w2 - 1; x += 8) {
        L cl = loadAs<L>(c + x - 1), cm = loadAs<L>(c + x), cr = loadAs<L>(c + x + 1);
        L ul = loadAs<L>(u + x - 1), um = loadAs<L>(u + x), ur = loadAs<L>(u + x + 1);
        L dl = loadAs<L>(d + x - 1), dm = loadAs<L>(d + x), dr = loadAs<L>(d + x + 1);
        if constexpr (std::is_same_v<L, Narrow>)
            for (__m128i v : {um.v, cm.v, dm.v})
                range->take(v);
        L h = add(cl, cr), v = add(um, dm), diag = add(add(ul, ur), add(dl, dr));
        L diag4 = sra<2>(diag);
        store(p.own + x, select(mask, sra<1>(h), cm));
        store(p.green + x, select(mask, sra<1>(add(cm, diag4)), sra<2>(add(h, v))));
        store(p.cross + x, select(mask, sra<1>(v), diag4));
    }
    return x;
}

// Eight samples per 16-bit lane pass where the rows allow it, else the
// 32-bit lanes that give the scalar result for every input.
// The 16-bit lane pass of the widest unit the processor has; false when the
// rows hold samples that need 32-bit lanes.
bool linearNarrow(const short *u, const short *c, const short *d, Planes p, int w2, bool greenFirst, int &x)
{
    if (g_bAVX2.load(std::memory_order_relaxed)) {
        bool fits = true;
        x = avx2::LinearBlocks(u, c, d, avx2::LinearPlanes{p.own, p.green, p.cross}, w2, greenFirst, &fits);
        return fits;
    }
    SampleRange range;
    x = linearBlocksSse2<sse2::Narrow>(u, c, d, p, w2, greenFirst, &range);
    // the shifted loads also read column 0 and column x
    for (const short *row : {u, c, d})
        range.take(_mm_set_epi16(0, 0, 0, 0, 0, 0, row[0], row[x]));
    return range.fitsSumsOfFour();
}

int linearInteriorSse2(const short *u, const short *c, const short *d, Planes p, int w2, bool greenFirst)
{
    int x = 1;
    if (linearNarrow(u, c, d, p, w2, greenFirst, x) || x == 1)
        return x;
    return linearBlocksSse2<sse2::Wide>(u, c, d, p, w2, greenFirst, nullptr);
}
#endif

// The interior in column pairs (a site of one kind, then one of the other),
// so that the loop has no per-column branch and vectorizes.
template <bool GreenFirst> void linearInterior(const short *u, const short *c, const short *d, Planes p, int w2)
{
    auto at = [&](int x, bool green) {
        p.put(x, linearSite(u[x - 1], u[x], u[x + 1], c[x - 1], c[x], c[x + 1], d[x - 1], d[x], d[x + 1], green));
    };
    int x = 1;
#if defined(__SSE2__)
    if (g_bSSE2.load(std::memory_order_relaxed))
        x = linearInteriorSse2(u, c, d, p, w2, GreenFirst);
#endif
    for (; x + 1 <= w2 - 2; x += 2) {
        at(x, GreenFirst);
        at(x + 1, !GreenFirst);
    }
    if (x <= w2 - 2)
        at(x, GreenFirst);
}

void linearRow(const short *u, const short *c, const short *d, Planes p, int width, int greenParity)
{
    const int w2 = evenWidth(width);
    const MirrorCols m{w2, width};
    if (isGreenSite(1, greenParity))
        linearInterior<true>(u, c, d, p, w2);
    else
        linearInterior<false>(u, c, d, p, w2);
    if (w2 >= 1)
        p.put(0, linearMirrored(u, c, d, 0, isGreenSite(0, greenParity), m));
    if (w2 >= 2)
        p.put(w2 - 1, linearMirrored(u, c, d, w2 - 1, isGreenSite(w2 - 1, greenParity), m));
    if (width & 1) {
        // the unpaired last column takes its missing colours from its left
        // neighbour and shows its own green unsmoothed
        int x = width - 1, l = m(x - 1);
        if (isGreenSite(x, greenParity))
            p.put(x, Site{c[l], c[x], (u[x] + d[x]) >> 1});
        else
            p.put(x, Site{c[x], c[l], (u[l] + d[l]) >> 1});
    }
}

} // namespace

MIP_ROW_KERNEL(DemosaicRowLinear_GR_S12)
{
    (void)uu, (void)dd;
    linearRow(u, c, d, Planes{first, second, third}, width, 0);
}

MIP_ROW_KERNEL(DemosaicRowLinear_BG_S12)
{
    (void)uu, (void)dd;
    linearRow(u, c, d, Planes{third, second, first}, width, 1);
}
