// Where a box, a row or a point on the shown image lies in the frames the
// pipeline read: a 48 x 36 frame through each stage that moves pixels, the
// expected places worked out by hand from what each stage does.
#include "colorpipe/view_map.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Both sizes divide by 2 and by 3, so binned pictures come out in whole pixels: 24 x 18 for 2 x 2,
// 48 x 12 for 1 x 3.
constexpr int kW = 48, kH = 36;

// The base of the other builders: all three sizes are equal and no stage is set, so a case differs
// from a plain picture just by what its builder changes.
ViewSteps unmoved()
{
    ViewSteps s;
    s.rawWidth = s.filteredWidth = s.shownWidth = kW;
    s.rawHeight = s.filteredHeight = s.shownHeight = kH;
    return s;
}

// The shown size has to follow the factors, as the map is given both. A shown column x starts at
// source column x * binX: columns 3 to 8 binned by 2 come from 6 to 17, 12 wide.
ViewSteps binned(int x, int y)
{
    ViewSteps s = unmoved();
    s.binX = x, s.binY = y;
    s.shownWidth = kW / x, s.shownHeight = kH / y;
    return s;
}

// The steps to turn can be passed in, which lets a case combine stages. With binning by 2 the
// shown picture is 24 wide, so columns 3 to 8 mirror to 15 to 20 first and then widen to 30 to 41;
// Orientation1Bin2 expects x 30 and width 12.
ViewSteps turned(int orientation, ViewSteps s = unmoved())
{
    s.orientation = orientation;
    return s;
}

// The right camera starts at column 24. With mode 5 and a shift of 2, 1 the left half reads from x
// - 2, y - 1 and the right half from x + 2, y + 1. A box over the seam, or one that would start at
// column -2, has no single source and is refused.
ViewSteps merged(int mode, int sx = 0, int sy = 0)
{
    ViewSteps s = unmoved();
    s.merge = mode, s.shiftX = sx, s.shiftY = sy, s.rightColumn = kW / 2;
    return s;
}

// The crop takes 36 x 28 from the middle, leaving 6 columns and 4 rows on either side. Binning
// comes after it and so is undone before the crop's corner is added: 3 * 2 + 6 is 12, as CropBin2
// expects, not (3 + 6) * 2.
ViewSteps cropped(int binning = 1)
{
    ViewSteps s = unmoved();
    s.cropX = 6, s.cropY = 4;
    s.filteredWidth = 36, s.filteredHeight = 28;
    s.binX = s.binY = binning;
    s.shownWidth = 36 / binning, s.shownHeight = 28 / binning;
    return s;
}

// The fields lie one above the other in the grabbed frame, 18 rows each. For order 1 shown row 5
// comes from 18 + 5 / 2 = 20 and row 4 from row 2; order 2 has the odd rows in the upper half. The
// raw stage comes after this, so there the rows are unchanged.
ViewSteps fields(int order)
{
    ViewSteps s = unmoved();
    s.fieldOrder = order;
    return s;
}

// The grabbed frame holds the two cameras' columns in turn. Shown column 27 is column 3 of the
// second camera, so its pair starts at 6, the same place as for shown column 3; boxes are given in
// whole pairs.
ViewSteps colwise()
{
    ViewSteps s = unmoved();
    s.colwise = 1;
    return s;
}

ViewSteps zoomed()
{
    ViewSteps s = unmoved();
    s.zoom = 2;
    return s;
}

// The picture is already 16 x 12 when filtered, so a place can be followed back to that stage but
// no further.
ViewSteps postview()
{
    ViewSteps s = unmoved();
    s.postview = true;
    s.filteredWidth = s.shownWidth = 16, s.filteredHeight = s.shownHeight = 12;
    return s;
}

// The shift is added to the shown place: 3, 2 comes from 5, 1. A box starting at row 0 would start
// at row -1 and is refused, not cut. The split is at 48, past the last column.
ViewSteps stabilised()
{
    ViewSteps s = unmoved();
    s.dvsX = 2, s.dvsY = -1, s.dvsSplit = kW;
    return s;
}

// One row serves both tests below, forwards and back. Where ok is false the four place values are
// not looked at.
struct MapCase {
    const char *name;
    ViewSteps steps;
    int x0, y0, x1, y1; // the shown box, inclusive; a point when both corners are one
    FrameStage stage;
    bool ok;
    int x, y, w, h; // the place in that frame
};

// GoogleTest finds this by the argument's type and prints the name in failures instead of the raw
// bytes of the struct.
void PrintTo(const MapCase &c, std::ostream *os)
{
    *os << c.name;
}

