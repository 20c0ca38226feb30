// The demonstration board plug-in through the plug-in transport: its two
// cameras, their registers, the frames they send and what hostile register
// values do to them.
#include "camera/apbase.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_strings.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensor.h"
#include "devicelib/mi_sensorreg.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_regcontrol.h"
#include "transport/plugin/dll_transport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Loads the demonstration plug-in through mi_OpenCameras2 with the plug-in transport and checks
// what its two cameras answer. The Board fixture opens both before a test and closes them after
// it, so a test starts from a freshly opened board and does not inherit another's writes. Register
// writes go out by name, a later read or frame shows their effect, and parameterized suites repeat
// this over tables of registers, gains, frames, extreme values and bus widths. Reads through the
// fixture drop the register cache first, so that they show the board's value. The last test binds
// the raw camera through CApBase instead and runs presets on it.
const char kPluginFile[] = VISTREL_DEMOBOARD;
const char kPluginSensorData[] = VISTREL_DEMO_DATA "/sensor_data";

bool loaded()
{
    // RTLD_NOLOAD hands back a handle only if the library is already resident, so asking does not
    // load it. A successful dlopen still adds a reference, which has to be given back, or the
    // question itself would keep the plug-in mapped.
    void *lib = dlopen(kPluginFile, RTLD_NOW | RTLD_NOLOAD);
    if (lib)
        dlclose(lib);
    return lib != nullptr;
}

// Index 0 of cams is the raw sensor and index 1 the processor sensor; the camera number in the
// case tables is the same index. The pointers hold until mi_CloseCameras, and open() fills them
// anew.
struct Board : ::testing::Test {
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;

    void SetUp() override
    {
        setenv("MI_HOME", VISTREL_DEMO_DATA, 1);
        // A fatal failure here skips the test body, so the tests may use cams[0] and cams[1]
        // unchecked. TearDown still runs.
        ASSERT_EQ(open(), MI_CAMERA_SUCCESS);
        ASSERT_EQ(n, 2);
    }
    // Also runs after a test that closed the cameras itself and whose reopening failed, so closing
    // with nothing open has to be harmless.
    void TearDown() override { mi_CloseCameras(); }

    int open() { return mi_OpenCameras2(cams, &n, kPluginSensorData, MI_TRANSPORT_PLUGIN, kPluginFile); }
    _mi_camera_t *raw() { return cams[0]; }
    _mi_camera_t *soc() { return cams[1]; }

    // The cache is dropped first, otherwise the answer could be the host's copy of the last write.
    // No case expects 0xDEAD, so a failed read that leaves v alone cannot pass as a good value.
    // EXPECT is used because ASSERT cannot return from a function with a result.
    mi_u32 read(_mi_camera_t *cam, const char *reg, const char *field = "")
    {
        mi_InvalidateRegCache(cam);
        mi_u32 v = 0xDEAD;
        EXPECT_EQ(mi_ReadSensorRegStr(cam, reg, field, &v), MI_CAMERA_SUCCESS) << reg;
        return v;
    }
    // A failed ASSERT leaves only this helper, and the calling test goes on to its next statement.
    void write(_mi_camera_t *cam, const char *reg, mi_u32 value, const char *field = "")
    {
        ASSERT_EQ(mi_WriteSensorRegStr(cam, reg, field, value), MI_CAMERA_SUCCESS) << reg;
    }
    // The buffer takes its size from the sensor at the time of the call, so it follows a size
    // changed by an earlier register write.
    std::vector<uint8_t> grab(_mi_camera_t *cam)
    {
        std::vector<uint8_t> frame(cam->sensor->buffer_size);
        EXPECT_EQ(mi_grabFrame(cam, frame.data(), static_cast<mi_u32>(frame.size())), MI_CAMERA_SUCCESS);
        return frame;
    }
};

