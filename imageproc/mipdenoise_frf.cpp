// The flat-region filter: a noise threshold from the sensor's noise model
// at the current gain and level, a local estimate from similar neighbours,
// and a blend with the means of the surrounding 5×5 blocks where those
// agree with the sample's surroundings.
#include "mipdenoise.h"
#include "mipdenoise_p.h"

#include "mipdenoise_frf_p.h"
#include "sensorlib/misc_shared.h"

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

using namespace mip;

namespace {

constexpr int kLimit = 4095;
constexpr int kUnset = -1000;
constexpr int kRecordInts = 27;
constexpr size_t kPlaneMargin = 4;
constexpr int kPlaneSlots = 16;
constexpr int kBlockSlots = 4;
const int kLeftWeight[10] = {8, 7, 6, 5, 4, 4, 3, 2, 1, 0};
const int kRightWeight[10] = {0, 1, 2, 3, 4, 4, 5, 6, 7, 8};

int ownChannel(int k)
{
    return isGreenIndex(k) ? 1 : k == 1 ? 0 : 2;
}

struct Plane {
    const short *in;
    int pitch;
    int operator()(int y, int x) const { return in[size_t(y) * size_t(pitch) + size_t(x)]; }
};

// The samples around one position, by (row, column) offset.
struct View {
    const short *centre;
    int pitch;
    int operator()(int dy, int dx) const { return centre[dy * pitch + dx]; }
};

// Threshold inputs of the three channels (0 red, 1 green, 2 blue).
struct Channels {
    double factor[3];
    double gain[3];

    explicit Channels(const _ControlPar &c)
        : factor{c.factor[0] * c.factor[2], c.factor[3], c.factor[1] * c.factor[4]}, gain{c.gain[0], c.gain[1],
                                                                                          c.gain[2]}
    {
    }
};

// The estimate tolerance of a red or blue threshold, its conversion kept
// defined for any factor.
int tolerance(int t, double k3)
{
    const double v = t * k3 + 0.5;
    return std::isfinite(v) ? int(std::clamp(v, -2e9, 2e9)) : 0;
}

// The highest gradient sum of a green at threshold t that is not texture:
// t·k2 < s / 4 holds for an integer s exactly when s > floor(4·t·k2).
int textureLimit(int t, double k2)
{
    const double v = 4 * (t * k2);
    if (!(v < 2147483647.0))
        return std::numeric_limits<int>::max(); // also NaN: never texture
    return v < 0 ? -1 : int(std::floor(v));
}

// A worker's buffers for one band of five rows that share their block
// records.
struct Workspace {
    std::vector<int> records; // nbx × 27
    // kPlaneSlots rows × 2 parities × half, row y in slot y % kPlaneSlots:
    // a worker's next band is often the one below, which shares four rows
    std::vector<int> planes;
    int slotRow[kPlaneSlots] = {};
    // kBlockSlots rows of block means as pair fields (frf::kBlockFields ×
    // (nbx + frf::kLanePad) ints each), row M in slot M % kBlockSlots: a
    // band uses three rows, the next band two of them again
    std::vector<int> blocks;
    int slotMeanRow[kBlockSlots] = {};
    std::vector<int> scratch; // frf::kScratch × half
};

struct Filter {
    Plane in;
    int width;
    int height;
    int phase;
    int nbx;
    int nby;
    _ControlPar &control;
    _NoiseModel &model;
    Channels ch;
    std::vector<int> means; // nbx·nby × {red, green, blue}
    bool lanes;             // the vector pixel pass
    int half;               // lanes of one colour, and room for the last vector

    // per channel, levels 0 .. kLimit
    std::vector<int> thresholds;
    std::vector<int> textureLimits; // greens
    std::vector<int> tolerances;    // red, blue
    std::vector<int> laneTables;    // 2 parities × 3 × half: see frf::LaneTables

