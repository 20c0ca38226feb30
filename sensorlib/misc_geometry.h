// Identity and geometry readers: which part this is (also for the sensors
// behind a co-processor), its full size, the window read out with its
// skipping, mirror and flip, blanking, integration and gain registers, and
// the view-finder and output-mode questions. Each reader picks registers by
// part id, then by which registers the description defines, and reads them
// through the cache unless stated. Readers report no errors: a missing
// register leads to the next candidate or to a stated fallback.
#pragma once

#include "mi_sensorcontrol.h"
#include "misc_reglist.h"

// Identity.
int misc_sensorType(mi_u32 chipId);
const char *misc_sensorName(int partId);
const char *misc_partNumber(int partId);
// Part id of head 0 (main or first far sensor) or 1 (second far sensor).
int misc_getSensorHeadType(_mi_camera_t *camera, int cam);
int misc_getActiveCam(_mi_sensorControl_t *record);
// "part-version" of a head, in a buffer the next call overwrites.
const char *misc_getCamName(_mi_camera_t *camera, int cam);
void misc_getFullSize(_mi_sensorControl_t *record, int cam, int *width, int *height);
int misc_getFirmwareVersion(_mi_camera_t *camera, mi_u32 *out);

// Window and readout.
int misc_getWindowHeight(_mi_sensorControl_t *record);
int misc_getWindowWidth(_mi_sensorControl_t *record);
int misc_getWindowY(_mi_sensorControl_t *record);
int misc_getWindowX(_mi_sensorControl_t *record);
void misc_getSkip(_mi_sensorControl_t *record, int *rowSkip, int *colSkip);
int misc_getOrientation(_mi_sensorControl_t *record);
int misc_progressive(_mi_camera_t *camera);
// 1 while the sensor runs its sub-sampled view-finder configuration; parts
// 7 to 117 without a family count as view-finding.
int misc_is_ViewFinder(_mi_camera_t *camera);
// The auto-white-balance zone in pixels.
void misc_AWB_ZoneSize(_mi_camera_t *camera, int *width, int *height);
int misc_getOutMode(_mi_camera_t *camera, int *mode1, int *mode2);
void misc_setOutMode(_mi_camera_t *camera, int a, int b, int c, mi_regList_t *list);
int misc_getBayerPattern(_mi_camera_t *camera, unsigned *pattern);
int misc_getDvsCrop(_mi_sensorControl_t *record, unsigned char *frame, int length, int *x, int *y);

// Exposure and gain registers.
mi_u32 misc_getShutterWidth(_mi_sensorControl_t *record);
mi_u32 misc_getShutterDelay(_mi_sensorControl_t *record);
mi_u32 misc_getHBlank(_mi_sensorControl_t *record);
mi_u32 misc_getVBlank(_mi_sensorControl_t *record);
mi_u32 misc_getGainReg(_mi_camera_t *camera);

// Shared by the readers: a register or REG:BITFIELD read through the cache
// when the description has it.
bool misc_readIfExists(_mi_camera_t *camera, const char *name, mi_u32 *value);
// The same read with its result: a register the description lacks reads 0
// and is no failure; a described one that cannot be read answers the read's
// failure. `device` reads past the cache.
int misc_readChecked(_mi_camera_t *camera, const char *name, bool device, mi_u32 *value);
// The first of the names the description has, read through the cache;
// false (and 0) when it has none.
bool misc_readFirst(_mi_camera_t *camera, std::initializer_list<const char *> names, mi_u32 *value);
// Whether the description has the register or REG:BITFIELD.
bool misc_has(_mi_camera_t *camera, const char *name);
// Read through the cache; 0 when the description lacks it.
mi_u32 misc_readOr0(_mi_camera_t *camera, const char *name);
