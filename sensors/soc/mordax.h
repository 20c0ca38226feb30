// The image co-processor in front of one camera sensor (its far sensor
// FAR1): processed YCbCr of 8 or 10 bits or Bayer data of 10 to 20 bits,
// interlaced fields on one part's parallel port, host commands and resets.
#pragma once

#include "sensorlib/misc_families.h"

unsigned regControl_MORDAX(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly);
int misc_play_capable_MORDAX(_mi_camera_t *camera);
// 4 (or 0) from the reset register on the co-processor's parts; 1 else.
int _isFirmwareRunning_MORDAX(_mi_camera_t *camera);
int _getBayerPattern_MORDAX(_mi_camera_t *camera, unsigned *phase);
// 0x100 when the far sensor's description was loaded, else 0.
int _detectFarSensors_MORDAX(_mi_camera_t *camera);
unsigned _commandRegister_MORDAX(_mi_sensorControl_t *record, mi_u32 command, int testOnly, int wait);
unsigned cmdControl_MORDAX(_mi_sensorControl_t *record, int command, int testOnly);
// The doorbell of the co-processor's parts: 0 done, 1 timed out (at once on
// other parts).
int _wait_for_command_completion_MORDAX(_mi_camera_t *camera, mi_u32 command, int ms);
// Reads the bitfield from the chip every 10 ms until it is 0, for at most
// `ms`: 0 cleared (or no such bitfield), 1 timed out.
int _wait_for_bit_clear_MORDAX(_mi_sensorControl_t *record, const char *reg, const char *bitfield, int ms);
// The image type of the co-processor's mode, output format, Bayer width and
// YUV mode.
mi_u32 compute_output_format_LUMVEX(mi_u32 mode, mi_u32 format, mi_u32 bayerWidth, mi_u32 yuvMode);
