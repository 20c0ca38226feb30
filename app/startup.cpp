// Start-up flow: the first start after the window shows, the start-up
// choices, the background probe and the file probes.
#include "vistrelx.h"

#include "callbacks.h"
#include "camera_gate.h"
#include "datahome.h"
#include "options.h"
#include "probe.h"
#include "startupdlg.h"

#include "camera/apbase.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_home.h"
#include "gui/pages/path_bytes.h"
#include "scripting/camera_use.h"
#include "scripting/cpython.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kUiRefreshMs = 500;

const char *const kImageFilter =
    "All image data files (*.avi *.bmp *.ccr *.csv *.dng *.dxr *.itx *.jpg *.jpeg *.png *.raw *.tab *.tif *.tiff "
    "*.txt);;BMP files (*.bmp);;JPEG files (*.jpg *.jpeg);;PNG files (*.png);;DNG files (*.dng);;TIFF files (*.tif "
    "*.tiff);;Text files (*.csv *.itx *.txt);;Raw binary files (*.ccr *.dxr *.raw);;AVI files (*.avi);;All Files "
    "(*.*)";

bool is_sensor_description(const QString &file)
{
    return file.endsWith(".sdat", Qt::CaseInsensitive) || file.endsWith(".xsdat", Qt::CaseInsensitive);
}

// Why a file probe found nothing to start, in the user's terms: the reason
// the device library noted when it has one, else what the result means.
QString refusal_text(const QString &file, int result, const QString &reason)
{
    const QString path = QDir::toNativeSeparators(file);
    if (!is_sensor_description(file)) {
        if (!reason.isEmpty())
            return VistrelX::tr("The image file \"%1\" cannot be opened: %2.").arg(path, reason);
        return VistrelX::tr("The file \"%1\" cannot be opened: it is no image or video file this program reads.")
            .arg(path);
    }
    if (!reason.isEmpty())
        return VistrelX::tr("The sensor description \"%1\" cannot be used: %2.").arg(path, reason);
    if (result == MI_CAMERA_ERROR && CApBase::m_nNumCameras == 0)
        return VistrelX::tr("No board was found for the sensor description \"%1\". Connect a board carrying "
                            "this sensor and open the description again.")
            .arg(path);
    if (result == MI_SENSOR_DOES_NOT_MATCH)
        return VistrelX::tr("The sensor on the board does not match the sensor description \"%1\".").arg(path);
    return VistrelX::tr("The sensor description \"%1\" cannot be used: %2.")
        .arg(path, QString::fromLatin1(mi_getErrorMessage(result)));
}

// Why a probe of every transport found no camera to start, naming where it
// looked.
QString nothing_found_text(int result)
{
    const QString home = QString::fromLocal8Bit(mi_Home());
    if (result == MI_CAMERA_ERROR)
        return VistrelX::tr("No camera was found: no board answered, and no transport plug-in in \"%1\" offered a "
                            "camera.")
            .arg(shownFolder(home + "/Plugins"));
    if (result == MI_SENSOR_DOES_NOT_MATCH)
        return VistrelX::tr("A camera was found, but its sensor matches none of the sensor descriptions in \"%1\".")
            .arg(shownFolder(QString::fromLocal8Bit(mi_SensorData())));
    if (result == MI_SENSOR_NOT_SUPPORTED)
        return VistrelX::tr("A camera was found, but its sensor is not supported.");
    return VistrelX::tr("The probe failed: %1.").arg(QString::fromLatin1(mi_getErrorMessage(result)));
}

// What the user is told when a probe ends: a file probe's refusal, or what a
// probe of every transport found nothing in and what it left out on the way
// (a damaged description, a plug-in that does not load); empty when all went
// well.
QString probe_news(const ProbeThread &probe, int result)
{
    if (!probe.sensorFile().empty())
        return result == 0 ? QString()
                           : refusal_text(QFile::decodeName(probe.sensorFile().c_str()), result,
                                          QString::fromUtf8(probe.reason()));
    QString text = result == 0 ? QString() : nothing_found_text(result);
    if (probe.problems().empty())
        return text;
    if (!text.isEmpty())
        text += "\n\n";
    text += VistrelX::tr("The probe left out:");
    for (const std::string &problem : probe.problems())
        text += "\n- " + QString::fromUtf8(problem);
    return text;
}

} // namespace

