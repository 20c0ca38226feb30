// The mouse selection: fitting the record to the image, the raw value under
// the cursor and the dotted selection drawn into the shown image.
#include "pixel_rig.h"

#include <atomic>
#include <thread>
#include <vector>

// ---- fitting the record -----------------------------------------------------------------

namespace {

struct ConstrainCase {
    const char *name;
    int width, height;
    bool quadrant;
    CMouse before;
    int newWidth, newHeight;
    int x0, y0, x1, y1;
};

void PrintTo(const ConstrainCase &c, std::ostream *os)
{
    *os << c.name;
}

CMouse box(int mode, int x0, int y0, int x1, int y1, int ax, int ay, int line = 0)
{
    CMouse m{};
    m.nMode = mode;
    m.x0 = x0, m.y0 = y0, m.x1 = x1, m.y1 = y1;
    m.nAnchorX = ax, m.nAnchorY = ay;
    m.nLine = line;
    return m;
}

class MouseConstrainCases : public ::testing::TestWithParam<ConstrainCase> {};

} // namespace

TEST_P(MouseConstrainCases, FitsTheRecordToTheImage)
{
    const ConstrainCase &c = GetParam();
    CMouse m = c.before;
    if (c.width > 0)
        m.Constrain(c.width, c.height, false);
    m.Constrain(c.newWidth, c.newHeight, c.quadrant);
    EXPECT_EQ(m.x0, c.x0);
    EXPECT_EQ(m.y0, c.y0);
    EXPECT_EQ(m.x1, c.x1);
    EXPECT_EQ(m.y1, c.y1);
    EXPECT_EQ(m.nWidth, c.newWidth);
    EXPECT_EQ(m.nHeight, c.newHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MouseConstrainCases,
    ::testing::Values(
        ConstrainCase{"ScalesWithTheZoom", 100, 100, false, box(3, 10, 10, 20, 20, 10, 10), 200, 200, 20, 20, 40, 40},
        ConstrainCase{"RoundsToTheNearest", 3, 3, false, box(3, 1, 1, 2, 2, 1, 1), 4, 4, 1, 1, 3, 3},
        ConstrainCase{"ClampsIntoTheImage", 0, 0, false, box(1, -5, 700, 900, -1, 0, 0), 640, 480, 0, 479, 639, 0},
        ConstrainCase{"QuadrantOfTheAnchor", 0, 0, true, box(3, 100, 50, 600, 400, 400, 100), 640, 480, 320, 50, 600,
                      239},
        ConstrainCase{"QuadrantOfOddSizes", 0, 0, true, box(3, 0, 0, 8, 8, 1, 1), 9, 9, 0, 0, 4, 4},
        ConstrainCase{"NoQuadrantForALine", 0, 0, true, box(3, 100, 50, 600, 400, 400, 100, 1), 640, 480, 100, 50, 600,
                      400},
        ConstrainCase{"NoQuadrantWithoutTheRule", 0, 0, false, box(3, 100, 50, 600, 400, 400, 100), 640, 480, 100, 50,
                      600, 400}));

// ---- the raw value under the cursor -----------------------------------------------------------

namespace {

struct CursorCase {
    const char *name;
    int type, pixelBytes;
    uint64_t word;
    int order;
    int raw, luma, chroma1, chroma2, red, green, blue;
};

void PrintTo(const CursorCase &c, std::ostream *os)
{
    *os << c.name;
}

class CursorReadout : public ::testing::TestWithParam<CursorCase> {};

} // namespace

TEST_P(CursorReadout, ReadsTheFrameByImageType)
{
    const CursorCase &c = GetParam();
    PixelRig rig(c.type, c.pixelBytes);
    CMouse m{};
    m.bCursorReadout = 1;
    m.nRaw = m.nLuma = m.nChroma1 = m.nChroma2 = m.nRed = m.nGreen = m.nBlue = -1;
    m.nCursorX = 3; // an odd pixel of the second pixel pair
    m.nCursorY = 1;
    rig.display().m_pMouse = &m;
    rig.pipe().m_nYCbCrOrder = c.order;
    rig.fill(0);
    unsigned char *p = rig.frame() + 7 * c.pixelBytes;
    for (int b = 0; b < c.pixelBytes; ++b)
        p[b] = static_cast<unsigned char>(c.word >> (8 * b));
    if (c.type == MI_YCBCR) // the pair is pixels 6 and 7: four bytes from pixel 6
        for (int b = 0; b < 4; ++b)
            rig.frame()[12 + b] = static_cast<unsigned char>(c.word >> (8 * b));
    rig.display().m_pInput = rig.frame();
    rig.display().m_nInputSize = rig.frame_bytes();
    rig.display().GetCursorRawData(rig.frame());
    EXPECT_EQ(m.nRawType, c.type);
    EXPECT_EQ(m.nRaw, c.raw);
    EXPECT_EQ(m.nLuma, c.luma);
    EXPECT_EQ(m.nChroma1, c.chroma1);
    EXPECT_EQ(m.nChroma2, c.chroma2);
    EXPECT_EQ(m.nRed, c.red);
    EXPECT_EQ(m.nGreen, c.green);
    EXPECT_EQ(m.nBlue, c.blue);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CursorReadout,
    ::testing::Values(CursorCase{"Bayer8", MI_BAYER_8, 1, 0xAB, 0, 0xAB, -1, -1, -1, -1, -1, -1},
                      CursorCase{"Bayer10MaskedToItsDepth", MI_BAYER_10, 2, 0xFFFF, 0, 0x3FF, -1, -1, -1, -1, -1, -1},
                      CursorCase{"Bayer12", MI_BAYER_12, 2, 0x1ABC, 0, 0xABC, -1, -1, -1, -1, -1, -1},
                      CursorCase{"Bayer20", MI_BAYER_20, 4, 0xFFFABCDE, 0, 0xABCDE, -1, -1, -1, -1, -1, -1},
                      CursorCase{"Rgb565", MI_RGB565, 2, (31u << 11) | (7u << 5) | 3u, 0, -1, -1, -1, -1, 31, 7, 3},
                      CursorCase{"Rgb24", MI_RGB24, 3, 0x102030, 0, -1, -1, -1, -1, 0x10, 0x20, 0x30},
                      CursorCase{"YCbCrCbYCrY", MI_YCBCR, 2, 0x44332211, 0, -1, 0x44, 0x11, 0x33, -1, -1, -1},
                      CursorCase{"YCbCrYCrYCb", MI_YCBCR, 2, 0x44332211, 3, -1, 0x33, 0x44, 0x22, -1, -1, -1},
                      CursorCase{"JpegHasNoReadout", MI_JPEG, 1, 0x55, 0, -1, -1, -1, -1, -1, -1, -1}));

TEST(CursorReadoutBounds, ReadsOnlyWithinTheFrameBeingProcessed)
{
    PixelRig rig(MI_BAYER_16, 2);
    CMouse m{};
    m.bCursorReadout = 1;
    m.nCursorX = 3;
    m.nCursorY = 1;
    m.nRaw = -1;
    rig.display().m_pMouse = &m;
    // A frame shorter than the sensor's image: the last pixel is not in it.
    std::vector<unsigned char> shortFrame(rig.frame_bytes() - 1, 0x7F);
    rig.display().m_pInput = shortFrame.data();
    rig.display().m_nInputSize = static_cast<unsigned>(shortFrame.size());
    rig.display().GetCursorRawData(shortFrame.data());
    EXPECT_EQ(m.nRaw, -1);
    rig.display().m_nInputSize = 0;
    rig.display().GetCursorRawData(rig.frame()); // not the frame being processed
    EXPECT_EQ(m.nRaw, -1);
    m.bCursorReadout = 0;
    rig.display().m_pInput = rig.frame();
    rig.display().m_nInputSize = rig.frame_bytes();
    rig.display().GetCursorRawData(rig.frame());
    EXPECT_EQ(m.nRaw, -1) << "the readout is off";
}

// The display thread hands on the output size of each frame its stages
// finish while the view fits the cursor to it on the main thread: the size
// is handed over whole, never read half-written.
TEST(MouseFitting, FitsToTheOutputSizeWhileTheStagesSetIt)
{
    PixelRig rig(MI_BAYER_16, 2, 8, 6);
    rig.pipe().SetState(PURE_RAW, 1);
    CMouse m{};
    m.nMode = 3;
    m.x1 = 7, m.y1 = 5;
    rig.display().m_pMouse = &m;
    // The stages start once the fitting has: optimised, their thousand runs
    // of so small a frame can end before this thread is scheduled at all.
    std::atomic<bool> fitting{false}, done{false};
    std::thread stages([&] {
        while (!fitting)
            std::this_thread::yield();
        for (int i = 0; i < 1000; ++i)
            rig.display().ColorPipe(rig.frame(), rig.frame_bytes());
        done = true;
    });
    int fits = 0;
    do {
        rig.display().MouseConstrain();
        ++fits;
        fitting = true;
    } while (!done);
    stages.join();
    rig.display().MouseConstrain();
    EXPECT_GT(fits, 0);
    EXPECT_EQ(m.nWidth, 8);
    EXPECT_EQ(m.nHeight, 6);
    EXPECT_EQ(m.x1, 7);
    EXPECT_EQ(m.y1, 5);
}

// ---- drawing ---------------------------------------------------------------------------------

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlack = 0xFF000000, kGreen = 0xFF00FF00, kGrey = 0xFF808080;

struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    Canvas(int width, int height) : w(width), h(height), px(static_cast<size_t>(width * height), kGrey) {}
    unsigned char *rgb() { return reinterpret_cast<unsigned char *>(px.data()); }
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y * w + x)]; }
    int count(uint32_t colour) const
    {
        int n = 0;
        for (uint32_t p : px)
            n += p == colour;
        return n;
    }
};

} // namespace

