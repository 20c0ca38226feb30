// Writing a grabbed frame by the file name's extension, with numbered names
// in the default folder, and reading an image file back by wanted type.
#include "raw_file_rig.h"

#include "temp_folder.h"

#include "colorpipe/image_writers.h"
#include "colorpipe/mi_writerawimage.h"
#include "colorpipe/snap_naming.h"
#include "devicelib/mi_imagetypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The fixture gives each test its own empty folder, on which the names expected to start at 0000
// rely, and a small frame of 4 x 2 pixels in 16-bit words. The parameterised name tests further
// down inherit both.
class WriteRawImage : public ::testing::Test {
  protected:
    // A row is 8 bytes, 4 pixels of 2 bytes, so there is no padding here. Mode 0 writes the name
    // as given, 1 takes a new number and 2 uses the number of the name before it. The image type
    // is left at its default; tests that need another call the writer themselves.
    int write(const char *name, int mode, CColorPipe *pipe = nullptr)
    {
        return mi_WriteRawImage(name, frame.data(), static_cast<unsigned>(frame.size()), 4, 2, 10, 8, mode, pipe,
                                dir.path().c_str());
    }
    std::string at(const std::string &name) const { return dir.path() + "/" + name; }

    TempFolder dir;
    std::vector<uint8_t> frame = coded_frame16(4, 2);
};

// Mode 1 followed by mode 2 is one command with two files, so both get 0000. The next mode 1
// starts another command and moves on to 0001.
TEST_F(WriteRawImage, NamesOfOneCommandShareTheirNumber)
{
    EXPECT_EQ(write("shot.raw", 1), 0);
    EXPECT_EQ(write("shot.txt", 2), 0);
    EXPECT_EQ(read_file(at("shot0000.raw")), std::string(frame.begin(), frame.end()));
    std::string table = read_file(at("shot0000.txt"));
    // The first row is 8 characters: four digits, three tabs and the line end.
    EXPECT_EQ(table.substr(0, 8), "1\t2\t3\t4\n");
    EXPECT_EQ(write("shot.raw", 1), 0);
    EXPECT_TRUE(fs::exists(at("shot0001.raw")));
}

// Mode 0 keeps the names as typed, capitals included, so the files can be opened under the same
// spelling. Each is told by its first bytes, which differ between the writers.
TEST_F(WriteRawImage, ExtensionChoosesTheWriterWhateverItsCase)
{
    EXPECT_EQ(write("a.CCR", 0), 0);
    EXPECT_EQ(read_file(at("a.CCR")).substr(0, 4), "CCR\n");
    EXPECT_EQ(write("b.Dxr", 0), 0);
    EXPECT_EQ(read_file(at("b.Dxr")).substr(0, 4), "DXR ");
    EXPECT_EQ(write("c.itx", 0), 0);
    EXPECT_EQ(read_file(at("c.itx")).substr(0, 9), "ITX[ITX]\n");
    // A DNG is a TIFF; a PNG has its signature.
    EXPECT_EQ(write("d.DNG", 0), 0);
    // The length is given because the signature ends in a zero byte, at which a string made from
    // the literal alone would stop after three characters.
    EXPECT_EQ(read_file(at("d.DNG")).substr(0, 4), std::string("II*\0", 4));
    EXPECT_EQ(write("e.Png", 0), 0);
    // The first byte of a PNG signature is not a letter, so the comparison starts at the second.
    EXPECT_EQ(read_file(at("e.Png")).substr(1, 3), "PNG");
}

// Rows padded past their pixels, as a grab buffer may hold them: every
// structured file holds the pixels alone and opens again with them.
class WriteRawImagePadded : public ::testing::TestWithParam<const char *> {};

