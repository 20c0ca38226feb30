// The statistics-window overlays on small fictional sensors whose registers
// the test writes: each register set of the exposure, white-balance and focus windows
// against the lines it must draw.
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_access.h"
#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "fake_transport.h"
#include "temp_folder.h"
#include "test_camera.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kWindowsW = 64, kWindowsH = 48;
// Register addresses lie far enough apart for blocks of 20 registers.
constexpr size_t kSpacing = 0x40;

// One register of a description: its value and, optionally, its bitfields
// ("NAME=MASK" separated by spaces).
struct Reg {
    // The name must be one the overlays look up, since they choose their register set by which
    // names exist. An empty bitfields string adds no field lines to the description.
    const char *name;
    unsigned value;
    const char *bitfields = "";
};

// A line the overlay must draw: horizontal at `pos` from `a` to before `b`,
// or vertical.
struct Line {
    bool vertical;
    int pos, a, b;
};

// An n x n grid needs n + 1 lines each way: grid(4, 2, 4, 4, 4) has uprights at columns 4, 8, 12,
// 16 and 20, each running from row 2 to before row 18. The order, horizontal then upright for each
// i, matters: where two lines cross, the later one's dash decides the pixel, so it has to match
// the overlay's own drawing order.
std::vector<Line> grid(int x0, int y0, int zw, int zh, int n)
{
    std::vector<Line> lines;
    for (int i = 0; i <= n; ++i) {
        lines.push_back({false, y0 + i * zh, x0, x0 + n * zw});
        lines.push_back({true, x0 + i * zw, y0, y0 + n * zh});
    }
    return lines;
}

// x1 and y1 are exclusive, so the far edges lie on x1 - 1 and y1 - 1. The uprights come last and
// decide the corner pixels.
std::vector<Line> rect(int x0, int y0, int x1, int y1)
{
    return {{false, y0, x0, x1}, {false, y1 - 1, x0, x1}, {true, x0, y0, y1}, {true, x1 - 1, y0, y1}};
}

