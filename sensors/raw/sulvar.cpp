/*
 * Turns register writes of two older-map sensors into frame-size updates, colour facts and flag
 * bits. Each sensor has a table pairing register names with handlers, which oldmap_regControl
 * receives together with the write. A geometry handler recomputes the width or height from the
 * window and skip registers, pushes it and returns flags; where colour facts can move, it ends in
 * oldmap_refresh with the variant's facts function. The skip handlers are shared through a
 * template over Variant, while the reset and column-size handlers are separate.
 */
#include "sulvar.h"

#include "oldmap_kernel.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_sensor.h"

namespace {

struct Variant {
    // Sulvar rounds an odd column count up after skipping; Abrolt drops it.
    bool roundsOddWidth;
    int (*facts)(_mi_sensorControl_t *record);
};

// Passed by reference as template arguments, so both must stay constants with static storage.
constexpr Variant kSulvar{true, _getColorpipeRelated_Sulvar};
constexpr Variant kAbrolt{false, _getColorpipeRelated_Abrolt};

// The size register holds the count less one. The sum is done in 64 bits, so 0xFFFFFFFF does not
// wrap to 0. Rounding looks at whether the unskipped count is odd, not at the remainder: size 1280
// with skip 2 gives 1281 / 2 = 640, plus 1 when rounding, but a count of 1282 with skip 4 stays
// 320.
int64_t scaled(mi_u32 size, int skip, bool roundOdd)
{
    int64_t n = int64_t{size} + 1;
    if (!skip)
        return n;
    return n / skip + (roundOdd && (n & 1) ? 1 : 0);
}

// The skip bits are spread over two registers, so the handlers of both READ_MODE_1 and READ_MODE_2
// have to recompute the size.
int col_skip(const oldmap_write_t &w)
{
    return _calcSkip(w.read("READ_MODE_2", "COLUMN_SKIP") != 0, w.read("READ_MODE_1", "COLUMN_SKIP_4") != 0,
                     w.read("READ_MODE_1", "COLUMN_SKIP_8") != 0);
}

int row_skip(const oldmap_write_t &w)
{
    return _calcSkip(w.read("READ_MODE_2", "ROW_SKIP") != 0, w.read("READ_MODE_1", "ROW_SKIP_4") != 0,
                     w.read("READ_MODE_1", "ROW_SKIP_8") != 0);
}

int64_t width_of(const oldmap_write_t &w, const Variant &v)
{
    return scaled(w.read("COL_WINDOW_SIZE_REG"), col_skip(w), v.roundsOddWidth);
}

// Both sensors round odd rows up. The 15 dark rows are added after the division, so skipping does
// not thin them: size 1023 with skip 2 gives 512 + 15 = 527.
int64_t height_of(const oldmap_write_t &w)
{
    return scaled(w.read("ROW_WINDOW_SIZE_REG"), row_skip(w), true) + (w.read("READ_MODE_2", "DARK_ROWS") ? 15 : 0);
}

// Set in the new written bits or in the old value.
bool involved(const oldmap_write_t &w, const char *field)
{
    mi_u32 m = _get_bitfieldmask(w.reg, field);
    // The old value counts too, so a write that clears a skip bit still involves it.
    return _bitValue(w.newValue & w.mask, m) || _bitValue(w.oldValue, m);
}

// The facts are refreshed along with the height because a mirrored read-out takes its row phase
// from start plus window size.
template <const Variant &V> unsigned row_size(const oldmap_write_t &w)
{
    if (!w.changed())
        return 0;
    oldmap_push(w, 0, height_of(w));
    return oldmap_refresh(w, V.facts, 0x1);
}

// There is no test for a change here: writing the same value again still pushes the width and
// refreshes the facts.
unsigned col_size_sulvar(const oldmap_write_t &w)
{
    oldmap_push(w, width_of(w, kSulvar), 0);
    return oldmap_refresh(w, kSulvar.facts, 0x1);
}

// No facts refresh is needed, since this sensor's Bayer phase does not read the column size.
unsigned col_size_abrolt(const oldmap_write_t &w)
{
    if (!w.changed())
        return 0;
    int64_t width = width_of(w, kAbrolt);
    oldmap_push(w, width, 0);
    // An odd width is reported with 0x20: size 1280 unskipped is 1281 columns and gives 0x21, with
    // skip 2 it is 640 and gives 0x1.
    return width & 1 ? 0x21 : 0x1;
}

unsigned reset_sulvar(const oldmap_write_t &w)
{
    unsigned r = 0;
    if (w.changed()) {
        // Entering reset leaves the frame size alone; leaving it pushes width and height together.
        r = w.written() ? 0x2 : 0x45;
        if (r == 0x45)
            oldmap_push(w, width_of(w, kSulvar), height_of(w));
    }
    return oldmap_refresh(w, kSulvar.facts, r);
}

unsigned reset_abrolt(const oldmap_write_t &w)
{
    return w.changed() && w.written() ? 0x2 : 0;
}

template <const Variant &V> unsigned read_mode_1(const oldmap_write_t &w)
{
    unsigned r = 0;
    if (w.changed("COLUMN_SKIP_4") || w.changed("COLUMN_SKIP_8")) {
        bool any = involved(w, "COLUMN_SKIP_4") || involved(w, "COLUMN_SKIP_8");
        // Going from COLUMN_SKIP_4 to COLUMN_SKIP_8 in one write involves both, the first through
        // the old value, and gives 0x21. A COLUMN_SKIP set in READ_MODE_2 adds 0x10.
        r = 0x1 | (involved(w, "COLUMN_SKIP_8") && involved(w, "COLUMN_SKIP_4") ? 0x20 : 0) |
            (w.read("READ_MODE_2", "COLUMN_SKIP") && any ? 0x10 : 0);
        oldmap_push(w, width_of(w, V), 0);
        oldmap_setContext(w, _is_ViewFinder_Sulvar);
    }
    if (w.changed("ROW_SKIP_4") || w.changed("ROW_SKIP_8")) {
        bool any = involved(w, "ROW_SKIP_4") || involved(w, "ROW_SKIP_8");
        r |= 0x1 | (involved(w, "ROW_SKIP_8") && involved(w, "ROW_SKIP_4") ? 0x20 : 0) |
             (w.read("READ_MODE_2", "ROW_SKIP") && any ? 0x10 : 0);
        oldmap_push(w, 0, height_of(w));
        oldmap_setContext(w, _is_ViewFinder_Sulvar);
    }
    // The snapshot bit counts whatever the write mask: the sensor stops
    // streaming as soon as it waits for triggers.
    if (w.changedAtAll("SNAPSHOT_MODE"))
        r |= _bitValue(w.newValue, _get_bitfieldmask(w.reg, "SNAPSHOT_MODE")) ? 0x2 : 0x4;
    // The facts stay as they are, because neither sensor's phase reads READ_MODE_1.
    return r;
}

template <const Variant &V> unsigned read_mode_2(const oldmap_write_t &w)
{
    const bool cols = w.read("READ_MODE_1", "COLUMN_SKIP_4") || w.read("READ_MODE_1", "COLUMN_SKIP_8");
    const bool rows = w.read("READ_MODE_1", "ROW_SKIP_4") || w.read("READ_MODE_1", "ROW_SKIP_8");
    unsigned r = 0;
    if (w.changed("COLUMN_SKIP")) {
        r = cols && w.written("COLUMN_SKIP") ? 0x11 : 0x1;
        oldmap_push(w, width_of(w, V), 0);
        oldmap_setContext(w, _is_ViewFinder_Sulvar);
    }
    if (w.changed("ROW_SKIP")) {
        oldmap_push(w, 0, height_of(w));
        oldmap_setContext(w, _is_ViewFinder_Sulvar);
        r |= (rows && w.written("ROW_SKIP") ? 0x10 : 0) | 0x1;
    }
    if (w.changed("DARK_ROWS")) {
        oldmap_push(w, 0, height_of(w));
        r |= 0x1;
    }
    // Mirror and flip bits of this register change the Bayer phase, so the refresh has to run even
    // when no skip changed and r is still 0.
    return oldmap_refresh(w, V.facts, r);
}

// For registers that move the phase or black level but not the frame size.
template <const Variant &V> unsigned colour(const oldmap_write_t &w)
{
    return oldmap_refresh(w, V.facts, 0);
}

// A register that the facts function reads needs a row here, or the stored phase goes out of date
// when it is written.
constexpr oldmap_row_t kSulvarRows[] = {
    {"ROW_WINDOW_SIZE_REG", row_size<kSulvar>}, {"COL_WINDOW_SIZE_REG", col_size_sulvar},
    {"CONTROL_MODE_REG", oldmap_chipEnable},    {"RESET_REG", reset_sulvar},
    {"READ_MODE_1", read_mode_1<kSulvar>},      {"READ_MODE_2", read_mode_2<kSulvar>},
    {"CHIP_ENABLE_REG", oldmap_chipEnable},     {"COL_WINDOW_START_REG", colour<kSulvar>},
    {"ROW_WINDOW_START_REG", colour<kSulvar>},
};

// COL_WINDOW_START_REG has no row because this phase does not use it; DARK_TARGET_REG has one
// because it supplies the black level.
constexpr oldmap_row_t kAbroltRows[] = {
    {"ROW_WINDOW_SIZE_REG", row_size<kAbrolt>}, {"COL_WINDOW_SIZE_REG", col_size_abrolt},
    {"CONTROL_MODE_REG", oldmap_chipEnable},    {"RESET_REG", reset_abrolt},
    {"READ_MODE_1", read_mode_1<kAbrolt>},      {"READ_MODE_2", read_mode_2<kAbrolt>},
    {"CHIP_ENABLE_REG", oldmap_chipEnable},     {"DARK_TARGET_REG", colour<kAbrolt>},
    {"ROW_WINDOW_START_REG", colour<kAbrolt>},
};

mi_u32 rd(_mi_camera_t *cam, const char *name)
{
    return misc_readOr0(cam, name);
}

void store_phase(_mi_sensorControl_t *record, int (*phaseOf)(_mi_camera_t *, unsigned *))
{
    unsigned phase = 0;
    phaseOf(record->camera, &phase);
    record->bayer_pattern = static_cast<int32_t>(phase);
}

} // namespace

