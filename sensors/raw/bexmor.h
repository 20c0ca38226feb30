// The Bexmor family's roles (part id 15): a raw Bayer core with two
// read-mode contexts, A for the viewfinder and B for stills. Its on-chip
// processor sibling reuses the phase and the register-reading helpers.
#pragma once

#include "sensorlib/misc_families.h"

#include <cstdint>

unsigned regControl_Bexmor(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
int misc_play_capable_Bexmor(_mi_camera_t *camera);
int _is_ViewFinder_Bexmor(_mi_camera_t *camera);
int _getBayerPattern_Bexmor(_mi_camera_t *camera, unsigned *phase);
void _setSnapshotMode_Bexmor(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                             double shutterTime, double shutterDelay, mi_regList_t *list);
int _getColorpipeRelated_Bexmor(_mi_sensorControl_t *record);

// The register being written, standing in with its value for every read of
// it: the hook runs before (or right after) the write, and a bitfield the
// write did not change keeps its old value.
struct bexmor_pending_t {
    const _mi_reg_data_t *reg;
    mi_u32 value;
};
// Per bitfield: the new value's bits where the write changed it, else the
// old value's.
mi_u32 bexmor_effective(const _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue, mi_u32 mask);
// A register ("" field) or one of its bitfields, from the pending write or
// through the cache; 0 when the description lacks it.
mi_u32 bexmor_input(_mi_camera_t *camera, const bexmor_pending_t &pending, const char *reg, const char *field);
// 2, 4, 8, 16 for a skip or zoom value 0 to 3 that is enabled; else 0.
int bexmor_skipFactor(mi_u32 value, mi_u32 enabled);
// The window size divided by an active skip, halved when binned.
int64_t bexmor_scaled(mi_u32 size, int skip, bool bin);
// Whether the write changed the bitfield under the write mask.
bool bexmor_changed(const _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue, mi_u32 mask, const char *field);
