// How the soak counts a still that ended: a failure told to the user is
// excused only by a fault put on the board over the still's span.
#include "snapshot_driver.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Drives still_end through a table of cases, one test per row. A row holds whether the still was
// saved, whether a failure was told, the fault marks at its start and end, and the wanted verdict.
// The rows fix an order: a saved still is Saved even under a fault, and one neither saved nor told
// is Lost even under a fault, so the marks decide only between Failed and Excused.
struct EndCase {
    const char *name;
    bool saved, told;
    FaultMark start, end;
    StillEnd want;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of EndCase;
// without it a failing row would be printed as raw bytes.
void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.name;
}

class StillEnding : public ::testing::TestWithParam<EndCase> {};

// The numbers are arbitrary but differ from each other, and most rows change one member: {false,
// 3, 7, 4} moves only the second, so that member alone must excuse the failure.
constexpr FaultMark kQuietMark{false, 2, 7, 4};

} // namespace

TEST_P(StillEnding, IsExcusedOnlyByAFaultOverItsSpan)
{
    const EndCase &c = GetParam();
    EXPECT_EQ(still_end(c.saved, c.told, c.start, c.end), c.want);
}

// In ToldWhileUnpluggedAtItsStart the three numbers are equal at both ends, so the flag in the
// start mark has to excuse by itself. The names become test name suffixes, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Spans, StillEnding,
    ::testing::Values(EndCase{"SavedUnderAFault", true, false, kQuietMark, {true, 3, 9, 5}, StillEnd::Saved},
                      EndCase{"ToldWithTheBoardUntouched", false, true, kQuietMark, kQuietMark, StillEnd::Failed},
                      EndCase{"ToldAfterAnUnplugAndReplugWithinIt", false, true, kQuietMark, {false, 3, 7, 4},
                              StillEnd::Excused},
                      EndCase{"ToldWhileUnpluggedAtItsStart", false, true, {true, 2, 7, 4}, {false, 2, 7, 4},
                              StillEnd::Excused},
                      EndCase{"ToldWhileUnpluggedAtItsEnd", false, true, kQuietMark, {true, 3, 7, 4},
                              StillEnd::Excused},
                      EndCase{"ToldAfterADroppedGrab", false, true, kQuietMark, {false, 2, 8, 4}, StillEnd::Excused},
                      EndCase{"ToldAfterAFailedTransfer", false, true, kQuietMark, {false, 2, 7, 5},
                              StillEnd::Excused},
                      EndCase{"UntoldUnderAFault", false, false, kQuietMark, {false, 2, 8, 4}, StillEnd::Lost},
                      EndCase{"UntoldWithTheBoardUntouched", false, false, kQuietMark, kQuietMark, StillEnd::Lost}),
    [](const ::testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });
