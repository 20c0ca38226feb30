// Global-gain families and the built-in gain tables, with the two look-ups
// the tables share with the user tables.
#include "misc_gain_families.h"

#include "misc_helpers.h"
#include "devicelib/mi_ascii.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace misc_gain;

// ---- shared helpers ---------------------------------------------------------

int32_t misc_gain::trunc_i(double v)
{
    constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    if (std::isnan(v))
        return 0;
    return static_cast<int32_t>(std::clamp(v, lo, hi));
}

double misc_gain::gain_input(double g)
{
    return g > 0 ? g : 0.0;
}

int32_t misc_gain::ladder(double g, std::initializer_list<Band> bands, int32_t top, double floor)
{
    if (g < floor)
        return 0;
    for (const Band &b : bands)
        if (g <= b.upper)
            return trunc_i((g - b.offset) * b.scale) + b.base;
    return top;
}

mi_u32 misc_gain::digital(mi_u32 code, mi_u32 mask)
{
    return mask ? (code & mask) >> __builtin_ctz(mask) : 0;
}

mi_u32 misc_gain::digital_bits(mi_u32 value, mi_u32 mask)
{
    return mask ? value << __builtin_ctz(mask) : 0;
}

// ---- built-in tables --------------------------------------------------------

namespace {

struct Run {
    int32_t high;
    double base; // stored as the sensor's documentation truncates it
    int32_t last;
};

constexpr std::array<misc_gainTableRow_t, 176> rennot_rows()
{
    constexpr Run runs[] = {{0x10, 1, 10},  {0x11, 1.33333, 15}, {0x18, 2, 10},       {0x19, 2.66666, 3},
                            {0x14, 3, 10},  {0x1C, 4, 10},       {0x1D, 5.33332, 15}, {0x1E, 8, 95}};
    std::array<misc_gainTableRow_t, 176> rows{};
    size_t i = 0;
    for (const Run &run : runs)
        for (int32_t k = 0; k <= run.last; ++k)
            rows[i++] = {run.base * (32 + k) / 32, run.high * 256 + 32 + k};
    return rows;
}

constexpr double round9(double v)
{
    return static_cast<double>(static_cast<long long>(v * 1e9 + 0.5)) / 1e9;
}

constexpr std::array<misc_gainTableRow_t, 65> kalnor_rows()
{
    std::array<misc_gainTableRow_t, 65> rows{};
    size_t i = 0;
    for (int32_t coarse = 0; coarse < 4; ++coarse)
        for (int32_t fine = 0; fine < 16; ++fine) {
            double power = coarse == 0 ? 0.5 : static_cast<double>(1 << (coarse - 1));
            rows[i++] = {round9(power * 32 / (32 - fine)), 0x2000 + 8 * fine + coarse};
        }
    rows[i] = {8.0, 0x2004};
    return rows;
}

constexpr std::array<misc_gainTableRow_t, 176> g_gainTableRows_Rennot = rennot_rows();
constexpr std::array<misc_gainTableRow_t, 65> g_gainTableRows_KALNOR = kalnor_rows();
constexpr misc_gainTableRow_t _global_gain_rows_Hesnar[30] = {
    {1, 0x00},        {1.03125, 0x01},  {1.0703125, 0x02}, {1.1015625, 0x03}, {1.140625, 0x04}, {1.1875, 0x05},
    {1.234375, 0x06}, {1.28125, 0x07},  {1.3359375, 0x08}, {1.390625, 0x09},  {1.453125, 0x0A}, {1.5234375, 0x0B},
    {1.6015625, 0x0C}, {1.6875, 0x0D},  {1.778125, 0x0E},  {1.8828125, 0x0F}, {2, 0x10},        {2.140625, 0x12},
    {2.28125, 0x14},  {2.46875, 0x16},  {2.671875, 0x18},  {2.90625, 0x1A},   {3.203125, 0x1C}, {3.55625, 0x1E},
    {4, 0x20},        {4.5625, 0x24},   {5.34375, 0x28},   {6.40625, 0x2C},   {8, 0x30},        {10.6875, 0x38},
};

} // namespace

const misc_gainTable_t g_gainTable_Rennot = {g_gainTableRows_Rennot.data(), 176, 176};
const misc_gainTable_t g_gainTable_KALNOR = {g_gainTableRows_KALNOR.data(), 65, 65};
const misc_gainTable_t _global_gain_Hesnar = {_global_gain_rows_Hesnar, 30, 30};

const char *const misc_part97Variants[3] = {"NV1970A", "NV1970B", "NV1970S"};

