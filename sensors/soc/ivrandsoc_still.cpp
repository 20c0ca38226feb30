// Stills of the on-chip-processor VGA sensor: with a flash the automatic
// exposure and white balance are frozen, an LED pre-flash measures the
// light for the integration time and the manual red/blue gain, a xenon
// flash fires on the still; the white-balance base matrix is loaded from
// nine coefficients.
#include "ivrandsoc.h"

#include "sensors/raw/strobe_still.h"

#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_errors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

namespace {

// Runs flash and plain stills, and converts the white-balance base matrix between real
// coefficients and registers. With a lamp set, the registers have to be saved before the snapshot
// mode queues its frozen exposure, balance and gains, since a restore can only bring back what the
// save read. The capture loop grabs a viewfinder frame, which is the still itself without a lamp,
// and otherwise hands over to an LED or xenon pass that refills the same buffer. Mode, lamp, save
// and restore all turn on the record's flash_lamp, so it must not change between them.
constexpr int kXenon = 1;
constexpr int kLed = 2;
constexpr mi_u32 kLongestIntegration = 4095;

// Saved words in the record's order; the rows are listed in the order a
// restore writes them back, "MODE_CONTROL" last.
constexpr still_saved_row_t kSavedRows[] = {
    {8, {"BASE_MATRIX_SIGNS"}, false, true},        {9, {"BASE_MATRIX_SCALE_K1_K5"}, false, true},
    {10, {"BASE_MATRIX_SCALE_K6_K9"}, false, true}, {11, {"BASE_MATRIX_COEF_K1"}, false, true},
    {12, {"BASE_MATRIX_COEF_K2"}, false, true},     {13, {"BASE_MATRIX_COEF_K3"}, false, true},
    {14, {"BASE_MATRIX_COEF_K4"}, false, true},     {15, {"BASE_MATRIX_COEF_K5"}, false, true},
    {16, {"BASE_MATRIX_COEF_K6"}, false, true},     {17, {"BASE_MATRIX_COEF_K7"}, false, true},
    {18, {"BASE_MATRIX_COEF_K8"}, false, true},     {19, {"BASE_MATRIX_COEF_K9"}, false, true},
    {20, {"VREG_DACS_REG"}, false, true},           {21, {"AE_DIG_GAIN_REG"}, false, true},
    {2, {"RED_GAIN_REG"}, false, true},             {3, {"GREEN1_GAIN_REG"}, false, true},
    {4, {"GREEN2_GAIN_REG"}, false, true},          {5, {"BLUE_GAIN_REG"}, false, true},
    {6, {"R_B_GAIN_MANUAL_WB"}, false, true},       {7, {"AWB_SPEED_SATURATION"}, false, true},
    {1, {"INTEG_TIME_REG"}, false, true},           {0, {"MODE_CONTROL"}, false, false},
};

constexpr strobe_layout_t kLayout = {kSavedRows, kSavedRows};

// The diagonal coefficients have no sign bit.
constexpr bool kSigned[9] = {false, true, true, true, false, true, true, true, false};

// k counts from 0 while the register names count from 1, and the first five scales share one
// register: k = 4 gives the K5 field of K1_K5, k = 5 the K6 field of K6_K9.
std::string scale_field(int k)
{
    return std::string(k < 5 ? "BASE_MATRIX_SCALE_K1_K5" : "BASE_MATRIX_SCALE_K6_K9") + ":BASE_MATRIX_SCALE_K" +
           std::to_string(k + 1);
}

std::string sign_field(int k)
{
    return "BASE_MATRIX_SIGNS:BASE_MATRIX_SIGN_K" + std::to_string(k + 1);
}

std::string code_reg(int k)
{
    return "BASE_MATRIX_COEF_K" + std::to_string(k + 1);
}

// Values from scripts may be anything; one that is not finite counts as 0.
double finite_or_0(double x)
{
    return std::isfinite(x) ? x : 0.0;
}

// What every pass of one capture shares; the pointers are borrowed from the caller. `clear` is set
// for pure raw captures: the buffer is zeroed before a counted grab, and the frame counts even if
// that grab fails.
struct Capture {
    _mi_sensorControl_t *record;
    _mi_camera_t *camera;
    mi_regList_t *list;
    bool clear;
};

// The length is stored even when the grab fails, so the result has to be checked first. A negative
// buffer length is passed on as 0, because the cast would turn it into a huge unsigned size.
int grab(const Capture &c, unsigned char *buffer, int bufferLength, int *length)
{
    if (c.clear && buffer && bufferLength > 0)
        std::memset(buffer, 0, static_cast<size_t>(bufferLength));
    const int r = mi_grabFrame(c.camera, buffer, static_cast<mi_u32>(std::max(bufferLength, 0)));
    if (length)
        *length = static_cast<int>(_lastFrameLength(c.camera));
    return r;
}

// The result is dropped, so a failure here does not stop a pass. The buffer is only scratch space,
// overwritten by the next grab.
void grab_unused(const Capture &c, unsigned char *buffer, int bufferLength)
{
    mi_grabFrame(c.camera, buffer, static_cast<mi_u32>(std::max(bufferLength, 0)));
}

mi_u32 chip(const Capture &c, const char *name)
{
    return _readRegister(c.camera, name, "", 0);
}

// The pre-flash frame's brightness scales the integration time to a fixed
// target. A sum of 0 saw no light at all: the longest time.
mi_u32 flash_integration(mi_u32 integ, mi_u32 lumSum)
{
    if (lumSum == 0)
        return kLongestIntegration;
    // An integration time of 200 with a sum of 100 gives 200 x 50 / 100 = 100, and with a sum of
    // 25 it gives 400. The product is 64-bit so that it cannot overflow before the division, and
    // at least 1 is returned.
    const uint64_t t = uint64_t{integ} * 50 / lumSum;
    return static_cast<mi_u32>(std::clamp<uint64_t>(t, 1, kLongestIntegration));
}

// The manual red/blue gain from the pre-flash's white-balance measurement.
void flash_white_balance(const Capture &c, unsigned char *buffer, int bufferLength)
{
    const mi_u32 red = chip(c, "RED_AWB_MEASUREMENT"), luma = chip(c, "LUMA_AWB_MEASUREMENT"),
                 blue = chip(c, "BLUE_AWB_MEASUREMENT");
    // Red and blue are divisors below, and a zero measurement holds no colour information. The
    // manual gain then stays as it was and no extra frame is spent.
    if (!red || !luma || !blue)
        return;
    // 128 stands for a gain of one, as in the neutral 0x8080 of the snapshot mode. Luma 100, red
    // 80 and blue 125 give 160 and 102, written as 160 x 256 + 102. Both clamps keep the values
    // within a byte, so blue cannot carry into red.
    const uint64_t r = uint64_t{luma} * 128 / red, b = uint64_t{luma} * 128 / blue;
    const mi_u32 high = static_cast<mi_u32>(std::clamp<uint64_t>(r, 64, 192));
    const mi_u32 low = static_cast<mi_u32>(std::clamp<uint64_t>(b, 1, 255));
    still_writeNow(c.camera, "R_B_GAIN_MANUAL_WB", high * 256 + low, c.list);
    grab_unused(c, buffer, bufferLength);
}

// One LED pass after the viewfinder frame: pre-flash, exposure, balance,
// still. `ended` is set when the pre-flash grab fails outright.
int led_pass(const Capture &c, unsigned char *buffer, int bufferLength, int *length, bool *ended)
{
    misc_setFlashLamp(c.record, 1, c.list);
    // This frame is only metered; the last grab of the pass overwrites both its picture and its
    // length. Only MI_GRAB_FRAME_ERROR ends the capture, any other failure lets the pass go on.
    const int pre = grab(c, buffer, bufferLength, length);
    if (pre == MI_GRAB_FRAME_ERROR) {
        // the capture ends here, and the lamp must not stay lit after it
        misc_setFlashLamp(c.record, 0, c.list);
        *ended = true;
        return pre;
    }
    // Both values are read before the new time is written, so the brightness is matched with the
    // time that was set for the pre-flash.
    const mi_u32 integ = flash_integration(chip(c, "INTEG_TIME_REG"), chip(c, "LUM_SUM_MEASUREMENT"));
    still_writeNow(c.camera, "INTEG_TIME_REG", integ, c.list);
    // Two frames pass after the new integration time before the white-balance measurements are
    // read, so that they do not describe the old exposure.
    grab_unused(c, buffer, bufferLength);
    grab_unused(c, buffer, bufferLength);
    flash_white_balance(c, buffer, bufferLength);
    const int r = grab(c, buffer, bufferLength, length);
    misc_setFlashLamp(c.record, 0, c.list);
    return r;
}

int xenon_pass(const Capture &c, unsigned char *buffer, int bufferLength, int *length)
{
    misc_setFlashLamp(c.record, 1, c.list);
    // One frame is thrown away after the lamp is switched on; only the second grab gives the
    // picture, the length and the result.
    grab_unused(c, buffer, bufferLength);
    const int r = grab(c, buffer, bufferLength, length);
    misc_setFlashLamp(c.record, 0, c.list);
    return r;
}

} // namespace

