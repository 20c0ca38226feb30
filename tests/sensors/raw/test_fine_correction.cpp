// The fine digital correction that one part's early versions lose when a
// grouped hold is released: read back and written again once the sensor
// has moved two frames on.
#include "smia_rig.h"

#include <string>
#include <vector>

namespace {

// Seven of the eight correction values, at even addresses from 0x3E10 to 0x3E1C. The eighth is
// kept apart below so that a case can describe a sensor without it.
const char *const kCorrectionRegs =
    "FRAME_COUNT = {0x0005, CORE, 0x00FF, RO, 0x0000, \"\", \"\"}\n"
    "FINEDIGCORR_CONTROL = {0x3E00, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n"
    "\t{ FINE_DIG_CORR_ENABLE, 0x0001, RW, \"\", \"\"}\n"
    "\t{ FINE_DIG_CORR_READ_SOURCE, 0x0002, RW, \"\", \"\"}\n"
    "\t{ FDOC_EVERY_FRAME_CHANGE, 0x0004, RW, \"\", \"\"}\n"
    "\t{ FINE_DIG_CORR_AVG_ENABLE, 0x0008, RW, \"\", \"\"}\n"
    "FINEDIGCORR_GR0 = {0x3E10, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n"
    "FINEDIGCORR_R0 = {0x3E12, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n"
    "FINEDIGCORR_B0 = {0x3E14, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n"
    "FINEDIGCORR_GB0 = {0x3E16, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n"
    "FINEDIGCORR_GR1 = {0x3E18, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n"
    "FINEDIGCORR_R1 = {0x3E1A, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n"
    "FINEDIGCORR_B1 = {0x3E1C, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n";
const char *const kLastValue = "FINEDIGCORR_GB1 = {0x3E1E, CORE, 0xFFFF, RW, 0x0000, \"\", \"\"}\n";

// Each wait of 50 ms lets one frame pass, unless the sensor is stopped.
mi_u32 *gFrameCount = nullptr;
// The sleep hook is a lambda without captures, so the counter and this switch have to be reachable
// from file scope.
bool gFramesMove = true;

// The defaulted equality lets whole lists of writes be compared, order included.
struct Write {
    mi_u32 addr, value;
    bool operator==(const Write &) const = default;
};

// The first fields set up the part and the rig; writes and sleeps are what the release must then
// produce. Both lists stay empty where the workaround must not act.
struct CorrectionCase {
    const char *name;
    unsigned part;
    mi_u32 version;
    int workaround;
    bool framesMove;
    bool lastValueKnown;
    int testOnly;
    std::vector<Write> writes;
    std::vector<int> sleeps;
};

class FineCorrection : public SmiaRig, public ::testing::WithParamInterface<CorrectionCase> {};

TEST_P(FineCorrection, FollowsTheHoldRelease)
{
    const CorrectionCase &c = GetParam();
    describe(c.part, std::string(kCorrectionRegs) + (c.lastValueKnown ? kLastValue : ""));
    cam->sensor->version = c.version;
    record.ghr_workaround = c.workaround;
    // Every value is different, so one written back to the wrong register would show: 0x3E16, for
    // instance, holds 0x103.
    for (mi_u32 i = 0; i < 8; ++i)
        deviceReg(0x3E10 + 2 * i) = 0x100 + i;
    gFrameCount = &deviceReg(0x0005);
    gFramesMove = c.framesMove;
    // This stands in for the real wait. It notes the time asked for and moves the frame counter on
    // by one, so the test takes no real time.
    misc_setSleepHook([](int ms) {
        gRig.sleeps.push_back(ms);
        if (gFramesMove)
            ++*gFrameCount;
    });
    useCache(1);
    // The hold is put down on the device before the log is cleared, so this write is not counted
    // among those of the workaround.
    mi_WriteSensorReg(cam, reg("GROUPED_PARAMETER_HOLD"), 0);
    bus.clearLog();
    // Going from 1 to 0 is the release of the hold.
    hook("GROUPED_PARAMETER_HOLD", 1, 0, c.testOnly);
    std::vector<Write> writes;
    // Reads are dropped, as the number of them is not part of what is checked.
    for (const SimBusOp &op : bus.log)
        if (op.op == 'W')
            writes.push_back({op.addr, op.value});
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(gRig.sleeps, c.sleeps);
}

// The hold is taken first and released last, so the rewrite lands as one group. The control bits
// go up one at a time (1, 3, 7, F) and come down the same way (D, 9, 1), with the enable bit left
// on. The eight values follow in address order.
const std::vector<Write> kRewrite = {
    {0x0104, 1}, {0x3E00, 0x1}, {0x3E00, 0x3}, {0x3E00, 0x7},  {0x3E00, 0xF},  {0x3E00, 0xD},  {0x3E00, 0x9},
    {0x3E00, 0x1}, {0x3E10, 0x100}, {0x3E12, 0x101}, {0x3E14, 0x102}, {0x3E16, 0x103}, {0x3E18, 0x104},
    {0x3E1A, 0x105}, {0x3E1C, 0x106}, {0x3E1E, 0x107}, {0x0104, 0},
};
// A value the description lacks cannot be read: nothing is written back
// as 0, the control bits are cleared and the hold is released all the same.
const std::vector<Write> kValueMissing = {
    {0x0104, 1}, {0x3E00, 0x1}, {0x3E00, 0x3}, {0x3E00, 0x7}, {0x3E00, 0xF},
    {0x3E00, 0xD}, {0x3E00, 0x9}, {0x3E00, 0x1}, {0x0104, 0},
};
// Each wait moves the counter by one, so two waits make the two frames.
const std::vector<int> kTwoFrames = {50, 50};

// Versions 1 and 2 of part 102 get the rewrite; version 3, part 101, a disabled workaround and a
// test-only call neither wait nor write. With a stopped sensor the wait gives up after 31 rounds
// of 50 ms, about 1.5 seconds, and writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Part102, FineCorrection,
    ::testing::Values(CorrectionCase{"FirstVersion", 102, 1, 1, true, true, 0, kRewrite, kTwoFrames},
                      CorrectionCase{"SecondVersion", 102, 2, 1, true, true, 0, kRewrite, kTwoFrames},
                      CorrectionCase{"ThirdVersion", 102, 3, 1, true, true, 0, {}, {}},
                      CorrectionCase{"WorkaroundOff", 102, 1, 0, true, true, 0, {}, {}},
                      CorrectionCase{"OtherPart", 101, 1, 1, true, true, 0, {}, {}},
                      CorrectionCase{"TestOnly", 102, 1, 1, true, true, 1, {}, {}},
                      CorrectionCase{"SensorStopped", 102, 1, 1, false, true, 0, {}, std::vector<int>(31, 50)},
                      CorrectionCase{"ValueMissing", 102, 1, 1, true, false, 0, kValueMissing, kTwoFrames}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
