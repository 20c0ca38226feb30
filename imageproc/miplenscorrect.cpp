/*
 * Builds and releases the state of the lens-shading object and moves its parameters to and from
 * the sensor registers and a text form. Construct takes the array size and the part's settings
 * from the camera, then allocates the arrays and sets the model defaults, both of which depend on
 * that size. The software correction rests on a coefficient set, a distance normaliser and gain
 * tables that have to agree: storing a text drops the tables made from the old coefficients, and
 * RegisterModel sets this state aside while register sets are worked on.
 */
#include "miplenscorrect.h"

#include "mipSkarnel.h"
#include "mipalloc.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_lens1.h"
#include "sensorlib/misc_parts.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_reglookup.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::atomic<int> CLensCorrect2::s_nPwq2Calls{0};
std::atomic<int> CLensCorrect2::s_nPwqCalls{0};

const int *BayerSort(unsigned phase)
{
    // Each row is a permutation of the Channel_t numbers, so writing through map[k] for k = 0 .. 3
    // fills every channel once. A phase above 3 gets the map of phase 0, so a caller whose phase
    // carries further bits has to mask them first.
    static const int maps[4][4] = {{1, 0, 2, 3}, {0, 1, 3, 2}, {2, 3, 1, 0}, {3, 2, 0, 1}};
    return maps[phase < 4 ? phase : 0];
}

namespace {

mi_u32 partOf(_mi_camera_t *camera)
{
    return misc_partId(camera);
}

} // namespace

CLensCorrect2::CLensCorrect2(_mi_sensorControl_t *sensorControl)
{
    m_bNoSnap = false;
    Construct(sensorControl);
}

CLensCorrect2::~CLensCorrect2()
{
    Free();
}

void CLensCorrect2::FreeGainTable()
{
    mm_free(m_pGainTable);
    m_pGainTable = nullptr;
}

// Pointers are nulled after their release so that Free can run again: Construct calls it before
// building and the destructor calls it last.
void CLensCorrect2::Free()
{
    FreeGainTable();
    for (short *&t : m_pPlaneGainTable) {
        mm_free(t);
        t = nullptr;
    }
    delete[] m_pKneeX;
    delete[] m_pKneeY;
    m_pKneeX = m_pKneeY = nullptr;
    for (int c = 0; c < 4; ++c) {
        delete[] m_pProfileX[c];
        delete[] m_pProfileY[c];
        delete[] m_pCurveX[c];
        delete[] m_pCurveY[c];
        m_pProfileX[c] = m_pProfileY[c] = m_pCurveX[c] = m_pCurveY[c] = nullptr;
        for (int d = 0; d < 2; ++d)
            for (int b = 0; b < 3; ++b) {
                delete[] m_pBand[d][c][b];
                m_pBand[d][c][b] = nullptr;
            }
    }
}

bool CLensCorrect2::ArrayImager() const
{
    return m_pSensorControl && m_pSensorControl->focal_planes.columns > 0 && m_pSensorControl->focal_planes.rows > 0;
}

void CLensCorrect2::Construct(_mi_sensorControl_t *sensorControl)
{
    m_pSensorControl = sensorControl;
    m_pCamera = sensorControl ? sensorControl->camera : nullptr;
    Free();
    const _mi_sensor_t *sensor = m_pCamera ? m_pCamera->sensor : nullptr;
    mi_u32 id = partOf(m_pCamera);
    m_nChannels = 4;
    m_nPwqKneeStep[0] = m_nPwqKneeStep[1] = 128;
    m_fPwqScale[0] = m_fPwqScale[1] = 32.0f;
    m_nScale = 1;
    m_nPolyOrder = 4;
    m_nCropX = m_nCropY = -1;
    m_nFitRadius = 0;
    m_bApga = m_bAutoPga = m_bLumaCenter = 0;
    m_dTargetLevel = m_dMaxGain = 1.0;
    m_nFloat16Bits = 16;
    m_nWidth = sensor ? static_cast<int>(sensor->full_width) : 0;
    m_nHeight = sensor ? static_cast<int>(sensor->full_height) : 0;
    m_dPolyNorm = RegisterPolyNorm();
    if (misc_partIn(id, {8, 10, 16, 20}))
        m_nChannels = 3;
    else if (id == 14)
        m_nChannels = 3, m_nPwqKneeStep[0] = m_nPwqKneeStep[1] = 64;
    else if (id == 24)
        m_nChannels = 3, m_nPwqKneeStep[0] = 72, m_fPwqScale[1] = 64.0f;
    else if (id == 44) {
        if (sensor && sensor->far1_sensor) {
            m_nWidth = static_cast<int>(sensor->far1_sensor->full_width);
            m_nHeight = static_cast<int>(sensor->far1_sensor->full_height);
        }
    } else if (id == 105 || id == 118) {
        m_nWidth /= 4;
        m_nHeight /= 4;
    }
    // Without a sensor both sizes are 0 here; the lower limits keep them usable as divisors, as in
    // TargetFalloff, which ConstructModel calls.
    m_nWidth = std::clamp(m_nWidth, 16, 6144);
    m_nHeight = std::clamp(m_nHeight, 12, 4096);
    ConstructArrays(id);
    ConstructModel(id);
}

void CLensCorrect2::ConstructArrays(mi_u32 id)
{
    // Counts the steps that cover the array, rounded up, plus two: a width of 1300 with a step of
    // 128 gives 11 + 2 = 13 knees, the last at 12 * 128 = 1536, beyond the edge.
    m_nKneesX = (m_nWidth + m_nPwqKneeStep[0] - 1) / m_nPwqKneeStep[0] + 2;
    m_nKneesY = (m_nHeight + m_nPwqKneeStep[1] - 1) / m_nPwqKneeStep[1] + 2;
    if (misc_partIn(id, {16, 22, 23, 25, 26, 27, 29, 35, 37, 40, 73, 85})) {
        m_nKneesX = m_nKneesY = 9;
    } else {
        m_nKneesX = std::min(m_nKneesX, 32);
        m_nKneesY = std::clamp(m_nKneesY, 1, 32);
    }
    m_pKneeX = new int[static_cast<size_t>(m_nKneesX)];
    m_pKneeY = new int[static_cast<size_t>(m_nKneesY)];
    for (int j = 0; j < m_nKneesX; ++j)
        m_pKneeX[j] = j * m_nPwqKneeStep[0];
    for (int j = 0; j < m_nKneesY; ++j)
        m_pKneeY[j] = j * m_nPwqKneeStep[1];
    for (CLensPoint &c : m_Center)
        c = {m_nWidth / 2, m_nHeight / 2};
    for (int c = 0; c < 4; ++c)
        m_ChannelPeakPos[c] = m_QuadSplit[c] = {m_nWidth / 2, m_nHeight / 2};
    m_CenterMinX = m_CenterMinY = 0;
    m_CenterMaxX = m_nWidth;
    m_CenterMaxY = m_nHeight;
    // Curves and bands are sized by the longer side, so an index along either axis fits; a profile
    // needs only its own axis.
    size_t longest = static_cast<size_t>(std::max(m_nWidth, m_nHeight) + 80);
    for (int c = 0; c < 4; ++c) {
        m_pProfileX[c] = new float[static_cast<size_t>(m_nWidth + 80)]();
        m_pProfileY[c] = new float[static_cast<size_t>(m_nHeight + 80)]();
        m_pCurveX[c] = new float[longest]();
        m_pCurveY[c] = new float[longest]();
        for (int d = 0; d < 2; ++d)
            for (int b = 0; b < 3; ++b)
                m_pBand[d][c][b] = new float[longest]();
    }
}

void CLensCorrect2::ConstructModel(mi_u32 id)
{
    // A falloff of 1 gives acos(1) = 0 and so a flat target.
    TargetFalloff(ALL, 1.0);
    for (int d = 0; d < 2; ++d)
        for (int b = 0; b < 3; ++b) {
            m_BandPos[d][b] = 0.25 * (b + 1);
            m_BandWeight[d][b] = 1.0;
        }
    if (misc_partIn(id, {60, 67, 72, 88, 90, 93, 96, 97, 98, 100, 101, 109, 116, 117}))
        m_bApga = 1;
    else if (id == 107)
        m_bApga = 1, m_bLumaCenter = 1;
    else if (id == 68)
        m_bApga = 0, m_bAutoPga = mi_ExistsRegister(m_pCamera, "PGATABLED65_DATA_000") ? 1 : 0;
    else if (id == 76) {
        m_bApga = m_pCamera->sensor->version == 1 ? 1 : 0;
        m_bAutoPga = !m_bApga;
    }
    m_nSamplesX = 400;
    m_nSamplesY = 300;
    // After this only the constant term of coef is set, so until a fit or a stored text arrives
    // each plane and channel has the polynomial 1.
    memset(&m_PolyParams, 0, sizeof m_PolyParams);
    m_PolyParams.order = m_nPolyOrder;
    for (int p = 0; p < 16; ++p) {
        m_PolyParams.center[p] = {m_nWidth / 2, m_nHeight / 2};
        for (int c = 0; c < 4; ++c) {
            m_PolyParams.coef[p][c][0][0] = 1.0;
            m_PolyParams.reg_coef[p][c][0][0] = 16;
        }
    }
    m_nCachedRow = -1;
    m_nPlane = 0;
}

