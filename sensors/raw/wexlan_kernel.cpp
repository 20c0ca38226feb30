/*
 * Dispatches register writes for several raw sensor families and prepares their stills.
 * wexlan_regControl packs a write into smia_write_t, runs the preface for cache and checksum, then
 * returns the flags of the handler that matches by name. Shared handlers take geometry, depth and
 * facts from the family's function pointers; under testOnly they still work out flags but push
 * nothing. For stills, wexlan_save and wexlan_restore need the same name list, because a name's
 * position is its slot in the record, and the window functions append to a register list that the
 * caller owns.
 */
#include "wexlan_kernel.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_integ.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_shared.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr const char *kChecksumRegister = "I2C_WRT_CHECKSUM";

void feed_checksum(const smia_write_t &w)
{
    const misc_checksum_functions_t &crc = w.record->checksum_functions;
    // A write to the checksum register itself is never added to the sum, even when the sensor has
    // no reset function.
    if (wexlan_named(w, kChecksumRegister)) {
        if (crc.reset)
            crc.reset(w.record);
    } else if (crc.calculate) {
        // Only the low 16 bits of address and value enter the sum.
        crc.calculate(w.record, w.reg->reg_addr & 0xFFFF, w.newValue & 0xFFFF);
    }
}

std::vector<still_saved_row_t> saved_rows(std::initializer_list<const char *> names)
{
    std::vector<still_saved_row_t> rows;
    int word = 0;
    for (const char *name : names) {
        // Names past the record's capacity are left out, at saving and restoring alike. Slots are
        // numbered for every name taken, whether or not the sensor has the register, so the
        // numbering is the same on both sides.
        if (word == STILL_SAVED_WORDS)
            break;
        // A register the sensor lacks is neither saved nor put back.
        rows.push_back({word++, {name, nullptr}, true, osal_stricmp(name, "READ_MODE") == 0});
    }
    return rows;
}

} // namespace

bool wexlan_named(const smia_write_t &w, const char *name)
{
    return w.reg && osal_stricmp(w.reg->unique_desc, name) == 0;
}

bool wexlan_namedAny(const smia_write_t &w, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (wexlan_named(w, name))
            return true;
    return false;
}

int64_t wexlan_input(const smia_write_t &w, const char *name)
{
    return wexlan_named(w, name) ? w.newValue : smia_read(w.camera, name);
}

int64_t wexlan_field(const smia_write_t &w, const char *reg, const char *field)
{
    // Taken from the write itself, so the result does not depend on whether the cache already
    // holds the new value.
    if (wexlan_named(w, reg))
        return _bitValue(w.newValue, _get_bitfieldmask(w.reg, field));
    // Holds a register name, the colon and a field name; snprintf cuts a longer text instead of
    // overrunning.
    char name[2 * MISC_NAME_SIZE];
    snprintf(name, sizeof name, "%s:%s", reg, field);
    return smia_read(w.camera, name);
}

bool wexlan_hasField(_mi_camera_t *camera, const char *reg, const char *field)
{
    return mi_ExistsBitfield(camera, reg, field) != 0;
}

void wexlan_preface(const smia_write_t &w, const smia_alias_t *rows, int count, bool twins)
{
    // A trial write must leave no trace: counting it would put the running checksum out of step
    // with what the sensor received.
    if (w.testOnly)
        return;
    smia_markStale(w, rows, count);
    if (twins)
        smia_markTwin(w);
    feed_checksum(w);
}

unsigned wexlan_regControl(const wexlan_hook_t &hook, _mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                           mi_u32 newValue, mi_u32 mask, int testOnly)
{
    // The handlers use the camera and its sensor without checking, so this is where null has to be
    // caught.
    if (!record || !record->camera || !record->camera->sensor || !reg)
        return 0;
    const smia_write_t w{record, record->camera, reg, oldValue, newValue, mask, testOnly, nullptr};
    wexlan_preface(w, hook.stale, hook.staleCount, hook.twins);
    for (int i = 0; i < hook.handlerCount; ++i)
        if (wexlan_named(w, hook.handlers[i].name))
            return hook.handlers[i].handler(w);
    return 0;
}

