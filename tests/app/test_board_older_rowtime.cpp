// Sensors of the older families on the simulated board under the window:
// a row is counted from the window width, the blanking and, on a sensor
// that skips columns, the output width its family's hook gives the camera,
// not a line length. After each write, whichever way the user's write took
// (the camera object, a preset's burst or serial line, a script's list,
// burst or thread), the camera has the output size the family gives it and
// the record and the Exposure page show the time the board's registers
// give, without a refresh, also when the register written is none the page
// watches; and the integration rows written again as they are leave the
// page at that time.
#include "../camera/stream_rig.h"
#include "live_rig.h"
#include "modal_script.h"

#include "gui/pages/controlpage.h"
#include "gui/pages/sensorctrldlg.h"
#include "sensorlib/misc_integ.h"

#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A description at the simulated sensor's ship address, with the gain
// registers the Exposure page needs.
std::string at_board(const char *name, const char *format, const char *registers)
{
    return std::string("[CHIP_DESCRIPTOR]\nSENSORNAME = \"") + name + "\"\n" + format +
           "IMAGE_TYPE = BAYER\nCLOCKS_PER_PIXEL = 1\nSHIP_BASE_ADDRESS = 0x48\n[END]\n\n"
           "[OPTIONAL]\nREG_ADDR_SIZE = 8\nREG_DATA_SIZE = 16\nPART_NUMBER = \"" +
           name +
           "-SIM\"\n[END]\n\n[REGISTERS]\n"
           "CHIP_VERSION_REG = {0x00, CORE, 0xFFFF, RO, 0x1050, \"Chip Version\", \"\"}\n" +
           registers + R"(GREEN1_GAIN_REG = {0x2B, CORE, 0x007F, RW, 0x0008, "Green 1 Gain", ""}
BLUE_GAIN_REG = {0x2C, CORE, 0x007F, RW, 0x0008, "Blue Gain", ""}
RED_GAIN_REG = {0x2D, CORE, 0x007F, RW, 0x0008, "Red Gain", ""}
GREEN2_GAIN_REG = {0x2E, CORE, 0x007F, RW, 0x0008, "Green 2 Gain", ""}
GLOBAL_GAIN_REG = {0x35, CORE, 0x007F, RW, 0x0008, "Global Gain", ""}
[END]
)";
}

// Part 22 counts a row in window columns, blanking and its read and shutter
// sequences.
const std::string kOlderSensor = at_board("NV1220", "WIDTH = 64\nHEIGHT = 48\nBITS_PER_CLOCK = 8\n", R"(
ROW_WINDOW_SIZE_REG = {0x03, CORE, 0x07FF, RW, 0x002F, "Row Window Size", ""}
COL_WINDOW_SIZE_REG = {0x04, CORE, 0x07FF, RW, 0x003F, "Column Window Size", ""}
HORZ_BLANK_REG = {0x05, CORE, 0x07FF, RW, 0x0000, "Horizontal Blanking", ""}
SHUTTER_WIDTH_HI = {0x08, CORE, 0xFFFF, RW, 0x0000, "Shutter Width Upper", ""}
INTEG_TIME_REG = {0x09, CORE, 0xFFFF, RW, 0x0100, "Shutter Width", ""}
SHUTTER_DELAY_REG = {0x0C, CORE, 0x1FFF, RW, 0x0000, "Shutter Delay", ""}
READ_MODE_1 = {0x1E, CORE, 0xFFFF, RW, 0x4000, "Read Mode 1", ""}
)");

// Part 17 counts a row in output columns: a column skip halves the output
// width its hook gives the camera, and the row with it. The skip bit is no
// register the row time reads.
const std::string kSkippingSensor = at_board("NV1170", "WIDTH = 640\nHEIGHT = 480\nBITS_PER_CLOCK = 10\n", R"(
ROW_WINDOW_SIZE_REG = {0x03, CORE, 0x01FF, RW, 0x01DF, "Window Height", ""}
COL_WINDOW_SIZE_REG = {0x04, CORE, 0x03FF, RW, 0x027F, "Window Width", ""}
HORZ_BLANK_REG = {0x05, CORE, 0x03FF, RW, 0x0040, "Horizontal Blank", ""}
INTEG_TIME_REG = {0x09, CORE, 0xFFFF, RW, 0x0100, "Shutter Width", ""}
PIXCLK_SPEED_CTRL_REG = {0x0A, CORE, 0x00FF, RW, 0x0000, "Pixel Clock", ""}
SHUTTER_DELAY_REG = {0x0C, CORE, 0x07FF, RW, 0x0000, "Shutter Delay", ""}
READ_MODE_REG = {0x20, CORE, 0xFFFF, RW, 0x0000, "Read Mode", ""}
	{ COLUMN_SKIP, 0x0004, RW, "Column Skip", ""}
	{ ROW_SKIP, 0x0008, RW, "Row Skip", ""}
ZOOM_DECIMATE = {0x21, CORE, 0x00FF, RW, 0x0000, "Zoom and Decimation", ""}
	{ DIGITAL_ZOOM_BY2, 0x0001, RW, "Zoom by 2", ""}
	{ DECIMATE_2, 0x0010, RW, "Decimate by 2", ""}
)");

