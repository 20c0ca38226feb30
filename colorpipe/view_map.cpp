// The stages undone one by one, from the shown image back to the frame a
// consumer reads: each axis of a box is a span that every stage moves,
// mirrors or widens on its own.
#include "view_map.h"

#include <algorithm>
#include <cstdlib>

namespace {

const char *const kBackground = "the stereo merge shows no camera there";
const char *const kMixed = "a merged stereo pixel mixes both cameras";
const char *const kShiftMargin = "the stereo shift leaves that margin black";
const char *const kBothCameras = "it spans both cameras of the stereo merge";
const char *const kStabilised = "the stabilisation's shift leaves it black";
const char *const kSplitScreen = "it spans both sides of the stabilisation's split screen";
const char *const kPostview = "the view shows the frame's post-view, no part of its main image";
const char *const kColwise = "it spans both cameras of the column-wise stereo";
const char *const kFields = "its rows come from both fields of the interlaced frame";

// The grabbed row that a de-interlaced row r of h rows is copied from.
int field_row(int order, int h, int r)
{
    const int half = h / 2;
    const bool lastOdd = (h & 1) && r == h - 1;
    if (order == 1)
        return lastOdd ? half : r % 2 == 0 ? r / 2 : half + (h & 1) + r / 2;
    if (lastOdd)
        return h - 1;
    if (order == 2)
        return r % 2 == 0 ? half + r / 2 : r / 2;
    return half + r / 2;
}

} // namespace

ViewPlace CViewMap::Rect(int x0, int y0, int x1, int y1, FrameStage stage) const
{
    return Place(x0, y0, x1, y1, stage, x0 == x1 && y0 == y1);
}

ViewPlace CViewMap::Place(int x0, int y0, int x1, int y1, FrameStage stage, bool point) const
{
    Span x{std::min(x0, x1), std::max(x0, x1)}, y{std::min(y0, y1), std::max(y0, y1)};
    const ViewSteps &s = m_Steps;
    if (m_bKnown && s.shownWidth > 0 && s.shownHeight > 0) {
        x = {std::clamp(x.from, 0, s.shownWidth - 1), std::clamp(x.to, 0, s.shownWidth - 1)};
        y = {std::clamp(y.from, 0, s.shownHeight - 1), std::clamp(y.to, 0, s.shownHeight - 1)};
    }
    const char *why = "";
    bool ok = !m_bKnown || Filtered(x, y, why);
    if (m_bKnown && ok && stage != FrameStage::Filtered) {
        ok = !s.postview;
        why = ok ? why : kPostview;
        x = {x.from + s.cropX, x.to + s.cropX};
        y = {y.from + s.cropY, y.to + s.cropY};
    }
    if (m_bKnown && ok && stage == FrameStage::Grabbed)
        ok = Grabbed(x, y, point, why);
    ViewPlace p;
    p.ok = ok;
    p.why = ok ? "" : why;
    if (ok)
        p.x = x.from, p.y = y.from, p.w = x.to - x.from + 1, p.h = y.to - y.from + 1;
    return p;
}

ViewPlace CViewMap::Point(int x, int y, FrameStage stage) const
{
    ViewPlace p = Rect(x, y, x, y, stage);
    if (p.ok)
        p.w = p.h = 1;
    return p;
}

ViewPlace CViewMap::Shown(const ViewPlace &source, FrameStage stage, int nearX, int nearY) const
{
    ViewPlace shown;
    // A place of one pixel is a point's: the first of what a shown pixel
    // covers, as Point gives it.
    const bool point = source.w == 1 && source.h == 1;
    int ax = nearX, ay = nearY, bx = nearX, by = nearY;
    const int lastX = source.x + source.w - 1, lastY = source.y + source.h - 1;
    if (!source.ok || source.w < 1 || source.h < 1 || !Locate(source.x, source.y, stage, point, ax, ay) ||
        !Locate(lastX, lastY, stage, point, bx, by))
        return shown;
    const ViewPlace got = Place(ax, ay, bx, by, stage, point);
    if (!got.ok || got.x > source.x || got.y > source.y || got.x + got.w <= lastX || got.y + got.h <= lastY)
        return shown;
    shown.ok = true;
    shown.x = std::min(ax, bx), shown.y = std::min(ay, by);
    shown.w = std::abs(bx - ax) + 1, shown.h = std::abs(by - ay) + 1;
    return shown;
}

// The shown pixel whose source holds the frame's pixel gx, gy, or else one
// near it: the box of two such pixels is checked whole. Each axis is
// searched at the other's latest find: a column's source hangs on its row
// only where the row is shown at all, a row's on the camera half its column
// is in, so a second round settles both.
bool CViewMap::Locate(int gx, int gy, FrameStage stage, bool point, int &sx, int &sy) const
{
    if (!m_bKnown || m_Steps.shownWidth <= 0 || m_Steps.shownHeight <= 0)
        return false;
    sx = std::clamp(sx, 0, m_Steps.shownWidth - 1), sy = std::clamp(sy, 0, m_Steps.shownHeight - 1);
    for (int round = 0; round < 2; ++round) {
        Nearest(true, gx, stage, point, sx, sy);
        Nearest(false, gy, stage, point, sx, sy);
    }
    return Place(sx, sy, sx, sy, stage, point).ok;
}

