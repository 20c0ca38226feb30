// The snapshot description: its lines for a 10-bit Bayer RAW, the frame
// line, the stored-as variants, and the side file read back by the
// image-file camera.
#include "pipe_rig.h"
#include "raw_file_rig.h"

#include "image_fixtures.h"
#include "locale_scope.h"
#include "temp_folder.h"

#include "colorpipe/image_description.h"
#include "colorpipe/raw_formats.h"
#include "camera/value_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <regex>

namespace {

using Str = CStdStr<char>;

// The text without its first line, which carries the time.
std::string after_time(const Str &text)
{
    size_t eol = text.find('\n');
    EXPECT_EQ(text.substr(0, 12), "//  Captured");
    return text.substr(eol + 1);
}

class Description : public ::testing::Test {
  protected:
    void SetUp() override
    {
        rig.created();
        for (TState s : {SAVE_RAW, SAVE_TXT, SAVE_24BPP_BMP, SAVE_BMP_INFO, SAVE_DNG, SAVE_48BPP_COLOR_TIFF,
                         SAVE_RAW_PNG, SAVE_PNG})
            rig.pipe.SetState(s, 0);
    }
    PipeRig rig;
};

TEST_F(Description, TenBitBayerRawHasTheSensorAndRawBlocks)
{
    rig.pipe.SetState(SAVE_RAW, 1);
    rig.pipe.SetState(SAVE_TXT, 1);
    Str text;
    GetImageDescription(text, rig.cam, &rig.pipe, 2592, 1944, MI_BAYER_10, 10, 2, "x", true, nullptr, 0, 1);
    EXPECT_EQ(after_time(text), "//\n"
                                "//  Sensor info:\n"
                                "//\tWidth          = 2592\n"
                                "//\tHeight         = 1944\n"
                                "//\tImage Format   = Bayer 10\n"
                                "//\tSubformat      = GRBG\n"
                                "//\tSensor output  = 10 bits per pixel\n"
                                "//\tBlack level    = 0\n"
                                "//\n"
                                "//  .RAW file info:\n"
                                "//\tstored as      = 16 bits unsigned short\n"
                                "//\tvalid data     = xxxxxx98 76543210\n"
                                "//\tEndianess      = little\n"
                                "//\n");
}

TEST_F(Description, FrameLineOnlyForSeveralFrames)
{
    Str one, second;
    GetImageDescription(one, rig.cam, &rig.pipe, 4, 2, MI_BAYER_10, 10, 2, "", true, nullptr, 0, 1);
    GetImageDescription(second, rig.cam, &rig.pipe, 4, 2, MI_BAYER_10, 10, 2, "", true, nullptr, 1, 4);
    EXPECT_EQ(one.find("Frame"), std::string::npos);
    EXPECT_NE(second.find("//  Frame 2 of 4 frames\n"), std::string::npos);
    // Every save state off: the text ends after the sensor block, whose
    // last line is a mosaic's black level.
    const std::string tail = "//\tSensor output  = 10 bits per pixel\n//\tBlack level    = 0\n//\n";
    EXPECT_EQ(one.substr(one.size() - tail.size()), tail);
}

TEST_F(Description, EightBitRawIsStoredAsBytes)
{
    rig.sensor.image_type = MI_BAYER_8;
    rig.pipe.SetState(SAVE_RAW, 1);
    Str text;
    GetImageDescription(text, rig.cam, &rig.pipe, 4, 2, MI_BAYER_8, 8, 1, "", true, nullptr, 0, 1);
    EXPECT_NE(text.find("//\tstored as      = 8 bits unsigned char\n//\n"), std::string::npos);
    EXPECT_EQ(text.find("valid data"), std::string::npos);
}

TEST_F(Description, EveryFurtherSavedKindAddsItsBlock)
{
    for (TState s : {SAVE_24BPP_BMP, SAVE_BMP_INFO, SAVE_DNG, SAVE_48BPP_COLOR_TIFF, SAVE_RAW_PNG, SAVE_PNG})
        rig.pipe.SetState(s, 1);
    Str text;
    GetImageDescription(text, rig.cam, &rig.pipe, 4, 2, MI_BAYER_12, 12, 2, "", true, nullptr, 0, 1);
    EXPECT_NE(text.find("//  .BMP file info (24-bit windows bitmap file):\n//\tWidth          = 4\n"
                        "//\tHeight         = 2\n//\tincludes embedded info\n//\n"
                        "//  .DNG file (Bayer 12)\n//\n//  .TIF file (RGB 48Bpp)\n//\n"
                        "//  .PNG file (Raw Bayer)\n//\n//  .PNG file (RGB 24Bpp)\n//\n"),
              std::string::npos);
}

TEST_F(Description, RawRecordingCountsPackedRowsFramesAndRate)
{
    Str text = "old";
    GetRawDescription(text, rig.cam, &rig.pipe, 640, 480, "", false, nullptr, 3, 29.97);
    std::string body = after_time(text);
    EXPECT_NE(body.find("//\tWidth          = 640\n//\tHeight         = 480\n"), std::string::npos) << body;
    EXPECT_NE(body.find("//\tSensor output  = 10 bits per pixel\n//  .RAW file info:\n"
                        "//\tStored as      = packed 10 bits/pixel\n"
                        "//\t                 800 bytes per image row\n"
                        "//\t                 384000 bytes per image\n"
                        "//\tFrames         = 3\n"
                        "//\tSize of file   = 1152000 bytes\n"
                        "//\tFrame rate     = 29.970 frames per second\n//\n"),
              std::string::npos)
        << body;
    GetRawDescription(text, rig.cam, &rig.pipe, 640, 480, "", false, nullptr, 1, 29.97);
    EXPECT_EQ(text.find("Frame rate"), std::string::npos) << "one frame has no rate";
}

// The texts with their times of day left out.
std::string without_time_of_day(const std::string &text)
{
    static const std::regex time("[0-9]{2}:[0-9]{2}:[0-9]{2}");
    return std::regex_replace(text, time, "hh:mm:ss");
}

// A still's side file and a recording's name their date in the same words
// under every locale: the files differ in the time of day alone.
TEST_F(Description, SideFilesAreTheSameUnderEveryLocaleButForTheTime)
{
    rig.pipe.SetState(SAVE_RAW, 1);
    rig.pipe.SetState(SAVE_TXT, 1);
    auto written = [&] {
        Str still, recording;
        GetImageDescription(still, rig.cam, &rig.pipe, 2592, 1944, MI_BAYER_10, 10, 2, "x", true, nullptr, 0, 2);
        GetRawDescription(recording, rig.cam, &rig.pipe, 640, 480, "", false, nullptr, 3, 29.97);
        return without_time_of_day(still + recording);
    };
    std::string inC;
    {
        LocaleScope c("C");
        inC = written();
    }
    static const std::regex dated("//  Captured hh:mm:ss - "
                                  "(Mon|Tues|Wednes|Thurs|Fri|Satur|Sun)day, "
                                  "(January|February|March|April|May|June|July|August|September|October|"
                                  "November|December) [0-9]{2}, [0-9]{4}\n[\\s\\S]*");
    EXPECT_TRUE(std::regex_match(inC, dated)) << inC;
    for (const char *name : {"de_DE.UTF-8", "tr_TR.UTF-8"}) {
        LocaleScope locale(name);
        EXPECT_EQ(written(), inC) << name;
    }
}

TEST(DescriptionSideFile, ReaderTakesTheComponentOrderWordAsPixelOrder)
{
    TempFolder dir;
    std::vector<uint8_t> frame(4 * 2 * 2, 0x40);
    std::string raw = dir.path() + "/y.raw";
    ASSERT_EQ(CreateRawFile(raw.c_str(), frame.data(), static_cast<unsigned>(frame.size()), nullptr, 1), 0);
    for (auto [word, order] : {std::pair<const char *, unsigned>{"YCrYCb", 3}, {"CbYCrY", 0}}) {
        Str text = FormatStr("//\tWidth          = 4\n//\tHeight         = 2\n//\tImage Format   = YCbCr\n"
                             "//\tSubformat      = %s\n//\tSensor output  = 16 bits per pixel\n",
                             word);
        ASSERT_EQ(CreateTxtFile((dir.path() + "/y_info.txt").c_str(), text), 0);
        ImageCamera c(raw);
        ASSERT_NE(c.cam, nullptr);
        EXPECT_EQ(c.image()->regs[2], order) << word;
        EXPECT_EQ(c.sensor()->width, 4u);
    }
}

// A black level set by hand past int's range (a level and scale a preset
// gives) is written held at int's end, never converted out of range.
TEST_F(Description, BlackLevelPastIntsRangeIsHeldAtItsEnd)
{
    rig.pipe.SetState(TRUE_BLACK_ENABLE, 1);
    rig.pipe.Update(true);
    rig.pipe.SetState(TRUE_BLACK_SCALE, 1); // a new scale rescales the level: it comes first
    rig.pipe.SetState(TRUE_BLACK_LEVEL, INT_MAX);
    ASSERT_GT(rig.pipe.GetState(BITDEPTH_DECOMP), 0);
    ASSERT_GT(rig.pipe.ActiveTrueBlack(), double{INT_MAX});
    EXPECT_EQ(GetRawFileFacts(&rig.pipe, 0, 0).black, INT_MAX);
}

// The sub-format word and the stored pixels' phase are the sensor's phase
// as it stands when the file is saved: the record's while "Auto Offset"
// follows it, even when no frame was shown since it was written, else the
// offset states.
class DescriptionPhase : public ::testing::TestWithParam<std::pair<int, const char *>> {};

TEST_P(DescriptionPhase, SubformatAndRawPhaseAreThePhaseInForce)
{
    auto [phase, word] = GetParam();
    PipeRig rig;
    rig.record.bayer_pattern = phase ^ 1; // the phase of the last frame shown
    rig.created();
    rig.pipe.SetState(AUTO_OFFSET, 1);
    rig.pipe.Update(true);
    rig.record.bayer_pattern = phase;
    EXPECT_EQ(std::string(GetImageSubformat(rig.cam, &rig.pipe)), word);
    EXPECT_EQ(GetRawFileFacts(&rig.pipe, 0, 0).phase, phase);
    EXPECT_EQ(GetRawFileFacts(&rig.pipe, 1, 1).phase, phase ^ 3);

    rig.record.bayer_pattern = phase ^ 2;
    rig.pipe.SetState(AUTO_OFFSET, 0);
    rig.pipe.SetState(X_OFFSET, phase & 1);
    rig.pipe.SetState(Y_OFFSET, phase >> 1);
    EXPECT_EQ(std::string(GetImageSubformat(rig.cam, &rig.pipe)), word) << "the offset states";
    EXPECT_EQ(GetRawFileFacts(&rig.pipe, 1, 0).phase, phase ^ 1);
}

INSTANTIATE_TEST_SUITE_P(Phases, DescriptionPhase,
                         ::testing::Values(std::pair<int, const char *>{0, "GRBG"}, std::pair<int, const char *>{1, "RGGB"},
                                           std::pair<int, const char *>{2, "BGGR"},
                                           std::pair<int, const char *>{3, "GBRG"}));

// A YCbCr snapshot's sub-format word names the layout the display filter
// reads, so the image-file camera plays the saved bytes back as the same
// pixels.
struct LayoutCase {
    int byteSwap, redBlueSwap;
    const char *word;
    unsigned order;
};

class DescriptionLayout : public ::testing::TestWithParam<LayoutCase> {};

struct YcbcrRig : PipeRig {
    YcbcrRig(int byteSwap, int redBlueSwap) : PipeRig(9, 4, 2)
    {
        sensor.image_type = MI_YCBCR;
        sensor.pixel_bytes = 2;
        sensor.pixel_bits = 8;
        sensor.buffer_size = 16;
        created();
        pipe.SetState(BYTE_SWAP, byteSwap);
        pipe.SetState(REDBLUE_SWAP, redBlueSwap);
        EXPECT_TRUE(pipe.Update(false));
        pipe.m_nFrameBytes = 16;
    }
    std::vector<unsigned> shown(const std::vector<uint8_t> &frame)
    {
        std::vector<unsigned> rgb(64, 0);
        EXPECT_TRUE(pipe.Filter(frame.data(), reinterpret_cast<unsigned char *>(rgb.data())));
        rgb.resize(8);
        return rgb;
    }
};

TEST_P(DescriptionLayout, SubformatIsTheFiltersLayoutAndPlaysBackAsTheSamePixels)
{
    const LayoutCase &c = GetParam();
    YcbcrRig saved(c.byteSwap, c.redBlueSwap);
    EXPECT_EQ(std::string(GetImageSubformat(saved.cam, &saved.pipe)), c.word);

    TempFolder dir;
    std::vector<uint8_t> frame(16);
    std::iota(frame.begin(), frame.end(), uint8_t{60});
    frame[0] = 200, frame[6] = 20; // chroma far from neutral, whichever lanes hold it
    std::string raw = dir.path() + "/y.raw";
    ASSERT_EQ(CreateRawFile(raw.c_str(), frame.data(), 16, nullptr, 1), 0);
    Str text;
    GetImageDescription(text, saved.cam, &saved.pipe, 4, 2, MI_YCBCR, 8, 2, "", true, nullptr, 0, 1);
    ASSERT_EQ(CreateTxtFile((dir.path() + "/y_info.txt").c_str(), text), 0);

    ImageCamera played(raw);
    ASSERT_NE(played.cam, nullptr);
    unsigned order = played.image()->regs[2];
    EXPECT_EQ(order, c.order);
    std::vector<uint8_t> grabbed;
    ASSERT_EQ(played.grab(grabbed, 16), 0);
    // the image-file sensor lays its YCbCr lanes out by the pixel order
    YcbcrRig replay(order & 1, order >> 1);
    EXPECT_EQ(replay.shown(grabbed), saved.shown(frame));
}

INSTANTIATE_TEST_SUITE_P(Swaps, DescriptionLayout,
                         ::testing::Values(LayoutCase{0, 0, "CbYCrY", 0}, LayoutCase{1, 0, "YCbYCr", 1},
                                           LayoutCase{0, 1, "CrYCbY", 2}, LayoutCase{1, 1, "YCrYCb", 3}));

} // namespace
