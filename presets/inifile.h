// One preset file and the interpreter that runs its sections against one
// camera: reading sections, the run loop with its nested LOADs and error
// messages, the register access layer and the register commands.
#pragma once

#include "camera/std_string.h"
#include "ini_uicommand.h"

#include <cstdint>
#include <vector>

class CPython;
class CColorPipe;
struct CSensorState;
struct _mi_camera_t;
struct _mi_sensorControl_t;
struct _mi_reg_data_t;
struct mi_bitfield_t;
struct PollFields;
class CSafeFile;

// Well-known section names, by row of the table `Section`.
enum TSection : int {
    SECTION_NONE = 0,
    SECTION_RESET = 1,
    SECTION_PYTHON = 34,
    SECTION_REGISTER_TABS = 35,
    SECTION_COUNT = 36,
};

// Keyword ids of the table `Key`; several key texts share an id.
enum TKey : int {
    KEY_LOAD = 0,
    KEY_REG = 1,
    KEY_REG_BURST = 2,
    KEY_VAR = 3,
    KEY_VAR8 = 4,
    KEY_VAR32 = 5,
    KEY_MEM = 6,
    KEY_MEM8 = 7,
    KEY_MEM32 = 8,
    KEY_SFR = 9,
    KEY_SFR8 = 10,
    KEY_IND = 11,
    KEY_FIELD_WR = 12,
    KEY_BITFIELD = 13,
    KEY_STATE = 14,
    KEY_DELAY = 15,
    KEY_SERIAL_REG = 16,
    KEY_POLL_REG = 17,
    KEY_POLL_VAR = 18,
    KEY_IF_REG = 19,
    KEY_IMAGE = 20,
    KEY_DATATYPE = 21,
    KEY_IF_FIELD = 22,
    KEY_POLL_FIELD = 23,
    KEY_SENSOR_BASE = 24,
    KEY_FAR1 = 25,
    KEY_FAR1_VAR = 26,
    KEY_FAR1_VAR8 = 27,
    KEY_FAR1_SFR = 28,
    KEY_FAR1_SFR8 = 29,
    KEY_FAR2 = 30,
    KEY_FAR2_VAR = 31,
    KEY_FAR2_VAR8 = 32,
    KEY_FAR2_SFR = 33,
    KEY_FAR2_SFR8 = 34,
    KEY_EMPTY = 35,
    KEY_REGNAME_SOURCE = 36,
    KEY_LOAD_PROM = 37,
    KEY_ERROR_IF = 38,
    KEY_XMCLK = 39,
    KEY_SAVE_IMAGE = 40,
    KEY_SAVE_REGS = 41,
    KEY_PYTHON = 42,
    KEY_OPTION = 43,
    KEY_IF_SERIAL = 44,
    KEY_PROMPT = 45,
    KEY_LOG = 46,
    KEY_UNKNOWN = 47,
};

struct TSectionRow {
    TSection id;
    const char *name;
};
struct TKeyRow {
    TKey id;
    const char *text;
};
extern const TSectionRow Section[SECTION_COUNT];
extern const TKeyRow Key[53];
// Prefixes tried before a section name, ended by a null entry.
extern const char *const g_szPrefix[4];

CStdStr<char> Section2Str(TSection id);
TSection Str2Section(const char *name);
TKey Str2Key(const char *key);
CStdStr<char> Key2Str(TKey id);
// The colour-pipeline states a software-setting PROM record holds, in the
// order they are saved, closed by null; null for other record types.
const char *const *PromSwStates(int recordType);

// A section read into a new buffer (free with FreeSensorIniSection): the
// command lines as zero-terminated strings closed by an empty one, or the
// raw text of a "Python:" section. Bytes read; 0 when missing or empty.
int GetSensorIniSection(const char *path, const char *name, char *&buffer, int reserve, bool exactName);
void FreeSensorIniSection(char *&buffer);
// The names of all sections as consecutive zero-terminated strings.
int GetSensorIniSectionNames(const char *path, char *&buffer, int reserve);
void FreeSensorIniSectionNames(char *&buffer);
bool IsIniFilenameSystemMapped(const char *fileName);
// A line in the body of a section that looks like a header but has no
// "]": its number in the file (from 1) and its text, trimmed.
struct OpenHeader {
    int line;
    CStdStr<char> text;
};
// Those of the section found under the name (with the prefixes that
// GetSensorIniSection tries), in file order.
std::vector<OpenHeader> OpenHeaders(const char *path, const char *name);

