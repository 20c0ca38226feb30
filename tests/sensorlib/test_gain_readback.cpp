// What the gain model says it set is what the board gets: on every head
// type, each gain its ladders report is written as a code that decodes to
// that gain, and the total a split of a total gain reports is the product
// of what its global and green writes decode to, over the whole range.
#include "sensor_rig.h"

#include "devicelib/mi_ascii.h"
#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_gain_families.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The gain registers every head's discovery looks for, so that each finds
// its own.
std::string gain_registers()
{
    static const char *const names =
        "RED_GAIN GREEN1_GAIN GREEN2_GAIN BLUE_GAIN GLOBAL_GAIN ANALOG_GAIN DIGITAL_TEST AGAIN_CTRL_REG GAIN_FP1 "
        "DIGITAL_GAIN_RED_ DIGITAL_GAIN_GREENR_ DIGITAL_GAIN_GREENB_ DIGITAL_GAIN_BLUE_ "
        "CAM_EXP_CTRL_DGAIN_RED CAM_EXP_CTRL_DGAIN_GREEN1 CAM_EXP_CTRL_DGAIN_GREEN2 CAM_EXP_CTRL_DGAIN_BLUE "
        "ANALOG_GAIN_CODE_R ANALOG_GAIN_CODE_GR ANALOG_GAIN_CODE_GB ANALOG_GAIN_CODE_B "
        "ANALOGUE_GAIN_CODE_RED ANALOGUE_GAIN_CODE_GREENR ANALOGUE_GAIN_CODE_GREENB ANALOGUE_GAIN_CODE_BLUE "
        "RED_GAIN_REG GREEN1_GAIN_REG GREEN2_GAIN_REG BLUE_GAIN_REG GLOBAL_GAIN_REG";
    std::string regs, name;
    unsigned addr = 0x3000;
    for (std::istringstream in(names); in >> name;)
        regs += reg_line(name, addr += 2);
    regs += reg_line("DG_GAIN_CODE_RB", addr += 2) + field_line("DG_GAIN_CODE_R", 0x00FF) +
            field_line("DG_GAIN_CODE_B", 0xFF00);
    regs += reg_line("DG_GAIN_CODE_G", addr += 2) + field_line("DG_GAIN_CODE_GR", 0x00FF) +
            field_line("DG_GAIN_CODE_GB", 0xFF00);
    return regs;
}

struct Head {
    std::string name; // the description's sensor name
    mi_u32 version;
    const char *renamed; // the part name the sensor is given after loading, or null
};

void PrintTo(const Head &h, std::ostream *os)
{
    *os << h.name << " version " << h.version;
}

std::vector<Head> every_head()
{
    std::vector<Head> heads;
    for (const mi_field_t &f : one_name_per_part())
        heads.push_back({f.name, 0, nullptr});
    // The ladders and code tables that follow a head's version or name.
    for (mi_u32 v : {1u, 2u, 3u})
        heads.push_back({"NV1970", v, nullptr});
    heads.push_back({"NV1970", 1, misc_part97Variants[2]});
    heads.push_back({"NV1970", 1, misc_part97Variants[0]});
    heads.push_back({"NV1960", 2, nullptr});
    return heads;
}

class GainReadback : public SensorRig, public ::testing::WithParamInterface<Head> {
  protected:
    void SetUp() override
    {
        SensorRig::SetUp();
        misc_CreateRegList(&list, 8);
        describe(GetParam().name, gain_registers());
        cam->sensor->version = GetParam().version;
        if (GetParam().renamed)
            snprintf(cam->sensor->sensor_name, sizeof cam->sensor->sensor_name, "%s", GetParam().renamed);
        start();
    }
    void TearDown() override
    {
        misc_DestroyRegList(&list);
        SensorRig::TearDown();
    }
    // The code the list writes to the register named as the record names
    // it ("REG" or "REG:FIELD"); -1 when it writes none.
    long long written(const char *name) const
    {
        long long code = -1;
        for (mi_u32 i = 0; i < list.count; ++i) {
            std::string n = list.items[i].reg_name;
            if (list.items[i].bitfield_name[0])
                n += std::string(":") + list.items[i].bitfield_name;
            if (osal_stricmp(n.c_str(), name) == 0)
                code = list.items[i].value;
        }
        return code;
    }
    mi_regList_t list{};
};

struct GainConversions {
    const char *what;
    int32_t (*valueToStep)(_mi_sensorControl_t *, double);
    double (*stepToValue)(_mi_sensorControl_t *, int32_t);
    int32_t (*valueToCode)(_mi_sensorControl_t *, double);
    double (*codeToValue)(_mi_sensorControl_t *, int32_t);
};

