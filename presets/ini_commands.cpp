// The register commands: sensor registers by address and by name, firmware
// variables, processor memory, indirect and far registers, raw serial-bus
// writes, the sensor's base address and the sensor clock. A bad line is
// reported and writes nothing; a line that reached its write answers 256.
#include "inifile.h"
#include "ini_device.h"
#include "ini_fieldvalue.h"
#include "ini_text.h"

#include "camera/reg_helpers.h"
#include "camera/sensor_state.h"
#include "camera/value_text.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_identify.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_mcustyle.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"

#include <cstdio>
#include <vector>

namespace {

using Str = CStdStr<char>;
using ini_text::Fields;
using ini_text::split;

// An empty list passes, so the caller checks the field count before it relies on the answer.
bool all_valid(const Fields &fields)
{
    for (const Str &f : fields)
        if (!ValidValue(f.c_str()))
            return false;
    return true;
}

// Does no checking of its own: a field that has to be refused when it is not a number must pass
// ValidValue or all_valid first.
unsigned num(const Str &field)
{
    return static_cast<unsigned>(Str2Int(field.c_str()));
}

// Gives bits. Any key not listed here, KEY_SFR, KEY_VAR and KEY_MEM among them, counts as 16.
// key_bytes in ini_convert.cpp makes the same choice in bytes, so a new width key has to go into
// both.
int key_width(TKey key)
{
    if (key == KEY_VAR8 || key == KEY_MEM8 || key == KEY_SFR8)
        return 8;
    return key == KEY_VAR32 || key == KEY_MEM32 ? 32 : 16;
}

// Type and page must both match one entry. A null sensor, or a list without spaces, skips the loop
// and gives false.
bool far_space(const _mi_sensor_t *sensor, int type, unsigned page)
{
    const _mi_addr_space_list_t *list = sensor ? sensor->addr_spaces : nullptr;
    for (mi_u32 i = 0; list && list->spaces && i < list->num_spaces; ++i)
        if (list->spaces[i].type == static_cast<mi_u32>(type) && list->spaces[i].value == page)
            return true;
    return false;
}

// {page, address, mask, value, masked}: the numbers of a register line.
struct RegLine {
    unsigned page = 0, address = 0, mask = 0, value = 0;
    // Kept apart from the mask because a mask of 0 can be written on the line: the mask is 0 both
    // then and when the line has none.
    bool masked = false;
};

// address[, mask], value after the fields already taken.
RegLine tail_of(const Fields &f, size_t first, unsigned page)
{
    RegLine r;
    r.page = page;
    r.address = num(f[first]);
    // Two fields from `first` on are address and value; a third puts the mask between them. With
    // first = 1, "2, 0x20, 0xF0, 3" has 4 > 3 fields, so the mask is 0xF0 and the value 3; "2,
    // 0x20, 3" is unmasked.
    r.masked = f.size() > first + 2;
    r.mask = r.masked ? num(f[first + 1]) : 0;
    r.value = num(f.back());
    return r;
}

} // namespace

// `reg` must not be null, since both the read and the write go by its unique_desc. Without a mask
// the value replaces the whole register; with one the register is read first, and a failed read
// returns its error before anything is written.
int CIniFile::WriteMasked(_mi_reg_data_t *reg, bool masked, unsigned mask, unsigned value, bool useCache)
{
    if (!masked)
        return SetRegister(reg->unique_desc, value);
    unsigned old = 0;
    int result = ReadName(reg->unique_desc, useCache, &old);
    // A failed read gives 0: merging the field into it would clear the
    // register's other bits on the device.
    if (result != MI_CAMERA_SUCCESS) {
        LogDeviceError(reg->unique_desc, result);
        return result;
    }
    // The field goes in alone, whoever takes the write: another thread may
    // have written the register's other bits since the read.
    const mi_field_write_scope_t field(m_pCamera, reg, mask, useCache ? 1 : 0);
    // With old = 0x1234, mask 0x0F00 and value 3 the kept bits are 0x1034 and the placed field is
    // 0x0300, so 0x1334 is written. The scope object above is a named local so that it still
    // exists while this call runs.
    return SetRegister(reg->unique_desc, (old & ~mask) | BitMaskAdjust(mask, value, true));
}

