// A still's frame held in the capture object's one frame buffer, as a
// finished capture leaves it.
#pragma once

#include "colorpipe/capture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

inline void hold_frame(CCapture &c, const std::vector<uint8_t> &frame)
{
    c.m_ppFrames = static_cast<unsigned char **>(calloc(1, sizeof(unsigned char *)));
    c.m_pnFrameBytes = static_cast<int *>(calloc(1, sizeof(int)));
    c.m_ppFrames[0] = static_cast<unsigned char *>(malloc(frame.size()));
    memcpy(c.m_ppFrames[0], frame.data(), frame.size());
    c.m_nFrameBuffers = 1;
    c.m_nFrameSize = static_cast<int>(frame.size());
    c.m_nCurrent = 0;
    c.m_nCaptured = 1;
}
