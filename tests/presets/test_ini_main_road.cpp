// A preset section run by the camera object on the simulated board: its
// register lines reach the sensor through the camera object's write slots.
#include "tests/camera/stream_rig.h"

#include "temp_folder.h"

namespace {

// Loads a preset file through the camera object and checks the simulated sensor's registers
// afterwards. The callback set on the camera object counts register changes through its context
// pointer, which must point to an int.
class PresetMainRoad : public StreamRig {
  protected:
    static void Changed(void *ctx, int, unsigned, unsigned, int, unsigned, unsigned)
    {
        ++*static_cast<int *>(ctx);
    }
    TempFolder folder;
    int changed = 0;
};

TEST_F(PresetMainRoad, SectionLinesReachTheSensorRegisters)
{
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    ap->m_Callbacks.SetSensorRegister = Changed;
    ap->m_Callbacks.context[AP_CB_SET_SENSOR_REGISTER] = &changed;
    sensor().regs[0x20] = 0x0100;
    std::string path = folder.write("nv1050.ini", "[Demo Initialization]\n"
                                                  "REG=0x01, 0x0020   // row start\n"
                                                  "BITFIELD=0x20,0x000F,5\n"
                                                  "FIELD_WR=read_mode,mirror,3\n"
                                                  "[Other]\nREG=0x35,0x10\n");
    // With a null section name the lines of [Demo Initialization] run and [Other] stays untouched.
    EXPECT_EQ(ap->LoadIniPreset(path.c_str(), nullptr), MI_INI_SUCCESS);
    EXPECT_EQ(sensor().regs[0x01], 0x0020u);
    // 0x0100 takes 5 in its low four bits (0x0105), then mirror=3 adds 0x0030, so both lines must
    // keep the bits already there.
    EXPECT_EQ(sensor().regs[0x20], 0x0135u);
    EXPECT_EQ(sensor().regs[0x35], 0u);
    EXPECT_GE(changed, 1);

    EXPECT_EQ(ap->LoadIniPreset(path.c_str(), "Other"), MI_INI_SUCCESS);
    EXPECT_EQ(sensor().regs[0x35], 0x10u);
    // A section the file lacks still counts as success.
    EXPECT_EQ(ap->LoadIniPreset(path.c_str(), "Missing"), MI_INI_SUCCESS);
}

} // namespace
