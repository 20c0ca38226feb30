// The register browser on a camera of the simulated board: offscreen, with
// a settings store of its own, the sensor described by a small fixture and
// the board carrying three chips: its FPGA, a chip without registers and a
// bridge chip whose name the page list shortens.
#pragma once

#include "tests/app/app_rig.h"
#include "tests/camera/stream_rig.h"

#include "gui/registers/registermodel.h"

#include <cstdlib>
#include <cstring>

inline const std::string kPagesSensor = std::string(VISTREL_TEST_DATA) + "/nv1190_regpages.sdat";
inline const std::string kEmptySpacesSensor = std::string(VISTREL_TEST_DATA) + "/nv1210_nospaces.sdat";

inline constexpr uint8_t kBridgeShip = 0x30;
// Registers of the plain fixture (no address-space list).
enum : int { kChipVersion = 0, kRowStart = 1, kReset = 2, kReadMode = 3, kOutputFormat = 4, kGlobalGain = 5 };

class RegRig : public StreamRig {
  protected:
    void SetUp() override
    {
        app_rig::application();
        StreamRig::SetUp();
    }

    // Probes the board with the description; its chip version register
    // answers what the description expects.
    CApBase *bindSensor(const std::string &path, uint32_t chipVersion)
    {
        sensor().regs[0x00] = chipVersion;
        EXPECT_EQ(CApBase::DeviceProbe(path.c_str()), 0);
        ap_ = std::make_unique<CApBase>(0);
        if (ap_->m_n != 0)
            return nullptr;
        addChips();
        return ap_.get();
    }
    CApBase *bindPlain() { return bindSensor(kStreamSensor, 0x1050); }

    void addChips()
    {
        _mi_camera_t *cam = ap_->m_pCamera;
        cam->chip = static_cast<_mi_chip_t *>(realloc(cam->chip, 3 * sizeof(_mi_chip_t)));
        memset(&cam->chip[1], 0, 2 * sizeof(_mi_chip_t));
        snprintf(cam->chip[1].chip_name, sizeof cam->chip[1].chip_name, "EMPTYCHIP");
        _mi_chip_t &bridge = cam->chip[2];
        snprintf(bridge.chip_name, sizeof bridge.chip_name, "quelt bridge unit");
        bridge.base_addr = kBridgeShip;
        bridge.addr_size = 8;
        bridge.data_size = 16;
        bridge.num_regs = 2;
        bridge.regs = static_cast<_mi_reg_data_t *>(calloc(2, sizeof(_mi_reg_data_t)));
        const char *names[] = {"BRIDGE_ID", "BRIDGE_LANES"};
        for (int i = 0; i < 2; ++i) {
            snprintf(bridge.regs[i].unique_desc, sizeof bridge.regs[i].unique_desc, "%s", names[i]);
            bridge.regs[i].reg_addr = 0x04 + i;
            bridge.regs[i].mask = 0xFFFF;
            bridge.regs[i].rw = MI_RW_READWRITE;
            bridge.regs[i].addr_span = 1;
            bridge.regs[i].datatype = 1;
        }
        cam->num_chips = 3;
        board_->device(kBridgeShip).regs[0x04] = 0xB1D6;
    }

    _mi_reg_data_t &reg(int i) { return ap_->m_pCamera->sensor->regs[i]; }
    size_t reads_of(uint8_t ship) const
    {
        size_t n = 0;
        for (const SimRequest *r : board_->requests_of(0xFC))
            n += (r->value >> 8) == ship;
        return n;
    }
    size_t requests() const { return board_->requests.size(); }
};

// Bound to the plain fixture; the browser objects are dropped first, while
// the camera they store their options under still exists.
class BoundRig : public RegRig {
  protected:
    void SetUp() override
    {
        RegRig::SetUp();
        ap = bindPlain();
        ASSERT_NE(ap, nullptr);
    }
    void TearDown() override
    {
        dropBrowser();
        RegRig::TearDown();
    }
    virtual void dropBrowser() = 0;

    CApBase *ap = nullptr;
};