// A gain past either end of the table takes the row at that end, however far
// past it is: it is first brought to the table's range.
int32_t _gainTableValue(const misc_gainTableRow_t *rows, int32_t count, double gain)
{
    if (count <= 0)
        return 0;
    auto [lo, hi] = std::minmax_element(
        rows, rows + count, [](const misc_gainTableRow_t &a, const misc_gainTableRow_t &b) { return a.gain < b.gain; });
    gain = std::clamp(gain, lo->gain, hi->gain);
    int32_t best = 0;
    double distance = std::numeric_limits<double>::infinity();
    for (int32_t i = 0; i < count; ++i)
        if (std::fabs(rows[i].gain - gain) < distance) {
            distance = std::fabs(rows[i].gain - gain);
            best = i;
        }
    return best;
}

double _gainTableReg(const misc_gainTableRow_t *rows, int32_t count, int32_t code)
{
    int32_t best = 0;
    long long distance = 2000000000;
    for (int32_t i = 0; i < count; ++i) {
        if (rows[i].code == code)
            return rows[i].gain;
        long long d = std::llabs(static_cast<long long>(rows[i].code) - code);
        if (d < distance) {
            distance = d;
            best = i;
        }
    }
    return count > 0 ? rows[best].gain : 0.0;
}

int32_t _gainTableCode(const misc_gainTableRow_t *rows, int32_t count, int32_t step)
{
    if (count <= 0)
        return 0;
    return rows[std::clamp(step, 0, count - 1)].code;
}

