// Software lens-shading correction and the simulation of a sensor's own
// correction from its register sets.
#include "miplenscorrect.h"

#include "mipSkarnel.h"
#include "mipalloc.h"
#include "mipbayersite.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_parts.h"

#include "devicelib/mi_reglookup.h"
#include "mipparallel.h"

#include <tbb/blocked_range.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Callers pass a product already shifted down by 11 bits. A sample of 20000 with gain 4096 (2.0)
// gives 40000, which is stored as 32767.
short saturate16(long v)
{
    // a wrapped sample would turn a bright pixel black
    return static_cast<short>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// Converts a gain to fixed point with 11 fraction bits: 1.0 becomes 2048 and 1.5 becomes 3072. The
// limits are tested before the cast, so gains of about 16 and above all end at 32767 instead of
// wrapping to a negative factor.
short gainToQ11(long double g)
{
    long double v = 2048 * g;
    if (v > 32767)
        return 32767;
    if (v < -32767)
        return -32767;
    return static_cast<short>(std::floor(v + 0.5L));
}

// Clearing the low bit rounds down for negative values too: 5 gives 4 and -3 gives -4, so
// positions left of the origin keep the same pairing as those right of it.
int evenPart(int v)
{
    return v & ~1;
}

} // namespace

// Collapses the two-variable polynomial at a fixed v into one in u: out[j] is the sum over i of
// coef[i][j] * v^i, by Horner's rule. A whole row then needs this only once per colour. The order
// is held to 0 .. 8, so out must have room for nine values.
void CLensCorrect2::RowCoefficients(const misc_polyparams_t *p, int plane, int c, double v, double *out) const
{
    int n = std::clamp(p->order, 0, 8);
    for (int j = 0; j <= n; ++j) {
        long double s = 0;
        for (int i = n; i >= 0; --i)
            s = s * v + p->coef[plane][c][i][j];
        out[j] = static_cast<double>(s);
    }
}

// Finishes what RowCoefficients started, so both must see the same p and c. The polynomial in u is
// scaled by 1 - r2 * apga[c], where r2 is the squared distance from the centre in normalised
// units: with apga 0.1 and r2 0.5 the factor is 0.95.
double CLensCorrect2::ColumnPoly(const misc_polyparams_t *p, const double *rowCoef, double u, double r2, int c) const
{
    int n = std::clamp(p->order, 0, 8);
    long double s = 0;
    for (int j = n; j >= 0; --j)
        s = s * u + rowCoef[j];
    return static_cast<double>(s * (1 - r2 * p->apga[c]));
}

// Gain of a single point straight from the polynomial, without the table or its rounding. The
// coordinates are taken from the plane's centre and divided by m_dPolyNorm, just as the table
// builder does.
double CLensCorrect2::PolyGain(const misc_polyparams_t *p, int plane, int c, double x, double y) const
{
    double n = m_dPolyNorm, u = (x - p->center[plane].x) / n, v = (y - p->center[plane].y) / n;
    double row[9];
    RowCoefficients(p, plane, c, v, row);
    return ColumnPoly(p, row, u, u * u + v * v, c);
}

