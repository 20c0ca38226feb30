/*
 * Checks a value in stages: the text becomes a number, a decimal one is held against what type and
 * mask allow, the masked bits become the raw value, and those are compared with the described
 * range last. LimitsOf brings registers and bitfields to one form, so FieldValue treats both
 * alike. The digits are converted without a check, so the text must have passed ValidValue before.
 */
#include "ini_fieldvalue.h"

#include "camera/value_text.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_datatypes.h"
#include "devicelib/mi_sensor.h"

#include <cstdint>

namespace {

constexpr uint64_t kWord = 0xFFFFFFFFull;

bool hex_text(const char *text)
{
    return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

int digit(char c)
{
    if (osal_isdigit(static_cast<unsigned char>(c)))
        return c - '0';
    return osal_tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// The number the text spells; false when its magnitude needs more than 32 bits.
bool number_of(const char *text, bool hex, int64_t *value)
{
    bool negative = !hex && text[0] == '-';
    uint64_t v = 0;
    for (const char *p = text + (hex ? 2 : negative ? 1 : 0); *p; ++p) {
        v = v * (hex ? 16 : 10) + static_cast<uint64_t>(digit(*p));
        // Checked after every digit, so v fits 32 bits before each multiplication and cannot wrap
        // however long the text is.
        if (v > kWord)
            return false;
    }
    *value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

bool twos_complement(int type)
{
    // Relies on the enumerators from MI_SIGNED to MI_FIXED32 standing together.
    return type >= MI_SIGNED && type <= MI_FIXED32;
}

bool described(const FieldLimits &l)
{
    return l.minimum != 0 || l.maximum != 0;
}

CStdStr<char> described_text(const FieldLimits &l)
{
    char low[256] = {}, high[256] = {};
    mi_Int2Str(l.type, l.minimum, l.width, low, sizeof low);
    mi_Int2Str(l.type, l.maximum, l.width, high, sizeof high);
    return CStdStr<char>(low) + " and " + high;
}

bool in_described(const FieldLimits &l, unsigned raw)
{
    // Compared as numbers of the type, since the raw bits of a negative value would rank above the
    // positive ones.
    double v = mi_Int2Double(l.type, raw, l.width);
    return v >= mi_Int2Double(l.type, l.minimum, l.width) && v <= mi_Int2Double(l.type, l.maximum, l.width);
}

unsigned lowest_bit_shift(unsigned mask)
{
    // __builtin_ctz is undefined for 0.
    return mask ? static_cast<unsigned>(__builtin_ctz(mask)) : 0;
}

} // namespace

FieldLimits LimitsOf(const _mi_reg_data_t *reg)
{
    return {static_cast<int>(reg->datatype), reg->mask, reg->minimum, reg->maximum};
}

FieldLimits LimitsOf(const mi_bitfield_t *bitfield)
{
    // A mask of 0x0FF0 gives the width 0xFF.
    return {static_cast<int>(bitfield->datatype), bitfield->mask >> lowest_bit_shift(bitfield->mask),
            bitfield->minimum, bitfield->maximum};
}

bool FieldValue(const char *text, const FieldLimits &limits, unsigned *raw, CStdStr<char> *range)
{
    // A width of 0xFF gives -128 to 127 for a signed type and 0 to 255 otherwise.
    int64_t lowest = twos_complement(limits.type) ? -static_cast<int64_t>(limits.width >> 1) - 1 : 0;
    int64_t highest = twos_complement(limits.type) ? static_cast<int64_t>(limits.width >> 1) : limits.width;
    *range = described(limits) ? described_text(limits) : FormatStr("%lld and %lld", static_cast<long long>(lowest),
                                                                     static_cast<long long>(highest));
    bool hex = hex_text(text);
    int64_t value = 0;
    if (!number_of(text, hex, &value))
        return false;
    if (!hex && (value < lowest || value > highest))
        return false;
    *raw = static_cast<unsigned>(static_cast<uint64_t>(value) & limits.width);
    // *raw is already written here, even when the answer is false.
    return !described(limits) || in_described(limits, *raw);
}
