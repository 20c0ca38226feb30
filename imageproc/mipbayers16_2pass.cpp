// The two-pass demosaics: green first (Laroche-Prescott or pattern
// recognition), then red and blue as colour differences against green.
#include "mipbayers16.h"
#include "mipalloc.h"
#include "mipavx2_p.h"
#include "mipavx512_p.h"
#include "mipbayers16_p.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

using namespace mip;

namespace {

// Green at a red or blue site from its four neighbours, the border rule of
// both green passes (mirrored columns).
int crossAverage(const short *u, const short *c, const short *d, int x, MirrorCols m)
{
    return (u[x] + c[m(x - 1)] + c[m(x + 1)] + d[x]) >> 2;
}

int laroche(const short *uu, const short *u, const short *c, const short *d, const short *dd, int x)
{
    int h = std::abs(short(((c[x - 2] + c[x + 2]) >> 1) - c[x]));
    int v = std::abs(short(((uu[x] + dd[x]) >> 1) - c[x]));
    int gh = (c[x - 1] + c[x + 1]) >> 1, gv = (u[x] + d[x]) >> 1;
    if (h < v)
        return gh;
    if (h > v)
        return gv;
    return (gh + gv) >> 1;
}

// Shared walk of both green passes over a row that already holds the
// samples (green sites keep theirs): red or blue sites with two full
// columns on either side take the pass's rule, the others the mirrored
// cross average.
// Sites from `kept` up to `keptEnd` already hold their green.
template <typename Rule>
void greenRow(const short *u, const short *c, const short *d, short *green, int width, int greenParity, Rule rule,
              int kept = 0, int keptEnd = 0)
{
    const int w2 = evenWidth(width);
    const MirrorCols m{w2, width};
    for (int x = 1 - greenParity; x < w2; x += 2) {
        if (x == kept && keptEnd > kept)
            x = keptEnd;
        if (x >= w2)
            break;
        green[x] = short(x >= 2 && x + 2 < w2 ? rule(x) : crossAverage(u, c, d, x, m));
    }
    // an unpaired last red or blue column copies the green to its left
    if ((width & 1) && !isGreenSite(width - 1, greenParity))
        green[width - 1] = green[m(width - 2)];
}

} // namespace

MIP_GREEN_KERNEL(InterpGreenLP_GR_S12)
{
    std::memcpy(green, c, sizeof(short) * size_t(width));
    greenRow(u, c, d, green, width, 0, [&](int x) { return laroche(uu, u, c, d, dd, x); });
}

MIP_GREEN_KERNEL(InterpGreenLP_BG_S12)
{
    std::memcpy(green, c, sizeof(short) * size_t(width));
    greenRow(u, c, d, green, width, 1, [&](int x) { return laroche(uu, u, c, d, dd, x); });
}

namespace {

// The vector blocks fill the sites they reach first; the walk keeps those.
void patternGreenRow(const short *uu, const short *u, const short *c, const short *d, const short *dd, short *green,
                     int width, int greenParity, RowsRange range, const ColumnPlanes *planes = nullptr)
{
    const int first = 3 - greenParity; // the first site with two columns on either side
    int done = first;
    const bool avx2 = g_bAVX2.load(std::memory_order_relaxed) && g_bSSE2.load(std::memory_order_relaxed);
    const bool avx512 = avx2 && g_bAVX512.load(std::memory_order_relaxed);
    if (avx2 && range == RowsRange::Narrow && planes) {
        const int p = 1 - greenParity; // the sites' columns
        avx2::SiteRows sites{};
        sites.p = p;
        for (int k = 0; k < 5; ++k) {
            sites.sites[k] = p ? planes->odd[k] : planes->even[k];
            sites.others[k] = p ? planes->even[k] : planes->odd[k];
        }
        int i = (first - p) / 2;
        if (avx512)
            i = avx512::PatternGreenSites32(sites, green, i, evenWidth(width));
        done = 2 * avx2::PatternGreenSites16(sites, green, i, evenWidth(width)) + p;
    }
    if (avx512 && range == RowsRange::Narrow)
        done = avx512::PatternGreenBlocks32(uu, u, c, d, dd, green, done, evenWidth(width));
    if (avx2 && range != RowsRange::Wide)
        done = avx2::PatternGreenBlocks16(uu, u, c, d, dd, green, done, evenWidth(width), range == RowsRange::Narrow);
    // The 16-bit and the site blocks write the green samples between their sites too;
    // the 32-bit blocks and the walk write only sites.
    if (done != first) {
        std::memcpy(green, c, sizeof(short) * size_t(first));
        std::memcpy(green + done, c + done, sizeof(short) * size_t(width - done));
    } else {
        std::memcpy(green, c, sizeof(short) * size_t(width));
        if (avx2)
            done = avx2::PatternGreenBlocks(uu, u, c, d, dd, green, first, evenWidth(width));
    }
    greenRow(
        u, c, d, green, width, greenParity,
        [&](int x) { return pattern_recog_S12(uu + x - 2, u + x - 2, c + x - 2, d + x - 2, dd + x - 2); }, first, done);
}

} // namespace

