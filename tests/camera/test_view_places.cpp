// A place pointed at on the shown image is read there by every consumer,
// whatever the view's stages did to the picture: frames whose every sample
// encodes its sensor position go through binning, orientation and stereo
// merge, and the picture, the cursor's raw readout, the rectangle-only raw
// file, the 48-bit TIFF and the noise runs are checked against the sensor
// pixels under the place shown.
#include "pixel_rig.h"
#include "temp_folder.h"

#include "camera/mouse.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_numtext.h"
#include "imageproc/mipbayersite.h"
#include "imageproc/mipccorrect.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kPlaceW = 16, kPlaceH = 12;

// Each sample's value says where it is on the sensor.
int sensor_code(int x, int y)
{
    return 16 * y + x + 20;
}

struct ShownBox {
    int x0, y0, x1, y1; // inclusive
};

struct PlaceCase {
    const char *name;
    std::vector<std::pair<TState, int>> states;
    ShownBox shown;                // a box on the shown image
    int x, y, w, h;           // the sensor pixels under it
    int cursorX, cursorY;     // a pixel of the shown image
    int sensorX, sensorY;     // the sensor pixel it shows
};

void PrintTo(const PlaceCase &c, std::ostream *os)
{
    *os << c.name;
}

struct PlacedImage {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    static void Image(void *ctx, unsigned char *rgb, int, int width, int height, int stride)
    {
        auto *s = static_cast<PlacedImage *>(ctx);
        s->width = width, s->height = height;
        s->rgb.assign(rgb, rgb + static_cast<size_t>(stride) * height);
    }
    int grey(int x, int y) const { return rgb[4 * (static_cast<size_t>(y) * width + x)]; }
};

std::string read_place_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The signal (second field) of each channel line of a noise results text.
std::vector<double> noise_signals(const std::string &text)
{
    std::vector<double> out;
    size_t at = 0;
    for (int i = 0; i < 2 && at != std::string::npos + 2; ++i)
        at = text.find("\r\n", at) + 2;
    while (at < text.size() && text.compare(at, 6, "Signal") != 0) {
        double signal = -1;
        mi_sscanf(text.c_str() + text.find('\t', at), "%lf", &signal);
        out.push_back(signal);
        at = text.find("\r\n", at) + 2;
    }
    return out;
}

std::string noise_text(CColorPipe &pipe)
{
    std::string text(static_cast<size_t>(pipe.NoiseMeasurementResults(nullptr, 0)) + 1, '\0');
    pipe.NoiseMeasurementResults(text.data(), static_cast<int>(text.size()));
    text.pop_back();
    return text;
}

