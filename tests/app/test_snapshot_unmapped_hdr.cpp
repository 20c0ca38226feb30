// The frames whose filter is "HDR Pipeline" (the first filter of the 12- and
// 14-bit HDR and of the 20-bit mosaics, one a user may pick for a 16-bit
// one) have no tone mapper to make their colour image: the live view shows
// nothing of them rather than a buffer nobody filled, and a still of one
// completes with its raw files written and every colour file passed over as
// not written, none of them holding that buffer.
#include "demo_board_rig.h"

#include "image_fixtures.h"

#include "colorpipe/filter.h"
#include "colorpipe/raw_formats.h"
#include "devicelib/mi_modes.h"

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kUnmappedWidth = 32, kUnmappedHeight = 16;

struct UnmappedCase {
    const char *name;
    int type;
    const char *sideFormat; // the side file's format naming the HDR type, or null
    int filter;             // the filter row picked, -1 the type's first
};

void PrintTo(const UnmappedCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string unmapped_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SnapshotUnmappedHdr : public WindowTest, public ::testing::WithParamInterface<UnmappedCase> {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        const UnmappedCase &c = GetParam();
        int bits = 0, bytes = 0;
        ASSERT_TRUE(MosaicSampleFormat(c.type, bits, bytes));
        for (int i = 0; i < kUnmappedWidth * kUnmappedHeight; ++i) {
            const unsigned v = static_cast<unsigned>(i * 97 + 13) % (1u << bits);
            for (int b = 0; b < bytes; ++b)
                samples += static_cast<char>(v >> (8 * b));
        }
        const std::string base = dir.path().toStdString() + "/source";
        if (c.sideFormat)
            std::ofstream(base + "_info.txt") << "Format = " << c.sideFormat << "\n";
        ASSERT_EQ(CreateCcrFile((base + ".ccr").c_str(), reinterpret_cast<const unsigned char *>(samples.data()),
                                kUnmappedWidth, kUnmappedHeight, bits, c.type, 0, 0),
                  0);
        ASSERT_EQ(CApBase::DeviceProbe((base + ".ccr").c_str()), 0);
        window->StartCamera(0);
        ASSERT_NE(window->camera(), nullptr);
        // The HDR flag keeps the type the side file names when the stream
        // starts, as the sensor's own mode would.
        if (c.sideFormat)
            mi_setMode(cam(), MI_TAVU, 1);
        ASSERT_EQ(static_cast<int>(cam()->sensor->image_type), c.type);
        if (c.filter >= 0)
            pipe()->SetState(FILTER, c.filter);
    }
    _mi_camera_t *cam() const { return window->camera()->m_pCamera; }
    CColorPipe *pipe() const { return window->camera()->m_pColorPipe; }
    CDisplay *display() const { return window->camera()->m_pDisplay; }

    QTemporaryDir dir;
    std::string samples; // the file's mosaic
};

} // namespace

TEST_P(SnapshotUnmappedHdr, TheViewShowsNothingOfTheFrame)
{
    const CFrameCounter &shown = display()->m_DisplayFrames;
    window->onPlay();
    // the blank the window puts up when the stream starts
    ASSERT_NE(window->pixmapItem(), nullptr);
    const qint64 blank = window->pixmapItem()->pixmap().cacheKey();
    ASSERT_TRUE(app_rig::wait_until([&] { return display()->m_nFailedDemosaics >= 3 || shown.Frames() >= 3; }))
        << "no frame came through the pipeline";
    EXPECT_EQ(shown.Frames(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->pixmapItem()->pixmap().cacheKey(), blank) << "the window drew an image";
    // The display thread builds its filter as it runs: read once it ended.
    window->onStop();
    ASSERT_NE(pipe()->DisplayFilter(), nullptr);
    EXPECT_STREQ(pipe()->DisplayFilter()->m_Filter.name, "HDR Pipeline");
}

TEST_P(SnapshotUnmappedHdr, AStillKeepsItsRawFilesAndWritesNoColourFile)
{
    ASSERT_NO_FATAL_FAILURE(
        app_rig::save_still(window, dir.path() + "/still",
                            {SAVE_RAW, SAVE_CCR, SAVE_24BPP_BMP, SAVE_48BPP_COLOR_TIFF, SAVE_PNG, SAVE_JPEG}));
    CCapture *capture = display()->m_pCapture;
    const std::string why = " not written: the pipeline's \"HDR Pipeline\" filter made no colour image of this "
                            "still\n";
    EXPECT_EQ(std::string(capture->m_strSavedFiles), "still0000.raw\nstill0000.ccr\nstill0000.bmp" + why +
                                                         "still0000.tif" + why + "still0000.png" + why +
                                                         "still0000.jpg" + why);
    const std::string still = dir.path().toStdString() + "/still0000";
    for (const char *ext : {".bmp", ".tif", ".png", ".jpg"})
        EXPECT_FALSE(std::filesystem::exists(still + ext)) << ext;
    EXPECT_TRUE(unmapped_file(still + ".raw") == samples) << "the raw file holds another mosaic";
    ImageCamera reopened(still + ".ccr");
    ASSERT_NE(reopened.cam, nullptr);
    std::vector<uint8_t> frame;
    ASSERT_EQ(reopened.grab(frame), 0);
    ASSERT_GE(frame.size(), samples.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), frame.begin(), [](char a, uint8_t b) {
        return static_cast<uint8_t>(a) == b;
    })) << "the CCR holds another mosaic";
}

INSTANTIATE_TEST_SUITE_P(Types, SnapshotUnmappedHdr,
                         ::testing::Values(UnmappedCase{"Bayer12Hdr", MI_BAYER_12_HDR, "Bayer12 Tavu", -1},
                                           UnmappedCase{"Bayer14Hdr", MI_BAYER_14_HDR, "Bayer14 Tavu", -1},
                                           UnmappedCase{"Bayer20", MI_BAYER_20, nullptr, -1},
                                           // "HDR Pipeline" is the third filter of a 16-bit mosaic
                                           UnmappedCase{"Bayer16Picked", MI_BAYER_16, nullptr, 2}),
                         [](const ::testing::TestParamInfo<UnmappedCase> &info) {
                             return std::string(info.param.name);
                         });
