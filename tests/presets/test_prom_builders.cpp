// Records built for the head's PROM: register items in their groups,
// software-setting texts, and round trips through the loaders.
#include "locale_scope.h"
#include "prom_fixture.h"

#include <cstring>

namespace {

using PromBuild = PromTest;

TEST_F(PromBuild, RegistersAndVariablesShareGroupsByKind)
{
    CProm prom(cam);
    // The arguments are the record type, the room in bytes and the label length. The same room is
    // passed to each append, which uses it as its limit.
    Bytes record = CProm::NewRecord(8, 200, 9);
    // A null label is stored as DEFAULT, padded with zeros to the 9 label bytes.
    CProm::SetLabel(record.data(), nullptr);
    ASSERT_EQ(prom.AppendRegToSet(record.data(), 200, MI_REG_ADDR, 0, 0x3600, 0, 0, 0x11), 0);
    ASSERT_EQ(prom.AppendRegToSet(record.data(), 200, MI_REG_ADDR, 0, 0x3602, 0, 0, 0x22), 0);
    // The variable's page and offset are packed into one address: 3 * 0x400 + 0x10 = 0xC10, with
    // the top bit set, gives 0x8C10. Being of another kind, it opens a second group.
    ASSERT_EQ(prom.AppendRegToSet(record.data(), 200, MI_MCU_ADDR, 3, 0x10, 1, 0, 0x55), 0);
    // The length leaves out the 3-byte record head: 9 for the label, 3 + 8 for two registers in
    // one group and 3 + 4 for the variable give 27, and 30 bytes in all.
    EXPECT_EQ(CProm::RecordLength(record.data()), 9 + 3 + 8 + 3 + 4);
    Bytes want = cat({{8, 0, 27, 'D', 'E', 'F', 'A', 'U', 'L', 'T', 0, 0},
                      PromImage::group(3, cat({reg16(0x3600, 0x11), reg16(0x3602, 0x22)})),
                      PromImage::group(4, reg16(0x8C10, 0x55))});
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 30), want);
}

TEST_F(PromBuild, MaskedRegisterTakesTheFullForm)
{
    CProm prom(cam);
    Bytes record = CProm::NewRecord(8, 100, 9);
    // The short 4-byte item has no place for a mask, so mask 0xF0 leads to an 18-byte item.
    ASSERT_EQ(prom.AppendRegToSet(record.data(), 100, MI_REG_ADDR, 0, 0x3040, 0, 0xF0, 3), 0);
    EXPECT_EQ(CProm::RecordLength(record.data()), 9 + 3 + 18);
    // Byte 12 comes right after the 3-byte head and the 9-byte label, so it is the kind of the
    // first group.
    EXPECT_EQ(record[12], 2);
}

TEST_F(PromBuild, ItemThatDoesNotFitIsRefused)
{
    CProm prom(cam);
    // Room for the label and one group of one 4-byte item, not for an 18-byte one.
    Bytes record = CProm::NewRecord(8, 3 + 9 + 3 + 4, 9);
    // This would take 3 + 9 + 3 + 18 = 33 bytes of the 19 available. A refused item must leave the
    // record as it was, so its length is still that of the label alone.
    EXPECT_EQ(prom.AppendRegToSet(record.data(), 19, MI_REG_ADDR, 0, 0x3040, 0, 0xF0, 3), -3);
    EXPECT_EQ(CProm::RecordLength(record.data()), 9);
    EXPECT_EQ(prom.AppendRegToSet(record.data(), 19, MI_REG_ADDR, 0, 0x3600, 0, 0, 3), 0);
    // The group head is already there, but another 4 bytes would still bring the record to 23.
    EXPECT_EQ(prom.AppendRegToSet(record.data(), 19, MI_REG_ADDR, 0, 0x3602, 0, 0, 3), -3);
}

