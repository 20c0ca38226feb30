// Identity and geometry readers: the register each family answers from.
#include "sensor_rig.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_stream.h"

#include <cstring>
#include <string>

namespace {

struct HeightCase {
    const char *part;
    int want;
};

class WindowHeight : public SensorRig, public ::testing::WithParamInterface<HeightCase> {};

// Older maps hold the size itself, newer ones the last row.
TEST_P(WindowHeight, SizeRegisterReadAsTheFamilyMeansIt)
{
    describe(GetParam().part, reg_line("ROW_WINDOW_SIZE_REG", 0x0003, 479));
    // The description and the simulated device both get 479, so the answer does not depend on
    // which of them is read.
    deviceReg(0x0003) = 479;
    EXPECT_EQ(misc_getWindowHeight(&record), GetParam().want);
}

// The same 479 means 479 rows where the register holds the size, and 480 where it holds the last
// row counted from zero.
INSTANTIATE_TEST_SUITE_P(Cases, WindowHeight,
                         ::testing::Values(HeightCase{"NV1130", 479}, HeightCase{"NV1090", 480},
                                           HeightCase{"NV1050", 480}, HeightCase{"NV1280", 479}));

TEST_F(SensorRig, WindowFromAddressesOrTheDescription)
{
    describe("NV1270", reg_line("X_ADDR_START", 0x3004, 8) + reg_line("X_ADDR_END", 0x3008, 647) +
                           reg_line("Y_ADDR_START", 0x3002, 4) + reg_line("Y_ADDR_END", 0x3006, 363));
    for (auto [addr, value] : {std::pair{0x3004u, 8u}, {0x3008u, 647u}, {0x3002u, 4u}, {0x3006u, 363u}})
        deviceReg(addr) = value;
    // Start and end are both inside the window: 647 - 8 + 1 is 640 columns and 363 - 4 + 1 is 360
    // rows.
    EXPECT_EQ(misc_getWindowWidth(&record), 640);
    EXPECT_EQ(misc_getWindowHeight(&record), 360);
    EXPECT_EQ(misc_getWindowX(&record), 8);
    EXPECT_EQ(misc_getWindowY(&record), 4);
    // Without window registers the size comes from the sensor's description and the origin is 0.
    describe("NV1090", reg_line("CHIP_VERSION_REG", 0x3000));
    EXPECT_EQ(misc_getWindowWidth(&record), 640);
    EXPECT_EQ(misc_getWindowHeight(&record), 480);
    EXPECT_EQ(misc_getWindowX(&record), 0);
}

TEST_F(SensorRig, ContextBOfTheTwoContextMapChoosesItsSkip)
{
    describe("NV1840", reg_line("DIGITAL_TEST", 0x3070) + field_line("CONTEXT_B", 0x0080) +
                           reg_line("Y_ODD_INC", 0x3072, 1) + reg_line("Y_ODD_INC_CB", 0x3074, 3) +
                           reg_line("X_ODD_INC", 0x3076, 3) + reg_line("X_ODD_INC_CB", 0x3078, 1));
    // The contexts hold opposite values, so reading the wrong one swaps the two results. An
    // increment of 1 is skip 1, and 3 is skip 2.
    deviceReg(0x3072) = 1;
    deviceReg(0x3074) = 3;
    deviceReg(0x3076) = 3;
    deviceReg(0x3078) = 1;
    int rows = 0, cols = 0;
    misc_getSkip(&record, &rows, &cols);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(cols, 2);
    deviceReg(0x3070) = 0x80;
    // The device value was changed behind the register cache; without this the old context bit
    // could be answered.
    mi_InvalidateRegCache(cam);
    misc_getSkip(&record, &rows, &cols);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 1);
}

TEST_F(SensorRig, OrientationFromTheContextReadModeIsKept)
{
    describe("NV1080", reg_line("READ_MODE_B", 0x0020, 0, "RW", 0xFFFF));
    deviceReg(0x0020) = 0x0402; // flip, no mirror
    // Mirror is bit 0 of the answer and flip bit 1, so flip alone is 2.
    EXPECT_EQ(misc_getOrientation(&record), 2);
    // The reader also leaves its answer in the record.
    EXPECT_EQ(record.orientation, 2);
}

