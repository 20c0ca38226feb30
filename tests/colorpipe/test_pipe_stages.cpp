// The stages before and after the filter, called as the display worker calls
// them: de-interlacing, JPEG clean-up, binning, stereo merge, channel
// selection and the widening of raw frames for still averaging.
#include "image_fixtures.h"
#include "fake_family.h"
#include "pipe_rig.h"

#include "sensorlib/misc_families.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

// A pipe on a sensor of the type and size, with room for every stage.
struct StageRig : PipeRig {
    StageRig(int type, int pixelBytes, int width, int height, mi_u32 part = 9) : PipeRig(part, width, height)
    {
        sensor.image_type = static_cast<mi_u32>(type);
        sensor.pixel_bytes = static_cast<mi_u32>(pixelBytes);
        sensor.buffer_size = static_cast<mi_u32>(width * height * pixelBytes);
        created();
        pipe.m_nFrameBytes = pipe.m_nWorkBytes = 1 << 16;
        in.assign(1 << 16, 0);
        out.assign(1 << 16, 0);
    }
    std::vector<unsigned char> in, out;
    unsigned *rgb() { return reinterpret_cast<unsigned *>(in.data()); }
};

} // namespace

TEST(Stages, OddHeightDeinterlaceCopiesOneMoreRowOfTheEvenField)
{
    StageRig rig(MI_YCBCR, 2, 4, 5);
    rig.pipe.SetState(DEINTERLACE_MODE, 1);
    for (int row = 0; row < 5; ++row)
        memset(&rig.in[static_cast<size_t>(row) * 8], row + 1, 8);
    ASSERT_TRUE(rig.pipe.Deinterlace(rig.in.data(), rig.out.data()));
    EXPECT_EQ(rig.pipe.m_nFieldOrder, 1);
    // First field rows 0 and 1 (and 2 for the odd row), second field from row 3.
    const int from[5] = {0, 3, 1, 4, 2};
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(rig.out[static_cast<size_t>(row) * 8 + 7], from[row] + 1) << "row " << row;

    rig.pipe.SetState(DEINTERLACE_MODE, 0);
    EXPECT_FALSE(rig.pipe.Deinterlace(rig.in.data(), rig.out.data()));
}

TEST(Stages, JpegLengthRunsUpToTheMarkerLessAShortHeaderAfterIt)
{
    StageRig rig(MI_JPEG, 2, 32, 2);
    unsigned char *f = rig.in.data();
    memset(f, 0x11, 64);
    f[20] = 0xFF, f[21] = 0xD9;
    f[22] = 0xFF, f[23] = 0xBA;
    EXPECT_FALSE(rig.pipe.CleanUpJpeg(f, rig.out.data()));
    EXPECT_EQ(rig.pipe.m_nJpegLength, 20 - 6);

    // A whole header after the marker: the length is the data's.
    const unsigned char header[] = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x02};
    memcpy(f + 22, header, sizeof header);
    EXPECT_FALSE(rig.pipe.CleanUpJpeg(f, rig.out.data()));
    EXPECT_EQ(rig.pipe.m_nJpegLength, 20);
}

TEST(Stages, StrippingAFrameWithItsHeaderAtTheStartCopiesOnlyTheHeader)
{
    StageRig rig(MI_JPEG, 2, 32, 2, 16);
    rig.record.jpeg_fsp = 1;
    unsigned char *f = rig.in.data();
    memset(f, 0x22, 64);
    const unsigned char header[] = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x02};
    memcpy(f, header, sizeof header);
    f[30] = 0xFF, f[31] = 0xD9;
    ASSERT_TRUE(rig.pipe.CleanUpJpeg(f, rig.out.data()));
    EXPECT_EQ(0, memcmp(rig.out.data() + 32, header, sizeof header)) << "the header follows the marker";
    EXPECT_EQ(rig.pipe.m_nJpegLength, 30 - 12);
}

struct BinCase {
    int x, y, width, height;
};

class Binning : public ::testing::TestWithParam<BinCase> {};

