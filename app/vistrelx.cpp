// The window object itself: construction and tear-down order, the settings
// it keeps for itself and the thread tests.
#include "vistrelx.h"

#include "camera_gate.h"
#include "options.h"
#include "probe.h"
#include "presetstop.h"
#include "streamthreads.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "camera/grab_worker.h"
#include "camera/value_text.h"
#include "camera/winport.h"
#include "presets/inifile.h"
#include "scripting/cpython.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QGraphicsScene>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSignalMapper>
#include <QStandardPaths>
#include <QTimer>

VistrelX *VistrelX::m_Window = nullptr;

VistrelX *VistrelX::instance()
{
    if (!QApplication::instance())
        return nullptr;
    if (!m_Window)
        m_Window = new VistrelX;
    return m_Window;
}

// ---- version record ----------------------------------------------------------------

namespace {

struct BuildVersion {
    TProductVersion version{};
    char text[32] = {};
    char build[32] = {};
    BuildVersion() { Get_BuildVersion(version.v, text, build); }
};

const BuildVersion &build_version()
{
    static const BuildVersion v;
    return v;
}

} // namespace

TProductVersion VistrelX::productVersion()
{
    return build_version().version;
}

QString VistrelX::productVersionString()
{
    return QString::fromUtf8(build_version().text);
}

QString VistrelX::buildType()
{
    return QString::fromUtf8(build_version().build);
}

// ---- construction ------------------------------------------------------------------

VistrelX::VistrelX(QWidget *parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    m_pCameraMapper = new QSignalMapper(this);
    m_pSubCameraMapper = new QSignalMapper(this);
    m_pPresetsMapper = new QSignalMapper(this);
    m_pDocumentMapper = new QSignalMapper;
    m_pDialogMapper = new QSignalMapper;
    m_pUserButtonMapper = new QSignalMapper(this);
    m_pUserMenuMapper = new QSignalMapper(this);
    m_pPluginDlgMapper = new QSignalMapper(this);
    m_pPluginButtonMapper = new QSignalMapper(this);
    m_pSensorModeGroup = new QActionGroup(this);
    m_pMouseSelectGroup = new QActionGroup(this);
    m_pCameraGate = new CameraChangeGate(this);
    m_nMainThreadId = GetCurrentThreadId();
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Norvane Imaging";
    m_sCaptureDir = docs;
    m_sVideoDir = docs;

    ui.setupUi(this);
    createActions();
    createMenus();
    createToolbars();
    m_pMdiArea = new QMdiArea(this);
    setCentralWidget(m_pMdiArea);
    m_pMdiArea->setViewMode(QMdiArea::TabbedView);
    {
        COptions options;
        restorePlacement(options);
    }
    loadSettings();
    new PresetStopBox(this);

    connect(this, &VistrelX::regChanged, this, &VistrelX::onRegReported, Qt::QueuedConnection);
    connect(this, &VistrelX::beforeSetSensorReg, this, &VistrelX::onThreadBeforeSetSensorReg, Qt::QueuedConnection);
    connect(this, &VistrelX::afterSetSensorReg, this, &VistrelX::onThreadAfterSetSensorReg, Qt::QueuedConnection);
    connect(this, &VistrelX::stateChanged, this, &VistrelX::onStateChanged, Qt::QueuedConnection);
    connect(this, &VistrelX::scriptOutput, this, &VistrelX::onScriptOutput, Qt::QueuedConnection);
    onDefaultIniChanged();
    onUpdateUi();
}

VistrelX::~VistrelX()
{
    {
        // Other threads' calls for scripts end first; later ones find no window.
        const std::unique_lock<std::shared_mutex> alone(s_scriptUse);
        m_bGoing = true;
    }
    PresetStopBox::WindowEnds();
    m_pCameraGate->Drop();
    // A window dropped without closing must not leave threads running on
    // the camera it is about to free. The join turns the window's events,
    // where a play state a script's thread asked for may wait (a pause let
    // go); applied there, it would join and delete the same threads under
    // this join, so it is only noted, as during any other join.
    if (!streamStopped()) {
        m_bApplyingPlayState = true;
        shutdownStreamThreads();
    }
    // A probe still running would write its result into this window and
    // fill the camera slots freed below: it is let end first.
    if (m_pProbeThread) {
        m_pProbeThread->wait();
        delete m_pProbeThread;
        m_pProbeThread = nullptr;
    }
    delete m_pProbeSplash;
    m_pProbeSplash = nullptr;
    destroyDialogs();
    delete m_pMdiArea;
    m_pMdiArea = nullptr;
    m_pView = nullptr;
    m_pPixmapItem = nullptr;
    delete m_pScene;
    m_pScene = nullptr;
    for (QMenu *&menu : m_pUserMenu) {
        delete menu;
        menu = nullptr;
    }
    qDeleteAll(m_UserSubMenus);
    m_UserSubMenus.clear();
    forgetUserButtons();
    delete m_pDefaultIni;
    m_pDefaultIni = nullptr;
    for (CIniFile *&ini : m_pAddlIni) {
        delete ini;
        ini = nullptr;
    }
    deleteActions();
    // A script's thread may go on running after the window.
    dropCamera();
    delete m_pPython;
    m_pPython = nullptr;
    CApBase::Cleanup();
    delete m_pDocumentMapper;
    delete m_pDialogMapper;
    const std::unique_lock<std::shared_mutex> alone(s_scriptUse);
    if (m_Window == this)
        m_Window = nullptr;
}

