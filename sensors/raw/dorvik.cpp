/*
 * Keeps the frame size, pixel depth, image type and colour settings in step with register writes.
 * Each write is matched by register name to a handler in a table, and the handler derives the new
 * values from an oldmap_write_t, which answers with the written value for its own register and
 * with the present one for others. Handlers push the size or depth, refresh the colour settings
 * where these depend on the register, and return result bits. The stereo sensor has a short table
 * of its own that goes before the plain one.
 */
#include "dorvik.h"

#include "oldmap_kernel.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>

namespace {

constexpr mi_u32 kStereoPart = 28;

// The read mode's bits: the two binning bits of each direction by the
// register's generation, and the dark-pixel switches.
struct ReadModeBits {
    mi_u32 col2 = 0, col4 = 0, row2 = 0, row4 = 0;
    mi_u32 showCols = 0, readCols = 0, showRows = 0, readRows = 0;
};

ReadModeBits read_mode_bits(_mi_camera_t *camera)
{
    ReadModeBits b;
    const _mi_reg_data_t *r = mi_FindRegister(camera, "READ_MODE_REG");
    // Without the register all masks stay 0, which reads as no binning and no dark pixels.
    if (!r)
        return b;
    auto m = [&](const char *field) { return _get_bitfieldmask(r, field); };
    if (camera->sensor->version <= 2) {
        b.col2 = m("BIN2_COL"), b.col4 = m("BIN4_COL"), b.row2 = m("BIN2_ROW"), b.row4 = m("BIN4_ROW");
    } else {
        // bit 0 of each two-bit field bins by 2, bit 1 by 4
        const mi_u32 col = m("BIN_COL"), row = m("BIN_ROW");
        // A mask ANDed with itself shifted right by one leaves its lower bit. For 0x0C that is
        // 0x0C & 0x06 = 0x04 for bin-by-2, and the shift left gives 0x08 for bin-by-4.
        b.col2 = col & (col >> 1), b.col4 = b.col2 << 1;
        b.row2 = row & (row >> 1), b.row4 = b.row2 << 1;
    }
    b.showCols = m("SHOW_DARK_COLS"), b.readCols = m("READ_DARK_COLS");
    b.showRows = m("SHOW_DARK_ROWS"), b.readRows = m("READ_DARK_ROWS");
    return b;
}

bool on(mi_u32 value, mi_u32 mask)
{
    return (value & mask) != 0;
}

// The geometry's inputs from one read-mode value.
struct Binning {
    int colSkip, rowSkip;
    bool darkCols, darkRowsShown;
    bool row2, row4;
};

// Dark pixels count just when they are both read and shown; one of the two bits alone adds nothing
// to the frame.
Binning binning(const ReadModeBits &b, mi_u32 rm)
{
    return {_calcSkip_Dorvik(on(rm, b.col2), on(rm, b.col4)),
            _calcSkip_Dorvik(on(rm, b.row2), on(rm, b.row4)),
            on(rm, b.showCols) && on(rm, b.readCols),
            on(rm, b.showRows) && on(rm, b.readRows),
            on(rm, b.row2),
            on(rm, b.row4)};
}

// Shown dark rows: 2 when binned by 4 alone, else 3.
int dark_rows(const Binning &g)
{
    return g.darkRowsShown ? (g.row4 && !g.row2 ? 2 : 3) : 0;
}

bool stereo(_mi_camera_t *camera)
{
    return camera->sensor->sensor_type == kStereoPart;
}

// The stereo form sends both sensors side by side unless one is chosen.
int64_t layout(_mi_camera_t *camera, mi_u32 pallet, int64_t width)
{
    if (!stereo(camera) || pallet == 1 || pallet == 2)
        return width;
    // Setting 3 puts two more columns between or beside the two images: a width of 752 gives 1506,
    // against 1504 for the other side-by-side settings.
    return pallet == 3 ? 2 * width + 2 : 2 * width;
}

int64_t width_of(const oldmap_write_t &w, int colSkip, bool darkCols)
{
    return layout(w.camera, w.read("OUTPUT_DATA_SELECT", "PALLET2_OUTPUT"),
                  computeWidth_Dorvik(w.read("COL_WINDOW_SIZE_REG"), colSkip, darkCols));
}

int64_t height_of(const oldmap_write_t &w, int rowSkip, int darkRows)
{
    return computeHeight_Dorvik(w.read("ROW_WINDOW_SIZE_REG"), rowSkip, darkRows,
                                w.read("CONTROL_MODE_REG", "SCAN_MODE"));
}

// Width and height from the registers, the written one standing in.
struct Size {
    int64_t width, height;
};

Size size_of(const oldmap_write_t &w)
{
    const Binning g = binning(read_mode_bits(w.camera), w.read("READ_MODE_REG"));
    // The dark rows come from the cached read mode, not from the write in hand. That is why
    // read_mode, whose write can change them, computes its height with a count of its own.
    return {width_of(w, g.colSkip, g.darkCols), height_of(w, g.rowSkip, get_dark_rows(w.camera))};
}

// Settings 2 and 3 send 10 bits and 0 sends 8. Setting 1 and values above 3 have no depth here and
// give 0.
int compression_bits(mi_u32 v)
{
    static constexpr int kBits[] = {8, 0, 10, 10};
    return v < 4 ? kBits[v] : 0;
}

unsigned refresh(const oldmap_write_t &w, unsigned result)
{
    return oldmap_refresh(w, _getColorpipeRelated_Dorvik, result);
}

// A window register governs one direction, so the other is passed as 0, here and in col_size.
unsigned row_size(const oldmap_write_t &w)
{
    return oldmap_windowSize(w, 0, size_of(w).height);
}

unsigned col_size(const oldmap_write_t &w)
{
    return oldmap_windowSize(w, size_of(w).width, 0);
}

unsigned control_mode(const oldmap_write_t &w)
{
    unsigned r = 0;
    // The scan mode halves the rows but leaves the width alone, so just the height is pushed. The
    // port bits are added whether or not the scan mode changed.
    if (w.changed("SCAN_MODE")) {
        oldmap_push(w, 0, size_of(w).height);
        r = 0x1;
    }
    return r | oldmap_portBits(w);
}

unsigned reset_reg(const oldmap_write_t &w)
{
    bool rederive = false;
    const unsigned r = oldmap_softReset(w, &rederive);
    // The frame is derived again just when oldmap_softReset asks for it; otherwise its result
    // stands alone.
    if (!rederive)
        return r;
    const Size s = size_of(w);
    oldmap_pushDepth(w, s.width, s.height, compression_bits(w.read("DATA_COMPRESSION")), 0);
    _mi_sensor_t *sensor = w.camera->sensor;
    // The image type follows pixel_bits, so it is set after the depth has been pushed.
    sensor->image_type = sensor->pixel_bits == 10 ? MI_BAYER_10 : MI_BAYER_8;
    return refresh(w, 0x45);
}

unsigned read_mode(const oldmap_write_t &w)
{
    const ReadModeBits b = read_mode_bits(w.camera);
    // Works from the pending value, so the skips and dark pixels are those that hold after the
    // write.
    const Binning g = binning(b, w.pending.value);
    // Compares old and new value in the bits that are both written and named in the list, so a
    // write that repeats the same setting counts as no change.
    auto changed = [&](std::initializer_list<mi_u32> masks) {
        mi_u32 m = 0;
        for (mi_u32 x : masks)
            m |= x;
        return _bitChanged(w.oldValue, w.newValue, w.mask & m) != 0;
    };
    unsigned r = 0;
    if (changed({b.col2, b.col4, b.readCols, b.showCols})) {
        oldmap_push(w, width_of(w, g.colSkip, g.darkCols), 0);
        r = 0x1;
    }
    // The two directions are handled apart. A column change pushes the width alone and returns
    // here without a refresh; a row change pushes the height and refreshes the colour settings.
    if (!changed({b.row2, b.row4, b.readRows, b.showRows}))
        return r;
    // unlike the cached count, the write's own count takes any bin-by-4 bit
    const int darkRows = g.darkRowsShown ? (g.row4 ? 2 : 3) : 0;
    oldmap_push(w, 0, height_of(w, g.rowSkip, darkRows));
    return refresh(w, 0x1);
}

// Takes the written bits from the new value and the rest from the old one. With a register mask of
// 3, a write mask of 1, old value 2 and new value 1, the setting becomes 1 | 2 = 3.
mi_u32 compression_value(const oldmap_write_t &w)
{
    const mi_u32 m = w.mask & w.reg->mask;
    return (w.newValue & m) | (w.oldValue & ~m);
}

unsigned data_compression(const oldmap_write_t &w)
{
    if (!w.changed())
        return 0;
    const mi_u32 v = compression_value(w);
    const bool tenBit = v == 2 || v == 3;
    // the first generation also sends 8 bits uncompressed
    const bool supported = tenBit || (v == 0 && w.camera->sensor->version <= 1);
    // The depth is pushed even for an unsupported setting, which the caller sees from the added
    // 0x20 in the result. The size is passed as 0 because compression does not change it.
    oldmap_pushDepth(w, 0, 0, compression_bits(v), 0);
    return supported ? 0x1 : 0x21;
}

unsigned colour(const oldmap_write_t &w)
{
    return refresh(w, 0);
}

// The four colour rows at the end are the registers that _getColorpipeRelated_Dorvik draws on. If
// it comes to read another one, that register needs a row here too.
constexpr oldmap_row_t kDorvikRows[] = {
    {"ROW_WINDOW_SIZE_REG", row_size},
    {"COL_WINDOW_SIZE_REG", col_size},
    {"CONTROL_MODE_REG", control_mode},
    {"RESET_REG", reset_reg},
    {"READ_MODE_REG", read_mode},
    {"MONITOR_MODE_CONTROL", oldmap_monitorMode},
    {"DATA_COMPRESSION", data_compression},
    {"IMAGE_CAPTURE_NUM", oldmap_captureNumber},
    {"LVDS_INTERNAL_SYNC", oldmap_lvdsSync},
    {"NOISE_CONSTANT", colour},
    {"ROW_NOISE_CONTROL", colour},
    {"COL_WINDOW_START_REG", colour},
    {"ROW_WINDOW_START_REG", colour},
};

void push_stereo(const oldmap_write_t &w, int bits)
{
    const Size s = size_of(w);
    oldmap_pushDepth(w, s.width, s.height, bits, 0);
}

// The stereo form answers its reset the other way round: entering the
// reset is what re-derives the frame.
unsigned st_reset_reg(const oldmap_write_t &w)
{
    if (!w.changed("SOFT_RESET") || !w.effective("SOFT_RESET"))
        return 0;
    push_stereo(w, 0);
    return refresh(w, 0x45);
}

// An entry with this handler keeps the write from reaching the plain table, whose handler would
// set a depth or sync mode that does not fit the stereo output.
unsigned nothing(const oldmap_write_t &)
{
    return 0;
}

unsigned output_select(const oldmap_write_t &w)
{
    if (!w.changed("PALLET2_OUTPUT"))
        return 0;
    const mi_u32 v = w.effective("PALLET2_OUTPUT");
    const bool single = v == 1 || v == 2;
    // A test call must leave the sensor unchanged, so the type is set for a real write alone.
    if (!w.testOnly)
        w.camera->sensor->image_type = single ? MI_BAYER_10 : MI_BAYER_STEREO;
    // One sensor sends 10 bits at the plain width, both together 16 bits at double width: 752
    // columns become 752 at 10 bits or 1504 at 16.
    push_stereo(w, single ? 10 : 16);
    return 0x1;
}

// Looked up before kDorvikRows, so these four replace the plain handlers of the same name, and
// other registers such as READ_MODE_REG fall through to them.
constexpr oldmap_row_t kDorvikSTRows[] = {
    {"RESET_REG", st_reset_reg},
    {"DATA_COMPRESSION", nothing},
    {"LVDS_INTERNAL_SYNC", nothing},
    {"OUTPUT_DATA_SELECT", output_select},
};

} // namespace

