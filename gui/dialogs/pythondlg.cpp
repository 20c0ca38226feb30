#include "gui/dialogs/pythondlg.h"

#include "gui/dialogs/console_text.h"

#include "scripting/cpython.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QStringListModel>

PythonDlg::PythonDlg(PythonConsoleHost *mainWindow, QWidget *parent)
    : QDialog(parent), m_pMainWindow(mainWindow), m_pHistory(new QStringListModel(this)),
      m_pCompleter(new QCompleter(m_pHistory, this))
{
    ui.setupUi(this);
    m_pCompleter->setModelSorting(QCompleter::UnsortedModel);
    m_pCompleter->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    ui.lineEdit_Command->setCompleter(m_pCompleter);
    // After the completer's own filter, so that this one sees the keys first.
    m_pCompleter->popup()->installEventFilter(this);

    connect(ui.toolButton_Clear, &QToolButton::pressed, this, &PythonDlg::onClear);
    connect(ui.toolButton_Restart, &QToolButton::pressed, this, &PythonDlg::onRestart);
    connect(ui.lineEdit_Command, &QLineEdit::returnPressed, this, &PythonDlg::onCmdEnter);
    connect(this, &PythonDlg::newStdoutData, this, &PythonDlg::onStdOut, Qt::QueuedConnection);
    connect(this, &PythonDlg::newStderrData, this, &PythonDlg::onStdErr, Qt::QueuedConnection);

    bool python = HavePython();
    ui.toolButton_Restart->setEnabled(python);
    ui.textEdit_Output->setEnabled(python);
    ui.lineEdit_Command->setEnabled(python);
    setWindowTitle(QString("Python %1 Console").arg(QString::fromLatin1(CPython::m_szVersion)));
}

bool PythonDlg::HavePython() const
{
    CPython *host = m_pMainWindow ? m_pMainWindow->pythonHost() : nullptr;
    return host && host->IsLoaded();
}

// ---- output ----------------------------------------------------------------------

void PythonDlg::StdoutData(const char *text)
{
    HandOver(console_copy(text), &PythonDlg::newStdoutData);
}

void PythonDlg::StderrData(const char *text)
{
    HandOver(console_copy(text), &PythonDlg::newStderrData);
}

void PythonDlg::HandOver(char *copy, void (PythonDlg::*signal)(const char *))
{
    if (m_pMainWindow && m_pMainWindow->inMainThread())
        Insert(copy);
    else
        Q_EMIT(this->*signal)(copy);
}

void PythonDlg::onStdOut(const char *copy)
{
    Gather(copy);
}

void PythonDlg::onStdErr(const char *copy)
{
    Gather(copy);
}

void PythonDlg::Insert(const char *copy)
{
    while (!m_gathered.isEmpty())
        AppendGathered();
    console_append(ui.textEdit_Output, copy);
}

void PythonDlg::Gather(const char *copy)
{
    takeOver(copy);
    m_gathered += QString::fromUtf8(copy);
    delete[] copy;
    QueueAppend();
}

void PythonDlg::QueueAppend()
{
    if (m_bAppendQueued)
        return;
    m_bAppendQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bAppendQueued = false;
            AppendGathered();
        },
        Qt::QueuedConnection);
}

// At most kAppendChars a turn, cut after a line where one ends in them.
void PythonDlg::AppendGathered()
{
    if (m_gathered.isEmpty())
        return;
    qsizetype size = m_gathered.size();
    if (size > kAppendChars) {
        const qsizetype line = m_gathered.lastIndexOf('\n', kAppendChars - 1);
        size = line >= 0 ? line + 1 : kAppendChars;
    }
    console_append_text(ui.textEdit_Output, m_gathered.left(size));
    m_gathered.remove(0, size);
    if (!m_gathered.isEmpty())
        QueueAppend();
}

void PythonDlg::ScriptOutput_Callback(void *context, int stream, const char *text)
{
    auto *dlg = static_cast<PythonDlg *>(context);
    if (!dlg)
        return;
    if (stream == 1)
        dlg->StderrData(text);
    else
        dlg->StdoutData(text);
}

// ---- the command line ---------------------------------------------------------

void PythonDlg::onCmdEnter()
{
    // Return in the open history is a pick (see eventFilter), which the
    // completer puts on the line once the line has had the key: run here,
    // the line would run, and the new first row would shift the row the
    // pick is read from.
    if (m_pCompleter->popup()->isVisible())
        return;
    QString statement = ui.lineEdit_Command->text().trimmed();
    if (statement.isEmpty())
        return;
    m_pHistory->insertRows(0, 1);
    m_pHistory->setData(m_pHistory->index(0), statement);
    statement += "\n";
    StdoutData(QString(">>> " + statement).toUtf8().constData());
    CPython *host = m_pMainWindow ? m_pMainWindow->pythonHost() : nullptr;
    if (host) {
        m_pMainWindow->BeginAccessRegs();
        host->RunInteractive(statement.toUtf8().constData());
        m_pMainWindow->refreshAllDialogs(true);
        m_pMainWindow->EndAccessRegs();
    }
    ui.lineEdit_Command->selectAll();
}

void PythonDlg::onClear()
{
    m_gathered.clear();
    ui.textEdit_Output->clear();
}

void PythonDlg::onRestart()
{
    if (m_pMainWindow)
        m_pMainWindow->restartPython();
    onClear();
}

// The history also opens as the user types. Return there picks the entry
// the user moved onto; with none marked it is the typed statement's, and
// goes to the line with the history closed, so that the completer fills
// nothing in after it.
bool PythonDlg::eventFilter(QObject *watched, QEvent *event)
{
    QAbstractItemView *popup = m_pCompleter->popup();
    if (watched != popup || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if ((key != Qt::Key_Return && key != Qt::Key_Enter) || popup->selectionModel()->hasSelection())
        return false;
    popup->hide();
    QCoreApplication::sendEvent(ui.lineEdit_Command, event);
    return true;
}

// The history opens with Up and Down; every other key stops here, so
// Escape does not close a console that lives in a dock.
void PythonDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        m_pCompleter->setCompletionPrefix(QString());
        m_pCompleter->complete();
    }
    event->accept();
}
