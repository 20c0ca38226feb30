// Options that scripts read and write: most go to the program-wide store,
// some keys read and change the running window, pipeline and sensor.
#include "vistrelx.h"

#include "options.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "camera/grab_worker.h"
#include "colorpipe/capture.h"
#include "devicelib/mi_ascii.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "gui/registers/registerdlg.h"
#include "presets/inifile.h"
#include "scripting/cpython.h"
#include "sensorlib/misc_fuseid.h"

#include <QAction>
#include <QMetaObject>

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Option ids with a live meaning.
enum LiveOption {
    LIVE_REGISTER_DLG = 10,
    LIVE_INFO_DLG = 12,
    LIVE_SENSOR_CTRL = 56,
    LIVE_IMAGE_CTRL = 59,
    LIVE_PRESETS_DLG = 64,
    LIVE_PYTHON_DLG = 94,
    LIVE_DEBUG_DLG = 99,
    LIVE_VIDCAP_AUTO_OPEN = 120,
    LIVE_CAPTURE_INCREMENT = 124,
    LIVE_FORMAT_ADDRESS = 143,
    LIVE_FORMAT_VALUE = 145,
    LIVE_GRAB_FRAMES = 192,
    LIVE_BAD_FRAMES = 193,
    LIVE_DISPLAY_FRAMES = 194,
    LIVE_SENSOR_RATE = 195,
    LIVE_GRAB_RATE = 196,
    LIVE_DISPLAY_RATE = 197,
    LIVE_SENSOR_WIDTH = 198,
    LIVE_SENSOR_HEIGHT = 199,
    LIVE_SENSOR_TYPE = 200,
    LIVE_XMCLK = 205,
    LIVE_SENSOR_BASE = 206,
    LIVE_DEVICE = 236,
    LIVE_SUBDEVICE = 237,
    LIVE_DEVICE_COUNT = 238,
    LIVE_POLL_FRAME_BUFFER = 240,
    LIVE_SCRIPT_TIMEOUT = 242,
    LIVE_AUTO_REFRESH = 243,
    LIVE_SCRIPT_PANEL = 244,
};

// Text options with a live meaning.
enum LiveText {
    TEXT_REGISTER_LOG = 83,
    TEXT_VIDCAP_FILE = 118,
    TEXT_CAPTURE_FILE = 123,
    TEXT_SENSOR_NAME = 207,
    TEXT_PART_NUMBER = 208,
    TEXT_VERSION_NAME = 209,
    TEXT_FUSE_ID = 210,
    TEXT_WATCH_LIST = 234,
    TEXT_APP_VERSION = 245,
    TEXT_APP_BUILD = 246,
};

// The dialog-visibility keys and the commands that show or hide them.
const struct {
    int option;
    int command;
} kDialogOptions[] = {
    {LIVE_REGISTER_DLG, 153}, {LIVE_INFO_DLG, 150},  {LIVE_SENSOR_CTRL, 151}, {LIVE_IMAGE_CTRL, 196},
    {LIVE_PRESETS_DLG, 152},  {LIVE_PYTHON_DLG, 179}, {LIVE_DEBUG_DLG, 184},  {LIVE_SCRIPT_PANEL, 33434},
};

// The pipeline states of the same name as their key.
const struct {
    int option;
    TState state;
} kPipeOptions[] = {
    {117, VIDCAP_FORMAT}, {119, VIDCAP_FILENAME_INCREMENT}, {121, VIDCAP_PLAY_FPS}, {122, VIDCAP_AUTO_PLAY_FPS},
    {181, RAM_CAPTURE},   {182, RAM_CAPTURE_MB},            {183, RAM_CAPTURE_CYCLE},
};

constexpr int kCameraCommandFirst = 33310;
constexpr int kCameraCommands = 20;
constexpr int kSubCameraCommandFirst = 33330;
constexpr int kSubCameraCommands = 10;
constexpr double kRateScale = 1000.0;
constexpr size_t kFuseWordMax = 63;
const char kFuseTag[] = "FuseID: ";

int command_of_dialog(int option)
{
    for (const auto &row : kDialogOptions)
        if (row.option == option)
            return row.command;
    return 0;
}

const TState *pipe_state_of(int option)
{
    for (const auto &row : kPipeOptions)
        if (row.option == option)
            return &row.state;
    return nullptr;
}

