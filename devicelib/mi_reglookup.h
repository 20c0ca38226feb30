// Register and bitfield look-up by name, wildcard and address. The look-ups
// read the description and never change it; they take no lock.
#pragma once

#include "mi_sensor.h"

_mi_reg_data_t *_registerLookup(_mi_camera_t *cam, int chip, const char *name);
mi_bitfield_t *_bitfieldLookup(_mi_reg_data_t *reg, const char *name);

// The Find calls log a miss; the Exists calls stay silent because a missing
// optional register only means that the feature is absent.
_mi_reg_data_t *mi_FindRegister(_mi_camera_t *cam, const char *name);
int mi_ExistsRegister(_mi_camera_t *cam, const char *name);
mi_bitfield_t *mi_FindBitfield(_mi_camera_t *cam, const char *regName, const char *bitfieldName);
int mi_ExistsBitfield(_mi_camera_t *cam, const char *regName, const char *bitfieldName);
void _cantfindit(const char *regName, const char *bitfieldName);

// -1 the sensor, 0 and up a board chip, -2 no such chip.
int mi_FindChip(_mi_camera_t *cam, const char *name);

// Next register from *position on whose name matches; *position then points
// past it. At the end: null and *position unchanged.
_mi_reg_data_t *mi_FindRegisterWildcard(_mi_camera_t *cam, const char *pattern, int *position);

_mi_reg_data_t *mi_FindRegisterAddr(_mi_camera_t *cam, mi_u32 addr, mi_u32 page, mi_u32 type);

// The described register for the address when its size fits, otherwise a
// record built in the caller's storage that lives only for the caller's call.
_mi_reg_data_t *_makeRegDataStruct(_mi_camera_t *cam, _mi_reg_data_t *storage, _mi_addr_space_t *spaceStorage,
                                   mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 size);