// Has two modes. With evaluateOnly set it only samples the polynomial p; otherwise it fills
// m_pGainTable at every cell and ignores the steps. Both return the smallest gain found in a
// square around the centre. A return of 0 means no evaluation took place: p was null, the table
// was already current, or the allocation failed. Callers that need the table therefore test
// m_pGainTable, not the result.
double CLensCorrect2::PrecomputePolyFloat(misc_polyparams_t *p, unsigned phase, int evaluateOnly, int columnStep,
                                          int rowStep)
{
    if (!p)
        return 0;
    const int *map = BayerSort(phase);
    int stride = GainTableStride();
    if (!evaluateOnly) {
        // The table is reused when parameters, phase and norm all match. Passing m_PolyParams
        // itself counts as unchanged, so a change made in place takes effect only once the table
        // has been freed. The plane is not compared either, so a caller that changes m_nPlane must
        // swap the table as well.
        const bool sameSet = p == &m_PolyParams || memcmp(p, &m_PolyParams, sizeof *p) == 0;
        if (m_pGainTable && sameSet && m_nGainTablePhase == (phase & 3) && m_dGainTableNorm == m_dPolyNorm)
            return 0;
        // Two bytes per gain. An existing buffer is overwritten in place and not resized.
        if (!m_pGainTable)
            m_pGainTable = static_cast<short *>(mm_alloc(static_cast<unsigned>(stride * m_nHeight * 2)));
        // Leaving before the copy below keeps the stored parameters, phase and norm as they were
        // when there is no memory.
        if (!m_pGainTable)
            return 0;
        if (p != &m_PolyParams)
            memcpy(&m_PolyParams, p, sizeof *p);
        m_nGainTablePhase = phase & 3;
        m_dGainTableNorm = m_dPolyNorm;
        // Coarser steps would leave cells of the table unwritten.
        columnStep = rowStep = 1;
    }
    columnStep = std::max(1, columnStep);
    rowStep = std::max(1, rowStep);
    // Half the side of the square searched for the minimum. A fit radius of 1 stands for half the
    // shorter array side, zero or less for no limit, and any other value gives the square
    // inscribed in that circle: 1000 becomes 707.
    int r0 = m_nFitRadius == 1   ? std::min(m_nWidth, m_nHeight) / 2
             : m_nFitRadius <= 0 ? 0
                                 : static_cast<int>(m_nFitRadius / std::sqrt(2.0));
    int plane = m_nPlane & 15;
    const misc_polyparams_t *src = evaluateOnly ? p : &m_PolyParams;
    CLensPoint centre = {src->center[plane].x, src->center[plane].y};
    double norm = m_dPolyNorm;
    // Handles one row: evaluates its gains, writes them when building, and returns its minimum, or
    // 1000 if no cell lies inside the square. It writes to no row but its own, which is what
    // allows the rows to run in parallel.
    auto rowMinimum = [&](int y) {
        double least = 1000.0;
        // The map is indexed by 2 * (row parity) + (column parity), so a is the channel of the
        // row's even columns and b that of its odd ones.
        int a = map[2 * (y & 1)], b = map[2 * (y & 1) + 1];
        double v = (y - centre.y) / norm, ra[9], rb[9];
        RowCoefficients(src, plane, a, v, ra);
        RowCoefficients(src, plane, b, v, rb);
        bool rowInside = r0 == 0 || std::abs(y - centre.y) < r0;
        // Stepping by a multiple of two keeps x even, so a and b stay matched to their columns at
        // any columnStep.
        for (int x = 0; x < m_nWidth; x += 2 * columnStep) {
            double u0 = (x - centre.x) / norm, u1 = (x + 1 - centre.x) / norm;
            double g0 = ColumnPoly(src, ra, u0, u0 * u0 + v * v, a);
            double g1 = ColumnPoly(src, rb, u1, u1 * u1 + v * v, b);
            if (!evaluateOnly) {
                short *row = m_pGainTable + static_cast<long>(y) * stride;
                row[x] = gainToQ11(g0);
                if (x + 1 < m_nWidth)
                    row[x + 1] = gainToQ11(g1);
            }
            if (rowInside && (r0 == 0 || std::abs(x - centre.x) < r0))
                least = std::min(least, std::min(g0, g1));
        }
        return least;
    };
    if (!evaluateOnly) {
        // One slot per row spares the threads a shared minimum; the slots are reduced after the
        // loop.
        std::vector<double> rows(static_cast<size_t>(m_nHeight), 1000.0);
        mip::parallelRows(tbb::blocked_range<int>(0, m_nHeight), [&](const tbb::blocked_range<int> &r) {
            for (int y = r.begin(); y != r.end(); ++y)
                rows[static_cast<size_t>(y)] = rowMinimum(y);
        });
        return rows.empty() ? 1000.0 : *std::min_element(rows.begin(), rows.end());
    }
    double least = 1000.0;
    // Rows are skipped in pairs so that both kinds of Bayer row are sampled: rowStep 4 visits rows
    // 0, 1, 8, 9 and so on.
    for (int y0 = 0; y0 < m_nHeight; y0 += 2 * rowStep)
        for (int y = y0; y < y0 + 2 && y < m_nHeight; ++y)
            least = std::min(least, rowMinimum(y));
    return least;
}