TEST_F(SensorRig, OrientationOfAGenericMapAndOfAnImageFile)
{
    describe("NV1010", reg_line("READ_MODE", 0x3040) + field_line("HORIZ_MIRROR", 0x4000) +
                           field_line("VERT_FLIP", 0x8000));
    deviceReg(0x3040) = 0x4000;
    EXPECT_EQ(misc_getOrientation(&record), 1);
    describe("NV1360", reg_line("READ_MODE", 0x3040) + field_line("HORIZ_MIRROR", 0x4000));
    // This map has no flip field, so 3 can only come from the orientation already held in the
    // record.
    record.orientation = 3;
    EXPECT_EQ(misc_getOrientation(&record), 3);
}

TEST_F(SensorRig, SecondHeadWithoutItsDescriptionTakesTheSizeOfItsPart)
{
    // The register numbers count from one and the heads from zero: head 1 is identified by
    // SENSOR2_ID.
    describe("NV1440", reg_line("SENSOR2_ID", 0x0010) + reg_line("SENSOR1_ID", 0x0012));
    deviceReg(0x0010) = 0x2010; // the chip id of part 101
    int width = 0, height = 0;
    misc_getFullSize(&record, 1, &width, &height);
    EXPECT_EQ(width, 4000);
    EXPECT_EQ(height, 3000);
    EXPECT_EQ(misc_getSensorHeadType(cam, 1), 101);
    misc_getFullSize(&record, 0, &width, &height);
    EXPECT_EQ(width, 640); // an unknown head keeps the camera's own size
    // Index 2 is past the two heads, so the type is 0.
    EXPECT_EQ(misc_getSensorHeadType(cam, 2), 0);
}

TEST_F(SensorRig, FrameCounterOfThePartsThatCountByAddress)
{
    describe("NV1620", reg_line("FRAME_COUNT_REG", 0x303A), "YCBCR");
    deviceReg(0x303A) = 0x1234;
    mi_u32 count = 0, mask = 0;
    EXPECT_EQ(misc_getFrameCount(&record, &count, &mask), 0);
    // This part counts in the low byte: 0x1234 under the mask 0xFF is 0x34.
    EXPECT_EQ(count, 0x34u);
    EXPECT_EQ(mask, 0xFFu);
    // One bus read per question matters for a counter, which could move on between two reads.
    EXPECT_EQ(bus.count(ship(), 0x303A, 'R'), 1);
    describe("NV1440", reg_line("FRAME_COUNT", 0x303A), "YCBCR");
    // Having a FRAME_COUNT register is not enough; this part still answers 8.
    EXPECT_EQ(misc_getFrameCount(&record, &count, &mask), 8);
    describe("NV1010", reg_line("FRAME_COUNT", 0x303A, 0, "RO", 0x0FFF));
    EXPECT_EQ(misc_getFrameCount(&record, &count, &mask), 0);
    // Here the mask is the one in the register's description, not a fixed byte.
    EXPECT_EQ(mask, 0x0FFFu);
    describe("NV1010", reg_line("OTHER", 0x303A));
    EXPECT_EQ(misc_getFrameCount(&record, &count, &mask), 8);
}

TEST_F(SensorRig, CameraNamesByHead)
{
    describe("NV1010", reg_line("OTHER", 0x303A));
    snprintf(cam->sensor->version_name, sizeof cam->sensor->version_name, "REV3");
    EXPECT_STREQ(misc_getCamName(cam, 0), "NV1010-T-REV3");
    // A part with a single head gives an empty name for head 1.
    EXPECT_STREQ(misc_getCamName(cam, 1), "");
    describe("NV1440", reg_line("OTHER", 0x303A));
    // With no id register to tell which head is attached, this part's name is "unknown".
    EXPECT_STREQ(misc_getCamName(cam, 0), "unknown");
}

// Two full texts do not fit the name buffer together; the join is cut.
TEST_F(SensorRig, CameraNameOfTwoLongTextsIsBounded)
{
    describe("NV1010", reg_line("OTHER", 0x303A));
    // 255 letters and the terminator fill the text to its longest, so the two together pass 500
    // characters.
    memset(cam->sensor->part_number, 'P', 255);
    cam->sensor->part_number[255] = '\0';
    memset(cam->sensor->version_name, 'V', 255);
    cam->sensor->version_name[255] = '\0';
    const char *name = misc_getCamName(cam, 0);
    // The cut keeps the front of the join, so the part number survives.
    EXPECT_EQ(strlen(name), 255u);
    EXPECT_EQ(name[0], 'P');
}

