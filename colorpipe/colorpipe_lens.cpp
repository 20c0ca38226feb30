// The lens-shading stage: software correction, calibration of the sensor's
// own correction registers, the curve search for the software correction,
// and the simulation of another sensor's on-chip correction.
#include "colorpipe.h"

#include "filter.h"
#include "imageproc/mipSkarnel.h"
#include "imageproc/mipbayersite.h"
#include "imageproc/miplenscorrect.h"
#include "sensorlib/misc_families.h"
#include "sensorlib/misc_lens3.h"
#include "sensorlib/misc_parts.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reason.h"
#include "devicelib/mi_reglookup.h"
#include "sensorlib/misc_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

mi_u32 revisionOf(const _mi_camera_t *camera)
{
    return camera && camera->sensor ? camera->sensor->version : 0;
}

// The Bayer copy through which the calibrations read an RGB image is laid
// out from the phase they are given with it (3: green, blue / red, green),
// so that the two cannot disagree and none reads red as blue.
constexpr unsigned kPseudoBayerPhase = 3;

void pseudoBayer(const unsigned char *rgb, int w, int h, int stride, std::vector<short> &copy)
{
    static const int byteOf[4] = {2, 1, 0, 1}; // red, green 1, blue, green 2 in the B, G, R bytes
    const int *map = BayerSort(kPseudoBayerPhase);
    copy.assign(static_cast<size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char *px = rgb + 4L * (static_cast<long>(y) * w + x);
            const int byte = byteOf[map[2 * (y & 1) + (x & 1)]];
            copy[static_cast<size_t>(y) * stride + x] = static_cast<short>(px[byte] << 4);
        }
}

} // namespace

bool BayerLcFamily(const _mi_camera_t *camera)
{
    mi_u32 part = misc_partId(camera);
    if (misc_partIn(part, {23, 26, 27, 29, 35, 37, 40, 45, 73, 85}))
        return true;
    return (part == 22 || part == 25) && revisionOf(camera) >= 7;
}

bool PolyLcFamily(const _mi_camera_t *camera)
{
    mi_u32 part = misc_partId(camera);
    if (part == 33)
        return revisionOf(camera) >= 1;
    return misc_partIn(part, {38, 39, 42, 43, 44, 46, 47, 48, 50, 51, 52, 54, 55, 56, 57, 59, 60, 61, 62, 63, 66,
                              68, 69, 70, 72, 74, 75, 76, 77, 78, 79, 82, 84, 87, 88, 89, 90, 95, 96, 97, 98, 99,
                              100, 101, 102, 104, 106, 107, 109, 112, 115, 116, 117});
}

// The frame one call of the stage works on.
struct CColorPipe::LensFrame {
    short *image;
    int width, height, stride;
    unsigned flags;
    int type;     // MI_BAYER_S12 or MI_RGB32
    bool rgbCall; // the call on the RGB image, without a destination
    unsigned orientation;
    // The samples, for a fit that measures on the frame as a register set
    // would correct it: the frame itself is shown as every other one is.
    std::vector<short> Copy() const
    {
        return {image, image + static_cast<size_t>(stride) * static_cast<size_t>(height)};
    }
};

bool CColorPipe::LensProcessorSensor(const _mi_camera_t *camera) const
{
    return misc_routeFamily(MISC_ROLE_FIRMWARE_RUNNING, misc_partId(camera)) != MISC_NO_FAMILY;
}

bool CColorPipe::ImageFileSimIsZoned() const
{
    return ImageFileSensor() && BayerLcFamily(&m_SimCamera);
}

void CColorPipe::ApplyLensFalloffs(CLensCorrect2 *corrector)
{
    static const TState falloff[4] = {LENS_CORRECTION_FALLOFF_R, LENS_CORRECTION_FALLOFF_G1, LENS_CORRECTION_FALLOFF_B,
                                      LENS_CORRECTION_FALLOFF_G2};
    if (!corrector)
        return;
    for (int c = 0; c < 4; ++c)
        corrector->TargetFalloff(static_cast<CLensCorrect2::Channel_t>(c), m_nState[falloff[c]] / 100.0);
}

