/*
 * Checks how register reads and writes become USB control requests, and what comes back when a
 * transfer goes wrong. The tests prepare serial devices behind a simulated board, open a camera,
 * call the raw slots of its context or the mi_ functions above them, and then examine both the
 * returned values and the requests the board recorded. The request form depends on the address
 * size, the data size, the number of registers and the firmware version. Faults are armed after
 * the camera is opened, because opening sends requests that would otherwise use them up. A failed
 * read is expected to leave zeros, not old contents.
 */
#include "usb_fixture.h"

#include "devicelib/mi_reason.h"
#include "transport/usb/usb_io.h"

#include <cstring>

namespace {

// Request codes by which the tests find their own traffic in the board's record: a single read, a
// burst write, a burst read, and a read with a 16-bit address.
constexpr uint8_t VR_REG_READ = 0xFC;
constexpr uint8_t VR_REG_WRITE_X = 0xF1;
constexpr uint8_t VR_REG_READ_X = 0xF2;
constexpr uint8_t VR_I2C_READ_16 = 0xE2;

struct RequestTypeCase {
    const char *name;
    uint16_t product;
    uint16_t release;
    // The USB request type byte of a read: 0xC0 is device to host, vendor; 0xA0 is device to host,
    // class.
    uint8_t readType;
};

void PrintTo(const RequestTypeCase &c, std::ostream *os)
{
    *os << c.name;
}

class UsbRequestType : public UsbTest, public ::testing::WithParamInterface<RequestTypeCase> {};

} // namespace

// Registers travel as vendor requests on the newest board, class requests on the others.
TEST_P(UsbRequestType, ReadsAndWritesThroughTheBoard)
{
    const RequestTypeCase &c = GetParam();
    SimBoard &b = sim_bus_add_board(c.product, c.release);
    b.fwVersion = kNewFirmware;
    b.device(kSimSensorShip).regs[0x10] = 0xBEEF;
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    mi_u32 value = 0;
    EXPECT_EQ(raw(cam).rawReadRegister(cam, kSimSensorShip, 0x10, &value), MI_CAMERA_SUCCESS);
    EXPECT_EQ(value, 0xBEEFu);
    EXPECT_EQ(raw(cam).rawWriteRegister(cam, kSimSensorShip, 0x11, 0x1234), MI_CAMERA_SUCCESS);
    EXPECT_EQ(b.device(kSimSensorShip).regs[0x11], 0x1234u);
    const SimRequest *read = b.requests_of(VR_REG_READ).back();
    EXPECT_EQ(read->type, c.readType);
    // The device address goes in the high byte of the request value and the 8-bit register address
    // in the low byte.
    EXPECT_EQ(read->value, (kSimSensorShip << 8) | 0x10);
}

INSTANTIATE_TEST_SUITE_P(Board, UsbRequestType,
                         ::testing::Values(RequestTypeCase{"NewestIsVendor", MI_PALLET_3, kNewRelease, 0xC0},
                                           RequestTypeCase{"OldFirmwareIsClass", MI_PALLET_2X, kOldRelease, 0xA0},
                                           RequestTypeCase{"OtherIsClass", MI_QUARRY, 0x0030, 0xA0}),
                         CaseName());

TEST_F(UsbTest, FortyWordsGoAsPiecesOfThirtyOneAndNine)
{
    SimBoard &b = add_new_board();
    SimSerialDevice &sensor = b.device(kSimSensorShip);
    sensor.addrBytes = 2;
    // Consecutive 16-bit registers are two addresses apart, so register i of the run lives at
    // 0x3000 + 2 * i.
    sensor.addrStep = 2;
    identify_as(sensor_16_16());
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(mi_setMode(cam, MI_REG_ADDR_SIZE, 16), MI_CAMERA_SUCCESS);
    mi_u32 values[40];
    for (int i = 0; i < 40; ++i)
        values[i] = 0x100 + i;
    EXPECT_EQ(raw(cam).rawWriteRegisters(cam, kSimSensorShip, 0x3000, 40, values), MI_CAMERA_SUCCESS);
    auto pieces = b.requests_of(VR_REG_WRITE_X);
    ASSERT_EQ(pieces.size(), 2u);
    // A payload is the low address byte followed by two bytes a word: 1 + 31 x 2 = 63 for the
    // first piece and 1 + 9 x 2 = 19 for the second.
    EXPECT_EQ(pieces[0]->payload.size(), 63u);
    EXPECT_EQ(pieces[1]->payload.size(), 19u);
    EXPECT_EQ(pieces[0]->value, (kSimSensorShip << 8) | 0x30);
    // 31 steps of two lead from 0x3000 to 0x303E, so the first payload byte is 0x3E. The high
    // byte, 0x30, stays in the request value.
    EXPECT_EQ(pieces[1]->payload[0], (0x3000 + 31 * 2) & 0xFF) << "the second piece starts 31 steps later";
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(sensor.regs[0x3000 + 2 * i], 0x100u + i) << i;
}

