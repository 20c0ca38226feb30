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

// One row of the refusal table: the file to put on disk, the side file beside it if there is one,
// and the full text expected back. TEST_P below turns each row into files and a comparison, so a
// new kind of refusal needs a new row and no new test code.
struct RefusalCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of
    // characters gtest accepts there: letters and digits, no spaces or dashes.
    const char *name;
    // The extension matters as well as the stem: the same CCR bytes appear as "other.dxr" and
    // "other.png" and are expected to be refused for different reasons.
    const char *fileName;
    // An empty string is not the same as none: bytes(0) still writes a file, of zero length, while
    // std::nullopt leaves the path without one.
    std::optional<std::string> content; // none: no file
    const char *side;                   // "_info.txt" beside it; null for none
    // Compared as a whole, so a change of wording, number or punctuation in the message fails the
    // row.
    const char *reason;
};

// Filler for raw files, where only the length counts: 1000 bytes fall short of the 153600 that 320
// x 240 samples of two bytes need.
std::string bytes(size_t n)
{
    return std::string(n, '\x05');
}

// `lines` lines of `perLine` values each, as a text image.
std::string values(int lines, int perLine, const std::string &after = "")
{
    std::string line;
    // The space goes before every value but the first, so a line has no trailing separator:
    // values(2, 4) gives "7 7 7 7" twice.
    for (int i = 0; i < perLine; ++i)
        line += i ? " 7" : "7";
    line += '\n';
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += line;
    // Each line already ends in a newline, so a footer passed as `after` starts on a line of its
    // own.
    return text + after;
}

// The sample count is set apart from the header fields, and the spec's frame size stays at its
// default. That is how 5 samples instead of the usual 8 make a snapshot whose pixels end early,
// and why the colour case passes 24, three for each of 8 pixels.
std::string ccr_of(uint32_t version, uint32_t kind, uint32_t bits, size_t samples = 8)
{
    CcrSpec spec;
    spec.version = version;
    spec.kind = kind;
    spec.bits = bits;
    spec.samples.assign(samples, 1);
    return make_ccr(spec);
}

std::string dxr_of(const std::string &pattern, uint32_t planes, uint32_t bits)
{
    DxrSpec spec;
    spec.pattern = pattern;
    spec.planes = planes;
    spec.bits = bits;
    // Eight samples per plane, so the "Bayer7" case carries 8 * 4 = 32 and its pattern, not a lack
    // of pixels, is what gets refused.
    spec.samples.assign(8 * planes, 1);
    return make_dxr(spec);
}

// A 2 x 2 grey PNG with its header's colour type and depth given, or the
// file cut before its end chunk.
std::string png_of(int colourType, int depth, bool whole = true)
{
    std::string png = make_png(2, 2, colourType, depth, {10, 20, 30, 40});
    // A PNG chunk starts with a four-byte length ahead of its type, so the cut goes 4 bytes before
    // "IEND" and the file ends exactly where the previous chunk does. The search runs from the
    // back because the same letters could occur earlier in the data.
    return whole ? png : png.substr(0, png.rfind("IEND") - 4);
}

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusalCase; failures then show the row's name instead of a dump of its bytes.
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImageFileRefusal : public ::testing::TestWithParam<RefusalCase> {
  protected:
    // gtest builds a new fixture object for each row, so each has its own TempFolder object. Rows
    // do share stems: "short.raw" has a side file and "short.ccr" must not be given one.
    TempFolder dir;
};

} // namespace

TEST_P(ImageFileRefusal, NotesOneReason)
{
    const RefusalCase &c = GetParam();
    // Put together by hand rather than taken from dir.write, because the row without content never
    // calls it and still needs a path to open.
    std::string path = dir.path() + "/" + c.fileName;
    if (c.content)
        dir.write(c.fileName, *c.content);
    if (c.side) {
        std::string base(c.fileName);
        // The side file takes the stem up to the last dot: "short.raw" is paired with
        // "short_info.txt". Both files must be written before refusal_of opens the path.
        dir.write(base.substr(0, base.rfind('.')) + "_info.txt", c.side);
    }
    EXPECT_EQ(refusal_of(path), c.reason);
}

