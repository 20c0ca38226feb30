// Register sets and scratchpads of the head's PROM applied to the sensor by
// the device library's loaders, and the LOAD_PROM preset line.
#include "prom_fixture.h"

#include <cstring>

namespace {

// The tests put an image into the simulated EEPROM and judge a loader by its return code and the
// register writes in the bus log, or hand a record straight to CProm. A record is a three-byte
// header of type and length, a label field of nine bytes, then groups with three-byte headers of
// their own.
class PromLoad : public PromTest {
  protected:
    void twoLens()
    {
        // Both records write the same register, so the value that arrives, 1 or 2, tells which
        // record was chosen.
        eeprom.load(PromImage()
                        .record(8, PromImage::labelled("LENS_A", PromImage::group(3, reg16(0x3600, 1))))
                        .record(8, PromImage::labelled("LENS_B", PromImage::group(3, reg16(0x3600, 2))))
                        .end());
    }
};

TEST_F(PromLoad, StoreWithoutIdentIsRefusedAfterFiveBytes)
{
    eeprom.load({'M', 'I', 'E', 'F', 1, 0xFF});
    EXPECT_EQ(mi_LoadPromLensCalibration(cam, kPromShip, nullptr), MI_INI_LOAD_ERROR);
    // Five bytes are the whole identification, so the loader gives up before it reads a record
    // header.
    EXPECT_EQ(eeprom.reads, 5);
}

TEST_F(PromLoad, LabelSelectsTheRecordWithoutRegardToCase)
{
    twoLens();
    EXPECT_EQ(mi_LoadPromLensCalibration(cam, kPromShip, "lens_b"), MI_INI_SUCCESS);
    EXPECT_EQ(sensorWrites(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x3600, 2}}));
    bus.clearLog();
    // A null label takes the first record of the type, here LENS_A.
    EXPECT_EQ(mi_LoadPromLensCalibration(cam, kPromShip, nullptr), MI_INI_SUCCESS);
    EXPECT_EQ(sensorWrites(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x3600, 1}}));
    EXPECT_EQ(mi_LoadPromLensCalibration(cam, kPromShip, "lens_c"), MI_INI_LOAD_ERROR);
    // Color correction looks for type 12 and this image holds type 8; a lens record is not taken
    // in its place.
    EXPECT_EQ(mi_LoadPromColorCorrection(cam, kPromShip, nullptr), MI_INI_LOAD_ERROR);
}

TEST_F(PromLoad, MaskedItemKeepsTheOtherBitsAndOtherKindsAreSkipped)
{
    // Kind 2: READ_MODE's bits 4..7 set to 3, after a group of a kind the
    // loaders do not know.
    Bytes typed = {0, 0, 0, 0, 0, 0, 0, 0x30, 0x40, 1, 0, 0, 0, 0xF0, 0, 0, 0, 3};
    eeprom.load(PromImage()
                    .record(12, PromImage::labelled("M", cat({PromImage::group(9, {1, 2}), PromImage::group(2, typed)})))
                    .end());
    // 0xA50F has bits set on both sides of the mask, so a write of the bare value would show. The
    // masked bits are cleared and the value is shifted up to them: 3 << 4 is 0x30, which gives
    // 0xA53F.
    deviceReg(0x3040) = 0xA50F;
    EXPECT_EQ(mi_LoadPromColorCorrection(cam, kPromShip, "m"), MI_INI_SUCCESS);
    EXPECT_EQ(deviceReg(0x3040), 0xA53Fu);
}

