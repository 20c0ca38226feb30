// The co-processors' outputs: what a context's registers make of image type,
// port format and size, what the register-write hook re-derives and when,
// the frame-buffer size, the status-structure facts, and which dispatchers
// reach the module for which parts.
#include "zamhd_rig.h"

#include "camera/image_types.h"
#include "devicelib/mi_imagetypes.h"
#include "sensorlib/misc_snapshot.h"
#include "sensorlib/misc_stream.h"

#include <vector>

namespace {

// `regs` are the registers set before the switch to `context`. `compress` is the value expected in
// the record: 256 for the packed Bayer rows and 0 for the others.
struct TypeCase {
    const char *name;
    mi_u32 part;
    int context;
    std::vector<std::pair<const char *, mi_u32>> regs;
    int type;
    RigPush port; // bits and clocks of the image-type push; size of the size push
    int32_t compress;
};

// googletest finds this function by argument type and prints the case's name in its messages.
// Without it the struct would be dumped as raw bytes.
void PrintTo(const TypeCase &c, std::ostream *os)
{
    *os << c.name;
}

class OutputType : public ZamRig, public ::testing::WithParamInterface<TypeCase> {
  public:
    // The part has to be chosen in the constructor, since googletest runs `SetUp` only after it
    // and the rig needs to know the part by then.
    OutputType() { m_part = GetParam().part; }
};

// The context switch refreshes the context: image type and port first, the
// size after it.
TEST_P(OutputType, FollowsTheContextsFormat)
{
    const TypeCase &c = GetParam();
    firmwareRuns();
    for (const auto &[name, value] : c.regs)
        set(name, value);
    // Earlier pushes are dropped, so that the indexes 0 and 1 below belong to the context switch
    // alone.
    gRig.pushes.clear();
    // The same switch goes through a differently named register on part 110.
    EXPECT_EQ(apply(m_part == 110 ? "CURRENT_CTRL" : "CTRL", static_cast<mi_u32>(c.context)), 1u);
    EXPECT_EQ(record.context_b, c.context);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(c.type));
    EXPECT_EQ(record.compress, c.compress);
    // The test stops here if there are fewer than two pushes, as the next lines index both.
    ASSERT_GE(gRig.pushes.size(), 2u);
    EXPECT_EQ(gRig.pushes[0], (RigPush{0, 0, c.port.bits, c.port.clocks}));
    EXPECT_EQ(gRig.pushes[1], (RigPush{c.port.width, c.port.height, 0, 0}));
}

