// Runs of preset sections: nesting through LOAD, comments, keys, error
// messages with their place, the error modes and "Python:" sections.
#include "preset_fixture.h"

#include "presets/ini_python.h"

namespace {

class IniRuns : public PresetTest {
  protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        load("presets/nv1010_regs16.sdat");
        recordWrites();
    }
    std::string expectedMessage(const std::string &text, const std::string &section, int line) const
    {
        return text + "\n\nFile:  " + ini->m_strFileName + "\nSection:  [" + section + "]\nLine:  " +
               std::to_string(line) + "\n\nContinue executing the preset?\nClick OK to continue, or Cancel to stop.";
    }
    // The callback is a plain function, so it gets back to the fixture through the host pointer. A
    // null text is not recorded.
    static int Trace(void *host, const char *text)
    {
        if (text)
            static_cast<IniRuns *>(self(host))->traces.push_back(text);
        return 1;
    }
    std::vector<std::string> traces;
};

// Section S0 loads S1 ... S20 loads S21, which would be depth 21; every
// section writes its number after its LOAD.
std::string load_chain()
{
    std::string text;
    // S21 is written out as well, so a refusal of LOAD=S21 can come only from the depth and not
    // from an absent section. REG stands after LOAD, which makes the writes appear from the
    // deepest level outwards.
    for (int i = 0; i <= 21; ++i)
        text += "[S" + std::to_string(i) + "]\nLOAD=S" + std::to_string(i + 1) + "\nREG=0x3000," + std::to_string(i) + "\n";
    return text;
}

TEST_F(IniRuns, LoadChainRunsTwentyOneLevelsAndCancelEndsThemAll)
{
    answer = 2; // Cancel
    // The error from S20 passes up through the levels above it without a second question. Their
    // REG lines come after the LOAD, so none of them is reached.
    EXPECT_EQ(run(load_chain(), "S0"), MI_INI_LOAD_ERROR);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], expectedMessage("Looping LOAD commands.\n\nLOAD=S21", "S20", 1));
    EXPECT_EQ(flags, 0x31u);
    EXPECT_TRUE(writes.empty());
    // Once the outermost run ends, the place used in messages is empty again, even after a cancel.
    EXPECT_EQ(ini->m_strSection, "");
    EXPECT_EQ(ini->m_nLine, 0);
}

TEST_F(IniRuns, LoadChainGoesOnAfterOkFromTheDeepestLevelOut)
{
    EXPECT_EQ(run(load_chain(), "S0"), MI_INI_SUCCESS);
    // S0 to S20 make 21 levels. S20 writes first, after its LOAD was refused, and S0 writes last.
    ASSERT_EQ(writes.size(), 21u);
    EXPECT_EQ(writes.front().value, 20u);
    EXPECT_EQ(writes.back().value, 0u);
}

TEST_F(IniRuns, CommentsAreCutExceptOnLogLines)
{
    state.LogDebugTrace = Trace;
    EXPECT_EQ(run("[Main]\nREG=0x3000,5 // five\n//REG=0x3000,6\nLOG=see // here\nreg=0x3002,7\n"), MI_INI_SUCCESS);
    EXPECT_EQ(writes, (std::vector<SlotWrite>{{0, 0, 0x3000, 0, 5, ""}, {0, 0, 0x3002, 0, 7, ""}}));
    EXPECT_EQ(traces, (std::vector<std::string>{"// [Main]1: REG=0x3000,5 ", "// [Main]3: LOG=see // here",
                                                "// [Main]4: reg=0x3002,7"}));
}

// The writers put such keys into files of their own; the interpreter
// passes over them.
TEST_F(IniRuns, KeysWithoutHandlerDoNothingSilently)
{
    // The word "unknown" and the empty key before "=5" pass in silence too, unlike a misspelt key
    // such as REG_BRUST.
    EXPECT_EQ(run("[Main]\nFAR1_VAR=1,2,3\nFAR2_SFR8=1,2\nREGNAME_SOURCE=x\nunknown=1\n=5\n"), MI_INI_SUCCESS);
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(messages.empty());
}

// A key the table does not hold is named, unless the line is put out of
// use with ";" or "#", or is a toolbar directive (with or without "#"),
// which only the toolbar reads.
struct KeyRuleCase {
    const char *line;
    // Spelt as in the line, since the message keeps the case of the key.
    const char *named; // the key the message names; null: nothing shown
};

