// Row time, the largest fine integration a row allows and the fixed
// read-out overhead, by part id. Family rules that need more than one
// register are small functions; everything else is a table row.
#include "misc_integ.h"
#include "misc_integ_p.h"

#include "misc_clock.h"
#include "misc_geometry.h"
#include "misc_helpers.h"
#include "misc_parts.h"
#include "misc_regcontrol.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

using namespace misc_integ;

// Computes how long a sensor row takes and how large the fine integration value may be, from
// part-specific register formulas. misc_computeRowTime gathers the shared inputs in a Row, tries
// the sensor-family rules and falls back to the line-length registers when they return a negative
// value. The two calculations call each other: rule_s asks for the fine limit, while limit_g40 and
// limit_g22 ask for the row time. This ends because the parts behind rule_s (7, 9, 17) differ from
// those behind the other two (22, 40, 73, 85), a separation that new parts must keep.
i64 rdf(_mi_camera_t *cam, const std::string &reg, const char *field, int useCache = 1)
{
    return _readRegister(cam, reg.c_str(), field, useCache);
}

// The second name is read without a test of its own, so it should be one the part has whenever the
// first is absent.
i64 first_of(_mi_camera_t *cam, const char *a, const char *b)
{
    return rd(cam, misc_has(cam, a) ? a : b);
}

// What the row rules share.
struct Row {
    _mi_sensorControl_t *r;
    _mi_camera_t *cam;
    mi_u32 part;
    // W, HB and P hold the window width, horizontal blanking and pixel clock speed; sd is the fine
    // value the row must have room for. row_of fills the struct by position, so the order of
    // members matters.
    i64 W, HB, P, skip, cols, sd;
};

Row row_of(_mi_sensorControl_t *r, mi_u32 part, int32_t shutterDelay, int32_t outWidth)
{
    Row x{r, r->camera, part, misc_getWindowWidth(r), misc_getHBlank(r), misc_getPixclkSpeed(r), 1, 0, shutterDelay};
    // Divides to the nearest whole number with an exact half going down, and never below 1. For an
    // output width of 1024, W 2048 gives 2, 1536 gives 1 and 1537 gives 2. An output width of 0 is
    // divided as 1.
    x.skip = std::max<i64>(1, (x.W + outWidth / 2 - 1) / std::max(outWidth, 1));
    // Rounded up to even: 2050 columns at skip 2 are 1025, counted as 1026.
    x.cols = (x.W / x.skip + 1) & ~1LL;
    return x;
}

i64 rd_seq(_mi_camera_t *cam)
{
    return first_of(cam, "RD_SEQ_LEN", "RESERVED_CORE_70");
}

i64 pdelay(_mi_camera_t *cam)
{
    return first_of(cam, "PDELAY_REG", "RESERVED_CORE_30");
}

bool read_mode_bit14(_mi_camera_t *cam)
{
    return (rd(cam, "READ_MODE_1") & 0x4000) != 0;
}

// Lengthens the row when the wanted fine value exceeds what it allows. For part 7 at skip 1, a row
// of 2000 allows (2000 - 548) / 4 = 363, so a fine value of 400 adds 4 * 37 and gives 2148, which
// allows exactly 400. The factor 4 undoes the shift by 2 in limit_by_part. At other skips the
// limit is 0 and the whole fine value is added.
i64 rule_s(const Row &x, i64 g)
{
    i64 d = misc_shutterDelayLimit(x.r, static_cast<int32_t>(g), static_cast<int32_t>(x.skip));
    return d < x.sd ? g + 4 * (x.sd - d) : g;
}

