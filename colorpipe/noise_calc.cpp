/*
 * Accumulates integer image samples over a run of frames and turns the totals into a signal level
 * and temporal and fixed-pattern noise figures per channel. BeginAnalysis describes the pixel
 * layout and makes zeroed buffers, AddFrame folds one frame into them, and EndAnalysis computes
 * the figures and frees the buffers. No frame is kept: the member buffers hold running sums and
 * sums of squares per sample, per row and per column, and these with the frame count are enough
 * for each mean and variance. Once results exist, further frames are refused until the next
 * BeginAnalysis.
 */
#include "noise_calc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstdint>
#include <new>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Variances here are a mean square minus a squared mean, so rounding can push a true zero slightly
// below it; clamping keeps the root from becoming NaN.
double safesqrt(double x)
{
    return x < 0 ? 0 : std::sqrt(x);
}

CNoiseCalculator::CNoiseCalculator() = default;
CNoiseCalculator::~CNoiseCalculator() = default;

int CNoiseCalculator::BeginAnalysis(int kind, int width, int height, int rowBytes)
{
    return BeginAnalysis(kind, width, height, rowBytes, nullptr);
}

// The HDR parameters are taken for the callers' sake; no statistic needs them.
int CNoiseCalculator::BeginAnalysis(int kind, int width, int height, int rowBytes, const _mip_hdr_param *)
{
    // Dropping the buffers and zeroing the counts first means that a start refused below leaves
    // nothing for AddFrame to write to, even if a run was under way.
    ReleaseAll();
    m_nImageType = kind;
    m_nFramesAtEnd = 0;
    m_nFrames = 0;
    m_nChannels = 0;
    m_bOneChannel = m_bBayer = m_bYCbCr = m_bRgb = m_bPairedBayer = false;
    m_nBytesPerSample = 2;
    m_nWidth = width;
    m_nHeight = height;
    m_nRowBytes = rowBytes;
    if (width <= 0 || height <= 0 || rowBytes <= 0 || !Layout(kind, width, height))
        return 0;
    // Reached only for an accepted layout: after a refused one the previous run's figures still
    // stand, although m_nFramesAtEnd is already 0.
    for (int c = 0; c < kMaxChannels; ++c) {
        m_dSignal[c] = m_dRmsDynamic[c] = m_dAvgDynamic[c] = m_dFpn[c] = 0;
        m_dColFpn[c] = m_dRowFpn[c] = m_dColDynamic[c] = m_dRowDynamic[c] = 0;
    }
    if (!Allocate()) {
        ReleaseAll();
        return 0;
    }
    return 1;
}

// Splits the window into channels and sets their sizes, the kind flags and the sample width. It
// relies on BeginAnalysis having reset the flags and set two bytes per sample, since some cases
// leave those alone. A 640 x 480 IMAGE_BAYER_S12 window becomes four channels of 320 x 240.
bool CNoiseCalculator::Layout(int kind, int w, int h)
{
    const bool even = w % 2 == 0 && h % 2 == 0;
    auto channels = [&](int n, int cw, int ch) {
        m_nChannels = n;
        for (int c = 0; c < n; ++c) {
            m_nChWidth[c] = cw;
            m_nChHeight[c] = ch;
        }
    };
    switch (kind) {
    case IMAGE_MONO_S12:
        m_bOneChannel = true;
        channels(1, w, h);
        return true;
    case IMAGE_BAYER_SUB_S12:
        // One sample is taken of each 2 x 2 cell, so an odd side would leave a partial cell.
        if (!even)
            return false;
        m_bOneChannel = true;
        channels(1, w / 2, h / 2);
        return true;
    case IMAGE_YCBCR:
    case IMAGE_YCBCR_16:
        // Two neighbouring pixels share one Cb and one Cr, so only the width has to be even.
        if (w % 2)
            return false;
        m_bYCbCr = true;
        m_nBytesPerSample = kind == IMAGE_YCBCR ? 1 : 2;
        // All three get the chroma width, then luma is widened back: a width of 640 gives 640, 320
        // and 320.
        channels(3, w / 2, h);
        m_nChWidth[0] = w;
        return true;
    case IMAGE_RGB32:
        m_bRgb = true;
        m_nBytesPerSample = 1;
        channels(3, w, h);
        return true;
    case IMAGE_RGB32_MONO:
        m_bOneChannel = true;
        m_nBytesPerSample = 1;
        channels(1, w, h);
        return true;
    case IMAGE_BAYER_S12:
    case IMAGE_PAIRED_BAYER_S12:
    case IMAGE_BAYER_20:
        if (!even)
            return false;
        m_bBayer = true;
        m_bPairedBayer = kind == IMAGE_PAIRED_BAYER_S12;
        m_nBytesPerSample = kind == IMAGE_BAYER_20 ? 4 : 2;
        channels(4, w / 2, h / 2);
        return true;
    default:
        return false;
    }
}