void PrintTo(const KeyRuleCase &c, std::ostream *os)
{
    *os << '"' << c.line << '"';
}

class UnknownKeyRule : public IniRuns, public ::testing::WithParamInterface<KeyRuleCase> {};

TEST_P(UnknownKeyRule, NamesOnlyAMistakenKeyAndTheRunGoesOn)
{
    const KeyRuleCase &c = GetParam();
    // The REG line after the tested one shows that the run went on. Exactly one write also proves
    // that a REG put out of use with ";" or "#" did not run.
    EXPECT_EQ(run(std::string("[Main]\n") + c.line + "\nREG=0x3000,1\n"), MI_INI_SUCCESS);
    EXPECT_EQ(writes.size(), 1u);
    if (!c.named) {
        EXPECT_TRUE(messages.empty()) << messages.front();
        return;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Unknown keyword \"" + std::string(c.named) + "\" on line:", 0), 0u) << messages[0];
}

// Toolbar words match in any case but only as whole words, so ICONS is reported. The "#" counts
// only at the start of the line, so x#ICON is reported too.
INSTANTIATE_TEST_SUITE_P(
    Keys, UnknownKeyRule,
    ::testing::Values(KeyRuleCase{"#ICON=circle, CHECKED=GAIN==1", nullptr},
                      KeyRuleCase{"#TOOLTIP=Sets the gain", nullptr},
                      KeyRuleCase{"#menuitem=\"Low\", LOAD=Low", nullptr}, KeyRuleCase{"ICON=circle", nullptr},
                      KeyRuleCase{"Tooltip=Sets the gain", nullptr}, KeyRuleCase{"MENUITEM=Low, LOAD=Low", nullptr},
                      KeyRuleCase{"; old value: GAIN=0x40", nullptr}, KeyRuleCase{";REG=0x3000,2", nullptr},
                      KeyRuleCase{"# REG=0x3000,2", nullptr}, KeyRuleCase{"REG_BRUST=0x3000,1,2", "REG_BRUST"},
                      KeyRuleCase{"Bogus_Key=7", "Bogus_Key"}, KeyRuleCase{"ICONS=circle", "ICONS"},
                      KeyRuleCase{"x#ICON=circle", "x#ICON"}));

// Lines the interpreter cannot make sense of are named before anything
// else happens to them: OK goes on, Cancel stops.
struct ReportedCase {
    const char *name;
    const char *text;
    // 1 stands for OK and 2 for Cancel.
    int answer;
    int result;
    std::vector<unsigned> written; // addresses, in order
    const char *message;           // up to the file
    int line;                      // in the message; 0: none given
};

void PrintTo(const ReportedCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReportedLines : public IniRuns, public ::testing::WithParamInterface<ReportedCase> {};

TEST_P(ReportedLines, NameWhatIsWrongWithFileSectionAndLine)
{
    const ReportedCase &c = GetParam();
    answer = c.answer;
    // The same text is run with both answers, so the cases differ only in what happens after the
    // message.
    EXPECT_EQ(run(c.text), c.result);
    std::vector<unsigned> written;
    for (const SlotWrite &w : writes)
        written.push_back(w.address);
    EXPECT_EQ(written, c.written);
    // Built after the run, when ini names the outer file again.
    std::string where = "\n\nFile:  " + ini->m_strFileName + "\nSection:  [Main]";
    // A broken header is reported with its line in the file inside the text, so the usual line
    // within the section is left out.
    if (c.line)
        where += "\nLine:  " + std::to_string(c.line);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.message + where +
                               "\n\nContinue executing the preset?\nClick OK to continue, or Cancel to stop.");
}

// The blanks around "=" are gone in the expected message, which shows the key and value after
// trimming.
constexpr const char *kUnknownKey = "[Main]\nREG=0x3000,1\nFROBNICATE = 1, 2, 3\nREG=0x3002,2\n";
constexpr const char *kOpenHeader = "[Main]\nREG=0x3000,1\n  [Second\nREG=0x3002,2\n[Third]\nREG=0x3004,3\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, ReportedLines,
    ::testing::Values(
        ReportedCase{"UnknownKeywordOk", kUnknownKey, 1, MI_INI_SUCCESS, {0x3000, 0x3002},
                     "Unknown keyword \"FROBNICATE\" on line:\n\nFROBNICATE=1, 2, 3", 2},
        ReportedCase{"UnknownKeywordCancel", kUnknownKey, 2, MI_INI_LOAD_ERROR, {0x3000},
                     "Unknown keyword \"FROBNICATE\" on line:\n\nFROBNICATE=1, 2, 3", 2},
        ReportedCase{"HeaderWithoutBracketOk", kOpenHeader, 1, MI_INI_SUCCESS, {0x3000, 0x3002},
                     "Section header without \"]\" on line 3 of the file:\n\n[Second", 0},
        ReportedCase{"HeaderWithoutBracketCancel", kOpenHeader, 2, MI_INI_LOAD_ERROR, {},
                     "Section header without \"]\" on line 3 of the file:\n\n[Second", 0}),
    [](const auto &info) { return std::string(info.param.name); });

