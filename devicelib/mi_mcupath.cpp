// The access paths of the processor styles: address encodings, the window
// registers and the direct transfers.
#include "mi_mcupath.h"
#include "mi_access.h"
#include "mi_mcustyle.h"
#include "mi_regcache.h"
#include "mi_reglookup.h"
#include "mi_sensorreg.h"

int _mcuRawTransfer(const mcu_req_t &r, mi_u32 count, mi_u32 *values, bool write)
{
    mi_u32 bits = 8 * r.width;
    int rc = write ? _common_writeSystemRegistersNolock(r.cam, r.type, r.page, r.addr, bits, count, values)
                   : _common_readSystemRegistersNolock(r.cam, r.type, r.page, r.addr, bits, count, values);
    // A write of several values is not cached, while reads and single writes are.
    if (rc == MI_CAMERA_SUCCESS && (!write || count == 1))
        _mcuCacheValues(r, count, values);
    return rc;
}

void _mcuCacheValues(const mcu_req_t &r, mi_u32 count, const mi_u32 *values)
{
    for (mi_u32 i = 0; i < count; ++i)
        _SetRegCacheValueAddr(r.cam, r.type, r.page, r.addr + i * r.width, values[i]);
}

int _mcuWriteNamed(_mi_camera_t *cam, const char *name, mi_u32 value)
{
    _mi_reg_data_t *reg = mi_FindRegister(cam, name);
    return reg ? _WriteSensorRegNolock(cam, reg, value) : MI_CAMERA_ERROR;
}

// Style 16 has one address register for variables and memory, the other styles one for each. Both
// pointers are filled in even on failure, and either may then be null.
int _mcuWindowRegs(const mcu_req_t &r, int style, _mi_reg_data_t **addrReg, _mi_reg_data_t **dataReg)
{
    const char *addrName;
    if (r.type == MI_MCU_ADDR)
        addrName = style == 54 ? "LOGICAL_ADDRESS_ACCESS" : "MCU_ADDRESS";
    else
        addrName = style == 16 ? "MCU_ADDRESS" : (style == 44 ? "PHYSICAL_ADDR_ACCESS" : "PHYSICAL_ADDRESS_ACCESS");
    *addrReg = mi_FindRegister(r.cam, addrName);
    *dataReg = mi_FindRegister(r.cam, style == 54 ? "MCU_VARIABLE_DATA0" : "MCU_DATA_0");
    return *addrReg && *dataReg ? MI_CAMERA_SUCCESS : MI_CAMERA_ERROR;
}

mi_u32 _mcuAddressWord(const mcu_req_t &r, int style, mi_u32 addr)
{
    bool byte = r.width == 1;
    // Memory keeps 15 address bits, and bit 15 of the word flags a byte access: a byte at 0x1234
    // gives 0x9234. The address's own bit 15 is lost here and travels through _mcuWindowAccessCtl.
    if (r.type != MI_MCU_ADDR)
        return (addr & 0x7FFF) | (byte ? 0x8000u : 0u);
    // Page 3, offset 0x45 gives 0x2345, or 0xA345 for a byte. The 0x2000 in both marks a variable,
    // as style 16 has no separate register to tell the modes apart.
    if (style == 16)
        return (addr & 0xFF) | ((r.page & 0x1F) << 8) | (byte ? 0xA000u : 0x2000u);
    // Page 3, offset 0x45 gives 0x0C45, or 0x8C45 for a byte. Offsets have 10 bits here against 8
    // in style 16.
    return (addr & 0x3FF) | ((r.page & 0x1F) << 10) | (byte ? 0x8000u : 0u);
}

int _mcuWindowAccessCtl(const mcu_req_t &r, int style)
{
    if (r.type != MI_SFR_ADDR || (style != 44 && style != 54))
        return MI_CAMERA_SUCCESS;
    // Address bit 15 goes to bit 0 and, on style 54 only, the region to bits 6 and 7: region 2,
    // address 0x9000 gives 0x81.
    mi_u32 value = ((r.addr >> 15) & 1) | (style == 54 ? (r.page & 3) << 6 : 0u);
    return _mcuWriteNamed(r.cam, "ACCESS_CTL_STAT", value);
}

