// The probe through the simulated USB board: the board is opened, its board
// file read and its sensor identified from a sensor-data folder.
#include "simboard/sim_board.h"

#include "devicelib/mi_probe.h"
#include "devicelib/mi_sensor.h"
#include "transport/usb/usb_bulk.h"
#include "transport/usb/usb_devlib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives every test a fresh simulated bus with one board, and checks after every test, the failing
// probes included, that no USB handle is left open.
class ProbeUsb : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sim_bus_install();
        board = &sim_bus_add_probe_board();
    }
    void TearDown() override
    {
        // The order matters: the cameras hold handles on the simulated bus, so they are closed
        // first, then the handles are counted, and only then is the bus taken away.
        mi_CloseCameras();
        EXPECT_EQ(sim_bus_open_handles(), 0);
        sim_bus_uninstall();
    }
    int probe(const std::string &folder) { return mi_OpenCameras2(cams, &n, folder.c_str(), MI_TRANSPORT_USB, ""); }
    static std::string data(const char *name) { return std::string(VISTREL_TEST_DATA) + "/" + name; }

    // Points to the board kept by the simulated bus; it is not freed here and must not be used
    // after the bus is uninstalled.
    SimBoard *board = nullptr;
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
};

TEST_F(ProbeUsb, BoardIsOpenedIdentifiedAndItsSensorFound)
{
    ASSERT_EQ(probe(data("probe_usb")), MI_CAMERA_SUCCESS);
    ASSERT_EQ(n, 1);
    _mi_camera_t *cam = cams[0];
    EXPECT_EQ(cam->product_id, MI_PALLET_3);
    EXPECT_STREQ(cam->product_name, "Norvane Imaging PALLET3");
    EXPECT_EQ(cam->product_version, 0x0042) << "the FPGA's register 18";
    ASSERT_EQ(cam->num_chips, 1);
    EXPECT_STREQ(cam->chip[0].chip_name, "PALLET3");
    ASSERT_NE(cam->sensor, nullptr);
    EXPECT_STREQ(cam->sensor->sensor_name, "NV1170");
    EXPECT_EQ(cam->sensor->ship_addr, static_cast<mi_u32>(kSimSensorShip)) << "0x5C gives no acknowledge";
    EXPECT_STREQ(cam->sensor->part_number, "NV1170-SIM");
    // Entry 4 of the transport table is the USB one, and its count must match the one camera
    // opened.
    EXPECT_EQ(gTransports[4].count, 1);
}

TEST_F(ProbeUsb, UnknownSensorOpensNoCamera)
{
    // The sensor now answers register 0 with an identity that no description in the folder has.
    // The board has already been opened by then, so TearDown also proves that the probe closes it
    // again.
    board->device(kSimSensorShip).regs[0x00] = 0x9999;
    EXPECT_EQ(probe(data("probe_usb")), MI_SENSOR_DOES_NOT_MATCH);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(_registry_camera_count(), 0);
}

TEST_F(ProbeUsb, TableSetUpBeforehandIsKept)
{
    // The table is filled before the probe, which must then leave it alone. The FPGA's name tells
    // the two sources apart: it is the board model's and not the one from the board file.
    sim_install_board_description();
    ASSERT_EQ(probe(data("probe_usb")), MI_CAMERA_SUCCESS);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(cams[0]->chip[0].chip_name, board->fpgaName.c_str()) << "the board model's own FPGA";
    EXPECT_STREQ(cams[0]->sensor->sensor_name, "NV1170");
}

} // namespace
