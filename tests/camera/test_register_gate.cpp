// Register writes through the camera object: the test, the before-write
// callback, the write itself and the follow-up.
#include "stream_rig.h"

#include <string>

namespace {

// What the main window's callbacks saw.
struct Host {
    // What Before returns to the gate: 1 lets the write go on, 0 refuses it.
    int beforeAnswer = 1;
    int beforeCalls = 0;
    int beforeFlags = 0;
    int afterCalls = 0;
    int afterFlags = 0;
    // Starts as a text that After never stores by itself, so a callback that never ran can be told
    // from one that was handed a null name.
    std::string afterReg = "(none)";
    int changedCalls = 0;
    unsigned changedAddr = 0;
    int changedBits = 0;
    unsigned changedValue = 0;

    // The callbacks are static so that they fit plain function pointers; ctx carries the Host they
    // record into.
    static int Before(void *ctx, const char *, unsigned, int flags)
    {
        auto *h = static_cast<Host *>(ctx);
        ++h->beforeCalls;
        h->beforeFlags = flags;
        return h->beforeAnswer;
    }
    static void After(void *ctx, const char *reg, unsigned, int flags)
    {
        auto *h = static_cast<Host *>(ctx);
        ++h->afterCalls;
        h->afterFlags = flags;
        // A null name does arrive, after a format change, and building a std::string from a null
        // pointer is undefined.
        h->afterReg = reg ? reg : "(null)";
    }
    static void Changed(void *ctx, int, unsigned, unsigned addr, int bits, unsigned value, unsigned)
    {
        auto *h = static_cast<Host *>(ctx);
        ++h->changedCalls;
        h->changedAddr = addr;
        h->changedBits = bits;
        h->changedValue = value;
    }
    void install(CApBase &ap)
    {
        // Each callback has its own context slot, and all three must be set, since every callback
        // casts its ctx to Host without a check. The camera object keeps bare pointers to this
        // Host, so it has to outlive the writes made through that object.
        ap.m_Callbacks.BeforeSetSensorReg = Before;
        ap.m_Callbacks.AfterSetSensorReg = After;
        ap.m_Callbacks.SetSensorRegister = Changed;
        ap.m_Callbacks.context[AP_CB_BEFORE_SET_SENSOR_REG] = this;
        ap.m_Callbacks.context[AP_CB_AFTER_SET_SENSOR_REG] = this;
        ap.m_Callbacks.context[AP_CB_SET_SENSOR_REGISTER] = this;
    }
};

// The sensor module's hook: OUTPUT_FORMAT changes the format.
unsigned format_hook(_mi_sensorControl_t *, _mi_reg_data_t *reg, mi_u32, mi_u32, mi_u32, int)
{
    // The returned bits join the flags of the write; 0 leaves it an ordinary one.
    return std::string(reg->unique_desc) == "OUTPUT_FORMAT" ? MISC_REBUILD_PIPELINE : 0;
}

struct GateCase {
    const char *name;
    const char *reg;
    unsigned value;
    int beforeAnswer;
    int testFlags; // bits the test must find
    bool written;
};

void PrintTo(const GateCase &c, std::ostream *os)
{
    *os << c.name;
}

// StreamRig is already a fixture, so only the parameter interface is added; TestWithParam would
// bring in a second test base.
class RegisterGate : public StreamRig, public ::testing::WithParamInterface<GateCase> {};

} // namespace

