// Writers of the demonstration board's sensor on several threads at once:
// whatever order their writes and the record's computations take, once they
// stop, the exposure and the gains the record keeps and the Exposure page
// shows are what the board's registers give.
#include "demo_board_rig.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_regcache.h"
#include "sensorlib/misc_follow.h"

#include <atomic>
#include <functional>
#include <thread>

namespace {

// LINE_LENGTH_PCK 0x1130 doubles the row of 0x0898: 0x0400 rows integrate
// for 60.68 ms against 30.34 ms.
constexpr mi_u32 kLongRow = 0x1130, kShortRow = 0x0898;

// The thread that is held at its first computation, and the write another
// thread makes meanwhile, start to end.
std::atomic<std::thread::id> g_heldThread;
std::function<void()> g_meanwhile;

void write_meanwhile()
{
    std::thread::id held = std::this_thread::get_id();
    if (!g_heldThread.compare_exchange_strong(held, std::thread::id{}))
        return;
    std::thread([] {
        g_meanwhile();
        mi_ExitThread();
    }).join();
}

enum class Way { Gate, User };

struct Interleaving {
    const char *label;
    bool gain;  // the record's green gain register, else the row length
    Way held;   // how the held thread writes
    Way inside; // how the other thread writes while it is held
};

void PrintTo(const Interleaving &i, std::ostream *os)
{
    *os << i.label;
}

class Interleaved : public DemoBoardWindow, public ::testing::WithParamInterface<Interleaving> {
  protected:
    void SetUp() override
    {
        DemoBoardWindow::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(exposureTime(), nullptr);
        rec = window->camera()->m_pSensorControl;
        ASSERT_TRUE(rec->green1_gain_reg[0]);
    }
    void TearDown() override
    {
        misc_setFollowPause(nullptr);
        DemoBoardWindow::TearDown();
    }
    const char *reg() const { return GetParam().gain ? rec->green1_gain_reg : "LINE_LENGTH_PCK"; }
    // As the register browser writes, or as a script's list does: past any
    // gate, its follow-up run when the register lock is let go.
    void write(Way way, mi_u32 value)
    {
        if (way == Way::Gate) {
            int flags = 0;
            EXPECT_EQ(window->camera()->SetSensorRegister(reg(), "", value, &flags), MI_CAMERA_SUCCESS);
            return;
        }
        const mi_user_writes_scope_t user;
        EXPECT_EQ(mi_WriteSensorRegStr(cam(), reg(), "", value), MI_CAMERA_SUCCESS);
    }
    // The written value's effect when nothing else writes.
    double alone(mi_u32 value)
    {
        write(Way::Gate, value);
        return GetParam().gain ? rec->green1_gain.load() : recordMs();
    }
    // Off the window's thread, which keeps turning its event loop meanwhile.
    void onAThread(const std::function<void()> &work)
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            g_heldThread = std::this_thread::get_id();
            work();
            mi_ExitThread();
            done = true;
        });
        app_rig::wait_until([&] { return done.load(); }, 30000);
        t.join();
        QCoreApplication::processEvents();
    }

    _mi_sensorControl_t *rec = nullptr;
};

TEST_P(Interleaved, TheRecordEndsOnWhatTheBoardHolds)
{
    const Interleaving &p = GetParam();
    const mi_u32 first = p.gain ? 0x0100 : kLongRow, last = p.gain ? 0x0180 : kShortRow;
    const double lastAlone = alone(last);
    ASSERT_NE(alone(first), lastAlone) << "the two values must tell apart";
    alone(p.gain ? 0x0080 : 0x0A00);

    // The held thread has read the registers for its write when the other
    // writes the last value and has it followed, start to end.
    g_meanwhile = [&] { write(p.inside, last); };
    misc_setFollowPause(write_meanwhile);
    onAThread([&] { write(p.held, first); });
    misc_setFollowPause(nullptr);
    ASSERT_EQ(g_heldThread.load(), std::thread::id{}) << "the held thread never computed";
    ASSERT_EQ(board(reg()), last);

    if (p.gain) {
        EXPECT_DOUBLE_EQ(rec->green1_gain, lastAlone) << "the record's gain is the board's";
        return;
    }
    EXPECT_NEAR(recordMs(), boardMs(), 0.01);
    EXPECT_NEAR(shownMs(), boardMs(), shownTo(boardMs())) << time->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Writers, Interleaved,
                         ::testing::Values(Interleaving{"RowGateAroundGate", false, Way::Gate, Way::Gate},
                                           Interleaving{"RowGateAroundUser", false, Way::Gate, Way::User},
                                           Interleaving{"RowUserAroundGate", false, Way::User, Way::Gate},
                                           Interleaving{"RowUserAroundUser", false, Way::User, Way::User},
                                           Interleaving{"GainGateAroundGate", true, Way::Gate, Way::Gate},
                                           Interleaving{"GainGateAroundUser", true, Way::Gate, Way::User},
                                           Interleaving{"GainUserAroundGate", true, Way::User, Way::Gate},
                                           Interleaving{"GainUserAroundUser", true, Way::User, Way::User}),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
