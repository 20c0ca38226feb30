// The gain group's start: which family formulas, registers, model numbers,
// limits and white-balance ratios a head type has. Each choice is a table of
// rows keyed by head type; a few rows depend on the description's version.
#include "misc_gain.h"

#include "misc_gain_families.h"
#include "misc_geometry.h"
#include "misc_helpers.h"
#include "misc_parts.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_reglookup.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

using Heads = std::initializer_list<mi_u32>;

// The tables are keyed by the part id of head 0, the main or first far sensor, so a second far
// sensor has no say in the gain setup.
int head_type(const _mi_sensorControl_t *r)
{
    return misc_getSensorHeadType(r->camera, 0);
}

// A record without a sensor description counts as version 0, which the version tests below take as
// an early one: head 60 then gets a least gain of 2, and heads 22 and 85 get the ratios 1 and
// 1.75.
mi_u32 version_of(const _mi_sensorControl_t *r)
{
    return r->sensor ? r->sensor->version : 0;
}

// The sign test comes before the cast because a negative head would turn into a huge unsigned part
// id. A negative head matches no row and ends up with the generic formulas, discovery by register
// and limits of 1.
bool in(int head, Heads heads)
{
    return head >= 0 && misc_partIn(static_cast<mi_u32>(head), heads);
}

// ---- formula sets ---------------------------------------------------------------

struct FormulaRow {
    Heads heads;
    misc_gain_family colour;
    // The global family is chosen apart from the colour family, so heads can share the SMIA colour
    // formulas and still differ here, as 84 (HESNAR) and 98 (CORVUN) do.
    misc_gain_family global;
    double step; // 0: the step register discovery found stays
};

// Gives a row for any head and no null, which lets _initSensorControl_Gains use the result
// unchecked. The rows are static, so the pointer stays good after the return.
const FormulaRow *formula_row(int head)
{
    static const FormulaRow rows[] = {
        {{3, 8, 10, 14, 15, 16, 17, 20, 24}, MISC_GAIN_BRISEN, MISC_GAIN_NONE, 1.0 / 32},
        {{7, 9}, MISC_GAIN_MPIX, MISC_GAIN_NONE, 1.0 / 8},
        {{12, 22, 85}, MISC_GAIN_GORVAT, MISC_GAIN_NONE, 0},
        {{13, 28, 49, 53}, MISC_GAIN_GENERIC, MISC_GAIN_NONE, 1.0 / 32},
        {{23, 25, 27, 34, 48, 52, 80}, MISC_GAIN_ILBREK, MISC_GAIN_NONE, 0},
        {{33, 39, 42, 43, 46, 47, 51, 55, 56, 59, 74, 77, 78}, MISC_GAIN_TORBIN, MISC_GAIN_NONE, 0},
        {{37, 45}, MISC_GAIN_SMIA, MISC_GAIN_NONE, 0},
        {{38, 41, 54, 61, 72, 75, 104, 106, 115}, MISC_GAIN_MAVREL, MISC_GAIN_NONE, 0},
        {{40, 73}, MISC_GAIN_YARLOW, MISC_GAIN_NONE, 0},
        {{50, 63}, MISC_GAIN_AMBREL, MISC_GAIN_NONE, 0},
        {{57}, MISC_GAIN_PRENDAL, MISC_GAIN_NONE, 0},
        {{58}, MISC_GAIN_GAVRIK, MISC_GAIN_NONE, 0},
        {{60, 90, 100}, MISC_GAIN_USKREL, MISC_GAIN_NONE, 0},
        {{62, 68, 76}, MISC_GAIN_MERDAK, MISC_GAIN_NONE, 0},
        {{64, 65, 91, 92, 108}, MISC_GAIN_SMIA, MISC_GAIN_ORVASK, 0},
        {{66, 79}, MISC_GAIN_NESDOR, MISC_GAIN_NONE, 0},
        {{67, 93}, MISC_GAIN_RENNOT, MISC_GAIN_NONE, 0},
        {{69, 70, 87}, MISC_GAIN_WESPAR, MISC_GAIN_NONE, 0},
        {{81, 83, 94}, MISC_GAIN_ZENNIK, MISC_GAIN_NONE, 0},
        {{82}, MISC_GAIN_ELVAST, MISC_GAIN_NONE, 0},
        {{84, 89}, MISC_GAIN_SMIA, MISC_GAIN_HESNAR, 0},
        {{88}, MISC_GAIN_WOSTAN, MISC_GAIN_NONE, 0},
        {{95, 99}, MISC_GAIN_MORDAX, MISC_GAIN_ORVASK, 0},
        {{96, 97, 101, 112}, MISC_GAIN_SMIA, MISC_GAIN_YELTOR, 0},
        {{98}, MISC_GAIN_SMIA, MISC_GAIN_CORVUN, 0},
        {{102}, MISC_GAIN_SMIA, MISC_GAIN_KALNOR, 0},
        {{105, 118}, MISC_GAIN_NONE, MISC_GAIN_FORNIK, 0},
        // Part 109 writes the ISMOTH codes, so it reads them back the same
        // way: Yeltor's bit layout would read its 1x code below its 4x one.
        {{107, 109}, MISC_GAIN_SMIA, MISC_GAIN_YELTOR_ISMOTH, 0},
        {{113}, MISC_GAIN_JORVEN, MISC_GAIN_JORVEN_GLOBAL, 0},
        {{116, 117}, MISC_GAIN_SMIA, MISC_GAIN_TILBRA, 0},
    };
    // Serves heads absent from the table, such as 36. Its step of 1/16 is not 0, so it replaces
    // whatever step discovery left for such a head.
    static const FormulaRow generic{{}, MISC_GAIN_GENERIC, MISC_GAIN_NONE, 1.0 / 16};
    for (const FormulaRow &row : rows)
        if (in(head, row.heads))
            return &row;
    return &generic;
}

