// The register-change hook of the chip family, and the rows of it that the
// companion processor shares: zoom window and weights, output counts and
// formats, the raw bypass switches, the clock and the firmware variables
// reached through the data port.
#include "jarvol_soc.h"

#include "soc_firmware.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"

#include <algorithm>
#include <cstdint>

using namespace jarvol;

// Both switches are on, so the shared rows also refresh the receiver facts, and output-format
// writes refresh the colour-pipe facts. The first member makes this family's own hook the one
// handed to the data port.
const Flavour jarvol::kJarvolFlavour{regControl_JarvolSOC, computeSize_JarvolSOC_Seq, _computeSize_JarvolSOC_Bypass,
                                     _computeSize_JarvolSOC_Seq, true, true};

mi_u32 Write::fieldMask(const char *field) const
{
    return _get_bitfieldmask(reg, field);
}

bool Write::changed(const char *field) const
{
    return _bitChanged(oldValue, newValue, mask & fieldMask(field)) != 0;
}

bool Write::changedAtAll(const char *field) const
{
    return _bitChanged(oldValue, newValue, fieldMask(field)) != 0;
}

bool Write::inNew(const char *field) const
{
    return (newValue & fieldMask(field)) != 0;
}

// A field outside the write mask counts as unchanged, so its old value is returned even when
// newValue carries other bits there.
mi_u32 Write::effective(const char *field) const
{
    return _bitValue(changed(field) ? newValue : oldValue, fieldMask(field));
}

bool Write::wholeChanged() const
{
    return _bitChanged(oldValue, newValue, mask & reg->mask) != 0;
}

void Write::push(int width, int height) const
{
    if (!testOnly)
        pushSize(cam, width, height);
}

bool jarvol::is(const _mi_reg_data_t *reg, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (osal_stricmp(reg->unique_desc, n) == 0)
            return true;
    return false;
}

// Does nothing in the test phase, so rows may call it without checking testOnly themselves.
void jarvol::facts(const Write &w, const Flavour &f, bool fromFirmware, int context)
{
    if (w.testOnly)
        return;
    if (f.receivers)
        _getRxRelated_JarvolSOC(w.record, 0, context);
    _getColorpipeRelated_JarvolSOC(w.record, fromFirmware ? 1 : 0, context);
}

namespace {

// Bit 0x10 joins 0x1 when either dimension is 0. rowZoomBound adds the same bit for bounds out of
// order and rowWeight for an empty extent.
unsigned size_flags(int width, int height)
{
    return width == 0 || height == 0 ? 0x11 : 0x1;
}

struct Axis {
    const char *lower, *upper, *weight;
};
constexpr Axis kX{"ZOOM_WINDOW_X0", "ZOOM_WINDOW_X1", "HORZ_WT"};
constexpr Axis kY{"ZOOM_WINDOW_Y0", "ZOOM_WINDOW_Y1", "VERT_WT"};

// Weights are in 1/2048 units, so 2048 keeps the size: 1280 pixels at weight 1024 give 640. The
// division drops fractions. A negative count, from bounds in the wrong order, gives 0, and the cap
// keeps the cast to int in range.
int scaled_extent(int64_t count, int64_t weight)
{
    const int64_t v = count * weight / 2048;
    return v < 0 ? 0 : static_cast<int>(std::min<int64_t>(v, INT32_MAX));
}

// The other axis is passed as 0, which pushSize takes as "keep". For the same reason an extent of
// 0 on this axis leaves the camera's present value standing.
void push_axis(const Write &w, bool horizontal, int size)
{
    w.push(horizontal ? size : 0, horizontal ? 0 : size);
}

} // namespace

