// LOAD_PROM: register sets and software settings from the sensor head's
// PROM, with a fallback section; and the saver of software settings.
#include "inifile.h"
#include "ini_text.h"
#include "mi_Prom.h"

#include "camera/sensor_state.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_ascii.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_prom.h"

#include <cstdlib>
#include <cstring>

using namespace ini_text;

namespace {

constexpr unsigned kAskToGoOn = 0x31;

// "-12", "168" or "0xA8"; false for anything else.
bool prom_address(const Str &text, int *address)
{
    const char *s = text.c_str();
    bool hex = osal_strnicmp(s, "0x", 2) == 0;
    const char *digits = hex ? s + 2 : (*s == '-' ? s + 1 : s);
    // At least one and at most eight digits: a lone "-" or "0x" is refused, and a decimal number
    // cannot pass 99999999, which fits an int.
    if (!*digits || strlen(digits) > 8)
        return false;
    // strtol would stop quietly at the first bad character and turn "12x" into 12, so the digits
    // are checked one by one before it runs.
    for (const char *p = digits; *p; ++p)
        if (hex ? !osal_isxdigit(static_cast<unsigned char>(*p)) : !osal_isdigit(static_cast<unsigned char>(*p)))
            return false;
    *address = static_cast<int>(strtol(s, nullptr, hex ? 16 : 10));
    return true;
}

// Tells a clause from a label in the third field: the '=' is required too, so a label that merely
// begins with these letters stays a label.
bool else_clause(const Str &field)
{
    return field.size() >= 8 && osal_strnicmp(field.c_str(), "ELSELOAD", 8) == 0 &&
           field.find('=', 1) != std::string::npos;
}

// State names of the color pipe in the order the saver writes them; the closing null ends its loop
// and must stay last.
const char *const kSwPga[] = {"Lens Curve Red", "Lens Curve Green1", "Lens Curve Green2", "Lens Curve Blue",
                              "Lens Correction Falloff", nullptr};
const char *const kSwCcm[] = {"White Balance",
                              "WB Speed",
                              "WB Adjust Gains",
                              "WB Manual Position",
                              "WB Manual RedGreen",
                              "WB Manual BlueGreen",
                              "WB Apply Gains to CCM",
                              "WB Interpolate Saturation",
                              "WB Normalize Matrix",
                              "AWB Incandescent",
                              "AWB Sun",
                              "AWB Incandescent Gain",
                              "AWB Sun Gain",
                              "WB Custom",
                              "WB Custom Xenon",
                              "WB Custom Led",
                              nullptr};
const char *const kSwStereo[] = {"Stereo Shift X", "Stereo Shift Y", nullptr};

} // namespace

// Knows the record types that CmdLoadProm uses for SWPGA, SWCCM and SWSTEREO; any other type gives
// null, which the saver answers with -1.
const char *const *PromSwStates(int recordType)
{
    switch (recordType) {
    case 9:
        return kSwPga;
    case 13:
        return kSwCcm;
    case 18:
        return kSwStereo;
    default:
        return nullptr;
    }
}

// Takes address, kind, optional label and optional fallback clause. A failed load without a clause
// still returns success, so that only m_nLastResult tells of the failure.
int CIniFile::CmdLoadProm(Str &value, Str &line, int depth)
{
    // Set before parsing, so that a malformed line or an unknown kind counts as failed; an unknown
    // kind therefore still runs its clause.
    m_nLastResult = MI_INI_LOAD_ERROR;
    Fields f = split(value, 8);
    if (f.size() < 2)
        return ErrorMessage(("Bad LOAD_PROM line:\n\n" + line).c_str(), kAskToGoOn);
    int address = 0;
    if (!prom_address(f[0], &address))
        return ErrorMessage(("Invalid value in line:\n\n" + line).c_str(), kAskToGoOn);
    Str label, clause;
    if (f.size() > 2 && else_clause(f[2]))
        clause = f[2];
    else {
        label = f.size() > 2 ? f[2] : Str();
        if (f.size() > 3 && osal_strnicmp(f[3].c_str(), "ELSELOAD", 8) == 0)
            clause = f[3];
    }
    const char *name = label.empty() ? nullptr : label.c_str();
    Str kind = upper(f[1]);
    if (kind == "PGA" || kind == "CCM") {
        bool pga = kind == "PGA";
        BeginAccess();
        m_nLastResult = pga ? mi_LoadPromLensCalibration(m_pCamera, mi_u32(address), name)
                            : mi_LoadPromColorCorrection(m_pCamera, mi_u32(address), name);
        CSensorState *s = m_pSensorState;
        // The host's hook gets 8 or 12, one below the record types of SWPGA and SWCCM, and runs
        // before access is given up.
        if (m_nLastResult == MI_INI_SUCCESS && s && s->LensCalibrationLoaded)
            s->LensCalibrationLoaded(s->pHostContext, address, pga ? 8 : 12, name);
        EndAccess();
    } else if (kind == "SWPGA" || kind == "SWCCM" || kind == "SWSTEREO") {
        m_nLastResult = LoadPromSwSetting(address, kind == "SWPGA" ? 9 : kind == "SWCCM" ? 13 : 18, name);
    } else if (kind == "SCRATCHPAD") {
        m_nLastResult = MI_INI_SUCCESS;
    }
    if (m_nLastResult == MI_INI_SUCCESS || clause.empty())
        return MI_INI_SUCCESS;
    // "ELSELOAD = Demo Initialization" leaves "Demo Initialization", which is loaded one nesting
    // level deeper than this line.
    Str section = trimmed(clause.substr(clause.find('=') + 1));
    return LoadSection(section.c_str(), depth + 1);
}

