// The readers that hand the question to the part's family: view finder,
// Bayer phase, output mode; and the frame size given to the transport.
#include "sensor_rig.h"

#include "devicelib/mi_shared.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_regcontrol.h"
#include "sensorlib/misc_stream.h"

#include "devicelib/mi_imagetypes.h"

#include <atomic>
#include <thread>

namespace {

int viewfinder(_mi_camera_t *)
{
    return 1;
}

int full_resolution(_mi_camera_t *)
{
    // The opposite of the default for these parts, so a 0 shows that the family was asked.
    return 0;
}

int phase_three(_mi_camera_t *, unsigned *phase)
{
    *phase = 3;
    // The reader under test answers 1 or 0 for changed or not, so a 3 coming back would mean this
    // value had been passed straight through.
    return 3;
}

// Keeps the arguments of the latest set_out call, so a test can see what reached the family.
int gOutArgs[3];

int set_out(_mi_camera_t *, int a, int b, int c, mi_regList_t *)
{
    gOutArgs[0] = a;
    gOutArgs[1] = b;
    gOutArgs[2] = c;
    return 0;
}

int get_out(_mi_camera_t *, int *first, int *second)
{
    // Either pointer may be null, since a family can be asked for one of the two values alone.
    if (first)
        *first = 11;
    if (second)
        *second = 22;
    return 7;
}

TEST_F(SensorRig, ViewFinderFromTheRoutedFamilyOrThePlugin)
{
    describe("NV1840", reg_line("OTHER", 0x3000));
    EXPECT_EQ(misc_is_ViewFinder(cam), 1) << "parts 7 to 117 without a family view-find";
    family.is_ViewFinder = full_resolution;
    install(MISC_Hesnar);
    EXPECT_EQ(misc_is_ViewFinder(cam), 0);
    describe("NV1880", reg_line("OTHER", 0x3000)); // the generic module's part, not registered
    EXPECT_EQ(misc_is_ViewFinder(cam), 1);
    // 118 is the first type past the range that view-finds by default.
    cam->sensor->sensor_type = 118;
    EXPECT_EQ(misc_is_ViewFinder(cam), 0);
    // Static storage keeps the table valid after the test body has returned.
    static const misc_plugin_entries_t entries{nullptr, nullptr, viewfinder};
    misc_setPluginEntries(&entries);
    cam->transport_type = MI_TRANSPORT_PLUGIN;
    // The same type 118 answered 0 just above, so this 1 comes from the plugin's entry.
    EXPECT_EQ(misc_is_ViewFinder(cam), 1);
}

TEST_F(SensorRig, BayerPhaseReportsAChangeOnce)
{
    describe("NV1270", reg_line("OTHER", 0x3000));
    family.getBayerPattern = phase_three;
    install(MISC_Caldrin);
    unsigned phase = 0;
    // The phase moves from 0 to 3, which counts as a change; asking again finds 3 and answers 0.
    EXPECT_EQ(misc_getBayerPattern(cam, &phase), 1);
    EXPECT_EQ(phase, 3u);
    EXPECT_EQ(misc_getBayerPattern(cam, &phase), 0);
    EXPECT_EQ(misc_getBayerPattern(cam, nullptr), 0);
    describe("NV1040", reg_line("OTHER", 0x3000)); // no family: phase 0
    // Going back from 3 to 0 is a change as well.
    EXPECT_EQ(misc_getBayerPattern(cam, &phase), 1);
    EXPECT_EQ(phase, 0u);
    describe("NV1270", reg_line("OTHER", 0x3000), "YCBCR");
    // A YCBCR part has no Bayer phase to report, so nothing changes.
    EXPECT_EQ(misc_getBayerPattern(cam, &phase), 0);
}

TEST_F(SensorRig, OutputModeArgumentsFollowTheFamily)
{
    family.setOutMode = set_out;
    family.getOutMode = get_out;
    describe("NV1140", reg_line("OTHER", 0x3000), "YCBCR");
    install(MISC_JostelSOC);
    misc_setOutMode(cam, 1, 2, 3, nullptr);
    // All three arguments arrive for this family: 1 + 2 + 3 is 6.
    EXPECT_EQ(gOutArgs[0] + gOutArgs[1] + gOutArgs[2], 6);
    int first = 0, second = 0;
    EXPECT_EQ(misc_getOutMode(cam, &first, &second), 7);
    EXPECT_EQ(first, 11);
    describe("NV1540", reg_line("OTHER", 0x3000), "YCBCR");
    install(MISC_HaltorSOC);
    misc_setOutMode(cam, 1, 2, 3, nullptr);
    // This family takes the middle argument alone. The previous call left 1 and 3 in the outer
    // slots, so the zeros were really passed.
    EXPECT_EQ(gOutArgs[0], 0);
    EXPECT_EQ(gOutArgs[1], 2);
    EXPECT_EQ(gOutArgs[2], 0);
    // Clears the 11 of the earlier query, which would otherwise look like a fresh answer.
    first = 0;
    misc_getOutMode(cam, &first, &second);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 22);
    describe("NV1010", reg_line("OTHER", 0x3000));
    // A part without a family hook answers with the image type of its description.
    EXPECT_EQ(misc_getOutMode(cam, &first, &second), static_cast<int>(cam->sensor->image_type));
}

