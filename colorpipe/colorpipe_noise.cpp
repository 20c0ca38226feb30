// Noise runs over the displayed frames: the window, the calculators' kinds,
// the delay and frame counting, and the results text.
#include "colorpipe.h"
#include "filter.h"
#include "noise_calc.h"

#include "devicelib/mi_numtext.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

namespace {

// "Noise Image Type"
constexpr int kNoiseRgb = 2;
constexpr int kNoiseRawAndRgb = 3;

// Rounds a window to whole cells of `step` and keeps it inside `size`.
void alignAxis(int &from, int &to, int step, int size)
{
    from -= from % step;
    to += (step - to % step) % step;
    if (to > size)
        to -= step;
    if (from >= to)
        from = to - step;
    from = std::max(from, 0);
}

} // namespace

// The calculator kind for the current settings; also the window size and
// row length of the image it measures.
int CColorPipe::NoiseKind(int &width, int &height, int &rowBytes)
{
    width = RawWidth();
    height = RawHeight();
    rowBytes = (2 * width + 14) & ~15;
    const bool mono = m_nState[MONOCHROME] != 0;
    auto rgb = [&] {
        // the RGB image may be smaller than the raw frame (binning)
        if (m_nOutWidth > 0 && m_nOutHeight > 0) {
            width = m_nOutWidth;
            height = m_nOutHeight;
        }
        rowBytes = 4 * width;
        return mono ? CNoiseCalculator::IMAGE_RGB32_MONO : CNoiseCalculator::IMAGE_RGB32;
    };
    const int type = m_nState[NOISE_IMAGE_TYPE];
    if (type == kNoiseRgb)
        return rgb();
    switch (m_nWorkingType) {
    case MI_BAYER_S12:
        if (type == 1)
            return CNoiseCalculator::IMAGE_MONO_S12;
        return m_bPairedBayer ? CNoiseCalculator::IMAGE_PAIRED_BAYER_S12 : CNoiseCalculator::IMAGE_BAYER_S12;
    case MI_YCBCR:
        rowBytes = 2 * width;
        return CNoiseCalculator::IMAGE_YCBCR;
    case MI_BAYER_20:
        rowBytes = CFilter::StrideFromType(MI_BAYER_20, width);
        return CNoiseCalculator::IMAGE_BAYER_20;
    case MI_YCBCR_10:
        rowBytes = 4 * width;
        return CNoiseCalculator::IMAGE_YCBCR_16;
    default:
        m_nState[NOISE_IMAGE_TYPE] = kNoiseRgb;
        return rgb();
    }
}

void CColorPipe::NoiseWindow(int *w, int kind, bool rect, int x0, int x1, int y0, int y1, int width, int height)
{
    w[0] = 0;
    w[1] = 0;
    w[2] = width;
    w[3] = height;
    if (rect) {
        // a selection outside the image is cut to it
        w[0] = std::clamp(std::min(x0, x1), 0, std::max(width - 1, 0));
        w[1] = std::clamp(std::min(y0, y1), 0, std::max(height - 1, 0));
        w[2] = std::clamp(std::max(x0, x1) + 1, w[0] + 1, std::max(width, 1));
        w[3] = std::clamp(std::max(y0, y1) + 1, w[1] + 1, std::max(height, 1));
    }
    switch (kind) {
    case CNoiseCalculator::IMAGE_BAYER_S12:
    case CNoiseCalculator::IMAGE_BAYER_20:
        alignAxis(w[0], w[2], 2, width);
        alignAxis(w[1], w[3], 2, height);
        break;
    case CNoiseCalculator::IMAGE_PAIRED_BAYER_S12:
        w[2] -= w[0] % 2;
        w[3] -= w[1] % 4;
        alignAxis(w[0], w[2], 2, width);
        alignAxis(w[1], w[3], 4, height);
        break;
    case CNoiseCalculator::IMAGE_YCBCR:
        alignAxis(w[0], w[2], 2, width);
        break;
    default:
        break;
    }
}

