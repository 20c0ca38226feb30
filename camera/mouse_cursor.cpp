// The mouse selection on the display thread: the raw value under the cursor
// read from the grabbed frame, and the selection and magnifier drawn into
// the RGB32 image before it is shown.
#include "display.h"

#include "mouse.h"
#include "pixel_layout.h"

#include "colorpipe/colorpipe.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlack = 0xFF000000, kGreen = 0xFF00FF00;

// Byte positions of Y0, Cb, Y1, Cr in a pixel pair, by component order.
constexpr int kYCbCrPositions[4][4] = {{1, 0, 3, 2}, {0, 1, 2, 3}, {1, 2, 3, 0}, {0, 3, 2, 1}};

void read_ycbcr(CMouse &m, const unsigned char *pair, int order, bool odd)
{
    const int *pos = kYCbCrPositions[order & 3];
    m.nLuma = pair[odd ? pos[2] : pos[0]];
    m.nChroma1 = pair[pos[1]];
    m.nChroma2 = pair[pos[3]];
}

void read_pixel(CMouse &m, const unsigned char *p, const pixel_layout_t &l)
{
    if (l.raw) {
        uint32_t mask = l.bits >= 32 ? 0xFFFFFFFFu : (1u << l.bits) - 1;
        m.nRaw = static_cast<int>(static_cast<uint32_t>(ReadRawSample(p, l)) & mask);
        return;
    }
    uint64_t word = ReadPixelWord(p, l.bytes);
    m.nRed = static_cast<int>(ChannelOf(word, l.ch[0]));
    m.nGreen = static_cast<int>(ChannelOf(word, l.ch[1]));
    m.nBlue = static_cast<int>(ChannelOf(word, l.ch[2]));
}

} // namespace

// The frame has the sensor's geometry; the cursor is in the shown image's
// pixels and reads the grabbed pixel that one comes from. A cursor outside
// the frame, or a pixel beyond the bytes the frame holds, reads nothing; a
// shown pixel with no single source reads nothing and says so with the raw
// type MI_UNKNOWN_IMAGE_TYPE.
void CDisplay::GetCursorRawData(const unsigned char *frame)
{
    std::lock_guard<std::mutex> lock(m_MouseLock);
    if (!m_pMouse || !m_pMouse->bCursorReadout || !frame)
        return;
    ConstrainMouseLocked();
    CMouse &m = *m_pMouse;
    if (m.nCursorX < 0 || m.nCursorY < 0 || (m.nWidth > 0 && (m.nCursorX >= m.nWidth || m.nCursorY >= m.nHeight)))
        return;
    // The grabbed frame, before any stage: read by the sensor's own type.
    int type = m_pColorPipe->GetState(INPUT_IMAGETYPE);
    const ViewPlace at = m_pColorPipe->ViewMap().Point(m.nCursorX, m.nCursorY, FrameStage::Grabbed);
    m.nRawType = at.ok ? type : MI_UNKNOWN_IMAGE_TYPE;
    const _mi_sensor_t *s = m_pCamera ? m_pCamera->sensor : nullptr;
    unsigned long long size = frame == m_pInput ? m_nInputSize : 0;
    if (!s || !at.ok || at.x < 0 || at.y < 0 || static_cast<mi_u32>(at.x) >= s->width ||
        static_cast<mi_u32>(at.y) >= s->height)
        return;
    unsigned long long pixel = static_cast<unsigned long long>(at.y) * s->width + at.x;
    if (type == MI_YCBCR) {
        unsigned long long at = (pixel & ~1ULL) * 2;
        if (at + 4 <= size)
            read_ycbcr(m, frame + at, m_pColorPipe->m_nYCbCrOrder, pixel & 1);
        return;
    }
    pixel_layout_t l;
    if (!PixelLayoutOf(type, l) || (pixel + 1) * l.bytes > size)
        return;
    read_pixel(m, frame + pixel * l.bytes, l);
}

