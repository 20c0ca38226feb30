// The frame's size changed by another thread between the stream buffers'
// allocation and their filling: the grab worker, the triple buffer and the
// display worker pass their buffers round with every frame, and no buffer is
// ever written or read beyond the size it was allocated with (the address
// checker tells).
#include "stream_rig.h"

#include "camera/mouse.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Twice the stream sensor's width: a frame that no longer fits.
constexpr mi_u32 kWideWidth = 2 * kStreamWidth;

// A transport may fill the whole buffer it is handed: a frame as long as
// the buffer, the board's pattern at its start.
mi_grab_fn gBoardGrab;

int filling_grab(_mi_camera_t *cam, unsigned char *buffer, mi_u32 size)
{
    std::memset(buffer, 0x5A, size);
    return gBoardGrab(cam, buffer, size);
}

struct Resize {
    const char *label;
    // The size is changed in turn by another thread while the buffers are
    // allocated and filled, rather than once between the two.
    bool inTurn;
};

void PrintTo(const Resize &r, std::ostream *os)
{
    *os << r.label;
}

class FrameResize : public StreamRig, public ::testing::WithParamInterface<Resize> {};

TEST_P(FrameResize, NoStreamBufferIsFilledBeyondItsSize)
{
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    _mi_camera_t *cam = ap->m_pCamera;
    gBoardGrab = cam->grabFrame;
    cam->grabFrame = filling_grab;
    ap->m_pDisplay->m_pColorPipe->SetState(PURE_RAW, 1);

    const bool inTurn = GetParam().inTurn;
    auto width = [](int n) { return n % 2 ? kWideWidth : kStreamWidth; };
    std::atomic<bool> resizing{inTurn};
    std::thread resizer([&] {
        for (int i = 0; resizing; ++i)
            mi_updateFrameSize(cam, width(i), kStreamHeight, 0, 0);
        mi_ExitThread();
    });
    // Each start allocates at the size it finds; the other size follows
    // before, or while, the workers fill the buffers.
    for (int start = 0; start < 40; ++start) {
        if (!inTurn) {
            ASSERT_EQ(mi_updateFrameSize(cam, width(start), kStreamHeight, 0, 0), 0);
        }
        ASSERT_EQ(ap->AllocStreamBuffers(), 1) << "start " << start;
        if (!inTurn) {
            ASSERT_EQ(mi_updateFrameSize(cam, width(start + 1), kStreamHeight, 0, 0), 0);
        }
        const unsigned allocated = ap->m_pCCamera->m_nBufferSize;
        CCamera &grab = *ap->m_pCCamera;
        const int grabbed = grab.m_GoodFrames.Frames() + grab.m_BadFrames.Frames();
        StreamWorkers workers(*ap);
        const auto until = std::chrono::steady_clock::now() + 2s;
        while (grab.m_GoodFrames.Frames() + grab.m_BadFrames.Frames() < grabbed + 3 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        workers.stop();
        EXPECT_EQ(grab.m_nBufferSize, allocated) << "start " << start;
        EXPECT_EQ(ap->m_pDisplay->m_nFrameBufferSize, allocated) << "start " << start;
    }
    resizing = false;
    resizer.join();
    ap->FreeStreamBuffers();
}

// A narrower frame while the stream runs: the display fits the selection
// to each frame it shows, cursor readout or not, so the box moves with the
// picture.
TEST_F(StreamRig, TheSelectionFollowsAFrameOfAnotherSize)
{
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    CDisplay &display = *ap->m_pDisplay;
    // The slot's record outlives the probe: the next test's frames must not
    // show this box drawn over them.
    struct ClearedAtEnd {
        CDisplay &display;
        ~ClearedAtEnd()
        {
            std::lock_guard<std::mutex> lock(display.m_MouseLock);
            *display.m_pMouse = CMouse{};
        }
    } cleared{display};
    {
        std::lock_guard<std::mutex> lock(display.m_MouseLock);
        *display.m_pMouse = CMouse{};
        CMouse &m = *display.m_pMouse;
        m.nMode = 3;
        m.x0 = m.nAnchorX = 10, m.y0 = m.nAnchorY = 8;
        m.x1 = 41, m.y1 = 31;
    }
    auto fitted = [&display] {
        std::lock_guard<std::mutex> lock(display.m_MouseLock);
        const CMouse &m = *display.m_pMouse;
        return std::vector<int>{m.nWidth, m.x0, m.y0, m.x1, m.y1};
    };
    ASSERT_EQ(ap->AllocStreamBuffers(), 1);
    StreamWorkers workers(*ap);
    ASSERT_TRUE(workers.awaitFrames(2));
    EXPECT_EQ(fitted(), (std::vector<int>{kStreamWidth, 10, 8, 41, 31}));
    {
        // The grab thread reads the frame's size under the board's lock.
        std::lock_guard<std::mutex> lock(board_->transferLock);
        board_->frame.imageBytes = kStreamWidth / 2 * kStreamHeight;
    }
    ASSERT_EQ(mi_updateFrameSize(ap->m_pCamera, kStreamWidth / 2, kStreamHeight, 0, 0), 0);
    ASSERT_TRUE(workers.awaitFrames(3));
    EXPECT_EQ(fitted(), (std::vector<int>{kStreamWidth / 2, 5, 8, 21, 31}));
    workers.stop();
    ap->FreeStreamBuffers();
}

INSTANTIATE_TEST_SUITE_P(Resizes, FrameResize,
                         ::testing::Values(Resize{"BetweenAllocationAndFill", false},
                                           Resize{"InTurnOnAnotherThread", true}),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
