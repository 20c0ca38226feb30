// The two chroma filters of the clear-pixel stage, on the even rows and
// columns that carry the quarter-resolution colour: an adaptive windowed
// average and an edge-stopping recursive filter.
#include "mipchromadenoise.h"
#include "mipchromadenoise_fir_p.h"
#include "mipalloc.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// The left shift drops all but the low bits, and the signed right shift then copies the top kept
// bit downwards. With 3 bits, 5 (binary 101) becomes -3, so the range is -4 to 3.
int signedBits(int v, int bits)
{
    const int shift = 32 - bits;
    return int(unsigned(v) << shift) >> shift;
}

// The even rows and columns as a quarter grid; positions outside take the
// nearest even one inside. Holds the three-tap sums of the three signals
// s0 = C2 - G, s1 = C1 - G and s2 = G along rows and along columns.
struct EvenGrid {
    const img_t *im;
    // The last even index inside the image: heights 5 and 6 both give 4, and both give three grid
    // rows.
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
        // one grid row of each signal at a time, its ends repeated once
        std::vector<int> rows[3][3]; // [row above, the row, row below][signal]
        // One extra slot at each end holds the repeated edge value, so the row sums below can read
        // qx - 1 and qx + 1 without a bounds test.
        for (auto &r : rows)
            for (auto &k : r)
                k.resize(size_t(qw) + 2);
        auto fill = [&](std::vector<int> *signal, int qy) {
            // The clamp repeats the first and last grid rows, so the calls for row -1 and row qh
            // are valid. A grid of one row then sums that row three times along its columns.
            const int y = 2 * std::clamp(qy, 0, qh - 1);
            for (int qx = 0; qx < qw; ++qx) {
                const int gv = im->g[y][2 * qx];
                signal[0][size_t(qx) + 1] = im->c2[y][2 * qx] - gv;
                signal[1][size_t(qx) + 1] = im->c1[y][2 * qx] - gv;
                signal[2][size_t(qx) + 1] = gv;
            }
            for (int k = 0; k < 3; ++k) {
                signal[k][0] = signal[k][1];
                signal[k][size_t(qw) + 1] = signal[k][size_t(qw)];
            }
        };
        for (int r = 0; r < 3; ++r)
            fill(rows[r], r - 1);
        for (int qy = 0; qy < qh; ++qy) {
            if (qy > 0) { // the rows move up by one
                // Two swaps rotate the buffers: the old middle row goes to the top, the old lower
                // row to the middle, and the old top row lands last, where the next fill
                // overwrites it. Only vector contents are exchanged, so no samples are copied.
                std::swap(rows[0], rows[1]);
                std::swap(rows[1], rows[2]);
                fill(rows[2], qy + 1);
            }
            for (int k = 0; k < 3; ++k) {
                // The pointers skip the padding slot, so index -1 is the repeated left edge. At qx
                // = 0 the row sum is therefore twice the first value plus the second.
                const int *up = rows[0][k].data() + 1, *mid = rows[1][k].data() + 1, *down = rows[2][k].data() + 1;
                int *across = rowSum[k].data() + size_t(qy) * size_t(qw), *along = colSum[k].data() + size_t(qy) * size_t(qw);
                for (int qx = 0; qx < qw; ++qx) {
                    across[qx] = mid[qx - 1] + mid[qx] + mid[qx + 1];
                    along[qx] = up[qx] + mid[qx] + down[qx];
                }
            }
        }
    }
    // The returned grid points into this object's vectors and at its image, so both must outlive
    // it.
    mip::fir::Grid view() const
    {
        return {im, lastRow, lastCol, qw, qh, {rowSum[0].data(), rowSum[1].data(), rowSum[2].data()},
                {colSum[0].data(), colSum[1].data(), colSum[2].data()}};
    }
};

// Must run before the window limit is taken from the parameters, as the caller's struct is changed
// in place and later code reads the reduced values. The signed fields are sign-extended: the
// window offset ends up in -4 to 3, the three offsets in -128 to 127.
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

// One cell, every read clamped to the grid.
struct FirCell {
    // Holds references and raw pointers only, so a cell is cheap to build for each position but
    // must not outlive the grid or the column store. The const methods still write, through those
    // pointers.
    const mip::fir::Grid &grid;
    const mip::fir::Columns &cols;
    img_t *out, *classes;
    int x0;

