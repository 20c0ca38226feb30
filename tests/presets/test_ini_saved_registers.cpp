// Registers saved by SAVE_REGS, and the saved file run again with LOAD: every
// firmware variable, memory word and far-sensor register comes back with the
// value it had, on each processor access style, at the ends of its width.
// Sections of variable and memory lines converted into access-register
// writes write the same values.
#include "mcu_fixture.h"
#include "temp_folder.h"

#include "camera/sensor_state.h"
#include "camera/value_text.h"
#include "devicelib/mi_errors.h"
#include "presets/inifile.h"

#include <memory>

namespace {

struct StyleCase {
    const char *name;
    mcu::Part part;
    int style;
};

void PrintTo(const StyleCase &c, std::ostream *os)
{
    *os << c.name;
}

// Nought, one, the sign bit and the bits below it, all ones, and a pattern
// whose bytes differ: each cut to a register's width.
const mi_u32 kValues[] = {0, 1, 0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 0x12345678};

// A preset interpreter on a simulated processor part; every message it
// shows is kept.
class ProcessorPresets : public McuTest, public ::testing::WithParamInterface<StyleCase> {
  protected:
    // After the part is open.
    void startPresets()
    {
        useCache(0); // what is read back is the device's, not what the cache kept
        state.pHostContext = this;
        state.pCamera = cam;
        state.ErrorMessage = [](void *host, const char *text, unsigned) {
            static_cast<ProcessorPresets *>(host)->messages.push_back(text);
            return 1;
        };
        ini = std::make_unique<CIniFile>(&state);
    }
    void TearDown() override
    {
        ini.reset();
        McuTest::TearDown();
    }
    int run(const std::string &text)
    {
        ini->SetFileName(folder.write("p.ini", text).c_str());
        return ini->LoadSection("Main", 0);
    }

    CSensorState state{};
    std::unique_ptr<CIniFile> ini;
    TempFolder folder;
    std::vector<std::string> messages;
};

class SavedRegisters : public ProcessorPresets {
  protected:
    void SetUp() override
    {
        McuTest::SetUp();
        std::string text = mcu::description(GetParam().part);
        // A far space selected by a value other than 0, so that a page that
        // goes missing on the way shows.
        const std::string far = "FAR = {FAR1, 0,";
        if (size_t at = text.find(far); at != std::string::npos)
            text.replace(at, far.size(), "FAR = {FAR1, 5,");
        ASSERT_EQ(_init_global_context(cam), MI_CAMERA_SUCCESS);
        ASSERT_EQ(parseText(text), MI_PARSE_SUCCESS);
        ASSERT_EQ(_init_reg_cache(cam), MI_CAMERA_SUCCESS);
        install_fake_transport(cam, &bus);
        sim_processor_attach(cam, &bus, &sim, GetParam().style);
        sim.far[0x48] = {8, 16, {}, {}};
        sim.far[0x52] = {8, 16, {}, {}};
        describeFar1(0x48, 16);
        auto *far2 = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
        far2->ship_addr = 0x52;
        far2->reg_data_size = 16;
        cam->sensor->far2_sensor = far2;
        startPresets();
    }
    // The registers of the processor's own spaces and of its far sensor;
    // the access registers change with every access, so they cannot keep a
    // saved value.
    std::vector<const _mi_reg_data_t *> saved() const
    {
        std::vector<const _mi_reg_data_t *> regs;
        for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i) {
            const _mi_reg_data_t &r = cam->sensor->regs[i];
            if (r.rw == MI_RW_READWRITE && r.addr_space_rec && r.addr_space_rec->type != MI_REG_ADDR)
                regs.push_back(&r);
        }
        return regs;
    }
    void writeAll(const std::vector<const _mi_reg_data_t *> &regs, mi_u32 pattern)
    {
        for (const _mi_reg_data_t *r : regs)
            ASSERT_EQ(mi_WriteSensorRegStr(cam, r->unique_desc, "", pattern & r->mask), MI_CAMERA_SUCCESS)
                << r->unique_desc;
    }
};

