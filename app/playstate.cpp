// Play, pause and stop: the play rule and the two stream threads.
#include "vistrelx.h"

#include "window_thread.h"

#include "frame_handoff.h"
#include "streamthreads.h"
#include "devicelib/mi_thread_checker.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "camera/grab_worker.h"
#include "devicelib/mi_errors.h"
#include "scripting/cpython.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPixmap>
#include <QStatusBar>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

enum { STOPPED = 0, PAUSED = 1, PLAYING = 2 };

constexpr int kForeignWaitMs = 10000;
constexpr int kDisplayJoinStepMs = 10;

// Lowers a count that another thread may raise at the same moment: only a
// count above 0 is lowered, so no one's push is swallowed.
void decrement_above_zero(std::atomic<int> &count)
{
    int c = count.load();
    while (c > 0 && !count.compare_exchange_weak(c, c - 1)) {
    }
}

int shown_extent(int pixels, double zoom)
{
    double v = std::floor(pixels * zoom + 0.5);
    return static_cast<int>(std::clamp(v, 1.0, 65535.0));
}

} // namespace

int VistrelX::slot() const
{
    return m_pApBase ? m_pApBase->m_n : -1;
}

int VistrelX::requestedPlayState() const
{
    return slot() >= 0 ? m_nRequestedPlay[slot()].load() : 0;
}

int VistrelX::playStateInForce() const
{
    return slot() >= 0 ? m_nPlayInForce[slot()].load() : 0;
}

int VistrelX::pauseCount() const
{
    return slot() >= 0 ? m_nPauseCount[slot()].load() : 0;
}

int VistrelX::stopCount() const
{
    return slot() >= 0 ? m_nStopCount[slot()].load() : 0;
}

// ---- requests ---------------------------------------------------------------------

void VistrelX::pushPlayState(PlayState kind)
{
    const int n = slot();
    if (n < 0 || (kind != Stop && kind != Pause))
        return;
    ++(kind == Stop ? m_nStopCount[n] : m_nPauseCount[n]);
    if (m_nPauseCount[n] > 0 && m_nStopCount[n] == 0 && m_pApBase->m_pDisplay)
        m_pApBase->m_pDisplay->m_nHold = 1;
    PlayPauseStop();
}

void VistrelX::popPlayState(PlayState kind)
{
    const int n = slot();
    if (n < 0 || (kind != Stop && kind != Pause))
        return;
    decrement_above_zero(kind == Stop ? m_nStopCount[n] : m_nPauseCount[n]);
    PlayPauseStop();
}

// Off the main thread the rule is applied there (queued, so the caller
// never blocks on the main thread); while a stop is to be applied to a
// stream that runs, the caller then waits for its threads. The main thread may itself be waiting
// inside Python for that caller: the rule is then also offered to it there,
// and the wait is bounded (see RunOnWindowThread). What the caller needs is
// the stream stopped, not the rule's turn: the main thread may have stopped
// it on its own and gone on to wait for this very call (a description read
// again, a camera dropped), so the wait also ends once the threads are gone.
void VistrelX::PlayPauseStop()
{
    if (inMainThread()) {
        onPlayPauseStop();
        return;
    }
    if (inCameraThread() || inDisplayThread())
        return;
    if (stopCount() != 0 && !streamStopped()) {
        if (RunOnWindowThread(this, [this] { onPlayPauseStop(); }, [this] { return streamStopped(); }) ==
            WindowCall::Ran)
            waitForStreamThreads();
        return;
    }
    // By name: the queued call is then made and freed inside Qt, whose own
    // ordering the thread checker cannot see and is told to leave alone.
    QMetaObject::invokeMethod(this, "onPlayPauseStop", Qt::QueuedConnection);
}

void VistrelX::resetPlayStacks(int n)
{
    if (n < 0 || n >= VISTRELX_SLOTS)
        return;
    m_nPauseCount[n] = 0;
    m_nStopCount[n] = 0;
}

int VistrelX::stateByRule(int n) const
{
    if (m_nStopCount[n] != 0 || m_nRequestedPlay[n] == STOPPED)
        return STOPPED;
    if (m_nPauseCount[n] != 0 || m_nRequestedPlay[n] == PAUSED)
        return PAUSED;
    return PLAYING;
}

// Joining the threads processes events, which may bring another call here;
// it is run again once the first is done instead of inside it.
void VistrelX::onPlayPauseStop()
{
    if (m_bApplyingPlayState) {
        m_bPlayStateAgain = true;
        return;
    }
    m_bApplyingPlayState = true;
    do {
        m_bPlayStateAgain = false;
        applyPlayState();
    } while (m_bPlayStateAgain);
    m_bApplyingPlayState = false;
}