i64 rule_g12(const Row &x)
{
    i64 rb = rd(x.cam, "ROW_MODE:ROW_BIN"), cb = rd(x.cam, "COL_MODE:COL_BIN");
    i64 rdl = rd_seq(x.cam), ss = rd(x.cam, "SHUTTER_SEQ_LEN"), pd = pdelay(x.cam);
    static const i64 k[4] = {36, 20, 12, 8};
    // Column bin values above 3 use the last table entry, and blanking counts as at least 21.
    i64 v = std::max<i64>(x.HB, 21) + x.cols + k[std::min<i64>(cb, 3)] + pd + 2;
    i64 u = 4 * (rb + 1) * (ss + 1) + x.sd;
    // The longer of the column part and the shutter part sets the row, so sd matters only once u
    // passes v. With rb 0, rdl 99, v 1092 and u 200 the sum is 200 + 1092 + 5 = 1297, before
    // scaling by P.
    i64 m = 2 * (rb + 1) * (rdl + 1) + std::max(v, u) + 5 + (rb ? 16 : 0);
    return m * x.P;
}

i64 rule_g15(const Row &x)
{
    std::string m = mode_register(x.cam);
    i64 pw = rdf(x.cam, m, "POWER_MODE"), bin = rdf(x.cam, m, "BIN_EN");
    i64 dk = rd(x.cam, "DARK_ROWS_COLS_REG:DARK_COLS_ENABLE");
    // Descriptions without SAMP_DONE_REG get a fixed 184 in its place.
    i64 sd = misc_has(x.cam, "SAMP_DONE_REG") ? rd(x.cam, "SAMP_DONE_REG") + 1 : 184;
    i64 L = (dk == 0 || bin) ? 22 : 38;
    // The least blanking for the row. With pw 0, dk 1, bin 0 and sd 184 it is 38 + 184 + 16 + 80 =
    // 318.
    i64 r = L * (pw + 1) * dk + (bin + 1) * sd + (pw == 0 ? 16 : 0) + 80;
    // COLUMN_SKIP 0, 1 and 2 divide the width by 2, 4 and 8, and binning doubles that. The cap of
    // 30 keeps the shift within 64 bits.
    i64 B = rdf(x.cam, m, "COLUMN_SKIP_EN") ? (2LL << std::min<i64>(rdf(x.cam, m, "COLUMN_SKIP"), 30)) : 1;
    if (bin)
        B *= 2;
    i64 cc = ((x.W / B + 1) & ~1LL) + (rd(x.cam, "READ_MODE_B:OVER_SIZED") ? 8 : 0);
    // r is compared with blanking already multiplied by P, so r itself is not scaled.
    return cc * x.P + std::max(r, x.HB * x.P);
}

i64 shutter_seq_1(const Row &x)
{
    bool fallback = (x.part == 40 || x.part == 73) && !misc_has(x.cam, "SHUTTER_SEQ_LEN");
    return rd(x.cam, fallback ? "RESERVED_CORE_80" : "SHUTTER_SEQ_LEN") + 1;
}

i64 rule_g40(const Row &x)
{
    i64 cb1 = rd(x.cam, "COL_MODE:COL_BIN") + 1, rb1 = rd(x.cam, "ROW_MODE:ROW_BIN") + 1;
    i64 rd1 = rd_seq(x.cam) + 1, ss1 = shutter_seq_1(x), pd = pdelay(x.cam);
    i64 u = 2 * rd1 * rb1 + 64;
    i64 cx = 40 / cb1 + pd;
    i64 a = x.sd + 4 * ss1 * rb1 - x.cols / 2 + 99;
    // Without bit 14 this takes the larger of cx and a - 16, and as a contains sd, a large fine
    // value lengthens the row. With bit 14 set, sd has no influence.
    i64 o = read_mode_bit14(x.cam) ? cx + u : (cx < a - 15 ? a - 16 : cx) + u;
    // Blanking below o is replaced by it: with 1000 columns and o 200, HB 150 gives 1400, while HB
    // 250 gives 1502.
    return x.cols + (x.HB < o ? 2 * o : 2 * x.HB + 2);
}

// Same shape as rule_g40, but the two sequence lengths enter as read, without the added 1, and the
// constants differ. The formulas are not interchangeable.
i64 rule_g22(const Row &x)
{
    i64 rdl = rd_seq(x.cam), rb1 = rd(x.cam, "ROW_MODE:ROW_BIN") + 1, pd = pdelay(x.cam);
    i64 v = pd + 40 / (rd(x.cam, "COL_MODE:COL_BIN") + 1);
    i64 a = x.sd + 4 * rd(x.cam, "SHUTTER_SEQ_LEN") * rb1 - x.cols / 2 + 57;
    i64 w = 8 * rdl * rb1 + 46 + (read_mode_bit14(x.cam) ? v : (v < a - 15 ? a - 16 : v));
    return x.cols + (x.HB < w ? 2 * w : 2 * x.HB + 2);
}

