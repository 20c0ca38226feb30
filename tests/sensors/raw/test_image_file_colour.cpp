// An image file's own Bayer phase and black level, from its side file or
// its header, are in force from the moment the file opens as a camera: the
// sensor record holds them, the first frame through the colour pipe uses
// them, and a DNG saved from that frame says them again. A later write of
// the phase or pedestal register still changes them.
#include "image_file_app.h"

#include "camera/display.h"
#include "colorpipe/colorpipe.h"
#include "colorpipe/dng_file.h"
#include "colorpipe/dng_metadata.h"
#include "colorpipe/raw_formats.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_shared.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Saves one small mosaic in each of several image file formats, opens it as a camera and follows
// its phase and black level into the record, the colour pipe and the DNG metadata. write_case
// turns a FileCase into a file in the temporary folder, and open_and_show opens that file and runs
// its first frame through the pipe. One test then saves the frame as a DNG and opens it again, the
// other writes the registers once the file is open. The camera object found by open_and_show is
// used only until close.
constexpr int kWidth = 16, kHeight = 8, kBits = 10;
// The index is the phase number that the record must show, so a side file saying RGGB has to give
// 1. The order of the names matters.
const char *const kPhaseNames[] = {"GRBG", "RGGB", "BGGR", "GBRG"};

// The two Side readers take their phase from frame_info.txt, the others from the image file
// itself.
enum class Reader { SideRaw, SideText, Ccr, Dxr, Dng };

