// Overlays of the statistics windows that the sensor's own registers
// describe: white balance, auto exposure and auto focus. Each family of
// sensors names its window differently; the first register set found wins.
// Windows in sensor coordinates are scaled to the image.
#include "colorpipe.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_reglookup.h"
#include "sensorlib/misc_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Parts whose statistics windows count 8 extra pixels and inclusive ends.
bool inclusive_part(int part)
{
    return part == 75 || part == 104 || part == 115;
}

// Reads the low 16 bits as a signed number, so 0xFFCE gives -50. The focus pan registers need
// this, as they may be negative.
int s16(unsigned v)
{
    return static_cast<short>(v & 0xFFFF);
}

} // namespace

// Answers false without a camera, so the window searches below fall through to the next register
// set instead of failing.
bool CColorPipe::RegExists(const char *reg) const
{
    _mi_camera_t *cam = Camera();
    return cam && mi_ExistsRegister(cam, reg);
}

bool CColorPipe::BitExists(const char *reg, const char *bitfield) const
{
    _mi_camera_t *cam = Camera();
    return cam && mi_ExistsBitfield(cam, reg, bitfield);
}

// Makes no existence test of its own. The window searches therefore probe one register of a set
// with RegExists and then read the rest of the set through this method.
unsigned CColorPipe::Reg(const char *reg)
{
    return GetRegister(reg, true);
}

// A missing bitfield reads as 0, which callers take as a mode that is off or a size of nothing.
// AutoFocusOverlay relies on this for its last register set.
unsigned CColorPipe::Bit(const char *reg, const char *bitfield)
{
    return BitExists(reg, bitfield) ? GetBitfield(reg, bitfield, true) : 0;
}

// Sensor coordinates to image coordinates: the active size over the
// read-out window's size after skipping.
void CColorPipe::ScaleWindow(int &x0, int &y0, int &x1, int &y1)
{
    // Without a sensor or its control data the coordinates stay as they were. The method
    // multiplies and adds no offset, so x1 and y1 may be sizes instead of end points, as the
    // exposure and focus overlays use them.
    const _mi_sensor_t *s = Sensor();
    if (!s || !m_pSensorControl)
        return;
    int ww = misc_getWindowWidth(m_pSensorControl), wh = misc_getWindowHeight(m_pSensorControl);
    const int part = PartId();
    if (inclusive_part(part))
        ww -= 8, wh -= 8;
    // On this part the enhanced-zoom size, where it is not zero, replaces the window size. It is
    // taken as read, without the 8 pixels removed above.
    if (part == 75 && Reg("CAM_ZOOM_FACTOR") == 0) {
        const int ew = static_cast<int>(Reg("ENHANCED_ZOOM_WIDTH")), eh = static_cast<int>(Reg("ENHANCED_ZOOM_HEIGHT"));
        if (ew)
            ww = ew;
        if (eh)
            wh = eh;
    }
    // Skips of 0 count as 1, so the divisions below are valid. For example, a window of 2560 with
    // a column skip of 2 gives 1280; an active width of 640 then makes the factor 0.5, and x = 101
    // becomes 50.
    int rowSkip = 1, colSkip = 1;
    misc_getSkip(m_pSensorControl, &rowSkip, &colSkip);
    const double sw = double(ww) / std::max(colSkip, 1), sh = double(wh) / std::max(rowSkip, 1);
    // A window model that knows no size leaves the coordinates as read.
    const double fx = sw > 0 ? s->full_width / sw : 1, fy = sh > 0 ? s->full_height / sh : 1;
    x0 = static_cast<int>(std::floor(x0 * fx)), x1 = static_cast<int>(std::floor(x1 * fx));
    y0 = static_cast<int>(std::floor(y0 * fy)), y1 = static_cast<int>(std::floor(y1 * fy));
}

// The white-balance window: the clip window in either form, then whatever
// a family-specific set overrides it with; false when no window results.
bool CColorPipe::AwbWindow(int &x0, int &y0, int &x1, int &y1, bool &scaled)
{
    const bool special = inclusive_part(PartId());
    scaled = true;
    if (RegExists("CAM_STAT_AWB_CLIP_WINDOW_XSTART")) {
        x0 = static_cast<int>(Reg("CAM_STAT_AWB_CLIP_WINDOW_XSTART"));
        y0 = static_cast<int>(Reg("CAM_STAT_AWB_CLIP_WINDOW_YSTART"));
        // Parts with inclusive ends get one added, so that x1 and y1 lie one past the window as
        // DashedRect expects: an end of 639 becomes 640.
        x1 = static_cast<int>(Reg("CAM_STAT_AWB_CLIP_WINDOW_XEND")) + special;
        y1 = static_cast<int>(Reg("CAM_STAT_AWB_CLIP_WINDOW_YEND")) + special;
        // The start and end form is already in image coordinates except on the inclusive parts,
        // where it must still be scaled.
        scaled = special;
    }
    // Not an alternative to the block above: if a sensor has both forms, offset and size win, and
    // these are scaled.
    if (RegExists("CAM_STAT_AWB_CLIP_WINDOW_X_OFFSET")) {
        x0 = static_cast<int>(Reg("CAM_STAT_AWB_CLIP_WINDOW_X_OFFSET"));
        y0 = static_cast<int>(Reg("CAM_STAT_AWB_CLIP_WINDOW_Y_OFFSET"));
        x1 = x0 + static_cast<int>(Reg("CAM_STAT_AWB_CLIP_WINDOW_WIDTH"));
        y1 = y0 + static_cast<int>(Reg("CAM_STAT_AWB_CLIP_WINDOW_HEIGHT"));
        scaled = true;
    }
    // x0 to y1 keep the clip window if no later set matches, so that window survives unless
    // something replaces it.
    return AwbLaterWindow(x0, y0, x1, y1, scaled);
}

// The first of the family-specific window sets that the sensor has.
bool CColorPipe::AwbLaterWindow(int &x0, int &y0, int &x1, int &y1, bool &scaled)
{
    const _mi_sensor_t *s = Sensor();
    const int W0 = s ? static_cast<int>(s->full_width) : 0, H0 = s ? static_cast<int>(s->full_height) : 0;
    // With the manual window switched off, the statistics cover the whole input frame less two
    // pixels each way, and that frame is drawn without scaling.
    if (RegExists("AWBSTATSETUP_MANUALAWBSTATWINDOW_X")) {
        scaled = Bit("AWBSTATSETUP_MODE", "AWBSTATSETUP_MODE_MANUALSTATWINDOWEN") != 0;
        if (scaled) {
            x0 = static_cast<int>(Reg("AWBSTATSETUP_MANUALAWBSTATWINDOW_X"));
            y0 = static_cast<int>(Reg("AWBSTATSETUP_MANUALAWBSTATWINDOW_Y"));
            x1 = x0 + static_cast<int>(Reg("AWBSTATSETUP_MANUALAWBSTATWINDOW_WIDTH"));
            y1 = y0 + static_cast<int>(Reg("AWBSTATSETUP_MANUALAWBSTATWINDOW_HEIGHT"));
        } else {
            x0 = y0 = 0;
            x1 = static_cast<int>(Reg("FM_INWID")) - 2, y1 = static_cast<int>(Reg("FM_INHGT")) - 2;
        }
    } else if (RegExists("STAT_AWB_WINDOW_POS_X")) {
        // Positions and sizes are fractions of the active size in 1/256 steps: 128 on a width of
        // 640 gives 320. The result is already in image coordinates, so it must not be scaled
        // again.
        x0 = static_cast<int>(Reg("STAT_AWB_WINDOW_POS_X") * W0 >> 8);
        y0 = static_cast<int>(Reg("STAT_AWB_WINDOW_POS_Y") * H0 >> 8);
        x1 = x0 + static_cast<int>(Reg("STAT_AWB_WINDOW_SIZE_X") * W0 >> 8);
        y1 = y0 + static_cast<int>(Reg("STAT_AWB_WINDOW_SIZE_Y") * H0 >> 8);
        scaled = false;
    } else if (RegExists("RIGHT_LEFT_COORDS_AWB_WINDOW")) {
        // These fields count in units of 8 pixels, so LEFT = 10 means column 80. `scaled` keeps
        // the value that AwbWindow passed in.
        x0 = static_cast<int>(Bit("RIGHT_LEFT_COORDS_AWB_WINDOW", "LEFT") * 8);
        x1 = static_cast<int>(Bit("RIGHT_LEFT_COORDS_AWB_WINDOW", "RIGHT") * 8);
        y0 = static_cast<int>(Bit("BOTTOM_TOP_COORDS_AWB_WINDOW", "TOP") * 8);
        y1 = static_cast<int>(Bit("BOTTOM_TOP_COORDS_AWB_WINDOW", "BOTTOM") * 8);
    } else if (RegExists("AWB_WIN_X_START")) {
        const bool special = inclusive_part(PartId());
        x0 = static_cast<int>(Reg("AWB_WIN_X_START")), y0 = static_cast<int>(Reg("AWB_WIN_Y_START"));
        x1 = static_cast<int>(Reg("AWB_WIN_X_END")) + special, y1 = static_cast<int>(Reg("AWB_WIN_Y_END")) + special;
        // Keeps a request for scaling that is already set and adds one for the inclusive parts; it
        // cannot switch scaling off.
        scaled = scaled || special;
    } else if (RegExists("AWB_WINDOW_POS")) {
        // The window lies on a 16 x 16 grid, with the column in the low four bits and the row in
        // the next four; sizes are stored less one. On 640 x 480 a cell is 40 x 30, so position
        // 0x42 with size 0x7B gives x from 80 to 560 and y from 120 to 360.
        const int zw = W0 >> 4, zh = H0 >> 4;
        const int pos = static_cast<int>(Reg("AWB_WINDOW_POS")), size = static_cast<int>(Reg("AWB_WINDOW_SIZE"));
        x0 = zw * (pos & 15), y0 = zh * ((pos >> 4) & 15);
        x1 = zw * ((pos & 15) + (size & 15) + 1), y1 = zh * (((pos >> 4) & 15) + ((size >> 4) & 15) + 1);
        scaled = false;
    }
    // The caller starts with zeros, so a bottom edge of 0 means that no register set matched or
    // that the window is empty.
    return y1 != 0;
}

void CColorPipe::AWBZoneOverlay(unsigned char *rgb)
{
    if (!rgb || m_nState[SUBIMAGE] != 0 || !Sensor())
        return;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool scaled = true;
    // A clip window takes precedence over the zone flags; the flags are drawn when no window
    // results.
    if (AwbWindow(x0, y0, x1, y1, scaled)) {
        if (scaled)
            ScaleWindow(x0, y0, x1, y1);
        // On these parts the mode bit makes the full active image the window, whatever the window
        // registers say. It comes after the scaling because the active size is already in image
        // coordinates.
        if (inclusive_part(PartId()) && Bit("CAM_STAT_CALCMODE", "CAM_STAT_CALCMODE_AWB_CLIP"))
            x0 = y0 = 0, x1 = static_cast<int>(Sensor()->full_width), y1 = static_cast<int>(Sensor()->full_height);
        // Scaling rounds down, so a very small window can end at 0 here and fall through to the
        // zone flags.
        if (y1 != 0) {
            DashedRect(rgb, x0, y0, x1, y1, 0xFFFFFF);
            return;
        }
    }
    DrawZoneFlags(rgb);
}

// The zones the sensor's own white balance uses, one bit each.
void CColorPipe::DrawZoneFlags(unsigned char *rgb)
{
    _mi_camera_t *cam = Camera();
    if (!cam || !RegExists("ZONE_FLAG_1"))
        return;
    // The flags are read as one block, so the start matters: sensors that number them from 0 must
    // be read from there, or the columns would be shifted by one.
    _mi_reg_data_t *first = mi_FindRegister(cam, RegExists("ZONE_FLAG_0") ? "ZONE_FLAG_0" : "ZONE_FLAG_1");
    if (!first)
        return;
    // One register per zone column, with the bits counting rows, which is the layout that zoneOn
    // expects.
    mi_readSensorRegisters(cam, first->addr_space, first->reg_addr, 20, m_nZoneMask);
    int zw = 32, zh = 32;
    misc_AWB_ZoneSize(cam, &zw, &zh);
    if (zw <= 0 || zh <= 0)
        return;
    // The grid is cut to the 20 columns that were read and to 16 rows. The sizes had to be checked
    // first because they divide here.
    const int W = RawWidth(), cols = std::min(W / zw, 20), rows = std::min(RawHeight() / zh, 16);
    // k is both the inset from the zone's border and the spacing of the dots. Zones of 4 pixels or
    // less in either direction use 1, so that their outline does not vanish.
    const int k = zw > 4 && zh > 4 ? 2 : 1;
    const long long limit = static_cast<long long>(m_nOutWidth) * std::max(0, m_nOutHeight);
    auto *px = reinterpret_cast<unsigned *>(rgb);
    // Checks the column as well as the index, so a dot cannot wrap into the next row or fall past
    // the end of the display image.
    auto put = [&](int x, int y) {
        const long long i = static_cast<long long>(y) * W + x;
        if (x >= 0 && x < W && y >= 0 && i < limit)
            px[i] = 0xFFFFFF;
    };
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) {
            if (!zoneOn(j, i))
                continue;
            // With zones 32 wide and k = 2, column 1 is outlined from 34 to 61, two pixels clear
            // of both borders.
            const int left = j * zw + k, right = (j + 1) * zw - k - 1, top = i * zh + k, bottom = (i + 1) * zh - k - 1;
            for (int x = left; x <= right; x += k)
                put(x, top), put(x, bottom);
            for (int y = top; y <= bottom; y += k)
                put(left, y), put(right, y);
        }
}

// The exposure grid from the initial-window or spot registers; the zone
// registers of other families in AeGridLater.
bool CColorPipe::AeGrid(int &x0, int &y0, int &zw, int &zh, int &n, bool &scaled)
{
    // Delivers the first cell, its size and the number of cells per side, rather than the corners
    // of the whole window. True means a register set was found, even if its cells turn out empty.
    const bool special = inclusive_part(PartId());
    static const char *const kInitial[2][4] = {
        {"CAM1_SENSOR_0_AE_INITIAL_WINDOW_XSTART", "CAM1_SENSOR_0_AE_INITIAL_WINDOW_YSTART",
         "CAM1_SENSOR_0_AE_INITIAL_WINDOW_XEND", "CAM1_SENSOR_0_AE_INITIAL_WINDOW_YEND"},
        {"CAM_STAT_AE_INITIAL_WINDOW_XSTART", "CAM_STAT_AE_INITIAL_WINDOW_YSTART", "CAM_STAT_AE_INITIAL_WINDOW_XEND",
         "CAM_STAT_AE_INITIAL_WINDOW_YEND"}};
    for (int set = 0; set < 2; ++set) {
        const char *const *r = kInitial[set];
        if (!RegExists(r[0]))
            continue;
        x0 = static_cast<int>(Reg(r[0])), y0 = static_cast<int>(Reg(r[1]));
        // The registers describe one cell, so end minus start is the cell size, not the size of
        // the grid.
        zw = static_cast<int>(Reg(r[2])) - x0, zh = static_cast<int>(Reg(r[3])) - y0;
        n = set == 0 && !RegExists("AE_RULE_AE_WEIGHT_TABLE_4_4") ? 4 : 5;
        scaled = true;
        if (set == 1) {
            // With either crop bit set, the window registers are taken as image coordinates and
            // not scaled.
            const bool crop = (RegExists("CAM_CROP_MODE") && (Reg("CAM_CROP_MODE") & 1)) ||
                              (RegExists("CAM_CROP_CROPMODE") && (Reg("CAM_CROP_CROPMODE") & 1));
            scaled = !crop;
            // The inclusive ends make the cell one pixel larger. These parts are scaled even when
            // cropping, so this has to follow the crop test.
            if (special)
                ++zw, ++zh, scaled = true;
        }
        return true;
    }
    if (RegExists("AE_TRACK_SPOT_PERCENTAGE")) {
        // A centred window of p percent, split into four cells per side: p = 50 on a width of 640
        // gives cells of 80 starting at 160, so the grid ends at 480. It is computed from the raw
        // image size and needs no scaling.
        const int p = static_cast<int>(Reg("AE_TRACK_SPOT_PERCENTAGE")), W = RawWidth(), H = RawHeight();
        zw = (p * W + 50) / 400, zh = (p * H + 50) / 400;
        x0 = (W * (100 - p) + 100) / 200, y0 = (H * (100 - p) + 100) / 200;
        n = 4, scaled = false;
        return true;
    }
    return AeGridLater(x0, y0, zw, zh, n, scaled);
}

bool CColorPipe::AeGridLater(int &x0, int &y0, int &zw, int &zh, int &n, bool &scaled)
{
    // Defaults for the zone registers of the first sets; the later ones change n to 5 and choose
    // their own scaling.
    n = 4, scaled = true;
    static const char *const kBounds[2][2] = {{"AE_WINDOW_TOP_LEFT", "AE_WINDOW_HEIGHT_WIDTH"},
                                              {"BOUNDS_1ST_AE_MEAS_WIN_TOPLEFT", "BOUNDS_1ST_AE_MEAS_WIN_HEIGHTWIDTH"}};
    for (const auto &b : kBounds)
        if (RegExists(b[0]) && RegExists(b[1])) {
            x0 = static_cast<int>(Bit(b[0], "LEFT") * 8), y0 = static_cast<int>(Bit(b[0], "TOP") * 8);
            // The start counts in units of 8 pixels and so does the full width, but a quarter of
            // the width is wanted here, hence the factor 2: WIDTH = 80 makes four cells of 160,
            // 640 in all.
            zw = static_cast<int>(Bit(b[1], "WIDTH") * 2), zh = static_cast<int>(Bit(b[1], "HEIGHT") * 2);
            return true;
        }
    if (RegExists("AE_ZONE_X")) {
        x0 = static_cast<int>(Bit("AE_ZONE_X", "AE_ZONE_X_START") * 8);
        y0 = static_cast<int>(Bit("AE_ZONE_Y", "AE_ZONE_Y_START") * 8);
        // The zone width is stored in units of 8 pixels, less one: a field of 9 means 80 pixels.
        zw = static_cast<int>(Bit("AE_ZONE_X", "AE_ZONE_X_WIDTH") * 8 + 8);
        zh = static_cast<int>(Bit("AE_ZONE_Y", "AE_ZONE_Y_WIDTH") * 8 + 8);
        return true;
    }
    if (RegExists("AE_ZONE_X_START")) {
        x0 = static_cast<int>(Reg("AE_ZONE_X_START")), y0 = static_cast<int>(Reg("AE_ZONE_Y_START"));
        zw = static_cast<int>(Reg("AE_ZONE_WIDTH")), zh = static_cast<int>(Reg("AE_ZONE_HEIGHT"));
        return true;
    }
    n = 5;
    if (RegExists("LUMAZONESETUP_MANUALLUMASTATWINDOW_X")) {
        // The manual window is in sensor coordinates and needs scaling. Without it the grid covers
        // the whole input frame from 0, 0 and is drawn as it is.
        scaled = Bit("LUMAZONESETUP_MODE", "LUMAZONESETUP_MODE_MANUALSTATWINDOWEN") != 0;
        const char *w = scaled ? "LUMAZONESETUP_MANUALLUMASTATWINDOW_WIDTH" : "FM_INWID";
        const char *h = scaled ? "LUMAZONESETUP_MANUALLUMASTATWINDOW_HEIGHT" : "FM_INHGT";
        x0 = scaled ? static_cast<int>(Reg("LUMAZONESETUP_MANUALLUMASTATWINDOW_X")) : 0;
        y0 = scaled ? static_cast<int>(Reg("LUMAZONESETUP_MANUALLUMASTATWINDOW_Y")) : 0;
        // The registers hold the size of the whole window. The division drops a remainder of up to
        // 4 pixels, by which the grid may fall short of the window.
        zw = static_cast<int>(Reg(w)) / 5, zh = static_cast<int>(Reg(h)) / 5;
        return true;
    }
    if (RegExists("CAM_STAT_AE_ALTM_FD_WINDOW_X_OFFSET")) {
        scaled = false;
        // In automatic mode the window registers are ignored and the grid spans the full output
        // size.
        if (Bit("CAM_STAT_MODE", "CAM_STAT_MODE_AE_ALTM_FD_AUTO")) {
            x0 = y0 = 0;
            zw = static_cast<int>(Reg("CAM_OUTPUT_WIDTH")) / 5, zh = static_cast<int>(Reg("CAM_OUTPUT_HEIGHT")) / 5;
        } else {
            x0 = static_cast<int>(Reg("CAM_STAT_AE_ALTM_FD_WINDOW_X_OFFSET"));
            y0 = static_cast<int>(Reg("CAM_STAT_AE_ALTM_FD_WINDOW_Y_OFFSET"));
            zw = static_cast<int>(Reg("CAM_STAT_AE_ALTM_FD_WINDOW_WIDTH")) / 5;
            zh = static_cast<int>(Reg("CAM_STAT_AE_ALTM_FD_WINDOW_HEIGHT")) / 5;
        }
        return true;
    }
    return false;
}

