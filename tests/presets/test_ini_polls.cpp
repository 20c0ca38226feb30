// Polls and DELAY: reads scripted through the host's read slots, sleeps
// recorded instead of taken, and the values each poll hands to the trace.
#include "preset_fixture.h"

#include "camera/value_text.h"
#include "presets/ini_stop.h"

#include <numeric>

namespace {

// Drives POLL_REG, POLL_VAR, POLL_FIELD and DELAY lines without hardware or real waiting. The
// fixture puts its own functions in the host's read and trace slots and in the preset's sleep
// pointer; each read takes the next scripted value and is logged, and the log's length is the
// position in the script. A poll goes on while its condition holds, pausing between reads, and the
// trace slot receives the values it saw. The derived fixtures reuse this for malformed lines, for
// long polls ended by a stop request, and for the limits of DELAY.
struct Read {
    int space;
    unsigned page, address;
};

class IniPolls : public PresetTest {
  protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        load("presets/nv1040_cond.sdat");
        recordWrites();
        state.GetRegisterAddr = ReadAddr;
        state.GetRegister = ReadName;
        state.PollNotice = Trace;
        ini->m_pfnSleep = Sleeper;
        // The list is static because the sleep function gets no host pointer, so it outlives a
        // test and has to be emptied here.
        g_sleeps.clear();
    }
    // The next reads answer these values in turn, then the last one again.
    void script(std::vector<unsigned> v) { values = std::move(v); }
    unsigned next()
    {
        // The index is the number of reads logged so far, held at the last value: with {1, 0} the
        // third read gives 0 again. Callers must therefore log the read after calling this, or the
        // first value would be skipped. An empty script gives 0.
        unsigned v = values.empty() ? 0 : values[std::min(reads.size(), values.size() - 1)];
        return v;
    }
    static unsigned ReadAddr(void *host, int space, unsigned page, unsigned address, int, int)
    {
        auto *t = static_cast<IniPolls *>(self(host));
        unsigned v = t->next();
        t->reads.push_back({space, page, address});
        return v;
    }
    static unsigned ReadName(void *host, const char *, int)
    {
        // The cast is valid because the host pointer leads back to the running fixture, which is
        // an IniPolls or derived from it.
        auto *t = static_cast<IniPolls *>(self(host));
        unsigned v = t->next();
        // A read by name has no address to log, but the entry is still needed to move the script
        // on; space -1 marks it.
        t->reads.push_back({-1, 0, 0});
        return v;
    }
    static void Trace(void *host, const char *name, unsigned mask, const unsigned *v, int count)
    {
        auto *t = static_cast<IniPolls *>(self(host));
        // Building a std::string from a null pointer is undefined, so a null name gets a visible
        // text instead.
        t->traceName = name ? name : "(null)";
        t->traceMask = mask;
        // assign replaces the earlier contents, so after several polls this holds the values of
        // the last one.
        t->traced.assign(v, v + count);
    }
    static void Sleeper(uint32_t ms) { g_sleeps.push_back(ms); }

    std::vector<unsigned> values;
    std::vector<Read> reads;
    std::string traceName;
    unsigned traceMask = 0;
    std::vector<unsigned> traced;
    static inline std::vector<uint32_t> g_sleeps;
};

TEST_F(IniPolls, PollRegStopsAtTheFirstValueThatEndsTheCondition)
{
    script({5, 3, 0, 7});
    // The condition says when to keep waiting: 5 and 3 satisfy !=0 and are each followed by a
    // pause, 0 ends the poll, and the scripted 7 is never read.
    EXPECT_EQ(run("[Main]\nPOLL_REG=0x3400,0xFFFF,!=0,DELAY=10,TIMEOUT=50\n"), MI_INI_SUCCESS);
    EXPECT_EQ(traced, (std::vector<unsigned>{5, 3, 0}));
    EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{10, 10}));
    EXPECT_EQ(traceName, "SEQ_CMD");
    EXPECT_EQ(traceMask, 0xFFFFu);
    EXPECT_EQ(begins, ends);
    EXPECT_TRUE(messages.empty());
}

TEST_F(IniPolls, PageFormPollsThatPageAndLeavesItCurrent)
{
    script({0});
    // The REG line names no page, so its write landing on page 1 shows that the poll's page stays
    // selected for later lines.
    EXPECT_EQ(run("[Main]\nPOLL_REG=1,0x3400,0xFFFF,!=0,DELAY=10,TIMEOUT=50\nREG=0x3000,9\n"), MI_INI_SUCCESS);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].page, 1u);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].page, 1u);
}

