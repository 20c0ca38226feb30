// The register-write hook the camera object shows every write to, and the
// entry points chosen the same way: may the sensor stream, the re-derivation
// of the sensor's state after bulk changes, the trigger-width rule and the
// firmware command hook.
#pragma once

#include "misc_families.h"

#include "devicelib/mi_regcache.h"

#include <vector>

// Change flags a hook reports; further bits of a module pass through.
enum {
    MISC_FRAME_CHANGED = 0x1,
    MISC_OUTPUT_STOPS = 0x2,
    MISC_OUTPUT_STARTS = 0x4,
    MISC_CACHE_STALE = 0x40,
    MISC_MASTER_CLOCK_CHANGED = 0x80,
    MISC_REBUILD_PIPELINE = 0x100,
};

// With testOnly 1 reports what the write would change without acting; with
// 0 brings the record up to date after a write that has happened.
unsigned misc_regControl(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                         mi_u32 mask, int testOnly);
// A write that has happened, as the record follows it: the register (null
// once a hook has loaded a description without it), its whole value before
// and after and the bits written, whether the family's hook follows it, as
// it follows a write through the camera object, and whether the value after
// is known (a write whose value is not is followed by its name only). The
// change flags the hooks answered for it are left in `flags`.
struct misc_regWrite_t {
    _mi_reg_data_t *reg;
    mi_u32 oldValue, newValue, mask;
    int hook, known;
    unsigned flags;
};
// Brings the record's gains and exposure up to date after the writes, the
// hooks run for those that ask for it, the exposure computed once for them
// all: the OR of their change flags. A write through the camera object is
// followed as one such write.
unsigned misc_regsWritten(_mi_sensorControl_t *record, misc_regWrite_t *writes, mi_u32 count);
// The writes the device library told of, whatever way they took, as the
// record follows them from what the registers hold now: the user's are
// followed by the family's hook too.
std::vector<misc_regWrite_t> misc_writesOf(_mi_sensorControl_t *record, const mi_reg_written_t *writes,
                                           mi_u32 count);
// 4 when the write sets the register's CHIP_ENABLE bit, 2 when it clears it,
// 0 when the bit is unchanged or outside the mask. The two are one rule under
// the names the module hooks use.
unsigned _chipEnableReg(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                        mi_u32 mask);
unsigned _controlMode(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                      mi_u32 mask);
// The image type of an RGB output format index; 0 for an unknown index.
int get_rgb_format(int index);
// 1 when the sensor can stream now.
int misc_play_capable(_mi_camera_t *camera);
// Replays every readable register through the hook; the OR of its flags.
// Bit 0 of options also reloads the JPEG quantisation tables.
unsigned misc_checkSensorState(_mi_sensorControl_t *record, unsigned options);
// 1 when the on-chip processor's firmware runs.
int misc_isFirmwareRunning(_mi_camera_t *camera);
// Cuts the trigger width to whole lines and gives the board the trigger's
// high and low times; 0.
int misc_triggerWidthControl(_mi_sensorControl_t *record);
int triggercontrol_Ferrock(_mi_sensorControl_t *record);
int triggerImpulseControl_Ferrock(_mi_sensorControl_t *record);
unsigned misc_cmdControl(_mi_sensorControl_t *record, int command, int testOnly);
