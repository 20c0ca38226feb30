// The black level a file states comes through exactly, at every depth: the
// emulated DATA_PEDESTAL register holds it in the frame's own scale, which
// the colour pipeline counts it against (the register's mask + 1).
#include "image_fixtures.h"
#include "temp_folder.h"

#include "colorpipe/dng_file.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

enum class PedestalFormat { itx, ccr, dxr, dng, raw, tab };

const char *pedestal_format_name(PedestalFormat f)
{
    static const char *const names[] = {"Itx", "Ccr", "Dxr", "Dng", "Raw", "Tab"};
    return names[static_cast<int>(f)];
}

void PrintTo(PedestalFormat f, std::ostream *os)
{
    *os << pedestal_format_name(f);
}

// A black level no step of 2, 4, 16 or 64 reaches: a level rounded through
// another depth's scale comes back as another number.
mi_u32 odd_black(mi_u32 bits)
{
    return (1u << (bits - 2)) + 1;
}

std::vector<uint32_t> pedestal_samples(mi_u32 bits)
{
    const uint32_t white = (1u << bits) - 1;
    return {odd_black(bits), white, 3, 7, white / 2, 11, 13, odd_black(bits) + 2};
}

std::string itx_with_black(mi_u32 bits)
{
    std::string text = "ITX[ITX]\n0 0 RGGB uint16 " + std::to_string(odd_black(bits)) + " " +
                       std::to_string((1u << bits) - 1) + "\nITX[ITX]\n4 2\n";
    for (uint32_t v : pedestal_samples(bits))
        text += std::to_string(v) + " ";
    return text + "\n";
}

// A raw dump or a table holds no black level: its side file gives it.
std::string write_beside_side_file(const TempFolder &dir, const std::string &name, PedestalFormat format,
                                   mi_u32 bits)
{
    dir.write(name + "_info.txt", "//\tWidth          = 4\n//\tHeight         = 2\n//\tImage Format   = Bayer " +
                                      std::to_string(bits) + "\n//\tSensor output  = " + std::to_string(bits) +
                                      " bits per pixel\n//\tBlack level    = " + std::to_string(odd_black(bits)) +
                                      "\n//\n");
    std::string body;
    const std::vector<uint32_t> samples = pedestal_samples(bits);
    for (size_t i = 0; i < samples.size(); ++i) {
        if (format == PedestalFormat::tab)
            body += std::to_string(samples[i]) + (i % 4 == 3 ? "\n" : "\t");
        else
            body.append(reinterpret_cast<const char *>(&samples[i]), bits <= 8 ? 1 : 2);
    }
    return dir.write(name + (format == PedestalFormat::tab ? ".tab" : ".raw"), body);
}

std::string write_with_black(const TempFolder &dir, PedestalFormat format, mi_u32 bits)
{
    const std::string name = std::string("black") + pedestal_format_name(format);
    switch (format) {
    case PedestalFormat::raw:
    case PedestalFormat::tab:
        return write_beside_side_file(dir, name, format, bits);
    case PedestalFormat::itx:
        return dir.write(name + ".itx", itx_with_black(bits));
    case PedestalFormat::ccr: {
        CcrSpec spec;
        spec.bits = bits;
        spec.pedestal = odd_black(bits);
        spec.samples = pedestal_samples(bits);
        return dir.write(name + ".ccr", make_ccr(spec));
    }
    case PedestalFormat::dxr: {
        DxrSpec spec;
        spec.bits = bits;
        spec.samples = pedestal_samples(bits);
        return dir.write(name + ".dxr", make_dxr(spec));
    }
    case PedestalFormat::dng:
        break;
    }
    std::vector<uint16_t> wide;
    for (uint32_t v : pedestal_samples(bits))
        wide.push_back(static_cast<uint16_t>(v));
    std::vector<uint8_t> narrow(wide.begin(), wide.end());
    dng_MetaData meta{};
    meta.blackLevel = odd_black(bits);
    meta.bayerPhase = 1;
    const std::string path = dir.path() + "/" + name + ".dng";
    const void *pixels = bits <= 8 ? static_cast<const void *>(narrow.data()) : wide.data();
    EXPECT_EQ(CreateDngFile(path.c_str(), pixels, 4, 2, static_cast<int>(bits), meta), 0);
    return path;
}

class ImageFilePedestal : public ::testing::TestWithParam<std::tuple<PedestalFormat, mi_u32>> {
  protected:
    TempFolder dir;
};

} // namespace

TEST_P(ImageFilePedestal, TheFilesBlackLevelIsKeptInItsOwnScale)
{
    const auto [format, bits] = GetParam();
    ImageCamera c(write_with_black(dir, format, bits));
    ASSERT_EQ(c.rc, 0) << mi_firstReason();
    const _mi_sensor_t *s = c.sensor();
    EXPECT_EQ(s->pixel_bits, bits);
    EXPECT_STREQ(s->regs[1].unique_desc, "DATA_PEDESTAL");
    // A DXR states no black level: its frame's is 0.
    EXPECT_EQ(c.image()->regs[1], format == PedestalFormat::dxr ? 0 : odd_black(bits));
    EXPECT_EQ(uint64_t{s->regs[1].mask} + 1, uint64_t{1} << bits) << "the scale the level is counted in";
}

