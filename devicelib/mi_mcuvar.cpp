// Firmware variables, processor memory and indirect registers.
#include "mi_mcuvar.h"
#include "mi_access.h"
#include "mi_mcupath.h"
#include "mi_mcustyle.h"
#include "mi_regcache.h"
#include "mi_reglookup.h"
#include "mi_sensorreg.h"

namespace {

// Moves firmware variables, processor memory and indirect registers between the caller and the
// sensor. Variable and memory calls pack their arguments into an mcu_req_t for shared workers,
// which try _mcuRawTransfer first and go on to the style from mi_McuAddrStyle only when it answers
// MI_CAMERA_NOT_SUPPORTED. Styles 16, 44 and 54 then write an address register and move the data
// through a data register; direct styles use _mcuDirectTransfer. Indirect registers have their own
// address and data pair. Both address registers are shared state, so the Nolock functions need the
// register lock across both steps, and the mi_ calls hold it throughout.
bool usable(_mi_camera_t *cam)
{
    return cam && cam->context && cam->sensor;
}

// 0 means 2; anything but 1, 2 or 4 is no width.
mi_u32 normal_width(mi_u32 width)
{
    return width == 0 ? 2 : width;
}

// Refuses widths such as 3 before they reach the bus; window_burst also divides by the width, so a
// zero must never get that far.
bool valid_width(mi_u32 width)
{
    return width == 1 || width == 2 || width == 4;
}

// ---- reads -------------------------------------------------------------------------------

mi_u32 from_data(int style, mi_u32 width, const mi_u32 *bus)
{
    // Style 54 delivers a single byte in the upper half of the bus word, the other styles in the
    // lower half: 0x12AB gives 0x12 for style 54 and 0xAB otherwise.
    if (width == 1)
        return style == 54 ? (bus[0] >> 8) & 0xFF : bus[0] & 0xFF;
    if (width == 2)
        return bus[0] & 0xFFFF;
    // The high word comes first on the bus, so the words 0x1234 and 0x5678 make 0x12345678.
    return (bus[0] << 16) | (bus[1] & 0xFFFF);
}

// Address register, then data register, value by value. The first failure
// is answered; variables stop at it, memory reads go on to the end.
int window_read(const mcu_req_t &r, int style, mi_u32 count, mi_u32 *values)
{
    _mi_reg_data_t *addrReg = nullptr, *dataReg = nullptr;
    if (_mcuWindowRegs(r, style, &addrReg, &dataReg) != MI_CAMERA_SUCCESS)
        return MI_CAMERA_ERROR;
    int rc = _mcuWindowAccessCtl(r, style);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    int first = MI_CAMERA_SUCCESS;
    for (mi_u32 i = 0; i < count && (first == MI_CAMERA_SUCCESS || r.type == MI_SFR_ADDR); ++i) {
        // The copy carries this value's own address, so that both the address word and the cache
        // entry belong to it. With width 2 and start 0x100, the third value uses 0x104.
        mcu_req_t one = r;
        one.addr = r.addr + i * r.width;
        // Unlike a failed data read, a failed address write ends memory reads too: the data
        // register would still show some earlier place.
        rc = _WriteSensorRegNolock(r.cam, addrReg, _mcuAddressWord(one, style, one.addr));
        if (rc != MI_CAMERA_SUCCESS)
            return rc;
        mi_u32 bus[2] = {0, 0};
        // A 4-byte value takes two bus words, narrower ones take one.
        rc = _readSensorRegsNocache(r.cam, dataReg, r.width == 4 ? 2 : 1, bus);
        values[i] = rc == MI_CAMERA_SUCCESS ? from_data(style, r.width, bus) : 0;
        if (rc != MI_CAMERA_SUCCESS && first == MI_CAMERA_SUCCESS)
            first = rc;
        // After the first failure nothing more is cached, not even values that a continuing memory
        // read still gets.
        if (first == MI_CAMERA_SUCCESS)
            _mcuCacheValues(one, 1, &values[i]);
    }
    // Also reached after a failed data read, so the byte access is ended whatever the loop's
    // result.
    _mcuEndByteAccess(r, addrReg);
    return first;
}

int read_values(const mcu_req_t &r, mi_u32 count, mi_u32 *values)
{
    // A null array is accepted only with a count of 0.
    if (!usable(r.cam) || (count && !values) || !valid_width(r.width))
        return MI_CAMERA_ERROR;
    // Only "not supported" leads on to the styles; a real failure of the raw path is answered as
    // it is and not retried another way.
    int rc = _mcuRawTransfer(r, count, values, false);
    if (rc != MI_CAMERA_NOT_SUPPORTED)
        return rc;
    int style = mi_McuAddrStyle(r.cam);
    if (style == 16 || style == 44 || style == 54)
        return window_read(r, style, count, values);
    if (style != 55 && style != 71)
        return MI_CAMERA_ERROR;
    // The direct transfer has one result for the whole run, so the values are cached all together
    // or not at all.
    rc = _mcuDirectTransfer(r, style, count, values, false);
    if (rc == MI_CAMERA_SUCCESS)
        _mcuCacheValues(r, count, values);
    return rc;
}

// A register-less memory read is never answered from the cache: the probe's
// status polls must reach the device.
int read_single(const mcu_req_t &r, const _mi_reg_data_t *reg, mi_u32 *value)
{
    if (!value)
        return MI_CAMERA_ERROR;
    *value = 0;
    if (!usable(r.cam))
        return MI_CAMERA_ERROR;
    mi_u32 useCache = _useRegCache(r.cam);
    if (useCache) {
        mi_u32 v = 0;
        // With a register the cache is asked by register; without one, only variables are looked
        // up by type, page and address.
        bool hit = reg ? mi_GetRegCacheValueReg(r.cam, reg, &v) == MI_CAMERA_SUCCESS
                       : r.type == MI_MCU_ADDR && _GetRegCacheValueAddr(r.cam, r.type, r.page, r.addr, &v) >= 0;
        if (hit) {
            *value = v;
            return MI_CAMERA_SUCCESS;
        }
        // In mode 2 the cache is the only source: a miss is an error and the device is not asked.
        if (useCache == 2)
            return MI_CAMERA_ERROR;
    }
    int rc = read_values(r, 1, value);
    // Clears whatever a failed transfer may have left, so that a caller sees 0 with every error.
    if (rc != MI_CAMERA_SUCCESS)
        *value = 0;
    return rc;
}

// ---- writes ------------------------------------------------------------------------------

int write_single(const mcu_req_t &r, mi_u32 value)
{
    if (!usable(r.cam) || !valid_width(r.width))
        return MI_CAMERA_ERROR;
    int rc = _mcuRawTransfer(r, 1, &value, true);
    if (rc != MI_CAMERA_NOT_SUPPORTED)
        return rc;
    int style = mi_McuAddrStyle(r.cam);
    if (style == 16 || style == 44 || style == 54)
        rc = _mcuWindowWrite(r, style, value);
    else
        rc = _mcuDirectTransfer(r, style, 1, &value, true);
    // The cache takes the value only once the device has accepted it; after a failure the old
    // entry is left alone.
    if (rc == MI_CAMERA_SUCCESS)
        _mcuCacheValues(r, 1, &value);
    return rc;
}

// Bursts of at most 16 bytes through the data register; a lone byte goes
// with the single write. The address register's failure ends the burst;
// the transfers' first failure is answered.
int window_burst(const mcu_req_t &r, int style, mi_u32 count, mi_u32 *values)
{
    _mi_reg_data_t *addrReg = nullptr, *dataReg = nullptr;
    int rc = _mcuWindowAccessCtl(r, style);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    if (_mcuWindowRegs(r, style, &addrReg, &dataReg) != MI_CAMERA_SUCCESS)
        return MI_CAMERA_ERROR;
    if (count == 0)
        return MI_CAMERA_NOT_SUPPORTED;
    int first = MI_CAMERA_SUCCESS;
    // This gives 16, 8 or 4 values per part for widths 1, 2 and 4.
    mi_u32 most = 16 / r.width;
    for (mi_u32 done = 0; done < count;) {
        mcu_req_t part = r;
        // Each part sets its own address again, so no part depends on where the previous one left
        // the address register.
        part.addr = r.addr + done * r.width;
        mi_u32 n = count - done < most ? count - done : most;
        // Byte parts are kept even, leaving an odd last byte for the single write. A burst of 21
        // bytes goes as 16, then 4, then 1.
        if (r.width == 1 && n > 1)
            n &= ~1u;
        if (n == 1 && r.width == 1) {
            rc = _mcuWindowWrite(part, style, values[done]);
        } else {
            rc = _WriteSensorRegNolock(r.cam, addrReg, _mcuAddressWord(part, style, part.addr));
            if (rc != MI_CAMERA_SUCCESS)
                return rc;
            // The write below gets only a bus address, so the data register's address space has to
            // be dealt with first.
            _updateAddrSpace(r.cam, dataReg->addr_space, 0);
            rc = _writeDirectVarsNocache(r.cam, dataReg->reg_addr, 8 * r.width, n, values + done);
        }
        // Later parts are still sent after a failed transfer, so an error does not mean that
        // nothing was written.
        if (first == MI_CAMERA_SUCCESS)
            first = rc;
        done += n;
    }
    return first;
}

int write_burst(const mcu_req_t &r, mi_u32 count, mi_u32 *values)
{
    if (!usable(r.cam) || (count && !values) || !valid_width(r.width))
        return MI_CAMERA_ERROR;
    int rc = _mcuRawTransfer(r, count, values, true);
    if (rc != MI_CAMERA_NOT_SUPPORTED)
        return rc;
    int style = mi_McuAddrStyle(r.cam);
    if (style == 16 || style == 44 || style == 54)
        return window_burst(r, style, count, values);
    if (count == 0)
        return MI_CAMERA_NOT_SUPPORTED;
    // Nothing is cached here, unlike in write_single. The public bursts invalidate the range
    // afterwards; a direct caller of the Nolock bursts has to look after the cache itself.
    return _mcuDirectTransfer(r, style, count, values, true);
}

// The driver takes the page slot and the offset the address slot. A width of 0 becomes 2 here, so
// the workers see the real width; a bad one passes unchanged and is refused there.
mcu_req_t var_req(_mi_camera_t *cam, mi_u32 driver, mi_u32 offset, mi_u32 width)
{
    return {cam, MI_MCU_ADDR, driver, offset, normal_width(width)};
}

// The region takes the page slot. The MI_SFR_ADDR type is what makes window_read go on after a
// failed value and keeps read_single from a lookup by address.
mcu_req_t sfr_req(_mi_camera_t *cam, mi_u32 region, mi_u32 addr, mi_u32 width)
{
    return {cam, MI_SFR_ADDR, region, addr, normal_width(width)};
}

} // namespace