// The 12-bit samples of a frame of the raw sensor.
struct Samples {
    std::vector<uint16_t> v;
    uint32_t width;
    Samples(const std::vector<uint8_t> &frame, uint32_t w) : v(frame.size() / 2), width(w)
    {
        // Samples arrive low byte first: the bytes A7 0C give 0x0CA7, or 3239, which is the white
        // sample of the default frame.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<uint16_t>(frame[2 * i] | frame[2 * i + 1] << 8);
    }
    // The row is widened before the multiplication, so the index is computed in size_t. There is
    // no range check; x and y must lie within the frame.
    uint16_t at(uint32_t x, uint32_t y) const { return v[size_t(y) * width + x]; }
    // The 0.0 makes the sum a double; an integer start value would make accumulate add in int. A
    // frame without samples gives NaN, and a greater-than check on NaN fails.
    double mean() const { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }
};

TEST_F(Board, OffersTheTwoDemoCamerasAndOpensAgainAfterClosing)
{
    EXPECT_STREQ(raw()->sensor->sensor_name, "NV1890");
    EXPECT_STREQ(soc()->sensor->sensor_name, "NV1550");
    // The closing stop matters to the rest of the test, which goes on to close the cameras and
    // expects the library to be gone.
    for (_mi_camera_t *cam : {raw(), soc()}) {
        EXPECT_EQ(cam->transport_type, static_cast<mi_u32>(MI_TRANSPORT_PLUGIN));
        EXPECT_EQ(mi_startTransport(cam), MI_CAMERA_SUCCESS);
        EXPECT_EQ(mi_sendCommand(cam, 1, 2, 3, 4, 5, 6, 7), MI_CAMERA_NOT_SUPPORTED) << "no command entry";
        EXPECT_EQ(misc_play_capable(cam), 1);
        EXPECT_EQ(mi_stopTransport(cam), MI_CAMERA_SUCCESS);
    }
    mi_CloseCameras();
    // A handle the transport forgot to release would keep the library resident and show up here.
    EXPECT_FALSE(loaded());
    ASSERT_EQ(open(), MI_CAMERA_SUCCESS);
    EXPECT_EQ(n, 2);
    // raw() looks into cams again, so this reads through the pointer the second open stored, not
    // the closed camera's.
    EXPECT_EQ(read(raw(), "CHIP_VERSION_REG"), 0x4040u) << "a reopened camera starts from the defaults";
}

TEST_F(Board, HomeWithoutTheDemoDescriptionsGivesNoCamera)
{
    mi_CloseCameras();
    // n still holds 2 from SetUp, so the 0 expected below proves that a failed open resets the
    // count.
    EXPECT_NE(mi_OpenCameras2(cams, &n, "/nonexistent", MI_TRANSPORT_PLUGIN, kPluginFile), MI_CAMERA_SUCCESS);
    EXPECT_EQ(n, 0);
}

struct RegCase {
    int camera;
    const char *reg;
    const char *field;
    // The value expected from a freshly opened board. The written value differs from it in each
    // case, so a board that ignored the write would fail the second read.
    mi_u32 described;
    mi_u32 written;
    friend void PrintTo(const RegCase &c, std::ostream *os) { *os << c.reg << ":" << c.field; }
};

struct Registers : Board, ::testing::WithParamInterface<RegCase> {};

TEST_P(Registers, AnswerTheDescriptionAndKeepWrites)
{
    // The first read must come before the write, as it checks the default. The second goes past
    // the cache, so it shows that the board itself kept the value.
    const RegCase &c = GetParam();
    _mi_camera_t *cam = cams[c.camera];
    EXPECT_EQ(read(cam, c.reg, c.field), c.described);
    write(cam, c.reg, c.written, c.field);
    EXPECT_EQ(read(cam, c.reg, c.field), c.written);
}