MIP_GREEN_KERNEL(InterpGreenPR_GR_S12)
{
    patternGreenRow(uu, u, c, d, dd, green, width, 0, RowsRange::Unknown);
}

MIP_GREEN_KERNEL(InterpGreenPR_BG_S12)
{
    patternGreenRow(uu, u, c, d, dd, green, width, 1, RowsRange::Unknown);
}

void InterpGreenPR_S12(const short *const rows[5], short *green, int width, bool grRow, RowsRange range,
                       const ColumnPlanes *planes)
{
    patternGreenRow(rows[0], rows[1], rows[2], rows[3], rows[4], green, width, grRow ? 0 : 1, range, planes);
}

int pattern_recog_S12(const short *uu, const short *u, const short *c, const short *d, const short *dd)
{
    const int n = u[2], w = c[1], e = c[3], s = d[2];
    const int mean = (n + w + e + s + 2) >> 2;
    const int pattern = (n > mean) | (w > mean) << 1 | (e > mean) << 2 | (s > mean) << 3;
    if (pattern == 0)
        return n;
    // The middle two of the four, without a sort: the larger of the two
    // pair minima and the smaller of the two pair maxima.
    const int a = std::max(std::min(n, w), std::min(e, s)), b = std::min(std::max(n, w), std::max(e, s));
    const int lo = std::min(a, b), hi = std::max(a, b);
    int t;
    switch (pattern) {
    case 3:
    case 12:
        t = hi + lo - ((uu[3] + u[4] + d[0] + dd[1] + 2) >> 2);
        break;
    case 5:
    case 10:
        t = hi + lo - ((uu[1] + u[0] + d[4] + dd[3] + 2) >> 2);
        break;
    case 6:
    case 9:
        t = 2 * mean - ((uu[1] + uu[3] + u[0] + u[4] + d[0] + d[4] + dd[1] + dd[3] + 4) >> 3);
        break;
    default:
        return (hi + lo) >> 1;
    }
    return std::clamp(t, lo, hi);
}

