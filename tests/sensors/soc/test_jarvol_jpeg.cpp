// The sequencer chips' JPEG frames: the status block behind the data, the
// word the chip reports when no block comes, junk, the end marker, the
// thumbnail codes, hostile frames; the thumbnail row-table check and the
// read-back of the encoder's tables.
#include "jarvol_rig.h"
#include "seq_frames.h"

#include "sensors/soc/jarvol_soc.h"
#include "sensors/soc/jpeg_frame.h"

#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_jpeg.h"
#include "sensorlib/misc_stream.h"

#include <cstring>
#include <string>
#include <vector>

using namespace seqframes;

namespace {

// Fixture for the frame rebuild. A test lays out data, filler and a status block by hand,
// deliver() puts them into the frame buffer as the camera would, and insert() runs the handler on
// that buffer in place. Since the handler changes the frame, a test that rebuilds twice has to
// deliver twice.
class JarvolFrames : public JarvolRig {
  protected:
    void SetUp() override
    {
        JarvolRig::SetUp();
        jpegStream(cam, record);
        // Small contexts, so that an uncompressed frame is easy to make.
        set("PRI_A_IMAGE_WIDTH", 16);
        set("PRI_A_IMAGE_HEIGHT", 8);
        set("PRI_B_IMAGE_WIDTH", 32);
        set("PRI_B_IMAGE_HEIGHT", 16);
    }
    void deliver(const Buffer &content, size_t capacity = 8192) { seqframes::deliver(cam, frame, content, capacity); }
    int insert()
    {
        // An impossible length goes in, so a handler that reports success without setting it is
        // caught.
        length = -1;
        return _insertJpegHeader_JarvolSOC(&record, frame.data(), &length, nullptr);
    }
    // Asks the library for the header size, so the expected lengths stay right if the header
    // changes.
    int headerBytes() const { return _jpegHeaderLength(&record); }

