// Rebuilding co-processor frames: chunks and interleaved post-view rows
// gathered into an FF BA block, the JPEG header brought to the front,
// hostile frames, and the stabilisation crop a frame carries.
#include "jpeg_fixture.h"
#include "zamhd_rig.h"

#include "devicelib/mi_imagetypes.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_stream.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Appends the low `bytes` bytes of v, high byte first: put(b, 0xFFBD, 2) gives FF BD. Higher bits
// are dropped.
void put(Bytes &b, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void append(Bytes &b, const Bytes &more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// A chunk is a 2-byte type, a 2-byte length that does not count these four bytes, and the data.
// Type 0 carries JPEG data and type 1 post-view pixels. The length field holds at most 65535.
Bytes chunk(unsigned type, const Bytes &bytes)
{
    Bytes c;
    put(c, type, 2);
    put(c, static_cast<uint32_t>(bytes.size()), 2);
    append(c, bytes);
    return c;
}

Bytes run(size_t n, unsigned char first)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(first + i);
    return b;
}

// The smallest stream whose header the module recognises: SOI and a SOS
// segment, scan bytes without markers, and FF D9; `size` bytes in all.
Bytes tiny_jpeg(size_t size)
{
    // The 12 header bytes and the 2 end bytes make 14 the least `size`; below that the subtraction
    // for the scan wraps. The scan counts up from 0x10 and stays free of 0xFF up to 239 bytes, so
    // `size` must not exceed 253.
    Bytes j = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 1, 2, 3, 4, 5, 6};
    append(j, run(size - j.size() - 2, 0x10));
    append(j, {0xFF, 0xD9});
    return j;
}

class Rebuild : public ZamRig {
  protected:
    static constexpr mi_u32 kBuffer = 4096;
    void SetUp() override
    {
        ZamRig::SetUp();
        cam->sensor->buffer_size = kBuffer;
        cam->sensor->image_type = MI_JPEG;
    }
    // A post-view of w x h RGB565 pixels, kind 1.
    void postview(int w, int h)
    {
        record.status_markers = 1;
        record.stream_width[1] = w;
        record.stream_height[1] = h;
        record.thumbnail_type = MI_RGB565;
    }
    // Pads the frame to the buffer size the sensor reports, while *length still tells how much of
    // it came from the device. A test with another buffer size calls misc_insertJpegHeader itself.
    int insert(Bytes &frame, int *length)
    {
        frame.resize(kBuffer, 0);
        return misc_insertJpegHeader(&record, frame.data(), length, nullptr);
    }
};

class Rebuild103 : public Rebuild {
  public:
    // Set in the constructor, which GoogleTest runs before SetUp(), so the part number is in place
    // when the rig is set up.
    Rebuild103() { m_part = 103; }
};

class Rebuild71 : public Rebuild {
  public:
    Rebuild71() { m_part = 71; }
};

TEST_F(Rebuild103, ChunksBecomeContiguousDataAndAPostviewBlock)
{
    postview(8, 4); // 64 bytes
    const Bytes jpeg = tiny_jpeg(150), pixels = run(64, 0x40);
    // The JPEG data is split at byte 100 with the pixels in between, so the result is right only
    // if both pieces are joined without their chunk headers.
    Bytes frame = chunk(0, Bytes(jpeg.begin(), jpeg.begin() + 100));
    append(frame, chunk(1, pixels));
    append(frame, chunk(0, Bytes(jpeg.begin() + 100, jpeg.end())));
    append(frame, {0, 0, 0, 0});
    int length = static_cast<int>(frame.size());
    ASSERT_EQ(insert(frame, &length), 0);
    // 148 bytes of JPEG without its FF D9, 6 of block header (FF BA, then width and height low
    // byte first), 64 of pixels and the FF D9 put back at the end: 220.
    EXPECT_EQ(length, 220);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 148), Bytes(jpeg.begin(), jpeg.begin() + 148));
    EXPECT_EQ(Bytes(frame.begin() + 148, frame.begin() + 154), (Bytes{0xFF, 0xBA, 8, 0, 4, 0}));
    EXPECT_EQ(Bytes(frame.begin() + 154, frame.begin() + 218), pixels);
    EXPECT_EQ(Bytes(frame.begin() + 218, frame.begin() + 220), (Bytes{0xFF, 0xD9}));
}

