// Rebuilding on-chip encoders' frames: the header behind the data, the
// end-status word, the quantisation tables and the status-block functions
// the JPEG families share.
#include "bexmor_rig.h"
#include "jpeg_fixture.h"

#include "sensors/soc/bexmor_socj.h"
#include "sensors/soc/jpeg_frame.h"

#include "sensorlib/misc_jpeg.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Size of both the frame and the camera's buffer; header and data must fit in it together.
constexpr int kCapacity = 4096;

// Index of the first place at or after from where the two bytes stand together, or -1. It stops
// one short of the end, so b[i + 1] stays in range.
int find(const Bytes &b, int from, unsigned char a, unsigned char c)
{
    for (int i = from; i + 1 < static_cast<int>(b.size()); ++i)
        if (b[i] == a && b[i + 1] == c)
            return i;
    return -1;
}

// Sets up a 64 x 48 JPEG stream of format 0 on a parallel port, with the status at the end of the
// data. Tests change only the fields they are about.
class JpegFrame : public BexmorRig {
  protected:
    void SetUp() override
    {
        BexmorRig::SetUp();
        cam->sensor->image_type = MI_JPEG;
        cam->sensor->width = 64;
        cam->sensor->height = 48;
        cam->sensor->buffer_size = kCapacity;
        record.jpeg_format = 0;
        record.jpeg_stream_option = 0;
        record.serial_interface = 0;
        record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] = 1;
        record.byte_swap = 0;
        // A non-zero fill, so that bytes wrongly cleared or written show up when the frame is
        // compared.
        frame.assign(kCapacity, 0x5A);
    }
    // Gives the rig and the length argument the same size, then rebuilds the frame in place.
    // Afterwards length holds the size of the rebuilt frame if the answer is 0.
    int insert(mi_u32 frameLength, mi_regList_t *list = nullptr)
    {
        gRig.frameLength = frameLength;
        length = static_cast<int>(frameLength);
        return misc_insertJpegHeader(&record, frame.data(), &length, list);
    }

    Bytes frame;
    int length = 0;
};

// ---- the header behind the data ---------------------------------------------------------

struct HeaderCase {
    const char *name;
    int format;
    // Size of the whole header; 0 means that the format gets none.
    int bytes;
    int sampling; // -1: the header's own
};

class Header : public JpegFrame, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(Header, CarriesTheSizeIntervalAndSampling)
{
    const HeaderCase &c = GetParam();
    record.jpeg_format = c.format;
    // High and low byte differ, so a swapped byte order would be noticed.
    record.jpeg_restart_interval = 0x0123;
    Bytes out(1024, 0);
    ASSERT_EQ(_insertJpegHeader_Seq(&record, out.data(), 0), c.bytes);
    // Without a header there are no markers to look for.
    if (!c.bytes)
        return;
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xD8);
    int dri = find(out, 2, 0xFF, 0xDD), sof = find(out, 2, 0xFF, 0xC0);
    ASSERT_GT(dri, 0);
    ASSERT_GT(sof, dri);
    EXPECT_EQ(out[dri + 4] << 8 | out[dri + 5], 0x0123);
    // After the two marker bytes come a two-byte length and the precision, so the height is at
    // offset 5, the width at 7 and the sampling of the first component at 11.
    EXPECT_EQ(out[sof + 5] << 8 | out[sof + 6], 48);
    EXPECT_EQ(out[sof + 7] << 8 | out[sof + 8], 64);
    if (c.sampling >= 0) {
        EXPECT_EQ(out[sof + 11], c.sampling);
    }
    // The length of the SOS segment counts itself but not its marker, so the header ends at marker
    // + 2 + length. Its low byte, at offset 3, is enough for so short a segment.
    EXPECT_EQ(find(out, 0, 0xFF, 0xDA) + 2 + (out[find(out, 0, 0xFF, 0xDA) + 3]), c.bytes) << "ends after SOS";
}

INSTANTIATE_TEST_SUITE_P(Formats, Header,
                         ::testing::Values(HeaderCase{"Colour21", 0, 625, 0x21}, HeaderCase{"Colour22", 1, 625, 0x22},
                                           HeaderCase{"Mono", 2, 334, -1}, HeaderCase{"Other", 3, 0, -1}),
                         [](const auto &info) { return std::string(info.param.name); });