TEST_F(PromBuild, SectionBuiltFlushedAndLoadedWritesTheSameRegisters)
{
    eeprom.load(PromImage().end());
    // The lines vary on purpose: a trailing comment, blanks around "=", a REG line with a leading
    // page number, and a variable between registers.
    std::string path = preset("[PGA d65]\nREG=0x3600,5 // first\nVAR8=3,0x10,0x55\nREG = 0, 0x3602, 6\n"
                              "BITFIELD=0x3040,0xF0,3\nDELAY=10\n");
    CProm prom(cam);
    Bytes record(256);
    // The section is found despite the outer blanks and the different letter case.
    ASSERT_EQ(AppendSetFromIni(prom, path.c_str(), " pga D65 ", "D65", 8), 0);
    // Nothing has been flushed yet, so this reads the image held by the store.
    ASSERT_GT(prom.ReadRecord(8, "d65", 0, record.data(), 256), 0);
    unsigned size = 0;
    // Callers may pass null for the parts of an item they do not need.
    EXPECT_EQ(prom.GetRegFromSet(record.data(), 1, nullptr, nullptr, nullptr, &size, nullptr, nullptr), 0);
    EXPECT_EQ(size, 1u) << "the VAR8 item";
    // A section that is not in the file gives -1; a file that cannot be opened gives -8.
    EXPECT_EQ(AppendSetFromIni(prom, path.c_str(), "CCM", "D65", 12), -1);
    EXPECT_EQ(AppendSetFromIni(prom, (path + ".none").c_str(), "PGA d65", "D65", 8), -8);
    ASSERT_EQ(prom.Flush(), 0);

    // The variable cannot be written on this sensor; a set without it loads whole.
    eeprom.load(PromImage().end());
    std::string plain = preset("[PGA]\nREG=0x3600,5\nREG=0x3602,6\nBITFIELD=0x3040,0xF0,3\n", "plain.ini");
    CProm second(cam);
    ASSERT_EQ(AppendSetFromIni(second, plain.c_str(), "PGA", nullptr, 8), 0);
    ASSERT_EQ(second.Flush(), 0);
    // The bitfield is merged into what the register holds: 0xA50F with the bits of 0xF0 cleared,
    // plus 3 shifted left by 4, is 0xA53F.
    deviceReg(0x3040) = 0xA50F;
    bus.clearLog();
    // The set was built with a null label, so it is found as "default".
    EXPECT_EQ(mi_LoadPromLensCalibration(cam, kPromShip, "default"), MI_INI_SUCCESS);
    EXPECT_EQ(sensorWrites(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x3600, 5}, {0x3602, 6}, {0x3040, 0xA53F}}));
}

// Without a section name the file's first section is built, as if it had
// been named.
class PromBuildUnnamed : public PromBuild, public ::testing::WithParamInterface<const char *> {};

