// The window's part in stopping a running preset or console statement.
// Either holds the main thread while it runs, so the window can answer the
// user only when it looks for a stop. A preset that has run for a second shows a modal
// box whose Stop (or Esc) asks for the stop; from then on the preset's looks
// let the window handle its events. A shorter preset runs as it always did,
// without the window handling anything in between.
#pragma once

#include "presets/ini_stop.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>

class QWidget;

// Threads: acts only on the thread that made it (the GUI thread); a preset
// that a script runs on another thread has its box posted there.
class PresetStopBox : public QObject {
  public:
    explicit PresetStopBox(QWidget *window);
    ~PresetStopBox() override;
    PresetStopBox(const PresetStopBox &) = delete;
    PresetStopBox &operator=(const PresetStopBox &) = delete;

    static constexpr int kShowAfterMs = 1000;
    static constexpr int kAnswerEveryMs = 50;

    // The window ends: a thread's box goes without asking that thread to
    // stop, as the user did not; what the thread runs on is about to go,
    // which ends its preset by itself. No box comes up from then on. On the
    // window's thread.
    static void WindowEnds();

  private:
    static void Hook(void *context, PresetStopEvent event);
    static void ThreadHook(PresetStopEvent event);
    void Look();
    void ShowForThread();
    void EndWindowRun();
    void CloseForThread();
    void MakeBox();
    void Close();

    QWidget *m_pWindow;
    QElapsedTimer m_clock;
    qint64 m_nAnswered = 0;
    bool m_bEnding = false;
    QPointer<QProgressDialog> m_pBox; // a child of the window
};
