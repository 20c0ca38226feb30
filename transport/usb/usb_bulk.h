// The USB demonstration-board transport: board context, driver record and the
// operations behind a USB camera's function table and extended operations.
#pragma once

#include "devicelib/mi_camera.h"
#include "devicelib/mi_sensor.h"

#include <cstdint>

// The maker's two USB vendor ids: the only place they are written.
inline constexpr uint16_t MI_USB_VENDOR_IDS[2] = {0x3F1A, 0x3F1B};

enum { USB_DRIVER_LIBUSB = 3 };
enum { USB_DIR_OUT = 0, USB_DIR_IN = 1 };
enum { USB_EOF_MAX_MARKER = 1024 };

// One opened board's driver record.
struct milibusb_drvinfo_t {
    void *handle;
    unsigned char flag;
    int index;
    mi_u32 vendorId;
    mi_u32 productId;
    mi_u32 release;
};

// The last end-of-frame report.
struct usb_eof_report_t {
    mi_u32 frameCount, frameTime, frameSize, frameLines, lineSize, gpio, frameStatus, eolPadBytes, byteCount;
};

// What the last grab told, for USB_Bulk_GetFrameData.
struct usb_frame_state_t {
    mi_u32 expected, received;
    mi_u32 prevFrameCount;
    mi_u32 imageBytes;
    mi_shared_t<mi_u32> expectedImageSize; // S: 0 while unknown
};

struct usb_bulk_context_t {
    int driverType;
    milibusb_drvinfo_t *drvinfo;
    char driverName[260];
    mi_u32 usbVersion;
    mi_u32 packetSize;
    mi_u32 maxTransfer;
    mi_u32 markerPacketSize;
    mi_u32 markerSize;
    unsigned char marker[USB_EOF_MAX_MARKER];
    // Words the grab reads for every frame while another thread may change
    // them (a frame-size change, a mode set): each is read and stored whole.
    mi_shared_t<mi_u32> pad;
    mi_u32 padGiven;
    mi_u32 firmware;
    mi_u32 vendorId;
    mi_u32 productId;
    mi_u32 memoryMiB;
    int demoChip;
    mi_u32 wideTransfer;
    mi_u32 pixelPack;
    mi_u32 rxBoardType;
    mi_u32 rxChipVersion, rxFpgaVersion;
    int rxChip;
    mi_u32 grabTimeout;
    mi_u32 frameMemoryMiB;
    mi_shared_t<mi_u32> rxOperationMode;
    mi_u32 memCaptureFrames, memCaptureCycle, memCaptureStartCount;
    int hdmiChip;
    mi_shared_t<mi_u32> hdmiMode;
    mi_u32 hdmiPlacement, hdmiRgb, hdmiSetup;
    mi_u32 stereoBoardType, stereoChipVersion;
    int stereoChip;
    usb_eof_report_t report;
    mi_u32 markerPosition;
    mi_u32 rxStopNesting, rxSavedControl;
    _mi_camera_t *camera;
    // What the last grab told (the transport's own addition).
    usb_frame_state_t frame;
};

usb_bulk_context_t *usb_board(_mi_camera_t *cam);
bool usb_is_new_board(const _mi_camera_t *cam);
mi_u32 usb_fw(const _mi_camera_t *cam);
// A new board, or firmware above n.
bool usb_fw_above(const _mi_camera_t *cam, mi_u32 n);

// Library and board access (libusb back end).
bool _MILIBUSB_init_lusb(int take);
bool _bOpenLibUSBDev(int index, void **handle, milibusb_drvinfo_t *record);
int _MILIBUSB_StartTransport(usb_bulk_context_t *bc);
int _MILIBUSB_StopTransport(usb_bulk_context_t *bc);
int _MILIBUSB_CheckDriverOpen(usb_bulk_context_t *bc);
milibusb_drvinfo_t *_MILIBUSB_InitDriverInfo(usb_bulk_context_t *bc, void *handle);
void _MILIBUSB_FreeDriverInfo(usb_bulk_context_t *bc);
// Closes a board that never got its driver record and gives back its reference.
void _MILIBUSB_CloseHandle(void *handle);
int _MILIBUSB_get_vid_pid(usb_bulk_context_t *bc);
int _MILIBUSB_SendVRCommand(usb_bulk_context_t *bc, int request, int direction, int value, int index, int length,
                            unsigned char *data, int *transferred);
bool _MILIBUSB_GrabFrame(usb_bulk_context_t *bc, unsigned char *buffer, int length, int *transferred);
int _MILIBUSB_LoadFrame(usb_bulk_context_t *bc);
int _MILIBUSB_EnableDeviceNotification(usb_bulk_context_t *bc);
int _MILIBUSB_DisableDeviceNotification(usb_bulk_context_t *bc);
int _MILIBUSB_MatchDevChangeMsg(usb_bulk_context_t *bc);
int _MILIBUSB_OpenCameras(_mi_camera_t **cameras, int *count, const char *sensorData);
// The registry's form of the open call; `*count` holds the free slots on entry.
int _MILIBUSB_OpenCamerasRow(_mi_camera_t **cameras, int *count, const char *sensorData, const char *deviceName);
extern milibusb_drvinfo_t milibusb_drvinfo_tmp;

// Vendor requests: the board's answer mapped to a result code.
int usb_vr(_mi_camera_t *cam, int request, int direction, int value, int index, int length, unsigned char *data,
           int *transferred = nullptr);
// A board-to-host request whose operation takes only the first `need` of
// the `length` bytes asked: an answer short of those is
// MI_NOT_ENOUGH_DATA_ERROR, one short of the rest is not.
int usb_vr_in(_mi_camera_t *cam, int request, int value, int index, int length, int need, unsigned char *data,
              int *transferred = nullptr);
