// Clock readers and the master-clock detection.
#include "misc_clock.h"

#include "misc_geometry.h"
#include "misc_helpers.h"
#include "misc_integ.h"
#include "misc_parts.h"
#include "misc_regcontrol.h"
#include "misc_stream.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>

namespace {

using Parts = std::initializer_list<mi_u32>;

// The SMIA-style register maps: clock trees set by VT and OP dividers.
const Parts kSmiaStyle = {25, 27, 33, 34, 41, 42, 43, 48, 50, 51, 52, 57, 59, 60, 63, 67, 69, 70,
                          77, 78, 80, 82, 87, 88, 90, 93, 96, 97, 100, 101, 102, 107, 109, 112, 116, 117};

// Parts whose divider is the plain speed-control register.
const Parts kPlainDivider = {9,  10, 11, 13, 17, 18, 19, 21, 26, 28, 29, 30, 31, 32,  35,  36,  49,  53,  58,
                             64, 65, 71, 81, 83, 86, 91, 92, 94, 95, 98, 99, 103, 105, 108, 110, 111, 113, 114};

// Clamps to 0..INT32_MAX, so a clock too large for the record saturates instead of wrapping. NaN
// is tested first because the clamp would let it through to a cast that is undefined for it.
int32_t to_int32(double v)
{
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(v, 0.0, hi));
}

// A divisor read as 0 counts as 1: the factor it stands for is then left
// out rather than made infinite.
double ratio(double num, double den)
{
    return den == 0 ? num : num / den;
}

// ---- pixel-clock divider ---------------------------------------------------------

// How a part divides its output's pixel clock.
enum class Divider { SpeedControl, TwoContext, PixelClockControl, Halved, ParallelPort, CameraSet, RowSpeed };

const char *const kSpeedControl = "PIXCLK_SPEED_CTRL_REG";
const char *const kPixelClockDivide = "PIXEL_CLOCK_CONTROL:DIVIDE";
const char *const kParallelEnable = "RESET_REGISTER:PARALLEL_EN";

// The tests run in order and the first match wins. Parts outside 8..117 count as plain
// speed-control parts, and whatever no list names falls to RowSpeed. Parts 46 and 56 change kind
// with the active camera: CameraSet while it is 1, RowSpeed otherwise, so the answer must not be
// kept across a camera switch.
Divider divider_of(_mi_sensorControl_t *record, mi_u32 part)
{
    if (part < 8 || part > 117 || misc_partIn(part, kPlainDivider))
        return Divider::SpeedControl;
    if (misc_partIn(part, {8, 15, 16, 20}))
        return Divider::TwoContext;
    if (misc_partIn(part, {12, 22, 40, 73, 85}))
        return Divider::PixelClockControl;
    if (part == 14 || part == 24)
        return Divider::Halved;
    if (part == 84 || part == 89)
        return Divider::ParallelPort;
    if (part == 44 || ((part == 46 || part == 56) && misc_getActiveCam(record) == 1))
        return Divider::CameraSet;
    return Divider::RowSpeed;
}

const char *context_read_mode(_mi_camera_t *cam)
{
    return misc_readOr0(cam, "CONTEXT_CONTROL:READ_MODE_CONTEXT") ? "READ_MODE_B" : "READ_MODE_A";
}

// Joins the two names into the REG:BITFIELD form the readers take, so a register picked at run
// time, such as READ_MODE_A, can be combined with a fixed field name.
mi_u32 field_of(_mi_camera_t *cam, const char *reg, const char *field)
{
    char name[2 * MISC_NAME_SIZE];
    snprintf(name, sizeof name, "%s:%s", reg, field);
    return misc_readOr0(cam, name);
}

int32_t two_context_divider(_mi_camera_t *cam)
{
    // A speed of 0 counts as 1, which keeps the divider at 1 or more. Speed 2 with POWER_MODE 1
    // gives 2 * (1 + 1) = 4, and 8 on an on-chip-processor sensor.
    mi_u32 speed = std::max(1u, misc_readOr0(cam, "PIXCLK_SPEED_CTRL_REG:PIXCLK_SPEED"));
    int32_t d = static_cast<int32_t>(speed * (field_of(cam, context_read_mode(cam), "POWER_MODE") + 1));
    return mi_IsSOC(cam) ? 2 * d : d;
}

