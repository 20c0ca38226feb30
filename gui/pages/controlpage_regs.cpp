// Register access of the control pages: through the host's slots when it
// fills them, else through the device library.
#include "controlpage.h"

#include "camera/sensor_state.h"
#include "camera/reg_helpers.h"
#include "camera/winport.h"
#include "devicelib/mi_access.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensor.h"
#include "devicelib/mi_sensorreg.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_stream.h"
#include "treepropertydlg.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// "REG:BF" → "REG"; other names unchanged.
std::string register_part(const char *name)
{
    // A null name becomes an empty string, so the callers that pass it on ask for a register with
    // no name instead of building a string from null.
    std::string reg = name ? name : "";
    const size_t colon = reg.find(':');
    if (colon != std::string::npos)
        reg.resize(colon);
    return reg;
}

// These bound the wait for a firmware command: ten polls with 10 ms between them block the calling
// thread for about 100 ms of sleep, plus the register reads.
const int kPolls = 10;
const unsigned kPollWaitMs = 10;

} // namespace

// Opens the host's access bracket, and must be paired with EndAccessRegs. The calls nest, since
// methods that hold the bracket call GetRegister and SetRegister, which open it again. No depth is
// kept here, so the host's hook runs at each level and not just at the outermost.
void ControlPage::BeginAccessRegs()
{
    if (m_pSensorState && m_pSensorState->BeginAccessRegs)
        m_pSensorState->BeginAccessRegs(m_pSensorState->pHostContext);
}

void ControlPage::EndAccessRegs()
{
    if (m_pSensorState && m_pSensorState->EndAccessRegs)
        m_pSensorState->EndAccessRegs(m_pSensorState->pHostContext);
}

// A bitfield written into the name, as in "REG:BF", wins over the bitfield argument. With neither,
// the register itself is looked up. A null name or a page without a camera answers false.
bool ControlPage::Exists(const char *name, const char *bitfield)
{
    if (!m_pCamera || !name)
        return false;
    const std::string reg = register_part(name);
    const char *colon = std::strchr(name, ':');
    if (colon)
        return mi_ExistsBitfield(m_pCamera, reg.c_str(), colon + 1) != 0;
    if (bitfield && *bitfield)
        return mi_ExistsBitfield(m_pCamera, reg.c_str(), bitfield) != 0;
    return mi_ExistsRegister(m_pCamera, reg.c_str()) != 0;
}

// Reads through the library's register cache for hosts without a GetRegister slot. An unknown
// register and a failed read both answer 0, so callers can't tell them from a register that holds
// 0.
unsigned ControlPage::readFallback(const char *name, bool cached)
{
    _mi_reg_data_t *reg = m_pCamera ? mi_FindRegister(m_pCamera, name) : nullptr;
    if (!reg)
        return 0;
    mi_u32 value = 0;
    if (mi_ReadSensorRegCache(m_pCamera, reg, cached ? 1 : 0, &value) != 0)
        value = 0;
    return value;
}

// The bitfield part of a name is dropped, so "REG:BF" reads the whole of REG. The name is cut
// before the bracket opens, and the single exit keeps the bracket balanced whichever way the value
// is read.
unsigned ControlPage::GetRegister(const char *name, bool cached)
{
    const std::string reg = register_part(name);
    BeginAccessRegs();
    unsigned value;
    if (m_pSensorState && m_pSensorState->GetRegister)
        value = m_pSensorState->GetRegister(m_pSensorState->pHostContext, reg.c_str(), cached ? 1 : 0);
    else
        value = readFallback(reg.c_str(), cached);
    EndAccessRegs();
    return value;
}

void ControlPage::SetRegister(const char *name, unsigned value)
{
    BeginAccessRegs();
    if (m_pSensorState && m_pSensorState->SetRegister)
        m_pSensorState->SetRegister(m_pSensorState->pHostContext, name, value);
    EndAccessRegs();
}