void CColorPipe::LensReportCentre()
{
    FireState(LENS_CORRECTION_CENTER_X, m_pLensCorrect->m_Center[0].x);
    FireState(LENS_CORRECTION_CENTER_Y, m_pLensCorrect->m_Center[0].y);
}

// Calls fn(lens index, image, width, height, stride, orientation, phase) for
// every present lens of an array imager. The lenses lie side by side in the
// S12 frame, whose rows are padded: a lens's rows are the frame's rows, and
// a lens that starts on an odd column or row has a Bayer phase of its own.
template <typename Fn> void CColorPipe::LensWalk(Fn fn)
{
    const misc_ai_frame_info &ai = m_pSensorControl->ai_frame_info;
    const int stride = (RawWidth() + 7) & ~7;
    int lenses = std::min(ai.columns * ai.rows, 16);
    for (int i = 0; i < lenses; ++i) {
        const misc_ai_plane_t &lens = ai.planes[i];
        if (!lens.present || lens.skip)
            continue;
        int row = 0, column = 0;
        mip_flip_mirror_focalplane(ai.columns, ai.rows, ai.flip_mirror, i, &row, &column);
        m_pLensCorrect->m_nPlane = i;
        const int x = column * ai.plane_width, y = row * ai.plane_height;
        const long start = static_cast<long>(y) * stride + x;
        fn(i, start, ai.plane_width, ai.plane_height, stride, lens.orient[0] & 3u,
           static_cast<unsigned>(mip_phaseAt(m_nBayerOffset, x, y)));
    }
}

// Runs a calibration; the reason it gives for refusing its frame is kept for
// the window, which asks for it when "Detect Lens Shading Req." is reported.
template <typename Fn> bool CColorPipe::LensRefused(Fn calibrate)
{
    mi_ReasonScope scope;
    calibrate();
    if (!*scope.noted())
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    m_sLensRefusal = scope.noted();
    return true;
}

std::string CColorPipe::TakeLensRefusal()
{
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    std::string why;
    why.swap(m_sLensRefusal);
    return why;
}

void CColorPipe::LensAutoCenter(LensFrame &f, mi_regList_t *list)
{
    bool s12 = f.type == MI_BAYER_S12, rgb = f.type == MI_RGB32;
    bool done = false, refused = false;
    if (BayerLcFamily(m_pCamera) && s12) {
        refused =
            LensRefused([&] { m_pLensCorrect->AutoCenterPwq2(f.image, f.width, f.height, f.stride, f.flags, list); });
        done = true;
    } else if (!ImageFileSensor() && LensProcessorSensor(m_pCamera) && rgb) {
        refused =
            LensRefused([&] { m_pLensCorrect->AutoCenterPwq2(f.image, f.width, f.height, 4 * f.width, 0, list); });
        done = true;
    } else if (ImageFileSensor() && m_pSimLensCorrect &&
               ((BayerLcFamily(&m_SimCamera) && s12) || (LensProcessorSensor(&m_SimCamera) && rgb))) {
        refused = LensRefused([&] {
            m_pSimLensCorrect->AutoCenterPwq2_i(f.image, f.width, f.height, s12 ? f.stride : 4 * f.width,
                                                s12 ? f.flags : 0, &m_SimPwq2);
        });
        if (!refused) {
            m_bSimPwq2Centre = true;
            m_pLensCorrect->m_Center[0] = m_pSimLensCorrect->m_Center[0];
        }
        done = true;
    }
    if (done)
        LensServed(LENS_CORRECTION_AUTO_CENTER, refused);
}

// A served request is cleared and the centre in force reported; a refused
// one is also reported on the calibration's own road, where the window
// finds why.
void CColorPipe::LensServed(TState request, bool refused)
{
    m_nState[request] = 0;
    LensReportCentre();
    if (refused)
        FireState(DETECT_LENS_SHADING_REQ, 0);
}

