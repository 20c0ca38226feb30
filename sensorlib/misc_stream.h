// What the stream workers ask of the sensor support library: frame format,
// master clock, JPEG headers, frame counters and frame timing.
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_integ.h"
#include "misc_reglist.h"

// Bring the camera's frame format and frame-buffer size up to date; a width
// or height of 0 keeps the sensor's own.
int misc_updateFrameSize(_mi_sensorControl_t *record, mi_u32 width, mi_u32 height, int bitsPerClock,
                         int clocksPerPixel);
// The frame-buffer size in bytes the current output needs.
int misc_updateBufferSize(_mi_sensorControl_t *record);
// The record's main stream takes the sensor's current size. The main thread
// and the register writer's after-write hook both do this, and the grab and
// display threads read the size meanwhile, so each word is stored whole.
void misc_followSensorSize(_mi_sensorControl_t *record);
// probe 1: 1 when the board measures the pixel clock. probe 0: measures it
// and sets the master clock through the part's array ratio; the master
// clock, or 0 when nothing was measured (the record then stays as it was).
// 0 for JPEG output or a sensor that cannot stream.
int misc_DetectMasterClock(_mi_sensorControl_t *record, int probe);
bool misc_shutterReleaseTriggered(_mi_sensorControl_t *record);
// Completes a grabbed JPEG frame in place through the JPEG module of the
// part (the length in and out; the list, which may be null, receives any
// register writes). MI_CAMERA_NOT_SUPPORTED for a part without a module. A
// JPEG stream that no module rebuilds (the image file, a sensor without a
// description, a plug-in's own stream) passes unchanged with 0.
int misc_insertJpegHeader(_mi_sensorControl_t *record, unsigned char *frame, int *length, mi_regList_t *list);
// 1 when the sensor has a firmware debug console.
int misc_hasDebugOutput(_mi_sensorControl_t *record);
// Clears the text, then appends what the console has written since the last
// poll; 0 when there was nothing.
int misc_pollDebugOutput(_mi_sensorControl_t *record, char *text, int size, int advance);
// Brackets register writes that must take effect on the same frame: writes
// the family's hold (on 1) or release (on 0) and, with a list, appends the
// writes to it.
void misc_sync(_mi_camera_t *camera, int on, mi_regList_t *list);
// 0 with the sensor's own frame counter and its wrap mask; non-zero when the
// sensor has none.
int misc_getFrameCount(_mi_sensorControl_t *record, mi_u32 *count, mi_u32 *mask);
