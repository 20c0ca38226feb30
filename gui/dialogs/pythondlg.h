// The Python console: one statement at a time, run in the main window's
// interpreter host, and one pane for everything the interpreter writes.
#pragma once

#include "gui/dialogs/python_console_host.h"
#include "gui/dialogs/ui_pythondlg.h"

#include <QDialog>

class QCompleter;
class QKeyEvent;
class QStringListModel;

// Threads: widgets are touched on the main thread only. StdoutData and
// StderrData may be called on any thread; text from another thread travels
// as a heap copy through a queued signal and is freed by the slot that
// takes it. Such text is gathered and appended at the window's next turn,
// all of it at once, as a terminal does: a thread that prints every
// millisecond costs the window one append a turn, not one for every print.
// The main thread's own text is appended at once, after what was gathered.
class PythonDlg : public QDialog {
    Q_OBJECT

  public:
    explicit PythonDlg(PythonConsoleHost *mainWindow, QWidget *parent = nullptr);

    void StdoutData(const char *text);
    void StderrData(const char *text);
    bool HavePython() const;
    // The camera objects' script-output callback: stream 1 goes to standard
    // error, any other stream to standard output. context is the dialog;
    // callable on any thread.
    static void ScriptOutput_Callback(void *context, int stream, const char *text);
    // Main thread: another thread's text (the copy, freed here), appended
    // with the rest gathered at the window's next turn.
    void Gather(const char *copy);
    // The most a turn appends; the rest waits for the next turn.
    static constexpr int kAppendChars = 64 * 1024;

    Ui_PythonDlg ui;

  Q_SIGNALS:
    void newStdoutData(const char *copy);
    void newStderrData(const char *copy);

  public Q_SLOTS:
    void onStdOut(const char *copy);
    void onStdErr(const char *copy);
    void onCmdEnter();
    void onClear();
    void onRestart();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void Insert(const char *copy);
    void AppendGathered();
    void QueueAppend();
    // Appended at once on the main thread, else sent by the queued signal.
    void HandOver(char *copy, void (PythonDlg::*signal)(const char *));

    PythonConsoleHost *m_pMainWindow;
    QStringListModel *m_pHistory;
    QCompleter *m_pCompleter;
    QString m_gathered;           // another thread's text, not yet appended
    bool m_bAppendQueued = false; // the next turn appends it
};