// Each set of three slots comes whole from one family. misc_calcGainValueReg passes the result of
// valueToStep straight to stepToReg, so slots from different families could produce a code in the
// wrong layout.
void install_functions(_mi_sensorControl_t *r, const FormulaRow &row)
{
    const misc_gain_triple_t &c = misc_gainFamily(row.colour);
    const misc_gain_triple_t &g = misc_gainFamily(row.global);
    r->gain_functions.stepToReg = c.stepToReg;
    r->gain_functions.valueToStep = c.valueToStep;
    r->gain_functions.regToValue = c.regToValue;
    r->gain_functions.globalStepToReg = g.stepToReg;
    r->gain_functions.globalValueToStep = g.valueToStep;
    r->gain_functions.globalRegToValue = g.regToValue;
}

// ---- register names --------------------------------------------------------------

struct NameSet {
    const char *red, *green1, *green2, *blue, *all;
};

// Replaces all five names together; snprintf cuts a name that does not fit and still terminates
// it. global_gain_reg is not among them: in the gain setup it is apply_discovery that fills it,
// from a row's globalReg.
void set_names(_mi_sensorControl_t *r, const NameSet &n)
{
    snprintf(r->red_gain_reg, MISC_NAME_SIZE, "%s", n.red);
    snprintf(r->green1_gain_reg, MISC_NAME_SIZE, "%s", n.green1);
    snprintf(r->green2_gain_reg, MISC_NAME_SIZE, "%s", n.green2);
    snprintf(r->blue_gain_reg, MISC_NAME_SIZE, "%s", n.blue);
    snprintf(r->all_gain_reg, MISC_NAME_SIZE, "%s", n.all);
}

const NameSet kPlain = {"RED_GAIN", "GREEN1_GAIN", "GREEN2_GAIN", "BLUE_GAIN", "GLOBAL_GAIN"};
const NameSet kFar = {"FAR1.RED_GAIN", "FAR1.GREEN1_GAIN", "FAR1.GREEN2_GAIN", "FAR1.BLUE_GAIN", "FAR1.GLOBAL_GAIN"};
const NameSet kNone = {"", "", "", "", ""};
const NameSet kCamExp = {"CAM_EXP_CTRL_DGAIN_RED", "CAM_EXP_CTRL_DGAIN_GREEN1", "CAM_EXP_CTRL_DGAIN_GREEN2",
                         "CAM_EXP_CTRL_DGAIN_BLUE", "CAM_EXP_CTRL_COLUMN_GAIN"};
