/*
 * Minimal estimators that check and keep what they are given but read no pixels. Setters answer 0
 * and change nothing on a null pointer or an index or method out of range. The position is the
 * middle, 0.5, unless m_dPosition of CAwbCalc2 is set from outside.
 */
#include "mipawb.h"

CAwbCalc1::CAwbCalc1(_mi_camera_t *) {}

int CAwbCalc1::SetCCM(tagCCM which, CMatrixCC *m)
{
    if ((which != CCM_INCANDESCENT && which != CCM_SUN) || !m)
        return 0;
    m_ccm[which] = *m;
    return 1;
}

int CAwbCalc1::SetCCGain(tagCCM which, CMipGain *g)
{
    if ((which != CCM_INCANDESCENT && which != CCM_SUN) || !g)
        return 0;
    m_ccGain[which] = *g;
    return 1;
}

double CAwbCalc1::CalcCcmPosition(short *, int, int, int, int, int)
{
    m_dPosition = 0.5;
    return m_dPosition;
}

void CAwbCalc1::IterGains() {}

CAwbCalc2::CAwbCalc2(_mi_camera_t *) {}

int CAwbCalc2::SetWeightMap(WeightMap *map)
{
    if (!map || (map->method != 1 && map->method != 2))
        return 0;
    m_map = *map;
    return 1;
}

void CAwbCalc2::SetRoi(int left, int right, int top, int bottom)
{
    m_roi[0] = left;
    m_roi[1] = right;
    m_roi[2] = top;
    m_roi[3] = bottom;
    // An all-zero region clears the map position to -1000.
    if (!left && !right && !top && !bottom)
        m_dMapX = m_dMapY = -1000;
}

double CAwbCalc2::CalcCcmPosition(short *, int, int, int, int, int)
{
    return m_dPosition;
}

void CAwbCalc2::CalcRoiMapPosition(short *, int, int, int, int, int) {}