void CDisplay::MouseEvents(unsigned char *rgb)
{
    std::lock_guard<std::mutex> lock(m_MouseLock);
    CMouse *m = m_pMouse;
    int w = m_pColorPipe->m_nOutWidth, h = m_pColorPipe->m_nOutHeight;
    if (!m || !rgb || w <= 0 || h <= 0)
        return;
    // Each frame the display shows, at the size its stages ended with: a
    // frame of another size moves the selection with the picture. A still's
    // other stream run again for its save, or a script's frame, is no frame
    // of the view's and leaves the selection where it is.
    if (t_pDisplayPass == this) {
        ConstrainMouseLocked();
        PlaceRestoredSourceLocked();
    }
    if (m->bCursorReadout && m->nCursorX >= 0 && m->nCursorX < w && m->nCursorY >= 0 && m->nCursorY < h) {
        const unsigned char *px = rgb + (static_cast<size_t>(m->nCursorY) * w + m->nCursorX) * 4;
        m->blue = px[0];
        m->green = px[1];
        m->red = px[2];
    }
    if (m_pColorPipe->m_bOneShotOverlay || m_pColorPipe->ViewerRequest())
        return;
    if (m->nMode == 1 || m->nMode == 4)
        MouseHorizontalLine(rgb, m->y0);
    if (m->nMode == 2 || m->nMode == 4)
        MouseVerticalLine(rgb, m->x0);
    if (m->nMode == 3 && m->nLine) {
        MouseLine(rgb, m->x0, m->y0, m->x1, m->y1);
        MouseVerticalLine(rgb, m->nAnchorX);
        MouseHorizontalLine(rgb, m->nAnchorY);
    } else if (m->nMode == 3) {
        MouseLine(rgb, m->x0, m->y0, m->x0, m->y1);
        MouseLine(rgb, m->x1, m->y0, m->x1, m->y1);
        MouseLine(rgb, m->x0, m->y0, m->x1, m->y0);
        MouseLine(rgb, m->x0, m->y1, m->x1, m->y1);
    }
    MagnifyBox(rgb);
}

MouseSource CDisplay::MouseSourceOf()
{
    std::lock_guard<std::mutex> lock(m_MouseLock);
    // Not yet placed on a frame of this run: the stored place is still the
    // selection's.
    if (m_RestoredSource.Held() || !m_pMouse)
        return m_pMouse ? m_RestoredSource : MouseSource{};
    const CMouse &m = *m_pMouse;
    const CViewMap map = m_pColorPipe->ViewMap();
    const ViewSteps &s = map.Steps();
    if (!map.Known() || m.nMode < 1 || m.nMode > 4 || s.rawWidth <= 0 || s.rawHeight <= 0 ||
        m.nWidth != s.shownWidth || m.nHeight != s.shownHeight)
        return {};
    const ViewPlace p = m.nMode == 3 ? map.Rect(m.x0, m.y0, m.x1, m.y1, FrameStage::Grabbed)
                                     : map.Point(m.x0, m.y0, FrameStage::Grabbed);
    if (!p.ok)
        return {};
    return {p.x, p.y, p.x + p.w - 1, p.y + p.h - 1, s.rawWidth, s.rawHeight};
}

void CDisplay::RestoreMouseSource(const MouseSource &source)
{
    std::lock_guard<std::mutex> lock(m_MouseLock);
    m_RestoredSource = source;
}

void CDisplay::PlaceRestoredSource()
{
    std::lock_guard<std::mutex> lock(m_MouseLock);
    PlaceRestoredSourceLocked();
}

// Once the record is fitted to a shown frame: the selection moves over the
// stored sensor place when the frame is of the size it was stored from and
// the view shows all of it; else it stays where its scaling put it.
void CDisplay::PlaceRestoredSourceLocked()
{
    // Every shown frame comes here: without a stored place to put back, the
    // view map is not even taken.
    if (!m_RestoredSource.Held() || !m_pMouse)
        return;
    const CViewMap map = m_pColorPipe->ViewMap();
    const ViewSteps &s = map.Steps();
    if (!map.Known() || m_pMouse->nWidth != s.shownWidth || m_pMouse->nHeight != s.shownHeight)
        return;
    const MouseSource source = std::exchange(m_RestoredSource, MouseSource{});
    CMouse &m = *m_pMouse;
    if (s.rawWidth != source.frameWidth || s.rawHeight != source.frameHeight || m.nMode < 1 || m.nMode > 4)
        return;
    const ViewPlace from{true, source.x0, source.y0, source.x1 - source.x0 + 1, source.y1 - source.y0 + 1, ""};
    const ViewPlace at = map.Shown(from, FrameStage::Grabbed, m.x0, m.y0);
    if (!at.ok)
        return;
    if (m.nMode == 3) {
        m.x0 = at.x, m.y0 = at.y, m.x1 = at.x + at.w - 1, m.y1 = at.y + at.h - 1;
    } else {
        m.x0 = m.nMode == 1 ? m.x0 : at.x;
        m.y0 = m.nMode == 2 ? m.y0 : at.y;
    }
    m.nAnchorX = m.x0, m.nAnchorY = m.y0;
}

