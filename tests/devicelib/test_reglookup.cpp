/*
 * Pins down how registers, bitfields, chips and addresses are found in a sensor description, and
 * what a miss answers. Most tests parse a file or a text into cam first, and some then change
 * records in place to build a case the parser would refuse. Look-ups by address come in two forms:
 * mi_FindRegisterAddr answers a described record or null, while _makeRegDataStruct can also fill a
 * record supplied by the caller. Such a built record may point into the caller's space as well, so
 * both must outlive its use.
 */
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"
#include "sdat_fixture.h"

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using RegLookup = SdatTest;

TEST_F(RegLookup, ByNameIgnoresCaseAndFirstWins)
{
    ASSERT_EQ(parseText(std::string(kChip) + "[REGISTERS]\nMCU_ADDRESS = {1, C, 0xFF, RW, 0, \"\"}\n"
                                             "Mcu_Address = {2, C, 0xFF, RW, 0, \"\"}\n"),
              MI_DUPLICATE_DESC_ERROR);
    // The parser refuses the second; build the clash by hand to check the look-up rule.
    ASSERT_EQ(parse(data("nv1010_plain16.sdat")), MI_PARSE_SUCCESS);
    // Record 1 now carries the name of record 0 in lower case. Both match the search, so the
    // answer must be the earlier record.
    strcpy(sensor()->regs[1].unique_desc, "chip_version_reg");
    EXPECT_EQ(mi_FindRegister(cam, "CHIP_VERSION_REG"), &sensor()->regs[0]);
    EXPECT_EQ(mi_FindRegister(cam, "mcu_address")->reg_addr, 0x098Cu);
}

TEST_F(RegLookup, MissesAnswerNullOrZero)
{
    ASSERT_EQ(parse(data("nv1010_plain16.sdat")), MI_PARSE_SUCCESS);
    EXPECT_EQ(mi_FindRegister(cam, "NOPE"), nullptr);
    EXPECT_EQ(mi_FindRegister(cam, ""), nullptr);
    EXPECT_EQ(mi_FindRegister(cam, nullptr), nullptr);
    EXPECT_EQ(mi_ExistsRegister(cam, "NOPE"), 0);
    EXPECT_EQ(mi_ExistsRegister(cam, "READ_MODE"), 1);
    EXPECT_EQ(mi_FindRegister(nullptr, "READ_MODE"), nullptr);
    EXPECT_EQ(_registerLookup(cam, 0, "READ_MODE"), nullptr) << "the camera has no chips";
}

TEST_F(RegLookup, Bitfields)
{
    ASSERT_EQ(parse(data("nv1010_plain16.sdat")), MI_PARSE_SUCCESS);
    const mi_bitfield_t *skip = mi_FindBitfield(cam, "read_mode", "x_odd_inc");
    ASSERT_NE(skip, nullptr);
    EXPECT_EQ(skip->mask, 0x03C0u);
    // The mask 0x03C0 covers bits 6 to 9. 0xABCD & 0x03C0 is 0x03C0, and shifted down by 6 it
    // gives 0xF.
    EXPECT_EQ(_BitValue(0xABCD, skip->mask), (0xABCDu & 0x03C0u) >> 6);
    EXPECT_EQ(_BitValue(0x8000, mi_FindBitfield(cam, "READ_MODE", "VERT_FLIP")->mask), 1u);
    // An empty mask has no lowest bit to shift down to, so this case must end with 0.
    EXPECT_EQ(_BitValue(0xFFFF, 0), 0u);
    EXPECT_EQ(mi_ExistsBitfield(cam, "READ_MODE", "STREAM"), 0) << "STREAM belongs to another register";
    EXPECT_EQ(mi_ExistsBitfield(cam, "RESET_REGISTER", "STREAM"), 1);
    EXPECT_EQ(mi_FindBitfield(cam, "NOPE", "STREAM"), nullptr);
    EXPECT_EQ(mi_FindBitfield(cam, "READ_MODE", ""), nullptr);
    EXPECT_EQ(_bitfieldLookup(nullptr, "X"), nullptr);
}

