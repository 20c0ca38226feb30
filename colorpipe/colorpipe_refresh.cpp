// Parameter refreshes that state setters call. The stages that consume these
// parameters fill them; until then a setter's stored value and rebuild flags
// are all that a change does.
#include "colorpipe.h"

void CColorPipe::UpdateLCSim() {}
void CColorPipe::UpdateLensCorrection(int, int) {}

// The falloff a channel's corrector aims at, limited to what it can reach.
void CColorPipe::LensCorrectionFalloff(int channel, int percent)
{
    static const TState falloff[4] = {LENS_CORRECTION_FALLOFF_R, LENS_CORRECTION_FALLOFF_G1, LENS_CORRECTION_FALLOFF_B,
                                      LENS_CORRECTION_FALLOFF_G2};
    if (channel < 0 || channel > 3)
        return;
    m_nState[falloff[channel]] = percent < 30 ? 30 : percent > 150 ? 150 : percent;
}

int CColorPipe::NoiseMeasurementResults(char *buffer, int size)
{
    if (buffer && size > 0)
        buffer[0] = 0;
    return 0;
}
