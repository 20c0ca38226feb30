// What the JPEG filters show: the main picture, the postview and the
// thumbnail, each in its place, and a frame that is no JPEG as grey bytes.
#include "imageproc/mipjpeg.h"
#include "jpeg_tool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct JpegHalves {
    Bytes header, data;
};

JpegHalves splitJpeg(const Bytes &jpeg)
{
    size_t h = headerEnd(jpeg);
    return {Bytes(jpeg.begin(), jpeg.begin() + long(h)), Bytes(jpeg.begin() + long(h), jpeg.end())};
}

// RGB565 red as the sensor stores it gives blue 0, green 0, red 255 or near.
const unsigned char kRed565[2] = {0xF8, 0x00};

// Builds FF BA, then width and height little-endian, unlike the line records below, then the
// pixels without an end marker. The reader must work out the length from the size: 4 x 3 takes 6 +
// 2 * 12 = 30 bytes.
Bytes blockRecord(unsigned w, unsigned h)
{
    Bytes r = {0xFF, 0xBA, static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
               static_cast<unsigned char>(h), static_cast<unsigned char>(h >> 8)};
    for (unsigned i = 0; i < w * h; ++i)
        r.insert(r.end(), kRed565, kRed565 + 2);
    return r;
}

// Line records: FF BE, height and width big-endian, the pixels, FF BF.
Bytes lineRecord(unsigned h, unsigned w, unsigned pixels)
{
    // The header states the full width w even when fewer pixels follow, so a short line can be
    // recognised only by where FF BF comes. The height is that of the whole postview and is
    // repeated in each line's record.
    Bytes r = {0xFF, 0xBE, static_cast<unsigned char>(h >> 8), static_cast<unsigned char>(h),
               static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w)};
    for (unsigned i = 0; i < pixels; ++i)
        r.insert(r.end(), kRed565, kRed565 + 2);
    r.push_back(0xFF);
    r.push_back(0xBF);
    return r;
}

// Pixels are stored blue, green, red. The 5-bit red value 31 widens to at least 31 * 8 = 0xF8, and
// up to 255 if the low bits are filled too, so a range is accepted.
void expectRed(const unsigned char *px)
{
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 0);
    EXPECT_GE(px[2], 0xF8);
}

// The data with the records put in after `at` bytes, then taken out again:
// the data must come back whole and the postview be 4 x 3.
Bytes extractAfter(const JpegHalves &s, size_t at, const Bytes &records)
{
    Bytes data(s.data.begin(), s.data.begin() + long(at));
    data.insert(data.end(), records.begin(), records.end());
    data.insert(data.end(), s.data.begin() + long(at), s.data.end());
    // len goes in as the length with the records and comes back as the length without them, which
    // the comparison with the original data depends on.
    unsigned len = unsigned(data.size()), w = 0, h = 0;
    unsigned char *pv = nullptr;
    unsigned char *clean = mip_JpegExtractPostview(nullptr, s.header.data(), unsigned(s.header.size()), data.data(),
                                                   len, pv, w, h);
    EXPECT_NE(clean, nullptr);
    if (clean) {
        EXPECT_EQ(Bytes(clean, clean + len), s.data);
    }
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 3u);
    // Twelve pixels of 4 bytes each. If no postview came back the result is empty, and the
    // callers' size assertion stops them before they index into it.
    Bytes pixels = pv ? Bytes(pv, pv + 4 * 12) : Bytes();
    // Both buffers belong to the caller and are released here, after the pixels have been copied.
    delete[] clean;
    delete[] pv;
    return pixels;
}

TEST(JpegPostview, ABlockComesOutAndTheDataIsLeftWithoutIt)
{
    Bytes pv = extractAfter(splitJpeg(makeJpeg(JpegSpec{})), 20, blockRecord(4, 3));
    ASSERT_EQ(pv.size(), 48u);
    // Pixel 11 is the last of the 12, so this also shows that the block was read to its end.
    expectRed(&pv[4 * 11]);
}

