// Tests answer modal dialogs the way a user would: a timer finds the
// active modal dialog and runs the next step on it.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <QTimer>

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
    QWidget *m_last = nullptr;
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
