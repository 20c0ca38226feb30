// The frame hand-over between the grab worker and the display worker, and
// the frame counters the workers keep.
#pragma once

#include "winport.h"

#include <atomic>
#include <cstdint>

// Three frame buffers in all: one held by each worker and the middle one held
// here; a hand-over exchanges two pointers under m_Lock, so no pixel is ever
// copied and the grab worker never waits for the display worker.
//
// Threads: the camera object calls Alloc and Free while neither worker runs;
// Push runs on the grab thread and Pull on the display thread, both under
// m_Lock, which guards m_pMiddle and m_bFresh.
class CTripleBuffer {
  public:
    CTripleBuffer();
    ~CTripleBuffer();
    CTripleBuffer(const CTripleBuffer &) = delete;
    CTripleBuffer &operator=(const CTripleBuffer &) = delete;

    // The middle block of `size` bytes; the same size keeps the block and its
    // frame. Null when no memory was available.
    unsigned char *Alloc(unsigned size);
    void Free();
    // True when the pointers were exchanged.
    bool Flip(unsigned char **buffer, bool push);
    // Hands the filled buffer over and takes back the previous middle one.
    bool Push(unsigned char **buffer) { return Flip(buffer, true); }
    // Takes the middle buffer only when it holds a frame not pulled yet.
    bool Pull(unsigned char **buffer) { return Flip(buffer, false); }
    bool IsEmpty();

  private:
    critical_section_t m_Lock;
    unsigned char *m_pMiddle;
    unsigned m_nSize;
    std::atomic<bool> m_bFresh;
};

// Frames counted and the rate over the last ten counting events: the frames
// of the newer nine events over the time from the oldest to the newest.
//
// Threads: one worker updates a counter; any thread may read Frames and
// FramesPerSecond without a lock, so every field is atomic and a reader may
// at worst see an event half written.
class CFrameCounter {
  public:
    // The time source answers performance-counter ticks.
    using Clock = _LARGE_INTEGER (*)();

    CFrameCounter();
    explicit CFrameCounter(Clock clock);

    void Reset();
    CFrameCounter &operator++(int);
    CFrameCounter &operator+=(int frames);
    int Frames() const { return m_nFrames.load(std::memory_order_relaxed); }
    double FramesPerSecond() const;

  private:
    static constexpr int RING = 10;

    void Count(int frames);

    _LARGE_INTEGER m_Frequency;
    std::atomic<_LARGE_INTEGER> m_Stamps[RING];
    std::atomic<int> m_Counts[RING];
    std::atomic<int> m_nIndex;
    std::atomic<int> m_nFrames;
    Clock m_pClock;
};