    int computeThreshold(int level, int c) const
    {
        return flat_thresh_gain_NoiseModel(level, model, ch.factor[c], ch.gain[c], control.k1);
    }
    // Every threshold of the filter is taken at k1; the frame's usual levels
    // come from a table made once per frame.
    int threshold(int level, int c) const
    {
        return unsigned(level) <= unsigned(kLimit) ? thresholds[size_t(c) * (kLimit + 1) + size_t(level)]
                                                   : computeThreshold(level, c);
    }
    void makeThresholds();
    View view(int y, int x) const { return View{in.in + size_t(y) * size_t(in.pitch) + size_t(x), in.pitch}; }
    int ring8(int y, int x) const
    {
        return (in(y - 2, x - 2) + in(y - 2, x) + in(y - 2, x + 2) + in(y, x - 2) + in(y, x + 2) + in(y + 2, x - 2) +
                in(y + 2, x) + in(y + 2, x + 2)) >>
               3;
    }
    void blockMeans(int I);
    void blockRecords(int I, int *records) const;
    void band(int I, short *out, Workspace &ws) const;
    void laneRow(short *out, int y, int I, Workspace &ws) const;
    void makeLaneTables();
    bool hasRecord(int J) const;
    void pairOf(const int *m, int J, int c, int &l, int &r, int &t) const;
    const int *pairFields(int M, Workspace &ws) const;
    const int *lanePlane(int y, Workspace &ws) const;
    bool rowIn12Bits(int y) const;
    void pixelRow(short *out, int y, const int *records) const;
    int estimateRedBlue(int y, int x, int c, int k) const;
    int estimateGreen(int y, int x, int c, int t) const;
    bool textured(int y, int x, int t) const;
    void localRedBlue(int y, int x, int k, int local[3]) const;
    void localGreen(int y, int x, int k, int local[3]) const;
    bool blend(int y, int x, int c, int own, const int local[3], bool texture, const int *records, int &value) const;
};

void Filter::makeThresholds()
{
    thresholds.resize(3 * (kLimit + 1));
    textureLimits.resize(kLimit + 1);
    tolerances.resize(2 * (kLimit + 1));
    forRows(0, 3 * 16, 1, [&](int chunk) {
        const int c = chunk / 16, first = (chunk % 16) * 256;
        for (int level = first; level < first + 256; ++level) {
            const int t = computeThreshold(level, c);
            thresholds[size_t(c) * (kLimit + 1) + size_t(level)] = t;
            if (c == 1)
                textureLimits[size_t(level)] = textureLimit(t, control.k2);
            else
                tolerances[size_t(c / 2) * (kLimit + 1) + size_t(level)] = tolerance(t, control.k3);
        }
    });
}

void Filter::blockMeans(int I)
{
    int *row = means.data() + size_t(I) * size_t(nbx) * 3;
    const int y = 5 * I + 2;
    for (int J = 0; J <= nbx - 2; ++J) {
        const int x = 5 * J + 2, k = colourIndex(y, x, phase);
        int *m = row + 3 * J;
        if (isGreenIndex(k))
            m[1] = (2 * (in(y - 1, x - 1) + in(y - 1, x + 1) + in(y + 1, x - 1) + in(y + 1, x + 1)) + in(y - 2, x - 2) +
                    in(y - 2, x) + in(y - 2, x + 2) + in(y, x - 2) + in(y, x + 2) + in(y + 2, x - 2) + in(y + 2, x) +
                    in(y + 2, x + 2)) >>
                   4;
        else
            m[1] = (2 * (in(y - 1, x) + in(y + 1, x) + in(y, x - 1) + in(y, x + 1)) + in(y - 1, x - 2) +
                    in(y - 1, x + 2) + in(y + 1, x - 2) + in(y + 1, x + 2) + in(y - 2, x - 1) + in(y - 2, x + 1) +
                    in(y + 2, x - 1) + in(y + 2, x + 1)) >>
                   4;
        // offsets (row, column) of the red and the blue of the anchor's cell
        static const int kRed[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
        static const int kBlue[4][2] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
        m[0] = ring8(y + kRed[k][0], x + kRed[k][1]);
        m[2] = ring8(y + kBlue[k][0], x + kBlue[k][1]);
    }
}

// The block records of band I, for the sample-by-sample code.
void Filter::blockRecords(int I, int *records) const
{
    for (int J = 0; J < nbx; ++J) {
        int *rec = records + size_t(J) * kRecordInts;
        if (!hasRecord(J)) {
            std::fill_n(rec, kRecordInts, kUnset);
            continue;
        }
        for (int band = 0; band < 3; ++band) {
            const int *m = means.data() + size_t(I - 3 + band) * size_t(nbx) * 3;
            for (int c = 0; c < 3; ++c)
                pairOf(m, J, c, rec[6 * band + c], rec[6 * band + 3 + c], rec[18 + 3 * band + c]);
        }
    }
}

// Records whose right pair would reach block column nbx − 1 stay unset:
// the means of that column are never computed, so such a pair never agrees.
bool Filter::hasRecord(int J) const
{
    return J >= 1 && J <= nbx - 3 && !((J & 1) && J + 2 > nbx - 2);
}

// The left and the right pair mean of channel c at block column J of the
// means row m, and their threshold.
void Filter::pairOf(const int *m, int J, int c, int &l, int &r, int &t) const
{
    const int left = J & 1 ? J - 1 : J - 2, right = J & 1 ? J + 1 : J;
    l = (m[3 * left + c] + m[3 * (left + 1) + c]) / 2;
    r = (m[3 * right + c] + m[3 * (right + 1) + c]) / 2;
    t = threshold((l + r) / 2, c);
}

int Filter::estimateRedBlue(int y, int x, int c, int k) const
{
    const View at = view(y, x);
    const int tol = tolerance(threshold(c, k == 1 ? 0 : 2), control.k3);
    const int sum4 = at(1, 0) + at(0, -1) + at(0, 1) + at(-1, 0);
    const int m = control.extMode == 0 ? sum4 / 4 : sum4 >> 2;
    int accepted = 0, count = 0;
    // without branches: on noisy data the tests go either way at random
    auto consider = [&](int d) {
        const int ok = std::abs(d - c + m) < tol;
        accepted += d & -ok;
        count += ok;
    };
    if (control.extMode == 0) {
        for (int dy = -2; dy <= 2; dy += 2)
            for (int dx = -2; dx <= 2; dx += 2) {
                if (!dy && !dx)
                    continue;
                // the two greens of v on the side of the centre
                const int g1 = at(dy, dx + (dx > 0 ? -1 : 1)), g2 = at(dy + (dy > 0 ? -1 : 1), dx);
                consider(at(dy, dx) - (g1 + g2) / 2);
            }
    } else {
        for (int dy = -2; dy <= 2; dy += 2)
            for (int dx = -4; dx <= 4; dx += 2)
                if (dy || dx)
                    consider(at(dy, dx) - at(dy, dx + 1));
    }
    if (!count)
        return c;
    const double e = m + double(accepted) / count;
    return e < 0 ? 0 : std::min(int(e), kLimit);
}

int Filter::estimateGreen(int y, int x, int c, int t) const
{
    const View at = view(y, x);
    int sum = 0, weights = 0;
    if (control.extMode == 0) {
        static const int kNear[8][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}, {0, -2}, {0, 2}, {-2, 0}, {2, 0}};
        for (const auto &o : kNear) {
            const int v = at(o[0], o[1]), ok = std::abs(v - c) < t;
            sum += v & -ok;
            weights += ok;
        }
    } else {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                if (((dy + dx) & 1) || (!dy && !dx))
                    continue;
                const int v = at(dy, dx), diff = std::abs(v - c);
                // 4, 2, 1 or 0 (a difference is never negative)
                const int w = 2 * (diff < (t >> 1)) + (diff < t) + (diff < 2 * t);
                sum += w * v;
                weights += w;
            }
    }
    return weights ? sum / weights : c;
}

