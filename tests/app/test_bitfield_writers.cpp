// Writers of different bitfields of one register, each by a road of its
// own, on the demonstration board: whatever another writer puts into the
// register between one writer's read of it and its write, both fields end
// as written. A field the register does not have writes nothing, and a
// script's value wider than its register is refused.
#include "scripting/pyhelpers.h"

#include "demo_board_rig.h"
#include "field_writers.h"
#include "held_thread.h"

#include "camera/apregister.h"
#include "camera/sensor_state.h"
#include "devicelib/mi_board.h"
#include "devicelib/mi_camera.h"
#include "sensorlib/misc_follow.h"
#include "sensorlib/misc_reglist.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

// READ_MODE holds two fields: HORIZ_MIRROR 0x4000 and VERT_FLIP 0x8000.
constexpr mi_u32 kMirror = 0x4000, kFlip = 0x8000;

struct Field {
    const char *name;
    mi_u32 mask;
};
constexpr Field kHeldField{"HORIZ_MIRROR", kMirror}, kOtherField{"VERT_FLIP", kFlip};

enum class Road { CameraObject, Script, PresetBitfield, PresetFieldWr, DockRow, DockBitBox, Page, LibraryString };

const char *name_of(Road r)
{
    switch (r) {
    case Road::CameraObject:
        return "CameraObject";
    case Road::Script:
        return "Script";
    case Road::PresetBitfield:
        return "PresetBitfield";
    case Road::PresetFieldWr:
        return "PresetFieldWr";
    case Road::DockRow:
        return "DockRow";
    case Road::DockBitBox:
        return "DockBitBox";
    case Road::Page:
        return "Page";
    case Road::LibraryString:
        return "LibraryString";
    }
    return "";
}

// Roads that run on the window's thread, as the user drives them.
bool on_the_window(Road r)
{
    return r != Road::CameraObject && r != Road::LibraryString;
}

struct Pair {
    Road held;  // held between its read of the register and its write
    Road other; // writes its field meanwhile
};

void PrintTo(const Pair &p, std::ostream *os)
{
    *os << name_of(p.held) << "Around" << name_of(p.other);
}

class BitfieldRoads : public DemoBoardWindow {
  protected:
    void TearDown() override
    {
        misc_setFollowPause(MISC_PAUSE_WRITE, nullptr);
        DemoBoardWindow::TearDown();
    }
    ControlPage *page() { return dynamic_cast<ControlPage *>(exposurePage()); }
    // Sets the field to 1 by the road given, on the calling thread.
    void write(Road road, const Field &f)
    {
        const std::string bit = std::to_string(__builtin_ctz(f.mask));
        int flags = 0;
        switch (road) {
        case Road::CameraObject:
            EXPECT_EQ(window->camera()->SetSensorRegister("READ_MODE", f.name, 1, &flags), MI_CAMERA_SUCCESS);
            break;
        case Road::Script:
            app_rig::run_script(*window, std::string("reg.READ_MODE.") + f.name + ".value = 1\n");
            break;
        case Road::PresetBitfield:
            app_rig::run_preset_line(*window->camera(), presets.path(),
                                     "BITFIELD=0x3040," + std::to_string(f.mask) + ",1");
            break;
        case Road::PresetFieldWr:
            app_rig::run_preset_line(*window->camera(), presets.path(), std::string("FIELD_WR=READ_MODE,") + f.name + ",1");
            break;
        case Road::DockRow:
            dockWrite({"READ_MODE", f.name, "1", 0});
            break;
        case Road::DockBitBox:
            pane().UpdateRegisterInfo(rowOf({"READ_MODE", nullptr, "", 0}), false);
            pane().OnRgstrBit(15 - __builtin_ctz(f.mask));
            break;
        case Road::Page:
            ASSERT_NE(page(), nullptr);
            page()->SetBitfield("READ_MODE", f.mask, 1);
            break;
        case Road::LibraryString:
            EXPECT_EQ(mi_WriteSensorRegStr(cam(), "READ_MODE", f.name, 1), MI_CAMERA_SUCCESS);
            break;
        }
    }
    // The other writer, run where the held one is held: on a thread of its
    // own, or on the window's thread, which is the held thread or turns its
    // events meanwhile.
    void writeMeanwhile(Road road)
    {
        if (!on_the_window(road)) {
            std::thread([&] {
                write(road, kOtherField);
                mi_ExitThread();
            }).join();
        } else if (QThread::currentThread() == qApp->thread()) {
            write(road, kOtherField);
        } else {
            std::unique_lock<std::mutex> lock(handOver);
            pending = [&] { write(road, kOtherField); };
            handedBack.wait(lock, [&] { return !pending; });
        }
    }
    // Runs on the window's thread what a held thread handed it.
    void runPending()
    {
        std::unique_lock<std::mutex> lock(handOver);
        if (!pending)
            return;
        pending();
        pending = nullptr;
        handedBack.notify_all();
    }
    // The held writer on the window's thread, or on a thread of the program
    // while the window's thread turns its events.
    void writeHeld(Road road)
    {
        if (on_the_window(road)) {
            held_thread::g_held = std::this_thread::get_id();
            write(road, kHeldField);
            return;
        }
        std::atomic<bool> done{false};
        std::thread t([&] {
            held_thread::g_held = std::this_thread::get_id();
            write(road, kHeldField);
            mi_ExitThread();
            done = true;
        });
        app_rig::wait_until(
            [&] {
                runPending();
                return done.load();
            },
            30000);
        t.join();
    }

    QTemporaryDir presets;
    // Work a held thread hands the window's thread, which the checker sees
    // handed over.
    std::mutex handOver;
    std::condition_variable handedBack;
    std::function<void()> pending;
};

class HeldBitfieldWriters : public BitfieldRoads, public ::testing::WithParamInterface<Pair> {};

// The road that is held writes whole registers on every road but the camera
// object's and the pages', whose merge the camera object does itself: held
// where the camera object is about to write, after every read the road made.
void hold_once()
{
    std::thread::id me = std::this_thread::get_id();
    if (held_thread::g_held.compare_exchange_strong(me, std::thread::id{}))
        held_thread::g_meanwhile();
}

TEST_P(HeldBitfieldWriters, BothFieldsEndSet)
{
    set("READ_MODE", 0);
    ASSERT_EQ(board("READ_MODE"), 0u);
    held_thread::g_meanwhile = [&] { writeMeanwhile(GetParam().other); };
    misc_setFollowPause(MISC_PAUSE_WRITE, hold_once);
    writeHeld(GetParam().held);
    misc_setFollowPause(MISC_PAUSE_WRITE, nullptr);
    ASSERT_TRUE(held_thread::came()) << "the held writer never came where it is held";
    EXPECT_EQ(board("READ_MODE"), kMirror | kFlip);
}

std::vector<Pair> pairs()
{
    const Road held[] = {Road::CameraObject, Road::Script, Road::PresetBitfield, Road::PresetFieldWr,
                         Road::DockRow,      Road::DockBitBox, Road::Page};
    const Road others[] = {Road::CameraObject, Road::Script,     Road::PresetBitfield, Road::PresetFieldWr,
                           Road::DockRow,      Road::DockBitBox, Road::Page,           Road::LibraryString};
    std::vector<Pair> all;
    for (Road h : held)
        for (Road o : others)
            // The interpreter lock keeps one script from running inside another.
            if (!(h == Road::Script && o == Road::Script))
                all.push_back({h, o});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Writers, HeldBitfieldWriters, ::testing::ValuesIn(pairs()), [](const auto &info) {
    return std::string(name_of(info.param.held)) + "Around" + name_of(info.param.other);
});

