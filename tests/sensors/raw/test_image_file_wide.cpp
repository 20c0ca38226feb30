// A 24-bit mosaic opened as a camera is shown whatever its width: its rows,
// a whole 32-bit sample a pixel and as long as the frame is wide, reach the
// demosaic at the pitch it reads, and the view is the picture the same
// samples show from a 12-bit file.
#include "image_file_app.h"

#include "camera/display.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kWideRows = 6;

int wide_sample(int x, int y)
{
    return (x * 97 + y * 61 + x * y * 13) % 4000;
}

class WideImageFile : public ImageFileApp, public ::testing::WithParamInterface<int> {
  protected:
    // The samples as a RAW file of the format beside its side file.
    std::string write(const char *name, const char *format, int bits, int width)
    {
        std::string raw;
        for (int y = 0; y < kWideRows; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t v = bits == 24 ? uint32_t(wide_sample(x, y)) << 12 : uint32_t(wide_sample(x, y));
                for (int b = 0; b < (bits == 24 ? 4 : 2); ++b)
                    raw += static_cast<char>(v >> (8 * b));
            }
        dir.write(std::string(name) + "_info.txt",
                  "Width = " + std::to_string(width) + "\nHeight = " + std::to_string(kWideRows) +
                      "\nFormat = " + format + "\noutput = " + std::to_string(bits) + "\nGRBG\n");
        return dir.write(std::string(name) + ".raw", raw);
    }
    // The file's first frame shown: the view's pixels, none when the view
    // stayed empty.
    std::vector<unsigned char> show(const std::string &file, mi_u32 type)
    {
        std::vector<unsigned char> frame = open(file, type);
        if (frame.empty())
            return {};
        CColorPipe &pipe = *m_ap->m_pColorPipe;
        // a demosaic both depths have, and no black level, which only the
        // 12-bit conversion subtracts: the two views then compare
        pipe.SetStateStr(FILTER, "RGB (Pattern Recognition)");
        pipe.SetState(TRUE_BLACK_ENABLE, 0);
        const unsigned char *rgb = m_ap->m_pDisplay->ColorPipe(frame.data(), static_cast<unsigned>(frame.size()));
        if (!rgb)
            return {};
        const size_t bytes = 4 * static_cast<size_t>(pipe.m_nOutWidth) * static_cast<size_t>(pipe.m_nOutHeight);
        return std::vector<unsigned char>(rgb, rgb + bytes);
    }
};

} // namespace

TEST_P(WideImageFile, IsShownAsTheTwelveBitFileOfItsSamples)
{
    const int width = GetParam();
    const std::vector<unsigned char> narrow = show(write("narrow", "Bayer 12", 12, width), MI_BAYER_12);
    ASSERT_EQ(narrow.size(), 4u * static_cast<size_t>(width) * kWideRows);
    const std::vector<unsigned char> wide = show(write("wide", "Bayer 24", 24, width), MI_BAYER_S24);
    ASSERT_EQ(wide.size(), narrow.size()) << "the view of the 24-bit file stayed empty";
    EXPECT_TRUE(wide == narrow);
}

INSTANTIATE_TEST_SUITE_P(Widths, WideImageFile, ::testing::Values(8, 6, 10, 322));