struct FileCase {
    const char *name;
    Reader reader;
    int phase;
    int black; // -1: the file names no black level
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FileCase. Failures then show the case name instead of raw bytes.
void PrintTo(const FileCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<unsigned short> mosaic()
{
    std::vector<unsigned short> samples(kWidth * kHeight);
    // Values run from 40 to at most 939, within the 10-bit limit of 1023. 37 and 900 share no
    // factor, so the 128 samples all differ and a shifted or swapped pixel shows; sample 25 is 40
    // + 925 % 900 = 65.
    for (int i = 0; i < kWidth * kHeight; ++i)
        samples[i] = static_cast<unsigned short>(40 + (i * 37) % 900);
    return samples;
}

std::string side_file(int phase)
{
    return "Width = " + std::to_string(kWidth) + "\nHeight = " + std::to_string(kHeight) +
           "\nFormat = Bayer 10\noutput = 10\n" + kPhaseNames[phase] + "\n";
}

// The file of the case, written as the program itself writes it where it
// has a writer.
std::string write_case(const TempFolder &dir, const FileCase &c)
{
    const std::vector<unsigned short> samples = mosaic();
    const auto *bytes = reinterpret_cast<const unsigned char *>(samples.data());
    std::string path;
    switch (c.reader) {
    case Reader::SideRaw:
        dir.write("frame_info.txt", side_file(c.phase));
        // The length, 2 * 128 = 256 bytes, is passed explicitly because samples below 256 contain
        // a zero byte, which would end a plain C string.
        return dir.write("frame.raw", std::string(reinterpret_cast<const char *>(bytes), 2 * samples.size()));
    case Reader::SideText: {
        std::string text;
        for (size_t i = 0; i < samples.size(); ++i)
            text += std::to_string(samples[i]) + ((i + 1) % kWidth ? "," : "\n");
        dir.write("frame_info.txt", side_file(c.phase));
        return dir.write("frame.txt", text);
    }
    case Reader::Ccr:
        path = dir.path() + "/frame.ccr";
        EXPECT_EQ(CreateCcrFile(path.c_str(), bytes, kWidth, kHeight, kBits, MI_BAYER_10, c.phase, c.black), 0);
        return path;
    case Reader::Dxr:
        path = dir.path() + "/frame.dxr";
        // c.black is not used for this format, and the Dxr rows all expect 0.
        EXPECT_EQ(CreateDxrFile(path.c_str(), bytes, kWidth, kHeight, kBits, MI_BAYER_10, c.phase, 0), 0);
        return path;
    case Reader::Dng: {
        path = dir.path() + "/frame.dng";
        dng_MetaData meta{};
        meta.blackLevel = c.black;
        meta.bayerPhase = static_cast<unsigned>(c.phase);
        meta.make = meta.model = meta.serialNumber = meta.software = "";
        EXPECT_EQ(CreateDngFile(path.c_str(), samples.data(), kWidth, kHeight, kBits, meta), 0);
        return path;
    }
    }
    // Each case above returns, so only a value outside the enum gets here, with an empty path.
    return path;
}

class ImageFileColour : public ImageFileApp, public ::testing::WithParamInterface<FileCase> {
  protected:
    // The file opened as camera 0, its first frame grabbed and shown.
    std::vector<unsigned short> open_and_show(const std::string &file, CApBase *&ap)
    {
        std::vector<unsigned char> bytes = open(file, MI_BAYER_10);
        // Set even when the open failed, so callers must check the frame size before they use it.
        ap = m_ap.get();
        if (bytes.empty())
            return {};
        std::vector<unsigned short> frame(bytes.size() / 2);
        // Copied before the pipe gets the buffer through a pointer it may write to, because the
        // test later saves these samples and compares them.
        memcpy(frame.data(), bytes.data(), 2 * frame.size());
        EXPECT_NE(ap->m_pDisplay->ColorPipe(bytes.data(), static_cast<unsigned>(bytes.size())), nullptr);
        return frame;
    }
};

} // namespace

TEST_P(ImageFileColour, FilesPhaseAndBlackAreInForceFromTheFirstFrameAndSaved)
{
    const FileCase &c = GetParam();
    CApBase *ap = nullptr;
    const std::vector<unsigned short> frame = open_and_show(write_case(dir, c), ap);
    // An assertion and not an expectation: an empty frame means the open failed, and the lines
    // below follow ap.
    ASSERT_EQ(frame.size(), static_cast<size_t>(kWidth * kHeight));
    const _mi_sensorControl_t *record = ap->m_pSensorControl;
    EXPECT_EQ(mi_loadShared(record->bayer_pattern), c.phase);
    // -1 in the row means that the file names no black level, so there is none to compare.
    if (c.black >= 0) {
        EXPECT_EQ(mi_loadShared(record->true_black_level), c.black);
    }

    dng_MetaData meta{};
    CStdStr<char> model, serial;
    CreateDngMetadata(meta, ap->m_pColorPipe, ap->m_pCamera, model, serial, 0, 0);
    EXPECT_EQ(meta.bayerPhase, static_cast<unsigned>(c.phase));
    // Taken now, while the first camera is open, for the comparison after the reopening.
    const double black = ap->m_pColorPipe->ActiveTrueBlack();
    if (c.black >= 0) {
        EXPECT_EQ(black, c.black);
    }
    // Checked for files without a black level too: whatever the pipe uses is what the DNG must
    // say.
    EXPECT_EQ(meta.blackLevel, black);

    // The frame saved as a DNG opens again with what the first one had.
    const std::string saved = dir.path() + "/saved.dng";
    ASSERT_EQ(CreateDngFile(saved.c_str(), frame.data(), kWidth, kHeight, kBits, meta), 0);
    // The first camera must be closed before the saved file opens; ap is then set again by
    // open_and_show.
    close();
    const std::vector<unsigned short> again = open_and_show(saved, ap);
    // The samples must come back unchanged from the DNG, not just the phase and black level.
    EXPECT_EQ(again, frame);
    EXPECT_EQ(mi_loadShared(ap->m_pSensorControl->bayer_pattern), c.phase);
    EXPECT_EQ(ap->m_pColorPipe->ActiveTrueBlack(), black);
    close();
}

TEST_P(ImageFileColour, WritingThePhaseOrPedestalStillChangesThem)
{
    const FileCase &c = GetParam();
    CApBase *ap = nullptr;
    ASSERT_EQ(open_and_show(write_case(dir, c), ap).size(), static_cast<size_t>(kWidth * kHeight));
    // The next phase, wrapping 3 to 0, so it always differs from the one in the file.
    const int phase = (c.phase + 1) % 4;
    int flags = 0;
    ASSERT_EQ(ap->SetSensorRegister("PIXEL_ORDER", nullptr, static_cast<unsigned>(phase), &flags), 0);
    EXPECT_EQ(mi_loadShared(ap->m_pSensorControl->bayer_pattern), phase);
    if (c.black >= 0) {
        // No row uses a black level of 7, so finding it in the record proves that the write took
        // effect.
        ASSERT_EQ(ap->SetSensorRegister("DATA_PEDESTAL", nullptr, 7, &flags), 0);
        EXPECT_EQ(mi_loadShared(ap->m_pSensorControl->true_black_level), 7);
    }
    close();
}

// The row name becomes part of the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    EveryReader, ImageFileColour,
    ::testing::Values(FileCase{"SideRaw0", Reader::SideRaw, 0, -1}, FileCase{"SideRaw1", Reader::SideRaw, 1, -1},
                      FileCase{"SideRaw2", Reader::SideRaw, 2, -1}, FileCase{"SideRaw3", Reader::SideRaw, 3, -1},
                      FileCase{"SideText1", Reader::SideText, 1, -1}, FileCase{"SideText3", Reader::SideText, 3, -1},
                      FileCase{"Ccr0", Reader::Ccr, 0, 0}, FileCase{"Ccr1", Reader::Ccr, 1, 31},
                      FileCase{"Ccr2", Reader::Ccr, 2, 32}, FileCase{"Ccr3", Reader::Ccr, 3, 64},
                      FileCase{"Dxr0", Reader::Dxr, 0, 0}, FileCase{"Dxr1", Reader::Dxr, 1, 0},
                      FileCase{"Dxr2", Reader::Dxr, 2, 0}, FileCase{"Dxr3", Reader::Dxr, 3, 0},
                      FileCase{"Dng0", Reader::Dng, 0, 16}, FileCase{"Dng1", Reader::Dng, 1, 33},
                      FileCase{"Dng2", Reader::Dng, 2, 0}, FileCase{"Dng3", Reader::Dng, 3, 64}),
    [](const ::testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });
