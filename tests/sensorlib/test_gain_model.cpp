// The gain model: what a record starts with, user tables, the gain-register
// writes and the split of a total gain.
#include "sensor_rig.h"

#include "sensorlib/misc_gain.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A register write as the tests compare it, by name and value. The file checks the gain record:
// what start leaves in it for a part, how user tables replace the built-in conversions, which
// writes a gain change yields and how a total gain is split. GainModel adds a register list to the
// rig; the library fills the list and writes() turns it into Write entries, so that a whole
// sequence is compared in order. describe already starts the record, so a test that changes
// registers, name or version afterwards calls start again.
struct Write {
    std::string name;
    mi_u32 value;
    bool operator==(const Write &o) const { return name == o.name && value == o.value; }
};

// Lets a failed comparison print the writes as name=value instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Write &w)
{
    return os << w.name << "=" << w.value;
}

class GainModel : public SensorRig {
  protected:
    void SetUp() override
    {
        SensorRig::SetUp();
        // An assert, because the tests would otherwise write into a list that was not created.
        ASSERT_EQ(misc_CreateRegList(&list, 8), 0);
    }
    void TearDown() override
    {
        misc_DestroyRegList(&list);
        SensorRig::TearDown();
    }
    std::vector<Write> writes() const
    {
        std::vector<Write> out;
        for (mi_u32 i = 0; i < list.count; ++i) {
            std::string name = list.items[i].reg_name;
            // A write to a single field is shown as REG:FIELD, so it cannot pass for a write to
            // the whole register.
            if (list.items[i].bitfield_name[0])
                name += std::string(":") + list.items[i].bitfield_name;
            out.push_back({name, list.items[i].value});
        }
        return out;
    }
    mi_regList_t list{};
};

TEST_F(GainModel, HeadType89StartsWithItsLimitsAndFormulas)
{
    describe("NV1890", reg_line("ANALOG_GAIN", 0x3028));
    EXPECT_STREQ(record.global_gain_reg, "ANALOG_GAIN");
    EXPECT_EQ(record.gain_steps, 2048);
    EXPECT_DOUBLE_EQ(record.gain_step, 1.0 / 128);
    // The top code of 2048 steps is 2047, and 2047/128 is 15.9921875.
    EXPECT_DOUBLE_EQ(record.max_gain, 15.9921875);
    EXPECT_DOUBLE_EQ(record.green_gain_limit, 8);
    EXPECT_DOUBLE_EQ(record.min_global_gain, 1.234375);
    EXPECT_DOUBLE_EQ(record.max_global_gain, 8);
    EXPECT_DOUBLE_EQ(record.global_gain_limit, 4);
    // The current global gain starts at the lowest one the head can reach, here above 1.
    EXPECT_DOUBLE_EQ(record.global_gain, 1.234375);
    EXPECT_DOUBLE_EQ(record.green1_gain, 1.0);
    // 2.0 divided by the step of 1/128 gives code 256.
    EXPECT_EQ(misc_calcGainValueReg(&record, 2.0), 256);
    EXPECT_DOUBLE_EQ(misc_calcGlobalGainRegValue(&record, 0x20), 4.0);
    for (double red : {0.5, 1.0, 3.0}) {
        record.red_ratio = red;
        // Whatever the red ratio, the green gain may not pass the green limit of 8 checked above.
        EXPECT_LE(misc_maxGreenGain(&record), 8.0);
    }
}

