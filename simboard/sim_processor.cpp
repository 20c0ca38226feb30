/*
 * Simulates a sensor with an embedded processor, whose variables and memory are reached
 * indirectly: a write to an addressing register latches an address, and later accesses to the data
 * window act on the byte it names. Some styles also map a range of bus addresses straight onto
 * that storage. Writes to control registers run transfers to far devices at once, by DMA, an I2C
 * master or copy slots, so the result is ready for the next read. Registers are recognised by the
 * names that learn collects, so it has to run before the named ones do more than hold a value.
 */
#include "sim_processor.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>
#include <cstdio>

namespace {

// The page sits above the 32 address bits, so an address that runs over wraps within its page and
// never reaches the next one.
uint64_t key(uint32_t page, uint32_t addr)
{
    return (static_cast<uint64_t>(page) << 32) | addr;
}

// Puts the first byte in the highest place: 0x12 then 0x34 load as 0x1234. Bytes never stored
// count as 0 and are not created by looking.
uint32_t load(const std::map<uint64_t, uint8_t> &m, uint32_t page, uint32_t addr, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t k = 0; k < bytes; ++k) {
        auto it = m.find(key(page, addr + k));
        v = (v << 8) | (it == m.end() ? 0u : it->second);
    }
    return v;
}

// The mirror of load, so a value can be stored at one width and read back at another: 0x1234 in
// two bytes puts 0x12 at addr and 0x34 after it.
void store(std::map<uint64_t, uint8_t> &m, uint32_t page, uint32_t addr, uint32_t bytes, uint32_t value)
{
    for (uint32_t k = 0; k < bytes; ++k)
        m[key(page, addr + k)] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - k)));
}

const char *const kLearned[] = {
    "MCU_ADDRESS",        "PHYSICAL_ADDR_ACCESS",       "LOGICAL_ADDRESS_ACCESS",   "PHYSICAL_ADDRESS_ACCESS",
    "ACCESS_CTL_STAT",    "ADVANCED_BASE",              "MCU_DATA_0",               "MCU_VARIABLE_DATA0",
    "DMA_SRC",            "DMA_DST",                    "DMA_SIZE",                 "DMA_CTRL",
    "FW_REVISION_NUMBER", "I2C_MASTER_STATUS",          "I2C_MASTER_CONTROL",       "TXBUFFER_TOTAL_BYTE_COUNT",
    "TXBUFFER_DATA_REGISTER_0", "RXBUFFER_DATA_REGISTER_1", "STANDBY_CONTROL_AND_STATUS",
};

std::string slot_name(int k, const char *what)
{
    char name[64];
    snprintf(name, sizeof name, "CAM_ADAPT_GPR_%d_%s", k, what);
    return name;
}

// Bytes of consecutive far registers from `addr` on, most significant first.
std::vector<uint32_t> far_bytes(const SimFarDevice &d, uint32_t addr, uint32_t n)
{
    std::vector<uint32_t> out;
    // With 16-bit data and 16-bit addresses the far registers are two addresses apart, otherwise
    // one. Three bytes from 0x3000 then take both bytes of 0x3000 and the high byte of 0x3002. The
    // data size must be at least 8 bits, or the loop gains no bytes and never ends.
    uint32_t per = d.ds / 8, inc = d.ds == 8 ? 1 : (d.as == 16 ? 2 : 1);
    for (uint32_t r = addr; out.size() < n; r += inc) {
        auto it = d.regs.find(r);
        uint32_t v = it == d.regs.end() ? 0 : it->second;
        for (uint32_t k = per; k > 0 && out.size() < n; --k)
            out.push_back((v >> (8 * (k - 1))) & 0xFF);
    }
    return out;
}

// Packs bytes the way far_bytes unpacks them. A last byte without a partner becomes the low byte
// of its register: a lone 0x12 on a 16-bit device stores 0x0012. Each register stored is also
// noted in writes.
void far_store(SimFarDevice &d, uint32_t addr, const std::vector<uint32_t> &bytes)
{
    uint32_t per = d.ds / 8, inc = d.ds == 8 ? 1 : (d.as == 16 ? 2 : 1);
    for (size_t i = 0; i < bytes.size(); addr += inc) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < per && i < bytes.size(); ++k, ++i)
            v = (v << 8) | bytes[i];
        d.regs[addr] = v;
        d.writes.push_back({addr, v});
    }
}

} // namespace

uint32_t SimProcessor::var(uint32_t driver, uint32_t offset, uint32_t bytes) const
{
    return load(vars, driver, offset, bytes);
}

void SimProcessor::setVar(uint32_t driver, uint32_t offset, uint32_t bytes, uint32_t value)
{
    store(vars, driver, offset, bytes, value);
}

uint32_t SimProcessor::memory(uint32_t page, uint32_t addr, uint32_t bytes) const
{
    return load(mem, page, addr, bytes);
}

void SimProcessor::setMemory(uint32_t page, uint32_t addr, uint32_t bytes, uint32_t value)
{
    store(mem, page, addr, bytes, value);
}

uint32_t SimProcessor::step(uint32_t bits) const
{
    // inc16 is the address distance of 16 bits of data. With inc16 = 2, values of 8, 16 and 32
    // bits lie 1, 2 and 4 apart; with inc16 = 1 the 8-bit result would be 0 and is raised to 1,
    // which also keeps the divisions by step valid.
    uint32_t s = inc16 * bits / 16;
    return s ? s : 1;
}

namespace {

// Works on the simulator through a pointer, which is why its const methods can still change
// registers, memory and far devices.
struct Access {
    SimProcessor *sim;

    // A name that was not learned matches no address, so the behaviour tied to it stays off.
    bool is(uint32_t addr, const char *name) const { return sim->has(name) && sim->at(name) == addr; }
    bool isStr(uint32_t addr, const std::string &name) const { return is(addr, name.c_str()); }

    // Picks out the writes that the address fault counters of write apply to.
    bool addressing(uint32_t addr) const
    {
        for (const char *n : {"MCU_ADDRESS", "PHYSICAL_ADDR_ACCESS", "LOGICAL_ADDRESS_ACCESS",
                              "PHYSICAL_ADDRESS_ACCESS", "ACCESS_CTL_STAT", "ADVANCED_BASE"})
            if (is(addr, n))
                return true;
        return false;
    }

    const char *dataName() const
    {
        return sim->style == 54 || sim->style == 55 ? "MCU_VARIABLE_DATA0" : "MCU_DATA_0";
    }

    bool inDataWindow(uint32_t addr) const
    {
        if (!sim->has(dataName()))
            return false;
        uint32_t d = sim->at(dataName());
        // With inc16 = 2 the window spans 16 addresses, enough for eight 16-bit values.
        return addr >= d && addr < d + 16 * sim->step(8);
    }

    // Named registers at 0x8000 and above keep their own meaning; without the known test this
    // range would swallow them.
    bool inDirect55(uint32_t addr) const { return sim->style == 55 && addr >= 0x8000 && !known(addr); }
    bool inDirect71(uint32_t addr) const { return sim->style == 71 && addr >= 0xE000 && addr <= 0xEFFF; }
    bool known(uint32_t addr) const
    {
        for (const auto &n : sim->names)
            if (n.second == addr)
                return true;
        return false;
    }

    // The byte the latched address names, as (page, address) of vars or mem.
    std::map<uint64_t, uint8_t> &target(uint32_t *page, uint32_t *addr) const
    {
        // A variable address holds a driver page and an offset: 8 offset bits in style 16, 10 in
        // the others. Latched 0x8C05 outside style 16 gives page 3, offset 5; bit 15 falls outside
        // the masks because it is the single-byte flag. A memory address has only 15 bits here, so
        // a15 supplies the top one except in style 16, and region serves as the page in styles 54
        // and 55.
        uint32_t v = sim->latched;
        bool s16 = sim->style == 16;
        if (sim->logical) {
            *page = s16 ? (v >> 8) & 0x1F : (v >> 10) & 0x1F;
            *addr = s16 ? v & 0xFF : v & 0x3FF;
            return sim->vars;
        }
        *page = sim->style == 54 || sim->style == 55 ? sim->region : 0;
        *addr = s16 ? v & 0x7FFF : (v & 0x7FFF) | (sim->a15 << 15);
        return sim->mem;
    }