namespace {

// Compares with the limit register's default, not its present value. The limit itself is in range:
// with 1280, a write of 1280 gives 0 and 1281 gives 0x20.
unsigned beyond_limit(const smia_write_t &w, const char *reserved, const char *max, mi_u32 fallback)
{
    mi_u32 limit = fallback;
    if (mi_ExistsRegister(w.camera, reserved))
        limit = _getRegDefault(w.camera, reserved);
    else if (mi_ExistsRegister(w.camera, max))
        limit = _getRegDefault(w.camera, max);
    return w.newValue > limit ? 0x20 : 0;
}

} // namespace

void wexlan_push(const smia_write_t &w, const wexlan_size_t &size)
{
    mi_updateFrameSize(w.camera, static_cast<mi_u32>(size.width), static_cast<mi_u32>(size.height), 0, 0);
}

unsigned wexlan_geometryAndPush(const smia_write_t &w, const wexlan_family_t &f)
{
    // The size is computed for a trial write too, since its flags are the answer.
    const wexlan_size_t size = f.dims(w, false);
    if (!w.testOnly)
        wexlan_push(w, size);
    return size.flags;
}

void wexlan_refresh(const smia_write_t &w, const wexlan_family_t &f)
{
    f.colourFacts(w.record);
    f.rxFacts(w.record);
}

unsigned wexlan_xAddress(const smia_write_t &w, const wexlan_family_t &f)
{
    if (w.oldValue == w.newValue)
        return 0;
    return beyond_limit(w, "RESERVED_PARAM_1184", "X_ADDR_MAX", f.limitX) | wexlan_geometryAndPush(w, f);
}

unsigned wexlan_yAddress(const smia_write_t &w, const wexlan_family_t &f)
{
    if (w.oldValue == w.newValue)
        return 0;
    return beyond_limit(w, "RESERVED_PARAM_1186", "Y_ADDR_MAX", f.limitY) | wexlan_geometryAndPush(w, f);
}

unsigned wexlan_oddIncrement(const smia_write_t &w, const wexlan_family_t &f)
{
    if (w.oldValue == w.newValue)
        return 0;
    // With a limit of 8, an increment of 3 passes, while 2 (even) and 9 (too large) both give
    // 0x20.
    const unsigned range = (w.newValue & 1) && w.newValue < f.incrementLimit ? 0 : 0x20;
    return range | wexlan_geometryAndPush(w, f);
}

unsigned wexlan_resetRegister(const smia_write_t &w, const wexlan_family_t &f)
{
    const bool reset = (w.newValue & _get_bitfieldmask(w.reg, "RESET")) != 0;
    // Has to come before the geometry, which after a reset is read from the registers and would
    // otherwise use cached values from before it.
    if (reset)
        mi_InvalidateRegCache(w.camera);
    const wexlan_size_t size = f.dims(w, reset);
    // The depth function applies its result itself unless testing, so it runs ahead of the facts
    // refresh.
    const wexlan_depth_t depth = f.depth(w);
    if (!w.testOnly) {
        wexlan_push(w, size);
        wexlan_refresh(w, f);
    }
    // After a reset 0x41 replaces the geometry's flags, but those of the depth are kept.
    return (reset ? 0x41 : size.flags) | depth.flags;
}

unsigned wexlan_colourHook(const smia_write_t &w, const wexlan_family_t &f)
{
    if (!w.testOnly)
        f.colourFacts(w.record);
    return 0;
}

unsigned wexlan_rxHook(const smia_write_t &w, const wexlan_family_t &f)
{
    if (!w.testOnly)
        f.rxFacts(w.record);
    return 0;
}

unsigned wexlan_darkControl(const smia_write_t &w, const wexlan_family_t &f)
{
    const unsigned flags = smia_changed(w, 0x1A80) ? wexlan_geometryAndPush(w, f) : 0;
    if (!w.testOnly)
        f.colourFacts(w.record);
    return flags;
}