TEST(JpegPostview, LinesFillAShortLineWithGrey)
{
    Bytes records;
    // Three records give three lines, the last one two pixels short of its stated width of 4.
    for (unsigned pixels : {4u, 4u, 2u}) {
        Bytes rec = lineRecord(3, 4, pixels);
        records.insert(records.end(), rec.begin(), rec.end());
    }
    Bytes pv = extractAfter(splitJpeg(makeJpeg(JpegSpec{})), 10, records);
    ASSERT_EQ(pv.size(), 48u);
    // Pixel 9 is row 2, column 1, the last one really sent; pixel 11 is row 2, column 3, which was
    // filled in. Two bytes of 128 make 0x8080, whose red field is 16 of 31, so the red bytes must
    // differ.
    expectRed(&pv[4 * 9]);
    EXPECT_NE(pv[4 * 11 + 2], pv[4 * 9 + 2]); // the missing pixels come from 128 bytes
}

struct OverlayCase {
    unsigned sw, sh;
    bool shadow;
};

class JpegOverlay : public ::testing::TestWithParam<OverlayCase> {};

// The picture is 200 throughout and the postview 10, so each checked byte tells its origin: 10 is
// the postview, 100 is the picture halved next to it, 150 is three quarters one pixel further out,
// and 200 is untouched. The shadow is therefore two pixels wide.
TEST_P(JpegOverlay, AShadowOnlyWhereThePictureLeavesRoom)
{
    const OverlayCase &c = GetParam();
    Bytes dst(100 * 80 * 4, 200), src(size_t(c.sw) * c.sh * 4, 10);
    _JpegOverlayPostview_rgb32(dst.data(), 100, 80, src.data(), c.sw, c.sh, 1);
    auto at = [&](unsigned x, unsigned y) { return dst[(size_t(y) * 100 + x) * 4]; };
    EXPECT_EQ(at(0, 0), 10);
    EXPECT_EQ(at(c.sw - 1, c.sh - 1), 10);
    EXPECT_EQ(at(c.sw, 0), c.shadow ? 100 : 200);
    EXPECT_EQ(at(c.sw + 1, 0), c.shadow ? 150 : 200);
    EXPECT_EQ(at(0, c.sh), c.shadow ? 100 : 200);
    EXPECT_EQ(at(0, c.sh + 1), c.shadow ? 150 : 200);
    EXPECT_EQ(at(c.sw + 2, 0), 200);
    EXPECT_EQ(at(0, c.sh + 2), 200);
}

// Both sizes leave 20 rows below, but 92 leaves 8 columns of the 100 on the right and 80 leaves
// 20. Too little room on the right also removes the shadow below.
INSTANTIATE_TEST_SUITE_P(Sizes, JpegOverlay,
                         ::testing::Values(OverlayCase{92, 60, false}, OverlayCase{80, 60, true}));

// A flat colour: the lossy thumbnail keeps it within a few steps.
Bytes bgrx(unsigned w, unsigned h)
{
    Bytes p(size_t(w) * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = 40;
        p[i + 1] = 120;
        p[i + 2] = 200;
    }
    return p;
}

