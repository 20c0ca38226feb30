// The still-capture steps of the sensor support library. Each step picks the
// sensor module's handler by part id; a part without one gets the neutral
// answer, and its stills are taken by the generic grabber.
// Order of one still: save, snapshot mode on, (list applied), take,
// snapshot mode off, restore (list applied).
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_regdump.h"
#include "misc_reglist.h"

// 0 for parts whose still is not sequenced by their firmware.
int misc_startSnapshot(_mi_sensorControl_t *record, int count, mi_regList_t *list, int pureRaw);
// Appends the writes that put the sensor into (on 1) or out of its still
// configuration. Gains are factors of the minimum gain, times in seconds.
void misc_setSnapshotMode(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                          double shutterTime, double shutterDelay, mi_regList_t *list);
// Switches the flash at once; the writes made are also appended to the list
// when one is given.
void misc_setFlashLamp(_mi_sensorControl_t *record, int on, mi_regList_t *list);
// The preview registers a still will change; null when the part keeps none
// (its firmware keeps the preview) or when they could not be read, which
// *failed tells apart.
void *misc_saveSnapshot(_mi_sensorControl_t *record, bool *failed = nullptr);
// A family's save calls this when a read of a preview register failed, before
// it answers null.
void misc_saveFailed();
// Appends the writes that bring the saved registers back, frees the saved
// record and clears the pointer.
void misc_restoreSnapshot(_mi_sensorControl_t *record, void **saved, mi_regList_t *list);
// Fills up to count buffers; 0 when at least one frame was taken, else the
// last grab result. lengths may be null. The grab time-out is the record's
// for the time of the call.
int misc_takeSnapshot(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths, int count,
                      int *taken, mi_regList_t *list, int pureRaw);
// The grab loop every still grabber shares: up to `attempts` attempts
// (count + 5 when 0), each after the snapshot delay and the caller's step
// (given the previous grab's result, -1 before the first; true when this
// attempt is to be the last); a lost board ends it at once (some parts
// still keep the length the transport reported for it). A JPEG frame is
// completed by the part's header inserter, whose writes go into the list.
using misc_before_grab_fn = bool (*)(_mi_sensorControl_t *record, int previousResult, void *context);
int misc_grabStillFrames(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                         int count, int *taken, int pureRaw, misc_before_grab_fn beforeGrab, void *context,
                         mi_regList_t *list = nullptr, int attempts = 0, bool lostFrameLength = false);
// Pure raw JPEG frames: zeroes up to 2048 bytes behind the last frame's
// length, inside the buffer; 0.
int _cleanPureRawData(_mi_camera_t *camera, unsigned char *buffer, int bufferSize);
int misc_endSnapshot(_mi_sensorControl_t *record, mi_regList_t *list);
// Shutter half-press; 8 where the sensor has none. Without a list it only
// asks whether the sensor has one: 0 for the parts that do.
int misc_halfPress(_mi_sensorControl_t *record, int on, mi_regList_t *list);
// The white-balance matrix (row by row) a flash still starts from; only
// sensors whose firmware takes one change anything.
void misc_setSnapshotWb(_mi_camera_t *camera, const double matrix[9], mi_regList_t *list);
// 0 after storing the held state in the record's half_press_state; 8 where
// the sensor has no half-press.
int misc_pollHalfPressState(_mi_sensorControl_t *record);
// Selects the far sensor a co-processor streams; 0 where there is no choice.
int misc_setActiveCam(_mi_camera_t *camera, int cam, mi_regList_t *list);
// 1 with the matrix read, 0 where the sensor keeps none.
int misc_getSnapshotWb(_mi_camera_t *camera, double matrix[9]);
// What the interface offers: 0 supported, 8 not.
int misc_supportsGlobalReset(_mi_sensorControl_t *record);
int misc_supportsContinuousGrr(_mi_sensorControl_t *record);
int misc_supportsBestPic(_mi_sensorControl_t *record);
int misc_supportsSnapshotLock(_mi_sensorControl_t *record);
