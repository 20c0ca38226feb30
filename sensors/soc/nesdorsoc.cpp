// The sequencer family with an output selector: raw 8-bit or 8+2 output
// of the core's window, or the pipe's format and its firmware size; the
// sequencer's commands, resets and standby re-derive from the firmware.
#include "nesdorsoc.h"

#include "caldrin_soc.h"
#include "quildensoc_shared.h"
#include "soc_firmware.h"
#include "soc_hook.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_parts.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"

namespace {

constexpr int kStartMs = 200, kSeqReads = 200;

mi_u32 selector(_mi_camera_t *cam)
{
    return csoc_device(cam, "TX_CONTROL:SEL_OUT_SOURCE");
}

// Selector value 1 sends the core's window as 8-bit Bayer. The other helpers test this before
// out82, so the two raw cases cannot overlap.
bool raw8(_mi_camera_t *cam)
{
    return selector(cam) == 1;
}

// With selector 2 or above, the pipe's output gives way to the core's data when either the
// tokenize bit or the bypass bit is set. Selector 0 and 1 return false before the format register
// is looked at.
bool out82(_mi_camera_t *cam)
{
    if (selector(cam) < 2)
        return false;
    // Parts name the bypass bit differently, so the name is picked by asking which bitfield
    // exists; FM_DCNR_OUTPUT is the fallback.
    const char *bypass = csoc_exists(cam, "OUTPUT_FORMAT_TEST:FM_PGA_BYPASS_ENABLE")
                             ? "OUTPUT_FORMAT_TEST:FM_PGA_BYPASS_ENABLE"
                             : "OUTPUT_FORMAT_TEST:FM_DCNR_OUTPUT";
    return csoc_device(cam, "OUTPUT_FORMAT_TEST:FM_TOKENIZE_OUTPUT") || csoc_read(cam, bypass);
}

// The pipe's processed Bayer is 8 bits wide here.
mi_u32 output_format(mi_u32 format)
{
    const mi_u32 type = _compute_output_format_QuildenSOC(0, 0, format, 0);
    return type == MI_BAYER_10 ? static_cast<mi_u32>(MI_BAYER_8) : type;
}

// The reference writes straight into the sensor, so the type is already stored when the frame size
// is updated. The order of the tests matters: raw8, then out82, then the pipe's format field, the
// same precedence as seq_size uses.
void update_image_type(_mi_camera_t *cam)
{
    cam->sensor->zoom = 1;
    mi_u32 &type = cam->sensor->image_type;
    if (raw8(cam))
        type = MI_BAYER_8;
    else if (out82(cam))
        type = MI_BAYER_10;
    else
        type = output_format(csoc_device(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_OUTPUT_FORMAT"));
    // On the 8-bit port a MI_BAYER_8 pixel takes one clock. The 8+2 output and the pipe's other
    // formats take two.
    mi_updateFrameSize(cam, 0, 0, 8, type == MI_BAYER_8 ? 1 : 2);
}

// Bit 0x800 of the dark register adds two rows to the window and the other bits add none: 0x0800
// gives 2, 0x07FF gives 0.
int64_t nesdor_dark_rows(mi_u32 dark, mi_u32, bool)
{
    return (dark & 0x800) ? 2 : 0;
}

// A caller handling a write can pass the register and its new value, as dark_control does, so that
// the size follows the value being written. The other callers pass neither.
csoc_size_t bypass_size(_mi_camera_t *cam, const _mi_reg_data_t *written = nullptr, mi_u32 newValue = 0)
{
    static const csoc_bypass_rules_t kRules{
        .hold = true, .binning = false, .extraColumns = false, .oddIncDefault = 0, .darkRows = nesdor_dark_rows};
    csoc_size_t s = csoc_bypassSizeBy(cam, kRules, written, newValue);
    return {s.width, s.height};
}

// Raw and 8+2 output show the core's window, so the firmware's CAM_IMAGE size applies just to the
// processed pipe.
csoc_size_t seq_size(_mi_camera_t *cam)
{
    if (raw8(cam) || out82(cam))
        return bypass_size(cam);
    return {csoc_read(cam, "CAM_IMAGE_WIDTH"), csoc_read(cam, "CAM_IMAGE_HEIGHT")};
}

// The image type must be settled before the colour facts, because _getColorpipeRelated_NesdorSOC
// tests it when it decides whether to invert byte_swap. Commands that leave the receiver alone
// pass false.
void rederive(_mi_sensorControl_t *record, bool receiver)
{
    _mi_camera_t *cam = record->camera;
    soc_push(cam, seq_size(cam));
    update_image_type(cam);
    _getColorpipeRelated_NesdorSOC(record);
    if (receiver)
        _getRxRelated_NesdorSOC(record);
}

// soc_firmwareStarted takes a callback with the record as its one argument, so this and
// rederive_pipe each fix the receiver choice.
void rederive_all(_mi_sensorControl_t *record)
{
    rederive(record, true);
}

void rederive_pipe(_mi_sensorControl_t *record)
{
    rederive(record, false);
}

// Several fields can change in one write, so their flags are collected with OR. Setting
// MCU_SOFT_RST_I2C_N lets the firmware run, which is why that branch goes through
// soc_firmwareStarted with a full re-derivation.
unsigned reset_and_misc_control(const soc_write_t &w)
{
    unsigned flags = 0;
    if (w.changed("MCU_SOFT_RST_I2C_N") && w.fieldNew("MCU_SOFT_RST_I2C_N"))
        flags |= soc_firmwareStarted(w.record, w.testOnly, kStartMs, true, rederive_all, 0x41);
    if (w.changed("RESET_SOC_I2C")) {
        if (w.fieldNew("RESET_SOC_I2C")) {
            flags |= 0x42;
        } else {
            flags |= 0x44;
            // The value is discarded; the access to the chip itself is what this branch wants once
            // RESET_SOC_I2C is cleared.
            if (!w.testOnly)
                csoc_device(w.camera, "ACCESS_CTL_STAT");
        }
    }
    flags |= w.changed("RESET_PSEUDO_PIN") && w.fieldNew("RESET_PSEUDO_PIN") ? 0x42 : 0x4;
    // MIPI_MODE_ENABLE lives in this same register, so a real write may switch the receiver
    // between MIPI and parallel.
    if (!w.testOnly)
        _getRxRelated_NesdorSOC(w.record);
    return flags;
}

unsigned standby(const soc_write_t &w)
{
    const bool bothClear = !w.fieldNew("STANDBY_I2C") && !w.fieldNew("POWER_UP_STOP_MCU");
    // A change of STANDBY_I2C counts in both directions, but a change of POWER_UP_STOP_MCU counts
    // just when it leaves both fields clear. Setting POWER_UP_STOP_MCU alone therefore returns 0,
    // and clearing it while STANDBY_I2C is still set does too.
    if (!w.changed("STANDBY_I2C") && !(w.changed("POWER_UP_STOP_MCU") && bothClear))
        return 0;
    return soc_firmwareStarted(w.record, w.testOnly, kStartMs, true, rederive_pipe, 0x41);
}

unsigned tx_control(const soc_write_t &w)
{
    if (!w.changed("SEL_OUT_SOURCE"))
        return 0;
    _mi_camera_t *cam = w.camera;
    const mi_u32 sel = w.fieldNew("SEL_OUT_SOURCE");
    if (!w.testOnly) {
        const mi_u32 now = selector(cam);
        csoc_size_t s{0, 0};
        // The size follows the selector read from the chip: 1, or 2 and 3 with 8+2 output, give
        // the core's window; 2 and 3 with the pipe give the zoom window. Other values push 0 by 0.
        if (now == 1 || ((now == 2 || now == 3) && out82(cam))) {
            s = bypass_size(cam);
        } else if (now == 2 || now == 3) {
            s = soc_zoomWindowSize(cam, false);
        }
        soc_push(cam, s);
        update_image_type(cam);
        _getColorpipeRelated_NesdorSOC(w.record);
    }
    // The flags depend on the written selector alone, so a test-only call gets the same answer
    // without touching the camera.
    return sel ? 0x5 : 0x3;
}

unsigned output_format_test(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    // With raw 8-bit output the format register has no say in what leaves the chip, so the write
    // is ignored.
    if ((!w.changedBits(0x100) && !w.changed("FM_TOKENIZE_OUTPUT")) || raw8(cam))
        return 0;
    // Either bit in the written value selects the core's window. The size is worked out before the
    // testOnly check because the returned flags are made from it.
    csoc_size_t s = (w.newValue & 0x100) || w.fieldNew("FM_TOKENIZE_OUTPUT") ? bypass_size(cam) : seq_size(cam);
    if (!w.testOnly) {
        soc_push(cam, s);
        update_image_type(cam);
        _getColorpipeRelated_NesdorSOC(w.record);
        _getRxRelated_NesdorSOC(w.record);
    }
    return soc_sizeFlags(s);
}

unsigned output_format_config(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    unsigned flags = 0;
    // The format field matters just while the selector picks the pipe, that is above 1. The type
    // comes from the written value, and the frame is updated when that type really differs, though
    // the flag is returned for the field change either way.
    if (w.changed("FM_OUTPUT_FORMAT") && selector(cam) > 1) {
        const mi_u32 type = output_format(w.fieldNew("FM_OUTPUT_FORMAT"));
        if (!w.testOnly && type != cam->sensor->image_type) {
            cam->sensor->image_type = type;
            mi_updateFrameSize(cam, 0, 0, 8, type == MI_BAYER_8 ? 1 : 2);
        }
        flags = 0x1;
    }
    if (!w.testOnly)
        _getColorpipeRelated_NesdorSOC(w.record);
    return flags;
}

// The size is computed from the value being written, so toggling 0x800 shows up as two rows more
// or fewer.
unsigned dark_control(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    if (!raw8(cam))
        return 0;
    return soc_pushIfChanged(w, bypass_size(cam, w.reg, w.newValue));
}

// The firmware takes the command; 2 s later at the latest the handler
// re-derives from whatever it shows.
unsigned seq_cmd(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    // SEQ_CMD reads 0 once the command is taken. Running out of reads is no error: the code below
    // goes on regardless.
    if (!w.testOnly)
        for (int i = 0; i < kSeqReads && csoc_device(cam, "SEQ_CMD") != 0; ++i)
            misc_sleep(10);
    const mi_u32 n = w.newValue & w.mask;
    // Commands 0, 2 and 11 re-derive the receiver as well, 21 to 25 leave it as it is, and others,
    // such as 5, return 0x40 with nothing re-derived.
    const bool all = n == 0 || n == 2 || n == 11, pipe = n >= 21 && n <= 25;
    if (!all && !pipe)
        return 0x40;
    if (!w.testOnly)
        rederive(w.record, all);
    return 0x45;
}

// For registers that change how pixels are interpreted but not the frame's size, hence the 0.
unsigned colour_only(const soc_write_t &w)
{
    if (!w.testOnly)
        _getColorpipeRelated_NesdorSOC(w.record);
    return 0;
}

unsigned dispatch(const soc_write_t &w)
{
    if (w.is("MODE_SELECT_IMAGE_ORIENTATION")) {
        // The Bayer phase is read from PIXEL_ORDER through the cache. A new orientation can change
        // it behind the cache's back, so the entry is dropped before the colour facts are read
        // again.
        mi_InvalidateRegCacheRegName(w.camera, "PIXEL_ORDER");
        return colour_only(w);
    }
    if (w.is("RESET_AND_MISC_CONTROL"))
        return reset_and_misc_control(w);
    if (w.is("STANDBY_CONTROL_AND_STATUS"))
        return standby(w);
    if (w.is("TX_CONTROL"))
        return tx_control(w);
    if (w.is("OUTPUT_FORMAT_TEST"))
        return output_format_test(w);
    if (w.is("OUTPUT_FORMAT_CONFIGURATION"))
        return output_format_config(w);
    if (w.is("DARK_CONTROL"))
        return dark_control(w);
    for (const char *name : {"YUV_YCBCR_CONTROL", "Y_RGB_OFFSET", "DATA_PEDESTAL", "PIXEL_ORDER"})
        if (w.is(name))
            return colour_only(w);
    if (w.is("SEQ_CMD"))
        return seq_cmd(w);
    return 0;
}

} // namespace

unsigned regControl_NesdorSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly)
{
    return soc_logicalPortHook(regControl_NesdorSOC, dispatch, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_NesdorSOC(_mi_camera_t *)
{
    return 1;
}

// Sequencer state 12 counts as not running even with the MCU out of reset. In other states the
// reset bit decides.
int _isFirmwareRunning_NesdorSOC(_mi_camera_t *camera)
{
    // the firmware moves its sequencer by itself: never the cache
    if (csoc_device(camera, "seq_state") == 12)
        return 0;
    return static_cast<int>(csoc_read(camera, "RESET_AND_MISC_CONTROL:MCU_SOFT_RST_I2C_N"));
}

int _getBayerPattern_NesdorSOC(_mi_camera_t *camera, unsigned *phase)
{
    unsigned p = 0;
    // Core data (selector 0 or 1, or tokenized output) takes its phase from bits 8 and 9 of
    // PIXEL_ORDER, so 0x0200 gives 2. Processed Bayer has its own first-colour field. The phase is
    // also the return value, so the pointer may be null.
    if (csoc_read(camera, "TX_CONTROL:SEL_OUT_SOURCE") < 2 ||
        csoc_read(camera, "OUTPUT_FORMAT_TEST:FM_TOKENIZE_OUTPUT"))
        p = (csoc_read(camera, "PIXEL_ORDER") >> 8) & 3;
    else
        p = csoc_read(camera, "OUTPUT_FORMAT_CONFIGURATION:FM_PROC_BAYER_FIRST_COLOR") & 3;
    if (phase)
        *phase = p;
    return static_cast<int>(p);
}

int _getColorpipeRelated_NesdorSOC(_mi_sensorControl_t *record)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    soc_blackAndLumaClip(record);
    record->chroma_offset = csoc_read(cam, "YUV_YCBCR_CONTROL:FM_AUV_OFFSET") ? 128 : 0;
    record->redblue_swap = csoc_read(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_SWAP_RED_BLUE") ? 1 : 0;
    record->byte_swap = csoc_read(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_SWAP_BYTES") ? 1 : 0;
    mi_u32 rx = 0;
    mi_getMode(cam, MI_RX_TYPE, &rx);
    const mi_u32 type = cam->sensor->image_type;
    // For image types 6 to 9 on a receiver other than parallel the meaning of the swap bit is
    // inverted: a cleared FM_SWAP_BYTES gives byte_swap 1.
    if (rx != static_cast<mi_u32>(MI_RX_PARALLEL) && type >= 6 && type <= 9)
        record->byte_swap = !record->byte_swap;
    _ycbcrOffsets(record);
    unsigned phase = 0;
    _getBayerPattern_NesdorSOC(cam, &phase);
    record->bayer_pattern = static_cast<int32_t>(phase);
    return 0;
}

int _getRxRelated_NesdorSOC(_mi_sensorControl_t *record)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    mi_u32 mipi = 0;
    // Part 79 alone can end up on MIPI. The register is read just for that part, and a part
    // without the bitfield falls through to parallel.
    if (misc_partId(cam) == 79 && misc_readIfExists(cam, "RESET_AND_MISC_CONTROL:MIPI_MODE_ENABLE", &mipi) && mipi) {
        mi_setMode(cam, MI_RX_LANES, 1);
        mi_setMode(cam, MI_RX_EMBEDDED_DATA, 0);
        mi_setMode(cam, MI_RX_VIRTUAL_CHANNEL, csoc_read(cam, "MIPI_CONTROL:CHAN_NUM"));
        mi_setMode(cam, MI_RX_TYPE, MI_RX_MIPI);
        return 0;
    }
    // Setting the type here as well lets a camera return from MIPI once the enable bit is cleared.
    mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
    return 0;
}
