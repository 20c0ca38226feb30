/*
 * Decodes small generated JPEG pictures and compares the pixels, four bytes each, with a reference
 * decode. The input goes in as one stream or cut at headerEnd into header and scan data, through
 * the single-call functions or through JPEGBegin, JPEGContinue and JPEGEnd. The length argument
 * carries the buffer's capacity in and the bytes written out, and an answer of 0 means success.
 * Buffers prefilled with 0xAB show which bytes a decode left alone.
 */
#include "imageproc/mipjpegdecode.h"
#include "jpeg_fixture.h"

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

namespace {

struct Decoded {
    int answer;
    int written;
    Bytes out;
};

// Splits the stream at split: the bytes before it go in as the header, and dataLen bytes after it
// as the data. A split of 0 passes a null header, so the data must then be a whole stream. A
// capacity of 0 means 1 MiB, far more than these pictures need, which is why callers compare only
// the first ref.size() bytes.
Decoded decode32(const Bytes &jpeg, size_t split, size_t dataLen, unsigned rows = 0, int restart = 0,
                 size_t capacity = 0)
{
    Decoded d{0, int(capacity ? capacity : 1 << 20), Bytes(capacity ? capacity : 1 << 20, 0xAB)};
    d.answer = JPEGDecode32_slice(jpeg.data() + split, unsigned(dataLen), d.out.data(), &d.written,
                                  split ? jpeg.data() : nullptr, unsigned(split), rows, restart);
    return d;
}

class HeaderAndData : public ::testing::TestWithParam<JpegSpec> {};

TEST_P(HeaderAndData, DecodeLikeTheWholeStream)
{
    Bytes jpeg = makeJpeg(GetParam());
    unsigned w = 0, h = 0;
    Bytes ref = referenceBgr0(jpeg, &w, &h);
    size_t split = headerEnd(jpeg);
    Decoded pair = decode32(jpeg, split, jpeg.size() - split);
    Decoded whole = decode32(jpeg, 0, jpeg.size());
    EXPECT_EQ(pair.answer, 0);
    EXPECT_EQ(whole.answer, 0);
    // The size is asserted first because the comparisons below read ref.size() bytes of each
    // buffer.
    ASSERT_EQ(size_t(pair.written), ref.size());
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), pair.out.begin()));
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), whole.out.begin()));
}

// The 33 by 17 picture is no multiple of 8 either way, so its right and bottom blocks are only
// partly visible.
INSTANTIATE_TEST_SUITE_P(Jpeg, HeaderAndData,
                         ::testing::Values(JpegSpec{}, JpegSpec{48, 40, 1, 1, 1},
                                           JpegSpec{64, 32, 3, 2, 2, 1}, JpegSpec{33, 17, 3, 1, 1}));

TEST(JpegDecode, GreyGivesEqualChannelsAndZeroPad)
{
    Bytes jpeg = makeJpeg(JpegSpec{16, 16, 1, 1, 1});
    Decoded d = decode32(jpeg, 0, jpeg.size());
    ASSERT_EQ(d.answer, 0);
    for (size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(d.out[4 * i], d.out[4 * i + 1]);
        EXPECT_EQ(d.out[4 * i], d.out[4 * i + 2]);
        EXPECT_EQ(d.out[4 * i + 3], 0);
    }
}

TEST(JpegDecode, CutMidScanAnswersOneWithTheRowsDecodedAndTheRestUntouched)
{
    Bytes jpeg = makeJpeg(JpegSpec{64, 64, 3, 2, 1});
    Bytes ref = referenceBgr0(jpeg);
    size_t split = headerEnd(jpeg);
    // Half of the scan data is enough for some rows but not for all, which the two asserts on
    // written confirm before the rows are compared.
    size_t cut = (jpeg.size() - split) / 2;
    Decoded d = decode32(jpeg, split, cut);
    EXPECT_EQ(d.answer, 1);
    ASSERT_GT(d.written, 0);
    ASSERT_LT(size_t(d.written), ref.size());
    // Only whole rows count as written: 64 pixels of 4 bytes make 256 bytes a row.
    EXPECT_EQ(d.written % (64 * 4), 0);
    EXPECT_TRUE(std::equal(ref.begin(), ref.begin() + d.written, d.out.begin()));
    for (size_t i = size_t(d.written); i < ref.size(); ++i)
        ASSERT_EQ(d.out[i], 0xAB) << i;
}

TEST(JpegDecode, ProgressiveDecodesWholeButNotAsABand)
{
    JpegSpec spec;
    spec.progressive = true;
    Bytes jpeg = makeJpeg(spec);
    Bytes ref = referenceBgr0(jpeg);
    Decoded whole = decode32(jpeg, 0, jpeg.size());
    EXPECT_EQ(whole.answer, 0);
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), whole.out.begin()));
    size_t split = headerEnd(jpeg);
    // Asks for a band of 8 rows. A progressive stream spreads each block's coefficients over
    // several scans, so no stretch of the data holds finished rows, and the output must stay as it
    // was.
    Decoded band = decode32(jpeg, split, jpeg.size() - split, 8, 0);
    EXPECT_EQ(band.written, 0);
    EXPECT_EQ(band.out[0], 0xAB);
}

