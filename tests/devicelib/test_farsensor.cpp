// Far sensors merged under their prefix, and the refresh of an open
// camera's description.
#include "devicelib/mi_farsensor.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "fake_transport.h"
#include "sdat_fixture.h"
#include "temp_folder.h"

#include <unistd.h>

#include <string>

namespace {

// The defaults give two registers, one in each address space. The extra text lands at the end of
// [REGISTERS], so it has to be whole lines ending in a newline.
std::string main_text(const std::string &name = "NV1080", const std::string &extra = "")
{
    return "[CHIP_DESCRIPTOR]\nSENSORNAME = \"" + name +
           "\"\nWIDTH = 640\nHEIGHT = 480\nSHIP_BASE_ADDRESS = 0xBA\n[END]\n"
           "[OPTIONAL]\nREG_ADDR_SIZE = 8\n[END]\n"
           "[ADDR_SPACE]\nCORE = {0, \"Sensor core\"}\nCAM = {MCU, 7, \"Camera\"}\n[END]\n"
           "[REGISTERS]\nCHIP_VERSION_REG = {0x00, CORE, 0xFFFF, RO, 0x1580, \"Chip Version\", \"\"}\n"
           "MODE = {0x10, CAM, 0xFF, RW, 0, \"Mode\", \"\"}\n" +
           extra + "[END]\n";
}

// A paged far sensor with a register space and a variable space.
const char *const kFarSpaces = "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1100\"\nSHIP_BASE_ADDRESS = 0x48\n[END]\n"
                               "[OPTIONAL]\nREG_ADDR_SIZE = 8\nREG_DATA_SIZE = 16\n[END]\n"
                               "[ADDR_SPACE]\nCORE = {0, \"Core\"}\nMCU = {MCU, 1, \"Micro\"}\n[END]\n"
                               "[REGISTERS]\nADDR_SPACE_SEL = {0xF0, CORE, 0xFFFF, RW, 0, \"Page\", \"\"}\n"
                               "GAIN = {0x35, CORE, 0xFFFF, RW, 0, \"Gain\", \"\"}\n"
                               "\t{ COARSE, 0xFF00, RW, \"Coarse\", \"\"}\n"
                               "VAR = {0x04, MCU, 0xFF, RW, 0, \"Var\", \"\"}\n[END]\n";

// No [ADDR_SPACE] section, though GAIN names CORE; the merge has to supply the space. Address and
// data sizes are the reverse of the paged file's.
const char *const kFarPlain = "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1010\"\nWIDTH = 320\nSHIP_BASE_ADDRESS = 0x30\n"
                              "[END]\n[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 8\n[END]\n"
                              "[REGISTERS]\nGAIN = {0x3000, CORE, 0xFF, RW, 0, \"Gain\", \"\"}\n[END]\n";

using FarSensor = SdatTest;

TEST_F(FarSensor, SpacesJoinUnderThePrefix)
{
    // Written beside main.sdat because the far file's bare name is looked up from there.
    write("far.sdat", kFarSpaces);
    ASSERT_EQ(parse(write("main.sdat", main_text())), MI_PARSE_SUCCESS);
    ASSERT_EQ(mi_ParseFarSensorFile(cam, "S2", MI_FAR2_REG_ADDR, 0x48, "far.sdat", nullptr), MI_PARSE_SUCCESS);
    _mi_addr_space_list_t *list = sensor()->addr_spaces;
    // The far spaces go behind the two main ones, which keep their indexes.
    ASSERT_EQ(list->num_spaces, 4u);
    const _mi_addr_space_t &core = list->spaces[2];
    const _mi_addr_space_t &mcu = list->spaces[3];
    EXPECT_STREQ(core.name, "S2.CORE");
    EXPECT_STREQ(core.description, "S2 Core");
    // The connection type passed in replaces the type from the file: a register space becomes
    // MI_FAR2_REG_ADDR and an MCU space MI_FAR2_MCU_ADDR, with its value 1 kept.
    EXPECT_EQ(core.type, static_cast<mi_u32>(MI_FAR2_REG_ADDR));
    EXPECT_STREQ(mcu.name, "S2.MCU");
    EXPECT_EQ(mcu.type, static_cast<mi_u32>(MI_FAR2_MCU_ADDR));
    EXPECT_EQ(mcu.value, 1u);
    EXPECT_EQ(core.far_ship_addr, 0x48u);
    EXPECT_EQ(core.far_addr_size, 8u);
    EXPECT_EQ(core.far_data_size, 16u);
    // Taken from the far file's ADDR_SPACE_SEL register at 0xF0.
    EXPECT_EQ(list->far2_select_reg, 0xF0u);

    // Growing the list may move the array, so addr_space_rec of registers that existed before has
    // to be set anew, or it would point into freed memory.
    EXPECT_EQ(mi_FindRegister(cam, "MODE")->addr_space_rec, &list->spaces[1]) << "main registers follow the array";
    const _mi_reg_data_t *gain = mi_FindRegister(cam, "S2.GAIN");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->addr_space_rec, &core);
    ASSERT_EQ(gain->num_bitfields, 1u);
    EXPECT_STREQ(gain->bitfields[0].name, "COARSE");
    EXPECT_EQ(mi_FindRegister(cam, "S2.VAR")->addr_space_rec, &mcu);
    ASSERT_NE(sensor()->far2_sensor, nullptr);
    EXPECT_STREQ(sensor()->far2_sensor->sensor_name, "NV1100");
    EXPECT_EQ(sensor()->far2_sensor->ship_addr, 0x48u);
    // The registers now belong to the main list, so the kept far record must not refer to them as
    // well.
    EXPECT_EQ(sensor()->far2_sensor->regs, nullptr);
}