// A script's thread writing one field and a thread of the program writing
// the other, as fast as they can: each finds its field as it left it before
// every write.
TEST_F(BitfieldRoads, ScriptAndCameraObjectLoseNoWriteInTwentySeconds)
{
    set("READ_MODE", 0);
    app_rig::run_script(*window, "import threading\n"
                                 "flip_stop = False\n"
                                 "flip_lost = 0\n"
                                 "flip_made = 0\n"
                                 "def flip():\n"
                                 "    global flip_lost, flip_made\n"
                                 "    last = 0\n"
                                 "    while not flip_stop:\n"
                                 "        flip_lost += reg.READ_MODE.VERT_FLIP.uncached_value != last\n"
                                 "        last ^= 1\n"
                                 "        reg.READ_MODE.VERT_FLIP.value = last\n"
                                 "        flip_made += 1\n"
                                 "    flip_lost += reg.READ_MODE.VERT_FLIP.uncached_value != last\n"
                                 "flip_thread = threading.Thread(target=flip)\n"
                                 "flip_thread.start()\n");
    std::atomic<bool> running{true};
    std::atomic<int> lost{0}, made{0}, failed{0};
    std::thread mirror([&] {
        unsigned last = 0;
        auto field = [&] { return (board("READ_MODE") & kMirror) ? 1u : 0u; };
        while (running) {
            lost += field() != last;
            last ^= 1;
            int flags = 0;
            failed += window->camera()->SetSensorRegister("READ_MODE", "HORIZ_MIRROR", last, &flags) != 0;
            ++made;
        }
        lost += field() != last;
        mi_ExitThread();
    });
    QElapsedTimer clock;
    clock.start();
    app_rig::wait_until([&] { return clock.elapsed() >= 20000; }, 25000);
    running = false;
    mirror.join();
    app_rig::run_script(*window, "flip_stop = True\nflip_thread.join()\n"
                                 "flip_counts = '%d %d' % (flip_made, flip_lost)\n");
    int flipMade = 0, flipLost = -1;
    {
        HostLock lock;
        ASSERT_EQ(sscanf(_getMainVariableStr("flip_counts").c_str(), "%d %d", &flipMade, &flipLost), 2);
    }
    EXPECT_EQ(failed.load(), 0);
    EXPECT_GT(made.load(), 0);
    EXPECT_GT(flipMade, 0);
    EXPECT_EQ(lost.load(), 0) << "the program's mirror writes undone by the script, of " << made.load();
    EXPECT_EQ(flipLost, 0) << "the script's flip writes undone by the program, of " << flipMade;
}

// ---- a bitfield the register does not have ----------------------------------------------

enum class Path { CameraObject, HostList, Script, Page, DisplayList, LibraryString };

struct MissingCase {
    const char *label;
    Path path;
};

void PrintTo(const MissingCase &c, std::ostream *os)
{
    *os << c.label;
}

class MissingBitfield : public BitfieldRoads, public ::testing::WithParamInterface<MissingCase> {};

// A write of it would put 3 over the whole register.
TEST_P(MissingBitfield, WritesNothing)
{
    set("READ_MODE", kMirror);
    CApBase *ap = window->camera();
    int flags = -1, result = 0;
    switch (GetParam().path) {
    case Path::CameraObject:
        EXPECT_EQ(ap->SetSensorRegister("READ_MODE", "NO_FIELD", 3, &flags), MI_CAMERA_ERROR);
        EXPECT_EQ(flags, 0);
        break;
    case Path::HostList:
        ASSERT_TRUE(SetBitfieldThroughList(ap->m_pSensorState, "READ_MODE", "NO_FIELD", 3, &result));
        EXPECT_EQ(result, MI_CAMERA_ERROR);
        break;
    case Path::Script:
        app_rig::run_script(*window, "try:\n"
                                     "    reg.READ_MODE.NO_FIELD = 3\n"
                                     "    missing = 'written'\n"
                                     "except AttributeError:\n"
                                     "    missing = 'refused'\n");
        {
            HostLock lock;
            EXPECT_EQ(_getMainVariableStr("missing"), "refused");
        }
        break;
    case Path::Page:
        ASSERT_NE(page(), nullptr);
        page()->SetBitfield("READ_MODE", "NO_FIELD", 3);
        break;
    case Path::DisplayList:
        ASSERT_EQ(misc_AppendRegListWrite(&ap->m_pDisplay->m_RegList, "READ_MODE", "NO_FIELD", 3, 1), 0);
        ap->m_pDisplay->ProcessRegList();
        break;
    case Path::LibraryString:
        EXPECT_EQ(mi_WriteSensorRegStr(cam(), "READ_MODE", "NO_FIELD", 3), MI_CAMERA_ERROR);
        break;
    }
    EXPECT_EQ(board("READ_MODE"), kMirror);
}

