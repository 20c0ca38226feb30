// A sensor-control record on a camera whose description is written by the
// test for one fictional part, over the fake transport.
#pragma once

#include "description_lines.h"
#include "reg_fixture.h"

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_families.h"

#include <string>

class SensorRig : public RegTest {
  protected:
    SensorRig()
    {
        for (int f = MISC_NO_FAMILY + 1; f < MISC_FAMILY_COUNT; ++f)
            before[f] = misc_familyHandlers(static_cast<misc_family>(f));
    }
    // The families the test installed give way to those that stood before.
    void TearDown() override
    {
        misc_destroySensorControl(&record);
        for (int f = MISC_NO_FAMILY + 1; f < MISC_FAMILY_COUNT; ++f)
            misc_registerFamily(static_cast<misc_family>(f), before[f]);
        misc_setPluginEntries(nullptr);
        RegTest::TearDown();
    }
    // Loads a 640 x 480 description of the named part with these register
    // lines, then starts the record.
    void describe(const std::string &part, const std::string &registers, const char *imageType = "BAYER",
                  int dataSize = 16)
    {
        load(write("t.sdat", description_text(part, registers, imageType, dataSize)));
        start();
    }
    void start()
    {
        misc_destroySensorControl(&record);
        misc_initSensorControl(cam, &record);
    }
    // Registers a family whose handlers are the test's.
    void install(misc_family token) { misc_registerFamily(token, &family); }

    _mi_sensorControl_t record{};
    misc_family_t family{};
    const misc_family_t *before[MISC_FAMILY_COUNT] = {};
};
