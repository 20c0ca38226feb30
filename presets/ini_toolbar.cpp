// User toolbars: every "Toolbar:" or "Toolbar2:" section of a preset file
// becomes a command that runs the section, with the icon, tooltip, menu
// and conditions its directive lines give. The window builds its buttons
// from these commands and asks them whether they are checked or enabled.
#include "inifile.h"
#include "ini_text.h"

#include "camera/path_utils.h"
#include "camera/value_text.h"
#include "camera/winport.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_ascii.h"

#include <algorithm>
#include <cstring>

using namespace ini_text;

namespace {

constexpr int kDirectiveBuffer = 4096;

// Quotes go first, then the two-character sequences \t and \n become a real tab and line break.
// Each replacement shortens the text and leaves no backslash behind, so both loops end.
Str tooltip_text(Str text)
{
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    for (size_t at; (at = text.find("\\t")) != std::string::npos;)
        text.replace(at, 2, "\t");
    for (size_t at; (at = text.find("\\n")) != std::string::npos;)
        text.replace(at, 2, "\n");
    return text;
}

// The text after `prefix` when the name starts with it (case ignored).
bool strip_prefix(const char *name, const char *prefix, Str &rest)
{
    size_t n = strlen(prefix);
    if (osal_strnicmp(name, prefix, n) != 0)
        return false;
    rest = name + n;
    return true;
}

// The word is cut out wherever it stands, in these two spellings alone: " Python: Focus" becomes
// "Focus". The result can be empty, which BuildUiCommands takes as a section to skip.
Str toolbar_label(const Str &rest)
{
    Str label = trimmed(rest);
    for (const char *word : {"Python:", "PYTHON:"})
        for (size_t at; (at = label.find(word)) != std::string::npos;)
            label.erase(at, strlen(word));
    return trimmed(label);
}

// A value in double quotes from `at` (after blanks): the quoted text, and
// `at` moved past the next comma.
Str quoted_value(const Str &text, size_t &at)
{
    // The caller has already seen an opening quote, so `open` is a real position. Commas inside
    // the quotes belong to the value; without a closing quote the value runs to the end of the
    // text and `at` becomes npos.
    size_t open = text.find('"', at);
    size_t close = text.find('"', open + 1);
    Str value = text.substr(open + 1, close == std::string::npos ? close : close - open - 1);
    size_t comma = close == std::string::npos ? close : text.find(',', close);
    at = comma == std::string::npos ? comma : comma + 1;
    return value;
}

} // namespace

CIniUiCommand::CIniUiCommand(const CIniUiCommand &other)
{
    CopyFrom(other);
}

CIniUiCommand &CIniUiCommand::operator=(const CIniUiCommand &other)
{
    // CopyFrom frees this object's menu before it reads the other's, so a self-assignment would
    // delete the very items it is about to copy.
    if (this != &other)
        CopyFrom(other);
    return *this;
}

CIniUiCommand::~CIniUiCommand()
{
    FreeMenuItems();
}

void CIniUiCommand::FreeMenuItems()
{
    delete[] m_pMenuItems;
    m_pMenuItems = nullptr;
}

// Gives this command its own deep copy of the menu, while the file and owner pointers are shared
// and not owned. The copy constructor can use it too, because m_pMenuItems starts as null and
// freeing null does nothing.
void CIniUiCommand::CopyFrom(const CIniUiCommand &o)
{
    m_strLabel = o.m_strLabel;
    m_strIcon = o.m_strIcon;
    m_strFile = o.m_strFile;
    m_strSection = o.m_strSection;
    m_pIniFile = o.m_pIniFile;
    m_pOwner = o.m_pOwner;
    m_strToolTip = o.m_strToolTip;
    m_strCheckedReg = o.m_strCheckedReg;
    m_strCheckedField = o.m_strCheckedField;
    m_strCheckedState = o.m_strCheckedState;
    m_strCheckedOp = o.m_strCheckedOp;
    m_nCheckedValue = o.m_nCheckedValue;
    m_strEnabledReg = o.m_strEnabledReg;
    m_strEnabledField = o.m_strEnabledField;
    m_strEnabledState = o.m_strEnabledState;
    m_strEnabledOp = o.m_strEnabledOp;
    m_nEnabledValue = o.m_nEnabledValue;
    FreeMenuItems();
    if (!o.m_pMenuItems)
        return;
    // The array has full size even for a short menu, so ParseMenuitemCmd can append to a copy.
    // Entries past the copied ones keep an empty label, which is what ends the count.
    m_pMenuItems = new CIniUiCommand[kMenuItems];
    for (int i = 0; i < o.MenuItemCount(); ++i)
        m_pMenuItems[i] = o.m_pMenuItems[i];
}