unsigned wexlan_trueBayer(const smia_write_t &w, const wexlan_family_t &f)
{
    return smia_changed(w, _get_bitfieldmask(w.reg, "TRUE_BAYER")) ? wexlan_geometryAndPush(w, f) : 0;
}

unsigned wexlan_pll(const smia_write_t &w)
{
    if (w.oldValue == w.newValue)
        return 0;
    // A sensor without the bypass field counts as not bypassed, so a change there gives 0x80.
    const bool bypassed = wexlan_hasField(w.camera, "EMBEDDED_DATA_CTRL", "PLL_BYPASS") &&
                          smia_read(w.camera, "EMBEDDED_DATA_CTRL:PLL_BYPASS") != 0;
    return bypassed ? 0 : 0x80;
}

unsigned wexlan_depthAndFacts(const smia_write_t &w, const wexlan_family_t &f, mi_u32 bits, bool tavu)
{
    if (!smia_changed(w, bits))
        return 0;
    // Called for trial writes as well, to get the flags; the function itself checks testOnly
    // before applying anything.
    const wexlan_depth_t depth = f.depth(w);
    if (!w.testOnly) {
        if (tavu)
            mi_setMode(w.camera, MI_TAVU, static_cast<mi_u32>(depth.hdr));
        wexlan_refresh(w, f);
    }
    return depth.flags;
}

// Compares with the sensor's stored depth, so it must be called before the new depth is applied.
// From 12 to 16 bits gives 0, from 16 to 20 gives 1, from 20 to 17 gives 0.
unsigned wexlan_crosses16(_mi_camera_t *camera, int bits)
{
    const bool wide = bits > 16, wasWide = camera->sensor->pixel_bits > 16;
    return wide != wasWide ? 1 : 0;
}

void wexlan_applyType(_mi_camera_t *camera, int bits, int hdr, const wexlan_type_row_t *rows, int count)
{
    for (int i = 0; i < count; ++i) {
        if (rows[i].bits != bits)
            continue;
        mi_updateShared(camera->sensor->image_type, hdr ? rows[i].hdrType : rows[i].type);
        // The zeros leave width and height unchanged.
        mi_updateFrameSize(camera, 0, 0, rows[i].bitsPerClock, rows[i].clocksPerPixel);
        return;
    }
}

// PARALLEL_EN is preferred, and BIT_7 is the fallback for descriptions that do not name the field.
// The result is a string literal, so the caller must not free it.
const char *wexlan_parallelField(_mi_camera_t *camera)
{
    if (wexlan_hasField(camera, "RESET_REGISTER", "PARALLEL_EN"))
        return "RESET_REGISTER:PARALLEL_EN";
    if (wexlan_hasField(camera, "RESET_REGISTER", "BIT_7"))
        return "RESET_REGISTER:BIT_7";
    return nullptr;
}

void wexlan_setCurve(misc_decompand_t *d, int inBits, int outBits, std::initializer_list<wexlan_knee_t> points,
                     int64_t restOut)
{
    d->in_bits = inBits;
    d->out_bits = static_cast<mi_u32>(outBits);
    // Counts segments, one less than the points: three knees give 2, and slots 3 to 7 are then
    // filled by the loop at the end.
    d->in_use = static_cast<int32_t>(points.size()) - 1;
    int k = 0;
    for (const wexlan_knee_t &p : points) {
        if (k == 8)
            break;
        d->knee_in[k] = static_cast<mi_u32>(p.in);
        d->knee_out[k] = static_cast<int32_t>(p.out);
        // There are eight knees but only seven slopes, one between each two neighbours.
        if (k < 7)
            d->slope[k] = static_cast<int32_t>(p.slope);
        ++k;
    }
    for (; k < 8; ++k) {
        // As an unsigned value this is the largest input, so the unused knees lie above the real
        // ones.
        d->knee_in[k] = static_cast<mi_u32>(-1);
        d->knee_out[k] = static_cast<int32_t>(restOut);
        if (k < 7)
            d->slope[k] = 0;
    }
}

