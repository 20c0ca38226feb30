/*
 * Checks which filter rows mi_GetFilters hands out for an image type and colour filter kind, and
 * what the contexts behind those rows hold after init, update and use. The registry tests mostly
 * go through list(), which fetches one table and keeps the result code with the names. The context
 * tests call the init, update and free functions directly and read fields through a cast to the
 * concrete context type. The error log is shared, so a test that reads it clears it first.
 */
#include "errorlog_fake.h"

#include "imageproc/mipcontext.h"
#include "imageproc/mipycbcr.h"
#include "imageproc/mipfilters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Listed {
    int result;
    std::vector<std::string> names;
};

// Fetches one table into an array of full capacity, MI_MAX_FILTERS. The count starts at -1, so if
// the call leaves it alone the loop does not run and the names stay empty. Every listed row is
// also checked for RGB32 output and a process function, which spares the callers that check.
Listed list(mi_image_types type, int cfa)
{
    std::vector<mi_filter_t> rows(MI_MAX_FILTERS);
    int count = -1;
    // The call runs inside the initializer, so count is set before the loop reads it.
    Listed l{mi_GetFilters(rows.data(), &count, type, cfa, "plugins"), {}};
    for (int i = 0; i < count; ++i) {
        l.names.push_back(rows[size_t(i)].name);
        EXPECT_EQ(rows[size_t(i)].outputType, MI_RGB32);
        EXPECT_NE(rows[size_t(i)].process, nullptr);
    }
    return l;
}

} // namespace

TEST(FilterRegistry, BayerTablesFollowTheColourFilterKind)
{
    for (mi_image_types type : {MI_BAYER_S12, MI_BAYER_14}) {
        Listed rgbc = list(type, 3);
        EXPECT_EQ(rgbc.result, 0);
        // ASSERT rather than EXPECT: a shorter table would make names[7] below read past the end.
        ASSERT_EQ(rgbc.names.size(), 8u);
        EXPECT_EQ(rgbc.names[0], "RGB (Standard Demosaic)");
        EXPECT_EQ(rgbc.names[7], "RGBC Blue");
        Listed bayer = list(type, 1);
        ASSERT_EQ(bayer.names.size(), 12u);
        EXPECT_EQ(bayer.names[0], "RGB (Pattern Recognition)");
        EXPECT_EQ(bayer.names[11], "Bayer Blue");
    }
    Listed wide = list(MI_BAYER_16, 1);
    ASSERT_EQ(wide.names.size(), 11u);
    EXPECT_EQ(wide.names[2], "HDR Pipeline");
    Listed hdr = list(MI_BAYER_20, 1);
    ASSERT_EQ(hdr.names.size(), 11u);
    EXPECT_EQ(hdr.names[0], "HDR Pipeline");
    EXPECT_EQ(list(MI_BAYER_16, 3).names.size(), 8u);
    // Comparing whole vectors fixes the order of the rows as well as their number.
    EXPECT_EQ(list(MI_BAYER_S24, 1).names, (std::vector<std::string>{"RGB (Pattern Recognition)", "Bayer Grayscale"}));
}

TEST(FilterRegistry, OneRowTablesAndYcbcrTables)
{
    EXPECT_EQ(list(MI_YCBCR, 1).names.size(), 5u);
    EXPECT_EQ(list(MI_YCBCR_10, 1).names[2], "YCbCr-10 (CbCr Only)");
    EXPECT_EQ(list(MI_RGB565, 1).names, std::vector<std::string>{"RGB 565 to RGB"});
    EXPECT_EQ(list(MI_BGRG, 1).names, std::vector<std::string>{"Progressive Bayer to RGB"});
    EXPECT_EQ(list(MI_Y400, 1).names, std::vector<std::string>{"Y to RGB"});
    EXPECT_EQ(list(MI_PNG, 1).names, std::vector<std::string>{"PNG to RGB"});
    EXPECT_EQ(list(MI_JPEG_ROT, 1).names, std::vector<std::string>{"JPEG to RGB"});
    EXPECT_EQ(list(MI_JPEG_SPEEDTAGS, 1).names, std::vector<std::string>{"JPEG with SpeedTags to RGB"});
}