// The field is active low: set, the weights scale the zoom window; clear, the window goes out at
// full size. With X0 = 0, X1 = 1279 and HORZ_WT = 1024 the width is 640 when set and 1280 when
// clear. In raw bypass the zoom window does not decide the size, so nothing is pushed, but the
// change is still reported.
unsigned jarvol::rowBypassN(const Write &w)
{
    if (!w.changed("BYPASS_N"))
        return 0;
    if (!is_Bypass_JarvolSOC(w.cam)) {
        const bool decimating = w.inNew("BYPASS_N");
        auto extent = [&](const Axis &a) {
            // Bounds are inclusive, hence the + 1. Widening the first operand to 64 bits lets a
            // reversed window go negative instead of wrapping round as unsigned.
            return scaled_extent(int64_t{cached(w.cam, a.upper)} - cached(w.cam, a.lower) + 1,
                                 decimating ? cached(w.cam, a.weight) : 2048);
        };
        w.push(extent(kX), extent(kY));
    }
    return 0x1;
}

// Takes the bound being written from newValue and the opposite one from the camera. With X1 = 639,
// writing X0 = 700 gives a count of -60: the extent becomes 0, the width is kept, and the answer
// is 0x11.
unsigned jarvol::rowZoomBound(const Write &w, bool horizontal, bool lower)
{
    if (!w.wholeChanged())
        return 0;
    const Axis &a = horizontal ? kX : kY;
    const int64_t other = chip(w.cam, lower ? a.upper : a.lower);
    const int64_t value = w.newValue;
    // The comparison is strict, so equal bounds are reported as out of order although their count
    // is 1.
    const bool ordered = lower ? value < other : other < value;
    if (!is_Bypass_JarvolSOC(w.cam)) {
        const bool decimating = cached(w.cam, "COLOR_PIPELINE_CONTROL:BYPASS_N") != 0;
        const int64_t count = lower ? other - value + 1 : value - other + 1;
        push_axis(w, horizontal, scaled_extent(count, decimating ? cached(w.cam, a.weight) : 2048));
    }
    return ordered ? 0x1 : 0x11;
}

// The new weight matters only while BYPASS_N is set; otherwise 2048 stands in and the range check
// passes. Flag 0x20 marks a weight outside 1 to 2048. Weight 0 gives size 0 and so 0x31; weight
// 4096 on 640 pixels gives 1280 and 0x21.
unsigned jarvol::rowWeight(const Write &w, bool horizontal)
{
    if (!w.wholeChanged())
        return 0;
    const Axis &a = horizontal ? kX : kY;
    const int64_t weight =
        cached(w.cam, "COLOR_PIPELINE_CONTROL:BYPASS_N") ? int64_t{w.newValue & w.mask & w.reg->mask} : 2048;
    const int size = scaled_extent(int64_t{chip(w.cam, a.upper)} - chip(w.cam, a.lower) + 1, weight);
    push_axis(w, horizontal, size);
    return 0x1 | (size == 0 ? 0x10 : 0) | (weight < 1 || weight > 2048 ? 0x20 : 0);
}

// The size is worked out in the test phase too; only the push is held back there.
unsigned jarvol::rowCounts(const Write &w, const Flavour &f)
{
    if (!w.wholeChanged())
        return 0;
    int width = 0, height = 0;
    f.currentSize(w.record, &width, &height);
    w.push(width, height);
    return 0x1;
}

unsigned jarvol::rowOutputFormat(const Write &w, bool refreshFacts)
{
    if (is_Bypass_10(w.cam))
        return 0;
    // Bits 5 and 6 are tested apart from bits 7 and 8, because the 8+4 bypass below reacts to the
    // first pair alone.
    const bool format = _bitChanged(w.oldValue, w.newValue, w.mask & 0x60) != 0;
    const bool rgb = _bitChanged(w.oldValue, w.newValue, w.mask & 0x180) != 0;
    // In this bypass a format change alters the image type but not the size. The return also skips
    // the colour-pipe refresh at the end.
    if (is_Bypass_8_4(w.cam) && format) {
        if (!w.testOnly)
            updateImageType_Regs(w.record);
        return 0x1;
    }
    unsigned flags = 0;
    if (format || rgb) {
        int width = 0, height = 0;
        _computeSize_JarvolSOC_Regs(w.record, &width, &height);
        if (!w.testOnly) {
            pushSize(w.cam, width, height);
            updateImageType_Regs(w.record);
        }
        flags = size_flags(width, height);
    }
    // Runs even when neither bit pair changed, since other bits of the register may have. It comes
    // after the image type has been updated.
    if (refreshFacts && !w.testOnly)
        _getColorpipeRelated_JarvolSOC(w.record, 1, -1);
    return flags;
}