// The box is in the shown image's pixels; a raw calculator reads the raw
// image, so the box is measured where it lies in that.
int CColorPipe::NoiseMeasurementBegin(bool rect, int x0, int x1, int y0, int y1)
{
    const bool both = m_nState[NOISE_IMAGE_TYPE] == kNoiseRawAndRgb;
    for (int i = 0; i < (both ? 2 : 1); ++i)
        if (!m_pNoiseCalc[i])
            m_pNoiseCalc[i].reset(new (std::nothrow) CNoiseCalculator);
    if (!m_pNoiseCalc[0] || (both && !m_pNoiseCalc[1])) {
        m_bNoiseMeasurement = 0;
        m_bNoiseMeasurementRunning = 0;
        return 0;
    }
    int width = 0, height = 0;
    const bool onRgb = NoiseOnRgb();
    const int kind = NoiseKind(width, height, m_nNoiseRowBytes);
    const ViewPlace place =
        rect && !onRgb ? ViewMap().Rect(x0, y0, x1, y1, FrameStage::Raw) : ViewPlace{true, x0, y0, 1, 1, ""};
    {
        std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
        m_strNoiseRefusal = place.why;
    }
    if (rect && !onRgb) {
        if (!place.ok) {
            m_bNoiseMeasurement = 0;
            m_bNoiseMeasurementRunning = 0;
            return 0;
        }
        x0 = place.x, x1 = place.x + place.w - 1, y0 = place.y, y1 = place.y + place.h - 1;
    }
    m_nNoiseCount = -m_nState[DELAY_NOISE_MEASUREMENT];
    NoiseWindow(m_nNoiseWindow, kind, rect, x0, x1, y0, y1, width, height);
    const int *w = m_nNoiseWindow;
    const bool running =
        m_pNoiseCalc[0]->BeginAnalysis(kind, w[2] - w[0], w[3] - w[1], m_nNoiseRowBytes, &m_HdrParam) != 0;
    m_bNoiseRgbBegun = false;
    m_bNoiseMeasurementRunning = running;
    if (running)
        FireState(BEGIN_NOISE_MEASUREMENT, 1);
    return 1;
}

// The RGB calculator of a raw-and-RGB run begins on the first RGB image,
// at that image's size.
bool CColorPipe::NoiseRgbBegin(bool rect, int x0, int x1, int y0, int y1)
{
    if (m_bNoiseRgbBegun)
        return true;
    const int width = std::max(m_nOutWidth, 1), height = std::max(m_nOutHeight, 1);
    const int kind = m_nState[MONOCHROME] ? CNoiseCalculator::IMAGE_RGB32_MONO : CNoiseCalculator::IMAGE_RGB32;
    NoiseWindow(m_nNoiseRgbWindow, kind, rect, x0, x1, y0, y1, width, height);
    const int *w = m_nNoiseRgbWindow;
    m_nNoiseRgbRowBytes = 4 * width;
    m_bNoiseRgbBegun =
        m_pNoiseCalc[1]->BeginAnalysis(kind, w[2] - w[0], w[3] - w[1], m_nNoiseRgbRowBytes, &m_HdrParam) != 0;
    return m_bNoiseRgbBegun;
}

// Whether the run measures the RGB image alone: asked, or the working
// type has no raw calculator.
bool CColorPipe::NoiseOnRgb() const
{
    if (m_nState[NOISE_IMAGE_TYPE] == kNoiseRgb)
        return true;
    const int t = m_nWorkingType;
    return t != MI_BAYER_S12 && t != MI_YCBCR && t != MI_BAYER_20 && t != MI_YCBCR_10;
}

void CColorPipe::NoiseMeasurementEnd()
{
    if (m_bNoiseMeasurementRunning) {
        const bool complete = m_nNoiseCount >= m_nState[NOISE_FRAMES];
        // an RGB calculator that never saw this run's RGB image has no results of it
        for (int i = 0; i < 2; ++i) {
            CNoiseCalculator *calc = m_pNoiseCalc[i].get();
            if (calc && complete && (i == 0 || m_bNoiseRgbBegun))
                calc->EndAnalysis();
            else if (calc)
                calc->ReleaseAll();
        }
        if (!complete)
            m_nNoiseCount = 0;
        FireState(BEGIN_NOISE_MEASUREMENT, 0);
    }
    m_bNoiseMeasurement = 0;
    m_bNoiseMeasurementRunning = 0;
}