void VistrelX::onFirstStartup()
{
    if (!m_pUiTimer) {
        m_pUiTimer = new QTimer(this);
        connect(m_pUiTimer, &QTimer::timeout, this, &VistrelX::onUpdateUi);
        m_pUiTimer->start(kUiRefreshMs);
    }
    COptions options;
    if (options.GetBool(OPT_PROBE_AT_STARTUP))
        onProbeForDevices();
    else
        StartupChoices();
}

void VistrelX::StartupChoices()
{
    m_bProbeCancelled = false;
    StartupDlg dialog(this);
    const int result = dialog.exec();
    switch (result) {
    case StartupDlg::Exit:
        close();
        break;
    case StartupDlg::Probe:
        onProbeForDevices();
        break;
    case StartupDlg::Sensor:
        onOpenSensorFile();
        break;
    case StartupDlg::File:
        onOpenImageFile();
        break;
    case StartupDlg::Reopen: {
        COptions options;
        const std::string file = options.GetStr(static_cast<TOptionID>(dialog.reopenOption()), "");
        probePath(QByteArray::fromStdString(file));
        break;
    }
    default:
        break;
    }
}

// Stream stopped, session saved, dialogs closed, camera object released.
void VistrelX::prepareProbe()
{
    stopBeforeRelease();
    saveSession();
    releaseCamera();
}

// The stream threads read the camera object: they are joined before it goes,
// and its slot's stacks start empty for the next one.
void VistrelX::stopBeforeRelease()
{
    pushPlayState(Stop);
    if (m_pApBase)
        resetPlayStacks(m_pApBase->m_n);
}

// The docks and dialogs read the camera object (the Info panel five times a
// second) and the interpreter hosts its sensor state: they let go of it
// before it goes.
void VistrelX::releaseCamera()
{
    destroyDialogs();
    dropCamera();
}

// A script's call in flight may be inside the camera object (a register
// write's callbacks, a pause it asked for): it is waited for, and one that
// outlasts the wait keeps the object, which is then never freed. Calls
// after it find no camera.
void VistrelX::dropCamera()
{
    const ScriptCameraDoor door(ScriptCameraDoor::Frees::HostObjects);
    // A script's thread reaches the callbacks below through the sensor state
    // the interpreter holds (a print goes to the console's callback): it lets
    // go of it under the interpreter lock before they are cleared.
    forgetSensorStates();
    const bool drained = door.Drained();
    if (drained)
        ClearApbaseCallbacks(this);
    // Another thread reading an option holds the window's camera object
    // shared, whether or not it came in as a counted call.
    const std::unique_lock<std::shared_mutex> alone(s_scriptUse);
    if (drained)
        delete m_pApBase;
    m_pApBase = nullptr;
}

// The probe and the clean-up free the slots' sensor states; a script printing
// before the next camera starts would otherwise write through a freed one.
void VistrelX::forgetSensorStates()
{
    for (CPython *host : {static_cast<CPython *>(m_pPython), CApBase::m_pPython})
        if (host)
            host->set_pSensorState(nullptr);
}

// The probe's thread (not yet started: its end is connected first) and its
// splash; `file` null probes every transport.
void VistrelX::makeProbe(const char *file)
{
    m_pProbeThread = new ProbeThread(&m_nProbeResult, file, nullptr);
    m_pProbeSplash = new ProbeSplash;
    connect(m_pProbeSplash, &ProbeSplash::cancelled, this, &VistrelX::onProbeCancelled);
    connect(m_pProbeThread, &ProbeThread::progress, m_pProbeSplash, &ProbeSplash::showProgress);
    m_nProbeResult = 1;
    m_bProbeCancelled = false;
}

void VistrelX::launchProbe()
{
    // Shown first: showing paints and processes events, which could deliver
    // the end of a quick probe and delete the splash inside its own show().
    m_pProbeSplash->show();
    m_pProbeThread->start();
}