// A non-zero skip halves the window whatever its value, so 1 and 3 give the same width.
i64 column_window(const Row &x, i64 skip)
{
    i64 cw = rd(x.cam, "COL_WINDOW_SIZE_REG");
    return skip ? cw / 2 : cw;
}

// misc_computeRowTime answers 1 for these parts without evaluating a rule.
const std::initializer_list<mi_u32> kNoRowTime = {4,  5,  6,  11, 18, 19, 21,  26,  29,  30, 31,
                                                  32, 35, 36, 71, 81, 86, 103, 110, 111, 114};

// The registers a row of the line-length parts is counted in, by part id;
// which of them a row uses is chosen by the context, the firmware or what
// the description has (row_time_line_length). Other parts read
// LINE_LENGTH_PCK.
struct LineLengths {
    std::initializer_list<mi_u32> parts;
    std::initializer_list<const char *> names;
};

// The position of a name is part of its meaning, since the readers pick by index. Part 44 uses 2 *
// camera + context for the first four and slot 4 without firmware; the group starting at 64 uses
// slot 1 for context B; the group starting at 58 passes both names to misc_readFirst.
const LineLengths kLineLengths[] = {
    {{44},
     {"CAM1_CTX_A_LINE_LENGTH_PCK", "CAM1_CTX_B_LINE_LENGTH_PCK", "CAM2_CTX_A_LINE_LENGTH_PCK",
      "CAM2_CTX_B_LINE_LENGTH_PCK", "FAR1.LINE_LENGTH_PCK"}},
    {{58, 83, 88, 94, 113}, {"LINE_LENGTH_PCK", "LINE_LENGTH_PCK_"}},
    {{64, 65, 84, 89, 91, 92, 98, 108}, {"LINE_LENGTH_PCK", "LINE_LENGTH_PCK_CB"}},
    {{95, 99}, {"CAM_EXP_CTRL_LINE_LENGTH_PCK"}},
};
const std::initializer_list<const char *> kPlainLine = {"LINE_LENGTH_PCK"};

std::initializer_list<const char *> line_lengths(mi_u32 part)
{
    for (const LineLengths &l : kLineLengths)
        if (misc_partIn(part, l.parts))
            return l.names;
    return kPlainLine;
}

bool has_row_time(mi_u32 part)
{
    return part >= 3 && part <= 118 && !misc_partIn(part, kNoRowTime);
}

i64 line_length_44(const Row &x, const char *const *names)
{
    if (misc_isFirmwareRunning(x.cam)) {
        // Camera 1 in context B selects index 3, CAM2_CTX_B_LINE_LENGTH_PCK; other camera values
        // count as 0.
        int cam = misc_getActiveCam(x.r) == 1 ? 1 : 0;
        return rd(x.cam, names[2 * cam + (x.r->context_b ? 1 : 0)]);
    }
    return misc_has(x.cam, names[4]) ? rd(x.cam, names[4]) : 1;
}

i64 line_length_by_address(const Row &x, const char *const *names)
{
    mi_u32 v = 0;
    if (misc_readFirst(x.cam, {names[0], names[1]}, &v))
        return v;
    // Last resort when neither name can be read: the register is read by address. If that fails
    // too the length is 0, which at_least_1 turns into a row time of 1.
    if (mi_ReadSensorRegAddr(x.cam, 0, 0, 0x300C, 0, &v) != MI_CAMERA_SUCCESS)
        v = 0;
    return v;
}

bool version_above_6(const Row &x)
{
    return x.r->sensor && x.r->sensor->version > 6;
}

