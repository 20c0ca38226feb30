// The PROM record store: search by type and label, reading through the byte
// cache, editing in the cache and writing back only what changed.
#include "prom_fixture.h"

#include <cstring>

namespace {

// The memory has 8176 bytes: five of identification, the records, then an end marker of type 255.
// Searches and reads answer with an address or a length, or with a negative code when they fail.
class PromStore : public PromTest {
  protected:
    // Two PGA records, D65 then A, each with one register.
    void twoPga()
    {
        // Each record takes 19 bytes (3 header, 9 label, 3 group header, 4 item), so they start at
        // 5 and 24 and the end marker is at 43.
        eeprom.load(PromImage()
                        .record(8, PromImage::labelled("D65", PromImage::group(3, reg16(0x3600, 1))))
                        .record(8, PromImage::labelled("A", PromImage::group(3, reg16(0x3600, 2))))
                        .end());
    }
};

TEST_F(PromStore, UnformattedMemoryIsRefusedButCountsAsEmpty)
{
    CProm prom(cam);
    EXPECT_EQ(prom.CheckIdent(), -2);
    EXPECT_EQ(prom.FindRecord(8), -2);
    // The identification is taken off even though it is not there yet: 8176 - 5.
    EXPECT_EQ(prom.BytesAvailable(nullptr), 8171);
}

TEST_F(PromStore, FormattedEmptyMemoryHasOnlyTheEndMarker)
{
    eeprom.load(PromImage().end());
    CProm prom(cam);
    EXPECT_EQ(prom.FindRecord(255), 5);
    // Address 0 stands for the identification, which is stepped over like a record of five bytes.
    // Nothing follows the end marker, hence the -4 below.
    EXPECT_EQ(prom.NextRecord(0), 5);
    EXPECT_EQ(prom.NextRecord(5), -4);
    int used = -1;
    // One byte less than for unformatted memory, for the end marker.
    EXPECT_EQ(prom.BytesAvailable(&used), 8170);
    EXPECT_EQ(used, 0);
}

TEST_F(PromStore, LabelsAreFoundWithoutRegardToCaseReadingHeadersAndLabelsOnly)
{
    twoPga();
    CProm prom(cam);
    const int second = 5 + 3 + 9 + 3 + 4;
    EXPECT_EQ(prom.FindRecord(8, "a"), second);
    // The identification and two headers with their labels; no item was read.
    EXPECT_EQ(eeprom.reads, 5 + 2 * 12);
    EXPECT_EQ(prom.FindRecord(8), 5);
    EXPECT_EQ(prom.FindRecord(8, "CWF"), -4);
    EXPECT_STREQ(prom.ReadRecordLabel(second), "A");
    EXPECT_EQ(prom.ReadRecord(8, nullptr, 1, nullptr, 0), 19);
    // With type -1 the identification counts as number 0, so number 2 is the record labelled A. A
    // null buffer asks for the length alone.
    EXPECT_EQ(prom.ReadRecord(-1, nullptr, 2, nullptr, 0), 19);
}

TEST_F(PromStore, RecordBufferMustHoldTheWholeRecord)
{
    twoPga();
    CProm prom(cam);
    Bytes buffer(19);
    EXPECT_EQ(prom.ReadRecordAddr(5, nullptr, 0), 19);
    // One byte short: the call fails rather than hand over part of a record.
    EXPECT_EQ(prom.ReadRecordAddr(5, buffer.data(), 18), -7);
    EXPECT_EQ(prom.ReadRecordAddr(5, buffer.data(), 19), 19);
    EXPECT_EQ(buffer[3], 'D');
    EXPECT_EQ(prom.ReadRecordAddr(0, nullptr, 0), 5);
}

TEST_F(PromStore, AppendThatWouldReachTheEndChangesNothing)
{
    eeprom.load(PromImage().end());
    CProm prom(cam);
    // 5 + 3 + 8168 = 8176: the new end marker would not fit.
    Bytes record = CProm::NewRecord(2, 8168, 8168);
    EXPECT_EQ(prom.AppendRecord(record.data()), -3);
    EXPECT_EQ(prom.FindRecord(255), 5);
    // The refused record left no dirty bytes in the cache, so there is nothing to write.
    EXPECT_EQ(prom.Flush(), 0);
    EXPECT_EQ(eeprom.writes, 0);
    Bytes fits = CProm::NewRecord(2, 8167, 8167);
    EXPECT_EQ(prom.AppendRecord(fits.data()), 0);
    // 5 + 3 + 8167 = 8175, the last byte of the memory, which the end marker takes.
    EXPECT_EQ(prom.FindRecord(255), 8175);
}

TEST_F(PromStore, DeviceWithoutAcknowledgeGivesMinusSix)
{
    bus.nackForever = true;
    CProm prom(cam);
    uint8_t b[4];
    EXPECT_EQ(prom.Read(0, 4, b), -6);
    EXPECT_EQ(prom.CheckIdent(), -6);
    // The bus failure keeps its own code through the search, so it is not mistaken for unformatted
    // memory (-2) or a missing record (-4).
    EXPECT_EQ(prom.FindRecord(8), -6);
    bus.nackForever = false;
    eeprom.load(PromImage().end());
    EXPECT_EQ(prom.CheckIdent(), 0) << "a failed read leaves the bytes to be read again";
}

TEST_F(PromStore, ReadIsClippedToTheMemory)
{
    CProm prom(cam);
    Bytes b(100);
    // 8170 to 8175 are the last six bytes. 8176 is the first address outside, and starting there
    // is an error, not a read of zero bytes.
    EXPECT_EQ(prom.Read(8170, 100, b.data()), 6);
    EXPECT_EQ(eeprom.reads, 6);
    EXPECT_EQ(prom.Read(8176, 1, b.data()), -1);
}

TEST_F(PromStore, FlushWritesDirtyRunsOnlyAndVerifySeesChanges)
{
    eeprom.load(PromImage().record(10, {'N', 'V', 0}).end());
    CProm prom(cam);
    ASSERT_EQ(prom.FindRecord(255), 11);
    // The stored length is the last argument, 6. Header and text fill 11 to 19 and the end marker
    // moves from 11 to 20, which makes the ten writes below.
    Bytes text = CProm::NewRecord(16, 8, 6);
    memcpy(text.data() + 3, "2026-1", 6);
    ASSERT_EQ(prom.AppendRecord(text.data()), 0);
    EXPECT_EQ(prom.Flush(), 0);
    EXPECT_EQ(eeprom.writes, 10) << "the new record and the end marker after it";
    EXPECT_EQ(eeprom.bytes[11], 16);
    EXPECT_EQ(eeprom.bytes[20], 0xFF);
    EXPECT_EQ(prom.Flush(), 0);
    EXPECT_EQ(eeprom.writes, 10);
    EXPECT_EQ(prom.Verify(0, -1), 0);
    eeprom.bytes[4] = 7; // the version, read by the search
    // The cache still holds the old byte, so it no longer agrees with the device.
    EXPECT_EQ(prom.Verify(0, -1), -10);
}

TEST_F(PromStore, DeleteMovesTheRestDown)
{
    twoPga();
    CProm prom(cam);
    EXPECT_EQ(prom.DeleteRecord(8, "D65", 0), 0);
    EXPECT_EQ(prom.FindRecord(8), 5);
    EXPECT_STREQ(prom.ReadRecordLabel(5), "A");
    // The A record moved from 24 to 5, and the end marker followed from 43 to 24.
    EXPECT_EQ(prom.FindRecord(255), 24);
    // Address 4 lies within the identification, where no record can start.
    EXPECT_EQ(prom.DeleteRecordAddr(4), -1);
}

TEST_F(PromStore, DeleteWithoutEndMarkerMovesNothing)
{
    // This record ends at 5 + 3 + 9 + 8150 = 8167. The zeros after it read as two empty records,
    // at 8167 and 8170, and the one written at 8173 would end at 8185.
    Bytes image = PromImage().record(8, PromImage::labelled("X", Bytes(8150, 0))).bytes;
    image.resize(SimEeprom::kSize, 0);
    image[image.size() - 3] = 2; // a record whose length runs past the memory
    image[image.size() - 2] = 0;
    image[image.size() - 1] = 9;
    eeprom.load(image);
    CProm prom(cam);
    // The end has to be found before anything is moved, so a refusal leaves the cache as it was.
    EXPECT_LT(prom.DeleteRecordAddr(5), 0);
    EXPECT_EQ(prom.Flush(), 0);
    EXPECT_EQ(eeprom.writes, 0);
}

TEST_F(PromStore, NamesOfRecordTypes)
{
    EXPECT_STREQ(CProm::RecordTypeName(13), "SWCCM");
    EXPECT_STREQ(CProm::RecordTypeName(17), "Scratchpad");
    EXPECT_EQ(CProm::RecordTypeName(6), nullptr);
}

// ---- hostile images ---------------------------------------------------------------

struct Hostile {
    const char *name;
    Bytes (*image)();
    // A good address here does not make the record loadable: the loader still has to refuse bad
    // content.
    int find;   // CProm::FindRecord(type, label)
    int type;
    const char *label;
};

// The padding has the end marker's type, so a walk that reaches it stops there. The position must
// lie within the memory.
Bytes filled(Bytes image, size_t at, uint8_t type)
{
    image.resize(SimEeprom::kSize, 0xFF);
    image[at] = type;
    return image;
}

// header_at_8174 leaves two bytes for a three-byte header, since 5 + 3 + 8166 = 8174. Nine L's
// fill the label field without a closing zero. short_scratchpad has two of the four address bytes,
// group_past_record claims 40 bytes and has 4, and the six bytes of not_whole_items are one and a
// half items.
const Hostile kHostile[] = {
    {"length_past_memory", [] { return PromImage().record(8, {}).end(); }, -4, 8, nullptr},
    {"header_at_8174",
     [] { return filled(PromImage().record(2, Bytes(8166, 0)).bytes, 8174, 8); }, -4, 8, nullptr},
    {"label_without_nul",
     [] { return PromImage().record(8, cat({Bytes(9, 'L'), PromImage::group(3, reg16(0x3600, 1))})).end(); }, -4,
     8, "LLLLLLLLL"},
    {"short_scratchpad", [] { return PromImage().record(17, PromImage::labelled("S", {0, 0})).end(); }, 5, 17,
     nullptr},
    {"group_past_record",
     [] { return PromImage().record(8, PromImage::labelled("G", {3, 0, 40, 0x36, 0, 0, 1})).end(); }, 5, 8,
     nullptr},
    {"not_whole_items",
     [] { return PromImage().record(8, PromImage::labelled("G", PromImage::group(3, Bytes(6, 1)))).end(); }, 5, 8,
     nullptr},
    {"no_end_marker",
     [] {
         Bytes image = PromImage().bytes;
         // Empty records of three bytes fill 5 to 8173. The two bytes left cannot hold a header,
         // and no end marker ever comes.
         while (image.size() + 3 <= SimEeprom::kSize)
             image.insert(image.end(), {2, 0, 0});
         image.resize(SimEeprom::kSize, 2);
         return image;
     },
     -4, 8, nullptr},
};

class PromHostile : public PromStore, public ::testing::WithParamInterface<Hostile> {};

TEST_P(PromHostile, RefusedWithoutWritesOrAccessOutside)
{
    Bytes image = GetParam().image();
    // The header length field of the first case runs past the memory.
    if (std::string(GetParam().name) == "length_past_memory") {
        image[6] = 0xFF;
        image[7] = 0xFF;
    }
    eeprom.load(image);
    CProm prom(cam);
    EXPECT_EQ(prom.FindRecord(GetParam().type, GetParam().label), GetParam().find);
    bus.clearLog();
    const char *label = GetParam().label;
    int rc = GetParam().type == 17 ? mi_LoadPromScratchpad(cam, kPromShip, label, 0xA000)
                                   : mi_LoadPromLensCalibration(cam, kPromShip, label);
    EXPECT_EQ(rc, MI_INI_LOAD_ERROR);
    // group_past_record and not_whole_items begin with a complete item. No write at all means that
    // the record is checked before its first item is applied.
    EXPECT_TRUE(sensorWrites().empty());
}

INSTANTIATE_TEST_SUITE_P(Images, PromHostile, ::testing::ValuesIn(kHostile),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
