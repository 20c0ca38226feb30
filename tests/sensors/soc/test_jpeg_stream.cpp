// A JPEG sensor on the simulated board: each fixed-size frame carries the
// encoder's scan data and its end-status word; the grab worker rebuilds it
// in place and the display shows the decoded picture.
#include "jpeg_shown.h"
#include "tests/camera/stream_rig.h"

#include "devicelib/mi_imagetypes.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Shown {
    std::mutex lock;
    std::condition_variable more;
    std::vector<std::vector<unsigned char>> frames;
    int width = 0, height = 0;

    static void Image(void *ctx, unsigned char *rgb, int, int width, int height, int stride)
    {
        auto *s = static_cast<Shown *>(ctx);
        std::lock_guard<std::mutex> g(s->lock);
        s->frames.emplace_back(rgb, rgb + static_cast<size_t>(stride) * height);
        s->width = width, s->height = height;
        s->more.notify_all();
    }
};

// The encoder's frame: the scan of a 4:2:2 picture at the quality whose
// tables are the standard ones (the firmware's scale 32), zeros, and the
// status word (length, good, table set 0) in the last four bytes.
std::vector<uint8_t> encoder_frame(const Bytes &jpeg)
{
    std::vector<uint8_t> frame(kJpegSpoofBytes, 0);
    const size_t start = headerEnd(jpeg), data = jpeg.size() - 2 - start;
    std::memcpy(frame.data(), jpeg.data() + start, data);
    const uint32_t word = static_cast<uint32_t>(data) | 1u << 24;
    std::memcpy(frame.data() + kJpegSpoofBytes - 4, &word, 4);
    return frame;
}

TEST_F(StreamRig, JpegFramesAreRebuiltAndShownAsTheEncodersPicture)
{
    const Bytes jpeg = makeJpeg({.width = kStreamWidth, .height = kStreamHeight, .hSamp = 2, .vSamp = 1,
                                 .quality = 50});
    board_->frame.imageBytes = kJpegSpoofBytes;
    board_->frame.bytes = encoder_frame(jpeg);
    // The state check derives the stream from the chip's defaults.
    CApBase *ap = bindAtDefaults(kJpegStreamSensor, 16);
    ASSERT_NE(ap, nullptr);
    _mi_camera_t *cam = ap->m_pCamera;
    sensor().regs[0x00] = 0x1050;
    ap->CheckSensorState(0);
    ASSERT_EQ(cam->sensor->image_type, static_cast<mi_u32>(MI_JPEG));
    ASSERT_EQ(ap->AllocStreamBuffers(), 1);

    Shown shown;
    ap->m_pDisplay->m_pfnImage = Shown::Image;
    ap->m_pDisplay->m_pImageContext = &shown;
    ap->m_pbAlive->store(true);
    std::thread grab([&] {
        ap->m_pCCamera->Thread();
        mi_ExitThread();
    });
    std::thread show([&] {
        ap->m_pDisplay->Thread();
        mi_ExitThread();
    });
    {
        std::unique_lock<std::mutex> g(shown.lock);
        shown.more.wait_for(g, 60s, [&] { return shown.frames.size() >= 2; });
    }
    ap->m_pbAlive->store(false);
    grab.join();
    show.join();

    ASSERT_GE(shown.frames.size(), 2u);
    ASSERT_EQ(shown.width, kStreamWidth);
    ASSERT_EQ(shown.height, kStreamHeight);
    EXPECT_TRUE(SameColours(shown.frames[1], referenceBgr0(jpeg)));
    ap->FreeStreamBuffers();
}

} // namespace