TEST_F(FarSensor, FarWithoutSpacesGetsOneCoreSpace)
{
    write("plain.sdat", kFarPlain);
    ASSERT_EQ(parse(write("main.sdat", main_text())), MI_PARSE_SUCCESS);
    ASSERT_EQ(mi_ParseFarSensorFile(cam, "S1", MI_FAR1_REG_ADDR, 0x30, "plain.sdat", nullptr), MI_PARSE_SUCCESS);
    _mi_addr_space_list_t *list = sensor()->addr_spaces;
    ASSERT_EQ(list->num_spaces, 3u);
    EXPECT_STREQ(list->spaces[2].name, "S1.CORE");
    EXPECT_STREQ(list->spaces[2].description, "S1 Registers");
    EXPECT_EQ(list->spaces[2].type, static_cast<mi_u32>(MI_FAR1_REG_ADDR));
    EXPECT_EQ(list->spaces[2].far_addr_size, 16u);
    // Lower case on purpose: the prefix and the name are both matched in any case.
    const _mi_reg_data_t *gain = mi_FindRegister(cam, "s1.gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->addr_space_rec, &list->spaces[2]);
    EXPECT_EQ(gain->reg_addr, 0x3000u);
}

TEST_F(FarSensor, CacheIsRebuiltForTheNewRegisters)
{
    write("plain.sdat", kFarPlain);
    ASSERT_EQ(parse(write("main.sdat", main_text())), MI_PARSE_SUCCESS);
    // The cache is made for two registers; after the merge its count has to match all three, or
    // the far register would have no entry.
    ASSERT_EQ(_init_reg_cache(cam), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_ParseFarSensorFile(cam, "S1", MI_FAR1_REG_ADDR, 0x30, "plain.sdat", nullptr), MI_PARSE_SUCCESS);
    EXPECT_EQ(cam->context->regCacheCount, sensor()->num_regs);
}

TEST_F(FarSensor, RefusalsChangeNothing)
{
    write("plain.sdat", kFarPlain);
    write("broken.sdat", "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1010\"\nSHIP_BASE_ADDRESS = 0x30\n[END]\n"
                         "[REGISTERS]\nA = {1, C, 0xFF, RW, 0, \"\"}\na = {2, C, 0xFF, RW, 0, \"\"}\n[END]\n");
    ASSERT_EQ(parse(write("main.sdat", main_text())), MI_PARSE_SUCCESS);
    // Comparing the pointers too shows that a refused merge hasn't even reallocated the lists.
    _mi_reg_data_t *regs = sensor()->regs;
    _mi_addr_space_t *spaces = sensor()->addr_spaces->spaces;
    // 5 is not a far connection type. The next file fails because A and a are the same name in any
    // case.
    EXPECT_EQ(mi_ParseFarSensorFile(cam, "S1", 5, 0x30, "plain.sdat", nullptr), MI_PARSE_FILE_ERROR);
    EXPECT_EQ(mi_ParseFarSensorFile(cam, "S1", MI_FAR1_REG_ADDR, 0x30, "broken.sdat", nullptr),
              MI_DUPLICATE_DESC_ERROR);
    EXPECT_EQ(mi_ParseFarSensorFile(cam, "S1", MI_FAR1_REG_ADDR, 0x30, "absent.sdat", nullptr), MI_PARSE_FILE_ERROR);
    EXPECT_EQ(sensor()->num_regs, 2u);
    EXPECT_EQ(sensor()->regs, regs);
    EXPECT_EQ(sensor()->addr_spaces->num_spaces, 2u);
    EXPECT_EQ(sensor()->addr_spaces->spaces, spaces);
    EXPECT_EQ(sensor()->far1_sensor, nullptr);

    // kChip brings no address-space list, so the merge is refused although the far file itself is
    // fine.
    ASSERT_EQ(parse(write("bare.sdat", kChip)), MI_PARSE_SUCCESS);
    EXPECT_EQ(mi_ParseFarSensorFile(cam, "S1", MI_FAR1_REG_ADDR, 0x30, "plain.sdat", nullptr), MI_CAMERA_ERROR)
        << "no address-space list to merge into";
    EXPECT_EQ(sensor()->num_regs, 0u);
    EXPECT_EQ(sensor()->far1_sensor, nullptr);
}

// An image co-processor (part id 36) keeps the far sensor's record but merges
// none of its registers.
TEST_F(FarSensor, ImageCoprocessorKeepsOnlyTheCopy)
{
    write("plain.sdat", kFarPlain);
    ASSERT_EQ(parse(write("main.sdat", main_text("NV1360"))), MI_PARSE_SUCCESS);
    // The address given here, 0x31, wins over the 0x30 in the far file, while the width of 320
    // comes from the file.
    ASSERT_EQ(mi_ParseFarSensorFile(cam, "S1", MI_FAR1_REG_ADDR, 0x31, "plain.sdat", nullptr), MI_PARSE_SUCCESS);
    EXPECT_EQ(sensor()->num_regs, 2u);
    EXPECT_EQ(sensor()->addr_spaces->num_spaces, 2u);
    _mi_sensor_t *far = sensor()->far1_sensor;
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->regs, nullptr);
    EXPECT_EQ(far->addr_spaces, nullptr);
    EXPECT_EQ(far->ship_addr, 0x31u);
    EXPECT_EQ(far->width, 320u);
}