const GainConversions kGlobal = {"global", misc_calcGlobalGainValueStep, misc_calcGlobalGainStepValue,
                                 misc_calcGlobalGainValueReg, misc_calcGlobalGainRegValue};
const GainConversions kColour = {"colour", misc_calcGainValueStep, misc_calcGainStepValue, misc_calcGainValueReg,
                                 misc_calcGainRegValue};

// Each step between the ladder's ends: the gain it reports, when set, is
// written as a code that decodes to that gain.
TEST_P(GainReadback, EveryStepWritesTheGainItReports)
{
    struct Ladder {
        const GainConversions &model;
        bool present;
        double lo, hi;
    };
    for (const Ladder &l :
         {Ladder{kGlobal, record.global_gain_reg[0] != '\0', record.min_global_gain, record.max_global_gain},
          Ladder{kColour, record.green1_gain_reg[0] != '\0', record.min_gain, record.max_gain}}) {
        if (!l.present)
            continue;
        const GainConversions &m = l.model;
        std::ostringstream wrong;
        int count = 0;
        for (int32_t step = m.valueToStep(&record, l.lo); step <= m.valueToStep(&record, l.hi); ++step) {
            const double reported = m.stepToValue(&record, step);
            const int32_t code = m.valueToCode(&record, reported);
            const double written = m.codeToValue(&record, code);
            if (written != reported && count++ < 5)
                wrong << " step " << step << " reports " << reported << ", writes 0x" << std::hex << code << std::dec
                      << " = " << written << ";";
        }
        EXPECT_EQ(count, 0) << m.what << ":" << wrong.str();
    }
}

// Totals from half the lowest to twice the highest the gain ladders reach,
// a global ladder with no register to write it to included, 128 a doubling.
TEST_P(GainReadback, SplitTotalIsWhatItsWritesDecodeTo)
{
    const bool global = record.global_gain_reg[0] != '\0', colour = record.green1_gain_reg[0] != '\0';
    const double lo = record.min_global_gain * (colour ? misc_minGreenGain(&record) : 1.0);
    const double hi = record.max_global_gain * (colour ? misc_maxGreenGain(&record) : 1.0);
    std::ostringstream wrong;
    int count = 0;
    for (double total = lo / 2; total <= hi * 2; total *= std::exp2(1.0 / 128)) {
        list.count = 0;
        const double reported = misc_setAdjGainRegisters(&record, total, &list, 1);
        double decoded = 1;
        if (global) {
            const long long code = written(record.global_gain_reg);
            ASSERT_GE(code, 0) << "no global write for " << total;
            decoded *= misc_calcGlobalGainRegValue(&record, static_cast<int32_t>(code));
        }
        if (colour) {
            const long long code = written(record.green1_gain_reg);
            ASSERT_GE(code, 0) << "no green write for " << total;
            decoded *= misc_calcGainRegValue(&record, static_cast<int32_t>(code));
        }
        if (decoded != reported && count++ < 5)
            wrong << " total " << total << " reports " << reported << ", writes " << decoded << ";";
    }
    EXPECT_EQ(count, 0) << wrong.str();
}

INSTANTIATE_TEST_SUITE_P(EveryHead, GainReadback, ::testing::ValuesIn(every_head()), [](const auto &info) {
    std::string name = info.param.renamed ? info.param.renamed : info.param.name;
    return name + "Version" + std::to_string(info.param.version);
});

} // namespace

// A colour code read back and written again is the same code: the gain it
// shows is on the ladder, up to the top gain, whose code the top step is.
class ColourCodeReadback : public GainReadback {};

TEST_P(ColourCodeReadback, EveryCodeInTheRangeComesBackAsItself)
{
    std::ostringstream wrong;
    int count = 0;
    for (int32_t code = 0; code <= 0x7FF; ++code) {
        const double gain = misc_calcGainRegValue(&record, code);
        if (gain < record.min_gain || gain > record.max_gain)
            continue;
        const int32_t back = misc_calcGainValueReg(&record, gain);
        if (back != code && count++ < 5)
            wrong << " 0x" << std::hex << code << " = " << gain << " comes back as 0x" << back << std::dec << ";";
    }
    EXPECT_EQ(count, 0) << wrong.str();
    EXPECT_EQ(misc_calcGainRegValue(&record, misc_calcGainValueReg(&record, record.max_gain)), record.max_gain);
}

INSTANTIATE_TEST_SUITE_P(SmiaLadders, ColourCodeReadback,
                         ::testing::Values(Head{"NV1840", 0, nullptr}, Head{"NV1890", 0, nullptr},
                                           Head{"NV1980", 0, nullptr}),
                         [](const auto &info) { return info.param.name; });
