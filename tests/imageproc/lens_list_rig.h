// A lens-shading corrector on a described sensor, and a register list for
// the writes of its calibrations.
#pragma once

#include "lens_fixture.h"

#include "imageproc/miplenscorrect.h"

#include <memory>

class LensListRig : public LensRig {
  protected:
    void SetUp() override
    {
        LensRig::SetUp();
        misc_CreateRegList(&list, 16);
    }
    void TearDown() override
    {
        misc_DestroyRegList(&list);
        lc.reset();
        LensRig::TearDown();
    }
    std::unique_ptr<CLensCorrect2> lc;
    mi_regList_t list{};
};