TEST_F(Rebuild103, APostviewBlockThatDoesNotFitIsLeftOut)
{
    postview(8, 4);
    // The rebuilt frame would need 148 + 6 + 64 + 2 = 220 bytes, 20 more than the buffer has.
    cam->sensor->buffer_size = 200;
    const Bytes jpeg = tiny_jpeg(150);
    Bytes frame = chunk(0, jpeg);
    append(frame, chunk(1, run(64, 0x40)));
    append(frame, {0, 0});
    int length = static_cast<int>(frame.size());
    frame.resize(200);
    ASSERT_EQ(misc_insertJpegHeader(&record, frame.data(), &length, nullptr), 0);
    EXPECT_EQ(length, 148) << "the stream then ends without its FF D9";
}

TEST_F(Rebuild103, AScratchAreaThatCannotBeHadLeavesTheFrameAsItCame)
{
    postview(8, 4);
    Bytes frame = chunk(0, tiny_jpeg(150));
    append(frame, chunk(1, run(64, 0x40)));
    frame.resize(kBuffer, 0);
    // Copied after the padding, so the comparison at the end covers the whole buffer and not just
    // the frame.
    const Bytes before = frame;
    int length = 300;
    zamhd::setScratchAllocator([](size_t) -> void * { return nullptr; });
    EXPECT_EQ(misc_insertJpegHeader(&record, frame.data(), &length, nullptr), 1);
    // The allocator is not tied to the record and would stay in force for later tests. The check
    // before it is an EXPECT, so this line is reached even when that check fails.
    zamhd::setScratchAllocator(nullptr);
    EXPECT_EQ(length, 300);
    EXPECT_EQ(frame, before);
}

TEST_F(Rebuild103, AFrameThatStartsWithItsHeaderIsLeftInPlace)
{
    const Bytes jpeg = makeJpeg({});
    Bytes frame = jpeg;
    int length = static_cast<int>(jpeg.size());
    ASSERT_EQ(insert(frame, &length), 0);
    EXPECT_EQ(length, static_cast<int>(jpeg.size()));
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + length), jpeg);
}

TEST_F(Rebuild103, NotAJpegTypeWithNothingToMoveIsNotSupported)
{
    // postview() is not called, so there are no rows to gather either, and the answer is "not
    // supported" instead of the 1 given for a broken JPEG.
    cam->sensor->image_type = MI_YCBCR;
    Bytes frame = run(100, 0);
    int length = 100;
    EXPECT_EQ(insert(frame, &length), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(length, 100);
}

// The header behind the data moves to the front; tables and a scan header
// before the data (from FF DB) are dropped.
class HeaderBehind : public Rebuild, public ::testing::WithParamInterface<bool> {};

TEST_P(HeaderBehind, ComesToTheFrontAndTheStreamDecodes)
{
    const Bytes jpeg = makeJpeg({});
    // The `::` is needed because the constant being declared already hides the function of the
    // same name here.
    const size_t headerEnd = ::headerEnd(jpeg);
    const Bytes header(jpeg.begin(), jpeg.begin() + static_cast<long>(headerEnd));
    const Bytes scan(jpeg.begin() + static_cast<long>(headerEnd), jpeg.end());
    Bytes frame;
    if (GetParam()) {
        // A table segment of length 0x43 = 67: two length bytes, one more here and the 64 that
        // follow. With the 6-byte scan header after it, 75 bytes have to go.
        append(frame, {0xFF, 0xDB, 0x00, 0x43, 0x00});
        append(frame, Bytes(64, 1));
        append(frame, {0xFF, 0xDA, 0x00, 0x04, 0x00, 0x00});
    }
    append(frame, scan);
    append(frame, header);
    // Zeros behind the header, so its end has to be found from its segments and not from the end
    // of the frame.
    append(frame, Bytes(40, 0));
    int length = static_cast<int>(frame.size());
    ASSERT_EQ(insert(frame, &length), 0);
    ASSERT_EQ(length, static_cast<int>(jpeg.size()));
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + length), jpeg);
}

INSTANTIATE_TEST_SUITE_P(Zamhd, HeaderBehind, ::testing::Bool());

// [data D][middle M][header H] becomes [header][middle][data] whichever of
// data and header is the longer, and the post-view row offsets move by H + M.
struct Parts {
    int data, middle, header;
};

void PrintTo(const Parts &p, std::ostream *os)
{
    *os << "D" << p.data << "_M" << p.middle << "_H" << p.header;
}

class HeaderToFront : public Rebuild, public ::testing::WithParamInterface<Parts> {
  public:
    HeaderToFront() { m_part = 71; }
};

// For D5_M3_H9 the row offsets 3 and 17 become 15 and 29. The offset 17 lies beyond each data
// length used here and is moved all the same.
TEST_P(HeaderToFront, PutsHeaderMiddleAndDataInOrderAndMovesTheRows)
{
    cam->sensor->version = 1;
    const Parts p = GetParam();
    // The three parts start at different values, so a byte that ends up in the wrong part shows in
    // the comparison.
    const Bytes data = run(p.data, 0x10), middle = run(p.middle, 0x80), header = run(p.header, 0xC0);
    Bytes frame;
    for (const Bytes *b : {&data, &middle, &header})
        append(frame, *b);
    append(frame, Bytes(7, 0xEE)); // the rest of the frame stays where it is
    int32_t rows[] = {3, 17};
    misc_statusInfo_t info{};
    info.data_length = p.data;
    info.middle_length = p.middle;
    info.header_length = p.header;
    // The offsets are changed in place through this pointer, so `rows` has to outlive the call and
    // is checked after it.
    info.words = rows;
    info.word_count = 2;
    _reorderJpeg_ZAMHD(cam, frame.data(), static_cast<int>(frame.size()), &info);
    Bytes expected;
    for (const Bytes *b : {&header, &middle, &data})
        append(expected, *b);
    append(expected, Bytes(7, 0xEE));
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(rows[0], 3 + p.header + p.middle);
    EXPECT_EQ(rows[1], 17 + p.header + p.middle);
}

// Data shorter than the header, data longer, no middle part, and data and header of equal length.
INSTANTIATE_TEST_SUITE_P(Zamhd, HeaderToFront,
                         ::testing::Values(Parts{5, 3, 9}, Parts{11, 4, 6}, Parts{8, 0, 5}, Parts{6, 6, 6}));

TEST_F(Rebuild103, AStreamWithoutAHeaderAnywhereFails)
{
    // The bytes run from 0x10 to 0xD7, so the closing FF D9 is the only marker in the frame.
    Bytes frame = run(200, 0x10);
    append(frame, {0xFF, 0xD9});
    int length = static_cast<int>(frame.size());
    EXPECT_EQ(insert(frame, &length), 1);
}

// Part 71's fixed status tail: no optional records, the given lengths and
// row offsets.
Bytes status71(uint32_t data, uint32_t middle, uint32_t header, const std::vector<uint32_t> &rows,
               uint32_t jpegEnd = 0, uint32_t status = 0)
{
    // The tail is 18 bytes plus 4 for each row offset: 18 without rows, 26 with two. Numbers are
    // stored high byte first and FF BD closes it.
    Bytes b;
    put(b, 0, 2); // flags
    put(b, data, 4);
    put(b, middle, 2);
    put(b, header, 2);
    for (uint32_t r : rows)
        put(b, r, 4);
    put(b, jpegEnd, 4);
    put(b, status, 2);
    put(b, 0xFFBD, 2);
    return b;
}

TEST_F(Rebuild71, APostviewWithoutRowOffsetsFails)
{
    cam->sensor->version = 1;
    postview(2, 2);
    record.jpeg_status_words[0] = 1;
    // The post-view has two rows but no offsets are given for them. The frame's lengths do add up:
    // 28 of data and 12 of header are the 40 bytes before the tail, and 40 + 18 = 58 is the length
    // passed below.
    record.status_word_count = 0;
    Bytes frame = tiny_jpeg(40);
    append(frame, status71(28, 0, 12, {}));
    frame.resize(kBuffer, 0);
    const Bytes before = frame;
    int length = 58;
    EXPECT_EQ(misc_insertJpegHeader(&record, frame.data(), &length, nullptr), 1);
    EXPECT_EQ(frame, before);
}

// [scan with two 4-byte rows inside, FF D9][header][status]: the header
// comes to the front, the rows go into the block behind the scan.
TEST_F(Rebuild71, RowsInsideTheDataAreGatheredBehindIt)
{
    cam->sensor->version = 1;
    postview(2, 2);
    record.jpeg_status_words[0] = 1;
    record.status_word_count = 2;
    // A row is 2 pixels of 2 bytes. Row 0 starts at 10, behind s0, and row 1 at 10 + 4 + 6 = 20.
    // The data is 10 + 4 + 6 + 4 + 5 + 2 = 31 bytes with its FF D9, as the status tail says.
    const Bytes s0 = run(10, 0x10), s1 = run(6, 0x30), s2 = run(5, 0x50), row0(4, 0xA1), row1(4, 0xB2);
    const Bytes header = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 1, 2, 3, 4, 5, 6};
    Bytes frame;
    for (const Bytes *p : {&s0, &row0, &s1, &row1, &s2})
        append(frame, *p);
    append(frame, {0xFF, 0xD9});
    append(frame, header);
    append(frame, status71(31, 0, 12, {10, 20}));
    // Taken before insert() pads the frame, so it still ends right behind the status tail.
    int length = static_cast<int>(frame.size());
    ASSERT_EQ(insert(frame, &length), 0);
    // Header 12, scan without the rows 21, block header and FF D9 together 8, and two rows of 4
    // bytes: 49.
    ASSERT_EQ(length, 12 + 21 + 8 + 8);
    Bytes expected = header;
    for (const Bytes *p : {&s0, &s1, &s2})
        append(expected, *p);
    append(expected, {0xFF, 0xBA, 2, 0, 2, 0});
    append(expected, row0);
    append(expected, row1);
    append(expected, {0xFF, 0xD9});
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + length), expected);
}

