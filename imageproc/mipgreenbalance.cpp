#include "mipgreenbalance.h"
#include "mipdenoise_p.h"

#include "sensorlib/mi_sensorcontrol.h"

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

// The rule in 16-bit steps, which the compiler runs in 16-bit lanes (twice
// the columns of the wide loop), while the samples read stay in 0..4095;
// any other sample is noted. Answers hi + 1, or lo when a sample fell
// outside: the caller then redoes the row wide.
MIP_CLEANUP_INLINE int balanceNarrowBody(const BalanceRow &b, int lo, int hi)
{
    const short *r = b.r, *u = r - 2 * b.pitch, *d = r + 2 * b.pitch, *up = r - b.pitch, *dn = r + b.pitch;
    const short apos = short(b.apos), aneg = short(b.aneg), bpos = short(b.bpos), bneg = short(b.bneg);
    short *__restrict o = b.o;
    unsigned short outside = 0;
    for (int x = lo; x <= hi; ++x) {
        const short v[12] = {u[x - 2],  u[x],      u[x + 2],  r[x - 2],  r[x],      r[x + 2],
                             d[x - 2],  d[x],      up[x - 1], up[x + 1], dn[x - 1], dn[x + 1]};
        for (short s : v)
            outside |= static_cast<unsigned short>(s) > 4095;
        const short same = short(v[0] + v[1] + v[2] + v[3] + v[4] + v[5] + v[6] + v[7]);
        const short other = short(v[8] + v[9] + v[10] + v[11]);
        const short c = v[4], diff = short(short(same - short(2 * other)) >> 4);
        const short upper = short(bpos + mulShift16(c, apos, 12)), lower = short(bneg + mulShift16(c, aneg, 12));
        const short corrected = short(c - std::min(upper, std::max(diff, lower)));
        o[x] = ((x - lo) & 1) ? c : corrected;
    }
    return outside ? lo : hi + 1;
}

int balanceNarrowPlain(const BalanceRow &b, int lo, int hi)
{
    return balanceNarrowBody(b, lo, hi);
}

MIP_CLEANUP_AVX2 int balanceNarrowAvx2(const BalanceRow &b, int lo, int hi)
{
    return balanceNarrowBody(b, lo, hi);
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
        x = (cleanupAvx2() ? balanceNarrowAvx2 : balanceNarrowPlain)(b, lo, hi);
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
