/*
 * Checks what reading a text sensor description leaves behind: the result code, the sensor record
 * and the identification context. Most tests call the fixture's parse or parseText, then read the
 * outcome through sensor(), cam->context and the register lookups, so the result code is usually
 * asserted before pointers into the record are followed. Files below the test data cover whole
 * descriptions, while the parameter tables and inline texts pin single rules and limits. Probe
 * hints, unusable addresses and the fake bus are set on the camera before parsing, because the
 * parser consults them while it is still reading.
 */
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"
#include "fake_transport.h"
#include "sdat_fixture.h"

#include <cstring>
#include <ostream>
#include <string>

using ParseSdat = SdatTest;

TEST_F(ParseSdat, PlainSixteenBitDescription)
{
    // A fatal assertion, because the lines below follow pointers that only a successful parse is
    // sure to have filled.
    ASSERT_EQ(parse(data("nv1010_plain16.sdat")), MI_PARSE_SUCCESS);
    _mi_sensor_t *s = sensor();
    EXPECT_STREQ(s->sensor_name, "NV1010");
    EXPECT_EQ(s->sensor_type, 1u);
    EXPECT_EQ(s->width, 1280u);
    EXPECT_EQ(s->full_height, 960u);
    EXPECT_EQ(s->image_type, static_cast<mi_u32>(MI_BAYER_10));
    EXPECT_EQ(s->pixel_bits, 10u);
    EXPECT_EQ(s->pixel_bytes, 2u);
    // A 10-bit pixel takes two whole bytes, so the buffer is 1280 x 960 x 2 = 2,457,600 bytes.
    EXPECT_EQ(s->buffer_size, 1280u * 960u * 2u);
    EXPECT_EQ(s->ship_addr, 0x20u);
    EXPECT_EQ(s->reg_addr_size, 16u);
    EXPECT_STREQ(s->version_name, "REV3");
    EXPECT_EQ(cam->context->pixclkPolarity, 0u);
    EXPECT_EQ(s->num_regs, 8u);
    // The list stays null for this description, so code that walks address spaces has to allow for
    // null.
    EXPECT_EQ(s->addr_spaces, nullptr);

    const _mi_reg_data_t *mode = mi_FindRegister(cam, "READ_MODE");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->reg_addr, 0x3040u);
    // 0xC3FF covers bits 0 to 9, 14 and 15, so a mask need not be one unbroken run of bits.
    EXPECT_EQ(mode->mask, 0xC3FFu);
    EXPECT_EQ(mode->addr_span, 1u);
    EXPECT_EQ(mode->datatype, 1u);
    EXPECT_STREQ(mode->display_name, "Read Mode");
    EXPECT_STREQ(mode->detail, "Mirroring and skipping");
    // Fatal, because the checks below index the bitfields up to 3.
    ASSERT_EQ(mode->num_bitfields, 4u);
    EXPECT_STREQ(mode->bitfields[0].name, "HORIZ_MIRROR");
    EXPECT_EQ(mode->bitfields[3].rw, static_cast<mi_u32>(MI_RW_READONLY));
    EXPECT_EQ(mode->bitfields[2].confidential, 1u) << "BITS_ names are confidential";
    EXPECT_EQ(mode->bitfields[0].confidential, 0u);

    EXPECT_EQ(mi_FindRegister(cam, "CHIP_VERSION_REG")->rw, static_cast<mi_u32>(MI_RW_READONLY));
    EXPECT_EQ(mi_FindRegister(cam, "RESET_REGISTER")->rw, static_cast<mi_u32>(MI_RW_WRITEONLY));
    EXPECT_EQ(mi_FindRegister(cam, "RESERVED_3100")->confidential, 1u);
    EXPECT_EQ(mi_FindRegister(cam, "Y_ADDR_START")->confidential, 0u);
}