    std::map<uint64_t, uint8_t> &direct55(uint32_t bus, uint32_t *page, uint32_t *addr) const
    {
        // The bus address itself takes the place of the latched one, while the last addressing
        // write still decides between variables and memory. Bus 0x9234 in memory mode means
        // 0x1234, or 0x9234 when a15 is set.
        if (sim->logical) {
            *page = (bus >> 10) & 0x1F;
            *addr = bus & 0x3FF;
            return sim->vars;
        }
        *page = sim->region;
        *addr = (bus & 0x7FFF) | (sim->a15 << 15);
        return sim->mem;
    }

    uint32_t direct55Load(uint32_t bus, uint32_t bits) const
    {
        uint32_t page = 0, addr = 0;
        std::map<uint64_t, uint8_t> &m = direct55(bus, &page, &addr);
        return load(m, page, addr, bits / 8);
    }

    // Bit 15 of the latched address asks for one byte, though the bus value is wider. Only the
    // first value of the window is treated so; later ones are read and written at full width.
    bool byteSingle(uint32_t bits, uint32_t j) const { return (sim->latched & 0x8000) && bits >= 16 && j == 0; }

    uint32_t windowRead(uint32_t bus, uint32_t bits) const
    {
        // j is the byte offset from the latched address. With inc16 = 2, a 16-bit read 4 addresses
        // into the window starts at byte 4; with inc16 = 1, one 3 addresses in starts at byte 6.
        uint32_t j = (bus - sim->at(dataName())) / sim->step(bits) * (bits / 8), page = 0, addr = 0;
        std::map<uint64_t, uint8_t> &m = target(&page, &addr);
        if (byteSingle(bits, j)) {
            uint32_t b = load(m, page, addr, 1);
            // A single byte 0xAB appears as 0xAB00 in styles 54 and 55 and as 0x00AB in the
            // others; windowWrite takes it from the same place.
            return sim->style == 54 || sim->style == 55 ? b << 8 : b;
        }
        return load(m, page, addr + j, bits / 8);
    }

    void windowWrite(uint32_t bus, uint32_t bits, uint32_t value) const
    {
        uint32_t j = (bus - sim->at(dataName())) / sim->step(bits) * (bits / 8), page = 0, addr = 0;
        std::map<uint64_t, uint8_t> &m = target(&page, &addr);
        if (byteSingle(bits, j))
            store(m, page, addr, 1, sim->style == 54 || sim->style == 55 ? value >> 8 : value);
        else
            store(m, page, addr + j, bits / 8, value);
    }

    // The firmware's bus scan, started through its command block in memory.
    void scanCommands() const
    {
        // The result replaces the command in the same word, 0 for a device found and 0x10 for
        // none, so the scan runs once per command. The ship address must be in place first, since
        // the write that completes the command starts it.
        if (load(sim->mem, 0, 0x94002, 2) == 0x11) {
            uint32_t ship = load(sim->mem, 0, 0x94006, 2);
            ++sim->farTransfers;
            store(sim->mem, 0, 0x94002, 2, sim->far.count(ship) ? 0 : 0x10);
        }
        // Here the command word is cleared and the result goes into the word after it, 0 for found
        // and 8 for none.
        if (load(sim->mem, 0, 0x290000, 4) == 1) {
            uint32_t ship = load(sim->mem, 0, 0x290008, 4);
            ++sim->farTransfers;
            store(sim->mem, 0, 0x290000, 4, 0);
            store(sim->mem, 0, 0x290004, 4, sim->far.count(ship) ? 0 : 8);
        }
    }

    void runDma(uint32_t ctrl) const
    {
        auto &r = sim->regs;
        uint32_t n = r[sim->at("DMA_SIZE")];
        ++sim->farTransfers;
        if (ctrl == 0x32) {
            // The command word carries the ship address in bits 16 to 23 and the far register
            // below: 0x00903012 means register 0x3012 of device 0x90. A missing device reads as
            // zeros.
            uint32_t cmd = r[sim->at("DMA_SRC")], ship = (cmd >> 16) & 0xFF;
            auto dev = sim->far.find(ship);
            std::vector<uint32_t> b = dev == sim->far.end() ? std::vector<uint32_t>(2, 0)
                                                            : far_bytes(dev->second, cmd & 0xFFFF, n);
            // Makes b[0] and b[1] valid even when fewer than two bytes were asked for.
            b.resize(2, 0);
            // Data sit at the top of the result: 0x12, 0x34 give 0x12340000. A single byte 0xAB
            // gives 0xAB000000, or 0x00AB0000 for sensor type 71 up to firmware revision 76.
            bool low = sim->sensorType == 71 && sim->fwRevision <= 76;
            r[sim->at("DMA_DST")] = n == 2 ? (b[0] << 24) | (b[1] << 16) : (low ? b[0] << 16 : b[0] << 24);
        } else if (ctrl == 0x301) {
            // For a write the roles swap: the destination register holds the command word and the
            // source register the data, in its low bits. Without a device the data are dropped.
            uint32_t cmd = r[sim->at("DMA_DST")], v = r[sim->at("DMA_SRC")];
            auto dev = sim->far.find((cmd >> 16) & 0xFF);
            if (dev != sim->far.end())
                far_store(dev->second, cmd & 0xFFFF,
                          n == 2 ? std::vector<uint32_t>{(v >> 8) & 0xFF, v & 0xFF} : std::vector<uint32_t>{v & 0xFF});
        }
    }

    std::vector<uint32_t> txBytes() const
    {
        // The count register holds the length less one, and each buffer register holds two bytes,
        // low byte first. A count of 2 thus takes two registers and drops the fourth byte.
        uint32_t len = sim->regs[sim->at("TXBUFFER_TOTAL_BYTE_COUNT")] + 1;
        std::vector<uint32_t> b;
        for (uint32_t k = 0; b.size() < len; ++k) {
            uint32_t w = sim->regs[sim->at("TXBUFFER_DATA_REGISTER_0") + k * sim->inc16];
            b.push_back(w & 0xFF);
            b.push_back((w >> 8) & 0xFF);
        }
        b.resize(len);
        return b;
    }

    void runI2c() const
    {
        std::vector<uint32_t> b = txBytes(), rx;
        uint32_t pointer = 0;
        bool nack = false;
        ++sim->farTransfers;
        // The buffer is a chain of segments, each a device byte, a control byte and, for writes,
        // the bytes sent. In 0x90 0x01 0x30 0x12 0x91 0x01, with 16-bit far addresses, the first
        // segment only sets the pointer to 0x3012 and the second reads two bytes from there.
        for (size_t pos = 0; pos + 1 < b.size();) {
            uint32_t dev = b[pos], ctl = b[pos + 1];
            auto far = sim->far.find(dev & 0xFE);
            // One missing device marks the whole run as NACK, but the remaining segments are still
            // carried out.
            nack = nack || far == sim->far.end();
            if (dev & 1) {
                if (far != sim->far.end()) {
                    std::vector<uint32_t> got = far_bytes(far->second, pointer, ctl + 1);
                    rx.insert(rx.end(), got.begin(), got.end());
                }
                pos += 2;
                continue;
            }
            size_t n = (ctl & 0x7F) + 1, asb = far == sim->far.end() ? 1 : far->second.as / 8;
            pointer = 0;
            for (size_t k = 0; k < asb && pos + 2 + k < b.size(); ++k)
                pointer = (pointer << 8) | b[pos + 2 + k];
            if (far != sim->far.end() && n > asb)
                far_store(far->second, pointer,
                          std::vector<uint32_t>(b.begin() + static_cast<long>(pos + 2 + asb),
                                                b.begin() + static_cast<long>(std::min(pos + 2 + n, b.size()))));
            pos += 2 + n;
        }
        // Received bytes are packed low byte first, so 0x12, 0x34 end up as 0x3412; an odd last
        // byte gets a zero above it.
        for (size_t k = 0; k < rx.size(); k += 2)
            sim->regs[sim->at("RXBUFFER_DATA_REGISTER_1") + static_cast<uint32_t>(k / 2) * sim->inc16] =
                rx[k] | ((k + 1 < rx.size() ? rx[k + 1] : 0) << 8);
        // Bit 0 reports completion and bit 2 a NACK.
        sim->regs[sim->at("I2C_MASTER_STATUS")] = 1 | (nack ? 4 : 0);
    }

