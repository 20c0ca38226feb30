// The request layouts of register traffic, with the sizes given explicitly.
#pragma once

#include "usb_bulk.h"

// A read that failed leaves zeros in all its values; answers `r`.
int usb_fail_read(mi_u32 *values, mi_u32 count, int r);

int usb_layout_read_8_16(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *value);
int usb_layout_write_8_16(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value);
int usb_layout_read_16_16(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *value);
int usb_layout_read_16_8(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *value);
int usb_layout_write_16_16(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value);
int usb_layout_write_16_8(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value);
// One general write of `count` values: the payload must fit 64 bytes.
int usb_layout_write_x(_mi_camera_t *cam, mi_u32 ship, int addrSize, mi_u32 addr, int dataSize, mi_u32 count,
                       const mi_u32 *values);
int usb_layout_read_x(_mi_camera_t *cam, mi_u32 ship, int addrSize, mi_u32 addr, int dataSize, mi_u32 count,
                      mi_u32 *values);
int usb_layout_burst_read(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, int dataSize, mi_u32 count, mi_u32 *values);

// The calling thread's register sizes for the camera.
void usb_thread_sizes(_mi_camera_t *cam, int *addrSize, int *dataSize);
void usb_set_thread_sizes(_mi_camera_t *cam, int addrSize, int dataSize);