// The record keeps three sets: the fourth is the all-zero set.
TEST_F(JpegFrame, TableSetsGoIntoTheHeaderAndTheFourthIsZero)
{
    Bytes out(1024, 0);
    ASSERT_EQ(_insertJpegHeader_Seq(&record, out.data(), 2), 625);
    // Marker, length and one identifier byte put the first table at offset 5. Its 64 entries end
    // at 68, the next identifier is at 69 and the second table starts at 70.
    int dqt = find(out, 0, 0xFF, 0xDB);
    EXPECT_EQ(0, std::memcmp(out.data() + dqt + 5, record.jpeg_qtables[2][0], 64));
    EXPECT_EQ(0, std::memcmp(out.data() + dqt + 70, record.jpeg_qtables[2][1], 64));
    // The buffer still holds the tables of set 2, so the zeros found below must have been written
    // by this call.
    ASSERT_EQ(_insertJpegHeader_Seq(&record, out.data(), 3), 625);
    EXPECT_TRUE(std::all_of(out.begin() + dqt + 5, out.begin() + dqt + 69, [](unsigned char b) { return b == 0; }));
}

// ---- the end-status word ------------------------------------------------------------------

struct WordCase {
    const char *name;
    // The mode goes into jpeg_stream_option, segment says whether the frame carries its status,
    // and serial selects the port type.
    int mode, segment, serial;
    mi_u32 frameLength;
    int statusByte; // parallel: the frame's last byte; -1 none
    // Stored low byte first: the low bits hold the data length and the top byte the status, so
    // 0x01000200 means status 1 and 0x200 bytes.
    uint32_t spoofWord;
    // 0 when the frame was rebuilt, otherwise the reason code of the refusal.
    int answer;
    int rebuilt; // the length after, when rebuilt
};

class EndWord : public JpegFrame, public ::testing::WithParamInterface<WordCase> {};

TEST_P(EndWord, FindsTheDataOrRefusesTheFrame)
{
    const WordCase &c = GetParam();
    record.jpeg_stream_option = c.mode;
    record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] = c.segment;
    record.serial_interface = c.serial;
    // 256 x 4 makes a spoof frame of 1024 bytes, which puts its status word at 1020, where the
    // loop below writes it.
    record.spoof_width = 256;
    record.spoof_height = 4;
    if (c.statusByte >= 0)
        frame[c.frameLength - 1] = static_cast<unsigned char>(c.statusByte);
    // Twenty equal bytes at the end of a 100-byte frame, of which just 16 may go as padding: 84
    // remain, not 80.
    if (c.serial)
        std::fill(frame.begin() + 80, frame.begin() + 100, 0xA5);
    for (int i = 0; i < 4; ++i)
        frame[1020 + i] = static_cast<unsigned char>(c.spoofWord >> (8 * i));
    EXPECT_EQ(insert(c.frameLength), c.answer);
    if (c.answer == 0) {
        EXPECT_EQ(length, c.rebuilt);
    }
}