// Reads the whole register, then moves the field's bits down to bit 0. An empty bitfield name
// gives the whole register; a name the camera doesn't know gives 0, though the register has been
// read by then.
unsigned ControlPage::GetBitfield(const char *reg, const char *bitfield, bool cached)
{
    const unsigned value = GetRegister(reg, cached);
    if (!bitfield || !*bitfield)
        return value;
    const mi_bitfield_t *field = m_pCamera ? mi_FindBitfield(m_pCamera, register_part(reg).c_str(), bitfield) : nullptr;
    return field ? BitMaskAdjust(field->mask, value, false) : 0;
}

unsigned ControlPage::GetBitfield(const char *reg, unsigned mask, bool cached)
{
    return BitMaskAdjust(mask, GetRegister(reg, cached), false);
}

// Takes the default from the camera's register record, so the device is not accessed. Like the
// reads, it answers 0 for an unknown register or field.
unsigned ControlPage::GetBitfieldDefault(const char *reg, const char *bitfield)
{
    const std::string name = register_part(reg);
    const _mi_reg_data_t *record = m_pCamera ? mi_FindRegister(m_pCamera, name.c_str()) : nullptr;
    if (!record)
        return 0;
    if (!bitfield || !*bitfield)
        return record->default_val;
    const mi_bitfield_t *field = mi_FindBitfield(m_pCamera, name.c_str(), bitfield);
    return field ? BitMaskAdjust(field->mask, record->default_val, false) : 0;
}

// Looks for a bitfield whose mask equals the given one exactly, because the list route needs a
// field name and the caller has only a mask. The first match decides the answer. False tells
// SetBitfield that nothing was handed over and that it must merge the value itself.
bool ControlPage::setBitfieldThroughList(const std::string &reg, unsigned mask, unsigned value)
{
    const _mi_reg_data_t *record =
        m_pCamera && mi_ExistsRegister(m_pCamera, reg.c_str()) ? mi_FindRegister(m_pCamera, reg.c_str()) : nullptr;
    for (mi_u32 i = 0; record && i < record->num_bitfields; ++i) {
        if (record->bitfields[i].mask != mask)
            continue;
        BeginAccessRegs();
        const bool handed = SetBitfieldThroughList(m_pSensorState, reg.c_str(), record->bitfields[i].name, value);
        EndAccessRegs();
        return handed;
    }
    return false;
}

void ControlPage::SetBitfield(const char *reg, unsigned mask, unsigned value)
{
    // A zero mask stands for the whole register, the same convention as an empty bitfield name in
    // the overload below.
    if (mask == 0) {
        SetRegister(reg, value);
        return;
    }
    if (setBitfieldThroughList(register_part(reg), mask, value))
        return;
    // A host that takes whole registers only is handed the merged value,
    // which it writes with the field alone in it.
    const bool cached = m_pCamera && m_pCamera->sensor && m_pCamera->sensor->reg_addr_size == 8;
    // The neighbouring bits come from this read. With old 0x1234, mask 0x00F0 and value 5, the
    // merge below keeps 0x1204, adds 0x0050 and writes 0x1254. The old value may come from the
    // cache only where register addresses have size 8.
    const unsigned old = GetRegister(reg, cached);
    const std::string name = register_part(reg);
    const _mi_reg_data_t *record =
        m_pCamera && mi_ExistsRegister(m_pCamera, name.c_str()) ? mi_FindRegister(m_pCamera, name.c_str()) : nullptr;
    // Opened past the bracket, whose host may turn the window's events.
    BeginAccessRegs();
    {
        // The inner block ends this scope right after the write and before the bracket closes, so
        // a later write does not fall under it. Without a register record the mask passed is 0.
        const mi_field_write_scope_t field(m_pCamera, record, record ? mask : 0, cached ? 1 : 0);
        SetRegister(reg, (old & ~mask) | BitMaskAdjust(mask, value, true));
    }
    EndAccessRegs();
}

