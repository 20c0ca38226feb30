#include "camera_gate.h"

#include "presets/ini_stop.h"
#include "scripting/cpython.h"

#include <utility>

CameraChangeGate::CameraChangeGate(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { RunWaiting(); });
}

// A preset or console statement in progress on this thread, or Python held
// by it (a panel's setter holds the interpreter lock and no run).
bool CameraChangeGate::Busy() const
{
    return m_nDepth > 0 || CPresetStop::RunningHere() || CPython::HoldsLockHere();
}

void CameraChangeGate::Run(std::function<void()> change)
{
    if (Busy() || Waiting()) {
        m_waiting.push_back(std::move(change));
        m_timer.start(0);
        return;
    }
    const Scope changing(*this);
    change();
}

void CameraChangeGate::Drop()
{
    m_waiting.clear();
    m_timer.stop();
}

// One change a turn: the one before may have begun another wait (a probe on
// its thread) that the next one's own checks look at.
void CameraChangeGate::RunWaiting()
{
    if (m_waiting.empty())
        return;
    if (Busy()) {
        m_timer.start(kLookAgainMs);
        return;
    }
    std::function<void()> change = std::move(m_waiting.front());
    m_waiting.pop_front();
    if (!m_waiting.empty())
        m_timer.start(0);
    const Scope changing(*this);
    change();
}
