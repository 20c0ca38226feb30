// The record's default JFIF headers against the reference JPEG library: its
// quality-90 and standard tables, and its own entropy data decoded behind
// our header.
#include "jpeg_fixture.h"
#include "sensor_rig.h"

#include "sensorlib/misc_jpeg.h"
#include "sensorlib/misc_stream.h"

#include <cstring>
#include <vector>

#include <jpeglib.h>

// The library's zigzag-to-natural map (exported, not in its public header).
extern "C" const int jpeg_natural_order[];

namespace {

// 640 x 480, 2 x 1 sampling, quality 90, standard tables, restart every MCU.
Bytes libraryStream()
{
    // Only the size and the restart interval are set here; sampling and quality are left to the
    // defaults of JpegSpec. All of them must match the record's default header, or the entropy
    // data would not decode behind it.
    JpegSpec spec;
    spec.width = 640;
    spec.height = 480;
    spec.restartMcus = 1;
    return makeJpeg(spec);
}

class JpegTables : public SensorRig {
  protected:
    void SetUp() override
    {
        SensorRig::SetUp();
        describe("NV1160", reg_line("CHIP_VERSION_REG", 0x3000));
    }
};

TEST_F(JpegTables, TheLibrarysEntropyDataDecodesBehindTheDefaultHeader)
{
    // The lengths are asserted because the copies and the fixed offsets in these tests depend on
    // them.
    ASSERT_EQ(record.jfif_header_length, 625);
    ASSERT_EQ(record.jfif_mono_header_length, 334);
    Bytes ref = libraryStream();
    size_t data = headerEnd(ref);
    Bytes ours(record.jfif_header, record.jfif_header + 625);
    ours.insert(ours.end(), ref.begin() + long(data), ref.end());
    // Both streams carry the same entropy data, so equal pixels mean that our header describes the
    // same tables, size, sampling and restart interval as the library's own.
    EXPECT_EQ(referenceBgr0(ours), referenceBgr0(ref));
}

TEST_F(JpegTables, HeadersCarryTheLibrarysQuality90AndStandardTables)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The library needs this order: the error manager before the create call, the colour space
    // before the defaults that depend on it, and the quality last because it replaces the default
    // tables. TRUE keeps the entries within 255, so each fits one header byte. Nothing is
    // compressed; only the tables are wanted.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.in_color_space = JCS_RGB;
    c.input_components = 3;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    for (int k = 0; k < 64; ++k) {
        // The header stores a table in zigzag order and the library in natural order. Entry 2 of
        // the zigzag, for example, is natural entry 8, the first of the second row. In the colour
        // header the second table starts at 25 + 64 + 1 = 90, after its own id byte.
        int natural = jpeg_natural_order[k];
        EXPECT_EQ(record.jfif_header[25 + k], c.quant_tbl_ptrs[0]->quantval[natural]) << k;
        EXPECT_EQ(record.jfif_header[90 + k], c.quant_tbl_ptrs[1]->quantval[natural]) << k;
        EXPECT_EQ(record.jfif_mono_header[25 + k], c.quant_tbl_ptrs[0]->quantval[natural]) << k;
    }
    // The offsets follow from the segment sizes. A segment has 21 bytes before its symbols, so the
    // DC tables with 12 symbols take 33 bytes and the AC tables with 162 take 183: 154 + 33 = 187,
    // 187 + 183 = 370. The mono header has one quantization table less and starts its first
    // segment at 89.
    struct Segment {
        const unsigned char *at;
        JHUFF_TBL *table;
    } segments[] = {{record.jfif_header + 154, c.dc_huff_tbl_ptrs[0]}, {record.jfif_header + 187, c.ac_huff_tbl_ptrs[0]},
                    {record.jfif_header + 370, c.dc_huff_tbl_ptrs[1]}, {record.jfif_header + 403, c.ac_huff_tbl_ptrs[1]},
                    {record.jfif_mono_header + 89, c.dc_huff_tbl_ptrs[0]},
                    {record.jfif_mono_header + 122, c.ac_huff_tbl_ptrs[0]}};
    for (const Segment &s : segments) {
        ASSERT_EQ(s.at[0], 0xFF);
        ASSERT_EQ(s.at[1], 0xC4);
        int n = 0;
        for (int l = 0; l < 16; ++l) {
            // The library counts codes from length 1 and leaves bits[0] unused, hence the shift by
            // one. The sum n is the number of symbols to compare.
            EXPECT_EQ(s.at[5 + l], s.table->bits[l + 1]);
            n += s.table->bits[l + 1];
        }
        EXPECT_EQ(0, std::memcmp(s.at + 21, s.table->huffval, size_t(n)));
    }
    // The segments point into tables owned by this object, so it may go only after the last
    // comparison.
    jpeg_destroy_compress(&c);
    const unsigned char mono[] = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x01, 0x01, 0x11, 0x00,
                                  0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
    // These 23 bytes run from 311 to 334, the end of the mono header, so image data can follow
    // directly.
    EXPECT_EQ(0, std::memcmp(record.jfif_mono_header + 311, mono, sizeof mono));
    EXPECT_EQ(record.jfif_mono_header[309], 0x00);
    EXPECT_EQ(record.jfif_mono_header[310], 0x01);
}

