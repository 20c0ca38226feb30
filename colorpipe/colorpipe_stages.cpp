// Stages that leave the frame as it is: each answers false (nothing written)
// and the display goes on with its current image.
#include "colorpipe.h"

bool CColorPipe::LensCorrection(const unsigned char *, unsigned char *, int, mi_regList_t *)
{
    return false;
}

void CColorPipe::NoiseMeasurement(const unsigned char *, bool) {}

void CColorPipe::LensCorrectionOverlay(unsigned char *) {}
void CColorPipe::CRAToolOverlay(unsigned char *) {}
