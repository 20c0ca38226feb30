// Lens-shading calibrations on flat fields that are no Bayer frame straight
// from a sensor: the frame of an image file, which the simulated sensor's
// corrector calibrates. Each flat field has a known shading per colour, so
// the right centre, peaks and gains are known.
#include "temp_folder.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_camera.h"
#include "imageproc/miplenscorrect.h"
#include "sensorlib/misc_lens3.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kFlatW = 320, kFlatH = 240;

// A shading whose correcting gain is 1 + r^2 / 200^2 about its centre: a
// polynomial the fit can give exactly.
struct FlatColour {
    double peak;
    int cx, cy;
    double shade(int x, int y) const { return 1 / flatGain(x, y); }
    double flatGain(double x, double y) const
    {
        const double dx = x - cx, dy = y - cy;
        return 1 + (dx * dx + dy * dy) / (200.0 * 200.0);
    }
};

// Red, green 1, blue, green 2, as the corrector numbers its channels.
using FlatColours = std::array<FlatColour, 4>;
const char *const kFlatChannelNames[4] = {"red", "green 1", "blue", "green 2"};

// The set as fitted: the block of a simulated sensor without registers
// declares no order of its own, and the fit is made at the corrector's.
misc_polyparams_t fittedSimSet(const CColorPipe &pipe)
{
    misc_polyparams_t fitted = *pipe.SimPolyParams();
    fitted.order = pipe.SimLensCorrector()->m_nPolyOrder;
    return fitted;
}

// Gains relative to the colour's own peak, at the places where the colours
// peak and at a far corner: each colour's model undoes that colour's shading.
void expectGainsUndo(const CLensCorrect2 &lc, const misc_polyparams_t &fitted, const FlatColours &colours,
                     double tolerance)
{
    std::vector<std::pair<int, int>> places;
    for (const FlatColour &c : colours)
        places.emplace_back(c.cx, c.cy);
    places.emplace_back(40, 200);
    for (int c = 0; c < 4; ++c) {
        const FlatColour &own = colours[c];
        const double atPeak = lc.PolyGain(&fitted, 0, c, own.cx, own.cy);
        ASSERT_GT(atPeak, 0) << kFlatChannelNames[c];
        for (auto [x, y] : places)
            EXPECT_NEAR(lc.PolyGain(&fitted, 0, c, x, y) / atPeak, own.flatGain(x, y), tolerance)
                << kFlatChannelNames[c] << " at (" << x << ", " << y << ")";
    }
}

// ---- the frame of an image file ------------------------------------------------

// A 10-bit flat field, every colour shaded about (140, 100) and lit to a
// level of its own above the black pedestal that the pipeline takes off.
constexpr int kFilePedestal = 42;
const FlatColours kFileColours = {FlatColour{500, 140, 100}, FlatColour{600, 140, 100}, FlatColour{700, 140, 100},
                                  FlatColour{800, 140, 100}};

// The side file's names of the four phases, and the colour of each site of
// a 2 x 2 cell under them.
const char *const kFilePhaseNames[4] = {"GRBG", "RGGB", "BGGR", "GBRG"};
const int kFilePhaseSites[4][4] = {{1, 0, 2, 3}, {0, 1, 3, 2}, {2, 3, 1, 0}, {3, 2, 0, 1}};

std::string rawFlatField(int phase)
{
    std::string raw;
    for (int y = 0; y < kFlatH; ++y)
        for (int x = 0; x < kFlatW; ++x) {
            const FlatColour &c = kFileColours[kFilePhaseSites[phase][2 * (y & 1) + (x & 1)]];
            const long v = kFilePedestal + std::lround(c.peak * c.shade(x, y));
            raw.push_back(static_cast<char>(v & 0xFF));
            raw.push_back(static_cast<char>(v >> 8));
        }
    return raw;
}