TEST(MouseDrawing, LinesAreDottedRedAndBlackAndOnlyInsideTheImage)
{
    PixelRig rig(MI_BAYER_8, 1, 8, 6);
    Canvas c(8, 6);
    rig.display().MouseHorizontalLine(c.rgb(), 2);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(c.at(x, 2), x & 1 ? kRed : kBlack) << x;
    EXPECT_EQ(c.count(kGrey), 8 * 5);
    Canvas outside(8, 6);
    for (int v : {-1, 6, 100}) {
        rig.display().MouseHorizontalLine(outside.rgb(), v);
        rig.display().MouseVerticalLine(outside.rgb(), v + (v == 6 ? 2 : 0));
    }
    EXPECT_EQ(outside.count(kGrey), 48);
}

TEST(MouseDrawing, LinesAreAsThickAsOneScreenPixel)
{
    PixelRig rig(MI_BAYER_8, 1, 8, 6);
    rig.display().m_nShownWidth = 4; // shown at half size: two image pixels per screen pixel
    Canvas c(8, 6);
    rig.display().MouseVerticalLine(c.rgb(), 3);
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(c.at(2, y), (y / 2) & 1 ? kRed : kBlack) << "rounded down to the thickness, row " << y;
        EXPECT_EQ(c.at(3, y), c.at(2, y));
    }
    EXPECT_EQ(c.count(kGrey), 6 * 6);
}