// No count is stored: the first empty label ends the menu, so items must be filled without gaps.
int CIniUiCommand::MenuItemCount() const
{
    int n = 0;
    while (m_pMenuItems && n < kMenuItems && !m_pMenuItems[n].m_strLabel.empty())
        ++n;
    return n;
}

CStdStr<char> CIniUiCommand::DefaultToolTip(const char *section, const char *file)
{
    return FormatStr("Load preset [%s] from %s", section ? section : "", GetFileNameFromPath(file).c_str());
}

bool CIniUiCommand::Checkable() const
{
    return !m_strCheckedReg.empty();
}

// Reads the live value at each call, from the colour pipeline for the subject "STATE" and
// otherwise from the register or its bitfield. Without a preset file no condition holds, not even
// "!="; without a pipeline a state counts as 0.
bool CIniUiCommand::Holds(const Str &reg, const Str &field, const Str &state, const Str &op, unsigned number) const
{
    unsigned value = 0;
    if (!m_pIniFile)
        return false;
    if (reg == "STATE")
        value = m_pIniFile->m_pColorPipe ? static_cast<unsigned>(m_pIniFile->m_pColorPipe->GetState(state.c_str())) : 0;
    else
        value = m_pIniFile->GetRegisterAdjustValue(reg.c_str(), field.c_str());
    return CheckCondition(value, number, op.c_str());
}

bool CIniUiCommand::Checked() const
{
    return Checkable() && Holds(m_strCheckedReg, m_strCheckedField, m_strCheckedState, m_strCheckedOp, m_nCheckedValue);
}

bool CIniUiCommand::Enabled() const
{
    // A command without an ENABLED condition is enabled, whereas one without a CHECKED condition
    // is never checked.
    return m_strEnabledReg.empty() ||
           Holds(m_strEnabledReg, m_strEnabledField, m_strEnabledState, m_strEnabledOp, m_nEnabledValue);
}

// Splits "AE:ON==1, LOAD=x" into register AE, field ON, operator "==" and number 1, and returns 9,
// the offset just past the comma. The caller adds that to its own position to find the next key.
// Nothing is stored until all three parts are found, so a -1 leaves an earlier condition as it
// was.
int CIniUiCommand::ParseCheckedSubCmd(const char *key, const char *text)
{
    Str t(text ? text : "");
    size_t opAt = t.find_first_of("<>!=");
    if (opAt == std::string::npos)
        return -1;
    size_t digit = t.find_first_of("0123456789", opAt);
    size_t comma = digit == std::string::npos ? digit : t.find(',', digit);
    Str subject = trimmed(t.substr(0, opAt));
    Str op = trimmed(t.substr(opAt, digit == std::string::npos ? digit : digit - opAt));
    Str number = digit == std::string::npos
                     ? Str()
                     : trimmed(t.substr(digit, comma == std::string::npos ? comma : comma - digit));
    if (subject.empty() || op.empty() || number.empty())
        return -1;
    Str reg = subject, field;
    // The search starts at 1 so that the register part before the colon is never empty.
    size_t colon = subject.find(':', 1);
    if (colon != std::string::npos) {
        reg = trimmed(subject.substr(0, colon));
        field = trimmed(subject.substr(colon + 1));
    }
    // ENABLED has its own set of members; CHECKED and RADIO share the other, so the later of those
    // two in a line wins.
    bool enabled = osal_stricmp(key ? key : "", "ENABLED") == 0;
    (enabled ? m_strEnabledReg : m_strCheckedReg) = reg;
    (enabled ? m_strEnabledField : m_strCheckedField) = field;
    (enabled ? m_strEnabledState : m_strCheckedState) = reg == "STATE" ? field : Str();
    (enabled ? m_strEnabledOp : m_strCheckedOp) = op;
    (enabled ? m_nEnabledValue : m_nCheckedValue) = static_cast<unsigned>(Str2Int(number.c_str()));
    return static_cast<int>(comma == std::string::npos ? t.size() : comma + 1);
}

