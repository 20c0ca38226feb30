// The co-processor in front of one camera sensor: frame size, image type,
// port clocking and receiver kept in step with its configuration, host
// commands and resets re-read after the cache is dropped, and the far
// sensor's description loaded once the chip names it.
#include "mordax.h"

#include "far_loader.h"
#include "haltorsoc.h"
#include "soc_hook.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_parts.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"

#include <string>

namespace {

// The first rate is the usual port clock and also the one assumed when the current clock cannot be
// read; the second serves only 20-bit YCbCr on the MI_PALLET_2X board.
constexpr mi_u32 kPortClockHz = 27000000, kPallet10BitHz = 17400000;
constexpr int kRefreshMs = 100, kMcuStartMs = 200, kCommandBoundMs = 200, kRequestBoundMs = 100;

// Gates whatever depends on these two parts' own registers: the doorbell, the firmware state and
// the port clocking.
bool own_part(_mi_camera_t *cam)
{
    return misc_partIn(misc_partId(cam), {95, 99});
}

// Only part 99 can be interlaced, and there a scan mode of 0 means interlaced. On other parts the
// scan register is not read.
int is_Interlaced_LUMVEX(_mi_camera_t *cam)
{
    return misc_partId(cam) == 99 && csoc_read(cam, "CAM_FRAME_SCAN_CONTROL:CAM_FRAME_SCAN_MODE") == 0 ? 1 : 0;
}

mi_u32 yuv_mode(_mi_camera_t *cam)
{
    return csoc_read(cam, "CAM_PORT_PARALLEL_CONTROL:CAM_PORT_PARALLEL_YUV_OUT_MODE");
}

mi_u32 bayer_width_type(mi_u32 width)
{
    // Any width other than 10, 16 or 20 is taken as 12 bits.
    return width == 10 ? MI_BAYER_10 : width == 16 ? MI_BAYER_16 : width == 20 ? MI_BAYER_20 : MI_BAYER_12;
}

mi_u32 yuv_type(mi_u32 yuvMode)
{
    return yuvMode == 2 || yuvMode == 3 ? MI_YCBCR_10 : MI_YCBCR;
}

// The output format of the registers, the written one taking `value`.
mi_u32 get_output_format_MORDAX_seq(_mi_camera_t *cam, const _mi_reg_data_t *written = nullptr, mi_u32 value = 0)
{
    // Interlaced output overrides the format registers.
    if (is_Interlaced_LUMVEX(cam))
        return MI_YCBCR;
    // Substitutes the given value for the register being written, so output_format can compare the
    // result before and after a write without depending on what a read would return at that
    // moment.
    auto in = [&](const char *name) {
        return written && _regCompare(written->unique_desc, name) == 0 ? value : csoc_read(cam, name);
    };
    return compute_output_format_LUMVEX(csoc_read(cam, "CAM_MODE_SELECT"), in("CAM_OUTPUT_FORMAT"),
                                        in("CAM_OUTPUT_FORMAT_BAYER_WIDTH"), yuv_mode(cam));
}

// How one pixel crosses the port: `bits` is the bus width used per clock and `clocks` the number
// of clocks per pixel. 20-bit Bayer is {16, 2}, as it does not fit in one 16-bit transfer.
struct Clocking {
    int bits, clocks;
    mi_u32 pixelClock;
};

Clocking port_clocking(_mi_camera_t *cam, mi_u32 type)
{
    const mi_u32 yuv = yuv_mode(cam);
    switch (type) {
    case MI_BAYER_10:
        return {10, 1, kPortClockHz};
    case MI_YCBCR:
        // Both forms carry 16 bits per pixel: two clocks of 8 bits when the YUV mode is nonzero,
        // one clock of 16 bits when it is 0.
        return yuv ? Clocking{8, 2, kPortClockHz} : Clocking{16, 1, kPortClockHz};
    case MI_BAYER_12:
        return {12, 1, kPortClockHz};
    case MI_BAYER_20:
        return {16, 2, kPortClockHz};
    case MI_BAYER_16:
        return {16, 1, kPortClockHz};
    case MI_YCBCR_10:
        // YUV mode 3 sends all 20 bits in one clock; otherwise the pixel takes two clocks of 10
        // bits.
        if (yuv == 3)
            return {20, 1, cam->product_id == MI_PALLET_2X ? kPallet10BitHz : kPortClockHz};
        return {10, 2, kPortClockHz};
    default:
        return {8, 2, kPortClockHz};
    }
}

// Pushes the configured output size after correcting it for what the receiver sees. The interlace
// modes are set first because the column correction reads one of them back. A width of 720 becomes
// 722 when interlaced without sync codes, and stereo mode 2 then doubles it to 1444.
void updateSize_MORDAX_Seq(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    csoc_size_t s{csoc_read(cam, "CAM_OUTPUT_WIDTH"), csoc_read(cam, "CAM_OUTPUT_HEIGHT")};
    if (misc_partId(cam) == 99) {
        record->interlaced = record->ccir656 = is_Interlaced_LUMVEX(cam);
        mi_setMode(cam, MI_RX_INTERLACED, static_cast<mi_u32>(record->interlaced));
        mi_setMode(cam, MI_RX_CCIR656, static_cast<mi_u32>(record->ccir656));
    }
    mi_u32 mode = 0;
    // Without the sync codes the receiver sees two more columns.
    if (record->interlaced && mi_getMode(cam, MI_RX_CCIR656, &mode) == MI_CAMERA_SUCCESS && mode == 0)
        s.width += 2;
    if (mi_getMode(cam, MI_STEREO_MODE, &mode) == MI_CAMERA_SUCCESS && mode == 2)
        s.width *= 2;
    soc_push(cam, s);
}

// Sets image type, pixel clock, polarity, bus width and alignment from the port configuration. The
// returned status is that of the last mode set; earlier ones are not checked.
int _updateImageType_MORDAX(_mi_camera_t *cam)
{
    mi_u32 current = 0;
    if (mi_getMode(cam, MI_OUTPUT_CLOCK_FREQ, &current) != MI_CAMERA_SUCCESS)
        current = kPortClockHz;
    // These defaults stay in force for interlaced output, for other parts and while the firmware
    // is not running.
    Clocking c{8, 2, kPortClockHz};
    if (is_Interlaced_LUMVEX(cam)) {
        cam->sensor->image_type = MI_YCBCR;
    } else {
        cam->sensor->zoom = 1;
        cam->sensor->image_type = get_output_format_MORDAX_seq(cam);
        if (_isFirmwareRunning_MORDAX(cam) && own_part(cam))
            c = port_clocking(cam, cam->sensor->image_type);
    }
    // The clock is set only when it differs from the current one, so a refresh that changes
    // nothing leaves it alone.
    if (c.pixelClock != current)
        mi_setMode(cam, MI_OUTPUT_CLOCK_FREQ, c.pixelClock);
    mi_setMode(cam, MI_PIXCLK_POLARITY,
               csoc_read(cam, "CAM_PORT_PARALLEL_CONTROL:CAM_PORT_PARALLEL_PIXCLK_INVERT") ? 0 : 1);
    mi_updateFrameSize(cam, 0, 0, c.bits, c.clocks);
    return mi_setMode(cam, MI_LSB_ALIGNED,
                      csoc_read(cam, "CAM_PORT_PARALLEL_CONTROL:CAM_PORT_PARALLEL_MSB_ALIGN") ? 0 : 1);
}

// Port select 1 means the MIPI receiver with one lane and the channel number from the register.
// Any other value, or a description without the field, means the parallel port.
int _getRxRelated_MORDAX(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    mi_u32 port = 0;
    if (misc_readIfExists(cam, "CAM_PORT_OUTPUT_CONTROL:CAM_PORT_PORT_SELECT", &port) && port == 1) {
        mi_setMode(cam, MI_RX_LANES, 1);
        mi_setMode(cam, MI_RX_EMBEDDED_DATA, 0);
        mi_setMode(cam, MI_RX_VIRTUAL_CHANNEL, csoc_read(cam, "CAM_PORT_OUTPUT_CONTROL:CAM_PORT_CHAN_NUM"));
        mi_setMode(cam, MI_RX_TYPE, MI_RX_MIPI);
        return 0;
    }
    mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
    return 0;
}

void _getColorpipeRelated_MORDAX(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    const mi_u32 clock = csoc_read(cam, "CAM_SENSOR_CFG_PIXCLK");
    // A reading outside 13.5 to 82 MHz is ignored and the previous master clock kept; 27000000 is
    // accepted, while 0 from an unset register is not.
    if (clock >= 13500000 && clock <= 82000000)
        record->master_clock = static_cast<int32_t>(clock);
    record->true_black_level = misc_getDarkTarget(record);
    record->true_black_enable = misc_getDarkTargetEnable(cam);
    record->srgb_color_standard = 1;
    const bool normalise = csoc_read(cam, "CAM_OUTPUT_FORMAT_YUV:CAM_OUTPUT_FORMAT_YUV_NORMALISE") != 0;
    // Normalised output uses the limited video range, 16 to 235, instead of the full 0 to 255.
    record->luma_clip_lo = normalise ? 16 : 0;
    record->luma_clip_hi = normalise ? 235 : 255;
    record->chroma_offset = csoc_read(cam, "CAM_OUTPUT_FORMAT_YUV:CAM_OUTPUT_FORMAT_YUV_AUV_OFFSET") ? 128 : 0;
    record->redblue_swap = csoc_read(cam, "CAM_OUTPUT_FORMAT_YUV:CAM_OUTPUT_FORMAT_YUV_SWAP_RED_BLUE") ? 1 : 0;
    // Runs after the range, offset and swap fields are filled, so whatever it takes from the
    // record is current.
    _ycbcrOffsets(record);
    record->bayer_pattern = 0;
    // The same interlace settings as in updateSize_MORDAX_Seq; a change to one must be made in the
    // other.
    if (misc_partId(cam) == 99) {
        record->interlaced = record->ccir656 = is_Interlaced_LUMVEX(cam);
        mi_setMode(cam, MI_RX_INTERLACED, static_cast<mi_u32>(record->interlaced));
        mi_setMode(cam, MI_RX_CCIR656, static_cast<mi_u32>(record->ccir656));
        record->first_field_even_ntsc = 0;
        record->first_field_even_pal = 0;
    }
}

void rederive(_mi_sensorControl_t *record, bool receiver)
{
    updateSize_MORDAX_Seq(record);
    _updateImageType_MORDAX(record->camera);
    _getColorpipeRelated_MORDAX(record);
    if (receiver)
        _getRxRelated_MORDAX(record);
}

// For resets that leave cached registers stale. The wait comes before the cache is dropped, so
// values read while the chip is still settling are not kept.
void refresh(_mi_sensorControl_t *record)
{
    misc_sleep(kRefreshMs);
    mi_InvalidateRegCache(record->camera);
    rederive(record, true);
}

// Passed as a callback to soc_firmwareStarted, which is given the start delay; the receiver
// settings are left as they are.
void refresh_after_boot(_mi_sensorControl_t *record)
{
    rederive(record, false);
}

// Checks three bits independently and merges their flags. On an own part, a write from 0 to 0x6
// sets both lower bits and answers 0x45 | 0x41, which is 0x45, after refreshing once for each.
unsigned _resetAndMiscControl_MORDAX(const soc_write_t &w)
{
    // Here a change compares old with new whatever the write mask says.
    const mi_u32 changed = w.oldValue ^ w.newValue;
    unsigned flags = 0;
    // The mask is 0 when the description has no such field, and the soft reset step is then
    // skipped.
    const mi_u32 soft = _get_bitfieldmask(w.reg, "RESET_SOFT");
    if (soft && (changed & soft)) {
        if (w.newValue & soft) {
            flags = 0x42;
            if (!w.testOnly)
                refresh(w.record);
        } else {
            // Releasing the soft reset only reports flags; the refresh was done when it was set.
            flags |= 0x44;
        }
    }
    if ((changed & 0x2) && (w.newValue & 0x2)) {
        // On other parts this bit is reported with different flags and nothing is read again.
        const bool own = own_part(w.camera);
        flags |= own ? 0x45 : 0x42;
        if (own && !w.testOnly)
            refresh(w.record);
    }
    // The bit that _isFirmwareRunning_MORDAX tests; setting it means re-reading the configuration,
    // while clearing it is ignored.
    if ((changed & 0x4) && (w.newValue & 0x4)) {
        flags |= 0x41;
        if (!w.testOnly)
            refresh(w.record);
    }
    return flags;
}

unsigned _mcuBootMode_MORDAX(const soc_write_t &w)
{
    const mi_u32 reset = _get_bitfieldmask(w.reg, "RESET_MCU");
    // Acts only when RESET_MCU goes from set to clear; a missing field, no change or entering
    // reset answers 0.
    if (!reset || !((w.oldValue ^ w.newValue) & reset) || (w.newValue & reset))
        return 0;
    return soc_firmwareStarted(w.record, w.testOnly, kMcuStartMs, true, refresh_after_boot, 0x41);
}

unsigned output_format(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    // Works out the format under the old and the new value and acts only if they differ. In mode
    // 0, changing the format from 0 to 2 with a Bayer width of 12 turns YCbCr into MI_BAYER_12;
    // while interlaced both results are MI_YCBCR and nothing happens.
    const mi_u32 before = get_output_format_MORDAX_seq(cam, w.reg, w.oldValue);
    const mi_u32 after = get_output_format_MORDAX_seq(cam, w.reg, w.newValue);
    if (before != after && !w.testOnly) {
        cam->sensor->image_type = after;
        mi_updateFrameSize(cam, 0, 0, 8, 2);
    }
    return 0;
}

unsigned pixel_clock(const soc_write_t &w)
{
    if (w.testOnly)
        return 0;
    _mi_camera_t *cam = w.camera;
    _mi_sensorControl_t *record = w.record;
    record->master_clock = static_cast<int32_t>(w.newValue);
    mi_u32 s = 0;
    // Without a clock selector in the description, the pixel clock simply equals the master clock.
    if (!misc_readIfExists(cam, "CLOCKS_CONTROL:SEL_CLK_PADS", &s)) {
        record->pixel_clock = record->master_clock;
        return 0;
    }
    const mi_u32 f = csoc_read(cam, "CAM_OUTPUT_FORMAT"), y = yuv_mode(cam);
    const mi_u32 width = csoc_read(cam, "CAM_OUTPUT_FORMAT_BAYER_WIDTH");
    const mi_u32 master = w.newValue;
    // Selectors 0 and 3 give fixed rates whatever was written; 1 and 2 depend on the output
    // format; the rest use the master clock.
    switch (s) {
    case 0:
        record->pixel_clock = 67500000;
        break;
    case 1:
    case 2:
        // Halves the clock for every format except Bayer up to 15 bits and format 0 with YUV mode
        // 0. A master of 54 MHz gives 27 MHz for format 0 with YUV mode 1, and stays 54 MHz for
        // format 2 at 12 bits.
        record->pixel_clock = static_cast<int32_t>((width > 15 || f != 2) && (f || y) ? master / 2 : master);
        break;
    case 3:
        record->pixel_clock = 42000000;
        break;
    default:
        record->pixel_clock = static_cast<int32_t>(master);
    }
    return 0;
}

unsigned control_request(const soc_write_t &w)
{
    if (w.testOnly)
        return 0;
    // Only bits the write really touches are waited for. Both may be asked at once, and then the
    // waits run one after the other, each with its own bound; a timeout is not reported.
    const mi_u32 asked = w.newValue & w.mask;
    if (asked & 0x1)
        _wait_for_bit_clear_MORDAX(w.record, "CAM_SENSOR_CONTROL_REQUEST", "CAM_SENSOR_CONTROL_EXPOSURE_REQUEST",
                                   kRequestBoundMs);
    if (asked & 0x2)
        _wait_for_bit_clear_MORDAX(w.record, "CAM_SENSOR_CONTROL_REQUEST", "CAM_SENSOR_CONTROL_WB_REQUEST",
                                   kRequestBoundMs);
    return 0;
}

unsigned dispatch(const soc_write_t &w)
{
    if (w.is("MCU_BOOT_MODE"))
        return _mcuBootMode_MORDAX(w);
    if (w.is("RESET_AND_MISC_CONTROL"))
        return _resetAndMiscControl_MORDAX(w);
    if (w.is("CAM_OUTPUT_FORMAT") || w.is("CAM_OUTPUT_FORMAT_BAYER_WIDTH"))
        return output_format(w);
    if (w.is("CAM_SENSOR_CFG_PIXCLK"))
        return pixel_clock(w);
    // The command is taken whole, without applying the write mask.
    if (w.is("COMMAND_REGISTER"))
        return _commandRegister_MORDAX(w.record, w.newValue, w.testOnly, 1);
    if (w.is("CAM_SENSOR_CONTROL_REQUEST"))
        return control_request(w);
    return 0;
}

} // namespace

