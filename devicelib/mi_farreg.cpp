// Far-sensor registers through the I2C master, the DMA engine or the host's
// own bus.
#include "mi_farreg.h"
#include "mi_access.h"
#include "mi_modes.h"
#include "mi_regcache.h"
#include "mi_reglookup.h"
#include "mi_sensorreg.h"

#include <vector>

// Carries far-register reads and writes to a sensor behind the near chip, by a route picked from
// the near sensor's type. Each access first turns the register into a target with ship address,
// page, sizes and select register, and the route builds its messages, engine commands or bus
// transfers from it. The chip's bus master and DMA engine are driven through near registers looked
// up by name, with status polls that bypass the cache. On the master, engine and direct routes,
// far values are cached only after a successful transfer, and only when the stored far record
// matches the target's address and data size.
far_target_t _farTarget(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    far_target_t t{cam, reg, _regSpaceType(reg), reg->addr_space, 0, 8, 8, 0, false};
    if (const _mi_addr_space_t *space = reg->addr_space_rec) {
        t.ship = space->far_ship_addr;
        t.as = space->far_addr_size;
        t.ds = space->far_data_size;
    }
    const _mi_sensor_t *sensor = cam->sensor;
    if (const _mi_addr_space_list_t *list = sensor->addr_spaces)
        t.select = t.type == MI_FAR1_REG_ADDR ? list->far1_select_reg : list->far2_select_reg;
    const _mi_sensor_t *far = t.type == MI_FAR1_REG_ADDR ? sensor->far1_sensor : sensor->far2_sensor;
    t.described = far && far->ship_addr == t.ship && far->reg_data_size == t.ds;
    return t;
}

bool _farAccessAllowed(_mi_camera_t *cam)
{
    mi_u32 allowed = 0;
    return _GetMode(cam, MI_ALLOW_FAR_ACCESS, &allowed) == MI_CAMERA_SUCCESS && allowed != 0;
}

bool _farRegister(const _mi_reg_data_t *reg)
{
    mi_u32 type = _regSpaceType(reg);
    return reg && (type == MI_FAR1_REG_ADDR || type == MI_FAR2_REG_ADDR);
}

int _readFresh(_mi_camera_t *cam, _mi_reg_data_t *reg, mi_u32 *value)
{
    mi_reg_cache_scope_t uncached(0);
    return _ReadSensorRegNolock(cam, reg, value);
}