TEST_F(RegLookup, Chips)
{
    ASSERT_EQ(parse(data("nv1030_ident.sdat")), MI_PARSE_SUCCESS);
    _mi_chip_t chips[2]{};
    strcpy(chips[0].chip_name, "FPGA");
    strcpy(chips[1].chip_name, "EEPROM");
    _mi_reg_data_t chipReg{};
    strcpy(chipReg.unique_desc, "PROM_ID");
    chips[1].regs = &chipReg;
    chips[1].num_regs = 1;
    cam->chip = chips;
    cam->num_chips = 2;
    // The answer is an index into cam->chip. -1 stands for the sensor itself, also when the name
    // is empty, and -2 for a name that nothing carries.
    EXPECT_EQ(mi_FindChip(cam, "eeprom"), 1);
    EXPECT_EQ(mi_FindChip(cam, "NV1030C"), -1);
    EXPECT_EQ(mi_FindChip(cam, "nv1030c-a"), -1) << "the part number names the sensor too";
    EXPECT_EQ(mi_FindChip(cam, ""), -1);
    EXPECT_EQ(mi_FindChip(cam, "DSP"), -2);
    EXPECT_EQ(_registerLookup(cam, 1, "prom_id"), &chipReg);
    // With two chips, 2 is the first index past the end. It must miss like the -2 that a failed
    // mi_FindChip hands on.
    EXPECT_EQ(_registerLookup(cam, 2, "PROM_ID"), nullptr);
    EXPECT_EQ(_registerLookup(cam, -2, "PROM_ID"), nullptr);
    // The chips and their register live on this test's stack, so cam must let go of them before
    // the fixture goes on using it.
    cam->chip = nullptr;
    cam->num_chips = 0;
}

TEST_F(RegLookup, WildcardSearchWalksInOrder)
{
    ASSERT_EQ(parse(data("nv1010_plain16.sdat")), MI_PARSE_SUCCESS);
    std::vector<std::string> found;
    // Carried from call to call, so each search goes on behind the last hit and the loop ends at
    // the first null.
    int position = 0;
    while (_mi_reg_data_t *reg = mi_FindRegisterWildcard(cam, "MCU_*", &position))
        found.push_back(reg->unique_desc);
    EXPECT_EQ(found, (std::vector<std::string>{"MCU_DATA_0", "MCU_DATA_1", "MCU_ADDRESS"}));
    EXPECT_EQ(position, 8) << "the end leaves the position where it was";
    // Without a position the search starts at the first register, and ? stands for one character,
    // so MCU_DATA_0 is found before MCU_DATA_1.
    EXPECT_STREQ(mi_FindRegisterWildcard(cam, "*_DATA_?", nullptr)->unique_desc, "MCU_DATA_0");
    EXPECT_EQ(mi_FindRegisterWildcard(cam, nullptr, nullptr), nullptr);
}

TEST_F(RegLookup, ByAddressAndPage)
{
    ASSERT_EQ(parse(data("nv1080_paged8.sdat")), MI_PARSE_SUCCESS);
    // Address 0x01 is described on pages 0 and 1, so the page decides between the two names. Page
    // 4 has no such register and misses.
    EXPECT_STREQ(mi_FindRegisterAddr(cam, 0x01, 0, MI_REG_ADDR)->unique_desc, "ROW_START");
    EXPECT_STREQ(mi_FindRegisterAddr(cam, 0x01, 1, MI_REG_ADDR)->unique_desc, "ROW_START_IFP");
    EXPECT_EQ(mi_FindRegisterAddr(cam, 0x01, 4, MI_REG_ADDR), nullptr);
    EXPECT_EQ(mi_FindRegisterAddr(cam, 0x77, 0, MI_REG_ADDR), nullptr) << "no window without access styles";
    EXPECT_STREQ(mi_FindRegisterAddr(cam, 0x10, 7, MI_MCU_ADDR)->unique_desc, "CAM_MODE");
    EXPECT_EQ(mi_FindRegisterAddr(cam, 0x10, 6, MI_MCU_ADDR), nullptr);
    EXPECT_STREQ(mi_FindRegisterAddr(cam, 0x35, 0x99, MI_FAR1_REG_ADDR)->unique_desc, "FAR_GAIN")
        << "a far space with wide addresses ignores the page";
}

TEST_F(RegLookup, ByAddressInsideASpan)
{
    ASSERT_EQ(parse(data("nv1020_spans.sdat")), MI_PARSE_SUCCESS);
    _mi_reg_data_t storage{};
    _mi_addr_space_t space{};
    _mi_reg_data_t *coarse = mi_FindRegister(cam, "COARSE_INTEGRATION_TIME");
    // Size 0 accepts whatever is described at the address, and size 2 equals the register's span,
    // so both answer the description's own record.
    EXPECT_EQ(_makeRegDataStruct(cam, &storage, &space, MI_REG_ADDR, 0, 0x0202, 0), coarse);
    EXPECT_EQ(_makeRegDataStruct(cam, &storage, &space, MI_REG_ADDR, 0, 0x0202, 2), coarse);
    _mi_reg_data_t *single = _makeRegDataStruct(cam, &storage, &space, MI_REG_ADDR, 0, 0x0202, 1);
    ASSERT_EQ(single, &storage) << "a one-register view of a spanning register is built";
    EXPECT_EQ(single->addr_span, 1u);
    EXPECT_EQ(single->mask, 0xFFFFFFFFu);
    // The page is described, so the built record refers to the description's space and not to the
    // neutral one passed in.
    EXPECT_EQ(single->addr_space_rec, &sensor()->addr_spaces->spaces[0]);
    _mi_reg_data_t *second = _makeRegDataStruct(cam, &storage, &space, MI_REG_ADDR, 0, 0x0203, 0);
    ASSERT_EQ(second, &storage) << "the second bus register of a span has no record of its own";
    EXPECT_EQ(second->reg_addr, 0x0203u);
    EXPECT_STREQ(second->unique_desc, "");
}

