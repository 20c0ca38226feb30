#include "mipopticalblack.h"
#include "mipalloc.h"
#include "mipparallel.h"

#include <emmintrin.h>
#include <tbb/blocked_range.h>

#include <algorithm>
#include <vector>

namespace {

struct Bands {
    int start[2];
    int end[2];

    bool contains(int v) const
    {
        return (v >= start[0] && v < end[0]) || (v >= start[1] && v < end[1]);
    }
};

void clampPair(int *values, int limit)
{
    for (int i = 0; i < 2; ++i)
        values[i] = std::clamp(values[i], 0, limit);
}

// Trimmed statistics of one Bayer position: one hot or dead pixel in a dark
// band must not move the profile.
struct Trim {
    int sum = 0;
    int max = 0;
    int min = 32767;
    int count = 0;

    void add(int v)
    {
        sum += v;
        max = std::max(max, v);
        min = std::min(min, v);
        ++count;
    }
    bool valid() const { return count > 2; }
    int mean() const { return (sum - max - min) / (count - 2); }
};

// One profile: two lines (by parity of the other coordinate) of `length`
// values, measured along the shielded bands of the crossing direction.
// `at(line, i, j)` reads the sample at profile index i, band index j.
struct Profile {
    std::vector<short> line[2];
    int means[4] = {0, 0, 0, 0}; // by Bayer position

    template <typename At>
    void measure(int length, const Bands &self, const Bands &dark, At at, bool indexIsRow)
    {
        line[0].assign(length + 1, 0);
        line[1].assign(length + 1, 0);
        long long total[4] = {0, 0, 0, 0};
        int used[4] = {0, 0, 0, 0};
        for (int i = 0; i < length; ++i) {
            if (self.contains(i))
                continue;
            Trim t[2];
            for (int b = 0; b < 2; ++b)
                for (int j = dark.start[b] + 1; j <= dark.end[b] - 2; ++j)
                    t[j & 1].add(at(i, j));
            for (int p = 0; p < 2; ++p) {
                if (!t[p].valid())
                    continue;
                int k = indexIsRow ? 2 * (i & 1) + p : 2 * p + (i & 1);
                line[p][i] = static_cast<short>(t[p].mean());
                total[k] += t[p].mean();
                ++used[k];
            }
        }
        // A position no band sample reached has a mean of 0 rather than a
        // division by zero (a band of two rows has no inner rows).
        for (int k = 0; k < 4; ++k)
            means[k] = used[k] ? static_cast<int>(total[k] / used[k]) : 0;
        for (int i = 0; i < length; ++i) {
            if (self.contains(i))
                continue;
            for (int p = 0; p < 2; ++p) {
                int k = indexIsRow ? 2 * (i & 1) + p : 2 * p + (i & 1);
                line[p][i] = static_cast<short>(line[p][i] - means[k]);
            }
        }
    }
};

// Each profile value of a row pair becomes the mean over n pairs starting K
// rows above, taken over values already smoothed. A window that would pass
// the last row is skipped.
void smoothRows(Profile &rows, int height, int n, const Bands &darkRows)
{
    int k = n & ~1;
    for (int m = k; m <= height - k - 1; m += 2) {
        if (darkRows.contains(m))
            continue;
        int first = m - k;
        if (first + 2 * (n - 1) + 1 >= height)
            continue;
        for (int par = 0; par < 2; ++par)
            for (int c = 0; c < 2; ++c) {
                int sum = 0;
                for (int p = 0; p < n; ++p)
                    sum += rows.line[c][first + 2 * p + par];
                rows.line[c][m + par] = static_cast<short>(sum / n);
            }
    }
}

void blackLevels(const short *frame, int pitch, const int rect[4], const Profile &cols, const Profile &rows,
                 int black[4])
{
    long long sum[4] = {0, 0, 0, 0};
    long long count[4] = {0, 0, 0, 0};
    for (int r = rect[1]; r < rect[3]; ++r)
        for (int c = rect[0]; c < rect[2]; ++c) {
            int k = 2 * (r & 1) + (c & 1);
            sum[k] += frame[static_cast<long long>(r) * pitch + c];
            ++count[k];
        }
    for (int k = 0; k < 4; ++k) {
        if (count[k])
            black[k] = static_cast<int>(sum[k] / count[k]);
        else
            black[k] = cols.means[k] ? cols.means[k] : rows.means[k];
    }
}

short saturate16(int v)
{
    return static_cast<short>(std::clamp(v, -32768, 32767));
}

// One row less its row offsets (even and odd columns) and, when given, the
// column profile; the 8-sample form widens to 32 bits and saturates as the
// scalar form does, so both give the same samples.
void correctRow(short *row, int width, int evenOffset, int oddOffset, const short *colLine, bool vector)
{
    int c = 0;
    if (vector) {
        const __m128i offsets = _mm_set_epi32(oddOffset, evenOffset, oddOffset, evenOffset);
        for (; c + 8 <= width; c += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + c));
            __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
            __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
            lo = _mm_sub_epi32(lo, offsets);
            hi = _mm_sub_epi32(hi, offsets);
            if (colLine) {
                const __m128i col = _mm_loadu_si128(reinterpret_cast<const __m128i *>(colLine + c));
                lo = _mm_sub_epi32(lo, _mm_srai_epi32(_mm_unpacklo_epi16(col, col), 16));
                hi = _mm_sub_epi32(hi, _mm_srai_epi32(_mm_unpackhi_epi16(col, col), 16));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + c), _mm_packs_epi32(lo, hi));
        }
    }
    for (; c < width; ++c) {
        int v = row[c] - ((c & 1) ? oddOffset : evenOffset);
        if (colLine)
            v -= colLine[c];
        row[c] = saturate16(v);
    }
}

} // namespace

