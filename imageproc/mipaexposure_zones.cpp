// What auto exposure measures: the centre and surround zones of the S12
// frame, and the histogram two high-dynamic-range sensors embed in their
// raw frame with the exposure change it asks for.
#include "mipaexposure.h"

#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_parts.h"
#include "sensorlib/misc_shared.h"

#include <algorithm>
#include <cmath>

namespace {

// One zone's bounds, truncated, made even and put on the sampled site.
struct Bounds {
    int x0, x1, y0, y1;
};

int site(double v, int bit)
{
    return (static_cast<int>(v) & ~1) | bit;
}

Bounds zone_bounds(double fraction, int width, int height, int phase)
{
    double x0 = (width - fraction * width) / 2, y0 = (height - fraction * height) / 2;
    int bx = phase & 1, by = (phase >> 1) & 1;
    return {site(x0, bx), site(x0 + fraction * width, bx), site(y0, by), site(y0 + fraction * height, by)};
}

// A working sample this close to the top of the S12 range is clipped; the
// conversion's scaling may leave the top code a step short of 4095.
constexpr int kClippedSample = 4080;

struct ZoneSums {
    long long count = 0, dark = 0, bright = 0, mid = 0, midCount = 0, total = 0, clipped = 0;

    void add(int Y, bool anyClipped)
    {
        ++count;
        clipped += anyClipped;
        total += Y;
        if (Y < 3)
            ++dark;
        else if (Y >= 253)
            ++bright;
        else {
            mid += Y;
            ++midCount;
        }
    }
    void store(double *darkFraction, double *brightFraction, double *midMean, double *mean) const
    {
        *darkFraction = count ? static_cast<double>(dark) / count : 0.0;
        *brightFraction = count ? static_cast<double>(bright) / count : 0.0;
        *midMean = midCount ? static_cast<float>(static_cast<double>(mid) / (midCount * 255.0)) : 0.0;
        *mean = count ? static_cast<float>(static_cast<double>(total) / (count * 255.0)) : 0.0;
    }
    double clippedFraction() const { return count ? static_cast<double>(clipped) / count : 0.0; }
};

int luma(const short *p, int pitch, int cfa)
{
    if (cfa == 3)
        return p[0] >> 4;
    return (p[pitch] >> 6) + (p[1] >> 6) + (p[0] >> 5);
}

// Whether a sample the luma is built from is clipped: a clipped colour
// channel leaves the luma short of full scale.
bool any_clipped(const short *p, int pitch, int cfa)
{
    if (cfa == 3)
        return p[0] >= kClippedSample;
    return std::max({p[0], p[1], p[pitch]}) >= kClippedSample;
}

bool inside(const Bounds &b, int x, int y)
{
    return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1;
}

} // namespace

void CAExposure::MeasureZoneAE(short *img, int width, int height, int pitch, int phase, int cfa)
{
    m_dCenterDark = m_dCenterBright = m_dCenterMid = m_dCenterMean = 0;
    m_dSurroundDark = m_dSurroundBright = m_dSurroundMid = m_dSurroundMean = 0;
    m_dCenterClipped = 0;
    m_nCenterSamples = 0;
    if (!img || width < 2 || height < 2)
        return;
    Bounds outer = zone_bounds(m_dOuterZone, width, height, phase);
    Bounds inner = zone_bounds(m_dInnerZone, width, height, phase);
    // The sample below and to the right must lie inside the frame.
    outer.x1 = std::min(outer.x1, width - 1);
    outer.y1 = std::min(outer.y1, height - 1);
    int s = std::max(2, 2 * (std::min(width, height) / 500));
    ZoneSums centre, surround;
    for (int y = std::max(outer.y0, 0); y < outer.y1; y += s)
        for (int x = std::max(outer.x0, 0); x < outer.x1; x += s) {
            const short *p = img + static_cast<long>(pitch) * y + x;
            (inside(inner, x, y) ? centre : surround).add(luma(p, pitch, cfa), any_clipped(p, pitch, cfa));
        }
    centre.store(&m_dCenterDark, &m_dCenterBright, &m_dCenterMid, &m_dCenterMean);
    surround.store(&m_dSurroundDark, &m_dSurroundBright, &m_dSurroundMid, &m_dSurroundMean);
    m_dCenterClipped = centre.clippedFraction();
    m_nCenterSamples = centre.count;
}

// The mean of a mostly clipped centre says nothing of how far the picture is
// over: saturated colour bars read near a mid-grey target. Read as full
// scale, the control law steps down until the picture leaves saturation.
//
// Not when the loop's own climb went into the clipping: the last picture it
// could read was taken at a lower exposure x gain, and scaled in proportion
// to this one it would still read short of clipped. Then the scene's own
// highlights clip (a white whose green clips before its red and blue), the
// target lies past the first clipped code, and the mean is what meets it;
// read as full scale there, the loop would step down, climb back and clip
// again for ever. A dim last picture says too little of its scale to vouch.
double CAExposure::centreLuma(double mean)
{
    const double product = m_dExposure * m_dGain;
    if (m_dCenterClipped <= 0.5) {
        m_dUnclippedProduct = product;
        m_dUnclippedLuma = mean;
        return mean;
    }
    const bool climbedInto = m_dUnclippedLuma >= kVouchingLuma && product > m_dUnclippedProduct &&
                             m_dUnclippedLuma * product / m_dUnclippedProduct <= kClippedLuma;
    return climbedInto ? mean : 100.0;
}

