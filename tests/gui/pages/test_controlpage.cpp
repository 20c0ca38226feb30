/*
 * Drives the control page base through a test page on the simulated sensor and checks what reaches
 * the device registers, the host's call log or the return value. In the PageTest cases a call on
 * the page goes through the slots in the sensor state to the recording host, on through the device
 * library to the bus, and deviceReg shows the outcome. Tests replace slots, set the sensor type or
 * put a device model on the bus after the page exists but before the call they check. The
 * parameterised suites keep input and expected result together in small case structs.
 */
#include "field_writers.h"
#include "pages_rig.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "sensorlib/misc_reglist.h"

#include <QSlider>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

// ---- exposure scale -------------------------------------------------------------

struct ExposureCase {
    double seconds;
    int step;
};

// The functions under test are called on the class itself, so this suite needs no page, dialog or
// camera.
class NiceExposure : public ::testing::TestWithParam<ExposureCase> {};

TEST_P(NiceExposure, MapsTimeToNearestStep)
{
    // Both functions must agree on every row. Step 96 is 0.01 s: 0.0092 is still near enough to
    // give 96, while 0.0088 gives 95.
    EXPECT_EQ(ControlPage::nice_exposure(GetParam().seconds), GetParam().step);
    EXPECT_EQ(ControlPage::Expos2Step(GetParam().seconds), GetParam().step);
}

// A time not yet known, a negative, undefined or too short time has no
// place on the scale and gives the first step.
INSTANTIATE_TEST_SUITE_P(Table, NiceExposure,
                         ::testing::Values(ExposureCase{0.001, 80}, ExposureCase{0.00125, 81},
                                           ExposureCase{0.0092, 96}, ExposureCase{0.0088, 95},
                                           ExposureCase{0.01, 96}, ExposureCase{1.0, 128}, ExposureCase{0.0, 0},
                                           ExposureCase{-1.0, 0},
                                           ExposureCase{std::numeric_limits<double>::quiet_NaN(), 0},
                                           ExposureCase{std::numeric_limits<double>::infinity(), 0},
                                           ExposureCase{1e-9, 0}),
                         [](const ::testing::TestParamInfo<ExposureCase> &info) {
                             // Names come from the index because a time such as -1.0 holds
                             // characters that a gtest name may not contain.
                             return "Case" + std::to_string(info.index);
                         });

TEST_F(PageTest, StepToExposureFollowsTheScale)
{
    // Sixteen steps make a decade: 80 is 1 ms, 96 is 10 ms and 128 is 1 s. Step 0 therefore lies
    // five decades below step 80, at 1e-8 s.
    EXPECT_NEAR(page->Step2Expos(96), 0.01, 1e-15);
    EXPECT_NEAR(page->Step2Expos(81), 0.00125, 1e-15);
    EXPECT_NEAR(page->Step2Expos(143), 8.33333333333, 1e-11);
    EXPECT_NEAR(page->Step2Expos(-5), page->Step2Expos(0), 0.0) << "below the scale answers the first step";
    EXPECT_NEAR(page->Step2Expos(0), 1e-8, 1e-20);
    // The sensor type can change single steps. At sixteen steps a decade, step 112 would be 0.1 s,
    // but type 54 answers 0.01665 there and keeps 0.01 for step 96.
    cam->sensor->sensor_type = 54;
    EXPECT_NEAR(page->Step2Expos(96), 0.01, 1e-15);
    EXPECT_DOUBLE_EQ(page->Step2Expos(112), 0.01665);
}

// ---- registers ----------------------------------------------------------------------

TEST_F(PageTest, MaskedWriteKeepsTheOtherBits)
{
    deviceReg(0x3010) = 0x1234;
    // The value is shifted up to the lowest bit of the mask before the merge: 0x1234 without
    // 0x0F00 is 0x1034, and 3 becomes 0x0300, which gives 0x1334.
    page->SetBitfield("TEST_REG", 0x0F00u, 3);
    EXPECT_EQ(deviceReg(0x3010), 0x1334u);
    page->SetBitfield("TEST_REG", "NIBBLE", 0xA);
    EXPECT_EQ(deviceReg(0x3010), 0x1A34u);
    // A mask of 0 means the whole register, so nothing of the old value is kept.
    page->SetBitfield("TEST_REG", 0u, 0xBEEF);
    EXPECT_EQ(deviceReg(0x3010), 0xBEEFu);
}

