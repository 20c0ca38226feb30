/*
 * Answers how wide a register is and how many addresses it takes, and moves values between masks
 * and burst widths. A width comes from the register's own record when a lookup finds one,
 * otherwise from the sensor or far sensor, with a fixed 16 bits where an address type offers
 * neither. Regrouping a burst first works out the output count, then packs or splits with the
 * earliest value in the highest bits. No state is kept between calls.
 */
#include "reg_helpers.h"

#include "devicelib/mi_access.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"

#include <cstring>
#include <new>

namespace {

bool is_variable_type(int type)
{
    return type == 1 || type == 2 || type == 5 || type == 6 || type == 8 || type == 9;
}

int ceil_div(int a, int b)
{
    // Rounds up, so 20 bits over 16-bit registers take 2 addresses. A divisor of 0, as when there
    // is no sensor, gives 0 instead of a division by zero.
    return b > 0 ? (a + b - 1) / b : 0;
}

int sensor_data_size(const _mi_camera_t *cam)
{
    return cam && cam->sensor ? static_cast<int>(cam->sensor->reg_data_size) : 0;
}

const _mi_sensor_t *far_sensor(const _mi_camera_t *cam, int type)
{
    if (!cam || !cam->sensor)
        return nullptr;
    return type == MI_FAR1_REG_ADDR ? cam->sensor->far1_sensor : cam->sensor->far2_sensor;
}

// Widths above 32 bits do not fit a register value; a shift by them would
// be undefined.
unsigned low_bits(int bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

} // namespace

bool ContinuousMask(unsigned mask)
{
    if (mask == 0)
        return false;
    // 0x0FF0 shifts down to 0xFF, and 0xFF & 0x100 is 0; 0x0F0F has a gap and leaves 0x0F00. The
    // zero test must stay first because __builtin_ctz(0) is undefined.
    unsigned run = mask >> __builtin_ctz(mask);
    return (run & (run + 1)) == 0;
}

void BitMaskAdjust(unsigned mask, unsigned *value, bool into)
{
    if (value)
        *value = BitMaskAdjust(mask, *value, into);
}

unsigned BitMaskAdjust(unsigned mask, unsigned value, bool into)
{
    return _BitMaskAdjust(mask, value, into);
}

unsigned is8toVarMask(int code)
{
    if (code == 1)
        return 0xFF;
    return code == 0 || code == 2 ? 0xFFFF : 0xFFFFFFFF;
}

int VarMaskToIs8(unsigned mask)
{
    return _varMaskToIs8(mask);
}

int VarSizeToIs8(int bits)
{
    return (bits + 7) / 8;
}

int AddrTypeFromReg(const _mi_reg_data_t *reg)
{
    return reg && reg->addr_space_rec ? static_cast<int>(reg->addr_space_rec->type) : 0;
}

int RegSizeFromReg(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    int type = AddrTypeFromReg(reg);
    if (!reg || type > 9)
        return 0;
    // For these types the width follows from the mask; the recorded span is not consulted.
    if (is_variable_type(type))
        return 8 * VarMaskToIs8(reg->mask);
    int span = static_cast<int>(reg->addr_span);
    if (type == MI_FAR1_REG_ADDR || type == MI_FAR2_REG_ADDR)
        return span * static_cast<int>(reg->addr_space_rec->far_data_size);
    return span * sensor_data_size(cam);
}

int RegSizeFromAddr(_mi_camera_t *cam, int type, unsigned page, unsigned address)
{
    if (const _mi_reg_data_t *reg = cam ? mi_FindRegisterAddr(cam, address, page, type) : nullptr)
        return RegSizeFromReg(cam, reg);
    if (type == MI_REG_ADDR || type == MI_IND_ADDR)
        return sensor_data_size(cam);
    if (type == MI_FAR1_REG_ADDR || type == MI_FAR2_REG_ADDR) {
        const _mi_sensor_t *far = far_sensor(cam, type);
        return far ? static_cast<int>(far->reg_data_size) : 16;
    }
    return 16;
}

int RegSizeToSpan(_mi_camera_t *cam, int type, unsigned, unsigned address, int bits)
{
    // With no width asked for, an array imager's own record decides; the lookup uses page 1
    // whatever page the caller passed.
    if (bits == 0 && cam && mi_IsArrayImager(cam))
        if (const _mi_reg_data_t *reg = mi_FindRegisterAddr(cam, address, 1, type))
            return static_cast<int>(reg->addr_span);
    int own = sensor_data_size(cam);
    if (type == MI_REG_ADDR)
        return ceil_div(bits ? bits : own, own);
    if (type == MI_IND_ADDR)
        return ((bits ? bits : own) + 7) / 8;
    if (type == MI_FAR1_REG_ADDR || type == MI_FAR2_REG_ADDR) {
        const _mi_sensor_t *far = far_sensor(cam, type);
        int farBits = far ? static_cast<int>(far->reg_data_size) : own;
        int b = bits ? bits : farBits;
        return far ? ceil_div(b, farBits) : (b + 7) / 8;
    }
    if (is_variable_type(type))
        return ((bits ? bits : 16) + 7) / 8;
    return (bits + 7) / 8;
}

int BurstReformatCount(int fromBits, int count, int toBits)
{
    if (toBits == 0)
        return 0;
    // The product is taken in 64 bits so a long burst cannot overflow it. Six 8-bit values into 32
    // bits give 48 / 32 = 1.
    long long n = static_cast<long long>(fromBits) * count / toBits;
    return n > 0 && n <= 0x7FFFFFFF ? static_cast<int>(n) : 0;
}

unsigned *BurstReformatValues(int fromBits, const unsigned *values, int count, int toBits)
{
    int n = BurstReformatCount(fromBits, count, toBits);
    if (n <= 0 || count <= 0 || !values || fromBits <= 0 || toBits <= 0)
        return nullptr;
    // Zeroed because packing shifts each value into what the element already holds.
    auto *out = new (std::nothrow) unsigned[n]();
    if (!out)
        return nullptr;
    if (n == count) {
        memcpy(out, values, sizeof(unsigned) * n);
    } else if (n < count) {
        // As many source values as one output holds: with a count that the
        // ratio does not divide, the values left over make no output.
        int k = toBits / fromBits;
        // From 8 to 32 bits, 0x12, 0x34, 0x56, 0x78 become 0x12345678.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < k; ++j)
                out[i] = (fromBits >= 32 ? 0 : out[i] << fromBits) | values[i * k + j];
    } else {
        int k = fromBits / toBits;
        for (int j = 0; j < count; ++j)
            for (int m = 0; m < k; ++m) {
                // The highest part comes first: 0x1234 from 16 to 8 bits uses shifts 8 and 0 and
                // gives 0x12, 0x34.
                int shift = toBits * (k - 1 - m);
                out[j * k + m] = (shift >= 32 ? 0 : values[j] >> shift) & low_bits(toBits);
            }
    }
    return out;
}
