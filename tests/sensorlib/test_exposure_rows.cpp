// Rows to time and back: the time the model gives for N integration rows,
// as a page or a script shows it and sends it back, finds N rows again, for
// every part id whose exposure is counted in rows, every row count its
// coarse register holds, at several row times and master clocks; with a
// fine value, every one the part's shutter delay takes finds that time
// again. Parts whose co-processor reports the exposure find the clocks of
// that time.
#include "sensor_rig.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_integ.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Parts whose exposure is no count of rows: a constant frame time, or the
// co-processor's own report.
constexpr std::initializer_list<mi_u32> kConstantExposure = {4,  5,  6,  11, 18, 19, 21, 26, 29,
                                                             30, 31, 32, 35, 36, 81, 86, 114};
constexpr std::initializer_list<mi_u32> kCoprocessor = {71, 103, 110, 111};

bool in(mi_u32 part, std::initializer_list<mi_u32> parts)
{
    return std::find(parts.begin(), parts.end(), part) != parts.end();
}

constexpr unsigned kModelIdAddr = 0x0016;
constexpr unsigned kAeExposureAddr = 0x1400;
constexpr unsigned kColumnsAddr = 0x0004;
constexpr unsigned kColumnEndAddr = 0x3008;
constexpr unsigned kRowSpeedAddr = 0x3028;

// A line as the row-time rules count it: a line length for the parts that
// state one, a blanking for those that count the window's columns.
struct Line {
    unsigned length;
    unsigned blanking;
};
constexpr Line kLines[] = {{1000, 100}, {2200, 700}, {3203, 1301}};
constexpr int32_t kOtherClock = 74250000;

struct LineRegister {
    const char *name;
    unsigned addr;
    unsigned Line::*value;
};
constexpr LineRegister kLineRegisters[] = {
    {"LINE_LENGTH_PCK", 0x300C, &Line::length},
    {"CAM_EXP_CTRL_LINE_LENGTH_PCK", 0x1010, &Line::length}, // parts 95 and 99
    {"CAM1_CTX_A_LINE_LENGTH_PCK", 0x1020, &Line::length},   // part 44 while its firmware runs
    {"HORZ_BLANK_REG", 0x0005, &Line::blanking},
    {"HORZ_BLANK_A", 0x0060, &Line::blanking},
    {"HORZ_BLANK_CONTEXTA_REG", 0x0061, &Line::blanking},
};

// Every register a row-time rule, the coarse register discovery or the
// co-processor's report reads, so that each part finds what it counts in.
// Coarse registers hold 12 bits.
std::string timing_registers()
{
    std::string regs;
    for (const LineRegister &r : kLineRegisters)
        regs += reg_line(r.name, r.addr, 0, "RW", 0x1FFF);
    for (auto [name, addr] :
         {std::pair{"COARSE_INTEGRATION_TIME", 0x3012u}, std::pair{"CAM1_CTX_A_COARSE_INTEGRATION_TIME", 0x1022u},
          std::pair{"INTEG_TIME_REG", 0x0009u}, std::pair{"COARSE_SHUTTER_WIDTH_TOTAL_CONTEXTA", 0x0050u}})
        regs += reg_line(name, addr, 0, "RW", 0x0FFF);
    // The window's columns as each part reads them, the pixel-clock divider
    // and the fine value's register, floor and limit.
    regs += reg_line("X_ADDR_START", 0x3004) + reg_line("X_ADDR_END", kColumnEndAddr, 639) +
            reg_line("COL_WINDOW_SIZE_CONTEXTA_REG", 0x0161, 639) + reg_line("ROW_SPEED", kRowSpeedAddr) +
            field_line("PIXCLK_SPEED", 0x0007) + reg_line("SHUTTER_DELAY_REG", 0x3100, 0, "RW", 0x3FFF) +
            reg_line("FINE_INTEGRATION_TIME", 0x3014) + reg_line("FINE_INTEGRATION_TIME_MIN", 0x1004) +
            reg_line("FINE_INTEGRATION_TIME_MAX_MARGIN", 0x1006);
    return regs + reg_line("COL_WINDOW_SIZE_REG", kColumnsAddr, 639, "RW", 0x07FF) +
           reg_line("FRAME_LENGTH_LINES", 0x300A, 100) + reg_line("MODEL_ID_", kModelIdAddr) +
           reg_line("AE_EXP_TIME", kAeExposureAddr);
}