// The rebuilt length is data + 2 end bytes + 625 of header. Of 33 bytes the last is the status, so
// 32 are data and 32 + 2 + 625 = 659; with 32 bytes the data is 31 and the frame is refused. A
// spoof frame has 1024 - 4 = 1020 bytes for data, so a length of 0x400 is refused. A grab of 0
// bytes is accepted in mode 2, where the word sits at a known place, but refused in mode 1.
INSTANTIATE_TEST_SUITE_P(
    Modes, EndWord,
    ::testing::Values(WordCase{"NothingGrabbed", 0, 1, 0, 0, -1, 0, 1, 0},
                      WordCase{"UncompressedFrame", 0, 1, 0, 2 * 800 * 600, -1, 0, 1, 0},
                      WordCase{"Length31", 0, 1, 0, 32, 0x01, 0, 1, 0},
                      WordCase{"Length32", 0, 1, 0, 33, 0x01, 0, 0, 32 + 2 + 625},
                      WordCase{"EncoderError", 0, 1, 0, 200, 0x02, 0, 1, 0},
                      WordCase{"SerialLosesSixteenPaddingBytes", 0, 0, 1, 100, -1, 0, 0, 84 + 2 + 625},
                      WordCase{"SpoofShort", 2, 1, 0, 1, -1, 0, 4, 0},
                      WordCase{"SpoofShortByOne", 2, 1, 0, 1019, -1, 0, 4, 0},
                      WordCase{"SpoofNothingGrabbed", 2, 1, 0, 0, -1, 0x01000200, 0, 0x200 + 2 + 625},
                      WordCase{"SpoofWithoutSegmentMakesTheWord", 2, 0, 0, 1020, -1, 0, 0, 1020 + 2 + 625},
                      WordCase{"SpoofLengthBeyondLimit", 2, 1, 0, 1024, -1, 0x01000400, 1, 0},
                      WordCase{"IgnoredHeightNothing", 1, 1, 0, 0, -1, 0, 1, 0},
                      WordCase{"IgnoredHeightWordAtEnd", 1, 1, 0, 1024, -1, 0x01000300, 0, 0x300 + 2 + 625}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(JpegFrame, AnEncoderErrorAsksForAResendWhenChecked)
{
    record.jpeg_errcheck = 1;
    // The last byte of a 200-byte frame is its status; 0x02 reports an encoder error.
    frame[199] = 0x02;
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    EXPECT_EQ(insert(200, &list), 1);
    // Asserted because the two entries are indexed next.
    ASSERT_EQ(list.count, 2u);
    EXPECT_STREQ(list.items[0].reg_name, "JPEG_CONFIG");
    EXPECT_EQ(list.items[0].value & 0x3, 0x1u) << "RETRY first";
    EXPECT_EQ(list.items[1].value & 0x2, 0x2u) << "then HOST_READY";
    misc_DestroyRegList(&list);
}

TEST_F(JpegFrame, FramesThatCannotBeRebuiltStayUntouched)
{
    const Bytes before = frame;
    cam->sensor->image_type = MI_YCBCR;
    EXPECT_EQ(insert(200), 16) << "not a JPEG image type";
    cam->sensor->image_type = MI_JPEG;
    // A good status, so that the lack of room is what refuses the frame: 4095 bytes of data, 2 end
    // bytes and a header of 625 exceed 4096.
    frame[kCapacity - 1] = 0x01;
    Bytes ending = frame;
    EXPECT_EQ(insert(kCapacity), 1) << "no room for the header behind the data";
    EXPECT_EQ(frame, ending);
    record.jpeg_stream_option = 2;
    // 35 x 1 gives a spoof frame of only 35 bytes.
    record.spoof_width = 35;
    record.spoof_height = 1;
    frame = before;
    EXPECT_EQ(insert(0), 1) << "a spoof frame too small for its status word";
    EXPECT_EQ(frame, before);
}

TEST_F(JpegFrame, ByteSwapRestoresThePairsAndFormat3EndsTheData)
{
    record.byte_swap = 1;
    record.jpeg_format = 3;
    for (int i = 0; i < 40; ++i)
        frame[i] = static_cast<unsigned char>(i);
    // Byte 40 is the status and not data. The end marker is written over it, so 40 bytes of data
    // become 42, and format 3 adds no header.
    frame[40] = 0x01;
    ASSERT_EQ(insert(41), 0);
    EXPECT_EQ(length, 42);
    EXPECT_EQ(frame[0], 1);
    EXPECT_EQ(frame[1], 0);
    EXPECT_EQ(frame[38], 39);
    EXPECT_EQ(frame[40], 0xFF);
    EXPECT_EQ(frame[41], 0xD9);
}

// The encoder's scan of a library-made 4:2:2 picture, ended by the status
// word with table set 1: put back in order, it decodes as the original.
TEST_F(JpegFrame, ARebuiltFrameDecodesAsTheEncodersPicture)
{
    const Bytes jpeg = makeJpeg({.width = 64, .height = 48, .hSamp = 2, .vSamp = 1});
    // Each DQT segment of the library's file holds one table: the identifier at offset 4 picks
    // luma or chroma, and the 64 entries start at 5. Stepping by 2 gets past the marker just
    // found.
    for (int at = 0; (at = find(jpeg, at, 0xFF, 0xDB)) >= 0; at += 2)
        std::memcpy(record.jpeg_qtables[1][jpeg[at + 4] & 1], jpeg.data() + at + 5, 64);
    const size_t start = headerEnd(jpeg);
    // The two bytes taken off are the end marker, which the rebuild has to add itself.
    const size_t data = jpeg.size() - 2 - start;
    std::memcpy(frame.data(), jpeg.data() + start, data);
    record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] = 0;
    // With the status segment off, the status is taken from this register, so the frame has no
    // status byte and its whole length is data.
    deviceReg(reg("JPEG_STATUS_0")->reg_addr) = 1;
    ASSERT_EQ(insert(static_cast<mi_u32>(data)), 0);
    ASSERT_EQ(length, static_cast<int>(data) + 2 + 625);
    // The rebuilt frame is data, end marker, header. A decoder needs the header first, so the two
    // parts are exchanged here.
    Bytes ordered(frame.begin() + data + 2, frame.begin() + length);
    ordered.insert(ordered.end(), frame.begin(), frame.begin() + data + 2);
    EXPECT_EQ(referenceBgr0(ordered), referenceBgr0(jpeg));
}

// ---- tables -------------------------------------------------------------------------------

TEST(JpegTables, QualityScaleFollowsTheStandardTables)
{
    unsigned char t[128];
    // Entries are (scale x standard + 16) / 32, so 32 gives back the standard tables: (32 x 16 +
    // 16) / 32 = 16. Luma fills the first 64 bytes and chroma the rest.
    _FwJpegQscale_BexmorSOCJ(nullptr, 32, t);
    EXPECT_EQ(0, std::memcmp(t, JPEG_StdQuantTblY_ZZ, 64));
    EXPECT_EQ(0, std::memcmp(t + 64, JPEG_StdQuantTblC_ZZ, 64));
    EXPECT_EQ((std::vector<int>{t[0], t[1], t[2], t[64], t[71]}), (std::vector<int>{16, 11, 12, 17, 26}));
    // Scale 0 would give 16 / 32 = 0, and a quantiser must not be 0, so each entry is raised to 1.
    _FwJpegQscale_BexmorSOCJ(nullptr, 0, t);
    EXPECT_TRUE(std::all_of(t, t + 128, [](unsigned char v) { return v == 1; }));
    _FwJpegQscale_BexmorSOCJ(nullptr, 127, t);
    EXPECT_EQ(t[63], 255) << "99 x 127 / 32 clamps";
    // (1397 + 16) / 32 = 44, well under the clamp that catches the last entry.
    EXPECT_EQ(t[1], (127 * 11 + 16) / 32);
}

TEST(JpegTables, ReciprocalMultipliers)
{
    // The value is 2^27 - 1, at the positions where row and column are both 0 or 4.
    EXPECT_EQ(ulongScale[0], 134217727u);
    EXPECT_EQ(ulongScale[4], 134217727u);
    EXPECT_EQ(ulongScale[32], 134217727u);
    EXPECT_EQ(ulongScale[36], 134217727u);
    EXPECT_EQ(ulongScale[1], 96765589u);
    EXPECT_EQ(ulongScale[9], 69764102u);
    uint16_t m[64] = {};
    // The quantiser is the scale / (multiplier x 2^15), rounded: for 256 that is 2^27 / 2^23 = 16.
    m[0] = 256;
    m[8] = 1; // raster row 1, column 0: zig-zag 2
    unsigned char zz[64];
    _quantFromMultipliers(m, zz);
    EXPECT_EQ(zz[0], 16);
    // The remaining multipliers are 0 and cannot be divided by, so they answer 1.
    EXPECT_EQ(zz[1], 1) << "a multiplier of 0";
    EXPECT_EQ(zz[2], static_cast<unsigned char>((16384u + ulongScale[8]) / 32768u));
    EXPECT_EQ(rect_to_zigzag[63], 63);
}

// The encoder's indirect port: its data register answers one code a read.
struct IndirectPort : SimDeviceModel {
    std::map<uint32_t, uint32_t> regs;
    std::vector<uint32_t> codes;
    // Position of the next code. Reads past the last code answer 0x7777, which stands for no
    // quantiser.
    size_t next = 0;
    int read(uint32_t addr, uint32_t, uint32_t *v) override
    {
        *v = addr == 0x57 ? (next < codes.size() ? codes[next++] : 0x7777) : regs[addr];
        return 0;
    }
    int write(uint32_t addr, uint32_t, uint32_t v) override
    {
        regs[addr] = v;
        return 0;
    }
    uint32_t step(uint32_t) const override { return 1; }
};

TEST_F(JpegFrame, TablesReadBackByCode)
{
    // The read-back is skipped while a JPEG type is in force, so another type is set first.
    cam->sensor->image_type = MI_YCBCR;
    IndirectPort port;
    // 3 sets x 2 tables x 64 entries. The loop below fills all but the last, which stays an
    // unknown code.
    port.codes.resize(384, 0x7777);
    for (int i = 0; i < 383; ++i)
        port.codes[i] = qlook[i % 256];
    // The bus keeps a pointer to a local object, so it is removed again at the end of the test.
    bus.models[ship()] = &port;
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    misc_getQuantTable(&record, &list);
    EXPECT_EQ(record.jpeg_qtables[0][0][0], 0) << "code 0 is q 0";
    EXPECT_EQ(record.jpeg_qtables[0][0][5], 5);
    EXPECT_EQ(record.jpeg_qtables[0][1][3], 67);
    // Entry 2 x 128 + 64 + 62 = 382 of the stream; the codes repeat after 256, so it decodes to
    // 126.
    EXPECT_EQ(record.jpeg_qtables[2][1][62], (382 % 256));
    EXPECT_EQ(record.jpeg_qtables[2][1][63], 0) << "an unknown code";
    ASSERT_EQ(list.count, 4u);
    EXPECT_EQ(list.items[0].value & 0xFF, 128u);
    EXPECT_EQ(list.items[1].value & 0x100, 0u);
    EXPECT_EQ(list.items[2].value & 0x200, 0x200u);
    // Bit 0x200 is raised by the third write and must be dropped again by the fourth.
    EXPECT_EQ(list.items[3].value & 0x200, 0u);
    misc_DestroyRegList(&list);
    bus.models.erase(ship());
}

TEST_F(JpegFrame, NoReadBackWhileStreamingJpeg)
{
    cam->sensor->image_type = MI_JPEG;
    // A mark that survives only if the tables are left alone.
    record.jpeg_qtables[0][0][0] = 77;
    misc_getQuantTable(&record, nullptr);
    EXPECT_EQ(record.jpeg_qtables[0][0][0], 77);
    EXPECT_EQ(bus.count(ship(), 0x57, 'R'), 0);
}

// ---- frame-buffer size --------------------------------------------------------------------

TEST_F(JpegFrame, BufferSizeFollowsTheSpoofFrame)
{
    cam->sensor->image_type = MI_YCBCR;
    EXPECT_EQ(misc_updateBufferSize(&record), kCapacity) << "not JPEG: unchanged";
    cam->sensor->image_type = MI_JPEG;
    // Two bytes a pixel plus a fixed reserve: 6144 + 655360 = 661504.
    EXPECT_EQ(misc_updateBufferSize(&record), 2 * 64 * 48 + 655360);
    record.jpeg_stream_option = 2;
    record.spoof_width = 2048;
    record.spoof_height = 1000;
    cam->sensor->buffer_size = 3000000;
    EXPECT_EQ(misc_updateBufferSize(&record), 3000000) << "a larger size is kept";
    // Both sizes travel in one mode value, with the height in the upper 16 bits.
    EXPECT_EQ(modeValues(MI_SPOOF_SIZE).back(), 2048u + 65536u * 1000u);
    cam->sensor->buffer_size = 1000;
    // Now the spoof frame's 2048000 bytes exceed the buffer and replace its size.
    EXPECT_EQ(misc_updateBufferSize(&record), 2048 * 1000);
}

// ---- status blocks ------------------------------------------------------------------------

// Appends a value big-endian, byte- or nibble-coded.
void put(Bytes &b, uint32_t v, int bytes, bool nibbles)
{
    // From the highest byte down. Nibble coding turns 0xBE into 0xAB 0xAE, so each field doubles
    // in size and no coded byte can be 0xFF.
    for (int i = bytes - 1; i >= 0; --i) {
        unsigned char byte = static_cast<unsigned char>(v >> (8 * i));
        if (nibbles) {
            b.push_back(static_cast<unsigned char>(0xA0 | (byte >> 4)));
            b.push_back(static_cast<unsigned char>(0xA0 | (byte & 15)));
        } else {
            b.push_back(byte);
        }
    }
}

struct BlockSpec {
    bool nibbles = false;
    bool longLength = false;
    // The bytes really placed before the block. dataLength is what the block claims, kept separate
    // so that a test can make it wrong.
    int dataBytes = 64;
    int rows = 3;
    uint32_t dataLength = 60, status = 0x0280;
};

// Data, then SOSI, row table, sizes (thumbnail 8 x rows, image 64 x 48),
// length, status, extra word, EOSI.
Bytes block(const BlockSpec &s, int *start)
{
    // A filler without 0xFF, so that the data cannot be mistaken for a marker.
    Bytes b(static_cast<size_t>(s.dataBytes), 0x11);
    *start = static_cast<int>(b.size());
    b.push_back(0xFF);
    b.push_back(0xBC);
    for (int r = 0; r < s.rows; ++r)
        put(b, 10u * r, 4, s.nibbles);
    for (uint32_t v : {8u, static_cast<uint32_t>(s.rows), 64u, 48u})
        put(b, v, 2, s.nibbles);
    put(b, s.dataLength, 4, s.nibbles);
    put(b, s.status, 2, s.nibbles);
    put(b, 0xBEEF, 2, s.nibbles);
    b.push_back(0xFF);
    b.push_back(0xBD);
    return b;
}

// Tells the parser which optional fields to expect; it has to match the layout that block()
// writes.
misc_jpegStatus_t configured(bool longLength = false)
{
    misc_jpegStatus_t st{};
    st.markers = st.has_sizes = st.has_row_table = st.has_extra_word = 1;
    st.long_length = longLength;
    return st;
}

class StatusBlock : public ::testing::TestWithParam<bool> {};

TEST_P(StatusBlock, FindsTheStartAndEveryField)
{
    int start = 0;
    Bytes b = block({.nibbles = GetParam()}, &start);
    misc_jpegStatus_t st = configured();
    ASSERT_EQ(_findSOSI(nullptr, 0xFFBC, 0xFFBD, 0xFFD9, b.data(), static_cast<int>(b.size()), &st), start);
    // The coding is not configured: it has to be recognised from the block itself.
    EXPECT_EQ(st.nibble_coded, GetParam() ? 1 : 0);
    EXPECT_EQ(st.row_table_pos, start + 2);
    EXPECT_EQ(st.row_count, 3);
    EXPECT_EQ((std::vector<int>{st.tn_width, st.tn_height, st.image_width, st.image_height}),
              (std::vector<int>{8, 3, 64, 48}));
    EXPECT_EQ(st.data_length, 60);
    EXPECT_EQ(st.status, 0x0280);
    EXPECT_EQ(st.extra_word, 0xBEEF);
}

INSTANTIATE_TEST_SUITE_P(Codings, StatusBlock, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "Nibbles" : "Bytes"); });

