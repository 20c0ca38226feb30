// The still-capture entry points over parts without a module of their own
// (the generic grabber) and over stand-in families the test registers.
#include "smia_rig.h"

#include "sensorlib/misc_families.h"
#include "sensorlib/misc_snapshot.h"

#include <ostream>
#include <utility>
#include <vector>

namespace {

constexpr unsigned kGenericPart = 4;

// Fixture for both kinds of dispatch: a test either describes a part without a module, or fills
// the family member, registers it with stand_in() and then describes a part of that family.
// Handlers report through calls, which is static because a captureless lambda cannot reach the
// fixture, and which SetUp must therefore empty between tests.
class StillDispatch : public SmiaRig {
  protected:
    void SetUp() override
    {
        SmiaRig::SetUp();
        ASSERT_EQ(misc_CreateRegList(&list, 8), 0);
        calls.clear();
    }
    // Registrations are undone from last to first, so a token that was stood in for twice ends
    // with the handlers it had before the first. This has to happen before the fixture dies,
    // because the table was given the address of its family member.
    void TearDown() override
    {
        // The module that stood in the table before, so that a later test
        // of the same process meets the real family again.
        for (auto it = registered.rbegin(); it != registered.rend(); ++it)
            misc_registerFamily(it->first, it->second);
        misc_DestroyRegList(&list);
        SmiaRig::TearDown();
    }
    // Notes the handlers in force before replacing them, as TearDown has no other way to know
    // them. Tests fill in family before calling this.
    void stand_in(misc_family token)
    {
        registered.emplace_back(token, misc_familyHandlers(token));
        misc_registerFamily(token, &family);
    }
    // Asks for frames of 16 bytes in one block, with a buffer pointer to the start of each; the
    // block gets its full size first, so the pointers stay valid. The 0xAB fill makes a cleared
    // buffer visible. frameBytes(16) makes the rig's frame size agree with the size passed in.
    int take(int wanted, int *taken, int pureRaw)
    {
        frames.assign(static_cast<size_t>(wanted) * 16, 0xAB);
        std::vector<unsigned char *> buffers;
        for (int i = 0; i < wanted; ++i)
            buffers.push_back(&frames[static_cast<size_t>(i) * 16]);
        frameBytes(16);
        return misc_takeSnapshot(&record, buffers.data(), 16, nullptr, wanted, taken, &list, pureRaw);
    }

