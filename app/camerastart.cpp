// Camera start and the start-up wizard.
#include "vistrelx.h"

#include "callbacks.h"
#include "camera_gate.h"
#include "options.h"
#include "startupwiz.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "colorpipe/capture.h"
#include "gui/dialogs/dialogs.h"
#include "devicelib/mi_imagetypes.h"
#include "presets/inifile.h"
#include "scripting/cpython.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QStringList>

namespace {

constexpr unsigned kImageFilePartId = 36;

} // namespace

// A probe has released the camera object before; a start without one (the
// started camera started again) finds the stream, docks and dialogs still
// on the object it replaces.
void VistrelX::StartCamera(int n)
{
    const CameraChangeGate::Scope changing(*m_pCameraGate);
    stopBeforeRelease();
    releaseCamera();
    if (!m_pPython) {
        m_pPython = new CVistrelxPython;
        m_pPython->LoadInterpreter(L"VistrelX.exe");
    }
    auto *camera = new CApBase(n);
    if (camera->m_n < 0) {
        delete camera;
        return;
    }
    {
        const std::unique_lock<std::shared_mutex> alone(s_scriptUse);
        m_pApBase = camera;
    }
    // A script's thread reaches the callbacks, and runs the display's
    // pipeline, as soon as the interpreter has the cameras and the sensor
    // state, so the camera object is set up before they are handed over.
    SetApbaseCallbacks(this);
    m_pApBase->CheckSensorState(0);
    if (m_pApBase->m_pDisplay) {
        m_pApBase->m_pDisplay->m_pMouse = &m_Mouse;
        m_pApBase->m_pDisplay->m_pRightMouse = &m_RightMouse;
    }
    if (CApBase::m_pPython) {
        CApBase::m_pPython->set_pCameras(CApBase::m_pCameras, CApBase::m_nNumCameras, n);
        CApBase::m_pPython->set_pSensorState(m_pApBase->m_pSensorState);
    }
    forgetUserButtons();
    {
        const std::unique_lock<std::shared_mutex> alone(s_scriptUse);
        delete m_pDefaultIni;
        m_pDefaultIni = new CIniFile(m_pApBase->m_pSensorState);
    }
    m_pDefaultIni->m_pPython = CApBase::m_pPython;
    m_pDefaultIni->DefaultFileName();
    if (m_bFirstStart[n])
        loadSession();
    createDialogs();
    BuildTabs();
    StartupWizard();
    refreshAllDialogs(true);
}

bool VistrelX::isImageFileSensor() const
{
    return m_pApBase && m_pApBase->m_pCamera && m_pApBase->m_pCamera->sensor &&
           m_pApBase->m_pCamera->sensor->sensor_type == kImageFilePartId;
}

// In the order default initialisation takes them: the one stored, then the
// ones it falls back on for this camera.
QStringList VistrelX::sectionsLookedFor()
{
    QStringList names;
    const std::string stored = COptions(m_pApBase).GetStr(OPT_STARTUP_DEFAULTS, "");
    if (!stored.empty())
        names << QString::fromUtf8(stored);
    names << "Vistrel Initialization";
    if (m_pApBase && m_pApBase->m_pColorPipe && m_pApBase->m_pColorPipe->GetState(MONOCHROME) != 0)
        names << "Monochrome Initialization";
    names << "Demo Initialization";
    if (isImageFileSensor())
        names << "ColorPipe State";
    return names;
}

QString VistrelX::defaultSection()
{
    for (const QString &name : sectionsLookedFor())
        if (m_pDefaultIni && m_pDefaultIni->SectionExists(name.toUtf8().constData()))
            return name;
    return QString::fromUtf8(COptions(m_pApBase).GetStr(OPT_STARTUP_DEFAULTS, ""));
}

// Left to the preset file, an empty name would be told as a missing section
// without a name.
void VistrelX::tellNoDefaultSection()
{
    const QString file = QDir::toNativeSeparators(QFile::decodeName(m_pDefaultIni->m_strFileName.c_str()));
    const QString text = tr("No initialization settings were loaded: the preset file \"%1\" has none of the "
                            "sections the start-up wizard looks for (\"%2\"), and none of its sections was chosen.")
                             .arg(file, sectionsLookedFor().join("\", \""));
    tellRefusal(text, "NoDefaultSection");
}

void VistrelX::StartupWizard()
{
    if (!m_pApBase || !m_bFirstStart[m_pApBase->m_n])
        return;
    m_bFirstStart[m_pApBase->m_n] = false;
    const bool soc = mi_IsSOC(m_pApBase->m_pCamera) != 0;
    const bool colour = m_pDefaultIni && m_pDefaultIni->SectionExists("Color Processing ON");
    const bool monoOffered = !soc && !colour && !isImageFileSensor();
    CColorPipe *pipe = m_pApBase->m_pColorPipe;
    StartupWizDlg wizard(this);
    {
        COptions options(m_pApBase);
        wizard.m_nLoadDefault = options.GetBool(OPT_LOAD_DEFAULT_ON_START) ? 1 : 0;
        wizard.m_nColorProcessing = options.GetBool(OPT_FULL_AUTO_ON_START) ? 1 : 0;
        wizard.m_nMonochrome = monoOffered && options.GetBool(OPT_MONOCHROME_SENSOR) ? 1 : 0;
        if (pipe && pipe->GetState(CFA_PATTERN) == 0)
            wizard.m_nMonochrome = 1;
        wizard.m_nPlayOnStart = options.GetBool(OPT_PLAY_ON_START) ? 1 : 0;
    }
    wizard.m_IniFile = m_pDefaultIni ? QByteArray::fromStdString(m_pDefaultIni->m_strFileName) : QByteArray();
    wizard.m_sDefaultSection = defaultSection();
    if (soc || !colour)
        wizard.m_nColorProcessing = -1;
    if (soc)
        wizard.m_nMonochrome = -1;
    if (wizard.exec() != QDialog::Accepted)
        return;
    applyWizard(wizard);
}