std::string demo_description(const char *name)
{
    std::ifstream in(std::string(VISTREL_DEMO_DATA) + "/sensor_data/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A write and the output size the family's hook gives the camera after it.
struct Write {
    const char *reg;
    unsigned value;
    mi_u32 width, height;
};

struct OlderCase {
    const char *label;
    std::string description;
    mi_u32 part;
    // Each moves the time the board integrates its rows for.
    std::vector<Write> writes;
};

class OlderRowTime;

// A way the user has of writing a register of the board's sensor.
struct SensorWritePath {
    const char *label;
    std::function<void(OlderRowTime &, const Write &)> write;
};

void PrintTo(const OlderCase &c, std::ostream *os)
{
    *os << c.label;
}

void PrintTo(const SensorWritePath &p, std::ostream *os)
{
    *os << p.label;
}

class OlderRowTime : public StreamRig, public ::testing::WithParamInterface<std::tuple<OlderCase, SensorWritePath>> {
  public:
    using StreamRig::sensor;
    void SetUp() override
    {
        StreamRig::SetUp();
        app_rig::application();
        window = VistrelX::instance();
        const std::string &text = sensorCase().description;
        const QString description = dir.path() + "/older.sdat";
        QFile file(description);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
        file.close();
        seedDefaults(text);
        {
            ModalScript wizard({press("pushButton_Cancel")});
            window->probeFile(description);
        }
        ASSERT_NE(window->camera(), nullptr);
        ASSERT_EQ(window->camera()->m_pCamera->sensor->sensor_type, sensorCase().part);
        auto *dialog = window->findChild<SensorCtrlDlg *>();
        ASSERT_NE(dialog, nullptr);
        dialog->selectPage("Exposure");
        ASSERT_NE(dialog->currentPage(), nullptr);
        time = dialog->currentPage()->findChild<QLineEdit *>("lineEdit_Exposure");
        ASSERT_NE(time, nullptr);
    }
    void TearDown() override
    {
        delete window;
        StreamRig::TearDown();
    }
    // The simulated chip holds the description's defaults.
    void seedDefaults(const std::string &text)
    {
        static const QRegularExpression line(
            R"(=\s*\{\s*(0x[0-9A-Fa-f]+)\s*,\s*CORE\s*,\s*0x[0-9A-Fa-f]+\s*,\s*\w+\s*,\s*(0x[0-9A-Fa-f]+))");
        auto it = line.globalMatch(QString::fromStdString(text));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            sensor().regs[m.captured(1).toUInt(nullptr, 16)] = m.captured(2).toUInt(nullptr, 16);
        }
    }
    const OlderCase &sensorCase() const { return std::get<0>(GetParam()); }
    // Through the camera object, as the register browser writes.
    void write(const char *name, unsigned value)
    {
        int flags = 0;
        ASSERT_EQ(window->camera()->SetSensorRegister(name, "", value, &flags), 0) << name;
        QCoreApplication::processEvents();
    }
    void preset(const std::string &line) { app_rig::run_preset_line(*window->camera(), dir.path(), line); }
    void script(const std::string &code) { app_rig::run_script(*window, code); }
    mi_u32 address(const Write &w) { return mi_FindRegister(window->camera()->m_pCamera, w.reg)->reg_addr; }
    // What the chip holds at the address after the register: a burst of
    // two goes on with it, as a user's burst writes its neighbours.
    unsigned following(const Write &w) { return sensor().regs[address(w) + 1]; }
    mi_u32 shipAddress() const { return window->camera()->m_pCamera->sensor->ship_addr; }
    unsigned cached(const char *name)
    {
        unsigned value = 0;
        EXPECT_EQ(window->camera()->GetSensorRegister(name, "", &value, 1), 0) << name;
        return value;
    }
    double recordMs() const { return window->camera()->m_pSensorControl->exposure * 1000; }
    // The time the board's registers give, read past the cache, in ms.
    double boardMs()
    {
        mi_InvalidateRegCache(window->camera()->m_pCamera);
        return misc_getExposure(window->camera()->m_pSensorControl) * 1000;
    }
    double shownMs() const { return time->text().toDouble(); }
    // The page shows three decimals below 9 ms, two below 20 ms, one below 900 ms.
    static double shownTo(double ms) { return (ms < 9 ? 0.0005 : ms < 20 ? 0.005 : 0.05) + 1e-9; }

    QTemporaryDir dir;
    VistrelX *window = nullptr;
    QLineEdit *time = nullptr;
};

TEST_P(OlderRowTime, RecordAndPageShowTheBoardsTimeAfterEachWrite)
{
    double before = shownMs();
    ASSERT_NEAR(before, boardMs(), shownTo(before)) << "the description's timing";
    const _mi_sensor_t *s = window->camera()->m_pCamera->sensor;
    for (const Write &w : sensorCase().writes) {
        std::get<1>(GetParam()).write(*this, w);
        ASSERT_FALSE(HasFatalFailure());
        QCoreApplication::processEvents();
        EXPECT_EQ(s->width, w.width) << "the output width after " << w.reg;
        EXPECT_EQ(s->height, w.height) << "the output height after " << w.reg;
        const double record = recordMs(), shown = shownMs(), board = boardMs();
        EXPECT_GT(std::fabs(board - before), 2 * shownTo(board)) << w.reg << " moves the board's time";
        EXPECT_NEAR(record, board, 1e-6) << "the record, after " << w.reg;
        EXPECT_NEAR(shown, board, shownTo(board)) << "the page without a refresh, after " << w.reg;
        before = board;
    }
    const char *rows = window->camera()->m_pSensorControl->integ_reg;
    write(rows, cached(rows));
    EXPECT_NEAR(shownMs(), boardMs(), shownTo(before)) << "the page after the rows written again as they are";
}

const OlderCase kCases[] = {
    {"BlankingAndWindow", kOlderSensor, 22, {{"HORZ_BLANK_REG", 0x0400, 64, 48}, {"COL_WINDOW_SIZE_REG", 0x07FF, 2048, 48}}},
    {"DemoColumnSkip", demo_description("NV1220-demo.sdat"), 22, {{"COL_MODE", 0x0001, 1296, 1944}}},
    {"ColumnSkipOfAnOutputCountedRow", kSkippingSensor, 17, {{"READ_MODE_REG", 0x0004, 320, 480}}},
};

std::string text(const char *format, auto... values)
{
    char line[256];
    snprintf(line, sizeof line, format, values...);
    return line;
}

const SensorWritePath kPaths[] = {
    {"CameraObject", [](OlderRowTime &t, const Write &w) { t.write(w.reg, w.value); }},
    {"PresetRegBurst",
     [](OlderRowTime &t, const Write &w) {
         t.preset(text("REG_BURST=0x%X,0x%X,0x%X", t.address(w), w.value, t.following(w)));
     }},
    {"PresetSerialRegister",
     [](OlderRowTime &t, const Write &w) {
         t.preset(text("SERIAL_REG=0x%02X,0x%X,0x%X,8:16", t.shipAddress(), t.address(w), w.value));
     }},
    {"ScriptList",
     [](OlderRowTime &t, const Write &w) {
         t.script(text("reg.%s.value = [0x%X, 0x%X]", w.reg, w.value, t.following(w)));
     }},
    {"ScriptBurst",
     [](OlderRowTime &t, const Write &w) { t.script(text("reg.%s = [0x%X, 0x%X]", w.reg, w.value, t.following(w))); }},
    // A script's own thread: the pages hear of it on theirs.
    {"ScriptThread",
     [](OlderRowTime &t, const Write &w) {
         t.script(text("import threading\n"
                       "t = threading.Thread(target=lambda: setattr(reg, '%s', [0x%X, 0x%X]))\n"
                       "t.start()\n"
                       "t.join()\n",
                       w.reg, w.value, t.following(w)));
     }},
};

INSTANTIATE_TEST_SUITE_P(Older, OlderRowTime, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kPaths)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param).label;
                         });

} // namespace