struct KeyCase {
    const char *text;
    TKey id;
};

void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

// Needs no camera or preset, as the lookup works on the text alone.
class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, MatchesWithoutRegardToCase)
{
    EXPECT_EQ(Str2Key(GetParam().text), GetParam().id);
}

// Several spellings may share one id, as IfReg and IF_REG do. The match covers the whole key, so
// REGS is not taken for REG.
INSTANTIATE_TEST_SUITE_P(Keys, KeyTable,
                         ::testing::Values(KeyCase{"reg", KEY_REG}, KeyCase{"IfReg", KEY_IF_REG},
                                           KeyCase{"IF_REG", KEY_IF_REG}, KeyCase{"POLLREG", KEY_POLL_REG},
                                           KeyCase{"i2c_reg", KEY_SERIAL_REG}, KeyCase{"SERIAL_REG", KEY_SERIAL_REG},
                                           KeyCase{"FAR1_REG", KEY_FAR1}, KeyCase{"option", KEY_OPTION},
                                           KeyCase{"", KEY_EMPTY}, KeyCase{"REGS", KEY_UNKNOWN}));

// Where spellings share an id, the way back from id to text gives the first one in the table:
// SERIAL_REG and not I2C_REG. An id without a row gives "UNKNOWN".
TEST(KeyNames, FirstRowOfAnIdNamesIt)
{
    EXPECT_EQ(Key2Str(KEY_SERIAL_REG), "SERIAL_REG");
    EXPECT_EQ(Key2Str(KEY_FAR2), "FAR2");
    EXPECT_EQ(Key2Str(TKey(99)), "UNKNOWN");
}

TEST_F(IniRuns, MessagesNameFileSectionAndLineAndTheOuterOnesAfterANestedRun)
{
    std::string text = "[Main]\nREG=0x3000\nLOAD=Inner\nREG=0x3002,1x\n[Inner]\nno command\nREG=5\n";
    EXPECT_EQ(run(text), MI_INI_SUCCESS);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], expectedMessage("Bad REG line:\n\nREG=0x3000", "Main", 1));
    EXPECT_EQ(messages[1], expectedMessage("Bad REG line:\n\nREG=5", "Inner", 1));
    EXPECT_EQ(messages[2], expectedMessage("Invalid value line:\n\nREG=0x3002,1x", "Main", 3));
    EXPECT_TRUE(writes.empty());
}

TEST_F(IniRuns, CancelStopsAndTheErrorModesAnswerWithoutAsking)
{
    const std::string text = "[Main]\nREG=0x3000\nREG=0x3002,1\n";
    // 0 stops the run just as the Cancel answer 2 does.
    answer = 0;
    EXPECT_EQ(run(text), MI_INI_LOAD_ERROR);
    EXPECT_TRUE(writes.empty());

    messages.clear();
    // Mode 1 goes on and mode 2 stops, both without a message. The writes are not cleared between
    // these runs, so the count stays at 1 when mode 2 stops before the good line.
    ini->m_nErrorMode = 1;
    EXPECT_EQ(run(text), MI_INI_SUCCESS);
    EXPECT_EQ(writes.size(), 1u);
    ini->m_nErrorMode = 2;
    EXPECT_EQ(run(text), MI_INI_LOAD_ERROR);
    EXPECT_EQ(writes.size(), 1u);
    EXPECT_TRUE(messages.empty());

    ini->m_nErrorMode = 0;
    // Mode 0 would ask, but with no callback to ask through the run goes on, and the count rises
    // to 2.
    state.ErrorMessage = nullptr;
    EXPECT_EQ(run(text), MI_INI_SUCCESS);
    EXPECT_EQ(writes.size(), 2u);
}

