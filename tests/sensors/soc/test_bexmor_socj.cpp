// The JPEG sequencer family: its routes, what its hook pushes and answers
// for the core window, the bypass, the sequencer and the tables, and its
// still grab.
#include "bexmor_rig.h"

#include "sensors/soc/bexmor_socj.h"

#include "sensorlib/misc_families.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"
#include "sensorlib/misc_stream.h"

#include <string>

namespace {

// The buffer-size role is checked for eight parts, while the other five roles are checked for part
// 16 alone, so the family sizes buffers for parts whose remaining work this test leaves open.
TEST(BexmorSocjRoutes, ServesItsPartAndSizesTheOtherJpegParts)
{
    for (misc_role role : {MISC_ROLE_REG_CONTROL, MISC_ROLE_TAKE_SNAPSHOT, MISC_ROLE_JPEG_HEADER,
                           MISC_ROLE_JPEG_GET_QUANT, MISC_ROLE_FIRMWARE_RUNNING})
        EXPECT_EQ(misc_routeFamily(role, 16), MISC_BexmorSOCJ) << role;
    for (mi_u32 part : {16u, 44u, 46u, 55u, 56u, 62u, 68u, 76u})
        EXPECT_EQ(misc_routeFamily(MISC_ROLE_BUFFER_SIZE, part), MISC_BexmorSOCJ) << part;
    const misc_family_t *f = misc_familyHandlers(MISC_BexmorSOCJ);
    // A null table has to end the test here, because the next two lines read handlers through it.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->insertJpegHeader, _insertJpegHeader_BexmorSOCJ);
    EXPECT_EQ(f->getQuantTable, _JPEGGetQuantTable_BexmorSOCJ);
}

class BexmorSocj : public BexmorRig {};

TEST_F(BexmorSocj, TheCoreWindowPushesTheRawSizeEvenWhenProcessed)
{
    // The answer carries 0x10 next to 0x1 while the output is processed. The same kind of write in
    // bypass, below, answers 0x1 alone. The size is pushed in both situations.
    EXPECT_EQ(apply("ROW_WINDOW_SIZE_REG", 1000), 0x11u);
    // Zero fields are the ones a push leaves out, so this is the height of 1000 alone, with no
    // width and no port format.
    EXPECT_EQ(gRig.pushes, (std::vector<RigPush>{{0, 1000, 0, 0}}));
    set("FACTORY_BYPASS", 0);
    EXPECT_EQ(apply("COL_WINDOW_SIZE_REG", 1200), 0x1u) << "in bypass";
}

// One switch of FACTORY_BYPASS. The product picks the board, which decides the port width, and the
// pushes are the complete list in order, so port format before size is part of what is checked.
struct BypassCase {
    const char *name;
    mi_u32 from, to;
    unsigned product;
    unsigned flags;
    std::vector<RigPush> pushes;
};

class Bypass : public BexmorSocj, public ::testing::WithParamInterface<BypassCase> {};

TEST_P(Bypass, SwitchesSizeAndPortFormat)
{
    const BypassCase &c = GetParam();
    // Board and old register value must be in place before the write, since the answer depends on
    // both: 3 to 0 gives 0x5, but 1 to 0 gives 0x1.
    cam->product_id = c.product;
    set("FACTORY_BYPASS", c.from);
    EXPECT_EQ(apply("FACTORY_BYPASS", c.to), c.flags);
    EXPECT_EQ(gRig.pushes, c.pushes);
}

// Going raw pushes the port format first, 10 bits or 8 on the narrow board, then the full 1600 x
// 1200. Value 3 turns the output off: entering it answers 0x2 and pushes nothing, while leaving it
// adds 0x4.
INSTANTIATE_TEST_SUITE_P(
    Switch, Bypass,
    ::testing::Values(BypassCase{"ToRaw", 3, 0, 0, 0x5, {{0, 0, 10, 1}, {1600, 1200, 0, 0}}},
                      BypassCase{"ToRawOnTheEightBitBoard", 1, 0, MI_TORMUL, 0x1, {{0, 0, 8, 1}, {1600, 1200, 0, 0}}},
                      BypassCase{"OutputOff", 1, 3, 0, 0x2, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// The video, modeContext, version and imageType fields are the state found when the command
// arrives. A contextB of -1 expects the record to be left as it was.
struct SeqCase {
    const char *name;
    mi_u32 command, video, modeContext, version;
    mi_u32 imageType;
    unsigned flags;
    int contextB;
};

class Sequencer : public BexmorSocj, public ::testing::WithParamInterface<SeqCase> {};

TEST_P(Sequencer, CommandsPickTheirContext)
{
    const SeqCase &c = GetParam();
    set("SEQ_CAP_MODE", c.video);
    set("MODE_CONTEXT", c.modeContext);
    cam->sensor->version = c.version;
    cam->sensor->image_type = c.imageType;
    // Neither context has the number -1, so a command that leaves the field alone can be told from
    // one that selects preview, 0.
    record.context_b = -1;
    EXPECT_EQ(apply("SEQ_CMD", c.command), c.flags);
    EXPECT_EQ(record.context_b, c.contextB);
}

// Command 1 gives context 0 even with MODE_CONTEXT at 1. Command 2 switches only with the video
// mode set. Command 6 takes MODE_CONTEXT, except that a JPEG stream on version 1 comes out as
// context 0.
INSTANTIATE_TEST_SUITE_P(Commands, Sequencer,
                         ::testing::Values(SeqCase{"StillChangesNothing", 2, 0, 0, 0, MI_YCBCR, 0, -1},
                                           SeqCase{"Video", 2, 2, 0, 0, MI_YCBCR, 0x41, 1},
                                           SeqCase{"Preview", 1, 0, 1, 0, MI_YCBCR, 0x41, 0},
                                           SeqCase{"RefreshFollowsTheContext", 6, 0, 1, 0, MI_YCBCR, 0x41, 1},
                                           SeqCase{"RefreshOfAFirstVersionJpegIsPreview", 6, 0, 1, 1, MI_JPEG, 0x41,
                                                   0}),
                         [](const auto &info) { return std::string(info.param.name); });

// The encoder of this part sends no speed tags: the colour facts say so,
// whatever an earlier stream left in the record.
TEST_F(BexmorSocj, ColourFactsClearTheSpeedTags)
{
    // The flag starts at 1 so that the 0 below can only come from the call.
    record.jpeg_stream_flag = 1;
    _getColorpipeRelated_BexmorSOCJ(&record, 1, -1);
    EXPECT_EQ(record.jpeg_stream_flag, 0);
    EXPECT_EQ(record.ccp_data_format, 0x0A0A);
}

TEST_F(BexmorSocj, QualityScaleBuildsItsSetOnlyWhenAsked)
{
    cam->sensor->image_type = MI_YCBCR;
    // The entry is zeroed first, so a table built too early would show up as a nonzero value.
    record.jpeg_qtables[1][0][0] = 0;
    EXPECT_EQ(apply("JPEG_QSCALE_2", 0x05), 0u);
    EXPECT_EQ(record.jpeg_qtables[1][0][0], 0) << "bit 7 clear: nothing";
    EXPECT_EQ(apply("JPEG_QSCALE_2", 0x85), 0u);
    // Bit 7 of 0x85 asks for the set and the low bits give scale 5. Adding 16 before dividing by
    // 32 rounds to nearest: 96 / 32 is 3 here, and 101 / 32 is also 3 for the second table.
    EXPECT_EQ(record.jpeg_qtables[1][0][0], (5 * 16 + 16) / 32);
    EXPECT_EQ(record.jpeg_qtables[1][1][0], (5 * 17 + 16) / 32);
}

struct PagedCase {
    const char *name;
    const char *reg;
    mi_u32 reset;
    unsigned flags;
};

class Paged : public BexmorSocj, public ::testing::WithParamInterface<PagedCase> {};

// RESET_REG is set before the write because the hook judges the write by it: MODE_CONTEXT answers
// 0x2 with 0x21 there and 0 with 0x01. A core register answers 0 even with 0x21.
TEST_P(Paged, AProcessorWriteInResetDoesNotStream)
{
    const PagedCase &c = GetParam();
    set("RESET_REG", c.reset);
    EXPECT_EQ(apply(c.reg, 1), c.flags);
}

INSTANTIATE_TEST_SUITE_P(Spaces, Paged,
                         ::testing::Values(PagedCase{"ProcessorPage", "MODE_CONTEXT", 0x21, 0x2},
                                           PagedCase{"EncoderBypass", "JPEG_CORE_BYPASS", 0x21, 0x6},
                                           PagedCase{"NotInReset", "MODE_CONTEXT", 0x01, 0},
                                           PagedCase{"CorePage", "COL_WINDOW_START_REG", 0x21, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// A reversed window would wrap to a width near 2^32.
TEST_F(BexmorSocj, AReversedZoomWindowIsFlaggedAndNotPushed)
{
    EXPECT_EQ(apply("LOWER_X_BOUND_ZOOM_WINDOW", 1700), 0x11u);
    EXPECT_TRUE(gRig.pushes.empty());
    EXPECT_EQ(apply("LOWER_X_BOUND_ZOOM_WINDOW", 100), 0x1u);
    // The list holds this push alone, which also proves that the reversed window left nothing
    // behind. The valid bound of 100 pushes a width of 1500 and leaves the height out.
    EXPECT_EQ(gRig.pushes, (std::vector<RigPush>{{1500, 0, 0, 0}}));
}

struct TakeCase {
    const char *name;
    int leaveCaptureAfter;
    int grabs;
};

class Take : public BexmorSocj, public ::testing::WithParamInterface<TakeCase> {};

TEST_P(Take, AsksForTwoMoreFramesAndGrabsWhileCapturing)
{
    const TakeCase &c = GetParam();
    set("SEQ_STATE", 7);
    gRig.leaveCaptureAfter = c.leaveCaptureAfter;
    // Twenty scripted failures outnumber the eleven grabs allowed, so it is the attempt limit or
    // the capture state that ends the loop and not the script.
    gRig.grabs.assign(20, MI_CAMERA_ERROR);
    cam->sensor->image_type = MI_YCBCR;
    std::vector<unsigned char> a(64), b(64), d(64);
    cam->sensor->buffer_size = 64; // the board refuses a buffer shorter than its frame
    unsigned char *buffers[3] = {a.data(), b.data(), d.data()};
    int lengths[3] = {}, taken = -1;
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    EXPECT_NE(misc_takeSnapshot(&record, buffers, 64, lengths, 3, &taken, &list, 0), 0);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(gRig.grabCalls, c.grabs);
    ASSERT_GE(list.count, 2u);
    EXPECT_STREQ(list.items[0].reg_name, "SEQ_CAP_NUMFRAMES");
    // Three buffers plus two extra frames make 5. The count is listed ahead of SEQ_CMD, because
    // the command starts the capture that uses it.
    EXPECT_EQ(list.items[0].value, 5u);
    EXPECT_STREQ(list.items[1].reg_name, "SEQ_CMD");
    misc_DestroyRegList(&list);
}

// With 0 the state stays in capture and the limit applies: 3 + 8 = 11 grabs. Leaving after the
// second grab still allows one more, which makes 3.
INSTANTIATE_TEST_SUITE_P(Attempts, Take,
                         ::testing::Values(TakeCase{"AtMostCountPlusEight", 0, 11},
                                           TakeCase{"TheCaptureStateEnding", 2, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BexmorSocj, SnapshotModeSwitchesToTheCaptureContext)
{
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    misc_setSnapshotMode(&record, 1, 0, 0, 0, 0, &list);
    // Exactly two writes are reported for the switch, the capture mode and then the FIFO setting
    // of context B.
    ASSERT_EQ(list.count, 2u);
    EXPECT_STREQ(list.items[0].reg_name, "SEQ_CAP_MODE");
    EXPECT_STREQ(list.items[1].reg_name, "MODE_FIFO_CONF0_B");
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_JPEG));
    EXPECT_EQ(gRig.pushes.back(), (RigPush{1600, 1200, 0, 0}));
    misc_setSnapshotMode(&record, 0, 0, 0, 0, 0, &list);
    // Leaving snapshot mode must bring back the preview size. Only the last push is compared, so
    // others may come before it.
    EXPECT_EQ(gRig.pushes.back(), (RigPush{800, 600, 0, 0}));
    misc_DestroyRegList(&list);
}

} // namespace