namespace {

// One row of samples times one row of Q11 gains, in place. The vector form
// forms the full 32-bit products and packs them with the same saturation.
void applyRow(short *row, const short *gains, int w)
{
    // Shared by both loops: the scalar one takes up where the vector one stops. Of 21 samples, 16
    // go through vectors and 5 through the scalar loop, or all 21 without SSE2.
    int x = 0;
#if defined(__SSE2__)
    for (; x + 8 <= w; x += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
        __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i *>(gains + x));
        // The low and high halves of the signed products; interleaving them below rebuilds eight
        // 32-bit products in sample order, four in each register.
        __m128i lo = _mm_mullo_epi16(a, g), hi = _mm_mulhi_epi16(a, g);
        __m128i p0 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 11);
        __m128i p1 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 11);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + x), _mm_packs_epi32(p0, p1));
    }
#endif
    for (; x < w; ++x) {
        // The product of two shorts is at most 2^30, so it fits an int. The shift rounds toward
        // minus infinity for negative samples, as the vector shift does.
        int v = (row[x] * gains[x]) >> 11;
        row[x] = static_cast<short>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
}

// For scaled or mirrored frames, where table columns are not consecutive. cols[k] is the table
// column of the pair's first sample and the second always reads the one after it, even under
// mirroring, so each sample keeps a gain of its own colour.
void applyPairs(short *row, const short *gains, const int *cols, int pairs)
{
    for (int k = 0; k < pairs; ++k) {
        int s = cols[k];
        row[2 * k] = saturate16((row[2 * k] * gains[s]) >> 11);
        row[2 * k + 1] = saturate16((row[2 * k + 1] * gains[s + 1]) >> 11);
    }
}

// The table position of every second sample of a line: scaled, mirrored,
// kept inside the array and on the start's colour.
int tablePosition(int origin, double scale, int i, int n, bool mirrored, int full)
{
    // Mirroring uses n - i - 2 because i starts a pair: with n = 100, scale 2 and origin 0, i = 10
    // maps to 20, or to 176 when mirrored.
    int t = origin + static_cast<int>(std::floor(scale * (mirrored ? n - i - 2 : i) + 0.5));
    t = std::min(t, full - 2);
    t = t < 1 ? 0 : evenPart(t);
    // The origin's low bit carries the colour, so it is put back after the rounding to even. With
    // origin 1 and full 100, a position capped at 98 becomes 99, and the return below makes it 97,
    // so the pair reads 97 and 98.
    t |= origin & 1;
    // an odd origin at the last pair steps back a whole pair, so that the
    // pair still reads its own colours and stays inside the row
    return t > full - 2 ? t - 2 : t;
}

// One direction of a frame laid over the gain table.
struct TableAxis {
    // origin is the table position where the frame starts, n the frame's length in samples and
    // full the table's length; scale is the number of table cells per frame sample.
    int origin, n, full;
    double scale;
    bool reversed;
    // the table position of the pair starting at frame position i
    int at(int i) const { return tablePosition(origin, scale, i, n, reversed, full); }
    // that of a sample at frame position i with no pair: it may take the
    // array's last position, which a pair starting there would overrun
    int single(int i) const { return tablePosition(origin, scale, i, n, reversed, full + 1); }
};

// Where the pair loop of one frame finds the gain of any sample.
struct QuadrantMap {
    TableAxis across, down;
    const short *table;
    int tstride;

    // The table row of frame row i: its pair's, or the other row of the pair.
    const short *gainRow(int i) const
    {
        // The second row of a pair is normally t + 1, but near the table's end it is t - 1, which
        // has the same parity and hence the same colours. With full = 100, t = 98 gives 97, while
        // t = 96 gives 97 as t + 1.
        int t = down.at(i & ~1);
        if (i & 1)
            t = t + 1 >= down.full - 1 ? t - 1 : t + 1;
        return table + static_cast<long>(t) * tstride;
    }
    // Needs no end check: at() returns no more than full - 2, so the pair's second column is still
    // in the row.
    int gainColumn(int j) const { return across.at(j & ~1) + (j & 1); }
};