namespace {

bool condition_key(const Str &key)
{
    return key == "CHECKED" || key == "RADIO" || key == "ENABLED";
}

} // namespace

// The first field is the icon; "key=value" items follow, of which the conditions alone are used
// and other keys are stepped over. A malformed condition ends the parse but keeps the icon and the
// conditions already read.
void CIniUiCommand::ParseIconCmd(const char *value)
{
    Str v(value ? value : "");
    size_t at = 0;
    m_strIcon = next_field(v, at);
    while (at != std::string::npos && at < v.size()) {
        size_t eq = v.find('=', at);
        Str key = upper(trimmed(v.substr(at, eq == std::string::npos ? eq : eq - at)));
        if (key.empty() || eq == std::string::npos)
            return;
        if (condition_key(key)) {
            // The condition parser gets the text after the key's own "=" and finds the end itself,
            // since the operator may hold another "=" that must not be taken for the next key.
            int used = ParseCheckedSubCmd(key.c_str(), v.c_str() + eq + 1);
            if (used < 0)
                return;
            at = eq + 1 + static_cast<size_t>(used);
        } else {
            size_t comma = v.find(',', eq);
            at = comma == std::string::npos ? comma : comma + 1;
        }
    }
}

// Appends one item to the menu, so repeated MENUITEM lines build it up in order. The label may be
// quoted to hold commas: "Gain, high", LOAD=High gives the label Gain, high. A full menu or an
// empty label adds nothing.
void CIniUiCommand::ParseMenuitemCmd(const char *value)
{
    Str v = trimmed(value ? value : "");
    if (!m_pMenuItems)
        m_pMenuItems = new CIniUiCommand[kMenuItems];
    int free = MenuItemCount();
    if (free >= kMenuItems)
        return;
    size_t at = 0;
    Str label = !v.empty() && v[0] == '"' ? trimmed(quoted_value(v, at)) : next_field(v, at);
    if (label.empty())
        return;
    // The item is filled in place and counts as soon as its label is set. It needs the parent's
    // m_pIniFile, or its conditions could never hold. A malformed option later in the line stops
    // the parse but keeps the item.
    CIniUiCommand &item = m_pMenuItems[free];
    item.m_strLabel = label;
    item.m_strFile = m_strFile;
    item.m_pIniFile = m_pIniFile;
    item.m_pOwner = m_pOwner;
    bool tip = false;
    while (at != std::string::npos && at < v.size()) {
        size_t eq = v.find('=', at);
        Str key = upper(trimmed(v.substr(at, eq == std::string::npos ? eq : eq - at)));
        if (key.empty() || eq == std::string::npos)
            break;
        size_t valueAt = eq + 1;
        if (condition_key(key)) {
            int used = item.ParseCheckedSubCmd(key.c_str(), v.c_str() + valueAt);
            if (used < 0)
                break;
            at = valueAt + static_cast<size_t>(used);
            continue;
        }
        size_t start = v.find_first_not_of(" \t", valueAt);
        bool quoted = start != std::string::npos && v[start] == '"';
        at = valueAt;
        Str text = quoted ? quoted_value(v, at) : next_field(v, at);
        if (key == "LOAD")
            item.m_strSection = trimmed(text);
        else if (key == "ICON")
            item.m_strIcon = trimmed(text);
        else if (key == "TOOLTIP") {
            item.m_strToolTip = tooltip_text(text);
            tip = true;
        }
    }
    // Made after the loop because it names the section, and LOAD may stand anywhere in the line. A
    // TOOLTIP that was given, even an empty one, suppresses it.
    if (!tip)
        item.m_strToolTip = DefaultToolTip(item.m_strSection.c_str(), m_strFile.c_str());
}

