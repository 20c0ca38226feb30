// A thread whose end its joiner can see.
#pragma once

#include <QThread>

#include <atomic>

// run() ends by marking it, and the joiner reads the mark once wait() has
// returned: what the thread did is then ordered before what the joiner does
// next (freeing the camera, reading the probe's results, starting the next
// threads) by our own atomic, not only by Qt's wait, whose ordering the
// thread checker cannot see.
class MarkedThread : public QThread {
  public:
    bool ended() const { return m_bEnded.load(std::memory_order_acquire); }

  protected:
    void markEnded() { m_bEnded.store(true, std::memory_order_release); }

  private:
    std::atomic<bool> m_bEnded{false};
};
