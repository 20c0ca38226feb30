// Board identity, the board configuration file and chip description files.
#include "probe_fixture.h"
#include "temp_folder.h"

#include "devicelib/mi_board.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>

namespace {

// Adds the board data to the camera fixture. chip() does not check its index, so a test must
// assert num_chips before it looks at a chip.
class BoardTest : public ProbeCameraTest {
  protected:
    void TearDown() override
    {
        // The chips belong to the camera, which the base class frees, so they have to go first.
        _freeBoardData(cam);
        ProbeCameraTest::TearDown();
    }
    std::string boards() const { return data("boards"); }
    const _mi_chip_t &chip(int i) const { return cam->chip[i]; }
    int parseChip(const std::string &path, _mi_chip_t *out) { return mi_ParseChipFile(cam, path.c_str(), out); }
};

// ---- board identity ----------------------------------------------------------------------

TEST_F(BoardTest, BoardFileGivesItsChipsInOrder)
{
    // 0x12 is register 18, the one the version is read from.
    bus.device(0x64)[0x12] = 0x0105;
    bus.device(0x30)[0x0000] = 0x5678; // only the second receiver kind answers
    ASSERT_EQ(_initBoardData(cam, MI_PALLET_3, boards().c_str()), MI_CAMERA_SUCCESS);
    EXPECT_STREQ(cam->product_name, "Norvane Imaging PALLET3");
    ASSERT_EQ(cam->num_chips, 2) << "an unquoted name and a missing file name no chip";
    EXPECT_STREQ(chip(0).chip_name, "PALLET3");
    EXPECT_EQ(chip(0).num_regs, 2u);
    EXPECT_STREQ(chip(1).chip_name, "RXB");
    EXPECT_EQ(chip(1).base_addr, 0x30u);
    EXPECT_EQ(cam->product_version, 0x0105) << "read from register 18 of the first chip";
}

TEST_F(BoardTest, PatternPicksTheFirstChipThatAnswers)
{
    // The same board file as above, but now the other receiver kind answers, at 0x22. The second
    // chip is therefore chosen by what is on the bus, not by the file alone.
    bus.device(0x22)[0x0000] = 0x1234;
    ASSERT_EQ(_initBoardData(cam, MI_PALLET_3, boards().c_str()), MI_CAMERA_SUCCESS);
    ASSERT_EQ(cam->num_chips, 2);
    EXPECT_STREQ(chip(1).chip_name, "RXA");
    EXPECT_EQ(chip(1).base_addr, 0x22u);
    EXPECT_EQ(chip(1).addr_size, 16u);
    EXPECT_EQ(chip(1).data_size, 8u);
}

// What the library knows of a board when no configuration file is found. versionReg has no meaning
// where chip is null.
struct BuiltInCase {
    int product;
    const char *name;
    const char *chip; // null: no chip
    mi_u32 versionReg;
};

void PrintTo(const BuiltInCase &c, std::ostream *os)
{
    *os << c.product;
}

class BuiltInChip : public BoardTest, public ::testing::WithParamInterface<BuiltInCase> {};

TEST_P(BuiltInChip, WithoutBoardFile)
{
    const BuiltInCase &c = GetParam();
    // An empty folder, so the search for a board file finds nothing and the built-in description
    // is used.
    TempFolder empty;
    if (c.chip)
        bus.device(0x64)[c.versionReg] = 0x00AB;
    ASSERT_EQ(_initBoardData(cam, c.product, empty.path().c_str()), MI_CAMERA_SUCCESS);
    EXPECT_STREQ(cam->product_name, c.name);
    EXPECT_EQ(cam->product_id, c.product);
    // A board without a chip, the unknown product included, is still a success: there is nothing
    // to read, so the version stays at 1.
    if (!c.chip) {
        EXPECT_EQ(cam->num_chips, 0);
        EXPECT_EQ(cam->product_version, 1);
        return;
    }
    ASSERT_EQ(cam->num_chips, 1);
    EXPECT_STREQ(chip(0).chip_name, c.chip);
    EXPECT_EQ(chip(0).base_addr, 0x64u);
    // The PALLET2 FPGA shows its version after 1 is written to register 5;
    // the fake bus simply keeps the 1.
    EXPECT_EQ(cam->product_version, c.product == MI_PALLET_2 ? 1 : 0x00AB);
    // Reading the version must not write to the other boards, so the count is 0 for them.
    EXPECT_EQ(bus.fake.count(0x64, 5, 'W'), c.product == MI_PALLET_2 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Boards, BuiltInChip,
                         ::testing::Values(BuiltInCase{MI_PALLET_3, "Norvane Imaging PALLET3", "PALLET3", 18},
                                           BuiltInCase{MI_PALLET_2, "Norvane Imaging PALLET2", "PALLET2", 5},
                                           BuiltInCase{MI_QUARRY_XL, "Norvane Imaging QUARRY_XL", "QUARRY_XL", 5},
                                           BuiltInCase{MI_PALLET_2X, "Norvane Imaging PALLET2X", "PALLET2X", 5},
                                           BuiltInCase{MI_NODSKI, "Norvane Imaging Nodski", nullptr, 0},
                                           BuiltInCase{0x7777, "Norvane Imaging Unknown Product", nullptr, 0}));

// The NACK from the FPGA does not fail the set-up; only the version falls back to 1.
TEST_F(BoardTest, SilentFpgaKeepsVersionOne)
{
    bus.absent = {0x64};
    TempFolder empty;
    ASSERT_EQ(_initBoardData(cam, MI_QUARRY, empty.path().c_str()), MI_CAMERA_SUCCESS);
    EXPECT_EQ(cam->product_version, 1);
}

TEST_F(BoardTest, SecondSetUpReplacesTheChips)
{
    ASSERT_EQ(_initBoardData(cam, MI_PALLET_3, boards().c_str()), MI_CAMERA_SUCCESS);
    // The first set-up leaves one chip, so a second that added to the list instead of replacing it
    // would end with two.
    ASSERT_EQ(_initBoardData(cam, MI_PALLET_3, boards().c_str()), MI_CAMERA_SUCCESS);
    EXPECT_EQ(cam->num_chips, 1) << "no receiver answers; nothing of the first set-up is left over";
}

// ---- board file search -------------------------------------------------------------------

TEST_F(BoardTest, ConfigFileSearchOrder)
{
    TempFolder home;
    std::filesystem::create_directories(home.path() + "/sensor_data");
    std::filesystem::create_directories(home.path() + "/board_data");
    // This file is never created: the search uses only the folder part of the path.
    std::string sdat = home.path() + "/sensor_data/x.sdat";
    // The product id in hexadecimal gives the file name: 0x100E looks for MI_100E.cfg.
    cam->product_id = 0x100E;
    char out[OSAL_MAX_PATH];
    EXPECT_EQ(_getConfigFile(cam, sdat.c_str(), out), 0);
    EXPECT_STREQ(out, "");
    // The files are added from the last place searched to the first, so each new one has to win
    // over the one before it.
    home.write("board_data/MI_100E.cfg");
    ASSERT_EQ(_getConfigFile(cam, sdat.c_str(), out), 1);
    EXPECT_EQ(std::string(out), home.path() + "/sensor_data/../board_data/MI_100E.cfg");
    home.write("sensor_data/MI_100E.cfg");
    ASSERT_EQ(_getConfigFile(cam, sdat.c_str(), out), 1);
    EXPECT_EQ(std::string(out), home.path() + "/sensor_data/MI_100E.cfg") << "the description's own folder first";
    ASSERT_EQ(_getConfigFile(cam, (home.path() + "/sensor_data").c_str(), out), 1) << "a folder is searched itself";
    EXPECT_EQ(std::string(out), home.path() + "/sensor_data/MI_100E.cfg");
}

TEST_F(BoardTest, ConfigFileFromHomeVariable)
{
    TempFolder home;
    std::filesystem::create_directories(home.path() + "/board_data");
    home.write("board_data/MI_1006.cfg");
    // The description path is empty below, so this variable is the only lead to the file. Here
    // board_data is looked up directly under the folder it names.
    setenv("MI_HOME", home.path().c_str(), 1);
    cam->product_id = 0x1006;
    char out[OSAL_MAX_PATH];
    ASSERT_EQ(_getConfigFile(cam, "", out), 1);
    EXPECT_EQ(std::string(out), home.path() + "/board_data/MI_1006.cfg");
    unsetenv("MI_HOME");
}

// MI_HOME_DEV goes before MI_HOME, and its 301 characters are too long to be used. The search then
// ends with an empty result instead of going on to MI_HOME, where a matching file does exist, so a
// bad setting does not quietly pick another board's data.
TEST_F(BoardTest, RefusedHomeReadsNoBoardFileThroughTheOtherVariable)
{
    TempFolder home;
    std::filesystem::create_directories(home.path() + "/board_data");
    home.write("board_data/MI_1006.cfg");
    setenv("MI_HOME_DEV", ("/" + std::string(300, 'd')).c_str(), 1);
    setenv("MI_HOME", home.path().c_str(), 1);
    cam->product_id = 0x1006;
    char out[OSAL_MAX_PATH];
    EXPECT_EQ(_getConfigFile(cam, "", out), 0);
    EXPECT_STREQ(out, "");
    unsetenv("MI_HOME_DEV");
    unsetenv("MI_HOME");
}

TEST_F(BoardTest, BoardFileOfOnlyCommentsHasNoChips)
{
    // Comments with either mark and blank lines are no errors, and without a chip line no array is
    // allocated.
    TempFolder dir;
    dir.write("MI_1004.cfg", "; nothing here\n// nor here\n\n");
    cam->product_id = MI_PALLET_1A;
    EXPECT_EQ(_parseBoardConfigFile(cam, dir.path().c_str()), MI_PARSE_SUCCESS);
    EXPECT_EQ(cam->num_chips, 0);
    EXPECT_EQ(cam->chip, nullptr);
}

TEST_F(BoardTest, HostileBoardFileLines)
{
    TempFolder dir;
    dir.write("chip.txt", "[CHIP_DESCRIPTOR]\nCHIPNAME = \"C\"\nI2C_BASE_ADDRESS = 0x10\n[END]\n");
    std::string word = "\"" + std::string(300, 'a') + "\"";
    // Only two lines give a chip: the one without blanks around the equals sign and the one that
    // lacks its closing quote. The overlong names, the empty name and the device are passed over,
    // and the parse as a whole still succeeds.
    dir.write("MI_1004.cfg", "CHIP_FILE = " + word + "\nCHIP_FILE = \"" + std::string(5000, 'b') +
                                 "\"\nCHIP_FILE=\"chip.txt\"\nCHIP_FILE = \"\"\nCHIP_FILE = \"chip.txt\n"
                                 "CHIP_FILE = \"/dev/zero\"\n");
    cam->product_id = MI_PALLET_1A;
    EXPECT_EQ(_parseBoardConfigFile(cam, dir.path().c_str()), MI_PARSE_SUCCESS);
    ASSERT_EQ(cam->num_chips, 2) << "the two lines naming chip.txt";
    EXPECT_STREQ(chip(0).chip_name, "C");
}

// The result keeps its closing slash, so a file name can be appended directly. A bare file name
// gives an empty folder.
TEST_F(BoardTest, DirectoryName)
{
    char folder[OSAL_MAX_PATH];
    _getDirectoryName("/a/b/MI_100E.cfg", folder);
    EXPECT_STREQ(folder, "/a/b/");
    _getDirectoryName("MI_100E.cfg", folder);
    EXPECT_STREQ(folder, "");
    _getDirectoryName(("/" + std::string(400, 'x') + "/y").c_str(), folder);
    EXPECT_STREQ(folder, "") << "a folder too long for a path is not cut";
}

// ---- chip description files -------------------------------------------------------------

TEST_F(BoardTest, ChipFileFields)
{
    // Zeroed first, since the parser fills a record that the test owns. The registers it allocates
    // there are the test's to free.
    _mi_chip_t c{};
    ASSERT_EQ(parseChip(data("boards/chip_fpga.txt"), &c), MI_PARSE_SUCCESS);
    EXPECT_STREQ(c.chip_name, "PALLET3");
    EXPECT_EQ(c.base_addr, 0x64u);
    ASSERT_EQ(c.num_regs, 2u);
    const _mi_reg_data_t &ctl = c.regs[1];
    EXPECT_STREQ(ctl.unique_desc, "ControlReg1");
    EXPECT_EQ(ctl.addr_span, 1u);
    EXPECT_EQ(ctl.datatype, 1u);
    ASSERT_EQ(ctl.num_bitfields, 2u);
    EXPECT_EQ(ctl.bitfields[0].mask, 0x0004u) << "bitfield masks are hexadecimal";
    EXPECT_EQ(ctl.bitfields[1].mask, 0xFF00u);
    EXPECT_EQ(ctl.bitfields[1].datatype, 1u);
    _freeChipRegs(&c);
}

// regs is the number of registers left in the record afterwards, on failure too: lines accepted
// before the bad one stay.
struct ChipFileCase {
    const char *name;
    std::string text;
    int result;
    mi_u32 regs;
};

void PrintTo(const ChipFileCase &c, std::ostream *os)
{
    *os << c.name;
}

const std::string kChipHead = "[CHIP_DESCRIPTOR]\nCHIPNAME = \"X\"\nI2C_BASE_ADDRESS = 0x10\n[END]\n";

// One register line followed by n bitfield lines, which belong to the register above them. With 34
// the parse fails but still counts the register, so it is stored before its bitfields are read.
std::string many_bitfields(int n)
{
    std::string text = kChipHead + "[REGISTERS]\nR = {0x1, C, 0xFFFF, RW, 0, \"\", \"\"}\n";
    for (int i = 0; i < n; ++i)
        text += "\t{ B" + std::to_string(i) + ", 1, RW, \"\", \"\"}\n";
    return text + "[END]\n";
}

class ChipFile : public BoardTest, public ::testing::WithParamInterface<ChipFileCase> {};

TEST_P(ChipFile, ParsesOrReportsItsCode)
{
    TempFolder dir;
    _mi_chip_t c{};
    EXPECT_EQ(parseChip(dir.write("chip.txt", GetParam().text), &c), GetParam().result);
    EXPECT_EQ(c.num_regs, GetParam().regs);
    // Needed after a failed parse as well: the duplicate case, for one, leaves its first register
    // allocated.
    _freeChipRegs(&c);
}

// Some results are easy to miss. A and a are duplicates, so names are compared without regard to
// case. An unknown section is skipped, but an unknown key inside a known one is an error. A second
// [REGISTERS] section replaces the first, which leaves 2 registers and not 3. The lambda at the
// end makes the case names part of the test names, so they may hold only letters and digits and
// must differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChipFile,
    ::testing::Values(
        ChipFileCase{"Minimal", kChipHead, MI_PARSE_SUCCESS, 0},
        ChipFileCase{"UnknownSectionSkipped", kChipHead + "[FOO]\nX = 1\n[END]\n", MI_PARSE_SUCCESS, 0},
        ChipFileCase{"EighthBaseAddress", "[CHIP_DESCRIPTOR]\nI2C_BASE_ADDRESS = (1, 2, 3, 4, 5, 6, 7, 8)\n[END]\n",
                     MI_CHIP_DESC_ERROR, 0},
        ChipFileCase{"AddressSize12", "[CHIP_DESCRIPTOR]\nI2C_ADDR_SIZE = 12\n[END]\n", MI_CHIP_DESC_ERROR, 0},
        ChipFileCase{"DataSize32", "[CHIP_DESCRIPTOR]\nI2C_DATA_SIZE = 32\n[END]\n", MI_PARSE_SUCCESS, 0},
        ChipFileCase{"UnknownKey", "[CHIP_DESCRIPTOR]\nCOLOUR = 1\n[END]\n", MI_CHIP_DESC_ERROR, 0},
        ChipFileCase{"KeyWithoutValue", "[CHIP_DESCRIPTOR]\nCHIPNAME\n[END]\n", MI_CHIP_DESC_ERROR, 0},
        ChipFileCase{"DuplicateRegister",
                     kChipHead + "[REGISTERS]\nA = {1, C, 0xFF, RW, 0, \"\"}\na = {2, C, 0xFF, RW, 0, \"\"}\n[END]\n",
                     MI_DUPLICATE_DESC_ERROR, 1},
        ChipFileCase{"BadRegisterLine", kChipHead + "[REGISTERS]\nA = {1, C, 0xFF, RW, 0, \"\"}\nB = {oops}\n[END]\n",
                     MI_PARSE_REG_ERROR, 1},
        ChipFileCase{"SpaceWordTooLong", kChipHead + "[REGISTERS]\nA = {1, LONGSPACE10, 0xFF, RW, 0, \"\"}\n[END]\n",
                     MI_PARSE_REG_ERROR, 0},
        ChipFileCase{"SpanFormIsNotAChipLine", kChipHead + "[REGISTERS]\nA = {1, C, 2, 0xFF, RW, 0, \"\"}\n[END]\n",
                     MI_PARSE_REG_ERROR, 0},
        ChipFileCase{"ThirtyFourBitfields", many_bitfields(34), MI_PARSE_REG_ERROR, 1},
        ChipFileCase{"HugeLine", kChipHead + "[REGISTERS]\n" + std::string(5000, 'r') + "\n[END]\n", MI_PARSE_REG_ERROR,
                     0},
        ChipFileCase{"RegistersTwice",
                     kChipHead + "[REGISTERS]\nA = {1, C, 0xFF, RW, 0, \"\"}\n[END]\n[REGISTERS]\nB = {2, C, "
                                 "0xFF, RW, 0, \"\"}\nC = {3, C, 0xFF, RW, 0, \"\"}\n[END]\n",
                     MI_PARSE_SUCCESS, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BoardTest, MissingChipFileIs34)
{
    _mi_chip_t c{};
    EXPECT_EQ(parseChip("/nonexistent/chip.txt", &c), MI_PARSE_FILE_ERROR);
    EXPECT_EQ(parseChip("/dev/zero", &c), MI_PARSE_FILE_ERROR) << "a device is no chip file: it never ends";
}

// ---- chip match ------------------------------------------------------------------------------

TEST_F(BoardTest, ChipMatchTakesTheAddressAnsweringTheVersion)
{
    _mi_chip_t c{};
    ASSERT_EQ(parseChip(data("boards/chip_rx_a.txt"), &c), MI_PARSE_SUCCESS);
    // 0x20 does answer, but with a version one too low. The match must go on to 0x22 and store
    // that address in the record.
    bus.device(0x20)[0] = 0x1233;
    bus.device(0x22)[0] = 0x1234;
    EXPECT_EQ(_checkChipMatch(cam, &c), 1);
    EXPECT_EQ(c.base_addr, 0x22u);
    mi_u32 size = 0;
    EXPECT_EQ(_GetMode(cam, MI_REG_ADDR_SIZE, &size), MI_CAMERA_SUCCESS);
    EXPECT_EQ(size, 16u) << "the chip's sizes stay set";
    // Now neither address gives the version. Register 0 still reads without an error, so a mere
    // answer is not enough for a chip that has one.
    bus.device(0x22)[0] = 0;
    EXPECT_EQ(_checkChipMatch(cam, &c), 0);
    _freeChipRegs(&c);
}

// With no version to compare, a successful read is the whole test: the value does not matter, and
// only the NACK turns the answer to 0.
TEST_F(BoardTest, ChipWithoutVersionAnswersWhereItsFirstRegisterReads)
{
    _mi_chip_t c{};
    ASSERT_EQ(parseChip(data("boards/chip_fpga.txt"), &c), MI_PARSE_SUCCESS);
    EXPECT_EQ(_checkChipMatch(cam, &c), 1);
    bus.absent = {0x64};
    EXPECT_EQ(_checkChipMatch(cam, &c), 0);
    _freeChipRegs(&c);
    // Has one address but neither version nor registers. It allocated nothing, so it needs no
    // freeing.
    _mi_chip_t bare{};
    bare.num_base_addrs = 1;
    bare.base_addrs[0] = 0x10;
    EXPECT_EQ(_checkChipMatch(cam, &bare), 0) << "nothing to read tells whether it is there";
}

} // namespace
