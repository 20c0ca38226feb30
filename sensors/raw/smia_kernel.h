// The kernel the SMIA-style raw families share: the frame geometry, the
// register-write hook engine (alias rows that keep the cache coherent, then
// name-to-handler rows, case ignored, first match) and the handlers whose
// rule is the same in every family. What a family does differently is a
// parameter of its smia_family_t; its receiver facts, snapshot mode and
// still grab are its own functions.
#pragma once

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_reglist.h"

#include <cstdint>

struct smia_family_t;

// One register write as the hook sees it. With no register the geometry
// comes from the registers alone.
struct smia_write_t {
    _mi_sensorControl_t *record;
    _mi_camera_t *camera;
    _mi_reg_data_t *reg;
    mi_u32 oldValue;
    mi_u32 newValue;
    mi_u32 mask;
    int testOnly;
    const smia_family_t *family;
};

// Signed, so that a window whose end lies before its start stays visible
// as such instead of wrapping to a huge size.
struct smia_size_t {
    int64_t width;
    int64_t height;
    unsigned flags;
};

using smia_handler_fn = unsigned (*)(const smia_write_t &w);

// Writing `written` makes the cached values of `stale` out of date.
struct smia_alias_t {
    const char *written;
    const char *stale[4];
};

struct smia_handler_row_t {
    const char *name;
    smia_handler_fn handler;
};

struct smia_family_t {
    // Data path: 2 normal output, 0 raw array with dark lines, 1 raw array.
    int64_t (*mux)(const smia_write_t &w);
    // Columns and rows the raw array path adds.
    void (*darkLines)(const smia_write_t &w, bool binned, int64_t *columns, int64_t *rows);
    bool (*embeddedOn)(const smia_write_t &w);
    void (*binning)(const smia_write_t &w, bool *xy, bool *x);
    bool (*binningInvalid)(bool xy, bool x, int64_t xInc, int64_t yInc);
    // A stopped sensor's invalid window is not reported.
    bool invalidOnlyWhileStreaming;
    // One board drops the last row of the serial output without scaling.
    bool tormulDropsRow;
    void (*colourFacts)(_mi_sensorControl_t *record);
    void (*rxFacts)(_mi_sensorControl_t *record);
    int (*viewFinder)(_mi_camera_t *camera);
    // The image type the port format alone cannot express; may be null.
    void (*imageType)(_mi_camera_t *camera);
    const smia_alias_t *aliases;
    int aliasCount;
    const smia_handler_row_t *handlers;
    int handlerCount;
};

// Geometry.
smia_size_t smia_dimensions(const smia_write_t &w);
// The same write with no register: everything read.
smia_write_t smia_fromRegisters(const smia_write_t &w);
// The register's value after the write: the new value when it is the one
// written (its trailing-underscore twin counts), else the cached value.
int64_t smia_input(const smia_write_t &w, const char *name);
// A bitfield of `reg`, from the new value when `reg` is the one written.
int64_t smia_field(const smia_write_t &w, const char *reg, const char *field);
// The sub-sampling factor of an odd increment, as the lens shading of an
// array imager's planes reads it: (increment + 1) / 2, at least 1.
uint16_t smia_subsampling(int64_t increment);
// The written register's name begins with `name` (case ignored).
bool smia_writes(const smia_write_t &w, const char *name);
bool smia_exists(_mi_camera_t *camera, const char *name);
// Cached read; 0 for a register or bitfield the sensor lacks.
mi_u32 smia_read(_mi_camera_t *camera, const char *name);

// Writing a register's trailing-underscore twin leaves the register's own
// cached value stale.
void smia_markTwin(const smia_write_t &w);
// Marks what the rows say the written register makes stale.
void smia_markStale(const smia_write_t &w, const smia_alias_t *rows, int count);

// A software-reset write: true when it asks for the reset (masked value
// 1); otherwise *answer is 0 for none and 0x20 for any other value.
bool smia_resetRequested(const smia_write_t &w, unsigned *answer);

// Hook engine.
unsigned smia_regControl(const smia_family_t &family, _mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                         mi_u32 newValue, mi_u32 mask, int testOnly);
// Pushes a new frame size (0 keeps a value) to the camera.
void smia_push(const smia_write_t &w, const smia_size_t &size);
void smia_pushFormat(_mi_camera_t *camera, int bitsPerClock, int clocksPerPixel);
void smia_setContext(const smia_write_t &w);
int smia_viewFinder(_mi_camera_t *camera);
// The phase is the sensor's pixel order.
int smia_bayerPattern(_mi_camera_t *camera, unsigned *phase);
// The may-stream test: streaming on and a usable window.
int smia_playCapable(const smia_family_t &family, _mi_camera_t *camera);
// The changed bits of the written register under the bitfield's mask.
mi_u32 smia_changed(const smia_write_t &w, mi_u32 bits);
mi_u32 smia_fieldMask(const smia_write_t &w, const char *field);

// Handlers whose rule every SMIA-style family shares.
unsigned smia_modeSelect(const smia_write_t &w);
unsigned smia_xAddress(const smia_write_t &w);
unsigned smia_yAddress(const smia_write_t &w);
unsigned smia_oddIncrement(const smia_write_t &w);
unsigned smia_scaling(const smia_write_t &w);
unsigned smia_readMode(const smia_write_t &w);
unsigned smia_datapath(const smia_write_t &w);
unsigned smia_pll(const smia_write_t &w);
unsigned smia_colourHook(const smia_write_t &w);
unsigned smia_rxHook(const smia_write_t &w);
// Geometry, and unless test-only the push: the common core of the window
// handlers.
unsigned smia_geometryAndPush(const smia_write_t &w);

// The test register: embedded data on or off, PLL bypass.
unsigned smia_testRegister(const smia_write_t &w, mi_u32 embeddedBits, mi_u32 pllBits);
// Dark columns and rows shown or hidden; facts refresh in any case.
unsigned smia_darkControl(const smia_write_t &w, mi_u32 bits);
// Releasing a grouped-parameter hold applies what it held; 0 otherwise.
unsigned smia_holdRelease(const smia_write_t &w, bool refreshFacts);
// What a release applies: geometry, push, facts and the context.
unsigned smia_applyHeld(const smia_write_t &w, bool refreshFacts);
// After a reset everything is derived from the registers again; 0x43.
unsigned smia_reload(const smia_write_t &w, bool refreshRx);