int mm_OpticalBlack(short *frame, short *second, int width, int height, int flags, int rowFilter, int rect[4],
                    int rowStart[2], int rowEnd[2], int colStart[2], int colEnd[2])
{
    if (!frame || !second || (flags & 7) == 0 || width <= 0 || height <= 0)
        return 0;
    clampPair(rowStart, height);
    clampPair(rowEnd, height);
    clampPair(colStart, width);
    clampPair(colEnd, width);
    rect[0] = std::clamp(rect[0], 0, width);
    rect[2] = std::clamp(rect[2], 0, width);
    rect[1] = std::clamp(rect[1], 0, height);
    rect[3] = std::clamp(rect[3], 0, height);

    const int pitch = mm_PitchS12(width);
    const Bands darkRows{{rowStart[0], rowStart[1]}, {rowEnd[0], rowEnd[1]}};
    const Bands darkCols{{colStart[0], colStart[1]}, {colEnd[0], colEnd[1]}};
    auto px = [&](int r, int c) { return static_cast<int>(frame[static_cast<long long>(r) * pitch + c]); };

    // The column profile is the dark-row mean (from the row bands); the row
    // profile the dark-column mean (from the column bands).
    Profile cols, rows;
    const int evenWidth = (width + 1) & ~1;
    cols.measure(width, darkCols, darkRows, [&](int c, int r) { return px(r, c); }, false);
    rows.measure(height, darkRows, darkCols, [&](int r, int c) { return px(r, c); }, true);
    cols.line[0].resize(evenWidth + 1, 0);
    cols.line[1].resize(evenWidth + 1, 0);
    if (rowFilter > 1)
        smoothRows(rows, height, rowFilter, darkRows);

    int black[4];
    blackLevels(frame, pitch, rect, cols, rows, black);
    if (flags & 1)
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < 2; ++c)
                rows.line[c][r] = static_cast<short>(rows.line[c][r] + black[2 * (r & 1) + c]);

    const bool columns = flags & 2;
    const bool vector = g_bSSE2.load(std::memory_order_relaxed);
    mip::parallelRows(tbb::blocked_range<int>(0, height, 4), [&](const tbb::blocked_range<int> &range) {
        for (int r = range.begin(); r < range.end(); ++r) {
            short *row = frame + static_cast<long long>(r) * pitch;
            const short *colLine = columns ? cols.line[r & 1].data() : nullptr;
            correctRow(row, evenWidth, rows.line[0][r], rows.line[1][r], colLine, vector);
        }
    });
    return 0;
}