TEST_F(JpegTables, OneLongerLuminanceCodeMovesASymbolBetweenCountsOnly)
{
    Bytes before(record.jfif_header, record.jfif_header + 625);
    int32_t &word = record.jpeg_huffman_table[0]; // run 0, size 1: 2 bits long
    ASSERT_EQ(word >> 8, 1);
    // The part above the low byte is the code length less one. Writing 2 there makes the code 3
    // bits long and leaves its low byte alone.
    word = 2 * 256 + (word & 0xFF);
    EXPECT_EQ(misc_ModifyJPEGHeader4Huffman(&record), 183);
    const unsigned char *bits = record.jfif_header + 187 + 5;
    // The counts start at length 1, so bits[1] counts the 2-bit codes and bits[2] the 3-bit ones.
    // One symbol moves across and the total stays the same, which is why no segment changes its
    // length.
    EXPECT_EQ(bits[1], before[187 + 5 + 1] - 1);
    EXPECT_EQ(bits[2], before[187 + 5 + 2] + 1);
    for (int at : {154, 187, 370, 403, 586, 592, 611}) {
        EXPECT_EQ(record.jfif_header[at], 0xFF) << at;
        EXPECT_EQ(record.jfif_header[at + 2], before[size_t(at) + 2]) << at;
        EXPECT_EQ(record.jfif_header[at + 3], before[size_t(at) + 3]) << at;
    }
    // The chroma tables and all that follows them must stay byte for byte as they were.
    EXPECT_EQ(0, std::memcmp(record.jfif_header + 370, before.data() + 370, 625 - 370));
}

TEST_F(JpegTables, DefaultEncoderTablesFollowTheQscaleRule)
{
    // The division drops the remainder: 160 / 32 is exactly 5, but 112 / 32 = 3.5 becomes 3 and
    // 220 / 32 = 6.875 becomes 6.
    EXPECT_EQ(record.jpeg_qtables[1][0][0], 5);  // (9 x 16 + 16) / 32
    EXPECT_EQ(record.jpeg_qtables[0][0][0], 3);  // (6 x 16 + 16) / 32
    EXPECT_EQ(record.jpeg_qtables[2][1][0], 6);  // (12 x 17 + 16) / 32
    unsigned char scaled[128];
    EXPECT_EQ(misc_getJpegFwScaledQTable(&record, 9, scaled), 0);
    // Scaling for 9 must give the stored table 1, with its two sets of 64 values lying one after
    // the other.
    EXPECT_EQ(0, std::memcmp(scaled, record.jpeg_qtables[1], 128));
}

TEST_F(JpegTables, QuantTablesGoBehindEachHeadersDqtOrTheFallbackOffsets)
{
    unsigned char luma[64], chroma[64];
    std::memset(luma, 7, 64);
    std::memset(chroma, 9, 64);
    EXPECT_EQ(_CopyQuantTableHeader(luma, chroma, record.jfif_header, record.jfif_mono_header), 64);
    EXPECT_EQ(record.jfif_header[25], 7);
    EXPECT_EQ(record.jfif_header[90], 9);
    EXPECT_EQ(record.jfif_mono_header[88], 7);
    // A header of zeros holds no DQT marker, so the tables go to fixed places and the result is 0
    // instead of 64. The first fills 55 to 118, one byte is left between them, and the second
    // starts at 120. The mono header may be null.
    unsigned char bare[200] = {};
    EXPECT_EQ(_CopyQuantTableHeader(luma, chroma, bare, nullptr), 0);
    EXPECT_EQ(bare[54], 0);
    EXPECT_EQ(bare[55], 7);
    EXPECT_EQ(bare[120], 9);
}

int gModuleCalls = 0;
// Starts as a pointer that is not null, so finding null later proves that the module was called
// with the caller's null list.
mi_regList_t *gModuleList = reinterpret_cast<mi_regList_t *>(1);

int fakeInsert(_mi_sensorControl_t *, unsigned char *data, int *length, mi_regList_t *list)
{
    ++gModuleCalls;
    gModuleList = list;
    data[0] = 0xFF;
    *length += 2;
    return 0;
}

TEST_F(JpegTables, AJpegPartGoesToItsModuleOrIsRefused)
{
    cam->sensor->sensor_type = 16;
    cam->sensor->image_type = MI_JPEG;
    unsigned char frame[8] = {};
    int length = 6;
    // Without a module the call is refused and the length stays at 6. Once one is installed, the
    // same call passes the caller's buffer and length on, and the module's two extra bytes just
    // fill the frame.
    EXPECT_EQ(misc_insertJpegHeader(&record, frame, &length, nullptr), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(length, 6);
    family.insertJpegHeader = fakeInsert;
    install(MISC_BexmorSOCJ);
    EXPECT_EQ(misc_insertJpegHeader(&record, frame, &length, nullptr), 0);
    EXPECT_EQ(gModuleCalls, 1);
    EXPECT_EQ(gModuleList, nullptr);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(frame[0], 0xFF);
}

} // namespace