namespace {

mi_u32 far_step(const far_target_t &t)
{
    return static_cast<mi_u32>(mi_GetAddrIncrement(t.cam, t.cam->sensor->ship_addr, t.type));
}

// Values of DS bits from received bytes, most significant first.
void values_from_bytes(const far_target_t &t, const std::vector<mi_u32> &bytes, mi_u32 count, mi_u32 *values)
{
    // A data size under 8 bits still takes one byte per value. With DS 16 the bytes 0x12, 0x34
    // become 0x1234; the test against bytes.size() keeps a short list from being read past its
    // end.
    mi_u32 per = t.ds / 8 ? t.ds / 8 : 1;
    for (mi_u32 i = 0; i < count; ++i) {
        values[i] = 0;
        for (mi_u32 k = 0; k < per && i * per + k < bytes.size(); ++k)
            values[i] = (values[i] << 8) | (bytes[i * per + k] & 0xFF);
    }
}

// Polls until the masked bits equal the wanted ones, for at most the given number of reads and
// with no pause between them. On false, *rc tells the failures apart: a failed read keeps its own
// code, and running out of tries gives MI_I2C_TIMEOUT. On true, *last holds the value that
// matched.
bool bounded_wait(_mi_camera_t *cam, _mi_reg_data_t *reg, int tries, mi_u32 mask, mi_u32 want, mi_u32 *last,
                  int *rc)
{
    for (int i = 0; i < tries; ++i) {
        *rc = _readFresh(cam, reg, last);
        if (*rc != MI_CAMERA_SUCCESS)
            return false;
        if ((*last & mask) == want)
            return true;
    }
    *rc = MI_I2C_TIMEOUT;
    return false;
}

// ---- I2C master with transmit buffer ----------------------------------------------------

// Standby or far access off: nothing moves, and the access answers 0.
const int I2C_SKIPPED = -1;

struct i2c_regs_t {
    _mi_reg_data_t *status, *control, *count, *tx, *rx, *standby;
};

void push_value(std::vector<mi_u32> &msg, mi_u32 value, mi_u32 bytes)
{
    for (mi_u32 k = bytes; k > 0; --k)
        msg.push_back((value >> (8 * (k - 1))) & 0xFF);
}

mi_u32 value_bytes(mi_u32 bits)
{
    return bits > 24 ? 4 : bits > 16 ? 3 : bits > 8 ? 2 : 1;
}

void page_segment(const far_target_t &t, std::vector<mi_u32> &msg)
{
    if (!t.select || t.as != 8)
        return;
    // The second byte is the segment's length less one, with bit 7 set. With DS 16, ship 0x90,
    // select 0xF0 and page 1 the segment is 0x90, 0x82, 0xF0, 0x00, 0x01: three bytes follow, so
    // the length field is 2.
    msg.insert(msg.end(), {t.ship, (t.ds / 8) | 0x80, t.select});
    push_value(msg, t.page, t.ds > 8 ? 2 : 1);
}

std::vector<mi_u32> read_message(const far_target_t &t, mi_u32 n)
{
    std::vector<mi_u32> msg;
    page_segment(t, msg);
    if (t.select && t.as == 8)
        msg.insert(msg.end(), {t.ship, 0, t.reg->reg_addr & 0xFF});
    else {
        // Sends the register address ahead of the read segment. With 16-bit addresses, ship 0x90,
        // register 0x3000 and n = 2, the whole message is 0x90, 0x01, 0x30, 0x00, 0x91, 0x01.
        msg.insert(msg.end(), {t.ship, t.as / 8 - 1});
        push_value(msg, t.reg->reg_addr, t.as > 8 ? 2 : 1);
    }
    // The lowest bit of the ship address asks for a read. n must be 1 to 256 for n - 1 to fit one
    // byte, which i2c_read checks before it calls.
    msg.insert(msg.end(), {t.ship | 1, n - 1});
    return msg;
}

std::vector<mi_u32> write_message(const far_target_t &t, mi_u32 value)
{
    mi_u32 d = t.ds * (t.reg->addr_span ? t.reg->addr_span : 1);
    std::vector<mi_u32> msg;
    page_segment(t, msg);
    // The length covers address and value, less one. With 8-bit addresses, DS 16 and a span of
    // one, writing 0x0204 to register 9 at ship 0x90 gives 0x90, 0x82, 0x09, 0x02, 0x04.
    msg.insert(msg.end(), {t.ship, ((t.as + d) / 8 - 1) | 0x80});
    push_value(msg, t.reg->reg_addr, t.as > 8 ? 2 : 1);
    push_value(msg, value, value_bytes(d));
    return msg;
}

// Two message bytes per word, the earlier in the low half.
int send_message(const far_target_t &t, const i2c_regs_t &r, const std::vector<mi_u32> &msg)
{
    std::vector<mi_u32> words((msg.size() + 1) / 2, 0);
    for (size_t i = 0; i < msg.size(); ++i)
        words[i / 2] |= (msg[i] & 0xFF) << (i % 2 ? 8 : 0);
    int rc = _common_writeSensorRegistersNolock(t.cam, r.tx->addr_space, r.tx->reg_addr,
                                                static_cast<mi_u32>(words.size()), words.data());
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    mi_u32 inc = static_cast<mi_u32>(mi_GetSensorAddrIncrement(t.cam, 0));
    // The words sent also go into the register cache at the same addresses, so the cache matches
    // what the transmit buffer was given.
    for (size_t i = 0; i < words.size(); ++i)
        _SetRegCacheValueAddr(t.cam, MI_REG_ADDR, r.tx->addr_space, r.tx->reg_addr + static_cast<mi_u32>(i) * inc,
                              words[i]);
    // The count register takes the length less one. The control write comes last, since buffer and
    // count must be complete before the master starts.
    rc = _WriteSensorRegNolock(t.cam, r.count, static_cast<mi_u32>(msg.size()) - 1);
    return rc == MI_CAMERA_SUCCESS ? _WriteSensorRegNolock(t.cam, r.control, 1) : rc;
}

// 0 to go on; I2C_SKIPPED when the master is in standby or far access is
// off; else the failure.
int i2c_ready(const far_target_t &t, i2c_regs_t *r)
{
    _mi_camera_t *cam = t.cam;
    *r = {_registerLookup(cam, -1, "I2C_MASTER_STATUS"),         _registerLookup(cam, -1, "I2C_MASTER_CONTROL"),
          _registerLookup(cam, -1, "TXBUFFER_TOTAL_BYTE_COUNT"), _registerLookup(cam, -1, "TXBUFFER_DATA_REGISTER_0"),
          _registerLookup(cam, -1, "RXBUFFER_DATA_REGISTER_1"),  _registerLookup(cam, -1, "STANDBY_CONTROL_AND_STATUS")};
    if (!r->status || !r->control || !r->count || !r->tx)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "far bus master registers missing");
    if (!_farAccessAllowed(cam))
        return I2C_SKIPPED;
    mi_u32 v = 0;
    // Only a standby register that exists, reads without error and has bit 0 set stops the access;
    // a failed read lets it go on.
    if (r->standby && _readFresh(cam, r->standby, &v) == MI_CAMERA_SUCCESS && (v & 1))
        return I2C_SKIPPED;
    int rc = MI_CAMERA_SUCCESS;
    // Waits for status bit 0 before a new message overwrites the buffer. The returned bool is not
    // needed, because rc already carries success, the read failure or the timeout.
    bounded_wait(cam, r->status, 100, 1, 1, &v, &rc);
    return rc;
}