// Switching the field on shows the bypass window, switching it off goes back to the flavour's
// current size. In 10-bit bypass the write has no effect on size or type.
unsigned jarvol::rowFormatTest(const Write &w, const Flavour &f)
{
    if (!w.changed("FM_PGA_BYPASS_ENABLE") || is_Bypass_10(w.cam))
        return 0;
    int width = 0, height = 0;
    if (w.effective("FM_PGA_BYPASS_ENABLE"))
        f.bypassSize(w.record, &width, &height);
    else
        f.currentSize(w.record, &width, &height);
    if (!w.testOnly) {
        pushSize(w.cam, width, height);
        updateImageType_Regs(w.record);
    }
    facts(w, f, false, -1);
    return size_flags(width, height);
}

// The low two bits choose the size: 2 takes the bypass window, 1 takes the current size unless the
// 8+4 bypass is on, which takes the window as well. Values 0 and 3 answer 0x20 and leave size,
// type and facts alone.
unsigned jarvol::rowInterface(const Write &w, const Flavour &f)
{
    if (!_bitChanged(w.oldValue, w.newValue, w.mask & 3))
        return 0;
    const mi_u32 value = (_bitChanged(w.oldValue, w.newValue, w.mask & 3) ? w.newValue : w.oldValue) & 3;
    int width = 0, height = 0;
    if (value == 2 || (value == 1 && is_Bypass_8_4(w.cam)))
        f.bypassSize(w.record, &width, &height);
    else if (value == 1)
        f.currentSize(w.record, &width, &height);
    else
        return 0x20;
    if (!w.testOnly) {
        pushSize(w.cam, width, height);
        updateImageType_Regs(w.record);
    }
    facts(w, f, false, -1);
    return size_flags(width, height);
}

// The order of the tests matters. Toggling the bypass is always reported; while the bypass stays
// on, changes to PLL_ENABLE or PFD are not.
unsigned jarvol::rowPll(const Write &w)
{
    if (w.changed("PLL_BYPASS"))
        return 0x80;
    if (w.inNew("PLL_BYPASS"))
        return 0;
    return w.changed("PLL_ENABLE") || w.changed("PFD") ? 0x80 : 0;
}

// Compares the whole values, whatever the write mask says. Divider changes are not reported while
// the PLL is bypassed.
unsigned jarvol::rowPllDividers(const Write &w)
{
    if (w.oldValue == w.newValue)
        return 0;
    return cached(w.cam, "PLL_CONTROL:PLL_BYPASS") ? 0 : 0x80;
}

// Passes the flavour's own hook to soc_portWrite, so that a write through the data port can be
// answered by the module it belongs to. When soc_portWrite returns true, its flags are the row's
// answer.
unsigned jarvol::rowMcuData(const Write &w, const Flavour &f)
{
    unsigned flags = 0;
    if (soc_portWrite(kAccessStatePort, f.self, w.record, w.reg, w.oldValue, w.newValue, w.mask, w.testOnly, &flags))
        return flags;
    if (chip(w.cam, kAccessStatePort.logical) == 3)
        chip(w.cam, "PHYSICAL_ADDR_ACCESS");
    return 0;
}

unsigned jarvol::colourRow(const Write &w)
{
    if (!w.testOnly)
        _getColorpipeRelated_JarvolSOC(w.record, 1, -1);
    return 0;
}