    int row(int y) const { return std::clamp(y, 0, grid.lastRow); }
    // Turns full-resolution coordinates into an index in the quarter-grid sums. Clamping comes
    // before halving, so a negative position maps to cell 0.
    size_t at(int y, int x) const
    {
        return size_t(row(y) / 2) * size_t(grid.qw) + size_t(std::clamp(x, 0, grid.lastCol) / 2);
    }
    // dq counts grid cells, hence two image columns each; x0 itself is an even image column.
    int g(int y, int dq) const { return grid.im->g[row(y)][std::clamp(x0 + 2 * dq, 0, grid.lastCol)]; }
    int c1(int y) const { return grid.im->c1[row(y)][x0]; }
    int c2(int y) const { return grid.im->c2[row(y)][x0]; }
    int hsum(int k, int y) const { return grid.rowSum[k][at(y, x0)]; }
    int vsum(int k, int y, int dq) const { return grid.colSum[k][at(y, x0 + 2 * dq)]; }
    int xs() const { return x0; }
    int qxs() const { return x0 / 2; }
    const mip::fir::Columns &columns() const { return cols; }
    // Reads a first-pass result of a neighbouring cell, so that neighbour must already have been
    // put for the current row.
    int field(const int *a, int dq) const { return a[std::clamp(x0 / 2 + dq, 0, grid.qw - 1)]; }
    void put(int *a, int v) const { a[x0 / 2] = v; }
    // The last two values are the class data the recursive filter looks up: width goes to plane C2
    // and grade to C1, where classOf reads them. Swapping the planes would change its choice of
    // fields.
    void write(int y, int K, int T, int S, int width, int grade) const
    {
        out->g[y][x0] = short(K);
        out->c1[y][x0] = (unsigned short)T;
        out->c2[y][x0] = (unsigned short)S;
        classes->g[y][x0] = 0;
        classes->c2[y][x0] = (unsigned short)width;
        classes->c1[y][x0] = (unsigned short)grade;
    }
};

// The blocks of the first pass (out null) or the second from qx on the
// widest lanes; the first cell left.
int firBlocks(mm_Lanes lanes, const mip::fir::Grid &g, const mip::fir::Setup &s, const mip::fir::Columns &c, int y,
              int qx, img_t *out, img_t *classes)
{
    using namespace mip::fir;
    // Each case hands the column where it stopped to the next narrower one, so the fallthrough
    // picks up the remainder. Whatever is still left goes back to the caller for the scalar code;
    // without vector lanes, qx comes back unchanged and the scalar code does everything.
    switch (lanes) {
    case mm_Lanes::avx512:
        qx = out ? cellsAvx512(g, s, c, y, qx, out, classes) : columnsAvx512(g, s, c, y, qx);
        [[fallthrough]];
    case mm_Lanes::avx2:
        qx = out ? cellsAvx2(g, s, c, y, qx, out, classes) : columnsAvx2(g, s, c, y, qx);
        [[fallthrough]];
    case mm_Lanes::sse2:
        return out ? firCellBlocks<Cells4>(g, s, c, y, qx, out, classes) : firColumnBlocks<Cells4>(g, s, c, y, qx);
    default:
        return qx;
    }
}

} // namespace

