/*
 * Turns numeric result codes into texts by searching one constant table. The row lookup is the
 * base: the message and symbol lookups both go through it and supply a text of their own when it
 * finds no row. Nothing here changes state, and the returned strings are constants that the caller
 * must not free. The reporting half discards its texts: it passes the code through and answers
 * that info and debug logging are off.
 */
#include "mi_errors.h"

// Rows are found by their code, not by index, so gaps and order do not matter: 9 stands before 7.
// Codes without a row, such as 32, 256 and 260 to 262, read as "Unknown Error".
const mi_error_msg_t errorMsg[25] = {
    {0, 0, "Success", "CAMERA_SUCCESS"},
    {1, 1, "Camera Error", "CAMERA_ERROR"},
    {3, 1, "Grab Frame Error", "GRAB_FRAME_ERROR"},
    {4, 2, "Not Enough Data", "NOT_ENOUGH_DATA_ERROR"},
    {5, 1, "EOF Marker Error", "EOF_MARKER_ERROR"},
    {6, 1, "Buffer Size Error", "BUFFER_SIZE_ERROR"},
    {9, 1, "Sensor Not Initialized", "SENSOR_NOT_INITIALIZED"},
    {7, 1, "Sensor File Parse Error", "SENSOR_FILE_PARSE_ERROR"},
    {8, 2, "Sensor Does Not Match", "SENSOR_DOES_NOT_MATCH"},
    {10, 1, "Sensor Not Supported", "SENSOR_NOT_SUPPORTED"},
    {11, 1, "I2C Error", "I2C_BIT_ERROR"},
    {12, 1, "I2C Nack Error", "I2C_NACK_ERROR"},
    {13, 1, "I2C TimeOut", "I2C_TIMEOUT"},
    {14, 1, "Camera TimeOut", "CAMERA_TIMEOUT"},
    {15, 2, "Too Much Data", "TOO_MUCH_DATA_ERROR"},
    {16, 1, "Camera Not Supported", "CAMERA_NOT_SUPPORTED"},
    {33, 1, "Duplicate Descriptor Error", "DUPLICATE_DESC_ERROR"},
    {34, 1, "Parse File Error", "PARSE_FILE_ERROR"},
    {35, 1, "Parse Reg Error", "PARSE_REG_ERROR"},
    {36, 1, "Unknown Section Error", "UKNOWN_SECTION_ERROR"},
    {37, 1, "Chip Desc. Error", "CHIP_DESC_ERROR"},
    {38, 1, "Parse Addr Space Error", "PARSE_ADDR_SPACE_ERROR"},
    {257, 2, "Key Not Supported - ignored", "INI_KEY_NOT_SUPPORTED"},
    {258, 1, "Error loading INI File", "INI_LOAD_ERROR"},
    {259, 2, "Time Out in POLLREG Command", "INI_POLLREG_TIMEOUT"},
};

const char errorlevel_desc[4][256] = {"", "SEVERE_ERROR", "ERROR", "LOG"};

const mi_error_msg_t *mi_getErrorMsg(int code)
{
    if (code == -1)
        return nullptr;
    for (const mi_error_msg_t &row : errorMsg)
        if (row.code == code)
            return &row;
    return nullptr;
}

const char *mi_getErrorMessage(int code)
{
    // -1 gives an empty text here, where any other code without a row gives "Unknown Error".
    if (code == -1)
        return "";
    const mi_error_msg_t *row = mi_getErrorMsg(code);
    return row ? row->message : "Unknown Error";
}

const char *mi_getErrorSymbol(int code)
{
    if (code == -1)
        return "";
    const mi_error_msg_t *row = mi_getErrorMsg(code);
    return row ? row->symbol : "Unknown Error";
}

int mi_Errorlog(int code, int, const char *, const char *, const char *, int)
{
    return code;
}

void mi_Msglog(int, const char *, const char *, const char *, int) {}

int mi_isInfoLogEnabled()
{
    return 0;
}
int mi_isDebugLogEnabled()
{
    return 0;
}
