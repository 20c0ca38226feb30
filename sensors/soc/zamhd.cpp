/*
 * Keeps the picture state of the record and its sensor (image type, frame size, status layout,
 * streams and receiver mode) in step with the chip's registers. Register writes enter through
 * regControl_ZAMHD, which picks a handler by register name; the handlers re-read the registers
 * through a full refresh or just the colour pass. The image type and frame size have to be settled
 * before the colour pass, because that pass copies them into the record. The record's context_b
 * holds the active context, and update_hold suspends most handlers while a group of writes is in
 * progress. With testOnly set, a handler gives its answer without touching that state.
 */
#include "zamhd.h"

#include "jpeg_frame.h"
#include "zamhd_status.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_parts.h"
#include "sensorlib/misc_shared.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_shared.h"

#include <cstdio>
#include <cstring>

namespace zamhd {

namespace {

// A null field gives the bare register name; "CTRL" with "CNTX" gives "CTRL:CNTX".
std::string joined(const char *reg, const char *field)
{
    return field ? std::string(reg) + ":" + field : std::string(reg);
}

// These three parts share the format codes and the status structure, while part 71 has its own of
// both.
bool nevrak(mi_u32 part)
{
    return misc_partIn(part, {103, 110, 111});
}

} // namespace

// A null register name reads as 0, so callers can pass a name that a context lacks without testing
// it first.
mi_u32 read(_mi_camera_t *camera, const char *reg, const char *field)
{
    return reg ? misc_readOr0(camera, joined(reg, field).c_str()) : 0;
}

mi_u32 readChip(_mi_camera_t *camera, const char *reg, const char *field)
{
    return reg ? misc_readDeviceOr0(camera, joined(reg, field).c_str()) : 0;
}

const char *contextField(mi_u32 part)
{
    return part == 110 ? "CURRENT_CTRL:CNTX" : "CTRL:CNTX";
}

// Here -1 stands for the context the record holds. Other values pass through unchecked, and
// contextRegs answers those outside 0 to 2 with an empty set.
int current(const _mi_sensorControl_t *record, int context)
{
    return context == -1 ? record->context_b.load() : context;
}

// Looks up the register names of one context: 0 is preview, 1 snapshot and 2 video. The table is
// the common case, and the part-specific changes are made on a copy so that the static table stays
// intact.
ContextRegs contextRegs(mi_u32 part, int context)
{
    static const ContextRegs kByContext[] = {
        {"PREVIEW_OUT_FMT", "PREVIEW_WIDTH", "PREVIEW_HEIGHT", "PREVIEW_HINF_CTRL", "PREVIEW_MIPI_CTRL",
         "PREVIEW_HINF_SPOOF_W", "PREVIEW_HINF_SPOOF_H", "PREVIEW_SS", "PREVIEW_DVS_SR", "PREVIEW_ENABLE", "IIS"},
        {"SNAPSHOT_OUT_FMT", "SNAPSHOT_WIDTH", "SNAPSHOT_HEIGHT", "SNAPSHOT_HINF_CTRL", "SNAPSHOT_MIPI_CTRL",
         "SNAPSHOT_HINF_SPOOF_W", "SNAPSHOT_HINF_SPOOF_H", "SNAPSHOT_SS", "SNAPSHOT_DVS_SR", "SNAPSHOT_ENABLE", "IIS"},
        {"VIDEO_OUT_FMT", "VIDEO_WIDTH", "VIDEO_HEIGHT", "VIDEO_HINF_CTRL", "VIDEO_MIPI_CTRL", "VIDEO_HINF_SPOOF_W",
         "VIDEO_HINF_SPOOF_H", "VIDEO_SS", "VIDEO_DVS_SR", "VIDEO_ENABLE", "IIS"},
    };
    if (context < 0 || context > 2)
        return {};
    ContextRegs r = kByContext[context];
    // Part 71 names its post-view field PV in context 1 and has none in context 0; context 2 keeps
    // IIS.
    if (part == 71 && context != 2)
        r.postview = context == 1 ? "PV" : nullptr;
    // Part 110 has one set of output registers for all contexts, but its HINF, MIPI, spoof and SS
    // names still follow the context.
    if (part == 110) {
        r.format = "OUT0_FMT";
        r.width = "OUT0_WIDTH";
        r.height = "OUT0_HEIGHT";
        r.dvsRange = "OUT0_DVS_SR";
        r.enable = "OUT0_ENABLED";
        if (context == 1)
            r.postview = nullptr;
    }
    return r;
}

// Translates the FT and FST codes into an image type, the clocks per pixel and a compress value.
// Codes outside the tables fall back to two-clock YCbCr. The same FT means different things on
// different parts: FT 5 goes by the sensor type on part 71 but is a YUV format on the others.
Format format(mi_u32 part, mi_u32 ft, mi_u32 fst, bool speedTags, mi_u32 sensorType)
{
    constexpr Format kYcbcr{MI_YCBCR, 2, 0};
    if (part == 71) {
        switch (ft) {
        case 0: case 1: case 2: return {MI_JPEG, 2, 0};
        case 3: case 6: case 7: return kYcbcr;
        case 4: {
            // 332 is one byte a pixel, as every reader of the frame takes it
            static const Format kRgb[] = {{MI_RGB565, 2, 0}, {MI_RGB555, 2, 0}, {MI_RGBX444, 2, 0}, {MI_RGB332, 1, 0}};
            if (fst < 4)
                return kRgb[fst];
            return fst == 4 ? Format{MI_RGB24, 3, 0} : kYcbcr;
        }
        case 5: {
            // Only the low four bits count: 0x2C leaves 0xC and gives 12-bit Bayer, while 0x21
            // leaves 1 and gives 10-bit.
            mi_u32 low = sensorType & 0xF;
            return {low == 0 ? MI_YCBCR : low == 0xC ? MI_BAYER_12 : MI_BAYER_10, 2, 0};
        }
        case 8: case 9: return {MI_JPEG_SPEEDTAGS, 2, 0};
        default: return kYcbcr;
        }
    }
    if (!nevrak(part))
        return kYcbcr;
    switch (ft) {
    // Speed tags win over FST; without them, an FST of 4 or more selects the rotated JPEG type.
    case 0: case 1: return {speedTags ? MI_JPEG_SPEEDTAGS : fst < 4 ? MI_JPEG : MI_JPEG_ROT, 2, 0};
    case 2: case 6: case 7: return kYcbcr;
    case 3: case 5: {
        static const Format kYuv[] = {{MI_YCBCR, 2, 0}, {MI_YUV420, 2, 0}, {MI_Y400, 1, 0}};
        return fst < 3 ? kYuv[fst] : kYcbcr;
    }
    case 4: {
        static const Format kRgb[] = {{MI_RGB24, 3, 0}, {MI_RGB565, 2, 0}, {MI_RGB555M, 2, 0}, {MI_RGB555L, 2, 0}};
        return fst < 4 ? kRgb[fst] : kYcbcr;
    }
    // 8-bit samples are one byte a pixel, as every reader of the frame takes them
    case 8: case 12: return {MI_BAYER_8, 1, 0};
    // Codes 9 and 10 differ from 13 and 14 only in the compress value of 256, which
    // _updateImageType_ZAMHD stores in the record.
    case 9: return {MI_BAYER_10, 2, 256};
    case 13: return {MI_BAYER_10, 2, 0};
    case 10: return {MI_BAYER_12, 2, 256};
    case 14: return {MI_BAYER_12, 2, 0};
    case 11: case 15: return {MI_BAYER_16, 2, 0};
    default: return kYcbcr;
    }
}

int postviewPixelBytes(int thumbnailType)
{
    return thumbnailType == MI_RGB24 ? 3 : thumbnailType == MI_RGB332 ? 1 : 2;
}

// Runs the four steps in the order they depend on each other. The image type comes first and sets
// bits and clocks, then the size is pushed with zeros in those two places. The colour pass copies
// type and size from the sensor, and the receiver step reads bits and clocks back to match them to
// the bus. Pass a real context, since the first two steps do not resolve -1.
void refresh(_mi_sensorControl_t *record, int context)
{
    _mi_camera_t *cam = record->camera;
    _updateImageType_ZAMHD(cam, &record->compress, context);
    int w = 0, h = 0;
    _computeSize_ZAMHD_Seq(record, &w, &h, context);
    mi_updateFrameSize(cam, static_cast<mi_u32>(w), static_cast<mi_u32>(h), 0, 0);
    _getColorpipeRelated_ZAMHD(record, context);
    _getRxRelated_ZAMHD(record, context);
}

} // namespace zamhd