// True means the register was recognised, even if the flags are 0, so the caller must not try
// further rows. On false, *flags is left as it was. The name lists do not overlap, so their order
// is free.
bool jarvol::sharedRow(const Write &w, const Flavour &f, unsigned *flags)
{
    const _mi_reg_data_t *reg = w.reg;
    if (is(reg, {"COLOR_PIPELINE_CONTROL"}))
        *flags = rowBypassN(w);
    else if (is(reg, {"ZOOM_WINDOW_X0", "ZOOM_WINDOW_X1", "ZOOM_WINDOW_Y0", "ZOOM_WINDOW_Y1"}))
        *flags = rowZoomBound(w, is(reg, {"ZOOM_WINDOW_X0", "ZOOM_WINDOW_X1"}),
                              is(reg, {"ZOOM_WINDOW_X0", "ZOOM_WINDOW_Y0"}));
    else if (is(reg, {"HORZ_WT", "VERT_WT"}))
        *flags = rowWeight(w, is(reg, {"HORZ_WT"}));
    else if (is(reg, {"OB_LINE_PIXEL_CNT", "RESERVED_TX_SS_3C68", "OB_FRAME_LINE_CNT", "RESERVED_TX_SS_3C66"}))
        *flags = rowCounts(w, f);
    else if (is(reg, {"OUTPUT_FORMAT_CONFIGURATION", "RESERVED_SOC1_332E"}))
        *flags = rowOutputFormat(w, f.formatRefresh);
    else if (is(reg, {"OUTPUT_FORMAT_TEST"}))
        *flags = rowFormatTest(w, f);
    else if (is(reg, {"OB_INTERFACE_CONFIGURATION", "RESERVED_TX_SS_3C50"}))
        *flags = rowInterface(w, f);
    else if (is(reg, {"MCU_DATA_0"}))
        *flags = rowMcuData(w, f);
    else if (is(reg, {"PLL_CONTROL"}))
        *flags = rowPll(w);
    else if (is(reg, {"PLL_DIVIDERS", "PLL_P_DIVIDERS"}))
        *flags = rowPllDividers(w);
    else if (is(reg, {"PRI_A_CONFIG_JPEG_QSCALE1", "PRI_A_CONFIG_JPEG_QSCALE2", "PRI_B_CONFIG_JPEG_QSCALE1",
                      "PRI_B_CONFIG_JPEG_QSCALE2", "SEC_A_CONFIG_JPEG_QSCALE1", "SEC_A_CONFIG_JPEG_QSCALE2",
                      "SEC_B_CONFIG_JPEG_QSCALE1", "SEC_B_CONFIG_JPEG_QSCALE2"}))
        *flags = _JpegQscale_JarvolSOC(w.record, w.reg, w.newValue, w.testOnly);
    else
        return false;
    return true;
}

// The signed 64-bit result keeps -1 apart from every flag value. The reset flags passed in are
// part of each other answer.
int64_t jarvol::standbyCommon(const Write &w, unsigned reset)
{
    const mi_u32 s = w.mask & (w.fieldMask("STANDBY_I2C") | w.fieldMask("POWERUP_STOP_MCU"));
    if (!_bitChanged(w.oldValue, w.newValue, s))
        return reset;
    // One of the two fields still set under the mask is enough to count as standby, even if the
    // write cleared the other.
    if (w.newValue & s)
        return reset | 0x2;
    // The test phase answers with 0x100 added to the 0x45 of the real write, as mcu_boot does with
    // 0x141 and 0x41.
    if (w.testOnly)
        return reset | 0x145;
    // With the MCU held in reset no firmware can supply a size, so size and image type come from
    // the registers.
    if (cached(w.cam, "MCU_BOOT_MODE:RESET_MCU")) {
        int width = 0, height = 0;
        _computeSize_JarvolSOC_Regs(w.record, &width, &height);
        pushSize(w.cam, width, height);
        updateImageType_Regs(w.record);
        return reset | 0x45;
    }
    return -1;
}

namespace {

// The firmware comes up with its defaults: everything is derived again.
unsigned firmware_up(const Write &w, int k, int sizeContext)
{
    _mi_sensorControl_t *record = w.record;
    int width = 0, height = 0;
    // The size and the facts follow sizeContext, which may be -1, while the image type and the
    // tables follow k, the context the firmware reports.
    _computeSize_JarvolSOC_Seq(record, &width, &height, sizeContext);
    updateImageType_Seq(record, k);
    pushSize(w.cam, width, height);
    _getRxRelated_JarvolSOC(record, 0, sizeContext);
    _getColorpipeRelated_JarvolSOC(record, 1, sizeContext);
    // The last argument asks for the description's default quality scales; refresh passes 0 to use
    // the present ones.
    _touchJpegQtables_JarvolSOC(record, 0, k, 1);
    return 0;
}

// Acts only when RESET_MCU goes from 1 to 0, and ignores the write mask in deciding that.
unsigned mcu_boot(const Write &w)
{
    if (!w.changedAtAll("RESET_MCU") || w.inNew("RESET_MCU"))
        return 0;
    if (w.testOnly)
        return 0x141;
    // The wait comes before any read, to let the firmware start. The cache is dropped next,
    // because values held from before the boot no longer describe the chip, and everything below
    // is derived from it.
    misc_sleep(200);
    mi_InvalidateRegCache(w.cam);
    mi_setMode(w.cam, MI_ALLOW_FAR_ACCESS, 0);
    const unsigned far = static_cast<unsigned>(_detectFarSensors_JarvolSOC(w.cam));
    const int k = chip(w.cam, "CMGR_N_CURRENT_SENSOR_CONTEXT") ? 1 : 0;
    firmware_up(w, k, w.record->context_b);
    return far | 0x41;
}

// Reports only the change from 0 to 1. The standby row honours the write mask, the reset
// register's row does not.
unsigned reset_soc_i2c(const Write &w, bool underMask)
{
    const bool changed = underMask ? w.changed("RESET_SOC_I2C") : w.changedAtAll("RESET_SOC_I2C");
    return changed && w.inNew("RESET_SOC_I2C") ? 0x42 : 0;
}

unsigned standby(const Write &w)
{
    const unsigned r = reset_soc_i2c(w, true);
    const int64_t early = standbyCommon(w, r);
    if (early >= 0)
        return static_cast<unsigned>(early);
    // Reached when the write leaves standby with the MCU out of reset. The steps follow mcu_boot,
    // but without dropping the register cache. The -1 below stands for context_b, which mcu_boot
    // passes outright.
    misc_sleep(200);
    mi_setMode(w.cam, MI_ALLOW_FAR_ACCESS, 0);
    const unsigned far = static_cast<unsigned>(_detectFarSensors_JarvolSOC(w.cam));
    const int k = cached(w.cam, "CMGR_N_CURRENT_SENSOR_CONTEXT") ? 1 : 0;
    firmware_up(w, k, -1);
    return r | far | 0x45;
}

// The sequencer's commands: the size to show and the context it runs.
void refresh(const Write &w, int k)
{
    _mi_sensorControl_t *record = w.record;
    // Set first, because a context of -1 resolves to this field, in these calls' helpers and in
    // later register writes.
    record->context_b = k;
    updateImageType_Seq(record, k);
    _touchJpegQtables_JarvolSOC(record, 0, k, 0);
    _getRxRelated_JarvolSOC(record, 0, k);
    _getColorpipeRelated_JarvolSOC(record, 1, k);
}

// Turns a sequencer command into the size to show, the context to refresh and the half-press
// state. In the test phase the size is still computed, but there is no waiting and the record and
// camera stay unchanged.
unsigned sequencer(const Write &w)
{
    _mi_sensorControl_t *record = w.record;
    const mi_u32 command = w.newValue & w.mask;
    const bool act = !w.testOnly;
    // Starts from the present size, so a command that computes none finds no difference at the end
    // and pushes nothing.
    int width = static_cast<int>(w.cam->sensor->width), height = static_cast<int>(w.cam->sensor->height);
    unsigned flags = 0x41;
    auto run = [&](int waitMs, int fixedContext) {
        // The wait must come first: once the command is taken the cache is dropped, so the context
        // read below is the one the sequencer now runs.
        if (act && waitMs > 0)
            wait_for_cmd_completion(w.cam, waitMs);
        if (fixedContext >= 0) {
            _computeSize_JarvolSOC_Seq(record, &width, &height, fixedContext);
            if (act)
                refresh(w, fixedContext);
            return;
        }
        computeSize_JarvolSOC_Seq(record, &width, &height);
        const int k = cached(w.cam, "CMGR_N_CURRENT_SENSOR_CONTEXT") ? 1 : 0;
        if (act)
            refresh(w, k);
    };
    switch (command) {
    case 2:
        // For the primary camera this reads PRI_B_NUM_OF_FRAMES_RUN. At 0 the capture context is
        // shown and refreshed; any other count keeps the present size and answers 0x40.
        if (cached(w.cam, var(activeCam(record), 1, "NUM_OF_FRAMES_RUN").text) == 0)
            run(2000, 1);
        else
            flags = 0x40;
        break;
    case 1:
        run(500, 0);
        break;
    case 0:
    case 5:
    case 6:
        run(500, -1);
        break;
    case 8:
    case 9:
        // The wait is done here so that the camera id can be read after it and before the size is
        // computed; run is therefore given no wait of its own.
        if (act) {
            wait_for_cmd_completion(w.cam, 1000);
            chip(w.cam, "CMGR_P_CURRENT_CAM_ID");
        }
        run(0, -1);
        break;
    case 10:
    case 11:
        if (act)
            wait_for_cmd_completion(w.cam, 1000);
        flags = command == 11 ? 0x41 : 0x40;
        break;
    case 4:
        // Returning here skips the clearing of half_press_state below.
        if (act)
            record->half_press_state = 1;
        return 0;
    default:
        return 0x40;
    }
    // Commands 0, 5 and 6 keep the half-press state; 1, 2 and 8 to 11 end it. Unlisted commands
    // have already returned.
    if (act && command != 4 && command != 0 && command != 5 && command != 6)
        record->half_press_state = 0;
    if (act && (width != static_cast<int>(w.cam->sensor->width) || height != static_cast<int>(w.cam->sensor->height)))
        pushSize(w.cam, width, height);
    return flags;
}

unsigned receiver(const Write &w)
{
    if (!w.testOnly)
        _getRxRelated_JarvolSOC(w.record, 0, -1);
    return 0;
}

} // namespace

