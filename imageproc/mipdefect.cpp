/*
 * Finds isolated bright or dark samples in a Bayer frame and replaces them with the mean of their
 * row neighbours. Detect stores the frame size and fills m_pDefects by scanning bands of rows in
 * parallel; in each row a quick marking pass picks candidates and IsPixelBad judges them. Correct
 * then repairs the listed samples, but only in a frame of the size last given to Detect.
 * SetMaxDefects limits the list, and a changed limit discards it until Detect runs again.
 */
#include "mipdefect.h"
#include "mipdenoise_p.h"

#include "sensorlib/mi_sensorcontrol.h"
#include "mipparallel.h"

#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstdint>
#include <climits>
#include <new>
#include <vector>

using namespace mip;

namespace {

// Thresholds are in 8-bit units; samples carry 12 bits.
constexpr int kScale = 16;
// Rows per detection band: each band keeps its own list, and the lists are
// joined in row order so the result is that of one scan.
constexpr int kBandRows = 16;

// Rows are stored with their width rounded up to a multiple of 8 samples: 641 becomes 648.
int pitchOf(int width)
{
    return (width + 7) & ~7;
}

// Input of one marking pass over n columns. Two samples on either side of the span are read as
// well, so the first column must be at least 2.
struct Candidates {
    const short *r, *a, *b; // the row and the rows two above and below, at the first column
    uint8_t *marked;
    int n;
    int level;
};

// Fields in locals: the byte stores could otherwise alias them.
MIP_CLEANUP_INLINE void markBody(const Candidates &c)
{
    const short *r = c.r, *a = c.a, *b = c.b;
    uint8_t *marked = c.marked;
    const int n = c.n, level = c.level;
    // The right neighbour is kept out of hi and lo because it may equal v. Of two equal bright
    // samples side by side in one colour, the left one can thus be marked and the right one
    // cannot. The tests use & instead of && to keep the loop free of branches.
    for (int i = 0; i < n; ++i) {
        const short n0 = r[i - 2], n1 = a[i - 2], n2 = a[i], n3 = a[i + 2], n4 = b[i - 2], n5 = b[i], n6 = b[i + 2];
        const short hi = std::max(std::max(std::max(n0, n1), std::max(n2, n3)), std::max(std::max(n4, n5), n6));
        const short lo = std::min(std::min(std::min(n0, n1), std::min(n2, n3)), std::min(std::min(n4, n5), n6));
        const short v = r[i], right = r[i + 2];
        const bool hot = (v > hi) & (v >= right) & (v > level);
        const bool cold = (v < lo) & (v <= right) & (std::min(lo, right) > level);
        marked[i] = uint8_t(hot | cold);
    }
}

void markPlain(const Candidates &c)
{
    markBody(c);
}

// Shares its body with markPlain, so both mark the same samples whichever one scanRow picks.
MIP_CLEANUP_AVX2 void markAvx2(const Candidates &c)
{
    markBody(c);
}

} // namespace

CDefectCorrect::CDefectCorrect(_mi_sensorControl_t *record)
    : m_pCamera(record ? record->camera : nullptr), m_pSensorControl(record),
      m_nSensorWidth(record && record->sensor ? int(record->sensor->full_width) : 0),
      m_nSensorHeight(record && record->sensor ? int(record->sensor->full_height) : 0)
{
}

CDefectCorrect::~CDefectCorrect()
{
    delete[] m_pDefects;
}

void CDefectCorrect::SetMaxDefects(unsigned n)
{
    if (int(n) == m_nMaxDefects)
        return;
    delete[] m_pDefects;
    m_pDefects = nullptr;
    m_nDefects = 0;
    m_nMaxDefects = int(std::min(n, unsigned(INT_MAX)));
}

// Judges a sample against its eight same-colour neighbours. A hot one must exceed the level
// itself; for a cold one the darkest neighbour must, so dark areas yield no cold defects. After
// that either the ratio or the difference is enough: with m_nDifference = 8 the limit is 128, and
// 1200 beside a highest neighbour of 1000 is bad.
bool CDefectCorrect::IsPixelBad(int v, int left, int right, int up, int down, int upLeft, int upRight, int downLeft,
                                int downRight)
{
    const int others[7] = {left, up, down, upLeft, upRight, downLeft, downRight};
    const int level = kScale * m_nThreshold, difference = kScale * m_nDifference;
    if (v >= right && std::all_of(others, others + 7, [&](int n) { return v > n; })) {
        const int m = std::max(right, *std::max_element(others, others + 7));
        if (v <= level)
            return false;
        return m_dRatio * v > m || v - m > difference;
    }
    if (v <= right && std::all_of(others, others + 7, [&](int n) { return v < n; })) {
        const int m = std::min(right, *std::min_element(others, others + 7));
        if (m <= level)
            return false;
        return m_dRatio * m > v || m - v > difference;
    }
    return false;
}

