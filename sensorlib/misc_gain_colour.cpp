// Colour-gain families: a ladder of bands for value to step, a piecewise
// offset for step to code, and the family's bit layout for code to value.
#include "misc_gain_families.h"

#include "misc_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

using namespace misc_gain;

namespace {

// The mask is taken as unsigned so the shifts and bit tests on it never meet a sign bit. A mask of
// 0 stands for a record without a digital field.
mi_u32 M(const _mi_sensorControl_t *r)
{
    return static_cast<mi_u32>(r->digital_gain_mask);
}

// Digital factor 1 at the place of the mask. The encoders add it because the decoders multiply by
// the digital field: a code with that field left at 0 would read back as a gain of 0.
mi_u32 D1(const _mi_sensorControl_t *r)
{
    return digital_bits(1, M(r));
}

// Digital factor 2, used in place of D1 where Torbin, Elvast and Uskrel reach their last octave by
// digital doubling.
mi_u32 D2(const _mi_sensorControl_t *r)
{
    return digital_bits(2, M(r));
}

// With a mask of 0 this is 0 and not 1, which is why generic_R and merdak_R test the mask before
// they multiply by it.
double D(const _mi_sensorControl_t *r, mi_u32 code)
{
    return digital(code, M(r));
}

double twice_if(mi_u32 code, mi_u32 bit)
{
    return (code & bit) ? 2.0 : 1.0;
}

int32_t code_of(mi_u32 v)
{
    return static_cast<int32_t>(v);
}

// ---- generic bit-field model ----------------------------------------------

int32_t generic_V(_mi_sensorControl_t *r, double gain)
{
    double s = r->gain_step;
    int32_t n = r->gain_steps;
    // The record's range is applied first; should the two limits cross, max_gain wins.
    double d = std::min(std::max(gain, r->min_gain.load()), r->max_gain);
    double f = s * (n - 1);
    int32_t k = 0;
    // Halves the gain until it fits the fine field, counting the doubling stages that make up for
    // it. With a gain step of 1/32 and 64 steps, f is 1.96875, so a gain of 3 becomes 1.5 with k =
    // 1.
    if (d > f && r->gain_double_count >= 1) {
        do {
            d /= 2;
            ++k;
        } while (d > f && k < r->gain_double_count);
    }
    // Each stage adds just half the fine range, because the lower half of a doubled stage repeats
    // gains the stage before it already has. The gain of 3 above gives 1 * 32 + 48 = step 80. The
    // sum is made in double so that trunc_i can limit it.
    return trunc_i(static_cast<double>(k) * (n / 2) + trunc_i(d / s));
}

// Undoes the numbering of generic_V: half a fine range comes off for each stage entered, and that
// stage's mask goes into the code. With 64 steps, step 80 becomes fine value 48 plus the first
// mask, which generic_R reads as 48/32 * 2 = 3.
int32_t generic_S(_mi_sensorControl_t *r, int32_t step)
{
    // 64 bits keep the subtractions below from overflowing on an extreme step.
    int64_t h = r->gain_steps / 2;
    int64_t code = step;
    mi_u32 stages = 0;
    for (int k = 0; k < r->gain_double_count && k < 6; ++k) {
        // The rest is below a full fine range, so it fits the fine field and needs no further
        // stage.
        if (code - h < h)
            break;
        code -= h;
        stages |= static_cast<mi_u32>(r->gain_double_mask[k]);
    }
    return code_of(static_cast<mi_u32>(code) | stages | D1(r));
}

// Bits above the fine field that no stage and no digital field covers do
// not count.
double generic_R(_mi_sensorControl_t *r, mi_u32 code)
{
    // Taking gain_steps - 1 as a bit mask relies on gain_steps being a power of two.
    mi_u32 fine = code & static_cast<mi_u32>(r->gain_steps - 1);
    double factor = 1.0;
    for (int k = 0; k < r->gain_double_count && k < 6; ++k)
        if (code & static_cast<mi_u32>(r->gain_double_mask[k]))
            factor *= 2;
    double g = fine * r->gain_step * factor;
    return M(r) ? g * D(r, code) : g;
}

// ---- Brisen, MPIX ---------------------------------------------------------

int32_t brisen_V(_mi_sensorControl_t *, double g)
{
    // The bands end at the last gain their codes can hold, 63/32 = 1.96875 for the first. A gain
    // of 1.98 falls into the second band, where (1.98 - 2) * 16 truncates to 0, so it takes step
    // 32, which is 2x.
    return ladder(g, {{1.969, 1, 32, 0}, {7.938, 2, 16, 32}, {15.875, 8, 8, 128}}, 191);
}

// Steps 32 to 127 become 160 to 255, which is bit 0x80 over a fine value of 32 to 127; steps 128
// to 191 become 448 to 511, with bit 0x100 as well. The ladder ends at 191, so 2047 answers a step
// that did not come from it.
int32_t brisen_S(_mi_sensorControl_t *, int32_t step)
{
    if (step < 32)
        return step + 32;
    if (step < 128)
        return step + 128;
    return step < 192 ? step + 320 : 2047;
}

int32_t mpix_V(_mi_sensorControl_t *, double g)
{
    return ladder(g, {{4, 1, 8, 0}, {8, 4, 4, 24}, {15, 8, 1, 40}}, 47);
}

// Step 24 is 4x and still belongs to the first code range, as code 32. Step 25 becomes 81 (0x51),
// which mpix_R reads as 17 / 4 = 4.25.
int32_t mpix_S(_mi_sensorControl_t *, int32_t step)
{
    if (step <= 24)
        return step + 8;
    return step <= 47 ? step + 56 : 103;
}

double mpix_R(_mi_sensorControl_t *, mi_u32 code)
{
    if (!(code & 0x40))
        return (code & 0x3F) / 8.0;
    if (!(code & 0x20))
        return (code & 0x3F) / 4.0;
    // With both upper bits set the low three bits count whole gains from 8, so code 103 is 15x.
    return (code & 7) + 8.0;
}

// ---- Gorvat, Yarlow -------------------------------------------------------

int32_t gorvat_V(_mi_sensorControl_t *, double g)
{
    // The second and third bands start one step above the end of the band before, at 4.25 and 9. A
    // gain of 4.1 lies below that offset, truncates to 0 and takes step 25, so it is raised to
    // 4.25.
    return ladder(g, {{4, 1, 8, 0}, {8, 4.25, 4, 25}, {128, 9, 1, 41}}, 160);
}

int32_t gorvat_S(_mi_sensorControl_t *, int32_t step)
{
    if (step <= 24)
        return step + 8;
    if (step <= 40)
        return step + 56;
    // From step 41 the low byte stays at 0x60 and each step adds 1 to the digital field at bit 8.
    // Step 41 gives 0x160, and step 160 gives 0x7860, the same code as the limit.
    return step <= 160 ? step * 256 - 10144 : 0x7860;
}

double gorvat_R(_mi_sensorControl_t *r, mi_u32 code)
{
    // The digital field counts eighths above 1, so an empty field is a factor of 1. With a gain
    // step of 1/8, 0x160 reads as 1.125 * 2 * 32 / 8 = 9.
    double digitalPart = 1 + ((code >> 8) & (M(r) >> 8)) / 8.0;
    return digitalPart * twice_if(code, 0x40) * (code & 0x3F) * r->gain_step;
}

int32_t yarlow_V(_mi_sensorControl_t *, double g)
{
    return ladder(g, {{2, 1, 16, 0}, {4, 2.125, 8, 17}, {64, 4.5, 2, 33}}, 152);
}

int32_t yarlow_S(_mi_sensorControl_t *, int32_t step)
{
    if (step <= 16)
        return step + 16;
    if (step <= 32)
        return step + 64;
    // Same layout as Gorvat, from step 33 on. With a gain step of 1/16, gorvat_R reads 0x160 as
    // 1.125 * 2 * 32 / 16 = 4.5, the offset of the third band in yarlow_V.
    return step <= 152 ? step * 256 - 8096 : 0x7860;
}

// ---- Ilbrek, Torbin, Elvast -----------------------------------------------

int32_t ilbrek_V(_mi_sensorControl_t *, double g)
{
    // A gain of exactly 2 gives step 16 from the first band, which is also the base of the second,
    // so the bands join without a gap.
    return ladder(g, {{2, 1, 16, 0}, {15.875, 2, 8, 16}}, 127);
}

int32_t ilbrek_S(_mi_sensorControl_t *r, int32_t step)
{
    // Steps from 16 on set bit 0x80 and keep the step as the fine value: step 16 is 144, read as 2
    // * 16 / 16 = 2.
    int32_t c = step < 16 ? step + 16 : step < 128 ? step + 128 : 255;
    return code_of(D1(r)) + c;
}

double ilbrek_R(_mi_sensorControl_t *r, mi_u32 code)
{
    return D(r, code) * twice_if(code, 0x80) * (code & 0x7F) / 16.0;
}

int32_t torbin_V(_mi_sensorControl_t *, double g)
{
    return ladder(g, {{2, 1, 32, 0}, {4, 2, 16, 32}, {15.875, 4, 8, 64}, {31.75, 16, 4, 160}}, 223);
}

int32_t torbin_S(_mi_sensorControl_t *r, int32_t step)
{
    int32_t d1 = code_of(D1(r));
    if (step < 32)
        return d1 + step + 32;
    if (step < 64)
        return d1 + step + 128;
    if (step < 160)
        return d1 + step + 352;
    // The last octave reuses the codes 448 to 511 of the band before and doubles by the digital
    // field instead. With a gain step of 1/32, step 160 is 448 with digital 2, read as 2 * 4 * 64
    // / 32 = 16.
    return code_of(D2(r)) + (step < 224 ? step + 288 : 511);
}

double torbin_R(_mi_sensorControl_t *r, mi_u32 code)
{
    return D(r, code) * twice_if(code, 0x100) * twice_if(code, 0x80) * (code & 0x7F) * r->gain_step;
}

int32_t elvast_V(_mi_sensorControl_t *, double g)
{
    return ladder(g, {{2, 1, 32, 0}, {8, 2, 16, 32}, {15.875, 8, 8, 128}, {31.75, 16, 4, 192}}, 255);
}

// Decoded by torbin_R, so the offsets must produce its layout: bit 0x80, then 0x100, each doubles,
// and the last 64 steps repeat codes 448 to 511 with a digital factor of 2.
int32_t elvast_S(_mi_sensorControl_t *r, int32_t step)
{
    int32_t d1 = code_of(D1(r));
    if (step < 32)
        return d1 + step + 32;
    if (step < 128)
        return d1 + step + 128;
    if (step < 192)
        return d1 + step + 320;
    return code_of(D2(r)) + (step < 256 ? step + 256 : 511);
}

// ---- Mavrel, Nesdor -------------------------------------------------------

int32_t mavrel_V(_mi_sensorControl_t *, double g)
{
    return ladder(g, {{2, 1, 32, 0}, {4, 2, 16, 32}, {8, 4, 8, 64}, {15.75, 8, 4, 96}}, 127);
}

int32_t mavrel_S(_mi_sensorControl_t *r, int32_t step)
{
    // The offset grows by 32 per band, so the fine value stays within 32 to 63 while bits 6 and 7
    // count the octave. Step 70 is 166 (0xA6), read as 4 * 38 / 32 = 4.75.
    int32_t c = step < 32 ? step + 32 : step < 64 ? step + 64 : step < 96 ? step + 96 : step < 128 ? step + 128 : 255;
    return code_of(D1(r)) + c;
}

double mavrel_R(_mi_sensorControl_t *r, mi_u32 code)
{
    return D(r, code) * (1 << bits(code, 6, 7)) * (code & 0x3F) / 32.0;
}

int32_t nesdor_V(_mi_sensorControl_t *, double g)
{
    return ladder(g, {{2, 1, 16, 0}, {4, 2, 8, 16}, {8, 4, 4, 32}, {31.5, 8, 2, 48}}, 95);
}

int32_t nesdor_S(_mi_sensorControl_t *r, int32_t step)
{
    // The last band runs over 48 steps, not 16: its fine value goes from 16 to 63 under the
    // highest octave, there being no further octave bits to set.
    int32_t c = step < 16 ? step + 16 : step < 32 ? step + 64 : step < 48 ? step + 112 : step < 96 ? step + 160 : 255;
    return code_of(D1(r)) + c;
}

double nesdor_R(_mi_sensorControl_t *r, mi_u32 code)
{
    return D(r, code) * (1 << bits(code, 6, 7)) * (code & 0x3F) * r->gain_step;
}

// ---- Uskrel, Prendal, Wespar (one value ladder in fine steps) -------------

int32_t fine_ladder_V(_mi_sensorControl_t *r, double g)
{
    // The scales follow the gain step but the bases are fixed at 64 steps per octave, so the
    // ladder is continuous with a gain step of 1/64. The three step-to-code functions below rely
    // on the same 64-step bands.
    double k = 1.0 / r->gain_step;
    return ladder(g, {{2, 1, k, 0}, {4, 2, k / 2, 64}, {7.9375, 4, k / 4, 128}, {15.875, 8, k / 8, 192},
                      {31.75, 16, k / 16, 256}},
                  319);
}

// Each band brings the fine value back to 64 to 127 and doubles by another means: coarse field 4,
// coarse field 6, the first doubling mask, and last the digital factor 2 in place of 1.
int32_t uskrel_S(_mi_sensorControl_t *r, int32_t step)
{
    int32_t d1 = code_of(D1(r)), d2 = code_of(D2(r)), m1 = r->gain_double_mask[0];
    if (step < 64)
        return d1 + step + 64;
    if (step < 128)
        return d1 + step + 0x400;
    if (step < 192)
        return 0x600 + d1 + step - 64;
    if (step < 256)
        return 0x600 + m1 + d1 + step - 128;
    return 0x600 + m1 + d2 + (step < 320 ? step - 192 : 127);
}

double uskrel_R(_mi_sensorControl_t *r, mi_u32 code)
{
    // The coarse field sets a divisor: 0 gives 1x, 4 gives 2x and 6 gives 4x. Three bits reach 7
    // at most, so the divisor never gets to 0.
    double coarse = 8.0 / (8 - bits(code, 8, 10));
    mi_u32 m1 = static_cast<mi_u32>(r->gain_double_mask[0]);
    return D(r, code) * coarse * twice_if(code, m1) * (code & 0x7F) * r->gain_step;
}

int32_t prendal_S(_mi_sensorControl_t *r, int32_t step)
{
    int32_t d1 = code_of(D1(r)), m1 = r->gain_double_mask[0], m2 = r->gain_double_mask[1];
    if (step < 64)
        return d1 + step + 64;
    if (step < 128)
        return d1 + step + 0x800;
    // Past 4x the coarse field stays at 6 and the two doubling masks add 8x and 16x. Unlike
    // Uskrel, the digital factor remains 1 throughout.
    int32_t tail = step < 192   ? step - 64
                   : step < 256 ? m1 + step - 128
                   : m1 + m2 + (step < 320 ? step - 192 : 127);
    return d1 + 0xC00 + tail;
}

double prendal_R(_mi_sensorControl_t *r, mi_u32 code)
{
    double coarse = 8.0 / (8 - bits(code, 9, 11));
    mi_u32 m1 = static_cast<mi_u32>(r->gain_double_mask[0]), m2 = static_cast<mi_u32>(r->gain_double_mask[1]);
    return D(r, code) * coarse * twice_if(code, m2) * twice_if(code, m1) * (code & 0x7F) * r->gain_step;
}

// Bits 10 and 11 take the gain to 8x and bit 7 doubles it once more. Step 256 is 0xC80 + 64, read
// with a gain step of 1/64 as 8 * 2 * 64 / 64 = 16.
int32_t wespar_S(_mi_sensorControl_t *r, int32_t step)
{
    int32_t c = step < 64    ? step + 64
                : step < 128 ? step + 0x400
                : step < 192 ? step - 64 + 0x800
                : step < 256 ? step - 128 + 0xC00
                : step < 320 ? step - 192 + 0xC00 + 0x80
                             : 127 + 0xC00 + 0x80;
    return code_of(D1(r)) + c;
}

double wespar_R(_mi_sensorControl_t *r, mi_u32 code)
{
    return D(r, code) * (1 << bits(code, 10, 11)) * (1 << bits(code, 7, 9)) * (code & 0x7F) * r->gain_step;
}

// ---- Wostan, Ambrel -------------------------------------------------------

int32_t wostan_V(_mi_sensorControl_t *r, double g)
{
    double k = 1.0 / r->gain_step;
    return ladder(g, {{2, 1, k, 0}, {4, 2, k / 2, 32}, {8, 4, k / 4, 64}, {16, 8, k / 8, 96}, {31.5, 16, k / 16, 128}},
                  159);
}

// Each band of 32 steps sets one more doubling stage, by its lowest bit.
int32_t wostan_S(_mi_sensorControl_t *r, int32_t step)
{
    int32_t code = code_of(D1(r));
    if (step < 32)
        return code + step + 32;
    // A step past the ladder still sets four stages; the return below then gives it the largest
    // fine value, 63.
    int bands = step < 160 ? step / 32 : 4;
    for (int k = 0; k < bands; ++k) {
        mi_u32 m = static_cast<mi_u32>(r->gain_double_mask[k]);
        // m & (~m + 1) keeps just the lowest set bit, so a mask of several bits adds a single one.
        code += code_of(m & (~m + 1));
    }
    // Takes off the bands already expressed as stages but leaves 32, the fine value of 1x. Step
    // 100 has three stages and fine value 36, read as 8 * 36 / 32 = 9 when the stages are bits
    // 0x40, 0x80 and 0x100.
    return step < 160 ? code + step - 32 * (bands - 1) : code + 63;
}

double wostan_R(_mi_sensorControl_t *r, mi_u32 code)
{
    double f = twice_if(code, 0x200) * twice_if(code, 0x100) * twice_if(code, 0x80) * twice_if(code, 0x40);
    return D(r, code) * f * (code & 0x3F) / 32.0;
}

int32_t ambrel_V(_mi_sensorControl_t *, double g)
{
    // The last band advances by 0.1875 per step, because its codes have a total factor of 6 over a
    // fine unit of 1/32.
    return ladder(g, {{2, 1, 32, 0}, {8, 2, 16, 32}, {15.875, 8, 8, 128}, {23.8125, 15.9375, 1 / 0.1875, 192}}, 234);
}

int32_t ambrel_S(_mi_sensorControl_t *r, int32_t step)
{
    int32_t c = step < 32 ? step + 32 : step < 128 ? step + 128 : step < 192 ? step + 320 : step < 235 ? step + 533 : 767;
    return code_of(D1(r)) + c;
}

double ambrel_R(_mi_sensorControl_t *r, mi_u32 code)
{
    // The field counts 1, 2, 3 and stays at 3 for its last value. Step 192 gives code 725 (0x2D5),
    // read as 85 / 32 * 3 * 2 = 15.9375, the offset of the last band in ambrel_V.
    mi_u32 a = bits(code, 8, 9) == 3 ? 3 : bits(code, 8, 9) + 1;
    return (code & 0x7F) / 32.0 * D(r, code) * a * twice_if(code, 0x80);
}

// ---- Merdak, Rennot -------------------------------------------------------

int32_t merdak_V(_mi_sensorControl_t *, double g)
{
    return ladder(g, {{2, 1, 32, 0}, {4, 2, 16, 32}, {8, 4, 8, 64}, {31.75, 8, 4, 96}}, 191);
}

// The upper bits select entries of the two tables in merdak_R: 0x800 is 2x, 0xC00 is 4x and 0xE00
// is 4 * 2 = 8x. The last band uses fine values 32 to 127, so it needs no further table entry.
int32_t merdak_S(_mi_sensorControl_t *r, int32_t step)
{
    int32_t c = step < 32    ? step + 32
                : step < 64  ? step + 0x800
                : step < 96  ? step - 32 + 0xC00
                : step < 192 ? step - 64 + 0xE00
                             : 0xE7F;
    return c + code_of(D1(r));
}

double merdak_R(_mi_sensorControl_t *r, mi_u32 code)
{
    static const double asc1_table[4] = {1, 4.0 / 3, 2, 4};
    // Not in ascending order: index 1 is 3x and index 2 is 2x.
    static const double col_table[4] = {1, 3, 2, 4};
    double g = (code & 0x7F) * r->gain_step * asc1_table[bits(code, 8, 9)] * col_table[bits(code, 10, 11)];
    return M(r) ? g * D(r, code) : g;
}

// The step is the row index in the table, so rennot_S must look up the same table.
int32_t rennot_V(_mi_sensorControl_t *, double g)
{
    return _gainTableValue(g_gainTable_Rennot.rows, g_gainTable_Rennot.count, g);
}

int32_t rennot_S(_mi_sensorControl_t *, int32_t step)
{
    return _gainTableCode(g_gainTable_Rennot.rows, g_gainTable_Rennot.count, step);
}

// ---- Zennik, GAVRIK -------------------------------------------------------

int32_t zennik_V(_mi_sensorControl_t *, double g)
{
    // The limits lie just under the powers of two, so a gain meant as 2 but computed slightly low
    // still gets 2x. Anything else goes down: 3.5 takes step 1, which is 2x.
    return g < 1.99 ? 0 : g < 3.99 ? 1 : g < 7.99 ? 2 : g < 15.99 ? 3 : 4;
}

int32_t zennik_S(_mi_sensorControl_t *, int32_t step)
{
    static const int32_t codes[4] = {1, 257, 769, 1793};
    // The unsigned compare also catches a negative step, which takes the 16x code like a step past
    // the table.
    return static_cast<uint32_t>(step) < 4 ? codes[step] : 1796;
}

double zennik_R(_mi_sensorControl_t *, mi_u32 code)
{
    switch (code) {
    // No step writes this code; it is known here for reading alone.
    case 3: return 0.5;
    case 257: return 2;
    case 769: return 4;
    case 1793: return 8;
    case 1796: return 16;
    default: return 1;
    }
}

// The top of the ladder is 8x: a request above it stays there instead of
// wrapping to the code of 1x.
int32_t gavrik_V(_mi_sensorControl_t *r, double g)
{
    return std::min(zennik_V(r, g), 3);
}

int32_t gavrik_S(_mi_sensorControl_t *, int32_t step)
{
    static const int32_t codes[4] = {0, 1, 3, 7};
    // A step outside the table, negative ones included, gives code 0, which is 1x.
    return static_cast<uint32_t>(step) < 4 ? codes[step] : 0;
}

double gavrik_R(_mi_sensorControl_t *, mi_u32 code)
{
    return code == 1 ? 2 : code == 3 ? 4 : code == 7 ? 8 : 1;
}

// ---- JORVEN, SMIA, MORDAX -------------------------------------------------

// Codes 32 (1x) to 127 (3.96875x) in steps of 1/32: a step below the first
// would give a code below 1x, down to 0x, and one past the last a code wider
// than the field.
constexpr int32_t kJorvenTop = 95;

int32_t jorven_V(_mi_sensorControl_t *, double g)
{
    // trunc_i limits the value before the clamp, so a huge gain cannot overflow the conversion. A
    // gain of 2.5 is step 48, written as code 80 and read back as 80 / 32.
    return std::clamp(trunc_i(g * 32 - 32), 0, kJorvenTop);
}

int32_t jorven_S(_mi_sensorControl_t *, int32_t step)
{
    return std::clamp(step, 0, kJorvenTop) + 32;
}

double jorven_R(_mi_sensorControl_t *, mi_u32 code)
{
    return code / 32.0;
}

// Rounds to the nearest step, the top step for anything past the field. A
// record's top that lies between two steps is not rounded past.
int32_t nearest_step(_mi_sensorControl_t *r, double g)
{
    double q = std::floor(g / r->gain_step + 0.5);
    // With a gain step of 0.1 and a top of 1.57, a request for 1.57 rounds to step 16, which is
    // 1.6, and is taken back to step 15.
    if (q > 0 && q * r->gain_step > r->max_gain)
        q -= 1;
    int32_t n = r->gain_steps;
    // The range is tested while q is still a double, so a huge, infinite or undefined quotient
    // takes the top step and is never cast.
    return q >= 0 && q < n ? static_cast<int32_t>(q) : n - 1;
}

// A negative step turns into a large unsigned number and so takes the top step, not the first. For
// MORDAX the result is the register code itself.
int32_t clamp_step(_mi_sensorControl_t *r, int32_t step)
{
    return static_cast<uint32_t>(step) < static_cast<uint32_t>(r->gain_steps) ? step : r->gain_steps - 1;
}

// Where the part keeps its gain field above bit 0.
int smia_shift(const _mi_sensorControl_t *r)
{
    // Encoding and decoding both ask here, so a part's shift is the same in the two directions.
    mi_u32 part = misc_partId(r->camera);
    if (misc_partIn(part, {96, 97, 101, 107, 109, 112}))
        return 1;
    return misc_partIn(part, {102, 116, 117}) ? 2 : 0;
}

int32_t smia_S(_mi_sensorControl_t *r, int32_t step)
{
    return code_of(static_cast<mi_u32>(clamp_step(r, step)) << smia_shift(r));
}

double smia_R(_mi_sensorControl_t *r, mi_u32 code)
{
    int shift = smia_shift(r);
    // Shifted fields are also cut to their width, which drops neighbouring bits of the register.
    // With a shift of 2, step 5 is written as 20 and read back as 5.
    mi_u32 q = shift == 1 ? bits(code, 1, 11) : shift == 2 ? bits(code, 2, 10) : code;
    return q * r->gain_step;
}

double mordax_R(_mi_sensorControl_t *r, mi_u32 code)
{
    return code * r->gain_step;
}

} // namespace

