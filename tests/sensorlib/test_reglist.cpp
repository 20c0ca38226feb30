// Register write lists: growth, names, merging into whole-register writes,
// queries and applying a list in one go.
#include "sensor_rig.h"

#include "sensorlib/misc_reglist.h"

#include <string>

namespace {

constexpr unsigned kGainAddress = 0x3028;

// Gives each test an empty list with no storage, and a GAIN register with known bitfields for
// tests that ask for it.
class RegList : public SensorRig {
  protected:
    void SetUp() override
    {
        RegTest::SetUp();
        misc_CreateRegList(&list, 0);
    }
    void TearDown() override
    {
        // The list owns its entries and is released here, so tests destroy only the extra lists
        // they create.
        misc_DestroyRegList(&list);
        SensorRig::TearDown();
    }
    // The device value is set after the description and differs from the default 0x0001, so a
    // merge that started from the default would show. EMPTY has a mask without bits.
    void describeGain(unsigned current)
    {
        describe("NV1010", reg_line("GAIN", kGainAddress, 0x0001) + field_line("A", 0x00F0) + field_line("B", 0x000F) +
                               field_line("EMPTY", 0x0000));
        deviceReg(kGainAddress) = current;
    }
    // Does no bounds check, so a test asserts the count before it relies on an index.
    const mi_regListEntry_t &at(mi_u32 i) const { return list.items[i]; }

