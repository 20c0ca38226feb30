// The integration-time model: the search from seconds to rows and fine
// value and back, the limits, the writes with their frame- and line-length
// companions, and the co-processor dispatchers.
#include "sensor_rig.h"

#include "devicelib/mi_ascii.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_integ.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The value the list holds for a register; -1 when it holds none.
long long queued(const mi_regList_t &list, const char *name)
{
    // The scan goes on to the end of the list, so when a register was queued twice the later value
    // is the answer. Names match without regard to case, and the bit field of an entry plays no
    // part.
    long long v = -1;
    for (mi_u32 i = 0; i < list.count; ++i)
        if (osal_stricmp(list.items[i].reg_name, name) == 0)
            v = list.items[i].value;
    return v;
}

// Adds a write list to the rig, so a test can look at what the model queued before the device
// holds it. The list starts empty for each test, because the fixture is built anew every time.
class Integ : public SensorRig {
  protected:
    void SetUp() override
    {
        SensorRig::SetUp();
        misc_CreateRegList(&list, 8);
    }
    void TearDown() override
    {
        // Teardown undoes the setup in reverse: the list goes first, while the rig it was created
        // on top of still stands.
        misc_DestroyRegList(&list);
        SensorRig::TearDown();
    }
    // A SMIA-style description: line length 3200 at address 0x300C, frame
    // length 0x300A, coarse 0x3012 and the extra lines given.
    void smia(const char *part, const std::string &extra = "", unsigned frameLength = 990)
    {
        // The device gets its values before describe runs. Because 0x300C and 0x300A are
        // overwritten here, a test that wants another line length cannot set it first and then
        // call this; it has to call describe itself.
        dev(0x300C) = 3200;
        dev(0x300A) = frameLength;
        describe(part, reg_line("LINE_LENGTH_PCK", 0x300C, 3200) + reg_line("FRAME_LENGTH_LINES", 0x300A, 100) +
                           reg_line("COARSE_INTEGRATION_TIME", 0x3012) + extra);
    }
    // A device register, also before the description is loaded.
    mi_u32 &dev(mi_u32 addr) { return bus.devices[0x20][addr]; }
    mi_regList_t list{};
};

TEST_F(Integ, FloorRuleBelowOneRowTakesTheFewestRowsAndTheFamilyFloor)
{
    // 1e-6 s at 96 MHz is 96 clocks, far less than a row of 3200, so the search has to settle on
    // its lower end. That is one row with the fine floor of 200 read from this register, and the
    // same 200 is the return value.
    dev(0x1008) = 200;
    smia("NV1330", reg_line("FINE_INTEGRATION_TIME_MIN", 0x1008) + reg_line("FINE_INTEGRATION_TIME", 0x3014));
    mi_u32 rows = 0;
    int32_t fine = -1;
    EXPECT_EQ(misc_findExposureRegisters(&record, 1e-6, &rows, &fine), 200);
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(fine, 200);
}

TEST_F(Integ, ToneMappingKeepsTheOrvaskRowsWithinItsLimits)
{
    smia("NV1640");
    // The flag is set in the record by hand and takes effect at the next search. Unlimited, 10 s
    // would be 270e6 / 3200 = 84375 rows, so the 672 below is the upper limit and the 16 the lower
    // one. Clearing the flag lifts both.
    record.altm_active = 1;
    mi_u32 rows = 0;
    misc_findExposureRegisters(&record, 1e-6, &rows, nullptr);
    EXPECT_EQ(rows, 16u);
    misc_findExposureRegisters(&record, 10, &rows, nullptr);
    EXPECT_EQ(rows, 672u);
    record.altm_active = 0;
    misc_findExposureRegisters(&record, 1.0, &rows, nullptr);
    EXPECT_EQ(rows, 8437u); // 1 s at the default 27 MHz, 3200 clocks a row
}

// Gives the part its own pair of line and frame registers, 5000 clocks by 1000 rows, beside the
// SMIA pair of 3200 by 990 that smia adds. The tests below show that trading rows for line length
// works on the lower-case pair.
class EarlyPart101 : public Integ {
  protected:
    void SetUp() override
    {
        Integ::SetUp();
        dev(0x0340) = 1000;
        dev(0x0342) = 5000;
        smia("NV2010", reg_line("frame_length_lines_", 0x0340) + reg_line("line_length_pck_", 0x0342));
    }
};

