// How a sensor's on-chip processor is reached: its access style, the
// camera's knowledge of the processor's addressing mode (the access state)
// and the windows through which a sensor register shows a firmware variable
// or a memory location (RAM aliases).
#pragma once

#include "mi_sensor.h"

// 55, 71 or 0: the direct-window style, when the sensor has one and direct
// access is allowed.
int mi_McuDirectStyle(_mi_camera_t *cam);
// 0, 16, 44, 54, 55 or 71.
int mi_McuAddrStyle(_mi_camera_t *cam);

// Reads the addressing registers again so that the access state is known.
// Takes the register lock itself.
void _updateDirectAccess(_mi_camera_t *cam);
// Region (bits 7..6) and address bit 15 (bit 0) of an "ACCESS_CTL_STAT" value.
void _setAccessCtlStat(_mi_common_context_t *ctx, mi_u32 value);
// Keeps the access state after a join (read) or split (write) of the
// register; a failed write leaves the words it would have set unknown.
void _followAccessState(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 value, int write, int rc);

// The access-state words; 0xFFFFFFFF is unknown.
enum mi_xdma_word { MI_XDMA_W_LOGICAL, MI_XDMA_W_REGION, MI_XDMA_W_A15, MI_XDMA_W_BASE };
mi_u32 _xdmaGet(_mi_camera_t *cam, mi_xdma_word which);
void _xdmaSet(_mi_camera_t *cam, mi_xdma_word which, mi_u32 value);
#define MI_XDMA_UNKNOWN 0xFFFFFFFFu

// count values of `bits` bits at consecutive bus addresses of the sensor;
// the register cache is not touched.
int _readDirectVarsNocache(_mi_camera_t *cam, mi_u32 busAddr, mi_u32 bits, mi_u32 count, mi_u32 *values);
int _writeDirectVarsNocache(_mi_camera_t *cam, mi_u32 busAddr, mi_u32 bits, mi_u32 count, mi_u32 *values);

// The access style when the register is a window (0 when it is not); the
// variable or memory register it reaches, or null, goes to *alias.
int _findRamAlias(_mi_camera_t *cam, const _mi_reg_data_t *reg, _mi_reg_data_t **alias, int lookup);
// Where a write through the window register `reg` puts its first value:
// the address space (type and page) and address of the variable or memory
// location, described or not. Answers the style, 0 when the register is no
// window, and -1 when the access state leaves the place unknown.
int _windowTarget(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 *type, mi_u32 *page, mi_u32 *addr);

// After a window write that resolved no variable or memory register because
// the access state was unknown: marks stale every described variable and
// memory register the write may have reached, so that no cached read
// answers with what it held before.
void _invalidateWindowReach(_mi_camera_t *cam, const _mi_reg_data_t *reg, int style);
// Calls `each` with the index of every described variable and memory
// register that `bytes` bytes written through the window register `reg` may
// have reached, when the access state leaves its place unknown.
void _windowReach(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 bytes, void (*each)(_mi_camera_t *, int index));
