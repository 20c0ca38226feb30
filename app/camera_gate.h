// Commands that replace the window's camera (a probe, an open of an image,
// video, sensor description or preset file, the start after a probe) or end
// the window free the docks, dialogs, preset files, toolbar buttons, sensor
// states and camera object that user code runs in: a console statement, a
// preset with its Python, a toolbar button, a User Control Panel box's
// setter. Asked for from inside such code, or from a script's thread while
// the window's thread is inside it, they run once that code has returned to
// the event loop; the code goes on meanwhile with what it started with.
#pragma once

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

// Threads: made, used and destroyed on the window's thread.
class CameraChangeGate : public QObject {
  public:
    explicit CameraChangeGate(QObject *parent);

    // Runs the change now when the window's thread is inside no user code
    // and no other change, else once it is; changes keep their order.
    void Run(std::function<void()> change);
    // The window ends: what waits is never run.
    void Drop();
    bool Waiting() const { return !m_waiting.empty(); }

    // The window's thread is inside user code, or inside a change that
    // turns events on its way (a file dialog, a file probe, the camera
    // choice, the start-up wizard).
    bool Busy() const;

    // A change in progress, for its length.
    class Scope {
      public:
        explicit Scope(CameraChangeGate &gate) : m_gate(gate) { ++m_gate.m_nDepth; }
        ~Scope() { --m_gate.m_nDepth; }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

      private:
        CameraChangeGate &m_gate;
    };

    // How often a waiting change looks again while the window's thread
    // turns its events inside user code (a preset's stop box, a dialog).
    static constexpr int kLookAgainMs = 20;

  private:
    void RunWaiting();

    int m_nDepth = 0;
    std::deque<std::function<void()>> m_waiting;
    QTimer m_timer;
};
