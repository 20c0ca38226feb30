// A register address wider than the sensor's bus addresses, written every way
// a user has on the simulated board, bound as the window binds it: the write
// is refused and says why, nothing reaches the bus, no register the low bits
// name changes and the cache still answers what the board holds; the
// address in range is written as before.
#include "camera_host_rig.h"
#include "temp_folder.h"
#include "writes_by_address.h"

#include "devicelib/mi_access.h"
#include "devicelib/mi_reason.h"

#include <map>
#include <sstream>
#include <string>

namespace {

class WideAddress;

// A fictional sensor whose one register of interest, GAIN, sits where the
// low bits of the wide address land.
struct Addressing {
    const char *name;
    int bits;
    mi_u32 gain; // in range
    mi_u32 wide; // one bit past the range, the same low bits as GAIN
};

using WritePath = WriteByAddress<WideAddress>;

struct Case {
    Addressing addressing;
    WritePath path;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.path.name << " " << c.addressing.name;
}

class WideAddress : public CameraHostRig, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override
    {
        CameraHostRig::SetUp();
        const Addressing &a = GetParam().addressing;
        sensor().addrBytes = a.bits / 8;
        sensor().addrStep = a.bits == 16 ? 2 : 1;
        sensor().regs[a.gain] = 0x0020;
        ap = bind(description(a));
        ASSERT_NE(ap, nullptr);
        CApBase::m_pPython->set_pCameras(CApBase::m_pCameras, CApBase::m_nNumCameras, 0);
        CApBase::m_pPython->set_pSensorState(ap->m_pSensorState);
        mi_u32 v = 0;
        mi_reg_cache_scope_t cache(1);
        ASSERT_EQ(mi_ReadSensorReg(cam(), gain(), &v), MI_CAMERA_SUCCESS);
        ASSERT_EQ(cached(), 0x0020u) << "GAIN cached before the write";
    }
    void TearDown() override
    {
        ap = nullptr;
        CameraHostRig::TearDown();
    }

  public:
    std::string description(const Addressing &a)
    {
        std::ostringstream text;
        text << "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1236\"\nWIDTH = 64\nHEIGHT = 48\n"
                "IMAGE_TYPE = BAYER\nBITS_PER_CLOCK = 8\nCLOCKS_PER_PIXEL = 1\n"
                "SHIP_BASE_ADDRESS = 0x48\n[END]\n\n[OPTIONAL]\nREG_ADDR_SIZE = "
             << a.bits << "\nREG_DATA_SIZE = 16\n[END]\n\n[REGISTERS]\nGAIN = {" << hex(a.gain)
             << ", CORE, 0xFFFF, RW, 0x0020, \"Gain\", \"\"}\n[END]\n";
        return folder.write("nv1236.sdat", text.str());
    }
    int preset(const std::string &line)
    {
        const std::string file = folder.write("write.ini", "[Write]\n" + line + "\n");
        return ap->LoadIniPreset(file.c_str(), "Write");
    }
    int script(mi_u32 addr, mi_u32 value) { return script_write_by_address(CApBase::m_pPython, addr, value); }
    _mi_camera_t *cam() const { return ap->m_pCamera; }
    int bits() const { return GetParam().addressing.bits; }
    mi_u32 ship() const { return 0x48; }
    _mi_reg_data_t *gain() const { return mi_FindRegister(cam(), "GAIN"); }
    // GAIN as the cache holds it, the board not asked.
    mi_u32 cached() const
    {
        mi_u32 v = 0xDEAD;
        EXPECT_EQ(mi_GetRegCacheValueReg(cam(), gain(), &v), MI_CAMERA_SUCCESS) << "GAIN's cached value is valid";
        return v;
    }

    CApBase *ap = nullptr;
    TempFolder folder;
};

TEST_P(WideAddress, IsRefusedAndReachesNoOtherRegister)
{
    const Addressing &a = GetParam().addressing;
    const WritePath &p = GetParam().path;
    const std::map<uint32_t, uint32_t> before = sensor().regs;
    const size_t writes = sensor().writes.size();
    mi_clearReason();

    EXPECT_EQ(p.write(*this, a.wide, 0x0055), p.refused);
    EXPECT_NE(std::string(mi_firstReason()).find(hex(a.wide)), std::string::npos) << mi_firstReason();
    EXPECT_EQ(sensor().writes.size(), writes) << "nothing reached the bus";
    EXPECT_EQ(sensor().regs, before) << "GAIN at " << hex(a.gain) << " holds " << hex(sensor().regs[a.gain]);
    EXPECT_EQ(cached(), sensor().regs[a.gain]) << "the cache answers what the board holds";

    EXPECT_EQ(p.write(*this, a.gain, 0x0055), p.written) << "the address in range";
    EXPECT_EQ(sensor().regs[a.gain], 0x0055u);
    EXPECT_EQ(cached(), 0x0055u);
}

const Addressing kAddressings[] = {
    {"ByteAddresses", 8, 0x35, 0x135},
    {"WordAddresses", 16, 0x3010, 0x13010},
};

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const WritePath &p : writes_by_address<WideAddress>())
        for (const Addressing &a : kAddressings)
            all.push_back({a, p});
    return all;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Paths, WideAddress, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.path.name) + info.param.addressing.name;
                         });