// `reg` may be null. A caller passes byName as false for a described register whose width differs
// from the line's; the write then goes by address with the width the line asked for.
int CIniFile::WriteByAddrOrName(_mi_reg_data_t *reg, bool byName, int space, unsigned page, unsigned address,
                                int widthBits, bool masked, unsigned mask, unsigned value)
{
    if (reg && byName)
        return WriteMasked(reg, masked, mask, value, false);
    // SetSensorBitfield is given the width in bytes and SetRegisterAddr in bits, so a width of 32
    // becomes 4 here.
    if (masked)
        return SetSensorBitfield(space, page, address, widthBits / 8, mask, value);
    return SetRegisterAddr(space, page, address, widthBits, value);
}

// A line of three fields starts with a page and also sets the page for later lines that give none.
// The result of the write does not enter the answer.
int CIniFile::CmdReg(Str &value, Str &line, unsigned *page)
{
    Fields f = split(value, 3);
    if (f.size() < 2)
        return Bad("Bad REG line:\n\n", line);
    if (!all_valid(f))
        return Bad("Invalid value line:\n\n", line);
    unsigned pg = f.size() == 3 ? num(f[0]) : *page;
    // Address and value are counted from the end, so the same indices fit the line with a page and
    // the line without one.
    unsigned address = num(f[f.size() - 2]), v = num(f.back());
    SetRegisterAddr(MI_REG_ADDR, pg, address, 0, v);
    *page = pg;
    // On an array imager the page-select register picks the imager that
    // the following lines address.
    _mi_sensor_t *sensor = m_pCamera ? m_pCamera->sensor : nullptr;
    // Runs after *page took the line's own page, and overrides it: writing 2 to the select
    // register leaves *page at 2, whatever page the write itself used.
    if (sensor && sensor->addr_spaces && mi_IsArrayImager(m_pCamera) &&
        address == sensor->addr_spaces->write_select_reg)
        *page = v;
    return MI_INI_SUCCESS;
}

// Whether the first field is a page depends on the sensor, not on the number of fields, because a
// burst can have any length: a page is expected when the sensor has a page-select register,
// otherwise the line starts with the address.
int CIniFile::CmdRegBurst(Str &value, Str &line, unsigned *page)
{
    _mi_sensor_t *sensor = m_pCamera ? m_pCamera->sensor : nullptr;
    bool paged = sensor && sensor->addr_spaces && sensor->addr_spaces->write_select_reg;
    Fields f = split(value, std::string::npos);
    // The first field that is not a number ends the list instead of failing the line. On a paged
    // sensor "1, 0x3000, 5, 6, x" gives valid = 4 and the values 5 and 6.
    size_t valid = 0;
    while (valid < f.size() && ValidValue(f[valid].c_str()))
        ++valid;
    size_t first = paged ? 1 : 0;
    // The address and at least one value must follow the optional page, so the least is three
    // valid fields with a page and two without.
    if (valid < first + 2)
        return Bad("Bad REG_BURST line:\n\n", line);
    unsigned pg = paged ? num(f[0]) : *page;
    std::vector<unsigned> values;
    // Values are cut to the 16 bits that the burst is sent with: 0x12345 goes out as 0x2345.
    for (size_t i = first + 1; i < valid; ++i)
        values.push_back(num(f[i]) & 0xFFFF);
    SetRegBurstAddr(MI_REG_ADDR, pg, num(f[first]), 16, values.data(), static_cast<int>(values.size()));
    *page = pg;
    return MI_INI_SUCCESS;
}

