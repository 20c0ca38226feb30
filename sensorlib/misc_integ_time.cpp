// Exposure and frame times in seconds, the fine value the registers can
// take, and the search from seconds to rows plus fine value. Clock counts
// are kept in 64 bits or doubles: a long exposure at a fast master clock
// does not fit 32 bits.
#include "misc_integ.h"
#include "misc_integ_p.h"

#include "misc_clock.h"
#include "misc_geometry.h"
#include "misc_helpers.h"
#include "misc_parts.h"
#include "misc_regcontrol.h"

#include "devicelib/mi_imagetypes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <climits>
#include <string>

namespace {

using namespace misc_integ;

double per_clock(const _mi_sensorControl_t *r, double clocks)
{
    return r->master_clock > 0 ? clocks / r->master_clock : 0.0;
}

int32_t out_width(const _mi_sensorControl_t *r)
{
    return static_cast<int32_t>(r->camera->sensor->width);
}

const std::initializer_list<mi_u32> kFloorSearch = {
    23, 25, 27, 33, 34, 37, 38, 39, 41, 42, 43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55, 56, 57,
    58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68,  69,  70,  72,  74,  75,  76,  77,  78,  79,  80,  82,  83, 84, 87,
    88, 89, 90, 91, 92, 93, 94, 96, 97, 98, 100, 101, 102, 104, 106, 107, 108, 109, 112, 113, 115, 116, 117};

const std::initializer_list<mi_u32> kConstantExposure = {4,  5,  6,  11, 18, 19, 21, 26, 29,
                                                         30, 31, 32, 35, 36, 81, 86, 114};

// How the fine value enters the exposure time: taken off the rows in steps
// of four clocks or of pixel clocks, or added to them in pixel clocks. The
// search from a time back to rows and fine value reads the same rule, so
// that the fine value it finds is the one the time was computed from.
enum class FineRule { LessFour, LessPixclk, PlusPixclk };

FineRule fine_rule(mi_u32 part)
{
    if (misc_partIn(part, {3, 7, 9, 10, 13, 17, 28, 49, 53}))
        return FineRule::LessFour;
    if (misc_partIn(part, {8, 12, 14, 15, 16, 20, 22, 24, 40, 73, 85}))
        return FineRule::LessPixclk;
    return FineRule::PlusPixclk;
}

const std::initializer_list<mi_u32> kFrameLengthParts = {
    23, 25, 27, 33, 34, 37, 38, 39, 41,  42,  43,  45,  46,  47,  48,  50,  51,  52,  55, 56,
    57, 59, 60, 61, 62, 63, 66, 67, 68,  69,  70,  72,  74,  75,  76,  77,  78,  79,  80, 82,
    87, 88, 89, 90, 93, 96, 97, 98, 100, 101, 102, 104, 106, 107, 109, 112, 115, 116, 117};

// The larger of the frame length and the coarse integration, in rows.
// An integration longer than the frame stretches it; with `oneRow` the
// integration counts as one row, as in the general rule, so that a caller
// choosing an integration sees the frame its blanking sets.
i64 frame_lines(_mi_camera_t *cam, const char *frameLength, const char *coarse, int useCache, bool oneRow)
{
    i64 integration = oneRow ? 1 : rd(cam, coarse, useCache);
    return std::max(rd(cam, frameLength, useCache), integration);
}

const char *first_present(_mi_camera_t *cam, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (misc_has(cam, n))
            return n;
    return *names.begin();
}

i64 frame_lines_44(_mi_sensorControl_t *r, bool oneRow)
{
    _mi_camera_t *cam = r->camera;
    if (misc_isFirmwareRunning(cam)) {
        bool second = misc_getActiveCam(r) == 1, b = r->context_b != 0;
        static const char *const fl[4] = {"CAM1_CTX_A_FRAME_LENGTH_LINES", "CAM1_CTX_B_FRAME_LENGTH_LINES",
                                          "CAM2_CTX_A_FRAME_LENGTH_LINES", "CAM2_CTX_B_FRAME_LENGTH_LINES"};
        static const char *const ci[4] = {"CAM1_CTX_A_COARSE_INTEGRATION_TIME", "CAM1_CTX_B_COARSE_INTEGRATION_TIME",
                                          "CAM2_CTX_A_COARSE_INTEGRATION_TIME", "CAM2_CTX_B_COARSE_INTEGRATION_TIME"};
        int i = (second ? 2 : 0) + (b ? 1 : 0);
        return frame_lines(cam, fl[i], ci[i], 1, oneRow);
    }
    if (!misc_has(cam, "FAR1.FRAME_LENGTH_LINES"))
        return -1;
    return frame_lines(cam, "FAR1.FRAME_LENGTH_LINES", "FAR1.COARSE_INTEGRATION_TIME", 1, oneRow);
}

double frame_time_24(_mi_camera_t *cam)
{
    bool ntsc = rd(cam, "LATCHED_PIN_STATUS:NTSC_PAL_SEL") == rd(cam, "INV_LAT_PINS:INV_NTSC_PAL_SEL");
    bool blank = rd(cam, "CHIP_CR:BLK_2ND_VBLANK") != 0;
    if (ntsc)
        return blank ? 0.03336666666670003 : 0.016683333333350016;
    return blank ? 0.04 : 0.02;
}

i64 mode_field(_mi_camera_t *cam, const std::string &m, const char *field, int useCache = 1)
{
    return _readRegister(cam, m.c_str(), field, useCache);
}

i64 oversized_trim(_mi_camera_t *cam)
{
    return rd(cam, "READ_MODE_B:OVER_SIZED") ? 0 : 8;
}

// The blanking rows the general rule adds to the vertical blanking, by
// family; `direct` is set when the frame is rt x max(vb, r) with no more steps.
i64 extended_vblank(_mi_sensorControl_t *r, mi_u32 part, i64 vb, i64 H, bool *direct)
{
    _mi_camera_t *cam = r->camera;
    i64 ht = r->camera->sensor->height;
    if (part == 3 || part == 10) {
        i64 ws = rd(cam, "ROW_WINDOW_SIZE_REG");
        return vb + (rd(cam, "READ_MODE_REG:ROW_SKIP") ? ws / 2 : ws);
    }
    if (part == 8 || part == 14) {
        i64 ws = rd(cam, "ROW_WINDOW_SIZE_REG");
        return vb + (mode_field(cam, mode_register(cam), "ROW_SKIP", soc_cache(cam)) ? ws / 2 : ws) -
               oversized_trim(cam) + 7;
    }
    if (misc_partIn(part, {12, 22, 40, 73, 85})) {
        i64 d = 2 * (rd(cam, "ROW_MODE:ROW_SKIP") + 1);
        return vb + 2 * ((H + d - 1) / d);
    }
    if (misc_partIn(part, {15, 16, 20})) {
        std::string m = mode_register(cam);
        i64 o = mode_field(cam, m, "ROW_SKIP_EN", soc_cache(cam))
                    ? 2LL << std::min<i64>(mode_field(cam, m, "ROW_SKIP"), 30)
                    : 1;
        if (mode_field(cam, m, "BIN_EN"))
            o *= 2;
        return vb + H / o - oversized_trim(cam) + 7;
    }
    if (part == 24) {
        if (rd(cam, "CHIP_CR:DOUT_SEL") == 2) {
            vb += H / 2;
            if (rd(cam, "CHIP_CR:BLK_2ND_VBLANK")) {
                *direct = true;
                return 2 * vb + 1;
            }
            return vb;
        }
        *direct = true;
        return vb + ht + 1;
    }
    return vb + ht;
}

double frame_time_general(_mi_sensorControl_t *r, mi_u32 part, i64 rt, int32_t useOneRow)
{
    _mi_camera_t *cam = r->camera;
    if (rt <= 1)
        return per_clock(r, static_cast<double>(cam->sensor->width) * cam->sensor->height);
    i64 H = misc_getWindowHeight(r) + 1;
    i64 rows = (useOneRow ? 1 : static_cast<i64>(misc_getShutterWidth(r))) + 1;
    bool direct = false;
    i64 vb = extended_vblank(r, part, static_cast<i64>(misc_getVBlank(r)), H, &direct);
    double frame =
        direct ? static_cast<double>(rt) * std::max(vb, rows) : static_cast<double>(rt) * std::max(vb + 1, rows);
    if (!direct && misc_partIn(part, {8, 15, 16, 20}))
        frame += static_cast<double>(misc_getPixclkSpeed(r)) * rd(cam, "EXTRA_DELAY_REG");
    return per_clock(r, frame);
}

// Frame length in rows for the families that state it; -1 for the general rule.
i64 stated_frame_lines(_mi_sensorControl_t *r, mi_u32 part, bool oneRow)
{
    _mi_camera_t *cam = r->camera;
    if (part == 44)
        return frame_lines_44(r, oneRow);
    if (part == 54)
        return frame_lines(cam, "FRAME_LENGTH_LINES", "COARSE_INTEGRATION_TIME", soc_cache(cam), oneRow) *
               (r->interlaced ? 2 : 1);
    if (misc_partIn(part, {58, 83, 94, 113}))
        return frame_lines(
            cam, first_present(cam, {"FRAME_LENGTH_LINES_", "FRAME_LENGTH_LINES", "FRAME_LENGTH_LINES__"}),
            first_present(cam, {"COARSE_INTEGRATION_TIME_", "COARSE_INTEGRATION_TIME", "COARSE_INTEGRATION_TIME__"}),
            1, oneRow);
    if (misc_partIn(part, kFrameLengthParts))
        return frame_lines(cam, "FRAME_LENGTH_LINES", "COARSE_INTEGRATION_TIME", soc_cache(cam), oneRow);
    return -1;
}

i64 fine_floor_44(_mi_sensorControl_t *r)
{
    _mi_camera_t *cam = r->camera;
    if (misc_has(cam, "FAR1.FINE_INTEGRATION_TIME_MIN"))
        return rd(cam, "FAR1.FINE_INTEGRATION_TIME_MIN");
    if (!misc_isFirmwareRunning(cam))
        return 0;
    static const char *const names[4] = {"CAM1_CTX_A_FINE_ITMIN", "CAM1_CTX_B_FINE_ITMIN", "CAM2_CTX_A_FINE_ITMIN",
                                         "CAM2_CTX_B_FINE_ITMIN"};
    return rd(cam, names[(misc_getActiveCam(r) == 1 ? 2 : 0) + (r->context_b ? 1 : 0)]);
}

const std::initializer_list<mi_u32> kDefaultFineFloor = {23, 38, 39, 46, 47, 54, 55, 56,  61,  62,
                                                         66, 68, 72, 74, 75, 76, 79, 104, 106, 115};
const std::initializer_list<mi_u32> kMinFineFloor = {25, 27, 33, 34, 37, 41, 42, 43, 45, 48, 50, 51, 52, 57, 59,
                                                     60, 63, 67, 69, 70, 77, 78, 80, 82, 87, 88, 90, 93, 96, 100};

// The requested fine value in register units and the family's floor.
void convert_fine(_mi_sensorControl_t *r, mi_u32 part, i64 *b, i64 *floor)
{
    _mi_camera_t *cam = r->camera;
    *floor = 0;
    // The search counts the fine value in clocks; the register counts it in
    // the steps the exposure time counts it in.
    if (fine_rule(part) == FineRule::LessFour)
        *b >>= 2;
    else
        *b /= std::max<i64>(misc_getPixclkSpeed(r), 1);
    if (part == 15 || part == 16) {
        if (*b >= 1506 && *b < 1938)
            *b = 1504;
    } else if (misc_partIn(part, kDefaultFineFloor))
        *floor = misc_has(cam, "FINE_INTEGRATION_TIME") ? _getRegDefault(cam, "FINE_INTEGRATION_TIME") : 733;
    else if (misc_partIn(part, kMinFineFloor))
        *floor = rd(cam, "FINE_INTEGRATION_TIME_MIN");
    else if (part == 44)
        *floor = fine_floor_44(r);
}

// The master-clock periods of a time. A time computed from a whole count of
// clocks comes back through two roundings, its division by the clock and
// this product, and may land a hair below the count; truncated, it would
// lose that clock and, on a whole row, the row. A product within a few units
// in the last place of a whole count is that count; any other is truncated.
double whole_clocks(double masterClock, double seconds)
{
    double clocks = masterClock * seconds;
    double nearest = std::round(clocks);
    if (std::fabs(clocks - nearest) <= std::fabs(nearest) * 4 * DBL_EPSILON)
        return nearest;
    return std::trunc(clocks);
}

// The co-processor reports its exposure in microseconds.
double coprocessor_exposure(_mi_camera_t *cam)
{
    return static_cast<double>(rd(cam, "AE_EXP_TIME")) / 1e6;
}

} // namespace

