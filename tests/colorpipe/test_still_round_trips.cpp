// Every code of every Bayer depth, saved in each raw snapshot format with
// the still's description beside it as the snapshot saves it, opens again
// in the image-file camera as the same frame: size, type, depth and samples;
// and a raw still of every kind the description names by its display name
// the same.
#include "raw_file_rig.h"

#include "image_fixtures.h"
#include "temp_folder.h"

#include "camera/image_types.h"
#include "colorpipe/dng_file.h"
#include "colorpipe/image_description.h"
#include "colorpipe/raw_formats.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reason.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Depth {
    int type, bits, bytes;
};

struct StillCase {
    Depth depth;
    const char *ext;
};

// GoogleTest finds this function by the argument's namespace, so it has to stay beside StillCase.
// Without it a failing case would be named by its raw bytes.
void PrintTo(const StillCase &c, std::ostream *os)
{
    *os << c.depth.bits << "-bit " << c.ext;
}

// Odd sides, and every code of the depth (above 16 bits, codes 257 apart
// and the largest); the codes run on across rows.
std::vector<uint8_t> every_code(const Depth &d, int w, int h)
{
    const size_t count = static_cast<size_t>(w) * h;
    // At 20 bits the frame's 66049 samples cannot hold all 1048576 codes. The step of 257 is odd,
    // so the codes wrap at the top of the range without repeating and reach every part of it.
    const uint32_t codes = 1u << d.bits, step = d.bits > 16 ? 257 : 1;
    std::vector<uint8_t> out(count * d.bytes);
    for (size_t i = 0; i < count; ++i) {
        // The last sample is forced to the largest code, which the stepping might miss.
        uint32_t v = i + 1 == count ? codes - 1 : static_cast<uint32_t>(i * step % codes);
        // The low bytes of the code are copied, so the sample has the byte order of a
        // little-endian host.
        memcpy(&out[i * d.bytes], &v, d.bytes);
    }
    return out;
}

uint32_t sample(const std::vector<uint8_t> &frame, size_t i, int bytes)
{
    // Starting from 0 matters: for one or two byte samples memcpy leaves the upper bytes as they
    // are.
    uint32_t v = 0;
    memcpy(&v, &frame[i * bytes], bytes);
    return v;
}

int save(const std::string &path, const StillCase &c, const std::vector<uint8_t> &frame, int w, int h)
{
    const Depth &d = c.depth;
    const std::string ext = c.ext;
    const unsigned char *p = frame.data();
    if (ext == ".ccr")
        return CreateCcrFile(path.c_str(), p, w, h, d.bits, d.type, 1, 0);
    if (ext == ".dxr")
        return CreateDxrFile(path.c_str(), p, w, h, d.bits, d.type, 1, 0);
    if (ext == ".itx")
        return CreateItxFile(path.c_str(), p, w, h, d.bits, d.type, 1, 0);
    if (ext == ".tab")
        return CreateHexFile(path.c_str(), p, w, h, d.bits, d.type);
    if (ext == ".dng") {
        // The braces zero every field, so only the Bayer phase is set; it is the same 1 that the
        // other writers take as an argument.
        dng_MetaData meta{};
        meta.bayerPhase = 1;
        return CreateDngFile(path.c_str(), p, w, h, d.bits, meta);
    }
    // The remaining extension is ".raw". This writer is told no width, height or depth, so the
    // description saved beside the file has to supply them when it is opened.
    return CreateRawFile(path.c_str(), p, static_cast<unsigned>(frame.size()), nullptr, 1);
}

class StillRoundTrip : public ::testing::TestWithParam<StillCase> {
  protected:
    // Every test builds a new fixture and so a new folder, which is why the file names below can
    // be fixed.
    TempFolder dir;
};

TEST_P(StillRoundTrip, EveryCodeComesBackWithItsDepth)
{
    const StillCase &c = GetParam();
    const Depth &d = c.depth;
    // The frame has to hold every code: 17 x 17 is 289 samples for at most 256 codes, and 257 x
    // 257 is 66049 for the 65536 codes of 16 bits.
    const int w = d.bits <= 8 ? 17 : 257, h = w;
    const std::vector<uint8_t> frame = every_code(d, w, h);
    const std::string path = dir.path() + "/snap0001" + c.ext;
    ASSERT_EQ(save(path, c, frame, w, h), 0);
    CStdStr<char> text;
    GetImageDescription(text, nullptr, nullptr, w, h, d.type, d.bits, d.bytes, "", true, nullptr, 0, 1);
    // The description takes the picture's name with "_info" added, and it has to be there before
    // the camera opens the picture.
    ASSERT_EQ(CreateTxtFile((dir.path() + "/snap0001_info.txt").c_str(), text), 0);

    // Older reasons are dropped, so that the message of a failed open belongs to this file.
    mi_clearReason();
    ImageCamera camera(path);
    ASSERT_NE(camera.cam, nullptr) << mi_firstReason();
    // The DXR planes hold whole 2 x 2 cells.
    const bool cells = std::string(c.ext) == ".dxr";
    // Integer division drops the odd column and row: 17 becomes 16 and 257 becomes 256.
    const int ow = cells ? w / 2 * 2 : w, oh = cells ? h / 2 * 2 : h;
    const _mi_sensor_t *s = camera.sensor();
    EXPECT_EQ(s->width, static_cast<mi_u32>(ow));
    EXPECT_EQ(s->height, static_cast<mi_u32>(oh));
    EXPECT_EQ(s->image_type, static_cast<mi_u32>(d.type));
    EXPECT_EQ(s->pixel_bits, static_cast<mi_u32>(d.bits));
    // This one has to stop the test, since the comparison below steps through the grabbed frame by
    // d.bytes.
    ASSERT_EQ(s->pixel_bytes, static_cast<mi_u32>(d.bytes));
    std::vector<uint8_t> out;
    ASSERT_EQ(camera.grab(out), 0);
    // The camera's buffer may be larger than the frame but not smaller, or the loop would read
    // past its end.
    ASSERT_GE(out.size(), static_cast<size_t>(ow) * oh * d.bytes);
    size_t differ = 0;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            // The two frames differ in row length when a column was dropped, so the saved one is
            // indexed by w and the played one by ow.
            uint32_t saved = sample(frame, static_cast<size_t>(y) * w + x, d.bytes);
            uint32_t played = sample(out, static_cast<size_t>(y) * ow + x, d.bytes);
            // The count goes up only for samples that differ, and the message is written for the
            // first of them alone; otherwise a wrong format would print thousands of lines.
            if (saved != played && differ++ == 0)
                ADD_FAILURE() << "first at column " << x << ", row " << y << ": saved " << saved << ", played "
                              << played;
        }
    EXPECT_EQ(differ, 0u) << "samples unlike the saved frame";
}

