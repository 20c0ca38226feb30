// The image-file camera says why it will not play a file: each refusal
// leaves one reason, in words, for whoever tells the user.
#include "image_fixtures.h"
#include "temp_folder.h"

#include "devicelib/mi_errors.h"
#include "devicelib/mi_reason.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RefusalCase {
    const char *name;
    const char *fileName;
    size_t bytes;     // of the raw file; written as 0x05 bytes
    const char *side; // "_info.txt" beside it; null for none
    const char *reason;
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImageFileRefusal : public ::testing::TestWithParam<RefusalCase> {
  protected:
    TempFolder dir;
};

} // namespace

TEST_P(ImageFileRefusal, NotesOneReason)
{
    const RefusalCase &c = GetParam();
    std::string path = dir.path() + "/" + c.fileName;
    if (c.bytes != SIZE_MAX)
        dir.write(c.fileName, std::string(c.bytes, '\x05'));
    if (c.side) {
        std::string base(c.fileName);
        dir.write(base.substr(0, base.rfind('.')) + "_info.txt", c.side);
    }
    mi_clearReason();
    ImageCamera camera(path);
    EXPECT_EQ(camera.rc, 1);
    EXPECT_EQ(camera.cam, nullptr);
    EXPECT_STREQ(mi_firstReason(), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImageFileRefusal,
    ::testing::Values(
        RefusalCase{"Missing", "gone.raw", SIZE_MAX, nullptr, "the file does not exist"},
        RefusalCase{"ZeroLength", "empty.raw", 0, nullptr, "the file is empty (zero length)"},
        RefusalCase{"ShorterThanItsSideFileSays", "short.raw", 1000,
                    "Width = 320\nHeight = 240\nFormat = Bayer 10\noutput = 16\n",
                    "the file is too short for the 320 x 240 frame its side file gives: 153600 bytes expected, 1000 "
                    "found"},
        RefusalCase{"HugeSize", "huge.raw", 1000, "Width = 100000\nHeight = 100000\noutput = 8\n",
                    "the frame size its side file gives is out of range (width and height must be 1 to 65535)"},
        RefusalCase{"NegativeAndZeroSize", "neg.raw", 1000, "Width = -320\nHeight = 0\noutput = 8\n",
                    "the frame size its side file gives is out of range (width and height must be 1 to 65535)"},
        RefusalCase{"UnknownOutputKind", "kind.raw", 1000, "Width = 8\nHeight = 8\noutput = 99\n",
                    "its side file gives an unknown output kind (output 99; 1 to 32 bits per sample are known)"}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });
