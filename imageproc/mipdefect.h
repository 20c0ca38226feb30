// Hot and cold pixels of the signed 16-bit Bayer working frame: found on
// request and repaired in later frames of the same size. Display thread
// only; no locks.
#pragma once

#include <vector>

struct _mi_camera_t;
struct _mi_sensorControl_t;

class CDefectCorrect {
  public:
    explicit CDefectCorrect(_mi_sensorControl_t *record);
    ~CDefectCorrect();
    CDefectCorrect(const CDefectCorrect &) = delete;
    CDefectCorrect &operator=(const CDefectCorrect &) = delete;

    void SetMaxDefects(unsigned n);
    // Records the defects of the frame (up to the capacity); their number.
    int Detect(short *frame, unsigned width, unsigned height);
    bool IsPixelBadS12(short *row, unsigned column);
    bool IsPixelBad(int centre, int left, int right, int up, int down, int upLeft, int upRight, int downLeft,
                    int downRight);
    // Repairs the recorded defects in place when the size is that of the
    // last detection; 0.
    int Correct(short *frame, unsigned width, unsigned height);

    _mi_camera_t *m_pCamera;
    _mi_sensorControl_t *m_pSensorControl;
    int m_nSensorWidth;
    int m_nSensorHeight;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int *m_pDefects = nullptr; // sample indices, row · pitch + column
    int m_nDefects = 0;
    int m_nMaxDefects = 1000;
    int m_nThreshold = 24; // level, 8-bit units
    double m_dRatio = 0.25;
    int m_nDifference = 24; // 8-bit units

  private:
    int detectRows(const short *frame, int width, int height, int pitch);
    void scanRow(short *row, int rowStart, int width, std::vector<int> &list);
};
