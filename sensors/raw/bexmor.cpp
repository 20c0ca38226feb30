/*
 * Keeps the camera's frame size, zoom and colour-pipe facts in step with writes to the sensor's
 * registers. regControl_Bexmor packs each write into a Write, whose pending value stands in for
 * reads of the register being written, and hands it to the handler chosen by register name. The
 * geometry handlers work out width and height from the read mode, window size, dark lines and
 * border, push them to the camera unless testOnly is set, and return flag bits. The functions
 * after the hook answer queries or fill the record straight from the registers.
 */
#include "bexmor.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>
#include <string>

namespace {

constexpr const char *kContext = "CONTEXT_CONTROL:READ_MODE_CONTEXT";

// The context in force is read from the chip each time: a still may have
// switched it behind the cache.
bool context_b(_mi_camera_t *cam)
{
    return _readRegister(cam, kContext, nullptr, 0) != 0;
}

const char *read_mode(bool contextB)
{
    return contextB ? "READ_MODE_B" : "READ_MODE_A";
}

struct Mode {
    int cs = 0, rs = 0;
    bool bin = false;
    bool oversized = false, showBorder = false;
};

// rm selects the context for skip and binning only; the oversize and border switches come from
// READ_MODE_B whichever context is asked for.
Mode skips_of(_mi_camera_t *cam, const bexmor_pending_t &p, const char *rm)
{
    Mode m;
    m.cs = bexmor_skipFactor(bexmor_input(cam, p, rm, "COLUMN_SKIP"), bexmor_input(cam, p, rm, "COLUMN_SKIP_EN"));
    m.rs = bexmor_skipFactor(bexmor_input(cam, p, rm, "ROW_SKIP"), bexmor_input(cam, p, rm, "ROW_SKIP_EN"));
    m.bin = bexmor_input(cam, p, rm, "BIN_EN") != 0;
    m.oversized = bexmor_input(cam, p, "READ_MODE_B", "OVER_SIZED") != 0;
    m.showBorder = bexmor_input(cam, p, "READ_MODE_B", "SHOW_BORDER") != 0;
    return m;
}

int64_t border(const Mode &m)
{
    // The border counts only on an oversized frame. The same 8 is added to the width and to the
    // height.
    return m.oversized && m.showBorder ? 8 : 0;
}

int64_t dark_cols(_mi_camera_t *cam, const bexmor_pending_t &p, const Mode &m)
{
    if (!bexmor_input(cam, p, "DARK_ROWS_COLS_REG", "DARK_COLS_SHOW") ||
        !bexmor_input(cam, p, "DARK_ROWS_COLS_REG", "DARK_COLS_ENABLE"))
        return 0;
    // Columns appear only when both switches above are on. An oversized frame without its border
    // adds 4 more, 26 in place of 22, as dark_rows does with its own 4.
    return m.oversized && !m.showBorder ? 26 : 22;
}

// Example with DARK_ROWS_NUM 7 in both registers, binning on and the extra reset on: the top gives
// 2 + (8 >> 1) = 6, the bottom gives 7 + 3 = 10, so 16 rows, or 20 when oversized without a
// border.
int64_t dark_rows(_mi_camera_t *cam, const bexmor_pending_t &p, const Mode &m)
{
    bool top = bexmor_input(cam, p, "DARK_ROWS_COLS_REG", "DARK_ROWS_SHOW") != 0;
    bool bottom = bexmor_input(cam, p, "DARK_ROWS_BOTTOM_REG", "DARK_ROWS_SHOW") &&
                  bexmor_input(cam, p, "DARK_ROWS_BOTTOM_REG", "DARK_ROWS_ENABLE");
    bool extra = bexmor_input(cam, p, "EXTRA_RESET_REG", "EXTRA_RST_EN") != 0;
    // The extra reset adds rows only beside a visible dark block; alone it leaves the height
    // unchanged.
    if (!top && !bottom)
        return 0;
    int64_t rows = 0;
    if (top)
        rows += (extra ? 2 : 0) + ((bexmor_input(cam, p, "DARK_ROWS_COLS_REG", "DARK_ROWS_NUM") + 1) >> m.bin);
    if (bottom)
        rows += bexmor_input(cam, p, "DARK_ROWS_BOTTOM_REG", "DARK_ROWS_NUM") + (extra ? 3 : 1);
    return rows + (m.oversized && !m.showBorder ? 4 : 0);
}

int64_t width_of(_mi_camera_t *cam, const bexmor_pending_t &p, const Mode &m)
{
    return dark_cols(cam, p, m) + bexmor_scaled(bexmor_input(cam, p, "COL_WINDOW_SIZE_REG", ""), m.cs, m.bin) +
           border(m);
}

int64_t height_of(_mi_camera_t *cam, const bexmor_pending_t &p, const Mode &m)
{
    return dark_rows(cam, p, m) + bexmor_scaled(bexmor_input(cam, p, "ROW_WINDOW_SIZE_REG", ""), m.rs, m.bin) +
           border(m);
}

void push(_mi_camera_t *cam, int64_t width, int64_t height)
{
    // Sizes are computed in 64 bits and clamped here, so a negative result becomes 0 and a huge
    // one INT32_MAX instead of wrapping in the cast. Callers pass 0 for a side they did not
    // compute.
    auto fit = [](int64_t v) { return static_cast<mi_u32>(std::clamp<int64_t>(v, 0, INT32_MAX)); };
    mi_updateFrameSize(cam, fit(width), fit(height), 0, 0);
}

bool is(const _mi_reg_data_t *reg, const char *name)
{
    return osal_stricmp(reg->unique_desc, name) == 0;
}

// The raw old and new values serve the change tests, while pending carries the merged value that
// geometry is computed from. regControl_Bexmor fills the members by position, so their order
// matters.
struct Write {
    _mi_sensorControl_t *record;
    _mi_camera_t *cam;
    const _mi_reg_data_t *reg;
    mi_u32 oldValue, newValue, mask;
    int testOnly;
    bexmor_pending_t pending;

