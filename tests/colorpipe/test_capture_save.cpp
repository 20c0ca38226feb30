// Saving a captured still: numbered names and their side file, the list of
// written files, automatic saving off, the save rectangle and its phase,
// the camera's own JPEG, and how failures are reported.
#include "disk_rig.h"
#include "fake_family.h"
#include "held_frame.h"
#include "pipe_rig.h"
#include "raw_file_rig.h"

#include "image_fixtures.h"
#include "temp_folder.h"

#include "camera/sensor_state.h"
#include "colorpipe/capture.h"
#include "colorpipe/dng_file.h"
#include "colorpipe/dng_metadata.h"
#include "colorpipe/image_description.h"
#include "colorpipe/image_writers.h"
#include "colorpipe/mi_writerawimage.h"
#include "sensorlib/misc_families.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// At file scope because the ErrorMessage callback is a plain function; SetUp empties it, so a test
// sees just its own messages.
std::vector<std::string> g_messages;
// Takes the place of the message box. It answers 1 to every text, whichever buttons the flags ask
// for.
int record_message(void *, const char *text, unsigned)
{
    g_messages.emplace_back(text);
    return 1;
}

// Puts a capture object on a pipeline without hardware and gives it a fresh folder. A test fills
// the frame buffer with hold or bayer10, ticks formats as pipeline states, calls SaveImage, then
// looks at the files in the folder, the list in m_strSavedFiles and the texts in g_messages.
class CaptureSave : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_messages.clear();
        rig.created();
        // Turns off the save formats the pipeline may start with, so the folder and the list hold
        // just what a test ticks.
        for (TState s : {SAVE_RAW, SAVE_TXT, SAVE_24BPP_BMP, SAVE_HEX, SAVE_ITX, SAVE_CCR, SAVE_DXR, SAVE_JPEG,
                         SAVE_RAW_JPEG, SAVE_PNG, SAVE_RAW_PNG, SAVE_DNG, SAVE_48BPP_COLOR_TIFF})
            rig.pipe.SetState(s, 0);
        state.pCamera = rig.cam;
        state.pSensorControl = &rig.record;
        state.pColorPipe = &rig.pipe;
        state.ErrorMessage = record_message;
        // Bit 0 is the main image; the post-view tests set the mask to 3 to add the second stream.
        rig.record.stream_mask = 1;
        capture = std::make_unique<CCapture>(&state);
        capture->m_strCaptureFile = dir.path() + "/snap";
    }
    // One frame buffer holding the given bytes, as a finished capture leaves it.
    void hold(const std::vector<uint8_t> &frame) { hold_frame(*capture, frame); }
    // Sets the sensor's size, the frame and the save rectangle together, since a save needs them
    // to agree. Right and bottom of the rectangle are exclusive. Sample (x, y) is 100 y + x + 1,
    // so a shifted row or column shows up in the values. Frame buffers from an earlier call are
    // not freed here.
    void bayer10(int w, int h)
    {
        rig.sensor.width = static_cast<mi_u32>(w);
        rig.sensor.height = static_cast<mi_u32>(h);
        rig.sensor.image_type = MI_BAYER_10;
        hold(coded_frame16(w, h));
        tagRECT whole{0, 0, w, h};
        capture->m_rcSave = whole;
    }
    std::string at(const std::string &name) const { return dir.path() + "/" + name; }

    PipeRig rig;
    CSensorState state{};
    TempFolder dir;
    // Declared last and so destroyed first: it was given the address of state, which in turn
    // points into rig.
    std::unique_ptr<CCapture> capture;
};

TEST_F(CaptureSave, RawAndTxtGetNumberedNamesAreListedAndOpenAsACamera)
{
    bayer10(8, 6);
    rig.pipe.SetState(SAVE_RAW, 1);
    rig.pipe.SetState(SAVE_TXT, 1);
    capture->SaveImage();
    EXPECT_EQ(capture->m_strSavedFiles, "snap0000_info.txt\nsnap0000.raw\n");
    EXPECT_TRUE(g_messages.empty());
    // A raw file has no header, so playing it back proves that the side file gives its size and
    // type.
    ImageCamera c(at("snap0000.raw"));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 8u);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_10);
    std::vector<uint8_t> out;
    ASSERT_EQ(c.grab(out), 0);
    // Index 47 is 5 * 8 + 7, the last pixel of the 8 x 6 frame, whose value is 508.
    EXPECT_EQ(sample16(out, 47), 100 * 5 + 7 + 1);

    capture->SaveImage();
    EXPECT_TRUE(fs::exists(at("snap0001.raw")));
    EXPECT_TRUE(fs::exists(at("snap0001_info.txt")));
}