double CLensCorrect2::RegisterPolyNorm() const
{
    const mi_u32 id = partOf(m_pCamera);
    if (id == 38 || id == 106)
        return 1024;
    if (id == 44 || id == 98)
        return 2048;
    // The sensor's own width counts here, not m_nWidth, which Construct divides by 4 for some
    // parts. The limits are exclusive: 3840 gives 2048, 3841 gives 4096, and no sensor gives 512.
    const int width = m_pCamera && m_pCamera->sensor ? static_cast<int>(m_pCamera->sensor->full_width) : 0;
    return width > 3840 ? 4096 : width > 1536 ? 2048 : width > 768 ? 1024 : 512;
}

CLensCorrect2::RegisterModel::RegisterModel(CLensCorrect2 &lens)
    : m_lens(lens), m_dNorm(lens.m_dPolyNorm), m_bNoSnap(lens.m_bNoSnap),
      m_pSet(std::make_unique<misc_polyparams_t>(lens.m_PolyParams)), m_pTable(lens.m_pGainTable),
      m_nTablePhase(lens.m_nGainTablePhase), m_dTableNorm(lens.m_dGainTableNorm)
{
    // The initialisers have saved the state by now, so it can be replaced. Changes made to the
    // saved members during the guard's life are undone at its end, and guards that overlap have to
    // end in reverse order.
    lens.m_dPolyNorm = lens.RegisterPolyNorm();
    lens.m_bNoSnap = false;
    // a simulation builds a table of its own rather than overwrite this one
    lens.m_pGainTable = nullptr;
}

CLensCorrect2::RegisterModel::~RegisterModel()
{
    m_lens.m_dPolyNorm = m_dNorm;
    m_lens.m_bNoSnap = m_bNoSnap;
    // The lens may hold a table built during the guard's life. It is released before the pointer
    // is put back; the other way round the saved table would be freed and the new one lost.
    m_lens.FreeGainTable();
    m_lens.m_pGainTable = m_pTable;
    m_lens.m_nGainTablePhase = m_nTablePhase;
    m_lens.m_dGainTableNorm = m_dTableNorm;
    m_lens.m_PolyParams = *m_pSet;
}

int CLensCorrect2::GetPwq2Registers(misc_pwq2params_t *p)
{
    return misc_getLc2Registers(m_pSensorControl, p);
}

void CLensCorrect2::SetPwq2Registers(misc_pwq2params_t *p, mi_regList_t *list)
{
    if (list && list->capacity > 0)
        misc_setLc2Registers(m_pSensorControl, p, list);
}

int CLensCorrect2::GetPolyRegisters(misc_polyparams_t *p)
{
    if (p)
        p->order = m_nPolyOrder;
    return misc_getLc3Registers(m_pSensorControl, p);
}

void CLensCorrect2::SetPolyRegisters(misc_polyparams_t *p, mi_regList_t *list)
{
    misc_setLc3Registers(m_pSensorControl, p, 0, 0, list);
}

int CLensCorrect2::GetPwqRegisters(Channel_t ch, int *horizontal, int *vertical, int *scaleA, int *scaleB)
{
    misc_getLcRegisters(m_pSensorControl, ch, horizontal, vertical, scaleA, scaleB);
    return 1;
}

int CLensCorrect2::SetPwqRegisters(Channel_t ch, int *horizontal, int *vertical, int scaleA, int scaleB,
                                   mi_regList_t *list)
{
    if (!list || list->capacity == 0)
        return 0;
    misc_setLcRegisters(m_pSensorControl, ch, horizontal, vertical, scaleA, scaleB, list);
    return 1;
}

int CLensCorrect2::GetPwQuadraticLength(int *x, int *y)
{
    if (!x || !y)
        return 0;
    *x = m_nKneesX;
    *y = m_nKneesY;
    return 1;
}