TEST(FilterRegistry, NoFiltersIsLoggedWithTheType)
{
    loggedErrors().clear();
    // The same type has two rows with cfa 1, as the Bayer test shows, so here it is the cfa of 3
    // that leaves the table empty.
    EXPECT_EQ(list(MI_BAYER_S24, 3).result, 1);
    EXPECT_EQ(list(MI_BAYER_10, 1).result, 1);
    ASSERT_EQ(loggedErrors().size(), 2u);
    // The message carries the numeric type, 35 for the first call and 2 for the second, so the log
    // order must follow the call order.
    EXPECT_EQ(loggedErrors()[0].text, "No filters found with filter type 35");
    EXPECT_EQ(loggedErrors()[0].code, 1);
    EXPECT_EQ(loggedErrors()[0].severity, 2);
    EXPECT_EQ(loggedErrors()[0].source, "miplib");
    EXPECT_EQ(loggedErrors()[0].function, "mi_GetFilters");
    EXPECT_EQ(loggedErrors()[1].text, "No filters found with filter type 2");
}

TEST(FilterRegistry, NullArrayAndCountAnswerZeroWithoutLog)
{
    loggedErrors().clear();
    // With an array and a count this type answers 1 and logs; with both pointers null it must
    // answer 0 and stay silent.
    EXPECT_EQ(mi_GetFilters(nullptr, nullptr, MI_BAYER_10, 1, "plugins"), 0);
    EXPECT_EQ(mi_GetFilters(nullptr, nullptr, MI_YCBCR, 1, nullptr), 0);
    EXPECT_TRUE(loggedErrors().empty());
    mi_ReleaseFilters();
    mi_ReleaseFilters();
}

TEST(FilterRegistry, EveryRowMakesAndFreesItsContext)
{
    const int kinds[] = {MI_BAYER_S12, MI_BAYER_16, MI_BAYER_S24, MI_YCBCR, MI_YCBCR_10, MI_RGB565,
                         MI_RGB48,     MI_BGRG,     MI_M420,      MI_PNG,   MI_JPEG,     MI_RGB32};
    for (int type : kinds) {
        std::vector<mi_filter_t> rows(MI_MAX_FILTERS);
        int count = 0;
        ASSERT_EQ(mi_GetFilters(rows.data(), &count, mi_image_types(type), 1, nullptr), 0);
        for (int i = 0; i < count; ++i) {
            const mi_filter_t &f = rows[size_t(i)];
            // A row has both functions or neither, so the test of init below also covers free.
            ASSERT_EQ(f.init == nullptr, f.free == nullptr) << f.name;
            if (!f.init)
                continue;
            mip_context *ctx = nullptr;
            ASSERT_EQ(f.init(&ctx), 0) << f.name;
            ASSERT_NE(ctx, nullptr);
            // kind is read through the generic pointer, whatever concrete context the row made.
            // Other tests here show 2 for the demosaic context, and 1 and 5 for the YCbCr and RGB
            // postview contexts.
            EXPECT_GE(ctx->kind, 1);
            EXPECT_LE(ctx->kind, 5);
            f.free(ctx);
        }
    }
}

TEST(DemosaicContext, DefaultsAndUpdate)
{
    mip_context *ctx = nullptr;
    ASSERT_EQ(Init_IPContext(&ctx), 0);
    // The cast holds only because Init_IPContext made this context; UpdateImageProcessing tells
    // contexts apart itself, as the next test shows.
    auto *ip = reinterpret_cast<mip_ip_context *>(ctx);
    EXPECT_EQ(ip->kind, 2);
    EXPECT_EQ(ip->apertureAmount, 4);
    EXPECT_EQ(ip->cfa, 1);
    EXPECT_EQ(ip->blackKill[0], 240);
    EXPECT_EQ(ip->blackKill[2], 80);
    EXPECT_DOUBLE_EQ(ip->intensitySigma, 0.005);
    EXPECT_EQ(ip->clearWindowMode, 2);
    // The arguments land in apertureAmount, phase and cfa in that order; three different values
    // would expose a swap.
    EXPECT_EQ(UpdateImageProcessing(ctx, 7, 3, 4), 0);
    EXPECT_EQ(ip->apertureAmount, 7);
    EXPECT_EQ(ip->phase, 3);
    EXPECT_EQ(ip->cfa, 4);
    Free_IPContext(ctx);
    Free_IPContext(nullptr);
}

