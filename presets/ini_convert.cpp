// A section converted between the two ways of reaching a processor's
// variables and memory: "VAR", "MEM", "SFR" and "IND" lines on one side,
// writes of the sensor's access registers (or of its direct window) as
// "REG" and "BITFIELD" lines on the other. The converted lines go to the
// interpreter's sink of composed lines; the file stays unchanged.
#include "inifile.h"

#include "ini_saveregs.h"
#include "ini_text.h"

#include "camera/reg_helpers.h"
#include "camera/value_text.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_mcustyle.h"
#include "devicelib/mi_reglookup.h"

#include <cstring>

namespace {

using Str = CStdStr<char>;
using ini_text::Fields;
using ini_text::split;
using ini_text::trimmed;

// A register the description lacks, made up for one line.
struct LooseRegister {
    _mi_addr_space_t space{};
    _mi_reg_data_t reg{};
    // Fills in the space, address and mask by which the saving code can treat this like a
    // described register. It is usable only while the object lives, since the register points into
    // it.
    LooseRegister(int type, unsigned page, unsigned address, int bytes)
    {
        space.type = static_cast<mi_u32>(type);
        space.value = page;
        reg.addr_space_rec = &space;
        reg.addr_space = page;
        reg.reg_addr = address;
        // The mask also states the size, because VarMaskToIs8 derives the bytes from it: one byte
        // gives 0xFF, four give 0xFFFFFFFF, anything else 0xFFFF.
        reg.mask = bytes == 1 ? 0xFFu : bytes == 4 ? 0xFFFFFFFFu : 0xFFFFu;
        reg.addr_span = 1;
        reg.rw = MI_RW_READWRITE;
    }
    // A copy's reg would still point at the space of the object it was copied from, so copying is
    // ruled out.
    LooseRegister(const LooseRegister &) = delete;
};

// One preset line: keyword, trimmed value and the comment after "//".
struct Line {
    TKey key = KEY_UNKNOWN;
    Str value, comment;
};

bool parse_line(const Str &text, Line &line)
{
    // The comment is cut off before the search for "=", so an equals sign inside a comment does
    // not turn the line into a key.
    size_t cut = text.find("//");
    Str body = cut == std::string::npos ? text : Str(text.substr(0, cut));
    line.comment = cut == std::string::npos ? Str() : trimmed(text.c_str() + cut + 2);
    size_t eq = body.find('=');
    if (eq == std::string::npos)
        return false;
    line.key = Str2Key(trimmed(Str(body.substr(0, eq))).c_str());
    line.value = trimmed(body.c_str() + eq + 1);
    return true;
}

// The line's numbers; false when there are fewer than `least` or one is not a number.
bool numbers(const Str &value, size_t least, size_t most, std::vector<unsigned> &out)
{
    Fields f = split(value, most);
    if (f.size() < least)
        return false;
    // Cleared only once the count is right, and filled as the fields are checked. After a false
    // return `out` may hold old numbers or only the leading ones.
    out.clear();
    for (const Str &field : f) {
        if (!ValidValue(field.c_str()))
            return false;
        out.push_back(static_cast<unsigned>(Str2Int(field.c_str())));
    }
    return true;
}

int key_bytes(TKey key)
{
    if (key == KEY_VAR8 || key == KEY_MEM8 || key == KEY_SFR8)
        return 1;
    return key == KEY_VAR32 || key == KEY_MEM32 ? 4 : 2;
}

// The pointer refers to the line's own string, so the Line has to outlive its use. Null stands for
// no comment.
const char *comment_of(const Line &line)
{
    return line.comment.empty() ? nullptr : line.comment.c_str();
}

// Null on either side gives false, so a register that was not found, or an access name a style
// does not have, can be passed without a test.
bool is_named(const _mi_reg_data_t *reg, const char *name)
{
    return reg && name && osal_stricmp(reg->unique_desc, name) == 0;
}

// The register a VAR, MEM or SFR line writes, and what it writes.
struct VarLine {
    int space = MI_MCU_ADDR;
    unsigned page = 0, address = 0, mask = 0, value = 0;
    int bytes = 2;
};

bool var_line(const Line &line, int style, VarLine &v)
{
    std::vector<unsigned> n;
    size_t first = 1;
    switch (line.key) {
    case KEY_MEM:
    case KEY_MEM8:
    case KEY_MEM32:
        // MEM lines have the same fields as VAR lines and differ only in the address space, hence
        // the fall through.
        v.space = MI_SFR_ADDR;
        [[fallthrough]];
    case KEY_VAR:
    case KEY_VAR8:
    case KEY_VAR32:
        if (!numbers(line.value, 3, 4, n))
            return false;
        v.page = n[0];
        break;
    case KEY_SFR:
    case KEY_SFR8:
        if (!numbers(line.value, 2, 3, n))
            return false;
        v.space = MI_SFR_ADDR;
        v.page = style == 54 || style == 55 ? 2 : 0;
        first = 0;
        break;
    default:
        return false;
    }
    v.address = n[first];
    // For "1, 0x20, 0xF0, 3" `first` is 1 and 4 > 3, so the mask is 0xF0. A mask of 0 means the
    // whole register here.
    v.mask = n.size() > first + 2 ? n[first + 1] : 0;
    v.value = n.back();
    v.bytes = key_bytes(line.key);
    return true;
}

// Marks "nothing noted yet" for the address and context values, where 0 is a valid value.
constexpr unsigned kNone = 0xFFFFFFFFu;

// A REG or BITFIELD line's write, the value placed in its mask.
struct RegWrite {
    unsigned page = 0, address = 0, mask = 0, placed = 0;
    // Borrowed from the Line that was parsed, so that Line must live as long as this is used.
    const char *comment = nullptr;
};

bool reg_write(const Line &line, RegWrite &w)
{
    if (line.key != KEY_REG && line.key != KEY_BITFIELD)
        return false;
    std::vector<unsigned> n;
    bool bitfield = line.key == KEY_BITFIELD;
    if (!numbers(line.value, bitfield ? 3 : 2, bitfield ? 4 : 3, n))
        return false;
    // Counted from the end: `first` is 1 when the line starts with a page, else 0.
    size_t first = n.size() - (bitfield ? 3 : 2);
    w.page = first ? n[0] : 0;
    w.address = n[first];
    w.mask = bitfield ? n[first + 1] : 0;
    // A bitfield's value is moved to its mask and cut to it: mask 0xF0 and value 3 give 0x30. A
    // REG value is already in place.
    w.placed = bitfield ? BitMaskAdjust(w.mask, n.back(), true) & w.mask : n.back();
    w.comment = comment_of(line);
    return true;
}

// The variable or memory word that the last address-register write chose.
struct PendingAccess {
    int space = 0; // none yet
    unsigned page = 0, address = 0;
    bool byte = false;
    unsigned high = kNone, highMask = 0; // the first half of a 4-byte value
    unsigned indirect = kNone;
};

} // namespace

