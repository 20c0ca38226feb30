// The run loop: one section of the preset file, line by line, dispatched by
// keyword; LOAD runs nest one level deeper each time. Every problem reaches
// the user through ErrorMessage, which also decides whether the run goes on.
#include "inifile.h"
#include "ini_python.h"
#include "ini_stop.h"
#include "ini_text.h"

#include "camera/path_utils.h"
#include "camera/sensor_state.h"
#include "camera/value_text.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_regcache.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

const TKeyRow Key[53] = {
    {KEY_LOAD, "LOAD"},
    {KEY_REG, "REG"},
    {KEY_REG_BURST, "REG_BURST"},
    {KEY_VAR, "VAR"},
    {KEY_VAR8, "VAR8"},
    {KEY_VAR32, "VAR32"},
    {KEY_MEM, "MEM"},
    {KEY_MEM8, "MEM8"},
    {KEY_MEM32, "MEM32"},
    {KEY_SFR, "SFR"},
    {KEY_SFR8, "SFR8"},
    {KEY_IND, "IND"},
    {KEY_FIELD_WR, "FIELD_WR"},
    {KEY_BITFIELD, "BITFIELD"},
    {KEY_STATE, "STATE"},
    {KEY_OPTION, "OPTION"},
    {KEY_DELAY, "DELAY"},
    {KEY_SERIAL_REG, "SERIAL_REG"},
    {KEY_SERIAL_REG, "I2C_REG"},
    {KEY_POLL_REG, "POLL_REG"},
    {KEY_POLL_REG, "POLLREG"},
    {KEY_POLL_VAR, "POLL_VAR"},
    {KEY_IF_REG, "IF_REG"},
    {KEY_IF_REG, "IFREG"},
    {KEY_IMAGE, "IMAGE"},
    {KEY_DATATYPE, "DATATYPE"},
    {KEY_IF_FIELD, "IF_FIELD"},
    {KEY_POLL_FIELD, "POLL_FIELD"},
    {KEY_SENSOR_BASE, "SENSOR_BASE"},
    {KEY_FAR1, "FAR1"},
    {KEY_FAR1, "FAR1_REG"},
    {KEY_FAR1_VAR, "FAR1_VAR"},
    {KEY_FAR1_VAR8, "FAR1_VAR8"},
    {KEY_FAR1_SFR, "FAR1_SFR"},
    {KEY_FAR1_SFR8, "FAR1_SFR8"},
    {KEY_FAR2, "FAR2"},
    {KEY_FAR2, "FAR2_REG"},
    {KEY_FAR2_VAR, "FAR2_VAR"},
    {KEY_FAR2_VAR8, "FAR2_VAR8"},
    {KEY_FAR2_SFR, "FAR2_SFR"},
    {KEY_FAR2_SFR8, "FAR2_SFR8"},
    {KEY_LOAD_PROM, "LOAD_PROM"},
    {KEY_ERROR_IF, "ERROR_IF"},
    {KEY_XMCLK, "XMCLK"},
    {KEY_SAVE_IMAGE, "SAVE_IMAGE"},
    {KEY_SAVE_REGS, "SAVE_REGS"},
    {KEY_PYTHON, "PYTHON"},
    {KEY_IF_SERIAL, "IF_SERIAL"},
    {KEY_PROMPT, "PROMPT"},
    {KEY_LOG, "LOG"},
    {KEY_EMPTY, ""},
    {KEY_REGNAME_SOURCE, "REGNAME_SOURCE"},
    {KEY_UNKNOWN, "UNKNOWN"},
};

