// Every image type a camera delivers, saved by a still and by SAVE_IMAGE in
// every raw format. A format that takes the type holds the frame: the DNG
// as dcraw reads it, the raw PNG as libpng does, and SAVE_IMAGE's file is
// the still's; each opens again in the image-file camera, beside the still's
// description, as the frame. A format that does not take it is named with
// its reason in the list of saved files, and SAVE_IMAGE refuses it.
#include "dcraw_rig.h"
#include "pipe_rig.h"
#include "raw_file_rig.h"

#include "image_fixtures.h"
#include "rgb_files.h"
#include "temp_folder.h"

#include "camera/image_types.h"
#include "camera/sensor_state.h"
#include "colorpipe/capture.h"
#include "colorpipe/image_writers.h"
#include "colorpipe/mi_writerawimage.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reason.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// dcraw reads no side shorter than 22 pixels.
constexpr int kWalkWidth = 24, kWalkHeight = 22;

struct WalkFormat {
    const char *still;     // the still's file: snap0000 and this
    const char *saveImage; // SAVE_IMAGE's name
    TState state;
};

const WalkFormat kWalkFormats[] = {{".raw", "w.raw", SAVE_RAW},        {".tab", "w.txt", SAVE_HEX},
                                   {".itx", "w.itx", SAVE_ITX},        {".ccr", "w.ccr", SAVE_CCR},
                                   {".dxr", "w.dxr", SAVE_DXR},        {".dng", "w.dng", SAVE_DNG},
                                   {"_raw.png", "w.png", SAVE_RAW_PNG}};

// The single-plane mosaics CCR and DXR hold.
bool walk_ccr_takes(int type)
{
    for (int t : {MI_BAYER_6, MI_BAYER_8, MI_BAYER_8_ZOOM, MI_BAYER_10, MI_BAYER_10_ZOOM, MI_BAYER_10_IHDR, MI_BAYER_12,
                  MI_BAYER_12_HDR, MI_BAYER_14, MI_BAYER_14_HDR, MI_BAYER_16, MI_BAYER_20})
        if (t == type)
            return true;
    return false;
}

// The unsigned mosaics of up to 16 bits a sample.
bool walk_dng_takes(int type, int bits)
{
    return mi_IsBayerImageType(type) && bits <= 16 && type != MI_BAYER_S12 && type != MI_BAYER_S24;
}

bool walk_takes(const WalkFormat &f, int type, int bits)
{
    const std::string ext = f.still;
    if (ext == ".ccr" || ext == ".dxr")
        return walk_ccr_takes(type);
    if (ext == ".dng" || ext == "_raw.png")
        return walk_dng_takes(type, bits);
    return true;
}

// The kind a description names the type by: HDR, stereo and zoomed mosaics
// by their depth alone; a signed mosaic's files say it is signed.
int walk_plays_as(int type)
{
    switch (type) {
    case MI_BAYER_8_ZOOM:
        return MI_BAYER_8;
    case MI_BAYER_10_ZOOM:
    case MI_BAYER_10_IHDR:
        return MI_BAYER_10;
    case MI_BAYER_12_HDR:
        return MI_BAYER_12;
    case MI_BAYER_14_HDR:
        return MI_BAYER_14;
    case MI_BAYER_STEREO:
        return MI_BAYER_16;
    default:
        return type;
    }
}

struct WalkFrame {
    int type = 0, bits = 0, bytes = 0; // bits and bytes a pixel
    std::vector<uint8_t> buffer;       // the grab buffer
    unsigned delivered = 0;            // bytes the camera filled
};

// A camera's JPEG stream of a smooth picture.
std::vector<uint8_t> walk_jpeg(const TempFolder &dir)
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < kWalkHeight; ++y)
        for (int x = 0; x < kWalkWidth; ++x)
            rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 11), 90});
    const std::string path = dir.path() + "/camera.jpg";
    EXPECT_EQ(CreateJpegFile(path.c_str(), 90, rgb.data(), kWalkWidth, kWalkHeight, 2), 0);
    const std::string stream = read_file(path);
    return std::vector<uint8_t>(stream.begin(), stream.end());
}

struct Delivered {
    int type, bitsPerClock, clocksPerPixel;
};

