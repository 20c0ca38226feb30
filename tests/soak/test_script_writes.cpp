// How the soak counts the script's register writes: a refused write is
// excused only by a fault put on the board over its span, and a chip that
// reads otherwise than the last write only by a still, whose end puts back
// what it saved.
#include "register_script.h"

#include "devicelib/mi_errors.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Plugged in, with 2 unplugs, 7 dropped grabs and 4 failed transfers behind it. The counts are not
// zero, so a case passes only if faults are judged by what changed over the span.
constexpr FaultMark kQuiet{false, 2, 7, 4};

// One write: its result, the board's marks around it and the verdict expected.
struct RefusalCase {
    const char *name;
    int result;
    FaultMark start, end;
    WriteEnd want;
};

// Lets GoogleTest name the case in a failure instead of dumping its bytes.
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScriptWrite : public ::testing::TestWithParam<RefusalCase> {};

// Stills as the script sees them: the fifth running, before it (four
// started, none running) and after it, with its put-back written or still
// waiting for the board.
constexpr StillMark kBefore{false, 4, false};
// The count rises as a still starts, not as it ends, so it is 5 both here and in kAfter.
constexpr StillMark kHeld{true, 5, false};
constexpr StillMark kAfter{false, 5, false};
constexpr StillMark kAfterPutBackDue{false, 5, true};

// Two spans, the write's and the later read's, because a still over either one can matter.
struct ReadCase {
    const char *name;
    bool same;
    StillMark writeStart, writeEnd, readStart, readEnd;
    ReadBack want;
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScriptReadBack : public ::testing::TestWithParam<ReadCase> {};

} // namespace

// Outside the unnamed namespace, beside the enum's own scope, where GoogleTest's
// argument-dependent lookup finds it.
static void PrintTo(WriteEnd end, std::ostream *os)
{
    *os << (end == WriteEnd::Held ? "held" : end == WriteEnd::Excused ? "excused" : "refused");
}

static void PrintTo(ReadBack read, std::ostream *os)
{
    *os << (read == ReadBack::Kept ? "kept" : read == ReadBack::Excused ? "excused" : "undone");
}

TEST_P(ScriptWrite, IsRefusedOnlyUnderAFaultOverItsSpan)
{
    const RefusalCase &c = GetParam();
    EXPECT_EQ(write_end(c.result, c.start, c.end), c.want);
}

// Each case changes one thing from kQuiet or holds the board unplugged throughout. A third count
// going from 7 to 8 is a dropped grab, which excuses no register write; a fourth going from 4 to 5
// is a failed transfer, which does. The first case shows that a write that succeeded is held even
// under a fault.
INSTANTIATE_TEST_SUITE_P(
    Spans, ScriptWrite,
    ::testing::Values(
        RefusalCase{"HeldUnderAFault", MI_CAMERA_SUCCESS, kQuiet, {true, 3, 7, 4}, WriteEnd::Held},
        RefusalCase{"RefusedWithTheBoardUntouched", MI_CAMERA_ERROR, kQuiet, kQuiet, WriteEnd::Refused},
        RefusalCase{"RefusedAfterADroppedGrabOnly", MI_CAMERA_ERROR, kQuiet, {false, 2, 8, 4}, WriteEnd::Refused},
        RefusalCase{"RefusedWhileUnplugged", MI_CAMERA_ERROR, {true, 2, 7, 4}, {true, 2, 7, 4}, WriteEnd::Excused},
        RefusalCase{"RefusedAcrossAnUnplugAndReplug", MI_CAMERA_ERROR, kQuiet, {false, 3, 7, 4}, WriteEnd::Excused},
        RefusalCase{"RefusedAfterAFailedTransfer", MI_I2C_TIMEOUT, kQuiet, {false, 2, 7, 5}, WriteEnd::Excused}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

TEST_P(ScriptReadBack, DiffersOnlyWhereAStillPutsBackWhatItSaved)
{
    const ReadCase &c = GetParam();
    EXPECT_EQ(read_back(c.same, c.writeStart, c.writeEnd, c.readStart, c.readEnd), c.want);
}

// An excuse needs a still during the write, or one begun after it that is running or has its
// put-back due around the read. A put-back already due when the write was made therefore excuses
// nothing: started stays at 5. In the last case started goes from 4 to 5, but that still is over
// and its put-back written, so the chip should hold the script's value again and a difference is
// Undone.
INSTANTIATE_TEST_SUITE_P(
    Spans, ScriptReadBack,
    ::testing::Values(
        ReadCase{"TheSameWithAStillHeld", true, kHeld, kHeld, kHeld, kHeld, ReadBack::Kept},
        ReadCase{"OtherwiseWithNoStillAround", false, kBefore, kBefore, kBefore, kBefore, ReadBack::Undone},
        ReadCase{"WrittenWhileAStillWasHeld", false, kHeld, kHeld, kAfter, kAfter, ReadBack::Excused},
        ReadCase{"WrittenAsAStillBegan", false, kBefore, kHeld, kAfter, kAfter, ReadBack::Excused},
        ReadCase{"WrittenAsAStillEnded", false, kHeld, kAfter, kAfter, kAfter, ReadBack::Excused},
        ReadCase{"WrittenAfterAStillsEnd", false, kAfter, kAfter, kAfter, kAfter, ReadBack::Undone},
        ReadCase{"WrittenAfterAStillsEndWhileItsPutBackWaited", false, kAfterPutBackDue, kAfterPutBackDue,
                 kAfterPutBackDue, kAfter, ReadBack::Undone},
        ReadCase{"ReadWhileALaterStillIsHeld", false, kBefore, kBefore, kHeld, kHeld, ReadBack::Excused},
        ReadCase{"ReadAsALaterStillBegan", false, kBefore, kBefore, kBefore, kHeld, ReadBack::Excused},
        ReadCase{"ReadWhileALaterStillsPutBackWaits", false, kBefore, kBefore, kAfterPutBackDue, kAfterPutBackDue,
                 ReadBack::Excused},
        ReadCase{"ReadAfterALaterStillPutItBack", false, kBefore, kBefore, kAfter, kAfter, ReadBack::Undone}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });
