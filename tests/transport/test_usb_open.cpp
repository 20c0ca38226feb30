/*
 * Checks how USB boards are found, identified, accepted or dropped, and closed. Each simulated
 * board is configured first and then opened through open_all(), which collects the resulting
 * cameras in cams_. Opening leaves the boards closed again until mi_startTransport, so many tests
 * also count the open handles to catch one left behind. An empty sensor path and a given one take
 * different routes: in the tests here, vendor data and the identification step come into play when
 * "sensors" is passed.
 */
#include "usb_fixture.h"

#include "transport/usb/usb_io.h"

// CI has no board: the real libusb finds none and says so cleanly.
TEST(UsbLibusb, EnumeratesNoCameraWithoutBoards)
{
    // Null takes away the simulated bus, so the calls below go to the real library.
    usb_io_install(nullptr);
    _mi_camera_t *found[MI_MAX_CAMERAS] = {};
    // Starts at -1 so that the zero below must have been written by the call. Finding no camera
    // counts as an error, but the count is still set.
    int n = -1;
    EXPECT_EQ(_MILIBUSB_OpenCameras(found, &n, ""), MI_CAMERA_ERROR);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(found[0], nullptr);
}

TEST_F(UsbTest, OpensMakerBoardsAndSkipsForeignDevices)
{
    sim_bus_add_board(MI_PALLET_3, 0x0100);
    sim_bus_add_foreign_device();
    sim_bus_add_board(MI_PALLET_2X, 0x0009);
    ASSERT_EQ(open_all(), MI_CAMERA_SUCCESS);
    ASSERT_EQ(cams_.size(), 2u);
    EXPECT_EQ(cams_[0]->product_id, MI_PALLET_3);
    EXPECT_EQ(cams_[1]->product_id, MI_PALLET_2X);
    // For this older board the low half is the release number from the bus, 0x0009.
    EXPECT_EQ(static_cast<uint32_t>(cams_[1]->firmware_version), 0x100D0009u);
    EXPECT_STREQ(cams_[0]->transport_name, "USB 2.0");
    EXPECT_EQ(sim_bus_open_handles(), 0) << "boards stay closed until started";
    EXPECT_EQ(mi_startTransport(cams_[1]), MI_CAMERA_SUCCESS);
    // The foreign device between the two boards takes no index, so the second board is 1 and not
    // 2.
    EXPECT_EQ(usb_board(cams_[1])->drvinfo->index, 1);
}

#include "test_camera.h"

TEST_F(UsbTest, NewBoardCarriesItsFirmwareVersionInTheLowHalf)
{
    add_new_board();
    ASSERT_EQ(open_all(), MI_CAMERA_SUCCESS);
    // The low half is 0x0020, the version the firmware reports.
    EXPECT_EQ(static_cast<uint32_t>(cams_[0]->firmware_version), 0x100E0020u);
}

TEST_F(UsbTest, ReadsVendorDataOnlyWithASensorPath)
{
    SimBoard &b = add_new_board();
    // Each value set here differs from the default, so the two ways of opening cannot give the
    // same result by accident.
    b.usbVersion = 3;
    b.markerSize = 4;
    b.marker = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_EQ(open_all(), MI_CAMERA_SUCCESS);
    usb_bulk_context_t *bc = usb_board(cams_[0]);
    EXPECT_EQ(bc->packetSize, 1024u);
    EXPECT_EQ(bc->markerSize, 10u);
    EXPECT_EQ(bc->marker[9], 0xAA) << "the default marker";
    EXPECT_TRUE(b.requests_of(0xF8).empty());

    // The board must be given back before it is opened again, and the list emptied, since its
    // camera is gone.
    USB_Bulk_CloseCameras(1, cams_.data());
    cams_.clear();
    b.packetSize = 512;
    ASSERT_EQ(open_all("sensors"), MI_CAMERA_SUCCESS);
    bc = usb_board(cams_[0]);
    EXPECT_STREQ(cams_[0]->transport_name, "USB 3.0");
    EXPECT_EQ(bc->packetSize, 512u);
    EXPECT_EQ(bc->markerSize, 4u);
    EXPECT_EQ(memcmp(bc->marker, b.marker.data(), 4), 0);
}

TEST_F(UsbTest, MarkerSizeZeroSendsNoMarkerRequest)
{
    SimBoard &b = add_new_board();
    // Zero is a valid answer meaning that the board sends no marker. It differs from the default
    // of 10, so the size must have come from the board.
    b.markerSize = 0;
    ASSERT_EQ(open_all("sensors"), MI_CAMERA_SUCCESS);
    EXPECT_EQ(usb_board(cams_[0])->markerSize, 0u);
    EXPECT_EQ(usb_board(cams_[0])->marker[0], 0x01) << "default bytes kept";
    EXPECT_TRUE(b.requests_of(0xF8).empty());
}

// Answers a board could give during set-up that would lead to impossible sizes later on.
struct HostileVendorData {
    const char *name;
    uint8_t usbVersion;
    uint16_t packetSize;
    uint16_t markerPacketSize;
    uint16_t markerSize;
};

void PrintTo(const HostileVendorData &c, std::ostream *os)
{
    *os << c.name;
}

class UsbHostileVendorData : public UsbTest, public ::testing::WithParamInterface<HostileVendorData> {};

