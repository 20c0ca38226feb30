// Integer states whose value lives in a processing object of the pipe: the
// object is the only store, so without it they read 0 and a set is lost.
#include "colorpipe.h"

#include "imageproc/mipdefect.h"
#include "imageproc/mipdenoise.h"
#include "imageproc/mipfocus.h"
#include "imageproc/mipgreenbalance.h"
#include "imageproc/miplenscorrect.h"

#include <climits>
#include <cmath>

namespace {

// "Lens Center Red X" to "Lens Center Blue Y" run red, green1, green2, blue.
constexpr CLensCorrect2::Channel_t kCentreChannel[4] = {CLensCorrect2::RED, CLensCorrect2::GREEN1,
                                                        CLensCorrect2::GREEN2, CLensCorrect2::BLUE};

// "Green Balance Apos" to "Green Balance Bneg": cell [0][0] of each table.
struct GreenBalanceCell {
    int (CGreenBalance::*get)(int, int) const;
    void (CGreenBalance::*set)(int, int, int);
};
constexpr GreenBalanceCell kGreenBalanceCell[4] = {{&CGreenBalance::GetApos, &CGreenBalance::SetApos},
                                                   {&CGreenBalance::GetBpos, &CGreenBalance::SetBpos},
                                                   {&CGreenBalance::GetAneg, &CGreenBalance::SetAneg},
                                                   {&CGreenBalance::GetBneg, &CGreenBalance::SetBneg}};

int &point_field(CLensPoint &point, bool y)
{
    return y ? point.y : point.x;
}

// The noise remover keeps K1 to K3 as fractions; the states count thousandths.
int thousandths(double value)
{
    double scaled = std::trunc(value * 1000.0);
    if (std::isnan(scaled))
        return 0;
    return scaled >= INT_MAX ? INT_MAX : scaled <= INT_MIN ? INT_MIN : static_cast<int>(scaled);
}

} // namespace

// The centre a lens state names in one corrector: the optical centre or a
// channel's.
int *CColorPipe::LensCentreField(CLensCorrect2 *corrector, TState state) const
{
    if (!corrector)
        return nullptr;
    if (state == LENS_CORRECTION_CENTER_X || state == LENS_CORRECTION_CENTER_Y)
        return &point_field(corrector->m_Center[0], state == LENS_CORRECTION_CENTER_Y);
    if (state < LENS_CENTER_RED_X || state > LENS_CENTER_BLUE_Y)
        return nullptr;
    int k = state - LENS_CENTER_RED_X;
    return &point_field(corrector->m_ChannelPeakPos[kCentreChannel[k / 2]], k % 2 != 0);
}

int CColorPipe::GetStateObj(TState state) const
{
    switch (state) {
    case GREEN_BALANCE_ENABLE:
        return m_pGreenBalance ? m_pGreenBalance->m_bEnabled : 0;
    case GREEN_BALANCE_APOS:
    case GREEN_BALANCE_BPOS:
    case GREEN_BALANCE_ANEG:
    case GREEN_BALANCE_BNEG:
        return m_pGreenBalance ? (m_pGreenBalance->*kGreenBalanceCell[state - GREEN_BALANCE_APOS].get)(0, 0) : 0;
    case NOISE_REMOVAL_K1:
    case NOISE_REMOVAL_K2:
    case NOISE_REMOVAL_K3:
        return m_pDeNoise ? thousandths(m_pDeNoise->GetDouble(state - NOISE_REMOVAL_K1)) : 0;
    case NOISE_REMOVAL_EDGES:
    case NOISE_REMOVAL_KERNEL:
        return m_pDeNoise ? m_pDeNoise->GetInt(state - NOISE_REMOVAL_EDGES) : 0;
    case DEFECT_COUNT:
        return m_pDefectCorrect ? m_pDefectCorrect->m_nDefects : 0;
    case FOCUS:
        return m_pFocus ? m_pFocus->m_nFocus : 0;
    default: {
        // the lens centres: the simulation shows what the other sensor would do
        bool simulated = m_nState[LENS_SIM_ENABLE_PWQ] || m_nState[LENS_SIM_ENABLE_POLY];
        int *field = LensCentreField(simulated ? m_pSimLensCorrect : m_pLensCorrect, state);
        return field ? *field : 0;
    }
    }
}

void CColorPipe::SetStateObj(TState state, int value)
{
    switch (state) {
    case GREEN_BALANCE_ENABLE:
        if (m_pGreenBalance)
            m_pGreenBalance->m_bEnabled = value != 0;
        break;
    case GREEN_BALANCE_APOS:
    case GREEN_BALANCE_BPOS:
    case GREEN_BALANCE_ANEG:
    case GREEN_BALANCE_BNEG:
        if (m_pGreenBalance) {
            const GreenBalanceCell &cell = kGreenBalanceCell[state - GREEN_BALANCE_APOS];
            (m_pGreenBalance->*cell.set)(0, 0, value);
        }
        break;
    case NOISE_REMOVAL_K1:
    case NOISE_REMOVAL_K2:
    case NOISE_REMOVAL_K3:
        if (m_pDeNoise)
            m_pDeNoise->SetDouble(state - NOISE_REMOVAL_K1, value / 1000.0);
        break;
    case NOISE_REMOVAL_EDGES:
    case NOISE_REMOVAL_KERNEL:
        if (m_pDeNoise)
            m_pDeNoise->SetInt(state - NOISE_REMOVAL_EDGES, value);
        break;
    default:
        for (CLensCorrect2 *corrector : {m_pLensCorrect, m_pSimLensCorrect})
            if (int *field = LensCentreField(corrector, state))
                *field = value;
        break;
    }
}
