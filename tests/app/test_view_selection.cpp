// The selection placed with the mouse on the live view: the row, column,
// box or point under the left button at any zoom and scroll, drawn where it
// was placed, kept inside the image, and the box the measurements read.
#include "view_rig.h"

#include "image_fixtures.h"

#include "camera/mouse.h"
#include "colorpipe/raw_formats.h"
#include "devicelib/mi_numtext.h"

#include <QGraphicsPixmapItem>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using view_rig::drag;
using view_rig::over;
using view_rig::under;

constexpr uint32_t kRed = 0xFFFF0000, kBlack = 0xFF000000;

// The view at a zoom, its scroll bars at the given share of their range.
void show_at(VistrelX *window, int percent, double scrolled)
{
    window->camera()->m_pColorPipe->SetState(DISPLAY_ZOOM_PERCENT, percent);
    ImageView *view = window->imageView();
    ASSERT_TRUE(app_rig::wait_until([&] { return view->transform().m11() == percent / 100.0; }));
    QCoreApplication::processEvents();
    for (QScrollBar *bar : {view->horizontalScrollBar(), view->verticalScrollBar()})
        bar->setValue(static_cast<int>(bar->maximum() * scrolled));
}

// A move with no button held, as the pointer makes over the view.
void hover(QWidget *viewport, QPoint p)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(p), viewport->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
}

