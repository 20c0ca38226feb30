// Lens-shading calibration from a flat-field frame: the size check, the
// target profile, sampling, the optical centre and the polynomial fits.
#include "miplenscorrect.h"

#include "mippolyfit.h"
#include "sensorlib/misc_parts.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reason.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int evenDown(int v)
{
    return v & ~1;
}

// Moves v by whole Bayer cells into lo .. hi, so that it keeps its colour.
int keepColourInside(int v, int lo, int hi)
{
    // The shift is the shortfall rounded up to an even count: v = -1 with lo = 2 moves by 4 to 3
    // and stays odd. The range must span at least two positions, or one parity has no place in it.
    if (v < lo)
        v += (lo - v + 1) & ~1;
    if (v > hi)
        v -= (v - hi + 1) & ~1;
    return v;
}

// The search compares windows on a grid over the middle half of the view,
// two samples apart in a small one: below this it has fewer than three
// places each way, and what it finds is the grid's middle, not the field's.
constexpr int kCentreSearchLeast = 10;

const char *channelName(int channels, int c)
{
    static const char *const bayer[4] = {"red", "green of the red rows", "blue", "green of the blue rows"};
    static const char *const rgb[3] = {"red", "green", "blue"};
    return channels == 4 ? bayer[c & 3] : rgb[c < 3 ? c : 0];
}

} // namespace

void CLensCorrect2::NoteRefusal(const char *format, ...)
{
    // The fixed words around the detail take 81 characters, so even a detail cut at 199 fits and
    // the closing sentence is kept. That sentence is a promise: a caller has to refuse before it
    // changes the correction.
    char detail[200];
    va_list args;
    va_start(args, format);
    vsnprintf(detail, sizeof detail, format, args);
    va_end(args);
    char text[300];
    snprintf(text, sizeof text, "The lens-shading calibration was refused: %s. The correction in force is unchanged.",
             detail);
    mi_noteReason(text);
}

bool CLensCorrect2::SizeAccepted(int width, int height)
{
    if (CanAutoCorrect(width, height))
        return true;
    NoteRefusal("a frame of %d x %d pixels is no view of the %d x %d array at any scale", width, height, m_nWidth,
                m_nHeight);
    return false;
}

bool CLensCorrect2::ViewHolds(int w, int h, int leastW, int leastH, const char *what)
{
    if (w >= leastW && h >= leastH)
        return true;
    NoteRefusal("the view of %d x %d pixels is too small for %s, which needs at least %d x %d", std::max(w, 0),
                std::max(h, 0), what, leastW, leastH);
    return false;
}

// A flat field must light every channel without clipping it: the brightest
// window mean of each is measured against one code of 8-bit data, which is
// 16 in the 12-bit working format of the Bayer frames.
bool CLensCorrect2::LevelsUsable(const double *brightest, int channels)
{
    const double code = channels == 4 ? 16 : 1, clip = 255 * code;
    for (int c = 0; c < channels; ++c) {
        if (brightest[c] < code) {
            NoteRefusal("the frame is black (its brightest %s area averages %.0f)", channelName(channels, c),
                        brightest[c]);
            return false;
        }
        if (brightest[c] >= clip) {
            NoteRefusal("the frame is saturated (its brightest %s area averages %.0f, at the clip level of %.0f)",
                        channelName(channels, c), brightest[c], clip);
            return false;
        }
    }
    return true;
}

// Tests the frame against the array at scales 1, 2, 4, 8 and 16. It is more than a query: for
// parts 95, 99 and 44 it can also rewrite the array size, which the pre-crop then uses.
bool CLensCorrect2::CanAutoCorrect(int width, int height)
{
    mi_u32 id = misc_partId(m_pCamera);
    const _mi_sensor_t *sensor = m_pCamera ? m_pCamera->sensor : nullptr;
    if (!sensor)
        return false;
    const _mi_sensor_t *full = sensor->far1_sensor ? sensor->far1_sensor : sensor;
    if (id == 95 || id == 99) {
        m_nWidth = static_cast<int>(full->full_width);
        m_nHeight = static_cast<int>(full->full_height);
    } else if (id == 44) {
        if (!sensor->far1_sensor) {
            // With no far1_sensor the frame itself sets the array size, so any size is accepted; a
            // Bayer frame of 1288 x 728 gives 1280 x 720.
            int less = mi_IsBayer(m_pCamera) ? 8 : 0;
            m_nWidth = width - less;
            m_nHeight = height - less;
            return true;
        }
        m_nWidth = static_cast<int>(full->full_width);
        m_nHeight = static_cast<int>(full->full_height);
    }
    // The frame may exceed the scaled array by a margin but not fall short of it. For a 1280 x 720
    // array and a margin of 48, scale 2 takes widths 640 to 688 and heights 360 to 408.
    int tx = misc_partIn(id, {69, 70, 87, 102}) ? 256 : 48;
    for (int f = 1; f <= 16; f *= 2)
        if (m_nWidth / f <= width && width <= m_nWidth / f + tx && m_nHeight / f <= height &&
            height <= m_nHeight / f + 48)
            return true;
    return false;
}

