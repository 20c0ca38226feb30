// The two phases of the register-write hook, the grouped-parameter hold,
// resets, and the state replay.
#include "smia_rig.h"

#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_imagetypes.h"

#include <cstring>

namespace {

// Sends register writes to the write hook for two sensor parts, 27 and 25, and checks both the
// flag bits it answers and the state it leaves. The tests call describe to choose the part,
// prepare registers, pass a write to the hook in its test or its applying phase, and then look at
// the pushes logged in gRig and at the record. The tables hold one write per row, so a new case is
// one more row with a name unique in its suite. The last test compares a replay of the whole
// register table with the combined answers of single writes.
struct PhaseCase {
    const char *name;
    unsigned part;
    const char *reg;
    mi_u32 value;
};

class TestOnly : public SmiaRig, public ::testing::WithParamInterface<PhaseCase> {};

// The test phase may answer anything; it must leave the camera, the record
// and the cache as they were.
TEST_P(TestOnly, PushesNothingAndKeepsTheRecord)
{
    const PhaseCase &c = GetParam();
    describe(c.part);
    set("DATAPATH_SELECT", 0x0100);
    set("GROUPED_PARAMETER_HOLD", 1);
    // The cache must be on here, because the last check of this test looks up a cached value.
    useCache(1);
    // Called for the read alone, whose result is dropped: it puts MODE_SELECT in the cache before
    // the test write.
    old("MODE_SELECT");
    // Byte for byte, padding included: a copy of the record copies its words.
    _mi_sensorControl_t before;
    std::memcpy(static_cast<void *>(&before), &record, sizeof record);
    // Any answer passes except all bits set. The std::string makes the comparison one of text,
    // where two char pointers would compare addresses. The hold was set to 1 above, so 0 is a real
    // change for it.
    EXPECT_NE(test(c.reg, c.reg == std::string("GROUPED_PARAMETER_HOLD") ? 0 : c.value), 0xFFFFFFFFu);
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_TRUE(gRig.modes.empty());
    // This covers the record's own bytes only; something reached through a pointer in it is
    // compared by address, not by content.
    EXPECT_EQ(memcmp(&before, &record, sizeof record), 0);
    mi_u32 v = 0;
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, reg("MODE_SELECT"), &v), MI_CAMERA_SUCCESS) << "no cache entry marked";
}

// The first six registers are tried on both parts; the last two rows differ, DARK_CONTROL on 27
// and DATA_PEDESTAL on 25.
INSTANTIATE_TEST_SUITE_P(BothFamilies, TestOnly,
                         ::testing::Values(PhaseCase{"CaldrinOddIncrement", 27, "X_ODD_INC", 3},
                                           PhaseCase{"IlbrekOddIncrement", 25, "X_ODD_INC", 3},
                                           PhaseCase{"CaldrinReset", 27, "RESET_REGISTER", 0x0005},
                                           PhaseCase{"IlbrekReset", 25, "RESET_REGISTER", 0x0005},
                                           PhaseCase{"CaldrinSoftwareReset", 27, "SOFTWARE_RESET", 1},
                                           PhaseCase{"IlbrekSoftwareReset", 25, "SOFTWARE_RESET", 1},
                                           PhaseCase{"CaldrinEmbedded", 27, "SMIA_TEST", 0x0100},
                                           PhaseCase{"IlbrekEmbedded", 25, "SMIA_TEST", 0x0100},
                                           PhaseCase{"CaldrinHoldRelease", 27, "GROUPED_PARAMETER_HOLD", 0},
                                           PhaseCase{"IlbrekHoldRelease", 25, "GROUPED_PARAMETER_HOLD", 0},
                                           PhaseCase{"CaldrinDataFormat", 27, "CCP_DATA_FORMAT", 0x0A06},
                                           PhaseCase{"IlbrekDataFormat", 25, "CCP_DATA_FORMAT", 0x0A06},
                                           PhaseCase{"CaldrinDarkControl", 27, "DARK_CONTROL", 0x0300},
                                           PhaseCase{"IlbrekPedestal", 25, "DATA_PEDESTAL", 64}),
                         [](const auto &info) { return std::string(info.param.name); });