// Converts one section in either direction on the interpreter's behalf.
class CIniConverter {
  public:
    explicit CIniConverter(CIniFile &ini) : m_Ini(ini) {}
    void Run(const char *section, const char *suffix, bool toRegisters);

  private:
    bool ToRegisters(const Str &text);
    bool IndToRegisters(const Line &line);
    bool FieldToRegisters(const Str &value, const char *comment);
    bool FromRegisters(const Str &text);
    bool FromWrite(const RegWrite &w);
    void FollowAddress(int style, bool logical, unsigned v);
    bool FromData(int style, bool second, const RegWrite &w);
    bool FromWindow(const RegWrite &w);
    // Expects the value already placed in its mask, as RegWrite holds it, and not counted from bit
    // 0.
    void SaveAddressed(const _mi_reg_data_t *reg, unsigned mask, unsigned placed, const char *comment)
    {
        m_Ini.SaveMasked(m_Out.c_str(), reg, mask, placed, comment);
    }
    // Null without a camera or without a description of the address; callers then fall back on a
    // LooseRegister.
    _mi_reg_data_t *Find(int space, unsigned page, unsigned address)
    {
        return m_Ini.m_pCamera ? mi_FindRegisterAddr(m_Ini.m_pCamera, address, page, static_cast<mi_u32>(space))
                               : nullptr;
    }

    CIniFile &m_Ini;
    Str m_Out;
    // Carried from line to line, because an address write and its data write are separate lines.
    // Each conversion uses a new converter, so nothing passes from one section to the next.
    PendingAccess m_Pending;
};

