// The array imager: the frame follows the unmasked planes and the planes a
// write reaches, the buffer follows the output size, the output format the
// serial data format; the planes' description is what the repacker and the
// lens shading read.
#include "hook_rig.h"

#include "sensors/raw/fornik.h"

#include "sensorlib/misc_families.h"

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr mi_u32 kPart = 118;

// Fixture for the four-by-four imager. The part is chosen before the base SetUp, which builds the
// rig from it.
class Fornik : public HookRig {
  protected:
    void SetUp() override
    {
        use("", kPart);
        HookRig::SetUp();
    }
    std::string description() override { return std::string(VISTREL_DEMO_DATA) + "/sensor_data/NV2180-demo.sdat"; }
    // This is a reference into the live record, so each call sees what the latest write left
    // there.
    const misc_ai_frame_info &ai() const { return record.ai_frame_info; }
};

TEST_F(Fornik, ThePartsReachTheirRoles)
{
    for (mi_u32 part : {105u, 118u}) {
        EXPECT_EQ(misc_routeFamily(MISC_ROLE_REG_CONTROL, part), MISC_FORNIK);
        EXPECT_EQ(misc_routeFamily(MISC_ROLE_PLAY_CAPABLE, part), MISC_FORNIK);
        EXPECT_EQ(misc_routeFamily(MISC_ROLE_BUFFER_SIZE, part), MISC_FORNIK);
        // The family takes no part in snapshot mode, so the lookup has to report that no family
        // serves that role.
        EXPECT_EQ(misc_routeFamily(MISC_ROLE_SNAPSHOT_MODE, part), MISC_NO_FAMILY);
    }
    const misc_family_t *roles = misc_familyHandlers(MISC_FORNIK);
    // The pointer is followed just below, so a null must end the test here.
    ASSERT_NE(roles, nullptr);
    EXPECT_EQ(roles->regControl, regControl_FORNIK);
    EXPECT_EQ(roles->updateBufferSize, _updateBufferSize_FORNIKAI);
    EXPECT_EQ(misc_play_capable(cam), 1);
}

// The plane and frame widths differ by the factor of 4 columns; hSub is the horizontal
// sub-sampling expected for the plane.
struct FornikWindowCase {
    const char *name;
    mi_u32 xInc;
    mi_u32 xStart, xEnd;
    mi_u32 planeWidth, frameWidth;
    uint16_t hSub;
};

class FornikWindow : public Fornik, public ::testing::WithParamInterface<FornikWindowCase> {};

// Only plane 1 in use. An increment of 3 reads every other pair: half the
// width, a horizontal sub-sampling of 2 (the whole factor the two-by-two
// imager gives its planes too). An inverted window is held at 4 columns; a
// plane wider than the 16-bit field holds stops at its largest value.
TEST_P(FornikWindow, TheWidestPlaneSetsTheGrid)
{
    const FornikWindowCase &c = GetParam();
    set("SENSOR_ASMASK", 0xFFFE);
    set("X_ODD_INC_FP1", c.xInc);
    set("X_ADDR_START_FP1", c.xStart);
    // Pushes from the preparation are dropped, so whatever is found below comes from the
    // end-address write.
    gRig.pushes.clear();
    EXPECT_EQ(after("X_ADDR_END_FP1", c.xEnd), 0x2u);
    EXPECT_EQ(ai().plane_width, c.planeWidth);
    // Four rows of 750 make the frame height of 3000.
    EXPECT_EQ(ai().plane_height, 750);
    EXPECT_EQ(ai().columns, 4);
    ASSERT_FALSE(gRig.pushes.empty());
    EXPECT_EQ(gRig.pushes.back(), (RigPush{c.frameWidth, 3000, 0, 0}));
    EXPECT_EQ(record.focal_planes.planes[0].h_scale, c.hSub);
    EXPECT_EQ(record.focal_planes.planes[0].v_scale, 1);
    EXPECT_EQ(ai().planes[0].line_step, 1);
    EXPECT_EQ(ai().planes[0].line_base, 2) << "rows count from the start plus two";
    EXPECT_EQ(record.focal_planes.plane_width, c.planeWidth);
}