class PlaceRig {
  public:
    // A Bayer frame of one byte a sample, or a YCbCr one whose lumas say
    // where they are.
    explicit PlaceRig(const PlaceCase &c, bool pureRaw, bool ycbcr = false)
        : rig(ycbcr ? MI_YCBCR : MI_BAYER_8, ycbcr ? 2 : 1, kPlaceW, kPlaceH)
    {
        CColorPipe &pipe = rig.pipe();
        pipe.SetState(PURE_RAW, pureRaw ? 1 : 0);
        pipe.SetState(AUTO_OFFSET, 0);
        for (auto [state, value] : c.states)
            pipe.SetState(state, value);
        for (int y = 0; y < kPlaceH; ++y)
            for (int x = 0; x < kPlaceW; ++x) {
                unsigned char *p = rig.frame() + (ycbcr ? 2 : 1) * (y * kPlaceW + x);
                if (ycbcr)
                    *p++ = 128;
                *p = static_cast<unsigned char>(sensor_code(x, y));
            }
        rig.display().m_pfnImage = PlacedImage::Image;
        rig.display().m_pImageContext = &shown;
        mouse.nMode = 3;
        mouse.bCursorReadout = 1;
        rig.display().m_pMouse = &mouse;
    }
    ~PlaceRig() { rig.display().m_pMouse = nullptr; }
    // A frame shown first, so that the box and cursor are placed on its image.
    void place(const ShownBox &b, int cursorX, int cursorY)
    {
        show();
        std::lock_guard<std::mutex> lock(rig.display().m_MouseLock);
        mouse.x0 = b.x0, mouse.y0 = b.y0, mouse.x1 = b.x1, mouse.y1 = b.y1;
        mouse.nAnchorX = b.x0, mouse.nAnchorY = b.y0;
        mouse.nCursorX = cursorX, mouse.nCursorY = cursorY;
    }
    void show() { ASSERT_NE(rig.display().ColorPipe(rig.frame(), rig.frame_bytes()), nullptr); }
    // A still's display pass and its save with the box, as the capture
    // machine runs them.
    void save(const ShownBox &b, const std::string &folder, std::initializer_list<TState> formats)
    {
        CCapture &c = rig.capture();
        c.InitBuffers();
        ASSERT_NE(c.Color16Image(), nullptr);
        rig.pipe().SetState(CAPTURE_MODE, 4);
        show();
        ASSERT_GE(c.m_nFrameBuffers, 1);
        memcpy(c.m_ppFrames[0], rig.frame(), rig.frame_bytes());
        c.m_nCurrent = 0;
        c.m_nCaptured = 1;
        rig.control().stream_mask = 1;
        for (TState s : {SAVE_RAW, SAVE_TXT, SAVE_24BPP_BMP, SAVE_HEX, SAVE_ITX, SAVE_CCR, SAVE_DXR, SAVE_JPEG,
                         SAVE_RAW_JPEG, SAVE_PNG, SAVE_RAW_PNG, SAVE_DNG, SAVE_48BPP_COLOR_TIFF})
            rig.pipe().SetState(s, 0);
        for (TState s : formats)
            rig.pipe().SetState(s, 1);
        c.m_strCaptureFile = folder + "/snap";
        const tagRECT box{b.x0, b.y0, b.x1 + 1, b.y1 + 1};
        EXPECT_EQ(c.SetSaveSelection(&box), "");
        ASSERT_EQ(c.SaveImage(), 1) << c.m_strSavedFiles.c_str();
    }

    PixelRig rig;
    PlacedImage shown;
    CMouse mouse{};
};

class ViewPlaces : public ::testing::TestWithParam<PlaceCase> {};

const std::vector<std::pair<TState, int>> kPlaceBin2 = {{X_BIN, 2}, {Y_BIN, 2}};

const PlaceCase kPlaceCases[] = {
    {"None", {}, {3, 2, 8, 5}, 3, 2, 6, 4, 5, 3, 5, 3},
    {"Bin2x2", kPlaceBin2, {1, 1, 4, 3}, 2, 2, 8, 6, 5, 3, 10, 6},
    {"Bin1x3", {{X_BIN, 1}, {Y_BIN, 3}}, {3, 1, 8, 2}, 3, 3, 6, 6, 5, 3, 5, 9},
    {"Bin3x1", {{X_BIN, 3}, {Y_BIN, 1}}, {1, 2, 3, 5}, 3, 2, 9, 4, 4, 3, 12, 3},
    {"Orientation1", {{ORIENTATION, 1}}, {3, 2, 8, 5}, 7, 2, 6, 4, 5, 3, 10, 3},
    {"Orientation2", {{ORIENTATION, 2}}, {3, 2, 8, 5}, 3, 6, 6, 4, 5, 3, 5, 8},
    {"Orientation3", {{ORIENTATION, 3}}, {3, 2, 8, 5}, 7, 6, 6, 4, 5, 3, 10, 8},
    {"Bin2Orientation3", {{X_BIN, 2}, {Y_BIN, 2}, {ORIENTATION, 3}}, {1, 1, 4, 3}, 6, 4, 8, 6, 5, 3, 4, 4},
    {"StereoMerge2", {{STEREO_MERGE, 2}}, {2, 2, 5, 5}, 10, 2, 4, 4, 3, 3, 11, 3},
    {"StereoMerge5Shifted", {{STEREO_MERGE, 5}, {STEREO_SHIFT_X, 1}, {STEREO_SHIFT_Y, 1}}, {2, 2, 5, 5}, 1, 1, 4, 4,
     11, 4, 12, 5},
};

} // namespace