void CIniFile::ConvertIndirecttoReg(const char *section)
{
    CIniConverter(*this).Run(section, ": VAR->REG", true);
}

void CIniFile::ConvertRegToIndirect(const char *section)
{
    CIniConverter(*this).Run(section, ": REG->VAR", false);
}

// Handles the lines in file order. A line that its direction does not convert is copied as it is,
// so the result keeps the comments and other commands of the section.
void CIniConverter::Run(const char *section, const char *suffix, bool toRegisters)
{
    if (!m_Ini.SectionExists(section)) {
        m_Ini.ErrorMessage((Str("Missing section ") + (section ? section : "")).c_str(), 48);
        return;
    }
    char *buffer = nullptr;
    int used = GetSensorIniSection(m_Ini.m_strFileName.c_str(), section, buffer, 0, false);
    m_Out = Str(section) + suffix;
    m_Ini.ResetSaveRegContext();
    // The save mode belongs to the interpreter, so it is put back after the loop, whichever value
    // was used meanwhile.
    int mode = m_Ini.m_nSaveMode;
    if (mode == 2) // the by-name form has no register writes to show
        m_Ini.m_nSaveMode = 0;
    for (int at = 0; buffer && at < used && buffer[at];) {
        Str text(buffer + at);
        // The section's lines lie one after another, each ended by a zero byte, and the +1 steps
        // over that byte. An empty string or `used` ends the loop.
        at += static_cast<int>(text.size()) + 1;
        // True means the line was taken, even if it produced no output itself; only false copies
        // it.
        if (!(toRegisters ? ToRegisters(text) : FromRegisters(text)))
            m_Ini.m_ComposedLines.push_back(text);
    }
    m_Ini.m_nSaveMode = mode;
    FreeSensorIniSection(buffer);
}

// ---- variables, memory and indirect registers to access-register writes ----

bool CIniConverter::ToRegisters(const Str &text)
{
    Line line;
    if (!parse_line(text, line))
        return false;
    if (line.key == KEY_IND)
        return IndToRegisters(line);
    if (line.key == KEY_FIELD_WR)
        return FieldToRegisters(line.value, comment_of(line));
    // The co-processor's window lines below are placed from its base; the
    // line that sets it stays as it is.
    RegWrite w;
    // This only notes the base. A REG line is no VAR line, so var_line fails next and the line is
    // still copied.
    if (reg_write(line, w) && w.mask == 0 && is_named(Find(MI_REG_ADDR, w.page, w.address), "ADVANCED_BASE"))
        m_Ini.m_SaveRegContext[3] = w.placed;
    VarLine v;
    if (!var_line(line, mi_McuAddrStyle(m_Ini.m_pCamera), v))
        return false;
    mi_bitfield_t field = MaskBitfield(v.mask);
    _mi_reg_data_t *known = Find(v.space, v.page, v.address);
    bool plain = line.key == KEY_VAR || line.key == KEY_MEM || line.key == KEY_SFR;
    LooseRegister loose(v.space, v.page, v.address, v.bytes);
    // The description is used if the key states no width or the sizes agree. Otherwise the
    // register made up from the line carries the width the line asked for.
    const _mi_reg_data_t *reg = known && (plain || VarMaskToIs8(known->mask) == v.bytes) ? known : &loose.reg;
    // A null field stands for the whole register. If SaveIndirect answers false, the line is
    // copied unchanged.
    return m_Ini.SaveIndirect(m_Out.c_str(), reg, v.mask ? &field : nullptr, v.value, comment_of(line));
}

bool CIniConverter::IndToRegisters(const Line &line)
{
    std::vector<unsigned> n;
    if (!numbers(line.value, 2, 3, n))
        return false;
    _mi_camera_t *cam = m_Ini.m_pCamera;
    unsigned mask = n.size() == 3 ? n[1] : 0;
    // The access registers go by one of two names; the second is used when the camera does not
    // have the first.
    const char *address = mi_ExistsRegister(cam, "INDIRECT_ADDR") ? "INDIRECT_ADDR" : "INDIRECT_ADDRESS";
    const char *data = mi_ExistsRegister(cam, "INDIRECT_DATA") ? "INDIRECT_DATA" : "INDIRECT_WRITE";
    // The address has to be written before the data, since it selects the register that the data
    // write reaches. The line's comment goes with the data write only.
    m_Ini.SaveNamed(m_Out.c_str(), address, 0, n[0], nullptr);
    m_Ini.SaveNamed(m_Out.c_str(), data, mask, mask ? BitMaskAdjust(mask, n.back(), true) & mask : n.back(),
                    comment_of(line));
    return true;
}

