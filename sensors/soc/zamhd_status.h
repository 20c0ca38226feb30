// The status structure a ZAM-HD co-processor appends to each frame: the
// fixed layout of part 71 and the firmware-variable lists of the NEVRAK
// generation (parts 103, 110, 111), decoded into a misc_statusInfo_t that
// the caller frees with misc_freeStatusInfo.
#pragma once

#include "sensorlib/misc_integ.h"

// Byte size of the structure for the present settings; 0 without one.
int32_t _statusStructSize(_mi_sensorControl_t *record);
// Appends one firmware variable to the record's list; dropped when the list
// cannot grow.
void _add_ss_record(_mi_sensorControl_t *record, int32_t type, int32_t length, mi_u32 address);
// The 16-bit word of a firmware list at the cursor; the cursor moves on by 2.
mi_u32 _nextRamWord(_mi_camera_t *camera, mi_u32 *cursor);
// Rebuilds the list from the four head pointers of the context's structure.
void _build_status_structure_NEVRAK(_mi_sensorControl_t *record, int context);

misc_statusInfo_t *_decodeStatusBlock_ZAMHD(_mi_sensorControl_t *record, int32_t selector, uint8_t *data,
                                            int32_t size, int32_t *blockStart, int32_t *blockLength);
misc_statusInfo_t *_decodeStatusBlock_NEVRAK(_mi_sensorControl_t *record, int32_t selector, uint8_t *data,
                                             int32_t size, int32_t *blockStart, int32_t *blockLength);
// The value of a firmware variable in a decoded block: kind 0 a 16-bit
// address, 2 a 32-bit one; bits / 8 bytes, big-endian; 0 when absent.
mi_u32 _getStatusBlockValue_NEVRAK(_mi_sensorControl_t *record, const misc_statusInfo_t *info, int kind,
                                   mi_u32 address, int bits);