// A JFIF APP0 without a thumbnail has length 16, and one pixel adds 3 bytes of RGB, giving 19 in
// the low length byte at offset 5. The fourth byte of the pixel is not stored, so 0 goes in and
// 255 comes back.
TEST(JpegThumbnail, AJfifThumbnailOfOnePixelMakesApp0Nineteen)
{
    Bytes jpeg = makeJpeg(JpegSpec{});
    unsigned len = unsigned(jpeg.size());
    Bytes px = {30, 60, 90, 0};
    unsigned char *made = mip_JpegInsertThumbnail(jpeg.data(), len, px.data(), 1, 1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(len, jpeg.size() + 3);
    EXPECT_EQ(made[5], 19);
    unsigned w = 0, h = 0;
    unsigned char *thumb = mip_JpegExtractThumbnail(made, len, w, h);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(Bytes(thumb, thumb + 4), (Bytes{30, 60, 90, 255}));
    delete[] thumb;
    // The thumbnail sits in the header, so the main picture must decode exactly as before.
    Bytes main = referenceBgr0(Bytes(made, made + len));
    EXPECT_EQ(main, referenceBgr0(jpeg));
    delete[] made;
}

// SOI, an APP1 with IFD0 holding the camera model, then the rest of a
// library-made stream without its SOI and APP0.
Bytes exifFile(const char *model, size_t padding = 0)
{
    Bytes jpeg = makeJpeg(JpegSpec{256, 192});
    // Little-endian TIFF: the first directory is at offset 8 and has one entry, tag 0x0110 = 272
    // of type 2 (text), whose value lies at offset 26, directly behind these 26 bytes. TIFF keeps
    // values of up to 4 bytes inside the entry, so the model with its closing zero must be longer
    // than that; "VX-1" takes 5.
    Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x10, 0x01, 2, 0, 0, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0};
    size_t n = std::strlen(model) + 1;
    // Only the low byte of the count is written, so the model must stay below 255 characters.
    tiff[14] = static_cast<unsigned char>(n);
    tiff.insert(tiff.end(), model, model + n);
    tiff.resize(tiff.size() + padding, 0);
    // The segment length covers its own 2 bytes, the 6 of the Exif signature and the TIFF block,
    // but not the marker.
    size_t app1 = 2 + 6 + tiff.size();
    Bytes out = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<unsigned char>(app1 >> 8), static_cast<unsigned char>(app1),
                 'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), tiff.begin(), tiff.end());
    // Skips 20 bytes: 2 of SOI, 2 of the APP0 marker and 16 of its contents.
    out.insert(out.end(), jpeg.begin() + 20, jpeg.end());
    return out;
}

