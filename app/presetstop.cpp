#include "presetstop.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QThread>
#include <QWidget>

PresetStopBox::PresetStopBox(QWidget *window) : QObject(window), m_pWindow(window)
{
    CPresetStop::SetHook(&PresetStopBox::Hook, this);
}

PresetStopBox::~PresetStopBox()
{
    CPresetStop::SetHook(nullptr, nullptr);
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
    auto *self = static_cast<PresetStopBox *>(context);
    if (QThread::currentThread() != self->thread())
        return;
    switch (event) {
    case PRESET_STARTED:
        self->m_clock.start();
        self->m_nAnswered = 0;
        break;
    case PRESET_LOOK:
        self->Look();
        break;
    case PRESET_ENDED:
        self->Close();
        break;
    }
}

void PresetStopBox::Look()
{
    qint64 now = m_clock.isValid() ? m_clock.elapsed() : 0;
    if (now < kShowAfterMs || now - m_nAnswered < kAnswerEveryMs)
        return;
    m_nAnswered = now;
    if (!m_pBox) {
        // The box's own button, named Stop: one put in its place would bring
        // a second Esc shortcut beside the first, and Esc, claimed twice,
        // would do nothing at all.
        m_pBox = new StopBox("A preset or a console statement is running.", "Stop", 0, 0, m_pWindow);
        m_pBox->setObjectName("PresetStopBox");
        m_pBox->setWindowTitle("VistrelX");
        m_pBox->findChild<QPushButton *>()->setObjectName("pushButton_Stop");
        m_pBox->setWindowModality(Qt::ApplicationModal);
        connect(m_pBox, &QProgressDialog::canceled, this, [] { CPresetStop::Request(); });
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

void PresetStopBox::Close()
{
    delete m_pBox;
    m_pBox = nullptr;
    m_clock.invalidate();
}