namespace {

struct Pass2Rows {
    const short *u, *c, *d, *gU, *g, *gD;
};

// Own colour (red in GR rows, blue in BG rows) and the other colour at one
// column, with the columns left and right of it given (mirrored at borders).
void pass2Site(const Pass2Rows &r, int x, int l, int rt, bool greenSite, short *own, short *cross)
{
    if (greenSite) {
        own[x] = short(((r.c[l] + r.c[rt] - r.g[l] - r.g[rt]) >> 1) + r.g[x]);
        cross[x] = short(((r.u[x] + r.d[x] - r.gU[x] - r.gD[x]) >> 1) + r.g[x]);
    } else {
        own[x] = r.c[x];
        int diag = r.u[l] + r.u[rt] + r.d[l] + r.d[rt] - r.gU[l] - r.gU[rt] - r.gD[l] - r.gD[rt];
        cross[x] = short((diag >> 2) + r.g[x]);
    }
}

// The planes' blocks, from column 2 on; answers the first column they left.
int pass2Planes(const Pass2Rows &r, const ColumnPlanes &planes, short *own, short *cross, int w2, int greenParity)
{
    avx2::DifferenceRows rows{};
    rows.greenParity = greenParity;
    std::copy(std::begin(planes.even), std::end(planes.even), rows.even);
    std::copy(std::begin(planes.odd), std::end(planes.odd), rows.odd);
    int j = 1;
    if (g_bAVX512.load(std::memory_order_relaxed))
        j = avx512::ColourDifferenceSites32(rows, own, cross, j, w2);
    j = avx2::ColourDifferenceSites16(rows, own, cross, j, w2);
    if (j == 1)
        return 1;
    pass2Site(r, 1, 0, 2, isGreenSite(1, greenParity), own, cross);
    return 2 * j;
}

void pass2Row(const Pass2Rows &r, short *own, short *green, short *cross, int width, int greenParity,
              RowsRange range = RowsRange::Unknown, const ColumnPlanes *planes = nullptr)
{
    const int w2 = evenWidth(width);
    const MirrorCols m{w2, width};
    if (green)
        std::memcpy(green, r.g, sizeof(short) * size_t(width));
    int x0 = 1;
    if (g_bAVX2.load(std::memory_order_relaxed) && g_bSSE2.load(std::memory_order_relaxed)) {
        if (range == RowsRange::Narrow && planes)
            x0 = pass2Planes(r, *planes, own, cross, w2, greenParity);
        if (range == RowsRange::Narrow && g_bAVX512.load(std::memory_order_relaxed))
            x0 = avx512::ColourDifferenceBlocks32(r.u, r.c, r.d, r.gU, r.g, r.gD, own, cross, x0, w2, greenParity);
        if (range != RowsRange::Wide)
            x0 = avx2::ColourDifferenceBlocks16(r.u, r.c, r.d, r.gU, r.g, r.gD, own, cross, x0, w2, greenParity,
                                                range == RowsRange::Narrow);
        if (x0 == 1)
            x0 = avx2::ColourDifferenceBlocks(r.u, r.c, r.d, r.gU, r.g, r.gD, own, cross, 1, w2, greenParity);
    }
    for (int x = x0; x <= w2 - 2; ++x)
        pass2Site(r, x, x - 1, x + 1, isGreenSite(x, greenParity), own, cross);
    for (int x : {0, w2 - 1})
        if (x >= 0 && x < w2)
            pass2Site(r, x, m(x - 1), m(x + 1), isGreenSite(x, greenParity), own, cross);
    if (width & 1) {
        // the unpaired last column repeats the other colour of its left
        // neighbour; a green site also repeats its own colour
        int x = width - 1, l = m(x - 1);
        own[x] = isGreenSite(x, greenParity) ? own[l] : r.c[x];
        cross[x] = cross[l];
    }
}

} // namespace

void DemosaicRowPass2_GR_S12(const short *u, const short *c, const short *d, const short *gU, const short *g,
                             const short *gD, short *first, short *second, short *third, int width)
{
    pass2Row(Pass2Rows{u, c, d, gU, g, gD}, first, second, third, width, 0);
}

void DemosaicRowPass2_BG_S12(const short *u, const short *c, const short *d, const short *gU, const short *g,
                             const short *gD, short *first, short *second, short *third, int width)
{
    pass2Row(Pass2Rows{u, c, d, gU, g, gD}, third, second, first, width, 1);
}

void DemosaicRowPass2_S12(const short *const rows[3], const short *const greens[3], short *first, short *second,
                          short *third, int width, bool grRow, RowsRange range, const ColumnPlanes *planes)
{
    const Pass2Rows r{rows[0], rows[1], rows[2], greens[0], greens[1], greens[2]};
    if (grRow)
        pass2Row(r, first, second, third, width, 0, range, planes);
    else
        pass2Row(r, third, second, first, width, 1, range, planes);
}
