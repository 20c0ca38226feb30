// The stages on the 32-bit RGB image after the display filter: binning,
// digital video stabilisation, stereo merge, colour-channel selection and
// orientation. Pixels are handled as 32-bit words; 0x7F7F7F7F halves the
// four bytes of a word at once.
#include "colorpipe.h"

#include "devicelib/mi_imagetypes.h"
#include "sensorlib/misc_geometry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned kHalf = 0x7F7F7F7F;

unsigned halved(unsigned p)
{
    return (p >> 1) & kHalf;
}

// Writes pixel(e, k) into the half that starts at column base, row by row,
// in the order that reads every source before it is overwritten: the source
// of (e, k) lies dy rows up and dx columns left. Margin rows and columns
// (within |sy| and |sx| of an edge) become 0.
template <typename Pixel>
void shift_half(unsigned *img, int stride, int height, int half, int base, int dy, int dx, int sy, int sx, Pixel pixel)
{
    const int ay = std::abs(sy), ax = std::abs(sx);
    for (int n = 0; n < height; ++n) {
        const int e = dy > 0 ? height - 1 - n : n;
        unsigned *row = img + static_cast<ptrdiff_t>(e) * stride + base;
        const bool marginRow = e < ay || e >= height - ay;
        for (int m = 0; m < half; ++m) {
            const int k = dx > 0 ? half - 1 - m : m;
            row[k] = marginRow || k < ax || k >= half - ax ? 0 : pixel(e, k);
        }
    }
}

} // namespace

bool CColorPipe::Binning(const unsigned char *in, unsigned char *out)
{
    int x = m_nState[X_BIN], y = m_nState[Y_BIN];
    if (!in || !out || (x < 2 && y < 2))
        return false;
    if (x < 2)
        x = 1;
    else if (y < 1)
        y = 1;
    const int w = m_nOutWidth / x, h = m_nOutHeight / y, stride = 4 * m_nOutWidth;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            unsigned sum[3] = {};
            for (int dy = 0; dy < y; ++dy) {
                const unsigned char *p = in + static_cast<ptrdiff_t>(r * y + dy) * stride + 4 * c * x;
                for (int dx = 0; dx < x; ++dx, p += 4)
                    for (int b = 0; b < 3; ++b)
                        sum[b] += p[b];
            }
            unsigned char *d = out + 4 * (static_cast<ptrdiff_t>(r) * w + c);
            for (int b = 0; b < 3; ++b)
                d[b] = static_cast<unsigned char>(sum[b] / static_cast<unsigned>(x * y));
        }
    SetOutSize(w, h);
    m_Steps.binX = x, m_Steps.binY = y;
    return true;
}

bool CColorPipe::DigitalVideoStabilization(const unsigned char *in, unsigned char *out, const unsigned char *frame)
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    if (!in || !out || !rec || !rec->dvs_enable)
        return false;
    const int w = RawWidth(), h = RawHeight(), mx = rec->dvs_margin_x, my = rec->dvs_margin_y;
    if (mx < 0 || my < 0 || mx > w / 3 || (mx == 0 && my <= 0) || my > h / 3 || m_nState[SUBIMAGE] != 0)
        return false;
    // The crop offsets are in the sensor's pixels: a binned image has none.
    if (m_nOutWidth != w || m_nOutHeight != h)
        return false;
    int x = -1, y = -1;
    if (misc_getDvsCrop(rec, const_cast<unsigned char *>(frame), 0, &x, &y) != 0)
        return false;
    if (mx != m_nDvsMargin)
        for (auto &entry : m_nDvsLine)
            entry[0] = entry[1] = mx;
    memmove(m_nDvsLine[1], m_nDvsLine[0], 3 * sizeof m_nDvsLine[0]);
    m_nDvsLine[0][0] = x, m_nDvsLine[0][1] = y;
    m_nDvsMargin = mx;
    const int delay = std::clamp(static_cast<int>(m_nState[DVS_DELAY]), 0, 3);
    x = m_nDvsLine[delay][0], y = m_nDvsLine[delay][1];
    if (x > 2 * mx || y > 2 * my)
        return false;
    const int split = m_nState[DVS_SPLIT_SCREEN] ? w / 2 : w;
    m_Steps.dvsX = x - mx, m_Steps.dvsY = y - my, m_Steps.dvsSplit = split;
    const auto *src = reinterpret_cast<const unsigned *>(in);
    auto *dst = reinterpret_cast<unsigned *>(out);
    for (int i = 0; i < h; ++i) {
        const bool innerRow = i >= my && i <= h - my - 1;
        const int sr = i + y - my;
        for (int j = 0; j < w; ++j) {
            const bool inner = innerRow && j >= mx && j <= w - mx - 1;
            unsigned p = src[static_cast<ptrdiff_t>(i) * w + j];
            if (j < split) {
                const int sc = j + x - mx;
                p = sr < 0 || sr >= h || sc < 0 || sc >= w ? 0 : src[static_cast<ptrdiff_t>(sr) * w + sc];
            }
            dst[static_cast<ptrdiff_t>(i) * w + j] = inner ? p : halved(p);
        }
    }
    return true;
}