TEST_F(EarlyPart101, RowsBeyondTheFrameLengthenTheLine)
{
    // With a frame of 1000 lines at most 999 rows fit. The call returns true because it changed
    // the row count, and it stretches the line so that rows times line length stays close to the
    // exposure asked for.
    mi_u32 rows = 1500;
    EXPECT_TRUE(misc_tradeLineLength(&record, &rows, &list));
    EXPECT_EQ(rows, 999u);
    EXPECT_EQ(queued(list, "line_length_pck_"), 7504); // 5000 x 1500 / 999, down to a multiple of 8
}

TEST_F(EarlyPart101, TheLineIsCappedAndTheRowsRecomputed)
{
    int32_t rows = 0;
    // The time is 20000 rows of 3200 clocks. The trade then works with the line of 5000: 20000 x
    // 5000 / 999 is 100100, or 100096 as a multiple of 8. That is over the cap of 0xFFF8, so the
    // row count has to make up for the part of the line that was cut.
    misc_setExposureV2(&record, 20000 * 3200 / 96e6, &rows, nullptr, &list);
    EXPECT_EQ(queued(list, "line_length_pck_"), 0xFFF8);
    EXPECT_EQ(rows, 1526); // 100096 x 999 / 65528
    EXPECT_EQ(queued(list, "COARSE_INTEGRATION_TIME"), 1526);
}

class FrameLengthHeads : public Integ, public ::testing::WithParamInterface<const char *> {};

TEST_P(FrameLengthHeads, FollowTheRowsWithinTheLimits)
{
    smia(GetParam(), reg_line("MAX_FRAME_LENGTH_LINES", 0x1140, 800), 2000);
    // The frame is two lines longer than the rows, then held between 100 and 800: 500 gives 502,
    // 50 would give 52 and is raised to 100, 900 would give 902 and is cut to 800. The lower limit
    // is the value in the description, not the 2000 in the device. The coarse value stays as asked
    // even where the frame was cut.
    for (auto [rows, frame] : {std::pair{500u, 502}, std::pair{50u, 100}, std::pair{900u, 800}}) {
        // Emptying the list makes a register that is not queued in this round read as -1 instead
        // of showing the value left from the round before.
        list.count = 0;
        misc_setExposureRegisters(&record, rows, 0, &list);
        EXPECT_EQ(queued(list, "FRAME_LENGTH_LINES"), frame) << rows;
        EXPECT_EQ(queued(list, "COARSE_INTEGRATION_TIME"), rows);
    }
}

INSTANTIATE_TEST_SUITE_P(Integ, FrameLengthHeads, ::testing::Values("NV1250", "NV1720", "NV1830", "NV1940"));

TEST_F(Integ, ScanModeLimitsTheLongestExposureOfPart99)
{
    const std::string scan = reg_line("CAM_FRAME_SCAN_CONTROL", 0x1200) + field_line("CAM_FRAME_SCAN_MODE", 0x0003) +
                             field_line("CAM_FRAME_SCAN_INTERLACED_MODE", 0x0004);
    // The last number is the expected maximum in seconds. The 0.0 is a marker, not a time: with
    // value 5 the mode bits are no longer zero, and the test then only demands that the interlaced
    // limit of 0.04 does not apply.
    for (auto [value, longest] : {std::pair{0x0u, 0.03}, std::pair{0x4u, 0.04}, std::pair{0x5u, 0.0}}) {
        dev(0x1200) = value;
        // The part is described again in every round, after the device register has changed, so no
        // round works with the scan mode of the one before.
        smia("NV1990", scan);
        if (longest > 0) {
            EXPECT_DOUBLE_EQ(misc_getExposureMax(&record), longest) << value;
        } else {
            EXPECT_NE(misc_getExposureMax(&record), 0.04) << value;
        }
    }
}

// One part for each variant of the formulas. The note is only a label for the test output.
struct TripCase {
    const char *part;
    const char *note;
};

// GoogleTest finds this overload through the argument's type and prints the note; without it a
// failing case would show up as raw bytes. The other PrintTo functions here serve the same end.
void PrintTo(const TripCase &c, std::ostream *os)
{
    *os << c.note;
}

