// A camera of the demonstration board, opened as the window opens it: the
// plug-in probed from the demo data home and the sensor's state checked.
#pragma once

#include "camera/apbase.h"
#include "devicelib/mi_sensor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

inline const char kBoard[] = VISTREL_DEMOBOARD;
inline const char kSensorData[] = VISTREL_DEMO_DATA "/sensor_data";

// Camera 0 is the raw NV1890, camera 1 the processor sensor NV1550.
inline void open_board_camera(std::unique_ptr<CApBase> &ap, int camera, const char *name)
{
    setenv("MI_HOME", VISTREL_DEMO_DATA, 1);
    ASSERT_EQ(CApBase::DeviceProbeDll(kSensorData, kBoard), 0);
    ap = std::make_unique<CApBase>(camera);
    ASSERT_EQ(ap->m_n, camera);
    ASSERT_STREQ(ap->m_pCamera->sensor->sensor_name, name);
    ap->CheckSensorState(0);
}
