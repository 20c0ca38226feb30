/*
 * Keeps a 16-bit table-driven CRC over register writes for the head types that check them.
 * _init_I2C_checksum builds the table and installs three hooks: one seeds the running value from
 * the sensor, one feeds a write through _putByte, one reads the result. All state lives in the
 * record, and bytes count only while crc_enabled is 1, which the initialiser leaves at 0.
 */
#include "misc_checksum.h"

#include "devicelib/mi_reglookup.h"
#include "misc_geometry.h"
#include "misc_helpers.h"

namespace {

constexpr const char *kChecksumRegister = "I2C_WRT_CHECKSUM";

bool checks_writes(int headType)
{
    switch (headType) {
    case 64:
    case 65:
    case 84:
    case 89:
    case 91:
    case 92:
    case 98:
    case 108:
        return true;
    default:
        return false;
    }
}

} // namespace

mi_u32 reflectValue(mi_u32 value, unsigned width)
{
    width &= 0xFFFF;
    if (width > 32)
        width = 32;
    mi_u32 out = 0;
    for (unsigned i = 0; i < width; ++i)
        if (value & (mi_u32{1} << i))
            out |= mi_u32{1} << (width - 1 - i);
    return out;
}

int _putByte(_mi_sensorControl_t *record, uint8_t byte)
{
    if (record->crc_enabled != 1)
        return 0;
    mi_u32 v = record->crc_value;
    // The table index is the CRC's top byte xor the new byte; the mask drops what the shift pushes
    // above the CRC's width.
    record->crc_value = ((v << 8) ^ record->crc_table[(byte ^ (v >> 8)) & 0xFF]) & record->crc_mask;
    return 0;
}

int _reset_Crc_MIOrvask(_mi_sensorControl_t *record)
{
    if (!mi_FindRegister(record->camera, kChecksumRegister))
        return 0;
    record->crc_value = _readRegister(record->camera, kChecksumRegister, nullptr, 0) & record->crc_mask;
    return 0;
}

int _Calculate_Crc_miorvask(_mi_sensorControl_t *record, mi_u32 address, mi_u32 value)
{
    const mi_u32 a = address & 0xFFFF, v = value & 0xFFFF;
    // Address 0x3012 is fed as 0x12 then 0x30, reflected to 0x48 and 0x0C.
    for (mi_u32 byte : {a & 0xFF, a >> 8, v & 0xFF, v >> 8})
        _putByte(record, static_cast<uint8_t>(reflectValue(byte, 8)));
    return 0;
}

mi_u32 _get_Crc_miorvask(_mi_sensorControl_t *record)
{
    return reflectValue(record->crc_value, static_cast<unsigned>(record->crc_width)) & record->crc_mask;
}

void _init_I2C_checksum(_mi_sensorControl_t *record)
{
    if (!record || !record->camera || !checks_writes(misc_getSensorHeadType(record->camera, 0)))
        return;
    record->crc_width = 16;
    record->crc_mask = 0xFFFF;
    record->crc_init = 0xFFFF;
    record->crc_value = 0xFFFF;
    record->crc_enabled = 0;
    // Each entry is its index after eight shift steps: for 1, seven shifts take 0x0100 to 0x8000
    // and the eighth leaves 0x1021.
    for (mi_u32 i = 0; i < 256; ++i) {
        mi_u32 a = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            a = ((a & 0x8000) ? (a << 1) ^ 0x1021 : a << 1) & 0xFFFF;
        record->crc_table[i] = a;
    }
    record->checksum_functions = {_reset_Crc_MIOrvask, _Calculate_Crc_miorvask, _get_Crc_miorvask};
}
