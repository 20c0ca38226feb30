/*
 * Derives the frame size, the optical-black regions and the receiver set-up of the sensor from its
 * registers. A register write goes through oldmap_regControl to the handler its row names; the
 * handlers read a Components set, with the value being written standing in for the cached one, and
 * pass it to geometry and facts, while a read-mode write also runs rx. The size, colour and
 * receiver entry points call the same helpers directly, so a refresh and a write reach the same
 * figures. rederive stops before it changes anything when the write is test-only.
 */
#include "zennik.h"

#include "oldmap_kernel.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"
#include "devicelib/mi_shared.h"

#include <algorithm>

namespace {

// The second optical-black block's line count lives in "FRAME_COMPONENT2"
// alone, so a write of that register and every later read agree.
constexpr const char *kOb2Reg = "FRAME_COMPONENT2";

struct Components {
    int64_t activeX, activeY, ref1, ob1, ob2, ref2, obCols, refCols;
    int64_t b; // 1 when binned, else 2: the black columns come in pairs per bin
};

Components components(const oldmap_write_t &w)
{
    auto r = [&](const char *reg, const char *field = "") { return int64_t{w.read(reg, field)}; };
    return {r("ACTIVE_X_NUM"),
            r("ACTIVE_Y_NUM"),
            r("FRAME_COMPONENT1", "REF1_LENGTH_LINES"),
            r("FRAME_COMPONENT3", "OB1_LENGTH_LINES"),
            r(kOb2Reg, "OB2_LENGTH_LINES"),
            r("FRAME_COMPONENT3", "REF2_LENGTH_LINES"),
            r("ROW_COMPONENT1", "OB_LENGTH_PCK"),
            r("ROW_COMPONENT1", "REF_LENGTH_PCK"),
            (r("ARRAY_CONTROL_MODE", "BINNING_MODE") & 0x2) ? 1 : 2};
}

struct Size {
    int64_t width, height;
};

Size geometry(const Components &c)
{
    // Each black or reference count stands for 2 * b columns, and the sum is rounded up to a
    // multiple of 8. With 4000 active columns, obCols 10, refCols 5 and b 2 it is 20 + 4000 + 40 =
    // 4060, which becomes 4064.
    int64_t width = c.refCols * 2 * c.b + c.activeX + c.obCols * 2 * c.b;
    width = (width + 7) / 8 * 8;
    const int64_t height = c.ob1 + c.ref1 + c.activeY + c.ob2 + c.ref2;
    return {std::max<int64_t>(width, 2), std::max<int64_t>(height, 2)};
}

unsigned differs(_mi_camera_t *camera, Size s)
{
    return s.width != camera->sensor->width || s.height != camera->sensor->height ? 0x1 : 0;
}

void facts(_mi_sensorControl_t *record, const Components &c)
{
    mi_updateShared(record->bayer_pattern, 0);
    mi_updateShared(record->true_black_level, 0);
    mi_updateShared(record->true_black_enable, 0);
    auto fit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // The second black block starts below the first reference lines, the first black block and the
    // active rows. With ref1 2, ob1 10, activeY 3000 and ob2 4, the row ranges are 2 to 12 and
    // 3012 to 3016, ends excluded.
    const int64_t ob2Row = c.ref1 + c.ob1 + c.activeY;
    // region 1 and region 2 interleaved: row starts, row ends, column starts, column ends
    const int64_t ob[8] = {c.ref1, ob2Row, c.ref1 + c.ob1, ob2Row + c.ob2, 0, c.activeX, 0,
                           c.activeX + c.obCols * 2 * c.b};
    for (int i = 0; i < 8; ++i)
        mi_updateShared(record->optical_black[i], fit(ob[i]));
    mi_updateShared(record->gb_b_swap, 1);
    mi_updateShared(record->serial_interface, 0);
}

void rx(const oldmap_write_t &w)
{
    // Only mode 3 picks the first lane setting; mode 2 counts as binned in components too, but
    // keeps 8 here.
    _setWexlanRx(w.camera, w.read("ARRAY_CONTROL_MODE", "BINNING_MODE") == 3 ? 0x10000004u : 8u, 14,
                 MI_RX_WEXLAN_DSLR);
}

// The frame follows a write of the reset, read mode or active size.
unsigned rederive(const oldmap_write_t &w, unsigned answer, bool withRx)
{
    const Components c = components(w);
    const Size s = geometry(c);
    // A fixed answer replaces the comparison, which otherwise has to come before the push so that
    // it sees the size still in force.
    const unsigned flags = answer ? answer : differs(w.camera, s);
    if (w.testOnly)
        return flags;
    oldmap_push(w, s.width, s.height);
    facts(w.record, c);
    if (withRx)
        rx(w);
    return flags;
}

unsigned reset(const oldmap_write_t &w)
{
    if (!_bitValue(w.newValue, _get_bitfieldmask(w.reg, "SOFTWARE_RESET__")))
        return 0x4;
    // No register is carried here, so nothing stands in for the cache and all the components are
    // read from it.
    const oldmap_write_t all{w.record, w.camera, nullptr, 0, 0, 0, w.testOnly, {nullptr, 0}};
    return rederive(all, 0x43, false);
}

unsigned component(const oldmap_write_t &w)
{
    facts(w.record, components(w));
    return 0;
}

unsigned read_mode(const oldmap_write_t &w)
{
    return rederive(w, 0, true);
}

unsigned active(const oldmap_write_t &w)
{
    return rederive(w, 0, false);
}

constexpr oldmap_row_t kZennikRows[] = {
    {"RESET", reset},
    {"ROW_COMPONENT1", component},
    {"FRAME_COMPONENT3", component},
    {"FRAME_COMPONENT2", component},
    {"ARRAY_CONTROL_MODE", read_mode},
    {"ACTIVE_X_NUM", active},
    {"ACTIVE_Y_NUM", active},
};

oldmap_write_t from_cache(_mi_sensorControl_t *record)
{
    return {record, record->camera, nullptr, 0, 0, 0, 0, {nullptr, 0}};
}

} // namespace

