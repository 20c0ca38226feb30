// The graphics view of the live image: it reports the mouse position in
// image pixels to the window's mouse record, and places the selection of
// the current mode with the left button.
#pragma once

#include <QGraphicsView>

class VistrelX;

class ImageView : public QGraphicsView {
    Q_OBJECT
  public:
    explicit ImageView(VistrelX *window);
    ImageView(QGraphicsScene *scene, VistrelX *window);

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    // The image pixel under the event, through the view's zoom and scroll.
    QPoint imagePixel(const QMouseEvent *event) const;

    VistrelX *m_pWindow;
    bool m_bSelecting = false; // a left press on the view not yet released
};