void VistrelX::applyPlayState()
{
    const int n = slot();
    if (n < 0)
        return;
    const int next = stateByRule(n);
    const int cur = m_nPlayInForce[n];
    if (next == cur) {
        // A camera the user keeps stopped never leaves stopped: the panes
        // are refreshed once the last request that held them is gone.
        if (cur == STOPPED && m_bRefreshPending && m_nStopCount[n] == 0 && m_nPauseCount[n] == 0)
            onRefreshAllDialogs();
        return;
    }
    if (cur == STOPPED && m_bRefreshPending)
        onRefreshAllDialogs();
    if (next == STOPPED) {
        shutdownStreamThreads();
        m_nPlayInForce[n] = STOPPED;
        return;
    }
    m_pApBase->m_pDisplay->m_nHold = next == PAUSED ? 1 : 0;
    if (cur == STOPPED)
        startupStreamThreads();
    if (m_pApBase->m_pbAlive->load())
        m_nPlayInForce[n] = next;
    else
        fallBackToStopped(n);
}

// The threads did not come up or ended behind the window's back; they are
// joined and deleted so that the next Play can start them again.
void VistrelX::fallBackToStopped(int n)
{
    m_nRequestedPlay[n] = STOPPED;
    shutdownStreamThreads();
    m_nPlayInForce[n] = STOPPED;
}

// Play toggles what the toolbar shows, the state in force: a camera starts
// stopped while the slot may still ask for the play of the camera before
// it, and toggling that request would only pause the new one.
void VistrelX::onPlay()
{
    if (slot() < 0)
        return;
    m_nRequestedPlay[slot()] = m_nPlayInForce[slot()] == PLAYING ? PAUSED : PLAYING;
    onPlayPauseStop();
}

void VistrelX::requestPlaying()
{
    if (slot() < 0)
        return;
    m_nRequestedPlay[slot()] = PLAYING;
    onPlayPauseStop();
}

void VistrelX::onPause()
{
    if (slot() < 0)
        return;
    m_nRequestedPlay[slot()] = m_nRequestedPlay[slot()] == PAUSED ? PLAYING : PAUSED;
    onPlayPauseStop();
}

void VistrelX::onStop()
{
    if (slot() < 0)
        return;
    m_nRequestedPlay[slot()] = STOPPED;
    onPlayPauseStop();
}

// ---- the threads ------------------------------------------------------------------

void VistrelX::startupStreamThreads()
{
    m_pApBase->m_pbAlive->store(false);
    if (!streamStopped())
        return;
    unsigned width = 0, height = 0;
    // Such a frame would take gigabytes and minutes to buffer and to paint
    // black, and then never be shown: the user is told instead.
    if (m_pApBase->m_pDisplay && !m_pApBase->m_pDisplay->CanShowFrame()) {
        m_pApBase->GetImageFormat(&width, &height, nullptr, 0);
        statusBar()->showMessage(
            tr("The frame is too large to show (%1 x %2 pixels); the stream was not started.").arg(width).arg(height));
        return;
    }
    m_pApBase->AllocStreamBuffers();
    m_pApBase->GetImageFormat(&width, &height, nullptr, 0);
    if (m_pScene) {
        if (!m_pPixmapItem) {
            QPixmap blank(static_cast<int>(width), static_cast<int>(height));
            blank.fill(Qt::black);
            m_pPixmapItem = m_pScene->addPixmap(blank);
        }
        m_pScene->setSceneRect(0, 0, width, height);
    }
    auto *camera = new CameraThread(this, m_pApBase);
    auto *display = new DisplayThread(this, m_pApBase);
    connect(display, &DisplayThread::drawImage, this, &VistrelX::onDrawImage, Qt::BlockingQueuedConnection);
    m_pCameraThread = camera;
    m_pDisplayThread = display;
    m_pApBase->m_pbAlive->store(true);
    // The worker waits until both threads run. The display thread may pause
    // it for a still before the start returns, so the start lowers only the
    // one count it raised.
    CDisplay *pauser = m_pApBase->m_pDisplay;
    pauser->Pause(true);
    camera->start();
    camera->setPriority(QThread::HighPriority);
    display->start();
    pauser->Pause(false);
}

void VistrelX::shutdownStreamThreads()
{
    if (!m_pApBase)
        return;
    m_pApBase->m_pbAlive->store(false);
    emptyPixmap();
    // No Play brings a frame into the view again while the still is held.
    m_bHeldStillEmptied = holdsStill();
    joinStreamThreads();
    if (CCamera *grab = m_pApBase->m_pCCamera) {
        grab->m_GoodFrames.Reset();
        grab->m_BadFrames.Reset();
        grab->m_BadRun.Reset();
    }
    if (m_pApBase->m_pDisplay)
        m_pApBase->m_pDisplay->m_DisplayFrames.Reset();
}

