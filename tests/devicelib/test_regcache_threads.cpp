// The register cache between threads: every register write updates it under
// the register lock while another thread looks values up or drops them, as
// the camera object's test of a write and the sensor modules do.
#include "reg_fixture.h"

#include <atomic>
#include <thread>

TEST_F(RegTest, CacheLookupsAndInvalidationsMeetAnotherThreadsWrites)
{
    open("nv1010_plain16.sdat");
    perThreadSettings();
    useCache(1);
    _mi_reg_data_t *r = reg("READ_MODE");
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    std::thread writer([&] {
        for (mi_u32 i = 1; i <= 2000; ++i)
            failed += mi_WriteSensorReg(cam, r, i & 0x3FF) != MI_CAMERA_SUCCESS;
        done = true;
        mi_ExitThread();
    });
    int outside = 0;
    for (int i = 0; !done; ++i) {
        mi_u32 v = 0;
        if (mi_GetRegCacheValueReg(cam, r, &v) == MI_CAMERA_SUCCESS)
            outside += v > 0x3FF;
        if (i % 64 == 0)
            mi_InvalidateRegCacheReg(cam, r);
    }
    writer.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(outside, 0) << "a cached value no write put there";
    mi_u32 v = 0;
    EXPECT_EQ(mi_ReadSensorReg(cam, r, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 2000u & 0x3FF);
    mi_ExitThread();
}