void ControlPage::SetBitfield(const char *reg, const char *bitfield, unsigned value)
{
    if (!bitfield || !*bitfield) {
        SetRegister(reg, value);
        return;
    }
    const mi_bitfield_t *field = m_pCamera ? mi_FindBitfield(m_pCamera, register_part(reg).c_str(), bitfield) : nullptr;
    // An unknown field writes nothing. A field with an empty mask is held back too, since the mask
    // overload would take 0 as the whole register and overwrite it.
    if (field && field->mask)
        SetBitfield(reg, field->mask, value);
}

// Writes the entries one by one in list order, so a later entry for the same register builds on
// the earlier one. An entry with an empty bitfield name sets the whole register. It opens no sync
// of its own; CommitRegList wraps it in one.
void ControlPage::SetRegisterValues(mi_regList_t *list)
{
    for (mi_u32 i = 0; list && i < list->count; ++i) {
        const mi_regListEntry_t &entry = list->items[i];
        if (entry.bitfield_name[0])
            SetBitfield(entry.reg_name, entry.bitfield_name, entry.value);
        else
            SetRegister(entry.reg_name, entry.value);
    }
}

void ControlPage::CommitRegList(mi_regList_t *list)
{
    if (!list || list->count == 0)
        return;
    // The access bracket encloses the sync, so the write that ends the sync still happens while
    // the host grants access. Keep the two pairs nested in this order.
    BeginAccessRegs();
    Sync(true);
    SetRegisterValues(list);
    Sync(false);
    EndAccessRegs();
}

void ControlPage::SetRegisterList(mi_regList_t *list)
{
    if (!list || list->count == 0)
        return;
    // A host with its own list slot gets the list in one call, without a Sync from here. Otherwise
    // the entries are written singly between Sync calls.
    if (!m_pSensorState || !m_pSensorState->SetRegisterList) {
        CommitRegList(list);
        return;
    }
    BeginAccessRegs();
    m_pSensorState->SetRegisterList(m_pSensorState->pHostContext, list);
    EndAccessRegs();
}

// The device library counts sizes in units of the addressed space's data
// width where it knows one.
int ControlPage::sizeUnits(int type, int bits) const
{
    // Types 0, 4 and 7 take the data width of the sensor or of one of its two far sensors; other
    // types have no known width and count in bytes. For 32 bits, a 16-bit data width gives 2
    // units, while the byte count gives 4. Bytes are rounded up, so 12 bits take 2.
    const _mi_sensor_t *sensor = m_pCamera ? m_pCamera->sensor : nullptr;
    if (sensor && type == 4)
        sensor = sensor->far1_sensor;
    else if (sensor && type == 7)
        sensor = sensor->far2_sensor;
    else if (type != 0)
        sensor = nullptr;
    if (sensor && sensor->reg_data_size > 0)
        return bits / static_cast<int>(sensor->reg_data_size);
    return (bits + 7) / 8;
}

// The host is given the size in bits, the library in the units of sizeUnits. As with named
// registers, a failed read or a missing camera answers 0.
unsigned ControlPage::GetRegisterAddr(int type, int space, unsigned address, int bits, bool cached)
{
    if (m_pSensorState && m_pSensorState->GetRegisterAddr)
        return m_pSensorState->GetRegisterAddr(m_pSensorState->pHostContext, type, space, address, bits,
                                               cached ? 1 : 0);
    if (!m_pCamera)
        return 0;
    // The cache switch holds for this read only, on this thread only.
    mi_reg_cache_scope_t mode(cached ? 1 : 0);
    mi_u32 value = 0;
    if (mi_ReadSensorRegAddr(m_pCamera, type, space, address, sizeUnits(type, bits), &value) != 0)
        value = 0;
    return value;
}

void ControlPage::SetRegisterAddr(int type, int space, unsigned address, int bits, unsigned value)
{
    if (m_pSensorState && m_pSensorState->SetRegisterAddr)
        m_pSensorState->SetRegisterAddr(m_pSensorState->pHostContext, type, space, address, bits, value);
    else if (m_pCamera)
        mi_WriteSensorRegAddr(m_pCamera, type, space, address, sizeUnits(type, bits), value);
}