// The keyword must start the line, after the optional "#", and touch its "=": "#icon=a.png" is an
// icon, "ICON =a.png" is not. *value points into `line`, so it lives no longer than that, and it
// is left unset when no directive matches.
TToolbarDirective ToolbarDirective(const char *line, const char **value)
{
    static const struct {
        const char *keyword;
        TToolbarDirective directive;
    } kDirectives[] = {{"ICON=", DIRECTIVE_ICON}, {"TOOLTIP=", DIRECTIVE_TOOLTIP}, {"MENUITEM=", DIRECTIVE_MENUITEM}};
    if (!line)
        return DIRECTIVE_NONE;
    if (*line == '#')
        ++line;
    for (const auto &d : kDirectives) {
        size_t length = strlen(d.keyword);
        if (osal_strnicmp(line, d.keyword, length) == 0) {
            if (value)
                *value = line + length;
            return d.directive;
        }
    }
    return DIRECTIVE_NONE;
}

void CIniUiCommand::ApplyDirective(const Str &line)
{
    const char *text = nullptr;
    TToolbarDirective directive = ToolbarDirective(line.c_str(), &text);
    if (directive == DIRECTIVE_NONE)
        return;
    Str value = trimmed(text);
    // The comment is cut before quotes are looked at, so "//" ends the value even inside a quoted
    // text.
    size_t comment = value.find("//");
    if (comment != std::string::npos)
        value = trimmed(value.substr(0, comment));
    if (directive == DIRECTIVE_ICON)
        ParseIconCmd(value.c_str());
    else if (directive == DIRECTIVE_TOOLTIP)
        m_strToolTip = tooltip_text(value);
    else
        ParseMenuitemCmd(value.c_str());
}

// Needs m_strSection and m_strFile to be set. The section arrives as consecutive zero-terminated
// lines closed by an empty one, and must fit into kDirectiveBuffer. A later ICON or TOOLTIP line
// replaces an earlier one.
void CIniUiCommand::ParseToolbarDirectives()
{
    char buffer[kDirectiveBuffer] = {};
    if (GetPrivateProfileSection(m_strSection.c_str(), buffer, kDirectiveBuffer, m_strFile.c_str()) <= 0)
        return;
    for (const char *line = buffer; *line && line < buffer + kDirectiveBuffer; line += strlen(line) + 1)
        ApplyDirective(line);
}

// Row 0 takes the "Toolbar:" sections and row 1 the "Toolbar2:" ones, in file order. Counts
// restart at 0 and slots are reused, so pointers to menu items from an earlier build must not be
// kept.
void CIniFile::BuildUiCommands(void *owner)
{
    m_nUiCommands[0] = m_nUiCommands[1] = 0;
    char *names = nullptr;
    int count = GetSensorIniSectionNames(m_strFileName.c_str(), names, 0);
    for (int at = 0; names && at < count && names[at];) {
        const char *name = names + at;
        // Advanced before any `continue`, or a skipped name would be read forever. "Toolbar:A" has
        // 9 characters, so the next name starts at 10.
        at += static_cast<int>(strlen(name)) + 1;
        Str rest;
        int row = strip_prefix(name, "Toolbar:", rest) ? 0 : strip_prefix(name, "Toolbar2:", rest) ? 1 : -1;
        if (row < 0 || m_nUiCommands[row] >= kUiCommands)
            continue;
        Str label = toolbar_label(rest);
        if (label.empty())
            continue;
        CIniUiCommand &c = m_UiCommands[row][m_nUiCommands[row]];
        // Clears what an earlier build left in the slot, conditions and menu included, because the
        // directives set just the members they mention.
        c = CIniUiCommand();
        c.m_strLabel = label;
        c.m_strFile = m_strFileName;
        c.m_strSection = name;
        c.m_pIniFile = this;
        c.m_pOwner = owner;
        // Set before the directives are read so that a TOOLTIP line can replace it.
        c.m_strToolTip = CIniUiCommand::DefaultToolTip(name, m_strFileName.c_str());
        c.ParseToolbarDirectives();
        ++m_nUiCommands[row];
    }
    FreeSensorIniSectionNames(names);
}
