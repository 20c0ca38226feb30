// The colour corrector's family tables as its constructor reads them.
#pragma once

#include "mipccorrect.h"

#include <initializer_list>

struct CCFamily {
    std::initializer_list<int> parts;
    const CMatrixCC *incandescent;
    const CMatrixCC *sun;
    // Null: the generic gains, all 1.
    const CMipGain *incandescentGain;
    const CMipGain *sunGain;
};

// The generic family for any head type without a row.
const CCFamily &mip_ccFamily(int headType);
