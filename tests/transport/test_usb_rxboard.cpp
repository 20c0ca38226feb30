// Receiver boards, HDMI output, memory capture and the stereo base board on
// the simulated board, with their chips in its board description.
#include "transport/usb/usb_rxboard.h"
#include "usb_fixture.h"

#include "devicelib/mi_sensor.h"

#include <algorithm>

namespace {

// These three values are the keys that SimBoard::device() takes, so the same numbers must be used
// for a chip in the board description and for the register store the tests inspect.
constexpr uint8_t kRxShip = 0x90;
constexpr uint8_t kStereoShip = 0x94;
constexpr uint8_t kTransmitterShip = 0x72;

// A receiver chip with every register the tests reach.
std::vector<SimNamedReg> receiver_regs()
{
    // Each entry gives a register name, its address and the masks of its named bit fields. The
    // tests check registers by bare address, so moving an entry here means changing the numbers in
    // the tests as well. The run 0x20 to 0x29 must stay in this order, because the HDMI timing
    // test reads it as one block.
    return {
        {"ControlReg1", 0x01, {{"BufferMode", 0x0030}, {"VideoSource", 0x0700}}},
        {"ControlReg2", 0x02, {{"HdmiEnable", 0x0004}, {"HDMII2CEnable", 0x0008}}},
        {"ControlReg3",
         0x03,
         {{"SDRAMTripleBuffer", 0x0002},
          {"SDRAMOutputStart", 0x0100},
          {"SDRAMOutputReady", 0x0200},
          {"SDRAMActive", 0x4000}}},
        {"ControlReg5", 0x05, {}},
        {"CHIP_VERSION_REG", 0x06, {}},
        {"MipiControls", 0x10, {{"MipiActiveLanes", 0x0003}, {"Mipi4ActivePhy", 0x00F0}}},
        {"WexLanMode", 0x11, {}},
        {"WexLanControls", 0x12, {{"WexLanActiveGroups", 0x0007}}},
        {"WexLanLineLength", 0x13, {}},
        {"WexLanFrameLength", 0x14, {}},
        {"SDRAMRdFrameCount", 0x15, {}},
        {"DESER_SYNCLOC2", 0x16, {}},
        {"CCPREG", 0x17, {}},
        {"DESER_ROWS_UPPER", 0x18, {}},
        {"DESER_COLUMNS_UPPER", 0x19, {}},
        {"HSyncOffset", 0x20, {}},
        {"HSyncWidth", 0x21, {}},
        {"ActiveHorizOffset", 0x22, {}},
        {"ActivePixels", 0x23, {}},
        {"LineLength", 0x24, {}},
        {"VSyncOffset", 0x25, {}},
        {"VSyncWidth", 0x26, {}},
        {"ActiveVertOffset", 0x27, {}},
        {"ActiveLines", 0x28, {}},
        {"FrameLines", 0x29, {}},
        {"InputLineTime", 0x2A, {}},
        {"FrameCaptureCount", 0x2B, {}},
        {"MIPICONTROLSTATUS", 0x2C, {}},
        {"ControlReg7", 0x2D, {{"FBTriggerSource", 0x00FF}}},
        {"ControlReg8", 0x2E, {{"FBRingBufferFrames", 0x00FF}, {"FBPostTriggerFrames", 0xFF00}}},
        {"FrameCount", 0x2F, {}},
        {"SensorTriggerControl",
         0x50,
         {{"SensorTriggerBurstCount", 0x00FF},
          {"SensorTriggerEnableControls", 0x0100},
          {"SensorTriggerEnable", 0x0200},
          {"SensorTriggerRunBurst", 0x0400}}},
        {"SensorTriggerCountHigh0", 0x51, {}},
        {"SensorTriggerCountHigh1", 0x52, {}},
        {"SensorTriggerCountLow0", 0x53, {}},
        {"SensorTriggerCountLow1", 0x54, {}},
        {"DESER_CONTROL1", 0x40, {}},
        {"MODECONTROL2", 0x41, {}},
        {"DESER_SYNCLOC", 0x42, {}},
        {"DESER_COLUMNS_LOWER", 0x43, {}},
        {"DESER_ROWS_LOWER", 0x44, {}},
    };
}

// Common fixture: it builds a simulated board, opens a camera on it and gives access to the
// receiver's register values and write log. Tests preset registers through the map, act through
// the mi_ calls and then compare values or the exact order of writes.
class RxBoard : public UsbTest {
  protected:
    // A board carrying the given chips, the serial device at `ship` preset
    // with the given register values.
    _mi_camera_t *start_chips(std::vector<SimChip> chips, uint8_t ship, std::map<uint32_t, uint32_t> regs,
                              int product = MI_PALLET_2X)
    {
        // The description, the sensor, the board and its register values are all put in place
        // before open_started(), because opening the camera already reads them: the receiver type,
        // for one, depends on the preset version register.
        sim_install_board_description();
        identify_as(sensor_16_16());
        board_ = &sim_bus_add_board(product, kNewRelease);
        board_->fwVersion = kNewFirmware;
        board_->chips = std::move(chips);
        // This replaces the whole register map of the device, so an address missing from `regs`
        // has no preset at all.
        board_->device(ship).regs = std::move(regs);
        board_->device(kTransmitterShip).dataBytes = 1;
        _mi_camera_t *cam = open_started();
        // The open may fail and give null, so the mode call is guarded and each test asserts the
        // pointer before using it. Parallel input is the common starting point; a test that needs
        // another kind sets it afterwards.
        if (cam)
            mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
        return cam;
    }
    // Receivers of the given names at kRxShip.
    _mi_camera_t *start(const std::vector<std::string> &names, std::map<uint32_t, uint32_t> rxRegs = {})
    {
        std::vector<SimChip> chips;
        // All the names share one address and one register set. With two names, as in the first
        // recognition case, the address cannot tell the chips apart, so the receiver type has to
        // come from the names.
        for (const std::string &name : names)
            chips.push_back({name, kRxShip, receiver_regs()});
        return start_chips(std::move(chips), kRxShip, std::move(rxRegs));
    }
    // Reads through board_, so it may be called only once a board has been added.
    SimSerialDevice &rx() { return board_->device(kRxShip); }
    // Gives the values written to one register, oldest first, leaving out writes to other
    // addresses. This lets a test check one register's sequence without fixing how it interleaves
    // with the rest. Clear rx().writes first to leave out the set-up traffic.
    std::vector<uint32_t> writes_to_reg(uint32_t addr)
    {
        std::vector<uint32_t> out;
        for (const auto &w : rx().writes)
            if (w.first == addr)
                out.push_back(w.second);
        return out;
    }
    // A plain pointer to a board held by the simulator; the fixture does not free it. It is set by
    // start_chips() or by tests that add the newest board themselves.
    SimBoard *board_ = nullptr;
};

// `version` is preset at address 0x06, "CHIP_VERSION_REG", before the camera opens; `type` is the
// receiver type expected from the names and that version together.
struct RecognitionCase {
    const char *name;
    std::vector<std::string> chips;
    uint32_t version;
    mi_u32 type;
};

class RxRecognition : public RxBoard, public ::testing::WithParamInterface<RecognitionCase> {};

TEST_P(RxRecognition, ChipNamesGiveTheReceiverType)
{
    const RecognitionCase &c = GetParam();
    _mi_camera_t *cam = start(c.chips, {{0x06, c.version}});
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(usb_board(cam)->rxBoardType, c.type);
    // start_chips() has already asked for parallel input by now, so an empty log shows that this
    // request did not reach the receiver's address either.
    if (c.type == USB_RX_NONE) {
        EXPECT_TRUE(rx().writes.empty()) << "no receiver, no programming";
    }
}

// The rows cover the ways a type is chosen. A receiver name wins over a base board name although
// the base board is listed first; letter case does not matter ("quelt bridge card", "PALLET3");
// and a Quelt name gives a deserializer at version 204 but USB_RX_QUELT at 203.
INSTANTIATE_TEST_SUITE_P(
    Table, RxRecognition,
    ::testing::Values(RecognitionCase{"ReceiverTableBeforeBaseBoards", {"Pallet3", "ZelkonGate"}, 0, USB_RX_ZELKON},
                      RecognitionCase{
                          "QueltOfVersion204IsADeserializer", {"Quelt Bridge Unit"}, 204, USB_RX_DESERIALIZER},
                      RecognitionCase{"QueltOtherwise", {"quelt bridge card"}, 203, USB_RX_QUELT},
                      RecognitionCase{"TeldraHxOfVersion206", {"Teldra HX"}, 206, USB_RX_TELDRA_HX206},
                      RecognitionCase{"BaseBoardReceiver", {"PALLET3"}, 0, USB_RX_PALLET3},
                      RecognitionCase{"NoReceiver", {}, 0, USB_RX_NONE}),
    CaseName());

TEST_F(RxBoard, DeserializerGetsItsFirstSettings)
{
    // The four registers start at 7, a value that none of them should end with. Without the
    // presets, an expected 0 in 0x18 and 0x19 could not be told from a register that was never
    // written.
    _mi_camera_t *cam = start({"Quelt Bridge Unit"}, {{0x06, 204}, {0x16, 7}, {0x17, 7}, {0x18, 7}, {0x19, 7}});
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(rx().regs[0x16], 2u);
    EXPECT_EQ(rx().regs[0x17], 0x4000u);
    EXPECT_EQ(rx().regs[0x18], 0u);
    EXPECT_EQ(rx().regs[0x19], 0u);
}

TEST_F(RxBoard, MipiLanesAreWrittenBetweenStopAndResume)
{
    _mi_camera_t *cam = start({"Teldra HXLC"}, {{0x01, 0x0031}});
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(mi_setMode(cam, MI_RX_TYPE, MI_RX_MIPI), MI_CAMERA_SUCCESS);
    EXPECT_EQ(rx().regs[0x01] & 0xE, 0x4u) << "MIPI input";
    // Put back by hand after the type change so that the sequence below has a known start.
    // Clearing "BufferMode" (0x0030) turns 0x0031 into 0x0001, and the resume must bring back
    // exactly 0x0031.
    rx().regs[0x01] = 0x0031;
    rx().writes.clear();
    ASSERT_EQ(mi_setMode(cam, MI_RX_LANES, 4), MI_CAMERA_SUCCESS);
    // In 0x00F3 the "MipiActiveLanes" field holds 3, one less than the four lanes asked for, and
    // "Mipi4ActivePhy" holds 0xF. The whole log is compared, so one extra write would fail the
    // test.
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{0x01, 0x0001}, {0x10, 0x00F3}, {0x01, 0x0031}};
    EXPECT_EQ(rx().writes, expected) << "buffer mode off, lanes, buffer mode back";
}

// `mode` is the value expected in "WexLanMode" (0x11) and `controls` the one in "WexLanControls"
// (0x12) after the lane count is set.
struct WexLanCase {
    const char *name;
    mi_u32 lanes, depth;
    uint32_t mode, controls;
};

class RxWexLan : public RxBoard, public ::testing::WithParamInterface<WexLanCase> {};

TEST_P(RxWexLan, LanesAndDepthGiveTheModeWord)
{
    const WexLanCase &c = GetParam();
    _mi_camera_t *cam = start({"Teldra HXLC"});
    ASSERT_NE(cam, nullptr);
    mi_setMode(cam, MI_RX_TYPE, MI_RX_WEXLAN);
    mi_setMode(cam, MI_RX_BIT_DEPTH, c.depth);
    // Both registers are set after the type and depth calls, so the results below come from the
    // lane call alone, working on known old contents. The depth has to be set earlier because it
    // goes into the mode word when the lanes are written.
    rx().regs[0x11] = 0xF00F;
    rx().regs[0x12] = 0x0040;
    mi_setMode(cam, MI_RX_LANES, c.lanes);
    EXPECT_EQ(rx().regs[0x11], c.mode);
    EXPECT_EQ(rx().regs[0x12], c.controls);
}

// From the preset 0xF00F, the rows that change keep the low four bits and replace the top four.
// Two lanes give 3 in bits 8 to 11 and four lanes give 0xF. The wide row has bit 28 set above the
// count of 4; it gives 5 instead of 4 in bits 4 to 7, and its control word keeps 0x0040 with 3 in
// "WexLanActiveGroups", where the plain rows end with 0x0001.
INSTANTIATE_TEST_SUITE_P(Table, RxWexLan,
                         ::testing::Values(WexLanCase{"ThreeLanesTwelveBits", 3, 12, 0x234F, 0x0001},
                                           WexLanCase{"FourLanesTwentyBits", 4, 20, 0x1F4F, 0x0001},
                                           WexLanCase{"TwoLanesTenBits", 2, 10, 0x034F, 0x0001},
                                           WexLanCase{"WideFourLanes", 0x10000004, 12, 0x0F5F, 0x0043},
                                           // No lane count to build a mask from: nothing changes.
                                           WexLanCase{"ZeroLanes", 0, 12, 0xF00F, 0x0040},
                                           WexLanCase{"LanesPastTheWord", 40, 12, 0xF00F, 0x0040}),
                         CaseName());

// One row asks for input kind `kind` on the receiver named `chip`, then compares the register at
// `addr`, cut down by `mask`, with `value`.
struct TypeCase {
    const char *name;
    const char *chip;
    uint32_t version;
    mi_u32 kind;
    uint32_t addr, mask, value;
};

class RxType : public RxBoard, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(RxType, EachBoardTakesTheInputKindItsWay)
{
    const TypeCase &c = GetParam();
    _mi_camera_t *cam = start({c.chip}, {{0x06, c.version}});
    ASSERT_NE(cam, nullptr);
    // Depth, class and embedded data are fixed first, so each row's value is worked out from the
    // same settings.
    mi_setMode(cam, MI_RX_BIT_DEPTH, 10);
    mi_setMode(cam, MI_RX_CLASS, 1);
    mi_setMode(cam, MI_RX_EMBEDDED_DATA, 0);
    // No row asks for the disabled type, so going through it makes the request below a real
    // change. The register is then zeroed, so that its checked bits come from that request and not
    // from the steps before it.
    mi_setMode(cam, MI_RX_TYPE, MI_RX_DISABLED);
    rx().regs[c.addr] = 0;
    ASSERT_EQ(mi_setMode(cam, MI_RX_TYPE, c.kind), MI_CAMERA_SUCCESS);
    EXPECT_EQ(rx().regs[c.addr] & c.mask, c.value);
}

// The same call ends in different places: the deserializer row is checked at 0x2C,
// "MIPICONTROLSTATUS", the others at "ControlReg1". The base board row looks at "VideoSource"
// alone, where 0x0100 is a field value of 1; the other rows compare all 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, RxType,
    ::testing::Values(TypeCase{"SerialAdapterMipi", "Quelt Bridge Card", 1, MI_RX_MIPI, 0x01, 0xFFFF, 0x0004},
                      TypeCase{"DeserializerWexLan", "QELT Deserializer", 1, MI_RX_WEXLAN, 0x2C, 0xFFFF, 4},
                      TypeCase{"BaseBoardCcp", "Pallet3", 1, MI_RX_CCP, 0x01, 0x0700, 0x0100},
                      TypeCase{"ZelkonCcp", "ZelkonGate", 1, MI_RX_CCP, 0x01, 0xFFFF, 0x1903}),
    CaseName());