i64 row_time_sensor_family(const Row &x)
{
    _mi_camera_t *cam = x.cam;
    switch (x.part) {
    case 3:
    case 10:
        return (column_window(x, rd(cam, "READ_MODE_REG:COLUMN_SKIP")) + x.HB + 113) * x.P;
    case 7:
        return rule_s(x, x.cols + std::max<i64>(x.HB, 19) + 225);
    case 8:
    case 14:
        return (column_window(x, rdf(cam, mode_register(cam), "COLUMN_SKIP")) + x.HB +
                (rd(cam, "READ_MODE_B:OVER_SIZED") ? 8 : 0)) *
               x.P;
    case 9:
        return rule_s(x, x.cols + std::max<i64>(x.HB, 17) + 306);
    case 12:
        return rule_g12(x);
    case 13:
    case 28:
    case 49:
    case 53:
        // Uses W directly, so for these parts the row time depends on neither the output width nor
        // the fine value.
        return std::max<i64>(x.HB, 44) + ((x.W + 1) & ~1LL);
    case 15:
    case 16:
    case 20:
        return rule_g15(x);
    case 17:
        return rule_s(x, (x.HB + x.cols + 121) * x.P);
    case 22:
        return version_above_6(x) ? rule_g40(x) : rule_g22(x);
    case 40:
    case 73:
    case 85:
        return rule_g40(x);
    case 24:
        // Compares the latched pin with its inversion bit: equal values give 1716, different ones
        // 1728.
        return rd(cam, "LATCHED_PIN_STATUS:NTSC_PAL_SEL") == rd(cam, "INV_LAT_PINS:INV_NTSC_PAL_SEL") ? 1716 : 1728;
    default:
        // Tells misc_computeRowTime to use the line-length registers, so a rule above must not
        // return a negative time.
        return -1;
    }
}

i64 row_time_line_length(const Row &x)
{
    // The pointer goes into the tables at namespace scope, so it stays valid after the temporary
    // list is gone.
    const char *const *names = line_lengths(x.part).begin();
    if (x.part == 44)
        return line_length_44(x, names) * x.P;
    if (misc_partIn(x.part, {58, 83, 88, 94, 113}))
        return line_length_by_address(x, names) * x.P;
    if (misc_partIn(x.part, {64, 65, 84, 89, 91, 92, 98, 108}))
        return rd(x.cam, names[x.r->context_b ? 1 : 0]) * x.P;
    // Multiplying before dividing keeps the fraction: 1003 * 2 / 4 is 501, while 1003 / 4 * 2
    // would be 500.
    if (x.part == 102)
        return rd(x.cam, names[0]) * x.P / 4;
    return rd(x.cam, names[0]) * x.P;
}

// The lower bound lets callers such as misc_setSnapshotShutterWidth divide by a row time.
int32_t at_least_1(i64 v)
{
    return static_cast<int32_t>(std::clamp<i64>(v, 1, INT32_MAX));
}

// ---- fine-integration limit --------------------------------------------------

i64 limit_mode_8(const Row &x, i64 rt)
{
    std::string m = mode_register(x.cam);
    i64 s = 3 * rd(x.cam, "RST_DONE_REG") + 20 * rd(x.cam, "DARK_ROWS_COLS_REG:DARK_COLS_ENABLE");
    i64 h = ((rd(x.cam, "SAMP_DONE_REG") + 1) & ~1LL) + s + 55;
    // In power mode s is taken off a second time, plus 8. With s 30, h 185, rt 1185 and P 1 the
    // limit is 1000, or 962 in power mode.
    return (rt - (rdf(x.cam, m, "POWER_MODE") ? h + s + 8 : h)) / std::max<i64>(x.P, 1);
}

i64 limit_g12(const Row &x, i64 rt)
{
    i64 rb = rd(x.cam, "ROW_MODE:ROW_BIN");
    // rule_g12 scaled its sum by P, so the row time is divided by P again before the offsets
    // apply.
    return rt / std::max<i64>(x.P, 1) + (rb == 0 ? 16 : 0) +
           (2 * rb + 2) * (2 * rd(x.cam, "SHUTTER_SEQ_LEN") - rd_seq(x.cam) + 1) - 21;
}