void CColorPipe::LensPolyCenter(LensFrame &f, mi_regList_t *list)
{
    if (f.type != MI_BAYER_S12)
        return;
    bool refused = LensRefused([&] {
        if (ImageFileSensor() && m_pSimLensCorrect && m_pSimPoly) {
            if (m_pSimLensCorrect->AutoCenterPoly_i(f.image, f.width, f.height, f.stride, f.flags, f.orientation,
                                                    m_pSimPoly) != 0)
                return;
            m_bSimPolyOrigin = true;
            m_pLensCorrect->m_Center[0] = m_pSimLensCorrect->m_Center[0];
        } else if (mi_IsArrayImager(m_pCamera)) {
            LensWalk([&](int, long start, int w, int h, int stride, unsigned orientation, unsigned phase) {
                m_pLensCorrect->AutoCenterPoly(f.image + start, w, h, stride, phase, orientation, list);
            });
        } else {
            m_pLensCorrect->AutoCenterPoly(f.image, f.width, f.height, f.stride, f.flags, f.orientation, list);
        }
    });
    LensServed(LENS_CORRECTION_POLY_CENTER, refused);
}

void CColorPipe::LensAutoPoly(LensFrame &f, mi_regList_t *list)
{
    if (f.type != MI_BAYER_S12)
        return;
    CLensCorrect2 *lc = m_pLensCorrect;
    if (ImageFileSensor()) {
        if (m_pSimLensCorrect && m_pSimPoly)
            LensAutoPolySim(f);
    } else {
        if (PartId() == 76)
            lc->m_bApga = lc->m_bAutoPga = 0;
        int kind = 8;
        const mi_u32 pending = list->count;
        bool refused = LensRefused([&] {
            if (lc->m_bAutoPga) {
                lc->AutoAdjustAutopga(f.image, f.width, f.height, f.stride, f.flags, f.orientation, &m_LensRegList,
                                      m_nLensAutoPoly2);
                kind = 10;
            } else {
                lc->AutoCorrectPoly(f.image, f.width, f.height, f.stride, f.flags, f.orientation, list);
            }
        });
        // the radial terms are fitted on what a fit that was made corrects
        if (!refused && kind == 8 && lc->m_bApga)
            refused = LensRefused([&] { LensAdjustRadial(f, list); });
        // A refused step writes none of its registers, not even those of a
        // part that was fitted before it. The illuminant table goes ahead of
        // the commit that makes the sensor take it.
        if (refused) {
            list->count = std::min(list->count, pending);
        } else {
            misc_AppendRegListtoRegList(list, &m_LensRegList);
            misc_setLc3RegList(m_pSensorControl, nullptr, nullptr, kind, 0, list);
        }
        m_LensRegList.count = 0;
    }
    m_nState[LENS_CORRECTION_AUTO_POLY] = 0;
    FireState(DETECT_LENS_SHADING_REQ, 0);
}

// The simulated sensor's set is fitted whole or kept as it was.
void CColorPipe::LensAutoPolySim(LensFrame &f)
{
    const auto kept = std::make_unique<misc_polyparams_t>(*m_pSimPoly);
    const bool hadOrigin = m_bSimPolyOrigin;
    bool refused = LensRefused([&] {
        if (!m_bSimPolyOrigin) {
            if (m_pSimLensCorrect->AutoCenterPoly_i(f.image, f.width, f.height, f.stride, f.flags, f.orientation,
                                                    m_pSimPoly) != 0)
                return;
        } else {
            misc_Lc3RegsToOrigin(&m_SimSensorControl, m_pSimPoly);
        }
        m_bSimPolyOrigin = true;
        if (m_pSimLensCorrect->AutoCorrectPoly_i(f.image, f.width, f.height, f.stride, f.flags, f.orientation,
                                                 m_pSimPoly) != 0 ||
            !m_pLensCorrect->m_bApga)
            return;
        // The set is the simulated sensor's, at its geometry and normaliser;
        // the camera's own corrector keeps its software correction.
        std::vector<short> corrected = f.Copy();
        m_pSimLensCorrect->SimulatePolyLC(corrected.data(), corrected.data(), f.width, f.height, f.stride, f.stride,
                                          f.flags, f.orientation, m_pSimPoly);
        m_pSimLensCorrect->AutoAdjustApga_i(corrected.data(), f.width, f.height, f.stride, f.flags, f.orientation,
                                            m_pSimPoly);
    });
    if (refused) {
        *m_pSimPoly = *kept;
        m_bSimPolyOrigin = hadOrigin;
    }
}

