// The Bayer phase and black level written on the camera, with the stream
// stopped after a frame was shown or with it playing, are what SAVE_IMAGE
// and a snapshot save with the frame: every raw file opens again in the
// image-file camera with them and with the samples of its road's raw file.
#include "demo_board_rig.h"

#include "image_fixtures.h"

#include "colorpipe/raw_formats.h"
#include "devicelib/mi_reglookup.h"

#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum class SavedFactsCamera { File, Board };
enum class SavedFactsRoad { Preset, Script };

struct SavedFactsCase {
    const char *name;
    SavedFactsCamera camera;
    SavedFactsRoad road;
    bool playing;
    unsigned phase, black; // written; the black in counts of the frame's 12 bits
};

void PrintTo(const SavedFactsCase &c, std::ostream *os)
{
    *os << c.name;
}

// What a saved file gives the image-file camera.
struct SavedFactsBack {
    unsigned phase = 0, black = 0;
    std::string samples;
};

std::string saved_facts_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void saved_facts_reopen(const std::string &path, SavedFactsBack &back)
{
    ImageCamera camera(path);
    ASSERT_NE(camera.cam, nullptr) << path;
    back.phase = camera.image()->regs[2];
    // The pedestal register counts in steps of its own width.
    if (const _mi_reg_data_t *reg = mi_FindRegister(camera.cam, "DATA_PEDESTAL"))
        back.black = static_cast<unsigned>((uint64_t{camera.image()->regs[1]} << camera.sensor()->pixel_bits) /
                                           (uint64_t{reg->mask} + 1));
    std::vector<uint8_t> frame;
    ASSERT_EQ(camera.grab(frame), 0) << path;
    const size_t bytes = size_t{camera.sensor()->width} * camera.sensor()->height * camera.sensor()->pixel_bytes;
    back.samples.assign(frame.begin(), frame.begin() + static_cast<long>(std::min(bytes, frame.size())));
}

class SavedFacts : public DemoBoardWindow, public ::testing::WithParamInterface<SavedFactsCase> {
  protected:
    static constexpr int kWidth = 64, kHeight = 32;

    void SetUp() override
    {
        if (GetParam().camera == SavedFactsCamera::Board) {
            DemoBoardWindow::SetUp();
            return;
        }
        WindowTest::SetUp();
        // A 12-bit mosaic of phase 1 and black 64, other than those written.
        std::vector<uint16_t> samples(kWidth * kHeight);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<uint16_t>((i * 277 + i / kWidth * 31) % 4096);
        const std::string source = folder.path().toStdString() + "/source.ccr";
        ASSERT_EQ(CreateCcrFile(source.c_str(), reinterpret_cast<const unsigned char *>(samples.data()), kWidth,
                                kHeight, 12, MI_BAYER_12, 1, 64),
                  0);
        ASSERT_EQ(CApBase::DeviceProbe(source.c_str()), 0);
        window->StartCamera(0);
        ASSERT_NE(window->camera(), nullptr);
    }