class RoundTrip : public Integ, public ::testing::WithParamInterface<TripCase> {};

// Seconds to registers and back stay within one row for each formula.
TEST_P(RoundTrip, WithinOneRow)
{
    dev(0x1100) = 700;
    smia(GetParam().part, reg_line("HORZ_BLANK_REG", 0x1100) + reg_line("FINE_INTEGRATION_TIME", 0x3014));
    // The row time comes back in clocks, so dividing by the master clock gives seconds. It is the
    // tolerance of the comparisons below, and the check after it makes sure they are given a
    // positive one.
    double row = misc_computeRowTime(&record, 0, 640) / double(record.master_clock);
    ASSERT_GT(row, 0);
    for (double t : {0.001, 0.0123, 0.1}) {
        mi_u32 rows = 0;
        int32_t fine = 0;
        misc_findExposureRegisters(&record, t, &rows, &fine);
        EXPECT_NEAR(misc_computeExposureTime(&record, rows, mi_u32(fine)), t, row) << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Integ, RoundTrip,
                         ::testing::Values(TripCase{"NV1130", "rows_less_overhead_and_4_fine"},
                                           TripCase{"NV1240", "rows_less_overhead_and_P_fine"},
                                           TripCase{"NV1330", "rows_and_P_fine"}));

class ExtremeTimes : public Integ, public ::testing::WithParamInterface<TripCase> {};

// A typed or scripted time can be anything: a negative one takes the fewest
// rows, one that is not a number is no time at all, a huge one takes the most.
TEST_P(ExtremeTimes, TakeTheEndsOfTheRowRange)
{
    smia(GetParam().part, reg_line("FINE_INTEGRATION_TIME", 0x3014));
    const mi_u32 fewest = record.min_integ_rows, most = record.max_integ_rows;
    // With equal limits the cases below could not tell the two ends of the range apart.
    ASSERT_LT(fewest, most);
    mi_u32 none = 0;
    // The search for zero seconds is run first, because its row count is the answer expected for a
    // time that is not a number.
    misc_findExposureRegisters(&record, 0, &none, nullptr);
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        mi_u32 rows;
    } cases[] = {
        {misc_getExposureMin(&record), fewest},
        {misc_getExposureMax(&record) * 1.001, most},
        {1e10, most},
        {1e12, most},
        {inf, most},
        {-1, fewest},
        {-inf, fewest},
        {std::numeric_limits<double>::quiet_NaN(), none},
    };
    for (const auto &c : cases) {
        mi_u32 rows = 0;
        int32_t fine = 0;
        const int32_t answer = misc_findExposureRegisters(&record, c.seconds, &rows, &fine);
        EXPECT_EQ(rows, c.rows) << c.seconds;
        // The return value and the fine output must agree at the ends of the range too, since
        // callers may use either one.
        EXPECT_EQ(answer, fine) << c.seconds;
    }
}

INSTANTIATE_TEST_SUITE_P(Integ, ExtremeTimes,
                         ::testing::Values(TripCase{"NV1130", "rows_rounded_up"},
                                           TripCase{"NV1330", "rows_rounded_down"}));

// 30 s at 96 MHz is 2.88e9 clocks: more than 32 bits hold.
TEST_F(Integ, LongExposuresDoNotOverflow)
{
    // The description is loaded with describe and not with smia, which would set the line length
    // back to 3200.
    dev(0x300C) = 0xFFFF;
    describe("NV1330", reg_line("LINE_LENGTH_PCK", 0x300C) + reg_line("COARSE_INTEGRATION_TIME", 0x3012));
    mi_u32 rows = 0;
    misc_findExposureRegisters(&record, 30, &rows, nullptr);
    // 2.88e9 / 65535 is 43945.98, and the search rounds down. Nearly a whole row is lost that way,
    // which is why the next check allows one row of difference.
    EXPECT_EQ(rows, 43945u);
    EXPECT_NEAR(misc_computeExposureTime(&record, rows, 0), 30, 0xFFFF / 96e6);
}

