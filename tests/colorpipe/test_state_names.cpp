// Name look-ups of the state store and the states that scripts and presets
// make up for themselves.
#include "pipe_rig.h"

#include "devicelib/mi_ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks how state names and ids map to each other, and how a pipe keeps states whose names are
// not in its table. Str2State and State2Str are first tried on chosen rows, then every row of
// State is looked up. The user state tests write by name and read back by name, id and index, with
// the reports of the rig showing whether a callback took place. Tests that need no camera use the
// rig without calling created().
struct NameCase {
    const char *name;
    int state;
};

class Str2StateCase : public ::testing::TestWithParam<NameCase> {};

TEST_P(Str2StateCase, AnswersTheFirstRowOfTheName)
{
    CColorPipe pipe;
    EXPECT_EQ(pipe.Str2State(GetParam().name), GetParam().state);
}

// Case is ignored, but the rest must match exactly: a leading or trailing space, a missing full
// stop or a shortened name gives 0. The id 430 is OBSOLETE_STATE, which many retired names share.
INSTANTIATE_TEST_SUITE_P(Names, Str2StateCase,
                         ::testing::Values(NameCase{"Capture State", 387}, NameCase{"capture mode", 387},
                                           NameCase{"CAPTURE mode", 387}, NameCase{" Capture State", 0},
                                           NameCase{"Capture State ", 0}, NameCase{"Capture", 0},
                                           NameCase{"Lens 3 Curve Blue", 279},
                                           NameCase{"Chroma Filter Absolute Add Corners", 315},
                                           NameCase{"jpeg quality (1-100)", 177},
                                           NameCase{"Detect Lens Shading Req.", 374},
                                           NameCase{"Detect Lens Shading Req", 0}, NameCase{"Gb-B Swap", 11},
                                           NameCase{"Save RAW TIFF", 430}, NameCase{"Lens Correction Blu Ver P6 Y", 430},
                                           NameCase{"WB Custom Led m22", 430}, NameCase{"", 0}));

struct ReportCase {
    int state;
    const char *name;
};

class State2StrCase : public ::testing::TestWithParam<ReportCase> {};

TEST_P(State2StrCase, ReportsTheFirstNameOfTheId)
{
    EXPECT_STREQ(CColorPipe::State2Str(static_cast<TState>(GetParam().state)), GetParam().name);
}

// An id with several names reports the first in the table, so 387 answers Capture Mode although
// Capture State finds it too. Ids without a row, such as 370 and 443, get a placeholder instead of
// a null pointer.
INSTANTIATE_TEST_SUITE_P(Ids, State2StrCase,
                         ::testing::Values(ReportCase{387, "Capture Mode"}, ReportCase{205, "Orlesk6"},
                                           ReportCase{10, "CFA Pattern"}, ReportCase{370, "<unknown state>"},
                                           ReportCase{443, "<unknown state>"}, ReportCase{430, "Save RAW TIFF"},
                                           ReportCase{439, "WB Custom m12"}, ReportCase{347, "<user-defined>"}));