TEST_F(CaptureSave, WithoutAutomaticSavingTheNamesAreUnnumberedAndOverwritten)
{
    bayer10(4, 2);
    capture->m_bAutoSave = false;
    rig.pipe.SetState(SAVE_RAW, 1);
    rig.pipe.SetState(SAVE_TXT, 1);
    capture->SaveImage();
    // The second save finds both names taken and writes over them; the count of two below also
    // shows that no temporary file stays behind.
    capture->SaveImage();
    EXPECT_TRUE(fs::exists(at("snap.raw")));
    EXPECT_TRUE(fs::exists(at("snap_info.txt")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
    CStdStr<char> postview(at("snap.raw"));
    // Stream 1 gets the letter b after the number, and both go before the extension: snap.raw
    // becomes snap0000-b.raw.
    CCapture::NextFileName(postview, 1, 0, 0);
    EXPECT_EQ(postview, at("snap0000-b.raw"));
}

class TxtInName : public CaptureSave, public ::testing::WithParamInterface<const char *> {};

// The description lands beside its raw file under the name the camera looks
// for, whatever ".txt" the folder's or the base's name holds.
TEST_P(TxtInName, TheDescriptionStaysTheRawFilesSideFile)
{
    bayer10(8, 6);
    capture->m_strCaptureFile = at(GetParam());
    rig.pipe.SetState(SAVE_RAW, 1);
    rig.pipe.SetState(SAVE_TXT, 1);
    ASSERT_EQ(capture->SaveImage(), 1) << (g_messages.empty() ? "" : g_messages[0]);
    EXPECT_TRUE(fs::exists(at(std::string(GetParam()) + "0000_info.txt")));
    ImageCamera c(at(std::string(GetParam()) + "0000.raw"));
    ASSERT_NE(c.cam, nullptr);
    EXPECT_EQ(c.sensor()->width, 8u);
    EXPECT_EQ(c.sensor()->height, 6u);
    EXPECT_EQ(c.sensor()->image_type, MI_BAYER_10);
}
// The names put '.txt' in the folder, at the end of the base, and in both, twice in the folder.
// Replacing the first '.txt' found would change the wrong part. The folders do not exist
// beforehand: SaveImage makes one missing level.
INSTANTIATE_TEST_SUITE_P(Names, TxtInName, ::testing::Values("notes.txt/snap", "run.txt", "a.txt.txt/b.txt"));

TEST_F(CaptureSave, NewBaseInTheSameFolderSearchesAgain)
{
    bayer10(4, 2);
    rig.pipe.SetState(SAVE_RAW, 1);
    capture->m_strCaptureFile = at("first");
    capture->SaveImage();
    // The number found for 'first' says nothing about 'snap': snap0000.raw is taken here, so the
    // new base must be looked up in the folder and get 0001 without touching the older file.
    dir.write("snap0000.raw", "older");
    capture->m_strCaptureFile = at("snap");
    capture->SaveImage();
    EXPECT_EQ(read_file(at("snap0000.raw")), "older");
    EXPECT_TRUE(fs::exists(at("snap0001.raw")));
}

TEST_F(CaptureSave, UnusableFolderIsReportedAndNotRemembered)
{
    bayer10(4, 2);
    rig.pipe.SetState(SAVE_RAW, 1);
    // Both a and a/b are missing, and SaveImage makes no more than one level, so the path cannot
    // be used.
    capture->m_strCaptureFile = at("a/b/snap");
    capture->SaveImage();
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "There was a problem finding the capture path " + at("a/b/snap"));
    fs::create_directories(at("a/b"));
    // The same base is tried again: had the failure been kept with the name, the folder made
    // meanwhile would go unnoticed.
    capture->SaveImage();
    EXPECT_TRUE(fs::exists(at("a/b/snap0000.raw")));
}

struct OutcomeCase {
    const char *name;
    const char *file; // the capture file, in the test's folder
    bool still;       // a captured frame is held
    int answer;
    const char *message; // followed by the capture file; empty for none
};

void PrintTo(const OutcomeCase &c, std::ostream *os)
{
    *os << c.name;
}

class SaveOutcome : public CaptureSave, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(SaveOutcome, AnswersWhetherTheStillWasSavedAndNamesThePathWhenNot)
{
    const OutcomeCase &c = GetParam();
    if (c.still) {
        bayer10(4, 2);
    } else {
        // The sensor has a size and a type, but no frame buffer is held, so the refusal can only
        // come from the missing still.
        rig.sensor.width = 4;
        rig.sensor.height = 2;
        rig.sensor.image_type = MI_BAYER_10;
    }
    rig.pipe.SetState(SAVE_RAW, 1);
    capture->m_strCaptureFile = at(c.file);
    EXPECT_EQ(capture->SaveImage(), c.answer);
    if (*c.message) {
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_EQ(g_messages[0], c.message + std::string(" ") + at(c.file));
    } else {
        EXPECT_TRUE(g_messages.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveOutcome,
                         ::testing::Values(OutcomeCase{"Saved", "snap", true, 1, ""},
                                           OutcomeCase{"FolderUnusable", "a/b/snap", true, 0,
                                                       "There was a problem finding the capture path"},
                                           OutcomeCase{"NoStill", "snap", false, 0, "There was no still to save as"}),
                         [](const ::testing::TestParamInfo<OutcomeCase> &info) { return info.param.name; });

TEST_F(CaptureSave, RectangleCutsTheSamplesAndMovesThePhase)
{
    bayer10(640, 480);
    rig.pipe.SetState(SAVE_CCR, 1);
    // Columns 10 to 109 and rows 20 to 69: 100 x 50 samples of two bytes, 10000 bytes after the
    // 336-byte header.
    capture->m_rcSave = tagRECT{10, 20, 110, 70};
    capture->SaveImage();
    std::string ccr = read_file(at("snap0000.ccr"));
    ASSERT_EQ(ccr.size(), 336u + 100 * 50 * 2);
    // Reads a little-endian 16-bit word. The lambda refers to ccr itself, so after the second save
    // it reads the new file's bytes.
    auto word = [&](size_t offset) {
        return static_cast<uint8_t>(ccr[offset]) | static_cast<uint8_t>(ccr[offset + 1]) << 8;
    };
    EXPECT_EQ(word(8), 100);
    EXPECT_EQ(word(12), 50);
    EXPECT_EQ(word(16), 1) << "even origin keeps the phase";
    // The first stored sample is (10, 20), 2011; one stored row of 100 samples later comes (10,
    // 21), 2111.
    EXPECT_EQ(word(336), 100 * 20 + 10 + 1);
    EXPECT_EQ(word(336 + 2 * 100), 100 * 21 + 10 + 1);

    capture->m_rcSave = tagRECT{11, 20, 111, 70};
    capture->SaveImage();
    ccr = read_file(at("snap0001.ccr"));
    // The header word is not the bare phase number: flipping bit 0 of the phase takes the word
    // from 1 to 3.
    EXPECT_EQ(word(16), 3) << "an odd column flips bit 0 of the phase";
}

struct RectCase {
    bool given;
    tagRECT in, out;
};

class SaveRectangle : public CaptureSave, public ::testing::WithParamInterface<RectCase> {};

// Corners may come in any order; a rectangle without area means the whole frame.
TEST_P(SaveRectangle, IsOrderedOrBecomesTheWholeFrame)
{
    RectCase c = GetParam();
    capture->m_nWidth = 640;
    capture->m_nHeight = 480;
    capture->SetSaveRectangle(c.given ? &c.in : nullptr);
    tagRECT r = capture->m_rcSave;
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
              std::vector<int>({c.out.left, c.out.top, c.out.right, c.out.bottom}));
}

// Each axis is sorted by itself, so (100, 50, 20, 10) becomes (20, 10, 100, 50). A width of 0, as
// from 5 to 5, or a height of 0, as from 40 to 40, gives the whole 640 x 480 frame, and so does a
// null pointer.
INSTANTIATE_TEST_SUITE_P(Corners, SaveRectangle,
                         ::testing::Values(RectCase{true, {100, 50, 20, 10}, {20, 10, 100, 50}},
                                           RectCase{true, {10, 20, 110, 70}, {10, 20, 110, 70}},
                                           RectCase{true, {5, 5, 5, 40}, {0, 0, 640, 480}},
                                           RectCase{true, {5, 40, 90, 40}, {0, 0, 640, 480}},
                                           RectCase{false, {}, {0, 0, 640, 480}}));

TEST_F(CaptureSave, DngCarriesTheRectanglesSamplesPhaseAndModel)
{
    bayer10(64, 32);
    rig.pipe.SetState(SAVE_DNG, 1);
    capture->m_rcSave = tagRECT{11, 20, 31, 30};
    capture->SaveImage();
    EXPECT_EQ(std::string(capture->m_strSavedFiles), "snap0000.dng\n");
    void *pixels = nullptr;
    unsigned bytes = 0;
    int w = 0, h = 0, bits = 0;
    dng_MetaData meta{};
    ASSERT_EQ(dng_Read(at("snap0000.dng").c_str(), &pixels, &bytes, &w, &h, &bits, &meta), 0);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(bits, 10);
    std::vector<uint8_t> out(static_cast<uint8_t *>(pixels), static_cast<uint8_t *>(pixels) + bytes);
    free(pixels);
    // Sample 64 * 20 + 11 = 1291 of the full frame, which holds 2012, must be the first one in the
    // file.
    EXPECT_EQ(sample16(out, 0), sample16(coded_frame16(64, 32), 64 * 20 + 11));
    unsigned pipePhase = static_cast<unsigned>(GetRawFileFacts(&rig.pipe, 0, 0).phase);
    EXPECT_EQ(meta.bayerPhase, pipePhase ^ 1u) << "an odd column flips bit 0 of the phase";
}

TEST_F(CaptureSave, JpegStreamIsSavedAsTheCamerasOwnBytes)
{
    std::vector<uint8_t> rgb(16 * 8 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 5);
    ASSERT_EQ(CreateJpegFile(at("camera.jpg").c_str(), 80, rgb.data(), 16, 8, 2), 0);
    std::string jpeg = read_file(at("camera.jpg"));
    std::vector<uint8_t> frame(jpeg.begin(), jpeg.end());
    // Sixteen zero bytes follow the stream, as a frame buffer may be longer than its JPEG. The
    // saved file must equal the stream without them.
    frame.resize(frame.size() + 16, 0);
    rig.sensor.width = 16;
    rig.sensor.height = 8;
    rig.sensor.image_type = MI_JPEG;
    hold(frame);
    rig.pipe.SetState(SAVE_JPEG, 1);
    capture->SaveImage();
    EXPECT_EQ(read_file(at("snap0000.jpg")), jpeg);
    EXPECT_EQ(capture->m_strSavedFiles, "snap0000.jpg\n");
}

// An ITX holds two bytes a pixel: a stream longer than that is not cut
// short, by a still or by SAVE_IMAGE.
TEST_F(CaptureSave, JpegStreamLongerThanAnItxHoldsIsNotWrittenAsOne)
{
    std::vector<uint8_t> rgb(16 * 8 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 5);
    ASSERT_EQ(CreateJpegFile(at("camera.jpg").c_str(), 80, rgb.data(), 16, 8, 2), 0);
    std::string jpeg = read_file(at("camera.jpg"));
    // The case needs a stream of more than 2 * 16 * 8 = 256 bytes; this stops the test if the
    // encoder ever makes a shorter one.
    ASSERT_GT(jpeg.size(), 2u * 16 * 8);
    std::vector<uint8_t> frame(jpeg.begin(), jpeg.end());
    rig.sensor.width = 16;
    rig.sensor.height = 8;
    rig.sensor.image_type = MI_JPEG;
    hold(frame);
    rig.pipe.SetState(SAVE_ITX, 1);
    // A format that cannot hold the image is skipped and noted in the list; the save itself still
    // answers 1.
    EXPECT_EQ(capture->SaveImage(), 1);
    EXPECT_EQ(capture->m_strSavedFiles,
              "snap0000.itx not written: ITX holds a JPEG stream as two bytes a pixel, and this one is longer\n");
    EXPECT_FALSE(fs::exists(at("snap0000.itx")));
    EXPECT_EQ(mi_WriteRawImage("s.itx", frame.data(), static_cast<unsigned>(frame.size()), 16, 8, 16, 32, 0, nullptr,
                               dir.path().c_str(), MI_JPEG),
              7);
    EXPECT_FALSE(fs::exists(at("s.itx")));
}

TEST_F(CaptureSave, PostViewIsSavedFromTheFrameUnderItsLetter)
{
    bayer10(8, 6);
    std::vector<uint8_t> frame = coded_frame16(8, 6);
    // A 2 x 2 post-view of 16-bit pixels after the image.
    std::vector<uint8_t> postview = {1, 2, 3, 4, 5, 6, 7, 8};
    // Six bytes go between the image and the post-view pixels: a two-byte mark, then 2 and 2 as
    // little-endian words, which match its size. They must not reach either file: the main image
    // stays 96 bytes and the post-view 8.
    frame.insert(frame.end(), {0xFF, 0xBA, 2, 0, 2, 0});
    frame.insert(frame.end(), postview.begin(), postview.end());
    // hold allocates new arrays without freeing the old ones, so the frame made by bayer10 has to
    // go first.
    free(capture->m_ppFrames[0]);
    free(capture->m_ppFrames);
    free(capture->m_pnFrameBytes);
    hold(frame);
    rig.record.stream_mask = 3;
    rig.record.postview_type = MI_RGB565;
    rig.pipe.SetState(SAVE_RAW, 1);
    capture->SaveImage();
    EXPECT_EQ(capture->m_strSavedFiles, "snap0000.raw\nsnap0000-b.raw\n");
    EXPECT_EQ(read_file(at("snap0000.raw")).size(), 8u * 6 * 2);
    EXPECT_EQ(read_file(at("snap0000-b.raw")), std::string(postview.begin(), postview.end()));
}

TEST_F(CaptureSave, NoPostViewInTheFrameSavesOnlyTheMainImage)
{
    bayer10(8, 6);
    // The mask announces two streams, but the frame ends after the main image. That is no error:
    // the list just lacks the post-view.
    rig.record.stream_mask = 3;
    rig.pipe.SetState(SAVE_RAW, 1);
    capture->SaveImage();
    EXPECT_EQ(capture->m_strSavedFiles, "snap0000.raw\n");
}

TEST_F(CaptureSave, DngMetadataHasNoSerialWithoutAFuseReport)
{
    dng_MetaData meta;
    CStdStr<char> model, serial;
    CreateDngMetadata(meta, &rig.pipe, rig.cam, model, serial, 0, 0);
    EXPECT_STREQ(meta.serialNumber, "");
    EXPECT_STREQ(meta.make, "Norvane");
}

// The black level in raw units and the phase of the saved rectangle's corner.
TEST_F(CaptureSave, DngMetadataScalesTheBlackLevelAndFollowsTheCorner)
{
    bayer10(64, 32);
    rig.pipe.SetState(BITDEPTH_DECOMP, 10);
    rig.pipe.SetState(TRUE_BLACK_ENABLE, 1);
    // The raw level comes to 42 * 1024 / 256 = 168, with 1024 the range of 10-bit samples; at a
    // scale of 1024 it would stay 42.
    rig.pipe.SetState(TRUE_BLACK_SCALE, 256);
    rig.pipe.SetState(TRUE_BLACK_LEVEL, 42);
    unsigned phase = static_cast<unsigned>(GetRawFileFacts(&rig.pipe, 0, 0).phase);
    // The flip is the corner's parity: bit 0 from x and bit 1 from y. So (1, 1) flips both bits,
    // 3, and (2, 2) none.
    const struct {
        int x, y;
        unsigned flip;
    } corners[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3}, {2, 2, 0}};
    for (auto c : corners) {
        dng_MetaData meta;
        CStdStr<char> model, serial;
        CreateDngMetadata(meta, &rig.pipe, rig.cam, model, serial, c.x, c.y);
        EXPECT_DOUBLE_EQ(meta.blackLevel, 168.0);
        EXPECT_EQ(meta.bayerPhase, phase ^ c.flip) << c.x << "," << c.y;
    }
}

struct SaveCornerCase {
    int phase, x, y;
};

void PrintTo(const SaveCornerCase &c, std::ostream *os)
{
    *os << "phase " << c.phase << " from " << c.x << "," << c.y;
}

class SaveCorner : public CaptureSave, public ::testing::WithParamInterface<SaveCornerCase> {};

// The raw file of a rectangle plays back, through its side file, in the
// phase of the rectangle's first pixel: the phase its DNG states.
TEST_P(SaveCorner, SideFileNamesThePhaseOfTheFirstStoredPixel)
{
    const SaveCornerCase c = GetParam();
    bayer10(64, 32);
    // The phase comes from the record when AUTO_OFFSET is on, and the update carries it into the
    // pipeline; the assertion makes sure of that before the corner is tested.
    rig.record.bayer_pattern = c.phase;
    rig.pipe.SetState(AUTO_OFFSET, 1);
    rig.pipe.Update(true);
    ASSERT_EQ(GetRawFileFacts(&rig.pipe, 0, 0).phase, c.phase);
    for (TState s : {SAVE_RAW, SAVE_TXT, SAVE_DNG})
        rig.pipe.SetState(s, 1);
    capture->m_rcSave = tagRECT{c.x, c.y, c.x + 20, c.y + 10};
    capture->SaveImage();
    void *pixels = nullptr;
    unsigned bytes = 0;
    int w = 0, h = 0, bits = 0;
    dng_MetaData meta{};
    ASSERT_EQ(dng_Read(at("snap0000.dng").c_str(), &pixels, &bytes, &w, &h, &bits, &meta), 0);
    free(pixels);
    // The parity of y flips bit 1 and that of x bit 0. From (3, 5) phase 0 becomes 0 ^ 2 ^ 1 = 3;
    // from (11, 20) phase 1 becomes 0; from (10, 21) phase 3 becomes 1.
    const unsigned own = static_cast<unsigned>(c.phase ^ ((c.y & 1) << 1) ^ (c.x & 1));
    EXPECT_EQ(meta.bayerPhase, own);
    ImageCamera played(at("snap0000.raw"));
    ASSERT_NE(played.cam, nullptr);
    EXPECT_EQ(played.sensor()->width, 20u);
    EXPECT_EQ(played.image()->regs[2], own) << "the phase the raw file plays with";
}

INSTANTIATE_TEST_SUITE_P(Corners, SaveCorner,
                         ::testing::Values(SaveCornerCase{0, 0, 0}, SaveCornerCase{0, 1, 0}, SaveCornerCase{0, 0, 1},
                                           SaveCornerCase{0, 3, 5}, SaveCornerCase{1, 11, 20},
                                           SaveCornerCase{2, 11, 20}, SaveCornerCase{3, 10, 21},
                                           SaveCornerCase{1, 2, 2}));

TEST_F(CaptureSave, BayerFrameIsSavedAsTheRawStagesLeaveIt)
{
    bayer10(640, 480);
    std::vector<uint8_t> frame = coded_frame16(640, 480);
    CCapture &c = *capture;
    // The raw stages work in this buffer, which must hold a full frame. InitBuffers is not called
    // here, so the test allocates it.
    c.m_nWorkSize = static_cast<int>(frame.size());
    c.m_pWork = static_cast<unsigned char *>(calloc(frame.size(), 1));
    rig.pipe.SetState(UNSWIZZLE_MODE, 2);
    rig.pipe.SetState(SAVE_RAW, 1);
    // What the unswizzling stage makes of the frame.
    std::vector<uint8_t> expected(frame.size());
    // ConvertBayerUnswizzled is called directly here, so the byte counts of the frame and the work
    // area are set by hand first.
    rig.pipe.m_nFrameBytes = rig.pipe.m_nWorkBytes = static_cast<unsigned>(frame.size());
    ASSERT_TRUE(rig.pipe.ConvertBayerUnswizzled(frame.data(), expected.data()));
    // If the stage left the frame as it was, the comparison below would pass without any
    // conversion.
    ASSERT_NE(expected, frame);
    c.SaveImage();
    std::string saved = read_file(at("snap0000.raw"));
    EXPECT_EQ(saved, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(memcmp(c.m_ppFrames[0], frame.data(), frame.size()), 0) << "the captured frame stays";

    // An averaged still holds the normalised data already.
    rig.pipe.SetState(STILL_CAPTURE_AVERAGE, 1);
    // A second pass through the raw stages would scramble the averaged samples: this file must
    // equal the held frame although UNSWIZZLE_MODE is still 2.
    c.SaveImage();
    saved = read_file(at("snap0001.raw"));
    EXPECT_EQ(saved, std::string(frame.begin(), frame.end()));
}

// A stereo still of cameras of odd width is saved with both cameras whole,
// the second one's samples right after the first one's in every row, and
// plays back as it was saved.
TEST_F(CaptureSave, StereoStillOfOddWidthKeepsBothCamerasWhole)
{
    // Each camera has 321 columns, so a row has 642 samples and the second camera starts at the
    // odd column 321. Code that rounds to even pairs would lose or move a column.
    const int cameraWidth = 321, w = 2 * cameraWidth, h = 4;
    bayer10(w, h);
    ASSERT_TRUE(rig.pipe.Update(false));
    CCapture &c = *capture;
    std::vector<uint8_t> frame(size_t(w) * h * 2), expected(frame.size());
    // Stores one sample low byte first. The parameter at counts samples, not bytes, and hides the
    // fixture's at() inside the lambda.
    auto put = [](std::vector<uint8_t> &v, size_t at, int sample) {
        v[2 * at] = uint8_t(sample & 0xFF);
        v[2 * at + 1] = uint8_t(sample >> 8);
    };
    for (int y = 0; y < h; ++y)
        for (int k = 0; k < cameraWidth; ++k) {
            // One camera counts up from 1 to 324, the other down from 1023 to 700. The ranges do
            // not meet and stay within 10 bits, so a swapped or lost column shows.
            const int a = 1 + k + y, b = 1023 - k - y; // the two cameras' samples, interleaved
            put(frame, size_t(y) * w + 2 * k, a);
            put(frame, size_t(y) * w + 2 * k + 1, b);
            put(expected, size_t(y) * w + k, a);
            put(expected, size_t(y) * w + cameraWidth + k, b);
        }
    ASSERT_EQ(c.m_nFrameSize, static_cast<int>(frame.size()));
    memcpy(c.m_ppFrames[0], frame.data(), frame.size());
    c.m_nWorkSize = static_cast<int>(frame.size());
    c.m_pWork = static_cast<unsigned char *>(calloc(frame.size(), 1));
    rig.pipe.SetState(STEREO_COLWISE, 1);
    rig.pipe.SetState(SAVE_RAW, 1);
    rig.pipe.SetState(SAVE_TXT, 1);
    c.SaveImage();
    const std::string saved = read_file(at("snap0000.raw"));
    EXPECT_EQ(saved, std::string(expected.begin(), expected.end()));
    ImageCamera played(at("snap0000.raw"));
    ASSERT_NE(played.cam, nullptr);
    std::vector<uint8_t> out;
    ASSERT_EQ(played.grab(out), 0);
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + expected.size()), expected);
}

