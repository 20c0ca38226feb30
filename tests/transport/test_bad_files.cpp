// Files that hold no frame, or that cannot be reached, are refused with the
// reason a user can act on: the line or chunk that is wrong, or the
// system's own words for why the file cannot be opened.
#include "image_fixtures.h"
#include "temp_folder.h"
#include "without_file_override.h"

#include "devicelib/mi_probe.h"
#include "devicelib/mi_reason.h"
#include "transport/imagefile/bmp_util.h"
#include "transport/null/nul_transport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A small PNG whose chunk of that type has one bit of its checksum wrong.
std::string damaged_chunk(const char *type)
{
    std::string png = make_png(2, 2, 0, 8, {10, 20, 30, 40});
    size_t start = png.find(type) - 4;
    size_t length = static_cast<unsigned char>(png[start + 3]) | static_cast<unsigned char>(png[start + 2]) << 8;
    png[start + 8 + length] = static_cast<char>(png[start + 8 + length] ^ 0x01);
    return png;
}

// A description whose register section holds one more line.
std::string description_with(const std::string &line)
{
    return "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV9000\"\nSHIP_BASE_ADDRESS = 0x20\nIMAGE_TYPE = BAYER\nWIDTH = 64\n"
           "HEIGHT = 48\n[END]\n[REGISTERS]\nGAIN = { 0x10, REG, 0xFFFF, RW, 0, \"Gain\" \"\" }\n" +
           line + "\nMODE = { 0x12, REG, 0xFFFF, RW, 0, \"Mode\" \"\" }\n[END]\n";
}

struct BadFile {
    const char *name;
    const char *fileName;
    std::function<std::string()> content;
    const char *reason;
};

void PrintTo(const BadFile &c, std::ostream *os)
{
    *os << c.name;
}

class BadFileRefusal : public ::testing::TestWithParam<BadFile> {
  protected:
    // Opens the file as the script layer does: descriptions as a camera
    // without hardware, anything else as an image file.
    int open(const std::string &path)
    {
        _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
        int count = 0;
        mi_clearReason();
        bool description = path.size() > 5 && path.compare(path.size() - 5, 5, ".sdat") == 0;
        int rc = description ? NUL_Transport_OpenCameras(cams, &count, path.c_str(), "")
                             : BMP_Transport_OpenCameras(cams, &count, path.c_str(), "");
        if (count > 0)
            (description ? NUL_Transport_CloseCameras : BMP_Transport_CloseCameras)(count, cams);
        return count == 0 && rc != 0 ? 1 : 0;
    }
    TempFolder dir;
};

} // namespace