// ---- threads -----------------------------------------------------------------------

bool VistrelX::inMainThread() const
{
    return GetCurrentThreadId() == m_nMainThreadId;
}

bool VistrelX::inCameraThread() const
{
    return m_pApBase && m_pApBase->m_pCCamera && GetCurrentThreadId() == m_pApBase->m_pCCamera->m_nThreadId.load();
}

bool VistrelX::inDisplayThread() const
{
    return m_pApBase && m_pApBase->m_pDisplay && GetCurrentThreadId() == m_pApBase->m_pDisplay->m_nThreadId.load();
}

// ---- placement and flags -------------------------------------------------------------

namespace {

// The check stored beside the window's placement: the store is a text file
// anyone may edit, and the layout reader trusts its bytes (a damaged layout
// crashes it), so only what the window wrote itself is handed to it.
QByteArray placement_check(const QByteArray &geometry, const QByteArray &state)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(geometry.size()) + ':' + geometry);
    hash.addData(QByteArray::number(state.size()) + ':' + state);
    return hash.result().toHex();
}

// The part of the screen a stored size and position may take.
QRect available_screen(const QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
}

} // namespace

// A layout without its check, or with one that does not match, leaves the
// default layout in place.
bool VistrelX::restorePlacement(COptions &options)
{
    const QByteArray geometry = options.value("geometry").toByteArray();
    const QByteArray state = options.value("windowState").toByteArray();
    if (options.value("placementCheck").toByteArray() != placement_check(geometry, state))
        return false;
    restoreGeometry(geometry);
    return restoreState(state, 0);
}

void VistrelX::savePlacement(COptions &options)
{
    const QByteArray geometry = saveGeometry();
    const QByteArray state = saveState(0);
    options.setValue("geometry", geometry);
    options.setValue("windowState", state);
    options.setValue("placementCheck", placement_check(geometry, state));
}

void VistrelX::loadSettings()
{
    COptions options;
    if (options.contains("MainWindow/size")) {
        options.beginGroup("MainWindow");
        const QRect screen = available_screen(this);
        const QSize size = options.value("size", QSize(400, 400)).toSize();
        if (size.isValid())
            resize(size.boundedTo(screen.size()));
        // Kept whole on the screen (a window larger than the screen at its
        // top left corner).
        const QPoint pos = options.value("pos", QPoint(200, 200)).toPoint();
        const QSize now = this->size().boundedTo(screen.size());
        move(qBound(screen.left(), pos.x(), screen.right() - now.width() + 1),
             qBound(screen.top(), pos.y(), screen.bottom() - now.height() + 1));
        options.endGroup();
    }
    m_bUserToolbarShow = options.GetBool(OPT_USER_TOOLBAR_SHOW);
    m_bUserToolbar2Show = options.GetBool(OPT_USER_TOOLBAR2_SHOW);
    m_bToolbarLabels = options.GetBool(OPT_TOOLBAR_LABELS);
    showUserToolbars();
}

void VistrelX::saveSettings()
{
    COptions options;
    options.beginGroup("MainWindow");
    options.setValue("size", size());
    options.setValue("pos", pos());
    options.endGroup();
    options.SetBool(OPT_USER_TOOLBAR_SHOW, m_bUserToolbarShow);
    options.SetBool(OPT_USER_TOOLBAR2_SHOW, m_bUserToolbar2Show);
    options.SetBool(OPT_TOOLBAR_LABELS, m_bToolbarLabels);
    if (m_pApBase && m_pApBase->m_pCamera && m_pApBase->m_pCamera->sensor)
        options.SetStr(OPT_LAST_SENSOR_FILE_1, m_pApBase->m_pCamera->sensor->file_name);
    savePlacement(options);
}

void VistrelX::closeEvent(QCloseEvent *event)
{
    // Before the application closes its other windows, which would close a
    // thread's stop box as the user does.
    PresetStopBox::WindowEnds();
    delete m_pUiTimer;
    m_pUiTimer = nullptr;
    // A probe or an open asked for before the Exit would start a camera in
    // a window that has gone.
    m_pCameraGate->Drop();
    onStop();
    saveSettings();
    saveSession();
    tellUnsavedSettings();
    event->accept();
}

void VistrelX::tellUnsavedSettings()
{
    const QString file = COptions::TakeUnsavedSettings();
    if (file.isEmpty())
        return;
    QMessageBox box(QMessageBox::Warning, tr("VistrelX"),
                    tr("The settings could not be saved to \"%1\": the file or its folder cannot be written. Options "
                       "changed in this session will not be kept.")
                        .arg(QDir::toNativeSeparators(file)),
                    QMessageBox::Ok, this);
    box.setObjectName("SettingsNotSaved");
    box.exec();
}

void VistrelX::onExit()
{
    close();
}