// Along one line of the shown image (a row when across, else a column), the
// pixel whose source starts at or nearest before target: the block that
// holds it. Each camera's part of a line runs one way, so a source before
// target in the other camera's part is never nearer than the block itself.
void CViewMap::Nearest(bool across, int target, FrameStage stage, bool point, int &sx, int &sy) const
{
    const int count = across ? m_Steps.shownWidth : m_Steps.shownHeight, from = across ? sx : sy;
    int best = -1, bestAt = -1;
    for (int s = 0; s < count; ++s) {
        const ViewPlace p = across ? Place(s, sy, s, sy, stage, point) : Place(sx, s, sx, s, stage, point);
        const int v = across ? p.x : p.y;
        if (!p.ok || v > target || v < best)
            continue;
        if (v > best || std::abs(s - from) < std::abs(bestAt - from))
            best = v, bestAt = s;
    }
    if (bestAt >= 0)
        (across ? sx : sy) = bestAt;
}

bool CViewMap::Moves() const
{
    const ViewSteps &s = m_Steps;
    const bool same = s.cropX == 0 && s.cropY == 0 && s.filteredWidth == s.rawWidth &&
                      s.filteredHeight == s.rawHeight && s.binX == 1 && s.binY == 1 && s.dvsX == 0 && s.dvsY == 0 &&
                      s.merge == 0 && s.orientation == 0 && !s.postview;
    return m_bKnown && !same;
}

// From the shown image back to the demosaic's: orientation, stereo merge,
// stabilisation and binning undone in turn.
bool CViewMap::Filtered(Span &x, Span &y, const char *&why) const
{
    const ViewSteps &s = m_Steps;
    const int w = s.shownWidth, h = s.shownHeight;
    if (s.orientation & 1)
        x = {w - 1 - x.to, w - 1 - x.from};
    if (s.orientation & 2)
        y = {h - 1 - y.to, h - 1 - y.from};
    if (!Unmerge(x, y, why))
        return false;
    if (s.dvsX != 0 || s.dvsY != 0) {
        if (x.from < s.dvsSplit && x.to >= s.dvsSplit) {
            why = kSplitScreen;
            return false;
        }
        if (x.to < s.dvsSplit) {
            x = {x.from + s.dvsX, x.to + s.dvsX};
            y = {y.from + s.dvsY, y.to + s.dvsY};
            if (x.from < 0 || y.from < 0 || x.to >= w || y.to >= h) {
                why = kStabilised;
                return false;
            }
        }
    }
    const int bx = std::max(1, s.binX), by = std::max(1, s.binY);
    x = {x.from * bx, x.to * bx + bx - 1};
    y = {y.from * by, y.to * by + by - 1};
    return true;
}

// The merge writes the left half from both cameras and, but for a shifted
// pair, paints the right half with the background.
bool CViewMap::Unmerge(Span &x, Span &y, const char *&why) const
{
    const ViewSteps &s = m_Steps;
    if (s.merge < 1 || s.merge > 5)
        return true;
    const int w = s.shownWidth, h = s.shownHeight, half = w / 2, start = s.rightColumn, rightWidth = w - start;
    auto right = [&](int k) { return start + std::min(k, rightWidth - 1); };
    if (s.merge != 5) {
        why = x.to >= half ? kBackground : kMixed;
        if (x.to >= half || s.merge == 3 || s.merge == 4)
            return false;
        if (s.merge == 2)
            x = {right(x.from), right(x.to)};
        return true;
    }
    const int ax = std::abs(s.shiftX), ay = std::abs(s.shiftY);
    if (y.from < ay || y.to >= h - ay) {
        why = kShiftMargin;
        return false;
    }
    if (x.from >= half && x.to < start)
        return true;
    const bool left = x.to < half;
    if (!left && x.from < start) {
        why = kBothCameras;
        return false;
    }
    const int k0 = left ? x.from : x.from - start, k1 = left ? x.to : x.to - start;
    if (k0 < ax || k1 >= (left ? half : rightWidth) - ax) {
        why = kShiftMargin;
        return false;
    }
    if (left) {
        x = {x.from - s.shiftX, x.to - s.shiftX};
        y = {y.from - s.shiftY, y.to - s.shiftY};
    } else {
        x = {right(k0 + s.shiftX), right(k1 + s.shiftX)};
        y = {y.from + s.shiftY, y.to + s.shiftY};
    }
    return true;
}

// From the raw image back to the grabbed frame: the zoom's repeated
// samples, the column-wise stereo's byte pairs and the fields.
bool CViewMap::Grabbed(Span &x, Span &y, bool point, const char *&why) const
{
    const ViewSteps &s = m_Steps;
    if (point && s.zoom > 1) {
        const int z = s.zoom, cell = ~(2 * z - 1);
        const int col = x.from & cell;
        y.from = y.to = (y.from & cell) + (y.from & 1) * z;
        const int odd = col + z < s.rawWidth ? col + z : col >= z ? col - z : col;
        x.from = x.to = (x.from & 1) ? odd : col;
    }
    if (s.colwise != 0 && s.rawWidth >= 2) {
        const int half = s.rawWidth / 2;
        if (x.from < half && x.to >= half) {
            why = kColwise;
            return false;
        }
        x = {2 * (x.from % half), 2 * (x.to % half) + (point ? 0 : 1)};
    }
    if (s.fieldOrder != 0 && s.rawHeight > 0) {
        if (y.from != y.to && (s.fieldOrder == 1 || s.fieldOrder == 2)) {
            why = kFields;
            return false;
        }
        y = {field_row(s.fieldOrder, s.rawHeight, y.from), field_row(s.fieldOrder, s.rawHeight, y.to)};
    }
    return true;
}