int i2c_read(const far_target_t &t, mi_u32 count, mi_u32 *values)
{
    i2c_regs_t r{};
    int rc = i2c_ready(t, &r);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    // The read segment carries its length less one in a single byte.
    mi_u32 n = count * t.ds / 8;
    if (n == 0 || n > 256 || !r.rx)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "far read does not fit the bus master");
    rc = send_message(t, r, read_message(t, n));
    mi_u32 status = 0;
    // The receive buffer may be read only after this second wait, which follows the start. The
    // status value that ended it also carries the error bits tested below.
    if (rc != MI_CAMERA_SUCCESS || !bounded_wait(t.cam, r.status, 100, 1, 1, &status, &rc))
        return rc;
    if (status & 4)
        return MI_I2C_NACK_ERROR;
    if (status & 0xA)
        return MI_CAMERA_ERROR;
    // Each receive word holds two bytes, the earlier in the low half. An n of 3 reads two words
    // and yields four bytes, of which values_from_bytes uses the first three.
    std::vector<mi_u32> words((n + 1) / 2, 0);
    rc = _common_readSensorRegistersNolock(t.cam, r.rx->addr_space, r.rx->reg_addr, static_cast<mi_u32>(words.size()),
                                           words.data());
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    std::vector<mi_u32> bytes;
    for (mi_u32 w : words)
        bytes.insert(bytes.end(), {w & 0xFF, (w >> 8) & 0xFF});
    values_from_bytes(t, bytes, count, values);
    return MI_CAMERA_SUCCESS;
}

int i2c_write(const far_target_t &t, mi_u32 value)
{
    i2c_regs_t r{};
    int rc = i2c_ready(t, &r);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    return send_message(t, r, write_message(t, value));
}

// ---- DMA engine of the processor ------------------------------------------------------

struct dma_regs_t {
    _mi_reg_data_t *src, *dst, *size, *ctrl;
};

bool far_present(_mi_camera_t *cam, mi_u32 ship)
{
    const mi_global_context_t *g = cam->context->global;
    // One bit per even ship address, 32 to a word: 0x90 is 144, so the word is 144 / 64 = 2 and
    // the bit is 72 & 31 = 8. far_forget clears the same bit.
    return g && (g->farAccess[(ship / 64) & 3] >> ((ship >> 1) & 31) & 1);
}

void far_forget(_mi_camera_t *cam, mi_u32 ship)
{
    if (mi_global_context_t *g = cam->context->global)
        g->farAccess[(ship / 64) & 3] &= ~(1u << ((ship >> 1) & 31));
}

mi_u32 dma_command(const far_target_t &t, mi_u32 addr, bool multi)
{
    // With 16-bit addresses, two bytes, master 0, ship 0x90 and register 0x3000 the command is
    // 0x03903000. It serves as the engine's source in a read and as its destination in a write.
    return (t.as > 8 ? 1u << 24 : 0u) | (multi ? 1u << 25 : 0u) |
           (static_cast<mi_u32>(_i2cMaster(t.cam, t.reg)) << 26) | (t.ship << 16) | (addr & 0xFFFF);
}