TEST_F(UsbTest, FailedPieceStopsTheWriteWithItsResult)
{
    SimBoard &b = add_new_board();
    b.device(kSimSensorShip).addrBytes = 2;
    b.device(kSimSensorShip).nacks = 1;
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    mi_setMode(cam, MI_REG_ADDR_SIZE, 16);
    mi_u32 values[40] = {};
    EXPECT_EQ(raw(cam).rawWriteRegisters(cam, kSimSensorShip, 0x3000, 40, values), MI_I2C_NACK_ERROR);
    // The 40 words would need two pieces. The device refuses the first, and the second must not be
    // sent, since the write has already failed.
    EXPECT_EQ(b.requests_of(VR_REG_WRITE_X).size(), 1u);
}

TEST_F(UsbTest, NackStatusGivesTwelveExceptOnOldFirmware)
{
    SimBoard &fresh = add_new_board();
    SimBoard &old = sim_bus_add_board(MI_PALLET_2X, kOldRelease);
    ASSERT_EQ(open_all("sensors"), MI_CAMERA_SUCCESS);
    ASSERT_EQ(cams_.size(), 2u);
    for (_mi_camera_t *cam : cams_)
        ASSERT_EQ(mi_startTransport(cam), MI_CAMERA_SUCCESS);
    // Each device is told to refuse one transfer, and this is done after both boards are started,
    // so the reads below are the ones refused.
    fresh.device(kSimSensorShip).nacks = 1;
    old.device(kSimSensorShip).nacks = 1;
    mi_u32 value = 0;
    EXPECT_EQ(raw(cams_[0]).rawReadRegister(cams_[0], kSimSensorShip, 0x10, &value), MI_I2C_NACK_ERROR);
    EXPECT_EQ(value, 0u);
    // The same refusal is invisible on the old board: its request asks for the two data bytes
    // alone, so there is no status byte that could report it.
    EXPECT_EQ(raw(cams_[1]).rawReadRegister(cams_[1], kSimSensorShip, 0x10, &value), MI_CAMERA_SUCCESS)
        << "firmware below 24 sends no status";
    EXPECT_EQ(old.requests_of(VR_REG_READ).back()->length, 2);
    EXPECT_EQ(raw(cams_[0]).rawReadRegister(cams_[0], 0x30, 0x10, &value), MI_I2C_NACK_ERROR)
        << "no device at that address";
}

// One fault in a control transfer and the result a register read must turn it into.
struct ControlFault {
    const char *name;
    // The transport's error code, or 0 for a transfer that completes.
    int failWith;
    // Number of bytes missing from the end of the answer, or 0 for none.
    int shortBy;
    int expected;
};

void PrintTo(const ControlFault &c, std::ostream *os)
{
    *os << c.name;
}

class UsbControlFault : public UsbTest, public ::testing::WithParamInterface<ControlFault> {};

// A transfer that fails or comes back short is never a success.
TEST_P(UsbControlFault, ReadAnswersTheFaultAndLeavesZero)
{
    const ControlFault &c = GetParam();
    SimBoard &b = add_new_board();
    b.device(kSimSensorShip).regs[0x10] = 0x4321;
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    // Both faults apply to the next control transfer alone; the second read below shows that
    // nothing of them remains.
    b.failNextControl = c.failWith;
    b.shortNextControl = c.shortBy;
    // Not zero, so the check below proves that the failed read cleared it.
    mi_u32 value = 0xFFFF;
    EXPECT_EQ(raw(cam).rawReadRegister(cam, kSimSensorShip, 0x10, &value), c.expected);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(raw(cam).rawReadRegister(cam, kSimSensorShip, 0x10, &value), MI_CAMERA_SUCCESS) << "next one works";
    EXPECT_EQ(value, 0x4321u);
}

// The read asks for three bytes, two of data and one of status. Short by one, it has its data but
// no status and still fails; short by three, it is empty. The stall uses -9, libusb's code for a
// pipe error.
INSTANTIATE_TEST_SUITE_P(Transfer, UsbControlFault,
                         ::testing::Values(ControlFault{"TimeOut", USB_IO_ERROR_TIMEOUT, 0, MI_CAMERA_TIMEOUT},
                                           ControlFault{"IoError", USB_IO_ERROR_IO, 0, MI_CAMERA_ERROR},
                                           ControlFault{"Stall", -9, 0, MI_CAMERA_ERROR},
                                           ControlFault{"ShortByOne", 0, 1, MI_NOT_ENOUGH_DATA_ERROR},
                                           ControlFault{"NoDataAtAll", 0, 3, MI_NOT_ENOUGH_DATA_ERROR}),
                         CaseName());

namespace {

// A register read whose answer the board sends with `answer` bytes, for a
// request that asks `asked`: what a read takes is its data and, where the
// layout has one in a fixed place, the status byte; bytes beyond are not read.
struct AnswerLengthCase {
    const char *name;
    uint16_t product;
    uint16_t release;
    uint16_t fw;
    int addrSize;
    int dataSize;
    uint8_t request;
    // The length the host must put in its request.
    uint16_t asked;
    // The number of bytes the board is made to send, whatever was asked.
    int answer;
    int expected;
};

void PrintTo(const AnswerLengthCase &c, std::ostream *os)
{
    *os << c.name;
}

class UsbAnswerLength : public UsbTest, public ::testing::WithParamInterface<AnswerLengthCase> {};

// 0x17 is 23, one below the first firmware that adds a status byte, so a 16-bit read asks for two
// bytes and not three.
constexpr uint16_t kEarlyNewFirmware = 0x0017;
constexpr uint16_t kOlderBoardRelease = 0x0030;

} // namespace

TEST_P(UsbAnswerLength, ReadTakesWhatItNeedsFromTheAnswer)
{
    const AnswerLengthCase &c = GetParam();
    SimBoard &b = sim_bus_add_board(c.product, c.release);
    b.fwVersion = c.fw;
    SimSerialDevice &dev = b.device(kSimSensorShip);
    // The device is set to the same widths as the camera further down; both sides must agree on
    // how many bytes form an address and a value.
    dev.addrBytes = c.addrSize / 8;
    dev.dataBytes = c.dataSize / 8;
    // Each address needs the full width of its size, so an address cut short on the way would miss
    // the stored register.
    const mi_u32 addr = c.addrSize == 8 ? 0x10 : c.addrSize == 16 ? 0x3010 : 0x12003010;
    const mi_u32 stored = c.dataSize == 8 ? 0x9C : 0x9C5A;
    dev.regs[addr] = stored;
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(mi_setMode(cam, MI_REG_ADDR_SIZE, c.addrSize), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_setMode(cam, MI_REG_DATA_SIZE, c.dataSize), MI_CAMERA_SUCCESS);
    // Bytes past the board's own answer read as a NACK status if taken for one.
    b.rewriteAnswer = [&c](const SimRequest &r, std::vector<uint8_t> &answer) {
        // Other requests keep their true answers. For this one, the resize cuts a longer answer or
        // pads a shorter one.
        if (r.request == c.request)
            answer.resize(c.answer, 7);
    };
    mi_u32 value = 0xFFFF;
    EXPECT_EQ(mi_readRegister(cam, kSimSensorShip, addr, &value), c.expected);
    // A success must deliver the stored value and a failure must deliver zero; the starting 0xFFFF
    // is right in neither case.
    EXPECT_EQ(value, c.expected == MI_CAMERA_SUCCESS ? stored : 0u);
    ASSERT_FALSE(b.requests_of(c.request).empty());
    EXPECT_EQ(b.requests_of(c.request).back()->length, c.asked);
}