// Replays a stored record through CmdState as if its texts were preset lines: the entry "WB
// Speed,5" becomes "STATE=WB Speed,5".
int CIniFile::LoadPromSwSetting(int address, int recordType, const char *label)
{
    BeginAccess();
    CProm prom(m_pCamera);
    // An address of -1 keeps the device the CProm object starts with.
    if (address != -1)
        prom.m_nDevice = unsigned(address);
    std::vector<uint8_t> record(size_t(prom.m_nSize));
    // The read is tried only after the identification check gives 0, and the record counts as
    // found only if ReadRecord returns more than 0.
    bool found = prom.CheckIdent() == 0 &&
                 prom.ReadRecord(recordType, label, 0, record.data(), int(record.size())) > 0;
    if (found) {
        char text[kPromSize];
        for (int i = 0; CProm::GetStateFromSet(record.data(), i, text, int(sizeof text)) == 0 && text[0]; ++i) {
            Str value = text;
            Str stateLine = "STATE=" + value;
            CmdState(value, stateLine);
        }
    }
    EndAccess();
    return found ? MI_INI_SUCCESS : MI_INI_LOAD_ERROR;
}

// Builds one record of "name,value" texts, the form LoadPromSwSetting replays, and puts it in
// place of the record with the same type and label. Without a color pipe it writes nothing and
// reports success.
int CIniFile::SavePromSwSetting(int address, int recordType, const char *label)
{
    const char *const *states = PromSwStates(recordType);
    if (!m_pColorPipe)
        return MI_INI_SUCCESS;
    BeginAccess();
    CProm prom(m_pCamera);
    if (address != -1)
        prom.m_nDevice = unsigned(address);
    if (prom.CheckIdent() == -2)
        prom.Format(1);
    // This early way out has to end the access begun above, just as the normal one does.
    if (!states) {
        EndAccess();
        return -1;
    }
    const int capacity = prom.m_nSize - 64;
    std::vector<uint8_t> record = CProm::NewRecord(recordType, capacity, kPromLabelBytes);
    CProm::SetLabel(record.data(), label && *label ? label : "Vistrel");
    for (int i = 0; states[i]; ++i) {
        int id = m_pColorPipe->Str2State(states[i]);
        Str text = Str(states[i]) + ",";
        // States with ids 213 to 347 are fetched as text, the others as integers; a null text
        // leaves just the name and its comma.
        if (id >= 213 && id <= 347) {
            const char *s = m_pColorPipe->GetStateStr(states[i]);
            text += s ? s : "";
        } else {
            text += std::to_string(m_pColorPipe->GetState(states[i]));
        }
        CProm::AppendStateToSet(record.data(), capacity, text.c_str());
    }
    // Deleted under the same default label that SetLabel used above; with differing labels the old
    // record would stay beside the new one.
    prom.DeleteRecord(recordType, label && *label ? label : "Vistrel", 0);
    int result = prom.AppendRecord(record.data());
    // A failed append skips the flush, and its code is what the caller gets.
    if (result == 0)
        result = prom.Flush();
    EndAccess();
    return result;
}