INSTANTIATE_TEST_SUITE_P(Demo, Registers,
                         ::testing::Values(RegCase{0, "COARSE_INTEGRATION_TIME", "", 0x0400, 0x0800},
                                           RegCase{0, "DATA_PEDESTAL", "", 0x00A8, 0x0040},
                                           RegCase{0, "READ_MODE", "HORIZ_MIRROR", 0, 1},
                                           RegCase{1, "RESET_AND_MISC_CONTROL", "", 0, 4},
                                           RegCase{1, "AE_INTEGRATION_TIME", "", 0x0200, 0x0300},
                                           RegCase{1, "AE_TARGET", "", 0x32, 0x40},
                                           RegCase{1, "CAM_SENSOR_CONTROL", "FLIP", 0, 1},
                                           RegCase{1, "SFR_GPIO_DATA", "", 0, 0x00F0},
                                           RegCase{1, "FAR_ANALOG_GAIN", "", 0x0010, 0x0020}));

// The gains common to all channels that the demo's descriptions name: each
// may be written, and the board's frame brightens with it.
struct GainCase {
    int camera;
    const char *reg;
    mi_u32 written;
    friend void PrintTo(const GainCase &c, std::ostream *os) { *os << c.reg; }
};

struct Gains : Board, ::testing::WithParamInterface<GainCase> {
    // The raw sensor's mean sample, or the mean luma byte of Cb Y Cr Y.
    double brightness(int camera)
    {
        std::vector<uint8_t> frame = grab(cams[camera]);
        if (cams[camera]->sensor->image_type != MI_YCBCR)
            return Samples(frame, cams[camera]->sensor->width).mean();
        double sum = 0;
        // With the bytes in the order Cb Y Cr Y, luma sits at the odd offsets, which is half of
        // the frame; hence the division by size / 2.
        for (size_t i = 1; i < frame.size(); i += 2)
            sum += frame[i];
        return sum / double(frame.size() / 2);
    }
};

TEST_P(Gains, AreWritableAndBrightenTheFrame)
{
    const GainCase &c = GetParam();
    // The description must mark the gain as writable. A missing register ends the test here,
    // before reg is dereferenced.
    _mi_reg_data_t *reg = mi_FindRegister(cams[c.camera], c.reg);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->rw, static_cast<mi_u32>(MI_RW_READWRITE));
    // Measured before the gain changes, as the reference for the second frame. The raw mean
    // contains the pedestal, which gain does not lift, and bright samples clip, so the check asks
    // for a fifth more light and not for the ratio of the gains.
    const double before = brightness(c.camera);
    write(cams[c.camera], c.reg, c.written);
    EXPECT_GT(brightness(c.camera), before * 1.2);
}

INSTANTIATE_TEST_SUITE_P(Demo, Gains,
                         ::testing::Values(GainCase{0, "ANALOG_GAIN", 0x0010}, GainCase{1, "AE_GAIN", 0x00020000}));

TEST_F(Board, IdentityRegistersAnswerAndAbsentDevicesDoNotAcknowledge)
{
    EXPECT_EQ(read(raw(), "CHIP_VERSION_REG"), 0x4040u);
    EXPECT_EQ(read(soc(), "CHIP_VERSION_REG"), 0x1550u);
    EXPECT_EQ(read(soc(), "FAR_CHIP_ID"), 0x2440u);
    // No device answers at 0x30, and the transport has to pass that on as a missing acknowledge
    // instead of a made-up value.
    mi_u32 v = 0;
    EXPECT_EQ(mi_readRegister(raw(), 0x30, 0x3000, &v), MI_I2C_NACK_ERROR);
}

// The raw sensor's frame after register writes; the check sees its samples.
struct FrameCase {
    const char *name;
    // Applied in order; a key is either a register name or REGISTER:FIELD. An empty list checks
    // the default frame.
    std::vector<std::pair<const char *, mi_u32>> writes;
    // Receives the frame after the writes first and the one from before them second, both from the
    // same open camera.
    std::function<void(const Samples &now, const Samples &before)> check;
    friend void PrintTo(const FrameCase &c, std::ostream *os) { *os << c.name; }
};

struct RawFrames : Board, ::testing::WithParamInterface<FrameCase> {};