TEST_F(IniPolls, MaskedValueIsShiftedDown)
{
    script({0x0200, 0});
    // 0x0200 & 0x0300 moved down 8 bits is 2, which is what the condition compares and the trace
    // receives; compared unshifted, ==2 would fail at the first read.
    EXPECT_EQ(run("[Main]\nPOLL_REG=0x3402,0x0300,==2,DELAY=1,TIMEOUT=5\n"), MI_INI_SUCCESS);
    EXPECT_EQ(traced, (std::vector<unsigned>{2, 0}));
}

TEST_F(IniPolls, TimeoutZeroReadsOnceAndSucceedsTimeoutOneTimesOutAtOnce)
{
    script({1});
    // The value still satisfies !=0 after the single read, yet TIMEOUT=0 reports nothing.
    EXPECT_EQ(run("[Main]\nPOLL_REG=0x3400,0xFFFF,!=0,DELAY=10,TIMEOUT=0\n"), MI_INI_SUCCESS);
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_TRUE(messages.empty());
    // Emptying the log also rewinds the script, since its position is the log's length.
    reads.clear();
    // The answer to the timeout message decides the outcome: this one makes the run fail, while
    // the timeout in the next test leaves the fixture's answer alone and succeeds.
    answer = 2; // Cancel
    EXPECT_EQ(run("[Main]\nPOLL_REG=0x3400,0xFFFF,!=0,DELAY=10,TIMEOUT=1\n"), MI_INI_LOAD_ERROR);
    EXPECT_EQ(reads.size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("POLL_REG timed out\n\nPOLL_REG=", 0), 0u);
    EXPECT_EQ(traced, (std::vector<unsigned>{1}));
    // TIMEOUT counts reads, and no pause follows the last one, so a single read means no sleep at
    // all.
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(begins, ends);
}

TEST_F(IniPolls, HeldConditionTimesOutAfterTimeoutReads)
{
    script({1});
    EXPECT_EQ(run("[Main]\nPOLL_VAR=1,4,0xFF,>0,delay=2,timeout=4\n"), MI_INI_SUCCESS);
    EXPECT_EQ(traced.size(), 4u);
    // Four reads have three gaps between them, and the pause is taken in the gaps. The lower-case
    // option names on the line are accepted as well.
    EXPECT_EQ(g_sleeps.size(), 3u);
    EXPECT_EQ(traceName, "STATUS_VAR");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("POLL_VAR timed out\n\n", 0), 0u);
}

TEST_F(IniPolls, LongestWaitIsAccepted)
{
    script({1, 0});
    EXPECT_EQ(run("[Main]\nPOLL_REG=0x3400,0xFFFF,!=0,DELAY=5000,TIMEOUT=120\n"), MI_INI_SUCCESS);
    // The braces make a list of one element, 5000; parentheses would make a vector of 5000 zeros.
    EXPECT_EQ(g_sleeps, std::vector<uint32_t>{5000});
    EXPECT_TRUE(messages.empty());
}