INSTANTIATE_TEST_SUITE_P(Writers, MissingBitfield,
                         ::testing::Values(MissingCase{"CameraObject", Path::CameraObject},
                                           MissingCase{"HostList", Path::HostList},
                                           MissingCase{"Script", Path::Script}, MissingCase{"Page", Path::Page},
                                           MissingCase{"DisplayList", Path::DisplayList},
                                           MissingCase{"LibraryString", Path::LibraryString}),
                         [](const auto &info) { return std::string(info.param.label); });

// ---- a script's value wider than its register ----------------------------------------------

struct WideCase {
    const char *label;
    const char *reg;
    int bits;
    const char *value; // as the script writes it
    bool fits;
};

void PrintTo(const WideCase &c, std::ostream *os)
{
    *os << c.label;
}

class ScriptValueWidth : public BitfieldRoads, public ::testing::WithParamInterface<WideCase> {};

TEST_P(ScriptValueWidth, AValueTheRegisterCannotHoldIsRefused)
{
    const WideCase &c = GetParam();
    set(c.reg, 0x0010);
    app_rig::run_script(*window, std::string("try:\n"
                                             "    reg.") + c.reg + ".value = " + c.value + "\n" +
                                     "    outcome = 'written'\n"
                                     "except ValueError as e:\n"
                                     "    outcome = str(e)\n");
    std::string outcome;
    {
        HostLock lock;
        outcome = _getMainVariableStr("outcome");
    }
    if (c.fits) {
        EXPECT_EQ(outcome, "written");
        EXPECT_EQ(board(c.reg), 0x100u);
        return;
    }
    EXPECT_NE(outcome.find(std::to_string(c.bits) + " bits"), std::string::npos) << outcome;
    EXPECT_EQ(board(c.reg), 0x0010u) << "the board is unchanged";
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ScriptValueWidth,
    ::testing::Values(WideCase{"NinthBitOnEightBits", "ANALOG_GAIN", 8, "0x100", false},
                      WideCase{"SeventeenBitsOnEightBits", "ANALOG_GAIN", 8, "0x1869F", false},
                      WideCase{"MinusOneOnEightBits", "ANALOG_GAIN", 8, "-1", false},
                      WideCase{"NinthBitOnSixteenBits", "LINE_LENGTH_PCK", 16, "0x100", true},
                      WideCase{"SeventeenBitsOnSixteenBits", "LINE_LENGTH_PCK", 16, "0x1869F", false},
                      WideCase{"MinusOneOnSixteenBits", "LINE_LENGTH_PCK", 16, "-1", false}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- a register of another chip on the board ----------------------------------------------

// A chip of the camera beside its sensor, answering at an address of the
// board's serial bus that the sensor does not use: ControlReg1 holds
// FX3InterfaceMode 0x0004 and BufferMode 0x0030.
constexpr mi_u32 kControlReg1 = 0x3F10;
constexpr Field kHeldChipField{"FX3InterfaceMode", 0x0004}, kOtherChipField{"BufferMode", 0x0030};
constexpr char kFpgaChip[] = "[CHIP_DESCRIPTOR]\n"
                             "CHIPNAME = \"BOARDFPGA\"\n"
                             "I2C_BASE_ADDRESS = 0x%X\n"
                             "I2C_ADDR_SIZE = 16\n"
                             "I2C_DATA_SIZE = 16\n"
                             "[END]\n"
                             "[REGISTERS]\n"
                             "ControlReg1 = {0x3F10, CORE, 0xFFFF, RW, 0x0000, \"Control 1\", \"\"}\n"
                             "\t{ FX3InterfaceMode, 0004, RW, \"FX3 Interface\", \"\"}\n"
                             "\t{ BufferMode, 0030, RW, \"Buffer Mode\", \"\"}\n"
                             "[END]\n";

// How a chip's field is written: the Registers dock's field row and bit box
// on the window's thread, a script's chip object.
enum class ChipRoad { DockRow, DockBitBox, Script };

const char *name_of(ChipRoad r)
{
    switch (r) {
    case ChipRoad::DockRow:
        return "DockRow";
    case ChipRoad::DockBitBox:
        return "DockBitBox";
    case ChipRoad::Script:
        return "Script";
    }
    return "";
}

struct ChipPair {
    ChipRoad held;
    ChipRoad other;
};

void PrintTo(const ChipPair &p, std::ostream *os)
{
    *os << name_of(p.held) << "Around" << name_of(p.other);
}

class ChipFieldRoads : public BitfieldRoads {
  protected:
    void SetUp() override
    {
        BitfieldRoads::SetUp();
        if (HasFatalFailure())
            return;
        QFile file(presets.path() + "/fpga.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ship = cam()->sensor->ship_addr;
        char text[sizeof kFpgaChip + 16];
        snprintf(text, sizeof text, kFpgaChip, ship);
        file.write(text);
        file.close();
        _mi_camera_t *c = cam();
        c->chip = static_cast<_mi_chip_t *>(calloc(1, sizeof(_mi_chip_t)));
        ASSERT_NE(c->chip, nullptr);
        c->num_chips = 1;
        ASSERT_EQ(mi_ParseChipFile(c, file.fileName().toUtf8().constData(), &c->chip[0]), MI_PARSE_SUCCESS);
        model().PopulateChip(0);
        ASSERT_TRUE(chipRow().isValid());
    }
    void TearDown() override
    {
        if (window && window->camera()) {
            model().PopulateChip(-1);
            _freeBoardData(cam());
        }
        BitfieldRoads::TearDown();
    }
    QModelIndex chipRow() { return model().index(0, 0); }
    void clearChip()
    {
        unsigned zero = 0;
        ASSERT_EQ(window->camera()->SetRegisters(0, ship, kControlReg1, 16, 16, 1, &zero), MI_CAMERA_SUCCESS);
        ASSERT_EQ(chip(), 0u);
    }
    QModelIndex fieldRow(const Field &f)
    {
        const QModelIndex reg = chipRow();
        for (int r = 0; r < model().rowCount(reg); ++r) {
            const mi_bitfield_t *bf = model().constItemFromIndex(model().index(r, 0, reg)).bifRecord();
            if (bf && std::string(bf->name) == f.name)
                return model().index(r, 0, reg);
        }
        return {};
    }
    // What the chip holds, read by ship address past any cache.
    mi_u32 chip()
    {
        mi_u32 v = 0xDEAD;
        EXPECT_EQ(window->camera()->GetRegisters(0, ship, kControlReg1, 16, 16, 1, &v), MI_CAMERA_SUCCESS);
        return v;
    }
    // Sets the field's lowest bit by the road given, on the calling thread.
    void writeChip(ChipRoad road, const Field &f)
    {
        const mi_u32 bit = f.mask & ~(f.mask - 1);
        switch (road) {
        case ChipRoad::DockRow: {
            const QModelIndex at = fieldRow(f);
            ASSERT_TRUE(at.isValid()) << f.name;
            pane().UpdateRegisterInfo(at, false);
            pane().form().lineEditValueSet->setText("1");
            pane().OnButtonSet();
            break;
        }
        case ChipRoad::DockBitBox:
            pane().UpdateRegisterInfo(chipRow(), false);
            pane().OnRgstrBit(15 - __builtin_ctz(bit));
            break;
        case ChipRoad::Script:
            app_rig::run_script(*window, std::string("import midlib\nmidlib.Camera().chip(0).reg.ControlReg1.") +
                                             f.name + ".value = 1\n");
            break;
        }
    }

    mi_u32 ship = 0; // the sensor's serial address, where the chip answers too
};

class HeldChipFieldWriters : public ChipFieldRoads, public ::testing::WithParamInterface<ChipPair> {};

// Held between its read of the register and its write, while the other
// writes its field: both fields end set.
TEST_P(HeldChipFieldWriters, BothFieldsEndSet)
{
    clearChip();
    held_thread::g_meanwhile = [&] { writeChip(GetParam().other, kOtherChipField); };
    misc_setFollowPause(MISC_PAUSE_WRITE, hold_once);
    held_thread::g_held = std::this_thread::get_id();
    writeChip(GetParam().held, kHeldChipField);
    misc_setFollowPause(MISC_PAUSE_WRITE, nullptr);
    ASSERT_TRUE(held_thread::came()) << "the held writer never came where it is held";
    EXPECT_EQ(chip(), 0x0014u);
}

std::vector<ChipPair> chip_pairs()
{
    const ChipRoad fields[] = {ChipRoad::DockRow, ChipRoad::DockBitBox, ChipRoad::Script};
    std::vector<ChipPair> all;
    for (ChipRoad h : fields) {
        for (ChipRoad o : fields)
            // The interpreter lock keeps one script from running inside another.
            if (!(h == ChipRoad::Script && o == ChipRoad::Script))
                all.push_back({h, o});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Writers, HeldChipFieldWriters, ::testing::ValuesIn(chip_pairs()), [](const auto &info) {
    return std::string(name_of(info.param.held)) + "Around" + name_of(info.param.other);
});

// Long runs set VISTREL_CHIP_WRITES; the suite's run stays short.
int chip_writes()
{
    const char *writes = std::getenv("VISTREL_CHIP_WRITES");
    const int n = writes ? std::atoi(writes) : 0;
    return n > 0 ? n : 300;
}

// Two writers of the chip register's two fields as fast as they can, one on
// the window's thread by the Registers dock's field handle, the other on a
// thread of its own by another handle or by a script's chip object: each
// finds its field as it left it before every write.
class FreeChipFieldWriters : public ChipFieldRoads, public ::testing::WithParamInterface<ChipRoad> {};

TEST_P(FreeChipFieldWriters, LoseNoWrite)
{
    clearChip();
    CApBitfield mode(window->camera(), 0, 0, 0), other(window->camera(), 0, 0, 1);
    ASSERT_EQ(mode.Mask(), kHeldChipField.mask);
    ASSERT_EQ(other.Mask(), kOtherChipField.mask);
    app_rig::run_script(*window, "import midlib\n");
    auto field = [&](mi_u32 mask) { return (chip() & mask) >> __builtin_ctz(mask); };
    // The writers go round 1 .. values: the one-bit field takes 0 and 1.
    FieldWriter dock{kHeldChipField.name, 2, [&](unsigned v) { return mode.SetValue(v - 1); },
                     [&] { return field(kHeldChipField.mask) + 1; }};
    dock.last = 1;
    FieldWriter buffer{kOtherChipField.name, 3, [&](unsigned v) { return other.SetValue(v); },
                       [&] { return field(kOtherChipField.mask); }};
    if (GetParam() == ChipRoad::Script)
        buffer.write = [](unsigned v) {
            const std::string line = "midlib.Camera().chip(0).reg.ControlReg1.BufferMode.value = " + std::to_string(v);
            HostLock lock;
            return PyRun_SimpleString(line.c_str());
        };
    run_field_writers(dock, buffer, chip_writes());
    for (const FieldWriter *w : {&dock, &buffer}) {
        EXPECT_EQ(w->failed.load(), 0) << w->field;
        EXPECT_EQ(w->lost.load(), 0) << w->field << " writes undone by the other writer, of " << w->made.load();
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, FreeChipFieldWriters, ::testing::Values(ChipRoad::DockRow, ChipRoad::Script),
                         [](const auto &info) { return std::string(name_of(info.param)); });

} // namespace