struct Part {
    const char *name;
    mi_u32 part;
    mi_u32 headChip; // MODEL_ID_: the head sensor behind a co-processor
};

void PrintTo(const Part &p, std::ostream *os)
{
    *os << p.name << (p.headChip ? "_with_head" : "");
}

std::vector<Part> parts_where(bool (*keep)(mi_u32))
{
    std::vector<Part> out;
    for (const mi_field_t &f : one_name_per_part())
        if (keep(static_cast<mi_u32>(f.id)))
            out.push_back({f.name, static_cast<mi_u32>(f.id), 0});
    return out;
}

class ExposureRows : public SensorRig, public ::testing::WithParamInterface<Part> {
  protected:
    void SetUp() override
    {
        SensorRig::SetUp();
        // The firmware of part 44 keeps its line length in a variable.
        family.isFirmwareRunning = [](_mi_camera_t *) { return 1; };
        install(MISC_KESTOV2);
        bus.devices[0x20][kModelIdAddr] = GetParam().headChip;
        for (unsigned addr : {kColumnsAddr, kColumnEndAddr, 0x0161u})
            bus.devices[0x20][addr] = 639;
        describe(GetParam().name, timing_registers());
        defaultClock = record.master_clock;
    }
    void setLine(const Line &line)
    {
        for (const LineRegister &r : kLineRegisters)
            bus.devices[0x20][r.addr] = line.*r.value;
        mi_InvalidateRegCache(cam);
    }
    int32_t defaultClock = 0;
};

// "N->M" for the first rows that came back as others, and how many did.
struct Lost {
    int count = 0;
    std::ostringstream first;
    void add(mi_u32 n, mi_u32 m)
    {
        if (count++ < 5)
            first << " " << n << "->" << m;
    }
};

using RowsTimeRows = ExposureRows;

TEST_P(RowsTimeRows, FindsTheRowsTheTimeWasComputedFrom)
{
    const mi_u32 most = static_cast<mi_u32>(record.max_integ_rows);
    ASSERT_GE(most, 4095u);
    for (const Line &line : kLines)
        for (int32_t clock : {defaultClock, kOtherClock}) {
            setLine(line);
            record.master_clock = clock;
            ASSERT_GT(misc_computeRowTime(&record, 0, 640), 1) << "no row time";
            Lost lost;
            for (mi_u32 n = record.min_integ_rows; n <= most; ++n) {
                mi_u32 rows = 0;
                misc_findExposureRegisters(&record, misc_computeExposureTime(&record, n, 0), &rows, nullptr);
                if (rows != n)
                    lost.add(n, rows);
            }
            EXPECT_EQ(lost.count, 0) << "line " << line.length << "/" << line.blanking << ", row time "
                                     << misc_computeRowTime(&record, 0, 640) << ", clock " << clock << ":"
                                     << lost.first.str();
        }
}

std::vector<Part> counted_in_rows()
{
    std::vector<Part> parts =
        parts_where([](mi_u32 p) { return p >= 3 && p <= 118 && !in(p, kConstantExposure) && !in(p, kCoprocessor); });
    parts.push_back({"NV2100", 110, 0x1330}); // a co-processor before part 33
    return parts;
}

INSTANTIATE_TEST_SUITE_P(EveryPart, RowsTimeRows, ::testing::ValuesIn(counted_in_rows()), [](const auto &info) {
    return std::string(info.param.name) + (info.param.headChip ? "WithHead" : "");
});

