// The live image view: one MDI sub-window with a graphics view over a
// scene that holds the last frame.
#include "imageview.h"

#include "vistrelx.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "colorpipe/zoom_range.h"

#include <QAction>
#include <QClipboard>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>

#include <algorithm>

ImageView::ImageView(VistrelX *window) : QGraphicsView(window), m_pWindow(window) {}

ImageView::ImageView(QGraphicsScene *scene, VistrelX *window) : QGraphicsView(scene, window), m_pWindow(window)
{
    setAttribute(Qt::WA_MouseTracking);
}

QPoint ImageView::imagePixel(const QMouseEvent *event) const
{
    const QPointF at = mapToScene(event->position().toPoint());
    return QPoint(static_cast<int>(at.x()), static_cast<int>(at.y()));
}

void ImageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    m_bSelecting = true;
    const QPoint at = imagePixel(event);
    m_pWindow->placeSelection(at.x(), at.y(), true);
}

// The cursor follows the mouse whether or not a selection is being placed.
void ImageView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = imagePixel(event);
    if (m_bSelecting && (event->buttons() & Qt::LeftButton))
        m_pWindow->placeSelection(at.x(), at.y(), false);
    m_pWindow->moveCursor(at.x(), at.y());
}

void ImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_bSelecting) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    m_bSelecting = false;
    const QPoint at = imagePixel(event);
    m_pWindow->placeSelection(at.x(), at.y(), false);
}

// ---- the window's side ---------------------------------------------------------------

namespace {

// The truncated percentages of 1/16, 1/8 and 1/32 stand for those factors.
double zoom_of_percent(int v)
{
    switch (v) {
    case 6:
        return 0.0625;
    case 12:
        return 0.125;
    case 3:
        return 0.03125;
    default:
        return v / 100.0;
    }
}

struct MouseCommand {
    int id;
    int type;
};
const MouseCommand kMouseCommands[] = {{290, 0}, {291, 1}, {292, 2}, {293, 3}, {295, 4}};

} // namespace

std::mutex &VistrelX::mouseLock()
{
    return m_pApBase && m_pApBase->m_pDisplay ? m_pApBase->m_pDisplay->m_MouseLock : m_OwnMouseLock;
}

QPoint VistrelX::cursorPos()
{
    std::lock_guard<std::mutex> lock(mouseLock());
    return QPoint(m_Mouse.nCursorX, m_Mouse.nCursorY);
}

// The record is first fitted to the image shown now, so that a position
// in this image is not scaled from the size the record held before.
void VistrelX::changeMouse(const std::function<void(CMouse &)> &change)
{
    CDisplay *display = m_pApBase ? m_pApBase->m_pDisplay : nullptr;
    if (display)
        display->MouseConstrain();
    {
        std::lock_guard<std::mutex> lock(mouseLock());
        change(m_Mouse);
    }
    if (display)
        display->MouseConstrain();
}

void VistrelX::moveCursor(int x, int y)
{
    changeMouse([x, y](CMouse &m) {
        m.nCursorX = x;
        m.nCursorY = y;
    });
}

// A row, a column or the cross goes where the mouse is; a box spans from
// where the press was to where the mouse is, its first corner the top left.
void VistrelX::placeSelection(int x, int y, bool press)
{
    changeMouse([x, y, press](CMouse &m) {
        switch (m.nMode) {
        case 1:
            m.y0 = y;
            break;
        case 2:
            m.x0 = x;
            break;
        case 4:
            m.x0 = x;
            m.y0 = y;
            break;
        case 3:
            if (press) {
                m.nAnchorX = x;
                m.nAnchorY = y;
            }
            m.x0 = std::min(m.nAnchorX, x);
            m.x1 = std::max(m.nAnchorX, x);
            m.y0 = std::min(m.nAnchorY, y);
            m.y1 = std::max(m.nAnchorY, y);
            break;
        default:
            break;
        }
    });
    // What the user places now wins over a stored place that no frame has
    // put on the view yet.
    if (CDisplay *display = m_pApBase ? m_pApBase->m_pDisplay : nullptr)
        display->RestoreMouseSource({});
}

void VistrelX::BuildTabs()
{
    if (m_pScene)
        return;
    auto *sub = new QMdiSubWindow;
    sub->setWindowTitle(tr("Main"));
    m_pScene = new QGraphicsScene;
    m_pView = new ImageView(m_pScene, this);
    sub->setWidget(m_pView);
    applyZoom();
    m_pMdiArea->addSubWindow(sub);
    m_pView->show();
}

int VistrelX::subImage() const
{
    return m_pApBase && m_pApBase->m_pColorPipe ? m_pApBase->m_pColorPipe->SubimageZ() : 0;
}

void VistrelX::applyZoom()
{
    if (m_pView)
        m_pView->setTransform(QTransform::fromScale(m_dZoom[0], m_dZoom[0]));
}

// The view follows through the state change the pipeline reports back. At
// either end of the zooms the view shows the command changes nothing.
void VistrelX::onZoom(double factor)
{
    if (!m_pApBase || !m_pApBase->m_pColorPipe)
        return;
    const int k = subImage();
    const double next = m_dZoom[k] * factor;
    if (!ZoomFactorShown(next))
        return;
    m_dZoom[k] = next;
    m_pApBase->m_pColorPipe->SetState(DISPLAY_ZOOM_PERCENT, ZoomPercentOf(next));
}

void VistrelX::onZoomIn()
{
    onZoom(2.0);
}

void VistrelX::onZoomOut()
{
    onZoom(0.5);
}

// A zoom the view cannot show is not applied: the pipeline is put back to
// the zoom the view keeps, so that the two agree.
void VistrelX::onDisplayZoomPercent(int v)
{
    if (!ZoomPercentShown(v)) {
        if (m_pApBase && m_pApBase->m_pColorPipe)
            m_pApBase->m_pColorPipe->SetState(DISPLAY_ZOOM_PERCENT, ZoomPercentOf(m_dZoom[0]));
        return;
    }
    m_dZoom[0] = zoom_of_percent(v);
    applyZoom();
}

void VistrelX::onMouseSelect(QAction *act)
{
    if (!m_pApBase)
        return;
    std::lock_guard<std::mutex> lock(mouseLock());
    for (const MouseCommand &c : kMouseCommands)
        if (act && action(c.id) == act)
            m_Mouse.nMode = c.type;
}

void VistrelX::onCopy()
{
    m_bCopyToClipboard = true;
}

void VistrelX::copyToClipboard(const QImage &image)
{
    QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
}

void VistrelX::emptyPixmap()
{
    if (m_pPixmapItem)
        m_pPixmapItem->setPixmap(QPixmap());
}