    bool runSlot(uint32_t addr, uint32_t value) const
    {
        for (int k = 0; k < 8; ++k) {
            if (!isStr(addr, slot_name(k, "GPR_CONTROL")))
                continue;
            auto &r = sim->regs;
            r[addr] = value;
            uint32_t farAddr = r[sim->at(slot_name(k, "ADDRESS").c_str())];
            SimFarDevice &d = sim->far[sim->copyShip];
            // The low three bits select the action: 4 copies the far register into the slot's
            // value register, 5 copies the other way. Clearing them afterwards shows the slot as
            // finished. Any other code is just stored.
            if ((value & 7) == 4) {
                ++sim->farTransfers;
                r[sim->at(slot_name(k, "VALUE_ABOVE_TH").c_str())] = d.regs[farAddr];
                r[addr] = value & ~7u;
            } else if ((value & 7) == 5) {
                ++sim->farTransfers;
                d.regs[farAddr] = r[sim->at(slot_name(k, "VALUE_ABOVE_TH").c_str())];
                d.writes.push_back({farAddr, d.regs[farAddr]});
                r[addr] = value & ~7u;
            }
            return true;
        }
        return false;
    }

    bool slotBusy(uint32_t addr) const
    {
        // Bit k of busySlots holds slot k busy; stuckBusy holds all eight.
        for (int k = 0; k < 8; ++k)
            if (isStr(addr, slot_name(k, "GPR_CONTROL")))
                return sim->stuckBusy || ((sim->busySlots >> k) & 1);
        return false;
    }

    void registerWritten(uint32_t addr, uint32_t v) const
    {
        int s = sim->style;
        // Which register latches, and whether it names a variable or memory, depends on the style.
        // Style 16 has one register for both and tells them apart by bits 13 and 14: 0xA305 has
        // bit 13 set and is a variable, 0x0305 is memory.
        if ((s == 16 && is(addr, "MCU_ADDRESS")) || (s == 44 && is(addr, "MCU_ADDRESS")) ||
            ((s == 54 || s == 55) && is(addr, "LOGICAL_ADDRESS_ACCESS"))) {
            sim->latched = v;
            sim->logical = s != 16 || ((v >> 13) & 3) != 0;
        } else if ((s == 44 && is(addr, "PHYSICAL_ADDR_ACCESS")) ||
                   ((s == 54 || s == 55) && is(addr, "PHYSICAL_ADDRESS_ACCESS"))) {
            sim->latched = v;
            sim->logical = false;
        } else if (is(addr, "ACCESS_CTL_STAT")) {
            // Changes the region and top address bit but neither the latched address nor its mode:
            // 0x81 sets region 2 and a15 = 1.
            sim->region = (v >> 6) & 3;
            sim->a15 = v & 1;
        } else if (is(addr, "ADVANCED_BASE")) {
            sim->base = v;
        } else if (is(addr, "DMA_CTRL") && !sim->stuckBusy) {
            runDma(v);
        } else if (is(addr, "I2C_MASTER_CONTROL") && v == 1 && !sim->stuckBusy) {
            runI2c();
        }
    }
};

} // namespace