// The register serves only the cache lookup and may be null; the device is addressed by driver and
// offset alone.
int _ReadVarNolock(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 driver, mi_u32 offset, mi_u32 width,
                   mi_u32 *value)
{
    return read_single(var_req(cam, driver, offset, width), reg, value);
}

int _ReadVarsNolock(_mi_camera_t *cam, mi_u32 driver, mi_u32 offset, mi_u32 count, mi_u32 width, mi_u32 *values)
{
    return read_values(var_req(cam, driver, offset, width), count, values);
}

int _WriteVarNolock(_mi_camera_t *cam, mi_u32 driver, mi_u32 offset, mi_u32 width, mi_u32 value)
{
    return write_single(var_req(cam, driver, offset, width), value);
}

int _WriteVarBurstNolock(_mi_camera_t *cam, mi_u32 driver, mi_u32 offset, mi_u32 count, mi_u32 width,
                         mi_u32 *values)
{
    return write_burst(var_req(cam, driver, offset, width), count, values);
}

int _ReadSfrNolock(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 region, mi_u32 addr, mi_u32 width,
                   mi_u32 *value)
{
    return read_single(sfr_req(cam, region, addr, width), reg, value);
}

int _ReadSfrsNolock(_mi_camera_t *cam, mi_u32 region, mi_u32 addr, mi_u32 count, mi_u32 width, mi_u32 *values)
{
    return read_values(sfr_req(cam, region, addr, width), count, values);
}

