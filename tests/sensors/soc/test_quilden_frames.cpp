// The two-output processor's JPEG frames: the uncompressed thumbnail frame,
// the status word test, the table set the chip reports for an untrusted
// block, a frame with its own header, spoof frames, hostile frames; the
// thumbnail row-table check; the quantisation tables.
#include "quilden_rig.h"
#include "seq_frames.h"

#include "sensors/soc/bexmor_socj.h"
#include "sensors/soc/jarvol_soc.h"
#include "sensors/soc/jpeg_frame.h"
#include "sensors/soc/quilden_soc_frames.h"

#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_jpeg.h"
#include "sensorlib/misc_stream.h"

#include <cstring>
#include <vector>

using namespace seqframes;

namespace {

// Each test sets fields of the record, hands bytes to deliver(), runs insert() on them in place
// and reads the outcome through length and at(). Expected header bytes come from header().
class QuildenFrames : public QuildenRig {
  protected:
    void SetUp() override
    {
        QuildenRig::SetUp();
        // The assignments below come after this call, so they hold whatever it put in the record.
        jpegStream(cam, record);
        record.exif_thumbnail_pointer = 0;
        record.jpeg_stream_flag = 0;
        record.byte_swap = 0;
        record.sosi_code = 0xFFBC;
        record.eosi_code = 0xFFBD;
        record.eoi_code = 0xFFD9;
        // With zero sizes the uncompressed thumbnail case stays out of play unless a test sets its
        // own.
        record.stream_width[1] = record.stream_height[1] = 0;
        // Small outputs, so that an uncompressed frame is easy to make.
        set("CAM_OUTPUT_0_IMAGE_WIDTH", 16);
        set("CAM_OUTPUT_0_IMAGE_HEIGHT", 8);
        set("CAM_OUTPUT_1_IMAGE_WIDTH", 32);
        set("CAM_OUTPUT_1_IMAGE_HEIGHT", 16);
    }
    // The qualified name is needed: inside the class this member hides the helper of the same
    // name, and an unqualified call would not find the four-argument one.
    void deliver(const Buffer &content, size_t capacity = 8192) { seqframes::deliver(cam, frame, content, capacity); }
    int insert()
    {
        // Set before each call so that a length left from an earlier call in the same test cannot
        // pass for a new answer.
        length = -1;
        return misc_insertJpegHeader(&record, frame.data(), &length, nullptr);
    }
    int headerBytes() const { return _jpegHeaderLength(&record); }
    // Built by the library's own header writer, so a comparison with it checks where the header
    // lands and which table set it carries, not the header's layout.
    Buffer header(int set)
    {
        Buffer h(static_cast<size_t>(headerBytes()));
        _insertJpegHeader_Seq(&record, h.data(), set);
        return h;
    }
    // There is no range check: from + n must stay within the capacity given to deliver(), which
    // may reach past the content.
    Buffer at(int from, int n) const
    {
        return Buffer(frame.begin() + from, frame.begin() + from + n);
    }