// A write the device refused does not stop the preset.
TEST_F(IniRuns, DeviceWriteErrorsLetTheRunGoOn)
{
    // The recorder still notes each write while answering with an error, so two entries mean that
    // the second line was tried after the first had failed.
    writeResult = MI_I2C_NACK_ERROR;
    EXPECT_EQ(run("[Main]\nREG=0x3000,1\nREG=0x3002,2\n"), MI_INI_SUCCESS);
    EXPECT_EQ(writes.size(), 2u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(IniRuns, LoadOfAnotherFileIsFoundBesideTheCurrentOne)
{
    folder.write("other.ini", "[Sub]\nREG=0x3002,9\n");
    // Blanks around the file and section names are dropped, so the first LOAD reads [Sub] from
    // other.ini. The second splits at the comma into file "Sub" and section "part", and the
    // section [Sub, part] in this file is never run.
    EXPECT_EQ(run("[Main]\nLOAD= other.ini , Sub \nLOAD=Sub, part\nREG=0x3000,1\n[Sub, part]\nREG=0x3002,3\n"),
              MI_INI_SUCCESS);
    EXPECT_EQ(writes, (std::vector<SlotWrite>{{0, 0, 0x3002, 0, 9, ""}, {0, 0, 0x3000, 0, 1, ""}}));
    // A section name with a comma cannot be loaded by name alone: the text
    // before the comma is a file.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Missing section: part\n\nFile:  " + folder.path() + "/Sub\n", 0), 0u);
    // The loads changed the current file, and it has to be back for the lines and messages that
    // follow.
    EXPECT_EQ(ini->m_strFileName, folder.path() + "/p.ini");
}

// A Python host that records what it is asked.
struct RecordingPython {
    // The host table holds plain functions, which cannot capture anything, so the record is static
    // and install() has to reset it for each test.
    static inline bool loaded;
    static inline std::string file;
    static inline std::vector<std::string> ran, labels, files;
    static void install()
    {
        loaded = true;
        file = "before.ini";
        ran.clear();
        labels.clear();
        files.clear();
        // The entries are matched by position: is an interpreter loaded, get the current file, set
        // it, run a source text under a label.
        g_IniPython = {[](CPython *) { return loaded; }, [](CPython *) { return CStdStr<char>(file); },
                       [](CPython *, const char *f) {
                           file = f;
                           files.push_back(f);
                       },
                       [](CPython *, const char *source, const char *label) {
                           ran.push_back(source);
                           labels.push_back(label);
                           // Every script counts as failed, so each test that runs one also checks
                           // that a Python error does not fail the preset.
                           return -1; // the script raised
                       }};
    }
};

class IniPython : public IniRuns {
  protected:
    void SetUp() override
    {
        IniRuns::SetUp();
        // Saved before install() overwrites the global table; otherwise TearDown would put the
        // recording host back for later tests.
        saved = g_IniPython;
        RecordingPython::install();
        // Only a non-null pointer is needed. The recording functions ignore it, so the int behind
        // it is never used as a Python object.
        ini->m_pPython = reinterpret_cast<CPython *>(&host);
    }
    void TearDown() override
    {
        g_IniPython = saved;
        IniRuns::TearDown();
    }
    ini_python_ops_t saved{};
    int host = 0;
};

TEST_F(IniPython, PythonSectionRunsOnTheHostAndAnswersSuccessWhenTheScriptRaises)
{
    // The body is handed over as one text with its line breaks, and the section name serves as the
    // label.
    EXPECT_EQ(run("[Python:]\nraise ValueError('x')\n[Python: empty]\n", "Python:"), MI_INI_SUCCESS);
    EXPECT_EQ(RecordingPython::ran, std::vector<std::string>{"raise ValueError('x')\n"});
    EXPECT_EQ(RecordingPython::labels, std::vector<std::string>{"Python:"});
    // The file is set to the preset for the script and then put back to what the host had before.
    EXPECT_EQ(RecordingPython::files, (std::vector<std::string>{ini->m_strFileName, "before.ini"}));
    EXPECT_TRUE(messages.empty());

    // A Python section without a body is found by name, yet loading it reports it as missing.
    EXPECT_TRUE(ini->SectionExists("Python: empty"));
    EXPECT_EQ(ini->LoadSection("Python: empty", 0), MI_INI_SUCCESS);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Missing section: Python: empty\n\n", 0), 0u);
}

TEST_F(IniPython, WithoutAnInterpreterThePythonSectionIsReported)
{
    RecordingPython::loaded = false;
    // Cancel turns the report into an error result; with OK the same report would not fail the
    // run.
    answer = 2;
    EXPECT_EQ(run("[Python:]\nx = 1\n", "Python:"), MI_INI_LOAD_ERROR);
    RecordingPython::loaded = true;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Python is not installed or a compatible version is not installed.\n\n"
                                "Get a compatible version of Python from here:\nhttps://www.python.org/",
                                0),
              0u);
    EXPECT_NE(messages[0].find("\n\nExecuting section:  Python:\n\nFile:  "), std::string::npos);
    EXPECT_TRUE(RecordingPython::ran.empty());
}

