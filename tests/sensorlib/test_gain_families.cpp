// Gain formulas by family: known value -> step -> code -> value vectors, the
// built-in tables, and the ladder of every family read back in order.
#include "sensor_rig.h"

#include "sensorlib/misc_gain_families.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Marks a column of the vector table as not checked. NaN equals nothing, itself included, so the
// test has to ask with std::isnan. The file checks the three conversions of each gain family,
// value to step, step to code and code to value, as returned by misc_gainFamily. Two parameterised
// suites do most of the work: FamilyVectors compares single known numbers, and Ladders walks the
// steps for order and end behaviour. Both call describe first and apply second, since describe
// fills the record and apply then overwrites its gain model.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// The model numbers a family reads, as register discovery leaves them.
struct Model {
    // The defaults serve families whose rows pass a plain Model{}.
    double step = 1.0 / 32;
    int32_t steps = 128;
    int32_t digitalMask = 0;
    std::vector<int32_t> stages;
};

// Copies the model into the record and clears the unused stage masks, so nothing is left from the
// part's own start. The count comes from the whole list but only six masks are copied, so a model
// may name at most six stages.
void apply(_mi_sensorControl_t &r, const Model &m)
{
    r.gain_step = m.step;
    r.gain_steps = m.steps;
    r.digital_gain_mask = m.digitalMask;
    r.gain_double_count = static_cast<int32_t>(m.stages.size());
    for (size_t i = 0; i < 6; ++i)
        r.gain_double_mask[i] = i < m.stages.size() ? m.stages[i] : 0;
    r.min_gain = 1;
    // Far above the ladders, so that the record's limit does not cut a request before the family's
    // own top does.
    r.max_gain = 1e6;
}

// One fine step is 1/32, and bits 128 and 256 each double the gain. Code 160 is 128 + 32, so 32/32
// doubled once gives 2.0; code 448 is 128 + 256 + 64, so 64/32 doubled twice gives 8.0.
const Model kPart20{1.0 / 32, 128, 0, {128, 256}};

// One known point of a family. The part name matters as well as the model, since some families
// look at the sensor's type, name or version.
struct Vector {
    const char *name;
    misc_gain_family family;
    Model model;
    const char *part;
    double gain; // kNone: value -> step not checked
    int32_t step;
    int32_t code;
    double value; // kNone: code -> value not checked
};

void PrintTo(const Vector &v, std::ostream *os)
{
    *os << v.name;
}

class FamilyVectors : public SensorRig, public ::testing::WithParamInterface<Vector> {};

TEST_P(FamilyVectors, ValueStepCodeValue)
{
    const Vector &v = GetParam();
    describe(v.part, "");
    apply(record, v.model);
    const misc_gain_triple_t &f = misc_gainFamily(v.family);
    if (!std::isnan(v.gain)) {
        EXPECT_EQ(f.valueToStep(&record, v.gain), v.step);
    }
    // The step comes from the table and not from the call above, so a wrong valueToStep cannot
    // hide or cause a failure here. The same holds for the code below.
    EXPECT_EQ(f.stepToReg(&record, v.step), v.code);
    if (!std::isnan(v.value)) {
        EXPECT_DOUBLE_EQ(f.regToValue(&record, static_cast<mi_u32>(v.code)), v.value);
    }
}

const Model kGorvat{1.0 / 8, 128, 0x7F00, {}};
const Model kTorbin{1.0 / 32, 128, 0xE00, {}};
const Model kKalnor{1.0 / 64, 2047, 0xFF80, {}};
const Model kSmiaModel{1.0 / 128, 2047, 0, {}};

