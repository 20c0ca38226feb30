// The overlay drawing primitives and the overlays that read no registers,
// on display images the test fills.
#include "pipe_rig.h"

#include "colorpipe/colorpipe.h"
#include "imageproc/mipccorrect.h"
#include "imageproc/miplenscorrect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kDrawingW = 64, kDrawingH = 48;
// Differs from black and from the line and ring colours expected below, so a pixel left alone can
// be told from the dark half of a dashed line, which is written as 0.
constexpr unsigned kBackground = 0x123456;

// A fresh Image doubles as the reference for "nothing was drawn": tests compare px with that of
// Image(). bytes() is a view of px in the byte form the pipe takes, one unsigned per pixel and no
// padding between rows, and at() does no range check.
struct Image {
    std::vector<unsigned> px = std::vector<unsigned>(size_t(kDrawingW) * kDrawingH, kBackground);
    unsigned char *bytes() { return reinterpret_cast<unsigned char *>(px.data()); }
    unsigned at(int x, int y) const { return px[size_t(y) * kDrawingW + x]; }
};

class Drawing : public ::testing::Test {
  protected:
    void SetUp() override { rig.created(); }
    // Declared ahead of pipe, which refers to a member of it: members are initialised in
    // declaration order, so the rig has to exist first.
    PipeRig rig{9, kDrawingW, kDrawingH};
    CColorPipe &pipe = rig.pipe;
};

// firstRow and lastRow are both inclusive. The upright half of the test reads y, firstRow and
// lastRow as columns.
struct LineCase {
    int zoom, y;
    int firstRow, lastRow;
};

class DrawingLines : public Drawing, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DrawingLines, AreAsThickAsTheZoomShrinksAndDashedByColumn)
{
    const LineCase &c = GetParam();
    // Has to come before the drawing, since the line's thickness follows from the zoom in force at
    // that moment.
    pipe.SetState(DISPLAY_ZOOM_PERCENT, c.zoom);
    Image img;
    pipe.HorizontalLine(img.bytes(), c.y, 0xFF8000, 3, 20);
    for (int y = 0; y < kDrawingH; ++y)
        for (int x = 0; x < kDrawingW; ++x) {
            // The end position is exclusive: with 3 and 20 the last column drawn is 19. Even
            // columns inside the line must be black, not left as background.
            const bool on = y >= c.firstRow && y <= c.lastRow && x >= 3 && x < 20;
            ASSERT_EQ(img.at(x, y), on ? ((x & 1) ? 0xFF8000u : 0u) : kBackground) << x << "," << y;
        }
    // The same line standing upright, dashed by row, to the image's end.
    Image upright;
    pipe.VerticalLine(upright.bytes(), c.y, 0xFF8000, 5, -1);
    for (int y = 0; y < kDrawingH; ++y)
        for (int x = 0; x < kDrawingW; ++x) {
            const bool on = x >= c.firstRow && x <= c.lastRow && y >= 5;
            ASSERT_EQ(upright.at(x, y), on ? ((y & 1) ? 0xFF8000u : 0u) : kBackground) << x << "," << y;
        }
}

// The thickness is 100 / zoom, at least one pixel. Zoom 25 gives four rows, two before y and one
// after it, so y = 10 covers 8 to 11; zoom 33 gives three, 30 to 32 around 31. Zoom 200 and zoom 0
// both give a single row, the latter without a division by zero. On the bottom row the four-row
// line moves up to 44 to 47 and keeps its thickness.
INSTANTIATE_TEST_SUITE_P(Overlay, DrawingLines,
                         ::testing::Values(LineCase{25, 10, 8, 11},
                                           LineCase{25, kDrawingH - 1, kDrawingH - 4, kDrawingH - 1},
                                           LineCase{200, 10, 10, 10}, LineCase{100, 0, 0, 0}, LineCase{0, 7, 7, 7},
                                           LineCase{33, 31, 30, 32}));