TEST_F(SensorRig, ProgressiveUnlessTheVideoPortInterlaces)
{
    describe("NV1540", reg_line("PARALLEL_BUS_CTRL", 0x3000) + field_line("PARALLEL_BUS_SEL", 0x000F), "YCBCR");
    deviceReg(0x3000) = 4;
    EXPECT_EQ(misc_progressive(cam), 1);
    // Selector value 5 is the interlaced output, while 4 was progressive.
    deviceReg(0x3000) = 5;
    mi_InvalidateRegCache(cam);
    EXPECT_EQ(misc_progressive(cam), 0);
    describe("NV1010", reg_line("OTHER", 0x3000));
    EXPECT_EQ(misc_progressive(cam), 1);
}

int gFrameWidth;

// A transport stores the frame's size whole: the grab thread and the
// register writer read it while the main thread sets it.
int frame_size(_mi_camera_t *camera, mi_u32 width, mi_u32, int, int)
{
    gFrameWidth = static_cast<int>(width);
    // A width of 0 leaves the sensor's size as it is.
    if (width)
        mi_updateShared(camera->sensor->width, width);
    return 0;
}

TEST_F(SensorRig, FrameSizeUpdatesTheMainStream)
{
    describe("NV1010", reg_line("OTHER", 0x3000));
    cam->updateFrameSize = frame_size;
    EXPECT_EQ(misc_updateFrameSize(&record, 320, 0, 0, 0), 0);
    EXPECT_EQ(gFrameWidth, 320);
    EXPECT_EQ(record.stream_width[0], 320);
    // The stub ignores the height, so the stream takes the sensor's own 480 rather than the 0
    // passed in.
    EXPECT_EQ(record.stream_height[0], 480);
}

// The register writer's after-write hook brings the main stream up to the
// sensor's size while the main thread gives the transport a new one.
TEST_F(SensorRig, FrameSizeMeetsTheWriterThreadsHook)
{
    describe("NV1010", reg_line("OTHER", 0x3000));
    cam->updateFrameSize = frame_size;
    // Looked up before the thread starts, so the writer only uses the pointer.
    _mi_reg_data_t *other = reg("OTHER");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The value differs on each pass, and each write gives the hook another chance to run
        // against the main thread.
        for (int i = 0; i < 2000; ++i)
            misc_regControl(&record, other, 0, static_cast<mi_u32>(i), 0xFFFF, 0);
        done = true;
    });
    int failed = 0, sizes = 0;
    // The body runs at least once, even if the writer has already finished. Odd turns ask for 320
    // and even ones for 640.
    do
        failed += misc_updateFrameSize(&record, ++sizes % 2 ? 320 : 640, 0, 0, 0) != 0;
    while (!done);
    // Joining first means that the plain fields below are read with no other thread writing them.
    writer.join();
    EXPECT_EQ(failed, 0) << "of " << sizes << " sizes";
    EXPECT_EQ(record.stream_width[0], static_cast<int32_t>(cam->sensor->width));
    // The last size asked for has to win: after 3 sizes that is 320, after 4 it is 640.
    EXPECT_EQ(record.stream_width[0], sizes % 2 ? 320 : 640);
}

} // namespace
