// The host-command family with a selectable output source: bypass tests,
// the register and firmware views of the format, the firmware's output
// size (TV scan modes and test patterns included), host commands with
// their doorbell bits, resets and the colour-pipe and receiver facts.
#include "karnupsoc.h"

#include "caldrin_soc.h"
#include "haltorsoc.h"
#include "quildensoc_shared.h"
#include "soc_firmware.h"
#include "soc_hook.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_parts.h"
#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"

#include <algorithm>

namespace {

// All three bounds are in milliseconds. The command wait polls every 10 ms, so 200 allows at most
// 20 polls.
constexpr int kCommandBoundMs = 200, kMcuStartMs = 200, kResetStartMs = 100;

bool tv_part(_mi_camera_t *cam)
{
    return misc_partIn(misc_partId(cam), {75, 104, 115});
}

// Returns the raw output selector that bypass10 and pipe_source interpret. A part outside the list
// yields 0 without a register read, and bypass10 counts that value as bypass.
mi_u32 out_source(_mi_camera_t *cam)
{
    const mi_u32 part = misc_partId(cam);
    if (!misc_partIn(part, {61, 72, 75, 104, 115}))
        return 0;
    // The selector sits in a differently named register on part 72. When the description lacks the
    // named one, the reserved name takes its place.
    const char *reg = part == 72 ? "TX_CONTROL" : "PARALLEL_BUS_CTRL";
    if (!csoc_exists(cam, reg))
        reg = "RESERVED_TX_SS_3C00";
    // Part 61 has a two-bit selector, the other listed parts a three-bit one: a register value of
    // 0x0D reads as 1 on part 61 and as 5 on the rest.
    return csoc_read(cam, reg) & (part == 61 ? 3 : 7);
}

// The same selector value means different things by part: 0 is bypass everywhere except on part
// 61, where 1 is the sole bypass value.
bool bypass10(_mi_camera_t *cam)
{
    const mi_u32 s = out_source(cam);
    return misc_partId(cam) == 61 ? s == 1 : (s == 0 || s == 1 || s == 5);
}

// Tests for ten-bit data sent in 8-bit transfers. Ten-bit bypass takes precedence, so the two
// tests are never true together and callers may combine them freely.
bool bypass82(_mi_camera_t *cam)
{
    if (bypass10(cam))
        return false;
    if (csoc_exists(cam, "OUTPUT_FORMAT_TEST"))
        return csoc_device(cam, "OUTPUT_FORMAT_TEST:FM_TOKENIZE_OUTPUT") != 0;
    return (csoc_read(cam, "RESERVED_SOC1_3330") & 0x200) != 0;
}

// True when the selector picks the colour pipe, the case in which the format registers decide the
// image type. On parts other than 61, values 6 and 7 are neither bypass nor pipe.
bool pipe_source(_mi_camera_t *cam)
{
    const mi_u32 s = out_source(cam);
    return misc_partId(cam) == 61 ? s == 2 : (s >= 2 && s <= 4);
}

// The format as the output registers have it, in contrast to format_seq, which takes it from the
// firmware's variables.
mi_u32 format_regs(_mi_camera_t *cam)
{
    if (csoc_exists(cam, "OUTPUT_FORMAT_CONFIGURATION"))
        return _compute_output_format_QuildenSOC(0, 0, csoc_device(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_OUTPUT_FORMAT"),
                                                 csoc_read(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_RGB_TYPE"));
    // Without the named register the same fields are cut from the reserved one: format in bits 5
    // and 6, RGB type in bits 7 and 8. A value of 0xA0 gives format 1 and RGB type 1.
    const mi_u32 alias = csoc_device(cam, "RESERVED_SOC1_332E");
    return _compute_output_format_QuildenSOC(0, 0, (alias >> 5) & 3, (alias >> 7) & 3);
}

mi_u32 format_seq(_mi_camera_t *cam)
{
    return _compute_output_format_QuildenSOC(0, 0, csoc_read(cam, "CAM_OUTPUT_FORMAT:CAM_OUTPUT_FORMAT_FORMAT"),
                                             csoc_read(cam, "CAM_OUTPUT_FORMAT:CAM_OUTPUT_FORMAT_RGB_FORMAT"));
}

// Derives the receiver's pixel clock polarity from whichever clock fields the part describes; with
// neither present it stays 1.
void update_polarity(_mi_camera_t *cam)
{
    mi_u32 v = 0, polarity = 1;
    if (misc_readIfExists(cam, "CLOCKS_CONTROL:POS_EDGE_LAUNCH", &v) && v)
        polarity = 0;
    // Where this field exists it decides alone and overrides the launch edge: launch edge set with
    // inversion clear ends at polarity 1, not 0.
    if (misc_readIfExists(cam, "CLOCKS_CONTROL:INVERT_OUTPUT_CLOCK", &v))
        polarity = v ? 0 : 1;
    mi_setMode(cam, MI_PIXCLK_POLARITY, polarity);
}

// Sets the image type, bits and clocks per pixel. Bypass is settled first; after that firmwareView
// chooses between the firmware's variables and the output registers, and the registers are also
// used while the firmware is held in reset.
void update_image_type(_mi_camera_t *cam, bool firmwareView)
{
    cam->sensor->zoom = 1;
    const bool b10 = bypass10(cam), b82 = !b10 && bypass82(cam);
    int bits = 8, clocks = 2;
    // A reference, so each assignment below changes the sensor's own image type before
    // mi_updateFrameSize is called.
    mi_u32 &type = cam->sensor->image_type;
    if (b10 || b82) {
        type = MI_BAYER_10;
        // Both bypass modes are ten-bit Bayer, but the tokenized one keeps the defaults of 8 bits
        // and 2 clocks, since each pixel takes two transfers.
        if (b10) {
            bits = 10;
            clocks = 1;
        }
    } else if (firmwareView && _isFirmwareRunning_KarnupSOC(cam)) {
        type = format_seq(cam);
        const mi_u32 bayer = csoc_read(cam, "CAM_OUTPUT_FORMAT:CAM_OUTPUT_FORMAT_BAYER_FORMAT");
        // Bayer format 0 travels as 10 bits in one clock. Format 3 on part 72 is 8 bits in one
        // clock, and the others keep 8 bits in two.
        if (type == MI_BAYER_10 && bayer == 0) {
            bits = 10;
            clocks = 1;
        } else if (type == MI_BAYER_10 && bayer == 3 && misc_partId(cam) == 72) {
            clocks = 1;
        }
    } else {
        type = format_regs(cam);
    }
    mi_updateFrameSize(cam, 0, 0, bits, clocks);
    update_polarity(cam);
}

// Serial parts count their lines in a register of their own (a description
// without one sets no limit); stereo puts two images side by side.
void bypass_finish(_mi_camera_t *cam, const _mi_reg_data_t *written, mi_u32 newValue, int64_t *width, int64_t *height)
{
    const char *name = csoc_exists(cam, "IMAGE_LINES") ? "IMAGE_LINES" : "RESERVED_TX_SS_3C30";
    if (misc_partId(cam) == 72 && csoc_exists(cam, name)) {
        // While a write to the line register is being handled, the new value is taken from the
        // call, so the height doesn't depend on what the register cache holds.
        const bool pending = written && _regCompare(written->unique_desc, name) == 0;
        const int64_t lines = pending ? newValue : csoc_read(cam, name);
        *height = std::min(*height, lines);
    }
    mi_u32 stereo = 0;
    mi_getMode(cam, MI_STEREO_MODE, &stereo);
    if (stereo == 2)
        *width *= 2;
}

// Counts the dark rows that bypass output adds to the frame. Bit 11 of dark enables them; bit 15
// of cc selects the large set, which loses 32 rows unless bit 13 is set too. Unbinned, cc 0x8000
// gives 66 - 32 = 34 and 0xA000 gives 66; binned, the same values give 32 and 64.
int64_t karnup_dark_rows(mi_u32 dark, mi_u32 cc, bool binned)
{
    if (!(dark & 0x800))
        return 0;
    if (cc & 0x8000)
        return (binned ? 64 : 66) - ((cc & 0x2000) ? 0 : 32);
    return binned ? 0 : 2;
}

// With no pending write the size follows the registers as they stand. The flags that the
// computation returns are dropped, so callers needing them must use soc_sizeFlags or the public
// function.
csoc_size_t bypass_size(_mi_camera_t *cam, const _mi_reg_data_t *written = nullptr, mi_u32 newValue = 0)
{
    csoc_size_t s{};
    _computeSize_KarnupSOC_Bypass(cam, written, newValue, &s.width, &s.height);
    return s;
}

// The size the firmware puts out. In either bypass mode its size variables don't apply, and the
// sensor's own geometry is used.
csoc_size_t seq_size(_mi_camera_t *cam)
{
    if (bypass10(cam) || bypass82(cam))
        return bypass_size(cam);
    csoc_size_t s{csoc_read(cam, "CAM_OUTPUT_WIDTH"), csoc_read(cam, "CAM_OUTPUT_HEIGHT")};
    if (tv_part(cam)) {
        const mi_u32 scan = csoc_read(cam, "CAM_FRAME_SCAN_CONTROL:CAM_FRAME_SCAN_MODE");
        // Each scan mode keeps its sub-mode in a field of its own; a scan mode above 1 has none
        // and leaves the configured size alone.
        const char *field = scan == 0   ? "CAM_FRAME_SCAN_CONTROL:CAM_FRAME_SCAN_INTERLACED_MODE"
                            : scan == 1 ? "CAM_FRAME_SCAN_CONTROL:CAM_FRAME_SCAN_PROGRESSIVE_MODE"
                                        : nullptr;
        // Sub-mode 2 outputs the sensor's array less 8 columns and 8 rows: a bypass size of 1288 x
        // 968 becomes 1280 x 960.
        if (field && csoc_read(cam, field) == 2) {
            csoc_size_t b = bypass_size(cam);
            s = {b.width - 8, b.height - 8};
        }
        // A test pattern replaces whatever size was found so far, so this check has to follow the
        // scan mode.
        if (csoc_read(cam, "CAM_MODE_SELECT") == 2) {
            const mi_u32 pattern = csoc_read(cam, "CAM_MODE_TEST_PATTERN_SELECT");
            if (pattern == 20)
                s = {720, 487};
            else if (pattern == 21)
                s = {720, 576};
        }
        mi_u32 ccir656 = 0;
        mi_getMode(cam, MI_RX_CCIR656, &ccir656);
        // Applied after the pattern sizes so that they are widened as well: pattern 20 without
        // CCIR656 ends as 722 x 487. The mode read here is the one interlace_facts sets.
        if (s.width == 720 && ccir656 == 0)
            s.width = 722;
    }
    mi_u32 stereo = 0;
    mi_getMode(cam, MI_STEREO_MODE, &stereo);
    if (stereo == 2)
        s.width *= 2;
    return s;
}

// Scan mode 0 means interlaced. The result goes both to the record and to the camera modes, and
// seq_size reads the CCIR656 mode back, so a changed scan mode can change the width.
void interlace_facts(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    const int interlaced = csoc_read(cam, "CAM_FRAME_SCAN_CONTROL:CAM_FRAME_SCAN_MODE") ? 0 : 1;
    record->interlaced = record->ccir656 = interlaced;
    mi_setMode(cam, MI_RX_INTERLACED, static_cast<mi_u32>(interlaced));
    mi_setMode(cam, MI_RX_CCIR656, static_cast<mi_u32>(interlaced));
}

// Rebuilds size, image type and colour facts from the firmware's state. The image type must be set
// before the colour facts, because the byte swap on part 72 depends on it.
void rederive_seq(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    soc_push(cam, seq_size(cam));
    update_image_type(cam, true);
    _getColorpipeRelated_KarnupSOC(record);
}

// Reacts to the release of the reset bit, a change from 1 to 0, which starts the firmware. Setting
// the bit or rewriting the same value returns 0.
unsigned mcu_boot_mode(const soc_write_t &w)
{
    if (!w.hasField("RESET_MCU") || !w.changed("RESET_MCU") || w.fieldNew("RESET_MCU"))
        return 0;
    return soc_firmwareStarted(w.record, w.testOnly, kMcuStartMs, true, rederive_seq, 0x41);
}

void rederive_after_reset(_mi_sensorControl_t *record)
{
    rederive_seq(record);
    _getRxRelated_RastemSOC(record);
}

// Handles three separate reset controls in one register; their flags are combined, as a single
// write may change several.
unsigned reset_and_misc_control(const soc_write_t &w)
{
    unsigned flags = 0;
    if (w.hasField("RESET_SOC") && w.changed("RESET_SOC")) {
        if (w.fieldNew("RESET_SOC")) {
            flags |= 0x42;
        } else {
            flags |= 0x44;
            // The value read is discarded. A test-only call skips this because it would access the
            // device.
            if (!w.testOnly)
                csoc_device(w.camera, "ACCESS_CTL_STAT");
        }
    }
    // Bit 1 counts when it goes from 0 to 1; clearing it does nothing here. Part 61 is left out.
    if (misc_partId(w.camera) != 61 && w.changedBits(0x2) && (w.newValue & 0x2))
        flags |= soc_firmwareStarted(w.record, w.testOnly, kResetStartMs, true, rederive_after_reset, 0x45);
    // This reset is active low, so the firmware starts when the bit becomes 1, the opposite of
    // RESET_MCU.
    if (w.hasField("MCU_SOFT_RST_N") && w.changed("MCU_SOFT_RST_N") && w.fieldNew("MCU_SOFT_RST_N"))
        flags |= soc_firmwareStarted(w.record, w.testOnly, kResetStartMs, true, rederive_after_reset, 0x41);
    return flags;
}

unsigned output_source(const soc_write_t &w)
{
    if (!w.changedBits(0x3))
        return 0;
    _mi_camera_t *cam = w.camera;
    if (!w.testOnly) {
        // Bypass has to be tested first, since the zoom window and the firmware's size describe
        // the output of the colour pipe.
        csoc_size_t s = bypass10(cam) || bypass82(cam)       ? bypass_size(cam)
                        : csoc_exists(cam, "ZOOM_WINDOW_X0") ? soc_zoomWindowSize(cam, true)
                                                             : seq_size(cam);
        soc_push(cam, s);
        // The register view is used because the selector was written directly, not through a
        // firmware command.
        update_image_type(cam, false);
    }
    return (w.newValue & 0x3) ? 0x5 : 0x3;
}

// Switches between the bypass size and the firmware's size as the two test bits change. Under
// ten-bit bypass these bits have no influence on the output, so the write is ignored.
unsigned output_format_test(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    if ((!w.changed("FM_TOKENIZE_OUTPUT") && !w.changed("FM_PGA_BYPASS_ENABLE")) || bypass10(cam))
        return 0;
    // Computed even for a test-only call, because the returned flags depend on the size; just the
    // updates below are skipped.
    csoc_size_t s =
        w.fieldNew("FM_TOKENIZE_OUTPUT") || w.fieldNew("FM_PGA_BYPASS_ENABLE") ? bypass_size(cam) : seq_size(cam);
    if (!w.testOnly) {
        soc_push(cam, s);
        update_image_type(cam, false);
        _getColorpipeRelated_KarnupSOC(w.record);
    }
    return soc_sizeFlags(s);
}

// Returns 0 in every case, as a format change alters no size here; a test-only call therefore has
// nothing to report.
unsigned output_format_config(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    if (w.testOnly)
        return 0;
    // Bits 5 to 8 are the format and RGB type. They matter while the colour pipe feeds the output;
    // in bypass the type is Bayer whatever they say.
    if (w.changedBits(0x60 | 0x180) && pipe_source(cam)) {
        mi_u32 type = _compute_output_format_QuildenSOC(0, 0, (w.newValue >> 5) & 3, (w.newValue >> 7) & 3);
        if (type != cam->sensor->image_type) {
            cam->sensor->image_type = type;
            mi_updateFrameSize(cam, 0, 0, 8, 2);
        }
    }
    // Bits 9 and 10 hold the Bayer phase that _getBayerPattern_KarnupSOC reads from this register.
    if (w.changedBits(0x600))
        _getColorpipeRelated_KarnupSOC(w.record);
    return 0;
}

// Dark rows are part of the frame in ten-bit bypass alone. The pending write is passed on so that
// the size reflects the new value.
unsigned dark_control(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    if (!bypass10(cam))
        return 0;
    return soc_pushIfChanged(w, bypass_size(cam, w.reg, w.newValue));
}

unsigned clocks_control(const soc_write_t &w)
{
    // The edge control goes by different names across the descriptions; where neither field is
    // named, bit 14 is compared directly.
    const bool changed = w.hasField("POS_EDGE_LAUNCH")       ? w.changed("POS_EDGE_LAUNCH")
                         : w.hasField("INVERT_OUTPUT_CLOCK") ? w.changed("INVERT_OUTPUT_CLOCK")
                                                             : w.changedBits(0x4000);
    if (changed && !w.testOnly)
        update_polarity(w.camera);
    return 0;
}

unsigned dispatch(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    // Flipping or mirroring changes the pixel order without a write to PIXEL_ORDER, so its cached
    // value must go before the colour facts are derived again below.
    if (csoc_exists(cam, "PIXEL_ORDER") && (w.is("MODE_SELECT_IMAGE_ORIENTATION") || w.is("READ_MODE")))
        mi_InvalidateRegCacheRegName(cam, "PIXEL_ORDER");
    if (w.is("MCU_BOOT_MODE"))
        return mcu_boot_mode(w);
    if (w.is("RESET_AND_MISC_CONTROL"))
        return reset_and_misc_control(w);
    if (w.is("PARALLEL_BUS_CTRL") || w.is("RESERVED_TX_SS_3C00"))
        return output_source(w);
    if (w.is("OUTPUT_FORMAT_TEST"))
        return output_format_test(w);
    if (w.is("OUTPUT_FORMAT_CONFIGURATION") || w.is("RESERVED_SOC1_332E"))
        return output_format_config(w);
    if (w.is("DARK_CONTROL"))
        return dark_control(w);
    if (w.is("CLOCKS_CONTROL"))
        return clocks_control(w);
    if (w.is("DATA_PEDESTAL") || w.is("READ_MODE") || w.is("MODE_SELECT_IMAGE_ORIENTATION")) {
        if (!w.testOnly)
            _getColorpipeRelated_KarnupSOC(w.record);
        return 0;
    }
    if (w.is("CAM_SENSOR_CFG_PIXCLK"))
        return soc_pixelClock(w);
    if (w.is("COMMAND_REGISTER"))
        return _commandRegister_KarnupSOC(w.record, w.newValue, w.testOnly, 1);
    return 0;
}

// The commands that can change whether a TV part outputs at all; _commandRegister_KarnupSOC gives
// them port-dependent flags, and other commands a plain 0x40.
bool config_command(mi_u32 code)
{
    return code == 0 || code == 0x8100 || code == 0x8606 || code == 0x8800 || code == 0x8801;
}

// The port delivers an image when it is enabled and also has a source; either field at 0 counts as
// off.
bool parallel_on(_mi_camera_t *cam)
{
    return csoc_read(cam, "CAM_PORT_PARALLEL_CONTROL:CAM_PORT_PARALLEL_ENABLE") &&
           csoc_read(cam, "CAM_PORT_PARALLEL_CONTROL:CAM_PORT_PARALLEL_SOURCE");
}

} // namespace

// Fills width and height and returns the flags of the size computation. Both pointers must be
// valid, as they are written unconditionally. Pass the register being written with its new value,
// or null to use the current state.
unsigned _computeSize_KarnupSOC_Bypass(_mi_camera_t *camera, const _mi_reg_data_t *written, mi_u32 newValue,
                                       int64_t *width, int64_t *height)
{
    static const csoc_bypass_rules_t kRules{.hold = false,
                                            .binning = true,
                                            .extraColumns = true,
                                            .oddIncDefault = 1,
                                            .darkRows = karnup_dark_rows,
                                            .finish = bypass_finish};
    csoc_size_t s = csoc_bypassSizeBy(camera, kRules, written, newValue);
    *width = s.width;
    *height = s.height;
    return s.flags;
}

unsigned regControl_KarnupSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly)
{
    return soc_logicalPortHook(regControl_KarnupSOC, dispatch, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_KarnupSOC(_mi_camera_t *camera)
{
    if (!tv_part(camera))
        return 1;
    return csoc_read(camera, "CAM_PORT_PARALLEL_CONTROL:CAM_PORT_PARALLEL_SOURCE") != 0;
}

// Part 61 can hold its processor in reset, so its reset bit is checked; other parts are reported
// as running without a read.
int _isFirmwareRunning_KarnupSOC(_mi_camera_t *camera)
{
    if (misc_partId(camera) != 61)
        return 1;
    return csoc_read(camera, "MCU_BOOT_MODE:RESET_MCU") == 0;
}

// Finds the Bayer phase, 0 to 3, in the place that fits the current output: the sensor's pixel
// order in ten-bit bypass, otherwise the colour pipe's first-colour field. A part describing
// neither pipe register gives 0. The phase pointer may be null.
int _getBayerPattern_KarnupSOC(_mi_camera_t *camera, unsigned *phase)
{
    unsigned p = 0;
    mi_u32 v = 0;
    if (bypass10(camera))
        p = (csoc_read(camera, csoc_exists(camera, "PIXEL_ORDER") ? "PIXEL_ORDER" : "RESERVED_CORE_3024") >> 8) & 3;
    else if (misc_readIfExists(camera, "OUTPUT_FORMAT_CONFIGURATION:FM_PROC_BAYER_FIRST_COLOR", &v))
        p = v & 3;
    else if (misc_readIfExists(camera, "RESERVED_SOC1_332E", &v))
        p = (v >> 9) & 3;
    if (phase)
        *phase = p;
    return static_cast<int>(p);
}

// Derives the black level, colour and byte-order facts of the record. It reads the sensor's image
// type and the receiver type, so both must be current before the call.
int _getColorpipeRelated_KarnupSOC(_mi_sensorControl_t *record)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    record->true_black_level = misc_getDarkTarget(record);
    record->true_black_enable = misc_getDarkTargetEnable(cam);
    record->srgb_color_standard = csoc_read(cam, "CAM_OUTPUT_FORMAT_YUV:CAM_OUTPUT_FORMAT_YUV_SELECT_601") ? 0 : 1;
    // Normalised YUV keeps luma within 16 to 235; otherwise the full range of 0 to 255 applies.
    const bool normalise = csoc_read(cam, "CAM_OUTPUT_FORMAT_YUV:CAM_OUTPUT_FORMAT_YUV_NORMALISE") != 0;
    record->luma_clip_lo = normalise ? 16 : 0;
    record->luma_clip_hi = normalise ? 235 : 255;
    record->chroma_offset = csoc_read(cam, "CAM_OUTPUT_FORMAT_YUV:CAM_OUTPUT_FORMAT_YUV_AUV_OFFSET") ? 128 : 0;
    record->redblue_swap = csoc_read(cam, "CAM_OUTPUT_FORMAT:CAM_OUTPUT_FORMAT_SWAP_RED_BLUE") ? 1 : 0;
    record->byte_swap = csoc_read(cam, "CAM_OUTPUT_FORMAT:CAM_OUTPUT_FORMAT_SWAP_BYTES") ? 1 : 0;
    const mi_u32 type = cam->sensor->image_type;
    mi_u32 rx = 0;
    mi_getMode(cam, MI_RX_TYPE, &rx);
    // A serial receiver takes RGB with its bytes the other way round.
    if (misc_partId(cam) == 72 && type >= 6 && type <= 9 && rx > 1)
        record->byte_swap = !record->byte_swap;
    _ycbcrOffsets(record);
    unsigned phase = 0;
    _getBayerPattern_KarnupSOC(cam, &phase);
    record->bayer_pattern = static_cast<int32_t>(phase);
    if (tv_part(cam))
        interlace_facts(record);
    return 0;
}

// Parallel is the default, and a missing port-select field leaves it so. Port 1 is MIPI with a
// single lane; lanes, embedded data and virtual channel are not touched for a parallel port.
int _getRxRelated_RastemSOC(_mi_sensorControl_t *record)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    mi_u32 port = 0;
    int type = MI_RX_PARALLEL;
    if (misc_readIfExists(cam, "CAM_PORT_OUTPUT_CONTROL:CAM_PORT_PORT_SELECT", &port) && port == 1) {
        mi_setMode(cam, MI_RX_LANES, 1);
        mi_setMode(cam, MI_RX_EMBEDDED_DATA, 0);
        mi_setMode(cam, MI_RX_VIRTUAL_CHANNEL, csoc_read(cam, "CAM_PORT_OUTPUT_CONTROL:CAM_PORT_CHAN_NUM"));
        type = MI_RX_MIPI;
    }
    mi_setMode(cam, MI_RX_TYPE, static_cast<mi_u32>(type));
    return 0;
}

// Returns 0 when the command has finished or there is nothing to wait for, and 1 when the device
// reports failure or the bound runs out. A bound of 0 returns 1 without polling, provided there is
// a doorbell to watch.
int _wait_for_command_completion_KarnupSOC(_mi_camera_t *camera, mi_u32 code, int boundMs)
{
    if (tv_part(camera))
        return _wait_for_command_completion_HaltorSOC(camera, boundMs);
    const mi_u32 part = misc_partId(camera);
    // The low bits of the code are the doorbell bits, and how many exist depends on the part. Code
    // 0x8100 gives 0x100 under the 15-bit mask but 0 on parts 61, 72 and 76, which then return at
    // once.
    const mi_u32 doorbell = code & (part == 61 ? 0x7u : (part == 72 || part == 76) ? 0xFu : 0x7FFFu);
    if (!doorbell || !csoc_exists(camera, "COMMAND_REGISTER"))
        return 0;
    for (int waited = 0; waited < boundMs; waited += 10) {
        // A cleared OK bit ends the wait at once, even if the doorbell is still set.
        if (csoc_device(camera, "COMMAND_REGISTER:HOST_COMMAND_OK") == 0)
            return 1;
        // The read above has just stored the register's sample in the cache.
        if ((csoc_read(camera, "COMMAND_REGISTER") & doorbell) == 0)
            return 0;
        misc_sleep(10);
    }
    return 1;
}

// Brings the record and modes up to date after a host command. The flags are computed first so
// that a test-only call can return them without waiting or touching any state.
unsigned _commandRegister_KarnupSOC(_mi_sensorControl_t *record, mi_u32 code, int testOnly, int wait)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    // Commands in these inclusive ranges need no update and return 0. The gaps matter: 0x8606 lies
    // between two ranges and is handled as a configuration command.
    if (soc_inCodes(code, {{0x8101, 0x8102}, {0x8201, 0x8201}, {0x8204, 0x8204}, {0x8207, 0x8209}, {0x820B, 0x820B},
                           {0x820D, 0x820D}, {0x8300, 0x8306}, {0x8310, 0x8313}, {0x8400, 0x8405}, {0x8500, 0x850E},
                           {0x8600, 0x8605}, {0x8607, 0x8607}, {0x8700, 0x8701}, {0x8901, 0x8902}, {0x8A00, 0x8A01},
                           {0x8B00, 0x8B01}, {0x8C00, 0x8C02}, {0x8D00, 0x8D08}, {0x9000, 0x9000}, {0x90FF, 0x90FF}}))
        return 0;
    const bool tv = tv_part(cam);
    unsigned flags = !tv ? 0x41 : !config_command(code) ? 0x40 : parallel_on(cam) ? 0x45 : 0x43;
    if (testOnly)
        return flags;
    if (wait)
        _wait_for_command_completion_KarnupSOC(cam, code, kCommandBoundMs);
    // The firmware may have rewritten registers while executing the command, so everything cached
    // is dropped after the wait and before the first read below. The result of the wait is not
    // checked.
    mi_InvalidateRegCache(cam);
    const mi_u32 part = misc_partId(cam);
    if (part == 61) {
        flags |= out_source(cam) ? 0x4 : 0x2;
        mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
    } else if (part == 72) {
        // Must precede rederive_seq, whose byte-swap decision on this part reads the receiver type
        // set here.
        _getRxRelated_RastemSOC(record);
    } else if (tv) {
        if (config_command(code))
            flags |= parallel_on(cam) ? 0x4 : 0x2;
        mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
        // Done ahead of rederive_seq because seq_size reads the CCIR656 mode to choose between 720
        // and 722 columns.
        interlace_facts(record);
    }
    rederive_seq(record);
    return flags;
}

// Entry point for commands issued by the host; it takes the same path as a write to
// COMMAND_REGISTER, including the wait.
unsigned cmdControl_KarnupSOC(_mi_sensorControl_t *record, int command, int testOnly)
{
    return _commandRegister_KarnupSOC(record, static_cast<mi_u32>(command), testOnly, 1);
}
