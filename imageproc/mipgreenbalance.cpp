#include "mipgreenbalance.h"
#include "mipdenoise_p.h"

#include "sensorlib/mi_sensorcontrol.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace mip;

namespace {

bool inTable(int a, int i)
{
    return a >= 0 && a < 5 && i >= 0 && i < 5;
}

void fill(int (&t)[5][5], int v)
{
    for (auto &row : t)
        std::fill(std::begin(row), std::end(row), v);
}

} // namespace

CGreenBalance::CGreenBalance(_mi_sensorControl_t *record)
    : m_pCamera(record ? record->camera : nullptr), m_pSensorControl(record)
{
    fill(m_Apos, 128);
    fill(m_Bpos, 10);
    fill(m_Aneg, -128);
    fill(m_Bneg, 10);
}

CGreenBalance::~CGreenBalance() = default;

void CGreenBalance::SetApos(int a, int i, int value)
{
    if (inTable(a, i))
        m_Apos[a][i] = value;
}

void CGreenBalance::SetBpos(int a, int i, int value)
{
    if (inTable(a, i))
        m_Bpos[a][i] = value;
}

void CGreenBalance::SetAneg(int a, int i, int value)
{
    if (inTable(a, i))
        m_Aneg[a][i] = value;
}

void CGreenBalance::SetBneg(int a, int i, int value)
{
    if (inTable(a, i))
        m_Bneg[a][i] = value;
}

int CGreenBalance::GetApos(int a, int i) const
{
    return inTable(a, i) ? m_Apos[a][i] : 0;
}

int CGreenBalance::GetBpos(int a, int i) const
{
    return inTable(a, i) ? m_Bpos[a][i] : 0;
}

int CGreenBalance::GetAneg(int a, int i) const
{
    return inTable(a, i) ? m_Aneg[a][i] : 0;
}

int CGreenBalance::GetBneg(int a, int i) const
{
    return inTable(a, i) ? m_Bneg[a][i] : 0;
}

bool CGreenBalance::Correct(short *in, short *out, int width, int height, int phase, int kind)
{
    if (m_bEnabled && (kind == 1 || kind == 4))
        return Algorithm_2006_06_26(in, out, width, height, (width + 7) & ~7, phase);
    return in == out;
}

bool CGreenBalance::Algorithm_2006_06_26(short *in, short *out, int width, int height, int pitch, int phase)
{
    if (!in || !out || width < 8 || height < 8)
        return false;
    const CAlgorithm_2006_06_26 body{in,           out,          width,        height,      pitch, normalPhase(phase),
                                     m_Apos[0][0], m_Bpos[0][0], m_Aneg[0][0], m_Bneg[0][0]};
    forRows(0, (height + 1) / 2, 8, [&](int k) { body.pair(2 * k); });
    return true;
}