// Works from its arguments alone, so it can be asked about a configuration that is not yet in the
// registers.
mi_u32 compute_output_format_LUMVEX(mi_u32 mode, mi_u32 format, mi_u32 bayerWidth, mi_u32 yuvMode)
{
    switch (mode) {
    case 1:
    case 7:
        return MI_BAYER_12;
    case 3:
        return MI_YCBCR;
    case 8:
        return MI_BAYER_10;
    // Here anything but format 2 is YUV, while in modes 4 to 6 anything but format 0 is Bayer.
    // Format 1 therefore gives YUV in mode 0 and Bayer in mode 5.
    case 0:
    case 2:
        return format == 2 ? bayer_width_type(bayerWidth) : yuv_type(yuvMode);
    case 4:
    case 5:
    case 6:
        return format == 0 ? yuv_type(yuvMode) : bayer_width_type(bayerWidth);
    default:
        // In an unlisted mode, formats other than 0 and 2 give plain MI_YCBCR whatever the YUV
        // mode.
        return format == 0 ? yuv_type(yuvMode) : format == 2 ? bayer_width_type(bayerWidth) : mi_u32{MI_YCBCR};
    }
}

unsigned regControl_MORDAX(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    soc_write_t w{};
    // Nothing is dispatched unless soc_hookWrite accepts the write and fills `w`.
    if (!soc_hookWrite(record, reg, oldValue, newValue, mask, testOnly, &w))
        return 0;
    return dispatch(w);
}

