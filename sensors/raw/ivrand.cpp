/*
 * Turns register writes on two sensors of the older map into frame size, zoom, pixel type, colour
 * facts and answer flags. Each register name leads through a table to its handler, and the
 * handlers work the size out again from the window, skip, decimation and zoom settings. Lomrik
 * puts its own table ahead of Ivrand's: some of its handlers wrap an Ivrand one, others are its
 * own, and the remaining registers are shared. While its serial output is on, those handlers also
 * pass frame size and blanking on to a board device.
 */
#include "ivrand.h"

#include "oldmap_kernel.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensor.h"

namespace {

constexpr mi_u32 kBoardShip = 0xE0;

// The shift is one more than the skip itself needs, because scaled() doubles the result to keep
// whole pairs: skip 2 shifts by 2.
int shift_of(int skip)
{
    switch (skip) {
    case 2:
        return 2;
    case 4:
        return 3;
    case 8:
        return 4;
    default:
        return 0;
    }
}

// The decimation and the zoom enlarge in whole pixel pairs.
int64_t scaled(mi_u32 size, int skip, bool zoom2, bool zoom4)
{
    // The size registers hold one less than the count. 639 means 640 pixels, and skip 4 makes that
    // 640 >> 3 = 80 pairs, or 160 pixels.
    int64_t n = int64_t{size} + 1;
    if (skip)
        n = (n >> shift_of(skip)) * 2;
    // Only a zoomed size is rounded up to even: 5 becomes 6 and then 12 at 2x, but stays 5 without
    // zoom. If both zoom bits are set, 2x wins.
    int64_t even = (n + 1) & ~int64_t{1};
    return zoom2 ? even * 2 : zoom4 ? even * 4 : n;
}

int decimation(const oldmap_write_t &w)
{
    return _calcSkip(w.read("ZOOM_DECIMATE", "DECIMATE_2") != 0, w.read("ZOOM_DECIMATE", "DECIMATE_4") != 0,
                     w.read("ZOOM_DECIMATE", "DECIMATE_8") != 0);
}

int skip_of(const oldmap_write_t &w, const char *bit)
{
    // A skip bit replaces the decimation and does not multiply with it: with DECIMATE_4 also set,
    // the skip is 2.
    return w.read("READ_MODE_REG", bit) ? 2 : decimation(w);
}

bool zoom2(const oldmap_write_t &w)
{
    return w.read("ZOOM_DECIMATE", "DIGITAL_ZOOM_BY2") != 0;
}

bool zoom4(const oldmap_write_t &w)
{
    return w.read("ZOOM_DECIMATE", "DIGITAL_ZOOM_BY4") != 0;
}

int64_t width_of(const oldmap_write_t &w)
{
    return scaled(w.read("COL_WINDOW_SIZE_REG"), skip_of(w, "COLUMN_SKIP"), zoom2(w), zoom4(w));
}

int64_t height_of(const oldmap_write_t &w)
{
    // The four dark rows are added after scaling, so neither skip nor zoom changes their number.
    return scaled(w.read("ROW_WINDOW_SIZE_REG"), skip_of(w, "ROW_SKIP"), zoom2(w), zoom4(w)) +
           (w.read("READ_MODE_REG", "DARK_ROWS") ? 4 : 0);
}

unsigned colour(const oldmap_write_t &w)
{
    return oldmap_refresh(w, _getColorpipeRelated_Ivrand, 0);
}

unsigned row_size(const oldmap_write_t &w)
{
    return oldmap_windowSize(w, 0, height_of(w));
}

unsigned col_size(const oldmap_write_t &w)
{
    return oldmap_windowSize(w, width_of(w), 0);
}

unsigned pixclk(const oldmap_write_t &w)
{
    if (!w.changed())
        return 0;
    // 29 is the highest clock setting that is not flagged.
    return w.written() >= 30 ? 0x20 : 0;
}

unsigned reset_reg(const oldmap_write_t &w)
{
    if (!w.changed())
        return 0;
    // Entering reset only answers 0x2. The size, zoom and pixel type are renewed when the register
    // goes back to 0.
    if (w.written())
        return 0x2;
    if (!w.testOnly) {
        oldmap_push(w, width_of(w), height_of(w));
        w.camera->sensor->zoom = 1;
        // The type follows the depth already in the sensor record: 10 bits gives 10-bit Bayer, and
        // other depths give the 8-bit type.
        w.camera->sensor->image_type = w.camera->sensor->pixel_bits == 10 ? MI_BAYER_10 : MI_BAYER_8;
    }
    return oldmap_refresh(w, _getColorpipeRelated_Ivrand, 0x45);
}

unsigned zoom_decimate(const oldmap_write_t &w)
{
    unsigned r = 0;
    if (w.changed("DIGITAL_ZOOM_BY2") || w.changed("DIGITAL_ZOOM_BY4")) {
        // A zoom bit counts if it is set before or after the write. Going from 2x to 4x in one
        // write therefore answers 0x21, although the two bits are not set together.
        auto either = [&](const char *bit) {
            return w.effective(bit) || _bitValue(w.oldValue, _get_bitfieldmask(w.reg, bit));
        };
        r = either("DIGITAL_ZOOM_BY4") && either("DIGITAL_ZOOM_BY2") ? 0x21 : 0x1;
        if (!w.testOnly)
            w.camera->sensor->zoom = zoom2(w) ? 2 : zoom4(w) ? 4 : 1;
        oldmap_push(w, width_of(w), height_of(w));
    }
    static constexpr const char *kDecimate[] = {"DECIMATE_2", "DECIMATE_4", "DECIMATE_8"};
    int changed = 0, set = 0;
    for (const char *bit : kDecimate) {
        changed += w.changed(bit);
        set += w.effective(bit) != 0;
    }
    if (!changed)
        return r;
    oldmap_push(w, width_of(w), height_of(w));
    // Two or more decimation bits at once add 0x20. Clearing the last one still answers 0x1,
    // because the size changes then too.
    return r | (set >= 2 ? 0x20 : 0) | 0x1;
}

unsigned read_mode(const oldmap_write_t &w)
{
    const int d = decimation(w);
    unsigned r = 0;
    if (w.changed("COLUMN_SKIP")) {
        // 0x10 marks a skip bit switched on while a decimation is active, since skip_of then
        // ignores the decimation. Switching the skip bit off answers a plain 0x1.
        r = w.effective("COLUMN_SKIP") && d ? 0x11 : 0x1;
        oldmap_push(w, width_of(w), 0);
    }
    if (w.changed("ROW_SKIP")) {
        oldmap_push(w, 0, height_of(w));
        r |= (w.effective("ROW_SKIP") && d ? 0x10 : 0) | 0x1;
    }
    if (w.changed("DARK_ROWS")) {
        oldmap_push(w, 0, height_of(w));
        r |= 0x1;
    }
    return oldmap_refresh(w, _getColorpipeRelated_Ivrand, r);
}

constexpr oldmap_row_t kIvrandRows[] = {
    {"ROW_WINDOW_SIZE_REG", row_size},
    {"COL_WINDOW_SIZE_REG", col_size},
    {"CONTROL_MODE_REG", oldmap_chipEnable},
    {"PIXCLK_SPEED_CTRL_REG", pixclk},
    {"RESET_REG", reset_reg},
    {"ZOOM_DECIMATE", zoom_decimate},
    {"READ_MODE_REG", read_mode},
    {"CHIP_ENABLE_REG", oldmap_chipEnable},
    {"DARK_TARGET_REG", colour},
    {"ROW_NOISE_CONTROL_REG", colour},
    {"COL_WINDOW_START_REG", colour},
    {"ROW_WINDOW_START_REG", colour},
};

// The Lomrik board repeats the serial output's frame; the board is only
// told once the write has happened, and only while the output is on.
bool mirror_on(const oldmap_write_t &w)
{
    return !w.testOnly && (w.read("SERIAL_OUTPUT_CONTROL") & 1) != 0;
}

void to_board(const oldmap_write_t &w, mi_u32 addr, mi_u32 value)
{
    mi_writeRegister(w.camera, kBoardShip, addr, value);
}

void board_horz_blank(const oldmap_write_t &w, mi_u32 hb, mi_u32 pclk, mi_u32 sd)
{
    // A description without the blank register has no board address for it.
    const _mi_reg_data_t *blank = mi_FindRegister(w.camera, "HORZ_BLANK_REG");
    if (!blank)
        return;
    // The board gets the blanking plus 113, and each step of shutter delay beyond 331 adds pclk +
    // 2. With hb 100, sd 341 and pclk 0 that is 213 + 10 * 2 = 233.
    int64_t value = int64_t{hb} + 113;
    if (sd > 331)
        value += (int64_t{sd} - 331) * (int64_t{pclk} + 2);
    to_board(w, blank->reg_addr, static_cast<mi_u32>(value));
}

unsigned lomrik_size(const oldmap_write_t &w, unsigned (*ivrand)(const oldmap_write_t &))
{
    unsigned r = ivrand(w);
    // The Ivrand handler's answer decides: if it is 0, the board is not written. The board takes
    // the full count where the sensor takes one less, so 479 is sent as 480.
    if (r && mirror_on(w))
        to_board(w, w.reg->reg_addr, w.newValue + 1);
    return r;
}

unsigned lomrik_row_size(const oldmap_write_t &w)
{
    return lomrik_size(w, row_size);
}

unsigned lomrik_col_size(const oldmap_write_t &w)
{
    return lomrik_size(w, col_size);
}

// The board's blanking depends on three registers, so this handler, lomrik_pixclk and
// shutter_delay each work it out again. Each takes its own register from the write and the other
// two from the sensor.
unsigned horz_blank(const oldmap_write_t &w)
{
    if (w.changed() && mirror_on(w))
        board_horz_blank(w, w.written(), w.read("PIXCLK_SPEED_CTRL_REG"), w.read("SHUTTER_DELAY_REG"));
    return 0;
}

unsigned vert_blank(const oldmap_write_t &w)
{
    if (w.changed() && mirror_on(w))
        to_board(w, w.reg->reg_addr, w.newValue);
    return 0;
}

unsigned lomrik_pixclk(const oldmap_write_t &w)
{
    unsigned r = pixclk(w);
    if (w.changed() && mirror_on(w))
        board_horz_blank(w, w.read("HORZ_BLANK_REG"), w.written(), w.read("SHUTTER_DELAY_REG"));
    return r;
}

unsigned shutter_delay(const oldmap_write_t &w)
{
    if (w.changed() && mirror_on(w))
        board_horz_blank(w, w.read("HORZ_BLANK_REG"), w.read("PIXCLK_SPEED_CTRL_REG"), w.written());
    return 0;
}

// Three of these names are in kIvrandRows too. They must be found here first, or the board would
// not hear of the change.
constexpr oldmap_row_t kLomrikRows[] = {
    {"ROW_WINDOW_SIZE_REG", lomrik_row_size}, {"COL_WINDOW_SIZE_REG", lomrik_col_size},
    {"HORZ_BLANK_REG", horz_blank},           {"VERT_BLANK_REG", vert_blank},
    {"PIXCLK_SPEED_CTRL_REG", lomrik_pixclk}, {"SHUTTER_DELAY_REG", shutter_delay},
};

} // namespace

