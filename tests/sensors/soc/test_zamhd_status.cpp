// The status structure at the end of a co-processor's frames: the fixed
// layout of one part and the firmware-variable lists of the next
// generation, decoded through the status-block dispatcher.
#include "reg_fixture.h"

#include "sensors/soc/zamhd_status.h"

#include "sensorlib/misc_integ.h"

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Heads of 32 bits; a firmware list may sit in registers (heads from
// 0xFFFF0000 on), as the one at 0x0500 does here.
const char *const kDescription = "[CHIP_DESCRIPTOR]\n"
                                 "SENSORNAME = \"NV1710\"\nWIDTH = 640\nHEIGHT = 480\nIMAGE_TYPE = JPEG\n"
                                 "SHIP_BASE_ADDRESS = 0x78\n[END]\n"
                                 "[OPTIONAL]\nSDAT_VERSION = 2\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 16\n[END]\n"
                                 "[REGISTERS]\n"
                                 "SS_HEAD_POINTER_0 = {0x0400, CORE, 2, 0xFFFFFFFF, RW, 0x00000000, \"\", \"\"}\n"
                                 "SS_HEAD_POINTER_1 = {0x0404, CORE, 2, 0xFFFFFFFF, RW, 0x00000000, \"\", \"\"}\n"
                                 "SS_HEAD_POINTER_2 = {0x0408, CORE, 2, 0xFFFFFFFF, RW, 0x00000000, \"\", \"\"}\n"
                                 "SS_HEAD_POINTER_3 = {0x040C, CORE, 2, 0xFFFFFFFF, RW, 0x00000000, \"\", \"\"}\n"
                                 "PREVIEW_SS = {0x0410, CORE, 1, 0xFFFF, RW, 0x000F, \"\", \"\"}\n"
                                 "\t{ ENABLE, 0x000F, RW, \"\", \"\"}\n"
                                 "[END]\n";

using Bytes = std::vector<uint8_t>;
using Info = std::unique_ptr<misc_statusInfo_t, void (*)(misc_statusInfo_t *)>;

void putBigEndian(Bytes &b, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Carries one sensor-control record through a test: describe() sets it up, decode() runs the
// dispatcher on a frame, TearDown() releases it. A test calls describe() before anything that uses
// the record.
class StatusBlock : public RegTest {
  protected:
    void describe(mi_u32 part, mi_u32 version = 1)
    {
        load(write("status.sdat", kDescription));
        // Part, version and the chip's default values are in place before misc_initSensorControl()
        // gets the camera, so a set-up that looks at them finds this test's values.
        cam->sensor->sensor_type = part;
        cam->sensor->version = version;
        for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i)
            deviceReg(cam->sensor->regs[i].reg_addr) = cam->sensor->regs[i].default_val;
        misc_initSensorControl(cam, &record);
        record.jpeg_status_words[0] = 1; // the structure is on
    }
    void TearDown() override
    {
        misc_destroySensorControl(&record);
        RegTest::TearDown();
    }
    Info decode(Bytes &frame)
    {
        return Info(misc_decodeStatusBlock(&record, 0, frame.data(), static_cast<int32_t>(frame.size()), &start, &length),
                    misc_freeStatusInfo);
    }
    // The fixed tail of part 71's block, after the optional parts; no
    // length may point past the block's own length field.
    static void tail(Bytes &b, uint32_t flags, uint32_t status = 0xFFFF)
    {
        // Eighteen bytes in all (2 + 4 + 2 + 2 + 4 + 2 + 2). The flags have to agree with the
        // parts put in front: 0x0130 goes with a histogram, 0x0120 with the same block without
        // one.
        putBigEndian(b, flags, 2);
        putBigEndian(b, 40, 4); // data length
        putBigEndian(b, 2, 2);  // middle length
        putBigEndian(b, 20, 2); // header length
        putBigEndian(b, 70, 4); // JPEG end
        putBigEndian(b, status, 2);
        putBigEndian(b, 0xFFBD, 2);
    }
    static void frame_info(Bytes &b, uint8_t faces)
    {
        // Eighteen bytes, the numbers high byte first: FE is the signed -2 of bracketing_index, 01
        // 90 is ISO 400, 00 01 86 A0 is the exposure 100000 and the closing 00 05 the blur. The
        // count of faces is the byte at offset 14.
        Bytes info = {7, 0xFE, 0x01, 0x90, 0x00, 0x28, 0x01, 0x00, 0x00, 0x01, 0x86, 0xA0, 30, 2, faces, 1, 0x00, 0x05};
        b.insert(b.end(), info.begin(), info.end());
    }

    _mi_sensorControl_t record{};
    int32_t start = -1, length = -1;
};

TEST_F(StatusBlock, FixedLayoutWithFrameInformationAndHistogram)
{
    describe(71);
    Bytes frame(50, 0x11);
    putBigEndian(frame, 0xFFBC, 2);
    frame_info(frame, 0);
    for (uint32_t i = 0; i < 32; ++i)
        putBigEndian(frame, i * 3, 2);
    tail(frame, 0x0130);
    frame.insert(frame.end(), 5, 0x00); // padding after the block
    Info info = decode(frame);
    ASSERT_NE(info, nullptr);
    // Start code 2, frame information 18, histogram 32 words or 64, tail 18: 102 bytes. The five
    // padding bytes are not counted, so the decoder has to find the end code ahead of them.
    EXPECT_EQ(length, 102);
    EXPECT_EQ(start, 50);
    EXPECT_EQ(info->frame_number, 7);
    EXPECT_EQ(info->bracketing_index, -2);
    EXPECT_EQ(info->iso, 400);
    EXPECT_EQ(info->exposure, 100000);
    EXPECT_EQ(info->blur, 5);
    EXPECT_EQ(info->histogram[31], 93);
    EXPECT_EQ(info->histogram_present, 0x10);
    EXPECT_EQ(info->data_length, 40);
    EXPECT_EQ(info->header_length, 20);
    EXPECT_EQ(info->jpeg_end, 70);
    EXPECT_EQ(info->status, 0xFFFF);
}

class FaceRecords : public StatusBlock, public ::testing::WithParamInterface<mi_u32> {};

// Version 1 sends landmarks in pixels; version 2 as fractions of the face
// rectangle, with nine further words.
TEST_P(FaceRecords, LandmarksFollowTheFirmwareVersion)
{
    mi_u32 version = GetParam();
    describe(71, version);
    Bytes frame(4, 0x11);
    // Words 0 to 3 are the rectangle, 100 to 199 across and 50 to 149 down. No 0xFFBC stands in
    // front of this block, so the expected start of 4 is the offset of the first of these words.
    for (uint32_t v : {100u, 50u, 199u, 149u, 9u, 1u, 0u, 3u, 0xFFFEu, 4u, 0xFFFFu})
        putBigEndian(frame, v, 2);
    for (int i = 0; i < 9; ++i) {
        putBigEndian(frame, i == 0 ? 0 : 65535, 2);
        putBigEndian(frame, i == 0 ? 65535 : 0, 2);
    }
    if (version >= 2)
        for (int i = 0; i < 9; ++i)
            putBigEndian(frame, 40 + i, 2);
    tail(frame, 0x0201);
    Info info = decode(frame);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(info->face_count, 1);
    const misc_statusFace_t &face = info->faces[0];
    EXPECT_EQ(face.valid, 1);
    EXPECT_EQ(face.values[2], 199);
    EXPECT_EQ(face.values[8], -2) << "angles are signed";
    EXPECT_EQ(face.values[10], -1);
    if (version >= 2) {
        // The rectangle spans 100 pixels each way with both edges counted. Fraction 0 gives x 100,
        // and 65535 gives the whole span: y 50 + 100 = 150, the next x 100 + 100 = 200.
        EXPECT_EQ(face.landmarks[0], 100);
        EXPECT_EQ(face.landmarks[1], 150);
        EXPECT_EQ(face.landmarks[2], 200);
        EXPECT_EQ(face.extra[8], 48);
    } else {
        EXPECT_EQ(face.landmarks[1], 65535);
        EXPECT_EQ(face.landmarks[2], 65535);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, FaceRecords, ::testing::Values(1u, 2u));

struct RejectCase {
    const char *name;
    bool startCode;
    uint8_t faces;
    uint32_t status;
    size_t cut; // bytes kept from the front of the frame; 0 all
};

class Rejected : public StatusBlock, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(Rejected, BlocksThatDoNotHoldTogether)
{
    const RejectCase &c = GetParam();
    describe(71);
    Bytes frame(8, 0x11);
    putBigEndian(frame, c.startCode ? 0xFFBC : 0x1234, 2);
    frame_info(frame, c.faces);
    tail(frame, 0x0120, c.status);
    // A cut of 2 leaves only filler, since the start code sits at offset 8.
    if (c.cut)
        frame.resize(c.cut);
    EXPECT_EQ(decode(frame), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rejected,
                         ::testing::Values(RejectCase{"SeventeenFaces", true, 17, 0, 0},
                                           RejectCase{"BadStatus", true, 0, 0x1234, 0},
                                           RejectCase{"NoStartCode", false, 0, 0, 0},
                                           RejectCase{"TwoBytes", true, 0, 0, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StatusBlock, TheBuiltInListsStandInForTheFirstFirmware)
{
    // The head pointers are 0 for both parts here. Part 111 at version 1 still gets 14 records of
    // 1474 bytes together, while part 103 gets none.
    describe(111);
    _build_status_structure_NEVRAK(&record, 0);
    EXPECT_EQ(record.ss_record_count, 14);
    EXPECT_EQ(record.status_byte_size, 290 + 128 + 1056);
    misc_destroySensorControl(&record);
    describe(103);
    _build_status_structure_NEVRAK(&record, 0);
    EXPECT_EQ(record.ss_record_count, 0) << "no heads, no list";
}

TEST_F(StatusBlock, ListsInTheChipAreReadWordByWord)
{
    // A record's first word has the type in its top digit and the data length below: 0xB004 is
    // type 11 with 4 bytes, 0xA002 is type 10 with 2. The sizes follow: 4 + 2 data bytes, 2 + 4
    // address bytes.
    describe(103);
    // One list: a 16-bit-address record, a 32-bit-address one, then the end.
    mi_u32 list[] = {0xB004, 0x0600, 0xA002, 0x1234, 0x5678, 0x0000};
    for (mi_u32 i = 0; i < std::size(list); ++i)
        deviceReg(0x0500 + 2 * i) = list[i];
    // The low half of 0xFFFF0500 is the register address of the list. Head 0 stays 0, so an empty
    // head must not end the search for lists.
    ASSERT_EQ(mi_WriteSensorRegStr(cam, "SS_HEAD_POINTER_1", "", 0xFFFF0500), 0);
    _build_status_structure_NEVRAK(&record, 0);
    ASSERT_EQ(record.ss_record_count, 2);
    EXPECT_EQ(record.ss_records[0].type, 11);
    EXPECT_EQ(record.ss_records[0].length, 4);
    EXPECT_EQ(record.ss_records[0].address, 0x0600u);
    EXPECT_EQ(record.ss_records[1].type, 10);
    EXPECT_EQ(record.ss_records[1].address, 0x12345678u);
    EXPECT_EQ(record.status_byte_size, 6);
    EXPECT_EQ(record.ss_addr_bytes, 6);
}

// Each record: head word, address, data; then the size word, the status
// and the end code.
TEST_F(StatusBlock, VariableListWithHeadsAndAddresses)
{
    describe(110);
    // The four switches tell the decoder that heads, addresses, size word and status are in the
    // frame. The records are added by hand, without a list in the chip.
    record.ss_record_head_e = record.ss_addr_e = record.ss_size_e = record.ss_status_e = 1;
    _add_ss_record(&record, 11, 4, 0x0090);
    _add_ss_record(&record, 10, 2, 0x12345678);
    Bytes frame(10, 0x11);
    putBigEndian(frame, 0xFFBC, 2);
    // The length in a frame's head word counts the address as well: 4 data bytes and 2 of address
    // make 0xB006, 2 and 4 make 0xA006.
    putBigEndian(frame, 0xB006, 2);
    putBigEndian(frame, 0x0090, 2);
    putBigEndian(frame, 0xCAFEF00D, 4);
    putBigEndian(frame, 0xA006, 2);
    putBigEndian(frame, 0x12345678, 4);
    putBigEndian(frame, 0xBEEF, 2);
    // Two heads (4), the addresses (6) and the data (6) make 16, while data_size counts the data
    // alone.
    putBigEndian(frame, 16, 4);
    putBigEndian(frame, 0x0001, 2);
    putBigEndian(frame, 0xFFBD, 2);
    Info info = decode(frame);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(length, 26);
    EXPECT_EQ(info->status, 1);
    EXPECT_EQ(info->data_size, 6);
    EXPECT_EQ(_getStatusBlockValue_NEVRAK(&record, info.get(), 0, 0x0092, 16), 0xF00Du);
    EXPECT_EQ(_getStatusBlockValue_NEVRAK(&record, info.get(), 2, 0x12345678, 16), 0xBEEFu);
    EXPECT_EQ(_getStatusBlockValue_NEVRAK(&record, info.get(), 2, 0x12345679, 16), 0u) << "runs past the data";
    // The fifth byte from the end is the low byte of the size word, with the status and the end
    // code behind it. 17 no longer matches the 16 bytes of records.
    frame[frame.size() - 5] = 17; // the size word
    EXPECT_EQ(decode(frame), nullptr);
}

TEST_F(StatusBlock, LookUpInTheFirstBuiltInList)
{
    describe(111);
    record.jpeg_status_words[3] = record.jpeg_status_words[4] = 0;
    _build_status_structure_NEVRAK(&record, 0);
    Bytes frame(record.status_byte_size);
    // Each byte holds its own offset modulo 256, so a value looked up tells where it was read: 24
    // and 25 mean the word at address 144 came from an offset of 24, modulo 256.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i);
    Info info = decode(frame);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(_getStatusBlockValue_NEVRAK(&record, info.get(), 0, 144, 16), 24u * 256 + 25u);
}

} // namespace