// The map the pipeline publishes says where the picture came from: every
// shown pixel with a source is the mean of the sensor pixels it names.
TEST_P(ViewPlaces, ThePictureIsMadeOfThePixelsTheMapNames)
{
    const PlaceCase &c = GetParam();
    PlaceRig v(c, true);
    v.mouse.nMode = 0; // nothing drawn over the picture
    ASSERT_NO_FATAL_FAILURE(v.show());
    const CViewMap map = v.rig.pipe().ViewMap();
    int sourced = 0;
    for (int y = 0; y < v.shown.height; ++y)
        for (int x = 0; x < v.shown.width; ++x) {
            const ViewPlace p = map.Rect(x, y, x, y, FrameStage::Grabbed);
            if (!p.ok)
                continue;
            int sum = 0;
            for (int r = p.y; r < p.y + p.h; ++r)
                for (int k = p.x; k < p.x + p.w; ++k)
                    sum += sensor_code(k, r);
            ASSERT_EQ(v.shown.grey(x, y), sum / (p.w * p.h)) << "shown " << x << "," << y;
            ++sourced;
        }
    EXPECT_GE(sourced, v.shown.width * v.shown.height / 2);
}

TEST_P(ViewPlaces, TheCursorReadsTheRawPixelShown)
{
    const PlaceCase &c = GetParam();
    PlaceRig v(c, true);
    ASSERT_NO_FATAL_FAILURE(v.place(c.shown, c.cursorX, c.cursorY));
    ASSERT_NO_FATAL_FAILURE(v.show());
    EXPECT_EQ(v.mouse.nRawType, MI_BAYER_8);
    EXPECT_EQ(v.mouse.nRaw, sensor_code(c.sensorX, c.sensorY));
}

