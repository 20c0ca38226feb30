// The two-output processor: bypass, sizes and image types per output, the
// colour-pipe and receiver facts, and the register-change hook, which
// re-derives everything from the firmware when a sequencer command moves
// the stream to another output.
#include "quilden_soc.h"

#include "soc_hook.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_shared.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_shared.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace {

// Register names of output n: "CAM_OUTPUT_1_IMAGE_WIDTH"; with a field,
// "CAM_OUTPUT_1_JPEG_CONTROL:CAM_OUTPUT_1_JPEG_MODE_JPEG_ENABLE".
struct OutName {
    char text[128];
};

// The name comes back by value, so `out(...).text` points into a temporary that lives only to the
// end of the full expression. Pass it straight to a call; a stored pointer would dangle. A name
// longer than 127 characters is cut off, not overrun.
OutName out(int n, const char *suffix, const char *field = nullptr)
{
    OutName o{};
    if (field)
        std::snprintf(o.text, sizeof o.text, "CAM_OUTPUT_%d_%s:CAM_OUTPUT_%d_%s", n, suffix, n, field);
    else
        std::snprintf(o.text, sizeof o.text, "CAM_OUTPUT_%d_%s", n, suffix);
    return o;
}

mi_u32 cached(_mi_camera_t *cam, const char *name)
{
    return csoc_read(cam, name);
}

mi_u32 chip(_mi_camera_t *cam, const char *name)
{
    return csoc_device(cam, name);
}

bool is_jpeg_type(mi_u32 type)
{
    return mi_IsJpegImageType(static_cast<int>(type)) != 0;
}

// In bypass the frame is what enters the JPSS block, so the size comes from its input registers
// and neither the zoom window nor an output's configured image size matters.
void bypass_size(_mi_camera_t *cam, int64_t *width, int64_t *height)
{
    *width = chip(cam, "JPSS_INWID");
    *height = chip(cam, "JPSS_INHGT");
}

// Either kind of bypass counts. The two are told apart by different registers, the mode value 1
// for the 10-bit one and a source bit for the 8+2 one, and code that cares about the difference
// asks the two tests separately.
bool bypass(_mi_camera_t *cam)
{
    return is_Bypass_10_QuildenSOC(cam) || is_Bypass_8_2_QuildenSOC(cam);
}

// The output "CAM_CONTEXT" names streams.
int streaming_output(_mi_camera_t *cam)
{
    return static_cast<int>(chip(cam, "CAM_CONTEXT"));
}

csoc_size_t output_size(_mi_sensorControl_t *record, int output)
{
    csoc_size_t s{};
    _computeSize_QuildenSOC_Seq(record, output, &s.width, &s.height);
    return s;
}

csoc_size_t register_size(_mi_camera_t *cam)
{
    csoc_size_t s{};
    _computeSize_QuildenSOC_Regs(cam, &s.width, &s.height);
    return s;
}

// The answer bit for an unusable size, to be OR-ed into a hook's flags: 640 x 0 gives 0x10, 640 x
// 480 gives 0.
unsigned zero_side(const csoc_size_t &s)
{
    return s.width == 0 || s.height == 0 ? 0x10 : 0;
}

} // namespace

bool is_Bypass_10_QuildenSOC(_mi_camera_t *camera)
{
    return chip(camera, "JPSSMODE:JPSS_MODE") == 1;
}

bool is_Bypass_8_2_QuildenSOC(_mi_camera_t *camera)
{
    return chip(camera, "JPSS_CTRL:JPSS_SOURCE_RX") != 0;
}

void _computeSize_QuildenSOC_Regs(_mi_camera_t *camera, int64_t *width, int64_t *height)
{
    const csoc_size_t s = soc_zoomWindowSize(camera, false);
    *width = s.width;
    *height = s.height;
}

// The size of one output as the firmware sees it, from the first source that applies: the JPSS
// input in bypass, the output's own image size where the register description has it, else the
// zoom window.
void _computeSize_QuildenSOC_Seq(_mi_sensorControl_t *record, int output, int64_t *width, int64_t *height)
{
    _mi_camera_t *cam = record->camera;
    const bool inBypass = bypass(cam);
    // The firmware takes a while to switch the pipe around.
    if (!inBypass && cached(cam, out(output, "JPEG_CONTROL", "JPEG_MODE_BAYER8_BYPASS_ENABLE").text))
        misc_sleep(100);
    if (inBypass) {
        bypass_size(cam, width, height);
        return;
    }
    if (csoc_exists(cam, out(output, "IMAGE_WIDTH").text)) {
        *width = cached(cam, out(output, "IMAGE_WIDTH").text);
        *height = cached(cam, out(output, "IMAGE_HEIGHT").text);
        return;
    }
    _computeSize_QuildenSOC_Regs(cam, width, height);
    // Each side falls back on its own, so a window of 0 x 720 becomes 640 x 720. Only the
    // zoom-window source gets these defaults; a zero in the output's image size registers is
    // returned as it is, and zero_side() can flag it.
    if (*width == 0)
        *width = 640;
    if (*height == 0)
        *height = 480;
}

