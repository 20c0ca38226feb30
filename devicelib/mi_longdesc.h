// Long descriptions: help texts of registers and bitfields, loaded from the
// XML file beside the sensor description when first asked for.
#pragma once

#include "mi_sensor.h"

// Loads the file (null: the description's name with ".ldat" in place of its
// extension) into the description's long-description table: 32, 34 when it
// cannot be opened, 7 when it is malformed, 1 without a description.
int mi_ParseLongDescFile(_mi_camera_t *cam, const char *path);
int _parseXmlLongDescFile(_mi_camera_t *cam, const char *path);

// The text of the register, or of its bitfield when one is named, copied
// into buffer (cut to size - 1): 0, or 1 when there is none.
int mi_GetLongDescription(_mi_camera_t *cam, const char *regName, const char *bitfieldName, char *buffer, int size);