TEST_F(RxBoard, SerialAdapterIsWrittenWithBit0Set)
{
    _mi_camera_t *cam = start({"Quelt Bridge Card"});
    ASSERT_NE(cam, nullptr);
    mi_setMode(cam, MI_RX_TYPE, MI_RX_DISABLED);
    rx().regs[0x01] = 0;
    rx().writes.clear();
    mi_setMode(cam, MI_RX_TYPE, MI_RX_MIPI);
    // Starting from 0, bit 0 is raised first, then the new value 0x0004 is written together with
    // bit 0 as 0x0005, and at last bit 0 is dropped. Comparing only the final value would miss
    // this order.
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{0x01, 0x0001}, {0x01, 0x0005}, {0x01, 0x0004}};
    // The size check must come before the resize: on a shorter log, resize(3) would fill up with
    // zero pairs instead of cutting off the later writes.
    ASSERT_GE(rx().writes.size(), 3u);
    rx().writes.resize(3);
    EXPECT_EQ(rx().writes, expected) << "then the other settings follow";
}

TEST_F(RxBoard, DeserializerTakesWexLanLanesFromItsTable)
{
    _mi_camera_t *cam = start({"Quelt Bridge Unit"}, {{0x06, 204}});
    ASSERT_NE(cam, nullptr);
    // The frame size is put straight into the sensor structure, with no frame size update and the
    // register writes that go with it. The lane call then takes its figures from here: 1200
    // columns over 4 lanes give 300 for each, and the 800 rows go in undivided.
    cam->sensor->width = 1200;
    cam->sensor->height = 800;
    mi_setMode(cam, MI_RX_MODE, MI_RX_WEXLAN_S);
    mi_setMode(cam, MI_RX_TYPE, MI_RX_WEXLAN);
    mi_setMode(cam, MI_RX_BIT_DEPTH, 20);
    mi_setMode(cam, MI_RX_LANES, 4);
    EXPECT_EQ(rx().regs[0x40] & 0xF000, 0u);
    EXPECT_EQ(rx().regs[0x41] & 0x0C00, 0x0C00u);
    EXPECT_EQ(rx().regs[0x42] & 0xF000, 0xF000u);
    EXPECT_EQ(rx().regs[0x43], 300u) << "columns per lane";
    EXPECT_EQ(rx().regs[0x44], 800u);
}

TEST_F(RxBoard, ZelkonTakesControlReg1WithBit15First)
{
    _mi_camera_t *cam = start({"ZelkonGate"});
    ASSERT_NE(cam, nullptr);
    mi_setMode(cam, MI_RX_EMBEDDED_DATA, 1);
    mi_setMode(cam, MI_RX_TYPE, MI_RX_MIPI);
    rx().regs[0x01] = 0x0002;
    rx().writes.clear();
    mi_setMode(cam, MI_RX_LANES, 2);
    // The new value is the preset 0x0002 with 0x0010 added for the lanes, which makes 0x0012. It
    // is written twice, first with bit 15 (0x8000) on top, then without it, so the register ends
    // with bit 15 clear.
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{0x01, 0x8012}, {0x01, 0x0012}};
    EXPECT_EQ(rx().writes, expected);
}

TEST_F(RxBoard, OnlyTheOutermostStopAndResumeAct)
{
    _mi_camera_t *cam = start({"Teldra HXLC"});
    ASSERT_NE(cam, nullptr);
    // 0x0035 has both "BufferMode" bits set. Stopping clears those and nothing else, which leaves
    // 0x0005. The old bits have to be remembered by the first stop, since the second one already
    // finds them clear.
    rx().regs[0x01] = 0x0035;
    rx().writes.clear();
    _rxStop(cam);
    _rxStop(cam);
    EXPECT_EQ(rx().regs[0x01], 0x0005u);
    _rxResume(cam);
    EXPECT_EQ(rx().regs[0x01], 0x0005u) << "the inner resume leaves the buffer off";
    _rxResume(cam);
    EXPECT_EQ(rx().regs[0x01], 0x0035u);
    // Four calls give two writes: one from the first stop and one from the last resume. Each stop
    // therefore needs its own resume, or the buffer stays off.
    EXPECT_EQ(rx().writes.size(), 2u);
    EXPECT_EQ(mi_setMode(cam, MI_RX_CCIR656, 1), MI_CAMERA_NOT_SUPPORTED) << "only the base-board receiver";
}

