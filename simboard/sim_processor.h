// A simulated sensor with an on-chip processor, consulted by the fake
// transport at the sensor's ship address: firmware variables and memory
// behind the address and data registers of its access style and behind the
// direct windows at 0x8000 and 0xE000, "ACCESS_CTL_STAT", and far sensors
// on the processor's own bus behind a DMA engine, an I2C master, the
// firmware's copy slots or the firmware's bus scan. Register addresses are
// learned from the camera's description by name.
#pragma once

#include "simboard/sim_bus.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

struct _mi_camera_t;
struct _mi_sensor_t;

struct SimFarDevice {
    uint32_t as = 8;  // address size in bits
    uint32_t ds = 16; // data size in bits
    std::map<uint32_t, uint32_t> regs;
    std::vector<std::pair<uint32_t, uint32_t>> writes; // (address, value) as they came
};

struct SimProcessor : SimDeviceModel {
    int style = 0;
    uint32_t sensorType = 0;
    std::map<uint32_t, uint32_t> regs;     // plain registers by bus address
    std::map<uint64_t, uint8_t> vars;      // (driver << 32 | offset): bytes, big-endian values
    std::map<uint64_t, uint8_t> mem;       // (region << 32 | address)
    std::map<uint32_t, SimFarDevice> far;  // by far ship address; absent ones do not acknowledge
    uint32_t copyShip = 0;                 // the far sensor the firmware's copy slots reach

    // Knobs.
    bool stuckBusy = false;       // DMA engine, I2C master and copy slots never become idle
    uint32_t busySlots = 0;       // copy slots (bit per slot) that stay busy
    int failAddressWrites = 0;    // the next writes of an addressing register answer a time-out
    int lostAckAddressWrites = 0; // the next ones reach the chip, but their acknowledge is lost: a time-out
    uint32_t fwRevision = 80;     // "FW_REVISION_NUMBER"
    int farTransfers = 0;         // far-bus transactions run
    // address -> results the next reads there answer, in order (0 reads).
    std::map<uint32_t, std::deque<int>> failReads;

    // State the processor keeps.
    bool logical = true;
    uint32_t latched = 0;
    uint32_t region = 0, a15 = 0, base = 0;

    uint32_t var(uint32_t driver, uint32_t offset, uint32_t bytes) const;
    void setVar(uint32_t driver, uint32_t offset, uint32_t bytes, uint32_t value);
    uint32_t memory(uint32_t region, uint32_t addr, uint32_t bytes) const;
    void setMemory(uint32_t region, uint32_t addr, uint32_t bytes, uint32_t value);

    int read(uint32_t addr, uint32_t bits, uint32_t *value) override;
    int write(uint32_t addr, uint32_t bits, uint32_t value) override;
    uint32_t step(uint32_t bits) const override;

    // Learns the registers by name from a description whose 16-bit
    // registers lie `inc16` bus addresses apart.
    void learn(const _mi_sensor_t *sensor, uint32_t inc16);

    // Learned from the description.
    std::map<std::string, uint32_t> names;
    uint32_t inc16 = 2; // bus step of one 16-bit register
    uint32_t dataBits = 16;
    bool has(const char *name) const { return names.count(name) != 0; }
    uint32_t at(const char *name) const { return names.at(name); }
};

// Learns the processor's registers from the camera's description and puts
// the model at the sensor's ship address of the bus.
void sim_processor_attach(_mi_camera_t *cam, SimRegisterBus *bus, SimProcessor *sim, int style);
