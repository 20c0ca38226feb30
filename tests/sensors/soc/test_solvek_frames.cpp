// The per-state sequencer chip's JPEG frames: raw-size frames of any state
// rejected, thumbnail rows counted in the data of a trusted block, a spoof
// frame of the encoder's own data that decodes to its picture, hostile
// frames; and the tables by the state that streams.
#include "jpeg_fixture.h"
#include "seq_frames.h"
#include "solvek_rig.h"

#include "sensors/soc/bexmor_socj.h"
#include "sensors/soc/jpeg_frame.h"

#include "sensorlib/misc_jpeg.h"
#include "sensorlib/misc_stream.h"

#include <cstring>
#include <vector>

using namespace seqframes;

namespace {

class SolvekFrames : public SolvekRig {
  protected:
    void SetUp() override
    {
        SolvekRig::SetUp();
        // Small outputs, so that a raw frame of each state is easy to make.
        set("previewOutputFormat_outputWidth", 32);
        set("previewOutputFormat_outputHeight", 24);
        set("captureOutputFormat_outputWidth", 40);
        set("captureOutputFormat_outputHeight", 30);
        set("videoOutputFormat_outputWidth", 48);
        set("videoOutputFormat_outputHeight", 36);
    }
    // The state's JPEG facts as the firmware sets them up: the encoder
    // control, a spoof frame when the width is given, the thumbnail.
    void stream(int state, mi_u32 encoder, mi_u32 spoofWidth, mi_u32 spoofHeight, bool thumbnail)
    {
        const char *prefix = state == 3 ? "preview" : state == 6 ? "video" : "capture";
        auto name = [&](const char *suffix) { return std::string(prefix) + suffix; };
        set(name("JPEG_FMCTRL").c_str(), encoder);
        set(name("JPEG_overrideSpoofFrameWidth").c_str(), spoofWidth);
        set(name("JPEG_overrideSpoofFrameHeight").c_str(), spoofHeight);
        set(name("JPEG_OPTS").c_str(), thumbnail ? 1 : 0);
        chipReg("sequencerSetup_status") = static_cast<mi_u32>(state);
        set("sequencerSetup_status", static_cast<mi_u32>(state));
        cam->sensor->image_type = MI_JPEG;
        _getColorpipeRelated_SolvekSOC(&record, 1, state);
        cam->sensor->width = 64;
        cam->sensor->height = 48;
    }
    void deliver(const Buffer &content, size_t capacity = 1 << 17)
    {
        seqframes::deliver(cam, frame, content, capacity);
    }
    int insert()
    {
        length = -1;
        return misc_insertJpegHeader(&record, frame.data(), &length, nullptr);
    }

