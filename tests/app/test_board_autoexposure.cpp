// Automatic exposure in the window on the demonstration board's raw camera:
// switched on from the Exposure page while the picture is black, it brings
// the live picture to the target and keeps it there.
#include "demo_board_rig.h"

#include "colorpipe/colorpipe.h"
#include "imageproc/mipaexposure.h"

#include <QCheckBox>
#include <QImage>

#include <cmath>

namespace {

// The board streams 30 frames a second: 90 frames are three seconds of it.
// The control law damps by the frame rate, so a slower run reaches the
// target in fewer frames, never in more.
constexpr int kFrameBudget = 90;
// Then a second more (six exposure steps) in which every picture shown
// stays on the target.
constexpr int kStayFrames = 30;

class BoardAutoExposureWindow : public DemoBoardWindow {
  protected:
    int shown() const { return window->camera()->m_pDisplay->m_DisplayFrames.Frames(); }
    double target() const { return window->camera()->m_pColorPipe->ExposureModel()->m_dLumaTarget; }
    // The luma of the picture shown, in percent, over the middle half each
    // way (the zones the exposure measures).
    static double middleLuma(const QImage &image)
    {
        double sum = 0;
        long n = 0;
        for (int y = image.height() / 4; y < 3 * image.height() / 4; y += 8)
            for (int x = image.width() / 4; x < 3 * image.width() / 4; x += 8, ++n) {
                const QRgb p = image.pixel(x, y);
                sum += (qRed(p) + 2 * qGreen(p) + qBlue(p)) / 4.0;
            }
        return n ? 100 * sum / n / 255 : -1;
    }
};

// One integration row leaves the bars black: no sample of the centre
// reaches a luma code.
TEST_F(BoardAutoExposureWindow, FromOneRowReachesTheTargetWithinThreeSecondsOfFramesAndStays)
{
    set("COARSE_INTEGRATION_TIME", 1);
    QWidget *page = exposurePage();
    ASSERT_NE(page, nullptr);
    QCheckBox *ae = page->findChild<QCheckBox *>("checkBox_AE");
    ASSERT_TRUE(ae && ae->isEnabled());
    ae->click();
    ASSERT_EQ(window->camera()->m_pColorPipe->GetState(AUTO_EXPOSURE), 1);
    window->onPlay();
    // Every new picture shown: whether it is on the target, within the dead
    // band of the default stability (6 %) and two points for the display's
    // rounding. The first one is black.
    qint64 lastPicture = 0;
    int lastOff = 0, frames = 0;
    double first = -1, luma = -1;
    const bool streamed = app_rig::wait_until(
        [&] {
            frames = shown();
            const QPixmap picture = window->pixmapItem() ? window->pixmapItem()->pixmap() : QPixmap();
            if (picture.isNull() || picture.cacheKey() == lastPicture)
                return false;
            lastPicture = picture.cacheKey();
            luma = middleLuma(picture.toImage());
            if (first < 0)
                first = luma;
            if (std::fabs(luma - target()) > target() * 0.06 + 2)
                lastOff = frames;
            return frames >= kFrameBudget + kStayFrames;
        },
        300000);
    window->onStop();
    ASSERT_TRUE(streamed) << frames << " frames shown";
    EXPECT_LT(first, 1) << "the picture starts black";
    EXPECT_LE(lastOff, kFrameBudget) << "the picture shown was off the target on frame " << lastOff << " (" << luma
                                     << " % for " << target() << " %)";
    EXPECT_GT(board("COARSE_INTEGRATION_TIME"), 1u);
}

} // namespace