using namespace zamhd;

namespace {

// Decides the byte and red/blue swap flags, for the main picture and for the thumbnail alike.
bool rgb_type(mi_u32 type)
{
    return misc_partIn(type, {6, 7, 8, 9, 10, 33, 34});
}

// The speed-tag bit of the context's format; on part 110 in context 1 the
// whole format register stands for it.
mi_u32 speed_tag_bit(_mi_camera_t *cam, mi_u32 part, const ContextRegs &regs, int context)
{
    if (part == 110 && context == 1)
        return read(cam, "OUT0_FMT");
    return read(cam, regs.format, "ST_EN");
}

// The first name the camera has wins, even when it reads 0; the result is also 0 when it has none
// of them.
mi_u32 first_of(_mi_camera_t *cam, std::initializer_list<const char *> names, bool chip)
{
    for (const char *n : names)
        if (misc_has(cam, n))
            return chip ? misc_readDeviceOr0(cam, n) : misc_readOr0(cam, n);
    return 0;
}

} // namespace

// Derives the sensor's image type, bits per clock and clocks per pixel from the context's format
// register. The context goes to contextRegs as it is, so -1 would find no registers and every code
// would read as 0. The compress pointer may be null.
void _updateImageType_ZAMHD(_mi_camera_t *camera, mi_shared_t<int32_t> *compress, int context)
{
    if (!camera || !camera->sensor)
        return;
    mi_u32 part = misc_partId(camera);
    ContextRegs regs = contextRegs(part, context);
    mi_u32 fst = read(camera, regs.format, "FST"), ft = read(camera, regs.format, "FT");
    mi_u32 st = read(camera, regs.format, "ST_EN");
    // No MIPI lanes with MIPI_MODE 1 means a 16-bit parallel bus: a pixel of two 8-bit clocks then
    // takes one 16-bit clock. Formats of one or three clocks keep 8 bits.
    bool wide = read(camera, regs.hinf, "MIPI") == 0 && read(camera, regs.hinf, "MIPI_MODE") == 1;
    mi_u32 sensorType = 0;
    // The sensor type matters only to format 5 of part 71, so it is not read otherwise. The
    // reserved register serves when SENSOR_TYPE has no name of its own.
    if (part == 71 && ft == 5)
        sensorType = misc_has(camera, "SENSOR_TYPE") ? read(camera, "SENSOR_TYPE") : read(camera, "RESERVED_SYS_1A");
    Format f = format(part, ft, fst, st != 0, sensorType);
    int bits = 8, clocks = f.clocks;
    if (wide && clocks == 2)
        bits = 16, clocks = 1;
    camera->sensor->image_type = static_cast<mi_u32>(f.type);
    mi_updateFrameSize(camera, 0, 0, bits, clocks);
    if (compress)
        *compress = f.compress;
}

