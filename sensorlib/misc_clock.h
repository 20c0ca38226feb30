// Clock and pixel-format readers: the numbers the exposure model, trigger
// logic, information panel and colour pipeline derive from register
// settings. Like the geometry readers they choose registers by part id, then
// by what the description defines, and report no errors.
#pragma once

#include "mi_sensorcontrol.h"

#include <vector>

// Clocks.
// The input clock in Hz, also kept in the record.
int32_t misc_getInputclkSpeed(_mi_sensorControl_t *record);
// The output's pixel-clock divider, at least 1.
int32_t misc_getPixclkSpeed(_mi_sensorControl_t *record);
// Every divider register, or REG:BITFIELD name, the record's own context
// may choose the divider from (not a register's value); none when no such
// choice is made.
std::vector<const char *> misc_pixclkSpeedChoices(_mi_sensorControl_t *record);
// Output (OP) clock tree over video-timing (VT) clock tree.
double misc_getVtOpRatio(_mi_camera_t *camera);
double misc_getCorePadsRatio(_mi_sensorControl_t *record);
// What the measured pixel clock is multiplied by to give the master clock;
// never 0.
double misc_getArrayPixclkRatio(_mi_sensorControl_t *record);

// Black level.
// 1 when the sensor corrects its own black level.
int misc_getDarkTargetEnable(_mi_camera_t *camera);
// The value that stands for the full range of the black level.
int32_t misc_getDarkTargetScale(_mi_sensorControl_t *record);
int32_t misc_getDarkTarget(_mi_sensorControl_t *record);
// The register holding the black level; null when there is none.
_mi_reg_data_t *misc_getDarkTargetName(_mi_camera_t *camera);

// Output format.
// The luma range packed as high * 256 + low; `select601` (may be null) is
// set to 1 when the sensor uses the BT.601 coefficients.
int misc_getLumaClip(_mi_camera_t *camera, int *select601);
_mi_reg_data_t *misc_getLumaClipName(_mi_camera_t *camera);
mi_u32 misc_getCcpDataFormat(_mi_camera_t *camera);
// 1 when the sensor adds embedded data lines.
int misc_getEmbeddedData(_mi_camera_t *camera);
// 1 when the part's JPEG streams carry speed tags.
int misc_hasSpeedTags(_mi_camera_t *camera);

// The same as a read through the cache, from the device; 0 when the
// description lacks the register or bitfield.
mi_u32 misc_readDeviceOr0(_mi_camera_t *camera, const char *name);
