// A camera on the simulated board, probed and bound the way the main window
// does it: the probe opens the board through the USB transport, the fixture
// description identifies the sensor, and the camera object builds slot 0.
#pragma once

#include "simboard/sim_board.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "camera/grab_worker.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_regcontrol.h"
#include "transport/usb/usb_bulk.h"
#include "transport/usb/usb_devlib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

inline const std::string kStreamSensor = std::string(VISTREL_TEST_DATA) + "/nv1230_stream.sdat";
inline constexpr int kStreamWidth = 64, kStreamHeight = 48;
// The same size from a sensor whose encoder sends JPEG in fixed 4096-byte
// frames (part 16).
inline const std::string kJpegStreamSensor = std::string(VISTREL_TEST_DATA) + "/nv1160_stream.sdat";
inline constexpr int kJpegSpoofBytes = 4096;
// A part the register-write hook routes to a family, so that a test can
// register a fake family's hook for it.
inline constexpr int kStreamPartId = 23;
inline constexpr misc_family kStreamFamily = MISC_CaldrinSOC;

// The sensor identification step: the fixture description, parsed into the camera.
inline int identify_from_description(_mi_camera_t *cam, const char *path)
{
    int r = mi_ParseSensorFile(cam, path, nullptr);
    return r == MI_PARSE_SUCCESS ? MI_CAMERA_SUCCESS : r;
}

// Both stream workers of a bound camera on threads of their own, as the main
// window starts them; each gives back its device-library thread context as
// it ends. The frames shown are counted.
class StreamWorkers {
  public:
    explicit StreamWorkers(CApBase &ap) : ap_(ap)
    {
        ap.m_pDisplay->m_pfnImage = Count;
        ap.m_pDisplay->m_pImageContext = this;
        ap.m_pbAlive->store(true);
        grab_ = std::thread([this] {
            ap_.m_pCCamera->Thread();
            mi_ExitThread();
        });
        show_ = std::thread([this] {
            ap_.m_pDisplay->Thread();
            mi_ExitThread();
        });
    }
    ~StreamWorkers() { stop(); }
    StreamWorkers(const StreamWorkers &) = delete;
    StreamWorkers &operator=(const StreamWorkers &) = delete;

    // Waits up to a minute until `more` frames beyond those shown so far were shown.
    bool awaitFrames(int more)
    {
        std::unique_lock<std::mutex> lock(lock_);
        const int want = shown_ + more;
        return more_.wait_for(lock, std::chrono::seconds(60), [&] { return shown_ >= want; });
    }
    void stop()
    {
        ap_.m_pbAlive->store(false);
        if (grab_.joinable())
            grab_.join();
        if (show_.joinable())
            show_.join();
    }

  private:
    static void Count(void *ctx, unsigned char *, int, int, int, int)
    {
        auto *w = static_cast<StreamWorkers *>(ctx);
        std::lock_guard<std::mutex> lock(w->lock_);
        ++w->shown_;
        w->more_.notify_all();
    }

    CApBase &ap_;
    std::mutex lock_;
    std::condition_variable more_;
    int shown_ = 0;
    std::thread grab_, show_;
};

class StreamRig : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sim_bus_install();
        board_ = &sim_bus_add_board(MI_PALLET_3, 0x0100);
        // A plain FPGA, no frame-memory receiver: frames go straight through.
        board_->fpgaName = "SIMFPGA";
        board_->fwVersion = 0x0020;
        board_->frame.imageBytes = kStreamWidth * kStreamHeight;
        sensor().regs[0x00] = 0x1050; // the chip version the description expects
        gUsbDevlib.getSensor = identify_from_description;
        sim_install_board_description();
        registered_ = misc_familyHandlers(kStreamFamily);
    }
    void TearDown() override
    {
        misc_setSleepHook(nullptr);
        CApBase::Cleanup();
        // A program that links the real family keeps it for its other tests.
        misc_registerFamily(kStreamFamily, registered_);
        sim_bus_uninstall();
    }

    // Probes and binds slot 0; null when either failed.
    CApBase *bind(const std::string &description = kStreamSensor)
    {
        EXPECT_EQ(CApBase::DeviceProbe(description.c_str()), 0);
        ap_ = std::make_unique<CApBase>(0);
        EXPECT_EQ(*tl_pnRet(), 0);
        return ap_->m_n == 0 ? ap_.get() : nullptr;
    }

    // Binds a description whose chip holds its defaults, the family's waits
    // costing nothing; null when the probe or the part failed.
    CApBase *bindAtDefaults(const std::string &description, mi_u32 part)
    {
        misc_setSleepHook([](int) {});
        CApBase *ap = bind(description);
        if (!ap)
            return nullptr;
        _mi_sensor_t *s = ap->m_pCamera->sensor;
        EXPECT_EQ(s->sensor_type, part);
        if (s->sensor_type != part)
            return nullptr;
        for (mi_u32 i = 0; i < s->num_regs; ++i) {
            const _mi_reg_data_t &r = s->regs[i];
            if (!r.addr_space_rec || r.addr_space_rec->type == MI_REG_ADDR)
                sensor().regs[r.reg_addr] = r.default_val;
        }
        mi_InvalidateRegCache(ap->m_pCamera);
        return ap;
    }
    // Through the camera object, as the window writes.
    void set(const char *name, const char *field, unsigned value)
    {
        int flags = 0;
        ASSERT_EQ(ap_->SetSensorRegister(name, field, value, &flags), 0) << name;
    }

    // The stream sensor's register-write hook, as its family would register it.
    void use_reg_control(misc_regcontrol_hook_t hook)
    {
        family_.regControl = hook;
        misc_registerFamily(kStreamFamily, &family_);
    }

    SimSerialDevice &sensor() { return board_->device(kSimSensorShip); }
    size_t writes_to_sensor() const
    {
        size_t n = 0;
        for (const SimRequest *r : board_->requests_of(0xFB))
            n += (r->value >> 8) == kSimSensorShip;
        return n;
    }
    size_t reads_of_sensor() const
    {
        size_t n = 0;
        for (const SimRequest *r : board_->requests_of(0xFC))
            n += (r->value >> 8) == kSimSensorShip;
        return n;
    }

    SimBoard *board_ = nullptr;
    misc_family_t family_{};
    const misc_family_t *registered_ = nullptr;
    std::unique_ptr<CApBase> ap_;
};
