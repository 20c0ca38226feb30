// The family's geometry (zoom window, raw bypass window, the sequencer's
// context sizes), its image type and port format, the receiver and
// colour-pipe facts, firmware and viewfinder state, and the secondary
// camera's description.
#include "jarvol_soc.h"

#include "bexmor_socj.h"
#include "far_loader.h"
#include "jpeg_frame.h"
#include "soc_firmware.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_parts.h"
#include "sensorlib/misc_regcontrol.h"
#include "sensorlib/misc_shared.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_shared.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace jarvol {

// Works out the frame size, image type, port settings and colour-pipe facts of a sensor whose
// firmware keeps one set of variables per camera and context. Each query first decides whether raw
// data bypasses the processor, then prefers the firmware's variables for the chosen context and
// falls back to plain registers. Results go into the sensor's image type and the record's shared
// fields, which later steps read again. So a context switch has to settle size and image type
// first, then the receiver, and the colour-pipe facts last.
VarName var(int secondary, int context, const char *suffix, const char *field)
{
    VarName n{};
    const char *cam = secondary ? "SEC" : "PRI";
    // Only 1 selects B; a negative "current context" would silently become A, so it has to go
    // through resolve first.
    const char letter = context == 1 ? 'B' : 'A';
    // A field repeats the prefix on both sides of the colon, as in
    // "PRI_A_CONFIG_JPEG_JP_MODE:PRI_A_CONFIG_JPEG_JP_ENABLE". Without one, camera 1 and context 1
    // give "SEC_B_IMAGE_WIDTH".
    if (field)
        snprintf(n.text, sizeof n.text, "%s_%c_%s:%s_%c_%s", cam, letter, suffix, cam, letter, field);
    else
        snprintf(n.text, sizeof n.text, "%s_%c_%s", cam, letter, suffix);
    return n;
}

int activeCam(_mi_sensorControl_t *record)
{
    // Any answer other than 1 counts as the primary camera, so the result can be used as an index
    // or a flag.
    return misc_getActiveCam(record) == 1 ? 1 : 0;
}

int resolve(_mi_sensorControl_t *record, int context)
{
    // A negative context means the one the record is in now; any other value is reduced to 0 for A
    // or 1 for B.
    return context < 0 ? (record->context_b ? 1 : 0) : (context ? 1 : 0);
}

mi_u32 cached(_mi_camera_t *camera, const char *name)
{
    // The last argument allows the cached value; chip passes 0 there to read the sensor, for state
    // that changes without a write from the host.
    return _readRegister(camera, name, nullptr, 1);
}

mi_u32 chip(_mi_camera_t *camera, const char *name)
{
    return _readRegister(camera, name, nullptr, 0);
}

bool hasField(_mi_camera_t *camera, const char *name)
{
    return misc_has(camera, name);
}

void pushSize(_mi_camera_t *camera, int width, int height)
{
    // Negative sizes are cut to 0 before the cast, which would otherwise make them about four
    // billion. Only the size is given here; depth and clocks come from _updateImageType_JarvolSOC,
    // which in turn gives no size.
    mi_updateFrameSize(camera, static_cast<mi_u32>(std::max(width, 0)), static_cast<mi_u32>(std::max(height, 0)), 0,
                       0);
}

} // namespace jarvol

using namespace jarvol;

namespace {

mi_u32 first_of(_mi_camera_t *cam, const char *name, const char *fallback)
{
    // For registers that some register maps list only under a reserved name.
    return cached(cam, mi_ExistsRegister(cam, name) ? name : fallback);
}

int clamp_int(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, 0, INT32_MAX));
}

// (count / 2048) x weight, truncated; a reversed window gives 0.
int scaled(int64_t count, int64_t weight)
{
    // A weight of 2048 is full size: 1280 columns with a weight of 1024 give 640.
    return clamp_int(count * weight / 2048);
}

// The weights apply only while the decimator is on.
int64_t weight(_mi_camera_t *cam, const char *name, bool decimating)
{
    // With the decimator off, 2048 cancels the division in scaled and the window size passes
    // unchanged.
    return decimating ? cached(cam, name) : 2048;
}

bool is_jpeg(_mi_camera_t *cam)
{
    // Depends on the image type already stored in the sensor, so that has to be updated before
    // this is asked.
    return mi_IsJpegImageType(static_cast<int>(cam->sensor->image_type)) != 0;
}

int rx_type(_mi_camera_t *cam)
{
    mi_u32 v = 0;
    mi_getMode(cam, MI_RX_TYPE, &v);
    return static_cast<int>(v);
}

} // namespace

