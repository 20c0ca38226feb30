// Co-processor and embedded-data services that only some families offer.
// Each answers neutrally for a part whose family has no handler.
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_reglist.h"

// Loads the far sensors' descriptions of a co-processor; the family's
// result, 0 for parts without far sensors. Afterwards the record counts two
// cameras once the far sensor that carries the image is described.
int misc_detectFarSensors(_mi_sensorControl_t *record);
// The sensor's defect-pixel table; 8 for parts that keep none.
int misc_getDefects(_mi_camera_t *camera, mi_u32 *defects, int capacity, int *count);
int misc_writeDefects(_mi_camera_t *camera, const mi_u32 *defects, int count, mi_regList_t *list);
// Switches register data embedded in the frame on or off (the writes go into
// the list); 0, or 8 for parts without embedded data.
int misc_setEmbeddedData(_mi_camera_t *camera, int on, mi_regList_t *list);
// The co-processor's histogram statistics; 8 for parts without them.
int misc_getHistgramStatVars(_mi_sensorControl_t *record, const mi_u32 *words, int count, int *bins, int *binCount,
                             int *stats, int *statCount);
