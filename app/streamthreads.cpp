#include "streamthreads.h"

#include "devicelib/mi_thread_checker.h"
#include "vistrelx.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "camera/grab_worker.h"
#include "camera/winport.h"
#include "devicelib/mi_camera.h"

#include <QImage>

// The frame is wrapped, not copied: the display thread waits in the
// blocking hand-off until the window has shown it. When the display lends
// the buffer, the wrapper holds the loan, which ends with the last image or
// pixmap that shares it.
void Callback_CopyImage(void *context, unsigned char *data, int, int width, int height, int stride)
{
    auto *thread = static_cast<DisplayThread *>(context);
    thread->emitDrawImage(thread->wrapImage(data, width, height, stride));
}

// Text and page-flip callbacks of the display: no display installs them, so
// they do nothing.
void Callback_CopyText(void *, const char *, int, unsigned, unsigned, int, int) {}

void Callback_Flip(void *) {}

void CameraThread::run()
{
    CCamera *grab = m_pApBase->m_pCCamera;
    grab->m_nThreadId = GetCurrentThreadId();
    grab->Thread();
    grab->m_nThreadId = 0;
    mi_ExitThread();
    markEnded();
}

void DisplayThread::run()
{
    CDisplay *display = m_pApBase->m_pDisplay;
    display->SetImageCallback(Callback_CopyImage, this);
    display->m_nThreadId = GetCurrentThreadId();
    display->Thread();
    // This thread object goes with the stream; a script's pipeline run
    // after it must not draw through it.
    display->SetImageCallback(nullptr, nullptr);
    display->m_nThreadId = 0;
    mi_ExitThread();
    markEnded();
}

QImage *DisplayThread::wrapImage(unsigned char *data, int width, int height, int stride)
{
    void *loan = m_pApBase->m_pDisplay->m_ImageLoans.Claim(data);
    return new QImage(data, width, height, stride, QImage::Format_RGB32, loan ? &CImageLoans::Return : nullptr, loan);
}

void DisplayThread::emitDrawImage(QImage *image)
{
    if (!m_pApBase->m_pbAlive->load()) {
        delete image;
        return;
    }
    // A script's pipeline run on the window's own thread would wait for
    // itself in the blocking hand-off: it draws directly.
    VistrelX *window = VistrelX::instance();
    if (window && window->inMainThread()) {
        window->onDrawImage(image);
        return;
    }
    handOver(image);
    Q_EMIT drawImage(image);
}
