// The main window with a camera on the simulated board, described by one of
// the fixture descriptions; offscreen, with a settings store of its own.
#pragma once

#include "tests/app/app_rig.h"
#include "tests/camera/stream_rig.h"

#include <string>

inline const std::string kSearchSensor = std::string(VISTREL_TEST_DATA) + "/nv3000_search.sdat";
inline const std::string kConsoleSensor = std::string(VISTREL_TEST_DATA) + "/nv3010_console.sdat";

class BoardWindowRig : public StreamRig {
  protected:
    void SetUp() override
    {
        app_rig::application();
        StreamRig::SetUp();
        sensor().addrBytes = 2;
    }
    void TearDown() override
    {
        delete window;
        window = nullptr;
        StreamRig::TearDown();
    }
    void start(const std::string &description)
    {
        ASSERT_EQ(CApBase::DeviceProbe(description.c_str()), 0);
        window = VistrelX::instance();
        window->StartCamera(0);
        ASSERT_NE(window->camera(), nullptr);
    }

    VistrelX *window = nullptr;
};