// The samples no pair holds, the last column and row of a frame of odd
// width or height: each takes the gain of its own colour at its own place,
// found as the pair loop finds those of the samples beside it.
void correctBorder(short *frame, int stride, const QuadrantMap &m)
{
    // single() can reach the table's last cell: with origin 0, scale 1 and both lengths 101,
    // sample 100 reads column 100, where at() would give 98. When mirrored, n - i - 2 is -1 here
    // and the position falls to the origin's side of the table.
    const int w = m.across.n, h = m.down.n, lastColumn = m.across.single(w - 1);
    auto correct = [](short &v, short gain) { v = saturate16((v * gain) >> 11); };
    // Stops before an odd last row. The gains are applied in place, so the corner sample must be
    // left to the row pass below or it would be multiplied twice.
    if (w & 1)
        for (int i = 0; i < (h & ~1); ++i)
            correct(frame[static_cast<long>(i) * stride + w - 1], m.gainRow(i)[lastColumn]);
    if (h & 1) {
        short *row = frame + static_cast<long>(h - 1) * stride;
        const short *gains = m.table + static_cast<long>(m.down.single(h - 1)) * m.tstride;
        for (int j = 0; j < w; ++j)
            correct(row[j], gains[j < (w & ~1) ? m.gainColumn(j) : lastColumn]);
    }
}

} // namespace

void CLensCorrect2::LensCorrect(short *frame, short *, int width, int height, int stride, unsigned phase)
{
    if (!frame || !m_pCamera || !m_pCamera->sensor)
        return;
    // Default value of the first of two register names that the sensor has, or 0 if it has
    // neither. It serves as the zero point of the window position.
    auto offset = [&](const char *a, const char *b) {
        if (mi_ExistsRegister(m_pCamera, a))
            return static_cast<int>(_getRegDefault(m_pCamera, a));
        if (mi_ExistsRegister(m_pCamera, b))
            return static_cast<int>(_getRegDefault(m_pCamera, b));
        return 0;
    };
    int a0 = offset("COL_WINDOW_START_REG", "X_ADDR_START"), b0 = offset("ROW_WINDOW_START_REG", "Y_ADDR_START");
    // The window start relative to its default is made even and then given the phase's column bit,
    // so the parity of x0 tells the colour of the first sample: an offset of 101 becomes 100 for
    // phase bit 0 and 101 for phase bit 1. The row start does the same with bit 1 of the phase.
    int x0 = ((misc_getWindowX(m_pSensorControl) - a0) & ~1) | static_cast<int>(phase & 1);
    int y0 = ((misc_getWindowY(m_pSensorControl) - b0) & ~1) | static_cast<int>((phase >> 1) & 1);
    int sw = static_cast<int>(m_pCamera->sensor->width), sh = static_cast<int>(m_pCamera->sensor->height);
    int ww = misc_getWindowWidth(m_pSensorControl), wh = misc_getWindowHeight(m_pSensorControl);
    // a sensor without window registers reads out its whole current size
    if (ww < 2)
        ww = sw;
    if (wh < 2)
        wh = sh;
    // Table cells per frame sample: a window 2592 wide read out as 1296 columns gives 2.
    double sx = sw > 0 ? static_cast<double>(ww) / sw : 1, sy = sh > 0 ? static_cast<double>(wh) / sh : 1;
    // the frame may be smaller than the sensor's current size
    LensCorrectQuadrant(frame, x0, y0, std::min(sw, width), std::min(sh, height), stride, sx, sy,
                        static_cast<unsigned>(m_pSensorControl->orientation));
}