// The host's list slot merges the page's bitfield into the register under
// the register lock; a read here and a write through the register slot
// would put back another thread's bits written in between. The host's
// write offers itself to the main window first, which takes a while.
TEST_F(PageTest, BitfieldWritesBesideAnotherThreadsLoseNone)
{
    state.SetRegisterList = pages_rig::set_register_list;
    state.SetRegister = [](void *host, const char *name, unsigned value) {
        // Should the page use this slot after all, the sleep widens the gap between its read and
        // its write, so that lost bits show up in the counts.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        return pages_rig::set_register(host, name, value);
    };
    deviceReg(0x3010) = 0;
    // The line above sets the simulated register directly, so a value cached earlier has to go
    // before the first merge.
    mi_InvalidateRegCache(cam);
    auto field = [&](const char *name) {
        mi_u32 v = 0;
        // A failed read answers 0xFFFF, which neither field can hold (15 and 255 are their tops),
        // so it cannot pass for a written value.
        return mi_ReadSensorRegStr(cam, "TEST_REG", name, &v) == MI_CAMERA_SUCCESS ? v : 0xFFFFu;
    };
    FieldWriter nibble{"NIBBLE", 15,
                       [&](unsigned v) {
                           page->SetBitfield("TEST_REG", "NIBBLE", v);
                           // The host logs each call, so the log would grow through the whole run.
                           // Only this writer passes through the host; the other one calls the
                           // library directly and leaves the vector alone.
                           host.calls.clear();
                           return 0;
                       },
                       [&] { return field("NIBBLE"); }};
    FieldWriter low{"LOW_BYTE", 255, [&](unsigned v) { return mi_WriteSensorRegStr(cam, "TEST_REG", "LOW_BYTE", v); },
                    [&] { return field("LOW_BYTE"); }};
    run_field_writers(nibble, low, 10000);
    for (const FieldWriter *w : {&nibble, &low}) {
        EXPECT_EQ(w->failed.load(), 0) << w->field;
        EXPECT_EQ(w->lost.load(), 0) << w->field << " writes undone by the other writer, of " << w->made.load();
    }
    // Both last values must stand side by side. NIBBLE starts at bit 8 and LOW_BYTE at bit 0, so
    // 0xA and 0x34 would leave 0xA34.
    EXPECT_EQ(deviceReg(0x3010), nibble.last << 8 | low.last);
}

TEST_F(PageTest, UnknownOrEmptyBitfieldsWriteNothingAndReadZero)
{
    deviceReg(0x3010) = 0x1234;
    host.calls.clear();
    // A name that gives no bits must not turn into a write of the whole register, hence the count
    // of bus writes below.
    page->SetBitfield("TEST_REG", "NOPE", 5);
    page->SetBitfield("TEST_REG", "EMPTY", 5);
    EXPECT_EQ(bus.count(ship(), 0x3010, 'W'), 0);
    EXPECT_EQ(page->GetBitfield("TEST_REG", "NOPE", false), 0u);
    // On a read an empty bitfield name stands for the whole register, unlike an unknown name,
    // which answers 0.
    EXPECT_EQ(page->GetBitfield("TEST_REG", "", false), 0x1234u);
    EXPECT_EQ(page->GetBitfield("TEST_REG", "NIBBLE", false), 2u);
    EXPECT_EQ(page->GetBitfield("TEST_REG:NIBBLE", 0u, false), 0x1234u) << "a REG:BF name reads the register";
    EXPECT_EQ(page->GetRegister("NO_SUCH_REG", false), 0u);
    EXPECT_EQ(page->GetBitfieldDefault("TEST_REG", "NIBBLE"), 2u);
    EXPECT_EQ(page->GetBitfieldDefault("NO_SUCH_REG", nullptr), 0u);
    // The joined REG:BF form is accepted here. In the two-argument form an unknown bitfield
    // answers false even though the register exists.
    EXPECT_TRUE(page->Exists("TEST_REG:NIBBLE"));
    EXPECT_FALSE(page->Exists("TEST_REG", "NOPE"));
}

TEST_F(PageTest, FallbackReadRestoresTheCacheSwitch)
{
    // The uncached read has to reach the device whether the cache was off or on before, and must
    // leave the switch as it found it.
    for (mi_u32 before : {0u, 1u}) {
        useCache(before);
        const int reads = bus.count(ship(), 0x3010, 'R');
        // The added 0 or 1 makes the value differ between the rounds, so one kept from the first
        // round cannot pass in the second.
        deviceReg(0x3010) = 0x4321 + before;
        EXPECT_EQ(page->GetRegister("TEST_REG", false), 0x4321u + before);
        EXPECT_EQ(bus.count(ship(), 0x3010, 'R'), reads + 1);
        page->GetRegister("TEST_REG", true);
        // 99 is neither switch position, so a query that fills in nothing fails the comparison.
        mi_u32 after = 99;
        ASSERT_EQ(mi_getMode(cam, MI_USE_REG_CACHE, &after), 0);
        EXPECT_EQ(after, before);
    }
}

