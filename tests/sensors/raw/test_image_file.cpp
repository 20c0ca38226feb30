// The image-file pseudo sensor: how its description's phase and pedestal
// reach the colour pipe, the array-imager planes it keeps current, and the
// board's LVDS link test.
#include "reg_fixture.h"

#include "sensorlib/misc_families.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "sensors/raw/image_file.h"

#include <array>
#include <string>

namespace {

// Builds an image-file sensor from a few register lines and calls its write hook directly.
// describe writes the description to a file, loads it and initialises the record, so it has to
// come before any write; write_reg then performs the write and hands the hook the old and new
// values, and the tests read the outcome from record. Some tests attach a far sensor to see the
// plane layout follow it. The last suite leaves the hook aside and asks for the LVDS link state
// over the simulated bus.
class ImageFile : public RegTest {
  protected:
    void TearDown() override
    {
        // The far sensor is a local of the test body and is gone by now, so the pointer to it must
        // be cleared before the clean-up below.
        if (cam && cam->sensor)
            cam->sensor->far1_sensor = nullptr;
        misc_destroySensorControl(&record);
        RegTest::TearDown();
    }
    // A 4000 x 3000 image-file sensor with these register lines.
    void describe(const std::string &registers)
    {
        // The caller's lines come first in the register section. OTHER is always added, as a
        // register that is neither phase nor pedestal.
        std::string text = "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1360\"\nWIDTH = 4000\nHEIGHT = 3000\n"
                           "IMAGE_TYPE = BAYER\nBITS_PER_CLOCK = 10\nCLOCKS_PER_PIXEL = 1\n"
                           "SHIP_BASE_ADDRESS = 0x20\n[END]\n[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 16\n"
                           "[END]\n[REGISTERS]\n" +
                           registers + "OTHER = {0x3000, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n[END]\n";
        load(write("bitmap.sdat", text));
        // 36 is the type that misc_routeFamily sends to MISC_BITMAP. It is set after the load and
        // before the record is initialised from the camera.
        cam->sensor->sensor_type = 36;
        misc_initSensorControl(cam, &record);
    }
    unsigned write_reg(const char *name, mi_u32 value, int testOnly = 0)
    {
        _mi_reg_data_t *r = reg(name);
        mi_u32 before = 0;
        // The old value has to be read before the write replaces it.
        mi_ReadSensorReg(cam, r, &before);
        if (!testOnly)
            mi_WriteSensorReg(cam, r, value);
        // With testOnly set, the register keeps its old value and only the hook hears of the new
        // one.
        return misc_familyHandlers(MISC_BITMAP)->regControl(&record, r, before, value, r->mask, testOnly);
    }
    // Copied into an array so that one EXPECT_EQ compares all four offsets.
    std::array<uint8_t, 4> order() const
    {
        return {record.ycbcr_offsets[0], record.ycbcr_offsets[1], record.ycbcr_offsets[2], record.ycbcr_offsets[3]};
    }

    _mi_sensorControl_t record{};
};

// The mask 0x0007 leaves room for phases above 3, which the row with phase 5 needs.
const char *kPhase = "PIXEL_ORDER = {0x0120, CORE, 0x0007, RW, 0x0000, \"\", \"\"}\n";
const char *kPedestal = "DATA_PEDESTAL = {0x0122, CORE, 0x0FFF, RW, 0x002A, \"\", \"\"}\n";

TEST_F(ImageFile, TheImageFilePartReachesTheHook)
{
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_REG_CONTROL, 36), MISC_BITMAP);
    EXPECT_EQ(misc_familyHandlers(MISC_BITMAP)->regControl, regControl_BITMAP);
}

struct PixelOrderCase {
    mi_u32 phase;
    std::array<uint8_t, 4> order;
};

class ImageFilePhase : public ImageFile, public ::testing::WithParamInterface<PixelOrderCase> {};

// An unknown phase is passed on but keeps the order the record had.
TEST_P(ImageFilePhase, PhaseGivesPatternAndComponentOrder)
{
    describe(kPhase);
    // 9, 8, 7, 6 occurs in none of the known orders, so it shows whether the hook wrote the
    // offsets. Only phase 5 expects to find it again.
    record.ycbcr_offsets[0] = 9;
    record.ycbcr_offsets[1] = 8;
    record.ycbcr_offsets[2] = 7;
    record.ycbcr_offsets[3] = 6;
    EXPECT_EQ(write_reg("PIXEL_ORDER", GetParam().phase), 0u);
    EXPECT_EQ(record.bayer_pattern, static_cast<int32_t>(GetParam().phase));
    EXPECT_EQ(order(), GetParam().order);
    EXPECT_EQ(record.true_black_enable, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageFilePhase,
                         ::testing::Values(PixelOrderCase{0, {0, 1, 2, 3}}, PixelOrderCase{1, {1, 0, 3, 2}},
                                           PixelOrderCase{2, {2, 1, 0, 3}}, PixelOrderCase{3, {3, 0, 1, 2}},
                                           PixelOrderCase{5, {9, 8, 7, 6}}));

TEST_F(ImageFile, WithoutAPhaseRegisterThePatternIsTheFirst)
{
    describe(kPedestal);
    // Pattern and first offset start wrong, so the zeros expected below must come from the hook.
    record.bayer_pattern = 3;
    record.ycbcr_offsets[0] = 3;
    EXPECT_EQ(write_reg("DATA_PEDESTAL", 0x40), 0u);
    EXPECT_EQ(record.bayer_pattern, 0);
    EXPECT_EQ(order(), (std::array<uint8_t, 4>{0, 1, 2, 3}));
    EXPECT_EQ(record.true_black_enable, 1);
    EXPECT_EQ(record.true_black_level, 0x40);
    EXPECT_EQ(record.true_black_scale, 4096);
}

TEST_F(ImageFile, WithoutAPedestalTheBlackLevelIsKept)
{
    describe(kPhase);
    // Neither value is one the pedestal would give: its default is 0x2A, or 42, and its scale is
    // 4096.
    record.true_black_level = 17;
    record.true_black_scale = 256;
    write_reg("PIXEL_ORDER", 1);
    EXPECT_EQ(record.true_black_level, 17);
    EXPECT_EQ(record.true_black_scale, 256);
}

TEST_F(ImageFile, TestOnlyWritesChangeNothing)
{
    describe(std::string(kPhase) + kPedestal);
    // The register stays unwritten in a test-only call, so a changed field here could only come
    // from the value passed to the hook.
    _mi_sensorControl_t before = record;
    EXPECT_EQ(write_reg("PIXEL_ORDER", 2, 1), 0u);
    EXPECT_EQ(write_reg("DATA_PEDESTAL", 0x80, 1), 0u);
    EXPECT_EQ(record.bayer_pattern, before.bayer_pattern);
    EXPECT_EQ(record.true_black_enable, before.true_black_enable);
    EXPECT_EQ(record.true_black_level, before.true_black_level);
    EXPECT_EQ(order(), (std::array<uint8_t, 4>{before.ycbcr_offsets[0], before.ycbcr_offsets[1],
                                                 before.ycbcr_offsets[2], before.ycbcr_offsets[3]}));
}

// An array imager behind the image file: its planes are kept current on any
// other write, test-only ones too, each a quarter of the frame each way.
TEST_F(ImageFile, AnArrayImagerKeepsItsPlanesCurrent)
{
    // Both array-imager types must give the same layout.
    for (unsigned part : {105u, 118u}) {
        describe(kPhase);
        _mi_sensor_t far{};
        far.sensor_type = part;
        cam->sensor->far1_sensor = &far;
        EXPECT_EQ(write_reg("OTHER", 1, 1), 0u);
        EXPECT_EQ(record.ai_frame_info.columns, 4);
        EXPECT_EQ(record.ai_frame_info.rows, 4);
        // 4000 / 4 columns = 1000, and below 3000 / 4 rows = 750.
        EXPECT_EQ(record.ai_frame_info.plane_width, 1000);
        EXPECT_EQ(record.ai_frame_info.plane_height, 750);
        EXPECT_EQ(record.focal_planes.plane_width, 1000) << "lens shading reads the same planes";
        // Index 15 is the last of the 4 x 4 = 16 planes.
        EXPECT_EQ(record.ai_frame_info.planes[15].present, 1);
        // far goes out of scope at the end of each pass, so the pointer is dropped first.
        cam->sensor->far1_sensor = nullptr;
        misc_destroySensorControl(&record);
        // Zeroed so that planes left from the first part cannot pass for those of the second.
        record = {};
    }
}

TEST_F(ImageFile, AnotherFarSensorLeavesThePlanesAlone)
{
    describe(kPhase);
    _mi_sensor_t far{};
    // One below 105, the lowest type that the test above treats as an array imager.
    far.sensor_type = 104;
    cam->sensor->far1_sensor = &far;
    EXPECT_EQ(write_reg("OTHER", 1), 0u);
    EXPECT_EQ(record.ai_frame_info.columns, 0);
    EXPECT_EQ(record.ai_frame_info.plane_width, 0);
}

struct PackingCase {
    mi_u32 modulo;
    int32_t factor;
};

class ImageFilePacking : public ImageFile, public ::testing::WithParamInterface<PackingCase> {};

// The planes come from the array imager's registers: its packing, header
// flag and mask. A masked plane's cell is cleared whole, its size too; the
// others keep the size the repacker gave them.
TEST_P(ImageFilePacking, PlanesFollowPackingHeaderAndMask)
{
    // An indented line defines a bit field of the register above it: PACKING_MODULO_FP1 is the low
    // three bits of ARRAY_CONTROL_FP1, and MIPI_EMBEDDED_DATA is bit 0x10 of MIPI_CONFIG_STATUS.
    describe("SENSOR_ASMASK = {0x3100, CORE, 0xFFFF, RW, 0x0002, \"\", \"\"}\n"
             "ARRAY_CONTROL_FP1 = {0x3102, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n"
             "\t{ PACKING_MODULO_FP1, 0x0007, RW, \"\", \"\"}\n"
             "MIPI_CONFIG_STATUS = {0x3104, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n"
             "\t{ MIPI_EMBEDDED_DATA, 0x0010, RW, \"\", \"\"}\n");
    _mi_sensor_t far{};
    far.sensor_type = 105;
    cam->sensor->far1_sensor = &far;
    deviceReg(0x3102) = GetParam().modulo;
    // Bit 1 masks plane 1 and leaves plane 0 in use.
    deviceReg(0x3100) = 0x0002;
    // Sets the embedded-data bit, from which header_present is expected to become 1.
    deviceReg(0x3104) = 0x10;
    // The same width goes into both planes, so that 77 kept in plane 0 and 0 in plane 1 can only
    // be the mask's doing.
    record.ai_frame_info.planes[0].width = 77;
    record.ai_frame_info.planes[1].width = 77;
    record.ai_frame_info.planes[1].present = 1;
    EXPECT_EQ(write_reg("OTHER", 1), 0u);
    const misc_ai_frame_info &ai = record.ai_frame_info;
    EXPECT_EQ(ai.slot_run, GetParam().factor);
    EXPECT_EQ(ai.header_present, 1);
    EXPECT_EQ(ai.planes[0].present, 1);
    EXPECT_EQ(ai.planes[0].width, 77);
    EXPECT_EQ(ai.planes[1].present, 0);
    EXPECT_EQ(ai.planes[1].width, 0);
    EXPECT_EQ(record.focal_planes.planes[0].h_scale, 1);
    EXPECT_EQ(record.focal_planes.planes[1].present, 0);
}

// From 1 to 5 the factor is 2 to the power of modulo - 1, so 3 gives 4 and 5 gives 16. 7 falls
// back to 1 and not to 64.
INSTANTIATE_TEST_SUITE_P(Cases, ImageFilePacking,
                         ::testing::Values(PackingCase{2, 2}, PackingCase{3, 4}, PackingCase{4, 8},
                                           PackingCase{5, 16}, PackingCase{1, 1}, PackingCase{7, 1}));

struct LinkCase {
    mi_u32 status;
    bool fails;
    int connected;
};

class LvdsLink : public ImageFile, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LvdsLink, BitZeroSetAndBitOneClearMeanConnected)
{
    describe(kPhase);
    bus.devices[0x40][1] = GetParam().status;
    // In the failing row the status is 0x05, which would mean connected, so the 0 expected there
    // comes from the failed read.
    bus.nackForever = GetParam().fails;
    EXPECT_EQ(_is_LVDS_connected_RR(cam), GetParam().connected);
    // Put back so that bus traffic during teardown is answered again.
    bus.nackForever = false;
}

// 0x05 is binary 101, with bit 0 set and bit 1 clear, so connected. 0x03 has both bits set and
// 0x00 has neither, so both count as not connected.
INSTANTIATE_TEST_SUITE_P(Cases, LvdsLink,
                         ::testing::Values(LinkCase{0x05, false, 1}, LinkCase{0x01, false, 1},
                                           LinkCase{0x03, false, 0}, LinkCase{0x00, false, 0},
                                           LinkCase{0x05, true, 0}));

} // namespace
