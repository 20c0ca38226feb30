// Hand-off of an image to the external viewer, which this platform lacks.
#pragma once

class CColorPipe;

inline int mi_ViewerRawImage(const unsigned char *, unsigned, int, int, CColorPipe *)
{
    return 0;
}
inline int mi_ViewerRgbImage(const unsigned char *, unsigned, int, int, int, CColorPipe *)
{
    return 0;
}