// The file opened as the camera, its frames put through the display's
// pipeline as the display thread does.
class ImageFileFlatField : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override
    {
        setenv("MI_HOME", VISTREL_DEMO_DATA, 1);
        const std::string file = dir.write("flat.raw", rawFlatField(GetParam()));
        dir.write("flat_info.txt", std::string("Width = 320\nHeight = 240\nFormat = Bayer 10\noutput = 16\n") +
                                       kFilePhaseNames[GetParam()] + "\n");
        ASSERT_EQ(CApBase::DeviceProbe(file.c_str()), 0);
        ap = std::make_unique<CApBase>(0);
        ASSERT_EQ(ap->m_n, 0);
        ASSERT_EQ(ap->AllocStreamBuffers(), 1);
    }
    void TearDown() override
    {
        if (ap)
            ap->FreeStreamBuffers();
        ap.reset();
        CApBase::Cleanup();
        unsetenv("MI_HOME");
    }
    CColorPipe &pipe() { return *ap->m_pColorPipe; }
    void show()
    {
        const mi_u32 size = ap->m_pCamera->sensor->buffer_size;
        std::vector<unsigned char> frame(size);
        ASSERT_EQ(mi_grabFrame(ap->m_pCamera, frame.data(), size), 0);
        ap->m_pDisplay->ColorPipe(frame.data(), size);
    }
    TempFolder dir;
    std::unique_ptr<CApBase> ap;
};

TEST_P(ImageFileFlatField, CentreSearchFindsTheCentreAndEachColoursPeak)
{
    pipe().SetState(LENS_CORRECTION_POLY_CENTER, 1);
    show();
    EXPECT_EQ(pipe().GetState(LENS_CORRECTION_POLY_CENTER), 0);
    EXPECT_EQ(pipe().TakeLensRefusal(), "");
    EXPECT_EQ(pipe().GetState(LENS_CORRECTION_CENTER_X), 140);
    EXPECT_EQ(pipe().GetState(LENS_CORRECTION_CENTER_Y), 100);
    ASSERT_EQ(pipe().ActiveTrueBlack(), kFilePedestal);
    const CLensCorrect2 *lc = pipe().SimLensCorrector();
    // the levels reach the working format stretched alike
    ASSERT_GT(lc->m_ChannelPeak[3], 0);
    const double scale = lc->m_ChannelPeak[3] / kFileColours[3].peak;
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(lc->m_ChannelPeak[c] / scale, kFileColours[c].peak, 0.01 * kFileColours[c].peak)
            << kFlatChannelNames[c];
        EXPECT_EQ(lc->m_ChannelPeakPos[c].x, 140) << kFlatChannelNames[c];
        EXPECT_EQ(lc->m_ChannelPeakPos[c].y, 100) << kFlatChannelNames[c];
    }
}

TEST_P(ImageFileFlatField, PolynomialFitUndoesEachColoursShading)
{
    pipe().SetState(LENS_CORRECTION_AUTO_POLY, 1);
    show();
    EXPECT_EQ(pipe().GetState(LENS_CORRECTION_AUTO_POLY), 0);
    EXPECT_EQ(pipe().TakeLensRefusal(), "");
    ASSERT_NE(pipe().SimPolyParams(), nullptr);
    expectGainsUndo(*pipe().SimLensCorrector(), fittedSimSet(pipe()), kFileColours, 0.01);
}

TEST_P(ImageFileFlatField, CurveSearchUndoesEachColoursShading)
{
    pipe().SetState(DETECT_LENS_SHADING_REQ, 1);
    show();
    EXPECT_EQ(pipe().GetState(DETECT_LENS_SHADING_REQ), 0);
    EXPECT_EQ(pipe().TakeLensRefusal(), "");
    const CLensCorrect2 &lc = *pipe().LensCorrector();
    expectGainsUndo(lc, lc.m_PolyParams, kFileColours, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Phases, ImageFileFlatField, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(kFilePhaseNames[info.param]);
                         });

} // namespace
