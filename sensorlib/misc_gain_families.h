// Gain formulas by sensor family. Every family is one triple of conversions:
// gain value to ladder step, step to register code, code to gain value. The
// gain model installs a colour triple and a global triple per head type; the
// functions read the model numbers the record's gain group holds.
#pragma once

#include "mi_sensorcontrol.h"

#include <initializer_list>

struct misc_gain_triple_t {
    int32_t (*valueToStep)(_mi_sensorControl_t *record, double gain);
    int32_t (*stepToReg)(_mi_sensorControl_t *record, int32_t step);
    double (*regToValue)(_mi_sensorControl_t *record, mi_u32 code);
};

enum misc_gain_family {
    MISC_GAIN_NONE,
    // Colour families.
    MISC_GAIN_GENERIC,
    MISC_GAIN_BRISEN,
    MISC_GAIN_MPIX,
    MISC_GAIN_GORVAT,
    MISC_GAIN_YARLOW,
    MISC_GAIN_ILBREK,
    MISC_GAIN_TORBIN,
    MISC_GAIN_ELVAST,
    MISC_GAIN_MAVREL,
    MISC_GAIN_NESDOR,
    MISC_GAIN_USKREL,
    MISC_GAIN_PRENDAL,
    MISC_GAIN_WESPAR,
    MISC_GAIN_WOSTAN,
    MISC_GAIN_AMBREL,
    MISC_GAIN_MERDAK,
    MISC_GAIN_RENNOT,
    MISC_GAIN_ZENNIK,
    MISC_GAIN_GAVRIK,
    MISC_GAIN_JORVEN,
    MISC_GAIN_SMIA,
    MISC_GAIN_MORDAX,
    // Global families.
    MISC_GAIN_ORVASK,
    MISC_GAIN_HESNAR,
    MISC_GAIN_YELTOR,
    MISC_GAIN_YELTOR_ISMOTH, // Yeltor's ladder, decoded the ISMOTH way
    MISC_GAIN_CORVUN,
    MISC_GAIN_KALNOR,
    MISC_GAIN_FORNIK,
    MISC_GAIN_JORVEN_GLOBAL,
    MISC_GAIN_TILBRA,
    MISC_GAIN_FAMILY_COUNT
};

// The family's triple; all three empty for MISC_GAIN_NONE or an unknown id.
const misc_gain_triple_t &misc_gainFamily(misc_gain_family family);
// The global families' part of the same answer.
const misc_gain_triple_t &misc_globalGainFamily(misc_gain_family family);

// A read-only table of {gain, code} rows in ascending gain order.
struct misc_gainTable_t {
    const misc_gainTableRow_t *rows;
    int32_t count;
    int32_t capacity;
};

extern const misc_gainTable_t g_gainTable_Rennot;
extern const misc_gainTable_t g_gainTable_KALNOR;
extern const misc_gainTable_t _global_gain_Hesnar;

// Index of the row nearest the gain; on equal distances the earlier row.
int32_t _gainTableValue(const misc_gainTableRow_t *rows, int32_t count, double gain);
// Gain of the row with the code, else of the row with the nearest code.
double _gainTableReg(const misc_gainTableRow_t *rows, int32_t count, int32_t code);
// Code of the row the step names, limited to the table; a negative step is
// the first row. 0 for an empty table.
int32_t _gainTableCode(const misc_gainTableRow_t *rows, int32_t count, int32_t step);

// The one particular part name of part 97 that has its own global ladder,
// and the two whose early versions stop the global gain at 4.
extern const char *const misc_part97Variants[3];

// Shared by the families.
namespace misc_gain {
// Toward zero, limited to the int32 range so that no request overflows.
int32_t trunc_i(double v);
// (code AND M) moved down to bit 0; 0 when M is 0.
mi_u32 digital(mi_u32 code, mi_u32 mask);
// `value` moved up to the lowest bit of M; 0 when M is 0.
mi_u32 digital_bits(mi_u32 value, mi_u32 mask);
// A band of a value ladder: gains up to `upper` give
// trunc((gain - offset) * scale) + base.
struct Band {
    double upper;
    double offset;
    double scale;
    int32_t base;
};
// Below `floor` the ladder answers step 0; above the last band, `top`.
int32_t ladder(double g, std::initializer_list<Band> bands, int32_t top, double floor = 1.0);
// A gain as the ladders take it. A typed or scripted number can be anything:
// one below zero, or not a number at all, is no gain and takes the bottom of
// the ladder, as 0 does.
double gain_input(double g);
// A family's value-to-step with its gain taken that way.
template <int32_t (*V)(_mi_sensorControl_t *, double)> int32_t valueToStep(_mi_sensorControl_t *r, double g)
{
    return V(r, gain_input(g));
}
inline mi_u32 bits(mi_u32 code, int lo, int hi)
{
    return (code >> lo) & ((1u << (hi - lo + 1)) - 1);
}
} // namespace misc_gain