TEST_F(FarSensor, DescriptionsAttachTheirFarSensors)
{
    write("plain.sdat", kFarPlain);
    // The parse attaches far sensors by itself here, with the entry name as prefix.
    ASSERT_EQ(parse(write("main.sdat", main_text() + "[SUBDEVICES]\nSUB = {FAR1, 0x30, \"plain.sdat\"}\n[END]\n")),
              MI_PARSE_SUCCESS);
    EXPECT_TRUE(mi_ExistsRegister(cam, "SUB.GAIN"));
    // The far sensor comes before the registers element, so AFTER is added to a list that the
    // merge has already grown; both have to be found.
    ASSERT_EQ(parse(write("main.xsdat", "<?xml version=\"1.0\"?><sensor name=\"NV1080\" ship_base_address=\"0xBA\">"
                                        "<addr_spaces><space name=\"CORE\"/></addr_spaces>"
                                        "<far_sensor name=\"X\" connection=\"FAR2\" base=\"0x30\" sdat=\"plain.sdat\"/>"
                                        "<registers><reg name=\"AFTER\" addr=\"1\"/></registers></sensor>")),
              MI_PARSE_SUCCESS);
    EXPECT_TRUE(mi_ExistsRegister(cam, "X.GAIN"));
    EXPECT_TRUE(mi_ExistsRegister(cam, "AFTER"));
    EXPECT_EQ(mi_FindRegister(cam, "X.GAIN")->addr_space_rec->type, static_cast<mi_u32>(MI_FAR2_REG_ADDR));
}

TEST_F(FarSensor, FarFileNamingItselfEnds)
{
    // Each parse of the file would start another, so the nesting has to stop with an error, which
    // fails the outermost parse as well.
    ASSERT_EQ(parse(write("loop.sdat", main_text() + "[SUBDEVICES]\nL = {FAR1, 0x30, \"loop.sdat\"}\n[END]\n")),
              MI_PARSE_FILE_ERROR);
}

// ---- refresh -----------------------------------------------------------------------------

class Refresh : public SdatTest {
  protected:
    void SetUp() override
    {
        SdatTest::SetUp();
        install_fake_transport(cam, &bus);
        mainPath = write("main.sdat", main_text());
        ASSERT_EQ(parse(mainPath), MI_PARSE_SUCCESS);
    }
    FakeTransport bus;
    // Kept so that tests can refresh from the same file again.
    std::string mainPath;
};

