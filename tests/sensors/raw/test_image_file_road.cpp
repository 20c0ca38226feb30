// A raw read-out of the demo array imager played as an image file: its info
// text names the imager's description, the state check fills the planes, and
// once "AI Repack" is on the display shows the 4 x 4 tiles.
#include "camera/apbase.h"
#include "camera/display.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Sixteen planes of 16 x 2 samples, 8 bits each; the file's frame is the
// tiled size, 64 x 8 (wide enough not to be taken for a stereo pair).
constexpr int kPlanes = 16, kW = 16, kH = 2;
constexpr int kTiledWidth = 4 * kW, kTiledHeight = 4 * kH;
// A read-out line: a 16-bit counter per plane, then one sample of every
// plane per column.
constexpr int kHeader = 2 * kPlanes, kLine = kHeader + kW * kPlanes;

int sample(int plane, int y, int x)
{
    return 1 + (32 * plane + 16 * y + x) % 251;
}

std::string readout()
{
    std::string raw(static_cast<size_t>(kLine * kH), '\0');
    for (int y = 0; y < kH; ++y)
        for (int p = 0; p < kPlanes; ++p) {
            raw[y * kLine + 2 * p + 1] = static_cast<char>(y + 1); // counters 1, 2: 8-bit samples are taken
            for (int x = 0; x < kW; ++x)
                raw[y * kLine + kHeader + x * kPlanes + p] = static_cast<char>(sample(p, y, x));
        }
    return raw;
}

class ImageFileRoad : public ::testing::Test {
  protected:
    void SetUp() override { setenv("MI_HOME", VISTREL_DEMO_DATA, 1); }
    void TearDown() override
    {
        CApBase::Cleanup();
        unsetenv("MI_HOME");
    }
    // One frame grabbed from the camera through the display's colour pipe:
    // the grey level of each pixel.
    std::vector<int> show(CApBase &ap)
    {
        const mi_u32 size = ap.m_pCamera->sensor->buffer_size;
        std::vector<unsigned char> frame(size);
        EXPECT_EQ(mi_grabFrame(ap.m_pCamera, frame.data(), size), 0);
        const unsigned char *rgb = ap.m_pDisplay->ColorPipe(frame.data(), size);
        std::vector<int> grey;
        if (!rgb)
            return grey;
        for (int i = 0; i < kTiledWidth * kTiledHeight; ++i) {
            const unsigned char *p = rgb + 4 * i;
            grey.push_back(p[0] == p[1] && p[1] == p[2] ? p[0] : -1);
        }
        return grey;
    }
    TempFolder dir;
};

} // namespace

TEST_F(ImageFileRoad, ArrayImagerReadOutIsShownAsItsTilesOnceRepackingIsOn)
{
    const std::string raw = readout();
    const std::string file = dir.write("planes.raw", raw);
    dir.write("planes_info.txt", "Width = 64\nHeight = 8\nFormat = Bayer 8\noutput = 8\nGRBG\n"
                                 "Sensor NV2180-demo.sdat\n");
    ASSERT_EQ(CApBase::DeviceProbe(file.c_str()), 0);
    CApBase ap(0);
    ASSERT_EQ(ap.m_n, 0);
    _mi_sensor_t *s = ap.m_pCamera->sensor;
    ASSERT_EQ(s->sensor_type, 36u);
    ASSERT_NE(s->far1_sensor, nullptr);
    ASSERT_EQ(s->image_type, static_cast<mi_u32>(MI_BAYER_8));
    ap.CheckSensorState(0);
    const misc_ai_frame_info &info = ap.m_pSensorControl->ai_frame_info;
    ASSERT_EQ(info.columns, 4);
    ASSERT_EQ(info.rows, 4);
    ASSERT_EQ(info.plane_width, kW);
    ASSERT_EQ(info.plane_height, kH);
    ASSERT_EQ(ap.AllocStreamBuffers(), 1);
    ap.SetState("Pure Raw", 1); // the samples as grey, nothing else done to them

    // An image file is shown as it was read out until repacking is asked for.
    EXPECT_EQ(ap.m_pColorPipe->GetState(AI_REPACK), 0);
    std::vector<int> grey = show(ap);
    ASSERT_EQ(grey.size(), static_cast<size_t>(kTiledWidth * kTiledHeight));
    for (int i = 0; i < kTiledWidth * kTiledHeight; ++i)
        ASSERT_EQ(grey[i], static_cast<unsigned char>(raw[i])) << "byte " << i;

    ap.SetState("AI Repack", 1);
    grey = show(ap);
    ASSERT_EQ(grey.size(), static_cast<size_t>(kTiledWidth * kTiledHeight));
    // The camera delivers width x height bytes; the read-out is longer by its
    // line counters, so the columns of the last line beyond that stay 0.
    const int delivered = kTiledWidth * kTiledHeight;
    for (int p = 0; p < kPlanes; ++p)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool read = y * kLine + kHeader + (x + 1) * kPlanes <= delivered;
                const int at = ((p >> 2) * kH + y) * kTiledWidth + (p & 3) * kW + x;
                EXPECT_EQ(grey[at], read ? sample(p, y, x) : 0) << "plane " << p << " row " << y << " column " << x;
            }
    ap.FreeStreamBuffers();
}