bool Filter::textured(int y, int x, int t) const
{
    return t * control.k2 < frf::gradientSum<int>(view(y, x)) * 0.25;
}

void Filter::localRedBlue(int y, int x, int k, int local[3]) const
{
    const View at = view(y, x);
    const int own = (((at(0, 2) + at(0, -2)) >> 1) + ((at(2, 0) + at(-2, 0)) >> 1)) / 2;
    local[1] = (((at(0, 1) + at(0, -1)) >> 1) + ((at(1, 0) + at(-1, 0)) >> 1)) / 2;
    const int opposite = (((at(1, -1) + at(-1, 1)) >> 1) + ((at(1, 1) + at(-1, -1)) >> 1)) / 2;
    local[0] = k == 1 ? own : opposite;
    local[2] = k == 1 ? opposite : own;
}

void Filter::localGreen(int y, int x, int k, int local[3]) const
{
    const View at = view(y, x);
    // the red neighbours sit one row off on the greens of blue rows
    const int across = at(1, 2) + at(-1, -2), acrossB = at(1, -2) + at(-1, 2);
    const int down = at(2, 1) + at(-2, -1), downB = at(2, -1) + at(-2, 1);
    const bool blueRow = k == 3;
    const int a1 = blueRow ? across : down, a2 = blueRow ? acrossB : downB;
    const int b1 = blueRow ? down : across, b2 = blueRow ? downB : acrossB;
    local[0] = ((a2 >> 1) + (a1 >> 1)) >> 1;
    local[2] = ((b2 >> 1) + (b1 >> 1)) >> 1;
    local[1] = (((at(2, 0) + at(-2, 0)) >> 1) + ((at(0, 2) + at(0, -2)) >> 1)) >> 1;
}

