// Camera JPEG frames edited at the byte level: located in either order,
// speed tags found and cut, Huffman tables supplied, rotated MCUs put back,
// bands decoded in parallel, and hostile bytes survived.
#include "imageproc/mipjpeg.h"
#include "jpeg_tool.h"

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <cstring>

namespace {

// Decodes in one call into a buffer preset to 0xAB, so a byte the decoder leaves unwritten shows
// up when the result is compared with a reference. The decoder's answer is not checked here; a
// caller that cares about it passes a pointer.
Bytes decodeWhole(const Bytes &data, const Bytes &header, size_t pixels, int *answer = nullptr)
{
    Bytes out(pixels * 4, 0xAB);
    int len = int(out.size());
    // An empty header goes in as a null pointer, since data() of an empty vector need not be null.
    int r = JPEGDecode32(data.data(), unsigned(data.size()), out.data(), &len, header.empty() ? nullptr : header.data(),
                         unsigned(header.size()));
    if (answer)
        *answer = r;
    return out;
}

struct Split {
    Bytes header, data;
};

// Cuts directly behind the SOS segment, so header followed by data gives back the input byte for
// byte. The tests rely on this when they rebuild frames and compare them with the original.
Split split(const Bytes &jpeg)
{
    size_t h = headerEnd(jpeg);
    return {Bytes(jpeg.begin(), jpeg.begin() + long(h)), Bytes(jpeg.begin() + long(h), jpeg.end())};
}

TEST(JpegLocate, AHeaderAfterTheDataIsFoundLikeOneInFront)
{
    Bytes jpeg = makeJpeg(JpegSpec{});
    Split s = split(jpeg);
    Bytes dataFirst = s.data;
    dataFirst.insert(dataFirst.end(), s.header.begin(), s.header.end());
    for (Bytes frame : {jpeg, dataFirst}) {
        unsigned char *header = nullptr, *data = nullptr;
        unsigned hl = 0, dl = 0;
        // Preset to -1 so that the comparisons with 0 below also prove that the call wrote both
        // values.
        int noDHT = -1, tags = -1;
        ASSERT_TRUE(mip_JpegLocateHeaderAndData(frame.data(), header, hl, data, dl, unsigned(frame.size()), &noDHT,
                                                &tags));
        EXPECT_EQ(Bytes(header, header + hl), s.header);
        EXPECT_EQ(Bytes(data, data + dl), s.data);
        EXPECT_EQ(noDHT, 0);
        EXPECT_EQ(tags, 0);
    }
}

TEST(JpegLocate, ThirtyOneBytesOrLessToEoiAreNoFrame)
{
    Bytes header = split(makeJpeg(JpegSpec{})).header;
    for (size_t n : {31u, 32u}) {
        Bytes frame = header;
        // The n bytes behind the header include the two of the EOI marker: n = 31 is 29 filler
        // bytes plus FF D9 and must be refused, n = 32 is 30 plus FF D9 and must be accepted. The
        // filler holds no 0xFF, so it cannot form a marker earlier.
        frame.resize(header.size() + n - 2, 0x11);
        frame.push_back(0xFF);
        frame.push_back(0xD9);
        unsigned char *h = nullptr, *d = nullptr;
        unsigned hl = 0, dl = 0;
        EXPECT_EQ(mip_JpegLocateHeaderAndData(frame.data(), h, hl, d, dl, unsigned(frame.size()), nullptr, nullptr),
                  n > 31)
            << n;
    }
}

// Sixteen 1 bits put into the bit stream after bit `at`, which must be 0.
Bytes insertTag(const Bytes &data, size_t at)
{
    std::vector<int> bits;
    for (unsigned char b : data)
        for (int i = 7; i >= 0; --i)
            bits.push_back((b >> i) & 1);
    // A 1 here would join the inserted ones and make the run longer than the tag.
    EXPECT_EQ(bits[at], 0);
    // Sixteen bits are two whole bytes, so the bit count stays a multiple of 8 and the stream
    // grows by exactly 2 bytes. With at = 99 the low four bits of byte 12, all of byte 13 and the
    // high four bits of byte 14 become 1.
    bits.insert(bits.begin() + long(at) + 1, 16, 1);
    Bytes out(bits.size() / 8);
    for (size_t i = 0; i < out.size(); ++i)
        for (int k = 0; k < 8; ++k)
            out[i] = static_cast<unsigned char>(out[i] << 1 | bits[i * 8 + size_t(k)]);
    return out;
}

// Counts bits from the most significant one down, as insertTag does: bit 99 is byte 12, shifted
// right by 7 - 3 = 4. The loop has no end check, so a 0 bit must exist at or after the start; the
// 0xD9 that closes a JPEG stream supplies one.
size_t firstZeroBitFrom(const Bytes &data, size_t bit)
{
    while ((data[bit / 8] >> (7 - bit % 8)) & 1)
        ++bit;
    return bit;
}

TEST(JpegSpeedTags, ATagIsFoundAndCutSoTheFrameDecodesClean)
{
    // The last field puts a restart marker after each MCU, so the untagged stream already contains
    // markers that must not be reported as tags.
    JpegSpec spec{64, 32, 3, 2, 1, 0, 1};
    Bytes jpeg = makeJpeg(spec);
    Split s = split(jpeg);
    EXPECT_FALSE(mip_SpeedTagsInJpegData(s.data.data(), int(s.data.size())));
    // The search starts inside byte 12, at its fourth bit, so the tag need not line up with byte
    // boundaries.
    Bytes tagged = insertTag(s.data, firstZeroBitFrom(s.data, 8 * 12 + 3));
    EXPECT_TRUE(mip_SpeedTagsInJpegData(tagged.data(), int(tagged.size())));
    Bytes frame = s.header;
    frame.insert(frame.end(), tagged.begin(), tagged.end());
    Bytes out(frame.size());
    unsigned len = unsigned(frame.size());
    EXPECT_EQ(mip_StripSpeedTags(frame.data(), out.data(), &len), 1);
    out.resize(len);
    EXPECT_EQ(out, jpeg);
    // The first call shortened len to the stripped size, so it is set again before the second run,
    // which passes no output buffer and therefore edits the frame in place.
    len = unsigned(frame.size());
    mip_StripSpeedTags(frame.data(), nullptr, &len);
    frame.resize(len);
    EXPECT_EQ(frame, jpeg);
}

// The bytes 7F FF FF hold a 0 bit followed by 23 ones, enough for a tag. Behind FF C4 they are not
// reported, because the search ends at that marker; once the pair becomes FF 00, a stuffed data
// byte, the search goes on and finds them.
TEST(JpegSpeedTags, AMarkerBeforeAnyTagAnswersNo)
{
    Bytes data(64, 0x12);
    data[5] = 0xFF;
    data[6] = 0xC4;
    data[20] = 0x7F;
    data[21] = 0xFF;
    data[22] = 0xFF;
    EXPECT_FALSE(mip_SpeedTagsInJpegData(data.data(), int(data.size())));
    data[6] = 0x00;
    EXPECT_TRUE(mip_SpeedTagsInJpegData(data.data(), int(data.size())));
    Bytes late(300, 0x12);
    // The same pattern at byte 280 is not reported, so the search gives up somewhere before that
    // point.
    late[280] = 0x7F;
    late[281] = late[282] = 0xFF;
    EXPECT_FALSE(mip_SpeedTagsInJpegData(late.data(), int(late.size())));
}

// The header without its DHT segments, as motion-JPEG sensors send it.
Bytes withoutHuffman(const Bytes &header)
{
    Bytes out(header.begin(), header.begin() + 2);
    size_t i = 2;
    while (i + 3 < header.size()) {
        // The big-endian length counts itself but not the two marker bytes, hence the 2 added.
        // Each step relies on the lengths being intact, so this is for well-formed headers.
        size_t n = 2 + ((size_t(header[i + 2]) << 8) | header[i + 3]);
        if (header[i + 1] != 0xC4)
            out.insert(out.end(), header.begin() + long(i), header.begin() + long(i + n));
        i += n;
    }
    return out;
}

TEST(JpegHuffman, AHeaderWithoutTablesGetsTheStandardSegmentBeforeSos)
{
    Bytes jpeg = makeJpeg(JpegSpec{});
    Split s = split(jpeg);
    Bytes bare = withoutHuffman(s.header);
    int noDHT = 0;
    EXPECT_EQ(mip_JpegHeaderLength(bare.data(), unsigned(bare.size()), &noDHT), bare.size());
    EXPECT_EQ(noDHT, 1);
    unsigned n = 0;
    unsigned char *made = mip_InsertMjpegHuffmanTable(bare.data(), n, unsigned(bare.size()));
    ASSERT_NE(made, nullptr);
    // The segment's length field is 0x01A2 = 418, and its two marker bytes make 420.
    ASSERT_EQ(n, bare.size() + 420);
    Bytes header(made, made + n);
    delete[] made;
    // With three components the SOS segment takes 14 bytes, 2 for the marker and 12 for the rest,
    // and it closes the header. The new segment must start where SOS stood and push it back by
    // 420.
    size_t sos = bare.size() - 14;
    EXPECT_EQ(header[sos], 0xFF);
    EXPECT_EQ(header[sos + 1], 0xC4);
    EXPECT_EQ(header[sos + 2], 0x01);
    EXPECT_EQ(header[sos + 3], 0xA2);
    EXPECT_EQ(header[sos + 420 + 1], 0xDA);
    // The scan decodes to the same picture only if the inserted tables are the ones it was coded
    // with.
    EXPECT_EQ(decodeWhole(s.data, header, 64 * 32), referenceBgr0(jpeg));
    // A header that already has its tables gets no copy, so there is nothing to free.
    EXPECT_EQ(mip_InsertMjpegHuffmanTable(s.header.data(), n, unsigned(s.header.size())), nullptr);
}

// Restart intervals of a stream: bodies without their markers.
std::vector<Bytes> intervals(const Bytes &data)
{
    std::vector<Bytes> out(1);
    for (size_t i = 0; i < data.size(); ++i) {
        // Stuffed FF 00 pairs fail both marker checks and are copied as they are, so the bodies
        // can be joined again without new stuffing. A marker directly behind another leaves an
        // empty interval.
        if (data[i] == 0xFF && i + 1 < data.size() && data[i + 1] >= 0xD0 && data[i + 1] <= 0xD7) {
            out.emplace_back();
            ++i;
        } else if (data[i] == 0xFF && i + 1 < data.size() && data[i + 1] == 0xD9) {
            break;
        } else {
            out.back().push_back(data[i]);
        }
    }
    return out;
}

TEST(JpegRotate, ColumnOrderedIntervalsComeBackInPictureOrder)
{
    JpegSpec spec{64, 32, 3, 2, 2, 0, 1}; // 4:2:0, M = 4, N = 2
    Bytes jpeg = makeJpeg(spec);
    Split s = split(jpeg);
    std::vector<Bytes> normal = intervals(s.data);
    // At 4:2:0 an MCU covers 16 x 16 pixels, so 64 x 32 gives 4 x 2 = 8 MCUs, each in its own
    // interval.
    ASSERT_EQ(normal.size(), 8u);
    // The sensor sends interval u + j N of the written order q = (N - 1 - u) M + j.
    const int order[8] = {4, 0, 5, 1, 6, 2, 7, 3};
    // For j = 0 the formula gives 1 * 4 + 0 = 4 for u = 0 and 0 for u = 1; for j = 1 it gives 5
    // and 1. Each column is thus sent from the bottom up.
    Bytes frame = s.header;
    for (int i = 0; i < 8; ++i) {
        frame.insert(frame.end(), normal[size_t(order[i])].begin(), normal[size_t(order[i])].end());
        // Markers stand between intervals and are numbered by their place in the sent stream, D0
        // to D6, so the last interval is followed by EOI instead.
        if (i < 7) {
            frame.push_back(0xFF);
            frame.push_back(static_cast<unsigned char>(0xD0 + i));
        }
    }
    frame.push_back(0xFF);
    frame.push_back(0xD9);
    Bytes out(frame.size());
    ASSERT_TRUE(mip_RotateJpeg(frame.data(), out.data(), unsigned(frame.size())));
    EXPECT_EQ(out, jpeg);
    // The byte comparison is backed by an outside program, which must itself have run for its
    // verdict to count.
    ToolRun check = runTool("jpeginfo -c", out);
    ASSERT_TRUE(check.ran);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find(" OK"), std::string::npos) << check.output;
    // Fewer intervals than the frame's MCUs: refused.
    EXPECT_FALSE(mip_RotateJpeg(frame.data(), out.data(), unsigned(s.header.size() + 20)));
}

