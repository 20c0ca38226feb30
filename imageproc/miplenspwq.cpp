// The zoned model's calibration: the frame reduced to band profiles and
// corner levels, then damped steps of the curves towards the target.
#include "miplenscorrect.h"

#include "sensorlib/misc_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A profile keeps 32 extra positions at each end, so position p is stored at index 32 + p and each
// buffer needs length + 64 floats. Filter later takes this same margin as its half width.
constexpr int kMargin = 32;

// Clears the lowest bit so that a coordinate falls on an even row or column, the first of a Bayer
// pair: 447 becomes 446.
int evenDown(int v)
{
    return v & ~1;
}

bool hasRoom(const mi_regList_t *list)
{
    return list && list->capacity > 0;
}

// Adds one line of one colour to a profile of `length` positions held from
// position -32: the samples at `first`, first + 2, ... up to `limit` (the
// last of first's colour, whatever the parity of the length), reflected
// oddly about both ends into every position of that colour in the margins.
template <typename Sample> void addLine(const Sample *line, long step, int first, int limit, int length, float *profile)
{
    auto q = [&](int p) { return static_cast<float>(line[static_cast<long>(p) * step]); };
    // With length 11 and first 2 the limit is 7, an odd distance away, so last drops to 6 and
    // stays on the colour of first.
    const int last = limit - ((limit - first) & 1);
    for (int p = first; p <= last; p += 2)
        profile[kMargin + p] += q(p);
    // Both margins are filled in one loop, each with its own test, because they can run out at
    // different l. A mirrored sample continues the slope: with q(2) = 10 and q(4) = 12, position 0
    // gains 8. A position whose mirror lies beyond the opposite end gets nothing from this line.
    for (int l = 0; first - 2 - l >= -kMargin || last + 2 + l < length + kMargin; l += 2) {
        int left = first - 2 - l, right = last + 2 + l;
        if (left >= -kMargin && first + 2 + l <= last)
            profile[kMargin + left] += 2 * q(first) - q(first + 2 + l);
        if (right < length + kMargin && last - 2 - l >= first)
            profile[kMargin + right] += 2 * q(last) - q(last - 2 - l);
    }
}

// Fills the positions of the other colour with the mean of their neighbours.
void interleave(float *profile, int length, int parity)
{
    int lo = -kMargin, hi = length + kMargin - 1;
    for (int p = lo; p <= hi; ++p) {
        // Positions of the given parity were filled by addLine and stay as they are. Only the
        // others are written, so every mean is taken from original values and the pass can work in
        // place.
        if (((p & 1) != 0) == (parity != 0))
            continue;
        float *v = profile + kMargin + p;
        // The two outermost positions have a single neighbour inside the buffer and copy it.
        if (p == lo)
            *v = v[1];
        else if (p == hi)
            *v = v[-1];
        else
            *v = 0.5f * (v[-1] + v[1]);
    }
}

} // namespace

// Turns a band's relative position into an even coordinate whose band of half lines to either side
// stays inside the view. With size 480 and half 16, a position of 0.02 gives 10 and is raised to
// 32, while 0.99 gives 475, is cut to 447 and ends as 446.
int CLensCorrect2::BandCoordinate(int dir, int size, int band, int half)
{
    int v = static_cast<int>(std::floor(size * m_BandPos[dir & 1][band] + 0.5));
    v = std::max(v, 2 * half);
    if (v >= size - 2 * half)
        v = size - 2 * half - 1;
    return evenDown(v);
}

// The corner points lie at a tenth and nine tenths of each side: a width of 1285 gives 128 and
// 1156. Measuring and the corner-term step both take their points from here, so a change moves
// both together.
void CLensCorrect2::CornerCoordinates(int w, int h, int &x0, int &y0, int &x1, int &y1)
{
    x0 = evenDown(static_cast<int>(0.1 * w));
    x1 = evenDown(static_cast<int>(0.9 * w));
    y0 = evenDown(static_cast<int>(0.1 * h));
    y1 = evenDown(static_cast<int>(0.9 * h));
}