int wbscale(double x)
{
    const double m = std::fabs(finite_or_0(x));
    if (m == 0.0)
        return 0;
    // The largest scale s for which m x 2^(s + 4) still fits in 255. For 1.0, log2(255) - 4 is
    // just under 4, giving 3; for 0.5 it is just under 5, giving 4. Magnitudes of 16 and more fall
    // below 0 and are held at 0.
    const double s = std::floor(std::log2(255.0 / m) - 4.0);
    return static_cast<int>(std::clamp(s, 0.0, 4.0));
}

int wbcoef(double x)
{
    const double m = std::fabs(finite_or_0(x));
    // The code is the magnitude in steps of 2^-(scale + 4), truncated: 1.0 has scale 3 and becomes
    // 128, 0.5 has scale 4 and becomes 128 too. A value of 20 has scale 0 and would be 320, so it
    // saturates at 255.
    const double c = std::trunc(m * std::ldexp(1.0, wbscale(x) + 4));
    return static_cast<int>(std::clamp(c, 0.0, 255.0));
}

// Adds signs, then scales, then codes to the list. A code means nothing without its scale, so both
// are derived from the same coefficient and must be written together.
void _setBaseMatrix_IvrandSOC(_mi_camera_t *camera, const double *matrix, mi_regList_t *list)
{
    if (!camera || !matrix || !list)
        return;
    for (int k = 0; k < 9; ++k)
        if (kSigned[k])
            misc_AppendRegListWrite(list, sign_field(k).c_str(), "", finite_or_0(matrix[k]) < 0 ? 1 : 0, 1);
    for (int k = 0; k < 9; ++k)
        misc_AppendRegListWrite(list, scale_field(k).c_str(), "", static_cast<mi_u32>(wbscale(matrix[k])), 1);
    for (int k = 0; k < 9; ++k)
        misc_AppendRegListWrite(list, code_reg(k).c_str(), "", static_cast<mi_u32>(wbcoef(matrix[k])), 1);
}