std::vector<StillCase> still_cases()
{
    // Seven depths in six formats make 42 pairs; leaving out 20-bit DNG gives 41 cases.
    const Depth depths[] = {{MI_BAYER_6, 6, 1},   {MI_BAYER_8, 8, 1},   {MI_BAYER_10, 10, 2}, {MI_BAYER_12, 12, 2},
                            {MI_BAYER_14, 14, 2}, {MI_BAYER_16, 16, 2}, {MI_BAYER_20, 20, 4}};
    std::vector<StillCase> cases;
    for (const Depth &d : depths)
        for (const char *ext : {".raw", ".tab", ".itx", ".ccr", ".dxr", ".dng"})
            // DNG holds up to 16 bits a sample.
            if (std::string(ext) != ".dng" || d.bits <= 16)
                cases.push_back({d, ext});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, StillRoundTrip, ::testing::ValuesIn(still_cases()));

class RawStill : public ::testing::TestWithParam<int> {
  protected:
    TempFolder dir;
};

// Odd sides; the bytes run through every value.
TEST_P(RawStill, PlaysAsTheKindItsDescriptionNames)
{
    const int type = GetParam(), w = 17, h = 17;
    unsigned bits = 0, bytes = 0;
    // Depth and sample size come from the program's own table, so a new kind needs only its name
    // in the list below.
    ASSERT_TRUE(ImageTypeSymbolToBits(type, &bits, &bytes));
    // These two kinds share chroma between pixels, so width * height * bytes is not their size.
    // With odd sides the chroma has to be rounded, which is left to Yuv420ImageSize.
    const bool halfChroma = type == MI_YUV420 || type == MI_M420;
    const size_t size = halfChroma ? static_cast<size_t>(Yuv420ImageSize(w, h)) : size_t{w} * h * bytes;
    std::vector<uint8_t> frame(size);
    // The cast wraps at 256. The smallest frame has 289 bytes, so all 256 values occur.
    for (size_t i = 0; i < size; ++i)
        frame[i] = static_cast<uint8_t>(i);
    const std::string path = dir.path() + "/snap0001.raw";
    ASSERT_EQ(CreateRawFile(path.c_str(), frame.data(), static_cast<unsigned>(size), nullptr, 1), 0);
    CStdStr<char> text;
    GetImageDescription(text, nullptr, nullptr, w, h, type, static_cast<int>(bits), static_cast<int>(bytes), "", true,
                        nullptr, 0, 1);
    ASSERT_EQ(CreateTxtFile((dir.path() + "/snap0001_info.txt").c_str(), text), 0);

    mi_clearReason();
    ImageCamera camera(path);
    ASSERT_NE(camera.cam, nullptr) << mi_firstReason();
    const _mi_sensor_t *s = camera.sensor();
    EXPECT_EQ(s->width, static_cast<mi_u32>(w));
    EXPECT_EQ(s->height, static_cast<mi_u32>(h));
    EXPECT_EQ(s->image_type, static_cast<mi_u32>(type));
    EXPECT_EQ(s->pixel_bits, bits);
    EXPECT_EQ(s->pixel_bytes, bytes);
    std::vector<uint8_t> out;
    ASSERT_EQ(camera.grab(out), 0);
    ASSERT_GE(out.size(), size);
    // Only the saved size is compared; bytes the camera's buffer may hold beyond it do not count.
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), out.begin())) << "bytes unlike the saved frame";
}

INSTANTIATE_TEST_SUITE_P(Kinds, RawStill,
                         ::testing::Values(MI_YCBCR, MI_YCBCR_10, MI_YUV420, MI_M420, MI_Y400, MI_RGB565, MI_RGB555,
                                           MI_RGB332, MI_RGB24, MI_RGB32));

} // namespace