    static inline std::vector<int> calls;
    misc_family_t family{};
    std::vector<std::pair<misc_family, const misc_family_t *>> registered;
    std::vector<unsigned char> frames;
    mi_regList_t list{};
};

// grabs scripts the result of each grab in turn: 0 is a good frame, 4 a short one and 3 a lost
// board. attempts is how many grabs must be made, and taken how many frames must be reported.
struct GrabCase {
    const char *name;
    std::vector<int> grabs;
    int pureRaw;
    int result;
    int attempts;
    int taken;
    bool jpeg = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GrabCase. A failure then shows the case name instead of raw bytes.
void PrintTo(const GrabCase &c, std::ostream *os)
{
    *os << c.name;
}

class GenericGrab : public StillDispatch, public ::testing::WithParamInterface<GrabCase> {};

} // namespace

// For two frames the limit is 2 + 5 = 7 grabs. The script of seven short frames uses them all and
// returns the last result, 4.
TEST_P(GenericGrab, AttemptsCountPlusFiveUnderTheStillTimeOut)
{
    const GrabCase &c = GetParam();
    describe(kGenericPart);
    if (c.jpeg)
        cam->sensor->image_type = MI_JPEG;
    // A value unlike the still time-out of 5000, so the checks can tell a grab made under the
    // wrong time-out from one that was never restored. The log is emptied afterwards so that it
    // holds this take alone.
    mi_setMode(cam, MI_GRABFRAME_TIMEOUT, 700);
    gRig.timeoutAtGrab.clear();
    gRig.grabs = c.grabs;
    int taken = -1;
    EXPECT_EQ(take(2, &taken, c.pureRaw), c.result);
    EXPECT_EQ(gRig.grabCalls, c.attempts);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(gRig.timeoutAtGrab, std::vector<mi_u32>(static_cast<size_t>(c.attempts), 5000u));
    mi_u32 timeout = 0;
    mi_getMode(cam, MI_GRABFRAME_TIMEOUT, &timeout);
    EXPECT_EQ(timeout, 700u) << "restored on every path";
}

// Traced: {4, 0, 0} loses one grab to a short frame and takes two, so 3 attempts; in pure raw mode
// a short frame counts as taken, so 2 attempts suffice; a 3 ends the take at once. Without pure
// raw, JPEG needs a module, so even good grabs are refused until all 7 are used up.
INSTANTIATE_TEST_SUITE_P(
    Grabs, GenericGrab,
    ::testing::Values(GrabCase{"ShortFramesTakeNothing", {4, 4, 4, 4, 4, 4, 4}, 0, 4, 7, 0},
                      GrabCase{"PureRawKeepsShortFrames", {4, 4, 4, 4, 4, 4, 4}, 1, 0, 2, 2},
                      GrabCase{"LostBoardEndsAtOnce", {3}, 0, 3, 1, 0},
                      GrabCase{"RetriesUntilTaken", {4, 0, 0}, 0, 0, 3, 2},
                      GrabCase{"JpegPureRawKeepsShortFrames", {4, 5}, 1, 0, 2, 2, true},
                      GrabCase{"JpegWithoutAModuleIsNotTaken", {}, 0, MI_CAMERA_NOT_SUPPORTED, 7, 0, true}),
    [](const ::testing::TestParamInfo<GrabCase> &info) { return std::string(info.param.name); });

TEST_F(StillDispatch, PureRawClearsEachBufferBeforeItsGrab)
{
    describe(kGenericPart);
    int taken = 0;
    EXPECT_EQ(take(2, &taken, 1), 0);
    // Both buffers held 0xAB before the take, so 32 zero bytes can come only from the clearing and
    // not from a grab.
    EXPECT_EQ(frames, std::vector<unsigned char>(32, 0)) << "the scripted grab writes nothing";
}

TEST_F(StillDispatch, ModuleTakeRunsUnderTheStillTimeOutToo)
{
    family.takeSnapshot = [](_mi_sensorControl_t *, unsigned char **, int, int *, int, int *taken, mi_regList_t *,
                             int) {
        // Notes the time-out in force while the module runs, since it is back at its former value
        // once the dispatcher returns.
        calls.push_back(static_cast<int>(gRig.grabTimeout));
        *taken = 0;
        return 3;
    };
    stand_in(MISC_ZAMHD);
    describe(71);
    // The record's own setting replaces the 5000 ms seen in the generic cases. The module sees
    // 2500, and 1000 is in force again afterwards although the module failed with 3.
    record.snapshot_grab_timeout_ms = 2500;
    int taken = -1;
    EXPECT_EQ(take(1, &taken, 0), 3);
    EXPECT_EQ(calls, std::vector<int>{2500});
    EXPECT_EQ(gRig.grabTimeout, 1000u);
}

TEST_F(StillDispatch, HalfPressReachesTheModuleOnlyWithAList)
{
    family.halfPress = [](_mi_sensorControl_t *, int on, mi_regList_t *) {
        calls.push_back(on);
        return 0;
    };
    family.pollHalfPressState = [](_mi_sensorControl_t *r) {
        r->half_press_state = 2;
        return 0;
    };
    stand_in(MISC_QuildenSOC);
    describe(55);
    EXPECT_EQ(misc_halfPress(&record, 1, nullptr), 0);
    EXPECT_TRUE(calls.empty()) << "asking does nothing";
    EXPECT_EQ(misc_halfPress(&record, 1, &list), 0);
    EXPECT_EQ(calls, std::vector<int>{1});
    EXPECT_EQ(misc_pollHalfPressState(&record), 0);
    EXPECT_EQ(record.half_press_state, 2);
    // The family is still registered and its handlers still work, but for this sensor type the
    // dispatcher answers 8 to both calls. calls is not checked again here.
    cam->sensor->sensor_type = 3;
    EXPECT_EQ(misc_halfPress(&record, 1, &list), 8);
    EXPECT_EQ(misc_pollHalfPressState(&record), 8);
}

namespace {

struct OfferCase {
    int (*test)(_mi_sensorControl_t *);
    const char *name;
    unsigned part;
    int answer;
};

void PrintTo(const OfferCase &c, std::ostream *os)
{
    *os << c.name << " " << c.part;
}

class Offers : public StillDispatch, public ::testing::WithParamInterface<OfferCase> {};

} // namespace

// For each feature one part has it and one does not. A null record must be answered with 8 and not
// be read, even for the parts that have the feature.
TEST_P(Offers, ZeroForThePartsThatHaveTheFeature)
{
    describe(GetParam().part);
    EXPECT_EQ(GetParam().test(&record), GetParam().answer);
    EXPECT_EQ(GetParam().test(nullptr), 8);
}

INSTANTIATE_TEST_SUITE_P(
    Features, Offers,
    ::testing::Values(OfferCase{misc_supportsGlobalReset, "GlobalReset", 22, 0},
                      OfferCase{misc_supportsGlobalReset, "GlobalReset", 23, 8},
                      OfferCase{misc_supportsContinuousGrr, "ContinuousGrr", 102, 0},
                      OfferCase{misc_supportsContinuousGrr, "ContinuousGrr", 101, 8},
                      OfferCase{misc_supportsSnapshotLock, "SnapshotLock", 111, 0},
                      OfferCase{misc_supportsSnapshotLock, "SnapshotLock", 104, 8},
                      OfferCase{misc_supportsBestPic, "BestPic", 62, 0},
                      OfferCase{misc_supportsBestPic, "BestPic", 104, 8}));

// The family's restore is skipped for part 35 although it is registered. With sensor type 23 it is
// called under the same registration, and with a null saved pointer, so null alone does not stop
// the dispatcher.
TEST_F(StillDispatch, PartWhoseRestoreIsMissingKeepsNothing)
{
    family.saveSnapshot = [](_mi_sensorControl_t *) -> void * { return nullptr; };
    family.restoreSnapshot = [](_mi_sensorControl_t *, void **saved, mi_regList_t *) {
        calls.push_back(1);
        *saved = nullptr;
    };
    stand_in(MISC_CaldrinSOC);
    describe(35);
    void *saved = misc_saveSnapshot(&record);
    EXPECT_EQ(saved, nullptr);
    misc_restoreSnapshot(&record, &saved, &list);
    EXPECT_TRUE(calls.empty());
    cam->sensor->sensor_type = 23;
    misc_restoreSnapshot(&record, &saved, &list);
    EXPECT_EQ(calls, std::vector<int>{1}) << "its siblings re-read the image type";
}

namespace {

// buffering lists the values given to MI_HW_BUFFERING during the call; an empty list means the
// mode must not be touched at all.
struct FlashCase {
    const char *name;
    int on;
    int globalReset;
    std::vector<mi_u32> buffering;
};

void PrintTo(const FlashCase &c, std::ostream *os)
{
    *os << c.name;
}

class Flash : public StillDispatch, public ::testing::WithParamInterface<FlashCase> {};

} // namespace

TEST_P(Flash, WritesAreAppliedAndAppendedAndBufferingFollows)
{
    // Stands in for a module that writes the whole FLASH register. The register starts at 0x0200,
    // which is neither the on value 0x0100 nor the off value 0, so a write that never arrives
    // shows up.
    family.setFlashLamp = [](_mi_sensorControl_t *, int on, mi_regList_t *l) {
        misc_AppendRegListWrite(l, "FLASH", nullptr, on ? 0x0100 : 0, 1);
    };
    stand_in(MISC_Nuvrel);
    describe(22);
    record.still_global_reset = GetParam().globalReset;
    set("FLASH", 0x0200);
    misc_setFlashLamp(&record, GetParam().on, &list);
    EXPECT_EQ(device("FLASH"), GetParam().on ? 0x0100u : 0u);
    ASSERT_EQ(list.count, 1u);
    EXPECT_STREQ(list.items[0].reg_name, "FLASH");
    // The lamp alone sets buffering to 2 when on and 0 when off. With global reset chosen for
    // stills the same lamp write is made, but buffering is left as it was.
    EXPECT_EQ(modeValues(MI_HW_BUFFERING), GetParam().buffering);
}

INSTANTIATE_TEST_SUITE_P(Lamps, Flash,
                         ::testing::Values(FlashCase{"On", 1, 0, {2}}, FlashCase{"Off", 0, 0, {0}},
                                           FlashCase{"GlobalResetLeavesBuffering", 1, 1, {}}),
                         [](const ::testing::TestParamInfo<FlashCase> &info) { return std::string(info.param.name); });
