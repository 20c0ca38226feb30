// The demonstration board's sensor clock: the board answers the clock it
// measures, and its raw sensor sends a row in LINE_LENGTH_PCK clocks of
// 74.25 MHz while its parallel port is on (the part halves its 148.5 MHz
// clock for the port) and of the whole clock while it is off.
#include "board_rig.h"

#include "plugins/demoboard/demo_camera.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_modes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>

namespace {

struct ClockCase {
    int camera;
    const char *name;
    bool measured;
    mi_u32 clock;
};

void PrintTo(const ClockCase &c, std::ostream *os)
{
    *os << c.name;
}

class BoardClock : public ::testing::TestWithParam<ClockCase> {
  protected:
    void TearDown() override
    {
        ap.reset();
        CApBase::Cleanup();
    }
    std::unique_ptr<CApBase> ap;
};

// The processor camera's frames keep their own pace: the board measures no
// clock for it, and the device library answers as for any board.
TEST_P(BoardClock, AnswersTheClockItMeasures)
{
    open_board_camera(ap, GetParam().camera, GetParam().name);
    if (HasFatalFailure())
        return;
    mi_u32 clock = 0;
    const int rc = mi_getMode(ap->m_pCamera, MI_PIXCLK_FREQ, &clock);
    EXPECT_EQ(rc == MI_CAMERA_SUCCESS, GetParam().measured) << rc;
    if (GetParam().measured) {
        EXPECT_EQ(clock, GetParam().clock);
    }
    EXPECT_NE(mi_getMode(ap->m_pCamera, MI_PIXCLK_FREQ, nullptr), MI_CAMERA_SUCCESS) << "no value to answer into";
}

INSTANTIATE_TEST_SUITE_P(Demo, BoardClock,
                         ::testing::Values(ClockCase{0, "NV1890", true, 148500000}, ClockCase{1, "NV1550", false, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

struct PeriodCase {
    const char *name;
    mi_u32 reset;      // RESET_REGISTER
    mi_u32 lineLength; // LINE_LENGTH_PCK
    double rowClock;   // Hz
};

void PrintTo(const PeriodCase &c, std::ostream *os)
{
    *os << c.name;
}

class FramePeriod : public ::testing::TestWithParam<PeriodCase> {
  protected:
    void TearDown() override
    {
        ap.reset();
        CApBase::Cleanup();
    }
    std::unique_ptr<CApBase> ap;
};

TEST_P(FramePeriod, FollowsTheLineLengthAndTheParallelDivider)
{
    open_board_camera(ap, 0, "NV1890");
    if (HasFatalFailure())
        return;
    const _mi_sensor_t *sensor = ap->m_pCamera->sensor;
    DemoCamera demo(sensor, 0);
    const PeriodCase &c = GetParam();
    for (auto [addr, value] : {std::pair<mi_u32, mi_u32>{0x301A, c.reset}, {0x300C, c.lineLength}}) {
        mi_u32 v = value;
        ASSERT_EQ(demo.bus().transfer('W', sensor->ship_addr, addr, 1, 1, &v, 16), 0) << addr;
    }
    const double frameLines = 0x0465;
    EXPECT_NEAR(demo.framePeriod().count(), c.lineLength * frameLines / c.rowClock * 1e6, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Demo, FramePeriod,
                         ::testing::Values(PeriodCase{"Parallel", 0x0098, 2200, 74.25e6},
                                           PeriodCase{"ParallelLongLine", 0x0098, 4400, 74.25e6},
                                           PeriodCase{"Serial", 0x0018, 2200, 148.5e6}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
