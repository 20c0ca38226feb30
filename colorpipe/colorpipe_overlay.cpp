// Overlays drawn into the 32-bit display image after the stages: the drawing
// primitives, the host white-balance zones, the exclusion window, the AE350
// grid, the array imager's colour filters, defect markers, feature points,
// the lens-shading knees and optical centres.
// Every write stays inside the W x H image, whatever the registers say.
#include "colorpipe.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"
#include "imageproc/mipSkarnel.h"
#include "imageproc/mipccorrect.h"
#include "imageproc/miplenscorrect.h"
#include "sensorlib/misc_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// The image as rows of `stride` pixels, of which only the first `limit`
// belong to the W x H image.
struct Canvas {
    // The pixels belong to the caller's image. `limit` counts pixels from px rather than rows, so
    // it still holds when the stride differs from the image width.
    unsigned *px;
    int stride;
    long long limit;
    unsigned *at(int x, int y) const
    {
        // Without the test on x, a column past the stride would land in the next row: with stride
        // 640, x = 640 on row 0 has the same index as x = 0 on row 1. y needs no upper test here,
        // since the limit covers it: a 640 x 480 image has limit 307200, which is the index where
        // row 480 would start.
        if (x < 0 || y < 0 || x >= stride)
            return nullptr;
        long long i = static_cast<long long>(y) * stride + x;
        return i < limit ? px + i : nullptr;
    }
};

// Accepts null so that callers can pass the result of Canvas::at directly. The OR raises the
// masked bytes to 0xFF and leaves the others as they were, so the image still shows through in
// them.
void setBytes(unsigned *p, unsigned mask)
{
    if (p)
        *p |= mask;
}

} // namespace

// Image pixels a line must cover to stay about one screen pixel wide when the view is zoomed out:
// 25 percent gives 4, 30 percent gives 3, and 100 percent or more gives 1. A percentage of zero or
// less also gives 1, which keeps the division valid.
int CColorPipe::ZoomThickness() const
{
    const int percent = m_nZoomPercent[SubimageZ()];
    return percent <= 0 ? 1 : std::max(1, 100 / percent);
}

// Draws columns x0 up to but not including x1. A row outside the image draws nothing, while a
// negative x1, or one beyond the width, means the right edge, so callers pass 0 and -1 for a full
// line.
void CColorPipe::HorizontalLine(unsigned char *rgb, int y, unsigned colour, int x0, int x1)
{
    const int W = m_nOutWidth, H = m_nOutHeight;
    if (!rgb || y < 0 || y >= H || W <= 0)
        return;
    // The row is snapped down to a multiple of the thickness, then pulled back so that the whole
    // line fits: with H = 10, n = 4 and y = 9, the snap gives 8 and the limit H - n gives 6, so
    // rows 6 to 9 are drawn.
    const int n = ZoomThickness();
    // A line thicker than the image fills the image and no more.
    const int r = std::max(0, std::min(H - n, y / n * n)), rEnd = std::min(H, r + n);
    if (x1 < 0 || x1 > W)
        x1 = W;
    auto *px = reinterpret_cast<unsigned *>(rgb);
    // Odd columns take the colour and even ones black, so the dashes stay visible on bright and
    // dark content. The parity comes from the image column, not from x0, so lines that overlap
    // keep the same pattern.
    for (int row = r; row < rEnd; ++row)
        for (int x = std::max(x0, 0); x < x1; ++x)
            px[static_cast<size_t>(row) * W + x] = (x & 1) ? colour : 0;
}

// Counterpart of HorizontalLine with the axes exchanged: the column is snapped to the thickness,
// y1 is exclusive, a negative y1 means the bottom edge, and the dashes follow the parity of the
// row.
void CColorPipe::VerticalLine(unsigned char *rgb, int x, unsigned colour, int y0, int y1)
{
    const int W = m_nOutWidth, H = m_nOutHeight;
    if (!rgb || x < 0 || x >= W || H <= 0)
        return;
    const int n = ZoomThickness();
    const int c = std::max(0, std::min(W - n, x / n * n)), cEnd = std::min(W, c + n);
    if (y1 < 0 || y1 > H)
        y1 = H;
    auto *px = reinterpret_cast<unsigned *>(rgb);
    for (int y = std::max(y0, 0); y < y1; ++y)
        for (int col = c; col < cEnd; ++col)
            px[static_cast<size_t>(y) * W + col] = (y & 1) ? colour : 0;
}