struct Box {
    int x0, y0, x1, y1;
    bool operator==(const Box &o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

std::ostream &operator<<(std::ostream &os, const Box &b)
{
    return os << "(" << b.x0 << "," << b.y0 << ")-(" << b.x1 << "," << b.y1 << ")";
}

Box box_of(const CMouse &m)
{
    return {m.x0, m.y0, m.x1, m.y1};
}

// The view laid out in a sub-window smaller than the image at 100 %, so
// that it scrolls.
class ViewSelection : public ViewedDemo {
  protected:
    void SetUp() override
    {
        ViewedDemo::SetUp();
        window->imageView()->parentWidget()->resize(300, 220);
        QCoreApplication::processEvents();
    }
    CMouse &mouse() const { return window->mouseRecord(); }
    // The shown image of a frame drawn after this call; a stop empties the view.
    QImage shownImage()
    {
        window->onPlay();
        EXPECT_TRUE(frames_arrive(3));
        QImage image = window->pixmapItem()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
        window->onStop();
        return image;
    }
};

struct ViewPlacement {
    const char *name;
    int percent;
    double scrolled;
};

void PrintTo(const ViewPlacement &c, std::ostream *os)
{
    *os << c.name;
}

class PlacedAt : public ViewSelection, public ::testing::WithParamInterface<ViewPlacement> {};

} // namespace

// Each mode: the press places it, the drag moves it (a box from the press
// to the mouse), and the cursor goes on following the mouse once it is
// placed, without moving it.
TEST_P(PlacedAt, EachModeHoldsThePixelUnderTheMouse)
{
    ASSERT_NO_FATAL_FAILURE(show_at(window, GetParam().percent, GetParam().scrolled));
    const QRectF shown = view()->mapToScene(viewport()->rect()).boundingRect() & QRectF(0, 0, 320, 240);
    // Two pixels well inside what the viewport shows, the second up and left
    // of the first.
    const QPoint a = over(view(), int(shown.left() + shown.width() * 0.7), int(shown.top() + shown.height() * 0.8));
    const QPoint b = over(view(), int(shown.left() + shown.width() * 0.2), int(shown.top() + shown.height() * 0.3));
    const QPoint pa = under(view(), a), pb = under(view(), b);
    ASSERT_NE(pa, pb);
    if (GetParam().percent >= 100) {
        ASSERT_EQ(pa, QPoint(int(shown.left() + shown.width() * 0.7), int(shown.top() + shown.height() * 0.8)));
    }
    const struct {
        int command;
        Box pressed, dragged;
    } modes[] = {
        {291, {-1, pa.y(), -1, -1}, {-1, pb.y(), -1, -1}},
        {292, {pa.x(), -1, -1, -1}, {pb.x(), -1, -1, -1}},
        {295, {pa.x(), pa.y(), -1, -1}, {pb.x(), pb.y(), -1, -1}},
        {293, {pa.x(), pa.y(), pa.x(), pa.y()}, {pb.x(), pb.y(), pa.x(), pa.y()}},
    };
    for (const auto &m : modes) {
        SCOPED_TRACE(window->action(m.command)->text().toStdString());
        choose(m.command);
        mouse().x0 = mouse().y0 = mouse().x1 = mouse().y1 = -1;
        QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, a);
        auto kept = [](const Box &want, const CMouse &got) {
            return Box{want.x0 < 0 ? -1 : got.x0, want.y0 < 0 ? -1 : got.y0, want.x1 < 0 ? -1 : got.x1,
                       want.y1 < 0 ? -1 : got.y1};
        };
        EXPECT_EQ(kept(m.pressed, mouse()), m.pressed) << "pressed";
        QTest::mouseMove(viewport(), b);
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, b);
        EXPECT_EQ(kept(m.dragged, mouse()), m.dragged) << "dragged";
        EXPECT_EQ(QPoint(mouse().nCursorX, mouse().nCursorY), pb);
        if (m.command == 293) {
            EXPECT_EQ(QPoint(mouse().nAnchorX, mouse().nAnchorY), pa);
        }
        hover(viewport(), a);
        EXPECT_EQ(window->cursorPos(), pa) << "the cursor readout follows the mouse";
        EXPECT_EQ(kept(m.dragged, mouse()), m.dragged) << "a move without the button moves nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Views, PlacedAt,
                         ::testing::Values(ViewPlacement{"Quarter", 25, 0}, ViewPlacement{"Whole", 100, 0},
                                           ViewPlacement{"WholeScrolled", 100, 1}, ViewPlacement{"FourTimes", 400, 0},
                                           ViewPlacement{"FourTimesScrolled", 400, 0.6}),
                         [](const ::testing::TestParamInfo<ViewPlacement> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(ViewSelection, ABoxDraggedInAnyDirectionHasItsCornersInOrder)
{
    choose(293);
    const Box want{40, 30, 90, 70};
    const QPoint corners[] = {{40, 30}, {90, 30}, {40, 70}, {90, 70}};
    for (const QPoint &from : corners) {
        const QPoint to(want.x0 + want.x1 - from.x(), want.y0 + want.y1 - from.y());
        drag(viewport(), over(view(), from.x(), from.y()), over(view(), to.x(), to.y()));
        EXPECT_EQ(box_of(mouse()), want) << "from " << from.x() << "," << from.y();
        EXPECT_EQ(QPoint(mouse().nAnchorX, mouse().nAnchorY), from);
    }
}

namespace {

struct Drawn {
    const char *name;
    int percent;
};

void PrintTo(const Drawn &c, std::ostream *os)
{
    *os << c.name;
}

class DrawnAt : public ViewSelection, public ::testing::WithParamInterface<Drawn> {};

} // namespace

// Against the same frame shown with the selection off: only the box's
// edges changed, every pixel of them red or black, both along each edge;
// the edges one screen pixel thick, on the multiples of that thickness.
TEST_P(DrawnAt, TheBoxIsDrawnDottedWhereItWasPlaced)
{
    ASSERT_NO_FATAL_FAILURE(show_at(window, GetParam().percent, 0));
    const QImage plain = shownImage();
    ASSERT_EQ(plain.size(), QSize(320, 240));
    choose(293);
    // At 25 % a screen pixel covers four image pixels: the corners are the
    // pixels under the mouse.
    view()->centerOn(QPointF(41, 31));
    QCoreApplication::processEvents();
    const QPoint first = over(view(), 41, 31);
    const QPoint p0 = under(view(), first);
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, first);
    view()->centerOn(QPointF(250, 170));
    QCoreApplication::processEvents();
    const QPoint last = over(view(), 250, 170);
    const QPoint p1 = under(view(), last);
    QTest::mouseMove(viewport(), last);
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, last);
    const Box b{p0.x(), p0.y(), p1.x(), p1.y()};
    ASSERT_EQ(box_of(mouse()), b);
    const QImage boxed = shownImage();
    ASSERT_EQ(boxed.size(), plain.size());
    const int t = std::max(1, 100 / GetParam().percent); // image pixels a screen pixel
    auto edge = [&](int v, int at) { return v >= at - at % t && v < at - at % t + t; };
    auto onOutline = [&](int x, int y) {
        const bool across = x >= b.x0 - b.x0 % t && x <= b.x1 - b.x1 % t + t - 1;
        const bool down = y >= b.y0 - b.y0 % t && y <= b.y1 - b.y1 % t + t - 1;
        return ((edge(y, b.y0) || edge(y, b.y1)) && across) || ((edge(x, b.x0) || edge(x, b.x1)) && down);
    };
    int offOutline = 0, notDotted = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t p = boxed.pixel(x, y);
            if (onOutline(x, y)) {
                notDotted += p != kRed && p != kBlack;
                continue;
            }
            offOutline += p != plain.pixel(x, y);
        }
    EXPECT_EQ(offOutline, 0) << "pixels changed off the box's edges";
    EXPECT_EQ(notDotted, 0) << "pixels of the edges neither red nor black";
    // Each edge from one corner to the other: dotted, both colours well along it.
    const struct {
        QPoint from, step;
        int length;
    } edges[] = {{{b.x0, b.y0}, {0, 1}, b.y1 - b.y0},
                 {{b.x1, b.y0}, {0, 1}, b.y1 - b.y0},
                 {{b.x0, b.y0}, {1, 0}, b.x1 - b.x0},
                 {{b.x0, b.y1}, {1, 0}, b.x1 - b.x0}};
    for (const auto &e : edges)
        for (uint32_t colour : {kRed, kBlack}) {
            int n = 0;
            for (int i = 0; i <= e.length; ++i)
                n += boxed.pixel(e.from + i * e.step) == colour;
            EXPECT_GT(n, e.length / (4 * t))
                << "edge from " << e.from.x() << "," << e.from.y() << " colour " << std::hex << colour;
        }
}

