// The raw rig with the camera object's two calls of a family's hook kept
// apart, so that a test can see what each answers and does: the test-only
// call alone, and the write followed by its after-write call.
#pragma once

#include "oldmap_rig.h"

#include "sensorlib/misc_regcontrol.h"


class HookRig : public OldMap {
  protected:
    // The chip's own register, behind the camera object and its cache.
    void chip(const char *name, mi_u32 v) { deviceReg(reg(name)->reg_addr) = v; }
    unsigned after(const char *name, mi_u32 newValue)
    {
        _mi_reg_data_t *r = reg(name);
        mi_u32 before = value(name);
        mi_WriteSensorRegStr(cam, name, "", newValue);
        return misc_regControl(&record, r, before, newValue, r->mask, 0);
    }
    unsigned probe(const char *name, mi_u32 newValue)
    {
        _mi_reg_data_t *r = reg(name);
        return misc_regControl(&record, r, value(name), newValue, r->mask, 1);
    }
    const RigPush *lastPush() const { return gRig.pushes.empty() ? nullptr : &gRig.pushes.back(); }
};