// The port format each type comes in from the board's families (bits a
// clock, clocks a pixel), and from the image-file camera and the pipeline
// for the types no port carries. Written out here, not taken from the
// image-type table, so that a table row that is not what a camera sends is
// seen: a progressive-Bayer pixel is 8 bits in 2 clocks.
const Delivered kDelivered[] = {
    {MI_BAYER_8, 8, 1},       {MI_BAYER_10, 10, 1},      {MI_BAYER_8_ZOOM, 8, 1},     {MI_BAYER_10_ZOOM, 10, 1},
    {MI_YCBCR, 8, 2},         {MI_RGB565, 8, 2},         {MI_RGB555, 8, 2},           {MI_RGB444X, 8, 2},
    {MI_RGBX444, 8, 2},       {MI_RGB24, 8, 3},          {MI_RGB32, 8, 4},            {MI_BAYER_12, 12, 1},
    {MI_BAYER_S12, 12, 1},    {MI_RGB48, 16, 3},         {MI_JPEG, 8, 2},             {MI_BAYER_STEREO, 16, 1},
    {MI_BGRG, 8, 2},          {MI_YUV420, 8, 2},         {MI_BAYER_14, 14, 1},        {MI_BAYER_12_HDR, 12, 1},
    {MI_BAYER_14_HDR, 14, 1}, {MI_BAYER_20, 10, 2},      {MI_RGB332, 8, 1},           {MI_M420, 8, 2},
    {MI_BAYER_10_IHDR, 10, 1}, {MI_BAYER_16, 16, 1},     {MI_YCBCR_10, 10, 2},        {MI_BAYER_6, 6, 1},
    {MI_Y400, 8, 1},          {MI_RGB555L, 8, 2},        {MI_RGB555M, 8, 2},          {MI_BAYER_S24, 24, 1},
};

// Bits and bytes of a pixel as the port carries it: bytes a clock are the
// bits' whole bytes, 4 above 16 bits.
bool delivered(int type, int &bits, int &bytes)
{
    for (const Delivered &d : kDelivered)
        if (d.type == type) {
            bits = d.bitsPerClock * d.clocksPerPixel;
            bytes = (d.bitsPerClock <= 16 ? (d.bitsPerClock + 7) / 8 : 4) * d.clocksPerPixel;
            return true;
        }
    return false;
}

bool signed_walk(int type)
{
    return type == MI_BAYER_S12 || type == MI_BAYER_S24;
}

// Mosaic samples run through the codes of their depth, a signed mosaic's
// half of them below zero; other pixels' bytes through every byte value.
WalkFrame walk_frame(int type, const TempFolder &dir)
{
    WalkFrame f;
    EXPECT_TRUE(delivered(type, f.bits, f.bytes)) << type;
    f.type = type;
    const unsigned bits = static_cast<unsigned>(f.bits), bytes = static_cast<unsigned>(f.bytes);
    const size_t pixels = size_t{kWalkWidth} * kWalkHeight;
    if (mi_IsJpegImageType(type)) {
        f.buffer = walk_jpeg(dir);
        f.delivered = static_cast<unsigned>(f.buffer.size());
        f.buffer.resize(2 * pixels + 4096, 0);
        return f;
    }
    const bool halfChroma = type == MI_YUV420 || type == MI_M420;
    f.delivered = halfChroma ? static_cast<unsigned>(Yuv420ImageSize(kWalkWidth, kWalkHeight))
                             : static_cast<unsigned>(pixels * bytes);
    f.buffer.assign(f.delivered, 0);
    if (!mi_IsBayerImageType(type)) {
        for (size_t i = 0; i < f.buffer.size(); ++i)
            f.buffer[i] = static_cast<uint8_t>(i * 37 + 11);
        return f;
    }
    const uint32_t codes = bits >= 32 ? 0 : 1u << bits;
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t v = static_cast<uint32_t>(i * 2654435761u >> 9) % codes;
        if (signed_walk(type))
            v -= codes / 2;
        memcpy(&f.buffer[i * bytes], &v, bytes);
    }
    return f;
}

// A 32-bit colour pixel's fourth byte is no sample.
bool walk_sample_byte(const WalkFrame &f, size_t i)
{
    return f.type != MI_RGB32 || i % 4 != 3;
}

