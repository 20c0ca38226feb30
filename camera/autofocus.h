// The focus object every colour pipeline owns. The system has no lens
// actuator and no way to load one, so no focus mechanism is ever found:
// Do never works on a frame and the lens position stays 0.
#pragma once

// Threads: only the thread that runs the colour pipeline (the display
// worker) calls it; it has no lock.
class CAutoFocus {
  public:
    CAutoFocus() = default;
    ~CAutoFocus();
    CAutoFocus(const CAutoFocus &) = delete;
    CAutoFocus &operator=(const CAutoFocus &) = delete;

    // Right and bottom are stored exclusive.
    void SetWindow(int left, int top, int right, int bottom, int stride);
    CAutoFocus &SetMotionTriggered(int on);
    // 2 with an actuator library, else 0.
    int FindMechanism();
    void ReleaseMechanism();
    int GENR_Open();
    void GENR_Close();
    // The position member, which this call does not change.
    int SetPosition(int position);
    // 0 unless there is a window, the search is enabled and a mechanism
    // exists.
    int Do(const unsigned char *frame, double framesPerSecond);

    int m_nMechanism = 0; // 0 none, 2 actuator library
    void *m_hLibrary = nullptr;
    int m_nPosition = 0;
    int m_nMinPosition = 0;
    int m_nMaxPosition = 255;
    unsigned char m_bEnable = 0;
    int m_nLeft = 0, m_nTop = 0, m_nRight = 0, m_nBottom = 0;
    int m_nStride = 0;
    int m_nMiddle = 0;
    int m_nSearchState = 0;
    int m_nFrameCount = 0;
    double m_dMerit[2] = {0, 0};
    unsigned char m_bSearching = 0;
    unsigned char m_bMotionTriggered = 1;
    unsigned char m_bMotionSeen = 0;
    double m_dMotion = 0;
    double m_dMotionReference = 0;
};