const NameSet kAnalogCode = {"ANALOG_GAIN_CODE_R", "ANALOG_GAIN_CODE_GR", "ANALOG_GAIN_CODE_GB", "ANALOG_GAIN_CODE_B",
                             ""};
const NameSet kDigitalGain = {"DIGITAL_GAIN_RED_", "DIGITAL_GAIN_GREENR_", "DIGITAL_GAIN_GREENB_",
                              "DIGITAL_GAIN_BLUE_", ""};
// Red and blue are fields of one register, and so are the two greens, so writing one colour must
// leave the other field of that register alone.
const NameSet kDgCode = {"DG_GAIN_CODE_RB:DG_GAIN_CODE_R", "DG_GAIN_CODE_G:DG_GAIN_CODE_GR",
                         "DG_GAIN_CODE_G:DG_GAIN_CODE_GB", "DG_GAIN_CODE_RB:DG_GAIN_CODE_B", ""};
const NameSet kAnalogue = {"ANALOGUE_GAIN_CODE_RED", "ANALOGUE_GAIN_CODE_GREENR", "ANALOGUE_GAIN_CODE_GREENB",
                           "ANALOGUE_GAIN_CODE_BLUE", "ANALOGUE_GAIN_CODE_GLOBAL"};
const NameSet kAnalogueUnderscore = {"ANALOGUE_GAIN_CODE_RED_", "ANALOGUE_GAIN_CODE_GREENR_",
                                     "ANALOGUE_GAIN_CODE_GREENB_", "ANALOGUE_GAIN_CODE_BLUE_", ""};
const NameSet kGainReg = {"RED_GAIN_REG", "GREEN1_GAIN_REG", "GREEN2_GAIN_REG", "BLUE_GAIN_REG", "GLOBAL_GAIN_REG"};

// ---- register discovery -------------------------------------------------------------

const mi_bitfield_t *field_of(_mi_camera_t *cam, const char *reg, const char *field)
{
    // Asks whether the field exists before looking it up, so callers get null for a missing
    // register or field and choose their own fallback.
    return reg[0] && mi_ExistsBitfield(cam, reg, field) ? mi_FindBitfield(cam, reg, field) : nullptr;
}

// 0 cannot serve as this marker, because rows use it as a real mask and stage count, as for heads
// 62 and 67.
constexpr int kKeep = -1;

// A field set to kKeep (or a step of 0, no names, no masks) is left as it is.
struct DiscoveryRow {
    Heads heads;
    // Null keeps the plain or FAR1 names that _initGainReg has already stored.
    const NameSet *names;
    double step;
    // Only a starting value where digitalCheck is set: the mask of the DIGITAL_GAIN field replaces
    // it if the description has that field.
    int32_t digitalMask;
    int32_t stages;
    // Copied from index 0 up without a bound, so the list has to fit gain_double_mask.
    Heads stageMasks;
    // For head 64, 256 steps of 1/32 put the last one at 255/32 = 7.96875, the same figure
    // plain_colour_limits has as its maximum, so step, count and limit have to change together.
    int32_t steps;
    const char *globalReg;
    bool digitalCheck;
};