// Sensor data takes its depth from `SENSOR_TYPE`, 12 bits for 0x3C and 10 bits for 0x31, while the
// port stays at 8 bits in two clocks. `Bayer8OnA16BitPort` sets only the sensor's width and height
// and expects 200 x 100, so this format follows the sensor's size and not the context's. Formats 9
// and 10 are packed and set `compress`; 14 gives the same 12-bit type unpacked. A pair of format
// fields outside the table falls back to YCbCr.
INSTANTIATE_TEST_SUITE_P(
    Zamhd, OutputType,
    ::testing::Values(
        TypeCase{"SensorDataThroughPart71", 71, 1, {{"SNAPSHOT_OUT_FMT", 5}, {"SENSOR_TYPE", 0x3C}}, MI_BAYER_12,
                 {128, 96, 8, 2}, 0},
        TypeCase{"Part71OtherSensorTypeIsTenBit", 71, 1, {{"SNAPSHOT_OUT_FMT", 5}, {"SENSOR_TYPE", 0x31}},
                 MI_BAYER_10, {128, 96, 8, 2}, 0},
        // The 16-bit port only turns 8 x 2 into 16 x 1.
        TypeCase{"Bayer8OnA16BitPort", 103, 0,
                 {{"PREVIEW_OUT_FMT", 8}, {"PREVIEW_HINF_CTRL", 0x0008}, {"SENSOR_WIDTH", 200}, {"SENSOR_HEIGHT", 100}},
                 MI_BAYER_8, {200, 100, 8, 1}, 0},
        TypeCase{"YcbcrOnA16BitPort", 103, 2, {{"VIDEO_OUT_FMT", 2}, {"VIDEO_HINF_CTRL", 0x0008}}, MI_YCBCR,
                 {32, 24, 16, 1}, 0},
        TypeCase{"PackedBayer10", 103, 0, {{"PREVIEW_OUT_FMT", 9}}, MI_BAYER_10, {64, 48, 8, 2}, 256},
        TypeCase{"PackedBayer12", 111, 0, {{"PREVIEW_OUT_FMT", 10}}, MI_BAYER_12, {64, 48, 8, 2}, 256},
        TypeCase{"UnpackedBayer12", 111, 0, {{"PREVIEW_OUT_FMT", 14}}, MI_BAYER_12, {64, 48, 8, 2}, 0},
        TypeCase{"RotatedJpeg", 103, 1, {{"SNAPSHOT_OUT_FMT", 0x41}}, MI_JPEG_ROT, {64, 48, 8, 2}, 0},
        TypeCase{"JpegWithSpeedTags", 103, 1, {{"SNAPSHOT_OUT_FMT", 0x0801}}, MI_JPEG_SPEEDTAGS, {64, 48, 8, 2}, 0},
        TypeCase{"LumaOnly", 103, 0, {{"PREVIEW_OUT_FMT", 0x25}}, MI_Y400, {64, 48, 8, 1}, 0},
        TypeCase{"Rgb24", 103, 0, {{"PREVIEW_OUT_FMT", 0x04}}, MI_RGB24, {64, 48, 8, 3}, 0},
        TypeCase{"OneOutputInContext1", 110, 1, {{"OUT0_FMT", 0x0201}, {"OUT0_WIDTH", 96}, {"OUT0_HEIGHT", 64}},
                 MI_JPEG, {96, 64, 8, 2}, 0},
        TypeCase{"PairOutsideTheTable", 103, 0, {{"PREVIEW_OUT_FMT", 0x74}}, MI_YCBCR, {64, 48, 8, 2}, 0},
        TypeCase{"Part71PairOutsideTheTable", 71, 0, {{"PREVIEW_OUT_FMT", 11}}, MI_YCBCR, {64, 48, 8, 2}, 0}));

// Every output format of every part is pushed at 8 bits a clock in as many
// clocks as the image type's table gives it bytes a pixel: the frame's
// buffer holds what the view and the still read of it, no more and no less.
TEST(ZamhdFormats, EveryRuleSendsThePixelBytesOfItsType)
{
    // The loops walk every combination, 4 x 16 x 8 x 2 x 3 = 3072, including pairs outside the
    // table, so the fallback is held to the same rule.
    for (mi_u32 part : {71u, 103u, 110u, 111u})
        for (mi_u32 ft = 0; ft < 16; ++ft)
            for (mi_u32 fst = 0; fst < 8; ++fst)
                for (bool speedTags : {false, true})
                    for (mi_u32 sensorType : {0x30u, 0x3Cu, 0x31u}) {
                        const zamhd::Format f = zamhd::format(part, ft, fst, speedTags, sensorType);
                        unsigned bits = 0, bytes = 0;
                        char name[64] = "";
                        // The name only serves the failure messages; the check itself uses the
                        // type.
                        mi_GetImageTypeStr(f.type, name);
                        // An unknown type ends the test, because `bytes` would still be 0 and the
                        // comparison below would mean nothing.
                        ASSERT_EQ(ImageTypePixelBits(f.type, &bits, &bytes), 1) << name;
                        // One clock carries 8 bits, so clocks and bytes a pixel must be the same
                        // number. RGB24, for example, takes three clocks for three bytes.
                        EXPECT_EQ(static_cast<unsigned>(f.clocks), bytes)
                            << "part " << part << " FT " << ft << " FST " << fst << ": " << name;
                    }
}

