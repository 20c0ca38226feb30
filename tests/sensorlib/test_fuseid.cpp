// Fuse-ID reports of fictional parts: fuse words in the fake device's
// registers, the report and lists read back whole.
#include "sensor_rig.h"

#include "sensorlib/misc_fuseid.h"
#include "sensorlib/misc_helpers.h"

#include <map>
#include <string>
#include <vector>

namespace {

// Checks the text that misc_getFuseIDInfo builds for a camera whose registers were loaded by hand.
// FuseRig::part describes a part, forces its sensor type and stores the fuse words; report then
// makes the call and returns the text, with the return value on the side. The Fuses and
// FuseRestore suites feed tables of cases through this path, and single tests cover the header,
// full buffers, wake-up writes and fuses read from an image. The year and sleep hooks belong to no
// camera, so TearDown must take out what SetUp installed.
int year2026()
{
    return 2026;
}

using Words = std::map<mi_u32, mi_u32>;

// The OTPM block of the parts that keep their identity there.
std::string otpm_registers(bool mordax)
{
    if (mordax)
        return reg_line("OTPM_CONTROL", 0x3500) + field_line("OTPM_AUTO_RD_START", 0x0001) +
               field_line("OTPM_AUTO_RD_END", 0x0002) + field_line("OTPM_AUTO_RD_SUCCESS", 0x0004) +
               reg_line("OTPM_RECORD", 0x3502) + field_line("OTPM_RECORD_TYPE", 0x00FF) +
               reg_line("OTPM_DATA_0", 0x3800) + reg_line("OTPM_DATA_1", 0x3802) + reg_line("OTPM_DATA_2", 0x3804) +
               reg_line("OTPM_DATA_3", 0x3806) + reg_line("OTPM_DATA_4", 0x3808) + reg_line("OTPM_DATA_5", 0x380A);
    // Only the first data word has a name here. The cases still expect words up to 0x380E in the
    // ID, so the rest are reached by address from 0x3800.
    return reg_line("OTPM_CONTROL", 0x304A) + field_line("OTPM_CONTROL_AUTO_RD_START", 0x0001) +
           field_line("OTPM_CONTROL_AUTO_RD_END", 0x0002) + field_line("OTPM_CONTROL_AUTO_RD_SUCCESS", 0x0004) +
           field_line("OTPM_CONTROL_AUTO_RD_START_NEXT", 0x0008) +
           field_line("OTPM_CONTROL_SINGLE_RECORD_ONLY", 0x0010) + reg_line("OTPM_RECORD", 0x304C) +
           field_line("OTPM_RECORD_RECORD_TYPE", 0x00FF) + reg_line("OTPM_DATA_0", 0x3800);
}

class FuseRig : public SensorRig {
  protected:
    void SetUp() override
    {
        SensorRig::SetUp();
        misc_setFuseYearHook(year2026);
        // Sleeping does nothing, so a case whose OTPM read never completes costs no real waiting
        // time.
        misc_setSleepHook([](int) {});
    }
    void TearDown() override
    {
        // Without this the fixed year would carry over into later tests of the same process.
        misc_setFuseYearHook(nullptr);
        misc_setSleepHook(nullptr);
        SensorRig::TearDown();
    }
    void part(mi_u32 id, const std::string &registers = "", const Words &words = {}, int dataSize = 16)
    {
        describe("FX" + std::to_string(id), registers, "BAYER", dataSize);
        // Set after describe, so that it replaces whatever type describe left for the FX name.
        cam->sensor->sensor_type = id;
        for (const auto &[addr, value] : words)
            deviceReg(addr) = value;
    }
    std::string report(int32_t which = 0, int32_t header = 0, int32_t *ran = nullptr)
    {
        char text[kFuseReportSize];
        int32_t r = misc_getFuseIDInfo(cam, which, nullptr, text, header);
        if (ran)
            *ran = r;
        return text;
    }
};

// The ID prints the word at the highest address first: 0xA294, 0x3079, 0x8281, 0xE240. Numbers may
// cross a word border: the low 23 bits of 0x8281E240 are 0x1E240, the lot number 123456, and the
// three bits above them hold wafer 5. The word at 0x31FE shows only in reports with a customer
// revision.
const Words kSmia = {{0x31F4, 0xE240}, {0x31F6, 0x8281}, {0x31F8, 0x3079}, {0x31FA, 0xA294}, {0x31FE, 0x85}};
const char kSmiaReport[] = "FuseID: A29430798281E240\r\nRevision: 4\r\nSilicon Option: 1\r\nLot Number: 123456\r\n"
                           "Wafer Number: 5\r\nXCoord: -12\r\nYCoord: 7\r\nInternal Revision: 3\r\n"
                           "Non Full Spec: 1\r\nYear Designator: 2026\r\nParity: 10\r\n";

// One part with its registers and fuse words, and the exact text expected. The return value ran is
// kept apart from the text, because some reports that carry an error message still return 1.
struct FuseCase {
    const char *name;
    mi_u32 part;
    std::string registers;
    Words words;
    int dataSize;
    int32_t ran;
    std::string report;
};

class Fuses : public FuseRig, public ::testing::WithParamInterface<FuseCase> {};

TEST_P(Fuses, ReportEveryFieldInOrder)
{
    const FuseCase &c = GetParam();
    part(c.part, c.registers, c.words, c.dataSize);
    // Starts as neither of the expected results, 0 and 1, so it cannot pass by accident.
    int32_t ran = -1;
    EXPECT_EQ(report(0, 0, &ran), c.report);
    EXPECT_EQ(ran, c.ran);
}

// The encrypted case differs from the plain one in a single bit, 0xA296 for 0xA294, and hides all
// that follows the silicon option. coprocessor_parity clears the lowest fuse bit: the lot ends in
// 4 instead of 5 and the stored parity 2 no longer agrees. For OTPM, status 0x0006 is END with
// SUCCESS, while 0x0002 is END alone and reports a failed read. Part 107 prints its eight words
// from the highest address down, part 95 its six from the lowest up.
INSTANTIATE_TEST_SUITE_P(
    Parts, Fuses,
    ::testing::Values(
        FuseCase{"smia_with_customer_revision", 33, "", kSmia, 16, 1,
                 std::string(kSmiaReport) + "Customer Revision: 5\r\n"},
        FuseCase{"smia_without", 27, "", kSmia, 16, 1, kSmiaReport},
        FuseCase{"site_layout_8bit",
                 9,
                 "",
                 {{0xFA, 0x8EBB}, {0xFB, 0x1480}, {0xFC, 0x0800}, {0xFD, 0x0000}},
                 16,
                 1,
                 "FuseID: 0000080014808EBB\r\nRevision: 0\r\nSilicon Option: 0\r\nLot Number: 0045673\r\n"
                 "Fab: Brannoch, Fab A\r\nWafer Size: 300 mm\r\nWafer Number: 9\r\nXCoord: 0\r\nYCoord: 0\r\n"
                 "Internal Revision: 0\r\nNon Full Spec: 0\r\nParity: 0\r\n"},
        FuseCase{"encrypted",
                 27,
                 "",
                 {{0x31F4, 0xE240}, {0x31F6, 0x8281}, {0x31F8, 0x3079}, {0x31FA, 0xA296}},
                 16,
                 1,
                 "FuseID: A29630798281E240\r\nRevision: 4\r\nSilicon Option: 1\r\nLot Number: encrypted\r\n"
                 "Wafer Number: encrypted\r\nXCoord: encrypted\r\nYCoord: encrypted\r\n"
                 "Internal Revision: encrypted\r\nNon Full Spec: encrypted\r\nYear Designator: encrypted\r\n"
                 "Parity Error: encrypted\r\n"},
        FuseCase{"trim",
                 14,
                 "",
                 {{0xFA, 0xE240}, {0xFB, 0x8281}, {0xFC, 0x3079}, {0xFD, 0xA294}, {0xF8, 0x4000}, {0xF7, 0x00C5}},
                 16,
                 1,
                 std::string(kSmiaReport) + "Itx_Low_Value: 2\r\nItx_Low_Enable: Disable\r\nMaster Dac: 5\r\n"
                                            "MasterDac Enable: Enable\r\nLadderDac_Value: 1\r\n"
                                            "LadderDac_Enable: Disable\r\n"},
        FuseCase{"coprocessor",
                 71,
                 "",
                 {{0x24, 0x3047C089}, {0x28, 0x510C8A45}},
                 32,
                 1,
                 "FuseID: 510C8A453047C089\r\nRevision: 3\r\nLot Number: 1B02345-06-**\r\nXCoord: -5\r\n"
                 "YCoord: 20\r\nInternal Revision: 2\r\nFace-detect: Enabled\r\nEDOF: Disabled\r\n"
                 "Regulator VDD trim: 4\r\nParity: 2 (OK)\r\n"},
        FuseCase{"coprocessor_parity",
                 71,
                 "",
                 {{0x24, 0x3047C088}, {0x28, 0x510C8A45}},
                 32,
                 1,
                 "FuseID: 510C8A453047C088\r\nRevision: 3\r\nLot Number: 1B02344-06-**\r\nXCoord: -5\r\n"
                 "YCoord: 20\r\nInternal Revision: 2\r\nFace-detect: Enabled\r\nEDOF: Disabled\r\n"
                 "Regulator VDD trim: 4\r\nParity: 2 (Error)\r\n"},
        FuseCase{"otpm_never_done", 107, otpm_registers(false), {}, 16, 1,
                 "FuseID: 00000000000000000000000000000000\r\n"},
        FuseCase{"otpm_done",
                 107,
                 otpm_registers(false),
                 {{0x304A, 0x0006}, {0x3800, 0x0001}, {0x3802, 0x0002}, {0x380E, 0xBEEF}},
                 16,
                 1,
                 "FuseID: BEEF0000000000000000000000020001\r\n"},
        FuseCase{"mordax_without_registers", 95, "", {}, 16, 1, "No OPTM registers defined.\r\n"},
        FuseCase{"mordax",
                 95,
                 otpm_registers(true),
                 {{0x3500, 0x0006}, {0x3800, 0x1234}, {0x380A, 0xABCD}},
                 16,
                 1,
                 "FuseID: 12340000000000000000ABCD\r\n"},
        FuseCase{"mordax_failed", 95, otpm_registers(true), {{0x3500, 0x0002}}, 16, 1,
                 "Read OPTM failed.\r\nFuseID: 000000000000000000000000\r\n"},
        FuseCase{"unsupported_4", 4, "", {}, 16, 0, "ERROR: Device not supported\r\n"},
        FuseCase{"unsupported_36", 36, "", {}, 16, 0, "ERROR: Device not supported\r\n"},
        FuseCase{"unsupported_119", 119, "", {}, 16, 0, "ERROR: Device not supported\r\n"}),
    [](const ::testing::TestParamInfo<FuseCase> &info) { return std::string(info.param.name); });

// The designator is the year modulo 4. With 2026 as the current year, 2 gives 2026 itself, while 3
// would next fit 2027, which is still to come, and so falls back to 2023. The test is no FuseRig
// test and handles the hook itself.
TEST(FuseYear, IsTheLatestYearNotAfterThisOneWithTheDesignator)
{
    misc_setFuseYearHook(year2026);
    EXPECT_EQ(compute_year(0), 2024);
    EXPECT_EQ(compute_year(1), 2025);
    EXPECT_EQ(compute_year(2), 2026);
    EXPECT_EQ(compute_year(3), 2023);
    misc_setFuseYearHook(nullptr);
}

TEST_F(FuseRig, AMissingFarSensorIsNotSupported)
{
    part(71);
    int32_t ran = -1;
    EXPECT_EQ(report(2, 0, &ran), "ERROR: Sensor not supported\r\n");
    EXPECT_EQ(ran, 0);
}

TEST_F(FuseRig, HeaderLeadsTheReportAndTheJoinedLists)
{
    part(27, "", kSmia);
    snprintf(cam->sensor->version_name, sizeof cam->sensor->version_name, "Rev2");
    char text[kFuseReportSize], out[kFuseReportSize];
    ASSERT_EQ(misc_getFuseIDInfo(cam, 0, out, text, 1), 1);
    EXPECT_EQ(std::string(text), std::string("Sensor: FX27 Rev2\r\n") + kSmiaReport);
    const std::string joined = out;
    // With a header the joined list holds the sensor line, the field names and then the values. No
    // line break parts names from values, so "Parity, " runs straight into the fuse ID.
    EXPECT_EQ(joined.rfind("Sensor: FX27 Rev2\r\nFuseID, Revision, Silicon Option, Lot Number, ", 0), 0u) << joined;
    EXPECT_NE(joined.find("Parity, A29430798281E240, 4, 1, 123456, 5, -12, 7, 3, 1, 2026, 10, "), std::string::npos)
        << joined;
    ASSERT_EQ(misc_getFuseIDInfo(cam, 0, out, text, 0), 1);
    EXPECT_EQ(std::string(out), "A29430798281E240, 4, 1, 123456, 5, -12, 7, 3, 1, 2026, 10, ");
}

// A description name too long for the lists still leaves every text within
// its buffer and terminated.
TEST_F(FuseRig, ALongHeaderIsCutAtTheBuffersEnd)
{
    part(27, "", kSmia);
    // The last byte of each name is left for the terminator.
    memset(cam->sensor->sensor_name, 'N', sizeof cam->sensor->sensor_name - 1);
    memset(cam->sensor->version_name, 'V', sizeof cam->sensor->version_name - 1);
    // Both buffers are 16 bytes longer than the size the library assumes and are filled with 'x'.
    // The first byte past that size must still be 'x' afterwards, which shows a write over the end
    // without corrupting memory.
    std::vector<char> text(kFuseReportSize + 16, 'x'), out(kFuseReportSize + 16, 'x');
    ASSERT_EQ(misc_getFuseIDInfo(cam, 0, out.data(), text.data(), 1), 1);
    EXPECT_LT(strlen(text.data()), size_t(kFuseReportSize));
    EXPECT_EQ(text[kFuseReportSize], 'x');
    EXPECT_LT(strlen(out.data()), size_t(kFuseReportSize));
    EXPECT_EQ(out[kFuseReportSize], 'x');
}

// The fake device answers from its map but fails the reads of one address.
struct FailingDevice : SimDeviceModel {
    std::map<uint32_t, uint32_t> *regs;
    // The cases use 0 for "nothing fails", so this works only while the tested parts do not read
    // address 0.
    uint32_t failAt;
    int read(uint32_t addr, uint32_t, uint32_t *value) override
    {
        if (addr == failAt)
            return MI_I2C_NACK_ERROR;
        *value = (*regs)[addr];
        return 0;
    }
    int write(uint32_t addr, uint32_t, uint32_t value) override
    {
        (*regs)[addr] = value;
        return 0;
    }
    uint32_t step(uint32_t bits) const override { return bits / 8; }
};

struct RestoreCase {
    mi_u32 part;
    mi_u32 failAt;
    std::vector<mi_u32> restored; // addresses that must hold their old values
};

class FuseRestore : public FuseRig, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(FuseRestore, PutsBackEveryChangedRegisterAndTheCacheMode)
{
    const RestoreCase &c = GetParam();
    // These three registers have non-zero old values, so a restore that wrote back zero would show
    // as well as a missing one.
    part(c.part, "", {{0x0018, 0x0003}, {0x301A, 0x0004}, {0xF9, 0x0011}, {0x31F4, 1}, {0xFA, 1}});
    FailingDevice device;
    // The model works on the bus's own map for this device, so writes made by the library are what
    // deviceReg reads below.
    device.regs = &bus.devices[ship()];
    device.failAt = c.failAt;
    bus.models[ship()] = &device;
    useCache(1);
    int32_t ran = -1;
    report(0, 0, &ran);
    // The bus holds a pointer to a local object, so the entry has to go before the test returns.
    bus.models.erase(ship());
    EXPECT_EQ(ran, c.failAt ? 0 : 1);
    // The lookup uses at(), which throws for an address outside the three listed, so a case can
    // name only those.
    for (mi_u32 addr : c.restored)
        EXPECT_EQ(deviceReg(addr), (Words{{0x0018, 0x0003}, {0x301A, 0x0004}, {0xF9, 0x0011}}.at(addr)))
            << std::hex << addr;
    mi_u32 mode = 0;
    mi_getMode(cam, MI_USE_REG_CACHE, &mode);
    EXPECT_EQ(mode, 1u);
}

// The failing addresses lie inside the reads: 0x31F6 is the second fuse word of part 38, 0xFB the
// second of part 9, and 0xF7 a trim word of part 14. The changed registers must come back on these
// early exits too.
INSTANTIATE_TEST_SUITE_P(Parts, FuseRestore,
                         ::testing::Values(RestoreCase{38, 0, {0x0018, 0x301A}},
                                           RestoreCase{38, 0x31F6, {0x0018, 0x301A}},
                                           RestoreCase{9, 0xFB, {0xF9}}, RestoreCase{8, 0, {0xF9}},
                                           RestoreCase{14, 0xF7, {0xF9}}, RestoreCase{107, 0, {0x301A}}));

// Part 38 wakes its fuse block before reading; part 33 reads it as it is.
TEST_F(FuseRig, SomePartsWakeTheirFuseBlockFirst)
{
    for (mi_u32 id : {38u, 33u}) {
        part(id, "", {{0x0018, 0x0003}, {0x301A, 0x0004}});
        bus.clearLog();
        report();
        std::vector<std::pair<mi_u32, mi_u32>> writes;
        for (const SimBusOp &op : bus.log)
            if (op.op == 'W' && (op.addr == 0x0018 || op.addr == 0x301A))
                writes.push_back({op.addr, op.value});
        // Waking clears bit 0 of 0x0018 (3 to 2) and sets bit 5 of 0x301A (0x04 to 0x24). The old
        // values return in reverse order, so 0x0018 is changed first and restored last.
        if (id == 38)
            EXPECT_EQ(writes, (std::vector<std::pair<mi_u32, mi_u32>>{
                                  {0x0018, 0x0002}, {0x301A, 0x0024}, {0x301A, 0x0004}, {0x0018, 0x0003}}));
        else
            EXPECT_TRUE(writes.empty());
        // A fresh rig for the next part. After the last round SetUp runs once more, so that the
        // framework's own TearDown finds something to take down.
        TearDown();
        SetUp();
    }
}

// The part whose fuses show only in a test image: bit j is pixel 1144 + j
// above 900. The transport tells how many bytes the grab delivered.
mi_u32 gDelivered;

// The fake grab paints the same image in both rounds, and only the reported byte count differs.
// Pixels take two bytes, so the fuse bits lie in bytes 2288 to 2415. A count of 2000 ends before
// them and the call must fail, even though the buffer holds the right bits; a count of 0 must not
// be taken as a short frame.
TEST_F(FuseRig, TestImageFusesAreReadOnlyFromDeliveredPixels)
{
    for (mi_u32 delivered : {0u, 2000u}) {
        part(7, "", {{0x20, 0x0011}});
        cam->sensor->version = 3;
        // A global, because the callbacks below capture nothing.
        gDelivered = delivered;
        cam->grabFrame = [](_mi_camera_t *, unsigned char *buffer, mi_u32 size) {
            const uint64_t v = 0xA29430798281E240ull;
            for (int j = 0; j < 64 && (1144u + 64) * 2 <= size; ++j) {
                // 1000 lies above the threshold of 900 and 100 below it, so each pixel reads as
                // one clear bit.
                const unsigned pixel = (v >> j) & 1 ? 1000 : 100;
                buffer[(1144 + j) * 2] = pixel & 0xFF;
                buffer[(1144 + j) * 2 + 1] = static_cast<unsigned char>(pixel >> 8);
            }
            return 0;
        };
        cam->getFrameData = [](_mi_camera_t *, _mi_frame_data_t *data) {
            data->data[2] = gDelivered;
            return 0;
        };
        int32_t ran = -1;
        EXPECT_EQ(report(0, 0, &ran), delivered ? "Could not grab a frame\r\n" : kSmiaReport);
        EXPECT_EQ(ran, delivered ? 0 : 1);
        // The register must have its old value after the failed grab as well.
        EXPECT_EQ(deviceReg(0x20), 0x0011u);
        TearDown();
        SetUp();
    }
}

} // namespace