// Returns a new image that the caller must free, or null for a bad argument or a failed copy. The
// classes image is an output here: it must be at least as large as the input, and only its even
// rows and columns are written.
img_t *chroma_den_fir(img_t *in, img_t *classes, OrleskPlusParam *p, int xOffset)
{
    if (!in || !classes || !p || in->width <= 0 || in->height <= 0 || classes->width < in->width ||
        classes->height < in->height)
        return nullptr;
    maskFir(*p);
    // Starting from a copy keeps the input samples at odd rows and columns, which the filter does
    // not write.
    img_t *out = img_copy(in);
    if (!out)
        return nullptr;
    const EvenGrid even(in);
    const mip::fir::Grid grid = even.view();
    // The window field can hold 0 to 7 after masking but is capped at 3 here, so a setting of 6
    // acts as 3.
    const mip::fir::Setup setup{p, xOffset, in->maxValue(), p->firMaxWindow < 4 ? p->firMaxWindow : 3};
    const size_t cols = size_t(grid.qw);
    // One allocation split into seven arrays of one grid row each, reused for every row.
    std::vector<int> store(7 * cols);
    const mip::fir::Columns columns{{store.data(), store.data() + cols, store.data() + 2 * cols},
                                    store.data() + 3 * cols,
                                    store.data() + 4 * cols,
                                    store.data() + 5 * cols,
                                    store.data() + 6 * cols};
    const mm_Lanes lanes = mm_WidestLanes();
    for (int y = 0; y < in->height; y += 2) {
        // the first pass fills the whole row before the second reads across it
        for (int qx = 0; qx < grid.qw; ++qx) {
            // The first three cells are scalar; from cell 3 on, a reach of three cells to the left
            // stays inside the row. The blocks move qx forward, possibly to the row's end, which
            // is why the bound is tested again before the scalar call.
            if (qx == 3)
                qx = firBlocks(lanes, grid, setup, columns, y, qx, nullptr, nullptr);
            if (qx < grid.qw)
                firColumn<int>(grid, setup, FirCell{grid, columns, nullptr, nullptr, 2 * qx}, y);
        }
        for (int qx = 0; qx < grid.qw; ++qx) {
            if (qx == 3)
                qx = firBlocks(lanes, grid, setup, columns, y, qx, out, classes);
            if (qx < grid.qw)
                firCell<int>(grid, setup, FirCell{grid, columns, out, classes, 2 * qx}, y);
        }
    }
    return out;
}

// ---- recursive filter -----------------------------------------------------------

namespace {

// Maps a distance to a weight of 0 to 16. Each increase of n by two doubles the slope, an odd n
// adds half as much again, and n = 0 switches the term off. With a = 40 and n = 9, 60 >> 3 gives
// 7. A negative distance gives 0.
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
    // Both passes fill these by position, so a change of order here must be made in their
    // initialisers too.
    int abs, rel, base, lumaDist, chromaDist, lumaCurve, chromaCurve, boost;
};

void maskIir(OrleskPlusParam &p)
{
    for (int *f : {&p.iirRowAbs, &p.iir2dAbs})
        *f &= 0xfff;
    for (int *f : {&p.iirRowRel, &p.iir2dRel})
        *f &= 0xff;
    // Twenty bits are five nibbles, one for each index 0 to 4 that the passes look up.
    for (int *f : {&p.iirRowBase, &p.iir2dBase, &p.iirRowLumaDist, &p.iir2dLumaDist, &p.iirRowChromaDist,
                   &p.iir2dChromaDist, &p.iirRowLumaCurve, &p.iir2dLumaCurve, &p.iirRowChromaCurve,
                   &p.iir2dChromaCurve, &p.iirPreBlend})
        *f &= 0xfffff;
    for (int *f : {&p.iirRowBoost, &p.iir2dBoost})
        *f &= 0xf;
}

// The order g, c2, c1 matters: the brace initialisers and the seam triples rely on it.
struct State {
    int g, c2, c1;
};

// Gives 0 to 4, the valid indices of the per-class fields. Grade 3 is split by window width: with
// width 3 it becomes class 4, otherwise it stays 3. Larger grades are cut to 4.
int classOf(const img_t *classes, int y, int x)
{
    const int c1 = classes->c1[y][x];
    if (c1 == 3 && classes->c2[y][x] == 3)
        return 4;
    return std::min(c1, 4);
}

// A pass's nibbles for each of the five classes, read once a pass.
struct ClassFields {
    int lumaDist, chromaDist, lumaCurve, chromaCurve, base;
};

struct PassFields {
    IirPass pass;
    ClassFields of[5];
    explicit PassFields(const IirPass &p) : pass(p)
    {
        // The base nibble is raised by one, so the base weight is 1 to 16 sixteenths.
        for (int k = 0; k < 5; ++k)
            of[k] = {nibble(p.lumaDist, k), nibble(p.chromaDist, k), nibble(p.lumaCurve, k), nibble(p.chromaCurve, k),
                     nibble(p.base, k) + 1};
    }
};

