// Clean-up of the S12 Bayer working frame before demosaicing, and denoising
// of the colour image after it: thin wrappers around the library's kernels,
// driven by the pipe's states.
#include "colorpipe.h"
#include "filter.h"

#include "imageproc/mipcontext.h"
#include "imageproc/mipdefect.h"
#include "imageproc/mipdenoise.h"
#include "imageproc/mipgreenbalance.h"
#include "imageproc/mipopticalblack.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <atomic>

namespace {

// Detection runs every 1024th update while automatic correction is on.
constexpr unsigned kDefectRedetectMask = 1023;

} // namespace

int CColorPipe::FilterColourKind() const
{
    std::lock_guard<std::recursive_mutex> filterLock(m_FilterLock);
    const mip_ip_context *bayer = BayerContext();
    return bayer ? bayer->cfa : 0;
}

bool CColorPipe::OpticalBlack(const unsigned char *in, unsigned char *out)
{
    if (m_nState[PURE_RAW] || !m_nInputBayer || !m_pSensorControl)
        return false;
    // The record's words are shared with the sensor pages: read them once,
    // correct, and store the clamped limits back.
    mi_shared_t<int32_t> *rectWords = m_pSensorControl->array_words;
    mi_shared_t<int32_t> *bandWords = m_pSensorControl->optical_black;
    int rect[4], bands[8];
    for (int i = 0; i < 4; ++i)
        rect[i] = mi_loadShared(rectWords[i]);
    for (int i = 0; i < 8; ++i)
        bands[i] = mi_loadShared(bandWords[i]);
    // The worker hands this stage a work copy, so the frame is corrected in
    // place and the output buffer only has to exist.
    int answer = mm_OpticalBlack(reinterpret_cast<short *>(const_cast<unsigned char *>(in)),
                                 reinterpret_cast<short *>(out), RawWidth(), RawHeight(), m_nState[OPTICAL_BLACK],
                                 m_nState[OPTICAL_BLACK_ROW_FILTER], rect, bands, bands + 2, bands + 4, bands + 6);
    for (int i = 0; i < 4; ++i)
        mi_storeShared(rectWords[i], rect[i]);
    for (int i = 0; i < 8; ++i)
        mi_storeShared(bandWords[i], bands[i]);
    return answer != 0;
}

bool CColorPipe::DefectCorrection(unsigned char *image)
{
    if (!image || m_nState[PURE_RAW] || !m_nInputBayer || !m_pDefectCorrect)
        return false;
    short *frame = reinterpret_cast<short *>(image);
    const unsigned w = static_cast<unsigned>(RawWidth()), h = static_cast<unsigned>(RawHeight());
    const bool periodic = (m_nFrameCount & kDefectRedetectMask) == 0;
    if (m_bDefectDetect || (m_nState[DEFECT_AUTO_DEFECT_CORRECTION] && periodic)) {
        m_pDefectCorrect->SetMaxDefects(static_cast<unsigned>(m_nState[DEFECT_MAX].load()));
        FireState(DEFECT_DETECT_DIRTY, m_pDefectCorrect->Detect(frame, w, h));
        m_bDefectDetect = false;
    }
    if (!m_nState[DEFECT_ENABLE])
        return false;
    return m_pDefectCorrect->Correct(frame, w, h) != 0;
}

// The noise remover's switches and parameters from the states; run on the
// display thread before the frame, so that the remover is never changed
// while it filters.
void CColorPipe::PassNoiseParameters()
{
    if (!m_pDeNoise)
        return;
    CDeNoise &dn = *m_pDeNoise;
    const int mask = m_nState[NOISE_REMOVAL];
    dn.m_bHiLow = mask & 1;
    dn.m_bAdaptAvg = mask & 4;
    dn.m_bFlatRegion = mask & 8;
    dn.m_bClearPixel = mask & 16;
    dn.m_bTemporal = mask & 32;
    if (dn.GetLevel() != m_nState[NOISE_REMOVAL_LEVEL])
        dn.SetLevel(m_nState[NOISE_REMOVAL_LEVEL]);
    if (dn.GetDepth() != m_nState[NOISE_REMOVAL_DEPTH])
        dn.SetDepth(m_nState[NOISE_REMOVAL_DEPTH]);
    _ClearPixelPar &cp = dn.m_ClearPixel;
    cp.flags = m_nState[ORLESK6];
    cp.ints[0] = m_nState[ORLESK7];
    static const TState doubles[] = {ORLESK2,  ORLESK3,  ORLESK4,  ORLESK5,  CHROMA_FILTER_ABSOLUTE_ADD_CORNERS,
                                     ORLESK8,  ORLESK9,  ORLESK11, ORLESK12, ORLESK10,
                                     ORLESK22, ORLESK13, ORLESK14, ORLESK15, ORLESK18,
                                     ORLESK17};
    for (size_t i = 0; i < std::size(doubles); ++i)
        cp.doubles[i] = m_dState[doubles[i]];
    cp.doubles[21] = m_dState[ORLESK21];
    cp.doubles[22] = m_dState[ORLESK16];
    cp.doubles[23] = m_dState[ORLESK26];
    cp.doubles[24] = m_dState[ORLESK27];
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    std::copy(m_nBlackBalance, m_nBlackBalance + 4, cp.ints + 1);
    std::copy(m_nOrlesk23, m_nOrlesk23 + 3, cp.ints + 5);
    std::copy(m_nOrlesk24, m_nOrlesk24 + 2, cp.ints + 8);
    std::copy(m_nOrlesk25, m_nOrlesk25 + 2, cp.ints + 10);
    std::copy(m_dPointWeights, m_dPointWeights + 3, cp.doubles + 16);
    std::copy(m_dPointMix, m_dPointMix + 2, cp.doubles + 19);
}

bool CColorPipe::NoiseRemoval(const unsigned char *in, unsigned char *out, int imageType)
{
    if (!in || !out || m_nState[PURE_RAW] || !m_pDeNoise)
        return false;
    auto *src = const_cast<unsigned char *>(in);
    switch (imageType) {
    case MI_RGB32:
        return m_pDeNoise->Rgb_Correct(src, out, m_nOutWidth, m_nOutHeight);
    case MI_BAYER_S12:
        return m_pDeNoise->Bayer_Correct(reinterpret_cast<short *>(src), reinterpret_cast<short *>(out), RawWidth(),
                                         RawHeight(), m_nBayerOffset, FilterColourKind());
    case MI_RGB48:
        return m_pDeNoise->Rgb48_Correct(reinterpret_cast<unsigned short *>(src),
                                         reinterpret_cast<unsigned short *>(out), m_nOutWidth, m_nOutHeight);
    default:
        return false;
    }
}

bool CColorPipe::GreenBalance(const unsigned char *in, unsigned char *out, int imageType)
{
    if (!in || !out || m_nState[PURE_RAW] || imageType != MI_BAYER_S12 || !m_pGreenBalance)
        return false;
    return m_pGreenBalance->Correct(reinterpret_cast<short *>(const_cast<unsigned char *>(in)),
                                    reinterpret_cast<short *>(out), RawWidth(), RawHeight(), m_nBayerOffset,
                                    FilterColourKind());
}
