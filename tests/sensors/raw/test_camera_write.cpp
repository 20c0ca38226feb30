// A register write through the camera object on the simulated board reaches
// the generic family's hook in both phases, and the camera follows.
#include "tests/camera/stream_rig.h"

namespace {

const std::string kSmiaStream = std::string(VISTREL_TEST_DATA) + "/smia_stream.sdat";

// Counts how often the application is asked before a write and keeps the flags it was shown. The
// context pointer leads back to this object, and the answer 1 lets the write go ahead.
struct Before {
    int calls = 0;
    int flags = 0;
    static int Ask(void *ctx, const char *, unsigned, int flags)
    {
        auto *b = static_cast<Before *>(ctx);
        ++b->calls;
        b->flags = flags;
        return 1;
    }
};

class CameraWrite : public StreamRig {
  protected:
    CApBase *bind_smia()
    {
        // The simulated chip is filled before the probe, so the camera opens on known values: a
        // window ending at 63 and 47, 64 by 48 in size. Returns null when the camera does not
        // open.
        for (int addr = 0; addr <= 0x0A; ++addr)
            sensor().regs[addr] = 0;
        sensor().regs[0x00] = 0x1050;
        sensor().regs[0x01] = 1;
        sensor().regs[0x03] = 63;
        sensor().regs[0x05] = 47;
        sensor().regs[0x06] = 64;
        sensor().regs[0x07] = 48;
        sensor().regs[0x08] = 1;
        sensor().regs[0x09] = 1;
        sensor().regs[0x0A] = 0x0100;
        EXPECT_EQ(CApBase::DeviceProbe(kSmiaStream.c_str()), 0);
        ap_ = std::make_unique<CApBase>(0);
        return ap_->m_n == 0 ? ap_.get() : nullptr;
    }
};

TEST_F(CameraWrite, OddIncrementReachesTheHookAndTheCameraFollows)
{
    CApBase *ap = bind_smia();
    ASSERT_NE(ap, nullptr);
    ASSERT_EQ(ap->m_pCamera->sensor->sensor_type, 27u) << "a part of the generic family";
    Before before;
    ap->m_Callbacks.BeforeSetSensorReg = Before::Ask;
    ap->m_Callbacks.context[AP_CB_BEFORE_SET_SENSOR_REG] = &before;
    int flags = 0;
    EXPECT_EQ(ap->SetSensorRegister("X_ODD_INC", nullptr, 3, &flags), MI_CAMERA_SUCCESS);
    EXPECT_EQ(before.calls, 1);
    EXPECT_EQ(before.flags & 0x13, 0x13) << "a smaller frame and a misaligned window";
    // An odd increment of 3 reads every other pair of columns, so 64 becomes 32; the rows keep
    // their increment and stay at 48.
    EXPECT_EQ(ap->m_pCamera->sensor->width, 32u);
    EXPECT_EQ(ap->m_pCamera->sensor->height, 48u);
}

} // namespace