TEST_F(Integ, NoMasterClockOrOutputWidthAnswersWithoutDividing)
{
    smia("NV1330");
    record.master_clock = 0;
    EXPECT_EQ(misc_computeExposureTime(&record, 100, 0), 0.0);
    EXPECT_EQ(misc_computeFrameTime(&record, 0), 0.0);
    // The clock is restored first, so that the output width is the only zero divisor left for the
    // two calls below.
    record.master_clock = 96000000;
    cam->sensor->width = 0;
    EXPECT_GE(misc_computeRowTime(&record, 0, 0), 1);
    // There is no result to compare; the call passes if it returns at all with a width of zero.
    misc_constrainShutterDelay(&record, 10, 100);
}

TEST_F(Integ, WritesQueueTheCoarseAndFineRegistersAndKeepTheExposure)
{
    smia("NV1330", reg_line("FINE_INTEGRATION_TIME", 0x3014));
    int32_t rows = 0, fine = 0;
    // 0.01 s at 96 MHz is 960000 clocks, or 300 rows of 3200. The call only queues the registers
    // and stores the exposure in the record; the device changes when SetRegList runs.
    misc_setExposureV2(&record, 0.01, &rows, &fine, &list);
    EXPECT_EQ(queued(list, "COARSE_INTEGRATION_TIME"), rows);
    EXPECT_NEAR(record.exposure, 0.01, 3200 / 96e6);
    SetRegList(cam, &list);
    EXPECT_DOUBLE_EQ(misc_getExposure(&record), record.exposure);
}

// What setting an exposure stores is what its registers give read back, on
// a part that keeps the fine value the search finds and on parts that keep
// none (part 33 finds at least its floor of 200, part 64 has no fine
// register): a time between two rows is stored as the time written, not as
// the one asked. Times from a fifth of a row to 300 rows, a fifth apart.
struct Kept {
    const char *name;
    const char *part;
    const char *fineRegister; // null: the description has none the model writes
};

void PrintTo(const Kept &k, std::ostream *os)
{
    *os << k.name;
}

class StoredExposure : public Integ, public ::testing::WithParamInterface<Kept> {};

TEST_P(StoredExposure, IsWhatTheRegistersGiveBack)
{
    dev(0x1008) = 200;
    // The device value is set along with the description's, so the window is 640 columns wide from
    // either source.
    dev(0x3008) = 639; // the whole width: the fine value's limit is a row
    std::string extra = reg_line("FINE_INTEGRATION_TIME_MIN", 0x1008) + reg_line("FINE_INTEGRATION_TIME", 0x3014) +
                        reg_line("X_ADDR_START", 0x3004) + reg_line("X_ADDR_END", 0x3008, 639);
    // With a null name the description still holds FINE_INTEGRATION_TIME, yet the fine value the
    // search finds has no register to go to. The stored exposure must then leave it out.
    if (GetParam().fineRegister)
        extra += reg_line(GetParam().fineRegister, 0x3100, 0, "RW", 0x3FFF);
    smia(GetParam().part, extra);
    // This must come after the description is loaded, since the row time is worked out from its
    // registers. The steps of the loop are fifths of this row.
    const double row = misc_computeRowTime(&record, 0, 640) / static_cast<double>(record.master_clock);
    int wrong = 0;
    std::ostringstream first;
    for (int k = 1; k <= 1500; ++k) {
        list.count = 0;
        int32_t rows = 0, fine = 0;
        misc_setExposureV2(&record, k * row / 5, &rows, &fine, &list);
        // The copy is taken before the read-back, because the failure text below uses
        // record.exposure as the value that was read.
        const double stored = record.exposure;
        SetRegList(cam, &list);
        // The comparison is exact on purpose: both values should come from the same registers by
        // the same formula. Mismatches are counted and only the first three described, so a broken
        // formula gives one short failure instead of 1500.
        if (misc_getExposure(&record) != stored && wrong++ < 3)
            first << " " << k << "/5 rows: " << rows << "/" << fine << " stored " << stored << ", reads back "
                  << record.exposure << ";";
    }
    EXPECT_EQ(wrong, 0) << first.str();
}

