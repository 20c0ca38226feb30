// The per-sample stages of the denoiser: the clamp of isolated hot and cold
// samples and the two averages of near same-colour samples.
#include "mipdenoise.h"
#include "mipdenoise_p.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace mip;

namespace {

// The eight same-colour neighbours two samples away of column x of the row
// at `row`, in the order up-left, up, up-right, left, right, down-left,
// down, down-right.
struct Ring {
    short v[8];

    Ring(const short *row, int pitch, int x)
    {
        const short *u = row - 2 * pitch, *d = row + 2 * pitch;
        const short s[8] = {u[x - 2], u[x], u[x + 2], row[x - 2], row[x + 2], d[x - 2], d[x], d[x + 2]};
        std::copy(std::begin(s), std::end(s), v);
    }
    int largest() const { return *std::max_element(std::begin(v), std::end(v)); }
    int smallest() const { return *std::min_element(std::begin(v), std::end(v)); }
    // Sum of the neighbours that pass `near`, the centre standing in for
    // the others, shifted down to their mean.
    template <typename Near> int nearMean(int c, const Near &near) const
    {
        int sum = 0;
        for (short n : v)
            sum += near(n) ? n : c;
        return sum >> 3;
    }
};

void copyRow(const short *in, short *out, int pitch, int y)
{
    std::memcpy(out + size_t(y) * size_t(pitch), in + size_t(y) * size_t(pitch), size_t(pitch) * sizeof(short));
}

// Four green samples next to column x: the diagonals of a green, the direct
// neighbours of a red or blue.
void greenProbe(const short *row, int pitch, int x, bool green, int &sum, int &spread)
{
    const short *u = row - pitch, *d = row + pitch;
    const int g[4] = {green ? u[x - 1] : u[x], green ? u[x + 1] : row[x - 1], green ? d[x - 1] : row[x + 1],
                      green ? d[x + 1] : d[x]};
    sum = g[0] + g[1] + g[2] + g[3];
    spread = *std::max_element(g, g + 4) - *std::min_element(g, g + 4);
}

} // namespace

bool CDeNoise::Bayer_Algorithm_HiLow(short *in, short *out, int width, int height, int pitch)
{
    if (!in || !out || width <= 0 || height <= 0)
        return false;
    forRows(0, height, 8, [&](int y) {
        copyRow(in, out, pitch, y);
        if (y < 3 || y >= height - 3 || width <= 6)
            return;
        const short *row = in + size_t(y) * size_t(pitch);
        short *o = out + size_t(y) * size_t(pitch);
        const short *u = row - 2 * pitch, *d = row + 2 * pitch;
        // above all eight: down to the largest; below all: up to the smallest
        for (int x = 3; x < width - 3; ++x) {
            short hi = std::max({u[x - 2], u[x], u[x + 2], row[x - 2], row[x + 2], d[x - 2], d[x], d[x + 2]});
            short lo = std::min({u[x - 2], u[x], u[x + 2], row[x - 2], row[x + 2], d[x - 2], d[x], d[x + 2]});
            o[x] = std::min(std::max(row[x], lo), hi);
        }
    });
    return true;
}

bool CDeNoise::Bayer_Algorithm_AdaptAvgNear(short *in, short *out, int width, int height, int pitch, int phase)
{
    if (m_nRangeThreshold < 2 || !in || !out || width <= 0 || height <= 0)
        return false;
    const int64_t range = m_nRangeThreshold, nearThreshold = m_nNearThreshold;
    phase = normalPhase(phase);
    forRows(0, height, 8, [&](int y) {
        copyRow(in, out, pitch, y);
        if (y < 2 || y >= height - 2 || width <= 4)
            return;
        const short *row = in + size_t(y) * size_t(pitch);
        short *o = out + size_t(y) * size_t(pitch);
        const bool greenAt0 = isGreenIndex(colourIndex(y, 0, phase));
        for (int x = 2; x < width - 2; ++x) {
            int f, spread;
            greenProbe(row, pitch, x, greenAt0 != bool(x & 1), f, spread);
            const int c = row[x];
            if (f <= 50 || int64_t(spread) * 8192 >= f * range)
                continue; // not flat: the copied sample stays
            const int64_t limit = f * nearThreshold;
            o[x] = short(Ring(row, pitch, x).nearMean(c, [&](int v) { return int64_t(std::abs(v - c)) * 8192 < limit; }));
        }
    });
    return true;
}

bool CDeNoise::Bayer_Algorithm_CaldrinSOC(short *in, short *out, int width, int height, int pitch)
{
    if (m_nNearThreshold <= 1 || m_nRangeThreshold <= 1 || !in || !out || width <= 0 || height <= 0)
        return false;
    for (int y = 0; y < height; ++y) {
        copyRow(in, out, pitch, y);
        if (y < 2 || y >= height - 2)
            continue;
        const short *row = in + size_t(y) * size_t(pitch);
        short *o = out + size_t(y) * size_t(pitch);
        for (int x = 2; x < width - 2; ++x) {
            Ring ring(row, pitch, x);
            const int c = row[x];
            const int largest = std::max(ring.largest(), 0), smallest = std::min(ring.smallest(), 30000);
            if (largest - smallest < m_nRangeThreshold)
                o[x] = short(ring.nearMean(c, [&](int v) { return std::abs(v - c) < m_nNearThreshold; }));
        }
    }
    return true;
}