short *CLensCorrect2::PreCropBayer(short *frame, int width, int height, int stride, int *w, int *h)
{
    // The ratio of array to frame width is rounded to the nearest whole number, at least 1: 2592
    // over 1300 gives 2 and a view 1296 wide. The centre searches multiply by m_nScale to get
    // array positions. width must not be 0.
    m_nScale = std::max(1, (m_nWidth + width / 2) / width);
    *w = m_nWidth / m_nScale;
    *h = m_nHeight / m_nScale;
    int x0 = m_nCropX >= 0 ? m_nCropX : (width - *w) / 2, y0 = m_nCropY >= 0 ? m_nCropY : (height - *h) / 2;
    // Rounding the origin up to even keeps the view on whole Bayer cells, so a position's parity
    // names the same colour in the view as in the frame.
    x0 = (x0 + 1) & ~1;
    y0 = (y0 + 1) & ~1;
    // the view never starts past the frame's end
    *w = std::min(*w, width - std::max(0, x0));
    *h = std::min(*h, height - std::max(0, y0));
    return frame + static_cast<long>(std::max(0, y0)) * stride + std::max(0, x0);
}

unsigned char *CLensCorrect2::PreCropRgb(unsigned char *frame, int width, int height, int stride, int *w, int *h)
{
    m_nScale = std::max(1, (m_nWidth + width / 2) / width);
    *w = m_nWidth / m_nScale;
    *h = m_nHeight / m_nScale;
    // The origin needs no rounding to even here, since each pixel carries its own three colours;
    // stride counts bytes and a pixel takes four.
    int x0 = m_nCropX >= 0 ? m_nCropX : (width - *w) / 2, y0 = m_nCropY >= 0 ? m_nCropY : (height - *h) / 2;
    *w = std::min(*w, width - std::max(0, x0));
    *h = std::min(*h, height - std::max(0, y0));
    return frame + static_cast<long>(std::max(0, y0)) * stride + 4L * std::max(0, x0);
}

// Stores the wanted edge level of one channel, or of all four with ALL, and returns the value in
// force. A falloff of 0 or less, or of 2 or more, stores nothing, so such a call only reads.
double CLensCorrect2::TargetFalloff(Channel_t ch, double falloff)
{
    if (ch == ALL) {
        for (int c = 0; c < 4; ++c)
            TargetFalloff(static_cast<Channel_t>(c), falloff);
        return m_dFalloff[0];
    }
    if (ch < 0 || ch > 3)
        return 0;
    if (falloff > 0 && falloff <= 1) {
        m_dFalloff[ch] = falloff;
        // k is chosen so that cos(k * distance) reaches falloff at half the array width: 0.5 with
        // a width of 1280 gives k = 2 * 1.0472 / 1280 = 0.001636, and at distance 640 the cosine
        // is 0.5 again.
        m_dFalloffK[ch] = 2 * std::acos(falloff) / m_nWidth;
    } else if (falloff > 1 && falloff < 2) {
        m_dFalloff[ch] = falloff;
        m_dFalloffK[ch] = 2 * std::acos(2 - falloff) / m_nWidth;
    }
    return m_dFalloff[ch];
}

namespace {

double target(double f, double k, double distance)
{
    if (f < 0.999)
        return std::cos(distance * k);
    if (f > 1.001)
        return 1 / std::cos(distance * k);
    return 1;
}

} // namespace

