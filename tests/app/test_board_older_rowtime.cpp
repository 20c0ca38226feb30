// A sensor of an older family on the simulated board under the window: its
// row is counted from the window width and the horizontal blanking, not a
// line length, and the Exposure page shows the time the board's registers
// give after a write of either, without a refresh.
#include "../camera/stream_rig.h"
#include "live_rig.h"
#include "modal_script.h"

#include "gui/pages/controlpage.h"
#include "gui/pages/sensorctrldlg.h"
#include "sensorlib/misc_integ.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cmath>
#include <string>

namespace {

// Part 22 counts a row in window columns, blanking and its read and shutter
// sequences.
const char kOlderSensor[] = R"([CHIP_DESCRIPTOR]
SENSORNAME = "NV1220"
WIDTH = 64
HEIGHT = 48
IMAGE_TYPE = BAYER
BITS_PER_CLOCK = 8
CLOCKS_PER_PIXEL = 1
SHIP_BASE_ADDRESS = 0x48
[END]

[OPTIONAL]
REG_ADDR_SIZE = 8
REG_DATA_SIZE = 16
PART_NUMBER = "NV1220-SIM"
[END]

[REGISTERS]
CHIP_VERSION_REG = {0x00, CORE, 0xFFFF, RO, 0x1050, "Chip Version", ""}
ROW_WINDOW_SIZE_REG = {0x03, CORE, 0x07FF, RW, 0x002F, "Row Window Size", ""}
COL_WINDOW_SIZE_REG = {0x04, CORE, 0x07FF, RW, 0x003F, "Column Window Size", ""}
HORZ_BLANK_REG = {0x05, CORE, 0x07FF, RW, 0x0000, "Horizontal Blanking", ""}
SHUTTER_WIDTH_HI = {0x08, CORE, 0xFFFF, RW, 0x0000, "Shutter Width Upper", ""}
INTEG_TIME_REG = {0x09, CORE, 0xFFFF, RW, 0x0100, "Shutter Width", ""}
SHUTTER_DELAY_REG = {0x0C, CORE, 0x1FFF, RW, 0x0000, "Shutter Delay", ""}
READ_MODE_1 = {0x1E, CORE, 0xFFFF, RW, 0x4000, "Read Mode 1", ""}
GREEN1_GAIN_REG = {0x2B, CORE, 0x007F, RW, 0x0008, "Green 1 Gain", ""}
BLUE_GAIN_REG = {0x2C, CORE, 0x007F, RW, 0x0008, "Blue Gain", ""}
RED_GAIN_REG = {0x2D, CORE, 0x007F, RW, 0x0008, "Red Gain", ""}
GREEN2_GAIN_REG = {0x2E, CORE, 0x007F, RW, 0x0008, "Green 2 Gain", ""}
GLOBAL_GAIN_REG = {0x35, CORE, 0x007F, RW, 0x0008, "Global Gain", ""}
[END]
)";

class OlderRowTime : public StreamRig {
  protected:
    void SetUp() override
    {
        StreamRig::SetUp();
        app_rig::application();
        window = VistrelX::instance();
        const QString description = dir.path() + "/nv1220_older.sdat";
        QFile file(description);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(kOlderSensor), static_cast<qint64>(sizeof kOlderSensor - 1));
        file.close();
        for (auto [addr, value] : {std::pair{0x03u, 0x002Fu}, {0x04u, 0x003Fu}, {0x09u, 0x0100u}, {0x1Eu, 0x4000u}})
            sensor().regs[addr] = value;
        {
            ModalScript wizard({press("pushButton_Cancel")});
            window->probeFile(description);
        }
        ASSERT_NE(window->camera(), nullptr);
        ASSERT_EQ(window->camera()->m_pCamera->sensor->sensor_type, 22u);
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
    // Through the camera object, as the register browser writes.
    void write(const char *name, unsigned value)
    {
        int flags = 0;
        ASSERT_EQ(window->camera()->SetSensorRegister(name, "", value, &flags), 0) << name;
        QCoreApplication::processEvents();
    }
    // The time the board's registers give, read past the cache, in ms.
    double boardMs()
    {
        mi_InvalidateRegCache(window->camera()->m_pCamera);
        return misc_getExposure(window->camera()->m_pSensorControl) * 1000;
    }
    // The page shows three decimals below 9 ms, two below 20 ms, one below 900 ms.
    static double shownTo(double ms) { return (ms < 9 ? 0.0005 : ms < 20 ? 0.005 : 0.05) + 1e-9; }

    QTemporaryDir dir;
    VistrelX *window = nullptr;
    QLineEdit *time = nullptr;
};

TEST_F(OlderRowTime, PageShowsTheBoardsTimeAfterBlankingAndWindowWrites)
{
    double before = time->text().toDouble();
    ASSERT_NEAR(before, boardMs(), shownTo(before)) << "the description's timing";
    for (auto [name, value] : {std::pair{"HORZ_BLANK_REG", 0x0400u}, {"COL_WINDOW_SIZE_REG", 0x07FFu}}) {
        write(name, value);
        const double shown = time->text().toDouble();
        const double board = boardMs();
        EXPECT_GT(std::fabs(board - before), 2 * shownTo(board)) << name << " moves the board's time";
        EXPECT_NEAR(shown, board, shownTo(board)) << "without a refresh, after " << name;
        before = board;
    }
}

} // namespace
