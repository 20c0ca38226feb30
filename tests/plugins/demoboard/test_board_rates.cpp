// The sensor frame rate of the demonstration board's raw camera, measured
// from its frame counter while the stream threads run, as the information
// panel asks for it: after the stream stood still (stopped for a snapshot,
// or paused) it reads the rate the frames arrive at again, not an average
// over the time nothing came.
#include "board_rig.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "camera/grab_worker.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_sensor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kFramesPerAsk = 10;

class BoardRates : public ::testing::Test {
  protected:
    void SetUp() override
    {
        open_board_camera(ap, 0, "NV1890");
        if (HasFatalFailure())
            return;
        ASSERT_EQ(ap->AllocStreamBuffers(), 1);
        // The raw bytes shown as grey: a display that keeps up with the board.
        ap->m_pDisplay->m_pColorPipe->SetState(PURE_RAW, 1);
    }
    void TearDown() override
    {
        if (ap) {
            stop();
            ap->FreeStreamBuffers();
            ap.reset();
        }
        CApBase::Cleanup();
    }

    // The two stream threads, started as the main window starts them.
    void start()
    {
        ap->m_pCCamera->m_nPause = 1;
        ap->m_pbAlive->store(true);
        grab = std::thread([this] {
            ap->m_pCCamera->Thread();
            mi_ExitThread();
        });
        show = std::thread([this] {
            ap->m_pDisplay->Thread();
            mi_ExitThread();
        });
        ap->m_pCCamera->m_nPause = 0;
    }
    void stop()
    {
        ap->m_pbAlive->store(false);
        if (grab.joinable())
            grab.join();
        if (show.joinable())
            show.join();
    }
    // The panel's ask for the rate, 400 ms after the last and once the
    // frames grabbed reach the count given; false when they do not within a
    // minute, which only a hang takes.
    bool ask(int frames = 0)
    {
        std::this_thread::sleep_for(400ms);
        for (auto hang = std::chrono::steady_clock::now() + 60s; this->frames() < frames;) {
            if (std::chrono::steady_clock::now() > hang)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        ap->m_pDisplay->UpdateSensorFps();
        return true;
    }
    // Asks while nothing comes, for the time given.
    void askFor(std::chrono::milliseconds time)
    {
        for (auto end = std::chrono::steady_clock::now() + time; std::chrono::steady_clock::now() < end;)
            ask();
    }
    // Asks the given number of times, each after another kFramesPerAsk
    // frames: the frames between the first ask and the last are many enough
    // to measure their rate whatever the machine's load. Answers the rate
    // they were grabbed at, or 0 when they stopped coming.
    double measure(int asks)
    {
        using Clock = std::chrono::steady_clock;
        Clock::time_point first{}, last{};
        int firstFrames = 0, lastFrames = 0;
        for (int i = 0; i < asks; ++i) {
            if (!ask(i == 0 ? 0 : lastFrames + kFramesPerAsk))
                return 0;
            last = Clock::now();
            lastFrames = frames();
            if (i == 0)
                first = last, firstFrames = lastFrames;
        }
        const double seconds = std::chrono::duration<double>(last - first).count();
        return seconds > 0 ? (lastFrames - firstFrames) / seconds : 0;
    }
    int frames() const { return ap->m_pCCamera->m_GoodFrames.Frames(); }
    double sensorRate() const { return ap->m_pDisplay->m_dSensorFps.load(); }

    std::unique_ptr<CApBase> ap;
    std::thread grab, show;
};

struct StillCase {
    const char *name;
    std::function<void(BoardRates &)> standStill;
};

class StandingStill : public BoardRates, public ::testing::WithParamInterface<StillCase> {
  public:
    void stopFor(std::chrono::milliseconds time)
    {
        stop();
        std::this_thread::sleep_for(time);
        start();
    }
    void pauseFor(std::chrono::milliseconds time)
    {
        ap->m_pDisplay->m_nHold = 1;
        askFor(time);
        ap->m_pDisplay->m_nHold = 0;
    }
};

TEST_P(StandingStill, TheSensorRateIsTheRateFramesArriveAtAgain)
{
    start();
    const double streaming = measure(6);
    ASSERT_GT(streaming, 0);
    ASSERT_NEAR(sensorRate(), streaming, 0.1 * streaming) << "while the frames come";
    GetParam().standStill(static_cast<StandingStill &>(*this));
    // Fewer asks than the rate is averaged over: a time without frames
    // still counted would show.
    const double again = measure(4);
    EXPECT_NEAR(sensorRate(), again, 0.1 * again);
}

INSTANTIATE_TEST_SUITE_P(
    Demo, StandingStill,
    ::testing::Values(StillCase{"StoppedForASnapshot",
                                [](BoardRates &r) { static_cast<StandingStill &>(r).stopFor(3000ms); }},
                      StillCase{"Paused", [](BoardRates &r) { static_cast<StandingStill &>(r).pauseFor(3000ms); }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