TEST(DemosaicContext, UpdateRefusesOtherContexts)
{
    mip_context *ctx = nullptr;
    ASSERT_EQ(Init_YCbCrContext(&ctx), 0);
    // The snapshot covers the full context size, so a stray write to any byte shows, not just one
    // to the three updated fields.
    std::vector<unsigned char> before(MIP_CONTEXT_SIZE);
    std::memcpy(before.data(), ctx, MIP_CONTEXT_SIZE);
    EXPECT_EQ(UpdateImageProcessing(ctx, 7, 3, 4), 1);
    EXPECT_EQ(std::memcmp(before.data(), ctx, MIP_CONTEXT_SIZE), 0);
    EXPECT_EQ(UpdateImageProcessing(nullptr, 7, 3, 4), 1);
    Free_YCbCrContext(ctx);
}

// Without a tone mapper nothing is written, and the filter says so: a
// caller that took its success would show or save the buffer as it was.
TEST(HdrContext, WithoutAMapperThePipelineFillsTheFrameFieldsAndRefuses)
{
    mip_context *ctx = nullptr;
    ASSERT_EQ(Init_HdrContext(&ctx), 0);
    auto *hdr = reinterpret_cast<mip_hdr_context *>(ctx);
    // The last field is the row length in bytes: 1000 samples of 4 bytes make 4000.
    mi_imageFormat_t in{MI_BAYER_20, 1000, 4, 4000};
    mi_imageFormat_t out{MI_RGB32, 1000, 4, 4000};
    std::vector<unsigned char> src(4000 * 4, 7), dst(4000 * 4, 0xAB);
    EXPECT_EQ(HdrToRgbPipeline(ctx, &in, src.data(), &out, dst.data()), 1);
    EXPECT_EQ(hdr->params->width, 1000);
    EXPECT_EQ(hdr->params->height, 4);
    EXPECT_EQ(hdr->params->samplesPerRow, 1000);
    EXPECT_EQ(hdr->params->wideInput, 1);
    EXPECT_EQ(dst, std::vector<unsigned char>(4000 * 4, 0xAB));
    // The same 4000-byte row now counts as 2-byte samples, so samplesPerRow goes from 1000 to 2000
    // and wideInput drops to 0.
    in.type = MI_BAYER_14_HDR;
    EXPECT_EQ(HdrToRgbPipeline(ctx, &in, src.data(), &out, dst.data()), 1);
    EXPECT_EQ(hdr->params->samplesPerRow, 2000);
    EXPECT_EQ(hdr->params->wideInput, 0);
    out.type = MI_RGB48;
    EXPECT_EQ(HdrToRgbPipeline(ctx, &in, src.data(), &out, dst.data()), 1);
    EXPECT_EQ(dst, std::vector<unsigned char>(4000 * 4, 0xAB));
    Free_HdrContext(ctx);
}

// A mapper, when one is there, gets the frame, the output and the block,
// and its own answer is not passed on; a held context never reaches it.
TEST(HdrContext, AMapperIsCalledWithTheBlockUnlessTheContextIsHeld)
{
    // The lambda below captures nothing, so it can only reach variables with static storage. These
    // keep their values if the test runs again in the same process, hence the reset.
    static int hdrMapperCalls;
    static int hdrMapperWidth;
    hdrMapperCalls = 0;
    hdrMapperWidth = 0;
    mip_context *ctx = nullptr;
    ASSERT_EQ(Init_HdrContext(&ctx), 0);
    auto *hdr = reinterpret_cast<mip_hdr_context *>(ctx);
    hdr->pipeline = [](void *, void *dst, _mip_hdr_param *p) {
        ++hdrMapperCalls;
        hdrMapperWidth = p->width;
        static_cast<unsigned char *>(dst)[0] = 0x5C;
        // 7 is neither 0 nor 1, so passing it on would fail the check for 0 below.
        return 7;
    };
    mi_imageFormat_t in{MI_BAYER_16, 8, 2, 16};
    mi_imageFormat_t out{MI_RGB32, 8, 2, 32};
    std::vector<unsigned char> src(16 * 2, 7), dst(32 * 2, 0xAB);
    EXPECT_EQ(HdrToRgbPipeline(ctx, &in, src.data(), &out, dst.data()), 0);
    EXPECT_EQ(hdrMapperCalls, 1);
    EXPECT_EQ(hdrMapperWidth, 8);
    EXPECT_EQ(dst[0], 0x5C);
    hdr->hold = 1;
    EXPECT_EQ(HdrToRgbPipeline(ctx, &in, src.data(), &out, dst.data()), 1);
    EXPECT_EQ(hdrMapperCalls, 1);
    Free_HdrContext(ctx);
}