TEST_F(PageTest, ParameterPoolBytesAndLongs)
{
    deviceReg(0x1002) = 0x1234;
    // The pool keeps the high byte at the even offset: byte 3 is the low half of the word at
    // 0x1002 and byte 2 its high half.
    page->SetParamByte(3, 0xAB);
    EXPECT_EQ(deviceReg(0x1002), 0x12ABu);
    deviceReg(0x1002) = 0x1234;
    // The direct assignment above bypasses the cache. Merging into a cached 0x12AB would give
    // 0xABAB instead of 0xAB34.
    mi_InvalidateRegCache(cam);
    page->SetParamByte(2, 0xAB);
    EXPECT_EQ(deviceReg(0x1002), 0xAB34u);
    // A long is split with its high word first, so 0x1234 goes to 0x1000 and 0x5678 to 0x1002.
    page->SetParamLong(0, 0x12345678);
    EXPECT_EQ(deviceReg(0x1000), 0x1234u);
    EXPECT_EQ(deviceReg(0x1002), 0x5678u);
    EXPECT_EQ(page->GetParamLong(0, false), 0x12345678u);
    EXPECT_EQ(page->GetParamByte(2, false), 0x56u);
    EXPECT_EQ(page->GetParamByte(3, false), 0x78u);
    // The value needs 17 bits. Only the word at offset 4 is checked, and it ends as 0xFFFF.
    page->SetParamWord(4, 0x1FFFF);
    EXPECT_EQ(deviceReg(0x1004), 0xFFFFu);
}

TEST_F(PageTest, EmptyListsMakeNoAccessPair)
{
    mi_regList_t list{};
    ASSERT_EQ(misc_CreateRegList(&list, 4), 0);
    host.calls.clear();
    page->SetRegisterList(&list);
    page->CommitRegList(&list);
    page->SetRegisterList(nullptr);
    EXPECT_TRUE(host.calls.empty());
    // The last argument is the to-write flag, 0 here and 1 below, so that both kinds of entry are
    // in the list.
    misc_AppendRegListWrite(&list, "TEST_REG", "NIBBLE", 7, 0);
    misc_AppendRegListWrite(&list, "GLOBAL_GAIN", "", 0x40, 1);
    deviceReg(0x3010) = 0x1234;
    page->SetRegisterList(&list);
    EXPECT_EQ(deviceReg(0x3010), 0x1734u) << "entries are written whatever their to-write flag";
    EXPECT_EQ(deviceReg(0x305E), 0x40u);
    // The fixture sets no list slot, so the page sends the entries through the other slots,
    // enclosed by a begin and an end.
    EXPECT_EQ(host.calls.front(), "begin");
    EXPECT_EQ(host.calls.back(), "end");
    misc_DestroyRegList(&list);
}

TEST_F(PageTest, NestedSyncHoldsOnceAndReleasesAtTheLast)
{
    cam->sensor->sensor_type = 25;
    // Hold and release are both writes to 0x0104, so the count is 1 after the first hold and 2
    // after the last release. The inner pair changes only the depth that Sync returns.
    auto holds = [&] { return bus.count(ship(), 0x0104, 'W'); };
    EXPECT_EQ(page->Sync(true), 1);
    EXPECT_EQ(page->Sync(true), 2);
    EXPECT_EQ(holds(), 1);
    EXPECT_EQ(deviceReg(0x0104), 1u);
    EXPECT_EQ(page->Sync(false), 1);
    EXPECT_EQ(holds(), 1);
    EXPECT_EQ(page->Sync(false), 0);
    EXPECT_EQ(holds(), 2);
    EXPECT_EQ(deviceReg(0x0104), 0u);
}

