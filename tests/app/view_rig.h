// The demo image on the live view under the mouse: the viewport point over
// an image pixel and the pixel under a point, a drag with the left button,
// and a selection mode chosen from the Select menu.
#pragma once

#include "app/imageview.h"
#include "live_rig.h"

#include <QTest>

#include <cmath>

namespace view_rig {

// The point of the viewport over the middle of image pixel x, y.
inline QPoint over(ImageView *view, int x, int y)
{
    const QPointF at = view->viewportTransform().map(QPointF(x + 0.5, y + 0.5));
    return QPoint(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
}

// The image pixel whose square holds the viewport point.
inline QPoint under(ImageView *view, QPoint p)
{
    const QPointF at = view->viewportTransform().inverted().map(QPointF(p));
    return QPoint(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
}

// Pressed at one point, moved through the middle to the other, released there.
inline void drag(QWidget *viewport, QPoint from, QPoint to)
{
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(viewport, (from + to) / 2);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
}

} // namespace view_rig

// The window shown with the demo image, streamed once so that the view has
// the image's size, then stopped.
class ViewedDemo : public LiveView {
  protected:
    void SetUp() override
    {
        LiveView::SetUp();
        window->show();
        window->onPlay();
        ASSERT_TRUE(frames_arrive());
        window->onStop();
    }
    ImageView *view() const { return window->imageView(); }
    QWidget *viewport() const { return window->imageView()->viewport(); }
    // A command of the Select menu, as the menu offers it.
    void choose(int command)
    {
        window->onUpdateUi();
        window->action(command)->trigger();
    }
    // A box dragged from image pixel x0, y0 to x1, y1 on the view as it shows.
    void dragBox(int x0, int y0, int x1, int y1)
    {
        view_rig::drag(viewport(), view_rig::over(view(), x0, y0), view_rig::over(view(), x1, y1));
    }
};
