// Words of the record between threads: the register writer's after-write
// hook refreshes them while the frame readers, the colour pipeline and the
// pages read them on their own threads, or another thread's hook stores them
// too.
#include "tests/support/family_rig.h"

#include "colorpipe/colorpipe.h"
#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_shared.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <thread>

namespace {

struct SharedFactsCase {
    const char *name;
    const char *fixture;
    mi_u32 part;
    const char *reg; // whose after-write hook refreshes the facts
    mi_u32 value;
    bool hdr;                                     // the facts hold the HDR mode too
    mi_image_types input = MI_UNKNOWN_IMAGE_TYPE; // the pipeline's: picks the filter, and so the words it reads
};

void PrintTo(const SharedFactsCase &c, std::ostream *os)
{
    *os << c.name;
}

// The case's register on the case's part: the writer thread runs its hook
// over and over, between the register's value at the defaults and the case's.
class HookThreads : public FamilyRig, public ::testing::WithParamInterface<SharedFactsCase> {
  protected:
    void SetUp() override
    {
        FamilyRig::SetUp();
        const SharedFactsCase &c = GetParam();
        attach(c.part, data(c.fixture));
        r = reg(c.reg);
        ASSERT_NE(r, nullptr) << c.reg;
        before = value(c.reg);
    }
    void after(mi_u32 oldValue, mi_u32 newValue) { misc_regControl(&record, r, oldValue, newValue, r->mask, 0); }
    // The hook's run from the register's first value to the case's.
    void toCase() { after(before, GetParam().value); }
    // The main thread meanwhile runs `onMain` with a count of its turns
    // until the writer is done.
    template <typename OnMain> void writerRunsHook(OnMain onMain)
    {
        const mi_u32 value = GetParam().value;
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (int i = 0; i < 300; ++i)
                after(i % 2 ? value : before, i % 2 ? before : value);
            done = true;
        });
        int i = 0;
        do
            onMain(i++);
        while (!done);
        writer.join();
    }
    // The main thread's run of the same hook, the other way round.
    void hookAtTurn(int i)
    {
        const mi_u32 value = GetParam().value;
        after(i % 2 ? before : value, i % 2 ? value : before);
    }

    _mi_reg_data_t *r = nullptr;
    mi_u32 before = 0;
};

class SharedFacts : public HookThreads {
  protected:
    // The writer thread runs the hook over and over; the main thread reads
    // the words whole meanwhile, or runs the same hook itself too, as the
    // window's own register writes do while a script writes.
    void refreshBetweenThreads(bool mainRunsHookToo)
    {
        record.serial_interface = record.hdr_mode = -1;
        toCase();
        const int32_t serial = record.serial_interface, hdr = record.hdr_mode;
        ASSERT_NE(serial, -1) << "the hook refreshes the serial interface";
        if (GetParam().hdr) {
            ASSERT_NE(hdr, -1) << "the hook refreshes the HDR mode";
        }

        // A hook may pass through another value on its way (a receiver hook
        // clears the serial flag with the colour facts, then sets it again),
        // so only the words' last values are compared.
        writerRunsHook([&](int i) {
            if (mainRunsHookToo)
                hookAtTurn(i);
            (void)mi_loadShared(record.serial_interface);
            (void)mi_loadShared(record.hdr_mode);
        });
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

// The processor's context and the embedded-data flag: hooks on two threads
// store them at once (a script's writes and the window's), while the window
// reads the context whole to show the processor's mode.
class ContextFacts : public HookThreads {};

TEST_P(ContextFacts, StoredWholeWhileBothThreadsHooksStoreThem)
{
    record.context_b = record.embedded_data_on = -1;
    toCase();
    const int32_t context = record.context_b, embedded = record.embedded_data_on;
    ASSERT_TRUE(context != -1 || embedded != -1) << "the hook stores the context or the flag";

    writerRunsHook([&](int i) {
        hookAtTurn(i);
        (void)mi_loadShared(record.context_b);
        (void)mi_loadShared(record.embedded_data_on);
    });
    toCase();
    EXPECT_EQ(record.context_b, context);
    EXPECT_EQ(record.embedded_data_on, embedded);
}

INSTANTIATE_TEST_SUITE_P(
    Families, ContextFacts,
    ::testing::Values(SharedFactsCase{"CaldrinReadMode", "smia_raw.sdat", 27, "X_ODD_INC", 3, false},
                      SharedFactsCase{"CaldrinEmbeddedData", "smia_raw.sdat", 27, "SMIA_TEST", 0x0100, false},
                      SharedFactsCase{"CaldrinSOCSequencer", "caldrin_soc.sdat", 38, "SEQ_CMD", 1, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The colour pipeline's filter set-up reads the colour and postview words
// on the pipeline thread.
class PipeFacts : public HookThreads {};

// The words the hook leaves behind: the pipeline, which writes the YCbCr
// lanes itself, must leave them as the hook's last run did.
struct Facts {
    int32_t byteSwap, redBlueSwap, lumaLo, lumaHi, chromaOffset, thumbnailType;
    uint8_t lanes[4];
    bool operator==(const Facts &) const = default;
};

Facts facts(const _mi_sensorControl_t &r)
{
    Facts f{r.byte_swap, r.redblue_swap, r.luma_clip_lo, r.luma_clip_hi, r.chroma_offset, r.thumbnail_type, {}};
    std::copy(std::begin(r.ycbcr_offsets), std::end(r.ycbcr_offsets), f.lanes);
    return f;
}

TEST_P(PipeFacts, FilterSetUpReadsWholeWhatTheWriterThreadsHookRefreshes)
{
    cam->sensor->image_type = GetParam().input;
    toCase();
    after(GetParam().value, before);
    const Facts settled = facts(record);

    CColorPipe pipe;
    ASSERT_TRUE(pipe.Create(&record));
    // What a frame does to the filter: the update's set-up of the input's
    // contexts, and a new aperture's.
    writerRunsHook([&](int i) {
        pipe.Update(false);
        pipe.SetState(APERTURE, (i + 1) % 8);
    });
    pipe.Update(false);
    EXPECT_EQ(facts(record), settled);
    pipe.Destroy();
}

INSTANTIATE_TEST_SUITE_P(
    Families, PipeFacts,
    ::testing::Values(SharedFactsCase{"JarvolYcbcr", "jarvol_soc.sdat", 46, "YUV_YCBCR_CONTROL", 1, false, MI_YCBCR},
                      SharedFactsCase{"JarvolBayer", "jarvol_soc.sdat", 46, "YUV_YCBCR_CONTROL", 1, false, MI_BAYER_10},
                      SharedFactsCase{"SolvekRgb", "nv1680_solvek.sdat", 68, "YUV_YCBCR_CONTROL", 1, false, MI_RGB565},
                      SharedFactsCase{"ZamhdJpeg", "nv2030_coproc.sdat", 103, "PREVIEW_OUT_FMT", 0, false, MI_JPEG}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