unsigned regControl_JarvolSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly)
{
    // An incomplete record or a null register is answered with 0, so the rows can use the camera
    // and sensor without checking.
    if (!record || !record->camera || !record->camera->sensor || !reg)
        return 0;
    const Write w{record, record->camera, reg, oldValue, newValue, mask, testOnly};
    // The pixel order follows the mode the sensor core reads out in.
    if (is(reg, {"MODE_SELECT_"}) && !testOnly)
        mi_InvalidateRegCacheRegName(w.cam, "PIXEL_ORDER");
    if (is(reg, {"MCU_BOOT_MODE"}))
        return mcu_boot(w);
    if (is(reg, {"RESET_AND_MISC_CONTROL"})) {
        // The receiver facts are refreshed on every real write to this register, whether or not
        // the reset bit moved.
        receiver(w);
        return reset_soc_i2c(w, false);
    }
    if (is(reg, {"STANDBY_CONTROL_AND_STATUS"}))
        return standby(w);
    if (is(reg, {"SEQ_CMD"}))
        return sequencer(w);
    unsigned flags = 0;
    if (sharedRow(w, kJarvolFlavour, &flags))
        return flags;
    // MODE_SELECT_ arrives here as well, after its cached PIXEL_ORDER was dropped above, so the
    // colour-pipe facts are not built on the old order.
    if (is(reg, {"YUV_YCBCR_CONTROL", "Y_RGB_OFFSET", "DATA_PEDESTAL", "FAR1.DATA_PEDESTAL", "PIXEL_ORDER",
                 "MODE_SELECT_", "OB_JPEG_CONTROL_STATUS", "THUMBNAIL_SCALAR_CONTROL", "OB_JPEG_SOSI_CODE",
                 "OB_JPEG_EOSI_CODE", "OB_JPEG_EOI_CODE", "OB_DUMMY_PATTERN",
                 "THUMBNAIL_OUTPUT_BUFFER_EMBEDDED_DATA_START_CODE",
                 "THUMBNAIL_OUTPUT_BUFFER_EMBEDDED_DATA_END_CODE"}))
        return colourRow(w);
    if (is(reg, {"MIPI_CONTROL"}))
        return receiver(w);
    return 0;
}