TEST(JpegThumbnail, AnExifThumbnailIsLinkedFromIfd1AndReadBack)
{
    Bytes file = exifFile("VX-1");
    unsigned len = unsigned(file.size());
    Bytes px = bgrx(64, 48);
    unsigned char *made = mip_JpegInsertThumbnail(file.data(), len, px.data(), 64, 48);
    ASSERT_NE(made, nullptr);
    Bytes out(made, made + len);
    delete[] made;
    EXPECT_EQ(out.size(), len);
    // Tag 513 is the offset of the thumbnail's JPEG data and 259 its compression, where 6 means
    // JPEG. The model is tag 272, and the lower-case text must match it regardless of case.
    EXPECT_NE(_GetTiffTagUint(out.data(), len, 513), 0u);
    EXPECT_EQ(_GetTiffTagUint(out.data(), len, 259), 6u);
    EXPECT_TRUE(mip_JpegTestExifTagString(out.data(), len, 272, "vx-1"));
    unsigned w = 0, h = 0;
    unsigned char *thumb = mip_JpegExtractThumbnail(out.data(), len, w, h);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    // Pixel 100 is row 1, column 36 of the 64-wide thumbnail. It has been through JPEG
    // compression, so the colours may be off by up to 4.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(thumb[4 * 100 + k], px[4 * 100 + size_t(k)], 4);
    delete[] thumb;
    EXPECT_EQ(referenceBgr0(out), referenceBgr0(file));
    ToolRun tags = runTool("exiftool -s -ThumbnailLength -Model -Compression", out);
    ASSERT_TRUE(tags.ran);
    EXPECT_NE(tags.output.find("Model                           : VX-1"), std::string::npos) << tags.output;
    EXPECT_NE(tags.output.find("ThumbnailLength"), std::string::npos) << tags.output;
    EXPECT_NE(tags.output.find("JPEG (old-style)"), std::string::npos) << tags.output;
    ToolRun check = runTool("jpeginfo -c", out);
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST(JpegThumbnail, ACameraModelOrAnOverlongApp1IsRefused)
{
    Bytes px = bgrx(64, 48);
    // The second file is still valid by itself: its APP1 length is 2 + 6 + 26 + 5 + 65000 = 65039.
    // Only 496 bytes remain below the 16-bit limit of 65535, too few for the thumbnail. A refusal
    // must also leave len as it was.
    for (Bytes file : {exifFile("ZAM-HD"), exifFile("VX-1", 65000)}) {
        unsigned len = unsigned(file.size());
        EXPECT_EQ(mip_JpegInsertThumbnail(file.data(), len, px.data(), 64, 48), nullptr);
        EXPECT_EQ(len, file.size());
    }
}

struct FilterRun {
    int answer;
    mi_imageFormat_t out;
    Bytes pixels;
};

// Runs the filter once with a context of its own. The frame is taken by value, so a test can pass
// the same one again whatever the filter does to it. The view is 0 for the main picture, 1 for the
// postview and 2 for the thumbnail.
FilterRun runFilter(Bytes frame, mi_image_types type, int view, unsigned w, unsigned h)
{
    mip_context *ctx = nullptr;
    EXPECT_EQ(Init_JpegContext(&ctx), 0);
    auto *j = reinterpret_cast<mip_jpeg_context *>(ctx);
    j->view = view;
    // The input format gives the picture's size, not the stream's length, so the byte count has to
    // travel in the context.
    j->frameSize = unsigned(frame.size());
    mi_imageFormat_t in{type, int(w), int(h), int(w * 2)};
    // The output format is handed over by pointer and returned with the result, because the filter
    // replaces its size when it shows a smaller view.
    FilterRun r{0, {MI_RGB32, int(w), int(h), int(w * 4)}, Bytes(size_t(w) * h * 4, 0xAB)};
    r.answer = JPEG_rgb32(ctx, &in, frame.data(), &r.out, r.pixels.data());
    Free_JpegContext(ctx);
    return r;
}

TEST(JpegFilter, ALocatedFrameDecodesLikeTheLibrary)
{
    Bytes jpeg = makeJpeg(JpegSpec{});
    Bytes frame = jpeg;
    // Zero bytes behind the EOI make the stated frame size larger than the JPEG, and the filter
    // must find the end by itself.
    frame.resize(frame.size() + 64, 0x00);
    FilterRun r = runFilter(frame, MI_JPEG, 0, 64, 32);
    EXPECT_EQ(r.answer, 0);
    Bytes ref = referenceBgr0(jpeg);
    // Only blue, green and red are compared; the fourth byte is left out.
    for (size_t i = 0; i < ref.size(); i += 4)
        ASSERT_EQ(0, std::memcmp(&r.pixels[i], &ref[i], 3)) << i;
}

TEST(JpegFilter, AnUnlocatedFrameShowsItsBytesAsGrey)
{
    Bytes frame(64 * 32);
    // Neighbouring bytes differ by 7, so an FF is followed by 06 and no SOI marker can occur. The
    // frame has one byte per pixel, and pixel 9 must show 9 * 7 = 63.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned char>(i * 7);
    FilterRun r = runFilter(frame, MI_JPEG, 0, 64, 32);
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.pixels[4 * 9], frame[9]);
    EXPECT_EQ(r.pixels[4 * 9 + 2], frame[9]);
}

TEST(JpegFilter, ViewsTakeThePostviewsAndTheThumbnailsSize)
{
    Bytes jpeg = makeJpeg(JpegSpec{});
    JpegHalves s = splitJpeg(jpeg);
    Bytes frame = s.header;
    frame.insert(frame.end(), s.data.begin(), s.data.begin() + 20);
    Bytes rec = blockRecord(8, 6);
    frame.insert(frame.end(), rec.begin(), rec.end());
    frame.insert(frame.end(), s.data.begin() + 20, s.data.end());
    FilterRun pv = runFilter(frame, MI_JPEG, 1, 64, 32);
    EXPECT_EQ(pv.answer, 0);
    EXPECT_EQ(pv.out.width, 8);
    EXPECT_EQ(pv.out.height, 6);
    expectRed(pv.pixels.data());
    // The same frame in the main view must decode as if the record had not been there, so it has
    // to be taken out of the scan first.
    FilterRun main = runFilter(frame, MI_JPEG, 0, 64, 32);
    EXPECT_EQ(main.answer, 0);
    EXPECT_EQ(0, std::memcmp(main.pixels.data(), referenceBgr0(jpeg).data(), 3));

    unsigned len = unsigned(jpeg.size());
    Bytes px = {30, 60, 90, 0, 30, 60, 90, 0};
    unsigned char *made = mip_JpegInsertThumbnail(jpeg.data(), len, px.data(), 2, 1);
    ASSERT_NE(made, nullptr);
    FilterRun thumb = runFilter(Bytes(made, made + len), MI_JPEG, 2, 64, 32);
    delete[] made;
    EXPECT_EQ(thumb.answer, 0);
    EXPECT_EQ(thumb.out.width, 2);
    EXPECT_EQ(thumb.out.height, 1);
    EXPECT_EQ(thumb.pixels[2], 90);
}