void VistrelX::applyWizard(const StartupWizDlg &wizard)
{
    const QByteArray section = wizard.m_sDefaultSection.toUtf8();
    if (wizard.m_nLoadDefault == 1 && m_pDefaultIni) {
        if (section.isEmpty())
            tellNoDefaultSection();
        else
            m_pDefaultIni->LoadSection(section.constData(), 0);
    }
    if (wizard.m_nColorProcessing == 1 && m_pDefaultIni && m_pDefaultIni->SectionExists("Color Processing ON"))
        m_pDefaultIni->LoadSection("Color Processing ON", 0);
    if (wizard.m_nMonochrome == 1)
        m_pApBase->SetState("Monochrome", 1);
    // Play, not the Play command: the command toggles, and a request left
    // playing from before the probe would turn Finish into a pause.
    if (wizard.m_nPlayOnStart == 1)
        requestPlaying();
    COptions options(m_pApBase);
    const struct {
        int value;
        TOptionID id;
    } stored[] = {{wizard.m_nLoadDefault, OPT_LOAD_DEFAULT_ON_START},
                  {wizard.m_nColorProcessing, OPT_FULL_AUTO_ON_START},
                  {wizard.m_nMonochrome, OPT_MONOCHROME_SENSOR},
                  {wizard.m_nPlayOnStart, OPT_PLAY_ON_START}};
    for (const auto &s : stored)
        if (s.value != -1)
            options.SetBool(s.id, s.value != 0);
    options.SetStr(OPT_STARTUP_DEFAULTS, section.constData());
}

// A best-picture capture in progress is ended first; a preset run while a
// still capture or a recording is going would change the sensor under it.
bool VistrelX::presetMayRun()
{
    CColorPipe *pipe = m_pApBase->m_pColorPipe;
    if (!pipe)
        return false;
    if (pipe->GetState(BEST_PICTURE_MODE) != 0) {
        if (m_pApBase->m_pDisplay && m_pApBase->m_pDisplay->m_pCapture)
            m_pApBase->m_pDisplay->m_pCapture->EndSnapshot();
        pipe->SetState(CAPTURE_MODE, 8);
    }
    const bool recording = m_pApBase->m_pDisplay && m_pApBase->m_pDisplay->m_bRecording.load();
    return !pipe->InCaptureState() && !recording;
}

void VistrelX::onDemoInit()
{
    if (!m_pApBase || !m_pDefaultIni)
        return;
    pushPlayState(Stop);
    const QByteArray section = defaultSection().toUtf8();
    if (presetMayRun() && m_pDefaultIni->SectionExists(section.constData())) {
        m_pDefaultIni->LoadSection(section.constData(), 0);
        onUpdateUi();
    }
    popPlayState(Stop);
}

void VistrelX::onDefaultIniChanged()
{
    const char *sections[] = {"Reset", nullptr, "Color Processing ON", "Viewfinder ON"};
    const QByteArray fallback = m_pDefaultIni ? defaultSection().toUtf8() : QByteArray();
    for (int i = 0; i < 4; ++i) {
        QAction *act = action(161 + i);
        const char *name = sections[i] ? sections[i] : fallback.constData();
        act->setVisible(m_pDefaultIni && m_pDefaultIni->SectionExists(name));
        if (m_pDefaultIni)
            act->setEnabled(true);
    }
}

CPython *VistrelX::pythonHost() const
{
    return m_pPython;
}

void VistrelX::restartPython()
{
    if (!m_pPython)
        return;
    m_pPython->RestartInterpreter();
    if (m_pApBase) {
        m_pPython->set_pCameras(CApBase::m_pCameras, CApBase::m_nNumCameras, m_pApBase->m_n);
        m_pPython->set_pSensorState(m_pApBase->m_pSensorState);
    }
    pushPlayState(Stop);
    const CStdStr<char> python = Section2Str(SECTION_PYTHON);
    if (m_pPresetsDlg && m_pDefaultIni && m_pDefaultIni->SectionExists(SECTION_PYTHON))
        m_pPresetsDlg->loadSection(python.c_str());
    for (int i = 0; i < 10; ++i)
        if (m_pAddlPresetsDlg[i] && m_pAddlIni[i] && m_pAddlIni[i]->SectionExists(SECTION_PYTHON))
            m_pAddlPresetsDlg[i]->loadSection(python.c_str());
    popPlayState(Stop);
}