// Where the played bytes first differ from the frame's samples.
std::string walk_difference(const WalkFrame &f, const std::vector<uint8_t> &played)
{
    if (played.size() < f.delivered)
        return "played " + std::to_string(played.size()) + " bytes of " + std::to_string(f.delivered);
    for (size_t i = 0; i < f.delivered; ++i)
        if (walk_sample_byte(f, i) && played[i] != f.buffer[i])
            return "byte " + std::to_string(i) + " is " + std::to_string(played[i]) + ", saved " +
                   std::to_string(f.buffer[i]);
    return "";
}

uint32_t walk_sample(const WalkFrame &f, size_t i)
{
    uint32_t v = 0;
    memcpy(&v, &f.buffer[i * f.bytes], f.bytes);
    return v;
}

// A raw PNG widens a sample of 9 to 15 bits to 16 by repeating its high
// bits in the low ones; bytes are stored as they are.
uint32_t walk_png_value(const WalkFrame &f, size_t i)
{
    const uint32_t v = walk_sample(f, i);
    const int shift = 16 - f.bits;
    return f.bits <= 8 || shift == 0 ? v : v << shift | v >> (f.bits - shift);
}

std::vector<std::string> g_walkMessages;
int walk_message(void *, const char *text, unsigned)
{
    g_walkMessages.emplace_back(text);
    return 1;
}

// A camera of one image type with a still of its walk frame.
class WalkRig {
  protected:
    void prepare(int type)
    {
        g_walkMessages.clear();
        frame = walk_frame(type, dir);
        rig.created();
        rig.sensor.width = rig.sensor.full_width = kWalkWidth;
        rig.sensor.height = rig.sensor.full_height = kWalkHeight;
        rig.sensor.image_type = static_cast<mi_u32>(frame.type);
        rig.sensor.pixel_bits = static_cast<mi_u32>(frame.bits);
        rig.sensor.pixel_bytes = static_cast<mi_u32>(frame.bytes);
        rig.pipe.Update(true);
        state.pCamera = rig.cam;
        state.pSensorControl = &rig.record;
        state.pColorPipe = &rig.pipe;
        state.ErrorMessage = walk_message;
        rig.record.stream_mask = 1;
    }

    // The still's files and their list, in every raw format with the
    // description beside them.
    std::string still(tagRECT box = tagRECT{0, 0, kWalkWidth, kWalkHeight})
    {
        std::string list;
        EXPECT_EQ(snapshot(box, list), 1);
        return list;
    }
    // SaveImage's answer for a still of the walk frame's delivered bytes.
    int snapshot(tagRECT box, std::string &list)
    {
        CCapture c(&state);
        c.m_strCaptureFile = dir.path() + "/snap";
        c.m_ppFrames = static_cast<unsigned char **>(calloc(1, sizeof(unsigned char *)));
        c.m_pnFrameBytes = static_cast<int *>(calloc(1, sizeof(int)));
        c.m_ppFrames[0] = static_cast<unsigned char *>(malloc(frame.buffer.size()));
        memcpy(c.m_ppFrames[0], frame.buffer.data(), frame.buffer.size());
        c.m_pnFrameBytes[0] = static_cast<int>(frame.delivered);
        c.m_nFrameBuffers = 1;
        c.m_nFrameSize = static_cast<int>(frame.buffer.size());
        c.m_nCurrent = 0;
        c.m_nCaptured = 1;
        c.m_rcSave = box;
        rig.pipe.SetState(SAVE_TXT, 1);
        for (const WalkFormat &f : kWalkFormats)
            rig.pipe.SetState(f.state, 1);
        if (holdColour)
            holdColour(c);
        const int answer = c.SaveImage();
        list = std::string(c.m_strSavedFiles);
        return answer;
    }
    int saveImage(const WalkFormat &f)
    {
        return mi_WriteRawImage(f.saveImage, frame.buffer.data(), frame.delivered, kWalkWidth, kWalkHeight, frame.bits,
                                kWalkWidth * frame.bytes, 0, &rig.pipe, saved.path().c_str(), frame.type);
    }
    void expectPlays(const std::string &path)
    {
        mi_clearReason();
        ImageCamera camera(path);
        ASSERT_NE(camera.cam, nullptr) << mi_firstReason();
        EXPECT_EQ(camera.sensor()->image_type, static_cast<mi_u32>(walk_plays_as(frame.type)));
        EXPECT_EQ(camera.sensor()->width, static_cast<mi_u32>(kWalkWidth));
        EXPECT_EQ(camera.sensor()->height, static_cast<mi_u32>(kWalkHeight));
        EXPECT_EQ(camera.sensor()->pixel_bytes, static_cast<mi_u32>(frame.bytes));
        std::vector<uint8_t> played;
        ASSERT_EQ(camera.grab(played), 0);
        EXPECT_EQ(walk_difference(frame, played), "");
    }
    void expectPeerReads(const WalkFormat &f, const std::string &path)
    {
        const size_t pixels = size_t{kWalkWidth} * kWalkHeight;
        if (std::string(f.still) == ".dng") {
            const std::vector<uint16_t> read = dcraw_samples(dir, path, kWalkWidth, kWalkHeight);
            ASSERT_EQ(read.size(), pixels) << "dcraw";
            for (size_t i = 0; i < pixels; ++i)
                ASSERT_EQ(read[i], walk_sample(frame, i)) << "dcraw, sample " << i;
        } else if (std::string(f.still) == "_raw.png") {
            const PngSamples read = read_png_samples(path);
            ASSERT_EQ(read.samples.size(), pixels) << "libpng";
            EXPECT_EQ(read.depth, frame.bits <= 8 ? 8 : 16);
            for (size_t i = 0; i < pixels; ++i)
                ASSERT_EQ(read.samples[i], walk_png_value(frame, i)) << "libpng, sample " << i;
        }
    }

