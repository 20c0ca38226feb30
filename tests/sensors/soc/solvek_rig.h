// The fictional per-state sequencer chip (nv1680_solvek.sdat, part 68) on
// the sequencer families' rig: "sequencerSetup_cmd" clears after a number
// of polls and "sequencerSetup_status" reports the capture state (4) for a
// number of reads. Pushes, modes, waits and grabs are recorded by the
// family rig.
#pragma once

#include "quilden_rig.h"

#include "sensors/soc/solvek_soc.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class SolvekRig : public SequencerRig {
  protected:
    const char *commandVariable() const override { return "sequencerSetup_cmd"; }
    const char *stateVariable() const override { return "sequencerSetup_status"; }
    mi_u32 part() const override { return 68; }
    std::string description() override { return data("nv1680_solvek.sdat"); }
    void SetUp() override
    {
        SequencerRig::SetUp();
        chip.captureState = 4;
    }

    // Only the hook, with the values given, in the phase given.
    unsigned hookWith(const char *name, mi_u32 oldValue, mi_u32 newValue, int testOnly = 0)
    {
        _mi_reg_data_t *r = reg(name);
        EXPECT_NE(r, nullptr) << name;
        return r ? misc_regControl(&record, r, oldValue, newValue, r->mask, testOnly) : ~0u;
    }
    static std::vector<std::pair<std::string, mi_u32>> entries(const mi_regList_t &list)
    {
        std::vector<std::pair<std::string, mi_u32>> v;
        for (mi_u32 i = 0; i < list.count; ++i)
            v.emplace_back(list.items[i].reg_name, list.items[i].value);
        return v;
    }
    static RigPush lastSize()
    {
        for (auto it = gRig.pushes.rbegin(); it != gRig.pushes.rend(); ++it)
            if (it->width || it->height)
                return *it;
        return {};
    }
    static int64_t lastMode(int which)
    {
        for (auto it = gRig.modes.rbegin(); it != gRig.modes.rend(); ++it)
            if (it->mode == which)
                return it->value;
        return -1;
    }
    static std::vector<RigPush> &pushes() { return gRig.pushes; }
    static std::vector<ModeSet> &modes() { return gRig.modes; }
    static std::vector<int> &sleeps() { return gRig.sleeps; }
};
