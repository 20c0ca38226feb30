// The register-write hook the camera object shows every write to, and the
// entry points chosen the same way: may the sensor stream, the re-derivation
// of the sensor's state after bulk changes, the trigger-width rule and the
// firmware command hook.
#pragma once

#include "misc_families.h"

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
// Brings the record's gains and exposure up to date with what the registers
// hold after writes that reached them, whatever way they took.
void misc_regsWritten(_mi_sensorControl_t *record, _mi_reg_data_t *const *regs, mi_u32 count);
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