    bool changed(const char *field) const { return bexmor_changed(reg, oldValue, newValue, mask, field); }
};

unsigned reset_reg(const Write &w)
{
    unsigned r = 0;
    auto bit = [&](const char *field) { return _bitValue(w.newValue, _get_bitfieldmask(w.reg, field)) != 0; };
    if (w.changed("RESET")) {
        if (bit("RESET")) {
            r = 0x2;
        } else {
            // Geometry is rebuilt when RESET is released, not when it is set.
            r = 0x45;
            if (!w.testOnly) {
                // A null reg matches no register name, so every input below is read from the
                // camera rather than taken from this write.
                bexmor_pending_t none{};
                Mode m = skips_of(w.cam, none, read_mode(context_b(w.cam)));
                w.cam->sensor->zoom = 1;
                push(w.cam, width_of(w.cam, none, m), height_of(w.cam, none, m));
                _getColorpipeRelated_Bexmor(w.record);
            }
        }
    }
    // Either bit still set wins: clearing STANDBY while OUTPUT_DISABLE stays 1 gives 0x2, and 0x4
    // needs both at 0.
    if (w.changed("STANDBY") || w.changed("OUTPUT_DISABLE"))
        r |= bit("STANDBY") || bit("OUTPUT_DISABLE") ? 0x2 : 0x4;
    // CHIP_ENABLE has the opposite sense to the two bits above. The flags are ORed, so one write
    // can return both 0x2 and 0x4.
    if (w.changed("CHIP_ENABLE"))
        r |= bit("CHIP_ENABLE") ? 0x4 : 0x2;
    return r;
}

bool skip16(const Mode &m, int skip)
{
    return m.bin && skip == 16;
}

// The column, row and binning steps both read-mode registers share.
unsigned skip_steps(const Write &w, const Mode &m, bool binStep)
{
    unsigned r = 0;
    if (w.changed("COLUMN_SKIP") || w.changed("COLUMN_SKIP_EN")) {
        int64_t width = width_of(w.cam, w.pending, m);
        // 0x1 reports a geometry change; 0x10 is added for a zero width or for binning combined
        // with skip 16, so 0x11 is both.
        r = skip16(m, m.cs) || width == 0 ? 0x11 : 0x1;
        if (!w.testOnly)
            push(w.cam, width, 0);
    }
    if (w.changed("ROW_SKIP") || w.changed("ROW_SKIP_EN")) {
        int64_t height = height_of(w.cam, w.pending, m);
        // ORed in so that the column result survives when one write changes both skips.
        r |= (height == 0 || skip16(m, m.rs) ? 0x10 : 0) | 0x1;
        if (!w.testOnly)
            push(w.cam, 0, height);
    }
    if (binStep && w.changed("BIN_EN")) {
        int64_t width = width_of(w.cam, w.pending, m), height = height_of(w.cam, w.pending, m);
        r |= (skip16(m, m.cs) || skip16(m, m.rs) || width == 0 || height == 0 ? 0x10 : 0) | 0x1;
        if (!w.testOnly)
            push(w.cam, width, height);
    }
    return r;
}

unsigned read_mode_a(const Write &w)
{
    // Context A's settings do not shape the frame while B is in force, so the write has no effect
    // on the size until context_control switches back.
    if (context_b(w.cam))
        return 0;
    return skip_steps(w, skips_of(w.cam, w.pending, "READ_MODE_A"), true);
}

unsigned read_mode_b(const Write &w)
{
    const bool contextB = context_b(w.cam);
    Mode m = skips_of(w.cam, w.pending, "READ_MODE_B");
    // The handler carries on in context A because this register also holds the oversize, border
    // and zoom fields. The skip factors are then taken from READ_MODE_A, and the BIN_EN step is
    // left out.
    if (!contextB) {
        Mode a = skips_of(w.cam, w.pending, "READ_MODE_A");
        m.cs = a.cs;
        m.rs = a.rs;
    }
    unsigned r = skip_steps(w, m, contextB);
    if (w.changed("OVER_SIZED") || w.changed("SHOW_BORDER")) {
        int64_t width = width_of(w.cam, w.pending, m), height = height_of(w.cam, w.pending, m);
        r |= (width == 0 || height == 0 ? 0x10 : 0) | 0x1;
        if (!w.testOnly)
            push(w.cam, width, height);
    }
    if (!w.changed("ZOOM") && !w.changed("ZOOM_EN"))
        return r;
    if (!w.testOnly) {
        int zoom = bexmor_skipFactor(bexmor_input(w.cam, w.pending, "READ_MODE_B", "ZOOM"),
                                     bexmor_input(w.cam, w.pending, "READ_MODE_B", "ZOOM_EN"));
        // ZOOM is coded like a skip, so an enabled value of 1 means 4; disabled or out of range
        // gives 0, stored as 1. It is stored before the size update, which carries no new width or
        // height.
        w.cam->sensor->zoom = zoom ? static_cast<mi_u32>(zoom) : 1;
        mi_updateFrameSize(w.cam, 0, 0, 0, 0);
    }
    return r | 0x1;
}

bool shows_dark_rows(const Write &w)
{
    return bexmor_input(w.cam, w.pending, w.reg->unique_desc, "DARK_ROWS_SHOW") != 0;
}

unsigned dark_rows_cols(const Write &w)
{
    // A new row count matters only if the rows are shown once this write is in; shows_dark_rows
    // looks at the pending value, so a write that sets both fields is judged by its result.
    bool acts = (w.changed("DARK_ROWS_NUM") && shows_dark_rows(w)) || w.changed("DARK_ROWS_SHOW") ||
                w.changed("DARK_COLS_SHOW") || w.changed("DARK_COLS_ENABLE");
    if (!acts)
        return 0;
    if (!w.testOnly) {
        Mode m = skips_of(w.cam, w.pending, read_mode(context_b(w.cam)));
        push(w.cam, width_of(w.cam, w.pending, m), height_of(w.cam, w.pending, m));
    }
    return 0x1;
}

// The height alone follows the bottom dark rows and the extra reset.
unsigned height_only(const Write &w, bool acts)
{
    if (!acts)
        return 0;
    if (!w.testOnly)
        push(w.cam, 0, height_of(w.cam, w.pending, skips_of(w.cam, w.pending, read_mode(context_b(w.cam)))));
    return 0x1;
}

unsigned context_control(const Write &w)
{
    if (!w.changed("READ_MODE_CONTEXT"))
        return 0;
    if (!w.testOnly) {
        // The context comes from the pending write here. context_b would ask the chip, which may
        // still hold the old context when the hook runs before the write.
        bool contextB = bexmor_input(w.cam, w.pending, "CONTEXT_CONTROL", "READ_MODE_CONTEXT") != 0;
        Mode m = skips_of(w.cam, w.pending, read_mode(contextB));
        push(w.cam, width_of(w.cam, w.pending, m), height_of(w.cam, w.pending, m));
    }
    return 0x1;
}

unsigned window_size(const Write &w, bool rows)
{
    // Bits outside the write mask or the register's own mask are ignored, so a write that changes
    // nothing real returns 0.
    if (!_bitChanged(w.oldValue, w.newValue, w.mask & w.reg->mask))
        return 0;
    Mode m = skips_of(w.cam, w.pending, read_mode(context_b(w.cam)));
    int64_t size = rows ? height_of(w.cam, w.pending, m) : width_of(w.cam, w.pending, m);
    if (!w.testOnly)
        push(w.cam, rows ? 0 : size, rows ? size : 0);
    return rows && size == 0 ? 0x11 : 0x1;
}

} // namespace