// Requests 0xFC and 0xE2 need data and status: with three bytes asked, two are not enough, while
// early firmware asks for two and gets by with them. Request 0xDF asks for three but needs just
// two, the value and one more. Requests 0xDE and 0xF2 accept an answer that holds the data alone,
// and fail when the data itself is short.
INSTANTIATE_TEST_SUITE_P(
    Layouts, UsbAnswerLength,
    ::testing::Values(
        AnswerLengthCase{"Addr8Data16", MI_PALLET_3, kNewRelease, kNewFirmware, 8, 16, 0xFC, 3, 3, 0},
        AnswerLengthCase{"Addr8Data16WithoutStatus", MI_PALLET_3, kNewRelease, kNewFirmware, 8, 16, 0xFC, 3, 2,
                         MI_NOT_ENOUGH_DATA_ERROR},
        AnswerLengthCase{"Addr8Data16OldFirmware", MI_PALLET_2X, kOldRelease, 0, 8, 16, 0xFC, 2, 2, 0},
        AnswerLengthCase{"Addr8Data16OldFirmwareOneByte", MI_PALLET_2X, kOldRelease, 0, 8, 16, 0xFC, 2, 1,
                         MI_NOT_ENOUGH_DATA_ERROR},
        AnswerLengthCase{"Addr16Data16", MI_PALLET_3, kNewRelease, kNewFirmware, 16, 16, 0xE2, 3, 3, 0},
        AnswerLengthCase{"Addr16Data16WithoutStatus", MI_PALLET_3, kNewRelease, kNewFirmware, 16, 16, 0xE2, 3, 2,
                         MI_NOT_ENOUGH_DATA_ERROR},
        AnswerLengthCase{"Addr16Data16EarlyFirmware", MI_PALLET_3, kNewRelease, kEarlyNewFirmware, 16, 16, 0xE2, 2, 2,
                         0},
        AnswerLengthCase{"Addr16Data16EarlyFirmwareOneByte", MI_PALLET_3, kNewRelease, kEarlyNewFirmware, 16, 16, 0xE2,
                         2, 1, MI_NOT_ENOUGH_DATA_ERROR},
        AnswerLengthCase{"Addr16Data8TwoBytes", MI_PALLET_3, kNewRelease, kNewFirmware, 16, 8, 0xDF, 3, 2, 0},
        AnswerLengthCase{"Addr16Data8ThreeBytes", MI_PALLET_3, kNewRelease, kNewFirmware, 16, 8, 0xDF, 3, 3, 0},
        AnswerLengthCase{"Addr16Data8OlderBoardTwoBytes", MI_PALLET_2X, kOlderBoardRelease, 0, 16, 8, 0xDF, 3, 2, 0},
        AnswerLengthCase{"Addr16Data8ValueOnly", MI_PALLET_3, kNewRelease, kNewFirmware, 16, 8, 0xDF, 3, 1,
                         MI_NOT_ENOUGH_DATA_ERROR},
        AnswerLengthCase{"GeneralDataOnly", MI_PALLET_3, kNewRelease, kNewFirmware, 32, 16, 0xDE, 3, 2, 0},
        AnswerLengthCase{"GeneralShortOfData", MI_PALLET_3, kNewRelease, kNewFirmware, 32, 16, 0xDE, 3, 1,
                         MI_NOT_ENOUGH_DATA_ERROR},
        AnswerLengthCase{"BurstDataOnly", MI_PALLET_3, kNewRelease, kNewFirmware, 8, 8, 0xF2, 2, 1, 0},
        AnswerLengthCase{"BurstNothing", MI_PALLET_3, kNewRelease, kNewFirmware, 8, 8, 0xF2, 2, 0,
                         MI_NOT_ENOUGH_DATA_ERROR}),
    CaseName());