    PipeRig rig{9, kWalkWidth, kWalkHeight};
    std::function<void(CCapture &)> holdColour; // what the capture holds before the save
    CSensorState state{};
    TempFolder dir, saved;
    WalkFrame frame;
};

class EveryTypeEveryWriter : public ::testing::TestWithParam<int>, protected WalkRig {
  protected:
    void SetUp() override { prepare(GetParam()); }
};

TEST_P(EveryTypeEveryWriter, EachFormatHoldsTheFrameOrSaysWhyNot)
{
    const std::string list = still();
    EXPECT_TRUE(g_walkMessages.empty()) << g_walkMessages.front();
    for (const WalkFormat &f : kWalkFormats) {
        SCOPED_TRACE(f.still);
        const std::string name = std::string("snap0000") + f.still, path = dir.path() + "/" + name;
        const int answer = saveImage(f);
        if (!walk_takes(f, frame.type, frame.bits)) {
            EXPECT_NE(list.find(name + " not written: "), std::string::npos) << list;
            EXPECT_FALSE(std::filesystem::exists(path));
            EXPECT_EQ(answer, 5);
            continue;
        }
        EXPECT_NE(list.find(name + "\n"), std::string::npos) << list;
        EXPECT_EQ(answer, 0);
        const std::string other = saved.path() + "/" + f.saveImage;
        if (std::string(f.still) == ".dng") {
            expectPeerReads(f, other);
        } else {
            EXPECT_TRUE(read_file(path) == read_file(other)) << "SAVE_IMAGE's file differs from the still's";
        }
        expectPeerReads(f, path);
        // The camera plays a raw PNG by the PNG's own depth.
        if (std::string(f.still) != "_raw.png")
            expectPlays(path);
    }
}

std::vector<int> walk_types()
{
    std::vector<int> types;
    for (int type = 1; type < MI_NUM_IMAGE_TYPES; ++type)
        // A PNG frame is decoded first (its own test); the speed-tag and
        // rotated JPEG streams are changed before they are saved.
        if (type != MI_PNG && type != MI_JPEG_SPEEDTAGS && type != MI_JPEG_ROT)
            types.push_back(type);
    return types;
}

INSTANTIATE_TEST_SUITE_P(Types, EveryTypeEveryWriter, ::testing::ValuesIn(walk_types()),
                         [](const ::testing::TestParamInfo<int> &info) {
                             char name[16] = "";
                             mi_GetImageTypeStr(info.param, name);
                             std::string out;
                             for (const char *p = name; *p; ++p)
                                 if (isalnum(static_cast<unsigned char>(*p)))
                                     out += *p;
                             return out + "_" + std::to_string(info.param);
                         });

struct SignedFile {
    const char *name;
    bool saveImage; // SAVE_IMAGE's file, with no side file; else the still's
};
const SignedFile kSignedFiles[] = {
    {".raw", false}, {".tab", false}, {".itx", false}, {"w.tab", true}, {"w.itx", true}, {"w.txt", true}};

void PrintTo(const SignedFile &f, std::ostream *os)
{
    *os << (f.saveImage ? "SAVE_IMAGE " : "still ") << f.name;
}

class SignedMosaicFile : public ::testing::TestWithParam<std::tuple<int, SignedFile>>, protected WalkRig {
  protected:
    void SetUp() override { prepare(std::get<0>(GetParam())); }
};

// A signed mosaic's file reopens as that signed mosaic, its negative
// samples with their sign: the still's RAW by its side file, a table by its
// values, an ITX by its header, with or without the still's side file.
TEST_P(SignedMosaicFile, ReopensSignedWithEverySample)
{
    const SignedFile &f = std::get<1>(GetParam());
    bool negative = false;
    for (size_t i = 0; i < size_t{kWalkWidth} * kWalkHeight; ++i)
        negative |= (walk_sample(frame, i) >> (frame.bits > 16 ? 31 : 15)) != 0;
    ASSERT_TRUE(negative) << "the frame holds negative samples";
    std::string path = dir.path() + "/snap0000" + f.name;
    if (f.saveImage) {
        ASSERT_EQ(mi_WriteRawImage(f.name, frame.buffer.data(), frame.delivered, kWalkWidth, kWalkHeight, frame.bits,
                                   kWalkWidth * frame.bytes, 0, &rig.pipe, saved.path().c_str(), frame.type),
                  0);
        path = saved.path() + "/" + f.name;
        ASSERT_EQ(std::filesystem::directory_iterator(saved.path())->path(), path) << "SAVE_IMAGE writes no side file";
    } else {
        still();
        EXPECT_TRUE(g_walkMessages.empty()) << g_walkMessages.front();
    }
    expectPlays(path);
}

INSTANTIATE_TEST_SUITE_P(Files, SignedMosaicFile,
                         ::testing::Combine(::testing::Values(MI_BAYER_S12, MI_BAYER_S24),
                                            ::testing::ValuesIn(kSignedFiles)));

// The bytes of columns [x0, x1) of rows [y0, y1) of a frame of whole bytes
// a pixel.
std::vector<uint8_t> walk_box(const WalkFrame &f, int x0, int x1, int y0, int y1)
{
    std::vector<uint8_t> out;
    for (int y = y0; y < y1; ++y) {
        const size_t row = (static_cast<size_t>(y) * kWalkWidth + x0) * f.bytes;
        out.insert(out.end(), f.buffer.begin() + row, f.buffer.begin() + row + (x1 - x0) * f.bytes);
    }
    return out;
}

// The layouts whose neighbouring pixels share bytes: a YCbCr pair's
// chroma, a progressive-Bayer pair's blue and red.
bool walk_pairs(int type)
{
    return type == MI_YCBCR || type == MI_YCBCR_10 || type == MI_BGRG;
}

struct BoxCase {
    int type;
    int x; // the box's first column, odd or even
};
void PrintTo(const BoxCase &c, std::ostream *os)
{
    *os << "type " << c.type << " from column " << c.x;
}

class SavedBox : public ::testing::TestWithParam<BoxCase>, protected WalkRig {
  protected:
    void SetUp() override { prepare(GetParam().type); }
};

// A box holds whole pixels of the live frame: on a layout whose pixels come
// in pairs it takes the whole pair at either end, and it opens again beside
// its side file as those pixels.
TEST_P(SavedBox, HoldsWholePixelsOfTheLiveFrame)
{
    const BoxCase &c = GetParam();
    const int y = 5, w = 7, h = 4;
    still(tagRECT{c.x, y, c.x + w, y + h});
    EXPECT_TRUE(g_walkMessages.empty()) << g_walkMessages.front();
    const bool pairs = walk_pairs(c.type);
    const int x0 = pairs ? c.x / 2 * 2 : c.x, x1 = pairs ? (c.x + w + 1) / 2 * 2 : c.x + w;
    const std::vector<uint8_t> box = walk_box(frame, x0, x1, y, y + h);
    const std::string path = dir.path() + "/snap0000.raw";
    EXPECT_TRUE(read_file(path) == std::string(box.begin(), box.end())) << "the RAW is not the frame's box";
    mi_clearReason();
    ImageCamera camera(path);
    ASSERT_NE(camera.cam, nullptr) << mi_firstReason();
    EXPECT_EQ(camera.sensor()->width, static_cast<mi_u32>(x1 - x0));
    EXPECT_EQ(camera.sensor()->height, static_cast<mi_u32>(h));
    std::vector<uint8_t> played;
    ASSERT_EQ(camera.grab(played), 0);
    played.resize(std::min(played.size(), box.size()));
    EXPECT_TRUE(played == box) << "the reopened box plays other pixels";
}

std::vector<BoxCase> box_cases()
{
    std::vector<BoxCase> cases;
    for (int type : {MI_YCBCR, MI_YCBCR_10, MI_BGRG, MI_RGB565, MI_RGB555, MI_RGB555L, MI_RGB555M, MI_RGB444X,
                     MI_RGBX444, MI_RGB332, MI_RGB24, MI_RGB32, MI_RGB48})
        for (int x : {3, 4})
            cases.push_back({type, x});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, SavedBox, ::testing::ValuesIn(box_cases()));

struct ThinBox {
    int x, y, w, h;
};
void PrintTo(const ThinBox &b, std::ostream *os)
{
    *os << b.w << " x " << b.h;
}

class ThinSavedBox : public ::testing::TestWithParam<ThinBox>, protected WalkRig {
  protected:
    void SetUp() override { prepare(MI_BAYER_10); }
};

// A box one pixel high or wide is saved in every format that can hold it;
// DXR, which keeps whole 2 x 2 cells, is named with why it was not written,
// and SAVE_IMAGE refuses it too.
TEST_P(ThinSavedBox, EveryFormatHoldsItOrSaysWhyNot)
{
    const ThinBox &b = GetParam();
    const std::string list = still(tagRECT{b.x, b.y, b.x + b.w, b.y + b.h});
    EXPECT_TRUE(g_walkMessages.empty()) << g_walkMessages.front();
    for (const WalkFormat &f : kWalkFormats) {
        SCOPED_TRACE(f.still);
        const std::string name = std::string("snap0000") + f.still, path = dir.path() + "/" + name;
        if (std::string(f.still) == ".dxr") {
            const std::string why =
                "DXR holds whole 2 x 2 cells, and this box is " + std::to_string(b.w) + " x " + std::to_string(b.h);
            EXPECT_NE(list.find(name + " not written: " + why + "\n"), std::string::npos) << list;
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        EXPECT_NE(list.find(name + "\n"), std::string::npos) << list;
        EXPECT_GT(std::filesystem::file_size(path), 0u);
    }
    const std::vector<uint8_t> box = walk_box(frame, b.x, b.x + b.w, b.y, b.y + b.h);
    EXPECT_TRUE(read_file(dir.path() + "/snap0000.raw") == std::string(box.begin(), box.end()));
    EXPECT_EQ(mi_WriteRawImage("thin.dxr", box.data(), static_cast<unsigned>(box.size()), b.w, b.h, frame.bits,
                               b.w * frame.bytes, 0, &rig.pipe, saved.path().c_str(), frame.type),
              5);
    EXPECT_FALSE(std::filesystem::exists(saved.path() + "/thin.dxr"));
}

INSTANTIATE_TEST_SUITE_P(Sides, ThinSavedBox, ::testing::Values(ThinBox{1, 3, 23, 1}, ThinBox{2, 1, 1, 21}));

// A still whose frame holds fewer bytes than its type and size lay out is
// refused with the reason before any writer reads it.
class ShortStill : public ::testing::Test, protected WalkRig {};

TEST_F(ShortStill, IsRefusedBeforeAnyWriterReadsIt)
{
    prepare(MI_BGRG);
    frame.delivered = static_cast<unsigned>(frame.buffer.size() / 2);
    frame.buffer.resize(frame.delivered);
    std::string list;
    EXPECT_EQ(snapshot(tagRECT{0, 0, kWalkWidth, kWalkHeight}, list), 0);
    ASSERT_EQ(g_walkMessages.size(), 1u);
    EXPECT_NE(g_walkMessages[0].find("The still holds 528 bytes where a 24 x 22 Prog. Bayer frame holds 1056"),
              std::string::npos)
        << g_walkMessages[0];
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Saved as it came, a short frame is its RAW file alone: every format that
// reads it as its picture is named with why it was not written.
TEST_F(ShortStill, PureRawKeepsTheBytesAndNamesTheRest)
{
    prepare(MI_BAYER_10);
    frame.delivered = static_cast<unsigned>(frame.buffer.size() / 2);
    frame.buffer.resize(frame.delivered);
    rig.pipe.SetState(PURE_RAW, 1);
    const std::string list = still();
    EXPECT_TRUE(g_walkMessages.empty()) << g_walkMessages.front();
    EXPECT_TRUE(read_file(dir.path() + "/snap0000.raw") == std::string(frame.buffer.begin(), frame.buffer.end()));
    for (const WalkFormat &f : kWalkFormats) {
        if (std::string(f.still) == ".raw")
            continue;
        const std::string name = std::string("snap0000") + f.still;
        EXPECT_NE(list.find(name + " not written: the frame holds 528 bytes, fewer than its 24 x 22 picture's 1056\n"),
                  std::string::npos)
            << list;
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/" + name));
    }
}

// The colour image a capture holds was made of another frame when this one
// is not its picture: no colour file is made of it, and the side file
// describes the RAW file alone.
TEST_F(ShortStill, PureRawWritesNoColourFileOfAnotherFrame)
{
    prepare(MI_BAYER_10);
    frame.delivered = static_cast<unsigned>(frame.buffer.size() / 2);
    frame.buffer.resize(frame.delivered);
    rig.pipe.SetState(PURE_RAW, 1);
    for (TState s : {SAVE_24BPP_BMP, SAVE_PNG, SAVE_JPEG, SAVE_48BPP_COLOR_TIFF, SAVE_RAW_JPEG})
        rig.pipe.SetState(s, 1);
    holdColour = [](CCapture &c) {
        c.m_nColorWidth = kWalkWidth;
        c.m_nColorHeight = kWalkHeight;
        c.m_nColorSize = 4 * kWalkWidth * kWalkHeight;
        c.m_pColor = static_cast<unsigned char *>(malloc(static_cast<size_t>(c.m_nColorSize)));
        memset(c.m_pColor, 0x80, static_cast<size_t>(c.m_nColorSize));
    };
    const std::string list = still();
    EXPECT_TRUE(g_walkMessages.empty()) << g_walkMessages.front();
    for (const char *ext : {".bmp", ".png", ".jpg", ".tif"}) {
        const std::string name = std::string("snap0000") + ext;
        EXPECT_NE(list.find(name + " not written: the frame holds 528 bytes, fewer than its 24 x 22 picture's 1056\n"),
                  std::string::npos)
            << list;
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/" + name)) << name;
    }
    EXPECT_EQ(list.find("is encoded from the colour image"), std::string::npos) << list;
    const std::string side = read_file(dir.path() + "/snap0000_info.txt");
    EXPECT_NE(side.find(".RAW file info"), std::string::npos) << side;
    for (const char *block : {".BMP file", ".DNG file", ".TIF file", ".PNG file"})
        EXPECT_EQ(side.find(block), std::string::npos) << block << " in\n" << side;
}

// A still's black level reaches every raw file that opens again as a
// camera: a CCR or ITX in its header, a RAW, table or DXR by its side file.
class StillBlackLevel : public ::testing::Test, protected WalkRig {};

TEST_F(StillBlackLevel, EveryReopenedFileKeepsIt)
{
    prepare(MI_BAYER_12);
    rig.pipe.SetState(TRUE_BLACK_ENABLE, 1);
    rig.pipe.SetState(TRUE_BLACK_LEVEL, 257);
    rig.pipe.SetState(TRUE_BLACK_SCALE, 1 << rig.pipe.GetState(BITDEPTH_DECOMP));
    const auto black = static_cast<mi_u32>(rig.pipe.ActiveTrueBlack());
    ASSERT_EQ(black, 257u);
    still();
    for (const char *ext : {".raw", ".tab", ".itx", ".ccr", ".dxr"}) {
        SCOPED_TRACE(ext);
        mi_clearReason();
        ImageCamera camera(dir.path() + "/snap0000" + ext);
        ASSERT_NE(camera.cam, nullptr) << mi_firstReason();
        EXPECT_EQ(camera.image()->regs[1], black);
    }
}

} // namespace