void CLensCorrect2::LensCorrectQuadrant(short *frame, int x0, int y0, int w, int h, int stride, double sx, double sy,
                                        unsigned orientation)
{
    // The table is always laid out for phase 0 here. The frame's own phase enters only through the
    // low bits of x0 and y0, so callers must set them. If the table is already current this
    // returns at once.
    PrecomputePolyFloat(&m_PolyParams, 0, 0, 1, 1);
    // a frame of one column or one row is the border pass's alone
    if (!m_pGainTable || h < 1 || w < 1)
        return;
    // Bit 0 of the orientation mirrors the columns and bit 1 flips the rows.
    const TableAxis across = {x0, w, m_nWidth, sx, (orientation & 1) != 0};
    const TableAxis down = {y0, h, m_nHeight, sy, (orientation & 2) != 0};
    const QuadrantMap m = {across, down, m_pGainTable, GainTableStride()};
    const int pairs = w / 2;
    std::vector<int> cols(static_cast<size_t>(pairs));
    // Stays true only while every pair maps to x0 + 2k, that is with no scaling, mirroring or
    // clamping. As the positions come from tablePosition, this also shows that the run of gains
    // starting at x0 lies inside the table row, which applyRow relies on.
    bool contiguous = true;
    for (int k = 0; k < pairs; ++k) {
        cols[static_cast<size_t>(k)] = m.gainColumn(2 * k);
        contiguous = contiguous && cols[static_cast<size_t>(k)] == x0 + 2 * k;
    }
    // The tasks split the frame by row pairs, so no two write the same row, and the table is only
    // read. An odd last row is left to correctBorder.
    mip::parallelRows(tbb::blocked_range<int>(0, h / 2), [&](const tbb::blocked_range<int> &r) {
        for (int k = r.begin(); k != r.end(); ++k) {
            for (int i = 2 * k; i < 2 * k + 2; ++i) {
                short *row = frame + static_cast<long>(i) * stride;
                if (contiguous)
                    applyRow(row, m.gainRow(i) + x0, 2 * pairs);
                else
                    applyPairs(row, m.gainRow(i), cols.data(), pairs);
            }
        }
    });
    correctBorder(frame, stride, m);
}

void CLensCorrect2::LensCorrect_ArrayImager(short *frame, short *output, int width, int height, int stride,
                                            unsigned phase)
{
    if (!ArrayImager()) {
        LensCorrect(frame, output, width, height, stride, phase);
        return;
    }
    if (!frame)
        return;
    const misc_focalPlanes_t &grid = m_pSensorControl->focal_planes;
    // Limited to 16 to agree with the plane index, which PrecomputePolyFloat masks to 0 .. 15.
    int planes = std::min(grid.columns * grid.rows, 16);
    for (int k = 1; k <= planes; ++k) {
        const misc_focalPlane_t &plane = grid.planes[k - 1];
        if (!plane.present || plane.skip)
            continue;
        // How far this plane's start register has moved from its default, or 0 if the sensor lacks
        // it. The register names count planes from 1, hence k and not k - 1.
        auto start = [&](const char *format) {
            char name[64];
            snprintf(name, sizeof name, format, k);
            if (!mi_ExistsRegister(m_pCamera, name))
                return 0;
            return static_cast<int>(_readRegister(m_pCamera, name, "", 1)) -
                   static_cast<int>(_getRegDefault(m_pCamera, name));
        };
        int row = 0, column = 0;
        mip_flip_mirror_focalplane(grid.columns, grid.rows, grid.readout_mode, k - 1, &row, &column);
        int pw = grid.plane_width, ph = std::min<int>(grid.plane_height, height);
        // a plane that starts on an odd column or row has a phase of its own
        const int own = mip_phaseAt(static_cast<int>(phase), column * pw, row * ph);
        int xs = (start("X_ADDR_START_FP%d") & ~1) | (own & 1);
        int ys = (start("Y_ADDR_START_FP%d") & ~1) | ((own >> 1) & 1);
        // Must be set before the table is built, since it selects the centre and coefficients.
        m_nPlane = k - 1;
        FreeGainTable();
        // Lends the plane's cached table to m_pGainTable, or null on first use, which forces a
        // build. The slot is emptied so that only one pointer owns the table until it is handed
        // back after the correction.
        m_pGainTable = m_pPlaneGainTable[m_nPlane];
        m_pPlaneGainTable[m_nPlane] = nullptr;
        PrecomputePolyFloat(&m_PolyParams, 0, 0, 1, 1);
        if (!m_pGainTable)
            return;
        short *origin = frame + static_cast<long>(row) * ph * stride + static_cast<long>(column) * pw;
        // The plane record holds whole sub-sampling factors: a plane read
        // with every second column has one table column per two.
        const double hs = plane.h_scale ? plane.h_scale : 1, vs = plane.v_scale ? plane.v_scale : 1;
        LensCorrectQuadrant(origin, xs, ys, std::min(pw, width), ph, stride, hs, vs, plane.orientation);
        m_pPlaneGainTable[m_nPlane] = m_pGainTable;
        m_pGainTable = nullptr;
    }
}