    mi_regList_t list{};
};

TEST_F(RegList, GrowsToEightThenDoubles)
{
    EXPECT_EQ(list.capacity, 0u);
    EXPECT_EQ(list.items, nullptr);
    // The first append allocates room for eight entries, and the ninth, at i = 8, doubles that to
    // sixteen.
    for (int i = 0; i < 9; ++i) {
        misc_AppendRegListWrite(&list, "R", "", static_cast<mi_u32>(i), 1);
        EXPECT_EQ(list.capacity, i < 8 ? 8u : 16u) << i;
    }
    EXPECT_EQ(list.count, 9u);
    EXPECT_EQ(at(8).value, 8u);
}

TEST_F(RegList, CombinedNameOverridesTheBitfieldArgument)
{
    // The part after the colon wins, so DIGITAL is kept and ANALOG is ignored.
    misc_AppendRegListWrite(&list, "GAIN:DIGITAL", "ANALOG", 3, 1);
    // An empty or null register name adds nothing, which is why four calls leave two entries. A
    // null bitfield name, as in the last call, is stored as an empty string.
    misc_AppendRegListWrite(&list, "", "X", 1, 1);
    misc_AppendRegListWrite(&list, nullptr, "X", 1, 1);
    misc_AppendRegListWrite(&list, "PLAIN", nullptr, 4, 0);
    ASSERT_EQ(list.count, 2u);
    EXPECT_STREQ(at(0).reg_name, "GAIN");
    EXPECT_STREQ(at(0).bitfield_name, "DIGITAL");
    EXPECT_EQ(at(0).pending, 1u);
    EXPECT_STREQ(at(1).bitfield_name, "");
    EXPECT_EQ(at(1).pending, 0u);
}

// Names may come from presets and scripts; one that would be cut is a write
// to another register, so it is not appended at all.
TEST_F(RegList, NameThatDoesNotFitIsNotAppended)
{
    // The longest name that fits has 255 characters. At 256 it is refused as a register name, as a
    // bitfield argument, or after the colon.
    std::string longName(256, 'G');
    misc_AppendRegListWrite(&list, longName.c_str(), "", 1, 1);
    misc_AppendRegListWrite(&list, "GAIN", longName.c_str(), 1, 1);
    misc_AppendRegListWrite(&list, ("GAIN:" + longName).c_str(), "", 1, 1);
    EXPECT_EQ(list.count, 0u);
    misc_AppendRegListWrite(&list, std::string(255, 'G').c_str(), std::string(255, 'F').c_str(), 1, 1);
    EXPECT_EQ(list.count, 1u);
}

TEST_F(RegList, TwoBitfieldsConsolidateOverTheCurrentValue)
{
    describeGain(0x1234);
    // Starting from 0x1234, A = 5 replaces the 3 and B = 6 replaces the 4, giving 0x1256. The
    // names match despite the letter case, and the merged entry is pending although neither source
    // entry was.
    misc_AppendRegListWrite(&list, "GAIN:A", "", 5, 0);
    misc_AppendRegListWrite(&list, "gain", "B", 6, 0);
    misc_ConsolidateRegList(cam, &list);
    ASSERT_EQ(list.count, 1u);
    EXPECT_STREQ(at(0).reg_name, "GAIN");
    EXPECT_STREQ(at(0).bitfield_name, "");
    EXPECT_EQ(at(0).value, 0x1256u);
    EXPECT_EQ(at(0).pending, 1u);
}

// Tells whether the whole-register write comes before or after the bitfield write, and the single
// merged value that must result.
struct OrderCase {
    bool wholeFirst;
    mi_u32 want;
};

class RegListOrder : public RegList, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(RegListOrder, LaterWriteWins)
{
    // All bits start set, so any bit taken from the device instead of the whole-register write
    // would show in the result.
    describeGain(0xFFFF);
    if (GetParam().wholeFirst)
        misc_AppendRegListWrite(&list, "GAIN", "", 0x0100, 1);
    misc_AppendRegListWrite(&list, "GAIN", "B", 3, 1);
    if (!GetParam().wholeFirst)
        misc_AppendRegListWrite(&list, "GAIN", "", 0x0100, 1);
    misc_ConsolidateRegList(cam, &list);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(at(0).value, GetParam().want);
}

// With the whole write first, B = 3 lands on top of 0x0100 and gives 0x0103. With it last, 0x0100
// wipes out the bitfield.
INSTANTIATE_TEST_SUITE_P(Cases, RegListOrder, ::testing::Values(OrderCase{true, 0x0103}, OrderCase{false, 0x0100}));

TEST_F(RegList, UnknownBitfieldsStayAsTheyAreInOrder)
{
    describeGain(0);
    // OTHER is not described and NOPE is not a bitfield of GAIN, so neither can be merged. They
    // keep their bitfield names and places, and the entry for OTHER turns from written to pending.
    misc_AppendRegListWrite(&list, "OTHER:X", "", 1, 0);
    misc_AppendRegListWrite(&list, "GAIN:EMPTY", "", 7, 1);
    misc_AppendRegListWrite(&list, "GAIN:NOPE", "", 2, 1);
    misc_ConsolidateRegList(cam, &list);
    ASSERT_EQ(list.count, 3u);
    EXPECT_STREQ(at(0).bitfield_name, "X");
    EXPECT_EQ(at(0).pending, 1u);
    EXPECT_STREQ(at(1).reg_name, "GAIN");
    EXPECT_EQ(at(1).value, 0u); // a bitfield without bits changes nothing
    EXPECT_STREQ(at(2).bitfield_name, "NOPE");
}

TEST_F(RegList, QueryMergesDescribedRegistersAndFindsTheLatestOtherwise)
{
    describeGain(0x1234);
    misc_AppendRegListWrite(&list, "GAIN:A", "", 5, 1);
    misc_AppendRegListWrite(&list, "ELSEWHERE", "", 1, 1);
    misc_AppendRegListWrite(&list, "ELSEWHERE", "", 2, 1);
    misc_AppendRegListWrite(&list, "ELSEWHERE", "F", 3, 1);
    mi_u32 v = 0;
    // The answer is the whole register as it would be after the list, not bitfield B: 0x1234 with
    // A = 5 is 0x1254.
    EXPECT_EQ(misc_QueryRegList(cam, &list, "GAIN", "B", &v), 0);
    EXPECT_EQ(v, 0x1254u);
    // An undescribed register cannot be merged, so the latest entry with the same bitfield name
    // counts. That is 2 here, because the later 3 belongs to bitfield F.
    EXPECT_EQ(misc_QueryRegList(cam, &list, "elsewhere", "", &v), 0);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(misc_QueryRegList(cam, &list, "ELSEWHERE", "f", &v), 0);
    EXPECT_EQ(v, 3u);
    // 8 is the answer when nothing matches, and also for an empty name or a null list.
    EXPECT_EQ(misc_QueryRegList(cam, &list, "ELSEWHERE", "G", &v), 8);
    EXPECT_EQ(misc_QueryRegList(cam, &list, "", "", &v), 8);
    EXPECT_EQ(misc_QueryRegList(cam, nullptr, "GAIN", "", &v), 8);
}

TEST_F(RegList, ApplyingLeavesTheReadBackWholeValue)
{
    describeGain(0x1200);
    misc_AppendRegListWrite(&list, "GAIN:B", "", 6, 1);
    // Not pending, so it must not reach the device even though it comes last in the list.
    misc_AppendRegListWrite(&list, "GAIN", "", 0x4321, 0);
    SetRegList(cam, &list);
    EXPECT_EQ(deviceReg(kGainAddress), 0x1206u);
    // The entry named only bitfield B with 6, but afterwards holds the whole register as read
    // back, and it is no longer pending.
    EXPECT_EQ(at(0).value, 0x1206u);
    EXPECT_EQ(at(0).pending, 0u);
    EXPECT_EQ(at(1).value, 0x4321u); // already written: left alone
}

TEST_F(RegList, WriteNowAndRecordTheWholeRegister)
{
    describeGain(0x1200);
    useCache(1);
    // Writes at once and records what the whole register became: 0x1200 with A = 3 is 0x1230. The
    // entry has no bitfield name and is not pending, so applying the list later would not write it
    // again.
    EXPECT_EQ(misc_WriteAppendSensorRegStr(cam, "GAIN", "A", 3, &list), 0);
    EXPECT_EQ(deviceReg(kGainAddress), 0x1230u);
    ASSERT_EQ(list.count, 1u);
    EXPECT_STREQ(at(0).bitfield_name, "");
    EXPECT_EQ(at(0).value, 0x1230u);
    EXPECT_EQ(at(0).pending, 0u);
    // The list is optional, and a register that is not described returns an error.
    EXPECT_NE(misc_WriteAppendSensorRegStr(cam, "MISSING", "", 3, nullptr), 0);
}

TEST_F(RegList, AppendingAListCopiesItsEntriesInOrder)
{
    mi_regList_t src{};
    // Starts with room for two entries, so the source list has to grow while it is being filled.
    misc_CreateRegList(&src, 2);
    for (mi_u32 i = 0; i < 10; ++i)
        misc_AppendRegListWrite(&src, "S", "", i, 1);
    misc_AppendRegListWrite(&list, "D", "", 99, 1);
    misc_AppendRegListtoRegList(&list, &src);
    ASSERT_EQ(list.count, 11u);
    EXPECT_GT(list.capacity, 11u);
    EXPECT_STREQ(at(0).reg_name, "D");
    // The copies follow the entry already there, so index 10 holds the tenth source entry, whose
    // value is 9.
    EXPECT_EQ(at(10).value, 9u);
    // Appending leaves the source list with its caller, who still has to destroy it.
    misc_DestroyRegList(&src);
}

} // namespace