TEST_F(IniPython, PythonLineRunsOneStatementAndAnExceptionLetsTheRunGoOn)
{
    // The comment and the leading blanks are removed and a newline is added, so the host gets
    // "print('a')\n".
    EXPECT_EQ(run("[Main]\nPYTHON=  print('a') // gone\nREG=0x3000,1\n"), MI_INI_SUCCESS);
    EXPECT_EQ(RecordingPython::ran, std::vector<std::string>{"print('a')\n"});
    EXPECT_EQ(RecordingPython::labels, std::vector<std::string>{"PYTHON="});
    // Unlike a Python section, a single line sets the file once and does not put "before.ini"
    // back.
    EXPECT_EQ(RecordingPython::files, std::vector<std::string>{ini->m_strFileName});
    EXPECT_EQ(writes.size(), 1u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(IniPython, PythonLineWithoutAnInterpreterIsReportedWithTheLine)
{
    RecordingPython::loaded = false;
    EXPECT_EQ(run("[Main]\nPYTHON=x = 1\n"), MI_INI_SUCCESS);
    RecordingPython::loaded = true;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Python is not installed or a compatible version is not installed.\n\n", 0), 0u);
    // The line itself stands between the general text and the place, where a Python section shows
    // its name instead.
    EXPECT_NE(messages[0].find("\n\nPYTHON=x = 1\n\nFile:  "), std::string::npos);
    EXPECT_TRUE(RecordingPython::ran.empty());
}

TEST_F(IniRuns, LogPassesItsTextWithoutTheQuotes)
{
    // Static so that the lambda below can use it without a capture, which a plain function pointer
    // would not allow.
    static std::vector<std::string> logged;
    logged.clear();
    state.LogComment = [](void *, const char *text) {
        logged.push_back(text);
        return 0;
    };
    // Quotes are dropped only as a pair around some text, so "" and the unclosed "open arrive
    // unchanged. The "//" inside the first text stays, since LOG lines keep their comments.
    EXPECT_EQ(run("[Main]\nLOG=\"quoted // kept\"\nLOG=plain text\nLOG=\"\"\nLOG=\"open\n"), MI_INI_SUCCESS);
    EXPECT_EQ(logged, (std::vector<std::string>{"quoted // kept", "plain text", "\"\"", "\"open"}));
}

// Each self-LOAD beyond the deepest level is answered "go on"; the levels
// above must not start the loop again, or two self-LOADs would run the
// section 2^21 times.
TEST_F(IniRuns, TwoSelfLoadsGoingOnRunTwentyOneLevelsOnce)
{
    ini->m_nErrorMode = 1;
    // The second LOAD names the file and the first does not; both must count towards the same
    // depth and be held back after the limit is reached.
    EXPECT_EQ(run("[Main]\nREG=0x3000,1\nLOAD=Main\nLOAD=p.ini,Main\n"), MI_INI_SUCCESS);
    // One write for each of the 21 levels. A level that started the loop again would add more.
    EXPECT_EQ(writes.size(), 21u);
    // The next run starts afresh.
    writes.clear();
    // Whatever stopped the loop must be reset when the outermost run ends, or this run would write
    // fewer than 21 times.
    EXPECT_EQ(ini->LoadSection("Main", 0), MI_INI_SUCCESS);
    EXPECT_EQ(writes.size(), 21u);
}

TEST_F(IniRuns, SelfLoadThroughFileAndSectionStopsAtTheDepthLimit)
{
    answer = 2;
    // p.ini is the file being run, so each LOAD opens the same section again by way of the file
    // name. The message shows only the section, as LOAD=Main.
    EXPECT_EQ(run("[Main]\nLOAD=p.ini, Main\n"), MI_INI_LOAD_ERROR);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Looping LOAD commands.\n\nLOAD=Main", 0), 0u);
}

} // namespace