TEST_P(SavedRegisters, LoadOfTheSavedFileWritesEveryValueBack)
{
    const std::vector<const _mi_reg_data_t *> regs = saved();
    ASSERT_FALSE(regs.empty());
    for (size_t n = 0; n < std::size(kValues); ++n) {
        const mi_u32 pattern = kValues[n];
        writeAll(regs, pattern);
        ASSERT_EQ(run("[Main]\nSAVE_REGS=regs.ini\n"), MI_INI_SUCCESS);
        writeAll(regs, ~pattern);
        std::string file = folder.path() + std::string(FormatStr("/regs%04d.ini", static_cast<int>(n)));
        EXPECT_EQ(run("[Main]\nLOAD=" + file + ", Saved Registers\n"), MI_INI_SUCCESS);
        for (const std::string &m : messages)
            ADD_FAILURE() << m;
        messages.clear();
        for (const _mi_reg_data_t *r : regs) {
            mi_u32 v = ~0u;
            ASSERT_EQ(mi_ReadSensorRegStr(cam, r->unique_desc, "", &v), MI_CAMERA_SUCCESS) << r->unique_desc;
            EXPECT_EQ(v, pattern & r->mask) << r->unique_desc << " saved at " << std::hex << (pattern & r->mask)
                                            << "\n"
                                            << file_text(file);
        }
    }
}

// Each style with 8-, 16- and 32-bit variables, 16- and 32-bit memory words
// in two regions, and two far sensors behind the processor's serial master
// (the co-processor of style 71 has memory alone).
INSTANTIATE_TEST_SUITE_P(
    Styles, SavedRegisters,
    ::testing::Values(
        StyleCase{"Style16",
                  {"NV1160", {mcu::kWindow16, mcu::kVariables, mcu::kMemory, mcu::kI2cMaster, mcu::kFar}},
                  16},
        StyleCase{"Style44",
                  {"NV1440",
                   {mcu::kWindow16, mcu::kWindow44, mcu::kVariables, mcu::kMemory, mcu::kI2cMaster, mcu::kFar}},
                  44},
        StyleCase{"Style54", {"NV1540", {mcu::kWindow54, mcu::kVariables, mcu::kMemory, mcu::kI2cMaster, mcu::kFar}, 1}, 54},
        StyleCase{"Style55", {"NV1550", {mcu::kWindow54, mcu::kVariables, mcu::kMemory, mcu::kI2cMaster, mcu::kFar}}, 55},
        StyleCase{"Style71", {"NV1710", {mcu::kAdvanced, mcu::kMemory}}, 71}),
    [](const ::testing::TestParamInfo<StyleCase> &info) { return std::string(info.param.name); });

// Variable and memory lines converted into writes of the access registers
// (or of the direct window) write, run, what the lines themselves write.
class ConvertedSections : public ProcessorPresets {
  protected:
    void SetUp() override
    {
        McuTest::SetUp();
        openPart(GetParam().part, GetParam().style);
        startPresets();
    }
    void runLines(const std::string &lines)
    {
        EXPECT_EQ(run("[Main]\n" + lines), MI_INI_SUCCESS);
        for (const std::string &m : messages)
            ADD_FAILURE() << m << "\n" << lines;
        messages.clear();
    }
    std::string converted(const std::string &lines)
    {
        ini->SetFileName(folder.write("c.ini", "[Main]\n" + lines).c_str());
        ini->m_ComposedLines.clear();
        ini->ConvertIndirecttoReg("Main");
        std::string out;
        for (const auto &line : ini->m_ComposedLines)
            out += std::string(line) + "\n";
        return out;
    }
    // Words of every width the lines below reach, as the processor holds them.
    std::vector<mi_u32> held() const
    {
        std::vector<mi_u32> v = {sim.memory(0, 0x1040, 2), sim.memory(0, 0x1044, 4), sim.memory(1, 0x0C10, 2)};
        for (auto [offset, bytes] : kWords)
            v.push_back(sim.var(3, offset, bytes));
        return v;
    }
    void clear()
    {
        sim.setMemory(0, 0x1040, 2, 0);
        sim.setMemory(0, 0x1044, 4, 0);
        sim.setMemory(1, 0x0C10, 2, 0);
        for (auto [offset, bytes] : kWords)
            sim.setVar(3, offset, bytes, 0);
    }
    // (offset, bytes) of the variables the lines below reach.
    static constexpr std::pair<mi_u32, mi_u32> kWords[] = {{0x10, 2}, {0x12, 1}, {0x14, 4}, {0x45, 2}};
};