    // A frame shown, so that the pipeline holds the facts before the write;
    // then the stream stops, or plays on.
    void showAFrame()
    {
        const CFrameCounter &frames = window->camera()->m_pDisplay->m_DisplayFrames;
        const int from = frames.Frames();
        window->onPlay();
        ASSERT_TRUE(app_rig::wait_until([&] { return frames.Frames() >= from + 2; })) << "no frame shown";
        if (!GetParam().playing)
            window->onStop();
    }
    void write()
    {
        const SavedFactsCase &c = GetParam();
        const std::string phase = std::to_string(c.phase), black = std::to_string(c.black);
        if (c.camera == SavedFactsCamera::Board) {
            // The raw sensor keeps its phase in the offset states.
            for (const std::string &line : {std::string("STATE=Auto Offset, 0"),
                                            "STATE=X Offset, " + std::to_string(c.phase & 1),
                                            "STATE=Y Offset, " + std::to_string(c.phase >> 1),
                                            "FIELD_WR=DATA_PEDESTAL, " + black})
                ASSERT_NO_FATAL_FAILURE(app_rig::run_preset_line(*window->camera(), folder.path(), line));
        } else if (c.road == SavedFactsRoad::Preset) {
            for (const std::string &line : {"FIELD_WR=PIXEL_ORDER, " + phase, "FIELD_WR=DATA_PEDESTAL, " + black})
                ASSERT_NO_FATAL_FAILURE(app_rig::run_preset_line(*window->camera(), folder.path(), line));
        } else {
            ASSERT_NO_FATAL_FAILURE(app_rig::run_script(
                *window, "reg.PIXEL_ORDER.value = " + phase + "\nreg.DATA_PEDESTAL.value = " + black + "\n"));
        }
    }
    // Each file of a road holds the phase, the black and the road's raw
    // samples; a DXR keeps no black level.
    void expectFacts(const std::string &base, const std::vector<std::string> &extensions)
    {
        const std::string raw = saved_facts_file(base + ".raw");
        ASSERT_FALSE(raw.empty()) << base << ".raw";
        for (const std::string &ext : extensions) {
            SCOPED_TRACE(base + ext);
            SavedFactsBack back;
            ASSERT_NO_FATAL_FAILURE(saved_facts_reopen(base + ext, back));
            EXPECT_EQ(back.phase, GetParam().phase);
            if (ext != ".dxr") {
                EXPECT_EQ(back.black, GetParam().black);
            }
            EXPECT_TRUE(back.samples == raw) << "samples unlike the raw file's";
        }
    }
    std::vector<std::string> extensions() const
    {
        if (GetParam().camera == SavedFactsCamera::Board) // its frame is large: the binary files
            return {".dng", ".ccr"};
        return {".dng", ".ccr", ".itx", ".dxr"};
    }

    QTemporaryDir folder;
};

} // namespace

TEST_P(SavedFacts, SaveImageAndSnapshotCarryThePhaseAndBlackWritten)
{
    ASSERT_NO_FATAL_FAILURE(showAFrame());
    ASSERT_NO_FATAL_FAILURE(write());
    const std::vector<std::string> exts = extensions();
    std::string line = "SAVE_IMAGE=w.raw";
    for (const std::string &ext : exts)
        line += ", w" + ext;
    ASSERT_NO_FATAL_FAILURE(app_rig::run_preset_line(*window->camera(), folder.path(), line));
    const std::string dir = folder.path().toStdString();
    expectFacts(dir + "/w0000", exts);

    if (GetParam().camera == SavedFactsCamera::Board) {
        ASSERT_NO_FATAL_FAILURE(saveStill(folder.path() + "/still", {SAVE_RAW, SAVE_DNG, SAVE_CCR}, GetParam().playing));
    } else {
        ASSERT_NO_FATAL_FAILURE(saveStill(folder.path() + "/still", {SAVE_RAW, SAVE_DNG, SAVE_CCR, SAVE_ITX, SAVE_DXR},
                                          GetParam().playing));
    }
    if (GetParam().playing)
        window->onStop();
    expectFacts(dir + "/still0000", exts);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, SavedFacts,
    ::testing::Values(SavedFactsCase{"FilePresetStopped", SavedFactsCamera::File, SavedFactsRoad::Preset, false, 2, 20},
                      SavedFactsCase{"FilePresetPlaying", SavedFactsCamera::File, SavedFactsRoad::Preset, true, 3, 44},
                      SavedFactsCase{"FileScriptStopped", SavedFactsCamera::File, SavedFactsRoad::Script, false, 0, 36},
                      SavedFactsCase{"FileScriptPlaying", SavedFactsCamera::File, SavedFactsRoad::Script, true, 2, 8},
                      SavedFactsCase{"BoardStopped", SavedFactsCamera::Board, SavedFactsRoad::Preset, false, 3, 36},
                      SavedFactsCase{"BoardPlaying", SavedFactsCamera::Board, SavedFactsRoad::Preset, true, 1, 52}),
    [](const ::testing::TestParamInfo<SavedFactsCase> &info) { return std::string(info.param.name); });
