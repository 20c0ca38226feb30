// The fictional two-output processor (nv1555_quilden.sdat, part 55) over the
// fake transport with a scripted sequencer: a command written to the
// command variable clears after a number of polls, a capture command puts
// the state variable in its capture state for a number of reads, and the
// encoder's indirect data port answers from a queue. Pushes, camera modes,
// sleeps and grabs are recorded by the family rig. A family with other
// variable names sets them in the chip before it attaches.
#pragma once

#include "tests/support/family_rig.h"

#include "sensorlib/misc_families.h"
#include "sensorlib/misc_regcontrol.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

struct SequencerChip : SimDeviceModel {
    std::map<uint32_t, uint32_t> regs;
    uint32_t cmdAddr = ~0u, stateAddr = ~0u, indirectAddr = ~0u;
    int clearAfter = 0;   // polls that still read the command; -1: never clears
    int captureReads = 0; // reads of the capture state after a capture command
    uint32_t captureCommand = 2, captureState = 7, idleState = 3;
    // A value the command variable reads instead of 0 once it clears
    // (a sequencer that reports "done" with a code of its own).
    uint32_t doneValue = 0;
    int cmdPolls = 0, captureLeft = 0;
    std::deque<uint32_t> indirect;
    std::vector<std::pair<uint32_t, uint32_t>> writes;

    int read(uint32_t addr, uint32_t, uint32_t *value) override
    {
        if (addr == cmdAddr && regs[addr] != doneValue) {
            if (clearAfter >= 0 && cmdPolls >= clearAfter)
                regs[addr] = doneValue;
            ++cmdPolls;
        }
        *value = regs[addr];
        if (addr == stateAddr && captureLeft > 0) {
            --captureLeft;
            *value = captureState;
        }
        if (addr == indirectAddr && !indirect.empty()) {
            *value = indirect.front();
            indirect.pop_front();
        }
        return 0;
    }
    int write(uint32_t addr, uint32_t, uint32_t value) override
    {
        writes.push_back({addr, value});
        regs[addr] = value;
        if (addr == cmdAddr) {
            cmdPolls = 0;
            if (value == captureCommand)
                captureLeft = captureReads;
        }
        return 0;
    }
    uint32_t step(uint32_t) const override { return 2; }
};

class SequencerRig : public DescribedRig {
  protected:
    // The variables the sequencer keeps.
    virtual const char *commandVariable() const { return "SEQ_CMD"; }
    virtual const char *stateVariable() const { return "SEQ_STATE"; }

    void seedChip() override
    {
        for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i)
            chip.regs[cam->sensor->regs[i].reg_addr] = cam->sensor->regs[i].default_val;
        auto at = [this](const char *name) {
            _mi_reg_data_t *r = reg(name);
            return r ? r->reg_addr : ~0u;
        };
        chip.cmdAddr = at(commandVariable());
        chip.stateAddr = at(stateVariable());
        chip.indirectAddr = at("INDIRECT_DATA");
        bus.models[ship()] = &chip;
    }
    void SetUp() override
    {
        DescribedRig::SetUp();
        cam->sensor->buffer_size = 1 << 20;
        // SEQ_STATE lives in the model, not in the bus map the family rig
        // would point at.
        gRig.seqState = nullptr;
    }
    void TearDown() override
    {
        bus.models.erase(ship());
        DescribedRig::TearDown();
    }

    // The chip's value, past the cache.
    mi_u32 &chipReg(const char *name) { return chip.regs[reg(name)->reg_addr]; }
    // Only the hook, in the phase given; the write lands first outside the test.
    unsigned hook(const char *name, mi_u32 newValue, int testOnly = 0)
    {
        _mi_reg_data_t *r = reg(name);
        EXPECT_NE(r, nullptr) << name;
        if (!r)
            return ~0u;
        const mi_u32 before = value(name);
        if (!testOnly)
            set(name, newValue);
        return misc_regControl(&record, r, before, newValue, r->mask, testOnly);
    }
    // The values written to one register, in order.
    std::vector<mi_u32> writesTo(const char *name) const
    {
        std::vector<mi_u32> v;
        const _mi_reg_data_t *r = mi_FindRegister(cam, name);
        for (const auto &[a, value] : chip.writes)
            if (r && a == r->reg_addr)
                v.push_back(value);
        return v;
    }
    static std::vector<std::string> listed(const mi_regList_t &list)
    {
        std::vector<std::string> names;
        for (mi_u32 i = 0; i < list.count; ++i)
            names.push_back(list.items[i].reg_name);
        return names;
    }

    SequencerChip chip;
};

class QuildenRig : public SequencerRig {
  protected:
    mi_u32 part() const override { return 55; }
    std::string description() override { return data("nv1555_quilden.sdat"); }
};
