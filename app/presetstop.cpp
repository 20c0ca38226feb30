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

// Esc rejects a dialog, which only hides it: here it is the box's Stop, as
// closing it from its title bar is.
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
        m_pBox = new StopBox(m_pWindow);
        m_pBox->setObjectName("PresetStopBox");
        m_pBox->setWindowTitle("VistrelX");
        m_pBox->setLabelText("A preset or a console statement is running.");
        auto *stop = new QPushButton("Stop", m_pBox);
        stop->setObjectName("pushButton_Stop");
        m_pBox->setCancelButton(stop);
        m_pBox->setRange(0, 0);
        m_pBox->setWindowModality(Qt::ApplicationModal);
        connect(m_pBox, &QProgressDialog::canceled, this, [] { CPresetStop::Request(); });
        m_pBox->show();
    } else if (m_pBox->isHidden()) {
        // Whatever hid it, the box stays up while the preset runs.
        m_pBox->show();
    }
    QCoreApplication::processEvents();
}

void PresetStopBox::Close()
{
    delete m_pBox;
    m_pBox = nullptr;
    m_clock.invalidate();
}