// Threads, vertical chroma sampling (2: 4:2:0, smoothed across band edges),
// restart interval in MCUs (0: one per MCU row).
class JpegBands : public ::testing::TestWithParam<std::tuple<int, int, unsigned>> {};

TEST_P(JpegBands, ARestartStreamDecodesAsTheWholeImage)
{
    auto [count, vSamp, mcus] = GetParam();
    // The limit on TBB's threads lasts as long as this object, so it must outlive the decode call.
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, size_t(count));
    // Zero MCUs selects the other restart field, one interval per MCU row. With 3 MCUs per
    // interval and 20 per row, a marker meets a row start only every 60 MCUs, which is every third
    // row, and the picture must still match.
    JpegSpec spec{320, 256, 3, 2, vSamp, mcus ? 0u : 1u, mcus};
    Bytes jpeg = makeJpeg(spec);
    Split s = split(jpeg);
    Bytes out(320 * 256 * 4, 0xAB);
    EXPECT_EQ(JPEGDecode32_parallel(s.data.data(), unsigned(s.data.size()), out.data(), s.header.data(),
                                    unsigned(s.header.size()), 320, 256),
              0);
    EXPECT_EQ(out, referenceBgr0(jpeg));
}

// 20 MCUs per row: intervals of 4 MCUs keep a marker at every MCU row, 3 do not.
INSTANTIATE_TEST_SUITE_P(Threads, JpegBands,
                         ::testing::Values(std::tuple{1, 1, 0u}, std::tuple{8, 1, 0u}, std::tuple{1, 2, 0u},
                                           std::tuple{8, 2, 0u}, std::tuple{8, 2, 4u}, std::tuple{8, 2, 3u}));

