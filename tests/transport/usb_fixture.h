// Opens cameras on the simulated bus through the transport's own open call.
#pragma once

#include "simboard/sim_board.h"

#include "devicelib/mi_modes.h"
#include "transport/usb/usb_bulk.h"
#include "transport/usb/usb_devlib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

class UsbTest : public ::testing::Test {
  protected:
    void SetUp() override { sim_bus_install(); }
    void TearDown() override
    {
        USB_Bulk_CloseCameras(static_cast<int>(cams_.size()), cams_.data());
        sim_bus_uninstall();
    }

    // Opens every board on the bus; the path decides whether vendor data are read.
    int open_all(const char *sensorData = "")
    {
        _mi_camera_t *found[MI_MAX_CAMERAS] = {};
        int n = 0;
        int r = _MILIBUSB_OpenCameras(found, &n, sensorData);
        cams_.assign(found, found + n);
        return r;
    }

    // One board, opened, started and ready for traffic.
    _mi_camera_t *open_started(const char *sensorData = "sensors")
    {
        EXPECT_EQ(open_all(sensorData), MI_CAMERA_SUCCESS);
        EXPECT_EQ(cams_.size(), 1u);
        if (cams_.empty())
            return nullptr;
        EXPECT_EQ(mi_startTransport(cams_[0]), MI_CAMERA_SUCCESS);
        return cams_[0];
    }

    // Raw register traffic the way the device library reaches it.
    static _mi_common_context_t &raw(_mi_camera_t *cam) { return *cam->context; }

    // Stands in for the sensor identification step with a fixed result.
    static void identify_as(const _mi_sensor_t &sensor, int result = MI_CAMERA_SUCCESS)
    {
        identity() = sensor;
        identityResult() = result;
        gUsbDevlib.getSensor = [](_mi_camera_t *cam, const char *) -> int {
            if (identityResult() != MI_CAMERA_SUCCESS)
                return identityResult();
            cam->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
            *cam->sensor = identity();
            return MI_CAMERA_SUCCESS;
        };
    }
    static _mi_sensor_t &identity()
    {
        static _mi_sensor_t s;
        return s;
    }
    static int &identityResult()
    {
        static int r;
        return r;
    }

    std::vector<_mi_camera_t *> cams_;
};

// Test names of a table of cases: every case struct starts with its name.
struct CaseName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case> &info) const
    {
        return info.param.name;
    }
};

// A sensor with 16-bit addresses and data at the simulated sensor's address.
inline _mi_sensor_t sensor_16_16()
{
    _mi_sensor_t v{};
    v.sensor_type = 60;
    v.ship_addr = kSimSensorShip;
    v.reg_addr_size = 16;
    v.reg_data_size = 16;
    return v;
}

// Newest board kind and an older one with old firmware.
inline constexpr uint16_t kNewRelease = 0x0100;
inline constexpr uint16_t kNewFirmware = 0x0020;
inline constexpr uint16_t kOldRelease = 0x0009;

inline SimBoard &add_new_board()
{
    SimBoard &b = sim_bus_add_board(MI_PALLET_3, kNewRelease);
    b.fwVersion = kNewFirmware;
    return b;
}