TEST_F(Drawing, LinesOutsideOrThickerThanTheImageStayInIt)
{
    Image img;
    // Each position is just off its axis (-1, row 48, column 64), and the line is dropped, not
    // moved to the nearest edge.
    pipe.HorizontalLine(img.bytes(), -1, 0xFFFFFF, 0, -1);
    pipe.HorizontalLine(img.bytes(), kDrawingH, 0xFFFFFF, 0, -1);
    pipe.VerticalLine(img.bytes(), kDrawingW, 0xFFFFFF, 0, -1);
    EXPECT_EQ(img.px, Image().px);
    pipe.SetState(DISPLAY_ZOOM_PERCENT, 1); // a hundred pixels thick
    pipe.HorizontalLine(img.bytes(), 20, 0xFFFFFF, 0, -1);
    pipe.VerticalLine(img.bytes(), 20, 0xFFFFFF, 0, -1);
    EXPECT_EQ(img.at(1, 1), 0xFFFFFFu); // the upright line drawn last dashes by row
    // This pixel shows which line came last: row 0 is even, so the upright line leaves black,
    // while the horizontal one would have left white in the odd column 1.
    EXPECT_EQ(img.at(1, 0), 0u);
    EXPECT_EQ(img.at(kDrawingW - 1, kDrawingH - 1), 0xFFFFFFu);
}

TEST_F(Drawing, BullsEyeIsBlueAndReachesTheNearestCorner)
{
    Image img;
    // The distance of 12.8 rounds to 13, the radius given, which is why the corner belongs to the
    // outer ring.
    pipe.BullsEyeCircle(img.bytes(), 10, 8, 13); // (0, 0) is 12.8 away
    EXPECT_EQ(img.at(0, 0), 0x00007Fu);          // outer ring, half intensity
    EXPECT_EQ(img.at(9, 8), 0x0000FFu);          // a tenth of the radius, full
    EXPECT_EQ(img.at(10, 8), kBackground);       // the pixel after a drawn one
    EXPECT_EQ(img.at(11, 8), 0x0000FFu);
    Image outside;
    // Both centres lie one pixel off the image, at columns 64 and -1. A radius of 13 would reach
    // well inside, yet nothing may be drawn for a centre outside.
    pipe.BullsEyeCircle(outside.bytes(), kDrawingW, 8, 13);
    pipe.BullsEyeCircle(outside.bytes(), -1, 8, 13);
    EXPECT_EQ(outside.px, Image().px);
}

TEST_F(Drawing, HostZonesShowTheirStatusByColour)
{
    pipe.SetState(COLOR_CORRECTION, 1);
    pipe.SetState(WB_ZONE_OVERLAY, 1);
    CAwbCalc1 &a = *pipe.ColorCorrector()->m_pAwb1;
    // Five zones of 12 x 12 pixels in one row: zone i covers columns 12 * i to 12 * i + 11, and
    // columns 60 to 63 belong to none. The zone list assigned below must hold m_nZonesX *
    // m_nZonesY entries.
    a.m_nZonesX = 5, a.m_nZonesY = 1, a.m_nZoneWidth = a.m_nZoneHeight = 12;
    a.m_nLeftMargin = a.m_nTopMargin = 0;
    a.m_Zones.assign(5, AwbZone{});
    for (int i = 0; i < 5; ++i)
        a.m_Zones[size_t(i)].status = i; // the last one unknown
    Image img;
    for (unsigned &p : img.px)
        p = 0;
    pipe.AWBZoneOverlayBayer(img.bytes());
    // zone 0 white, 1 cyan and 2 magenta on odd pixels, 3 yellow, 4 nothing
    EXPECT_EQ(img.at(2, 2), 0xFFFFFFu);
    // The outline sits two pixels inside its 12-pixel zone, so zone 0's runs from 2 to 9 in both
    // directions. That puts (5, 5) within it and (1, 1) outside.
    EXPECT_EQ(img.at(9, 2), 0xFFFFFFu);
    // The lit samples of the dashed zones have an odd x + y, 14 + 3 here and 27 + 2 for magenta,
    // while 14 + 2 is even and reads black.
    EXPECT_EQ(img.at(12 + 2, 3), 0x00FFFFu);
    EXPECT_EQ(img.at(12 + 2, 2), 0u);
    EXPECT_EQ(img.at(24 + 3, 2), 0xFF00FFu);
    EXPECT_EQ(img.at(36 + 2, 2), 0xFFFF00u);
    EXPECT_EQ(img.at(36 + 2, 9), 0xFFFF00u);
    EXPECT_EQ(img.at(5, 5), 0u);   // inside the outline
    EXPECT_EQ(img.at(1, 1), 0u);   // outside it
    // Row 2 is where the top edge of zone 4 would lie, so an outline in some default colour would
    // show up here.
    for (int x = 48; x < 60; ++x)
        EXPECT_EQ(img.at(x, 2), 0u);
    // A weight-map estimator in use hides the host zones.
    WeightMap map;
    map.method = 2;
    // The zones and both states stay as they were, so the untouched image below is due to the
    // weight map alone.
    pipe.ColorCorrector()->SetWeightMap(&map);
    Image again;
    pipe.AWBZoneOverlayBayer(again.bytes());
    EXPECT_EQ(again.px, Image().px);
}