namespace {

struct BalanceRow {
    const short *r;
    int pitch;
    short *o;
    int apos, bpos, aneg, bneg;
};

MIP_CLEANUP_INLINE void balanceBody(const BalanceRow &b, int lo, int hi)
{
    const short *r = b.r, *u = r - 2 * b.pitch, *d = r + 2 * b.pitch, *up = r - b.pitch, *dn = r + b.pitch;
    for (int x = lo; x <= hi; ++x) {
        const int same = u[x - 2] + u[x] + u[x + 2] + r[x - 2] + r[x] + r[x + 2] + d[x - 2] + d[x];
        const int other = up[x - 1] + up[x + 1] + dn[x - 1] + dn[x + 1];
        const int c = r[x], diff = (same - 2 * other) >> 4;
        const int upper = b.bpos + ((b.apos * c) >> 12), lower = b.bneg + ((b.aneg * c) >> 12);
        const short corrected = short(c - std::min(upper, std::max(diff, lower)));
        b.o[x] = ((x - lo) & 1) ? r[x] : corrected;
    }
}

void balancePlain(const BalanceRow &b, int lo, int hi)
{
    balanceBody(b, lo, hi);
}

MIP_CLEANUP_SSE41 void balanceSse41(const BalanceRow &b, int lo, int hi)
{
    balanceBody(b, lo, hi);
}

MIP_CLEANUP_AVX2 void balanceAvx2(const BalanceRow &b, int lo, int hi)
{
    balanceBody(b, lo, hi);
}

// Samples of 0..4095 and these bounds keep every step of the rule inside
// 16 bits: eight samples sum to at most 32760, a slope of at most 4096 moves
// a limit by at most 4095, so limits and results stay within ±24575.
bool narrowBounds(const BalanceRow &b)
{
    return std::abs(b.apos) <= 4096 && std::abs(b.aneg) <= 4096 && std::abs(b.bpos) <= 16384 &&
           std::abs(b.bneg) <= 16384;
}

// Eight columns per step in 16-bit lanes, while the samples read stay in
// 0..4095 (a saturating subtraction of 4095 leaves a trace of any other).
// Answers the first column left, or lo when a sample fell outside: the
// caller then redoes the row in 32-bit lanes.
int balanceNarrow(const BalanceRow &b, int lo, int hi)
{
    const short *r = b.r, *u = r - 2 * b.pitch, *d = r + 2 * b.pitch, *up = r - b.pitch, *dn = r + b.pitch;
    const __m128i top = _mm_set1_epi16(4095), keep = _mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
    const __m128i apos = _mm_set1_epi16(short(b.apos)), aneg = _mm_set1_epi16(short(b.aneg));
    const __m128i bpos = _mm_set1_epi16(short(b.bpos)), bneg = _mm_set1_epi16(short(b.bneg));
    __m128i outside = _mm_setzero_si128();
    auto load = [&](const short *p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        outside = _mm_or_si128(outside, _mm_subs_epu16(v, top));
        return v;
    };
    // (slope · c) >> 12 of the 32-bit product, whose value fits 16 bits
    auto scaled = [](__m128i c, __m128i slope) {
        return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(c, slope), 4), _mm_srli_epi16(_mm_mullo_epi16(c, slope), 12));
    };
    int x = lo;
    for (; x + 7 <= hi; x += 8) {
        const __m128i c = load(r + x);
        const __m128i same = _mm_add_epi16(
            _mm_add_epi16(_mm_add_epi16(load(u + x - 2), load(u + x)), _mm_add_epi16(load(u + x + 2), load(r + x - 2))),
            _mm_add_epi16(_mm_add_epi16(c, load(r + x + 2)), _mm_add_epi16(load(d + x - 2), load(d + x))));
        const __m128i other = _mm_add_epi16(_mm_add_epi16(load(up + x - 1), load(up + x + 1)),
                                            _mm_add_epi16(load(dn + x - 1), load(dn + x + 1)));
        const __m128i diff = _mm_srai_epi16(_mm_sub_epi16(same, _mm_add_epi16(other, other)), 4);
        const __m128i upper = _mm_add_epi16(bpos, scaled(c, apos)), lower = _mm_add_epi16(bneg, scaled(c, aneg));
        const __m128i corrected = _mm_sub_epi16(c, _mm_min_epi16(upper, _mm_max_epi16(diff, lower)));
        const __m128i v = _mm_or_si128(_mm_and_si128(keep, c), _mm_andnot_si128(keep, corrected));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(b.o + x), v);
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())) == 0xFFFF ? x : lo;
}

} // namespace

// Each green moves by half the difference between the means of the two
// kinds of green around it, limited by the level-dependent bounds. The row
// is copied first and its greens of columns lo, lo + 2, ... hi replaced; the
// arithmetic runs on every column so that it stays one vector loop.
void CAlgorithm_2006_06_26::row(int y, int lo, int hi) const
{
    const size_t at = size_t(y) * size_t(pitch);
    std::memcpy(out + at, in + at, size_t(pitch) * sizeof(short));
    const BalanceRow b{in + at, pitch, out + at, apos, bpos, aneg, bneg};
    int x = lo;
    if (g_bSSE2 && narrowBounds(b))
        x = balanceNarrow(b, lo, hi);
    if (x <= hi)
        cleanupPick(balancePlain, balanceSse41, balanceAvx2)(b, x, hi);
}

void CAlgorithm_2006_06_26::pair(int i) const
{
    const size_t row0 = size_t(i) * size_t(pitch);
    if (i < 2 || i >= (height & ~1) - 2) {
        const int rows = i + 1 < height ? 2 : 1;
        std::memcpy(out + row0, in + row0, size_t(rows) * size_t(pitch) * sizeof(short));
        return;
    }
    // greens of the first kind from column o + 2, of the second from o + 3
    const int o = phase == 1 || phase == 2 ? 1 : 0;
    const int last = o + 2 + ((width - 4 - o - 2) & ~1);
    row(i, o + 2, last);
    row(i + 1, o + 3, last + 1);
}
