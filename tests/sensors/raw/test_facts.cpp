// What the colour pipeline and the board's receiver learn from the writes.
#include "smia_rig.h"

#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"

namespace {

// The test is a plain range check, so it holds only while the receiver modes are numbered in one
// unbroken run from MI_RX_TYPE to MI_RX_MSB_FIRST.
bool receiver_mode(int mode)
{
    return mode >= MI_RX_TYPE && mode <= MI_RX_MSB_FIRST;
}

// The board applies a receiver set when its type arrives, so the type
// must close every set.
void expect_type_last(const std::vector<ModeSet> &modes)
{
    int last = -1;
    // Modes outside the receiver range are skipped, so they may come after the type. What counts
    // is the order among the receiver modes themselves.
    for (const ModeSet &m : modes)
        if (receiver_mode(m.mode))
            last = m.mode;
    EXPECT_EQ(last, MI_RX_TYPE);
}

// The parameter is the part number handed to describe, so each body below runs against the
// registers of either family.
class Facts : public SmiaRig, public ::testing::WithParamInterface<unsigned> {};

TEST_P(Facts, ParallelPortSetsOnlyTheReceiverType)
{
    describe(GetParam());
    // 0x0084 has bit 0x80 set, the bit that separates the parallel cases from the serial ones in
    // the SerialPort table below.
    apply("RESET_REGISTER", 0x0084);
    std::vector<ModeSet> rx;
    for (const ModeSet &m : gRig.modes)
        if (receiver_mode(m.mode))
            rx.push_back(m);
    // Without this check the loop that follows would pass on an empty list.
    ASSERT_FALSE(rx.empty());
    for (const ModeSet &m : rx)
        EXPECT_EQ(m, (ModeSet{MI_RX_TYPE, MI_RX_PARALLEL}));
}

TEST_P(Facts, EmbeddedDataAddsTwoRowsAndTellsTheReceiver)
{
    describe(GetParam());
    // Just bit 0 of the answer is checked, so other flags may come with it.
    EXPECT_EQ(apply("SMIA_TEST", 0x0100) & 0x1, 0x1u);
    // 962 is the 960 image rows plus the two embedded ones.
    EXPECT_EQ(cam->sensor->height, 962u);
    EXPECT_EQ(record.embedded_data_on, 1);
    // The last value is taken because a mode may be sent more than once during one write.
    EXPECT_EQ(modeValues(MI_RX_EMBEDDED_DATA).back(), 1u);
    EXPECT_EQ(modeValues(MI_RX_TYPE).back(), static_cast<mi_u32>(MI_RX_CCP));
    expect_type_last(gRig.modes);
}

TEST_P(Facts, ColourFactsFollowTheirRegisters)
{
    describe(GetParam());
    set("PIXEL_ORDER", 3);
    // Only the pedestal is applied, yet the pattern and the data format are checked too: one such
    // write has to refresh all of these facts from their registers.
    apply("DATA_PEDESTAL", 168);
    EXPECT_EQ(record.true_black_level, 168);
    EXPECT_EQ(record.true_black_enable, 1);
    EXPECT_EQ(record.bayer_pattern, 3);
    EXPECT_EQ(record.ccp_data_format, 0x0A0A);
}

TEST_P(Facts, DataFormatRefreshesTheReceiver)
{
    describe(GetParam());
    apply("CCP_DATA_FORMAT", 0x0808);
    EXPECT_EQ(record.ccp_data_format, 0x0808);
    // Comparing the whole list also proves that the depth is sent exactly once.
    EXPECT_EQ(modeValues(MI_RX_BIT_DEPTH), std::vector<mi_u32>{8});
    expect_type_last(gRig.modes);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, Facts, ::testing::Values(27u, 25u));

TEST_F(SmiaRig, SixBitDataAfterAResetIsItsOwnImageType)
{
    describe(27);
    set("CCP_DATA_FORMAT", 0x0A06);
    // The format was put in its register beforehand, so it is the reset that has to pick it up.
    // The low byte of 0x0A06 gives the 6 bits pushed below.
    EXPECT_EQ(apply("RESET_REGISTER", 0x0005), 0x43u);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_BAYER_6));
    EXPECT_EQ(gRig.pushes.back(), (RigPush{0, 0, 6, 1}));
}

TEST_F(SmiaRig, DataFormatWriteGivesTheBitsPerClock)
{
    describe(27);
    EXPECT_EQ(test("CCP_DATA_FORMAT", 0x0A08), 1u);
    EXPECT_EQ(apply("CCP_DATA_FORMAT", 0x0A08), 1u);
    // One entry after both calls shows that the test-only call pushed nothing and that the real
    // one pushed once.
    EXPECT_EQ(gRig.pushes, (std::vector<RigPush>{{0, 0, 8, 1}}));
}

} // namespace