// Reads the context's output size, then replaces it for raw formats, whose size comes from the
// sensor side. Either output pointer may be null. The context has to be a real one, not -1.
void _computeSize_ZAMHD_Seq(_mi_sensorControl_t *record, int *width, int *height, int context)
{
    _mi_camera_t *cam = record->camera;
    mi_u32 part = misc_partId(cam);
    ContextRegs regs = contextRegs(part, context);
    mi_u32 w = read(cam, regs.width), h = read(cam, regs.height);
    mi_u32 ft = read(cam, regs.format, "FT");
    // Format 5 of part 71 delivers the capture size, not the context's output size.
    if (part == 71 && ft == 5) {
        w = read(cam, misc_has(cam, "CAPTURE_WIDTH") ? "CAPTURE_WIDTH" : "RESERVED_SYS_0C");
        h = read(cam, misc_has(cam, "CAPTURE_HEIGHT") ? "CAPTURE_HEIGHT" : "RESERVED_SYS_0E");
    } else if (nevrak(part) && ft >= 8 && ft <= 11) {
        // The firmware settles the sensor's size a moment after the format.
        misc_sleep(80);
        // These reads go through misc_readDeviceOr0, and the first name the camera has supplies
        // the value. Formats 12 to 15 do not come here and keep the context's size.
        w = first_of(cam, {"SENSOR_WIDTH", "OUT0_WIDTH", "RESERVED_SYS_84"}, true);
        h = first_of(cam, {"SENSOR_HEIGHT", "OUT0_HEIGHT", "RESERVED_SYS_86"}, true);
    }
    if (width)
        *width = static_cast<int>(w);
    if (height)
        *height = static_cast<int>(h);
}

// Sets the receiver to MIPI when the context has lanes, otherwise to parallel. Unlike the size and
// type steps it accepts -1 for the record's context.
int _getRxRelated_ZAMHD(_mi_sensorControl_t *record, int context)
{
    _mi_camera_t *cam = record->camera;
    ContextRegs regs = contextRegs(misc_partId(cam), current(record, context));
    mi_u32 lanes = read(cam, regs.hinf, "MIPI"), mode = read(cam, regs.hinf, "MIPI_MODE");
    if (lanes) {
        mi_setMode(cam, MI_RX_LANES, lanes);
        mi_setMode(cam, MI_RX_EMBEDDED_DATA, 0);
        mi_setMode(cam, MI_RX_VIRTUAL_CHANNEL, read(cam, regs.mipi, "IMG_VC"));
        mi_setMode(cam, MI_RX_TYPE, MI_RX_MIPI);
        return 0;
    }
    // On the parallel bus the clocking has to agree with MIPI_MODE: a nonzero mode turns 8 bits by
    // 2 clocks into 16 by 1, and mode 0 turns it back. Both carry 16 bits a pixel, and other
    // pairs, such as 8 by 3, are left alone.
    mi_u32 bits = 0, clocks = 0;
    mi_getMode(cam, MI_BITS_PER_CLOCK, &bits);
    mi_getMode(cam, MI_CLOCKS_PER_PIXEL, &clocks);
    if (mode && bits == 8 && clocks == 2)
        mi_updateFrameSize(cam, 0, 0, 16, 1);
    else if (!mode && bits == 16 && clocks == 1)
        mi_updateFrameSize(cam, 0, 0, 8, 2);
    mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
    return 0;
}