// True with the blended value when the blocks around agree; the local
// estimate is then not needed.
bool Filter::blend(int y, int x, int c, int own, const int local[3], bool texture, const int *records, int &value) const
{
    const int *rec = records + size_t(x / 5) * kRecordInts;
    auto agrees = [&](int band, int ch) {
        const int t = rec[18 + 3 * band + ch];
        return (std::abs(rec[6 * band + ch] - local[ch]) < t) & (std::abs(rec[6 * band + 3 + ch] - local[ch]) < t);
    };
    auto agreeing = [&](int band) { return int(agrees(band, 0)) + int(agrees(band, 1)) + int(agrees(band, 2)); };
    const int k2 = x >= 10 && y >= 5 ? agreeing(2) : 0;
    const int k1 = x >= 10 && y >= 10 ? agreeing(1) : 0;
    const bool full0 = x >= 10 && y >= 15 && agrees(0, 2) && agrees(0, 0) && agrees(0, 1);
    const int u = (x - 5) % 10, wl = kLeftWeight[u], wr = kRightWeight[u];
    auto pair = [&](int band, int side) { return rec[6 * band + 3 * side + own]; };
    int w = 0, s = 0;
    if (full0) {
        w += 8;
        s += wl * pair(0, 0) + wr * pair(0, 1);
    }
    if (k1 == 3) {
        w += 16;
        s += 2 * wl * pair(1, 0) + 2 * wr * pair(1, 1);
    }
    if (k2 == 3) {
        w += 32;
        s += 4 * wl * pair(2, 0) + 4 * wr * pair(2, 1);
    }
    if (w == 0 || (control.edgeConstrained != 0 && texture))
        return false;
    value = int((double(c) * (64 - w) + s) / 64.0);
    return true;
}

void Filter::pixelRow(short *out, int y, const int *records) const
{
    const int pitch = in.pitch;
    short *o = out + size_t(y) * size_t(pitch);
    std::memcpy(o, in.in + size_t(y) * size_t(pitch), size_t(pitch) * sizeof(short));
    if (y < 4 || y >= height - 4)
        return;
    bool texture = false; // of the last green of this row
    for (int x = 4; x < width - 4; ++x) {
        const int c = in(y, x), k = colourIndex(y, x, phase);
        const bool green = isGreenIndex(k);
        const int t = green ? threshold(c, 1) : 0;
        int local[3], value;
        if (green) {
            texture = textured(y, x, t);
            localGreen(y, x, k, local);
        } else {
            localRedBlue(y, x, k, local);
        }
        const int own = ownChannel(k);
        if (x < 11 || y < 5 || !blend(y, x, c, own, local, texture, records, value))
            value = green ? estimateGreen(y, x, c, t) : estimateRedBlue(y, x, c, k);
        o[x] = short(value);
    }
}

void Filter::band(int I, short *out, Workspace &ws) const
{
    const int first = std::max(0, 5 * I - 2), last = std::min(height, 5 * I + 3);
    const int top = std::max(first, 4), bottom = std::min(last, height - 4);
    if (lanes && top < bottom && ws.planes.empty()) {
        // the lanes' left neighbours start two ints before a plane
        ws.planes.resize(kPlaneMargin + kPlaneSlots * 2 * size_t(half));
        std::fill_n(ws.slotRow, kPlaneSlots, -1);
        ws.blocks.resize(kBlockSlots * frf::kBlockFields * size_t(nbx + frf::kLanePad));
        std::fill_n(ws.slotMeanRow, kBlockSlots, -1);
        ws.scratch.resize(frf::kScratch * size_t(half));
    }
    bool records = false; // made for the rows the sample code takes
    for (int y = first; y < last; ++y) {
        if (lanes && y >= top && y < bottom && rowIn12Bits(y)) {
            laneRow(out, y, I, ws);
            continue;
        }
        if (!records) {
            // rows 0 to 2 and nby − 1 keep only unset records
            ws.records.resize(size_t(nbx) * kRecordInts);
            if (I >= 3 && I <= nby - 2)
                blockRecords(I, ws.records.data());
            else
                std::fill(ws.records.begin(), ws.records.end(), kUnset);
            records = true;
        }
        pixelRow(out, y, ws.records.data());
    }
}

