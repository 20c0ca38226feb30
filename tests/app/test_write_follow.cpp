// Every way a user has of writing a register of the demonstration board's
// sensor, under the window: whichever way a write takes, the register cache
// then answers what the board holds, the write watch has heard it and the
// exposure time the record keeps and the Exposure page shows is the board's
// at the new row time.
#include "demo_board_rig.h"

#include "camera/sensor_state.h"
#include "colorpipe/colorpipe.h"
#include "devicelib/mi_regcache.h"
#include "gui/pages/controlpage.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

class FollowAWrite;

// LINE_LENGTH_PCK 0x0898 -> 0x1130 doubles the row: 0x0400 rows go from
// 30.34 ms to 60.68 ms. RESET_REGISTER:PARALLEL_EN cleared halves it.
constexpr double kDoubledLineMs = 60.68, kSerialPortMs = 15.17;

struct WritePath {
    const char *label;
    const char *reg; // the register the write changes
    double ms;       // the board's integration of its 0x0400 rows afterwards
    std::function<void(FollowAWrite &)> write;
    bool settle = false; // also run with the host's automatic exposure on
};

void PrintTo(const WritePath &p, std::ostream *os)
{
    *os << p.label;
}

void heard(void *told, const _mi_reg_data_t *reg, mi_u32)
{
    static_cast<std::vector<std::string> *>(told)->push_back(reg->unique_desc);
}

class FollowAWrite : public DemoBoardWindow, public ::testing::WithParamInterface<WritePath> {
  public:
    using DemoBoardWindow::cam;
    using DemoBoardWindow::dockWrite;
    void SetUp() override
    {
        DemoBoardWindow::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(exposureTime(), nullptr);
        ASSERT_NEAR(shownMs(), 30.3, 0.05) << "the description's timing";
        // The cache holds the description's values, as the window's own
        // reads leave it.
        for (const char *reg : {"LINE_LENGTH_PCK", "RESET_REGISTER", "FRAME_LENGTH_LINES"})
            board(reg);
    }
    void TearDown() override
    {
        stopListening();
        DemoBoardWindow::TearDown();
    }

    CApBase &camera() { return *window->camera(); }
    void preset(const std::string &line) { app_rig::run_preset_line(camera(), folder.path(), line); }
    void script(const std::string &code) { app_rig::run_script(*window, code); }
    std::string serialLine()
    {
        char line[64];
        snprintf(line, sizeof line, "SERIAL_REG=0x%02X,0x300C,0x1130,16:16", cam()->sensor->ship_addr);
        return line;
    }
    // The register as the cache answers it, the board asked only on a miss.
    mi_u32 cached(const char *reg)
    {
        mi_u32 v = 0xDEAD;
        mi_reg_cache_scope_t cache(1);
        EXPECT_EQ(mi_ReadSensorRegStr(cam(), reg, "", &v), MI_CAMERA_SUCCESS) << reg;
        return v;
    }
    // Listens in the display's place for the duration of the write.
    void listen()
    {
        _mi_common_context_t *ctx = cam()->context;
        displayWatch = ctx->regWatch;
        displayContext = ctx->regWatchContext;
        mi_SetRegisterWatch(cam(), heard, &told);
        listening = true;
    }
    void stopListening()
    {
        if (listening)
            mi_SetRegisterWatch(cam(), displayWatch, displayContext);
        listening = false;
    }

    QTemporaryDir folder;
    std::vector<std::string> told;
    mi_reg_watch_fn displayWatch = nullptr;
    void *displayContext = nullptr;
    bool listening = false;
};

TEST_P(FollowAWrite, CacheWatchAndExposureFollowTheBoard)
{
    const WritePath &path = GetParam();
    listen();
    path.write(*this);
    stopListening();
    ASSERT_FALSE(HasFatalFailure());
    QCoreApplication::processEvents();
    const mi_u32 inCache = cached(path.reg); // before the board's reads refresh it
    ASSERT_NEAR(boardMs(), path.ms, 0.01) << "the board's own timing";

    EXPECT_EQ(inCache, board(path.reg)) << "the cache answers what the board holds";
    EXPECT_NE(std::find(told.begin(), told.end(), path.reg), told.end()) << "the write watch heard " << path.reg;
    EXPECT_NEAR(recordMs(), path.ms, 0.01) << "the record";
    EXPECT_NEAR(shownMs(), path.ms, shownTo(path.ms)) << "the Exposure page, without a refresh";
}

// With the host's automatic exposure on, the exposure it settles on after
// the write is made of the board's rows at the new row time.
class SettleAfterAWrite : public FollowAWrite {};

TEST_P(SettleAfterAWrite, AutoExposureSettlesOnTheBoardsTime)
{
    QCheckBox *ae = dialog->currentPage()->findChild<QCheckBox *>("checkBox_AE");
    ASSERT_NE(ae, nullptr);
    window->onPlay();
    ae->click();
    ASSERT_EQ(camera().m_pColorPipe->GetState(AUTO_EXPOSURE), 1);
    GetParam().write(*this);
    expectSettledOnTheBoardsTime();
}

