// "Save Mouse Selection Rectangle Only" with a box dragged on the live view:
// every file of the still holds exactly the box, in the phase of its first
// pixel; with no box the whole frame is saved, and the list of saved files
// says so.
#include "demo_board_rig.h"
#include "view_rig.h"

#include "image_fixtures.h"
#include "rgb_files.h"

#include "camera/mouse.h"
#include "colorpipe/dng_file.h"
#include "colorpipe/image_description.h"
#include "imageproc/mipbayersite.h"

#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kFrameW = 320, kFrameH = 240;
// 37 x 21 from an odd column and row.
constexpr int kBoxX = 41, kBoxY = 31, kBoxW = 37, kBoxH = 21;
const char kNoBox[] = "No rectangle is selected with the mouse: the whole frame was saved\n";
const char kPureRaw[] =
    "Pure Raw saves the frame as the camera delivered it: the whole frame was saved, not the selected rectangle\n";

uint32_t sample16(const std::string &bytes, size_t i)
{
    return static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8;
}

class SelectionSnapshot : public ViewedDemo {
  protected:
    void SetUp() override
    {
        ViewedDemo::SetUp();
        source = rgb_file_bytes(app_rig::demo_image());
        ASSERT_EQ(source.size(), size_t{kFrameW} * kFrameH * 2);
    }
    CColorPipe *pipe() const { return window->camera()->m_pColorPipe; }
    CCapture *capture() const { return window->camera()->m_pDisplay->m_pCapture; }
    // A still in the given formats, left in its review so that its colour
    // images stay; the test ends it.
    void takeStill(const std::vector<TState> &formats)
    {
        for (TState save : {SAVE_RAW, SAVE_TXT, SAVE_24BPP_BMP, SAVE_PNG, SAVE_JPEG, SAVE_48BPP_COLOR_TIFF, SAVE_HEX,
                            SAVE_ITX, SAVE_CCR, SAVE_DXR, SAVE_RAW_PNG, SAVE_RAW_JPEG, SAVE_DNG})
            pipe()->SetState(save, 0);
        for (TState save : formats)
            pipe()->SetState(save, 1);
        pipe()->SetState(NUM_CAPTURE_FRAMES, 1);
        capture()->m_strCaptureFile = (dir.path() + "/still").toStdString();
        capture()->m_bAutoSave = true;
        const int saves = capture()->m_nSaves;
        window->onPlay();
        window->onSnapshot();
        ASSERT_TRUE(app_rig::wait_until([&] { return capture()->m_nSaves > saves; }, 60000)) << "no still saved";
    }
    void endStill()
    {
        window->onSnapshot();
        window->onStop();
    }
    std::string at(const char *name) const { return (dir.path() + "/" + name).toStdString(); }
    // Where the samples of a w x h image differ from the frame's from x, y.
    std::string unlike(const std::vector<uint32_t> &samples, int w, int h, int x, int y) const
    {
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const uint32_t want = sample16(source, size_t(y + r) * kFrameW + x + c);
                const uint32_t got = samples[size_t(r) * w + c];
                if (got != want)
                    return "at " + std::to_string(c) + "," + std::to_string(r) + ": " + std::to_string(got) +
                           " for " + std::to_string(want);
            }
        return "";
    }
    // The colour image's pixels over the box, red, green and blue.
    RgbImage colourBox() const
    {
        const CCapture &c = *capture();
        RgbImage img{kBoxW, kBoxH, std::vector<unsigned char>(size_t(kBoxW) * kBoxH * 3)};
        for (int r = 0; r < kBoxH; ++r)
            for (int x = 0; x < kBoxW; ++x)
                for (int k = 0; k < 3; ++k)
                    img.bytes[(size_t(r) * kBoxW + x) * 3 + k] =
                        c.m_pColor[(size_t(kBoxY + r) * c.m_nColorWidth + kBoxX + x) * 4 + 2 - k];
        return img;
    }
    QTemporaryDir dir;
    std::string source;
};

} // namespace

