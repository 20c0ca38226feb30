// The two-context demo sensor opened as the window opens it, without a
// board: switching to context B through the camera object gives the camera
// context B's size.
#include "camera/apbase.h"
#include "devicelib/mi_probe.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "transport/null/nul_transport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

const std::string kDemoPath = std::string(VISTREL_DEMO_DATA) + "/sensor_data/NV1490-demo.sdat";

TEST(FalsenRoad, ContextBThroughTheCameraGivesItsSize)
{
    // The null camera the probe opens for a description without a board.
    ASSERT_EQ(mi_RegisterTransport(MI_TRANSPORT_NULL, NUL_Transport_OpenCameras, NUL_Transport_CloseCameras), 0);
    CApBase::Cleanup();
    ASSERT_EQ(CApBase::PostProbeSetup(mi_OpenCameras2(CApBase::m_pCameras, &CApBase::m_nNumCameras, kDemoPath.c_str(),
                                                      MI_TRANSPORT_NULL, "")),
              0);
    {
        CApBase ap(0);
        ASSERT_EQ(ap.m_n, 0);
        ASSERT_EQ(ap.m_pCamera->sensor->sensor_type, 49u);
        unsigned width = 0, height = 0;
        char type[64] = "";
        ap.GetImageFormat(&width, &height, type, sizeof type);
        EXPECT_EQ(width, 1280u);
        EXPECT_EQ(height, 1024u);
        // The null camera's chip holds zeros: context B is set up as a
        // preset would (binned by 2, parallel port), while context A stays
        // in force.
        int flags = 0;
        for (auto [name, value] : {std::pair{"COL_WINDOW_SIZE_CONTEXTB_REG", 1280u},
                                   {"ROW_WINDOW_SIZE_CONTEXTB_REG", 1024u}, {"READ_MODE2_REG", 5u},
                                   {"LVDS_MASTER_CONTROL", 2u}})
            ASSERT_EQ(ap.SetSensorRegister(name, "", value, &flags), 0) << name;
        ASSERT_EQ(ap.SetSensorRegister("CONTROL_MODE_REG", "CONTEXTB_ENABLE", 1, &flags), 0);
        EXPECT_EQ(flags & 0x1, 0x1);
        ap.GetImageFormat(&width, &height, type, sizeof type);
        EXPECT_EQ(width, 640u);
        EXPECT_EQ(height, 512u);
        EXPECT_EQ(ap.m_pSensorControl->context_b, 1);
    }
    CApBase::Cleanup();
}

} // namespace
