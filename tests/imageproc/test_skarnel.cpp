// Array-imager repacking: refusals, the grid's mirror and flip, DPCM
// samples, the tiles of a grid narrower than four and short frames.
#include "image_fixtures.h"
#include "imageproc/mipSkarnel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A grid of planes, all present unless said otherwise, without a header.
misc_ai_frame_info grid(int columns, int rows, int width, int height, int run)
{
    misc_ai_frame_info info{};
    info.columns = static_cast<uint16_t>(columns);
    info.rows = static_cast<uint16_t>(rows);
    info.plane_width = static_cast<uint16_t>(width);
    info.plane_height = static_cast<uint16_t>(height);
    info.slot_run = run;
    for (int p = 0; p < columns * rows; ++p)
        info.planes[p].present = 1;
    return info;
}

// Normal read-out lines of 16-bit samples: counters (byte x 4), padding to
// an even count, then chunks of run samples per plane; sample(p, y, x).
template <typename Sample> std::vector<unsigned short> lines16(const misc_ai_frame_info &info, Sample sample)
{
    const int n = info.columns * info.rows, run = info.slot_run;
    const int header = 2 * n + (n % 2 ? 2 : 0);
    const int line = info.plane_width * n + header;
    std::vector<unsigned short> f(static_cast<size_t>(line) * info.plane_height);
    for (int y = 0; y < info.plane_height; ++y) {
        unsigned short *l = &f[static_cast<size_t>(y) * line];
        for (int p = 0; p < n; ++p)
            l[2 * p + 1] = static_cast<unsigned short>((y + 1) * 4);
        for (int c = 0; c < info.plane_width / run; ++c)
            for (int p = 0; p < n; ++p)
                for (int k = 0; k < run; ++k)
                    l[header + (c * n + p) * run + k] = static_cast<unsigned short>(sample(p, y, c * run + k));
    }
    return f;
}

int repack(std::vector<unsigned short> &frame, std::vector<unsigned short> &out, misc_ai_frame_info &info,
           int bytes = -1)
{
    return mip_repack_arrayimager(reinterpret_cast<unsigned char *>(frame.data()),
                                  reinterpret_cast<unsigned char *>(out.data()), &info, MI_BAYER_10, 0, 0x0A0A,
                                  bytes < 0 ? static_cast<int>(frame.size() * 2) : bytes);
}

} // namespace

TEST(ArrayRepack, NothingToRepackLeavesTheOutputAlone)
{
    std::vector<unsigned short> frame(256, 7), out(256, 0xABCD);
    misc_ai_frame_info noColumns = grid(0, 2, 4, 2, 4);
    EXPECT_EQ(repack(frame, out, noColumns), 1);
    misc_ai_frame_info nonePresent = grid(2, 2, 4, 2, 4);
    for (auto &p : nonePresent.planes)
        p.present = 0;
    EXPECT_EQ(repack(frame, out, nonePresent), 1);
    EXPECT_EQ(out, std::vector<unsigned short>(256, 0xABCD));
}

TEST(ArrayRepack, HeaderFramesMustMatchTypeAndGrid)
{
    std::vector<unsigned char> frame(512, 0), out(4096, 0);
    misc_ai_frame_info info = grid(2, 2, 4, 2, 4);
    info.header_present = 1;
    // The magic in the 10-bit form: each byte x 4 in a 16-bit sample.
    const char magic[] = "QOVRA";
    for (int k = 0; k < 5; ++k)
        frame[2 * k] = static_cast<unsigned char>(magic[k] * 4),
                  frame[2 * k + 1] = static_cast<unsigned char>(magic[k] >> 6);
    EXPECT_EQ(mip_repack_arrayimager(frame.data(), out.data(), &info, MI_BAYER_8, 0, 0, 512), 1)
        << "a 10-bit header with an 8-bit type";
    frame[38] = static_cast<unsigned char>(0x23 * 4), frame[39] = static_cast<unsigned char>(0x23 >> 6); // grid 2 x 3
    EXPECT_EQ(mip_repack_arrayimager(frame.data(), out.data(), &info, MI_BAYER_10, 0, 0, 512), 1) << "grid mismatch";
    frame[38] = static_cast<unsigned char>(0x22 * 4);
    frame[27 * 2] = 0x0F * 4;                                                          // present mask: planes 0 to 3
    frame[29 * 2] = static_cast<unsigned char>(200 * 4), frame[29 * 2 + 1] = 200 >> 6; // plane 0 width 200
    std::fill(out.begin(), out.end(), 0xAB);
    EXPECT_EQ(mip_repack_arrayimager(frame.data(), out.data(), &info, MI_BAYER_10, 0, 0, 512), 0);
    const size_t tiles = 4 * 4 * 2 * 2; // bytes of four 4 x 2 tiles of 16-bit samples
    EXPECT_EQ(out[tiles - 1], 0);
    EXPECT_EQ(out[tiles], 0xAB) << "a header's plane width never widens the record's tiles";
}

