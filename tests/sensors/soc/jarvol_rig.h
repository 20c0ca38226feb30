// The fictional sequencer chips (jarvol_soc.sdat, and kestov2.sdat for the
// companion processor) over the fake transport with the simulated
// processor: variables sit behind the MCU ports, and a scripted sequencer
// clears "SEQ_CMD" after a number of polls and reports its capture state
// (7) for a number of reads after a capture command. Pushes, camera modes,
// sleeps and grabs are recorded as the Bexmor rig records them.
#pragma once

#include "bexmor_rig.h"

#include "sensors/soc/jarvol_soc.h"

#include "sensorlib/misc_snapshot.h"
#include "simboard/sim_processor.h"

#include <deque>
#include <string>
#include <vector>

// The sequencer variables of driver 1: command at 0x03, state at 0x05.
struct ScriptedChip : SimProcessor {
    int clearAfter = 0;      // "SEQ_CMD" polls that still read the command; -1: never clears
    int captureReads = 0;    // reads of state 7 after a capture command
    int accessState = 2;     // what "ACCESS_CTL_STAT:PHYSICAL_ACCESS_STATE" reads
    int cmdReads = 0, stateReads = 0, captureLeft = 0;
    std::deque<uint32_t> indirect; // what "INDIRECT_DATA" reads answer, in order
    std::vector<uint32_t> addressWrites;
    int reads = 0;

    bool latchedAt(uint32_t offset) const
    {
        return logical && ((latched >> 10) & 0x1F) == 1 && (latched & 0x3FF) == offset;
    }
    bool window(uint32_t addr) const { return has("MCU_DATA_0") && addr == SimProcessor::at("MCU_DATA_0"); }

    int read(uint32_t addr, uint32_t bits, uint32_t *value) override
    {
        ++reads;
        if (window(addr) && latchedAt(0x03)) {
            if (clearAfter >= 0 && cmdReads >= clearAfter)
                setVar(1, 0x03, 1, 0);
            ++cmdReads;
        }
        int rc = SimProcessor::read(addr, bits, value);
        if (window(addr) && latchedAt(0x05)) {
            ++stateReads;
            if (captureLeft > 0) {
                --captureLeft;
                *value = 7;
            }
        }
        if (has("ACCESS_CTL_STAT") && addr == SimProcessor::at("ACCESS_CTL_STAT"))
            *value |= static_cast<uint32_t>(accessState) << 8;
        if (indirectAddr && addr == indirectAddr && !indirect.empty()) {
            *value = indirect.front();
            indirect.pop_front();
        }
        return rc;
    }
    int write(uint32_t addr, uint32_t bits, uint32_t value) override
    {
        if (has("MCU_ADDRESS") && addr == SimProcessor::at("MCU_ADDRESS"))
            addressWrites.push_back(value);
        int rc = SimProcessor::write(addr, bits, value);
        if (window(addr) && latchedAt(0x03)) {
            cmdReads = 0;
            if ((value & 0xFF) == 2)
                captureLeft = captureReads;
        }
        return rc;
    }
    uint32_t indirectAddr = 0;
};

class JarvolRig : public BexmorRig {
  protected:
    void SetUp() override
    {
        BexmorRig::SetUp();
        cam->sensor->buffer_size = 1 << 20;
        for (mi_u32 i = 0; i < cam->sensor->num_regs; ++i) {
            const _mi_reg_data_t &r = cam->sensor->regs[i];
            if (!r.addr_space_rec || r.addr_space_rec->type == MI_REG_ADDR)
                chip.regs[r.reg_addr] = r.default_val;
            else
                chip.setVar(r.addr_space_rec->value, r.reg_addr, r.mask > 0xFF ? 2 : 1, r.default_val);
        }
        sim_processor_attach(cam, &bus, &chip, 44);
        if (_mi_reg_data_t *ind = reg("INDIRECT_DATA"))
            chip.indirectAddr = ind->reg_addr;
        gRig.seqState = nullptr;
        // What the record's start read before the chip model was there.
        mi_InvalidateRegCache(cam);
        misc_destroySensorControl(&record);
        misc_initSensorControl(cam, &record);
    }
    mi_u32 part() const override { return 46; }
    std::string description() override { return data("jarvol_soc.sdat"); }

    // Only the hook, in the phase given.
    unsigned hook(const char *name, mi_u32 oldValue, mi_u32 newValue, int testOnly)
    {
        _mi_reg_data_t *r = reg(name);
        return r ? misc_regControl(&record, r, oldValue, newValue, r->mask, testOnly) : ~0u;
    }

    // A still of `count` frames into 256-byte buffers.
    int take(int count, int *taken, mi_regList_t *list = nullptr)
    {
        buffers.assign(static_cast<size_t>(count), std::vector<unsigned char>(256));
        std::vector<unsigned char *> pointers;
        for (auto &b : buffers)
            pointers.push_back(b.data());
        lengths.assign(static_cast<size_t>(count), -1);
        cam->sensor->buffer_size = 256; // the board refuses a buffer shorter than its frame
        return misc_takeSnapshot(&record, pointers.data(), 256, lengths.data(), count, taken, list, 0);
    }

    ScriptedChip chip;
    std::vector<std::vector<unsigned char>> buffers;
    std::vector<int> lengths;
};