// Head 37 has no step of its own, so the sensor's stated analogue step
// stands; head 24 has one, which wins.
TEST_F(GainModel, AnalogueStepFromTheSensorOnlyWhereTheFamilyGivesNone)
{
    const std::string regs = reg_line("SMIA_VERSION", 0x0002, 0x10, "RO") + reg_line("ANALOGUE_GAIN_M0", 0x0084) +
                             reg_line("ANALOGUE_GAIN_C1", 0x0088) + reg_line("ANALOGUE_GAIN_CODE_MAX", 0x0086);
    for (const char *part : {"NV1370", "NV1240"}) {
        describe(part, regs);
        deviceReg(0x0084) = 1;
        deviceReg(0x0088) = 64;
        deviceReg(0x0086) = 255;
        // describe has already started the record from registers that were not yet set. The cache
        // is dropped and the record started again so that it sees the values poked in here.
        mi_InvalidateRegCache(cam);
        start();
        // The step is M0 over C1, so 1/64 on head 37. The fifth character of the name tells the
        // two parts apart: '7' in NV1370, '4' in NV1240.
        EXPECT_DOUBLE_EQ(record.gain_step, part[4] == '7' ? 1.0 / 64 : 1.0 / 32) << part;
        // The count comes from the sensor on both heads: the highest code 255 plus code 0 makes
        // 256.
        EXPECT_EQ(record.gain_steps, 256) << part;
        EXPECT_STREQ(record.green1_gain_reg, "ANALOGUE_GAIN_CODE_GREENR");
    }
}

TEST_F(GainModel, ZeroAnalogueStepRegisterKeepsTheEighthStep)
{
    describe("NV1370", reg_line("ANALOGUE_GAIN_M0", 0x0084) + reg_line("ANALOGUE_GAIN_C1", 0x0088) +
                           reg_line("ANALOGUE_GAIN_CODE_MAX", 0x0086));
    deviceReg(0x0086) = 127;
    deviceReg(0x0084) = 1;
    // A C1 of zero would mean dividing by zero, so the step of 1/8 stays and a gain of 2.0 is step
    // 16.
    deviceReg(0x0088) = 0;
    mi_InvalidateRegCache(cam);
    start();
    EXPECT_DOUBLE_EQ(record.gain_step, 1.0 / 8);
    EXPECT_EQ(misc_calcGainValueStep(&record, 2.0), 16);
}

TEST_F(GainModel, DoublingStagesCountUpToTheFirstMissingOne)
{
    describe("NV1050", reg_line("GREEN1_GAIN_REG", 0x0035) + field_line("GREEN1_GAIN_VALUE", 0x003F) +
                           field_line("GREEN1_GAIN_DOUBLE_1", 0x0040) + field_line("GREEN1_GAIN_DOUBLE_2", 0x0080) +
                           field_line("GREEN1_GAIN_DOUBLE_4", 0x0200));
    EXPECT_STREQ(record.green1_gain_reg, "GREEN1_GAIN_REG");
    EXPECT_STREQ(record.all_gain_reg, "GLOBAL_GAIN_REG");
    // The six bits of the value field 0x003F make 64 steps.
    EXPECT_EQ(record.gain_steps, 64);
    // DOUBLE_3 is not defined, so counting stops after two stages and DOUBLE_4 is left out
    // although it exists.
    EXPECT_EQ(record.gain_double_count, 2);
    EXPECT_EQ(record.gain_double_mask[0], 0x40);
    EXPECT_EQ(record.gain_double_mask[1], 0x80);
    EXPECT_EQ(record.gain_double_mask[2], 0);
    EXPECT_DOUBLE_EQ(record.gain_step, 1.0 / 16);
}

// Head 105 has no colour model: its colour conversions answer like an
// empty global one, and no colour gain is ever written.
TEST_F(GainModel, HeadWithoutColourModelAnswersNeutrally)
{
    describe("NV2050", reg_line("GAIN_FP1", 0x3100));
    EXPECT_EQ(misc_calcGainValueStep(&record, 4.0), 0);
    EXPECT_EQ(misc_calcGainStepReg(&record, 9), 0);
    EXPECT_DOUBLE_EQ(misc_calcGainRegValue(&record, 0x55), 1.0);
    EXPECT_EQ(misc_calcGlobalGainValueReg(&record, 2.0), 0x2000 + 96);
    // The call is forced and names four colour gains, yet only the global write may appear between
    // the two hold writes.
    misc_setGainValues(&record, 2.0, 2.0, 2.0, 2.0, 2.0, &list, 1);
    EXPECT_EQ(writes(), (std::vector<Write>{{"GROUPED_PARAMETER_HOLD", 1}, {"GAIN_FP1", 0x2000 + 96},
                                            {"GROUPED_PARAMETER_HOLD", 0}}));
}

