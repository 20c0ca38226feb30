// Reading and writing the integration registers (or the co-processor's
// firmware variables while its firmware runs), the exposure limits, and the
// frame- and line-length companions some heads need with a new exposure.
#include "misc_integ.h"

#include "misc_follow.h"
#include "misc_geometry.h"
#include "misc_helpers.h"
#include "misc_parts.h"
#include "misc_regcontrol.h"
#include "misc_shared.h"

#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"

#include <algorithm>

namespace {

// Moves an exposure between its two forms, a time in seconds and a count of rows plus a fine
// value, and queues the register writes for it. firmware_path decides whether the firmware
// variables or the sensor registers are used. A setter notes exposure_asks, queues its writes,
// works out the time from the rows finally chosen and hands both to misc_storeExposure, which
// recomputes if the counter has moved meanwhile. Rows may be changed on the way by the next-mode
// limit or by trading them for line length, so later steps must use the adjusted count.
mi_u32 rd(_mi_camera_t *cam, const char *name)
{
    return _readRegister(cam, name, nullptr, 1);
}

// Needs both a named firmware variable and running firmware. Setters ask once and keep the answer,
// so that the writes and the time stored afterwards refer to the same path.
bool firmware_path(_mi_sensorControl_t *r)
{
    return r->fw_integ_var[0] && misc_isFirmwareRunning(r->camera);
}

// Where the fine value is kept on that path; empty when it keeps none.
const char *fine_name(const _mi_sensorControl_t *r, bool firmware)
{
    return firmware ? r->fw_fine_integ_var : r->fine_integ_reg;
}

void append(mi_regList_t *list, const char *name, mi_u32 value)
{
    misc_AppendRegListWrite(list, name, nullptr, value, 1);
}

// Auto exposure's own maximum follows the rows on two co-processors when it
// limits the exposure.
void firmware_follow_ups(_mi_sensorControl_t *r, mi_u32 rows, mi_regList_t *list)
{
    _mi_camera_t *cam = r->camera;
    mi_u32 part = misc_partId(cam);
    if (part != 95 && part != 99)
        return;
    const char *mode = "CAM_SENSOR_CONTROL_OPERATION_MODE:CAM_SENSOR_CONTROL_EXPOSURE_MODE";
    if (misc_has(cam, mode)) {
        // Modes 1 and 2 alone carry the new rows into the maximum; in other modes it is left as it
        // is.
        mi_u32 m = rd(cam, mode);
        if ((m == 1 || m == 2) && misc_has(cam, "CAM_SENSOR_CFG_MAX_T1_EXPOSURE_LINES"))
            append(list, "CAM_SENSOR_CFG_MAX_T1_EXPOSURE_LINES", rows);
    }
    if (misc_has(cam, "CAM_SENSOR_CONTROL_REQUEST:CAM_SENSOR_CONTROL_EXPOSURE_REQUEST"))
        append(list, "CAM_SENSOR_CONTROL_REQUEST:CAM_SENSOR_CONTROL_EXPOSURE_REQUEST", 1);
}

void write_firmware(_mi_sensorControl_t *r, mi_u32 rows, int32_t fine, mi_regList_t *list)
{
    append(list, r->fw_integ_var, rows);
    if (r->fw_fine_integ_var[0])
        append(list, r->fw_fine_integ_var, static_cast<mi_u32>(fine));
    // Comes last so that the exposure request is queued after the values it asks for.
    firmware_follow_ups(r, rows, list);
}

// Tries two names in order and otherwise returns the third, whether or not it exists. With
// `exists` false the name is still usable by write_frame_length, which queues it unless told to
// write existing registers only.
const char *frame_length_name(_mi_camera_t *cam, bool *exists)
{
    for (const char *n : {"FRAME_LENGTH_LINES_", "FRAME_LENGTH_LINES"})
        if (misc_has(cam, n)) {
            *exists = true;
            return n;
        }
    *exists = misc_has(cam, "FRAME_LENGTH_LINES__");
    return "FRAME_LENGTH_LINES__";
}

void write_frame_length(_mi_sensorControl_t *r, mi_u32 rows, mi_regList_t *list, bool onlyExisting)
{
    bool exists = false;
    const char *name = frame_length_name(r->camera, &exists);
    if (onlyExisting && !exists)
        return;
    // The frame is at least rows + 2, raised to the minimum and then capped by the maximum, which
    // wins if the two conflict. With limits 800 and 5000, 1000 rows give 1002, 500 give 800 and
    // 6000 give 5000. The 2LL makes the sum 64-bit, so a huge row count cannot wrap.
    long long fl = std::min<long long>(std::max<long long>(rows + 2LL, r->min_frame_length), r->max_frame_length);
    append(list, name, static_cast<mi_u32>(std::max<long long>(fl, 0)));
}

// The next mode's frame length bounds the rows on two heads.
void limit_to_next_mode(_mi_sensorControl_t *r, mi_u32 *rows)
{
    _mi_camera_t *cam = r->camera;
    bool exists = false;
    const char *name = frame_length_name(cam, &exists);
    if (!exists)
        return;
    mi_u32 fl = 0;
    // This read reports failure, unlike rd, so an unreadable frame length leaves the rows alone.
    if (mi_ReadSensorRegStr(cam, name, nullptr, &fl) != MI_CAMERA_SUCCESS)
        return;
    mi_u32 next = rd(cam, "NEXT_MODE");
    // NEXT_MODE 1 keeps 2 lines free, other non-zero values keep 3, and 0 sets no limit. A frame
    // length of 1000 with NEXT_MODE 1 allows 998 rows.
    mi_u32 margin = next == 1 ? 2 : next ? 3 : 0;
    // Testing fl against the margin first keeps the unsigned subtraction from wrapping.
    if (margin && fl >= margin)
        *rows = std::min(*rows, fl - margin);
}

void write_integration(_mi_sensorControl_t *r, mi_u32 rows, int32_t fine, mi_regList_t *list)
{
    if (r->integ_upper_reg[0]) {
        // Rows are split into low and high 16 bits: 70000 is written as 4464 here and 1 in the
        // upper register. misc_getExposureRegisters joins them again.
        append(list, r->integ_reg, rows & 0xFFFF);
        append(list, r->integ_upper_reg, rows >> 16);
    } else
        append(list, r->integ_reg, rows);
    if (r->fine_integ_reg[0])
        append(list, r->fine_integ_reg, static_cast<mi_u32>(fine));
}

// The companions a head needs with new integration rows, then the rows.
// Setting an exposure time (`timed`) writes a frame length only to a register
// that exists and trades line length on the early part 101.
void write_registers(_mi_sensorControl_t *r, mi_u32 *rows, int32_t fine, mi_regList_t *list, bool timed)
{
    int head = misc_getSensorHeadType(r->camera, 0);
    if (misc_partIn(static_cast<mi_u32>(head), {25, 72, 83, 94}))
        write_frame_length(r, *rows, list, timed);
    else if (head == 58 || head == 113)
        limit_to_next_mode(r, rows);
    else if (timed && head == 101 && r->sensor && r->sensor->version <= 1)
        misc_tradeLineLength(r, rows, list);
    // Must follow the branches above, since two of them can change *rows.
    write_integration(r, *rows, fine, list);
}

// The time the written registers give: a fine value the path keeps in no
// register is not written, and is not in force.
double written_time(_mi_sensorControl_t *r, bool firmware, mi_u32 rows, int32_t fine)
{
    const bool kept = fine_name(r, firmware)[0] != '\0';
    return misc_computeExposureTime(r, rows, kept ? static_cast<mi_u32>(fine) : 0);
}

// Asked twice by misc_setExposureV2, to open the hold and to release it, so the answer must not
// change between the two calls.
bool grouped_hold(_mi_sensorControl_t *r)
{
    return misc_partId(r->camera) == 102 && r->sensor && r->sensor->version <= 2;
}

bool scan_mode_limit(_mi_camera_t *cam, mi_u32 part, double *limit)
{
    if (!misc_partIn(part, {54, 99, 104}) || rd(cam, "CAM_FRAME_SCAN_CONTROL:CAM_FRAME_SCAN_MODE") != 0)
        return false;
    bool interlaced = rd(cam, "CAM_FRAME_SCAN_CONTROL:CAM_FRAME_SCAN_INTERLACED_MODE") != 0;
    // Limits are in seconds, like the result of misc_computeExposureTime, and replace the one
    // derived from max_integ_rows.
    if (part == 99)
        *limit = interlaced ? 0.04 : 0.03;
    else
        *limit = interlaced ? 0.02 : 0.01665;
    return true;
}

} // namespace

