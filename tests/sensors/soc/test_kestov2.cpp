// The companion processor: far sensors found and loaded when its firmware
// comes up, its sequencer commands, its bypass sizes and its still grab,
// and where it differs from the sequencer chips whose functions it shares.
#include "jarvol_rig.h"

#include "sensors/soc/kestov2.h"
#include "temp_folder.h"

#include "devicelib/mi_home.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_snapshot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Both far sensors get a description with the same base address, 0x20, and a single register. The
// 0x30 that the tests expect for one of them therefore cannot come from the file.
std::string far_description(const char *name)
{
    return std::string("[CHIP_DESCRIPTOR]\nSENSORNAME = \"") + name +
           "\"\nSHIP_BASE_ADDRESS = 0x20\n[END]\n[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 16\n[END]\n"
           "[REGISTERS]\nDATA_PEDESTAL = {0x301E, CORE, 0x0FFF, RW, 42, \"Pedestal\", \"\"}\n[END]\n";
}

// The primary camera is part 22 at revision 1, the secondary part 85 at
// revision 2; their descriptions lie in a private sensor-data folder.
class Kestov2 : public JarvolRig {
  protected:
    // The folder and both files exist before MI_HOME is set and mi_SensorData() is asked for its
    // path. If it answers with another folder the files here would not be found, so the test is
    // skipped. A skip in SetUp keeps the test body from running, but TearDown still runs.
    void SetUp() override
    {
        JarvolRig::SetUp();
        const std::string folder = home.path() + "/sensor_data";
        std::filesystem::create_directories(folder);
        // The temporary stream closes at the end of the statement, so the description is complete
        // on disk before a loader opens it.
        std::ofstream(folder + "/NV1220-REV1-DEV.sdat") << far_description("NV1220");
        std::ofstream(folder + "/NV1850-REV2-DEV.sdat") << far_description("NV1850");
        setenv("MI_HOME", home.path().c_str(), 1);
        if (folder != mi_SensorData())
            GTEST_SKIP() << "another data home was fixed earlier in this process";
    }
    void TearDown() override
    {
        // The variable goes first, so that a later test in this process does not inherit a path
        // that belongs to this one.
        unsetenv("MI_HOME");
        JarvolRig::TearDown();
    }
    // JarvolSecondary overrides this again, to run the same folder and description as part 46.
    mi_u32 part() const override { return 44; }
    std::string description() override { return data("kestov2.sdat"); }

    TempFolder home;
};

TEST_F(Kestov2, LeavingMcuResetLoadsBothFarSensorsOnce)
{
    // Checks the premise first: if the two model ids did not map to parts 22 and 85, a failed load
    // further down would say nothing about the hook.
    ASSERT_EQ(misc_sensorType(0x1220), 22);
    ASSERT_EQ(misc_sensorType(0x1850), 85);
    set("MCU_BOOT_MODE", 0);
    // The last argument asks for the answer only. The flags are those of the real call, yet no far
    // sensor may appear.
    EXPECT_EQ(hook("MCU_BOOT_MODE", 1, 0, 1), 0x141u) << "the test phase";
    EXPECT_EQ(cam->sensor->far1_sensor, nullptr);
    EXPECT_EQ(hook("MCU_BOOT_MODE", 1, 0, 0), 0x141u);
    ASSERT_NE(cam->sensor->far1_sensor, nullptr);
    ASSERT_NE(cam->sensor->far2_sensor, nullptr);
    EXPECT_EQ(cam->sensor->far1_sensor->ship_addr, 0x20u);
    // The description says 0x20 here too; the second sensor has to end up on an address of its
    // own.
    EXPECT_EQ(cam->sensor->far2_sensor->ship_addr, 0x30u);
    EXPECT_NE(reg("FAR2.DATA_PEDESTAL"), nullptr);
    // The whole list is compared, so one wait of 200 has to cover both calls and the test phase
    // cannot have slept.
    EXPECT_EQ(gRig.sleeps, (std::vector<int>{200}));
    EXPECT_EQ(modeValues(MI_ALLOW_FAR_ACCESS), (std::vector<mi_u32>{0}));

    // The count is taken once both far sensors are in. A second detection that added their
    // registers again would change it.
    const mi_u32 regs = cam->sensor->num_regs;
    EXPECT_EQ(_detectFarSensors_KESTOV2(cam), 0) << "a second detection";
    EXPECT_EQ(cam->sensor->num_regs, regs);
    // With both sensors present the same call no longer carries the bit 0x100 that came with the
    // load.
    EXPECT_EQ(hook("MCU_BOOT_MODE", 1, 0, 0), 0x41u);
}