TEST_F(PromLoad, ItemsDecodeAcrossGroups)
{
    // An item of kind 2 takes 18 bytes, high byte first: the address ends in 0x30, 0x40, then come
    // size 1, the four-byte mask 0xF0 and the four-byte value 3.
    Bytes typed = {0, 0, 0, 0, 0, 0, 0, 0x30, 0x40, 1, 0, 0, 0, 0xF0, 0, 0, 0, 3};
    // The length counts what follows the header: 9 for the label, then three group headers with 4,
    // 18 and 2 bytes behind them, 42 in all.
    Bytes record = cat({{12, 0, 9 + 3 + 4 + 3 + 18 + 3 + 2},
                        PromImage::labelled("M", cat({PromImage::group(4, reg16(0x8C10, 0x55)),
                                                      PromImage::group(2, typed), PromImage::group(9, {1, 2})}))});
    CProm prom(cam);
    unsigned type = 9, page = 9, addr = 0, size = 0, mask = 1, value = 0;
    // A kind 4 address carries its page: 0x8C10 comes out as page 3, offset 0x10. The mask is 0
    // because such an item has none.
    EXPECT_EQ(prom.GetRegFromSet(record.data(), 0, &type, &page, &addr, &size, &mask, &value), 0);
    EXPECT_EQ((std::vector<unsigned>{type, page, addr, size, mask, value}),
              (std::vector<unsigned>{MI_MCU_ADDR, 3, 0x10, 1, 0, 0x55}));
    EXPECT_EQ(prom.GetRegFromSet(record.data(), 1, &type, &page, &addr, &size, &mask, &value), 0);
    EXPECT_EQ((std::vector<unsigned>{type, page, addr, size, mask, value}),
              (std::vector<unsigned>{MI_REG_ADDR, 0, 0x3040, 1, 0xF0, 3}));
    // The index runs on across groups, and the kind 9 group adds no items, so index 2 is past the
    // end.
    EXPECT_EQ(prom.GetRegFromSet(record.data(), 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(PromLoad, FailedReadOfTheRegisterLeavesAMaskedItemUnwritten)
{
    Bytes typed = {0, 0, 0, 0, 0, 0, 0, 0x30, 0x40, 1, 0, 0, 0, 0xF0, 0, 0, 0, 3};
    eeprom.load(PromImage().record(8, PromImage::labelled("M", PromImage::group(2, typed))).end());
    // The record is read whole first; the register read after it fails.
    bus.betweenSelectAndTransfer = [this] { bus.nacks = 1; };
    // A masked item must read the register to keep its other bits, so without that read nothing
    // may be written. The caller gets the bus error itself, not MI_INI_LOAD_ERROR.
    EXPECT_EQ(mi_LoadPromLensCalibration(cam, kPromShip, nullptr), MI_I2C_NACK_ERROR);
    EXPECT_TRUE(sensorWrites().empty());
}

TEST_F(PromLoad, ScratchpadGoesByDmaInBlocksOf4096)
{
    Bytes data(5000, 0x5A);
    // The four bytes before the data are the load address 0xA010, which must equal the one the
    // caller passes.
    eeprom.load(PromImage().record(17, PromImage::labelled("FW", cat({{0, 0, 0xA0, 0x10}, data}))).end());
    deviceReg(0xF02C) = 0xC000;
    EXPECT_EQ(mi_LoadPromScratchpad(cam, kPromShip, "fw", 0xA010), MI_INI_SUCCESS);
    std::vector<std::pair<uint32_t, uint32_t>> dma;
    for (auto w : sensorWrites())
        if (w.first >= 0xF100)
            dma.push_back(w);
    // The data begins at 21 in the PROM: 5 for the identification, 3 for the header, 9 for the
    // label and 4 for the load address.
    const uint32_t src = (kPromShip << 16) | 0x3000000 | 21;
    // Each block sets source, destination and length before the write to 0xF106. The destination
    // is the 0xC000 held in 0xF02C plus the offset 0x10 of the load address. The second block
    // carries the rest, 5000 - 4096 = 904.
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {0xF100, src}, {0xF102, 0xC010}, {0xF104, 4096}, {0xF106, 0x2132},
        {0xF100, src + 4096}, {0xF102, 0xC010 + 4096}, {0xF104, 904}, {0xF106, 0x2132}};
    EXPECT_EQ(dma, want);
    EXPECT_EQ(mi_LoadPromScratchpad(cam, kPromShip, "fw", 0xA000), MI_INI_LOAD_ERROR) << "another load address";
}

TEST_F(PromLoad, DmaThatNeverFinishesTimesOut)
{
    dmaNeverIdle = true;
    eeprom.load(PromImage().record(17, PromImage::labelled("FW", {0, 0, 0xA0, 0, 1, 2})).end());
    EXPECT_EQ(mi_LoadPromScratchpad(cam, kPromShip, nullptr, 0xA000), MI_CAMERA_TIMEOUT);
}

class PromLoad8 : public PromTest {
    const char *fixture() const override { return "presets/nv1380_prom8.sdat"; }
};

TEST_F(PromLoad8, KindThreeWritesTwoEightBitRegisters)
{
    eeprom.load(PromImage().record(8, PromImage::labelled("G", PromImage::group(3, reg16(0x0020, 0x1234)))).end());
    EXPECT_EQ(mi_LoadPromLensCalibration(cam, kPromShip, nullptr), MI_INI_SUCCESS);
    // The 16-bit value is split: the high byte goes to the item's address, the low byte to the
    // next one.
    EXPECT_EQ(sensorWrites(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x20, 0x12}, {0x21, 0x34}}));
}

// ---- LOAD_PROM ---------------------------------------------------------------------

class LoadPromLine : public PromPipeTest {
  protected:
    void SetUp() override
    {
        PromPipeTest::SetUp();
        state.LensCalibrationLoaded = OnLoaded;
    }
    // A plain function pointer carries no object, so the host pointer leads back to the fixture. A
    // null label is spelled out because a std::string cannot be built from a null pointer.
    static void OnLoaded(void *host, int address, int type, const char *label)
    {
        static_cast<LoadPromLine *>(self(host))->loaded.push_back(
            std::to_string(address) + "," + std::to_string(type) + "," + (label ? label : "(null)"));
    }
    // The two extra sections write different values to 0x3602, so afterwards 7 means that Default
    // PGA ran, 8 that Y ran and 0 that no fallback ran.
    int line(const std::string &text)
    {
        return run("[Main]\n" + text + "\n[Default PGA]\nREG=0x3602,7\n[Y]\nREG=0x3602,8\n");
    }

