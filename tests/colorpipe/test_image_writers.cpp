// The BMP, PNG and JPEG writers, each file read back with the library (or
// layout) a real reader uses.
#include "colorpipe/image_writers.h"
#include "colorpipe/mi_writerawimage.h"
#include "colorpipe/snap_naming.h"
#include "devicelib/mi_imagetypes.h"
#include "imageproc/mipjpeg.h"

#include "checker.h"
#include "jpeg_fixture.h"
#include "raw_file_rig.h"
#include "rgb_files.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include <jpeglib.h>

namespace {

// A file that can't be opened gives an empty vector: the stream has failed, so both iterators
// already compare equal. read_jpeg relies on this to tell a missing file from a damaged one.
std::vector<unsigned char> file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Packs each value low byte first, as the 16-bit frames are laid out in memory: 1023 becomes 0xFF,
// 0x03. Bits above the sixteenth are dropped.
std::vector<unsigned char> le16(const std::vector<unsigned> &values)
{
    std::vector<unsigned char> out;
    for (unsigned v : values) {
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
    }
    return out;
}

// One bit depth with the two samples handed to the writer and the two values the 16-bit PNG must
// then hold.
struct WidenCase {
    int bits;
    std::vector<unsigned> in, out;
};

class BayerPngWiden : public ::testing::TestWithParam<WidenCase> {};

TEST_P(BayerPngWiden, SamplesFillSixteenBitsAndTheBufferStays)
{
    TempFolder dir;
    const WidenCase &c = GetParam();
    std::vector<unsigned char> frame = le16(c.in);
    // Taken before the call, so that a writer that widened the samples in the caller's own buffer
    // would be noticed.
    std::vector<unsigned char> before = frame;
    std::string path = dir.path() + "/raw.png";
    ASSERT_EQ(CreateBayerPngFile(path.c_str(), "", frame.data(), 2, 1, c.bits, 0), 0);
    EXPECT_EQ(frame, before);
    PngSamples png = read_png_samples(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.depth, 16);
    EXPECT_EQ(png.type, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png.samples, c.out);
}

// The widened value repeats the sample's top bits below it, so full scale reaches 65535, where a
// plain shift of 1023 by 6 would stop at 65472. At 10 bits, 512 becomes 512 << 6 | 512 >> 4 =
// 32768 + 32 = 32800; at 12 bits the low part of 2048 is 8, at 14 bits that of 8192 is 2. At 16
// bits nothing changes, and 258 (0x0102) has two different bytes, so swapped ones would show as
// 513.
INSTANTIATE_TEST_SUITE_P(Depths, BayerPngWiden,
                         ::testing::Values(WidenCase{10, {1023, 512}, {65535, 32800}},
                                           WidenCase{12, {4095, 2048}, {65535, 32776}},
                                           WidenCase{14, {16383, 8192}, {65535, 32770}},
                                           WidenCase{16, {65535, 258}, {65535, 258}}));

TEST(BayerPng, NarrowFramesKeepTheirBytesAndPaddingIsSkipped)
{
    TempFolder dir;
    // Depths up to 8 bits are stored as they come: at 6 bits the full-scale 63 stays 63 and isn't
    // stretched to 255.
    for (int bits : {8, 6}) {
        // Rows of 3 samples padded to 4 bytes.
        std::vector<unsigned char> frame = {1, 2, 63, 0xEE, 4, 5, 6, 0xEE};
        std::string path = dir.path() + "/narrow.png";
        // The last argument is the row pitch in bytes. With 4 the writer must step over the 0xEE
        // after every third sample; the calls that pass 0 hand over rows without padding.
        ASSERT_EQ(CreateBayerPngFile(path.c_str(), "", frame.data(), 3, 2, bits, 4), 0);
        PngSamples png = read_png_samples(path);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.depth, 8);
        EXPECT_EQ(png.samples, (std::vector<unsigned>{1, 2, 63, 4, 5, 6}));
    }
}

