// The grab worker of one camera slot: while the slot's alive flag is set it
// grabs frames into its own buffer and hands every good one to the display
// worker through the slot's triple buffer.
#pragma once

#include "triple_buffer.h"

#include <atomic>
#include <cstdint>

struct _mi_camera_t;
struct _mi_sensorControl_t;
class CColorPipe;

// Threads: Thread runs on the camera thread and owns the buffer, the
// counters' updates and the error latch while it runs; Alloc and Free run
// while it does not. The pause counter is raised and lowered by the display
// thread, the alive flag and the hold by the main thread, hence atomics.
class CCamera {
  public:
    CCamera() = default;
    ~CCamera() { Free(); }
    CCamera(const CCamera &) = delete;
    CCamera &operator=(const CCamera &) = delete;

    // Size 0 means the sensor's frame-buffer size; the current size keeps
    // the buffer. Null on failure.
    unsigned char *Alloc(unsigned size);
    void Free();
    // The grab loop; returns when the alive flag is cleared.
    void Thread();

    std::atomic<uint64_t> m_nThreadId{0};
    CFrameCounter m_GoodFrames;
    CFrameCounter m_BadFrames;
    CFrameCounter m_BadRun;
    CColorPipe *m_pColorPipe = nullptr;
    // Set while the board gives no frames at all (a grab error without
    // data, or a hardware frame counter that stands still); the worker
    // then tries again at widening intervals and clears it at the board's
    // next answer.
    std::atomic<bool> m_bErrorLatch{false};
    std::atomic<int> m_nLastResult{0};
    std::atomic<int> m_nPollThreshold{0}; // "Poll Frame Buffer", ms
    std::atomic<int> m_nPause{0};
    // Set from before a pass looks at the pause counter until the pass is
    // done with the board: whoever raised the counter and sees it clear
    // knows that no grab of this worker is in flight.
    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> *m_pbAlive = nullptr;
    std::atomic<int> *m_pnHold = nullptr;
    CTripleBuffer *m_pTripleBuffer = nullptr;
    unsigned char *m_pBuffer = nullptr;
    unsigned m_nBufferSize = 0;
    _mi_camera_t *m_pCamera = nullptr;
    _mi_sensorControl_t *m_pSensorControl = nullptr;

  private:
    struct Poll;
    bool Idle();
    bool Pass(Poll &poll);
    void Latch(Poll &poll);
    bool Latched(const Poll &poll) const;
    bool WaitForHardwareFrame(Poll &poll);
    int Grab(unsigned &frameSize);
    int PostProcess(int result, unsigned &frameSize);
    int Correct(int result, unsigned frameSize);
    void Deliver(int result, Poll &poll);
};