unsigned regControl_Ivrand(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    return oldmap_regControl(kIvrandRows, {}, record, reg, oldValue, newValue, mask, testOnly);
}

unsigned regControl_Lomrik(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    return oldmap_regControl(kLomrikRows, kIvrandRows, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_Ivrand(_mi_camera_t *camera)
{
    return oldmap_playCapable(camera);
}

int misc_play_capable_Lomrik(_mi_camera_t *camera)
{
    return oldmap_playCapable(camera);
}

int _getColorpipeRelated_Ivrand(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    record->true_black_level = static_cast<int32_t>(misc_readOr0(cam, "DARK_TARGET_REG"));
    const char *enable = "ROW_NOISE_CONTROL_REG:EN_ROW_NOISE_CANCEL";
    // Where the description has no such bit, the black level correction counts as enabled.
    record->true_black_enable = misc_has(cam, enable) ? static_cast<int32_t>(misc_readOr0(cam, enable)) : 1;
    return 0;
}

int _getBayerPattern_Ivrand(_mi_camera_t *camera, unsigned *phase)
{
    auto r = [&](const char *name) { return misc_readOr0(camera, name); };
    // A mirrored read-out starts at the far end, so the size register is added to the start. Start
    // 0 with 639 gives 639, which is odd and flips the column phase; READ_1_COL_LATER flips it
    // back. Rows work the same way in bit 1.
    mi_u32 x = r("COL_WINDOW_START_REG") + (r("READ_MODE_REG:READ_MODE_REG_LEFT_RT") ? r("COL_WINDOW_SIZE_REG") : 0);
    mi_u32 y = r("ROW_WINDOW_START_REG") + (r("READ_MODE_REG:READ_MODE_REG_BOT_TOP") ? r("ROW_WINDOW_SIZE_REG") : 0);
    unsigned p = ((x & 1) ^ (r("READ_MODE_REG:READ_1_COL_LATER") & 1)) |
                 ((((y & 1) ^ (r("READ_MODE_REG:READ_1_ROW_LATER") & 1))) << 1);
    if (phase)
        *phase = p;
    return static_cast<int>(p);
}