// The low-power bit and the row speed of each camera and context behind a
// co-processor: camera 1 context A, B, then camera 2.
const char *const kCameraSetDividers[] = {
    "CAM1_CTX_A_READ_MODE:CAM1_CTX_A_LOW_POWER", "CAM1_CTX_A_ROW_SPEED",
    "CAM1_CTX_B_READ_MODE:CAM1_CTX_B_LOW_POWER", "CAM1_CTX_B_ROW_SPEED",
    "CAM2_CTX_A_READ_MODE:CAM2_CTX_A_LOW_POWER", "CAM2_CTX_A_ROW_SPEED",
    "CAM2_CTX_B_READ_MODE:CAM2_CTX_B_LOW_POWER", "CAM2_CTX_B_ROW_SPEED",
};

int32_t camera_set_divider(_mi_sensorControl_t *record, int activeCam)
{
    // The table holds four names per camera and two per context, so active camera 1 in context B
    // starts at 4 + 2 = 6, the CAM2_CTX_B pair. The order of the table and this arithmetic must
    // change together.
    const char *const *set = kCameraSetDividers + 4 * (activeCam == 1 ? 1 : 0) + 2 * (record->context_b ? 1 : 0);
    mi_u32 lowPower = misc_readOr0(record->camera, set[0]);
    // The low-power bit doubles the divider. The row speed is read as a whole register, so only
    // its low three bits are kept; a speed of 0 makes the product 0, which the last line raises to
    // 1.
    mi_u32 rowSpeed = misc_readOr0(record->camera, set[1]) & 7;
    return std::max<int32_t>(1, static_cast<int32_t>((lowPower + 1) * rowSpeed));
}

int32_t row_speed_divider(_mi_camera_t *cam, mi_u32 part)
{
    // A field the description lacks contributes a factor of 1, so a part with neither field has a
    // divider of 1.
    mi_u32 lowPower = misc_has(cam, "READ_MODE:LOW_POWER") ? misc_readOr0(cam, "READ_MODE:LOW_POWER") + 1 : 1;
    mi_u32 s = misc_has(cam, "ROW_SPEED:PIXCLK_SPEED") ? misc_readOr0(cam, "ROW_SPEED:PIXCLK_SPEED") : 1;
    // On part 42, binning in both directions forces a speed of at least 2; a higher setting stays.
    if (part == 42 && s < 2 && misc_readOr0(cam, "READ_MODE:XY_BIN_EN"))
        s = 2;
    return std::max<int32_t>(1, static_cast<int32_t>(lowPower * s));
}

// ---- core-to-pads ratio ------------------------------------------------------------

double serial_pads_ratio(_mi_camera_t *cam)
{
    // With bit 2 of the control mode clear the two clocks are taken as equal. Otherwise the ratio
    // is 5/3 or 4/3, chosen by the CCP format field or, where that is not described, by bit 4 of
    // the reserved register.
    if (!(misc_readOr0(cam, "CONTROL_MODE_REG") & 0x4))
        return 1.0;
    bool fast = misc_has(cam, "CCP_CONTROL:FORMAT") ? misc_readOr0(cam, "CCP_CONTROL:FORMAT") != 0
                                                      : (misc_readOr0(cam, "RESERVED_CORE_24") & 0x10) != 0;
    return fast ? 5.0 / 3 : 4.0 / 3;
}

double p2(_mi_camera_t *cam)
{
    // The field holds the divider less one: a reading of 3 means 4. The same goes for P4 below, so
    // neither value is 0 and both can be divided by.
    return misc_readOr0(cam, "PLL_P_DIVIDERS:P2") + 1.0;
}

double p4(_mi_camera_t *cam)
{
    return misc_readOr0(cam, "PLL_P4_P5_P6_DIVIDERS:P4") + 1.0;
}