// A rate in thousandths, never rounded up; what has no sound integer value
// (not a number, negative, beyond int) is clamped instead of converted.
int thousandths(double rate)
{
    if (!std::isfinite(rate) || rate <= 0)
        return 0;
    const double scaled = std::floor(rate * kRateScale);
    return scaled >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(scaled);
}

} // namespace

QWidget *VistrelX::dialogOfOption(int option) const
{
    const int command = command_of_dialog(option);
    return command ? dialogOf(command) : nullptr;
}

// The live value of an option that needs no camera; false when the source
// is missing.
bool VistrelX::windowOption(int id, int &value) const
{
    if (command_of_dialog(id)) {
        QWidget *dialog = dialogOfOption(id);
        value = dialog && dialog->isVisible() ? 1 : 0;
        return dialog != nullptr;
    }
    switch (id) {
    case LIVE_FORMAT_ADDRESS:
    case LIVE_FORMAT_VALUE:
        if (!m_pRegisterDlg)
            return false;
        value = id == LIVE_FORMAT_ADDRESS ? m_pRegisterDlg->formatAdr() : m_pRegisterDlg->formatVal();
        return true;
    case OPT_USER_TOOLBAR_SHOW:
    case OPT_USER_TOOLBAR2_SHOW:
        value = userToolbarShown(id == OPT_USER_TOOLBAR_SHOW ? 0 : 1) ? 1 : 0;
        return true;
    case OPT_TOOLBAR_LABELS:
        value = m_bToolbarLabels ? 1 : 0;
        return true;
    case LIVE_DEVICE_COUNT:
        value = CApBase::m_nNumCameras;
        return true;
    case LIVE_SCRIPT_TIMEOUT:
        value = CPython::m_nScriptTimeout.load();
        return m_pPython != nullptr;
    case LIVE_AUTO_REFRESH:
        value = m_bAutoRefreshDialogs ? 1 : 0;
        return true;
    default:
        return false;
    }
}

// The sensor description's values answer 0 without a description.
bool VistrelX::sensorOption(int id, int &value) const
{
    _mi_camera_t *cam = m_pApBase ? m_pApBase->m_pCamera : nullptr;
    const _mi_sensor_t *sensor = cam ? cam->sensor : nullptr;
    value = 0;
    switch (id) {
    case LIVE_SENSOR_WIDTH:
        value = sensor ? static_cast<int>(sensor->width) : 0;
        return true;
    case LIVE_SENSOR_HEIGHT:
        value = sensor ? static_cast<int>(sensor->height) : 0;
        return true;
    case LIVE_SENSOR_TYPE:
        value = sensor ? static_cast<int>(sensor->image_type) : 0;
        return true;
    case LIVE_SENSOR_BASE:
        value = sensor ? static_cast<int>(sensor->ship_addr) : 0;
        return true;
    case LIVE_XMCLK: {
        mi_u32 clock = 0;
        value = cam && mi_getMode(cam, MI_OUTPUT_CLOCK_FREQ, &clock) == MI_CAMERA_SUCCESS ? static_cast<int>(clock) : 0;
        return true;
    }
    default:
        return false;
    }
}

CCapture *VistrelX::captureObject() const
{
    return m_pApBase && m_pApBase->m_pDisplay ? m_pApBase->m_pDisplay->m_pCapture : nullptr;
}

// The two options the capture object keeps as flags; null for any other id
// or without a capture object.
bool *VistrelX::captureFlag(int id) const
{
    CCapture *capture = captureObject();
    if (!capture)
        return nullptr;
    if (id == LIVE_VIDCAP_AUTO_OPEN)
        return &capture->m_bVidCapAutoOpen;
    return id == LIVE_CAPTURE_INCREMENT ? &capture->m_bAutoSave : nullptr;
}

