// Stages that leave the frame as it is: each answers false (nothing written)
// and the display goes on with its current image.
#include "colorpipe.h"

bool CColorPipe::SoftwareGain(const unsigned char *, unsigned char *)
{
    return false;
}
bool CColorPipe::AutoFocusFiltering(const unsigned char *, unsigned char *)
{
    return false;
}

void CColorPipe::AutoExposure(const unsigned char *, const unsigned char *, double, mi_regList_t *) {}
void CColorPipe::AutoWhiteBalance(const unsigned char *, double) {}
void CColorPipe::AutoFocus(const unsigned char *, double) {}
void CColorPipe::CalculateFocus(const unsigned char *) {}
void CColorPipe::CalculateHuePCRRegion(const unsigned char *) {}

void CColorPipe::ExclusionWindowOverlay(unsigned char *) {}
void CColorPipe::AWBZoneOverlay(unsigned char *) {}
void CColorPipe::AWBZoneOverlayBayer(unsigned char *) {}
void CColorPipe::AutoExposureOverlay(unsigned char *) {}
void CColorPipe::AutoExposure350Overlay(unsigned char *) {}
void CColorPipe::ArrayImagerColormapOverlay(unsigned char *) {}
void CColorPipe::DefectOverlay(unsigned char *) {}
void CColorPipe::LensCorrectionOverlay(unsigned char *) {}
void CColorPipe::AutoFocusOverlay(unsigned char *) {}
void CColorPipe::KedrunOverlay(unsigned char *) {}
void CColorPipe::CRAToolOverlay(unsigned char *) {}
