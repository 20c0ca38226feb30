// An exposure time the user chose, turned into integration-register writes
// by the automatic-exposure model so that its next step starts from it.
#include "colorpipe.h"

#include "imageproc/mipaexposure.h"

// The model is built with the pipeline and replaced only while the streams
// are stopped; the exposure page calls this on the main thread while the
// host engine runs no automatic exposure (its controls are off then).
void CColorPipe::SetExposureTime(double seconds, mi_regList_t *list)
{
    if (m_pAExposure && m_pSensorControl && list)
        m_pAExposure->Exposure(seconds, list, nullptr);
}