// ---- user tables --------------------------------------------------------------

TEST_F(GainModel, UserRowsReplaceNearGainsAndEqualCodesAndStaySorted)
{
    describe("NV1050", "");
    misc_gainTableSet(&record, 2.0, 0x20);
    misc_gainTableSet(&record, 1.0, 0x10);
    misc_gainTableSet(&record, 3.0, 0x30);
    // Close enough to 2.0 to replace that row, code and all, instead of adding a second one.
    misc_gainTableSet(&record, 2.000001, 0x22);
    // Code 0x10 already belongs to the 1.0 row, which is dropped, so a code stays tied to one
    // gain. The NaN after it is ignored, and the rows left are 2.000001, 3.0 and 4.0.
    misc_gainTableSet(&record, 4.0, 0x10);
    misc_gainTableSet(&record, std::nan(""), 0x40);
    ASSERT_EQ(record.gain_table_count, 3);
    const misc_gainTableRow_t *rows = record.gain_table_rows;
    EXPECT_DOUBLE_EQ(rows[0].gain, 2.000001);
    EXPECT_EQ(rows[0].code, 0x22);
    EXPECT_EQ(rows[1].code, 0x30);
    EXPECT_EQ(rows[2].code, 0x10);
    // These gains and codes collide with none of the rows, so each adds one: 3 + 40 = 43, more
    // than the 32 an empty table has room for.
    for (int i = 0; i < 40; ++i)
        misc_gainTableSet(&record, 10.0 + i, 0x100 + i);
    EXPECT_EQ(record.gain_table_count, 43);
    EXPECT_EQ(record.gain_table_capacity, 64);
    for (int i = 1; i < record.gain_table_count; ++i)
        EXPECT_LT(record.gain_table_rows[i - 1].gain, record.gain_table_rows[i].gain);
}

TEST_F(GainModel, SelectingTablesAndLookingUpTheirRows)
{
    describe("NV1050", "");
    // Refused, since the user table has no rows yet; the selection stays at 0.
    misc_gainTableSelect(&record, 1);
    EXPECT_EQ(record.gain_table_select, 0);
    for (auto [gain, code] : {std::pair{1.0, 0x10}, {2.0, 0x20}, {3.0, 0x30}})
        misc_gainTableSet(&record, gain, code);
    record.green_gain_limit = 7;
    // Refused too: a filled table does not make 2 a valid choice.
    misc_gainTableSelect(&record, 2);
    EXPECT_EQ(record.gain_table_select, 0);
    misc_gainTableSelect(&record, 1);
    EXPECT_EQ(record.gain_table_select, 1);
    // The limit now comes from the last row, while the green limit set by hand is left alone.
    EXPECT_DOUBLE_EQ(record.max_gain, 3.0);
    EXPECT_DOUBLE_EQ(record.green_gain_limit, 7);
    EXPECT_EQ(misc_calcGainValueStep(&record, 1.5), 0); // equal distances: the earlier row
    // 0x18 is 8 away from both 0x10 and 0x20; on such a tie the earlier row wins, as it does for
    // gains.
    EXPECT_DOUBLE_EQ(misc_calcGainRegValue(&record, 0x18), 1.0);
    EXPECT_DOUBLE_EQ(misc_calcGainRegValue(&record, 0x20), 2.0);
    // Steps outside the table are held to its last and first rows.
    EXPECT_EQ(misc_calcGainStepReg(&record, 7), 0x30);
    EXPECT_EQ(misc_calcGainStepReg(&record, -2), 0x10);
    misc_gainTableSelect(&record, 0);
    EXPECT_EQ(record.gain_table_select, 0);
    // Going back to the built-in conversions also resets both limits, so the hand-set 7 is lost.
    EXPECT_DOUBLE_EQ(record.max_gain, 1.0);
    EXPECT_DOUBLE_EQ(record.green_gain_limit, 1.0);
    misc_gainTableReset(&record, 1);
    EXPECT_EQ(record.gain_table_count, 0);
    EXPECT_EQ(record.gain_table_capacity, 32);
}