// One engine run; a wait that runs out takes the far address out of the set.
int dma_run(const far_target_t &t, const dma_regs_t &r, mi_u32 src, mi_u32 dst, mi_u32 size, mi_u32 ctrl)
{
    int rc = _WriteSensorRegNolock(t.cam, r.src, src);
    if (rc == MI_CAMERA_SUCCESS)
        rc = _WriteSensorRegNolock(t.cam, r.dst, dst);
    if (rc == MI_CAMERA_SUCCESS)
        rc = _WriteSensorRegNolock(t.cam, r.size, size);
    if (rc == MI_CAMERA_SUCCESS)
        rc = _WriteSensorRegNolock(t.cam, r.ctrl, ctrl);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    mi_u32 v = 0;
    // The start values put 1 (0x301) or 2 (0x32) in the low three bits, and the run is over when
    // those bits read 0. Only a timeout drops the far address, not a failed read of the control
    // register.
    if (bounded_wait(t.cam, r.ctrl, 50, 7, 0, &v, &rc))
        return MI_CAMERA_SUCCESS;
    if (rc == MI_I2C_TIMEOUT)
        far_forget(t.cam, t.ship);
    return rc;
}

int dma_ready(const far_target_t &t, dma_regs_t *r)
{
    _mi_camera_t *cam = t.cam;
    *r = {_registerLookup(cam, -1, "DMA_SRC"), _registerLookup(cam, -1, "DMA_DST"),
          _registerLookup(cam, -1, "DMA_SIZE"), _registerLookup(cam, -1, "DMA_CTRL")};
    if (!r->src || !r->dst || !r->size || !r->ctrl)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "DMA registers missing");
    // Either the mode or a set bit for this address is enough. Unlike the I2C master route, a
    // refusal here is an error and not a silent 0.
    if (!_farAccessAllowed(cam) && !far_present(cam, t.ship))
        return MI_I2C_NACK_ERROR;
    if (!t.select || t.as != 8)
        return MI_CAMERA_SUCCESS;
    // The page goes out through the engine in a run of its own, before the caller's transfer,
    // which depends on the selected page.
    mi_u32 dst = t.select | 0x1000000 | (static_cast<mi_u32>(_i2cMaster(cam, t.reg)) << 26) | (t.ship << 16);
    return dma_run(t, *r, t.page, dst, 2, 0x301);
}

// Older firmware of the type-71 processor leaves a lone byte in bits 23..16.
bool lone_byte_low(const far_target_t &t)
{
    if (t.cam->sensor->sensor_type != 71)
        return false;
    _mi_reg_data_t *fw = _registerLookup(t.cam, -1, "FW_REVISION_NUMBER");
    mi_u32 rev = 0;
    // A missing or unreadable revision counts as newer firmware.
    return fw && _ReadSensorRegNolock(t.cam, fw, &rev) == MI_CAMERA_SUCCESS && rev <= 76;
}

// Two bytes per engine run for as long as the read needs.
int dma_read(const far_target_t &t, mi_u32 count, mi_u32 *values)
{
    dma_regs_t r{};
    int rc = dma_ready(t, &r);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    // A full run moves two bytes, which are two addresses with DS 8 but one with DS 16. Three DS 8
    // values take a run of two at the first address and a run of one two steps on.
    mi_u32 total = count * t.ds / 8, step = far_step(t) * (t.ds == 8 ? 2 : 1);
    std::vector<mi_u32> bytes;
    for (mi_u32 addr = t.reg->reg_addr; bytes.size() < total; addr += step) {
        bool two = total - bytes.size() >= 2;
        // The destination is the DMA_DST register's own address, so the engine leaves the bytes
        // there, and the read that follows must bypass the cache to see them.
        rc = dma_run(t, r, dma_command(t, addr, two), r.dst->reg_addr, two ? 2 : 1, 0x32);
        mi_u32 v = 0;
        if (rc == MI_CAMERA_SUCCESS)
            rc = _readFresh(t.cam, r.dst, &v);
        if (rc != MI_CAMERA_SUCCESS)
            return rc;
        if (two)
            bytes.insert(bytes.end(), {(v >> 24) & 0xFF, (v >> 16) & 0xFF});
        else
            bytes.push_back(lone_byte_low(t) ? (v >> 16) & 0xFF : (v >> 24) & 0xFF);
    }
    values_from_bytes(t, bytes, count, values);
    return MI_CAMERA_SUCCESS;
}

