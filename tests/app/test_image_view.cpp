// The image view: zoom through the pipeline's state, the mouse record and
// the clipboard copy.
#include "app/imageview.h"
#include "app/options.h"
#include "demo_board_rig.h"
#include "live_rig.h"
#include "walk_rig.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Checks that the pipeline's zoom state, the view's scale and the window's zoom factor agree,
// whether the zoom comes from a command, a stored option, a script or a preset. The state is a
// whole percentage while the scale keeps the fraction, so the two differ below 25 %. Other tests
// send mouse events to the viewport and read the mouse record, or copy a frame to the clipboard.
// Frames arrive only while events are delivered, so the tests wait for them before they check what
// depends on them.
int zoom_state(VistrelX *window)
{
    return window->camera()->m_pColorPipe->GetState(DISPLAY_ZOOM_PERCENT);
}

// The horizontal factor of the view's transform: 1.0 is unscaled, 0.5 half size.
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
    // Each press halves the scale, and the state drops the fraction: 12.5 becomes 12, 6.25 becomes
    // 6 and 3.125 becomes 3. The scales are powers of two, which a double holds exactly, so they
    // are compared without a tolerance.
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
    // Were the scale worked out from the truncated percentage, doubling 3 five times would end at
    // 96 and not at 100.
    for (int i = 0; i < 5; ++i)
        window->onZoomIn();
    EXPECT_EQ(zoom_state(window), 100);
    EXPECT_EQ(view_scale(window), 1.0);
    EXPECT_EQ(window->zoomFactor(0), 1.0);
}

