// The main window: one per process. It holds the current camera object,
// decides when the stream threads run, shows the live image and keeps the
// command table every menu, toolbar and script reaches commands through.
#pragma once

#include "gui/dialogs/python_console_host.h"
#include "live_options.h"
#include "reg_reports.h"
#include "ui_vistrelx.h"

#include "camera/mouse.h"
#include "colorpipe/colorpipe.h"
#include "scripting/main_commands.h"

#include <QImage>
#include <QMainWindow>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <vector>

class CApBase;
class CCapture;
class COptions;
struct _mi_sensorControl_t;
class CIniFile;
class CIniUiCommand;
class CVistrelxPython;
class ProbeThread;
class ProbeSplash;
class CameraThread;
class DisplayThread;
class ImageView;
class StartupWizDlg;
class InfoDlg;
class PresetsDlg;
class ImageCtrlDlg;
class SensorCtrlDlg;
class RegisterDlg;
class QScriptableDlg;
class PythonDlg;
class RegisterSearchDlg;
class DebugDlg;
class QDockWidget;
class QAction;
class QActionGroup;
class QCloseEvent;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QIcon;
class QUrl;
class QImage;
class CameraChangeGate;
class QMdiArea;
class QMenu;
class QSignalMapper;
class QTimer;
class QToolBar;

constexpr int VISTRELX_SLOTS = 50;

// The product's version record {major, minor, release, build}.
struct TProductVersion {
    int v[4];
};

// Threads: constructed, destroyed and driven on the main thread. The play
// counts are atomics because any thread pushes and pops; the requested
// state and the state in force are written only where the play rule is
// applied. Thread objects, widgets and the pixmap item are touched only on
// the main thread. Another thread reads and writes the options while it
// holds scriptUse() shared (m_LiveOptions for the window's own values, the
// camera object for its own), which the main thread holds alone while it
// forgets the window or replaces or deletes its camera object.
class VistrelX : public QMainWindow, public PythonConsoleHost {
    Q_OBJECT

  public:
    enum PlayState { Stop = 0, Pause = 1 };

    explicit VistrelX(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~VistrelX() override;

    static VistrelX *instance();
    // The window if one was made, without making one.
    static VistrelX *existing() { return m_Window; }
    // Held shared by another thread that reads or writes the window's values
    // for a script (existing() stays and its camera object is kept), alone
    // by the main thread while it changes either. Never held while taking
    // the interpreter lock, which the main thread takes while it holds this
    // one, nor while waiting for the main thread but in the bounded wait of
    // a register access for a pending stop (the fuse report's read).
    static std::shared_mutex &scriptUse() { return s_scriptUse; }
    // Under scriptUse(): the window, or null when there is none or it goes.
    static VistrelX *usable() { return m_Window && !m_Window->m_bGoing ? m_Window : nullptr; }
    static TProductVersion productVersion();
    static QString productVersionString();
    static QString buildType();

    CIniFile *defaultIniFile() const { return m_pDefaultIni; }
    CApBase *camera() const { return m_pApBase; }
    bool inMainThread() const override;
    CPython *pythonHost() const override;
    bool inCameraThread() const;
    bool inDisplayThread() const;
    void loadSettings();
    bool restorePlacement(COptions &options);
    void savePlacement(COptions &options);
    void saveSettings();

    // ---- command table, menus, toolbars -------------------------------------------
    QAction *action(int id);
    bool existsAction(int id) const;
    void createActions();
    void deleteActions();
    void createMenus();
    void createToolbars();
    void buildDocumentsMenu();
    static QString userToolbarName(int t);
    static QString userToolbarIcon(int id);
    static int userButtonId(int t, int b);
    static int userMenuId(int t, int b, int i);
    void showUserToolbars();
    void onUserToolbarVisibility(int t, bool visible);
    void showToolbarLabels();
    void updateUiUserToolbar();
    // The picture a button shows: a file beside its preset file, else a
    // palette entry chosen by the names of shapes and colours in its icon text.
    static QString iniUiIconPath(CIniUiCommand &cmd, int id);
    static QIcon getIniUiIcon(CIniUiCommand &cmd, int id);
    // The button's drop-down menu, made new (the window keeps it until the
    // next rebuild); null for a separator or a button without items.
    QMenu *getIniUiSubMenu(CIniUiCommand &cmd, int id);
    CIniUiCommand *userButton(int t, int b) const { return m_pUserButtons[t][b]; }
    int userButtonCount(int t) const { return m_nUserButtons[t]; }
    // Additional preset file f (1 to 10) with its presets dialog. The window
    // owns the file (and deletes one it replaces); the dialog stays the
    // caller's.
    void setAddlPresets(int f, CIniFile *ini, PresetsDlg *dlg);

    // ---- play states and stream threads -----------------------------------------
    void pushPlayState(PlayState kind);
    void popPlayState(PlayState kind);
    void PlayPauseStop();
    void resetPlayStacks(int n);
    void startupStreamThreads();
    void shutdownStreamThreads();
    void waitForStreamThreads();
    int requestedPlayState() const;
    int playStateInForce() const;
    int pauseCount() const;
    int stopCount() const;
    CameraThread *cameraThread() const { return m_pCameraThread.load(); }
    // Neither stream thread is up: what a stop is asked for.
    bool streamStopped() const { return !m_pCameraThread.load() && !m_pDisplayThread.load(); }
    DisplayThread *displayThread() const { return m_pDisplayThread.load(); }

    // ---- image view ------------------------------------------------------------------
    void BuildTabs();
    int subImage() const;
    double zoomFactor(int k) const { return m_dZoom[k]; }
    ImageView *imageView() const { return m_pView; }
    QGraphicsPixmapItem *pixmapItem() const { return m_pPixmapItem; }
    CMouse &mouseRecord() { return m_Mouse; }
    // The cursor as the record holds it, read under the lock of the display
    // that fits the record to the image on its own thread.
    QPoint cursorPos();
    // Puts the cursor at image pixel x, y and fits it into the image.
    void moveCursor(int x, int y);
    // Places the selection of the current mode at image pixel x, y: a press
    // starts it, the drag that follows moves it.
    void placeSelection(int x, int y, bool press);

    // ---- camera start, session, dialogs -------------------------------------------
    void StartCamera(int n);
    // Where the commands that replace the camera or end the window wait for
    // the user code they were asked from to return.
    CameraChangeGate &cameraGate() const { return *m_pCameraGate; }
    // Probes with a sensor description, image or video file on the probe
    // thread while the window goes on answering, and returns once the probe
    // is done; a refusal is told, with its reason, before what follows it.
    void probeFile(const QString &file);
    void probePath(const QByteArray &file);
    QString defaultSection();
    void StartupWizard();
    void loadSession();
    void loadSelection(COptions &options);
    void saveSession();
    void createDialogs();
    void destroyDialogs();
    void refreshAllDialogs(bool now) override;
    // After the string option "Capture File" is stored: the image-save page
    // shows the new name when it is the current page.
    void captureFileChanged();
    // The current camera's capture object, or null.
    CCapture *captureObject() const;
    void setAutoRefreshDialogs(bool on) { m_bAutoRefreshDialogs = on; }
    bool autoRefreshDialogs() const { return m_bAutoRefreshDialogs; }
    bool refreshPending() const { return m_bRefreshPending; }
    void showRegisterDock();
    void buildUserToolbar();
    QDockWidget *infoDock() const { return m_pInfoDock; }
    QDockWidget *registerDock() const { return m_pRegisterDock; }
    QDockWidget *scriptDock() const { return m_pScriptDock; }
    QScriptableDlg *scriptDlg() const { return m_pScriptDlg; }
    QDockWidget *pythonDock() const { return m_pPythonDock; }
    QDockWidget *debugDock() const { return m_pDebugDock; }
    InfoDlg *infoDlg() const { return m_pInfoDlg; }
    RegisterDlg *registerDlg() const { return m_pRegisterDlg; }
    void restartPython() override;
    ProbeThread *probeThread() const { return m_pProbeThread; }
    int probeResult() const { return m_nProbeResult; }
    // The outcome onProbeFinished acts on, as a probe leaves it.
    void setProbeOutcome(int result, bool cancelled)
    {
        m_nProbeResult = result;
        m_bProbeCancelled = cancelled;
    }
    bool firstStart(int n) const { return m_bFirstStart[n]; }

    // ---- callbacks from the camera object -----------------------------------------
    void emitRegChanged(int nAddrType, unsigned nAddrSpace, unsigned nAddr, unsigned nDataBits, unsigned nValue,
                        int nSpaceMask);
    void emitBeforeSetSensorReg(const char *szRegisterName, unsigned nValue, int nSideEffects);
    void emitAfterSetSensorReg(const char *szRegisterName, unsigned nValue, int nSideEffects);
    void emitStateChanged(TState state, int nValue);
    void BeginAccessRegs() override;
    void EndAccessRegs() override;
    void ScriptOutput(int stream, const char *text);
    void onScriptOutput(int stream, const char *copy);
    int RefreshSensorFile(const char *path);

    // ---- options scripts read and write ------------------------------------------
    int getOption(const char *key, int dflt);
    void setOption(const char *key, int value);
    void getOptionStr(const char *key, std::string &value, const char *dflt);
    void setOptionStr(const char *key, const char *value);
    // The window's own option values, kept where other threads read them.
    void publishLiveOptions();

    QString captureFolderDefault() const { return m_sCaptureDir; }
    QString videoFolderDefault() const { return m_sVideoDir; }
    bool userToolbarShown(int t) const { return t == 0 ? m_bUserToolbarShow : m_bUserToolbar2Show; }
    bool toolbarLabels() const { return m_bToolbarLabels; }
    QMenu *userToolbarMenu(int t) const { return m_pUserMenu[t]; }
    QAction *userToolbarMenuAction(int t) const { return m_pUserMenuAction[t]; }
    QMdiArea *mdiArea() const { return m_pMdiArea; }
    const Ui_VistrelXClass &form() const { return ui; }

  Q_SIGNALS:
    void regChanged(int nAddrType, uint nAddrSpace, uint nAddr, uint nDataBits, uint nValue, int nSpaceMask);
    void beforeSetSensorReg(const char *szRegisterName, uint nValue, int nSideEffects);
    void afterSetSensorReg(const char *szRegisterName, uint nValue, int nSideEffects);
    void stateChanged(int nState, int nValue);
    // A script's text from another thread, as a heap copy the slot frees.
    void scriptOutput(int stream, const char *copy);

  public Q_SLOTS:
    void onFirstStartup();
    void StartupChoices();
    void onOpenSensorFile();
    void onEditDefaultPresetsFile();
    void onEditSensorFile();
    void onOpenPresetsFile();
    void onOpenImageFile();
    void onProbeForDevices();
    void onProbeFinished();
    void onProbeCancelled();
    void onOpenAddlPresetsFile();
    void onRefreshRegList();
    void onEditInViewer();
    void onEditInViewerRaw();
    void onCopy();
    void onAbout();
    void onExit();
    void onHelp();
    void onViewToolbar();
    void onToolbarLabels();
    void onViewStatusBar();
    void onPlay();
    void onPause();
    void onStop();
    void onReset();
    void onDemoInit();
    void onFullAuto();
    void onPreview();
    void onLock();
    void onSnapshot();
    void onBestPic();
    void onGrab();
    void onStillOverVideo();
    void onSnapshotLock();
    void onRecord();
    void onZoomIn();
    void onZoomOut();
    void onFullscreen();
    void onBugreport();
    void onHomepage();
    void onRefreshAllDialogs();
    void onMouseSelect(QAction *act);
    void onSensorModeSelect(QAction *act);
    void onCheckSensorState();
    void onSelectCamera(int id);
    void onSelectSubCamera(int id);
    void onSelectPresetsDlg(int id);
    void onSelectDocument(int id);
    void onToggleDialog(int id);
    void onUserToolbar();
    void onUserToolbar2();
    void onUserButton(int id);
    void onUserSubmenu(int id);
    void onPluginDlg(int id);
    void onPluginButton(int id);
    void onPlayPauseStop();
    void onDrawImage(QImage *image);
    void onUpdateUi();
    void onRegChanged(int nAddrType, uint nAddrSpace, uint nAddr, uint nDataBits, uint nValue, int nSpaceMask);
    void onRegReported(int nAddrType, uint nAddrSpace, uint nAddr, uint nDataBits, uint nValue, int nSpaceMask);
    void onBeforeSetSensorReg(const char *szRegisterName, uint nValue, int nSideEffects);
    void onAfterSetSensorReg(const char *szRegisterName, uint nValue, int nSideEffects);
    void onThreadBeforeSetSensorReg();
    void onThreadAfterSetSensorReg();
    void onStateChanged(int nState, int nValue);
    void onDefaultIniChanged();

  protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    static VistrelX *m_Window;
    inline static std::shared_mutex s_scriptUse;

    QAction *makeAction(int id, const char *text, const char *icon);
    QAction *makeRangeAction(int id);
    void connectCommandSlots();
    void fillMenu(QMenu *menu, const int *ids, int count);
    void onDisplayZoomPercent(int v);
    // Still capture: the common body of the capture commands and the
    // window's side of each capture step.
    void onCapture(int mode);
    void onCaptureState(int state);
    void tellLensRefusal();
    void runCaptureMachine();
    void runCaptureStep(int state);
    void comeBackForCapture();
    void updateStillCommands();
    _mi_sensorControl_t *sensorRecord() const;
    QByteArray cameraSection(const char *name) const;
    bool loadSectionIfExists(const char *name);
    void applyZoom();
    void onZoom(double factor);
    void emptyPixmap();
    void copyToClipboard(const QImage &image);
    std::mutex &mouseLock();
    void changeMouse(const std::function<void(CMouse &)> &change);
    QDockWidget *makeDock(const char *title, QWidget *content, Qt::DockWidgetAreas allowed, int command);
    void placeDock(QDockWidget *dock, Qt::DockWidgetArea area, bool shown, QDockWidget *tabWith = nullptr);
    // The dock commands' checks from their docks (none: unchecked).
    void syncDockCommands();
    void createDocks();
    QWidget *dialogOf(int id) const;
    QWidget *dialogOfOption(int option) const;
    bool windowOption(int id, int &value) const;
    bool ownOptionHere(int id, int &value) const;
    void watchDialogs();
    void applyOption(int id, int value);
    void setOptionElsewhere(int id, int value);
    void applyPendingOptions();
    void applyOptionStr(int id, const char *value);
    bool sensorOption(int id, int &value) const;
    bool cameraOption(int id, int &value) const;
    bool *captureFlag(int id) const;
    void loadCaptureFiles(COptions &options, CColorPipe *pipe, CCapture *capture);
    void toggleDialogOption(int id, int value);
    void setRegisterFormat(int id, int value);
    void setSensorBase(int value);
    void triggerInRange(int first, int count, int value);
    void setCameraOption(int id, int value);
    QString fuseIdWord();
    bool cameraText(int id, std::string &value);
    int slot() const;
    void prepareProbe();
    void stopBeforeRelease();
    void releaseCamera();
    void dropCamera();
    void makeProbe(const char *file);
    void launchProbe();
    void forgetSensorStates();
    // A box of that name.
    void tellRefusal(const QString &text, const char *name = "ProbeRefusal");
    // Once a run: the settings could not be written.
    void tellUnsavedSettings();
    bool isImageFileSensor() const;
    bool presetMayRun();
    void applyWizard(const StartupWizDlg &wizard);
    QStringList sectionsLookedFor();
    void tellNoDefaultSection();
    int stateByRule(int n) const;
    void applyPlayState();
    void fallBackToStopped(int n);
    void requestPlaying();
    void joinStreamThreads();
    void updateStreamStatus();
    bool holdsStill() const;

    CApBase *m_pApBase = nullptr;
    CameraChangeGate *m_pCameraGate = nullptr;
    // Read by the current display's thread under its mouse lock.
    CMouse m_Mouse{};
    CMouse m_RightMouse{};
    std::mutex m_OwnMouseLock; // while no display reads the records
    Ui_VistrelXClass ui;
    QString m_sCaptureDir;
    QString m_sVideoDir;
    QString m_sStreamStatus; // what the status line says of the stream, while it does
    bool m_bHeldStillEmptied = false; // a stop emptied the view of the still it held
    // What the window comes back for when it found a still's frame holding
    // the capture: the step of a state (-1 none), the put-back's retry.
    int m_nCaptureStepDue = -1;
    bool m_bRestoreDue = false;
    bool m_bComingBack = false;
    QTimer *m_pUiTimer = nullptr;
    ProbeThread *m_pProbeThread = nullptr;
    int m_nProbeResult = 1;
    ProbeSplash *m_pProbeSplash = nullptr;
    bool m_bProbeCancelled = false;
    uint64_t m_nMainThreadId = 0;
    // Read by a foreign thread waiting for a stop; created and deleted on
    // the main thread.
    std::atomic<CameraThread *> m_pCameraThread{nullptr};
    std::atomic<DisplayThread *> m_pDisplayThread{nullptr};
    CIniFile *m_pDefaultIni = nullptr;
    CIniFile *m_pAddlIni[10] = {};
    // Borrowed from the preset files: forgotten before a file is deleted,
    // rebuilt after it is reloaded or replaced.
    CIniUiCommand *m_pUserButtons[2][20] = {};
    int m_nUserButtons[2] = {};
    QList<QMenu *> m_UserSubMenus; // the drop-down menus of the last rebuild
    void forgetUserButtons();
    void fillUserToolbar(int t);
    void runUserSection(const CIniUiCommand &cmd);
    bool m_bFirstStart[VISTRELX_SLOTS] = {};
    bool m_bFullAuto[VISTRELX_SLOTS] = {};
    double m_dZoom[3] = {1.0, 1.0, 1.0};
    bool m_bRefreshPending = false;
    // Tells this window's open register accesses from those a window before
    // it left open on a thread: an end pops only a pause its own begin pushed.
    inline static std::atomic<std::uint64_t> s_nWindows{0};
    const std::uint64_t m_nWindow = ++s_nWindows;
    bool m_bUserToolbarShow = true;
    bool m_bUserToolbar2Show = true;
    bool m_bToolbarLabels = false;
    bool m_bAutoRefreshDialogs = true;
    bool m_bWindowStateRestored = false;
    bool m_bGoing = false; // set under scriptUse() as the window is destroyed
    std::atomic<bool> m_bCopyToClipboard{false};
    CVistrelxPython *m_pPython = nullptr;
    std::atomic<int> m_nRequestedPlay[VISTRELX_SLOTS] = {};
    std::atomic<int> m_nPlayInForce[VISTRELX_SLOTS] = {};
    std::atomic<int> m_nPauseCount[VISTRELX_SLOTS] = {};
    std::atomic<int> m_nStopCount[VISTRELX_SLOTS] = {};
    // Stops pushed by the before-write slot and not yet popped by the
    // after-write slot.
    std::atomic<int> m_nWriteStops{0};
    // Another thread's before-write calls queued and not yet handled, and
    // whether the stop they share is pushed.
    std::atomic<int> m_nQueuedWriteStops{0};
    bool m_bThreadWriteStop = false;
    RegReports m_RegReports;
    LiveOptions m_LiveOptions;
    // Other threads' option writes that the window's thread has yet to
    // apply: one entry an id, with the latest value and the writes it
    // stands for that expect a read-back. Guarded by m_pendingOptionsMutex;
    // applied at one turn however many came.
    struct PendingOption {
        int id;
        int value;
        std::string text; // a text option's value
        bool isText;
        int expected;
    };
    void queueOption(PendingOption option);
    std::mutex m_pendingOptionsMutex;
    std::vector<PendingOption> m_PendingOptions;
    bool m_bApplyingPlayState = false;
    bool m_bPlayStateAgain = false;
    QMap<int, QAction *> m_Actions;
    QSignalMapper *m_pCameraMapper = nullptr;
    QSignalMapper *m_pSubCameraMapper = nullptr;
    QSignalMapper *m_pPresetsMapper = nullptr;
    QSignalMapper *m_pDocumentMapper = nullptr;
    QSignalMapper *m_pDialogMapper = nullptr;
    QSignalMapper *m_pUserButtonMapper = nullptr;
    QSignalMapper *m_pUserMenuMapper = nullptr;
    QSignalMapper *m_pPluginDlgMapper = nullptr;
    QSignalMapper *m_pPluginButtonMapper = nullptr;
    QActionGroup *m_pSensorModeGroup = nullptr;
    QActionGroup *m_pMouseSelectGroup = nullptr;
    QMenu *m_pFileMenu = nullptr;
    QMenu *m_pSnapshotMenu = nullptr;
    QMenu *m_pEditMenu = nullptr;
    QMenu *m_pViewMenu = nullptr;
    QMenu *m_pCommandMenu = nullptr;
    QMenu *m_pSelectMenu = nullptr;
    QMenu *m_pHelpMenu = nullptr;
    QMenu *m_pUserMenu[2] = {};
    QAction *m_pUserMenuAction[2] = {};
    QToolBar *m_pUserToolbars[2] = {};
    QMdiArea *m_pMdiArea = nullptr;
    QGraphicsPixmapItem *m_pPixmapItem = nullptr;
    QImage m_ShownImage; // the bytes the item's pixmap shows
    QDockWidget *m_pInfoDock = nullptr;
    InfoDlg *m_pInfoDlg = nullptr;
    PresetsDlg *m_pPresetsDlg = nullptr;
    PresetsDlg *m_pAddlPresetsDlg[10] = {};
    ImageCtrlDlg *m_pImageCtrlDlg = nullptr;
    SensorCtrlDlg *m_pSensorCtrlDlg = nullptr;
    QDockWidget *m_pRegisterDock = nullptr;
    RegisterDlg *m_pRegisterDlg = nullptr;
    QDockWidget *m_pScriptDock = nullptr;
    QScriptableDlg *m_pScriptDlg = nullptr;
    RegisterSearchDlg *m_pSearchDlg = nullptr;
    QDockWidget *m_pPythonDock = nullptr;
    PythonDlg *m_pPythonDlg = nullptr;
    QDockWidget *m_pDebugDock = nullptr;
    DebugDlg *m_pDebugDlg = nullptr;
    QGraphicsScene *m_pScene = nullptr;
    ImageView *m_pView = nullptr;
};