void CLensCorrect2::CropOrigin(int width, int height, int &cx0, int &cy0)
{
    // Array pixels per frame pixel, rounded to the nearest whole number and at least 1: an array
    // of 2592 and a width of 1000 give 3. m_nScale is set as a side effect, so this has to run
    // before any position is computed from it.
    m_nScale = width > 0 ? std::max(1, (m_nWidth + width / 2) / width) : 1;
    // Frame column where the array begins; a negative m_nCropX asks for centring. It may itself be
    // negative: a width of 1000 over an array of 1200 at scale 1 gives -100, so the frame starts
    // 100 columns into the array.
    cx0 = m_nCropX >= 0 ? m_nCropX : (width - m_nWidth / m_nScale) / 2;
    cy0 = m_nCropY >= 0 ? m_nCropY : (height - m_nHeight / m_nScale) / 2;
}

int CLensCorrect2::SimulatePolyLC(short *src, short *dst, int width, int height, int srcStride, int dstStride,
                                  unsigned phase, unsigned orientation, misc_polyparams_t *p)
{
    if (!src || !dst || !p || width <= 0 || height <= 0)
        return 0;
    // The table is laid out in the unmirrored array's phase, so that a
    // mirrored or flipped pixel reads the gain of its own colour.
    PrecomputePolyFloat(p, (phase ^ orientation) & 3, 0, 1, 1);
    if (!m_pGainTable)
        return 0;
    int cx0, cy0;
    CropOrigin(width, height, cx0, cy0);
    int s = m_nScale, tstride = GainTableStride();
    for (int i = 0; i < height; ++i) {
        // Scaling can change a row's parity and so its colours, which the next step undoes: with
        // cy0 = 0 and scale 2, frame row 3 maps to 6 and is moved to 5.
        int r = (i - evenPart(cy0)) * s;
        if ((r & 1) != (i & 1))
            r -= 1;
        // Rows outside the array borrow the nearest row of matching parity at that edge.
        if (r < 0)
            r = i & 1;
        if (r >= m_nHeight)
            r = m_nHeight - 2 + (i & 1);
        if (orientation & 2)
            r = m_nHeight - r - 1;
        // an array of odd height flips a row onto the other colour's rows
        r = mip_onParity(r, (i & 1) ^ ((orientation >> 1) & 1), m_nHeight);
        const short *gains = m_pGainTable + static_cast<long>(r) * tstride;
        const short *in = src + static_cast<long>(i) * srcStride;
        short *out = dst + static_cast<long>(i) * dstStride;
        for (int j = 0; j < width; j += 2) {
            // The pair's start is held to 0 .. m_nWidth - 2 so that its second column exists.
            int tc = std::min(std::max(0, (j - evenPart(cx0)) * s), m_nWidth - 2);
            int c0 = tc, c1 = tc + 1;
            // Mirroring reverses the order inside the pair too: with 100 columns, tc = 10 gives
            // columns 89 and 88.
            if (orientation & 1) {
                c0 = m_nWidth - tc - 1;
                c1 = c0 - 1;
            }
            // an array of odd width ends, or mirrors, on the other colour
            c0 = mip_onParity(c0, static_cast<int>(orientation & 1), m_nWidth);
            c1 = mip_onParity(c1, static_cast<int>(~orientation & 1), m_nWidth);
            out[j] = saturate16((in[j] * gains[c0]) >> 11);
            if (j + 1 < width)
                out[j + 1] = saturate16((in[j + 1] * gains[c1]) >> 11);
        }
    }
    return 1;
}

double CLensCorrect2::SimulatePolyLCPixel(int x, int y, int width, int height, unsigned phase, unsigned orientation,
                                          misc_polyparams_t *p)
{
    if (!p || width <= 0 || height <= 0)
        return 1.0;
    int cx0, cy0;
    CropOrigin(width, height, cx0, cy0);
    int xs = x - cx0, ys = y - cy0;
    if (orientation & 1)
        xs = width - xs - 1;
    if (orientation & 2)
        ys = height - ys - 1;
    // The gain is the pixel's own colour's, at its place in the unmirrored
    // array; a crop origin or a mirror moves the place, never the colour.
    const int *map = BayerSort(phase & 3);
    const int a = map[2 * (y & 1)], b = map[2 * (y & 1) + 1];
    double n = m_dPolyNorm, v = (ys - p->center[0].y) / n;
    // The row's coefficients are kept for both colours, so a scan along a row computes them once.
    // Both channels are below 4, so 4 * a + b is unique. The key does not include p, so calls that
    // share a cached row must share the parameter set.
    if (m_nCachedRow != ys || m_nCachedChannels != 4 * a + b) {
        RowCoefficients(p, 0, a, v, m_RowCoef[0]);
        RowCoefficients(p, 0, b, v, m_RowCoef[1]);
        m_nCachedRow = ys;
        m_nCachedChannels = 4 * a + b;
        m_dCachedDy2 = v * v;
    }
    double u = (xs - p->center[0].x) / n;
    return ColumnPoly(p, m_RowCoef[x & 1], u, u * u + m_dCachedDy2, map[2 * (y & 1) + (x & 1)]);
}