int _USB_check_I2C_status(_mi_camera_t *cam, int status, int result);
int _USB_get_I2C_write_status(_mi_camera_t *cam);
int _USB_check_I2C_write_status(_mi_camera_t *cam, int result);
const char *usb_request_name(int request, char *buffer, int size);

// Raw register operations (the context's six raw functions and their forms).
int USB_Bulk_ReadRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *value);
int USB_Bulk_WriteRegister(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value);
int USB_Bulk_ReadRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *values);
int USB_Bulk_WriteRegisters(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 count, mi_u32 *values);
int USB_Bulk_ReadSensorRegisters(_mi_camera_t *cam, mi_u32 space, mi_u32 addr, mi_u32 count, mi_u32 *values);
int USB_Bulk_WriteSensorRegisters(_mi_camera_t *cam, mi_u32 space, mi_u32 addr, mi_u32 count, mi_u32 *values);
int USB_Bulk_ReadRegister16(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 *value);
int USB_Bulk_WriteRegister16(_mi_camera_t *cam, mi_u32 ship, mi_u32 addr, mi_u32 value);
int USB_Bulk_GenericRead(_mi_camera_t *cam, mi_u32 ship, int addrSize, mi_u32 addr, int dataSize, mi_u32 count,
                         mi_u32 *values);
int USB_Bulk_GenericWrite(_mi_camera_t *cam, mi_u32 ship, int addrSize, mi_u32 addr, int dataSize, mi_u32 count,
                          const mi_u32 *values);

// Board-controller memories and the serial bus speed.
int USB_Bulk_SendVRCommand(_mi_camera_t *cam, int request, int direction, int value, int index, int length,
                           unsigned char *data, int *transferred);
int USB_Bulk_ReadXDATAMemory(_mi_camera_t *cam, mi_u32 addr, unsigned char *byte);
int USB_Bulk_WriteXDATAMemory(_mi_camera_t *cam, mi_u32 addr, mi_u32 count, unsigned char byte);
int USB_Bulk_Read8051Memory(_mi_camera_t *cam, mi_u32 addr, unsigned char *byte);
int USB_Bulk_Write8051Memory(_mi_camera_t *cam, mi_u32 addr, mi_u32 count, unsigned char byte);
int USB_Bulk_ReadSFR(_mi_camera_t *cam, mi_u32 addr, unsigned char *byte);
int USB_Bulk_WriteSFR(_mi_camera_t *cam, mi_u32 addr, mi_u32 count, unsigned char byte);
int USB_Bulk_SetShipSpeed(_mi_camera_t *cam, mi_u32 speed);

// Set-up, start, stop and close.
int _USB_Bulk_InitCamera(_mi_camera_t *cam, int driverType, void *handle, int, int, const char *driverName,
                         const char *sensorData);
int _USB_Bulk_InitContext(_mi_camera_t *cam, int driverType, void *handle, int, int, const char *driverName,
                          int skipVendorData);
int _USB_Bulk_GetVendorData(_mi_camera_t *cam);
int USB_Bulk_InitTransport(_mi_camera_t *cam, int bitsPerClock, int clocksPerPixel, int polarity, int pad, int noReset);
int USB_Bulk_StartTransport(_mi_camera_t *cam);
int USB_Bulk_StopTransport(_mi_camera_t *cam);
void USB_Bulk_CloseCameras(int count, _mi_camera_t **cameras);
const char *USB_Bulk_GetDeviceName(_mi_camera_t *cam);
int USB_Bulk_EnableDeviceNotification(_mi_camera_t *cam);
int USB_Bulk_DisableDeviceNotification(_mi_camera_t *cam);
int USB_Bulk_MatchDevChangeMsg(_mi_camera_t *cam);
int USB_Bulk_LoadFrame(_mi_camera_t *cam, const unsigned char *data, mi_u32 length);
mi_u32 get_max_transfer_size(_mi_camera_t *cam);
int _updateClockPolarity(_mi_camera_t *cam);

// Frames.
int USB_Bulk_GrabFrame(_mi_camera_t *cam, unsigned char *buffer, mi_u32 bufferSize);
int USB_Bulk_GetFrameData(_mi_camera_t *cam, _mi_frame_data_t *data);
int USB_Bulk_UpdateFrameSize(_mi_camera_t *cam, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel);
int USB_Bulk_UpdateBufferSize(_mi_camera_t *cam, mi_u32 imageBytes);
int USB_Bulk_UpdateRawBufferSize(_mi_camera_t *cam);
int USB_Bulk_SetHardwareBuffering(_mi_camera_t *cam, mi_u32 frames);
int USB_Bulk_SetHardwareUnswizzle(_mi_camera_t *cam, mi_u32 mode);
int _resetFifo(_mi_camera_t *cam);
// The older FPGAs take "FORMAT_CONTROL_REG" only with their reset held; the
// FIFO is reset after.
int usb_write_format_control(_mi_camera_t *cam, mi_u32 value);
// Reads what the board still holds into a scratch area, 4096 bytes at a time,
// until a read fails, `shortReads` reads came back short or `limit` bytes went.
void usb_drain(usb_bulk_context_t *bc, uint64_t limit, int shortReads);

// Modes and the board operations only modes reach.
int USB_Bulk_SetMode(_mi_camera_t *cam, int mode, mi_u32 value);
int USB_Bulk_GetMode(_mi_camera_t *cam, int mode, mi_u32 *value);
int USB_Bulk_SetSensorPower(_mi_camera_t *cam, mi_u32 on, int boardOnly);
int _setSP(_mi_camera_t *cam, int pin, int level);
int _getSP(_mi_camera_t *cam, int pin, mi_u32 *level);