unsigned regControl_Sulvar(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    return oldmap_regControl(kSulvarRows, {}, record, reg, oldValue, newValue, mask, testOnly);
}

unsigned regControl_Abrolt(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    return oldmap_regControl(kAbroltRows, {}, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_Sulvar(_mi_camera_t *camera)
{
    return oldmap_playCapableOutsideSnapshot(camera);
}

int misc_play_capable_Abrolt(_mi_camera_t *camera)
{
    return oldmap_playCapableOutsideSnapshot(camera);
}

// A pair counts only when rows and columns have the same skip: ROW_SKIP_4 with COLUMN_SKIP_8 alone
// is no viewfinder.
int _is_ViewFinder_Sulvar(_mi_camera_t *camera)
{
    auto both = [&](const char *a, const char *b) { return rd(camera, a) && rd(camera, b); };
    return both("READ_MODE_2:ROW_SKIP", "READ_MODE_2:COLUMN_SKIP") ||
                   both("READ_MODE_1:ROW_SKIP_4", "READ_MODE_1:COLUMN_SKIP_4") ||
                   both("READ_MODE_1:COLUMN_SKIP_8", "READ_MODE_1:ROW_SKIP_8")
               ? 1
               : 0;
}

int _getBayerPattern_Sulvar(_mi_camera_t *camera, unsigned *phase)
{
    mi_u32 m = rd(camera, "READ_MODE_2");
    // A mirrored read-out begins at the far end, which is start plus size because the size is the
    // count less one. Start 20 with size 1279 mirrored gives 1299, an odd column, so bit 0 of the
    // phase is 1 while bit 5 of READ_MODE_2 is clear.
    mi_u32 x = rd(camera, "COL_WINDOW_START_REG") +
               (rd(camera, "READ_MODE_2:MIRROR_COL") ? rd(camera, "COL_WINDOW_SIZE_REG") : 0);
    mi_u32 y = rd(camera, "ROW_WINDOW_START_REG") +
               (rd(camera, "READ_MODE_2:MIRROR_ROW") ? rd(camera, "ROW_WINDOW_SIZE_REG") : 0);
    unsigned p = ((x ^ (m >> 5)) & 1) | ((((y & 1) ^ (rd(camera, "READ_MODE_2:FLIP_ROW") & 1))) << 1);
    if (phase)
        *phase = p;
    return static_cast<int>(p);
}

int _getBayerPattern_Abrolt(_mi_camera_t *camera, unsigned *phase)
{
    mi_u32 m = rd(camera, "READ_MODE_2");
    mi_u32 y = rd(camera, "ROW_WINDOW_START_REG") + ((m >> 15) & 1 ? rd(camera, "ROW_WINDOW_SIZE_REG") : 0);
    // Bit 0 comes from two mode bits alone and is 0 when both are set; bit 1 combines a mode bit
    // with the parity of the first row. With READ_MODE_2 at 0x8000, row start 4 and size 479, y is
    // 483 and the phase is 2.
    unsigned p = (((m >> 5) ^ (m >> 14)) & 1) | ((((m >> 7) ^ y) & 1) << 1);
    if (phase)
        *phase = p;
    return static_cast<int>(p);
}

int _getColorpipeRelated_Sulvar(_mi_sensorControl_t *record)
{
    record->true_black_level = 0;
    record->true_black_enable = 0;
    store_phase(record, _getBayerPattern_Sulvar);
    return 0;
}

int _getColorpipeRelated_Abrolt(_mi_sensorControl_t *record)
{
    record->true_black_level = static_cast<int32_t>(rd(record->camera, "DARK_TARGET_REG"));
    record->true_black_enable = 1;
    store_phase(record, _getBayerPattern_Abrolt);
    return 0;
}
