// SAVE_REGS, which writes the current values of chosen registers as a
// preset section into a new numbered file, and the register-line text.
#include "ini_saveregs.h"
#include "inifile.h"
#include "ini_text.h"

#include "camera/path_utils.h"
#include "camera/reg_helpers.h"
#include "camera/sensor_state.h"
#include "camera/value_text.h"
#include "colorpipe/safe_file.h"
#include "colorpipe/snap_naming.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_datatypes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace ini_text;

namespace {

// A number of a register line in its format when every preset command
// reads that text back as the same number, else in hexadecimal. They read
// integers alone: a fixed-point or floating-point text would be refused; a
// minus gives the two's complement, so a sign-and-magnitude or a narrow
// signed text would come back as another number (another value, or the
// address of another register), and FIELD_WR refuses a negative number for
// a register whose type has no sign.
Str number_text(int format, unsigned value, unsigned mask)
{
    char text[64] = {};
    mi_Int2Str(format, value, mask, text, sizeof text);
    bool readBack = text[0] != '-' && ValidValue(text) && static_cast<unsigned>(Str2Int(text)) == value;
    if (format != MI_HEX && !readBack)
        mi_Int2Str(MI_HEX, value, mask, text, sizeof text);
    return Str(text);
}

bool has_mask(const mi_bitfield_t *bitfield)
{
    return bitfield && bitfield->mask != 0;
}

bool no_comment(const char *comment)
{
    return comment && strcmp(comment, "nocomment") == 0;
}

// The far-register commands take a page before the address whether or not
// the far sensor is paged: without it the address would be read as the page
// and the value as the address.
bool line_has_page(_mi_camera_t *cam, const _mi_reg_data_t *reg)
{
    int space = AddrTypeFromReg(reg);
    return HasPage(cam, reg) || space == MI_FAR1_REG_ADDR || space == MI_FAR2_REG_ADDR;
}

Str numeric_args(_mi_camera_t *cam, const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield, const Str &value,
                 int addressFormat, int valueFormat)
{
    Str address = number_text(addressFormat, reg->reg_addr, AddrMask(cam, reg));
    Str args = address;
    if (has_mask(bitfield))
        args += ", " + number_text(valueFormat, bitfield->mask, DataMask(cam, reg));
    args += ", " + value;
    if (line_has_page(cam, reg))
        args = FormatStr("%d, ", static_cast<int>(AddrPage(cam, reg))) + args;
    return args;
}

} // namespace

CStdStr<char> DefaultComment(const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield, const char *comment)
{
    if (no_comment(comment))
        return {};
    Str text = reg ? Str(reg->unique_desc) : Str();
    if (has_mask(bitfield))
        text += Str("::") + bitfield->name;
    Str extra = comment ? trimmed(comment) : Str();
    if (!extra.empty())
        text += " [" + extra + "]";
    return text.empty() ? text : " \t// " + text;
}

CStdStr<char> RegParams2Str(_mi_camera_t *cam, const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield, unsigned value,
                            int addressFormat, int valueFormat, const char *comment)
{
    if (!reg)
        return {};
    Str valueText = number_text(valueFormat, value, DataMask(cam, reg));
    if (addressFormat != 2)
        return numeric_args(cam, reg, bitfield, valueText, addressFormat, valueFormat) +
               DefaultComment(reg, bitfield, comment);
    Str args = Str(reg->unique_desc) + ", ";
    if (has_mask(bitfield))
        args += Str(bitfield->name) + ", ";
    args += valueText;
    if (no_comment(comment))
        return args;
    args += " \t// ";
    Str extra = comment ? trimmed(comment) : Str();
    if (!extra.empty())
        args += "[" + extra + "] ";
    Str key = Key2Str(GetKey(cam, 0, reg, bitfield));
    return args + key + "= " + numeric_args(cam, reg, bitfield, valueText, 0, valueFormat);
}

CStdStr<char> RegDirectParams2Str(_mi_camera_t *cam, const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield,
                                  unsigned value, unsigned base, int addressFormat, int valueFormat,
                                  const char *comment)
{
    Str args = number_text(addressFormat, RegDirectAddr(cam, reg, base), 0xFFFF);
    unsigned dataMask = reg ? DataMask(cam, reg) : 0xFFFF;
    if (has_mask(bitfield))
        args += ", " + number_text(0, bitfield->mask, dataMask);
    return args + ", " + number_text(valueFormat, value, dataMask) + DefaultComment(reg, bitfield, comment);
}

CStdStr<char> RegBurstParams2Str(_mi_camera_t *cam, const _mi_reg_data_t *reg, const unsigned *values, int count,
                                 int addressFormat, int valueFormat, const char *comment)
{
    if (!reg || AddrTypeFromReg(reg) != MI_REG_ADDR || (count > 0 && !values))
        return {};
    Str args = number_text(addressFormat >= 2 ? 0 : addressFormat, reg->reg_addr, AddrMask(cam, reg));
    if (HasPage(cam, reg))
        args = FormatStr("%d, ", static_cast<int>(AddrPage(cam, reg))) + args;
    // Each value as its big-endian bytes, read again as 16-bit words. The
    // burst command splits every word into its two bytes again, so an odd
    // last byte has no word of its own: in the low half it would land in
    // the register after its own, and a 0 in its own.
    int bytes = std::max(1, DataSize(cam, reg) / 8);
    if ((static_cast<long long>(bytes) * count) % 2 != 0)
        return {};
    std::vector<uint8_t> stream;
    for (int i = 0; i < count; ++i)
        for (int b = bytes - 1; b >= 0; --b)
            stream.push_back(static_cast<uint8_t>(b < 4 ? values[i] >> (8 * b) : 0));
    for (size_t at = 0; at < stream.size(); at += 2)
        args += ", " + number_text(valueFormat, (stream[at] << 8) | stream[at + 1], 0xFFFF);
    return args + DefaultComment(reg, nullptr, comment);
}

