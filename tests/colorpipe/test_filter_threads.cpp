// State setters on another thread while the display thread rebuilds and
// runs the display filter: the filter they touch is never one being freed.
#include "pipe_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(FilterThreads, SettersMeetRebuildsWithoutTouchingAFreedFilter)
{
    PipeRig rig(9, 32, 8);
    rig.created();
    rig.pipe.m_pfnStateChanged = nullptr; // the recorder is for one thread
    rig.pipe.SetState(AUTO_OFFSET, 0);
    std::vector<unsigned char> frame(1 << 14, 0x10), rgb(1 << 14);
    rig.pipe.m_nFrameBytes = rig.pipe.m_nWorkBytes = 1 << 14;
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; !done.load(); ++i) {
            rig.pipe.SetState(X_OFFSET, i & 1);
            rig.pipe.SetStateStr(RGBC_SIGMA_S, i & 1 ? "1.5" : "1.0");
        }
    });
    for (int i = 0; i < 400; ++i) {
        rig.pipe.SetState(FILTER, i % 3); // each update rebuilds the filter
        ASSERT_TRUE(rig.pipe.Update(false));
        rig.pipe.Filter(frame.data(), rgb.data());
    }
    done = true;
    setter.join();
}