int _WriteSfrNolock(_mi_camera_t *cam, mi_u32 region, mi_u32 addr, mi_u32 width, mi_u32 value)
{
    return write_single(sfr_req(cam, region, addr, width), value);
}

int _WriteSfrBurstNolock(_mi_camera_t *cam, mi_u32 region, mi_u32 addr, mi_u32 count, mi_u32 width,
                         mi_u32 *values)
{
    return write_burst(sfr_req(cam, region, addr, width), count, values);
}

// ---- indirect registers --------------------------------------------------------------------

namespace {

// The first name, else the second; mi_FindRegister logs each miss.
_mi_reg_data_t *either(_mi_camera_t *cam, const char *name, const char *other)
{
    // Since each miss is logged, the second name is tried only when the first is absent.
    _mi_reg_data_t *reg = mi_FindRegister(cam, name);
    return reg ? reg : mi_FindRegister(cam, other);
}

int read_indirect(_mi_camera_t *cam, mi_u32 addr, mi_u32 *value)
{
    _mi_reg_data_t *addrReg = either(cam, "INDIRECT_ADDR", "INDIRECT_ADDRESS");
    _mi_reg_data_t *dataReg = either(cam, "INDIRECT_DATA", "INDIRECT_READ");
    if (!addrReg || !dataReg)
        return MI_CAMERA_ERROR;
    // Selects the indirect register that the data register will show, so it must succeed before
    // the read.
    int rc = _WriteSensorRegNolock(cam, addrReg, addr);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    rc = _readSensorRegsNocache(cam, dataReg, 1, value);
    if (rc != MI_CAMERA_SUCCESS) {
        *value = 0;
        return rc;
    }
    // The value is stored twice, under the data register and under the indirect address, because
    // either may be looked up later.
    _SetRegCacheValueReg(cam, dataReg, *value);
    _SetRegCacheValueAddr(cam, MI_IND_ADDR, 0, addr, *value);
    return rc;
}

} // namespace

