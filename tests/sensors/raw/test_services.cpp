// The frame-synchronous hold and the services only some families offer:
// which handler each part reaches and what the others answer.
#include "smia_rig.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_services.h"
#include "sensorlib/misc_stream.h"

#include "devicelib/mi_modes.h"

#include <cstring>
#include <string>

namespace {

// Builds description text for one 16-bit read-write CORE register, with one bitfield line under it
// when a name is given. The text ends in a newline, so a caller can append more tab-indented
// bitfield lines to the same register, as the ATOMIC test does for RECORD.
std::string reg_line(const char *name, mi_u32 addr, const char *bitfield = nullptr, mi_u32 mask = 0)
{
    // snprintf cuts off at 159 characters, and a cut line would lose its closing brace and
    // newline. The longest name used here has 44 characters and fits.
    char line[160];
    snprintf(line, sizeof line, "%s = {0x%04X, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n", name, addr);
    std::string s = line;
    if (bitfield) {
        snprintf(line, sizeof line, "\t{ %s, 0x%04X, RW, \"\", \"\"}\n", bitfield, mask);
        s += line;
    }
    return s;
}

// One part with the register and bitfield its hold goes through, and the field's value after a
// hold and after a release. A release is not always zero: part 71 has a two-bit ATOMIC field that
// takes 1 to hold and 2 to release.
struct SyncCase {
    unsigned part;
    const char *reg, *bitfield;
    mi_u32 hold, release;
};

class Sync : public SmiaRig, public ::testing::WithParamInterface<SyncCase> {};

// The same four registers are added for each part, so the name in the list shows which one the
// part's handler picked and not merely which one was there to be found.
TEST_P(Sync, HoldAndReleaseWriteTheFamilysBitfieldIntoTheCallersList)
{
    const SyncCase &c = GetParam();
    describe(c.part, reg_line("CONTROL_MODE_REG", 0x3200, "SYNC", 0x0080) +
                         reg_line("RESET_REG", 0x3202, "SYNC_CHANGES", 0x0100) +
                         reg_line("GROUPED_PARAMETER_HOLD_MASK_CORRUPTED_FRAMES", 0x3204, "GROUPED_PARAMETER_HOLD",
                                  0x0001) +
                         reg_line("CTRL", 0x3206, "ATOMIC", 0x0003));
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    // Step 0 asks for the hold and step 1 for the release. The list is not emptied in between, so
    // its count goes from 1 to 2 and items[step] is the newest entry.
    for (mi_u32 step : {0u, 1u}) {
        misc_sync(cam, step == 0 ? 1 : 0, &list);
        ASSERT_EQ(list.count, step + 1);
        EXPECT_STREQ(list.items[step].reg_name, c.reg);
        EXPECT_STREQ(list.items[step].bitfield_name, c.bitfield);
        // Reads the field back, so a write that was listed but never carried out would fail here.
        EXPECT_EQ(_readRegister(cam, c.reg, c.bitfield, 0), step == 0 ? c.hold : c.release);
    }
    misc_DestroyRegList(&list);
}

INSTANTIATE_TEST_SUITE_P(Parts, Sync,
                         ::testing::Values(SyncCase{3, "CONTROL_MODE_REG", "SYNC", 1, 0},
                                           SyncCase{8, "RESET_REG", "SYNC_CHANGES", 1, 0},
                                           SyncCase{23, "GROUPED_PARAMETER_HOLD_MASK_CORRUPTED_FRAMES",
                                                    "GROUPED_PARAMETER_HOLD", 1, 0},
                                           SyncCase{33, "GROUPED_PARAMETER_HOLD", "", 1, 0},
                                           SyncCase{71, "CTRL", "ATOMIC", 1, 2}));

TEST_F(SmiaRig, SyncOfAPartWithoutAHoldWritesNothing)
{
    describe(5);
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    misc_sync(cam, 1, &list);
    EXPECT_EQ(list.count, 0u);
    misc_DestroyRegList(&list);
}

// The on-chip processor records a group; a hold waits for the last group to
// finish, and a release finishes only a group that is being recorded.
TEST_F(SmiaRig, AtomicGroupWaitsAtMostFiftyMillisecondsForTheLastOne)
{
    // The second string adds RECORD as another bitfield of ATOMIC: FINISH is bit 0x0001 and RECORD
    // bit 0x0002.
    describe(103, reg_line("ATOMIC", 0x3210, "FINISH", 0x0001) + "\t{ RECORD, 0x0002, RW, \"\", \"\"}\n");
    set("ATOMIC", 0x0001); // stuck finishing
    misc_sync(cam, 1, nullptr);
    // FINISH never clears in this set-up, so the wait runs to its limit: fifty sleeps of 1 ms. The
    // null list also shows that the hold needs no list to reach the register.
    EXPECT_EQ(gRig.sleeps, std::vector<int>(50, 1));
    EXPECT_EQ(device("ATOMIC") & 0x0002, 0x0002u) << "recording after all";

    set("ATOMIC", 0x0000);
    misc_sync(cam, 0, nullptr);
    EXPECT_EQ(device("ATOMIC"), 0u) << "nothing recorded: no finish";
    set("ATOMIC", 0x0002);
    // With RECORD set, the same release that left the register at zero above now raises FINISH.
    misc_sync(cam, 0, nullptr);
    EXPECT_EQ(device("ATOMIC") & 0x0001, 0x0001u);
}

struct ZoneCase {
    unsigned part;
    int width, height;
};

class ZoneSize : public SmiaRig, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(ZoneSize, ComesFromTheFirmwareFamilies)
{
    const misc_family_t tarnex{.zoneSize = [](_mi_camera_t *, int *w, int *h) { *w = 16, *h = 8; }};
    const misc_family_t jostel{.zoneSize = [](_mi_camera_t *, int *w, int *h) { *w = 64, *h = 32; }};
    const misc_family_t ulmret{.zoneSize = [](_mi_camera_t *, int *w, int *h) { *w = 8, *h = 8; }};
    // Declared after the handler tables, so the fakes are destroyed before the tables they were
    // given.
    FakeFamily a(MISC_TarnexSOC, tarnex), b(MISC_JostelSOC, jostel), c(MISC_UlmretSOC, ulmret);
    describe(GetParam().part);
    int w = 0, h = 0;
    misc_AWB_ZoneSize(cam, &w, &h);
    EXPECT_EQ(w, GetParam().width);
    EXPECT_EQ(h, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(Parts, ZoneSize,
                         ::testing::Values(ZoneCase{8, 16, 8}, ZoneCase{14, 64, 32}, ZoneCase{20, 8, 8},
                                           ZoneCase{33, 32, 32}));

// In describe(), extra is description text to add and drop names a register to leave out. This
// lets one part be tried with its usual register, with the fallback and with neither.
struct EmbeddedCase {
    unsigned part;
    const char *drop, *extra;
    int answer;
    const char *listed; // REG:BITFIELD of the one write, or null for none
    mi_u32 value;
};

class EmbeddedData : public SmiaRig, public ::testing::WithParamInterface<EmbeddedCase> {};

TEST_P(EmbeddedData, SwitchesThroughTheFamilysRegister)
{
    const EmbeddedCase &c = GetParam();
    describe(c.part, c.extra, c.drop);
    // Seeds a bit that the switch must take out again: the case starts from 0x0100 and expects
    // 0x0001 to be listed, as a write of the whole register.
    if (mi_ExistsRegister(cam, "RESERVED_MFR_3064"))
        set("RESERVED_MFR_3064", 0x0100);
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    EXPECT_EQ(misc_setEmbeddedData(cam, 1, &list), c.answer);
    // An answer of 0 does not imply a write: part 71 answers 0 and lists nothing, while an answer
    // of 8 comes with an empty list as well.
    ASSERT_EQ(list.count, c.listed ? 1u : 0u);
    if (c.listed) {
        EXPECT_EQ(std::string(list.items[0].reg_name) + ":" + list.items[0].bitfield_name, c.listed);
        EXPECT_EQ(list.items[0].value, c.value);
    }
    misc_DestroyRegList(&list);
}

const char kReserved[] = "RESERVED_MFR_3064 = {0x3064, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n";

INSTANTIATE_TEST_SUITE_P(
    Parts, EmbeddedData,
    ::testing::Values(EmbeddedCase{33, "", "", 0, "SMIA_TEST:EMBEDDED_DATA", 1},
                      EmbeddedCase{33, "SMIA_TEST", kReserved, 0, "RESERVED_MFR_3064:", 0x0001},
                      EmbeddedCase{33, "SMIA_TEST", "", 8, nullptr, 0},
                      EmbeddedCase{19, "", "", 0, "SMIA_TEST:EMBEDDED_DATA", 1},
                      EmbeddedCase{71, "", "", 0, nullptr, 0}, EmbeddedCase{5, "", "", 8, nullptr, 0}));

// With a null list the call is a question: it answers 0 for a part that can switch, and SMIA_TEST
// stays at zero although the argument asks for on.
TEST_F(SmiaRig, EmbeddedDataWithoutAListOnlyAnswers)
{
    describe(33);
    EXPECT_EQ(misc_setEmbeddedData(cam, 1, nullptr), 0);
    EXPECT_EQ(device("SMIA_TEST"), 0u);
}

// Global because a handler is a plain function pointer, so the lambda cannot capture a local
// counter.
int gSolvekCalls;

TEST_F(SmiaRig, EmbeddedDataOfAnUnknownPartFollowsTheDescription)
{
    const misc_family_t solvek{.setEmbeddedData = [](_mi_camera_t *, int, mi_regList_t *) {
        ++gSolvekCalls;
        return 0;
    }};
    FakeFamily swap(MISC_SolvekSOC, solvek);
    // Part 0 names no family. The FM_DEBUG_DATA_ENABLE bitfield in the description is what leads
    // the dispatcher to the Solvek handler.
    describe(0, reg_line("OUTPUT_FORMAT_TEST", 0x3220, "FM_DEBUG_DATA_ENABLE", 0x0001));
    gSolvekCalls = 0;
    EXPECT_EQ(misc_setEmbeddedData(cam, 1, nullptr), 0);
    EXPECT_EQ(gSolvekCalls, 1);
}

// State shared with the captureless Kestov handlers: the firmware answer they give, the number of
// detections and the sensor object they hang on the camera.
struct FarLog {
    int running = 0, detects = 0;
    _mi_sensor_t far{};
};
FarLog gFar;

class FarSensors : public SmiaRig {
  protected:
    // Runs before the base class takes the camera down, while cam->sensor can still be reached.
    // The pointer leads into gFar, which has static storage and was not allocated by the
    // description.
    void TearDown() override
    {
        if (cam && cam->sensor)
            cam->sensor->far2_sensor = nullptr; // the fake's, not the description's
        SmiaRig::TearDown();
    }
};

TEST_F(FarSensors, AreLookedForOnlyWhileTheFirmwareRuns)
{
    const misc_family_t kestov{
        .isFirmwareRunning = [](_mi_camera_t *) { return gFar.running; },
        .detectFarSensors = [](_mi_camera_t *c) {
            ++gFar.detects;
            c->sensor->far2_sensor = &gFar.far;
            return 0;
        }};
    FakeFamily swap(MISC_KESTOV2, kestov);
    describe(44);
    // Reset after describe(), so that the counts below start from zero whatever the set-up called.
    gFar = {};
    record.num_cameras = 1;
    EXPECT_EQ(misc_detectFarSensors(&record), 0);
    EXPECT_EQ(gFar.detects, 0);
    EXPECT_TRUE(modeValues(MI_ALLOW_FAR_ACCESS).empty());
    EXPECT_EQ(record.num_cameras, 1);

    // With the firmware running, the same call detects once, sets far access to 0 and raises the
    // camera count from 1 to 2. The first half showed all three untouched.
    gFar.running = 1;
    misc_detectFarSensors(&record);
    EXPECT_EQ(gFar.detects, 1);
    EXPECT_EQ(modeValues(MI_ALLOW_FAR_ACCESS), std::vector<mi_u32>{0});
    EXPECT_EQ(record.num_cameras, 2);
}

// Detection answers 0, as finding nothing is no error, while the other services answer 8. The
// count stays at -1, so a refused call leaves its output alone, and the null outputs are accepted.
TEST_F(SmiaRig, ServicesOfAPartWithoutAFamilyAnswerNeutrally)
{
    describe(5);
    int count = -1;
    EXPECT_EQ(misc_detectFarSensors(&record), 0);
    EXPECT_EQ(misc_getDefects(cam, nullptr, 0, &count), 8);
    EXPECT_EQ(misc_writeDefects(cam, nullptr, 0, nullptr), 8);
    EXPECT_EQ(misc_getHistgramStatVars(&record, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 8);
    EXPECT_EQ(count, -1);
}

} // namespace