constexpr FrameStage kGrabbed = FrameStage::Grabbed, kRaw = FrameStage::Raw, kFiltered = FrameStage::Filtered;

const MapCase kCases[] = {
    {"None", unmoved(), 3, 2, 8, 5, kGrabbed, true, 3, 2, 6, 4},
    {"NoneCutByTheEdge", unmoved(), 40, 30, 60, 50, kGrabbed, true, 40, 30, 8, 6},
    {"NoneCornersReversed", unmoved(), 8, 5, 3, 2, kGrabbed, true, 3, 2, 6, 4},
    {"Bin2x2", binned(2, 2), 3, 2, 8, 5, kGrabbed, true, 6, 4, 12, 8},
    {"Bin1x3", binned(1, 3), 3, 2, 8, 5, kGrabbed, true, 3, 6, 6, 12},
    {"Bin3x1", binned(3, 1), 3, 2, 8, 5, kGrabbed, true, 9, 2, 18, 4},
    {"Bin2x2Row", binned(2, 2), 0, 7, 23, 7, kRaw, true, 0, 14, 48, 2},
    {"Bin2x2Column", binned(2, 2), 11, 0, 11, 17, kRaw, true, 22, 0, 2, 36},
    {"Bin2x2PointIsTheBlocksFirst", binned(2, 2), 5, 3, 5, 3, kGrabbed, true, 10, 6, 1, 1},
    {"Orientation1", turned(1), 3, 2, 8, 5, kGrabbed, true, 39, 2, 6, 4},
    {"Orientation2", turned(2), 3, 2, 8, 5, kGrabbed, true, 3, 30, 6, 4},
    {"Orientation3", turned(3), 3, 2, 8, 5, kGrabbed, true, 39, 30, 6, 4},
    {"Orientation1Bin2", turned(1, binned(2, 2)), 3, 2, 8, 5, kGrabbed, true, 30, 4, 12, 8},
    {"Merge1Left", merged(1), 3, 2, 8, 5, kGrabbed, true, 3, 2, 6, 4},
    {"Merge1Background", merged(1), 27, 2, 30, 5, kGrabbed, false, 0, 0, 0, 0},
    {"Merge2LeftShowsTheRightCamera", merged(2), 3, 2, 8, 5, kGrabbed, true, 27, 2, 6, 4},
    {"Merge3Mixed", merged(3), 3, 2, 8, 5, kGrabbed, false, 0, 0, 0, 0},
    {"Merge4Mixed", merged(4), 3, 2, 8, 5, kGrabbed, false, 0, 0, 0, 0},
    {"Merge5ShiftedLeft", merged(5, 2, 1), 3, 2, 8, 5, kGrabbed, true, 1, 1, 6, 4},
    {"Merge5ShiftedRight", merged(5, 2, 1), 27, 2, 30, 5, kGrabbed, true, 29, 3, 4, 4},
    {"Merge5BothCameras", merged(5, 2, 1), 20, 2, 27, 5, kGrabbed, false, 0, 0, 0, 0},
    {"Merge5BlackMargin", merged(5, 2, 1), 0, 2, 5, 5, kGrabbed, false, 0, 0, 0, 0},
    {"CropRaw", cropped(), 3, 2, 8, 5, kRaw, true, 9, 6, 6, 4},
    {"CropFiltered", cropped(), 3, 2, 8, 5, kFiltered, true, 3, 2, 6, 4},
    {"CropBin2", cropped(2), 3, 2, 8, 5, kGrabbed, true, 12, 8, 12, 8},
    {"Deinterlace1RawImage", fields(1), 3, 2, 8, 5, kRaw, true, 3, 2, 6, 4},
    {"Deinterlace1OddRow", fields(1), 3, 5, 8, 5, kGrabbed, true, 3, 20, 6, 1},
    {"Deinterlace1EvenRow", fields(1), 3, 4, 8, 4, kGrabbed, true, 3, 2, 6, 1},
    {"Deinterlace1TwoFields", fields(1), 3, 2, 8, 5, kGrabbed, false, 0, 0, 0, 0},
    {"Deinterlace2OddRow", fields(2), 3, 5, 8, 5, kGrabbed, true, 3, 2, 6, 1},
    {"LineDoubled", fields(3), 3, 2, 8, 5, kGrabbed, true, 3, 19, 6, 2},
    {"ColwiseFirstCamera", colwise(), 3, 2, 8, 5, kGrabbed, true, 6, 2, 12, 4},
    {"ColwiseSecondCamera", colwise(), 27, 2, 30, 5, kGrabbed, true, 6, 2, 8, 4},
    {"ColwiseBothCameras", colwise(), 20, 2, 27, 5, kGrabbed, false, 0, 0, 0, 0},
    {"ColwiseRawImage", colwise(), 20, 2, 27, 5, kRaw, true, 20, 2, 8, 4},
    {"ZoomPoint", zoomed(), 5, 3, 5, 3, kGrabbed, true, 6, 2, 1, 1},
    {"ZoomBox", zoomed(), 3, 2, 8, 5, kGrabbed, true, 3, 2, 6, 4},
    {"PostviewFiltered", postview(), 3, 2, 8, 5, kFiltered, true, 3, 2, 6, 4},
    {"PostviewRaw", postview(), 3, 2, 8, 5, kRaw, false, 0, 0, 0, 0},
    {"Stabilised", stabilised(), 3, 2, 8, 5, kGrabbed, true, 5, 1, 6, 4},
    {"StabilisedOffTheFrame", stabilised(), 3, 0, 8, 5, kGrabbed, false, 0, 0, 0, 0},
};

