// Probing into the slot tables and binding views, with cameras that a fake
// transport in the plug-in row hands over (the simulated bus stays empty).
#include "camera/apbase.h"
#include "camera/display.h"
#include "camera/grab_worker.h"
#include "camera/sensor_state.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_probe.h"
#include "simboard/sim_board.h"
#include "test_camera.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// The cameras the fake probe finds: with or without a sensor description.
std::vector<bool> gWithSensor;
// What fake_open returns, whatever the number of cameras it handed over, so a test can pair an
// empty list with success or with an error.
int gProbeResult;
int gCloses; // cameras the transport closed

// With a sensor the camera describes an 8 x 4 image at one byte a pixel, hence the buffer size of
// 32 that the stream buffer test expects. The description comes from calloc because fake_close
// releases it with free.
_mi_camera_t *camera_with(bool sensor)
{
    _mi_camera_t *cam = make_test_camera();
    if (sensor) {
        cam->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
        cam->sensor->width = 8;
        cam->sensor->height = 4;
        cam->sensor->buffer_size = 32;
        cam->sensor->pixel_bytes = 1;
        cam->sensor->image_type = 1;
    }
    return cam;
}

// On entry count holds the room in the array, on return the number of cameras filled in. Entries
// of gWithSensor beyond that room are dropped.
int fake_open(_mi_camera_t **cameras, int *count, const char *, const char *)
{
    int room = *count;
    *count = 0;
    for (bool sensor : gWithSensor)
        if (*count < room)
            cameras[(*count)++] = camera_with(sensor);
    return gProbeResult;
}

void fake_close(int count, _mi_camera_t **cameras)
{
    // Adds cameras, not calls: closing two cameras in one call counts 2.
    gCloses += count;
    for (int i = 0; i < count; ++i) {
        // Camera and description are separate allocations, so the description goes first and its
        // pointer is cleared before the camera is freed. A camera without a sensor passes through
        // too, as free accepts null.
        free(cameras[i]->sensor);
        cameras[i]->sensor = nullptr;
        free_test_camera(cameras[i]);
    }
}

class ApBaseSlots : public ::testing::Test {
  protected:
    // gWithSensor is not reset here and keeps the previous test's list, so each test sets it
    // before its first probe or binding.
    void SetUp() override
    {
        setenv("MI_HOME", VISTREL_DEMO_DATA, 1);
        sim_bus_install();
        mi_RegisterTransport(MI_TRANSPORT_PLUGIN, fake_open, fake_close);
        gProbeResult = 0;
        gCloses = 0;
    }
    void TearDown() override
    {
        // Cleanup runs while fake_close is still registered; the transport row is emptied only
        // afterwards.
        CApBase::Cleanup();
        mi_RegisterTransport(MI_TRANSPORT_PLUGIN, nullptr, nullptr);
        sim_bus_uninstall();
    }
};

} // namespace

TEST_F(ApBaseSlots, KeepsTheLeadingRunOfCamerasWithASensor)
{
    // The gap at the second camera ends the run: the third has a sensor and is still not counted,
    // so the count is 1 and not 2.
    gWithSensor = {true, false, true};
    EXPECT_EQ(CApBase::DeviceProbe(nullptr), 0);
    EXPECT_EQ(CApBase::m_nNumCameras, 1);
    EXPECT_EQ(CApBase::m_bCameraExists[0], 1);
    EXPECT_EQ(CApBase::m_retStartTransport[0], MI_CAMERA_NOT_SUPPORTED) << "this transport has no start step";
    for (int j = 1; j < APBASE_SLOTS; ++j) {
        EXPECT_EQ(CApBase::m_bCameraExists[j], 0) << "slot " << j;
        EXPECT_EQ(CApBase::m_retStartTransport[j], MI_CAMERA_NOT_SUPPORTED) << "slot " << j;
    }
    ASSERT_NE(CApBase::m_pDisplays[0], nullptr);
    ASSERT_NE(CApBase::m_pCCameras[0], nullptr);
    CSensorState *state = CApBase::m_pSensorStates[0];
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->pDisplay, CApBase::m_pDisplays[0]);
    EXPECT_EQ(state->pColorPipe, CApBase::m_pDisplays[0]->m_pColorPipe);
    // Display and grab worker are wired crosswise: each holds a pointer to a field inside the
    // other, so neither may outlive its partner while in use.
    EXPECT_EQ(CApBase::m_pDisplays[0]->m_pnGrabPause, &CApBase::m_pCCameras[0]->m_nPause);
    EXPECT_EQ(CApBase::m_pCCameras[0]->m_pnHold, &CApBase::m_pDisplays[0]->m_nHold);
}

TEST_F(ApBaseSlots, FirstCameraWithoutASensorFailsAndClosesEverything)
{
    gWithSensor = {false, true};
    EXPECT_EQ(CApBase::DeviceProbe(nullptr), MI_SENSOR_DOES_NOT_MATCH);
    EXPECT_EQ(CApBase::m_nNumCameras, 0);
    EXPECT_EQ(gCloses, 2) << "every camera the probe opened is closed";
    EXPECT_EQ(CApBase::m_pCameras[0], nullptr) << "no pointer to a closed camera is kept";
}

TEST_F(ApBaseSlots, BindingWithoutAProbeProbesFirst)
{
    gWithSensor = {true, true};
    CApBase ap(1);
    // A constructor has no return value, so its outcome is read from the calling thread's own
    // result record.
    EXPECT_EQ(*tl_pnRet(), 0);
    EXPECT_EQ(ap.m_n, 1);
    EXPECT_EQ(ap.m_pCamera, CApBase::m_pCameras[1]);
    EXPECT_EQ(ap.m_pSensorState->pHostContext, &ap);
    EXPECT_EQ(ap.m_pColorPipe->m_pStateContext, &ap) << "the last bound view receives state changes";
    EXPECT_NE(CApBase::m_pPython, nullptr);
    EXPECT_STREQ(ap.GetPartNumber(), "");
}

TEST_F(ApBaseSlots, FailedProbeLeavesTheViewUnbound)
{
    gWithSensor = {};
    gProbeResult = MI_CAMERA_ERROR;
    CApBase ap(0);
    EXPECT_EQ(*tl_pnRet(), MI_CAMERA_ERROR);
    // An m_n of -1 marks a view bound to no slot.
    EXPECT_EQ(ap.m_n, -1);
    EXPECT_EQ(ap.AllocStreamBuffers(), 0);
}

TEST_F(ApBaseSlots, SlotBeyondTheCountIsRefused)
{
    gWithSensor = {true, true};
    ASSERT_EQ(CApBase::DeviceProbe(nullptr), 0);
    // With two cameras probed only slots 0 and 1 are valid; 3 lies past the count, -1 below it,
    // and APBASE_SLOTS just past the table.
    for (int n : {3, -1, APBASE_SLOTS}) {
        CApBase ap(n);
        EXPECT_EQ(*tl_pnRet(), MI_CAMERA_ERROR) << "slot " << n;
        EXPECT_EQ(ap.m_n, -1);
    }
}

TEST_F(ApBaseSlots, ProbeThatFindsNothingAnswersOne)
{
    // The transport itself reports success here, gProbeResult being 0; it is the empty list that
    // becomes an error.
    gWithSensor = {};
    EXPECT_EQ(CApBase::DeviceProbe(nullptr), MI_CAMERA_ERROR);
    EXPECT_EQ(CApBase::DeviceProbeDll(nullptr, "plugin.so"), MI_CAMERA_ERROR);
    EXPECT_EQ(CApBase::m_nNumCameras, 0);
}

TEST_F(ApBaseSlots, StreamBuffersAreMadeOnlyWhileStopped)
{
    gWithSensor = {true};
    CApBase ap(0);
    ASSERT_EQ(ap.m_n, 0);
    // The flag alone stands for a running stream; no worker thread is started.
    ap.m_pbAlive->store(true);
    EXPECT_EQ(ap.AllocStreamBuffers(), 0);
    EXPECT_EQ(ap.m_pCCamera->m_pBuffer, nullptr) << "nothing allocated while streaming";
    ap.m_pbAlive->store(false);
    EXPECT_EQ(ap.AllocStreamBuffers(), 1);
    EXPECT_EQ(ap.m_pCCamera->m_nBufferSize, 32u);
    EXPECT_EQ(ap.m_pDisplay->m_nDisplayBufferSize, 32u);
    ap.FreeStreamBuffers();
    EXPECT_EQ(ap.m_pCCamera->m_pBuffer, nullptr);
    EXPECT_EQ(ap.m_pDisplay->m_pDisplayBuffer, nullptr);
}

TEST_F(ApBaseSlots, StreamBuffersWithoutADescriptionAnswerOneAndAllocateNothing)
{
    gWithSensor = {true};
    CApBase ap(0);
    ASSERT_EQ(ap.m_n, 0);
    _mi_sensor_t *sensor = ap.m_pCamera->sensor;
    // The description is detached only for this call and put back afterwards, so that fake_close
    // can free it. The answer 1 therefore does not prove that buffers exist.
    ap.m_pCamera->sensor = nullptr;
    EXPECT_EQ(ap.AllocStreamBuffers(), 1);
    ap.m_pCamera->sensor = sensor;
    EXPECT_EQ(ap.m_pCCamera->m_pBuffer, nullptr);
    EXPECT_EQ(ap.m_pDisplay->m_pDisplayBuffer, nullptr);
}

TEST_F(ApBaseSlots, ImageFormatNamesTheTypeOfThePort)
{
    gWithSensor = {true};
    CApBase ap(0);
    ASSERT_EQ(ap.m_n, 0);
    mi_setMode(ap.m_pCamera, MI_BITS_PER_CLOCK, 8);
    mi_setMode(ap.m_pCamera, MI_CLOCKS_PER_PIXEL, 1);
    unsigned w = 0, h = 0;
    char name[32] = "x";
    EXPECT_EQ(ap.GetImageFormat(&w, &h, name, sizeof name), 1);
    EXPECT_STREQ(name, "BAYER-8");
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 4u);
    // Every output is optional: null pointers with a name size of 0 still get the answer 1.
    EXPECT_EQ(ap.GetImageFormat(nullptr, nullptr, nullptr, 0), 1);
}

TEST(ApBaseThreads, EachThreadKeepsItsOwnResultAndFlags)
{
    *tl_pnRet() = 11;
    *tl_pnFlags() = 0x20;
    // Starting from -1 shows that the zeros checked below were really read in the other thread.
    int otherRet = -1, otherFlags = -1;
    std::thread other([&] {
        otherRet = *tl_pnRet();
        otherFlags = *tl_pnFlags();
        *tl_pnRet() = 99;
    });
    // The join comes before the checks, so both variables are written by the time they are read
    // here.
    other.join();
    EXPECT_EQ(otherRet, 0) << "a thread's record starts at {0, 0}";
    EXPECT_EQ(otherFlags, 0);
    EXPECT_EQ(*tl_pnRet(), 11);
    EXPECT_EQ(*tl_pnFlags(), 0x20);
}