bool CColorPipe::StereoMerge(unsigned char *image)
{
    const int mode = m_nState[STEREO_MERGE];
    const int w = m_nOutWidth, h = m_nOutHeight, half = w / 2;
    if (!image || mode < 1 || mode > 5 || half < 1 || h < 1)
        return false;
    // Beyond half the image a shift leaves nothing to merge.
    const int sx = std::clamp(static_cast<int>(m_nState[STEREO_SHIFT_X]), -half, half);
    const int sy = std::clamp(static_cast<int>(m_nState[STEREO_SHIFT_Y]), -(h / 2), h / 2);
    StereoMergeInto(reinterpret_cast<unsigned *>(image), mode, sx, sy);
    m_Steps.merge = mode, m_Steps.shiftX = sx, m_Steps.shiftY = sy, m_Steps.rightColumn = StereoRightColumn(w);
    return false;
}

// The column where the right camera starts. A Bayer pair split for the
// view starts its second half on an even column, so that it keeps its
// colours: after a left camera of odd width, one column past the middle,
// with the right camera one column short.
int CColorPipe::StereoRightColumn(int width) const
{
    const int half = width / 2;
    const bool bayerSplit = mi_IsBayerImageType(m_nWorkingType) &&
                            (m_nState[STEREO_COLWISE] != 0 || m_nDecompType == MI_BAYER_STEREO);
    return bayerSplit && width == RawWidth() ? half + (half & 1) : half;
}

void CColorPipe::StereoMergeInto(unsigned *img, int mode, int sx, int sy)
{
    const int w = m_nOutWidth, h = m_nOutHeight, half = w / 2, start = StereoRightColumn(w);
    const int rightWidth = w - start;
    auto at = [&](int e, int k) -> unsigned & { return img[static_cast<ptrdiff_t>(e) * w + k]; };
    // the right camera's column k; one it lacks repeats its last
    auto right = [&](int e, int k) -> unsigned & { return at(e, start + std::min(k, rightWidth - 1)); };
    if (mode == 2)
        for (int e = 0; e < h; ++e)
            for (int k = 0; k < half; ++k)
                at(e, k) = right(e, k);
    if (mode == 3)
        shift_half(img, w, h, half, 0, sy, sx, sy, sx,
                   [&](int e, int k) { return halved(right(e + sy, k + sx)) + halved(at(e - sy, k - sx)); });
    if (mode == 4)
        shift_half(img, w, h, half, 0, sy, sx, sy, sx, [&](int e, int k) {
            return (at(e - sy, k - sx) & 0xFFFF0000u) | (right(e + sy, k + sx) & 0x0000FFFFu);
        });
    if (mode == 5) {
        shift_half(img, w, h, half, 0, sy, sx, sy, sx, [&](int e, int k) { return at(e - sy, k - sx); });
        shift_half(img, w, h, rightWidth, start, -sy, -sx, sy, sx,
                   [&](int f, int k) { return right(f + sy, k + sx); });
        return;
    }
    const unsigned bg = m_nBackground;
    const unsigned fill = ((bg & 0xFF) << 16) | (bg & 0xFF00) | ((bg >> 16) & 0xFF);
    for (int e = 0; e < h; ++e)
        std::fill_n(&at(e, half), w - half, fill);
}

bool CColorPipe::SelectColorChannel(unsigned char *image)
{
    const int channel = m_nState[OUTPUT_CHANNEL], bw = m_nState[OUTPUT_BWCOLOR];
    if (!image || (channel == 0 && bw == 0))
        return false;
    const long long pixels = static_cast<long long>(m_nOutWidth) * m_nOutHeight;
    // Bytes blue, green, red: channel 1 red is byte 2, 3 blue is byte 0.
    if (bw) {
        if (channel < 0 || channel > 3)
            return false;
        for (long long i = 0; i < pixels; ++i) {
            unsigned char *p = image + 4 * i;
            const unsigned char v =
                channel == 0 ? static_cast<unsigned char>((p[0] + 2 * p[1] + p[2]) / 4) : p[3 - channel];
            p[0] = p[1] = p[2] = v;
        }
        return false;
    }
    if (channel < 1 || channel > 3)
        return false;
    for (long long i = 0; i < pixels; ++i) {
        unsigned char *p = image + 4 * i;
        for (int b = 0; b < 3; ++b)
            if (b != 3 - channel)
                p[b] = 0;
    }
    return false;
}

bool CColorPipe::Orientation(unsigned char *image)
{
    const int w = m_nOutWidth, h = m_nOutHeight;
    if (!image || w < 1 || h < 1)
        return false;
    auto *px = reinterpret_cast<unsigned *>(image);
    const int orientation = m_nState[ORIENTATION];
    m_Steps.orientation = orientation >= 1 && orientation <= 3 ? orientation : 0;
    switch (orientation) {
    case 1:
        for (int e = 0; e < h; ++e)
            std::reverse(px + static_cast<ptrdiff_t>(e) * w, px + static_cast<ptrdiff_t>(e + 1) * w);
        break;
    case 2:
        for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(px + static_cast<ptrdiff_t>(top) * w, px + static_cast<ptrdiff_t>(top + 1) * w,
                             px + static_cast<ptrdiff_t>(bottom) * w);
        break;
    case 3:
        std::reverse(px, px + static_cast<ptrdiff_t>(w) * h);
        break;
    default:
        break;
    }
    return false;
}