bool VistrelX::cameraOption(int id, int &value) const
{
    if (!m_pApBase)
        return false;
    CColorPipe *pipe = m_pApBase->m_pColorPipe;
    CCamera *grab = m_pApBase->m_pCCamera;
    CDisplay *display = m_pApBase->m_pDisplay;
    if (const TState *state = pipe_state_of(id)) {
        value = pipe ? pipe->GetState(*state) : 0;
        return pipe != nullptr;
    }
    if (bool *flag = captureFlag(id)) {
        value = *flag ? 1 : 0;
        return true;
    }
    switch (id) {
    case LIVE_GRAB_FRAMES:
    case LIVE_BAD_FRAMES:
        if (!grab)
            return false;
        value = (id == LIVE_GRAB_FRAMES ? grab->m_GoodFrames : grab->m_BadFrames).Frames();
        return true;
    case LIVE_DISPLAY_FRAMES:
        value = display ? display->m_DisplayFrames.Frames() : 0;
        return display != nullptr;
    case LIVE_SENSOR_RATE:
        value = display ? thousandths(display->m_dSensorFps.load()) : 0;
        return display != nullptr;
    case LIVE_GRAB_RATE:
        value = grab ? thousandths(grab->m_GoodFrames.FramesPerSecond()) : 0;
        return grab != nullptr;
    case LIVE_DISPLAY_RATE:
        value = display ? thousandths(display->m_DisplayFrames.FramesPerSecond()) : 0;
        return display != nullptr;
    case LIVE_DEVICE:
        value = m_pApBase->m_n;
        return true;
    case LIVE_POLL_FRAME_BUFFER:
        value = grab ? grab->m_nPollThreshold.load() : 0;
        return grab != nullptr;
    default:
        return false;
    }
}

int VistrelX::getOption(const char *key, int dflt)
{
    const int id = COptions::FindOption(key);
    int value = 0;
    if (windowOption(id, value) || sensorOption(id, value) || cameraOption(id, value))
        return value;
    COptions options;
    return options.GetInt(key, dflt);
}

// ---- writes ---------------------------------------------------------------------------

void VistrelX::toggleDialogOption(int id, int value)
{
    QWidget *dialog = dialogOfOption(id);
    if (dialog && dialog->isVisible() != (value != 0))
        action(command_of_dialog(id))->trigger();
}

// A script's thread hands the change to the window's thread, which alone
// may find the Registers dock: the window deletes it when a camera starts.
void VistrelX::setRegisterFormat(int id, int value)
{
    if (!inMainThread()) {
        QMetaObject::invokeMethod(this, [this, id, value] { setRegisterFormat(id, value); }, Qt::QueuedConnection);
        return;
    }
    if (!m_pRegisterDlg)
        return;
    if (id == LIVE_FORMAT_ADDRESS)
        m_pRegisterDlg->setFormatAdr(value);
    else
        m_pRegisterDlg->setFormatVal(value);
    m_pRegisterDlg->Refresh();
}

void VistrelX::setSensorBase(int value)
{
    if (value <= 0 || !m_pApBase || !m_pApBase->m_pCamera || !m_pApBase->m_pCamera->sensor)
        return;
    pushPlayState(Stop);
    m_pApBase->m_pCamera->sensor->ship_addr = static_cast<mi_u32>(value);
    refreshAllDialogs(false);
    popPlayState(Stop);
}

void VistrelX::triggerInRange(int first, int count, int value)
{
    if (value >= 0 && value < count)
        action(first + value)->trigger();
}

void VistrelX::setCameraOption(int id, int value)
{
    if (!m_pApBase)
        return;
    if (const TState *state = pipe_state_of(id)) {
        if (m_pApBase->m_pColorPipe)
            m_pApBase->m_pColorPipe->SetState(*state, value);
        return;
    }
    if (bool *flag = captureFlag(id))
        *flag = value != 0;
    else if (id == LIVE_XMCLK && m_pApBase->m_pCamera)
        mi_setMode(m_pApBase->m_pCamera, MI_OUTPUT_CLOCK_FREQ, static_cast<mi_u32>(value));
    else if (id == LIVE_POLL_FRAME_BUFFER && m_pApBase->m_pCCamera)
        m_pApBase->m_pCCamera->m_nPollThreshold = value;
    else if (id == LIVE_SENSOR_BASE)
        setSensorBase(value);
}