double misc_computeExposureTime(_mi_sensorControl_t *record, mi_u32 rows, mi_u32 fine)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0.0;
    mi_u32 part = misc_integPartId(record);
    if (part < 3 || part > 118 || misc_partIn(part, kConstantExposure))
        return 1.0 / 30;
    if (misc_partIn(part, {71, 103, 110, 111}))
        return coprocessor_exposure(record->camera);
    double rt = misc_computeRowTime(record, static_cast<int32_t>(fine), out_width(record));
    double ov = misc_overheadTime(record);
    double P = misc_getPixclkSpeed(record);
    double f = fine;
    switch (fine_rule(part)) {
    case FineRule::LessFour:
        return per_clock(record, rt * rows - ov - 4 * f);
    case FineRule::LessPixclk:
        return per_clock(record, rt * rows - ov - P * f);
    case FineRule::PlusPixclk:
        break;
    }
    return per_clock(record, rt * rows + P * f);
}

double misc_computeFrameTime(_mi_sensorControl_t *record, int32_t useOneRow)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0.0;
    mi_u32 part = misc_integPartId(record);
    _mi_camera_t *cam = record->camera;
    if (part == 24 && rd(cam, "CHIP_CR:DOUT_SEL") <= 1)
        return frame_time_24(cam);
    if (misc_partIn(part, {71, 103, 111}))
        return 0.0;
    i64 rt = misc_computeRowTime(record, static_cast<int32_t>(misc_getShutterDelay(record)), out_width(record));
    i64 lines = stated_frame_lines(record, part, useOneRow != 0);
    if (lines >= 0)
        return per_clock(record, static_cast<double>(lines) * rt);
    return frame_time_general(record, part, rt, useOneRow);
}

int32_t misc_constrainShutterDelay(_mi_sensorControl_t *record, int32_t rows, int32_t fine)
{
    if (!record || !record->camera || !record->camera->sensor)
        return fine;
    mi_u32 part = misc_integPartId(record);
    int32_t width = out_width(record);
    i64 rt0 = misc_computeRowTime(record, 0, width);
    i64 skip = (misc_getWindowWidth(record) + width / 2 - 1) / std::max(width, 1);
    i64 lim = 0;
    if (skip == 1)
        lim = std::max<i64>(0, misc_shutterDelayLimit(record, static_cast<int32_t>(rt0), 1));
    i64 b = fine, g = 0;
    convert_fine(record, part, &b, &g);
    if (part == 7)
        g = (rows > 255 && record->sensor && record->sensor->version == 0 && skip == 1) ? std::min<i64>(lim, 240) : 0;
    return to_int32(std::max(g, std::min(lim, b)));
}

int32_t misc_findExposureRegisters(_mi_sensorControl_t *record, double seconds, mi_u32 *rows, int32_t *fine)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    mi_u32 part = misc_integPartId(record);
    double clocks = whole_clocks(record->master_clock, seconds);
    // A typed or scripted time can be anything; one that is not a number (or
    // an endless one without a clock) is no time at all.
    if (std::isnan(clocks))
        clocks = 0;
    double rt = misc_computeRowTime(record, 0, out_width(record));
    // Rows and a fine value that adds to them are found from below, rows
    // that a fine value shortens from above; an overhead counts only where
    // the exposure time takes it off.
    const bool adds = fine_rule(part) == FineRule::PlusPixclk;
    double ov = adds ? 0 : misc_overheadTime(record);
    bool floorRule = adds && misc_partIn(part, kFloorSearch);
    double wanted = floorRule ? std::floor((clocks + ov) / rt) : std::ceil((clocks + ov) / rt);
    bool hdr = misc_partIn(part, kFloorSearch) && record->altm_active;
    double lo = hdr ? record->min_integ_rows_hdr : record->min_integ_rows;
    double hi = static_cast<mi_u32>(hdr ? record->max_integ_rows_hdr : record->max_integ_rows);
    double n = std::max(std::min(wanted, hi), lo);
    mi_u32 r = static_cast<mi_u32>(std::clamp(n, 0.0, 4294967295.0));
    double f = floorRule ? clocks - rt * r - ov : rt * r - ov - clocks;
    int32_t fv =
        misc_constrainShutterDelay(record, static_cast<int32_t>(std::min<mi_u32>(r, INT32_MAX)),
                                   static_cast<int32_t>(std::clamp(std::trunc(f), -2147483648.0, 2147483647.0)));
    if (rows)
        *rows = r;
    if (fine)
        *fine = fv;
    return fv;
}