TEST_F(GainModel, GlobalTableSelectsTheGlobalLimits)
{
    describe("NV1890", reg_line("ANALOG_GAIN", 0x3028));
    misc_globalGainTableSet(&record, 1.5, 0x07);
    misc_globalGainTableSet(&record, 6.0, 0x2C);
    misc_globalGainTableSelect(&record, 1);
    EXPECT_DOUBLE_EQ(record.max_global_gain, 6.0);
    // 5.0 is nearer to the 6.0 row than to the 1.5 row, so its code 0x2C is used.
    EXPECT_EQ(misc_calcGlobalGainValueReg(&record, 5.0), 0x2C);
    // The colour limit is not touched by the choice of a global table.
    EXPECT_DOUBLE_EQ(record.max_gain, 15.9921875);
    misc_globalGainTableSelect(&record, 0);
    EXPECT_DOUBLE_EQ(record.min_global_gain, 1.234375);
}

// ---- writing gains ---------------------------------------------------------------

class HeldGains : public GainModel {
  protected:
    void SetUp() override
    {
        GainModel::SetUp();
        // Gives the sensor a global register, four colour registers and a hold register, all
        // standing at 1x, so that the tests can tell a kept gain from a changed one.
        describe("NV2010", reg_line("GLOBAL_GAIN", 0x305E) + reg_line("DIGITAL_GAIN_GREENR_", 0x020E) +
                               reg_line("DIGITAL_GAIN_RED_", 0x0210) + reg_line("DIGITAL_GAIN_BLUE_", 0x0212) +
                               reg_line("DIGITAL_GAIN_GREENB_", 0x0214) + reg_line("GROUPED_PARAMETER_HOLD", 0x0104));
        deviceReg(0x305E) = 0x1000; // 1x
        for (mi_u32 addr : {0x020Eu, 0x0210u, 0x0212u, 0x0214u})
            deviceReg(addr) = 256; // 1x
    }
};

