// Sensor identification against the probe_sensors folder: five fictional
// descriptions sharing the chip version 0x2A10, three with 16-bit and two
// with 8-bit register addresses.
#include "probe_fixture.h"
#include "temp_folder.h"

#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_regcache.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sys/stat.h>

namespace {

const mi_u32 kVersion = 0x2A10;

// What the bus holds: registers by ship address; addresses absent from the
// bus answer NACK.
struct IdCase {
    const char *name;
    std::map<mi_u32, std::map<uint32_t, uint32_t>> devices;
    const char *sensor; // expected part name, null: no match
    int pass;           // first pass that finds it (1..3)
    const char *partNumber;
    const char *variant;
};

void PrintTo(const IdCase &c, std::ostream *os)
{
    *os << c.name;
}

// SetUp marks as absent those of these addresses that a case leaves out. A ship address used by a
// new description has to be listed here too, or SetUp will not mark it.
const std::set<mi_u32> kBusAddresses = {0x20, 0x30, 0x48, 0x50};

// Registers of a 16-bit part: version at 0x3000, variant at 0x3002 and at most one more.
// sensor16(1, 0x3004, 0x0041) gives 0x3000 = 0x2A10, 0x3002 = 1 and 0x3004 = 0x41. Address 0
// stands for no extra register.
std::map<uint32_t, uint32_t> sensor16(uint32_t variant, uint32_t extraAddr = 0, uint32_t extraValue = 0)
{
    std::map<uint32_t, uint32_t> regs{{0x3000, kVersion}, {0x3002, variant}};
    if (extraAddr)
        regs[extraAddr] = extraValue;
    return regs;
}

// Neighbouring rows differ in one value to show what decides: 0x3004 holding 0x41 or 0x42 changes
// the part number, 0x3012 holding 0x50 or 0x70 decides whether NV1150 matches, and the companion
// at 0x50 has to answer 0x1234 for NV1140. The first field becomes part of the test name, so it
// has to be unique and free of spaces and punctuation.
const IdCase kIdCases[] = {
    {"MonoPartRule", {{0x20, sensor16(1, 0x3004, 0x0041)}}, "NV1110", 1, "NV1110-MA", ""},
    {"MonoFallBackPart", {{0x20, sensor16(1, 0x3004, 0x0042)}}, "NV1110", 1, "NV1110-MB", ""},
    {"ColourFirstAlternative", {{0x30, sensor16(2)}}, "NV1120", 1, "", ""},
    {"ColourSecondAlternative", {{0x30, sensor16(3)}}, "NV1120", 1, "", "NV1120-P3"},
    {"FuseRevision", {{0x20, sensor16(5, 0x3012, 0x0050)}}, "NV1150", 1, "", ""},
    {"FuseRevisionOff", {{0x20, sensor16(5, 0x3012, 0x0070)}}, nullptr, 0, "", ""},
    {"UnknownVariant", {{0x20, sensor16(9)}}, nullptr, 0, "", ""},
    {"Plain8Bit", {{0x48, {{0x00, kVersion}}}}, "NV1130", 2, "", ""},
    {"Soc8Bit", {{0x48, {{0x00, kVersion}}}, {0x50, {{0x00, 0x1234}}}}, "NV1140", 3, "", ""},
    {"Soc8BitWrongCompanion", {{0x48, {{0x00, kVersion}}}, {0x50, {{0x00, 0x1235}}}}, nullptr, 0, "", ""},
    {"OtherVersion", {{0x20, {{0x3000, 0x2A11}, {0x3002, 1}}}}, nullptr, 0, "", ""},
    {"EmptyBus", {}, nullptr, 0, "", ""},
};

class Identify : public ProbeCameraTest, public ::testing::WithParamInterface<IdCase> {
  protected:
    void SetUp() override
    {
        ProbeCameraTest::SetUp();
        for (mi_u32 ship : kBusAddresses)
            if (!GetParam().devices.count(ship))
                bus.absent.insert(ship);
        for (const auto &[ship, regs] : GetParam().devices)
            bus.device(ship) = regs;
    }
    std::string folder() const { return data("probe_sensors"); }
    // Runs a single pass, n from 1 to 3, so a test can tell which one finds the sensor. In the
    // cases the 16-bit parts fall to pass 1, the plain 8-bit part to pass 2 and the 8-bit part
    // with a companion chip to pass 3.
    int pass(int n)
    {
        static const struct {
            const char *want;
            int flag;
            mi_u32 size;
        } passes[] = {{nullptr, 0, 16}, {"SOC", 1, 8}, {"SOC", 0, 8}};
        // _findMatch is called directly here, so the test supplies the description itself. It is
        // zeroed, made once and shared by the later passes.
        if (!cam->sensor)
            cam->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
        const auto &p = passes[n - 1];
        return _findMatch(cam, folder().c_str(), p.want, p.flag, p.size);
    }
};

TEST_P(Identify, PicksTheDescriptionInItsPass)
{
    const IdCase &c = GetParam();
    int found = 0;
    for (int n = 1; n <= 3 && !found; ++n)
        if (pass(n) == MI_CAMERA_SUCCESS)
            found = n;
    EXPECT_EQ(found, c.pass);
    if (c.sensor) {
        EXPECT_STREQ(cam->sensor->sensor_name, c.sensor);
    }
}

TEST_P(Identify, GetSensorAnswersAndKeepsTheMatch)
{
    const IdCase &c = GetParam();
    int rc = _getSensor(cam, folder().c_str());
    if (!c.sensor) {
        EXPECT_EQ(rc, MI_SENSOR_DOES_NOT_MATCH);
        EXPECT_EQ(cam->sensor, nullptr) << "a failed search frees the description";
        return;
    }
    // Ends the test on failure, because the lines below read through cam->sensor, which a failed
    // search leaves null.
    ASSERT_EQ(rc, MI_CAMERA_SUCCESS);
    EXPECT_STREQ(cam->sensor->sensor_name, c.sensor);
    EXPECT_STREQ(cam->sensor->part_number, c.partNumber);
    EXPECT_STREQ(cam->sensor->product_variant, c.variant);
    EXPECT_TRUE(c.devices.count(cam->sensor->ship_addr)) << "the ship address is the one that answered";
    EXPECT_GT(cam->sensor->num_regs, 0u);
}

INSTANTIATE_TEST_SUITE_P(ProbeSensors, Identify, ::testing::ValuesIn(kIdCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the search as a whole ----------------------------------------------------------------

class SensorSearch : public ProbeCameraTest {
  protected:
    // Leaves NV1140 as the matching part. It is found in the third pass, so a full search has to
    // get through the two passes before it.
    void onlyThe8BitSocSensor()
    {
        bus.absent = {0x20, 0x30};
        bus.device(0x48) = {{0x00, kVersion}};
        bus.device(0x50) = {{0x00, 0x1234}};
    }
    int search(const std::string &path) { return _getSensor(cam, path.c_str()); }
};

TEST_F(SensorSearch, NackedAddressIsNotReadAgainAndTheSetEmptiesOnMatch)
{
    onlyThe8BitSocSensor();
    mi_u32 retries = 0;
    // The count is read from the camera because an address that NACKs is tried once plus this many
    // retries. With 2 retries the expected count is 3, where reads by three descriptions would
    // give 9.
    ASSERT_EQ(_GetMode(cam, MI_NACK_RETRIES, &retries), MI_CAMERA_SUCCESS);
    ASSERT_EQ(search(data("probe_sensors")), MI_CAMERA_SUCCESS);
    EXPECT_STREQ(cam->sensor->sensor_name, "NV1140");
    // Three 16-bit descriptions list both addresses; only the first reads them.
    EXPECT_EQ(bus.attempts[0x30], static_cast<int>(retries + 1));
    EXPECT_EQ(bus.attempts[0x20], static_cast<int>(retries + 1));
    // Both addresses gave a NACK during this search, yet neither counts as unused once a match is
    // found.
    EXPECT_FALSE(_unusedBase(cam, 0x30));
    EXPECT_FALSE(_unusedBase(cam, 0x20));
}

TEST_F(SensorSearch, FolderOfOnly8BitDescriptionsIsFoundAfterTheFirstPass)
{
    TempFolder dir;
    for (const char *name : {"nv1130_plain8.sdat", "nv1140_soc8.sdat"})
        std::filesystem::copy_file(data("probe_sensors/") + name, dir.path() + "/" + name);
    bus.absent = {0x50};
    bus.device(0x48) = {{0x00, kVersion}};
    cam->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
    EXPECT_EQ(_findMatch(cam, dir.path().c_str(), nullptr, 0, 16), MI_SENSOR_DOES_NOT_MATCH);
    EXPECT_EQ(bus.attempts[0x48], 0) << "8-bit descriptions are turned away before any read in the first pass";
    ASSERT_EQ(search(dir.path()), MI_CAMERA_SUCCESS);
    EXPECT_STREQ(cam->sensor->sensor_name, "NV1130");
}

TEST_F(SensorSearch, CancelAnswers1AndRunsNoFurtherPass)
{
    onlyThe8BitSocSensor();
    bus.onAttempt = [](mi_u32) { mi_CancelProbe(); };
    EXPECT_EQ(search(data("probe_sensors")), MI_CAMERA_ERROR);
    EXPECT_EQ(bus.attempts.count(0x48), 0u) << "the passes for 8-bit descriptions never ran";
    EXPECT_EQ(cam->sensor, nullptr);
    // The flag is global and outlives the test. Left set, it would end the searches of later tests
    // in the same process, as CancelBeforeTheSearchReadsNothing shows.
    g_cancel_all_probes = 0;
}

TEST_F(SensorSearch, CancelBeforeTheSearchReadsNothing)
{
    mi_CancelProbe();
    EXPECT_EQ(search(data("probe_sensors")), MI_CAMERA_ERROR);
    EXPECT_TRUE(bus.attempts.empty());
    g_cancel_all_probes = 0;
}

TEST_F(SensorSearch, VersionStepWritesAndPutsTheOldValueBack)
{
    bus.absent = {0x30, 0x48, 0x50};
    bus.device(0x20) = sensor16(5, 0x3012, 0x0060);
    // Starts from a non-zero value so that putting it back can be told from writing zero. The step
    // sets bit 0, giving 0x8001, and 0x8000 is written afterwards; the comparison checks both
    // order and number of writes.
    bus.device(0x20)[0x3010] = 0x8000;
    ASSERT_EQ(search(data("probe_sensors")), MI_CAMERA_SUCCESS);
    EXPECT_STREQ(cam->sensor->sensor_name, "NV1150");
    std::vector<mi_u32> writes;
    for (const SimBusOp &op : bus.fake.log)
        if (op.op == 'W' && op.addr == 0x3010)
            writes.push_back(op.value);
    EXPECT_EQ(writes, (std::vector<mi_u32>{0x8001, 0x8000}));
}

// The fused sensor's description with its write step turned into a wait.
std::string waiting_description(const std::string &time)
{
    std::ifstream in(std::string(VISTREL_TEST_DATA) + "/probe_sensors/nv1150_fused.sdat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string step = "VERSION_REG_WRITE = FUSE_CTRL, 0x0001, 1";
    // If the step's text is not in the file, find gives npos and replace throws, so the test fails
    // instead of running on an unchanged description.
    text.replace(text.find(step), step.size(), "VERSION_REG_WAITFOR = FUSE_CTRL, 0x0001, 1, " + time);
    return text;
}

class HostileWaitTime : public SensorSearch, public ::testing::WithParamInterface<const char *> {};

TEST_P(HostileWaitTime, IsABadValueAndNeverAWrite)
{
    TempFolder dir;
    std::string path = dir.write("nv1150_wait.sdat", waiting_description(GetParam()));
    // Parsed directly first, to see the error code and that no step was kept. The description is
    // then freed so that the folder search starts without it.
    ASSERT_EQ(mi_ParseSensorFile(cam, path.c_str(), nullptr), MI_CHIP_DESC_ERROR);
    EXPECT_EQ(cam->context->alternatives[0].numSteps, 0u);
    _freeSensor(cam);
    bus.absent = {0x30, 0x48, 0x50};
    bus.device(0x20) = sensor16(5, 0x3012, 0x0050);
    EXPECT_EQ(search(dir.path()), MI_SENSOR_DOES_NOT_MATCH);
    for (const SimBusOp &op : bus.fake.log)
        EXPECT_NE(op.op, 'W') << "write to " << op.addr;
}

// The times are text because they go into the file as written. 2147483647 is refused, while the
// next test relies on 2147483646, one less, being accepted.
INSTANTIATE_TEST_SUITE_P(Times, HostileWaitTime, ::testing::Values("2147483647", "4294967295", "-1"));

TEST_F(SensorSearch, CancelEndsALongWaitWithinAPoll)
{
    TempFolder dir;
    dir.write("nv1150_wait.sdat", waiting_description("2147483646"));
    bus.absent = {0x30, 0x48, 0x50};
    bus.device(0x20) = sensor16(5, 0x3012, 0x0050); // the fuse control never shows 1
    FakeTransport &fake = bus.fake;
    // Runs on each bus attempt and cancels once the log holds three reads of 0x3010. A poll
    // already under way may still add a fourth, hence the limit of 4 below.
    bus.onAttempt = [&fake](mi_u32) {
        if (fake.count(0x20, 0x3010, 'R') >= 3)
            mi_CancelProbe();
    };
    EXPECT_EQ(search(dir.path()), MI_CAMERA_ERROR) << "the cancelled search answers 1";
    EXPECT_LE(fake.count(0x20, 0x3010, 'R'), 4) << "one poll at most after the cancel";
    EXPECT_EQ(fake.count(0x20, 0x3010, 'W'), 0);
    g_cancel_all_probes = 0;
}

TEST_F(SensorSearch, NamedFileIsParsedWithoutChipCheck)
{
    bus.absent = {0x20, 0x30, 0x48, 0x50};
    // No address answers, so success without a single attempt shows that naming a file instead of
    // a folder skips the chip check.
    ASSERT_EQ(search(data("probe_sensors/nv1110_mono.sdat")), MI_CAMERA_SUCCESS);
    EXPECT_STREQ(cam->sensor->sensor_name, "NV1110");
    EXPECT_TRUE(bus.attempts.empty());
}

TEST_F(SensorSearch, BadPathsAnswerTheirCodes)
{
    TempFolder dir;
    // Has no [CHIP_DESCRIPTOR] section, so a named file fails with the parse code. A missing or
    // empty folder answers "no match" instead.
    std::string broken = dir.write("broken.sdat", "[REGISTERS]\n[END]\n");
    EXPECT_EQ(search(broken), MI_SENSOR_FILE_PARSE_ERROR);
    EXPECT_EQ(cam->sensor, nullptr);
    EXPECT_EQ(search(dir.path() + "/missing"), MI_SENSOR_DOES_NOT_MATCH);
    TempFolder empty;
    EXPECT_EQ(search(empty.path()), MI_SENSOR_DOES_NOT_MATCH);
    EXPECT_EQ(_getSensor(cam, ""), MI_CAMERA_SUCCESS);
    EXPECT_EQ(_getSensor(cam, nullptr), MI_CAMERA_SUCCESS);
    cam->readSensorRegisters = nullptr;
    EXPECT_EQ(search(data("probe_sensors")), MI_CAMERA_ERROR);
}

TEST_F(SensorSearch, HostileFilesAreSkipped)
{
    TempFolder dir;
    dir.write("a_long.sdat", std::string(100000, 'x'));
    // The length is given because of the NUL bytes: read as a plain C string, the literal would
    // end at its first byte. The 22 includes the literal's own terminator.
    dir.write("b_binary.sdat", std::string("\0\xFF[CHIP_DESCRIPTOR]\n\0", 22));
    dir.write("c_half.sdat", "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1130\"\nSHIP_BASE_ADDRESS = (0x48,");
    // Opening a pipe for reading normally blocks until a writer appears, so a search that tried it
    // here would hang.
    ASSERT_EQ(mkfifo((dir.path() + "/c_pipe.sdat").c_str(), 0600), 0) << "a pipe no one writes";
    std::filesystem::create_directory(dir.path() + "/c_folder.sdat");
    std::filesystem::copy_file(data("probe_sensors/nv1130_plain8.sdat"), dir.path() + "/d_good.sdat");
    bus.absent = {0x50};
    bus.device(0x48) = {{0x00, kVersion}};
    ASSERT_EQ(search(dir.path()), MI_CAMERA_SUCCESS);
    EXPECT_STREQ(cam->sensor->sensor_name, "NV1130");
}

// ---- ship address re-detection ----------------------------------------------------------------

TEST_F(SensorSearch, DetectBaseAddrFindsTheAnsweringAddress)
{
    bus.absent = {0x30, 0x48, 0x50};
    bus.device(0x20) = sensor16(1);
    ASSERT_EQ(search(data("probe_sensors")), MI_CAMERA_SUCCESS);
    cam->sensor->ship_addr = 0x30;
    EXPECT_EQ(mi_DetectSensorBaseAddr(cam), MI_CAMERA_SUCCESS);
    EXPECT_EQ(cam->sensor->ship_addr, 0x20u);
    // Now no address answers with the expected version: 0x20 holds 0x1111 and the others are
    // absent.
    bus.device(0x20)[0x3000] = 0x1111;
    EXPECT_EQ(mi_DetectSensorBaseAddr(cam), MI_CAMERA_ERROR);
    EXPECT_EQ(cam->sensor->ship_addr, 0x20u) << "the old address is put back";
}

} // namespace
