// A serial EEPROM of a sensor head for the fake transport: 8176 bytes with
// 16-bit addresses and 8-bit data, loaded from images the tests build, with
// a count of accesses that fell outside it.
#pragma once

#include "simboard/sim_bus.h"

#include <cstdint>
#include <string>
#include <vector>

struct SimEeprom : SimDeviceModel {
    static constexpr uint32_t kSize = 8176;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kSize, 0xFF);
    int outside = 0; // reads and writes at addresses past the memory
    int reads = 0, writes = 0;

    int read(uint32_t addr, uint32_t bits, uint32_t *value) override;
    int write(uint32_t addr, uint32_t bits, uint32_t value) override;
    uint32_t step(uint32_t) const override { return 1; }

    // The image from offset 0; the rest stays 0xFF.
    void load(const std::vector<uint8_t> &image);
};

// Image builders: a formatted store, then records appended in order.
struct PromImage {
    std::vector<uint8_t> bytes{'M', 'I', 'E', 'E', 1};
    PromImage &record(int type, const std::vector<uint8_t> &payload);
    // A labelled payload: the 9-byte label field, then the rest.
    static std::vector<uint8_t> labelled(const std::string &label, const std::vector<uint8_t> &rest = {});
    // A register group: kind, big-endian length, items.
    static std::vector<uint8_t> group(int kind, const std::vector<uint8_t> &items);
    std::vector<uint8_t> end() const;
};