// The caller owns the record and hands it to wexlan_restore, which frees it. Null means there was
// no camera, no memory or a failed save, and nothing is left to free.
void *wexlan_save(_mi_sensorControl_t *record, std::initializer_list<const char *> names)
{
    if (!record || !record->camera)
        return nullptr;
    still_saved_t *saved = still_newSaved(0);
    if (!saved)
        return nullptr;
    const auto rows = saved_rows(names);
    if (still_saveRows(record->camera, saved, rows.data(), static_cast<int>(rows.size())))
        return saved;
    free(saved);
    return nullptr;
}

void wexlan_restore(_mi_sensorControl_t *record, void **saved, std::initializer_list<const char *> names,
                    mi_regList_t *list)
{
    if (!record || !saved || !*saved)
        return;
    auto *s = static_cast<still_saved_t *>(*saved);
    // Rebuilt from the names, not stored in the record, so a reordered list would put values into
    // the wrong registers.
    const auto rows = saved_rows(names);
    still_restoreRows(record->camera, s, rows.data(), static_cast<int>(rows.size()), list);
    free(s);
    *saved = nullptr;
}

bool wexlan_fullWindow(_mi_camera_t *camera, const char *between, mi_regList_t *list)
{
    mi_u32 xInc = 0, yInc = 0, xEnd = 0, yEnd = 0;
    // A window computed from a failed read would shrink or tear the frame.
    for (auto [name, value] : {std::pair{"X_ODD_INC", &xInc}, {"Y_ODD_INC", &yInc}, {"X_ADDR_END", &xEnd},
                               {"Y_ADDR_END", &yEnd}})
        if (misc_readChecked(camera, name, false, value) != MI_CAMERA_SUCCESS)
            return false;
    still_appendIfExists(camera, list, "X_ODD_INC", 1);
    still_appendIfExists(camera, list, "Y_ODD_INC", 1);
    if (between && smia_exists(camera, between))
        still_append(list, between, 0);
    // With an increment above 1, the end address is the first of the last group read. An end of
    // 1277 with increment 3 becomes 1279, which takes in the two skipped columns; with increment 1
    // it does not move.
    still_append(list, "X_ADDR_END", xEnd + xInc - 1);
    still_append(list, "Y_ADDR_END", yEnd + yInc - 1);
    still_append(list, "LINE_LENGTH_PCK", _getRegDefault(camera, "LINE_LENGTH_PCK"));
    return true;
}

void wexlan_snapshotWindow(_mi_sensorControl_t *record, const char *between, mi_regList_t *list)
{
    // Noted before the shutter is appended, so that a failed window read takes the shutter writes
    // back as well and the still does not end up half prepared.
    const mi_u32 before = list ? list->count : 0;
    wexlan_snapshotShutter(record, list);
    if (!wexlan_fullWindow(record->camera, between, list)) {
        wexlan_dropFrom(list, before);
        return;
    }
    // Released last, after the window and shutter writes are in the list, so that they can take
    // effect together.
    still_appendIfExists(record->camera, list, "RESET_REGISTER:GROUPED_PARAMETER_HOLD", 0);
}

void wexlan_dropFrom(mi_regList_t *list, mi_u32 count)
{
    // The count is only ever lowered; a list already at or below it stays as it is.
    if (list && list->count > count)
        list->count = count;
}

void wexlan_snapshotShutter(_mi_sensorControl_t *record, mi_regList_t *list)
{
    _mi_camera_t *cam = record->camera;
    // The register's existence is tested first because the lookup result is dereferenced right
    // after. With a flash lamp set, nothing is appended.
    const bool writable = record->flash_lamp == 0 && mi_ExistsRegister(cam, record->integ_reg) &&
                          mi_FindRegister(cam, record->integ_reg)->rw == MI_RW_READWRITE;
    if (writable)
        misc_setSnapshotShutterWidth(record, misc_getShutterWidth(record),
                                     static_cast<int32_t>(misc_getShutterDelay(record)), list);
}