// The display thread may be waiting in the blocking hand-off of a frame:
// events are processed meanwhile so that the hand-off can complete.
void VistrelX::joinStreamThreads()
{
    // A script that stops the stream may hold the interpreter lock; what
    // the events run meanwhile, and other scripts, may need it.
    const ScriptLockReleased unlocked;
    if (CameraThread *camera = m_pCameraThread.load()) {
        camera->wait();
        (void)camera->ended(); // the thread's work before ours: see MarkedThread
    }
    // Posted calls are delivered explicitly too: inside a queued call the
    // event loop does not dispatch the posted events again.
    if (DisplayThread *display = m_pDisplayThread.load()) {
        while (!display->wait(kDisplayJoinStepMs)) {
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        (void)display->ended();
    }
    delete m_pCameraThread.exchange(nullptr);
    delete m_pDisplayThread.exchange(nullptr);
}

// The stop's rule ran on the main thread; inside events it was running
// already it only asked to be run again, once the run in hand is done.
void VistrelX::waitForStreamThreads()
{
    if (streamStopped() || inMainThread())
        return;
    // The main thread may need the interpreter lock, which a script's call
    // here holds, before it runs the stop.
    const ScriptLockReleased unlocked;
    // The stop waited for may be let go, and the stream started again,
    // between two looks at the threads: once nobody holds a stop there is
    // nothing left to wait for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kForeignWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (stopCount() == 0 || streamStopped())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// From the still's first frame shown until the next capture command ends
// the capture ("Capture State" 4 to 7, 9 and 12), the view shows the still
// and the stream brings nothing, Play or not.
bool VistrelX::holdsStill() const
{
    const CColorPipe *pipe = m_pApBase ? m_pApBase->m_pColorPipe : nullptr;
    const int state = pipe ? pipe->GetState(CAPTURE_MODE) : 0;
    return (state >= 4 && state <= 7) || state == 9 || state == 12;
}

// A board that stopped answering leaves its last frame on the screen, or a
// still's window in place of the preview's: the status line says why until
// the board answers again (the still's registers are written again here,
// or on a later turn while a frame in preparation holds them), and is
// cleared only of its own message.
void VistrelX::updateStreamStatus()
{
    CCamera *grab = m_pApBase && m_pCameraThread.load() ? m_pApBase->m_pCCamera : nullptr;
    CDisplay *display = m_pApBase ? m_pApBase->m_pDisplay : nullptr;
    const int unrestored = display && display->UnrestoredFailure() ? display->RetryRestore(false) : 0;
    if (unrestored == CDisplay::kCaptureBusy) {
        m_bRestoreDue = true;
        comeBackForCapture();
        return;
    }
    QString text;
    if (unrestored) {
        text = tr("The sensor's registers from before the still were not put back (%1, error %2); trying again.")
                   .arg(QString::fromUtf8(mi_getErrorMessage(unrestored)))
                   .arg(unrestored);
    } else if (grab && grab->m_bErrorLatch.load()) {
        const int code = grab->m_nLastResult.load();
        text = tr("No frames from the camera (%1, error %2); trying again.")
                   .arg(QString::fromUtf8(mi_getErrorMessage(code)))
                   .arg(code);
    } else if (const PngFrame undecoded = display ? display->m_LastUndecoded.load() : PngFrame::None;
               undecoded != PngFrame::None) {
        text = undecoded == PngFrame::OtherSize
                   ? tr("The camera's PNG frame is not of the camera's image size: the view keeps the last picture.")
                   : tr("The camera's PNG frame could not be decoded: the view keeps the last picture.");
    } else if (holdsStill()) {
        text = m_bHeldStillEmptied
                   ? tr("The view is empty while the still is held: Snapshot again to go back to the live stream.")
                   : tr("The view holds the still: Snapshot again to go back to the live stream.");
    }
    if (text == m_sStreamStatus)
        return;
    if (!text.isEmpty())
        statusBar()->showMessage(text);
    else if (statusBar()->currentMessage() == m_sStreamStatus)
        statusBar()->clearMessage();
    m_sStreamStatus = text;
}

// ---- frames -----------------------------------------------------------------------

void VistrelX::onDrawImage(QImage *image)
{
    if (!image)
        return;
    takeOver(image);
    if (!m_pPixmapItem || !m_pApBase || !m_pApBase->m_pbAlive->load()) {
        delete image;
        return;
    }
    hand_off_frame(m_pPixmapItem, m_ShownImage, *image, m_pApBase->m_pDisplay->m_ImageLoans.OnLoan(image->constBits()));
    m_bHeldStillEmptied = false;
    // The view is as large as the picture the stages made, which binning
    // makes smaller than the frame the stream was started with.
    if (m_pScene && m_pScene->sceneRect() != QRectF(0, 0, image->width(), image->height()))
        m_pScene->setSceneRect(0, 0, image->width(), image->height());
    const double z = m_dZoom[subImage()];
    m_pApBase->m_pDisplay->m_nShownWidth = shown_extent(image->width(), z);
    m_pApBase->m_pDisplay->m_nShownHeight = shown_extent(image->height(), z);
    if (m_bCopyToClipboard.exchange(false))
        copyToClipboard(image->copy());
    delete image;
}