TEST_F(IniPolls, ConditionWithoutOperatorIsFalseAtOnce)
{
    script({5});
    // The value read equals the bare 5, but without an operator nothing is compared, so the poll
    // ends after one read and does not time out.
    EXPECT_EQ(run("[Main]\nPOLL_VAR=1,4,0xFF,5,DELAY=1,TIMEOUT=9\n"), MI_INI_SUCCESS);
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(IniPolls, BothPollFieldFormsAreTheSamePoll)
{
    script({4, 0});
    EXPECT_EQ(run("[Main]\nPOLL_FIELD=SEQ_CMD!=0,DELAY=5,TIMEOUT=200\n"), MI_INI_SUCCESS);
    std::vector<unsigned> first = traced;
    // Without this the second poll would start at the script's final 0 and trace one value instead
    // of two.
    reads.clear();
    EXPECT_EQ(run("[Main]\nPOLL_FIELD=SEQ_CMD,!=0,DELAY=5,TIMEOUT=200\n"), MI_INI_SUCCESS);
    EXPECT_EQ(traced, first);
    EXPECT_EQ(traced, (std::vector<unsigned>{4, 0}));
    EXPECT_EQ(traceName, "SEQ_CMD");
    // A poll of a whole register by name hands the trace a mask of 0, while a poll of a bitfield
    // hands it the field's mask.
    EXPECT_EQ(traceMask, 0u);
}

TEST_F(IniPolls, PollFieldReadsTheBitfield)
{
    script({0x0300, 0x0100});
    EXPECT_EQ(run("[Main]\nPOLL_FIELD=MODE,FIELD==3,DELAY=5,TIMEOUT=20\n"), MI_INI_SUCCESS);
    EXPECT_EQ(traced, (std::vector<unsigned>{3, 1}));
    EXPECT_EQ(traceMask, 0x0300u);
}

struct BadPoll {
    const char *name;
    const char *line;
    const char *message;
    const char *after = nullptr; // what follows the line, when anything does
};

void PrintTo(const BadPoll &c, std::ostream *os)
{
    *os << c.name;
}

class BadPolls : public IniPolls, public ::testing::WithParamInterface<BadPoll> {};

// A bad line reads nothing and reports its own text followed by the line.
TEST_P(BadPolls, AreReportedWithoutReading)
{
    std::string line = GetParam().line;
    EXPECT_EQ(run("[Main]\n" + line + "\n"), MI_INI_SUCCESS);
    // The line has to be rejected before its first read, so a bad option at the end of it must
    // also be found in advance.
    EXPECT_TRUE(reads.empty());
    ASSERT_EQ(messages.size(), 1u);
    std::string expected = std::string(GetParam().message) + line + (GetParam().after ? GetParam().after : "");
    EXPECT_EQ(messages[0].rfind(expected + "\n\nFile:  ", 0), 0u) << messages[0];
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadPolls,
    ::testing::Values(
        // Four commas before DELAY: 0x3400 is taken as the page and no
        // TIMEOUT is left.
        BadPoll{"OptionOrderTrap", "POLL_REG=0x3400,0xFFFF,!=0,TIMEOUT=50,DELAY=10", "POLL_REG Syntax error:\n\n"},
        BadPoll{"BadPage", "POLL_REG=x1,0x3400,0xFFFF,!=0,DELAY=10,TIMEOUT=5", "Invalid Address Space:\n\n"},
        BadPoll{"BadMask", "POLL_REG=0x3400,0xFFZZ,!=0,DELAY=10,TIMEOUT=5", "Invalid value in POLL_REG:\n\n"},
        BadPoll{"NegativeTimeout", "POLL_REG=0x3400,0xFFFF,!=0,DELAY=10,TIMEOUT=-1", "Invalid value in POLL_REG:\n\n"},
        BadPoll{"NegativeDelay", "POLL_VAR=1,4,0xFF,!=0,DELAY=-5,TIMEOUT=3", "Invalid value in POLL_VAR:\n\n"},
        BadPoll{"BadDriver", "POLL_VAR=d,4,0xFF,!=0,DELAY=5,TIMEOUT=3", "Invalid driver number:\n\n"},
        BadPoll{"FieldNoTimeout", "POLL_FIELD=SEQ_CMD!=0,DELAY=5", "POLL_FIELD Syntax Error:\n\n"},
        BadPoll{"FieldNegativeTimeout", "POLL_FIELD=SEQ_CMD!=0,DELAY=5,TIMEOUT=-1", "Invalid value in POLL_FIELD:\n\n"},
        BadPoll{"UnknownRegister", "POLL_FIELD=NOPE!=0,DELAY=5,TIMEOUT=2",
                "Unknown register name on POLL_FIELD line:\n\n"},
        BadPoll{"UnknownBitfield", "POLL_FIELD=MODE,NOPE==1,DELAY=5,TIMEOUT=2",
                "Unknown bitfield name on POLL_FIELD line:\n\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// However long TIMEOUT times DELAY is, the poll runs, and the user's stop,
// asked for where the window's stop box answers, ends it between two reads.
struct LongPoll {
    const char *name;
    const char *line;
    // One look comes before the line and one before each further read, so a stop at look n leaves
    // n - 1 reads. It is found after the pause, so there are as many pauses as reads: look 10 with
    // DELAY=100 gives 9 reads and 900 ms.
    int stopAtLook; // the look (the first is before the line) that finds the stop
    size_t reads;
    uint32_t slept; // milliseconds, in all
};

void PrintTo(const LongPoll &c, std::ostream *os)
{
    *os << c.name;
}

class LongPolls : public IniPolls, public ::testing::WithParamInterface<LongPoll> {
  protected:
    void SetUp() override
    {
        IniPolls::SetUp();
        // The counters are static because the hook is a plain function, so they must be set again
        // for each case before the hook goes in.
        g_looks = 0;
        g_stopAt = GetParam().stopAtLook;
        CPresetStop::SetHook(StopBox, nullptr);
    }
    void TearDown() override
    {
        // The hook is not tied to this fixture object, so it is taken out here to keep it from
        // acting in later tests.
        CPresetStop::SetHook(nullptr, nullptr);
        IniPolls::TearDown();
    }
    static void StopBox(void *, PresetStopEvent event)
    {
        // Other events are not counted, and the equality makes the request once, at the chosen
        // look.
        if (event == PRESET_LOOK && ++g_looks == g_stopAt)
            CPresetStop::Request();
    }
    static inline int g_looks, g_stopAt;
};

TEST_P(LongPolls, RunUntilTheUserStopsThem)
{
    const std::string line = GetParam().line;
    // The value never clears the condition, so the stop request is what ends the poll.
    script({1});
    EXPECT_EQ(run("[Main]\n" + line + "\nREG=0x3000,9\n"), MI_INI_LOAD_ERROR);
    EXPECT_EQ(reads.size(), GetParam().reads);
    EXPECT_EQ(traced.size(), GetParam().reads);
    EXPECT_EQ(std::accumulate(g_sleeps.begin(), g_sleeps.end(), uint32_t{0}), GetParam().slept);
    EXPECT_TRUE(writes.empty()) << "the preset ends with the poll";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Preset stopped by the user:\n\n" + line + "\n\nFile:  ", 0), 0u) << messages[0];
    EXPECT_EQ(begins, ends);
}

// FieldWaitOfYears asks for 2000000000 * 100 ms, a product that does not fit in 32 bits; the line
// must still be accepted and run.
INSTANTIATE_TEST_SUITE_P(
    Lines, LongPolls,
    ::testing::Values(
        // 1000 s; stopped after 700 s.
        LongPoll{"RegOfAThousandSeconds", "POLL_REG=0x3400,0xFFFF,!=0,DELAY=10,TIMEOUT=100000", 70001, 70000, 700000},
        LongPoll{"FieldWaitOfYears", "POLL_FIELD=SEQ_CMD!=0,DELAY=100,TIMEOUT=2000000000", 10, 9, 900},
        LongPoll{"RegReadsWithoutPause", "POLL_REG=0x3400,0xFFFF,!=0,DELAY=0,TIMEOUT=600001", 5, 4, 0},
        LongPoll{"VarReadsFiveSecondsApart", "POLL_VAR=1,4,0xFF,!=0,DELAY=5000,TIMEOUT=121", 3, 2, 10000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IniPolls, PollOfAThousandSecondsEndsWhenTheConditionClears)
{
    script({1, 1, 0});
    EXPECT_EQ(run("[Main]\nPOLL_REG=0x3400,0xFFFF,!=0,DELAY=10,TIMEOUT=100000\n"), MI_INI_SUCCESS);
    EXPECT_EQ(traced, (std::vector<unsigned>{1, 1, 0}));
    EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{10, 10}));
    EXPECT_TRUE(messages.empty());
}

struct DelayCase {
    const char *value;
    bool sleeps;
};

class Delays : public IniPolls, public ::testing::WithParamInterface<DelayCase> {};

// Both limits are inclusive: 1 and 5000 sleep, while 0 and 5001 give a message and no sleep. A
// refused DELAY does not fail the run.
TEST_P(Delays, SleepFromOneToFiveThousandMilliseconds)
{
    std::string line = std::string("DELAY=") + GetParam().value;
    EXPECT_EQ(run("[Main]\n" + line + "\n"), MI_INI_SUCCESS);
    if (GetParam().sleeps) {
        EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{static_cast<uint32_t>(Str2Int(GetParam().value))}));
        EXPECT_TRUE(messages.empty());
    } else {
        EXPECT_TRUE(g_sleeps.empty());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("Bad DELAY line:\n\n" + line + "\nValue must be between 1 and 5000.", 0), 0u);
    }
}

// No name function is given, so the cases are numbered; a value such as -1 would not be a valid
// test name.
INSTANTIATE_TEST_SUITE_P(Values, Delays,
                         ::testing::Values(DelayCase{"0", false}, DelayCase{"1", true}, DelayCase{"5000", true},
                                           DelayCase{"5001", false}, DelayCase{"-1", false}));

} // namespace
