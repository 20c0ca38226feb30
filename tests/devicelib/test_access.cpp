// The locked slot functions, the NACK retry and the per-thread settings.
#include "reg_fixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

namespace {

// The bus refuses the first nacks transfers, or all of them if forever is set. calls is the number
// of raw transfers expected, the first one included, and rc is the result of the whole read.
struct NackCase {
    mi_u32 retries;
    int nacks;
    bool forever;
    int calls;
    int rc;
};

void PrintTo(const NackCase &c, std::ostream *os)
{
    *os << "retries " << c.retries << " nacks " << (c.forever ? "forever" : std::to_string(c.nacks));
}

class NackRetry : public RegTest, public ::testing::WithParamInterface<NackCase> {};

// The retry count does not include the first attempt: with 5 retries a bus that never answers sees
// 6 calls. Five NACKs are then survived, since the sixth call succeeds, while 3 NACKs against 2
// retries use up all three calls and fail.
TEST_P(NackRetry, RepeatsUpToTheRetryCountThenFailsWithZero)
{
    const NackCase &c = GetParam();
    open("nv1010_plain16.sdat");
    ASSERT_EQ(mi_setMode(cam, MI_NACK_RETRIES, c.retries), MI_CAMERA_SUCCESS);
    bus.devices[0x90][5] = 0x4321;
    bus.nacks = c.nacks;
    bus.nackForever = c.forever;
    // Neither the device's value nor zero, so a 0 after a failed read proves that the read cleared
    // it.
    mi_u32 v = 0xFFFF;
    EXPECT_EQ(mi_readRegister(cam, 0x90, 5, &v), c.rc);
    EXPECT_EQ(bus.rawCalls, c.calls);
    EXPECT_EQ(v, c.rc == MI_CAMERA_SUCCESS ? 0x4321u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NackRetry,
                         ::testing::Values(NackCase{5, 0, true, 6, MI_I2C_NACK_ERROR},
                                           NackCase{0, 0, true, 1, MI_I2C_NACK_ERROR},
                                           NackCase{5, 5, false, 6, MI_CAMERA_SUCCESS},
                                           NackCase{2, 3, false, 3, MI_I2C_NACK_ERROR}));

TEST_F(RegTest, TimeOutIsNotRetriedAndAFailedMultipleReadLeavesZeros)
{
    open("nv1010_plain16.sdat");
    // Only one timeout is queued, so a second attempt would have succeeded. The error and the
    // single raw call together show that none was made.
    bus.timeouts = 1;
    mi_u32 vals[3] = {7, 7, 7};
    EXPECT_EQ(mi_readRegisters(cam, 0x90, 0, 3, vals), MI_I2C_TIMEOUT);
    EXPECT_EQ(bus.rawCalls, 1);
    EXPECT_EQ(vals[0] | vals[1] | vals[2], 0u);
}

TEST_F(RegTest, SensorWriteIsRetriedOnNackAndThenCached)
{
    open("nv1010_plain16.sdat");
    useCache(1);
    bus.nacks = 2;
    EXPECT_EQ(mi_WriteSensorReg(cam, reg("Y_ADDR_START"), 0x44), MI_CAMERA_SUCCESS);
    // Two refused transfers and the one that got through.
    EXPECT_EQ(bus.rawCalls, 3);
    EXPECT_EQ(deviceReg(0x3002), 0x44u);
    mi_u32 v = 0;
    // Asks the cache itself, so the value found here was stored by the write and not fetched by a
    // later read.
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, reg("Y_ADDR_START"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x44u);
}

// ---- sizes and increments ----------------------------------------------------------

struct IncrementCase {
    // inc is the address step between neighbouring values. Type 1 with 16-bit addresses and 16-bit
    // data steps by 2, so three values from 0x100 lie at 0x100, 0x102 and 0x104; types 37 and 45
    // step by 1 at the same sizes, and type 35 steps by 2 even at 8/8.
    mi_u32 sensorType, addrSize, dataSize;
    int inc;
};

void PrintTo(const IncrementCase &c, std::ostream *os)
{
    *os << "type " << c.sensorType << " " << c.addrSize << "/" << c.dataSize << " -> " << c.inc;
}

class AddrIncrement : public RegTest, public ::testing::WithParamInterface<IncrementCase> {};

TEST_P(AddrIncrement, SlotReadStepsThroughTheSensorsAddresses)
{
    const IncrementCase &c = GetParam();
    open("nv1010_plain16.sdat");
    // Type and sizes are overwritten after the description is opened, so one file serves all the
    // cases.
    cam->sensor->sensor_type = c.sensorType;
    cam->sensor->reg_addr_size = c.addrSize;
    cam->sensor->reg_data_size = c.dataSize;
    EXPECT_EQ(mi_GetAddrIncrement(cam, ship(), MI_REG_ADDR), c.inc);
    // The sensor's step holds for its own ship address only; another device on the bus steps by 1
    // in each of the cases.
    EXPECT_EQ(mi_GetAddrIncrement(cam, ship() + 2, MI_REG_ADDR), 1);
    // The values are laid out with the expected step, so a slot read that stepped differently
    // would miss the second and third.
    for (int i = 0; i < 3; ++i)
        deviceReg(0x100 + static_cast<mi_u32>(i * c.inc)) = static_cast<mi_u32>(10 + i);
    mi_u32 vals[3] = {};
    EXPECT_EQ(mi_readSensorRegisters(cam, 0, 0x100, 3, vals), MI_CAMERA_SUCCESS);
    EXPECT_EQ(vals[0], 10u);
    EXPECT_EQ(vals[1], 11u);
    EXPECT_EQ(vals[2], 12u);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddrIncrement,
                         ::testing::Values(IncrementCase{1, 16, 16, 2}, IncrementCase{1, 8, 16, 1},
                                           IncrementCase{1, 16, 8, 1}, IncrementCase{37, 16, 16, 1},
                                           IncrementCase{45, 16, 16, 1}, IncrementCase{35, 8, 8, 2}));

TEST_F(RegTest, IncrementPerValueFollowsTheThreadsDataSize)
{
    open("nv1010_plain16.sdat");
    // The size set here is the thread's, not the sensor's: 32 bits make a value cover 4 addresses,
    // and 8 bits make it cover 1.
    ASSERT_EQ(mi_setMode(cam, MI_REG_DATA_SIZE, 32), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_GetAddrIncrementDataSize(cam, ship()), 4);
    ASSERT_EQ(mi_setMode(cam, MI_REG_DATA_SIZE, 8), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_GetAddrIncrementDataSize(cam, 0x90), 1);
    // The sensor's own step stays 2 although the thread's data size is now 8, so the two must not
    // be mixed up.
    EXPECT_EQ(mi_GetSensorAddrIncrement(cam, 0), 2);
    mi_u32 d = 0;
    EXPECT_EQ(mi_getMode(cam, MI_REG_DATA_SIZE, &d), MI_CAMERA_SUCCESS);
    EXPECT_EQ(d, 8u);
}

// Sizes belong to the address space, not to the sensor as a whole: here one space has 8-bit
// addresses with 16-bit data and another has it the other way round. A size of 0 is a possible
// answer that callers must expect.
TEST_F(RegTest, SizesByAddressSpaceType)
{
    open("nv1080_paged8.sdat");
    EXPECT_EQ(_regAddrSize(cam, MI_REG_ADDR), 8u);
    EXPECT_EQ(_regDataSize(cam, MI_REG_ADDR), 16u);
    EXPECT_EQ(_regAddrSize(cam, MI_FAR1_REG_ADDR), 16u);
    EXPECT_EQ(_regDataSize(cam, MI_FAR1_REG_ADDR), 8u);
    EXPECT_EQ(_regAddrSize(cam, MI_FAR2_REG_ADDR), 0u);
    EXPECT_EQ(_regAddrSize(cam, MI_MCU_ADDR), 0u);
}

TEST(AccessHelpers, MaskWidthAndMissingCommand)
{
    // The answer is a width in bytes, rounded up to 1, 2 or 4: 0x100 needs nine bits and gives 2,
    // 0x10000 needs seventeen and gives 4, not 3.
    EXPECT_EQ(_varMaskToIs8(0xFF), 1);
    EXPECT_EQ(_varMaskToIs8(0x100), 2);
    EXPECT_EQ(_varMaskToIs8(0xFFFF), 2);
    EXPECT_EQ(_varMaskToIs8(0x10000), 4);
    _mi_camera_t *cam = make_test_camera();
    EXPECT_EQ(mi_sendCommand(cam, 1, 2, 3, 4, 5, 6, 7), MI_CAMERA_NOT_SUPPORTED);
    // The null buffer does no harm here, as the call ends with the code for a missing command.
    EXPECT_EQ(_common_readSystemRegistersNolock(cam, 1, 0, 0, 16, 1, nullptr), MI_CAMERA_NOT_SUPPORTED);
    free_test_camera(cam);
}

// ---- the cache-aware sensor slots --------------------------------------------------

TEST_F(RegTest, SlotReadAnswersFromTheCacheOnlyWhenEveryValueIsThere)
{
    open("nv1010_plain16.sdat");
    useCache(1);
    mi_u32 in[2] = {0x11, 0x22};
    ASSERT_EQ(mi_writeSensorRegisters(cam, 0, 0x0990, 2, in), MI_CAMERA_SUCCESS);
    // Drops the write from the log, so what is counted below comes from the reads alone.
    bus.clearLog();
    mi_u32 out[2] = {};
    EXPECT_EQ(mi_readSensorRegisters(cam, 0, 0x0990, 2, out), MI_CAMERA_SUCCESS);
    EXPECT_TRUE(bus.log.empty());
    EXPECT_EQ(out[1], 0x22u);
    // Takes away the second of the two values, the one at 0x0992. The first is still cached, yet
    // both are read again: a transfer is answered either wholly from the cache or wholly from the
    // device.
    mi_InvalidateRegCacheRegName(cam, "MCU_DATA_1");
    deviceReg(0x0992) = 0x33;
    EXPECT_EQ(mi_readSensorRegisters(cam, 0, 0x0990, 2, out), MI_CAMERA_SUCCESS);
    EXPECT_EQ(bus.log.size(), 2u);
    EXPECT_EQ(out[1], 0x33u);
}

// transfers counts the three reads of the test: a cached register by name, an uncached one through
// the slot and another uncached one by name. Switch 0 sends all three to the device, switch 1 only
// the two uncached ones, and switch 2 none, so that the uncached reads fail.
struct SwitchCase {
    mi_u32 useCache;
    int rc;
    size_t transfers;
};

void PrintTo(const SwitchCase &c, std::ostream *os)
{
    *os << "cache switch " << c.useCache;
}

class CacheSwitch : public RegTest, public ::testing::WithParamInterface<SwitchCase> {};

// A cached register and one never cached, read through the slot and by name.
TEST_P(CacheSwitch, DecidesWhetherTheDeviceIsRead)
{
    const SwitchCase &c = GetParam();
    open("nv1010_plain16.sdat");
    useCache(c.useCache);
    ASSERT_EQ(mi_WriteSensorReg(cam, reg("Y_ADDR_START"), 0x12), MI_CAMERA_SUCCESS);
    // Set behind the library's back, so the cache knows nothing of this register.
    deviceReg(0x3000) = 0x2B10;
    bus.clearLog();
    mi_u32 v = 0xFFFF;
    EXPECT_EQ(mi_ReadSensorReg(cam, reg("Y_ADDR_START"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x12u);
    mi_u32 vals[1] = {0xFFFF};
    EXPECT_EQ(mi_readSensorRegisters(cam, 0, 0x3000, 1, vals), c.rc);
    // A read refused by the switch clears the caller's value, just as a failed transfer does.
    EXPECT_EQ(vals[0], c.rc == MI_CAMERA_SUCCESS ? 0x2B10u : 0u);
    EXPECT_EQ(mi_ReadSensorReg(cam, reg("READ_MODE"), &v), c.rc);
    EXPECT_EQ(bus.log.size(), c.transfers);
}

INSTANTIATE_TEST_SUITE_P(Cases, CacheSwitch,
                         ::testing::Values(SwitchCase{0, MI_CAMERA_SUCCESS, 3}, SwitchCase{1, MI_CAMERA_SUCCESS, 2},
                                           SwitchCase{2, MI_CAMERA_ERROR, 0}));

// The register covers the two 8-bit addresses 0x0202 and 0x0203, high byte first: 0x12 and 0x34
// join to 0x1234. A transfer of the first byte alone must leave it uncached, because half a value
// would pass for a whole one later.
TEST_F(RegTest, SlotJoinsASpanningRegisterOnlyWhenTheTransferHoldsAllOfIt)
{
    open("nv1020_spans.sdat");
    useCache(1);
    deviceReg(0x0202) = 0x12;
    deviceReg(0x0203) = 0x34;
    mi_u32 one[1] = {};
    EXPECT_EQ(mi_readSensorRegisters(cam, 0, 0x0202, 1, one), MI_CAMERA_SUCCESS);
    mi_u32 v = 0;
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, reg("COARSE_INTEGRATION_TIME"), &v), MI_CAMERA_ERROR);
    mi_u32 two[2] = {};
    EXPECT_EQ(mi_readSensorRegisters(cam, 0, 0x0202, 2, two), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_GetRegCacheValueReg(cam, reg("COARSE_INTEGRATION_TIME"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x1234u);
}

TEST_F(RegTest, FailedSlotWriteLeavesTheCacheAlone)
{
    open("nv1010_plain16.sdat");
    useCache(1);
    mi_u32 first[1] = {0x1111};
    ASSERT_EQ(mi_writeSensorRegisters(cam, 0, 0x3002, 1, first), MI_CAMERA_SUCCESS);
    // The timeout hits the second write only, after the first has put 0x1111 in the cache.
    bus.timeouts = 1;
    mi_u32 second[1] = {0x2222};
    EXPECT_EQ(mi_writeSensorRegisters(cam, 0, 0x3002, 1, second), MI_I2C_TIMEOUT);
    mi_u32 v = 0;
    // With the switch at 1 the cached value answers, so this would show 0x2222 if the cache were
    // filled before the transfer's result was known.
    EXPECT_EQ(mi_ReadSensorReg(cam, reg("Y_ADDR_START"), &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x1111u);
}

// ---- threads -----------------------------------------------------------------------

TEST_F(RegTest, SizesAndCacheSwitchBelongToTheCallingThread)
{
    open("nv1010_plain16.sdat");
    perThreadSettings();
    useCache(1);
    ASSERT_EQ(mi_setMode(cam, MI_REG_DATA_SIZE, 8), MI_CAMERA_SUCCESS);
    mi_u32 otherSize = 0, otherCache = 0;
    // The other thread sets both modes differently and reads them back itself, since its settings
    // can only be seen from inside it. It drops its entry before it ends.
    std::thread other([&] {
        mi_setMode(cam, MI_REG_DATA_SIZE, 32);
        mi_setMode(cam, MI_USE_REG_CACHE, 2);
        mi_getMode(cam, MI_REG_DATA_SIZE, &otherSize);
        mi_getMode(cam, MI_USE_REG_CACHE, &otherCache);
        mi_ExitThread();
    });
    // The join comes before otherSize and otherCache are read, so they need no lock.
    other.join();
    mi_u32 size = 0, cache = 0;
    mi_getMode(cam, MI_REG_DATA_SIZE, &size);
    mi_getMode(cam, MI_USE_REG_CACHE, &cache);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(cache, 1u);
    EXPECT_EQ(otherSize, 32u);
    EXPECT_EQ(otherCache, 2u);
    mi_ExitThread();
}

// One thread with the cache on, one with it off, both alternating between
// two pages: a page select of one may never fall between the other's select
// and transfer.
TEST_F(RegTest, ThreadsNeverInterleaveAPageSelectWithAnothersTransfer)
{
    open("nv1080_paged8.sdat");
    perThreadSettings();
    // Gives the other thread a chance to run at the very point where a missing lock would show.
    bus.yieldBetweenSelectAndTransfer = true;
    std::atomic<int> failures{0};
    // Each failed call adds 1 to the shared counter. The value read back is not compared, because
    // the other thread may have written the same register in between.
    auto hammer = [&](mi_u32 cacheSwitch, mi_u32 value) {
        mi_setMode(cam, MI_USE_REG_CACHE, cacheSwitch);
        for (int i = 0; i < 300; ++i) {
            mi_u32 v = 0;
            failures += mi_WriteSensorReg(cam, reg("ROW_START"), value) != MI_CAMERA_SUCCESS;
            failures += mi_WriteSensorReg(cam, reg("ROW_START_IFP"), value + 1) != MI_CAMERA_SUCCESS;
            failures += mi_ReadSensorRegAddr(cam, MI_REG_ADDR, 1, 0x01, 1, &v) != MI_CAMERA_SUCCESS;
        }
        mi_ExitThread();
    };
    std::thread a(hammer, 1u, 0x10u);
    std::thread b(hammer, 0u, 0x20u);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(bus.wrongPage, 0);
    mi_ExitThread();
}

// Thread A stops between its page select and its transfer and lets thread
// B go: B must wait for the lock, so A still finds its own page selected.
TEST_F(RegTest, AnotherThreadWaitsBetweenPageSelectAndTransfer)
{
    open("nv1080_paged8.sdat");
    perThreadSettings();
    std::mutex m;
    std::condition_variable cv;
    bool aSelected = false, bDone = false;
    std::thread::id aId;
    // The hook runs for both threads, but only A's first transfer stops here. B, and any later
    // call by A, returns at once.
    bus.betweenSelectAndTransfer = [&] {
        std::unique_lock<std::mutex> lock(m);
        if (std::this_thread::get_id() != aId || aSelected)
            return;
        aSelected = true;
        cv.notify_all();
        // Waiting releases m, so B can see aSelected and start its write. B cannot finish while A
        // holds the library's lock, so bDone stays false and the wait runs out after 200 ms;
        // without that limit the two threads would block each other for good. If the lock were
        // missing, B would get through and A would go on with the wrong page.
        cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return bDone; });
    };
    std::thread a([&] {
        {
            // aId must be set before the write, as the hook compares against it. m is released
            // again first, because the hook locks it on this same thread.
            std::lock_guard<std::mutex> lock(m);
            aId = std::this_thread::get_id();
        }
        mi_WriteSensorReg(cam, reg("ROW_START"), 5);
        mi_ExitThread();
    });
    std::thread b([&] {
        {
            std::unique_lock<std::mutex> lock(m);
            // Holds B back until A stands between select and transfer, so the order does not
            // depend on which thread starts first.
            cv.wait(lock, [&] { return aSelected; });
        }
        // Made without holding m, which the hook takes during this call.
        mi_WriteSensorReg(cam, reg("ROW_START_IFP"), 6);
        {
            std::lock_guard<std::mutex> lock(m);
            bDone = true;
            cv.notify_all();
        }
        mi_ExitThread();
    });
    a.join();
    b.join();
    EXPECT_EQ(bus.wrongPage, 0);
    // B was held up, not dropped: its value arrives once A has let go of the lock.
    EXPECT_EQ(bus.devices[ship()][0x01], 6u);
    mi_ExitThread();
}

} // namespace