// x1 and y1 lie one past the rectangle, hence the - 1 for the far sides. The vertical sides are
// drawn last and so decide the colour of the corner pixels.
void CColorPipe::DashedRect(unsigned char *rgb, int x0, int y0, int x1, int y1, unsigned colour)
{
    HorizontalLine(rgb, y0, colour, x0, x1);
    HorizontalLine(rgb, y1 - 1, colour, x0, x1);
    VerticalLine(rgb, x0, colour, y0, y1);
    VerticalLine(rgb, x1 - 1, colour, y0, y1);
}

// Draws ten concentric rings by testing the rounded distance of the image's pixels from the
// centre. A centre outside the image draws nothing, even if some rings would reach into it.
void CColorPipe::BullsEyeCircle(unsigned char *rgb, int cx, int cy, int r)
{
    const int W = m_nOutWidth, H = m_nOutHeight;
    if (!rgb || cx < 0 || cy < 0 || cx >= W || cy >= H)
        return;
    const unsigned c = m_nBullsEyeColour;
    // Exchanges the lowest and third bytes of the stored colour to match the pixel layout:
    // 0x123456 becomes 0x563412.
    const unsigned full = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    // The mask removes the bit that the shift carries from one colour byte into the top of the
    // byte below it.
    const unsigned half = (full >> 1) & 0x7F7F7F;
    int halfRing[5], fullRing[5];
    // The two sets of radii interleave: r = 100 gives 20, 40, 60, 80, 100 at half brightness and
    // 10, 30, 50, 70, 90 at full. For a small r, rounding can make the sets share a radius, and
    // then the half-bright ring wins because it is tested first.
    for (int i = 0; i < 5; ++i) {
        halfRing[i] = static_cast<int>(std::lround(0.2 * (i + 1) * r));
        fullRing[i] = static_cast<int>(std::lround(0.1 * (2 * i + 1) * r));
    }
    auto *px = reinterpret_cast<unsigned *>(rgb);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int d = static_cast<int>(std::lround(std::hypot(x - cx, y - cy)));
            unsigned *p = px + static_cast<size_t>(y) * W + x;
            if (std::find(halfRing, halfRing + 5, d) != halfRing + 5)
                *p = half;
            else if (std::find(fullRing, fullRing + 5, d) != fullRing + 5)
                *p = full;
            else
                continue;
            ++x; // rings stay one pixel wide along the row
        }
}

// Bit `row` of a column's mask tells whether that zone is in use. DrawZoneFlags fills the masks
// from the sensor before it asks. The range test comes first, as it guards both the array index
// and the shift.
bool CColorPipe::zoneOn(int column, int row) const
{
    if (column < 0 || column >= 20 || row < 0 || row >= 32)
        return false;
    return (m_nZoneMask[column] >> row) & 1;
}

