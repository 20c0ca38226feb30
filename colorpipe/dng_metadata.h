// What a DNG says about the frame, collected from the colour pipeline and
// the sensor description.
#pragma once

#include "camera/std_string.h"
#include "dng_file.h"

struct _mi_camera_t;
class CColorPipe;

// The model and serial texts are kept in the caller's strings, which the
// record points into. x and y are the saved rectangle's left and top.
void CreateDngMetadata(dng_MetaData &meta, CColorPipe *pipe, _mi_camera_t *camera, CStdStr<char> &model,
                       CStdStr<char> &serial, int x, int y);
// The first word after "FuseID: " in a fuse-identification report (at
// most 140 characters); empty without one.
CStdStr<char> FuseIdSerial(const char *report);