// Part 110's context 1 has no post-view, and its whole format register
// stands for the speed tags.
TEST_F(Zam110, TheSnapshotContextTakesSpeedTagsFromTheWholeFormat)
{
    set("OUT0_FMT", 0x0201); // JPEG with the post-view bits set
    _getColorpipeRelated_ZAMHD(&record, 1);
    EXPECT_EQ(record.status_markers, 0);
    // The flag receives the whole register value, 0x0201, and not just a 1, so code that reads it
    // may only test for non-zero.
    EXPECT_EQ(record.jpeg_stream_flag, 0x0201);
    EXPECT_EQ(record.stream_mask & 2, 2);
    // The register is unchanged. Only the context differs, and with it the meaning of the same
    // bits.
    _getColorpipeRelated_ZAMHD(&record, 0);
    EXPECT_EQ(record.status_markers, 1) << "context 0 has its post-view bits";
    EXPECT_EQ(record.jpeg_stream_flag, 0);
}

// Contexts outside 0 to 2 name no register: everything reads 0.
TEST_F(Zam103, AContextOutsideTheThreeNamesNoRegister)
{
    // All three format registers get a non-zero value, so a read of any of them would show up in
    // the results.
    for (const char *r : {"PREVIEW_OUT_FMT", "SNAPSHOT_OUT_FMT", "VIDEO_OUT_FMT"})
        set(r, 0x0109);
    set("PREVIEW_WIDTH", 640);
    // Starting from -1 proves that the zeros below are written and not left over.
    int w = -1, h = -1;
    _computeSize_ZAMHD_Seq(&record, &w, &h, 3);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    _updateImageType_ZAMHD(cam, &record.compress, 3);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_JPEG)) << "FT 0 and FST 0: what nothing set reads";
    // A stale 1 is planted, so that the derivation has to clear it and cannot pass by leaving it
    // alone.
    record.jpeg_status_words[0] = 1;
    _getColorpipeRelated_ZAMHD(&record, 3);
    EXPECT_EQ(record.jpeg_status_words[0], 0);
    EXPECT_EQ(record.status_markers, 0);
}

TEST_F(Zam103, CtrlRefreshesWheneverTheMaskCoversTheContextAndWaitsFirst)
{
    firmwareRuns();
    gRig.pushes.clear();
    // The context field goes from 0 to 0 and the answer is still 1. Being covered by the write is
    // enough; no bit has to change.
    EXPECT_EQ(apply("CTRL", 0), 1u) << "the same context as before";
    // The one 100 ms sleep gives the firmware time to switch before its registers are read for the
    // refresh.
    EXPECT_EQ(sleepsOf(100), 1u);
    EXPECT_EQ(gRig.pushes.size(), 2u);
    // A write of only the half-press field neither waits nor refreshes.
    gRig.sleeps.clear();
    gRig.pushes.clear();
    _mi_reg_data_t *ctrl = reg("CTRL");
    // The arguments after the register are the old value, the new value, the mask and the test
    // flag. Mask 0x70 covers the half-press field only, and 0x10 in it means state 1.
    EXPECT_EQ(misc_regControl(&record, ctrl, 0, 0x10, 0x70, 0), 0u);
    EXPECT_TRUE(gRig.sleeps.empty());
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_EQ(record.half_press_state, 1);
}

TEST_F(Zam103, ACaptureRequestWithAFrameCountNeedsNoPoll)
{
    firmwareRuns();
    set("S2_CTRL", 3); // LEN
    _mi_reg_data_t *ctrl = reg("CTRL");
    // The value 0x20 in the half-press field requests a capture. With a frame count in `S2_CTRL`
    // both phases answer 0 and no poll is made.
    EXPECT_EQ(misc_regControl(&record, ctrl, 0, 0x20, 0x70, 1), 0u);
    EXPECT_EQ(misc_regControl(&record, ctrl, 0, 0x20, 0x70, 0), 0u);
    EXPECT_TRUE(gRig.sleeps.empty());
    // 0x20 | 0x08 is 0x28, and the mask grows from 0x70 to 0x7C to cover the extra bit. That bit
    // alone turns the answer from 0 into 1.
    EXPECT_EQ(misc_regControl(&record, ctrl, 0, 0x20 | 0x08, 0x7C, 0), 1u) << "an atomic end in the same write";
}

