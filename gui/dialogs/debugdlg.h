// The firmware debug console: while enabled, a poll thread asks the sensor
// support library for new console text every 30 ms and hands each piece to
// the pane.
//
// Threads: the dialog and its widgets belong to the main thread. The poll
// thread reads the enabled and blocking flags and the rewind request (all
// atomic) at each turn and reaches the pane only through OutData's heap copy.
#pragma once

#include <QDialog>
#include <QThread>

#include <atomic>

struct _mi_sensorControl_t;
class DebugDlg;
class QCheckBox;
class QPlainTextEdit;
class QToolButton;
class VistrelX;

class DebugThread : public QThread {
    Q_OBJECT
  public:
    static constexpr int kBufferSize = 1024;
    static constexpr int kPeriodMs = 30;

    explicit DebugThread(DebugDlg *dialog) : m_pDialog(dialog) {}

  protected:
    void run() override;

  private:
    DebugDlg *m_pDialog;
};

class DebugDlg : public QDialog {
    Q_OBJECT
  public:
    explicit DebugDlg(VistrelX *mainWindow);
    ~DebugDlg() override;

    bool isSupported() const;
    bool isEnabled() const { return m_bEnabled.load(); }
    void doEnable();
    // New console text, or 0; applies a pending rewind first. Any thread.
    int pollDebugOutput(char *buffer, unsigned size) const;
    // Console text from any thread; the pane gets a copy on the main thread.
    void OutData(const char *text);

    DebugThread *pollThread() const { return m_pThread; }
    QCheckBox *enableBox() const { return m_pEnable; }
    QPlainTextEdit *pane() const { return m_pOutput; }

  Q_SIGNALS:
    void newOutData(const char *copy);

  public Q_SLOTS:
    void onEnable();
    void onOutData(const char *copy);
    void onTail();
    void onBlocking();
    void onClear();
    void onReset();
    void onPoll();

  private:
    _mi_sensorControl_t *record() const;
    void buildControls();

    VistrelX *m_pWindow;
    QCheckBox *m_pEnable = nullptr;
    QToolButton *m_pTail = nullptr;
    QToolButton *m_pBlocking = nullptr;
    QPlainTextEdit *m_pOutput = nullptr;
    DebugThread *m_pThread = nullptr;
    std::atomic<bool> m_bEnabled{false};
    std::atomic<bool> m_bBlocking{false};
    // Set on the main thread by Reset; the poll thread rewinds the record's
    // read position before its next poll, so the two never write it at once.
    mutable std::atomic<bool> m_bRewind{false};
    bool m_bTail = true;
};
