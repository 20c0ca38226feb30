// A register's raw value shown as text by its data type and read back, on
// every road a value takes: the preset and description reader (FormatStr2Int),
// the typed field (FormatStr2Value, blanks around the text allowed) and a
// script's real number (FormatDouble2Value). Each road must give the code
// back for every code the register can hold.
#include "camera/value_text.h"
#include "devicelib/mi_datatypes.h"
#include "devicelib/mi_numtext.h"

#include "locale_scope.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// Whole widths 1 to 32, and masks that do not start at bit 0 or have holes,
// as register masks do.
std::vector<unsigned> MasksOf(int type)
{
    if (type == MI_FLOAT16)
        return {0xFFFF};
    if (type == MI_FLOAT)
        return {0xFFFF, 0xFFFFFFFF};
    std::vector<unsigned> masks = {0xFF00, 0xC3FF, 0xFFFE, 0x8000, 0x7FFC0, 0xFFFFFFFE};
    for (int width = 1; width <= 32; ++width)
        masks.push_back(width == 32 ? 0xFFFFFFFFu : (1u << width) - 1);
    return masks;
}

// Every code of a 16-bit register and of a narrow mask; of any other, the
// codes at its ends and on both sides of its top bit.
std::vector<unsigned> CodesOf(unsigned mask, bool every = true)
{
    std::vector<unsigned> codes;
    if (every && (mask == 0xFFFF || mask <= 0x3FF)) {
        for (unsigned code = 0; code <= mask; ++code)
            if ((code & ~mask) == 0)
                codes.push_back(code);
        return codes;
    }
    const unsigned top = 0x80000000u >> __builtin_clz(mask);
    for (unsigned d = 0; d < 256; ++d)
        for (unsigned code : {d, mask - d, top + d, top - 1 - d})
            codes.push_back(code & mask);
    return codes;
}

// A 32-bit float's codes: both signs, every exponent, mantissas at the
// ends and spread between.
std::vector<unsigned> FloatCodes()
{
    std::vector<unsigned> codes;
    for (unsigned sign : {0u, 0x80000000u})
        for (unsigned exponent = 0; exponent < 256; ++exponent)
            for (unsigned k = 0; k < 48; ++k) {
                const unsigned mantissa = k < 3 ? k : k < 6 ? 0x7FFFFFu - (k - 3) : (k * 0x2F5A3u) & 0x7FFFFF;
                codes.push_back(sign | exponent << 23 | mantissa);
            }
    return codes;
}

bool Finite(int type, unsigned raw, unsigned mask)
{
    return std::isfinite(FormatInt2Double(type, raw, mask));
}

class RegisterValueText : public testing::TestWithParam<int> {
  protected:
    // Each road's failures, with the first one shown.
    void walk(unsigned mask, const std::vector<unsigned> &codes)
    {
        const int type = GetParam();
        for (unsigned raw : codes) {
            const std::string text = FormatInt2Str(type, raw, mask).c_str();
            const std::string typed = " " + text + "\t";
            const bool finite = Finite(type, raw, mask);
            const unsigned read = FormatStr2Int(type, text.c_str(), mask);
            const typed_value_t field = FormatStr2Value(type, typed.c_str(), mask);
            const typed_value_t script = FormatDouble2Value(type, FormatInt2Double(type, raw, mask), mask);
            // A NaN reads back as some NaN; the typed roads refuse the
            // numbers that are not finite, as they refuse every other text
            // that is not a value of the register.
            if (finite ? read != raw : Finite(type, read, mask))
                fail("read", raw, mask, text, read);
            if (finite && (field.status != TYPED_VALUE_OK || field.raw != raw))
                fail("typed", raw, mask, text, field.status == TYPED_VALUE_OK ? field.raw : ~0u);
            if (!finite && field.status == TYPED_VALUE_OK)
                fail("typed non-finite", raw, mask, text, field.raw);
            if (finite && (script.status != TYPED_VALUE_OK || script.raw != raw))
                fail("script", raw, mask, text, script.status == TYPED_VALUE_OK ? script.raw : ~0u);
        }
    }
    void fail(const char *road, unsigned raw, unsigned mask, const std::string &text, unsigned back)
    {
        if (failures++ < 8)
            ADD_FAILURE() << road << ": " << Format2Name(GetParam()).c_str() << " mask 0x" << std::hex << mask
                          << " code 0x" << raw << " shows \"" << text << "\", reads back 0x" << back;
    }
    int failures = 0;
};

std::string TypeName(const testing::TestParamInfo<int> &info)
{
    return Format2Name(info.param).c_str();
}

} // namespace

TEST_P(RegisterValueText, EveryCodeReadsBackFromItsText)
{
    for (unsigned mask : MasksOf(GetParam()))
        walk(mask, GetParam() == MI_FLOAT && mask > 0xFFFF ? FloatCodes() : CodesOf(mask));
    // The conversions keep to the decimal point whatever the locale.
    LocaleScope comma("de_DE.UTF-8");
    walk(0xFFFF, CodesOf(0xFFFF, false));
    EXPECT_EQ(failures, 0) << "codes whose text reads back as another";
}

INSTANTIATE_TEST_SUITE_P(EveryType, RegisterValueText, testing::Range(0, MI_FLOAT16 + 1), TypeName);

// A real number typed between two codes of a fixed-point or 16-bit float
// register lands on the nearer one.
class TypedRealNumber : public testing::TestWithParam<int> {};

TEST_P(TypedRealNumber, LandsOnTheNearestCode)
{
    const int type = GetParam();
    std::vector<std::pair<double, unsigned>> held;
    for (unsigned raw = 0; raw <= 0xFFFF; ++raw)
        held.emplace_back(FormatInt2Double(type, raw, 0xFFFF), raw);
    std::sort(held.begin(), held.end());
    int failures = 0;
    for (size_t i = 0; i + 1 < held.size(); ++i) {
        const auto [a, codeA] = held[i];
        const auto [b, codeB] = held[i + 1];
        // Below the smallest magnitude a 16-bit float keeps, numbers go to
        // its ends by the type's own rule, not to the nearer code.
        if (type == MI_FLOAT16 && std::min(std::fabs(a), std::fabs(b)) < std::ldexp(1.0, -16))
            continue;
        for (const auto &[share, code] : {std::pair{0.45, codeA}, std::pair{0.55, codeB}}) {
            char text[64];
            mi_snprintf(text, sizeof text, "%.17g", a + share * (b - a));
            const typed_value_t v = FormatStr2Value(type, text, 0xFFFF);
            const bool nearest = v.status == TYPED_VALUE_OK && v.raw == code;
            if (!nearest && failures++ < 8)
                ADD_FAILURE() << text << " lands on 0x" << std::hex << v.raw << " (status " << v.status << "), not 0x"
                              << code;
        }
    }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(RealTypes, TypedRealNumber,
                         testing::Values(MI_UFIXED1, MI_UFIXED1 + 7, MI_UFIXED1 + 19, MI_UFIXED32, MI_FIXED1,
                                         MI_FIXED1 + 7, MI_FIXED1 + 19, MI_FIXED32, MI_FLOAT16),
                         TypeName);