// The answer refers to static storage, so it stays valid after the call. For an unknown family its
// function pointers are null and must be tested before use.
const misc_gain_triple_t &misc_gainFamily(misc_gain_family family)
{
    static const misc_gain_triple_t none{};
    // Rows are found by family number, so their order must follow the enum. The valueToStep
    // wrapper matters too: a gain that is not a number fails every comparison in ladder() and
    // would otherwise get the top step.
    static const misc_gain_triple_t colour[] = {
        {valueToStep<generic_V>, generic_S, generic_R},     // generic
        {valueToStep<brisen_V>, brisen_S, generic_R},       // Brisen
        {valueToStep<mpix_V>, mpix_S, mpix_R},              // MPIX
        {valueToStep<gorvat_V>, gorvat_S, gorvat_R},        // Gorvat
        {valueToStep<yarlow_V>, yarlow_S, gorvat_R},        // Yarlow
        {valueToStep<ilbrek_V>, ilbrek_S, ilbrek_R},        // Ilbrek
        {valueToStep<torbin_V>, torbin_S, torbin_R},        // Torbin
        {valueToStep<elvast_V>, elvast_S, torbin_R},        // Elvast
        {valueToStep<mavrel_V>, mavrel_S, mavrel_R},        // Mavrel
        {valueToStep<nesdor_V>, nesdor_S, nesdor_R},        // Nesdor
        {valueToStep<fine_ladder_V>, uskrel_S, uskrel_R},   // Uskrel
        {valueToStep<fine_ladder_V>, prendal_S, prendal_R}, // Prendal
        {valueToStep<fine_ladder_V>, wespar_S, wespar_R},   // Wespar
        {valueToStep<wostan_V>, wostan_S, wostan_R},        // Wostan
        {valueToStep<ambrel_V>, ambrel_S, ambrel_R},        // Ambrel
        {valueToStep<merdak_V>, merdak_S, merdak_R},        // Merdak
        {valueToStep<rennot_V>, rennot_S, merdak_R},        // Rennot
        {valueToStep<zennik_V>, zennik_S, zennik_R},        // Zennik
        {valueToStep<gavrik_V>, gavrik_S, gavrik_R},        // GAVRIK
        {valueToStep<jorven_V>, jorven_S, jorven_R},        // JORVEN
        {valueToStep<nearest_step>, smia_S, smia_R},        // SMIA
        {valueToStep<nearest_step>, clamp_step, mordax_R},  // MORDAX
    };
    // Holds because the first colour family is number 1. It checks the number of rows but not
    // their order.
    static_assert(sizeof colour / sizeof colour[0] == MISC_GAIN_MORDAX);
    if (family >= MISC_GAIN_GENERIC && family <= MISC_GAIN_MORDAX)
        return colour[family - MISC_GAIN_GENERIC];
    if (family > MISC_GAIN_MORDAX && family < MISC_GAIN_FAMILY_COUNT)
        return misc_globalGainFamily(family);
    return none;
}