    // As long as the capacity, not the content. The bytes behind the content hold 0xEE, so a stray
    // write there can be seen.
    Buffer frame;
    int length = -1;
};

// An 8 x 4 thumbnail at two bytes a pixel is 64 bytes, so a 64-byte frame is taken for one. The
// eight bytes behind it are an end marker, the marker 0xFFBA and the two sizes, low byte first;
// the reported length stays 64 and does not count them.
TEST_F(QuildenFrames, FrameOfTwiceTheThumbnailPixelsIsPassedWithItsSizes)
{
    record.stream_width[1] = 8;
    record.stream_height[1] = 4;
    deliver(scan(64));
    EXPECT_EQ(insert(), 0);
    EXPECT_EQ(length, 64);
    EXPECT_EQ(at(64, 8), (Buffer{0xFF, 0xD9, 0xFF, 0xBA, 8, 0, 4, 0}));
}

TEST_F(QuildenFrames, ThumbnailSizesThatDoNotFitTheBufferAnswerOne)
{
    record.stream_width[1] = 8;
    record.stream_height[1] = 4;
    // A capacity of 70 leaves six bytes behind the frame where the trailer needs eight. The
    // refusal must come before the first write, so all six keep their fill.
    deliver(scan(64), 70);
    EXPECT_EQ(insert(), 1);
    EXPECT_EQ(at(64, 6), Buffer(6, 0xEE));
}

// The status word put into the frame's block and the return value expected for it.
struct StatusCase {
    uint32_t status;
    int answer;
};

class QuildenStatus : public QuildenFrames, public ::testing::WithParamInterface<StatusCase> {};

// Bits 1, 3 and 8 are errors and bit 7 must be set; the others (the table
// set among them) pass.
TEST_P(QuildenStatus, StatusWordDecides)
{
    Block b;
    b.status = GetParam().status;
    deliver(framed(scan(200), b));
    EXPECT_EQ(insert(), GetParam().answer);
    if (GetParam().answer == 0) {
        // 200 data bytes and a two-byte end marker make 202; the header is written behind them.
        EXPECT_EQ(length, 202 + headerBytes());
        EXPECT_EQ(at(200, 2), (Buffer{0xFF, 0xD9}));
        // Bits 9 and 10 of the status word pick the table set: 0x480 >> 9 is 2, so that case must
        // carry set 2, while 0x80 and 0x90 give set 0.
        EXPECT_EQ(at(202, headerBytes()), header(static_cast<int>((GetParam().status >> 9) & 3)));
    }
}

// 0x82, 0x88 and 0x180 each add one error bit to a good 0x80. 0x00 and 0x10 have no error bit and
// fail because bit 7 is clear.
INSTANTIATE_TEST_SUITE_P(Mask, QuildenStatus,
                         ::testing::Values(StatusCase{0x80, 0}, StatusCase{0x90, 0}, StatusCase{0x80 | 0x400, 0},
                                           StatusCase{0x82, 1}, StatusCase{0x88, 1}, StatusCase{0x180, 1},
                                           StatusCase{0x00, 1}, StatusCase{0x10, 1}));

TEST_F(QuildenFrames, UntrustedBlockInModeZeroTakesTheWholeFrameAndTheChipsTableSet)
{
    // With this word at 0 the frame's tail is not read as a block, so all 300 bytes count as data
    // and the table set has to come from the chip's register.
    record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] = 0;
    record.jpeg_stream_option = 0;
    // Set 2 gets values of its own; otherwise the header check below could pass with the wrong
    // set. The last expectation confirms that the two headers differ.
    std::memset(record.jpeg_qtables[2], 7, sizeof record.jpeg_qtables[2]);
    chipReg("JPEG_QTABLE_SEL") = 2;
    deliver(scan(300));
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(length, 302 + headerBytes());
    EXPECT_EQ(at(0, 300), scan(300));
    EXPECT_EQ(at(302, headerBytes()), header(2));
    EXPECT_NE(header(2), header(0));
}

// The stream option and the frame length to refuse.
struct RawCase {
    int mode;
    int length;
};

class QuildenRawSizes : public QuildenFrames, public ::testing::WithParamInterface<RawCase> {};

// Uncompressed output of either size (or that + 2048) is not JPEG data.
TEST_P(QuildenRawSizes, AreRefused)
{
    record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] = 0;
    record.jpeg_stream_option = GetParam().mode;
    deliver(scan(GetParam().length));
    EXPECT_EQ(insert(), 1);
}

// At two bytes a pixel, output 0 is 16 x 8 x 2 = 256 bytes and output 1 is 32 x 16 x 2 = 1024. An
// empty frame is refused in both modes as well.
INSTANTIATE_TEST_SUITE_P(Outputs, QuildenRawSizes,
                         ::testing::Values(RawCase{0, 256}, RawCase{0, 1024}, RawCase{0, 256 + 2048},
                                           RawCase{0, 1024 + 2048}, RawCase{1, 256}, RawCase{1, 1024 + 2048},
                                           RawCase{0, 0}, RawCase{1, 0}));