    Buffer frame;
    int length = -1;
};

// One frame layout and its expected answer. junk and data are byte counts, and lengthDelta makes
// the block lie about the data length.
struct FrameCase {
    const char *name;
    int junk, data;
    uint32_t status;
    int lengthDelta; // added to the data length the block reports
    bool endsWithEoi;
    int answer;
};

class JarvolFrameCases : public JarvolFrames, public ::testing::WithParamInterface<FrameCase> {};

// junk | data | filler | block: the data end where the filler starts.
TEST_P(JarvolFrameCases, DataLengthStatusAndJunk)
{
    const FrameCase &c = GetParam();
    Buffer data = scan(c.data);
    if (c.endsWithEoi) {
        // The marker replaces the last two data bytes, so the data length the block reports stays
        // the same.
        data[data.size() - 2] = 0xFF;
        data[data.size() - 1] = 0xD9;
    }
    Buffer content(static_cast<size_t>(c.junk), 0x11);
    content.insert(content.end(), data.begin(), data.end());
    content.insert(content.end(), 40, 0xFF);
    Block b;
    b.status = c.status;
    b.length = static_cast<uint32_t>(c.data + c.lengthDelta);
    Buffer block = block_bytes(b);
    content.insert(content.end(), block.begin(), block.end());
    deliver(content);
    ASSERT_EQ(insert(), c.answer);
    if (c.answer != 0)
        return;
    // An end marker already in the data is not counted as data, so 500 bytes ending in one give
    // 498 + 2 and plain ones 500 + 2, each plus the header.
    const int end = c.endsWithEoi ? c.data - 2 : c.data;
    EXPECT_EQ(length, end + 2 + headerBytes());
    EXPECT_EQ(Buffer(frame.begin(), frame.begin() + end), Buffer(data.begin(), data.begin() + end))
        << "the data moved down to the start";
    EXPECT_EQ(frame[static_cast<size_t>(end)], 0xFF);
    EXPECT_EQ(frame[static_cast<size_t>(end) + 1], 0xD9);
    // The header is put behind the data, not in front of it; its first two bytes are the JPEG
    // start marker FF D8.
    EXPECT_EQ(frame[static_cast<size_t>(end) + 2], 0xFF) << "the header follows the end marker";
    EXPECT_EQ(frame[static_cast<size_t>(end) + 3], 0xD8);
}

// Bit 7 of the status has to be set and bits 3, 4 and 8 clear. The last row sets 0x200 and 0x41 as
// well and still passes, so other bits must not reject a frame. 32 bytes is the shortest data
// accepted, 31 already fails. A claimed 500 + 4000 bytes is more than was delivered and is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Frames, JarvolFrameCases,
    ::testing::Values(FrameCase{"Good", 0, 500, 0x80, 0, false, 0},
                      FrameCase{"JunkBeforeTheDataMovedDown", 37, 500, 0x80, 0, false, 0},
                      FrameCase{"EndMarkerNotAddedTwice", 0, 500, 0x80, 0, true, 0},
                      FrameCase{"ThirtyTwoBytes", 0, 32, 0x80, 0, false, 0},
                      FrameCase{"ThirtyOneBytes", 0, 31, 0x80, 0, false, 1},
                      FrameCase{"LongerThanTheFrame", 0, 500, 0x80, 4000, false, 1},
                      FrameCase{"Bit7Clear", 0, 500, 0x00, 0, false, 1},
                      FrameCase{"Bit3Set", 0, 500, 0x88, 0, false, 1},
                      FrameCase{"Bit4Set", 0, 500, 0x90, 0, false, 1},
                      FrameCase{"Bit8Set", 0, 500, 0x180, 0, false, 1},
                      FrameCase{"OtherBitsAndATableSet", 0, 500, 0x80 | 0x200 | 0x41, 0, false, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A long run of another filler pattern, starting at an odd offset: the
// pattern's high byte sits at even offsets of the frame.
TEST_F(JarvolFrames, LongFillerOfAnotherPatternEndsTheData)
{
    // The filler is two bytes wide and tied to the frame offset, so a run that starts at offset
    // 301 begins with the low byte 0xA5. The search has to recognise the run from either half of
    // the pattern.
    record.dummy_pattern = 0x5AA5;
    Buffer content = scan(301);
    while (content.size() < 3001)
        content.push_back((content.size() & 1) ? 0xA5 : 0x5A);
    Block b;
    b.length = 301;
    Buffer block = block_bytes(b);
    content.insert(content.end(), block.begin(), block.end());
    deliver(content);
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(length, 301 + 2 + headerBytes());
    // The start of the data is found by counting back from the filler: 301 - 300 = 1. Byte 0
    // therefore counts as junk and the frame begins with the second byte of the scan.
    b.length = 300;
    block = block_bytes(b);
    // The new block has the same size as the old one, so it can be written over it at the end of
    // the content.
    std::copy(block.begin(), block.end(), content.end() - static_cast<long>(block.size()));
    deliver(content);
    ASSERT_EQ(insert(), 0) << "the data end one byte before the filler: the last data byte is junk to drop";
    EXPECT_EQ(frame[0], scan(301)[1]);
}

// Filler long enough to be passed over a cache line at a time, starting at
// every offset of a line: the data still end where it starts.
TEST_F(JarvolFrames, LongFillerFromEveryOffsetOfALineEndsTheData)
{
    record.dummy_pattern = 0x5AA5;
    Buffer data = scan(300);
    // Zeros differ from both filler bytes, so the last data bytes cannot be taken for the start of
    // the run.
    data[298] = data[299] = 0x00;
    // 66 values of junk move the filler start, junk + 300, through each offset of a 64-byte line
    // and a little past it.
    for (int junk = 0; junk < 66; ++junk) {
        Buffer content(static_cast<size_t>(junk), 0x11);
        content.insert(content.end(), data.begin(), data.end());
        while (content.size() < 3001)
            content.push_back((content.size() & 1) ? 0xA5 : 0x5A);
        Block b;
        b.length = 300;
        const Buffer block = block_bytes(b);
        content.insert(content.end(), block.begin(), block.end());
        deliver(content);
        // No junk count is passed to the handler. An end found even one byte off would shift the
        // start as well, and the comparison below would fail.
        ASSERT_EQ(insert(), 0) << junk;
        EXPECT_EQ(Buffer(frame.begin(), frame.begin() + 300), data) << "junk " << junk;
    }
}

TEST_F(JarvolFrames, NotAJpegTypeIsLeftAlone)
{
    cam->sensor->image_type = MI_YCBCR;
    deliver(scan(100));
    const Buffer before = frame;
    // 16 is the answer for a stream that is not JPEG, and the buffer must come back byte for byte
    // as it was.
    EXPECT_EQ(insert(), 16);
    EXPECT_EQ(frame, before);
}

TEST_F(JarvolFrames, UncompressedSizedFrameIsRejectedInModeZero)
{
    record.jpeg_stream_option = 0;
    // Two bytes per pixel for the two small contexts from SetUp: 2 * 16 * 8 = 256 and 2 * 32 * 16
    // = 1024.
    for (int bytes : {2 * 16 * 8, 2 * 32 * 16}) {
        Buffer content = scan(bytes - 10);
        Block b;
        b.length = static_cast<uint32_t>(bytes - 10 - 40);
        Buffer block = block_bytes(b);
        // The block goes in right behind the data it claims, for the 256-byte frame 256 - 10 - 40
        // = 206 bytes. The content is then brought to exactly the uncompressed size, which has to
        // be refused.
        content.insert(content.end() - 40, block.begin(), block.end());
        content.resize(static_cast<size_t>(bytes));
        deliver(content);
        EXPECT_EQ(insert(), 1) << bytes;
    }
}

TEST_F(JarvolFrames, WithoutTheBlockTheChipsWordStandsInAndTheWholeFrameIsData)
{
    record.jpeg_stream_option = 0;
    // With the segment word at 0 no block is expected behind the data, so the status comes from
    // the chip's JPEG_JP_STATUS and all 300 delivered bytes are data.
    record.jpeg_status_words[MISC_JPEG_STATUS_SEGMENT] = 0;
    set("JPEG_JP_STATUS", 0x4);
    const Buffer data = scan(300);
    deliver(data);
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(length, 300 + 2 + headerBytes());
    EXPECT_EQ(frame[300], 0xFF);
    EXPECT_EQ(frame[301], 0xD9);
}

TEST_F(JarvolFrames, ShortSpoofFrameAnswersFour)
{
    record.jpeg_stream_option = 2;
    // A spoof frame of 1024 by 4 is 4096 bytes. Only 1000 arrive, and a short frame has its own
    // answer, 4, apart from the 1 for a bad one.
    record.spoof_width = 1024;
    record.spoof_height = 4;
    deliver(scan(1000));
    EXPECT_EQ(insert(), 4);
}

TEST_F(JarvolFrames, SpoofFrameSearchedWhole)
{
    record.jpeg_stream_option = 2;
    record.spoof_width = 1024;
    record.spoof_height = 4;
    Buffer content = scan(700);
    // Filler runs from the 700 data bytes up to ten bytes short of the 4096-byte spoof frame, and
    // the block starts there. The padding to 5000 that follows means the block cannot be found by
    // looking at the end of what was delivered.
    content.resize(4096 - 10, 0xFF);
    Block b;
    b.length = 700;
    Buffer block = block_bytes(b);
    content.insert(content.end(), block.begin(), block.end());
    content.resize(5000, 0x00); // the board sends more than the spoof frame
    deliver(content);
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(length, 702 + headerBytes());
}

TEST_F(JarvolFrames, ThumbnailCodesRewrittenWhenMarkersStayInTheStream)
{
    record.status_markers = 1;
    record.thumbnail_marker = 1;
    Buffer data = scan(200);
    // Two thumbnail codes are planted as marker pairs, FF 5A and FF 5B. The rebuild turns the
    // second byte into BE and BF and leaves the FF in place.
    data[50] = 0xFF, data[51] = 0x5A, data[60] = 0xFF, data[61] = 0x5B;
    Buffer content = data;
    content.insert(content.end(), 10, 0xFF);
    Block b;
    b.length = 200;
    Buffer block = block_bytes(b);
    content.insert(content.end(), block.begin(), block.end());
    deliver(content);
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(frame[51], 0xBE);
    EXPECT_EQ(frame[61], 0xBF);

    record.jpeg_stream_flag = 1; // speed tags: the codes stay
    // The first rebuild already rewrote the codes in the buffer, so the frame is delivered afresh
    // before the flag is tested.
    deliver(content);
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(frame[51], 0x5A);
}

TEST_F(JarvolFrames, ByteSwappedFrameIsPutRight)
{
    record.byte_swap = 1;
    Buffer content = scan(100);
    content.insert(content.end(), 10, 0xFF);
    Block b;
    b.length = 100;
    Buffer block = block_bytes(b);
    content.insert(content.end(), block.begin(), block.end());
    Buffer swapped = content;
    // Swaps whole pairs only; a last odd byte would stay where it is. The result is compared with
    // the content as it was before the swap.
    for (size_t i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    deliver(swapped);
    ASSERT_EQ(insert(), 0);
    EXPECT_EQ(Buffer(frame.begin(), frame.begin() + 100), Buffer(content.begin(), content.begin() + 100));
}

// Cuts, lengths that lie and frames longer than their buffer: whatever the
// answer, nothing outside the buffer is read or written.
struct HostileCase {
    const char *name;
    int option;
    size_t capacity;
    int cut;           // bytes of the good frame kept (-1 all)
    uint32_t claimed;  // the data length the block claims
    mi_u32 delivered;  // what the camera says it sent (0: what was built)
    int rows;          // thumbnail row entries, each pointing far away
    int inserted;      // what the rebuild answers
    int32_t check;     // what the thumbnail check answers
};

// Gives GoogleTest the case name to print rather than the raw bytes of the struct.
void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.name;
}

class JarvolHostileFrames : public JarvolFrames, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(JarvolHostileFrames, StayInsideTheBuffer)
{
    const HostileCase &c = GetParam();
    // The row count also switches the stream's layout: any rows at all turn on the markers, the
    // sizes and the row table, and without rows the thumbnail check must answer 0.
    record.jpeg_stream_option = c.option;
    record.spoof_width = 4096;
    record.spoof_height = 4;
    record.status_markers = c.rows > 0;
    record.status_with_markers = c.rows > 0;
    record.thumbnail_marker = 0;
    record.jpeg_status_words[MISC_JPEG_STATUS_RESOLUTION] = c.rows > 0;
    Buffer content = scan(300);
    content.insert(content.end(), 8, 0xFF);
    Block b;
    b.length = c.claimed;
    b.sizes = c.rows > 0;
    b.tnWidth = 0x7FFF;
    b.tnHeight = static_cast<unsigned>(c.rows);
    // Offsets close to the largest 32-bit signed value, so adding a base to one in 32 bits would
    // overflow and could look like a place inside the frame.
    for (int i = 0; i < c.rows; ++i)
        b.rows.push_back(0x7FFFFFF0 - i);
    Buffer block = block_bytes(b);
    content.insert(content.end(), block.begin(), block.end());
    if (c.cut >= 0)
        content.resize(static_cast<size_t>(c.cut));
    // The vector is exactly as long as the stated capacity, so a read or write past the limit
    // leaves the allocation. The copy is cut to that size too.
    frame.assign(c.capacity, 0xEE);
    std::memcpy(frame.data(), content.data(), std::min(content.size(), c.capacity));
    cam->sensor->buffer_size = static_cast<mi_u32>(c.capacity);
    // The delivered length may be larger than the buffer: the handler is told 1 << 30 bytes for a
    // buffer of 330 and has to go by the smaller one. Zero means the true size of the content.
    gRig.frameLength = c.delivered ? c.delivered : static_cast<mi_u32>(content.size());
    const int r = insert();
    EXPECT_EQ(r, c.inserted);
    if (r == 0) {
        EXPECT_LE(length, static_cast<int>(c.capacity));
    }
    record.stream_height[1] = 5;
    // a stream without a row table has nothing to check
    EXPECT_EQ(_checkThumbnail_JarvolSOC(&record, frame.data()), c.check);
}

// With a capacity of 326, 300 bytes of data leave 26, too few for the end marker and a header with
// its tables. The spoof row asks for 4096 * 4 = 16384 bytes from a buffer of 4096 and gets the
// short-frame answer 4. RowTableFarAway shows that the two answers are independent: the rebuild
// succeeds although the thumbnail check fails.
INSTANTIATE_TEST_SUITE_P(Cuts, JarvolHostileFrames,
                         ::testing::Values(HostileCase{"Empty", 1, 64, 0, 300, 0, 0, 1, 0},
                                           HostileCase{"OneByte", 1, 64, 1, 300, 0, 0, 1, 0},
                                           HostileCase{"HalfABlock", 1, 4096, 305, 300, 0, 0, 1, 0},
                                           HostileCase{"LengthBeyondTheFrame", 1, 4096, -1, 0xFFFFFF, 0, 0, 1, 0},
                                           HostileCase{"CameraClaimsMoreThanTheBuffer", 1, 330, -1, 300, 1u << 30, 0, 1,
                                                       0},
                                           HostileCase{"DataFillsTheBuffer", 1, 326, -1, 300, 0, 0, 1, 0},
                                           HostileCase{"SpoofFrameBeyondTheBuffer", 2, 4096, -1, 300, 20000, 0, 4, 0},
                                           HostileCase{"ModeZeroNoEndRoom", 0, 326, -1, 300, 0, 0, 1, 0},
                                           HostileCase{"RowTableFarAway", 1, 4096, -1, 300, 0, 4, 0, 1},
                                           HostileCase{"RowTableCut", 1, 4096, 320, 300, 0, 40, 1, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// A thumbnail of 3 rows whose entries point at its row starts.
class JarvolThumbnail : public JarvolFrames {
  protected:
    // Puts row start codes FF 5A at offsets 100, 200 and 300 of 400 data bytes. The row table and
    // the height come from the caller, so a test can make them disagree with the data.
    void build(std::vector<int32_t> rows, unsigned tnHeight)
    {
        // These fields together announce a stream whose status block carries sizes and a row
        // table; the check depends on them.
        record.status_markers = 1;
        record.status_with_markers = 1;
        record.jpeg_status_words[MISC_JPEG_STATUS_RESOLUTION] = 1;
        Buffer data = scan(400);
        for (int at : {100, 200, 300})
            data[static_cast<size_t>(at)] = 0xFF, data[static_cast<size_t>(at) + 1] = 0x5A;
        Buffer content = data;
        content.insert(content.end(), 8, 0xFF);
        Block b;
        b.length = 400;
        b.sizes = true;
        b.tnWidth = 4;
        b.tnHeight = tnHeight;
        b.rows = rows;
        Buffer block = block_bytes(b);
        content.insert(content.end(), block.begin(), block.end());
        deliver(content);
    }
};

TEST_F(JarvolThumbnail, EntriesMustPointAtRowStartsInsideTheData)
{
    build({100, 200, 300}, 3);
    EXPECT_EQ(_checkThumbnail_JarvolSOC(&record, frame.data()), 0);
    // Offset 201 is the 5A of the second code, one byte past its FF, so being close to a row start
    // is not enough.
    build({100, 201, 300}, 3);
    EXPECT_EQ(_checkThumbnail_JarvolSOC(&record, frame.data()), 1) << "not at the start code";
    build({100, 200, 5000}, 3);
    EXPECT_EQ(_checkThumbnail_JarvolSOC(&record, frame.data()), 1) << "beyond the block";
    // Entries are signed. A negative one has to be refused before it is used as an offset, or it
    // would point in front of the frame.
    build({100, 200, -2}, 3);
    EXPECT_EQ(_checkThumbnail_JarvolSOC(&record, frame.data()), 1);
    build({}, 0);
    EXPECT_EQ(_checkThumbnail_JarvolSOC(&record, frame.data()), 0) << "no rows to check";
    // The last frame is kept and only the flag changes, so the 0 answer here needs no new
    // delivery.
    record.status_with_markers = 0;
    EXPECT_EQ(_checkThumbnail_JarvolSOC(&record, frame.data()), 0) << "no row table in this stream";
}

TEST_F(JarvolFrames, TablesReadBackInZigZagOrder)
{
    cam->sensor->image_type = MI_YCBCR;
    // Set 0 luma: raster position k holds quantiser k + 1; set 0 chroma 20;
    // set 1 luma 30; set 1 chroma zero words.
    auto multiplier = [](int k, unsigned q) { return ulongScale[k] / (q * 32768u); };
    // The words are queued in the order they will be read: luma then chroma of set 0, then the
    // same for set 1, 64 each. Distinct values in the first table show the reordering, while
    // constant ones are enough to tell the other tables apart.
    for (int k = 0; k < 64; ++k)
        chip.indirect.push_back(multiplier(k, static_cast<unsigned>(k + 1)));
    for (unsigned q : {20u, 30u})
        for (int k = 0; k < 64; ++k)
            chip.indirect.push_back(multiplier(k, q));
    for (int k = 0; k < 64; ++k)
        chip.indirect.push_back(0);
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    misc_getQuantTable(&record, &list);
    // 4 * 64 = 256 words were queued, so an empty queue means that each one was read.
    EXPECT_TRUE(chip.indirect.empty()) << "256 reads";
    EXPECT_EQ(record.jpeg_qtables[0][0][0], 1);
    EXPECT_EQ(record.jpeg_qtables[0][0][1], 2) << "raster 1 is zig-zag 1";
    // Zig-zag order walks the diagonals of the 8 by 8 block, so its third entry is raster position
    // 8, the start of the second row, which holds quantiser 8 + 1 = 9.
    EXPECT_EQ(record.jpeg_qtables[0][0][2], 9) << "raster 8 is zig-zag 2";
    EXPECT_EQ(record.jpeg_qtables[0][0][3], 17) << "raster 16 is zig-zag 3";
    EXPECT_EQ(record.jpeg_qtables[0][0][63], 64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(record.jpeg_qtables[0][1][i], 20);
        EXPECT_EQ(record.jpeg_qtables[1][0][i], 30);
        // A zero word has no inverse; dividing by it is avoided and the entry becomes 1, the
        // smallest valid quantiser.
        EXPECT_EQ(record.jpeg_qtables[1][1][i], 1) << "a zero word";
    }
    // Just two writes serve 256 reads: the address is loaded once, with 0x8000, and the reads then
    // rely on it advancing by itself.
    ASSERT_EQ(list.count, 2u);
    EXPECT_STREQ(list.items[0].reg_name, "INDIRECT_DISABLE_AUTO_INC");
    EXPECT_STREQ(list.items[1].reg_name, "INDIRECT_ADDR");
    EXPECT_EQ(list.items[1].value, 0x8000u);
    // This list is local to the test and not the fixture's, so the test has to free it.
    misc_DestroyRegList(&list);
}

} // namespace