TEST_P(ConvertedSections, WriteWhatTheirLinesWrite)
{
    const bool paged = GetParam().style == 55;
    std::string lines = "VAR= 3, 0x10, 0xA1B2\nVAR8= 3, 0x12, 0xC3\nVAR32= 3, 0x14, 0xD4E5F607\n"
                        "VAR= 3, 0x45, 0x1234\nVAR= 3, 0x10, 0x0F00, 0x5\nVAR32= 3, 0x14, 0x00FF0000, 0x42\n";
    lines += paged ? "MEM= 0, 0x1040, 0xBEEF\nMEM32= 0, 0x1044, 0x89ABCDEF\nMEM= 1, 0x0C10, 0x7777\n"
                     "MEM= 0, 0x1040, 0x00F0, 0x3\n"
                   : "SFR= 0x1040, 0xBEEF\nSFR= 0x1044, 0x89ABCDEF\nSFR= 0x1040, 0x00F0, 0x3\n";
    runLines(lines);
    const std::vector<mi_u32> want = held();
    const std::string registers = converted(lines);
    clear();
    runLines(registers);
    EXPECT_EQ(held(), want) << lines << "became\n" << registers;
}

// A co-processor's window shows 4 KB from the base the section gives it; a
// word outside it, or any word before a base is given, keeps its line, and a
// register saved to go through it is saved as it would be without.
using CoprocessorWindow = ConvertedSections;

TEST_P(CoprocessorWindow, LinesFollowTheBase)
{
    EXPECT_EQ(converted("SFR= 0x1040, 0xBEEF\nREG= 0x0040, 0x1000\nSFR= 0x1040, 0x00F0, 3\nSFR= 0x0C10, 1\n"),
              "SFR=0x1040, 0xBEEF\nREG=0x0040, 0x1000\nBITFIELD= 0xE040, 0x00F0, 0x0003 \t// MEM_1040::bitmask0xF0\n"
              "SFR=0x0C10, 1\n");
    ini->m_ComposedLines.clear();
    ini->ResetSaveRegContext();
    ini->m_bSaveDirect = true;
    ini->SaveReg("Main", "MEM_1040", 0xBEEF, nullptr);
    ASSERT_EQ(ini->m_ComposedLines.size(), 1u);
    EXPECT_EQ(ini->m_ComposedLines[0], "SFR= 0x1040, 0xBEEF \t// MEM_1040");
}

INSTANTIATE_TEST_SUITE_P(
    Styles, ConvertedSections,
    ::testing::Values(StyleCase{"Style16", {"NV1160", {mcu::kWindow16, mcu::kVariables, mcu::kMemory}}, 16},
                      StyleCase{"Style44", {"NV1440", {mcu::kWindow16, mcu::kWindow44, mcu::kVariables, mcu::kMemory}}, 44},
                      StyleCase{"Style55", {"NV1550", {mcu::kWindow54, mcu::kVariables, mcu::kMemory}}, 55}),
    [](const ::testing::TestParamInfo<StyleCase> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Style71, CoprocessorWindow,
                         ::testing::Values(StyleCase{"Style71", {"NV1710", {mcu::kAdvanced, mcu::kMemory}}, 71}),
                         [](const ::testing::TestParamInfo<StyleCase> &info) { return std::string(info.param.name); });

} // namespace
