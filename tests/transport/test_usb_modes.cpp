/*
 * Checks that camera modes reach the right place on each kind of USB board: an FPGA register, the
 * controller's memory, a vendor request or just the camera's own context. The tests set a mode
 * through mi_setMode, look at the simulated board's registers and recorded requests, and read the
 * mode back through mi_getMode. The product and release given to start() select the board kind,
 * and with it the register layout and the supported values. Several tests compare the number of
 * requests or the last request, so the order of calls within them matters.
 */
#include "usb_fixture.h"

namespace {

// Request that carries the bit rate on the newest board; the test looks it up among the requests
// the board recorded.
constexpr uint8_t VR_SET_I2C_BITRATE = 0xD9;

class UsbModes : public UsbTest {
  protected:
    // The board description is installed before the camera is opened, so that the registers it
    // describes are known when modes are set. Returns null if opening failed.
    _mi_camera_t *start(uint16_t product, uint16_t release)
    {
        sim_install_board_description();
        board_ = &sim_bus_add_board(product, release);
        board_->fwVersion = kNewFirmware;
        return open_started();
    }
    // Looks straight into the simulated FPGA without a request, so it does not disturb the request
    // counts.
    uint32_t fpga(uint32_t addr) { return board_->device(kSimFpgaShip).regs[addr]; }
    SimBoard *board_ = nullptr;
};

} // namespace