void CLensCorrect2::CenterCoordinates(int w, int h, int &x, int &y)
{
    x = w / 2;
    y = h / 2;
}

// Box mean over 2 * half + 1 samples, kept as a running sum, and divided by rows because the
// profile is a sum over that many lines. Data must hold length + 2 * half floats and scratch at
// least as many. Only the middle length positions are replaced; the margins keep their unsmoothed
// values.
void CLensCorrect2::Filter(float *data, float *scratch, int length, int half, int rows, int step)
{
    if (!data || !scratch || length <= 0 || rows <= 0)
        return;
    step = std::max(step, 1);
    // The window reads from this copy, since data is overwritten as the loop goes and smoothed
    // values would otherwise enter later sums.
    memcpy(scratch, data, sizeof(float) * static_cast<size_t>(length + 2 * half));
    double sum = 0;
    for (int k = 0; k <= 2 * half; ++k)
        sum += scratch[k];
    for (int p = 0; p < length; p += step) {
        data[half + p] = static_cast<float>(sum / ((2 * half + 1) * rows));
        // After the last position there is no further sample to take in, so the sum is left alone
        // instead of reading past the copy.
        if (p + 2 * half + 1 < length + 2 * half)
            sum += scratch[p + 2 * half + 1] - scratch[p];
    }
}

// One colour pair of a band: the lines of `parity` among pos - d .. pos + d - 1,
// so that a band of odd half-height still reads each pair from its own lines.
void CLensCorrect2::ProfileBayer(short *view, int lines, int length, int lineStride, int pixelStride, int pos, int d,
                                 int parity, float *even, float *odd)
{
    size_t count = static_cast<size_t>(length + 2 * kMargin);
    // addLine accumulates, so both profiles must start from zero.
    std::fill(even, even + count, 0.0f);
    std::fill(odd, odd + count, 0.0f);
    int first = pos - d + ((pos - d - parity) & 1);
    for (int line = std::max(first, parity); line < pos + d && line < lines; line += 2) {
        const short *start = view + static_cast<long>(line) * lineStride;
        // The first samples used are at positions 2 and 3, so the outermost positions of the line
        // are extrapolated like the margins and not read.
        addLine(start, pixelStride, 2, length - 4, length, even);
        addLine(start, pixelStride, 3, length - 3, length, odd);
    }
    // Each colour occupies every second position only; the gaps must be closed before Filter
    // averages over consecutive positions.
    interleave(even, length, 0);
    interleave(odd, length, 1);
}

// The least view whose bands, corners and margins the profiles can read.
bool CLensCorrect2::BandViewHolds(int w, int h, const char *what)
{
    return ViewHolds(w, h, 16, 20, what);
}

