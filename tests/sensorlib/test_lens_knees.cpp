// The knee-table lens registers of the co-processor sensors: how the
// channel's registers split into signed coefficient arrays and back, which
// writes a change appends, and the parts without the registers.
#include "lens_fixture.h"

#include "sensorlib/misc_lens1.h"

#include <string>
#include <vector>

namespace {

// Every knee register of both layouts; a part uses its own subset.
std::string kneeRegisters(bool shortLayout)
{
    LensRegisters r;
    // A suffix names a register rather than one entry: "0" carries entries 0 and 1, "1_2" entries
    // 2 and 3, and "5" entry 6 alone, so seven horizontal registers give 12 entries.
    const char *horiz[] = {"0", "1_2", "3_4", "5", "6_7", "8_9", "10"};
    const char *vert[] = {"0", "1_2", "3_4", "5_6", "7_8"};
    for (const char *c : {"RED", "GREEN", "BLUE"}) {
        for (const char *s : horiz)
            r.add(std::string("LENS_ADJ_HORIZ_") + c + "_" + s);
        for (const char *s : vert)
            r.add(std::string("LENS_ADJ_VERT_") + c + "_" + s);
    }
    // Both layouts keep the scale code in bits 0 and 1 and the coefficient in the high byte; the
    // register and field names differ, and so does the mask of the enable bit.
    if (shortLayout) {
        r.add("LENS_CORR_CONTROL", {{"SCALE_FACTOR", 0x0003}, {"SCALE_COEFF", 0xFF00}});
        r.add("FORMAT_CONTROL", {{"LENS_CORRECTION", 0x0100}});
    } else {
        r.add("LENS_CORRECT_CONTROL", {{"KX_KY", 0x0003}, {"KXY", 0xFF00}});
        r.add("MODE_CONTROL", {{"LENS_CORRECTION", 0x0400}});
    }
    return r.text();
}

class Knees : public LensRig {
  protected:
    void SetUp() override
    {
        LensRig::SetUp();
        ASSERT_EQ(misc_CreateRegList(&list, 8), 0);
    }
    void TearDown() override
    {
        // The list goes before the base fixture is torn down, the reverse of the order in SetUp.
        misc_DestroyRegList(&list);
        LensRig::TearDown();
    }
    // Part 10 is the one given the short layout; other ids get the long one.
    void part(int id) { describe(id, kneeRegisters(id == 10)); }
    std::vector<std::string> appended() const
    {
        // Entries keep the list's order and print in decimal, so a register value of 0x01FF shows
        // up as "=511".
        std::vector<std::string> out;
        for (mi_u32 i = 0; i < list.count; ++i)
            out.push_back(std::string(list.items[i].reg_name) + "=" + std::to_string(list.items[i].value));
        return out;
    }
    mi_regList_t list{};
};

TEST_F(Knees, ReadSplitsRegistersIntoUnsignedStartAndSignedSteps)
{
    part(8);
    set("LENS_ADJ_HORIZ_RED_0", "", 0x80FF);
    set("LENS_ADJ_HORIZ_RED_1_2", "", 0x01FF);
    set("LENS_ADJ_HORIZ_RED_5", "", 0x00FE);
    set("LENS_ADJ_VERT_RED_7_8", "", 0x7F80);
    set("LENS_CORRECT_CONTROL", "", 0x2A02);
    set("MODE_CONTROL", "LENS_CORRECTION", 1);
    int h[12] = {}, v[10] = {}, scale = 0, coef = 0;
    EXPECT_EQ(misc_getLcRegisters(&record, 0, h, v, &scale, &coef), 1);
    // Low byte comes first: 0x80FF gives 255 unsigned, then -128 signed. 0x01FF gives -1 and 1,
    // the unset register 3_4 two zeros, and 0x00FE the lone -2.
    EXPECT_EQ(std::vector<int>(h, h + 7), (std::vector<int>{255, -128, -1, 1, 0, 0, -2}));
    EXPECT_EQ(v[8], -128);
    EXPECT_EQ(v[9], 127);
    // In 0x2A02 the low two bits are code 2, which stands for 256, and the high byte is the
    // coefficient 0x2A.
    EXPECT_EQ(scale, 256);
    EXPECT_EQ(coef, 0x2A);
}

TEST_F(Knees, WriteAppendsOnlyTheRegistersThatDiffer)
{
    part(8);
    set("LENS_ADJ_HORIZ_GREEN_5", "", 0x33);
    int h[12] = {}, v[10] = {};
    // Entries 2 and 3 pack into 0x01FF, which is 511. The comparison sees 0x133 before the cut, so
    // register 5 is appended although the byte written, 0x33 or 51, equals what the chip holds.
    h[2] = -1, h[3] = 1, h[6] = 0x133; // differs from the chip's 0x33, and is cut to its byte
    // The last entry sits in the high byte: -2 becomes 0xFE00, or 65024, with entry 8 left at
    // zero.
    v[9] = -2;
    set("LENS_CORRECT_CONTROL", "KX_KY", 1);
    // Channel 1 is green. Scale 128 is code 1 and the coefficient is 0, both as the chip has them,
    // so the control register stays off the list.
    EXPECT_EQ(misc_setLcRegisters(&record, 1, h, v, 128, 0, &list), 1);
    EXPECT_EQ(appended(),
              (std::vector<std::string>{"LENS_ADJ_HORIZ_GREEN_1_2=511", "LENS_ADJ_HORIZ_GREEN_5=51",
                                        "LENS_ADJ_VERT_GREEN_7_8=65024"}));
}

TEST_F(Knees, EqualArraysAppendNothingYetAnswerOne)
{
    part(14);
    set("LENS_ADJ_HORIZ_BLUE_3_4", "", 0x1234);
    set("LENS_CORRECT_CONTROL", "", 0x0503);
    // The arrays start uninitialised, so the read has to fill all 12 and 10 entries before the
    // write can compare them with the chip.
    int h[12], v[10], scale = 0, coef = 0;
    misc_getLcRegisters(&record, 2, h, v, &scale, &coef);
    EXPECT_EQ(misc_setLcRegisters(&record, 2, h, v, scale, coef, &list), 1);
    EXPECT_TRUE(appended().empty());
}

struct ScaleCase {
    int scale;
    mi_u32 code;
};

class KneeScale : public Knees, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(KneeScale, WritesTheCodeOfTheNearestScale)
{
    part(20);
    set("LENS_CORRECT_CONTROL", "KX_KY", 3);
    // Null arrays leave the knee registers out, so the scale and the coefficient alone are
    // compared.
    ASSERT_EQ(misc_setLcRegisters(&record, 0, nullptr, nullptr, GetParam().scale, 0, &list), 1);
    apply(list);
    // The field is two bits wide, so 9 cannot come from the chip and a read that stores nothing
    // fails the check.
    mi_u32 code = 9;
    mi_ReadSensorRegStr(cam, "LENS_CORRECT_CONTROL", "KX_KY", &code);
    EXPECT_EQ(code, GetParam().code);
}

// A scale between two steps goes to the closer one: 100 is 28 away from 128 but 36 from 64, hence
// code 1. No case expects the starting code 3, so each needs a real write.
INSTANTIATE_TEST_SUITE_P(Codes, KneeScale,
                         ::testing::Values(ScaleCase{64, 0}, ScaleCase{128, 1}, ScaleCase{256, 2}, ScaleCase{100, 1},
                                           ScaleCase{1024, 2}, ScaleCase{0, 1}));

TEST_F(Knees, ShortLayoutUsesSevenAndSixEntries)
{
    part(10);
    set("LENS_ADJ_HORIZ_RED_5", "", 0x0081);
    set("LENS_ADJ_HORIZ_RED_6_7", "", 0x5555);
    set("LENS_CORR_CONTROL", "SCALE_FACTOR", 0);
    int h[12], v[10], scale = 0, coef = 0;
    // The filler 77 shows which entries the read leaves alone.
    std::fill(h, h + 12, 77);
    std::fill(v, v + 10, 77);
    misc_getLcRegisters(&record, 0, h, v, &scale, &coef);
    // Register 5 still ends the horizontal array here; its low byte 0x81 is 129 unsigned, so -127
    // signed.
    EXPECT_EQ(h[6], -127);
    EXPECT_EQ(h[7], 77) << "the short layout has no register _6_7";
    EXPECT_EQ(v[6], 77);
    EXPECT_EQ(scale, 64);
    h[7] = h[11] = v[6] = v[9] = 5; // beyond the layout: ignored
    EXPECT_EQ(misc_setLcRegisters(&record, 0, h, v, 64, 0, &list), 1);
    EXPECT_TRUE(appended().empty());
}

TEST_F(Knees, BadChannelStoresScaleButNoArraysAndWritesOnlyTheControl)
{
    part(24);
    set("LENS_CORRECT_CONTROL", "", 0x0701);
    int h[12] = {9}, scale = 0, coef = 0;
    // An unknown channel answers 8, yet the control register is shared by the channels and is
    // still decoded: 0x0701 is code 1, scale 128, and coefficient 7.
    EXPECT_EQ(misc_getLcRegisters(&record, 3, h, nullptr, &scale, &coef), 8);
    EXPECT_EQ(scale, 128);
    EXPECT_EQ(coef, 7);
    EXPECT_EQ(h[0], 9);
    int wanted[12] = {1, 2, 3};
    EXPECT_EQ(misc_setLcRegisters(&record, 3, wanted, nullptr, 512, 8, &list), 1);
    // Scale 512 is code 3 and the coefficient 8 fills the high byte: 0x0803 is 2051, written as
    // one entry for the whole register.
    EXPECT_EQ(appended(), (std::vector<std::string>{"LENS_CORRECT_CONTROL=2051"}));
}

TEST_F(Knees, PartWithoutTheRegistersAnswersEightAndZero)
{
    // The map does list the long layout, so it is the part's id that rules the registers out.
    part(33);
    int h[12] = {}, scale = 0, coef = 0;
    EXPECT_EQ(misc_getLcRegisters(&record, 0, h, nullptr, &scale, &coef), 8);
    EXPECT_EQ(misc_setLcRegisters(&record, 0, h, nullptr, 64, 1, &list), 0);
    EXPECT_TRUE(appended().empty());
}

TEST_F(Knees, WithoutAListNothingIsAppendedAndTheAnswerIsOne)
{
    part(24);
    int h[12] = {1, 2, 3};
    EXPECT_EQ(misc_setLcRegisters(&record, 0, h, nullptr, 512, 8, nullptr), 1);
}

TEST_F(Knees, EnableQueryWithoutOutputsReadsNoCoefficient)
{
    part(10);
    set("FORMAT_CONTROL", "LENS_CORRECTION", 1);
    // With the cache off, a register read has to reach the bus, so a count of zero means that it
    // was not asked for.
    useCache(0);
    bus.clearLog();
    // The answer 1 is the enable bit alone; null outputs spare the bus the coefficient and control
    // reads.
    EXPECT_EQ(misc_getLcRegisters(&record, 0, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(bus.count(ship(), reg("LENS_ADJ_HORIZ_RED_0")->reg_addr), 0);
    EXPECT_EQ(bus.count(ship(), reg("LENS_CORR_CONTROL")->reg_addr), 0);
}

} // namespace