void step(const PassFields &f, const img_t *classes, int y, int x, State &s, const State &input, unsigned dither)
{
    const ClassFields &c = f.of[classOf(classes, y, x)];
    // The tolerance grows with the state's luma, read before this step moves it. With g = 2048,
    // rel = 64 and abs = 20 it is 128 + 20 = 148; a distance nibble of 4 then halves it to 74, and
    // 8 leaves it as it is.
    const int v = ((s.g * f.pass.rel) >> 10) + f.pass.abs;
    calc_iir(s.g, s.c2, s.c1, input.g, input.c2, input.c1, (v * c.lumaDist) >> 3, (v * c.chromaDist) >> 3,
             c.lumaCurve, c.chromaCurve, c.base, f.pass.boost, dither);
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

// Each row's state is one long chain of dependent steps, so the passes run a
// few rows side by side: the processor overlaps their chains. The dither
// steps on in raster order, each cell taking its value from the sequence.
constexpr int kIirRows = 4;

// Refers to the pass's shared dither buffer, so a group is valid only until the next one is drawn.
struct RowGroup {
    int y0, rows, cells;
    std::vector<unsigned> &dithers;
    unsigned dither(int r, int i) const { return dithers[size_t(r) * size_t(cells) + size_t(i)]; }
};

RowGroup nextGroup(int y0, int height, int cells, unsigned &dither, std::vector<unsigned> &dithers)
{
    // Counts the even rows left, at most four: height 10 with y0 = 8 leaves one.
    const int rows = std::min(kIirRows, (height - y0 + 1) / 2);
    // Values are drawn row by row before filtering starts, so running the rows interleaved does
    // not alter which value a cell gets. The generator state carries on into the next group.
    for (size_t k = 0; k < size_t(rows) * size_t(cells); ++k) {
        dithers[k] = dither;
        dither = lfsr24(dither);
    }
    return {y0, rows, cells, dithers};
}

// Runs from left to right, pulling the state toward the filtered cell above before it steps toward
// the input. In and out may be the same image.
void pass2d(const img_t *in, const img_t *classes, img_t *out, const OrleskPlusParam &p)
{
    const PassFields pass(IirPass{p.iir2dAbs, p.iir2dRel, p.iir2dBase, p.iir2dLumaDist, p.iir2dChromaDist,
                                  p.iir2dLumaCurve, p.iir2dChromaCurve, p.iir2dBoost});
    const int cells = (in->width + 1) / 2;
    std::vector<unsigned> dithers(size_t(kIirRows) * size_t(cells));
    unsigned dither = kDitherSeed;
    for (int y0 = 0; y0 < in->height; y0 += 2 * kIirRows) {
        const RowGroup g = nextGroup(y0, in->height, cells, dither, dithers);
        State s[kIirRows] = {};
        int u[kIirRows];
        // The blend weight, 1 to 16 sixteenths, depends on the row: rows 0 and 2 use nibble 0,
        // rows 4 and 6 nibble 1, and from row 16 on nibble 4.
        for (int r = 0; r < g.rows; ++r)
            u[r] = nibble(p.iirPreBlend, std::min(4, (y0 + 2 * r) >> 2)) + 1;
        // row r runs r cells behind row r - 1: the output above it comes from an
        // earlier round, so the rows of one round do not wait on each other
        for (int t = 0; t < cells + g.rows - 1; ++t)
            for (int r = 0; r < g.rows; ++r) {
                const int i = t - r;
                if (i < 0 || i >= cells)
                    continue;
                const int y = y0 + 2 * r, x = 2 * i;
                // The top row has no filtered row above it and uses its own input, which must be
                // read before put overwrites it when the images are shared.
                const State ref = y == 0 ? at(in, 0, x) : at(out, y - 2, x);
                if (x == 0) {
                    s[r] = ref;
                } else {
                    s[r].g += ((ref.g - s[r].g) * u[r]) >> 4;
                    s[r].c2 += ((ref.c2 - s[r].c2) * u[r]) >> 4;
                    s[r].c1 += ((ref.c1 - s[r].c1) * u[r]) >> 4;
                }
                step(pass, classes, y, x, s[r], at(in, y, x), g.dither(r, i));
                put(out, y, x, s[r]);
            }
    }
}

// Filters the result of the 2-D pass along each row. No row reads another, so the group needs no
// stagger here.
void passRows(const img_t *classes, img_t *out, const int *seam, const OrleskPlusParam &p)
{
    const PassFields pass(IirPass{p.iirRowAbs, p.iirRowRel, p.iirRowBase, p.iirRowLumaDist, p.iirRowChromaDist,
                                  p.iirRowLumaCurve, p.iirRowChromaCurve, p.iirRowBoost});
    const int cells = (out->width + 1) / 2;
    std::vector<unsigned> dithers(size_t(kIirRows) * size_t(cells));
    unsigned dither = kDitherSeed;
    for (int y0 = 0; y0 < out->height; y0 += 2 * kIirRows) {
        const RowGroup g = nextGroup(y0, out->height, cells, dither, dithers);
        State s[kIirRows] = {};
        for (int r = 0; r < g.rows; ++r) {
            const int y = y0 + 2 * r;
            s[r] = at(out, y, 0);
            // The seam holds three values for each even row, in the order g, c2, c1, and is only
            // read. Without it the state equals the first sample, so the first step changes
            // nothing.
            if (seam) // the right part goes on from the left part's state
                s[r] = {seam[3 * (y / 2)], seam[3 * (y / 2) + 1], seam[3 * (y / 2) + 2]};
        }
        for (int i = 0; i < cells; ++i)
            for (int r = 0; r < g.rows; ++r) {
                const int y = y0 + 2 * r, x = 2 * i;
                step(pass, classes, y, x, s[r], at(out, y, x), g.dither(r, i));
                put(out, y, x, s[r]);
            }
    }
}

} // namespace

