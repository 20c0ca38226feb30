// Lens-shading calibrations on flat fields that are no Bayer frame straight
// from a sensor: the RGB image of an RGB-output sensor, which the pipeline
// reads through a Bayer copy, and the frame of an image file, which the
// simulated sensor's corrector calibrates. Each flat field has a known
// shading per colour, so the right centre, peaks and gains are known.
#include "pipe_rig.h"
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
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kFlatW = 320, kFlatH = 240;
// The centre search steps 10 pixels across a 320-pixel view.
constexpr int kFlatSearchStep = 10;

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

// The set as fitted and as the simulation then reads it: a simulated
// sensor without registers starts with a block that declares no order, and
// the fit must say at which order it gave the coefficients.
misc_polyparams_t fittedSimSet(const CColorPipe &pipe)
{
    return *pipe.SimPolyParams();
}

// ---- the RGB image of an RGB-output sensor ------------------------------------

// Red, green and blue peak at levels and places of their own; the two greens
// of the Bayer copy are the image's one green.
const FlatColours kRgbColours = {FlatColour{100, 110, 90}, FlatColour{150, 160, 120}, FlatColour{200, 210, 150},
                                 FlatColour{150, 160, 120}};

std::vector<unsigned char> rgbFlatField()
{
    std::vector<unsigned char> rgb(size_t(4) * kFlatW * kFlatH, 0);
    static const int byteOf[3] = {2, 1, 0}; // red, green, blue among the B, G, R bytes
    for (int y = 0; y < kFlatH; ++y)
        for (int x = 0; x < kFlatW; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[4 * (size_t(y) * kFlatW + x) + byteOf[c]] =
                    static_cast<unsigned char>(std::lround(kRgbColours[c].peak * kRgbColours[c].shade(x, y)));
    return rgb;
}

struct RgbPipe : PipeRig {
    explicit RgbPipe(mi_u32 part) : PipeRig(part, kFlatW, kFlatH)
    {
        sensor.image_type = MI_RGB32;
        sensor.pixel_bytes = 4;
        sensor.pixel_bits = 8;
        sensor.buffer_size = static_cast<mi_u32>(4 * kFlatW * kFlatH);
        created();
        rgb = rgbFlatField();
    }
    // The pipeline's call on the RGB image, as the display thread makes it.
    void runRgb() { pipe.LensCorrection(rgb.data(), nullptr, MI_RGB32, &pipe.m_RegList); }
    std::vector<unsigned char> rgb;
};

struct RgbSearchCase {
    const char *name;
    mi_u32 part;
    bool simulated; // the corrector that runs is the simulated sensor's
};

void PrintTo(const RgbSearchCase &c, std::ostream *os)
{
    *os << c.name;
}

class RgbCentreSearch : public ::testing::TestWithParam<RgbSearchCase> {};

// Each colour's brightest level, and where it lies, belong to that colour:
// red 1600 at (110, 90), green 2400 at (160, 120), blue 3200 at (210, 150).
TEST_P(RgbCentreSearch, FindsEachColoursPeakWhereThatColourPeaks)
{
    RgbPipe rig(GetParam().part);
    ASSERT_NE(rig.pipe.NormalizedType(), MI_BAYER_S12);
    rig.pipe.SetState(LENS_CORRECTION_POLY_CENTER, 1);
    rig.runRgb();
    EXPECT_EQ(rig.pipe.GetState(LENS_CORRECTION_POLY_CENTER), 0);
    EXPECT_EQ(rig.pipe.TakeLensRefusal(), "");
    const CLensCorrect2 *lc = GetParam().simulated ? rig.pipe.SimLensCorrector() : rig.pipe.LensCorrector();
    ASSERT_NE(lc, nullptr);
    for (int c = 0; c < 4; ++c) {
        const FlatColour &want = kRgbColours[c];
        EXPECT_NEAR(lc->m_ChannelPeak[c], 16 * want.peak, 0.01 * 16 * want.peak) << kFlatChannelNames[c];
        EXPECT_NEAR(lc->m_ChannelPeakPos[c].x, want.cx, kFlatSearchStep) << kFlatChannelNames[c];
        EXPECT_NEAR(lc->m_ChannelPeakPos[c].y, want.cy, kFlatSearchStep) << kFlatChannelNames[c];
    }
}

INSTANTIATE_TEST_SUITE_P(Cameras, RgbCentreSearch,
                         ::testing::Values(RgbSearchCase{"PlainCamera", 9, false},
                                           RgbSearchCase{"ImageFile", 36, true}),
                         [](const ::testing::TestParamInfo<RgbSearchCase> &info) {
                             return std::string(info.param.name);
                         });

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

// The polynomial fit of an RGB image on an image-file camera: the simulated
// sensor's set takes each colour's own shading.
TEST(RgbLensFit, EachColoursGainUndoesItsOwnShading)
{
    RgbPipe rig(36);
    rig.pipe.SetState(LENS_CORRECTION_AUTO_POLY, 1);
    rig.runRgb();
    EXPECT_EQ(rig.pipe.GetState(LENS_CORRECTION_AUTO_POLY), 0);
    EXPECT_EQ(rig.pipe.TakeLensRefusal(), "");
    ASSERT_NE(rig.pipe.SimPolyParams(), nullptr);
    expectGainsUndo(*rig.pipe.SimLensCorrector(), fittedSimSet(rig.pipe), kRgbColours, 0.02);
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

// The simulated sensor's fit, its radial terms fitted on the frame its new
// set corrects, leaves the camera's own software correction as it was.
TEST_P(ImageFileFlatField, PolynomialFitKeepsTheSoftwareCorrection)
{
    pipe().SetState(DETECT_LENS_SHADING_REQ, 1);
    show();
    ASSERT_EQ(pipe().TakeLensRefusal(), "");
    CLensCorrect2 &lc = *pipe().LensCorrector();
    lc.m_bApga = 1; // the road that simulates the fitted set before the radial fit
    const auto before = std::make_unique<misc_polyparams_t>(lc.m_PolyParams);
    const double norm = lc.m_dPolyNorm;
    pipe().SetState(LENS_CORRECTION_AUTO_POLY, 1);
    show();
    EXPECT_EQ(pipe().TakeLensRefusal(), "");
    EXPECT_EQ(memcmp(before.get(), &lc.m_PolyParams, sizeof *before), 0);
    EXPECT_EQ(lc.m_dPolyNorm, norm);
}

INSTANTIATE_TEST_SUITE_P(Phases, ImageFileFlatField, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(kFilePhaseNames[info.param]);
                         });

} // namespace