int _calcSkip_Dorvik(int bin2, int bin4)
{
    return bin2 ? 2 : bin4 ? 4 : 0;
}

// The 18 dark columns are binned along with the image, so they are added before the division: (752
// + 18) / 2 = 385. A skip of 0 divides nothing.
mi_u32 computeWidth_Dorvik(mi_u32 size, int skip, int darkColumns)
{
    const mi_u32 n = size + (darkColumns ? 18 : 0);
    return skip > 0 ? n / static_cast<mi_u32>(skip) : n;
}

// Scan mode 3 ignores the binning but still halves the rows, and dark rows are added last,
// undivided. With 480 rows, skip 2 and 3 dark rows, mode 0 gives 243, mode 1 gives 123 and mode 3
// gives 243.
mi_u32 computeHeight_Dorvik(mi_u32 size, int skip, int darkRows, mi_u32 scanMode)
{
    mi_u32 rows = size;
    if (scanMode != 3 && skip > 0)
        rows /= static_cast<mi_u32>(skip);
    if (scanMode)
        rows /= 2;
    return rows + static_cast<mi_u32>(darkRows);
}

int get_dark_rows(_mi_camera_t *camera)
{
    return dark_rows(binning(read_mode_bits(camera), misc_readOr0(camera, "READ_MODE_REG")));
}