namespace {

// ---- Orvask, Hesnar -----------------------------------------------------------

mi_u32 current_global(_mi_sensorControl_t *r)
{
    return _readRegister(r->camera, r->global_gain_reg, nullptr, 1);
}

int32_t orvask_V(_mi_sensorControl_t *, double g)
{
    return g <= 1.99 ? 0 : g <= 3.99 ? 1 : g <= 7.99 ? 2 : 3;
}

int32_t orvask_S(_mi_sensorControl_t *r, int32_t step)
{
    mi_u32 field = static_cast<mi_u32>(std::clamp(step, 0, 3));
    return static_cast<int32_t>((current_global(r) & ~0x30u) | (field << 4));
}

double orvask_R(_mi_sensorControl_t *, mi_u32 code)
{
    return 1 << bits(code, 4, 5);
}

int32_t hesnar_V(_mi_sensorControl_t *, double g)
{
    return _gainTableValue(_global_gain_Hesnar.rows, _global_gain_Hesnar.count, g);
}

// The two contexts keep their gains in the two bytes of one register.
int32_t hesnar_S(_mi_sensorControl_t *r, int32_t step)
{
    mi_u32 code = static_cast<mi_u32>(_gainTableCode(_global_gain_Hesnar.rows, _global_gain_Hesnar.count, step));
    mi_u32 current = current_global(r);
    mi_u32 value = r->context_b ? (current & ~0xFF00u) | (code << 8) : (current & ~0xFFu) | code;
    return static_cast<int32_t>(value);
}

double hesnar_R(_mi_sensorControl_t *r, mi_u32 code)
{
    mi_u32 byte = r->context_b ? (code >> 8) & 0xFF : code & 0xFF;
    return _gainTableReg(_global_gain_Hesnar.rows, _global_gain_Hesnar.count, static_cast<int32_t>(byte));
}

// ---- Yeltor, ISMOTH -------------------------------------------------------------

const _mi_sensor_t *head_sensor(const _mi_sensorControl_t *r)
{
    const _mi_sensor_t *s = r->camera ? r->camera->sensor : nullptr;
    return s && s->far1_sensor ? s->far1_sensor : s;
}

bool is_own_ladder_variant(const _mi_sensor_t *s)
{
    return osal_stricmp(s->sensor_name, misc_part97Variants[2]) == 0;
}

// A head's gain ladder and the codes of its steps, chosen together: a ladder
// of another length than its code table would write, from some step on, the
// code of a higher gain than the ladder meant, and report the lower one.
struct YeltorModel {
    std::initializer_list<double> upper; // a gain up to upper[i] takes step i
    int32_t top;                         // the step of a gain above them all
    std::initializer_list<int32_t> codes;
};

const YeltorModel kYeltorRev1 = {{1.99, 2.99, 3.99}, 3, {0x1000, 0x1001, 0x1002, 0x1003}};
// No code of this table gives 3x: a gain the other ladders take to 3x keeps
// 2x here rather than being written as 4x.
const YeltorModel kYeltorRev2 = {{1.99, 3.99, 5.99, 7.99}, 5, {0x1000, 0x1004, 0x1005, 0x1006, 0x1007}};
const YeltorModel kYeltorRev3 = {{1.99, 2.99, 3.99, 5.99, 7.99}, 5, {0x1000, 0x1001, 0x1002, 0x1003, 0x1006, 0x1007}};
const YeltorModel kIsmoth = {{0.65, 0.99, 1.32, 1.49, 1.99, 2.99, 3.99, 5.99, 7.99},
                             9,
                             {0x1004, 0x1005, 0x1000, 0x100D, 0x1007, 0x1001, 0x1002, 0x1003, 0x100A, 0x100B}};

const YeltorModel &yeltor_model(const _mi_sensor_t *s)
{
    mi_u32 t = s ? s->sensor_type : 0;
    if (t == 107 || t == 109)
        return kIsmoth;
    if (t == 97 && !is_own_ladder_variant(s) && s->version == 1)
        return kYeltorRev1;
    if (t == 97 && !is_own_ladder_variant(s) && s->version == 2)
        return kYeltorRev2;
    if (t == 97 || t == 101 || t == 112)
        return kYeltorRev3; // the HOLMEX ladder has the same codes
    return kYeltorRev2;
}

int32_t yeltor_V(_mi_sensorControl_t *r, double g)
{
    const YeltorModel &m = yeltor_model(head_sensor(r));
    int32_t step = 0;
    for (double upper : m.upper) {
        if (g <= upper)
            return step;
        ++step;
    }
    return m.top;
}

int32_t yeltor_S(_mi_sensorControl_t *r, int32_t step)
{
    const YeltorModel &m = yeltor_model(head_sensor(r));
    int32_t last = static_cast<int32_t>(m.codes.size()) - 1;
    return m.codes.begin()[std::clamp(step, 0, last)];
}

double yeltor_R(_mi_sensorControl_t *, mi_u32 code)
{
    return code == 0 ? 1.0 : (bits(code, 2, 2) + 1.0) * (bits(code, 0, 1) + 1.0);
}

double ismoth_R(_mi_sensorControl_t *, mi_u32 code)
{
    static const double factors[8] = {1, 2, 3, 4, 0.5, 0.665, 1, 1.5};
    return code == 0 ? 1.0 : factors[bits(code, 0, 2)] * (bits(code, 3, 3) + 1.0);
}

// ---- CORVUN, KALNOR, FORNIK -----------------------------------------------------

int32_t corvun_V(_mi_sensorControl_t *, double g)
{
    return ladder(g, {{2, 1, 16, 0}, {4, 2, 8, 16}, {8, 4, 4, 32}, {16, 8, 2, 48}, {32, 16, 1, 64}}, 80);
}

int32_t corvun_S(_mi_sensorControl_t *, int32_t step)
{
    return std::clamp(step, 0, 80);
}

double corvun_R(_mi_sensorControl_t *, mi_u32 code)
{
    return (1 << std::min(bits(code, 4, 6), 5u)) * (1 + bits(code, 0, 3) / 16.0);
}

int32_t kalnor_V(_mi_sensorControl_t *, double g)
{
    return _gainTableValue(g_gainTable_KALNOR.rows, g_gainTable_KALNOR.count, g);
}

int32_t kalnor_S(_mi_sensorControl_t *, int32_t step)
{
    return _gainTableCode(g_gainTable_KALNOR.rows, g_gainTable_KALNOR.count, step);
}

double kalnor_R(_mi_sensorControl_t *r, mi_u32 code)
{
    mi_u32 coarse = bits(code, 0, 2);
    mi_u32 fine = coarse == 4 ? 0 : bits(code, 3, 6);
    mi_u32 mask = static_cast<mi_u32>(r->digital_gain_mask);
    double x = mask ? digital(code, mask) * r->gain_step : 1.0;
    double power = coarse == 0 ? 0.5 : std::ldexp(1.0, static_cast<int>(coarse) - 1);
    return x * power / (1 - fine / 32.0);
}

int32_t fornik_V(_mi_sensorControl_t *, double g)
{
    return ladder(g, {{2, 1, 32, 0}, {4, 2, 16, 32}, {8, 4, 8, 64}, {15.75, 8, 4, 96}}, 127);
}

int32_t fornik_S(_mi_sensorControl_t *r, int32_t step)
{
    int32_t c = step < 32 ? step + 32 : step < 64 ? step + 64 : step < 96 ? step + 288 : step < 128 ? step + 320 : 255;
    return static_cast<int32_t>(digital_bits(16, static_cast<mi_u32>(r->digital_gain_mask))) + c;
}

double fornik_R(_mi_sensorControl_t *r, mi_u32 code)
{
    double d = digital(code, static_cast<mi_u32>(r->digital_gain_mask)) / 16.0;
    return d * (1 << bits(code, 6, 7)) * (bits(code, 8, 8) + 1) * (code & 0x3F) / 32.0;
}

// ---- JORVEN, TILBRA ---------------------------------------------------------------

int32_t jorven_V(_mi_sensorControl_t *, double g)
{
    if (g == 1)
        return 0;
    return g <= 1.5 ? 1 : g <= 2 ? 2 : g <= 2.7 ? 3 : g <= 3 ? 4 : g <= 4 ? 5 : g <= 6 ? 6 : 7;
}

int32_t jorven_S(_mi_sensorControl_t *, int32_t step)
{
    static const mi_u32 fieldA[8] = {0, 2, 0, 3, 2, 1, 2, 3};
    static const mi_u32 fieldB[8] = {1, 3, 0, 2, 1, 0, 0, 0};
    bool known = static_cast<uint32_t>(step) < 8;
    mi_u32 a = known ? fieldA[step] : 1, b = known ? fieldB[step] : 1;
    return static_cast<int32_t>((a << 8) | (b << 12));
}

double jorven_R(_mi_sensorControl_t *, mi_u32 code)
{
    // Gains by field A (rows) and field B (columns); the pairs no step uses
    // (A 0 with B 1, A 1 with B 3) are 1.
    static const double gains[4][4] = {{2, 1, 0.7, 0.5}, {4, 2, 1.3, 1}, {6, 3, 2, 1.5}, {8, 4, 2.7, 2}};
    return gains[bits(code, 8, 9)][bits(code, 12, 13)];
}

// Four octaves of 16 steps from 1x: the last step, 15.5x, is the top. Past
// it the step would carry into the octave field and then into the bits above
// it, where the gain falls back below 1x.
constexpr int32_t kTilbraTop = 63;

int32_t tilbra_S(_mi_sensorControl_t *, int32_t step)
{
    return std::clamp(step, 0, kTilbraTop) + 0x2010;
}

double tilbra_R(_mi_sensorControl_t *, mi_u32 code);

// Rounds to the nearest step, but not past a record's top that lies between
// two steps.
int32_t tilbra_V(_mi_sensorControl_t *r, double g)
{
    if (!(g >= 1))
        return 0;
    if (g >= 16)
        return kTilbraTop;
    int32_t base = g < 2 ? 0 : g < 4 ? 16 : g < 8 ? 32 : 48;
    double divisor = g < 2 ? 1 : g < 4 ? 2 : g < 8 ? 4 : 8;
    int32_t step = std::min(trunc_i(base + std::floor((g / divisor - 1) * 16 + 0.5)), kTilbraTop);
    if (step > 0 && tilbra_R(r, static_cast<mi_u32>(tilbra_S(r, step))) > r->max_global_gain)
        --step;
    return step;
}

double tilbra_R(_mi_sensorControl_t *, mi_u32 code)
{
    if (code == 0)
        return 1.0;
    double coarse = std::ldexp(1.0, static_cast<int>(bits(code, 4, 6)) - 1);
    return bits(code, 7, 15) / 64.0 * coarse * (1 + bits(code, 0, 3) / 16.0);
}

} // namespace

