// The colour corrector as the demosaic filters see it: the owner of the
// final colour-correction matrix. The white-balance manager completes this
// class; the row pipeline reads only the final matrix.
#pragma once

#include "mipmatrix.h"

class CMipCCorrect {
  public:
    CMatrix *GetCurrentCCMSat() { return &m_currentCcmSat; }

    CMatrix m_currentCcmSat{3, 3};
};