TEST_P(RawFrames, FollowTheRegisters)
{
    const FrameCase &c = GetParam();
    uint32_t w = raw()->sensor->width;
    // Taken before the writes, so that the cases can compare against the default picture.
    Samples before(grab(raw()), w);
    for (const auto &[reg, value] : c.writes) {
        // "READ_MODE:HORIZ_MIRROR" splits into the register READ_MODE and the field HORIZ_MIRROR;
        // a key without a colon is passed whole as the register name.
        const char *colon = strchr(reg, ':');
        std::string name = colon ? std::string(reg, colon) : reg;
        write(raw(), name.c_str(), value, colon ? colon + 1 : "");
    }
    c.check(Samples(grab(raw()), w), before);
}

// GoogleTest puts this string into the test's name, so a case name must be unique in the table and
// made of letters, digits and underscores.
std::string frame_name(const ::testing::TestParamInfo<FrameCase> &info)
{
    return info.param.name;
}

// Row 0 starts in the white bar, the last row in the dark end of the ramp;
// column 1 of row 0 is red, column 0 green.
INSTANTIATE_TEST_SUITE_P(
    Demo, RawFrames,
    ::testing::Values(
        FrameCase{"DefaultIsTheSceneOverThePedestal", {},
                  [](const Samples &s, const Samples &) {
                      // Three quarters of the 12-bit maximum 4095 is 3071 after rounding down; the
                      // pedestal 0xA8, or 168, is added on top, giving 3239.
                      EXPECT_EQ(s.at(0, 0), 0xA8 + 3071) << "white at three quarters";
                      EXPECT_EQ(s.at(s.width - 1, 0), 0xA8) << "the black bar";
                      EXPECT_EQ(s.at(0, 1079), 0xA8) << "the dark end of the ramp";
                  }},
        FrameCase{"LongerIntegrationIsBrighter", {{"COARSE_INTEGRATION_TIME", 0x0600}},
                  [](const Samples &s, const Samples &before) { EXPECT_GT(s.mean(), before.mean() * 1.2); }},
        FrameCase{"MoreGainIsBrighterAndClips", {{"ANALOG_GAIN", 0x0030}},
                  [](const Samples &s, const Samples &) { EXPECT_EQ(s.at(0, 0), 4095); }},
        FrameCase{"RedGainMovesOnlyRed", {{"RED_GAIN", 0x0040}},
                  [](const Samples &s, const Samples &before) {
                      // The gain written is below the default, so red gets darker while the green
                      // neighbour must keep its exact value.
                      EXPECT_EQ(s.at(0, 0), before.at(0, 0));
                      EXPECT_LT(s.at(1, 0), before.at(1, 0));
                  }},
        FrameCase{"NoLightLeavesThePedestal", {{"COARSE_INTEGRATION_TIME", 0}, {"DATA_PEDESTAL", 0x40}},
                  [](const Samples &s, const Samples &) {
                      // Without light the scene adds nothing, so each sample must equal the new
                      // pedestal exactly. That also shows that the pedestal write reached the
                      // frame.
                      EXPECT_TRUE(std::all_of(s.v.begin(), s.v.end(), [](uint16_t v) { return v == 0x40; }));
                  }},
        FrameCase{"MirrorPutsTheBlackBarFirst", {{"READ_MODE:HORIZ_MIRROR", 1}},
                  [](const Samples &s, const Samples &before) {
                      // The two ends of row 0 trade places. Exact equality works because the board
                      // repeats the same scene without noise.
                      EXPECT_EQ(s.at(0, 0), before.at(s.width - 1, 0));
                      EXPECT_EQ(s.at(s.width - 1, 0), before.at(0, 0));
                  }},
        FrameCase{"FlipPutsTheRampFirst", {{"READ_MODE:VERT_FLIP", 1}},
                  [](const Samples &s, const Samples &before) {
                      // Row 1079 is the last of the 1080, and column 100 must stay in place while
                      // the rows are turned over.
                      EXPECT_EQ(s.at(100, 0), before.at(100, 1079));
                      EXPECT_EQ(s.at(100, 1079), before.at(100, 0));
                  }},
        FrameCase{"TestPatternSolidGrey", {{"TEST_PATTERN_MODE", 1}},
                  [](const Samples &s, const Samples &) {
                      EXPECT_EQ(s.at(0, 0), s.at(s.width - 1, 1079));
                      // Half of the 4096 steps plus the pedestal: 2048 + 168 = 2216. The pattern
                      // replaces the scene but still sits on the pedestal.
                      EXPECT_EQ(s.at(7, 3), 0xA8 + 2048);
                  }}),
    frame_name);