INSTANTIATE_TEST_SUITE_P(Zooms, DrawnAt,
                         ::testing::Values(Drawn{"Quarter", 25}, Drawn{"Whole", 100}, Drawn{"FourTimes", 400}),
                         [](const ::testing::TestParamInfo<Drawn> &info) { return std::string(info.param.name); });

// A record last fitted to another camera's larger image: the box is placed
// in this image's pixels, not scaled from that size afterwards.
TEST_F(ViewSelection, ABoxIsPlacedInThePixelsOfTheImageShown)
{
    choose(293);
    mouse().nWidth = 640;
    mouse().nHeight = 480;
    drag(viewport(), over(view(), 100, 60), over(view(), 199, 139));
    EXPECT_EQ(box_of(mouse()), (Box{100, 60, 199, 139}));
    EXPECT_EQ(mouse().nWidth, 320);
}

// Binning is set by a preset or a script, no control of the window: the
// view shows the binned image at its own size in every frame, and the cursor
// and a box dragged on it are in its pixels and stay there.
TEST_F(ViewSelection, ABinnedImageIsShownAtItsOwnSizeWithTheSelectionInItsPixels)
{
    const QImage full = shownImage();
    ASSERT_EQ(full.size(), QSize(320, 240));
    CColorPipe *pipe = window->camera()->m_pColorPipe;
    pipe->SetState(X_BIN, 2);
    pipe->SetState(Y_BIN, 2);
    choose(293);
    window->onPlay();
    ASSERT_TRUE(frames_arrive(3));
    dragBox(40, 30, 140, 100);
    hover(viewport(), over(view(), 150, 110));
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(frames_arrive(1));
        const QImage shown = window->pixmapItem()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), QSize(160, 120)) << "frame " << frame;
        EXPECT_EQ(view()->sceneRect(), QRectF(0, 0, 160, 120)) << "the view is as large as the picture";
        // Rows the box does not cross, against the unbinned picture binned.
        for (int y : {10, 110})
            for (int x = 0; x < 160; ++x) {
                const QRgb a = full.pixel(2 * x, 2 * y), b = full.pixel(2 * x + 1, 2 * y);
                const QRgb c = full.pixel(2 * x, 2 * y + 1), d = full.pixel(2 * x + 1, 2 * y + 1);
                const QRgb expect = qRgb((qRed(a) + qRed(b) + qRed(c) + qRed(d)) / 4,
                                         (qGreen(a) + qGreen(b) + qGreen(c) + qGreen(d)) / 4,
                                         (qBlue(a) + qBlue(b) + qBlue(c) + qBlue(d)) / 4);
                ASSERT_EQ(shown.pixel(x, y) & 0xFFFFFF, expect & 0xFFFFFF) << x << "," << y << " frame " << frame;
            }
        {
            // The display thread fits the record to every frame it draws.
            const std::lock_guard<std::mutex> lock(window->camera()->m_pDisplay->m_MouseLock);
            EXPECT_EQ(box_of(mouse()), (Box{40, 30, 140, 100})) << "frame " << frame;
        }
        EXPECT_EQ(window->cursorPos(), QPoint(150, 110)) << "frame " << frame;
    }
    window->onStop();
}

