// The boards' vendor request codes.
#pragma once

// Gives the vendor request codes, the serial status values and the row type that pairs a code with
// its name.
struct usb_command_t {
    int code;
    const char *name;
};

enum {
    VR_NEW_FRAME = 0xFF,
    VR_USB_VERSION = 0xFE,
    VR_MAX_PKT_SIZE = 0xFD,
    VR_REG_READ = 0xFC,
    VR_REG_WRITE = 0xFB,
    VR_MARKER_PKT_SIZE = 0xFA,
    VR_MARKER_SIZE = 0xF9,
    VR_MARKER = 0xF8,
    VR_BYTE_WORD = 0xF7,
    VR_PIXCLK_CONFIG = 0xF4,
    VR_POWER_SENSOR = 0xF3,
    VR_REG_READ_X = 0xF2,
    VR_REG_WRITE_X = 0xF1,
    VR_INTMEM_READ_X = 0xED,
    VR_INTMEM_WRITE_X = 0xEC,
    VR_INTMEM_READ = 0xEB,
    VR_INTMEM_WRITE = 0xEA,
    VR_SFR_READ = 0xE9,
    VR_SFR_WRITE = 0xE8,
    VR_I2C_READ_16 = 0xE2,
    VR_I2C_WRITE_16 = 0xE1,
    VR_I2C_WRITE_16_8 = 0xE0,
    VR_I2C_READ_16_8 = 0xDF,
    VR_I2C_READ_X = 0xDE,
    VR_RESET_FIFO = 0xDC,
    VR_I2C_WRITE_STATUS = 0xD7,
    VR_SET_I2C_BITRATE = 0xD9,
    VR_GET_I2C_BITRATE = 0xD8,
    VR_FW_VERSION = 0xA1,
};

// Serial status bytes.
inline constexpr int I2C_STATUS_BIT_ERROR = 6;
inline constexpr int I2C_STATUS_NACK = 7;
inline constexpr int I2C_STATUS_NONE = 8;
inline constexpr int I2C_STATUS_TIMEOUT = 10;

// Codes are spread between 0xA1 and 0xFF, so a code is no index into these 44 rows; look it up
// through the `code` member.
extern const usb_command_t USBCommand[44];