bool CIniConverter::FieldToRegisters(const Str &value, const char *comment)
{
    Fields f = split(value, 3);
    if (f.size() < 2 || !ValidValue(f.back().c_str()))
        return false;
    _mi_reg_data_t *reg = m_Ini.m_pCamera ? mi_FindRegister(m_Ini.m_pCamera, f[0].c_str()) : nullptr;
    int space = AddrTypeFromReg(reg);
    // Only variables and processor memory are reached through access registers; a FIELD_WR line
    // for any other register stays as it is.
    if (!reg || (space != MI_MCU_ADDR && space != MI_SFR_ADDR))
        return false;
    mi_bitfield_t *bitfield = f.size() == 3 ? _bitfieldLookup(reg, f[1].c_str()) : nullptr;
    if (f.size() == 3 && !bitfield)
        return false;
    return m_Ini.SaveIndirect(m_Out.c_str(), reg, bitfield, static_cast<unsigned>(Str2Int(f.back().c_str())),
                              comment);
}

// ---- access-register writes back to variable, memory and indirect lines ----

bool CIniConverter::FromRegisters(const Str &text)
{
    Line line;
    RegWrite w;
    // `w` keeps a pointer to the comment inside `line`, so both live until FromWrite returns.
    return parse_line(text, line) && reg_write(line, w) && FromWrite(w);
}

// Writes that only select an address or a mode are noted and produce no line; the data write that
// follows becomes the VAR, MEM or IND line. The address cases require mask 0, because a masked
// write gives only part of the address.
bool CIniConverter::FromWrite(const RegWrite &w)
{
    _mi_reg_data_t *reg = Find(MI_REG_ADDR, w.page, w.address);
    int style = mi_McuAddrStyle(m_Ini.m_pCamera);
    McuAccessNames names = McuAccessRegisters(style);
    unsigned *context = m_Ini.m_SaveRegContext;
    if (w.mask == 0 && is_named(reg, "ACCESS_CTL_STAT")) {
        // Bits 6 and 7 are the memory page and bit 15 the upper half of the address range, both
        // used by FollowAddress. 0x8080 gives page 2 and upper half 1.
        context[1] = (w.placed >> 6) & 3;
        context[2] = (w.placed >> 15) & 1;
        return true;
    }
    if (w.mask == 0 && is_named(reg, "ADVANCED_BASE")) {
        context[3] = w.placed;
        return true;
    }
    if (w.mask == 0 && (is_named(reg, names.varAddress) || is_named(reg, names.memAddress))) {
        FollowAddress(style, is_named(reg, names.varAddress), w.placed);
        return true;
    }
    if (w.mask == 0 && (is_named(reg, "INDIRECT_ADDR") || is_named(reg, "INDIRECT_ADDRESS"))) {
        m_Pending.indirect = w.placed;
        return true;
    }
    // Without a noted address the write falls through to the tests below. The address stays noted
    // afterwards, so a second data write is saved for the same register.
    if ((is_named(reg, "INDIRECT_DATA") || is_named(reg, "INDIRECT_WRITE")) && m_Pending.indirect != kNone) {
        LooseRegister loose(MI_IND_ADDR, 0, m_Pending.indirect, 2);
        _mi_reg_data_t *ind = Find(MI_IND_ADDR, 0, m_Pending.indirect);
        SaveAddressed(ind ? ind : &loose.reg, w.mask, w.placed, w.comment);
        return true;
    }
    if (is_named(reg, names.data0) || is_named(reg, names.data1))
        return FromData(style, is_named(reg, names.data1), w);
    return FromWindow(w);
}

