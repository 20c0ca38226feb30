// The host-command JPEG processor: its output path and commands, JPEG
// frames found behind a header, by their status block or by their filler
// and completed in place, the embedded data block of its frames and the
// marker search in a header.
#include "checker.h"
#include "hostcmd_rig.h"
#include "jpeg_fixture.h"
#include "temp_folder.h"

#include "sensors/soc/fendrilsoc.h"
#include "sensors/soc/jpeg_frame.h"

#include "devicelib/mi_imagetypes.h"

#include <cstring>
#include <fstream>

namespace {

// Checks register writes by the flags, sizes and image types they produce, then feeds hand-built
// buffers to the JPEG completion and data block functions. The write tests go through the rig,
// whose recorded pushes show what would reach the receiver. The JPEG tests pass through insert(),
// which has to publish the frame length here before the call, because the getFrameData stub has no
// captures and can reach only static storage. A return of 0 from the completion means a finished
// JPEG; other values are refusals.
mi_u32 gFrameLength = 0;

class FendrilSoc : public HostCmdRig {
  protected:
    void SetUp() override
    {
        RegTest::SetUp();
        openPart(data("nv1760_fendril.sdat"), 76);
        // The stub reports the length in entry 2 alone and leaves the other entries as the caller
        // set them.
        cam->getFrameData = [](_mi_camera_t *, _mi_frame_data_t *d) {
            d->data[2] = gFrameLength;
            return static_cast<int>(MI_CAMERA_SUCCESS);
        };
    }
};

struct ModeCase {
    const char *name;
    mi_u32 mode;
    unsigned flags;
    mi_u32 type;
};

class FendrilMode : public FendrilSoc, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FendrilMode, OutputPathSetsTypeAndAnswer)
{
    const ModeCase &c = GetParam();
    EXPECT_EQ(write("FM_MODE", c.mode), c.flags);
    EXPECT_EQ(cam->sensor->image_type, c.type);
}

INSTANTIATE_TEST_SUITE_P(Paths, FendrilMode,
                         ::testing::Values(ModeCase{"OutputOff", 4, 0x2, MI_YCBCR},
                                           ModeCase{"Raw10", 1, 0x5, MI_BAYER_10}, ModeCase{"Jpeg", 6, 0x5, MI_JPEG}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FendrilSoc, RawPathTakesTheReceiverSizeAndItsDebugLines)
{
    set("OUTPUT_FORMAT_TEST", 0x2040);
    EXPECT_EQ(write("FM_MODE", 1), 0x5u);
    // Size and port format arrive as separate pushes with zeros in the fields they do not carry.
    // The 1280 x 962 size is therefore looked up with lastSize(), while the 10-bit, one-clock
    // format is the last push.
    EXPECT_EQ(lastSize(), (RigPush{1280, 962, 0, 0}));
    EXPECT_EQ(pushes().back(), (RigPush{0, 0, 10, 1}));
}

TEST_F(FendrilSoc, EveryCommandIsAConfigurationCommand)
{
    // The third argument makes these writes test-only, so even the unknown code 0x1234 gets the
    // common answer and nothing may sleep.
    for (mi_u32 code : {0u, 0x8500u, 0x1234u})
        EXPECT_EQ(write("COMMAND_REGISTER", code, 1), 0x41u) << code;
    EXPECT_TRUE(sleeps().empty());
    EXPECT_EQ(write("COMMAND_REGISTER", 0x8100), 0x45u);
    set("FM_MODE", 0);
    // The answer follows the output path as well as the command. With FM_MODE at 0 it is 0x43,
    // which is 0x41 plus the 0x2 that OutputOff gives; the write above adds the 0x4 of the active
    // paths instead.
    EXPECT_EQ(misc_cmdControl(&record, 0x8100, 0), 0x43u);
}

// A reversed zoom window has no width: flagged, not a wrapped size.
TEST_F(FendrilSoc, SpeedTagsFollowTheEncoderWhereTheFamiliesKeepThem)
{
    // The switch to the speed-tag type starts from a plain JPEG type, so that has to be in place
    // before the encoder bit is written.
    cam->sensor->image_type = MI_JPEG;
    write("JPEG_CTRL", 1);
    EXPECT_EQ(record.jpeg_stream_flag, 1);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_JPEG_SPEEDTAGS));
    write("JPEG_CTRL", 0);
    EXPECT_EQ(record.jpeg_stream_flag, 0);
}

TEST_F(FendrilSoc, ReversedZoomWindowIsFlagged)
{
    set("ZOOM_WINDOW_X0", 700);
    EXPECT_EQ(write("OUTPUT_FORMAT_CONFIGURATION", 0x20), 0x11u);
    // The size is the first push. Only the width collapses to 0; the height keeps its 480 lines
    // because the Y window was not touched.
    EXPECT_EQ(pushes().front(), (RigPush{0, 480, 0, 0}));
}

// Larger than the longest length tried, 616448, so the raw-size cases are not refused for lack of
// room.
constexpr int kCapacity = 700000;