TEST(MouseDrawing, EventsDrawTheBoxAndTheMagnifierAndReadTheShownColour)
{
    PixelRig rig(MI_BAYER_8, 1, 8, 6);
    CMouse left{}, right{};
    left.nMode = 3;
    left.x0 = 1, left.y0 = 1, left.x1 = 4, left.y1 = 3;
    left.bCursorReadout = 1;
    left.nCursorX = 7, left.nCursorY = 5;
    right.nAnchorX = 5, right.nAnchorY = 0, right.x1 = 8, right.y1 = 3;
    rig.display().m_pMouse = &left;
    rig.display().m_pRightMouse = &right;
    Canvas c(8, 6);
    c.px[5 * 8 + 7] = 0xFF102030;
    rig.display().MouseEvents(c.rgb());
    EXPECT_EQ(left.red, 0x10);
    EXPECT_EQ(left.green, 0x20);
    EXPECT_EQ(left.blue, 0x30);
    EXPECT_NE(c.at(1, 2), kGrey) << "left edge";
    EXPECT_NE(c.at(4, 2), kGrey) << "right edge";
    EXPECT_EQ(c.at(2, 2), kGrey) << "inside the box";
    EXPECT_GT(c.count(kGreen), 0) << "the magnifier's frame";
    EXPECT_NE(c.at(7, 2), kGrey) << "the magnifier's right edge is its last column";

    Canvas quiet(8, 6);
    rig.pipe().m_bOneShotOverlay = true;
    rig.display().MouseEvents(quiet.rgb());
    EXPECT_EQ(quiet.count(kGrey), 48) << "nothing drawn under a one-shot overlay";
}
