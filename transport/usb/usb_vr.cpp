// Vendor requests, the serial status byte and the board controller's memories.
#include "usb_bulk.h"
#include "usb_io.h"
#include "usb_requests.h"

#include <cstdio>

// Carries vendor requests to the board and turns their outcome into the library's result codes.
// Most requests go through send_vr, which checks the board context, logs the request by its name
// from this table and compares the bytes moved with the bytes needed. The memory, status and speed
// functions build on it and choose their behaviour by product id and firmware number.
// USB_Bulk_SendVRCommand alone passes straight to the libusb layer.
const usb_command_t USBCommand[44] = {
    {0xFF, "VR_NEW_FRAME"},       {0xFE, "VR_USB_VERSION"},     {0xFD, "VR_MAX_PKT_SIZE"},
    {0xFC, "VR_REG_READ"},        {0xFB, "VR_REG_WRITE"},       {0xFA, "VR_MARKER_PKT_SIZE"},
    {0xF9, "VR_MARKER_SIZE"},     {0xF8, "VR_MARKER"},          {0xF7, "VR_BYTE_WORD"},
    {0xF6, "VR_FIRMWRITE"},       {0xF5, "VR_FIRMREAD"},        {0xF4, "VR_PIXCLK_CONFIG"},
    {0xF3, "VR_POWER_SENSOR"},    {0xF2, "VR_REG_READ_X"},      {0xF1, "VR_REG_WRITE_X"},
    {0xF0, "VR_RESET"},           {0xEF, "VR_I2C_CTL"},         {0xEE, "VR_GET_I2C"},
    {0xED, "VR_INTMEM_READ_X"},   {0xEC, "VR_INTMEM_WRITE_X"},  {0xEB, "VR_INTMEM_READ"},
    {0xEA, "VR_INTMEM_WRITE"},    {0xE9, "VR_SFR_READ"},        {0xE8, "VR_SFR_WRITE"},
    {0xE7, "VR_REG_ADD"},         {0xE2, "VR_I2C_READ_16"},     {0xE1, "VR_I2C_WRITE_16"},
    {0xE0, "VR_I2C_WRITE_16_8"},  {0xDF, "VR_I2C_READ_16_8"},   {0xDE, "VR_I2C_READ_X"},
    {0xDD, "VR_RENUM_PID"},       {0xDC, "VR_RESET_FIFO"},      {0xD7, "VR_I2C_WRITE_STATUS"},
    {0xD9, "VR_SET_I2C_BITRATE"}, {0xD8, "VR_GET_I2C_BITRATE"}, {0xA0, "VR_MEM_WRITE"},
    {0xA1, "VR_FW_VERSION"},      {0xA2, "VR_FORCE_HOST_MODE"}, {0xA3, "VR_COLD_RESET"},
    {0xBA, "VR_EEPROM_WRITE"},    {0xBB, "VR_EEPROM_READ"},     {0xC2, "VR_FLASH_WRITE"},
    {0xC3, "VR_FLASH_READ"},      {0xC4, "VR_FLASH_ERASE"},
};

namespace {

const char kSource[] = "transport/usb_bulk.c";

// A libusb answer below zero: time-outs keep their meaning, the rest fail.
int map_transfer_error(int transferred)
{
    return transferred == USB_IO_ERROR_TIMEOUT ? MI_CAMERA_TIMEOUT : MI_CAMERA_ERROR;
}

// Boards may answer more than an operation uses: only the `need` bytes it
// takes must arrive.
int send_vr(_mi_camera_t *cam, int request, int direction, int value, int index, int length, int need,
            unsigned char *data, int *transferred)
{
    usb_bulk_context_t *bc = usb_board(cam);
    int moved = 0;
    // A nonzero return means the request could not be made at all; a transfer that failed shows up
    // later as a negative count.
    if (!bc || _MILIBUSB_SendVRCommand(bc, request, direction, value, index, length, data, &moved))
        return MI_CAMERA_ERROR;
    char number[8];
    mi_Msglog(MI_LOG_USB, usb_request_name(request, number, sizeof number), kSource, __func__, __LINE__);
    // Stored before the checks, so a caller can also see the negative or short count behind an
    // error.
    if (transferred)
        *transferred = moved;
    if (moved < 0)
        return map_transfer_error(moved);
    // With length 2 and need 2, one byte is an error; with need 0, even an empty answer passes.
    return moved < need ? MI_NOT_ENOUGH_DATA_ERROR : MI_CAMERA_SUCCESS;
}

int mem_rule(_mi_camera_t *cam)
{
    // The new board passes whatever its firmware number; older ones need at least 6.
    if (usb_is_new_board(cam) || usb_fw(cam) >= 6)
        return MI_CAMERA_SUCCESS;
    return mi_Errorlog(MI_CAMERA_ERROR, -1, "", kSource, __func__, __LINE__);
}

int mem_read(_mi_camera_t *cam, int request, mi_u32 value, unsigned char *byte)
{
    if (int r = mem_rule(cam))
        return r;
    return mi_Errorlog(usb_vr(cam, request, USB_DIR_IN, value, 0, 1, byte), -1, "", kSource, __func__, __LINE__);
}

int mem_write(_mi_camera_t *cam, int request, mi_u32 value, mi_u32 count, unsigned char byte)
{
    if (int r = mem_rule(cam))
        return r;
    // The board answers a byte that nothing reads.
    unsigned char answer = 0;
    // The count goes in the high byte and the value in the low one: count 1 with byte 0x80 gives
    // 0x0180. Counts above 255 lose their upper bits.
    int index = static_cast<int>(((count & 0xFF) << 8) | byte);
    // One byte is offered but none is needed, so a board that answers nothing still counts as
    // having done the write.
    return mi_Errorlog(usb_vr_in(cam, request, value, index, 1, 0, &answer), -1, "", kSource, __func__, __LINE__);
}

} // namespace

// Accepts a null camera or one without a context, so callers need to test only the result.
usb_bulk_context_t *usb_board(_mi_camera_t *cam)
{
    if (!cam || !cam->context)
        return nullptr;
    return static_cast<usb_bulk_context_t *>(cam->context->transportData);
}

bool usb_is_new_board(const _mi_camera_t *cam)
{
    return cam->product_id == MI_PALLET_3;
}

// The upper half of the firmware word is dropped so that it cannot disturb the version
// comparisons.
mi_u32 usb_fw(const _mi_camera_t *cam)
{
    return static_cast<mi_u32>(cam->firmware_version) & 0xFFFF;
}

bool usb_fw_above(const _mi_camera_t *cam, mi_u32 n)
{
    return usb_is_new_board(cam) || usb_fw(cam) > n;
}

const char *usb_request_name(int request, char *buffer, int size)
{
    // The name comes from the table or, for an unlisted code, from the caller's buffer, so the
    // result must not outlive that buffer.
    for (const usb_command_t &c : USBCommand)
        if (c.code == request)
            return c.name;
    snprintf(buffer, size, "0x%02X", request & 0xFF);
    return buffer;
}

int usb_vr_in(_mi_camera_t *cam, int request, int value, int index, int length, int need, unsigned char *data,
              int *transferred)
{
    return send_vr(cam, request, USB_DIR_IN, value, index, length, need, data, transferred);
}

int usb_vr(_mi_camera_t *cam, int request, int direction, int value, int index, int length, unsigned char *data,
           int *transferred)
{
    return send_vr(cam, request, direction, value, index, length, length, data, transferred);
}

int _USB_check_I2C_status(_mi_camera_t *cam, int status, int result)
{
    // Older boards below firmware 24 have their status byte ignored, and the result passes through
    // unchanged.
    if (!usb_is_new_board(cam) && usb_fw(cam) < 24)
        return result;
    switch (status) {
    case I2C_STATUS_NACK:
        return MI_I2C_NACK_ERROR;
    case I2C_STATUS_TIMEOUT:
        return MI_I2C_TIMEOUT;
    case I2C_STATUS_BIT_ERROR:
        return MI_I2C_BIT_ERROR;
    default:
        // A status that names no known bus error leaves the transfer's own result in force.
        return result;
    }
}

int _USB_get_I2C_write_status(_mi_camera_t *cam)
{
    int pid = cam->product_id;
    bool old = (pid == MI_PALLET_2 || pid == MI_QUARRY || pid == MI_PALLET_2X) && usb_fw(cam) > 41;
    // Only the low byte is compared for the new board: 0x020C gives 12 and qualifies, while 0x0203
    // gives 3 and does not.
    bool fresh = usb_is_new_board(cam) && (usb_fw(cam) & 0xFF) > 11;
    if (!old && !fresh)
        return I2C_STATUS_NONE;
    unsigned char status = I2C_STATUS_NONE;
    // A failed status request counts as no status, so it does not turn a write that went through
    // into an error.
    if (usb_vr(cam, VR_I2C_WRITE_STATUS, USB_DIR_IN, 0, 0, 1, &status) != MI_CAMERA_SUCCESS)
        return I2C_STATUS_NONE;
    return status;
}

int _USB_check_I2C_write_status(_mi_camera_t *cam, int result)
{
    // An earlier failure is kept, and the board is not asked for a status that could hide it.
    if (result != MI_CAMERA_SUCCESS)
        return result;
    return _USB_check_I2C_status(cam, _USB_get_I2C_write_status(cam), result);
}

// Bypasses send_vr: the request is not logged, a short or negative count is not turned into an
// error, and the caller must examine the transferred count.
int USB_Bulk_SendVRCommand(_mi_camera_t *cam, int request, int direction, int value, int index, int length,
                           unsigned char *data, int *transferred)
{
    usb_bulk_context_t *bc = usb_board(cam);
    if (!bc)
        return MI_CAMERA_ERROR;
    return _MILIBUSB_SendVRCommand(bc, request, direction, value, index, length, data, transferred);
}

int USB_Bulk_ReadXDATAMemory(_mi_camera_t *cam, mi_u32 addr, unsigned char *byte)
{
    // The address is cut to 16 bits, so 0x1E67A reads the same byte as 0xE67A.
    return mem_read(cam, VR_INTMEM_READ_X, addr & 0xFFFF, byte);
}

int USB_Bulk_WriteXDATAMemory(_mi_camera_t *cam, mi_u32 addr, mi_u32 count, unsigned char byte)
{
    return mem_write(cam, VR_INTMEM_WRITE_X, addr & 0xFFFF, count, byte);
}

int USB_Bulk_Read8051Memory(_mi_camera_t *cam, mi_u32 addr, unsigned char *byte)
{
    return mem_read(cam, VR_INTMEM_READ, addr & 0xFFFF, byte);
}

int USB_Bulk_Write8051Memory(_mi_camera_t *cam, mi_u32 addr, mi_u32 count, unsigned char byte)
{
    return mem_write(cam, VR_INTMEM_WRITE, addr & 0xFFFF, count, byte);
}

int USB_Bulk_ReadSFR(_mi_camera_t *cam, mi_u32 addr, unsigned char *byte)
{
    // These registers have 8-bit addresses, unlike the two memories above.
    return mem_read(cam, VR_SFR_READ, addr & 0xFF, byte);
}

int USB_Bulk_WriteSFR(_mi_camera_t *cam, mi_u32 addr, mi_u32 count, unsigned char byte)
{
    return mem_write(cam, VR_SFR_WRITE, addr & 0xFF, count, byte);
}

int USB_Bulk_SetShipSpeed(_mi_camera_t *cam, mi_u32 speed)
{
    int pid = cam->product_id;
    // Both tests are numeric ranges over the product ids, so they depend on the order of those
    // values. These boards know just two speeds, with 300 already counting as fast.
    if ((pid >= MI_TORMUL && pid <= MI_PALLET_1A) || (pid >= MI_NODSKI && pid <= MI_PALLET_2X))
        return USB_Bulk_WriteXDATAMemory(cam, 0xE67A, 1, speed >= 300 ? 1 : 0);
    if (!usb_is_new_board(cam))
        return MI_CAMERA_NOT_SUPPORTED;
    // The new board has three steps: 100 gives 0, 400 and 800 give 1, and 801 gives 2.
    int rate = speed < 300 ? 0 : speed <= 800 ? 1 : 2;
    return usb_vr(cam, VR_SET_I2C_BITRATE, USB_DIR_OUT, rate, 0, 0, nullptr);
}