TEST(JpegBands, WithoutRestartsTheImageDecodesWhole)
{
    Bytes jpeg = makeJpeg(JpegSpec{320, 256});
    Split s = split(jpeg);
    Bytes out(320 * 256 * 4, 0xAB);
    EXPECT_EQ(JPEGDecode32_parallel(s.data.data(), unsigned(s.data.size()), out.data(), s.header.data(),
                                    unsigned(s.header.size()), 320, 256),
              0);
    EXPECT_EQ(out, referenceBgr0(jpeg));
}

// Cuts and corrupt segment lengths through every tool: a clear answer, no fault.
class JpegHostile : public ::testing::TestWithParam<int> {};

Bytes hostile(int variant)
{
    Bytes jpeg = makeJpeg(JpegSpec{64, 32, 3, 2, 2, 0, 1});
    size_t h = headerEnd(jpeg);
    switch (variant) {
    case 0: jpeg.resize(h / 2); break;
    case 1: jpeg.resize(h + 40); break;
    case 2: jpeg[4] = 0xFF, jpeg[5] = 0xFF; break;  // APP0 length past the end
    case 3: jpeg[h - 13] = 0xFF; break;              // SOS length past the end
    case 4: jpeg.resize(h); break;
    // Scattered 0xFF bytes turn whatever follows them into markers or stuffing in the middle of
    // the scan.
    case 5:
        for (size_t i = h; i < jpeg.size(); i += 7)
            jpeg[i] = 0xFF;
        break;
    // Leaves the SOI and the first byte of the next marker, too short for any segment length to be
    // read.
    case 6: jpeg.resize(3); break;
    case 7: {
        // A postview block claiming more pixels than the frame holds.
        Bytes pv = {0xFF, 0xBA, 0x7F, 0x7F, 0xFF, 0x7F};
        // Both sizes are little-endian: 0x7F7F = 32639 wide and 0x7FFF = 32767 high, over a
        // thousand million pixels.
        jpeg.insert(jpeg.begin() + long(h) + 4, pv.begin(), pv.end());
        jpeg[0] = 0;
        break;
    }
    }
    return jpeg;
}