// ---- register-format helpers (over the camera and one register record) ----
unsigned AddrMask(_mi_camera_t *cam, const _mi_reg_data_t *reg);
unsigned AddrPage(_mi_camera_t *cam, const _mi_reg_data_t *reg);
bool HasPage(_mi_camera_t *cam, const _mi_reg_data_t *reg);
int DataSize(_mi_camera_t *cam, const _mi_reg_data_t *reg);
unsigned DataMask(_mi_camera_t *cam, const _mi_reg_data_t *reg);
TKey GetKey(_mi_camera_t *cam, int mode, const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield);
unsigned MakeVarAccess(int style, int space, unsigned page, unsigned address);
unsigned MakeVarAccess(_mi_camera_t *cam, const _mi_reg_data_t *reg);
unsigned MakeVarAddress(int style, int space, unsigned page, unsigned address, int widthBytes);
unsigned MakeVarAddress(_mi_camera_t *cam, const _mi_reg_data_t *reg);
unsigned RegDirectAddr(_mi_camera_t *cam, const _mi_reg_data_t *reg, unsigned base);

// ---- conditions, states and frame formats (free functions) -------------------
// The operators ">=", "<=", ">", "<", "==" and "!="; any other text is false.
// Both sides compare as unsigned 32-bit numbers.
bool CheckCondition(unsigned value, unsigned number, const char *op);
// Programs the sensor for a hardware gain or exposure state (ids 303 to 309)
// through the host's register-list slot; nothing for other ids.
void SetHwState(CSensorState *state, int stateId, const char *text);
// The camera's expected frame; 0 on success. The type and its HDR mode are
// set even when the size is refused.
int UpdateImageFormat(_mi_sensorControl_t *control, unsigned width, unsigned height, int imageType, int bitsPerClock,
                      int clocksPerPixel);
struct pixelclocksbits_t {
    int imageType;
    int bitsPerClock;
    int clocksPerPixel;
};
extern const pixelclocksbits_t g_pixelclocksbits[36];

// Threads: used by the thread that runs the preset, for the length of its
// runs; it takes no lock of its own (the device library serialises register
// access).
class CIniFile {
  public:
    explicit CIniFile(CSensorState *state);
    ~CIniFile() = default;
    CIniFile(const CIniFile &) = delete;
    CIniFile &operator=(const CIniFile &) = delete;

    // ---- the file and its sections --------------------------------------------
    // Makes the sensor's default preset file the current file; 0, or 1 when
    // there is none (the name is then unchanged).
    int DefaultFileName();
    void SetFileName(const char *path);
    bool SectionExists(const char *name);
    bool SectionExists(TSection id);
    static bool PythonSection(const char *name);
    static bool HiddenSection(const char *name);
    static bool ExistsAddrSpace(CStdStr<char> value);
    void ResetSaveRegContext();
    void ClearSection(const char *) {}
    void DeleteSection(const char *) {}

    // ---- runs -------------------------------------------------------------------
    // MI_INI_SUCCESS (go on) or MI_INI_LOAD_ERROR (stop).
    int LoadSection(const char *name, int depth);
    int LoadSection(const char *fileName, const char *name, int depth);
    int LoadSection(TSection id, int depth);
    // Shows the text with file, section and line; 256 to go on, 258 to stop.
    int ErrorMessage(const char *text, unsigned flags);
    CStdStr<char> KeyStr(const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield);

    // ---- register access --------------------------------------------------------
    unsigned GetRegister(const char *name, bool useCache);
    int SetRegister(const char *name, unsigned value);
    unsigned GetRegisterAddr(int space, unsigned page, unsigned address, int width, bool useCache);
    int SetRegisterAddr(int space, unsigned page, unsigned address, int width, unsigned value);
    int SetRegBurstAddr(int space, unsigned page, unsigned address, int width, unsigned *values, int count);
    int SetSensorBitfield(int space, unsigned page, unsigned address, int size, unsigned mask, unsigned value);
    unsigned GetRegisterAdjustValue(int space, unsigned page, unsigned address, unsigned mask);
    unsigned GetRegisterAdjustValue(const char *regName, const char *bitfieldName);
    _mi_reg_data_t *FindRegister(unsigned address, unsigned page, int space);
    bool ExistsRegister(unsigned address, unsigned page, int space);
    void TranslateDirectVar(unsigned &address, unsigned &page, int &space);
    void TranslateDirectVar(int logical, unsigned a15, unsigned region, unsigned &address, unsigned &page, int &space);
    void TranslateDirectVarZAMHD(unsigned base, unsigned &address, unsigned &page, int &space);
    void TranslateDirectVarThis(unsigned &address, unsigned &page, int &space);
    bool IsMultiPage();