TEST(ArrayImagerOverlay, TintsEachLensByItsFilterButNotItsLastRowAndColumn)
{
    PipeRig rig(105, 8, 4);
    misc_focalPlanes_t &fp = rig.record.focal_planes;
    // Two 4 x 4 lenses side by side fill the 8 x 4 image: lens 0 has columns 0 to 3, lens 1
    // columns 4 to 7. The planes are entered in the record before created() runs.
    fp.columns = 2, fp.rows = 1, fp.plane_width = 4, fp.plane_height = 4;
    fp.planes[0].present = fp.planes[1].present = 1;
    rig.created();
    std::vector<unsigned> img(8 * 4, 0x808080);
    img[1] = 0; // black stays black
    rig.pipe.ArrayImagerColormapOverlay(reinterpret_cast<unsigned char *>(img.data()));
    // The tint halves the channels the filter does not pass and keeps its own: 0x80 becomes 0x40
    // in red and blue, and green stays 0x80.
    EXPECT_EQ(img[0], 0x408040u); // lens 0: green
    EXPECT_EQ(img[1], 0u);
    EXPECT_EQ(img[3], 0x808080u);          // its last column
    EXPECT_EQ(img[3 * 8 + 0], 0x808080u);  // its last row
    EXPECT_EQ(img[4], 0x404080u);          // lens 1: blue
    // The same planes under part 9 in place of 105: focal planes in the record are not enough to
    // get a tint.
    PipeRig other(9, 8, 4);
    other.record.focal_planes = fp;
    other.created();
    std::vector<unsigned> untouched(8 * 4, 0x808080);
    other.pipe.ArrayImagerColormapOverlay(reinterpret_cast<unsigned char *>(untouched.data()));
    EXPECT_EQ(untouched, std::vector<unsigned>(8 * 4, 0x808080));
}

// Every row of column x, every column of row y: dashed in the colour.
void expectUpright(const Image &img, int x, unsigned colour, int y0 = 0, int y1 = kDrawingH)
{
    for (int y = y0; y < y1; ++y)
        ASSERT_EQ(img.at(x, y), (y & 1) ? colour : 0u) << x << "," << y;
}

// Ranges are half open. Where a cross's two lines meet, both helpers check the same pixel, one by
// row parity and one by column parity, so they agree only if x and y are both odd or both even, as
// in (21, 17), (10, 14) and (10, 8). A failed ASSERT leaves the helper but not the test that
// called it.
void expectAcross(const Image &img, int y, unsigned colour, int x0 = 0, int x1 = kDrawingW)
{
    for (int x = x0; x < x1; ++x)
        ASSERT_EQ(img.at(x, y), (x & 1) ? colour : 0u) << x << "," << y;
}

TEST(LensOverlay, CentreCrossIsScaledFromTheCorrectorsSize)
{
    PipeRig rig(9, kDrawingW, kDrawingH);
    // Twice the display in both directions, so a centre given in sensor pixels is halved on the
    // image. Set before created() runs.
    rig.sensor.full_width = 2 * kDrawingW, rig.sensor.full_height = 2 * kDrawingH;
    rig.created();
    CColorPipe &pipe = rig.pipe;
    // Each call starts from a fresh image, so nothing drawn under an earlier state can satisfy a
    // later check.
    auto drawn = [&] {
        Image img;
        pipe.LensCorrectionOverlay(img.bytes());
        return img;
    };
    pipe.LensCorrector()->m_Center[0] = {41, 33}; // (20.5, 16.5) rounds to (21, 17)
    pipe.SetState(LENS_CENTER_OVERLAY, 1);
    const Image own = drawn();
    expectUpright(own, 21, 0xFFFFFF);
    expectAcross(own, 17, 0xFFFFFF);
    // Column 20 and row 16 are where the cross would land if 20.5 and 16.5 were cut off instead of
    // rounded.
    EXPECT_EQ(own.at(20, 1), kBackground);
    EXPECT_EQ(own.at(1, 16), kBackground);
    // While a simulation shades, its corrector's centre is drawn.
    ASSERT_NE(pipe.SimLensCorrector(), nullptr);
    CLensCorrect2 &sim = *pipe.SimLensCorrector();
    // This corrector is half the display's size, so its centre is doubled: 5 * 64 / 32 = 10 and 7
    // * 48 / 24 = 14.
    sim.m_nWidth = kDrawingW / 2, sim.m_nHeight = kDrawingH / 2, sim.m_Center[0] = {5, 7};
    pipe.SetState(LENS_SIM_ENABLE_POLY, 1);
    const Image simulated = drawn();
    expectUpright(simulated, 10, 0xFFFFFF);
    expectAcross(simulated, 14, 0xFFFFFF);
    EXPECT_EQ(simulated.at(21, 1), kBackground);
    // A sub-image, or neither state, draws nothing.
    pipe.SetState(SUBIMAGE, 1);
    EXPECT_EQ(drawn().px, Image().px);
    pipe.SetState(SUBIMAGE, 0);
    // The simulation is still enabled here, which shows that it chooses whose centre is drawn but
    // does not turn the cross on by itself.
    pipe.SetState(LENS_CENTER_OVERLAY, 0);
    EXPECT_EQ(drawn().px, Image().px);
}