TEST_F(Zam103, ACaptureRequestPollsForTheCaptureContextThenRefreshesIt)
{
    firmwareRuns();
    set("SNAPSHOT_OUT_FMT", 9);
    // A state of 2 is planted, so that the 0 after the real phase shows that the capture request
    // cleared it.
    record.half_press_state = 2;
    _mi_reg_data_t *ctrl = reg("CTRL");
    EXPECT_EQ(misc_regControl(&record, ctrl, 0, 0x20, 0x70, 1), 1u);
    EXPECT_TRUE(gRig.sleeps.empty()) << "the test phase does not poll";
    EXPECT_EQ(misc_regControl(&record, ctrl, 0, 0x20, 0x70, 0), 1u);
    // 200 sleeps of 10 ms bound the wait to about 2 s. Running out is no error: the hook still
    // answers 1 and refreshes context 1, whose format 9 gives 10-bit Bayer.
    EXPECT_EQ(sleepsOf(10), 200u) << "the firmware never switched: 200 reads, then on";
    EXPECT_EQ(record.half_press_state, 0);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_10)) << "context 1 refreshed";
    // The firmware has switched: the first read finds it.
    gRig.sleeps.clear();
    // The value goes straight into the chip's registers, as when the firmware switches by itself,
    // and does not pass through the write hook.
    chip.regs[reg("CTRL")->reg_addr] = 1;
    EXPECT_EQ(misc_regControl(&record, ctrl, 0, 0x20, 0x70, 0), 1u);
    EXPECT_EQ(sleepsOf(10), 0u);
    EXPECT_EQ(record.context_b, 1);
}

TEST_F(Zam103, ASizeWriteCountsOnlyInItsOwnContext)
{
    gRig.pushes.clear();
    // Context 0, the preview, is current. The snapshot's width is therefore stored without any
    // effect on the running image.
    EXPECT_EQ(apply("SNAPSHOT_WIDTH", 320), 0u);
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_EQ(apply("PREVIEW_WIDTH", 320), 1u);
    ASSERT_EQ(gRig.pushes.size(), 1u);
    // The new width is pushed together with the height already in force, 48.
    EXPECT_EQ(gRig.pushes[0], (RigPush{320, 48, 0, 0}));
    // A size write, unlike a write to the context field of `CTRL`, counts only if it changes a
    // bit.
    EXPECT_EQ(apply("PREVIEW_WIDTH", 320), 0u) << "no bit changed";
}

TEST_F(Zam103, AnAtomicUpdateHoldsEveryOtherWriteAndItsFinishRefreshesOnce)
{
    firmwareRuns();
    // Bit 0 opens the update. From here on the other writes answer 0 and push nothing, although
    // each would normally change the image.
    EXPECT_EQ(apply("ATOMIC", 1), 0u);
    EXPECT_EQ(record.update_hold, 1);
    gRig.pushes.clear();
    EXPECT_EQ(apply("PREVIEW_OUT_FMT", 0x14), 0u); // RGB565
    EXPECT_EQ(apply("PREVIEW_WIDTH", 320), 0u);
    EXPECT_EQ(apply("PREVIEW_SS", 0x10), 0u);
    EXPECT_TRUE(gRig.pushes.empty());
    // Value 3 keeps bit 0 and raises bit 1, the finish. All held changes take effect together, so
    // no half-changed mix of type and size reaches the board.
    EXPECT_EQ(apply("ATOMIC", 3), 1u);
    EXPECT_EQ(record.update_hold, 0);
    EXPECT_EQ(gRig.pushes.size(), 2u) << "one refresh: port, then size";
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_RGB565));
    EXPECT_EQ(gRig.pushes.back(), (RigPush{320, 48, 0, 0}));
    // From 3 to 2 only bit 0 falls. The finish bit was already 1, and it is its rise that triggers
    // the refresh.
    EXPECT_EQ(apply("ATOMIC", 2), 0u) << "FINISH did not change to 1";
}

