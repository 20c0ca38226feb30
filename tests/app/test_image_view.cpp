// The image view: zoom through the pipeline's state, the mouse record and
// the clipboard copy.
#include "app/imageview.h"
#include "live_rig.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>

namespace {

int zoom_state(VistrelX *window)
{
    return window->camera()->m_pColorPipe->GetState(DISPLAY_ZOOM_PERCENT);
}

double view_scale(VistrelX *window)
{
    return window->imageView()->transform().m11();
}

} // namespace

TEST_F(LiveView, ViewIsTheMainSubWindow)
{
    ASSERT_NE(window->imageView(), nullptr);
    QList<QMdiSubWindow *> subs = window->mdiArea()->subWindowList();
    ASSERT_EQ(subs.size(), 1);
    EXPECT_EQ(subs[0]->windowTitle(), "Main");
    window->BuildTabs();
    EXPECT_EQ(window->mdiArea()->subWindowList().size(), 1) << "built once";
}

TEST_F(LiveView, ZoomOutAndBackInIsExact)
{
    const struct {
        int percent;
        double scale;
    } out[] = {{50, 0.5}, {25, 0.25}, {12, 0.125}, {6, 0.0625}, {3, 0.03125}};
    for (const auto &step : out) {
        window->onZoomOut();
        EXPECT_EQ(zoom_state(window), step.percent);
        EXPECT_EQ(view_scale(window), step.scale);
        EXPECT_EQ(window->zoomFactor(0), step.scale);
    }
    for (int i = 0; i < 5; ++i)
        window->onZoomIn();
    EXPECT_EQ(zoom_state(window), 100);
    EXPECT_EQ(view_scale(window), 1.0);
    EXPECT_EQ(window->zoomFactor(0), 1.0);
}

TEST_F(WindowTest, ZoomWithoutCameraChangesNothing)
{
    window->onZoomOut();
    window->onZoomIn();
    window->onZoomIn();
    EXPECT_EQ(window->zoomFactor(0), 1.0);
}

TEST_F(LiveView, MouseOutsideTheImageIsClampedAndSelectPointSetsItsType)
{
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    window->onStop();
    QWidget *viewport = window->imageView()->viewport();
    viewport->resize(2000, 2000);
    QMouseEvent move(QEvent::MouseMove, QPointF(1900, 1900), viewport->mapToGlobal(QPointF(1900, 1900)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    EXPECT_EQ(window->mouseRecord().nCursorX, 319);
    EXPECT_EQ(window->mouseRecord().nCursorY, 239);

    window->onUpdateUi();
    window->action(295)->trigger();
    EXPECT_EQ(window->mouseRecord().nMode, 4);
    window->action(292)->trigger();
    EXPECT_EQ(window->mouseRecord().nMode, 2);
    EXPECT_EQ(window->camera()->m_pDisplay->m_pMouse, &window->mouseRecord());
}

TEST_F(LiveView, CopyWhileStoppedTakesTheNextFrameOnce)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    window->onCopy();
    QCoreApplication::processEvents();
    EXPECT_EQ(clipboard->text(), "before") << "nothing while stopped";
    window->onPlay();
    ASSERT_TRUE(app_rig::wait_until([&] { return !clipboard->image().isNull(); }));
    EXPECT_EQ(clipboard->image().size(), QSize(320, 240));
    clipboard->setText("after");
    ASSERT_TRUE(frames_arrive(3));
    EXPECT_EQ(clipboard->text(), "after") << "copied once";
}

TEST_F(LiveView, MouseMovesWhileTheDisplayDrawsTheCursor)
{
    window->camera()->m_pDisplay->m_pMouse->bCursorReadout = 1;
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    QWidget *viewport = window->imageView()->viewport();
    viewport->resize(400, 300);
    for (int i = 0; i < 200; ++i) {
        QPointF at(i * 2 % 400, i % 300);
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QCoreApplication::processEvents();
    }
    window->onStop();
    EXPECT_LE(window->mouseRecord().nCursorX, 319);
    EXPECT_LE(window->mouseRecord().nCursorY, 239);
}