TEST(HdrContext, DefaultsLeaveTheFrameFieldsAndMatrixRowsSumToOne)
{
    _mip_hdr_param p;
    // A known fill tells fields the call leaves alone from fields it sets to zero: an untouched
    // int reads 0x5A5A5A5A.
    std::memset(&p, 0x5A, sizeof p);
    mip_InitHdrParam(&p);
    EXPECT_EQ(p.width, 0x5A5A5A5A);
    EXPECT_EQ(p.wideInput, 0x5A5A5A5A);
    EXPECT_EQ(p.i25[20], 0x5A5A5A5A); // field 45
    EXPECT_EQ(p.format[0], 12);
    EXPECT_EQ(p.i9[3], 168);
    EXPECT_EQ(p.i25[0], 3900);
    EXPECT_EQ(p.i47[8], 65536);
    EXPECT_EQ(p.i75[9], -2);
    EXPECT_EQ(p.i142[3], 4194240);
    EXPECT_EQ(p.i147[1], 0);
    EXPECT_EQ(p.i147[2], 0x5A5A5A5A); // field 149
    // 1.965 has no exact float form, so the expected value must go through float too; a plain
    // double 1.965 would not compare equal.
    EXPECT_EQ(p.m98[0], double(1.965f));
    // A row summing to 1 keeps grey grey: equal red, green and blue come out unchanged. The 1e-5
    // leaves room for rounding.
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(p.ccm[3 * r] + p.ccm[3 * r + 1] + p.ccm[3 * r + 2], 1.0, 1e-5);
        EXPECT_NEAR(p.m98[3 * r] + p.m98[3 * r + 1] + p.m98[3 * r + 2], 1.0, 1e-5);
        EXPECT_NEAR(p.m107[3 * r] + p.m107[3 * r + 1] + p.m107[3 * r + 2], 1.0, 1e-5);
    }
}

TEST(PostviewContext, KindFollowsThePixelType)
{
    mip_pv_context pv;
    // Starting from 0xFF shows that the RGB48 call clears the whole struct, although it sets no
    // kind. The later calls reuse pv, so each must replace what the last one left.
    std::memset(&pv, 0xFF, sizeof pv);
    EXPECT_EQ(Init_PvContext(&pv, MI_RGB48), 0);
    std::vector<unsigned char> zero(sizeof pv, 0);
    EXPECT_EQ(std::memcmp(&pv, zero.data(), sizeof pv), 0);
    EXPECT_EQ(Init_PvContext(&pv, MI_RGB332), 0);
    EXPECT_EQ(pv.rgb.kind, 5);
    EXPECT_EQ(pv.rgb.byteSwap, 0);
    EXPECT_EQ(Init_PvContext(&pv, MI_YCBCR), 0);
    EXPECT_EQ(pv.ycbcr.kind, 1);
    EXPECT_EQ(pv.ycbcr.y1Lane, 3);
    EXPECT_EQ(pv.ycbcr.lumaWhite, 235);
    EXPECT_FLOAT_EQ(pv.ycbcr.cbToB, 1.7721f);
    EXPECT_EQ(pv.ycbcr.chromaOffset, 128);
    EXPECT_EQ(Init_PvContext(nullptr, MI_YCBCR), 1);
}
