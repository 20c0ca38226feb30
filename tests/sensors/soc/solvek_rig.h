// The fictional per-state sequencer chip (nv1680_solvek.sdat) on the fake
// bus with a scripted sequencer in front of its registers: a command in
// "sequencerSetup_cmd" reads back for a number of polls before it clears,
// and "sequencerSetup_status" reports the capture state (4) for a number of
// reads. Pushes, modes, waits and grabs are recorded by the family rig.
#pragma once

#include "hostcmd_rig.h"

#include "sensors/soc/solvek_soc.h"

#include "sensorlib/misc_reglist.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

struct ScriptedSequencer : SimDeviceModel {
    std::map<uint32_t, uint32_t> *regs = nullptr;
    uint32_t cmdAt = 0, statusAt = 0;
    int clearAfter = 0;   // polls that still read the command; -1: it never clears
    int captureAfter = 0; // status reads before the capture state comes
    int captureReads = 0; // status reads that then report the capture state
    int cmdPolls = 0, statusReads = 0;

    int read(uint32_t addr, uint32_t, uint32_t *value) override
    {
        uint32_t &r = (*regs)[addr];
        if (addr == cmdAt && r != 0 && clearAfter >= 0 && cmdPolls++ >= clearAfter)
            r = 0;
        *value = r;
        if (addr == statusAt) {
            const int n = statusReads++;
            if (n >= captureAfter && n < captureAfter + captureReads)
                *value = 4;
        }
        return 0;
    }
    int write(uint32_t addr, uint32_t, uint32_t value) override
    {
        (*regs)[addr] = value;
        if (addr == cmdAt)
            cmdPolls = 0;
        return 0;
    }
    uint32_t step(uint32_t bits) const override { return bits / 8 ? bits / 8 : 1; }
};

class SolvekRig : public HostCmdRig {
  protected:
    void SetUp() override
    {
        RegTest::SetUp();
        openPart(data("nv1680_solvek.sdat"), 68);
        seq.regs = &bus.devices[ship()];
        seq.cmdAt = reg("sequencerSetup_cmd")->reg_addr;
        seq.statusAt = reg("sequencerSetup_status")->reg_addr;
        bus.models[ship()] = &seq;
    }
    void TearDown() override
    {
        bus.models.erase(ship());
        HostCmdRig::TearDown();
    }
    // Only the hook, in the phase given, with the values given.
    unsigned hook(const char *name, mi_u32 oldValue, mi_u32 newValue, int testOnly = 0)
    {
        _mi_reg_data_t *r = reg(name);
        EXPECT_NE(r, nullptr) << name;
        return r ? misc_regControl(&record, r, oldValue, newValue, r->mask, testOnly) : ~0u;
    }
    // The sequencer as the chip shows it, past the cache.
    void chipSets(const char *name, mi_u32 value) { deviceReg(reg(name)->reg_addr) = value; }
    static std::vector<std::pair<std::string, mi_u32>> listed(const mi_regList_t &list)
    {
        std::vector<std::pair<std::string, mi_u32>> v;
        for (mi_u32 i = 0; i < list.count; ++i)
            v.emplace_back(list.items[i].reg_name, list.items[i].value);
        return v;
    }

    ScriptedSequencer seq;
};