    // ---- commands ---------------------------------------------------------------
    using Str = CStdStr<char>;
    int CmdLoad(Str &value, Str &line, int depth);
    int CmdReg(Str &value, Str &line, unsigned *page);
    int CmdRegBurst(Str &value, Str &line, unsigned *page);
    int CmdBitfield(Str &value, Str &line, unsigned *page);
    int CmdFieldWr(Str &value, Str &line);
    int CmdVar(Str &value, Str &line, TKey key);
    int CmdMem(Str &value, Str &line, TKey key);
    int CmdSfr(Str &value, Str &line, TKey key);
    int CmdInd(Str &value, Str &line, TKey key);
    int CmdFarReg(Str &value, Str &line, TKey key);
    int CmdI2cReg(Str &value, Str &line);
    int CmdSensorBase(Str &value, Str &line);
    int CmdXmclk(Str &value, Str &line);
    // The number after the condition's operator; the operator into `op`
    // (left as it was when the text has none).
    static unsigned FindIntFromStr(const Str &text, Str &op);
    int CmdDelay(Str &value, Str &line);
    int CmdPollReg(Str &value, Str &line, unsigned *page);
    int CmdPollVar(Str &value, Str &line);
    int CmdPollField(Str &value, Str &line);
    int CmdIfReg(Str &value, Str &line, int depth, unsigned *page);
    int CmdIfField(Str &value, Str &line, int depth);
    int CmdIfSerial(Str &value, Str &line, int depth);
    int CmdErrorIf(Str &value, Str &line);
    int CmdPrompt(Str &value, Str &line, int depth);
    int CmdState(Str &value, Str &line);
    int CmdOption(Str &value, Str &line);
    int CmdImage(Str &value, Str &line);
    int CmdPython(Str &value, Str &line);
    int CmdLog(Str &value, Str &line);
    int CmdDataType(Str &value, Str &line);
    int CmdSaveImage(Str &value, Str &line);
    int CmdSaveRegs(Str &value, Str &line);
    // The arguments of a register line in the interpreter's two number formats.
    CStdStr<char> RegParams(const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield, unsigned value,
                            const char *comment);
    // LOAD_PROM; and one software-setting record of the head's PROM run as
    // STATE lines (256 loaded, 258 not), or the pipeline's states saved into one.
    int CmdLoadProm(Str &value, Str &line, int depth);
    int LoadPromSwSetting(int address, int recordType, const char *label);
    int SavePromSwSetting(int address, int recordType, const char *label);

    // ---- composing preset lines ------------------------------------------------
    // Each composed line lands in m_ComposedLines; the file stays unchanged.
    void AddLine(const char *section, const char *key, const char *arguments);
    void AddBlankLine(const char *section);
    void AddBlankLineEOF() {}
    void RenameSection(const char *, const char *) {}
    void SaveFieldString(const char *section, const char *name, int value, const char *comment);
    void SaveStateString(const char *section, const char *stateName, const char *text);
    void SaveState(const char *section, const char *stateName, int value);
    void SaveLoad(const char *section, const char *text);
    // Nothing for a null or unknown register (or bitfield).
    void SaveReg(const char *section, const _mi_reg_data_t *reg, unsigned value, const char *comment);
    void SaveReg(const char *section, const char *regName, unsigned value, const char *comment);
    void SaveBitfield(const char *section, const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield, unsigned value);
    void SaveBitfield(const char *section, const char *regName, const char *bitfieldName, unsigned value);
    // The pipeline's named states as STATE lines.
    void SaveColorPipe(const char *section);
    // A REG line's arguments at the register's direct-window address.
    CStdStr<char> RegDirectParams(const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield, unsigned value,
                                  const char *comment);
    // A section's variable, memory and indirect lines composed as writes
    // of the sensor's access registers, and back; "Missing section " when
    // the section is not there.
    void ConvertIndirecttoReg(const char *section);
    void ConvertRegToIndirect(const char *section);
    // 0 when the key gave a text (or a decimal number), else 1.
    int readProfileString(const char *section, const char *key, char *buffer, int size);
    int readProfileInt(const char *section, const char *key, int *out);
    int writeProfileInt(const char *, const char *, int) { return 0; }
    int writeProfileString(const char *, const char *, const char *) { return 0; }
    std::vector<Str> m_ComposedLines;

    // ---- user toolbars ----------------------------------------------------------
    // Rebuilds both rows of toolbar commands from the file's sections.
    void BuildUiCommands(void *owner);
    static constexpr int kUiCommands = 20;
    CIniUiCommand m_UiCommands[2][kUiCommands];
    int m_nUiCommands[2] = {};