// A far sensor's clock through the co-processor's and its own dividers.
double far_sensor_pads_ratio(_mi_camera_t *cam, mi_u32 part, int activeCam)
{
    // Only part 44 has separate P and sensor-clock dividers for its second camera; 46 and 56 use
    // the same ones whichever camera is active.
    bool second = part == 44 && activeCam == 1;
    double d = p2(cam);
    const char *own = part != 44 ? "PLL_P7_DIVIDER:P7" : second ? "PLL_P7_P8_P9_DIVIDERS:P7" : "PLL_P7_P8_P9_DIVIDERS:P8";
    double e = misc_readOr0(cam, own) + 1.0;
    double h = 2.0 * misc_readOr0(cam, second ? "SENSOR_CLOCK_DIVIDER:CLK_SENSOR2_DIVIDER"
                                              : "SENSOR_CLOCK_DIVIDER:CLK_SENSOR1_DIVIDER");
    const char *c = activeCam == 1 ? "CAM2" : "CAM1";
    char name[64];
    snprintf(name, sizeof name, "%s_B_PLLSETTINGS", c);
    // The far sensor's own PLL enters the ratio only when its settings word is not 0. The lambda
    // reuses the name buffer, so this test has to read the register before the buffer is
    // overwritten.
    if (misc_readOr0(cam, name) != 0) {
        auto reg = [&](const char *suffix) {
            snprintf(name, sizeof name, "%s_%s", c, suffix);
            return static_cast<double>(misc_readOr0(cam, name));
        };
        d = ratio(d * reg("PLL_MULTIPLIER"), reg("VT_PIX_CLK_DIV"));
        d = ratio(d, reg("VT_SYS_CLK_DIV"));
        d = ratio(d, reg("PRE_PLL_CLK_DIV"));
    }
    // A sensor clock divider of 0 counts as 2, and e is at least 1, so the denominator is not 0.
    // With P2 read as 3, the own divider as 1 and the sensor divider as 1, and no far PLL, this is
    // 4 / (2 * 2) = 1.
    return d / ((h == 0 ? 2 : h) * e);
}

// ---- array-to-pixel-clock ratio ----------------------------------------------------

double resize(_mi_camera_t *cam, const char *zoom, bool contextB)
{
    const char *size = contextB ? "HORIZ_SIZE_RESIZE_B" : "HORIZ_SIZE_RESIZE_A";
    return ratio(misc_readOr0(cam, zoom), misc_readOr0(cam, size));
}

// Two-context processors: the read mode skips columns, the output control
// bypasses the processing or sends Bayer data.
double two_context_ratio(_mi_sensorControl_t *record, mi_u32 part, double p)
{
    _mi_camera_t *cam = record->camera;
    // The context selects come from the device, not the cache, and decide which register set the
    // fields below are taken from.
    const char *rm = misc_readDeviceOr0(cam, "CONTEXT_CONTROL:READ_MODE_CONTEXT") ? "READ_MODE_B" : "READ_MODE_A";
    const char *oc = misc_readDeviceOr0(cam, "CONTEXT_CONTROL:OUTPUTFMTCTL_CONTEXT") ? "FORMAT_OUTPUT_CONTROL2B"
                                                                                     : "FORMAT_OUTPUT_CONTROL2A";
    // Part 20 names its skip and bypass fields differently and counts binning as skipping.
    bool skip = part == 20 ? field_of(cam, rm, "COLUMN_SKIP_EN") || field_of(cam, rm, "BIN_EN")
                           : field_of(cam, rm, "COLUMN_SKIP") != 0;
    bool bypass = field_of(cam, oc, part == 20 ? "BYPASS_IP" : "BYPASS_10") != 0;
    double r = p / 2;
    if (skip)
        r /= 2;
    if (bypass || (field_of(cam, oc, "OUTPUT_MODE") && field_of(cam, oc, "BAYER_OUT")))
        r *= 2;
    // Bypassed output takes back the halving for skipped columns: with p = 2, skip and bypass give
    // 1 / 2 * 2 * 2 = 2, the same as bypass without skip.
    if (bypass && skip)
        r *= 2;
    if (part == 8 && skip && record->sensor && record->sensor->width == 640 && field_of(cam, rm, "POWER_MODE"))
        r *= 0.9922;
    // Bypassed data does not pass the resizer, so zoom over size applies only here.
    if (!bypass) {
        bool contextB = misc_readDeviceOr0(cam, "CONTEXT_CONTROL:RESIZE_CONTEXT") != 0;
        const char *zoom = part != 20 || contextB ? "HORIZ_ZOOM_RESIZE_B" : "HORIZ_ZOOM_RESIZE_A";
        r *= resize(cam, zoom, contextB);
    }
    return r;
}

double decimation(_mi_camera_t *cam, double r)
{
    // A weight of 2048 leaves r as it is, and 1024 doubles it.
    return ratio(r * 2048, misc_readDeviceOr0(cam, "WEIGHT_HORIZ_DECIMATION"));
}

