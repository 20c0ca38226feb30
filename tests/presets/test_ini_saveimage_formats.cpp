// SAVE_IMAGE to every extension on the demonstration board's two sensors and
// on image-file cameras of each Bayer depth: every file opens again as a
// camera (PNG through libpng) with the samples of the frame the command
// grabbed, at the sensor's own depth, and the Bayer files carry the phase and
// black level written just before, whether a frame was shown since or not.
#include "rgb_files.h"
#include "temp_folder.h"

#include "camera/apbase.h"
#include "camera/sensor_state.h"
#include "colorpipe/colorpipe.h"
#include "colorpipe/image_description.h"
#include "colorpipe/raw_formats.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensor.h"
#include "presets/inifile.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// When the pipeline last took the sensor's facts, as the display does
// before each frame it shows: never, before the phase and black were
// written (the stream stopped since), or after. The blacks are whole steps
// of a 10-bit pedestal, which every raw format keeps.
enum class Shown { Never, BeforeWrite, AfterWrite };

struct SaveCase {
    const char *label;
    int camera; // of the demonstration board; -1 for an image file
    int type;   // of the image file
    unsigned phase, black;
    Shown shown;
};

void PrintTo(const SaveCase &c, std::ostream *os)
{
    *os << c.label;
}

struct Frame {
    std::vector<unsigned> samples;
    int type = 0, width = 0, height = 0;
    unsigned phase = 0, black = 0;
};

std::vector<unsigned> samples_of(const std::string &bytes, size_t count, unsigned size)
{
    std::vector<unsigned> out(count);
    for (size_t i = 0; i < count && (i + 1) * size <= bytes.size(); ++i)
        for (unsigned b = 0; b < size; ++b)
            out[i] |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i * size + b])) << (8 * b);
    return out;
}

// The file as the image-file camera plays it.
void reopen(const std::string &path, Frame &f)
{
    ASSERT_EQ(CApBase::DeviceProbe(path.c_str()), 0) << path;
    {
        CApBase ap(0);
        _mi_camera_t *cam = ap.m_pCamera;
        ASSERT_NE(cam, nullptr);
        const _mi_sensor_t &s = *cam->sensor;
        f.type = static_cast<int>(s.image_type);
        f.width = static_cast<int>(s.width);
        f.height = static_cast<int>(s.height);
        ASSERT_EQ(mi_startTransport(cam), MI_CAMERA_SUCCESS);
        std::string buffer(s.buffer_size, '\0');
        ASSERT_EQ(mi_grabFrame(cam, reinterpret_cast<unsigned char *>(buffer.data()), s.buffer_size),
                  MI_CAMERA_SUCCESS);
        mi_stopTransport(cam);
        f.samples = samples_of(buffer, static_cast<size_t>(f.width) * f.height, s.pixel_bytes);
        ap.GetSensorRegister("PIXEL_ORDER", nullptr, &f.phase, 0);
        // The pedestal register counts in steps of its own width: in counts
        // of the frame's depth it is the black level.
        unsigned pedestal = 0;
        if (const _mi_reg_data_t *reg = mi_FindRegister(cam, "DATA_PEDESTAL")) {
            ap.GetSensorRegister("DATA_PEDESTAL", nullptr, &pedestal, 0);
            f.black = static_cast<unsigned>((uint64_t{pedestal} << s.pixel_bits) / (uint64_t{reg->mask} + 1));
        }
    }
    CApBase::Cleanup();
}

// A grey PNG's samples, reduced to the depth they were widened from.
std::vector<unsigned> png_samples(const std::string &path, int bits, int &width, int &height)
{
    PngSamples img = read_png_samples(path);
    width = static_cast<int>(img.width);
    height = static_cast<int>(img.height);
    if (img.depth == 16)
        for (unsigned &v : img.samples)
            v >>= 16 - bits;
    return img.samples;
}

// A mosaic with both ends of the depth and every bit set somewhere.
std::string mosaic(int width, int height, int bits, int bytes)
{
    const unsigned top = (1u << bits) - 1;
    std::string out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned v = x == 0 ? (y % 2 ? top : 0) : (x * 131u + y * 977u + x * y * 7u) & top;
            for (int b = 0; b < bytes; ++b)
                out += static_cast<char>(v >> (8 * b));
        }
    return out;
}

