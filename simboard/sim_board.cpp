/*
 * Plays the part of USB camera boards in memory, so that transport code can run without hardware.
 * sim_bus_install puts a table of functions in place of the USB calls, and an open handle is
 * simply a SimBoard that was added to the bus. A control transfer is logged, then answered from
 * the board's own settings or from the registers of a serial device on it; a bulk read serves a
 * generated frame with its closing marker packet. The bus is one global object: install it before
 * adding boards and uninstall it last.
 */
#include "sim_board.h"

#include "transport/usb/usb_devlib.h"
#include "transport/usb/usb_io.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <strings.h>

namespace {

// Returned for a request, request type or endpoint the board does not know, the value libusb uses
// for a pipe error.
constexpr int kErrorPipe = -9;

struct SimBus {
    std::deque<SimBoard> boards; // stable addresses
    std::vector<usb_dev_ids_t> entries;
    int openHandles = 0;
};

SimBus *gBus;

enum : uint8_t {
    kNack = 7,
    kOk = 0,
};

struct Answer {
    std::vector<uint8_t> bytes;
    int rc = 0;
};

// Each call uses up one pending NACK, so a request should ask for the status just once.
uint8_t serial_status(SimBoard &b, uint8_t ship)
{
    auto it = b.devices.find(ship);
    if (it == b.devices.end())
        return kNack;
    if (it->second.nacks > 0) {
        --it->second.nacks;
        return kNack;
    }
    return kOk;
}

// A NACK for a transfer of `values` values from addr that reaches past a
// bounded device, else the device's status.
uint8_t range_status(SimBoard &b, uint8_t ship, uint32_t addr, int values)
{
    auto it = b.devices.find(ship);
    // Tests the last address of the transfer. On a device of size 256 with step 1, 2 values from
    // 254 end at 255 and pass, while 3 reach 256 and get a NACK. Size 0 means no limit, and the
    // 64-bit sum keeps a high address from wrapping.
    if (it != b.devices.end() && it->second.size &&
        uint64_t(addr) + uint64_t(std::max(values, 1) - 1) * it->second.addrStep >= it->second.size) {
        ++it->second.outside;
        return kNack;
    }
    return serial_status(b, ship);
}

void put_be(std::vector<uint8_t> &out, uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t get_be(const uint8_t *p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

uint32_t reg_of(const SimSerialDevice &d, uint32_t addr)
{
    auto it = d.regs.find(addr);
    return it == d.regs.end() ? 0 : it->second;
}

// A stream of n bytes from the device's registers starting at addr; an
// absent device reads as nothing (the status byte says so).
std::vector<uint8_t> read_stream(SimBoard &b, uint8_t ship, uint32_t addr, int n)
{
    std::vector<uint8_t> out;
    auto it = b.devices.find(ship);
    // Whole values are added until n bytes are there, and the resize cuts the surplus: 3 bytes
    // from 16-bit registers take two values and drop the last byte. For an absent device the
    // resize supplies n zeros.
    for (int i = 0; it != b.devices.end() && static_cast<int>(out.size()) < n; ++i)
        put_be(out, reg_of(it->second, addr + i * it->second.addrStep), it->second.dataBytes);
    out.resize(n);
    return out;
}

void fpga_side_effects(SimBoard &b, uint8_t ship, uint32_t addr, uint32_t v)
{
    if (ship != kSimFpgaShip)
        return;
    // The older FPGAs show the reset line in bit 1 of "SENSOR_POWER".
    if (b.product != 4110 && addr == 0x01) {
        // Set directly and not through write_reg, so the mirrored bit shows up neither in the
        // write log nor in the hook.
        uint32_t &power = b.devices[ship].regs[0x02];
        power = (power & ~2u) | (v & 2u);
    }
    // The newest FPGA's SDRAM goes idle as soon as "BufferMode" is cleared.
    if (b.product == 4110 && addr == 0x11 && (v & 0x0030) == 0)
        b.devices[ship].regs[0x13] &= ~0x0100u;
}

void write_reg(SimBoard &b, uint8_t ship, uint32_t addr, uint32_t v)
{
    SimSerialDevice &dev = b.devices[ship];
    uint32_t old = dev.regs[addr];
    dev.regs[addr] = v;
    dev.writes.emplace_back(addr, v);
    // The hook runs after the store, so the register already holds the new value; the old one is
    // passed along because it is gone by then.
    if (dev.onWrite)
        dev.onWrite(dev, addr, old, v);
    fpga_side_effects(b, ship, addr, v);
}

void write_stream(SimBoard &b, uint8_t ship, uint32_t addr, const uint8_t *p, int n)
{
    SimSerialDevice &d = b.devices[ship];
    // Only complete values are written: 5 bytes to 16-bit registers make two writes and the fifth
    // byte is ignored.
    for (int i = 0; (i + 1) * d.dataBytes <= n; ++i)
        write_reg(b, ship, addr + i * d.addrStep, get_be(p + i * d.dataBytes, d.dataBytes));
}

struct Pointer {
    uint8_t ship;
    uint32_t addr;
};
// Keyed by board address, which a board of a later bus could reuse; sim_bus_install therefore
// clears both maps.
std::map<const SimBoard *, Pointer> gReadPointer;
std::map<const SimBoard *, uint8_t> gWriteStatus;

void serial_answer(SimBoard &b, uint8_t ship, std::vector<uint8_t> data, Answer &a, uint8_t status)
{
    bool present = b.devices.count(ship) != 0;
    // A failed read keeps its full length but is filled with 0xEE. The status byte comes last, so
    // an answer is one byte longer than the data asked for.
    a.bytes = present && status == kOk ? std::move(data) : std::vector<uint8_t>(data.size(), 0xEE);
    a.bytes.push_back(status);
}

void write_x(SimBoard &b, uint16_t value, uint16_t index, const uint8_t *p, int n)
{
    uint8_t ship = value >> 8;
    int extra = b.devices.count(ship) ? b.devices[ship].addrBytes - 1 : 0;
    uint32_t addr = value & 0xFF;
    // The low byte of value is the top address byte and the rest come from the payload. For a
    // device with two address bytes, value 0xA012 and a first payload byte of 0x34 give device
    // 0xA0, address 0x1234.
    for (int i = 0; i < extra && i < n; ++i)
        addr = (addr << 8) | p[i];
    int dataBytes = b.devices.count(ship) ? std::max(1, b.devices[ship].dataBytes) : 1;
    uint8_t status = range_status(b, ship, addr, index == 1 ? 1 : (n - extra) / dataBytes);
    gWriteStatus[&b] = status;
    if (status != kOk)
        return;
    // Index 1 only sets the pointer from which request 0xDE reads; other values write the
    // remaining payload.
    if (index == 1)
        gReadPointer[&b] = Pointer{ship, addr};
    else
        write_stream(b, ship, addr, p + extra, n - extra);
}

void answer_u16(Answer &a, uint16_t v)
{
    a.bytes = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

// False means the request is not one for the board itself, and sim_control then offers it to
// serial_request.
bool board_request(SimBoard &b, uint8_t req, uint16_t value, uint16_t index, const uint8_t *out, int n, Answer &a)
{
    switch (req) {
    case 0xFE:
        return a.bytes = {b.usbVersion}, true;
    case 0xFD:
        return answer_u16(a, b.packetSize), true;
    case 0xFA:
        return answer_u16(a, b.markerPacketSize), true;
    case 0xF9:
        return answer_u16(a, b.markerSize), true;
    case 0xF8:
        return a.bytes = b.marker, true;
    case 0xA1:
        return answer_u16(a, b.fwVersion), true;
    case 0xD7:
        // Reports the outcome of the latest 0xF1 or 0xE1 write, which give no status of their own;
        // 8 if there has been none.
        return a.bytes = {gWriteStatus.count(&b) ? gWriteStatus[&b] : uint8_t(8)}, true;
    case 0xED:
        return a.bytes = {b.xdata[value]}, true;
    case 0xEC:
        b.xdata[value] = index & 0xFF;
        return a.bytes = {0}, true;
    case 0xD9:
        return b.bitrate = value & 0xFF, true;
    case 0xD8:
        return a.bytes = {b.bitrate}, true;
    case 0xF7:
    case 0xF4:
    case 0xF3:
    case 0xDC:
        return true;
    case 0xF1:
        return write_x(b, value, index, out, n), true;
    default:
        return false;
    }
}

bool serial_request(SimBoard &b, uint8_t req, uint16_t value, uint16_t index, const uint8_t *out, int n, Answer &a)
{
    uint8_t ship = value >> 8;
    switch (req) {
    case 0xFC: // 8-bit address read
        return serial_answer(b, ship, read_stream(b, ship, value & 0xFF, 2), a, serial_status(b, ship)), true;
    case 0xFB: // 8-bit address write
        a.bytes = {serial_status(b, ship)};
        if (a.bytes[0] == kOk)
            write_reg(b, ship, value & 0xFF, index);
        return true;
    case 0xE2:
        return serial_answer(b, ship, read_stream(b, ship, index, 2), a, serial_status(b, ship)), true;
    case 0xDF: {
        auto it = b.devices.find(ship);
        uint8_t low = it == b.devices.end() ? 0 : static_cast<uint8_t>(reg_of(it->second, index));
        return serial_answer(b, ship, {low}, a, range_status(b, ship, index, 1)), true;
    }
    case 0xE1:
        gWriteStatus[&b] = serial_status(b, ship);
        // The status is kept for a later 0xD7. The register changes only on success and when the
        // payload holds both value bytes.
        if (gWriteStatus[&b] == kOk && n >= 2)
            write_reg(b, ship, index, get_be(out, 2));
        return true;
    case 0xE0:
        a.bytes = {range_status(b, ship, index, 1)};
        if (a.bytes[0] == kOk)
            write_reg(b, ship, index, value & 0xFF);
        return true;
    case 0xF2:
        return serial_answer(b, ship, read_stream(b, ship, value & 0xFF, index), a, serial_status(b, ship)), true;
    case 0xDE: {
        // The read does not advance the pointer, so repeating the request starts at the same
        // register. If no pointer was set, reading starts at address 0 of the device named in
        // value.
        Pointer p = gReadPointer.count(&b) ? gReadPointer[&b] : Pointer{ship, 0};
        int bytes = b.devices.count(p.ship) ? std::max(1, b.devices[p.ship].dataBytes) : 1;
        uint8_t status = range_status(b, p.ship, p.addr, index / bytes);
        return serial_answer(b, p.ship, read_stream(b, p.ship, p.addr, index), a, status), true;
    }
    default:
        return false;
    }
}

int sim_control(void *h, uint8_t type, uint8_t req, uint16_t value, uint16_t index, unsigned char *data,
                uint16_t length, unsigned)
{
    SimBoard &b = *static_cast<SimBoard *>(h);
    const std::lock_guard<std::mutex> one(b.transferLock);
    bool in = type & 0x80;
    SimRequest r{type, req, value, index, length, {}};
    if (!in && data)
        r.payload.assign(data, data + length);
    // Logged before the checks and the planned failures, so rejected transfers appear in the log
    // too.
    b.requests.push_back(r);
    // A planned failure strikes once: the code is cleared before it is returned.
    if (int e = b.failNextControl) {
        b.failNextControl = 0;
        return e;
    }
    // Product 4110 takes vendor requests and the others class requests, so a read needs 0xC0 or
    // 0xA0.
    uint8_t want = (in ? 0x80 : 0x00) | (b.product == 4110 ? 0x40 : 0x20);
    Answer a;
    if (type != want || !(board_request(b, req, value, index, data, length, a) ||
                          serial_request(b, req, value, index, data, length, a)))
        return kErrorPipe;
    if (in && b.rewriteAnswer)
        b.rewriteAnswer(r, a.bytes);
    int n = in ? std::min<int>(length, static_cast<int>(a.bytes.size())) : length;
    n = std::max(0, n - b.shortNextControl);
    b.shortNextControl = 0;
    if (in && n > 0)
        memcpy(data, a.bytes.data(), n);
    return n;
}

void put_le32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_be16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void fill_eof_packet(SimBoard &b, uint8_t *pkt, uint32_t imagePackets)
{
    const SimFrame &f = b.frame;
    if (f.eof != SimEof::Missing)
        std::copy(b.marker.begin(), b.marker.begin() + std::min<size_t>(b.marker.size(), b.markerPacketSize), pkt);
    put_be16(pkt + 14, b.frameCount);
    uint32_t p = b.packetSize;
    // Bytes used in the last image packet: 1000 bytes in packets of 512 give 1000 - 512 = 488, and
    // an exact 1024 gives 512, not 0.
    uint32_t count = imagePackets ? f.imageBytes - (imagePackets - 1) * p : 0;
    if (f.byteCountOverride >= 0)
        count = static_cast<uint32_t>(f.byteCountOverride);
    if (b.markerPacketSize >= 256)
        put_be16(pkt + 254, count);
    if (b.markerPacketSize >= 512)
        put_be16(pkt + 510, count);
    if (b.product == 4110 && b.markerPacketSize >= 65) {
        put_le32(pkt + 16, 0x01000000u + b.frameCount);
        put_le32(pkt + 20, f.imageBytes);
        put_le32(pkt + 24, 7);
        put_le32(pkt + 28, 64);
        pkt[32] = 0x5A;
        pkt[48] = 1;
        pkt[64] = 0;
    }
}

void next_frame(SimBoard &b)
{
    ++b.frameCount;
    uint32_t p = b.packetSize;
    // Rounds up: 1000 bytes need (1000 + 511) / 512 = 2 packets. Early then sends 1 and Late 3,
    // while the marker packet's byte count is still worked out from 2.
    uint32_t packets = (b.frame.imageBytes + p - 1) / p;
    uint32_t sent = packets;
    if (b.frame.eof == SimEof::Early && sent > 0)
        --sent;
    if (b.frame.eof == SimEof::Late)
        ++sent;
    b.stream.assign(static_cast<size_t>(sent) * p + b.markerPacketSize, 0);
    const std::vector<uint8_t> &fixed = b.frame.bytes;
    for (uint32_t i = 0; i < sent * p; ++i) {
        bool image = i < b.frame.imageBytes || b.frame.eof == SimEof::Late;
        if (!fixed.empty())
            b.stream[i] = image && i < fixed.size() ? fixed[i] : 0;
        else
            b.stream[i] = image ? sim_pattern(b.frameCount, i) : 0;
    }
    fill_eof_packet(b, b.stream.data() + static_cast<size_t>(sent) * p, packets);
    b.streamPos = 0;
}

int sim_bulk(void *h, unsigned char endpoint, unsigned char *data, int length, int *transferred, unsigned)
{
    SimBoard &b = *static_cast<SimBoard *>(h);
    const std::lock_guard<std::mutex> one(b.transferLock);
    *transferred = 0;
    if (endpoint != 0x82)
        return kErrorPipe;
    ++b.bulkReads;
    // A new frame is made only after the last one has been read to its end, so one read does not
    // span two frames and the final read of a frame may come back short.
    if (b.streamPos >= b.stream.size())
        next_frame(b);
    size_t left = b.stream.size() - b.streamPos;
    size_t n = std::min<size_t>(left, static_cast<size_t>(length));
    bool fail = b.frame.failAfterBytes >= 0 && b.streamPos + n > static_cast<size_t>(b.frame.failAfterBytes);
    // Delivers the bytes up to the failure point together with the time-out: with a limit of 700
    // and 512 already read, a read of 512 returns 188. Later reads return 0 bytes and time out for
    // as long as the limit stays.
    if (fail)
        n = b.frame.failAfterBytes > static_cast<int>(b.streamPos) ? b.frame.failAfterBytes - b.streamPos : 0;
    memcpy(data, b.stream.data() + b.streamPos, n);
    b.streamPos += n;
    *transferred = static_cast<int>(n);
    return fail ? USB_IO_ERROR_TIMEOUT : 0;
}

int sim_init(void **ctx)
{
    *ctx = gBus;
    return 0;
}

void sim_exit(void *) {}

int sim_get_device_list(void *, usb_dev_list_t *list)
{
    // A separate copy, kept in priv until sim_free_device_list, so boards added meanwhile do not
    // disturb a list in use.
    auto *copy = new std::vector<usb_dev_ids_t>(gBus->entries);
    *list = usb_dev_list_t{static_cast<int>(copy->size()), copy->data(), copy};
    return list->count;
}

void sim_free_device_list(usb_dev_list_t *list)
{
    delete static_cast<std::vector<usb_dev_ids_t> *>(list->priv);
    *list = usb_dev_list_t{0, nullptr, nullptr};
}

int sim_open(void *device, void **handle)
{
    auto *b = static_cast<SimBoard *>(device);
    *handle = nullptr;
    // A null device comes from sim_bus_add_foreign_device, which can be listed but not opened.
    if (!b || b->openFails)
        return -3; // access denied
    b->opened = true;
    ++gBus->openHandles;
    *handle = b;
    return 0;
}

int sim_claim(void *handle, int)
{
    return static_cast<SimBoard *>(handle)->claimFails ? -6 : 0;
}

void sim_close(void *handle)
{
    static_cast<SimBoard *>(handle)->opened = false;
    --gBus->openHandles;
}

const usb_io_t kSimIo = {sim_init, sim_exit,  sim_get_device_list, sim_free_device_list,
                         sim_open, sim_claim, sim_control,         sim_bulk,
                         sim_close};

SimBoard *board_of_product(int product)
{
    // Boards of the same product are not told apart: the one added first supplies the chip data.
    for (SimBoard &b : gBus->boards)
        if (b.product == product)
            return &b;
    return nullptr;
}

void fill_register(_mi_reg_data_t &reg, const SimNamedReg &named)
{
    snprintf(reg.unique_desc, sizeof reg.unique_desc, "%s", named.name.c_str());
    reg.reg_addr = named.addr;
    reg.mask = 0xFFFF;
    reg.addr_span = 1;
    reg.num_bitfields = static_cast<mi_u32>(named.bitfields.size());
    reg.bitfields = static_cast<mi_bitfield_t *>(calloc(named.bitfields.size() + 1, sizeof(mi_bitfield_t)));
    int i = 0;
    for (const auto &[name, mask] : named.bitfields) {
        snprintf(reg.bitfields[i].name, sizeof reg.bitfields[i].name, "%s", name.c_str());
        reg.bitfields[i++].mask = mask;
    }
}

void fill_chip(_mi_chip_t &chip, const std::string &name, uint8_t ship, const std::vector<SimNamedReg> &regs)
{
    snprintf(chip.chip_name, sizeof chip.chip_name, "%s", name.c_str());
    chip.base_addr = ship;
    chip.addr_size = 8;
    chip.data_size = 16;
    chip.num_regs = static_cast<mi_u32>(regs.size());
    chip.regs = static_cast<_mi_reg_data_t *>(calloc(regs.size() + 1, sizeof(_mi_reg_data_t)));
    for (size_t i = 0; i < regs.size(); ++i)
        fill_register(chip.regs[i], regs[i]);
}

// Stands in for the board data the probe reads: the board FPGA, then the
// further chips the test gave the board.
int make_board_chips(_mi_camera_t *cam, int product, const char *)
{
    SimBoard *b = gBus ? board_of_product(product) : nullptr;
    if (!b)
        return MI_CAMERA_ERROR;
    cam->product_version = b->productVersion;
    auto *chips = static_cast<_mi_chip_t *>(calloc(1 + b->chips.size(), sizeof(_mi_chip_t)));
    fill_chip(chips[0], b->fpgaName, kSimFpgaShip, b->fpgaRegs);
    for (size_t i = 0; i < b->chips.size(); ++i)
        fill_chip(chips[i + 1], b->chips[i].name, b->chips[i].ship, b->chips[i].regs);
    cam->chip = chips;
    cam->num_chips = static_cast<int32_t>(1 + b->chips.size());
    return MI_CAMERA_SUCCESS;
}

void free_board_chips(_mi_camera_t *cam)
{
    // Frees from the inside out, then resets pointer and count so that a second call finds nothing
    // left to free.
    for (int c = 0; c < cam->num_chips; ++c) {
        for (mi_u32 i = 0; i < cam->chip[c].num_regs; ++i)
            free(cam->chip[c].regs[i].bitfields);
        free(cam->chip[c].regs);
    }
    free(cam->chip);
    cam->chip = nullptr;
    cam->num_chips = 0;
}

std::vector<SimNamedReg> fpga_names(uint16_t product)
{
    // Addresses 0x11 and 0x13 here, and 0x01 and 0x02 in the other list, are the ones
    // fpga_side_effects acts on; keep them in step.
    if (product == 4110)
        return {
            {"SP_CONTROL", 0x10, {}},
            {"ControlReg1", 0x11, {{"FX3InterfaceMode", 0x0004}, {"BufferMode", 0x0030}}},
            {"ControlReg3", 0x13, {{"FixedFrameSize", 0x0001}, {"SDRAMTripleBuffer", 0x0002}, {"SDRAMActive", 0x0100}}},
            {"ControlReg6", 0x16, {{"HeadboardPower", 0x0001}, {"HeadboardReset", 0x0002}, {"SDRAMSize", 0x0100}}},
            {"SWFrameLines", 0x1A, {}},
            {"SWLineLength", 0x1B, {}},
            {"FrameCount", 0x20, {}}};
    return {{"RESET_REG", 0x01, {}},
            {"SENSOR_POWER", 0x02, {}},
            {"FORMAT_CONTROL_REG", 0x03, {}},
            {"SensorGPIOControl", 0x04, {}},
            {"IFRMSLO", 0x20, {}}};
}

} // namespace

std::vector<const SimRequest *> SimBoard::requests_of(uint8_t request) const
{
    std::vector<const SimRequest *> out;
    for (const SimRequest &r : requests)
        if (r.request == request)
            out.push_back(&r);
    return out;
}

uint8_t sim_pattern(uint32_t frame, uint32_t i)
{
    // The i >> 8 term makes each 256-byte stretch differ from the one before, and the frame number
    // shifts the whole pattern. Byte 256 of frame 1 is 1792 + 1 + 1 = 1794, cut to 2.
    return static_cast<uint8_t>(i * 7 + (i >> 8) + frame);
}

void sim_bus_install()
{
    delete gBus;
    gBus = new SimBus;
    gReadPointer.clear();
    gWriteStatus.clear();
    usb_io_install(&kSimIo);
}

void sim_bus_uninstall()
{
    // The function table goes first, so that later USB calls no longer lead to the bus being
    // deleted.
    usb_io_install(nullptr);
    delete gBus;
    gBus = nullptr;
    gUsbDevlib = usb_devlib_t{};
}

SimBoard &sim_bus_add_board(uint16_t product, uint16_t release)
{
    SimBoard &b = gBus->boards.emplace_back();
    // The size already counts the new board, so the first board gets vendor entry 1, the second
    // entry 0, and so on in turn.
    b.vendor = MI_USB_VENDOR_IDS[gBus->boards.size() % 2];
    b.product = product;
    b.release = release;
    b.devices[kSimSensorShip] = SimSerialDevice{};
    b.devices[kSimFpgaShip] = SimSerialDevice{};
    b.fpgaRegs = fpga_names(product);
    if (product == 4110)
        b.fpgaName = "PALLET3";
    // The board pointer is what sim_open receives as its device, so boards must keep their
    // addresses; a deque ensures that when elements are added at the end.
    gBus->entries.push_back(usb_dev_ids_t{1, b.vendor, product, release, &b});
    return b;
}

SimBoard &sim_bus_add_probe_board()
{
    SimBoard &b = sim_bus_add_board(MI_PALLET_3, 0x0100);
    b.fwVersion = 0x0020;
    b.device(kSimFpgaShip).regs = {{0x00, 0x0303}, {0x12, 0x0042}};
    b.device(kSimSensorShip).regs = {{0x00, 0x1170}, {0x01, 0x0042}};
    return b;
}

SimSerialDevice &sim_board_add_eeprom(SimBoard &board, uint8_t ship, uint32_t size, const std::vector<uint8_t> &image)
{
    // Replaces whatever device had this address. Setting the size is what makes range_status check
    // it, and two address bytes make write_x take one of them from the payload.
    SimSerialDevice &eeprom = board.devices[ship] = SimSerialDevice{};
    eeprom.addrBytes = 2;
    eeprom.dataBytes = 1;
    eeprom.size = size;
    // Bytes beyond the image read as 0xFF, and an image longer than the size is cut.
    for (uint32_t i = 0; i < size; ++i)
        eeprom.regs[i] = i < image.size() ? image[i] : 0xFF;
    return eeprom;
}

std::vector<uint8_t> sim_eeprom_bytes(const SimSerialDevice &eeprom)
{
    std::vector<uint8_t> out(eeprom.size, 0xFF);
    for (uint32_t i = 0; i < eeprom.size; ++i)
        out[i] = static_cast<uint8_t>(reg_of(eeprom, i));
    return out;
}

void sim_bus_add_foreign_device()
{
    gBus->entries.push_back(usb_dev_ids_t{1, 0x0BDA, 0x8153, 0x3000, nullptr});
}

int sim_bus_open_handles()
{
    return gBus ? gBus->openHandles : 0;
}

void sim_install_board_description()
{
    // sim_bus_uninstall clears these hooks, so a bus installed after that needs this call again.
    gUsbDevlib.initBoardData = make_board_chips;
    gUsbDevlib.freeBoardData = free_board_chips;
}