// Example with fields 0x0F and 0xF0, old 0x12, new 0x34 and mask 0x0F: the low field changed and
// is taken, the high one is not, giving 0x14. A register without bitfields takes newValue whole,
// with no masking.
mi_u32 bexmor_effective(const _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue, mi_u32 mask)
{
    if (!reg->num_bitfields)
        return newValue;
    mi_u32 v = oldValue;
    for (mi_u32 i = 0; i < reg->num_bitfields; ++i) {
        mi_u32 field = reg->bitfields[i].mask;
        if (_bitChanged(oldValue, newValue, mask & field))
            v = (v & ~field) | (newValue & field);
    }
    return v;
}

mi_u32 bexmor_input(_mi_camera_t *camera, const bexmor_pending_t &pending, const char *reg, const char *field)
{
    if (pending.reg && osal_stricmp(pending.reg->unique_desc, reg) == 0)
        return *field ? _bitValue(pending.value, _get_bitfieldmask(pending.reg, field)) : pending.value;
    // Lookup names have the form REGISTER:FIELD, or the bare register when field is empty.
    std::string name = *field ? std::string(reg) + ":" + field : std::string(reg);
    return misc_readOr0(camera, name.c_str());
}

int bexmor_skipFactor(mi_u32 value, mi_u32 enabled)
{
    static constexpr int kFactors[4] = {2, 4, 8, 16};
    return enabled && value < 4 ? kFactors[value] : 0;
}

