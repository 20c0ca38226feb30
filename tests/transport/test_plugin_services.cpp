// The services the plug-in transport offers its libraries, called as a
// library calls them, on a camera of the fake transport.
#include "reg_fixture.h"
#include "transport/plugin/dll_transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// A camera that no thread has an entry for shares one cache mode among all
// threads. A plug-in's read with a cache mode of its own holds that mode for
// the read alone: the shared mode stays as set throughout.
TEST_F(RegTest, PluginReadsLeaveTheSharedCacheModeAsSet)
{
    open("nv1010_plain16.sdat");
    cam->getMode = _GetMode;
    cam->setMode = _SetMode;
    deviceReg(0x3040) = 0x0123;
    useCache(1);
    constexpr int kReads = 20000;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread plugin([&] {
        for (int i = 0; i < kReads; ++i)
            wrong += _readReg(cam, "READ_MODE", nullptr, 0) != 0x0123u;
        done = true;
    });
    int looks = 0, inverted = 0;
    while (!done) {
        mi_u32 mode = 7;
        mi_getMode(cam, MI_USE_REG_CACHE, &mode);
        inverted += mode != 1;
        ++looks;
    }
    plugin.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(bus.count(ship(), 0x3040, 'R'), kReads) << "every read went to the device";
    EXPECT_GT(looks, 0);
    EXPECT_EQ(inverted, 0) << "of " << looks << " looks at the mode during the reads";
}
