// The I2C write checksum: set up only for the sensors that check writes, and
// equal to a plain bit-by-bit reflected CRC-16 over what the hooks feed.
#include "sensor_rig.h"

#include "sensorlib/misc_checksum.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// The reference: reflected polynomial 0x8408, no final XOR.
mi_u32 reference_crc(mi_u32 crc, const std::vector<uint8_t> &bytes)
{
    // Bits leave at the low end, so the constant is 0x1021 with its 16 bits reversed, applied
    // whenever the outgoing bit is 1.
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    return crc & 0xFFFF;
}

class Checksum : public SensorRig {
  protected:
    // Loading the description already starts the record, but under the id that belongs to NV1640.
    // The wanted id is then written into the loaded sensor and the record started again, because
    // the checksum setup is chosen by that id at start.
    void part(unsigned id, const std::string &registers = reg_line("I2C_WRT_CHECKSUM", 0x31B6, 0x1234))
    {
        describe("NV1640", registers);
        cam->sensor->sensor_type = id;
        start();
    }
};

TEST_F(Checksum, TableIsTheMsbFirstCcittTable)
{
    part(64);
    EXPECT_EQ(record.crc_table[0], 0u);
    // In an MSB-first table entry 1 is the polynomial itself. The reference CRC above runs the
    // other way round, so bytes and result have to be bit-reversed between the two.
    EXPECT_EQ(record.crc_table[1], 0x1021u);
    EXPECT_EQ(record.crc_table[255], 0x1EF0u);
    EXPECT_EQ(record.crc_width, 16);
    EXPECT_EQ(record.crc_mask, 0xFFFFu);
    EXPECT_EQ(record.crc_value, 0xFFFFu);
    EXPECT_EQ(record.crc_init, 0xFFFFu);
    EXPECT_EQ(record.crc_enabled, 0);
}

TEST_F(Checksum, FedBytesGiveTheReflectedCrcOfTheCheckString)
{
    part(89);
    record.crc_enabled = 1;
    // The table takes its bytes MSB first, so each character is reversed before it goes in: '1' is
    // 0x31 and enters as 0x8C. The getter then has to answer in the reflected order for the result
    // to match the reference.
    for (const char *c = "123456789"; *c; ++c)
        _putByte(&record, static_cast<uint8_t>(reflectValue(static_cast<uint8_t>(*c), 8)));
    EXPECT_EQ(record.checksum_functions.get(&record), 0x6F91u);
    EXPECT_EQ(reference_crc(0xFFFF, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x6F91u);
}

TEST_F(Checksum, WritesFeedAddressThenValueLowByteFirstAndOnlyTheirLowHalves)
{
    part(108);
    record.crc_enabled = 1;
    const auto &fns = record.checksum_functions;
    fns.calculate(&record, 0x0340, 0x0BB8);
    fns.calculate(&record, 0x10301A, 0xABCD1234); // a 32-bit write feeds its low half
    // Address 0x0340 goes in as 40 03 and value 0x0BB8 as B8 0B. Of 0x10301A only 0x301A counts,
    // giving 1A 30, and of 0xABCD1234 only 0x1234, giving 34 12.
    EXPECT_EQ(fns.get(&record), reference_crc(0xFFFF, {0x40, 0x03, 0xB8, 0x0B, 0x1A, 0x30, 0x34, 0x12}));
}

TEST_F(Checksum, CheckingOffDropsWritesButARestartReseedsFromTheDevice)
{
    part(65);
    // Checking is still off after the start, so this write must leave the seed untouched.
    record.checksum_functions.calculate(&record, 0x0340, 0x0BB8);
    EXPECT_EQ(record.crc_value, 0xFFFFu);
    useCache(1);
    deviceReg(0x31B6) = 0x8001; // not in the cache: the restart must read the device
    EXPECT_EQ(record.checksum_functions.reset(&record), 0);
    // 0x8001 reads the same with its 16 bits reversed, so the stored value and the getter's answer
    // are the same number here.
    EXPECT_EQ(record.crc_value, 0x8001u);
    EXPECT_EQ(record.checksum_functions.get(&record), 0x8001u);
}

TEST_F(Checksum, RestartWithoutTheRegisterKeepsTheRunningValue)
{
    // This description replaces the default register line, so there is no I2C_WRT_CHECKSUM to read
    // back. The restart still returns 0.
    part(84, reg_line("MODE_SELECT", 0x0100));
    record.crc_value = 0x4242;
    EXPECT_EQ(record.checksum_functions.reset(&record), 0);
    EXPECT_EQ(record.crc_value, 0x4242u);
}

class ChecksumParts : public Checksum, public ::testing::WithParamInterface<std::pair<unsigned, bool>> {};

TEST_P(ChecksumParts, OnlyTheCheckingPartsGetTheChecksum)
{
    part(GetParam().first);
    bool set = record.checksum_functions.reset && record.checksum_functions.calculate && record.checksum_functions.get;
    EXPECT_EQ(set, GetParam().second);
    if (!GetParam().second) {
        EXPECT_EQ(record.crc_width, 0);
        // OR-ing the fields gives 0 only if each of them is 0, so one comparison covers them all.
        EXPECT_EQ(record.crc_mask | record.crc_value | record.crc_init | record.crc_table[1], 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChecksumParts,
                         ::testing::Values(std::pair{64u, true}, std::pair{65u, true}, std::pair{84u, true},
                                           std::pair{89u, true}, std::pair{91u, true}, std::pair{92u, true},
                                           std::pair{98u, true}, std::pair{108u, true}, std::pair{36u, false},
                                           std::pair{105u, false}, std::pair{63u, false}, std::pair{5u, false}));

// Bits above the width are dropped before the reversal: 0xF0F1 at width 8 keeps 0xF1, binary
// 11110001, which turns into 10001111, or 0x8F.
struct ReflectCase {
    mi_u32 value;
    unsigned width;
    mi_u32 reflected;
};

class Reflect : public ::testing::TestWithParam<ReflectCase> {};

TEST_P(Reflect, ReversesTheLowBits)
{
    EXPECT_EQ(reflectValue(GetParam().value, GetParam().width), GetParam().reflected);
}

// Widths are 16-bit: 0x10008 is 8. Above 32 the whole word is reversed.
INSTANTIATE_TEST_SUITE_P(Cases, Reflect,
                         ::testing::Values(ReflectCase{0x01, 8, 0x80}, ReflectCase{0x31, 8, 0x8C},
                                           ReflectCase{0xF0F1, 8, 0x8F}, ReflectCase{0x0001, 16, 0x8000},
                                           ReflectCase{0x1234, 0, 0}, ReflectCase{0x01, 0x10008, 0x80},
                                           ReflectCase{0x1, 32, 0x80000000u}, ReflectCase{0x1, 40, 0x80000000u}));

} // namespace