// While a background probe runs, a second probe would free the first one's
// slots under it: probe and open commands wait for it to end.
void VistrelX::onProbeForDevices()
{
    if (m_pProbeThread)
        return;
    prepareProbe();
    makeProbe(nullptr);
    // The camera it starts replaces what user code running then is in.
    connect(m_pProbeThread, &QThread::finished, this, [this] { m_pCameraGate->Run([this] { onProbeFinished(); }); });
    launchProbe();
}

// A slow file (a large image, a description on a slow disk) must not freeze
// the window: the file is opened on the probe thread behind the splash while
// the window goes on answering, and the caller goes on once it is open.
void VistrelX::probeFile(const QString &file)
{
    probePath(PathBytes(file));
}

// A stored path is opened by its bytes: a name that is not UTF-8 has no
// text that would name it again.
void VistrelX::probePath(const QByteArray &file)
{
    if (m_pProbeThread)
        return;
    const CameraChangeGate::Scope changing(*m_pCameraGate);
    prepareProbe();
    makeProbe(file.constData());
    QEventLoop opened;
    connect(m_pProbeThread, &QThread::finished, &opened, &QEventLoop::quit);
    launchProbe();
    opened.exec();
    onProbeFinished();
}

// One box, named so that a test or a script can find and answer it; the
// same words go to the error stream for whoever started the program there.
void VistrelX::tellRefusal(const QString &text, const char *name)
{
    fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    QMessageBox box(QMessageBox::Warning, tr("VistrelX"), text, QMessageBox::Ok, this);
    box.setObjectName(name);
    box.exec();
}

void VistrelX::onOpenSensorFile()
{
    if (m_pProbeThread)
        return;
    COptions options;
    const QString start = QFile::decodeName(options.GetStr(OPT_LAST_SENSOR_FILE_1, "").c_str());
    const QString file = QFileDialog::getOpenFileName(this, tr("Open Sensor Data File"), start,
                                                      tr("Sensor data files (*.sdat *.xsdat);;All Files (*.*)"));
    if (!file.isEmpty())
        probeFile(file);
}

void VistrelX::onOpenImageFile()
{
    if (m_pProbeThread)
        return;
    COptions options;
    const QString start = QFile::decodeName(options.GetStr(static_cast<TOptionID>(211), "").c_str());
    const QString file = QFileDialog::getOpenFileName(this, tr("Open Image or Video File"), start, tr(kImageFilter));
    if (file.isEmpty())
        return;
    const QByteArray opened = PathBytes(file);
    probePath(opened);
    COptions after;
    after.SetStr(static_cast<TOptionID>(211), opened.constData());
}

void VistrelX::onProbeCancelled()
{
    m_bProbeCancelled = true;
}

void VistrelX::onProbeFinished()
{
    const CameraChangeGate::Scope changing(*m_pCameraGate);
    QString news;
    if (m_pProbeThread) {
        m_pProbeThread->wait();
        (void)m_pProbeThread->ended(); // the probe's work before ours: see MarkedThread
        if (!m_bProbeCancelled)
            news = probe_news(*m_pProbeThread, m_nProbeResult);
    }
    delete m_pProbeThread;
    m_pProbeThread = nullptr;
    delete m_pProbeSplash;
    m_pProbeSplash = nullptr;
    if (!news.isEmpty())
        tellRefusal(news);
    for (bool &first : m_bFirstStart)
        first = true;
    const int r = m_nProbeResult;
    if (r == 0 && !m_bProbeCancelled) {
        int n = 0;
        if (CApBase::m_nNumCameras >= 2) {
            CameraChoice choice(this);
            const int k = choice.exec() == QDialog::Accepted ? choice.choice() : 0;
            n = k >= 0 && k < CApBase::m_nNumCameras ? k : 0;
        }
        StartCamera(n);
    } else if (r == 0 || r == MI_CAMERA_ERROR || r == MI_SENSOR_DOES_NOT_MATCH || r == MI_SENSOR_NOT_SUPPORTED) {
        StartupChoices();
    } else {
        m_bProbeCancelled = false;
    }
}
