// The sequencer family with an output selector: raw and 8+2 output against
// the pipe's formats, the sequencer's commands and states, standby, the
// selector's writes and the MIPI receiver of its serial part.
#include "hostcmd_rig.h"

#include "sensors/soc/nesdorsoc.h"

#include "devicelib/mi_imagetypes.h"

#include <utility>

namespace {

class NesdorSoc : public HostCmdRig {
  protected:
    void SetUp() override
    {
        // Calls RegTest::SetUp by name and opens the part here, as number 66 with this family's
        // description.
        RegTest::SetUp();
        openPart(data("nv1660_nesdor.sdat"), 66);
    }
};

// test and format are in place before selector is written to TX_CONTROL; type, clocks and size are
// what that write must leave.
struct OutputCase {
    const char *name;
    mi_u32 test, format, selector;
    mi_u32 type;
    int clocks;
    RigPush size;
};

class NesdorOutput : public NesdorSoc, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(NesdorOutput, SelectorAndFormatGiveTypeAndClocks)
{
    const OutputCase &c = GetParam();
    set("TX_CONTROL", 0);
    set("OUTPUT_FORMAT_TEST", c.test);
    set("OUTPUT_FORMAT_CONFIGURATION", "FM_OUTPUT_FORMAT", c.format);
    // TX_CONTROL was 0 until here, so each selector from 1 to 3 is a real change.
    EXPECT_EQ(write("TX_CONTROL", c.selector), 0x5u);
    EXPECT_EQ(cam->sensor->image_type, c.type);
    // The port format has to be the last push, whatever is pushed before it.
    EXPECT_EQ(pushes().back(), (RigPush{0, 0, 8, c.clocks}));
    EXPECT_EQ(lastSize(), c.size);
}

// Selector 2 appears twice with different results: with 0x200 in the test register it is BAYER_10
// in two clocks, and with pipe format 2 it is BAYER_8 in one. The frame stays 1280x960 in every
// row.
INSTANTIATE_TEST_SUITE_P(Outputs, NesdorOutput,
                         ::testing::Values(OutputCase{"Raw", 0, 0, 1, MI_BAYER_8, 1, {1280, 960, 0, 0}},
                                           OutputCase{"EightPlusTwo", 0x200, 0, 2, MI_BAYER_10, 2, {1280, 960, 0, 0}},
                                           OutputCase{"PipeBayer", 0, 2, 2, MI_BAYER_8, 1, {1280, 960, 0, 0}},
                                           OutputCase{"PipeRgb", 0, 1, 3, MI_RGB565, 2, {1280, 960, 0, 0}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(NesdorSoc, SelectorOffPushesNoSize)
{
    EXPECT_EQ(write("TX_CONTROL", 0), 0x3u);
    // Switching off still pushes first, but with a size of zero by zero.
    EXPECT_EQ(pushes().front(), (RigPush{0, 0, 0, 0}));
}

TEST_F(NesdorSoc, SequencerCommandsWaitThenRefreshByTheTable)
{
    const mi_u32 seqCmd = reg("SEQ_CMD")->reg_addr;
    int reads = 0;
    // Each wait stands for one read of the command. At the third the register becomes 0, which is
    // how the chip reports completion, so exactly three waits of 10 ms are expected.
    onSleep() = [&] {
        if (++reads == 3)
            deviceReg(seqCmd) = 0;
    };
    EXPECT_EQ(write("SEQ_CMD", 11), 0x45u);
    EXPECT_EQ(sleeps(), (std::vector<int>(3, 10)));
    EXPECT_EQ(lastSize(), (RigPush{640, 480, 0, 0}));
    sleeps().clear();
    // Without the callback nothing clears the command, and the wait has to end by its own limit:
    // 200 waits of 10 ms make 2000. The answer then comes without a refresh of the size being
    // checked.
    onSleep() = nullptr;
    EXPECT_EQ(write("SEQ_CMD", 5), 0x40u);
    EXPECT_EQ(slept(), 2000) << "the command never completes: 200 reads";
    EXPECT_EQ(write("SEQ_CMD", 22, 1), 0x45u);
}

// The state goes back to 3 before the reset register is cleared, so the last 0 is caused by that
// register and not by state 12.
TEST_F(NesdorSoc, FirmwareStopsInSequencerState12)
{
    EXPECT_EQ(misc_isFirmwareRunning(cam), 1);
    set("seq_state", 12);
    EXPECT_EQ(misc_isFirmwareRunning(cam), 0);
    set("seq_state", 3);
    set("RESET_AND_MISC_CONTROL", 0);
    EXPECT_EQ(misc_isFirmwareRunning(cam), 0);
}

// The sequencer moves on its own: the state a cached read last saw is no
// longer the chip's.
TEST_F(NesdorSoc, TheSequencerStateIsReadFromTheChip)
{
    EXPECT_EQ(misc_isFirmwareRunning(cam), 1);
    // Changed on the device behind the camera's back. The call just before has already read the
    // state once, so an answer from the cache would still be 1.
    deviceReg(reg("seq_state")->reg_addr) = 12;
    EXPECT_EQ(misc_isFirmwareRunning(cam), 0);
    deviceReg(reg("seq_state")->reg_addr) = 3;
    EXPECT_EQ(misc_isFirmwareRunning(cam), 1);
}

TEST_F(NesdorSoc, StandbyEitherWayReDerivesAfterItsWait)
{
    // Writes 1 and then 0, so the second pass leaves standby. Both directions wait 200 ms and give
    // the same answer.
    for (mi_u32 v : {1u, 0u}) {
        sleeps().clear();
        EXPECT_EQ(write("STANDBY_CONTROL_AND_STATUS", v), 0x41u);
        EXPECT_EQ(sleeps(), (std::vector<int>{200}));
    }
    EXPECT_EQ(write("STANDBY_CONTROL_AND_STATUS", 4), 0u) << "stopping the MCU alone";
}

TEST_F(NesdorSoc, SerialPartSetsItsMipiReceiverTypeLast)
{
    cam->sensor->sensor_type = 79;
    set("MIPI_CONTROL", "CHAN_NUM", 2);
    set("RESET_AND_MISC_CONTROL", 0x210);
    // Drops the modes set so far, so the exact comparison below covers this call alone.
    modes().clear();
    _getRxRelated_NesdorSOC(&record);
    const std::vector<ModeSet> expected{
        {MI_RX_LANES, 1}, {MI_RX_EMBEDDED_DATA, 0}, {MI_RX_VIRTUAL_CHANNEL, 2}, {MI_RX_TYPE, MI_RX_MIPI}};
    // The comparison includes the order: lanes, embedded data and virtual channel come before the
    // type. Channel 2 is the value set in MIPI_CONTROL above.
    EXPECT_EQ(modes(), expected);
    // The MIPI registers keep their values, yet part 66 must set nothing but the parallel type.
    cam->sensor->sensor_type = 66;
    modes().clear();
    _getRxRelated_NesdorSOC(&record);
    EXPECT_EQ(modes(), (std::vector<ModeSet>{{MI_RX_TYPE, MI_RX_PARALLEL}}));
}

} // namespace
