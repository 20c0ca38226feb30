#include "mipgreenbalance.h"
#include "mipdenoise_p.h"

#include "sensorlib/mi_sensorcontrol.h"

#include <algorithm>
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

MIP_CLEANUP_AVX2 void balanceAvx2(const BalanceRow &b, int lo, int hi)
{
    balanceBody(b, lo, hi);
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
    if (cleanupAvx2())
        balanceAvx2(b, lo, hi);
    else
        balancePlain(b, lo, hi);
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