// The board's answer to a write of its controller's memory carries nothing
// the write uses.
TEST_F(UsbTest, ControllerMemoryWriteNeedsNoAnswerByte)
{
    SimBoard &b = sim_bus_add_board(MI_PALLET_2X, kOlderBoardRelease);
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    // Empties the answer to request 0xEC, the controller memory write, and leaves the others as
    // they are.
    b.rewriteAnswer = [](const SimRequest &r, std::vector<uint8_t> &answer) {
        if (r.request == 0xEC)
            answer.clear();
    };
    EXPECT_EQ(mi_setMode(cam, MI_SHIP_SPEED, 100), MI_CAMERA_SUCCESS);
    EXPECT_EQ(b.xdata[0xE67A], 0);
    // The two speeds store 0 and 1, so this second write shows that the memory really changes
    // although no answer byte came.
    EXPECT_EQ(mi_setMode(cam, MI_SHIP_SPEED, 400), MI_CAMERA_SUCCESS);
    EXPECT_EQ(b.xdata[0xE67A], 1);
}

TEST_F(UsbTest, ThirtyTwoWordsAreOneBurstWithoutStatus)
{
    SimBoard &b = add_new_board();
    for (int i = 0; i < 32; ++i)
        b.device(kSimSensorShip).regs[0x40 + i] = 0xA000 + i;
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    mi_u32 values[32] = {};
    EXPECT_EQ(raw(cam).rawReadRegisters(cam, kSimSensorShip, 0x40, 32, values), MI_CAMERA_SUCCESS);
    std::vector<const SimRequest *> bursts;
    // The high byte of the request value is the device address, so bursts sent to other devices
    // are left out of the count.
    for (const SimRequest *r : b.requests_of(VR_REG_READ_X))
        if (r->value >> 8 == kSimSensorShip)
            bursts.push_back(r);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_EQ(bursts[0]->index, 64);
    // 32 words are 64 bytes. A status byte would have made the length 65.
    EXPECT_EQ(bursts[0]->length, 64);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(values[i], 0xA000u + i);
}

TEST_F(UsbTest, BurstShortOfItsDataFailsWithoutStaleValues)
{
    SimBoard &b = add_new_board();
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    // Three bytes are more than a trailing status byte, so some of the register data itself is
    // missing.
    b.shortNextControl = 3;
    mi_u32 values[4] = {9, 9, 9, 9};
    EXPECT_EQ(raw(cam).rawReadRegisters(cam, kSimSensorShip, 0x40, 4, values), MI_NOT_ENOUGH_DATA_ERROR);
    // Not even the words that did arrive are handed over: the whole array is cleared, so the
    // caller cannot mistake part of a burst for a result.
    for (mi_u32 v : values)
        EXPECT_EQ(v, 0u);
}

TEST_F(UsbTest, OldFirmwareReadsByteRegisterPairsAsOneWord)
{
    SimBoard &b = sim_bus_add_board(MI_PALLET_2X, 0x001C);
    SimSerialDevice &dev = b.device(kSimSensorShip);
    dev.addrBytes = 2;
    dev.dataBytes = 1;
    // Neighbouring registers hold different values, so a pair whose two bytes were swapped when
    // the word was split would be noticed.
    for (int i = 0; i < 4; ++i)
        dev.regs[0x2000 + i] = 0x10 + i;
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(mi_setMode(cam, MI_REG_ADDR_SIZE, 16), MI_CAMERA_SUCCESS);
    ASSERT_EQ(mi_setMode(cam, MI_REG_DATA_SIZE, 8), MI_CAMERA_SUCCESS);
    mi_u32 values[4] = {};
    EXPECT_EQ(raw(cam).rawReadRegisters(cam, kSimSensorShip, 0x2000, 4, values), MI_CAMERA_SUCCESS);
    // Four byte registers make two word reads, one for 0x2000 and 0x2001 and one for 0x2002 and
    // 0x2003.
    EXPECT_EQ(b.requests_of(VR_I2C_READ_16).size(), 2u);
    EXPECT_TRUE(b.requests_of(0xDE).empty()) << "firmware 28 lacks the general read";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(values[i], 0x10u + i);
}