bool is_Bypass_10(_mi_camera_t *camera)
{
    // Without the named bitfield, the same test is made on the low two bits of the reserved
    // register; the value 2 means 10-bit bypass in both.
    if (mi_ExistsBitfield(camera, "OB_INTERFACE_CONFIGURATION", "OB_RX_INTF_LOW"))
        return cached(camera, "OB_INTERFACE_CONFIGURATION:OB_RX_INTF_LOW") == 2;
    return (cached(camera, "RESERVED_TX_SS_3C50") & 3) == 2;
}

bool is_Bypass_8_4(_mi_camera_t *camera)
{
    return chip(camera, "OUTPUT_FORMAT_TEST:FM_PGA_BYPASS_ENABLE") != 0;
}

bool is_Bypass_JarvolSOC(_mi_camera_t *camera)
{
    // The 8+4 test reads the chip, and is skipped when the 10-bit test already holds.
    return is_Bypass_10(camera) || is_Bypass_8_4(camera);
}

void _computeSize_JarvolSOC_Regs(_mi_sensorControl_t *record, int *width, int *height)
{
    _mi_camera_t *cam = record->camera;
    const bool decimating = cached(cam, "COLOR_PIPELINE_CONTROL:BYPASS_N") != 0;
    // Both corners belong to the window, hence the + 1: 0 to 639 is 640 columns. The subtraction
    // is done in signed 64 bits, so a reversed window turns negative and is clamped to 0 instead
    // of wrapping.
    const int64_t w = int64_t{cached(cam, "ZOOM_WINDOW_X1")} - cached(cam, "ZOOM_WINDOW_X0") + 1;
    const int64_t h = int64_t{cached(cam, "ZOOM_WINDOW_Y1")} - cached(cam, "ZOOM_WINDOW_Y0") + 1;
    *width = scaled(w, weight(cam, "HORZ_WT", decimating));
    *height = scaled(h, weight(cam, "VERT_WT", decimating));
}

void _computeSize_JarvolSOC_Bypass(_mi_sensorControl_t *record, int *width, int *height)
{
    _mi_camera_t *cam = record->camera;
    // A reversed window counts as empty rather than as four billion columns.
    const int64_t w = std::max<int64_t>(int64_t{cached(cam, "X_ADDR_END")} - cached(cam, "X_ADDR_START") + 1, 0);
    const int64_t h = std::max<int64_t>(int64_t{cached(cam, "Y_ADDR_END")} - cached(cam, "Y_ADDR_START") + 1, 0);
    // An increment of 1 reads every pixel and gives a period of 2, which is also the default when
    // there is no READ_MODE register.
    int64_t xi = 2, yi = 2;
    if (mi_ExistsRegister(cam, "READ_MODE")) {
        xi = int64_t{cached(cam, "READ_MODE:X_ODD_INC")} + 1;
        yi = int64_t{cached(cam, "READ_MODE:Y_ODD_INC")} + 1;
    }
    // Two columns are read out of each period, plus up to two from an incomplete one at the end.
    // With an odd increment of 3 the period is 4, so 642 columns give 2 x 160 + 2 = 322.
    const int64_t columns = 2 * (w / xi) + std::min<int64_t>(w % xi, 2);
    const int64_t rows = 2 * (h / yi) + std::min<int64_t>(h % yi, 2);
    const int64_t lineCount = first_of(cam, "OB_LINE_PIXEL_CNT", "RESERVED_TX_SS_3C68");
    // The transmitter's counts bound the array's size. They can only lower the width, and the
    // height as well except on part 62, where the larger of the two line counts is taken.
    const int64_t frameCount = first_of(cam, "OB_FRAME_LINE_CNT", "RESERVED_TX_SS_3C66");
    *width = clamp_int(std::min(columns, lineCount));
    *height = clamp_int(misc_partId(cam) == 62 ? std::max(rows, frameCount) : std::min(rows, frameCount));
}

void jarvol::contextSize(_mi_sensorControl_t *record, int *width, int *height, int context,
                         void (*bypassSize)(_mi_sensorControl_t *record, int *width, int *height))
{
    _mi_camera_t *cam = record->camera;
    // Bypass comes first because raw data does not pass through the scaler, so the context's
    // output size would not describe it. The size function is a parameter so that a related sensor
    // can bring its own.
    if (is_Bypass_JarvolSOC(cam)) {
        bypassSize(record, width, height);
        return;
    }
    const int secondary = activeCam(record);
    const int k = resolve(record, context);
    // The width variable's presence stands for the height's as well.
    if (mi_ExistsRegister(cam, var(secondary, k, "IMAGE_WIDTH").text)) {
        *width = clamp_int(cached(cam, var(secondary, k, "IMAGE_WIDTH").text));
        *height = clamp_int(cached(cam, var(secondary, k, "IMAGE_HEIGHT").text));
        return;
    }
    // Without firmware variables the zoom window decides, and a side that comes out as 0 is
    // replaced by 640 or 480 so that no empty frame is reported.
    _computeSize_JarvolSOC_Regs(record, width, height);
    *width = *width ? *width : 640;
    *height = *height ? *height : 480;
}