int misc_play_capable_MORDAX(_mi_camera_t *camera)
{
    // Only part 99 depends on the port's source field, where 0 means it cannot play.
    if (misc_partId(camera) != 99)
        return 1;
    return csoc_read(camera, "CAM_PORT_PARALLEL_CONTROL:CAM_PORT_PARALLEL_SOURCE") != 0;
}

int _isFirmwareRunning_MORDAX(_mi_camera_t *camera)
{
    if (!own_part(camera))
        return 1;
    // The answer is 4, not 1, when running, so callers must test for nonzero. Other parts count as
    // running.
    return static_cast<int>(csoc_read(camera, "RESET_AND_MISC_CONTROL") & 4);
}

int _wait_for_command_completion_MORDAX(_mi_camera_t *camera, mi_u32, int ms)
{
    // Other parts have no doorbell to wait on.
    return own_part(camera) ? _wait_for_command_completion_HaltorSOC(camera, ms) : 1;
}

// Polls the chip itself about every 10 ms until the field reads 0. Answers 0 when it cleared or
// does not exist and 1 when time ran out; a bound of 100 gives at most ten reads.
int _wait_for_bit_clear_MORDAX(_mi_sensorControl_t *record, const char *reg, const char *bitfield, int ms)
{
    _mi_camera_t *cam = record->camera;
    const std::string name = std::string(reg) + ":" + bitfield;
    if (!csoc_exists(cam, name.c_str()))
        return 0;
    for (int i = 0; i < ms / 10; ++i) {
        if (csoc_device(cam, name.c_str()) == 0)
            return 0;
        misc_sleep(10);
    }
    return 1;
}

int _getBayerPattern_MORDAX(_mi_camera_t *, unsigned *phase)
{
    if (phase)
        *phase = 0;
    return 0;
}

int _detectFarSensors_MORDAX(_mi_camera_t *camera)
{
    // A FAR1 description already present ends the search, so the load happens once; a chip without
    // the model register is left alone.
    if (!camera || !camera->sensor || camera->sensor->far1_sensor ||
        !csoc_exists(camera, "CAM_SENSOR_CONTROL_MODEL_ID"))
        return 0;
    const int part = misc_sensorType(csoc_device(camera, "CAM_SENSOR_CONTROL_MODEL_ID"));
    // Revision 1 is assumed when the chip has no revision register; otherwise bits 4 to 7 are
    // used, so a reading of 0x32 gives revision 3.
    int revision = 1;
    if (csoc_exists(camera, "CAM_SENSOR_CONTROL_REVISION_NUMBER"))
        revision = static_cast<int>((csoc_device(camera, "CAM_SENSOR_CONTROL_REVISION_NUMBER") >> 4) & 0xF);
    const mi_u32 address = csoc_device(camera, "CAM_SENSOR_CFG_CCI_BASE_ADDR_0");
    return static_cast<int>(_loadFarSdat_KESTOV2(camera, "FAR1", MI_FAR1_REG_ADDR, part, revision, address));
}