// The JPEG bits win over the format field, because an output that encodes still carries a format
// for the data before encoding. Speed tags then separate the two JPEG types.
mi_u32 get_output_format_QuildenSOC_seq(_mi_camera_t *camera, int output)
{
    if (cached(camera, out(output, "JPEG_CONTROL", "JPEG_MODE_JPEG_ENABLE").text) ||
        cached(camera, out(output, "JPEG_CONTROL", "JPEG_MODE_TN_ENABLE").text))
        return cached(camera, out(output, "JPEG_CONTROL", "JPEG_MODE_INSERT_SPEEDTAGS_MARKERS").text)
                   ? MI_JPEG_SPEEDTAGS
                   : MI_JPEG;
    // The receiver type is a mode, the one _getRxRelated_QuildenSOC stores, and not a register of
    // the output. It is set to 0 first so that the comparison below has a defined value.
    mi_u32 rx = 0;
    mi_getMode(camera, MI_RX_TYPE, &rx);
    const bool mipi = rx == static_cast<mi_u32>(MI_RX_MIPI);
    // Nine low bits are kept and compared as whole values, so exactly one format bit must be set
    // to match: 0x008 is RGB555 on a parallel receiver, while 0x018 matches no case and ends as
    // YCbCr. Over MIPI the 555 and 444 variants are reported as RGB565.
    switch (cached(camera, out(output, "OUTPUT_FORMAT").text) & 0x1FF) {
    case 4:
        return MI_RGB565;
    case 8:
        return mipi ? MI_RGB565 : MI_RGB555;
    case 16:
        return mipi ? MI_RGB565 : MI_RGB444X;
    case 256:
        return MI_BAYER_10;
    default:
        return MI_YCBCR;
    }
}

// Settles the image type together with the bits per sample and clocks per pixel that belong to it.
// `fromFirmware` picks the output's variables as the source, otherwise the hardware registers
// decide; `output` plays no part in the register case or in bypass.
int _updateImageType_QuildenSOC(_mi_sensorControl_t *record, bool fromFirmware, int output)
{
    _mi_camera_t *cam = record->camera;
    const bool b10 = is_Bypass_10_QuildenSOC(cam), b82 = is_Bypass_8_2_QuildenSOC(cam);
    // A reference, so each assignment below changes the sensor's published type at once.
    mi_u32 &type = cam->sensor->image_type;
    cam->sensor->zoom = 1;
    // These defaults hold for two-byte pixels and also for 8+2 bypass, where a 10-bit sample
    // travels as 8 bits in each of two clocks. The 10-bit bypass and 8-bit Bayer take one clock
    // per pixel.
    int bits = 8, clocks = 2;
    if (b10 || b82) {
        type = MI_BAYER_10;
        if (b10) {
            bits = 10;
            clocks = 1;
        } else if (chip(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_OUTPUT_FORMAT") == 2) {
            type = MI_BAYER_8;
            clocks = 1;
        }
    } else {
        // The firmware's variables are used only while its processor is out of reset. With
        // "RESET_MCU" set the request falls back to the hardware registers, whatever the caller
        // asked for.
        if (fromFirmware && cached(cam, "MCU_BOOT_MODE:RESET_MCU") == 0)
            type = get_output_format_QuildenSOC_seq(cam, output);
        else
            type = _compute_output_format_QuildenSOC(chip(cam, "JPSSMODE:JPSS_MODE") > 4,
                                                     chip(cam, "JPEG_CTRL:JPEG_INSERT_SPEEDTAGS_MARKERS"),
                                                     chip(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_OUTPUT_FORMAT"),
                                                     cached(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_RGB_TYPE"));
        clocks = type == MI_BAYER_8 ? 1 : 2;
    }
    // Both sides are passed as 0 because only the sample layout is decided here; the size is
    // pushed separately by the callers that have one.
    return mi_updateFrameSize(cam, 0, 0, bits, clocks);
}

int updateImageType_Seq_QuildenSOC(_mi_sensorControl_t *record, int output)
{
    return _updateImageType_QuildenSOC(record, true, output);
}

int updateImageType_Regs_QuildenSOC(_mi_sensorControl_t *record)
{
    return _updateImageType_QuildenSOC(record, false, 0);
}

// Bypassed data keeps the sensor's own colour order, held in the upper byte of "PIXEL_ORDER":
// 0x0200 gives phase 2. Otherwise the output formatter's first-colour field decides. `phase` may
// be null, and the result is 0 in each case.
int _getBayerPattern_QuildenSOC(_mi_camera_t *camera, unsigned *phase)
{
    const mi_u32 p = chip(camera, "JPSS_CTRL:JPSS_SOURCE_RX") || is_Bypass_10_QuildenSOC(camera)
                         ? cached(camera, "PIXEL_ORDER") >> 8
                         : cached(camera, "OUTPUT_FORMAT_CONFIGURATION:FM_PROC_BAYER_FIRST_COLOR");
    if (phase)
        *phase = p;
    return 0;
}

namespace {

// The spoof frame's size names of output n.
void spoof_names(_mi_camera_t *cam, int n, OutName *width, OutName *height)
{
    *width = out(n, "IMAGE_WIDTH");
    *height = out(n, "IMAGE_HEIGHT");
    // Without the override the spoof frame has the output's own image size, so the names set above
    // stand. With it they are replaced by override variables whose names depend on the sensor
    // version.
    if (!cached(cam, "JPEG_MODE:JPEG_MODE_OVERRIDE_SPOOF_FRAME_SIZE"))
        return;
    const bool flash = cam->sensor->version <= 1;
    std::snprintf(width->text, sizeof width->text, "%s",
                  flash ? "FLASH_HW_OVERRIDE_SPOOF_FRAME_WIDTH" : "JPEG_OVERRIDE_SPOOF_FRAME_WIDTH");
    std::snprintf(height->text, sizeof height->text, "%s",
                  flash ? "FLASH_HW_OVERRIDE_SPOOF_FRAME_HEIGHT" : "JPEG_OVERRIDE_SPOOF_FRAME_HEIGHT");
}

// Keeps bits 0, 1 and 9 and maps them to a small code: 0x004 becomes 0, 0x102 becomes 1, and 0x200
// to 0x202 become 2. What is left, 3 or 515, is returned unchanged.
int32_t jpeg_format(mi_u32 format)
{
    const mi_u32 f = format & 0x203;
    if (f <= 1)
        return 0;
    if (f == 2)
        return 1;
    if (f >= 512 && f <= 514)
        return 2;
    return static_cast<int32_t>(f);
}

// Publishes what a decoder of output n's JPEG stream has to know. The order matters inside:
// `status_markers` is stored early because later entries here, and streams() afterwards, load it
// again.
void jpeg_facts(_mi_sensorControl_t *r, int n)
{
    _mi_camera_t *cam = r->camera;
    mi_updateShared(r->jpeg_format, jpeg_format(cached(cam, out(n, "OUTPUT_FORMAT").text)));
    const char *ctrl = "JPEG_JPSS_CTRL_VAR:";
    // Prefixes the field with the control variable's name and reduces its value to 0 or 1, the
    // form the shared facts take.
    auto bit = [cam, ctrl](const char *field) {
        char name[128];
        std::snprintf(name, sizeof name, "%s%s", ctrl, field);
        return cached(cam, name) != 0 ? 1 : 0;
    };
    // 0 without a spoof frame, 1 with one whose height is to be ignored, 2 with one whose height
    // counts. The height bit has no effect while the spoof bit is clear.
    mi_updateShared(r->jpeg_stream_option,
                    bit("JPEG_JPSS_SPOOF_ENABLE") ? (bit("JPEG_JPSS_SPOOF_HEIGHT_IGNORE") ? 1 : 2) : 0);
    mi_updateShared(r->jpeg_status_words[MISC_JPEG_STATUS_SEGMENT], bit("JPEG_JPSS_INSERT_JPEG_STATUS"));
    mi_updateShared(r->status_markers, cached(cam, out(n, "JPEG_CONTROL", "JPEG_MODE_TN_ENABLE").text) ? 1 : 0);
    OutName w{}, h{};
    spoof_names(cam, n, &w, &h);
    int64_t spoofWidth = cached(cam, w.text);
    // An early firmware on one board sends the spoof frame's width in
    // 16-bit words.
    if (cam->product_id == MI_QUARRY && cached(cam, "RELEASE_VERSION") < 0x702)
        spoofWidth *= 2;
    // The width is held in 64 bits so that doubling cannot wrap, then limited to what the 32-bit
    // shared field can store.
    mi_updateShared(r->spoof_width, static_cast<int32_t>(std::min<int64_t>(spoofWidth, INT32_MAX)));
    mi_updateShared(r->spoof_height, static_cast<int32_t>(cached(cam, h.text)));
    mi_updateShared(r->jpeg_restart_interval, static_cast<int32_t>(cached(cam, "JPEG_RESTART")));
    mi_updateShared(r->jpeg_status_words[MISC_JPEG_SOSI_EOSI], bit("JPEG_JPSS_ENABLE_STATUS_MARKERS"));
    mi_updateShared(r->jpeg_status_words[MISC_JPEG_SOSI_EOSI_COPY], bit("JPEG_JPSS_ENABLE_STATUS_MARKERS"));
    mi_updateShared(r->jpeg_status_words[MISC_JPEG_STATUS_RESOLUTION], bit("JPEG_JPSS_ENABLE_RESOLUTION"));
    mi_updateShared(r->exif_thumbnail_pointer, bit("JPEG_JPSS_EXIF_TN_PTR_EN"));
    mi_updateShared(r->jpeg_status_words[MISC_JPEG_LEGACY_STATUS], bit("JPEG_JPSS_USE_LEGACY_STATUS"));
    // The index table is reported only together with the thumbnail stream, so this must follow the
    // store of `status_markers` above; loading it earlier would use the value of the previous
    // configuration. The next entry has the same dependency.
    mi_updateShared(r->status_with_markers, mi_loadShared(r->status_markers) ? bit("JPEG_JPSS_ENABLE_INDEX_TABLE") : 0);
    mi_updateShared(r->jpeg_stream_option3, mi_loadShared(r->status_markers)
                                                ? (cached(cam, "JPEG_TN_CTRL_VAR:JPEG_TN_LEGALIZE_DATA") ? 1 : 0)
                                                : 0);
    mi_updateShared(r->sosi_code, static_cast<int32_t>(cached(cam, "JPSS_JPEG_SOSI_CODE")));
    mi_updateShared(r->eosi_code, static_cast<int32_t>(cached(cam, "JPSS_JPEG_EOSI_CODE")));
    mi_updateShared(r->dummy_pattern, static_cast<int32_t>(cached(cam, "JPSS_DUMMY_PATTERN")));
    mi_updateShared(r->thumbnail_data_start_code, static_cast<int32_t>(cached(cam, "TN_START_CODE")));
    mi_updateShared(r->thumbnail_data_end_code, static_cast<int32_t>(cached(cam, "TN_END_CODE")));
    // One format number is spread over four flags. 0 sets none, 1 sets the marker and its copy, 2
    // adds the size header to those, 3 sets the marker and `jpeg_stream_option2`, and a larger
    // value sets the marker alone.
    const mi_u32 m = cached(cam, "JPEG_TN_CTRL_VAR:JPEG_TN_LINE_MARKER_FORMAT");
    mi_updateShared(r->thumbnail_marker, static_cast<int32_t>(m > 0));
    mi_updateShared(r->thumbnail_marker_copy, static_cast<int32_t>(m == 1 || m == 2));
    mi_updateShared(r->thumbnail_size_header, static_cast<int32_t>(m == 2));
    mi_updateShared(r->jpeg_stream_option2, static_cast<int32_t>(m == 3));
}

void speed_tags(_mi_sensorControl_t *r, bool fromFirmware, int n)
{
    _mi_camera_t *cam = r->camera;
    // Type 6 is stored first so that it stands where the register description has no
    // "TN_FORMAT_RGB565" field. Where the field can be read, the type becomes 6 when it is set and
    // 5 when it is clear.
    mi_updateShared(r->thumbnail_type, 6);
    mi_updateShared(r->thumbnail_chroma_offset, 128);
    if (fromFirmware) {
        mi_updateShared(r->jpeg_stream_flag,
                        cached(cam, out(n, "JPEG_CONTROL", "JPEG_MODE_INSERT_SPEEDTAGS_MARKERS").text) ? 1 : 0);
        mi_updateShared(r->thumbnail_type, cached(cam, "JPEG_TN_CTRL_VAR:JPEG_TN_FORMAT_RGB565") ? 6 : 5);
        return;
    }
    mi_updateShared(r->jpeg_stream_flag, cached(cam, "JPEG_CTRL:JPEG_INSERT_SPEEDTAGS_MARKERS") ? 1 : 0);
    if (mi_ExistsBitfield(cam, "TN_CTRL", "TN_FORMAT_RGB565"))
        mi_updateShared(r->thumbnail_type, chip(cam, "TN_CTRL:TN_FORMAT_RGB565") ? 6 : 5);
}

// Must run after jpeg_facts() and speed_tags(), whose `status_markers` and `jpeg_stream_flag`
// decide here whether a second stream exists.
void streams(_mi_sensorControl_t *r)
{
    _mi_camera_t *cam = r->camera;
    const bool jpeg = is_jpeg_type(cam->sensor->image_type);
    // The mask is 1 for the main image alone and 3 when a thumbnail comes with it. The thumbnail
    // needs a JPEG type as well as one of the two flags, so flags left set for an uncompressed
    // output add no stream.
    mi_updateShared(r->stream_mask,
                    1 + (jpeg && (mi_loadShared(r->status_markers) || mi_loadShared(r->jpeg_stream_flag)) ? 2 : 0));
    // Stream 0 copies the size the sensor structure holds at this moment, so the copy is as recent
    // as the last size stored there.
    mi_updateShared(r->stream_width[0], static_cast<int32_t>(mi_loadShared(cam->sensor->width)));
    mi_updateShared(r->stream_height[0], static_cast<int32_t>(mi_loadShared(cam->sensor->height)));
    mi_updateShared(r->stream_width[1], static_cast<int32_t>(cached(cam, "JPEG_THUMBNAIL_WIDTH")));
    mi_updateShared(r->stream_height[1], static_cast<int32_t>(cached(cam, "JPEG_THUMBNAIL_HEIGHT")));
    misc_updateSharedText(r->stream_name[1], sizeof r->stream_name[1], "Thumbnail");
}

} // namespace

// Refreshes the shared facts a colour pipe needs to decode the frames. The sensor's image type
// must already be up to date, because the byte swap and the stream mask depend on it. An
// incomplete record is left untouched, and the result is 0 either way.
int _getColorpipeRelated_QuildenSOC(_mi_sensorControl_t *record, int fromFirmware, int output)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    mi_updateShared(record->serial_interface, 0);
    mi_updateShared(record->ccp_data_format, 0x0A0A);
    mi_updateShared(record->eoi_code, 0xFFD9);
    unsigned phase = 0;
    _getBayerPattern_QuildenSOC(cam, &phase);
    mi_updateShared(record->bayer_pattern, static_cast<int32_t>(phase));
    soc_blackAndLumaClip(record);
    mi_updateShared(record->chroma_offset, cached(cam, "YUV_YCBCR_CONTROL:FM_AUV_OFFSET") ? 128 : 0);
    mi_updateShared(record->redblue_swap, cached(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_SWAP_RED_BLUE") ? 1 : 0);
    mi_updateShared(record->byte_swap, cached(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_SWAP_BYTES") ? 1 : 0);
    csoc_receiverSwaps(record);
    _ycbcrOffsets(record);
    // With -1 the current context chooses, any nonzero context counting as output 1. An explicit
    // output is taken as given.
    const int n = output == -1 ? (cached(cam, "CAM_CONTEXT") ? 1 : 0) : output;
    // JPEG data leaves through the transmit buffer, which has its own swap bit, so this replaces
    // the formatter's swap stored above. Moved before that store, it would be overwritten.
    if (is_jpeg_type(cam->sensor->image_type))
        mi_updateShared(record->byte_swap, cached(cam, "TXC_PARAMETERS:TXC_LINE_ENABLE_BYTE_SWAP") ? 1 : 0);
    jpeg_facts(record, n);
    speed_tags(record, fromFirmware != 0, n);
    streams(record);
    return 0;
}

// Derives the receiver modes from the chip's transmitter setup. MIPI is reported only when the
// transmitter is powered and the MIPI block is enabled; in all other cases the receiver is
// parallel and the lane, channel and embedded-data modes keep their values.
int _getRxRelated_QuildenSOC(_mi_sensorControl_t *record, int fromFirmware, int output)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    bool transmitter = false;
    // The same enable bit may be described under a proper name or just as "BIT_2". The named field
    // is tried first, and a description with neither leaves the transmitter off, which means
    // parallel.
    if (mi_ExistsBitfield(cam, "RESET_AND_MISC_CONTROL", "MIPI_TX_EN"))
        transmitter = cached(cam, "RESET_AND_MISC_CONTROL:MIPI_TX_EN") != 0;
    else if (mi_ExistsBitfield(cam, "RESET_AND_MISC_CONTROL", "BIT_2"))
        transmitter = cached(cam, "RESET_AND_MISC_CONTROL:BIT_2") != 0;
    const bool mipi = transmitter && cached(cam, "MIPI_CONTROL:MIPI_EN") != 0;
    if (!mipi) {
        mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
        return 0;
    }
    // The per-output channel is used only for a firmware view with an explicit output 0 or 1. With
    // -1, as after a plain register write, the channel comes from the hardware register.
    const mi_u32 channel = fromFirmware && (output == 0 || output == 1) ? cached(cam, out(output, "MIPICHANNEL").text)
                                                                        : cached(cam, "MIPI_CONTROL:TX_CHAN_NUM");
    mi_setMode(cam, MI_RX_LANES, 1);
    mi_setMode(cam, MI_RX_EMBEDDED_DATA, 0);
    mi_setMode(cam, MI_RX_VIRTUAL_CHANNEL, channel);
    mi_setMode(cam, MI_RX_TYPE, MI_RX_MIPI);
    return 0;
}

// Three conditions must hold together: the processor is out of reset, the chip is not in standby
// and the monitor is not in its test mode. They are read from the chip because the firmware and a
// reset can change them without a write from the host.
int _isFirmwareRunning_QuildenSOC(_mi_camera_t *camera)
{
    if (chip(camera, "MCU_BOOT_MODE:RESET_MCU") || chip(camera, "STANDBY_CONTROL_AND_STATUS:STANDBY_I2C"))
        return 0;
    return chip(camera, "MON_MODE:MON_MODE_TEST") ? 0 : 1;
}

// Returns 0 at once when there is no sequencer register or the firmware is not running, since
// nothing would then complete the command and the full time would be spent waiting.
int quilden::wait_for_cmd_completion(_mi_camera_t *camera, int milliseconds)
{
    if (!mi_ExistsRegister(camera, "SEQ_CMD") || !_isFirmwareRunning_QuildenSOC(camera))
        return 0;
    return soc_waitSequencer(camera, milliseconds);
}

// Context 0 means viewfinder. A description without "CAM_CONTEXT" is judged by the sequencer state
// instead, where 3 is the expected value, and with neither register the answer is 0.
int _is_ViewFinder_QuildenSOC(_mi_camera_t *camera)
{
    const char *name = nullptr;
    mi_u32 expected = 0;
    if (mi_ExistsRegister(camera, "CAM_CONTEXT")) {
        name = "CAM_CONTEXT";
    } else if (mi_ExistsRegister(camera, "SEQ_STATE")) {
        name = "SEQ_STATE";
        expected = 3;
    } else {
        return 0;
    }
    // A command still in progress could be about to change the context, so up to 2 seconds are
    // allowed for it to finish. The wait's result is not used; the register is compared in any
    // case.
    quilden::wait_for_cmd_completion(camera, 2000);
    return chip(camera, name) == expected ? 1 : 0;
}

int misc_play_capable_QuildenSOC(_mi_camera_t *)
{
    return 1;
}

int _saveSnapshot_QuildenSOC(_mi_sensorControl_t *)
{
    return 0;
}

// _saveSnapshot_QuildenSOC stores no state, so there is none to put back. The caller's pointer is
// cleared and the image type is derived again for output 0.
void _restoreSnapshot_QuildenSOC(_mi_sensorControl_t *record, void **saved)
{
    if (saved)
        *saved = nullptr;
    if (record && record->camera && record->camera->sensor)
        updateImageType_Seq_QuildenSOC(record, 0);
}

namespace {

void facts(_mi_sensorControl_t *record, int fromFirmware, int output)
{
    _getRxRelated_QuildenSOC(record, fromFirmware, output);
    _getColorpipeRelated_QuildenSOC(record, fromFirmware, output);
}

// The firmware came up (out of reset or standby): everything of output n
// again, the tables from the scales' defaults.
void rederive_output(_mi_sensorControl_t *record, int n, int factsOutput)
{
    // The type is settled before facts() because the colour-pipe facts read it, and the size is
    // pushed before them because streams() copies the sensor's size. `factsOutput` may be -1 while
    // `n` is a real output, which lets the facts choose their own source.
    _mi_camera_t *cam = record->camera;
    const csoc_size_t s = output_size(record, n);
    updateImageType_Seq_QuildenSOC(record, n);
    soc_push(cam, s);
    facts(record, 1, factsOutput);
    _touchJpegQtables_QuildenSOC(record, n, 1);
}

} // namespace

// Acts only when "RESET_MCU" goes from set to clear. Holding the processor in reset answers 0, as
// there is no firmware state to read then. A test call returns the same flags as the real one but
// skips the wait and the updates.
unsigned _mcuBootMode_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                                 mi_u32 mask, int testOnly)
{
    soc_write_t w{};
    if (!soc_hookWrite(record, reg, oldValue, newValue, mask, testOnly, &w))
        return 0;
    if (!w.changed("RESET_MCU") || w.fieldNew("RESET_MCU"))
        return 0;
    if (testOnly)
        return 0xC1;
    // The firmware sets up its variables after the release. The cache is dropped only after this
    // pause, so that the reads that follow see the new values and not ones from before the reset.
    misc_sleep(200);
    mi_InvalidateRegCache(w.camera);
    rederive_output(record, streaming_output(w.camera), -1);
    return 0xC1;
}

unsigned _resetAndMiscControl_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                                         mi_u32 newValue, mi_u32 mask, int testOnly)
{
    soc_write_t w{};
    if (!soc_hookWrite(record, reg, oldValue, newValue, mask, testOnly, &w) || !w.changed("RESET_SOC_I2C"))
        return 0;
    if (w.fieldNew("RESET_SOC_I2C"))
        return 0x42;
    // The value is discarded; the access to the chip is all that is wanted here.
    if (!testOnly)
        chip(w.camera, "ACCESS_CTL_STAT");
    return 0xC0;
}

namespace {

unsigned standby(const soc_write_t &w)
{
    if (!w.changed("STANDBY_I2C") && !w.changed("POWERUP_STOP_MCU"))
        return 0;
    // Both bits must be clear for the chip to count as awake. Clearing one while the other is
    // still set is therefore answered like an entry into standby.
    if (w.fieldNew("STANDBY_I2C") || w.fieldNew("POWERUP_STOP_MCU"))
        return 0x2;
    if (w.testOnly)
        return 0xC5;
    _mi_camera_t *cam = w.camera;
    // With the processor held in reset no firmware will come up, so there is nothing to wait for
    // and the hardware registers alone supply the size and type.
    if (chip(cam, "MCU_BOOT_MODE:RESET_MCU")) {
        mi_InvalidateRegCache(cam);
        soc_push(cam, register_size(cam));
        updateImageType_Regs_QuildenSOC(w.record);
        return 0xC5;
    }
    misc_sleep(200);
    mi_InvalidateRegCache(cam);
    int n = streaming_output(cam);
    // Only outputs 0 and 1 have register names, so a larger context, such as 3, is treated as
    // output 0.
    if (n > 1)
        n = 0;
    rederive_output(w.record, n, n);
    return 0xC5;
}

// The new enable bit is taken from the write, the window and ratios from the chip. In bypass the
// scaler does not shape the frame, so no size is pushed, though the answer is still 1.
unsigned scale_enable(const soc_write_t &w, bool (*inBypass)(_mi_camera_t *))
{
    if (!w.changed("SCALE_ENABLE"))
        return 0;
    _mi_camera_t *cam = w.camera;
    if (!w.testOnly && !inBypass(cam)) {
        const int scale = w.fieldNew("SCALE_ENABLE") != 0;
        csoc_push(cam,
                  _computeSize_QuildenSOC(chip(cam, "ZOOM_WINDOW_X0"), chip(cam, "ZOOM_WINDOW_X1"), scale,
                                          chip(cam, "X_RATIO")),
                  _computeSize_QuildenSOC(chip(cam, "ZOOM_WINDOW_Y0"), chip(cam, "ZOOM_WINDOW_Y1"), scale,
                                          chip(cam, "Y_RATIO")));
    }
    return 1;
}

// The three registers that decide the size in one direction. Keeping them in a table lets one
// piece of code serve both directions.
struct Axis {
    const char *first, *last, *ratio;
};
constexpr Axis kX{"ZOOM_WINDOW_X0", "ZOOM_WINDOW_X1", "X_RATIO"};
constexpr Axis kY{"ZOOM_WINDOW_Y0", "ZOOM_WINDOW_Y1", "Y_RATIO"};

// The window's extent with one of its three registers taking the new value.
int64_t extent(const soc_write_t &w, const Axis &a)
{
    _mi_camera_t *cam = w.camera;
    // The register being written is replaced by its new value, so the result is right for a test
    // call too, when the chip still holds the old one.
    auto value = [&w, cam](const char *name) { return w.is(name) ? w.newValue : chip(cam, name); };
    return _computeSize_QuildenSOC(value(a.first), value(a.last),
                                   cached(cam, "COLOR_PIPELINE_CONTROL:SCALE_ENABLE") != 0, value(a.ratio));
}

void push_axis(const soc_write_t &w, bool horizontal, int64_t size)
{
    // Only one direction was computed, so 0 is passed for the other.
    if (!w.testOnly)
        csoc_push(w.camera, horizontal ? size : 0, horizontal ? 0 : size);
}

unsigned window_bound(const soc_write_t &w, bool horizontal, bool first, bool (*inBypass)(_mi_camera_t *))
{
    if (!w.changedBits(w.reg->mask))
        return 0;
    const Axis &a = horizontal ? kX : kY;
    if (!inBypass(w.camera))
        push_axis(w, horizontal, extent(w, a));
    // The first bound must be strictly below the last: 100 and 100 gives 0x11, 100 and 101 gives
    // 1. The bound not being written is read from the chip.
    const bool ordered = first ? w.newValue < chip(w.camera, a.last) : chip(w.camera, a.first) < w.newValue;
    return ordered ? 1 : 0x11;
}

unsigned ratio(const soc_write_t &w, bool horizontal)
{
    if (!w.changedBits(w.reg->mask))
        return 0;
    const int64_t size = extent(w, horizontal ? kX : kY);
    push_axis(w, horizontal, size);
    // A ratio outside 1 to 2048 adds 0x20 and an empty result adds 0x10. A ratio of 4096 with a
    // nonzero size gives 0x21.
    return 1 | (w.newValue == 0 || w.newValue > 2048 ? 0x20 : 0) | (size == 0 ? 0x10 : 0);
}

unsigned output_format(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    if (is_Bypass_10_QuildenSOC(cam))
        return 0;
    // In 8+2 bypass the format field only chooses between 8-bit and 10-bit Bayer. The size belongs
    // to the JPSS input and does not move, so the type alone is derived again.
    if (is_Bypass_8_2_QuildenSOC(cam) && w.changed("FM_OUTPUT_FORMAT")) {
        if (!w.testOnly)
            updateImageType_Regs_QuildenSOC(w.record);
        return 1;
    }
    unsigned flags = 0;
    if (w.changed("FM_OUTPUT_FORMAT") || w.changed("FM_RGB_TYPE")) {
        const csoc_size_t s = register_size(cam);
        flags = 1 | zero_side(s);
        if (!w.testOnly) {
            soc_push(cam, s);
            updateImageType_Regs_QuildenSOC(w.record);
        }
    }
    // Runs even when neither format field changed, because the red/blue and byte swap bits share
    // this register and feed the facts.
    if (!w.testOnly)
        _getColorpipeRelated_QuildenSOC(w.record, 1, -1);
    return flags;
}

// A size from the registers' view, pushed with the type and facts that go
// with it.
unsigned register_view(const soc_write_t &w, const csoc_size_t &s, bool receiver, unsigned answer)
{
    // The type is updated before the facts because they read it. `receiver` is for changes that
    // can also affect the link; the size is checked for a zero side in a test call as well.
    if (!w.testOnly) {
        soc_push(w.camera, s);
        updateImageType_Regs_QuildenSOC(w.record);
        if (receiver)
            _getRxRelated_QuildenSOC(w.record, 0, -1);
        _getColorpipeRelated_QuildenSOC(w.record, 0, -1);
    }
    return answer | zero_side(s);
}

csoc_size_t current_size(_mi_sensorControl_t *record)
{
    return output_size(record, streaming_output(record->camera));
}

csoc_size_t core_size(_mi_camera_t *cam)
{
    csoc_size_t s{};
    bypass_size(cam, &s.width, &s.height);
    return s;
}

unsigned format_test(const soc_write_t &w)
{
    if (!w.changed("FM_PGA_BYPASS_ENABLE") || is_Bypass_10_QuildenSOC(w.camera))
        return 0;
    // Setting the bypass bit exposes the JPSS input size; clearing it returns to the size of the
    // output that is streaming.
    const csoc_size_t s = w.fieldNew("FM_PGA_BYPASS_ENABLE") ? core_size(w.camera) : current_size(w.record);
    return register_view(w, s, false, 1);
}

unsigned jpss_mode(const soc_write_t &w)
{
    if (!w.changed("JPSS_MODE"))
        return 0;
    const mi_u32 mode = w.fieldNew("JPSS_MODE");
    if (mode > 7)
        return 0;
    // These three modes answer 0x2 and leave size, type and facts alone, while a mode above 7 is
    // ignored altogether.
    if (mode == 0 || mode == 2 || mode == 4)
        return 0x2;
    // Mode 1 is the 10-bit bypass, so it always takes the JPSS input size. Mode 3 does so only
    // while the 8+2 source is selected; modes 5 to 7 use the streaming output's size.
    const bool core = mode == 1 || (mode == 3 && is_Bypass_8_2_QuildenSOC(w.camera));
    const csoc_size_t s = core ? core_size(w.camera) : current_size(w.record);
    return register_view(w, s, true, 0x5);
}

unsigned pll_dividers(const soc_write_t &w)
{
    if (!w.changedBits(w.reg->mask))
        return 0;
    // Dividers matter to the clock only while the PLL is in use, so a change made during PLL
    // bypass answers 0.
    return cached(w.camera, "PLL_CONTROL:PLL_BYPASS") == 0 ? 0x80 : 0;
}

// Output n's re-derivation after a sequencer command: its size, image type,
// facts, and where asked its tables and context.
struct Command {
    int waitMs;
    int output; // -1: the one "CAM_CONTEXT" names after the wait
    bool tables;
    int halfPress; // -1 leaves it alone
};

// The computed size is handed back and not pushed, so that sequencer() can compare it with the
// current one and raise the size flag only for a real change.
int run_command(const soc_write_t &w, const Command &c, csoc_size_t *size)
{
    _mi_sensorControl_t *r = w.record;
    _mi_camera_t *cam = w.camera;
    // The order is essential: the command must finish before the context is read, and the cache
    // must be dropped in between. Reading earlier would describe the output the stream is just
    // leaving.
    quilden::wait_for_cmd_completion(cam, c.waitMs);
    mi_InvalidateRegCache(cam);
    const int n = c.output >= 0 ? c.output : streaming_output(cam);
    *size = c.output >= 0 ? output_size(r, n) : current_size(r);
    updateImageType_Seq_QuildenSOC(r, n);
    facts(r, 1, n);
    if (c.tables)
        _touchJpegQtables_QuildenSOC(r, n, 0);
    r->context_b = n;
    if (c.halfPress >= 0)
        r->half_press_state = c.halfPress;
    return n;
}

// Translates a sequencer command into flags and, for a real write, into the new state. Commands 0,
// 5 and 6 follow whichever output the context names, 1 goes to output 0, and 2 goes to output 1 or
// takes a counted number of frames. Command 4 only records the half press.
unsigned sequencer(const soc_write_t &w)
{
    _mi_sensorControl_t *r = w.record;
    _mi_camera_t *cam = w.camera;
    const mi_u32 d = w.newValue & w.mask;
    // Starts as the present size, so a command that computes none, and each test call, compares
    // equal at the end and adds no size flag.
    csoc_size_t size{cam->sensor->width, cam->sensor->height};
    unsigned flags = 0;
    int n = -1;
    // Splits command 2 three ways: 255 moves the stream to output 1 and derives everything again,
    // another nonzero count leaves the current state in place and answers 0x40, and 0 falls
    // through to the final branch.
    const mi_u32 frames = cached(cam, "SEQ_STATE_CFG_5_MAX_FRAME_CNT");
    if (d == 0 || d == 5 || d == 6) {
        flags = 0xC1;
        n = w.testOnly ? 0 : run_command(w, {2000, -1, false, -1}, &size);
    } else if (d == 1) {
        flags = 0xC1;
        n = w.testOnly ? 0 : run_command(w, {1000, 0, true, 0}, &size);
    } else if (d == 2 && frames == 255) {
        flags = 0xC1;
        n = w.testOnly ? 1 : run_command(w, {2000, 1, true, 0}, &size);
    } else if (d == 2 && frames != 0) {
        if (!w.testOnly)
            r->half_press_state = 0;
        flags = 0x40;
        n = 1;
    } else if (d == 4) {
        if (!w.testOnly)
            r->half_press_state = 1;
    } else if (d == 10 || d == 11) {
        if (!w.testOnly) {
            quilden::wait_for_cmd_completion(cam, 2000);
            mi_InvalidateRegCache(cam);
        }
        flags = d == 10 ? 0x40 : 0x41;
    } else {
        return 0x40;
    }
    // `n` stays -1 for commands that select no output, which skips this check. Otherwise a wide
    // JPEG output in YUV420 adds 0x2: a width of 1280 passes, 1600 is flagged.
    if (n >= 0) {
        const int m = n == 0 ? 0 : 1;
        if (cached(cam, out(m, "IMAGE_WIDTH").text) > 1280 && cached(cam, out(m, "OUTPUT_FORMAT", "OF_YUV420").text) &&
            cached(cam, out(m, "JPEG_CONTROL", "JPEG_MODE_JPEG_ENABLE").text))
            flags |= 0x2;
    }
    if (size.width != cam->sensor->width || size.height != cam->sensor->height) {
        flags |= 0x1;
        if (!w.testOnly)
            soc_push(cam, size);
    }
    return flags;
}

bool named(const soc_write_t &w, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (w.is(n))
            return true;
    return false;
}

unsigned handlers(const soc_write_t &w)
{
    // A mirror or flip changes the colour order, so the cached "PIXEL_ORDER" is stale after such a
    // write. It must be dropped before the rows below, because the facts they refresh take the
    // Bayer phase from it in bypass.
    if (named(w, {"MODE_SELECT_IMAGE_ORIENTATION", "MODE_SELECT", "IMAGE_ORIENTATION"}) && !w.testOnly)
        mi_InvalidateRegCacheRegName(w.camera, "PIXEL_ORDER");
    // Passes the original arguments on to handlers that have the full hook signature and unpack
    // the write for themselves.
    const auto args = [&w](auto fn) { return fn(w.record, w.reg, w.oldValue, w.newValue, w.mask, w.testOnly); };
    if (w.is("MCU_BOOT_MODE"))
        return args(_mcuBootMode_QuildenSOC);
    if (w.is("RESET_AND_MISC_CONTROL"))
        return args(_resetAndMiscControl_QuildenSOC);
    if (w.is("STANDBY_CONTROL_AND_STATUS"))
        return standby(w);
    // A zoom register may legitimately answer 0, so the flags cannot show whether a row matched;
    // this separate result does.
    bool zoom = false;
    if (const unsigned flags = quilden_zoomRow(w, bypass, &zoom); zoom)
        return flags;
    if (w.is("OUTPUT_FORMAT_CONFIGURATION"))
        return output_format(w);
    if (w.is("OUTPUT_FORMAT_TEST"))
        return format_test(w);
    if (w.is("JPSSMODE"))
        return jpss_mode(w);
    if (w.is("SEQ_CMD"))
        return sequencer(w);
    if (w.is("PLL_CONTROL"))
        return args(_pllControl_QuildenSOC);
    if (w.is("PLL_DIVIDERS") || w.is("PLL_P_DIVIDERS"))
        return args(_pllDividers1_QuildenSOC);
    if (w.is("JPEG_HW_UPDATE"))
        return args(_jpegHwUpdate_QuildenSOC);
    // These registers only feed the shared facts. Writing one refreshes them all and answers 0,
    // since neither size nor timing is affected.
    if (named(w, {"YUV_YCBCR_CONTROL", "Y_RGB_OFFSET", "DATA_PEDESTAL", "TXC_PARAMETERS", "JPEG_THUMBNAIL_WIDTH",
                  "JPEG_THUMBNAIL_HEIGHT", "JPEG_RESTART", "JPSS_JPEG_SOSI_CODE", "JPSS_JPEG_EOSI_CODE",
                  "JPSS_DUMMY_PATTERN", "TN_START_CODE", "TN_END_CODE", "MODE_SELECT", "IMAGE_ORIENTATION",
                  "MODE_SELECT_IMAGE_ORIENTATION", "PIXEL_ORDER"}))
        return args(_colorpipeRelated_QuildenSOC);
    if (w.is("MIPI_CONTROL"))
        return args(_rxRelated_QuildenSOC);
    return 0;
}

} // namespace

// The bypass test is a parameter, so a caller can apply its own rule for when the window does not
// shape the frame. `matched` tells a handled write that answers 0 from a register that has no row
// here.
unsigned quilden_zoomRow(const soc_write_t &w, bool (*inBypass)(_mi_camera_t *camera), bool *matched)
{
    *matched = true;
    if (w.is("COLOR_PIPELINE_CONTROL"))
        return scale_enable(w, inBypass);
    if (w.is("ZOOM_WINDOW_X0") || w.is("ZOOM_WINDOW_X1") || w.is("ZOOM_WINDOW_Y0") || w.is("ZOOM_WINDOW_Y1"))
        return window_bound(w, w.is("ZOOM_WINDOW_X0") || w.is("ZOOM_WINDOW_X1"),
                            w.is("ZOOM_WINDOW_X0") || w.is("ZOOM_WINDOW_Y0"), inBypass);
    if (w.is("X_RATIO") || w.is("Y_RATIO"))
        return ratio(w, w.is("X_RATIO"));
    *matched = false;
    return 0;
}

// Takes the firmware's view and lets the context choose the output. The write's values are not
// needed because the facts are read back by name; a test call does nothing.
unsigned _colorpipeRelated_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *, mi_u32, mi_u32, mi_u32,
                                      int testOnly)
{
    if (!testOnly)
        _getColorpipeRelated_QuildenSOC(record, 1, -1);
    return 0;
}

unsigned _rxRelated_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *, mi_u32, mi_u32, mi_u32, int testOnly)
{
    if (!testOnly)
        _getRxRelated_QuildenSOC(record, 1, -1);
    return 0;
}

unsigned _pllControl_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                                mi_u32 mask, int testOnly)
{
    soc_write_t w{};
    if (!soc_hookWrite(record, reg, oldValue, newValue, mask, testOnly, &w))
        return 0;
    return soc_pllControl(w, {"PLL_ENABLE", "PFD"});
}

unsigned _pllDividers1_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                                  mi_u32 mask, int testOnly)
{
    soc_write_t w{};
    if (!soc_hookWrite(record, reg, oldValue, newValue, mask, testOnly, &w))
        return 0;
    return pll_dividers(w);
}

// The entry point for register changes. It passes its own address along with handlers(), which
// holds the choice by register name, and leaves the unpacking of the write to the shared hook.
unsigned regControl_QuildenSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                               mi_u32 mask, int testOnly)
{
    return soc_logicalPortHook(regControl_QuildenSOC, handlers, record, reg, oldValue, newValue, mask, testOnly);
}