TEST(JpegDecode, CmykIsRefused)
{
    Bytes jpeg = makeJpeg(JpegSpec{16, 16, 4, 1, 1});
    Decoded d = decode32(jpeg, 0, jpeg.size());
    EXPECT_EQ(d.answer, 1);
    EXPECT_EQ(d.written, 0);
    EXPECT_EQ(d.out[0], 0xAB);
}

TEST(JpegDecode, APictureLargerThanTheOutputWritesNothing)
{
    Bytes jpeg = makeJpeg(JpegSpec{});
    for (bool library : {false, true}) {
        // One byte short of the 64 by 32 picture: 8191 instead of 8192. Rows that would still fit
        // must not be written either.
        Bytes out(64 * 32 * 4 - 1, 0xAB);
        int len = int(out.size());
        int r = library ? JPEGDecode32_Linux(jpeg.data(), unsigned(jpeg.size()), out.data(), &len, nullptr, 0)
                        : JPEGDecode32(jpeg.data(), unsigned(jpeg.size()), out.data(), &len, nullptr, 0);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(out, Bytes(out.size(), 0xAB));
    }
}

TEST(JpegDecode, LibraryPixelsMatchTheReferenceInColour)
{
    Bytes jpeg = makeJpeg(JpegSpec{});
    Bytes ref = referenceBgr0(jpeg);
    Bytes out(ref.size());
    int len = int(out.size());
    size_t split = headerEnd(jpeg);
    EXPECT_EQ(JPEGDecode32_Linux(jpeg.data() + split, unsigned(jpeg.size() - split), out.data(), &len, jpeg.data(),
                                 unsigned(split)),
              0);
    ASSERT_EQ(size_t(len), ref.size());
    for (size_t i = 0; i < ref.size(); ++i) {
        // The fourth byte is padding; this test asks nothing of its value.
        if (i % 4 == 3)
            continue;
        ASSERT_EQ(out[i], ref[i]) << i;
    }
}

TEST(JpegDecode, EightThreadsDecodeAtOnce)
{
    Bytes jpeg = makeJpeg(JpegSpec{128, 96, 3, 2, 2});
    Bytes ref = referenceBgr0(jpeg);
    // Both vectors get their full size before any thread starts, so nothing reallocates while the
    // threads write, each to its own slot. The JPEG bytes are shared but only read.
    std::vector<Bytes> outs(8, Bytes(ref.size()));
    std::vector<int> answers(8, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            int len = int(outs[size_t(t)].size());
            answers[size_t(t)] = JPEGDecode32(jpeg.data(), unsigned(jpeg.size()), outs[size_t(t)].data(), &len,
                                              nullptr, 0);
        });
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(answers[size_t(t)], 0);
        EXPECT_EQ(outs[size_t(t)], ref);
    }
}

} // namespace

namespace {

// The decoder keeps its state between these calls: the size can be asked for once JPEGBegin has
// read the header, and no longer after JPEGEnd, when the query answers 1.
TEST(JpegSteps, HeaderThenDataDecodeAsOneCall)
{
    Bytes jpeg = makeJpeg(JpegSpec{});
    size_t split = headerEnd(jpeg);
    ASSERT_EQ(JPEGBegin(jpeg.data(), unsigned(split)), 0);
    int w = 0, h = 0;
    EXPECT_EQ(GetJpegImageWidthHeight(&w, &h), 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    Bytes out(64 * 32 * 4);
    int len = int(out.size());
    EXPECT_EQ(JPEGContinue(jpeg.data() + split, unsigned(jpeg.size() - split), out.data(), &len), 0);
    EXPECT_EQ(out, referenceBgr0(jpeg));
    JPEGEnd();
    EXPECT_EQ(GetJpegImageWidthHeight(&w, &h), 1);
}

TEST(JpegSteps, ABmpFileHoldsTheBottomRowFirst)
{
    for (int components : {3, 1}) {
        Bytes jpeg = makeJpeg(JpegSpec{13, 5, components, 1, 1});
        Bytes ref = referenceBgr0(jpeg);
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        // The test reads back through this duplicate and never touches f again, so it works even
        // if f gets closed. The temporary file has no name to reopen, but its data lives as long
        // as a descriptor is open.
        int fd = dup(fileno(f));
        int len = 0;
        EXPECT_EQ(JPEGDecode(f, jpeg.data(), unsigned(jpeg.size()), nullptr, &len, nullptr, 0), 0);
        FILE *back = fdopen(fd, "rb");
        ASSERT_NE(back, nullptr);
        // Duplicated descriptors share one file position, which the writing has moved.
        std::rewind(back);
        Bytes bmp(static_cast<size_t>(len), 0);
        ASSERT_EQ(std::fread(bmp.data(), 1, bmp.size(), back), bmp.size());
        std::fclose(back);
        // In a BMP header, bytes 10 and 11 are the low half of the offset to the pixels, and byte
        // 28 holds the bits per pixel.
        unsigned bpp = components == 3 ? 3 : 1, offset = bmp[10] | (bmp[11] << 8);
        EXPECT_EQ(bmp[28], bpp * 8);
        // Rows are padded to a multiple of 4 bytes: 39 becomes 40 in colour and 13 becomes 16 in
        // grey, so five rows take 200 or 80 bytes.
        EXPECT_EQ(size_t(len), offset + ((13 * bpp + 3) & ~3u) * 5);
        EXPECT_EQ(bmp[offset], ref[4 * 13 * 4]); // first stored row: the picture's last
    }
}

} // namespace