TEST_F(SelectionSnapshot, EveryFileHoldsExactlyTheDraggedBoxInItsOwnPhase)
{
    choose(293);
    // Dragged up and left, from its last pixel to its first.
    dragBox(kBoxX + kBoxW - 1, kBoxY + kBoxH - 1, kBoxX, kBoxY);
    pipe()->SetState(SAVE_SELECTION_RECTANGLE, 1);
    ASSERT_NO_FATAL_FAILURE(takeStill({SAVE_RAW, SAVE_TXT, SAVE_HEX, SAVE_ITX, SAVE_CCR, SAVE_DXR, SAVE_DNG,
                                       SAVE_RAW_PNG, SAVE_24BPP_BMP, SAVE_48BPP_COLOR_TIFF, SAVE_PNG, SAVE_JPEG}));
    EXPECT_EQ(std::string(capture()->m_strSavedFiles),
              "still0000_info.txt\nstill0000.raw\nstill0000.tab\nstill0000.itx\nstill0000.ccr\nstill0000.dxr\n"
              "still0000.dng\nstill0000_raw.png\nstill0000.bmp\nstill0000.tif\nstill0000.png\nstill0000.jpg\n");
    const unsigned own = mip_phaseAt(GetRawFileFacts(pipe(), 0, 0).phase, kBoxX, kBoxY);
    ASSERT_NE(own, GetRawFileFacts(pipe(), 0, 0).phase) << "an odd corner has another phase";

    // The raw files play back as the box, the raw file through its side file.
    for (const char *name : {"still0000.raw", "still0000.tab", "still0000.itx", "still0000.ccr", "still0000.dng",
                             "still0000.dxr"}) {
        SCOPED_TRACE(name);
        ImageCamera played(at(name));
        ASSERT_NE(played.cam, nullptr);
        // The DXR planes hold whole 2 x 2 cells: the box less its odd column and row.
        const bool cells = std::string(name).find(".dxr") != std::string::npos;
        const int w = cells ? kBoxW / 2 * 2 : kBoxW, h = cells ? kBoxH / 2 * 2 : kBoxH;
        EXPECT_EQ(played.sensor()->width, mi_u32(w));
        EXPECT_EQ(played.sensor()->height, mi_u32(h));
        EXPECT_EQ(played.image()->regs[2], own) << "the phase it plays with";
        std::vector<uint8_t> frame;
        ASSERT_EQ(played.grab(frame), 0);
        std::vector<uint32_t> samples(size_t(w) * h);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = frame[2 * i] | frame[2 * i + 1] << 8;
        EXPECT_EQ(unlike(samples, w, h, kBoxX, kBoxY), "");
    }
    const PngSamples rawPng = read_png_samples(at("still0000_raw.png"));
    const int w = int(rawPng.width), h = int(rawPng.height);
    ASSERT_EQ(QSize(w, h), QSize(kBoxW, kBoxH)) << "the raw PNG";
    std::vector<uint32_t> tenBits(rawPng.samples.begin(), rawPng.samples.end());
    for (uint32_t &v : tenBits)
        v >>= 6;
    EXPECT_EQ(unlike(tenBits, w, h, kBoxX, kBoxY), "") << "the raw PNG";

    // The colour files hold the still's colour image over the box.
    const RgbImage box = colourBox();
    for (const char *name : {"still0000.bmp", "still0000.png"}) {
        const RgbImage img = std::string(name).find(".bmp") != std::string::npos ? read_rgb_bmp(at(name))
                                                                                   : read_rgb_png(at(name));
        ASSERT_EQ(QSize(img.width, img.height), QSize(kBoxW, kBoxH)) << name;
        EXPECT_TRUE(img.bytes == box.bytes) << name;
    }
    const RgbImage jpeg = read_rgb_jpeg(at("still0000.jpg"));
    EXPECT_EQ(QSize(jpeg.width, jpeg.height), QSize(kBoxW, kBoxH)) << "the JPEG";
    TIFF *tif = TIFFOpen(at("still0000.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &th);
    EXPECT_EQ(QSize(int(tw), int(th)), QSize(kBoxW, kBoxH)) << "the TIFF";
    const CCapture &c = *capture();
    std::vector<uint16_t> row(size_t(kBoxW) * 3);
    int differ = 0;
    for (uint32_t r = 0; r < th && r < uint32_t(kBoxH); ++r) {
        ASSERT_EQ(TIFFReadScanline(tif, row.data(), r, 0), 1);
        const uint16_t *from = c.m_pColor16 + (size_t(kBoxY + r) * c.m_nColorWidth + kBoxX) * 3;
        differ += memcmp(row.data(), from, row.size() * 2) != 0;
    }
    TIFFClose(tif);
    EXPECT_EQ(differ, 0) << "rows of the TIFF unlike the 48-bit colour image";
    endStill();
}

namespace {

struct NoBoxCase {
    const char *name;
    int command; // the selection mode chosen
    bool dragged;
    bool ticked; // "Save Mouse Selection Rectangle Only"
    bool pureRaw;
    const char *told; // the line of the list that says why
};

void PrintTo(const NoBoxCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoBoxSnapshot : public SelectionSnapshot, public ::testing::WithParamInterface<NoBoxCase> {};

} // namespace

TEST_P(NoBoxSnapshot, TheWholeFrameIsSaved)
{
    const NoBoxCase &c = GetParam();
    choose(c.command);
    if (c.dragged)
        dragBox(10, 10, 100, 80);
    else
        dragBox(60, 50, 60, 50); // a click: pressed and released on one pixel
    pipe()->SetState(SAVE_SELECTION_RECTANGLE, c.ticked ? 1 : 0);
    pipe()->SetState(PURE_RAW, c.pureRaw ? 1 : 0);
    ASSERT_NO_FATAL_FAILURE(takeStill({SAVE_RAW}));
    pipe()->SetState(PURE_RAW, 0);
    EXPECT_EQ(std::string(capture()->m_strSavedFiles), std::string("still0000.raw\n") + c.told);
    const std::string raw = rgb_file_bytes(at("still0000.raw"));
    EXPECT_EQ(raw.size(), source.size());
    EXPECT_TRUE(raw == source) << "the frame's samples";
    endStill();
}

INSTANTIATE_TEST_SUITE_P(Cases, NoBoxSnapshot,
                         ::testing::Values(NoBoxCase{"SelectionOff", 290, true, true, false, kNoBox},
                                           NoBoxCase{"RowSelected", 291, true, true, false, kNoBox},
                                           NoBoxCase{"RectangleClickedNotDragged", 293, false, true, false, kNoBox},
                                           NoBoxCase{"BoxNotAsked", 293, true, false, false, ""},
                                           NoBoxCase{"PureRawKeepsTheFrameWhole", 293, true, true, true, kPureRaw},
                                           NoBoxCase{"PureRawBoxNotAsked", 293, true, false, true, ""}),
                         [](const ::testing::TestParamInfo<NoBoxCase> &info) { return std::string(info.param.name); });

namespace {

const char kJpegWhole[] = "A JPEG frame's raw files are saved as the camera delivered it: they hold the whole frame, "
                          "not the selected rectangle\n";

struct JpegCase {
    const char *name;
    std::vector<TState> formats;
    bool ticked;
    std::string listed; // the list of saved files
};

void PrintTo(const JpegCase &c, std::ostream *os)
{
    *os << c.name;
}

class JpegSnapshot : public SelectionSnapshot, public ::testing::WithParamInterface<JpegCase> {};

} // namespace

// A camera JPEG frame's raw files are its stream, whole, though a box was
// asked for: the list says so when one of them was written. Its colour
// files hold the box.
TEST_P(JpegSnapshot, TheListSaysWhenTheRawFilesHoldTheWholeFrame)
{
    const JpegCase &c = GetParam();
    QTemporaryDir files;
    const std::string jpeg = (files.path() + "/frame.jpg").toStdString();
    std::ofstream(jpeg, std::ios::binary) << make_jpeg(64, 48);
    // The demo's window goes before the probe frees its camera.
    window->close();
    delete window;
    CApBase::Cleanup();
    window = VistrelX::instance();
    ASSERT_NO_FATAL_FAILURE(start_file_from_the_probe(window, jpeg));
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    window->onStop();
    choose(293);
    dragBox(10, 8, 29, 23);
    pipe()->SetState(SAVE_SELECTION_RECTANGLE, c.ticked ? 1 : 0);
    ASSERT_NO_FATAL_FAILURE(takeStill(c.formats));
    EXPECT_EQ(std::string(capture()->m_strSavedFiles), c.listed);
    const std::string bmp = rgb_file_bytes(at("still0000.bmp"));
    if (bmp.size() >= 26) {
        EXPECT_EQ(std::vector<int>({bmp[18], bmp[22]}), std::vector<int>({20, 16})) << "the BMP holds the box";
    }
    endStill();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JpegSnapshot,
    ::testing::Values(JpegCase{"RawAndBmp", {SAVE_RAW, SAVE_24BPP_BMP}, true,
                               std::string("still0000.raw\nstill0000.bmp\n") + kJpegWhole},
                      JpegCase{"BmpAlone", {SAVE_24BPP_BMP}, true, "still0000.bmp\n"},
                      JpegCase{"BoxNotAsked", {SAVE_RAW}, false, "still0000.raw\n"},
                      // The test's small picture codes to fewer bytes than a
                      // camera's stream holds: the file is not written, and
                      // the list says why rather than nothing at all.
                      JpegCase{"StreamNotFound", {SAVE_JPEG}, true,
                               "still0000.jpg not written: no whole JPEG stream (header and coded data) was found in "
                               "the frame\n"}),
    [](const ::testing::TestParamInfo<JpegCase> &info) { return std::string(info.param.name); });
