// One thread sets states while another reads them, as the main window and
// the display worker do.
#include "pipe_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

TEST(StateThreads, ASettingAndAReadingThreadShareThePipe)
{
    PipeRig rig;
    rig.created();
    // The callback is removed before the reader starts, so that no report reaches the rig while
    // two threads run.
    rig.pipe.m_pfnStateChanged = nullptr;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        long sum = 0;
        while (!done.load()) {
            sum += rig.pipe.GetState(GAMMA) + rig.pipe.GetState(FLASH_LAMP) + rig.pipe.GetState(DISPLAY_ZOOM);
            // The setter writes "My Counter": names are matched without regard to case.
            sum += rig.pipe.GetState("my counter");
            double gains[2];
            rig.pipe.GetStateDoubles(AWB_SUN_GAIN, 2, gains);
            sum += static_cast<long>(gains[0]);
            sum += static_cast<long>(std::string(rig.pipe.GetStateStr(WB_CUSTOM)).size());
        }
        // The sum only gives the reads a use; no value set below is negative.
        EXPECT_GE(sum, 0);
    });
    for (int i = 0; i < 2000; ++i) {
        rig.pipe.SetState(GAMMA, i % 20);
        rig.pipe.SetState(FLASH_LAMP, i & 1);
        rig.pipe.SetState(DISPLAY_ZOOM, 1 + i % 16);
        rig.pipe.SetState("My Counter", i);
        rig.pipe.SetStateStr(AWB_SUN_GAIN, i & 1 ? "1 2" : "3 4");
        rig.pipe.SetState(WB_CUSTOM_M00, i);
    }
    // The flag has to be set before join(), or the reader would never end. The last check runs
    // after it, with one thread left.
    done = true;
    reader.join();
    EXPECT_EQ(rig.pipe.GetState("my counter"), 1999);
}

} // namespace