// Rows are built so that one fault decides the outcome. The over-wide text images really hold
// their 65536 or 70000 values, leaving only the limit of 65535 to refuse them, while "large.itx"
// claims 300 x 200 = 60000 pixels, within the limit, in a file of a few characters. The last
// argument names each test after its row.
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
                    "its side file gives an unknown output kind (output 99; 1 to 32 bits per sample, or 48 for RGB 48, "
                    "are known)"},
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
                    "the frame size its size line gives is out of range (width and height must be 1 to 65535)"},
        RefusalCase{"ItxWithoutASize", "nosize.itx", "ITX[ITX]\n0 0 GRBG int16 0 0\nITX[ITX]\nvalues follow\n", nullptr,
                    "it gives no frame size (a line of width and height before its values)"},
        RefusalCase{"ItxLargerThanItsValues", "large.itx", "300 200\n1 2 3\n", nullptr,
                    "the 300 x 200 frame its size line gives has more pixels than the file has characters"},
        RefusalCase{"CsvFooterLargerThanItsValues", "footer.csv",
                    values(1, 4, "[CSV_FOOTERS]\nwidth = 300\nheight = 200\nbpp = 8\n"), nullptr,
                    "the 300 x 200 frame its footer gives has more pixels than the file has characters"},
        RefusalCase{"CsvSideFileWithoutDepth", "nodepth.csv", values(2, 4), "Width = 4\nHeight = 2\n",
                    "its side file gives no bit depth (output 1 to 32, or 48 for RGB 48)"},
        // the program's own snapshots
        RefusalCase{"CcrOfAnotherVersion", "new.ccr", ccr_of(0x0104, 1, 8), nullptr,
                    "it is a CCR snapshot of version 0x0104; only versions 0x0102 and 0x0103 can be played"},
        RefusalCase{"CcrOfAnUnknownKind", "kind.ccr", ccr_of(0x0103, 9, 8), nullptr,
                    "its header gives an unknown image kind (9; 0 to 7 are known)"},
        RefusalCase{"CcrOfAnUnknownDepth", "depth.ccr", ccr_of(0x0103, 1, 9), nullptr,
                    "its header gives a depth of 9 bits; only mosaic snapshots of 6, 8, 10, 12, 14, 16 or 20 bits "
                    "can be played"},
        RefusalCase{"ColourCcrOfTwentyBits", "colour.ccr", ccr_of(0x0103, 0, 20, 24), nullptr,
                    "its header gives a depth of 20 bits; only colour snapshots of 8, 10, 12, 14 or 16 bits can be "
                    "played"},
        RefusalCase{"CcrCutShort", "short.ccr", ccr_of(0x0103, 1, 8, 5), nullptr,
                    "its pixels are cut short by the end of the file"},
        RefusalCase{"CcrHeaderCutShort", "head.ccr", ccr_of(0x0103, 1, 8).substr(0, 100), nullptr,
                    "its header is cut short by the end of the file"},
        RefusalCase{"NotACcr", "other.ccr", png_of(0, 8), nullptr,
                    "it is not a CCR snapshot (it does not begin with \"CCR\")"},
        RefusalCase{"DxrOfAnUnknownLayout", "layout.dxr", dxr_of("Bayer7", 4, 8), nullptr,
                    "its header gives an unknown layout (pattern \"Bayer7\" in 4 planes)"},
        RefusalCase{"NotADxr", "other.dxr", ccr_of(0x0103, 1, 8), nullptr,
                    "it is not a DXR snapshot (it does not begin with \"DXR\")"},
        // PNG headers and chunks
        RefusalCase{"NotAPng", "other.png", ccr_of(0x0103, 1, 8), nullptr,
                    "it is not a PNG file (it does not begin with the PNG signature)"},
        RefusalCase{"PngOfAnUnknownColourType", "type.png", png_of(5, 8), nullptr,
                    "its header gives colour type 5 at 8 bits, which the PNG format does not have"},
        RefusalCase{"PngWithoutAnEnd", "open.png", png_of(0, 8, false), nullptr,
                    "its chunks run to the end of the file without an end chunk (IEND)"}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });
