// Sensor identification: the search of the sensor-data folder for the
// description that matches the camera's sensor, and the rules that decide a
// match.
#pragma once

#include "mi_sensor.h"

// Finds the description for the path (a description file or a folder of
// them) and leaves it as the camera's sensor. 0 without a path; 1 for a
// transport that cannot read sensor registers or a cancelled search; 7 when
// a named file does not parse; 8 when nothing matched.
int _getSensor(_mi_camera_t *cam, const char *path);
// One pass over the folder's "*.*sdat" files. `want` null takes every
// description; "SOC" with flag 1 takes only plain sensors, with flag 0 only
// on-chip-processor sensors. 0 when a description matched.
int _findMatch(_mi_camera_t *cam, const char *folder, const char *want, int flag, mi_u32 addrSize);

// 1 match, 0 no match. With skipRules only the chip version is checked.
int _checkSensorMatch(_mi_camera_t *cam, int skipRules);
int _is_Lomrik_board(_mi_camera_t *cam);
// Fills part_number and product_variant from the rules; 0.
int mi_DetectPartNumber(_mi_camera_t *cam);
// 0 when a ship address answering with the expected chip version is kept.
int mi_DetectSensorBaseAddr(_mi_camera_t *cam);

// The address-space select values (0xFFFFFFFF when unknown) and their
// restoration; a select register the description does not name is skipped.
int _getCurrAddrSpaceVal(_mi_camera_t *cam, mi_u32 *readSel, mi_u32 *writeSel);
int _resetAddrSpace(_mi_camera_t *cam, mi_u32 readSel, mi_u32 writeSel);