// With the quadrant rule a box stays in the sub-image its drag began in;
// dragged past the image it stops at the edge.
TEST_F(ViewSelection, TheBoxIsKeptInsideTheImageAndItsQuadrant)
{
    choose(293);
    drag(viewport(), over(view(), 250, 200), over(view(), 400, 300));
    EXPECT_EQ(box_of(mouse()), (Box{250, 200, 319, 239})) << "no quadrant rule";
    window->camera()->m_pColorPipe->m_bQuadrant = true;
    drag(viewport(), over(view(), 100, 50), over(view(), 250, 200));
    EXPECT_EQ(box_of(mouse()), (Box{100, 50, 159, 119}));
    drag(viewport(), over(view(), 250, 200), over(view(), 100, 50));
    EXPECT_EQ(box_of(mouse()), (Box{160, 120, 250, 200}));
}

// ---- the noise measurement inside the box ------------------------------------------------

namespace {

constexpr int kHalvesW = 128, kHalvesH = 64, kLeftLevel = 200, kRightLevel = 800;

// A 10-bit mosaic whose left half is dark and right half bright, all sites alike.
class HalvesView : public WindowTest {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        std::vector<uint8_t> samples;
        for (int y = 0; y < kHalvesH; ++y)
            for (int x = 0; x < kHalvesW; ++x) {
                const int v = x < kHalvesW / 2 ? kLeftLevel : kRightLevel;
                samples.push_back(static_cast<uint8_t>(v));
                samples.push_back(static_cast<uint8_t>(v >> 8));
            }
        const std::string path = dir.path().toStdString() + "/halves.ccr";
        ASSERT_EQ(CreateCcrFile(path.c_str(), samples.data(), kHalvesW, kHalvesH, 10, MI_BAYER_10, 0, 0), 0);
        ASSERT_EQ(CApBase::DeviceProbe(path.c_str()), 0);
        window->StartCamera(0);
        ASSERT_NE(window->camera(), nullptr);
        window->show();
        window->onPlay();
        ASSERT_TRUE(app_rig::wait_until([&] { return window->pixmapItem()->pixmap().width() == kHalvesW; }));
    }
    // The signal of the one channel of a measurement over the box.
    double measuredSignal()
    {
        CColorPipe *pipe = window->camera()->m_pColorPipe;
        pipe->SetState(NOISE_IMAGE_TYPE, 1);
        pipe->SetState(NOISE_FRAMES, 3);
        pipe->SetState(DELAY_NOISE_MEASUREMENT, 0);
        pipe->SetState(BEGIN_NOISE_MEASUREMENT, 1);
        EXPECT_TRUE(app_rig::wait_until([&] { return pipe->GetState(BEGIN_NOISE_MEASUREMENT) == 0; }));
        std::string text(size_t(pipe->NoiseMeasurementResults(nullptr, 0)) + 1, '\0');
        pipe->NoiseMeasurementResults(text.data(), int(text.size()));
        const size_t line = text.find("\r\n", text.find("\r\n") + 2) + 2;
        double signal = -1;
        mi_sscanf(text.c_str() + text.find('\t', line), "%lf", &signal);
        return signal;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(HalvesView, NoiseIsMeasuredInsideTheDraggedBox)
{
    ImageView *view = window->imageView();
    window->onUpdateUi();
    window->action(293)->trigger();
    drag(view->viewport(), over(view, 70, 10), over(view, 120, 50));
    EXPECT_NEAR(measuredSignal(), kRightLevel, 2) << "in the bright half";
    drag(view->viewport(), over(view, 4, 6), over(view, 41, 57));
    EXPECT_NEAR(measuredSignal(), kLeftLevel, 2) << "in the dark half";
    window->action(290)->trigger();
    EXPECT_NEAR(measuredSignal(), (kLeftLevel + kRightLevel) / 2, 2) << "without a box: the whole frame";
    window->onStop();
}