// Null is a normal answer: it sends _initGainReg to default_discovery, which goes by the registers
// the description has.
const DiscoveryRow *discovery_row(int head)
{
    static const DiscoveryRow rows[] = {
        {{23, 25, 27}, nullptr, 1.0 / 16, 0x700, 1, {}, 128, nullptr, true},
        {{33, 39, 42, 43, 46, 47, 56, 59, 74, 77, 78}, nullptr, 1.0 / 32, 0xE00, 2, {}, 128, nullptr, true},
        {{34, 48, 52, 80}, nullptr, 1.0 / 16, 0xE00, 1, {}, 128, nullptr, true},
        {{38, 41, 106}, nullptr, 1.0 / 32, 0xE00, 2, {}, 64, nullptr, true},
        {{50, 51, 55, 63, 82}, nullptr, 1.0 / 32, 0x7000, 2, {}, 128, nullptr, true},
        {{54, 61, 72, 75, 104, 115}, nullptr, 1.0 / 32, 0x7000, 2, {}, 64, nullptr, true},
        {{57}, nullptr, 1.0 / 64, 0x7000, 2, {128, 256}, 128, nullptr, true},
        {{60, 90, 100}, nullptr, 1.0 / 64, 0x7000, 1, {128}, 128, nullptr, true},
        {{62, 67, 68, 76, 93}, nullptr, 1.0 / 32, 0, 0, {}, 128, nullptr, true},
        {{66, 79}, nullptr, 1.0 / 16, 0xF000, 0, {}, 64, nullptr, true},
        {{69, 70, 87}, nullptr, 1.0 / 64, 0xF000, 0, {}, 128, nullptr, true},
        {{88}, nullptr, 1.0 / 32, 0xF000, 4, {512, 256, 128, 64}, 64, nullptr, true},
        {{95, 99}, &kCamExp, 1.0 / 128, 0, 0, {}, 1024, nullptr, true},
        {{105, 118}, &kNone, 1.0 / 32, 0xFE00, 2, {}, 64, "GAIN_FP1", true},
        {{36}, &kNone, 0, kKeep, kKeep, {}, kKeep, nullptr, false},
        {{58}, &kAnalogCode, 2, 0, 0, {}, 1, nullptr, false},
        {{64, 65, 91, 92, 108}, nullptr, 1.0 / 32, 0, 0, {}, 256, "DIGITAL_TEST", true},
        // The top colour gain, 15.9921875, is code 0x7FF: 2048 steps reach it.
        {{84}, nullptr, 1.0 / 128, 0, kKeep, {}, 2048, "ANALOG_GAIN", false},
        {{89, 98}, nullptr, 1.0 / 128, 0, 0, {}, 2048, "ANALOG_GAIN", false},
        {{96, 97, 101, 107, 109, 112}, &kDigitalGain, 1.0 / 128, 0, kKeep, {}, 2047, "GLOBAL_GAIN", false},
        {{102, 116, 117}, &kDigitalGain, 1.0 / 64, 0xFF80, kKeep, {}, 2047, "GLOBAL_GAIN", false},
        {{113}, &kDgCode, 0, kKeep, kKeep, {}, kKeep, "AGAIN_CTRL_REG", false},
    };
    for (const DiscoveryRow &row : rows)
        if (in(head, row.heads))
            return &row;
    return nullptr;
}

// Whatever a row marks as kept must already hold a usable value in the record. Head 113, for
// example, changes just its register names and its global register.
void apply_discovery(_mi_sensorControl_t *r, const DiscoveryRow &row)
{
    if (row.names)
        set_names(r, *row.names);
    if (row.step != 0)
        r->gain_step = row.step;
    if (row.digitalMask != kKeep)
        r->digital_gain_mask = row.digitalMask;
    if (row.stages != kKeep)
        r->gain_double_count = row.stages;
    // Only the listed entries are written: head 57 sets index 0 to 128 and index 1 to 256 and
    // leaves later ones alone.
    int k = 0;
    for (mi_u32 mask : row.stageMasks)
        r->gain_double_mask[k++] = static_cast<int32_t>(mask);
    if (row.steps != kKeep)
        r->gain_steps = row.steps;
    if (row.globalReg)
        snprintf(r->global_gain_reg, MISC_NAME_SIZE, "%s", row.globalReg);
    // This has to come last: it searches green1_gain_reg, which the row may just have renamed, and
    // the mask it finds must win over the table's. Head 33 keeps its 0xE00 only if there is no
    // DIGITAL_GAIN field.
    if (row.digitalCheck)
        if (const mi_bitfield_t *f = field_of(r->camera, r->green1_gain_reg, "DIGITAL_GAIN"))
            r->digital_gain_mask = static_cast<int32_t>(f->mask);
}

} // namespace

