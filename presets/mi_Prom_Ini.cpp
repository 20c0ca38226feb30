// PROM records composed from preset sections: register lines become items of
// a register set, STATE lines the texts of a software-setting record.
#include "inifile.h"
#include "ini_text.h"
#include "mi_Prom.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_prom.h"
#include "devicelib/mi_sensor.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

using namespace ini_text;

namespace {

// One line syntax. VAR has a most of 4, so "VAR=2, 5, 0x10, 1" reads as page 2, address 5, mask
// 0x10, value 1, and "VAR=2, 5, 1" as the same item without a mask.
struct RegForm {
    const char *key;
    int type;
    int size; // 0: looked up
    int most; // numbers with a mask; one fewer without
};

// Tried in this order; the first number of MEM lines and the page of REG
// and BITFIELD lines may be left out.
const RegForm kForms[] = {
    {"REG", MI_REG_ADDR, 0, 3},  {"BITFIELD", MI_REG_ADDR, 0, 4}, {"VAR", MI_MCU_ADDR, 0, 4},
    {"VAR8", MI_MCU_ADDR, 1, 4}, {"SFR", MI_SFR_ADDR, 0, 3},      {"SFR8", MI_SFR_ADDR, 1, 3},
    {"MEM", MI_SFR_ADDR, 0, 4},  {"MEM8", MI_SFR_ADDR, 1, 4},     {"MEM32", MI_SFR_ADDR, 4, 4},
};

// Base 0 lets strtoll take decimal, 0x hexadecimal and leading-zero octal, so "010" gives 8. The
// result is cut to an unsigned, which turns "-1" into 0xFFFFFFFF.
bool c_number(const Str &text, unsigned *value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    long long v = strtoll(text.c_str(), &end, 0);
    // Anything left behind the number, even a space, rejects the whole text.
    if (*end)
        return false;
    *value = static_cast<unsigned>(v);
    return true;
}

bool state_of(int type, const Str &name)
{
    // The list may be null for a type; then just the two extra names of type 13 can match.
    const char *const *states = PromSwStates(type);
    for (int i = 0; states && states[i]; ++i)
        if (osal_stricmp(states[i], name.c_str()) == 0)
            return true;
    return type == 13 && (osal_stricmp(name.c_str(), "WB Manual Left") == 0 ||
                          osal_stricmp(name.c_str(), "WB Manual Right") == 0);
}

// The caller passes form.most or form.most - 1 numbers, so n is not empty and fits the four slots
// of v. A field that is not a number drops the line with 0, and the section goes on.
int reg_line(CProm &prom, const RegForm &form, const Fields &n, uint8_t *record, int capacity)
{
    unsigned v[4] = {};
    for (size_t i = 0; i < n.size(); ++i)
        if (!c_number(n[i], &v[i]))
            return 0;
    bool full = int(n.size()) == form.most;
    // BITFIELD lines carry a mask at either length and REG lines at neither; VAR and SFR lines
    // carry one at full length. "BITFIELD=0x3040, 0x8000, 1" gives page 0, address 0x3040, mask
    // 0x8000, value 1.
    bool masked = strcmp(form.key, "BITFIELD") == 0 || (form.type != MI_REG_ADDR && full);
    unsigned page = 0, addr = 0, mask = 0, value = v[n.size() - 1];
    bool paged = form.type == MI_REG_ADDR ? full : form.type == MI_MCU_ADDR || strncmp(form.key, "MEM", 3) == 0;
    size_t at = 0;
    if (paged)
        page = v[at++];
    else if (form.type == MI_SFR_ADDR)
        page = 2;
    addr = v[at++];
    if (masked)
        mask = v[at];
    return prom.AppendRegToSet(record, capacity, form.type, page, addr, form.size, mask, value);
}

} // namespace

// Returns 0 for an added item and also for a line that fits no syntax, so unknown keys are
// skipped; negative results come from the append calls. The type byte of the record decides which
// syntax holds.
int LcIniCommand(CProm &prom, const char *line, uint8_t *record, int capacity)
{
    const char *eq = strchr(line, '=');
    if (!eq)
        return 0;
    Str key = upper(trimmed(Str(line, size_t(eq - line))));
    int type = record[0];
    if (type == 9 || type == 13 || type == 18) {
        Str rest = trimmed(eq + 1);
        size_t comma = rest.find(',');
        if (key != "STATE" || comma == std::string::npos || comma > 79 || !state_of(type, trimmed(rest.substr(0, comma))))
            return 0;
        // The text is stored whole, state name, comma and values together, in the spelling of the
        // line.
        return CProm::AppendStateToSet(record, capacity, rest.c_str());
    }
    for (const RegForm &form : kForms) {
        if (key != form.key)
            continue;
        Fields n = split(Str(eq + 1), 8);
        if (int(n.size()) != form.most && int(n.size()) != form.most - 1)
            return 0;
        return reg_line(prom, form, n, record, capacity);
    }
    return 0;
}

int AppendSetFromIni(CProm &prom, const char *file, const char *section, const char *label, int type)
{
    std::vector<uint8_t> record;
    int capacity = 0;
    int rc = prom.StartSet(type, label, record, &capacity);
    if (rc < 0)
        return rc;
    struct stat st {};
    if (!file || stat(file, &st) != 0)
        return -8;
    char *buffer = nullptr;
    // Profile look-ups match the name trimmed and without regard to case.
    Str name = trimmed(section ? section : "");
    if (name.empty()) {
        // No name asks for the file's first section.
        if (GetSensorIniSectionNames(file, buffer, 0) <= 0) {
            FreeSensorIniSectionNames(buffer);
            return -1;
        }
        // The assignment copies the first name of the list, so it must come before the list is
        // freed.
        name = buffer;
        FreeSensorIniSectionNames(buffer);
    }
    int count = GetSensorIniSection(file, name.c_str(), buffer, 0, true);
    if (count <= 0) {
        FreeSensorIniSection(buffer);
        return -1;
    }
    // The section is a run of zero-terminated lines closed by an empty one. The first failing line
    // ends the loop.
    for (const char *p = buffer; *p && rc == 0; p += strlen(p) + 1) {
        Str text = p;
        // npos is the largest size_t, so the minimum is whichever comment mark comes first:
        // "REG=0x3012, 5 ; x // y" is cut at the semicolon.
        size_t cut = std::min(text.find("//"), text.find(';'));
        if (cut != std::string::npos)
            text = text.substr(0, cut);
        text = trimmed(text);
        if (!text.empty())
            rc = LcIniCommand(prom, text.c_str(), record.data(), capacity);
    }
    FreeSensorIniSection(buffer);
    // Nothing reaches AppendRecord unless each line went through, so a set that outgrows its
    // buffer is not stored in part.
    return rc < 0 ? rc : prom.AppendRecord(record.data());
}