int dma_write(const far_target_t &t, mi_u32 value)
{
    dma_regs_t r{};
    int rc = dma_ready(t, &r);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    mi_u32 d = t.ds * (t.reg->addr_span ? t.reg->addr_span : 1), addr = t.reg->reg_addr;
    if (d == 8 || d == 16)
        return dma_run(t, r, value & 0xFFFF, dma_command(t, addr, d == 16), d / 8, 0x301);
    if (d != 32)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "far register width not supported by the DMA engine");
    // The upper half goes first, to the lower address: with DS 16, 0x12345678 puts 0x1234 at addr
    // and 0x5678 one step on. If the first run fails, the second is not tried.
    rc = dma_run(t, r, value >> 16, dma_command(t, addr, true), 2, 0x301);
    mi_u32 next = addr + far_step(t) * (t.ds == 8 ? 2 : 1);
    return rc == MI_CAMERA_SUCCESS ? dma_run(t, r, value & 0xFFFF, dma_command(t, next, true), 2, 0x301) : rc;
}

// ---- the host's own bus -------------------------------------------------------------------

void far_sizes(const far_target_t &t)
{
    mi_setMode(t.cam, MI_REG_ADDR_SIZE, t.as);
    mi_setMode(t.cam, MI_REG_DATA_SIZE, t.ds);
}

int direct_read(const far_target_t &t, mi_u32 count, mi_u32 *values)
{
    far_sizes(t);
    if (t.select)
        _common_writeRegisterNolock(t.cam, t.ship, t.select, t.page);
    return _common_readRegistersNolock(t.cam, t.ship, t.reg->reg_addr, count, values);
}

int direct_write(const far_target_t &t, mi_u32 value)
{
    far_sizes(t);
    if (t.select && t.cam->context->rawWriteRegister)
        t.cam->context->rawWriteRegister(t.cam, t.ship, t.select, t.page);
    mi_u32 span = t.reg->addr_span ? t.reg->addr_span : 1;
    if (span > 4)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "far register spans too many addresses");
    mi_u32 parts[4];
    for (mi_u32 i = 0; i < span; ++i) {
        // The lowest address takes the most significant part: DS 8 over two addresses splits
        // 0x1234 into 0x12, 0x34. Shifting by 32 or more is undefined in C++, hence the separate
        // cases for wide shifts and for DS 32.
        mi_u32 shift = t.ds * (span - 1 - i);
        parts[i] = shift >= 32 ? 0 : (value >> shift) & (t.ds >= 32 ? 0xFFFFFFFFu : (1u << t.ds) - 1);
    }
    return _common_writeRegistersNolock(t.cam, t.ship, t.reg->reg_addr, span, parts);
}

enum far_way { FAR_I2C_MASTER, FAR_DMA, FAR_COPY, FAR_NONE, FAR_DIRECT };

// The near chip moves whole bytes and one- or two-byte register addresses.
bool sizes_fit(const far_target_t &t)
{
    return (t.as == 8 || t.as == 16) && t.ds && t.ds % 8 == 0 && t.ds <= 32;
}

far_way way_of(_mi_camera_t *cam)
{
    switch (cam->sensor->sensor_type) {
    case 44:
    case 46:
    case 56:
        return FAR_I2C_MASTER;
    case 71:
    case 103:
    case 110:
    case 111:
        return FAR_DMA;
    case 95:
    case 99:
        return FAR_COPY;
    // Nothing is transferred for this type: reads answer 0, and writes change only the register
    // cache.
    case 119:
        return FAR_NONE;
    default:
        return FAR_DIRECT;
    }
}

void cache_far_values(const far_target_t &t, mi_u32 count, const mi_u32 *values)
{
    for (mi_u32 i = 0; i < count; ++i)
        _SetRegCacheValueAddr(t.cam, t.type, t.page, t.reg->reg_addr + i * far_step(t), values[i]);
}

bool far_usable(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    return cam && cam->context && cam->sensor && _farRegister(reg);
}

} // namespace

