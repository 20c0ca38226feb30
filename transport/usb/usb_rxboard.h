// Receiver boards, the stereo base board, HDMI output and memory capture:
// the boards a demonstration board may carry besides its own FPGA, reached by
// register name through the chips of the board description.
#pragma once

#include "usb_bulk.h"

// Receiver board types (board context).
enum {
    USB_RX_UNKNOWN = 0,
    USB_RX_NONE = 1,
    USB_RX_ZELKON = 2,
    USB_RX_QUELT = 3,
    USB_RX_TELDRA_HX = 4,
    USB_RX_DESERIALIZER = 5,
    USB_RX_TELDRA_HXLC = 6,
    USB_RX_TELDRA_HXLCX = 7,
    USB_RX_TELDRA_HX206 = 8,
    USB_RX_PALLET3 = 9,
    USB_RX_FOSTREL = 10,
};

// Operation modes of a frame-memory receiver.
enum : mi_u32 {
    USB_OP_UNSET = 0,
    USB_OP_LIVE = 1,
    USB_OP_HDMI = 2,
    USB_OP_FRAME_BUFFER = 3,
    USB_OP_CAPTURE = 4,
    USB_OP_READOUT = 5,
};

bool usb_rx_is_fpga(mi_u32 type);
bool usb_rx_has_frame_memory(mi_u32 type);

// The receiver chip's registers.
_mi_reg_data_t *_rxRegister(_mi_camera_t *cam, const char *name);
mi_u32 _rxBitfield(_mi_camera_t *cam, const char *reg, const char *bitfield);
int _readRxRegister(_mi_camera_t *cam, const char *name, mi_u32 *value);
int _readRxBitfield(_mi_camera_t *cam, const char *reg, const char *bitfield, mi_u32 *value);
int _writeRxRegister(_mi_camera_t *cam, const char *name, mi_u32 value);
int _writeRxBitfield(_mi_camera_t *cam, const char *reg, const char *bitfield, mi_u32 value);
// The HDMI chip's and the stereo board's registers.
int _readHdmiRegister(_mi_camera_t *cam, const char *name, mi_u32 *value);
int _readHdmiBitfield(_mi_camera_t *cam, const char *reg, const char *bitfield, mi_u32 *value);
int _writeHdmiRegister(_mi_camera_t *cam, const char *name, mi_u32 value);
int _readStereoRegister(_mi_camera_t *cam, const char *name, mi_u32 *value);
int _readStereoBitfield(_mi_camera_t *cam, const char *reg, const char *bitfield, mi_u32 *value);
int _writeStereoRegister(_mi_camera_t *cam, const char *name, mi_u32 value);

// Recognised once per board context.
mi_u32 _USB_Bulk_GetRxBoardType(_mi_camera_t *cam);
mi_u32 _USB_Bulk_GetStereoBoardType(_mi_camera_t *cam);
int _USB_Bulk_GetStereoBoardMode(_mi_camera_t *cam);

// Bracket receiver changes; only the outermost pair acts.
int _rxStop(_mi_camera_t *cam);
int _rxResume(_mi_camera_t *cam);
// Program one receiver setting from its camera mode; the type also brings
// every other setting along.
int _updateRxType(_mi_camera_t *cam);
int _updateRxLanes(_mi_camera_t *cam);
int _updateRxBitDepth(_mi_camera_t *cam);
int _updateRxMode(_mi_camera_t *cam);
int _updateRxClass(_mi_camera_t *cam);
int _updateRxSyncCode(_mi_camera_t *cam);
int _updateRxEmbeddedData(_mi_camera_t *cam);
int _updateRxVirtualChannel(_mi_camera_t *cam);
int _updateRxMsbFirst(_mi_camera_t *cam);
int _updateRxDimensions(_mi_camera_t *cam);
int _updateRxCcir656(_mi_camera_t *cam);
int _updateRxInterlaced(_mi_camera_t *cam);

// The receiver's data format, sync format and RGB flag for the sensor's
// image type.
void _socDataFormat(_mi_camera_t *cam, int *format, int *sync, int *rgb);
// The sensor's frame as the receiver sees it on its bus.
void usb_hdmi_frame(_mi_camera_t *cam, mi_u32 *width, mi_u32 *height);

// Chooses and programs the operation mode; 0 or the last write's result.
int _updateHdmiOperationMode(_mi_camera_t *cam);
// At the start of every grab: a capture's frames play back through grabs.
int _memCaptureGrabFrame(_mi_camera_t *cam);
// Ends a running capture or its read-out (count 0, mode chosen again); true
// when one was running.
bool usb_end_mem_capture(_mi_camera_t *cam, usb_bulk_context_t &bc);

// The same for the base-board and camera-link receivers.
int usb_program_base_receiver(_mi_camera_t *cam, usb_bulk_context_t &bc, mi_u32 mode);
int usb_base_capture_grab(_mi_camera_t *cam, usb_bulk_context_t &bc);

// HDMI output.
int _updateHdmiFrameBufferTiming(_mi_camera_t *cam);
int _updateHdmiTransmitter(_mi_camera_t *cam);
int _setHdmiMode(_mi_camera_t *cam, mi_u32 mode);

// Memory capture.
int _setMemCapture(_mi_camera_t *cam, mi_u32 frames);
int _setMemCaptureCycle(_mi_camera_t *cam, mi_u32 cycle);
int _getMemCaptureProgress(_mi_camera_t *cam, mi_u32 *out);
int _getMemCaptureMb(_mi_camera_t *cam, mi_u32 *out);

// After a frame-size change: the stereo board's line width and output
// depth, and the receiver's HDMI mode (or frame timing) again.
int _updateStereoFrame(_mi_camera_t *cam, bool sizeGiven, bool depthGiven);
int _reapplyHdmi(_mi_camera_t *cam);

// Receiver modes: frame count and time, trigger widths (`set` null reads
// into `value`), the trigger and the camera-link output port.
int usb_rx_frame_count(_mi_camera_t *cam, mi_u32 *value);
int usb_rx_frame_time(_mi_camera_t *cam, mi_u32 *value);
int usb_rx_trigger_width(_mi_camera_t *cam, int mode, mi_u32 *value, const mi_u32 *set);
int usb_rx_trigger(_mi_camera_t *cam, mi_u32 value);
int usb_rx_output_port(_mi_camera_t *cam, mi_u32 value);
int usb_rx_get_output_port(_mi_camera_t *cam, mi_u32 *value);

// The demonstration FPGA's pixel format from bits per clock, alignment and
// packing; the packing mode on the newest board.
int _updatePixel(_mi_camera_t *cam);
int _SetPixelPack(_mi_camera_t *cam, int mode, mi_u32 value);

// Stereo output mode.
int _setStereoMode(_mi_camera_t *cam, mi_u32 mode);