// A format change derives the colour facts twice: the second pass sees the
// post-view height that the first one read, and part 71 counts its
// post-view rows by it.
TEST_F(Zam71, AFormatChangeGivesThePostviewRowsTheNewPostviewHeight)
{
    set("PREVIEW_HEIGHT", 40);
    set("SNAPSHOT_SS", 0x04); // POINTERS
    set("CTRL", 1);
    apply("CTRL", 1);
    ASSERT_EQ(record.context_b, 1);
    // A stale height of 192 is planted. The first pass replaces it with 40 but counts the rows
    // from the old one, so only a second pass can give the 40 rows expected below.
    record.stream_height[1] = 192;
    EXPECT_EQ(apply("SNAPSHOT_OUT_FMT", 0x0201), 1u); // PV 1, FT 1
    EXPECT_EQ(record.stream_height[1], 40);
    EXPECT_EQ(record.status_word_count, 40);
    EXPECT_EQ(record.status_markers, 1);
    // Without an FT or FST change one pass; a change of SS still answers 1.
    EXPECT_EQ(apply("SNAPSHOT_OUT_FMT", 0x0301), 1u);
    EXPECT_EQ(apply("SNAPSHOT_OUT_FMT", 0x0301), 0u);
    // Context 1 is current, so a change to the preview's format is left for the next switch.
    EXPECT_EQ(apply("PREVIEW_OUT_FMT", 0x0009), 0u) << "not the current context's register";
}

TEST_F(Zam71, PostviewRowsNeedVersionBelow2ThePointersAndContext1)
{
    set("PREVIEW_HEIGHT", 40);
    set("SNAPSHOT_SS", 0x04);
    set("SNAPSHOT_OUT_FMT", 0x0200);
    // The height is set again before each of the first two calls, so a count of 0 can come only
    // from the context or the version and not from an empty post-view.
    record.stream_height[1] = 40;
    _getColorpipeRelated_ZAMHD(&record, 0);
    EXPECT_EQ(record.status_word_count, 0) << "context 0";
    record.stream_height[1] = 40;
    cam->sensor->version = 2;
    _getColorpipeRelated_ZAMHD(&record, 1);
    EXPECT_EQ(record.status_word_count, 0) << "version 2 sends chunks";
    // Putting back version 1 with everything else unchanged restores the count, which shows that
    // the version alone had suppressed it.
    cam->sensor->version = 1;
    _getColorpipeRelated_ZAMHD(&record, 1);
    EXPECT_EQ(record.status_word_count, 40);
}

// `records` is the number of status records left when every list head is 0: 14 on part 111, whose
// lists are built in, and none on the other two.
struct StatusListCase {
    mi_u32 part;
    int32_t records;
};

class StatusList : public ZamRig, public ::testing::WithParamInterface<StatusListCase> {
  public:
    StatusList() { m_part = GetParam().part; }
};

