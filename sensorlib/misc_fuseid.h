// The sensor's factory identity as a text report.
#pragma once

#include "devicelib/mi_camera.h"

#include <cstdint>

// which: 1 and 2 the far sensors, else the main sensor. report receives one
// line per field (callers give 1000 bytes); out, when not null, the header,
// names and values lists (header set) or the values only (also 1000 bytes).
// 1 when a decoder ran, 0 when the sensor has none.
int32_t misc_getFuseIDInfo(_mi_camera_t *camera, int32_t which, char *out, char *report, int32_t header);

// The three texts a decoder appends to, with their write positions. Each
// append stops at its buffer's end and stays terminated.
constexpr int kFuseListSize = 500;
constexpr int kFuseReportSize = 1000;

void writeFuseStr(const char *name, const char *value, char *names, int *names_pos, char *values, int *values_pos,
                  char *report, int *report_pos);
void writeFuseInt(const char *name, int32_t value, char *names, int *names_pos, char *values, int *values_pos,
                  char *report, int *report_pos);

// The latest year not after this one whose value modulo 4 is the designator.
int32_t compute_year(uint32_t designator);
// The calendar year compute_year counts from; null restores the clock's.
void misc_setFuseYearHook(int (*year)());

struct fuse_texts_t {
    char *names;
    int names_pos;
    char *values;
    int values_pos;
    char *report;
    int report_pos;
};

// The decoders: each appends its fields to the texts. The bus is the
// address-space type of the sensor read (0 main, 4 and 7 the far sensors).
void _getFuseID_generic64(_mi_camera_t *camera, uint64_t fuses, int32_t customer, fuse_texts_t *t);
void _getFuseID_generic(_mi_camera_t *camera, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, int32_t customer,
                        fuse_texts_t *t);
int _getFuseID_8bit(_mi_camera_t *camera, uint32_t bus, fuse_texts_t *t);
int _getFuseID_smia(_mi_camera_t *camera, uint32_t bus, fuse_texts_t *t);
int _getFuseID_norvane(_mi_camera_t *camera, uint32_t bus, fuse_texts_t *t);
int _getFuseID_Ivrand_Jostel(_mi_camera_t *camera, fuse_texts_t *t);
int _getFuseID_Tarnex(_mi_camera_t *camera, fuse_texts_t *t);
int _getFuseID_Sulvar(_mi_camera_t *camera, fuse_texts_t *t);
int _getFuseID_Dorvik(_mi_camera_t *camera, fuse_texts_t *t);
int _getFuseID_zam(_mi_camera_t *camera, fuse_texts_t *t);
int _getFuseID_MORDAX(_mi_camera_t *camera, fuse_texts_t *t);