// Row y of band I in vector lanes, its samples in 0..4095.
void Filter::laneRow(short *out, int y, int I, Workspace &ws) const
{
    std::memcpy(out + size_t(y) * size_t(in.pitch), in.in + size_t(y) * size_t(in.pitch),
                size_t(in.pitch) * sizeof(short));
    frf::Row r{};
    for (int dy = 0; dy < 5; ++dy)
        for (int p = 0; p < 2; ++p)
            r.plane[dy][p] = lanePlane(y - 2 + dy, ws) + p * half;
    // bands 0 to 2 and nby − 1 have no records: they never blend
    const bool records = I >= 3 && I <= nby - 2;
    for (int b = 0; b < 3; ++b)
        r.blocks[b] = records ? pairFields(I - 3 + b, ws) : ws.blocks.data();
    r.blockStride = nbx + frf::kLanePad;
    for (int p = 0; p < 2; ++p) {
        const int *t = laneTables.data() + size_t(p) * 3 * size_t(half);
        r.lanes[p] = {t, t + half, t + 2 * half};
    }
    r.half = half;
    r.tables = {
        thresholds.data() + (kLimit + 1), textureLimits.data(), {tolerances.data(), tolerances.data() + (kLimit + 1)}};
    r.y = y;
    r.width = width;
    r.phase = phase;
    r.extMode = control.extMode;
    r.edgeConstrained = control.edgeConstrained;
    r.bandOn[0] = records && y >= 15;
    r.bandOn[1] = records && y >= 10;
    r.bandOn[2] = records && y >= 5;
    r.scratch = ws.scratch.data();
    r.out = out + size_t(y) * size_t(in.pitch);
    frf::pixelRow(r);
}

// Per column parity, the lanes' block column, blend weights and whether
// they may blend: columns below 11 never do, nor the last four, which are
// copied.
void Filter::makeLaneTables()
{
    laneTables.assign(2 * 3 * size_t(half), 0);
    for (int q = 0; q < 2; ++q) {
        int *t = laneTables.data() + size_t(q) * 3 * size_t(half);
        for (int j = 0; j < half; ++j) {
            const int x = 2 * j + q;
            t[j] = std::min(x / 5, nbx); // the lanes past the end read padding
            if (x < 11 || x >= width - 4)
                continue;
            t[half + j] = kLeftWeight[(x - 5) % 10];
            t[2 * half + j] = -1;
        }
    }
}

// Row M of the block means as pair fields over the block columns; the
// columns without records never agree.
const int *Filter::pairFields(int M, Workspace &ws) const
{
    const int stride = nbx + frf::kLanePad, slot = M % kBlockSlots;
    int *f = ws.blocks.data() + size_t(slot) * frf::kBlockFields * size_t(stride);
    if (ws.slotMeanRow[slot] == M)
        return f;
    ws.slotMeanRow[slot] = M;
    const int *m = means.data() + size_t(M) * size_t(nbx) * 3;
    for (int J = 0; J < nbx; ++J)
        for (int c = 0; c < 3; ++c) {
            int l = kUnset, r = kUnset, t = kUnset;
            if (hasRecord(J))
                pairOf(m, J, c, l, r, t);
            // |l − v| < t and |r − v| < t
            f[2 * c * stride + J] = std::max(l, r) - t;
            f[(2 * c + 1) * stride + J] = std::min(l, r) + t;
            f[(frf::kLeft + c) * stride + J] = l;
            f[(frf::kRight + c) * stride + J] = r;
        }
    return f;
}

// Row y split into its even and odd columns, up to column `width`: the
// wider estimate of a red or blue in column width − 5 reads one past the
// last column, as the sample code does. The lanes read rows at least two
// above the frame's end, so that is still in the buffer.
const int *Filter::lanePlane(int y, Workspace &ws) const
{
    const int slot = y % kPlaneSlots;
    int *even = ws.planes.data() + kPlaneMargin + size_t(slot) * 2 * size_t(half), *odd = even + half;
    if (ws.slotRow[slot] == y)
        return even;
    ws.slotRow[slot] = y;
    const short *row = in.in + size_t(y) * size_t(in.pitch);
    const int pairs = (width + 1) / 2;
    for (int j = 0; j < pairs; ++j) {
        even[j] = row[2 * j];
        odd[j] = row[2 * j + 1];
    }
    if (!(width & 1))
        even[pairs] = row[width];
    return even;
}

