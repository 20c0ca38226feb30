// What the three checksum-fed raw families (Orvask, Hesnar, Lusten) share:
// inputs taken from the write only on an exact name match, the preface of
// every hook (cache coherence, then the I2C write checksum), the handlers
// whose rule is the same over the family's own geometry, depth and facts,
// the bit-depth crossing test, the decompanding curve and the saved preview
// registers of a still.
#pragma once

#include "smia_kernel.h"
#include "still_rows.h"

#include <cstdint>
#include <initializer_list>

struct wexlan_size_t {
    unsigned flags;
    int width, height;
};

struct wexlan_depth_t {
    int bits, hdr;
    unsigned flags;
};

// A family's own rules under the shared handlers.
struct wexlan_family_t {
    // The geometry with the written register (or, with fromRegisters, the
    // registers alone).
    wexlan_size_t (*dims)(const smia_write_t &w, bool fromRegisters);
    // The output depth computed and, unless test-only, applied.
    wexlan_depth_t (*depth)(const smia_write_t &w);
    int (*colourFacts)(_mi_sensorControl_t *record);
    int (*rxFacts)(_mi_sensorControl_t *record);
    // Window limits when the description gives none.
    mi_u32 limitX, limitY;
    // Odd increments below this are in range.
    mi_u32 incrementLimit;
};

// The written register has exactly this name (case ignored).
bool wexlan_named(const smia_write_t &w, const char *name);
bool wexlan_namedAny(const smia_write_t &w, std::initializer_list<const char *> names);
// The new value when the register written is exactly `name`, else cached;
// 0 for a register the sensor lacks.
int64_t wexlan_input(const smia_write_t &w, const char *name);
// A bitfield of `reg`, from the new value when `reg` is exactly the one
// written.
int64_t wexlan_field(const smia_write_t &w, const char *reg, const char *field);
bool wexlan_hasField(_mi_camera_t *camera, const char *reg, const char *field);

// A family's hook: its cache-coherence rows, whether twins make their
// register stale, and its handlers by exact name.
struct wexlan_hook_t {
    const smia_alias_t *stale;
    int staleCount;
    bool twins;
    const smia_handler_row_t *handlers;
    int handlerCount;
};
// The preface, then the first handler whose name is the written
// register's; 0 without one.
unsigned wexlan_regControl(const wexlan_hook_t &hook, _mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                           mi_u32 newValue, mi_u32 mask, int testOnly);

// Unless test-only: marks the rows' stale names (and, with twins, the
// register a trailing-underscore twin stands for), then feeds the write to
// the I2C write checksum, or restarts it on a write of its own register.
void wexlan_preface(const smia_write_t &w, const smia_alias_t *rows, int count, bool twins);

// Pushes a computed frame size (bit depth and clocks unchanged).
void wexlan_push(const smia_write_t &w, const wexlan_size_t &size);
unsigned wexlan_geometryAndPush(const smia_write_t &w, const wexlan_family_t &f);
void wexlan_refresh(const smia_write_t &w, const wexlan_family_t &f);

// Handlers whose rule the families share. A window write beyond the limit
// (the default of the reserved limit register, else of the *_ADDR_MAX
// register, else the family's) answers 0x20 and is computed with.
unsigned wexlan_xAddress(const smia_write_t &w, const wexlan_family_t &f);
unsigned wexlan_yAddress(const smia_write_t &w, const wexlan_family_t &f);
unsigned wexlan_oddIncrement(const smia_write_t &w, const wexlan_family_t &f);
// A reset marks the whole cache stale (test-only too) and derives all from
// the registers; otherwise the write's own geometry. 0x41 after a reset.
unsigned wexlan_resetRegister(const smia_write_t &w, const wexlan_family_t &f);
unsigned wexlan_colourHook(const smia_write_t &w, const wexlan_family_t &f);
unsigned wexlan_rxHook(const smia_write_t &w, const wexlan_family_t &f);
// Dark columns and rows: geometry when they changed; facts in any case.
unsigned wexlan_darkControl(const smia_write_t &w, const wexlan_family_t &f);
// A change of the true-Bayer data path moves the window.
unsigned wexlan_trueBayer(const smia_write_t &w, const wexlan_family_t &f);
// A PLL change moves the master clock unless the PLL is bypassed.
unsigned wexlan_pll(const smia_write_t &w);
// When `bits` changed: depth, then (with tavu the HDR camera mode) facts.
unsigned wexlan_depthAndFacts(const smia_write_t &w, const wexlan_family_t &f, mi_u32 bits, bool tavu);

// A shared handler bound to a family, for a family's handler rows.
template <unsigned (*Handler)(const smia_write_t &, const wexlan_family_t &), const wexlan_family_t &F>
unsigned wexlan_with(const smia_write_t &w)
{
    return Handler(w, F);
}

// 1 when the new depth and the sensor's present one lie on different sides
// of 16 bits.
unsigned wexlan_crosses16(_mi_camera_t *camera, int bits);

// The image type and port format of an output depth.
struct wexlan_type_row_t {
    int bits;
    mi_u32 type, hdrType;
    int bitsPerClock, clocksPerPixel;
};
// Sets the row's type (its HDR type with hdr) and pushes its port format;
// a depth without a row changes nothing.
void wexlan_applyType(_mi_camera_t *camera, int bits, int hdr, const wexlan_type_row_t *rows, int count);

// The reset register's parallel-port bitfield as REG:FIELD, or null.
const char *wexlan_parallelField(_mi_camera_t *camera);

// A companding curve: the knees' (input, output, slope) points, the last
// with slope 0; the points after it repeat the last output from input -1.
struct wexlan_knee_t {
    int64_t in, out, slope;
};
void wexlan_setCurve(misc_decompand_t *d, int inBits, int outBits, std::initializer_list<wexlan_knee_t> points,
                     int64_t restOut);

// Saved preview registers: the names in the saved record's order; READ_MODE
// is read from the chip.
void *wexlan_save(_mi_sensorControl_t *record, std::initializer_list<const char *> names);
// Appends the saved values in the record's order, frees it and clears the
// pointer; nothing without a record.
void wexlan_restore(_mi_sensorControl_t *record, void **saved, std::initializer_list<const char *> names,
                    mi_regList_t *list);

// Without a flash, a writable integration register takes the present
// shutter width and delay for the still.
void wexlan_snapshotShutter(_mi_sensorControl_t *record, mi_regList_t *list);

// The full-resolution read-out of a still: both increments 1, `between`
// (when the sensor has it) 0, each window end widened by its increment less
// one, the line length at its default. False, with nothing appended, when
// the window could not be read.
bool wexlan_fullWindow(_mi_camera_t *camera, const char *between, mi_regList_t *list);
// The still of the sensors without a standby step: the shutter, the full
// window and the grouped-parameter hold released; nothing of it when the
// window could not be read.
void wexlan_snapshotWindow(_mi_sensorControl_t *record, const char *between, mi_regList_t *list);
// Drops the writes a still role appended after the first `count`.
void wexlan_dropFrom(mi_regList_t *list, mi_u32 count);