// Several rows sit at or past an end. Brisen is asked for 16 and stops at step 191, code 511:
// 127/32 doubled twice is 15.875. Rennot takes step 500 to its last code and step -3 to its first.
// The Smia request of 20 ends at step 2046, which is 2046/128 or 15.984375. Brisen's step 192
// gives 2047, a code whose gain is left unchecked.
INSTANTIATE_TEST_SUITE_P(
    Families, FamilyVectors,
    ::testing::Values(
        Vector{"Brisen1", MISC_GAIN_BRISEN, kPart20, "NV1200", 1.0, 0, 32, 1.0},
        Vector{"Brisen2", MISC_GAIN_BRISEN, kPart20, "NV1200", 2.0, 32, 160, 2.0},
        Vector{"Brisen8", MISC_GAIN_BRISEN, kPart20, "NV1200", 8.0, 128, 448, 8.0},
        Vector{"Brisen16", MISC_GAIN_BRISEN, kPart20, "NV1200", 16.0, 191, 511, 15.875},
        Vector{"BrisenPastTop", MISC_GAIN_BRISEN, kPart20, "NV1200", kNone, 192, 2047, kNone},
        Vector{"Gorvat41", MISC_GAIN_GORVAT, kGorvat, "NV1120", kNone, 41, 352, 9.0},
        Vector{"GorvatTop", MISC_GAIN_GORVAT, kGorvat, "NV1120", kNone, 161, 0x7860, 128.0},
        Vector{"Mpix25", MISC_GAIN_MPIX, Model{}, "NV1070", kNone, 25, 81, 4.25},
        Vector{"MpixTop", MISC_GAIN_MPIX, Model{}, "NV1070", kNone, 48, 103, 15.0},
        Vector{"Torbin160", MISC_GAIN_TORBIN, kTorbin, "NV1330", kNone, 160, 0x400 + 448, 16.0},
        Vector{"Torbin223", MISC_GAIN_TORBIN, kTorbin, "NV1330", kNone, 223, 0x400 + 511, 31.75},
        Vector{"Merdak96", MISC_GAIN_MERDAK, Model{}, "NV1620", kNone, 96, 0xE20, 8.0},
        Vector{"Merdak200", MISC_GAIN_MERDAK, Model{}, "NV1620", kNone, 200, 0xE7F, 31.75},
        Vector{"RennotAboveTop", MISC_GAIN_RENNOT, Model{}, "NV1670", 40.0, 175, 0x1E7F, 31.75},
        Vector{"RennotStepPastTop", MISC_GAIN_RENNOT, Model{}, "NV1670", kNone, 500, 0x1E7F, kNone},
        Vector{"RennotNegativeStep", MISC_GAIN_RENNOT, Model{}, "NV1670", kNone, -3, 0x1020, 1.0},
        Vector{"Kalnor0x2000", MISC_GAIN_KALNOR, kKalnor, "NV2020", 0.5, 0, 0x2000, 0.5},
        Vector{"Kalnor0x2004", MISC_GAIN_KALNOR, kKalnor, "NV2020", 8.0, 64, 0x2004, 8.0},
        Vector{"KalnorNegativeStep", MISC_GAIN_KALNOR, kKalnor, "NV2020", kNone, -5, 0x2000, 0.5},
        Vector{"JorvenGlobal1_2", MISC_GAIN_JORVEN_GLOBAL, Model{}, "NV2130", 1.2, 1, 0x3200, 1.5},
        Vector{"JorvenGlobal9", MISC_GAIN_JORVEN_GLOBAL, Model{}, "NV2130", 9.0, 7, 0x0300, 8.0},
        Vector{"SmiaPart96", MISC_GAIN_SMIA, kSmiaModel, "NV1960", 20.0, 2046, 4092, 2046 / 128.0},
        Vector{"GavrikAboveTopStaysAt8x", MISC_GAIN_GAVRIK, Model{}, "NV1580", 16.0, 3, 7, 8.0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BuiltinTables, RowsAsTheLaddersAreDocumented)
{
    const misc_gainTableRow_t *rennot = g_gainTable_Rennot.rows;
    // The counts are asserted, not just expected, because the lines below index up to the last
    // row.
    ASSERT_EQ(g_gainTable_Rennot.count, 176);
    EXPECT_DOUBLE_EQ(rennot[11].gain, 1.33333);
    EXPECT_EQ(rennot[11].code, 0x1120);
    EXPECT_NEAR(rennot[12].gain, 1.3749966, 1e-7);
    EXPECT_EQ(rennot[12].code, 0x1121);
    EXPECT_DOUBLE_EQ(rennot[175].gain, 31.75);
    EXPECT_EQ(rennot[175].code, 0x1E7F);
    ASSERT_EQ(_global_gain_Hesnar.count, 30);
    EXPECT_DOUBLE_EQ(_global_gain_Hesnar.rows[6].gain, 1.234375);
    ASSERT_EQ(g_gainTable_KALNOR.count, 65);
    EXPECT_DOUBLE_EQ(g_gainTable_KALNOR.rows[1].gain, 0.516129032);
    EXPECT_DOUBLE_EQ(g_gainTable_KALNOR.rows[63].gain, 7.529411765);
    // Rows are sorted by gain and not by code: this row has code 0x207B, while the next and last
    // one, 8x, has 0x2004.
    EXPECT_EQ(g_gainTable_KALNOR.rows[63].code, 0x207B);
    // Strictly rising, so no table may hold two rows of equal gain.
    for (const misc_gainTable_t *t : {&g_gainTable_Rennot, &g_gainTable_KALNOR, &_global_gain_Hesnar})
        for (int32_t i = 1; i < t->count; ++i)
            EXPECT_LT(t->rows[i - 1].gain, t->rows[i].gain) << i;
}

// The two contexts of the Hesnar register share it byte by byte.
TEST_F(SensorRig, HesnarPicksTheNearestRowAndKeepsTheOtherContextsByte)
{
    describe("NV1890", reg_line("ANALOG_GAIN", 0x3028));
    const misc_gain_triple_t &f = misc_gainFamily(MISC_GAIN_HESNAR);
    // 3.4 is not in the table; the chosen row 23 reads back as 3.55625, its code being 0x1E.
    EXPECT_EQ(f.valueToStep(&record, 3.4), 23);
    // The first context owns the low byte. The 0x5A in the high byte must survive the write, so
    // step 23 gives 0x5A1E, and a negative step takes the first row's code 0x00 and gives 0x5A00.
    deviceReg(0x3028) = 0x5A00;
    EXPECT_EQ(f.stepToReg(&record, 23), 0x5A1E);
    EXPECT_EQ(f.stepToReg(&record, -1), 0x5A00);
    EXPECT_DOUBLE_EQ(f.regToValue(&record, 0x5A1E), 3.55625);
    record.context_b = 1;
    // The register is changed behind the library's back, so a cached 0x5A00 has to be dropped
    // before the next conversion reads it.
    mi_InvalidateRegCache(cam);
    deviceReg(0x3028) = 0x005A;
    // The second context owns the high byte, so the same code 0x1E now lands there and the low
    // 0x5A stays.
    EXPECT_EQ(f.stepToReg(&record, 23), 0x1E5A);
    EXPECT_DOUBLE_EQ(f.regToValue(&record, 0x1E5A), 3.55625);
}

TEST_F(SensorRig, YeltorLadderOfTheFirstRevision)
{
    describe("NV1970", "");
    cam->sensor->version = 1;
    const misc_gain_triple_t &f = misc_gainFamily(MISC_GAIN_YELTOR);
    EXPECT_EQ(f.valueToStep(&record, 5.0), 3);
    EXPECT_EQ(f.stepToReg(&record, 3), 0x1003);
    EXPECT_DOUBLE_EQ(f.regToValue(&record, 0x1003), 4.0);
    // Only the name changes, the version stays 1. That alone gives the part a step 4 with code
    // 0x1006, where the first revision's ladder ends at step 3.
    strcpy(cam->sensor->sensor_name, misc_part97Variants[2]);
    EXPECT_EQ(f.valueToStep(&record, 5.0), 3);
    EXPECT_EQ(f.stepToReg(&record, 4), 0x1006);
}

// ---- every ladder read back in order ----------------------------------------

struct Ladder {
    const char *name;
    misc_gain_family family;
    Model model;
    const char *part;
    int32_t top;
    mi_u32 version = 1;
};

void PrintTo(const Ladder &l, std::ostream *os)
{
    *os << l.name;
}

class Ladders : public SensorRig, public ::testing::WithParamInterface<Ladder> {
  protected:
    // The family's functions on its sensor and model.
    const misc_gain_triple_t &family()
    {
        const Ladder &l = GetParam();
        describe(l.part, "");
        // describe sets up the sensor anew, so the version is put in afterwards.
        cam->sensor->version = l.version;
        apply(record, l.model);
        return misc_gainFamily(l.family);
    }
    // Goes through the register code on purpose: a step is worth what its code reads back as.
    double gain_of(const misc_gain_triple_t &f, int32_t step)
    {
        return f.regToValue(&record, static_cast<mi_u32>(f.stepToReg(&record, step)));
    }
};

TEST_P(Ladders, GainNeverFallsAsTheStepRises)
{
    const Ladder &l = GetParam();
    const misc_gain_triple_t &f = family();
    // Below any gain, so step 0 passes with whatever gain the ladder starts at.
    double last = -1;
    for (int32_t step = 0; step <= l.top; ++step) {
        double g = gain_of(f, step);
        // Neighbouring steps may share a gain, so equal is allowed. The check after the loop then
        // rules out a ladder that stays flat at 1x or below.
        EXPECT_GE(g, last) << "step " << step;
        last = g;
    }
    EXPECT_GT(last, 1.0);
}

// A typed or scripted gain can be anything: what is no gain at all (not a
// number, below zero) takes the bottom of the ladder, a huge one the top, and
// each end of the ladder reads back as itself.
TEST_P(Ladders, ExtremeGainsTakeTheEndsOfTheLadder)
{
    const misc_gain_triple_t &f = family();
    // Hides the member of the same name and binds f, to keep the lines below short.
    auto gain_of = [&](int32_t step) { return Ladders::gain_of(f, step); };
    constexpr double inf = std::numeric_limits<double>::infinity();
    const int32_t bottom = f.valueToStep(&record, 0.0);
    EXPECT_EQ(f.valueToStep(&record, std::numeric_limits<double>::quiet_NaN()), bottom);
    EXPECT_EQ(f.valueToStep(&record, -inf), bottom);
    EXPECT_EQ(f.valueToStep(&record, -1.0), bottom);
    const double top = gain_of(GetParam().top);
    record.max_gain = top; // the generic model's own limit
    // Gains are compared and not steps, since two steps may read back as the same gain.
    EXPECT_DOUBLE_EQ(gain_of(f.valueToStep(&record, top)), top);
    const double first = gain_of(bottom);
    EXPECT_DOUBLE_EQ(gain_of(f.valueToStep(&record, first)), first);
    const int32_t huge = f.valueToStep(&record, 1e10);
    EXPECT_EQ(f.valueToStep(&record, inf), huge);
    // At least the top, not equal to it, because top need not be the family's last step: Gorvat is
    // walked to 160 here, while the vectors above also use its step 161.
    EXPECT_GE(gain_of(huge), top);
    // Neither end is a code wider than the 16-bit gain register.
    for (int32_t step : {bottom, huge}) {
        EXPECT_GE(f.stepToReg(&record, step), 0) << step;
        EXPECT_LE(f.stepToReg(&record, step), 0xFFFF) << step;
    }
}

const Model kD0700{1.0 / 16, 128, 0x700, {}};
const Model kD0E00{1.0 / 32, 128, 0xE00, {}};
const Model kD7000{1.0 / 32, 128, 0x7000, {}};
const Model kUskrel{1.0 / 64, 128, 0x7000, {128}};
const Model kPrendal{1.0 / 64, 128, 0x7000, {128, 256}};
const Model kWespar{1.0 / 64, 128, 0xF000, {}};
// apply keeps the order of the list, so the first stage mask is 512 here but 128 in the models
// that list their stages upwards.
const Model kWostan{1.0 / 32, 64, 0xF000, {512, 256, 128, 64}};
const Model kNesdor{1.0 / 16, 64, 0xF000, {}};
const Model kFornik{1.0 / 32, 64, 0xFE00, {}};

// Yeltor appears three times because its ladder depends on the sensor: part 97 ends at step 3 in
// version 1 and at step 4 in version 2, and part 101 at step 5.
INSTANTIATE_TEST_SUITE_P(
    Families, Ladders,
    ::testing::Values(Ladder{"Generic", MISC_GAIN_GENERIC, kPart20, "NV1050", 255},
                      Ladder{"Brisen", MISC_GAIN_BRISEN, kPart20, "NV1200", 191},
                      Ladder{"Mpix", MISC_GAIN_MPIX, Model{}, "NV1070", 47},
                      Ladder{"Gorvat", MISC_GAIN_GORVAT, kGorvat, "NV1120", 160},
                      Ladder{"Yarlow", MISC_GAIN_YARLOW, Model{1.0 / 16, 128, 0x7F00, {}}, "NV1400", 152},
                      Ladder{"Ilbrek", MISC_GAIN_ILBREK, kD0700, "NV1250", 127},
                      Ladder{"Torbin", MISC_GAIN_TORBIN, kTorbin, "NV1330", 223},
                      Ladder{"Elvast", MISC_GAIN_ELVAST, kD7000, "NV1820", 255},
                      Ladder{"Mavrel", MISC_GAIN_MAVREL, kD0E00, "NV1380", 127},
                      Ladder{"Nesdor", MISC_GAIN_NESDOR, kNesdor, "NV1660", 95},
                      Ladder{"Uskrel", MISC_GAIN_USKREL, kUskrel, "NV1600", 319},
                      Ladder{"Prendal", MISC_GAIN_PRENDAL, kPrendal, "NV1570", 319},
                      Ladder{"Wespar", MISC_GAIN_WESPAR, kWespar, "NV1690", 319},
                      Ladder{"Wostan", MISC_GAIN_WOSTAN, kWostan, "NV1880", 159},
                      Ladder{"Ambrel", MISC_GAIN_AMBREL, kD7000, "NV1500", 234},
                      Ladder{"Merdak", MISC_GAIN_MERDAK, Model{}, "NV1620", 191},
                      Ladder{"Rennot", MISC_GAIN_RENNOT, Model{}, "NV1670", 175},
                      Ladder{"Zennik", MISC_GAIN_ZENNIK, Model{}, "NV1810", 4},
                      Ladder{"Gavrik", MISC_GAIN_GAVRIK, Model{}, "NV1580", 3},
                      Ladder{"Jorven", MISC_GAIN_JORVEN, Model{}, "NV2130", 95},
                      Ladder{"Smia", MISC_GAIN_SMIA, kSmiaModel, "NV1960", 2046},
                      Ladder{"Mordax", MISC_GAIN_MORDAX, Model{1.0 / 128, 1024, 0, {}}, "NV1950", 1023},
                      Ladder{"Orvask", MISC_GAIN_ORVASK, Model{}, "NV1640", 3},
                      Ladder{"Hesnar", MISC_GAIN_HESNAR, Model{}, "NV1890", 29},
                      Ladder{"YeltorFirstRevision", MISC_GAIN_YELTOR, Model{}, "NV1970", 3, 1},
                      Ladder{"YeltorSecondRevision", MISC_GAIN_YELTOR, Model{}, "NV1970", 4, 2},
                      Ladder{"YeltorThirdRevision", MISC_GAIN_YELTOR, Model{}, "NV2010", 5},
                      Ladder{"YeltorIsmoth", MISC_GAIN_YELTOR_ISMOTH, Model{}, "NV2070", 9},
                      Ladder{"Corvun", MISC_GAIN_CORVUN, Model{}, "NV1980", 80},
                      Ladder{"Kalnor", MISC_GAIN_KALNOR, kKalnor, "NV2020", 64},
                      Ladder{"Fornik", MISC_GAIN_FORNIK, kFornik, "NV2050", 128},
                      Ladder{"JorvenGlobal", MISC_GAIN_JORVEN_GLOBAL, Model{}, "NV2130", 7},
                      Ladder{"Tilbra", MISC_GAIN_TILBRA, Model{}, "NV2170", 63}),
    [](const auto &info) { return std::string(info.param.name); });

// Bits above the fine field that no stage or digital field covers do not
// count.
TEST_F(SensorRig, GenericDecodingIgnoresStrayBits)
{
    describe("NV1050", "");
    apply(record, kPart20);
    const misc_gain_triple_t &f = misc_gainFamily(MISC_GAIN_GENERIC);
    // 0x0820 is 32 in the fine field plus the stray bit 0x0800, so it reads as 32/32, or 1.0.
    // 0x09A0 has the same stray bit and both stages, so it reads as 1.0 doubled twice.
    EXPECT_DOUBLE_EQ(f.regToValue(&record, 0x0820), 1.0);
    EXPECT_DOUBLE_EQ(f.regToValue(&record, 0x09A0), 4.0);
}

// Yeltor's bit layout reads part 109's ISMOTH codes out of order, its third
// code (1x) below its second (4x): why the part reads them the ISMOTH way.
TEST_F(SensorRig, YeltorOnPart109FallsAtItsThirdStep)
{
    describe("NV2090", "");
    const misc_gain_triple_t &f = misc_gainFamily(MISC_GAIN_YELTOR);
    double second = f.regToValue(&record, static_cast<mi_u32>(f.stepToReg(&record, 1)));
    double third = f.regToValue(&record, static_cast<mi_u32>(f.stepToReg(&record, 2)));
    EXPECT_DOUBLE_EQ(second, 4.0);
    EXPECT_DOUBLE_EQ(third, 1.0);
}

} // namespace

namespace {

// The own-ladder variant of part 97 is known by its name in any case, by
// its ladder and by its codes alike: the six steps of its ladder on the four
// codes of the first revision would write 4x for 6x and 8x.
TEST_F(SensorRig, YeltorLadderAndCodesKnowTheVariantInAnyCase)
{
    describe("NV1970", "");
    cam->sensor->version = 1;
    const misc_gain_triple_t &f = misc_gainFamily(MISC_GAIN_YELTOR);
    for (const char *name : {"NV1970S", "nv1970s", "Nv1970S"}) {
        snprintf(cam->sensor->sensor_name, sizeof cam->sensor->sensor_name, "%s", name);
        // Each gain goes all the way round. Were the name missed by either the ladder or the code
        // step, 6 and 8 would not come back unchanged.
        for (auto [gain, code] : {std::pair{6.0, 0x1006}, std::pair{8.0, 0x1007}}) {
            const int32_t written = f.stepToReg(&record, f.valueToStep(&record, gain));
            EXPECT_EQ(written, code) << name << " " << gain;
            EXPECT_DOUBLE_EQ(f.regToValue(&record, static_cast<mi_u32>(written)), gain) << name;
        }
    }
}

} // namespace