const misc_gain_triple_t &misc_globalGainFamily(misc_gain_family family)
{
    static const misc_gain_triple_t none{};
    static const misc_gain_triple_t global[] = {
        {valueToStep<orvask_V>, orvask_S, orvask_R}, // Orvask
        {valueToStep<hesnar_V>, hesnar_S, hesnar_R}, // Hesnar
        {valueToStep<yeltor_V>, yeltor_S, yeltor_R}, // Yeltor
        {valueToStep<yeltor_V>, yeltor_S, ismoth_R}, // Yeltor ladder, ISMOTH decoding
        {valueToStep<corvun_V>, corvun_S, corvun_R}, // CORVUN
        {valueToStep<kalnor_V>, kalnor_S, kalnor_R}, // KALNOR
        {valueToStep<fornik_V>, fornik_S, fornik_R}, // FORNIK
        {valueToStep<jorven_V>, jorven_S, jorven_R}, // JORVEN
        {valueToStep<tilbra_V>, tilbra_S, tilbra_R}, // TILBRA
    };
    static_assert(sizeof global / sizeof global[0] == MISC_GAIN_FAMILY_COUNT - MISC_GAIN_ORVASK);
    if (family >= MISC_GAIN_ORVASK && family < MISC_GAIN_FAMILY_COUNT)
        return global[family - MISC_GAIN_ORVASK];
    return none;
}
