// Overlays that draw nothing yet: the image is left as it is.
#include "colorpipe.h"

void CColorPipe::LensCorrectionOverlay(unsigned char *) {}
void CColorPipe::CRAToolOverlay(unsigned char *) {}