namespace {

// What the steps of one colour pass share. The register names and the codes below them are still
// empty while defaults runs, so that step may use only the record and the camera.
struct Facts {
    _mi_sensorControl_t *r;
    _mi_camera_t *cam;
    mi_u32 part;
    int context;
    ContextRegs regs;
    mi_u32 ft, fst, ss, postview;
};

// Puts down the values that do not depend on the context, before the later steps overwrite some of
// them.
void defaults(Facts &f)
{
    _mi_sensorControl_t *r = f.r;
    mi_updateShared(r->serial_interface, 0);
    mi_updateShared(r->ccp_data_format, 0x0A0A);
    mi_updateShared(r->jpeg_stream_option3, 0);
    mi_updateShared(r->jpeg_stream_option2, 0);
    unsigned phase = 0;
    _getBayerPattern_ZAMHD(f.cam, &phase);
    mi_updateShared(r->bayer_pattern, static_cast<int32_t>(phase));
    mi_updateShared(r->true_black_enable, 0);
    mi_updateShared(r->true_black_level, 0);
    int srgb = 0;
    // One word carries both limits, the lower in its low byte: 0xEB10 gives 16 and 235.
    int clip = misc_getLumaClip(f.cam, &srgb);
    mi_updateShared(r->luma_clip_lo, clip & 0xFF);
    mi_updateShared(r->luma_clip_hi, (clip >> 8) & 0xFF);
    mi_updateShared(r->srgb_color_standard, srgb);
    for (int i = 0; i < 4; ++i)
        mi_updateShared(r->ycbcr_offsets[i], static_cast<uint8_t>(i));
    mi_updateShared(r->chroma_offset, 128);
    // Reads the sensor's image type, so a colour pass run before _updateImageType_ZAMHD would
    // store the swaps of the previous format.
    const int32_t swap = rgb_type(f.cam->sensor->image_type) ? 1 : 0;
    mi_updateShared(r->byte_swap, swap);
    mi_updateShared(r->redblue_swap, swap);
    // Has to be cleared here: jpeg_facts writes the flag only for cameras with speed tags, and a
    // leftover value would make stream_facts add a second stream.
    mi_updateShared(r->jpeg_stream_flag, 0);
}

// Stores how the JPEG data is framed: spoof size, restart interval, marker codes and stream
// options. The pointers value counts only on part 71.
void jpeg_facts(Facts &f, mi_u32 pointers)
{
    _mi_sensorControl_t *r = f.r;
    _mi_camera_t *cam = f.cam;
    mi_updateShared(r->status_markers, static_cast<int32_t>(f.postview));
    mi_updateShared(r->spoof_width, static_cast<int32_t>(read(cam, f.regs.spoofW)));
    mi_updateShared(r->spoof_height, static_cast<int32_t>(read(cam, f.regs.spoofH)));
    // The restart interval is a register of its own on some cameras and a field of JPEG_CTRL on
    // others.
    if (misc_has(cam, "JPEG_R"))
        mi_updateShared(r->jpeg_restart_interval, static_cast<int32_t>(read(cam, "JPEG_R")));
    else
        mi_updateShared(r->jpeg_restart_interval, static_cast<int32_t>(misc_readOr0(cam, "JPEG_CTRL:JPEG_R")));
    mi_updateShared(r->thumbnail_size_header, 0);
    mi_updateShared(r->thumbnail_marker_copy, 0);
    mi_updateShared(r->thumbnail_marker, 0);
    mi_updateShared(r->status_with_markers, f.part == 71 ? static_cast<int32_t>(pointers) : 0);
    mi_updateShared(r->eoi_code, 0xFFD9);
    mi_updateShared(r->dummy_pattern, 0xFFFF);
    mi_updateShared(r->thumbnail_data_start_code, 0xFFBE);
    mi_updateShared(r->thumbnail_data_end_code, 0xFFBF);
    // The option is 0 without spoofing, 1 with spoofing but no spoof height, and 2 with a height.
    // It relies on the spoof height stored above, and _updateBufferSize_ZAMHD chooses its sums by
    // it.
    if (read(cam, f.regs.hinf, "SPOOF") == 0)
        mi_updateShared(r->jpeg_stream_option, 0);
    else
        mi_updateShared(r->jpeg_stream_option, mi_loadShared(r->spoof_height) ? 2 : 1);
    // On part 71 the speed-tag formats 8 and 9 count as their plain partners 0 and 1, so FT 9
    // stores 1. The other parts store FT itself up to 2 and 0 beyond.
    if (f.part == 71)
        mi_updateShared(r->jpeg_format, f.ft == 0 || f.ft == 8 ? 0 : f.ft == 1 || f.ft == 9 ? 1 : f.ft == 2 ? 2 : 0);
    else
        mi_updateShared(r->jpeg_format, f.ft <= 2 ? static_cast<int32_t>(f.ft) : 0);
    if (misc_hasSpeedTags(cam))
        mi_updateShared(r->jpeg_stream_flag, f.part == 71
                                                 ? (f.ft == 8 || f.ft == 9)
                                                 : static_cast<int32_t>(speed_tag_bit(cam, f.part, f.regs, f.context)));
}

// With a post-view of 1 to 3, the thumbnail's format comes from the register of that kind;
// otherwise the main picture's codes are used. The post-view value is the index into kByKind,
// which is why entry 0 is null.
void thumbnail_facts(Facts &f)
{
    static const char *const kByKind[] = {nullptr, "PREVIEW_OUT_FMT", "VIDEO_OUT_FMT", "BUBBLE_OUT_FMT"};
    mi_u32 ft = f.ft, fst = f.fst;
    if (f.postview >= 1 && f.postview <= 3) {
        ft = read(f.cam, kByKind[f.postview], "FT");
        fst = read(f.cam, kByKind[f.postview], "FST");
    }
    _mi_sensorControl_t *r = f.r;
    mi_updateShared(r->thumbnail_type, static_cast<int32_t>(format(f.part, ft, fst, false, 0).type));
    mi_updateShared(r->thumbnail_chroma_offset, 128);
    // Works from the thumbnail type stored just above, so the two lines cannot change places.
    const int32_t swap = rgb_type(static_cast<mi_u32>(mi_loadShared(r->thumbnail_type))) ? 1 : 0;
    mi_updateShared(r->alt_redblue_swap, swap);
    mi_updateShared(r->alt_byte_swap, swap);
}

// The status-structure flags and fields, from the context's SS register.
void status_facts(Facts &f)
{
    _mi_sensorControl_t *r = f.r;
    _mi_camera_t *cam = f.cam;
    const char *ss = f.regs.ss;
    bool first = f.part == 71;
    mi_u32 start = read(cam, ss, first ? "SOSI" : "SOSS");
    mi_updateShared(r->jpeg_status_words[MISC_JPEG_LEGACY_STATUS], 0);
    mi_updateShared(r->jpeg_status_words[MISC_JPEG_STATUS_RESOLUTION], 0);
    mi_updateShared(r->jpeg_status_words[MISC_JPEG_SOSI_EOSI], static_cast<int32_t>(start != 0));
    mi_updateShared(r->jpeg_status_words[MISC_JPEG_STATUS_SEGMENT], static_cast<int32_t>(f.ss != 0));
    // Part 71 has this flag set in all cases; the others need a nonzero EOSS field.
    mi_updateShared(r->jpeg_status_words[MISC_JPEG_SOSI_EOSI_COPY],
                    first ? 1 : static_cast<int32_t>(nevrak(f.part) && read(cam, ss, "EOSS") != 0));
    mi_updateShared(r->sosi_code, 0xFFBC);
    mi_updateShared(r->eosi_code, 0xFFBD);
    mi_updateShared(r->ss_frame_info, static_cast<int32_t>(read(cam, ss, "FRAME_INFO") == 1));
    mi_updateShared(r->ss_histogram, static_cast<int32_t>(read(cam, ss, "HISTOGRAM") == 1));
    mi_updateShared(r->ss_faces, static_cast<int32_t>(read(cam, ss, "FACED")));
    mi_updateShared(r->ss_face_landmarks, static_cast<int32_t>(read(cam, ss, "FFD")));
    mi_updateShared(r->ss_base_size, 18);
    mi_updateShared(r->status_word_count, 0);
    if (first) {
        // Rows inside the data: the post-view height the last pass left.
        bool rows = read(cam, ss, "POINTERS") == 1 && f.context == 1 && f.postview && cam->sensor->version < 2;
        // stream_facts writes this height later in the same pass, so a new post-view height gets
        // here only on the next pass. That is the reason output_format runs the pass twice.
        if (rows)
            mi_updateShared(r->status_word_count, mi_loadShared(r->stream_height[1]));
        // The remaining fields and the built status structure belong to the other parts.
        return;
    }
    mi_updateShared(r->ss_size_e, static_cast<int32_t>(read(cam, ss, "SIZE_E")));
    mi_updateShared(r->ss_status_e, static_cast<int32_t>(read(cam, ss, "STATUS_E")));
    mi_updateShared(r->ss_record_head_e, static_cast<int32_t>(read(cam, ss, "RECORD_HEAD_E")));
    mi_updateShared(r->ss_addr_e, static_cast<int32_t>(read(cam, ss, "ADDR_E")));
    if (f.ss)
        _build_status_structure_NEVRAK(r, f.context);
}

// Part 71 stabilises in preview only and uses one margin for both axes. The other parts have a
// margin for each axis and also need the status segment flag, so status_facts has to run first.
void stabilisation_facts(Facts &f)
{
    _mi_sensorControl_t *r = f.r;
    _mi_camera_t *cam = f.cam;
    if (f.part == 71) {
        bool preview = f.context == 0;
        mi_updateShared(r->dvs_enable, static_cast<int32_t>(preview && misc_readOr0(cam, "PREVIEW_CTRL:DVS") == 1));
        const int32_t margin = preview ? static_cast<int32_t>(read(cam, "PREVIEW_DVS_SR")) : 0;
        mi_updateShared(r->dvs_margin_y, margin);
        mi_updateShared(r->dvs_margin_x, margin);
        return;
    }
    mi_updateShared(r->dvs_enable, static_cast<int32_t>(read(cam, f.regs.enable, "DVS") == 1 &&
                                                        mi_loadShared(r->jpeg_status_words[MISC_JPEG_STATUS_SEGMENT])));
    mi_updateShared(r->dvs_margin_x, static_cast<int32_t>(read(cam, f.regs.dvsRange, "X_SR")));
    mi_updateShared(r->dvs_margin_y, static_cast<int32_t>(read(cam, f.regs.dvsRange, "Y_SR")));
}

// A null name leaves the stream's present name in place.
void set_stream(_mi_sensorControl_t *r, int i, mi_u32 w, mi_u32 h, const char *name)
{
    mi_updateShared(r->stream_width[i], static_cast<int32_t>(w));
    mi_updateShared(r->stream_height[i], static_cast<int32_t>(h));
    if (name)
        misc_updateSharedText(r->stream_name[i], MISC_NAME_SIZE, name);
}

void stream_facts(Facts &f)
{
    _mi_sensorControl_t *r = f.r;
    _mi_camera_t *cam = f.cam;
    // Bit 0 is the main picture, bit 1 is added for a post-view or speed tags, and bit 2 for a
    // JPEG whose FST is 3. A JPEG with a post-view and FST 3 therefore gives 3 | 4 = 7.
    int32_t mask = f.postview ? 3 : 1;
    if (mi_loadShared(r->jpeg_stream_flag))
        mask |= 2;
    if (mi_IsJpegImageType(static_cast<int>(cam->sensor->image_type)) && f.fst == 3)
        mask |= 4;
    mi_updateShared(r->stream_mask, mask);
    // Stream 0 copies the size held by the sensor, so mi_updateFrameSize has to come before the
    // colour pass.
    set_stream(r, 0, mi_loadShared(cam->sensor->width), mi_loadShared(cam->sensor->height), nullptr);
    static const struct {
        const char *w, *h, *name;
    } kKinds[] = {{"PREVIEW_WIDTH", "PREVIEW_HEIGHT", "Post-view"},
                  {"VIDEO_WIDTH", "VIDEO_HEIGHT", "Video"},
                  {"BUBBLE_WIDTH", "BUBBLE_HEIGHT", "Bubble"}};
    // Post-view values start at 1 and the table at 0: value 2 takes entry 1, the video size.
    if (f.postview >= 1 && f.postview <= 3) {
        const auto &k = kKinds[f.postview - 1];
        set_stream(r, 1, read(cam, k.w), read(cam, k.h), k.name);
    }
    // Part 71 has registers for the third stream's size, while 103 and 111 use a fixed 160 by 120.
    // For other parts the stored size is not touched.
    if (f.part == 71)
        set_stream(r, 2, read(cam, "SNAPSHOT_TMB_WIDTH"), read(cam, "SNAPSHOT_TMB_HEIGHT"), nullptr);
    else if (f.part == 103 || f.part == 111)
        set_stream(r, 2, 160, 120, nullptr);
}

// Stores the face, smile and blink release settings together with metering and anti-shake, whose
// fields sit in different registers on each part.
void release_facts(Facts &f)
{
    _mi_sensorControl_t *r = f.r;
    _mi_camera_t *cam = f.cam;
    // Face and smile release count only while ST is 3 and STS is 1; in other states their flags
    // are stored as 0.
    bool ready = misc_readOr0(cam, "CTRL:ST") == 3 && misc_readOr0(cam, "CTRL:STS") == 1;
    if (f.part != 110) {
        if (misc_has(cam, "CTRL"))
            mi_updateShared(r->auto_shutter_flags[2], ready && misc_readOr0(cam, "S2_FACE_CNT_TH")
                                                          ? static_cast<int32_t>(misc_readOr0(cam, "S2_CTRL:FACES"))
                                                          : 0);
        if (misc_has(cam, "S2_CTRL:BLINK"))
            mi_updateShared(r->blink_detect, static_cast<int32_t>(misc_readOr0(cam, "S2_CTRL:BLINK")));
    }
    mi_updateShared(r->ae_metering, static_cast<int32_t>(read(cam, "AE_MET")));
    bool smile = misc_readOr0(cam, "S2_CTRL:SMILE") != 0;
    if (f.part == 71) {
        mi_updateShared(r->atm_enable, static_cast<int32_t>(misc_readOr0(cam, "ENABLE:ATM")));
        mi_updateShared(r->auto_shutter_flags[0],
                        static_cast<int32_t>(ready && misc_readOr0(cam, "PREVIEW_CTRL:SMILE") == 1 && smile));
        mi_updateShared(r->anti_shake, static_cast<int32_t>(misc_readOr0(
                                           cam, f.context == 0 ? "PREVIEW_CTRL:ASHAKE" : "SNAPSHOT_CTRL:ASHAKE")));
    } else if (f.part == 103 || f.part == 111) {
        mi_updateShared(r->atm_enable, 0);
        mi_updateShared(r->auto_shutter_flags[0],
                        static_cast<int32_t>(ready && read(cam, f.regs.enable, "SMILE") == 1 && smile));
        mi_updateShared(r->anti_shake,
                        static_cast<int32_t>(misc_readOr0(cam, f.context == 0 ? "ASHAKE_CTRL:PREVIEW_ENABLE"
                                                                              : "ASHAKE_CTRL:SNAPSHOT_ENABLE")));
    } else {
        // Part 110 reads none of these three, so they are cleared and nothing from before lingers.
        mi_updateShared(r->anti_shake, 0);
        mi_updateShared(r->auto_shutter_flags[0], 0);
        mi_updateShared(r->atm_enable, 0);
    }
}

} // namespace