TEST(ArrayRepack, MirrorAndFlipOfPlaneFiveInAFourByFourGrid)
{
    int row = -1, column = -1;
    EXPECT_EQ(mip_flip_mirror_focalplane(4, 4, 1, 5, &row, &column), 6);
    EXPECT_EQ(mip_flip_mirror_focalplane(4, 4, 2, 5, nullptr, nullptr), 9);
    EXPECT_EQ(mip_flip_mirror_focalplane(4, 4, 3, 5, &row, &column), 10);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 2);
}

TEST(ArrayRepack, DpcmSamplesDecodeAgainstThePreviousSample)
{
    misc_ai_frame_info info = grid(1, 1, 4, 2, 4);
    // Counter 1, padding, then codes: 24 (98), 2 (100), then the code under test.
    std::vector<unsigned char> frame = {0, 1, 0, 0, 24, 2, 0x25, 0, 0, 1, 0, 0, 24, 2, 0x85, 0};
    std::vector<unsigned short> out(4 * 4 * 2, 0xFFFF); // rows of four tiles
    ASSERT_EQ(mip_repack_arrayimager(frame.data(), reinterpret_cast<unsigned char *>(out.data()), &info, MI_BAYER_8, 1,
                                     0x0A08, static_cast<int>(frame.size())),
              0);
    EXPECT_EQ(out[0], 98);
    EXPECT_EQ(out[1], 100);
    EXPECT_EQ(out[2], 95) << "0x25 after 100";
    EXPECT_EQ(out[16 + 2], 44) << "0x85 after 100: 40, plus 1, plus 3";
}

TEST(ArrayRepack, ATwoByThreeGridStaysInsideItsTiles)
{
    misc_ai_frame_info info = grid(2, 3, 4, 2, 2);
    std::vector<unsigned short> frame = lines16(info, [](int p, int y, int x) { return 100 * (p + 1) + 10 * y + x; });
    const size_t tiled = 4 * 4 * 2 * 2; // four tiles across, two tile rows
    std::vector<unsigned short> out(tiled + 8, 0xABCD);
    ASSERT_EQ(repack(frame, out, info), 0);
    for (int p = 0; p < 8; ++p)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const unsigned short v = out[((p >> 2) * 2 + y) * 16 + (p & 3) * 4 + x];
                ASSERT_EQ(v, p < 6 ? 100 * (p + 1) + 10 * y + x : 0) << "plane " << p << " " << x << "," << y;
            }
    EXPECT_EQ(out[tiled], 0xABCD) << "nothing past the tiles";
}

TEST(ArrayRepack, AShortFrameLeavesItsLastRowsZero)
{
    misc_ai_frame_info info = grid(1, 1, 4, 3, 4);
    std::vector<unsigned short> frame = lines16(info, [](int, int y, int x) { return 50 + 10 * y + x; });
    std::vector<unsigned short> out(4 * 4 * 3, 0xABCD);
    const int oneLine = (4 + 4) * 2;
    ASSERT_EQ(repack(frame, out, info, oneLine), 0);
    EXPECT_EQ(out[0], 50);
    for (int y = 1; y < 3; ++y)
        EXPECT_EQ(out[static_cast<size_t>(y) * 16], 0) << "row " << y;
}

namespace {

// The slot run of a header line against the record's planes, 4 samples wide.
struct RunCase {
    uint16_t run;
    bool repacked;
};

class HeaderRun : public ::testing::TestWithParam<RunCase> {};

} // namespace

// A run wider than the planes would size the tiles from the frame's own
// bytes: such a header is refused, the record keeps its run and the output
// (exactly the record's tiles) is not touched.
TEST_P(HeaderRun, WiderThanThePlanesIsRefused)
{
    misc_ai_frame_info info = grid(1, 1, 4, 2, 4);
    info.header_present = 1;
    AiHeaderSpec h;
    h.widths = {4};
    h.heights = {2};
    h.run = GetParam().run;
    std::string bytes = make_ai_header(h);
    bytes.resize(bytes.size() + 64, '\0');
    std::vector<unsigned short> frame(bytes.size() / 2);
    memcpy(frame.data(), bytes.data(), bytes.size());
    const size_t tiles = 4 * 4 * 2; // one tile row of four 4 x 2 tiles
    std::vector<unsigned short> out(tiles, 0xABCD);
    const auto *src = reinterpret_cast<const unsigned char *>(frame.data());
    EXPECT_EQ(mip_repack_arrayimager_bytes(src, &info, MI_BAYER_10, 0, 0x0A0A, static_cast<int>(bytes.size())),
              GetParam().repacked ? static_cast<long long>(tiles * 2) : 0);
    EXPECT_EQ(repack(frame, out, info), GetParam().repacked ? 0 : 1);
    EXPECT_EQ(info.slot_run, GetParam().repacked ? GetParam().run : 4);
    if (!GetParam().repacked) {
        EXPECT_EQ(out, std::vector<unsigned short>(tiles, 0xABCD));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, HeaderRun,
                         ::testing::Values(RunCase{65535, false}, RunCase{5, false}, RunCase{4, true},
                                           RunCase{2, true}));