i64 limit_g15(const Row &x, i64 rt)
{
    std::string m = mode_register(x.cam);
    i64 bin = rdf(x.cam, m, "BIN_EN"), pw = rdf(x.cam, m, "POWER_MODE");
    return rt - ((bin + 1) * (2 * rd(x.cam, "RST_DONE_REG") + 2) + (bin + 1) * (rd(x.cam, "SAMP_DONE_REG") + 1) +
                 3 * pw + (pw == 0 ? 12 : 0) + 14);
}

// Row time at the sensor's own width with no fine value, so the limit does not depend on the value
// being checked.
i64 row_time_0(const Row &x)
{
    return misc_computeRowTime(x.r, 0, static_cast<int32_t>(x.r->camera->sensor->width));
}

i64 limit_g40(const Row &x)
{
    i64 rb1 = rd(x.cam, "ROW_MODE:ROW_BIN") + 1;
    if (misc_getShutterWidth(x.r) < 3)
        return row_time_0(x) / 2 - 2 * rd_seq(x.cam) * rb1 - 232;
    Row out = row_of(x.r, x.part, 0, static_cast<int32_t>(x.r->camera->sensor->width));
    // This is rule_g40 solved for sd: the largest fine value for which a - 16 does not exceed cx,
    // so the row need not grow. The 83 is 99 - 16 from there, so the constants must change
    // together.
    return pdelay(x.cam) + 40 / (rd(x.cam, "COL_MODE:COL_BIN") + 1) - 4 * shutter_seq_1(x) * rb1 +
           (x.W / out.skip + 1) / 2 - 83;
}

i64 limit_g22(const Row &x)
{
    i64 v = row_time_0(x) / 2;
    if (misc_getShutterWidth(x.r) <= 4)
        v -= 8 * rd_seq(x.cam) * (rd(x.cam, "ROW_MODE:ROW_BIN") + 1) + 40;
    return v;
}

// For these parts the limit is the row time less FINE_INTEGRATION_TIME_MAX_MARGIN, at whatever
// skip the caller passes.
const std::initializer_list<mi_u32> kMarginLimit = {25, 27, 33, 34, 37, 41, 42, 43, 45, 48, 50,  51,  52,
                                                    57, 59, 60, 63, 64, 65, 67, 69, 70, 77, 78,  80,  82,
                                                    84, 87, 88, 89, 90, 91, 92, 93, 96, 98, 100, 102, 108};

i64 limit_by_part(const Row &x, i64 rt)
{
    switch (x.part) {
    case 3:
    case 10:
    case 17:
        // The shift by 2 pairs with the factor 4 in rule_s, which part 17 uses.
        return (rt - 444) >> 2;
    case 7:
        return (rt - 548) >> 2;
    case 9:
        return (rt - 617) >> 2;
    case 8:
        return limit_mode_8(x, rt);
    case 12:
        return limit_g12(x, rt);
    case 14:
    case 20:
    case 24:
        return (rt / std::max<i64>(x.P, 1) - 111) / 2;
    case 15:
    case 16:
        return limit_g15(x, rt);
    case 22:
    case 85:
        // With this bit set the row rules ignore sd, so a fixed limit is used instead of one taken
        // from the row.
        if (read_mode_bit14(x.cam))
            return 8191;
        return x.part == 85 || version_above_6(x) ? limit_g40(x) : limit_g22(x);
    case 40:
    case 73:
        return limit_g40(x);
    case 49:
    case 53:
        return rt;
    default:
        return 0;
    }
}

i64 limit_to_register(_mi_camera_t *cam, i64 v)
{
    if (!misc_has(cam, "SHUTTER_DELAY_REG"))
        return v;
    const _mi_reg_data_t *reg = mi_FindRegister(cam, "SHUTTER_DELAY_REG");
    // The limit may not exceed what the register field holds: with a mask of 0x1FFF, 9000 becomes
    // 8191.
    return reg ? std::min<i64>(v, reg->mask) : v;
}

} // namespace