TEST_F(Refresh, AddedRegisterIsFoundAtOnceAndTheImageSizeStays)
{
    // Both calls of main_text agree on the position, since the added register comes after the
    // WIDTH line; 11 is the length of the replaced text.
    write("edited.sdat", main_text("NV1080", "ADDED = {0x20, CORE, 0xFFFF, RW, 0, \"Added\", \"\"}\n")
                             .replace(main_text().find("WIDTH = 640"), 11, "WIDTH = 320"));
    _mi_sensor_t *record = sensor();
    // Stands for a size chosen after opening: the refresh keeps width at 600 and puts the file's
    // 320 into full_width.
    sensor()->width = 600;
    // A relative name is read from the description's folder, wherever the
    // process happens to be.
    ASSERT_EQ(chdir("/"), 0);
    ASSERT_EQ(mi_RefreshSensorFile(cam, "edited.sdat"), MI_PARSE_SUCCESS);
    EXPECT_EQ(sensor(), record) << "handles held elsewhere stay valid";
    ASSERT_NE(mi_FindRegister(cam, "ADDED"), nullptr);
    EXPECT_EQ(mi_FindRegister(cam, "ADDED")->addr_space_rec, &sensor()->addr_spaces->spaces[0]);
    EXPECT_EQ(sensor()->width, 600u);
    EXPECT_EQ(sensor()->full_width, 320u);
    EXPECT_NE(std::string(sensor()->file_name).find("/edited.sdat"), std::string::npos);
}

TEST_F(Refresh, FailingFileLeavesTheRecords)
{
    // The chip section lacks the name and ship address that the working files have, so it's
    // refused as a chip description error.
    write("broken.sdat", "[CHIP_DESCRIPTOR]\nWIDTH=1\n[END]\n");
    _mi_reg_data_t *regs = sensor()->regs;
    EXPECT_EQ(mi_RefreshSensorFile(cam, "broken.sdat"), MI_CHIP_DESC_ERROR);
    EXPECT_EQ(mi_RefreshSensorFile(cam, "absent.sdat"), MI_PARSE_FILE_ERROR);
    EXPECT_EQ(mi_RefreshSensorFile(cam, nullptr), MI_CAMERA_ERROR);
    EXPECT_EQ(sensor()->regs, regs);
    EXPECT_EQ(sensor()->num_regs, 2u);
    // The name must stay too, since later relative names are resolved against its folder.
    EXPECT_EQ(std::string(sensor()->file_name), mainPath);
}

TEST_F(Refresh, FarSensorsAreAttachedAgainOnce)
{
    write("plain.sdat", kFarPlain);
    ASSERT_EQ(mi_ParseFarSensorFile(cam, "S1", MI_FAR1_REG_ADDR, 0x30, "plain.sdat", nullptr), MI_PARSE_SUCCESS);
    ASSERT_EQ(sensor()->num_regs, 3u);
    // main.sdat doesn't mention the far sensor, so the refresh has to reattach it from what the
    // camera still knows. A count of 3 shows that the far register was neither lost nor added
    // twice.
    ASSERT_EQ(mi_RefreshSensorFile(cam, mainPath.c_str()), MI_PARSE_SUCCESS);
    EXPECT_EQ(sensor()->num_regs, 3u);
    EXPECT_EQ(sensor()->addr_spaces->num_spaces, 3u);
    ASSERT_NE(mi_FindRegister(cam, "S1.GAIN"), nullptr);
    EXPECT_EQ(mi_FindRegister(cam, "S1.GAIN")->addr_space_rec->type, static_cast<mi_u32>(MI_FAR1_REG_ADDR));
}

TEST_F(Refresh, ListComesAndGoesWithTheFile)
{
    write("flat.sdat", std::string(kChip) + "[REGISTERS]\nONLY = {1, C, 0xFF, RW, 0, \"\"}\n[END]\n");
    // Without an address-space section the list goes away entirely, and the registers that pointed
    // into it go with it.
    ASSERT_EQ(mi_RefreshSensorFile(cam, "flat.sdat"), MI_PARSE_SUCCESS);
    EXPECT_EQ(sensor()->addr_spaces, nullptr);
    // Refreshing back builds a new list, and MODE must point into that one.
    ASSERT_EQ(mi_RefreshSensorFile(cam, mainPath.c_str()), MI_PARSE_SUCCESS);
    ASSERT_NE(sensor()->addr_spaces, nullptr);
    EXPECT_EQ(mi_FindRegister(cam, "MODE")->addr_space_rec, &sensor()->addr_spaces->spaces[1]);
}

} // namespace
