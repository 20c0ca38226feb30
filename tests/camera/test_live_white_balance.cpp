// Automatic white balance through the display worker's whole road: a colour
// cast on a near-grey scene is taken out frame by frame.
#include "pixel_rig.h"

#include "colorpipe/colorpipe.h"
#include "imageproc/mipccorrect.h"

#include <gtest/gtest.h>

namespace {

constexpr int kWidth = 256, kHeight = 192;

// Near-grey 10-bit samples: each 16 x 16 tile leans a little towards red,
// green or blue or not at all, so that the sub-zones of every zone differ in
// hue while the zone itself stays grey; then the cast.
void fill_cast_scene(PixelRig &rig, double redCast, double blueCast)
{
    auto *words = reinterpret_cast<unsigned short *>(rig.frame());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int tint = 2 * ((y / 16) % 2) + (x / 16) % 2; // 0 red, 1 green, 2 blue, 3 none
            const int colour = (y % 2) == 0 ? ((x % 2) ? 0 : 1) : ((x % 2) ? 1 : 2); // GRBG
            double v = 400 * (tint == colour ? 1.06 : 1.0);
            v *= colour == 0 ? redCast : colour == 2 ? blueCast : 1.0;
            words[y * kWidth + x] = static_cast<unsigned short>(v);
        }
}

TEST(LiveWhiteBalance, CastConvergesToGreyWithinFifteenFrames)
{
    PixelRig rig(MI_BAYER_10, 2, kWidth, kHeight);
    CColorPipe &pipe = rig.pipe();
    pipe.SetState(AUTO_OFFSET, 0);
    pipe.SetState(X_OFFSET, 0);
    pipe.SetState(Y_OFFSET, 0);
    pipe.SetState(TRUE_BLACK_ENABLE, 0);
    pipe.SetState(COLOR_CORRECTION, 1);
    pipe.SetState(WHITE_BALANCE, 1);
    pipe.SetState(WB_ZONE_OVERLAY, 1);
    pipe.SetState(WB_SPEED, 0);
    pipe.SetState(WB_ADJUST_GAINS, 0);
    fill_cast_scene(rig, 1.5, 0.7);
    ASSERT_NE(rig.display().ColorPipe(rig.frame(), rig.frame_bytes()), nullptr);
    ASSERT_NE(pipe.ColorCorrector(), nullptr);
    pipe.SetStateStr(AWB_INCANDESCENT, "1 0 0 0 1 0 0 0 1");
    pipe.SetStateStr(AWB_SUN, "1 0 0 0 1 0 0 0 1");
    pipe.SetStateStr(AWB_INCANDESCENT_GAIN, "1 1");
    pipe.SetStateStr(AWB_SUN_GAIN, "1 1");
    for (int frame = 0; frame < 15; ++frame)
        ASSERT_NE(rig.display().ColorPipe(rig.frame(), rig.frame_bytes()), nullptr);

    // The scene's mean colour through the final matrix.
    const double mean[3] = {400 * 1.015 * 1.5, 400 * 1.015, 400 * 1.015 * 0.7};
    const CMatrix &m = *pipe.ColorCorrector()->GetCurrentCCMSat();
    double out[3];
    for (int r = 0; r < 3; ++r)
        out[r] = m[r][0] * mean[0] + m[r][1] * mean[1] + m[r][2] * mean[2];
    EXPECT_NEAR(out[0] / out[1], 1.0, 0.1);
    EXPECT_NEAR(out[2] / out[1], 1.0, 0.1);

    double position = 0, red = 0, blue = 0;
    pipe.ColorCorrector()->GetCurrentCCMs(&position, &red, &blue);
    EXPECT_EQ(pipe.GetState(WB_MANUAL_REDGREEN), static_cast<int>(red * 100));
    EXPECT_EQ(pipe.GetState(WB_MANUAL_BLUEGREEN), static_cast<int>(blue * 100));
}

} // namespace
