#include "mipgammabytes.h"

namespace mip {

namespace {

constexpr int kDirect = 512;
constexpr int kTop = 4095;

unsigned char at(const unsigned char *table, int v)
{
    return table[uint16_t(v)];
}

// Whether every entry of [from, to) equals want; a plain reduction the
// compiler turns into vector code, since this runs once per frame.
bool allEqual(const unsigned char *table, int from, int to, unsigned char want)
{
    unsigned char diff = 0;
    for (int i = from; i < to; ++i)
        diff |= table[i] ^ want;
    return diff == 0;
}

// Whether the table reads table[4095] above 4095 and, below 0, table[4095]
// up to some code and table[0] from it (into lowZero) to -1.
bool folds(const unsigned char *table, int16_t &lowZero)
{
    const unsigned char zero = table[0], top = table[kTop];
    if (!allEqual(table, kTop + 1, 0x8000, top))
        return false;
    // The negative codes, from -32768 up, must be a run of the top value
    // followed by a run of the zero value; find where the second begins.
    int low = -32768;
    if (zero != top) {
        constexpr int kBlock = 256;
        int v = -32768;
        while (v < 0 && allEqual(table, 0x10000 + v, 0x10000 + v + kBlock, top))
            v += kBlock;
        while (v < 0 && at(table, v) == top)
            ++v;
        low = v;
    }
    if (!allEqual(table, 0x10000 + low, 0x10000, zero))
        return false;
    lowZero = int16_t(low);
    return true;
}

} // namespace

bool PrepareGammaBytes(const unsigned char *table, GammaBytes &out)
{
    if (!folds(table, out.lowZero))
        return false;

    for (int x = 0; x < kDirect; ++x)
        out.direct[x] = table[x];
    for (int c = 0; c < 256; ++c) {
        out.base[c] = 0;
        out.steps[c] = 0xFF;
        if (16 * c < kDirect)
            continue;
        out.base[c] = table[16 * c];
        int found = 0;
        unsigned char offsets[2] = {15, 15};
        for (int o = 1; o < 16; ++o) {
            const int rise = table[16 * c + o] - table[16 * c + o - 1];
            if (rise < 0 || found + rise > 2)
                return false;
            for (int k = 0; k < rise; ++k)
                offsets[found++] = (unsigned char)(o - 1);
        }
        out.steps[c] = (unsigned char)(offsets[0] | offsets[1] << 4);
    }
    return true;
}

bool PrepareGammaWords(const unsigned char *table, GammaWords &out)
{
    if (!folds(table, out.lowZero))
        return false;
    for (int v = 0; v <= kTop; ++v) {
        out.red[v] = uint32_t(table[v]) << 16;
        out.green[v] = uint16_t(table[v] << 8);
        out.blue[v] = table[v];
    }
    return true;
}

} // namespace mip