    std::vector<std::string> loaded;
};

TEST_F(LoadPromLine, SoftwareSettingsRunAsStateLines)
{
    // The record holds texts one after the other, each closed by its own zero byte: "White
    // Balance,1" and "WB Speed,3".
    eeprom.load(PromImage().record(13, PromImage::labelled("DEFAULT", cat({Bytes{'W', 'h', 'i', 't', 'e', ' ', 'B',
                                                                                 'a', 'l', 'a', 'n', 'c', 'e', ',',
                                                                                 '1', 0},
                                                                           Bytes{'W', 'B', ' ', 'S', 'p', 'e', 'e',
                                                                                 'd', ',', '3', 0}})))
                    .end());
    pipe.SetState("White Balance", 0);
    pipe.SetState("WB Speed", 0);
    EXPECT_EQ(line("LOAD_PROM= 0xA8, SWCCM"), MI_INI_SUCCESS);
    EXPECT_EQ(ini->m_nLastResult, MI_INI_SUCCESS);
    EXPECT_EQ(pipe.GetState("White Balance"), 1);
    EXPECT_EQ(pipe.GetState("WB Speed"), 3);
}

TEST_F(LoadPromLine, MissingRecordRunsTheFallbackSection)
{
    eeprom.load(PromImage().record(8, PromImage::labelled("A", PromImage::group(3, reg16(0x3600, 2)))).end());
    EXPECT_EQ(line("LOAD_PROM= 0xA8, PGA, D65, ELSELOAD=Default PGA"), MI_INI_SUCCESS);
    EXPECT_EQ(deviceReg(0x3602), 7u);
    EXPECT_EQ(deviceReg(0x3600), 0u);
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(line("LOAD_PROM= 0xA8, PGA, a, ELSELOAD=Y"), MI_INI_SUCCESS);
    EXPECT_EQ(deviceReg(0x3600), 2u);
    EXPECT_EQ(deviceReg(0x3602), 7u) << "no fallback after a load";
    // 168 is 0xA8 and 8 is the record type of PGA. The label is passed as the line spells it, not
    // as the store does.
    EXPECT_EQ(loaded, std::vector<std::string>{"168,8,a"});
}

TEST_F(LoadPromLine, ClauseInTheKindFieldIsAnUnknownKind)
{
    eeprom.load(PromImage().end());
    EXPECT_EQ(line("LOAD_PROM= 0xA8, ELSELOAD=Y"), MI_INI_SUCCESS);
    // The run still reports success; the failure is kept in m_nLastResult. The clause was taken as
    // the kind, so its section does not run.
    EXPECT_EQ(ini->m_nLastResult, MI_INI_LOAD_ERROR);
    EXPECT_EQ(deviceReg(0x3602), 0u);
}

TEST_F(LoadPromLine, ScratchpadLoadsNothingAndRunsNoFallback)
{
    EXPECT_EQ(line("LOAD_PROM= 0xA8, scratchpad, X, ELSELOAD=Y"), MI_INI_SUCCESS);
    EXPECT_EQ(ini->m_nLastResult, MI_INI_SUCCESS);
    EXPECT_EQ(eeprom.reads, 0);
    EXPECT_EQ(deviceReg(0x3602), 0u);
}

TEST_F(LoadPromLine, DefaultAddressReadsTheHeadAt0xA8)
{
    eeprom.load(PromImage().end());
    // The image has an end marker alone, so the error comes from the missing record, and the read
    // count shows that the PROM answered.
    EXPECT_EQ(line("LOAD_PROM= -1, SWPGA"), MI_INI_SUCCESS);
    EXPECT_GT(eeprom.reads, 0);
    EXPECT_EQ(ini->m_nLastResult, MI_INI_LOAD_ERROR);
}

struct BadLine {
    const char *line;
    const char *message;
};

class LoadPromBad : public LoadPromLine, public ::testing::WithParamInterface<BadLine> {};

TEST_P(LoadPromBad, ShowsTheMessageAndLoadsNothing)
{
    EXPECT_EQ(line(GetParam().line), MI_INI_SUCCESS); // OK answered
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 tests for a prefix; the rest of the message is not checked.
    EXPECT_EQ(messages[0].rfind(GetParam().message, 0), 0u) << messages[0];
    EXPECT_EQ(flags, 0x31u);
    EXPECT_EQ(eeprom.reads, 0);
}

// The first line lacks the kind. In the second, A8 without 0x is not accepted as a number.
INSTANTIATE_TEST_SUITE_P(Lines, LoadPromBad,
                         ::testing::Values(BadLine{"LOAD_PROM= 0xA8", "Bad LOAD_PROM line:\n\n"},
                                           BadLine{"LOAD_PROM= A8, PGA", "Invalid value in line:\n\n"}));

} // namespace