std::vector<std::string> *g_messages = nullptr;

class IniSaveImageFormats : public ::testing::TestWithParam<SaveCase> {
  protected:
    void TearDown() override
    {
        ini.reset();
        ap.reset();
        CApBase::Cleanup();
    }

    void open()
    {
        const SaveCase &c = GetParam();
        if (c.camera >= 0) {
            setenv("MI_HOME", VISTREL_DEMO_DATA, 1);
            ASSERT_EQ(CApBase::DeviceProbeDll(VISTREL_DEMO_DATA "/sensor_data", VISTREL_DEMOBOARD), 0);
            ap = std::make_unique<CApBase>(c.camera);
        } else {
            int bits = 0, bytes = 0;
            ASSERT_TRUE(MosaicSampleFormat(c.type, bits, bytes));
            const std::string pixels = mosaic(kWidth, kHeight, bits, bytes);
            const std::string source = sources.path() + "/source.ccr";
            // The file's own phase and black differ from those written later.
            ASSERT_EQ(CreateCcrFile(source.c_str(), reinterpret_cast<const unsigned char *>(pixels.data()), kWidth,
                                    kHeight, bits, c.type, static_cast<int>(c.phase ^ 1), static_cast<int>(c.black / 2)),
                      0);
            ASSERT_EQ(CApBase::DeviceProbe(source.c_str()), 0);
            ap = std::make_unique<CApBase>(0);
        }
        ASSERT_NE(ap->m_pCamera, nullptr);
        ASSERT_NE(ap->m_pColorPipe, nullptr);
        // The host context stays the camera object's, which its other slots
        // need: the messages go to the running test.
        CSensorState &state = *ap->m_pSensorState;
        g_messages = &messages;
        state.ErrorMessage = [](void *, const char *text, unsigned) {
            g_messages->push_back(text);
            return 1;
        };
        state.GetSaveDir = nullptr;
        ini = std::make_unique<CIniFile>(&state);
        if (c.shown == Shown::BeforeWrite) {
            ASSERT_TRUE(ap->m_pColorPipe->Update(false));
        }
        // Written as a user would, so that they are in force whatever the
        // file's own header gave.
        EXPECT_EQ(run("[Main]\n" + facts_lines()), MI_INI_SUCCESS);
        EXPECT_TRUE(messages.empty()) << messages.front();
        if (c.shown == Shown::AfterWrite) {
            ASSERT_TRUE(ap->m_pColorPipe->Update(false));
        }
        ASSERT_EQ(mi_startTransport(ap->m_pCamera), MI_CAMERA_SUCCESS);
    }
    // The preset lines that put the case's phase and black in force: the
    // image file has a register for each; the board's raw sensor keeps its
    // phase in the offset states and its black in the pedestal register.
    std::string facts_lines() const
    {
        const SaveCase &c = GetParam();
        const std::string black = "FIELD_WR=DATA_PEDESTAL, " + std::to_string(c.black) + "\n";
        if (c.camera < 0)
            return "FIELD_WR=PIXEL_ORDER, " + std::to_string(c.phase) + "\n" + black;
        if (!mi_IsBayerImageType(static_cast<int>(ap->m_pCamera->sensor->image_type)))
            return "";
        return "STATE=Auto Offset, 0\nSTATE=X Offset, " + std::to_string(c.phase & 1) + "\nSTATE=Y Offset, " +
               std::to_string(c.phase >> 1) + "\n" + black;
    }
    int run(const std::string &text)
    {
        ini->SetFileName(folder.write("p.ini", text).c_str());
        return ini->LoadSection("Main", 0);
    }
    void close()
    {
        mi_stopTransport(ap->m_pCamera);
        ini.reset();
        ap.reset();
        CApBase::Cleanup();
    }

    static constexpr int kWidth = 32, kHeight = 16;
    TempFolder sources, folder;
    std::unique_ptr<CApBase> ap;
    std::unique_ptr<CIniFile> ini;
    std::vector<std::string> messages;
};

TEST_P(IniSaveImageFormats, EveryFileReopensWithTheGrabbedSamples)
{
    open();
    if (HasFatalFailure())
        return;
    const _mi_sensor_t &s = *ap->m_pCamera->sensor;
    const int type = static_cast<int>(s.image_type), width = static_cast<int>(s.width),
              height = static_cast<int>(s.height), bits = static_cast<int>(s.pixel_bits);
    const unsigned sampleBytes = s.pixel_bytes;
    const bool bayer = mi_IsBayerImageType(type) != 0;
    if (GetParam().camera < 0) {
        ASSERT_EQ(type, GetParam().type);
    }
    std::vector<std::string> written = {"raw", "txt", "tab", "itx"}, mosaicOnly = {"ccr", "dxr", "png", "dng"};
    std::string line = "SAVE_IMAGE=shot.raw";
    for (size_t i = 1; i < written.size(); ++i)
        line += ", shot." + written[i];
    if (bayer) {
        for (const std::string &ext : mosaicOnly)
            line += ", \"shot." + ext + "\"";
        written.insert(written.end(), mosaicOnly.begin(), mosaicOnly.end());
    }
    EXPECT_EQ(run("[Main]\n" + line + "\n"), MI_INI_SUCCESS);
    EXPECT_TRUE(messages.empty()) << messages.front();
    if (!bayer)
        for (const std::string &ext : mosaicOnly) {
            SCOPED_TRACE(ext);
            messages.clear();
            EXPECT_EQ(run("[Main]\nSAVE_IMAGE=other." + ext + "\n"), MI_INI_SUCCESS);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].rfind("Failed to capture an image in SAVE_IMAGE command\n (this file format cannot "
                                        "hold the sensor's image type)\n\nSAVE_IMAGE=other." +
                                            ext,
                                        0),
                      0u);
            EXPECT_FALSE(fs::exists(folder.path() + "/other0000." + ext));
        }
    close();

    const std::string raw = file_text(folder.path() + "/shot0000.raw");
    const size_t count = static_cast<size_t>(width) * height;
    ASSERT_GE(raw.size(), count * sampleBytes);
    const std::vector<unsigned> grabbed = samples_of(raw, count, sampleBytes);
    for (const std::string &ext : written) {
        if (ext == "raw")
            continue;
        SCOPED_TRACE(ext);
        const std::string path = folder.path() + "/shot0000." + ext;
        ASSERT_TRUE(fs::exists(path));
        if (ext == "png") {
            int w = 0, h = 0;
            EXPECT_EQ(png_samples(path, bits, w, h), grabbed);
            EXPECT_EQ(w, width);
            EXPECT_EQ(h, height);
            continue;
        }
        Frame back;
        reopen(path, back);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(back.width, width);
        EXPECT_EQ(back.height, height);
        EXPECT_EQ(back.samples, grabbed);
        if (bayer && ext != "txt" && ext != "tab") {
            EXPECT_EQ(back.type, type) << "the sensor's own depth";
            EXPECT_EQ(back.phase, GetParam().phase);
            if (ext != "dxr") { // which keeps no black level
                EXPECT_EQ(back.black, GetParam().black);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, IniSaveImageFormats,
    ::testing::Values(SaveCase{"NV1890", 0, 0, 3, 20, Shown::BeforeWrite}, SaveCase{"NV1550", 1, 0, 0, 0, Shown::Never},
                      SaveCase{"Bayer8", -1, MI_BAYER_8, 1, 5, Shown::Never},
                      SaveCase{"Bayer8Stale", -1, MI_BAYER_8, 2, 9, Shown::BeforeWrite},
                      SaveCase{"Bayer10", -1, MI_BAYER_10, 2, 42, Shown::Never},
                      SaveCase{"Bayer10Stale", -1, MI_BAYER_10, 3, 20, Shown::BeforeWrite},
                      SaveCase{"Bayer10Shown", -1, MI_BAYER_10, 1, 33, Shown::AfterWrite},
                      SaveCase{"Bayer12", -1, MI_BAYER_12, 3, 168, Shown::Never},
                      SaveCase{"Bayer12Stale", -1, MI_BAYER_12, 0, 132, Shown::BeforeWrite},
                      SaveCase{"Bayer14", -1, MI_BAYER_14, 1, 640, Shown::Never},
                      SaveCase{"Bayer14Stale", -1, MI_BAYER_14, 2, 1040, Shown::BeforeWrite},
                      SaveCase{"Bayer14Shown", -1, MI_BAYER_14, 0, 528, Shown::AfterWrite}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