// One step out and two in do not cancel, so a factor that moved without a camera would end at 2.0.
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
    // Larger than the 320 by 240 image, so that the point at 1900, 1900 is inside the widget but
    // outside the image. The record then holds the last column and row.
    viewport->resize(2000, 2000);
    QMouseEvent move(QEvent::MouseMove, QPointF(1900, 1900), viewport->mapToGlobal(QPointF(1900, 1900)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    EXPECT_EQ(window->mouseRecord().nCursorX, 319);
    EXPECT_EQ(window->mouseRecord().nCursorY, 239);

    // Brings the actions' enabled state up to date first, since trigger() does nothing on a
    // disabled action.
    window->onUpdateUi();
    window->action(295)->trigger();
    EXPECT_EQ(window->mouseRecord().nMode, 4);
    window->action(292)->trigger();
    EXPECT_EQ(window->mouseRecord().nMode, 2);
    // The display points at the window's own record and not at a copy, so it sees what the mouse
    // events write.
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
    // Replaces the copied image, so that a second copy made by one of the next three frames would
    // show.
    clipboard->setText("after");
    ASSERT_TRUE(frames_arrive(3));
    EXPECT_EQ(clipboard->text(), "after") << "copied once";
}

TEST_F(LiveView, MouseMovesWhileTheDisplayDrawsTheCursor)
{
    // With the readout on, the display uses the record as it draws, while the loop below keeps
    // changing it.
    window->camera()->m_pDisplay->m_pMouse->bCursorReadout = 1;
    window->onPlay();
    ASSERT_TRUE(frames_arrive());
    QWidget *viewport = window->imageView()->viewport();
    viewport->resize(400, 300);
    for (int i = 0; i < 200; ++i) {
        // x climbs by 2 from 0 to 398, past the image's width of 320, while y stays below 200.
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

// ---- the ends of the zoom, on the demonstration board ----------------------------

namespace {

// The presses are more than the zoom has steps: from 100, five halvings reach 3 and five doublings
// reach 3200, so the remaining ones push against the end.
struct ZoomPresses {
    const char *name;
    int command;
    int presses;
    int percent; // where the zoom stops
};

void PrintTo(const ZoomPresses &c, std::ostream *os)
{
    *os << c.name;
}

class ZoomEnds : public DemoBoardWindow, public ::testing::WithParamInterface<ZoomPresses> {};

} // namespace

TEST_P(ZoomEnds, ZoomStopsWhereTheViewCanStillShowTheFrame)
{
    const ZoomPresses &c = GetParam();
    window->onPlay();
    ASSERT_TRUE(app_rig::wait_until([&] { return window->camera()->m_pDisplay->m_DisplayFrames.Frames() > 0; }));
    window->onUpdateUi(); // as the window's refresh timer does
    ASSERT_TRUE(window->action(c.command)->isEnabled());
    for (int i = 0; i < c.presses; ++i) {
        window->action(c.command)->trigger();
        QCoreApplication::processEvents();
        const double z = window->zoomFactor(0);
        // Checked after each press, because a scale of zero or one that is not finite leaves a
        // transform that cannot be inverted.
        ASSERT_TRUE(z >= 1.0 / 32 && z <= 32) << "press " << i + 1 << ": " << z;
        ASSERT_TRUE(std::isfinite(view_scale(window)) && view_scale(window) != 0) << "press " << i + 1;
    }
    EXPECT_EQ(zoom_state(window), c.percent);
    // 3 stands for 3.125 %, so its scale is 1/32 and not 0.03.
    EXPECT_EQ(view_scale(window), c.percent == 3 ? 1.0 / 32 : c.percent / 100.0);
    // Counted after the last press, so the wait ends only with a frame shown at the final zoom.
    const int shown = window->camera()->m_pDisplay->m_DisplayFrames.Frames();
    EXPECT_TRUE(app_rig::wait_until([&] { return window->camera()->m_pDisplay->m_DisplayFrames.Frames() > shown; }))
        << "the stream goes on at the end of the zoom";
    window->onStop();
    window->close();
    COptions options(window->camera());
    EXPECT_EQ(options.GetInt(OPT_DISPLAY_ZOOM_PERCENT), c.percent) << "kept as shown";
}

INSTANTIATE_TEST_SUITE_P(Presses, ZoomEnds,
                         ::testing::Values(ZoomPresses{"OutTenTimes", 168, 10, 3},
                                           ZoomPresses{"InFortyTimes", 167, 40, 3200}),
                         [](const ::testing::TestParamInfo<ZoomPresses> &info) { return std::string(info.param.name); });

namespace {

// A stored value outside 3 to 3200 gives way to 100, while 12 and 3200 are taken as they are.
struct StoredZoom {
    const char *name;
    int stored;
    int percent; // what the window starts at
};

void PrintTo(const StoredZoom &c, std::ostream *os)
{
    *os << c.name;
}

// The board's raw camera started from the probe's end, as a start of the
// program starts it, with the zoom stored in its sensor's group.
class StoredZoomStart : public WindowTest, public ::testing::WithParamInterface<StoredZoom> {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Stored before the camera starts, as the start is what takes it up. The group is named by
        // the sensor because there is no camera to build COptions from yet.
        COptions("NV1890").SetInt(OPT_DISPLAY_ZOOM_PERCENT, GetParam().stored);
        walk::start_board_camera(window);
    }
};

} // namespace

TEST_P(StoredZoomStart, ZoomTheViewCannotShowStartsAtTheDefault)
{
    const StoredZoom &c = GetParam();
    QCoreApplication::processEvents();
    EXPECT_EQ(zoom_state(window), c.percent);
    // A stored 12 means the 12.5 % step, so the view is at exactly one eighth.
    EXPECT_EQ(view_scale(window), c.percent == 12 ? 0.125 : c.percent / 100.0);
    EXPECT_EQ(window->zoomFactor(0), view_scale(window));
}

INSTANTIATE_TEST_SUITE_P(Stored, StoredZoomStart,
                         ::testing::Values(StoredZoom{"Zero", 0, 100}, StoredZoom{"Negative", -50, 100},
                                           StoredZoom{"HundredThousand", 100000, 100},
                                           StoredZoom{"Eighth", 12, 12}, StoredZoom{"Largest", 3200, 3200}),
                         [](const ::testing::TestParamInfo<StoredZoom> &info) { return std::string(info.param.name); });

TEST_F(DemoBoardWindow, ScriptAndPresetAreRefusedAZoomTheViewCannotShow)
{
    // Each value out of range has to raise ValueError, also under the lower-case name; the else
    // branch fails the script if one is taken. The closing 3200 is the top of the range and is the
    // value the refused preset must leave in force.
    app_rig::run_script(*window, R"(
import apbase
for name, value in (('Display Zoom Percent', 0), ('Display Zoom Percent', 6400), ('Display Zoom', 0),
                    ('display zoom percent', -1)):
    try:
        apbase.setstate(name, value)
    except ValueError as e:
        assert '3 % (1/32) to 3200 % (32 times)' in str(e), str(e)
    else:
        raise AssertionError(name + ' = ' + str(value) + ' was taken')
apbase.setstate('Display Zoom Percent', 3200)
)");
    QCoreApplication::processEvents();
    EXPECT_EQ(view_scale(window), 32.0);
    std::vector<std::string> told;
    // The lambda captures nothing and reaches the vector through the context pointer set below.
    window->camera()->m_Callbacks.ErrorMessage = [](void *ctx, const char *text, unsigned) {
        static_cast<std::vector<std::string> *>(ctx)->push_back(text);
        return 0;
    };
    window->camera()->m_Callbacks.context[AP_CB_ERROR_MESSAGE] = &told;
    QTemporaryDir folder;
    const QString path = folder.filePath("zoom.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Zoom]\nSTATE= Display Zoom Percent, 0\n");
    // Closing writes out the buffered text before LoadIniPreset opens the file by its path.
    file.close();
    window->camera()->LoadIniPreset(path.toUtf8().constData(), "Zoom");
    QCoreApplication::processEvents();
    // The preset's refusal comes as a single message through the callback, not as an exception,
    // and the zoom stays where the script put it.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("3 % (1/32) to 3200 %"), std::string::npos) << told[0];
    EXPECT_EQ(zoom_state(window), 3200);
    EXPECT_EQ(view_scale(window), 32.0);
}