namespace {

// The SMIA-style map: a fine code in 1/8 steps unless the sensor states its
// own analogue step. A zero in either register would make the step
// meaningless (and divide by zero later), so the 1/8 step stays then.
void smia_model(_mi_sensorControl_t *r)
{
    _mi_camera_t *cam = r->camera;
    // These four values are the complete fallback for a sensor without ANALOGUE_GAIN_M0: 128 codes
    // of 1/8, no doubling stage and no digital bits.
    r->gain_step = 1.0 / 8;
    r->digital_gain_mask = 0;
    r->gain_double_count = 0;
    r->gain_steps = 128;
    if (!mi_ExistsRegister(cam, "ANALOGUE_GAIN_M0"))
        return;
    // _readRegister also gives 0 when a read fails, so an unreadable register ends up in the zero
    // test below as well.
    mi_u32 m0 = _readRegister(cam, "ANALOGUE_GAIN_M0", "", 1);
    mi_u32 c1 = _readRegister(cam, "ANALOGUE_GAIN_C1", "", 1);
    // With M0 = 1 and C1 = 16 the step is 1/16; without the casts the integer division would give
    // 0.
    if (m0 != 0 && c1 != 0)
        r->gain_step = static_cast<double>(m0) / static_cast<double>(c1);
    // The register holds the highest code, hence one more for the count: 127 gives 128 steps.
    r->gain_steps = static_cast<int32_t>(_readRegister(cam, "ANALOGUE_GAIN_CODE_MAX", "", 1) + 1);
}

// Doubling stages are bitfields GREEN1_GAIN_DOUBLE_1, _2, ... counted up to
// the first one missing.
void count_stages(_mi_sensorControl_t *r)
{
    r->gain_double_count = 0;
    // Up to six stages are looked for, so gain_double_mask needs room for six entries.
    for (int n = 1; n <= 6; ++n) {
        // Cleared before the lookup, so the entry that ends the count holds 0 and not a mask from
        // an earlier setup.
        r->gain_double_mask[n - 1] = 0;
        char name[MISC_NAME_SIZE];
        snprintf(name, sizeof name, "%s_DOUBLE_%d", "GREEN1_GAIN", n);
        const mi_bitfield_t *f = field_of(r->camera, "GREEN1_GAIN_REG", name);
        // A gap ends the count: with _1 and _3 described but not _2, one stage is counted and _3
        // is ignored. The counted masks are therefore contiguous from index 0.
        if (!f)
            return;
        r->gain_double_mask[n - 1] = static_cast<int32_t>(f->mask);
        ++r->gain_double_count;
    }
}

// Works out the code layout from the bitfields of GREEN1_GAIN_REG alone and stores it for all
// colours; the other three registers are not looked at.
void gain_reg_model(_mi_sensorControl_t *r, mi_u32 part)
{
    set_names(r, kGainReg);
    // Part 20 has a fixed layout and skips the bitfield lookups: 128 fine codes with the stage
    // bits 128 and 256 directly above them. The step is not set here; the formula row for head 20
    // brings 1/32 later.
    if (part == 20) {
        r->gain_steps = 128;
        r->gain_double_mask[0] = 128;
        r->gain_double_mask[1] = 256;
        r->gain_double_count = 2;
        return;
    }
    // Other parts keep the step and digital mask they came with; a nonzero step in their formula
    // row can still replace the step afterwards.
    bool fineStep = misc_partIn(part, {12, 22, 85, 40, 73});
    if (fineStep) {
        r->gain_step = misc_partIn(part, {12, 22, 85}) ? 1.0 / 8 : 1.0 / 16;
        const mi_bitfield_t *d = field_of(r->camera, "GREEN1_GAIN_REG", "GREEN1_GAIN_DIGITAL");
        r->digital_gain_mask = d ? static_cast<int32_t>(d->mask) : 0;
    }
    const mi_bitfield_t *value = field_of(r->camera, "GREEN1_GAIN_REG", "GREEN1_GAIN_VALUE");
    // Mask plus one is the number of codes for a field that starts at bit 0: 0x7F gives 128.
    // Without the field the count is 1, not 0.
    r->gain_steps = value ? static_cast<int32_t>(value->mask + 1) : 1;
    count_stages(r);
}

// Head types without a row of their own: by what the description offers.
void default_discovery(_mi_sensorControl_t *r)
{
    mi_u32 part = misc_partId(r->camera);
    // These names stay if none of the tests below applies, together with whatever step and masks
    // the record already had.
    set_names(r, kAnalogue);
    // smia_version must be in the record before gain setup starts. As this test comes first, such
    // a sensor takes the SMIA model even if it also has GREEN1_GAIN_REG.
    if (r->smia_version != 0 || part == 37 || part == 45) {
        smia_model(r);
        return;
    }
    if (misc_partIn(part, {81, 83, 94})) {
        set_names(r, kAnalogueUnderscore);
        r->gain_step = 1;
        r->digital_gain_mask = 0;
        r->gain_steps = 1;
        r->gain_double_count = 0;
        return;
    }
    if (mi_ExistsRegister(r->camera, "GREEN1_GAIN_REG"))
        gain_reg_model(r, part);
}

// Sensors whose one global register carries all four colour gains.
void global_register_model(_mi_sensorControl_t *r)
{
    mi_u32 part = misc_partId(r->camera);
    bool first = part == 13 || part == 28;
    const char *reg = first ? "GLOBAL_GAIN_REG" : "GLOBAL_GAIN_CONTEXTA_REG";
    // With one name in all four slots, colour gains that differ cannot hold at the same time; the
    // last write decides.
    set_names(r, {reg, reg, reg, reg, ""});
    const mi_bitfield_t *f = field_of(r->camera, reg, first ? "GLOBAL_GAIN_VALUE" : "GAIN");
    r->gain_steps = f ? static_cast<int32_t>(f->mask + 1) : 1;
    r->gain_double_count = 0;
}

// ---- limits and ratios -----------------------------------------------------------------

struct LimitRow {
    Heads heads;
    double min, max;
};

// Leaves both values alone when no row matches, so the caller has to set them first.
void plain_colour_limits(int head, double *min, double *max)
{
    // Limits agree with the step where the top code is the end of the range: for heads 13, 28, 49
    // and 53, 3.96875 is 127 steps of 1/32.
    static const LimitRow rows[] = {
        {{3, 10, 14, 17, 20, 23, 24, 25, 27, 37, 45, 48, 52}, 1, 15.875},
        {{7}, 1.5, 15},
        {{8}, 1.5, 15.875},
        {{9}, 1, 15},
        {{12}, 1, 128},
        {{13, 28, 49, 53, 113}, 1, 3.96875},
        {{33, 51}, 1.75, 31.75},
        {{38, 41}, 2, 15.75},
        {{39, 47, 74}, 2.25, 31.75},
        {{40, 73}, 1, 64},
        {{46, 56}, 2, 31.75},
        {{50, 63}, 1, 23.8125},
        {{54, 61, 72, 75, 104, 106, 115}, 1, 15.75},
        {{55}, 2.5, 15.875},
        {{57}, 1.703125, 31.75},
        {{58, 81, 83, 94}, 1, 8},
        {{59, 77, 78}, 1.25, 31.75},
        {{62, 69, 70, 87}, 1, 31.75},
        {{64, 65, 91, 92, 108}, 1, 7.96875},
        {{66}, 2.5, 31.5},
        {{79}, 1.3125, 31.5},
        {{82}, 1.125, 31.75},
        {{84, 89, 96, 97, 101, 107, 109, 112}, 1, 15.9921875},
        {{88}, 1, 31.5},
        {{90, 100}, 1.5, 15.875},
        {{93}, 1.625, 31.75},
        {{95, 99}, 1, 7.997},
        {{98}, 1.375, 15.9921875},
        {{102, 116, 117}, 1, 3.9921875},
    };
    for (const LimitRow &row : rows)
        if (in(head, row.heads)) {
            *min = row.min;
            *max = row.max;
            return;
        }
}

// The rows whose limits depend on the description's version.
void versioned_colour_limits(int head, mi_u32 part, mi_u32 v, double *min, double *max)
{
    // None of these heads has a row in plain_colour_limits. One entered in both places would take
    // its limits from here, because this call comes second.
    switch (head) {
    case 15:
    // The head picks the case but the part id decides the cap: 12 needs part 15 at version 0 or 1,
    // anything else gets 15.875.
    case 16: *min = 2; *max = part == 15 && v <= 1 ? 12 : 15.875; break;
    case 22:
    case 85: *min = 1; *max = v == 2 ? 3 : 128; break;
    case 34:
    case 80: *min = v > 1 ? 2 : 1; *max = 15.875; break;
    case 42: *min = 1.375; *max = v == 1 ? 8 : 31.75; break;
    case 43: *min = v == 3 || v == 7 ? 2 : v == 8 ? 1.625 : 1.75; *max = 31.75; break;
    // Read from left to right: version 0 or 1 gives a floor of 2, version 2 or 3 gives 1.5, and
    // from 4 on it is 1.
    case 60: *min = v <= 1 ? 2 : v <= 3 ? 1.5 : 1; *max = 15.875; break;
    case 67: *min = v >= 3 ? 2.25 : 1; *max = 31.75; break;
    case 68: *min = v == 1 || v == 2 ? 1.75 : 1.8; *max = 31.75; break;
    case 76: *min = v >= 2 ? 2.25 : 1; *max = 31.75; break;
    default: break;
    }
}

struct RatioRow {
    Heads heads;
    double red, blue;
};

void set_ratios(_mi_sensorControl_t *r, int head)
{
    static const RatioRow rows[] = {
        {{3, 13, 17, 28, 49, 53, 64, 65, 91, 92, 108}, 0.92, 2.57},
        {{7, 9, 12, 14, 24}, 1, 2},
        {{8, 10}, 0.92, 2},
        {{15, 16, 20, 66, 79}, 1, 1.5},
        {{23, 27, 34, 37, 45, 48, 52, 80}, 1.125, 2.125},
        {{25}, 1, 1.75},
        {{33, 42, 43, 46, 50, 51, 55, 56, 57, 59, 60, 62, 63, 67, 68, 76, 77, 78, 82, 88, 90, 93, 96, 97, 100, 101,
          102, 107, 109, 112, 116, 117},
         1, 1.57},
        {{38, 41, 54, 106}, 1.125, 1.875},
        {{39, 47, 74}, 1.222, 1.555},
        {{40, 73}, 1.25, 2.25},
        {{84}, 1.3, 2},
    };
    // Heads without a row, such as 61, keep 1 for both ratios.
    r->red_ratio = r->blue_ratio = 1;
    for (const RatioRow &row : rows)
        if (in(head, row.heads)) {
            r->red_ratio = row.red;
            r->blue_ratio = row.blue;
        }
    // The version decides here, which a table row cannot express: version 6 gives 1 and 1.75,
    // version 7 gives 1.25 and 2.25.
    if (head == 22 || head == 85) {
        bool early = version_of(r) <= 6;
        r->red_ratio = early ? 1 : 1.25;
        r->blue_ratio = early ? 1.75 : 2.25;
    }
    // Copied last so that the defaults include the version-dependent values set just above.
    r->default_red_ratio = r->red_ratio;
    r->default_blue_ratio = r->blue_ratio;
}

// Compares the sensor name without regard to case; a missing description answers false.
bool early_part97_variant(const _mi_sensor_t *s)
{
    return s && (osal_stricmp(s->sensor_name, misc_part97Variants[0]) == 0 ||
                 osal_stricmp(s->sensor_name, misc_part97Variants[1]) == 0);
}

struct GlobalRow {
    Heads heads;
    double min, max;
};

// Heads 89, 96 and 97 have no row because _initBuiltinMinMaxGlobalGains works out their limits
// itself after this call.
void plain_global_limits(int head, double *min, double *max)
{
    static const GlobalRow rows[] = {
        {{58, 84, 101, 102, 109, 112, 113}, 1, 8},
        {{64, 65, 91, 92, 95, 99, 108}, 1, 32},
        {{98}, 1, 12},
        {{105, 118}, 1, 7.875},
        {{107}, 0.5, 8},
        {{116}, 1, 7.9375},
        {{117}, 1, 15.5},
    };
    for (const GlobalRow &row : rows)
        if (in(head, row.heads)) {
            *min = row.min;
            *max = row.max;
        }
}

} // namespace