double CLensCorrect2::TargetF(int ch, int dir, int pos)
{
    ch = ch < 0 || ch > 3 ? 0 : ch;
    // k was derived from the width, so on an array wider than it is high the vertical curve ends
    // nearer to 1 than the horizontal one. The sign of pos - mid does not matter, as the cosine is
    // even.
    int mid = (dir ? m_nHeight : m_nWidth) / 2;
    return target(m_dFalloff[ch], m_dFalloffK[ch], pos - mid);
}

double CLensCorrect2::TargetFxy(int ch, int x, int y)
{
    ch = ch < 0 || ch > 3 ? 0 : ch;
    // The target is centred on the middle of the array, not on the centre a search left in
    // m_Center.
    double dx = x - m_nWidth / 2, dy = y - m_nHeight / 2;
    return target(m_dFalloff[ch], m_dFalloffK[ch], std::sqrt(dx * dx + dy * dy));
}

// out is ordered by position in the 2 x 2 cell, not by channel; the centre search translates it
// with BayerSort.
void CLensCorrect2::GetPixelDataPointBayer(short *view, int w, int h, int stride, int x, int y, int n, double out[4])
{
    // The inner max keeps the upper limit from falling below n in a small view, which std::clamp
    // requires. With h = 20 and n = 4 the row is held in 4 .. 14.
    y = evenDown(std::clamp(y, n, std::max(n, h - n - 2)));
    x = evenDown(std::clamp(x, n, std::max(n, w - n - 2)));
    double sum[4] = {};
    int cells = 0;
    // An odd window would start its cells on odd rows and columns, where
    // cell position k holds another colour: the cells start on even ones.
    for (int r = evenDown(y - n); r <= y + n; r += 2)
        for (int c = evenDown(x - n); c <= x + n; c += 2) {
            if (r < 0 || c < 0 || r + 1 >= h || c + 1 >= w)
                continue;
            const short *p = view + static_cast<long>(r) * stride + c;
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[stride];
            sum[3] += p[stride + 1];
            ++cells;
        }
    for (int k = 0; k < 4; ++k)
        out[k] = cells ? sum[k] / cells : 0;
}

void CLensCorrect2::GetPixelDataPointRgb(unsigned char *view, int w, int h, int stride, int x, int y, int n,
                                         double out[3])
{
    y = evenDown(std::clamp(y, n, std::max(n, h - n - 2)));
    x = evenDown(std::clamp(x, n, std::max(n, w - n - 2)));
    double sum[3] = {};
    int count = 0;
    for (int r = y - n; r <= y + n; ++r)
        for (int c = x - n; c <= x + n; ++c) {
            if (r < 0 || c < 0 || r >= h || c >= w)
                continue;
            const unsigned char *p = view + static_cast<long>(r) * stride + 4L * c;
            // The bytes lie blue, green, red, so 2 - k puts red first in out; the fourth byte is
            // not read.
            for (int k = 0; k < 3; ++k)
                sum[k] += p[2 - k];
            ++count;
        }
    for (int k = 0; k < 3; ++k)
        out[k] = count ? sum[k] / count : 0;
}

int CLensCorrect2::GetPixelMedianBayer(short *view, int w, int h, int stride, int x, int y)
{
    // a position moved in from the edge keeps its colour
    x = keepColourInside(x, 2, w - 3);
    y = keepColourInside(y, 2, h - 3);
    const short *p = view + static_cast<long>(y) * stride + x;
    // The sample and its nearest neighbours of the same colour along its row and column lie two
    // apart. One stray value cannot carry the result: 100, 102, 4095, 101, 99 gives 101.
    int v[5] = {p[0], p[-2], p[2], p[-2 * stride], p[2 * stride]};
    std::nth_element(v, v + 2, v + 5);
    return v[2];
}

// Overwrites the caller's frame: each whole cell of the view gets one luma value in all four
// places, and samples outside the view stay as they are.
void CLensCorrect2::BayerToLuma(short *frame, int width, int height, int stride, unsigned phase)
{
    if (!frame)
        return;
    int w, h;
    short *view = PreCropBayer(frame, width, height, stride ? stride : (width + 7) & ~7, &w, &h);
    stride = stride ? stride : (width + 7) & ~7;
    const int *map = BayerSort(phase);
    for (int y = 0; y + 1 < h; y += 2)
        for (int x = 0; x + 1 < w; x += 2) {
            short *p = view + static_cast<long>(y) * stride + x;
            short *cell[4] = {p, p + 1, p + stride, p + stride + 1};
            int v[4];
            for (int k = 0; k < 4; ++k)
                v[map[k]] = *cell[k];
            // The weights add up to 512, which the shift by 9 divides out, so a grey cell of 1000
            // stays 1000.
            short l = static_cast<short>((154 * v[0] + 151 * v[1] + 151 * v[3] + 56 * v[2]) >> 9);
            for (short *s : cell)
                *s = l;
        }
}