void _computeSize_JarvolSOC_Seq(_mi_sensorControl_t *record, int *width, int *height, int context)
{
    contextSize(record, width, height, context, _computeSize_JarvolSOC_Bypass);
}

void computeSize_JarvolSOC_Seq(_mi_sensorControl_t *record, int *width, int *height)
{
    _computeSize_JarvolSOC_Seq(record, width, height, record->context_b);
}

int _get_output_format_seq(_mi_sensorControl_t *record, int context)
{
    _mi_camera_t *cam = record->camera;
    const int secondary = activeCam(record);
    const int k = resolve(record, context);
    // JPEG is tested first because it overrides whatever the context's output format says.
    if (cached(cam, var(secondary, k, "CONFIG_JPEG_JP_MODE", "CONFIG_JPEG_JP_ENABLE").text)) {
        const VarName tags = var(secondary, k, "CONFIG_JPEG_CONFIG", "CONFIG_JPEG_JP_CFG_SPEEDTAGS_EN");
        return hasField(cam, tags.text) && cached(cam, tags.text) ? MI_JPEG_SPEEDTAGS : MI_JPEG;
    }
    // The format is one bit out of nine. Bit 64 is 10-bit Bayer on part 62 only and YCbCr
    // elsewhere; a value with no bit or several bits set also counts as YCbCr.
    switch (cached(cam, var(secondary, k, "OUTPUT_FORMAT").text) & 0x1FF) {
    case 2:
        return MI_YUV420;
    case 4:
        return MI_RGB565;
    case 8:
        return MI_RGB555;
    case 16:
        return MI_RGB444X;
    case 64:
        return misc_partId(cam) == 62 ? MI_BAYER_10 : MI_YCBCR;
    case 256:
        return MI_BAYER_8;
    default:
        return MI_YCBCR;
    }
}