std::string lowered(const char *name)
{
    std::string s(name);
    // The cast to unsigned char keeps bytes above 127 from reaching the conversion as negative
    // numbers.
    for (char &c : s)
        c = static_cast<char>(osal_tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(StateTable, EveryNameFindsTheIdOfItsFirstRowInAnyCase)
{
    CColorPipe pipe;
    // The row count is pinned, as is the number of obsolete rows below, so adding or retiring a
    // name means updating these figures.
    ASSERT_EQ(sizeof State / sizeof State[0], 605u);
    int obsolete = 0;
    for (const TStateName &row : State) {
        // The expected id comes from a plain scan from the top, independent of the look-up under
        // test. A row at least matches itself, so -1 does not survive the loop.
        int first = -1;
        for (const TStateName &other : State)
            if (lowered(other.name) == lowered(row.name)) {
                first = other.id;
                break;
            }
        EXPECT_EQ(pipe.Str2State(row.name), first) << row.name;
        EXPECT_EQ(pipe.Str2State(lowered(row.name).c_str()), first) << row.name;
        // The comparison adds 1 for an obsolete row and 0 otherwise.
        obsolete += row.id == OBSOLETE_STATE;
    }
    EXPECT_EQ(obsolete, 142);
}

TEST(UserStates, AnUnknownIntegerNameBecomesALowerCasedStateWithoutCallback)
{
    PipeRig rig;
    rig.pipe.SetState("My Preset Counter", 12);
    EXPECT_TRUE(rig.reports().empty());
    EXPECT_EQ(rig.pipe.GetState("MY PRESET COUNTER"), 12);
    EXPECT_EQ(rig.pipe.Str2State("my preset Counter"), USER_DEFINED);
    // The second argument is an index among the user states of that kind. Only one was made, so 0
    // finds it, in lower case, and 1 lies past the end.
    EXPECT_STREQ(rig.pipe.State2Str(USER_DEFINED, 0), "my preset counter");
    EXPECT_STREQ(rig.pipe.State2Str(USER_DEFINED, 1), "");
    EXPECT_STREQ(rig.pipe.GetStateStr("My Preset Counter"), "");
    // A second write in another spelling must reach the same state, and still without a report.
    rig.pipe.SetState("my preset counter", 13);
    EXPECT_EQ(rig.pipe.GetState("My Preset Counter"), 13);
    EXPECT_TRUE(rig.reports().empty());
}

TEST(UserStates, AnUnknownTextNameBecomesATextStateThatReadsZeroAsInteger)
{
    PipeRig rig;
    rig.pipe.SetStateStr("Last Preset", "Demo Init");
    EXPECT_TRUE(rig.reports().empty());
    EXPECT_STREQ(rig.pipe.GetStateStr("LAST PRESET"), "Demo Init");
    // Text states have an id of their own, separate from that of integer states, so the kind of a
    // user state can be told from its name alone.
    EXPECT_EQ(rig.pipe.Str2State("last preset"), USER_DEFINED_STRING);
    EXPECT_STREQ(rig.pipe.State2Str(USER_DEFINED_STRING, 0), "last preset");
    EXPECT_EQ(rig.pipe.GetState("Last Preset"), 0);
    // An integer write to a text state's name only reports the text state.
    rig.pipe.SetState("Last Preset", 5);
    EXPECT_EQ(rig.reports(), (std::vector<StateReport>{{USER_DEFINED_STRING, 5}}));
    EXPECT_STREQ(rig.pipe.GetStateStr("Last Preset"), "Demo Init");
}

TEST(UserStates, SurviveTheReturnToDefaultsAndAnotherCamera)
{
    PipeRig first;
    first.created();
    first.pipe.SetState("Counter", 4);
    first.pipe.SetStateStr("Note", "kept");
    first.pipe.SetState(GAMMA_CORRECTION, 70);
    // Creating again with the same record must not reset anything; only a different record brings
    // the gamma back from 70 to its default of 45.
    first.pipe.Create(&first.record);
    EXPECT_EQ(first.pipe.GetState(GAMMA_CORRECTION), 70) << "the same camera keeps its states";

    PipeRig second;
    first.pipe.Create(&second.record);
    EXPECT_EQ(first.pipe.GetState(GAMMA_CORRECTION), 45) << "another camera starts from the defaults";
    EXPECT_EQ(first.pipe.GetState("counter"), 4);
    EXPECT_STREQ(first.pipe.GetStateStr("note"), "kept");
    first.pipe.InitializeState();
    EXPECT_EQ(first.pipe.GetState("counter"), 4);
    // The pipe is now attached to the record of second, which is destroyed before first because it
    // was declared later. It is released here while that record still exists.
    first.pipe.Destroy();
}

TEST(UserStates, ObsoleteNamesAreAcceptedAndIgnored)
{
    PipeRig rig;
    // Old scripts may still write retired names. The write must neither fail over to a new user
    // state nor raise a report, and reading the name gives 0.
    rig.pipe.SetState("Save RAW TIFF", 1);
    rig.pipe.SetStateStr("Postview Overlay", "1");
    EXPECT_TRUE(rig.reports().empty());
    EXPECT_EQ(rig.pipe.GetState("Save RAW TIFF"), 0);
    EXPECT_EQ(rig.pipe.Str2State("Save RAW TIFF"), OBSOLETE_STATE) << "no user state was made of it";
    EXPECT_STREQ(rig.pipe.State2Str(USER_DEFINED, 0), "");
}

} // namespace