TEST_F(QuildenFrames, UntrustedSpoofFrameEndsWhereTheFillerStarts)
{
    record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] = 0;
    record.jpeg_stream_option = 2;
    record.spoof_width = 40;
    record.spoof_height = 10;
    // The frame fills the 40 x 10 = 400 byte rectangle: 150 data bytes, then 0xFF. With no block
    // to give a length, the end of the data has to be found from the filler, which gives 150 + 2
    // for the end marker.
    Buffer content = scan(150);
    content.resize(400, 0xFF);
    deliver(content);
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(length, 152 + headerBytes());
}

TEST_F(QuildenFrames, ShortSpoofFrameAnswersFour)
{
    record.jpeg_stream_option = 2;
    // The rectangle is 32 x 16 = 512 bytes and the frame brings 100, so it is reported as
    // incomplete.
    record.spoof_width = 32;
    record.spoof_height = 16;
    deliver(scan(100));
    EXPECT_EQ(insert(), 4);
}

TEST_F(QuildenFrames, NotJpegAnswersSixteenAndTouchesNothing)
{
    cam->sensor->image_type = MI_YCBCR;
    deliver(scan(100));
    EXPECT_EQ(insert(), 16);
    EXPECT_EQ(at(0, 100), scan(100));
}

// A frame that brings its own header keeps it, and two end markers close it.
TEST_F(QuildenFrames, FrameWithItsOwnHeaderEndsInTwoEndMarkers)
{
    record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] = 0;
    record.jpeg_stream_option = 0;
    // A start marker, a four-byte application segment and a four-byte scan header: 14 bytes, which
    // puts the scan data at 14 to 113 and the frame's own end marker at 114.
    Buffer content = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x04, 0x00, 0x00};
    Buffer data = scan(100);
    content.insert(content.end(), data.begin(), data.end());
    content.push_back(0xFF);
    content.push_back(0xD9);
    deliver(content);
    ASSERT_EQ(insert(), 0);
    // The second marker is the whole addition; no generated header follows, unlike for frames that
    // come without one.
    EXPECT_EQ(length, 114 + 4);
    EXPECT_EQ(at(14, 100), data);
    EXPECT_EQ(at(114, 4), (Buffer{0xFF, 0xD9, 0xFF, 0xD9}));
}

TEST_F(QuildenFrames, SwappedBytesAreRestoredFirst)
{
    record.byte_swap = 1;
    Buffer content = framed(scan(200), Block{});
    // Swaps each pair and leaves an odd last byte alone. The block is swapped too, so its length
    // and status make sense only if the order is restored before they are read.
    for (size_t i = 0; i + 1 < content.size(); i += 2)
        std::swap(content[i], content[i + 1]);
    deliver(content);
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(at(0, 200), scan(200));
}

// What must not be written past the buffer or read outside the frame.
TEST_F(QuildenFrames, HostileFramesAnswerWithoutTouchingMemoryOutside)
{
    const Buffer good = framed(scan(200), Block{});
    std::vector<Buffer> frames;
    // Frames cut after 1, 3 and 40 bytes, and one that lacks the last three bytes of its block.
    for (size_t cut : {size_t{1}, size_t{3}, size_t{40}, good.size() - 3})
        frames.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    Block tooLong;
    // Near the top of the signed range, where adding a header size or an offset would overflow.
    // The next block's 0xFFFFFFF0 reads as -16 when taken as signed.
    tooLong.length = 0x7FFFFFF0;
    frames.push_back(framed(scan(200), tooLong));
    Block negative;
    negative.length = 0xFFFFFFF0;
    frames.push_back(framed(scan(200), negative));
    Block rows;
    // Row offsets before the frame, at the signed maximum and past the data, for a thumbnail said
    // to be 65535 wide.
    rows.rows = {-5, 0x7FFFFFFF, 100000};
    rows.sizes = true;
    rows.tnWidth = 0xFFFF;
    rows.tnHeight = 3;
    frames.push_back(framed(scan(200), rows));
    // Turns on the fields that make the thumbnail check read the row table; without them it would
    // answer before it reached the bad offsets.
    record.status_markers = record.status_with_markers = 1;
    record.jpeg_status_words[MISC_JPEG_STATUS_RESOLUTION] = 1;
    for (int mode : {0, 1, 2})
        for (const Buffer &content : frames) {
            record.jpeg_stream_option = mode;
            record.spoof_width = 64;
            record.spoof_height = 4;
            // The buffer holds the frame and not a byte more.
            deliver(content, content.size());
            const int r = insert();
            EXPECT_TRUE(r == 0 || r == 1 || r == 4) << r;
            if (r == 0) {
                // On success the reported length must still lie inside the buffer, which here is
                // no longer than the frame.
                EXPECT_LE(length, static_cast<int>(content.size()));
            }
            // The answer does not matter here; the call is made for the memory it reads.
            _checkThumbnail_QuildenSOC(&record, frame.data());
        }
}