TEST_P(WriteRawImagePadded, RowPaddingIsLeftOut)
{
    TempFolder dir;
    // 16 bytes of pixels and 6 of padding make a row of 22. The whole frame is 88 bytes, of which
    // 64 are pixels.
    const int w = 8, h = 4, rowBytes = 2 * w + 6;
    std::vector<uint8_t> pixels = coded_frame16(w, h), frame;
    // The frame is put together row by row with a filler of 0xEE. A writer that ran on from one
    // row into the next without skipping it would put those bytes among the pixels and fail the
    // comparison below.
    for (int y = 0; y < h; ++y) {
        frame.insert(frame.end(), pixels.begin() + 2 * w * y, pixels.begin() + 2 * w * (y + 1));
        frame.insert(frame.end(), rowBytes - 2 * w, 0xEE);
    }
    std::string path = dir.path() + "/padded." + GetParam();
    ASSERT_EQ(mi_WriteRawImage(path.c_str(), frame.data(), static_cast<unsigned>(frame.size()), w, h, 10, rowBytes, 0,
                               nullptr, nullptr, MI_BAYER_10),
              0);
    if (std::string(GetParam()) == "txt" || std::string(GetParam()) == "tab") {
        // Without a side file the camera would take a 10-bit table for
        // YCbCr: the text itself is read.
        std::istringstream text(read_file(path));
        std::vector<uint8_t> values;
        // Each number is split into two bytes, low byte first, to match the layout of the pixels:
        // 258 becomes 2, 1. The loop ends when no further number can be read.
        for (int v = 0; text >> v;)
            values.insert(values.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
        EXPECT_EQ(values, pixels);
    } else {
        int width = 0, height = 0, bits = 0, type = 0;
        unsigned char *image = mi_ReadImage(path.c_str(), MI_BAYER_10, &width, &height, &bits, &type);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(width, w);
        EXPECT_EQ(height, h);
        // The image read back has its rows close together, so the first 64 bytes are compared with
        // the unpadded pixels in one go.
        EXPECT_EQ(std::vector<uint8_t>(image, image + pixels.size()), pixels);
        mi_FreeImage(image);
    }
    // One row short of the picture: no file at all.
    std::string shortPath = dir.path() + "/short." + GetParam();
    // Three rows of 22 leave 66 bytes, still more than the 64 the pixels alone would fill. The
    // size check therefore has to count padded rows to answer 4 here.
    EXPECT_EQ(mi_WriteRawImage(shortPath.c_str(), frame.data(), static_cast<unsigned>(frame.size() - rowBytes), w, h,
                               10, rowBytes, 0, nullptr, nullptr, MI_BAYER_10),
              4);
    EXPECT_FALSE(fs::exists(shortPath));
}

INSTANTIATE_TEST_SUITE_P(Formats, WriteRawImagePadded, ::testing::Values("ccr", "dxr", "itx", "txt", "tab", "dng"));

// The answer for a type that the format cannot hold is 5, and it has to come before the file is
// created, or an empty one would stay behind.
TEST_F(WriteRawImage, FormatsThatHoldOnlyBayerFramesRefuseOthers)
{
    for (const char *name : {"y.png", "y.dng", "y.ccr", "y.dxr"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(mi_WriteRawImage(name, frame.data(), static_cast<unsigned>(frame.size()), 4, 2, 16, 8, 0, nullptr,
                                   dir.path().c_str(), MI_YCBCR),
                  5);
        EXPECT_FALSE(fs::exists(at(name)));
    }
    // The plain bytes hold anything.
    EXPECT_EQ(mi_WriteRawImage("y.raw", frame.data(), static_cast<unsigned>(frame.size()), 4, 2, 16, 8, 0, nullptr,
                               dir.path().c_str(), MI_YCBCR),
              0);
}

// The answer depends on name and type together: a.jpg is refused for a Bayer frame but written for
// a JPEG one, while a.gif is refused for both. The last extension counts, so a.bmp.raw is a raw
// file, and quotes are taken off before it is looked at.
struct ImageNameCase {
    const char *name;
    int type;
    int answer; // 0: the raw frame is written under the name
};

void PrintTo(const ImageNameCase &c, std::ostream *os)
{
    *os << c.name << " of type " << c.type;
}

// The folder and frame come from the fixture, which is already a test class, so the parameter is
// added through the interface class instead of a second test base.
class WriteRawImageNames : public WriteRawImage, public ::testing::WithParamInterface<ImageNameCase> {};

// A name of an image format the writer does not write would hold the raw
// bytes under a name that readers take for that format.
TEST_P(WriteRawImageNames, ImageFormatNamesItDoesNotWriteAreRefused)
{
    const ImageNameCase &c = GetParam();
    EXPECT_EQ(mi_WriteRawImage(c.name, frame.data(), static_cast<unsigned>(frame.size()), 4, 2, 10, 8, 1, nullptr,
                               dir.path().c_str(), c.type),
              c.answer);
    // Mode 1 puts a number into the name, so the test asks whether the folder holds anything at
    // all instead of looking for one name.
    const bool written = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}) != 0;
    EXPECT_EQ(written, c.answer == 0);
    // The question asked by name alone has to agree with what the writer does, so a caller can ask
    // it before there is a frame to write.
    EXPECT_EQ(NamesUnwrittenImageFormat(c.name, c.type), c.answer == 5);
}