TEST_F(HeldGains, UnchangedGainsInPlaceWriteNothingAtAll)
{
    misc_setGainValues(&record, 0, 0, 0, 0, 0, &list, 0);
    // The gains equal what the registers hold, so even the two hold writes are left out.
    misc_setGainValues(&record, 1, 1, 1, 1, 1, &list, 0);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(HeldGains, ZeroKeepsTheCurrentGainAndForceWritesIt)
{
    misc_setGainValues(&record, 0, 0, 0, 0, 0, &list, 1);
    EXPECT_EQ(writes(), (std::vector<Write>{{"GROUPED_PARAMETER_HOLD", 1},
                                            {"GLOBAL_GAIN", 0x1000},
                                            {"DIGITAL_GAIN_GREENR_", 256},
                                            {"DIGITAL_GAIN_GREENB_", 256},
                                            {"DIGITAL_GAIN_RED_", 256},
                                            {"DIGITAL_GAIN_BLUE_", 256},
                                            {"GROUPED_PARAMETER_HOLD", 0}}));
}

TEST_F(HeldGains, OneChangedGainIsWrittenInsideTheHold)
{
    // The gains are passed as global, red, first green, second green, blue. The third one is
    // therefore DIGITAL_GAIN_GREENR_, and 2.0 times 256 is 512.
    misc_setGainValues(&record, 0, 0, 2.0, 0, 0, &list, 0);
    EXPECT_EQ(writes(), (std::vector<Write>{{"GROUPED_PARAMETER_HOLD", 1},
                                            {"DIGITAL_GAIN_GREENR_", 512},
                                            {"GROUPED_PARAMETER_HOLD", 0}}));
}

// A new global code changes what the colour codes mean, so they all follow.
TEST_F(HeldGains, NewGlobalGainRewritesEveryColourInOrder)
{
    // Five different gains show which argument goes where: 1.5 is red at 384, 2.0 and 2.5 are the
    // greens at 512 and 640, and 3.0 is blue at 768. The writes come as greens, red, blue, which
    // is not the order of the arguments.
    misc_setGainValues(&record, 2.5, 1.5, 2.0, 2.5, 3.0, &list, 0);
    EXPECT_EQ(writes(), (std::vector<Write>{{"GROUPED_PARAMETER_HOLD", 1},
                                            {"GLOBAL_GAIN", 0x1001},
                                            {"DIGITAL_GAIN_GREENR_", 512},
                                            {"DIGITAL_GAIN_GREENB_", 640},
                                            {"DIGITAL_GAIN_RED_", 384},
                                            {"DIGITAL_GAIN_BLUE_", 768},
                                            {"GROUPED_PARAMETER_HOLD", 0}}));
}

// ---- splitting a total gain --------------------------------------------------------

TEST_F(GainModel, SplitOnHead89KeepsTheGlobalGainAtMost4)
{
    describe("NV1890", reg_line("ANALOG_GAIN", 0x3028) + reg_line("GREEN1_GAIN", 0x3056) +
                           reg_line("GREEN2_GAIN", 0x305C) + reg_line("RED_GAIN", 0x305A) +
                           reg_line("BLUE_GAIN", 0x3058));
    for (double total : {1.0, 2.0, 5.0, 10.0, 20.0, 60.0}) {
        // A fresh list for each total, so that item 0 is the first write of this round and not of
        // an earlier one.
        misc_DestroyRegList(&list);
        ASSERT_EQ(misc_CreateRegList(&list, 8), 0);
        // Forced, so that the global register is in the list even when its code does not change.
        double reached = misc_setAdjGainRegisters(&record, total, &list, 1);
        ASSERT_GT(list.count, 0u);
        EXPECT_STREQ(list.items[0].reg_name, "ANALOG_GAIN");
        double global = misc_calcGlobalGainRegValue(&record, static_cast<int32_t>(list.items[0].value));
        EXPECT_LE(global, 4.0) << total;
        // The global gain stops at 4 and the green gain at 8, so 32 is the most a split can reach.
        // A total of 60 has to stay below its request.
        EXPECT_LE(reached, 32.0) << total;
    }
    // Without a list the split is still worked out and its gain returned.
    EXPECT_DOUBLE_EQ(misc_setAdjGainRegisters(&record, 10.0, nullptr, 0), 10.0);
}

TEST_F(GainModel, SyncFeedsFreshGainRegistersToTheHook)
{
    describe("NV1890", reg_line("ANALOG_GAIN", 0x3028) + reg_line("GREEN1_GAIN", 0x3056) +
                           reg_line("BLUE_GAIN", 0x3058));
    deviceReg(0x3056) = 384;
    deviceReg(0x3058) = 512;
    deviceReg(0x3028) = 0x20;
    // The registers were set directly on the device, so the record still holds its starting gains
    // until this call. Colour codes count in 1/128, so 384 is 3.0 and 512 is 4.0; the global code
    // 0x20 is 4.0.
    misc_syncGainRegs(&record);
    EXPECT_DOUBLE_EQ(record.green1_gain, 3.0);
    EXPECT_DOUBLE_EQ(record.blue_gain, 4.0);
    EXPECT_DOUBLE_EQ(record.global_gain, 4.0);
}

} // namespace

