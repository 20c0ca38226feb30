/*
 * Fills an 8-bit and a 16-bit table with one curve, computed in long double for each 16-bit
 * pattern. The constructor, UpdateGamma and AllocGammaTable all end in build, which passes a
 * sample through GammaPoint, then EssPoint, then clampUnit. Either table may be null after a
 * failed allocation, and build then fills just the other.
 */
#include "mipgamma.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int kTableSize = 65536;

// Parameter domains in which the curve stays finite: a black offset of 256
// or more would leave no range above black, a contrast of 0 an infinite
// slope at both ends.
constexpr int kMaxBlack = 255;
constexpr long double kMinContrast = 0.05L;

// Curve values outside 0..1 (strong contrast, a black offset near full
// scale) would wrap in the tables; a NaN becomes black.
long double clampUnit(long double p)
{
    if (!(p > 0.0L))
        return 0.0L;
    return p < 1.0L ? p : 1.0L;
}

} // namespace

// The size is held to at least 2 so that the range n - 1 in build is never zero.
CGamma::CGamma(_mi_camera_t * /*camera*/, int size, double gamma, int black, double contrast)
    : m_nSize(std::clamp(size, 2, kTableSize)), m_pTable8(new (std::nothrow) unsigned char[kTableSize]),
      m_pTable16(new (std::nothrow) unsigned short[kTableSize]), m_nNegRange(3), m_dGamma(gamma), m_dContrast(contrast),
      m_nBlack(black)
{
    build();
}

CGamma::~CGamma()
{
    delete[] m_pTable8;
    delete[] m_pTable16;
}

// Retries whichever allocation failed and answers 1 only when both tables exist. It rebuilds
// because a new table has no contents yet.
int CGamma::AllocGammaTable()
{
    if (m_pTable8 && m_pTable16)
        return 1;
    if (!m_pTable8)
        m_pTable8 = new (std::nothrow) unsigned char[kTableSize];
    if (!m_pTable16)
        m_pTable16 = new (std::nothrow) unsigned short[kTableSize];
    build();
    return m_pTable8 && m_pTable16 ? 1 : 0;
}

void CGamma::UpdateGamma(double gamma, int black, double contrast)
{
    m_dGamma = gamma;
    m_nBlack = black;
    m_dContrast = contrast;
    build();
}

void CGamma::build()
{
    const int n = m_nSize;
    const long double b = std::clamp(m_nBlack, 0, kMaxBlack) / 256.0L;
    const long double c = std::max<long double>(m_dContrast, kMinContrast);
    for (int i = 0; i < kTableSize; ++i) {
        int v = int(short(i));
        // With n = 4096 the limit is -12288: pattern 53247 reads as -12289, becomes 53247 again
        // and ends up white, while -12288 to -1 stay black.
        if (v < -m_nNegRange * n)
            v = i; // such codes are very large positive values
        long double p = 0.0L;
        if (v >= n)
            p = 1.0L;
        else if (v >= 0)
            p = clampUnit(EssPoint(c, 1.0L, 1.0L, GammaPoint(m_dGamma, b, n - 1, 1.0L, v)));
        if (m_pTable8)
            m_pTable8[i] = (unsigned char)std::floor(255.0L * p + 0.5L);
        if (m_pTable16)
            m_pTable16[i] = (unsigned short)std::floor(65535.0L * p + 0.5L);
    }
}

long double CGamma::GammaPoint(long double gamma, long double b, long double range, long double scale, long double x)
{
    long double g = x / range;
    long double h = 1.0L - b;
    // With b = 0 this branch takes every x from 0 up, which keeps the divisions by b and o below
    // from meeting zero.
    if (g >= 2.0L * b)
        return scale * std::pow((g - b) / h, gamma);
    long double o = 2.0L * b;
    long double p = std::pow(b / h, gamma);
    long double s = o * gamma * std::pow(b / h, gamma - 1.0L) / h;
    long double k = 0.01L / b;
    // A cubic from 0 with slope k that meets the power law at g = o in both value p and slope, so
    // the join shows no step or kink. s is that slope already multiplied by o.
    return scale * (k * g + ((3.0L * p - s - 2.0L * k * o) / (o * o)) * g * g +
                    ((k * o + s - 2.0L * p) / (o * o * o)) * g * g * g);
}

// Two cubics meet at (0.5, 0.5) with slope contrast, and both ends have slope 1 / contrast.
// Contrast 1 gives a straight line; contrast 2 takes 0.25 to 0.15625 and 0.75 to 0.84375.
long double CGamma::EssPoint(long double contrast, long double range, long double scale, long double x)
{
    long double e = x / range;
    long double m = 1.0L / contrast;
    if (e < 0.5L)
        return scale * (m * e + 4.0L * (1.5L - 0.5L * contrast - m) * e * e +
                        8.0L * (0.5L * m + 0.5L * contrast - 1.0L) * e * e * e);
    long double u = e - 0.5L;
    return scale * (0.5L + contrast * u + 4.0L * (1.5L - 0.5L * m - contrast) * u * u +
                    8.0L * (0.5L * contrast + 0.5L * m - 1.0L) * u * u * u);
}

// The general form of the toe in GammaPoint: it leaves 0 with slope k and reaches p at x = a with
// slope s. Here s is the plain slope, and a must not be zero.
long double CGamma::CubicPoint(long double a, long double p, long double k, long double s, long double x)
{
    return k * x + ((3.0L * p - s * a - 2.0L * k * a) / (a * a)) * x * x +
           ((k * a + s * a - 2.0L * p) / (a * a * a)) * x * x * x;
}