TEST_F(RxBoard, NewestBoardInvertsItsOwnClockForItsReceiver)
{
    sim_install_board_description();
    identify_as(sensor_16_16());
    board_ = &add_new_board();
    // The clock register belongs to the board's own FPGA, so it goes into fpgaRegs and not into a
    // chip's register list. It is added before the open, while the board is still being described.
    // No receiver chip is listed, yet the type below is the base-board receiver.
    board_->fpgaRegs.push_back({"ParallelControls", 0x1C, {{"InvertClk", 0x0100}}});
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(usb_board(cam)->rxBoardType, static_cast<mi_u32>(USB_RX_PALLET3));
    // The sense is reversed: polarity 0 sets "InvertClk" and polarity 1 clears it. Both directions
    // are checked, since the register could be right for one of them by chance.
    ASSERT_EQ(mi_setMode(cam, MI_PIXCLK_POLARITY, 0), MI_CAMERA_SUCCESS);
    EXPECT_EQ(board_->device(kSimFpgaShip).regs[0x1C], 0x0100u);
    ASSERT_EQ(mi_setMode(cam, MI_PIXCLK_POLARITY, 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(board_->device(kSimFpgaShip).regs[0x1C], 0u);
    EXPECT_EQ(mi_setMode(cam, MI_RX_CCIR656, 1), MI_CAMERA_SUCCESS) << "the base-board receiver takes BT.656";
}

TEST_F(RxBoard, CameraLinkTriggerBurstKeepsTheWidths)
{
    _mi_camera_t *cam = start({"FostrelBoard"}, {{0x2F, 77}});
    ASSERT_NE(cam, nullptr);
    // One 32-bit width is split over two 16-bit registers: 0x0005 goes to
    // "SensorTriggerCountHigh0" and 0x0003 to "SensorTriggerCountHigh1". Reading the mode back
    // below joins them to 0x00030005 again.
    ASSERT_EQ(mi_setMode(cam, MI_TRIGGER_HIGH_WIDTH, 0x00030005), MI_CAMERA_SUCCESS);
    EXPECT_EQ(rx().regs[0x51], 5u);
    EXPECT_EQ(rx().regs[0x52], 3u);
    // Cleared after the width was set, so that the two values expected for 0x51 both come from the
    // trigger call. The second one shows that the caller's width survives the burst.
    rx().writes.clear();
    ASSERT_EQ(mi_setMode(cam, MI_TRIGGER, 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(writes_to_reg(0x51), (std::vector<uint32_t>{10, 5})) << "short pulses for the burst, then back";
    EXPECT_NE(rx().regs[0x50] & 0x0400, 0u) << "the burst ran";
    EXPECT_EQ(rx().regs[0x50] & 0xFF, 1u) << "a burst of one at the least";
    mi_u32 v = 0;
    ASSERT_EQ(mi_getMode(cam, MI_TRIGGER_HIGH_WIDTH, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0x00030005u);
    ASSERT_EQ(mi_getMode(cam, MI_HW_FRAME_COUNT, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 77u) << "the receiver's own frame count";
    EXPECT_EQ(mi_setMode(cam, MI_TRIGGER, 3), MI_CAMERA_NOT_SUPPORTED);
}

TEST_F(RxBoard, OlderFpgaTakesTheDepthBetweenResets)
{
    _mi_camera_t *cam = start({});
    ASSERT_NE(cam, nullptr);
    SimSerialDevice &fpga = board_->device(kSimFpgaShip);
    // Drops the writes made while opening, so the search below finds the depth change of this
    // frame size and not an earlier one.
    fpga.writes.clear();
    ASSERT_EQ(mi_updateFrameSize(cam, 100, 30, 12, 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(fpga.regs[0x03] & 0x1F0, 0x10u);
    // Finds the first write that puts the 12-bit setting, 0x10 under the mask 0x1F0, into register
    // 0x03. The writes on either side of it are then examined, as the final register values cannot
    // show that the reset was held during the change.
    auto at = std::find_if(fpga.writes.begin(), fpga.writes.end(),
                           [](const auto &w) { return w.first == 0x03 && (w.second & 0x1F0) == 0x10; });
    ASSERT_NE(at, fpga.writes.end());
    // Makes sure there is an earlier write, so that stepping back to `at - 1` stays inside the
    // log.
    ASSERT_NE(at, fpga.writes.begin());
    EXPECT_EQ(*(at - 1), std::make_pair(0x01u, 1u)) << "reset held around the change";
    EXPECT_EQ(*(at + 1), std::make_pair(0x01u, 0u));
    EXPECT_EQ(mi_setMode(cam, MI_PIXEL_PACK, 1), MI_CAMERA_NOT_SUPPORTED) << "the newest board packs pixels";
}

TEST_F(RxBoard, BaseBoardCaptureSizesTheMemoryRowsToOneFrame)
{
    sim_install_board_description();
    identify_as(sensor_16_16());
    board_ = &add_new_board();
    // Capture on this board uses its own FPGA, so the frame counters are described there, at
    // addresses other than those of the receiver chips.
    board_->fpgaRegs.push_back({"SDRAMRdFrameCount", 0x1D, {}});
    board_->fpgaRegs.push_back({"FrameCaptureCount", 0x1E, {}});
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(mi_updateFrameSize(cam, 100, 30, 8, 1), MI_CAMERA_SUCCESS);
    SimSerialDevice &fpga = board_->device(kSimFpgaShip);
    // Worked out in whole numbers: 134217728 bytes divided by 3 is 44739242, and divided by 4096
    // bytes a row that gives 10922 rows.
    EXPECT_EQ(fpga.regs[0x1A], 128u * 1048576 / 3 / 4096) << "a third of the memory per frame";
    ASSERT_EQ(mi_setMode(cam, MI_MEM_CAPTURE, 5), MI_CAMERA_SUCCESS);
    // A capture asks the memory for one frame more than the caller did, here 5 + 1. The rows are
    // cut down at the same time: 3000 / 4096 is 0 whole rows, and the two extra rows make 2.
    EXPECT_EQ(fpga.regs[0x1E], 6u);
    EXPECT_EQ(fpga.regs[0x1A], 2u) << "one frame of 3000 bytes and two rows";
}

// ---- HDMI --------------------------------------------------------------------------

TEST_F(RxBoard, TransmitterIsWrittenOnlyForANewSetUp)
{
    _mi_camera_t *cam = start({"Teldra HXLC"});
    ASSERT_NE(cam, nullptr);
    SimSerialDevice &tx = board_->device(kTransmitterShip);
    ASSERT_EQ(mi_setMode(cam, MI_HDMI_MODE, 1), MI_CAMERA_SUCCESS);
    // The first set-up takes 13 writes, asking for the same mode again takes none, and a different
    // mode takes all 13 once more. The log is cleared between the steps so that each count stands
    // for one call.
    EXPECT_EQ(tx.writes.size(), 13u);
    tx.writes.clear();
    ASSERT_EQ(mi_setMode(cam, MI_HDMI_MODE, 1), MI_CAMERA_SUCCESS);
    EXPECT_TRUE(tx.writes.empty());
    ASSERT_EQ(mi_setMode(cam, MI_HDMI_MODE, 2), MI_CAMERA_SUCCESS);
    // Asserted rather than expected, because the lines below index up to entry 12.
    ASSERT_EQ(tx.writes.size(), 13u);
    EXPECT_EQ(tx.writes[0], std::make_pair(0x41u, 0x10u));
    EXPECT_EQ(tx.writes[7], std::make_pair(0x15u, 0x01u)) << "YCbCr";
    EXPECT_EQ(tx.writes[8], std::make_pair(0x16u, 0xF8u));
    EXPECT_EQ(tx.writes[11], std::make_pair(0x55u, 0x20u));
    EXPECT_EQ(tx.writes[12], std::make_pair(0xAFu, 0x06u));
    EXPECT_EQ(rx().regs[0x02] & 0x8, 0u) << "the transmitter's bus is closed again";
    ASSERT_EQ(mi_setMode(cam, MI_HDMI_MODE, 1), MI_CAMERA_SUCCESS);
    // Collects 0x20 to 0x29 in address order. The expected list is the horizontal group, 1920
    // active pixels in a line of 2200, followed by the vertical group, 1080 active lines in a
    // frame of 1125. Mode 1 was set again just before, so these are not the values of mode 2.
    std::vector<uint32_t> timing;
    for (uint32_t a = 0x20; a <= 0x29; ++a)
        timing.push_back(rx().regs[a]);
    EXPECT_EQ(timing, (std::vector<uint32_t>{8, 44, 199, 1920, 2200, 4, 5, 40, 1080, 1125}));
    mi_u32 v = 9;
    EXPECT_EQ(mi_getMode(cam, MI_HDMI_MODE, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 1u);
}

TEST_F(RxBoard, HdmiHalfWidthLinesAreCentredInTheirFullWidth)
{
    _mi_camera_t *cam = start({"Teldra HXLC"});
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(mi_updateFrameSize(cam, 100, 30, 8, 2), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_setMode(cam, MI_HDMI_MODE, 1), MI_CAMERA_SUCCESS);
    // Placement 1 is the centred one that the offsets below rely on; with another value the checks
    // would fail for a reason that is hard to see.
    ASSERT_EQ(usb_board(cam)->hdmiPlacement, 1u);
    // 100 pixels of 2 bytes arrive as 100 bytes, padded to 112.
    board_->frame.imageBytes = 112 * 30;
    std::vector<unsigned char> buf(cam->sensor->buffer_size);
    ASSERT_EQ(mi_grabFrame(cam, buf.data(), cam->sensor->buffer_size), MI_CAMERA_SUCCESS);
    for (uint32_t y : {0u, 17u, 29u}) {
        const unsigned char *line = buf.data() + y * 200;
        EXPECT_EQ(line[0], 0) << "line " << y;
        EXPECT_EQ(line[43], 0) << "line " << y;
        EXPECT_EQ(line[44], sim_pattern(1, y * 112)) << "line " << y;
        EXPECT_EQ(line[155], sim_pattern(1, y * 112 + 111)) << "line " << y;
        EXPECT_EQ(line[156], 0) << "line " << y;
    }
}

// The pair holds the placement number and the byte offset at which the picture should begin in the
// 200-byte line.
class HdmiPlacement : public RxBoard, public ::testing::WithParamInterface<std::pair<mi_u32, uint32_t>> {};

// The placement the receiver was given decides where in its full-width
// line each half-width line lands: 2 at the start, 3 at the end.
TEST_P(HdmiPlacement, PutsEachLineWhereTheReceiverPlacedIt)
{
    auto [placement, lead] = GetParam();
    _mi_camera_t *cam = start({"Teldra HXLC"});
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(mi_updateFrameSize(cam, 100, 30, 8, 2), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_setMode(cam, MI_HDMI_MODE, 1), MI_CAMERA_SUCCESS);
    // Overrides the placement chosen by the HDMI call, so it must come after that call and before
    // the grab, which reads it.
    usb_board(cam)->hdmiPlacement = placement;
    board_->frame.imageBytes = 112 * 30;
    std::vector<unsigned char> buf(cam->sensor->buffer_size);
    ASSERT_EQ(mi_grabFrame(cam, buf.data(), cam->sensor->buffer_size), MI_CAMERA_SUCCESS);
    for (uint32_t y : {0u, 29u}) {
        const unsigned char *line = buf.data() + y * 200;
        // Only the two ends of the line are tested for zero, and only where the picture does not
        // cover them. With a lead of 0 that is byte 199, and with a lead of 88 it is byte 0.
        for (uint32_t x : {0u, 199u}) {
            if (x < lead || x >= lead + 112) {
                EXPECT_EQ(line[x], 0) << "line " << y << " byte " << x;
            }
        }
        EXPECT_EQ(line[lead], sim_pattern(1, y * 112)) << "line " << y;
        EXPECT_EQ(line[lead + 111], sim_pattern(1, y * 112 + 111)) << "line " << y;
    }
}

// An offset of 88 is 200 - 112, which makes the picture end on the last byte of the line.
INSTANTIATE_TEST_SUITE_P(Placements, HdmiPlacement,
                         ::testing::Values(std::make_pair(2u, 0u), std::make_pair(3u, 88u)));

// The HX frame buffer: SDRAM mode 2 brings it up (bit 14 of "ControlReg3"),
// and a rising bit 2 hands out each frame.
void hx_frame_buffer_model(SimSerialDevice &dev, uint32_t addr, uint32_t, uint32_t value)
{
    // Bits 4 to 7 of the value hold the SDRAM mode. For 0x24 that is 2, so the model raises
    // "SDRAMActive" in the stored value. Later read-modify-write steps carry the bit along, which
    // is why the tests expect 0x4020 and 0x4024.
    if (addr == 0x03 && ((value >> 4) & 0xF) == 2)
        dev.regs[0x03] |= 0x4000;
}

TEST_F(RxBoard, HxFrameBufferReleasesEachFrameAtTheGrab)
{
    _mi_camera_t *cam = start({"Teldra HX"}, {{0x2A, 50}});
    ASSERT_NE(cam, nullptr);
    // The model has to be in place before the frame size and HDMI calls; without it the
    // "SDRAMActive" bit would never come up after mode 2 is written.
    rx().onWrite = hx_frame_buffer_model;
    board_->frame.imageBytes = 6000;
    ASSERT_EQ(mi_updateFrameSize(cam, 100, 30, 8, 2), MI_CAMERA_SUCCESS);
    // Forgets the mode already chosen, so that the HDMI call has to pick and program one again and
    // the whole sequence lands in the freshly cleared log.
    usb_board(cam)->rxOperationMode = USB_OP_UNSET;
    rx().writes.clear();
    ASSERT_EQ(mi_setMode(cam, MI_HDMI_MODE, 0), MI_CAMERA_SUCCESS);
    ASSERT_EQ(usb_board(cam)->rxOperationMode, USB_OP_FRAME_BUFFER);
    std::vector<uint32_t> cr3 = writes_to_reg(0x03);
    ASSERT_FALSE(cr3.empty());
    EXPECT_EQ(cr3.front(), 0x24u) << "SDRAM mode 2 with bit 2 set";
    // Only the last two writes are compared, since the number of writes between the first and
    // these is not part of the rule. The change from 0x4020 to 0x4024 is the rising bit 2 that
    // hands out a frame.
    EXPECT_EQ(std::vector<uint32_t>(cr3.end() - 2, cr3.end()), (std::vector<uint32_t>{0x4020, 0x4024}))
        << "bit 2 cleared and set once the buffer runs";
    std::vector<uint32_t> cr1 = writes_to_reg(0x01);
    // Guards the indexing from the end of the vector in the next checks.
    ASSERT_GE(cr1.size(), 3u);
    EXPECT_EQ(cr1[cr1.size() - 2] & 0x30, 0u) << "the FIFO restarted";
    EXPECT_EQ(cr1.back() & 0x30, 0x30u);
    EXPECT_EQ(writes_to_reg(0x2B), std::vector<uint32_t>{1});

    rx().writes.clear();
    std::vector<unsigned char> buf(cam->sensor->buffer_size);
    ASSERT_EQ(mi_grabFrame(cam, buf.data(), cam->sensor->buffer_size), MI_CAMERA_SUCCESS);
    // One grab gives exactly one falling and one rising bit 2, so each grab releases a single
    // frame. Nothing else may be written to "ControlReg3" on the way.
    EXPECT_EQ(writes_to_reg(0x03), (std::vector<uint32_t>{0x4020, 0x4024}));
}

TEST_F(RxBoard, HdmiOffOnTheHxSizesTheFrameBuffer)
{
    _mi_camera_t *cam = start({"Teldra HX"});
    ASSERT_NE(cam, nullptr);
    rx().onWrite = hx_frame_buffer_model;
    cam->sensor->width = 640;
    cam->sensor->height = 480;
    // Clocks per pixel and the frame size are put in directly, so the buffer sizes below come from
    // the HDMI call. "FrameLines" ends up as the 480 rows and 8 more.
    _SetMode(cam, MI_CLOCKS_PER_PIXEL, 2);
    ASSERT_EQ(mi_setMode(cam, MI_HDMI_MODE, 0), MI_CAMERA_SUCCESS);
    EXPECT_EQ(rx().regs[0x24], 1002u);
    EXPECT_EQ(rx().regs[0x29], 488u);
    // Turning HDMI off when it was never on leaves the transmitter alone, while the receiver is
    // still programmed.
    EXPECT_TRUE(board_->device(kTransmitterShip).writes.empty());
}

TEST_F(RxBoard, HxReceiverOnTheNewestBoardBuffersAsManyFramesAsFit)
{
    // The newest board has a receiver of its own, but a receiver chip in the description takes
    // precedence, as the type check below confirms.
    _mi_camera_t *cam = start_chips({{"Teldra HXLC", kRxShip, receiver_regs()}}, kRxShip, {}, MI_PALLET_3);
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(usb_board(cam)->rxBoardType, static_cast<mi_u32>(USB_RX_TELDRA_HXLC));
    ASSERT_EQ(mi_updateFrameSize(cam, 100, 30, 8, 1), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_setMode(cam, MI_HW_BUFFERING, 2), MI_CAMERA_SUCCESS);
    // With the mode unset, the HDMI call has to choose the buffering again. The level read back is
    // 3, although 2 was asked for.
    usb_board(cam)->rxOperationMode = USB_OP_UNSET;
    ASSERT_EQ(mi_setMode(cam, MI_HDMI_MODE, 0), MI_CAMERA_SUCCESS);
    mi_u32 level = 0;
    ASSERT_EQ(mi_getMode(cam, MI_HW_BUFFERING, &level), MI_CAMERA_SUCCESS);
    EXPECT_EQ(level, 3u);
}

TEST_F(RxBoard, BoardsWithoutFrameMemoryRefuseHdmiAndCapture)
{
    _mi_camera_t *cam = start({"ZelkonGate"});
    ASSERT_NE(cam, nullptr);
    mi_u32 v = 0;
    EXPECT_EQ(mi_setMode(cam, MI_HDMI_MODE, 1), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_setMode(cam, MI_MEM_CAPTURE, 1), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_getMode(cam, MI_MEM_CAPTURE_MB, &v), MI_CAMERA_NOT_SUPPORTED);
}

// ---- memory capture -----------------------------------------------------------------

TEST_F(RxBoard, CaptureCountIsLimitedToTheMemoryLessOne)
{
    // The value 0x4000 in "ControlReg5" is what makes this receiver report 512 MB below.
    _mi_camera_t *cam = start({"Teldra HXLC"}, {{0x05, 0x4000}});
    ASSERT_NE(cam, nullptr);
    mi_u32 v = 0;
    ASSERT_EQ(mi_getMode(cam, MI_MEM_CAPTURE_MB, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 512u);
    // Set by hand to get easy numbers. 512 MB is 536870912 bytes, which holds 53 whole frames of
    // 10000000 bytes; one is kept back, so the request for 1000 is cut to 52.
    cam->sensor->buffer_size = 10000000;
    ASSERT_EQ(mi_setMode(cam, MI_MEM_CAPTURE, 1000), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_getMode(cam, MI_MEM_CAPTURE, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 52u);

    ASSERT_EQ(mi_setMode(cam, MI_MEM_CAPTURE, 10), MI_CAMERA_SUCCESS);
    // Progress is read from the receiver's stored-frame counter while a linear capture is under
    // way, so setting the counter is enough to move it.
    rx().regs[0x15] = 4;
    ASSERT_EQ(mi_getMode(cam, MI_MEM_CAPTURE_PROGRESS, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 4u);
    EXPECT_EQ(mi_setMode(cam, MI_MEM_CAPTURE_CYCLE, MI_MEM_CAPTURE_CIRCULAR), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(mi_setMode(cam, MI_MEM_CAPTURE_CYCLE, MI_MEM_CAPTURE_LINEAR), MI_CAMERA_SUCCESS);

    // The frame count comes from dividing by this size, so zero must be turned down before the
    // division.
    cam->sensor->buffer_size = 0;
    EXPECT_EQ(mi_setMode(cam, MI_MEM_CAPTURE, 10), MI_CAMERA_ERROR) << "no frame size to count frames of";
}

// The receiver's frame memory: a capture (SDRAM mode 13) stores its
// "FrameCaptureCount" frames at once; each rising bit 1 of "ControlReg3"
// hands one out.
void frame_memory_model(SimSerialDevice &dev, uint32_t addr, uint32_t old, uint32_t value)
{
    // The model fills the memory only if mode 13 is already in "ControlReg3" when the count
    // arrives. Code that wrote the count first would leave the memory empty, and its wait would
    // fail.
    if (addr == 0x2B && ((dev.regs[0x03] >> 4) & 0xF) == 13)
        dev.regs[0x15] = value;
    if (addr != 0x03)
        return;
    // Setting "SDRAMOutputStart" (0x0100) is answered at once with "SDRAMOutputReady" (0x0200), so
    // a wait for the output to start can end.
    if (value & 0x0100)
        dev.regs[0x03] |= 0x0200;
    // Comparing the old and new values counts a frame only when bit 1 goes from 0 to 1; writing it
    // again while set hands out nothing. The test for more than 0 keeps the unsigned counter from
    // wrapping round.
    if ((value & 2) && !(old & 2) && dev.regs[0x15] > 0)
        --dev.regs[0x15];
}

TEST_F(RxBoard, CapturePlaysBackThroughGrabsThenLiveFramesResume)
{
    _mi_camera_t *cam = start({"Teldra HXLC"}, {{0x05, 0x4000}, {0x2A, 5000}});
    ASSERT_NE(cam, nullptr);
    // Installed before the capture is asked for, because the model reacts to the write of
    // "FrameCaptureCount" and would miss an earlier one.
    rx().onWrite = frame_memory_model;
    board_->frame.imageBytes = 6000;
    ASSERT_EQ(mi_updateFrameSize(cam, 100, 30, 8, 2), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_setMode(cam, MI_MEM_CAPTURE, 2), MI_CAMERA_SUCCESS);
    EXPECT_EQ(rx().regs[0x2B], 3u) << "the count and one more";
    std::vector<unsigned char> buf(cam->sensor->buffer_size);
    mi_u32 v = 0;
    // Three rounds for a capture of 2, because the memory holds the count and one more. The mode
    // goes on reporting 2 throughout, so a caller does not see the extra frame.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(mi_grabFrame(cam, buf.data(), cam->sensor->buffer_size), MI_CAMERA_SUCCESS) << "stored frame " << i;
        ASSERT_EQ(mi_getMode(cam, MI_MEM_CAPTURE, &v), MI_CAMERA_SUCCESS);
        EXPECT_EQ(v, 2u);
        ASSERT_EQ(mi_getMode(cam, MI_MEM_CAPTURE_PROGRESS, &v), MI_CAMERA_SUCCESS);
        EXPECT_EQ(v, 2u) << "the read-out reports the whole count";
    }
    EXPECT_EQ(rx().regs[0x15], 0u);
    // The memory is empty now, so this fourth grab cannot be served from it. It ends the read-out
    // and returns a live frame, without the caller having to switch the capture off.
    ASSERT_EQ(mi_grabFrame(cam, buf.data(), cam->sensor->buffer_size), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_getMode(cam, MI_MEM_CAPTURE, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0u) << "the read-out is over";
    EXPECT_EQ(usb_board(cam)->rxOperationMode, USB_OP_LIVE);
    EXPECT_EQ(rx().regs[0x01] & 0x30, 0x10u) << "the FIFO streams again";
}

TEST_F(RxBoard, LiveReceiverIsProgrammedAgainAfterAFailedGrab)
{
    _mi_camera_t *cam = start({"Teldra HXLC"}, {{0x2A, 5000}});
    ASSERT_NE(cam, nullptr);
    board_->frame.imageBytes = 6000;
    ASSERT_EQ(mi_updateFrameSize(cam, 100, 30, 8, 2), MI_CAMERA_SUCCESS);
    ASSERT_EQ(usb_board(cam)->rxOperationMode, USB_OP_LIVE);
    // Makes the transfer fail before any data arrives. The log is cleared right after, so that a
    // write to "ControlReg1" can only come from the failed grab putting the receiver back in
    // order.
    board_->frame.failAfterBytes = 0;
    rx().writes.clear();
    std::vector<unsigned char> buf(cam->sensor->buffer_size);
    EXPECT_EQ(mi_grabFrame(cam, buf.data(), cam->sensor->buffer_size), MI_GRAB_FRAME_ERROR);
    EXPECT_FALSE(writes_to_reg(0x01).empty()) << "buffer mode written again";
    EXPECT_EQ(usb_board(cam)->rxOperationMode, USB_OP_LIVE);
}

TEST_F(RxBoard, CaptureThatNeverFillsFailsTheGrab)
{
    _mi_camera_t *cam = start({"Teldra HXLC"}, {{0x05, 0x4000}, {0x2A, 5000}});
    ASSERT_NE(cam, nullptr);
    board_->frame.imageBytes = 6000;
    ASSERT_EQ(mi_updateFrameSize(cam, 100, 30, 8, 2), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_setMode(cam, MI_MEM_CAPTURE, 2), MI_CAMERA_SUCCESS);
    std::vector<unsigned char> buf(cam->sensor->buffer_size);
    // No memory model is installed here, so the stored-frame counter never rises and the wait runs
    // out. The result is MI_CAMERA_ERROR, different from the MI_GRAB_FRAME_ERROR that a failed
    // transfer gives.
    EXPECT_EQ(mi_grabFrame(cam, buf.data(), cam->sensor->buffer_size), MI_CAMERA_ERROR);
}

// A receiver whose frame memory never filled: the board carries it as a
// chip of its own (`chip` at `ship`) or, on the newest board, as its FPGA.
struct StuckCaptureCase {
    const char *name;
    int product;
    const char *chip; // null: the board's own receiver
    uint8_t ship;
    mi_u32 type;
};

// GoogleTest finds this overload through the type's namespace and uses it to print the parameter.
// Without it, a failing case would be shown as the raw bytes of the structure.
void PrintTo(const StuckCaptureCase &c, std::ostream *os)
{
    *os << c.name;
}

// Runs one scenario on two kinds of hardware. SetUp() opens the camera with a memory that takes
// nothing; store_frames() later makes it work, so a test can watch both the failure and the
// recovery.
class StuckCapture : public RxBoard, public ::testing::WithParamInterface<StuckCaptureCase> {
  protected:
    void SetUp() override
    {
        RxBoard::SetUp();
        const StuckCaptureCase &c = GetParam();
        if (c.chip) {
            // The case supplies the address, which need not be kRxShip, so tests of this class
            // must reach the device through GetParam().ship and not through rx().
            cam_ = start_chips({{c.chip, c.ship, receiver_regs()}}, c.ship, {{0x05, 0x4000}, {0x2A, 5000}}, c.product);
            stored_ = 0x15;
            count_ = 0x2B;
        } else {
            sim_install_board_description();
            identify_as(sensor_16_16());
            board_ = &add_new_board();
            board_->fpgaRegs.push_back({"SDRAMRdFrameCount", 0x1D, {}});
            board_->fpgaRegs.push_back({"FrameCaptureCount", 0x1E, {}});
            cam_ = open_started();
            stored_ = 0x1D;
            count_ = 0x1E;
        }
    }
    // From now on the memory takes every frame a capture asks for.
    void store_frames()
    {
        // `ship` names the device holding the frame memory in both cases: the chip's own address,
        // or that of the board's FPGA.
        SimSerialDevice &memory = board_->device(GetParam().ship);
        if (GetParam().chip) {
            memory.onWrite = frame_memory_model;
            return;
        }
        // Simpler than the chip model: each write of the frame count is taken as stored at once,
        // with no look at the mode and no counting down as frames are read.
        memory.onWrite = [this](SimSerialDevice &dev, uint32_t addr, uint32_t, uint32_t value) {
            if (addr == count_)
                dev.regs[stored_] = value;
        };
    }
    _mi_camera_t *cam_ = nullptr;
    // Addresses of the stored-frame counter and of the requested frame count. They differ between
    // the chip and the FPGA, so SetUp() fills them in for each case.
    uint32_t stored_ = 0, count_ = 0;
};

// A capture whose wait ran out is over: the grab after it streams again
// instead of waiting on the memory once more.
TEST_P(StuckCapture, FailedWaitEndsTheCaptureAndTheNextGrabStreams)
{
    const StuckCaptureCase &c = GetParam();
    ASSERT_NE(cam_, nullptr);
    ASSERT_EQ(usb_board(cam_)->rxBoardType, c.type);
    ASSERT_EQ(mi_updateFrameSize(cam_, 100, 30, 8, 2), MI_CAMERA_SUCCESS);
    board_->frame.imageBytes = 6000;
    // The streaming mode is noted before the capture instead of being named, so the same check
    // fits both receivers whatever mode each of them uses.
    mi_u32 streaming = usb_board(cam_)->rxOperationMode;
    ASSERT_EQ(mi_setMode(cam_, MI_MEM_CAPTURE, 3), MI_CAMERA_SUCCESS);
    ASSERT_EQ(usb_board(cam_)->rxOperationMode, USB_OP_CAPTURE);
    std::vector<unsigned char> buf(cam_->sensor->buffer_size);
    // Counting from zero shows that the failed grab gave up while waiting on the memory and never
    // started a bulk read.
    board_->bulkReads = 0;
    EXPECT_EQ(mi_grabFrame(cam_, buf.data(), cam_->sensor->buffer_size), MI_CAMERA_ERROR);
    EXPECT_EQ(board_->bulkReads, 0u);
    mi_u32 v = 9;
    ASSERT_EQ(mi_getMode(cam_, MI_MEM_CAPTURE, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0u) << "the capture is ended";
    EXPECT_EQ(usb_board(cam_)->rxOperationMode, streaming) << "the mode is chosen again";

    // From here the hardware would serve a capture, but the earlier one is over, so the next grab
    // must bring a streamed frame. The new capture that follows then proves that the failure left
    // nothing behind to block it.
    store_frames();
    EXPECT_EQ(mi_grabFrame(cam_, buf.data(), cam_->sensor->buffer_size), MI_CAMERA_SUCCESS);
    EXPECT_GT(board_->bulkReads, 0u);
    ASSERT_EQ(mi_setMode(cam_, MI_MEM_CAPTURE, 3), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mi_grabFrame(cam_, buf.data(), cam_->sensor->buffer_size), MI_CAMERA_SUCCESS)
        << "a capture that fills plays back";
    EXPECT_EQ(usb_board(cam_)->rxOperationMode, USB_OP_READOUT);
}

// The chip case sits at 0x50 on an older board; the other has a null chip name, which makes
// SetUp() build the newest board instead.
INSTANTIATE_TEST_SUITE_P(
    Receivers, StuckCapture,
    ::testing::Values(StuckCaptureCase{"ChipOnAnOlderBoard", MI_PALLET_2, "Teldra HXLC", 0x50, USB_RX_TELDRA_HXLC},
                      StuckCaptureCase{"NewestBoardsOwn", MI_PALLET_3, nullptr, kSimFpgaShip, USB_RX_PALLET3}),
    CaseName());

TEST_F(RxBoard, LargestMemoryCountsInSixtyFourBits)
{
    _mi_camera_t *cam = start({"FostrelBoard"});
    ASSERT_NE(cam, nullptr);
    mi_u32 v = 0;
    ASSERT_EQ(mi_getMode(cam, MI_MEM_CAPTURE_MB, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 2048u);
    // 2048 MB is 2147483648 bytes, one more than a signed 32-bit number can hold. Divided by
    // 1000000 that is 2147 whole frames, less one gives 2146; a sum that overflowed would give a
    // very different limit.
    cam->sensor->buffer_size = 1000000;
    ASSERT_EQ(mi_setMode(cam, MI_MEM_CAPTURE, 100000), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_getMode(cam, MI_MEM_CAPTURE, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 2146u);
}

TEST_F(RxBoard, RingCaptureIsBoundedAndItsWaitEndsLikeTheLinearOne)
{
    // The frame counter starts at 40, not 0, so the progress check can tell a difference from a
    // plain reading of the counter.
    _mi_camera_t *cam = start({"FostrelBoard"}, {{0x2F, 40}});
    ASSERT_NE(cam, nullptr);
    board_->frame.imageBytes = 6000;
    ASSERT_EQ(mi_updateFrameSize(cam, 100, 30, 8, 2), MI_CAMERA_SUCCESS);
    // The cycle is chosen before the capture is started, because the capture call picks the SDRAM
    // mode from it: 14 here, where a linear capture uses 13.
    ASSERT_EQ(mi_setMode(cam, MI_MEM_CAPTURE_CYCLE, MI_MEM_CAPTURE_CIRCULAR), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_setMode(cam, MI_MEM_CAPTURE, 1000), MI_CAMERA_SUCCESS);
    mi_u32 v = 0;
    ASSERT_EQ(mi_getMode(cam, MI_MEM_CAPTURE, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 254u) << "the ring holds 255 frames at most";
    // The low byte is "FBRingBufferFrames", 0xFF or 255, the 254 reported and one more. The high
    // byte is "FBPostTriggerFrames", 0x7F or 127, which is half of 255 rounded down.
    EXPECT_EQ(rx().regs[0x2E], 0x7FFFu) << "ring of 255, 127 after the trigger";
    EXPECT_EQ((rx().regs[0x03] >> 4) & 0xF, 14u);
    // Moves the counter on by hand: 45 - 40 gives the 5 frames of progress. It then stays at 45,
    // so the grab below sees no new frames and has to give up.
    rx().regs[0x2F] = 45;
    ASSERT_EQ(mi_getMode(cam, MI_MEM_CAPTURE_PROGRESS, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 5u) << "frames since the capture started";
    std::vector<unsigned char> buf(cam->sensor->buffer_size);
    EXPECT_EQ(mi_grabFrame(cam, buf.data(), cam->sensor->buffer_size), MI_CAMERA_ERROR)
        << "a ring that stops filling ends the wait";
    EXPECT_EQ(rx().regs[0x2D] & 0xFF, 255u) << "the trigger stops the ring";
}

// ---- stereo board -------------------------------------------------------------------

std::vector<SimNamedReg> stereo_regs()
{
    // Lists the registers that are looked up by name. The start-up sequence also writes addresses
    // such as 0x23 and 0x04, which have no entry here.
    return {{"CHIP_VERSION_REG", 0x00, {}},
            {"LineWidth", 0x30, {}},
            {"OutputReg", 0x31, {{"OutputSel", 0x0003}}},
            {"StereoCamera", 0x32, {{"StereoSelect", 0x0010}, {"EightBitMode", 0x0100}}}};
}

// Puts the stereo board at its own address instead of a receiver. Tests of this class look at
// stereo(), as the inherited rx() refers to a different device.
class StereoBoard : public RxBoard {
  protected:
    _mi_camera_t *start_stereo(std::map<uint32_t, uint32_t> regs)
    {
        return start_chips({{"SOCRASTEM_3D_BASEBOARD", kStereoShip, stereo_regs()}}, kStereoShip, std::move(regs));
    }
    SimSerialDevice &stereo() { return board_->device(kStereoShip); }
};

TEST_F(StereoBoard, AnUnsetLineWidthInitialisesTheBoard)
{
    _mi_camera_t *cam = start_stereo({});
    ASSERT_NE(cam, nullptr);
    // The order matters as much as the values: 0x23, 0x04 and 0x21 are written more than once,
    // with different values. "LineWidth" comes last, and its being non-zero is what marks the
    // board as configured.
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{0x23, 0},     {0x04, 0},    {0x05, 0xF03}, {0x21, 3},
                                                           {0x23, 0xC03}, {0x21, 0},    {0x21, 0xC0},  {0x04, 3},
                                                           {0x16, 9},     {0x01, 0x40}, {0x30, 1280}};
    // Checked before the resize, which would otherwise pad a short log with zero pairs. Later
    // writes, such as those for the frame size, are cut off.
    ASSERT_GE(stereo().writes.size(), expected.size());
    stereo().writes.resize(expected.size());
    EXPECT_EQ(stereo().writes, expected);
}

TEST_F(StereoBoard, AConfiguredBoardIsLeftAlone)
{
    _mi_camera_t *cam = start_stereo({{0x30, 640}});
    ASSERT_NE(cam, nullptr);
    // The frame size still reaches "LineWidth", "OutputReg" and "StereoCamera".
    for (const auto &w : stereo().writes)
        EXPECT_GE(w.first, 0x30u) << "no initialisation write";
}

TEST_F(StereoBoard, FrameSizeReachesTheLineWidthAndDepth)
{
    _mi_camera_t *cam = start_stereo({{0x30, 1280}});
    ASSERT_NE(cam, nullptr);
    // The stereo mode is set first because the frame size call needs it: row-wise output turns the
    // 1280 pixels into a line width of 640.
    ASSERT_EQ(mi_setMode(cam, MI_STEREO_MODE, MI_STEREO_ROWWISE), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_updateFrameSize(cam, 1280, 480, 12, 1), MI_CAMERA_SUCCESS);
    EXPECT_EQ(stereo().regs[0x30], 640u) << "row-wise output halves the line";
    // The depth code sits in bits 4 to 6, so a 12-bit depth gives 2, shifted up to 0x20.
    EXPECT_EQ(stereo().regs[0x31] & 0x70, 0x20u) << "(12 - 8) / 2";
    EXPECT_EQ(stereo().regs[0x32] & 0x8, 0u) << "more than 8 bits per clock";
}

// `output` and `camera` are preset in "OutputReg" and "StereoCamera"; `mode` and `lsb` are what
// should be read back from them.
struct StereoCase {
    const char *name;
    uint32_t output, camera;
    mi_u32 mode, lsb;
};

class StereoModes : public StereoBoard, public ::testing::WithParamInterface<StereoCase> {};

TEST_P(StereoModes, OutputSelectGivesTheMode)
{
    const StereoCase &c = GetParam();
    _mi_camera_t *cam = start_stereo({{0x30, 1280}, {0x31, c.output}, {0x32, c.camera}});
    ASSERT_NE(cam, nullptr);
    // Starts at 99, a value no row expects, so a call that reports success without storing a
    // result is noticed.
    mi_u32 v = 99;
    ASSERT_EQ(mi_getMode(cam, MI_STEREO_MODE, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, c.mode);
    ASSERT_EQ(mi_getMode(cam, MI_LSB_ALIGNED, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, c.lsb);
}

// The low two bits of `output` select the mode: 0 blend, 1 row-wise, 2 left, 3 right. Of these
// four rows, only the left one reads as aligned to the low bit.
INSTANTIATE_TEST_SUITE_P(Table, StereoModes,
                         ::testing::Values(StereoCase{"LeftOnly", 2, 0, MI_STEREO_LEFT, 1},
                                           StereoCase{"RightOnly", 3, 0x10, MI_STEREO_RIGHT, 0},
                                           StereoCase{"Blend", 0, 0x10, MI_STEREO_BLEND, 0},
                                           StereoCase{"RowWise", 1, 0, MI_STEREO_ROWWISE, 0}),
                         CaseName());

TEST_F(StereoBoard, SettingAModeProgramsTheOutput)
{
    _mi_camera_t *cam = start_stereo({{0x30, 1280}});
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(mi_setMode(cam, MI_STEREO_MODE, MI_STEREO_LEFT), MI_CAMERA_SUCCESS);
    // 0x42 is output select 2 for the left picture with bit 6 set as well. Changing to blend must
    // clear both parts, so the register is compared whole and has to return to 0.
    EXPECT_EQ(stereo().regs[0x31], 0x42u);
    ASSERT_EQ(mi_setMode(cam, MI_STEREO_MODE, MI_STEREO_BLEND), MI_CAMERA_SUCCESS);
    EXPECT_EQ(stereo().regs[0x31], 0x00u);
    // Blend also needs "StereoSelect" (0x10) in the second register, while bit 5 next to it has to
    // stay clear.
    EXPECT_EQ(stereo().regs[0x32] & 0x30, 0x10u);
    mi_u32 v = 9;
    ASSERT_EQ(mi_getMode(cam, MI_LSB_ALIGNED, &v), MI_CAMERA_SUCCESS);
    EXPECT_EQ(v, 0u);
}

} // namespace