TEST_F(ParseSdat, PagedDescriptionWithAddressSpaces)
{
    ASSERT_EQ(parse(data("nv1080_paged8.sdat")), MI_PARSE_SUCCESS);
    _mi_sensor_t *s = sensor();
    EXPECT_EQ(s->sensor_type, 8u);
    EXPECT_EQ(s->image_type, static_cast<mi_u32>(MI_YCBCR));
    EXPECT_EQ(s->pixel_bytes, 2u);
    EXPECT_STREQ(s->version_name, "ES1") << "part id 8 names engineering samples";
    EXPECT_EQ(cam->context->numBaseAddrs, 2u);
    // Both listed addresses are kept, while ship_addr below starts out as 0xBA and not as the last
    // one in the list.
    EXPECT_EQ(cam->context->baseAddrs[1], 0x90u);
    EXPECT_EQ(s->ship_addr, 0xBAu);

    _mi_addr_space_list_t *list = s->addr_spaces;
    ASSERT_NE(list, nullptr);
    // Fatal, because the entries up to index 4 are read below.
    ASSERT_EQ(list->num_spaces, 5u);
    // Reading and writing have separate page select fields. This description gives both the same
    // register, 0xF0.
    EXPECT_EQ(list->read_select_reg, 0xF0u);
    EXPECT_EQ(list->write_select_reg, 0xF0u);
    EXPECT_EQ(list->spaces[1].type, static_cast<mi_u32>(MI_REG_ADDR));
    EXPECT_EQ(list->spaces[2].type, static_cast<mi_u32>(MI_MCU_ADDR));
    EXPECT_EQ(list->spaces[3].type, static_cast<mi_u32>(MI_SFR_ADDR)) << "MEM is processor memory";
    EXPECT_STREQ(list->spaces[2].description, "Camera driver variables");
    // A far space describes a device behind the sensor, so it carries its own bus address and its
    // own address and data widths, here 16 and 8 bits.
    const _mi_addr_space_t &far = list->spaces[4];
    EXPECT_EQ(far.type, static_cast<mi_u32>(MI_FAR1_REG_ADDR));
    EXPECT_EQ(far.far_ship_addr, 0x48u);
    EXPECT_EQ(far.far_addr_size, 16u);
    EXPECT_EQ(far.far_data_size, 8u);

    const _mi_reg_data_t *ifp = mi_FindRegister(cam, "ROW_START_IFP");
    ASSERT_NE(ifp, nullptr);
    EXPECT_EQ(ifp->addr_space, 1u);
    // Compares addresses, not contents: the register points into the sensor's own list. The list
    // must therefore live as long as the registers, and replacing it means pointing them at the
    // new one.
    EXPECT_EQ(ifp->addr_space_rec, &list->spaces[1]);
    const _mi_reg_data_t *mode = mi_FindRegister(cam, "CAM_MODE");
    EXPECT_EQ(mode->addr_space_rec->type, static_cast<mi_u32>(MI_MCU_ADDR));
    EXPECT_EQ(mode->num_bitfields, 2u);
}

TEST_F(ParseSdat, VersionTwoSpansCountBusRegisters)
{
    ASSERT_EQ(parse(data("nv1020_spans.sdat")), MI_PARSE_SUCCESS);
    EXPECT_EQ(cam->context->descVersion, 2u);
    // The bus registers are 8 bits wide, so the span of 2 expected below stands for a value of 16
    // bits in two neighbouring registers.
    EXPECT_EQ(sensor()->reg_data_size, 8u);
    EXPECT_EQ(sensor()->image_type, static_cast<mi_u32>(MI_BAYER_12));
    EXPECT_EQ(mi_FindRegister(cam, "COARSE_INTEGRATION_TIME")->addr_span, 2u);
    EXPECT_EQ(mi_FindRegister(cam, "FRAME_COUNT")->addr_span, 1u);
    EXPECT_EQ(mi_FindRegister(cam, "FINE_GAIN")->addr_span, 1u) << "a variable never spans";
}

TEST_F(ParseSdat, IdentificationRules)
{
    // No bus is attached in this test, so whatever is checked below, the part number and variant
    // included, comes from the text alone.
    ASSERT_EQ(parse(data("nv1030_ident.sdat")), MI_PARSE_SUCCESS);
    _mi_common_context_t *ctx = cam->context;
    EXPECT_EQ(sensor()->sensor_type, 3u) << "a colour-variant name maps to its part id";
    EXPECT_EQ(sensor()->image_type, static_cast<mi_u32>(MI_BAYER_14_HDR));
    EXPECT_EQ(ctx->hdr, 1u);
    EXPECT_STREQ(sensor()->version_name, "B2");
    EXPECT_EQ(ctx->numBaseAddrs, 3u);

    // Fatal, because both alternatives are indexed below.
    ASSERT_EQ(ctx->numAlternatives, 2u);
    // The reference points into the camera's context, which the next parse resets, so it must not
    // be used across another parse.
    const mi_id_alternative_t &a = ctx->alternatives[0];
    EXPECT_STREQ(a.extraDesc.regName, "REVISION_NUMBER");
    EXPECT_EQ(a.extraDesc.mask, 0xF0u);
    EXPECT_EQ(a.extraDesc.numValues, 3u);
    EXPECT_STREQ(a.resetIf.regName, "RESET_STATE");
    ASSERT_EQ(a.numSteps, 3u);
    // A step without a waiting time holds -1. Code that runs the steps has to test for that before
    // it takes the field as a number of milliseconds.
    EXPECT_EQ(a.steps[0].time, -1);
    EXPECT_EQ(a.steps[0].values[0], 1u);
    EXPECT_EQ(a.steps[1].time, 250);
    EXPECT_EQ(a.steps[1].numValues, 2u);
    EXPECT_EQ(a.steps[2].time, 500) << "a wait without time-out waits 500 ms";
    ASSERT_EQ(a.numReads, 1u);
    EXPECT_EQ(a.reads[0].values[1], 0x1300u);
    ASSERT_EQ(a.numSerial, 1u);
    // A serial entry has its own bus address, address width, data width and mask, independent of
    // those of the sensor.
    EXPECT_EQ(a.serial[0].shipAddr, 0xA0u);
    EXPECT_EQ(a.serial[0].addrSize, 16u);
    EXPECT_EQ(a.serial[0].mask, 0xFFu);
    EXPECT_EQ(a.serial[0].dataSize, 8u);
    EXPECT_EQ(a.serial[0].numValues, 2u);
    // The second alternative starts a fresh value list: its first value is 0x7, although the first
    // alternative already holds three values.
    EXPECT_EQ(ctx->alternatives[1].extraDesc.values[0], 0x7u);

    // The dropped line does not spoil the result either, since the parse above still answered
    // success. The index checks below need the exact count.
    ASSERT_EQ(ctx->numPartRules, 3u) << "the BOGUS qualifier line is dropped";
    // The dotted name is stored as one string, so whoever applies the rule has to split register
    // from bitfield.
    EXPECT_STREQ(ctx->partRules[1].regName, "REVISION_NUMBER.PART");
    EXPECT_EQ(ctx->partRules[1].numValues, 2u);
    // This rule carries a raw register address and a data width of 16 bits.
    EXPECT_EQ(ctx->partRules[2].regAddr, 0x10u);
    EXPECT_EQ(ctx->partRules[2].dataSize, 16u);
    EXPECT_STREQ(sensor()->part_number, "NV1030C-A");
    ASSERT_EQ(ctx->numVariantRules, 2u);
    EXPECT_STREQ(sensor()->product_variant, "Colour");
}

