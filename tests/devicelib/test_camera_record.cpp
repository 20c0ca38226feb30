/*
 * Tests the camera record without a transport behind it: what calls through empty slots answer,
 * how modes fall back to the library, and which settings each thread keeps for itself. A test
 * camera starts with its own record of settings. Once it is registered and the thread has entered,
 * the thread's table holds a copy of that record, and mode calls then work on the calling thread's
 * copy. An image file camera is the exception and shares its sizes. Tests that look at the table
 * register their cameras first and enter the thread afterwards.
 */
#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"
#include "test_camera.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

class CameraRecord : public ::testing::Test {
  protected:
    void SetUp() override { cam = make_test_camera(); }
    void TearDown() override
    {
        // The registry and the thread's table both refer to the camera, so they are cleared before
        // it is freed.
        clear_test_registry();
        mi_ExitThread();
        free_test_camera(cam);
    }
    _mi_camera_t *cam = nullptr;
};

} // namespace

TEST_F(CameraRecord, NullSlotsAnswerNotSupported)
{
    // The 7 must survive all the calls below: a slot that is not there reports its code and leaves
    // the caller's value alone, unlike a failed transfer, which clears it.
    mi_u32 v = 7;
    unsigned char buf[4];
    _mi_frame_data_t fd{};
    EXPECT_EQ(mi_startTransport(cam), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_stopTransport(cam), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_readSensorRegisters(cam, 0, 0, 1, &v), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_writeSensorRegisters(cam, 0, 0, 1, &v), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_readRegister(cam, 0x20, 0, &v), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_writeRegister(cam, 0x20, 0, 1), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_readRegisters(cam, 0x20, 0, 1, &v), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_writeRegisters(cam, 0x20, 0, 1, &v), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_grabFrame(cam, buf, sizeof buf), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_getFrameData(cam, &fd), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_updateFrameSize(cam, 640, 480, 8, 1), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_updateBufferSize(cam, 100), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_sendCommand(cam, 1, 2, 3, 4, 5, 6, 7), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(v, 7u);
}

TEST_F(CameraRecord, ModesFallBackToTheLibrary)
{
    mi_u32 v = 0;
    EXPECT_EQ(mi_getMode(cam, MI_NACK_RETRIES, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 5u);
    // A refused value changes nothing: the mode still reads as all ones afterwards, and setting
    // that same value is accepted.
    EXPECT_EQ(mi_setMode(cam, MI_ERROR_LOG_TYPE, 0x3), MI_CAMERA_ERROR);
    EXPECT_EQ(mi_getMode(cam, MI_ERROR_LOG_TYPE, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_EQ(mi_setMode(cam, MI_ERROR_LOG_TYPE, 0xFFFFFFFFu), MI_CAMERA_SUCCESS);
}

TEST_F(CameraRecord, TransportModeSlotWins)
{
    // Answers 42 for whatever mode is asked. The library's own answer would be 5, so 42 shows that
    // the transport's slot is asked first.
    cam->getMode = [](_mi_camera_t *, int, mi_u32 *value) {
        *value = 42;
        return 0;
    };
    mi_u32 v = 0;
    EXPECT_EQ(mi_getMode(cam, MI_NACK_RETRIES, &v), 0);
    EXPECT_EQ(v, 42u);
}

TEST_F(CameraRecord, FreshContextHasItsInitialSettings)
{
    const _mi_common_context_t *ctx = cam->context;
    EXPECT_EQ(ctx->ownThread.camera, cam);
    EXPECT_EQ(ctx->ownThread.addrSize, 8u);
    EXPECT_EQ(ctx->ownThread.dataSize, 16u);
    EXPECT_EQ(ctx->ownThread.useRegCache, 0u) << "the cache starts off in the camera's own record";
    EXPECT_EQ(ctx->bitsPerClock, 8u);
    EXPECT_EQ(ctx->clocksPerPixel, 1u);
    EXPECT_EQ(ctx->unswizzleMode, 3u);
    EXPECT_EQ(ctx->swUnswizzle, 1u);
    // The field is unsigned, so the -1 is stored as 0xFFFFFFFF and has to be compared in that
    // form.
    EXPECT_EQ(ctx->rx[MI_RX_IDX_TYPE], static_cast<mi_u32>(-1));
    EXPECT_EQ(ctx->rx[MI_RX_IDX_SYNC_CODE], 0xF555u);
    EXPECT_EQ(ctx->rx[MI_RX_IDX_BIT_DEPTH], 10u);
    EXPECT_EQ(ctx->nackRetries, 5u);
    EXPECT_EQ(ctx->directVarAccess, 1u);
    EXPECT_EQ(ctx->allowFarAccess, 1u);
}

// Two defaults differ on purpose here: the table's default entry has the cache on, the camera's
// own record has it off. Which one a reader sees depends on whether the slot was ever filled.
TEST_F(CameraRecord, DefaultTableEntrySaysCacheOn)
{
    EXPECT_EQ(tlContextDefault.useRegCache, 1u);
    register_test_camera(cam, MI_TRANSPORT_USB);
    mi_EnterThread();
    // Reads the thread's raw table, because mi_getMode would show only the entry of a given camera
    // and not the unused slots.
    auto *table = static_cast<_mi_thread_context_t *>(osal_get_thread_local(gTlsContext));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0].camera, cam);
    EXPECT_EQ(table[0].useRegCache, 0u) << "a filled entry copies the camera's own record";
    EXPECT_EQ(table[1].camera, nullptr);
    EXPECT_EQ(table[1].useRegCache, 1u) << "a slot never filled keeps the default";
}

// Registration is what gives the context its global part. A mode set afterwards is written there
// too, so both places must be kept in step.
TEST_F(CameraRecord, GlobalContextMirrorsModes)
{
    register_test_camera(cam, MI_TRANSPORT_USB);
    ASSERT_NE(cam->context->global, nullptr);
    EXPECT_EQ(cam->context->global->valid, -1);
    EXPECT_EQ(cam->context->global->xdmaLogical, 0xFFFFFFFFu);
    EXPECT_EQ(mi_setMode(cam, MI_BITS_PER_CLOCK, 10), 0);
    EXPECT_EQ(cam->context->global->bitsPerClock, 10u);
}

TEST_F(CameraRecord, SizesArePerThread)
{
    register_test_camera(cam, MI_TRANSPORT_USB);
    mi_EnterThread();
    // Changed before the other thread starts, so that thread must see 16 and not the initial 8.
    ASSERT_EQ(mi_setMode(cam, MI_REG_ADDR_SIZE, 16), 0);

    mi_u32 seenByOther = 0, otherAfterWrite = 0;
    std::thread other([&] {
        // A thread that never probed starts from the camera's current values.
        mi_getMode(cam, MI_REG_ADDR_SIZE, &seenByOther);
        mi_setMode(cam, MI_REG_DATA_SIZE, 8);
        mi_setMode(cam, MI_USE_REG_CACHE, 1);
        mi_getMode(cam, MI_REG_DATA_SIZE, &otherAfterWrite);
        mi_ExitThread();
    });
    other.join();
    EXPECT_EQ(seenByOther, 16u);
    EXPECT_EQ(otherAfterWrite, 8u);

    mi_u32 mine = 0;
    // The data size is still the initial 16, although the other thread set 8 for the same camera.
    mi_getMode(cam, MI_REG_DATA_SIZE, &mine);
    EXPECT_EQ(mine, 16u) << "another thread's write must not change this thread's entry";
    mi_getMode(cam, MI_USE_REG_CACHE, &mine);
    EXPECT_EQ(mine, 0u);
}

// The opposite of the test above: a size set by one thread for an image file camera is seen by the
// others. This thread reads 16 although it entered before the change and never set it.
TEST_F(CameraRecord, ImageFileCameraSharesItsSizesAcrossThreads)
{
    _mi_camera_t *file = make_test_camera(MI_TRANSPORT_IMAGE_FILE);
    register_test_camera(cam, MI_TRANSPORT_USB);
    register_test_camera(file, MI_TRANSPORT_IMAGE_FILE);
    mi_EnterThread();
    std::thread other([&] {
        mi_setMode(file, MI_REG_ADDR_SIZE, 16);
        mi_ExitThread();
    });
    other.join();
    mi_u32 v = 0;
    mi_getMode(file, MI_REG_ADDR_SIZE, &v);
    EXPECT_EQ(v, 16u);
    // TearDown frees only cam, so file must leave the registry here, before it is freed.
    clear_test_registry();
    free_test_camera(file);
}

TEST_F(CameraRecord, RemovingAnEntryKeepsTheOrderOfTheRest)
{
    _mi_camera_t *b = make_test_camera();
    _mi_camera_t *c = make_test_camera();
    register_test_camera(cam, MI_TRANSPORT_USB);
    register_test_camera(b, MI_TRANSPORT_USB);
    register_test_camera(c, MI_TRANSPORT_USB);
    mi_EnterThread();
    // The table goes from cam, b, c to cam, c and an empty entry. The later entries move down, so
    // there is no gap and the first entry without a camera still marks the end.
    _remove_thread_context(b);
    auto *table = static_cast<_mi_thread_context_t *>(osal_get_thread_local(gTlsContext));
    EXPECT_EQ(table[0].camera, cam);
    EXPECT_EQ(table[1].camera, c);
    EXPECT_EQ(table[2].camera, nullptr);
    clear_test_registry();
    free_test_camera(b);
    free_test_camera(c);
}