TEST(Identity, ChipIdsAndNames)
{
    EXPECT_EQ(misc_sensorType(0x2010), 101);
    // The id 0x1271 leads to part 27, which is named NV1270, so the last digit does not have to
    // match the name.
    EXPECT_EQ(misc_sensorType(0x1271), 27);
    EXPECT_EQ(misc_sensorType(0x1050), 0); // an on-chip-processor part is no head
    EXPECT_EQ(misc_sensorType(0), 0);
    EXPECT_STREQ(misc_sensorName(27), "NV1270");
    // The two lookups have different fallback texts, which callers that compare strings must keep
    // apart.
    EXPECT_STREQ(misc_sensorName(500), "UNKNOWN SENSOR");
    EXPECT_STREQ(misc_partNumber(27), "VX1270");
    EXPECT_STREQ(misc_partNumber(0), "UNKNOWN");
}

TEST_F(SensorRig, FirmwareVersionOnlyForPartsWithFirmware)
{
    describe("NV1380", reg_line("MON_MAJOR_VERSION", 0x0100) + reg_line("MON_VER", 0x0102), "YCBCR");
    deviceReg(0x0100) = 2;
    deviceReg(0x0102) = 7;
    mi_u32 v = 0;
    EXPECT_EQ(misc_getFirmwareVersion(cam, &v), 0);
    // The major version goes above bit 16 and MON_VER below: 2 and 7 make 0x20007.
    EXPECT_EQ(v, 0x20007u);
    // A null output is accepted and still answers 0.
    EXPECT_EQ(misc_getFirmwareVersion(cam, nullptr), 0);
    describe("NV1010", reg_line("MON_VER", 0x0102));
    // The version register is in this map too, but the part has no firmware, so the answer is 8.
    EXPECT_EQ(misc_getFirmwareVersion(cam, &v), 8);
}

TEST_F(SensorRig, BlankingAndIntegrationRegistersByFamily)
{
    describe("NV1490", reg_line("CONTROL_MODE_REG", 0x0007) + field_line("CONTEXTB_ENABLE", 0x0200) +
                           reg_line("HORZ_BLANK_CONTEXTA_REG", 0x0005) + reg_line("HORZ_BLANK_CONTEXTB_REG", 0x0006) +
                           reg_line("COARSE_SHUTTER_WIDTH_TOTAL_CONTEXTA", 0x0009) +
                           reg_line("COARSE_SHUTTER_WIDTH_TOTAL_CONTEXTB", 0x000A));
    deviceReg(0x0005) = 10;
    deviceReg(0x0006) = 20;
    deviceReg(0x0009) = 100;
    deviceReg(0x000A) = 200;
    // The control bit is still clear, so context A is the one in use.
    EXPECT_EQ(misc_getHBlank(&record), 10u);
    EXPECT_EQ(misc_getShutterWidth(&record), 100u);
    deviceReg(0x0007) = 0x0200;
    // Both readers depend on the context bit, so the cached copy has to go before they are asked
    // again.
    mi_InvalidateRegCache(cam);
    EXPECT_EQ(misc_getHBlank(&record), 20u);
    EXPECT_EQ(misc_getShutterWidth(&record), 200u);
    describe("NV1010", reg_line("INTEG_TIME_REG", 0x0009) + reg_line("SHUTTER_WIDTH_HI", 0x0008) +
                           reg_line("VERT_BLANK", 0x0006));
    deviceReg(0x0008) = 1;
    deviceReg(0x0009) = 0x20;
    deviceReg(0x0006) = 33;
    // The high register supplies the bits from 16 up: 1 and 0x20 join to 0x10020.
    EXPECT_EQ(misc_getShutterWidth(&record), 0x10020u);
    EXPECT_EQ(misc_getVBlank(&record), 33u);
    // A map without a delay register gives 0.
    EXPECT_EQ(misc_getShutterDelay(&record), 0u);
}

TEST_F(SensorRig, BufferSizeFromTheFamilyOrTheDescription)
{
    describe("NV1010", reg_line("OTHER", 0x303A));
    // No family hook is installed yet, so the size is the one in the sensor's description.
    EXPECT_EQ(misc_updateBufferSize(&record), static_cast<int>(cam->sensor->buffer_size));
    describe("NV1710", reg_line("OTHER", 0x303A), "YCBCR");
    // A lambda without captures converts to the plain function pointer that the family table
    // holds.
    family.updateBufferSize = [](_mi_sensorControl_t *) { return 1234; };
    install(MISC_ZAMHD);
    EXPECT_EQ(misc_updateBufferSize(&record), 1234);
}

} // namespace