// Fills the band profiles of both directions, the corner levels and the centre levels from one
// Bayer view. Returns 1, with nothing written, when the view is null or too small, and 0
// otherwise.
int CLensCorrect2::GetBandDataBayer_i(short *view, int w, int h, int stride, unsigned phase)
{
    if (!view || !BandViewHolds(w, h, "the zoned fit"))
        return 1;
    // Index k into map is the place in the 2 x 2 cell, 2 * (row & 1) + (column & 1), and map[k] is
    // the channel stored there. Every result below goes through it, so the members are ordered by
    // channel whatever the phase.
    const int *map = BayerSort(phase);
    // The half height d is a twentieth of the view height, at most 16: 480 rows give 16, 240 rows
    // give 12. The vertical bands use the same d.
    int d = std::min(h / 20, 16), n = 2 * d;
    std::vector<float> scratch(static_cast<size_t>(std::max(w, h) + 2 * kMargin + 8));
    for (int i = 0; i < 3; ++i) {
        int y = BandCoordinate(0, h, i, d), x = BandCoordinate(1, w, i, d);
        // the band's even rows hold the first colour pair, its odd rows the second
        ProfileBayer(view, h, w, stride, 1, y, d, 0, m_pBand[0][map[0]][i], m_pBand[0][map[1]][i]);
        ProfileBayer(view, h, w, stride, 1, y, d, 1, m_pBand[0][map[2]][i], m_pBand[0][map[3]][i]);
        // Swapping the sizes and the strides makes ProfileBayer walk down columns. The pairs
        // regroup with it: even columns hold cell places 0 and 2, odd columns places 1 and 3.
        ProfileBayer(view, w, h, 1, stride, x, d, 0, m_pBand[1][map[0]][i], m_pBand[1][map[2]][i]);
        ProfileBayer(view, w, h, 1, stride, x, d, 1, m_pBand[1][map[1]][i], m_pBand[1][map[3]][i]);
        for (int c = 0; c < 4; ++c) {
            // A band of 2 * d lines has d lines of each parity, so dividing by d turns the sums
            // into mean sample levels.
            Filter(m_pBand[0][c][i], scratch.data(), w, kMargin, std::max(d, 1), 1);
            Filter(m_pBand[1][c][i], scratch.data(), h, kMargin, std::max(d, 1), 1);
        }
    }
    int x0, y0, x1, y1;
    CornerCoordinates(w, h, x0, y0, x1, y1);
    // Bit 0 of the corner index means right and bit 1 means bottom. AutoAdjustCrosstermPwq2
    // decodes the index the same way, so the order must not change.
    const int corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    double out[4];
    for (int q = 0; q < 4; ++q) {
        GetPixelDataPointBayer(view, w, h, stride, corners[q][0], corners[q][1], n, out);
        for (int k = 0; k < 4; ++k)
            m_CornerLevel[map[k]][q] = static_cast<float>(out[k]);
    }
    GetPixelDataPointBayer(view, w, h, stride, w / 2, h / 2, n, out);
    for (int k = 0; k < 4; ++k)
        m_CenterLevel[map[k]] = static_cast<float>(out[k]);
    return 0;
}

// One band of an RGB view: the pixels of positions 1 .. last of every line,
// and odd reflections to position -k and to last + 1 + k.
void CLensCorrect2::ProfileRgb(unsigned char *view, int lines, int length, int lineStride, int pixelStride, int pos,
                               int d, int last, float **bands)
{
    for (int c = 0; c < 3; ++c)
        std::fill(bands[c], bands[c] + length + 2 * kMargin, 0.0f);
    for (int line = std::max(0, pos - d); line < pos + d && line < lines; ++line) {
        const unsigned char *start = view + static_cast<long>(line) * lineStride;
        for (int c = 0; c < 3; ++c) {
            float *prof = bands[c];
            // Channel 0 is read from byte 2 of a pixel and channel 2 from byte 0, so the profiles
            // run opposite to the byte order in memory.
            auto q = [&](int p) { return static_cast<float>(start[static_cast<long>(p) * pixelStride + 2 - c]); };
            for (int p = 1; p <= last; ++p)
                prof[kMargin + p] += q(p);
            // Position -k mirrors 4 + k about position 2: with q(2) = 50 and q(4) = 54, position 0
            // gains 46. Here k advances by one because every pixel carries all three colours. The
            // two length tests keep the mirrored reads inside the line.
            for (int k = 0; k <= kMargin && 4 + k < length && length - 6 - k >= 0; ++k) {
                prof[kMargin - k] += 2 * q(2) - q(4 + k);
                if (last + 1 + k < length + kMargin)
                    prof[kMargin + last + 1 + k] += 2 * q(length - 4) - q(length - 6 - k);
            }
        }
    }
}