// Parses two descriptions into the same camera. The first leaves two alternatives, three part
// rules, two variant rules and the hdr flag, so anything that survives into the second result
// shows up here.
TEST_F(ParseSdat, ReparsingResetsIdentification)
{
    ASSERT_EQ(parse(data("nv1030_ident.sdat")), MI_PARSE_SUCCESS);
    ASSERT_EQ(parse(data("nv1010_plain16.sdat")), MI_PARSE_SUCCESS);
    // The count falls from 2 to 1, not to 0: a plain description still has one alternative.
    EXPECT_EQ(cam->context->numAlternatives, 1u);
    EXPECT_EQ(cam->context->numPartRules, 0u);
    EXPECT_EQ(cam->context->numVariantRules, 0u) << "variant rules must not pile up across parses";
    EXPECT_EQ(cam->context->hdr, 0u);
    EXPECT_STREQ(sensor()->part_number, "");
}

// ---- result codes -------------------------------------------------------------------

struct BrokenCase {
    // Name below the test data folder, as data() takes it.
    const char *file;
    int code;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const BrokenCase &c, std::ostream *os)
{
    *os << c.file << " -> " << c.code;
}

// SdatTest is a plain fixture, so the parameter comes in through WithParamInterface. That keeps
// one fixture for tests with and without parameters.
class BrokenFile : public SdatTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenFile, AnswersItsCode)
{
    EXPECT_EQ(parse(data(GetParam().file)), GetParam().code);
}

// Ties each broken file to its result code. Two rows are easy to misread: an unknown section
// answers success because it is skipped, and an XML description that does not suit the camera
// answers a mismatch, not a parse error. The last row relies on the file being absent, so no file
// of that name may be added to the test data.
INSTANTIATE_TEST_SUITE_P(Fixtures, BrokenFile,
                         ::testing::Values(BrokenCase{"broken_33_duplicate.sdat", MI_DUPLICATE_DESC_ERROR},
                                           BrokenCase{"broken_35_v1_line_in_v2.sdat", MI_PARSE_REG_ERROR},
                                           BrokenCase{"broken_36_unknown_section.sdat", MI_PARSE_SUCCESS},
                                           BrokenCase{"broken_37_width_no_blank.sdat", MI_CHIP_DESC_ERROR},
                                           BrokenCase{"broken_37_no_chip_descriptor.sdat", MI_CHIP_DESC_ERROR},
                                           BrokenCase{"broken_38_addr_space.sdat", MI_PARSE_ADDR_SPACE_ERROR},
                                           BrokenCase{"xml_description.xsdat", MI_SENSOR_DOES_NOT_MATCH},
                                           BrokenCase{"no_such_file.sdat", MI_PARSE_FILE_ERROR}));

// The table above sees only the result code. This test shows that the skip ends at the right
// place: exactly one register is kept, the one after the unknown section, so no line inside that
// section was taken for a register.
TEST_F(ParseSdat, UnknownSectionIsSkippedAndTheRestKept)
{
    ASSERT_EQ(parse(data("broken_36_unknown_section.sdat")), MI_PARSE_SUCCESS);
    EXPECT_EQ(sensor()->num_regs, 1u);
    EXPECT_TRUE(mi_ExistsRegister(cam, "AFTER_FOO"));
}