// The radial terms are fitted on the frame as the pending polynomial set
// would correct it.
void CColorPipe::LensAdjustRadial(LensFrame &f, mi_regList_t *list)
{
    auto *p = static_cast<misc_polyparams_t *>(calloc(1, sizeof(misc_polyparams_t)));
    if (!p)
        return;
    p->order = 4;
    misc_getLc3Registers(m_pSensorControl, p);
    for (mi_u32 i = 0; i < list->count; ++i) {
        char line[600];
        snprintf(line, sizeof line, "FIELD_WR=%s,0x%x\n", list->items[i].reg_name, list->items[i].value);
        misc_LcIniCommand(m_pSensorControl, line, nullptr, p);
    }
    misc_Lc3RegsToOrigin(m_pSensorControl, p);
    misc_Lc3RegsToMath(m_pSensorControl, p);
    std::vector<short> corrected = f.Copy();
    {
        // the sensor evaluates the set at its registers' normaliser
        const CLensCorrect2::RegisterModel model(*m_pLensCorrect);
        m_pLensCorrect->SimulatePolyLC(corrected.data(), corrected.data(), f.width, f.height, f.stride, f.stride,
                                       f.flags, f.orientation, p);
    }
    m_pLensCorrect->AutoAdjustApga(corrected.data(), f.width, f.height, f.stride, f.flags, f.orientation, list);
    free(p);
}

void CColorPipe::LensSimulate(LensFrame &f)
{
    CLensCorrect2 *sim = m_pSimLensCorrect;
    if (!sim)
        return;
    bool s12 = f.type == MI_BAYER_S12;
    if (m_nState[LENS_SIM_ENABLE_PWQ]) {
        misc_Lc2RegsToZones(&m_SimSensorControl, &m_SimPwq2);
        misc_Lc2RegsToMath(&m_SimSensorControl, &m_SimPwq2);
        bool rgb16 = f.rgbCall && m_SimSensor.sensor_type == 16;
        if (rgb16 || (s12 && BayerLcFamily(&m_SimCamera))) {
            int stride = rgb16 ? 4 * f.width : f.stride;
            unsigned flags = rgb16 ? 0 : f.flags;
            if (!m_bSimPwq2Centre) {
                // no request to answer: a frame without a centre is looked at again
                mi_ReasonScope quiet;
                m_bSimPwq2Centre = sim->AutoCenterPwq2_i(f.image, f.width, f.height, stride, flags, &m_SimPwq2) == 0;
            }
            sim->SimulateLC(f.image, f.image, f.width, f.height, stride, stride, flags, &m_SimPwq2);
        }
    }
    if (m_nState[LENS_SIM_ENABLE_POLY] && m_pSimPoly) {
        misc_Lc3RegsToOrigin(&m_SimSensorControl, m_pSimPoly);
        misc_Lc3RegsToMath(&m_SimSensorControl, m_pSimPoly);
        if (s12) {
            if (!m_bSimPolyOrigin) {
                mi_ReasonScope quiet;
                m_bSimPolyOrigin = sim->AutoCenterPoly_i(f.image, f.width, f.height, f.stride, f.flags, f.orientation,
                                                         m_pSimPoly) == 0;
            }
            sim->SimulatePolyLC(f.image, f.image, f.width, f.height, f.stride, f.stride, f.flags, f.orientation,
                                m_pSimPoly);
        }
    }
}

void CColorPipe::LensAutoSoc(LensFrame &f, mi_regList_t *list)
{
    // The steps go on with every frame until the request is cleared; a
    // refused frame ends them, and says why.
    bool refused = LensRefused([&] { LensAutoSocStep(f, list); });
    if (refused)
        m_nState[LENS_CORRECTION_AUTO_SOC] = 0;
    if (refused || ImageFileSensor())
        FireState(DETECT_LENS_SHADING_REQ, 0);
}