double bypass_ratio(_mi_camera_t *cam, mi_u32 part, double p)
{
    // The same field value means different things by part. On 16 and 23 a 0 doubles the ratio, and
    // decimation applies at 2 on part 16 and at 1 on part 23; on the other parts 0 is the
    // decimated case and 1 the doubled one.
    double r = p / 2;
    if (part == 16 || part == 23) {
        mi_u32 v = misc_readOr0(cam, "FACTORY_BYPASS:DATA_OUTPUT_BYPASS");
        bool decimated = (part == 16 && v == 2) || (part == 23 && v == 1);
        return v == 0 ? r * 2 : decimated ? decimation(cam, r) : r;
    }
    mi_u32 v = misc_readOr0(cam, "OFIFO_CONTROL_STATUS:SENSOR_BYPASS");
    return v == 0 ? decimation(cam, r) : v == 1 ? r * 2 : r;
}

// Where the description lacks the named field, the same choice is taken from the low bits of the
// reserved register; the mask gives the field's width, 3 for two bits and 7 for three.
mi_u32 tx_low_bits(_mi_camera_t *cam, const char *field, mi_u32 mask)
{
    return misc_has(cam, field) ? misc_readOr0(cam, field) : misc_readOr0(cam, "RESERVED_TX_SS_3C00") & mask;
}

double output_source_ratio(_mi_camera_t *cam, mi_u32 part, double p)
{
    double r = p / 2;
    if (part == 61)
        return tx_low_bits(cam, "PARALLEL_BUS_CTRL:SEL_OUT_SOURCE", 3) == 1 ? 2 * r : r;
    if (part == 66 || part == 79)
        return misc_readOr0(cam, "TX_CONTROL:SEL_OUT_SOURCE") == 1 ? 2 * r : r;
    if (part == 72) {
        // Part 72 takes three settings, each from a named field or else from reserved bits. The
        // slowdown counts only with source 2: with p = 2 it gives m = 2 * 1.25 / 2 = 1.25, and
        // output format 2 doubles that to 2.5.
        mi_u32 f = tx_low_bits(cam, "TX_CONTROL:SEL_OUT_SOURCE", 7);
        bool slow = misc_has(cam, "TX_CONTROL") ? misc_readOr0(cam, "TX_CONTROL:PIXCLK_SLOWDOWN") != 0
                                                : (misc_readOr0(cam, "RESERVED_TX_SS_3C00") & 0x40) != 0;
        mi_u32 h = misc_has(cam, "OUTPUT_FORMAT_CONFIGURATION")
                       ? misc_readOr0(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_OUTPUT_FORMAT")
                       : (misc_readOr0(cam, "RESERVED_SOC1_332E") >> 5) & 3;
        double m = p * (slow && f == 2 ? 1.25 : 1) / 2;
        return h == 2 || f == 0 || f == 1 || f == 5 ? 2 * m : m;
    }
    mi_u32 f = tx_low_bits(cam, "PARALLEL_BUS_CTRL:PARALLEL_BUS_SEL", 7);
    return f < 2 || f == 5 ? 2 * r : r;
}

double array_ratio(_mi_sensorControl_t *record, mi_u32 part)
{
    _mi_camera_t *cam = record->camera;
    // The divider is held as a double because several branches halve it: a divider of 1 must give
    // 0.5, not 0.
    double p = misc_getPixclkSpeed(record);
    if (misc_partIn(part, {8, 14, 20}))
        return two_context_ratio(record, part, p);
    if (part == 10)
        return p / 2;
    if (misc_partIn(part, {16, 23, 38, 39, 47, 74, 106}))
        return bypass_ratio(cam, part, p);
    // For these parts the core-to-pads ratio is the whole answer and the divider p is not used.
    if (misc_partIn(part, {22, 44, 46, 55, 56, 62, 68, 76, 85}))
        return misc_getCorePadsRatio(record);
    if (part == 24) {
        bool doubled = misc_readOr0(cam, "FORMAT_OUTPUT_CONTROL2B:BYPASS_10") ||
                       (misc_readOr0(cam, "FORMAT_OUTPUT_CONTROL2B:OUTPUT_MODE") &&
                        misc_readOr0(cam, "FORMAT_OUTPUT_CONTROL2B:BAYER_OUT"));
        return doubled ? p : p / 2;
    }
    if (misc_partIn(part, kSmiaStyle) || misc_partIn(part, {84, 89, 98, 113}))
        return misc_getVtOpRatio(cam);
    if (misc_partIn(part, {61, 66, 72, 75, 79, 104, 115}))
        return output_source_ratio(cam, part, p);
    return 1.0;
}

} // namespace

