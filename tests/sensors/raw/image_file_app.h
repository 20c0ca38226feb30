// An image file opened as camera 0 of the application, with the demo's home
// for its sensor data: the first frame grabbed for the test to show.
#pragma once

#include "camera/apbase.h"
#include "devicelib/mi_camera.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

class ImageFileApp : public ::testing::Test {
  protected:
    void SetUp() override { setenv("MI_HOME", VISTREL_DEMO_DATA, 1); }
    void TearDown() override
    {
        close();
        unsetenv("MI_HOME");
    }
    // The file opened as the camera, which is to play as the type; its first
    // frame, none when the file does not open.
    std::vector<unsigned char> open(const std::string &file, mi_u32 type)
    {
        close();
        EXPECT_EQ(CApBase::DeviceProbe(file.c_str()), 0) << file;
        m_ap.reset(new CApBase(0));
        EXPECT_EQ(m_ap->m_n, 0) << file;
        if (m_ap->m_n != 0)
            return {};
        EXPECT_EQ(m_ap->m_pCamera->sensor->image_type, type);
        EXPECT_EQ(m_ap->AllocStreamBuffers(), 1);
        const mi_u32 size = m_ap->m_pCamera->sensor->buffer_size;
        std::vector<unsigned char> frame(size);
        EXPECT_EQ(mi_grabFrame(m_ap->m_pCamera, frame.data(), size), 0);
        return frame;
    }
    void close()
    {
        if (m_ap)
            m_ap->FreeStreamBuffers();
        m_ap.reset();
        CApBase::Cleanup();
    }
    TempFolder dir;
    std::unique_ptr<CApBase> m_ap;
};