int CLensCorrect2::GetBandDataRgb_i(unsigned char *view, int w, int h, int stride)
{
    if (!view || !BandViewHolds(w, h, "the zoned fit"))
        return 1;
    int d = std::min(h / 20, 16), n = 2 * d;
    std::vector<float> scratch(static_cast<size_t>(std::max(w, h) + 2 * kMargin + 8));
    for (int i = 0; i < 3; ++i) {
        int y = BandCoordinate(0, h, i, d), x = BandCoordinate(1, w, i, d);
        float *xb[3] = {m_pBand[0][0][i], m_pBand[0][1][i], m_pBand[0][2][i]};
        float *yb[3] = {m_pBand[1][0][i], m_pBand[1][1][i], m_pBand[1][2][i]};
        // a horizontal band ends one pixel before the last, a vertical one two
        ProfileRgb(view, h, w, stride, 4, y, d, w - 2, xb);
        ProfileRgb(view, w, h, 4, stride, x, d, h - 3, yb);
        for (int c = 0; c < 3; ++c) {
            Filter(xb[c], scratch.data(), w, kMargin, std::max(d, 1), 1);
            Filter(yb[c], scratch.data(), h, kMargin, std::max(d, 1), 1);
        }
    }
    int x0, y0, x1, y1;
    CornerCoordinates(w, h, x0, y0, x1, y1);
    const int corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    double out[3];
    for (int q = 0; q < 4; ++q) {
        GetPixelDataPointRgb(view, w, h, stride, corners[q][0], corners[q][1], n, out);
        for (int k = 0; k < 3; ++k)
            m_CornerLevel[k][q] = static_cast<float>(out[k]);
    }
    GetPixelDataPointRgb(view, w, h, stride, w / 2, h / 2, n, out);
    for (int k = 0; k < 3; ++k)
        m_CenterLevel[k] = static_cast<float>(out[k]);
    return 0;
}

// Refreshes the stored profiles and levels only; the view size and the refusal code of
// BandsOfFrame are not passed on.
void CLensCorrect2::GetBandData(void *frame, int width, int height, int stride, unsigned phase)
{
    int w, h;
    if (frame && CanAutoCorrect(width, height))
        BandsOfFrame(frame, width, height, stride, phase, w, h);
}

// The bands of a frame, refused when the view cannot hold them or the
// frame is black or saturated.
int CLensCorrect2::BandsOfFrame(void *frame, int width, int height, int stride, unsigned phase, int &w, int &h)
{
    int refused;
    if (m_nChannels == 4) {
        // A stride of 0 asks for the default: the width rounded up to a multiple of 8 samples for
        // Bayer, so 1285 becomes 1288, and four bytes per pixel for RGB.
        stride = stride ? stride : (width + 7) & ~7;
        short *view = PreCropBayer(static_cast<short *>(frame), width, height, stride, &w, &h);
        refused = GetBandDataBayer_i(view, w, h, stride, phase);
    } else {
        stride = stride ? stride : 4 * width;
        unsigned char *view = PreCropRgb(static_cast<unsigned char *>(frame), width, height, stride, &w, &h);
        refused = GetBandDataRgb_i(view, w, h, stride);
    }
    // The levels are tested only after a successful measurement; after a refusal they would still
    // be those of an earlier frame.
    return refused || !BandLevelsUsable() ? 1 : 0;
}

// Per channel the brightest of the centre and corner levels.
bool CLensCorrect2::BandLevelsUsable()
{
    double brightest[4] = {};
    for (int c = 0; c < m_nChannels && c < 4; ++c)
        brightest[c] = std::max(m_CenterLevel[c], *std::max_element(m_CornerLevel[c], m_CornerLevel[c] + 4));
    return LevelsUsable(brightest, m_nChannels);
}