void CColorPipe::LensAutoSocStep(LensFrame &f, mi_regList_t *list)
{
    bool s12 = f.type == MI_BAYER_S12, rgb = f.type == MI_RGB32;
    if (ImageFileSensor()) {
        CLensCorrect2 *sim = m_pSimLensCorrect;
        if (sim && s12 && BayerLcFamily(&m_SimCamera))
            sim->AutoCorrectPwq2_i(f.image, f.width, f.height, f.stride, f.flags, m_nLensMode, &m_SimPwq2);
        else if (sim && f.rgbCall && m_SimSensor.sensor_type == 16)
            sim->AutoCorrectPwq2_i(f.image, f.width, f.height, 4 * f.width, 0, m_nLensMode, &m_SimPwq2);
    } else if (BayerLcFamily(m_pCamera) && s12) {
        m_pLensCorrect->AutoCorrectPwq2(f.image, f.width, f.height, f.stride, f.flags, m_nLensMode, list);
    } else if (PartId() == 16 && rgb && m_nWorkingType == MI_YCBCR) {
        m_pLensCorrect->AutoCorrectPwq2(f.image, f.width, f.height, 4 * f.width, 0, m_nLensMode, list);
    } else if (LensProcessorSensor(m_pCamera) && !PolyLcFamily(m_pCamera) && rgb && m_nWorkingType == MI_YCBCR) {
        mi_u32 before = list->count;
        m_pLensCorrect->AutoCorrectPwq(reinterpret_cast<unsigned char *>(f.image), f.width, f.height, 4 * f.width,
                                       m_nLensMode, list);
        if (list->count > before)
            FireState(DETECT_LENS_SHADING_REQ, 100);
    }
}

bool CColorPipe::LensCorrection(const unsigned char *in, unsigned char *out, int type, mi_regList_t *list)
{
    if (m_bNewLCSim.exchange(0))
        RebuildLCSim();
    if (m_nState[PURE_RAW] || !m_pFilter || GetState(SUBIMAGE) != 0 || !m_pLensCorrect || !in)
        return false;
    ApplyLensFalloffs(m_pLensCorrect);
    ApplyLensFalloffs(m_pSimLensCorrect);
    const int w = RawWidth(), h = RawHeight(), S = (w + 7) & ~7;
    unsigned flags = mi_IsBayerImageType(m_nWorkingType) ? static_cast<unsigned>(m_nBayerOffset & 3) : 0;
    LensFrame f{reinterpret_cast<short *>(const_cast<unsigned char *>(in)), w, h, S, flags, type,
                type == MI_RGB32 && !out, static_cast<unsigned>(GetState(SENSOR_ORIENTATION))};
    std::vector<short> pseudo;
    bool zonedCalibration = (m_nState[LENS_CORRECTION_AUTO_CENTER] || m_nState[LENS_CORRECTION_AUTO_SOC]) &&
                            (BayerLcFamily(m_pCamera) || ImageFileSimIsZoned());
    bool polyCalibration = m_nState[LENS_CORRECTION_POLY_CENTER] || m_nState[LENS_CORRECTION_AUTO_POLY];
    if (NormalizedType() != MI_BAYER_S12 && f.rgbCall && list && (zonedCalibration || polyCalibration)) {
        pseudoBayer(in, w, h, S, pseudo);
        f = LensFrame{pseudo.data(), w, h, S, kPseudoBayerPhase, MI_BAYER_S12, false, f.orientation};
    }
    if (m_nState[LENS_CORRECTION_AUTO_CENTER] && list) {
        LensAutoCenter(f, list);
        return false;
    }
    if (m_nState[LENS_CORRECTION_POLY_CENTER] && list) {
        LensPolyCenter(f, list);
        return false;
    }
    if (m_nState[LENS_CORRECTION_AUTO_POLY] && list)
        LensAutoPoly(f, list);
    LensSimulate(f);
    if (m_nState[LENS_CORRECTION_AUTO_SOC] && list) {
        LensAutoSoc(f, list);
        return false;
    }
    return LensSoftware(f, in, out, type);
}

