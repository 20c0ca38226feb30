// A still image played as a camera: probed through the camera object like a
// board, streamed through both workers to the image callback.
#include "camera/apbase.h"
#include "camera/display.h"
#include "camera/grab_worker.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "jpeg_fixture.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Frames {
    std::mutex lock;
    std::condition_variable more;
    std::vector<std::vector<unsigned char>> shown;
    int width = 0, height = 0, type = 0;

    static void Image(void *ctx, unsigned char *rgb, int type, int width, int height, int stride)
    {
        auto *f = static_cast<Frames *>(ctx);
        std::lock_guard<std::mutex> g(f->lock);
        f->shown.emplace_back(rgb, rgb + static_cast<size_t>(stride) * height);
        f->width = width, f->height = height, f->type = type;
        f->more.notify_all();
    }

    // Runs both workers of the probed camera until `count` frames are shown.
    void stream(CApBase &ap, size_t count)
    {
        ap.m_pDisplay->m_pfnImage = Image;
        ap.m_pDisplay->m_pImageContext = this;
        ap.m_pbAlive->store(true);
        std::thread grab([&] {
            ap.m_pCCamera->Thread();
            mi_ExitThread();
        });
        std::thread show([&] {
            ap.m_pDisplay->Thread();
            mi_ExitThread();
        });
        {
            std::unique_lock<std::mutex> g(lock);
            more.wait_for(g, 60s, [&] { return shown.size() >= count; });
        }
        ap.m_pbAlive->store(false);
        grab.join();
        show.join();
    }
};

// Probes the file as a camera and shows `count` of its frames.
void streamFile(const std::string &file, size_t count, Frames &frames, mi_u32 &imageType)
{
    ASSERT_EQ(CApBase::DeviceProbe(file.c_str()), 0);
    CApBase ap(0);
    ASSERT_EQ(ap.m_n, 0);
    ASSERT_EQ(ap.m_pCamera->transport_type, static_cast<mi_u32>(MI_TRANSPORT_IMAGE_FILE));
    imageType = ap.m_pCamera->sensor->image_type;
    ASSERT_EQ(ap.AllocStreamBuffers(), 1);
    frames.stream(ap, count);
    ap.FreeStreamBuffers();
}

class ImageFileStream : public ::testing::Test {
  protected:
    void TearDown() override { CApBase::Cleanup(); }
};

} // namespace

TEST_F(ImageFileStream, DemoImageStreamsToTheImageCallback)
{
    Frames frames;
    mi_u32 imageType = 0;
    streamFile(std::string(VISTREL_DEMO_DATA) + "/images/demo_bayer.raw", 3, frames, imageType);

    ASSERT_GE(frames.shown.size(), 3u);
    EXPECT_EQ(frames.type, 11);
    EXPECT_EQ(frames.width, 320);
    EXPECT_EQ(frames.height, 240);
    EXPECT_EQ(frames.shown[1], frames.shown[0]) << "a still image gives the same frame every time";
    // The demo's bars in their order, demosaiced: white, yellow, cyan, green,
    // magenta, red, blue, black, each channel either lit or dark.
    static const int kBars[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                    {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    for (int bar = 0; bar < 8; ++bar) {
        const unsigned char *p = &frames.shown[0][4 * (60 * 320 + bar * 40 + 20)];
        const int lit[3] = {p[2] > 128, p[1] > 128, p[0] > 128};
        const int dark[3] = {p[2] < 64, p[1] < 64, p[0] < 64};
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(kBars[bar][c] ? lit[c] : dark[c]) << "bar " << bar << " channel " << c;
    }
}

TEST_F(ImageFileStream, JpegFileIsDecodedForTheDisplay)
{
    TempFolder dir;
    const Bytes jpeg = makeJpeg(JpegSpec{64, 32, 3, 2, 1, 0, 0, false, 90});
    Frames frames;
    mi_u32 imageType = 0;
    streamFile(dir.write("frame.jpg", std::string(jpeg.begin(), jpeg.end())), 2, frames, imageType);
    EXPECT_EQ(imageType, static_cast<mi_u32>(MI_JPEG));
    ASSERT_GE(frames.shown.size(), 2u);
    EXPECT_EQ(frames.type, 11);
    ASSERT_EQ(frames.width, 64);
    ASSERT_EQ(frames.height, 32);
    const Bytes expected = referenceBgr0(jpeg);
    const std::vector<unsigned char> &shown = frames.shown[1];
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); i += 4)
        ASSERT_TRUE(shown[i] == expected[i] && shown[i + 1] == expected[i + 1] && shown[i + 2] == expected[i + 2])
            << "pixel " << i / 4;
}