// The colour pass: collects the context's codes once and hands them to the steps that fill the
// record. A context of -1 means the record's own. The order matters: jpeg_facts sets the flag that
// stream_facts tests, and status_facts sets the one that stabilisation_facts needs. The result is
// 0 even when there is no camera or sensor and nothing was done.
int _getColorpipeRelated_ZAMHD(_mi_sensorControl_t *record, int context)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 0;
    Facts f{record, cam, misc_partId(cam), current(record, context), {}, 0, 0, 0, 0};
    defaults(f);
    f.regs = contextRegs(f.part, f.context);
    f.ft = read(cam, f.regs.format, "FT");
    f.fst = read(cam, f.regs.format, "FST");
    f.ss = read(cam, f.regs.format, "SS");
    // A context without a post-view field counts as post-view 0, meaning none.
    f.postview = f.regs.postview ? read(cam, f.regs.format, f.regs.postview) : 0;
    jpeg_facts(f, f.part == 71 ? read(cam, f.regs.ss, "POINTERS") : 0);
    thumbnail_facts(f);
    status_facts(f);
    stabilisation_facts(f);
    stream_facts(f);
    release_facts(f);
    return 0;
}

int misc_play_capable_ZAMHD()
{
    return 1;
}

// Answers 1 in context 0 and also when the camera has no context field at all.
int _is_ViewFinder_ZAMHD(_mi_camera_t *camera)
{
    const char *field = contextField(misc_partId(camera));
    return !misc_has(camera, field) || misc_readOr0(camera, field) == 0 ? 1 : 0;
}

