// Register lines as they reach the camera object's write slots: pages,
// field splitting, values, widths and which lines are refused.
#include "preset_fixture.h"

namespace {

struct LineCase {
    const char *name;
    // Has to end in a newline, because the test appends the "[Inner]" header directly after it.
    const char *lines;
    // Compared whole and in order, so a refused line that still wrote something fails its case.
    std::vector<SlotWrite> writes;
    const char *message; // start of the one message, or null for none
};

// GoogleTest finds this overload through the namespace of LineCase and shows the case name in
// place of raw bytes.
void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class RegisterLines : public PresetTest, public ::testing::WithParamInterface<LineCase> {
  protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        load("presets/nv1010_regs16.sdat");
        recordWrites();
    }
};

TEST_P(RegisterLines, WriteWhatTheLineSaysOrNothing)
{
    const LineCase &c = GetParam();
    // [Inner] gives a LOAD=Inner line something to run. In the other cases its write to 0x3004
    // must not show up, which proves that a run ends at the next header. Refused lines still give
    // success here, since going on after the message counts as a normal end.
    EXPECT_EQ(run(std::string("[Main]\n") + c.lines + "[Inner]\nREG=0x3004,6\n"), MI_INI_SUCCESS);
    EXPECT_EQ(writes, c.writes);
    if (c.message) {
        ASSERT_EQ(messages.size(), 1u);
        // rfind with position 0 can match only at the start, so this is a prefix test. The tail of
        // the message, with file and section, is left open.
        EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << messages[0];
    } else {
        // The streamed text is evaluated only when the check fails, so messages[0] is not touched
        // while the vector is empty.
        EXPECT_TRUE(messages.empty()) << messages[0];
    }
}

// Values of the first SlotWrite field, the slot a write came through. A write by name has -1 there
// instead, with page, address and width 0 and the name in the last field.
constexpr int REG = 0, MCU = 1, SFR = 2, IND = 3;

// A three-field REG line sets the page for later two-field lines: after REG=2,0x3000,1 the line
// REG=0x3002,5 goes to page 2, the loaded section starts at page 0, and page 2 is back after it. A
// refused line does not change the page, so REG=4,0x3000,zz leaves 3 in force. Width decides
// between name and address: VAR8 on the 16-bit GAIN_VAR is written by address with width 8, while
// VAR uses the name. Several bad numbers hold the letter O, as in 0x3O00, and must be refused, not
// read up to that letter.
INSTANTIATE_TEST_SUITE_P(
    Lines, RegisterLines,
    ::testing::Values(
        LineCase{"FirstLineUsesPageZero", "REG=0x3000,0x0001\n", {{REG, 0, 0x3000, 0, 1, ""}}, nullptr},
        LineCase{"PageCarriesToLaterLinesOfTheSectionOnly",
                 "REG=2,0x3000,1\nREG=0x3002,5\nLOAD=Inner\nREG=0x3006,7\n",
                 {{REG, 2, 0x3000, 0, 1, ""}, {REG, 2, 0x3002, 0, 5, ""}, {REG, 0, 0x3004, 0, 6, ""},
                  {REG, 2, 0x3006, 0, 7, ""}},
                 nullptr},
        LineCase{"OneFieldIsRefused", "REG=0x3000\n", {}, "Bad REG line:\n\nREG=0x3000\n\n"},
        LineCase{"NotANumberIsRefused", "REG=0x3000,12a\n", {}, "Invalid value line:\n\nREG=0x3000,12a\n\n"},
        LineCase{"RunsOfCommasSeparateOnce", "REG=,,0x3000,,5\n", {{REG, 0, 0x3000, 0, 5, ""}}, nullptr},
        LineCase{"MinusOneSetsAllBits", "REG=0x3000,-1\n", {{REG, 0, 0x3000, 0, 0xFFFFFFFF, ""}}, nullptr},
        LineCase{"BadLineKeepsThePage", "REG=3,0x3000,1\nREG=4,0x3000,zz\nREG=0x3002,2\n",
                 {{REG, 3, 0x3000, 0, 1, ""}, {REG, 3, 0x3002, 0, 2, ""}}, "Invalid value line:\n\n"},
        LineCase{"Var8OnA16BitVariableWritesByAddress", "VAR8=1,4,0x12\n", {{MCU, 1, 4, 8, 0x12, ""}}, nullptr},
        LineCase{"VarWritesAKnownVariableByName", "VAR=1,4,0x12\n", {{-1, 0, 0, 0, 0x12, "GAIN_VAR"}}, nullptr},
        LineCase{"Var8OnAnEightBitVariableWritesByName", "VAR8=1,8,3\n", {{-1, 0, 0, 0, 3, "MODE_VAR"}}, nullptr},
        LineCase{"Var32OnAnUnknownPlaceWritesByAddress", "VAR32=1,0x40,5\n", {{MCU, 1, 0x40, 32, 5, ""}},
                 nullptr},
        LineCase{"VarWithTwoFieldsIsRefused", "VAR=1,4\n", {}, "Bad VAR line:\n\n"},
        LineCase{"VarMaskIsChecked", "VAR=1,4,0x3O00,1\n", {}, "Invalid value on VAR line:\n\n"},
        LineCase{"MemWritesKnownMemoryByName", "MEM=0,0x1000,7\n", {{-1, 0, 0, 0, 7, "RAM_WORD"}}, nullptr},
        LineCase{"MemMaskIsChecked", "MEM=0,0x1000,0xG,7\n", {}, "Invalid value on MEM line:\n\n"},
        LineCase{"SfrWritesKnownMemoryByName", "SFR=0x1000,5\n", {{-1, 0, 0, 0, 5, "RAM_WORD"}}, nullptr},
        LineCase{"Sfr8OnAWordWritesByAddress", "SFR8=0x1000,5\n", {{SFR, 0, 0x1000, 8, 5, ""}}, nullptr},
        LineCase{"SfrMaskIsChecked", "SFR=0x1000,0x3O00,1\n", {}, "Invalid value in SFR line:\n\n"},
        LineCase{"IndWritesPageZeroByAddress", "IND=0x10,5\n", {{IND, 0, 0x10, 0, 5, ""}}, nullptr},
        LineCase{"IndMaskIsChecked", "IND=0x10,0xZZ,5\n", {}, "Invalid value in IND line:\n\n"},
        LineCase{"FarLineWithoutThatFarSensorIsNamed", "FAR2=0,0x10,5\n", {},
                 "No far sensor described for this line:\n\nFAR2=0,0x10,5\n\n"},
        LineCase{"FarLineWithTwoFieldsIsRefused", "FAR1_REG=0,0x10\n", {}, "Bad FAR_REG line:\n\nFAR1_REG=0,0x10\n\n"},
        LineCase{"FieldWrWithoutValueIsRefused", "FIELD_WR=READ_MODE\n", {},
                 "Missing parameter on FIELD_WR line:\n\n"},
        LineCase{"FieldWrNamesARegister", "FIELD_WR=read_mode,0x55\n", {{-1, 0, 0, 0, 0x55, "read_mode"}}, nullptr},
        LineCase{"FieldWrUnknownRegister", "FIELD_WR=NOPE,1\n", {}, "Unknown register name on FIELD_WR line:\n\n"},
        LineCase{"FieldWrUnknownBitfield", "FIELD_WR=READ_MODE,NOPE,1\n", {},
                 "Unknown bitfield name on FIELD_WR line:\n\n"},
        LineCase{"FieldWrValueNotANumber", "FIELD_WR=READ_MODE,x1\n", {}, "Invalid value in FIELD_WR line:\n\n"},
        LineCase{"SerialRegNumbersAreChecked", "SERIAL_REG=0x90,0x3O00,5\n", {},
                 "Bad SERIAL_REG line:\n\nSERIAL_REG=0x90,0x3O00,5\n\n"},
        LineCase{"I2cRegWithTwoFieldsIsRefused", "I2C_REG=0x90,0x10\n", {}, "Bad SERIAL_REG line:\n\n"},
        LineCase{"SensorBaseIsChecked", "SENSOR_BASE=0x9G\n", {},
                 "Bad SENSOR_BASE line; need base address:\n\nSENSOR_BASE=0x9G\n\n"}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

class RegisterFields : public PresetTest {
  protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        load("presets/nv1010_regs16.sdat");
        recordWrites();
        // One bit inside the mask 0x0300 and one outside it, so both the replaced field and the
        // kept rest show in the result.
        deviceReg(0x3040) = 0x0101;
        deviceReg(0x3100) = 0x00FF;
    }
};

TEST_F(RegisterFields, BitfieldMergesIntoTheRegisterAsRead)
{
    // Mask 0x0300 starts at bit 8, so 2 becomes 0x0200 and joins the kept 0x0001 to give 0x0201.
    // Mask 0 neither clears nor shifts: 0x0101 with 2 gives 0x0103. That line reads 0x0101 again
    // because recorded writes do not reach the device. At 0x3100, 0x00FF loses 0xF0 and gains
    // 0x30, giving 0x003F.
    EXPECT_EQ(run("[Main]\nBITFIELD=0x3040,0x0300,2\nBITFIELD=0x3040,0,2\nBITFIELD=0x3100,0xF0,3\n"),
              MI_INI_SUCCESS);
    // 0x3040 is written by its described name, 0x3100 by address with an explicit width of 16.
    EXPECT_EQ(writes, (std::vector<SlotWrite>{{-1, 0, 0, 0, 0x0201, "READ_MODE"},
                                              {-1, 0, 0, 0, 0x0103, "READ_MODE"},
                                              {REG, 0, 0x3100, 16, 0x003F, ""}}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(RegisterFields, FieldWrFindsTheBitfieldInAnyCase)
{
    // With a bitfield, the write carries the described name READ_MODE and not the lower-case text
    // of the line. Without one, FIELD_WR passes the name as typed.
    EXPECT_EQ(run("[Main]\nFIELD_WR=read_mode,SKIP_MODE,2\n"), MI_INI_SUCCESS);
    EXPECT_EQ(writes, (std::vector<SlotWrite>{{-1, 0, 0, 0, 0x0201, "READ_MODE"}}));
}

// A field merged into a register that could not be read would clear the
// register's other bits: such a write is left out.
TEST_F(RegisterFields, FailedReadLeavesTheRegisterAlone)
{
    // Makes the reads fail that the three field lines depend on. The plain REG line needs no read
    // and is still written.
    bus.nackForever = true;
    EXPECT_EQ(run("[Main]\nBITFIELD=0x3040,0x0300,2\nBITFIELD=0x3100,0xF0,3\nFIELD_WR=READ_MODE,MIRROR,1\n"
                  "REG=0x3002,4\n"),
              MI_INI_SUCCESS);
    EXPECT_EQ(writes, (std::vector<SlotWrite>{{REG, 0, 0x3002, 0, 4, ""}}));
    EXPECT_TRUE(messages.empty());
}

struct ClockCase {
    const char *value;
    bool accepted;
};

void PrintTo(const ClockCase &c, std::ostream *os)
{
    *os << c.value;
}

class Xmclk : public PresetTest, public ::testing::WithParamInterface<ClockCase> {
  protected:
    // Static, since the camera's setMode slot takes a plain function pointer; the clocks it
    // records are therefore static too.
    static int SetMode(_mi_camera_t *cam, int mode, mi_u32 value)
    {
        // Other modes go on to the real function, so that only the clock request is intercepted.
        if (mode != MI_OUTPUT_CLOCK_FREQ)
            return _SetMode(cam, mode, value);
        clocks.push_back(value);
        return MI_CAMERA_SUCCESS;
    }
    static inline std::vector<mi_u32> clocks;
};

TEST_P(Xmclk, AcceptsZeroAndOneKilohertzToTwoHundredFiftyMegahertz)
{
    // The vector is shared by the cases of this suite and would still hold the clock of an earlier
    // one.
    clocks.clear();
    cam->setMode = SetMode;
    std::string line = std::string("XMCLK=") + GetParam().value;
    EXPECT_EQ(run("[Main]\n" + line + "\n"), MI_INI_SUCCESS);
    if (GetParam().accepted) {
        EXPECT_EQ(clocks, std::vector<mi_u32>{static_cast<mi_u32>(std::stoul(GetParam().value))});
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(begins, 1);
        EXPECT_EQ(ends, 1);
    } else {
        // A refused frequency must not reach the camera at all, not even clamped to a limit.
        EXPECT_TRUE(clocks.empty());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("Bad XMCLK line:\n\n" + line +
                                        "\nValue should be in Hz, between 1000 and 250000000.\n\nFile:  ",
                                    0),
                  0u);
    }
}

// Both limits are tried together with their outer neighbours, 999 and 250000001. 0 is accepted
// although it lies outside the range the message prints, while 1 is refused.
INSTANTIATE_TEST_SUITE_P(Frequencies, Xmclk,
                         ::testing::Values(ClockCase{"0", true}, ClockCase{"1000", true},
                                           ClockCase{"250000000", true}, ClockCase{"999", false},
                                           ClockCase{"250000001", false}, ClockCase{"1", false}),
                         [](const ::testing::TestParamInfo<ClockCase> &info) {
                             return std::string("Hz") + info.param.value;
                         });

} // namespace

namespace {

class ArrayImagerLines : public PresetTest {};

// On an array imager the write page-select register picks the imagers that
// the following two-field lines address.
TEST_F(ArrayImagerLines, WritingTheSelectRegisterSetsThePage)
{
    // Loaded here and not in a SetUp, as this test needs a different sensor description from the
    // fixtures above.
    load("nv2050_array8.sdat");
    recordWrites();
    // The first line is itself written on page 0, and only then does its value 5 become the page,
    // so REG=0x10,7 goes to page 5.
    EXPECT_EQ(run("[Main]\nREG=0xF1,5\nREG=0x10,7\n"), MI_INI_SUCCESS);
    EXPECT_EQ(writes, (std::vector<SlotWrite>{{0, 0, 0xF1, 0, 5, ""}, {0, 5, 0x10, 0, 7, ""}}));
}

} // namespace