// The tables serve levels 0..4095 only.
bool Filter::rowIn12Bits(int y) const
{
    const short *row = in.in + size_t(y) * size_t(in.pitch);
    unsigned short outside = 0;
    for (int x = 4; x < width - 4; ++x)
        outside |= static_cast<unsigned short>(row[x]) > kLimit;
    return outside == 0;
}

} // namespace

double getSigmaValue(double x, double p_low, double p_mid, double th_low, double Slope_low, double Slope_mid,
                     double th_max)
{
    double sigma;
    if (x <= p_low)
        sigma = th_low;
    else if (x <= p_mid)
        sigma = th_low + Slope_low * (x - p_low);
    else
        sigma = th_low + Slope_low * (p_mid - p_low) + Slope_mid * (x - p_mid);
    return std::min(sigma, th_max);
}

bool classifyTexture(int a, int b, int c, int d, double n, double k)
{
    return (std::abs(a) + std::abs(b) + std::abs(c) + std::abs(d)) * 0.25 > n * k;
}

int flat_thresh_gain_NoiseModel(int level, _NoiseModel &model, double factor, double gain, double k)
{
    const double scale = factor * model.pixelScale, n = level / scale;
    double s[3];
    for (int i = 0; i < 3; ++i) {
        const _NoiseGainPoint &p = model.point[i];
        s[i] = getSigmaValue(n, p.p_low, p.p_mid, p.th_low, p.Slope_low, p.Slope_mid, model.th_max);
    }
    const double a0 = model.point[0].Anagain, a1 = model.point[1].Anagain, a2 = model.point[2].Anagain;
    const double g = gain < a2 ? a2 : std::min(std::trunc(gain), std::trunc(a0));
    double sigma = s[2];
    if (g >= a0)
        sigma = s[0];
    else if (a1 <= g)
        sigma = s[0] + (s[1] - s[0]) * (g - a0) / (a1 - a0);
    else if (a2 < g)
        sigma = s[1] + (s[2] - s[1]) * (g - a1) / (a2 - a1);
    const double t = std::floor(k * scale * sigma + 0.5);
    // a hostile model file must not make the conversion undefined
    return std::isfinite(t) ? int(std::clamp(t, -1e9, 1e9)) : 0;
}

bool bayerFiltering_FRF(short *in, short *out, int width, int height, int pitch, int phase, _ControlPar &control,
                        _NoiseModel &model)
{
    if (!in || !out || width <= 0 || height <= 0)
        return false;
    const int nbx = (width + 3) / 5, nby = (height + 3) / 5;
    Filter f{Plane{in, pitch},
             width,
             height,
             normalPhase(phase),
             nbx,
             nby,
             control,
             model,
             Channels(control),
             std::vector<int>(size_t(nbx) * size_t(nby) * 3, 0),
             g_bSSE2.load(),
             (width + 1) / 2 + frf::kLanePad,
             {},
             {},
             {},
             {}};
    f.makeThresholds();
    if (f.lanes)
        f.makeLaneTables();
    if (nby >= 2)
        forRows(0, nby - 1, 4, [&](int I) { f.blockMeans(I); });
    // each band of five rows shares one row of block records
    tbb::enumerable_thread_specific<Workspace> spaces;
    forRows(0, (height + 1) / 5 + 1, 1, [&](int I) { f.band(I, out, spaces.local()); });
    return true;
}

bool CDeNoise::Bayer_Algorithm_FlatRegion(short *in, short *out, int width, int height, int pitch, int phase)
{
    const _mi_sensorControl_t *r = m_pSensorControl;
    double e = m_nLevel / 25.0;
    const double f = r ? mi_loadShared(r->green1_gain) : 1.0;
    double g = e * f;
    if (g < 1) {
        e = f > 0.1 ? 1 / f : 10;
        g = f * e;
    }
    m_Control.gain[0] = e * (r ? mi_loadShared(r->red_gain) : 1.0);
    m_Control.gain[1] = g;
    m_Control.gain[2] = e * (r ? mi_loadShared(r->blue_gain) : 1.0);
    return bayerFiltering_FRF(in, out, width, height, pitch, phase, m_Control, m_Model);
}