bool CDefectCorrect::IsPixelBadS12(short *row, unsigned column)
{
    // Neighbours of the same colour lie two rows away, hence twice the pitch. The pitch comes from
    // m_nWidth, so Detect must have set it for this frame.
    const int x = int(column), s = 2 * pitchOf(m_nWidth);
    // most samples lie between their row neighbours and need no more
    if (row[x] < row[x - 2] && row[x] > row[x + 2])
        return false;
    if (row[x] > row[x - 2] && row[x] < row[x + 2])
        return false;
    return IsPixelBad(row[x], row[x - 2], row[x + 2], row[x - s], row[x + s], row[x - s - 2], row[x - s + 2],
                      row[x + s - 2], row[x + s + 2]);
}

// Only a sample above (or below) its eight neighbours, allowing the right one
// to equal it, and past the level can be bad: a vector pass marks those,
// and the rule then judges the few marked.
void CDefectCorrect::scanRow(short *row, int rowStart, int width, std::vector<int> &list)
{
    const int level = kScale * m_nThreshold, s = 2 * pitchOf(m_nWidth);
    const short *u = row - s, *d = row + s;
    uint8_t marked[256];
    for (int x0 = 2; x0 < width - 2; x0 += 256) {
        // The two outermost columns on each side are skipped, as they lack neighbours. A width of
        // 644 leaves 640 columns, handled as 256, 256 and 128.
        const int n = std::min(256, width - 2 - x0);
        const Candidates c{row + x0, u + x0, d + x0, marked, n, level};
        (cleanupAvx2() ? markAvx2 : markPlain)(c);
        for (int i = 0; i < n; ++i)
            if (marked[i] && IsPixelBadS12(row, unsigned(x0 + i))) {
                list.push_back(rowStart + x0 + i);
                if (int(list.size()) == m_nMaxDefects)
                    return;
            }
    }
}

int CDefectCorrect::detectRows(const short *frame, int width, int height, int pitch)
{
    // Rounds up, so 1080 inner rows make 68 bands with the last one half full. Each band may
    // collect up to the full capacity, since all the defects kept might lie in one band.
    const int bands = (height - 4 + kBandRows - 1) / kBandRows, capacity = m_nMaxDefects;
    std::vector<std::vector<int>> found(static_cast<size_t>(bands));
    tbb::task_group_context context;
    mip::parallelRows(
        tbb::blocked_range<int>(0, bands, 1),
        [&](const tbb::blocked_range<int> &r) {
            for (int b = r.begin(); b != r.end(); ++b) {
                std::vector<int> &list = found[size_t(b)];
                const int y0 = 2 + b * kBandRows, y1 = std::min(y0 + kBandRows, height - 2);
                for (int y = y0; y < y1 && int(list.size()) < capacity; ++y)
                    scanRow(const_cast<short *>(frame) + size_t(y) * size_t(pitch), y * pitch, width, list);
            }
        },
        tbb::auto_partitioner(), context);
    // Joining in band order and stopping at the capacity keeps the first defects from the top,
    // regardless of which thread finished first.
    for (const std::vector<int> &list : found)
        for (int index : list) {
            if (m_nDefects == capacity)
                return m_nDefects;
            m_pDefects[m_nDefects++] = index;
        }
    return m_nDefects;
}

int CDefectCorrect::Detect(short *frame, unsigned width, unsigned height)
{
    m_nWidth = int(width);
    m_nHeight = int(height);
    delete[] m_pDefects;
    m_pDefects = nullptr;
    m_nDefects = 0;
    if (m_nMaxDefects <= 0)
        return 0;
    m_pDefects = new (std::nothrow) int[size_t(m_nMaxDefects)];
    if (!m_pDefects || !frame || height <= 4 || width <= 4 || width > (1u << 20) || height > (1u << 20))
        return 0;
    return detectRows(frame, int(width), int(height), pitchOf(int(width)));
}

int CDefectCorrect::Correct(short *frame, unsigned width, unsigned height)
{
    // The stored indexes fit only the frame size they were found in; with another width they would
    // point at different pixels.
    if (!frame || !m_pDefects || int(width) != m_nWidth || int(height) != m_nHeight)
        return 0;
    // in list order: a repaired defect feeds the repair of the next one
    for (int n = 0; n < m_nDefects; ++n) {
        const int i = m_pDefects[n];
        // Both neighbours lie in the same row, because detection leaves out the two outermost
        // columns. Neighbours of 100 and 105 give 102.
        frame[i] = short((frame[i - 2] + frame[i + 2]) >> 1);
    }
    return 0;
}