// Combines the three bands of each direction into one weighted mean profile per channel. Weights
// 1, 2, 1 over levels 10, 20, 30 give 80 / 4 = 20. Positions beyond w or h stay 0.
void CLensCorrect2::MergeBands(int w, int h)
{
    for (int c = 0; c < 4; ++c) {
        // Clearing comes before the weight test, so weights without a positive sum leave zero
        // profiles and not old ones. The buffers must hold 80 floats more than the frame size.
        std::fill(m_pProfileX[c], m_pProfileX[c] + m_nWidth + 80, 0.0f);
        std::fill(m_pProfileY[c], m_pProfileY[c] + m_nHeight + 80, 0.0f);
    }
    double sx = 0, sy = 0;
    for (int i = 0; i < 3; ++i)
        sx += m_BandWeight[0][i], sy += m_BandWeight[1][i];
    if (sx <= 0 || sy <= 0)
        return;
    w = std::min(w, m_nWidth);
    h = std::min(h, m_nHeight);
    for (int c = 0; c < 4; ++c) {
        for (int p = 0; p < w; ++p) {
            double v = 0;
            for (int i = 0; i < 3; ++i)
                v += m_BandWeight[0][i] * m_pBand[0][c][i][kMargin + p];
            m_pProfileX[c][kMargin + p] = static_cast<float>(v / sx);
        }
        for (int p = 0; p < h; ++p) {
            double v = 0;
            for (int i = 0; i < 3; ++i)
                v += m_BandWeight[1][i] * m_pBand[1][c][i][kMargin + p];
            m_pProfileY[c][kMargin + p] = static_cast<float>(v / sy);
        }
    }
}

void CLensCorrect2::MergeBandsPwq2(int w, int h, misc_pwq2params_t *q)
{
    double sx = 0, sy = 0;
    for (int i = 0; i < 3; ++i)
        sx += m_BandWeight[0][i], sy += m_BandWeight[1][i];
    if (sx <= 0 || sy <= 0) {
        // Without usable weights this call serves only to clear the merged profiles, and the curve
        // simulation is skipped.
        MergeBands(0, 0);
        return;
    }
    SimulateCurvesPwq2(q);
    MergeBands(w, h);
}

// Expresses each corner as a fraction of the centre: 60 against 100 gives 0.6. A centre of 0 gives
// 1, which reads as no falloff.
void CLensCorrect2::FindCornerLevels(double out[4][4])
{
    for (int c = 0; c < 4; ++c)
        for (int q = 0; q < 4; ++q)
            out[c][q] = m_CenterLevel[c] != 0 ? m_CornerLevel[c][q] / m_CenterLevel[c] : 1.0;
}

// Scales so that the largest value becomes 1 and returns the old maximum: {2, 4, 1} becomes {0.5,
// 1, 0.25} and 4 is returned. A result of 0 means the array was left unchanged.
float CLensCorrect2::Normalize(float *v, int n)
{
    if (!v || n <= 0)
        return 0;
    float most = *std::max_element(v, v + n);
    if (most == 0)
        return 0;
    for (int i = 0; i < n; ++i)
        v[i] /= most;
    return most;
}

// Turns a relative level into the gain that would restore it, less 1: a level of 0.5 gives 1.
// Levels of 0.1 or less give 9, the value the formula reaches at 0.1, which also avoids dividing
// by zero.
int CLensCorrect2::InvertRemoveDC(float *v, int n)
{
    for (int i = 0; v && i < n; ++i)
        v[i] = v[i] > 0.1f ? 1 / v[i] - 1 : 9;
    return n;
}

// Rescales values of the form gain - 1 so that the smallest becomes 0: {0.2, 0.5} turns into {0,
// 0.25}, since 1.5 / 1.2 is 1.25. Returns the index of the first smallest value, or 0 when none is
// below 100.
int CLensCorrect2::MakePositive(float *v, int n)
{
    if (!v || n <= 0)
        return 0;
    float m = std::min(*std::min_element(v, v + n), 100.0f);
    int index = 0;
    float least = 100;
    for (int i = 0; i < n; ++i) {
        if (v[i] < least)
            least = v[i], index = i;
        v[i] = (v[i] + 1) / (m + 1) - 1;
    }
    return index;
}

