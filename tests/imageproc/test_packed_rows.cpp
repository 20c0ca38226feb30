// The demosaic that unpacks a packed raw frame row by row as it reads it
// against the one that reads the frame unpacked first: the same bytes for
// every packing, phase, odd size, method, white balance and vector build.
#include "imageproc/mipconvert.h"
#include "live_view_fixture.h"
#include "vector_modes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Packing {
    const char *name;
    mi_image_types type;
    int bytes; // per sample
    float black = 0;
    int unswizzle = 0;
    int lsb = 0, msb = 31;
    bool swaplsb12 = false, swapPairs = false;
    int deinterleave = 0;
    bool signed12 = false;
};

void PrintTo(const Packing &p, std::ostream *os)
{
    *os << p.name;
}

// Deterministic raw bytes that reach every bit of every sample.
std::vector<unsigned char> rawFrame(int width, int height, int bytes)
{
    std::vector<unsigned char> raw(size_t(width) * size_t(height) * size_t(bytes));
    uint32_t s = uint32_t(width * 131 + height);
    for (unsigned char &b : raw) {
        s = s * 1103515245u + 12345u;
        b = static_cast<unsigned char>(s >> 16);
    }
    return raw;
}

class PackedRows : public ::testing::TestWithParam<Packing> {
  protected:
    void TearDown() override { mm_ProcessorFeatures(); }

    // The live view's frame from the raw frame, unpacked first (staged) or
    // by the demosaic's rows.
    std::vector<unsigned char> live(std::vector<unsigned char> raw, int w, int h, int phase, int method, bool sharpen,
                                    bool balance, bool fused) const
    {
        const Packing &p = GetParam();
        const int stride = mm_PitchS12(w);
        std::vector<short> s12(size_t(stride) * size_t(h), short(0x5A5A));
        mip_S12Rows rows;
        const bool made =
            fused ? mm_PrepareBayerRowsS12(raw.data(), s12.data(), s12.size() * 2, w, h, p.type, phase, 1, p.black,
                                           p.unswizzle, p.lsb, p.msb, p.swaplsb12, p.swapPairs, p.deinterleave, 0,
                                           p.signed12, rows)
                  : mm_ConvertBayerBayerS12(raw.data(), s12.data(), w, h, p.type, phase, 1, p.black, p.unswizzle,
                                            p.lsb, p.msb, p.swaplsb12, p.swapPairs, p.deinterleave, 0, true,
                                            p.signed12);
        // two cameras of one sample each leave the view's second column no
        // sample of its colour: both roads refuse the frame
        const bool split = p.type == MI_BAYER_STEREO || p.deinterleave != 0;
        EXPECT_EQ(made, !(split && w == 2));
        if (!made)
            return {};
        const void *src = fused ? static_cast<const void *>(raw.data()) : static_cast<const void *>(s12.data());
        return liveViewFrameOf(src, fused ? &rows : nullptr, w, h, stride, phase, sharpen, method, balance);
    }
};

TEST_P(PackedRows, FusedRoadGivesTheStagedRoadsBytes)
{
    const Packing &p = GetParam();
    for (const VectorMode &mode : vectorModes())
        for (auto [w, h] : {std::pair{37, 9}, std::pair{17, 5}, std::pair{66, 3}, std::pair{2, 1}})
            for (int phase = 0; phase < 4; ++phase)
                for (int method : {MIP_DM_LINEAR, MIP_DM_PATTERN_RECOG, MIP_DM_LAROCHE_PRESCOTT, MIP_DM_BAYER_COLOR})
                    for (bool sharpen : {false, true})
                        for (bool balance : {false, true}) {
                            useVectorMode(mode);
                            const std::vector<unsigned char> raw = rawFrame(w, h, p.bytes);
                            SCOPED_TRACE(mode.name + " " + std::to_string(w) + "x" + std::to_string(h) + " phase " +
                                         std::to_string(phase) + " method " + std::to_string(method) + " sharpen " +
                                         std::to_string(sharpen) + " balance " + std::to_string(balance));
                            EXPECT_EQ(live(raw, w, h, phase, method, sharpen, balance, false),
                                      live(raw, w, h, phase, method, sharpen, balance, true));
                        }
}

