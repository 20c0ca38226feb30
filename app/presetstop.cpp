#include "presetstop.h"

#include "window_thread.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <mutex>

namespace {

// A preset that a script's thread runs looks from that thread, which may
// come in as the box goes: it reaches the box only through these.
// g_boxMutex guards g_pLiveBox; the thread's run is timed by the atomics.
std::mutex g_boxMutex;
PresetStopBox *g_pLiveBox = nullptr;
std::atomic<Qt::HANDLE> g_boxThread{nullptr};
std::atomic<int> g_nThreadRuns{0};           // script threads' outermost runs
std::atomic<uint64_t> g_nThreadRunBegan{0}; // ms; 0 while no thread's run
std::atomic<bool> g_bThreadBoxAsked{false};

void post_to_box(void (PresetStopBox::*call)())
{
    const std::lock_guard<std::mutex> lock(g_boxMutex);
    if (PresetStopBox *box = g_pLiveBox)
        PostToWindowThread(box, [box, call] { (box->*call)(); });
}

} // namespace

PresetStopBox::PresetStopBox(QWidget *window) : QObject(window), m_pWindow(window)
{
    g_boxThread = QThread::currentThreadId();
    {
        const std::lock_guard<std::mutex> lock(g_boxMutex);
        g_pLiveBox = this;
    }
    CPresetStop::SetHook(&PresetStopBox::Hook, this);
}

PresetStopBox::~PresetStopBox()
{
    CPresetStop::SetHook(nullptr, nullptr);
    {
        const std::lock_guard<std::mutex> lock(g_boxMutex);
        if (g_pLiveBox == this)
            g_pLiveBox = nullptr;
    }
    Close();
}

namespace {

// Closing the box from its title bar rejects it, which would only hide it:
// here rejecting is the box's Stop, as its Esc is.
class StopBox : public QProgressDialog {
  public:
    using QProgressDialog::QProgressDialog;

    void reject() override { Q_EMIT canceled(); }
};

} // namespace

void PresetStopBox::Hook(void *context, PresetStopEvent event)
{
    if (QThread::currentThreadId() != g_boxThread.load()) {
        ThreadHook(event);
        return;
    }
    auto *self = static_cast<PresetStopBox *>(context);
    switch (event) {
    case PRESET_STARTED:
        self->m_clock.start();
        self->m_nAnswered = 0;
        break;
    case PRESET_LOOK:
        self->Look();
        break;
    case PRESET_ENDED:
        self->EndWindowRun();
        break;
    }
}

// A script's thread runs the preset and the window's thread stays free: the
// box comes up there, without holding the window, once the run has gone on
// for a while, and its Stop reaches the thread's next look.
void PresetStopBox::ThreadHook(PresetStopEvent event)
{
    switch (event) {
    case PRESET_STARTED:
        if (g_nThreadRuns.fetch_add(1) != 0)
            break;
        g_bThreadBoxAsked = false;
        g_nThreadRunBegan = CPresetStop::MonotonicMs();
        break;
    case PRESET_LOOK: {
        const uint64_t began = g_nThreadRunBegan;
        const bool due = began && CPresetStop::MonotonicMs() - began >= static_cast<uint64_t>(kShowAfterMs);
        if (due && !g_bThreadBoxAsked.exchange(true))
            post_to_box(&PresetStopBox::ShowForThread);
        break;
    }
    case PRESET_ENDED:
        if (g_nThreadRuns.fetch_sub(1) != 1)
            break;
        g_nThreadRunBegan = 0;
        if (g_bThreadBoxAsked.exchange(false))
            post_to_box(&PresetStopBox::CloseForThread);
        break;
    }
}

void PresetStopBox::WindowEnds()
{
    PresetStopBox *box;
    {
        const std::lock_guard<std::mutex> lock(g_boxMutex);
        box = g_pLiveBox;
    }
    if (!box)
        return;
    box->m_bEnding = true;
    if (box->m_pBox)
        box->m_pBox->disconnect(box);
    box->Close();
}

void PresetStopBox::ShowForThread()
{
    if (g_nThreadRuns == 0 || m_pBox || m_bEnding)
        return;
    MakeBox();
    m_pBox->setWindowModality(Qt::NonModal);
    m_pBox->show();
}

void PresetStopBox::MakeBox()
{
    // The box's own button, named Stop: one put in its place would bring
    // a second Esc shortcut beside the first, and Esc, claimed twice,
    // would do nothing at all.
    m_pBox = new StopBox("A preset or a console statement is running.", "Stop", 0, 0, m_pWindow);
    m_pBox->setObjectName("PresetStopBox");
    m_pBox->setWindowTitle("VistrelX");
    m_pBox->findChild<QPushButton *>()->setObjectName("pushButton_Stop");
    m_pBox->setWindowModality(Qt::ApplicationModal);
    connect(m_pBox, &QProgressDialog::canceled, this, [] { CPresetStop::Request(); });
}

void PresetStopBox::Look()
{
    qint64 now = m_clock.isValid() ? m_clock.elapsed() : 0;
    if (now < kShowAfterMs || now - m_nAnswered < kAnswerEveryMs)
        return;
    m_nAnswered = now;
    if (!m_pBox) {
        MakeBox();
        m_pBox->show();
    } else if (m_pBox->isHidden()) {
        // Whatever hid it, the box stays up while the preset runs.
        m_pBox->show();
    }
    // Passes over the window's events until what is left of the wait in
    // hand, at most a slice, has gone: a DELAY ends on time (but for the
    // event in hand), and its deadline is looked at between the passes.
    QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(CPresetStop::LookBudgetMs()));
}

// A thread's run that goes on keeps the box it brought up; one the window's
// run made holds the window and goes, and the thread's next look brings its own.
void PresetStopBox::EndWindowRun()
{
    m_clock.invalidate();
    if (m_pBox && m_pBox->windowModality() == Qt::NonModal && g_nThreadRuns > 0)
        return;
    Close();
    g_bThreadBoxAsked = false;
}

// The window's own run, if one is going, keeps the box until it ends.
void PresetStopBox::CloseForThread()
{
    if (!m_clock.isValid())
        Close();
}

void PresetStopBox::Close()
{
    delete m_pBox;
    m_pBox = nullptr;
    m_clock.invalidate();
}
