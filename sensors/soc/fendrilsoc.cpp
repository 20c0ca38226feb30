// The host-command JPEG processor's register side: the output path of
// "FM_MODE", the register and firmware views of the format, sizes with
// their debug lines, host commands, resets, face detection and the facts
// of the colour pipe, the receiver and the JPEG frames.
#include "fendrilsoc.h"

#include "karnupsoc.h"
#include "jpeg_frame.h"
#include "soc_hook.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_regcache.h"

namespace {

// Turns register writes into changes of the camera's known output. dispatch picks a handler by
// register name, and the handler recomputes what the write affects and returns flag bits. The
// shared state is the sensor's image type, zoom and size together with the colour, receiver and
// JPEG facts in the control record. Image type and size are tied, because seq_size looks at the
// stored type; after a host command or a firmware start rederive therefore rebuilds everything in
// a fixed order. With testOnly set, the handlers work out their flags without pushing a size or
// refreshing facts.
constexpr int kCommandBoundMs = 500, kResetStartMs = 200, kFaceSettleMs = 100;

// Only the low three bits choose the output path: 1 and 2 are the raw bypasses below, 6 forces
// JPEG in format_regs.
mi_u32 fm_mode(_mi_camera_t *cam)
{
    return csoc_device(cam, "FM_MODE") & 7;
}

bool bypass10(_mi_camera_t *cam)
{
    return fm_mode(cam) == 1;
}

bool bypass82(_mi_camera_t *cam)
{
    return fm_mode(cam) == 2;
}

bool is_jpeg(mi_u32 type)
{
    return mi_IsJpegImageType(static_cast<int>(type)) != 0;
}

// Mode 6 is JPEG whatever the format fields hold, so it is tested before they are decoded.
mi_u32 format_regs(_mi_camera_t *cam)
{
    if (fm_mode(cam) == 6)
        return MI_JPEG;
    return _compute_output_format_QuildenSOC(0, 0, csoc_device(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_OUTPUT_FORMAT"),
                                             csoc_read(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_RGB_TYPE"));
}

// The format as the firmware's CAM_OUTPUT_FORMAT states it. A YUV format above 1 is reported as
// unknown, while a main format above 4 falls back to YCbCr.
mi_u32 format_seq(_mi_camera_t *cam)
{
    switch (csoc_read(cam, "CAM_OUTPUT_FORMAT:CAM_OUTPUT_FORMAT_FORMAT")) {
    case 0: {
        const mi_u32 yuv = csoc_read(cam, "CAM_OUTPUT_FORMAT:CAM_OUTPUT_FORMAT_YUV_FORMAT");
        return yuv == 0 ? MI_YCBCR : yuv == 1 ? MI_M420 : MI_UNKNOWN_IMAGE_TYPE;
    }
    case 1:
        return static_cast<mi_u32>(
            get_rgb_format(static_cast<int>(csoc_read(cam, "CAM_OUTPUT_FORMAT:CAM_OUTPUT_FORMAT_RGB_FORMAT"))));
    case 2:
        return MI_BAYER_10;
    case 3:
    case 4:
        return csoc_read(cam, "JPEG_CTRL:JPEG_INSERT_SPEEDTAGS_MARKERS") ? MI_JPEG_SPEEDTAGS : MI_JPEG;
    default:
        return MI_YCBCR;
    }
}

void update_polarity(_mi_camera_t *cam)
{
    // The sense is inverted: POS_EDGE_LAUNCH set gives polarity 0, clear gives 1.
    mi_setMode(cam, MI_PIXCLK_POLARITY, csoc_read(cam, "CLOCKS_CONTROL:POS_EDGE_LAUNCH") ? 0 : 1);
}

// Sets the image type together with bits per clock and clocks per pixel. Raw bypass goes first, as
// it passes by both format views; the firmware view counts only when the caller asks for it and
// the firmware is out of reset. Width and height go out as 0 here because callers push the size
// separately.
void update_image_type(_mi_camera_t *cam, bool firmwareView)
{
    cam->sensor->zoom = 1;
    mi_u32 &type = cam->sensor->image_type;
    int bits = 8, clocks = 2;
    if (bypass10(cam) || bypass82(cam)) {
        type = MI_BAYER_10;
        // Both bypasses carry 10-bit Bayer: one as 10 bits in a single clock, the other as 8 bits
        // in each of two clocks.
        if (bypass10(cam)) {
            bits = 10;
            clocks = 1;
        }
    } else if (firmwareView && _isFirmwareRunning_FendrilSOC(cam)) {
        type = format_seq(cam);
        const mi_u32 bayer = csoc_read(cam, "CAM_OUTPUT_FORMAT:CAM_OUTPUT_FORMAT_BAYER_FORMAT");
        // Bayer format 0 is 10 bits in one clock and 3 is 8 bits in one clock; the others keep the
        // default of 8 bits in two clocks.
        if (type == MI_BAYER_10 && bayer == 0) {
            bits = 10;
            clocks = 1;
        } else if (type == MI_BAYER_10 && bayer == 3) {
            clocks = 1;
        }
    } else {
        type = format_regs(cam);
    }
    mi_updateFrameSize(cam, 0, 0, bits, clocks);
    update_polarity(cam);
}

// Bit 6 switches the lines on and bits 12 to 14 count them: 0x3040 gives 3 lines, 0x3000 gives 0.
int64_t debug_lines(_mi_camera_t *cam)
{
    const mi_u32 test = csoc_read(cam, "OUTPUT_FORMAT_TEST");
    return (test & 0x40) ? (test >> 12) & 7 : 0;
}

// Doubles the width when the stereo mode reads 2; if the mode cannot be read, the width stays as
// it is.
void stereo_width(_mi_camera_t *cam, csoc_size_t &s)
{
    mi_u32 stereo = 0;
    if (mi_getMode(cam, MI_STEREO_MODE, &stereo) == MI_CAMERA_SUCCESS && stereo == 2)
        s.width *= 2;
}

csoc_size_t bypass_size(_mi_camera_t *cam)
{
    csoc_size_t s{csoc_device(cam, "FM_INWID"), csoc_device(cam, "FM_INHGT") + debug_lines(cam)};
    stereo_width(cam, s);
    return s;
}

// Depends on the stored image type, so update_image_type has to run first when the format may have
// changed. Debug lines add to the height except for JPEG: 480 rows with 2 lines give 482 for YCbCr
// but 480 for JPEG.
csoc_size_t seq_size(_mi_camera_t *cam)
{
    if (bypass10(cam) || bypass82(cam))
        return bypass_size(cam);
    csoc_size_t s{csoc_read(cam, "CAM_OUTPUT_WIDTH"), csoc_read(cam, "CAM_OUTPUT_HEIGHT")};
    if (!is_jpeg(cam->sensor->image_type))
        s.height += debug_lines(cam);
    stereo_width(cam, s);
    return s;
}

// The type is set before the size because seq_size reads it. The receiver step is a parameter: a
// firmware start uses the RastemSOC variant, a host command this chip's own. The record, its
// camera and its sensor must be present, since nothing is checked here.
void rederive(_mi_sensorControl_t *record, int (*receiver)(_mi_sensorControl_t *))
{
    _mi_camera_t *cam = record->camera;
    update_image_type(cam, true);
    soc_push(cam, seq_size(cam));
    receiver(record);
    _getColorpipeRelated_FendrilSOC(record);
}

void rederive_after_reset(_mi_sensorControl_t *record)
{
    rederive(record, _getRxRelated_RastemSOC);
}

// Waits for the firmware to finish the command and then rebuilds all derived state. A test run
// returns 0x41 without waiting; a real one returns 0x43 when FM_MODE reads 0 and 0x45 otherwise.
unsigned command_register(_mi_sensorControl_t *record, mi_u32 code, int testOnly)
{
    if (testOnly)
        return 0x41;
    _mi_camera_t *cam = record->camera;
    _wait_for_command_completion_KarnupSOC(cam, code, kCommandBoundMs);
    // The command may have changed registers behind the cache; without this the steps below could
    // work from values read before it.
    mi_InvalidateRegCache(cam);
    const mi_u32 mode = fm_mode(cam);
    rederive(record, _getRxRelated_FendrilSOC);
    return mode ? 0x45 : 0x43;
}

unsigned reset_and_misc_control(const soc_write_t &w)
{
    unsigned flags = 0;
    if (w.changed("RESET_SOC_I2C")) {
        if (w.fieldNew("RESET_SOC_I2C")) {
            flags |= 0x42;
        } else {
            flags |= 0x44;
            if (!w.testOnly)
                csoc_device(w.camera, "ACCESS_CTL_STAT");
        }
    }
    // The conditional takes in the whole && expression, so every write that does not newly set the
    // pin adds 0x4, even one that changes none of these fields.
    flags |= w.changed("RESET_PSEUDO_PIN") && w.fieldNew("RESET_PSEUDO_PIN") ? 0x42 : 0x4;
    // Only a change to 1 counts as a firmware start. rederive_after_reset goes along as the
    // callback that rebuilds type, size, receiver and colour facts.
    if (w.changed("MCU_SOFT_RST_I2C_N") && w.fieldNew("MCU_SOFT_RST_I2C_N"))
        flags |= soc_firmwareStarted(w.record, w.testOnly, kResetStartMs, true, rederive_after_reset, 0x41);
    return flags;
}

unsigned fm_mode_write(const soc_write_t &w)
{
    if (!w.changedBits(0x7))
        return 0;
    _mi_camera_t *cam = w.camera;
    // Modes 0, 4 and 7 return at once and leave type and size as they were.
    const mi_u32 m = w.newValue & 7;
    if (m == 0 || m == 4 || m == 7)
        return 0x2;
    if (!w.testOnly && m != 1 && m != 2)
        update_image_type(cam, false);
    // For modes 3, 5 and 6 seq_size relies on the type updated just above. A test run skips that
    // update and so judges by the type already stored.
    const csoc_size_t s = m == 1 || m == 2 || (m != 6 && bypass82(cam)) ? bypass_size(cam) : seq_size(cam);
    if (!w.testOnly) {
        soc_push(cam, s);
        if (m == 1 || m == 2)
            update_image_type(cam, false);
        if (m != 3 && m != 5)
            _getColorpipeRelated_FendrilSOC(w.record);
    }
    return soc_sizeFlags(s) | 0x4;
}

// The same decoding as debug_lines, but on a given value, so that the old and new contents of a
// write can be compared.
int64_t lines_in(mi_u32 value)
{
    return (value & 0x40) ? (value >> 12) & 7 : 0;
}

unsigned output_format_test(const soc_write_t &w)
{
    // Only the resulting line count matters: going from 0x2000 to 0x3000 alters the count bits,
    // but with bit 6 clear both mean 0 lines and nothing is done.
    if (lines_in(w.oldValue) == lines_in(w.newValue))
        return 0;
    _mi_camera_t *cam = w.camera;
    if (!w.testOnly)
        update_image_type(cam, false);
    const csoc_size_t s = bypass10(cam) ? bypass_size(cam) : seq_size(cam);
    if (!w.testOnly) {
        soc_push(cam, s);
        _getColorpipeRelated_FendrilSOC(w.record);
    }
    return soc_sizeFlags(s);
}

// How much a format change matters depends on the path: nothing in 10-bit bypass, only bits 0x60
// and no new size in 8+2 bypass, and bits 0x60 or 0x180 with a size push in the other modes.
unsigned output_format_config(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    if (bypass10(cam))
        return 0;
    unsigned flags = 0;
    if (bypass82(cam)) {
        if (w.changedBits(0x60)) {
            if (!w.testOnly)
                update_image_type(cam, false);
            flags = 0x1;
        }
    } else if (w.changedBits(0x60 | 0x180)) {
        const csoc_size_t s = csoc_exists(cam, "ZOOM_WINDOW_X0") ? soc_zoomWindowSize(cam, true) : seq_size(cam);
        flags = soc_sizeFlags(s);
        if (!w.testOnly) {
            soc_push(cam, s);
            update_image_type(cam, false);
        }
    }
    // Bits 0x600 touch only the colour facts, so they add nothing to the flags.
    if (w.changedBits(0x600) && !w.testOnly)
        _getColorpipeRelated_FendrilSOC(w.record);
    return flags;
}

unsigned jpeg_ctrl(const soc_write_t &w)
{
    if (w.testOnly || !w.changed("JPEG_INSERT_SPEEDTAGS_MARKERS"))
        return 0;
    mi_u32 &type = w.camera->sensor->image_type;
    // The marker bit only switches between the two JPEG types; another type must not turn into
    // JPEG through this write.
    if (is_jpeg(type))
        type = w.fieldNew("JPEG_INSERT_SPEEDTAGS_MARKERS") ? MI_JPEG_SPEEDTAGS : MI_JPEG;
    _getColorpipeRelated_FendrilSOC(w.record);
    return 0;
}

// The face block adds rows once the firmware has taken the request; a
// second look catches a firmware that was slow to resize.
void face_refresh(const soc_write_t &w, bool stillSame)
{
    _mi_camera_t *cam = w.camera;
    mi_InvalidateRegCache(cam);
    misc_sleep(kFaceSettleMs);
    soc_push(cam, seq_size(cam));
    if (is_jpeg(cam->sensor->image_type))
        return;
    const int64_t height = csoc_read(cam, "CAM_OUTPUT_HEIGHT");
    const int64_t present = cam->sensor->height;
    // Decides on the second look. After a start, a register height equal to the stored one means
    // another wait; after a disable, a smaller one does. With 480 in both places a start waits
    // another 100 ms and a disable does not.
    if (stillSame ? height == present : height < present) {
        misc_sleep(kFaceSettleMs);
        soc_push(cam, seq_size(cam));
    }
}

unsigned face_control(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    unsigned flags = 0;
    // A start changes the frame only if the block is enabled as well and its output mode is not 0.
    if (w.changed("FACE_CONTROL_START") && w.fieldNew("FACE_CONTROL_START") == 1 && w.fieldNew("FACE_CONTROL_ENABLE") &&
        csoc_read(cam, "FACE_CONFIG_OUTPUT_MODE")) {
        flags = 0x1;
        if (!w.testOnly)
            face_refresh(w, true);
    }
    if (w.changed("FACE_CONTROL_ENABLE") && !w.fieldNew("FACE_CONTROL_ENABLE")) {
        flags = 0x1;
        if (!w.testOnly)
            face_refresh(w, false);
    }
    return flags;
}

unsigned colour_only(const soc_write_t &w)
{
    if (!w.testOnly)
        _getColorpipeRelated_FendrilSOC(w.record);
    return 0;
}

unsigned dispatch(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    if (w.is("MODE_SELECT_IMAGE_ORIENTATION")) {
        // The Bayer phase can come from PIXEL_ORDER, so its cached value must go before the colour
        // facts are read again.
        mi_InvalidateRegCacheRegName(cam, "PIXEL_ORDER");
        return colour_only(w);
    }
    if (w.is("RESET_AND_MISC_CONTROL"))
        return reset_and_misc_control(w);
    if (w.is("TX_CONTROL") || w.is("RESERVED_TX_SS_3C00"))
        return 0;
    if (w.is("FM_MODE"))
        return fm_mode_write(w);
    if (w.is("OUTPUT_FORMAT_TEST"))
        return output_format_test(w);
    if (w.is("OUTPUT_FORMAT_CONFIGURATION") || w.is("RESERVED_SOC1_332E"))
        return output_format_config(w);
    // Dark rows reach the output only in 10-bit bypass; elsewhere the size does not depend on this
    // register.
    if (w.is("DARK_CONTROL"))
        return bypass10(cam) ? soc_pushIfChanged(w, bypass_size(cam)) : 0;
    if (w.is("JPEG_CTRL"))
        return jpeg_ctrl(w);
    if (w.is("FM_CTRL") || w.is("DATA_PEDESTAL"))
        return colour_only(w);
    if (w.is("CAM_SENSOR_CFG_PIXCLK"))
        return soc_pixelClock(w);
    if (w.is("FACE_CONTROL"))
        return face_control(w);
    if (w.is("CLOCKS_CONTROL")) {
        if (w.changed("POS_EDGE_LAUNCH") && !w.testOnly)
            update_polarity(cam);
        return 0;
    }
    if (w.is("COMMAND_REGISTER"))
        return command_register(w.record, w.newValue, w.testOnly);
    return 0;
}

} // namespace

unsigned regControl_FendrilSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                               mi_u32 mask, int testOnly)
{
    return soc_logicalPortHook(regControl_FendrilSOC, dispatch, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_FendrilSOC(_mi_camera_t *)
{
    return 1;
}

int _isFirmwareRunning_FendrilSOC(_mi_camera_t *camera)
{
    return static_cast<int>(csoc_read(camera, "RESET_AND_MISC_CONTROL:MCU_SOFT_RST_I2C_N"));
}

// The phase comes from bits 8 and 9 of PIXEL_ORDER when the source is the receiver or the 10-bit
// bypass, so 0x0200 gives phase 2; otherwise from the output format's first colour. The pointer
// may be null, as the phase is also returned.
int _getBayerPattern_FendrilSOC(_mi_camera_t *camera, unsigned *phase)
{
    unsigned p = 0;
    if (csoc_read(camera, "FM_CTRL:FM_SOURCE_RX") || fm_mode(camera) == 1)
        p = (csoc_read(camera, "PIXEL_ORDER") >> 8) & 3;
    else
        p = csoc_read(camera, "OUTPUT_FORMAT_CONFIGURATION:FM_DEC_BAYER_FIRST_COLOR") & 3;
    if (phase)
        *phase = p;
    return static_cast<int>(p);
}

namespace {

void jpeg_facts(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    record->jpeg_format = 0;
    // This option selects the branch of locate in the header inserter: 0 for a plain stream, 1 for
    // a spoof frame whose height is ignored, 2 for one that fills its whole spoof area.
    record->jpeg_stream_option = csoc_read(cam, "CAM_OUTPUT_FORMAT:CAM_OUTPUT_FORMAT_JPEG_FORMAT") == 0 ? 0
                                 : csoc_read(cam, "FM_CTRL:JPEG_SPOOF_HEIGHT_IGNORE")                   ? 1
                                                                                                        : 2;
    mi_shared_t<int32_t> *words = record->jpeg_status_words;
    words[MISC_JPEG_STATUS_SEGMENT] = static_cast<int32_t>(csoc_read(cam, "FM_CTRL:JPSTATSEG_EN"));
    words[MISC_JPEG_SOSI_EOSI] = words[MISC_JPEG_SOSI_EOSI_COPY] =
        static_cast<int32_t>(csoc_read(cam, "FM_CTRL:JPSTATSEG_EN_MARKERS"));
    words[MISC_JPEG_STATUS_RESOLUTION] = static_cast<int32_t>(csoc_read(cam, "FM_CTRL:JPSTATSEG_EN_RESOLUTION"));
    words[MISC_JPEG_LEGACY_STATUS] = static_cast<int32_t>(csoc_read(cam, "FM_CTRL:JPSTATSEG_EN_LEGACY"));
    record->spoof_width = static_cast<int32_t>(csoc_read(cam, "JPEG_SPOOF_WIDTH"));
    record->spoof_height = static_cast<int32_t>(csoc_read(cam, "JPEG_SPOOF_HEIGHT"));
    record->jpeg_restart_interval = static_cast<int32_t>(csoc_read(cam, "JPEG_RESTART"));
    record->jpeg_stream_flag =
        misc_hasSpeedTags(cam) && csoc_read(cam, "JPEG_CTRL:JPEG_INSERT_SPEEDTAGS_MARKERS") ? 1 : 0;
}

} // namespace

int _getColorpipeRelated_FendrilSOC(_mi_sensorControl_t *record)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    record->true_black_level = misc_getDarkTarget(record);
    record->true_black_enable = misc_getDarkTargetEnable(cam);
    // Defaults come first and are replaced only where the chip has the field. Without the YUV
    // fields the range stays 0 to 255 with offset 128; with normalising on it becomes 16 to 235.
    record->srgb_color_standard = 1;
    record->luma_clip_lo = 0;
    record->luma_clip_hi = 255;
    record->chroma_offset = 128;
    mi_u32 v = 0;
    if (misc_readIfExists(cam, "CAM_OUTPUT_FORMAT_YUV:CAM_OUTPUT_FORMAT_YUV_SELECT_601", &v))
        record->srgb_color_standard = v ? 0 : 1;
    if (misc_readIfExists(cam, "CAM_OUTPUT_FORMAT_YUV:CAM_OUTPUT_FORMAT_YUV_NORMALISE", &v)) {
        record->luma_clip_lo = v ? 16 : 0;
        record->luma_clip_hi = v ? 235 : 255;
    }
    if (misc_readIfExists(cam, "CAM_OUTPUT_FORMAT_YUV:CAM_OUTPUT_FORMAT_YUV_AUV_OFFSET", &v))
        record->chroma_offset = v ? 128 : 0;
    record->redblue_swap = csoc_read(cam, "CAM_OUTPUT_FORMAT:CAM_OUTPUT_FORMAT_SWAP_RED_BLUE") ? 1 : 0;
    record->byte_swap = csoc_read(cam, "CAM_OUTPUT_FORMAT:CAM_OUTPUT_FORMAT_SWAP_BYTES") ? 1 : 0;
    csoc_receiverSwaps(record);
    _ycbcrOffsets(record);
    unsigned phase = 0;
    _getBayerPattern_FendrilSOC(cam, &phase);
    record->bayer_pattern = static_cast<int32_t>(phase);
    jpeg_facts(record);
    return 0;
}

int _getRxRelated_FendrilSOC(_mi_sensorControl_t *record)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    mi_u32 port = 0;
    int type = MI_RX_PARALLEL;
    // port starts at 0, so a chip without this field counts as parallel. Port 2 is CCP, 1 is MIPI
    // with one lane and 3 is MIPI with two.
    misc_readIfExists(cam, "CAM_PORT_OUTPUT_CONTROL:CAM_PORT_PORT_SELECT", &port);
    if (port == 2) {
        type = MI_RX_CCP;
        mi_setMode(cam, MI_RX_EMBEDDED_DATA, 1);
        mi_setMode(cam, MI_RX_BIT_DEPTH, 8);
    } else if (port == 1 || port == 3) {
        type = MI_RX_MIPI;
        mi_setMode(cam, MI_RX_LANES, port == 1 ? 1 : 2);
        mi_setMode(cam, MI_RX_EMBEDDED_DATA, 1);
        mi_setMode(cam, MI_RX_VIRTUAL_CHANNEL, csoc_read(cam, "CAM_PORT_OUTPUT_CONTROL:CAM_PORT_CHAN_NUM"));
    }
    mi_setMode(cam, MI_RX_TYPE, static_cast<mi_u32>(type));
    return 0;
}

unsigned cmdControl_FendrilSOC(_mi_sensorControl_t *record, int command, int testOnly)
{
    // command_register uses the record unchecked, so the test has to be made here.
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    return command_register(record, static_cast<mi_u32>(command), testOnly);
}