TEST_F(UsbTest, SensorRegistersUseTheSensorsSizesAndAddress)
{
    SimBoard &b = add_new_board();
    SimSerialDevice &sensor = b.device(kSimSensorShip);
    sensor.addrBytes = 2;
    sensor.addrStep = 2;
    sensor.regs[0x3000] = 0x0102;
    sensor.regs[0x3002] = 0x0304;
    // The sensor's sizes come from this description. The camera's own address size is left at 8 on
    // purpose, so the reads work only if the sensor's 16 is used in its place.
    identify_as(sensor_16_16());
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    mi_u32 values[2] = {};
    EXPECT_EQ(raw(cam).rawReadSensorRegisters(cam, 0, 0x3000, 2, values), MI_CAMERA_SUCCESS);
    EXPECT_EQ(values[0], 0x0102u);
    EXPECT_EQ(values[1], 0x0304u);
    mi_u32 size = 0;
    mi_getMode(cam, MI_REG_ADDR_SIZE, &size);
    // The sensor's size applies for the length of the transfer. If it stayed in force, later
    // transfers to 8-bit devices would be sent in the wrong form.
    EXPECT_EQ(size, 8u) << "the thread's own size is given back";
    mi_u32 one = 0x0A0B;
    EXPECT_EQ(raw(cam).rawWriteSensorRegisters(cam, 0, 0x3004, 1, &one), MI_CAMERA_SUCCESS);
    EXPECT_EQ(sensor.regs[0x3004], 0x0A0Bu);
}

TEST_F(UsbTest, FirmwareTooOldForAFormSendsNothing)
{
    SimBoard &b = sim_bus_add_board(MI_PALLET_2X, kOldRelease);
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    // The old board accepts this size as a setting, so the refusal comes when a transfer needs the
    // form, not here.
    mi_setMode(cam, MI_REG_ADDR_SIZE, 16);
    size_t before = b.requests.size();
    mi_u32 value = 5;
    EXPECT_EQ(raw(cam).rawReadRegister(cam, kSimSensorShip, 0x3000, &value), MI_CAMERA_ERROR);
    // The general read says that it is not supported, while the raw slot gives the plain error.
    // Both must decide this from the firmware version before sending anything.
    EXPECT_EQ(USB_Bulk_GenericRead(cam, kSimSensorShip, 16, 0x3000, 16, 1, &value), MI_CAMERA_NOT_SUPPORTED);
    EXPECT_EQ(b.requests.size(), before);
}

TEST_F(UsbTest, LibrarySlotsRetryANackedReadThroughTheBoard)
{
    SimBoard &b = add_new_board();
    b.device(kSimSensorShip).regs[0x10] = 0x0042;
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    // Two refusals and then an answer: the read succeeds at the third attempt, which makes three
    // requests. The raw slots used in the tests above report the first refusal.
    b.device(kSimSensorShip).nacks = 2;
    mi_u32 value = 0;
    EXPECT_EQ(mi_readRegister(cam, kSimSensorShip, 0x10, &value), MI_CAMERA_SUCCESS);
    EXPECT_EQ(value, 0x42u);
    EXPECT_EQ(b.requests_of(VR_REG_READ).size(), 3u);
}

namespace {

// A run of registers at an address size: refused whole, before anything is
// sent, when one of its addresses is beyond what the size carries.
struct WideRun {
    const char *name;
    int addrSize;
    char op;     // 'r'/'w': by ship address; 's'/'S': sensor read/write; 'g'/'G': general read/write
    mi_u32 addr; // the first register
    // Number of registers in the run; the address of the last one decides as much as that of the
    // first.
    mi_u32 count;
    bool refused;
};

void PrintTo(const WideRun &c, std::ostream *os)
{
    *os << c.name;
}

class UsbWideAddress : public UsbTest, public ::testing::WithParamInterface<WideRun> {};

// Sends the run through the entry point named by the case. The general forms take the address size
// as an argument, while the others use the size set on the camera or the one in the sensor's
// description, so the test sets both beforehand.
int transfer(_mi_camera_t *cam, const WideRun &c, mi_u32 *values)
{
    _mi_common_context_t &ctx = *cam->context;
    switch (c.op) {
    case 'r':
        return ctx.rawReadRegisters(cam, kSimSensorShip, c.addr, c.count, values);
    case 'w':
        return ctx.rawWriteRegisters(cam, kSimSensorShip, c.addr, c.count, values);
    case 's':
        return ctx.rawReadSensorRegisters(cam, 0, c.addr, c.count, values);
    case 'S':
        return ctx.rawWriteSensorRegisters(cam, 0, c.addr, c.count, values);
    case 'g':
        return USB_Bulk_GenericRead(cam, kSimSensorShip, c.addrSize, c.addr, 16, c.count, values);
    default:
        return USB_Bulk_GenericWrite(cam, kSimSensorShip, c.addrSize, c.addr, 16, c.count, values);
    }
}

} // namespace