class Windows : public ::testing::Test {
  protected:
    void TearDown() override
    {
        // cam stays null if a test ends before open() has made the camera. The pipe goes first
        // because it was created from a record that points at this camera and its sensor.
        if (cam) {
            pipe.Destroy();
            _freeSensor(cam);
            free_test_camera(cam);
        }
    }
    // A 64 x 48 sensor read out through a 128 x 96 window (so that sensor
    // coordinates are halved on the image) with the given registers.
    void open(const std::vector<Reg> &regs, unsigned part = 9, unsigned windowWidth = 128)
    {
        // These four take the first addresses, so a test's own registers start at index 4, address
        // 0x3100. End addresses are inclusive: 0 to 127 is 128 columns, 0 to 95 is 96 rows.
        std::vector<Reg> all = {{"X_ADDR_START", 0}, {"X_ADDR_END", windowWidth - 1}, {"Y_ADDR_START", 0},
                                {"Y_ADDR_END", 95}};
        all.insert(all.end(), regs.begin(), regs.end());
        std::string text = "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV0640\"\nWIDTH = 64\nHEIGHT = 48\nIMAGE_TYPE = BAYER\n"
                           "BITS_PER_CLOCK = 10\nCLOCKS_PER_PIXEL = 1\nSHIP_BASE_ADDRESS = 0x20\n[END]\n"
                           "[OPTIONAL]\nREG_ADDR_SIZE = 16\nREG_DATA_SIZE = 16\n[END]\n[REGISTERS]\n";
        for (size_t i = 0; i < all.size(); ++i) {
            char line[200];
            snprintf(line, sizeof line, "%s = {0x%04zX, CORE, 0xFFFF, RW, 0x%04X, \"\", \"\"}\n", all[i].name,
                     0x3000 + kSpacing * i, all[i].value);
            text += line;
            std::string fields = all[i].bitfields;
            // Splits at single spaces: "LEFT=0x00FF TOP=0xFF00" becomes one field line for LEFT
            // with mask 0x00FF and one for TOP with 0xFF00. The last piece has no space after it,
            // so p is set to the end to stop the loop.
            for (size_t p = 0; p < fields.size();) {
                size_t end = fields.find(' ', p);
                std::string f = fields.substr(p, end == std::string::npos ? std::string::npos : end - p);
                size_t eq = f.find('=');
                text += "\t{ " + f.substr(0, eq) + ", " + f.substr(eq + 1) + ", RW, \"\", \"\"}\n";
                p = end == std::string::npos ? fields.size() : end + 1;
            }
        }
        text += "[END]\n";
        cam = make_test_camera();
        // A failed ASSERT returns from open() only, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a half-built camera.
        ASSERT_EQ(mi_ParseSensorFile(cam, folder.write("window.sdat", text).c_str(), nullptr), MI_PARSE_SUCCESS);
        ASSERT_EQ(_init_reg_cache(cam), MI_CAMERA_SUCCESS);
        install_fake_transport(cam, &bus);
        // Replaces whatever type the parsed description led to, and has to be in place before the
        // pipe is created for this sensor.
        cam->sensor->sensor_type = part;
        // The fake device starts with the same values as the description, so a register reads
        // alike from either until a test writes through block().
        for (size_t i = 0; i < all.size(); ++i)
            bus.devices[cam->sensor->ship_addr][0x3000 + kSpacing * static_cast<unsigned>(i)] = all[i].value;
        record.camera = cam;
        record.sensor = cam->sensor;
        ASSERT_TRUE(pipe.Create(&record));
        // The images here are 64 pixels wide; with another output width the overlays would step
        // from row to row differently.
        ASSERT_EQ(pipe.m_nOutWidth, kWindowsW);
    }
    // The k-th register of the block that starts at `name`.
    uint32_t &block(const char *name, int k)
    {
        // Registers of a block follow each other at the sensor's own address increment. The first
        // one must be among those given to open(), since the lookup result is used unchecked; the
        // others need no entry in the description. The reference leads straight into the fake
        // device, so a write is a change on the sensor's side.
        const unsigned step = static_cast<unsigned>(mi_GetSensorAddrIncrement(cam, 0));
        return bus.devices[cam->sensor->ship_addr][mi_FindRegister(cam, name)->reg_addr + step * unsigned(k)];
    }
    std::vector<unsigned> blank() const { return std::vector<unsigned>(size_t(kWindowsW) * kWindowsH, 0x101010); }
    std::vector<unsigned> drawn(void (CColorPipe::*overlay)(unsigned char *))
    {
        std::vector<unsigned> img = blank();
        (pipe.*overlay)(reinterpret_cast<unsigned char *>(img.data()));
        return img;
    }
    // Draws the wanted lines with the pipe's own line functions and its current zoom, so dashes
    // and thickness agree by construction and a comparison tests where the lines are, their colour
    // and their order.
    std::vector<unsigned> expected(const std::vector<Line> &lines, unsigned colour)
    {
        std::vector<unsigned> img = blank();
        auto *bytes = reinterpret_cast<unsigned char *>(img.data());
        for (const Line &l : lines)
            (pipe.*(l.vertical ? &CColorPipe::VerticalLine : &CColorPipe::HorizontalLine))(bytes, l.pos, colour, l.a,
                                                                                        l.b);
        return img;
    }

    TempFolder folder;
    _mi_camera_t *cam = nullptr;
    // The camera is given this object's address, and it is still alive when TearDown() frees the
    // camera, because members are destroyed after that.
    FakeTransport bus;
    _mi_sensorControl_t record{};
    CColorPipe pipe;
};

// An empty list of lines means the overlay must leave the image as it was.
struct WindowCase {
    const char *name;
    std::vector<Reg> regs;
    std::vector<Line> lines;
    unsigned part = 9;
};

void PrintTo(const WindowCase &c, std::ostream *os)
{
    *os << c.name;
}