// A false answer can leave some arrays made; the caller releases them.
bool CNoiseCalculator::Allocate()
{
    for (int c = 0; c < m_nChannels; ++c) {
        const size_t w = size_t(m_nChWidth[c]), h = size_t(m_nChHeight[c]);
        Channel &ch = m_Buffers[c];
        // The trailing parentheses zero the arrays, which the sums depend on. A float holds whole
        // numbers exactly up to 2^24, so a sample of 4095 adds up exactly for 4097 frames.
        ch.sum.reset(new (std::nothrow) float[w * h]());
        ch.sumSq.reset(new (std::nothrow) double[w * h]());
        ch.rowSum.reset(new (std::nothrow) double[h]());
        ch.rowSumSq.reset(new (std::nothrow) double[h]());
        ch.colSum.reset(new (std::nothrow) double[w]());
        ch.colSumSq.reset(new (std::nothrow) double[w]());
        if (!ch.sum || !ch.sumSq || !ch.rowSum || !ch.rowSumSq || !ch.colSum || !ch.colSumSq)
            return false;
    }
    return true;
}

void CNoiseCalculator::ReleaseAll()
{
    // Assigning an empty Channel frees its arrays. Counts and results are left alone, so
    // EndAnalysis can call this after computing, and repeated calls do no harm.
    for (Channel &ch : m_Buffers)
        ch = Channel{};
}

// Rows are given as row numbers, but columns as byte offsets within a row.
CNoiseCalculator::Sampling CNoiseCalculator::SamplingOf(int channel) const
{
    const int bps = m_nBytesPerSample;
    switch (m_nImageType) {
    case IMAGE_BAYER_SUB_S12:
        return {0, 2, 0, 2 * bps, false};
    case IMAGE_YCBCR:
    case IMAGE_YCBCR_16: {
        // With 8-bit samples Y starts at byte 1 and recurs every 2 bytes, while Cb starts at byte
        // 0 and Cr at byte 2, each recurring every 4.
        static const int first[3] = {1, 0, 2}; // Y, Cb, Cr in samples of the pair
        return {0, 1, first[channel] * bps, (channel == 0 ? 2 : 4) * bps, false};
    }
    case IMAGE_RGB32:
        // Red is channel 0 but the third byte of the pixel, so the index runs backwards: channels
        // 0, 1, 2 read bytes 2, 1, 0.
        return {0, 1, 2 - channel, 4, false};
    case IMAGE_RGB32_MONO:
        return {0, 1, 2, 4, false};
    case IMAGE_BAYER_S12:
    case IMAGE_BAYER_20:
    case IMAGE_PAIRED_BAYER_S12: {
        // channel 0 is row 0 column 1, 1 row 0 column 0, 2 row 1 column 1, 3 row 1 column 0
        const int col = (channel & 1) ? 0 : 1;
        // Channels 0 and 1 read rows 0, 1, 4, 5 and so on, channels 2 and 3 rows 2, 3, 6, 7. For
        // channel 2, r = 3 gives 2 + 1 * 4 + 1 = 7 in RowOffset.
        if (m_bPairedBayer)
            return {channel < 2 ? 0 : 2, 4, col * bps, 2 * bps, true};
        return {channel >> 1, 2, col * bps, 2 * bps, false};
    }
    default:
        return {0, 1, 0, bps, false};
    }
}

long long CNoiseCalculator::RowOffset(const Sampling &s, int r) const
{
    // paired rows: two neighbouring rows out of every four
    const long long row = s.pairedRows ? s.row0 + (r >> 1) * s.rowStep + (r & 1) : s.row0 + (long long)r * s.rowStep;
    return row * m_nRowBytes;
}