TEST(LensOverlay, KneesAreDrawnAcrossTheWholeImage)
{
    PipeRig rig(27, kDrawingW, kDrawingH);
    rig.created();
    CColorPipe &pipe = rig.pipe;
    pipe.SetState(LENS_CORRECTION_OVERLAY, 1);
    Image img;
    pipe.LensCorrectionOverlay(img.bytes());
    int counts[2] = {};
    const int *knees[2] = {pipe.GetLensCorrectionKnees(0, &counts[0]), nullptr};
    // Copied out before the knees of the other axis are fetched, so the check does not depend on
    // the first pointer outliving the second call.
    std::vector<int> columns(knees[0], knees[0] + counts[0]);
    knees[1] = pipe.GetLensCorrectionKnees(1, &counts[1]);
    std::vector<int> rows(knees[1], knees[1] + counts[1]);
    // Without knees the loop below would pass on a blank image.
    ASSERT_GT(columns.size(), 2u);
    ASSERT_GT(rows.size(), 2u);
    for (int y = 0; y < kDrawingH; ++y)
        for (int x = 0; x < kDrawingW; ++x) {
            const bool upright = std::count(columns.begin(), columns.end(), x) > 0;
            const bool across = std::count(rows.begin(), rows.end(), y) > 0;
            // rows are drawn after columns, so a crossing is dashed by column
            const unsigned expected = across ? ((x & 1) ? 0xFFDD55u : 0u)
                                      : upright ? ((y & 1) ? 0xFFDD55u : 0u)
                                                : kBackground;
            ASSERT_EQ(img.at(x, y), expected) << x << "," << y;
        }
    // A polynomial sensor has no knees to draw.
    PipeRig poly(38, kDrawingW, kDrawingH);
    poly.created();
    poly.pipe.SetState(LENS_CORRECTION_OVERLAY, 1);
    Image none;
    poly.pipe.LensCorrectionOverlay(none.bytes());
    EXPECT_EQ(none.px, Image().px);
}

// Bit 0 of flip mirrors the lens layout left to right and bit 1 turns it top to bottom, so with 3
// lens 0 ends up at the bottom right, at (32, 24).
struct ArrayCentreCase {
    const char *name;
    unsigned flip;
    int lens0Left, lens0Top; // where lens 0 sits in the image
};

