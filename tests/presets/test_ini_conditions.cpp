// Conditions and prompts: the operator search, the unsigned comparison,
// branches on registers, bitfields and serial devices, warnings that stop
// a run, and multiple-choice questions. A branch taken shows as the REG
// write of the section it ran.
#include "preset_fixture.h"

namespace {

// Tests how the condition on a preset line is parsed, compared and turned into a branch.
// FindIntFromStr and CheckCondition are tried alone first; the IniConditions fixture then runs
// whole presets. Its runMain appends sections that write different values to 0x3000, and taken()
// picks those values out of the recorded writes to show which sections ran and in what order.
// Tests prepare register or bus values before the run, and the fixture's answer and choice fields
// stand in for the user's replies.
struct OpCase {
    const char *text;
    const char *op;
    unsigned number;
};

void PrintTo(const OpCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class FindOperator : public ::testing::TestWithParam<OpCase> {};

TEST_P(FindOperator, FirstOfTheListWinsAndTheNumberFollowsIt)
{
    // Seeded with a word that is no operator, so a text without one shows that the argument was
    // left untouched.
    CStdStr<char> op = "unchanged";
    EXPECT_EQ(CIniFile::FindIntFromStr(GetParam().text, op), GetParam().number);
    EXPECT_EQ(op, GetParam().op);
}

// A single = is not an operator, so "=4" gives 0 and leaves the argument alone. "!= -1" wraps to
// 0xFFFFFFFF, and "==" with no number after it gives 0.
INSTANTIATE_TEST_SUITE_P(Texts, FindOperator,
                         ::testing::Values(OpCase{">=5", ">=", 5}, OpCase{"x<=3", "<=", 3}, OpCase{"> 0x10", ">", 16},
                                           OpCase{"!= -1", "!=", 0xFFFFFFFFu}, OpCase{"=4", "unchanged", 0},
                                           OpCase{"==", "==", 0}, OpCase{"", "unchanged", 0}));

TEST(CheckCondition, ComparesUnsigned)
{
    // Read as signed, 0xFFFFFFFF would be -1 and 0 < -1 would be false; unsigned, it is the
    // largest value.
    EXPECT_TRUE(CheckCondition(0, 0xFFFFFFFFu, "<"));
    EXPECT_TRUE(CheckCondition(0xFFFFFFFEu, 0xFFFFFFFFu, "<"));
    EXPECT_FALSE(CheckCondition(0xFFFFFFFFu, 0xFFFFFFFFu, "<"));
    EXPECT_TRUE(CheckCondition(3, 3, ">="));
    // An unknown or empty operator makes the condition false, even for equal operands.
    EXPECT_FALSE(CheckCondition(3, 3, "="));
    EXPECT_FALSE(CheckCondition(3, 3, ""));
}

constexpr const char *kBranches = "[Yes]\nREG=0x3000,1\n[No]\nREG=0x3000,2\n[Third]\nREG=0x3000,3\n";

class IniConditions : public PresetTest {
  protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        load("presets/nv1040_cond.sdat");
        state.SetRegisterAddr = OnWriteAddr; // branches show as writes
    }
    // The newline after body lets a caller leave its last line unended without running into the
    // [Yes] header.
    int runMain(const std::string &body) { return run("[Main]\n" + body + "\n" + kBranches); }
    // The values the branch sections wrote, in order.
    std::vector<unsigned> taken() const
    {
        std::vector<unsigned> v;
        for (const SlotWrite &w : writes)
            if (w.address == 0x3000)
                v.push_back(w.value);
        return v;
    }
    // Stands in for the host's question box. The choices arrive as an array ended by a null
    // pointer; they are copied, so a test can look at them after the run, and the preset choice is
    // returned as the answer.
    static int Choose(void *host, const char *prompt, const char *const *choices)
    {
        auto *t = static_cast<IniConditions *>(self(host));
        t->question = prompt;
        t->choices.clear();
        for (; *choices; ++choices)
            t->choices.push_back(*choices);
        return t->choice;
    }
    std::string question;
    std::vector<std::string> choices;
    int choice = 1;
};

TEST_F(IniConditions, IfRegTakesLoadOrElseLoad)
{
    deviceReg(0x3402) = 0x0200;
    // 0x0200 under mask 0x0300 is shifted down to 2, so ==2 takes Yes and >2 takes No. The third
    // line's single = is no operator and counts as false, hence No again. In the last, -1 is
    // 0xFFFFFFFF, and 0x0200 lies below it.
    EXPECT_EQ(runMain("IF_REG=0x3402,0x0300,==2,LOAD=Yes,ELSELOAD=No\n"
                      "IFREG=0x3402,0x0300,>2,load=Yes,elseload=No\n"
                      "IF_REG=0x3402,0x0300,=2,LOAD=Yes,ELSELOAD=No\n"
                      "IF_REG=0x3402,0xFFFF,<-1,LOAD=Third\n"),
              MI_INI_SUCCESS);
    EXPECT_EQ(taken(), (std::vector<unsigned>{1, 2, 2, 3}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(IniConditions, IfRegWithAPageLeavesItForTheNextReg)
{
    // The leading 1 is a page. The REG line names none and must still go out on page 1; only the
    // last write is checked, since the branch may write too.
    EXPECT_EQ(runMain("IF_REG=1,0x3400,0xFFFF,==0,LOAD=Third\nREG=0x3010,7\n"), MI_INI_SUCCESS);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().address, 0x3010u);
    EXPECT_EQ(writes.back().page, 1u);
}

TEST_F(IniConditions, IfFieldReadsTheBitfieldAfterACommaOrDirectly)
{
    deviceReg(0x3402) = 0x0300;
    // The bitfield reads as 3, so ==3 takes Yes and !=3 takes No, whether or not a comma stands
    // before the operator. Without a bitfield the whole register is compared unshifted: 0x0300 >=
    // 0x300.
    EXPECT_EQ(runMain("IF_FIELD=MODE,FIELD==3,LOAD=Yes,ELSELOAD=No\nIF_FIELD=MODE,FIELD,!=3,LOAD=Yes,ELSELOAD=No\n"
                      "IF_FIELD=MODE>=0x300,LOAD=Third\n"),
              MI_INI_SUCCESS);
    EXPECT_EQ(taken(), (std::vector<unsigned>{1, 2, 3}));
}

TEST_F(IniConditions, IfSerialOnANackingDeviceCountsAsNotEqual)
{
    bus.nackForever = true;
    // Widths that differ from the 16:8 on the first line, so a run that failed to put them back
    // would show below.
    mi_setMode(cam, MI_REG_ADDR_SIZE, 8);
    mi_setMode(cam, MI_REG_DATA_SIZE, 16);
    EXPECT_EQ(runMain("IF_SERIAL=0x90,0x10,0xFF,16:8,!=5,LOAD=Yes,ELSELOAD=No\n"
                      "IF_SERIAL=0x90,0x10,0xFF,==5,LOAD=Yes,ELSELOAD=No\n"),
              MI_INI_SUCCESS);
    // With no value read, !=5 holds and ==5 does not. The run goes on, and the error is kept only
    // in m_nLastResult.
    EXPECT_EQ(taken(), (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(ini->m_nLastResult, MI_I2C_NACK_ERROR);
    mi_u32 a = 0, d = 0;
    mi_getMode(cam, MI_REG_ADDR_SIZE, &a);
    mi_getMode(cam, MI_REG_DATA_SIZE, &d);
    EXPECT_EQ(a, 8u);
    EXPECT_EQ(d, 16u);
    EXPECT_EQ(begins, ends);
}

TEST_F(IniConditions, IfSerialComparesTheMaskedValueOfAnAnsweringDevice)
{
    bus.devices[0x90][0x10] = 0x35;
    // 0x35 under mask 0xF0 is 0x30, shifted down to 3.
    EXPECT_EQ(runMain("IF_SERIAL=0x90,0x10,0xF0,==3,LOAD=Yes,ELSELOAD=No\n"), MI_INI_SUCCESS);
    EXPECT_EQ(taken(), (std::vector<unsigned>{1}));
    EXPECT_EQ(ini->m_nLastResult, 0);
}

TEST_F(IniConditions, ErrorIfShowsItsMessageAndCancelEndsEveryEnclosingRun)
{
    deviceReg(0x3402) = 0x0300;
    answer = 2; // Cancel
    EXPECT_EQ(run("[Main]\nLOAD=Inner\nREG=0x3000,9\n[Inner]\nERROR_IF=MODE,FIELD==3,\"Sensor busy, retry\"\n"
                  "REG=0x3000,8\n"),
              MI_INI_LOAD_ERROR);
    // Cancel in Inner stops its next line, and the error passes up through LOAD to stop Main as
    // well, so neither 8 nor 9 is written.
    EXPECT_TRUE(writes.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Sensor busy, retry\nbecause MODE::FIELD ==3\n\nFile:", 0), 0u) << messages[0];
}

TEST_F(IniConditions, ErrorIfThatDoesNotHoldOrHasNoOperatorIsSilent)
{
    EXPECT_EQ(runMain("ERROR_IF=MODE,FIELD==3,\"never\"\nERROR_IF=MODE=0,\"no operator\"\nREG=0x3000,4\n"),
              MI_INI_SUCCESS);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(taken(), (std::vector<unsigned>{4}));
}

// The answer the host returns, the result of the run and the branch values expected from it.
struct PromptCase {
    int answer;
    int result;
    std::vector<unsigned> taken;
};

// The fixture is already a gtest test class, so the parameter comes in through WithParamInterface
// rather than through a second test base.
class Prompts : public IniConditions, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(Prompts, AnswerRunsTheMatchingLoad)
{
    state.MultipleChoice = Choose;
    choice = GetParam().answer;
    // The file holds a backslash and an n, which the parser turns into a line break. LOAD keys
    // pair with choices by their order, not their place: the first LOAD stands ahead of both
    // choices and still belongs to "First, really". A comma inside quotes does not split a choice.
    EXPECT_EQ(runMain("PROMPT=\"Pick one:\\nnow\",LOAD=Yes,\"First, really\",\"Second\",LOAD=No"), GetParam().result);
    EXPECT_EQ(question, "Pick one:\nnow");
    EXPECT_EQ(choices, (std::vector<std::string>{"First, really", "Second"}));
    EXPECT_EQ(taken(), GetParam().taken);
}

// Answers count from 1. Of the others, -1 ends the run with a load error, while 0, 3 and -2 match
// no choice and just run nothing.
INSTANTIATE_TEST_SUITE_P(Answers, Prompts,
                         ::testing::Values(PromptCase{1, MI_INI_SUCCESS, {1}}, PromptCase{2, MI_INI_SUCCESS, {2}},
                                           PromptCase{0, MI_INI_SUCCESS, {}}, PromptCase{-1, MI_INI_LOAD_ERROR, {}},
                                           PromptCase{3, MI_INI_SUCCESS, {}}, PromptCase{-2, MI_INI_SUCCESS, {}}));

TEST_F(IniConditions, PromptWithMoreChoicesThanLoadsIsReportedAndRunsNothing)
{
    state.MultipleChoice = Choose;
    EXPECT_EQ(runMain("PROMPT=\"Q\",\"A\",\"B\",LOAD=Yes"), MI_INI_SUCCESS);
    // Choose was never called: the counts are compared before the question is put.
    EXPECT_TRUE(choices.empty());
    EXPECT_TRUE(taken().empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("PROMPT line has 2 choice(s) and 1 LOAD key(s):\n\nPROMPT=", 0), 0u);
}

TEST_F(IniConditions, PromptWithoutSlotRunsTheFirstChoice)
{
    // MultipleChoice is not set here, so nobody can be asked and the first pair, "A" with Third,
    // is taken.
    EXPECT_EQ(runMain("PROMPT=\"Q\",\"A\",LOAD=Third,\"B\",LOAD=Yes"), MI_INI_SUCCESS);
    EXPECT_EQ(taken(), (std::vector<unsigned>{3}));
}

struct BadCondition {
    const char *name;
    const char *line;
    const char *message; // empty: no message, no branch
};

void PrintTo(const BadCondition &c, std::ostream *os)
{
    *os << c.name;
}

class BadConditions : public IniConditions, public ::testing::WithParamInterface<BadCondition> {};

// Hostile or broken lines end with a message or a false branch.
TEST_P(BadConditions, EndWithAMessageOrAFalseBranch)
{
    std::string line = GetParam().line;
    EXPECT_EQ(runMain(line), MI_INI_SUCCESS);
    if (*GetParam().message) {
        ASSERT_EQ(messages.size(), 1u);
        // The message must start with the expected words followed at once by the offending line.
        EXPECT_EQ(messages[0].rfind(std::string(GetParam().message) + line, 0), 0u) << messages[0];
    } else {
        EXPECT_TRUE(messages.empty());
    }
}

// Three rows expect silence: the operator with no number after it and the two PROMPT lines with an
// unclosed quote. The others name the part that could not be read.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadConditions,
    ::testing::Values(BadCondition{"IfRegNoLoad", "IF_REG=0x3400,0xFFFF,==0,ELSELOAD=No", "Bad IFREG line:\n\n"},
                      BadCondition{"IfRegBadMask", "IF_REG=0x3400,0xFQ,==0,LOAD=Yes", "Invalid value in line:\n\n"},
                      BadCondition{"IfRegBadPage", "IF_REG=p,0x3400,0xFF,==0,LOAD=Yes",
                                   "Invalid Address Space Value:\n\n"},
                      BadCondition{"ConditionWithoutNumber", "IF_REG=0x3400,0xFFFF,>,LOAD=Yes,ELSELOAD=No", ""},
                      BadCondition{"IfFieldUnknownRegister", "IF_FIELD=NOPE==1,LOAD=Yes",
                                   "Unknown register name on IF_FIELD line:\n\n"},
                      BadCondition{"IfFieldUnknownBitfield", "IF_FIELD=MODE,NOPE==1,LOAD=Yes",
                                   "Unknown bitfield name on IF_FIELD line:\n\n"},
                      BadCondition{"IfSerialNoCondition", "IF_SERIAL=0x90,0x10,0xFF", "Bad IF_SERIAL line:\n\n"},
                      BadCondition{"ErrorIfLoneQuote", "ERROR_IF=MODE==0,\"unclosed", "Bad ERROR_IF line:\n\n"},
                      BadCondition{"PromptLoneQuote", "PROMPT=\"unclosed question, LOAD=Yes", ""},
                      BadCondition{"PromptLoneChoiceQuote", "PROMPT=\"Q\",LOAD=Yes,\"open", ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
