// The fictional NV1140 description over the fake transport with a chip
// model: a write of "PROGRAM_ADVANCE" runs the selected program at once,
// so the chip clears the register and switches "CONTEXT_CONTROL" to the
// program's contexts. Pushes, camera modes, sleeps and grabs are recorded.
#pragma once

#include "tests/support/family_rig.h"

#include <functional>
#include <map>

struct ProgramChip : SimDeviceModel {
    std::map<uint32_t, uint32_t> regs;
    int advances = 0;
    bool runsPrograms = true;
    // What the chip's own firmware does after a write lands (none by default).
    std::function<void(ProgramChip &chip, uint32_t addr)> firmware;
    int read(uint32_t addr, uint32_t, uint32_t *value) override
    {
        *value = regs[addr];
        return MI_CAMERA_SUCCESS;
    }
    int write(uint32_t addr, uint32_t, uint32_t value) override
    {
        regs[addr] = value;
        if (addr == kAdvance && (value & 1)) {
            ++advances;
            if (runsPrograms) {
                regs[addr] = 0;
                regs[kContext] = regs[kFirstConfig + regs[kSelect]] & 7;
            }
        }
        if (firmware)
            firmware(*this, addr);
        return MI_CAMERA_SUCCESS;
    }
    uint32_t step(uint32_t) const override { return 1; }
    static constexpr uint32_t kContext = 0x32, kSelect = 0x33, kAdvance = 0x34, kFirstConfig = 0x35;
};

class ProgSocRig : public DescribedRig {
  protected:
    mi_u32 part() const override { return 14; }
    std::string description() override { return data(part() == 24 ? "nv1240_video.sdat" : "nv1140_progsoc.sdat"); }
    void seedChip() override
    {
        for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i)
            chip.regs[cam->sensor->regs[i].reg_addr] = cam->sensor->regs[i].default_val;
        bus.models[ship()] = &chip;
    }
    void TearDown() override
    {
        bus.models.erase(ship());
        FamilyRig::TearDown();
    }

    ProgramChip chip;
};