int CLensCorrect2::FindCenterBayer(short *frame, int width, int height, int stride, unsigned phase,
                                   unsigned orientation)
{
    if (!frame)
        return 1;
    stride = stride ? stride : (width + 7) & ~7;
    if (m_bLumaCenter)
        BayerToLuma(frame, width, height, stride, phase);
    int w, h;
    short *view = PreCropBayer(frame, width, height, stride, &w, &h);
    if (!ViewHolds(w, h, kCentreSearchLeast, kCentreSearchLeast, "the centre search"))
        return 1;
    // The cells are read where they lie in the frame, whose own phase names
    // their colours; the orientation moves only the position searched.
    const int *map = BayerSort(phase & 3);
    int step = std::max(2, evenDown(w / 32)), n = std::min(w / 64, 20);
    double best[4] = {};
    CLensPoint pos[4] = {};
    for (int y = h / 4; y < 3 * h / 4; y += step)
        for (int x = w / 4; x < 3 * w / 4; x += step) {
            double m[4];
            // Orientation bit 0 mirrors the columns and bit 1 the rows for the reading only; pos
            // keeps x and y as searched, so the centre is expressed in the oriented view.
            GetPixelDataPointBayer(view, w, h, stride, orientation & 1 ? w - x - 1 : x,
                                   orientation & 2 ? h - y - 1 : y, n, m);
            for (int k = 0; k < 4; ++k)
                if (m[k] > best[k]) {
                    best[k] = m[k];
                    pos[k] = {x * m_nScale, y * m_nScale};
                }
        }
    // best is in cell order, while LevelsUsable and the peak members go by channel.
    double level[4];
    for (int k = 0; k < 4; ++k)
        level[map[k]] = best[k];
    // This check comes before the first write to the peaks and the centre, so a refused frame
    // leaves them as they were.
    if (!LevelsUsable(level, 4))
        return 1;
    int sx = 0, sy = 0;
    for (int k = 0; k < 4; ++k) {
        m_ChannelPeak[map[k]] = static_cast<float>(best[k]);
        m_ChannelPeakPos[map[k]] = pos[k];
        sx += pos[k].x;
        sy += pos[k].y;
    }
    // The mean of the four positions is rounded to the nearest multiple of 4, halves up: 641 gives
    // 640 and 642 gives 644.
    m_Center[m_nPlane & 15] = {(sx / 4 + 2) & ~3, (sy / 4 + 2) & ~3};
    return 0;
}

int CLensCorrect2::FindCenterRgb(unsigned char *frame, int width, int height)
{
    if (!frame)
        return 1;
    int w, h, stride = 4 * width;
    unsigned char *view = PreCropRgb(frame, width, height, stride, &w, &h);
    if (!ViewHolds(w, h, kCentreSearchLeast, kCentreSearchLeast, "the centre search"))
        return 1;
    int step = std::max(2, evenDown(w / 32)), n = std::min(w / 64, 20);
    double best[3] = {};
    CLensPoint pos[3] = {};
    for (int y = h / 4; y < 3 * h / 4; y += step)
        for (int x = w / 4; x < 3 * w / 4; x += step) {
            double m[3];
            GetPixelDataPointRgb(view, w, h, stride, x, y, n, m);
            for (int k = 0; k < 3; ++k)
                if (m[k] > best[k]) {
                    best[k] = m[k];
                    pos[k] = {x * m_nScale, y * m_nScale};
                }
        }
    if (!LevelsUsable(best, 3))
        return 1;
    int sx = 0, sy = 0;
    for (int k = 0; k < 3; ++k) {
        m_ChannelPeak[k] = static_cast<float>(best[k]);
        m_ChannelPeakPos[k] = pos[k];
        sx += pos[k].x;
        sy += pos[k].y;
    }
    // The RGB search stores its centre in plane 0, whatever m_nPlane says.
    m_Center[0] = {(sx / 3 + 1) & ~3, (sy / 3 + 1) & ~3};
    return 0;
}