void by_name(FollowAWrite &t)
{
    int flags = 0;
    ASSERT_EQ(t.camera().SetSensorRegister("LINE_LENGTH_PCK", "", 0x1130, &flags), MI_CAMERA_SUCCESS);
}

const std::vector<WritePath> kPaths = {
    {"CameraObjectByName", "LINE_LENGTH_PCK", kDoubledLineMs, by_name},
    {"CameraObjectByAddress", "LINE_LENGTH_PCK", kDoubledLineMs,
     [](FollowAWrite &t) {
         int flags = 0;
         ASSERT_EQ(t.camera().SetSensorRegisterAddr(MI_REG_ADDR, 0, 0x300C, 16, 0x1130, &flags), MI_CAMERA_SUCCESS);
     }},
    {"CameraObjectBitfield", "RESET_REGISTER", kSerialPortMs,
     [](FollowAWrite &t) {
         int flags = 0;
         ASSERT_EQ(t.camera().SetSensorRegister("RESET_REGISTER", "PARALLEL_EN", 0, &flags), MI_CAMERA_SUCCESS);
     }},
    {"RegistersDock", "LINE_LENGTH_PCK", kDoubledLineMs,
     [](FollowAWrite &t) { t.dockWrite({"LINE_LENGTH_PCK", nullptr, "0x1130", kDoubledLineMs}); }},
    {"RegistersDockBitfield", "RESET_REGISTER", kSerialPortMs,
     [](FollowAWrite &t) { t.dockWrite({"RESET_REGISTER", "PARALLEL_EN", "0", kSerialPortMs}); }},
    {"ControlPage", "LINE_LENGTH_PCK", kDoubledLineMs,
     [](FollowAWrite &t) {
         ControlPage page(nullptr, t.camera().m_pSensorState);
         page.SetRegister("LINE_LENGTH_PCK", 0x1130);
     }},
    {"PresetReg", "LINE_LENGTH_PCK", kDoubledLineMs, [](FollowAWrite &t) { t.preset("REG=0x300C,0x1130"); }},
    {"PresetFieldWrite", "LINE_LENGTH_PCK", kDoubledLineMs,
     [](FollowAWrite &t) { t.preset("FIELD_WR=LINE_LENGTH_PCK,0x1130"); }},
    {"PresetFieldWriteBitfield", "RESET_REGISTER", kSerialPortMs,
     [](FollowAWrite &t) { t.preset("FIELD_WR=RESET_REGISTER,PARALLEL_EN,0"); }},
    {"PresetBitfield", "RESET_REGISTER", kSerialPortMs,
     [](FollowAWrite &t) { t.preset("BITFIELD=0x301A,0x0080,0"); }},
    {"PresetRegBurst", "LINE_LENGTH_PCK", kDoubledLineMs,
     [](FollowAWrite &t) { t.preset("REG_BURST=0x300A,0x0465,0x1130"); }},
    {"PresetSerialRegister", "LINE_LENGTH_PCK", kDoubledLineMs, [](FollowAWrite &t) { t.preset(t.serialLine()); },
     true},
    {"ScriptValue", "LINE_LENGTH_PCK", kDoubledLineMs,
     [](FollowAWrite &t) { t.script("reg.LINE_LENGTH_PCK.value = 0x1130"); }},
    {"ScriptList", "LINE_LENGTH_PCK", kDoubledLineMs,
     [](FollowAWrite &t) { t.script("reg.FRAME_LENGTH_LINES.value = [0x0465, 0x1130]"); }},
    {"ScriptBurst", "LINE_LENGTH_PCK", kDoubledLineMs,
     [](FollowAWrite &t) { t.script("reg.FRAME_LENGTH_LINES = [0x0465, 0x1130]"); }},
    // A script's own thread: the pages hear of it on theirs.
    {"ScriptThread", "LINE_LENGTH_PCK", kDoubledLineMs,
     [](FollowAWrite &t) {
         t.script("import threading\n"
                  "t = threading.Thread(target=lambda: setattr(reg, 'FRAME_LENGTH_LINES', [0x0465, 0x1130]))\n"
                  "t.start()\n"
                  "t.join()\n");
     }},
    {"DeviceLibrary", "LINE_LENGTH_PCK", kDoubledLineMs,
     [](FollowAWrite &t) { ASSERT_EQ(mi_WriteSensorRegStr(t.cam(), "LINE_LENGTH_PCK", "", 0x1130), MI_CAMERA_SUCCESS); }},
    {"DeviceLibraryShipAddress", "LINE_LENGTH_PCK", kDoubledLineMs,
     [](FollowAWrite &t) {
         ASSERT_EQ(mi_writeRegister(t.cam(), t.cam()->sensor->ship_addr, 0x300C, 0x1130), MI_CAMERA_SUCCESS);
     }},
};

std::vector<WritePath> settling(std::vector<WritePath> paths)
{
    std::erase_if(paths, [](const WritePath &p) { return !p.settle; });
    return paths;
}

std::string label(const ::testing::TestParamInfo<WritePath> &info)
{
    return info.param.label;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Paths, FollowAWrite, ::testing::ValuesIn(kPaths), label);
INSTANTIATE_TEST_SUITE_P(Paths, SettleAfterAWrite, ::testing::ValuesIn(settling(kPaths)), label);