// Most answers are ignored, since returning at all is the point. Two are fixed: stripping may not
// lengthen the frame, and the plain decode must answer 1 for each variant.
TEST_P(JpegHostile, EveryToolAnswersWithoutFault)
{
    Bytes frame = hostile(GetParam());
    unsigned n = unsigned(frame.size());
    unsigned char *header = nullptr, *data = nullptr;
    unsigned hl = 0, dl = 0, w = 0, h = 0;
    mip_JpegLocateHeaderAndData(frame.data(), header, hl, data, dl, n, nullptr, nullptr);
    _JpegGetDimensions(frame.data(), n, w, h);
    mip_SpeedTagsInJpegData(frame.data(), int(n));
    unsigned made = 0;
    // A null result needs no check, because delete[] accepts it.
    delete[] mip_InsertMjpegHuffmanTable(frame.data(), made, n);
    Bytes copy = frame, out(frame.size() + 8);
    unsigned len = n;
    mip_StripSpeedTags(copy.data(), out.data(), &len);
    EXPECT_LE(len, n);
    mip_RotateJpeg(frame.data(), out.data(), n);
    unsigned char *pv = nullptr;
    unsigned dlen = n;
    delete[] mip_JpegExtractPostview(nullptr, frame.data(), 6, frame.data(), dlen, pv, w, h);
    delete[] pv;
    delete[] mip_JpegExtractThumbnail(frame.data(), n, w, h);
    Bytes pixels(64 * 32 * 4);
    int cap = int(pixels.size());
    // A corrupt length can place the header's end behind the frame; without the clamp the unsigned
    // subtraction below would wrap to a huge data size.
    size_t hdr = std::min<size_t>(headerEnd(frame), frame.size());
    EXPECT_EQ(JPEGDecode32(frame.data() + hdr, unsigned(frame.size() - hdr), pixels.data(), &cap, frame.data(),
                           unsigned(hdr)),
              1);
    JPEGDecode32_parallel(frame.data() + hdr, unsigned(frame.size() - hdr), pixels.data(), frame.data(), unsigned(hdr), 64, 32);
    // The input is described as one row of n bytes, while the output is 64 x 32 at 4 bytes per
    // pixel, hence the pitch of 256.
    mi_imageFormat_t in{MI_JPEG, int(n), 1, int(n)}, fmt{MI_RGB32, 64, 32, 256};
    JPEG_rgb32(nullptr, &in, frame.data(), &fmt, pixels.data());
    JPEG_SpeedTags_rgb32(nullptr, &in, frame.data(), &fmt, pixels.data());
}

// Range leaves out its end, so this gives 0 to 7, one for each case in hostile(); a new case needs
// a higher bound.
INSTANTIATE_TEST_SUITE_P(Variants, JpegHostile, ::testing::Range(0, 8));

} // namespace