// Outlines the zones of the host's white-balance calculation, coloured by their status. It is
// skipped when a weight map with a non-zero method is present; having no map at all does not stop
// it.
void CColorPipe::AWBZoneOverlayBayer(unsigned char *rgb)
{
    if (!rgb || !m_pCCorrect || !m_nState[WB_ZONE_OVERLAY] || m_nState[SUBIMAGE] != 0)
        return;
    const WeightMap *map = m_pCCorrect->GetWeightMap();
    if (map && map->method != 0)
        return;
    const CAwbCalc1 &a = *m_pCCorrect->m_pAwb1;
    const Canvas cv{reinterpret_cast<unsigned *>(rgb), RawWidth(),
                    static_cast<long long>(m_nOutWidth) * std::max(0, m_nOutHeight)};
    const int zw = a.m_nZoneWidth, zh = a.m_nZoneHeight;
    // With a margin in force the zone grid starts further in, by two zone widths horizontally but
    // one zone height vertically.
    const int insetX = a.m_nLeftMargin ? 2 * zw : 0, insetY = a.m_nTopMargin ? zh : 0;
    static const unsigned kMask[4] = {0xFFFFFF, 0x00FFFF, 0xFF00FF, 0xFFFF00};
    for (int i = 0; i < a.m_nZonesY; ++i)
        for (int j = 0; j < a.m_nZonesX; ++j) {
            // The zone list may hold fewer entries than the grid's dimensions promise, so the
            // index is checked against the list before it is used.
            const size_t index = static_cast<size_t>(i * a.m_nZonesX + j);
            if (index >= a.m_Zones.size())
                return;
            const int status = a.m_Zones[index].status;
            // kMask has four entries, so a status outside 0 to 3 must be dropped before it serves
            // as an index.
            if (status < 0 || status > 3)
                continue;
            const bool dotted = status == AWB_ZONE_LUMA || status == AWB_ZONE_UNIFORM;
            const int left = insetX + j * zw, top = insetY + i * zh;
            // The outline sits two pixels inside the zone, which keeps neighbouring outlines
            // apart: a zone 32 wide is outlined at columns 2 and 29. A zone less than 5 pixels
            // wide or high leaves a loop empty and draws nothing. Dotted outlines take the edge
            // pixels whose x + y is odd.
            for (int y = 2; y <= zh - 3; ++y)
                for (int x = 2; x <= zw - 3; ++x) {
                    const bool edge = y == 2 || y == zh - 3 || x == 2 || x == zw - 3;
                    if (edge && (!dotted || ((x + y) & 1)))
                        setBytes(cv.at(left + x, top + y), kMask[status]);
                }
        }
}

void CColorPipe::ExclusionWindowOverlay(unsigned char *rgb)
{
    if (!rgb || m_nState[SUBIMAGE] != 0 || !RegExists("CAM_STAT_EXCLUDE_WINDOW_X_OFFSET"))
        return;
    const int x = static_cast<int>(Reg("CAM_STAT_EXCLUDE_WINDOW_X_OFFSET"));
    const int y = static_cast<int>(Reg("CAM_STAT_EXCLUDE_WINDOW_Y_OFFSET"));
    const int w = static_cast<int>(Reg("CAM_STAT_EXCLUDE_WINDOW_WIDTH"));
    const int h = static_cast<int>(Reg("CAM_STAT_EXCLUDE_WINDOW_HEIGHT"));
    const int ow = static_cast<int>(Reg("CAM_OUTPUT_WIDTH")), oh = static_cast<int>(Reg("CAM_OUTPUT_HEIGHT"));
    if (!w || !h || ow <= 0)
        return;
    // Rows are stepped by the sensor's output width, while the limit comes from the size of the
    // display image, so registers that disagree with the image cannot push a write past its end.
    const Canvas cv{reinterpret_cast<unsigned *>(rgb), ow,
                    static_cast<long long>(m_nOutWidth) * std::max(0, m_nOutHeight)};
    // Darkens the window to half brightness. The mask clears the top bit of each byte, which the
    // shift filled from its neighbour.
    for (int row = y; row <= std::min(y + h, oh - 1); ++row)
        for (int col = x; col <= std::min(x + w, ow - 1); ++col)
            if (unsigned *p = cv.at(col, row))
                *p = (*p >> 1) & 0x7F7F7F7F;
}

void CColorPipe::AutoExposure350Overlay(unsigned char *rgb)
{
    _mi_camera_t *cam = Camera();
    _mi_reg_data_t *first = cam ? mi_FindRegister(cam, "X0_SLASH5") : nullptr;
    if (!rgb || !first)
        return;
    // Twelve consecutive registers are read from X0_SLASH5 on: entries 0 to 4 serve as line
    // columns and entries 6 to 10 as line rows. Entries 5 and 11 are read but not drawn.
    mi_u32 b[12] = {};
    mi_readSensorRegisters(cam, first->addr_space, first->reg_addr, 12, b);
    const int W = RawWidth(), H = RawHeight();
    const Canvas cv{reinterpret_cast<unsigned *>(rgb), m_nOutWidth,
                    static_cast<long long>(m_nOutWidth) * std::max(0, m_nOutHeight)};
    // The vertical lines start at the first grid row, b[6], and the horizontal ones at the first
    // grid column, b[0]. Both run on to two pixels short of the raw size. They are solid and one
    // pixel wide, unlike those of HorizontalLine and VerticalLine.
    for (int k = 0; k < 5; ++k) {
        const int x = static_cast<int>(b[k]), y = static_cast<int>(b[6 + k]);
        if (x < W)
            for (int row = static_cast<int>(b[6]); row < H - 2; ++row)
                setBytes(cv.at(x, row), 0xFFFFFF);
        if (y < H)
            for (int col = static_cast<int>(b[0]); col < W - 2; ++col)
                setBytes(cv.at(col, y), 0xFFFFFF);
    }
}

// Halves the two colour bytes other than the lens's own filter colour.
void CColorPipe::TintLens(unsigned char *rgb, int left, int top, int w, int h, int stride, int filter)
{
    // The byte that stays at full strength: the middle one for filter 0, the lowest for 1, the
    // third for other values. This matches the numbering of kFilter in ArrayImagerColormapOverlay.
    const unsigned keep = filter == 0 ? 0x00FF00 : filter == 1 ? 0x0000FF : 0xFF0000;
    const Canvas cv{reinterpret_cast<unsigned *>(rgb), stride,
                    static_cast<long long>(m_nOutWidth) * std::max(0, m_nOutHeight)};
    // The last row and column of the lens stay untinted, which leaves a thin seam between
    // neighbouring lenses.
    for (int y = top; y < top + h - 1; ++y)
        for (int x = left; x < left + w - 1; ++x) {
            // Pixels with no colour are left alone. The final mask protects the kept byte: for
            // 0x81C0FF with the middle byte kept, 0x8100FF shifted gives 0x40807F, the mask makes
            // that 0x40007F, and the result is 0x40C07F. The top byte of a tinted pixel becomes
            // zero.
            unsigned *p = cv.at(x, y);
            if (p && (*p & 0xFFFFFF))
                *p = (*p & keep) | (((*p & ~keep & 0xFFFFFF) >> 1) & 0x7F7F7F);
        }
}

void CColorPipe::ArrayImagerColormapOverlay(unsigned char *rgb)
{
    const int part = PartId();
    if (!rgb || !m_pSensorControl || (part != 105 && part != 118))
        return;
    // Filters by lens index, row by row of a 4 x 4 grid: 0 green, 1 blue, 2 red.
    static const int kFilter[16] = {0, 1, 0, 2, 2, 0, 2, 0, 0, 1, 0, 1, 1, 0, 2, 0};
    const misc_focalPlanes_t &fp = m_pSensorControl->focal_planes;
    // The width of the whole lens grid serves as the row length, so lens positions and pixel rows
    // agree with the focal-plane layout.
    const int stride = fp.columns * fp.plane_width;
    for (int i = 0; i < 16; ++i) {
        if (!fp.planes[i].present)
            continue;
        int row = 0, column = 0;
        if (i >= fp.columns * fp.rows)
            break;
        // Turns the lens index into its place in the image under the current flip and mirror bits.
        // The filter is looked up by index, not by place, so a lens keeps its colour when the
        // read-out is reversed.
        mip_flip_mirror_focalplane(fp.columns, fp.rows, fp.readout_mode & 3, i, &row, &column);
        TintLens(rgb, column * fp.plane_width, row * fp.plane_height, fp.plane_width, fp.plane_height, stride,
                 kFilter[i]);
    }
}

void CColorPipe::DefectOverlay(unsigned char *rgb)
{
    if (!rgb || m_nDefectCount <= 0 || !m_pSensorControl)
        return;
    int rowSkip = 0, colSkip = 0;
    misc_getSkip(m_pSensorControl, &rowSkip, &colSkip);
    const int W = RawWidth(), H = RawHeight();
    const Canvas cv{reinterpret_cast<unsigned *>(rgb), W,
                    static_cast<long long>(m_nOutWidth) * std::max(0, m_nOutHeight)};
    for (int i = 0; i < std::min(m_nDefectCount, 128); ++i) {
        int x = m_nDefectX[i], y = m_nDefectY[i];
        // With skipping, the sensor reads pairs of columns or rows and leaves out the next pair,
        // so a defect whose coordinate has bit 1 set is not in the image.
        if ((colSkip && (x & 2)) || (rowSkip && (y & 2)))
            continue;
        // Closes the gaps left by the skipped pairs while keeping the position within the pair,
        // and with it the colour of the mosaic: 4 becomes 2, 5 becomes 3, 8 becomes 4 and 9
        // becomes 5.
        if (colSkip)
            x = (x & 1) | (x / 2);
        if (rowSkip)
            y = (y & 1) | (y / 2);
        if (x < 0 || y < 0 || x >= W || y >= H)
            continue;
        // A white cross with arms of two pixels, cut off at the raw image's edges.
        for (int d = -2; d <= 2; ++d) {
            if (x + d >= 0 && x + d < W)
                setBytes(cv.at(x + d, y), 0xFFFFFF);
            if (y + d >= 0 && y + d < H)
                setBytes(cv.at(x, y + d), 0xFFFFFF);
        }
    }
}