// Drops the bits below 2^-22, or below 2^-21 for the vertical direction of certain parts. Using
// floor makes negative slopes round away from zero.
double CLensCorrect2::Trunc1stDeriv(misc_pwq2params_t *, int dir, double d)
{
    double scale = dir == 1 && misc_partIn(misc_partId(m_pCamera), {16, 23}) ? 2097152.0 : 4194304.0;
    return std::floor(d * scale) / scale;
}

void CLensCorrect2::SimulateCurvesPwq2_i(int dir, misc_pwq2params_t *q)
{
    if (!q)
        return;
    int size = dir ? m_nHeight : m_nWidth;
    const int32_t *bounds = dir ? q->knee_y : q->knee_x;
    for (int c = 0; c < 4; ++c) {
        float *curve = dir ? m_pCurveY[c] : m_pCurveX[c];
        const double *second = dir ? q->d2fdy2[c] : q->d2fdx2[c];
        // The curve is built by repeated addition: each step adds the slope to the value, then the
        // second derivative to the slope. Starting from value 0, slope 1 and second derivative 0.5
        // gives 0, 1, 2.5, 4.5. Only the slope added is truncated; the running one keeps its
        // precision.
        double value = dir ? q->fy[c] : q->fx[c], deriv = dir ? q->dfdy[c] : q->dfdx[c], s = second[0];
        // Where the quadrants meet: the fifth knee, or with auto_corner the first position whose
        // following value drops below the threshold. If none does, split stays at size and the
        // whole axis belongs to the first half.
        int split = q->auto_corner ? size : bounds[4], zone = 0;
        bool found = false;
        for (int p = 0; p < size; ++p) {
            curve[p] = static_cast<float>(value);
            // Moves on by at most one zone per pixel, through eight zones; if two knees coincide,
            // the second takes effect one pixel later.
            if (zone < 7 && p >= bounds[zone + 1])
                s = second[++zone];
            value += Trunc1stDeriv(q, dir, deriv);
            deriv += s;
            if (q->auto_corner && !found && value < q->zero_threshold) {
                split = p;
                found = true;
            }
        }
        (dir ? m_QuadSplit[c].y : m_QuadSplit[c].x) = split;
    }
}

void CLensCorrect2::SimulateCurvesPwq2(misc_pwq2params_t *q)
{
    if (!q)
        return;
    SimulateCurvesPwq2_i(0, q);
    SimulateCurvesPwq2_i(1, q);
    // Kept so that SimulateLCPixel can tell whether the curves already belong to its parameters.
    memcpy(&m_LastPwq2, q, sizeof *q);
}

double CLensCorrect2::SimulateCrossterm(misc_pwq2params_t *q, int ch, int quadrant, double fx, double fy)
{
    // These floor to 9, 8 and 5 fraction bits: 0.1 becomes 51/512 with q9 and 3/32 with q5. The
    // order of the roundings affects the result, so the terms below cannot be regrouped.
    auto q9 = [](double v) { return std::floor(512 * v) / 512; };
    auto q8 = [](double v) { return std::floor(256 * v) / 256; };
    auto q5 = [](double v) { return std::floor(32 * v) / 32; };
    double k = q->k_factor[ch & 3][quadrant & 3];
    // Works on the magnitude of k and restores the sign afterwards, so that factors of opposite
    // sign give cross terms of equal size.
    double t = q8(std::fabs(k) * q->corner_factor_y * q9(fy));
    double x = q9(q5(fx) * t * q->corner_factor_x);
    if (k < 0)
        x = -x;
    return q9(1 + q->global_offset + q9(fx) + q9(fy) + x);
}

