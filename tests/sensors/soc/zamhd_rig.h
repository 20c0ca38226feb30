// The fictional co-processors on the program-chip rig: part 71 (first
// generation), 103 and 111 (one description), 110 (one output). The part is
// chosen before the rig starts: by a template argument, or by a test's
// parameter through its constructor.
#pragma once

#include "progsoc_rig.h"

#include "sensors/soc/zamhd.h"
#include "sensors/soc/zamhd_status.h"
#include "sensorlib/misc_families.h"

class ZamRig : public ProgSocRig {
  protected:
    mi_u32 part() const override { return m_part; }
    std::string description() override
    {
        return data(m_part == 71 ? "nv1710_coproc.sdat" : m_part == 110 ? "nv2100_coproc.sdat" : "nv2030_coproc.sdat");
    }
    // The firmware runs: the frame counter moves.
    void firmwareRuns()
    {
        if (_mi_reg_data_t *counter = reg("FRAME_CNT"))
            chip.regs[counter->reg_addr] = 0x0100;
    }
    mi_u32 chipValue(const char *name) { return chip.regs[reg(name)->reg_addr]; }
    size_t sleepsOf(int ms) const
    {
        size_t n = 0;
        for (int s : gRig.sleeps)
            n += s == ms;
        return n;
    }

    mi_u32 m_part = 103;
};

template <mi_u32 Part> class ZamPart : public ZamRig {
  public:
    ZamPart() { m_part = Part; }
};
using Zam71 = ZamPart<71>;
using Zam103 = ZamPart<103>;
using Zam110 = ZamPart<110>;
using Zam111 = ZamPart<111>;
