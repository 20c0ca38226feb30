/*
 * Runs each transfer under one mutex in a fixed order: the call is counted, a pending fault may
 * end it, and only then does the model registered for the ship address, or else a plain register
 * map, answer. An injected fault therefore changes no register and leaves no log entry. The log is
 * counted and cleared under the same mutex, so a multi-value transfer is seen whole.
 */
#include "sim_bus.h"

#include "devicelib/mi_errors.h"

namespace {

// NACKs are used up before time-outs: with one of each pending, the first transfer gets the NACK,
// the second the time-out and the third goes through.
int injected_fault(SimRegisterBus &b)
{
    ++b.rawCalls;
    if (b.nackForever || b.nacks > 0) {
        if (b.nacks > 0)
            --b.nacks;
        return MI_I2C_NACK_ERROR;
    }
    if (b.timeouts > 0) {
        --b.timeouts;
        return MI_I2C_TIMEOUT;
    }
    return MI_CAMERA_SUCCESS;
}

void note(SimRegisterBus &b, char op, uint32_t ship, uint32_t addr, uint32_t value)
{
    if (b.keepLog)
        b.log.push_back({op, ship, addr, value, std::this_thread::get_id()});
}

// What a bus of `bits` bits carries of a value: a plain register keeps no
// more. A device model is handed the value whole and keeps what it models.
uint32_t carried(uint32_t value, uint32_t bits)
{
    return bits == 0 || bits >= 32 ? value : value & ((1u << bits) - 1);
}

// Stops at the first value the model refuses; the values before it stay applied and logged.
int model_transfer(SimRegisterBus &b, SimDeviceModel *m, char op, uint32_t ship, uint32_t addr, uint32_t bits,
                   uint32_t count, uint32_t *vals)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t a = addr + i * m->step(bits);
        int rc = op == 'R' ? m->read(a, bits, &vals[i]) : m->write(a, bits, vals[i]);
        if (rc != MI_CAMERA_SUCCESS)
            return rc;
        note(b, op, ship, a, vals[i]);
    }
    return MI_CAMERA_SUCCESS;
}

} // namespace

int SimRegisterBus::transfer(char op, uint32_t ship, uint32_t addr, uint32_t step, uint32_t count, uint32_t *vals,
                             uint32_t bits)
{
    std::lock_guard<std::mutex> lock(mutex);
    int rc = injected_fault(*this);
    if (rc != MI_CAMERA_SUCCESS)
        return rc;
    auto model = models.find(ship);
    if (model != models.end())
        return model_transfer(*this, model->second, op, ship, addr, bits, count, vals);
    // Has to come before devices[ship], which would create the missing register map.
    if (absentNack && !devices.count(ship))
        return MI_I2C_NACK_ERROR;
    std::map<uint32_t, uint32_t> &regs = devices[ship];
    // A register never written reads as 0.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t a = addr + i * step;
        if (op == 'R')
            vals[i] = regs[a];
        else
            regs[a] = carried(vals[i], bits);
        note(*this, op, ship, a, vals[i]);
    }
    return MI_CAMERA_SUCCESS;
}

int SimRegisterBus::count(uint32_t ship, uint32_t addr, char op)
{
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const SimBusOp &b : log)
        n += b.ship == ship && b.addr == addr && (op == 0 || b.op == op);
    return n;
}

void SimRegisterBus::clearLog()
{
    std::lock_guard<std::mutex> lock(mutex);
    log.clear();
}