TEST(StatusBlocks, RefusesWhatIsNotThere)
{
    int start = 0;
    Bytes b = block({}, &start);
    // Breaks the second byte of the closing marker, and 0 is the answer for no block.
    b.back() = 0x00;
    misc_jpegStatus_t st = configured();
    EXPECT_EQ(_findSOSI(nullptr, 0xFFBC, 0xFFBD, 0xFFD9, b.data(), static_cast<int>(b.size()), &st), 0)
        << "no EOSI at the end";
    // A nibble-coded block whose SOSI lies more than 4000 bytes back.
    b = block({.nibbles = true, .rows = 600}, &start);
    // 600 rows x 4 bytes x 2 nibbles make a row table of 4800 bytes. The status is set up afresh
    // so that nothing is left over from the last search.
    st = configured();
    EXPECT_EQ(_findSOSI(nullptr, 0xFFBC, 0xFFBD, 0xFFD9, b.data(), static_cast<int>(b.size()), &st), 0);
    // The data length never reaches past the frame.
    b = block({.dataLength = 100000}, &start);
    st = configured();
    _findSOSI(nullptr, 0xFFBC, 0xFFBD, 0xFFD9, b.data(), static_cast<int>(b.size()), &st);
    // 64 bytes of data and a 32-byte block make 96, which replaces the claimed 100000.
    EXPECT_EQ(st.data_length, static_cast<int>(b.size()));
}