TEST_F(QuildenFrames, LengthTheCameraClaimsIsBoundedByTheBuffer)
{
    deliver(framed(scan(200), Block{}), 300);
    // Set after deliver(), so that the claim of 2^30 bytes is what the call sees against a buffer
    // of 300.
    gRig.frameLength = 1u << 30;
    EXPECT_EQ(insert(), 1);
}

TEST_F(QuildenFrames, HeaderThatWouldNotFitAnswersOne)
{
    const Buffer content = framed(scan(200), Block{});
    // A good frame, but the capacity equals its size and leaves no room for the header behind the
    // data. The same kind of frame passes in the status test, where the buffer has 8192 bytes.
    deliver(content, content.size());
    EXPECT_EQ(insert(), 1);
}

// Frames whose block carries a table of thumbnail row offsets. A row passes if its offset lies in
// the data and, with thumbnail_marker set, points at a row start code.
class QuildenThumbnailCheck : public QuildenFrames {
  protected:
    void SetUp() override
    {
        QuildenFrames::SetUp();
        record.status_markers = record.status_with_markers = 1;
        record.thumbnail_marker = 1;
        record.jpeg_status_words[MISC_JPEG_STATUS_RESOLUTION] = 1;
        record.stream_height[1] = 2;
    }
    // The block's sizes give the table its length.
    int check(std::vector<int32_t> rows, Buffer data, unsigned tnHeight = 2)
    {
        Block b;
        b.rows = std::move(rows);
        b.sizes = true;
        b.tnWidth = 8;
        b.tnHeight = tnHeight;
        deliver(framed(data, b));
        return _checkThumbnail_QuildenSOC(&record, frame.data());
    }
    // Puts the row start code 0xFF 0x5A at offsets 10 and 50, so {10, 50} is the one correct
    // two-row table in order.
    static Buffer withRowCodes()
    {
        Buffer d = scan(200);
        for (int at : {10, 50}) {
            d[static_cast<size_t>(at)] = 0xFF;
            d[static_cast<size_t>(at + 1)] = 0x5A;
        }
        return d;
    }
};

TEST_F(QuildenThumbnailCheck, RowsThatStartWithTheStartCodePass)
{
    EXPECT_EQ(check({10, 50}, withRowCodes()), 0);
    // The public entry must reach the same check; it runs on the frame that check() left behind.
    EXPECT_EQ(misc_checkThumbnail(&record, frame.data()), 0);
}

TEST_F(QuildenThumbnailCheck, RowsOffTheCodeOrPastTheBlockFail)
{
    // 51 is the second byte of the code at 50, so being one byte off is enough to fail. The other
    // two tables point past the data and before its start.
    EXPECT_EQ(check({10, 51}, withRowCodes()), 1);
    EXPECT_EQ(check({10, 100000}, withRowCodes()), 1);
    EXPECT_EQ(check({-2, 50}, withRowCodes()), 1);
}

TEST_F(QuildenThumbnailCheck, WithoutRowMarkersOnlyThePlaceCounts)
{
    record.thumbnail_marker = 0;
    // Both offsets miss the codes by one byte and still pass, because they lie inside the data.
    EXPECT_EQ(check({11, 51}, withRowCodes()), 0);
    EXPECT_EQ(check({11, 100000}, withRowCodes()), 1);
}

