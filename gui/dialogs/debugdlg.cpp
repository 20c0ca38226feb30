/*
 * Shows console text polled from the sensor in a read-only pane and controls the polling.
 * DebugThread loops while the enabled flag is set: pollDebugOutput fills its buffer, OutData makes
 * a heap copy, and a queued signal brings that copy to onOutData on the main thread, which appends
 * and frees it. The buttons reach the poll thread through atomic flags, not by calling the sensor
 * library. Without console support the constructor stops early, so the widget pointers stay null
 * and the slots test them before use.
 */
#include "debugdlg.h"

#include "console_text.h"
#include "options.h"
#include "vistrelx.h"

#include "camera/apbase.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_stream.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr TOptionID kDebugEnable = static_cast<TOptionID>(100);
// Longest time the main thread stands still when the console is switched off; the destructor then
// waits on without a limit.
constexpr int kDisableWaitMs = 1000;
QToolButton *tool_button(QWidget *parent, const char *name, const char *text, const char *tip, bool checkable)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(QObject::tr(text));
    button->setToolTip(QObject::tr(tip));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    button->setCheckable(checkable);
    return button;
}

} // namespace

// A cleared flag is seen at the next turn of the loop, so stopping takes about one poll plus one
// 30 ms sleep at most.
void DebugThread::run()
{
    char buffer[kBufferSize];
    while (m_pDialog->isEnabled()) {
        if (m_pDialog->pollDebugOutput(buffer, kBufferSize) != 0) {
            // The reader promises a terminator; the copy never reaches past the buffer.
            buffer[kBufferSize - 1] = '\0';
            m_pDialog->OutData(buffer);
        }
        msleep(kPeriodMs);
    }
}

DebugDlg::DebugDlg(VistrelX *mainWindow) : QDialog(mainWindow), m_pWindow(mainWindow)
{
    if (!isSupported())
        return;
    buildControls();
    COptions options(m_pWindow->camera());
    m_bEnabled = options.GetBool(kDebugEnable);
    m_pEnable->setChecked(m_bEnabled);
    m_pTail->setChecked(m_bTail);
    m_pBlocking->setChecked(m_bBlocking);
    connect(m_pEnable, &QCheckBox::clicked, this, &DebugDlg::onEnable);
    connect(m_pTail, &QToolButton::pressed, this, &DebugDlg::onTail);
    connect(m_pBlocking, &QToolButton::pressed, this, &DebugDlg::onBlocking);
    // The queue carries just the pointer; ownership of the copy travels with it to onOutData.
    connect(this, &DebugDlg::newOutData, this, &DebugDlg::onOutData, Qt::QueuedConnection);
    m_pTail->hide();
    // setChecked does not emit clicked, so the preset state is applied by hand; this starts the
    // thread when the option is on.
    onEnable();
}