void _computeDimensions_DorvikST(_mi_camera_t *camera, int *width, int *height)
{
    // A write that names no register, so each input is read from the camera. The record is null,
    // so this value must not go to a handler that refreshes the colour settings.
    const oldmap_write_t all{nullptr, camera, nullptr, 0, 0, 0, 1, {nullptr, 0}};
    const Size s = size_of(all);
    oldmap_storeSize(s.width, s.height, width, height);
}

unsigned regControl_Dorvik(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    return oldmap_regControl(kDorvikRows, {}, record, reg, oldValue, newValue, mask, testOnly);
}

unsigned regControl_DorvikST(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                             mi_u32 mask, int testOnly)
{
    return oldmap_regControl(kDorvikSTRows, kDorvikRows, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_Dorvik(_mi_camera_t *camera)
{
    return oldmap_softResetClear(camera);
}

int misc_play_capable_DorvikST(_mi_camera_t *camera)
{
    return oldmap_softResetClear(camera);
}

int _getBayerPattern_Dorvik(_mi_camera_t *camera, unsigned *phase)
{
    return oldmap_evenPhase(camera, "COL_WINDOW_START_REG", "ROW_WINDOW_START_REG", phase);
}

int _getColorpipeRelated_Dorvik(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    record->true_black_level = static_cast<int32_t>(misc_readOr0(cam, "NOISE_CONSTANT"));
    // Black-level correction counts as on unless the sensor has an enable bit that says otherwise.
    record->true_black_enable = 1;
    if (misc_has(cam, "ROW_NOISE_CONTROL:NOISE_CORR_EN"))
        record->true_black_enable = static_cast<int32_t>(misc_readOr0(cam, "ROW_NOISE_CONTROL:NOISE_CORR_EN"));
    unsigned phase = 0;
    _getBayerPattern_Dorvik(cam, &phase);
    record->bayer_pattern = static_cast<int32_t>(phase);
    return 0;
}

int _getColorpipeRelated_DorvikST(_mi_sensorControl_t *record)
{
    return _getColorpipeRelated_Dorvik(record);
}
