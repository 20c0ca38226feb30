// A script's thread that writes one register many times while the window's
// thread is busy: the window's refreshes do not pile up one per write, and
// what the Registers dock then shows is the last value written.
#include "demo_board_rig.h"

#include <QThread>

#include <atomic>
#include <string>

namespace {

constexpr mi_u32 kGainAddress = 0x3028;
constexpr int kWrites = 1000;

// The board reads of the gain register made on the window's thread; the
// transport's own function is called on.
std::atomic<int> g_windowReads{0};
mi_sensor_regs_fn g_boardRead = nullptr;
Qt::HANDLE g_windowThread = nullptr;

int counting_read(_mi_camera_t *cam, mi_u32 space, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    if (QThread::currentThreadId() == g_windowThread && addr <= kGainAddress && kGainAddress < addr + 2 * count)
        ++g_windowReads;
    return g_boardRead(cam, space, addr, count, vals);
}

struct Burst {
    const char *label;
    const char *write; // one write of value v on the script's thread
};

void PrintTo(const Burst &b, std::ostream *os)
{
    *os << b.label;
}

class RegisterReports : public DemoBoardWindow, public ::testing::WithParamInterface<Burst> {
  protected:
    void SetUp() override
    {
        DemoBoardWindow::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(exposurePage(), nullptr);
        dock = rowOf({"ANALOG_GAIN", nullptr, "", 0});
        ASSERT_TRUE(dock.isValid()) << "the Registers dock shows the gain";
        _mi_common_context_t *ctx = cam()->context;
        ASSERT_NE(ctx->rawReadSensorRegisters, nullptr);
        g_boardRead = ctx->rawReadSensorRegisters;
        g_windowThread = QThread::currentThreadId();
        g_windowReads = 0;
        ctx->rawReadSensorRegisters = counting_read;
    }
    void TearDown() override
    {
        if (g_boardRead)
            cam()->context->rawReadSensorRegisters = g_boardRead;
        g_boardRead = nullptr;
        DemoBoardWindow::TearDown();
    }
    std::string shown() { return model().data(dock.sibling(dock.row(), 2)).toString().toStdString(); }

    QModelIndex dock;
};

// The window's thread waits in the join and handles no event until the
// script's thread has written them all.
TEST_P(RegisterReports, ABurstOfOneRegisterRefreshesTheWindowOnceWithTheLastValue)
{
    const std::string write = GetParam().write;
    app_rig::run_script(*window, "import threading\n"
                                 "def _burst():\n"
                                 "    for i in range(" +
                                     std::to_string(kWrites) +
                                     "):\n"
                                     "        v = 0x10 + i % 0x20\n"
                                     "        " +
                                     write +
                                     "\n"
                                     "_t = threading.Thread(target=_burst)\n"
                                     "_t.start()\n"
                                     "_t.join()\n");
    ASSERT_FALSE(HasFatalFailure());
    const mi_u32 last = 0x10 + (kWrites - 1) % 0x20;
    ASSERT_EQ(board("ANALOG_GAIN"), last);
    g_windowReads = 0;
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    EXPECT_LE(g_windowReads.load(), 4) << "the window's reads of the gain for " << kWrites << " writes";
    char hex[16];
    snprintf(hex, sizeof hex, "0x%X", last);
    EXPECT_EQ(shown(), hex) << "the Registers dock shows the last value";
}

const Burst kBursts[] = {
    {"Value", "reg.ANALOG_GAIN.value = v"},
    {"Bitfield", "midlib.Bitfield(reg.ANALOG_GAIN, mask=0xFF).value = v"},
    {"ByAddress", "reg.reg(0x3028).value = v"},
};

std::string label(const ::testing::TestParamInfo<Burst> &info)
{
    return info.param.label;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Writes, RegisterReports, ::testing::ValuesIn(kBursts), label);