int64_t bexmor_scaled(mi_u32 size, int skip, bool bin)
{
    // A factor of 0 means no skip and must not reach the division. Example: size 1280 with skip 4
    // gives 320, and binning halves it to 160; both steps round down.
    int64_t v = skip ? size / static_cast<mi_u32>(skip) : size;
    return bin ? v >> 1 : v;
}

bool bexmor_changed(const _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue, mi_u32 mask, const char *field)
{
    return _bitChanged(oldValue, newValue, mask & _get_bitfieldmask(reg, field)) != 0;
}

unsigned regControl_Bexmor(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor || !reg)
        return 0;
    const Write w{record, cam, reg, oldValue, newValue, mask, testOnly,
                  {reg, bexmor_effective(reg, oldValue, newValue, mask)}};
    if (is(reg, "ROW_WINDOW_SIZE_REG"))
        return window_size(w, true);
    if (is(reg, "COL_WINDOW_SIZE_REG"))
        return window_size(w, false);
    if (is(reg, "RESET_REG"))
        return reset_reg(w);
    if (is(reg, "READ_MODE_A"))
        return read_mode_a(w);
    if (is(reg, "READ_MODE_B"))
        return read_mode_b(w);
    if (is(reg, "DARK_ROWS_COLS_REG"))
        return dark_rows_cols(w);
    if (is(reg, "EXTRA_RESET_REG"))
        return height_only(w, w.changed("EXTRA_RST_EN"));
    if (is(reg, "DARK_ROWS_BOTTOM_REG"))
        return height_only(w, (w.changed("DARK_ROWS_NUM") && shows_dark_rows(w)) || w.changed("DARK_ROWS_SHOW") ||
                                  w.changed("DARK_ROWS_ENABLE"));
    if (is(reg, "CONTEXT_CONTROL"))
        return context_control(w);
    // These registers move the black level or the Bayer phase but not the frame size, so the
    // record is refreshed and no flag is returned.
    if (is(reg, "ROW_NOISE_CONTROL_REG") || is(reg, "COL_WINDOW_START_REG") || is(reg, "ROW_WINDOW_START_REG")) {
        if (!testOnly)
            _getColorpipeRelated_Bexmor(record);
        return 0;
    }
    return 0;
}