namespace {

// *moved tells whether far values were transferred, and so may be cached.
int read_far(const far_target_t &t, mi_u32 count, mi_u32 *values, bool *moved)
{
    for (mi_u32 i = 0; i < count; ++i)
        values[i] = 0;
    *moved = false;
    far_way way = way_of(t.cam);
    if ((way == FAR_I2C_MASTER || way == FAR_DMA) && !sizes_fit(t))
        return MI_ERRORLOG(MI_CAMERA_ERROR, "far space sizes not supported");
    int rc;
    switch (way) {
    case FAR_I2C_MASTER:
        rc = i2c_read(t, count, values);
        break;
    case FAR_DMA:
        rc = dma_read(t, count, values);
        break;
    case FAR_COPY:
        return _farCopyRead(t, count, values);
    case FAR_NONE:
        return MI_CAMERA_SUCCESS;
    default:
        rc = direct_read(t, count, values);
    }
    // A skipped access succeeds with the zeros set above, and *moved stays false so that they are
    // not cached as device values.
    if (rc == I2C_SKIPPED)
        return MI_CAMERA_SUCCESS;
    if (rc != MI_CAMERA_SUCCESS) {
        for (mi_u32 i = 0; i < count; ++i)
            values[i] = 0;
        return rc;
    }
    *moved = true;
    if (t.described)
        cache_far_values(t, count, values);
    return rc;
}

} // namespace

int _ReadFarRegsNolock(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 count, mi_u32 *values)
{
    if (!far_usable(cam, reg) || (count && !values))
        return MI_CAMERA_ERROR;
    bool moved = false;
    return read_far(_farTarget(cam, reg), count, values, &moved);
}

int _ReadFarRegNolock(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 *value)
{
    if (!value)
        return MI_CAMERA_ERROR;
    *value = 0;
    if (!far_usable(cam, reg))
        return MI_CAMERA_ERROR;
    mi_u32 span = reg->addr_span ? reg->addr_span : 1;
    if (span > 4)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "far register spans too many addresses");
    mi_u32 parts[4] = {0, 0, 0, 0};
    far_target_t t = _farTarget(cam, reg);
    bool moved = false;
    int rc = read_far(t, span, parts, &moved);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    // Joins the parts with the lowest address on top: DS 16 parts 0x1234, 0x5678 give 0x12345678.
    // With DS 32 the shift would be undefined, so the last part alone remains.
    for (mi_u32 i = 0; i < span; ++i)
        *value = (t.ds >= 32 ? 0 : *value << t.ds) | parts[i];
    // read_far has cached each part under its own address; a register over several addresses also
    // needs its joined value cached.
    if (moved && t.described && span > 1)
        _SetRegCacheValueReg(cam, reg, *value);
    return rc;
}

void _farWritten(const far_target_t &t)
{
    _shipRegsWritten(t.cam, t.ship, t.reg->reg_addr, t.reg->addr_span ? t.reg->addr_span : 1, nullptr);
}

int _WriteFarRegNolock(_mi_camera_t *cam, const _mi_reg_data_t *reg, mi_u32 value)
{
    if (!far_usable(cam, reg))
        return MI_CAMERA_ERROR;
    far_target_t t = _farTarget(cam, reg);
    far_way way = way_of(cam);
    if ((way == FAR_I2C_MASTER || way == FAR_DMA) && !sizes_fit(t))
        return MI_ERRORLOG(MI_CAMERA_ERROR, "far space sizes not supported");
    int rc;
    switch (way) {
    case FAR_I2C_MASTER:
        rc = i2c_write(t, value);
        // A skipped write reports success but touches neither the cache nor the write watch, since
        // nothing was sent.
        if (rc == I2C_SKIPPED)
            return MI_CAMERA_SUCCESS;
        if (rc == MI_CAMERA_SUCCESS)
            _farWritten(t);
        break;
    case FAR_DMA:
        rc = dma_write(t, value);
        if (rc == MI_CAMERA_SUCCESS)
            _farWritten(t);
        break;
    case FAR_COPY:
        return _farCopyWrite(t, value);
    case FAR_NONE:
        _SetRegCacheValueReg(cam, reg, value);
        return MI_CAMERA_SUCCESS;
    default:
        // _farWritten is not called on this route, because the host's bus tells the write watch
        // itself.
        rc = direct_write(t, value);
    }
    if (rc == MI_CAMERA_SUCCESS && t.described)
        _SetRegCacheValueReg(cam, reg, value);
    return rc;
}

int mi_ReadFarRegs(_mi_camera_t *cam, mi_u32 type, mi_u32 page, mi_u32 addr, mi_u32 count, mi_u32 *values)
{
    if (!cam || !cam->context || !cam->sensor)
        return MI_CAMERA_ERROR;
    _mi_reg_data_t *reg = mi_FindRegisterAddr(cam, addr, page, type);
    if (!reg)
        return MI_CAMERA_ERROR;
    // The worker needs the register lock, so it is taken here and held until the return. The
    // values run on from the register found above.
    mi_reg_lock_t lock(cam);
    return _ReadFarRegsNolock(cam, reg, count, values);
}
