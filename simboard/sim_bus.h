// The serial bus of a simulated board: register maps kept per device
// address, or a device model that answers in their place, with a traffic
// log and NACK and time-out injection. Transports over it (the tests' fake
// transport, the demonstration board plug-in) decide how addresses and
// widths reach it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

struct SimBusOp {
    char op; // 'R' or 'W'
    uint32_t ship;
    uint32_t addr;
    uint32_t value;
    std::thread::id thread;
};

// A device consulted instead of a plain register map: one bus value of
// `bits` bits at a time; an answer other than 0 fails the transfer.
struct SimDeviceModel {
    virtual ~SimDeviceModel() = default;
    virtual int read(uint32_t addr, uint32_t bits, uint32_t *value) = 0;
    virtual int write(uint32_t addr, uint32_t bits, uint32_t value) = 0;
    // Bus addresses between consecutive values of `bits` bits.
    virtual uint32_t step(uint32_t bits) const = 0;
};

struct SimRegisterBus {
    std::map<uint32_t, std::map<uint32_t, uint32_t>> devices; // registers by ship address
    std::vector<SimBusOp> log;                                // successful transfers, one entry per value
    int nacks = 0;                                            // the next transfers answer a NACK
    bool nackForever = false;
    int timeouts = 0; // the next transfers answer a time-out
    int rawCalls = 0; // transfers asked for, failed ones included
    // When set, ship addresses with neither registers nor a model answer a
    // NACK instead of growing an empty register map.
    bool absentNack = false;
    bool keepLog = true;
    std::map<uint32_t, SimDeviceModel *> models; // by ship address
    std::mutex mutex;

    // `count` values from addr, `step` bus addresses apart (a model's own
    // step wins), of `bits` bits each; 0 or the failure.
    int transfer(char op, uint32_t ship, uint32_t addr, uint32_t step, uint32_t count, uint32_t *vals, uint32_t bits);
    // Transfers of the log to one address; 'R', 'W' or 0 for both.
    int count(uint32_t ship, uint32_t addr, char op = 0);
    void clearLog();
};