void CColorPipe::AutoExposureOverlay(unsigned char *rgb)
{
    if (!rgb || m_nState[SUBIMAGE] != 0 || !Sensor())
        return;
    int x0 = 0, y0 = 0, zw = 0, zh = 0, n = 4;
    bool scaled = true;
    if (!AeGrid(x0, y0, zw, zh, n, scaled))
        return;
    // Positions and sizes alike are multiplied by the factors.
    if (scaled)
        ScaleWindow(x0, y0, zw, zh);
    // In this mode the grid covers the full active image. It replaces the scaled values, so it has
    // to come after ScaleWindow.
    if (inclusive_part(PartId()) && Bit("CAM_STAT_CALCMODE", "CAM_STAT_CALCMODE_AE"))
        x0 = y0 = 0, zw = static_cast<int>(Sensor()->full_width) / n, zh = static_cast<int>(Sensor()->full_height) / n;
    // A cell with no width or height would put the grid lines on top of each other, so nothing is
    // drawn.
    if (zw == 0 || zh == 0)
        return;
    // n cells need n + 1 lines in each direction, and the lines end at the grid's outer border.
    for (int i = 0; i <= n; ++i) {
        HorizontalLine(rgb, y0 + i * zh, 0x77AAFF, x0, x0 + n * zw);
        VerticalLine(rgb, x0 + i * zw, 0x77AAFF, y0, y0 + n * zh);
    }
}

