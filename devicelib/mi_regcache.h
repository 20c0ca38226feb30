// Per-camera register cache: the last known value of every described register.
// The mi_ calls take the camera's register lock, as any thread may call them
// while another writes registers; the _ calls run under it already.
#pragma once

#include "mi_sensor.h"

#define MI_REG_CACHE_STALE 0x80000000u
#define MI_REG_CACHE_VOLATILE 0x1u
// Kept by the processor access styles: an address register whose last write
// failed, and what such a write tried to address.
#define MI_REG_CACHE_UNSURE 0x2u
#define MI_REG_CACHE_TRIED 0x4u

// Life cycle: one entry per described register, all stale at first.
int _init_reg_cache(_mi_camera_t *cam);
void _free_reg_cache(_mi_camera_t *cam);
void mi_SetVolatileRegStr(_mi_camera_t *cam, const char *name);

// Look-ups answer the index (or 0 for the Reg form) when the entry is valid;
// the stored value is handed back whenever the index lies inside the cache.
int _GetRegCacheValueI(_mi_camera_t *cam, int index, mi_u32 *value);
int mi_GetRegCacheValueReg(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 *value);
int _GetRegCacheValueAddr(_mi_camera_t *cam, mi_u32 spaceType, mi_u32 spaceValue, mi_u32 regAddr, mi_u32 *value);
int _SetRegCacheValueI(_mi_camera_t *cam, int index, mi_u32 value);
int _SetRegCacheValueAddr(_mi_camera_t *cam, mi_u32 spaceType, mi_u32 spaceValue, mi_u32 regAddr, mi_u32 value);
void _SetRegCacheValueReg(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 value);

void mi_InvalidateRegCacheReg(_mi_camera_t *cam, const _mi_reg_data_t *reg);
void mi_InvalidateRegCacheRegName(_mi_camera_t *cam, const char *name);
void _InvalidateRegCacheRange(_mi_camera_t *cam, mi_u32 spaceType, mi_u32 spaceValue, mi_u32 first, mi_u32 end);
void mi_InvalidateRegCache(_mi_camera_t *cam);

// Last value written to the page-select registers: 0 without one, -1 unknown.
int _GetCachedReadAddrSpaceValue(_mi_camera_t *cam);
int _GetCachedWriteAddrSpaceValue(_mi_camera_t *cam);
void _SetCachedReadAddrSpaceValue(_mi_camera_t *cam, mi_u32 value);
void _SetCachedWriteAddrSpaceValue(_mi_camera_t *cam, mi_u32 value);

// Whoever keeps something that a later write of a register must win over
// (a write held back to be tried again) watches the camera's writes: the
// watch is told of every sensor-register write that held, with the
// described register and the bits written, on the writing thread under the
// register lock. It must not wait for anything that is held while registers
// are written. One watch per camera; clearing takes it away only from the
// context that set it.
using mi_reg_watch_fn = void (*)(void *context, const _mi_reg_data_t *reg, mi_u32 mask);
void mi_SetRegisterWatch(_mi_camera_t *cam, mi_reg_watch_fn watch, void *context);
void mi_ClearRegisterWatch(_mi_camera_t *cam, void *context);
// Whoever derives something from register values (the camera object's
// record and pages) follows the camera's writes: once the writing thread's
// outermost hold of the register lock ends, the follow-up is told, on that
// thread and outside the lock, of the described registers its writes
// reached since, each once, in the order first reached. Their cache entries
// hold what was written wherever a transfer gave a whole register its value.
// One follow-up per camera; clearing takes it away only from the context that
// set it and, unless called from a follow-up, returns once no call of it
// runs. Neither is called with the register lock held.
struct mi_reg_written_t {
    _mi_reg_data_t *reg;
    // What the cache held before the first of the writes, when it knew it.
    mi_u32 before;
    int beforeKnown;
    // Made by the user (mi_user_writes_scope_t), not by a follow-up.
    int byUser;
};
using mi_reg_follow_up_fn = void (*)(void *context, const mi_reg_written_t *writes, mi_u32 count);
void mi_SetRegisterFollowUp(_mi_camera_t *cam, mi_reg_follow_up_fn followUp, void *context);
void mi_ClearRegisterFollowUp(_mi_camera_t *cam, void *context);
// The value last written to or read from a register, volatile or not; 1
// when the cache does not know it.
int mi_GetRegCacheLastValueReg(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 *value);
// The register lock's holds of the calling thread: the follow-ups run when
// the outermost ends.
void _registerHoldBegins();
void _registerHoldEnds();
// The access layers tell of every write transfer that held, at the one
// place each passes on its way to the chip, the described registers it
// reached: their cache entries take the value a transfer gave a register
// whole and go stale otherwise (a caller that knows better sets them after),
// the watch hears them and the follow-up is due. They are: the sensor's
// registers on a page, `count` bus values from `addr`;
void _sensorRegsWritten(_mi_camera_t *cam, mi_u32 page, mi_u32 addr, mi_u32 count, const mi_u32 *vals);
// the registers of a device by ship address, `count` values of the thread's
// data size from `addr` (the sensor's own, directly or through a window, or a
// far sensor's; the far-bus ways through the sensor tell it the same way,
// without values);
void _shipRegsWritten(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, const mi_u32 *vals);
// variables or memory (type 1 or 2) that a transport's own system-register
// function moved.
void _systemRegsWritten(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 bits, mi_u32 count);

// While it lives, the calling thread's writes of `reg` tell the watch of the
// bits of `mask` alone: a read-modify-write of a bitfield keeps the others.
struct mi_written_bits_scope_t {
    mi_written_bits_scope_t(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 mask);
    ~mi_written_bits_scope_t();
    mi_written_bits_scope_t(const mi_written_bits_scope_t &) = delete;
    mi_written_bits_scope_t &operator=(const mi_written_bits_scope_t &) = delete;

    const _mi_camera_t *cam;
    int index;
    mi_u32 mask;
    const mi_written_bits_scope_t *outer;
};

// While it lives, the calling thread's writes are the user's own (with
// false: are not), as a preset's or a script's are: their follow-up runs
// what the camera object's gate runs for its write. The sensor library's
// own writes (a still's sequence, a firmware command, what a register
// hook writes) stay out of any, as do the writes of a follow-up.
struct mi_user_writes_scope_t {
    explicit mi_user_writes_scope_t(bool user = true);
    ~mi_user_writes_scope_t();
    mi_user_writes_scope_t(const mi_user_writes_scope_t &) = delete;
    mi_user_writes_scope_t &operator=(const mi_user_writes_scope_t &) = delete;

    bool outer;
};

// Address-space type of a register: 0 (REG) without a space record.
mi_u32 _regSpaceType(const _mi_reg_data_t *reg);

// Index of the first described register at the address whose address space
// matches (type, value), or -1.
int _GetRegCacheIndex(_mi_camera_t *cam, mi_u32 regAddr, mi_u32 spaceValue, mi_u32 spaceType);
int _addr_space_match(_mi_camera_t *cam, const _mi_addr_space_t *space, mi_u32 type, mi_u32 value);