INSTANTIATE_TEST_SUITE_P(Parts, StoredExposure,
                         ::testing::Values(Kept{"FineRegister", "NV1330", "SHUTTER_DELAY_REG"},
                                           Kept{"FloorWithoutRegister", "NV1330", nullptr},
                                           Kept{"NoFineRegister", "NV1640", nullptr}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Integ, OnChipAutoExposure)
{
    smia("NV1640", reg_line("AE_CTRL_REG", 0x1300) + field_line("AE_ENABLE", 0x0001));
    EXPECT_EQ(misc_getAutoExposure(&record), 0);
    // The 0 here means success, while the 0 above means off. The new state can be read back only
    // after the list has been written to the device.
    EXPECT_EQ(misc_setAutoExposure(&record, 1, &list), 0);
    SetRegList(cam, &list);
    EXPECT_EQ(misc_getAutoExposure(&record), 1);
}

TEST_F(Integ, NoOnChipAutoExposureOnARawSensor)
{
    smia("NV1330");
    // Both calls answer 8, which is neither a state nor success, and the list stays empty, so a
    // refused request cannot reach the device.
    EXPECT_EQ(misc_getAutoExposure(&record), 8);
    EXPECT_EQ(misc_setAutoExposure(&record, 1, &list), 8);
    EXPECT_EQ(list.count, 0u);
}

int32_t bad_thumbnail(_mi_sensorControl_t *, const unsigned char *)
{
    // Differs from the 0 that the dispatcher gives when no module is asked, so the result shows
    // whether this function ran.
    return 1;
}

// The callback is a plain function pointer and cannot capture anything, so the size it was given
// is left here for the test to read.
int32_t gSize = 0;
misc_statusInfo_t *decode(_mi_sensorControl_t *, int32_t, uint8_t *, int32_t size, int32_t *, int32_t *)
{
    gSize = size;
    return nullptr;
}

int32_t data_block(_mi_sensorControl_t *, int32_t, uint8_t *, int32_t, char *, int32_t)
{
    return 5;
}

TEST_F(Integ, DataBlocksOfTheImageFileOnlyInJpegFiles)
{
    family.getDataBlock = data_block;
    install(MISC_FendrilSOC);
    smia("NV1760");
    // For this part the module is asked whatever the image type. The second part reaches it only
    // when the image type is MI_JPEG, and gets 0 until then.
    EXPECT_EQ(misc_getDataBlock(&record, 0, nullptr, 0, nullptr, 0), 5);
    describe("NV1360", "");
    EXPECT_EQ(misc_getDataBlock(&record, 0, nullptr, 0, nullptr, 0), 0);
    cam->sensor->image_type = MI_JPEG;
    EXPECT_EQ(misc_getDataBlock(&record, 0, nullptr, 0, nullptr, 0), 5);
}

TEST_F(Integ, ThumbnailAndStatusDispatchByPartId)
{
    family.checkThumbnail = bad_thumbnail;
    family.decodeStatusBlock = decode;
    install(MISC_QuildenSOC);
    install(MISC_ZAMHD);
    smia("NV1330");
    // Modules are installed, but not one for this part, so the answer is the default 0. The next
    // part reaches bad_thumbnail through its own module.
    EXPECT_EQ(misc_checkThumbnail(&record, nullptr), 0);
    smia("NV1550");
    EXPECT_EQ(misc_checkThumbnail(&record, nullptr), 1);
    smia("NV1710");
    // The size passed is 0, yet the module receives the sensor's buffer size: the dispatcher puts
    // it in when the caller gives none.
    misc_decodeStatusBlock(&record, 0, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(gSize, int32_t(cam->sensor->buffer_size));
}

TEST_F(Integ, StatusRecordsAreSizedFromTheRecord)
{
    smia("NV1330");
    record.status_word_count = 5;
    // A byte size of zero leaves the byte array null while the record itself is still created.
    // Freeing has to cope with that, and with a null record.
    record.status_byte_size = 0;
    misc_statusInfo_t *info = misc_newStatusInfo(&record);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->word_count, 5);
    EXPECT_EQ(info->bytes, nullptr);
    misc_freeStatusInfo(info);
    misc_freeStatusInfo(nullptr);
}

} // namespace