TEST_P(Binning, AveragesBlocksAlongTheBinnedDirectionOnly)
{
    const BinCase &c = GetParam();
    StageRig rig(MI_BAYER_10, 2, 6, 6);
    rig.pipe.SetState(X_BIN, c.x);
    rig.pipe.SetState(Y_BIN, c.y);
    rig.pipe.m_nOutWidth = rig.pipe.m_nOutHeight = 6;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            rig.rgb()[y * 6 + x] = static_cast<unsigned>(x * 10 | (y * 10) << 8);
    ASSERT_TRUE(rig.pipe.Binning(rig.in.data(), rig.out.data()));
    EXPECT_EQ(rig.pipe.m_nOutWidth, c.width);
    EXPECT_EQ(rig.pipe.m_nOutHeight, c.height);
    const int bx = 6 / c.width, by = 6 / c.height;
    // Cell (1, 1): the mean of x (and of y) over its block.
    const unsigned char *p = rig.out.data() + 4 * (c.width + 1);
    EXPECT_EQ(p[0], 10 * bx + 10 * (bx - 1) / 2);
    EXPECT_EQ(p[1], 10 * by + 10 * (by - 1) / 2);
}

INSTANTIATE_TEST_SUITE_P(Directions, Binning, ::testing::Values(BinCase{1, 3, 6, 2}, BinCase{3, 0, 2, 6}));

TEST(Stages, AVerticalShiftOfHalfTheHeightLeavesTheMergedHalfBlack)
{
    for (int mode : {3, 4})
        for (auto shift : {std::pair{0, 2}, std::pair{0, -9}, std::pair{1000, 0}}) {
            StageRig rig(MI_BAYER_10, 2, 8, 4);
            rig.pipe.m_nOutWidth = 8, rig.pipe.m_nOutHeight = 4;
            rig.pipe.SetState(STEREO_MERGE, mode);
            rig.pipe.SetState(STEREO_SHIFT_X, shift.first);
            rig.pipe.SetState(STEREO_SHIFT_Y, shift.second);
            std::fill_n(rig.rgb(), 32, 0x00808080u);
            EXPECT_FALSE(rig.pipe.StereoMerge(rig.in.data()));
            for (int i = 0; i < 32; ++i)
                ASSERT_EQ(rig.rgb()[i], 0u) << "mode " << mode << " pixel " << i;
        }
}

TEST(Stages, StereoMergeAddsBothCamerasAtHalfWeight)
{
    StageRig rig(MI_BAYER_10, 2, 8, 4);
    rig.pipe.m_nOutWidth = 8, rig.pipe.m_nOutHeight = 4;
    rig.pipe.SetState(STEREO_MERGE, 3);
    for (int e = 0; e < 4; ++e)
        for (int k = 0; k < 4; ++k)
            rig.rgb()[e * 8 + k] = 0x00200000, rig.rgb()[e * 8 + 4 + k] = 0x00000040;
    rig.pipe.StereoMerge(rig.in.data());
    EXPECT_EQ(rig.rgb()[9], 0x00100020u);
    EXPECT_EQ(rig.rgb()[13], 0u) << "the right half is filled with the background";
}

struct MergeCase {
    int mode, cameraWidth, shift;
};

void PrintTo(const MergeCase &c, std::ostream *os)
{
    *os << "mode " << c.mode << ", cameras " << c.cameraWidth << " wide, shift " << c.shift;
}

class StereoMergeColumns : public ::testing::TestWithParam<MergeCase> {};

// A Bayer pair split for the view: the left camera from column 0, the right
// one from the first even column after it (one short when the left one is of
// odd width, with a column between that belongs to neither), each with a bar
// at its columns 100 to 139. Every mode places each camera's own columns.
TEST_P(StereoMergeColumns, PlacesEachCamerasColumnsExactly)
{
    const MergeCase &c = GetParam();
    const int L = c.cameraWidth, W = 2 * L, H = 2, start = L + (L & 1), rightWidth = W - start, sx = c.shift;
    StageRig rig(MI_BAYER_10, 2, W, H);
    rig.pipe.SetState(STEREO_COLWISE, 1);
    rig.pipe.SetState(STEREO_MERGE, c.mode);
    rig.pipe.SetState(STEREO_SHIFT_X, sx);
    rig.pipe.m_nOutWidth = W, rig.pipe.m_nOutHeight = H;
    const unsigned leftBar = 0x00F00000, leftGround = 0x00400000, rightBar = 0x0000F0F0, rightGround = 0x00004040;
    auto bar = [](int k) { return k >= 100 && k < 140; };
    auto left = [&](int k) { return bar(k) ? leftBar : leftGround; };
    auto right = [&](int k) { return bar(std::min(k, rightWidth - 1)) ? rightBar : rightGround; };
    for (int e = 0; e < H; ++e)
        for (int x = 0; x < W; ++x)
            rig.rgb()[e * W + x] = x < L ? left(x) : x < start ? 0x00ABCDEFu : right(x - start);
    rig.pipe.StereoMerge(rig.in.data());
    auto half = [](unsigned p) { return (p >> 1) & 0x7F7F7F7Fu; };
    for (int e = 0; e < H; ++e)
        for (int x = 0; x < W; ++x) {
            const unsigned got = rig.rgb()[e * W + x];
            unsigned want = 0;
            const bool margin = x < std::abs(sx) || x >= L - std::abs(sx);
            if (x >= L) {
                if (c.mode == 5)
                    want = x < start ? 0x00ABCDEFu
                                     : (x - start < std::abs(sx) || x - start >= rightWidth - std::abs(sx)
                                            ? 0
                                            : right(x - start + sx));
            } else if (c.mode == 1) {
                want = left(x);
            } else if (c.mode == 2) {
                want = right(x);
            } else if (!margin && c.mode == 3) {
                want = half(left(x - sx)) + half(right(x + sx));
            } else if (!margin && c.mode == 4) {
                want = (left(x - sx) & 0xFFFF0000u) | (right(x + sx) & 0xFFFFu);
            } else if (!margin && c.mode == 5) {
                want = left(x - sx);
            }
            ASSERT_EQ(got, want) << "row " << e << ", column " << x;
        }
}