int CIniFile::CmdBitfield(Str &value, Str &line, unsigned *page)
{
    Fields f = split(value, 4);
    if (f.size() < 3)
        return Bad("Bad BITFIELD line:\n\n", line);
    if (!all_valid(f))
        return Bad("Invalid value on BITFIELD line:\n\n", line);
    unsigned pg = f.size() == 4 ? num(f[0]) : *page;
    // The last three fields are address, mask and value; `first` is 1 when a page precedes them
    // and 0 otherwise.
    size_t first = f.size() - 3;
    unsigned address = num(f[first]), mask = num(f[first + 1]), v = num(f[first + 2]);
    // WriteMasked works by register name and so needs a description. An address without one hands
    // its mask and value to SetSensorBitfield instead.
    if (_mi_reg_data_t *reg = FindRegister(address, pg, MI_REG_ADDR))
        WriteMasked(reg, true, mask, v, CacheForReadModifyWrite());
    else
        SetSensorBitfield(MI_REG_ADDR, pg, address, 0, mask, v);
    *page = pg;
    return MI_INI_SUCCESS;
}

// Accepts "register, value" and "register, bitfield, value". All lookups and the range check come
// before the write, so an unknown name or a value outside its limits leaves the device untouched.
int CIniFile::CmdFieldWr(Str &value, Str &line)
{
    Fields f = split(value, 3);
    if (f.size() < 2)
        return Bad("Missing parameter on FIELD_WR line:\n\n", line);
    if (!ValidValue(f.back().c_str()))
        return Bad("Invalid value in FIELD_WR line:\n\n", line);
    // Without a camera the lookup gives null, and the line is reported as an unknown register.
    _mi_reg_data_t *reg = m_pCamera ? mi_FindRegister(m_pCamera, f[0].c_str()) : nullptr;
    if (!reg)
        return Bad("Unknown register name on FIELD_WR line:\n\n", line);
    const mi_bitfield_t *bf = nullptr;
    // The loop runs only for a line of three fields and stops at the first name that matches,
    // ignoring case. After a line of two fields `bf` stays null, which from here on means the
    // whole register.
    for (mi_u32 i = 0; f.size() == 3 && i < reg->num_bitfields && !bf; ++i)
        if (osal_stricmp(reg->bitfields[i].name, f[1].c_str()) == 0)
            bf = &reg->bitfields[i];
    if (f.size() == 3 && !bf)
        return Bad("Unknown bitfield name on FIELD_WR line:\n\n", line);
    unsigned raw = 0;
    Str range;
    // The limits are the bitfield's when one is named, else the register's. `range` is filled for
    // the message, and `raw` is the number that gets written.
    if (!FieldValue(f.back().c_str(), bf ? LimitsOf(bf) : LimitsOf(reg), &raw, &range))
        return Bad("Value out of range on FIELD_WR line:\n\n", line + "\nValue must be between " + range + ".");
    if (bf)
        WriteMasked(reg, true, bf->mask, raw, CacheForReadModifyWrite());
    else
        SetRegister(f[0].c_str(), raw);
    return MI_INI_SUCCESS;
}

// Shared by VAR and MEM lines, which differ only in address space and messages. The fields are
// page, address, an optional mask and the value.
int CIniFile::WriteVarMem(Str &value, Str &line, TKey key, int space, const char *bad, const char *invalid)
{
    Fields f = split(value, 4);
    if (f.size() < 3)
        return Bad(bad, line);
    // The mask is checked like the other numbers: "0x3O00" must not become
    // a mask of 3.
    if (!all_valid(f))
        return Bad(invalid, line);
    RegLine r = tail_of(f, 1, num(f[0]));
    int width = key_width(key);
    _mi_reg_data_t *reg = m_pCamera ? mi_FindRegisterAddr(m_pCamera, r.address, r.page, space) : nullptr;
    bool plain = key == KEY_VAR || key == KEY_MEM;
    // A key without a width accepts the described register whatever its size. A key with one needs
    // the sizes to agree: VAR8 on a two-byte register compares 16 with 8, so the write goes by
    // address, 8 bits wide.
    bool byName = reg && (plain || 8 * VarMaskToIs8(reg->mask) == width);
    WriteByAddrOrName(reg, byName, space, r.page, r.address, width, r.masked, r.mask, r.value);
    return MI_INI_SUCCESS;
}

int CIniFile::CmdVar(Str &value, Str &line, TKey key)
{
    return WriteVarMem(value, line, key, MI_MCU_ADDR, "Bad VAR line:\n\n", "Invalid value on VAR line:\n\n");
}

