// Snapshot capture and saving of one display: the frames a still capture
// collects and the colour copies it keeps for saving.
#pragma once

struct CSensorState;

// Threads: made and deleted with the display while the stream is stopped;
// while streaming only the display thread touches it.
class CCapture {
  public:
    explicit CCapture(CSensorState *state) : m_pSensorState(state) {}
    ~CCapture() { FreeBuffers(); }
    CCapture(const CCapture &) = delete;
    CCapture &operator=(const CCapture &) = delete;

    void FreeBuffers() {}
    // Keeps a copy of the shown colour image for saving; 0 when kept.
    int CaptureColorImage(const unsigned char *, int, int, int, unsigned) { return 1; }
    // The 16-bit colour buffer, or null when there is none.
    unsigned short *Color16Image() { return nullptr; }

    CSensorState *m_pSensorState;
    int m_nCombined = 0; // frames combined into the current still so far
    int m_nColor16Width = 0;
    int m_nColor16Height = 0;
};