void _mcuEndByteAccess(const mcu_req_t &r, const _mi_reg_data_t *addrReg)
{
    const _mi_sensor_t *sensor = r.cam->sensor;
    if (r.width != 1 || sensor->sensor_type != 54 || sensor->version != 1)
        return;
    const char *field = r.type == MI_MCU_ADDR ? "LOGICAL_BYTE_ACCESS" : "PHYSICAL_BYTE_ACCESS";
    _WriteSensorRegStrNolock(r.cam, addrReg->unique_desc, field, 0);
}

namespace {

// A 32-bit value goes as two registers in one transfer, upper half first;
// both registers' cache entries take their halves.
int write_pair(_mi_camera_t *cam, const _mi_reg_data_t *dataReg, mi_u32 value)
{
    // 0x12345678 is sent as 0x1234 and then 0x5678.
    mi_u32 parts[2] = {value >> 16, value & 0xFFFF};
    int rc = _common_writeSensorRegistersNolock(cam, dataReg->addr_space, dataReg->reg_addr, 2, parts);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    // The lower half lies one register step further on, and that step depends on the sensor. The
    // cache is touched only after the transfer has worked, so a failed one leaves both entries as
    // they were.
    mi_u32 next = dataReg->reg_addr + static_cast<mi_u32>(mi_GetSensorAddrIncrement(cam, 0));
    _SetRegCacheValueReg(cam, dataReg, parts[0]);
    _SetRegCacheValueAddr(cam, MI_REG_ADDR, dataReg->addr_space, next, parts[1]);
    return rc;
}

} // namespace

// The order matters: access control first, then the address, then the data, which lands wherever
// the first two point. A failure in either of them ends the call before any data is sent.
int _mcuWindowWrite(const mcu_req_t &r, int style, mi_u32 value)
{
    _mi_reg_data_t *addrReg = nullptr, *dataReg = nullptr;
    if (_mcuWindowRegs(r, style, &addrReg, &dataReg) != MI_CAMERA_SUCCESS)
        return MI_CAMERA_ERROR;
    int rc = _mcuWindowAccessCtl(r, style);
    if (rc == MI_CAMERA_SUCCESS)
        rc = _WriteSensorRegNolock(r.cam, addrReg, _mcuAddressWord(r, style, r.addr));
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    if (r.width == 4) {
        rc = write_pair(r.cam, dataReg, value);
    } else {
        // Style 54 takes a single byte in the upper half of the data register: 0x5A is written as
        // 0x5A00. The cache gets this shifted form, since that is what the register was given.
        mi_u32 v = r.width == 1 && style == 54 ? value << 8 : value;
        rc = _writeSensorRegsNocache(r.cam, dataReg, &v);
        if (rc == MI_CAMERA_SUCCESS)
            _SetRegCacheValueReg(r.cam, dataReg, v);
    }
    // Runs even when the data write failed, because the address word had already set the byte
    // flag.
    _mcuEndByteAccess(r, addrReg);
    return rc;
}

// ---- direct windows ------------------------------------------------------------------