int _ReadIndNolock(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 addr, mi_u32 *value)
{
    if (!value)
        return MI_CAMERA_ERROR;
    *value = 0;
    if (!usable(cam))
        return MI_CAMERA_ERROR;
    mi_u32 useCache = _useRegCache(cam);
    // Only a described register can be answered from the cache; without one, mode 2 fails below
    // and other modes read the device.
    if (useCache && reg && mi_GetRegCacheValueReg(cam, reg, value) == MI_CAMERA_SUCCESS)
        return MI_CAMERA_SUCCESS;
    *value = 0;
    if (useCache == 2)
        return MI_CAMERA_ERROR;
    return read_indirect(cam, addr, value);
}

int _ReadIndsNolock(_mi_camera_t *cam, mi_u32 first, mi_u32 count, mi_u32 *values)
{
    if (!usable(cam) || (count && !values))
        return MI_CAMERA_ERROR;
    int answer = MI_CAMERA_SUCCESS;
    for (mi_u32 i = 0; i < count; ++i) {
        // Indirect addresses step by one per register, not by bytes: first 0x10 with count 3 reads
        // 0x10, 0x11 and 0x12. A failure does not stop the rest, and the first one is answered.
        int rc = read_indirect(cam, first + i, &values[i]);
        if (answer == MI_CAMERA_SUCCESS)
            answer = rc;
    }
    return answer;
}

