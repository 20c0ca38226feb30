// A register file SAVE_REGS writes on a camera of the demonstration board,
// bound by the camera object as the window binds it, run again with LOAD:
// every register it saved comes back with the value it had, at the edges of
// the register widths, and the run names nothing.
#include "temp_folder.h"

#include "camera/apbase.h"
#include "camera/value_text.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_sensor.h"
#include "devicelib/mi_sensorreg.h"
#include "devicelib/mi_mcustyle.h"
#include "presets/ini_saveregs.h"
#include "presets/inifile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct BoardSensor {
    int camera; // the board's camera 0 is the raw sensor, 1 the processor sensor
    const char *name;
};

// Nought, all ones, the two alternating patterns, and the ends of the
// signed 8-, 16- and 32-bit types; each cut to a register's width.
const mi_u32 kPatterns[] = {0, 0xFFFFFFFF, 0x55555555, 0xAAAAAAAA, 0x7F, 0x80, 0x7FFF, 0x8000, 0x7FFFFFFF, 0x80000000};

struct Case {
    BoardSensor sensor;
    mi_u32 pattern;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.sensor.name << " 0x" << std::hex << c.pattern;
}

class BoardSavedRegisters : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override
    {
        setenv("MI_HOME", VISTREL_DEMO_DATA, 1);
        ASSERT_EQ(CApBase::DeviceProbeDll(VISTREL_DEMO_DATA "/sensor_data", VISTREL_DEMOBOARD), 0);
        ap = std::make_unique<CApBase>(GetParam().sensor.camera);
        ASSERT_STREQ(ap->m_pCamera->sensor->sensor_name, GetParam().sensor.name);
        ap->CheckSensorState(0);
        ap->m_Callbacks.ErrorMessage = [](void *host, const char *text, unsigned) {
            static_cast<BoardSavedRegisters *>(host)->messages.push_back(text);
            return 1;
        };
        ap->m_Callbacks.context[AP_CB_ERROR_MESSAGE] = this;
    }
    void TearDown() override
    {
        ap.reset();
        CApBase::Cleanup();
    }
    _mi_camera_t *cam() const { return ap->m_pCamera; }
    int run(const std::string &file, const char *section) { return ap->LoadIniPreset(file.c_str(), section); }
    // The registers a preset can write. Read-only ones are not written back,
    // and the processor's access registers change with every access to its
    // variables and memory, so they cannot keep a saved value.
    std::vector<const _mi_reg_data_t *> writable() const
    {
        const McuAccessNames access = McuAccessRegisters(mi_McuAddrStyle(cam()));
        auto accessed = [&](const char *name) {
            for (const char *a : {access.varAddress, access.memAddress, access.data0, access.data1})
                if (strcmp(a, name) == 0)
                    return true;
            return false;
        };
        std::vector<const _mi_reg_data_t *> regs;
        for (mi_u32 i = 0; i < cam()->sensor->num_regs; ++i) {
            const _mi_reg_data_t &r = cam()->sensor->regs[i];
            if (r.rw == MI_RW_READWRITE && !accessed(r.unique_desc))
                regs.push_back(&r);
        }
        return regs;
    }
    mi_u32 read(const _mi_reg_data_t *r) const
    {
        mi_InvalidateRegCache(cam());
        mi_u32 v = 0xDEADBEEF;
        EXPECT_EQ(mi_ReadSensorRegStr(cam(), r->unique_desc, "", &v), MI_CAMERA_SUCCESS) << r->unique_desc;
        return v;
    }
    void writeAll(const std::vector<const _mi_reg_data_t *> &regs, mi_u32 pattern)
    {
        for (const _mi_reg_data_t *r : regs)
            ASSERT_EQ(mi_WriteSensorRegStr(cam(), r->unique_desc, "", pattern & r->mask), MI_CAMERA_SUCCESS)
                << r->unique_desc;
    }

    std::unique_ptr<CApBase> ap;
    TempFolder folder;
    std::vector<std::string> messages;
};

TEST_P(BoardSavedRegisters, LoadOfTheSavedFileRestoresEveryRegister)
{
    const mi_u32 pattern = GetParam().pattern;
    const std::vector<const _mi_reg_data_t *> regs = writable();
    ASSERT_FALSE(regs.empty());
    writeAll(regs, pattern);
    std::vector<mi_u32> kept;
    for (const _mi_reg_data_t *r : regs)
        kept.push_back(read(r));

    const std::string preset = folder.write("save.ini", "[Main]\nSAVE_REGS=regs.ini\n");
    ASSERT_EQ(run(preset, "Main"), MI_INI_SUCCESS);
    const std::string saved = folder.path() + std::string("/regs0000.ini");
    const std::string text = file_text(saved);
    ASSERT_FALSE(text.empty());

    writeAll(regs, ~pattern);
    EXPECT_EQ(run(saved, "Saved Registers"), MI_INI_SUCCESS);
    for (const std::string &m : messages)
        ADD_FAILURE() << m;
    for (size_t i = 0; i < regs.size(); ++i)
        EXPECT_EQ(read(regs[i]), kept[i]) << regs[i]->unique_desc << " saved at 0x" << std::hex << kept[i] << "\n"
                                          << text;
}

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (BoardSensor s : {BoardSensor{0, "NV1890"}, BoardSensor{1, "NV1550"}})
        for (mi_u32 p : kPatterns)
            out.push_back({s, p});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Demo, BoardSavedRegisters, ::testing::ValuesIn(cases()), [](const auto &info) {
    std::ostringstream name;
    name << info.param.sensor.name << "_0x" << std::hex << std::uppercase << info.param.pattern;
    return name.str();
});

} // namespace