namespace {

template <typename T> int64_t load(const unsigned char *p)
{
    // Copying the bytes avoids an unaligned read, as a sample may start at any address.
    T v;
    std::memcpy(&v, p, sizeof v);
    return int64_t(v);
}

// One channel's samples of one row added to the per-sample sums and to the
// frame's column sums; answers the row's sum. Integer sums are exact; the
// column sums of 16-bit samples fit 32 bits below 32768 rows.
template <typename T, typename Column>
int64_t addRow(const unsigned char *p, int step, int w, float *sum, double *sumSq, Column *columns)
{
    int64_t rowSum = 0;
    for (int c = 0; c < w; ++c, p += step) {
        // Widened to 64 bits before squaring, because the square of a 20-bit sample takes up to 40
        // bits.
        const int64_t v = load<T>(p);
        sum[c] += float(v);
        sumSq[c] += double(v * v);
        rowSum += v;
        columns[c] += Column(v);
    }
    return rowSum;
}

// Must run once per frame, after its last row: the square wanted is that of the whole column
// total, from which Results gets the frame-to-frame variance of column means.
template <typename Column> void addColumns(const Column *columns, int w, double *colSum, double *colSumSq)
{
    for (int c = 0; c < w; ++c) {
        const double column = double(columns[size_t(c)]);
        colSum[c] += column;
        colSumSq[c] += column * column;
    }
}

template <typename T, typename Column>
void addRows(const unsigned char *data, const std::function<long long(int)> &rowOffset, int step, int w, int h,
             float *sum, double *sumSq, double *rowSum, double *rowSumSq, double *colSum, double *colSumSq)
{
    // Starts from zero for each frame, so that the totals squared at the end belong to this frame
    // alone.
    std::vector<Column> columns(size_t(w), 0);
    for (int r = 0; r < h; ++r) {
        const size_t at = size_t(r) * size_t(w);
        const double s = double(addRow<T, Column>(data + rowOffset(r), step, w, sum + at, sumSq + at, columns.data()));
        rowSum[r] += s;
        rowSumSq[r] += s * s;
    }
    addColumns(columns.data(), w, colSum, colSumSq);
}

// The per-sample sums of one channel of a Bayer row, with its column totals.
struct RowSums {
    float *sum;
    double *sumSq;
    int32_t *columns;
};

#if defined(__SSE2__)
// Four samples of one channel, v as 32-bit lanes and sq with each sample in
// the low half of a lane (high half 0), so that madd squares it exactly.
inline void addFour(__m128i v, __m128i sq, const RowSums &s, int c, __m128i &rowLanes)
{
    _mm_storeu_ps(s.sum + c, _mm_add_ps(_mm_loadu_ps(s.sum + c), _mm_cvtepi32_ps(v)));
    const __m128i squares = _mm_madd_epi16(sq, sq);
    _mm_storeu_pd(s.sumSq + c, _mm_add_pd(_mm_loadu_pd(s.sumSq + c), _mm_cvtepi32_pd(squares)));
    // The conversion to double reads only the two low lanes, so the upper pair of squares is moved
    // down first.
    _mm_storeu_pd(s.sumSq + c + 2,
                  _mm_add_pd(_mm_loadu_pd(s.sumSq + c + 2), _mm_cvtepi32_pd(_mm_unpackhi_epi64(squares, squares))));
    __m128i *col = reinterpret_cast<__m128i *>(s.columns + c);
    _mm_storeu_si128(col, _mm_add_epi32(_mm_loadu_si128(col), v));
    rowLanes = _mm_add_epi32(rowLanes, v);
}

int64_t laneTotal(__m128i lanes)
{
    int32_t v[4];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(v), lanes);
    // Widened before adding, since four lanes that each fit 32 bits may not fit them together.
    return int64_t(v[0]) + v[1] + v[2] + v[3];
}
#endif

// Both channels of one 16-bit Bayer row in one pass: the even samples to
// `even`, the odd ones to `odd`; w samples each. Answers the two row sums.
// Every sample gets the same float and double additions as addRow, so the
// sums are the same to the bit.
void addRowPair(const unsigned char *p, int w, const RowSums &even, const RowSums &odd, int64_t rowSum[2])
{
    rowSum[0] = rowSum[1] = 0;
    int c = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xFFFF);
    while (c + 4 <= w) {
        // 32-bit lanes hold at most 8192 samples below 2^15 before they are emptied
        __m128i evenLanes = _mm_setzero_si128(), oddLanes = _mm_setzero_si128();
        // Stops at a multiple of four: with w = 10 the vector loop takes samples 0 to 7 and the
        // scalar loop below takes 8 and 9.
        for (const int end = std::min(w & ~3, c + 8192); c < end; c += 4) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 4 * size_t(c)));
            // Each 32-bit lane holds an even sample in its low half and the odd one above it.
            // Shifting up and back down extends the sign: a lane of 0xFFFE0003 gives 3 here and -2
            // for the odd channel.
            addFour(_mm_srai_epi32(_mm_slli_epi32(x, 16), 16), _mm_and_si128(x, low), even, c, evenLanes);
            addFour(_mm_srai_epi32(x, 16), _mm_srli_epi32(x, 16), odd, c, oddLanes);
        }
        rowSum[0] += laneTotal(evenLanes);
        rowSum[1] += laneTotal(oddLanes);
    }
