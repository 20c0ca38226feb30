/*
 * Builds the working record of one camera from its sensor description and part number, and frees
 * the arrays the record owns. The start clears the record and then runs its steps in a fixed
 * order: the camera and sensor pointers go in first, because later steps look them up in the
 * record, then the defaults, then the group initialisers. An image file's own colour values are
 * taken in last. Fields that no step writes keep the zero of the clearing.
 */
#include "mi_sensorcontrol.h"

#include "misc_clock.h"
#include "misc_families.h"
#include "misc_helpers.h"
#include "misc_parts.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Only a camera whose registers can be read reports the description's
// version; an image file claiming one is still a plain file.
void init_identity(_mi_camera_t *camera, _mi_sensorControl_t *record)
{
    record->camera = camera;
    record->sensor = camera ? camera->sensor : nullptr;
    record->smia_version = 0;
    record->num_cameras = 1;
    if (camera && camera->readSensorRegisters && mi_ExistsRegister(camera, "SMIA_VERSION"))
        record->smia_version = static_cast<int32_t>(_getRegDefault(camera, "SMIA_VERSION"));
}

void init_colour_facts(_mi_sensorControl_t *record)
{
    // Needs the camera that init_identity stored; without a camera or sensor the scale comes back
    // as 1024.
    record->true_black_scale = misc_getDarkTargetScale(record);
    for (int i = 0; i < 4; ++i)
        record->ycbcr_offsets[i] = static_cast<uint8_t>(i);
    record->luma_clip_lo = 16;
    record->luma_clip_hi = 235;
    record->chroma_offset = 128;
    // The nominal level is 42 on a scale of 1024, cut to a whole number: a scale of 4096 gives
    // 168.
    record->true_black_level = record->true_black_scale * 42 / 1024;
    record->thumbnail_type = 6;
    record->thumbnail_chroma_offset = 128;
    record->ccp_data_format = 0x0A0A;
}

void init_jpeg_stream(_mi_sensorControl_t *record)
{
    record->stream_mask = 1;
    record->postview_type = 6;
    record->jpeg_status_words[3] = 1;
    record->jpeg_status_words[4] = 1;
    record->spoof_width = 1;
    record->spoof_height = 1;
    record->jpeg_stream_option = 1;
    record->thumbnail_marker = 1;
    record->thumbnail_marker_copy = 1;
    record->jpeg_stream_option3 = 1;
    record->sosi_code = 0xFFBC;
    record->eosi_code = 0xFFBD;
    // 0xFFD9 is the end-of-image marker of the JPEG standard.
    record->eoi_code = 0xFFD9;
    record->dummy_pattern = 0xFFFF;
    record->thumbnail_data_start_code = 0xFFBE;
    record->thumbnail_data_end_code = 0xFFBF;
}

void init_streams(_mi_sensorControl_t *record)
{
    static const char *const names[MISC_STREAMS] = {"Main Image", "Post-view", "Thumbnail"};
    const _mi_sensor_t *s = record->sensor;
    // The main image takes its size from the description, or 0 by 0 without one; the other two
    // streams start at fixed sizes.
    record->stream_width[0] = s ? static_cast<int32_t>(s->width) : 0;
    record->stream_height[0] = s ? static_cast<int32_t>(s->height) : 0;
    record->stream_width[1] = 256;
    record->stream_height[1] = 192;
    record->stream_width[2] = 80;
    record->stream_height[2] = 60;
    for (int i = 0; i < MISC_STREAMS; ++i)
        snprintf(record->stream_name[i], MISC_NAME_SIZE, "%s", names[i]);
}

// An identity curve that is not in use.
void init_decompand(misc_decompand_t &d)
{
    // Knee 0 and in_use rely on the record having been cleared. Knee 1 lies above any 16-bit
    // input, so the first segment covers them all: 5000 gives 0 + 5000 * 1 = 5000.
    d.in_bits = 16;
    d.out_bits = 16;
    d.knee_in[1] = 0xFFFFFFFFu;
    d.knee_out[1] = 0xFFFF;
    d.slope[0] = 1;
}

void init_still(_mi_sensorControl_t *record)
{
    mi_u32 part = misc_partId(record->camera);
    record->sensor_still_mode = mi_IsSOC(record->camera) ? 1 : 0;
    record->seq_cmd_snapshot = 2;
    record->seq_cmd_preview = 8;
    if (part == 16)
        record->sensor_still_mode = 1;
    // Comes after the SOC default so that a listed part ends with 0 even when it is an SOC.
    if (misc_partIn(part, {24, 54, 61, 66, 72, 75, 76, 79, 104, 115}))
        record->sensor_still_mode = 0;
    // This time-out is in seconds, the grab time-out below in milliseconds.
    record->still_capture_timeout = misc_partIn(part, {71, 103, 110, 111}) ? 10 : 5;
    record->snapshot_grab_timeout_ms = 5000;
}

void init_groups(_mi_sensorControl_t *record)
{
    _initSensorControl_Gains(record);
    _initSensorControl_Integ(record);
    _initSensorControl_Lens1(record);
    _initSensorControl_Lens2(record);
    _initSensorControl_Lens3(record);
    _initSensorControl_Jpeg(record);
    _init_I2C_checksum(record);
}

// An image file carries its own Bayer phase and black level, kept in its
// camera's named registers; nothing writes them at open, so the family's
// hook takes them into the record now as a write of either would, and the
// first frame and the first save already use them.
void init_file_colour(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    const misc_family_t *family = misc_route(MISC_ROLE_REG_CONTROL, cam);
    // Goes on only when the camera is routed to the bitmap family's own handlers and that family
    // has a register hook.
    if (!family || family != misc_familyHandlers(MISC_BITMAP) || !family->regControl)
        return;
    for (const char *name : {"PIXEL_ORDER", "DATA_PEDESTAL"})
        if (mi_ExistsRegister(cam, name)) {
            _mi_reg_data_t *reg = mi_FindRegister(cam, name);
            family->regControl(record, reg, reg->default_val, reg->default_val, reg->mask, 0);
            return;
        }
}

} // namespace

void misc_initSensorControl(_mi_camera_t *camera, _mi_sensorControl_t *record)
{
    if (!record)
        return;
    // Clears the pointers without freeing them, so a record that already owns rows must go through
    // misc_destroySensorControl first.
    memset(static_cast<void *>(record), 0, sizeof *record);
    init_identity(camera, record);
    init_colour_facts(record);
    init_jpeg_stream(record);
    init_streams(record);
    init_decompand(record->decompand);
    init_still(record);
    init_groups(record);
    // Entry 0 and entries 10 to 13 stay zero.
    for (int i = 1; i <= 9; ++i)
        record->array_geometry[i] = -1;
    for (int i = 4; i < 8; ++i)
        record->array_words[i] = -1;
    record->console_start = 0;
    // Runs last so that the defaults set above can't overwrite what the hook stores.
    init_file_colour(record);
}

// The arrays are released with free, so they must come from malloc or its kin. Pointers, counts
// and capacities are reset together, which makes a second call harmless and leaves the record as
// three empty tables.
void misc_destroySensorControl(_mi_sensorControl_t *record)
{
    if (!record)
        return;
    free(record->gain_table_rows);
    record->gain_table_rows = nullptr;
    record->gain_table_count = 0;
    record->gain_table_capacity = 0;
    free(record->global_table_rows);
    record->global_table_rows = nullptr;
    record->global_table_count = 0;
    record->global_table_capacity = 0;
    free(record->ss_records);
    record->ss_records = nullptr;
    record->ss_record_count = 0;
    record->ss_record_capacity = 0;
}