class FendrilJpeg : public FendrilSoc {
  protected:
    void SetUp() override
    {
        FendrilSoc::SetUp();
        cam->sensor->image_type = MI_JPEG;
        cam->sensor->buffer_size = kCapacity;
        // Every test starts with plain stream options and with no status information enabled; a
        // test that needs the status block turns it on itself.
        record.jpeg_format = 0;
        record.jpeg_stream_option = 0;
        record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] = 0;
        record.jpeg_status_words[MISC_JPEG_SOSI_EOSI] = 0;
        // Filling with 0xFF makes everything a test does not overwrite look like encoder filler,
        // and leaves no JPEG header at the front by accident.
        frame.assign(kCapacity, 0xFF);
    }
    int insert(size_t frameLength)
    {
        // The same length goes to the stub and to the in-out argument, so both sources agree.
        // Afterwards the member holds the completed length.
        gFrameLength = static_cast<mi_u32>(frameLength);
        length = static_cast<int>(frameLength);
        return misc_insertJpegHeader(&record, frame.data(), &length, nullptr);
    }
    Bytes frame;
    int length = 0;
};

struct RawSizeCase {
    const char *name;
    int mode;
    size_t length;
};

class FendrilRawSize : public FendrilJpeg, public ::testing::WithParamInterface<RawSizeCase> {};

// 2 x 640 x 480 bytes is an uncompressed frame, with or without its 2048
// bytes of trailer.
TEST_P(FendrilRawSize, UncompressedLengthIsNoJpeg)
{
    record.jpeg_stream_option = GetParam().mode;
    EXPECT_EQ(insert(GetParam().length), 1);
}

INSTANTIATE_TEST_SUITE_P(Lengths, FendrilRawSize,
                         ::testing::Values(RawSizeCase{"Mode0", 0, 614400}, RawSizeCase{"Mode0Trailer", 0, 616448},
                                           RawSizeCase{"Mode1Untrusted", 1, 614400},
                                           RawSizeCase{"Mode1Trailer", 1, 616448}, RawSizeCase{"Empty", 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FendrilJpeg, HeaderInFrontGetsTwoEndMarkers)
{
    const Bytes jpeg = makeJpeg({});
    // Dropping the last two bytes removes the end marker, so the function has to supply it.
    const size_t data = jpeg.size() - 2;
    std::memcpy(frame.data(), jpeg.data(), data);
    ASSERT_EQ(insert(data), 0);
    EXPECT_EQ(length, static_cast<int>(data) + 4);
    EXPECT_EQ(Bytes(frame.begin() + data, frame.begin() + data + 4), (Bytes{0xFF, 0xD9, 0xFF, 0xD9}));
}

// What follows the data must fit the frame buffer: a frame that leaves no
// room for it is refused and nothing is written past the buffer.
TEST_F(FendrilJpeg, ResultThatWouldNotFitIsRefused)
{
    const Bytes jpeg = makeJpeg({});
    const size_t data = jpeg.size() - 2;
    // Completion appends four bytes, so a capacity of data + 3 is exactly one short. The buffer is
    // zeroed so that a marker byte written before the refusal would show.
    cam->sensor->buffer_size = static_cast<mi_u32>(data + 3);
    frame.assign(data + 3, 0);
    std::memcpy(frame.data(), jpeg.data(), data);
    EXPECT_EQ(insert(data), 1);
    EXPECT_EQ(frame[data], 0);
}

TEST_F(FendrilJpeg, SpoofFrameShorterThanItsAreaIsShort)
{
    record.jpeg_stream_option = 2;
    // The area is 256 x 64 = 16384 bytes, far above the 1000 delivered, which has its own answer,
    // 4.
    record.spoof_width = 256;
    record.spoof_height = 64;
    EXPECT_EQ(insert(1000), 4);
}

// The encoder's scan, the filler and the trusted status block (data length
// and status with table set 1): rebuilt, it is a JPEG file a checker takes.
TEST_F(FendrilJpeg, TrustedFrameGetsItsHeaderAndChecksOut)
{
    const Bytes jpeg = makeJpeg({.width = 64, .height = 48, .hSamp = 2, .vSamp = 1});
    // The bare scan carries no dimensions, so the sensor has to state the picture's size for the
    // rebuilt header to fit.
    cam->sensor->width = 64;
    cam->sensor->height = 48;
    // A table segment is FF DB, two length bytes, one byte with the table number, then 64 entries,
    // hence the offsets 4 and 5. The tables go to set 1, the set named by the status word below.
    // Scan data cannot match by chance, since an FF in it is followed by a stuffed 0 or a restart
    // marker.
    for (size_t at = 0; at + 4 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xDB)
            std::memcpy(record.jpeg_qtables[1][jpeg[at + 4] & 1], jpeg.data() + at + 5, 64);
    const size_t start = headerEnd(jpeg);
    const size_t data = jpeg.size() - 2 - start;
    std::memcpy(frame.data(), jpeg.data() + start, data);
    // Of the 100 bytes after the scan, 94 stay filler and the last 6 hold the status block.
    const size_t end = data + 100;
    const unsigned status = 0x80 | (1u << 9);
    // Big-endian: four bytes of data length, then the status 0x280 as 02 80.
    const unsigned char block[6] = {static_cast<unsigned char>(data >> 24),  static_cast<unsigned char>(data >> 16),
                                    static_cast<unsigned char>(data >> 8),   static_cast<unsigned char>(data),
                                    static_cast<unsigned char>(status >> 8), static_cast<unsigned char>(status)};
    std::memcpy(frame.data() + end - 6, block, 6);
    record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] = 1;
    ASSERT_EQ(insert(end), 0);
    ASSERT_EQ(frame[data], 0xFF);
    ASSERT_EQ(frame[data + 1], 0xD9);
    // The header is written behind the data, not in front of it. The buffer then holds the scan,
    // its end marker and the header, so a readable file needs the part from data + 2 up to length
    // moved to the front.
    Bytes file(frame.begin() + data + 2, frame.begin() + length);
    file.insert(file.end(), frame.begin(), frame.begin() + data + 2);
    EXPECT_EQ(referenceBgr0(file), referenceBgr0(jpeg));
    TempFolder dir;
    const std::string path = dir.path() + "/rebuilt.jpg";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the checker opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    CheckerRun info = run_checker("jpeginfo", {"-c", path});
    REQUIRE_CHECKER(info, "jpeginfo");
    EXPECT_EQ(info.status, 0) << info.output;
}

struct BlockCase {
    const char *name;
    mi_u32 exifBytes;
    int size;
};

class FendrilBlock : public FendrilSoc, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(FendrilBlock, DebugLinesCarryTheBlock)
{
    cam->sensor->image_type = MI_YCBCR;
    set("OUTPUT_FORMAT_TEST", 0x2040);
    set("JPEG_EXIF_BYTES", GetParam().exifBytes);
    // The block starts two lines before the end: 1280 x 478 = 611840, leaving 2560 bytes of the
    // 614400.
    const int w = 640, h = 480, at = 1280 * (h - 2);
    Bytes image(static_cast<size_t>(w) * h * 2);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<unsigned char>(i * 7);
    const int32_t count = static_cast<int32_t>(image.size());
    // A null buffer asks for the size only; the second call copies that many bytes.
    ASSERT_EQ(_getDataBlock_FendrilSOC(&record, 0, image.data(), count, nullptr, 0), GetParam().size);
    std::vector<char> block(static_cast<size_t>(GetParam().size));
    ASSERT_EQ(_getDataBlock_FendrilSOC(&record, 0, image.data(), count, block.data(), GetParam().size),
              GetParam().size);
    EXPECT_EQ(std::memcmp(block.data(), image.data() + at, block.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FendrilBlock,
                         ::testing::Values(BlockCase{"TwoLines", 0, 2560}, BlockCase{"ExifBytes", 100, 100}),
                         [](const auto &info) { return std::string(info.param.name); });

// Each block byte of a 10-bit frame takes a whole pixel, so the block
// reaches past the frame's end: those bytes are 0, never read.
TEST_F(FendrilSoc, TenBitBlockStopsAtTheFramesEnd)
{
    cam->sensor->image_type = MI_BAYER_10;
    cam->sensor->width = 8;
    cam->sensor->height = 4;
    set("OUTPUT_FORMAT_TEST", 0x1040);
    Bytes image(64);
    for (size_t i = 48; i < 64; i += 2) {
        // Each pixel is stored low byte first. At i = 48 the bytes are C0 01, so the pixel is
        // 0x1C0 and its upper eight bits are 0x70.
        image[i] = 0x04 * static_cast<unsigned char>(i);
        image[i + 1] = 0x01;
    }
    // The 'x' fill separates bytes the function set to 0 from bytes it left alone. The last line
    // starts at 48 and holds 8 pixels, so only 8 of the 16 bytes have a source.
    std::vector<char> block(16, 'x');
    ASSERT_EQ(_getDataBlock_FendrilSOC(&record, 0, image.data(), 64, block.data(), 16), 16);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(static_cast<unsigned char>(block[i]),
                  static_cast<unsigned char>(((0x04 * (48 + 2 * i)) & 0xFF) >> 2 | 0x40))
            << i;
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(block[i], 0) << i;
}

TEST(FendrilMarker, FindsTheCommentBeforeTheScanOnly)
{
    const Bytes header{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xFF,
                       0xFE, 0x00, 0x04, 0xAB, 0xCD, 0xFF, 0xDA, 0x00, 0x02};
    // The byte at 8 is fill, so the result is 9, the FF directly before FE.
    EXPECT_EQ(_lookForMarkerInHeader(header.data(), static_cast<int>(header.size()), 0xFFFE), 9);
    Bytes scanFirst = header;
    scanFirst[3] = 0xDA;
    EXPECT_EQ(_lookForMarkerInHeader(scanFirst.data(), static_cast<int>(scanFirst.size()), 0xFFFE), -1);
    // Nine bytes end on the fill byte, so the marker lies wholly outside the given length.
    EXPECT_EQ(_lookForMarkerInHeader(header.data(), 9, 0xFFFE), -1) << "cut before the marker";
}

} // namespace