// The width is end - start + 1, so 0 to 999 gives 1000. An increment of 3 scales that by 2 / (3 +
// 1) to 500, and four columns give 2000. The inverted window from 500 to 2 is held at 4, which
// makes a frame of 16. An end of 0xFFFF would give 65536 columns and is cut to 65535 before the
// frame width is multiplied out.
INSTANTIATE_TEST_SUITE_P(Cases, FornikWindow,
                         ::testing::Values(FornikWindowCase{"Full", 1, 0, 999, 1000, 4000, 1},
                                           FornikWindowCase{"EveryOtherPair", 3, 0, 999, 500, 2000, 2},
                                           FornikWindowCase{"IncrementZeroCountsAsOne", 0, 0, 999, 1000, 4000, 1},
                                           FornikWindowCase{"Inverted", 1, 500, 2, 4, 16, 1},
                                           FornikWindowCase{"Saturated", 1, 0, 0xFFFF, 0xFFFF, 4 * 0xFFFF, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Fornik, AZeroWindowWriteRecomputesNothing)
{
    gRig.pushes.clear();
    EXPECT_EQ(after("X_ADDR_START_FP1", 0), 0u);
    EXPECT_EQ(probe("X_ADDR_END_FP1", 499), 0u) << "a test-only write recomputes nothing either";
    EXPECT_TRUE(gRig.pushes.empty());
    // The plane width has not been worked out since the rig was set up, so it still holds its
    // initial 0.
    EXPECT_EQ(ai().plane_width, 0);
}

// A write reaches the planes its address space names; with none the
// sensor's write index (read from the chip) names them.
TEST_F(Fornik, AWriteReachesThePlanesItsSpaceOrTheIndexNames)
{
    // Bit n - 1 stands for plane n, so 0x0005 names planes 1 and 3.
    for (int n = 1; n <= 16; ++n)
        EXPECT_EQ(_write_addressspace_has_thisFP(cam, 0x0005, n), n == 1 || n == 3 ? 1 : 0) << n;
    // Plane numbers run from 1 to 16. Numbers on either side of that are refused even when every
    // bit is set.
    EXPECT_EQ(_write_addressspace_has_thisFP(cam, 0xFFFF, 0), 0);
    EXPECT_EQ(_write_addressspace_has_thisFP(cam, 0xFFFF, 17), 0);
    useCache(1);
    // With an address space of 0 the index decides, and 0x0004 names plane 3.
    chip("2_WIRE_SERIAL_WRITE_INDEX", 0x0004);
    EXPECT_EQ(_write_addressspace_has_thisFP(cam, 0, 3), 1);
    EXPECT_EQ(_write_addressspace_has_thisFP(cam, 0, 1), 0);

    // Planes 1 and 3 take the value written to a register of both; plane 2
    // keeps its own.
    _mi_reg_data_t both = *reg("X_ADDR_END");
    // The change is made on a copy, so the description's own register keeps its address space.
    both.addr_space = 0x0005;
    set("SENSOR_ASMASK", 0xFFF8);
    set("X_ODD_INC_FP3", 3);
    EXPECT_EQ(misc_regControl(&record, &both, 999, 1999, 0xFFFF, 0), 0x2u);
    // Plane 1 spans 0 to 1999 at full width and gives 2000. Plane 3 has the same span but an
    // increment of 3 and gives 1000, as does the untouched plane 2, so plane 1 sets the grid.
    EXPECT_EQ(ai().plane_width, 2000);
    EXPECT_EQ(record.focal_planes.planes[2].h_scale, 2);

    // The broadcast register of the description reaches every plane.
    EXPECT_EQ(after("X_ODD_INC", 3), 0x2u);
    // The earlier call passed 1999 to the handler without storing it in a register, so all three
    // planes are back at 1000 columns here, halved to 500 by the increment.
    EXPECT_EQ(ai().plane_width, 500);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(record.focal_planes.planes[n].h_scale, 2) << n;
}

TEST_F(Fornik, EveryPlaneMaskedFallsBackToTheFullFrameUnpushed)
{
    chip("SENSOR_ASMASK", 0xFFFF);
    int width = 0, height = 0;
    gRig.pushes.clear();
    // The function hands back the size and fills in the grid but leaves any push to its caller.
    // The reset test further down shows the same full frame being pushed.
    EXPECT_EQ(_computeSize_FORNIK(&record, nullptr, 0, &width, &height), 2);
    EXPECT_EQ(width, 4000);
    EXPECT_EQ(height, 3000);
    EXPECT_EQ(ai().plane_width, 1000);
    EXPECT_EQ(ai().plane_height, 750);
    EXPECT_TRUE(gRig.pushes.empty());
}

// A mask change clears the masked planes' cells, sizes too, and keeps the
// others; the grid and frame length come with it.
TEST_F(Fornik, AMaskChangeRefillsThePlanes)
{
    // These widths are markers. Mask 0x0020 is bit 5 and so covers index 5 but not index 4: the 99
    // has to go and the 77 has to stay.
    record.ai_frame_info.planes[5].width = 99;
    record.ai_frame_info.planes[4].width = 77;
    EXPECT_EQ(after("SENSOR_ASMASK", 0x0020), 0u);
    EXPECT_EQ(ai().planes[5].present, 0);
    EXPECT_EQ(ai().planes[5].width, 0);
    EXPECT_EQ(ai().planes[4].present, 1);
    EXPECT_EQ(ai().planes[4].width, 77);
    // 0x320 is 800 lines.
    EXPECT_EQ(ai().lines_in_frame, 0x320);
    EXPECT_EQ(ai().plane_width, 1000);
    EXPECT_EQ(record.focal_planes.planes[5].present, 0);
    EXPECT_EQ(record.focal_planes.columns, 4);
}

TEST_F(Fornik, PlaneControlBitsMarkACellSkipped)
{
    EXPECT_EQ(after("SENSOR_CONTROL_FP2", 0x0001), 0u);
    // Plane numbers start at 1 and the cells at 0, so FP2 is found at index 1.
    EXPECT_EQ(ai().planes[1].skip, 1);
    EXPECT_EQ(record.focal_planes.planes[1].skip, 1);
    EXPECT_EQ(ai().planes[0].skip, 0);
}

struct FlagCase {
    const char *name;
    const char *reg;
    mi_u32 value;
    unsigned flags;
};

class FornikFlags : public Fornik, public ::testing::WithParamInterface<FlagCase> {};

// What each write answers, test-only or not.
TEST_P(FornikFlags, WritesAnswerTheirFlags)
{
    // The test-only call comes first, while the registers still hold their old values; the real
    // write must then give the same flags.
    EXPECT_EQ(probe(GetParam().reg, GetParam().value), GetParam().flags);
    EXPECT_EQ(after(GetParam().reg, GetParam().value), GetParam().flags);
}

// The mode select answers differ by value: 0 gives 0x2, 1 gives 0x4 and anything out of range,
// such as 2, gives 0x20. Both reset registers answer 0x43, and releasing the reset gives just 0x1.
INSTANTIATE_TEST_SUITE_P(
    Cases, FornikFlags,
    ::testing::Values(
        FlagCase{"Standby", "MODE_SELECT", 0, 0x2}, FlagCase{"Streaming", "MODE_SELECT", 1, 0x4},
        FlagCase{"OutOfRange", "MODE_SELECT", 2, 0x20}, FlagCase{"SoftwareResetIdle", "SOFTWARE_RESET", 0, 0},
        FlagCase{"SoftwareReset", "SOFTWARE_RESET", 1, 0x43}, FlagCase{"Reset", "RESET_REGISTER", 0x1, 0x43},
        FlagCase{"Restart", "RESET_REGISTER", 0x2, 0x43}, FlagCase{"ResetReleased", "RESET_REGISTER", 0x0, 0x1},
        FlagCase{"ArrayEnabled", "ARRAY_CONTROL_FP1", 0x12, 0x1}, FlagCase{"ArrayCleared", "ARRAY_CONTROL_FP1", 0, 0},
        FlagCase{"SerialFormat", "SERIAL_DATA_FORMAT", 0x0A08, 0}, FlagCase{"Unrouted", "CHIP_VERSION_REG", 3, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Fornik, ATestOnlyResetDoesNothing)
{
    useCache(1);
    // Reading the register fills the cache with 999. The chip is then changed behind it, so a
    // later read tells whether the cache was dropped.
    value("X_ADDR_END_FP1");
    chip("X_ADDR_END_FP1", 499);
    const mi_u32 type = cam->sensor->image_type;
    gRig.pushes.clear();
    EXPECT_EQ(probe("RESET_REGISTER", 0x1), 0x43u);
    EXPECT_EQ(probe("SOFTWARE_RESET", 0x1), 0x43u);
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_TRUE(gRig.modes.empty());
    EXPECT_EQ(cam->sensor->image_type, type);
    EXPECT_EQ(value("X_ADDR_END_FP1"), 999u) << "the cache was left as it was";
}

TEST_F(Fornik, AResetReloadsTheCacheAndEveryFact)
{
    useCache(1);
    value("X_ADDR_END_FP1");
    chip("X_ADDR_END_FP1", 499);
    chip("SERIAL_DATA_FORMAT", 0x0A08);
    EXPECT_EQ(after("RESET_REGISTER", 0x1), 0x43u);
    // Plane 1 has shrunk to 500 columns after the reload, but the other planes still have 1000.
    EXPECT_EQ(ai().plane_width, 1000) << "the widest plane still sets the grid";
    // The frame size is the first push of a reset, so the front is checked and not the back.
    EXPECT_EQ(gRig.pushes.front(), (RigPush{4000, 3000, 0, 0}));
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_8));
    // Comparing the full lists proves that the type and the lane count are each sent just once.
    EXPECT_EQ(modeValues(MI_RX_TYPE), std::vector<mi_u32>{MI_RX_MIPI});
    EXPECT_EQ(modeValues(MI_RX_LANES), std::vector<mi_u32>{4});
    EXPECT_EQ(record.ccp_data_format, 0x0A08);
}

TEST_F(Fornik, AResetWithEveryPlaneMaskedPushesTheFullFrame)
{
    chip("SENSOR_ASMASK", 0xFFFF);
    EXPECT_EQ(after("RESET_REGISTER", 0x1), 0x43u);
    // Unlike the bare size computation above, a reset does push the full frame when no plane is
    // left.
    EXPECT_EQ(gRig.pushes.front(), (RigPush{4000, 3000, 0, 0}));
    EXPECT_EQ(ai().plane_width, 1000);
    EXPECT_EQ(ai().planes[0].present, 0);
}

struct BufferCase {
    mi_u32 x, y, embedded;
    mi_u32 bytes;
};

class FornikBuffer : public Fornik, public ::testing::WithParamInterface<BufferCase> {};

// Output rounded up to 4 columns and 2 rows (plus the header row), never
// below a full 4000 x 3020 frame; two bytes each. A size past what the
// buffer-size type holds stops at its largest value.
TEST_P(FornikBuffer, TheBufferFollowsTheOutputSize)
{
    const BufferCase &c = GetParam();
    set("MIPI_CONFIG_STATUS", c.embedded ? 0x10 : 0);
    set("X_OUTPUT_SIZE", c.x);
    after("Y_OUTPUT_SIZE", c.y);
    // The camera's field is unsigned and the function returns an int, so an oversized result stops
    // at UINT32_MAX in the one and at INT_MAX in the other.
    EXPECT_EQ(cam->sensor->buffer_size, c.bytes);
    EXPECT_EQ(_updateBufferSize_FORNIKAI(&record), static_cast<int>(std::min<mi_u32>(c.bytes, INT_MAX)));
}

// 4001 x 3021 is rounded up to 4004 x 3022, and the header row makes it 3023 rows: 4004 * 3023 * 2
// = 24208184 bytes. 4000 x 3000 falls below the floor and takes 4000 * 3020 * 2 = 24160000. The
// header row is added before the comparison with the floor, so 3020 rows with a header give 3021.
INSTANTIATE_TEST_SUITE_P(Cases, FornikBuffer,
                         ::testing::Values(BufferCase{4001, 3021, 1, 24208184}, BufferCase{4000, 3000, 0, 24160000},
                                           BufferCase{4000, 3020, 1, 24168000},
                                           BufferCase{0xFFFF, 0xFFFF, 1, UINT32_MAX}));

TEST_F(Fornik, PixelCountIsSixtyFourBits)
{
    EXPECT_EQ(_calcu_buffer_size_inPixel_FORNIK(4001, 3021, 4000, 3000, 1), 12104092u);
    // The floor adds 20 rows to the full height passed in: 4000 * (3000 + 20) = 12080000.
    EXPECT_EQ(_calcu_buffer_size_inPixel_FORNIK(4000, 3000, 4000, 3000, 0), 12080000u);
    EXPECT_EQ(_calcu_buffer_size_inPixel_FORNIK(0x10000, 0x10000, 0, 0, 1), uint64_t{0x10000} * 0x10001);
    // Both sides round up to 2 to the power 32, and with the header row the product no longer fits
    // in 64 bits, so it stops at the largest value.
    EXPECT_EQ(_calcu_buffer_size_inPixel_FORNIK(UINT32_MAX, UINT32_MAX, 0, 0, 1), UINT64_MAX);
}

TEST_F(Fornik, AnUnchangedBufferAnswersNothing)
{
    after("X_OUTPUT_SIZE", 4000);
    EXPECT_EQ(after("Y_OUTPUT_SIZE", 3010), 0u) << "still the floor's size";
    // 3100 rows exceed the floor of 3020, so this is the first write here that alters the size.
    EXPECT_EQ(after("Y_OUTPUT_SIZE", 3100), 0x3u);
    // A height of 0 answers nothing, even though the floor is smaller than the 3100 rows now in
    // force.
    EXPECT_EQ(after("Y_OUTPUT_SIZE", 0), 0u);
}

struct FormatCase {
    mi_u32 part;
    mi_u32 format;
    mi_image_types type;
    int bits;
};

class FornikFormat : public Fornik, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FornikFormat, TheSerialDataFormatGivesTheImageType)
{
    // The part number is swapped after the setup, so both parts are tried on the same description.
    cam->sensor->sensor_type = GetParam().part;
    gRig.pushes.clear();
    EXPECT_EQ(after("SERIAL_DATA_FORMAT", GetParam().format), 0u);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(GetParam().type));
    // The push carries the depth alone; the zeros stand for a size that is not being sent.
    EXPECT_EQ(gRig.pushes, (std::vector<RigPush>{{0, 0, GetParam().bits, 1}}));
    EXPECT_EQ(record.ccp_data_format, static_cast<int32_t>(GetParam().format));
}

// The low byte gives the depth: 0x0A08 means 8 bits on either part. 0x0C0C is reported as 10 bits,
// with the same image type as 0x0A0A, while the record keeps the raw format.
INSTANTIATE_TEST_SUITE_P(Cases, FornikFormat,
                         ::testing::Values(FormatCase{118, 0x0A08, MI_BAYER_8, 8},
                                           FormatCase{105, 0x0A08, MI_BAYER_8, 8},
                                           FormatCase{118, 0x0A0A, MI_BAYER_10, 10},
                                           FormatCase{118, 0x0C0C, MI_BAYER_10, 10}));

TEST_F(Fornik, CompressionModeOneIsReported)
{
    after("COMPRESSION_CONTROL", 1);
    EXPECT_EQ(record.compress, 1);
    // A compression value other than 1 has to clear the flag again, not leave the earlier 1
    // standing.
    after("COMPRESSION_CONTROL", 2);
    EXPECT_EQ(record.compress, 0);
    EXPECT_EQ(record.bayer_pattern, 0);
}

// A read-mode change makes every plane's cached increments stale: the
// geometry then sees the chip's own.
TEST_F(Fornik, AReadModeWriteMarksTheIncrementsStale)
{
    useCache(1);
    set("SENSOR_ASMASK", 0xFFFE);
    // The read puts the old increment in the cache, so the 3 set on the chip next stays hidden
    // until something marks the entry stale.
    value("X_ODD_INC_FP1");
    chip("X_ODD_INC_FP1", 3);
    // Even a read-mode write that answers no flags has to mark the increments stale, and one to
    // plane 3 does so for plane 1.
    EXPECT_EQ(after("READ_MODE_FP3", 0), 0u);
    EXPECT_EQ(value("X_ODD_INC_FP1"), 3u);

    // The same trap is set again with 1 in the cache and 3 on the chip, this time for a write that
    // recomputes the geometry.
    chip("X_ODD_INC_FP1", 1);
    value("X_ODD_INC_FP1");
    chip("X_ODD_INC_FP1", 3);
    EXPECT_EQ(after("READ_MODE_FP3", 0x4000), 0x3u);
    // The chip's increment of 3 halves 1000 to 500; the cached 1 would have left the width at
    // 1000.
    EXPECT_EQ(ai().plane_width, 500);
}