TEST_F(UsbModes, ResetAndPowerReachTheOlderBoardsRegisters)
{
    _mi_camera_t *cam = start(MI_PALLET_2X, kOldRelease);
    ASSERT_NE(cam, nullptr);
    // Starts at a value that neither read may return, so a read that succeeds without storing
    // anything is noticed.
    mi_u32 v = 9;
    EXPECT_EQ(mi_setMode(cam, MI_SENSOR_RESET, 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(fpga(0x01) & 2, 2u) << "bit 1 of RESET_REG";
    EXPECT_EQ(mi_getMode(cam, MI_SENSOR_RESET, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(mi_setMode(cam, MI_SENSOR_RESET, 0), MI_CAMERA_SUCCESS);
    EXPECT_EQ(fpga(0x01) & 2, 0u);

    // Power is stored inverted: mode value 0 sets the bit and 1 clears it, while reset is stored
    // as given.
    EXPECT_EQ(mi_setMode(cam, MI_SENSOR_POWER, 0), MI_CAMERA_SUCCESS);
    EXPECT_EQ(fpga(0x02) & 1, 1u) << "SENSOR_POWER bit 0 means off";
    EXPECT_EQ(mi_getMode(cam, MI_SENSOR_POWER, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(mi_setMode(cam, MI_SENSOR_POWER, 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(fpga(0x02) & 1, 0u);
}

TEST_F(UsbModes, ResetAndPowerReachTheNewestBoardsControlRegister)
{
    _mi_camera_t *cam = start(MI_PALLET_3, kNewRelease);
    ASSERT_NE(cam, nullptr);
    board_->device(kSimFpgaShip).regs[0x16] = 0x8000; // bits of other fields stay
    mi_u32 v = 9;
    // Reset is bit 1 and power-off is bit 0 of the same register, so 0x8000 becomes 0x8002 and
    // then 0x8003. A write that did not first read the register would lose the top bit.
    EXPECT_EQ(mi_setMode(cam, MI_SENSOR_RESET, 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(fpga(0x16), 0x8002u) << "HeadboardReset";
    EXPECT_EQ(mi_setMode(cam, MI_SENSOR_POWER, 0), MI_CAMERA_SUCCESS);
    EXPECT_EQ(fpga(0x16), 0x8003u) << "HeadboardPower set means off";
    EXPECT_EQ(mi_getMode(cam, MI_SENSOR_POWER, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(mi_getMode(cam, MI_SENSOR_RESET, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 1u);
}

TEST_F(UsbModes, BoardsWithoutTheRegistersDoNotSupportReset)
{
    _mi_camera_t *cam = start(MI_TORMUL, 0x0030);
    ASSERT_NE(cam, nullptr);
    mi_u32 v = 0;
    // An unsupported mode has a result of its own, distinct from the general error, for setting
    // and for reading alike.
    EXPECT_EQ(mi_setMode(cam, MI_SENSOR_RESET, 1), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_getMode(cam, MI_SENSOR_POWER, &v), MI_CAMERA_NOT_SUPPORTED);
}

TEST_F(UsbModes, ShipSpeedGoesToControllerMemoryOrBitRate)
{
    _mi_camera_t *old = start(MI_PALLET_2X, 0x002A);
    ASSERT_NE(old, nullptr);
    mi_u32 v = 0;
    EXPECT_EQ(mi_setMode(old, MI_SHIP_SPEED, 400), MI_CAMERA_SUCCESS);
    // On this board the speed is one byte in controller memory, where 1 stands for 400.
    EXPECT_EQ(board_->xdata[0xE67A], 1);
    EXPECT_EQ(mi_getMode(old, MI_SHIP_SPEED, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 400u);

    SimBoard &fresh = add_new_board();
    _mi_camera_t *found[2] = {};
    int n = 0;
    // The cameras are opened directly here because a second board has joined the bus while the
    // first is in use. They come back in bus order, so found[1] is the new board.
    ASSERT_EQ(_MILIBUSB_OpenCameras(found, &n, "sensors"), MI_CAMERA_SUCCESS);
    ASSERT_EQ(n, 2);
    cams_.push_back(found[0]);
    cams_.push_back(found[1]);
    _mi_camera_t *cam = found[1];
    ASSERT_EQ(mi_startTransport(cam), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_setMode(cam, MI_SHIP_SPEED, 1000), MI_CAMERA_SUCCESS);
    // The speed travels in the request value as a code: 1000 is sent as 2.
    EXPECT_EQ(fresh.requests_of(VR_SET_I2C_BITRATE).back()->value, 2);
    EXPECT_EQ(mi_getMode(cam, MI_SHIP_SPEED, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 1000u);
}

TEST_F(UsbModes, SensorPinsByMode)
{
    _mi_camera_t *cam = start(MI_PALLET_2X, kOldRelease);
    ASSERT_NE(cam, nullptr);
    // The mode value packs the pin number above the low byte and the action within it: (3 << 8) |
    // 1 is 0x301, pin 3 driven high. Action 2 releases the pin by clearing its enable bit, and its
    // level bit stays set.
    EXPECT_EQ(mi_setMode(cam, 64, (3 << 8) | 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(fpga(0x04), 0x0808u) << "SensorGPIOControl: enable bit 11, level bit 3";
    // The variable is both input and output: it goes in holding the pin number and comes back
    // holding the level, so it must be loaded again before the next read.
    mi_u32 v = 3 << 8;
    EXPECT_EQ(mi_getMode(cam, 64, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(mi_setMode(cam, 64, (3 << 8) | 2), MI_CAMERA_SUCCESS);
    EXPECT_EQ(fpga(0x04), 0x0008u) << "released";
    // Pins count from 0 to 5, so 6 is the first one refused.
    v = 6 << 8;
    EXPECT_EQ(mi_getMode(cam, 64, &v), MI_CAMERA_ERROR) << "six pins only";
}

TEST_F(UsbModes, PinBeyondTheRangeReadsLow)
{
    _mi_camera_t *cam = start(MI_PALLET_3, kNewRelease);
    ASSERT_NE(cam, nullptr);
    mi_u32 v = 9 << 8;
    EXPECT_EQ(mi_getMode(cam, 64, &v), MI_CAMERA_ERROR);
    // The variable held 0x900 on entry, so the zero shows that a refused read clears it and does
    // not hand the pin number back as a level.
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(mi_setMode(cam, MI_SENSOR_SHUTDOWN, 1), MI_CAMERA_SUCCESS);
    // Here the enable bits are in the low byte and the level bits in the high one, the reverse of
    // the older board's register: 0x20 | 0x2000.
    EXPECT_EQ(fpga(0x10), 0x2020u) << "pin 5 of SP_CONTROL: enable bit 5, level bit 13";
}

// A register address or data size, in bits, that a board's firmware accepts or refuses.
struct SizeCase {
    const char *name;
    uint16_t product;
    uint16_t release;
    int mode;
    mi_u32 value;
    int expected;
};

void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.name;
}

class UsbRegisterSize : public UsbModes, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(UsbRegisterSize, AcceptedByFirmware)
{
    const SizeCase &c = GetParam();
    _mi_camera_t *cam = start(c.product, c.release);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(mi_setMode(cam, c.mode, c.value), c.expected);
    mi_u32 v = 0;
    mi_getMode(cam, c.mode, &v);
    // The size must read back as set exactly when it was accepted. For the refused data size 0,
    // the read has to deliver the size still in force, since the variable itself starts at 0.
    EXPECT_EQ(v == c.value, c.expected == MI_CAMERA_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, UsbRegisterSize,
    ::testing::Values(SizeCase{"OldAddress16", MI_PALLET_2X, kOldRelease, MI_REG_ADDR_SIZE, 16, MI_CAMERA_SUCCESS},
                      SizeCase{"OldAddress24", MI_PALLET_2X, kOldRelease, MI_REG_ADDR_SIZE, 24, MI_CAMERA_ERROR},
                      SizeCase{"OldData32", MI_PALLET_2X, kOldRelease, MI_REG_DATA_SIZE, 32, MI_CAMERA_ERROR},
                      SizeCase{"NewAddress24", MI_PALLET_3, kNewRelease, MI_REG_ADDR_SIZE, 24, MI_CAMERA_SUCCESS},
                      SizeCase{"NewAddress0", MI_PALLET_3, kNewRelease, MI_REG_ADDR_SIZE, 0, MI_CAMERA_SUCCESS},
                      SizeCase{"NewData0", MI_PALLET_3, kNewRelease, MI_REG_DATA_SIZE, 0, MI_CAMERA_ERROR}),
    CaseName());

TEST_F(UsbModes, ValuesKeptByTheBoardContext)
{
    _mi_camera_t *cam = start(MI_PALLET_3, kNewRelease);
    ASSERT_NE(cam, nullptr);
    mi_u32 v = 0;
    EXPECT_EQ(mi_setMode(cam, MI_GRABFRAME_TIMEOUT, 1234), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_getMode(cam, MI_GRABFRAME_TIMEOUT, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 1234u);
    EXPECT_EQ(mi_getMode(cam, MI_SIMUL_REG_FRAMEGRAB, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(mi_getMode(cam, MI_HW_FRAME_COUNT_MASK, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0xFFFFu);
    // Unlike the timeout, which is kept on the host, the frame count is read from the FPGA, so a
    // value placed in the register shows up at once.
    board_->device(kSimFpgaShip).regs[0x20] = 77;
    EXPECT_EQ(mi_getMode(cam, MI_HW_FRAME_COUNT, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 77u);
}

TEST_F(UsbModes, OutputPortAlreadySelectedSendsNothing)
{
    _mi_camera_t *cam = start(MI_PALLET_3, kNewRelease);
    ASSERT_NE(cam, nullptr);
    // Counted after opening, since opening sends requests of its own.
    size_t before = board_->requests.size();
    EXPECT_EQ(mi_setMode(cam, MI_OUTPUT_PORT, 0), MI_CAMERA_SUCCESS);
    EXPECT_EQ(board_->requests.size(), before);
    EXPECT_EQ(mi_setMode(cam, MI_TRIGGER, 1), MI_CAMERA_NOT_SUPPORTED) << "no camera-link receiver";
}

TEST_F(UsbModes, BitsPerClockTellsTheOlderBoardItsWidth)
{
    _mi_camera_t *cam = start(MI_PALLET_2X, 0x002A);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(mi_setMode(cam, MI_BITS_PER_CLOCK, 10), MI_CAMERA_SUCCESS);
    // Each change of width sends a request 0xF7, and back() picks the latest one: 10 bits give
    // 4096, and 8 bits give 2048.
    EXPECT_EQ(board_->requests_of(0xF7).back()->value, 4096);
    EXPECT_EQ(mi_setMode(cam, MI_BITS_PER_CLOCK, 8), MI_CAMERA_SUCCESS);
    EXPECT_EQ(board_->requests_of(0xF7).back()->value, 2048);
    mi_u32 v = 0;
    mi_getMode(cam, MI_BITS_PER_CLOCK, &v);
    EXPECT_EQ(v, 8u);
}

TEST_F(UsbModes, PixelClockFromTheFpgaCounters)
{
    sim_install_board_description();
    board_ = &sim_bus_add_board(MI_QUARRY, 0x0030);
    // The two counters are added before the camera is opened, so they are there when the board's
    // registers are looked up. This is why the test does not use start().
    board_->fpgaRegs.push_back({"FX2CNT", 0x30, {}});
    board_->fpgaRegs.push_back({"COLUMNS", 0x31, {}});
    board_->device(kSimFpgaShip).regs[0x30] = 1000;
    board_->device(kSimFpgaShip).regs[0x31] = 640;
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    mi_u32 v = 0;
    EXPECT_EQ(mi_getMode(cam, MI_PIXCLK_FREQ, &v), MI_CAMERA_SUCCESS);
    // The clock is 48 MHz scaled by the ratio of the counters: 48000000 x 640 / 1000 = 30720000.
    EXPECT_EQ(v, 30720000u);
    // This counter is the divisor, so zero must give an error and not a division.
    board_->device(kSimFpgaShip).regs[0x30] = 0;
    EXPECT_EQ(mi_getMode(cam, MI_PIXCLK_FREQ, &v), MI_CAMERA_ERROR) << "the counter never ran";
}
