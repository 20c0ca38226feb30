// Preset lines composed by the interpreter. The preset file is never
// changed: each composed line goes to the interpreter's in-memory sink of
// composed lines, after the section it would extend was read.
#include "inifile.h"

#include "ini_saveregs.h"
#include "ini_text.h"

#include "camera/reg_helpers.h"
#include "camera/value_text.h"
#include "camera/winport.h"
#include "colorpipe/colorpipe.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_mcustyle.h"
#include "devicelib/mi_reglookup.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// True for a state id that SaveColorPipe leaves out. Ids 228 to 291 all go on an SOC; otherwise,
// off array imagers, 229 to 291 go except 244, 260 and 276. So 228 is kept on a plain sensor and
// 230 on an array imager that is no SOC.
bool skipped_state(int id, bool soc, bool arrayImager)
{
    if (id == 212 || (id >= 300 && id <= 302))
        return true;
    if (soc && id >= 228 && id <= 291)
        return true;
    // Off array imagers only the first lens curve of each colour is kept.
    return !arrayImager && id >= 229 && id <= 291 && id != 244 && id != 260 && id != 276;
}

} // namespace

// Composes "STATE= Gain, 2" from the key STATE and the arguments "Gain, 2". The sink is one flat
// list in call order: the section name is used for the read alone and is not kept with the line.
void CIniFile::AddLine(const char *section, const char *key, const char *arguments)
{
    Str text = Str(key) + "= " + arguments;
    char *buffer = nullptr;
    GetSensorIniSection(m_strFileName.c_str(), section, buffer, int(text.size()) + 2, false);
    FreeSensorIniSection(buffer);
    m_ComposedLines.push_back(text);
}

void CIniFile::AddBlankLine(const char *section)
{
    char *buffer = nullptr;
    GetSensorIniSection(m_strFileName.c_str(), section, buffer, 2, false);
    FreeSensorIniSection(buffer);
    m_ComposedLines.push_back(Str());
}

// The value is padded to five places, so 12 is written with three blanks in front. A null comment
// still leaves the "//" at the end of the line.
void CIniFile::SaveFieldString(const char *section, const char *name, int value, const char *comment)
{
    AddLine(section, "FIELD_WR", FormatStr("%s, %5d \t// %s", name, value, comment ? comment : "").c_str());
}

void CIniFile::SaveStateString(const char *section, const char *stateName, const char *text)
{
    // An empty text composes no line, unlike SaveState, which also writes a 0.
    if (text && *text)
        AddLine(section, "STATE", FormatStr("%s, %s", stateName, text).c_str());
}

void CIniFile::SaveState(const char *section, const char *stateName, int value)
{
    AddLine(section, "STATE", FormatStr("%s, %d", stateName, value).c_str());
}

void CIniFile::SaveLoad(const char *section, const char *text)
{
    AddLine(section, "LOAD", text);
}

// The first entry whose key matches, case ignored, decides, even when its value is empty and a
// later one is not. The buffer is emptied first, so it holds a valid string after every failure
// past the argument check. A missing key and an empty value both answer 1, and a long value is cut
// to size - 1 characters.
int CIniFile::readProfileString(const char *section, const char *key, char *buffer, int size)
{
    if (!buffer || size < 1)
        return 1;
    buffer[0] = 0;
    std::vector<char> entries(1 << 16);
    int used = GetPrivateProfileSection(section, entries.data(), int(entries.size()), m_strFileName.c_str());
    for (int at = 0; at < used && entries[size_t(at)];) {
        const char *entry = entries.data() + at;
        const char *eq = strchr(entry, '=');
        if (eq && osal_stricmp(ini_text::trimmed(Str(entry, size_t(eq - entry))).c_str(), key) == 0) {
            snprintf(buffer, size_t(size), "%s", ini_text::trimmed(eq + 1).c_str());
            break;
        }
        at += int(strlen(entry)) + 1;
    }
    return buffer[0] ? 0 : 1;
}

int CIniFile::readProfileInt(const char *section, const char *key, int *out)
{
    char text[81];
    if (readProfileString(section, key, text, int(sizeof text)) != 0)
        return 1;
    // A number at the start is enough: "12 ms" gives 12. On failure *out keeps its value, so a
    // caller can preset a default.
    return out && sscanf(text, "%d", out) == 1 ? 0 : 1;
}

void CIniFile::SaveReg(const char *section, const _mi_reg_data_t *reg, unsigned value, const char *comment)
{
    if (!reg)
        return;
    // Save mode 2 comes first and so overrides m_bSaveDirect.
    if (m_nSaveMode == 2) {
        AddLine(section, "FIELD_WR", RegParams(reg, nullptr, value, comment).c_str());
        return;
    }
    int space = AddrTypeFromReg(reg);
    // SaveIndirect writes nothing when it answers false, so falling through to the plain line
    // below cannot save the register twice.
    if (m_bSaveDirect && (space == MI_MCU_ADDR || space == MI_SFR_ADDR) &&
        SaveIndirect(section, reg, nullptr, value, comment))
        return;
    AddLine(section, KeyStr(reg, nullptr).c_str(), RegParams(reg, nullptr, value, comment).c_str());
}

void CIniFile::SaveReg(const char *section, const char *regName, unsigned value, const char *comment)
{
    SaveReg(section, m_pCamera && regName ? mi_FindRegister(m_pCamera, regName) : nullptr, value, comment);
}

void CIniFile::SaveBitfield(const char *section, const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield,
                            unsigned value)
{
    if (reg)
        AddLine(section, KeyStr(reg, bitfield).c_str(), RegParams(reg, bitfield, value, nullptr).c_str());
}

void CIniFile::SaveBitfield(const char *section, const char *regName, const char *bitfieldName, unsigned value)
{
    _mi_reg_data_t *reg = m_pCamera && regName ? mi_FindRegister(m_pCamera, regName) : nullptr;
    mi_bitfield_t *bitfield = reg && bitfieldName ? _bitfieldLookup(reg, bitfieldName) : nullptr;
    // An unknown bitfield name must stop here: passing null on would compose a write of the whole
    // register.
    if (bitfield)
        SaveBitfield(section, reg, bitfield, value);
}

CStdStr<char> CIniFile::RegDirectParams(const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield, unsigned value,
                                        const char *comment)
{
    return RegDirectParams2Str(m_pCamera, reg, bitfield, value, m_SaveRegContext[3], m_nSaveMode, m_nSaveFormat,
                               comment);
}

// A name this camera's register list does not have is passed over without a line. A mask of 0
// means the whole register.
void CIniFile::SaveNamed(const char *section, const char *name, unsigned mask, unsigned value, const char *comment)
{
    if (_mi_reg_data_t *reg = m_pCamera ? mi_FindRegister(m_pCamera, name) : nullptr)
        SaveMasked(section, reg, mask, value, comment);
}

// A mask the description does not name goes out as a bitfield named after it.
void CIniFile::SaveMasked(const char *section, const _mi_reg_data_t *reg, unsigned mask, unsigned placed,
                          const char *comment)
{
    mi_bitfield_t field = MaskBitfield(mask);
    const mi_bitfield_t *bitfield = mask ? &field : nullptr;
    // `placed` has its bits at the mask's position, but the line shows the field's own number:
    // with mask 0xFF00, 0x1200 is shown as 0x12.
    unsigned shown = mask ? BitMaskAdjust(mask, placed, false) : placed;
    AddLine(section, KeyStr(reg, bitfield).c_str(), RegParams(reg, bitfield, shown, comment).c_str());
}

// The value (placed in its mask when masked) into the data registers; a
// register the mask does not touch is left alone.
void CIniFile::SaveDataRegisters(const char *section, const _mi_reg_data_t *reg, unsigned mask, unsigned value,
                                 const char *comment)
{
    int style = mi_McuAddrStyle(m_pCamera);
    McuAccessNames names = McuAccessRegisters(style);
    int bytes = VarMaskToIs8(DataMask(m_pCamera, reg));
    // A 32-bit value is split with the high half in data0: 0x12345678 without a mask gives 0x1234,
    // then 0x5678 in data1. With the mask 0x00FF0000 data0 is written under 0xFF and data1 is
    // skipped, because its half of the mask would be 0 and SaveNamed would take that for the whole
    // register.
    if (bytes == 4) {
        if (!mask || (mask >> 16))
            SaveNamed(section, names.data0, mask >> 16, value >> 16, comment);
        if (!mask || (mask & 0xFFFF))
            SaveNamed(section, names.data1, mask & 0xFFFF, value & 0xFFFF, comment);
    } else if (bytes == 1 && style == 54) {
        // On this style a byte travels in the upper half of the data register: 0x5A is written as
        // 0x5A00. The mask moves with it, and a mask of 0 stays 0.
        SaveNamed(section, names.data0, mask << 8, value << 8, comment);
    } else {
        SaveNamed(section, names.data0, mask, value, comment);
    }
}