// A row of controls above the output pane; Clear and Reset keep no state of
// their own, so they are wired where they are made.
void DebugDlg::buildControls()
{
    setWindowTitle(tr("Debug Console"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName("verticalLayout");
    outer->setContentsMargins(3, 0, 3, 0);
    auto *row = new QHBoxLayout;
    row->setObjectName("horizontalLayout");
    row->setSpacing(3);
    m_pEnable = new QCheckBox(tr("Enable"), this);
    m_pEnable->setObjectName("checkBox_Enable");
    auto *line = new QFrame(this);
    line->setObjectName("line");
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    m_pTail = tool_button(this, "toolButton_Tail", "Tail", "If enabled, automatically scroll to the end.", true);
    m_pBlocking = tool_button(this, "toolButton_Blocking", "Blocking",
                              "If enabled, use blocking (handshaking) mode to prevent the firmware from writing "
                              "debug output faster than the window can display it.",
                              true);
    QToolButton *clear = tool_button(this, "toolButton_Clear", "Clear", "Clear the output window.", false);
    QToolButton *reset =
        tool_button(this, "toolButton_Reset", "Reset", "Rewind to the beginning of the debug output buffer.", false);
    connect(clear, &QToolButton::pressed, this, &DebugDlg::onClear);
    connect(reset, &QToolButton::pressed, this, &DebugDlg::onReset);
    for (QWidget *w : {static_cast<QWidget *>(m_pEnable), static_cast<QWidget *>(line),
                       static_cast<QWidget *>(m_pTail), static_cast<QWidget *>(m_pBlocking),
                       static_cast<QWidget *>(clear), static_cast<QWidget *>(reset)})
        row->addWidget(w);
    row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pOutput = new QPlainTextEdit(this);
    m_pOutput->setObjectName("plainTextEdit_Output");
    m_pOutput->setReadOnly(true);
    m_pOutput->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pOutput->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pOutput->setUndoRedoEnabled(false);
    QFont font = m_pOutput->font();
    font.setFamily("Courier New");
    m_pOutput->setFont(font);
    outer->addLayout(row, 1);
    outer->addWidget(m_pOutput, 99);
}

DebugDlg::~DebugDlg()
{
    // Clearing the flag first makes doEnable take its waiting branch instead of starting the
    // thread.
    m_bEnabled = false;
    doEnable();
    // A poll that outlasts the wait above is bounded; the thread ends before
    // the dialog it reads from goes.
    if (m_pThread)
        m_pThread->wait();
    // With the thread ended no further copy can be queued, and the pane still exists here, since
    // child widgets are deleted later by the base destructor.
    delete m_pThread;
    // Copies still queued would be dropped with the dialog; their slot frees them.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

_mi_sensorControl_t *DebugDlg::record() const
{
    CApBase *camera = m_pWindow ? m_pWindow->camera() : nullptr;
    return camera ? camera->m_pSensorControl : nullptr;
}

bool DebugDlg::isSupported() const
{
    _mi_sensorControl_t *sensorControl = record();
    return sensorControl && misc_hasDebugOutput(sensorControl);
}

void DebugDlg::onEnable()
{
    if (m_pEnable)
        m_bEnabled = m_pEnable->isChecked();
    doEnable();
}

// Turning off keeps the thread object, so turning on again restarts it. If a poll outlasts the
// wait, the thread is still running and goes on when the flag is set again in time.
void DebugDlg::doEnable()
{
    if (m_bEnabled) {
        if (!m_pThread)
            m_pThread = new DebugThread(this);
        if (!m_pThread->isRunning())
            m_pThread->start();
    } else if (m_pThread) {
        m_pThread->wait(kDisableWaitMs);
    }
}

int DebugDlg::pollDebugOutput(char *buffer, unsigned size) const
{
    _mi_sensorControl_t *sensorControl = record();
    if (!sensorControl || !m_bEnabled)
        return 0;
    // exchange takes the request exactly once; a Reset pressed after it counts for the next poll.
    // While polling is off the test above returns first, so a request stays pending.
    if (m_bRewind.exchange(false))
        sensorControl->console_words[MISC_CONSOLE_WRITE_POS] = 0;
    return misc_pollDebugOutput(sensorControl, buffer, static_cast<int>(size), m_bBlocking ? 1 : 0);
}

void DebugDlg::OutData(const char *text)
{
    // The caller's buffer is on the thread's stack and is refilled at a later turn, so the text
    // must be copied before it is queued.
    char *copy = console_copy(text);
    if (m_pWindow && m_pWindow->inMainThread())
        onOutData(copy);
    else
        Q_EMIT newOutData(copy);
}

// Owns copy: both branches free it.
void DebugDlg::onOutData(const char *copy)
{
    if (m_pOutput)
        console_append(m_pOutput, copy);
    else
        delete[] copy;
}

// The pane follows the end of the output either way; the button is hidden.
void DebugDlg::onTail()
{
    m_bTail = !m_bTail;
}

void DebugDlg::onBlocking()
{
    m_bBlocking = !m_bBlocking;
}

// Empties the pane alone; the position in the sensor's console does not move, unlike after
// onReset.
void DebugDlg::onClear()
{
    if (m_pOutput)
        m_pOutput->clear();
}

void DebugDlg::onReset()
{
    if (record())
        m_bRewind = true;
}

void DebugDlg::onPoll() {}