    Buffer frame;
    int length = -1;
};

struct SolvekRawCase {
    const char *name;
    int streaming;
    int64_t bytes;
};

class SolvekRawSize : public SolvekFrames, public ::testing::WithParamInterface<SolvekRawCase> {};

TEST_P(SolvekRawSize, RawSizeOfAnyStateIsNoJpegInModeZero)
{
    const SolvekRawCase &c = GetParam();
    stream(c.streaming, 0x0011, 0, 0, false);
    ASSERT_EQ(record.jpeg_stream_option, 0);
    deliver(framed(scan(static_cast<int>(c.bytes) - 50), {}, 40));
    ASSERT_EQ(gRig.frameLength, static_cast<mi_u32>(c.bytes));
    EXPECT_EQ(insert(), 1);
    // One byte more is a frame like any other.
    deliver(framed(scan(static_cast<int>(c.bytes) - 49), {}, 40));
    EXPECT_EQ(insert(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SolvekRawSize,
                         ::testing::Values(SolvekRawCase{"Preview", 4, 2 * 32 * 24},
                                           SolvekRawCase{"Capture", 3, 2 * 40 * 30},
                                           SolvekRawCase{"Video", 3, 2 * 48 * 36},
                                           SolvekRawCase{"PreviewAndSlack", 6, 2 * 32 * 24 + 2048},
                                           SolvekRawCase{"CaptureAndSlack", 3, 2 * 40 * 30 + 2048},
                                           SolvekRawCase{"VideoAndSlack", 4, 2 * 48 * 36 + 2048}),
                         [](const auto &info) { return std::string(info.param.name); });

// A 160 x 120 thumbnail whose rows carry a marker and a trailer: 120 rows
// of 2 x 160 + 2 + 2 bytes ride inside the data the block counts.
TEST_F(SolvekFrames, ThumbnailRowsGrowTheTrustedDataLength)
{
    set("TN_CTRL", 1);
    stream(4, 0x0211, 64, 0, true);
    ASSERT_EQ(record.jpeg_stream_option, 1);
    ASSERT_EQ(record.thumbnail_marker, 1);
    ASSERT_EQ(record.thumbnail_marker_copy, 1);
    ASSERT_EQ(record.stream_width[1], 160);
    ASSERT_EQ(record.stream_height[1], 120);
    const int rows = 120 * 324;
    ASSERT_EQ(rows, 38880);
    const Buffer data = scan(100 + rows);
    Block b;
    b.length = 100;
    deliver(framed(data, b));
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(length, 100 + rows + 2 + _jpegHeaderLength(&record));
    EXPECT_EQ(frame[100 + rows], 0xFF);
    EXPECT_EQ(frame[100 + rows + 1], 0xD9);
    // The grown length goes through the checks: a block that counted the
    // rows itself claims more than the frame holds.
    deliver(framed(data, {}));
    EXPECT_EQ(insert(), 1);
}

// A block may carry thumbnail sizes of its own; rows of 65535 x 65535 do
// not wrap into a plausible length.
TEST_F(SolvekFrames, HostileThumbnailSizesDoNotWrap)
{
    set("TN_CTRL", 2);
    stream(4, 0x0215, 64, 0, true);
    ASSERT_EQ(record.jpeg_status_words[MISC_JPEG_STATUS_RESOLUTION], 1);
    Block b;
    b.sizes = true;
    b.tnWidth = 0xFFFF;
    b.tnHeight = 0xFFFF;
    b.width = 64;
    b.height = 48;
    b.length = 100;
    deliver(framed(scan(200), b));
    EXPECT_EQ(insert(), 1);
}

TEST_F(SolvekFrames, CutAndOverlongFramesAnswerWithoutHarm)
{
    set("TN_CTRL", 1);
    stream(4, 0x0213, 64, 0, true);
    Block b;
    b.rows = {4, 0x7FFFFFF0, -8};
    const Buffer good = framed(scan(40000), b);
    for (size_t cut = 0; cut <= good.size(); cut += 997) {
        deliver(Buffer(good.begin(), good.begin() + static_cast<long>(cut)));
        const int r = insert();
        EXPECT_TRUE(r == 0 || r == 1 || r == 4) << cut;
    }
    b.length = 0x7FFFFFFF;
    deliver(framed(scan(400), b));
    EXPECT_EQ(insert(), 1) << "a length past the frame";
}

TEST_F(SolvekFrames, RebuiltFrameMustFitTheBuffer)
{
    stream(3, 0x0211, 64, 0, false);
    const Buffer content = framed(scan(500), {}, 40);
    deliver(content, content.size());
    EXPECT_EQ(insert(), 1) << "no room for the end marker and the header";
    deliver(content, content.size() + 2 + static_cast<size_t>(_jpegHeaderLength(&record)));
    EXPECT_EQ(insert(), 0);
}

// The encoder's scan of a 4:2:2 picture at the quality the firmware's
// scale 32 gives, in a whole spoof frame behind a trusted block.
TEST_F(SolvekFrames, SpoofFrameOfEncoderDataDecodesToItsPicture)
{
    const Bytes jpeg = makeJpeg({.width = 64, .height = 48, .hSamp = 2, .vSamp = 1, .quality = 50});
    set("previewJPEG_qscale_0", 32);
    set("previewJPEG_qscale_1", 32);
    stream(3, 0x0011, 128, 64, false);
    _touchJpegQtables_SolvekSOC(&record, -1);
    ASSERT_EQ(record.jpeg_stream_option, 2);
    const size_t start = headerEnd(jpeg);
    const Buffer scanData(jpeg.begin() + static_cast<long>(start), jpeg.end() - 2);
    const Buffer content = framed(scanData, {}, 128 * 64 - 10 - static_cast<int>(scanData.size()));
    ASSERT_EQ(content.size(), 128u * 64u);
    deliver(content, 1 << 15);
    ASSERT_EQ(insert(), 0);

    // data | FF D9 | header: the header put first makes the file the
    // library reads.
    const int header = _jpegHeaderLength(&record), data = length - 2 - header;
    ASSERT_GT(data, 0);
    Bytes file(frame.begin() + data + 2, frame.begin() + length);
    file.insert(file.end(), frame.begin(), frame.begin() + data + 2);
    unsigned w = 0, h = 0;
    EXPECT_EQ(referenceBgr0(file, &w, &h), referenceBgr0(jpeg));
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
}

TEST_F(SolvekFrames, FrameWithItsOwnHeaderEndsInTwoEndMarkers)
{
    const Bytes jpeg = makeJpeg({.width = 64, .height = 48, .hSamp = 2, .vSamp = 1, .quality = 50});
    stream(3, 0x0000, 0, 0, false);
    const Buffer content(jpeg.begin(), jpeg.end() - 2);
    deliver(content);
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(length, static_cast<int>(content.size()) + 4);
    EXPECT_EQ(Buffer(frame.begin() + length - 4, frame.begin() + length), (Buffer{0xFF, 0xD9, 0xFF, 0xD9}));
}

struct TableCase {
    const char *name;
    int state;
    mi_u32 scale;
};

class SolvekTables : public SolvekRig, public ::testing::WithParamInterface<TableCase> {};

TEST_P(SolvekTables, StateTakesItsPrefixScales)
{
    const TableCase &c = GetParam();
    set("previewJPEG_qscale_0", 20);
    set("captureJPEG_qscale_0", 40);
    set("videoJPEG_qscale_0", 60);
    set("sequencerSetup_status", 3);
    _touchJpegQtables_SolvekSOC(&record, c.state);
    unsigned char expected[128];
    _FwJpegQscale_BexmorSOCJ(cam, static_cast<int>(c.scale), expected);
    EXPECT_EQ(std::memcmp(record.jpeg_qtables[0], expected, sizeof expected), 0);
}

INSTANTIATE_TEST_SUITE_P(States, SolvekTables,
                         ::testing::Values(TableCase{"Preview", 3, 20}, TableCase{"Five", 5, 20},
                                           TableCase{"Capture", 4, 40}, TableCase{"Video", 6, 60},
                                           TableCase{"Other", 7, 40}, TableCase{"Streaming", -1, 20}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SolvekRig, TablesReadBackThroughTheIndirectPort)
{
    cam->sensor->image_type = MI_YCBCR;
    for (int i = 0; i < 256; ++i)
        chip.indirect.push_back(i == 64 ? 0 : 0x0800);
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    misc_getQuantTable(&record, &list);
    EXPECT_EQ(entries(list), (std::vector<std::pair<std::string, mi_u32>>{{"INDIRECT_RAM_ACCESS_CTRL", 1},
                                                                          {"INDIRECT_ADDRESS", 0x8000}}));
    EXPECT_TRUE(chip.indirect.empty()) << "256 reads";
    EXPECT_EQ(record.jpeg_qtables[0][1][rect_to_zigzag[0]], 1) << "a zero multiplier gives the quantiser 1";
    misc_DestroyRegList(&list);
}

TEST_F(SolvekRig, JpegStreamRebuildsTablesOfTheStreamingState)
{
    cam->sensor->image_type = MI_JPEG;
    set("sequencerSetup_status", 6);
    set("videoJPEG_qscale_1", 75);
    misc_getQuantTable(&record, nullptr);
    unsigned char expected[128];
    _FwJpegQscale_BexmorSOCJ(cam, 75, expected);
    EXPECT_EQ(std::memcmp(record.jpeg_qtables[1], expected, sizeof expected), 0);
    EXPECT_TRUE(chip.indirect.empty());
}

} // namespace