TEST_F(QuildenThumbnailCheck, NoRowsOrNoTableAnswerZero)
{
    EXPECT_EQ(check({}, withRowCodes(), 0), 0);
    // Set again so that the second half starts from two rows, whatever the first call left in the
    // record.
    record.stream_height[1] = 2;
    record.status_with_markers = 0;
    // The same rows answer 1 while the table is in use; 0 here shows that it was not looked at.
    EXPECT_EQ(check({10, 51}, withRowCodes()), 0);
}

// A nibble-coded block without its size words: the thumbnail's own height
// gives the rows, the block's extent the entries it holds. The check is
// shared by both sequencer families.
struct NoSizesCase {
    const char *name;
    std::vector<int32_t> rows;
    int thumbnailRows;
    int32_t answer;
};

// GoogleTest finds this overload through the type's namespace and prints the case name instead of
// the object's raw bytes.
void PrintTo(const NoSizesCase &c, std::ostream *os)
{
    *os << c.name;
}

class ThumbnailWithoutSizes : public QuildenThumbnailCheck, public ::testing::WithParamInterface<NoSizesCase> {};

TEST_P(ThumbnailWithoutSizes, ChecksTheEntriesTheBlockHolds)
{
    record.jpeg_status_words[MISC_JPEG_STATUS_RESOLUTION] = 0;
    // With the size words off, this is where the check gets the number of rows.
    record.stream_height[1] = GetParam().thumbnailRows;
    Block b;
    b.rows = GetParam().rows;
    b.nibbles = true;
    deliver(framed(withRowCodes(), b));
    EXPECT_EQ(_checkThumbnail_QuildenSOC(&record, frame.data()), GetParam().answer);
    EXPECT_EQ(_checkThumbnail_JarvolSOC(&record, frame.data()), GetParam().answer);
}