TEST(BayerPng, TwentyBitsIsRefusedWithoutAFile)
{
    TempFolder dir;
    // Sixteen bytes hold two samples even at four bytes each, so the depth is what gets refused,
    // not the size of the frame.
    std::vector<unsigned char> frame(16);
    std::string path = dir.path() + "/deep.png";
    EXPECT_EQ(CreateBayerPngFile(path.c_str(), "", frame.data(), 2, 1, 20, 0), 3);
    EXPECT_FALSE(exists(path));
}

TEST(RgbPng, ReadsBackAsRgb)
{
    TempFolder dir;
    std::vector<unsigned char> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    std::string path = dir.path() + "/colour.png";
    ASSERT_EQ(CreatePngFile(path.c_str(), "", rgb.data(), 2, 2, 8, 0), 0);
    PngSamples png = read_png_samples(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png.width, 2u);
    // Widened to unsigned because the reader returns its samples in that type; the bytes go in red
    // first and must come out in the same order.
    EXPECT_EQ(png.samples, std::vector<unsigned>(rgb.begin(), rgb.end()));
    // The 10-bit samples 1023 and 512, low byte first. The checker below thus sees a widened
    // 16-bit grey file as well as the 8-bit colour one.
    std::vector<unsigned char> grey = {0xFF, 0x03, 0x00, 0x02};
    std::string raw = dir.path() + "/raw.png";
    ASSERT_EQ(CreateBayerPngFile(raw.c_str(), "", grey.data(), 2, 1, 10, 0), 0);
    for (const std::string &file : {path, raw}) {
        CheckerRun check = run_checker("pngcheck", {"-v", file});
        REQUIRE_CHECKER(check, "pngcheck");
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_NE(check.output.find("No errors detected"), std::string::npos) << check.output;
    }
}

// The PNG writer answers 3 here, where the JPEG and BMP writers answer 2 for a file they can't
// create. Callers can't read the codes alike across the formats.
TEST(Png, AFolderThatCannotBeWrittenAnswersThree)
{
    std::vector<unsigned char> rgb(12);
    EXPECT_EQ(CreatePngFile("/nonexistent/dir/x.png", "", rgb.data(), 2, 2, 8, 0), 3);
}

// What a decode gave. The sampling factors are those of the first component, which is luma in a
// YCbCr file.
struct JpegRead {
    bool ok = false;
    unsigned width = 0, height = 0;
    int hSample = 0, vSample = 0;
    std::vector<unsigned char> rgb;
};

// The manager must stay the first member: read_fail gets a pointer to it from libjpeg and casts
// that to the whole struct to reach the jump buffer.
struct JpegReadFailure {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

// libjpeg requires that error_exit doesn't return, and its default handler ends the process.
// Jumping back to read_jpeg turns a broken file into a failed expectation instead.
void read_fail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegReadFailure *>(info->err)->back, 1);
}

JpegRead read_jpeg(const std::string &path)
{
    JpegRead out;
    std::vector<unsigned char> data = file_bytes(path);
    if (data.empty())
        return out;
    jpeg_decompress_struct info{};
    JpegReadFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    // Must follow jpeg_std_error, which fills the whole manager and would put the default handler
    // back.
    failure.manager.error_exit = read_fail;
    // Set before the decompressor is created, so that an error in any later libjpeg call has a
    // place to land. Destroying is harmless even if creation failed, as the zeroed struct then
    // holds no memory manager.
    if (setjmp(failure.back)) {
        jpeg_destroy_decompress(&info);
        return out;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), data.size());
    jpeg_read_header(&info, TRUE);
    out.hSample = info.comp_info[0].h_samp_factor;
    out.vSample = info.comp_info[0].v_samp_factor;
    // Goes between the header and the start: reading the header chooses a default output colour
    // space, and starting the decompression fixes the one in use.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = info.output_width;
    out.height = info.output_height;
    out.rgb.resize(size_t(out.width) * out.height * 3);
    // jpeg_read_scanlines advances output_scanline itself, so the row pointer is worked out anew
    // from it on each turn.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.rgb.data() + size_t(info.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // Set last, after every libjpeg call has gone through, so that a decode that broke off doesn't
    // pass as a good one.
    out.ok = true;
    return out;
}

