// Options that scripts read and write: most go to the program-wide store,
// some keys read and change the running window, pipeline and sensor.
#include "vistrelx.h"

#include "options.h"
#include "window_thread.h"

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
#include <QEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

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

// The options whose values the window keeps itself: its dialogs shown, the
// Registers dock's formats, its toolbars, its refresh and the capture
// object's flags. Another thread reads them as the window last published
// them.
constexpr int kOwnOptions[] = {
    LIVE_REGISTER_DLG,   LIVE_INFO_DLG,     LIVE_SENSOR_CTRL,      LIVE_IMAGE_CTRL,
    LIVE_PRESETS_DLG,    LIVE_PYTHON_DLG,   LIVE_DEBUG_DLG,        LIVE_SCRIPT_PANEL,
    LIVE_FORMAT_ADDRESS, LIVE_FORMAT_VALUE, OPT_USER_TOOLBAR_SHOW, OPT_USER_TOOLBAR2_SHOW,
    OPT_TOOLBAR_LABELS,  LIVE_AUTO_REFRESH, LIVE_VIDCAP_AUTO_OPEN, LIVE_CAPTURE_INCREMENT,
};
// The preset file's name, which no option id names.
constexpr int kIniFileNameId = -2;

bool own_option(int id)
{
    return std::find(std::begin(kOwnOptions), std::end(kOwnOptions), id) != std::end(kOwnOptions);
}

bool ini_file_name_key(const char *key)
{
    return key && (osal_stricmp(key, "IniFileName") == 0 || osal_stricmp(key, "IniFileName0") == 0);
}

// What a write of `value` leaves the option reading; false for an option
// that a write only stores (the toolbar labels follow their command).
bool value_written(int id, int value, int &reads)
{
    if (id == OPT_TOOLBAR_LABELS)
        return false;
    reads = id == LIVE_FORMAT_ADDRESS || id == LIVE_FORMAT_VALUE ? value : (value != 0 ? 1 : 0);
    return true;
}

} // namespace

QWidget *VistrelX::dialogOfOption(int option) const
{
    const int command = command_of_dialog(option);
    return command ? dialogOf(command) : nullptr;
}

// The live value of an option the window keeps itself, on its own thread;
// false when the source is missing.
bool VistrelX::ownOptionHere(int id, int &value) const
{
    if (command_of_dialog(id)) {
        QWidget *dialog = dialogOfOption(id);
        value = dialog && dialog->isVisible() ? 1 : 0;
        return dialog != nullptr;
    }
    if (bool *flag = captureFlag(id)) {
        value = *flag ? 1 : 0;
        return true;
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
    case LIVE_AUTO_REFRESH:
        value = m_bAutoRefreshDialogs ? 1 : 0;
        return true;
    default:
        return false;
    }
}

// The values any thread reads as they are.
bool VistrelX::windowOption(int id, int &value) const
{
    switch (id) {
    case LIVE_DEVICE_COUNT:
        value = CApBase::m_nNumCameras;
        return true;
    case LIVE_SCRIPT_TIMEOUT:
        value = CPython::m_nScriptTimeout.load();
        return m_pPython != nullptr;
    default:
        return false;
    }
}

void VistrelX::publishLiveOptions()
{
    for (int id : kOwnOptions) {
        int value = 0;
        if (ownOptionHere(id, value))
            m_LiveOptions.Publish(id, value);
        else
            m_LiveOptions.Forget(id);
    }
    if (CCapture *capture = captureObject())
        m_LiveOptions.Publish(TEXT_CAPTURE_FILE, std::string(capture->m_strCaptureFile.c_str()));
    else
        m_LiveOptions.Forget(TEXT_CAPTURE_FILE);
    m_LiveOptions.Publish(kIniFileNameId, std::string(m_pDefaultIni ? m_pDefaultIni->m_strFileName.c_str() : ""));
}

// A dialog shown or hidden, by the user or by a command, is published at
// once: a script's thread reads it as the window's thread left it.
void VistrelX::watchDialogs()
{
    for (const auto &row : kDialogOptions)
        if (QWidget *dialog = dialogOfOption(row.option))
            dialog->installEventFilter(this);
}

bool VistrelX::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        publishLiveOptions();
    return QMainWindow::eventFilter(watched, event);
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

