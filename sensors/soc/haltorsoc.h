// The VGA family with an on-chip processor driven by host commands: its
// parallel bus carries the core's raw data, processed YCbCr or RGB, or an
// analogue-TV formatted stream.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_HaltorSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly);
int misc_play_capable_HaltorSOC(_mi_camera_t *camera);
// The doorbell of "COMMAND_REGISTER": 0 done (or no such register), 1 when
// the bound ran out. Other host-command families wait with it too.
int _wait_for_command_completion_HaltorSOC(_mi_camera_t *camera, int boundMs);
// The host command `command`, waited for, as a write of "COMMAND_REGISTER".
unsigned cmdControl_HaltorSOC(_mi_sensorControl_t *record, int command, int testOnly);
