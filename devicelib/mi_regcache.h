// Per-camera register cache: the last known value of every described register.
#pragma once

#include "mi_sensor.h"

#define MI_REG_CACHE_STALE 0x80000000u
#define MI_REG_CACHE_VOLATILE 0x1u

void _free_reg_cache(_mi_camera_t *cam);
void mi_InvalidateRegCache(_mi_camera_t *cam);

// Index of the first described register at the address whose address space
// matches (type, value), or -1.
int _GetRegCacheIndex(_mi_camera_t *cam, mi_u32 regAddr, mi_u32 spaceValue, mi_u32 spaceType);
int _addr_space_match(_mi_camera_t *cam, const _mi_addr_space_t *space, mi_u32 type, mi_u32 value);