double CLensCorrect2::SimulatePointPwq2_i(int x, int y, int ch, misc_pwq2params_t *q)
{
    x = std::clamp(x, 0, m_nWidth - 1);
    y = std::clamp(y, 0, m_nHeight - 1);
    // Bit 0 marks the right half and bit 1 the lower half. The splits and curves are those left by
    // the last SimulateCurvesPwq2 call, which must come first.
    int quadrant = (x >= m_QuadSplit[ch].x ? 1 : 0) + (y >= m_QuadSplit[ch].y ? 2 : 0);
    return SimulateCrossterm(q, ch, quadrant, m_pCurveX[ch][x], m_pCurveY[ch][y]);
}

namespace {

// The array position of a frame position; past the array it repeats the
// array's last pixel rather than reading beyond the curves.
int arrayPosition(int i, int origin, int size, int scale, int full)
{
    int p = i < origin ? 0 : std::min(i, size - origin - 1) * scale;
    // Scaling can pass the end: with origin 0, size 800, scale 2 and full 1200, frame position 700
    // gives 1400 and is held at 1199.
    return std::clamp(p, 0, full - 1);
}

} // namespace

int CLensCorrect2::SimulateLC(short *src, short *dst, int width, int height, int srcStride, int dstStride,
                              unsigned phase, misc_pwq2params_t *q)
{
    if (!src || !dst || !q || width <= 0 || height <= 0)
        return 0;
    int cx0, cy0;
    CropOrigin(width, height, cx0, cy0);
    const int *map = BayerSort(phase);
    // Fills the curves and quadrant splits that every point below reads.
    SimulateCurvesPwq2(q);
    for (int r = 0; r < height; ++r) {
        int ay = arrayPosition(r, cy0, height, m_nScale, m_nHeight);
        // Three-channel data is bytes, four to a pixel, so the strides count bytes here and shorts
        // further down. Channel c sits at byte 2 - c, and the fourth byte of the output is left
        // untouched.
        if (m_nChannels == 3) {
            auto *in = reinterpret_cast<unsigned char *>(src) + static_cast<long>(r) * srcStride;
            auto *out = reinterpret_cast<unsigned char *>(dst) + static_cast<long>(r) * dstStride;
            for (int i = 0; i < width; ++i) {
                int ax = arrayPosition(i, cx0, width + 1, m_nScale, m_nWidth);
                for (int c = 0; c < 3; ++c) {
                    double v = std::floor(SimulatePointPwq2_i(ax, ay, c, q) * in[4 * i + 2 - c] + 0.5);
                    out[4 * i + 2 - c] = static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
                }
            }
            continue;
        }
        const short *in = src + static_cast<long>(r) * srcStride;
        short *out = dst + static_cast<long>(r) * dstStride;
        for (int i = 0; i < width; ++i) {
            int ax = arrayPosition(i, cx0, width + 1, m_nScale, m_nWidth);
            double g = SimulatePointPwq2_i(ax, ay, map[(r & 1) * 2 + (i & 1)], q);
            // Rounds to nearest and then clamps, so an overflowing sample saturates instead of
            // wrapping.
            double v = std::floor(g * in[i] + 0.5);
            out[i] = static_cast<short>(std::clamp(v, -32768.0, 32767.0));
        }
    }
    return 1;
}

double CLensCorrect2::SimulateLCPixel(int x, int y, int width, int height, unsigned phase, misc_pwq2params_t *q)
{
    if (m_nChannels == 3 || !q || width <= 0 || height <= 0)
        return 1.0;
    int cx0, cy0;
    CropOrigin(width, height, cx0, cy0);
    // Rebuilding both curves for each pixel would be costly, so it happens only when the
    // parameters differ bytewise from the last set used.
    if (memcmp(q, &m_LastPwq2, sizeof *q) != 0)
        SimulateCurvesPwq2(q);
    int ax = arrayPosition(x, cx0, width + 1, m_nScale, m_nWidth);
    int ay = arrayPosition(y, cy0, height, m_nScale, m_nHeight);
    return SimulatePointPwq2_i(ax, ay, BayerSort(phase)[(y & 1) * 2 + (x & 1)], q);
}