// Offsets and lengths taken from hostile frames stay inside the frame: the
// answer is one of the inserter's, the count within the buffer, and the
// sanitizers see no access outside it.
struct Hostile {
    const char *name;
    mi_u32 part;
    int type;
    // A plain function pointer, so the lambdas in the list below must not capture anything; each
    // frame is built when its test runs.
    Bytes (*frame)();
};

void PrintTo(const Hostile &h, std::ostream *os)
{
    *os << h.name;
}

class HostileFrame : public Rebuild, public ::testing::WithParamInterface<Hostile> {
  public:
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() can be used
    // here.
    HostileFrame() { m_part = GetParam().part; }
};

TEST_P(HostileFrame, IsRefusedOrRebuiltInsideTheBuffer)
{
    cam->sensor->version = 1;
    cam->sensor->image_type = static_cast<mi_u32>(GetParam().type);
    postview(2, 2);
    record.jpeg_status_words[0] = 1;
    record.status_word_count = 2;
    Bytes frame = GetParam().frame();
    int length = static_cast<int>(frame.size());
    frame.resize(kBuffer, 0);
    int answer = misc_insertJpegHeader(&record, frame.data(), &length, nullptr);
    // Refusing and rebuilding are both accepted, so a change in how a bad frame is handled passes
    // as long as the answer is a known one and the length stays in range.
    EXPECT_TRUE(answer == 0 || answer == 1 || answer == MI_CAMERA_NOT_SUPPORTED) << answer;
    EXPECT_GE(length, 0);
    EXPECT_LE(length, static_cast<int>(kBuffer));
}

// 31 bytes of data, 12 of header and a 26-byte tail for two rows: 69 bytes. `data` and `jpegEnd`
// go into the tail unchecked, so they can contradict the real layout.
Bytes rows_frame(const std::vector<uint32_t> &rows, uint32_t data = 31, uint32_t jpegEnd = 0)
{
    Bytes f = run(29, 0x10);
    append(f, {0xFF, 0xD9});
    append(f, {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 1, 2, 3, 4, 5, 6});
    append(f, status71(data, 0, 12, rows, jpegEnd));
    return f;
}

// The numbers sit at the edges. 0xFFFFFFF0 is -16 as a signed offset. 0x7FFFFFF0 moved by the
// 12-byte header is 0x7FFFFFFC, and a 4-byte row from there ends beyond the largest signed 32-bit
// number. Offsets 52 and 56 move to 64 and 68, where the last row would end at 72 in a frame of 69
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Zamhd, HostileFrame,
    ::testing::Values(
        Hostile{"ChunkPastTheEnd", 103, MI_JPEG, [] { return Bytes{0, 0, 0xFF, 0xFF, 0xFF, 0xD8}; }},
        Hostile{"ChunkHeaderCut", 103, MI_JPEG, [] { Bytes f = chunk(0, tiny_jpeg(20)); append(f, {0, 1, 0}); return f; }},
        Hostile{"MorePostviewThanItHolds", 103, MI_JPEG,
                [] { Bytes f = chunk(1, run(300, 0)); append(f, chunk(0, tiny_jpeg(30))); return f; }},
        Hostile{"OnlyPostview", 103, MI_YCBCR, [] { return chunk(1, run(8, 1)); }},
        Hostile{"AllMarkers", 103, MI_JPEG, [] { return Bytes(600, 0xFF); }},
        Hostile{"HeaderRunsOffTheEnd", 110, MI_JPEG, [] { Bytes f = run(20, 0x10); append(f, {0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xC0, 0x40}); return f; }},
        Hostile{"TablesLongerThanTheFrame", 111, MI_JPEG, [] { Bytes f = {0xFF, 0xDB, 0xFF, 0xF0}; append(f, run(30, 0)); return f; }},
        Hostile{"NegativeRowOffset", 71, MI_JPEG, [] { return rows_frame({0xFFFFFFF0u, 4}); }},
        Hostile{"RowOffsetPastTheFrame", 71, MI_JPEG, [] { return rows_frame({4, 0x7FFFFFF0u}); }},
        Hostile{"RowsOutOfOrder", 71, MI_JPEG, [] { return rows_frame({20, 4}); }},
        Hostile{"JpegEndPastTheFrame", 71, MI_JPEG, [] { return rows_frame({4, 12}, 31, 0xFFFFFFFFu); }},
        Hostile{"LengthsBeyondTheFrame", 71, MI_JPEG, [] { return rows_frame({4, 12}, 0x00FFFFFF); }},
        Hostile{"RowsOfAnImagePastTheFrame", 71, MI_YCBCR, [] { return rows_frame({4, 12}); }},
        Hostile{"RowsAtTheVeryEnd", 71, MI_JPEG, [] { return rows_frame({52, 56}); }}));

