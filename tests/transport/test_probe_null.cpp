// The probe opens the null camera from the demo data home.
#include "scoped_env.h"

#include "devicelib/mi_home.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_sensor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(ProbeNull, OpensFromTheDemoDescription)
{
    ScopedEnv home("MI_HOME", VISTREL_DEMO_DATA "/");
    // The home ends in a slash and two more stand before the file name, while the sensor's
    // file_name is expected further down with single slashes: the path must be tidied on its way
    // through the probe.
    std::string path = std::string(mi_SensorData()) + "//NV1890-demo.sdat";
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    ASSERT_EQ(mi_OpenCameras2(cams, &n, path.c_str(), MI_TRANSPORT_NULL, ""), MI_CAMERA_SUCCESS);
    ASSERT_EQ(n, 1);
    _mi_camera_t *cam = cams[0];
    EXPECT_EQ(cam->transport_type, static_cast<mi_u32>(MI_TRANSPORT_NULL));
    ASSERT_NE(cam->sensor, nullptr);
    EXPECT_STREQ(cam->sensor->sensor_name, "NV1890");
    EXPECT_STREQ(cam->sensor->part_number, "NV1890-CB");
    EXPECT_EQ(std::string(cam->sensor->file_name), std::string(VISTREL_DEMO_DATA) + "/sensor_data/NV1890-demo.sdat");
    EXPECT_EQ(_registry_camera_count(), 1);
    mi_CloseCameras();
    // Closing has to empty the registry, which outlives the test.
    EXPECT_EQ(_registry_camera_count(), 0);
}

TEST(ProbeNull, FolderIsNoNullCamera)
{
    ScopedEnv home("MI_HOME", VISTREL_DEMO_DATA);
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    // No description file is named here. The null camera has no hardware to identify, so the probe
    // must fail and register nothing.
    EXPECT_EQ(mi_OpenCameras2(cams, &n, nullptr, MI_TRANSPORT_NULL, ""), MI_CAMERA_ERROR);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(_registry_camera_count(), 0);
}

} // namespace