class ViewMapPlaces : public ::testing::TestWithParam<MapCase> {};

} // namespace

TEST_P(ViewMapPlaces, TheShownPlaceLiesWhereTheStagesTookItFrom)
{
    const MapCase &c = GetParam();
    const CViewMap map(c.steps);
    // The two calls differ under binning: a point gives the first pixel of its block, 1 x 1, while
    // a single row asked for as a box comes out two rows high.
    const bool point = c.x0 == c.x1 && c.y0 == c.y1;
    const ViewPlace p = point ? map.Point(c.x0, c.y0, c.stage) : map.Rect(c.x0, c.y0, c.x1, c.y1, c.stage);
    ASSERT_EQ(p.ok, c.ok) << p.why;
    if (!c.ok) {
        EXPECT_NE(std::string(p.why), "") << "a place with no source says why";
        return;
    }
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.w, c.w);
    EXPECT_EQ(p.h, c.h);
}

// The shown box found for a place has that place as its source again.
TEST_P(ViewMapPlaces, ThePlaceIsShownWhereItsSourceIsThatPlace)
{
    const MapCase &c = GetParam();
    if (!c.ok)
        return;
    const CViewMap map(c.steps);
    const ViewPlace place{true, c.x, c.y, c.w, c.h, ""};
    // What Shown returns is not compared with the case's own box, as several boxes can share a
    // source: NoneCutByTheEdge asks for columns 40 to 60 but its source ends at 47. The test holds
    // the result to its source instead.
    const ViewPlace shown = map.Shown(place, c.stage, c.x0, c.y0);
    ASSERT_TRUE(shown.ok);
    // Rect takes inclusive corners, hence the - 1. A place of one pixel goes back through Point,
    // as it would have come from there.
    const ViewPlace back = c.w == 1 && c.h == 1
                               ? map.Point(shown.x, shown.y, c.stage)
                               : map.Rect(shown.x, shown.y, shown.x + shown.w - 1, shown.y + shown.h - 1, c.stage);
    EXPECT_EQ(std::vector<int>({back.x, back.y, back.w, back.h}), std::vector<int>({c.x, c.y, c.w, c.h}))
        << "shown at " << shown.x << "," << shown.y << " " << shown.w << " x " << shown.h;
}

INSTANTIATE_TEST_SUITE_P(Stages, ViewMapPlaces, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MapCase> &info) { return std::string(info.param.name); });

// Before any image was shown a place is where it was given.
TEST(ViewMap, BeforeAnyImageThePlacesAreTheSame)
{
    const CViewMap map;
    // Without steps there is no picture size to cut at, yet the corners are still put in order: 50
    // to 70 inclusive is 21 wide.
    const ViewPlace p = map.Rect(70, 60, 50, 40, FrameStage::Grabbed);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(std::vector<int>({p.x, p.y, p.w, p.h}), std::vector<int>({50, 40, 21, 21}));
    EXPECT_FALSE(map.Moves());
}

TEST(ViewMap, MovesOnlyWithAStageThatMovesThePicture)
{
    EXPECT_FALSE(CViewMap(unmoved()).Moves());
    EXPECT_FALSE(CViewMap(fields(1)).Moves()) << "the raw stages are undone for the raw files themselves";
    for (const ViewSteps &s : {binned(2, 2), turned(1), merged(1), cropped(), stabilised(), postview()})
        EXPECT_TRUE(CViewMap(s).Moves());
}
