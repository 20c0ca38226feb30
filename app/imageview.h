// The graphics view of the live image: it reports the mouse position in
// image pixels to the window's mouse record.
#pragma once

#include <QGraphicsView>

class VistrelX;

class ImageView : public QGraphicsView {
    Q_OBJECT
  public:
    explicit ImageView(VistrelX *window);
    ImageView(QGraphicsScene *scene, VistrelX *window);

  protected:
    void mouseMoveEvent(QMouseEvent *event) override;

  private:
    VistrelX *m_pWindow;
};