TEST_F(PageTest, MonitorsNameRegistersOnly)
{
    // The page is added and selected first, so that it is the dialog's current page when Check
    // runs.
    dialog->addPage(QIcon(), "Test", page);
    dialog->finishedAddingPages();
    dialog->selectPage("Test");
    deviceReg(0x3010) = 0x1111;
    EXPECT_TRUE(page->MonitorAdd("TEST_REG:NIBBLE", 3));
    EXPECT_FALSE(page->MonitorAdd("NO_SUCH_REG", 4));
    dialog->Check(0, 0, 0x3010, 0x2222, 0);
    ASSERT_EQ(page->changes.size(), 1u);
    // The id given to MonitorAdd comes back with the whole register value 0x2222, not with the
    // nibble 2, although the monitor was named with a bitfield.
    EXPECT_EQ(page->changes[0], std::make_pair(3, 0x2222));
}

// ---- firmware commands ---------------------------------------------------------------

namespace {

// The command register answers `busy` until it has been read `clearAfter`
// times, then `done`.
struct CommandPort : SimDeviceModel {
    std::map<uint32_t, uint32_t> regs;
    uint32_t busy = 0;
    uint32_t done = 0;
    int clearAfter = 1000;
    int polls = 0;
    int read(uint32_t addr, uint32_t, uint32_t *value) override
    {
        // The answer depends on the number of reads, not on what was written: with clearAfter 3,
        // reads one and two are busy and the third is done. The written command stays in regs for
        // the test to check.
        if (addr == 0x0080)
            *value = ++polls >= clearAfter ? done : busy;
        else
            *value = regs[addr];
        return 0;
    }
    int write(uint32_t addr, uint32_t, uint32_t value) override
    {
        regs[addr] = value;
        return 0;
    }
    uint32_t step(uint32_t) const override { return 2; }
};

} // namespace

struct CommandCase {
    // Lets gtest print a failing case by its name rather than as raw bytes.
    friend void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    unsigned part;
    unsigned command;
    uint32_t busy, done;
    int clearAfter;
    uint32_t written;
    int answer;
    int polls; // reads of the command register; the doorbell's answer is one more
};

class FirmwareCommand : public PageTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(FirmwareCommand, WritesPollsAndAnswers)
{
    const CommandCase &c = GetParam();
    CommandPort port;
    port.busy = c.busy;
    port.done = c.done;
    port.clearAfter = c.clearAfter;
    // This value waits in every case, but only BitsFailedSequencer answers 7; BitsFailedOther
    // finds it too and answers -1.
    port.regs[0x0082] = 0x0007;
    bus.models[ship()] = &port;
    cam->sensor->sensor_type = c.part;
    EXPECT_EQ(page->SendCommand(c.command), c.answer);
    EXPECT_EQ(port.regs[0x0080], c.written);
    EXPECT_EQ(port.polls, c.polls);
    // The model is a local of this test, so the bus must drop its pointer before the function
    // returns. The checks above are EXPECTs, so a failure still gets here.
    bus.models.clear();
}

// The Bits parts write 0x8000 plus one bit per command (command 1 gives 0x8002) and wait for that
// bit to clear: 0x8000 left over is success, 0 a failure. The doorbell parts write the plain
// number and answer the 5 read at the end. Both give up after ten polls.
INSTANTIATE_TEST_SUITE_P(
    Protocols, FirmwareCommand,
    ::testing::Values(CommandCase{"BitsDone", 61, 1, 0x8002, 0x8000, 3, 0x8002, 0, 3},
                      CommandCase{"BitsFailedOther", 61, 1, 0x8002, 0x0000, 2, 0x8002, -1, 2},
                      CommandCase{"BitsFailedSequencer", 72, 2, 0x8004, 0x0000, 2, 0x8004, 7, 2},
                      CommandCase{"BitsNeverDone", 76, 1, 0x0002, 0x0000, 1000, 0x8002, -1, 10},
                      CommandCase{"DoorbellDone", 0, 1, 0x8001, 0x0005, 4, 1, 5, 4 + 1},
                      CommandCase{"DoorbellNeverDone", 0, 1, 0x8001, 0x0005, 1000, 1, 1, 10 + 1}),
    [](const ::testing::TestParamInfo<CommandCase> &info) { return std::string(info.param.name); });

TEST_F(PageTest, RawCommandGoesToTheHostSlot)
{
    EXPECT_EQ(page->SendCommand(1, 2, nullptr, 0, nullptr, nullptr), 0) << "no slot answers 0";
    // The page returns what the slot stores in result, not the slot's own 0. The slot writes there
    // unchecked, so the page has to pass a valid pointer even when its caller gave null.
    state.SendCommand = [](void *, unsigned, unsigned, unsigned char *, unsigned *result, unsigned, unsigned char *,
                           unsigned *) {
        *result = 42;
        return 0;
    };
    EXPECT_EQ(page->SendCommand(1, 2, nullptr, 0, nullptr, nullptr), 42);
}