void _getBaseMatrix_IvrandSOC(_mi_camera_t *camera, double *matrix)
{
    if (!camera || !matrix)
        return;
    for (int k = 0; k < 9; ++k) {
        const mi_u32 code = _readRegister(camera, code_reg(k).c_str(), "", 1);
        const mi_u32 scale = std::min<mi_u32>(_readRegister(camera, scale_field(k).c_str(), "", 1), 4);
        const bool negative = kSigned[k] && _readRegister(camera, sign_field(k).c_str(), "", 1);
        // The reverse of wbscale and wbcoef: code 128 with scale 3 is 128 / 2^7 = 1.0. Truncation
        // makes the round trip lossy; 0.3 is stored as code 76 with scale 4 and comes back as
        // 0.296875.
        const double v = std::ldexp(static_cast<double>(code & 0xFF), -static_cast<int>(scale + 4));
        matrix[k] = negative ? -v : v;
    }
}

void _setSnapshotMode_IvrandSOC(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                                double, double, mi_regList_t *list)
{
    // Switching off writes nothing here, because the restore puts the saved registers back.
    // Without a lamp the automatic controls keep running.
    if (!record || !record->camera || !list || !on || record->flash_lamp == 0)
        return;
    _mi_camera_t *cam = record->camera;
    const strobe_write_t frozen[] = {{"MODE_CONTROL:AUTO_EXPOSURE", 0},
                                     {"MODE_CONTROL:AUTO_WHITE_BALANCE", 0},
                                     {"MODE_CONTROL:MANUAL_WHITE_BALANCE", 1},
                                     {"MODE_CONTROL:AWB_MATRIX_CONTROL", 1},
                                     {"R_B_GAIN_MANUAL_WB", 0x8080},
                                     {"AWB_SPEED_SATURATION:AWB_SPEED_AUTO", 0}};
    for (const strobe_write_t &w : frozen)
        still_append(list, w.name, w.value);
    // The xenon pass does no metering, so it starts from the default integration time. The LED
    // pass works out its own after the pre-flash.
    if (record->flash_lamp == kXenon)
        still_append(list, "INTEG_TIME_REG", _getRegDefault(cam, "INTEG_TIME_REG"));
    auto gain = [&](double g) { return static_cast<mi_u32>(misc_calcGainValueReg(record, g)); };
    still_append(list, "RED_GAIN_REG", gain(redFlashGain));
    still_append(list, "GREEN1_GAIN_REG", gain(record->min_gain));
    still_append(list, "GREEN2_GAIN_REG", gain(record->min_gain));
    still_append(list, "BLUE_GAIN_REG", gain(blueFlashGain));
    still_append(list, "VREG_DACS_REG", _getRegDefault(cam, "VREG_DACS_REG"));
    still_append(list, "AE_DIG_GAIN_REG", _getRegDefault(cam, "AE_DIG_GAIN_REG"));
}

void _setFlashLamp_IvrandSOC(_mi_sensorControl_t *record, int on, mi_regList_t *list)
{
    static constexpr strobe_write_t kOff[] = {{"FLASH_REG:FIRE_CONTINUOUSLY", 0}};
    static constexpr strobe_write_t kXenonOn[] = {
        {"FLASH_REG:STROBE_DURATION", 255}, {"FLASH_REG:FIRE_CONTINUOUSLY", 0}, {"FLASH_REG:ARM_FLASH", 1}};
    static constexpr strobe_write_t kLedOn[] = {{"FLASH_REG:FIRE_CONTINUOUSLY", 0}, {"FLASH_REG:INVERT_PIN", 1}};
    static constexpr strobe_write_t kLedOff[] = {{"FLASH_REG:FIRE_CONTINUOUSLY", 0}, {"FLASH_REG:INVERT_PIN", 0}};
    if (!record || !list)
        return;
    // Lighting the LED sets INVERT_PIN, so its off list has to clear that bit again; the common
    // off list only stops the firing.
    std::span<const strobe_write_t> off = kOff;
    if (record->flash_lamp == kLed)
        off = kLedOff;
    strobe_flashWrites(record, on, list, strobe_flash_t{off, kXenonOn, kLedOn});
}

// Gives null without a lamp, and the restore accepts that null and does nothing.
void *_saveSnapshot_IvrandSOC(_mi_sensorControl_t *record)
{
    if (!record || !record->camera || record->flash_lamp == 0)
        return nullptr;
    return strobe_save(record, kLayout, true);
}

void _restoreSnapshot_IvrandSOC(_mi_sensorControl_t *record, void **saved, mi_regList_t *list)
{
    if (!record || !saved || !*saved || record->flash_lamp == 0)
        return;
    strobe_restore(record, saved, list, kLayout);
}

int _takeSnapshot_IvrandSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                            int count, int *taken, mi_regList_t *list, int pureRaw)
{
    int dummy = 0;
    int *counted = taken ? taken : &dummy;
    *counted = 0;
    if (!record || !record->camera || !buffers || count <= 0)
        return MI_CAMERA_ERROR;
    const Capture c{record, record->camera, list, pureRaw != 0};
    const int lamp = record->flash_lamp;
    int result = MI_CAMERA_ERROR;
    // failed grabs are retried, up to five passes a frame
    for (int pass = 0; pass < 5 * count + 1 && *counted < count; ++pass) {
        if (record->snapshot_grab_delay_ms > 0)
            misc_sleep(record->snapshot_grab_delay_ms);
        // The index moves only when a frame is counted, so a retry fills the same buffer again.
        // The limit of passes is shared by the whole series: for two frames it is 11, however they
        // are spread.
        unsigned char *buffer = buffers[*counted];
        int *length = lengths ? &lengths[*counted] : nullptr;
        result = grab(c, buffer, bufferLength, length);
        bool ended = false;
        if (lamp == kLed)
            result = led_pass(c, buffer, bufferLength, length, &ended);
        else if (lamp == kXenon)
            result = xenon_pass(c, buffer, bufferLength, length);
        // Leaves the loop without counting this frame; frames already counted still make the call
        // succeed.
        if (ended)
            break;
        if (result == 0 || c.clear)
            ++*counted;
    }
    // A partial series also returns 0, so the caller has to compare `taken` with the count it
    // asked for.
    return *counted > 0 ? 0 : result;
}
