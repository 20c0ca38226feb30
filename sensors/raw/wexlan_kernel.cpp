#include "wexlan_kernel.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_reglookup.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <vector>

namespace {

constexpr const char *kChecksumRegister = "I2C_WRT_CHECKSUM";

void feed_checksum(const smia_write_t &w)
{
    const misc_checksum_functions_t &crc = w.record->checksum_functions;
    if (wexlan_named(w, kChecksumRegister)) {
        if (crc.reset)
            crc.reset(w.record);
    } else if (crc.calculate) {
        crc.calculate(w.record, w.reg->reg_addr & 0xFFFF, w.newValue & 0xFFFF);
    }
}

std::vector<still_saved_row_t> saved_rows(std::initializer_list<const char *> names)
{
    std::vector<still_saved_row_t> rows;
    int word = 0;
    for (const char *name : names) {
        if (word == STILL_SAVED_WORDS)
            break;
        rows.push_back({word++, {name, nullptr}, false, strcasecmp(name, "READ_MODE") == 0});
    }
    return rows;
}

} // namespace

bool wexlan_named(const smia_write_t &w, const char *name)
{
    return w.reg && strcasecmp(w.reg->unique_desc, name) == 0;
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
    if (wexlan_named(w, reg))
        return _bitValue(w.newValue, _get_bitfieldmask(w.reg, field));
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
    if (w.testOnly)
        return;
    smia_markStale(w, rows, count);
    if (twins)
        smia_markTwin(w);
    feed_checksum(w);
}

unsigned wexlan_beyondLimit(const smia_write_t &w, const char *reserved, const char *max, mi_u32 fallback)
{
    mi_u32 limit = fallback;
    if (mi_ExistsRegister(w.camera, reserved))
        limit = _getRegDefault(w.camera, reserved);
    else if (mi_ExistsRegister(w.camera, max))
        limit = _getRegDefault(w.camera, max);
    return w.newValue > limit ? 0x20 : 0;
}

unsigned wexlan_crosses16(_mi_camera_t *camera, int bits)
{
    const bool wide = bits > 16, wasWide = camera->sensor->pixel_bits > 16;
    return wide != wasWide ? 1 : 0;
}

void wexlan_setCurve(misc_decompand_t *d, int inBits, int outBits, std::initializer_list<wexlan_knee_t> points,
                     int64_t restOut)
{
    d->in_bits = inBits;
    d->out_bits = static_cast<mi_u32>(outBits);
    d->in_use = static_cast<int32_t>(points.size()) - 1;
    int k = 0;
    for (const wexlan_knee_t &p : points) {
        if (k == 8)
            break;
        d->knee_in[k] = static_cast<mi_u32>(p.in);
        d->knee_out[k] = static_cast<int32_t>(p.out);
        if (k < 7)
            d->slope[k] = static_cast<int32_t>(p.slope);
        ++k;
    }
    for (; k < 8; ++k) {
        d->knee_in[k] = static_cast<mi_u32>(-1);
        d->knee_out[k] = static_cast<int32_t>(restOut);
        if (k < 7)
            d->slope[k] = 0;
    }
}

void *wexlan_save(_mi_sensorControl_t *record, std::initializer_list<const char *> names)
{
    if (!record || !record->camera)
        return nullptr;
    still_saved_t *saved = still_newSaved(0);
    if (!saved)
        return nullptr;
    const auto rows = saved_rows(names);
    still_saveRows(record->camera, saved, rows.data(), static_cast<int>(rows.size()));
    return saved;
}

void wexlan_restore(_mi_sensorControl_t *record, void **saved, std::initializer_list<const char *> names,
                    mi_regList_t *list)
{
    if (!record || !saved || !*saved)
        return;
    auto *s = static_cast<still_saved_t *>(*saved);
    const auto rows = saved_rows(names);
    still_restoreRows(record->camera, s, rows.data(), static_cast<int>(rows.size()), list);
    free(s);
    *saved = nullptr;
}

void wexlan_fullWindow(_mi_camera_t *camera, const char *between, mi_regList_t *list)
{
    const mi_u32 xInc = smia_read(camera, "X_ODD_INC"), yInc = smia_read(camera, "Y_ODD_INC");
    const mi_u32 xEnd = smia_read(camera, "X_ADDR_END"), yEnd = smia_read(camera, "Y_ADDR_END");
    still_append(list, "X_ODD_INC", 1);
    still_append(list, "Y_ODD_INC", 1);
    if (between && smia_exists(camera, between))
        still_append(list, between, 0);
    still_append(list, "X_ADDR_END", xEnd + xInc - 1);
    still_append(list, "Y_ADDR_END", yEnd + yInc - 1);
    still_append(list, "LINE_LENGTH_PCK", _getRegDefault(camera, "LINE_LENGTH_PCK"));
}
