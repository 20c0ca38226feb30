// What the three checksum-fed raw families (Orvask, Hesnar, Lusten) share:
// inputs taken from the write only on an exact name match, the preface of
// every hook (cache coherence, then the I2C write checksum), the window
// limits from the description, the bit-depth crossing test, the
// decompanding curve and the saved preview registers of a still.
#pragma once

#include "smia_kernel.h"
#include "still_rows.h"

#include <cstdint>
#include <initializer_list>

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

// Unless test-only: marks the rows' stale names (and, with twins, the
// register a trailing-underscore twin stands for), then feeds the write to
// the I2C write checksum, or restarts it on a write of its own register.
void wexlan_preface(const smia_write_t &w, const smia_alias_t *rows, int count, bool twins);

// 0x20 when the new value lies above the window limit: the default of the
// reserved limit register, else of the *_ADDR_MAX register, else fallback.
unsigned wexlan_beyondLimit(const smia_write_t &w, const char *reserved, const char *max, mi_u32 fallback);

// 1 when the new depth and the sensor's present one lie on different sides
// of 16 bits.
unsigned wexlan_crosses16(_mi_camera_t *camera, int bits);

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

// The full-resolution read-out of a still: both increments 1, `between`
// (when the sensor has it) 0, each window end widened by its increment less
// one, the line length at its default.
void wexlan_fullWindow(_mi_camera_t *camera, const char *between, mi_regList_t *list);