class PresentValue : public SmiaRig, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(PresentValue, AnswersNothing)
{
    const PhaseCase &c = GetParam();
    describe(c.part);
    // The value read here is passed as both old and new, so a hook that reacts to the write itself
    // and not to a change fails. The row's value field is not used, which is why it is 0
    // throughout this suite.
    mi_u32 present = old(c.reg);
    EXPECT_EQ(hook(c.reg, present, present, 0), 0u);
    EXPECT_TRUE(gRig.pushes.empty());
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, PresentValue,
                         ::testing::Values(PhaseCase{"CaldrinXStart", 27, "X_ADDR_START", 0},
                                           PhaseCase{"IlbrekYEnd", 25, "Y_ADDR_END", 0},
                                           PhaseCase{"CaldrinOddIncrement", 27, "Y_ODD_INC", 0},
                                           PhaseCase{"IlbrekOutputSize", 25, "X_OUTPUT_SIZE", 0},
                                           PhaseCase{"CaldrinScale", 27, "SCALE_M", 0},
                                           PhaseCase{"IlbrekPll", 25, "PLL_MULTIPLIER", 0},
                                           PhaseCase{"CaldrinDataFormat", 27, "CCP_DATA_FORMAT", 0},
                                           PhaseCase{"CaldrinHold", 27, "GROUPED_PARAMETER_HOLD", 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// The parameter is the part number alone.
class Hold : public SmiaRig, public ::testing::WithParamInterface<unsigned> {};

TEST_P(Hold, WindowWritesWaitForTheRelease)
{
    describe(GetParam());
    set("RESET_REGISTER", 0x0084);
    set("DATAPATH_SELECT", 0x0100);
    EXPECT_EQ(apply("GROUPED_PARAMETER_HOLD", 1), 0u);
    EXPECT_EQ(apply("X_ODD_INC", 3), 0u) << "no size, stream or window flags while held";
    // Exactly one push has come so far, and it still has the full 1280 x 960 window although
    // X_ODD_INC is already 3.
    EXPECT_EQ(gRig.pushes, (std::vector<RigPush>{{1280, 960, 0, 0}}));
    // 0x13 is 0x10, 0x02 and 0x01 together: the flags held back from the X_ODD_INC write arrive
    // with the release.
    EXPECT_EQ(apply("GROUPED_PARAMETER_HOLD", 0), 0x13u);
    // An increment of 3 halves the columns, 1280 to 640, and leaves the 960 rows alone.
    EXPECT_EQ(gRig.pushes.back(), (RigPush{640, 960, 0, 0}));
    EXPECT_EQ(record.context_b, 1);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, Hold, ::testing::Values(27u, 25u));

TEST_F(SmiaRig, TheResetRegisterHoldBitIsFollowed)
{
    describe(27);
    set("DATAPATH_SELECT", 0x0100);
    // 0x8004 and the 0x0004 written further down differ only in bit 0x8000, the hold bit.
    EXPECT_EQ(apply("RESET_REGISTER", 0x8004), 0x4u);
    EXPECT_EQ(record.update_hold, 1);
    set("GROUPED_PARAMETER_HOLD", 1); // the twin of the hold bit
    // Drops the cached values, so that the next hook call cannot work from one read before the
    // twin changed.
    mi_InvalidateRegCache(cam);
    EXPECT_EQ(apply("X_ODD_INC", 3), 0u);
    set("GROUPED_PARAMETER_HOLD", 0);
    // The release flags 0x13 seen in the Hold test, plus the 0x04 that this register's write also
    // gave above, make 0x17.
    EXPECT_EQ(apply("RESET_REGISTER", 0x0004), 0x17u);
    EXPECT_EQ(record.update_hold, 0);
    EXPECT_EQ(cam->sensor->width, 640u);
}

struct FlagCase {
    const char *name;
    unsigned part;
    const char *reg;
    mi_u32 value;
    // The exact word expected, so an extra bit fails as surely as a lost one.
    unsigned flags;
};

class Flags : public SmiaRig, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(Flags, OfTheWrite)
{
    const FlagCase &c = GetParam();
    describe(c.part);
    // A write of the value already present answers nothing, so the register is first moved to 0 to
    // make 1 a change.
    if (std::string(c.reg) == "MODE_SELECT" && c.value == 1)
        set("MODE_SELECT", 0);
    EXPECT_EQ(apply(c.reg, c.value), c.flags);
}

// Bit 0x20 marks the rows whose value is refused or out of range, and it comes on top of the other
// flags: the even increment gives 0x20 + 0x12 = 0x32, the address beyond the array 0x20 + 0x14 =
// 0x34, and the output that is too wide 0x20 + 0x05 = 0x25.
INSTANTIATE_TEST_SUITE_P(BothFamilies, Flags,
                         ::testing::Values(FlagCase{"CaldrinReset", 27, "RESET_REGISTER", 0x0005, 0x43},
                                           FlagCase{"IlbrekReset", 25, "RESET_REGISTER", 0x0005, 0x43},
                                           FlagCase{"CaldrinSoftwareReset", 27, "SOFTWARE_RESET", 1, 0x43},
                                           FlagCase{"IlbrekSoftwareResetOutOfRange", 25, "SOFTWARE_RESET", 2, 0x20},
                                           FlagCase{"CaldrinModeSelectTwo", 27, "MODE_SELECT", 2, 0x20},
                                           FlagCase{"IlbrekModeSelectTwo", 25, "MODE_SELECT", 2, 0x20},
                                           FlagCase{"CaldrinStreamOff", 27, "MODE_SELECT", 0, 0x2},
                                           FlagCase{"IlbrekStreamOn", 25, "MODE_SELECT", 1, 0x4},
                                           FlagCase{"CaldrinEvenIncrement", 27, "Y_ODD_INC", 2, 0x32},
                                           FlagCase{"IlbrekAddressBeyondTheArray", 25, "X_ADDR_START", 0x0500, 0x34},
                                           FlagCase{"CaldrinPll", 27, "PLL_MULTIPLIER", 0x30, 0x80},
                                           FlagCase{"IlbrekOutputTooWide", 25, "X_OUTPUT_SIZE", 2133, 0x25},
                                           FlagCase{"CaldrinDataPathWhileStreaming", 27, "DATAPATH_SELECT", 0x0100,
                                                    0x14}),
                         [](const auto &info) { return std::string(info.param.name); });

// The replay presents every register from its default to its value; the
// answer is what the same writes give one by one.
TEST_F(SmiaRig, StateReplayIsTheWritesOneByOne)
{
    // Holds valid changes together with MODE_SELECT 2, which the Flags table expects to answer
    // 0x20, so the error bit has to survive the replay too.
    const std::vector<std::pair<const char *, mi_u32>> changed = {
        {"DATAPATH_SELECT", 0x0100}, {"X_ODD_INC", 3}, {"SMIA_TEST", 0x0300}, {"MODE_SELECT", 2}};
    for (unsigned part : {27u, 25u}) {
        describe(part);
        for (const auto &[name, value] : changed)
            set(name, value);
        unsigned replayed = misc_checkSensorState(&record, 0);
        // A fresh rig, so that nothing the replay did to the record or the registers helps the
        // single writes.
        TearDown();
        SetUp();
        describe(part);
        unsigned oneByOne = 0;
        for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i) {
            _mi_reg_data_t &r = cam->sensor->regs[i];
            // Only read-write registers take part in the single writes.
            if (r.rw != MI_RW_READWRITE)
                continue;
            mi_u32 value = r.default_val;
            for (const auto &[name, v] : changed)
                if (std::string(name) == r.unique_desc)
                    value = v;
            set(r.unique_desc, value);
            // The old value is the default, as in the replay, even though the register already
            // holds the new one. For registers outside the list, old and new are equal.
            oneByOne |= misc_regControl(&record, &r, r.default_val, value, r.mask, 0);
        }
        EXPECT_EQ(replayed, oneByOne) << part;
        // Without this, two answers of 0 would agree and prove nothing.
        EXPECT_NE(replayed, 0u);
        // Resets the rig for the next part; after the last one it leaves a rig that is set up,
        // which the framework's own TearDown then takes down.
        TearDown();
        SetUp();
    }
}

} // namespace