bool CColorPipe::LensSoftware(LensFrame &f, const unsigned char *in, unsigned char *out, int type)
{
    if (m_nState[DETECT_LENS_SHADING_REQ]) {
        if (NormalizedType() != MI_BAYER_S12) {
            m_nState[DETECT_LENS_SHADING_REQ] = 0;
            FireState(DETECT_LENS_SHADING_REQ, 0);
            return false;
        }
        if (type == MI_BAYER_S12)
            DetectLensCorrectionCurve(in);
    }
    if (!m_nState[LENS_CORRECTION_ENABLE] || type != MI_BAYER_S12 || !out)
        return false;
    size_t bytes = static_cast<size_t>(f.stride) * f.height * sizeof(short);
    if (m_nWorkBytes && bytes > m_nWorkBytes)
        return false;
    memcpy(out, in, bytes);
    short *dst = reinterpret_cast<short *>(out);
    if (mi_IsArrayImager(m_pCamera))
        m_pLensCorrect->LensCorrect_ArrayImager(dst, nullptr, f.width, f.height, f.stride, 0);
    else
        m_pLensCorrect->LensCorrect(dst, nullptr, f.width, f.height, f.stride, f.flags);
    return true;
}

void CColorPipe::DetectLensCorrectionCurve(const unsigned char *frame)
{
    if (!m_pLensCorrect)
        return;
    if (m_nState[PURE_RAW] || !m_nInputBayer || !m_pFilter) {
        m_nState[DETECT_LENS_SHADING_REQ] = 0;
        FireState(DETECT_LENS_SHADING_REQ, 0);
        return;
    }
    if (m_nState[DETECT_LENS_SHADING_REQ] < 1 || !frame)
        return;
    auto *image = reinterpret_cast<short *>(const_cast<unsigned char *>(frame));
    const int w = RawWidth(), h = RawHeight(), S = (w + 7) & ~7;
    int request = 1;
    bool refused = LensRefused([&] {
        if (mi_IsArrayImager(m_pCamera)) {
            LensWalk([&](int, long start, int lw, int lh, int stride, unsigned orientation, unsigned phase) {
                request &= m_pLensCorrect->AutoSetCorrection(image + start, lw, lh, stride, phase, orientation);
            });
        } else {
            request = m_pLensCorrect->AutoSetCorrection(image, w, h, S, static_cast<unsigned>(m_nBayerOffset),
                                                        static_cast<unsigned>(GetState(SENSOR_ORIENTATION)));
        }
    });
    // A refused frame answers the request, with its reason; only a search
    // that found no lens to look at goes on with the next frame.
    m_nState[DETECT_LENS_SHADING_REQ] = refused ? 0 : request;
    if (request == 0)
        LensReportCentre();
    FireState(DETECT_LENS_SHADING_REQ, 0);
}

void CColorPipe::UpdateLensCorrection(int lens, int channel)
{
    if (!m_pLensCorrect || lens < 0 || lens > 15 || channel < 0 || channel > 3)
        return;
    m_pLensCorrect->m_nPlane = lens;
    std::string text = LensCurveText(lens, channel);
    m_pLensCorrect->SetCorrectionParametric(static_cast<CLensCorrect2::Channel_t>(channel), text.c_str());
}

// The falloff a channel's corrector aims at, limited to what it can reach.
void CColorPipe::LensCorrectionFalloff(int channel, int percent)
{
    static const TState falloff[4] = {LENS_CORRECTION_FALLOFF_R, LENS_CORRECTION_FALLOFF_G1, LENS_CORRECTION_FALLOFF_B,
                                      LENS_CORRECTION_FALLOFF_G2};
    if (channel < 0 || channel > 3)
        return;
    m_nState[falloff[channel]] = percent < 30 ? 30 : percent > 150 ? 150 : percent;
}