void CColorPipe::KedrunOverlay(unsigned char *rgb, bool paused)
{
    static const char *const kBlocks[3] = {"IS_FEATURE_BLOCK_0_INFO", "FEATURE_BLOCK_0_X", "FEATURE_BLOCK_0_Y"};
    _mi_camera_t *cam = Camera();
    if (!rgb || !cam || m_nState[SUBIMAGE] != 0)
        return;
    _mi_reg_data_t *regs[3];
    // The three register blocks are needed together, so a sensor that lacks one of them gets no
    // overlay.
    for (int i = 0; i < 3; ++i)
        if (!(regs[i] = mi_FindRegister(cam, kBlocks[i])))
            return;
    // The values are kept in members, so while paused the features read last are drawn again
    // without touching the sensor.
    unsigned *dest[3] = {m_nFeatureInfo, m_nFeatureX, m_nFeatureY};
    for (int i = 0; i < 3 && !paused; ++i)
        mi_readSensorRegisters(cam, regs[i]->addr_space, regs[i]->reg_addr, 8, dest[i]);
    const unsigned c = 0x33EE11;
    for (int k = 0; k < 8; ++k) {
        // Bit 12 of the info word decides whether the entry is drawn.
        if (!(m_nFeatureInfo[k] & 0x1000))
            continue;
        const int x = static_cast<int>(m_nFeatureX[k]), y = static_cast<int>(m_nFeatureY[k]);
        HorizontalLine(rgb, y - 5, c, x - 5, x + 5);
        HorizontalLine(rgb, y, c, x - 4, x + 5);
        // This line runs one pixel further than the top one because the right side stops before
        // row y + 5; without the extra pixel the lower right corner would stay open. The top right
        // corner is covered by the right side itself.
        HorizontalLine(rgb, y + 5, c, x - 5, x + 6);
        VerticalLine(rgb, x - 5, c, y - 5, y + 5);
        VerticalLine(rgb, x, c, y - 4, y + 5);
        VerticalLine(rgb, x + 5, c, y - 5, y + 5);
    }
}

// Direction 0 supplies columns and direction 1 rows; the end value -1 stretches the lines over the
// full image. `count` starts at zero, so the loop is empty unless the call sets it.
void CColorPipe::LensKneeLines(unsigned char *rgb)
{
    for (int direction = 0; direction < 2; ++direction) {
        int count = 0;
        const int *knees = GetLensCorrectionKnees(direction, &count);
        for (int i = 0; i < count; ++i) {
            if (direction == 0)
                VerticalLine(rgb, knees[i], 0xFFDD55, 0, -1);
            else
                HorizontalLine(rgb, knees[i], 0xFFDD55, 0, -1);
        }
    }
}

