// The on-chip auto exposure of sensors that have one, and the dispatchers
// for the co-processor modules' embedded status, data blocks and thumbnail
// tables.
#include "misc_integ.h"

#include "misc_families.h"
#include "misc_helpers.h"
#include "misc_parts.h"

#include "devicelib/mi_imagetypes.h"

#include <cstdlib>
#include <string>

namespace {

// Finds, by part id, the register that holds a sensor's on-chip auto exposure switch, and reads it
// or queues writes to it. read_auto_exposure and write_auto_exposure are chains of part tests
// where the first match wins and the mi_IsSOC fallback comes last, so a new part usually needs a
// place in both. The remaining entry points look up a family for a role and forward to its
// function pointer, giving null or 0 when there is none. Status info structs are also allocated
// and freed here, as a pair.
mi_u32 rd(_mi_camera_t *cam, const char *name)
{
    return _readRegister(cam, name, nullptr, 1);
}

void put(mi_regList_t *list, const char *name, mi_u32 value)
{
    misc_AppendRegListWrite(list, name, nullptr, value, 1);
}

// 1 on, 0 off, 8 when the part has no on-chip auto exposure.
int32_t read_auto_exposure(_mi_sensorControl_t *r, mi_u32 part)
{
    _mi_camera_t *cam = r->camera;
    if (misc_partIn(part, {16, 23, 37, 38, 39, 45, 47, 74, 106}))
        return rd(cam, "SEQ_MODE:AE") != 0;
    if (misc_partIn(part, {44, 46, 56, 61, 62, 72, 76}))
        return rd(cam, "AE_TRACK_ALGO") != 0;
    if (part == 54)
        return rd(cam, "BIN_OFF_CONFIG_AE_TRACK_ALGO_RUN") != 0;
    // write_auto_exposure puts 2 here for on and 0 for off, so a stored 1 reads as off.
    if (part == 55)
        return rd(cam, r->context_b ? "SEQ_STATE_CFG_5_AE" : "SEQ_STATE_CFG_1_AE") > 1;
    if (misc_partIn(part, {64, 65, 91, 92, 108}))
        return rd(cam, "AE_CTRL_REG:AE_ENABLE") != 0;
    if (part == 66 || part == 79)
        return rd(cam, "AE_TRACK_MODE:AE_TRACK_ENABLE_AE") != 0;
    if (part == 68)
        return rd(cam, "PREVIEW_RUNPHASE_ALGOCTRL:PREVIEW_RUNPHASE_ALGOCTRL_AERULEEN") != 0;
    // The algorithm field alone does not decide: with CAM_MODE_SELECT at 1 the answer is 0 even
    // when the field is set.
    if (misc_partIn(part, {75, 104, 115}))
        return rd(cam, "AE_TRACK_ALGO:AE_TRACK_EXEC_AUTOMATIC_EXPOSURE") != 0 && rd(cam, "CAM_MODE_SELECT") != 1;
    // The sense is inverted: mode 0 means on, matching set_mordax, which writes 0 for on and 3 for
    // off.
    if (part == 95 || part == 99)
        return rd(cam, "CAM_AET_AEMODE:CAM_AET_MODE_EXPOSURE") == 0;
    if (mi_IsSOC(cam))
        return rd(cam, "MODE_CONTROL:AUTO_EXPOSURE") != 0;
    return 8;
}

// Exposure mode, integration time mode and white balance mode are switched together, and the
// COMMAND_REGISTER write is queued after them. misc_ConsolidateRegList then gets the caller's
// whole list, including entries queued before this call.
void set_mordax(_mi_sensorControl_t *r, mi_u32 on, mi_regList_t *list)
{
    put(list, "CAM_AET_AEMODE:CAM_AET_MODE_EXPOSURE", on ? 0 : 3);
    put(list, "CAM_AET_AEMODE:CAM_AET_MODE_MAX_INT_TIME", on ? 0 : 1);
    put(list, "CAM_AWB_MODE:CAM_AWB_MODE_CONTROL", on ? 0 : 3);
    put(list, "COMMAND_REGISTER", 0x8606);
    misc_ConsolidateRegList(r->camera, list);
}

void set_algoctrl(mi_u32 on, mi_regList_t *list)
{
    for (const char *reg : {"PREVIEW_RUNPHASE_ALGOCTRL", "VIDEO_RUNPHASE_ALGOCTRL"}) {
        // Field names repeat the register name, as in
        // VIDEO_RUNPHASE_ALGOCTRL:VIDEO_RUNPHASE_ALGOCTRL_AERULEEN. Four fields are written in
        // all, while read_auto_exposure looks at the preview AERULEEN one alone.
        std::string prefix = std::string(reg) + ":" + reg;
        put(list, (prefix + "_AERULEEN").c_str(), on);
        put(list, (prefix + "_AETRACKEN").c_str(), on);
    }
}

// False when the part has no on-chip auto exposure.
bool write_auto_exposure(_mi_sensorControl_t *r, mi_u32 part, mi_u32 on, mi_regList_t *list)
{
    // Parts 61, 75, 104 and 115 can be read by read_auto_exposure but are refused near the end of
    // this chain. That refusal has to stay ahead of the final MODE_CONTROL branch, which takes
    // whatever is left.
    if (misc_partIn(part, {16, 23, 37, 39, 45, 47, 74}))
        put(list, "SEQ_MODE:AE", on);
    else if (part == 38 || part == 106) {
        put(list, "SEQ_MODE:AE", on);
        put(list, "SEQ_MODE:AWB", on);
    } else if (misc_partIn(part, {44, 46, 56, 62}))
        put(list, "AE_TRACK_ALGO", on ? 31 : 0);
    else if (part == 54) {
        // Without sensor data the part does not count as early, so switching on writes 31 rather
        // than 7.
        bool early = r->sensor && r->sensor->version < 2;
        put(list, "BIN_OFF_CONFIG_AE_TRACK_ALGO_RUN", on ? (early ? 7 : 31) : 0);
        put(list, "SYS_REFRESH_MASK", 3);
    } else if (part == 55)
        put(list, r->context_b ? "SEQ_STATE_CFG_5_AE" : "SEQ_STATE_CFG_1_AE", on ? 2 : 0);
    else if (misc_partIn(part, {64, 65, 91, 92, 108}))
        put(list, "AE_CTRL_REG:AE_ENABLE", on);
    else if (part == 66 || part == 79) {
        put(list, "SEQ_CMD", on ? 11 : 10);
        put(list, "AE_TRACK_MODE:AE_TRACK_ENABLE_AE", on);
        put(list, "AWB_MODE:AWB_ENABLE", on);
    } else if (part == 68)
        set_algoctrl(on, list);
    else if (part == 72 || part == 76)
        put(list, "AE_TRACK_ALGO", on ? 255 : 0);
    else if (part == 95 || part == 99)
        set_mordax(r, on, list);
    else if (misc_partIn(part, {61, 75, 104, 115}) || !mi_IsSOC(r->camera))
        return false;
    else
        put(list, "MODE_CONTROL:AUTO_EXPOSURE", on);
    // True says that a branch matched; the outcome of the queued writes is not looked at.
    return true;
}

const misc_family_t *route(misc_role role, _mi_sensorControl_t *record)
{
    return record ? misc_route(role, record->camera) : nullptr;
}

// A size of 0 stands for the sensor's buffer_size; other values, negative ones included, pass
// through. record->camera must be non-null.
int32_t frame_size(_mi_sensorControl_t *record, int32_t size)
{
    if (size != 0 || !record->camera->sensor)
        return size;
    return static_cast<int32_t>(record->camera->sensor->buffer_size);
}

} // namespace