unsigned regControl_Zennik(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    return oldmap_regControl(kZennikRows, {}, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_Zennik(_mi_camera_t *camera)
{
    return misc_readOr0(camera, "RESET:SOFTWARE_RESET__") == 1 ? 0 : 1;
}

unsigned _compute_dimensions_Zennik(_mi_camera_t *camera, _mi_reg_data_t *reg, mi_u32 value, int *width,
                                    int *height)
{
    // The record stays null because only reads follow, and a null reg gives a mask of 0.
    const oldmap_write_t w{nullptr, camera, reg, value, value, reg ? reg->mask : 0, 1, {reg, value}};
    const Size s = geometry(components(w));
    oldmap_storeSize(s.width, s.height, width, height);
    return differs(camera, s);
}

int _getColorpipeRelated_Zennik(_mi_sensorControl_t *record)
{
    facts(record, components(from_cache(record)));
    return 0;
}

int _getRxRelated_Zennik(_mi_sensorControl_t *record)
{
    rx(from_cache(record));
    return 0;
}

void _setWexlanRx(_mi_camera_t *camera, mi_u32 lanes, mi_u32 bitDepth, mi_u32 mode)
{
    mi_setMode(camera, MI_RX_EMBEDDED_DATA, 0);
    mi_setMode(camera, MI_RX_LANES, lanes);
    mi_setMode(camera, MI_RX_BIT_DEPTH, bitDepth);
    mi_setMode(camera, MI_RX_MODE, mode);
    mi_setMode(camera, MI_RX_SYNC_CODE, 0x9111);
    mi_setMode(camera, MI_RX_MSB_FIRST, 1);
    mi_setMode(camera, MI_RX_TYPE, MI_RX_WEXLAN);
}