TEST(JpegFilter, ARotatedFrameSwapsWidthAndHeight)
{
    Bytes jpeg = makeJpeg(JpegSpec{64, 32, 3, 2, 2, 0, 1});
    // The intervals here are in picture order, not in the sensor's column order, so only the
    // reported size is checked and not the pixels.
    FilterRun r = runFilter(jpeg, MI_JPEG_ROT, 0, 32, 64);
    EXPECT_EQ(r.out.width, 64);
    EXPECT_EQ(r.out.height, 32);
}

TEST(JpegFilter, OnlyRgb32IsMade)
{
    Bytes jpeg = makeJpeg(JpegSpec{});
    mi_imageFormat_t in{MI_JPEG, 64, 32, 128}, out{MI_RGB24, 64, 32, 192};
    Bytes px(64 * 32 * 4);
    EXPECT_EQ(JPEG_rgb32(nullptr, &in, jpeg.data(), &out, px.data()), 1);
    EXPECT_EQ(JPEG_SpeedTags_rgb32(nullptr, &in, jpeg.data(), &out, px.data()), 1);
}

} // namespace

namespace {

// Motion-JPEG frames carry no Huffman tables: the standard ones are put in,
// and the filter shows the picture even when the decode complains.
TEST(JpegFilter, AFrameWithoutTablesAnswersZeroEvenWithWarnings)
{
    Bytes jpeg = makeJpeg(JpegSpec{});
    JpegHalves s = splitJpeg(jpeg);
    Bytes frame(s.header.begin(), s.header.begin() + 2);
    // Copies each segment except DHT, stepping by the stated length plus the 2 marker bytes.
    for (size_t i = 2; i + 3 < s.header.size();) {
        size_t n = 2 + ((size_t(s.header[i + 2]) << 8) | s.header[i + 3]);
        if (s.header[i + 1] != 0xC4)
            frame.insert(frame.end(), s.header.begin() + long(i), s.header.begin() + long(i + n));
        i += n;
    }
    Bytes whole = frame;
    whole.insert(whole.end(), s.data.begin(), s.data.end());
    FilterRun clean = runFilter(whole, MI_JPEG, 0, 64, 32);
    EXPECT_EQ(clean.answer, 0);
    EXPECT_EQ(0, std::memcmp(clean.pixels.data(), referenceBgr0(jpeg).data(), 3));
    // Corrupt the scan so the library warns; the end of image stays in place.
    Bytes damaged = frame;
    // A stray restart marker after 40 bytes upsets the scan while the header and the EOI stay
    // intact.
    damaged.insert(damaged.end(), s.data.begin(), s.data.begin() + 40);
    damaged.insert(damaged.end(), {0xFF, 0xD3});
    damaged.insert(damaged.end(), s.data.begin() + 40, s.data.end());
    Bytes damagedData(damaged.begin() + long(frame.size()), damaged.end()), out(64 * 32 * 4);
    int len = int(out.size());
    // The full header with its tables is used here, so the answer 1 comes from the damage and not
    // from missing tables. That makes the filter's 0 for the same scan below meaningful.
    ASSERT_EQ(JPEGDecode32(damagedData.data(), unsigned(damagedData.size()), out.data(), &len, s.header.data(),
                           unsigned(s.header.size())),
              1);
    EXPECT_EQ(runFilter(damaged, MI_JPEG, 0, 64, 32).answer, 0);
}

} // namespace
