/*
 * Keeps the frame size, the black and active rectangles and the receiver setting in step with the
 * readout mode of two sensors that choose among nine fixed modes. A register write enters through
 * a regControl function, which hands mode changes and resets to follow_mode together with the
 * sensor's Kind. That runs the geometry first, which rejects an unknown mode, then pushes the
 * size, fills in the record's facts and sets the receiver. One sensor takes its sizes from a
 * table; the other takes widths and columns from a table but measures its rows from registers. The
 * facts of the measured sensor rely on the geometry having stored the rows already.
 */
#include "gavrik_jorven.h"

#include "oldmap_kernel.h"
#include "zennik.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>

// clang-format off
const gavrik_mode_t gavrik_modes[9] = {
    {"Full Resolution", 180, 3628, 1, {4056, 916, 4103, 3627}, {36, 916, 4043, 3627}, 1303, 240, {1143, 2940}, {603, 3480}},
    {"HDTV",            180, 1136, 0, {4056, 16, 4103, 1137},  {36, 16, 4043, 1135},  91, 120,   {35, 4040},   {35, 4040}},
    {"Pre flash B",      60,   84, 1, {1352, 24, 1367, 203},   {12, 24, 4043, 203},   -1, 0,     {0, 0},       {0, 0}},
    {"EVF C",           180, 1812, 2, {4056, 24, 4103, 1811},  {36, 24, 4043, 1811},  281, 160,  {1142, 2942}, {602, 3482}},
    {"HD 60 fps",       180, 2272, 1, {4056, 32, 4103, 2271},  {36, 24, 4043, 2271},  183, 240,  {1151, 2938}, {607, 3490}},
    {"Pre-flash",        60,  204, 0, {1352, 24, 1367, 83},    {12, 24, 4043, 83},    -1, 0,     {0, 0},       {0, 0}},
    {"HD 60 fps B",     180, 2268, 1, {4056, 28, 4103, 2267},  {36, 24, 4043, 2267},  179, 240,  {1145, 2942}, {609, 3475}},
    {"Hi-Speed",        180,  544, 2, {4056, 24, 4103, 543},   {36, 24, 4043, 543},   -1, 0,     {0, 0},       {0, 0}},
    {"Super Hi-Speed",  180,  170, 0, {4056, 24, 4103, 169},   {36, 24, 4043, 169},   -1, 0,     {0, 0},       {0, 0}},
};

// The zero heights and rectangle rows are placeholders: _compute_dimensions_JORVEN measures the
// rows at run time, and the code here takes just the width, the columns and the remaining fields
// from this table.
const gavrik_mode_t jorven_modes[9] = {
    {"Full Resolution", 198, 0, 1, {4635, 0, 4751, 0}, {0, 0, 4634, 0}, 1303, 240, {1143, 2940}, {603, 3480}},
    {"HD 60 FPS B",     198, 0, 1, {4680, 0, 4751, 0}, {2, 0, 4635, 0}, 131, 300,  {613, 3392},  {430, 4022}},
    {"HD 60 FPS C",     198, 0, 1, {4680, 0, 4751, 0}, {2, 0, 4635, 0}, 371, 300,  {1245, 3391}, {610, 4029}},
    {"HDTV",            198, 0, 0, {4680, 0, 4751, 0}, {9, 0, 4628, 0}, 225, 200,  {35, 4040},   {35, 4040}},
    {"EVF C",           198, 0, 2, {4680, 0, 4751, 0}, {2, 0, 4635, 0}, 257, 200,  {1246, 3391}, {610, 4026}},
    {"Pre-Flash A",      66, 0, 1, {1560, 0, 1583, 0}, {3, 0, 1542, 0}, 91, 120,   {35, 4040},   {35, 4040}},
    {"Pre-Flash B",      66, 0, 1, {1560, 0, 1583, 0}, {3, 0, 1542, 0}, 91, 120,   {35, 4040},   {35, 4040}},
    {"Hi-Speed",        198, 0, 2, {4680, 0, 4751, 0}, {9, 0, 4628, 0}, -1, 0,     {0, 0},       {0, 0}},
    {"Super Hi-Speed",  198, 0, 1, {4680, 0, 4751, 0}, {9, 0, 4628, 0}, -1, 0,     {0, 0},       {0, 0}},
};
// clang-format on