// Part 71 is judged by a nonzero patch address and the 103 family by a nonzero frame counter, so a
// counter still at 0 reads as not running. Other parts are reported as running.
int _isFirmwareRunning_ZAMHD(_mi_camera_t *camera)
{
    mi_u32 part = misc_partId(camera);
    if (part == 71)
        return misc_readOr0(camera, "PATCH_ADR") != 0;
    if (nevrak(part))
        return misc_readDeviceOr0(camera, "FRAME_CNT") != 0;
    return 1;
}

// The phase is the whole ORIENTATION register, not just the flip bit whose presence is tested. It
// is 0 when that bit does not exist.
int _getBayerPattern_ZAMHD(_mi_camera_t *camera, unsigned *phase)
{
    if (phase)
        *phase = misc_has(camera, "ORIENTATION:FLIP_H") ? misc_readOr0(camera, "ORIENTATION") : 0;
    return 0;
}

// Brings size, colour facts and receiver in line with context 1 when on and context 0 when off.
// The context is passed along explicitly, and context_b is left as it was.
int _setSnapshotMode_ZAMHD(_mi_sensorControl_t *record, int on)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return 0;
    int context = on ? 1 : 0;
    int w = 0, h = 0;
    // On the way back the cache is dropped first, so that the size is not computed from values
    // cached during the snapshot.
    if (!on)
        mi_InvalidateRegCache(cam);
    _computeSize_ZAMHD_Seq(record, &w, &h, context);
    // The image type changes only on the way in; _restoreSnapshot_ZAMHD sets it back to that of
    // context 0.
    if (on)
        _updateImageType_ZAMHD(cam, &record->compress, context);
    mi_updateFrameSize(cam, static_cast<mi_u32>(w), static_cast<mi_u32>(h), 0, 0);
    _getColorpipeRelated_ZAMHD(record, context);
    _getRxRelated_ZAMHD(record, context);
    return 0;
}

int _saveSnapshot_ZAMHD()
{
    return 0;
}

// Hands back a null list, so there are no register writes for the caller to replay, and sets the
// image type for context 0.
void _restoreSnapshot_ZAMHD(_mi_sensorControl_t *record, mi_regList_t **list)
{
    if (list)
        *list = nullptr;
    if (record && record->camera)
        _updateImageType_ZAMHD(record->camera, &record->compress, 0);
}

void _touchJpegQtables_ZAMHD() {}

// Works out the bytes one frame needs, pushes that size and returns the sensor's resulting buffer
// size. It depends on the spoof, status and stream fields of the colour pass, so that pass has to
// run first.
int _updateBufferSize_ZAMHD(_mi_sensorControl_t *r)
{
    _mi_camera_t *cam = r ? r->camera : nullptr;
    if (!cam || !cam->sensor)
        return 0;
    _mi_sensor_t *s = cam->sensor;
    const mi_u32 before = s->buffer_size;
    mi_u32 part = misc_partId(cam);
    // The products are formed in 64 bits, because width times height times bytes could overflow an
    // int before push checks the range.
    const int64_t w = s->width, h = s->height, p = s->pixel_bytes;
    // A size the answer cannot carry is not pushed; the buffer stays.
    auto push = [&](int64_t size) {
        if (size >= 0 && size <= INT32_MAX)
            mi_updateBufferSize(cam, static_cast<mi_u32>(size));
    };
    int64_t size = 0;
    if (mi_IsJpegImageType(static_cast<int>(s->image_type))) {
        // JPEG length is not known beforehand, so two bytes a pixel plus a fixed reserve are
        // taken: 1600 by 1200 on part 103 gives 3840000 + 4194304 = 8034304.
        push(2 * w * h + (part == 71 ? 0xA0000 : 0x400000));
        if (r->jpeg_stream_option == 0)
            return static_cast<int>(s->buffer_size);
        // Width goes in the low 16 bits and height above them: 1024 by 768 is sent as 0x03000400.
        mi_setMode(cam, MI_SPOOF_SIZE,
                   static_cast<mi_u32>(r->spoof_width) + 65536u * static_cast<mi_u32>(r->spoof_height));
        if (r->jpeg_stream_option != 2 || !cam->updateBufferSize)
            return static_cast<int>(s->buffer_size);
        size = int64_t{r->spoof_width} * r->spoof_height;
    } else {
        // A row is counted in bytes here. With spoofing on, the spoof width and height replace the
        // real ones, each only if it is at least 1.
        int64_t row = p * w, rows = h;
        if (r->jpeg_stream_option) {
            row = r->spoof_width >= 1 ? r->spoof_width.load() : p * w;
            rows = r->spoof_height >= 1 ? r->spoof_height.load() : h;
        }
        size = _statusStructSize(r);
        // The post-view travels in the same buffer, at three bytes a pixel for RGB24 and two
        // otherwise.
        if (r->status_markers)
            size += int64_t{r->stream_width[1]} * r->stream_height[1] * (r->thumbnail_type == MI_RGB24 ? 3 : 2);
        // Adds an eightieth of the picture, except on part 71 with a sensor version below 2: 1280
        // bytes by 480 rows adds 614400 / 80 = 7680.
        if (!(part == 71 && s->version < 2))
            size += static_cast<int64_t>(static_cast<uint64_t>(row * rows) / 80);
        if (r->jpeg_stream_option) {
            size += row * rows;
            // Fills the total up to whole spoof rows: with rows of 1000 bytes, 2500 becomes 3000.
            // Testing the row first avoids a division by zero.
            if (row > 0 && size % row)
                size += row - size % row;
        } else {
            size += p * w * h;
        }
    }
    push(size);
    // A smaller result does not shrink the buffer below the size it had on entry.
    if (s->buffer_size < before)
        s->buffer_size = before;
    return static_cast<int>(s->buffer_size);
}

