// Board registers by name on the board's own chips; a register or bitfield
// that the chip's description lacks is skipped (reads give 0).
#pragma once

#include "usb_devlib.h"

_mi_reg_data_t *_someRegister(_mi_camera_t *cam, int chip, const char *name);
// The chip record, or null when the camera has no such chip.
const _mi_chip_t *usb_chip(_mi_camera_t *cam, int chip);
mi_u32 _someBitfield(_mi_camera_t *cam, int chip, const char *reg, const char *bitfield);
int _readSomeRegister(_mi_camera_t *cam, int chip, const char *name, mi_u32 *value);
int _readSomeBitfield(_mi_camera_t *cam, int chip, const char *reg, const char *bitfield, mi_u32 *value);
int _writeSomeRegister(_mi_camera_t *cam, int chip, const char *name, mi_u32 value);
int _writeSomeBitfield(_mi_camera_t *cam, int chip, const char *reg, const char *bitfield, mi_u32 value);
mi_u32 _merge(mi_u32 value, mi_u32 mask, mi_u32 v);

// The demonstration FPGA and the receiver chip, by the board context's index.
int usb_demo_chip(_mi_camera_t *cam);
int usb_rx_chip(_mi_camera_t *cam);