    int m_nSaveMode = 0;
    int m_nSaveFormat = 0;
    bool m_bSaveDirect = false;
    int m_nErrorMode = 0; // 0 ask the user; 1 go on silently; else stop silently
    Str m_strFileName;
    _mi_camera_t *m_pCamera = nullptr;
    _mi_sensorControl_t *m_pSensorControl = nullptr;
    CPython *m_pPython = nullptr; // the interpreter host of "Python:" sections; set by the owner
    // Logical flag, memory region, A15 bit, advanced base; -1 when unknown.
    unsigned m_SaveRegContext[4] = {};
    int m_nLastResult = 0; // of the last access made without a host slot
    CSensorState *m_pSensorState = nullptr;
    CColorPipe *m_pColorPipe = nullptr;
    Str m_strSection; // the section being run, for messages
    int m_nLine = 0;  // its command line being run, from 1
    // Whether the outermost section of the last run was found and started.
    // A missing section answered "go on" (or with no one to ask) runs
    // nothing, though the run answers success.
    bool m_bSectionRan = false;
    // How DELAY and the polls wait; tests put a recorder here (the stop is
    // then looked for once after each wait).
    void (*m_pfnSleep)(uint32_t ms) = nullptr;

  private:
    struct PollSpec;
    int PollAt(int space, unsigned page, const PollFields &fields, const char *timedOut, const Str &line);
    int Poll(const PollSpec &poll, const Str &line);
    // Runs LOAD when the condition holds, else ELSELOAD (when given).
    int Branch(bool holds, const Str &load, const Str &elseLoad, int depth);
    bool ReadFieldValue(const Str &reg, const Str &bitfield, const char *command, const Str &line, unsigned *value,
                        int *answer);
    // False when the user stopped the preset during the wait.
    bool Wait(uint32_t ms);
    // Ends the run the user stopped; the first place to see the stop tells
    // the user where it was.
    int Stopped(const Str &line);
    // Lines of the section's body that look like a header without its "]".
    int ReportOpenHeaders(const char *name);
    int ReadSerial(unsigned ship, unsigned address, int addrBits, int dataBits, unsigned *value);
    int GrabForSave(unsigned char *buffer, unsigned size, bool debug);
    int WriteSavedImages(const std::vector<Str> &names, unsigned char *buffer, unsigned size, const Str &line);
    int RunSection(const char *name, int depth);
    int RunLines(const char *buffer, int count, int depth);
    int RunLine(TKey id, Str &value, Str &line, int depth, unsigned *page);
    int RunOtherLine(TKey id, Str &value, Str &line);
    int RunRegisterLine(TKey id, Str &value, Str &line, unsigned *page, bool &handled);
    int RunPythonSection(const char *text, const char *name);
    int NotYetSupported(TKey id, const Str &line);
    // The writes of the processor's access registers that reach a variable
    // or memory register (through its window on the direct styles); false,
    // writing nothing, when the window cannot reach it.
    bool SaveIndirect(const char *section, const _mi_reg_data_t *reg, const mi_bitfield_t *bitfield, unsigned value,
                      const char *comment);
    // `value` is placed in `mask` (0: the whole register).
    void SaveNamed(const char *section, const char *name, unsigned mask, unsigned value, const char *comment);
    void SaveMasked(const char *section, const _mi_reg_data_t *reg, unsigned mask, unsigned value, const char *comment);
    void SaveDataRegisters(const char *section, const _mi_reg_data_t *reg, unsigned mask, unsigned value,
                           const char *comment);
    void SaveUserStates(const char *section, bool texts);
    friend class CIniConverter;
    // The host's save folder, else the preset file's folder.
    Str SaveFolder();
    bool SaveRegsPath(const Str &name, Str &path);
    void SaveRegsPattern(CSafeFile &file, const Str &pattern);
    int SaveRegsFailed(const Str &path, const Str &line);
    int Bad(const char *text, const Str &line);
    void LogDeviceError(const char *what, int result);
    int WriteMasked(_mi_reg_data_t *reg, bool masked, unsigned mask, unsigned value, bool useCache);
    int WriteVarMem(Str &value, Str &line, TKey key, int space, const char *bad, const char *invalid);
    int WriteByAddrOrName(_mi_reg_data_t *reg, bool byName, int space, unsigned page, unsigned address, int widthBits,
                          bool masked, unsigned mask, unsigned value);
    int BeginAccess();
    int EndAccess();
    int ReadName(const char *name, bool useCache, unsigned *value);
    int ReadAddr(int space, unsigned page, unsigned address, int width, bool useCache, unsigned *value);
    int WriteSensorBurst(unsigned page, unsigned address, int width, unsigned *values, int count);
    int BitfieldWidth(int space, int size);
    bool CacheForReadModifyWrite();
    Str ResolveFile(const char *fileName);

    // (file, section) of every run in progress, outermost first; once a
    // looping LOAD was answered, a LOAD of one of them gets that answer.
    std::vector<Str> m_RunStack;
    int m_nLoopAnswer = 0;
};