TEST_P(BadFileRefusal, IsRefusedWithWhatIsWrong)
{
    const BadFile &c = GetParam();
    EXPECT_EQ(open(dir.write(c.fileName, c.content())), 1);
    EXPECT_STREQ(mi_firstReason(), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileRefusal,
    ::testing::Values(
        BadFile{"CsvOfWords", "words.csv", [] { return std::string("red, green\nblue, grey\n"); },
                "line 1: \"red\" is not a number"},
        BadFile{"CsvWithAWordAmongValues", "mixed.csv", [] { return std::string("1, 2, 3\n4, 5.5, 6\n"); },
                "line 2: \"5.5\" is not a number"},
        BadFile{"CsvOfCommentsOnly", "none.csv", [] { return std::string("# nothing\n; at all\n"); },
                "it holds no values"},
        BadFile{"CsvWithANulByte", "nul.csv", [] { return std::string("1 2\0 3 4\n", 9); },
                "line 1 holds the byte 0x00, which is not text"},
        BadFile{"CsvValuesBeyond64Bits", "wide.csv",
                [] { return std::string("99999999999999999999999 -99999999999999999999 5\n"); },
                "line 1: 99999999999999999999999 does not fit a 32-bit sample"},
        BadFile{"CsvWithAHugeValue", "huge.csv", [] { return std::string("1, 2\n3, 99999999999999999999\n"); },
                "line 2: 99999999999999999999 does not fit a 32-bit sample"},
        BadFile{"CsvWithAHugeNegativeValue", "low.csv", [] { return std::string("-4294967296 7\n"); },
                "line 1: -4294967296 does not fit a 32-bit sample"},
        BadFile{"CsvWithAHugeHexadecimalValue", "hex.csv", [] { return std::string("FF, 1FFFFFFFF\n"); },
                "line 1: 1FFFFFFFF does not fit a 32-bit sample"},
        BadFile{"CsvWithRaggedRows", "ragged.csv",
                [] { return std::string("1, 2, 3, 4, 5\n6, 7, 8, 9, 10\n11, 12\n13, 14, 15, 16, 17, 18, 19, 20\n"); },
                "line 3 holds 2 values where line 1 holds 5: the rows of a frame are all of one length"},
        BadFile{"RawOfOneByte", "one.raw", [] { return std::string("x"); },
                "the file is too short for a frame (1 byte)"},
        BadFile{"PngWithADamagedHeader", "header.png", [] { return damaged_chunk("IHDR"); },
                "its IHDR chunk (at byte 8) is damaged: the checksum does not match the chunk"},
        BadFile{"PngWithDamagedImageData", "data.png", [] { return damaged_chunk("IDAT"); },
                "its IDAT chunk (at byte 33) is damaged: the checksum does not match the chunk"},
        BadFile{"DescriptionWithALineOfNulBytes", "nul.sdat",
                [] { return description_with(std::string(1 << 20, '\0')); },
                "line 10: Parse Reg Error: "
                "????????????????????????????????????????????????????????????????????????????????..."}),
    [](const ::testing::TestParamInfo<BadFile> &info) { return std::string(info.param.name); });

// ---- files that cannot be reached ------------------------------------------------

TEST(UnreachableFile, SymbolicLinkLoopGivesTheSystemsReason)
{
    TempFolder dir;
    fs::create_symlink(dir.path() + "/b.raw", dir.path() + "/a.raw");
    fs::create_symlink(dir.path() + "/a.raw", dir.path() + "/b.raw");
    mi_clearReason();
    ImageCamera c(dir.path() + "/a.raw");
    EXPECT_EQ(c.cam, nullptr);
    EXPECT_STREQ(mi_firstReason(), strerror(ELOOP));
}

TEST(UnreachableFile, UnreadableFileGivesTheSystemsReason)
{
    TempFolder dir;
    std::string path = dir.write("locked.raw", std::string(640 * 480, '\x10'));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    WithoutFileOverride asUser;
    if (!asUser.active())
        GTEST_SKIP() << "the powers over file permissions cannot be dropped here";
    mi_clearReason();
    ImageCamera c(path);
    EXPECT_EQ(c.cam, nullptr);
    EXPECT_STREQ(mi_firstReason(), strerror(EACCES));
}

TEST(UnreachableFile, PathTooLongIsNamedAsSuch)
{
    TempFolder dir;
    std::string folder = dir.path() + "/" + std::string(200, 'f');
    fs::create_directory(folder);
    std::string path = folder + "/" + std::string(273 - folder.size() - 5, 'p') + ".raw";
    ASSERT_EQ(path.size(), 273u);
    std::ofstream(path) << std::string(640 * 480, '\x10');
    mi_clearReason();
    ImageCamera c(path);
    EXPECT_EQ(c.cam, nullptr);
    EXPECT_STREQ(mi_firstReason(), "Image path too long (273 characters; at most 255)");
}

// ---- frames larger than the machine's memory ----------------------------------------

namespace {

uint64_t g_available = 0;
uint64_t small_machine()
{
    return g_available;
}

struct LargeFrame {
    const char *name;
    uint64_t available;
    const char *reason; // null: the frame opens
};

void PrintTo(const LargeFrame &c, std::ostream *os)
{
    *os << c.name;
}

class LargeRawFrame : public ::testing::TestWithParam<LargeFrame> {
  protected:
    void SetUp() override { previous = bmp_set_memory_gauge(small_machine); }
    void TearDown() override { bmp_set_memory_gauge(previous); }
    bmp_memory_gauge_t previous = nullptr;
    TempFolder dir;
};

} // namespace

// The dump is sparse: it costs no disk, only the memory a reader would take.
TEST_P(LargeRawFrame, OpensOnlyWhereTheMemoryIsThere)
{
    const LargeFrame &c = GetParam();
    g_available = c.available;
    std::string path = dir.path() + "/big.raw";
    ASSERT_EQ(truncate(dir.write("big.raw").c_str(), 4096LL * 2048 * 2), 0);
    dir.write("big_info.txt", "Width = 4096\nHeight = 2048\nFormat = Bayer 12\noutput = 16\n");
    mi_clearReason();
    ImageCamera cam(path);
    if (c.reason) {
        EXPECT_EQ(cam.cam, nullptr);
        EXPECT_STREQ(mi_firstReason(), c.reason);
    } else {
        ASSERT_NE(cam.cam, nullptr);
        EXPECT_EQ(cam.sensor()->width, 4096u);
        EXPECT_STREQ(mi_firstReason(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Machines, LargeRawFrame,
    ::testing::Values(LargeFrame{"TooLittleMemory", 20ull << 20,
                                 "the frame is too large for this machine: 4096 x 2048 samples of 2 bytes (16 MiB) "
                                 "need 32 MiB to open, 20 MiB are available"},
                      LargeFrame{"EnoughMemory", 33ull << 20, nullptr}),
    [](const ::testing::TestParamInfo<LargeFrame> &info) { return std::string(info.param.name); });

namespace {

// When the user presses Esc on the splash: the moment it says the file is
// loading, or once the file has been read and the loader works on its frame.
enum class CancelAt { LoadingNotice, ReadComplete };

CancelAt g_cancelAt = CancelAt::LoadingNotice;
int g_loadingNotices = 0;

void cancel_on_notice(void *, const char *)
{
    ++g_loadingNotices;
    if (g_cancelAt == CancelAt::LoadingNotice)
        mi_CancelProbe();
}

void cancel_on_read()
{
    if (g_cancelAt == CancelAt::ReadComplete)
        mi_CancelProbe();
}

uint64_t roomy_machine()
{
    return 4ull << 30;
}

// A frame of gigabytes as a sparse dump, which costs no disk.
std::string sparse_bayer12(const TempFolder &dir)
{
    std::string path = dir.write("big.raw");
    dir.write("big_info.txt", "Width = 8192\nHeight = 8192\nFormat = Bayer 12\noutput = 16\n");
    return truncate(path.c_str(), 8192LL * 8192 * 2) == 0 ? path : "";
}

// 640 x 480 ten-bit samples in the high bits of their words: each word is
// shifted down after the read.
std::string high_words(const TempFolder &dir)
{
    return dir.write("high.raw", le16_words(std::vector<uint16_t>(640 * 480, 0xFFC0)));
}

// 160 x 130 floating-point samples: scaled into twelve bits after the read.
std::string float_samples(const TempFolder &dir)
{
    std::string bytes;
    for (int i = 0; i < 160 * 130; ++i)
        put_le32(bytes, 0x3F000000u | static_cast<uint32_t>(i)); // 0.5 and a little more
    return dir.write("float.bin", bytes);
}

struct CancelCase {
    const char *name;
    CancelAt when;
    std::string (*file)(const TempFolder &);
    int loadingNotices;
};

void PrintTo(const CancelCase &c, std::ostream *os)
{
    *os << c.name;
}

class CancelledRead : public ::testing::TestWithParam<CancelCase> {
  protected:
    void SetUp() override
    {
        previous = bmp_set_memory_gauge(roomy_machine);
        g_loadingNotices = 0;
        g_cancelAt = GetParam().when;
        mi_setProgressListener(cancel_on_notice, nullptr);
        previousHook = bmp_set_read_hook(cancel_on_read);
    }
    void TearDown() override
    {
        bmp_set_read_hook(previousHook);
        mi_setProgressListener(nullptr, nullptr);
        g_cancel_all_probes = 0;
        bmp_set_memory_gauge(previous);
    }
    bmp_memory_gauge_t previous = nullptr;
    bmp_read_hook_t previousHook = nullptr;
    TempFolder dir;
};

} // namespace

// A frame of gigabytes takes minutes to read from a slow disk, and as long
// again to repack or convert: once the probe is cancelled the loader stops
// rather than working on what will be thrown away, and the cancelled file
// is not refused in words (the user asked for it).
TEST_P(CancelledRead, StopsAndOpensNoCamera)
{
    std::string path = GetParam().file(dir);
    ASSERT_FALSE(path.empty());
    mi_clearReason();
    ImageCamera cam(path);
    EXPECT_EQ(g_loadingNotices, GetParam().loadingNotices);
    EXPECT_EQ(cam.cam, nullptr);
    EXPECT_EQ(cam.rc, 1);
    EXPECT_STREQ(mi_firstReason(), "");
}

INSTANTIATE_TEST_SUITE_P(Moments, CancelledRead,
                         ::testing::Values(CancelCase{"DuringTheRead", CancelAt::LoadingNotice, sparse_bayer12, 1},
                                           CancelCase{"WhileWordsAreRepacked", CancelAt::ReadComplete, high_words, 0},
                                           CancelCase{"WhileFloatsAreScaled", CancelAt::ReadComplete, float_samples,
                                                      0}),
                         [](const ::testing::TestParamInfo<CancelCase> &info) { return std::string(info.param.name); });