TEST_P(UsbWideAddress, RefusedWholeBeforeAnythingIsSent)
{
    const WideRun &c = GetParam();
    SimBoard &b = add_new_board();
    SimSerialDevice &sensor = b.device(kSimSensorShip);
    sensor.addrBytes = c.addrSize / 8;
    // Only 16-bit addresses step by two here, since the data is 16 bits wide as well; the other
    // sizes step by one.
    sensor.addrStep = c.addrSize == 16 ? 2 : 1;
    _mi_sensor_t s = sensor_16_16();
    // The sensor slots take their address size from this copy, so it has to match the case.
    s.reg_addr_size = static_cast<mi_u32>(c.addrSize);
    identify_as(s);
    _mi_camera_t *cam = open_started();
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(mi_setMode(cam, MI_REG_ADDR_SIZE, static_cast<mi_u32>(c.addrSize)), MI_CAMERA_SUCCESS);
    const size_t sent = b.requests.size();
    // Filled with a pattern, so the zeros expected after a refused read must have been written by
    // it.
    std::vector<mi_u32> values(c.count, 0x5A5A);
    // The first reason is kept until cleared, and one left from opening would hide the one this
    // transfer gives.
    mi_clearReason();

    const int rc = transfer(cam, c, values.data());
    // The accepted runs end just below the limit. They guard against a check that refuses one
    // address too many.
    if (!c.refused) {
        EXPECT_EQ(rc, MI_CAMERA_SUCCESS);
        EXPECT_GT(b.requests.size(), sent);
        return;
    }
    EXPECT_EQ(rc, MI_CAMERA_ERROR);
    EXPECT_EQ(b.requests.size(), sent) << "nothing reached the board";
    EXPECT_TRUE(sensor.writes.empty());
    char first[16];
    snprintf(first, sizeof first, "0x%X", c.addr);
    // The reason must name the first register of the run in hexadecimal, such as 0x10000, so the
    // user can see which call was wrong.
    EXPECT_NE(std::string(mi_firstReason()).find(first), std::string::npos) << mi_firstReason();
    // The lower-case letters are the reads; a refused write has no values to clear.
    if (strchr("rsg", c.op)) {
        EXPECT_EQ(values, std::vector<mi_u32>(c.count, 0)) << "a refused read leaves zeros";
    }
}

// The last address of a run decides. Sixteen byte registers from 0xF8 end at 0x107, past 0xFF.
// Eight words from 0xFFF0 end at 0xFFF0 + 7 x 2 = 0xFFFE and fit. Forty words from 0xFFC0 end at
// 0x1000E, so the run is refused as a whole although its first piece would fit. Two words from
// 0xFFFE reach 0x10000. With three address bytes the top is 0xFFFFFF, so 0x1000000 is the first
// address refused.
INSTANTIATE_TEST_SUITE_P(
    Runs, UsbWideAddress,
    ::testing::Values(WideRun{"ByteRegisterPastTheTop", 8, 'w', 0x100, 1, true},
                      WideRun{"ByteRegisterAtTheTop", 8, 'w', 0xFF, 1, false},
                      WideRun{"ByteBurstReadRunningPastTheTop", 8, 'r', 0xF8, 16, true},
                      WideRun{"WordRegisterReadPastTheTop", 16, 'r', 0x10000, 1, true},
                      WideRun{"WordRunEndingAtTheTop", 16, 'w', 0xFFF0, 8, false},
                      // The first piece of 31 fits; the second would start past the top.
                      WideRun{"FortyWordsWhoseSecondPieceIsPastTheTop", 16, 'w', 0xFFC0, 40, true},
                      WideRun{"SensorReadPastTheTop", 16, 's', 0x13010, 1, true},
                      WideRun{"SensorBurstRunningPastTheTop", 16, 'S', 0xFFFE, 2, true},
                      WideRun{"ThreeByteGeneralReadPastTheTop", 24, 'g', 0x1000000, 1, true},
                      WideRun{"ThreeByteGeneralWritePastTheTop", 24, 'G', 0x1000000, 1, true}),
    CaseName());
