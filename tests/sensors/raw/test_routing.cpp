// Which family each dispatcher hands a part id to, and what the dispatchers
// answer for parts no family serves.
#include "smia_rig.h"

#include "sensorlib/misc_families.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_parts.h"
#include "sensorlib/misc_regcontrol.h"
#include "sensorlib/misc_snapshot.h"
#include "sensorlib/misc_stream.h"

#include "devicelib/mi_imagetypes.h"

namespace {

// Checks which family serves a part in each role and what the public calls answer when none does.
// Two suites ask the router directly. The others describe a part on the rig, or change its id on
// the live sensor, and go through the dispatchers, so they cover the fallback answers too. The
// console tests put a fake family in place of a real one and read back, from a global log, what
// its handler was given.
constexpr std::initializer_list<mi_u32> kGeneric = {27, 33, 34, 41,  42,  43,  48,  50,  51,  52,  57, 59,
                                                    60, 63, 67, 69,  70,  77,  78,  80,  82,  87,  88, 90,
                                                    93, 96, 97, 100, 101, 102, 107, 109, 112, 116, 117};

class Routes : public ::testing::TestWithParam<misc_role> {};

// Every dispatcher these families serve gives them exactly their parts.
TEST_P(Routes, TheSmiaFamiliesGetTheirParts)
{
    // The range runs past the highest listed id, 117, and both checks are equalities, so a missing
    // part fails as surely as an extra one.
    for (mi_u32 part = 0; part < 120; ++part) {
        misc_family f = misc_routeFamily(GetParam(), part);
        EXPECT_EQ(f == MISC_Caldrin, misc_partIn(part, kGeneric)) << part;
        EXPECT_EQ(f == MISC_Ilbrek, part == 25) << part;
    }
}

// A family that drops out of one role shows up here, since the whole id range is repeated for each
// role listed.
INSTANTIATE_TEST_SUITE_P(Roles, Routes,
                         ::testing::Values(MISC_ROLE_REG_CONTROL, MISC_ROLE_PLAY_CAPABLE, MISC_ROLE_VIEWFINDER,
                                           MISC_ROLE_SNAPSHOT_MODE, MISC_ROLE_FLASH_LAMP, MISC_ROLE_SAVE_SNAPSHOT,
                                           MISC_ROLE_RESTORE_SNAPSHOT, MISC_ROLE_TAKE_SNAPSHOT));

// One part can have different families in different roles, so a case names both.
struct RouteCase {
    misc_role role;
    mi_u32 part;
    misc_family family;
};

class StillRoutes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(StillRoutes, DifferFromRoleToRole)
{
    const RouteCase &c = GetParam();
    EXPECT_EQ(misc_routeFamily(c.role, c.part), c.family);
}

// Part 84 goes to Lusten for stills and flash but to Hesnar for the viewfinder. Part 98 has Hesnar
// for stills and Orvask for the viewfinder. Part 35 has a family to save a snapshot but none to
// restore it.
INSTANTIATE_TEST_SUITE_P(
    Parts, StillRoutes,
    ::testing::Values(
        RouteCase{MISC_ROLE_SNAPSHOT_MODE, 8, MISC_TarnexSOC}, RouteCase{MISC_ROLE_SAVE_SNAPSHOT, 8, MISC_NO_FAMILY},
        RouteCase{MISC_ROLE_SAVE_SNAPSHOT, 15, MISC_NO_FAMILY}, RouteCase{MISC_ROLE_SAVE_SNAPSHOT, 35, MISC_CaldrinSOC},
        RouteCase{MISC_ROLE_RESTORE_SNAPSHOT, 35, MISC_NO_FAMILY}, RouteCase{MISC_ROLE_SNAPSHOT_MODE, 84, MISC_Lusten},
        RouteCase{MISC_ROLE_VIEWFINDER, 84, MISC_Hesnar}, RouteCase{MISC_ROLE_SNAPSHOT_MODE, 98, MISC_Hesnar},
        RouteCase{MISC_ROLE_VIEWFINDER, 98, MISC_Orvask}, RouteCase{MISC_ROLE_TAKE_SNAPSHOT, 64, MISC_NO_FAMILY},
        RouteCase{MISC_ROLE_TAKE_SNAPSHOT, 15, MISC_NO_FAMILY}, RouteCase{MISC_ROLE_TAKE_SNAPSHOT, 16, MISC_BexmorSOCJ},
        RouteCase{MISC_ROLE_FLASH_LAMP, 23, MISC_NO_FAMILY}, RouteCase{MISC_ROLE_FLASH_LAMP, 84, MISC_Lusten},
        RouteCase{MISC_ROLE_TAKE_SNAPSHOT, 110, MISC_NO_FAMILY},
        RouteCase{MISC_ROLE_FIRMWARE_STILL, 55, MISC_QuildenSOC},
        RouteCase{MISC_ROLE_FIRMWARE_STILL, 110, MISC_NO_FAMILY},
        RouteCase{MISC_ROLE_FIRMWARE_STILL, 23, MISC_NO_FAMILY}));

// Part 4 has no family in any dispatcher.
TEST_F(SmiaRig, PartsWithoutAFamilyGetTheNeutralAnswers)
{
    describe(4);
    EXPECT_EQ(apply("X_ODD_INC", 3), 0u);
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_EQ(misc_play_capable(cam), 1);
    EXPECT_EQ(misc_is_ViewFinder(cam), 0);
    EXPECT_EQ(misc_saveSnapshot(&record), nullptr);
    // Calls that have no neutral result to give answer 8 for a part without a family, as the crop
    // query below does too.
    EXPECT_EQ(misc_halfPress(&record, 1, nullptr), 8);
    // The old text must be gone afterwards, so a caller never shows stale output when nothing was
    // read.
    char text[8] = "old";
    EXPECT_EQ(misc_pollDebugOutput(&record, text, sizeof text, 0), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(misc_getDvsCrop(&record, nullptr, 0, nullptr, nullptr), 8);
    int w = 0, h = 0;
    misc_AWB_ZoneSize(cam, &w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    unsigned char frame[16];
    // Both entries point at one frame, since the grabs are counted and their contents do not
    // matter.
    unsigned char *buffers[] = {frame, frame};
    int taken = 0;
    frameBytes(16);
    EXPECT_EQ(misc_takeSnapshot(&record, buffers, 16, nullptr, 2, &taken, nullptr, 0), 0);
    EXPECT_EQ(gRig.grabCalls, 2) << "the generic grab";
    // Playing is allowed by default for a part without a family, but not over the null transport.
    cam->transport_type = MI_TRANSPORT_NULL;
    EXPECT_EQ(misc_play_capable(cam), 0);
}

// Asking without a list only tells whether the Lock command applies.
TEST_F(SmiaRig, HalfPressIsOfferedForThePartsThatHaveIt)
{
    describe(55);
    // The null list makes this a question: 0 means the part has the command, 8 that it does not.
    EXPECT_EQ(misc_halfPress(&record, 1, nullptr), 0);
    cam->sensor->sensor_type = 62;
    EXPECT_EQ(misc_halfPress(&record, 1, nullptr), 8);
}

TEST_F(SmiaRig, ViewFinderByDefaultFromSevenTo117)
{
    // Part 11 gets the default answer of 1. Part 117 is still in the range, but its own family
    // answers from the resolution. Parts 6 and 118 lie just outside and get 0.
    describe(11);
    EXPECT_EQ(misc_is_ViewFinder(cam), 1);
    cam->sensor->sensor_type = 117;
    EXPECT_EQ(misc_is_ViewFinder(cam), 0) << "the generic family: full resolution";
    cam->sensor->sensor_type = 118;
    EXPECT_EQ(misc_is_ViewFinder(cam), 0);
    cam->sensor->sensor_type = 6;
    EXPECT_EQ(misc_is_ViewFinder(cam), 0);
}

struct JpegCase {
    mi_u32 part;
    mi_u32 imageType;
    mi_u32 transport;
    // 0 accepts the frame as it is, 16 refuses it.
    int answer;
};

class JpegHeader : public SmiaRig, public ::testing::WithParamInterface<JpegCase> {};

TEST_P(JpegHeader, OnlyTheImageFileAndPlugInsPassJpegUnchanged)
{
    const JpegCase &c = GetParam();
    describe(c.part);
    cam->sensor->image_type = c.imageType;
    cam->transport_type = c.transport;
    unsigned char frame[4] = {1, 2, 3, 4};
    int size = 4;
    // Size and last byte are checked in both outcomes, because neither a refusal nor an acceptance
    // may alter the frame.
    EXPECT_EQ(misc_insertJpegHeader(&record, frame, &size, nullptr), c.answer);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(frame[3], 4);
}

// The image type must be JPEG in any case. Over USB parts 36 and 0 then pass and 27 does not,
// while the plug-in transport lets part 90 through.
INSTANTIATE_TEST_SUITE_P(Parts, JpegHeader,
                         ::testing::Values(JpegCase{27, MI_JPEG, MI_TRANSPORT_USB, 16},
                                           JpegCase{36, MI_JPEG, MI_TRANSPORT_USB, 0},
                                           JpegCase{0, MI_JPEG, MI_TRANSPORT_USB, 0},
                                           JpegCase{36, MI_BAYER_10, MI_TRANSPORT_USB, 16},
                                           JpegCase{90, MI_JPEG, MI_TRANSPORT_PLUGIN, 0},
                                           JpegCase{90, MI_BAYER_10, MI_TRANSPORT_PLUGIN, 16}));

struct SkipCase {
    mi_u32 part;
    mi_u32 readMode; // X_ODD_INC in bits 6 to 8, Y_ODD_INC in bits 0 to 5
    int rows, cols;
};

class Skip : public SmiaRig, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(Skip, FromTheOddIncrementsOfTheFirmwareSensors)
{
    const SkipCase &c = GetParam();
    describe(c.part);
    set("READ_MODE", c.readMode);
    // Starting from 0 shows that the call writes both results, even when there is no skip and the
    // answer is 1.
    int rows = 0, cols = 0;
    misc_getSkip(&record, &rows, &cols);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(cols, c.cols);
}

// 0x00C3 holds 3 in both fields, and (3 + 1) / 2 gives a skip of 2 each way. 0x0043 has 3 for the
// rows and 1 for the columns, so 2 and 1. 0x0145 holds 5 twice and falls back to 1. Parts 27 and 4
// give 1 whatever the register holds.
INSTANTIATE_TEST_SUITE_P(Parts, Skip,
                         ::testing::Values(SkipCase{23, 0x00C3, 2, 2}, SkipCase{23, 0x0041, 1, 1},
                                           SkipCase{23, 0x0145, 1, 1}, SkipCase{38, 0x0043, 2, 1},
                                           SkipCase{27, 0x00C3, 1, 1}, SkipCase{4, 0x00C3, 1, 1}));

TEST_F(SmiaRig, DebugOutputWhereTheConsoleRegisterExists)
{
    describe(27);
    EXPECT_EQ(misc_hasDebugOutput(&record), 0);
    cam->sensor->sensor_type = 71;
    EXPECT_EQ(misc_hasDebugOutput(&record), 1);
    // The rig is torn down and built again by hand so that a second description, with the console
    // register added, can be loaded within one test.
    TearDown();
    SetUp();
    // Part 4 has no family, so the register in its description is what makes the answer 1.
    describe(4, "CON_BUF_0 = {0x4000, CORE, 0xFFFF, RO, 0x0000, \"\", \"\"}\n");
    EXPECT_EQ(misc_hasDebugOutput(&record), 1);
}

struct ConsoleLog {
    int calls = 0;
    // The start values are ones the handler would not record in these cases, so a field left
    // unwritten stands out.
    char firstSeen = '?';
    int size = 0, advance = -1;
};
// The handler is a plain function without a context of its own, so it logs to a global, which the
// test resets before its call.
ConsoleLog gConsole;

int fake_console(_mi_sensorControl_t *, char *text, int size, int advance)
{
    ++gConsole.calls;
    // The first character is noted before the text is overwritten, to show that the dispatcher had
    // already cleared it.
    gConsole.firstSeen = text[0];
    gConsole.size = size;
    gConsole.advance = advance;
    snprintf(text, static_cast<size_t>(size), "boot");
    // The 4 is the length of "boot", and the dispatcher must hand it back unchanged.
    return 4;
}

struct ConsoleCase {
    unsigned part;
    const char *extra;
    int calls;
};

class DebugConsole : public SmiaRig, public ::testing::WithParamInterface<ConsoleCase> {};

TEST_P(DebugConsole, ReachesTheCoprocessorReaderWithTheTextCleared)
{
    const ConsoleCase &c = GetParam();
    describe(c.part, c.extra);
    // Just one handler is named, so the rest of the family's entries are null while it is swapped
    // in.
    const misc_family_t fake{.pollDebugOutput = fake_console};
    FakeFamily swap(MISC_ZAMHD, fake);
    gConsole = {};
    char text[16] = "old";
    EXPECT_EQ(misc_pollDebugOutput(&record, text, sizeof text, 1), c.calls ? 4 : 0);
    EXPECT_EQ(gConsole.calls, c.calls);
    if (c.calls) {
        EXPECT_EQ(gConsole.firstSeen, '\0');
        EXPECT_EQ(gConsole.size, 16);
        EXPECT_EQ(gConsole.advance, 1);
        EXPECT_STREQ(text, "boot");
    } else {
        EXPECT_STREQ(text, "");
    }
}

// Parts 71 and 110 reach the reader by their id, part 4 by its console register. Part 27 has
// neither, so the handler must stay uncalled.
INSTANTIATE_TEST_SUITE_P(Parts, DebugConsole,
                         ::testing::Values(ConsoleCase{71, "", 1}, ConsoleCase{110, "", 1},
                                           ConsoleCase{4, "CON_BUF_0 = {0x4000, CORE, 0xFFFF, RO, 0x0000, \"\", \"\"}\n", 1},
                                           ConsoleCase{27, "", 0}));

TEST_F(SmiaRig, DebugConsoleNeedsARecordWithADescription)
{
    char text[4] = "old";
    // Without a record there is nothing to look up, but the text is still cleared.
    EXPECT_EQ(misc_pollDebugOutput(nullptr, text, sizeof text, 0), 0);
    EXPECT_STREQ(text, "");
}

} // namespace
