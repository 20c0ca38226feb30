/*
 * Delivers Return and Enter to the widget from an event filter, then stops them there; other
 * events take their normal path.
 */
#include "return_kept.h"

#include <QKeyEvent>
#include <QWidget>

namespace {

class ReturnKeeper : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        // Delivered by hand, since returning true below keeps Qt from delivering it.
        watched->event(event);
        // Accepted, the key goes no further up than the widget.
        event->accept();
        return true;
    }
};

} // namespace

void keep_return(QWidget *widget)
{
    // As the filter's parent, the widget deletes it.
    widget->installEventFilter(new ReturnKeeper(widget));
}