TEST_F(Board, ProcessorSensorStreamsItsOutputFormat)
{
    _mi_camera_t *cam = soc();
    ASSERT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_YCBCR));
    std::vector<uint8_t> frame = grab(cam);
    // Two bytes per pixel make 614400 bytes. Fatal, because the checks below index into the frame.
    ASSERT_GE(frame.size(), 640u * 480 * 2);
    // Cb Y0 Cr Y1: the white bar is bright and colourless, the black bar dark.
    EXPECT_NEAR(frame[0], 128, 2);
    EXPECT_GT(frame[1], 160);
    // Byte 1279 is the last of the first row and, being odd, a luma byte; it lies in the black
    // bar.
    EXPECT_LT(frame[640 * 2 - 1], 20);
    write(cam, "CAM_SENSOR_CONTROL", 1, "MIRROR");
    EXPECT_LT(grab(cam)[1], 20) << "mirrored, the row starts in the black bar";
    // The mirror has to be off again before the next comparison, or byte 1 would lie in the black
    // bar and look darker whatever the integration did.
    write(cam, "CAM_SENSOR_CONTROL", 0, "MIRROR");
    write(cam, "AE_INTEGRATION_TIME", 0x0100);
    EXPECT_LT(grab(cam)[1], frame[1]) << "half the integration is darker";
}

// The sequencer's preview command through the sensor's register hook: the
// demo firmware carries it out by the next frame and the picture stays 640
// x 480 in YCbCr.
TEST_F(Board, PreviewCommandKeepsTheProcessorSensorsPicture)
{
    _mi_camera_t *cam = soc();
    _mi_sensorControl_t record{};
    misc_initSensorControl(cam, &record);
    _mi_reg_data_t *seq = mi_FindRegister(cam, "SEQ_CMD");
    ASSERT_NE(seq, nullptr);
    write(cam, "SEQ_CMD", 1);
    // The firmware works through the command while a frame is made, so without this grab the read
    // below could still find the 1.
    grab(cam);
    EXPECT_EQ(read(cam, "SEQ_CMD"), 0u) << "the command was carried out";
    // Called before the size and format are checked, so that a change the hook made to the sensor
    // would show there.
    EXPECT_EQ(misc_regControl(&record, seq, 0, 1, seq->mask, 0), 0xC1u) << "nothing to push";
    EXPECT_EQ(cam->sensor->width, 640u);
    EXPECT_EQ(cam->sensor->height, 480u);
    EXPECT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_YCBCR));
    std::vector<uint8_t> frame = grab(cam);
    ASSERT_GE(frame.size(), 640u * 480 * 2);
    EXPECT_GT(frame[1], 160) << "the white bar";
    misc_destroySensorControl(&record);
}

// Values a user may type into the register browser: the board answers with
// its bounds and keeps streaming.
struct HostileCase {
    const char *reg;
    mi_u32 value;
    friend void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.reg << "=" << c.value; }
};

struct Hostile : Board, ::testing::WithParamInterface<HostileCase> {};