TEST_F(CaptureSave, StartingAStillEmptiesTheListAndBlinkDetectionKeepsTwoFrames)
{
    rig.sensor.buffer_size = 640 * 480 * 2;
    capture->m_strSavedFiles = "old.raw\n";
    rig.pipe.SetState(NUM_CAPTURE_FRAMES, 5);
    // With blink detection on, the five captured frames share two buffers: frames asked for and
    // buffers held are separate counts.
    rig.record.blink_detect = 1;
    ASSERT_EQ(capture->StartSnapshot(0, nullptr), 0);
    EXPECT_EQ(capture->m_strSavedFiles, "");
    EXPECT_EQ(capture->m_nCaptureFrames, 5);
    EXPECT_EQ(capture->m_nFrameBuffers, 2);
}

TEST_F(CaptureSave, ColourFormatsComeFromTheColourImageInTheirByteOrder)
{
    bayer10(4, 2);
    for (TState s : {SAVE_JPEG, SAVE_24BPP_BMP, SAVE_RAW_PNG, SAVE_PNG, SAVE_DNG, SAVE_48BPP_COLOR_TIFF})
        rig.pipe.SetState(s, 1);
    // No colour image exists yet. The DNG and the raw PNG come from the Bayer samples and are
    // written; the four colour formats are listed with the reason, and the number 0000 is used up.
    capture->SaveImage();
    const std::string why = " not written: the pipeline's \"RGB (Pattern Recognition)\" filter made no colour "
                            "image of this still\n";
    EXPECT_EQ(std::string(capture->m_strSavedFiles), "snap0000.dng\nsnap0000_raw.png\nsnap0000.bmp" + why +
                                                         "snap0000.tif" + why + "snap0000.png" + why + "snap0000.jpg" +
                                                         why)
        << "no colour image yet";

    // Blue, green, red, unused per pixel; pixel i of row r holds (r * 4 + i).
    CCapture &c = *capture;
    c.m_nColorSize = 4 * 4 * 2;
    c.m_pColor = static_cast<unsigned char *>(malloc(static_cast<size_t>(c.m_nColorSize)));
    for (int p = 0; p < 8; ++p) {
        unsigned char *px = c.m_pColor + 4 * p;
        px[0] = static_cast<unsigned char>(10 + p), px[1] = static_cast<unsigned char>(20 + p);
        px[2] = static_cast<unsigned char>(30 + p), px[3] = 0;
    }
    c.m_nColorWidth = 4;
    c.m_nColorHeight = 2;
    c.m_nColor16Size = 6 * 4 * 2;
    c.m_nColor16Width = 4;
    c.m_nColor16Height = 2;
    c.m_pColor16 = static_cast<unsigned short *>(calloc(4 * 2 * 3, sizeof(unsigned short)));
    // 4321 is 0x10E1, a first sample that the 8-bit image cannot give; it is looked for in the
    // TIFF below.
    c.m_pColor16[0] = 4321;
    // Needed beside the buffer: without this flag the 48-bit image counts as not made.
    c.m_bColor16Made = true;
    rig.pipe.SetState(ICC_PROFILE, 1);
    capture->m_strSavedFiles.clear();
    capture->SaveImage();
    EXPECT_EQ(std::string(capture->m_strSavedFiles), "snap0001.dng\nsnap0001_raw.png\nsnap0001.bmp\n"
                                        "snap0001.icm\nsnap0001.tif\nsnap0001.png\nsnap0001.jpg\n");
    EXPECT_TRUE(g_messages.empty());

    std::string bmp = read_file(at("snap0001.bmp"));
    // 54 header bytes and two rows of 4 * 3 = 12 bytes, which need no padding to a multiple of
    // four.
    ASSERT_EQ(bmp.size(), 54u + 2 * 12u);
    // The bottom row starts with pixel 4, whose bytes 14, 24 and 34 are 0E, 18 and 22 in hex.
    EXPECT_EQ(bmp.substr(54, 3), std::string("\x0E\x18\x22", 3)) << "bottom row first, blue first";

    std::string tif = read_file(at("snap0001.tif"));
    ASSERT_GT(tif.size(), 280u + 48u);
    // 8 header bytes, a 2-byte count, 16 entries of 12 bytes and a 4-byte link make 206, where the
    // values too long for the directory begin.
    EXPECT_EQ(tif.substr(206, 2), std::string("\x10\x00", 2)) << "16 bits from the 48-bit colour image";
    EXPECT_EQ(tif.substr(252, 2), std::string("\xE1\x10", 2)) << "after a 16-entry directory";
    EXPECT_EQ(read_file(at("snap0001.icm")).size(), 2628u);

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, at("snap0001.png").c_str()));
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(png.width, 4u);
    // The colour buffer's first pixel is 10, 20, 30 in blue, green, red order, so the PNG must
    // give it turned round.
    EXPECT_EQ(std::vector<unsigned char>(rgb.begin(), rgb.begin() + 3), (std::vector<unsigned char>{30, 20, 10}));
    EXPECT_EQ(read_file(at("snap0001.jpg")).substr(0, 2), "\xFF\xD8");
}