namespace {

// A conversion simple enough to check by hand: code 0x40 is 64 and gives a gain of 32.
double half(_mi_sensorControl_t *, mi_u32 code)
{
    return code * 0.5;
}

// Only the third version of part 97 couples its colour gains to the global.
TEST_F(SmiaRig, ColourGainOfOnePartMovesTheGlobalGain)
{
    for (mi_u32 version : {3u, 2u}) {
        describe(97, "ANALOG_GAIN_RED_ = {0x3500, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n");
        cam->sensor->version = version;
        snprintf(record.global_gain_reg, sizeof record.global_gain_reg, "BLUE_GAIN");
        record.gain_functions.globalRegToValue = half;
        // The starting gain of 1 differs from the converted 32, so a version that leaves the
        // global gain alone can be told apart.
        record.global_gain = 1;
        set("BLUE_GAIN", 0x40);
        // The 7 written here does not show up in the result. The gain is worked out again from the
        // register named in global_gain_reg, which holds 0x40.
        EXPECT_EQ(apply("ANALOG_GAIN_RED_", 7), 0u);
        EXPECT_EQ(record.global_gain, version == 3 ? 32.0 : 1.0) << version;
        // The rig is rebuilt by hand so that the second version starts from a fresh record. The
        // closing SetUp leaves a live rig for the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

} // namespace

namespace {

TEST_F(SmiaRig, ArrayImagerDescribesItsFocalPlanesAfterAReset)
{
    describe(112, "X_ODD_INC_ = {0x3600, CORE, 0xFFFF, RW, 0x0003, \"\", \"\"}\n"
                  "Y_ODD_INC_ = {0x3602, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n");
    set("X_OUTPUT_SIZE", 640);
    EXPECT_EQ(apply("RESET_REGISTER", 0x0005), 0x43u);
    const misc_focalPlanes_t &fp = record.focal_planes;
    EXPECT_EQ(fp.columns, 2);
    EXPECT_EQ(fp.rows, 2);
    // Two columns share the output width of 640, which gives 320 each.
    EXPECT_EQ(fp.plane_width, 320);
    EXPECT_EQ(fp.plane_height, 480);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fp.planes[i].present, 1);
        // An increment of 3 gives (3 + 1) / 2 = 2. The vertical increment of 0 is raised to 1
        // first and gives (1 + 1) / 2 = 1.
        EXPECT_EQ(fp.planes[i].h_scale, 2);
        EXPECT_EQ(fp.planes[i].v_scale, 1) << "an increment below 1 counts as 1";
    }
    // Index 4 is the first cell past the two-by-two grid.
    EXPECT_EQ(fp.planes[4].present, 0);
}

} // namespace

namespace {

struct SerialCase {
    const char *name;
    unsigned part;
    // Register lines added to the description; may be empty.
    const char *extra;
    mi_u32 reset;
    int serial;
};

class SerialPort : public SmiaRig, public ::testing::WithParamInterface<SerialCase> {};

// The record says whether the pixels come over a serial link; a reset
// derives it afresh from the port registers.
TEST_P(SerialPort, ResetDerivesTheSerialFlag)
{
    const SerialCase &c = GetParam();
    describe(c.part, c.extra);
    // Neither outcome is -1, so a flag the reset failed to write would show.
    record.serial_interface = -1;
    EXPECT_EQ(apply("RESET_REGISTER", c.reset), 0x43u);
    EXPECT_EQ(record.serial_interface, c.serial);
}

// High byte the link (1 CCP, 2 MIPI), low byte the lanes.
const char *const kCcpLink = "SERIAL_FORMAT = {0x31AE, CORE, 0xFFFF, RW, 0x0101, \"\", \"\"}\n";
const char *const kMipiLink = "SERIAL_FORMAT = {0x31AE, CORE, 0xFFFF, RW, 0x0202, \"\", \"\"}\n";

// The reset values 0x0005 and 0x0085 differ in bit 0x80 alone, and that bit turns the flag from 1
// to 0. With the same 0x0005, a MIPI link in SERIAL_FORMAT also gives 0, so the flag stands for
// CCP and not for every serial link.
INSTANTIATE_TEST_SUITE_P(
    BothFamilies, SerialPort,
    ::testing::Values(SerialCase{"CaldrinNoSerialFormatIsCcp", 27, "", 0x0005, 1},
                      SerialCase{"CaldrinParallel", 27, "", 0x0085, 0},
                      SerialCase{"IlbrekCcp", 25, "", 0x0005, 1}, SerialCase{"IlbrekParallel", 25, "", 0x0085, 0},
                      SerialCase{"CaldrinSerialFormatCcp", 27, kCcpLink, 0x0005, 1},
                      SerialCase{"CaldrinSerialFormatMipi", 27, kMipiLink, 0x0005, 0}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