#endif
    // Takes the remainder of the row, or the whole row where SSE2 is not available.
    for (; c < w; ++c) {
        const RowSums *sums[2] = {&even, &odd};
        for (int k = 0; k < 2; ++k) {
            const int64_t v = load<int16_t>(p + 4 * size_t(c) + 2 * size_t(k));
            sums[k]->sum[c] += float(v);
            sums[k]->sumSq[c] += double(v * v);
            sums[k]->columns[c] += int32_t(v);
            rowSum[k] += v;
        }
    }
}

} // namespace

void CNoiseCalculator::AddChannel(int channel, const unsigned char *data)
{
    const Sampling s = SamplingOf(channel);
    const int w = m_nChWidth[channel], h = m_nChHeight[channel];
    Channel &ch = m_Buffers[channel];
    const std::function<long long(int)> offset = [&](int r) { return RowOffset(s, r) + s.col0; };
    // Picks the sample type by width, with only 16-bit samples read as signed. The column totals
    // go to 64 bits for 4-byte samples and for 16-bit channels of 32768 rows or more.
    auto run = m_nBytesPerSample == 1   ? addRows<uint8_t, int32_t>
               : m_nBytesPerSample == 4 ? addRows<uint32_t, int64_t>
               : h < 32768              ? addRows<int16_t, int32_t>
                                        : addRows<int16_t, int64_t>;
    run(data, offset, s.colStep, w, h, ch.sum.get(), ch.sumSq.get(), ch.rowSum.get(), ch.rowSumSq.get(),
        ch.colSum.get(), ch.colSumSq.get());
}

// The channel must be even: it is the one in the odd columns, and channel + 1 lies in the even
// columns of the same rows. Samples must be 16-bit, because addRowPair steps a fixed 4 bytes per
// pair.
void CNoiseCalculator::AddChannelPair(int channel, const unsigned char *data)
{
    const Sampling s = SamplingOf(channel + 1); // the even samples
    const int w = m_nChWidth[channel], h = m_nChHeight[channel];
    Channel &odd = m_Buffers[channel], &even = m_Buffers[channel + 1];
    std::vector<int32_t> columns[2] = {std::vector<int32_t>(size_t(w), 0), std::vector<int32_t>(size_t(w), 0)};
    for (int r = 0; r < h; ++r) {
        const size_t at = size_t(r) * size_t(w);
        int64_t rowSum[2];
        addRowPair(data + RowOffset(s, r) + s.col0, w, {even.sum.get() + at, even.sumSq.get() + at, columns[0].data()},
                   {odd.sum.get() + at, odd.sumSq.get() + at, columns[1].data()}, rowSum);
        Channel *both[2] = {&even, &odd};
        for (int k = 0; k < 2; ++k) {
            const double total = double(rowSum[k]);
            both[k]->rowSum[r] += total;
            both[k]->rowSumSq[r] += total * total;
        }
    }
    addColumns(columns[0].data(), w, even.colSum.get(), even.colSumSq.get());
    addColumns(columns[1].data(), w, odd.colSum.get(), odd.colSumSq.get());
}

int CNoiseCalculator::AddFrame(const unsigned char *data)
{
    // The buffer test also catches a failed allocation, which leaves m_nChannels set, and an
    // analysis ended without a frame, which leaves m_nFramesAtEnd at 0.
    if (!data || m_nChannels == 0 || m_nFramesAtEnd != 0 || !m_Buffers[0].sum)
        return 0;
    // 16-bit Bayer channels 2k and 2k + 1 share their rows (odd and even
    // samples), so one pass over each row feeds both
    const bool pairs = m_bBayer && m_nBytesPerSample == 2 && m_nChHeight[0] < 32768;
    for (int c = 0; c < m_nChannels; c += pairs ? 2 : 1)
        if (pairs)
            AddChannelPair(c, data);
        else
            AddChannel(c, data);
    // Counted after all channels are fed, as Results divides every channel's sums by this one
    // number.
    ++m_nFrames;
    return 1;
}

