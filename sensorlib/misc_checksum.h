// The I2C write checksum: a CRC-16 over the register writes the host sends,
// kept beside the one the sensor reports over the writes it received.
#pragma once

#include "mi_sensorcontrol.h"

// The low `width` bits of the value in reverse order; widths above 32 reflect
// 32 bits, a width of 0 answers 0.
mi_u32 reflectValue(mi_u32 value, unsigned width);
// Feeds one byte while checking is on; else drops it. Answers 0.
int _putByte(_mi_sensorControl_t *record, uint8_t byte);
// Reseeds the running value from the sensor's own checksum register.
int _reset_Crc_MIOrvask(_mi_sensorControl_t *record);
// Feeds a write: address low, high, value low, high, each bit-reversed.
int _Calculate_Crc_miorvask(_mi_sensorControl_t *record, mi_u32 address, mi_u32 value);
mi_u32 _get_Crc_miorvask(_mi_sensorControl_t *record);