// type and size go into the builder; span and mask are what the record must hold afterwards.
struct BuiltCase {
    mi_u32 type, size, span, mask;
};

void PrintTo(const BuiltCase &c, std::ostream *os)
{
    *os << "type " << c.type << " size " << c.size;
}

class BuiltRecord : public SdatTest, public ::testing::WithParamInterface<BuiltCase> {};

TEST_P(BuiltRecord, SpanAndMaskFollowTheType)
{
    const BuiltCase &c = GetParam();
    _mi_reg_data_t storage;
    // Filled with a pattern so that a field the builder forgets shows up as garbage and cannot
    // pass as zero.
    memset(&storage, 0xA5, sizeof storage);
    _mi_addr_space_t space{};
    // Nothing has been parsed here, so no described record can be found and the builder must fill
    // storage.
    _mi_reg_data_t *reg = _makeRegDataStruct(cam, &storage, &space, c.type, 3, 0x4000, c.size);
    ASSERT_EQ(reg, &storage);
    EXPECT_EQ(reg->addr_span, c.span);
    EXPECT_EQ(reg->mask, c.mask);
    EXPECT_EQ(reg->addr_space, 3u);
    EXPECT_EQ(reg->rw, static_cast<mi_u32>(MI_RW_READWRITE));
    EXPECT_EQ(reg->datatype, 1u);
    EXPECT_EQ(reg->num_bitfields, 0u);
    EXPECT_EQ(reg->bitfields, nullptr);
    EXPECT_EQ(reg->addr_space_rec, &space) << "no description: the neutral space";
    EXPECT_EQ(space.type, c.type);
    EXPECT_EQ(space.far_addr_size, 8u);
}

// For the MCU and SFR types the size counts bytes and sets the mask: 1 gives 0xFF, 2 gives 0xFFFF,
// and 0 is taken as 2. For the register types it counts registers, so 3 gives a span of 3 and 0 a
// span of 1, under a full mask. The last two rows keep a span of 1 even with size 4.
INSTANTIATE_TEST_SUITE_P(Table, BuiltRecord,
                         ::testing::Values(BuiltCase{MI_MCU_ADDR, 1, 1, 0xFF}, BuiltCase{MI_SFR_ADDR, 2, 1, 0xFFFF},
                                           BuiltCase{MI_FAR2_MCU_ADDR, 0, 1, 0xFFFF},
                                           BuiltCase{MI_MCU_ADDR, 4, 1, 0xFFFFFFFF},
                                           BuiltCase{MI_REG_ADDR, 0, 1, 0xFFFFFFFF},
                                           BuiltCase{MI_FAR1_REG_ADDR, 3, 3, 0xFFFFFFFF},
                                           BuiltCase{MI_IND_ADDR, 4, 1, 0xFFFFFFFF}, BuiltCase{12, 4, 1, 0xFFFFFFFF}));

TEST_F(RegLookup, ArrayImagerFallsBackToPageZero)
{
    ASSERT_EQ(parseText("[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV2050\"\nSHIP_BASE_ADDRESS = 0x20\n[END]\n"
                        "[ADDR_SPACE]\nALL = {0, \"all imagers\"}\nONE = {1, \"imager 0\"}\n[END]\n"
                        "[REGISTERS]\n2_WIRE_SERIAL_READ_INDEX = {0x30, ALL, 0xFF, RW, 0, \"\"}\n"
                        "SHARED = {0x40, ALL, 0xFF, RW, 0, \"\"}\n"),
              MI_PARSE_SUCCESS);
    ASSERT_EQ(sensor()->sensor_type, 105u);
    // The read select address is taken from the register named 2_WIRE_SERIAL_READ_INDEX, described
    // at 0x30.
    EXPECT_EQ(sensor()->addr_spaces->read_select_reg, 0x30u);
    // 0x6 is no described space. On an array imager the look-up then tries page 0, where SHARED
    // lies, while the paged part above answers null for an unknown page.
    EXPECT_STREQ(mi_FindRegisterAddr(cam, 0x40, 0x6, MI_REG_ADDR)->unique_desc, "SHARED");
}

TEST_F(RegLookup, NoDescriptionMeansMisses)
{
    EXPECT_EQ(mi_FindRegister(cam, "A"), nullptr);
    EXPECT_EQ(mi_FindRegisterAddr(cam, 0, 0, 0), nullptr);
    EXPECT_EQ(mi_FindRegisterWildcard(cam, "*", nullptr), nullptr);
    // -2 and not -1, because without a description there is no sensor that the name could stand
    // for.
    EXPECT_EQ(mi_FindChip(cam, "X"), -2);
}