// A board whose set-up answers cannot be trusted is not offered, and is closed.
TEST_P(UsbHostileVendorData, RefusesTheBoard)
{
    const HostileVendorData &c = GetParam();
    SimBoard &b = add_new_board();
    b.usbVersion = c.usbVersion;
    b.packetSize = c.packetSize;
    b.markerPacketSize = c.markerPacketSize;
    b.markerSize = c.markerSize;
    // The marker is as long as the board claims, so the refusal comes from the sizes and not from
    // a short answer.
    b.marker.assign(c.markerSize, 0x5A);
    EXPECT_EQ(open_all("sensors"), MI_CAMERA_ERROR);
    EXPECT_TRUE(cams_.empty());
    EXPECT_EQ(sim_bus_open_handles(), 0);
}

// In the marker cases one limit is broken at a time. A marker of 1025 bytes would fit its
// 2048-byte packet and is still refused; 400 bytes stay below that limit but not within a 300-byte
// packet. The 128-byte packet would hold the marker but not the byte count as well.
INSTANTIATE_TEST_SUITE_P(Board, UsbHostileVendorData,
                         ::testing::Values(HostileVendorData{"UsbGenerationOne", 1, 1024, 512, 10},
                                           HostileVendorData{"MarkerAboveItsField", 2, 1024, 2048, 1025},
                                           HostileVendorData{"EofPacketTooSmallForByteCount", 2, 1024, 128, 10},
                                           HostileVendorData{"MarkerLongerThanEofPacket", 2, 1024, 300, 400},
                                           HostileVendorData{"PacketSizeZero", 2, 0, 512, 10}),
                         CaseName());

TEST_F(UsbTest, FailedVendorRequestDropsTheBoardAndKeepsEarlierOnes)
{
    add_new_board();
    SimBoard &second = sim_bus_add_board(MI_PALLET_2X, 0x002A);
    second.failNextControl = USB_IO_ERROR_TIMEOUT; // its first request is "VR_USB_VERSION"
    EXPECT_EQ(open_all("sensors"), MI_CAMERA_ERROR) << "the last board tried decides";
    // The first camera is kept although the call as a whole reports an error, so a caller must
    // look at the count and not just at the result.
    EXPECT_EQ(cams_.size(), 1u);
    EXPECT_EQ(sim_bus_open_handles(), 0);
}

TEST_F(UsbTest, BoardThatCannotBeClaimedEndsTheSearch)
{
    add_new_board();
    sim_bus_add_board(MI_PALLET_2X, kOldRelease).claimFails = true;
    add_new_board();
    EXPECT_EQ(open_all(), MI_CAMERA_SUCCESS);
    // Three boards are present and the second cannot be claimed. The third is not offered either,
    // yet the call succeeds with the first.
    EXPECT_EQ(cams_.size(), 1u);
    EXPECT_EQ(sim_bus_open_handles(), 0);
}

TEST_F(UsbTest, OpenStopsAtTheSystemsCameraLimit)
{
    std::vector<_mi_camera_t *> held;
    // Fills the registry up to its last free place, so that one of the two boards fits and the
    // other does not. Reaching the limit is not an error.
    for (int i = 0; i < MI_MAX_CAMERAS - 1; ++i) {
        held.push_back(make_test_camera());
        register_test_camera(held.back(), MI_TRANSPORT_NULL);
    }
    add_new_board();
    add_new_board();
    EXPECT_EQ(open_all(), MI_CAMERA_SUCCESS);
    EXPECT_EQ(cams_.size(), 1u);
    // The registry is emptied before the cameras are freed, so it holds no pointers to freed
    // memory.
    clear_test_registry();
    for (_mi_camera_t *cam : held)
        free_test_camera(cam);
}

TEST_F(UsbTest, IdentificationStepDecidesWhetherTheBoardIsKept)
{
    add_new_board();
    identify_as(sensor_16_16(), MI_SENSOR_DOES_NOT_MATCH);
    // The result of the identification step is passed on unchanged. The same board can be found
    // again afterwards because it was closed.
    EXPECT_EQ(open_all("sensors"), MI_SENSOR_DOES_NOT_MATCH);
    EXPECT_TRUE(cams_.empty());
    EXPECT_EQ(sim_bus_open_handles(), 0);

    identify_as(sensor_16_16());
    ASSERT_EQ(open_all("sensors"), MI_CAMERA_SUCCESS);
    ASSERT_NE(cams_[0]->sensor, nullptr);
    EXPECT_EQ(cams_[0]->sensor->ship_addr, kSimSensorShip);
}

TEST_F(UsbTest, RequestToAClosedBoardAnswersOneAndSendsNothing)
{
    SimBoard &b = add_new_board();
    ASSERT_EQ(open_all(), MI_CAMERA_SUCCESS);
    size_t before = b.requests.size();
    mi_u32 value = 0x1234;
    EXPECT_EQ(raw(cams_[0]).rawReadRegister(cams_[0], kSimSensorShip, 0x10, &value), MI_CAMERA_ERROR);
    EXPECT_EQ(b.requests.size(), before);
    // A marked value, to show that a refused request does not touch the count of bytes moved.
    int moved = 77;
    unsigned char byte = 0;
    EXPECT_EQ(USB_Bulk_SendVRCommand(cams_[0], 0xFE, USB_DIR_IN, 0, 0, 1, &byte, &moved), MI_CAMERA_ERROR);
    EXPECT_EQ(moved, 77);
}