int CLensCorrect2::AutoCenterPwq2_i(void *frame, int width, int height, int stride, unsigned phase,
                                    misc_pwq2params_t *q)
{
    if (!q || !frame || !SizeAccepted(width, height))
        return 1;
    int refused = m_nChannels == 4 ? FindCenterBayer(static_cast<short *>(frame), width, height, stride, phase, 0)
                                   : FindCenterRgb(static_cast<unsigned char *>(frame), width, height);
    if (refused)
        return 1;
    // The mask keeps the plane index within 0 to 15. Since c is a reference, the limits below
    // alter the stored centre and not a copy.
    CLensPoint &c = m_Center[m_nPlane & 15];
    if (misc_partIn(misc_partId(m_pCamera), {16, 23}))
        c.x = std::min(c.x, 1020), c.y = std::min(c.y, 1020);
    // The lower limit comes after the cap at 1020 and can raise the centre again. An upper limit
    // below the lower one is ignored.
    c.x = std::max(c.x, m_CenterMinX);
    if (m_CenterMaxX < c.x && m_CenterMaxX >= m_CenterMinX)
        c.x = m_CenterMaxX;
    c.y = std::max(c.y, m_CenterMinY);
    if (m_CenterMaxY < c.y && m_CenterMaxY >= m_CenterMinY)
        c.y = m_CenterMaxY;
    for (int axis = 0; axis < 2; ++axis) {
        int32_t *b = axis ? q->knee_y : q->knee_x;
        int full = axis ? m_nHeight : m_nWidth, cc = axis ? c.y : c.x;
        // Four equal zones go on each side of the centre, so the middle knee falls on it. A centre
        // of 600 in a width of 1280 gives 0, 150, 300, 450, 600, 770, 940, 1110, 1280.
        const int knees[9] = {0,      cc / 4, cc / 2, 3 * cc / 4, cc, cc + (full - cc) / 4, cc + (full - cc) / 2,
                              cc + 3 * (full - cc) / 4, full};
        std::copy(knees, knees + 9, b);
    }
    misc_Lc2SnapToRegs(m_pSensorControl, q);
    return 0;
}

void CLensCorrect2::AutoCenterPwq2(void *frame, int width, int height, int stride, unsigned phase,
                                   mi_regList_t *list)
{
    if (!hasRoom(list) || !frame)
        return;
    misc_pwq2params_t q{};
    // The current settings are read first because the centring replaces only the knees; the other
    // fields go back as they came.
    misc_getLc2Registers(m_pSensorControl, &q);
    if (AutoCenterPwq2_i(frame, width, height, stride, phase, &q) == 0)
        SetPwq2Registers(&q, list);
}

// Mode bits 0 to 3 choose the horizontal curves by channel and bits 4 to 7 the vertical ones;
// 0x40000 adjusts slopes, 0x10000 offsets and 0x20000 corner terms. Thus 0x4000F changes only the
// slopes of the four horizontal curves. The order matters, because the offset step searches the
// curve that the slope step has just changed.
int CLensCorrect2::AutoCorrectPwq2_i(void *frame, int width, int height, int stride, unsigned phase, unsigned mode,
                                     misc_pwq2params_t *q)
{
    if (!frame || !q || !SizeAccepted(width, height))
        return 1;
    int w = 0, h = 0;
    if (BandsOfFrame(frame, width, height, stride, phase, w, h) != 0)
        return 1;
    // Runs while q still holds the incoming settings, before the next lines reset three of them.
    MergeBandsPwq2(w, h, q);
    q->global_offset = 0;
    q->neg_pedestal = 0;
    q->zero_threshold = 0.0048828125;
    auto each = [&](auto step) {
        for (int c = 0; c < 4; ++c) {
            if (mode & (1u << c))
                step(0, c, w, m_pProfileX[c] + kMargin);
            if (mode & (1u << (4 + c)))
                step(1, c, h, m_pProfileY[c] + kMargin);
        }
    };
    if (mode & 0x40000)
        each([&](int dir, int c, int n, float *prof) { AutoAdjustPwq2(q, dir, n, c, prof); });
    if (mode & 0x10000) {
        // Snapping first makes the minimum search work on the snapped curve, not on the finer
        // values left by the slope step.
        misc_Lc2SnapToRegs(m_pSensorControl, q);
        each([&](int dir, int c, int n, float *prof) { AutoAdjustInitialPwq2(q, dir, n, c, prof); });
    }
    if (mode & 0x20000) {
        misc_Lc2SnapToRegs(m_pSensorControl, q);
        for (int c = 0; c < 4; ++c)
            if (mode & ((1u << c) | (1u << (4 + c))))
                AutoAdjustCrosstermPwq2(q, c);
    }
    misc_Lc2SnapToRegs(m_pSensorControl, q);
    return 0;
}