TEST_P(Hostile, ValuesKeepTheBoardStreaming)
{
    write(raw(), GetParam().reg, GetParam().value);
    // Started after the write and on the steady clock, so the limit covers the three grabs and a
    // change of the system time does not disturb it.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        grab(raw());
    // Not a speed goal: a stalled board would hold the window's grab for
    // minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Both timing lengths are tried at 0 and at 0xFFFF, the ends of a 16-bit register. The address
// ends of 0x0FFF, or 4095, lie far past the last row, 1079.
INSTANTIATE_TEST_SUITE_P(Demo, Hostile,
                         ::testing::Values(HostileCase{"LINE_LENGTH_PCK", 0}, HostileCase{"FRAME_LENGTH_LINES", 0},
                                           HostileCase{"LINE_LENGTH_PCK", 0xFFFF},
                                           HostileCase{"FRAME_LENGTH_LINES", 0xFFFF},
                                           HostileCase{"COARSE_INTEGRATION_TIME", 0xFFFF},
                                           HostileCase{"ANALOG_GAIN", 0x00FF}, HostileCase{"ANALOG_GAIN", 0},
                                           HostileCase{"DATA_PEDESTAL", 0x0FFF},
                                           HostileCase{"TEST_PATTERN_MODE", 3}, HostileCase{"X_ADDR_END", 0x0FFF},
                                           HostileCase{"Y_ADDR_END", 0x0FFF}));

// A board keeps what its bus carries of a value and no more, so that what
// the host shows of a register is what the board holds.
struct BusCase {
    const char *label;
    mi_u32 dataBits; // the width of the transfers
    mi_u32 written;
    // The low dataBits bits of the written value: 0x1869F keeps 0x9F on 8 bits and 0x869F on 16,
    // and passes whole on 32.
    mi_u32 kept;
};

void PrintTo(const BusCase &c, std::ostream *os)
{
    *os << c.label;
}

struct BusWidth : Board, ::testing::WithParamInterface<BusCase> {};

TEST_P(BusWidth, KeepsTheBitsTheBusCarries)
{
    _mi_camera_t *cam = raw();
    const BusCase &c = GetParam();
    const mi_u32 ship = cam->sensor->ship_addr, lineLength = 0x300C;
    // The address 0x300C needs two bytes. The data size set next applies to the write and to the
    // read-back alike.
    ASSERT_EQ(mi_setMode(cam, MI_REG_ADDR_SIZE, 16), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_setMode(cam, MI_REG_DATA_SIZE, c.dataBits), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_writeRegister(cam, ship, lineLength, c.written), MI_CAMERA_SUCCESS);
    mi_u32 v = 0xDEAD;
    ASSERT_EQ(mi_readRegister(cam, ship, lineLength, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, c.kept);
}

// A preset's REG line takes the address road, the Registers pane the
// register's own; on both the register cache then answers what the board
// kept of a value wider than the sensor's 16-bit transfers.
TEST_F(Board, TheCacheAnswersWhatTheBoardKeptOfAWideValue)
{
    _mi_camera_t *cam = raw();
    ASSERT_EQ(mi_setMode(cam, MI_USE_REG_CACHE, 1), MI_CAMERA_SUCCESS);
    _mi_reg_data_t *lineLength = mi_FindRegister(cam, "LINE_LENGTH_PCK");
    ASSERT_NE(lineLength, nullptr);
    // On 16 bits these leave 0x869F, 0xFFFF and 0. The last has no bit within the transfer, so a
    // cache that stored the host's value would differ plainly.
    for (mi_u32 written : {0x1869Fu, 0xFFFFFFFFu, 0x10000u}) {
        mi_u32 cached = 0xDEAD;
        ASSERT_EQ(mi_WriteSensorRegAddr(cam, MI_REG_ADDR, 0, 0x300C, 1, written), MI_CAMERA_SUCCESS);
        // The cache must be asked before read(), which invalidates it and would hide a wrong
        // entry. The write by name below is checked in the same order.
        ASSERT_EQ(mi_ReadSensorRegCache(cam, lineLength, 1, &cached), MI_CAMERA_SUCCESS);
        EXPECT_EQ(cached, read(cam, "LINE_LENGTH_PCK")) << "REG=0x300C," << written;
        write(cam, "LINE_LENGTH_PCK", written);
        ASSERT_EQ(mi_ReadSensorRegCache(cam, lineLength, 1, &cached), MI_CAMERA_SUCCESS);
        EXPECT_EQ(cached, read(cam, "LINE_LENGTH_PCK")) << "LINE_LENGTH_PCK = " << written;
    }
}

INSTANTIATE_TEST_SUITE_P(Demo, BusWidth,
                         ::testing::Values(BusCase{"SeventeenBitsOnEight", 8, 0x1869F, 0x9F},
                                           BusCase{"SeventeenBitsOnSixteen", 16, 0x1869F, 0x869F},
                                           BusCase{"AllOnesOnSixteen", 16, 0xFFFFFFFF, 0xFFFF},
                                           BusCase{"SeventeenBitsOnThirtyTwo", 32, 0x1869F, 0x1869F}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(Board, FramesThatDoNotFitAreRefusedUntouched)
{
    _mi_camera_t *cam = raw();
    // Far smaller than a frame, and filled with a known byte so that even a partial copy would be
    // noticed.
    std::vector<uint8_t> small(1000, 0x5A);
    EXPECT_EQ(mi_grabFrame(cam, small.data(), static_cast<mi_u32>(small.size())), MI_GRAB_FRAME_ERROR);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 0x5A; }));
    // A size past anything addressable, as a hostile window might make it.
    cam->sensor->width = 0x7FFFFFFF;
    // In 32 bits 0x7FFFFFFF * 0x7FFFFFFF wraps round to 1, so a size computed that narrowly would
    // seem to fit into the 1000 bytes.
    cam->sensor->height = 0x7FFFFFFF;
    EXPECT_EQ(mi_grabFrame(cam, small.data(), static_cast<mi_u32>(small.size())), MI_GRAB_FRAME_ERROR);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 0x5A; }));
}