namespace {

// The processed type from the output registers, the firmware not asked.
int type_from_registers(_mi_camera_t *cam)
{
    const char *format = mi_ExistsRegister(cam, "OUTPUT_FORMAT_CONFIGURATION") ? "OUTPUT_FORMAT_CONFIGURATION"
                                                                               : "RESERVED_SOC1_332E";
    const mi_u32 f = chip(cam, format);
    if (chip(cam, "JPEG_EN"))
        return hasField(cam, "JPEG_CTRL:JPEG_SPEEDTAGS_EN") && chip(cam, "JPEG_CTRL:JPEG_SPEEDTAGS_EN")
                   ? MI_JPEG_SPEEDTAGS
                   : MI_JPEG;
    // Bits 5 and 6 choose the family, and for RGB bits 7 and 8 choose the variant: 0xA0 is family
    // 1 with variant 1, 0x40 is 8-bit Bayer.
    switch ((f >> 5) & 3) {
    case 1:
        return get_rgb_format(static_cast<int>((cached(cam, format) >> 7) & 3));
    case 2:
        return MI_BAYER_8;
    case 3:
        return MI_YCBCR;
    default:
        break;
    }
    const mi_u32 part = misc_partId(cam);
    // 4:2:0 output is considered on part 62 and on later versions of part 44 only; elsewhere the
    // EN420 field is not even read.
    const bool has420 = part == 62 || (part == 44 && cam->sensor->version > 1);
    return has420 && chip(cam, "SCALE_CONTROL:EN420") ? MI_YUV420 : MI_YCBCR;
}

bool eight_bit_bayer_bypass(_mi_camera_t *cam)
{
    // Mask 0x60 with value 0x40 is the same test as the format field being 2, made on the reserved
    // register name.
    if (mi_ExistsRegister(cam, "RESERVED_SOC1_332E") && (chip(cam, "RESERVED_SOC1_332E") & 0x60) == 0x40)
        return true;
    return chip(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_OUTPUT_FORMAT") == 2;
}

} // namespace

int _updateImageType_JarvolSOC(_mi_sensorControl_t *record, bool bypass10, bool bypass8, bool fromFirmware,
                               int context)
{
    _mi_camera_t *cam = record->camera;
    _mi_sensor_t *s = cam->sensor;
    s->zoom = 1;
    int type = MI_YCBCR, bits = 8, clocks = 2;
    // The 10-bit bypass wins if both are reported. Clocks are per pixel: 10-bit Bayer goes out in
    // one, 12-bit Bayer as 8+4 bits in two with a depth of 8, and processed formats in two bytes.
    if (bypass10) {
        type = MI_BAYER_10;
        bits = 10;
        clocks = 1;
    } else if (bypass8) {
        const bool eight = eight_bit_bayer_bypass(cam);
        type = eight ? MI_BAYER_8 : MI_BAYER_12;
        clocks = eight ? 1 : 2;
    } else {
        // The firmware's variables are trusted only while it runs; in reset, standby or test mode
        // the output registers decide.
        type = fromFirmware && _isFirmwareRunning_JarvolSOC(cam) ? _get_output_format_seq(record, context)
                                                                  : type_from_registers(cam);
        clocks = type == MI_BAYER_8 ? 1 : 2;
    }
    s->image_type = static_cast<mi_u32>(type);
    // Only depth and clocks are given here; the size is pushed separately by pushSize.
    return mi_updateFrameSize(cam, 0, 0, bits, clocks);
}

int updateImageType_Seq(_mi_sensorControl_t *record, int context)
{
    _mi_camera_t *cam = record->camera;
    return _updateImageType_JarvolSOC(record, is_Bypass_10(cam), is_Bypass_8_4(cam), true, context);
}

int updateImageType_Regs(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    // The context of 0 has no effect, since it is used only when the firmware is asked.
    return _updateImageType_JarvolSOC(record, is_Bypass_10(cam), is_Bypass_8_4(cam), false, 0);
}

int misc_play_capable_JarvolSOC(_mi_camera_t *)
{
    return 1;
}

int _isFirmwareRunning_JarvolSOC(_mi_camera_t *camera)
{
    // The processor is stopped while held in reset or in standby, and the monitor's test mode also
    // counts as not running.
    if (cached(camera, "MCU_BOOT_MODE:RESET_MCU") || cached(camera, "STANDBY_CONTROL_AND_STATUS:STANDBY_I2C"))
        return 0;
    return cached(camera, "MON_MODE:MON_MODE_TEST") ? 0 : 1;
}

int wait_for_cmd_completion(_mi_camera_t *camera, int timeoutMs)
{
    // Without a command register or a running firmware there is nothing to wait for, and that
    // counts as success.
    if (!mi_ExistsRegister(camera, "SEQ_CMD") || !_isFirmwareRunning_JarvolSOC(camera))
        return 0;
    // Returns 1 when the wait fails, and the cache is then left as it is.
    if (soc_waitSequencer(camera, timeoutMs) != 0)
        return 1;
    // The firmware rewrote its variables while it ran the command.
    mi_InvalidateRegCache(camera);
    return 0;
}

int _is_ViewFinder_JarvolSOC(_mi_camera_t *camera)
{
    const char *name = nullptr;
    mi_u32 expected = 0;
    // The viewfinder is context 0 where the sensor reports its context, and state 3 where it only
    // reports the sequencer's state. With neither register the answer is 0.
    if (mi_ExistsRegister(camera, "CMGR_N_CURRENT_SENSOR_CONTEXT")) {
        name = "CMGR_N_CURRENT_SENSOR_CONTEXT";
    } else if (mi_ExistsRegister(camera, "SEQ_STATE")) {
        name = "SEQ_STATE";
        expected = 3;
    } else {
        return 0;
    }
    // A pending command could still change the state, so it is given up to two seconds. The
    // outcome is not checked: after a timeout the answer is simply the state at that moment.
    wait_for_cmd_completion(camera, 2000);
    return chip(camera, name) == expected ? 1 : 0;
}

int _getBayerPattern_JarvolSOC(_mi_camera_t *camera, unsigned *phase)
{
    unsigned p = 0;
    // The pixel order matters only for raw output; processed frames report 0. It sits in the upper
    // byte, so 0x0200 gives 2.
    if (is_Bypass_10(camera) || cached(camera, "OUTPUT_FORMAT_TEST:FM_PGA_BYPASS_ENABLE"))
        p = first_of(camera, "PIXEL_ORDER", "RESERVED_CORE_3024") >> 8;
    if (phase)
        *phase = p;
    return static_cast<int>(p);
}

int _getRxRelated_JarvolSOC(_mi_sensorControl_t *record, int, int context)
{
    _mi_camera_t *cam = record->camera;
    mi_u32 transmit = 0;
    if (hasField(cam, "RESET_AND_MISC_CONTROL:MIPI_TX_EN"))
        transmit = cached(cam, "RESET_AND_MISC_CONTROL:MIPI_TX_EN");
    else
        transmit = cached(cam, "RESET_AND_MISC_CONTROL:BIT_2");
    // MIPI counts as the active port only if both the interface and its transmitter are enabled;
    // otherwise the receiver is set to parallel and the other receiver modes are left alone.
    if (!cached(cam, "MIPI_CONTROL:MIPI_EN") || !transmit) {
        mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
        return 0;
    }
    mi_u32 channel = 0;
    // The primary camera's context A name stands for the whole set, so one check decides whether
    // the channel is kept per context or in the common register.
    if (mi_ExistsRegister(cam, "PRI_A_MIPIVC"))
        channel = cached(cam, var(activeCam(record), resolve(record, context), "MIPIVC").text);
    else
        channel = cached(cam, "MIPI_CONTROL:TX_CHAN_NUM");
    mi_setMode(cam, MI_RX_LANES, 1);
    mi_setMode(cam, MI_RX_EMBEDDED_DATA, 0);
    mi_setMode(cam, MI_RX_VIRTUAL_CHANNEL, channel);
    mi_setMode(cam, MI_RX_TYPE, MI_RX_MIPI);
    return 0;
}

namespace {

void swaps_for_port(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    // A reference, so the assignments below change the sensor's image type itself.
    mi_u32 &type = cam->sensor->image_type;
    // Back on a parallel port, the 555 variant chosen for the serial port has to be undone, or it
    // would stick after a port change.
    if (rx_type(cam) == MI_RX_PARALLEL) {
        if (type == MI_RGB555M)
            type = MI_RGB555;
        return;
    }
    // For these types the serial port needs the opposite byte order to the one set in the
    // register. The flag is toggled, so it has to be freshly loaded from the register before each
    // call; a second call on the same value would undo the first.
    if (type == MI_RGB565 || type == MI_RGB444X || type == MI_RGBX444 || type == MI_RGB555M) {
        mi_updateShared(record->byte_swap, static_cast<int32_t>(!mi_loadShared(record->byte_swap)));
    } else if (type == MI_RGB555) {
        // The type changes as well as the byte order. On a later call it is already MI_RGB555M and
        // takes the branch above, so the flag is still toggled once per load.
        mi_updateShared(record->byte_swap, static_cast<int32_t>(!mi_loadShared(record->byte_swap)));
        type = MI_RGB555M;
    }
}

void integration_variable(_mi_sensorControl_t *record, int k)
{
    const char *name = "CAM1_CTL_COARSE_INTEGRATION_TIME";
    char text[64];
    if (misc_partId(record->camera) != 62) {
        // Cameras are numbered from 1 in these names: camera 0 in context B gives
        // "CAM1_CTX_B_COARSE_INTEGRATION_TIME". Part 62 has one variable for both contexts.
        snprintf(text, sizeof text, "CAM%d_CTX_%c_COARSE_INTEGRATION_TIME", activeCam(record) + 1, k ? 'B' : 'A');
        name = text;
    }
    misc_updateSharedText(record->fw_integ_var, sizeof record->fw_integ_var, name);
}

void set_if_present(_mi_camera_t *cam, const char *name, mi_shared_t<int32_t> *field, bool fromChip = false)
{
    // A missing field leaves the record's earlier value in place rather than setting it to 0.
    if (hasField(cam, name))
        mi_updateShared(*field, static_cast<int32_t>(fromChip ? chip(cam, name) : cached(cam, name)));
}

void thumbnail_facts(_mi_sensorControl_t *record, bool fromFirmware, int k)
{
    _mi_camera_t *cam = record->camera;
    const int secondary = activeCam(record);
    const VarName config = var(secondary, k, "CONFIG_JPEG_CONFIG", "CONFIG_JPEG_JP_CFG_SPEEDTAGS_EN");
    // Sensors without speed tags keep the 0 that the caller stored just before.
    if (misc_hasSpeedTags(cam))
        mi_updateShared(
            record->jpeg_stream_flag,
            static_cast<int32_t>(cached(cam, fromFirmware ? config.text : "JPEG_CTRL:JPEG_SPEEDTAGS_EN") != 0));
    const char *format = nullptr, *ycbcr = nullptr;
    VarName fwFormat{}, fwYcbcr{};
    if (fromFirmware) {
        // The names are built into locals that outlive this block, because `format` and `ycbcr`
        // point into them until the end of the function.
        fwFormat = var(secondary, k, "CONFIG_JPEG_CONFIG", "CONFIG_JPEG_JP_CFG_TN_OUTPUT_FORMAT");
        fwYcbcr = var(secondary, k, "CONFIG_JPEG_CONFIG", "CONFIG_JPEG_JP_CFG_TN_OUTPUT_YCBCR");
        format = fwFormat.text;
        ycbcr = fwYcbcr.text;
    } else {
        // Defaults for register mode, kept if the scaler's fields do not exist. In firmware mode a
        // missing field leaves the previous values.
        mi_updateShared(record->thumbnail_type, static_cast<int32_t>(MI_RGB565));
        mi_updateShared(record->thumbnail_chroma_offset, 128);
        format = "THUMBNAIL_SCALAR_CONTROL:THUMBNAIL_OUTPUT_FORMAT";
        ycbcr = "THUMBNAIL_SCALAR_CONTROL:THUMBNAIL_OUTPUT_YCBCR";
    }
    if (hasField(cam, format))
        mi_updateShared(
            record->thumbnail_type,
            static_cast<int32_t>((fromFirmware ? cached(cam, format) : chip(cam, format)) ? MI_YCBCR : MI_RGB565));
    if (hasField(cam, ycbcr))
        mi_updateShared(record->thumbnail_chroma_offset, cached(cam, ycbcr) ? 128 : 0);
}

void stream_facts(_mi_sensorControl_t *record, int k)
{
    _mi_camera_t *cam = record->camera;
    const int secondary = activeCam(record);
    // Bit 0 is the main image and bit 1 the thumbnail. The second is added only for JPEG with
    // status markers or speed tags, both of which earlier steps must have stored, so this runs
    // last.
    mi_updateShared(record->stream_mask, 1);
    if (is_jpeg(cam) && (mi_loadShared(record->status_markers) || mi_loadShared(record->jpeg_stream_flag)))
        mi_updateShared(record->stream_mask, mi_loadShared(record->stream_mask) | 2);
    // Takes the size stored in the sensor, so a new size has to be pushed before this runs.
    mi_updateShared(record->stream_width[0], static_cast<int32_t>(mi_loadShared(cam->sensor->width)));
    mi_updateShared(record->stream_height[0], static_cast<int32_t>(mi_loadShared(cam->sensor->height)));
    mi_updateShared(record->stream_width[1],
                    static_cast<int32_t>(cached(cam, var(secondary, k, "CONFIG_JPEG_TN_WIDTH").text)));
    mi_updateShared(record->stream_height[1],
                    static_cast<int32_t>(cached(cam, var(secondary, k, "CONFIG_JPEG_TN_HEIGHT").text)));
    misc_updateSharedText(record->stream_name[1], sizeof record->stream_name[1], "Thumbnail");
}

} // namespace

void jarvol::jpegFacts(_mi_sensorControl_t *record, int context)
{
    _mi_camera_t *cam = record->camera;
    const int secondary = activeCam(record);
    const int k = resolve(record, context);
    // Reads a variable of the active camera in the resolved context, so all facts below come from
    // one set.
    auto v = [&](const char *suffix, const char *field = nullptr) {
        return cached(cam, var(secondary, k, suffix, field).text);
    };
    mi_updateShared(record->spoof_width, static_cast<int32_t>(v("CONFIG_JPEG_OB_SPOOF_WIDTH_VAR")));
    mi_updateShared(record->spoof_height, static_cast<int32_t>(v("CONFIG_JPEG_OB_SPOOF_HEIGHT_VAR")));
    const mi_u32 format = v("CONFIG_JPEG_FORMAT");
    // Renumbers the firmware's format codes for the record: 2 becomes 0, 3 becomes 1 and 0 becomes
    // 2. Any other code is kept, so 1 stays 1.
    mi_updateShared(record->jpeg_format, static_cast<int32_t>(format == 2   ? 0
                                                              : format == 3 ? 1
                                                              : format == 0 ? 2
                                                                            : format));
    mi_updateShared(record->jpeg_restart_interval, static_cast<int32_t>(v("CONFIG_JPEG_RESTART_INT")));
    const mi_u32 tx = v("CONFIG_JPEG_OB_TX_CONTROL_VAR");
    // Bit 0 of the transmit control off gives option 0. With it on, bit 0 of the spoof control
    // chooses between 1 and 2.
    if (!(tx & 1))
        mi_updateShared(record->jpeg_stream_option, 0);
    else
        mi_updateShared(record->jpeg_stream_option, (v("CONFIG_JPEG_OB_SPOOF_CONTROL_VAR") & 1) ? 1 : 2);
    mi_updateShared(record->status_markers,
                    static_cast<int32_t>(v("CONFIG_JPEG_JP_MODE", "CONFIG_JPEG_TN_ENABLE") != 0));
    const mi_u32 type = cam->sensor->image_type;
    // For JPEG this replaces the byte order taken from the output registers, so it has to come
    // after swaps_for_port. Other types keep what that step decided.
    if (type == MI_JPEG || type == MI_JPEG_SPEEDTAGS)
        mi_updateShared(record->byte_swap, static_cast<int32_t>((tx >> 7) & 1));
    mi_updateShared(record->jpeg_status_words[MISC_JPEG_STATUS_SEGMENT], static_cast<int32_t>((tx >> 9) & 1));
    mi_updateShared(record->jpeg_status_words[MISC_JPEG_STATUS_RESOLUTION], static_cast<int32_t>((tx >> 15) & 1));
    // Bit 13 counts only together with the status markers, which is why those are stored first.
    mi_updateShared(record->status_with_markers,
                    static_cast<int32_t>(((tx >> 13) & 1) && mi_loadShared(record->status_markers)));
    mi_updateShared(record->jpeg_status_words[MISC_JPEG_LEGACY_STATUS],
                    static_cast<int32_t>((v("CONFIG_JPEG_CONFIG") >> 7) & 1));
    // The field disables the codes, so its sense is turned round: a 0 in the register is stored as
    // 1.
    if (hasField(cam, "OB_JPEG_CONTROL_STATUS:DIS_SOSI_EOSI")) {
        const int32_t on = cached(cam, "OB_JPEG_CONTROL_STATUS:DIS_SOSI_EOSI") == 0;
        mi_updateShared(record->jpeg_status_words[MISC_JPEG_SOSI_EOSI], on);
    }
    // Copied after the update above, so both words agree even when the field is missing and the
    // old value stays.
    mi_updateShared(record->jpeg_status_words[MISC_JPEG_SOSI_EOSI_COPY],
                    mi_loadShared(record->jpeg_status_words[MISC_JPEG_SOSI_EOSI]));
    const char *marker = "THUMBNAIL_SCALAR_CONTROL:THUMBNAIL_DISABLE_EMBEDDED_IMAGE_MARKER";
    if (hasField(cam, marker))
        mi_updateShared(record->thumbnail_marker, static_cast<int32_t>(cached(cam, marker) == 0));
    mi_updateShared(record->thumbnail_marker_copy, mi_loadShared(record->thumbnail_marker));
    set_if_present(cam, "THUMBNAIL_SCALAR_CONTROL:THUMBNAIL_SCALAR_INSERT_IMAGE_SIZE_HEADER",
                   &record->thumbnail_size_header);
    mi_updateShared(record->jpeg_stream_option3, 1);
    mi_updateShared(record->jpeg_stream_option2, 0);
    set_if_present(cam, "OB_JPEG_SOSI_CODE", &record->sosi_code);
    set_if_present(cam, "OB_JPEG_EOSI_CODE", &record->eosi_code);
    set_if_present(cam, "OB_JPEG_EOI_CODE", &record->eoi_code);
    // The dummy pattern may be listed under a reserved name; if neither exists, the record keeps
    // its value.
    if (mi_ExistsRegister(cam, "OB_DUMMY_PATTERN"))
        mi_updateShared(record->dummy_pattern, static_cast<int32_t>(cached(cam, "OB_DUMMY_PATTERN")));
    else
        set_if_present(cam, "RESERVED_TX_SS_3C84", &record->dummy_pattern);
    set_if_present(cam, "THUMBNAIL_OUTPUT_BUFFER_EMBEDDED_DATA_START_CODE", &record->thumbnail_data_start_code);
    set_if_present(cam, "THUMBNAIL_OUTPUT_BUFFER_EMBEDDED_DATA_END_CODE", &record->thumbnail_data_end_code);
}

int _getColorpipeRelated_JarvolSOC(_mi_sensorControl_t *record, int fromFirmware, int context)
{
    _mi_camera_t *cam = record->camera;
    if (!cam || !cam->sensor)
        return 0;
    // Resolved once and handed on as 0 or 1, so every helper below describes the same context even
    // if -1 was passed in.
    const int k = resolve(record, context);
    mi_updateShared(record->serial_interface, 0);
    mi_updateShared(record->ccp_data_format, 0x0A0A);
    mi_updateShared(record->jpeg_stream_option3, 1);
    mi_updateShared(record->jpeg_stream_option2, 0);
    unsigned phase = 0;
    _getBayerPattern_JarvolSOC(cam, &phase);
    mi_updateShared(record->bayer_pattern, static_cast<int32_t>(phase));
    mi_updateShared(record->true_black_level, misc_getDarkTarget(record));
    mi_updateShared(record->true_black_enable, misc_getDarkTargetEnable(cam));
    int srgb = 0;
    const int clip = misc_getLumaClip(cam, &srgb);
    // Both limits come packed in one value, the low one in the lowest byte: 0xEB10 gives 16 and
    // 235.
    mi_updateShared(record->luma_clip_lo, clip & 0xFF);
    mi_updateShared(record->luma_clip_hi, (clip >> 8) & 0xFF);
    mi_updateShared(record->srgb_color_standard, srgb);
    mi_updateShared(record->chroma_offset, cached(cam, "YUV_YCBCR_CONTROL:FM_AUV_OFFSET") ? 128 : 0);
    mi_updateShared(record->redblue_swap,
                    static_cast<int32_t>(cached(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_SWAP_RED_BLUE")));
    // Reloaded from the register on each call, because swaps_for_port toggles it and jpegFacts may
    // then replace it for JPEG. These three steps have to stay in this order.
    mi_updateShared(record->byte_swap, static_cast<int32_t>(cached(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_SWAP_BYTES")));
    swaps_for_port(record);
    _ycbcrOffsets(record);
    // Cleared first because thumbnail_facts sets it only on sensors with speed tags; otherwise an
    // old 1 would reach stream_facts.
    mi_updateShared(record->jpeg_stream_flag, 0);
    integration_variable(record, k);
    jpegFacts(record, k);
    thumbnail_facts(record, fromFirmware != 0, k);
    stream_facts(record, k);
    return 0;
}

void _touchJpegQtables_JarvolSOC(_mi_sensorControl_t *record, int secondary, int context, int fromDefaults)
{
    _mi_camera_t *cam = record->camera;
    for (int n = 0; n < 2; ++n) {
        char name[64];
        // The tables are 0 and 1 here but their variables end in 1 and 2; a negative context picks
        // the letter of the current one.
        snprintf(name, sizeof name, "%s_%c_CONFIG_JPEG_QSCALE%d", secondary ? "SEC" : "PRI",
                 'A' + resolve(record, context), n + 1);
        if (!mi_ExistsRegister(cam, name))
            continue;
        // Bit 7 is not part of the scale, so only the low seven bits are passed on: 0x86 gives a
        // scale of 6.
        const mi_u32 scale = fromDefaults ? _getRegDefault(cam, name) : cached(cam, name);
        _touchJpegQtable(record, n, static_cast<int>(scale & 0x7F));
    }
}

unsigned _JpegQscale_JarvolSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 newValue, int testOnly)
{
    _mi_camera_t *cam = record->camera;
    // A trial write has no side effect. Outside JPEG mode a scale is followed only if its bit 7 is
    // set.
    if (testOnly || (!is_jpeg(cam) && !(newValue & 0x80)))
        return 0;
    // `other` is the same camera's inactive context: with the primary camera in context A it is
    // "PRI_B", and a register starting with that is skipped.
    const bool contextA = cached(cam, "CMGR_N_CURRENT_SENSOR_CONTEXT") == 0;
    const char *other = activeCam(record) ? (contextA ? "SEC_B" : "SEC_A") : (contextA ? "PRI_B" : "PRI_A");
    // The other context's tables are loaded when the sequencer switches to it.
    if (osal_strnicmp(reg->unique_desc, other, 5) == 0)
        return 0;
    const size_t n = strlen(reg->unique_desc);
    // The table comes from the last digit of the register's name: "..._QSCALE2" gives 1. An empty
    // name gives -1, and anything outside 0 and 1 is ignored.
    const int set = n ? reg->unique_desc[n - 1] - '1' : -1;
    if (set == 0 || set == 1)
        _touchJpegQtable(record, set, static_cast<int>(newValue & 0x7F));
    return 0;
}

int _detectFarSensors_JarvolSOC(_mi_camera_t *camera)
{
    // Does nothing once a far sensor is attached, so repeated calls do not load it twice. The part
    // and the bus address are then read from the chip.
    if (!camera || !camera->sensor || camera->sensor->far1_sensor ||
        !mi_ExistsRegister(camera, "CMGR_SECONDARY_CAM_ID"))
        return 0;
    const int part = misc_sensorType(chip(camera, "CMGR_SECONDARY_CAM_ID"));
    return static_cast<int>(
        _loadFarSdat_KESTOV2(camera, "FAR1", MI_FAR1_REG_ADDR, part, 1, chip(camera, "CAM2_UC_I2C_ADDR")));
}

void jarvol::snapshotMode(_mi_sensorControl_t *record, int on, const Flavour &f)
{
    const int k = on ? 1 : 0;
    // On means context B and off means context A.
    int w = 0, h = 0;
    f.contextSize(record, &w, &h, k);
    // Done before the steps below because they look at the image type for JPEG and byte order.
    // When switching off, _restoreSnapshot_JarvolSOC sets the type of context A.
    if (on)
        updateImageType_Seq(record, 1);
    pushSize(record->camera, w, h);
    _touchJpegQtables_JarvolSOC(record, 0, k, 0);
    // The port has to be known before the colour-pipe facts, as swaps_for_port asks for the
    // receiver type.
    if (f.receivers)
        _getRxRelated_JarvolSOC(record, 0, k);
    _getColorpipeRelated_JarvolSOC(record, 1, k);
}

void _setSnapshotMode_JarvolSOC(_mi_sensorControl_t *record, int on, double, double, double, double, mi_regList_t *)
{
    snapshotMode(record, on, kJarvolFlavour);
}

void *_saveSnapshot_JarvolSOC(_mi_sensorControl_t *)
{
    // Nothing is saved, and the restore needs no saved data: it only works out the image type of
    // context A again.
    return nullptr;
}

void _restoreSnapshot_JarvolSOC(_mi_sensorControl_t *record, void **saved, mi_regList_t *)
{
    updateImageType_Seq(record, 0);
    if (saved)
        *saved = nullptr;
}