INSTANTIATE_TEST_SUITE_P(FormatsAndDepths, ImageFilePedestal,
                         ::testing::Combine(::testing::Values(PedestalFormat::itx, PedestalFormat::ccr,
                                                              PedestalFormat::dxr, PedestalFormat::dng,
                                                              PedestalFormat::raw, PedestalFormat::tab),
                                            ::testing::Values(8u, 10u, 12u, 14u, 16u)),
                         [](const ::testing::TestParamInfo<std::tuple<PedestalFormat, mi_u32>> &info) {
                             return std::string(pedestal_format_name(std::get<0>(info.param))) +
                                    std::to_string(std::get<1>(info.param)) + "Bits";
                         });

namespace {

// How the side file beside a table names its depth: not at all, or at a
// depth that is or is not the frame's.
struct SideDepth {
    mi_u32 frameBits; // the depth the table's footer gives the frame
    int sideBits;     // "Sensor output" of the side file; 0 for no such line
};

void PrintTo(const SideDepth &c, std::ostream *os)
{
    *os << c.frameBits << "-bit frame, side file output " << c.sideBits;
}

// A 4 x 4 table whose footer makes it a mosaic of that depth, beside a side
// file that gives only its black level and perhaps a depth.
std::string table_beside_black(const TempFolder &dir, mi_u32 frameBits, int sideBits, const std::string &black)
{
    std::string body;
    for (int i = 0; i < 16; ++i)
        body += std::to_string((1000 + 37 * i) % (1 << frameBits)) + (i % 4 == 3 ? "\n" : "\t");
    body += "[CSV_FOOTERS]\nWidth = 4\nHeight = 4\nBpp = " + std::to_string(frameBits);
    std::string side = "//\tBlack level    = " + black + "\n";
    if (sideBits > 0)
        side += "//\tSensor output  = " + std::to_string(sideBits) + " bits per pixel\n";
    dir.write("level_info.txt", side);
    return dir.write("level.tab", body);
}

class SideFileBlackDepth : public ::testing::TestWithParam<SideDepth> {
  protected:
    TempFolder dir;
};

} // namespace

// The side file's black level is a sample of the frame: it is counted in
// the frame's own scale whatever depth the side file names, or none.
TEST_P(SideFileBlackDepth, IsCountedAtTheDepthTheFramePlaysAt)
{
    const SideDepth c = GetParam();
    ImageCamera cam(table_beside_black(dir, c.frameBits, c.sideBits, "168"));
    ASSERT_EQ(cam.rc, 0) << mi_firstReason();
    const _mi_sensor_t *s = cam.sensor();
    ASSERT_EQ(s->pixel_bits, c.frameBits);
    EXPECT_STREQ(s->regs[1].unique_desc, "DATA_PEDESTAL");
    EXPECT_EQ(cam.image()->regs[1], 168u);
    EXPECT_EQ(uint64_t{s->regs[1].mask} + 1, uint64_t{1} << c.frameBits) << "the scale the level is counted in";
}

INSTANTIATE_TEST_SUITE_P(Depths, SideFileBlackDepth,
                         ::testing::Values(SideDepth{12, 0}, SideDepth{12, 8}, SideDepth{12, 12}, SideDepth{12, 16},
                                           SideDepth{14, 0}, SideDepth{14, 8}, SideDepth{14, 12}, SideDepth{14, 16},
                                           SideDepth{14, 1}));

struct BlackBeyond {
    mi_u32 frameBits;
    const char *black;
};

void PrintTo(const BlackBeyond &c, std::ostream *os)
{
    *os << c.frameBits << "-bit frame, black level " << c.black;
}

class SideFileBlackBeyond : public ::testing::TestWithParam<BlackBeyond> {
  protected:
    TempFolder dir;
};

// A black level the frame cannot hold names no black of it: the file is
// refused with the reason, whatever the size of the number.
TEST_P(SideFileBlackBeyond, IsRefusedWithTheReason)
{
    const BlackBeyond c = GetParam();
    const std::string white = std::to_string((1u << c.frameBits) - 1);
    const std::string reason = refusal_of(table_beside_black(dir, c.frameBits, 16, c.black));
    EXPECT_EQ(reason, std::string("its side file gives the black level ") + c.black + ", above " + white +
                          ", the largest sample of its " + std::to_string(c.frameBits) + "-bit frame");
}

INSTANTIATE_TEST_SUITE_P(Levels, SideFileBlackBeyond,
                         ::testing::Values(BlackBeyond{12, "4096"}, BlackBeyond{12, "5000"},
                                           BlackBeyond{14, "2147483647"}, BlackBeyond{12, "4294967295"}));

// The level at the top of the frame's range is one of its samples.
TEST(SideFileBlack, AtTheFramesLargestSampleIsTaken)
{
    TempFolder dir;
    ImageCamera cam(table_beside_black(dir, 12, 0, "4095"));
    ASSERT_EQ(cam.rc, 0) << mi_firstReason();
    EXPECT_EQ(cam.image()->regs[1], 4095u);
}
