// The host-command VGA family: the bus selector decides bypass, format and
// frame size (a table, with the TV formats' PAL and NTSC heights), the
// firmware takes host commands through a doorbell, and its variables are
// written through the logical address port.
#include "haltorsoc.h"

#include "caldrin_soc.h"
#include "soc_firmware.h"
#include "soc_hook.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"

namespace {

// Both are milliseconds: the first bounds the doorbell wait after a host command, the second goes
// to soc_firmwareStarted from both paths that let the processor run.
constexpr int kCommandBoundMs = 100, kMcuStartMs = 200;
// Bit 1 of this register of the sensor's space selects the 576-line PAL height.
constexpr mi_u32 kTvStandardAddr = 0x4000, kPalBit = 0x2;

mi_u32 selector(_mi_camera_t *cam)
{
    return csoc_read(cam, "PARALLEL_BUS_CTRL:PARALLEL_BUS_SEL");
}

// Selector 0 shares the bypass frame size in table_size but is not counted here, so
// update_image_type gives it the type from output_format.
bool bypass10(_mi_camera_t *cam)
{
    return selector(cam) == 1;
}

// The selector is tested first, so for 0 and 1 the register behind the second condition is not
// asked at all.
bool bypass82(_mi_camera_t *cam)
{
    return selector(cam) >= 2 && csoc_device(cam, "OUTPUT_FORMAT_TEST:FM_PGA_BYPASS_ENABLE") != 0;
}

// `darkValue` is the dark control's value to use, or -1 for the register's.
csoc_size_t bypass_size(_mi_camera_t *cam, int64_t darkValue = -1)
{
    bool extra = csoc_read(cam, "DARK_CONTROL:SHOW_DARK_EXTRA_ROWS") != 0;
    // The parameter is 64 bits wide so that a full 32-bit register value stays non-negative and
    // cannot be mistaken for the -1 default. A given value replaces the row switch read above; if
    // the register is not found, the frame has 488 rows.
    if (darkValue >= 0) {
        _mi_reg_data_t *dark = mi_FindRegister(cam, "DARK_CONTROL");
        extra = dark && _bitValue(static_cast<mi_u32>(darkValue), _get_bitfieldmask(dark, "SHOW_DARK_EXTRA_ROWS"));
    }
    return {648, extra ? 490 : 488, 0};
}

// A failed read counts as not PAL, so the caller falls back to the 487-line height.
bool pal(_mi_camera_t *cam)
{
    mi_u32 v = 0;
    if (mi_ReadSensorRegAddr(cam, 0, 0, kTvStandardAddr, 0, &v) != MI_CAMERA_SUCCESS)
        return false;
    return (v & kPalBit) != 0;
}

// The width follows the receiver mode that colorpipe_related sets, and the caller decides the
// height. With the mode at 0 and `tall` set the frame is 722 by 576.
csoc_size_t tv_size(_mi_camera_t *cam, bool tall)
{
    mi_u32 ccir656 = 0;
    mi_getMode(cam, MI_RX_CCIR656, &ccir656);
    // Without the embedded sync codes the receiver sees two more columns.
    return {ccir656 ? 720 : 722, tall ? 576 : 487};
}

// The selector is a parameter so that a write's new value can be sized before the register holds
// it. The other inputs, such as the bypass bit, the dark rows and the TV standard, are still read
// from their registers.
csoc_size_t table_size(_mi_camera_t *cam, mi_u32 sel)
{
    switch (sel) {
    case 0:
    case 1:
        return bypass_size(cam);
    case 2:
        return bypass82(cam) ? bypass_size(cam) : csoc_size_t{640, 480};
    case 4:
    case 5:
    case 6:
        return tv_size(cam, pal(cam));
    case 7:
        // Selector 7 takes its height from this field and not from pal(): zero gives 576 lines,
        // anything else 487.
        return tv_size(cam, csoc_read(cam, "TVENC_CTRL_1:NTSC_TEST_PAT_SEL") == 0);
    default:
        // Selector 3 and values above 7 have no frame in the table, so the size comes back as zero
        // by zero.
        return {0, 0, 0};
    }
}

csoc_size_t compute_size(_mi_camera_t *cam)
{
    return table_size(cam, selector(cam));
}

// Selectors above 3 give YCbCr whatever the format field says: selector 2 with format 2 is
// MI_BAYER_10, selector 5 with format 2 is MI_YCBCR. `rgb` matters for format 1 alone.
mi_u32 output_format(mi_u32 sel, mi_u32 format, mi_u32 rgb)
{
    if (sel > 3)
        return MI_YCBCR;
    if (format == 1)
        return static_cast<mi_u32>(get_rgb_format(static_cast<int>(rgb)));
    return format == 2 ? MI_BAYER_10 : MI_YCBCR;
}

void update_polarity(_mi_camera_t *cam)
{
    mi_setMode(cam, MI_PIXCLK_POLARITY, csoc_read(cam, "CLOCKS_CONTROL:INVERT_OUTPUT_CLOCK") ? 0 : 1);
}

// Sets the type and the bus layout from the registers. Zoom goes back to 1, and width and height
// are passed as 0 because the callers hand over the frame size separately with soc_push.
void update_image_type(_mi_camera_t *cam)
{
    cam->sensor->zoom = 1;
    int bits = 8, clocks = 2;
    if (bypass10(cam)) {
        cam->sensor->image_type = MI_BAYER_10;
        bits = 10;
        clocks = 1;
    } else if (bypass82(cam)) {
        // The type is the same as in the 10-bit bypass, but the layout stays at 8 bits and 2
        // clocks, so one raw sample takes two transfers.
        cam->sensor->image_type = MI_BAYER_10;
    } else {
        cam->sensor->image_type =
            output_format(selector(cam), csoc_device(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_OUTPUT_FORMAT"),
                          csoc_read(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_RGB_TYPE"));
    }
    mi_updateFrameSize(cam, 0, 0, bits, clocks);
    update_polarity(cam);
}

void colorpipe_related(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    record->first_field_even_ntsc = 0;
    record->first_field_even_pal = 0;
    // Interlace and CCIR 656 begin at selector 5. Selector 4 gets a TV-sized frame from table_size
    // with both modes off.
    const int tv = selector(cam) > 4 ? 1 : 0;
    record->interlaced = record->ccir656 = tv;
    mi_setMode(cam, MI_RX_INTERLACED, static_cast<mi_u32>(tv));
    mi_setMode(cam, MI_RX_CCIR656, static_cast<mi_u32>(tv));
    soc_blackAndLumaClip(record);
    mi_u32 offset = 1;
    // The negation covers the missing register and the preset 1 keeps the offset on, so the result
    // is 0 only when the register exists and the field reads 0; otherwise it is 128.
    record->chroma_offset = !misc_readIfExists(cam, "YUV_YCBCR_CONTROL:FM_AUV_OFFSET", &offset) || offset ? 128 : 0;
    record->redblue_swap = csoc_read(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_SWAP_RED_BLUE") ? 1 : 0;
    record->byte_swap = csoc_read(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_SWAP_BYTES") ? 1 : 0;
    _ycbcrOffsets(record);
}

// csoc_size_t, image type, push and colour-pipe facts from what the chip shows.
void rederive(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    csoc_size_t s = compute_size(cam);
    update_image_type(cam);
    soc_push(cam, s);
    colorpipe_related(record);
}

// Serves both writes of the command register and cmdControl_HaltorSOC. Codes in the listed ranges,
// ends included, need no follow-up and answer 0: 0x8208 is one of them. A code in no range, such
// as 0x8202, answers 0x40, and 0x8800 and 0x8801 get the work below.
unsigned command_register(_mi_sensorControl_t *record, mi_u32 code, int testOnly)
{
    _mi_camera_t *cam = record->camera;
    if (soc_inCodes(code, {{0x8101, 0x8101},
                           {0x8201, 0x8201},
                           {0x8204, 0x8204},
                           {0x8207, 0x8209},
                           {0x820B, 0x820B},
                           {0x820D, 0x820D},
                           {0x8401, 0x8401},
                           {0x8403, 0x8403},
                           {0x8405, 0x8405},
                           {0x8500, 0x850A},
                           {0x8607, 0x8607},
                           {0x8701, 0x8701},
                           {0x8706, 0x8706},
                           {0x8901, 0x8902},
                           {0x8B00, 0x8B01}}))
        return 0;
    if (code != 0x8800 && code != 0x8801)
        return 0x40;
    // For 0x8801 the final answer depends on the selector found after the command has run, so a
    // test gives 0x41 for either code and leaves before the wait.
    if (testOnly)
        return 0x41;
    _wait_for_command_completion_HaltorSOC(cam, kCommandBoundMs);
    // The cache is dropped after the wait, so the reads below do not reuse values from before the
    // firmware acted on the command.
    mi_InvalidateRegCache(cam);
    // 0x8800 refreshes the frame size alone, while 0x8801 goes on to the image type and colour
    // facts as well.
    if (code == 0x8800) {
        soc_push(cam, compute_size(cam));
        return 0x41;
    }
    const mi_u32 sel = csoc_device(cam, "PARALLEL_BUS_CTRL:PARALLEL_BUS_SEL");
    update_image_type(cam);
    soc_push(cam, table_size(cam, sel));
    colorpipe_related(record);
    // Selector 0 is told apart here in the same way as in parallel_bus, with 0x40 added to that
    // function's 0x3 and 0x5.
    return sel ? 0x45 : 0x43;
}

unsigned mcu_boot_mode(const soc_write_t &w)
{
    // Putting the MCU into reset needs no work; the 1 to 0 change, which releases it, leads on to
    // soc_firmwareStarted with rederive as its callback.
    if (!w.changed("RESET_MCU") || w.fieldNew("RESET_MCU"))
        return 0;
    // The values read while the MCU was held stay good here: no cache drop.
    return soc_firmwareStarted(w.record, w.testOnly, kMcuStartMs, false, rederive, 0x41);
}

unsigned reset_and_misc_control(const soc_write_t &w)
{
    if (!w.changed("RESET_SOC_I2C"))
        return 0;
    if (w.fieldNew("RESET_SOC_I2C"))
        return 0x42;
    // The value read is dropped: the access itself is the point, and a test must not cause it.
    if (!w.testOnly)
        csoc_device(w.camera, "ACCESS_CTL_STAT");
    return 0x45;
}

unsigned standby(const soc_write_t &w)
{
    if (!w.changed("STANDBY_I2C") && !w.changed("POWERUP_STOP_MCU"))
        return 0;
    // Waking needs both fields clear. If STANDBY_I2C goes to 0 while POWERUP_STOP_MCU is still 1,
    // the answer remains 0x2.
    if (w.fieldNew("STANDBY_I2C") || w.fieldNew("POWERUP_STOP_MCU"))
        return 0x2;
    if (w.testOnly)
        return 0x45;
    _mi_camera_t *cam = w.camera;
    // An MCU held in reset has nothing to start: no point in waiting for it.
    if (csoc_read(cam, "MCU_BOOT_MODE:RESET_MCU")) {
        soc_push(cam, compute_size(cam));
        update_image_type(cam);
        return 0x45;
    }
    // The test phase has already returned, so 0 is passed for it here.
    return soc_firmwareStarted(w.record, 0, kMcuStartMs, false, rederive, 0x45);
}

unsigned parallel_bus(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    // The new field value is used instead of selector(), so the answer for a test already reflects
    // the write.
    const mi_u32 sel = w.fieldNew("PARALLEL_BUS_SEL");
    if (w.changed("PARALLEL_BUS_SEL")) {
        if (!w.testOnly) {
            soc_push(cam, table_size(cam, sel));
            update_image_type(cam);
            colorpipe_related(w.record);
        }
        return sel ? 0x5 : 0x3;
    }
    // With the selector unchanged, a TV frame can still have changed height because the standard
    // is held elsewhere. If the sensor has 487 lines and the PAL bit is now set, rewriting this
    // register finds 576, pushes it and answers 0x1.
    if (sel < 4 || sel > 7)
        return 0;
    csoc_size_t s = table_size(cam, sel);
    if (s.height == cam->sensor->height)
        return 0;
    if (!w.testOnly)
        soc_push(cam, s);
    return 0x1;
}

unsigned output_format_test(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    // Selector 1 has the bypass frame whatever this bit says, so a change of the bit has no effect
    // there.
    if (!w.changed("FM_PGA_BYPASS_ENABLE") || bypass10(cam))
        return 0;
    // Before the write lands (a test) the chip still shows the old bypass bit.
    const mi_u32 sel = selector(cam);
    csoc_size_t s = w.fieldNew("FM_PGA_BYPASS_ENABLE") ? bypass_size(cam)
                    : sel == 2                         ? csoc_size_t{640, 480}
                                                       : table_size(cam, sel);
    unsigned flags = soc_sizeFlags(s);
    if (!w.testOnly) {
        soc_push(cam, s);
        update_image_type(cam);
        colorpipe_related(w.record);
    }
    return flags;
}

// The image type is touched for selector 2 alone, since higher selectors do not take it from these
// fields.
unsigned output_format_config(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    if (w.testOnly)
        return 0;
    if ((w.changed("FM_OUTPUT_FORMAT") || w.changed("FM_RGB_TYPE")) && selector(cam) == 2) {
        mi_u32 type = output_format(2, w.fieldNew("FM_OUTPUT_FORMAT"), w.fieldNew("FM_RGB_TYPE"));
        if (type != cam->sensor->image_type) {
            cam->sensor->image_type = type;
            mi_updateFrameSize(cam, 0, 0, 8, 2);
        }
    }
    // This runs even when neither format field changed, because the red/blue and byte swap bits
    // live in the same register.
    colorpipe_related(w.record);
    return 0;
}

unsigned dark_control(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    if (!bypass10(cam))
        return 0;
    // The value being written is passed on, so the row count is right before the register holds
    // it: 490 with the extra dark rows shown, 488 without.
    return soc_pushIfChanged(w, bypass_size(cam, w.newValue));
}

unsigned pll_dividers(const soc_write_t &w)
{
    if (!w.changedBits(0xFFFFFFFFu))
        return 0;
    // While the PLL is bypassed its dividers do not shape the clock, so their change is not
    // reported.
    return csoc_read(w.camera, "PLL_CONTROL:PLL_BYPASS") ? 0 : 0x80;
}

unsigned colour_only(const soc_write_t &w)
{
    if (!w.testOnly)
        colorpipe_related(w.record);
    return 0;
}

// Routes a write to its handler by register name. Handlers run in both phases and leave camera and
// record alone in a test; a name that matches nothing answers 0.
unsigned dispatch(const soc_write_t &w)
{
    if (w.is("MCU_BOOT_MODE"))
        return mcu_boot_mode(w);
    if (w.is("RESET_AND_MISC_CONTROL"))
        return reset_and_misc_control(w);
    if (w.is("STANDBY_CONTROL_AND_STATUS"))
        return standby(w);
    if (w.is("PARALLEL_BUS_CTRL"))
        return parallel_bus(w);
    if (w.is("OUTPUT_FORMAT_TEST"))
        return output_format_test(w);
    if (w.is("OUTPUT_FORMAT_CONFIGURATION"))
        return output_format_config(w);
    if (w.is("DARK_CONTROL"))
        return dark_control(w);
    if (w.is("CLOCKS_CONTROL")) {
        if (w.changed("INVERT_OUTPUT_CLOCK") && !w.testOnly)
            update_polarity(w.camera);
        return 0;
    }
    if (w.is("COMMAND_REGISTER"))
        return command_register(w.record, w.newValue, w.testOnly);
    // A live write of a nonzero mask answers 0x40; a test or a zero mask answers 0.
    if (w.is("SYS_REFRESH_MASK"))
        return !w.testOnly && w.newValue ? 0x40 : 0;
    if (w.is("PLL_CONTROL"))
        return soc_pllControl(w, {"PFD"});
    if (w.is("PLL_DIVIDERS") || w.is("PLL_P_DIVIDERS"))
        return pll_dividers(w);
    for (const char *name : {"YUV_YCBCR_CONTROL", "Y_RGB_OFFSET", "DATA_PEDESTAL", "MODE_SELECT_IMAGE_ORIENTATION"})
        if (w.is(name))
            return colour_only(w);
    return 0;
}

} // namespace

unsigned regControl_HaltorSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly)
{
    return soc_logicalPortHook(regControl_HaltorSOC, dispatch, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_HaltorSOC(_mi_camera_t *)
{
    return 1;
}

int _wait_for_command_completion_HaltorSOC(_mi_camera_t *camera, int boundMs)
{
    return soc_waitDoorbell(camera, boundMs);
}

unsigned cmdControl_HaltorSOC(_mi_sensorControl_t *record, int command, int testOnly)
{
    // The work behind a command dereferences the sensor as well as the camera, so all three
    // pointers are checked before entering it.
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    return command_register(record, static_cast<mi_u32>(command), testOnly);
}
