// The record's start: facts decided by part, the black level from the dark
// target's scale, the version only a readable camera reports, and release.
#include "sensor_rig.h"

#include "sensorlib/misc_clock.h"

#include <cstring>

namespace {

// One row of the table: the part name given to the description, then the still mode and the
// capture timeout that the record must hold for it.
struct StillCase {
    const char *part;
    int stillMode;
    int timeout;
};

class RecordStill : public SensorRig, public ::testing::WithParamInterface<StillCase> {};

TEST_P(RecordStill, ModeAndTimeoutsFollowThePart)
{
    // Each case describes the same single register, so whatever differs between the expected
    // values can come only from the part name. The snapshot grab timeout is checked against one
    // constant, because it does not vary over these parts.
    describe(GetParam().part, reg_line("CHIP_VERSION_REG", 0x3000));
    EXPECT_EQ(record.sensor_still_mode, GetParam().stillMode);
    EXPECT_EQ(record.still_capture_timeout, GetParam().timeout);
    EXPECT_EQ(record.snapshot_grab_timeout_ms, 5000);
}

// 16 and 24 both have on-chip processors: one keeps the sensor's own
// snapshot, the other never uses it.
INSTANTIATE_TEST_SUITE_P(Cases, RecordStill,
                         ::testing::Values(StillCase{"NV1160", 1, 5}, StillCase{"NV1240", 0, 5},
                                           StillCase{"NV1050", 1, 5}, StillCase{"NV1010", 0, 5},
                                           StillCase{"NV1710", 1, 10}, StillCase{"NV2030", 1, 10},
                                           StillCase{"NV2100", 0, 10}, StillCase{"NV2110", 1, 10}));

// The pedestal is the described default of DATA_PEDESTAL; scale and level are what the record must
// derive from it.
struct BlackCase {
    unsigned pedestal;
    int scale;
    int level;
};

class RecordBlack : public SensorRig, public ::testing::WithParamInterface<BlackCase> {};

TEST_P(RecordBlack, LevelIsFortyTwoInTheDarkTargetScale)
{
    describe("NV1050", reg_line("DATA_PEDESTAL", 0x301E, GetParam().pedestal));
    EXPECT_EQ(record.true_black_scale, GetParam().scale);
    EXPECT_EQ(record.true_black_level, GetParam().level);
}

// The cases sit on both sides of the switch: a pedestal of 100 still gives scale 1024, while 101
// gives 4096. The level keeps its ratio to the scale, so 42 of 1024 becomes 42 * 4096 / 1024 =
// 168.
INSTANTIATE_TEST_SUITE_P(Cases, RecordBlack,
                         ::testing::Values(BlackCase{42, 1024, 42}, BlackCase{100, 1024, 42},
                                           BlackCase{101, 4096, 168}, BlackCase{168, 4096, 168}));

TEST_F(SensorRig, DarkTargetScaleFromRegisterMaskOrImageType)
{
    // The default is 0, so the value says nothing about the scale. The mask does: 0x0FFF has
    // twelve bits, and 0x0FFF + 1 = 4096.
    describe("NV1050", reg_line("DARK_TARGET_REG", 0x3020, 0, "RW", 0x0FFF));
    EXPECT_EQ(misc_getDarkTargetScale(&record), 4096);
    // The twelve-bit register is still described here, yet the scale becomes 0x100000, so this
    // image type takes precedence over the mask.
    cam->sensor->image_type = 23;
    EXPECT_EQ(misc_getDarkTargetScale(&record), 0x100000);
    // On NV1050 a pedestal of 42 leads to scale 1024, as RecordBlack shows. The same register on
    // this part must not lower the scale.
    describe("NV1330", reg_line("DATA_PEDESTAL", 0x301E, 42));
    EXPECT_EQ(record.true_black_scale, 4096); // the part fixes it
}

TEST_F(SensorRig, VersionComesOnlyFromACameraThatReadsRegisters)
{
    describe("NV1050", reg_line("SMIA_VERSION", 0x0002, 0x10, "RO"));
    EXPECT_EQ(record.smia_version, 0x10);
    // Without the read callback a restarted record must report 0, not the 0x10 left from the first
    // start or the default in the description.
    cam->readSensorRegisters = nullptr;
    start();
    EXPECT_EQ(record.smia_version, 0);
}

TEST_F(SensorRig, StartFillsStreamsColourFactsAndJpegCodes)
{
    describe("NV1010", reg_line("CHIP_VERSION_REG", 0x3000));
    EXPECT_EQ(record.camera, cam);
    EXPECT_EQ(record.sensor, cam->sensor);
    EXPECT_EQ(record.num_cameras, 1);
    EXPECT_EQ(record.stream_mask, 1);
    const int widths[] = {640, 256, 80}, heights[] = {480, 192, 60};
    const char *names[] = {"Main Image", "Post-view", "Thumbnail"};
    // The expected arrays hold three entries each, so they have to grow together with
    // MISC_STREAMS.
    for (int i = 0; i < MISC_STREAMS; ++i) {
        EXPECT_EQ(record.stream_width[i], widths[i]);
        EXPECT_EQ(record.stream_height[i], heights[i]);
        EXPECT_STREQ(record.stream_name[i], names[i]);
    }
    EXPECT_EQ(record.luma_clip_lo, 16);
    EXPECT_EQ(record.luma_clip_hi, 235);
    EXPECT_EQ(record.ccp_data_format, 0x0A0A);
    const uint8_t lanes[] = {0, 1, 2, 3};
    EXPECT_EQ(memcmp(record.ycbcr_offsets, lanes, 4), 0);
    // The decompanding curve starts out unused: slope 1, in_use 0, and a second knee at the
    // largest 32-bit input and the largest 16-bit output.
    EXPECT_EQ(record.decompand.knee_in[1], 0xFFFFFFFFu);
    EXPECT_EQ(record.decompand.knee_out[1], 0xFFFF);
    EXPECT_EQ(record.decompand.slope[0], 1);
    EXPECT_EQ(record.decompand.in_use, 0);
    EXPECT_EQ(record.array_geometry[0], 0);
    // A record that was merely zeroed would fail here, since entries 1 to 9 must be -1 while 0 and
    // 10 are 0. The array_words checks draw the same line between entries 3 and 4.
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(record.array_geometry[i], -1);
    EXPECT_EQ(record.array_geometry[10], 0);
    EXPECT_EQ(record.array_words[3], 0);
    EXPECT_EQ(record.array_words[4], -1);
    // 0xFFD9 is the JPEG end-of-image marker.
    EXPECT_EQ(record.eoi_code, 0xFFD9);
    EXPECT_EQ(record.thumbnail_data_end_code, 0xFFBF);
    EXPECT_EQ(record.jpeg_status_words[3], 1);
    EXPECT_EQ(record.seq_cmd_preview, 8);
}

TEST_F(SensorRig, DestroyFreesTheGainTablesOnceAndAcceptsNull)
{
    describe("NV1010", reg_line("CHIP_VERSION_REG", 0x3000));
    // The record takes over both allocations and the test never frees them. The first table has
    // fewer rows in use than it has room for, so count and capacity are told apart.
    record.gain_table_rows = static_cast<misc_gainTableRow_t *>(calloc(4, sizeof(misc_gainTableRow_t)));
    record.gain_table_count = 2;
    record.gain_table_capacity = 4;
    record.global_table_rows = static_cast<misc_gainTableRow_t *>(calloc(2, sizeof(misc_gainTableRow_t)));
    record.global_table_capacity = 2;
    misc_destroySensorControl(&record);
    EXPECT_EQ(record.gain_table_rows, nullptr);
    EXPECT_EQ(record.gain_table_count, 0);
    EXPECT_EQ(record.global_table_capacity, 0);
    // The first call has cleared the pointers, which is what lets a second call on the same record
    // pass without a double free. A null record is accepted too.
    misc_destroySensorControl(&record);
    misc_destroySensorControl(nullptr);
}

} // namespace