TEST(StatusBlocks, LongLengthSplitsTheLengthField)
{
    int start = 0;
    // The six bytes are 00 02 80 00 00 30. The middle pair 02 80 is the status, and the length is
    // 0x00 x 65536 + 0x0030 = 48.
    Bytes b = block({.dataLength = 0x00028000, .status = 0x0030}, &start);
    misc_jpegStatus_t st = configured(true);
    _findSOSI(nullptr, 0xFFBC, 0xFFBD, 0xFFD9, b.data(), static_cast<int>(b.size()), &st);
    EXPECT_EQ(st.status, 0x0280) << "bits 8 to 23";
    EXPECT_EQ(st.data_length, 0x30) << "low byte x 65536 + the word";
}

TEST(StatusBlocks, PaddingStartChopAndMarkers)
{
    const Bytes filler = {0x11, 0x22, 0xFF, 0xFF, 0xFF, 0xFF};
    // The answer is the index of the first filler byte, after the two bytes of data.
    EXPECT_EQ(_findPaddingStart(nullptr, 6, filler.data(), 6, 0xFFFF), 2);
    const Bytes only(6, 0xFF);
    EXPECT_EQ(_findPaddingStart(nullptr, 6, only.data(), 6, 0xFFFF), 0);
    EXPECT_EQ(_findPaddingStart(nullptr, 7, only.data(), 6, 0xFFFF), 0) << "beyond the length";
    Bytes junk = {9, 9, 1, 2, 3};
    // Two bytes of junk are dropped and the three behind them move to the front.
    EXPECT_EQ(_chopJunkAtBeginning(nullptr, junk.data(), 2, 3), 3);
    EXPECT_EQ(junk[0], 1);
    EXPECT_EQ(junk[2], 3);
    EXPECT_EQ(_atMarker(only.data(), 0xFFFF), 1);
    EXPECT_EQ(_atMarker(filler.data(), 0x1122), 1);
}