unsigned _commandRegister_MORDAX(_mi_sensorControl_t *record, mi_u32 command, int testOnly, int wait)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    // These codes answer 0 straight away, with no wait and no cache drop. Codes in the gaps, such
    // as 0x8100 and 0x8606, go on to the full refresh below.
    if (soc_inCodes(command,
                    {{0x8101, 0x8102}, {0x8201, 0x8201}, {0x8203, 0x8204}, {0x8207, 0x8209}, {0x820B, 0x820B},
                     {0x820D, 0x820D}, {0x8300, 0x8306}, {0x8310, 0x8313}, {0x8400, 0x8405}, {0x8500, 0x850C},
                     {0x8600, 0x8605}, {0x8607, 0x8607}, {0x8700, 0x8701}, {0x8703, 0x8706}, {0x8800, 0x8802},
                     {0x8901, 0x8902}, {0x8A00, 0x8A01}, {0x8B00, 0x8B01}, {0x8C00, 0x8C01}, {0x8D00, 0x8D08}}))
        return 0;
    const bool own = own_part(cam);
    const bool port = command == 0 || command == 0x8606;
    // Reads the port enable as it stands before the command's effect is known, which is all a test
    // can do.
    unsigned flags = !own                                                                   ? 0x40
                     : !port                                                                ? 0x41
                     : csoc_read(cam, "CAM_PORT_PARALLEL_CONTROL:CAM_PORT_PARALLEL_ENABLE") ? 0x45
                                                                                            : 0x43;
    if (testOnly)
        return flags;
    if (wait)
        _wait_for_command_completion_MORDAX(cam, command, kCommandBoundMs);
    // Must follow the wait, or the reads below could return values from before the command took
    // effect.
    mi_InvalidateRegCache(cam);
    // The port enable is read again after command 0 and its flag added to the earlier one: a port
    // that went from off to on gives 0x43 | 0x4, which is 0x47.
    if (own && command == 0)
        flags |= csoc_read(cam, "CAM_PORT_PARALLEL_CONTROL:CAM_PORT_PARALLEL_ENABLE") ? 0x4 : 0x2;
    // After these two codes the far sensor may have become known, so it is looked for before the
    // rest is derived; a load adds the loader's flags to the answer.
    if (own && (command == 0x8100 || command == 0x8E00))
        flags |= 0x1 | static_cast<unsigned>(_detectFarSensors_MORDAX(cam));
    _updateImageType_MORDAX(cam);
    updateSize_MORDAX_Seq(record);
    _getColorpipeRelated_MORDAX(record);
    _getRxRelated_MORDAX(record);
    return flags;
}

unsigned cmdControl_MORDAX(_mi_sensorControl_t *record, int command, int testOnly)
{
    return _commandRegister_MORDAX(record, static_cast<mi_u32>(command), testOnly, 1);
}
