// The chip's per-state names, its output sizes and formats, the image type
// and port format, the colour-pipe and receiver facts, the Bayer phase, and
// the firmware and viewfinder tests.
#include "solvek_soc.h"

#include "caldrin_soc.h"
#include "quildensoc_shared.h"
#include "jpeg_frame.h"
#include "soc_firmware.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_regcontrol.h"
#include "sensorlib/misc_shared.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_shared.h"

#include <algorithm>
#include <cstdio>

namespace {

// The firmware variables of one state; bitfields in REG:FIELD form.
struct StateNames {
    // Bitfields, read as a zero or non-zero switch. The thumbnail bit alone can turn the state's
    // image type into JPEG.
    const char *tnEnable, *speedTags;
    // `encoder` names a whole word, not a field: jpeg_facts and the byte-swap fact pick its bits
    // by shift, so all four name sets must point at words of one layout.
    const char *format, *width, *height, *encoder;
    // A spoof width of 0 makes the JPEG stream option 0, whatever the encoder word says.
    const char *spoofWidth, *spoofHeight;
    const char *tnWidth, *tnHeight, *tnFormat;
    const char *mipiChannel;
};

// The initialisers go by position and are all plain strings, so two in the wrong order still
// compile and silently read the wrong variable. Keep them in the order of the StateNames members.
constexpr StateNames kPreview{"previewJPEG_OPTS:previewJPEG_OPTS_TNEN",
                              "previewJPEG_OPTS:previewJPEG_OPTS_SPEEDTAGEN",
                              "previewOutputFormat_format",
                              "previewOutputFormat_outputWidth",
                              "previewOutputFormat_outputHeight",
                              "previewJPEG_FMCTRL",
                              "previewJPEG_overrideSpoofFrameWidth",
                              "previewJPEG_overrideSpoofFrameHeight",
                              "previewTnConfig_tnWidth",
                              "previewTnConfig_tnHeight",
                              "previewTnConfig_tnFormat",
                              "PREVIEWMIPI_CHANNEL"};
constexpr StateNames kCapture{"captureJPEG_OPTS:captureJPEG_OPTS_TNEN",
                              "captureJPEG_OPTS:captureJPEG_OPTS_SPEEDTAGEN",
                              "captureOutputFormat_format",
                              "captureOutputFormat_outputWidth",
                              "captureOutputFormat_outputHeight",
                              "captureJPEG_FMCTRL",
                              "captureJPEG_overrideSpoofFrameWidth",
                              "captureJPEG_overrideSpoofFrameHeight",
                              "captureTnConfig_tnWidth",
                              "captureTnConfig_tnHeight",
                              "captureTnConfig_tnFormat",
                              "CAPTUREMIPI_CHANNEL"};
constexpr StateNames kVideo{"videoJPEG_OPTS:videoJPEG_OPTS_TNEN",
                            "videoJPEG_OPTS:videoJPEG_OPTS_SPEEDTAGEN",
                            "videoOutputFormat_format",
                            "videoOutputFormat_outputWidth",
                            "videoOutputFormat_outputHeight",
                            "videoJPEG_FMCTRL",
                            "videoJPEG_overrideSpoofFrameWidth",
                            "videoJPEG_overrideSpoofFrameHeight",
                            "videoTnConfig_tnWidth",
                            "videoTnConfig_tnHeight",
                            "videoTnConfig_tnFormat",
                            "VIDEOMIPI_CHANNEL"};
// Any other state: the preview's options, thumbnail and channel, the
// pipe's own format, size and encoder control.
constexpr StateNames kOther{kPreview.tnEnable,
                            kPreview.speedTags,
                            "sequencerSetup_format",
                            "FM_INWID",
                            "FM_INHGT",
                            "FM_CTRL",
                            "jpegOutput_spoofFrameWidth",
                            "jpegOutput_spoofFrameHeight",
                            kPreview.tnWidth,
                            kPreview.tnHeight,
                            kPreview.tnFormat,
                            kPreview.mipiChannel};

// Expects a state already put through solvek::resolve: a raw -1 would fall to the default and get
// the pipe's names instead of the present state's.
const StateNames &names_of(int state)
{
    switch (state) {
    case 3:
        return kPreview;
    case 4:
        return kCapture;
    case 6:
        return kVideo;
    // State 0, which the hook passes on purpose to get the pipe's own size, ends here, and so does
    // state 5, which settled_state accepts but which has no variables of its own.
    default:
        return kOther;
    }
}

// The first generation keeps one thumbnail setup for every state.
struct Thumbnail {
    // Names only, with no values; thumbnail_facts reads them through the cache.
    const char *width, *height, *format;
};

// Chooses the size and format variables only. Whether a thumbnail is sent still comes from the
// state's own enable bit, on the first generation too.
Thumbnail thumbnail_names(_mi_camera_t *cam, const StateNames &n)
{
    if (cam->sensor->version == 1)
        return {"tnConfig_tnWidth", "tnConfig_tnHeight", "tnConfig_tnFormat"};
    return {n.tnWidth, n.tnHeight, n.tnFormat};
}

bool is_jpeg(mi_u32 type)
{
    return mi_IsJpegImageType(static_cast<int>(type)) != 0;
}

// Takes 64 bits so that an unsigned register value above INT32_MAX saturates instead of turning
// negative: 0x80000000 gives 2147483647, and -5 gives 0.
int32_t clamp32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX));
}

