// The sensor head's PROM: the byte reader, the bounded decoder of register
// groups and the loaders that apply a record of the head's "MIEE" store to
// the sensor. The PROM is outside input: every length, offset and count read
// from it is checked against the memory and its record before use.
#pragma once

#include "mi_sensor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kPromSize = 8176;
constexpr mi_u32 kPromShip = 0xA8;
constexpr int kPromLabelBytes = 9;
constexpr int kPromMaxRecords = 1000;

enum mi_prom_record_type {
    PROM_PGA = 8,
    PROM_SWPGA = 9,
    PROM_CCM = 12,
    PROM_SWCCM = 13,
    PROM_SCRATCHPAD = 17,
    PROM_SWSTEREO = 18,
    PROM_END = 0xFF,
};

// One decoded item of a register-set record. Kind 3 keeps its raw 16-bit
// address word; what it means depends on the sensor (see the loaders). A
// group of another kind yields one item of that kind and no fields.
struct mi_prom_item_t {
    int kind;
    mi_u32 addrType;
    mi_u32 page;
    mi_u32 addr;
    mi_u32 size;
    mi_u32 mask;
    mi_u32 value;
};

// The groups that follow a register set's label; false when a group runs
// past `len` or does not hold whole items of its kind.
bool mi_PromDecodeGroups(const uint8_t *groups, size_t len, std::vector<mi_prom_item_t> &items);

// Far access (through the sensor's far bus) for part ids 71, 103 and 111.
bool mi_PromFarAccess(const _mi_camera_t *cam);
// Reads count bytes of the PROM at ship from offset; 0 or the device
// library's error of the first failed transfer. Ranges outside the memory
// are refused with MI_CAMERA_ERROR.
int mi_PromReadBytes(_mi_camera_t *cam, mi_u32 ship, int offset, int count, uint8_t *dest);

// 256 applied, 258 not found or malformed, or the device library's error.
int mi_LoadPromLensCalibration(_mi_camera_t *cam, mi_u32 ship, const char *label);
int mi_LoadPromColorCorrection(_mi_camera_t *cam, mi_u32 ship, const char *label);
int mi_LoadPromScratchpad(_mi_camera_t *cam, mi_u32 ship, const char *label, mi_u32 loadAddress);

// How the scratchpad copy waits between DMA polls; tests put a no-op here.
void mi_PromSetSleep(void (*sleepMs)(int ms));
void mi_PromSleep(int ms);