// The library's burst call takes neither a type nor a size, so without the host's slot only type 0
// is written, and only for a positive count.
void ControlPage::SetRegBurstAddr(int type, int space, unsigned address, int bits, unsigned *values, int count)
{
    if (m_pSensorState && m_pSensorState->SetRegBurstAddr)
        m_pSensorState->SetRegBurstAddr(m_pSensorState->pHostContext, type, space, address, bits, values, count);
    else if (m_pCamera && type == 0 && count > 0)
        mi_writeSensorRegisters(m_pCamera, space, address, count, values);
}

bool ControlPage::RegisterOfInterest(const char *reg)
{
    if (!Exists(reg) || !m_pSensorState || !m_pSensorState->RegisterOfInterest)
        return false;
    return m_pSensorState->RegisterOfInterest(m_pSensorState->pHostContext, reg, nullptr) != 0;
}

// Existence is checked first, so the host is never asked about a field the camera doesn't have.
// Without the host's slot nothing is of interest.
bool ControlPage::BitfieldOfInterest(const char *reg, const char *bitfield)
{
    if (!Exists(reg, bitfield) || !m_pSensorState || !m_pSensorState->RegisterOfInterest)
        return false;
    return m_pSensorState->RegisterOfInterest(m_pSensorState->pHostContext, reg, bitfield) != 0;
}

void ControlPage::Refresh(bool invalidateCache)
{
    // The cache is dropped before the page reloads, so that cached reads made by OnSetActive can't
    // return values from before the refresh.
    if (invalidateCache && m_pCamera)
        mi_InvalidateRegCache(m_pCamera);
    BeginAccessRegs();
    OnSetActive();
    EndAccessRegs();
}

// ---- synchronised writes, firmware and monitors ------------------------------------

int ControlPage::Sync(bool begin)
{
    // Counts nested requests, so that only the outermost pair reaches the device. If a caller
    // already holds a sync, CommitRegList moves the count from 1 to 2 and back without a
    // misc_sync, and the outer end, from 1 to 0, releases it. Each begin needs its end, or the
    // sync stays on.
    m_nSync += begin ? 1 : -1;
    Q_ASSERT(m_nSync >= 0 && m_nSync <= 10);
    if (begin && m_nSync == 1)
        misc_sync(m_pCamera, 1, nullptr);
    else if (!begin && m_nSync == 0)
        misc_sync(m_pCamera, 0, nullptr);
    return m_nSync;
}

// Each command has its own bit, written together with bit 15: command 2 writes 0x8004. The poll
// waits for the command's bit to clear, then the last value read decides. Bit 15 still set answers
// 0; otherwise command 2 answers the error code register, and other commands answer -1.
int ControlPage::commandByBits(unsigned command)
{
    const unsigned mask = 1u << (command % 32);
    SetRegister("COMMAND_REGISTER", mask | 0x8000);
    unsigned value = 0;
    for (int poll = 0; poll < kPolls; ++poll) {
        // Polls must bypass the cache, or the loop would see the value just written and not the
        // device's change.
        value = GetRegister("COMMAND_REGISTER", false);
        if (!(value & mask))
            break;
        Sleep(kPollWaitMs);
    }
    if (value & 0x8000)
        return 0;
    return command == 2 ? static_cast<int>(GetRegister("SEQ_ERROR_CODE", false)) : -1;
}

// Writes the command number itself and waits while DOORBELL reads 1. The answer is what
// HOST_COMMAND then holds. That last read may use the cache, since the poll before it read the
// same register uncached.
int ControlPage::commandByDoorbell(unsigned command)
{
    SetRegister("COMMAND_REGISTER", command);
    for (int poll = 0; poll < kPolls; ++poll) {
        if (GetBitfield("COMMAND_REGISTER", "DOORBELL", false) != 1)
            break;
        Sleep(kPollWaitMs);
    }
    return static_cast<int>(GetBitfield("COMMAND_REGISTER", "HOST_COMMAND", true));
}

