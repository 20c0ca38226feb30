// Conditions and prompts: branches on a register by address, by name or
// on any device of the serial bus, warnings that stop a run, and multiple-
// choice questions. Branches run sections of the same file one level deeper.
#include "inifile.h"
#include "ini_conditions.h"

#include "camera/reg_helpers.h"
#include "camera/sensor_state.h"
#include "camera/value_text.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"

#include <cstdlib>
#include <cstring>

using namespace ini_text;

namespace {

// FindIntFromStr takes the first entry it finds in the text, so the operators of two characters
// must stay ahead of those of one. With ">" first, ">=3" would match it and leave "=3" as the
// number.
constexpr const char *kOperators[] = {">=", "<=", ">", "<", "==", "!="};
constexpr const char *kOperatorChars = "!=<>";

// The text from `at` up to the next comma; `at` moves past it.
Str condition_from(const Str &value, size_t from, size_t &rest)
{
    size_t comma = value.find(',', from);
    // npos tells the caller that nothing follows the condition. For ">=3, LOAD=A" read from 0 the
    // condition is ">=3" and `rest` is 4.
    rest = comma == std::string::npos ? std::string::npos : comma + 1;
    return trimmed(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
}

} // namespace

// Reads "REG!=0", "REG, !=0", "REG, FIELD!=0" and "REG, FIELD, !=0". Nothing is reported here: a
// part that is absent stays empty, and the calling command refuses the line.
FieldCondition parse_field_condition(const Str &value)
{
    FieldCondition fc;
    size_t end = value.find_first_of(",!=<>");
    fc.reg = trimmed(value.substr(0, end));
    if (end == std::string::npos)
        return fc;
    // An operator directly after the name means there is no bitfield. The condition starts at the
    // operator itself, so `end` is not stepped over.
    if (value[end] != ',') {
        fc.condition = condition_from(value, end, fc.rest);
        return fc;
    }
    // CmdErrorIf needs this to begin its search for the message behind the comma.
    fc.regEndedAtComma = true;
    size_t at = value.find_first_not_of(" \t", end + 1);
    if (at == std::string::npos)
        return fc;
    // An operator as the first character after the comma is the condition; anything else starts a
    // bitfield name.
    if (strchr(kOperatorChars, value[at])) {
        fc.condition = condition_from(value, at, fc.rest);
        return fc;
    }
    size_t bfEnd = value.find_first_of(",!=<>", at);
    fc.bitfield = trimmed(value.substr(at, bfEnd == std::string::npos ? std::string::npos : bfEnd - at));
    // A comma after the bitfield is skipped, but an operator belongs to the condition and is kept:
    // "REG, FIELD>=2, LOAD=A" gives ">=2" with `rest` just before " LOAD=A".
    if (bfEnd != std::string::npos)
        fc.condition = condition_from(value, value[bfEnd] == ',' ? bfEnd + 1 : bfEnd, fc.rest);
    return fc;
}

// Compares unsigned numbers. A null or unknown operator gives false.
bool CheckCondition(unsigned value, unsigned number, const char *op)
{
    const Str o(op ? op : "");
    if (o == ">=")
        return value >= number;
    if (o == "<=")
        return value <= number;
    if (o == ">")
        return value > number;
    if (o == "<")
        return value < number;
    if (o == "==")
        return value == number;
    if (o == "!=")
        return value != number;
    return false;
}

// A condition without an operator leaves `op` empty, so it does not hold for any value.
bool condition_holds(unsigned value, const Str &condition)
{
    Str op;
    unsigned number = CIniFile::FindIntFromStr(condition, op);
    return CheckCondition(value, number, op.c_str());
}

// When the line has no page field, `at` and `page` stay as they were, and the caller reads the
// address from the same place.
bool page_prefix(const Str &value, size_t &at, Str &page)
{
    if (!CIniFile::ExistsAddrSpace(value))
        return false;
    page = next_field(value, at);
    return true;
}

// Text before the operator is ignored. Without an operator the answer is 0 and `op` is left
// unchanged, so callers pass an empty one to tell that case apart.
unsigned CIniFile::FindIntFromStr(const Str &text, Str &op)
{
    for (const char *candidate : kOperators) {
        size_t at = text.find(candidate);
        if (at == std::string::npos)
            continue;
        op = candidate;
        return static_cast<unsigned>(Str2Int(trimmed(text.substr(at + strlen(candidate))).c_str()));
    }
    return 0;
}

// An `at` of npos gives empty keys, which callers see as a line without LOAD. Other keys are
// skipped, and of a repeated key the last one counts.
BranchKeys parse_branch_keys(const Str &text, size_t at)
{
    BranchKeys keys;
    Str key, value;
    while (at != std::string::npos && next_item(text, at, key, value)) {
        if (key == "LOAD") {
            keys.load = value;
            keys.hasLoad = true;
        } else if (key == "ELSELOAD") {
            keys.elseLoad = value;
        }
    }
    return keys;
}

// A condition that does not hold is a success when there is no ELSELOAD. The section runs at depth
// + 1, so the nesting level reaches LoadSection.
int CIniFile::Branch(bool holds, const Str &load, const Str &elseLoad, int depth)
{
    if (holds)
        return LoadSection(load.c_str(), depth + 1);
    return elseLoad.empty() ? MI_INI_SUCCESS : LoadSection(elseLoad.c_str(), depth + 1);
}

int CIniFile::CmdIfReg(Str &value, Str &line, int depth, unsigned *page)
{
    size_t at = 0;
    Str pageField;
    bool paged = page_prefix(value, at, pageField);
    if (paged && !ValidValue(pageField.c_str()))
        return Bad("Invalid Address Space Value:\n\n", line);
    // Each call moves `at` on, so the order of these declarations is the order of the fields on
    // the line.
    Str address = next_field(value, at), mask = next_field(value, at), condition = next_field(value, at);
    BranchKeys keys = parse_branch_keys(value, at);
    if (address.empty() || mask.empty() || condition.empty() || keys.load.empty())
        return Bad("Bad IFREG line:\n\n", line);
    if (!ValidValue(address.c_str()) || !ValidValue(mask.c_str()))
        return Bad("Invalid value in line:\n\n", line);
    // The page is stored only after all checks, so a refused line does not change the page that
    // later lines inherit. It stays set after the branch.
    if (paged)
        *page = static_cast<unsigned>(Str2Int(pageField.c_str()));
    unsigned v = GetRegisterAdjustValue(MI_REG_ADDR, *page, static_cast<unsigned>(Str2Int(address.c_str())),
                                        static_cast<unsigned>(Str2Int(mask.c_str())));
    return Branch(condition_holds(v, condition), keys.load, keys.elseLoad, depth);
}

// The register (or its bitfield) named on a condition line; false, with the
// answer to the command's message, when either does not exist.
bool CIniFile::ReadFieldValue(const Str &reg, const Str &bitfield, const char *command, const Str &line,
                              unsigned *value, int *answer)
{
    *value = 0;
    // A missing camera is answered like an unknown register. `answer` is written only when this
    // returns false.
    if (!m_pCamera || !mi_ExistsRegister(m_pCamera, reg.c_str())) {
        *answer = Bad(FormatStr("Unknown register name on %s line:\n\n", command).c_str(), line);
        return false;
    }
    // An empty bitfield stands for the whole register, so there is no name to check.
    if (!bitfield.empty() && !mi_ExistsBitfield(m_pCamera, reg.c_str(), bitfield.c_str())) {
        *answer = Bad(FormatStr("Unknown bitfield name on %s line:\n\n", command).c_str(), line);
        return false;
    }
    *value = GetRegisterAdjustValue(reg.c_str(), bitfield.c_str());
    return true;
}

int CIniFile::CmdIfField(Str &value, Str &line, int depth)
{
    FieldCondition fc = parse_field_condition(value);
    // The keys are read from behind the condition's comma. If there was none, `rest` is npos, the
    // keys stay empty and the next test refuses the line.
    BranchKeys keys = parse_branch_keys(value, fc.rest);
    if (fc.reg.empty() || fc.condition.empty() || keys.load.empty())
        return Bad("Bad IF_FIELD line:\n\n", line);
    unsigned v = 0;
    int answer = MI_INI_SUCCESS;
    if (!ReadFieldValue(fc.reg, fc.bitfield, "IF_FIELD", line, &v, &answer))
        return answer;
    return Branch(condition_holds(v, fc.condition), keys.load, keys.elseLoad, depth);
}

// Reads one register of any device on the bus with the line's widths; the
// thread's widths are put back afterwards.
int CIniFile::ReadSerial(unsigned ship, unsigned address, int addrBits, int dataBits, unsigned *value)
{
    *value = 0;
    // The error goes into m_nLastResult as well, as it does after a failed read.
    if (!m_pCamera)
        return m_nLastResult = MI_CAMERA_ERROR;
    mi_u32 savedAddr = 8, savedData = 16, v = 0;
    mi_getMode(m_pCamera, MI_REG_ADDR_SIZE, &savedAddr);
    mi_getMode(m_pCamera, MI_REG_DATA_SIZE, &savedData);
    mi_setMode(m_pCamera, MI_REG_ADDR_SIZE, static_cast<mi_u32>(addrBits));
    mi_setMode(m_pCamera, MI_REG_DATA_SIZE, static_cast<mi_u32>(dataBits));
    BeginAccess();
    m_nLastResult = mi_readRegisters(m_pCamera, ship, address, 1, &v);
    EndAccess();
    // Restored after a failed read too, so the accesses that follow do not use this line's widths.
    mi_setMode(m_pCamera, MI_REG_ADDR_SIZE, savedAddr);
    mi_setMode(m_pCamera, MI_REG_DATA_SIZE, savedData);
    *value = v;
    return m_nLastResult;
}

int CIniFile::CmdIfSerial(Str &value, Str &line, int depth)
{
    size_t at = 0;
    Str ship = next_field(value, at), address = next_field(value, at), mask = next_field(value, at);
    Str condition = next_field(value, at);
    int addrBits = 8, dataBits = 16;
    // None of the operators contains a colon, so a colon marks the optional widths field, and the
    // condition is the field after it. "16:8" means 16 address bits and 8 data bits.
    if (condition.find(':') != std::string::npos) {
        char *end = nullptr;
        // Base 0 lets strtol accept hexadecimal as well. `end` must stop right at the colon for
        // the data width to be read; otherwise it stays 16.
        addrBits = static_cast<int>(strtol(condition.c_str(), &end, 0));
        dataBits = *end == ':' ? static_cast<int>(strtol(end + 1, nullptr, 0)) : 16;
        condition = next_field(value, at);
    }
    BranchKeys keys = parse_branch_keys(value, at);
    if (address.empty() || mask.empty() || condition.empty() || keys.load.empty())
        return Bad("Bad IF_SERIAL line:\n\n", line);
    if (!ValidValue(address.c_str()) || !ValidValue(mask.c_str()))
        return Bad("Invalid value in line:\n\n", line);
    unsigned v = 0;
    int result = ReadSerial(static_cast<unsigned>(Str2Int(ship.c_str())),
                            static_cast<unsigned>(Str2Int(address.c_str())), addrBits, dataBits, &v);
    Str op;
    // The operator is taken out separately because a failed read has no value to compare. After a
    // good read the field is moved down first: mask 0xF0 and value 0x35 give 3, which "==3"
    // matches.
    FindIntFromStr(condition, op);
    // A device that does not answer counts as "not equal".
    bool holds =
        result != MI_CAMERA_SUCCESS
            ? op == "!="
            : condition_holds(BitMaskAdjust(static_cast<unsigned>(Str2Int(mask.c_str())), v, false), condition);
    return Branch(holds, keys.load, keys.elseLoad, depth);
}

int CIniFile::CmdErrorIf(Str &value, Str &line)
{
    FieldCondition fc = parse_field_condition(value);
    // Starts behind the comma that ended the register name. That comma is known to exist when the
    // flag is set, so the +1 is never applied to npos.
    size_t from = fc.regEndedAtComma ? value.find(',') + 1 : 0;
    // The message runs from the first quote to the last, so quotes inside it are kept. A single
    // quote makes `first` and `last` equal, which gives an empty message and a refused line.
    size_t first = value.find('"', from), last = value.rfind('"');
    Str message = first != std::string::npos && last > first ? value.substr(first + 1, last - first - 1) : Str();
    if (fc.reg.empty() || fc.condition.empty() || message.empty())
        return Bad("Bad ERROR_IF line:\n\n", line);
    unsigned v = 0;
    int answer = MI_INI_SUCCESS;
    if (!ReadFieldValue(fc.reg, fc.bitfield, "ERROR_IF", line, &v, &answer))
        return answer;
    if (!condition_holds(v, fc.condition))
        return MI_INI_SUCCESS;
    // The message names what was tested, for example "because REG::FIELD >=2", with the condition
    // as it stands on the line.
    Str subject = fc.bitfield.empty() ? fc.reg : fc.reg + "::" + fc.bitfield;
    return ErrorMessage((message + "\nbecause " + subject + " " + fc.condition).c_str(), 0x31);
}

namespace {

struct PromptLine {
    Str question;
    // Paired by position: choices[i] runs loads[i]. CmdPrompt refuses a line on which the two
    // counts differ.
    std::vector<Str> choices, loads;
};

// The question, then choices in double quotes and "key=value" items in any
// order; an unclosed quote runs to the end of the line.
PromptLine parse_prompt(const Str &value)
{
    PromptLine p;
    size_t open = value.find('"');
    size_t close = open == std::string::npos ? std::string::npos : value.find('"', open + 1);
    if (open != std::string::npos)
        p.question = trimmed(value.substr(open + 1, close == std::string::npos ? close : close - open - 1));
    // Turns the two characters backslash and n into a real line break. Each pass shortens the text
    // by one, so the loop ends.
    for (size_t nl; (nl = p.question.find("\\n")) != std::string::npos;)
        p.question.replace(nl, 2, "\n");
    size_t at = close == std::string::npos ? close : value.find(',', close);
    // npos is kept as it is; adding 1 would wrap it to 0 and read the question again as a choice.
    at = at == std::string::npos ? at : at + 1;
    while (at != std::string::npos && at < value.size()) {
        size_t start = value.find_first_not_of(" \t", at);
        if (start == std::string::npos)
            break;
        // A quoted choice is read up to its closing quote and not with next_field, so it may
        // contain commas.
        if (value[start] == '"') {
            size_t end = value.find('"', start + 1);
            p.choices.push_back(trimmed(value.substr(start + 1, end == std::string::npos ? end : end - start - 1)));
            at = end == std::string::npos ? end : value.find(',', end);
            at = at == std::string::npos ? at : at + 1;
            continue;
        }
        Str item = next_field(value, at);
        size_t eq = item.find('=');
        // Only LOAD items are collected, in any letter case; other items are passed over.
        if (eq != std::string::npos && upper(trimmed(item.substr(0, eq))) == "LOAD")
            p.loads.push_back(trimmed(item.substr(eq + 1)));
    }
    return p;
}

} // namespace

int CIniFile::CmdPrompt(Str &value, Str &line, int depth)
{
    PromptLine p = parse_prompt(value);
    if (p.choices.size() != p.loads.size())
        return Bad(FormatStr("PROMPT line has %d choice(s) and %d LOAD key(s):\n\n", static_cast<int>(p.choices.size()),
                             static_cast<int>(p.loads.size()))
                       .c_str(),
                   line);
    int n = static_cast<int>(p.choices.size());
    // Without a host callback for questions the first choice is taken, or none when the line has
    // no choices.
    int answer = n > 0 ? 1 : 0;
    CSensorState *s = m_pSensorState;
    if (s && s->MultipleChoice) {
        std::vector<const char *> texts;
        for (const Str &c : p.choices)
            texts.push_back(c.c_str());
        // The null marks the end of the list for the callback. The other pointers refer to the
        // strings in p.choices, which must not change until the call returns.
        texts.push_back(nullptr);
        answer = s->MultipleChoice(s->pHostContext, p.question.c_str(), texts.data());
    }
    // Only -1 ends in a load error; other answers outside the choices count as success below.
    if (answer == -1)
        return MI_INI_LOAD_ERROR;
    // An answer outside the choices runs nothing.
    if (answer < 1 || answer > n)
        return MI_INI_SUCCESS;
    // Answers count from 1, so answer 2 runs loads[1].
    return LoadSection(p.loads[static_cast<size_t>(answer - 1)].c_str(), depth + 1);
}