TEST(Jpeg, FlatColourReadsBackCloseWithTwoByOneLuma)
{
    TempFolder dir;
    std::vector<unsigned char> rgb;
    // 16 x 8 pixels are exactly one coded unit at 2 x 1 sampling, and a flat colour loses nothing
    // to the halved chroma. What remains is rounding, which the tolerance of 3 covers.
    for (int i = 0; i < 16 * 8; ++i)
        rgb.insert(rgb.end(), {200, 100, 50});
    std::string path = dir.path() + "/shot.jpg";
    ASSERT_EQ(CreateJpegFile(path.c_str(), 98, rgb.data(), 16, 8, JCS_RGB), 0);
    JpegRead jpeg = read_jpeg(path);
    ASSERT_TRUE(jpeg.ok);
    EXPECT_EQ(jpeg.width, 16u);
    EXPECT_EQ(jpeg.height, 8u);
    EXPECT_EQ(jpeg.hSample, 2);
    EXPECT_EQ(jpeg.vSample, 1);
    for (size_t i = 0; i < rgb.size(); ++i)
        ASSERT_NEAR(jpeg.rgb[i], rgb[i], 3) << i;
}

TEST(Jpeg, CheckersAcceptTheFile)
{
    TempFolder dir;
    std::vector<unsigned char> rgb(16 * 8 * 3, 90);
    std::string path = dir.path() + "/check.jpg";
    ASSERT_EQ(CreateJpegFile(path.c_str(), 75, rgb.data(), 16, 8, JCS_RGB), 0);
    // djpeg decodes the whole picture and throws it away; its verbose trace names the markers.
    // 0xc0 is the baseline frame marker, and 2hx1v the luma sampling the writer must choose.
    CheckerRun djpeg = run_checker("djpeg", {"-verbose", "-outfile", "/dev/null", path});
    REQUIRE_CHECKER(djpeg, "djpeg");
    EXPECT_EQ(djpeg.status, 0) << djpeg.output;
    EXPECT_NE(djpeg.output.find("Start Of Frame 0xc0"), std::string::npos) << djpeg.output;
    EXPECT_NE(djpeg.output.find("Component 1: 2hx1v"), std::string::npos) << djpeg.output;
    CheckerRun info = run_checker("jpeginfo", {"-c", path});
    REQUIRE_CHECKER(info, "jpeginfo");
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find(" OK"), std::string::npos) << info.output;
}

TEST(Jpeg, CreationAndWriteFailuresAnswerWithoutAFile)
{
    TempFolder dir;
    std::vector<unsigned char> rgb(8 * 8 * 3, 128);
    EXPECT_EQ(CreateJpegFile("/nonexistent/dir/x.jpg", 90, rgb.data(), 8, 8, JCS_RGB), 2);
    // /dev/full opens normally but fails every write for lack of space, so this reaches the write
    // failure, answered with 3, and not the creation failure above, answered with 2.
    EXPECT_EQ(CreateJpegFile("/dev/full", 90, rgb.data(), 8, 8, JCS_RGB), 3);
    // A bad colour space makes libjpeg fail: an error answer, the process lives.
    std::string path = dir.path() + "/bad.jpg";
    EXPECT_EQ(CreateJpegFile(path.c_str(), 90, rgb.data(), 8, 8, 999), 3);
    EXPECT_FALSE(exists(path));
}

TEST(Jpeg, AFileSizeLimitGivesAnErrorAndTheProcessLives)
{
    TempFolder dir;
    std::vector<unsigned char> rgb(200 * 200 * 3);
    // A pattern that compresses badly, starting 0, 221, 187: together with quality 100 it keeps
    // the file large enough to run into the limit.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>(i * 7919 >> 3);
    std::string path = dir.path() + "/big.jpg";
    int answer = with_small_file_limit([&] { return CreateJpegFile(path.c_str(), 100, rgb.data(), 200, 200, JCS_RGB); });
    EXPECT_EQ(answer, 3);
    EXPECT_FALSE(exists(path));
}

TEST(Bmp, HeaderRowsAndInfoTextLieWhereReadersLook)
{
    TempFolder dir;
    // 2 x 2, rows of 6 bytes padded to 8, bottom-up blue-green-red.
    std::vector<unsigned char> pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    std::string path = dir.path() + "/shot.bmp";
    ASSERT_EQ(CreateBmpFile(path.c_str(), pixels.data(), 2, 2, "info"), 0);
    std::vector<unsigned char> b = file_bytes(path);
    // 14 bytes of file header and 40 of info header, two padded rows of 8 bytes, then the four
    // letters of the text without a terminating zero: 74 in all.
    ASSERT_EQ(b.size(), 54u + 16u + 4u);
    // Reads a little-endian field at any offset. The top byte is made unsigned before the shift,
    // since 128 or more would otherwise move into the sign bit of an int.
    auto u32 = [&b](size_t at) { return unsigned(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | unsigned(b[at + 3]) << 24); };
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    // The size field counts the trailing text too. Of the other fields, 10 is the offset of the
    // pixels, 18 the width, 22 the height, whose positive sign means bottom-up rows, and 28 the
    // bits per pixel.
    EXPECT_EQ(u32(2), b.size());
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(18), 2u);
    EXPECT_EQ(u32(22), 2u);
    EXPECT_EQ(b[28], 24);
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 54, b.begin() + 70), pixels);
    EXPECT_EQ(std::string(b.begin() + 70, b.end()), "info");
    // Pixel (0,1) is the lower left one. Its bytes are the first stored, 1, 2, 3 as blue, green,
    // red, hence srgb(3,2,1).
    CheckerRun identify = run_checker("identify", {"-format", "%w %h %z %[pixel:p{0,1}]", path});
    // Asked directly instead of through REQUIRE_CHECKER, so that the failure answers at the end
    // are tested with or without the tool.
    if (identify.found) {
        EXPECT_EQ(identify.status, 0) << identify.output;
        EXPECT_EQ(identify.output, "2 2 8 srgb(3,2,1)") << "the first row stored is the bottom one";
    } else {
        checker_missing_allowed("identify");
    }
    EXPECT_EQ(CreateBmpFile("/nonexistent/dir/x.bmp", pixels.data(), 2, 2, ""), 2);
    EXPECT_EQ(CreateBmpFile("/dev/full", pixels.data(), 2, 2, ""), 3);
}

// A baseline JPEG of a small picture, as a camera sends it.
std::vector<unsigned char> camera_jpeg(const TempFolder &dir)
{
    std::vector<unsigned char> rgb(16 * 8 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>(i * 5);
    std::string path = dir.path() + "/camera.jpg";
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and can't stand in
    // a function that returns one.
    EXPECT_EQ(CreateJpegFile(path.c_str(), 90, rgb.data(), 16, 8, JCS_RGB), 0);
    return file_bytes(path);
}

TEST(CameraJpeg, DataFirstFramesAreWrittenHeaderFirst)
{
    TempFolder dir;
    std::vector<unsigned char> jpeg = camera_jpeg(dir);
    unsigned header = mip_JpegHeaderLength(jpeg.data(), static_cast<unsigned>(jpeg.size()), nullptr);
    // With a header length of 0 both frames below would be the same and the test would prove
    // nothing.
    ASSERT_GT(header, 0u);
    std::vector<unsigned char> headerFirst = jpeg, dataFirst(jpeg.begin() + header, jpeg.end());
    dataFirst.insert(dataFirst.end(), jpeg.begin(), jpeg.begin() + header);
    // The rest of the frame buffer stays zero.
    for (auto *frame : {&headerFirst, &dataFirst}) {
        // The size passed on counts these 40 bytes, so the writer has to find the end of the
        // stream itself; the comparison below fails if any of them reach the file.
        frame->resize(frame->size() + 40, 0);
        std::string path = dir.path() + "/out.jpg";
        ASSERT_EQ(CreateRawJPEGFile(path.c_str(), frame->data(), static_cast<unsigned>(frame->size()), MI_JPEG,
                                    nullptr),
                  0);
        EXPECT_EQ(file_bytes(path), jpeg);
        CheckerRun info = run_checker("jpeginfo", {"-c", path});
        REQUIRE_CHECKER(info, "jpeginfo");
        EXPECT_EQ(info.status, 0) << info.output;
    }
}

// A rotating sensor sends the restart intervals column by column; the file
// holds them in picture order, whatever follows the stream in the buffer.
TEST(CameraJpeg, ARotatedFrameIsWrittenInPictureOrder)
{
    TempFolder dir;
    Bytes jpeg = makeJpeg(JpegSpec{64, 32, 3, 2, 2, 0, 1}); // 4:2:0, 4 x 2 intervals
    size_t header = headerEnd(jpeg);
    // Cuts the coded data into restart intervals: a marker 0xFF 0xD0 to 0xFF 0xD7 starts a new
    // body and is itself left out, and 0xFF 0xD9 ends the scan. A 0xFF inside the data is followed
    // by a stuffed 0x00 and matches neither.
    std::vector<Bytes> normal(1);
    for (size_t i = header; i + 1 < jpeg.size() && !(jpeg[i] == 0xFF && jpeg[i + 1] == 0xD9); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) {
            normal.emplace_back();
            ++i;
        } else {
            normal.back().push_back(jpeg[i]);
        }
    }
    ASSERT_EQ(normal.size(), 8u);
    // Picture positions in the order sent, with 0 to 3 the upper row and 4 to 7 the lower: each
    // column goes from the bottom up, the left column first.
    const int sent[8] = {4, 0, 5, 1, 6, 2, 7, 3};
    Bytes frame(jpeg.begin(), jpeg.begin() + static_cast<long>(header));
    for (int i = 0; i < 8; ++i) {
        const Bytes &body = normal[size_t(sent[i])];
        frame.insert(frame.end(), body.begin(), body.end());
        // The markers are numbered by place in the stream, not in the picture: body 4 goes first
        // and is followed by 0xD0. The writer must therefore renumber them as well as move the
        // bodies to match the original. The last body has no marker after it.
        if (i < 7)
            frame.insert(frame.end(), {0xFF, static_cast<unsigned char>(0xD0 + i)});
    }
    frame.insert(frame.end(), {0xFF, 0xD9});
    frame.resize(frame.size() + 40, 0);
    std::string path = dir.path() + "/rotated.jpg";
    ASSERT_EQ(CreateRawJPEGFile(path.c_str(), frame.data(), static_cast<unsigned>(frame.size()), MI_JPEG_ROT, nullptr),
              0);
    EXPECT_EQ(file_bytes(path), jpeg);
    CheckerRun info = run_checker("jpeginfo", {"-c", path});
    REQUIRE_CHECKER(info, "jpeginfo");
    EXPECT_EQ(info.status, 0) << info.output;
}

TEST(CameraJpeg, WithoutEndOfImageNothingIsWritten)
{
    TempFolder dir;
    std::vector<unsigned char> jpeg = camera_jpeg(dir);
    // The last two bytes are the end-of-image marker 0xFF 0xD9.
    jpeg.resize(jpeg.size() - 2);
    std::string path = dir.path() + "/out.jpg";
    EXPECT_EQ(CreateRawJPEGFile(path.c_str(), jpeg.data(), static_cast<unsigned>(jpeg.size()), MI_JPEG, nullptr), 5);
    EXPECT_FALSE(exists(path));
    // A whole stream again, so that the answers 2 and 3 below come from the destination and not
    // from the missing marker.
    jpeg = camera_jpeg(dir);
    EXPECT_EQ(CreateRawJPEGFile("/nonexistent/dir/x.jpg", jpeg.data(), static_cast<unsigned>(jpeg.size()), MI_JPEG,
                                nullptr),
              2);
    EXPECT_EQ(CreateRawJPEGFile("/dev/full", jpeg.data(), static_cast<unsigned>(jpeg.size()), MI_JPEG, nullptr), 3);
}