// The call's result is not looked at; v starts at 0 so that the answer is defined even when the
// mode is not delivered.
mi_u32 rx_type(_mi_camera_t *cam)
{
    mi_u32 v = 0;
    mi_getMode(cam, MI_RX_TYPE, &v);
    return v;
}

// The formats of the pipe's registers, not the firmware's.
mi_u32 register_format(_mi_camera_t *cam)
{
    // An "FM_MODE" value above 4 counts as JPEG on, so 5 is JPEG and 4 is not. The RGB type alone
    // comes through the cache; the other inputs are read from the chip.
    return _compute_output_format_SolvekSOC(solvek::chip(cam, "FM_MODE") > 4,
                                            solvek::chip(cam, "JPEG_CTRL:JPEG_INSERT_SPEEDTAGS_MARKERS"),
                                            solvek::chip(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_OUTPUT_FORMAT"),
                                            solvek::cached(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_RGB_TYPE"));
}

// Unpacks the state's encoder word into the record. Some facts are loaded back from the record
// further down, so the order of the stores matters, and thumbnail_facts needs status_markers from
// here.
void jpeg_facts(_mi_sensorControl_t *record, const StateNames &n)
{
    _mi_camera_t *cam = record->camera;
    // Read once, so that all the bits below come from the same value of the word.
    const mi_u32 c = solvek::cached(cam, n.encoder);
    mi_updateShared(record->jpeg_format, 0);
    mi_updateShared(record->jpeg_status_words[MISC_JPEG_STATUS_SEGMENT], static_cast<int32_t>(c & 1));
    mi_updateShared(record->spoof_width, clamp32(solvek::cached(cam, n.spoofWidth)));
    mi_updateShared(record->spoof_height, clamp32(solvek::cached(cam, n.spoofHeight)));
    // Needs the spoof width stored just above. Width 0 gives 0; width 1600 with c = 0x200 has (c
    // >> 9) & 3 = 1 and gives 1; the same width with both bits clear gives 2.
    mi_updateShared(record->jpeg_stream_option, mi_loadShared(record->spoof_width) == 0 ? 0 : ((c >> 9) & 3) ? 1 : 2);
    mi_updateShared(record->jpeg_restart_interval, clamp32(solvek::cached(cam, "JPEG_RESTART")));
    mi_updateShared(record->jpeg_status_words[MISC_JPEG_SOSI_EOSI], static_cast<int32_t>((c >> 4) & 1));
    mi_updateShared(record->jpeg_status_words[MISC_JPEG_SOSI_EOSI_COPY], static_cast<int32_t>((c >> 4) & 1));
    mi_updateShared(record->jpeg_status_words[MISC_JPEG_STATUS_RESOLUTION], static_cast<int32_t>((c >> 2) & 1));
    mi_updateShared(record->jpeg_status_words[MISC_JPEG_LEGACY_STATUS], static_cast<int32_t>((c >> 5) & 1));
    // Taken from "FM_CTRL" in every state, unlike the facts above, which follow the state's own
    // encoder word.
    mi_updateShared(record->exif_thumbnail_pointer,
                    static_cast<int32_t>(solvek::cached(cam, "FM_CTRL:JPSTATSEG_EN_EXIF_TN_PTR") != 0));
    // The state's thumbnail enable bit. It gates the next fact here, and the legalize and
    // stream-mask facts in thumbnail_facts.
    mi_updateShared(record->status_markers, static_cast<int32_t>(solvek::cached(cam, n.tnEnable) != 0));
    // Bit 1 of the encoder word counts only while the thumbnail is enabled; otherwise the fact is
    // forced to 0 whatever the bit holds.
    mi_updateShared(record->status_with_markers,
                    mi_loadShared(record->status_markers) ? static_cast<int32_t>((c >> 1) & 1) : 0);
}

// Has to run after jpeg_facts and after the chroma offset is stored, because it loads
// status_markers and chroma_offset back from the record. The sensor's image type and size must be
// up to date as well.
void thumbnail_facts(_mi_sensorControl_t *record, const StateNames &n, bool fromFirmware)
{
    _mi_camera_t *cam = record->camera;
    // With `fromFirmware` the speed-tag switch is the state's variable, without it the pipe's
    // register bit. It is stored first because the thumbnail's type below depends on it.
    mi_updateShared(
        record->jpeg_stream_flag,
        static_cast<int32_t>(
            solvek::cached(cam, fromFirmware ? n.speedTags : "JPEG_CTRL:JPEG_INSERT_SPEEDTAGS_MARKERS") != 0));
    const Thumbnail tn = thumbnail_names(cam, n);
    mi_updateShared(record->thumbnail_type,
                    static_cast<int32_t>(_translate_format_SolvekSOC(solvek::cached(cam, tn.format),
                                                                     mi_loadShared(record->jpeg_stream_flag))));
    mi_updateShared(record->thumbnail_chroma_offset, mi_loadShared(record->chroma_offset));
    // The marker format fans out into four facts: 0 sets none, 1 sets the marker and its copy, 2
    // adds the size header, and 3 sets the marker and jpeg_stream_option2 without the copy.
    const mi_u32 m = solvek::cached(cam, "TN_CTRL:TN_LINE_MARKER_FORMAT");
    mi_updateShared(record->thumbnail_marker, static_cast<int32_t>(m > 0));
    mi_updateShared(record->thumbnail_marker_copy, static_cast<int32_t>(m == 1 || m == 2));
    mi_updateShared(record->thumbnail_size_header, static_cast<int32_t>(m == 2));
    mi_updateShared(record->jpeg_stream_option2, static_cast<int32_t>(m == 3));
    // Replaces the 0xFFBE that _getColorpipeRelated_SolvekSOC stores earlier in the same pass.
    // That earlier store is also what brings the default back once the format is no longer 3.
    if (m == 3)
        mi_updateShared(record->thumbnail_data_start_code, 0xFFFE);
    mi_updateShared(record->jpeg_stream_option3,
                    static_cast<int32_t>(mi_loadShared(record->status_markers) &&
                                         solvek::cached(cam, "TN_CTRL:TN_LEGALIZE_DATA") != 0));
    const bool jpeg = is_jpeg(cam->sensor->image_type);
    // Bit 0 is the main image, bit 1 the second stream. A JPEG type with a thumbnail or speed tags
    // gives 3; a JPEG with neither, or a type that is not JPEG, gives 1.
    mi_updateShared(
        record->stream_mask,
        1 + (jpeg && (mi_loadShared(record->status_markers) || mi_loadShared(record->jpeg_stream_flag)) ? 2 : 0));
    mi_updateShared(record->stream_width[0], clamp32(mi_loadShared(cam->sensor->width)));
    mi_updateShared(record->stream_height[0], clamp32(mi_loadShared(cam->sensor->height)));
    // Filled in even when the mask leaves the second stream out, so a reader has to look at
    // stream_mask before using the size.
    mi_updateShared(record->stream_width[1], clamp32(solvek::cached(cam, tn.width)));
    mi_updateShared(record->stream_height[1], clamp32(solvek::cached(cam, tn.height)));
    misc_updateSharedText(record->stream_name[1], sizeof record->stream_name[1], "Thumbnail");
}

} // namespace

namespace solvek {

// A name the description lacks reads as 0, so a caller that must tell a missing register from one
// holding 0 has to ask misc_has itself.
mi_u32 chip(_mi_camera_t *camera, const char *name)
{
    return misc_has(camera, name) ? _readRegister(camera, name, nullptr, 0) : 0;
}

mi_u32 cached(_mi_camera_t *camera, const char *name)
{
    return misc_readOr0(camera, name);
}

// Compares the whole register and reads it past the cache, so it answers for the mode the chip is
// in now.
bool bypass10(_mi_camera_t *camera)
{
    return solvek::chip(camera, "FM_MODE") == 1;
}

bool bypass82(_mi_camera_t *camera)
{
    return solvek::chip(camera, "OUTPUT_FORMAT_TEST:DC_BAYER_OUTPUT_ENABLE") != 0;
}

// The status comes through the cache. After a command that moves the sequencer the cache must be
// dropped first, as the hook does, or -1 can resolve to the state just left.
int resolve(_mi_camera_t *camera, int state)
{
    return state == -1 ? static_cast<int>(solvek::cached(camera, "sequencerSetup_status")) : state;
}

// Makes timeoutMs / 10 polls: 2000 gives 200 polls, while a time-out under 10 gives none and
// returns 1 at once. The reads add to the sleeps, so the real wait can run longer than asked.
int wait_for_cmd_completion(_mi_camera_t *camera, int timeoutMs)
{
    // While the firmware is held in reset nothing would take the command, and the loop would only
    // run out its time.
    if (!misc_has(camera, "sequencerSetup_cmd") || !_isFirmwareRunning_SolvekSOC(camera))
        return 0;
    for (int i = 0; i < timeoutMs / 10; ++i) {
        // Has to go past the cache, because it is the firmware that changes this variable and a
        // cached copy would keep showing the command as written.
        const mi_u32 cmd = solvek::chip(camera, "sequencerSetup_cmd");
        // 13 is where the firmware parks a command it has finished with.
        if (cmd == 0 || cmd == 13)
            return 0;
        misc_sleep(10);
    }
    return 1;
}

} // namespace solvek

mi_u32 _computeSize_SolvekSOC(mi_u32 first, mi_u32 last, int scale, mi_u32 ratio)
{
    return _computeSize_QuildenSOC(first, last, scale, ratio);
}

// Tries three sources in turn and never touches the record's or the sensor's size; pushing the
// result is the caller's job.
void _computeSize_SolvekSOC_Seq(_mi_sensorControl_t *record, int state, int64_t *width, int64_t *height)
{
    _mi_camera_t *cam = record->camera;
    // Bypass is tested before the state, since the chip then sends the core window whatever size
    // the firmware variables hold.
    if (solvek::bypass10(cam) || solvek::bypass82(cam)) {
        *width = solvek::chip(cam, "FM_INWID");
        *height = solvek::chip(cam, "FM_INHGT");
        // A zero size leaves here as it is; the 640 x 480 substitute belongs to the last source
        // only. The hook reports a size with no area through its flags.
        return;
    }
    const StateNames &n = names_of(solvek::resolve(cam, state));
    // Only the width's presence is tested; a missing height reads as 0. For a state without its
    // own variables the width name is "FM_INWID" itself, so where the chip has that register the
    // cached pipe size is returned here, zeros included.
    if (misc_has(cam, n.width)) {
        *width = solvek::cached(cam, n.width);
        *height = solvek::cached(cam, n.height);
        return;
    }
    *width = solvek::chip(cam, "FM_INWID");
    *height = solvek::chip(cam, "FM_INHGT");
    *width = *width ? *width : 640;
    *height = *height ? *height : 480;
}

// Maps the firmware's format codes, which are not the codes of the pipe's registers. The speed-tag
// argument matters for 128 and 129 only: 54 gives MI_YUV420 and 113 gives MI_BAYER_8 with or
// without it.
mi_u32 _translate_format_SolvekSOC(mi_u32 code, int speedTags)
{
    if (code == 32)
        return MI_BAYER_12;
    if (code >= 53 && code <= 55)
        return MI_YUV420;
    if (code >= 112 && code <= 115)
        return MI_BAYER_8;
    switch (code) {
    case 64:
        return MI_RGB565;
    case 80:
        return MI_RGB555;
    case 96:
        return MI_RGB444X;
    case 97:
        return MI_RGBX444;
    case 128:
    case 129:
        return speedTags ? MI_JPEG_SPEEDTAGS : MI_JPEG;
    // Codes not listed, 0 among them, count as YCbCr, so a variable the description lacks also
    // ends up as MI_YCBCR.
    default:
        return MI_YCBCR;
    }
}

mi_u32 _compute_output_format_SolvekSOC(int jpegOn, int speedTags, mi_u32 formatType, mi_u32 rgbIndex)
{
    return _compute_output_format_QuildenSOC(jpegOn, speedTags, formatType, rgbIndex);
}

// The type of the stream a state sends, or with `ignoreThumbnail` that of its main image alone.
mi_u32 get_output_format_SolvekSOC_seq(_mi_sensorControl_t *record, int state, int ignoreThumbnail)
{
    _mi_camera_t *cam = record->camera;
    const StateNames &n = names_of(solvek::resolve(cam, state));
    const int tags = solvek::cached(cam, n.speedTags) != 0;
    // An enabled thumbnail makes the whole stream JPEG. With format code 64, the thumbnail on and
    // no tags the answer is MI_JPEG; with `ignoreThumbnail` set it is MI_RGB565.
    if (!ignoreThumbnail && solvek::cached(cam, n.tnEnable))
        return tags ? MI_JPEG_SPEEDTAGS : MI_JPEG;
    return _translate_format_SolvekSOC(solvek::cached(cam, n.format), tags);
}

// The 10-bit bypass wins when both bypass flags are set, and `fromFirmware` and `state` matter
// only when neither is. The colour-pipe facts depend on the type stored here, so call this before
// deriving them.
int _updateImageType_SolvekSOC(_mi_sensorControl_t *record, bool bypass10, bool bypass82, bool fromFirmware,
                               int state)
{
    _mi_camera_t *cam = record->camera;
    _mi_sensor_t *s = cam->sensor;
    s->zoom = 1;
    mi_u32 type = MI_YCBCR;
    int bits = 8, clocks = 2;
    if (bypass10) {
        type = MI_BAYER_10;
        bits = 10;
        clocks = 1;
    } else if (bypass82) {
        // Format 2 sends 8-bit Bayer in one clock. Anything else is 12-bit Bayer over the 8-bit
        // port, which takes two clocks a pixel.
        const bool eight = solvek::chip(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_OUTPUT_FORMAT") == 2;
        type = eight ? MI_BAYER_8 : MI_BAYER_12;
        clocks = eight ? 1 : 2;
    } else {
        // The state's variables count only while the firmware runs; with it held in reset the
        // pipe's registers decide even if `fromFirmware` is set.
        type = fromFirmware && _isFirmwareRunning_SolvekSOC(cam) ? get_output_format_SolvekSOC_seq(record, state, 0)
                                                                 : register_format(cam);
        // One byte a pixel for 8-bit Bayer; the other types, JPEG included, are described as two
        // 8-bit clocks.
        clocks = type == MI_BAYER_8 ? 1 : 2;
    }
    s->image_type = type;
    return mi_updateFrameSize(cam, 0, 0, bits, clocks);
}

// Writes the record only, in an order where later facts build on earlier ones. The sensor's image
// type and size are taken as they stand, so both must be settled before the call.
int _getColorpipeRelated_SolvekSOC(_mi_sensorControl_t *record, int fromFirmware, int state)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    const StateNames &n = names_of(solvek::resolve(cam, state));
    mi_updateShared(record->serial_interface, 0);
    mi_updateShared(record->ccp_data_format, 0x0A0A);
    mi_updateShared(record->sosi_code, 0xFFBC);
    mi_updateShared(record->eosi_code, 0xFFBD);
    mi_updateShared(record->dummy_pattern, 0xFFFF);
    // A default: thumbnail_facts overwrites it for marker format 3, so this store must stay ahead
    // of that call.
    mi_updateShared(record->thumbnail_data_start_code, 0xFFBE);
    mi_updateShared(record->thumbnail_data_end_code, 0xFFBF);
    mi_updateShared(record->eoi_code, 0xFFD9);
    soc_blackAndLumaClip(record);
    unsigned phase = 0;
    _getBayerPattern_SolvekSOC(cam, &phase);
    mi_updateShared(record->bayer_pattern, static_cast<int32_t>(phase));
    // With the chroma level shift enabled the offset is 0, without it 128. The thumbnail's offset
    // is copied from this value later.
    mi_updateShared(record->chroma_offset, solvek::cached(cam, "YUV_YCBCR_CONTROL:FM_LEVEL_SHIFT_C") ? 0 : 128);
    mi_updateShared(record->redblue_swap,
                    static_cast<int32_t>(solvek::cached(cam, "OUTPUT_FORMAT_CONFIGURATION:FM_SWAP_CBCR_RB") != 0));
    // Bit 15 of the encoder word, so 0x8000 gives 1. This is a starting value that the RGB and
    // JPEG cases below may change.
    mi_updateShared(record->byte_swap, static_cast<int32_t>((solvek::cached(cam, n.encoder) >> 15) & 1));
    const mi_u32 type = cam->sensor->image_type;
    // The serial link swaps the bytes of the RGB types; 555 keeps its name.
    if (rx_type(cam) != static_cast<mi_u32>(MI_RX_PARALLEL) && type >= MI_RGB565 && type <= MI_RGBX444)
        mi_updateShared(record->byte_swap, static_cast<int32_t>(!mi_loadShared(record->byte_swap)));
    _ycbcrOffsets(record);
    // For JPEG the transmit register's own bit replaces the value worked out above instead of
    // toggling it, so this must stay the last word on byte_swap here.
    if (is_jpeg(type))
        mi_updateShared(record->byte_swap,
                        static_cast<int32_t>(solvek::cached(cam, "TXC_PARAMETERS:TXC_LINE_ENABLE_BYTE_SWAP") != 0));
    // Keep these two calls last and in this order: the second reads what the first and the stores
    // above have put into the record.
    jpeg_facts(record, n);
    thumbnail_facts(record, n, fromFirmware != 0);
    return 0;
}

// Sets the board's receiver modes. MI_RX_TYPE, set here, is also what decides the RGB byte swap in
// _getColorpipeRelated_SolvekSOC.
int _getRxRelated_SolvekSOC(_mi_sensorControl_t *record, int fromFirmware, int state)
{
    if (!record || !record->camera || !record->camera->sensor)
        return 0;
    _mi_camera_t *cam = record->camera;
    // The transmitter's enable bit goes by one of two names, depending on the chip's description.
    const char *tx = misc_has(cam, "MISC_CONTROL:MIPI_TX_EN") ? "MISC_CONTROL:MIPI_TX_EN" : "MISC_CONTROL:BIT_2";
    // Both the link's enable and the transmitter's enable must be set. With either off, or without
    // the link's field, the receiver is put on the parallel port and its lanes and channel are
    // left as they were.
    const bool mipi = misc_has(cam, "MIPI_CONTROL:MIPI_EN") && solvek::cached(cam, "MIPI_CONTROL:MIPI_EN") &&
                      solvek::cached(cam, tx);
    if (!mipi) {
        mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
        return 0;
    }
    // The firmware keeps a channel for each of its three states; without `fromFirmware` the
    // register's own channel number is used and `state` plays no part.
    const mi_u32 channel = fromFirmware ? solvek::cached(cam, names_of(solvek::resolve(cam, state)).mipiChannel)
                                        : solvek::cached(cam, "MIPI_CONTROL:TX_CHAN_NUM");
    mi_setMode(cam, MI_RX_LANES, 1);
    mi_setMode(cam, MI_RX_EMBEDDED_DATA, 0);
    mi_setMode(cam, MI_RX_VIRTUAL_CHANNEL, channel);
    mi_setMode(cam, MI_RX_TYPE, MI_RX_MIPI);
    return 0;
}

int _getBayerPattern_SolvekSOC(_mi_camera_t *camera, unsigned *phase)
{
    unsigned p = 0;
    // In either bypass the raw pixels leave the chip, so the phase is that of the pixel order:
    // 0x0200 >> 8 gives 2. Otherwise the first colour set for the output formatter applies.
    if (solvek::cached(camera, "OUTPUT_FORMAT_TEST:DC_BAYER_OUTPUT_ENABLE") || solvek::cached(camera, "FM_MODE") == 1)
        p = solvek::cached(camera, "PIXEL_ORDER") >> 8;
    else
        p = solvek::cached(camera, "OUTPUT_FORMAT_CONFIGURATION:FM_DEC_BAYER_FIRST_COLOR");
    // The phase is also the return value, so the pointer may be null.
    if (phase)
        *phase = p;
    return static_cast<int>(p);
}

int misc_play_capable_SolvekSOC(_mi_camera_t *)
{
    return 1;
}

// The firmware counts as running when its reset bit is clear. A chip whose description lacks the
// bit reads 0 and so counts as running too.
int _isFirmwareRunning_SolvekSOC(_mi_camera_t *camera)
{
    return solvek::cached(camera, "MISC_CONTROL:MCU_SOFT_RST_I2C") == 0 ? 1 : 0;
}

int _is_ViewFinder_SolvekSOC(_mi_camera_t *camera)
{
    if (!misc_has(camera, "sequencerSetup_status"))
        return 0;
    // A status read in the middle of a command could still show the state being left. The result
    // is ignored: after two seconds the status is taken as it is.
    solvek::wait_for_cmd_completion(camera, 2000);
    return solvek::chip(camera, "sequencerSetup_status") == 3 ? 1 : 0;
}

void *_saveSnapshot_SolvekSOC(_mi_sensorControl_t *)
{
    return nullptr;
}

// With nothing to write back, this only derives the image type again for preview. `list` is
// unused, and *saved is cleared without being freed, since the save handed out no memory.
void _restoreSnapshot_SolvekSOC(_mi_sensorControl_t *record, void **saved, mi_regList_t *)
{
    if (record && record->camera && record->camera->sensor) {
        _mi_camera_t *cam = record->camera;
        _updateImageType_SolvekSOC(record, solvek::bypass10(cam), solvek::bypass82(cam), true, 3);
    }
    if (saved)
        *saved = nullptr;
}
