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
    const CAlgorithm_2006_06_26 body{in,           out,          width,        height,       pitch,
                                     normalPhase(phase), m_Apos[0][0], m_Bpos[0][0], m_Aneg[0][0], m_Bneg[0][0]};
    forRows(0, (height + 1) / 2, 8, [&](int k) { body.pair(2 * k); });
    return true;
}

// Half the difference between the means of the two kinds of green around
// (y, x), limited by the level-dependent bounds.
short CAlgorithm_2006_06_26::corrected(int y, int x) const
{
    const short *r = in + size_t(y) * size_t(pitch) + x, *u = r - 2 * pitch, *d = r + 2 * pitch;
    const int same = u[-2] + u[0] + u[2] + r[-2] + r[0] + r[2] + d[-2] + d[0];
    const int other = r[-pitch - 1] + r[-pitch + 1] + r[pitch - 1] + r[pitch + 1];
    const int c = r[0], diff = (same - 2 * other) >> 4;
    const int upper = bpos + ((apos * c) >> 12), lower = bneg + ((aneg * c) >> 12);
    return short(c - std::min(upper, std::max(diff, lower)));
}

void CAlgorithm_2006_06_26::pair(int i) const
{
    const size_t row = size_t(i) * size_t(pitch);
    const int rows = i + 1 < height ? 2 : 1;
    if (i < 2 || i >= (height & ~1) - 2) {
        std::memcpy(out + row, in + row, size_t(rows) * size_t(pitch) * sizeof(short));
        return;
    }
    for (int r = 0; r < 2; ++r) {
        const size_t at = row + size_t(r) * size_t(pitch);
        std::memcpy(out + at, in + at, 3 * sizeof(short));
        std::memcpy(out + at + width - 3, in + at + width - 3, 3 * sizeof(short));
    }
    const int o = phase == 1 || phase == 2 ? 1 : 0;
    short *first = out + row, *second = first + pitch;
    const short *a = in + row, *b = a + pitch;
    for (int x = o + 2; x <= width - 4; x += 2) {
        first[x] = corrected(i, x);
        first[x + 1] = a[x + 1];
        second[x] = b[x];
        second[x + 1] = corrected(i + 1, x + 1);
    }
}