namespace {

// One register write as the handlers see it: old and new value, and the mask of the bits being
// written. The helpers take a bitfield mask from field().
struct Write {
    _mi_sensorControl_t *r;
    _mi_camera_t *cam;
    mi_u32 part;
    _mi_reg_data_t *reg;
    mi_u32 oldValue, newValue, mask;
    int testOnly;

    bool is(const char *name) const { return osal_stricmp(reg->unique_desc, name) == 0; }
    bool isAny(std::initializer_list<const char *> names) const
    {
        for (const char *n : names)
            if (is(n))
                return true;
        return false;
    }
    mi_u32 field(const char *name) const { return _get_bitfieldmask(reg, name); }
    // The write has to include the whole field: with a field of 0x0C, a write mask of 0x04 does
    // not cover it and value() keeps the old content. An empty field mask is never covered.
    bool covers(mi_u32 m) const { return m && (mask & m) == m; }
    // The bitfield as the write leaves it: new where the mask covers it.
    mi_u32 value(mi_u32 m) const { return _bitValue(covers(m) ? newValue : oldValue, m); }
    // Bits outside the write mask are ignored, so changed(~0u) asks whether any written bit
    // differs.
    bool changed(mi_u32 m) const { return _bitChanged(oldValue, newValue, m & mask) != 0; }
    // True only for the step to 1; writing 1 over 1 does not count, so a repeated write does not
    // trigger again.
    bool changedTo1(mi_u32 m) const { return m && (mask & m) && _bitValue(oldValue, m) != 1 && _bitValue(newValue, m) == 1; }
};

void colour(const Write &w)
{
    _getColorpipeRelated_ZAMHD(w.r, -1);
}

// Context switch of part 110. Writing the same context again still refreshes and answers 1, since
// only the coverage of the field is tested.
unsigned current_ctrl(const Write &w)
{
    mi_u32 m = w.field("CNTX");
    if (w.part != 110 || !w.covers(m))
        return 0;
    if (w.testOnly)
        return 1;
    // Registers cached under the old context would otherwise feed the refresh.
    mi_InvalidateRegCache(w.cam);
    w.r->context_b = static_cast<int32_t>(_bitValue(w.newValue, m));
    refresh(w.r, w.r->context_b);
    return 1;
}

// Capture requested: the firmware switches to context 1 by itself.
unsigned capture_requested(const Write &w)
{
    // With a nonzero LEN the write is not handled as a switch to context 1.
    if (misc_readOr0(w.cam, "S2_CTRL:LEN") != 0)
        return 0;
    if (w.testOnly)
        return 1;
    if (misc_has(w.cam, "CTRL") && _isFirmwareRunning_ZAMHD(w.cam)) {
        // Waits for the chip itself to report context 1, for at most 200 tries. If it never does,
        // context_b keeps its value, but the refresh below still uses context 1.
        for (int i = 0; i < 200; ++i) {
            if (misc_readDeviceOr0(w.cam, "CTRL:CNTX") == 1) {
                w.r->context_b = 1;
                break;
            }
            misc_sleep(10);
        }
    }
    mi_InvalidateRegCache(w.cam);
    refresh(w.r, 1);
    w.r->half_press_state = 0;
    return 1;
}

// One write can carry the hold, the context and the state together, so the three are handled in
// turn and any of them can make the answer 1. Part 110 is excluded because it switches through
// CURRENT_CTRL.
unsigned ctrl(const Write &w)
{
    if (w.part == 110)
        return 0;
    mi_u32 cntxMask = w.field("CNTX"), stMask = w.field("ST"), atomicMask = w.field("ATOMIC");
    // The context as it will be after the write: the new one if the write covers the field,
    // otherwise the old.
    int cntx = static_cast<int>(w.value(cntxMask));
    unsigned answer = 0;
    if (w.covers(atomicMask)) {
        // A value of 1 starts the hold. A value of 2 ends it and refreshes once for the writes
        // skipped in between.
        mi_u32 atomic = _bitValue(w.newValue, atomicMask);
        if (atomic == 1 && !w.testOnly)
            w.r->update_hold = 1;
        if (atomic == 2) {
            if (!w.testOnly) {
                w.r->update_hold = 0;
                refresh(w.r, cntx);
            }
            answer = 1;
        }
    }
    if (w.covers(cntxMask)) {
        if (!w.testOnly) {
            // The firmware needs a moment to switch its output.
            misc_sleep(100);
            mi_InvalidateRegCache(w.cam);
            w.r->context_b = cntx;
            refresh(w.r, cntx);
        }
        answer = 1;
    }
    if (!w.covers(stMask))
        return answer;
    mi_u32 st = w.value(stMask);
    // States 0 and 1 are mirrored as the half-press state, while 2 requests a capture and 3 renews
    // the colour facts and receiver and clears the half press.
    if (st <= 1 && !w.testOnly)
        w.r->half_press_state = static_cast<int32_t>(st);
    if (st == 2 && capture_requested(w))
        answer = 1;
    if (st == 3 && !w.testOnly) {
        colour(w);
        _getRxRelated_ZAMHD(w.r, -1);
        w.r->half_press_state = 0;
    }
    return answer;
}

// RECORD going to 1 starts the hold, and FINISH going to 1 ends it with a single refresh. Only the
// finish answers 1, as nothing visible changes before it.
unsigned atomic(const Write &w)
{
    if (!w.testOnly && w.changedTo1(w.field("RECORD")))
        w.r->update_hold = 1;
    if (!w.changedTo1(w.field("FINISH")))
        return 0;
    if (!w.testOnly) {
        w.r->update_hold = 0;
        refresh(w.r, w.r->context_b);
    }
    return 1;
}

// Acts only on the format register of the active context; a write to another context's register
// answers 0, since its format is read at the switch.
unsigned output_format(const Write &w)
{
    const char *own = w.part == 110 ? "OUT0_FMT" : contextRegs(w.part, w.r->context_b).format;
    if (!own || !w.is(own))
        return 0;
    if (w.changed(w.field("FT")) || w.changed(w.field("FST"))) {
        if (w.testOnly)
            return 1;
        int width = 0, height = 0;
        _computeSize_ZAMHD_Seq(w.r, &width, &height, w.r->context_b);
        _updateImageType_ZAMHD(w.cam, &w.r->compress, w.r->context_b);
        mi_updateFrameSize(w.cam, static_cast<mi_u32>(width), static_cast<mi_u32>(height), 0, 0);
        // The second pass sees the post-view size the first one read.
        colour(w);
        colour(w);
        return 1;
    }
    if (!w.testOnly)
        colour(w);
    // The post-view field is called IIS or PV depending on the register. A change of it or of SS
    // answers 1 even though the image type stays the same.
    mi_u32 pv = w.field("IIS") ? w.field("IIS") : w.field("PV");
    return w.changed(w.field("SS")) || w.changed(pv) ? 1 : 0;
}

// Sizes of an inactive context are ignored, as is a write that changes no bit.
unsigned context_size(const Write &w, int context)
{
    if (w.r->context_b != context || !w.changed(~0u))
        return 0;
    if (w.testOnly)
        return 1;
    int width = 0, height = 0;
    _computeSize_ZAMHD_Seq(w.r, &width, &height, context);
    mi_updateFrameSize(w.cam, static_cast<mi_u32>(width), static_cast<mi_u32>(height), 0, 0);
    colour(w);
    return 1;
}

// Finds the context that owns the width, height or spoof register; a register that belongs to none
// answers 0.
unsigned size_register(const Write &w)
{
    for (int c = 0; c < 3; ++c) {
        ContextRegs n = contextRegs(0, c); // the context's own names, not part 110's
        if (w.isAny({n.width, n.height, n.spoofW, n.spoofH}))
            return context_size(w, c);
    }
    return 0;
}

} // namespace