// A duplicate does not stop the reading. The code is remembered and returned at the end, while the
// first definition stands and the later NEXT still takes index 1.
TEST_F(ParseSdat, DuplicateIsSkippedButLaterRegistersAreRead)
{
    ASSERT_EQ(parse(data("broken_33_duplicate.sdat")), MI_DUPLICATE_DESC_ERROR);
    ASSERT_EQ(sensor()->num_regs, 2u);
    EXPECT_STREQ(sensor()->regs[0].display_name, "First");
    EXPECT_STREQ(sensor()->regs[1].unique_desc, "NEXT");
}

TEST_F(ParseSdat, ArgumentsAreChecked)
{
    EXPECT_EQ(mi_ParseSensorFile(nullptr, data("nv1010_plain16.sdat").c_str(), nullptr), MI_CAMERA_ERROR);
    EXPECT_EQ(mi_ParseSensorFile(cam, nullptr, nullptr), MI_CAMERA_ERROR);
    // The text itself is valid, as the next line shows by parsing the same content under another
    // name, so the refusal can only come from the extension.
    EXPECT_EQ(parse(write("desc.txt", kChip)), MI_CAMERA_ERROR);
    EXPECT_EQ(parse(write("DESC.SDAT", kChip)), MI_PARSE_SUCCESS) << "extensions compare without case";
    // A zeroed camera has a null context. The parser needs the context for its results and must
    // refuse before touching it.
    _mi_camera_t bare{};
    EXPECT_EQ(mi_ParseSensorFile(&bare, data("nv1010_plain16.sdat").c_str(), nullptr), MI_CAMERA_ERROR);
}

TEST_F(ParseSdat, ParsesIntoAGivenRecord)
{
    // Starts zeroed, so the parser finds null pointers and zero counts in a record it did not
    // create itself.
    _mi_sensor_t own{};
    ASSERT_EQ(mi_ParseSensorFile(cam, data("nv1010_plain16.sdat").c_str(), &own), MI_PARSE_SUCCESS);
    // With a record passed in, the camera's own sensor pointer is left alone. With null, as in the
    // fixture's parse, the result goes to the camera.
    EXPECT_EQ(cam->sensor, nullptr);
    EXPECT_EQ(own.num_regs, 8u);
    // The camera does not know this record, so the fixture cannot free what it holds and the test
    // has to.
    mi_DestructSensor(&own);
}

// ---- the format's own rules, written inline ---------------------------------------------

struct TextCase {
    // Also becomes part of the test's name, so it must be unique in the table and consist of
    // letters and digits.
    const char *name;
    const char *text;
    int code;
};

// Prints the name only, since the texts run over many lines.
void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

class SdatText : public SdatTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(SdatText, AnswersItsCode)
{
    EXPECT_EQ(parseText(GetParam().text), GetParam().code);
}

