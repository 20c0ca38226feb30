// Result codes shared by the device library, the transports and the preset
// language, with the message table that names them.
#pragma once

#include <cstdint>

typedef uint32_t mi_u32;

enum mi_error_code {
    MI_CAMERA_SUCCESS = 0,
    MI_CAMERA_ERROR = 1,
    MI_GRAB_FRAME_ERROR = 3,
    MI_NOT_ENOUGH_DATA_ERROR = 4,
    MI_EOF_MARKER_ERROR = 5,
    MI_BUFFER_SIZE_ERROR = 6,
    MI_SENSOR_FILE_PARSE_ERROR = 7,
    MI_SENSOR_DOES_NOT_MATCH = 8,
    MI_SENSOR_NOT_INITIALIZED = 9,
    MI_SENSOR_NOT_SUPPORTED = 10,
    MI_I2C_BIT_ERROR = 11,
    MI_I2C_NACK_ERROR = 12,
    MI_I2C_TIMEOUT = 13,
    MI_CAMERA_TIMEOUT = 14,
    MI_TOO_MUCH_DATA_ERROR = 15,
    MI_CAMERA_NOT_SUPPORTED = 16,

    MI_PARSE_SUCCESS = 32,
    MI_DUPLICATE_DESC_ERROR = 33,
    MI_PARSE_FILE_ERROR = 34,
    MI_PARSE_REG_ERROR = 35,
    MI_UKNOWN_SECTION_ERROR = 36,
    MI_CHIP_DESC_ERROR = 37,
    MI_PARSE_ADDR_SPACE_ERROR = 38,

    MI_INI_SUCCESS = 256,
    MI_INI_KEY_NOT_SUPPORTED = 257,
    MI_INI_LOAD_ERROR = 258,
    MI_INI_POLLREG_TIMEOUT = 259,
    MI_INI_HANDLED_SUCCESS = 260,
    MI_INI_HANDLED_ERROR = 261,
    MI_INI_NOT_HANDLED = 262,
};

struct mi_error_msg_t {
    int32_t code;
    int32_t severity;
    const char *message;
    const char *symbol;
};

// Message classes of mi_Msglog.
enum {
    MI_LOG_SEVERE = 0x1,
    MI_LOG_ERROR = 0x2,
    MI_LOG_GENERAL = 0x4,
    MI_LOG_SHIP = 0x8,
    MI_LOG_USB = 0x10,
    MI_LOG_DEBUG = 0x20,
};

extern const mi_error_msg_t errorMsg[25];
extern const char errorlevel_desc[4][256];

const mi_error_msg_t *mi_getErrorMsg(int code);
const char *mi_getErrorMessage(int code);
const char *mi_getErrorSymbol(int code);

// The library writes no log file: reporting hands the code straight back, so
// every failure site can say `return mi_Errorlog(...)`.
int mi_Errorlog(int code, int severity, const char *text, const char *file, const char *function, int line);
void mi_Msglog(int msgClass, const char *text, const char *file, const char *function, int line);
int mi_isInfoLogEnabled();
int mi_isDebugLogEnabled();

#define MI_ERRORLOG(code, text) mi_Errorlog((code), -1, (text), __FILE__, __func__, __LINE__)