// In the last case both offsets are right, but two entries cannot serve three rows.
INSTANTIATE_TEST_SUITE_P(Nibbles, ThumbnailWithoutSizes,
                         ::testing::Values(NoSizesCase{"RowsAtTheirStartCodes", {10, 50}, 2, 0},
                                           NoSizesCase{"ARowOffItsCode", {10, 51}, 2, 1},
                                           NoSizesCase{"ARowPastTheBlock", {10, 100000}, 2, 1},
                                           NoSizesCase{"FewerEntriesThanRows", {10, 50}, 3, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// The tables.
class QuildenTables : public QuildenRig {
  protected:
    void SetUp() override
    {
        QuildenRig::SetUp();
        // Sets 0, 1 and 2 are filled with 10, 11 and 12, so one value shows which set it came
        // from.
        for (int s = 0; s < 3; ++s)
            std::memset(record.jpeg_qtables[s], 10 + s, sizeof record.jpeg_qtables[s]);
    }
    unsigned char q(int set, int table, int zz) const { return record.jpeg_qtables[set][table][zz]; }
};

// Bit 2 with no upload bit. Looking at the last entry of the second table as well shows that whole
// sets change places, while set 2 keeps its 12.
TEST_F(QuildenTables, SwapBitAloneExchangesSetsZeroAndOne)
{
    EXPECT_EQ(hook("JPEG_HW_UPDATE", 0x4), 0u);
    EXPECT_EQ(q(0, 0, 0), 11);
    EXPECT_EQ(q(1, 1, 63), 10);
    EXPECT_EQ(q(2, 0, 0), 12);
}

TEST_F(QuildenTables, TestPhaseChangesNothing)
{
    // All three bits are set, so an upload or a swap made in the test phase would show.
    EXPECT_EQ(hook("JPEG_HW_UPDATE", 0x7, 1), 0u);
    EXPECT_EQ(q(0, 0, 0), 10);
    EXPECT_EQ(q(1, 0, 0), 11);
}

TEST_F(QuildenTables, UploadFromTheStatusWordsLandsAtZigZagPlacesOfSetQ1)
{
    set("JPEG_QTABLE_BUFFER_ADDRESS", 0x1234);
    for (int i = 0; i < 64; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "STAT_DATA_WORD_%d", i);
        // Each word packs two entries, high byte first. Word 0 holds 1 and 2 and word 32 holds 65
        // and 66, so table 1 begins at word 32 and the last entry is 128.
        chipReg(name) = static_cast<mi_u32>(((2 * i + 1) << 8) | (2 * i + 2));
    }
    EXPECT_EQ(hook("JPEG_HW_UPDATE", 0x2), 0u);
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ(q(1, t, rect_to_zigzag[k]), 64 * t + k + 1) << t << " " << k;
    EXPECT_EQ(q(0, 0, 0), 10);
}

TEST_F(QuildenTables, UploadWithoutABufferBuildsFromTheScales)
{
    // Bit 0 uploads to set 0. No buffer address is set, so the tables are computed, and set 1 must
    // keep its 11.
    EXPECT_EQ(hook("JPEG_HW_UPDATE", 0x1), 0u);
    unsigned char expected[2][64];
    _FwJpegQscale_BexmorSOCJ(cam, 50, &expected[0][0]);
    EXPECT_EQ(std::memcmp(record.jpeg_qtables[0], expected, sizeof expected), 0);
    EXPECT_EQ(q(1, 0, 0), 11);
}

// A description whose upload field names a set the record lacks.
TEST_F(QuildenTables, UploadToASetTheRecordLacksWritesNothing)
{
    _mi_reg_data_t *r = reg("JPEG_HW_UPDATE");
    for (mi_u32 i = 0; i < r->num_bitfields; ++i)
        if (std::strcmp(r->bitfields[i].name, "JPEG_HW_UPDATE_UPLOAD_ENCODER_QTABLES_1") == 0)
            r->bitfields[i].mask = 0x18;
    set("JPEG_QTABLE_BUFFER_ADDRESS", 0x1234);
    EXPECT_EQ(hook("JPEG_HW_UPDATE", 0x18), 0u);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(q(s, 0, 0), 10 + s);
}

TEST_F(QuildenTables, ReadBackOutsideJpegTakes256IndirectWords)
{
    // The first word is zero and the rest are not, so entry 0 tests the guard against dividing by
    // zero.
    for (int i = 0; i < 256; ++i)
        chip.indirect.push_back(i == 0 ? 0 : 0x100);
    mi_regList_t list{};
    misc_getQuantTable(&record, &list);
    EXPECT_TRUE(chip.indirect.empty());
    EXPECT_EQ(q(0, 0, 0), 1) << "a zero multiplier gives the quantiser 1";
    // One address write serves all 256 reads. The list then shows the order that matters: access
    // control first, address second.
    EXPECT_EQ(writesTo("INDIRECT_ADDR"), std::vector<mi_u32>{0x8000});
    EXPECT_EQ(writesTo("INDIRECT_RAM_ACCESS_CTRL"), std::vector<mi_u32>{1});
    EXPECT_EQ(listed(list), (std::vector<std::string>{"INDIRECT_RAM_ACCESS_CTRL", "INDIRECT_ADDR"}));
    misc_DestroyRegList(&list);
}

TEST_F(QuildenTables, ReadBackWhileStreamingJpegUsesTheStreamingOutputsScales)
{
    cam->sensor->image_type = MI_JPEG;
    set("CAM_CONTEXT", 1);
    // A null list is accepted. The result goes into set 0, computed from the scales, and the
    // indirect port is left alone.
    misc_getQuantTable(&record, nullptr);
    unsigned char expected[2][64];
    _FwJpegQscale_BexmorSOCJ(cam, 50, &expected[0][0]);
    EXPECT_EQ(std::memcmp(record.jpeg_qtables[0], expected, sizeof expected), 0);
    EXPECT_TRUE(chip.indirect.empty());
    EXPECT_TRUE(writesTo("INDIRECT_ADDR").empty());
}

} // namespace
