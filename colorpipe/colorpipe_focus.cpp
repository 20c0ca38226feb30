// Focus and colour measurements on the RGB image, the contrast auto-focus
// step and the focus pre-filter of YCbCr frames.
#include "colorpipe.h"

#include "camera/autofocus.h"
#include "imageproc/mipfocus.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Without a selection: the middle third of the image.
void middleThird(int w, int h, int &x0, int &x1, int &y0, int &y1)
{
    // Integer division rounds down: a width of 640 gives 213 to 426.
    x0 = w / 3, x1 = 2 * w / 3, y0 = h / 3, y1 = 2 * h / 3;
}

} // namespace

// Both measure the image the RGB stages end with, which binning and the
// active-area crop make smaller than the raw frame; the selection is in
// its pixels. Before the stages set a size, the raw one.
void CColorPipe::ShownImageSize(int &w, int &h) const
{
    // Both sides must be set, so an output width is never paired with a raw height.
    const bool set = m_nOutWidth > 0 && m_nOutHeight > 0;
    w = set ? m_nOutWidth : RawWidth();
    h = set ? m_nOutHeight : RawHeight();
}

void CColorPipe::CalculateFocus(const unsigned char *image, bool rect, int x0, int x1, int y0, int y1)
{
    if (!m_nState[CALCULATE_FOCUS] || !m_pFocus || !image)
        return;
    int w = 0, h = 0;
    ShownImageSize(w, h);
    // Without a selection the coordinates passed in are ignored and overwritten.
    if (!rect)
        middleThird(w, h, x0, x1, y0, y1);
    m_pFocus->Calculate(const_cast<unsigned char *>(image), static_cast<unsigned>(w), static_cast<unsigned>(h), x0, x1,
                        y0, y1, m_nState[CALCULATE_FOCUS_OVERLAY] != 0);
    FireState(FOCUS, m_pFocus->m_nFocus);
}

void CColorPipe::AutoFocus(const unsigned char *image, double frameRate)
{
    if (!m_pAutoFocus || !m_bFocusMechanism || m_bNewFocusWindow)
        return;
    // A result of 0 sets the flag that makes later calls return at the top until it is cleared
    // elsewhere. The position of this last step is still applied below.
    if (m_pAutoFocus->Do(image, frameRate) == 0)
        m_bNewFocusWindow = 1;
    const int position = m_pAutoFocus->m_nPosition;
    if (position == m_nState[FOCUSER_POSITION])
        return;
    m_pAutoFocus->SetPosition(position);
    // The next call compares with this stored value, so an unchanged position is neither sent nor
    // reported again.
    m_nState[FOCUSER_POSITION] = position;
    FireState(FOCUSER_POSITION, position);
}

void CColorPipe::CalculateHuePCRRegion(const unsigned char *image, bool rect, int x0, int x1, int y0, int y1)
{
    if (!m_nState[STATE_HUE_PCR] || m_nState[SUBIMAGE] != 0 || !image)
        return;
    int w = 0, h = 0;
    ShownImageSize(w, h);
    if (!rect)
        middleThird(w, h, x0, x1, y0, y1);
    long long sum[3] = {}, n = 0;
    // Two pixels are left out along every border, which also keeps a selection that reaches
    // outside the image from reading beyond it: at a width of 640, x stays within 2 to 637.
    for (int y = std::max(y0, 2); y < std::min(y1, h - 2); ++y)
        for (int x = std::max(x0, 2); x < std::min(x1, w - 2); ++x) {
            const unsigned char *p = image + 4 * (static_cast<size_t>(y) * static_cast<size_t>(w) + x);
            sum[0] += p[0], sum[1] += p[1], sum[2] += p[2];
            ++n;
        }
    // A selection with no pixel inside the margins reports nothing and avoids dividing by zero.
    if (n == 0)
        return;
    const int blue = static_cast<int>(sum[0] / n) & 0xFF, green = static_cast<int>(sum[1] / n) & 0xFF,
              red = static_cast<int>(sum[2] / n) & 0xFF;
    // Packed as 0x01RRGGBB: red 255, green 128 and blue 0 give 0x01FF8000. The leading 1 keeps
    // even black from being reported as zero.
    FireState(STATE_HUE_PCR, 0x01000000 + red * 65536 + green * 256 + blue);
}

bool CColorPipe::AutoFocusFiltering(const unsigned char *in, unsigned char *out)
{
    if (!m_nState[USE_AUTO_FOCUS_FILTER] || m_nWorkingType != MI_YCBCR || !in || !out)
        return false;
    const int w = RawWidth(), h = RawHeight();
    const int n = std::clamp(m_nFocusFilterLength, 0, 16), half = (n - 1) / 2;
    // An even filter reaches one column further right; keep its taps inside the row.
    const int first = half, last = w - half - 1 - (n % 2 == 0 && n > 0 ? 1 : 0);
    if (w <= 0 || h <= 0 || static_cast<long long>(2) * w * h > m_nWorkBytes)
        return false;
    // Bit 0 of the order, set by NewYcbcr, means luma comes first in each byte pair.
    const int luma = (m_nYCbCrOrder & 1) ? 0 : 1;
    std::vector<long long> filtered(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    long long largest = 0;
    for (int y = 0; y < h; ++y) {
        const unsigned char *row = in + 2 * static_cast<size_t>(y) * static_cast<size_t>(w) + luma;
        auto Y = [row](int x) { return static_cast<double>(row[2 * x]); };
        for (int x = first; x <= last; ++x) {
            double v = 0;
            const double sign = m_bFocusFilterSymmetric ? 1 : -1;
            // An odd filter is centred on x with coefficient 0; an even one is centred between x
            // and x + 1, so coefficient l pairs x - l with x + 1 + l.
            if (n % 2) {
                v = m_dFocusFilter[0] * Y(x);
                for (int l = 1; l <= half; ++l)
                    v += m_dFocusFilter[l] * (Y(x - l) + sign * Y(x + l));
            } else {
                for (int l = 0; l < n / 2; ++l)
                    v += m_dFocusFilter[l] * (Y(x - l) + sign * Y(x + 1 + l));
            }
            // The absolute value makes rising and falling edges count alike.
            const long long a = std::llround(std::fabs(v));
            filtered[static_cast<size_t>(y) * static_cast<size_t>(w) + x] = a;
            largest = std::max(largest, a);
        }
    }
    // Needs a second pass because the scale depends on the largest response of the whole frame:
    // with a largest of 400, a response of 100 becomes 63. Columns outside first to last are not
    // written.
    for (int y = 0; y < h; ++y) {
        unsigned char *row = out + 2 * static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = first; x <= last; ++x) {
            const long long a = filtered[static_cast<size_t>(y) * static_cast<size_t>(w) + x];
            row[2 * x + luma] = static_cast<unsigned char>(largest > 0 ? a * 255 / largest : 0);
            // Chroma 128 is neutral, so the result shows as grey.
            row[2 * x + 1 - luma] = 128;
        }
    }
    return true;
}
