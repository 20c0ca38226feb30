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
#include <memory>
#include <ostream>
#include <string>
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

// The kind a description names the type by: HDR, stereo, zoomed and signed
// mosaics by their depth alone.
int walk_plays_as(int type)
{
    switch (type) {
    case MI_BAYER_8_ZOOM:
        return MI_BAYER_8;
    case MI_BAYER_10_ZOOM:
    case MI_BAYER_10_IHDR:
        return MI_BAYER_10;
    case MI_BAYER_12_HDR:
    case MI_BAYER_S12:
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

// Mosaic samples run through the codes of their depth; other pixels'
// bytes through every byte value.
WalkFrame walk_frame(int type, const TempFolder &dir)
{
    WalkFrame f;
    unsigned bits = 0, bytes = 0;
    EXPECT_TRUE(ImageTypePixelBits(type, &bits, &bytes)) << type;
    f.type = type;
    f.bits = static_cast<int>(bits);
    f.bytes = static_cast<int>(bytes);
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

class EveryTypeEveryWriter : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override
    {
        g_walkMessages.clear();
        frame = walk_frame(GetParam(), dir);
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
    std::string still()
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
        c.m_rcSave = tagRECT{0, 0, kWalkWidth, kWalkHeight};
        rig.pipe.SetState(SAVE_TXT, 1);
        for (const WalkFormat &f : kWalkFormats)
            rig.pipe.SetState(f.state, 1);
        EXPECT_EQ(c.SaveImage(), 1);
        return std::string(c.m_strSavedFiles);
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
    CSensorState state{};
    TempFolder dir, saved;
    WalkFrame frame;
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

} // namespace