TEST(StatusBlocks, HeaderAtTheBeginning)
{
    Bytes jpeg = makeJpeg({});
    unsigned char *out = nullptr;
    int offset = -1;
    EXPECT_EQ(_headerAtBeginning(nullptr, jpeg.data(), static_cast<int>(jpeg.size()), &out, &offset), 1);
    EXPECT_EQ(out, jpeg.data());
    EXPECT_EQ(offset, static_cast<int>(headerEnd(jpeg)));
    // Spoils the marker after the start of the image. Pointer and offset still hold the earlier
    // result, so the checks show that a failure resets them.
    jpeg[3] = 0xBF;
    EXPECT_EQ(_headerAtBeginning(nullptr, jpeg.data(), static_cast<int>(jpeg.size()), &out, &offset), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(offset, 0);
}

TEST_F(JpegFrame, ThumbnailCodesAreRewrittenToTheirStandardPair)
{
    record.thumbnail_data_start_code = 0xFFB0;
    record.thumbnail_data_end_code = 0xFFB1;
    // Two complete pairs with data between them: each occurrence is rewritten, in place and
    // without a change of length.
    Bytes b = {0xFF, 0xB0, 1, 2, 0xFF, 0xB1, 3, 0xFF, 0xB0, 4, 0xFF, 0xB1};
    _fixupSOEI(&record, b.data(), static_cast<int>(b.size()));
    EXPECT_EQ(b, (Bytes{0xFF, 0xBE, 1, 2, 0xFF, 0xBF, 3, 0xFF, 0xBE, 4, 0xFF, 0xBF}));
}

// Four thumbnail rows of 8 pixels among the scan data: each record a
// 2-byte marker, 16 bytes of pixels and a 2-byte trailer.
class Thumbnail : public JpegFrame, public ::testing::WithParamInterface<bool> {};

TEST_P(Thumbnail, RowsAreGatheredBehindTheScanData)
{
    const bool atRecord = GetParam();
    // The part decides what a table entry points at: the marker of the record on 68, the pixels
    // two bytes later on 46.
    cam->sensor->sensor_type = atRecord ? 68 : 46;
    record.thumbnail_marker = 1;
    record.thumbnail_marker_copy = 1;
    record.thumbnail_size_header = 0;
    record.jpeg_stream_option2 = 0;
    Bytes b, scan, pixels;
    std::vector<uint32_t> entries;
    // Lengths of the scan data before, between and after the four records, 31 bytes together. Scan
    // bytes count up from 0 and pixels from 0x80, so a misplaced byte is recognisable.
    const int gaps[5] = {10, 5, 6, 3, 7};
    unsigned char next = 0;
    for (int r = 0; r <= 4; ++r) {
        for (int i = 0; i < gaps[r]; ++i, ++next) {
            b.push_back(next);
            scan.push_back(next);
        }
        // The fifth gap is the tail of the scan, with no record behind it.
        if (r == 4)
            break;
        entries.push_back(static_cast<uint32_t>(b.size() + (atRecord ? 0 : 2)));
        b.insert(b.end(), {0xFF, 0xB0});
        for (int i = 0; i < 16; ++i) {
            b.push_back(static_cast<unsigned char>(0x80 + r * 16 + i));
            pixels.push_back(b.back());
        }
        b.insert(b.end(), {0xFF, 0xB1});
    }
    const int dataLength = static_cast<int>(b.size());
    for (uint32_t e : entries)
        put(b, e, 4, false);
    b.resize(b.size() + 16, 0);
    misc_jpegStatus_t st{};
    st.row_table_pos = dataLength;
    st.row_count = 4;
    st.tn_width = 8;
    st.tn_height = 4;
    st.data_length = dataLength;
    // The answer is where the gathered pixels start: 31 bytes of scan + 7 of thumbnail header =
    // 38.
    EXPECT_EQ(_relocateThumbnail_JarvolSOC(&record, b.data(), &st), static_cast<int>(scan.size()) + 7);
    // The data was 31 + 4 x 20 = 111 bytes. Each record loses 4 bytes of marker and trailer and
    // the header adds 7, giving 102.
    EXPECT_EQ(st.data_length, dataLength + (16 - 20) * 4 + 7);
    Bytes expected = scan;
    // A zero byte, the marker, then width 8 and height 4 with the low byte first.
    expected.insert(expected.end(), {0x00, 0xFF, 0xBA, 8, 0, 4, 0});
    expected.insert(expected.end(), pixels.begin(), pixels.end());
    expected.insert(expected.end(), {0xFF, 0xD9});
    // The end marker is written behind the data but not counted in data_length, hence the + 2.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + st.data_length + 2), expected);
}

INSTANTIATE_TEST_SUITE_P(Entries, Thumbnail, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "AtRecord" : "AtPixels"); });

TEST_F(JpegFrame, AThumbnailTablePointingOutsideTheDataMovesNothing)
{
    Bytes b(200, 0x33);
    put(b, 150, 4, false);
    put(b, 190, 4, false);
    const Bytes before = b;
    misc_jpegStatus_t st{};
    st.row_table_pos = 200;
    // The first entry, 150, lies inside the 180 bytes of data and the second, 190, does not. The
    // whole table has to be checked before the first row moves, or the frame would be left half
    // rearranged.
    st.row_count = 2;
    st.tn_width = 8;
    st.data_length = 180;
    EXPECT_EQ(_relocateThumbnail_JarvolSOC(&record, b.data(), &st), 0);
    EXPECT_EQ(b, before);
    EXPECT_EQ(st.data_length, 180);
}

} // namespace