bool CAExposure::HDR_AE_Stat(unsigned char *raw, int width, int height, int, int)
{
    _mi_camera_t *cam = m_pCamera;
    if (!raw || !cam || !cam->sensor)
        return false;
    // 12 bytes in, then 244 bins of two 16-bit words, in row (sensor height - 2).
    long row = static_cast<long>(cam->sensor->height) - 2;
    long needed = 12 + 4L * kHistBins;
    if (row < 0 || row >= height || 2L * width < needed)
        return false;
    const unsigned char *p = raw + row * 2L * width + 12;
    bool tenBit = cam->sensor->pixel_bits <= 10;
    int black = m_pSensorControl ? mi_loadShared(m_pSensorControl->true_black_level) : 0;
    m_nHistTotal = 0;
    for (int i = 0; i < kHistBins; ++i) {
        unsigned w0 = p[4 * i] | (p[4 * i + 1] << 8), w1 = p[4 * i + 2] | (p[4 * i + 3] << 8);
        m_histBins[i] = tenBit ? (w0 & 0x3FF) * 1024 + (w1 & 0x3FF) : (w0 & 0xFFC) * 256 + ((w1 & 0xFFC) >> 2);
        m_nHistTotal += m_histBins[i];
        m_histX[i] = std::max(0, m_emb_Histogram_Xpts_Hesnar[size_t(i)] - black);
    }
    m_pHist = m_histBins;
    m_pHistX = m_histX;
    m_nHistBins = kHistBins;
    return true;
}

namespace {

template <typename F> double histogram_mean(const unsigned *bins, const int *x, int n, F f)
{
    double sum = 0, weight = 0;
    for (int i = 0; i < n; ++i) {
        int m = i == 0 ? x[0] >> 1 : (x[i - 1] + x[i]) >> 1;
        sum += bins[i] * f(m);
        weight += bins[i];
    }
    return weight > 0 ? sum / weight : 0.0;
}

} // namespace

double CAExposure::computeAvgYfromHistogram()
{
    return histogram_mean(m_pHist, m_pHistX, m_nHistBins, [](int m) { return static_cast<double>(m); });
}

double CAExposure::computeAvgLogYfromHistogram()
{
    return histogram_mean(m_pHist, m_pHistX, m_nHistBins, [](int m) { return std::log2(std::max(1, m)); });
}

int CAExposure::computeLumaTarget(double ev)
{
    const int *t = m_pLumaTable;
    if (ev >= 14)
        return t[7];
    double v;
    if (ev < 0) {
        v = t[0] * std::exp2(ev);
    } else {
        int i = static_cast<int>(ev) / 2;
        v = t[i] + (t[i + 1] - t[i]) * (ev - 2 * i) * 0.5;
    }
    return static_cast<int>(std::floor(v + 0.5));
}

unsigned CAExposure::getPercentilePoint(double p)
{
    if (!m_pHist || m_nHistBins <= 0)
        return 0;
    unsigned n = static_cast<unsigned>(m_nHistTotal * p);
    unsigned sum = 0;
    for (int i = 0; i < m_nHistBins; ++i) {
        if (!m_pHist[i])
            continue;
        sum += m_pHist[i];
        if (sum >= n) {
            unsigned xi = static_cast<unsigned>(m_pHistX[i]);
            unsigned xp = i ? static_cast<unsigned>(m_pHistX[i - 1]) : 0;
            return xi - ((xi - xp) * (sum - n)) / m_pHist[i];
        }
    }
    return static_cast<unsigned>(m_pHistX[m_nHistBins - 1]);
}

double CAExposure::HDR_AE_Rule()
{
    double norm = m_nShutterWidth * m_dGain;
    m_dHdrNorm = norm;
    double avgY = computeAvgYfromHistogram();
    double g = std::exp2(computeAvgLogYfromHistogram());
    double D1 = std::log2(computeLumaTarget(std::log2(avgY / norm) + m_dEvOffset) / avgY);
    double D2 = std::log2(computeLumaTarget(std::log2(g / norm) + m_dEvOffset) / g);
    double r;
    if (m_nHdrRuleMode == 1)
        r = D1;
    else if (m_nHdrRuleMode == 2)
        r = (D1 + D2) / 2;
    else if (m_nHdrRuleMode == 3) {
        double k = avgY / g - 2;
        r = k < 0 ? D1 : k > 10 ? D2 : ((10 - k) * D1 + k * D2) / 10;
    } else
        r = D2;
    double v = r;
    if (m_bHdrLowerBound)
        v = std::max(v, std::log2(m_nHdrMaxRows / norm));
    if (m_bHdrHeadroom) {
        unsigned P = getPercentilePoint(m_dPercentile);
        v = std::min(v, std::log2(std::exp2(m_nHdrBits) * m_dHeadroom / (P ? P : 1)));
        if (r - v > m_dMaxDrop)
            v = r - m_dMaxDrop;
    }
    return v;
}

int CAExposure::newExposureHdr(unsigned char *raw, short *img, int width, int height, int pitch, int phase, int cfa,
                               double dt, double *residual)
{
    if (!raw || !m_pSensorControl || !(misc_partId(m_pCamera) == 89 || misc_partId(m_pCamera) == 98))
        return 0;
    if (!m_pSensorControl->altm_active)
        return newExposureAvgY(img, width, height, pitch, phase, cfa, dt, residual);
    if (!m_pSensorControl->embedded_stats_on || !rowTimeKnown())
        return 0;
    if (!HDR_AE_Stat(raw, width, height, pitch, phase))
        return 0;
    // Empty statistics or a zero exposure would make the exposure NaN.
    if (m_nHistTotal == 0 || m_nShutterWidth == 0 || m_dGain <= 0 || computeAvgYfromHistogram() <= 0)
        return 0;
    m_dTarget = 50 * std::exp2(HDR_AE_Rule());
    return newExposure(50, dt, residual);
}
