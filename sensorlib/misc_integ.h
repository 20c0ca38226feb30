// Integration time and exposure.
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_reglist.h"

// The current exposure time in seconds, also kept in the record.
double misc_getExposure(_mi_sensorControl_t *record);

// Row time of the present mode for a line width, in master-clock periods;
// 1 outside the part ids the modules serve.
double misc_computeRowTime(_mi_sensorControl_t *record, mi_u32 shutterDelay, mi_u32 lineWidth);
// Appends the integration writes that keep the exposure time when the row
// time changes from the present width to the full width.
void misc_setSnapshotShutterWidth(_mi_sensorControl_t *record, mi_u32 shutterWidth, mi_u32 shutterDelay,
                                  mi_regList_t *list);

// The integration-time register values for an exposure time in seconds:
// whole rows of the current line time and no fine part. Both 0 when the
// record knows no pixel clock.
void misc_findExposureRegisters(_mi_sensorControl_t *record, double seconds, mi_u32 *rows, mi_u32 *fine);
// Appends the integration-time writes (the fine part only when the sensor
// has a fine register).
void misc_setExposureRegisters(_mi_sensorControl_t *record, mi_u32 rows, mi_u32 fine, mi_regList_t *list);
