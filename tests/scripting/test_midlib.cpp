#include "midlib_rig.h"
#include "temp_folder.h"
#include "without_file_override.h"

#include "devicelib/mi_mcustyle.h"
#include "devicelib/mi_modes.h"
#include "transport/imagefile/bmp_util.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A script that must run, and the device word it leaves (0 when none is checked).
struct RoadCase {
    const char *name;
    const char *script;
    mi_u32 ship, addr, value;
};

class MidlibRoad : public MidlibRig, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(MidlibRoad, ReachesTheDevice)
{
    const RoadCase &c = GetParam();
    EXPECT_EQ(run(c.script), "");
    if (c.ship) {
        EXPECT_EQ(bus.devices[c.ship][c.addr], c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, MidlibRoad,
    ::testing::Values(
        RoadCase{"ReadValue", "assert reg.GAIN.value == 0x10 and int(reg.GAIN) == 0x10", 0, 0, 0},
        RoadCase{"WriteValue", "reg.GAIN.value = 0x20", 0x30, 0x3010, 0x20},
        RoadCase{"SetAssigns", "reg.gain = 0x21", 0x30, 0x3010, 0x21},
        RoadCase{"ReadField", "assert reg.CTRL.MODE.value == 3", 0, 0, 0},
        RoadCase{"WriteField", "reg.CTRL.MODE = 0xA", 0x30, 0x3012, 0x12A4},
        RoadCase{"WideFieldValueCut", "reg.CTRL.MODE = 0x1F", 0x30, 0x3012, 0x12F4},
        RoadCase{"BurstRead", "assert reg.GAIN.burst_read(2) == [0x10, 0x1234]", 0, 0, 0},
        RoadCase{"BurstReadNone", "assert reg.GAIN.burst_read(0) == []", 0, 0, 0},
        RoadCase{"ChipRead", "assert midlib.Camera().chip(0).reg.FPGA_CTRL.value == 0x55", 0, 0, 0},
        RoadCase{"ChipByName", "midlib.Camera().chip('fostrelboard').reg.FPGA_CTRL = 7", 0x64, 0x10, 7},
        RoadCase{"FloatByType", "reg.FGAIN.float_value = 1.5", 0x30, 0x3024, 0x180},
        RoadCase{"FloatTruncated", "reg.FGAIN.value = 1.5", 0x30, 0x3024, 1},
        RoadCase{"CallWrites", "reg.GAIN(5)", 0x30, 0x3010, 5},
        RoadCase{"IterateSet", "assert [r.symbol for r in reg] == ['GAIN', 'CTRL', 'WONLY', 'RONLY', 'FGAIN', "
                               "'IND_REG'] and reg.num_regs == 6",
                 0, 0, 0},
        RoadCase{"IterateRegister", "assert [b.name for b in reg.CTRL] == ['MODE', 'dup', 'DUP']", 0, 0, 0},
        RoadCase{"CaseTwins", "assert reg.CTRL.DUP.mask == 3 and reg.CTRL.bitfield('DUP').mask == 3 and "
                              "midlib.Bitfield(reg.CTRL, symbol='dup').mask == 0xC",
                 0, 0, 0},
        RoadCase{"AdHocField", "b = midlib.Bitfield(reg.CTRL, mask=0x0F00)\nassert (b.symbol, b.rw, b.value) == "
                               "('', 1, 2)",
                 0, 0, 0},
        RoadCase{"FieldDefault", "assert midlib.Bitfield(reg.CTRL, mask=0x0C).default == 3", 0, 0, 0},
        RoadCase{"EntryAtAddress", "r = midlib.Register(parent=reg, addr=0x3010)\nassert r.symbol == 'GAIN'", 0, 0,
                 0},
        RoadCase{"OwnRecord", "r = midlib.Register(parent=reg, addr=0x3000)\nassert (r.symbol, r.mask, r.rw) == "
                              "('', 0xFFFF, 1)",
                 0, 0, 0},
        RoadCase{"NarrowVariable", "assert reg.var(3, 0x10, 8).mask == 0xFF and reg.var(3, 0x10).mask == 0xFFFF",
                 0, 0, 0},
        RoadCase{"WideRegister", "r = reg.reg(0x3000, 32)\nassert (r.span, r.mask) == (2, 0xFFFFFFFF)", 0, 0, 0},
        RoadCase{"FarRegister", "r = midlib.Register(addr=0x10, addr_type='far1', far_ship_addr=0x6C)\n"
                                "assert (r.far_ship_addr, r.ship_addr, r.addr_type) == (0x6C, 0x30, 'FAR1')",
                 0, 0, 0},
        RoadCase{"CacheModeNames", "c = midlib.Camera()\nassert c.use_reg_cache == c.Mi_Use_Reg_Cache == "
                                   "c.MI_USE_REG_CACHE == c.getmode(3)",
                 0, 0, 0},
        RoadCase{"PromUnknownType", "assert midlib.Camera().load_prom(0xA0, 'XYZ') is False", 0, 0, 0},
        RoadCase{"SubclassKeepsAttributes", "class R(midlib.Register):\n  pass\nr = R(parent=reg, index=0)\n"
                                            "r.extra = 5\nassert (r.extra, r.symbol) == (5, 'GAIN')",
                 0, 0, 0},
        RoadCase{"SensorWrap", "assert midlib.Sensor(cameranum=5).name == 'NV1010'", 0, 0, 0},
        RoadCase{"SameShipAddress", "s = midlib.Sensor()\ns.ship_addr = 0x30\nassert s.ship_addr == 0x30", 0, 0,
                 0},
        RoadCase{"Aliases", "assert 'pallet3' in globals() and 'fostrel' in globals() and 'kirvan' in globals()\n"
                            "assert 'tormul' not in globals() and 'quarry' not in globals()\n"
                            "assert apbase.num_cameras == 1 and midlib.num_cameras == 1",
                 0, 0, 0}),
    [](const ::testing::TestParamInfo<RoadCase> &info) { return std::string(info.param.name); });

// A script that must fail with this text in its error.
struct RefusalCase {
    const char *name;
    const char *script;
    const char *error;
    friend void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }
};

class MidlibRefusal : public MidlibRig, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MidlibRefusal, RaisesTheError)
{
    const RefusalCase &c = GetParam();
    std::string err = run(c.script);
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    EXPECT_EQ(err.find('%'), std::string::npos) << "a format directive left in: " << err;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, MidlibRefusal,
    ::testing::Values(
        RefusalCase{"WriteOnly", "reg.WONLY.value", "Attempting to read a write-only register"},
        RefusalCase{"ReadOnly", "reg.RONLY.value = 1", "Attempting to write to a read-only register"},
        RefusalCase{"BadValue", "reg.GAIN.value = 'x'", "Need a numeric value or list of values"},
        RefusalCase{"BadListItem", "reg.GAIN.value = [1, 'x']", "An item in the list is not a numeric value"},
        RefusalCase{"IndirectBurst", "reg.IND_REG.value = [1, 2]", "Burst write isn't supported"},
        RefusalCase{"FarBurstRead", "midlib.Register(addr=0x10, far_ship_addr=0x6C).burst_read(2)",
                    "Burst read isn't supported"},
        RefusalCase{"FarBurstWrite", "midlib.Register(addr=0x10, far_ship_addr=0x6C).value = [1, 2]",
                    "Burst write isn't supported"},
        RefusalCase{"LongBurst", "reg.GAIN.burst_read(65536)", "Suspiciously long burst read"},
        RefusalCase{"NegativeBurst", "reg.GAIN.burst_read(-1)", "Suspiciously long burst read"},
        RefusalCase{"TextBurst", "reg.GAIN.burst_read('4')", "Argument must be an integer"},
        RefusalCase{"NextCameraMissing", "midlib.Camera(1)", "No camera device"},
        RefusalCase{"NegativeCamera", "midlib.Camera(-5)", "No camera device"},
        RefusalCase{"CameraOfNoKind", "midlib.Camera(1.5)", "No camera device"},
        RefusalCase{"GpioHasNoName", "midlib.Camera().mi_gpio", "AttributeError"},
        RefusalCase{"PromAddressZero", "midlib.Camera().load_prom(0, 'PGA')", "ValueError"},
        RefusalCase{"ChipIndex", "midlib.Camera().chip(2)", "Index out of range"},
        RefusalCase{"ChipName", "midlib.Camera().chip('nothing')", "Undefined chip name"},
        RefusalCase{"ChipNoWrap", "midlib.Chip(cameranum=5, index=0)", "Not a device"},
        RefusalCase{"UnknownRegister", "reg.NOPE", "Couldn't find register NOPE"},
        RefusalCase{"UnknownSymbol", "midlib.Register(parent=reg, symbol='NOPE')", "No such register"},
        RefusalCase{"BitfieldNeedsKey", "midlib.Bitfield(reg.CTRL)", "Bitfield constructor needs keyword"},
        RefusalCase{"BitfieldPastEnd", "midlib.Bitfield(reg.CTRL, index=3)", "No such bitfield"},
        RefusalCase{"DescriptionMaskFixed", "reg.GAIN.mask = 1", "Can't set the attribute"},
        RefusalCase{"IteratorNotMade", "midlib.RegisterIter()", "TypeError"},
        RefusalCase{"SkippedInit", "class R(midlib.Register):\n  def __init__(self):\n    pass\nR().value",
                    "No camera device"},
        RefusalCase{"SensorField", "midlib.Sensor().width = 3", "Cannot change this sensor attribute"},
        RefusalCase{"SensorAddressText", "midlib.Sensor().base_addr = 'x'", "Need an integer value"},
        RefusalCase{"SensorAddressWiderThan32Bits", "midlib.Sensor().ship_addr = 2**32 + 0x30", "OverflowError"},
        RefusalCase{"CameraModeWiderThan32Bits", "midlib.Camera().MI_GRABFRAME_TIMEOUT = 2**32 + 5000",
                    "OverflowError"},
        RefusalCase{"AccessWiderThan32Bits", "reg.GAIN.rw = 2**32 + 1", "OverflowError"},
        RefusalCase{"NegativeBitfieldMask", "reg.CTRL.bitfield(-1)", "ValueError"},
        RefusalCase{"BitfieldMaskWiderThan32Bits", "reg.CTRL.bitfield(2**32)", "OverflowError"},
        RefusalCase{"SensorMisspeltName", "midlib.Sensor().pixel_bytes", "AttributeError"},
        RefusalCase{"ChipFixed", "midlib.Camera().chip(0).name = 'x'", "Cannot change chip attributes"},
        RefusalCase{"CameraNamesTheUnknownAttribute", "midlib.Camera().transport",
                    "AttributeError: 'Camera' object has no attribute 'transport'"},
        RefusalCase{"SensorNamesTheUnknownAttribute", "midlib.Sensor().pixel_bytes",
                    "AttributeError: 'Sensor' object has no attribute 'pixel_bytes'"},
        RefusalCase{"ChipNamesTheUnknownAttribute", "midlib.Camera().chip(0).lanes",
                    "AttributeError: 'Chip' object has no attribute 'lanes'"}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

using MidlibHost = MidlibRig;

TEST_F(MidlibHost, ListGoesOutAsOneBurstWithItsTrace)
{
    useHost();
    ASSERT_EQ(run("reg.GAIN = [1, 2, 3]"), "");
    EXPECT_EQ(g_hostCalls.calls, std::vector<std::string>{"burst 12304 16 3"});
    EXPECT_EQ(g_hostCalls.traces, std::vector<std::string>{"// reg.GAIN = [ 0x1, 0x2, 0x3 ]"});
    EXPECT_EQ(g_hostCalls.begins, 1);
    EXPECT_EQ(g_hostCalls.ends, 1);
}

TEST_F(MidlibHost, FieldWriteReadsUncachedAndTracesOnce)
{
    useHost();
    ASSERT_EQ(run("reg.CTRL.MODE = 0xA\nmidlib.Bitfield(reg.CTRL, mask=0x0F00).value = 1"), "");
    std::vector<std::string> calls = {"get CTRL uncached", "set CTRL 4772", "get CTRL uncached", "set CTRL 4404"};
    EXPECT_EQ(g_hostCalls.calls, calls);
    std::vector<std::string> traces = {"// reg.CTRL.MODE = 0xA", "// reg.CTRL.bitfield(0xF00).value = 0x1"};
    EXPECT_EQ(g_hostCalls.traces, traces);
    EXPECT_EQ(g_hostCalls.begins, g_hostCalls.ends);
}

TEST_F(MidlibHost, NologEmptyListAndLongListTraces)
{
    useHost();
    ASSERT_EQ(run("reg.GAIN.value_nolog = 7\nreg.GAIN = []\nreg.GAIN = list(range(400))"), "");
    ASSERT_EQ(g_hostCalls.traces.size(), 1u);
    EXPECT_LE(g_hostCalls.traces[0].size(), 600u);
    EXPECT_EQ(g_hostCalls.traces[0].substr(g_hostCalls.traces[0].size() - 2), " ]");
    EXPECT_EQ(g_hostCalls.calls.front(), "set GAIN 7");
    EXPECT_EQ(g_hostCalls.calls.size(), 2u);
}

TEST_F(MidlibRig, ListWithoutHostIsOneSensorBurst)
{
    bus.clearLog();
    ASSERT_EQ(run("reg.GAIN = [1, 2, 3]"), "");
    EXPECT_EQ(bus.log.size(), 3u);
    EXPECT_EQ(device(0x3014), 3u);
}

TEST_F(MidlibRig, NackNamesTheRoadsAddressAndRestoresModes)
{
    mi_u32 addrSize = 0, dataSize = 0, cache = 0;
    mi_getMode(cam, MI_REG_ADDR_SIZE, &addrSize);
    mi_getMode(cam, MI_REG_DATA_SIZE, &dataSize);
    mi_getMode(cam, MI_USE_REG_CACHE, &cache);
    bus.nackForever = true;
    std::string err = run("reg.GAIN.uncached_value");
    EXPECT_NE(err.find("NACK error reading from device address 0x30"), std::string::npos) << err;
    EXPECT_NE(run("midlib.Camera().chip(0).reg.FPGA_CTRL.value").find("device address 0x64"), std::string::npos);
    EXPECT_NE(run("midlib.Register(parent=reg, addr=0x10, ship_addr=0x48).value = 1").find("address 0x48"),
              std::string::npos);
    err = run("midlib.Register(addr=0x10, far_ship_addr=0x6C).value");
    EXPECT_NE(err.find("address 0x6C"), std::string::npos) << err;
    mi_u32 after = 0;
    mi_getMode(cam, MI_REG_ADDR_SIZE, &after);
    EXPECT_EQ(after, addrSize);
    mi_getMode(cam, MI_REG_DATA_SIZE, &after);
    EXPECT_EQ(after, dataSize);
    mi_getMode(cam, MI_USE_REG_CACHE, &after);
    EXPECT_EQ(after, cache);
}

TEST_F(MidlibRig, CameraCountsFromTheCurrentOne)
{
    _mi_camera_t *second = make_test_camera(), *third = make_test_camera();
    snprintf(cam->product_name, sizeof cam->product_name, "first");
    snprintf(second->product_name, sizeof second->product_name, "second");
    cameras[1] = second;
    cameras[2] = third;
    host.set_pCameras(cameras, 3, 2);
    output.writes.clear(); // the current camera has no sensor to bind reg to
    EXPECT_EQ(run("assert midlib.Camera(1).name == 'first' and midlib.Camera(2).name == 'second'"), "");
    host.set_pCameras(cameras, 0, 0);
    EXPECT_NE(run("midlib.Camera()").find("No camera device"), std::string::npos);
    host.set_pCameras(cameras, 1, 0);
    free_test_camera(second);
    free_test_camera(third);
}

TEST_F(MidlibRig, ObjectsOfAnOldListAreRefused)
{
    ASSERT_EQ(run("keep = reg.GAIN\nkeepset = reg"), "");
    host.set_pCameras(cameras, 0, 0);
    EXPECT_NE(run("keep.value").find("No camera device"), std::string::npos);
    EXPECT_NE(run("keepset.GAIN").find("No camera device"), std::string::npos);
}

TEST_F(MidlibRig, RegisterPastAShortenedDescription)
{
    ASSERT_EQ(run("keep = midlib.Register(parent=reg, index=5)"), "");
    cam->sensor->num_regs = 2;
    EXPECT_NE(run("keep.value").find("No such register"), std::string::npos);
    cam->sensor->num_regs = 6;
}

TEST_F(MidlibRig, CameraFromAFileOutlivesItsObject)
{
    std::string path = write("own.sdat", kMidlibSensor);
    EXPECT_EQ(run("v = midlib.Camera('" + path + "').sensor.reg.GAIN.value\nr = midlib.Camera('" + path +
                  "').sensor.reg.CTRL\nimport gc\ngc.collect()\nassert r.symbol == 'CTRL'\ndel r"),
              "");
}

TEST_F(MidlibRig, GpioCarriesThePinAndState)
{
    static mi_u32 s_mode = 0, s_value = 0;
    cam->setMode = [](_mi_camera_t *, int mode, mi_u32 value) {
        s_mode = static_cast<mi_u32>(mode);
        s_value = value;
        return 0;
    };
    EXPECT_EQ(run("midlib.Camera().setgpio(2, 3)"), "");
    EXPECT_EQ(s_mode, 64u);
    EXPECT_EQ(s_value, 0x203u);
    cam->setMode = nullptr;
}

} // namespace

namespace {

TEST_F(MidlibRig, ApbaseCarriesTheSameTypesAndConstants)
{
    EXPECT_EQ(run("assert apbase.Register is midlib.Register and apbase.Camera is midlib.Camera\n"
                  "assert apbase.MI_PALLET_3 == 4110 and apbase.MI_I2C_NACK_ERROR == 12"),
              "");
}

TEST_F(MidlibRig, GrabOnAFileCameraGivesItsFrame)
{
    std::string path = write("grab.sdat", kMidlibSensor);
    EXPECT_EQ(run("rc, data = midlib.Camera('" + path + "').grab_frame()\n"
                  "s = midlib.Camera('" + path + "').sensor\n"
                  "assert rc == 1 and len(data) == s.width * s.height * s.pixel_byes and not any(data)"),
              "");
}

// The host's by-address slot serves registers that the description lacks.
TEST_F(MidlibHost, OwnRecordsGoThroughTheAddressSlots)
{
    useHost();
    static std::vector<std::string> s_calls;
    s_calls.clear();
    state.GetRegisterAddr = [](void *, int type, unsigned, unsigned address, int bits, int cached) {
        s_calls.push_back("get " + std::to_string(type) + " " + std::to_string(address) + " " +
                          std::to_string(bits) + " " + std::to_string(cached));
        return 7u;
    };
    state.SetRegisterAddr = [](void *, int type, unsigned, unsigned address, int bits, unsigned value) {
        s_calls.push_back("set " + std::to_string(type) + " " + std::to_string(address) + " " +
                          std::to_string(bits) + " " + std::to_string(value));
        return 0;
    };
    ASSERT_EQ(run("r = reg.reg(0x3000)\nassert r.uncached_value == 7\nr.value = 9"), "");
    std::vector<std::string> calls = {"get 0 12288 16 0", "set 0 12288 16 9"};
    EXPECT_EQ(s_calls, calls);
    EXPECT_EQ(g_hostCalls.begins, 2);
    EXPECT_EQ(g_hostCalls.ends, 2);
}

} // namespace

namespace {

std::vector<std::string> g_playCalls;

// Moving the sensor pauses streaming and empties the cache; staying put does neither.
TEST_F(MidlibHost, ShipAddressMovesOnlyWhenItChanges)
{
    g_playCalls.clear();
    state.SetPlayState = [](void *, int request, int push) {
        g_playCalls.push_back("play " + std::to_string(request) + " " + std::to_string(push));
        return 0;
    };
    state.FormatChanged = [](void *) {
        g_playCalls.push_back("format");
        return 0;
    };
    ASSERT_EQ(run("s = midlib.Sensor()\ns.ship_addr = 0x30"), "");
    EXPECT_TRUE(g_playCalls.empty());
    ASSERT_EQ(run("s.base_addr = 0x32\nassert s.ship_addr == 0x32"), "");
    std::vector<std::string> calls = {"play 2 1", "format", "play 2 0"};
    EXPECT_EQ(g_playCalls, calls);
    cam->sensor->ship_addr = 0x30;
}

} // namespace

namespace {

// What the device library's command entry received.
struct CommandSeen {
    intptr_t words[7] = {};
    std::vector<unsigned char> data;
    int answer = 0;
};
CommandSeen g_command;

int record_command(_mi_camera_t *, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f,
                   intptr_t g)
{
    const intptr_t words[7] = {a, b, c, d, e, f, g};
    std::copy(words, words + 7, g_command.words);
    const auto *data = reinterpret_cast<const unsigned char *>(c);
    g_command.data.assign(data, data + b);
    *reinterpret_cast<unsigned *>(d) = 7;
    memcpy(reinterpret_cast<unsigned char *>(f), "ok", 2);
    *reinterpret_cast<unsigned *>(g) = 2;
    return g_command.answer;
}

TEST_F(MidlibRig, CommandWithoutAHostCarriesItsBuffersToTheDevice)
{
    g_command = CommandSeen{};
    cam->context->rawSendCommand = record_command;
    EXPECT_EQ(run("assert midlib.Camera().send_command(0x42, b'\\x01\\x02\\x03') == (7, bytearray(b'ok'))"), "");
    EXPECT_EQ(g_command.words[0], 0x42);
    EXPECT_EQ(g_command.words[4], 512);
    EXPECT_EQ(g_command.data, (std::vector<unsigned char>{1, 2, 3}));

    g_command.answer = MI_CAMERA_TIMEOUT;
    EXPECT_NE(run("midlib.Camera().send_command(1)").find("TimeoutError: Device didn't complete SendCommand()"),
              std::string::npos);
    g_command.answer = MI_CAMERA_ERROR;
    EXPECT_NE(run("midlib.Camera().send_command(1)").find("Error from midlib mi_sendCommand()"), std::string::npos);
    cam->context->rawSendCommand = nullptr;
}

mi_u32 g_frameWidth = 0, g_frameHeight = 0;

TEST_F(MidlibRig, StereoAndLsbModesRefreshTheDetectedFrameSize)
{
    cam->getMode = [](_mi_camera_t *c, int mode, mi_u32 *value) {
        if (mode != MI_DETECT_FRAME_SIZE)
            return _GetMode(c, mode, value);
        *value = 6u | 3u << 16;
        return 0;
    };
    cam->updateFrameSize = [](_mi_camera_t *, mi_u32 width, mi_u32 height, int, int) {
        g_frameWidth = width, g_frameHeight = height;
        return 0;
    };
    for (int mode : {MI_STEREO_MODE, MI_LSB_ALIGNED}) {
        g_frameWidth = g_frameHeight = 0;
        EXPECT_EQ(run("assert midlib.Camera().setmode(" + std::to_string(mode) + ", 1) == 1"), "");
        EXPECT_EQ(g_frameWidth, 6u) << mode;
        EXPECT_EQ(g_frameHeight, 3u) << mode;
    }
    g_frameWidth = 0;
    EXPECT_EQ(run("assert midlib.Camera().setmode(3, 0) == 0"), "");
    EXPECT_EQ(g_frameWidth, 0u) << "other modes leave the frame size alone";
    cam->getMode = nullptr;
    cam->updateFrameSize = nullptr;
}

std::vector<std::string> g_refreshed;

TEST_F(MidlibRig, RefreshGoesToTheHostOfThisCameraElseToTheLibrary)
{
    state.pCamera = cam;
    state.RefreshSensorFile = [](void *, const char *file) {
        g_refreshed.push_back(file ? file : "<none>");
        return 0;
    };
    g_refreshed.clear();
    EXPECT_EQ(run("midlib.Camera().refresh_sensor_file()\nmidlib.Camera().refresh_sensor_file('other.sdat')"), "");
    EXPECT_EQ(g_refreshed, (std::vector<std::string>{dir + "/nv.sdat", "other.sdat"}));

    state.pCamera = nullptr;
    write("nv.sdat", std::string(kMidlibSensor) + "[REGISTERS]\nLATER = {0x3030, CORE, 0xFFFF, RW, 0, \"\", \"\"}\n"
                                                  "[END]\n");
    EXPECT_EQ(run("midlib.Camera().refresh_sensor_file()\nassert reg.exists('LATER')"), "");
    EXPECT_EQ(g_refreshed.size(), 2u);
}

TEST_F(MidlibRig, FarBusProbeOpensEveryAddressOfASensorWithoutFarSensors)
{
    register_test_camera(cam, MI_TRANSPORT_USB);
    ASSERT_NE(cam->context->global, nullptr);
    mi_u32 *words = cam->context->global->farAccess;
    std::fill(words, words + 4, 0u);
    EXPECT_EQ(run("assert midlib.Camera().probe_far_bus() is None"), "");
    EXPECT_EQ(std::count(words, words + 4, 0xFFFFFFFFu), 4);
    clear_test_registry();
}

TEST_F(MidlibRig, SfrTakesAPageWhereVariablesArePaged)
{
    EXPECT_EQ(run("r = reg.sfr(0x20, 8)\nassert (r.addr, r.addr_type, r.mask) == (0x20, 'SFR', 0xFF)"), "");
    // a sensor with paged firmware variables reads sfr(page, address, bits)
    mi_u32 type = cam->sensor->sensor_type;
    cam->sensor->sensor_type = 55;
    ASSERT_EQ(mi_McuAddrStyle(cam), 55);
    EXPECT_EQ(run("r = reg.sfr(3, 0x20, 8)\nassert (r.addr, r.addr_type, r.mask) == (0x20, 'SFR', 0xFF)"), "");
    EXPECT_NE(run("reg.sfr(0x20)").find("TypeError"), std::string::npos);
    cam->sensor->sensor_type = type;
}

TEST_F(MidlibRig, LongDescriptionComesFromTheFileBesideTheDescription)
{
    write("nv.ldat", "<?xml version=\"1.0\"?>\n<sensor name=\"NV1010\"><registers><reg name=\"GAIN\">"
                     "<long_desc>Analogue gain, in sixteenths.</long_desc></reg></registers></sensor>\n");
    EXPECT_EQ(run("assert reg.GAIN.long_desc == 'Analogue gain, in sixteenths.'\n"
                  "assert reg.CTRL.long_desc == ''\n"
                  "assert midlib.Camera().chip(0).reg.FPGA_CTRL.long_desc == ''"),
              "");
}

} // namespace

namespace {

struct FileRefusal {
    const char *name;
    const char *fileName;
    const char *content; // null: the file is not there
    const char *reason;
    const char *linkTo = nullptr; // the file is a symbolic link to this name
    int error = 0;                // the reason is the system's text for this error
};

class MidlibFileRefusal : public MidlibRig, public ::testing::WithParamInterface<FileRefusal> {};

// Descriptions that are no well-formed XML: a parse error with the parser's
// words and line, never a sensor that does not match.
const std::string kCutInATag = file_text(VISTREL_TEST_DATA "/xml/broken_7_cut_in_tag.xsdat");
const std::string kEntityBomb = file_text(VISTREL_TEST_DATA "/xml/broken_7_entity_bomb.xsdat");

// With the rig's folder ("/tmp/vistrel_midlib_" and six characters), a
// path of 273 characters.
const std::string kLongNameText = std::string(242, 'p') + ".raw";
const char *const kLongName = kLongNameText.c_str();

} // namespace

// The exception keeps its type and words, then names the file and why.
TEST_P(MidlibFileRefusal, NamesThePathAndWhy)
{
    const FileRefusal &c = GetParam();
    std::string path = c.content ? write(c.fileName, c.content) : dir + "/" + c.fileName;
    if (c.linkTo)
        std::filesystem::create_symlink(c.linkTo, path);
    std::string err = run("midlib.Camera('" + path + "')");
    const std::string reason = c.error ? strerror(c.error) : c.reason;
    EXPECT_NE(err.find("OSError: No camera device: " + path + ": " + reason), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, MidlibFileRefusal,
    ::testing::Values(
        FileRefusal{"MissingDescription", "gone.sdat", nullptr, "no such file"},
        FileRefusal{"MissingImage", "gone.raw", nullptr, "no such file"},
        FileRefusal{"NotADescription", "notes.sdat", "Shopping list\n[CHIP_DESCRIPTOR]\nmilk\n", "line 3: "},
        FileRefusal{"EmptyImage", "empty.raw", "", "the file is empty (zero length)"},
        FileRefusal{"LinkToItself", "loop.raw", nullptr, nullptr, "loop.raw", ELOOP},
        FileRefusal{"PathTooLong", kLongName, "\x10\x10\x10\x10", "Path too long (273 characters; at most 259)"},
        FileRefusal{"XmlCutInATag", "cut.xsdat", kCutInATag.c_str(),
                    "line 8: Sensor File Parse Error: XML parsing error: \"unclosed token\" Code: 5 "
                    "Line: 8 Col: 4"},
        FileRefusal{"XmlEntityBomb", "bomb.xsdat", kEntityBomb.c_str(),
                    "line 21: Sensor File Parse Error: XML parsing error: \"limit on input "
                    "amplification factor"}),
    [](const ::testing::TestParamInfo<FileRefusal> &info) { return std::string(info.param.name); });

namespace {

TEST_F(MidlibRig, UnreadableFileGivesTheSystemsReason)
{
    std::string path = write("locked.raw", std::string(640 * 480, '\x10'));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    WithoutFileOverride asUser;
    if (!asUser.active())
        GTEST_SKIP() << "the powers over file permissions cannot be dropped here";
    std::string err = run("midlib.Camera('" + path + "')");
    EXPECT_NE(err.find("OSError: No camera device: " + path + ": " + strerror(EACCES)), std::string::npos) << err;
}

// A name that is not UTF-8 reaches the script as bytes, or as the text the
// file-system decoding makes of it; both open the file.
TEST_F(MidlibRig, ImageUnderANameThatIsNotUtf8Opens)
{
    write("d\xe9mo.raw", std::string(640 * 480 * 2, '\x10'));
    EXPECT_EQ(run("import os\n"
                  "name = os.fsencode('" + dir + "') + b'/d\\xe9mo.raw'\n"
                  "assert midlib.Camera(name).sensor.width == 640\n"
                  "assert midlib.Camera(os.fsdecode(name)).sensor.height == 480"),
              "");
}

} // namespace

namespace {

struct LargeImage {
    const char *name;
    uint64_t available; // the memory the machine can give
    const char *error;  // null: opens
    const char *said;   // what the script is told while it opens
};

uint64_t g_machine = 0;
uint64_t machine()
{
    return g_machine;
}

class MidlibLargeImage : public MidlibRig, public ::testing::WithParamInterface<LargeImage> {
  protected:
    void SetUp() override
    {
        MidlibRig::SetUp();
        previous = bmp_set_memory_gauge(machine);
    }
    void TearDown() override
    {
        bmp_set_memory_gauge(previous);
        MidlibRig::TearDown();
    }
    bmp_memory_gauge_t previous = nullptr;
};

// The dump is sparse: it costs no disk, only the memory a reader takes.
TEST_P(MidlibLargeImage, IsRefusedWithItsSizeOrSaysItIsLoading)
{
    const LargeImage &c = GetParam();
    g_machine = c.available;
    std::string path = write("big.raw", "");
    ASSERT_EQ(truncate(path.c_str(), 8192LL * 8192 * 2), 0);
    write("big_info.txt", "Width = 8192\nHeight = 8192\nFormat = Bayer 12\noutput = 16\n");
    std::string code = "c = midlib.Camera('" + path + "')\nassert c.sensor.width == 8192";
    EXPECT_EQ(host.RunSimpleString(code.c_str(), nullptr) == 0, c.error == nullptr);
    std::string err = output.Joined(1), said = output.Joined(0);
    output.writes.clear();
    if (c.error)
        EXPECT_NE(err.find("OSError: No camera device: " + path + ": " + c.error), std::string::npos) << err;
    else
        EXPECT_EQ(err, "");
    if (c.said)
        EXPECT_EQ(said, "Loading " + path + ": " + c.said + "\n");
    else
        EXPECT_EQ(said.find("Loading"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Machines, MidlibLargeImage,
    ::testing::Values(LargeImage{"TooLittleMemory", 200ull << 20,
                                 "the frame is too large for this machine: 8192 x 8192 samples of 2 bytes (128 MiB) "
                                 "need 256 MiB to open, 200 MiB are available",
                                 nullptr},
                      LargeImage{"EnoughMemory", 4ull << 30, nullptr, "8192 x 8192 samples of 2 bytes (128 MiB)"}),
    [](const ::testing::TestParamInfo<LargeImage> &info) { return std::string(info.param.name); });

} // namespace