// Most rows sit one step past a limit. The first alternative exists without any OR_MATCH, so the
// fourth OR_MATCH asks for a fifth alternative, which is reported but not an error. The eleventh
// version step, eleventh EXTRA_DESC_VAL value, tenth part number value and sixteenth base address
// are errors. A missing [END] is accepted. HugeClocksPerPixel gives 16 x 0x40000000 = 2 to the
// power 34, which would wrap to 0 in 32 bits, so the product has to be checked before it is used.
INSTANTIATE_TEST_SUITE_P(
    Rules, SdatText,
    ::testing::Values(
        TextCase{"EmptyFile", "", MI_CHIP_DESC_ERROR},
        TextCase{"NoBaseAddress", "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1010\"\n[END]\n", MI_SENSOR_DOES_NOT_MATCH},
        TextCase{"UnknownDescriptorKey", "[CHIP_DESCRIPTOR]\nSHIP_BASE_ADDRESS = 0x20\nCOLOUR = 3\n[END]\n",
                 MI_CHIP_DESC_ERROR},
        TextCase{"SixteenBaseAddresses",
                 "[CHIP_DESCRIPTOR]\nSHIP_BASE_ADDRESS = (1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)\n[END]\n",
                 MI_CHIP_DESC_ERROR},
        TextCase{"MissingEnd", "[CHIP_DESCRIPTOR]\nSHIP_BASE_ADDRESS = 0x20\n", MI_PARSE_SUCCESS},
        TextCase{"BadAddressSize",
                 "[CHIP_DESCRIPTOR]\nSHIP_BASE_ADDRESS = 0x20\n[END]\n[OPTIONAL]\nREG_ADDR_SIZE = 12\n",
                 MI_CHIP_DESC_ERROR},
        TextCase{"OptionalKeyWithoutValue",
                 "[CHIP_DESCRIPTOR]\nSHIP_BASE_ADDRESS = 0x20\n[END]\n[OPTIONAL]\nSENSOR_VERSION\n",
                 MI_CHIP_DESC_ERROR},
        TextCase{"UnknownOptionalKeyIgnored",
                 "[CHIP_DESCRIPTOR]\nSHIP_BASE_ADDRESS = 0x20\n[END]\n[OPTIONAL]\nFAVOURITE = 7\n", MI_PARSE_SUCCESS},
        TextCase{"FifthOrMatchIsReportedOnly",
                 "[CHIP_DESCRIPTOR]\nSHIP_BASE_ADDRESS = 0x20\n[END]\n[OPTIONAL]\nOR_MATCH\nOR_MATCH\nOR_MATCH\n"
                 "OR_MATCH\n",
                 MI_PARSE_SUCCESS},
        TextCase{"EleventhVersionStep",
                 "[CHIP_DESCRIPTOR]\nSHIP_BASE_ADDRESS = 0x20\n[END]\n[OPTIONAL]\n"
                 "VERSION_REG_WRITE = R, 1, 1\nVERSION_REG_WRITE = R, 1, 1\nVERSION_REG_WRITE = R, 1, 1\n"
                 "VERSION_REG_WRITE = R, 1, 1\nVERSION_REG_WRITE = R, 1, 1\nVERSION_REG_WRITE = R, 1, 1\n"
                 "VERSION_REG_WRITE = R, 1, 1\nVERSION_REG_WRITE = R, 1, 1\nVERSION_REG_WRITE = R, 1, 1\n"
                 "VERSION_REG_WRITE = R, 1, 1\nVERSION_REG_WRITE = R, 1, 1\n",
                 MI_CHIP_DESC_ERROR},
        TextCase{"ElevenExtraDescValues",
                 "[CHIP_DESCRIPTOR]\nSHIP_BASE_ADDRESS = 0x20\n[END]\n[OPTIONAL]\n"
                 "EXTRA_DESC_VAL = (1,2,3,4,5,6,7,8,9,10,11)\n",
                 MI_CHIP_DESC_ERROR},
        TextCase{"TenPartNumberValues",
                 "[CHIP_DESCRIPTOR]\nSHIP_BASE_ADDRESS = 0x20\n[END]\n[OPTIONAL]\n"
                 "PART_NUMBER = \"P\" SENSOR R, 0xFF, (1,2,3,4,5,6,7,8,9,10)\n",
                 MI_CHIP_DESC_ERROR},
        TextCase{
            "RegisterNameWithBlank",
            "[CHIP_DESCRIPTOR]\nSHIP_BASE_ADDRESS = 0x20\n[END]\n[REGISTERS]\nTWO WORDS = {1, C, 0xFF, RW, 0, \"\"}\n",
            MI_PARSE_REG_ERROR},
        TextCase{"SubdeviceWithUnknownConnection",
                 "[CHIP_DESCRIPTOR]\nSHIP_BASE_ADDRESS = 0x20\n[END]\n[ADDR_SPACE]\nCORE = {0, \"c\"}\n[END]\n"
                 "[SUBDEVICES]\nFAR1 = {FAR3, 0x48, \"far.sdat\"}\n",
                 MI_PARSE_REG_ERROR},
        TextCase{
            "SubdeviceWithoutAddressSpacesIsSkipped",
            "[CHIP_DESCRIPTOR]\nSHIP_BASE_ADDRESS = 0x20\n[END]\n[SUBDEVICES]\nFAR1 = {FAR3, 0x48, \"far.sdat\"}\n",
            MI_PARSE_SUCCESS},
        TextCase{"CommentsAndCarriageReturns",
                 "; head\r\n[CHIP_DESCRIPTOR]\r\n  // note\r\n\r\nSHIP_BASE_ADDRESS = 0x20\r\n[end]\r\n",
                 MI_PARSE_SUCCESS},
        TextCase{
            "HugeClocksPerPixel",
            "[CHIP_DESCRIPTOR]\nSHIP_BASE_ADDRESS = 0x20\nBITS_PER_CLOCK = 16\nCLOCKS_PER_PIXEL = 0x40000000\n[END]\n",
            MI_CHIP_DESC_ERROR}),
    [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

struct BayerCase {
    // Goes into the text as the IMAGE_TYPE value.
    const char *declared;
    int bits;
    int clocks;
    // Of the same unsigned type as the record's field, so that 0xFFFFFFFF can be expected for a
    // type that is not recognised.
    mi_u32 expected;
};

void PrintTo(const BayerCase &c, std::ostream *os)
{
    *os << c.declared << " " << c.bits << "x" << c.clocks;
}

class BayerRefinement : public SdatTest, public ::testing::WithParamInterface<BayerCase> {};

TEST_P(BayerRefinement, PixelBitsPickTheImageType)
{
    const BayerCase &c = GetParam();
    // Builds the smallest descriptor that parses. The base address is needed, since a description
    // without one is answered as a mismatch.
    std::string text = "[CHIP_DESCRIPTOR]\nSHIP_BASE_ADDRESS = 0x20\nIMAGE_TYPE = " + std::string(c.declared) +
                       "\nBITS_PER_CLOCK = " + std::to_string(c.bits) +
                       "\nCLOCKS_PER_PIXEL = " + std::to_string(c.clocks) + "\n[END]\n";
    ASSERT_EQ(parseText(text), MI_PARSE_SUCCESS);
    EXPECT_EQ(sensor()->image_type, c.expected);
}

// The type follows from bits per clock times clocks per pixel: 8 x 2 = 16 picks MI_BAYER_16, while
// 8 x 1 picks MI_BAYER_8. A width without its own type, such as 11, falls to the next lower one,
// MI_BAYER_10. HDR at 10 bits gives the plain 10-bit type, and stereo keeps its own. JPEG gives
// 0xFFFFFFFF, yet the parse still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Table, BayerRefinement,
    ::testing::Values(BayerCase{"BAYER", 12, 1, MI_BAYER_12}, BayerCase{"BAYER", 10, 1, MI_BAYER_10},
                      BayerCase{"BAYER", 8, 1, MI_BAYER_8}, BayerCase{"BAYER", 8, 2, MI_BAYER_16},
                      BayerCase{"BAYER", 6, 1, MI_BAYER_6}, BayerCase{"BAYER", 11, 1, MI_BAYER_10},
                      BayerCase{"BAYER_HDR", 12, 1, MI_BAYER_12_HDR}, BayerCase{"BAYER_HDR", 10, 1, MI_BAYER_10},
                      BayerCase{"BAYER_STEREO", 16, 1, MI_BAYER_STEREO}, BayerCase{"JPEG", 8, 1, 0xFFFFFFFFu}));

TEST_F(ParseSdat, LongDisplayTextIsCutWithEllipsis)
{
    std::string display(300, 'd');
    std::string detail(40, 'e');
    ASSERT_EQ(parseText(std::string(kChip) + "[REGISTERS]\nLONG = {0x10, CORE, 0xFFFF, RW, 0, \"" + display + "\", \"" +
                        detail + "\"}\n[END]\n"),
              MI_PARSE_SUCCESS);
    const _mi_reg_data_t &reg = sensor()->regs[0];
    // 252 characters and three dots make 255, the longest text kept. The cut of the display name
    // must not reach into the detail, which is checked next.
    EXPECT_EQ(std::string(reg.display_name), std::string(252, 'd') + "...");
    EXPECT_EQ(std::string(reg.detail), detail);
}

// Version 2 register lines have an extra third field, 4 in both lines here. For VAR it does not
// raise the span, because the space V is of type MCU and holds variables, not bus registers.
TEST_F(ParseSdat, SpaceOfTypeMcuKeepsSpanOne)
{
    ASSERT_EQ(
        parseText(std::string(kChip) +
                  "[OPTIONAL]\nSDAT_VERSION = 2\n[END]\n[ADDR_SPACE]\nV = {MCU, 1, \"vars\"}\n[END]\n"
                  "[REGISTERS]\nVAR = {0x10, V, 4, 0xFFFF, RW, 0, \"\"}\nREG = {0x10, NONE, 4, 0xFF, RW, 0, \"\"}\n"),
        MI_PARSE_SUCCESS);
    EXPECT_EQ(mi_FindRegister(cam, "VAR")->addr_span, 1u);
    const _mi_reg_data_t *unknownSpace = mi_FindRegister(cam, "REG");
    EXPECT_EQ(unknownSpace->addr_space_rec, &sensor()->addr_spaces->spaces[0]) << "unknown space: the first";
    // The pointer falls back to the first space, V, but the number stays 0 although V is declared
    // with 1. For an unknown space the two fields do not agree.
    EXPECT_EQ(unknownSpace->addr_space, 0u);
}

// A second address space section replaces the list instead of adding to it. IN_B pointed into the
// old list, so it has to be matched again by the name of its space, or its pointer would be left
// hanging.
TEST_F(ParseSdat, LaterAddressSpaceSectionRebasesRegisters)
{
    ASSERT_EQ(parseText(std::string(kChip) + "[ADDR_SPACE]\nA = {0, \"a\"}\nB = {1, \"b\"}\n[END]\n"
                                             "[REGISTERS]\nIN_B = {0x10, B, 0xFF, RW, 0, \"\"}\n[END]\n"
                                             "[ADDR_SPACE]\nB = {5, \"b again\"}\n[END]\n"),
              MI_PARSE_SUCCESS);
    const _mi_reg_data_t *reg = mi_FindRegister(cam, "IN_B");
    ASSERT_EQ(sensor()->addr_spaces->num_spaces, 1u);
    EXPECT_EQ(reg->addr_space_rec, &sensor()->addr_spaces->spaces[0]);
    // The number moves with the pointer: B was 1 when the register was read and is 5 in the new
    // list.
    EXPECT_EQ(reg->addr_space, 5u);
}

// The second section continues the first one's list, and duplicates are looked for across both
// without regard to case. So a clashes with A from the first section, and A and B remain.
TEST_F(ParseSdat, SecondRegistersSectionAppends)
{
    ASSERT_EQ(parseText(std::string(kChip) +
                        "[REGISTERS]\nA = {1, C, 0xFF, RW, 0, \"\"}\n[END]\n"
                        "[REGISTERS]\nB = {2, C, 0xFF, RW, 0, \"\"}\na = {3, C, 0xFF, RW, 0, \"\"}\n"),
              MI_DUPLICATE_DESC_ERROR);
    EXPECT_EQ(sensor()->num_regs, 2u);
}

TEST_F(ParseSdat, ProbeHintsRejectEarly)
{
    // The hints are tested one at a time, each cleared before the next is set, so that a reject
    // has only one possible cause.
    cam->context->probeSocOnly = 1;
    EXPECT_EQ(parse(data("nv1010_plain16.sdat")), MI_SENSOR_DOES_NOT_MATCH);
    cam->context->probeSocOnly = 0;
    cam->context->probeNonSocOnly = 1;
    EXPECT_EQ(parse(data("nv1080_paged8.sdat")), MI_SENSOR_DOES_NOT_MATCH);
    cam->context->probeNonSocOnly = 0;
    // This description uses 16-bit register addresses, so a probe for 8-bit ones refuses it and
    // the same probe for 16 accepts it.
    cam->context->probeAddrSize = 8;
    EXPECT_EQ(parse(data("nv1010_plain16.sdat")), MI_SENSOR_DOES_NOT_MATCH);
    cam->context->probeAddrSize = 16;
    EXPECT_EQ(parse(data("nv1010_plain16.sdat")), MI_PARSE_SUCCESS);
}

TEST_F(ParseSdat, UnusableBaseAddressesRejectEarly)
{
    // The table has one bit for each even address, 32 to a word. For 0xBA = 186 the word is 186 /
    // 64 = 2 and the bit is 93 & 31 = 29.
    cam->context->unusableAddrs[0xBA / 64] |= 1u << ((0xBA >> 1) & 31);
    EXPECT_EQ(parse(data("nv1080_paged8.sdat")), MI_PARSE_SUCCESS) << "0x90 is still usable";
    // 0x90 = 144 falls into word 2 as well, at bit 72 & 31 = 8. Now both addresses of the
    // description are marked, and only then is it rejected.
    cam->context->unusableAddrs[0x90 / 64] |= 1u << ((0x90 >> 1) & 31);
    EXPECT_EQ(parse(data("nv1080_paged8.sdat")), MI_SENSOR_DOES_NOT_MATCH);
}

// The early check reads the chip version at the description's first base
// address while the description is still being read.
TEST_F(ParseSdat, ProbeParseFlagClearsOnChipVersion)
{
    // Lives on the test's stack, and the camera uses it from the next line on, so the bus must
    // outlast the parse.
    FakeTransport bus;
    install_fake_transport(cam, &bus);
    bus.devices[0xBA][0x00] = 0x1580;
    cam->context->probeParse = 1;
    ASSERT_EQ(parse(data("nv1080_paged8.sdat")), MI_PARSE_SUCCESS);
    // The flag means that a check is still due. Passing the check clears it, so the rest of the
    // file is read without asking the bus again.
    EXPECT_EQ(cam->context->probeParse, 0u);
}

TEST_F(ParseSdat, ProbeParseRejectsOtherChipVersionEarly)
{
    FakeTransport bus;
    install_fake_transport(cam, &bus);
    // One off the 0x1580 that the test above accepts, so nearly equal versions must still be told
    // apart.
    bus.devices[0xBA][0x00] = 0x1581;
    // The other base address answers too, also with a foreign version, so neither address offers a
    // match.
    bus.devices[0x90][0x00] = 0x1234;
    cam->context->probeParse = 1;
    EXPECT_EQ(parse(data("nv1080_paged8.sdat")), MI_SENSOR_DOES_NOT_MATCH);
    // In the text form a reject leaves the flag set, unlike the XML form, whose test expects it
    // cleared.
    EXPECT_EQ(cam->context->probeParse, 1u);
    EXPECT_EQ(sensor()->num_regs, 2u) << "abandoned as soon as the version and page registers were read";
}

TEST_F(ParseSdat, FarAccessOffForFirmwareOnlyParts)
{
    ASSERT_EQ(parseText("[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1710\"\nSHIP_BASE_ADDRESS = 0x20\n[END]\n"),
              MI_PARSE_SUCCESS);
    // Shows that the name was recognised as part 71, on which the far access mode below depends.
    EXPECT_EQ(sensor()->sensor_type, 71u);
    // Starts at 1 so that the 0 expected below can only have been written by the call.
    mi_u32 v = 1;
    EXPECT_EQ(_GetMode(cam, MI_ALLOW_FAR_ACCESS, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0u);
}

// ---- hostile input ---------------------------------------------------------------------------

TEST_F(ParseSdat, HugeLineIsOneBadLine)
{
    // More than 10,000 characters in one line. The reader must drop the whole line, because a
    // remainder taken as a new line could pass for something else.
    std::string huge = "HUGE = {0x10, C, 0xFF, RW, 0, \"" + std::string(10000, 'x') + "\"}\n";
    EXPECT_EQ(parseText(std::string(kChip) + "[REGISTERS]\n" + huge + "OK = {0x12, C, 0xFF, RW, 0, \"\"}\n[END]\n"),
              MI_PARSE_REG_ERROR);
    ASSERT_EQ(sensor()->num_regs, 1u);
    EXPECT_STREQ(sensor()->regs[0].unique_desc, "OK") << "the rest of a long line is never read as a line";
    // The same length inside the chip descriptor gives the descriptor's own error code.
    EXPECT_EQ(parseText("[CHIP_DESCRIPTOR]\nSENSORNAME = \"" + std::string(10000, 'n') +
                        "\"\nSHIP_BASE_ADDRESS = 0x20\n[END]\n"),
              MI_CHIP_DESC_ERROR);
}

TEST_F(ParseSdat, BinaryNoiseIsRefused)
{
    std::string noise;
    // A fixed start value gives the same noise on every run, so a failure can be repeated.
    unsigned state = 12345;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned arithmetic wraps by definition. The byte is taken from bit 16 up, because the
        // low bits of such a generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        noise += static_cast<char>(state >> 16);
    }
    int rc = parseText(noise);
    EXPECT_NE(rc, MI_PARSE_SUCCESS);
    // Which error comes first depends on the noise, so only the range of the parser's codes is
    // checked. It rests on the numeric order of these constants.
    EXPECT_GE(rc, MI_DUPLICATE_DESC_ERROR);
    EXPECT_LE(rc, MI_PARSE_ADDR_SPACE_ERROR);
    // With a valid head in front, the noise is read as register lines, so here the code is known
    // exactly.
    EXPECT_EQ(parseText(std::string(kChip) + "[REGISTERS]\n" + noise), MI_PARSE_REG_ERROR);
}

TEST_F(ParseSdat, FortyBitfieldsAreAllKept)
{
    std::string text = std::string(kChip) + "[REGISTERS]\nWIDE = {0x10, C, 0xFFFFFFFF, RW, 0, \"\"}\n";
    // The shift count is taken modulo 32, since shifting a 32-bit value by 32 or more is
    // undefined. F32 therefore has the same mask as F0, and repeated masks are accepted.
    for (int i = 0; i < 40; ++i)
        text += "\t{ F" + std::to_string(i) + ", " + std::to_string(1u << (i % 32)) + ", RW, \"f\", \"\"}\n";
    // A register line after the last bitfield shows that the long run ends properly and the next
    // register is still found.
    text += "NEXT = {0x14, C, 0xFF, RW, 0, \"\"}\n[END]\n";
    ASSERT_EQ(parseText(text), MI_PARSE_SUCCESS);
    const _mi_reg_data_t *wide = mi_FindRegister(cam, "WIDE");
    ASSERT_EQ(wide->num_bitfields, 40u);
    EXPECT_STREQ(wide->bitfields[39].name, "F39");
    EXPECT_TRUE(mi_ExistsRegister(cam, "NEXT"));
}

TEST_F(ParseSdat, FailedParseLeavesNothingToLeak)
{
    // Every allocation of a failed parse hangs on the description, which the
    // fixture frees: LeakSanitizer checks that nothing else is left.
    EXPECT_EQ(parseText(std::string(kChip) +
                        "[ADDR_SPACE]\nA = {0, \"a\"}\n[END]\n[REGISTERS]\n"
                        "R = {1, A, 0xFF, RW, 0, \"\"}\n\t{ B, 1, RW, \"\"}\nr = {2, A, 0xFF, RW, 0, \"\"}\n"
                        "[END]\n"),
              MI_DUPLICATE_DESC_ERROR);
    // Fails after A has already been stored, so a partly filled list has to be released as well.
    EXPECT_EQ(parseText(std::string(kChip) + "[ADDR_SPACE]\nA = {0, \"a\"}\nB C = {1}\n[END]\n"),
              MI_PARSE_ADDR_SPACE_ERROR);
}

TEST_F(ParseSdat, DemoSensorDataParses)
{
    // Counts the descriptions tried. Without the check at the end, a folder without any would let
    // the test pass.
    int seen = 0;
    for (const auto &entry : std::filesystem::directory_iterator(std::string(VISTREL_DEMO_DATA) + "/sensor_data")) {
        if (entry.path().extension() != ".sdat")
            continue;
        ++seen;
        EXPECT_EQ(parse(entry.path().string()), MI_PARSE_SUCCESS) << entry.path();
        EXPECT_GT(sensor()->num_regs, 0u);
        // Zero would mean that the name in the description was not recognised as a known part.
        EXPECT_NE(sensor()->sensor_type, 0u);
    }
    EXPECT_GE(seen, 1);
}