INSTANTIATE_TEST_SUITE_P(Names, WriteRawImageNames,
                         ::testing::Values(ImageNameCase{"a.bmp", MI_BAYER_10, 5},
                                           ImageNameCase{"a.JPG", MI_BAYER_10, 5}, ImageNameCase{"a.jpeg", MI_YCBCR, 5},
                                           ImageNameCase{"a.Tif", MI_RGB565, 5},
                                           ImageNameCase{"\"a b.tiff\"", MI_BAYER_10, 5},
                                           ImageNameCase{"a.jpg", MI_JPEG, 0}, ImageNameCase{"a.bin", MI_BAYER_10, 0},
                                           ImageNameCase{"a.bmp.raw", MI_BAYER_10, 0},
                                           ImageNameCase{"a.gif", MI_BAYER_10, 5}, ImageNameCase{"a.jfif", MI_YCBCR, 5},
                                           ImageNameCase{"a.jfif", MI_JPEG, 0}, ImageNameCase{"a.PPM", MI_RGB24, 5},
                                           ImageNameCase{"a.nef", MI_BAYER_12, 5}, ImageNameCase{"a.gif", MI_JPEG, 5}));

// The text is compared whole, so the order of the formats and the "and" before the last count too.
// PNG and DNG drop out for 20-bit Bayer, CCR and DXR as well for types that are not Bayer, and JPG
// is added for JPEG.
struct WrittenFormatsCase {
    int type;
    const char *formats;
};

class WrittenFormats : public ::testing::TestWithParam<WrittenFormatsCase> {};

// The refusal names what the camera's frames can be written as.
TEST_P(WrittenFormats, NameWhatThisCameraWrites)
{
    EXPECT_EQ(WrittenImageFormats(GetParam().type), GetParam().formats);
}

INSTANTIATE_TEST_SUITE_P(Cameras, WrittenFormats,
                         ::testing::Values(WrittenFormatsCase{MI_BAYER_10, "RAW, TXT, TAB, ITX, CCR, DXR, PNG and DNG"},
                                           WrittenFormatsCase{MI_BAYER_20, "RAW, TXT, TAB, ITX, CCR and DXR"},
                                           WrittenFormatsCase{MI_YCBCR, "RAW, TXT, TAB and ITX"},
                                           WrittenFormatsCase{MI_PNG, "RAW, TXT, TAB and ITX"},
                                           WrittenFormatsCase{MI_JPEG, "RAW, TXT, TAB, ITX and JPG"}));

TEST_F(WriteRawImage, QuotedNameWithABlankIsUnquoted)
{
    // The quotes are dropped before the number is put in front of the extension; otherwise they
    // would end up in the file name.
    EXPECT_EQ(write("\"a b.bin\"", 1), 0);
    EXPECT_TRUE(fs::exists(at("a b0000.bin")));
    // A name with its own folder ignores the default one.
    fs::create_directory(at("own"));
    std::string own = at("own/x.raw");
    // The helper still passes the default folder. Were it put before a name that has a folder, the
    // file would land somewhere else and the next check would fail.
    EXPECT_EQ(write(own.c_str(), 0), 0);
    EXPECT_TRUE(fs::exists(own));
}

// Widening repeats the top two bits at the bottom so that full scale stays full scale: 0x80
// becomes 0x200 + 2 = 0x202 and 0xFF becomes 0x3FF. A plain shift by two would give 0x200 and
// 0x3FC.
TEST_F(WriteRawImage, ReadImageWidensEightBitBayerToTen)
{
    std::vector<uint8_t> eight = {0x80, 0x00, 0xFF, 0x01, 0x10, 0x20, 0x30, 0x40};
    std::string raw = at("e.raw");
    ASSERT_EQ(mi_WriteRawImage(raw.c_str(), eight.data(), 8, 4, 2, 8, 4, 0, nullptr, nullptr), 0);
    // Raw bytes carry no size or type of their own. The reader takes them from the side file,
    // named after the raw file with _info.txt in place of the extension.
    dir.write("e_info.txt", "//\tWidth          = 4\n//\tHeight         = 2\n"
                            "//\tImage Format   = Bayer 8\n//\tSensor output  = 8 bits per pixel\n");
    int w = 0, h = 0, bits = 0, type = 0;
    unsigned char *image = mi_ReadImage(raw.c_str(), MI_BAYER_10, &w, &h, &bits, &type);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(bits, 10);
    EXPECT_EQ(type, MI_BAYER_10);
    EXPECT_EQ(image[0] | image[1] << 8, 0x202);
    // Two bytes per pixel now, so bytes 4 and 5 are the third pixel, 0xFF in the file.
    EXPECT_EQ(image[4] | image[5] << 8, 0x3FF);
    mi_FreeImage(image);
    EXPECT_EQ(mi_ReadImage(at("missing.raw").c_str(), MI_BAYER_10, &w, &h, &bits, &type), nullptr);
    // The file was read a moment ago, so it is the wanted type that fails: Bayer data is not
    // turned into colour here.
    EXPECT_EQ(mi_ReadImage(raw.c_str(), MI_RGB32, &w, &h, &bits, &type), nullptr);
}

// JPEG loses detail, so each value may differ by up to 10; the smooth picture keeps the loss
// small. The source is red first with 3 bytes per pixel and the result blue first with 4, hence
// the index 2 - c into the source pixel.
TEST_F(WriteRawImage, ReadImageDecodesAJpegFileIntoColourPixels)
{
    // A smooth picture: red across, green down, blue fixed.
    const int w = 32, h = 16;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 16), 128});
    std::string path = at("shot.jpg");
    ASSERT_EQ(CreateJpegFile(path.c_str(), 100, rgb.data(), w, h, 2), 0);
    int width = 0, height = 0, bits = 0, type = 0;
    unsigned char *image = mi_ReadImage(path.c_str(), MI_RGB32, &width, &height, &bits, &type);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(type, MI_RGB32);
    // Blue, green, red per pixel.
    for (int p = 0; p < w * h; ++p)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(image[4 * p + c], rgb[3 * p + 2 - c], 10) << p << "," << c;
    mi_FreeImage(image);
}

// A camera's JPEG stream comes in a grab buffer padded with zeros: the
// file holds the stream and ends where it does.
TEST_F(WriteRawImage, JpegStreamIsWrittenWithoutTheBufferPadding)
{
    std::vector<uint8_t> rgb(16 * 8 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(CreateJpegFile(at("camera.jpg").c_str(), 90, rgb.data(), 16, 8, 2), 0);
    const std::string stream = read_file(at("camera.jpg"));
    std::vector<uint8_t> buffer(stream.begin(), stream.end());
    // The zeros stand for the unused end of a grab buffer. The length passed to the writer
    // includes them, so the end has to be found in the stream itself.
    buffer.resize(stream.size() + 2154, 0);
    // The row length is 0, as a compressed stream has no rows of fixed length; the check for short
    // frames must let this pass.
    ASSERT_EQ(mi_WriteRawImage("shot.jpg", buffer.data(), static_cast<unsigned>(buffer.size()), 16, 8, 16, 0, 0,
                               nullptr, dir.path().c_str(), MI_JPEG),
              0);
    EXPECT_EQ(read_file(at("shot.jpg")).size(), stream.size());
    // Compared inside EXPECT_TRUE so that a failure does not print two binary streams.
    EXPECT_TRUE(read_file(at("shot.jpg")) == stream);
}

struct BareNameCase {
    int type;
    const char *file; // the name written for "bare" with a number
};
void PrintTo(const BareNameCase &c, std::ostream *os)
{
    *os << "type " << c.type;
}

class WriteRawImageBareName : public WriteRawImage, public ::testing::WithParamInterface<BareNameCase> {};

// A name without an extension, or ending in a dot, is given the extension
// of what the file holds: a camera's JPEG stream's, else the raw one.
TEST_P(WriteRawImageBareName, GetsTheExtensionOfWhatItHolds)
{
    const BareNameCase &c = GetParam();
    // The dot at the end of the second name is replaced, not kept: the file is dot0000.raw and not
    // dot.0000.raw.
    for (const char *name : {"bare", "dot."}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(mi_WriteRawImage(name, frame.data(), static_cast<unsigned>(frame.size()), 4, 2, 10, 8, 1, nullptr,
                                   dir.path().c_str(), c.type),
                  0);
    }
    EXPECT_TRUE(fs::exists(at(std::string("bare") + c.file)));
    EXPECT_TRUE(fs::exists(at(std::string("dot") + c.file)));
    // The frame is no real JPEG stream, so for that type the test holds just the name and leaves
    // the contents to the padding test above.
    if (!mi_IsJpegImageType(c.type)) {
        EXPECT_TRUE(read_file(at(std::string("bare") + c.file)) == std::string(frame.begin(), frame.end()));
    }
    // Two names, two files: nothing is left under the bare names and no side file is added.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
}

INSTANTIATE_TEST_SUITE_P(Types, WriteRawImageBareName,
                         ::testing::Values(BareNameCase{MI_BAYER_10, "0000.raw"}, BareNameCase{MI_YCBCR, "0000.raw"},
                                           BareNameCase{MI_JPEG, "0000.jpg"}));

} // namespace
