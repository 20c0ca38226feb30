// The fictional Bexmor description on the family rig, as the raw part (15)
// or the part with the processor and the JPEG encoder (16).
#pragma once

#include "family_rig.h"

class BexmorRig : public DescribedRig {
  protected:
    mi_u32 part() const override { return 16; }
    // Other raw families of the same register map bring their own description.
    std::string description() override { return data("bexmor_socj.sdat"); }
};
