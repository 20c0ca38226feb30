// Lines of a sensor description written by a test for a fictional part.
#pragma once

#include "devicelib/mi_sensor.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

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

// A 640 x 480 description of the named part at ship address 0x20 with these
// register lines.
inline std::string description_text(const std::string &part, const std::string &registers,
                                    const char *imageType = "BAYER", int dataSize = 16)
{
    return "[CHIP_DESCRIPTOR]\nSENSORNAME = \"" + part + "\"\nWIDTH = 640\nHEIGHT = 480\nIMAGE_TYPE = " + imageType +
           "\nBITS_PER_CLOCK = 10\nCLOCKS_PER_PIXEL = 1\nSHIP_BASE_ADDRESS = 0x20\n[END]\n"
           "[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = " +
           std::to_string(dataSize) + "\nPART_NUMBER = \"" + part + "-T\"\n[END]\n[REGISTERS]\n" + registers +
           "[END]\n";
}

// One name per part id, as the device library's name table has them.
inline std::vector<mi_field_t> one_name_per_part()
{
    std::vector<mi_field_t> parts;
    std::set<int> seen;
    for (int i = 0; i < sensor_names_count; ++i)
        if (sensor_names[i].id > 0 && seen.insert(sensor_names[i].id).second)
            parts.push_back(sensor_names[i]);
    return parts;
}