// A grab fills the frame size even into the averaging frame.
struct SkipCase {
    TState format;
    const char *line; // what the list of saved files says instead of the file
    int type = MI_YCBCR;
};

void PrintTo(const SkipCase &c, std::ostream *os)
{
    *os << c.line;
}

class SkippedFormat : public CaptureSave, public ::testing::WithParamInterface<SkipCase> {};

// A ticked format that cannot hold the camera's images is named with the
// reason, and the description lists no file that is not there.
TEST_P(SkippedFormat, IsNamedWithItsReasonAndNotDescribed)
{
    const SkipCase &c = GetParam();
    rig.sensor.width = 4;
    rig.sensor.height = 2;
    rig.sensor.image_type = static_cast<mi_u32>(c.type);
    // Four bytes a pixel, so that the types with more than 16 bits a sample have a full frame too.
    hold(std::vector<uint8_t>(4 * 2 * 4, 0x80));
    capture->m_rcSave = tagRECT{0, 0, 4, 2};
    rig.pipe.SetState(SAVE_TXT, 1);
    rig.pipe.SetState(c.format, 1);
    EXPECT_EQ(capture->SaveImage(), 1);
    EXPECT_EQ(std::string(capture->m_strSavedFiles), std::string("snap0000_info.txt\n") + c.line + "\n");
    // One file, the description: the skipped format leaves neither a partial nor a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
    std::string info = read_file(at("snap0000_info.txt"));
    EXPECT_EQ(info.find(".DNG"), std::string::npos);
    EXPECT_EQ(info.find("Raw Bayer"), std::string::npos);
    EXPECT_TRUE(g_messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    YCbCr, SkippedFormat,
    ::testing::Values(SkipCase{SAVE_CCR, "snap0000.ccr not written: CCR holds Bayer images only"},
                      SkipCase{SAVE_DXR, "snap0000.dxr not written: DXR holds Bayer images only"},
                      SkipCase{SAVE_DNG, "snap0000.dng not written: DNG holds Bayer images only"},
                      SkipCase{SAVE_RAW_PNG, "snap0000_raw.png not written: the raw PNG holds Bayer images only"},
                      SkipCase{SAVE_RAW_JPEG, "snap0000.jpg not written: the camera sends no JPEG images"}));
// A stereo pair is two mosaics side by side; the pipeline's signed types
// may hold negative samples.
INSTANTIATE_TEST_SUITE_P(
    StereoAndSigned, SkippedFormat,
    ::testing::Values(SkipCase{SAVE_CCR, "snap0000.ccr not written: CCR holds no stereo pairs", MI_BAYER_STEREO},
                      SkipCase{SAVE_DXR, "snap0000.dxr not written: DXR holds no stereo pairs", MI_BAYER_STEREO},
                      SkipCase{SAVE_DNG, "snap0000.dng not written: DNG holds no signed samples", MI_BAYER_S12},
                      SkipCase{SAVE_CCR, "snap0000.ccr not written: CCR holds no signed samples", MI_BAYER_S24}));
// Their samples are 16 bits at most.
INSTANTIATE_TEST_SUITE_P(
    TwentyBitBayer, SkippedFormat,
    ::testing::Values(SkipCase{SAVE_DNG, "snap0000.dng not written: DNG holds at most 16 bits a sample", MI_BAYER_20},
                      SkipCase{SAVE_RAW_PNG, "snap0000_raw.png not written: the raw PNG holds at most 16 bits a sample",
                               MI_BAYER_20}));

// The two kinds of demonstration camera: a raw Bayer sensor and one whose
// processor sends YCbCr; neither sends JPEG images.
struct DemoCamera {
    const char *name;
    int type;
    const char *tiff; // how the description names the colour TIFF
    uint16_t sampleBits;  // what the TIFF holds
};

void PrintTo(const DemoCamera &c, std::ostream *os)
{
    *os << c.name;
}

class DemoCameraSave : public CaptureSave, public ::testing::WithParamInterface<DemoCamera> {
  protected:
    // A 4 x 2 still with the colour images the pipeline made of it.
    void still()
    {
        const int w = 4, h = 2;
        rig.sensor.width = w;
        rig.sensor.height = h;
        rig.sensor.image_type = static_cast<mi_u32>(GetParam().type);
        hold(std::vector<uint8_t>(w * h * 2, 0x40));
        capture->m_rcSave = tagRECT{0, 0, w, h};
        CCapture &c = *capture;
        c.m_nColorWidth = w;
        c.m_nColorHeight = h;
        c.m_nColorSize = 4 * w * h;
        c.m_pColor = static_cast<unsigned char *>(calloc(static_cast<size_t>(c.m_nColorSize), 1));
        c.m_nColor16Size = 6 * w * h;
        c.m_nColor16Width = w;
        c.m_nColor16Height = h;
        c.m_pColor16 = static_cast<unsigned short *>(calloc(static_cast<size_t>(3 * w * h), sizeof(unsigned short)));
        c.m_bColor16Made = true;
    }
};

// Ticked beside the encoded JPEG, the camera's own JPEG is not passed over
// in silence either.
TEST_P(DemoCameraSave, HardwareJpegBesideTheEncodedOneIsTold)
{
    still();
    rig.pipe.SetState(SAVE_JPEG, 1);
    rig.pipe.SetState(SAVE_RAW_JPEG, 1);
    EXPECT_EQ(capture->SaveImage(), 1);
    // Both formats share the name snap0000.jpg. The encoded one is written, and the second line
    // explains why it is not the camera's own.
    EXPECT_EQ(std::string(capture->m_strSavedFiles),
              "snap0000.jpg\nsnap0000.jpg is encoded from the colour image: the camera sends no JPEG images\n");
    EXPECT_EQ(read_file(at("snap0000.jpg")).substr(0, 2), "\xFF\xD8");
    EXPECT_TRUE(g_messages.empty());
}

// A save that fails still says which ticked formats the camera cannot give.
TEST_P(DemoCameraSave, FailedSaveNamesTheHardwareJpegItCouldNotWrite)
{
    DiskRig disk;
    still();
    rig.pipe.SetState(SAVE_TXT, 1);
    rig.pipe.SetState(SAVE_RAW_JPEG, 1);
    DiskRig::createError = EROFS;
    EXPECT_EQ(capture->SaveImage(), 0);
    ASSERT_EQ(g_messages.size(), 1u);
    // One text carries three parts: the failed file with the system's reason, the files given up,
    // and the ticked format that could not have been written anyway.
    EXPECT_EQ(g_messages[0], "Error creating file " + at("snap0000_info.txt") + ": " + strerror(EROFS) +
                                 "\nNone of the snapshot's files were written: "
                                 "snap0000_info.txt\nsnap0000.jpg not written: the camera sends no JPEG images");
    EXPECT_TRUE(capture->m_strSavedFiles.empty());
}

// The side file describes the colour TIFF that was written.
TEST_P(DemoCameraSave, DescriptionGivesTheColourTiffsDepth)
{
    still();
    rig.pipe.SetState(SAVE_TXT, 1);
    rig.pipe.SetState(SAVE_48BPP_COLOR_TIFF, 1);
    ASSERT_EQ(capture->SaveImage(), 1);
    // The depth in the text and in the TIFF's own tag must agree: 48 bits a pixel for the Bayer
    // camera, 3 * 8 = 24 for the YCbCr one.
    EXPECT_NE(read_file(at("snap0000_info.txt")).find(std::string("//  .TIF file (") + GetParam().tiff + ")\n"),
              std::string::npos);
    TIFF *tif = TIFFOpen(at("snap0000.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t bits = 0;
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits), 1);
    TIFFClose(tif);
    EXPECT_EQ(bits, GetParam().sampleBits);
}

// A colour image the pipeline did not make (its filter refused the still)
// leaves the buffer as it was: no file is written of it, and the list says
// so. The 8-bit TIFF of a camera that is not Bayer comes from the 8-bit image.
TEST_P(DemoCameraSave, ColourImagesThePipelineDidNotMakeAreNotSaved)
{
    still();
    rig.pipe.SetState(SAVE_48BPP_COLOR_TIFF, 1);
    // The buffer stays allocated with its old contents; the flag alone tells that they do not
    // belong to this still.
    capture->m_bColor16Made = false;
    ASSERT_EQ(capture->SaveImage(), 1);
    // The Bayer camera's TIFF needs the 48-bit image and is skipped. The YCbCr camera's TIFF comes
    // from the 8-bit image, which still() provides, so it is written.
    if (GetParam().sampleBits == 16) {
        EXPECT_EQ(std::string(capture->m_strSavedFiles),
                  "snap0000.tif not written: the pipeline made no 48-bit colour image of this still\n");
        EXPECT_FALSE(fs::exists(at("snap0000.tif")));
    } else {
        EXPECT_EQ(std::string(capture->m_strSavedFiles), "snap0000.tif\n");
    }

    for (TState s : {SAVE_JPEG, SAVE_24BPP_BMP, SAVE_PNG})
        rig.pipe.SetState(s, 1);
    rig.pipe.SetState(CAPTURE_MODE, 4);
    std::vector<unsigned char> stale(static_cast<size_t>(capture->m_nColorSize), 0x55);
    // A null image is how the filter's refusal arrives. After it the 8-bit image counts as not
    // made, and the capture mode moves from 4 to 9.
    capture->CaptureColorImage(nullptr, 4, 2, 4, static_cast<unsigned>(stale.size()));
    EXPECT_EQ(rig.pipe.GetState(CAPTURE_MODE), 9) << "the still goes on to its review";
    capture->m_strSavedFiles.clear();
    ASSERT_EQ(capture->SaveImage(), 1);
    const std::string why = " not written: the pipeline's \"RGB (Pattern Recognition)\" filter made no colour "
                            "image of this still\n";
    // The four colour formats are refused now, for both cameras, and the filter is named as the
    // cause even where the 48-bit image is missing as well.
    EXPECT_EQ(std::string(capture->m_strSavedFiles),
              "snap0001.bmp" + why + "snap0001.tif" + why + "snap0001.png" + why + "snap0001.jpg" + why);
    EXPECT_TRUE(g_messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoCameraSave,
                         ::testing::Values(DemoCamera{"RawBayer", MI_BAYER_10, "RGB 48Bpp", 16},
                                           DemoCamera{"ProcessorYCbCr", MI_YCBCR, "RGB 24Bpp", 8}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CaptureSave, AveragingFrameHoldsAWholeGrabWhenTheWorkBufferIsSmaller)
{
    rig.sensor.width = 8;
    rig.sensor.height = 6;
    rig.sensor.pixel_bytes = 2;
    rig.sensor.image_type = MI_BAYER_10;
    // The buffer size is far above the picture's 8 * 6 * 2 = 96 bytes, which makes the work buffer
    // smaller than a frame.
    rig.sensor.buffer_size = 4096;
    rig.pipe.SetState(STILL_CAPTURE_AVERAGE, 1);
    rig.pipe.SetState(NUM_CAPTURE_FRAMES, 2);
    capture->InitBuffers();
    ASSERT_GT(capture->m_nFrameBuffers, 0);
    ASSERT_LT(capture->m_nWorkSize, capture->m_nFrameSize);
    // Fills the whole first frame, as a grab would. An averaging frame allocated at the work
    // buffer's size would be overrun here.
    memset(capture->m_ppFrames[0], 0x5A, static_cast<size_t>(capture->m_nFrameSize));
    unsigned char *frame = nullptr;
    unsigned bytes = 0;
    ASSERT_EQ(capture->CurrentFrame(frame, bytes), 1);
    EXPECT_EQ(bytes, 4096u);
}

TEST_F(CaptureSave, FileErrorNamesTheFileAndOffersCancel)
{
    // Code 3 gives the writing text and code 2 the creating text, and both are answered with 1.
    // Code 5 comes back unchanged without a message, and code 0, success, answers 1. The low bit
    // of the flags, 0x31 against 0x30, adds the line about Cancel.
    EXPECT_EQ(capture->FileError(3, "x.raw", 0x30), 1);
    EXPECT_EQ(capture->FileError(2, "y.raw", 0x31), 1);
    EXPECT_EQ(capture->FileError(5, "z.ccr", 0x30), 5);
    EXPECT_EQ(capture->FileError(0, "ok.raw", 0x30), 1);
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0], "Error writing to file x.raw");
    EXPECT_EQ(g_messages[1], "Error creating file y.raw\n\nClick OK to continue, or Cancel to stop.");
}

// A write that fails part-way is shown, leaves no file and is not listed.
TEST_F(CaptureSave, FailedWriteIsShownAndNotListed)
{
    bayer10(64, 64);
    rig.pipe.SetState(SAVE_RAW, 1);
    // The child's 1000-byte file limit cuts the 64 * 64 * 2 = 8192-byte raw file. Messages and the
    // list change in the child's memory alone, so they are checked there and come back as 0 for
    // good; -1 would mean the child did not end normally.
    int shown = with_small_file_limit([&] {
        bool ok = capture->SaveImage() == 0;
        ok = ok && g_messages.size() == 1 &&
             g_messages[0] == "Error writing to file " + at("snap0000.raw") + ": " + strerror(EFBIG) +
                                  "\nNone of the snapshot's files were written: snap0000.raw";
        return ok && capture->m_strSavedFiles.empty() ? 0 : 1;
    });
    EXPECT_EQ(shown, 0);
    // The folder is shared with the child, so this sees whether a partial or temporary file was
    // left.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The names the safe files were written under first, in order.
std::vector<std::string> g_opened;
int open_logged(const char *path, int flags, mode_t mode)
{
    g_opened.emplace_back(path);
    return ::open(path, flags, mode);
}
const SafeFileCalls kLoggedOpens = {open_logged, ::write, ::fsync, ::close, ::rename};

// No UTF-8 character is cut.
bool whole_utf8(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: E2, as in the euro sign, means 3. A continuation byte,
        // 80 to BF, cannot start a character and gives 0, as after a cut at the front.
        size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

class LongNames : public CaptureSave, public ::testing::WithParamInterface<const char *> {
  protected:
    void SetUp() override
    {
        CaptureSave::SetUp();
        g_opened.clear();
        SetSafeFileCalls(&kLoggedOpens);
    }
    // A null pointer brings the system's own calls back; otherwise later tests would keep logging.
    void TearDown() override { SetSafeFileCalls(nullptr); }
    // A base name of letters that makes a numbered raw file of `bytes` bytes.
    std::string base(size_t bytes) const
    {
        const std::string letter = GetParam();
        std::string name;
        // Eight bytes are kept for '0000.raw'. With 201 bytes and a 3-byte letter, 193 remain: 64
        // letters fill 192 and one 'n' makes up the rest, so no letter is split.
        while (name.size() + letter.size() <= bytes - 8)
            name += letter;
        return name + std::string(bytes - 8 - name.size(), 'n');
    }
};

// Every name up to the folder's limit saves, under a temporary name within
// it that cuts no letter; one byte more is refused with the system's reason.
TEST_P(LongNames, SaveUpToTheFoldersLimit)
{
    bayer10(4, 2);
    rig.pipe.SetState(SAVE_RAW, 1);
    // From 200 to 255 there are 56 lengths, each with its own base name and so numbered 0000,
    // which gives the 56 files counted below.
    for (size_t bytes = 200; bytes <= 255; ++bytes) {
        SCOPED_TRACE(bytes);
        g_messages.clear();
        g_opened.clear();
        capture->m_strCaptureFile = at(base(bytes));
        EXPECT_EQ(capture->SaveImage(), 1);
        EXPECT_EQ(g_messages, std::vector<std::string>{});
        EXPECT_TRUE(fs::exists(at(base(bytes) + "0000.raw")));
        // One open per save, and its name is that of the temporary file. Whatever makes the name
        // temporary must not push it past 255 bytes, even when the final name has used them all.
        ASSERT_EQ(g_opened.size(), 1u);
        const std::string temp = g_opened[0].substr(g_opened[0].rfind('/') + 1);
        EXPECT_LE(temp.size(), 255u);
        EXPECT_TRUE(whole_utf8(temp)) << temp;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 56);

    const std::string tooLong = base(256) + "0000.raw";
    capture->m_strCaptureFile = at(base(256));
    g_messages.clear();
    EXPECT_EQ(capture->SaveImage(), 0);
    EXPECT_EQ(g_messages,
              std::vector<std::string>{"Error creating file " + at(tooLong) + ": " + strerror(ENAMETOOLONG) +
                                       "\nNone of the snapshot's files were written: " + tooLong});
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 56);
}

INSTANTIATE_TEST_SUITE_P(Letters, LongNames, ::testing::Values("n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // A test name may hold just letters, digits and underscores, so the
                             // letter appears by its length in bytes, 1 to 4.
                             return "Utf8Bytes" + std::to_string(strlen(info.param));
                         });

struct FailureCase {
    const char *name;
    bool full;       // the disk fills part-way through the CCR; else no file can be created
    const char *cause; // the writer's text
    const char *file;  // the file it names
    int error;         // whose system text the message gives
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class SaveFailure : public CaptureSave, public ::testing::WithParamInterface<FailureCase> {
  protected:
    std::vector<std::string> contents(const std::vector<std::string> &names) const
    {
        std::vector<std::string> out;
        for (const std::string &n : names)
            out.push_back(read_file(at(n)));
        return out;
    }
    // A member, so the rig serves the first save too, with unlimited room; the test then sets the
    // failure for the second.
    DiskRig disk;
};

// A save that fails replaces none of the earlier snapshot's files, says so
// once with the system's reason, and lists nothing as written.
TEST_P(SaveFailure, OneMessageWithTheReasonAndTheEarlierStillKeptWhole)
{
    const FailureCase &c = GetParam();
    const std::vector<std::string> names = {"snap_info.txt", "snap.raw", "snap.ccr"};
    bayer10(16, 8);
    capture->m_bAutoSave = false;
    for (TState s : {SAVE_TXT, SAVE_RAW, SAVE_CCR})
        rig.pipe.SetState(s, 1);
    ASSERT_EQ(capture->SaveImage(), 1);
    const std::vector<std::string> before = contents(names);
    // One changed byte makes the new still differ, so a replaced file would show in the
    // comparison.
    capture->m_ppFrames[0][0] ^= 0x3F;
    const CStdStr<char> listed = capture->m_strSavedFiles;
    // The files are written in the order description, raw, CCR. The room takes the first two and
    // 10 bytes of the third, so the failure comes when two new files are already complete and
    // still must not replace the old ones.
    if (c.full)
        DiskRig::room = static_cast<long long>(before[0].size() + before[1].size() + 10);
    else
        DiskRig::createError = EROFS;

    EXPECT_EQ(capture->SaveImage(), 0);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], std::string(c.cause) + " " + at(c.file) + ": " + strerror(c.error) +
                                 "\nNone of the snapshot's files were written: " + "snap_info.txt, snap.raw, snap.ccr");
    EXPECT_EQ(contents(names), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 3);
    // The list still tells of the first save, whose files are the ones in the folder.
    EXPECT_EQ(capture->m_strSavedFiles, listed);
}

INSTANTIATE_TEST_SUITE_P(Disks, SaveFailure,
                         ::testing::Values(FailureCase{"DiskFull", true, "Error writing to file", "snap.ccr", ENOSPC},
                                           FailureCase{"ReadOnlyFolder", false, "Error creating file", "snap_info.txt",
                                                       EROFS}),
                         [](const ::testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

TEST_F(CaptureSave, AFailedSaveKeepsItsNumberForTheNext)
{
    DiskRig disk;
    bayer10(4, 2);
    rig.pipe.SetState(SAVE_RAW, 1);
    ASSERT_EQ(capture->SaveImage(), 1);
    DiskRig::room = 0;
    EXPECT_EQ(capture->SaveImage(), 0);
    DiskRig::room = LLONG_MAX;
    ASSERT_EQ(capture->SaveImage(), 1);
    // The failed save was aiming at 0001 and did not use it up, so there is no gap.
    EXPECT_TRUE(fs::exists(at("snap0001.raw")));
    EXPECT_FALSE(fs::exists(at("snap0002.raw")));
}

// A crash after the rename must not leave a name whose data never reached the disk.
TEST_F(CaptureSave, EachFileIsSyncedBeforeItsNameIsGiven)
{
    DiskRig disk;
    bayer10(4, 2);
    rig.pipe.SetState(SAVE_RAW, 1);
    ASSERT_EQ(capture->SaveImage(), 1);
    // The log keeps the order of calls, and the search for an fsync stops at the rename, so a sync
    // that came later would not count.
    auto renamed = std::find(DiskRig::log.begin(), DiskRig::log.end(), "rename " + at("snap0000.raw"));
    ASSERT_NE(renamed, DiskRig::log.end());
    auto synced = std::find_if(DiskRig::log.begin(), renamed, [](const std::string &e) { return e.rfind("fsync", 0) == 0; });
    EXPECT_NE(synced, renamed);
}

// A signal may cut an open as it cuts a write: the open of the temporary
// name, and of a target that is a pipe (whose open waits for its reader),
// is made again, and the data arrive whole.
class InterruptedOpen : public ::testing::TestWithParam<bool> {};

TEST_P(InterruptedOpen, IsMadeAgainAndTheDataArrive)
{
    const bool pipe = GetParam();
    TempFolder dir;
    const std::string path = dir.path() + "/target";
    std::string arrived;
    std::thread reader;
    if (pipe) {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << strerror(errno);
        // Opening a pipe to read waits for a writer, so the reader needs its own thread or the
        // test would block itself.
        reader = std::thread([&] {
            std::ifstream in(path, std::ios::binary);
            arrived.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        });
    }
    DiskRig disk;
    // Two opens in a row fail with EINTR, so one retry is not enough.
    DiskRig::interrupted = 2;
    CSafeFile file;
    const bool opened = file.Open(path.c_str());
    EXPECT_TRUE(opened) << strerror(TakeSafeFileError());
    if (opened) {
        EXPECT_TRUE(file.Write("twelve bytes", 12));
        EXPECT_EQ(file.Commit(), 0);
    } else if (pipe) {
        // The reader waits for a writer: one comes and goes.
        ::close(::open(path.c_str(), O_WRONLY));
    }
    if (pipe) {
        // The join comes before arrived is read: it ends the reader's writes to it.
        reader.join();
    } else {
        std::ifstream in(path, std::ios::binary);
        arrived.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(arrived, opened ? "twelve bytes" : "");
}

INSTANTIATE_TEST_SUITE_P(Targets, InterruptedOpen, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "Pipe" : "RegularFile"); });

// What the still's snapshot-mode handler was given.
struct SnapshotCall {
    int on;
    double red, blue, shutter, delay;
};
std::vector<SnapshotCall> g_snapshotCalls;
// Tells record_snapshot_mode whether to add a register write; a still that adds none should keep
// no saved state.
bool g_snapshotWrites = true;
int g_restored = 0;

// Replaces the family's snapshot-mode handler and notes its arguments. The write made when
// switching on leaves the register list non-empty, which is what makes SetSnapshotRegisters keep
// the saved state.
void record_snapshot_mode(_mi_sensorControl_t *, int on, double red, double blue, double shutter, double delay,
                          mi_regList_t *list)
{
    g_snapshotCalls.push_back({on, red, blue, shutter, delay});
    if (on && g_snapshotWrites)
        misc_AppendRegListWrite(list, "FLASH", "", 1, 1);
}

std::vector<std::vector<double>> g_matrices;

void record_matrix(_mi_camera_t *, const double *matrix, mi_regList_t *)
{
    g_matrices.emplace_back(matrix, matrix + 9);
}

void *save_snapshot(_mi_sensorControl_t *)
{
    // The content does not matter, just that it is not null; restore_snapshot frees it.
    return malloc(16);
}

void restore_snapshot(_mi_sensorControl_t *, void **saved, mi_regList_t *)
{
    g_restored += *saved != nullptr;
    free(*saved);
    *saved = nullptr;
}

struct LampCase {
    int lamp;
    TState red, blue;
    bool matrix; // the lamp's white-balance matrix goes to the sensor
};

class SnapshotRegisters : public CaptureSave, public ::testing::WithParamInterface<LampCase> {
  protected:
    void SetUp() override
    {
        CaptureSave::SetUp();
        g_snapshotCalls.clear();
        g_snapshotWrites = true;
        g_restored = 0;
        g_matrices.clear();
        family.setSnapshotMode = record_snapshot_mode;
        family.saveSnapshot = save_snapshot;
        family.setBaseMatrix = record_matrix;
        family.restoreSnapshot = restore_snapshot;
        // The part the still roles route to this test's family.
        for (mi_u32 part = 1; part < 200 && !token; ++part)
            if (misc_routeFamily(MISC_ROLE_SNAPSHOT_MODE, part) != MISC_NO_FAMILY &&
                misc_routeFamily(MISC_ROLE_SNAPSHOT_MODE, part) == misc_routeFamily(MISC_ROLE_SAVE_SNAPSHOT, part) &&
                misc_routeFamily(MISC_ROLE_SAVE_SNAPSHOT, part) == misc_routeFamily(MISC_ROLE_RESTORE_SNAPSHOT, part) &&
                misc_routeFamily(MISC_ROLE_RESTORE_SNAPSHOT, part) == misc_routeFamily(MISC_ROLE_SNAPSHOT_WB, part)) {
                // Takes the first part number whose four still roles lead to one same family, so a
                // single fake can answer them; the loop ends once token is set.
                token = misc_routeFamily(MISC_ROLE_SNAPSHOT_MODE, part);
                rig.sensor.sensor_type = part;
            }
        ASSERT_NE(token, MISC_NO_FAMILY);
        // Puts the handlers above in that family's place until TearDown resets it; the family must
        // be filled in before this.
        swap = std::make_unique<FakeFamily>(token, family);
        misc_CreateRegList(&list, 8);
    }
    void TearDown() override
    {
        misc_DestroyRegList(&list);
        swap.reset();
    }
    misc_family_t family{};
    std::unique_ptr<FakeFamily> swap;
    misc_family token = MISC_NO_FAMILY;
    mi_regList_t list{};
};

TEST_P(SnapshotRegisters, TheLampChoosesItsGainRatiosAndTheShutterTimesGoInSeconds)
{
    LampCase c = GetParam();
    rig.pipe.SetState(FLASH_LAMP, c.lamp);
    rig.pipe.SetState(c.red, 1024);
    rig.pipe.SetState(c.blue, 512);
    const double custom[9] = {1.5, -0.25, -0.25, -0.125, 1.25, -0.125, 0, -0.5, 1.5};
    // Lamp 1 uses the xenon matrix and the others the LED one. It is set for lamp 0 as well, so
    // that its absence there comes from the lamp and not from a missing matrix.
    rig.pipe.SetStateDoubles(c.lamp == 1 ? WB_CUSTOM_XENON : WB_CUSTOM_LED, 9, custom);
    // With this at 0 the shutter has its own time: 250000 microseconds become 0.25 s, and the
    // delay of 2000 becomes 0.002 s.
    rig.pipe.SetState(MECHANICAL_SHUTTER_SAME, 0);
    rig.pipe.SetState(MECHANICAL_SHUTTER_TIME, 250000);
    rig.pipe.SetState(MECHANICAL_SHUTTER_DELAY, 2000);
    capture->SetSnapshotRegisters(&list);
    ASSERT_EQ(g_snapshotCalls.size(), 1u);
    SnapshotCall call = g_snapshotCalls[0];
    EXPECT_EQ(call.on, 1);
    EXPECT_DOUBLE_EQ(call.red, 1.0) << "a gain state of 1024 is the ratio 1";
    EXPECT_DOUBLE_EQ(call.blue, 0.5);
    EXPECT_DOUBLE_EQ(call.shutter, 0.25);
    EXPECT_DOUBLE_EQ(call.delay, 0.002);
    if (c.matrix) {
        ASSERT_EQ(g_matrices.size(), 1u);
        EXPECT_EQ(g_matrices[0], std::vector<double>(custom, custom + 9));
    } else {
        EXPECT_TRUE(g_matrices.empty());
    }
    ASSERT_NE(capture->m_pSavedSnapshot, nullptr);
    // Makes the handler's off call and hands the saved state back; restore_snapshot frees it and
    // sets the pointer to null, so it cannot be restored twice.
    capture->RestoreSnapshotRegisters(&list);
    EXPECT_EQ(g_snapshotCalls.back().on, 0);
    EXPECT_EQ(g_restored, 1);
    EXPECT_EQ(capture->m_pSavedSnapshot, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Lamps, SnapshotRegisters,
                         ::testing::Values(LampCase{0, WB_LED_RED_GAIN, WB_LED_BLUE_GAIN, false},
                                           LampCase{1, WB_XENON_RED_GAIN, WB_XENON_BLUE_GAIN, true},
                                           LampCase{2, WB_LED_RED_GAIN, WB_LED_BLUE_GAIN, true}));

TEST_F(SnapshotRegisters, AStillThatWritesNothingKeepsNoSavedState)
{
    // No write goes into the list, so there is nothing to undo later and the saved state is
    // dropped. The test runs without a parameter, so GetParam must not be used here or in SetUp.
    g_snapshotWrites = false;
    rig.pipe.SetState(MECHANICAL_SHUTTER_SAME, 1);
    capture->SetSnapshotRegisters(&list);
    EXPECT_DOUBLE_EQ(g_snapshotCalls.at(0).shutter, 0.0) << "the shutter follows the exposure";
    EXPECT_EQ(capture->m_pSavedSnapshot, nullptr);
    capture->RestoreSnapshotRegisters(&list);
    EXPECT_EQ(g_restored, 0);
}

} // namespace