namespace {

// Row times by family, from the window width the geometry readers report.
struct RowCase {
    const char *part;
    const char *note;
    std::string regs;
    std::vector<std::pair<unsigned, unsigned>> device;
    int shutterDelay;
    // Lambdas without captures convert to this pointer type. W is the reported window width and
    // cols the same width rounded up to even; cases with fixed timing ignore both.
    long long (*expected)(long long W, long long cols);
};

void PrintTo(const RowCase &c, std::ostream *os)
{
    *os << c.note;
}

class RowTime : public Integ, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RowTime, FollowsTheFamilyRule)
{
    const RowCase &c = GetParam();
    // The device is filled before the description is loaded, as the width is read from it straight
    // afterwards.
    for (auto [addr, value] : c.device)
        dev(addr) = value;
    describe(c.part, c.regs);
    long long W = misc_getWindowWidth(&record);
    long long cols = (W + 1) & ~1LL; // no skipping at the full output width
    EXPECT_EQ(misc_computeRowTime(&record, c.shutterDelay, 640), c.expected(W, cols));
}

const std::string kSensor3 = reg_line("COL_WINDOW_SIZE_REG", 0x04) + reg_line("HORZ_BLANK_REG", 0x05) +
                             reg_line("READ_MODE_REG", 0x20) + field_line("COLUMN_SKIP", 0x0004);
const std::string kSensor40 =
    reg_line("HORZ_BLANK_REG", 0x05) + reg_line("READ_MODE_1", 0x1E) + reg_line("COL_WINDOW_SIZE_REG", 0x04);
const std::string kPins = reg_line("LATCHED_PIN_STATUS", 0x60) + field_line("NTSC_PAL_SEL", 0x0001) +
                          reg_line("INV_LAT_PINS", 0x61) + field_line("INV_NTSC_PAL_SEL", 0x0001);

// A window of 640 with blanking 100 gives 640 + 100 + 113 = 853 clocks, and 533 when the skip bit
// halves the columns. In the g40 cases a blanking of 100 counts as 106, while 200 is used as it is
// with 2 clocks added. The pin cases differ only in the second pin register: set along with the
// first it selects 1716 clocks, clear it selects 1728. A part without a rule gets 1, so that
// dividing by the row time stays possible.
INSTANTIATE_TEST_SUITE_P(
    Integ, RowTime,
    ::testing::Values(
        RowCase{"NV1030",
                "column_window_and_blanking",
                kSensor3,
                {{0x04, 640}, {0x05, 100}},
                0,
                [](long long, long long) { return 640LL + 100 + 113; }},
        RowCase{"NV1030",
                "skipped_columns",
                kSensor3,
                {{0x04, 640}, {0x05, 100}, {0x20, 4}},
                0,
                [](long long, long long) { return 320LL + 100 + 113; }},
        RowCase{"NV1400",
                "g40_short_blanking",
                kSensor40,
                {{0x04, 640}, {0x05, 100}, {0x1E, 0x4000}},
                0,
                [](long long, long long cols) { return cols + 2 * 106; }},
        RowCase{"NV1400",
                "g40_long_blanking",
                kSensor40,
                {{0x04, 640}, {0x05, 200}, {0x1E, 0x4000}},
                0,
                [](long long, long long cols) { return cols + 2 * 200 + 2; }},
        RowCase{"NV1240", "ntsc_pins", kPins, {{0x60, 1}, {0x61, 1}}, 0, [](long long, long long) { return 1716LL; }},
        RowCase{"NV1240", "pal_pins", kPins, {{0x60, 1}}, 0, [](long long, long long) { return 1728LL; }},
        RowCase{"NV2020",
                "quarter_line_length",
                reg_line("LINE_LENGTH_PCK", 0x300C),
                {{0x300C, 3202}},
                0,
                [](long long, long long) { return 3202LL / 4; }},
        RowCase{"NV1070",
                "shutter_delay_lengthens_the_row",
                reg_line("COL_WINDOW_SIZE_REG", 0x04) + reg_line("HORZ_BLANK_REG", 0x05),
                {{0x04, 640}, {0x05, 100}},
                400,
                [](long long, long long cols) {
                    // With 640 columns g is 965 and d is 417 >> 2 = 104. The delay of 400 exceeds
                    // that by 296, and each step adds four clocks: 965 + 1184 = 2149.
                    long long g = cols + 100 + 225, d = (g - 548) >> 2;
                    return g + 4 * (400 - d);
                }},
        RowCase{"NV1050", "unknown_row_time", "", {}, 0, [](long long, long long) { return 1LL; }}));

} // namespace