int CIniFile::CmdMem(Str &value, Str &line, TKey key)
{
    return WriteVarMem(value, line, key, MI_SFR_ADDR, "Bad MEM line:\n\n", "Invalid value on MEM line:\n\n");
}

int CIniFile::CmdSfr(Str &value, Str &line, TKey key)
{
    Fields f = split(value, 3);
    if (f.size() < 2)
        return Bad("Bad SFR line:\n\n", line);
    if (!all_valid(f))
        return Bad("Invalid value in SFR line:\n\n", line);
    int style = mi_McuAddrStyle(m_pCamera);
    // The line carries no page, so it follows from the processor's address style: 2 for styles 54
    // and 55, else 0. var_line in ini_convert.cpp uses the same rule and must stay in step with
    // it.
    RegLine r = tail_of(f, 0, style == 54 || style == 55 ? 2 : 0);
    int width = key_width(key);
    _mi_reg_data_t *reg = m_pCamera ? mi_FindRegisterAddr(m_pCamera, r.address, r.page, MI_SFR_ADDR) : nullptr;
    // KEY_SFR takes the described register at any width; the 8-bit key takes it only when it is
    // one byte wide.
    bool byName = reg && (key == KEY_SFR || VarMaskToIs8(reg->mask) == 1);
    WriteByAddrOrName(reg, byName, MI_SFR_ADDR, r.page, r.address, width, r.masked, r.mask, r.value);
    return MI_INI_SUCCESS;
}

// Indirect registers are written by address on page 0 in both branches, without looking up a
// description.
int CIniFile::CmdInd(Str &value, Str &line, TKey)
{
    Fields f = split(value, 3);
    if (f.size() < 2)
        return Bad("Bad IND line:\n\n", line);
    if (!all_valid(f))
        return Bad("Invalid value in IND line:\n\n", line);
    RegLine r = tail_of(f, 0, 0);
    if (r.masked)
        SetSensorBitfield(MI_IND_ADDR, 0, r.address, 0, r.mask, r.value);
    else
        SetRegisterAddr(MI_IND_ADDR, 0, r.address, 0, r.value);
    return MI_INI_SUCCESS;
}

// KEY_FAR1 selects the first far sensor and any other key the second. The page is required, since
// it is also what far_space checks.
int CIniFile::CmdFarReg(Str &value, Str &line, TKey key)
{
    Fields f = split(value, 4);
    if (f.size() < 3)
        return Bad("Bad FAR_REG line:\n\n", line);
    if (!all_valid(f))
        return Bad("Invalid value on line:\n\n", line);
    bool first = key == KEY_FAR1;
    int space = first ? MI_FAR1_REG_ADDR : MI_FAR2_REG_ADDR;
    RegLine r = tail_of(f, 1, num(f[0]));
    // The far space of the sensor's own description reaches the far sensor
    // as well as a description of the far sensor does; the register files
    // saved from such a sensor hold these lines.
    _mi_sensor_t *sensor = m_pCamera ? m_pCamera->sensor : nullptr;
    bool described = sensor && (first ? sensor->far1_sensor : sensor->far2_sensor);
    if (!described && !far_space(sensor, space, r.page))
        return Bad("No far sensor described for this line:\n\n", line);
    _mi_reg_data_t *reg = FindRegister(r.address, r.page, space);
    if (reg)
        WriteMasked(reg, r.masked, r.mask, r.value, false);
    else if (r.masked)
        SetSensorBitfield(space, r.page, r.address, 0, r.mask, r.value);
    else
        SetRegisterAddr(space, r.page, r.address, 0, r.value);
    return MI_INI_SUCCESS;
}