bool CColorPipe::AfGrid(unsigned char *rgb)
{
    // The caller must have checked that a sensor exists. True means that this register family is
    // present, even when nothing is drawn, and it stops AutoFocusOverlay from trying the other
    // families.
    const _mi_sensor_t *s = Sensor();
    const int W0 = static_cast<int>(s->full_width), H0 = static_cast<int>(s->full_height);
    const unsigned c = 0xAAFFAA;
    if (RegExists("STAT_SM_WINDOW_POS_X")) {
        const unsigned sx = Reg("STAT_SM_WINDOW_SIZE_X"), sy = Reg("STAT_SM_WINDOW_SIZE_Y");
        // A size with all bits set, in 16 or 32 bits, stands for no window. The test has to come
        // before the + 1 below, which would turn the 32-bit value into 0.
        if (static_cast<int>(sx) == -1 || static_cast<int>(sy) == -1 || sx == 0xFFFF || sy == 0xFFFF)
            return true;
        // Position and size count in 1/256 of the active size, with the size stored less one: a
        // size of 255 on a width of 640 gives the full 640, and a position of 64 gives 160.
        const int x0 = static_cast<int>(Reg("STAT_SM_WINDOW_POS_X") * W0 >> 8);
        const int y0 = static_cast<int>(Reg("STAT_SM_WINDOW_POS_Y") * H0 >> 8);
        const int w = static_cast<int>((sx + 1) * W0 >> 8), h = static_cast<int>((sy + 1) * H0 >> 8);
        // Multiplying before dividing spreads the rounding over the grid: a width of 128 puts the
        // lines at 0, 25, 51, 76, 102 and 128.
        for (int i = 0; i <= 5; ++i) {
            HorizontalLine(rgb, y0 + i * h / 5, c, x0, x0 + w);
            VerticalLine(rgb, x0 + i * w / 5, c, y0, y0 + h);
        }
        return true;
    }
    if (RegExists("AFSTATSETUP_WINDOWZOOM")) {
        const int z = static_cast<int>(Reg("AFSTATSETUP_WINDOWZOOM"));
        // At 100 the window computed below would have no size, so it counts as handled with
        // nothing to draw.
        if (z == 100)
            return true;
        const int px = s16(Reg("AFSTATSETUP_STATWINDOWPANX")), py = s16(Reg("AFSTATSETUP_STATWINDOWPANY"));
        // The window measures 100 - z percent of the image, and the pan shifts it by a share of
        // that size. With z = 50, a pan of -50 and a width of 640, x0 is 6.4 * (50 - 25) = 160 and
        // the window is 320 wide, which centres it.
        const int x0 = static_cast<int>(std::floor(W0 / 100.0 * (z + px * (100 - z) / 100.0)));
        const int y0 = static_cast<int>(std::floor(H0 / 100.0 * (z + py * (100 - z) / 100.0)));
        const int w = (100 - z) * W0 / 100, h = (100 - z) * H0 / 100;
        // Using w - 1 and h - 1 places the last lines on the window's own last column and row
        // instead of one beyond.
        for (int i = 0; i <= 5; ++i) {
            HorizontalLine(rgb, y0 + i * (h - 1) / 5, c, x0, x0 + w - 1);
            VerticalLine(rgb, x0 + i * (w - 1) / 5, c, y0, y0 + h - 1);
        }
        return true;
    }
    return false;
}

void CColorPipe::AutoFocusOverlay(unsigned char *rgb)
{
    // AfGrid stands last because it uses the sensor without a test and also draws; it must not run
    // until the other conditions have passed.
    if (!rgb || m_nState[SUBIMAGE] != 0 || !Sensor() || AfGrid(rgb))
        return;
    int x0 = 0, y0 = 0, zw = 0, zh = 0;
    if (RegExists("AF_ZONE_WIDTH_VAR")) {
        x0 = static_cast<int>(Reg("AF_W11X_START")), y0 = static_cast<int>(Reg("AF_W11Y_START"));
        zw = static_cast<int>(Reg("AF_ZONE_WIDTH_VAR")), zh = static_cast<int>(Reg("AF_ZONE_HEIGHT_VAR"));
    } else if (RegExists("AF_ZONE_X_START")) {
        x0 = static_cast<int>(Reg("AF_ZONE_X_START")), y0 = static_cast<int>(Reg("AF_ZONE_Y_START"));
        zw = static_cast<int>(Reg("AF_ZONE_WIDTH")), zh = static_cast<int>(Reg("AF_ZONE_HEIGHT"));
    } else {
        // The last family is read without a probe. If its fields are missing, Bit gives zeros and
        // the size test below ends the method.
        x0 = static_cast<int>(Bit("BOUNDS_FIRST_AF_WIND_TOP_LEFT", "LEFT") * 8);
        y0 = static_cast<int>(Bit("BOUNDS_FIRST_AF_WIND_TOP_LEFT", "TOP") * 8);
        zw = static_cast<int>(Bit("BOUNDS_AF_WIND_HEIGHT_WIDTH", "WIDTH") * 2);
        zh = static_cast<int>(Bit("BOUNDS_AF_WIND_HEIGHT_WIDTH", "HEIGHT") * 2);
    }
    if (zw == 0 || zh == 0)
        return;
    // The cell sizes go in place of the end points, which works because ScaleWindow multiplies
    // positions and sizes by the same factors. A size of 1 can round down to 0 here.
    ScaleWindow(x0, y0, zw, zh);
    for (int k = 0; k <= 4; ++k) {
        HorizontalLine(rgb, y0 + k * zh, 0xAAFFAA, x0, x0 + 4 * zw);
        VerticalLine(rgb, x0 + k * zw, 0xAAFFAA, y0, y0 + 4 * zh);
    }
}
