/*
 * Rates the sharpness of a rectangle in a frame of four-byte pixels. Calculate trims the
 * rectangle, stores one edge byte per pixel in a buffer that FocusBuffer keeps between calls, then
 * averages the bytes into m_nFocus and can paint the edges green in the frame itself.
 */
#include "mipfocus.h"
#include "mipdenoise_p.h"

#include "sensorlib/mi_sensorcontrol.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace mip;

CFocus::CFocus(_mi_sensorControl_t *record) : m_pCamera(record ? record->camera : nullptr), m_pSensorControl(record) {}

CFocus::~CFocus()
{
    free(m_pEdges);
}

unsigned char *CFocus::FocusBuffer(int x0, int x1, int y0, int y1)
{
    const int64_t size = int64_t(x1 - x0) * int64_t(y1 - y0);
    if (size <= 0 || size > INT32_MAX)
        return nullptr;
    // Reused only at exactly the same size, and without clearing, as Calculate overwrites every
    // byte. After a failed allocation the pointer is null, so the old size cannot cause a false
    // match.
    if (m_pEdges && size == m_nEdgesSize)
        return m_pEdges;
    free(m_pEdges);
    m_pEdges = static_cast<unsigned char *>(malloc(size_t(size)));
    if (m_pEdges)
        m_nEdgesSize = int(size);
    return m_pEdges;
}

namespace {

int luma(const unsigned char *p)
{
    return p[0] + 2 * p[1] + p[2];
}

// Laplacian of the luma with a spacing of two pixels, relative to the luma;
// only its low 8 bits are kept.
unsigned char edgeAt(const unsigned char *p, int rowBytes)
{
    const int l = luma(p);
    if (l == 0)
        return 0;
    // Eight bytes are two pixels. A centre luma of 400 among four neighbours of 300 gives d = 1600
    // - 1200 = 400 and an edge of 16 * 400 / 400 = 16.
    const int d = 4 * l - luma(p - 8) - luma(p + 8) - luma(p - 2 * rowBytes) - luma(p + 2 * rowBytes);
    return static_cast<unsigned char>((16 * std::abs(d)) / l);
}

} // namespace

void CFocus::Calculate(unsigned char *frame, unsigned width, unsigned height, int x0, int x1, int y0, int y1,
                       bool overlay)
{
    x0 = std::max(x0, 2);
    // x1 is exclusive and at most width - 2, so the last column is width - 3 and its neighbour two
    // pixels on is still inside the row.
    x1 = int64_t(x1) < int64_t(width) - 1 ? x1 : int(width) - 2;
    y0 = std::max(y0, 2);
    y1 = int64_t(y1) < int64_t(height) - 1 ? y1 : int(height) - 2;
    if (!frame || y0 >= y1 || x0 >= x1) {
        m_nFocus = 0;
        return;
    }
    unsigned char *edges = FocusBuffer(x0, x1, y0, y1);
    // Without a buffer the previous figure stands, whereas an empty rectangle sets it to 0.
    if (!edges)
        return;
    const int rowBytes = int(width) * 4, columns = x1 - x0;
    // all edges first: painting must not change the luma a later pixel reads
    forRows(y0, y1, 8, [&](int y) {
        const unsigned char *p = frame + size_t(y) * size_t(rowBytes) + size_t(x0) * 4;
        unsigned char *e = edges + size_t(y - y0) * size_t(columns);
        for (int x = 0; x < columns; ++x)
            e[x] = edgeAt(p + 4 * x, rowBytes);
    });
    int64_t sum = 0;
    for (int y = y0; y < y1; ++y) {
        const unsigned char *e = edges + size_t(y - y0) * size_t(columns);
        unsigned char *p = frame + size_t(y) * size_t(rowBytes) + size_t(x0) * 4;
        for (int x = 0; x < columns; ++x) {
            sum += e[x];
            if (overlay && e[x]) {
                p[4 * x] = 0;
                p[4 * x + 1] = 255;
                p[4 * x + 2] = 0;
            }
        }
    }
    const int64_t pixels = int64_t(columns) * (y1 - y0);
    // in 64 bits: an int overflows past some 8,400 strong edges
    m_nFocus = int(sum * 1000 / (1 + pixels));
}