void CLensCorrect2::AutoCorrectPwq2(void *frame, int width, int height, int stride, unsigned phase, unsigned mode,
                                    mi_regList_t *list)
{
    // the sensor needs frames to show a written step before the next one
    if (++s_nPwq2Calls < 6)
        return;
    // The count restarts before the arguments are checked, so a sixth call that is refused also
    // begins a new wait.
    s_nPwq2Calls = 0;
    if (misc_getLc2Registers(m_pSensorControl, nullptr) != 1 || !hasRoom(list) || !frame ||
        !SizeAccepted(width, height))
        return;
    misc_pwq2params_t q{};
    misc_getLc2Registers(m_pSensorControl, &q);
    if (AutoCorrectPwq2_i(frame, width, height, stride, phase, mode, &q) == 0)
        SetPwq2Registers(&q, list);
}

// Corrects one curve through its slope at the nine knees: the second derivatives are summed into
// slopes, each slope is moved by the error measured around its knee, and the differences are
// turned back into second derivatives.
void CLensCorrect2::AutoAdjustPwq2(misc_pwq2params_t *q, int dir, int length, int ch, float *profile)
{
    if (!q || !profile || length <= 0)
        return;
    const int32_t *b = dir ? q->knee_y : q->knee_x;
    double *first = dir ? &q->dfdy[ch] : &q->dfdx[ch];
    double *second = dir ? q->d2fdy2[ch] : q->d2fdx2[ch];
    // Dividing by the peak puts the profile on a relative scale; the floor of 1 prevents a
    // division by zero on an empty profile.
    float peak = std::max(1.0f, *std::max_element(profile, profile + length));
    double v[9];
    v[0] = *first;
    for (int k = 1; k < 9; ++k)
        v[k] = v[k - 1] + second[k - 1] * (b[k] - b[k - 1]);
    // Knees count in full-size pixels but the profile is reduced by this factor, hence the indices
    // l / s and m / s below.
    int s = std::max(1, m_nScale);
    for (int k = 0; k < 9; ++k) {
        int m, l;
        if (k == 0)
            m = b[0] + 4, l = b[1] / 2;
        else if (k == 8)
            m = (b[7] + b[8]) / 2, l = b[8] - 4;
        else {
            // Half the distance to the nearer neighbour keeps the window symmetric about the knee:
            // knees at 100, 200 and 400 give 150 to 250 for the middle one.
            int half = std::min(b[k + 1] - b[k], b[k] - b[k - 1]) / 2;
            m = b[k] - half, l = b[k] + half;
        }
        m = std::clamp(m, 0, length * s - 1);
        l = std::clamp(l, 0, length * s - 1);
        // Coinciding knees or clamping can leave an empty window; that slope keeps its value and
        // nothing is divided by zero.
        if (m < l) {
            double measured = (profile[l / s] - profile[m / s]) / peak;
            // Removes three quarters of the slope error. A measured rise of 0.10 where the target
            // rises 0.02 over 100 pixels lowers the slope by 0.75 * 0.08 / 100 = 0.0006.
            v[k] -= 0.75 * (measured - (TargetF(ch, dir, l) - TargetF(ch, dir, m))) / (l - m);
        }
    }
    *first = v[0];
    // A zone of zero width has no slope change to spread, so its old second derivative is kept.
    for (int z = 0; z < 8; ++z)
        if (b[z + 1] != b[z])
            second[z] = (v[z + 1] - v[z]) / (b[z + 1] - b[z]);
}

