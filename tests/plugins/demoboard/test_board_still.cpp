// A still of each demonstration-board camera, taken and saved by the
// display's own capture object as RAW with its information text, opens on
// the image-file camera with the sensor's size and type and the very
// samples that were saved.
#include "camera/apbase.h"
#include "camera/display.h"
#include "colorpipe/capture.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_sensor.h"
#include "sensorlib/misc_reglist.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

const char kStillPlugin[] = VISTREL_DEMOBOARD;
const char kStillSensorData[] = VISTREL_DEMO_DATA "/sensor_data";

// Outlives the camera it came from: takeAndSave copies the frame and the sensor's size and type
// here before its CApBase goes out of scope.
struct Still {
    std::vector<unsigned char> samples;
    mi_u32 width = 0, height = 0, type = 0;
};

// The index given to CApBase and the sensor name expected there, so the pairs depend on the order
// in which the probe numbers the cameras.
struct BoardStillCase {
    int camera;
    const char *name;
};

// GoogleTest finds this by argument-dependent lookup and shows the sensor name for a case instead
// of its raw bytes.
void PrintTo(const BoardStillCase &c, std::ostream *os)
{
    *os << c.name;
}

class BoardStill : public ::testing::TestWithParam<BoardStillCase> {
  protected:
    // Runs after the test body has returned, when its local CApBase objects are already destroyed.
    void TearDown() override { CApBase::Cleanup(); }

    // Takes one still on the board's camera and saves it as RAW and text only.
    void takeAndSave(Still &still)
    {
        setenv("MI_HOME", VISTREL_DEMO_DATA, 1);
        ASSERT_EQ(CApBase::DeviceProbeDll(kStillSensorData, kStillPlugin), 0);
        CApBase ap(GetParam().camera);
        ASSERT_EQ(ap.m_n, GetParam().camera);
        ASSERT_STREQ(ap.m_pCamera->sensor->sensor_name, GetParam().name);
        CColorPipe &pipe = *ap.m_pColorPipe;
        // The check on m_strSavedFiles below compares the whole list, so one more format left on
        // would fail it.
        for (TState s : {SAVE_24BPP_BMP, SAVE_HEX, SAVE_ITX, SAVE_CCR, SAVE_DXR, SAVE_JPEG, SAVE_RAW_JPEG, SAVE_PNG,
                         SAVE_RAW_PNG, SAVE_DNG, SAVE_48BPP_COLOR_TIFF})
            pipe.SetState(s, 0);
        pipe.SetState(SAVE_RAW, 1);
        pipe.SetState(SAVE_TXT, 1);
        CCapture &capture = *ap.m_pDisplay->m_pCapture;
        capture.m_strCaptureFile = dir.path() + "/still";
        mi_regList_t list{};
        ASSERT_EQ(misc_CreateRegList(&list, 16), 0);
        // EXPECT rather than ASSERT, so a failed start still reaches the release of the register
        // list.
        EXPECT_EQ(capture.StartSnapshot(0, &list), 0);
        misc_DestroyRegList(&list);
        ASSERT_GE(capture.m_nFrameBuffers, 1);
        ASSERT_EQ(capture.TakeSnapshot(0), 0);
        ASSERT_GE(capture.m_nCaptured, 1);
        capture.m_nCurrent = 0;
        ASSERT_TRUE(capture.SaveImage());
        EXPECT_EQ(capture.m_strSavedFiles, "still0000_info.txt\nstill0000.raw\n");
        const _mi_sensor_t &s = *ap.m_pCamera->sensor;
        still.width = s.width;
        still.height = s.height;
        still.type = s.image_type;
        // The same frame 0 that SaveImage was pointed at, copied before FreeBuffers.
        still.samples.assign(capture.m_ppFrames[0], capture.m_ppFrames[0] + capture.m_nFrameSize);
        capture.EndSnapshot();
        capture.FreeBuffers();
    }

    TempFolder dir;
};

TEST_P(BoardStill, SavedRawReopensOnTheImageFileCameraWithTheSamePixels)
{
    Still still;
    takeAndSave(still);
    // A failed ASSERT in takeAndSave only leaves that function, so the test has to stop itself
    // here.
    if (HasFatalFailure())
        return;
    // Looks for the first two neighbouring bytes that differ. A frame of one repeated value, such
    // as all zeros, finds none and fails, as it would prove little in the comparison.
    ASSERT_NE(std::adjacent_find(still.samples.begin(), still.samples.end(), std::not_equal_to<>()),
              still.samples.end())
        << "a still with a picture in it";
    CApBase::Cleanup();
    const std::string raw = dir.path() + "/still0000.raw";
    ASSERT_TRUE(std::filesystem::exists(dir.path() + "/still0000_info.txt"));
    ASSERT_EQ(CApBase::DeviceProbe(raw.c_str()), 0);
    CApBase file(0);
    ASSERT_EQ(file.m_n, 0);
    _mi_camera_t *cam = file.m_pCamera;
    ASSERT_EQ(cam->transport_type, static_cast<mi_u32>(MI_TRANSPORT_IMAGE_FILE));
    EXPECT_EQ(cam->sensor->width, still.width);
    EXPECT_EQ(cam->sensor->height, still.height);
    EXPECT_EQ(cam->sensor->image_type, still.type);
    // Must hold before the memcmp below, which takes its length from the still.
    ASSERT_EQ(cam->sensor->buffer_size, still.samples.size());
    // The 0xA5 fill makes a grab that writes nothing fail the comparison, since the still is known
    // not to be uniform. The 16 spare bytes are not compared.
    std::vector<unsigned char> frame(still.samples.size() + 16, 0xA5);
    ASSERT_EQ(mi_grabFrame(cam, frame.data(), static_cast<mi_u32>(frame.size())), MI_CAMERA_SUCCESS);
    EXPECT_EQ(memcmp(frame.data(), still.samples.data(), still.samples.size()), 0) << "the saved samples";
}

INSTANTIATE_TEST_SUITE_P(Demo, BoardStill, ::testing::Values(BoardStillCase{0, "NV1890"}, BoardStillCase{1, "NV1550"}));

} // namespace