// Any thread; another thread than the window's holds scriptUse().
int VistrelX::getOption(const char *key, int dflt)
{
    const int id = COptions::FindOption(key);
    int value = 0;
    if (own_option(id)) {
        if (inMainThread() ? ownOptionHere(id, value) : m_LiveOptions.Get(id, value))
            return value;
    } else if (windowOption(id, value) || sensorOption(id, value) || cameraOption(id, value)) {
        return value;
    }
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

// The window's thread only: the window deletes the Registers dock when a
// camera starts.
void VistrelX::setRegisterFormat(int id, int value)
{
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

void VistrelX::applyOption(int id, int value)
{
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

// Another thread: what the window keeps, and what changes widgets, the
// camera or the stream (a camera started, the sensor's base address), is
// applied by the window's thread when it comes to it, without this thread
// waiting; what the window keeps reads back the written value at once. The
// pipeline's states, the clock and the frame poll the camera layer takes
// from any thread.
void VistrelX::setOptionElsewhere(int id, int value)
{
    int reads = 0;
    const bool own = own_option(id) && value_written(id, value, reads);
    if (own_option(id) || id == LIVE_DEVICE || id == LIVE_SUBDEVICE || id == LIVE_SENSOR_BASE) {
        if (own)
            m_LiveOptions.Expect(id, reads);
        queueOption({id, value, {}, false, own ? 1 : 0});
        return;
    }
    if (id == LIVE_SCRIPT_TIMEOUT) {
        if (m_pPython)
            CPython::m_nScriptTimeout = value;
        return;
    }
    setCameraOption(id, value);
}

// A thread writing in a loop would have the window refresh a dock for every
// write, and fall behind for good: the writes wait in one list, the latest
// value of each option kept, and the first one asks the window's thread to
// apply what the list then holds.
void VistrelX::queueOption(PendingOption option)
{
    bool first = false;
    {
        const std::lock_guard<std::mutex> lock(m_pendingOptionsMutex);
        first = m_PendingOptions.empty();
        const auto same = std::find_if(m_PendingOptions.begin(), m_PendingOptions.end(),
                                       [&option](const PendingOption &p) { return p.id == option.id; });
        if (same != m_PendingOptions.end()) {
            option.expected += same->expected;
            m_PendingOptions.erase(same);
        }
        m_PendingOptions.push_back(std::move(option));
    }
    if (first)
        PostToWindowThread(this, [this] { applyPendingOptions(); });
}

void VistrelX::applyPendingOptions()
{
    std::vector<PendingOption> pending;
    {
        const std::lock_guard<std::mutex> lock(m_pendingOptionsMutex);
        pending.swap(m_PendingOptions);
    }
    for (const PendingOption &p : pending) {
        if (p.isText)
            applyOptionStr(p.id, p.text.c_str());
        else
            applyOption(p.id, p.value);
        for (int i = 0; i < p.expected; ++i)
            m_LiveOptions.Applied(p.id);
    }
    publishLiveOptions();
}

// Any thread; another thread than the window's holds scriptUse().
void VistrelX::setOption(const char *key, int value)
{
    {
        COptions options;
        options.SetInt(key, value);
    }
    const int id = COptions::FindOption(key);
    if (!inMainThread()) {
        setOptionElsewhere(id, value);
        return;
    }
    applyOption(id, value);
    publishLiveOptions();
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
    switch (id) {
    case TEXT_VIDCAP_FILE:
        if (pipe)
            value = pipe->GetStateStr(VIDCAP_FILE);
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

// Any thread; another thread than the window's holds scriptUse(). The
// capture file and the preset file are the window's own: another thread
// reads them as the window last published them.
void VistrelX::getOptionStr(const char *key, std::string &value, const char *dflt)
{
    const int id = COptions::FindOption(key);
    if (id == TEXT_REGISTER_LOG || id == TEXT_WATCH_LIST)
        return;
    if (id == TEXT_CAPTURE_FILE || ini_file_name_key(key)) {
        const int own = id == TEXT_CAPTURE_FILE ? id : kIniFileNameId;
        if (!inMainThread())
            m_LiveOptions.Get(own, value);
        else if (own == kIniFileNameId)
            value = m_pDefaultIni ? m_pDefaultIni->m_strFileName.c_str() : "";
        else if (CCapture *capture = captureObject())
            value = capture->m_strCaptureFile.c_str();
        return;
    }
    if (cameraText(id, value))
        return;
    if (id == TEXT_FUSE_ID)
        value = fuseIdWord().toStdString();
    else if (id == TEXT_APP_VERSION)
        value = productVersionString().toStdString();
    else if (id == TEXT_APP_BUILD)
        value = buildType().toStdString();
    else
        value = COptions().GetStr(key, dflt);
}

void VistrelX::applyOptionStr(int id, const char *value)
{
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

// Any thread; another thread than the window's holds scriptUse(). The
// capture file, which the window's Image Save page shows and changes, is
// changed by the window's thread, as for the integer options it keeps.
void VistrelX::setOptionStr(const char *key, const char *value)
{
    {
        COptions options;
        options.SetStr(key, value);
    }
    const int id = COptions::FindOption(key);
    if (inMainThread()) {
        applyOptionStr(id, value);
        publishLiveOptions();
        return;
    }
    if (id != TEXT_CAPTURE_FILE) {
        applyOptionStr(id, value);
        return;
    }
    const std::string text = value ? value : "";
    m_LiveOptions.Expect(id, text);
    queueOption({id, 0, text, true, 1});
}