// Needs at least one frame, since each mean divides by n. With a single frame the temporal figures
// come out at zero, apart from rounding.
void CNoiseCalculator::Results(int channel)
{
    const Channel &ch = m_Buffers[channel];
    // Kept as doubles so that products such as h * h * n cannot overflow an int.
    const double n = m_nFrames, w = m_nChWidth[channel], h = m_nChHeight[channel];
    const size_t samples = size_t(w) * size_t(h);
    double signal = 0;
    for (int i = 0; i < int(h); ++i)
        signal += ch.rowSum[i] / (w * n);
    signal /= h;
    double variance = 0, deviation = 0, meanSq = 0;
    for (size_t p = 0; p < samples; ++p) {
        const double mean = ch.sum[p] / n;
        // Variance of one sample over time: values 10 and 14 in two frames give a mean of 12 and
        // 296 / 2 - 144 = 4.
        const double var = ch.sumSq[p] / n - mean * mean;
        variance += var;
        deviation += safesqrt(var);
        meanSq += mean * mean;
    }
    double colMeanSq = 0, colVar = 0, rowMeanSq = 0, rowVar = 0;
    for (int j = 0; j < int(w); ++j) {
        const double mean = ch.colSum[j] / (h * n);
        colMeanSq += mean * mean;
        // The squared column totals over h * h * n are the mean square of the column's per-frame
        // mean; taking off the squared overall mean leaves how much the column moves between
        // frames.
        colVar += ch.colSumSq[j] / (h * h * n) - mean * mean;
    }
    for (int i = 0; i < int(h); ++i) {
        const double mean = ch.rowSum[i] / (w * n);
        rowMeanSq += mean * mean;
        rowVar += ch.rowSumSq[i] / (w * w * n) - mean * mean;
    }
    const double area = w * h;
    m_dSignal[channel] = signal;
    // The RMS figure averages variances and then takes the root, the next one averages the roots:
    // variances 0 and 16 give about 2.83 and 2.
    m_dRmsDynamic[channel] = safesqrt(variance / area);
    m_dAvgDynamic[channel] = deviation / area;
    // Spread of the time-averaged samples around the signal: means 10 and 14 give 148 - 144 = 4,
    // so 2. The column and row figures do the same with column and row means.
    m_dFpn[channel] = safesqrt(meanSq / area - signal * signal);
    m_dColFpn[channel] = safesqrt(colMeanSq / w - signal * signal);
    m_dRowFpn[channel] = safesqrt(rowMeanSq / h - signal * signal);
    m_dColDynamic[channel] = safesqrt(colVar / w);
    m_dRowDynamic[channel] = safesqrt(rowVar / h);
}

int CNoiseCalculator::EndAnalysis()
{
    const bool computed = m_nFrames > 0 && m_nChannels > 0 && m_Buffers[0].sum;
    if (computed) {
        for (int c = 0; c < m_nChannels; ++c)
            Results(c);
        // Has to come before the release, which empties the sums; the nonzero count also closes
        // the run to AddFrame.
        m_nFramesAtEnd = m_nFrames;
    }
    ReleaseAll();
    return computed ? 1 : 0;
}

int CNoiseCalculator::ChTransForm(int channel, int offset) const
{
    // Offset 1 swaps the two channels that share rows, 2 swaps the row groups and 3 does both;
    // other offsets leave the channel as it is.
    return offset >= 1 && offset <= 3 ? channel ^ offset : channel;
}

// Answers static strings that the caller must not free, with "---" for a channel the kind does not
// have. The offset matters for Bayer kinds only: channel 1 is BayerGr at offset 0, BayerR at 1 and
// BayerGb at 3.
const char *CNoiseCalculator::ChName(int channel, int offset) const
{
    static const char *const bayer[4] = {"BayerR", "BayerGr", "BayerGb", "BayerB"};
    static const char *const ycbcr[3] = {"Y", "Cb", "Cr"};
    static const char *const rgb[3] = {"Red", "Green", "Blue"};
    switch (m_nImageType) {
    case IMAGE_MONO_S12:
    case IMAGE_RGB32_MONO:
        return channel == 0 ? "Mono" : "---";
    case IMAGE_BAYER_SUB_S12:
        return channel == 0 ? "Bayer" : "---";
    case IMAGE_YCBCR:
    case IMAGE_YCBCR_16:
        return channel >= 0 && channel < 3 ? ycbcr[channel] : "---";
    case IMAGE_RGB32:
        return channel >= 0 && channel < 3 ? rgb[channel] : "---";
    case IMAGE_BAYER_S12:
    case IMAGE_PAIRED_BAYER_S12:
    case IMAGE_BAYER_20: {
        const int t = ChTransForm(channel, offset);
        return t >= 0 && t < 4 ? bayer[t] : "---";
    }
    default:
        return "---";
    }
}