void CColorPipe::NoiseMeasurement(const unsigned char *image, bool isRgb, bool rect, int x0, int x1, int y0, int y1)
{
    if (!m_bNoiseMeasurement) {
        if (m_bNoiseMeasurementRunning)
            NoiseMeasurementEnd();
        return;
    }
    // A run starts on the image its first calculator measures, at that
    // image's size: the RGB image may be smaller than the raw one.
    if (!m_bNoiseMeasurementRunning) {
        if (isRgb != NoiseOnRgb())
            return;
        NoiseMeasurementBegin(rect, x0, x1, y0, y1);
        if (!m_bNoiseMeasurement || !m_bNoiseMeasurementRunning) {
            NoiseMeasurementEnd();
            return;
        }
    }
    const int type = m_nState[NOISE_IMAGE_TYPE];
    if (!image || (!isRgb && type == kNoiseRgb) || (isRgb && type != kNoiseRgb && type != kNoiseRawAndRgb))
        return;
    const bool second = isRgb && type == kNoiseRawAndRgb;
    if (second && !NoiseRgbBegin(rect, x0, x1, y0, y1))
        return;
    CNoiseCalculator *calc = m_pNoiseCalc[second ? 1 : 0].get();
    const bool rawCall = !isRgb || type == kNoiseRgb;
    const int bytesPerPixel = isRgb ? 4 : calc->m_nBytesPerSample == 4 || calc->m_nImageType == 8 ? 4 : 2;
    const int *window = second ? m_nNoiseRgbWindow : m_nNoiseWindow;
    const int rowBytes = second ? m_nNoiseRgbRowBytes : m_nNoiseRowBytes;
    const unsigned char *start = image + (long long)window[1] * rowBytes + window[0] * bytesPerPixel;
    if (rawCall)
        ++m_nNoiseCount;
    // a run ends on reaching the count, also if a frame skipped past it
    if (m_nNoiseCount >= m_nState[NOISE_FRAMES]) {
        NoiseMeasurementEnd();
    } else if (m_nNoiseCount > 0) {
        calc->AddFrame(start);
        FireState(NOISE_FRAMES, 0);
    }
}

namespace {

// Appends a line while the whole text stays below the buffer's size; counts
// every line.
struct ResultsText {
    char *buffer;
    int size;
    int length = 0;
    void line(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[512];
        va_list args;
        va_start(args, format);
        int n = mi_vsnprintf(text, sizeof text, format, args);
        va_end(args);
        n = std::clamp(n, 0, int(sizeof text) - 1);
        if (buffer && length + n < size)
            std::copy(text, text + n + 1, buffer + length);
        length += n;
    }
};

double decibels(double signal, double noise)
{
    return 20 * std::log10(signal / noise);
}

} // namespace

int CColorPipe::NoiseMeasurementResults(char *buffer, int size)
{
    if (buffer && size > 0)
        buffer[0] = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
        if (!m_strNoiseRefusal.empty()) {
            ResultsText t{buffer, size};
            t.line("No noise was measured: the box has no one place in the raw image, as %s\r\n",
                   m_strNoiseRefusal.c_str());
            return t.length;
        }
    }
    const CNoiseCalculator *calc = m_pNoiseCalc[0].get();
    if (!calc)
        return 0;
    int full = 255;
    double k = 1;
    if (calc->m_nImageType <= CNoiseCalculator::IMAGE_BAYER_SUB_S12) {
        full = (1 << std::clamp(m_nState[BITDEPTH_DECOMP].load(), 0, 30)) - 1;
        k = full / 4095.0;
    } else if (calc->m_nImageType == CNoiseCalculator::IMAGE_BAYER_20) {
        full = 1048575;
    }
    ResultsText t{buffer, size};
    const int offset = m_nBayerOffset;
    t.line("%s%d\r\n", "Noise Levels (std. dev.) Signal Full Range = ", full);
    t.line("%s\r\n", "Channel\tSignal\tRMS Dyn\tAvg Dyn\tFPN\tCol FPN\tRow FPN\tCol Dyn\tRow Dyn");
    for (int c = 0; c < calc->m_nChannels; ++c)
        t.line("%s\t%7.1f\t%7.3f\t%7.3f\t%7.3f\t%7.3f\t%7.3f\t%7.3f\t%7.3f\r\n", calc->ChName(c, offset),
               k * calc->m_dSignal[c], calc->m_dRmsDynamic[c], calc->m_dAvgDynamic[c], calc->m_dFpn[c],
               calc->m_dColFpn[c], calc->m_dRowFpn[c], calc->m_dColDynamic[c], calc->m_dRowDynamic[c]);
    t.line("%s\r\n", "Signal to Noise Ratios in dB (20 log S/N)");
    for (int c = 0; c < calc->m_nChannels; ++c) {
        const double s = calc->m_dSignal[c];
        const double noise[7] = {calc->m_dRmsDynamic[c], calc->m_dAvgDynamic[c], calc->m_dFpn[c],
                                 calc->m_dColFpn[c],     calc->m_dRowFpn[c],     calc->m_dColDynamic[c],
                                 calc->m_dRowDynamic[c]};
        double db[7] = {};
        if (s > 0)
            for (int i = 0; i < 7; ++i)
                db[i] = decibels(s, noise[i]);
        t.line("%s\t\t%7.2f\t%7.2f\t%7.2f\t%7.2f\t%7.2f\t%7.2f\t%7.2f\r\n", calc->ChName(c, offset), db[0], db[1],
               db[2], db[3], db[4], db[5], db[6]);
    }
    return t.length;
}
