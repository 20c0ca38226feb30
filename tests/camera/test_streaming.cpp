// Frames from the simulated board through the grab worker, the triple
// buffer and the display worker's stages to the image callback.
#include "stream_rig.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr size_t kFramesWanted = 20;

// Stamps each grabbed frame's first four bytes with its grab sequence
// number, so the order survives the 8-bit frame pattern wrapping.
mi_grab_fn gBoardGrab;
uint32_t gSequence;

int numbered_grab(_mi_camera_t *cam, unsigned char *buffer, mi_u32 size)
{
    int r = gBoardGrab(cam, buffer, size);
    if (r == MI_CAMERA_SUCCESS) {
        ++gSequence;
        for (int i = 0; i < 4; ++i)
            buffer[i] = static_cast<unsigned char>(gSequence >> (8 * i));
    }
    return r;
}

struct ShownFrame {
    uint32_t sequence;
    bool patternIntact;
};

// The test's image callback: what the main window would draw.
struct Viewer {
    std::mutex lock;
    std::condition_variable more;
    std::vector<ShownFrame> shown;
    int width = 0, height = 0, type = 0, stride = 0;

    static void Image(void *ctx, unsigned char *rgb, int type, int width, int height, int stride)
    {
        auto *v = static_cast<Viewer *>(ctx);
        ShownFrame s{0, true};
        for (int i = 0; i < 4; ++i)
            s.sequence |= static_cast<uint32_t>(rgb[4 * i]) << (8 * i);
        // Pixel 4 tells the board's frame number modulo 256; the rest must agree.
        uint32_t frame = static_cast<uint8_t>(rgb[16] - sim_pattern(0, 4));
        for (int i = 4; i < width * height && s.patternIntact; ++i)
            s.patternIntact = rgb[4 * i] == sim_pattern(frame, i) && rgb[4 * i + 1] == rgb[4 * i];
        std::lock_guard<std::mutex> g(v->lock);
        v->shown.push_back(s);
        v->width = width, v->height = height, v->type = type, v->stride = stride;
        v->more.notify_all();
    }
};

} // namespace

TEST_F(StreamRig, FramesReachTheImageCallbackInOrderAndStoppingJoinsBothWorkers)
{
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    _mi_camera_t *cam = ap->m_pCamera;
    gBoardGrab = cam->grabFrame;
    cam->grabFrame = numbered_grab;
    ASSERT_EQ(ap->AllocStreamBuffers(), 1);
    Viewer viewer;
    ap->m_pDisplay->m_pfnImage = Viewer::Image;
    ap->m_pDisplay->m_pImageContext = &viewer;
    // The raw bytes shown as grey, so that the viewer can read the pattern back.
    ap->m_pDisplay->m_pColorPipe->SetState(PURE_RAW, 1);

    // As the main window starts a stream: grab worker held until both run.
    ap->m_pCCamera->m_nPause = 1;
    ap->m_pbAlive->store(true);
    // Each stream thread gives back its device-library thread context as it ends.
    std::thread grab([&] {
        ap->m_pCCamera->Thread();
        mi_ExitThread();
    });
    std::thread show([&] {
        ap->m_pDisplay->Thread();
        mi_ExitThread();
    });
    ap->m_pCCamera->m_nPause = 0;
    {
        std::unique_lock<std::mutex> g(viewer.lock);
        viewer.more.wait_for(g, 60s, [&] { return viewer.shown.size() >= kFramesWanted; });
    }
    auto stop = std::chrono::steady_clock::now();
    ap->m_pbAlive->store(false);
    grab.join();
    show.join();
    auto joined = std::chrono::steady_clock::now() - stop;

    ASSERT_GE(viewer.shown.size(), kFramesWanted);
    EXPECT_LT(joined, 2s) << "both workers end soon after the alive flag is cleared";
    EXPECT_EQ(viewer.type, 11);
    EXPECT_EQ(viewer.width, kStreamWidth);
    EXPECT_EQ(viewer.height, kStreamHeight);
    EXPECT_EQ(viewer.stride, kStreamWidth * 4);
    for (size_t i = 0; i < viewer.shown.size(); ++i) {
        EXPECT_TRUE(viewer.shown[i].patternIntact) << "frame shown " << i;
        if (i > 0) {
            EXPECT_GT(viewer.shown[i].sequence, viewer.shown[i - 1].sequence) << "frames shown out of order";
        }
    }
    CCamera &worker = *ap->m_pCCamera;
    EXPECT_EQ(worker.m_BadFrames.Frames(), 0);
    EXPECT_GE(worker.m_GoodFrames.Frames(), static_cast<int>(viewer.shown.size()));
    EXPECT_GE(ap->m_pDisplay->m_DisplayFrames.Frames(), static_cast<int>(viewer.shown.size()));
    EXPECT_GT(worker.m_GoodFrames.FramesPerSecond(), 0);
    EXPECT_GT(ap->m_pDisplay->m_DisplayFrames.FramesPerSecond(), 0);
    EXPECT_LE(ap->m_pDisplay->m_DisplayFrames.Frames(), worker.m_GoodFrames.Frames())
        << "the display shows no frame that was not grabbed";
    ap->FreeStreamBuffers();
}