// N rows and a fine value F shown as a time and sent back find a time the
// registers give again: no overhead the time does not count, no fine value
// counted in clocks where the register counts pixel clocks or steps of
// four, never fewer rows and a fine value that shortens them past zero. A
// fine value longer than a row may come back as another row count and
// fine value, less than a step apart. Left out: a fine value that
// lengthens the row itself (the search counts in the row of no delay),
// and a value parts 15 and 16 cannot take (they write 1504 instead).
using FineTimeFine = ExposureRows;

TEST_P(FineTimeFine, FindsTheTimeTheFineValueGave)
{
    const int32_t width = static_cast<int32_t>(cam->sensor->width);
    for (auto [speed, line] : {std::pair{1u, kLines[2]}, std::pair{2u, kLines[0]}}) {
        setLine(line);
        bus.devices[0x20][kRowSpeedAddr] = speed;
        mi_InvalidateRegCache(cam);
        const int32_t rowTime = misc_computeRowTime(&record, 0, width);
        const int32_t lo = misc_constrainShutterDelay(&record, 1000, INT32_MIN);
        const int32_t hi = misc_constrainShutterDelay(&record, 1000, INT32_MAX);
        const double clock = record.master_clock;
        Lost lost;
        for (mi_u32 n : {static_cast<mi_u32>(record.min_integ_rows) + 1, 1000u})
            for (int32_t f = lo; f <= hi; ++f) {
                if (misc_computeRowTime(&record, f, width) != rowTime)
                    break;
                const mi_u32 fine = static_cast<mi_u32>(f);
                const double shown = misc_computeExposureTime(&record, n, fine);
                const double step = std::fabs(misc_computeExposureTime(&record, n, fine + 1) - shown) * clock;
                mi_u32 rows = 0;
                int32_t found = 0;
                misc_findExposureRegisters(&record, shown, &rows, &found);
                if (in(GetParam().part, {15, 16}) && found == 1504)
                    continue;
                const double back = misc_computeExposureTime(&record, rows, static_cast<mi_u32>(found));
                if (!(std::fabs(back - shown) * clock < std::max(step, 1.0) * (1 - 1e-9)) && lost.count++ < 5)
                    lost.first << " " << n << "/" << f << "->" << rows << "/" << found;
            }
        EXPECT_EQ(lost.count, 0) << "line " << line.length << "/" << line.blanking << ", row time " << rowTime
                                 << ", pixel clock /" << misc_getPixclkSpeed(&record) << ", fine " << lo << ".." << hi
                                 << ":" << lost.first.str();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPart, FineTimeFine, ::testing::ValuesIn(parts_where([](mi_u32 p) {
                             return p >= 3 && p <= 118 && !in(p, kConstantExposure) && !in(p, kCoprocessor);
                         })),
                         [](const auto &info) { return std::string(info.param.name); });

// The co-processor reports its exposure in microseconds and its row is
// one clock: each time it reports finds that many microseconds of clocks.
using ReportedTimeClocks = ExposureRows;

TEST_P(ReportedTimeClocks, FindsTheClocksOfTheReportedTime)
{
    for (int32_t clock : {defaultClock, kOtherClock}) {
        record.master_clock = clock;
        const long long most = record.max_integ_rows;
        Lost lost;
        for (mi_u32 us = 1; us <= 0xFFFF; ++us) {
            bus.devices[0x20][kAeExposureAddr] = us;
            mi_InvalidateRegCache(cam);
            mi_u32 rows = 0;
            int32_t fine = -1;
            const double shown = misc_computeExposureTime(&record, 1, 0);
            misc_findExposureRegisters(&record, shown, &rows, &fine);
            const long long clocks = std::min(static_cast<long long>(us) * clock / 1000000, most);
            if (rows != clocks)
                lost.add(us, rows);
            ASSERT_EQ(misc_computeExposureTime(&record, rows, static_cast<mi_u32>(fine)), shown) << us;
        }
        EXPECT_EQ(lost.count, 0) << "clock " << clock << ", microseconds->rows:" << lost.first.str();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPart, ReportedTimeClocks,
                         ::testing::ValuesIn(parts_where([](mi_u32 p) { return in(p, kCoprocessor); })),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