int32_t misc_getExposureRegisters(_mi_sensorControl_t *record, int32_t *fine)
{
    // Cleared before any early return, so the caller gets 0 when there is no record or no place
    // for a fine value.
    if (fine)
        *fine = 0;
    if (!record || !record->camera)
        return 0;
    _mi_camera_t *cam = record->camera;
    const bool firmware = firmware_path(record);
    const char *fineName = fine_name(record, firmware);
    mi_u32 rows = 0;
    if (firmware)
        rows = rd(cam, record->fw_integ_var);
    else if (record->integ_reg[0]) {
        rows = rd(cam, record->integ_reg);
        if (record->integ_upper_reg[0])
            rows = (rd(cam, record->integ_upper_reg) << 16) | (rows & 0xFFFF);
    }
    if (fine && fineName[0])
        *fine = static_cast<int32_t>(rd(cam, fineName));
    return static_cast<int32_t>(rows);
}

double misc_getExposure(_mi_sensorControl_t *record)
{
    if (!record)
        return 0.0;
    double exposure = 0.0;
    // The first lambda computes the time from the registers, the second publishes it and copies it
    // to the local. That local is captured by reference, so the lambdas must not be kept beyond
    // this call.
    misc_followRegisters(
        record->exposure_asks,
        [record] {
            int32_t fine = 0;
            mi_u32 rows = static_cast<mi_u32>(misc_getExposureRegisters(record, &fine));
            return misc_computeExposureTime(record, rows, static_cast<mi_u32>(fine));
        },
        [record, &exposure](double seconds) {
            exposure = seconds;
            mi_updateShared(record->exposure, seconds);
        });
    return exposure;
}

