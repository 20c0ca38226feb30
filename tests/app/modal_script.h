// Tests answer modal dialogs the way a user would: a timer finds the
// active modal dialog and runs the next step on it.
#pragma once

#include "app_rig.h"

#include "app/options.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Answers the next modal dialogs in turn: each step runs on the dialog that
// is then active, typically pressing one of its buttons by name.
class ModalScript : public QObject {
  public:
    using Step = std::function<void(QWidget *)>;
    explicit ModalScript(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(20);
    }
    std::vector<std::string> seen;

  private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last || m_next >= m_steps.size())
            return;
        m_last = modal;
        seen.push_back(modal->objectName().toStdString());
        m_steps[m_next++](modal);
    }
    std::vector<Step> m_steps;
    size_t m_next = 0;
    // Guarded: the next dialog is often made where the last one was (one
    // local after another), so a plain pointer would take it for the last.
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

inline ModalScript::Step press(const char *button)
{
    return [button](QWidget *dialog) {
        auto *b = dialog->findChild<QPushButton *>(button);
        ASSERT_NE(b, nullptr) << button;
        Q_EMIT b->pressed();
        Q_EMIT b->clicked();
    };
}

// Whether the dialog became the window that has the keyboard in time. A
// dialog is active some event turns after it is shown; until then a key
// lands elsewhere, and the dialog's shortcuts do not apply.
inline bool await_active(QWidget *dialog, int ms = 10000)
{
    const QPointer<QWidget> shown(dialog);
    QElapsedTimer clock;
    clock.start();
    while (shown && QApplication::activeWindow() != shown) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return shown && QGuiApplication::focusWindow() == shown->windowHandle();
}

// A key pressed as the user presses it: once the dialog is active, on the
// window that has the keyboard, so that it meets the dialog's shortcuts,
// its default button and its focus widget as a user's key does.
inline ModalScript::Step press_key(Qt::Key key)
{
    return [key](QWidget *dialog) {
        ASSERT_TRUE(await_active(dialog)) << dialog->objectName().toStdString() << " never took the keyboard";
        QTest::keyClick(QGuiApplication::focusWindow(), key);
    };
}

// The dialog closed from its title bar: the close the window system asks for.
inline void close_from_title_bar(QWidget *dialog)
{
    ASSERT_NE(dialog->windowHandle(), nullptr);
    dialog->windowHandle()->close();
}

// Answers a message box with OK; keeps its text when `told` is given.
inline ModalScript::Step answer_box(QString *told = nullptr)
{
    return [told](QWidget *box) {
        auto *message = qobject_cast<QMessageBox *>(box);
        ASSERT_NE(message, nullptr) << box->objectName().toStdString();
        if (told)
            *told = message->text();
        message->button(QMessageBox::Ok)->click();
    };
}

// The image file probed and started as the probe's end starts it; the
// Cancel of the next modal dialog (the wizard) is pressed.
inline void start_file_from_the_probe(VistrelX *window, const std::string &file)
{
    ASSERT_EQ(CApBase::DeviceProbe(file.c_str()), 0);
    {
        ModalScript script({press("pushButton_Cancel")});
        window->setProbeOutcome(0, false);
        window->onProbeFinished();
    }
    ASSERT_NE(window->camera(), nullptr);
}

inline void start_demo_from_the_probe(VistrelX *window)
{
    start_file_from_the_probe(window, app_rig::demo_image());
}

// A restart from the start-up choices: the window that opened `file` last
// closes and goes, the next one starts without a probe and opens the first
// file of its Re-Open list, its wizard cancelled.
inline void restart_and_reopen(VistrelX *&window, const std::string &file)
{
    window->close();
    delete window;
    CApBase::Cleanup();
    EXPECT_EQ(COptions().GetStr(OPT_LAST_SENSOR_FILE_1, ""), file);
    COptions().SetInt(OPT_PROBE_AT_STARTUP, 0);
    window = VistrelX::instance();
    {
        ModalScript script({press("pushButton_Reopen"), press("pushButton_Cancel")});
        window->onFirstStartup();
        EXPECT_EQ(script.seen, (std::vector<std::string>{"StartupDlg", "StartupWizDlg"}));
    }
    ASSERT_NE(window->camera(), nullptr);
    EXPECT_EQ(std::string(window->camera()->m_pCamera->sensor->file_name), file);
}