// command is written to SEQ_CMD after frames has been put in PRI_B_NUM_OF_FRAMES_RUN; flags and
// contextB are what must come out. Command 2 shows why both are needed: with 3 frames it answers
// 0, with none 0x41.
struct KSeqCase {
    const char *name;
    mi_u32 command, frames;
    unsigned flags;
    int contextB;
};

class Kestov2Sequencer : public Kestov2, public ::testing::WithParamInterface<KSeqCase> {};

// Both record fields start at known values. context_b begins at 1, so the Preview row is the one
// that shows it being changed, to 0. The 5 in half_press_state must survive every command,
// including command 4, the half press.
TEST_P(Kestov2Sequencer, CommandsLeaveTheHalfPressAlone)
{
    const KSeqCase &c = GetParam();
    set("PRI_B_NUM_OF_FRAMES_RUN", c.frames);
    record.context_b = 1;
    record.half_press_state = 5;
    EXPECT_EQ(apply("SEQ_CMD", c.command), c.flags);
    EXPECT_EQ(record.context_b, c.contextB);
    EXPECT_EQ(record.half_press_state, 5);
}

// The generator makes each row's name part of the test's name, so the names must be unique and
// hold only characters googletest allows there.
INSTANTIATE_TEST_SUITE_P(Commands, Kestov2Sequencer,
                         ::testing::Values(KSeqCase{"HalfPressIsJustAnotherCommand", 4, 0, 0x40, 1},
                                           KSeqCase{"CaptureWithFramesAnswersNothing", 2, 3, 0, 1},
                                           KSeqCase{"CaptureWithoutFramesShowsContextB", 2, 0, 0x41, 1},
                                           KSeqCase{"Preview", 1, 0, 0x41, 0},
                                           KSeqCase{"Ten", 10, 0, 0x40, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// The command's completion drops the cache on the chips, not here: a size
// the firmware changed behind the cache shows only on the chips.
TEST_F(Kestov2, CompletionKeepsTheCache)
{
    // This read puts 640 into the cache. The next line changes the chip alone, so from then on 320
    // can only come from a fresh read.
    ASSERT_EQ(jarvol::cached(cam, "PRI_A_IMAGE_WIDTH"), 640u);
    chip.setVar(2, 0x00, 2, 320);
    record.context_b = 1;
    gRig.pushes.clear();
    EXPECT_EQ(hook("SEQ_CMD", 0, 1, 0), 0x41u);
    for (const RigPush &p : gRig.pushes)
        EXPECT_NE(p.width, 320u);

    // Under type 46 the same camera answers as one of the chips. The size goes back to 640 and is
    // read once more, so the second half starts from the same cached state as the first and
    // differs by the type alone.
    cam->sensor->sensor_type = 46;
    chip.setVar(2, 0x00, 2, 640);
    ASSERT_EQ(jarvol::cached(cam, "PRI_A_IMAGE_WIDTH"), 640u);
    chip.setVar(2, 0x00, 2, 320);
    record.context_b = 1;
    gRig.pushes.clear();
    EXPECT_EQ(hook("SEQ_CMD", 0, 1, 0), 0x41u);
    EXPECT_EQ(gRig.pushes.back(), (RigPush{320, 480, 0, 0})) << "the chips read again";
}

TEST_F(Kestov2, StandbyHasNoResetTerm)
{
    EXPECT_EQ(apply("STANDBY_CONTROL_AND_STATUS", 0x2), 0u) << "the chips answer 0x42";
    EXPECT_EQ(apply("STANDBY_CONTROL_AND_STATUS", 0x3), 0x2u);
    // A test-phase call, so it gives the answer for going from 1 to 0 without a write through the
    // register.
    EXPECT_EQ(hook("STANDBY_CONTROL_AND_STATUS", 0x1, 0, 1), 0x145u);
    EXPECT_EQ(apply("RESET_AND_MISC_CONTROL", 1), 0u) << "not in the table";
}

TEST_F(Kestov2, BypassOfAHeadWithOutputSizesTakesThemFromTheContext)
{
    // Head 22, viewfinder running (context A current): A has no width.
    EXPECT_EQ(apply("OB_INTERFACE_CONFIGURATION", 2), 0x1u);
    // Only the first push is compared. With context A the size is 640x300; the same write after
    // the switch to context 1 and the format change has to give 1280x960.
    EXPECT_EQ(gRig.pushes.front(), (RigPush{640, 300, 0, 0}));
    set("CMGR_N_CURRENT_SENSOR_CONTEXT", 1);
    gRig.pushes.clear();
    EXPECT_EQ(apply("OB_INTERFACE_CONFIGURATION", 1), 0x1u) << "8-bit bypass off: the current size";
    set("OUTPUT_FORMAT_TEST", 0x0800);
    gRig.pushes.clear();
    EXPECT_EQ(apply("OB_INTERFACE_CONFIGURATION", 2), 0x1u);
    EXPECT_EQ(gRig.pushes.front(), (RigPush{1280, 960, 0, 0})) << "capture context";
}

TEST_F(Kestov2, BypassOfAnotherHeadTakesTheOutputCounts)
{
    set("SENSOR1_ID", 0x1590);
    // The new id must really move the head away from type 22, or the write below would take the
    // path of the test above and not the output counts.
    ASSERT_NE(misc_getSensorHeadType(cam, 0), 22);
    EXPECT_EQ(apply("OB_INTERFACE_CONFIGURATION", 2), 0x1u);
    EXPECT_EQ(gRig.pushes.front(), (RigPush{600, 500, 0, 0}));
}

class Kestov2Still : public Kestov2 {};

// Twenty failures are queued, twice the ten attempts expected, and the capture state is made to
// last far longer. What stops the first take is therefore its own limit. The image type matters as
// well: for a planar type a short frame would count as taken.
TEST_F(Kestov2Still, TwoFramesMakeAtMostTenAttempts)
{
    cam->sensor->image_type = MI_YCBCR;
    chip.captureLeft = 1000;
    gRig.grabs.assign(20, MI_NOT_ENOUGH_DATA_ERROR);
    int taken = -1;
    EXPECT_EQ(take(2, &taken), MI_NOT_ENOUGH_DATA_ERROR);
    EXPECT_EQ(gRig.grabCalls, 10);
    // With three rounds of capture state left, the take must stop after four grabs, well before
    // the limit of ten.
    chip.captureLeft = 3;
    gRig.grabCalls = 0;
    take(2, &taken);
    EXPECT_EQ(gRig.grabCalls, 4) << "earlier once the capture state ends";
}

// grab is the result that each attempt returns; taken is the expected frame count, 1 where that
// error still counts as a frame.
struct YuvCase {
    const char *name;
    int grab;
    int taken;
};

class Kestov2Planar : public Kestov2Still, public ::testing::WithParamInterface<YuvCase> {};

TEST_P(Kestov2Planar, ShortAndLongPlanarFramesCount)
{
    const YuvCase &c = GetParam();
    cam->sensor->image_type = MI_YUV420;
    chip.captureLeft = 1000;
    gRig.grabs.assign(20, c.grab);
    gRig.frameLength = 150;
    int taken = -1;
    // A counted frame turns its error into 0, while an error that does not count, such as 7, is
    // handed back as it is.
    EXPECT_EQ(take(1, &taken), c.taken ? 0 : c.grab);
    EXPECT_EQ(taken, c.taken);
    // The length is stored in every row, also for the frame that was not counted.
    EXPECT_EQ(lengths[0], 150);
}

INSTANTIATE_TEST_SUITE_P(Grabs, Kestov2Planar,
                         ::testing::Values(YuvCase{"Short", MI_NOT_ENOUGH_DATA_ERROR, 1},
                                           YuvCase{"EndMarker", MI_EOF_MARKER_ERROR, 1},
                                           YuvCase{"TooMuch", MI_TOO_MUCH_DATA_ERROR, 1}, YuvCase{"Other", 7, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// The chips' secondary camera comes from the same loader, as FAR1 at
// revision 1.
class JarvolSecondary : public Kestov2 {
  protected:
    // The folder made by Kestov2 serves here too: id 0x1220 is part 22, whose file there is the
    // one for revision 1.
    mi_u32 part() const override { return 46; }
};

TEST_F(JarvolSecondary, LeavingMcuResetLoadsTheSecondaryCamera)
{
    set("CMGR_SECONDARY_CAM_ID", 0x1220);
    set("MCU_BOOT_MODE", 0);
    EXPECT_EQ(hook("MCU_BOOT_MODE", 1, 0, 0), 0x141u);
    ASSERT_NE(cam->sensor->far1_sensor, nullptr);
    // The file again says 0x20, but this camera is expected at 0x30, in the first far slot and
    // with the second left empty.
    EXPECT_EQ(cam->sensor->far1_sensor->ship_addr, 0x30u);
    EXPECT_EQ(cam->sensor->far2_sensor, nullptr);
}

} // namespace
