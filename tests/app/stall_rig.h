// Stalls judged against the same run: the window's longest turn of its
// events, and the stream's longest frame, while the board only streams, as
// the machine's load and the checkers slow everything alike.
#pragma once

#include "camera/triple_buffer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace stall {

// A wait is a stall when it is longer than the floor and than this many of
// the same wait while the board only streamed.
constexpr qint64 kTimes = 4, kFloorMs = 2000;

inline qint64 after(qint64 baseline, qint64 floorMs = kFloorMs)
{
    return std::max(floorMs, kTimes * baseline);
}

// Beats on the window's thread every few ms, nested event loops included
// (a stop turns events while it waits for the stream's threads): the
// longest the thread went without a turn of its events, and the longest
// between two frames shown, since the last look.
class Pulse {
  public:
    explicit Pulse(const CFrameCounter &frames) : m_frames(frames), m_seen(frames.Frames())
    {
        m_sinceTurn.start();
        m_sinceFrame.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
        m_timer.start(2);
    }
    qint64 longestTurn() { return std::max(std::exchange(m_longestTurn, 0), m_sinceTurn.elapsed()); }
    qint64 longestFrame() { return std::exchange(m_longestFrame, 0); }

  private:
    void beat()
    {
        m_longestTurn = std::max(m_longestTurn, m_sinceTurn.restart());
        if (m_frames.Frames() != m_seen) {
            m_seen = m_frames.Frames();
            m_longestFrame = std::max(m_longestFrame, m_sinceFrame.restart());
        }
    }

    const CFrameCounter &m_frames;
    int m_seen;
    QTimer m_timer;
    QElapsedTimer m_sinceTurn, m_sinceFrame;
    qint64 m_longestTurn = 0, m_longestFrame = 0;
};

} // namespace stall