INSTANTIATE_TEST_SUITE_P(
    EveryPacking, PackedRows,
    ::testing::Values(Packing{"bayer8", MI_BAYER_8, 1}, Packing{"bayer8_black_signed", MI_BAYER_8, 1, 16.0f},
                      Packing{"stereo8", MI_BAYER_STEREO, 1},
                      Packing{"bayer10_black_signed", MI_BAYER_10, 2, 42.0f, 0, 0, 31, false, false, 0, true},
                      Packing{"bayer10_swizzled", MI_BAYER_10, 2, 42.0f, 1, 0, 31, false, false, 0, true},
                      Packing{"bayer10_pairs_swapped", MI_BAYER_10, 2, 0, 0, 0, 31, false, true},
                      Packing{"bayer12_lsbs_swapped", MI_BAYER_12, 2, 0, 0, 0, 31, true},
                      Packing{"bayer12_split_odd_first", MI_BAYER_12, 2, 0, 0, 0, 31, false, false, 2},
                      Packing{"bayer14_window", MI_BAYER_14, 2, 0, 0, 2, 13},
                      Packing{"bayer20", MI_BAYER_20, 4, 0, 0, 8, 19}),
    [](const ::testing::TestParamInfo<Packing> &info) { return std::string(info.param.name); });

// Where the rows cannot be unpacked one by one, the demosaic reads the frame
// whole or is handed another frame, the road is refused rather than taken
// with the wrong rows.
TEST(PackedRowsRefused, ZoomRepeatedColumnsWholeFrameMethodsAndPairedRows)
{
    const int w = 16, h = 8;
    std::vector<unsigned char> raw = rawFrame(w, h, 2);
    std::vector<short> scratch(size_t(mm_PitchS12(w)) * h);
    mip_S12Rows rows;
    auto prepare = [&](int zoom, int repeat, mi_image_types type) {
        return mm_PrepareBayerRowsS12(raw.data(), scratch.data(), scratch.size() * 2, w, h, type, 0, zoom, 0, 0, 0, 31,
                                      false, false, 0, repeat, false, rows);
    };
    EXPECT_FALSE(prepare(2, 0, MI_BAYER_10));
    EXPECT_FALSE(prepare(1, 1, MI_BAYER_10));
    EXPECT_FALSE(prepare(1, 0, MI_RGB32));
    ASSERT_TRUE(prepare(1, 0, MI_BAYER_10));

    Pipe pipe(w, h, mm_PitchS12(w), MI_RGB32);
    pipe.ctx.packedRows = &rows;
    std::vector<unsigned char> out = pipe.outputBuffer();
    auto run = [&](int method) {
        return InterpolationGenericS12(reinterpret_cast<mip_context *>(&pipe.ctx), &pipe.in, raw.data(), &pipe.out,
                                       out.data(), method);
    };
    EXPECT_EQ(run(MIP_DM_ANISOTROPIC), 1);
    EXPECT_EQ(run(MIP_DM_RGBC_STANDARD), 1);
    pipe.ctx.cfa = 2;
    EXPECT_EQ(run(MIP_DM_LINEAR), 1);
    pipe.ctx.cfa = 1;
    pipe.in.height = h + 2; // taller than the rows it was prepared for
    EXPECT_EQ(run(MIP_DM_LINEAR), 1);
    pipe.in.height = h;
    // rows of another frame than the one they were prepared for
    EXPECT_EQ(InterpolationGenericS12(reinterpret_cast<mip_context *>(&pipe.ctx), &pipe.in, scratch.data(), &pipe.out,
                                      out.data(), MIP_DM_LINEAR),
              1);
    EXPECT_EQ(run(MIP_DM_LINEAR), 0);
}

} // namespace