int _WriteIndNolock(_mi_camera_t *cam, mi_u32 addr, mi_u32 value)
{
    if (!usable(cam))
        return MI_CAMERA_ERROR;
    _mi_reg_data_t *addrReg = either(cam, "INDIRECT_ADDR", "INDIRECT_ADDRESS");
    _mi_reg_data_t *dataReg = either(cam, "INDIRECT_DATA", "INDIRECT_WRITE");
    if (!addrReg || !dataReg)
        return MI_CAMERA_ERROR;
    int rc = _WriteSensorRegNolock(cam, addrReg, addr);
    // Without a successful address write the value would land in whichever indirect register was
    // selected before.
    if (rc == MI_CAMERA_SUCCESS)
        rc = _WriteSensorRegNolock(cam, dataReg, value);
    if (rc == MI_CAMERA_SUCCESS)
        _SetRegCacheValueAddr(cam, MI_IND_ADDR, 0, addr, value);
    return rc;
}

// ---- public calls ------------------------------------------------------------------------

int mi_ReadVars(_mi_camera_t *cam, mi_u32 driver, mi_u32 offset, mi_u32 count, mi_u32 width, mi_u32 *values)
{
    // Checked before the lock, which is built from the camera.
    if (!usable(cam))
        return MI_CAMERA_ERROR;
    mi_reg_lock_t lock(cam);
    return _ReadVarsNolock(cam, driver, offset, count, width, values);
}

int mi_ReadSfrs(_mi_camera_t *cam, mi_u32 region, mi_u32 addr, mi_u32 count, mi_u32 width, mi_u32 *values)
{
    if (!usable(cam))
        return MI_CAMERA_ERROR;
    mi_reg_lock_t lock(cam);
    return _ReadSfrsNolock(cam, region, addr, count, width, values);
}

namespace {

using burst_fn = int (*)(_mi_camera_t *, mi_u32, mi_u32, mi_u32, mi_u32, mi_u32 *);

// Bursts do not fill the cache: what they wrote is left for the device to say.
int locked_burst(burst_fn burst, mi_u32 type, _mi_camera_t *cam, mi_u32 page, mi_u32 addr, mi_u32 count,
                 mi_u32 width, mi_u32 *values)
{
    if (!usable(cam))
        return MI_CAMERA_ERROR;
    mi_reg_lock_t lock(cam);
    int rc = burst(cam, page, addr, count, width, values);
    // Done even when the burst failed, since part of it may have reached the device. The width is
    // normalised again because the burst converts only its own copy: address 0x200, count 3 and
    // width 0 give an end of 0x206.
    if (count)
        _InvalidateRegCacheRange(cam, type, page, addr, addr + count * normal_width(width));
    return rc;
}

} // namespace

int mi_WriteVarBurst(_mi_camera_t *cam, mi_u32 driver, mi_u32 offset, mi_u32 count, mi_u32 width, mi_u32 *values)
{
    // The worker and the address type must match, or the invalidation would hit another space than
    // the one written.
    return locked_burst(_WriteVarBurstNolock, MI_MCU_ADDR, cam, driver, offset, count, width, values);
}

int mi_WriteSfrBurst(_mi_camera_t *cam, mi_u32 region, mi_u32 addr, mi_u32 count, mi_u32 width, mi_u32 *values)
{
    return locked_burst(_WriteSfrBurstNolock, MI_SFR_ADDR, cam, region, addr, count, width, values);
}

int mi_ReadInds(_mi_camera_t *cam, mi_u32 first, mi_u32 count, mi_u32 *values)
{
    if (!usable(cam))
        return MI_CAMERA_ERROR;
    mi_reg_lock_t lock(cam);
    return _ReadIndsNolock(cam, first, count, values);
}
