// The kernel the raw families of the older register map share: window
// registers holding size minus one, skip and zoom bits spread over a few
// mode registers, and a hook that is a list of name-to-handler rows (case
// ignored, first match). A handler sees the write with its change test and
// the effective bits; pushes and fact refreshes do nothing in the test
// phase, so a handler states its answer once for both phases.
#pragma once

#include "bexmor.h"

#include "sensorlib/mi_sensorcontrol.h"

#include <cstdint>
#include <span>

struct oldmap_write_t {
    _mi_sensorControl_t *record;
    _mi_camera_t *camera;
    _mi_reg_data_t *reg;
    mi_u32 oldValue;
    mi_u32 newValue;
    mi_u32 mask;
    int testOnly;
    bexmor_pending_t pending;

    // The written register (no field) or one of its bitfields changed
    // under the write mask.
    bool changed(const char *field = nullptr) const;
    // A bitfield changed whatever the write mask.
    bool changedAtAll(const char *field) const;
    // The new value's bits of a bitfield (or the register) under the mask.
    mi_u32 written(const char *field = nullptr) const;
    // A bitfield of the written register: new where it changed, else old.
    mi_u32 effective(const char *field) const;
    // A register ("" field) or REG:FIELD; the written register answers its
    // effective value, others come through the cache (0 when missing).
    mi_u32 read(const char *reg, const char *field = "") const;
};

using oldmap_handler_fn = unsigned (*)(const oldmap_write_t &w);

struct oldmap_row_t {
    const char *name;
    oldmap_handler_fn handler;
};

// A variant's own rows come first; the rows of the sensor it extends
// answer every other name.
unsigned oldmap_regControl(std::span<const oldmap_row_t> rows, std::span<const oldmap_row_t> base,
                           _mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);

// The new frame size, 0 keeping a value; nothing in the test phase.
void oldmap_push(const oldmap_write_t &w, int64_t width, int64_t height);
// The same with the bits per clock and clocks per pixel (0 keeps them).
void oldmap_pushDepth(const oldmap_write_t &w, int64_t width, int64_t height, int bits, int clocks);
// A window size register: when the write changed it, the size it gives
// (0 keeps the other) is pushed; 0x1, else 0.
unsigned oldmap_windowSize(const oldmap_write_t &w, int64_t width, int64_t height);
// "CHIP_ENABLE" changed: 0x4 when set, 0x2 when cleared.
unsigned oldmap_chipEnable(const oldmap_write_t &w);
// Runs the family's colour-pipe routine after the write; `result` back.
unsigned oldmap_refresh(const oldmap_write_t &w, int (*facts)(_mi_sensorControl_t *), unsigned result);
// `context_b` is 1 while the sensor is out of its viewfinder mode.
void oldmap_setContext(const oldmap_write_t &w, int (*viewFinder)(_mi_camera_t *));
// The may-stream test: not in reset, chip enabled by either register.
int oldmap_playCapable(_mi_camera_t *camera);
// The same for the strobe-snapshot sensors, which do not stream while
// "READ_MODE_1:SNAPSHOT_MODE" waits for a trigger.
int oldmap_playCapableOutsideSnapshot(_mi_camera_t *camera);

// Rows the LVDS sensors of the map share. Monitor mode: 0x2 when the
// written bits start it, else 0x4. Capture count: 0x20 for 0. LVDS sync:
// 0x2 when set while the board has the link, else 0x4. Each answers 0 for
// an unchanged register.
unsigned oldmap_monitorMode(const oldmap_write_t &w);
unsigned oldmap_captureNumber(const oldmap_write_t &w);
unsigned oldmap_lvdsSync(const oldmap_write_t &w);
// The port bits of the control register: 0x20 when the sensor stops being
// the timing master, 0x4 or 0x2 when the parallel output goes off or on.
unsigned oldmap_portBits(const oldmap_write_t &w);
// The phase of a window starting at the given registers: bit 0 for an even
// column, bit 1 for an even row, flipped by the shown dark rows.
int oldmap_evenPhase(_mi_camera_t *camera, const char *colStart, const char *rowStart, unsigned *phase);
// "SOFT_RESET" of the reset register: 0 unchanged, 0x2 entering, 0x45
// leaving; `rederive` is set when the caller derives the frame again (after
// the write of a leaving reset).
unsigned oldmap_softReset(const oldmap_write_t &w, bool *rederive);
// A computed size into optional int outputs.
void oldmap_storeSize(int64_t width, int64_t height, int *widthOut, int *heightOut);
// The soft reset is clear.
int oldmap_softResetClear(_mi_camera_t *camera);