// Sorts one register write to its handler and returns nonzero when the write counts as a change of
// context, format, size or buffer layout. With testOnly set it only gives the answer. A missing
// camera, sensor or register gives 0.
unsigned regControl_ZAMHD(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                          mi_u32 mask, int testOnly)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor || !reg)
        return 0;
    const Write w{record, cam, misc_partId(cam), reg, oldValue, newValue, mask, testOnly};
    if (w.is("CURRENT_CTRL"))
        return current_ctrl(w);
    if (w.is("CTRL"))
        return ctrl(w);
    if (w.is("ATOMIC"))
        return atomic(w);
    // The three control registers are handled before this test, because two of them also end the
    // hold; tested earlier, it could never be released.
    if (record->update_hold || w.is("SYS_START"))
        return 0;
    // The receiver goes first because it may change the bits and clocks of the frame.
    if (w.isAny({"PREVIEW_HINF_CTRL", "SNAPSHOT_HINF_CTRL", "VIDEO_HINF_CTRL"})) {
        if (!testOnly) {
            _getRxRelated_ZAMHD(record, -1);
            colour(w);
        }
        return 0;
    }
    if (w.isAny({"PREVIEW_MIPI_CTRL", "SNAPSHOT_MIPI_CTRL", "VIDEO_MIPI_CTRL"})) {
        if (!testOnly)
            _getRxRelated_ZAMHD(record, -1);
        return 0;
    }
    // These registers alter only facts in the record, not the frame itself, so the answer stays 0.
    if (w.isAny({"SNAPSHOT_TMB_HEIGHT", "SNAPSHOT_TMB_WIDTH", "S2_CTRL", "ENABLE", "AE_MET", "PREVIEW_CTRL",
                 "SNAPSHOT_CTRL", "PREVIEW_ENABLE", "SNAPSHOT_ENABLE", "VIDEO_ENABLE", "PREVIEW_DVS_SR",
                 "SNAPSHOT_DVS_SR", "VIDEO_DVS_SR"})) {
        if (!testOnly)
            colour(w);
        return 0;
    }
    if (w.isAny({"PREVIEW_SS", "SNAPSHOT_SS", "VIDEO_SS", "SS_HEAD_POINTER_0", "SS_HEAD_POINTER_1",
                 "SS_HEAD_POINTER_2", "SS_HEAD_POINTER_3", "BUBBLE_WIDTH", "BUBBLE_HEIGHT", "BUBBLE_OUT_FMT"})) {
        if (!w.changed(~0u))
            return 0;
        // The colour pass comes first: the buffer size is summed from the status and post-view
        // fields it stores.
        if (!testOnly) {
            colour(w);
            _updateBufferSize_ZAMHD(record);
        }
        return 1;
    }
    // All four names are passed on, and output_format drops those that are not the active
    // context's.
    if (w.isAny({"OUT0_FMT", "PREVIEW_OUT_FMT", "SNAPSHOT_OUT_FMT", "VIDEO_OUT_FMT"}))
        return output_format(w);
    return size_register(w);
}