int misc_play_capable_Bexmor(_mi_camera_t *camera)
{
    if (_readRegister(camera, "RESET_REG:RESET", nullptr, 1) || _readRegister(camera, "RESET_REG:STANDBY", nullptr, 1))
        return 0;
    return _readRegister(camera, "RESET_REG:SENSOR_DISABLE", nullptr, 1) == 0 ? 1 : 0;
}

int _is_ViewFinder_Bexmor(_mi_camera_t *camera)
{
    return _readRegister(camera, kContext, nullptr, 1) == 0 ? 1 : 0;
}

int _getBayerPattern_Bexmor(_mi_camera_t *camera, unsigned *phase)
{
    // Bit 0 is the parity of the column start and bit 1 that of the row start: column 5 with row 8
    // gives 1, column 5 with row 9 gives 3. Moving the window by an even amount keeps the phase.
    unsigned p = (_readRegister(camera, "COL_WINDOW_START_REG", nullptr, 1) & 1) |
                 ((_readRegister(camera, "ROW_WINDOW_START_REG", nullptr, 1) & 1) << 1);
    if (phase)
        *phase = p;
    return static_cast<int>(p);
}

void _setSnapshotMode_Bexmor(_mi_sensorControl_t *record, int on, double, double, double, double,
                             mi_regList_t *list)
{
    // Turning snapshot mode on when context B is already selected adds nothing to the list;
    // turning it off always appends the switch back to A.
    if (on && !_is_ViewFinder_Bexmor(record->camera))
        return;
    misc_AppendRegListWrite(list, kContext, "", on ? 1 : 0, 1);
}

int _getColorpipeRelated_Bexmor(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    record->true_black_level = static_cast<int32_t>(misc_readOr0(cam, "ROW_NOISE_CONTROL_REG:ROW_NOISE_CONSTANT"));
    const char *enable = "ROW_NOISE_CONTROL_REG:EN_CORRECTION";
    // A sensor whose description has no EN_CORRECTION bit counts as having the correction on.
    record->true_black_enable = misc_has(cam, enable) ? static_cast<int32_t>(misc_readOr0(cam, enable)) : 1;
    unsigned phase = 0;
    _getBayerPattern_Bexmor(cam, &phase);
    record->bayer_pattern = static_cast<int32_t>(phase);
    return 0;
}
