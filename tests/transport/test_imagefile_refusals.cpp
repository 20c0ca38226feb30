// The image-file camera says why it will not play a file: each refusal
// leaves one reason, in words, for whoever tells the user.
#include "image_fixtures.h"
#include "temp_folder.h"

#include "devicelib/mi_errors.h"
#include "devicelib/mi_reason.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct RefusalCase {
    const char *name;
    const char *fileName;
    std::optional<std::string> content; // none: no file
    const char *side;                   // "_info.txt" beside it; null for none
    const char *reason;
};

std::string bytes(size_t n)
{
    return std::string(n, '\x05');
}

// `lines` lines of `perLine` values each, as a text image.
std::string values(int lines, int perLine, const std::string &after = "")
{
    std::string line;
    for (int i = 0; i < perLine; ++i)
        line += i ? " 7" : "7";
    line += '\n';
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += line;
    return text + after;
}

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
    if (c.content)
        dir.write(c.fileName, *c.content);
    if (c.side) {
        std::string base(c.fileName);
        dir.write(base.substr(0, base.rfind('.')) + "_info.txt", c.side);
    }
    EXPECT_EQ(refusal_of(path), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImageFileRefusal,
    ::testing::Values(
        RefusalCase{"Missing", "gone.raw", std::nullopt, nullptr, "the file does not exist"},
        RefusalCase{"ZeroLength", "empty.raw", bytes(0), nullptr, "the file is empty (zero length)"},
        RefusalCase{"ShorterThanItsSideFileSays", "short.raw", bytes(1000),
                    "Width = 320\nHeight = 240\nFormat = Bayer 10\noutput = 16\n",
                    "the file is too short for the 320 x 240 frame its side file gives: 153600 bytes expected, 1000 "
                    "found"},
        RefusalCase{"HugeSize", "huge.raw", bytes(1000), "Width = 100000\nHeight = 100000\noutput = 8\n",
                    "the frame size its side file gives is out of range (width and height must be 1 to 65535)"},
        RefusalCase{"NegativeAndZeroSize", "neg.raw", bytes(1000), "Width = -320\nHeight = 0\noutput = 8\n",
                    "the frame size its side file gives is out of range (width and height must be 1 to 65535)"},
        RefusalCase{"UnknownOutputKind", "kind.raw", bytes(1000), "Width = 8\nHeight = 8\noutput = 99\n",
                    "its side file gives an unknown output kind (output 99; 1 to 32 bits per sample are known)"},
        // Text images take no larger frames than raw ones, whichever way
        // they give the size.
        RefusalCase{"TextLineTooLong", "wide.txt", values(1, 65536), nullptr,
                    "the frame size its lines give (1 line of 65536 values) is out of range (width and height must "
                    "be 1 to 65535)"},
        RefusalCase{"TextLinesTooMany", "tall.csv", values(65536, 4), nullptr,
                    "the frame size its lines give (65536 lines of 4 values) is out of range (width and height must "
                    "be 1 to 65535)"},
        RefusalCase{"TextFooterTooWide", "footer.txt",
                    values(1, 70000, "[CSV_FOOTERS]\nwidth = 70000\nheight = 1\nbpp = 8\n"), nullptr,
                    "the frame size its footer gives is out of range (width and height must be 1 to 65535)"},
        RefusalCase{"TextSideFileTooWide", "side.txt", values(1, 70000), "Width = 70000\nHeight = 1\noutput = 8\n",
                    "the frame size its side file gives is out of range (width and height must be 1 to 65535)"},
        RefusalCase{"ItxTooWide", "wide.itx", "70000 1\n" + values(1, 70000), nullptr,
                    "the frame size its size line gives is out of range (width and height must be 1 to 65535)"}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });
