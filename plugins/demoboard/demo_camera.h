// One camera of the demonstration board: the sensor's serial devices on the
// simulated board's bus, answering from the description's defaults and
// keeping what is written, and the frames the sensor would send for the
// registers as they stand.
#pragma once

#include "simboard/sim_bus.h"
#include "simboard/sim_processor.h"
#include "simboard/sim_scene.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

struct _mi_sensor_t;

// Where a described register or bitfield lives.
struct DemoReg {
    uint32_t type = 0;  // the address-space kind
    uint32_t space = 0; // driver, memory region or far ship address
    uint32_t addr = 0;
    uint32_t bytes = 2; // of a firmware variable or memory word
    uint32_t mask = 0;  // 0: the whole register
    uint32_t described = 0; // the description's default
};

// Bounds of the frame period: no register value may make the board stream
// faster than this or keep a grab waiting longer.
inline constexpr std::chrono::microseconds kDemoFastestFrame{1000};
inline constexpr std::chrono::microseconds kDemoSlowestFrame{500000};
// The raw demo sensor's clock, which its description does not name. Its
// line length counts pixel clocks of this clock divided by the part's
// parallel divider: 2 while RESET_REGISTER's PARALLEL_EN is set, so 74.25 MHz
// at the description's defaults.
inline constexpr double kDemoSensorClock = 148.5e6;

class DemoCamera {
public:
    // `processorStyle` 0 for a plain sensor, else the access style of its
    // on-chip processor.
    DemoCamera(const _mi_sensor_t *sensor, int processorStyle);

    SimRegisterBus &bus() { return bus_; }
    // The shot the registers ask for, at the sensor's present size and type.
    SimShot shot(const _mi_sensor_t *sensor);
    // The time one frame takes at the present clocks and blanking, bounded.
    std::chrono::microseconds framePeriod();
    // The clock the board measures on the sensor's clock line, in Hz: the
    // sensor's own clock, which the parallel divider leaves alone. 0 for a
    // sensor without the line timing the board models.
    uint32_t measuredClock() const;
    // Waits for the next frame's time and counts it.
    void waitForFrame();

private:
    void learn(const _mi_sensor_t *sensor);
    void setDefault(const DemoReg &r, uint32_t value);
    bool has(const char *name) const { return regs_.count(name) != 0; }
    bool hasLineTiming() const { return has("LINE_LENGTH_PCK") && has("FRAME_LENGTH_LINES"); }
    // The register's or bitfield's value now; `fallback` when not described.
    uint32_t value(const char *name, uint32_t fallback = 0);
    // The value relative to its default: 1 when not described or default 0.
    double relative(const char *name);
    // What the gain common to all channels multiplies the scene by, relative
    // to the description's default.
    double globalGain();
    void set(const char *name, uint32_t value);

    SimRegisterBus bus_;
    SimProcessor processor_;
    uint32_t ship_ = 0;
    bool hasProcessor_ = false;
    std::map<std::string, DemoReg> regs_; // registers, and bitfields as "REG:FIELD" and "FIELD"
    std::chrono::steady_clock::time_point due_{};
    uint32_t frames_ = 0;
};