class AeWindows : public Windows, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(AeWindows, DrawTheGridTheRegistersDescribe)
{
    ASSERT_NO_FATAL_FAILURE(open(GetParam().regs, GetParam().part));
    const std::vector<unsigned> img = drawn(&CColorPipe::AutoExposureOverlay);
    EXPECT_EQ(img, expected(GetParam().lines, 0x77AAFF));
    // Guards the comparison above: if the listed lines all fell outside the image, the expected
    // picture would be blank and would match an overlay that draws nothing.
    EXPECT_EQ(img == blank(), GetParam().lines.empty());
}

const char *const kInitial1[] = {"CAM1_SENSOR_0_AE_INITIAL_WINDOW_XSTART", "CAM1_SENSOR_0_AE_INITIAL_WINDOW_YSTART",
                                 "CAM1_SENSOR_0_AE_INITIAL_WINDOW_XEND", "CAM1_SENSOR_0_AE_INITIAL_WINDOW_YEND"};
const char *const kInitial2[] = {"CAM_STAT_AE_INITIAL_WINDOW_XSTART", "CAM_STAT_AE_INITIAL_WINDOW_YSTART",
                                 "CAM_STAT_AE_INITIAL_WINDOW_XEND", "CAM_STAT_AE_INITIAL_WINDOW_YEND"};

// Initial window: start (8, 4) halves to (4, 2) and the distance of 8 to the end gives 4-pixel
// zones; the weight-table register raises 4 x 4 zones to 5 x 5. Spot: 40 percent of 64 x 48 is 25
// x 19, hence zones of 6 x 4 from (39 / 2, 29 / 2) = (19, 14). In "bounds" a field unit is 4 image
// pixels, and its size spans all four zones. In "zone_fields" the width is stored less one: 1
// means two units, 8 pixels. With the manual luma window's enable bit clear, its X of 9 is ignored
// and 50 x 40 is split in fifths.
INSTANTIATE_TEST_SUITE_P(
    Overlay, AeWindows,
    ::testing::Values(
        WindowCase{"initial_window", {{kInitial1[0], 8}, {kInitial1[1], 4}, {kInitial1[2], 16}, {kInitial1[3], 12}},
                   grid(4, 2, 4, 4, 4)},
        WindowCase{"initial_window_weights",
                   {{kInitial1[0], 8}, {kInitial1[1], 4}, {kInitial1[2], 16}, {kInitial1[3], 12},
                    {"AE_RULE_AE_WEIGHT_TABLE_4_4", 0}},
                   grid(4, 2, 4, 4, 5)},
        WindowCase{"stat_window_cropped",
                   {{kInitial2[0], 2}, {kInitial2[1], 2}, {kInitial2[2], 10}, {kInitial2[3], 8}, {"CAM_CROP_MODE", 1}},
                   grid(2, 2, 8, 6, 5)},
        WindowCase{"stat_window_part75",
                   {{kInitial2[0], 12}, {kInitial2[1], 0}, {kInitial2[2], 23}, {kInitial2[3], 15}, {"CAM_CROP_MODE", 1}},
                   grid(6, 0, 6, 8, 5), 75}, // 8 narrower window: 64 / 120 wide, 48 / 88 high
        WindowCase{"spot", {{"AE_TRACK_SPOT_PERCENTAGE", 40}}, grid(19, 14, 6, 4, 4)},
        WindowCase{"bounds",
                   {{"AE_WINDOW_TOP_LEFT", 0x0101, "LEFT=0x00FF TOP=0xFF00"},
                    {"AE_WINDOW_HEIGHT_WIDTH", 0x0304, "WIDTH=0x00FF HEIGHT=0xFF00"}},
                   grid(4, 4, 4, 3, 4)},
        WindowCase{"zone_fields",
                   {{"AE_ZONE_X", 0x0101, "AE_ZONE_X_START=0x00FF AE_ZONE_X_WIDTH=0xFF00"},
                    {"AE_ZONE_Y", 0x0002, "AE_ZONE_Y_START=0x00FF AE_ZONE_Y_WIDTH=0xFF00"}},
                   grid(4, 8, 8, 4, 4)},
        WindowCase{"zone_registers",
                   {{"AE_ZONE_X_START", 10}, {"AE_ZONE_Y_START", 6}, {"AE_ZONE_WIDTH", 12}, {"AE_ZONE_HEIGHT", 8}},
                   grid(5, 3, 6, 4, 4)},
        WindowCase{"zone_registers_skipping", // skip 2 both ways: the 128 x 96 window reads out 64 x 48
                   {{"AE_ZONE_X_START", 10},
                    {"AE_ZONE_Y_START", 6},
                    {"AE_ZONE_WIDTH", 12},
                    {"AE_ZONE_HEIGHT", 8},
                    {"READ_MODE", 0x0033, "X_ODD_INC=0x000F Y_ODD_INC=0x00F0"}},
                   grid(10, 6, 12, 8, 4),
                   23},
        WindowCase{"luma_zones",
                   {{"LUMAZONESETUP_MANUALLUMASTATWINDOW_X", 9},
                    {"LUMAZONESETUP_MODE", 0, "LUMAZONESETUP_MODE_MANUALSTATWINDOWEN=0x0001"},
                    {"FM_INWID", 50},
                    {"FM_INHGT", 40}},
                   grid(0, 0, 10, 8, 5)},
        WindowCase{"altm_window",
                   {{"CAM_STAT_AE_ALTM_FD_WINDOW_X_OFFSET", 2},
                    {"CAM_STAT_AE_ALTM_FD_WINDOW_Y_OFFSET", 4},
                    {"CAM_STAT_AE_ALTM_FD_WINDOW_WIDTH", 50},
                    {"CAM_STAT_AE_ALTM_FD_WINDOW_HEIGHT", 25}},
                   grid(2, 4, 10, 5, 5)},
        WindowCase{"none", {}, {}}));