// The stabilisation offsets: part 71 at the end of the main image, the newer
// parts in the status structure's firmware variables 142 and 144.
TEST_F(Rebuild71, TheCropSitsInTheLastFourBytesOfTheImage)
{
    cam->sensor->image_type = MI_YCBCR;
    const mi_u32 image = cam->sensor->width * cam->sensor->pixel_bytes * cam->sensor->height;
    // The buffer is 64 bytes longer than the image, so the crop is found only by counting from the
    // end of the image and not of the buffer.
    cam->sensor->buffer_size = image + 64;
    Bytes frame(image + 64, 0);
    // y comes first, then x, each in two bytes with the high byte first.
    const Bytes tail = {0x00, 0x10, 0x00, 0x20};
    std::copy(tail.begin(), tail.end(), frame.begin() + image - 4);
    int x = -1, y = -1;
    // A length of 0 is accepted here, while image - 1 below is refused, so 0 does not count as a
    // frame that is too short.
    EXPECT_EQ(misc_getDvsCrop(&record, frame.data(), 0, &x, &y), 0);
    EXPECT_EQ(x, 0x20);
    EXPECT_EQ(y, 0x10);
    // Reset, so the checks after a refusal show that x and y were left alone and do not see the
    // values of the call before.
    x = y = -1;
    EXPECT_EQ(misc_getDvsCrop(&record, frame.data(), static_cast<int>(image) - 1, &x, &y), 8)
        << "a frame too short for the image";
    EXPECT_EQ(x, -1);
    cam->sensor->image_type = MI_JPEG;
    EXPECT_EQ(misc_getDvsCrop(&record, frame.data(), 0, &x, &y), 8);
    EXPECT_EQ(y, -1);
}

TEST_F(Zam111, TheCropComesFromTheStatusStructure)
{
    cam->sensor->buffer_size = 2048;
    set("PREVIEW_SS", 0x0001); // list 0 only, no framing
    set("PREVIEW_OUT_FMT", 0x0100);
    // Brings the registers just set into the record, which the size and the crop are then worked
    // out from; it has to run again after each change to them.
    _getColorpipeRelated_ZAMHD(&record, 0);
    ASSERT_EQ(record.ss_record_count, 11);
    // Data of the built-in list at 0x67EA8: variable 142 starts at byte 22.
    Bytes frame(2048, 0);
    const int32_t size = _statusStructSize(&record);
    // Bytes 22 to 25 are written below, so the structure must reach at least that far.
    ASSERT_GT(size, 26);
    // The structure takes the last bytes of the buffer, so its start depends on buffer_size and on
    // its own size.
    unsigned char *block = frame.data() + 2048 - size;
    // Variable 142 holds x and variable 144, two bytes further on, holds y.
    block[22] = 0x01, block[23] = 0x23, block[24] = 0x04, block[25] = 0x56;
    int x = -1, y = -1;
    EXPECT_EQ(misc_getDvsCrop(&record, frame.data(), 0, &x, &y), 0);
    EXPECT_EQ(x, 0x0123);
    EXPECT_EQ(y, 0x0456);
    set("PREVIEW_OUT_FMT", 0); // no structure
    // The bytes written above are still in the frame, so the zeros show that they are no longer
    // read. The call succeeds with a crop of 0, 0, where part 71 answers 8 and leaves x and y
    // alone.
    _getColorpipeRelated_ZAMHD(&record, 0);
    EXPECT_EQ(misc_getDvsCrop(&record, frame.data(), 0, &x, &y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

} // namespace
