// The host-command image processors with a selectable output source (the
// core's raw data or the processed pipe); some drive an analogue-TV
// parallel port, one a serial transmitter.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_KarnupSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly);
int misc_play_capable_KarnupSOC(_mi_camera_t *camera);
int _isFirmwareRunning_KarnupSOC(_mi_camera_t *camera);
int _getBayerPattern_KarnupSOC(_mi_camera_t *camera, unsigned *phase);
int _getColorpipeRelated_KarnupSOC(_mi_sensorControl_t *record);
// The receiver of the chip's output port (parallel or MIPI); 0.
int _getRxRelated_RastemSOC(_mi_sensorControl_t *record);
// The core window in bypass; `written`, when given, is the register about
// to be written and `newValue` its value. Answers the size flags.
unsigned _computeSize_KarnupSOC_Bypass(_mi_camera_t *camera, const _mi_reg_data_t *written, mi_u32 newValue,
                                       int64_t *width, int64_t *height);
// The code's doorbell bits cleared by the firmware within `boundMs`: 0
// done (or nothing to wait for), 1 failed or timed out.
int _wait_for_command_completion_KarnupSOC(_mi_camera_t *camera, mi_u32 code, int boundMs);
unsigned _commandRegister_KarnupSOC(_mi_sensorControl_t *record, mi_u32 code, int testOnly, int wait);
unsigned cmdControl_KarnupSOC(_mi_sensorControl_t *record, int command, int testOnly);
