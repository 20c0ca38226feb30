// The gain writers of every part the library names, on a description that
// holds the gain registers its record asks for: whatever gain is asked, the
// register ends up holding a code that reads back within the record's range,
// and a larger gain asked never reads back smaller.
#include "sensor_rig.h"

#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_reglist.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

enum class Kind { Global, Colour };

struct Case {
    std::string part;
    Kind kind;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.part << (c.kind == Kind::Global ? " global" : " colour");
}

// One name per part id, as the library's own table has them.
std::vector<Case> every_part()
{
    std::vector<Case> out;
    for (const mi_field_t &part : one_name_per_part())
        for (Kind k : {Kind::Global, Kind::Colour})
            out.push_back({part.name, k});
    return out;
}

// A gain-register name as the record keeps it: REG or REG:FIELD.
struct Target {
    std::string reg, field;
};

Target split(const char *name)
{
    std::string n = name;
    size_t colon = n.find(':');
    return colon == std::string::npos ? Target{n, ""} : Target{n.substr(0, colon), n.substr(colon + 1)};
}

class GainWriters : public SensorRig, public ::testing::WithParamInterface<Case> {
  protected:
    void TearDown() override
    {
        misc_DestroyRegList(&list);
        SensorRig::TearDown();
    }
    // The names the record asks for, for the kind under test.
    std::vector<Target> targets() const
    {
        std::vector<Target> out;
        if (GetParam().kind == Kind::Global) {
            if (record.global_gain_reg[0])
                out.push_back(split(record.global_gain_reg));
            return out;
        }
        for (const char *n : {record.red_gain_reg, record.green1_gain_reg, record.green2_gain_reg, record.blue_gain_reg})
            if (n[0])
                out.push_back(split(n));
        return out;
    }
    // Describes the part with the gain registers of a fictional layout whose
    // fields give the register models their numbers, and every further gain
    // register its record names, until the names stop changing.
    void describe_gains()
    {
        const std::map<std::string, std::vector<std::pair<std::string, unsigned>>> layout = {
            {"GREEN1_GAIN_REG",
             {{"GREEN1_GAIN_VALUE", 0x7F}, {"GREEN1_GAIN_DOUBLE_1", 0x80}, {"GREEN1_GAIN_DOUBLE_2", 0x100},
              {"GREEN1_GAIN_DIGITAL", 0x7F00}}},
            {"GREEN2_GAIN_REG", {}},
            {"RED_GAIN_REG", {}},
            {"BLUE_GAIN_REG", {}},
            {"GLOBAL_GAIN_REG", {{"GLOBAL_GAIN_VALUE", 0x7F}}},
            {"GLOBAL_GAIN_CONTEXTA_REG", {{"GAIN", 0x7F}}},
        };
        std::string base;
        unsigned addr = 0x3000;
        for (const auto &[reg, fields] : layout) {
            base += reg_line(reg, addr += 2);
            for (const auto &[field, mask] : fields)
                base += field_line(field, mask);
        }
        describe(GetParam().part, base);
        for (int round = 0; round < 3; ++round) {
            std::map<std::string, std::vector<std::string>> regs;
            for (const char *n : {record.global_gain_reg, record.red_gain_reg, record.green1_gain_reg,
                                  record.green2_gain_reg, record.blue_gain_reg}) {
                if (!n[0])
                    continue;
                Target t = split(n);
                auto &fields = regs[t.reg];
                if (!t.field.empty() && std::find(fields.begin(), fields.end(), t.field) == fields.end())
                    fields.push_back(t.field);
            }
            std::string text = base;
            for (const auto &[reg, fields] : regs) {
                if (layout.count(reg))
                    continue;
                text += reg_line(reg, addr += 2);
                for (size_t i = 0; i < fields.size(); ++i)
                    text += field_line(fields[i], fields.size() == 1 ? 0xFFFF : i == 0 ? 0x00FF : 0xFF00);
            }
            std::string before = names();
            describe(GetParam().part, text);
            if (names() == before)
                return;
        }
    }
    std::string names() const
    {
        return std::string(record.global_gain_reg) + "|" + record.red_gain_reg + "|" + record.green1_gain_reg + "|" +
               record.green2_gain_reg + "|" + record.blue_gain_reg;
    }
    // Asks for the gain through the writer, carries the writes out and
    // answers what each target reads back as.
    std::vector<double> write(double gain)
    {
        misc_DestroyRegList(&list);
        EXPECT_EQ(misc_CreateRegList(&list, 8), 0);
        if (GetParam().kind == Kind::Global)
            misc_setGainValues(&record, gain, 0, 0, 0, 0, &list, 1);
        else
            misc_setGainValues(&record, 0, gain, gain, gain, gain, &list, 1);
        SetRegList(cam, &list);
        std::vector<double> out;
        for (const Target &t : targets()) {
            mi_u32 code = 0;
            EXPECT_EQ(mi_ReadSensorRegStr(cam, t.reg.c_str(), t.field.c_str(), &code), 0) << t.reg;
            int32_t c = static_cast<int32_t>(code);
            out.push_back(GetParam().kind == Kind::Global ? misc_calcGlobalGainRegValue(&record, c)
                                                          : misc_calcGainRegValue(&record, c));
        }
        return out;
    }
    mi_regList_t list{};
};

// From nothing to ten times the top, then past every number: what is no gain
// at all takes the bottom, anything above the top the top itself.
TEST_P(GainWriters, EveryGainAskedLandsOnTheLadderInOrder)
{
    describe_gains();
    const std::vector<Target> regs = targets();
    if (regs.empty())
        GTEST_SKIP() << "no such gain register";
    const bool global = GetParam().kind == Kind::Global;
    const double lo = global ? record.min_global_gain : record.min_gain.load();
    const double hi = global ? record.max_global_gain : record.max_gain;
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> bottom = write(lo), top = write(hi);
    for (double odd : {std::numeric_limits<double>::quiet_NaN(), -inf, -1.0})
        EXPECT_EQ(write(odd), bottom) << "asked " << odd;
    std::vector<double> last(regs.size(), 0.0);
    int outside = 0, falls = 0, pastTop = 0;
    std::string first;
    constexpr int kSteps = 2000;
    for (int i = 0; i <= kSteps + 1; ++i) {
        const double asked = i <= kSteps ? 10 * hi * i / kSteps : inf;
        const std::vector<double> got = write(asked);
        for (size_t k = 0; k < got.size(); ++k) {
            const bool out = !(got[k] >= lo && got[k] <= hi), fell = got[k] < last[k],
                       notTop = asked >= hi && got[k] != top[k];
            outside += out;
            falls += fell;
            pastTop += notTop;
            if ((out || fell || notTop) && first.empty())
                first = "asked " + std::to_string(asked) + ", " + regs[k].reg + " read back " +
                        std::to_string(got[k]) + " after " + std::to_string(last[k]);
            last[k] = got[k];
        }
    }
    EXPECT_EQ(outside, 0) << "read back outside [" << lo << ", " << hi << "]; first " << first;
    EXPECT_EQ(falls, 0) << "fell as the gain asked rose; first " << first;
    EXPECT_EQ(pastTop, 0) << "asked at or above the top, read back other than the top; first " << first;
}

INSTANTIATE_TEST_SUITE_P(EveryPart, GainWriters, ::testing::ValuesIn(every_part()), [](const auto &info) {
    return info.param.part + (info.param.kind == Kind::Global ? "_global" : "_colour");
});

} // namespace
