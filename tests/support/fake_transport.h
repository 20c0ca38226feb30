// A fake raw transport: the six raw register functions of a camera's context
// over register maps kept per device address, with a traffic log and NACK
// and time-out injection. The sensor-register functions select the page
// first, as a real transport does, and note any transfer that finds another
// page selected than the one it was asked for.
#pragma once

#include "devicelib/mi_camera.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

struct FakeBusOp {
    char op; // 'R' or 'W'
    uint32_t ship;
    uint32_t addr;
    uint32_t value;
    std::thread::id thread;
};

// A device the fake consults instead of its plain register map: one bus
// value of `bits` bits at a time; an answer other than 0 fails the transfer.
struct FakeDeviceModel {
    virtual ~FakeDeviceModel() = default;
    virtual int read(uint32_t addr, uint32_t bits, uint32_t *value) = 0;
    virtual int write(uint32_t addr, uint32_t bits, uint32_t value) = 0;
    // Bus addresses between consecutive values of `bits` bits.
    virtual uint32_t step(uint32_t bits) const = 0;
};

struct FakeTransport {
    std::map<uint32_t, std::map<uint32_t, uint32_t>> devices; // registers by ship address
    std::vector<FakeBusOp> log;                               // successful bus transfers, one entry per value
    int nacks = 0;                                            // the next raw calls answer MI_I2C_NACK_ERROR
    bool nackForever = false;
    int timeouts = 0;  // the next raw calls answer MI_I2C_TIMEOUT
    int rawCalls = 0;  // raw calls made, failed ones included
    int wrongPage = 0; // sensor transfers that found another page selected
    bool yieldBetweenSelectAndTransfer = false;
    // Runs after the page select of a sensor transfer, before the transfer.
    std::function<void()> betweenSelectAndTransfer;
    std::map<uint32_t, FakeDeviceModel *> models; // by ship address
    std::mutex mutex;

    // Transfers of the log to one address; 'R', 'W' or 0 for both.
    int count(uint32_t ship, uint32_t addr, char op = 0);
    void clearLog();
};

// Puts the fake's raw functions into the camera's context and the library's
// locking slot functions into its table, as a transport's open does.
void install_fake_transport(_mi_camera_t *cam, FakeTransport *fake);
FakeTransport *fake_of(_mi_camera_t *cam);
