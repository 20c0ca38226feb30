// The serial-interface and HDR-mode words of the record between threads:
// the register writer's after-write hook refreshes them while the frame
// readers and the pages read them on their own threads.
#include "tests/support/family_rig.h"

#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_shared.h"

#include <atomic>
#include <thread>

namespace {

struct SharedFactsCase {
    const char *name;
    const char *fixture;
    mi_u32 part;
    const char *reg; // whose after-write hook refreshes the facts
    mi_u32 value;
    bool hdr; // the facts hold the HDR mode too
};

void PrintTo(const SharedFactsCase &c, std::ostream *os)
{
    *os << c.name;
}

class SharedFacts : public FamilyRig, public ::testing::WithParamInterface<SharedFactsCase> {
  protected:
    void after(_mi_reg_data_t *r, mi_u32 oldValue, mi_u32 newValue)
    {
        misc_regControl(&record, r, oldValue, newValue, r->mask, 0);
    }
    // The writer thread runs the hook over and over; the main thread reads
    // the words whole meanwhile, or runs the same hook itself too, as the
    // window's own register writes do while a script writes.
    void refreshBetweenThreads(bool mainRunsHookToo)
    {
        const SharedFactsCase &c = GetParam();
        attach(c.part, data(c.fixture));
        _mi_reg_data_t *r = reg(c.reg);
        ASSERT_NE(r, nullptr) << c.reg;
        const mi_u32 before = value(c.reg);
        record.serial_interface = record.hdr_mode = -1;
        after(r, before, c.value);
        const int32_t serial = record.serial_interface, hdr = record.hdr_mode;
        ASSERT_NE(serial, -1) << "the hook refreshes the serial interface";
        if (c.hdr) {
            ASSERT_NE(hdr, -1) << "the hook refreshes the HDR mode";
        }

        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int i = 0; i < 300; ++i)
                after(r, i % 2 ? c.value : before, i % 2 ? before : c.value);
            done = true;
        });
        // A hook may pass through another value on its way (a receiver hook
        // clears the serial flag with the colour facts, then sets it again),
        // so only the words' last values are compared.
        int i = 0;
        do {
            if (mainRunsHookToo) {
                after(r, i % 2 ? before : c.value, i % 2 ? c.value : before);
                ++i;
            }
            (void)mi_loadShared(record.serial_interface);
            (void)mi_loadShared(record.hdr_mode);
        } while (!done);
        writer.join();
        EXPECT_EQ(record.serial_interface, serial);
        EXPECT_EQ(record.hdr_mode, hdr);
    }
};

TEST_P(SharedFacts, ReadWholeWhileTheWriterThreadsHookRefreshesThem)
{
    refreshBetweenThreads(false);
}

TEST_P(SharedFacts, StoredWholeWhileBothThreadsHooksRefreshThem)
{
    refreshBetweenThreads(true);
}

INSTANTIATE_TEST_SUITE_P(
    Families, SharedFacts,
    ::testing::Values(SharedFactsCase{"Caldrin", "smia_raw.sdat", 27, "DATA_PEDESTAL", 168, false},
                      SharedFactsCase{"CaldrinReceiver", "smia_raw.sdat", 27, "CCP_DATA_FORMAT", 0x0808, false},
                      SharedFactsCase{"Ilbrek", "smia_raw.sdat", 25, "DATA_PEDESTAL", 168, false},
                      SharedFactsCase{"IlbrekReceiver", "smia_raw.sdat", 25, "CCP_DATA_FORMAT", 0x0808, false},
                      SharedFactsCase{"Lusten", "nv1840_lusten.sdat", 84, "DATA_PEDESTAL", 168, false},
                      SharedFactsCase{"Orvask", "nv1650_orvask.sdat", 65, "DATA_PEDESTAL", 168, true},
                      SharedFactsCase{"Hesnar", "nv1890_hesnar.sdat", 89, "DATA_PEDESTAL", 168, true},
                      SharedFactsCase{"Zennik", "nv1810_zennik.sdat", 81, "FRAME_COMPONENT2", 0x10, false},
                      SharedFactsCase{"QuildenSOC", "nv1555_quilden.sdat", 55, "YUV_YCBCR_CONTROL", 1, false},
                      SharedFactsCase{"JarvolSOC", "jarvol_soc.sdat", 46, "YUV_YCBCR_CONTROL", 1, false},
                      SharedFactsCase{"SolvekSOC", "nv1680_solvek.sdat", 68, "YUV_YCBCR_CONTROL", 1, false},
                      SharedFactsCase{"CaldrinSOC", "caldrin_soc.sdat", 38, "YUV_YCBCR_CONTROL", 1, false},
                      SharedFactsCase{"BexmorSOCJ", "bexmor_socj.sdat", 16, "COMM_PORT_CONTROL", 1, false},
                      SharedFactsCase{"ZAMHD", "nv2030_coproc.sdat", 103, "PREVIEW_OUT_FMT", 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