McuAccessNames McuAccessRegisters(int style)
{
    if (style == 54 || style == 55)
        return {"LOGICAL_ADDRESS_ACCESS", "PHYSICAL_ADDRESS_ACCESS", "MCU_VARIABLE_DATA0", "MCU_VARIABLE_DATA1"};
    if (style == 44)
        return {"MCU_ADDRESS", "PHYSICAL_ADDR_ACCESS", "MCU_DATA_0", "MCU_DATA_1"};
    return {"MCU_ADDRESS", "MCU_ADDRESS", "MCU_DATA_0", "MCU_DATA_1"};
}

mi_bitfield_t MaskBitfield(unsigned mask)
{
    mi_bitfield_t field{};
    snprintf(field.name, sizeof field.name, "bitmask0x%X", mask);
    field.mask = mask;
    return field;
}

CStdStr<char> CIniFile::RegParams(const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield, unsigned value,
                                  const char *comment)
{
    return RegParams2Str(m_pCamera, reg, bitfield, value, m_nSaveMode, m_nSaveFormat, comment);
}

Str CIniFile::SaveFolder()
{
    CSensorState *s = m_pSensorState;
    char folder[4096] = {};
    if (s && s->GetSaveDir)
        s->GetSaveDir(s->pHostContext, folder, sizeof folder - 1);
    return folder[0] ? Str(folder) : GetDirectoryFromPath(m_strFileName.c_str(), 0);
}

// False when no numbered name can be built; `path` is then the plain one
// that was tried, for the message.
bool CIniFile::SaveRegsPath(const Str &name, Str &path)
{
    Str dir = SaveFolder();
    bool hasFolder = name.find('/') != std::string::npos || name.find('\\') != std::string::npos;
    path = hasFolder || dir.empty() ? name : Str(dir + "/" + name);
    Str numbered = path;
    int number = 0;
    if (!bBuildSnapFileName(numbered, &number, 1))
        return false;
    NextFileName(numbered, number, 1);
    path = numbered;
    return true;
}

void CIniFile::SaveRegsPattern(CSafeFile &file, const Str &pattern)
{
    size_t colon = pattern.find(':');
    Str space = colon == std::string::npos ? Str() : trimmed(pattern.substr(0, colon));
    Str wildcard = trimmed(colon == std::string::npos ? pattern : Str(pattern.substr(colon + 1)));
    if (wildcard.empty())
        wildcard = "*";
    int position = 0;
    while (_mi_reg_data_t *reg = mi_FindRegisterWildcard(m_pCamera, wildcard.c_str(), &position)) {
        if (reg->rw == MI_RW_WRITEONLY)
            continue;
        if (!space.empty() && reg->addr_space_rec && osal_stricmp(reg->addr_space_rec->name, space.c_str()) != 0)
            continue;
        unsigned value = 0;
        // A register that cannot be read is named, not saved as 0: a later
        // LOAD would write that 0 to the sensor.
        if (ReadName(reg->unique_desc, false, &value) != MI_CAMERA_SUCCESS) {
            file.Print("// %s not read\n", reg->unique_desc);
            continue;
        }
        file.Print("%s= %s\n", KeyStr(reg, nullptr).c_str(), RegParams(reg, nullptr, value, nullptr).c_str());
    }
}

int CIniFile::CmdSaveRegs(Str &value, Str &line)
{
    size_t at = 0;
    Str name = next_field(value, at);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    if (name.empty())
        return ErrorMessage((Str("Bad SAVE_REGS line; need file name:\n\n") + line).c_str(), 0x31);
    Str path;
    CSafeFile file;
    if (!SaveRegsPath(name, path) || !file.Open(path.c_str()))
        return SaveRegsFailed(path, line);
    file.Print("[Saved Registers]\n");
    CSensorState *s = m_pSensorState;
    if (s && s->BeginAccessRegs)
        s->BeginAccessRegs(s->pHostContext);
    std::vector<Str> patterns;
    while (at != std::string::npos)
        patterns.push_back(next_field(value, at));
    if (patterns.empty())
        patterns.emplace_back();
    for (const Str &pattern : patterns)
        SaveRegsPattern(file, pattern);
    if (s && s->EndAccessRegs)
        s->EndAccessRegs(s->pHostContext);
    if (file.Commit() != 0)
        return SaveRegsFailed(path, line);
    return MI_INI_SUCCESS;
}

int CIniFile::SaveRegsFailed(const Str &path, const Str &line)
{
    Str text = "Couldn't open file for SAVE_REGS:\n\n" + path + "\n\n" + line;
    return ErrorMessage(text.c_str(), 0x31);
}