namespace {

using ini_text::trimmed;

constexpr int kMaxDepth = 20;
constexpr unsigned kAskToGoOn = 0x31;
constexpr unsigned kOkAlone = 0x30;
constexpr const char *kNoPython = "Python is not installed or a compatible version is not installed.\n\n"
                                  "Get a compatible version of Python from here:\n"
                                  "https://www.python.org/downloads/";

// Keys without a handler: the line is skipped without a message.
bool skipped_key(TKey id)
{
    return (id >= KEY_FAR1_VAR && id <= KEY_FAR1_SFR8) || (id >= KEY_FAR2_VAR && id <= KEY_REGNAME_SOURCE) ||
           id == KEY_UNKNOWN;
}

bool path_exists(const CStdStr<char> &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

} // namespace

TKey Str2Key(const char *key)
{
    for (const TKeyRow &row : Key)
        if (osal_stricmp(row.text, key ? key : "") == 0)
            return row.id;
    return KEY_UNKNOWN;
}

CStdStr<char> Key2Str(TKey id)
{
    for (const TKeyRow &row : Key)
        if (row.id == id)
            return row.text;
    return "UNKNOWN";
}

CStdStr<char> CIniFile::KeyStr(const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield)
{
    return Key2Str(GetKey(m_pCamera, m_nSaveMode, reg, bitfield));
}

int CIniFile::LoadSection(const char *name, int depth)
{
    if (m_RunStack.empty())
        m_bSectionRan = false;
    CPresetStop::Run running;
    // A script of a stopped preset that runs another one gets no further.
    if (CPresetStop::Requested())
        return MI_INI_LOAD_ERROR;
    const char *section = name ? name : "";
    Str key = m_strFileName + "\n" + section;
    // After a looping LOAD was answered "go on", the levels above it would
    // each start the loop again; their LOADs of a section still running get
    // the same answer instead.
    if (m_nLoopAnswer != 0 && std::find(m_RunStack.begin(), m_RunStack.end(), key) != m_RunStack.end())
        return m_nLoopAnswer;
    if (depth > kMaxDepth) {
        int answer = ErrorMessage(("Looping LOAD commands.\n\nLOAD=" + Str(section)).c_str(), kAskToGoOn);
        m_nLoopAnswer = answer;
        return answer;
    }
    Str savedSection = m_strSection;
    int savedLine = m_nLine;
    m_strSection = section;
    m_nLine = 0;
    m_RunStack.push_back(key);
    int result = RunSection(section, depth);
    m_RunStack.pop_back();
    if (m_RunStack.empty())
        m_nLoopAnswer = 0;
    m_strSection = savedSection;
    m_nLine = savedLine;
    return result;
}

int CIniFile::LoadSection(const char *fileName, const char *name, int depth)
{
    Str saved = m_strFileName;
    m_strFileName = ResolveFile(trimmed(fileName ? fileName : "").c_str());
    int result = LoadSection(trimmed(name ? name : "").c_str(), depth + 1);
    m_strFileName = saved;
    return result;
}

int CIniFile::LoadSection(TSection id, int depth)
{
    return LoadSection(Section2Str(id).c_str(), depth);
}

CStdStr<char> CIniFile::ResolveFile(const char *fileName)
{
    Str file(fileName);
    for (char &c : file)
        if (c == '\\')
            c = '/';
    if (path_exists(file) || file.empty() || file[0] == '/')
        return file;
    // A running file without a folder part has its folder where a bare name
    // is looked for already; joining "" and "/" would name the root instead.
    size_t slash = m_strFileName.rfind('/');
    if (slash == std::string::npos)
        return file;
    return Str(m_strFileName.substr(0, slash + 1)) + file;
}

int CIniFile::RunSection(const char *name, int depth)
{
    char *buffer = nullptr;
    int count = GetSensorIniSection(m_strFileName.c_str(), name, buffer, 0, false);
    if (count == 0 && !buffer)
        return ErrorMessage(("Missing section: " + Str(name)).c_str(), kAskToGoOn);
    bool python = PythonSection(name);
    if (m_RunStack.size() == 1)
        m_bSectionRan = !python || (m_pPython && g_IniPython.loaded(m_pPython));
    int result = python ? MI_INI_SUCCESS : ReportOpenHeaders(name);
    if (result != MI_INI_LOAD_ERROR)
        result = python ? RunPythonSection(buffer, name) : RunLines(buffer, count, depth);
    FreeSensorIniSection(buffer);
    return result;
}

// A header without its "]" is no header: the lines under it would run as
// part of the section above it, so they are named before anything runs.
int CIniFile::ReportOpenHeaders(const char *name)
{
    for (const OpenHeader &h : OpenHeaders(m_strFileName.c_str(), name)) {
        Str text = FormatStr("Section header without \"]\" on line %d of the file:\n\n", h.line) + h.text;
        if (ErrorMessage(text.c_str(), kAskToGoOn) == MI_INI_LOAD_ERROR)
            return MI_INI_LOAD_ERROR;
    }
    return MI_INI_SUCCESS;
}

namespace {

// Key, keyword and value of a command line, its comment cut off (not on LOG
// lines); false when it has nothing to run.
bool split_line(CStdStr<char> &line, CStdStr<char> &key, TKey &id, CStdStr<char> &value)
{
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    key = line.substr(0, eq);
    id = Str2Key(key.c_str());
    if (id != KEY_LOG) {
        size_t comment = line.find("//");
        if (comment != std::string::npos)
            line.erase(comment);
    }
    eq = line.find('=');
    value = eq == std::string::npos ? CStdStr<char>() : trimmed(line.c_str() + eq + 1);
    return !value.empty();
}

// The keyword "UNKNOWN" is the writers' own and is passed over like the
// other keys without a handler; so are lines put out of use with ";" or
// "#" and a toolbar button's directives, which only the toolbar reads. Any
// other key the table does not hold is a mistake.
bool unknown_key(TKey id, const CStdStr<char> &key, const CStdStr<char> &line)
{
    if (id != KEY_UNKNOWN || osal_stricmp(key.c_str(), "UNKNOWN") == 0)
        return false;
    if (!key.empty() && (key[0] == ';' || key[0] == '#'))
        return false;
    return ToolbarDirective(line.c_str()) == DIRECTIVE_NONE;
}

} // namespace

int CIniFile::RunLines(const char *buffer, int count, int depth)
{
    int result = MI_INI_SUCCESS;
    unsigned page = 0; // this run's own current page
    for (int offset = 0; offset < count;) {
        Str line(buffer + offset, strnlen(buffer + offset, static_cast<size_t>(count - offset)));
        offset += static_cast<int>(line.size()) + 1;
        ++m_nLine;
        Str key, value;
        TKey id = KEY_EMPTY;
        if (!split_line(line, key, id, value))
            continue;
        CSensorState *s = m_pSensorState;
        if (s && s->LogDebugTrace && s->LogDebugTrace(s->pHostContext, nullptr))
            s->LogDebugTrace(s->pHostContext, FormatStr("// [%s]%d: %s", m_strSection.c_str(), m_nLine,
                                                        line.c_str())
                                                  .c_str());
        if (CPresetStop::Look())
            return Stopped(line);
        if (unknown_key(id, key, line))
            result = Bad(("Unknown keyword \"" + key + "\" on line:\n\n").c_str(), line);
        else
            result = RunLine(id, value, line, depth, &page);
        if (result == MI_INI_LOAD_ERROR)
            break;
    }
    return result;
}

int CIniFile::Stopped(const Str &line)
{
    if (CPresetStop::TakeReport()) {
        Str text = line.empty() ? Str("Preset stopped by the user.") : "Preset stopped by the user:\n\n" + line;
        ErrorMessage(text.c_str(), kOkAlone);
    }
    return MI_INI_LOAD_ERROR;
}

int CIniFile::RunLine(TKey id, Str &value, Str &line, int depth, unsigned *page)
{
    if (skipped_key(id))
        return MI_INI_SUCCESS;
    bool handled = false;
    int result = RunRegisterLine(id, value, line, page, handled);
    if (handled)
        return result;
    switch (id) {
    case KEY_LOAD:
        return CmdLoad(value, line, depth);
    case KEY_DELAY:
        return CmdDelay(value, line);
    case KEY_POLL_REG:
        return CmdPollReg(value, line, page);
    case KEY_POLL_VAR:
        return CmdPollVar(value, line);
    case KEY_POLL_FIELD:
        return CmdPollField(value, line);
    case KEY_IF_REG:
        return CmdIfReg(value, line, depth, page);
    case KEY_IF_FIELD:
        return CmdIfField(value, line, depth);
    case KEY_IF_SERIAL:
        return CmdIfSerial(value, line, depth);
    case KEY_ERROR_IF:
        return CmdErrorIf(value, line);
    case KEY_PROMPT:
        return CmdPrompt(value, line, depth);
    case KEY_LOAD_PROM:
        return CmdLoadProm(value, line, depth);
    default:
        return RunOtherLine(id, value, line);
    }
}

int CIniFile::RunOtherLine(TKey id, Str &value, Str &line)
{
    switch (id) {
    case KEY_STATE:
        return CmdState(value, line);
    case KEY_OPTION:
        return CmdOption(value, line);
    case KEY_IMAGE:
        return CmdImage(value, line);
    case KEY_PYTHON:
        return CmdPython(value, line);
    case KEY_LOG:
        return CmdLog(value, line);
    case KEY_DATATYPE:
        return CmdDataType(value, line);
    case KEY_SAVE_IMAGE:
        return CmdSaveImage(value, line);
    case KEY_SAVE_REGS:
        return CmdSaveRegs(value, line);
    default:
        return NotYetSupported(id, line);
    }
}

// A line's writes are the user's, whichever way they reach the chip: those
// that pass no gate are followed as the gate follows its write.
int CIniFile::RunRegisterLine(TKey id, Str &value, Str &line, unsigned *page, bool &handled)
{
    const mi_user_writes_scope_t users;
    handled = true;
    switch (id) {
    case KEY_REG:
        return CmdReg(value, line, page);
    case KEY_REG_BURST:
        return CmdRegBurst(value, line, page);
    case KEY_BITFIELD:
        return CmdBitfield(value, line, page);
    case KEY_VAR:
    case KEY_VAR8:
    case KEY_VAR32:
        return CmdVar(value, line, id);
    case KEY_MEM:
    case KEY_MEM8:
    case KEY_MEM32:
        return CmdMem(value, line, id);
    case KEY_SFR:
    case KEY_SFR8:
        return CmdSfr(value, line, id);
    case KEY_IND:
        return CmdInd(value, line, id);
    case KEY_FAR1:
    case KEY_FAR2:
        return CmdFarReg(value, line, id);
    case KEY_FIELD_WR:
        return CmdFieldWr(value, line);
    case KEY_SERIAL_REG:
        return CmdI2cReg(value, line);
    case KEY_SENSOR_BASE:
        return CmdSensorBase(value, line);
    case KEY_XMCLK:
        return CmdXmclk(value, line);
    default:
        handled = false;
        return MI_INI_SUCCESS;
    }
}

// A key the interpreter does not carry out yet: the line is noted
// in the device log and the run goes on.
int CIniFile::NotYetSupported(TKey id, const Str &line)
{
    Str text = FormatStr("preset key %s not interpreted: [%s]%d: %s", Key2Str(id).c_str(), m_strSection.c_str(),
                         m_nLine, line.c_str());
    mi_Msglog(MI_LOG_GENERAL, text.c_str(), __FILE__, __func__, __LINE__);
    return MI_INI_SUCCESS;
}

int CIniFile::RunPythonSection(const char *text, const char *name)
{
    if (!m_pPython || !g_IniPython.loaded(m_pPython)) {
        Str message = Str(kNoPython) + "\n\nExecuting section:  " + name;
        return ErrorMessage(message.c_str(), kAskToGoOn);
    }
    Str previous = g_IniPython.get_ThisIniFile(m_pPython);
    g_IniPython.set_ThisIniFile(m_pPython, m_strFileName.c_str());
    g_IniPython.Run(m_pPython, text, name);
    g_IniPython.set_ThisIniFile(m_pPython, previous.c_str());
    return CPresetStop::Requested() ? Stopped("") : MI_INI_SUCCESS;
}

int CIniFile::CmdPython(Str &value, Str &line)
{
    if (!m_pPython || !g_IniPython.loaded(m_pPython))
        return ErrorMessage((Str(kNoPython) + "\n\n" + line).c_str(), kAskToGoOn);
    g_IniPython.set_ThisIniFile(m_pPython, m_strFileName.c_str());
    g_IniPython.Run(m_pPython, (trimmed(value) + "\n").c_str(), "PYTHON=");
    return CPresetStop::Requested() ? Stopped(line) : MI_INI_SUCCESS;
}

int CIniFile::CmdLog(Str &value, Str &)
{
    Str text = value;
    size_t close = value.size() > 1 && value[0] == '"' ? value.find('"', 2) : std::string::npos;
    if (close != std::string::npos)
        text = value.substr(1, close - 1);
    CSensorState *s = m_pSensorState;
    if (s && s->LogComment)
        s->LogComment(s->pHostContext, text.c_str());
    return MI_INI_SUCCESS;
}

int CIniFile::ErrorMessage(const char *text, unsigned flags)
{
    if (m_nErrorMode != 0)
        return m_nErrorMode == 1 ? MI_INI_SUCCESS : MI_INI_LOAD_ERROR;
    CSensorState *s = m_pSensorState;
    if (!s || !s->ErrorMessage)
        return MI_INI_SUCCESS;
    Str message = FormatStr("%s\n\nFile:  %s\nSection:  [%s]", text ? text : "", m_strFileName.c_str(),
                            m_strSection.c_str());
    if (m_nLine != 0)
        message.AppendFormat("\nLine:  %d", m_nLine);
    if (flags & 1)
        message += "\n\nContinue executing the preset?\nClick OK to continue, or Cancel to stop.";
    return s->ErrorMessage(s->pHostContext, message.c_str(), flags) == 1 ? MI_INI_SUCCESS : MI_INI_LOAD_ERROR;
}

int CIniFile::Bad(const char *text, const Str &line)
{
    return ErrorMessage((Str(text) + line).c_str(), kAskToGoOn);
}

// A device error does not stop the preset; it is noted with where it came
// from so that a failed write can be traced back to its line.
void CIniFile::LogDeviceError(const char *what, int result)
{
    if (result == MI_CAMERA_SUCCESS)
        return;
    Str text = FormatStr("preset %s failed with %d: %s [%s] line %d", what ? what : "", result,
                         m_strFileName.c_str(), m_strSection.c_str(), m_nLine);
    mi_Msglog(MI_LOG_ERROR, text.c_str(), __FILE__, __func__, __LINE__);
}

int CIniFile::CmdLoad(Str &value, Str &, int depth)
{
    size_t comma = value.find(',');
    if (comma == std::string::npos)
        return LoadSection(trimmed(value.c_str()).c_str(), depth + 1);
    return LoadSection(value.substr(0, comma).c_str(), value.substr(comma + 1).c_str(), depth);
}