namespace {

constexpr unsigned kInvalid = 0x20;

// What tells the two sensors apart.
struct Kind {
    const gavrik_mode_t *modes;
    // Answers 0x20 for a mode outside the table, otherwise 0 with the size stored.
    unsigned (*geometry)(_mi_sensorControl_t *record, int *width, int *height);
    // Called by follow_mode once the geometry has accepted the mode; its answer is not looked at
    // there.
    unsigned (*facts)(_mi_sensorControl_t *record);
};

const gavrik_mode_t *row_of(const gavrik_mode_t *modes, mi_u32 mode)
{
    // Both tables have nine rows, so 8 is the last valid index. The mode is unsigned, so the one
    // comparison is enough; callers turn the null into 0x20.
    return mode <= 8 ? &modes[mode] : nullptr;
}

mi_u32 gavrik_mode(_mi_camera_t *camera)
{
    return misc_readOr0(camera, "NEXT_MODE");
}

// The sensor changes its mode by itself: never the cache.
mi_u32 jorven_mode(_mi_camera_t *camera)
{
    return _readRegister(camera, "NEXT_MODE:NEXT_MODE_", "", 0);
}

unsigned gavrik_geometry(_mi_sensorControl_t *record, int *width, int *height)
{
    int mode = 0;
    return _compute_dimensions_GAVRIK(record, &mode, width, height);
}

// A value of two 8-bit registers from an address, the cache bypassed.
mi_u32 measure(_mi_camera_t *camera, mi_u32 address)
{
    mi_u32 v[2] = {0, 0};
    mi_readSensorRegisters(camera, 0, address, 2, v);
    // The first register is the high byte: 0x0E and 0x2C give 14 * 256 + 44 = 3628.
    return v[0] * 256 + (v[1] & 0xFF);
}

// Rows of a {first column, first row, last column, last row} rectangle.
void set_rows(int32_t *rect, int first, int last)
{
    rect[1] = first;
    rect[3] = last;
}

// Sets what both sensors take from their table. Of the two rectangles it writes the columns alone,
// at indices 0 and 2; the rows come from set_rows, called by the GAVRIK facts or by the JORVEN
// geometry.
void common_facts(_mi_sensorControl_t *record, const gavrik_mode_t &row, mi_u32 mode, int phase)
{
    record->mode_index = static_cast<int32_t>(mode);
    record->bayer_pattern = phase;
    record->true_black_level = 0;
    record->true_black_enable = 0;
    record->gavrik_mode = row.variant;
    record->active_area_rect[0] = row.activeRect[0];
    record->active_area_rect[2] = row.activeRect[2];
    record->optical_black_rect[0] = row.obRect[0];
    record->optical_black_rect[2] = row.obRect[2];
    // A negative first position means the mode has no such set. Just the first entry is marked
    // with -1 and the rest keep their earlier values, so a reader has to test entry 0 before using
    // the others.
    if (row.columnFirst < 0) {
        record->gavrik_rows[0] = -1;
        return;
    }
    // Nine evenly spaced positions: a first value of 1303 and a step of 240 run from 1303 to 1303
    // + 8 * 240 = 3223.
    for (int i = 0; i < 9; ++i)
        record->gavrik_rows[i] = row.columnFirst + i * row.columnStep;
    // The pair alternates through the array: 1143, 2940, 1143, 2940 and so on.
    for (int i = 0; i < 14; ++i)
        record->gavrik_inner[i] = row.pairA[i % 2];
    for (int i = 0; i < 4; ++i)
        record->gavrik_outer[i] = row.pairB[i % 2];
}

void clear_second_black(_mi_sensorControl_t *record)
{
    for (int i : {1, 3, 5, 7})
        record->optical_black[i] = -1;
}

// Both sensors share one receiver setting, so a mode change and the two _getRxRelated functions
// all end here.
void receiver(_mi_sensorControl_t *record)
{
    _setWexlanRx(record->camera, 24, 12, MI_RX_WEXLAN_S);
}

// The frame follows the mode: pushed with the facts and the receiver after
// the write. A mode outside the tables pushes nothing and answers 0x20.
unsigned follow_mode(const Kind &kind, const oldmap_write_t &w, unsigned answer)
{
    int width = 0, height = 0;
    // Runs for a tested write too, because an unknown mode has to be refused there as well. It
    // therefore updates the record's mode index, and for JORVEN the rectangle rows, before the
    // test flag is looked at.
    if (kind.geometry(w.record, &width, &height) == kInvalid)
        return kInvalid;
    if (w.testOnly)
        return answer;
    oldmap_push(w, width, height);
    kind.facts(w.record);
    receiver(w.record);
    return answer;
}

// A reset that also sets the mode-control bit brings a new mode into force, so the geometry
// follows it and the answer is 0x43. Without that bit nothing is recomputed and the answer is 0x4.
unsigned reset_handler(const Kind &kind, const oldmap_write_t &w)
{
    if (!_bitValue(w.newValue, _get_bitfieldmask(w.reg, "SENSOR_MODE_CONTROL")))
        return 0x4;
    return follow_mode(kind, w, 0x43);
}

const Kind kGavrik = {gavrik_modes, gavrik_geometry, _getColorpipeRelated_GAVRIK};
const Kind kJorven = {jorven_modes, _compute_dimensions_JORVEN, _getColorpipeRelated_JORVEN};

bool named(const _mi_reg_data_t *reg, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (osal_stricmp(reg->unique_desc, n) == 0)
            return true;
    return false;
}

oldmap_write_t write_of(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                        mi_u32 mask, int testOnly)
{
    return {record, record->camera, reg, oldValue, newValue, mask, testOnly, {reg, newValue}};
}

// Has to be asked before anything else in the hooks: named and the mode reads use these pointers
// without testing them.
bool usable(const _mi_sensorControl_t *record, const _mi_reg_data_t *reg)
{
    return record && record->camera && record->camera->sensor && reg;
}

} // namespace