namespace {

// Style 55: the processor's address register is put into the mode the
// request needs, and memory's region and bit 15 into "ACCESS_CTL_STAT".
int direct55_select(const mcu_req_t &r, mi_u32 *bus)
{
    _mi_camera_t *cam = r.cam;
    int rc = MI_CAMERA_SUCCESS;
    if (r.type == MI_MCU_ADDR) {
        *bus = (r.page << 10) | 0x8000 | (r.addr & 0x3FF);
        // The bus address itself carries page and offset: page 3, offset 0x45 is 0x8C45. The
        // address register is therefore written only to switch to variable mode, and left alone
        // when the access state already says so.
        if (_xdmaGet(cam, MI_XDMA_W_LOGICAL) != 1)
            rc = _mcuWriteNamed(cam, "LOGICAL_ADDRESS_ACCESS", *bus & 0x7FFF);
        return rc;
    }
    // Bit 15 is always set in the bus address, so 0x1234 and 0x9234 both go out as 0x9234. Only
    // the bit kept in "ACCESS_CTL_STAT" tells them apart.
    mi_u32 a15 = (r.addr >> 15) & 1;
    *bus = (r.addr & 0xFFFF) | 0x8000;
    if (_xdmaGet(cam, MI_XDMA_W_A15) != a15 || _xdmaGet(cam, MI_XDMA_W_REGION) != r.page)
        rc = _mcuWriteNamed(cam, "ACCESS_CTL_STAT", ((r.page << 6) & 0xFF) | a15);
    // As with variables, this write only switches the mode, and is skipped when memory mode is
    // already on.
    if (rc == MI_CAMERA_SUCCESS && _xdmaGet(cam, MI_XDMA_W_LOGICAL) != 0)
        rc = _mcuWriteNamed(cam, "PHYSICAL_ADDRESS_ACCESS", r.addr & 0x7FFF);
    return rc;
}

int direct55(const mcu_req_t &r, mi_u32 count, mi_u32 *values, bool write)
{
    mi_u32 bus = 0;
    int rc = direct55_select(r, &bus);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    return write ? _writeDirectVarsNocache(r.cam, bus, 8 * r.width, count, values)
                 : _readDirectVarsNocache(r.cam, bus, 8 * r.width, count, values);
}

// Style 71: memory through a window of 4096 bytes at 0xE000, in chunks that
// stay inside one window position. A value that would straddle the window's
// end cannot be moved through it.
int direct71(const mcu_req_t &r, mi_u32 count, mi_u32 *values, bool write)
{
    if (r.type != MI_SFR_ADDR)
        return MI_CAMERA_ERROR;
    for (mi_u32 done = 0; done < count;) {
        // Three 16-bit values from 0x1FFE take two rounds: one value with base 0x1000 at bus
        // address 0xEFFE, then two with base 0x2000 at 0xE000.
        mi_u32 h = r.addr + r.width * done;
        mi_u32 base = h & ~0xFFFu;
        // The base is written only when the window has to move, so a run of transfers within the
        // same 4096 bytes costs one write at most.
        if (_xdmaGet(r.cam, MI_XDMA_W_BASE) != base) {
            int rc = _mcuWriteNamed(r.cam, "ADVANCED_BASE", base);
            if (rc != MI_CAMERA_SUCCESS)
                return rc;
        }
        mi_u32 n = (4096 - (h & 0xFFF)) / r.width;
        if (n > count - done)
            n = count - done;
        // Happens when fewer bytes are left than one value needs, such as 4 bytes at 0x1FFE.
        // Without this exit the loop would never advance. Chunks before it have already been
        // moved.
        if (n == 0)
            return MI_ERRORLOG(MI_CAMERA_ERROR, "value straddles the memory window");
        mi_u32 bus = 0xE000 + (h - base);
        int rc = write ? _writeDirectVarsNocache(r.cam, bus, 8 * r.width, n, values + done)
                       : _readDirectVarsNocache(r.cam, bus, 8 * r.width, n, values + done);
        if (rc != MI_CAMERA_SUCCESS)
            return rc;
        done += n;
    }
    return MI_CAMERA_SUCCESS;
}

} // namespace

// Any style other than 55 and 71 is refused before the bus is used.
int _mcuDirectTransfer(const mcu_req_t &r, int style, mi_u32 count, mi_u32 *values, bool write)
{
    if (style == 55)
        return direct55(r, count, values, write);
    if (style == 71)
        return direct71(r, count, values, write);
    return MI_CAMERA_ERROR;
}