TEST_P(RegisterGate, FlagsTheWriteAndWritesUnlessRefused)
{
    const GateCase &c = GetParam();
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    Host host;
    host.beforeAnswer = c.beforeAnswer;
    host.install(*ap);
    _mi_reg_data_t *reg = mi_FindRegister(ap->m_pCamera, c.reg);
    ASSERT_NE(reg, nullptr);
    size_t writesBefore = writes_to_sensor();
    // Starting from -1 shows that the gate really sets the flags, which must also match the value
    // kept behind tl_pnFlags.
    int flags = -1;
    int r = ap->SetSensorRegisterPtr(reg, c.value, &flags);
    EXPECT_EQ(*tl_pnFlags(), flags);
    EXPECT_EQ(host.beforeCalls, 1) << "a write with flags is offered to the user interface first";
    // Only the bits the case names are compared, as other flags may be offered along with them.
    EXPECT_EQ(host.beforeFlags & c.testFlags, c.testFlags);
    // Asks only whether anything was written, not how many transfers it took.
    EXPECT_EQ(writes_to_sensor() > writesBefore, c.written);
    // A refusal must stop the write before the device and before both later callbacks. The caller
    // learns of it from APBASE_REFUSED alone, because the return value still says success.
    if (!c.written) {
        EXPECT_EQ(flags, c.testFlags | APBASE_REFUSED) << "a refused write reports the test's flags";
        EXPECT_EQ(r, MI_CAMERA_SUCCESS) << "a refused write is no device failure";
        EXPECT_EQ(host.afterCalls, 0);
        EXPECT_EQ(host.changedCalls, 0);
    }
}

// The same two writes run with both answers, so the flags by themselves do not block a write: even
// a read-only register is written when the callback allows it.
INSTANTIATE_TEST_SUITE_P(
    Flags, RegisterGate,
    ::testing::Values(GateCase{"BitsOutsideTheMask", "GLOBAL_GAIN", 0x1FF, 1, APBASE_OUTSIDE_MASK, true},
                      GateCase{"ReadOnlyWrittenWhenAllowed", "CHIP_VERSION_REG", 0x1234, 1, APBASE_READ_ONLY, true},
                      GateCase{"RefusedWritesNothing", "GLOBAL_GAIN", 0x1FF, 0, APBASE_OUTSIDE_MASK, false},
                      GateCase{"ReadOnlyRefused", "CHIP_VERSION_REG", 0x1234, 0, APBASE_READ_ONLY, false}),
    [](const ::testing::TestParamInfo<GateCase> &info) { return std::string(info.param.name); });

TEST_F(StreamRig, PlainWriteCallsNeitherBracketButReportsTheRegister)
{
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    Host host;
    host.install(*ap);
    // 0x42 raises no flag, so neither the before nor the after callback is due. The changed notice
    // does not depend on flags and comes with the address, the width and the value.
    int flags = -1;
    EXPECT_EQ(ap->SetSensorRegister("GLOBAL_GAIN", nullptr, 0x42, &flags), MI_CAMERA_SUCCESS);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(sensor().regs[0x35], 0x42u);
    EXPECT_EQ(host.beforeCalls + host.afterCalls, 0);
    EXPECT_EQ(host.changedCalls, 1);
    EXPECT_EQ(host.changedAddr, 0x35u);
    EXPECT_EQ(host.changedBits, 16);
    EXPECT_EQ(host.changedValue, 0x42u);
}

TEST_F(StreamRig, FormatChangeRebuildsThePipelineAndReportsNoRegister)
{
    // The hook is put in place before bind, the order that both tests using it keep.
    use_reg_control(format_hook);
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    Host host;
    host.install(*ap);
    // The test's hook only reports a new format and changes no size, so the new width is set by
    // hand beforehand. The rebuild that the flag triggers then has to pick it up from the sensor
    // record.
    ap->m_pCamera->sensor->width = 32; // the format the write selects
    int flags = 0;
    EXPECT_EQ(ap->SetSensorRegister("OUTPUT_FORMAT", nullptr, 1, &flags), MI_CAMERA_SUCCESS);
    EXPECT_TRUE(flags & MISC_REBUILD_PIPELINE);
    EXPECT_EQ(ap->m_pColorPipe->m_nOutWidth, 32) << "rebuilt for the new format";
    EXPECT_EQ(sensor().regs[0x22], 1u);
    EXPECT_EQ(host.afterCalls, 1);
    // The after callback gets no register name here, since the change concerns the whole format.
    EXPECT_EQ(host.afterReg, "(null)");
    EXPECT_EQ(host.changedCalls, 0) << "no register-changed notice after a format change";
}