int SimProcessor::write(uint32_t addr, uint32_t bits, uint32_t value)
{
    Access a{this};
    // This fault returns before anything changes, so the previously latched address stays in
    // force.
    if (a.addressing(addr) && failAddressWrites > 0) {
        --failAddressWrites;
        return 13;
    }
    // Here the write takes effect in full and only the answer reports failure, so a caller that
    // repeats it meets the new state.
    const bool ackLost = a.addressing(addr) && lostAckAddressWrites > 0;
    if (ackLost)
        --lostAckAddressWrites;
    uint32_t page = 0, at = 0;
    if (a.inDataWindow(addr)) {
        a.windowWrite(addr, bits, value);
    } else if (a.inDirect55(addr)) {
        std::map<uint64_t, uint8_t> &m = a.direct55(addr, &page, &at);
        store(m, page, at, bits / 8, value);
    } else if (a.inDirect71(addr)) {
        // The window shows 4096 bytes from base: with base 0x94000, bus address 0xE002 reaches
        // memory 0x94002, a command word of scanCommands.
        store(mem, 0, base + (addr & 0xFFF), bits / 8, value);
    } else if (!a.slotBusy(addr) && a.runSlot(addr, value)) {
        // A busy slot does not get here: its control value is stored below without starting a
        // copy.
        return 0;
    } else {
        regs[addr] = value;
        a.registerWritten(addr, value);
    }
    // Runs after memory may have changed, whichever window the bytes came through.
    a.scanCommands();
    return ackLost ? 13 : 0;
}

int SimProcessor::read(uint32_t addr, uint32_t bits, uint32_t *value)
{
    auto fail = failReads.find(addr);
    // Each read of the address uses up one queued code, and 0 lets that read through: a queue of
    // 0, 0, 5 fails the third read with 5.
    if (fail != failReads.end() && !fail->second.empty()) {
        int rc = fail->second.front();
        fail->second.pop_front();
        if (rc != 0)
            return rc;
    }
    Access a{this};
    // The windows are tried first, then registers whose answer is made up from current state.
    // After 0x81 in memory mode the access register reads 0x85, as bit 2 reports that mode. While
    // stuckBusy is set, DMA reads busy and the I2C status reads not done, so polling sees no end.
    if (a.inDataWindow(addr))
        *value = a.windowRead(addr, bits);
    else if (a.inDirect55(addr))
        *value = a.direct55Load(addr, bits);
    else if (a.inDirect71(addr))
        *value = load(mem, 0, base + (addr & 0xFFF), bits / 8);
    else if (a.is(addr, "ACCESS_CTL_STAT"))
        *value = (logical ? 0 : 4) | (region << 6) | a15;
    else if (a.is(addr, "DMA_CTRL"))
        *value = stuckBusy ? 1 : 0;
    else if (a.is(addr, "I2C_MASTER_STATUS"))
        *value = stuckBusy ? 0 : (regs.count(addr) ? regs[addr] : 1);
    else if (a.is(addr, "FW_REVISION_NUMBER"))
        *value = fwRevision;
    else if (a.slotBusy(addr))
        *value = regs[addr] | 1;
    else
        *value = regs[addr];
    return 0;
}

void SimProcessor::learn(const _mi_sensor_t *sensor, uint32_t inc)
{
    sensorType = sensor->sensor_type;
    dataBits = sensor->reg_data_size ? sensor->reg_data_size : 16;
    // Converts the sensor's address increment to 16 bits of data: an increment of 1 with 8-bit
    // registers gives 2. With 32-bit registers it would round to 0, hence the minimum of 1.
    inc16 = std::max<uint32_t>(1, inc * 16 / dataBits);
    std::vector<std::string> wanted(std::begin(kLearned), std::end(kLearned));
    for (int k = 0; k < 8; ++k)
        for (const char *what : {"ADDRESS", "VALUE_ABOVE_TH", "GPR_CONTROL"})
            wanted.push_back(slot_name(k, what));
    for (const std::string &name : wanted)
        for (mi_u32 i = 0; i < sensor->num_regs; ++i) {
            const _mi_reg_data_t &reg = sensor->regs[i];
            if (osal_stricmp(reg.unique_desc, name.c_str()) != 0)
                continue;
            // Only the first register with a matching name counts. If it lies outside the plain
            // register space the name stays unlearned, since its address would not be a bus
            // address.
            if (!reg.addr_space_rec || reg.addr_space_rec->type == MI_REG_ADDR)
                names[name] = reg.reg_addr;
            break;
        }
}
