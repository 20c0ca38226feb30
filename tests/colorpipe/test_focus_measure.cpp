// The focus figure, the mean colour of a region, the auto-focus step and the
// focus pre-filter of YCbCr frames, on a pipe without hardware.
#include "pipe_rig.h"

#include "colorpipe/colorpipe.h"
#include "imageproc/mipfocus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kFocusW = 96, kFocusH = 72;

// An RGB image with vertical stripes whose contrast grows to the right, so
// that every window has its own focus figure.
std::vector<unsigned char> stripes()
{
    std::vector<unsigned char> rgb(size_t(kFocusW) * kFocusH * 4, 0);
    for (int y = 0; y < kFocusH; ++y)
        for (int x = 0; x < kFocusW; ++x) {
            const unsigned char v = static_cast<unsigned char>((x / 3) % 2 ? 40 + 2 * x : 40);
            unsigned char *p = &rgb[4 * (size_t(y) * kFocusW + x)];
            p[0] = p[1] = p[2] = v;
        }
    return rgb;
}

std::vector<int> reportsOf(PipeRig &rig, TState state)
{
    std::vector<int> values;
    for (const StateReport &r : rig.reports())
        if (r.first == state)
            values.push_back(r.second);
    return values;
}

// The RGB image binned to a quarter of the raw frame, as the stages leave
// it, with the measurement switched on.
constexpr int kBinnedW = kFocusW / 2, kBinnedH = kFocusH / 2;
CColorPipe &binned_with(PipeRig &rig, TState measurement)
{
    rig.created();
    rig.pipe.SetState(measurement, 1);
    rig.pipe.m_nOutWidth = kBinnedW, rig.pipe.m_nOutHeight = kBinnedH;
    return rig.pipe;
}

// The image measured is the one the RGB stages end with: binned, it is a
// quarter of the raw frame, with rows of its own width, and the middle
// third of the frame is the middle third of it.
TEST(FocusMeasure, WithoutASelectionTheMiddleThirdOfTheBinnedImageIsMeasured)
{
    constexpr int w = kBinnedW, h = kBinnedH;
    PipeRig rig(9, kFocusW, kFocusH);
    CColorPipe &pipe = binned_with(rig, CALCULATE_FOCUS);
    pipe.SetState(CALCULATE_FOCUS_OVERLAY, 0);
    std::vector<unsigned char> image = stripes(), reference = stripes();
    pipe.CalculateFocus(image.data(), false, 0, 0, 0, 0);
    CFocus focus(&rig.record);
    focus.Calculate(reference.data(), w, h, w / 3, 2 * w / 3, h / 3, 2 * h / 3, false);
    EXPECT_EQ(reportsOf(rig, FOCUS), std::vector<int>{focus.m_nFocus});

    rig.reports().clear();
    pipe.CalculateFocus(image.data(), true, 20, 40, 5, 30);
    focus.Calculate(reference.data(), w, h, 20, 40, 5, 30, false);
    EXPECT_EQ(reportsOf(rig, FOCUS), std::vector<int>{focus.m_nFocus});
    EXPECT_NE(focus.m_nFocus, 0);

    rig.reports().clear();
    pipe.SetState(CALCULATE_FOCUS, 0);
    pipe.CalculateFocus(image.data(), false, 0, 0, 0, 0);
    EXPECT_TRUE(reportsOf(rig, FOCUS).empty());
}

TEST(FocusMeasure, MeanColourIsReportedAsOneRedGreenBlue)
{
    PipeRig rig(9, kFocusW, kFocusH);
    rig.created();
    CColorPipe &pipe = rig.pipe;
    pipe.SetState(STATE_HUE_PCR, 1);
    rig.reports().clear();
    std::vector<unsigned char> image(size_t(kFocusW) * kFocusH * 4);
    for (size_t i = 0; i < image.size(); i += 4)
        image[i] = 10, image[i + 1] = 20, image[i + 2] = 30;
    pipe.CalculateHuePCRRegion(image.data(), false, 0, 0, 0, 0);
    pipe.CalculateHuePCRRegion(image.data(), true, 0, 4, 0, 4);
    EXPECT_EQ(reportsOf(rig, STATE_HUE_PCR), (std::vector<int>{0x011E140A, 0x011E140A}));
    // A region of no pixels (or only the two-pixel border) reports nothing.
    rig.reports().clear();
    pipe.CalculateHuePCRRegion(image.data(), true, 20, 20, 5, 30);
    pipe.CalculateHuePCRRegion(image.data(), true, 0, 2, 0, 2);
    pipe.SetState(SUBIMAGE, 1);
    pipe.CalculateHuePCRRegion(image.data(), false, 0, 0, 0, 0);
    EXPECT_TRUE(reportsOf(rig, STATE_HUE_PCR).empty());
}

// Binned, the image is read in rows of its own width: a box over the top
// of the binned image averages only the colour there.
TEST(FocusMeasure, TheMeanColourOfABoxIsReadInTheBinnedImage)
{
    constexpr int w = kBinnedW, h = kBinnedH;
    PipeRig rig(9, kFocusW, kFocusH);
    CColorPipe &pipe = binned_with(rig, STATE_HUE_PCR);
    std::vector<unsigned char> image(size_t(kFocusW) * kFocusH * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char *p = &image[4 * (size_t(y) * w + x)];
            const bool top = y < h / 4;
            p[0] = top ? 10 : 50, p[1] = top ? 20 : 60, p[2] = top ? 30 : 70;
        }
    rig.reports().clear();
    pipe.CalculateHuePCRRegion(image.data(), true, 10, 20, 2, 7);
    EXPECT_EQ(reportsOf(rig, STATE_HUE_PCR), std::vector<int>{0x011E140A});
}

TEST(FocusMeasure, WithoutAFocusMechanismAutoFocusDoesNothing)
{
    PipeRig rig(9, kFocusW, kFocusH);
    rig.created();
    rig.pipe.SetState(AUTO_FOCUS, 1);
    rig.pipe.Update(false);
    rig.reports().clear();
    std::vector<unsigned char> image = stripes();
    for (int frame = 0; frame < 3; ++frame)
        rig.pipe.AutoFocus(image.data(), 30);
    EXPECT_TRUE(rig.reports().empty());
}

// The filter's taps are not set by anything yet: every touched luma byte
// becomes 0 and every chroma byte 128; frames of other types pass.
TEST(FocusMeasure, FocusFilterTouchesOnlyYcbcrFrames)
{
    PipeRig bayer(9, 16, 4);
    bayer.created();
    bayer.pipe.SetState(USE_AUTO_FOCUS_FILTER, 1);
    std::vector<unsigned char> in(16 * 4 * 2, 77), out(in.size(), 5);
    bayer.pipe.m_nWorkBytes = static_cast<unsigned>(out.size());
    EXPECT_FALSE(bayer.pipe.AutoFocusFiltering(in.data(), out.data()));
    EXPECT_EQ(out, std::vector<unsigned char>(in.size(), 5));

    PipeRig ycbcr(9, 16, 4);
    ycbcr.sensor.image_type = MI_YCBCR;
    ycbcr.sensor.pixel_bits = 8;
    ycbcr.created();
    CColorPipe &pipe = ycbcr.pipe;
    pipe.m_nWorkBytes = static_cast<unsigned>(out.size());
    EXPECT_FALSE(pipe.AutoFocusFiltering(in.data(), out.data()));
    pipe.SetState(USE_AUTO_FOCUS_FILTER, 1);
    ASSERT_TRUE(pipe.AutoFocusFiltering(in.data(), out.data()));
    for (size_t i = 0; i < out.size(); i += 2) {
        EXPECT_EQ(out[i], 128) << i; // CbYCrY: chroma first
        EXPECT_EQ(out[i + 1], 0) << i;
    }
}

} // namespace
