// The steps of a USB camera's set-up that belong to the device library's
// probe and register model. The set-up calls them through this one table so
// that each is a single, named step; a null entry means the device library
// does not offer the step yet, and the set-up goes on without it.
#pragma once

#include "usb_bulk.h"

struct usb_devlib_t {
    // Sensor identification (`_getSensor`): finds the sensor description for
    // the sensor-data path and gives the camera its sensor.
    int (*getSensor)(_mi_camera_t *cam, const char *sensorData);
    // Board identity and chip descriptions (`_initBoardData`, `_freeBoardData`).
    int (*initBoardData)(_mi_camera_t *cam, int productId, const char *sensorData);
    void (*freeBoardData)(_mi_camera_t *cam);
    // Address-space select before a sensor-register transfer (`_updateAddrSpace`).
    int (*updateAddrSpace)(_mi_camera_t *cam, mi_u32 space, int read);
};

extern usb_devlib_t gUsbDevlib;

// Fills the steps still empty with the device library's own; the probe's
// open of the USB row does this, so a table set up beforehand is kept.
void usb_devlib_defaults();