class AwbWindows : public Windows, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(AwbWindows, DrawTheRectangleTheRegistersDescribe)
{
    ASSERT_NO_FATAL_FAILURE(open(GetParam().regs, GetParam().part));
    const std::vector<unsigned> img = drawn(&CColorPipe::AWBZoneOverlay);
    EXPECT_EQ(img, expected(GetParam().lines, 0xFFFFFF));
    EXPECT_EQ(img == blank(), GetParam().lines.empty());
}

// Clip ends are taken as image pixels, while clip offsets are halved: 8 and 40 give columns 4 to
// before 24. With the manual window off, the 50 x 40 input less 2 each way is outlined from the
// origin. Fractions are in 256ths: 64 of 256 is column 16 and row 12. Coords count in units of 4
// image pixels, so right 5 is column 20. Sixteenths hold x in the low four bits and y in the next
// four: 0x21 is (4, 6), and a size digit of 1 means two sixteenths, 8 x 6.
INSTANTIATE_TEST_SUITE_P(
    Overlay, AwbWindows,
    ::testing::Values(
        WindowCase{"clip_ends",
                   {{"CAM_STAT_AWB_CLIP_WINDOW_XSTART", 4},
                    {"CAM_STAT_AWB_CLIP_WINDOW_YSTART", 6},
                    {"CAM_STAT_AWB_CLIP_WINDOW_XEND", 40},
                    {"CAM_STAT_AWB_CLIP_WINDOW_YEND", 30}},
                   rect(4, 6, 40, 30)},
        WindowCase{"clip_offsets",
                   {{"CAM_STAT_AWB_CLIP_WINDOW_X_OFFSET", 8},
                    {"CAM_STAT_AWB_CLIP_WINDOW_Y_OFFSET", 4},
                    {"CAM_STAT_AWB_CLIP_WINDOW_WIDTH", 40},
                    {"CAM_STAT_AWB_CLIP_WINDOW_HEIGHT", 30}},
                   rect(4, 2, 24, 17)},
        WindowCase{"manual_off",
                   {{"AWBSTATSETUP_MANUALAWBSTATWINDOW_X", 9},
                    {"AWBSTATSETUP_MODE", 0, "AWBSTATSETUP_MODE_MANUALSTATWINDOWEN=0x0001"},
                    {"FM_INWID", 50},
                    {"FM_INHGT", 40}},
                   rect(0, 0, 48, 38)},
        WindowCase{"fractions",
                   {{"STAT_AWB_WINDOW_POS_X", 64},
                    {"STAT_AWB_WINDOW_POS_Y", 64},
                    {"STAT_AWB_WINDOW_SIZE_X", 128},
                    {"STAT_AWB_WINDOW_SIZE_Y", 128}},
                   rect(16, 12, 48, 36)},
        WindowCase{"coords",
                   {{"RIGHT_LEFT_COORDS_AWB_WINDOW", 0x0501, "LEFT=0x00FF RIGHT=0xFF00"},
                    {"BOTTOM_TOP_COORDS_AWB_WINDOW", 0x0401, "TOP=0x00FF BOTTOM=0xFF00"}},
                   rect(4, 4, 20, 16)},
        WindowCase{"sixteenths", {{"AWB_WINDOW_POS", 0x21}, {"AWB_WINDOW_SIZE", 0x11}}, rect(4, 6, 12, 12)},
        WindowCase{"none", {}, {}}));

