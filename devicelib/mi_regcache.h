// Per-camera register cache: the last known value of every described register.
#pragma once

#include "mi_camera.h"

#define MI_REG_CACHE_STALE 0x80000000u
#define MI_REG_CACHE_VOLATILE 0x1u

void _free_reg_cache(_mi_camera_t *cam);
void mi_InvalidateRegCache(_mi_camera_t *cam);