void PrintTo(const ArrayCentreCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArrayLensCentres : public ::testing::TestWithParam<ArrayCentreCase> {};

// Each present lens gets its own cross inside its own area.
TEST_P(ArrayLensCentres, AreDrawnInsideTheirLens)
{
    const ArrayCentreCase &c = GetParam();
    PipeRig rig(105, kDrawingW, kDrawingH);
    misc_focalPlanes_t &fp = rig.record.focal_planes;
    fp.columns = 2, fp.rows = 2, fp.plane_width = kDrawingW / 2, fp.plane_height = kDrawingH / 2;
    fp.readout_mode = static_cast<uint16_t>(c.flip);
    fp.planes[0].present = 1;
    rig.created();
    CLensCorrect2 &lc = *rig.pipe.LensCorrector();
    ASSERT_EQ(lc.m_nWidth, kDrawingW / 4); // a quarter of the sensor: half a lens
    lc.m_Center[0] = {5, 4};        // (10, 8) in the lens
    lc.m_Center[1] = {3, 3};        // lens 1 is not present
    rig.pipe.SetState(LENS_CORRECTION_OVERLAY, 1);
    rig.pipe.SetState(LENS_CENTER_OVERLAY, 1);
    Image img;
    rig.pipe.LensCorrectionOverlay(img.bytes());
    // A flip moves the lens, while the centre keeps its offset within it: mirrored, the column is
    // 32 + 10 = 42.
    const int x = c.lens0Left + 10, y = c.lens0Top + 8;
    expectUpright(img, x, 0xFFFFFF, c.lens0Top, c.lens0Top + kDrawingH / 2);
    expectAcross(img, y, 0xFFFFFF, c.lens0Left, c.lens0Left + kDrawingW / 2);
    int coloured = 0;
    for (unsigned p : img.px)
        coloured += p == 0xFFFFFF;
    // A lens is 24 rows by 32 columns and every second pixel of a line is white, so the cross has
    // 12 + 16 = 28. The crossing lies at even coordinates and is black, so it is not counted
    // twice. A cross for lens 1, which is absent, would raise the sum.
    EXPECT_EQ(coloured, kDrawingH / 4 + kDrawingW / 4);
}

INSTANTIATE_TEST_SUITE_P(Flips, ArrayLensCentres,
                         ::testing::Values(ArrayCentreCase{"AsIs", 0, 0, 0},
                                           ArrayCentreCase{"Mirrored", 1, kDrawingW / 2, 0},
                                           ArrayCentreCase{"Flipped", 2, 0, kDrawingH / 2},
                                           ArrayCentreCase{"Both", 3, kDrawingW / 2, kDrawingH / 2}));

struct CraCase {
    const char *name;
    CLensPoint centre; // in the sensor's full size, twice the display's
    int x, y;          // the black lines, -1 for none
    int radius;        // the outer ring's
    int corner;        // the nearest corner pixel, which the outer ring takes; -1 for no rings
};

void PrintTo(const CraCase &c, std::ostream *os)
{
    *os << c.name;
}

class CraOverlay : public ::testing::TestWithParam<CraCase> {};

TEST_P(CraOverlay, CrossesAtTheCentreWithRingsToTheNearestCorner)
{
    const CraCase &c = GetParam();
    PipeRig rig(9, kDrawingW, kDrawingH);
    rig.sensor.full_width = 2 * kDrawingW, rig.sensor.full_height = 2 * kDrawingH;
    rig.created();
    rig.pipe.LensCorrector()->m_Center[0] = c.centre;
    Image img;
    rig.pipe.CRAToolOverlay(img.bytes());
    // the rings are drawn over the lines; beyond the outer one the lines show
    auto outside = [&](int x, int y) { return std::lround(std::hypot(x - c.x, y - c.y)) > c.radius; };
    // A centre coordinate of -1 means that line is not drawn, and its loop is skipped. When one
    // line is missing, the radius of 0 puts all of the other beyond the rings, so its whole length
    // is checked.
    for (int y = 0; y < kDrawingH && c.x >= 0; ++y) {
        if (outside(c.x, y)) {
            ASSERT_EQ(img.at(c.x, y), 0u) << y;
        }
    }
    for (int x = 0; x < kDrawingW && c.y >= 0; ++x) {
        if (outside(x, c.y)) {
            ASSERT_EQ(img.at(x, c.y), 0u) << x;
        }
    }
    const int corners[4][2] = {{0, 0}, {kDrawingW - 1, 0}, {0, kDrawingH - 1}, {kDrawingW - 1, kDrawingH - 1}};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(img.at(corners[k][0], corners[k][1]), k == c.corner ? 0x00007Fu : kBackground) << k;
    if (c.x < 0 && c.y < 0) {
        EXPECT_EQ(img.px, Image().px);
    }
}

// Centres are halved and cut off, not rounded: 33 gives row 16. From (20, 16) the nearest corner
// is 25.6 away, radius 26; from (48, 36) the corner (63, 47) is 18.6 away, radius 19. A column of
// 500 is off the image, which drops that line and the rings but keeps row 16. The last case uses
// values that would overflow 32 bits if multiplied by the display size.
INSTANTIATE_TEST_SUITE_P(Centres, CraOverlay,
                         ::testing::Values(CraCase{"NearTopLeft", {40, 33}, 20, 16, 26, 0},
                                           CraCase{"NearBottomRight", {96, 72}, 48, 36, 19, 3},
                                           CraCase{"OffTheImage", {1000, 33}, -1, 16, 0, -1},
                                           CraCase{"FarOffTheImage", {-2000000000, 2000000000}, -1, -1, 0, -1}));

} // namespace
