// The host-command image processor with JPEG output: processed YCbCr, RGB
// or Bayer, JPEG framed by a status segment, or its receiver's raw data;
// debug lines with embedded data below the image and face detection.
#pragma once

#include "sensorlib/misc_families.h"

#include <cstdint>

unsigned regControl_FendrilSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                               mi_u32 mask, int testOnly);
int misc_play_capable_FendrilSOC(_mi_camera_t *camera);
int _isFirmwareRunning_FendrilSOC(_mi_camera_t *camera);
int _getBayerPattern_FendrilSOC(_mi_camera_t *camera, unsigned *phase);
int _getColorpipeRelated_FendrilSOC(_mi_sensorControl_t *record);
int _getRxRelated_FendrilSOC(_mi_sensorControl_t *record);
unsigned cmdControl_FendrilSOC(_mi_sensorControl_t *record, int command, int testOnly);

// Completes a grabbed JPEG frame in place: 0 (the new length in *length),
// 1 for a frame without a usable stream or one whose result would not fit
// the frame buffer, 4 for a spoof frame shorter than its area, 16 when the
// image type is not JPEG.
int _insertJpegHeader_FendrilSOC(_mi_sensorControl_t *record, unsigned char *data, int *length,
                                 mi_regList_t *list = nullptr);
// The frame's embedded data block: its size without a destination, else
// the size after copying at most `size` bytes; 0 for none.
int32_t _getDataBlock_FendrilSOC(_mi_sensorControl_t *record, int32_t selector, uint8_t *frame, int32_t count,
                                 char *destination, int32_t size);
// The offset of the marker's 0xFF byte among the header's segments before
// the start of scan; -1 when it is not there.
int _lookForMarkerInHeader(const unsigned char *header, int length, unsigned marker);