int ControlPage::SendCommand(unsigned command)
{
    // One bracket spans the write, the polls and the answer, with those of the single accesses
    // nested inside. The part number picks the protocol.
    BeginAccessRegs();
    const unsigned part = partId();
    const int answer = (part == 61 || part == 72 || part == 76) ? commandByBits(command) : commandByDoorbell(command);
    EndAccessRegs();
    return answer;
}

int ControlPage::SendCommand(unsigned command, unsigned argument, unsigned char *data, unsigned dataLength,
                             unsigned char *buffer, unsigned *bufferLength)
{
    // This form goes only through the host. Without its slot the answer is 0, which looks the same
    // as a command whose result is 0.
    if (!m_pSensorState || !m_pSensorState->SendCommand)
        return 0;
    unsigned result = 0;
    m_pSensorState->SendCommand(m_pSensorState->pHostContext, command, argument, data, &result, dataLength, buffer,
                                bufferLength);
    return static_cast<int>(result);
}

// Monitors whole registers: a bitfield in the name is dropped. The dialog gets the cached value to
// start with. True means that the register exists, even when there is no dialog to show it.
bool ControlPage::MonitorAdd(const char *name, int id)
{
    const std::string reg = register_part(name);
    if (!m_pCamera || !mi_ExistsRegister(m_pCamera, reg.c_str()))
        return false;
    const unsigned value = GetRegister(reg.c_str(), true);
    if (m_pDialog)
        m_pDialog->MonitorAdd(m_pCamera, reg.c_str(), value, this, id);
    return true;
}

void ControlPage::MonitorRecord(const mi_shared_t<double> *value, int id)
{
    if (m_pDialog)
        m_pDialog->MonitorRecord(value, this, id);
}

namespace {

// Offsets count bytes while each pool register holds two, so offsets 4 and 5 both name
// CMD_HANDLER_PARAMS_POOL_2.
std::string pool_word(int offset)
{
    char name[64];
    std::snprintf(name, sizeof name, "CMD_HANDLER_PARAMS_POOL_%d", offset / 2);
    return name;
}

} // namespace

void ControlPage::SetParamWord(int offset, unsigned value)
{
    SetRegister(pool_word(offset).c_str(), value & 0xFFFF);
}

// The high word goes first. At offset 4, 0x12345678 puts 0x1234 in pool word 2 and 0x5678 in word
// 3. The offset should be even, as the halves fill whole words.
void ControlPage::SetParamLong(int offset, unsigned value)
{
    SetRegister(pool_word(offset).c_str(), value >> 16);
    SetRegister(pool_word(offset + 2).c_str(), value & 0xFFFF);
}

// An even offset is the high byte of its word, an odd one the low byte. With 0x1234 in the word,
// writing 0xAB at offset 4 gives 0xAB34, and at offset 5 gives 0x12AB. The other byte is taken
// from a cached read.
void ControlPage::SetParamByte(int offset, unsigned value)
{
    const std::string word = pool_word(offset);
    const unsigned old = GetRegister(word.c_str(), true);
    const unsigned next = (offset & 1) ? (old & 0xFF00) | (value & 0xFF) : (old & 0x00FF) | ((value & 0xFF) << 8);
    SetRegister(word.c_str(), next);
}

unsigned ControlPage::GetParamWord(int offset, bool cached)
{
    return GetRegister(pool_word(offset).c_str(), cached);
}

// Puts the two words together in the order SetParamLong stores them, using two separate reads.
unsigned ControlPage::GetParamLong(int offset, bool cached)
{
    return (GetParamWord(offset, cached) << 16) | GetParamWord(offset + 2, cached);
}

unsigned ControlPage::GetParamByte(int offset, bool cached)
{
    const unsigned word = GetParamWord(offset, cached);
    return (offset & 1) ? word & 0xFF : (word >> 8) & 0xFF;
}
