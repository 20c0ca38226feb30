// Register lines as the preset writers compose them, run again: each one
// writes the value it was composed with into the register it names, for every
// data and address width, every span, partial masks, paged registers,
// bitfields at every place and bursts of every length.
#include "preset_fixture.h"

#include "presets/ini_saveregs.h"

#include "devicelib/mi_access.h"
#include "devicelib/mi_datatypes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"

#include <ostream>

namespace {

struct Bus {
    const char *name;
    int dataBits, addrBits;
    bool paged;
};

void PrintTo(const Bus &b, std::ostream *os)
{
    *os << b.name;
}

unsigned ones(int bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// The values a register of `mask` is tried with: every value of a register
// of 8 bits or fewer; otherwise every single bit, its complement, and the
// ends.
std::vector<unsigned> values_of(unsigned mask)
{
    std::vector<unsigned> v;
    if (mask <= 0xFF) {
        for (unsigned x = 0; x <= mask; ++x)
            v.push_back(x);
        return v;
    }
    v = {0, mask, mask >> 1, mask - (mask >> 1)};
    for (unsigned bit = 1; bit && bit <= mask; bit <<= 1) {
        v.push_back(bit);
        v.push_back(mask & ~bit);
    }
    return v;
}

// Registers of every span the bus allows, each with its whole width, the
// width less its top bit and less its bottom bit as masks, and two
// bitfields (the bottom nibble and the top bit); on a paged part they lie
// in page 1.
std::string description(const Bus &b, std::vector<std::string> &names)
{
    std::string text = std::string("[CHIP_DESCRIPTOR]\nSENSORNAME = \"") + (b.paged ? "NV1080" : "NV1010") +
                       "\"\nSHIP_BASE_ADDRESS = 0x20\n[END]\n[OPTIONAL]\nSDAT_VERSION = 2\nREG_ADDR_SIZE = " +
                       std::to_string(b.addrBits) + "\nREG_DATA_SIZE = " + std::to_string(b.dataBits) +
                       "\n[END]\n[ADDR_SPACE]\nCORE = {0, \"Core\"}\nIFP = {REG, 1, \"Page 1\"}\n[END]\n[REGISTERS]\n";
    if (b.paged)
        text += "ADDR_SPACE_SEL = {0xF0, CORE, 1, 0xFFFF, RW, 0, \"Page\", \"\"}\n";
    // High addresses: the top bit of the address width is set.
    unsigned address = b.addrBits == 8 ? 0x80 : 0x8000;
    for (int span = 1; span * b.dataBits <= 32; ++span) {
        unsigned full = ones(span * b.dataBits);
        for (unsigned mask : {full, full >> 1, full & ~1u}) {
            char line[256];
            std::string name = "R" + std::to_string(names.size());
            snprintf(line, sizeof line,
                     "%s = {0x%X, %s, %d, 0x%X, RW, 0, \"\", \"\"}\n\t{ LOW, 0x%X, RW, \"\", \"\"}\n"
                     "\t{ TOP, 0x%X, RW, \"\", \"\"}\n",
                     name.c_str(), address, b.paged ? "IFP" : "CORE", span, mask, mask & 0xF, mask - (mask >> 1));
            text += line;
            names.push_back(name);
            address += static_cast<unsigned>(span) * 4;
        }
    }
    return text + "[END]\n";
}

class RegisterTexts : public PresetTest, public ::testing::WithParamInterface<Bus> {
  protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        std::string sdat = preset(description(GetParam(), names), "bus.sdat");
        ASSERT_EQ(mi_ParseSensorFile(cam, sdat.c_str(), nullptr), MI_PARSE_SUCCESS);
        ASSERT_EQ(_init_reg_cache(cam), MI_CAMERA_SUCCESS);
        install_fake_transport(cam, &bus);
        register_test_camera(cam, MI_TRANSPORT_USB);
        ASSERT_EQ(mi_setMode(cam, MI_USE_REG_CACHE, 0), MI_CAMERA_SUCCESS);
    }
    _mi_reg_data_t *reg(const std::string &name) { return mi_FindRegister(cam, name.c_str()); }
    unsigned device(const std::string &name)
    {
        mi_u32 v = 0;
        EXPECT_EQ(mi_ReadSensorRegStr(cam, name.c_str(), "", &v), MI_CAMERA_SUCCESS) << name;
        return v;
    }
    void set(const std::string &name, unsigned value)
    {
        ASSERT_EQ(mi_WriteSensorRegStr(cam, name.c_str(), "", value), MI_CAMERA_SUCCESS) << name;
    }
    // Runs the lines as a section; every message is a failure.
    void runLines(const std::string &lines)
    {
        messages.clear();
        EXPECT_EQ(run("[Main]\n" + lines), MI_INI_SUCCESS);
        for (const std::string &m : messages)
            ADD_FAILURE() << m;
    }

    std::vector<std::string> names;
};

TEST_P(RegisterTexts, RegisterLineWritesItsValue)
{
    // Hexadecimal and decimal addresses and values; one line for each
    // register in a run, each register trying its values in turn.
    for (int format : {0, 1}) {
        ini->m_nSaveFormat = ini->m_nSaveMode = format;
        for (size_t n = 0;; ++n) {
            std::string lines;
            std::vector<std::pair<std::string, unsigned>> want;
            for (const std::string &name : names) {
                _mi_reg_data_t *r = reg(name);
                std::vector<unsigned> values = values_of(r->mask);
                if (n >= values.size())
                    continue;
                unsigned v = values[n];
                set(name, ~v & r->mask);
                lines += std::string(ini->KeyStr(r, nullptr)) + "= " +
                         std::string(ini->RegParams(r, nullptr, v, nullptr)) + "\n";
                want.emplace_back(name, v);
            }
            if (want.empty())
                break;
            runLines(lines);
            for (const auto &[name, v] : want)
                ASSERT_EQ(device(name), v) << name << " format " << format << "\n" << lines;
        }
    }
}

// Every number format of the device library for the addresses (the
// register's own bits as values), and for the values with numeric and
// by-name lines: what a format would show as a text the preset reader does
// not read back as the same number still reaches the same register.
TEST_P(RegisterTexts, RegisterLineOfEveryNumberFormatWritesItsValue)
{
    struct Formats {
        int address, value;
    };
    std::vector<Formats> formats;
    for (int type = MI_HEX; type <= MI_FLOAT16; ++type) {
        if (type != 2) // an address format of 2 chooses the by-name form
            formats.push_back({type, MI_HEX});
        formats.push_back({MI_HEX, type});
        formats.push_back({2, type});
    }
    for (const Formats &f : formats) {
        ini->m_nSaveMode = f.address;
        ini->m_nSaveFormat = f.value;
        for (unsigned pattern : {0u, 1u, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x5A5AA5A5u}) {
            std::string lines;
            for (const std::string &name : names) {
                _mi_reg_data_t *r = reg(name);
                set(name, ~pattern & r->mask);
                lines += std::string(ini->KeyStr(r, nullptr)) + "= " +
                         std::string(ini->RegParams(r, nullptr, pattern & r->mask, "nocomment")) + "\n";
            }
            runLines(lines);
            for (const std::string &name : names)
                ASSERT_EQ(device(name), pattern & reg(name)->mask)
                    << name << ", address format " << f.address << ", value format " << f.value << ":\n"
                    << lines;
        }
    }
}

TEST_P(RegisterTexts, BitfieldLineWritesItsFieldAndKeepsTheRest)
{
    for (const std::string &name : names) {
        _mi_reg_data_t *r = reg(name);
        for (mi_u32 f = 0; f < r->num_bitfields; ++f) {
            const mi_bitfield_t *field = &r->bitfields[f];
            unsigned shift = static_cast<unsigned>(__builtin_ctz(field->mask));
            for (unsigned other : {0u, r->mask})
                for (unsigned v : values_of(field->mask >> shift)) {
                    set(name, other & ~field->mask);
                    runLines(std::string(ini->KeyStr(r, field)) + "= " +
                             std::string(ini->RegParams(r, field, v, nullptr)) + "\n");
                    ASSERT_EQ(device(name), (other & ~field->mask) | (v << shift))
                        << name << "::" << field->name;
                }
        }
    }
}

TEST_P(RegisterTexts, BurstLineWritesEveryRegisterItCarries)
{
    int step = mi_GetSensorAddrIncrement(cam, 0);
    for (int span = 1; span * GetParam().dataBits <= 32; ++span)
        for (int count = 1; count <= 4; ++count) {
            // `count` registers of `span` bus registers from the first address.
            _mi_reg_data_t first = *reg(names[0]);
            first.addr_span = static_cast<mi_u32>(span);
            int bits = span * GetParam().dataBits;
            std::vector<unsigned> values;
            for (int i = 0; i < count; ++i)
                values.push_back((0xA1B2C3D4u + 0x11111111u * static_cast<unsigned>(i)) & ones(bits));
            std::string text(RegBurstParams2Str(cam, &first, values.data(), count, 0, 0, nullptr));
            if ((bits * count) % 16 != 0) {
                EXPECT_EQ(text, "") << "span " << span << " count " << count;
                continue;
            }
            int buses = span * count;
            for (int i = 0; i <= buses; ++i)
                bus.devices[cam->sensor->ship_addr][first.reg_addr + static_cast<unsigned>(i * step)] = 0;
            runLines("REG_BURST= " + text + "\n");
            // The values as bus registers, the first bus register holding the
            // top of the first value; the one after the last stays as it was.
            std::vector<unsigned> want, got;
            for (int i = 0; i < count; ++i)
                for (int part = span - 1; part >= 0; --part)
                    want.push_back((values[size_t(i)] >> (part * GetParam().dataBits)) & ones(GetParam().dataBits));
            want.push_back(0);
            for (int i = 0; i <= buses; ++i)
                got.push_back(bus.devices[cam->sensor->ship_addr][first.reg_addr + static_cast<unsigned>(i * step)]);
            EXPECT_EQ(got, want) << "span " << span << " count " << count << ": REG_BURST= " << text;
        }
}

INSTANTIATE_TEST_SUITE_P(Buses, RegisterTexts,
                         ::testing::Values(Bus{"Data8Addr8", 8, 8, false}, Bus{"Data8Addr16", 8, 16, false},
                                           Bus{"Data16Addr8", 16, 8, false}, Bus{"Data16Addr16", 16, 16, false},
                                           Bus{"Data32Addr8", 32, 8, false}, Bus{"Data32Addr16", 32, 16, false},
                                           Bus{"PagedData16Addr8", 16, 8, true}),
                         [](const ::testing::TestParamInfo<Bus> &info) { return std::string(info.param.name); });

} // namespace
