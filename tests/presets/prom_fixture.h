// A camera whose head carries a simulated EEPROM at 0xA8, with the DMA
// engine of the head's processor modelled on the sensor's registers.
#pragma once

#include "preset_fixture.h"
#include "simboard/sim_eeprom.h"

#include "devicelib/mi_prom.h"
#include "presets/mi_Prom.h"

#include "colorpipe/colorpipe.h"
#include "sensorlib/mi_sensorcontrol.h"

using Bytes = std::vector<uint8_t>;

inline Bytes be16(unsigned v)
{
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A kind-3 item: 16-bit address word and value.
inline Bytes reg16(unsigned addr, unsigned value)
{
    return cat({be16(addr), be16(value)});
}

class PromTest : public PresetTest {
  protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        load(fixture());
        mi_PromSetSleep([](int) {});
        bus.models[kPromShip] = &eeprom;
        bus.betweenSelectAndTransfer = [this] {
            if (!dmaNeverIdle)
                bus.devices[0x20][0xF106] &= ~3u;
        };
    }
    void TearDown() override
    {
        EXPECT_EQ(eeprom.outside, 0) << "an access fell outside the memory";
        mi_PromSetSleep(nullptr);
        PresetTest::TearDown();
    }
    virtual const char *fixture() const { return "presets/nv1370_prom16.sdat"; }
    // Writes to the sensor at its ship address, as (address, value).
    std::vector<std::pair<uint32_t, uint32_t>> sensorWrites() { return sensor_writes(bus, cam->sensor->ship_addr); }

    SimEeprom eeprom;
    bool dmaNeverIdle = false;
};

// The same with a colour pipeline for software-setting records.
class PromPipeTest : public PromTest {
  protected:
    void SetUp() override
    {
        PromTest::SetUp();
        control = std::make_unique<_mi_sensorControl_t>();
        control->camera = cam;
        control->sensor = cam->sensor;
        state.pSensorControl = control.get();
        state.pColorPipe = &pipe;
        ini = std::make_unique<CIniFile>(&state);
        pipe.Create(control.get());
    }
    void TearDown() override
    {
        pipe.Destroy();
        PromTest::TearDown();
    }
    std::unique_ptr<_mi_sensorControl_t> control;
    CColorPipe pipe;
};
