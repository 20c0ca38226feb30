// The two stream threads of the current camera.
#pragma once

#include <QThread>

#include <atomic>

class VistrelX;
class CApBase;
class QImage;

// run() ends by marking it, and the joiner reads the mark once wait() has
// returned: what the thread did is then ordered before what the joiner does
// next (freeing the camera, starting the next threads) by our own atomic,
// not only by Qt's wait, whose ordering the thread checker cannot see.
class StreamThread : public QThread {
  public:
    bool ended() const { return m_bEnded.load(std::memory_order_acquire); }

  protected:
    void markEnded() { m_bEnded.store(true, std::memory_order_release); }

  private:
    std::atomic<bool> m_bEnded{false};
};

class CameraThread : public StreamThread {
    Q_OBJECT
  public:
    CameraThread(VistrelX *window, CApBase *camera) : m_pWindow(window), m_pApBase(camera) {}

  protected:
    void run() override;

  private:
    VistrelX *m_pWindow;
    CApBase *m_pApBase;
};

class DisplayThread : public StreamThread {
    Q_OBJECT
  public:
    DisplayThread(VistrelX *window, CApBase *camera) : m_pWindow(window), m_pApBase(camera) {}
    // The display's image over its own bytes, holding their loan when the
    // display lent them.
    QImage *wrapImage(unsigned char *data, int width, int height, int stride);
    void emitDrawImage(QImage *image);

  Q_SIGNALS:
    void drawImage(QImage *image);

  protected:
    void run() override;

  private:
    VistrelX *m_pWindow;
    CApBase *m_pApBase;
};