void _initGainReg(_mi_sensorControl_t *record)
{
    if (!record)
        return;
    _mi_camera_t *cam = record->camera;
    // The plain names win when both sets exist; FAR1 names need RED_GAIN to be absent.
    bool far = !mi_ExistsRegister(cam, "RED_GAIN") && mi_ExistsRegister(cam, "FAR1.RED_GAIN");
    // Must precede discovery, since a row with null names keeps these and may then search them for
    // DIGITAL_GAIN.
    set_names(record, far ? kFar : kPlain);
    if (const DiscoveryRow *row = discovery_row(head_type(record)))
        apply_discovery(record, *row);
    else
        default_discovery(record);
}

void _initBuiltinMinMaxGains(_mi_sensorControl_t *record)
{
    if (!record)
        return;
    int head = head_type(record);
    double min = 1, max = 1;
    plain_colour_limits(head, &min, &max);
    versioned_colour_limits(head, misc_partId(record->camera), version_of(record), &min, &max);
    record->min_gain = min;
    record->max_gain = max;
    // Heads 89 and 98 have a colour maximum of 15.9921875 but a green limit of 8; elsewhere the
    // green limit equals the maximum.
    record->green_gain_limit = head == 89 || head == 98 ? 8 : max;
}

void _initBuiltinMinMaxGlobalGains(_mi_sensorControl_t *record)
{
    if (!record)
        return;
    int head = head_type(record);
    double min = 1, max = 1;
    plain_global_limits(head, &min, &max);
    if (head == 89) {
        // The floor comes from the conversion table itself, so a change to that row moves this
        // limit too.
        min = _global_gain_Hesnar.rows[6].gain;
        max = 8;
    }
    // The cap of 4 needs both version 0 or 1 and one of the two early names. Without a description
    // the version is 0 but the name test fails, so the cap is 8.
    if (head == 96 || head == 97)
        max = version_of(record) > 1 || !early_part97_variant(record->sensor) ? 8 : 4;
    record->min_global_gain = min;
    record->max_global_gain = max;
    record->global_gain_limit = head == 89 ? 4 : max;
}

// The camera, sensor and smia_version must be in the record beforehand, since the steps below read
// them. A null record is ignored.
void _initSensorControl_Gains(_mi_sensorControl_t *record)
{
    if (!record)
        return;
    int head = head_type(record);
    const FormulaRow &row = *formula_row(head);
    install_functions(record, row);
    // These heads skip _initGainReg, so neither the plain names nor a discovery row applies to
    // them.
    if (in(head, {13, 28, 49, 53}))
        global_register_model(record);
    else
        _initGainReg(record);
    // Has to follow discovery, because a nonzero formula step overrides the one found there. Head
    // 7 ends at 1/8 in any case, while head 22 has 0 here and keeps the discovered step.
    if (row.step != 0)
        record->gain_step = row.step;
    _initBuiltinMinMaxGains(record);
    _initBuiltinMinMaxGlobalGains(record);
    set_ratios(record, head);
    // Relies on the limits set above: the record starts at its least gains, 2.5 for head 55, and
    // nothing is written to the sensor here.
    record->red_gain = record->green1_gain = record->green2_gain = record->blue_gain = record->min_gain;
    record->global_gain = record->min_global_gain;
}
