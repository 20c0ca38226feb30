// What the Gorvat sensor and its five-megapixel successor share: sizes from
// the mode registers and dark lines, the mode and integration-time rules,
// the full-resolution snapshot writes and the saved registers.
#pragma once

#include "oldmap_kernel.h"
#include "strobe_still.h"

#include <cstdint>

struct gorvat_variant_t {
    const char *darkColsIn; // the read mode holding SHOW_DARK_COLS
    int64_t darkCols[4];    // by COL_BIN
    int64_t darkRowsCap;
    bool tailColumn;
    int (*facts)(_mi_sensorControl_t *record);
};

int64_t gorvat_width(const oldmap_write_t &w, const gorvat_variant_t &v);
int64_t gorvat_height(const oldmap_write_t &w, const gorvat_variant_t &v);
unsigned gorvat_vertBlank(const oldmap_write_t &w, const gorvat_variant_t &v);
unsigned gorvat_rowMode(const oldmap_write_t &w, const gorvat_variant_t &v);
unsigned gorvat_colMode(const oldmap_write_t &w, const gorvat_variant_t &v);
// A zero integration time is reported, not refused.
unsigned gorvat_shutterWidthHi(const oldmap_write_t &w);
unsigned gorvat_integTime(const oldmap_write_t &w);
// Skip and bin cleared; with a flash the full-frame exposure and the gains,
// converted on `conv`.
void gorvat_fullResolution(_mi_sensorControl_t *conv, bool flash, double red, double blue, mi_regList_t *list);

// The flash layout in restore order; Gorvat keeps all but the first row.
extern const still_saved_row_t gorvat_savedWithFlash[10];
extern const still_saved_row_t gorvat_savedPlain[4];