TEST_P(PromBuildUnnamed, TakesTheFirstSection)
{
    eeprom.load(PromImage().end());
    std::string path =
        preset("; lens settings\n[PGA d65]\nREG=0x3600,5\nBITFIELD=0x3040,0xF0,3\n[CCM]\nREG=0x3700,7\n");
    // Two stores start from the same formatted head and neither is flushed, so each holds just its
    // own record and the two can be compared byte for byte.
    CProm named(cam), unnamed(cam);
    ASSERT_EQ(AppendSetFromIni(named, path.c_str(), "PGA d65", "D65", 8), 0);
    ASSERT_EQ(AppendSetFromIni(unnamed, path.c_str(), GetParam(), "D65", 8), 0);
    Bytes want(256), got(256);
    ASSERT_GT(named.ReadRecord(8, "d65", 0, want.data(), 256), 0);
    ASSERT_GT(unnamed.ReadRecord(8, "d65", 0, got.data(), 256), 0);
    EXPECT_EQ(got, want);
    // Guards against two records that are equal but both wrong: the first item has to come from
    // the PGA section, not from CCM.
    unsigned address = 0;
    ASSERT_EQ(unnamed.GetRegFromSet(got.data(), 0, nullptr, nullptr, &address, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(address, 0x3600u);

    // A file whose lines stand under no section header is treated like a missing section.
    std::string headless = preset("REG=0x3600,5\n", "headless.ini");
    EXPECT_EQ(AppendSetFromIni(unnamed, headless.c_str(), GetParam(), "D65", 8), -1) << "a file without sections";
}

// Test names need letters or digits, which none of these values offers, and a null pointer cannot
// become a string, so the names are chosen by index.
INSTANTIATE_TEST_SUITE_P(Names, PromBuildUnnamed, ::testing::Values(nullptr, "", "  "), [](const auto &info) {
    return std::string(info.index == 0 ? "Null" : info.index == 1 ? "Empty" : "Blanks");
});

TEST_F(PromBuild, UnformattedPromIsReportedBeforeBuilding)
{
    // No image is loaded first, so the store finds no header, and the build stops with -2 rather
    // than formatting the head.
    CProm prom(cam);
    std::string path = preset("[PGA]\nREG=0x3600,5\n");
    EXPECT_EQ(AppendSetFromIni(prom, path.c_str(), "PGA", nullptr, 8), -2);
}

using PromSwRoundTrip = PromPipeTest;

TEST_F(PromSwRoundTrip, SavedStatesLoadBack)
{
    pipe.SetState("White Balance", 2);
    pipe.SetState("WB Speed", 7);
    // Saving, unlike building a set from a section, formats a blank head by itself.
    ASSERT_EQ(ini->SavePromSwSetting(-1, 13, nullptr), 0);
    EXPECT_EQ(memcmp(eeprom.bytes.data(), "MIEE\1", 5), 0) << "an unformatted head is formatted first";
    // Both states are overwritten, so the values checked below can only have come from the PROM.
    pipe.SetState("White Balance", 0);
    pipe.SetState("WB Speed", 0);
    EXPECT_EQ(ini->LoadPromSwSetting(0xA8, 13, "vistrel"), MI_INI_SUCCESS);
    EXPECT_EQ(pipe.GetState("White Balance"), 2);
    EXPECT_EQ(pipe.GetState("WB Speed"), 7);
    // Type 8 is not accepted for software settings, and loading type 9, which was not saved, is an
    // error.
    EXPECT_EQ(ini->SavePromSwSetting(-1, 8, nullptr), -1);
    EXPECT_EQ(ini->LoadPromSwSetting(0xA8, 9, nullptr), MI_INI_LOAD_ERROR);
}

// Software settings with real numbers in them: the PROM holds what the C
// locale writes, and they load back as the C locale reads them.
class PromSwNumbers : public PromPipeTest, public testing::WithParamInterface<const char *> {
  protected:
    // Makes one round trip with the number spelled as given, and returns both the PROM's bytes and
    // the text that was loaded back.
    NumberSeen seen(const char *number)
    {
        // Starts each trip from a blank head, so that records of an earlier call cannot differ in
        // the bytes compared.
        eeprom.bytes = blank;
        pipe.SetStateStr("AWB Sun Gain", NumberIn("# 0.5", number).c_str());
        EXPECT_EQ(ini->SavePromSwSetting(-1, 13, nullptr), 0);
        // The bytes are taken right after saving; the text is filled in once the load is done.
        NumberSeen s{{}, "", std::string(eeprom.bytes.begin(), eeprom.bytes.end())};
        // A different value goes in first, so a load that changes nothing would be noticed.
        pipe.SetStateStr("AWB Sun Gain", "1 1");
        EXPECT_EQ(ini->LoadPromSwSetting(0xA8, 13, "vistrel"), MI_INI_SUCCESS);
        s.text = pipe.GetStateStr("AWB Sun Gain");
        return s;
    }
    // Copied while the fixture is constructed, before any test code can write to the memory.
    const Bytes blank = eeprom.bytes;
};

TEST_P(PromSwNumbers, SavedAndLoadedAsInTheCLocale)
{
    ExpectAsInTheCLocale(GetParam(), WrittenG("# 0.5"), [&](const char *number) { return seen(number); });
}

INSTANTIATE_TEST_SUITE_P(Locales, PromSwNumbers, testing::ValuesIn(kNumberLocales),
                         [](const auto &info) { return LocaleTestName(info.param); });

TEST_F(PromSwRoundTrip, StateLinesOfTheRecordTypeAreKept)
{
    eeprom.load(PromImage().end());
    // The second line names a state that record type 13 does not hold, so it is dropped and the
    // third becomes item 1. Names match in any letter case but are stored as written.
    std::string path = preset("[SW]\nSTATE=WB Speed, 4\nSTATE=Lens Curve Red, 1\nSTATE=wb manual left,3\n");
    CProm prom(cam);
    ASSERT_EQ(AppendSetFromIni(prom, path.c_str(), "SW", "X", 13), 0);
    Bytes record(128);
    ASSERT_GT(prom.ReadRecord(13, "x", 0, record.data(), 128), 0);
    char text[64];
    ASSERT_EQ(CProm::GetStateFromSet(record.data(), 0, text, 64), 0);
    EXPECT_STREQ(text, "WB Speed, 4");
    ASSERT_EQ(CProm::GetStateFromSet(record.data(), 1, text, 64), 0);
    EXPECT_STREQ(text, "wb manual left,3");
    // One past the last item gives -1, which is how a caller finds the end.
    EXPECT_EQ(CProm::GetStateFromSet(record.data(), 2, nullptr, 0), -1);
}

} // namespace

namespace {

// Every register item of a record, as (address type, address, mask, value).
std::vector<std::vector<unsigned>> items_of(CProm &prom, const Bytes &record)
{
    std::vector<std::vector<unsigned>> out;
    unsigned t, p, a, s, m, v;
    // The first index without an item ends the loop. The page and size are fetched but not passed
    // on.
    for (int i = 0; prom.GetRegFromSet(record.data(), i, &t, &p, &a, &s, &m, &v) == 0; ++i)
        out.push_back({t, a, m, v});
    return out;
}

TEST_F(PromBuild, LensSetFromTheSensorIsFramedByTheSwitch)
{
    eeprom.load(PromImage().end());
    // The set starts with the lens switch on. Of the registers in the set, 0x3602 is the one left
    // unset, so it is recorded as 0.
    deviceReg(0x3780) = 0x8000;
    deviceReg(0x3600) = 0x11;
    deviceReg(0x3782) = 0x33;
    CProm prom(cam);
    ASSERT_EQ(prom.AppendPgaRegsFromSensor("D65"), 0);
    EXPECT_EQ(deviceReg(0x3780), 0x8000u) << "the switch is back on";
    Bytes record(256);
    ASSERT_GT(prom.ReadRecord(8, "D65", 0, record.data(), 256), 0);
    // The record turns the switch off, writes the registers and turns it on again, so the lens
    // correction does not run on a half-loaded set. With mask 0x8000 the values 0 and 1 are those
    // of the field, not of the whole register.
    EXPECT_EQ(items_of(prom, record), (std::vector<std::vector<unsigned>>{{0, 0x3780, 0x8000, 0},
                                                                          {0, 0x3600, 0, 0x11},
                                                                          {0, 0x3602, 0, 0},
                                                                          {0, 0x3782, 0, 0x33},
                                                                          {0, 0x3780, 0x8000, 1}}));
    // The switch ends as it began, so only the write log can show that it was off in between.
    bool switchedOff = false;
    for (auto w : sensorWrites())
        switchedOff |= w.first == 0x3780 && w.second == 0;
    EXPECT_TRUE(switchedOff);
    ASSERT_EQ(prom.AppendCcmRegsFromSensor(nullptr), 0);
    ASSERT_GT(prom.ReadRecord(12, "default", 0, record.data(), 256), 0);
    EXPECT_EQ(items_of(prom, record).size(), 2u);
    // The label differs from the first one in letter case alone, so this replaces that record
    // instead of adding one; index 1 then asks for a second record and finds none.
    ASSERT_EQ(prom.AppendPgaRegsFromSensor("d65"), 0);
    EXPECT_EQ(prom.ReadRecord(8, nullptr, 1, nullptr, 0), -4) << "the record of that label was replaced";
}

TEST_F(PromBuild, XmlDumpSplitsWideValues)
{
    eeprom.load(PromImage().end());
    // Another block comes first, so the name has to select the right one.
    std::string path = folder.write("dump.xml", "<x><regs name=\"Other\">0x10 0x1</regs>"
                                                "<regs name=\"CCM D65\">\n0x3280 0x0102\n0x3290 0x12345678\n</regs>"
                                                "<dump name=\"fw\" addr=\"0xA010\">1234 abcd</dump></x>");
    CProm prom(cam);
    ASSERT_EQ(prom.AppendSetFromXml(path.c_str(), "ccm d65", "D65", 12), 0);
    Bytes record(256);
    ASSERT_GT(prom.ReadRecord(12, "D65", 0, record.data(), 256), 0);
    // A value wider than 16 bits becomes two items, high half first: 0x12345678 at 0x3290 gives
    // 0x1234 there and 0x5678 at 0x3292.
    EXPECT_EQ(items_of(prom, record), (std::vector<std::vector<unsigned>>{
                                          {0, 0x3280, 0, 0x0102}, {0, 0x3290, 0, 0x1234}, {0, 0x3292, 0, 0x5678}}));
    EXPECT_EQ(prom.AppendSetFromXml(path.c_str(), "none", "D65", 12), -1);
    EXPECT_EQ(prom.AppendSetFromXml((path + "x").c_str(), "ccm", "D65", 12), -8);
    // The dump is stored under its own label, and the loader below finds "FW" when asked for "fw".
    ASSERT_EQ(prom.AppendScratchpadFromXml(path.c_str(), "fw", "FW"), 0);
    ASSERT_EQ(prom.Flush(), 0);
    deviceReg(0xF02C) = 0xC000;
    EXPECT_EQ(mi_LoadPromScratchpad(cam, kPromShip, "fw", 0xA010), MI_INI_SUCCESS);
    EXPECT_EQ(deviceReg(0xF104), 4u);
}

// One expected lens set: the part number and sensor data that produce it, and its items in the
// order they must have in the record.
struct ZoneCase {
    const char *name;
    const char *fixture;
    unsigned part;
    std::vector<std::pair<unsigned, unsigned>> items; // address, value
};

class PromZones : public PromTest, public ::testing::WithParamInterface<ZoneCase> {
  protected:
    const char *fixture() const override { return GetParam().fixture; }
};

// Parts 68 and 76 keep their zone setup out of the record and add the
// commands that apply a zone around the switch.
TEST_P(PromZones, LensSetOfTheZonedParts)
{
    const ZoneCase &c = GetParam();
    // Overrides the part number before the store is created, so one sensor data file can serve
    // both parts.
    cam->sensor->sensor_type = c.part;
    eeprom.load(PromImage().end());
    deviceReg(0x3600) = 0x11;
    CProm prom(cam);
    ASSERT_EQ(prom.AppendPgaRegsFromSensor(nullptr), 0);
    Bytes record(512);
    ASSERT_GT(prom.ReadRecord(8, "DEFAULT", 0, record.data(), 512), 0);
    std::vector<std::pair<unsigned, unsigned>> items;
    // Keeps address and value only; the masked switch items therefore appear as plain 0 and 1.
    for (const auto &item : items_of(prom, record))
        items.emplace_back(item[1], item[3]);
    EXPECT_EQ(items, c.items);
}

const unsigned kSwitch = 0x3780, kObject = 0x3800, kCommand = 0x3802;
using Items = std::vector<std::pair<unsigned, unsigned>>;

// The registers of part 68, then its three sequencer objects, then `zone`.
Items part68(Items items, const Items &zone)
{
    // The three object numbers are 256 apart, and each is followed by its own command 255, so the
    // pairs must stay together and in this order.
    for (unsigned object : {339u, 595u, 851u})
        items.insert(items.end(), {{kObject, object}, {kCommand, 255}});
    // The zone's items come after the objects and before the switch goes back on.
    items.insert(items.end(), zone.begin(), zone.end());
    items.push_back({kSwitch, 1});
    return items;
}

// The same data file gives each part another set: with two zones, part 68 records 0x3600 and
// leaves out 0x3650, and part 76 does the reverse. Order counts too, since part 76 with two zones
// is the one case where a command follows the final switch.
INSTANTIATE_TEST_SUITE_P(
    Parts, PromZones,
    ::testing::Values(ZoneCase{"Part68TwoZones", "presets/nv1680_pga2.sdat", 68,
                               part68({{kSwitch, 0}, {0x3600, 0x11}, {0x3670, 0}, {0x3672, 0}, {0x3782, 0}},
                                      {{0x3806, 4}})},
                      ZoneCase{"Part68OneZone", "presets/nv1681_pga1.sdat", 68,
                               part68({{kSwitch, 0}, {0x3600, 0x11}, {0x3670, 0}, {0x3782, 0}},
                                      {{0x3804, 1}, {kObject, 338}, {kCommand, 255}})},
                      ZoneCase{"Part76TwoZones",
                               "presets/nv1680_pga2.sdat",
                               76,
                               {{kSwitch, 0},
                                {0x3650, 0},
                                {0x3660, 0},
                                {0x3662, 0},
                                {0x3670, 0},
                                {0x3672, 0},
                                {0x3808, 1},
                                {kSwitch, 1},
                                {0x380A, 255}}},
                      ZoneCase{"Part76OneZone",
                               "presets/nv1681_pga1.sdat",
                               76,
                               {{kSwitch, 0},
                                {0x3600, 0x11},
                                {0x3640, 0},
                                {0x3650, 0},
                                {0x3660, 0},
                                {0x3670, 0},
                                {0x3782, 0},
                                {kSwitch, 1}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