// Derives one weight k from how far the input lies from the state, then moves all three values by
// k sixteenths of their difference. Small differences are averaged slowly, while a large one
// raises k so that edges are followed.
void calc_iir(int &G, int &C2, int &C1, int inG, int inC2, int inC1, int d, int e, int f, int g, int h, int l,
              unsigned dither)
{
    const int dg = G - inG;
    // Compares the colour differences against G, so a brightness change shared by all three values
    // cancels: if each is 50 higher, this sum is 0. Only the part beyond tolerance e counts.
    const int c = (((std::abs(dg - (C2 - inC2)) + std::abs(dg - (C1 - inC1))) >> 1) - e) >> 2;
    const int A = curve(c, g);
    const int B = curve((std::abs(inG - G) - d) >> 2, f);
    const int most = std::max(A, B);
    h += most;
    const int own = std::abs(C1 - G) + std::abs(C2 - G);
    const int input = std::abs(inC1 - inG) + std::abs(inC2 - inG);
    // Applies when the state is less colourful than the input and also near grey, or with l = 15
    // at any level. The weight then leans on the edge term and can fall as well as rise: base 8
    // with edge 2 gives 7 instead of 10, base 4 with edge 10 gives 20 instead of 14, which is cut
    // to 16.
    if (own < input && (own < ((e * l) >> 4) || l == 15))
        h = most + std::max(h / 2, most);
    // A minimum of 1 keeps the state from freezing; at 16 it becomes the input exactly, with no
    // fraction left to dither.
    const int k = std::clamp(h, 1, 16);
    auto move = [&](int s, int i) {
        const int x = (i - s) * k;
        // The dither rounds up in proportion to the dropped fraction. A difference of 5 at k = 1
        // gives x = 5, so the state moves by 1 only when the low four dither bits are below 5.
        // Plain shifting would leave such small differences stuck upwards and biased downwards.
        const int stepped = (int(dither & 15) < (x & 15) && x < 65520) ? (x >> 4) + 1 : x >> 4;
        return std::clamp(s + stepped, 0, 4095);
    };
    G = move(G, inG);
    C2 = move(C2, inC2);
    C1 = move(C1, inC1);
}

bool chroma_den_iir_in_place(img_t *image, img_t *classes, int *seam, OrleskPlusParam *p)
{
    if (!image || !classes || !p || image->width <= 0 || image->height <= 0 || classes->width < image->width ||
        classes->height < image->height)
        return false;
    maskIir(*p);
    // each step reads its input sample and the row two above before it writes
    pass2d(image, classes, image, *p);
    // Must follow the 2-D pass, as it takes that pass's output as its input.
    passRows(classes, image, seam, *p);
    return true;
}

// Leaves the input untouched and returns a filtered copy for the caller to free, or null on
// failure. The arguments are tested first so that no copy is made for a bad call.
img_t *chroma_den_iir(img_t *in, img_t *classes, int *seam, OrleskPlusParam *p)
{
    if (!in || !classes || !p || in->width <= 0 || in->height <= 0 || classes->width < in->width ||
        classes->height < in->height)
        return nullptr;
    img_t *out = img_copy(in);
    if (out && !chroma_den_iir_in_place(out, classes, seam, p)) {
        img_free(out);
        return nullptr;
    }
    return out;
}