bool CIniFile::SaveIndirect(const char *section, const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield,
                            unsigned value, const char *comment)
{
    int style = mi_McuAddrStyle(m_pCamera);
    // The co-processor's window shows 4 KB from its base: a word outside it,
    // or any word while the base is not known, has no window address.
    const unsigned base = m_SaveRegContext[3];
    // The unsigned subtraction checks both ends at once: with base 0x1000, address 0x1FFF gives
    // 0xFFF and fits, while 0x0FFF wraps to 0xFFFFFFFF and does not. It must come before any line
    // is composed or the context changes, as false promises that nothing was written.
    if (style == 71 && (base == 0xFFFFFFFFu || reg->reg_addr - base > 0xFFF))
        return false;
    McuAccessNames names = McuAccessRegisters(style);
    bool memory = AddrTypeFromReg(reg) == MI_SFR_ADDR;
    unsigned page = reg->addr_space, a15 = (reg->reg_addr >> 15) & 1;
    // References into the context, so what one call selects is remembered for the next. Lines must
    // therefore be run in the order they were composed.
    unsigned &logical = m_SaveRegContext[0], &region = m_SaveRegContext[1], &bit15 = m_SaveRegContext[2];
    if (memory && (style == 44 || style == 54 || style == 55)) {
        // Style 55 repeats the access line only when the page or address bit 15 changes; 44 and 54
        // write it for every memory register. An unknown bit of 0xFFFFFFFF equals neither 0 nor 1
        // and so forces the line.
        if (style != 55 || region != page || bit15 != a15)
            SaveNamed(section, "ACCESS_CTL_STAT", 0, MakeVarAccess(m_pCamera, reg), nullptr);
        region = page;
        bit15 = a15;
    }
    unsigned wanted = memory ? 0 : 1;
    // Style 55 needs the address line just when switching between memory (0) and variables (1),
    // since its data line carries a window address. The other styles write it for each register.
    if (style != 55 || logical != wanted)
        SaveNamed(section, memory ? names.memAddress : names.varAddress, 0, MakeVarAddress(m_pCamera, reg),
                  reg->unique_desc);
    logical = wanted;
    if (style == 55 || style == 71) {
        // With a mask the window line has three numbers, which a REG line
        // would read as page, address and value.
        const char *key = bitfield && bitfield->mask ? "BITFIELD" : "REG";
        AddLine(section, key, RegDirectParams(reg, bitfield, value, comment).c_str());
        return true;
    }
    unsigned mask = bitfield ? bitfield->mask : 0;
    // The final mask drops bits of a value too wide for its field: 0x12 under mask 0x0F00 becomes
    // 0x1200, then 0x0200.
    SaveDataRegisters(section, reg, mask, mask ? BitMaskAdjust(mask, value, true) & mask : value, comment);
    return true;
}

// Asks for names by index from 0 until one comes back empty, which is the loop's only end. The
// caller must have checked m_pColorPipe.
void CIniFile::SaveUserStates(const char *section, bool texts)
{
    TState id = texts ? USER_DEFINED_STRING : USER_DEFINED;
    for (int n = 0;; ++n) {
        Str name = m_pColorPipe->State2Str(id, n);
        if (name.empty())
            return;
        if (texts)
            SaveStateString(section, name.c_str(), Str(m_pColorPipe->GetStateStr(name.c_str())).c_str());
        else
            SaveState(section, name.c_str(), m_pColorPipe->GetState(name.c_str()));
    }
}

void CIniFile::SaveColorPipe(const char *section)
{
    if (!m_pColorPipe)
        return;
    // Without a camera both flags are false, so the lens curves are thinned out as for a plain
    // sensor.
    bool soc = m_pCamera && mi_IsSOC(m_pCamera);
    bool arrayImager = m_pCamera && mi_IsArrayImager(m_pCamera);
    for (int id = 2; id <= 347; ++id) {
        if (skipped_state(id, soc, arrayImager))
            continue;
        // These two ids each stand for a list of named states, so they are expanded before the
        // single-name path below.
        if (id == USER_DEFINED || id == USER_DEFINED_STRING) {
            SaveUserStates(section, id == USER_DEFINED_STRING);
            continue;
        }
        const char *name = CColorPipe::State2Str(TState(id));
        if (!name || !*name)
            continue;
        // Ids up to here hold numbers and the higher ones texts; 212 itself was already skipped
        // above.
        if (id <= 212)
            SaveState(section, name, m_pColorPipe->GetState(TState(id)));
        else // the text answer lives only until the next text request
            SaveStateString(section, name, Str(m_pColorPipe->GetStateStr(TState(id))).c_str());
    }
}