int *CLensCorrect2::GetKneePoints(int axis, int *count)
{
    // The result is the object's own array, valid until the next Free or Construct; the caller
    // must not delete it.
    int *knees = axis ? m_pKneeY : m_pKneeX;
    int n = axis ? m_nKneesY : m_nKneesX;
    if (partOf(m_pCamera) == 16 || m_nChannels == 4) {
        misc_pwq2params_t zones{};
        misc_getLc2Zones(m_pSensorControl, &zones);
        // Only the first nine knees are refreshed from the zones; further ones keep the even
        // spacing from ConstructArrays.
        for (int k = 0; k < 9 && k < n; ++k)
            knees[k] = axis ? zones.knee_y[k] : zones.knee_x[k];
        if (count)
            *count = n;
        return knees;
    }
    if (count)
        *count = n - 1;
    return knees;
}

const char *CLensCorrect2::GetCorrectionParametric(Channel_t ch)
{
    if (ch < 0 || ch > 3)
        return nullptr;
    const misc_polyparams_t &p = m_PolyParams;
    int n = std::clamp(p.order, 0, 8), plane = m_nPlane & 15;
    // The fields have fixed widths because SetCorrectionParametric reads them by position. At
    // order 8 the text is 11 + 81 * 8 = 659 characters, which fits in m_szParametric; the next
    // call overwrites it.
    int at = snprintf(m_szParametric, sizeof m_szParametric, "C%02d%04d%04d", n, p.center[plane].x, p.center[plane].y);
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            // The coefficient is narrowed to float and its bits are written in hex: 1.0 becomes
            // 3F800000 and reloads exactly, but digits beyond float precision are lost.
            float f = static_cast<float>(p.coef[plane][ch][i][j]);
            uint32_t bits = 0;
            memcpy(&bits, &f, sizeof bits);
            at += snprintf(m_szParametric + at, sizeof m_szParametric - static_cast<size_t>(at), "%08X", bits);
        }
    return m_szParametric;
}

int CLensCorrect2::SetCorrectionParametric(Channel_t ch, const char *text)
{
    if (ch < 0 || ch > 3 || !text || text[0] != 'C')
        return 0;
    // %n stores the number of characters read but is not counted in the result, so 3 means full
    // success; used then marks where the coefficients start.
    int order = 0, cx = 0, cy = 0, used = 0;
    // a stored order beyond 8 would index past the coefficient arrays
    if (sscanf(text + 1, "%2d%4d%4d%n", &order, &cx, &cy, &used) != 3 || order < 0 || order > 8)
        return 0;
    // Parsed values wait here until the whole text is accepted, so one that fails half-way changes
    // no member.
    double coef[9][9] = {};
    const char *at = text + 1 + used;
    for (int i = 0; i <= order; ++i)
        for (int j = 0; j <= order; ++j, at += 8) {
            char hex[9] = {};
            // strnlen stops at the terminator, so a text that ends early is refused before memcpy
            // could read past it.
            if (strnlen(at, 8) < 8)
                return 0;
            memcpy(hex, at, 8);
            // strtoul would also take blanks, a sign or a 0x prefix, so each character has to be a
            // hex digit.
            for (int k = 0; k < 8; ++k)
                if (!osal_isxdigit(static_cast<unsigned char>(hex[k])))
                    return 0;
            uint32_t bits = static_cast<uint32_t>(strtoul(hex, nullptr, 16));
            float f = 0;
            memcpy(&f, &bits, sizeof f);
            coef[i][j] = f;
        }
    int plane = m_nPlane & 15;
    // The order is shared by all planes and channels, and the centre by the channels of this
    // plane; only the coefficients belong to ch alone.
    m_PolyParams.order = order;
    m_PolyParams.center[plane] = {cx, cy};
    for (int i = 0; i <= order; ++i)
        for (int j = 0; j <= order; ++j)
            m_PolyParams.coef[plane][ch][i][j] = coef[i][j];
    // Coefficients from a text count at a normaliser of 1024, whatever RegisterPolyNorm gives for
    // the sensor. The gain tables and the cached row come from the old values and have to go with
    // them.
    m_dPolyNorm = 1024;
    FreeGainTable();
    mm_free(m_pPlaneGainTable[plane]);
    m_pPlaneGainTable[plane] = nullptr;
    m_nCachedRow = -1;
    // Keeps the text's coefficients from being snapped to register precision; a RegisterModel
    // suspends this while it lives.
    m_bNoSnap = true;
    return 1;
}
