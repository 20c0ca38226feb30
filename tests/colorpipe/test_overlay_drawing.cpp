// The overlay drawing primitives and the overlays that read no registers,
// on display images the test fills.
#include "pipe_rig.h"

#include "colorpipe/colorpipe.h"
#include "imageproc/mipccorrect.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kW = 64, kH = 48;
constexpr unsigned kBackground = 0x123456;

struct Image {
    std::vector<unsigned> px = std::vector<unsigned>(size_t(kW) * kH, kBackground);
    unsigned char *bytes() { return reinterpret_cast<unsigned char *>(px.data()); }
    unsigned at(int x, int y) const { return px[size_t(y) * kW + x]; }
};

class Drawing : public ::testing::Test {
  protected:
    void SetUp() override { rig.created(); }
    PipeRig rig{9, kW, kH};
    CColorPipe &pipe = rig.pipe;
};

struct LineCase {
    int zoom, y;
    int firstRow, lastRow;
};

class DrawingLines : public Drawing, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DrawingLines, AreAsThickAsTheZoomShrinksAndDashedByColumn)
{
    const LineCase &c = GetParam();
    pipe.SetState(DISPLAY_ZOOM_PERCENT, c.zoom);
    Image img;
    pipe.HorizontalLine(img.bytes(), c.y, 0xFF8000, 3, 20);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool on = y >= c.firstRow && y <= c.lastRow && x >= 3 && x < 20;
            ASSERT_EQ(img.at(x, y), on ? ((x & 1) ? 0xFF8000u : 0u) : kBackground) << x << "," << y;
        }
    // The same line standing upright, dashed by row, to the image's end.
    Image upright;
    pipe.VerticalLine(upright.bytes(), c.y, 0xFF8000, 5, -1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool on = x >= c.firstRow && x <= c.lastRow && y >= 5;
            ASSERT_EQ(upright.at(x, y), on ? ((y & 1) ? 0xFF8000u : 0u) : kBackground) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Overlay, DrawingLines,
                         ::testing::Values(LineCase{25, 10, 8, 11}, LineCase{25, kH - 1, kH - 4, kH - 1},
                                           LineCase{200, 10, 10, 10}, LineCase{100, 0, 0, 0}, LineCase{0, 7, 7, 7},
                                           LineCase{33, 31, 30, 32}));

TEST_F(Drawing, LinesOutsideOrThickerThanTheImageStayInIt)
{
    Image img;
    pipe.HorizontalLine(img.bytes(), -1, 0xFFFFFF, 0, -1);
    pipe.HorizontalLine(img.bytes(), kH, 0xFFFFFF, 0, -1);
    pipe.VerticalLine(img.bytes(), kW, 0xFFFFFF, 0, -1);
    EXPECT_EQ(img.px, Image().px);
    pipe.SetState(DISPLAY_ZOOM_PERCENT, 1); // a hundred pixels thick
    pipe.HorizontalLine(img.bytes(), 20, 0xFFFFFF, 0, -1);
    pipe.VerticalLine(img.bytes(), 20, 0xFFFFFF, 0, -1);
    EXPECT_EQ(img.at(1, 1), 0xFFFFFFu); // the upright line drawn last dashes by row
    EXPECT_EQ(img.at(1, 0), 0u);
    EXPECT_EQ(img.at(kW - 1, kH - 1), 0xFFFFFFu);
}

TEST_F(Drawing, BullsEyeIsBlueAndReachesTheNearestCorner)
{
    Image img;
    pipe.BullsEyeCircle(img.bytes(), 10, 8, 13); // (0, 0) is 12.8 away
    EXPECT_EQ(img.at(0, 0), 0x00007Fu);          // outer ring, half intensity
    EXPECT_EQ(img.at(9, 8), 0x0000FFu);          // a tenth of the radius, full
    EXPECT_EQ(img.at(10, 8), kBackground);       // the pixel after a drawn one
    EXPECT_EQ(img.at(11, 8), 0x0000FFu);
    Image outside;
    pipe.BullsEyeCircle(outside.bytes(), kW, 8, 13);
    pipe.BullsEyeCircle(outside.bytes(), -1, 8, 13);
    EXPECT_EQ(outside.px, Image().px);
}

TEST_F(Drawing, HostZonesShowTheirStatusByColour)
{
    pipe.SetState(COLOR_CORRECTION, 1);
    pipe.SetState(WB_ZONE_OVERLAY, 1);
    CAwbCalc1 &a = *pipe.ColorCorrector()->m_pAwb1;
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
    EXPECT_EQ(img.at(9, 2), 0xFFFFFFu);
    EXPECT_EQ(img.at(12 + 2, 3), 0x00FFFFu);
    EXPECT_EQ(img.at(12 + 2, 2), 0u);
    EXPECT_EQ(img.at(24 + 3, 2), 0xFF00FFu);
    EXPECT_EQ(img.at(36 + 2, 2), 0xFFFF00u);
    EXPECT_EQ(img.at(36 + 2, 9), 0xFFFF00u);
    EXPECT_EQ(img.at(5, 5), 0u);   // inside the outline
    EXPECT_EQ(img.at(1, 1), 0u);   // outside it
    for (int x = 48; x < 60; ++x)
        EXPECT_EQ(img.at(x, 2), 0u);
    // A weight-map estimator in use hides the host zones.
    WeightMap map;
    map.method = 2;
    pipe.ColorCorrector()->SetWeightMap(&map);
    Image again;
    pipe.AWBZoneOverlayBayer(again.bytes());
    EXPECT_EQ(again.px, Image().px);
}

TEST(ArrayImagerOverlay, TintsEachLensByItsFilterButNotItsLastRowAndColumn)
{
    PipeRig rig(105, 8, 4);
    misc_focalPlanes_t &fp = rig.record.focal_planes;
    fp.columns = 2, fp.rows = 1, fp.plane_width = 4, fp.plane_height = 4;
    fp.planes[0].present = fp.planes[1].present = 1;
    rig.created();
    std::vector<unsigned> img(8 * 4, 0x808080);
    img[1] = 0; // black stays black
    rig.pipe.ArrayImagerColormapOverlay(reinterpret_cast<unsigned char *>(img.data()));
    EXPECT_EQ(img[0], 0x408040u); // lens 0: green
    EXPECT_EQ(img[1], 0u);
    EXPECT_EQ(img[3], 0x808080u);          // its last column
    EXPECT_EQ(img[3 * 8 + 0], 0x808080u);  // its last row
    EXPECT_EQ(img[4], 0x404080u);          // lens 1: blue
    PipeRig other(9, 8, 4);
    other.record.focal_planes = fp;
    other.created();
    std::vector<unsigned> untouched(8 * 4, 0x808080);
    other.pipe.ArrayImagerColormapOverlay(reinterpret_cast<unsigned char *>(untouched.data()));
    EXPECT_EQ(untouched, std::vector<unsigned>(8 * 4, 0x808080));
}

} // namespace
