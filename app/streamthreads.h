// The two stream threads of the current camera.
#pragma once

#include "marked_thread.h"

class VistrelX;
class CApBase;
class QImage;

class CameraThread : public MarkedThread {
    Q_OBJECT
  public:
    CameraThread(VistrelX *window, CApBase *camera) : m_pWindow(window), m_pApBase(camera) {}

  protected:
    void run() override;

  private:
    VistrelX *m_pWindow;
    CApBase *m_pApBase;
};

class DisplayThread : public MarkedThread {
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
