// A sensor-control record on a camera whose description is written by the
// test for one fictional part, over the fake transport.
#pragma once

#include "reg_fixture.h"

#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_families.h"

#include <string>

class SensorRig : public RegTest {
  protected:
    void TearDown() override
    {
        misc_destroySensorControl(&record);
        for (int f = MISC_NO_FAMILY + 1; f < MISC_FAMILY_COUNT; ++f)
            misc_registerFamily(static_cast<misc_family>(f), nullptr);
        misc_setPluginEntries(nullptr);
        RegTest::TearDown();
    }
    // Loads a 640 x 480 description of the named part with these register
    // lines, then starts the record.
    void describe(const std::string &part, const std::string &registers, const char *imageType = "BAYER",
                  int dataSize = 16)
    {
        std::string text = "[CHIP_DESCRIPTOR]\nSENSORNAME = \"" + part +
                           "\"\nWIDTH = 640\nHEIGHT = 480\nIMAGE_TYPE = " + imageType +
                           "\nBITS_PER_CLOCK = 10\nCLOCKS_PER_PIXEL = 1\nSHIP_BASE_ADDRESS = 0x20\n[END]\n"
                           "[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = " + std::to_string(dataSize) +
                           "\nPART_NUMBER = \"" +
                           part + "-T\"\n[END]\n[REGISTERS]\n" + registers + "[END]\n";
        load(write("t.sdat", text));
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
};

// One register line of a description: {address, CORE, mask, RW, default}.
inline std::string reg_line(const std::string &name, unsigned addr, unsigned defaultValue = 0,
                            const char *access = "RW", unsigned mask = 0xFFFF)
{
    char text[160];
    snprintf(text, sizeof text, "%s = {0x%04X, CORE, 0x%04X, %s, 0x%04X, \"\", \"\"}\n", name.c_str(), addr, mask,
             access, defaultValue);
    return text;
}

inline std::string field_line(const std::string &name, unsigned mask)
{
    char text[120];
    snprintf(text, sizeof text, "\t{ %s, 0x%04X, RW, \"\", \"\"}\n", name.c_str(), mask);
    return text;
}