unsigned _compute_dimensions_GAVRIK(_mi_sensorControl_t *record, int *mode, int *width, int *height)
{
    const mi_u32 m = gavrik_mode(record->camera);
    const gavrik_mode_t *row = row_of(gavrik_modes, m);
    if (!row)
        return kInvalid;
    record->mode_index = static_cast<int32_t>(m);
    if (mode)
        *mode = static_cast<int>(m);
    // The table holds widths in units of 24 pixels: 180 units make 4320.
    oldmap_storeSize(24 * row->widthUnits, row->height, width, height);
    return 0;
}

unsigned _compute_dimensions_JORVEN(_mi_sensorControl_t *record, int *width, int *height)
{
    _mi_camera_t *cam = record->camera;
    const mi_u32 m = jorven_mode(cam);
    const gavrik_mode_t *row = row_of(jorven_modes, m);
    if (!row)
        return kInvalid;
    record->mode_index = static_cast<int32_t>(m);
    // The cache is switched off for the four measurements, since the sensor may have changed these
    // registers along with its mode. The caller's setting is saved and put back afterwards.
    mi_u32 cache = 0;
    mi_getMode(cam, MI_USE_REG_CACHE, &cache);
    mi_setMode(cam, MI_USE_REG_CACHE, 0);
    const mi_u32 w1 = measure(cam, 0x3210), w2 = measure(cam, 0x3214), w3 = measure(cam, 0x320C),
                 w4 = measure(cam, 0x320E);
    mi_setMode(cam, MI_USE_REG_CACHE, cache);
    // w1 packs two numbers: bits 2 to 4 scale w2 into the first row, and bits 0 and 1 count groups
    // of four rows, as the low four bits of w3 do. With w1 = 5, w2 = 2, w3 = 3 and w4 = 1000, the
    // first row is 4 * 1 * 2 = 8 and the height is 1000 + 4 * (1 + 3) + 8 = 1024, so the
    // rectangles run from row 8 to row 1023.
    const int64_t k = (w1 >> 2) & 0x7, m01 = w1 & 0x3, n = w3 & 0xF;
    const int64_t top = 4 * k * int64_t{w2};
    const int64_t rows = int64_t{w4} + 4 * (m01 + n) + top;
    clear_second_black(record);
    // both rectangles span the measured rows
    const int first = static_cast<int32_t>(std::min<int64_t>(top, INT32_MAX));
    // The height is a count, so the last row is one less. The sums are kept in 64 bits and capped
    // before they go into the 32-bit rectangle fields.
    const int last = static_cast<int32_t>(std::min<int64_t>(rows - 1, INT32_MAX));
    set_rows(record->active_area_rect, first, last);
    set_rows(record->optical_black_rect, first, last);
    oldmap_storeSize(24 * row->widthUnits, rows, width, height);
    return 0;
}

unsigned _getColorpipeRelated_GAVRIK(_mi_sensorControl_t *record)
{
    const mi_u32 m = gavrik_mode(record->camera);
    const gavrik_mode_t *row = row_of(gavrik_modes, m);
    if (!row)
        return kInvalid;
    // The phase is fixed at 0 here, whereas JORVEN derives its phase from the column start.
    common_facts(record, *row, m, 0);
    set_rows(record->active_area_rect, row->activeRect[1], row->activeRect[3]);
    set_rows(record->optical_black_rect, row->obRect[1], row->obRect[3]);
    clear_second_black(record);
    return 0;
}