void VistrelX::setOption(const char *key, int value)
{
    {
        COptions options;
        options.SetInt(key, value);
    }
    const int id = COptions::FindOption(key);
    if (command_of_dialog(id)) {
        toggleDialogOption(id, value);
        return;
    }
    switch (id) {
    case LIVE_FORMAT_ADDRESS:
    case LIVE_FORMAT_VALUE:
        setRegisterFormat(id, value);
        break;
    case OPT_USER_TOOLBAR_SHOW:
    case OPT_USER_TOOLBAR2_SHOW:
        (id == OPT_USER_TOOLBAR_SHOW ? m_bUserToolbarShow : m_bUserToolbar2Show) = value != 0;
        showUserToolbars();
        break;
    case LIVE_DEVICE:
        triggerInRange(kCameraCommandFirst, kCameraCommands, value);
        break;
    case LIVE_SUBDEVICE:
        triggerInRange(kSubCameraCommandFirst, kSubCameraCommands, value);
        break;
    case LIVE_SCRIPT_TIMEOUT:
        if (m_pPython)
            CPython::m_nScriptTimeout = value;
        break;
    case LIVE_AUTO_REFRESH:
        setAutoRefreshDialogs(value != 0);
        break;
    default:
        setCameraOption(id, value);
        break;
    }
}

// ---- text options ---------------------------------------------------------------------

// The first word after the tag of the main sensor's fuse report; empty
// without a camera or a report.
QString VistrelX::fuseIdWord()
{
    if (!m_pApBase || !m_pApBase->m_pCamera)
        return QString();
    char report[kFuseReportSize] = {};
    BeginAccessRegs();
    const int ran = misc_getFuseIDInfo(m_pApBase->m_pCamera, 0, nullptr, report, 0);
    EndAccessRegs();
    report[kFuseReportSize - 1] = '\0';
    const char *at = ran == 1 ? strstr(report, kFuseTag) : nullptr;
    if (!at)
        return QString();
    at += strlen(kFuseTag);
    size_t n = strcspn(at, " \t\r\n");
    return QString::fromUtf8(at, static_cast<qsizetype>(std::min(n, kFuseWordMax)));
}

// Paths are handed on as the bytes they are; names and types as UTF-8.
bool VistrelX::cameraText(int id, std::string &value)
{
    const _mi_sensor_t *sensor = m_pApBase && m_pApBase->m_pCamera ? m_pApBase->m_pCamera->sensor : nullptr;
    CColorPipe *pipe = m_pApBase ? m_pApBase->m_pColorPipe : nullptr;
    CCapture *capture = captureObject();
    switch (id) {
    case TEXT_VIDCAP_FILE:
        if (pipe)
            value = pipe->GetStateStr(VIDCAP_FILE);
        return true;
    case TEXT_CAPTURE_FILE:
        if (capture)
            value = capture->m_strCaptureFile.c_str();
        return true;
    case LIVE_SENSOR_TYPE:
        if (sensor) {
            char name[64] = {};
            mi_GetImageTypeStr(static_cast<int>(sensor->image_type), name);
            value = name;
        }
        return true;
    case TEXT_SENSOR_NAME:
    case TEXT_PART_NUMBER:
    case TEXT_VERSION_NAME:
        if (sensor)
            value = id == TEXT_SENSOR_NAME   ? sensor->sensor_name
                    : id == TEXT_PART_NUMBER ? sensor->part_number
                                             : sensor->version_name;
        return true;
    default:
        return false;
    }
}

void VistrelX::getOptionStr(const char *key, std::string &value, const char *dflt)
{
    const int id = COptions::FindOption(key);
    if (id == TEXT_REGISTER_LOG || id == TEXT_WATCH_LIST || cameraText(id, value))
        return;
    if (id == TEXT_FUSE_ID)
        value = fuseIdWord().toStdString();
    else if (id == TEXT_APP_VERSION)
        value = productVersionString().toStdString();
    else if (id == TEXT_APP_BUILD)
        value = buildType().toStdString();
    else if (key && (osal_stricmp(key, "IniFileName") == 0 || osal_stricmp(key, "IniFileName0") == 0))
        value = m_pDefaultIni ? m_pDefaultIni->m_strFileName.c_str() : "";
    else
        value = COptions().GetStr(key, dflt);
}

void VistrelX::setOptionStr(const char *key, const char *value)
{
    {
        COptions options;
        options.SetStr(key, value);
    }
    const int id = COptions::FindOption(key);
    if (!m_pApBase)
        return;
    if (id == TEXT_VIDCAP_FILE && m_pApBase->m_pColorPipe)
        m_pApBase->m_pColorPipe->SetStateStr(VIDCAP_FILE, value ? value : "");
    if (id != TEXT_CAPTURE_FILE)
        return;
    if (CCapture *capture = captureObject())
        capture->m_strCaptureFile = value ? value : "";
    captureFileChanged();
}