namespace {

// The expected limits and ratios of one part in one version. minGain is also the gain the record
// starts with, which is why StartLimits checks green1_gain against it.
struct LimitCase {
    const char *part;
    mi_u32 version;
    double minGain, maxGain, redRatio, blueRatio;
};

void PrintTo(const LimitCase &c, std::ostream *os)
{
    *os << c.part << " v" << c.version;
}

class StartLimits : public SensorRig, public ::testing::WithParamInterface<LimitCase> {};

// Some families' limits and ratios changed between revisions of the part.
TEST_P(StartLimits, ByHeadTypeAndVersion)
{
    const LimitCase &c = GetParam();
    describe(c.part, "");
    cam->sensor->version = c.version;
    // The version is set after describe, so the record has to be started again to take it into
    // account.
    start();
    EXPECT_DOUBLE_EQ(record.min_gain, c.minGain);
    EXPECT_DOUBLE_EQ(record.max_gain, c.maxGain);
    EXPECT_DOUBLE_EQ(record.red_ratio, c.redRatio);
    EXPECT_DOUBLE_EQ(record.default_blue_ratio, c.blueRatio);
    EXPECT_DOUBLE_EQ(record.green1_gain, c.minGain);
}

// Pairs of rows with the same part, such as NV1220 in versions 2 and 7, pin down the change
// between revisions. NV1050 stands for a plain part where all limits and ratios are 1.
INSTANTIATE_TEST_SUITE_P(Cases, StartLimits,
                         ::testing::Values(LimitCase{"NV1220", 2, 1, 3, 1, 1.75}, LimitCase{"NV1220", 7, 1, 128, 1.25, 2.25},
                                           LimitCase{"NV1430", 8, 1.625, 31.75, 1, 1.57},
                                           LimitCase{"NV1150", 1, 2, 12, 1, 1.5}, LimitCase{"NV1150", 2, 2, 15.875, 1, 1.5},
                                           LimitCase{"NV1600", 3, 1.5, 15.875, 1, 1.57},
                                           LimitCase{"NV1050", 1, 1, 1, 1, 1}));

// Part 97's first two variant names stop the global gain at 4 on early
// versions; its other names do not.
TEST_F(SensorRig, GlobalLimitOfPart97ByVariantName)
{
    describe("NV1970", "");
    EXPECT_DOUBLE_EQ(record.max_global_gain, 8);
    // Written in lower case, so the match has to ignore case as well.
    strcpy(cam->sensor->sensor_name, "nv1970b");
    start();
    EXPECT_DOUBLE_EQ(record.max_global_gain, 4);
    // The name stays the same; the later version alone lifts the limit back to 8.
    cam->sensor->version = 2;
    start();
    EXPECT_DOUBLE_EQ(record.max_global_gain, 8);
}

} // namespace

namespace {

// Every part's start leaves conversions that answer finite gains for any
// request, including nonsense ones, without reading past a table.
TEST_F(SensorRig, EveryPartConvertsAnyRequestToAFiniteGain)
{
    for (int part = 3; part <= 118; ++part) {
        describe("NV" + std::to_string(1000 + part * 10), "");
        // Numbers in the range that the name does not resolve to are skipped, so gaps between
        // parts are no failure.
        if (cam->sensor->sensor_type != static_cast<mi_u32>(part))
            continue;
        for (double g : {-5.0, 0.0, 0.5, 1.0, 3.3, 16.0, 1e9, std::nan("")}) {
            // The step goes straight back into the reverse conversion, so a step outside a table
            // would be used at once.
            double colour = misc_calcGainStepValue(&record, misc_calcGainValueStep(&record, g));
            double global = misc_calcGlobalGainStepValue(&record, misc_calcGlobalGainValueStep(&record, g));
            EXPECT_TRUE(std::isfinite(colour)) << part << " " << g;
            EXPECT_TRUE(std::isfinite(global)) << part << " " << g;
        }
        EXPECT_TRUE(std::isfinite(misc_setAdjGainRegisters(&record, 12.0, nullptr, 0))) << part;
    }
}

} // namespace