// One step of a dotted line, as thick as one screen pixel at the view's
// zoom: the colour on odd screen steps, black on even ones.
void CDisplay::DottedPixel(unsigned char *rgb, int x, int y, int step, uint32_t colour)
{
    int w = m_pColorPipe->m_nOutWidth, h = m_pColorPipe->m_nOutHeight;
    const int shown = m_nShownWidth.load();
    int thick = shown > 0 ? std::max(1, w / shown) : 1;
    uint32_t c = (step / thick) & 1 ? colour : kBlack;
    x -= x % thick;
    y -= y % thick;
    for (int dy = 0; dy < thick && y + dy < h; ++dy)
        for (int dx = 0; dx < thick && x + dx < w; ++dx)
            memcpy(rgb + (static_cast<size_t>(y + dy) * w + x + dx) * 4, &c, 4);
}

void CDisplay::MouseHorizontalLine(unsigned char *rgb, int y)
{
    if (y >= 0 && y < m_pColorPipe->m_nOutHeight)
        MouseLine(rgb, 0, y, m_pColorPipe->m_nOutWidth - 1, y);
}

void CDisplay::MouseVerticalLine(unsigned char *rgb, int x)
{
    if (x >= 0 && x < m_pColorPipe->m_nOutWidth)
        MouseLine(rgb, x, 0, x, m_pColorPipe->m_nOutHeight - 1);
}

// Bresenham-style stepping; points outside the image are not drawn. Ends
// far outside are pulled to just beyond the edge, so that a record the view
// has not fitted yet cannot make the stepping overflow.
void CDisplay::MouseLine(unsigned char *rgb, int x0, int y0, int x1, int y1)
{
    int w = m_pColorPipe->m_nOutWidth, h = m_pColorPipe->m_nOutHeight;
    if (!rgb || w <= 0 || h <= 0)
        return;
    x0 = std::clamp(x0, -1, w), x1 = std::clamp(x1, -1, w);
    y0 = std::clamp(y0, -1, h), y1 = std::clamp(y1, -1, h);
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
    for (int step = 0;; ++step) {
        if (x0 >= 0 && x0 < w && y0 >= 0 && y0 < h)
            DottedPixel(rgb, x0, y0, step, kRed);
        if (x0 == x1 && y0 == y1)
            return;
        int e2 = 2 * err;
        if (e2 >= dy)
            err += dy, x0 += sx;
        if (e2 <= dx)
            err += dx, y0 += sy;
    }
}

// The right record's box: anchor to the second corner, that one exclusive.
void CDisplay::MagnifyBox(unsigned char *rgb)
{
    const CMouse *m = m_pRightMouse;
    int w = m_pColorPipe->m_nOutWidth, h = m_pColorPipe->m_nOutHeight;
    if (!m || !rgb || m->x1 <= m->nAnchorX || m->y1 <= m->nAnchorY)
        return;
    int left = std::max(0, m->nAnchorX), top = std::max(0, m->nAnchorY);
    int right = std::min(w, m->x1) - 1, bottom = std::min(h, m->y1) - 1;
    int step = 0;
    for (int x = left; x <= right; ++x, ++step) {
        DottedPixel(rgb, x, top, step, kGreen);
        DottedPixel(rgb, x, bottom, step, kGreen);
    }
    for (int y = top; y <= bottom; ++y, ++step) {
        DottedPixel(rgb, left, y, step, kGreen);
        DottedPixel(rgb, right, y, step, kGreen);
    }
}