class AfWindows : public Windows, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(AfWindows, DrawTheGridTheRegistersDescribe)
{
    ASSERT_NO_FATAL_FAILURE(open(GetParam().regs, GetParam().part));
    const std::vector<unsigned> img = drawn(&CColorPipe::AutoFocusOverlay);
    EXPECT_EQ(img, expected(GetParam().lines, 0xAAFFAA));
    EXPECT_EQ(img == blank(), GetParam().lines.empty());
}

// w and h are the lengths of the lines, wl and hl the extents divided into fifths. Multiplying
// before dividing keeps the rounding from adding up: for 24 the lines fall at 0, 4, 9, 14, 19 and
// 24, where steps of 24 / 5 would end at 20.
std::vector<Line> fifths(int x0, int y0, int w, int h, int wl, int hl)
{
    std::vector<Line> lines;
    for (int i = 0; i <= 5; ++i) {
        lines.push_back({false, y0 + i * hl / 5, x0, x0 + w});
        lines.push_back({true, x0 + i * wl / 5, y0, y0 + h});
    }
    return lines;
}

// Sharpness sizes are stored less one: 127 means 128 of 256, so 32 x 24 pixels. Zoom 50 starts at
// (32, 24) and spans 31 x 23, which puts the last lines on column 63 and row 47, the image's own
// edge; zoom 100 leaves nothing to draw. Zone registers are halved as for exposure.
INSTANTIATE_TEST_SUITE_P(
    Overlay, AfWindows,
    ::testing::Values(WindowCase{"sharpness_window",
                                 {{"STAT_SM_WINDOW_POS_X", 64},
                                  {"STAT_SM_WINDOW_POS_Y", 64},
                                  {"STAT_SM_WINDOW_SIZE_X", 127},
                                  {"STAT_SM_WINDOW_SIZE_Y", 127}},
                                 fifths(16, 12, 32, 24, 32, 24)},
                      WindowCase{"zoom", {{"AFSTATSETUP_WINDOWZOOM", 50}}, fifths(32, 24, 31, 23, 31, 23)},
                      WindowCase{"zoom_full", {{"AFSTATSETUP_WINDOWZOOM", 100}}, {}},
                      WindowCase{"zones",
                                 {{"AF_ZONE_X_START", 4},
                                  {"AF_ZONE_Y_START", 2},
                                  {"AF_ZONE_WIDTH", 8},
                                  {"AF_ZONE_HEIGHT", 6}},
                                 grid(2, 1, 4, 3, 4)},
                      WindowCase{"none", {}, {}}));

TEST_F(Windows, ExclusionWindowIsClippedToTheImage)
{
    // The window would run to column 140 and row 130. The output height of 200 would still contain
    // it, so it is the 48 rows of the image that must limit the drawing. Pixels inside are
    // darkened to half, 0x10 to 0x08 in each channel.
    ASSERT_NO_FATAL_FAILURE(open({{"CAM_STAT_EXCLUDE_WINDOW_X_OFFSET", 40},
          {"CAM_STAT_EXCLUDE_WINDOW_Y_OFFSET", 30},
          {"CAM_STAT_EXCLUDE_WINDOW_WIDTH", 100},
          {"CAM_STAT_EXCLUDE_WINDOW_HEIGHT", 100},
          {"CAM_OUTPUT_WIDTH", kWindowsW},
          {"CAM_OUTPUT_HEIGHT", 200}}));
    std::vector<unsigned> img = drawn(&CColorPipe::ExclusionWindowOverlay);
    for (int y = 0; y < kWindowsH; ++y)
        for (int x = 0; x < kWindowsW; ++x)
            ASSERT_EQ(img[size_t(y) * kWindowsW + x], x >= 40 && y >= 30 ? 0x080808u : 0x101010u) << x << "," << y;
}

TEST_F(Windows, AE350DrawsFiveOfItsSixBoundaries)
{
    ASSERT_NO_FATAL_FAILURE(open({{"X0_SLASH5", 0}}));
    // Six column boundaries followed by six row boundaries, in the order of the register block.
    // Only the first register is in the description, so the rest are written by position.
    const unsigned values[12] = {4, 14, 24, 34, 44, 54, 2, 10, 18, 26, 34, 42};
    for (int i = 0; i < 12; ++i)
        block("X0_SLASH5", i) = values[i];
    std::vector<unsigned> img = drawn(&CColorPipe::AutoExposure350Overlay);
    auto at = [&](int x, int y) { return img[size_t(y) * kWindowsW + x]; };
    for (int k = 0; k < 5; ++k) {
        // Sampled on an even row, and below on an even column, where a dashed line would be black:
        // these boundaries are solid. The mask leaves the top byte out of the comparison.
        EXPECT_EQ(at(int(values[k]), 20) & 0xFFFFFF, 0xFFFFFFu) << k;
        EXPECT_EQ(at(30, int(values[6 + k])) & 0xFFFFFF, 0xFFFFFFu) << k;
    }
    EXPECT_EQ(at(54, 21), 0x101010u); // X5
    EXPECT_EQ(at(31, 42), 0x101010u); // Y5
    EXPECT_EQ(at(4, 1), 0x101010u);   // above Y0
}

TEST_F(Windows, FeaturePointsWithoutBit12AreNotDrawnAndPausedKeepsTheLastOnes)
{
    ASSERT_NO_FATAL_FAILURE(open({{"IS_FEATURE_BLOCK_0_INFO", 0}, {"FEATURE_BLOCK_0_X", 0}, {"FEATURE_BLOCK_0_Y", 0}}));
    const char *info = "IS_FEATURE_BLOCK_0_INFO", *x = "FEATURE_BLOCK_0_X", *y = "FEATURE_BLOCK_0_Y";
    // The second point has every bit below bit 12 set and real coordinates, so the missing bit
    // alone must keep it off the image.
    block(info, 0) = 0x1000, block(x, 0) = 20, block(y, 0) = 20;
    block(info, 1) = 0x0FFF, block(x, 1) = 40, block(y, 1) = 30;
    std::vector<unsigned> img = blank();
    pipe.KedrunOverlay(reinterpret_cast<unsigned char *>(img.data()), false);
    auto at = [&](int x, int y) { return img[size_t(y) * kWindowsW + x]; };
    // The pixel to the right of the point (20, 20); the coordinates are used as image pixels and
    // not halved.
    EXPECT_EQ(at(21, 20), 0x33EE11u);
    EXPECT_EQ(at(41, 30), 0x101010u);
    // Paused, the sensor is not read again.
    block(info, 0) = 0;
    std::vector<unsigned> again = blank();
    // The block's first point is switched off and the image is blank again, so its mark can come
    // only from what the pipe kept from the earlier, unpaused call. That call has to come first.
    pipe.KedrunOverlay(reinterpret_cast<unsigned char *>(again.data()), true);
    EXPECT_EQ(again, img);
}

} // namespace