void CLensCorrect2::AutoAdjustInitialPwq2(misc_pwq2params_t *q, int dir, int length, int ch, float *)
{
    if (!q)
        return;
    // Adding a constant to the start value shifts the whole curve equally, so its lowest point
    // lands on 1/256. The profile argument goes unused because only the curve itself matters here.
    double g = FindMinGainPwq2(q, dir, length * std::max(1, m_nScale), ch);
    (dir ? q->fy : q->fx)[ch] += 1.0 / 256 - g;
}

// Follows the curve pixel by pixel over count full-size positions and returns its lowest value,
// the start value included. Each step adds the truncated slope, while the running slope itself
// keeps full precision.
double CLensCorrect2::FindMinGainPwq2(misc_pwq2params_t *q, int dir, int count, int ch)
{
    const int32_t *b = dir ? q->knee_y : q->knee_x;
    const double *second = dir ? q->d2fdy2[ch] : q->d2fdx2[ch];
    double value = dir ? q->fy[ch] : q->fx[ch], deriv = dir ? q->dfdy[ch] : q->dfdx[ch], least = value;
    double s = second[0];
    int zone = 0;
    for (int p = 0; p < count; ++p) {
        // A position equal to a knee already belongs to the next zone; the limit of 7 keeps the
        // index within the eight second derivatives.
        if (zone < 7 && p >= b[zone + 1])
            s = second[++zone];
        value += Trunc1stDeriv(q, dir, deriv);
        deriv += s;
        least = std::min(least, value);
    }
    return least;
}

void CLensCorrect2::AutoAdjustCrosstermPwq2(misc_pwq2params_t *q, int ch)
{
    if (!q || m_nChannels != 4)
        return;
    int x0, y0, x1, y1;
    CornerCoordinates(m_nWidth, m_nHeight, x0, y0, x1, y1);
    double r[4][4];
    FindCornerLevels(r);
    double dx = m_nWidth / 2 - x0, dy = m_nHeight / 2 - y0;
    // The target is read on the horizontal curve as far left of the centre as the corner is
    // distant. For 1280 x 960, dx = 512 and dy = 384 give a distance of 640, hence position 0.
    double t = TargetF(ch, 0, m_nWidth / 2 - static_cast<int>(std::floor(std::sqrt(dx * dx + dy * dy))));
    for (int corner = 0; corner < 4; ++corner) {
        double fx = m_pCurveX[ch][corner & 1 ? x1 : x0], fy = m_pCurveY[ch][corner & 2 ? y1 : y0];
        // Where either curve is almost zero the corner term has hardly any effect, and a corner
        // level of 0 cannot be divided by; k then stays as it is.
        if (std::fabs(fx) < 0.001 || std::fabs(fy) < 0.001 || r[ch][corner] == 0)
            continue;
        double g = fy * q->corner_factor_y - q->corner_offset, hx = fx * q->corner_factor_x - q->corner_offset;
        double &k = q->k_factor[ch][corner];
        // Solves the gain 1 + fx + fy + g * hx * k for the k that brings the corner to the target.
        // With fx = fy = g = hx = 0.5, k = 0, t = 0.9 and r = 0.8, the gain must rise from 2 to
        // 2.25, so wanted is 1 and k moves to 0.75.
        double wanted = (t * (1 + fx + fy + g * hx * k) / r[ch][corner] - 1 - fx - fy) / hx / g;
        k += 0.75 * (wanted - k);
    }
}