std::vector<MergeCase> mergeCases()
{
    std::vector<MergeCase> cases;
    for (int mode = 1; mode <= 5; ++mode)
        for (int width : {320, 321, 161})
            for (int shift : {0, 3, -2})
                if (shift == 0 || mode >= 3)
                    cases.push_back({mode, width, shift});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, StereoMergeColumns, ::testing::ValuesIn(mergeCases()));

class StereoStill : public ::testing::TestWithParam<int> {};

// The raw stage of a stereo still keeps every sample of both cameras, at
// every camera width: the left camera's from column 0, the right one's
// right after them, as a stereo still has always been saved.
TEST_P(StereoStill, RawStageKeepsBothCamerasWhole)
{
    const int L = GetParam(), W = 2 * L, H = 3;
    for (int mode : {1, 2}) {
        StageRig rig(MI_BAYER_10, 2, W, H);
        rig.pipe.SetState(STEREO_COLWISE, mode);
        auto *raw = reinterpret_cast<uint16_t *>(rig.in.data());
        for (int y = 0; y < H; ++y)
            for (int k = 0; k < L; ++k) {
                raw[y * W + 2 * k] = uint16_t(1 + k + y);       // camera A
                raw[y * W + 2 * k + 1] = uint16_t(600 + k + y); // camera B
            }
        ASSERT_TRUE(rig.pipe.ConvertBayerUnswizzled(rig.in.data(), rig.out.data()));
        const auto *out = reinterpret_cast<const short *>(rig.out.data());
        for (int y = 0; y < H; ++y)
            for (int k = 0; k < L; ++k) {
                const int firstCamera = mode == 1 ? 1 : 600, secondCamera = mode == 1 ? 600 : 1;
                ASSERT_EQ(out[y * W + k], firstCamera + k + y) << "mode " << mode << ", row " << y << ", sample " << k;
                ASSERT_EQ(out[y * W + L + k], secondCamera + k + y)
                    << "mode " << mode << ", row " << y << ", sample " << k;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(CameraWidths, StereoStill, ::testing::Values(320, 321, 161, 3, 1));

// A still frame smaller than the pipe's frame size is refused by the raw
// stage rather than read past its end.
TEST(Stages, RawStageOfAShorterFrameIsRefused)
{
    StageRig rig(MI_BAYER_10, 2, 64, 32);
    rig.pipe.SetState(STEREO_COLWISE, 1);
    rig.pipe.m_nFrameBytes = 64 * 32 * 2 - 2;
    std::vector<unsigned char> shorter(rig.in.begin(), rig.in.begin() + rig.pipe.m_nFrameBytes);
    EXPECT_FALSE(rig.pipe.ConvertBayerUnswizzled(shorter.data(), rig.out.data()));
    rig.pipe.m_nFrameBytes = 64 * 32 * 2;
    rig.pipe.m_nWorkBytes = 64 * 32 * 2 - 2;
    EXPECT_FALSE(rig.pipe.ConvertBayerUnswizzled(rig.in.data(), rig.out.data()));
}

TEST(Stages, BlackAndWhiteChannelOutsideTheImageBytesChangesNothing)
{
    StageRig rig(MI_BAYER_10, 2, 2, 1);
    rig.pipe.m_nOutWidth = 2, rig.pipe.m_nOutHeight = 1;
    rig.rgb()[0] = 0x00402010, rig.rgb()[1] = 0x00FF0000;
    rig.pipe.SetState(OUTPUT_BWCOLOR, 1);
    rig.pipe.SetState(OUTPUT_CHANNEL, 7);
    rig.pipe.SelectColorChannel(rig.in.data());
    EXPECT_EQ(rig.rgb()[0], 0x00402010u);
    rig.pipe.SetState(OUTPUT_CHANNEL, 0);
    rig.pipe.SelectColorChannel(rig.in.data());
    EXPECT_EQ(rig.rgb()[0], 0x00242424u) << "(blue + 2 x green + red) / 4";
    rig.pipe.SetState(OUTPUT_BWCOLOR, 0);
    rig.pipe.SetState(OUTPUT_CHANNEL, 1);
    rig.pipe.SelectColorChannel(rig.in.data());
    EXPECT_EQ(rig.rgb()[1], 0x003F0000u) << "red kept, green and blue cleared";
}

TEST(Stages, WideningForAveragingCopiesThePairsOfSixteenBitFrames)
{
    StageRig rig(MI_BAYER_16, 2, 4, 2);
    for (int i = 0; i < 16; ++i)
        rig.in[i] = static_cast<unsigned char>(0x10 + i);
    memset(rig.out.data(), 0xEE, 16);
    rig.pipe.ConvertBayer_to_unsignshort(rig.in.data(), rig.out.data());
    EXPECT_EQ(0, memcmp(rig.out.data(), rig.in.data(), 16));
}

namespace {

struct WideRowCase {
    int width;
    int pitch; // samples a row of the 24-bit working format holds
};

void PrintTo(const WideRowCase &c, std::ostream *os)
{
    *os << "width " << c.width;
}

class Pallet2LastColumn : public ::testing::TestWithParam<WideRowCase> {};

} // namespace

// The early board sends the last two samples of a row wrong; they take the two
// before them. A 24-bit frame holds a whole 32-bit sample a pixel.
TEST_P(Pallet2LastColumn, TwentyFourBitRowsTakeTheirWholeSamplesFromTheTwoBefore)
{
    const WideRowCase c = GetParam();
    const int rows = 2;
    StageRig rig(MI_BAYER_S24, 4, c.width, rows);
    rig.cam->product_id = MI_PALLET_2;
    rig.cam->product_version = 175;
    auto *samples = reinterpret_cast<int32_t *>(rig.in.data());
    // One row more than the frame, to see that nothing after it is touched.
    const int count = (rows + 1) * c.pitch;
    for (int i = 0; i < count; ++i)
        samples[i] = 100 * (i / c.pitch + 1) + i % c.pitch;
    std::vector<int32_t> expected(samples, samples + count);
    for (int y = 0; y < rows; ++y) {
        int32_t *end = expected.data() + (y + 1) * c.pitch;
        end[-2] = end[-4];
        end[-1] = end[-3];
    }
    rig.pipe.FixPallet2LastColumn(rig.in.data(), MI_BAYER_S24);
    EXPECT_EQ(std::vector<int32_t>(samples, samples + count), expected);
}

INSTANTIATE_TEST_SUITE_P(Widths, Pallet2LastColumn,
                         ::testing::Values(WideRowCase{8, 8}, WideRowCase{6, 8}, WideRowCase{5, 8}, WideRowCase{4, 4},
                                           WideRowCase{9, 12}));

namespace {

// One plane of 4 x 2 samples in a grid of one: four tiles across.
misc_ai_frame_info &one_tile_grid(StageRig &rig)
{
    misc_ai_frame_info &info = rig.record.ai_frame_info;
    info.columns = info.rows = 1;
    info.plane_width = 4, info.plane_height = 2, info.slot_run = 4;
    info.planes[0].present = 1;
    return info;
}

} // namespace

TEST(Stages, ArrayRepackIsRefusedWhenItsTilesWouldNotFitTheWorkBuffer)
{
    StageRig rig(MI_BAYER_10, 2, 8, 8, 105);
    one_tile_grid(rig);
    rig.pipe.m_nWorkBytes = 16;
    EXPECT_FALSE(rig.pipe.reArrangeArrayImager(rig.in.data(), rig.out.data(), 64));
    rig.pipe.m_nWorkBytes = 1 << 16;
    EXPECT_TRUE(rig.pipe.reArrangeArrayImager(rig.in.data(), rig.out.data(), 64));
    rig.pipe.SetState(AI_REPACK, 0);
    EXPECT_FALSE(rig.pipe.reArrangeArrayImager(rig.in.data(), rig.out.data(), 64));
}

// The frame's header line (the FORNIK parts' embedded data) claims a slot
// run of 65535 on planes 4 samples wide: the frame is not repacked and the
// work buffer is not written.
TEST(Stages, ArrayRepackRefusesAHeaderWhoseRunIsWiderThanThePlanes)
{
    StageRig rig(MI_BAYER_10, 2, 8, 8, 105);
    misc_ai_frame_info &info = one_tile_grid(rig);
    info.header_present = 1;
    AiHeaderSpec h;
    h.widths = {4};
    h.heights = {2};
    h.run = 65535;
    const std::string header = make_ai_header(h);
    memcpy(rig.in.data(), header.data(), header.size());
    std::fill(rig.out.begin(), rig.out.end(), 0xEE);
    EXPECT_FALSE(rig.pipe.reArrangeArrayImager(rig.in.data(), rig.out.data(), 256));
    EXPECT_EQ(std::count(rig.out.begin(), rig.out.end(), 0xEE), static_cast<long>(rig.out.size()));
    h.run = 4;
    const std::string good = make_ai_header(h);
    memcpy(rig.in.data(), good.data(), good.size());
    EXPECT_TRUE(rig.pipe.reArrangeArrayImager(rig.in.data(), rig.out.data(), 256));
}

// The half-interleaved part without a grid repacks its default 2448 lines:
// more than this work buffer holds.
TEST(Stages, ArrayRepackOfTheDefaultGridMustFitTheWorkBuffer)
{
    StageRig rig(MI_BAYER_10, 2, 8, 8, 112);
    const unsigned frame = 2448 * 6528; // the whole default frame arrived
    rig.in.assign(frame, 0x11);
    std::fill(rig.out.begin(), rig.out.end(), 0xEE);
    EXPECT_FALSE(rig.pipe.reArrangeArrayImager(rig.in.data(), rig.out.data(), frame));
    EXPECT_EQ(std::count(rig.out.begin(), rig.out.end(), 0xEE), static_cast<long>(rig.out.size()));
}

// An empty frame has nothing to repack: it is refused and the work buffer
// is left as it was.
TEST(Stages, ArrayRepackRefusesAnEmptyFrame)
{
    StageRig rig(MI_BAYER_10, 2, 8, 8, 105);
    one_tile_grid(rig);
    std::fill(rig.in.begin(), rig.in.end(), 0x11);
    std::fill(rig.out.begin(), rig.out.end(), 0xEE);
    EXPECT_FALSE(rig.pipe.reArrangeArrayImager(rig.in.data(), rig.out.data(), 0));
    EXPECT_EQ(std::count(rig.out.begin(), rig.out.end(), 0xEE), static_cast<long>(rig.out.size()));
}

namespace {

int crop_at_margin(_mi_sensorControl_t *record, unsigned char *, int, int *x, int *y)
{
    *x = record->dvs_margin_x;
    *y = record->dvs_margin_y;
    return 0;
}

} // namespace

TEST(Stages, StabilisationShiftsTheImageAndStopsWhileBinningChangedItsSize)
{
    misc_family_t family{};
    family.getDvsCrop = crop_at_margin;
    FakeFamily swap(MISC_ZAMHD, family);
    StageRig rig(MI_BAYER_10, 2, 6, 6, 71);
    rig.record.dvs_enable = 1;
    rig.record.dvs_margin_x = rig.record.dvs_margin_y = 1;
    rig.pipe.m_nOutWidth = rig.pipe.m_nOutHeight = 6;
    for (int i = 0; i < 36; ++i)
        rig.rgb()[i] = 0x00404040;
    ASSERT_TRUE(rig.pipe.DigitalVideoStabilization(rig.in.data(), rig.out.data(), rig.in.data()));
    const auto *shown = reinterpret_cast<const unsigned *>(rig.out.data());
    EXPECT_EQ(shown[7], 0x00404040u) << "inside the margins";
    EXPECT_EQ(shown[0], 0x00202020u) << "the margin is halved";

    rig.pipe.m_nOutWidth = rig.pipe.m_nOutHeight = 3; // as 2 x 2 binning leaves it
    EXPECT_FALSE(rig.pipe.DigitalVideoStabilization(rig.in.data(), rig.out.data(), rig.in.data()));
}