// ---- sliders --------------------------------------------------------------------------

struct SpanCase {
    double lo, hi;
    int answer, tick, pageStep;
};

class GainSlider : public PageTest, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(GainSlider, SpanSetsTicksAndPages)
{
    const SpanCase &c = GetParam();
    // The step is the gain cut to a whole number, so the table reads directly: gains 1 to 60 span
    // 59 steps.
    control->gain_functions.valueToStep = [](_mi_sensorControl_t *, double gain) { return int32_t(gain); };
    control->min_gain = c.lo;
    control->max_gain = c.hi;
    QSlider slider;
    // Start values that no case expects from a calibrated slider show whether it was touched at
    // all.
    slider.setRange(-3, -1);
    slider.setTickInterval(9);
    slider.setPageStep(9);
    EXPECT_EQ(page->CalibrateColorGainSlider(slider), c.answer);
    if (c.answer == 0) {
        EXPECT_EQ(slider.minimum(), -3) << "one step leaves the slider as it was";
        EXPECT_EQ(slider.maximum(), -1);
    } else {
        EXPECT_EQ(slider.minimum(), int(c.lo));
        EXPECT_EQ(slider.maximum(), int(c.hi));
    }
    // Both calibrated cases page by four ticks: span 59 gives 2 and 8, span 10 gives 1 and 4.
    EXPECT_EQ(slider.tickInterval(), c.tick);
    EXPECT_EQ(slider.pageStep(), c.pageStep);
}

INSTANTIATE_TEST_SUITE_P(Spans, GainSlider,
                         ::testing::Values(SpanCase{4, 4, 0, 9, 9}, SpanCase{1, 60, 59, 2, 8},
                                           SpanCase{2, 12, 10, 1, 4}),
                         [](const ::testing::TestParamInfo<SpanCase> &info) {
                             return "Span" + std::to_string(info.param.answer);
                         });

TEST_F(PageTest, GlobalGainOfPart113HasEightSteps)
{
    cam->sensor->sensor_type = 113;
    QSlider slider;
    // The answer is the span from 0 to 7, one less than the number of steps.
    EXPECT_EQ(page->CalibrateGlobalGainSlider(slider), 7);
    EXPECT_EQ(slider.minimum(), 0);
    EXPECT_EQ(slider.maximum(), 7);
    EXPECT_EQ(slider.tickInterval(), 1);
    EXPECT_EQ(slider.pageStep(), 4);
}

// ---- preset lines ------------------------------------------------------------------

namespace {

// Rewinding permits reading after writing on the same stream and makes the result the whole file,
// wherever the position was.
std::string file_text(FILE *file)
{
    std::string text;
    rewind(file);
    // The character is kept in an int so that a 0xFF byte is not taken for EOF.
    for (int c; (c = fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

} // namespace

TEST_F(PageTest, IniCommandWritesThePresetLineOfAValue)
{
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    const QString line = page->IniCommand(file, cam, "TEST_REG", "", 0x1334, nullptr);
    EXPECT_TRUE(line.startsWith("REG= 0x3010, 0x1334")) << line.toStdString();
    // The file gets the returned line plus a newline; the string itself has none.
    EXPECT_EQ(file_text(file), line.toStdString() + "\n");
    // Without a file the line is only returned.
    const QString field = page->IniCommand(nullptr, cam, "TEST_REG", "NIBBLE", 3, "why");
    EXPECT_TRUE(field.contains("NIBBLE")) << field.toStdString();
    EXPECT_TRUE(field.contains("why")) << field.toStdString();
    deviceReg(0x3010) = 0x1234;
    // This overload takes no value and puts the register's present content in the line.
    EXPECT_TRUE(page->IniCommand(nullptr, "TEST_REG", nullptr, nullptr).startsWith("REG= 0x3010, 0x1234"));
    fclose(file);
}

TEST_F(PageTest, IniCommandOfAnUnknownRegisterOrBitfieldIsEmpty)
{
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(page->IniCommand(file, cam, "NO_SUCH_REG", "", 1, nullptr).isEmpty());
    // Without the bitfield the line would write its value over the register.
    EXPECT_TRUE(page->IniCommand(file, cam, "TEST_REG", "NO_SUCH_FIELD", 1, nullptr).isEmpty());
    // The file must stay empty, without even a newline for the refused lines.
    EXPECT_EQ(file_text(file), "");
    fclose(file);
}