// `asked` has to be the counter's value from before the writes were queued. If it differs now, an
// exposure was asked for in between and the time just stored may not be the latest, so it is
// worked out again from the registers.
void misc_storeExposure(_mi_sensorControl_t *record, uint64_t asked, double seconds)
{
    mi_updateShared(record->exposure, seconds);
    if (record->exposure_asks != asked)
        misc_getExposure(record);
}

double misc_getExposureMin(_mi_sensorControl_t *record)
{
    return record ? misc_computeExposureTime(record, static_cast<mi_u32>(record->min_integ_rows), 0) : 0.0;
}

double misc_getExposureMax(_mi_sensorControl_t *record)
{
    if (!record || !record->camera)
        return 0.0;
    double limit = 0;
    if (scan_mode_limit(record->camera, misc_partId(record->camera), &limit))
        return limit;
    return misc_computeExposureTime(record, static_cast<mi_u32>(record->max_integ_rows), 0);
}

double misc_getExposureV2(_mi_sensorControl_t *record)
{
    return record ? misc_computeExposureTime(record, 0, 0) : 0.0;
}

void misc_setExposureRegisters(_mi_sensorControl_t *record, mi_u32 rows, int32_t fine, mi_regList_t *list)
{
    if (!record || !record->camera)
        return;
    // Taken before anything is queued; reading it later would hide a request that came in during
    // the writes.
    const uint64_t asked = record->exposure_asks;
    const bool firmware = firmware_path(record);
    if (firmware)
        write_firmware(record, rows, fine, list);
    else
        write_registers(record, &rows, fine, list, false);
    // `rows` was passed by address, so the time stored reflects a count lowered by
    // limit_to_next_mode.
    misc_storeExposure(record, asked, written_time(record, firmware, rows, fine));
}

void misc_setSnapshotShutterWidth(_mi_sensorControl_t *record, mi_u32 rows, int32_t fine, mi_regList_t *list)
{
    if (!record || !record->camera || !record->camera->sensor)
        return;
    double out = misc_computeRowTime(record, fine, static_cast<int32_t>(record->camera->sensor->width));
    double full = misc_computeRowTime(record, fine, static_cast<int32_t>(record->camera->sensor->full_width));
    // Keeps the exposure time about equal when the row time changes from output width to full
    // width: 1000 rows at row time 1500 become 500 at 3000. misc_computeRowTime returns at least
    // 1, so the division is defined.
    double scaled = static_cast<double>(rows) * out / full;
    // Clamped first, because converting a double outside the unsigned range is undefined.
    misc_setExposureRegisters(record, static_cast<mi_u32>(std::clamp(scaled, 0.0, 4294967295.0)), fine, list);
}

// Keeps rows times line length roughly constant while fitting the rows into the frame. True means
// a new line length was queued; on false *rows is unchanged.
bool misc_tradeLineLength(_mi_sensorControl_t *record, mi_u32 *rows, mi_regList_t *list)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    mi_u32 fll = 0, llp = 0;
    if (!cam || !rows || mi_ReadSensorRegStr(cam, "frame_length_lines_", nullptr, &fll) != MI_CAMERA_SUCCESS ||
        mi_ReadSensorRegStr(cam, "line_length_pck_", nullptr, &llp) != MI_CAMERA_SUCCESS || fll < 2)
        return false;
    unsigned long long lines = fll - 1ULL, next = llp;
    if (*rows > fll) {
        // With a frame of 1001 lines, a line length of 5000 and 2001 rows, this gives 10005,
        // rounded down to the multiple of 8, 10000, and the rows become 1000.
        next = (static_cast<unsigned long long>(llp) * *rows / lines) & ~7ULL;
        *rows = static_cast<mi_u32>(lines);
        // The line length stops at 0xFFF8, which is 8 * 8191, and the rows take up the rest. A
        // wanted 100000 over 1000 lines becomes 65528 with 1526 rows.
        if (next > 0xFFF8) {
            *rows = static_cast<mi_u32>(((next * lines) >> 3) / 8191);
            next = 0xFFF8;
        }
    } else if (llp > 4888) {
        // The rows fit, but the line is longer than 4888, so it can shrink: length 10000 with 600
        // rows in a 1001-line frame becomes 6000 with 1000 rows. Results outside 4888 to 65528
        // leave everything as it is.
        unsigned long long e = static_cast<unsigned long long>(llp) * *rows / lines;
        if (e < 4888 || e > 65528)
            return false;
        *rows = static_cast<mi_u32>(lines);
        next = e & ~7ULL;
    } else
        return false;
    append(list, "line_length_pck_", static_cast<mi_u32>(next));
    return true;
}

void misc_setExposureV2(_mi_sensorControl_t *record, double seconds, int32_t *rowsOut, int32_t *fineOut,
                        mi_regList_t *list)
{
    // The output pointers are not written on this path.
    if (!record || !record->camera)
        return;
    const uint64_t asked = record->exposure_asks;
    bool firmware = firmware_path(record);
    mi_u32 rows = 0;
    int32_t fine = 0;
    misc_findExposureRegisters(record, seconds, &rows, &fine);
    // The hold is queued before the exposure writes and released after them, so the whole group
    // lies between the two.
    if (grouped_hold(record))
        append(list, "GROUPED_PARAMETER_HOLD", 1);
    if (firmware)
        write_firmware(record, rows, fine, list);
    else
        write_registers(record, &rows, fine, list, true);
    if (grouped_hold(record))
        append(list, "GROUPED_PARAMETER_HOLD", 0);
    // Reported after the writes, so the caller sees the adjusted count and not the one
    // misc_findExposureRegisters proposed.
    if (rowsOut)
        *rowsOut = static_cast<int32_t>(rows);
    if (fineOut)
        *fineOut = fine;
    misc_storeExposure(record, asked, written_time(record, firmware, rows, fine));
}
