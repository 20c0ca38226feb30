// The window with the demo image as its current camera.
#pragma once

#include "app_rig.h"

#include "app/streamthreads.h"
#include "camera/display.h"
#include "camera/grab_worker.h"
#include "camera/winport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsPixmapItem>
#include <QThread>

#include <functional>
#include <thread>

namespace app_rig {

// Processes events until the condition holds or the time is up.
inline bool wait_until(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// On a thread taken for the display thread: it records its id as the
// display's, so that the window only counts its requests.
inline void as_display(VistrelX &window, const std::function<void()> &work)
{
    CDisplay *display = window.camera()->m_pDisplay;
    std::thread t([&] {
        const uint64_t real = display->m_nThreadId.exchange(GetCurrentThreadId());
        work();
        display->m_nThreadId = real;
    });
    t.join();
}

} // namespace app_rig

class LiveView : public WindowTest {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_EQ(CApBase::DeviceProbe(app_rig::demo_image().c_str()), 0);
        window->StartCamera(0);
        ASSERT_NE(window->camera(), nullptr);
    }

    int shown() const { return window->camera()->m_pDisplay->m_DisplayFrames.Frames(); }
    bool threads() const { return window->cameraThread() && window->displayThread(); }
    bool no_threads() const { return !window->cameraThread() && !window->displayThread(); }
    int hold() const { return window->camera()->m_pDisplay->m_nHold.load(); }
    bool alive() const { return window->camera()->m_pbAlive->load(); }

    // Waits for frames shown after this call.
    bool frames_arrive(int count = 2)
    {
        const int from = shown();
        return app_rig::wait_until([&] { return shown() >= from + count; });
    }
    bool pixmap_shown() const
    {
        return window->pixmapItem() && !window->pixmapItem()->pixmap().isNull();
    }
    void asDisplay(const std::function<void()> &work) { app_rig::as_display(*window, work); }
};