// The corrector keeps each lens's centre in its own reference size; every
// lens is drawn at its place in the grid, as the grid is read out.
void CColorPipe::ArrayLensCentres(unsigned char *rgb)
{
    const CLensCorrect2 &lc = *m_pLensCorrect;
    const misc_focalPlanes_t &fp = m_pSensorControl->focal_planes;
    if (lc.m_nWidth <= 0 || lc.m_nHeight <= 0)
        return;
    // The grid size comes from the focal-plane data, so it is capped at 16 lenses.
    const int lenses = std::min(fp.columns * fp.rows, 16);
    for (int i = 0; i < lenses; ++i) {
        if (!fp.planes[i].present)
            continue;
        int row = 0, column = 0;
        mip_flip_mirror_focalplane(fp.columns, fp.rows, fp.readout_mode & 3, i, &row, &column);
        const int left = column * fp.plane_width, top = row * fp.plane_height;
        // Rescales from the corrector's reference size to one lens: a centre of 400 in a width of
        // 1000 falls on column 200 of a plane 500 wide. The lines below are confined to the lens's
        // own rectangle.
        const int x = static_cast<int>(std::lround(lc.m_Center[i].x * double(fp.plane_width) / lc.m_nWidth));
        const int y = static_cast<int>(std::lround(lc.m_Center[i].y * double(fp.plane_height) / lc.m_nHeight));
        VerticalLine(rgb, left + x, 0xFFFFFF, top, top + fp.plane_height);
        HorizontalLine(rgb, top + y, 0xFFFFFF, left, left + fp.plane_width);
    }
}

// While a simulation runs, its corrector's centre is the one that shades.
void CColorPipe::LensCentreCross(unsigned char *rgb)
{
    // If a simulation is on but has no corrector, no cross is drawn; there is no fall back to the
    // normal corrector, whose centre would mislead.
    const bool simulated = m_nState[LENS_SIM_ENABLE_PWQ] || m_nState[LENS_SIM_ENABLE_POLY];
    const CLensCorrect2 *lc = simulated ? m_pSimLensCorrect : m_pLensCorrect;
    if (!lc || lc->m_nWidth <= 0 || lc->m_nHeight <= 0)
        return;
    const int x = static_cast<int>(std::lround(lc->m_Center[0].x * double(RawWidth()) / lc->m_nWidth));
    const int y = static_cast<int>(std::lround(lc->m_Center[0].y * double(RawHeight()) / lc->m_nHeight));
    HorizontalLine(rgb, y, 0xFFFFFF, 0, -1);
    VerticalLine(rgb, x, 0xFFFFFF, 0, -1);
}

void CColorPipe::LensCorrectionOverlay(unsigned char *rgb)
{
    if (!rgb || !m_pLensCorrect || !m_pSensorControl || m_nState[SUBIMAGE] != 0)
        return;
    if (m_nState[LENS_CORRECTION_OVERLAY])
        LensKneeLines(rgb);
    // An array imager gets its lens centres whenever this overlay runs, while other sensors need
    // the separate centre switch. The knee lines above depend on their own switch alone.
    if (mi_IsArrayImager(m_pCamera))
        ArrayLensCentres(rgb);
    else if (m_nState[LENS_CENTER_OVERLAY])
        LensCentreCross(rgb);
}

void CColorPipe::CRAToolOverlay(unsigned char *rgb)
{
    const _mi_sensor_t *sensor = Sensor();
    const int W = m_nOutWidth, H = m_nOutHeight;
    if (!rgb || !m_pLensCorrect || !sensor || sensor->full_width == 0 || sensor->full_height == 0 || W <= 0 ||
        H <= 0)
        return;
    // a centre off the image draws only the line that crosses it
    const int x = static_cast<int>(std::clamp<long long>(
        static_cast<long long>(m_pLensCorrect->m_Center[0].x) * W / sensor->full_width, -1, W));
    // Clamping to one step outside the image keeps the narrowing to int harmless, and -1 and H are
    // values that HorizontalLine and BullsEyeCircle reject.
    const int y = static_cast<int>(std::clamp<long long>(
        static_cast<long long>(m_pLensCorrect->m_Center[0].y) * H / sensor->full_height, -1, H));
    // Colour 0 makes both dash phases black, so these lines come out solid.
    VerticalLine(rgb, x, 0, 0, -1);
    HorizontalLine(rgb, y, 0, 0, -1);
    // The outermost ring reaches the corner nearest to the centre: for centre (320, 240) in 640 x
    // 480 that is (639, 479), at a distance of 398.6, so the radius is 399.
    double nearest = 1e300;
    for (int cx : {0, W - 1})
        for (int cy : {0, H - 1})
            nearest = std::min(nearest, std::hypot(double(cx - x), double(cy - y)));
    BullsEyeCircle(rgb, x, y, static_cast<int>(std::lround(nearest)));
}