// The rectangle-only RAW file holds the sensor pixels under the box; the
// 48-bit TIFF, made before the stages that move the picture, is cut there.
TEST_P(ViewPlaces, TheRectangleOnlyRawFileAndTheWideTiffHoldTheBoxShown)
{
    const PlaceCase &c = GetParam();
    PlaceRig v(c, false);
    TempFolder dir;
    ASSERT_NO_FATAL_FAILURE(v.place(c.shown, c.cursorX, c.cursorY));
    ASSERT_NO_FATAL_FAILURE(v.save(c.shown, dir.path(), {SAVE_RAW, SAVE_TXT, SAVE_48BPP_COLOR_TIFF, SAVE_24BPP_BMP}));
    std::string want;
    for (int y = c.y; y < c.y + c.h; ++y)
        for (int x = c.x; x < c.x + c.w; ++x)
            want += static_cast<char>(sensor_code(x, y));
    EXPECT_EQ(read_place_file(dir.path() + "/snap0000.raw"), want) << v.rig.capture().m_strSavedFiles.c_str();
    // The side file names the mosaic's phase at the box's first sensor pixel.
    static const char *const kPhases[] = {"GRBG", "RGGB", "BGGR", "GBRG"};
    const std::string phase = kPhases[mip_phaseAt(v.rig.pipe().BayerPhaseInForce(), c.x, c.y)];
    const std::string info = read_place_file(dir.path() + "/snap0000_info.txt");
    EXPECT_NE(info.find("Subformat      = " + phase + "\n"), std::string::npos);
    // The sensor's region is the RAW file's size; the BMP holds the box of
    // the shown image, at its own size.
    const auto sizes = [](int w, int h) {
        return "//\tWidth          = " + std::to_string(w) + "\n//\tHeight         = " + std::to_string(h) + "\n";
    };
    EXPECT_NE(info.find("//  Sensor info:\n" + sizes(c.w, c.h)), std::string::npos) << info;
    EXPECT_NE(info.find("(24-bit windows bitmap file):\n" +
                        sizes(c.shown.x1 - c.shown.x0 + 1, c.shown.y1 - c.shown.y0 + 1)),
              std::string::npos)
        << info;

    TIFF *tif = TIFFOpen((dir.path() + "/snap0000.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint16_t> row(static_cast<size_t>(TIFFScanlineSize(tif)) / 2 + 1);
    bool read = TIFFReadScanline(tif, row.data(), 0) == 1;
    TIFFClose(tif);
    ASSERT_TRUE(read);
    ASSERT_EQ(w, static_cast<uint32_t>(c.w));
    ASSERT_EQ(h, static_cast<uint32_t>(c.h));
    const CCapture &cap = v.rig.capture();
    const unsigned short *from = cap.m_pColor16 + 3 * (static_cast<size_t>(c.y) * kPlaceW + c.x);
    EXPECT_EQ(std::vector<uint16_t>(row.begin(), row.begin() + 3 * c.w),
              std::vector<uint16_t>(from, from + 3 * c.w));
}

INSTANTIATE_TEST_SUITE_P(Transforms, ViewPlaces, ::testing::ValuesIn(kPlaceCases),
                         [](const ::testing::TestParamInfo<PlaceCase> &info) { return std::string(info.param.name); });

namespace {

// A noise run over the Bin 2 case's box: its image type, and whether the
// raw bytes are shown as grey.
struct NoiseRun {
    int type;
    bool pureRaw;
    const char *name;
};

void PrintTo(const NoiseRun &r, std::ostream *os)
{
    *os << r.name;
}

class ViewPlacesNoise : public ::testing::TestWithParam<NoiseRun> {};

} // namespace

// A run on the RGB image measures the box of that image, though each frame
// reaches the raw call first, at the raw size; a run on the raw image
// measures where the box lies in it, so the four channels' signals average
// the sensor pixels under the box.
TEST_P(ViewPlacesNoise, TheRunAtBin2MeasuresThePlaceShown)
{
    const NoiseRun run = GetParam();
    const PlaceCase c = kPlaceCases[1];
    PlaceRig v(c, run.pureRaw);
    CColorPipe &pipe = v.rig.pipe();
    ASSERT_NO_FATAL_FAILURE(v.place(c.shown, 0, 0));
    const bool rgb = run.type == 2;
    const int x0 = rgb ? c.shown.x0 : c.x, y0 = rgb ? c.shown.y0 : c.y;
    const int x1 = rgb ? c.shown.x1 : c.x + c.w - 1, y1 = rgb ? c.shown.y1 : c.y + c.h - 1;
    long long sum = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            sum += rgb ? v.shown.grey(x, y) : sensor_code(x, y);
    const double mean = static_cast<double>(sum) / ((x1 - x0 + 1) * (y1 - y0 + 1));
    pipe.SetState(NOISE_IMAGE_TYPE, run.type);
    pipe.SetState(NOISE_FRAMES, 3);
    pipe.SetState(BEGIN_NOISE_MEASUREMENT, 1);
    for (int i = 0; i < 4; ++i)
        ASSERT_NO_FATAL_FAILURE(v.show());
    const std::string text = noise_text(pipe);
    const std::vector<double> measured = noise_signals(text);
    ASSERT_EQ(measured.size(), rgb ? 3u : 4u) << text;
    double average = 0;
    for (double m : measured)
        average += m / static_cast<double>(measured.size());
    EXPECT_NEAR(average, mean, rgb ? 0.01 : 0.5) << text;
}

INSTANTIATE_TEST_SUITE_P(Images, ViewPlacesNoise,
                         ::testing::Values(NoiseRun{2, true, "Rgb"}, NoiseRun{0, false, "Raw"}),
                         [](const ::testing::TestParamInfo<NoiseRun> &info) { return std::string(info.param.name); });

// De-interlaced, each shown row comes from one field: the cursor reads the
// grabbed row it shows, a box of one row is saved from that row, and a box
// of rows from both fields has no one place, so the raw file holds the
// whole frame and the list of saved files says why.
TEST(ViewPlacesFields, TheCursorAndTheRawFileReadTheFieldRowShown)
{
    PlaceCase c{"Deinterlace1", {{DEINTERLACE_MODE, 1}}, {2, 5, 7, 5}, 2, 8, 6, 1, 5, 5, 5, 8};
    PlaceRig v(c, false, true);
    TempFolder dir;
    ASSERT_NO_FATAL_FAILURE(v.place(c.shown, c.cursorX, c.cursorY));
    ASSERT_NO_FATAL_FAILURE(v.show());
    EXPECT_EQ(v.mouse.nRawType, MI_YCBCR);
    EXPECT_EQ(v.mouse.nLuma, sensor_code(c.sensorX, c.sensorY));
    ASSERT_NO_FATAL_FAILURE(v.save(c.shown, dir.path(), {SAVE_RAW}));
    std::string want;
    for (int x = c.x; x < c.x + c.w; ++x)
        want += std::string("\x80") + static_cast<char>(sensor_code(x, c.y));
    EXPECT_EQ(read_place_file(dir.path() + "/snap0000.raw"), want);

    const tagRECT twoFields{3, 4, 9, 6};
    EXPECT_EQ(v.rig.capture().SetSaveSelection(&twoFields),
              "The rectangle has no one place in the frame, as its rows come from both fields of the interlaced "
              "frame: the raw files hold the whole frame");
    const tagRECT whole{0, 0, kPlaceW, kPlaceH};
    EXPECT_EQ(std::vector<long>({v.rig.capture().m_rcSave.left, v.rig.capture().m_rcSave.top,
                                 v.rig.capture().m_rcSave.right, v.rig.capture().m_rcSave.bottom}),
              std::vector<long>({whole.left, whole.top, whole.right, whole.bottom}));
}

namespace {

// A view and a box on its shown image over the sensor's right half; read
// at the box's own coordinates, the binned and mirrored views would weigh
// the left half.
struct AwbPlaceCase {
    const char *name;
    std::vector<std::pair<TState, int>> states;
    ShownBox shown;
};

void PrintTo(const AwbPlaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class ViewPlacesWhiteBalance : public ::testing::TestWithParam<AwbPlaceCase> {};

// The two halves of the frame hold the same mosaic one column apart, so
// they differ in colour whatever the sensor's phase.
void paint_halves(PixelRig &rig)
{
    static const unsigned char kQuad[2][2] = {{100, 200}, {50, 100}};
    for (int y = 0; y < kPlaceH; ++y)
        for (int x = 0; x < kPlaceW; ++x)
            rig.frame()[y * kPlaceW + x] = kQuad[y % 2][(x + (x >= kPlaceW / 2 ? 1 : 0)) % 2];
}

// Where the white balance places the colour under the box, with the box
// drawn on the shown image after one frame.
std::pair<double, double> weighed_colour(const AwbPlaceCase &c)
{
    PlaceRig v(PlaceCase{c.name, c.states, c.shown, 0, 0, 0, 0, 0, 0, 0, 0}, false);
    paint_halves(v.rig);
    CMipCCorrect *cc = v.rig.pipe().ColorCorrector();
    if (!cc)
        return {-2000, -2000};
    WeightMap map;
    map.method = 2;
    for (int &cell : map.cells)
        cell = 0x1111;
    map.xShift = 32, map.yShift = 8, map.lumaLow = 0, map.lumaHigh = 255;
    cc->SetWeightMap(&map);
    cc->m_bRoiMap = 1;
    v.place(c.shown, 0, 0);
    v.show();
    double x = -1000, y = -1000;
    cc->GetRoiMapXY(x, y);
    return {x, y};
}

// A box over no one place in the frame, and why.
struct UnplacedCase {
    const char *name;
    std::vector<std::pair<TState, int>> states;
    ShownBox shown;
    const char *why;
};

void PrintTo(const UnplacedCase &c, std::ostream *os)
{
    *os << c.name;
}

class ViewPlacesUnplaced : public ::testing::TestWithParam<UnplacedCase> {};

} // namespace

// A box over no one place is told, and the raw files hold the whole frame.
TEST_P(ViewPlacesUnplaced, TheRawFilesHoldTheWholeFrameAndSayWhy)
{
    const UnplacedCase &u = GetParam();
    PlaceCase c{u.name, u.states, u.shown, 0, 0, kPlaceW, kPlaceH, 0, 0, 0, 0};
    PlaceRig v(c, false);
    v.rig.capture().InitBuffers();
    ASSERT_NO_FATAL_FAILURE(v.place(c.shown, 0, 0));
    const tagRECT box{c.shown.x0, c.shown.y0, c.shown.x1 + 1, c.shown.y1 + 1};
    const std::string told = v.rig.capture().SetSaveSelection(&box);
    EXPECT_EQ(told, std::string("The rectangle has no one place in the frame, as ") + u.why +
                        ": the raw files hold the whole frame");
    EXPECT_EQ(v.rig.capture().m_rcSave.right - v.rig.capture().m_rcSave.left, kPlaceW);
}

// The white balance weighs no other place instead: the whole frame, as
// with no box.
TEST_P(ViewPlacesUnplaced, TheWhiteBalanceWeighsTheWholeFrame)
{
    const UnplacedCase &u = GetParam();
    const auto noBox = weighed_colour({u.name, u.states, {3, 3, 3, 3}});
    ASSERT_EQ(noBox, std::make_pair(-1000.0, -1000.0)) << "no colour placed without a box";
    EXPECT_EQ(weighed_colour({u.name, u.states, u.shown}), noBox);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, ViewPlacesUnplaced,
    ::testing::Values(
        UnplacedCase{"StereoMerge1Background", {{STEREO_MERGE, 1}}, {10, 2, 13, 5},
                     "the stereo merge shows no camera there"},
        UnplacedCase{"StereoMerge3Mixed", {{STEREO_MERGE, 3}}, {2, 2, 5, 5}, "a merged stereo pixel mixes both cameras"},
        UnplacedCase{"StereoMerge5BothCameras", {{STEREO_MERGE, 5}, {STEREO_SHIFT_X, 1}, {STEREO_SHIFT_Y, 1}},
                     {6, 3, 10, 6}, "it spans both cameras of the stereo merge"}),
    [](const ::testing::TestParamInfo<UnplacedCase> &info) { return std::string(info.param.name); });

// The colour the white balance weighs under a box is that of the sensor
// pixels the box shows: it matches a box over the same half of an
// untransformed view, and differs from the other half's.
TEST_P(ViewPlacesWhiteBalance, TheBoxShownWeighsTheSensorHalfUnderIt)
{
    const AwbPlaceCase &c = GetParam();
    const auto right = weighed_colour({"RightHalf", {}, {10, 2, 13, 9}});
    const auto left = weighed_colour({"LeftHalf", {}, {2, 2, 5, 9}});
    ASSERT_NE(right.first, -1000) << "no colour placed for the right half";
    ASSERT_NE(right, left) << "the halves must differ in colour";
    const auto weighed = weighed_colour(c);
    EXPECT_EQ(weighed, right) << "left half at " << left.first << "," << left.second;
}

INSTANTIATE_TEST_SUITE_P(Transforms, ViewPlacesWhiteBalance,
                         ::testing::Values(AwbPlaceCase{"None", {}, {10, 2, 13, 9}},
                                           AwbPlaceCase{"Bin2x2", kPlaceBin2, {5, 1, 6, 4}},
                                           AwbPlaceCase{"Orientation1", {{ORIENTATION, 1}}, {2, 2, 5, 9}}),
                         [](const ::testing::TestParamInfo<AwbPlaceCase> &info) {
                             return std::string(info.param.name);
                         });

namespace {

// A box stored with where it lay on the sensor under one view's states, and
// restored under another's.
struct RestoreCase {
    const char *name;
    std::vector<std::pair<TState, int>> stored, restored;
    ShownBox box; // drawn on the stored view
    bool placed = true; // false: the restored view cannot show that place, so the scaled box stays
    bool otherFrame = false; // the place was stored from a frame of another size
};

void PrintTo(const RestoreCase &c, std::ostream *os)
{
    *os << c.name;
}

class ViewPlacesRestored : public ::testing::TestWithParam<RestoreCase> {};

// Rows 2 to 9 of the frame; columns are not cut, as the demosaic starts
// each row on a 16-byte boundary.
PlaceCase restore_view(const RestoreCase &c, bool stored)
{
    return PlaceCase{c.name, stored ? c.stored : c.restored, c.box, 0, 0, 0, 0, 0, 0, 0, 0};
}

void crop_rows(PixelRig &rig)
{
    const int32_t area[4] = {0, 2, kPlaceW - 1, 9};
    memcpy(rig.control().active_area_rect, area, sizeof area);
}

std::vector<int> corners_of(const CMouse &m)
{
    return {m.x0, m.y0, m.x1, m.y1};
}

const std::vector<std::pair<TState, int>> kNoStates = {};
const std::vector<std::pair<TState, int>> kMerge5Shifted = {{STEREO_MERGE, 5}, {STEREO_SHIFT_X, 1}, {STEREO_SHIFT_Y, 1}};
const std::vector<std::pair<TState, int>> kCropRows = {{ACTIVE_AREA_CROP, 1}};

} // namespace

// The box comes back over the sensor pixels it was stored over, though its
// stored numbers, scaled to the image shown, name other ones; this happens
// once, and a box moved afterwards stays where it was moved.
TEST_P(ViewPlacesRestored, TheBoxComesBackOverTheSensorPixelsItWasStoredOver)
{
    const RestoreCase &c = GetParam();
    MouseSource source;
    CMouse stored{};
    {
        PlaceRig v(restore_view(c, true), false);
        crop_rows(v.rig);
        ASSERT_NO_FATAL_FAILURE(v.place(c.box, 0, 0));
        v.rig.display().MouseConstrain();
        source = v.rig.display().MouseSourceOf();
        stored = v.mouse;
    }
    ASSERT_TRUE(source.Held());
    source.frameWidth += c.otherFrame ? 2 : 0;
    PlaceRig v(restore_view(c, false), false);
    crop_rows(v.rig);
    v.mouse.x0 = stored.x0, v.mouse.y0 = stored.y0, v.mouse.x1 = stored.x1, v.mouse.y1 = stored.y1;
    v.mouse.nWidth = stored.nWidth, v.mouse.nHeight = stored.nHeight;
    v.rig.display().RestoreMouseSource(source);
    ASSERT_NO_FATAL_FAILURE(v.show());
    v.rig.display().MouseConstrain();
    const std::vector<int> scaled = corners_of(v.mouse);
    v.rig.display().PlaceRestoredSource();
    const CMouse &m = v.mouse;
    const ViewPlace p = v.rig.pipe().ViewMap().Rect(m.x0, m.y0, m.x1, m.y1, FrameStage::Grabbed);
    if (c.placed) {
        EXPECT_EQ(std::vector<int>({p.x, p.y, p.x + p.w - 1, p.y + p.h - 1}),
                  std::vector<int>({source.x0, source.y0, source.x1, source.y1}))
            << "shown at " << m.x0 << "," << m.y0 << " - " << m.x1 << "," << m.y1;
    } else {
        EXPECT_EQ(corners_of(m), scaled);
    }
    v.mouse.x0 = v.mouse.x1 = v.mouse.y0 = v.mouse.y1 = 1;
    v.rig.display().PlaceRestoredSource();
    EXPECT_EQ(corners_of(m), std::vector<int>({1, 1, 1, 1})) << "a box moved after it came back";
}

INSTANTIATE_TEST_SUITE_P(
    Views, ViewPlacesRestored,
    ::testing::Values(RestoreCase{"Orientation1ThenNone", {{ORIENTATION, 1}}, kNoStates, {2, 2, 5, 5}},
                      RestoreCase{"Orientation2ThenNone", {{ORIENTATION, 2}}, kNoStates, {2, 2, 5, 5}},
                      RestoreCase{"Orientation3ThenNone", {{ORIENTATION, 3}}, kNoStates, {2, 1, 6, 4}},
                      RestoreCase{"NoneThenOrientation3", kNoStates, {{ORIENTATION, 3}}, {2, 1, 6, 4}},
                      RestoreCase{"StereoMerge5ShiftedThenNone", kMerge5Shifted, kNoStates, {2, 2, 5, 5}},
                      RestoreCase{"NoneThenStereoMerge5Shifted", kNoStates, kMerge5Shifted, {2, 2, 5, 5}},
                      RestoreCase{"StereoMerge2ThenNone", {{STEREO_MERGE, 2}}, kNoStates, {2, 2, 5, 5}},
                      RestoreCase{"NoneThenStereoMerge2", kNoStates, {{STEREO_MERGE, 2}}, {10, 2, 13, 5}},
                      RestoreCase{"CropThenNone", kCropRows, kNoStates, {2, 1, 5, 4}},
                      RestoreCase{"NoneThenCrop", kNoStates, kCropRows, {2, 3, 5, 6}},
                      RestoreCase{"Bin2ThenNone", kPlaceBin2, kNoStates, {1, 1, 4, 3}},
                      RestoreCase{"NoneThenBin2", kNoStates, kPlaceBin2, {2, 2, 9, 7}},
                      RestoreCase{"NoneThenCropHidingIt", kNoStates, kCropRows, {2, 0, 5, 1}, false},
                      RestoreCase{"FromAFrameOfAnotherSize", kNoStates, {{ORIENTATION, 1}}, {2, 2, 5, 5}, false,
                                  true}),
    [](const ::testing::TestParamInfo<RestoreCase> &info) { return std::string(info.param.name); });