int32_t misc_computeRowTime(_mi_sensorControl_t *record, int32_t shutterDelay, int32_t outWidth)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 1;
    mi_u32 part = misc_integPartId(record);
    if (!has_row_time(part))
        return 1;
    Row x = row_of(record, part, shutterDelay, outWidth);
    i64 v = row_time_sensor_family(x);
    return at_least_1(v >= 0 ? v : row_time_line_length(x));
}

std::vector<const char *> misc_rowTimeRegisters(_mi_sensorControl_t *record)
{
    if (!record || !record->camera || !record->camera->sensor)
        return {};
    // The registers are those the time of one row of the present rows reads,
    // found by reading them: the rule chooses by part, context and mode, and
    // a list kept beside it would fall behind. A context or mode register is
    // read to make the choice, so a write of one recomputes too.
    misc_readRecorder reads;
    // Called for its register reads and not for its result; `reads` has to exist before this call
    // to record them.
    misc_computeExposureTime(record, 1, 0);
    std::vector<const char *> names = reads.names();
    // Every line length and divider the record's context may choose: the
    // record, not a register, holds that choice.
    std::vector<const char *> choices = misc_pixclkSpeedChoices(record);
    if (has_row_time(misc_integPartId(record)))
        choices.insert(choices.end(), line_lengths(misc_integPartId(record)));
    // Compared without regard to case against the growing list, so a name already read or added is
    // not listed twice.
    for (const char *name : choices)
        if (std::none_of(names.begin(), names.end(), [name](const char *n) { return osal_stricmp(n, name) == 0; }))
            names.push_back(name);
    return names;
}

int32_t misc_shutterDelayLimit(_mi_sensorControl_t *record, int32_t rowTime, int32_t skip)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    mi_u32 part = misc_integPartId(record);
    // Built with a fine value of 0 and the sensor's width. The `skip` argument is separate from
    // the one row_of derives.
    Row x = row_of(record, part, 0, static_cast<int32_t>(record->camera->sensor->width));
    if (misc_partIn(part, kMarginLimit)) {
        i64 margin =
            misc_has(x.cam, "FINE_INTEGRATION_TIME_MAX_MARGIN") ? rd(x.cam, "FINE_INTEGRATION_TIME_MAX_MARGIN") : 0;
        return to_int32(limit_to_register(x.cam, rowTime - margin));
    }
    // Parts without a margin rule allow fine integration at skip 1 only.
    if (skip != 1)
        return 0;
    return to_int32(limit_to_register(x.cam, limit_by_part(x, rowTime)));
}

int32_t misc_overheadTime(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    mi_u32 part = misc_integPartId(record);
    if (misc_partIn(part, {3, 10, 13, 17, 28, 49, 53, 64, 65, 84, 89, 91, 92, 98, 108}))
        return 224;
    if (part == 7 || part == 9)
        return 180;
    if (part == 8)
        return 64;
    if (misc_partIn(part, {14, 20, 24}))
        return 112;
    if (part == 15 || part == 16)
        return 260;
    if (!misc_partIn(part, {12, 22, 40, 73, 85}))
        return 0;
    i64 rb = rd(cam, "ROW_MODE:ROW_BIN"), rdl = rd_seq(cam);
    // Without the named field, the end value is taken from bits 8 to 15 of the reserved register:
    // 0x1234 yields 0x12.
    i64 re = misc_has(cam, "RD_ROW_EN_TIMING:END") ? rd(cam, "RD_ROW_EN_TIMING:END")
                                                   : (rd(cam, "RESERVED_CORE_72") >> 8) & 0xFF;
    i64 se = misc_has(cam, "SHUTTER_ROW_EN_TIMING:END") ? rd(cam, "SHUTTER_ROW_EN_TIMING:END")
                                                        : (rd(cam, "RESERVED_CORE_82") >> 8) & 0xFF;
    // With rdl 99, se 50, re 40 and rb 0 this is 2 * 110 = 220 times the clock speed; rb 1 adds 16
    // + 200 and makes it 436.
    return to_int32(((rb ? 16 : 0) + 2 * (rdl + 1) * rb + 2 * (se + rdl - re + 1)) * misc_getPixclkSpeed(record));
}