TEST(CameraJpeg, APostviewBecomesTheHeadersThumbnail)
{
    TempFolder dir;
    std::vector<unsigned char> jpeg = camera_jpeg(dir);
    unsigned header = mip_JpegHeaderLength(jpeg.data(), static_cast<unsigned>(jpeg.size()), nullptr);
    // A 4 x 3 post-view of red 16-bit pixels inside the data.
    std::vector<unsigned char> block = {0xFF, 0xBA, 4, 0, 3, 0};
    // Twelve pixels of 0xF800, high byte first: the five red bits set, green and blue clear. With
    // the marker and the little-endian width and height before them the block is 30 bytes long.
    for (int i = 0; i < 12; ++i)
        block.insert(block.end(), {0xF8, 0x00});
    std::vector<unsigned char> frame = jpeg;
    // Placed 20 bytes into the coded data, so the writer has to take it out and join the data on
    // both sides again.
    frame.insert(frame.begin() + header + 20, block.begin(), block.end());
    std::string path = dir.path() + "/thumb.jpg";
    ASSERT_EQ(CreateRawJPEGFile(path.c_str(), frame.data(), static_cast<unsigned>(frame.size()), MI_JPEG, nullptr), 0);
    std::vector<unsigned char> out = file_bytes(path);
    // Compared with the stream without the block: the file can be longer only through what the
    // header gained.
    ASSERT_GT(out.size(), jpeg.size());
    // The picture's data comes after the longer header, without the block.
    EXPECT_TRUE(std::equal(jpeg.begin() + header, jpeg.end(), out.end() - static_cast<long>(jpeg.size() - header)));
    // Both tags are asked for, so a thumbnail stored as JPEG or as TIFF would do.
    CheckerRun exif = run_checker("exiftool", {"-s", "-a", "-ThumbnailImage", "-ThumbnailTIFF", path});
    REQUIRE_CHECKER(exif, "exiftool");
    EXPECT_NE(exif.output.find("Thumbnail"), std::string::npos) << exif.output;
    CheckerRun info = run_checker("jpeginfo", {"-c", path});
    REQUIRE_CHECKER(info, "jpeginfo");
    EXPECT_EQ(info.status, 0) << info.output;
}

// What the BMP writer stores, the image-file camera reads back unchanged.
TEST(Bmp, ReadsBackThroughTheImageFileCamera)
{
    TempFolder dir;
    // 3 x 2, rows of 9 bytes padded to 12, bottom-up blue-green-red.
    std::vector<unsigned char> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    std::string path = dir.path() + "/shot.bmp";
    ASSERT_EQ(CreateBmpFile(path.c_str(), pixels.data(), 3, 2, "info text"), 0);
    int w = 0, h = 0, bits = 0, type = 0;
    // The reader must turn the rows over and widen three bytes to four: the first pixel of the
    // image is pixels[12], that is 11. The fourth byte isn't compared, and the text after the
    // pixels mustn't disturb the reading.
    unsigned char *image = mi_ReadImage(path.c_str(), MI_RGB32, &w, &h, &bits, &type);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(type, MI_RGB32);
    // Top row first, blue-green-red and a fourth byte per pixel.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(image[(y * 3 + x) * 4 + c], pixels[(1 - y) * 12 + x * 3 + c]) << x << "," << y << "," << c;
    // The image is the caller's to release. The loop above uses EXPECT, so a wrong pixel doesn't
    // leave the test before this line.
    mi_FreeImage(image);
}

} // namespace