TEST_F(StreamRig, BitfieldWriteKeepsTheOtherBits)
{
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    // The other bits are set beforehand so that a write of the bare field would lose them. The
    // value 3 moves to 0x30 and joins 0x0F as 0x3F, and reading the field shifts it down to 3
    // again.
    sensor().regs[0x20] = 0x0F;
    EXPECT_EQ(ap->SetSensorRegister("READ_MODE", "MIRROR", 3, nullptr), MI_CAMERA_SUCCESS);
    EXPECT_EQ(sensor().regs[0x20], 0x3Fu);
    unsigned v = 0;
    EXPECT_EQ(ap->GetSensorRegister("READ_MODE", "MIRROR", &v, 0), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 3u);
    EXPECT_EQ(ap->GetSensorRegister("READ_MODE", "NO_SUCH_FIELD", &v, 0), MI_CAMERA_ERROR);
    // An unknown field clears the output, unlike the read of a write-only register, which leaves
    // it alone.
    EXPECT_EQ(v, 0u);
}

TEST_F(StreamRig, CachedReadMakesNoTransferAndWriteOnlyIsNeverRead)
{
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    // The write fills the cache that the read below relies on. The last argument of
    // GetSensorRegister chooses the source: 1 accepts the cached value, so the count of reads must
    // stand still.
    ASSERT_EQ(ap->SetSensorRegister("ROW_START", nullptr, 0x10, nullptr), MI_CAMERA_SUCCESS);
    size_t reads = reads_of_sensor();
    unsigned v = 0;
    EXPECT_EQ(ap->GetSensorRegister("ROW_START", nullptr, &v, 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x10u);
    EXPECT_EQ(reads_of_sensor(), reads);
    // A value other than 0 is needed to tell an untouched output from a cleared one.
    v = 7;
    EXPECT_EQ(ap->GetSensorRegister("RESET_REG", nullptr, &v, 0), MI_CAMERA_ERROR);
    EXPECT_EQ(v, 7u) << "a write-only register's value is left untouched";
    EXPECT_EQ(*tl_pnRet(), MI_CAMERA_ERROR);
}

TEST_F(StreamRig, MissingRegisterAnswersOneAndWritesNothing)
{
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    size_t writes = writes_to_sensor();
    int flags = -1;
    // A null register is an error, but the flags are still set, to 0, so a caller can test them
    // without checking the result first. The test by itself also takes a null flags pointer and
    // finds nothing to flag.
    EXPECT_EQ(ap->SetSensorRegisterPtr(nullptr, 1, &flags), MI_CAMERA_ERROR);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(ap->TestSetSensorRegisterPtr(nullptr, 1, 0, nullptr), 0);
    EXPECT_EQ(writes_to_sensor(), writes);
}

TEST_F(StreamRig, WriteByAddressFindsTheDescribedRegister)
{
    use_reg_control(format_hook);
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    Host host;
    host.install(*ap);
    int flags = 0;
    // A bit count of 0 is enough to find the register described at 0x22, and the write then takes
    // the same way as one by name.
    EXPECT_EQ(ap->SetSensorRegisterAddr(MI_REG_ADDR, 0, 0x22, 0, 2, &flags), MI_CAMERA_SUCCESS);
    EXPECT_TRUE(flags & MISC_REBUILD_PIPELINE) << "through the gate, so the hook saw it";
    EXPECT_EQ(sensor().regs[0x22], 2u);
    EXPECT_EQ(ap->SetSensorRegisterAddr(MI_REG_ADDR, 0, 0x40, 16, 0x77, nullptr), MI_CAMERA_SUCCESS);
    EXPECT_EQ(sensor().regs[0x40], 0x77u) << "an undescribed address is written bare";
    // This can only come from the second write, as a format change sends no changed notice. The
    // single before call counted below likewise belongs to the first write.
    EXPECT_EQ(host.changedAddr, 0x40u);
    EXPECT_EQ(host.beforeCalls, 1) << "the bare write has no gate";
}