// An address-register value: the variable or memory word the next data
// writes reach. Where one register serves both, bit 13 marks a variable.
void CIniConverter::FollowAddress(int style, bool logical, unsigned v)
{
    PendingAccess &p = m_Pending;
    unsigned *context = m_Ini.m_SaveRegContext;
    // Bit 15 of the address value asks for a single byte, in all styles.
    p.byte = (v & 0x8000) != 0;
    // A high half that was kept for the previous address must not be joined to the data of this
    // one.
    p.high = kNone;
    if (style == 44 || style == 54 || style == 55) {
        p.space = logical ? MI_MCU_ADDR : MI_SFR_ADDR;
        // As a variable address 0x8C12 means byte access, page (0x8C12 >> 10) & 0x1F = 3 and
        // address 0x012. For memory the page comes from the last ACCESS_CTL_STAT write, or is 0 if
        // there was none.
        p.page = logical ? (v >> 10) & 0x1F : (context[1] == kNone ? 0 : context[1]);
        // Bit 15 is taken by the byte flag, so for memory the top address bit comes from the noted
        // access control value.
        p.address = logical ? v & 0x3FF : (context[2] == 1 ? 0x8000 : 0) | (v & 0x7FFF);
    } else if (v & 0x2000) {
        p.space = MI_MCU_ADDR;
        // In the shared form the page starts at bit 8: 0xA215 is a byte access to page 2, address
        // 0x15.
        p.page = (v >> 8) & 0x1F;
        p.address = v & 0xFF;
    } else {
        p.space = MI_SFR_ADDR;
        p.page = 0;
        p.address = v & 0x7FFF;
    }
    context[0] = p.space == MI_MCU_ADDR ? 1 : 0;
}

bool CIniConverter::FromData(int style, bool second, const RegWrite &w)
{
    PendingAccess &p = m_Pending;
    // No address write has come before, so the target is unknown and the line is copied.
    if (p.space == 0)
        return false;
    _mi_reg_data_t *known = Find(p.space, p.page, p.address);
    // The byte flag wins over the described size; without either the word counts as two bytes.
    int bytes = p.byte ? 1 : known ? VarMaskToIs8(known->mask) : 2;
    LooseRegister loose(p.space, p.page, p.address, bytes);
    const _mi_reg_data_t *reg = known && VarMaskToIs8(known->mask) == bytes ? known : &loose.reg;
    if (bytes == 4 && !second) { // the low half follows in the second data register
        // Half of a four-byte value makes no line of its own. It waits here until the second data
        // register is written.
        p.high = w.placed;
        p.highMask = w.mask;
        return true;
    }
    unsigned mask = w.mask, placed = w.placed;
    if (bytes == 4) {
        // High half 0x0001 and low half 0x2345 give 0x00012345. If no high half was written it
        // counts as 0, and the mask then leaves the upper bits out.
        placed = ((p.high == kNone ? 0 : p.high) << 16) | (w.placed & 0xFFFF);
        unsigned highMask = p.high == kNone ? 0 : p.highMask ? p.highMask : 0xFFFF;
        // Two unmasked halves give mask 0, the whole register. Otherwise an unmasked half counts
        // as 0xFFFF: a full high half with a low mask of 0xF0 gives 0xFFFF00F0, and a low half
        // alone gives 0x0000FFFF.
        mask = p.highMask || w.mask || p.high == kNone ? (highMask << 16) | (w.mask ? w.mask : 0xFFFF) : 0;
    } else if (bytes == 1 && style == 54) {
        // Style 54 has the byte in the upper half of the data register, so 0x1200 becomes 0x12.
        // The mask moves along with it.
        placed >>= 8;
        mask >>= 8;
    }
    SaveAddressed(reg, mask, placed, w.comment);
    return true;
}

// A write at a direct-window address becomes a line of the register behind it.
bool CIniConverter::FromWindow(const RegWrite &w)
{
    // Copies, because the translation replaces address, page and space in place.
    unsigned address = w.address, page = w.page;
    int space = MI_REG_ADDR;
    m_Ini.TranslateDirectVarThis(address, page, space);
    // The space is unchanged when the address lies in no window; it is then an ordinary register
    // and its line is copied.
    if (space == MI_REG_ADDR)
        return false;
    LooseRegister loose(space, page, address, 2);
    _mi_reg_data_t *known = Find(space, page, address);
    SaveAddressed(known ? known : &loose.reg, w.mask, w.placed, w.comment);
    return true;
}
