// Stills of the sensors whose snapshot mode waits for a restart trigger
// before each frame and drives a strobe: the saved preview registers, the
// strobe writes per lamp, the trigger and the triggered take.
#pragma once

#include "still_rows.h"

#include <span>

// 1 xenon, 2 LED; any other option counts as off, so that a still is
// grabbed rather than silently skipped.
int strobe_lamp(const _mi_sensorControl_t *record);

struct strobe_write_t {
    const char *name; // REG or REG:FIELD
    mi_u32 value;
};

struct strobe_flash_t {
    std::span<const strobe_write_t> off, xenon, led;
};
// Nothing without a lamp.
void strobe_flashWrites(const _mi_sensorControl_t *record, int on, mi_regList_t *list, const strobe_flash_t &flash);

// The rows a still changes, in the order a restore writes them back; the
// longer list is kept for a flash (or global-reset) still. Which list was
// saved is fixed at saving, whatever the options are at the restore.
struct strobe_layout_t {
    std::span<const still_saved_row_t> withFlash, plain;
};
void *strobe_save(_mi_sensorControl_t *record, const strobe_layout_t &layout, bool full);
void strobe_restore(_mi_sensorControl_t *record, void **saved, mi_regList_t *list, const strobe_layout_t &layout);

// RESTART_REG written at once and recorded, then the sensor's settle time.
void strobe_trigger(_mi_camera_t *camera, mi_regList_t *list, int settleMs);

struct strobe_take_t {
    int extraAttempts; // beyond the frame count
    int settleMs;      // after each trigger
    int beforeLoopMs;  // once the flash is armed, when there is a lamp
    // The sensor's own trigger; null for the whole RESTART_REG.
    void (*trigger)(_mi_camera_t *camera, mi_regList_t *list) = nullptr;
};
// Arms the flash for the whole take; each grab follows a trigger unless the
// previous grab only lacked data. 0 when a frame was taken, else the last
// grab result.
int strobe_take(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths, int count,
                int *taken, mi_regList_t *list, int pureRaw, const strobe_take_t &take);