// ---- readers ---------------------------------------------------------------------------

mi_u32 misc_readDeviceOr0(_mi_camera_t *camera, const char *name)
{
    return misc_has(camera, name) ? _readRegister(camera, name, nullptr, 0) : 0;
}

// The board's clock feeds part 113 through its PLL; the product needs 64
// bits, and an M divider of 0 leaves the master clock as it is.
int32_t misc_getInputclkSpeed(_mi_sensorControl_t *record)
{
    if (!record)
        return 0;
    _mi_camera_t *cam = record->camera;
    // Stored before the part test, so every return below hands back a value the record also holds,
    // including when M is 0.
    record->input_clock = record->master_clock;
    if (misc_partId(cam) != 113)
        return record->input_clock;
    // Descriptions differ in how they name these bitfields; the second name is used where the
    // first is not described.
    auto first = [cam](const char *a, const char *b) { return misc_readOr0(cam, misc_has(cam, a) ? a : b); };
    mi_u32 bypass = first("PLL_COMPONENT1:PLL_BYPASS", "PLL_COMPONENT1:BIT_15");
    uint64_t n = first("PLL_COMPONENT0:PLL_N", "PLL_COMPONENT0:BITS_0_5");
    uint64_t m = misc_readOr0(cam, "PLL_COMPONENT0:PLL_M");
    uint64_t p1 = misc_readOr0(cam, "PLL_COMPONENT1:PLL_P1");
    // The cast through an unsigned type keeps the 32-bit pattern from being sign-extended into the
    // 64-bit product.
    uint64_t master = static_cast<uint32_t>(record->master_clock);
    // A bypassed PLL gives twelve times the master clock. Otherwise N and P1 are stored less one:
    // N = 3, P1 = 1, M = 2 and a 6 MHz master clock give 4 * 6 * 2 / 2 = 24 MHz.
    if (bypass)
        record->input_clock = to_int32(static_cast<double>(master * 12));
    else if (m != 0)
        record->input_clock = to_int32(static_cast<double>((n + 1) * master * (p1 + 1) / m));
    return record->input_clock;
}

int32_t misc_getPixclkSpeed(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam)
        return 1;
    mi_u32 part = misc_partId(cam);
    switch (divider_of(record, part)) {
    case Divider::SpeedControl:
        // The register counts from 2: a reading of 0 is a divider of 2, while a part without the
        // register has a divider of 1.
        return misc_has(cam, kSpeedControl) ? static_cast<int32_t>(misc_readOr0(cam, kSpeedControl) + 2) : 1;
    case Divider::TwoContext:
        return two_context_divider(cam);
    case Divider::PixelClockControl: {
        mi_u32 divide = misc_readOr0(cam, kPixelClockDivide);
        // A 0 here means no division, so it answers 1 rather than twice the field.
        return divide ? static_cast<int32_t>(divide * 2) : 1;
    }
    case Divider::Halved:
        return 2;
    case Divider::ParallelPort:
        return misc_readOr0(cam, kParallelEnable) == 1 ? 2 : 1;
    case Divider::CameraSet:
        return camera_set_divider(record, misc_getActiveCam(record));
    case Divider::RowSpeed:
        break;
    }
    return row_speed_divider(cam, part);
}

// Hands out all eight names, not just the pair in force, so a caller also sees the registers that
// a change of camera or context would bring into use. For 46 and 56 the list is empty unless
// camera 1 is active.
std::vector<const char *> misc_pixclkSpeedChoices(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || divider_of(record, misc_partId(cam)) != Divider::CameraSet)
        return {};
    return {std::begin(kCameraSetDividers), std::end(kCameraSetDividers)};
}

double misc_getVtOpRatio(_mi_camera_t *camera)
{
    mi_u32 part = misc_partId(camera);
    if (!camera || !misc_partIn(part, kSmiaStyle))
        return 1.0;
    const char *shift = misc_partIn(part, {67, 93}) ? "SHIFT_PLL_DIV2"
                        : misc_partIn(part, {69, 70, 87, 96, 97, 101, 102, 107, 109, 112, 116, 117})
                            ? "SHIFT_VT_PIX_CLK_DIV"
                            : nullptr;
    // Both bits default to 0 and enter below as a factor of bit + 1, so a set bit doubles its side
    // of the ratio. Bits 6 and 13 of the reserved register stand in where SMIA_TEST does not
    // describe the fields.
    mi_u32 b = 0, k = 0;
    if (shift)
        b = mi_ExistsBitfield(camera, "SMIA_TEST", shift) ? _readRegister(camera, "SMIA_TEST", shift, 1)
                                                          : (misc_readOr0(camera, "RESERVED_MFR_3064") >> 6) & 1;
    if (misc_partIn(part, {97, 101, 107, 109, 112, 116, 117}))
        k = misc_has(camera, "SMIA_TEST:PLL_DIV2") ? misc_readOr0(camera, "SMIA_TEST:PLL_DIV2")
                                                   : (misc_readOr0(camera, "RESERVED_MFR_3064") >> 13) & 1;
    mi_u32 op = misc_readOr0(camera, "OP_SYS_CLK_DIV") * misc_readOr0(camera, "OP_PIX_CLK_DIV") * (b + 1);
    mi_u32 vt = misc_readOr0(camera, "VT_SYS_CLK_DIV") * misc_readOr0(camera, "VT_PIX_CLK_DIV") * (k + 1);
    // OP dividers 2 and 8 over VT dividers 1 and 8 give 16 / 8 = 2, or 4 with the first bit set.
    // An OP divider of 0 makes the result 0, which misc_getArrayPixclkRatio turns into 1.
    return ratio(op, vt);
}

double misc_getCorePadsRatio(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam)
        return 1.0;
    mi_u32 part = misc_partId(cam);
    if (part == 22 && cam->sensor->version < 7)
        return 1.0;
    if (part == 22 || part == 85)
        return serial_pads_ratio(cam);
    int active = misc_getActiveCam(record);
    // Camera 0 on 46 and 56 is clocked from P2 and P4 alone; another active camera falls through
    // to the far-sensor calculation below.
    if (((part == 46 || part == 56) && active == 0) || part == 62)
        return p2(cam) / p4(cam);
    // Half of P4 counts here: P2 read as 1 and P4 as 3 give 2 / (0.5 * 4) = 1, where the line
    // above would give 0.5.
    if (part == 55 || part == 68)
        return p2(cam) / (0.5 * p4(cam));
    if (part == 44 || part == 46 || part == 56)
        return far_sensor_pads_ratio(cam, part, active);
    return 1.0;
}

double misc_getArrayPixclkRatio(_mi_sensorControl_t *record)
{
    if (!record || !record->camera)
        return 1.0;
    double r = array_ratio(record, misc_partId(record->camera));
    // A 0 would turn a good pixel clock measurement into a master clock of 0, so it is replaced by
    // 1, as is NaN.
    return r == 0 || std::isnan(r) ? 1.0 : r;
}

// A failed measurement (a pixel clock of 0) keeps the clocks the record has:
// a master clock of 0 would stall every exposure computation.
int misc_DetectMasterClock(_mi_sensorControl_t *record, int probe)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor || mi_IsJpegImageType(static_cast<int>(cam->sensor->image_type)) ||
        !misc_play_capable(cam))
        return 0;
    mi_u32 pixclk = 0;
    int measured = mi_getMode(cam, MI_PIXCLK_FREQ, &pixclk);
    // A probe only asks whether the measurement works: it answers 1 or 0 and leaves the record's
    // clocks alone.
    if (probe)
        return measured == MI_CAMERA_SUCCESS ? 1 : 0;
    if (measured != MI_CAMERA_SUCCESS || pixclk == 0)
        return 0;
    // Kept so the exposure is worked out again only when the clock really moved.
    const int32_t before = record->master_clock;
    record->pixel_clock = to_int32(pixclk);
    // A pixel clock of 48 MHz and a ratio of 0.5 give a master clock of 24 MHz.
    record->master_clock = to_int32(pixclk * misc_getArrayPixclkRatio(record));
    // The rows in force last another time on another clock.
    if (record->master_clock != before)
        misc_getExposure(record);
    return record->master_clock;
}
