// A sharpness figure of a 32-bit RGB display frame inside a window, for
// focusing a lens by hand; optionally paints the pixels that carry edge
// energy green. Display thread only.
#pragma once

struct _mi_camera_t;
struct _mi_sensorControl_t;

class CFocus {
  public:
    explicit CFocus(_mi_sensorControl_t *record);
    ~CFocus();
    CFocus(const CFocus &) = delete;
    CFocus &operator=(const CFocus &) = delete;

    // A buffer of one byte per window pixel, kept while the size stays.
    unsigned char *FocusBuffer(int x0, int x1, int y0, int y1);
    // Columns x0 .. x1 - 1 and rows y0 .. y1 - 1, kept two pixels inside the
    // frame; the figure goes to m_nFocus.
    void Calculate(unsigned char *frame, unsigned width, unsigned height, int x0, int x1, int y0, int y1, bool overlay);

    int m_nFocus = 0;
    unsigned char *m_pEdges = nullptr;
    int m_nEdgesSize = 0;
    _mi_camera_t *m_pCamera;
    _mi_sensorControl_t *m_pSensorControl;
};