TEST_F(Fornik, ReadModeBitsGiveThePlaneOrientation)
{
    set("SENSOR_ASMASK", 0xFFFE);
    EXPECT_EQ(after("READ_MODE_FP1", 0xC000), 0x3u);
    // The top two bits of the read mode are moved down to make the orientation: 0xC000 >> 14 is 3.
    EXPECT_EQ(ai().planes[0].orient[0], 3);
    EXPECT_EQ(record.focal_planes.planes[0].orientation, 3);
    EXPECT_EQ(ai().flip_mirror, 0) << "the grid's own orientation is left alone";
}

TEST_F(Fornik, TheEmbeddedDataBitSetsTheHeaderAndTheBuffer)
{
    _mi_reg_data_t *r = reg("MIPI_CONFIG_STATUS");
    // Mask 0x000F leaves out bit 0x10, so the handler must take the bit as not written even though
    // the new value has it set.
    EXPECT_EQ(regControl_FORNIK(&record, r, 0, 0x10, 0x000F, 0), 0u) << "the mask must cover the bit";
    EXPECT_EQ(probe("MIPI_CONFIG_STATUS", 0x10), 0x3u);
    EXPECT_EQ(after("MIPI_CONFIG_STATUS", 0x10), 0x3u);
    EXPECT_EQ(ai().header_present, 1);
    // The floor still decides the size here: 4000 x 3020 pixels at two bytes each.
    EXPECT_EQ(cam->sensor->buffer_size, 2u * 4000 * 3020);
    // From 0x10 to 0x11 just bit 0 changes, so neither the header nor the buffer needs to follow.
    EXPECT_EQ(after("MIPI_CONFIG_STATUS", 0x11), 0u) << "the bit did not change";
}

TEST_F(Fornik, ReleasingAHoldAppliesTheBufferSize)
{
    // The size is cleared by hand so that the moment it is filled in again can be seen: not when
    // the hold is taken, but when it is released.
    cam->sensor->buffer_size = 0;
    EXPECT_EQ(after("GROUPED_PARAMETER_HOLD", 1), 0u);
    EXPECT_EQ(cam->sensor->buffer_size, 0u);
    // The release answers no flags, so the buffer size itself has to be checked to see that it was
    // applied.
    EXPECT_EQ(after("GROUPED_PARAMETER_HOLD", 0), 0u);
    EXPECT_EQ(cam->sensor->buffer_size, 2u * 4000 * 3020);
}

} // namespace