// With every head pointer 0, only the first firmware's ROM lists remain.
TEST_P(StatusList, HeadsOfZeroBuildOnlyTheBuiltInLists)
{
    set("PREVIEW_SS", 0x000F);
    set(m_part == 110 ? "OUT0_FMT" : "PREVIEW_OUT_FMT", 0x0100); // SS
    _getColorpipeRelated_ZAMHD(&record, 0);
    // The status structures count as present on each part, even where the list of records comes
    // out empty.
    EXPECT_EQ(record.jpeg_status_words[0], 1);
    EXPECT_EQ(record.ss_record_count, GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(Zamhd, StatusList,
                         ::testing::Values(StatusListCase{111, 14}, StatusListCase{103, 0}, StatusListCase{110, 0}));

// `expected` is the frame-buffer size in bytes for a 64 x 48 JPEG image of the given type.
struct BufferCase {
    const char *name;
    mi_u32 part;
    int type;
    int64_t expected;
};

void PrintTo(const BufferCase &c, std::ostream *os)
{
    *os << c.name;
}

class BufferSize : public ZamRig, public ::testing::WithParamInterface<BufferCase> {
  public:
    BufferSize() { m_part = GetParam().part; }
};

TEST_P(BufferSize, JpegFramesGetTwiceTheImageAndTheirMargin)
{
    cam->sensor->image_type = static_cast<mi_u32>(GetParam().type);
    // The size on entry is a lower bound for the result, so it starts at 0 to let the computed
    // value through.
    cam->sensor->buffer_size = 0;
    // Option 0 means no spoof frame, which leaves only the image and its margin.
    record.jpeg_stream_option = 0;
    EXPECT_EQ(misc_updateBufferSize(&record), GetParam().expected);
    EXPECT_EQ(cam->sensor->buffer_size, static_cast<mi_u32>(GetParam().expected));
}

// Twice the image is 2 x 64 x 48 = 6144 bytes. With the margin of 0x400000 that gives 4200448, and
// with part 71's smaller margin of 0xA0000 it gives 661504.
INSTANTIATE_TEST_SUITE_P(Zamhd, BufferSize,
                         ::testing::Values(BufferCase{"Part103", 103, MI_JPEG, 2 * 64 * 48 + 0x400000},
                                           BufferCase{"Part110", 110, MI_JPEG_ROT, 2 * 64 * 48 + 0x400000},
                                           BufferCase{"Part71", 71, MI_JPEG_SPEEDTAGS, 2 * 64 * 48 + 0xA0000}));

// Part 71 before version 2 keeps no margin: post-view 16 x 733 x 2 = 23456,
// spoof frame 1000 x 100; the sum of 123456 rounds up to whole spoof rows.
TEST_F(Zam71, ASpoofFrameIsRoundedUpToWholeRows)
{
    cam->sensor->version = 1;
    cam->sensor->image_type = MI_YCBCR;
    cam->sensor->buffer_size = 0;
    record.jpeg_stream_option = 1;
    record.spoof_width = 1000;
    record.spoof_height = 100;
    record.status_markers = 1;
    record.stream_width[1] = 16;
    record.stream_height[1] = 733;
    record.thumbnail_type = MI_RGB565;
    // The spoof frame adds 1000 x 100 = 100000 bytes to the post-view's 23456. At 1000 bytes a
    // row, 123456 needs 124 rows, hence 124000.
    EXPECT_EQ(_updateBufferSize_ZAMHD(&record), 124000);
    cam->sensor->buffer_size = 200000;
    EXPECT_EQ(_updateBufferSize_ZAMHD(&record), 200000) << "never below the size on entry";
}

TEST_F(Zam103, ASizeTooLargeForTheBufferIsNotPushed)
{
    cam->sensor->image_type = MI_YCBCR;
    cam->sensor->buffer_size = 5000;
    record.jpeg_stream_option = 2;
    // 0xFFFF x 0xFFFF is 4294836225, beyond the range of a signed 32-bit size. The earlier 5000
    // must stay in place instead of a wrapped value.
    record.spoof_width = 0xFFFF;
    record.spoof_height = 0xFFFF;
    EXPECT_EQ(_updateBufferSize_ZAMHD(&record), 5000);
    record.jpeg_stream_option = 0;
    const int image = 64 * 48 * static_cast<int>(cam->sensor->pixel_bytes);
    // Without the spoof frame the ordinary rule applies again: the image plus an eightieth of it.
    // At two bytes a pixel that is 6144 + 76 = 6220, the division rounding down.
    EXPECT_EQ(_updateBufferSize_ZAMHD(&record), image + image / 80);
}

// The route tables hold the co-processor ids per role; part 110 has no
// still, half-press, view-finder or release roles.
struct RouteCase {
    misc_role role;
    std::vector<mi_u32> parts;
};

class ZamhdRoutes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(ZamhdRoutes, ReachTheModuleForTheirParts)
{
    // All four parts are tried for each role, so a part missing from the list is checked too: it
    // must lead to no family at all.
    for (mi_u32 part : {71u, 103u, 110u, 111u}) {
        bool listed = std::find(GetParam().parts.begin(), GetParam().parts.end(), part) != GetParam().parts.end();
        EXPECT_EQ(misc_routeFamily(GetParam().role, part), listed ? MISC_ZAMHD : MISC_NO_FAMILY) << part;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zamhd, ZamhdRoutes,
    ::testing::Values(RouteCase{MISC_ROLE_REG_CONTROL, {71, 103, 110, 111}},
                      RouteCase{MISC_ROLE_PLAY_CAPABLE, {71, 103, 110, 111}},
                      RouteCase{MISC_ROLE_BUFFER_SIZE, {71, 103, 110, 111}},
                      RouteCase{MISC_ROLE_FIRMWARE_RUNNING, {71, 103, 110, 111}},
                      RouteCase{MISC_ROLE_JPEG_HEADER, {71, 103, 110, 111}},
                      RouteCase{MISC_ROLE_DVS_CROP, {71, 103, 110, 111}},
                      RouteCase{MISC_ROLE_DEBUG_OUTPUT, {71, 103, 110, 111}},
                      RouteCase{MISC_ROLE_VIEWFINDER, {71, 103, 111}},
                      RouteCase{MISC_ROLE_SNAPSHOT_MODE, {71, 103, 111}},
                      RouteCase{MISC_ROLE_SAVE_SNAPSHOT, {71, 103, 111}},
                      RouteCase{MISC_ROLE_RESTORE_SNAPSHOT, {71, 103, 111}},
                      RouteCase{MISC_ROLE_TAKE_SNAPSHOT, {71, 103, 111}},
                      RouteCase{MISC_ROLE_FIRMWARE_STILL, {71, 103, 111}},
                      RouteCase{MISC_ROLE_HALF_PRESS, {71, 103, 111}},
                      RouteCase{MISC_ROLE_SHUTTER_RELEASE, {71, 103, 111}}));

TEST(ZamhdRoutes, TheNewerGenerationsStatusBlocksHaveTheirOwnDecoder)
{
    // The status-block role splits the parts: 71 stays with this module, while the other three go
    // to another family.
    EXPECT_EQ(misc_routeFamily(MISC_ROLE_STATUS_BLOCK, 71), MISC_ZAMHD);
    for (mi_u32 part : {103u, 110u, 111u})
        EXPECT_EQ(misc_routeFamily(MISC_ROLE_STATUS_BLOCK, part), MISC_NEVRAK);
    const misc_family_t *zam = misc_familyHandlers(MISC_ZAMHD);
    // The handler table must exist before its members are read below.
    ASSERT_NE(zam, nullptr);
    EXPECT_EQ(zam->decodeStatusBlock, &_decodeStatusBlock_ZAMHD);
    EXPECT_EQ(zam->pollDebugOutput, &_pollDebugOutput_ZAMHD);
    EXPECT_EQ(zam->getBayerPattern, nullptr) << "reached only through the colour-pipe facts";
}

// Part 110 names its context in "CURRENT_CTRL" and has no still roles.
TEST_F(Zam110, TheViewFinderFollowsTheCurrentContextAndStillRolesAreNeutral)
{
    // The rig starts in context 0, which is the preview. Any switch to context 1 ends the
    // view-finder answer.
    EXPECT_EQ(_is_ViewFinder_ZAMHD(cam), 1);
    set("CURRENT_CTRL", 1);
    EXPECT_EQ(_is_ViewFinder_ZAMHD(cam), 0);
    // Having no route is not an error here: the dispatcher returns 8 and no module is called.
    EXPECT_EQ(misc_halfPress(&record, 1, nullptr), 8);
}

TEST_F(Zam71, FirmwareRunsWhileItsPatchAddressIsSet)
{
    // The rig leaves a non-zero patch address in place, and that is what counts as running
    // firmware. Setting it to 0 below turns the answer around.
    EXPECT_EQ(_isFirmwareRunning_ZAMHD(cam), 1);
    set("PATCH_ADR", 0);
    EXPECT_EQ(_isFirmwareRunning_ZAMHD(cam), 0);
}

} // namespace