// The raw camera bound by the camera object, as the window binds it: its
// default preset file is the demo's, and the sections reach the board.
TEST(BoardPresets, TheRawSensorsDemoPresetsRunOnIt)
{
    setenv("MI_HOME", VISTREL_DEMO_DATA, 1);
    ASSERT_EQ(CApBase::DeviceProbeDll(kPluginSensorData, kPluginFile), 0);
    {
        // The inner scope destroys this object before Cleanup runs. A constructor has no return
        // value, so its result is fetched from tl_pnRet().
        CApBase ap(0);
        ASSERT_EQ(*tl_pnRet(), 0);
        _mi_camera_t *cam = ap.m_pCamera;
        ASSERT_STREQ(cam->sensor->sensor_name, "NV1890");
        char preset[1024] = {};
        ASSERT_EQ(mi_DefaultIniFile(cam, preset, sizeof preset), 0);
        EXPECT_EQ(std::string(preset), std::string(VISTREL_DEMO_DATA) + "/apps_data/NV1890-demo.ini");
        // The same cache-free read as in the Board fixture, which this test does not use because
        // CApBase opens the camera.
        auto reg = [&](const char *name, const char *field = "") {
            mi_InvalidateRegCache(cam);
            mi_u32 v = 0xDEAD;
            EXPECT_EQ(mi_ReadSensorRegStr(cam, name, field, &v), MI_CAMERA_SUCCESS) << name;
            return v;
        };
        EXPECT_EQ(ap.LoadIniPreset(preset, "Long Exposure"), MI_INI_SUCCESS);
        EXPECT_EQ(reg("COARSE_INTEGRATION_TIME"), 0x0800u);
        EXPECT_EQ(ap.LoadIniPreset(preset, "Mirror"), MI_INI_SUCCESS);
        EXPECT_EQ(reg("READ_MODE", "HORIZ_MIRROR"), 1u);
        // Has to follow "Long Exposure": the register then holds 0x0800, so reading 0x0400 proves
        // that the section wrote it.
        EXPECT_EQ(ap.LoadIniPreset(preset, nullptr), MI_INI_SUCCESS) << "the initialization section";
        EXPECT_EQ(reg("COARSE_INTEGRATION_TIME"), 0x0400u);
    }
    CApBase::Cleanup();
}

} // namespace