// Leaves the rectangle rows and the second black area alone; those hold what the last
// _compute_dimensions_JORVEN stored, so that has to run first for a new mode.
unsigned _getColorpipeRelated_JORVEN(_mi_sensorControl_t *record)
{
    const mi_u32 m = jorven_mode(record->camera);
    const gavrik_mode_t *row = row_of(jorven_modes, m);
    if (!row)
        return kInvalid;
    unsigned phase = 0;
    _getBayerPattern_JORVEN(record->camera, &phase);
    common_facts(record, *row, m, static_cast<int>(phase));
    return 0;
}

void _getRxRelated_GAVRIK(_mi_sensorControl_t *record)
{
    receiver(record);
}

void _getRxRelated_JORVEN(_mi_sensorControl_t *record)
{
    receiver(record);
}

unsigned regControl_GAVRIK(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    if (!usable(record, reg))
        return 0;
    const oldmap_write_t w = write_of(record, reg, oldValue, newValue, mask, testOnly);
    if (named(reg, {"RESET"}))
        return reset_handler(kGavrik, w);
    if (named(reg, {"SENSOR_MODE_CONTROL", "NEXT_MODE"}))
        follow_mode(kGavrik, w, 0);
    // the board's trigger follows the exposure whenever the sensor is
    // in its full mode, even while a write is only being tested
    if (named(reg, {"SENSOR_MODE_CONTROL", "NEXT_MODE", "COARSE_INTEGRATION_TIME", "COARSE_INTEGRATION_TIME_",
                    "COARSE_INTEGRATION_TIME__", "LINE_LENGTH_PCK_"}) &&
        !_is_ViewFinder_GAVRIK(record->camera))
        triggercontrol_Ferrock(record);
    return 0;
}

unsigned regControl_JORVEN(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    if (!usable(record, reg))
        return 0;
    const oldmap_write_t w = write_of(record, reg, oldValue, newValue, mask, testOnly);
    if (named(reg, {"RESET"}))
        return reset_handler(kJorven, w);
    // the mode's geometry registers lie in one address block
    const bool measured = (reg->reg_addr >= 0x3200 && reg->reg_addr <= 0x3214) || reg->reg_addr == 0x3E14;
    unsigned result = 0;
    // A write to the measured block changes the height even when the mode stays, so it takes the
    // same path as a mode change. Bit 0 is added to whatever comes back: 0x1 for a known mode,
    // 0x21 for an unknown one.
    if (named(reg, {"SENSOR_MODE_CONTROL", "NEXT_MODE"}) || measured)
        result = follow_mode(kJorven, w, 0) | 0x1;
    if (named(reg, {"X_ADDR_START_"})) {
        if (!testOnly)
            record->bayer_pattern = static_cast<int32_t>(misc_readOr0(record->camera, "X_ADDR_START_") & 1);
        return 0;
    }
    // Runs after follow_mode, so the size and facts are already those of the new mode. The trigger
    // is set in mode 0 alone, and here not for a tested write.
    if ((named(reg, {"SENSOR_MODE_CONTROL", "NEXT_MODE", "COARSE_INTEGRATION_TIME", "COARSE_INTEGRATION_TIME_",
                     "COARSE_INTEGRATION_TIME__", "FRAME_LENGTH_LINES_", "LINE_LENGTH_PCK_"}) ||
         reg->reg_addr == 0x3E14) &&
        !testOnly && !_is_ViewFinder_JORVEN(record->camera))
        triggercontrol_Ferrock(record);
    return result;
}

int misc_play_capable_GAVRIK(_mi_camera_t *camera)
{
    return misc_play_capable_Zennik(camera);
}

int misc_play_capable_JORVEN(_mi_camera_t *camera)
{
    const mi_u32 reset = misc_readOr0(camera, "RESET_REGISTER");
    // Bit 2 has to be set and bit 0 clear: 0x4 answers 1, while 0x5 and 0x0 answer 0.
    return (reset & 0x4) && !(reset & 0x1) ? 1 : 0;
}

int _is_ViewFinder_GAVRIK(_mi_camera_t *camera)
{
    // Mode 0 is the full-resolution row of the table; any other value counts as viewfinder, even
    // one beyond the table.
    return gavrik_mode(camera) != 0 ? 1 : 0;
}

int _is_ViewFinder_JORVEN(_mi_camera_t *camera)
{
    return jorven_mode(camera) != 0 ? 1 : 0;
}

int _getBayerPattern_JORVEN(_mi_camera_t *camera, unsigned *phase)
{
    // An odd column start shifts the colour pattern by one column, so the lowest bit is the phase:
    // a start of 9 gives 1, a start of 2 gives 0.
    const unsigned p = misc_readOr0(camera, "X_ADDR_START_") & 1;
    if (phase)
        *phase = p;
    return static_cast<int>(p);
}