int CIniFile::CmdI2cReg(Str &value, Str &line)
{
    Fields f = split(value, 4);
    // The size test comes first because the copy of three fields would otherwise run past the end.
    // The optional fourth field is no plain number, so it is left out of this check.
    if (f.size() < 3 || !all_valid(Fields(f.begin(), f.begin() + 3)))
        return Bad("Bad SERIAL_REG line:\n\n", line);
    if (!m_pCamera)
        return MI_INI_SUCCESS;
    int addrBits = 8, dataBits = 16;
    // A partial match may already have changed addrBits, so both widths are reset together: "16"
    // alone gives 8 and 16, while "16:8" gives 16 and 8.
    if (f.size() == 4 && sscanf(f[3].c_str(), "%d:%d", &addrBits, &dataBits) != 2) {
        addrBits = 8;
        dataBits = 16;
    }
    // These starting values are what gets restored if mi_getMode leaves a variable unwritten.
    mi_u32 savedAddr = 8, savedData = 16;
    mi_getMode(m_pCamera, MI_REG_ADDR_SIZE, &savedAddr);
    mi_getMode(m_pCamera, MI_REG_DATA_SIZE, &savedData);
    mi_setMode(m_pCamera, MI_REG_ADDR_SIZE, static_cast<mi_u32>(addrBits));
    mi_setMode(m_pCamera, MI_REG_DATA_SIZE, static_cast<mi_u32>(dataBits));
    BeginAccess();
    m_nLastResult = mi_writeRegister(m_pCamera, num(f[0]), num(f[1]), num(f[2]));
    EndAccess();
    // The widths are put back whether or not the write succeeded; otherwise later accesses would
    // run with this line's widths. The result is already stored, so restoring does not disturb it.
    mi_setMode(m_pCamera, MI_REG_ADDR_SIZE, savedAddr);
    mi_setMode(m_pCamera, MI_REG_DATA_SIZE, savedData);
    LogDeviceError("serial write", m_nLastResult);
    return MI_INI_SUCCESS;
}

// Takes either a base address or "*", which asks for detection. Without a sensor a well-formed
// line succeeds and changes nothing.
int CIniFile::CmdSensorBase(Str &value, Str &line)
{
    Fields f = split(value, 1);
    const char *bad = "Bad SENSOR_BASE line; need base address:\n\n";
    bool detect = !f.empty() && f[0] == "*";
    if (f.empty() || (!detect && !ValidValue(f[0].c_str())))
        return Bad(bad, line);
    if (!m_pCamera || !m_pCamera->sensor)
        return MI_INI_SUCCESS;
    CSensorState *s = m_pSensorState;
    // Does nothing when the host gave no SetPlayState. The call with 1 has to be matched by one
    // with 0 on each way out, including the failed detection.
    auto playState = [s](int push) {
        if (s && s->SetPlayState)
            s->SetPlayState(s->pHostContext, 2, push);
    };
    playState(1);
    if (detect && mi_DetectSensorBaseAddr(m_pCamera) != 0) {
        playState(0);
        return Bad("Couldn't detect sensor base address.\n\n", line);
    }
    // Bit 0 is cleared, so 0x21 is stored as 0x20.
    if (!detect)
        m_pCamera->sensor->ship_addr = num(f[0]) & ~1u;
    // Cached values were read at the previous base address, so they are dropped before the host
    // hears of the change and may read registers again.
    mi_InvalidateRegCache(m_pCamera);
    if (s && s->FormatChanged)
        s->FormatChanged(s->pHostContext);
    playState(0);
    return MI_INI_SUCCESS;
}

int CIniFile::CmdXmclk(Str &value, Str &line)
{
    Fields f = split(value, 1);
    if (f.empty())
        return Bad("Bad DXMCLK line:\n\n", line);
    unsigned hz = num(f[0]);
    // A frequency of 0 passes this test and is handed to the device; 1 to 999 and anything above
    // 250000000 are refused.
    if ((hz >= 1 && hz <= 999) || hz > 250000000u)
        return ErrorMessage(("Bad XMCLK line:\n\n" + line + "\nValue should be in Hz, between 1000 and 250000000.").c_str(),
                            0x31);
    if (!m_pCamera)
        return MI_INI_SUCCESS;
    BeginAccess();
    m_nLastResult = mi_setMode(m_pCamera, MI_OUTPUT_CLOCK_FREQ, hz);
    EndAccess();
    return MI_INI_SUCCESS;
}
