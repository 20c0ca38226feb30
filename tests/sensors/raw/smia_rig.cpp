/*
 * Runs the family's hook for a named register, with its whole mask.
 */
#include "smia_rig.h"

#include "sensorlib/misc_regcontrol.h"

unsigned SmiaRig::hook(const char *name, mi_u32 oldValue, mi_u32 newValue, int testOnly)
{
    _mi_reg_data_t *r = reg(name);
    return misc_regControl(&record, r, oldValue, newValue, r->mask, testOnly);
}