int32_t misc_getAutoExposure(_mi_sensorControl_t *record)
{
    if (!record || !record->camera)
        return 8;
    return read_auto_exposure(record, misc_partId(record->camera));
}

// Returns 0 when a branch took the request and 8 otherwise. A non-zero `on` is reduced to 1 first,
// because several branches write the value itself into the field: 5 is queued as 1.
int32_t misc_setAutoExposure(_mi_sensorControl_t *record, int32_t on, mi_regList_t *list)
{
    if (!record || !record->camera)
        return 8;
    return write_auto_exposure(record, misc_partId(record->camera), on ? 1 : 0, list) ? 0 : 8;
}

// The caller owns the result and releases it with misc_freeStatusInfo. Null comes back only when
// the struct itself cannot be allocated; a null record gives a zeroed struct without arrays.
misc_statusInfo_t *misc_newStatusInfo(_mi_sensorControl_t *record)
{
    auto *info = static_cast<misc_statusInfo_t *>(calloc(1, sizeof(misc_statusInfo_t)));
    if (!info || !record)
        return info;
    if (record->status_word_count > 0) {
        info->words = static_cast<int32_t *>(calloc(static_cast<size_t>(record->status_word_count), sizeof(int32_t)));
        // If the array could not be allocated the count stays 0, so a loop over word_count does
        // not reach the null pointer.
        info->word_count = info->words ? record->status_word_count.load() : 0;
    }
    if (record->status_byte_size > 0) {
        info->bytes = static_cast<uint8_t *>(calloc(static_cast<size_t>(record->status_byte_size), 1));
        info->byte_count = info->bytes ? record->status_byte_size : 0;
    }
    return info;
}

// Accepts null, and also a struct with either array missing, since free ignores null pointers.
void misc_freeStatusInfo(misc_statusInfo_t *info)
{
    if (!info)
        return;
    free(info->words);
    free(info->bytes);
    free(info);
}

misc_statusInfo_t *misc_decodeStatusBlock(_mi_sensorControl_t *record, int32_t kind, uint8_t *data, int32_t size,
                                          int32_t *out1, int32_t *out2)
{
    const misc_family_t *f = route(MISC_ROLE_STATUS_BLOCK, record);
    // On this early return out1 and out2 are left as the caller had them.
    if (!f || !f->decodeStatusBlock)
        return nullptr;
    return f->decodeStatusBlock(record, kind, data, frame_size(record, size), out1, out2);
}

int32_t misc_getDataBlock(_mi_sensorControl_t *record, int32_t kind, uint8_t *data, int32_t size, char *dst,
                          int32_t len)
{
    const misc_family_t *f = route(MISC_ROLE_DATA_BLOCK, record);
    if (!f || !f->getDataBlock)
        return 0;
    // The image-file pseudo sensor carries a data block only in a JPEG file.
    if (misc_partId(record->camera) == 36 && !mi_IsJpegImageType(static_cast<int>(record->camera->sensor->image_type)))
        return 0;
    return f->getDataBlock(record, kind, data, frame_size(record, size), dst, len);
}

int32_t misc_checkThumbnail(_mi_sensorControl_t *record, const unsigned char *frame)
{
    const misc_family_t *f = route(MISC_ROLE_THUMBNAIL, record);
    // A missing family and a family without this hook both give 0.
    return f && f->checkThumbnail ? f->checkThumbnail(record, frame) : 0;
}
