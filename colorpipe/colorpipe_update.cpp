// The pipe's life: creation for a camera, the per-frame update that rebuilds
// what the states' rebuild flags ask for, and the tear-down.
#include "colorpipe.h"
#include "filter.h"

#include "camera/autofocus.h"
#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_sensor.h"
#include "devicelib/mi_shared.h"
#include "imageproc/mipaexposure.h"
#include "imageproc/mipccorrect.h"
#include "imageproc/mipconvert.h"
#include "imageproc/mipdefect.h"
#include "imageproc/mipdenoise.h"
#include "imageproc/mipfocus.h"
#include "imageproc/mipgreenbalance.h"
#include "imageproc/mipgamma.h"
#include "imageproc/miplenscorrect.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_jpeg.h"
#include "sensorlib/misc_stream.h"


#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Takes the pointer by reference so that the member itself becomes null. Later null tests then
// hold, and a second call deletes nothing.
template <typename T> void delete_ptr(T *&p)
{
    delete p;
    p = nullptr;
}

bool part_in(int part, std::initializer_list<int> parts)
{
    return std::find(parts.begin(), parts.end(), part) != parts.end();
}

struct sim_size_t {
    std::initializer_list<int> parts;
    int width, height;
};

// Each part stands in one row only. part_number does not stop at a match, so a part entered twice
// would get the size of the later row.
const sim_size_t kSimSizes[] = {
    {{16, 109}, 1600, 1200},
    {{22, 43, 51, 55, 59, 67, 68, 77, 78, 85, 93}, 2592, 1944},
    {{23, 27, 47, 52, 74, 82}, 1600, 1200},
    {{25, 42, 46, 48, 56, 62, 89}, 2048, 1536},
    {{33, 60, 88, 90, 96, 97, 100, 112, 117}, 3264, 2448},
    {{38, 54, 61, 66, 75, 79, 104, 106, 115}, 640, 480},
    {{39}, 1280, 1024},
    {{40, 73}, 1440, 1080},
    {{50, 63}, 3488, 2616},
    {{57}, 3840, 2748},
    {{69, 70, 87}, 4384, 3288},
    {{72}, 1280, 960},
    {{76, 116}, 1920, 1080},
    {{84}, 2304, 1536},
    {{98}, 1344, 848},
    {{101, 105, 118}, 4000, 3000},
    {{102}, 4912, 3684},
    {{107}, 4208, 3120},
};

// The clear-pixel variants of the parts that come with and without them.
const char *clear_pixel_name(int part)
{
    // Every name has eight characters, the length AdjustForPart compares. A part added to its list
    // needs a name here too, because an empty one matches only an empty sensor name.
    switch (part) {
    case 101:
        return "ARVENC10";
    case 107:
        return "ARVENC07";
    case 116:
        return "ARVENC16";
    default:
        return "";
    }
}

} // namespace

// Fills the lens simulation's sensor description for a part and revision.
void part_number(_mi_camera_t *cam, int partId, int revision)
{
    _mi_sensor_t *s = cam ? cam->sensor : nullptr;
    if (!s)
        return;
    s->sensor_type = static_cast<mi_u32>(partId);
    s->version = static_cast<mi_u32>(revision);
    snprintf(s->version_name, sizeof s->version_name, "REV%d", revision);
    snprintf(s->sensor_name, sizeof s->sensor_name, "%.255s", misc_sensorName(partId));
    snprintf(s->part_number, sizeof s->part_number, "%.255s", misc_partNumber(partId));
    // A part that is in no row keeps the size and image type the description already had.
    for (const sim_size_t &row : kSimSizes)
        if (part_in(partId, row.parts)) {
            s->full_width = static_cast<mi_u32>(row.width);
            s->full_height = static_cast<mi_u32>(row.height);
            // Of the two 1600 x 1200 rows only this one also sets the image type, so parts moved
            // between the rows change more than their size.
            if (row.width == 1600 && part_in(partId, {16, 109}))
                s->image_type = MI_RGB32;
        }
}

int CColorPipe::PartId() const
{
    // Without a sensor the answer is 0, which no part list here contains.
    const _mi_sensor_t *s = Sensor();
    return s ? static_cast<int>(s->sensor_type) : 0;
}

mip_ip_context *CColorPipe::BayerContext() const
{
    // The cast below holds only for a filter of this context kind. The context goes with the
    // filter, so a caller that may run beside a rebuild keeps the filter lock while using it, as
    // StateTextEffect does.
    if (!m_pFilter || m_pFilter->ContextKind() != MIP_CONTEXT_IP)
        return nullptr;
    return reinterpret_cast<mip_ip_context *>(m_pFilter->m_pContext);
}

void CColorPipe::ColourKindFromVariant()
{
    // Needs a sensor, which Create has checked. A variant not named here leaves the colour pattern
    // as it was.
    const char *v = Sensor()->product_variant;
    if (!osal_stricmp(v, "MONO")) {
        m_nState[CFA_PATTERN] = 0;
        m_nState[MONOCHROME] = 1;
    } else if (!osal_stricmp(v, "RGBC")) {
        m_nState[CFA_PATTERN] = 3;
    } else if (!osal_stricmp(v, "RCCB") || !osal_stricmp(v, "OrleskPlus") || !osal_stricmp(v, "Orlesk+")) {
        m_nState[CFA_PATTERN] = 4;
    } else if (!osal_stricmp(v, "RCCC")) {
        m_nState[CFA_PATTERN] = 6;
    }
}

void CColorPipe::AdjustForPart()
{
    // Runs after ColourKindFromVariant, so a pattern set here wins: part 105 ends with pattern 0
    // and monochrome 1 whatever its variant says. Both need a sensor.
    const int part = PartId();
    const _mi_sensor_t *s = Sensor();
    if (part_in(part, {13, 28, 40, 49, 53, 64, 65, 70, 73, 83, 87, 88, 91, 92, 94, 108, 36})) {
        m_nState[WB_ADJUST_GAINS] = 0;
        m_nState[WB_NORMALIZE_MATRIX] = 0;
    }
    if (part == 24)
        m_nState[CFA_PATTERN] = 2;
    if (part == 36) {
        m_nState[AI_REPACK] = 0;
        // A picture three to five times as wide as high counts as several views side by side: 2560
        // x 720 is merged, 1280 x 720 is not.
        if (s->width >= 3 * s->height && s->width < 5 * s->height)
            m_nState[STEREO_MERGE] = 4;
    }
    if (part_in(part, {44, 71, 103, 111}))
        m_nState[SAVE_TXT] = 0;
    if (part == 68)
        m_nState[SHOW_MIN_GAIN_AS_1] = 0;
    mi_u32 stereo = 0;
    // The camera is asked for its stereo mode only for these two parts, and a failed query leaves
    // the merge state alone.
    if (part_in(part, {72, 76}) && mi_getMode(m_pCamera, MI_STEREO_MODE, &stereo) == MI_CAMERA_SUCCESS && stereo == 2)
        m_nState[STEREO_MERGE] = 4;
    if (part_in(part, {89, 98})) {
        m_nState[WB_ADJUST_GAINS] = 1;
        m_nState[WB_NORMALIZE_MATRIX] = 0;
        // Update divides gamma by 100 and contrast by 20, so these two values both become factors
        // of 1.0.
        m_nState[GAMMA_CORRECTION] = 100;
        m_nState[BLACK_CORRECT] = 0;
        m_nState[CONTRAST] = 20;
    }
    // Only the first eight characters are compared, ignoring case, so a longer name with a suffix
    // still matches. The same part under another name keeps its pattern.
    if (part_in(part, {101, 107, 116}) && !osal_strnicmp(s->sensor_name, clear_pixel_name(part), 8)) {
        m_nState[CFA_PATTERN] = 4;
        if (part == 107)
            m_nState[LENS_CORRECTION_LUMA_ONLY] = 1;
    }
    if (part_in(part, {105, 118})) {
        m_nState[CFA_PATTERN] = 0;
        m_nState[MONOCHROME] = 1;
    }
    if (part == 112) {
        m_nState[CFA_PATTERN] = 5;
        m_nState[BAYER_QUADRANT] = 1;
    }
}

bool CColorPipe::Create(_mi_sensorControl_t *sensorControl)
{
    _mi_camera_t *cam = sensorControl ? sensorControl->camera : nullptr;
    // Without a usable camera the pipe is torn down, so no processor stays tied to the previous
    // record.
    if (!cam || !cam->sensor) {
        Destroy();
        return false;
    }
    // Another camera starts from the defaults; the same one keeps its states.
    if (cam != m_pCamera)
        InitializeState();
    m_pSensorControl = sensorControl;
    // Set only after the comparison above, which needs the previous camera.
    m_pCamera = cam;
    FreeLensSim();
    InitializeLensSim();
    misc_DetectMasterClock(sensorControl, 0);
    ColourKindFromVariant();
    AdjustForPart();
    const int unswizzle = m_nState[UNSWIZZLE_MODE].load();
    // The camera's own mode is switched on for every value except 0 and 2.
    mi_setMode(cam, MI_UNSWIZZLE_MODE, unswizzle != 0 && unswizzle != 2 ? 1 : 0);
    // Makes the first update report the clock that was just detected, through UpdateExposure.
    m_bNewMasterClock = 1;
    // The states count thousandths, rounded by adding a half: a ratio of 1.2346 gives 1235.
    m_nState[RELATIVE_RED_GAIN] = static_cast<int>(sensorControl->red_ratio * 1000 + 0.5);
    m_nState[RELATIVE_BLUE_GAIN] = static_cast<int>(sensorControl->blue_ratio * 1000 + 0.5);
    m_dWbBand = 1.5 * sensorControl->gain_step;
    BuildProcessors();
    UpdateLCSim();
    // The flag is cleared because the rebuild is done directly in the next step.
    m_bNewLCSim = 0;
    RebuildLCSim();
    // Held down during the first update so that it skips the quantisation table, then raised so
    // that the next update with a JPEG input reads it once.
    m_bJpegQuantTable = false;
    // CountFrame divides by this period, so it must not be 0. White balance and exposure become
    // due on every third or fifth frame.
    m_nControlPeriod = strstr(cam->product_name, "PALLET1") ? 3 : 5;
    bool result = Update(false);
    m_bJpegQuantTable = true;
    return result;
}

// The processing objects a creation replaces, built on the record.
void CColorPipe::BuildProcessors()
{
    // The old objects were built on the previous record, so each is replaced and not reused.
    // States whose only store is one of these objects, such as the green balance cells, start over
    // with the new object.
    _mi_sensorControl_t *rec = m_pSensorControl;
    delete_ptr(m_pDefectCorrect);
    m_pDefectCorrect = new CDefectCorrect(rec);
    delete_ptr(m_pDeNoise);
    m_pDeNoise = new CDeNoise(rec);
    delete_ptr(m_pGreenBalance);
    m_pGreenBalance = new CGreenBalance(rec);
    delete_ptr(m_pAExposure);
    m_pAExposure = new CAExposure(rec);
    delete_ptr(m_pFocus);
    m_pFocus = new CFocus(rec);
    delete_ptr(m_pAutoFocus);
    m_pAutoFocus = new CAutoFocus;
    // An existing lens corrector is set up again in place, so its address does not change. The
    // settings that follow are applied in both cases.
    if (m_pLensCorrect)
        m_pLensCorrect->Construct(rec);
    else
        m_pLensCorrect = new CLensCorrect2(rec);
    ApplyLensFalloffs(m_pLensCorrect);
    m_pLensCorrect->m_nFloat16Bits = m_nState[LENS_CORRECTION_COEFF_PREC];
    m_pLensCorrect->m_nFitRadius = m_nState[LENS_CORRECTION_LENS_RADIUS];
    m_pLensCorrect->m_bLumaCenter = m_nState[LENS_CORRECTION_LUMA_ONLY];
    m_bFocusMechanism = m_pAutoFocus->FindMechanism() != 0;
    // Comes last because it needs the new noise remover.
    PassNoiseParameters();
}

void CColorPipe::Destroy()
{
    delete_ptr(m_pDefectCorrect);
    delete_ptr(m_pDeNoise);
    delete_ptr(m_pGreenBalance);
    delete_ptr(m_pFocus);
    delete_ptr(m_pAExposure);
    delete_ptr(m_pCCorrect);
    delete_ptr(m_pGamma);
    {
        // The filter is the one object here deleted under a lock, because threads that set states
        // reach into it through BayerContext.
        std::lock_guard<std::recursive_mutex> filterLock(m_FilterLock);
        delete_ptr(m_pFilter);
    }
    delete_ptr(m_pAutoFocus);
    delete_ptr(m_pLensCorrect);
    delete_ptr(m_pSimLensCorrect);
    free(m_pSimPoly);
    m_pSimPoly = nullptr;
    misc_destroySensorControl(&m_SimSensorControl);
    FreeLensSim();
    // The record is only let go of, not freed: it came in through Create and belongs to the
    // caller.
    m_pSensorControl = nullptr;
}

// Step 1 of an update: false when a held format changed.
bool CColorPipe::UpdateFormat(const _mi_sensor_t *s, bool hold)
{
    const int w = static_cast<int>(s->width), h = static_cast<int>(s->height);
    const int type = static_cast<int>(s->image_type);
    if (w == m_nLastWidth && h == m_nLastHeight && type == m_nLastType)
        return true;
    // The remembered format is left alone here, so the next call sees the same change again and
    // can still take it up without the hold.
    if (hold)
        return false;
    if (w != m_nLastWidth || h != m_nLastHeight) {
        SetState(INPUT_WIDTH, w);
        SetState(INPUT_HEIGHT, h);
    }
    if (type != m_nLastType)
        SetState(INPUT_IMAGETYPE, type);
    m_nLastWidth = w;
    m_nLastHeight = h;
    m_nLastType = type;
    // These flags make the exposure and focus steps later in the same update work with the new
    // size.
    m_bDefectDetect = 1;
    m_bNewExposure = 1;
    m_bNewFocusWindow = 1;
    if (m_nState[CFA_PATTERN].load() == 2)
        m_bPairedBayer = misc_progressive(m_pCamera) != 0;
    return true;
}

void CColorPipe::UpdateExposure()
{
    // A new filter also renews the exposure settings, so this step must run before BuildFilter,
    // which clears that flag.
    if (!m_bNewExposure && !m_bNewFilter && !m_bNewMasterClock && m_pAExposure)
        return;
    if (!m_pAExposure)
        m_pAExposure = new CAExposure(m_pSensorControl);
    // Reading and clearing in one step means that a request made after this point stays for the
    // next update.
    if (m_bNewMasterClock.exchange(0))
        FireState(MASTER_CLOCK, m_pSensorControl->master_clock);
    CAExposure &ae = *m_pAExposure;
    ae.InitialExposure();
    NewAeTarget(true);
    // The states hold whole numbers: zones are in hundredths, so 25 becomes 0.25, and the speed
    // and gain limits are in tenths, so 15 becomes 1.5.
    ae.m_dInnerZone = ae.m_dOuterZone = m_nState[AUTO_EXPOSURE_INNER_ZONE] / 100.0;
    ae.m_dTolerance = static_cast<unsigned>(m_nState[AUTO_EXPOSURE_STABILITY].load());
    ae.m_dSpeed = m_nState[AUTO_EXPOSURE_SPEED] / 10.0;
    ae.Set_AE_Flicker(m_nState[AUTO_EXPOSURE_FLICKER_FILTER]);
    ae.Set_AE_SoftGainLimit(m_nState[AUTO_EXPOSURE_SOFT_GAIN_LIMIT] / 10.0);
    ae.m_bFixedGain = m_nState[AUTO_EXPOSURE_FREEZE_GAINS] != 0;
    const int minFps = m_nState[AUTO_EXPOSURE_MINIMUM_FPS];
    // A minimum of 20 frames per second limits the shutter to 1/20 = 0.05 seconds. A state of 0
    // passes 0.0 and avoids a division by zero.
    ae.Set_AE_ShutterLimit(minFps ? 1.0 / minFps : 0.0);
    ae.m_nHdrRuleMode = m_nState[HDR_AE_MODE];
    ae.m_dPercentile = m_dState[HDR_AE_HISTOGRAM_HIGH_PERCENT];
    ae.m_dHeadroom = m_dState[HDR_AE_HISTOGRAM_HIGH_TARGET];
    ae.m_dEvOffset = m_dState[HDR_AE_SCENE_BRIGHTNESS_OFFSET];
    ae.m_dMaxDrop = m_dState[HDR_AE_MAX_PERCENT_ADJUST];
    {
        std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
        // Copied under the text lock so that all eight targets come from the same set.
        std::copy(m_nHdrLumaTarget, m_nHdrLumaTarget + 8, ae.m_lumaTable2);
    }
    m_dSoftGainLimit = m_nState[AUTO_EXPOSURE_SOFTWARE_GAIN_LIMIT] / 10.0;
    m_bNewExposure = 0;
}

void CColorPipe::UpdateFocusWindow()
{
    // While there is no focus object the flag stays up, so the window is set once one exists.
    if (!m_bNewFocusWindow || !m_pAutoFocus)
        return;
    const int w = m_nOutWidth, h = m_nOutHeight, p = m_nState[AUTO_FOCUS_WINDOW_SIZE];
    // The state is the margin as a percentage of the half size, so a larger number means a smaller
    // window. For 640 x 480 and 25 the margins are 80 and 60, and the window runs from 80, 60 to
    // 559, 419.
    const int x0 = (w / 2) * p / 100, y0 = (h / 2) * p / 100;
    m_pAutoFocus->SetWindow(x0, y0, w - 1 - x0, h - 1 - y0, 4 * w);
    m_pAutoFocus->SetMotionTriggered(m_nState[AUTO_FOCUS]);
    m_nState[FOCUSER_POSITION] = m_pAutoFocus->m_nPosition;
    m_bNewFocusWindow = 0;
}

void CColorPipe::UpdateColorCorrector()
{
    // The corrector is built once and lives until Destroy; Create does not replace it.
    if (m_pCCorrect)
        return;
    m_pCCorrect = new CMipCCorrect(m_pSensorControl ? m_pSensorControl->camera : nullptr, m_nAppliedSaturation / 10.0);
    CMipCCorrect &cc = *m_pCCorrect;
    cc.m_nSpeed = m_nState[WB_SPEED];
    cc.SetApplyGainsToCcm(m_nState[WB_APPLY_GAINS_TO_CCM]);
    cc.SetSaturationInterpolation(m_nState[WB_INTERPOLATE_SATURATION]);
    cc.SetMatrixNormalization(m_nState[WB_NORMALIZE_MATRIX]);
    {
        // Here the values go from the corrector to the states, so that reading them shows the
        // corrector's own matrices and gains. Only rows 0 and 1 are filled; the custom matrices in
        // rows 2 to 4 are not touched.
        std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
        for (int i = 0; i < 2; ++i) {
            const CMatrixCC &m = *cc.GetCCM(static_cast<tagCCM>(i));
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    m_dMatrix[i][r][c] = m[r][c];
            m_dAwbGain[i][0] = cc.GetCCGain(static_cast<tagCCM>(i))->red;
            m_dAwbGain[i][1] = cc.GetCCGain(static_cast<tagCCM>(i))->blue;
        }
    }
    const WeightMap *map = cc.GetWeightMap();
    // The map is read as 46 integers in a row, so WeightMap must consist of at least that many int
    // fields without gaps. A change to its layout has to be matched here and in the text state.
    const int *fields = reinterpret_cast<const int *>(map);
    for (int i = 0; i < 46; ++i)
        m_nWeightMap[i] = fields[i];
    cc.m_nAwb2Mode = m_nState[WB_ZONE_OVERLAY];
    // Both flags are meant for later steps of the same update, so this step must come before
    // UpdateWhiteBalance and BuildFilter.
    m_bNewFilter = 1;
    m_bNewWhiteBalance = 1;
}

void CColorPipe::UpdateWhiteBalance()
{
    if (!m_bNewWhiteBalance)
        return;
    // A grey sensor has no colour to balance: any mode but off becomes the custom matrix, and the
    // ratios become 1.0, which the states show as 1000.
    if (m_nState[MONOCHROME]) {
        if (m_nState[WHITE_BALANCE])
            m_nState[WHITE_BALANCE] = 3;
        m_pSensorControl->default_red_ratio = m_pSensorControl->default_blue_ratio = 1.0;
        m_pSensorControl->red_ratio = m_pSensorControl->blue_ratio = 1.0;
        m_nState[RELATIVE_RED_GAIN] = m_nState[RELATIVE_BLUE_GAIN] = 1000;
    }
    switch (m_nState[WHITE_BALANCE]) {
    case 0:
        if (m_pCCorrect)
            m_pCCorrect->UpdateFinalCCM(mip_Imatrix);
        break;
    case 1:
        // The matrix is worked out once as in manual mode, then mode 1 is put back, since
        // CountFrame makes white balance due only in that mode.
        m_nState[WHITE_BALANCE] = 2;
        UpdateWBManual();
        m_nState[WHITE_BALANCE] = 1;
        break;
    case 2:
        UpdateWBManual();
        break;
    case 3:
        UpdateCustomMatrix();
        break;
    default:
        break;
    }
    m_bNewWhiteBalance = 0;
}

bool CColorPipe::Update(bool hold)
{
    const _mi_sensor_t *sensor = Sensor();
    if (!sensor)
        return false;
    // Saved before UpdateFormat overwrites them; the comparison after it would otherwise find no
    // change.
    const int lastType = m_nLastType, lastWidth = m_nLastWidth, lastHeight = m_nLastHeight;
    if (!UpdateFormat(sensor, hold))
        return false;
    bool formatChanged = lastType != m_nLastType || lastWidth != m_nLastWidth || lastHeight != m_nLastHeight;
    if (lastWidth != m_nLastWidth || lastHeight != m_nLastHeight)
        UpdateLCSim();
    SetOutSize(RawWidth(), RawHeight());
    // Zero or less stands for the full output, and a larger size is cut to it: with an output of
    // 640, both 0 and 800 give 640.
    for (int i = 0; i < 2; ++i) {
        const int input = i ? m_nOutHeight : m_nOutWidth;
        m_nSize2[i] = m_nSize2[i] <= 0 ? input : std::min(m_nSize2[i], input);
    }
    int bits = 0;
    m_nInputBayer = mm_BayerBits(static_cast<mi_image_types>(m_nState[INPUT_IMAGETYPE].load()), bits);
    m_nInputBitDepth = m_nInputBayer ? bits : static_cast<int>(Sensor()->pixel_bits);
    // Must follow the Bayer test above, because the zoom depends on m_nInputBayer.
    StartSteps();
    DecompressBayer(nullptr, nullptr);
    // BuildFilter needs the old type to decide whether the callback is told.
    const int previousWorkingType = m_nWorkingType;
    m_nWorkingType = FilterSourceType(m_nDecompType);
    if (m_nState[TRUE_BLACK_ENABLE].load() == 2) {
        m_nState[TRUE_BLACK_LEVEL] = mi_loadShared(m_pSensorControl->true_black_level);
        m_nState[TRUE_BLACK_SCALE] = mi_loadShared(m_pSensorControl->true_black_scale);
    }
    // Each flag is cleared before its curve is applied, so a curve set in the meantime is picked
    // up by the next update.
    for (int lens = 0; lens < 16; ++lens)
        for (int channel = 0; channel < 4; ++channel)
            if (m_bNewLensCurve[lens][channel].exchange(0))
                UpdateLensCorrection(lens, channel);
    UpdateExposure();
    UpdateFocusWindow();
    UpdateColorCorrector();
    // Only a missing object or a new format leads here; formatChanged is widened further down, so
    // a new Bayer phase rebuilds the filter but not the gamma.
    if (!m_pGamma || formatChanged) {
        delete m_pGamma;
        m_pGamma = new CGamma(m_pCamera, m_nInputBayer ? 4096 : 256, m_nState[GAMMA_CORRECTION] / 100.0,
                              m_nState[BLACK_CORRECT], m_nState[CONTRAST] / 20.0);
    }
    UpdateWhiteBalance();
    if (m_nInputBayer && m_nState[AUTO_OFFSET]) {
        const int phase = mi_loadShared(m_pSensorControl->bayer_pattern) & 3;
        // The mask keeps one of four phases. A change of phase counts as a format change, so the
        // filter, lens simulation and noise measurement all follow it.
        formatChanged |= m_nBayerOffset.exchange(phase) != phase;
    }
    if (m_nState[CFA_PATTERN] == 5 && m_nState[BAYER_QUADRANT] == 0)
        m_nState[BAYER_QUADRANT] = 1;
    if (!m_pFilter || m_bNewFilter || formatChanged)
        BuildFilter(previousWorkingType);
    UpdateInputContexts();
    PassNoiseParameters();
    if (formatChanged) {
        UpdateLCSim();
        NoiseMeasurementEnd();
    }
    if (mi_IsJpegImageType(m_nState[INPUT_IMAGETYPE]) && m_bJpegQuantTable) {
        misc_getQuantTable(m_pSensorControl, nullptr);
        m_bJpegQuantTable = false;
    }
    CountFrame();
    return true;
}

// A frame starts unmoved: each stage that moves its pixels notes how.
void CColorPipe::StartSteps()
{
    m_Steps = ViewSteps{};
    m_Steps.rawWidth = m_Steps.filteredWidth = RawWidth();
    m_Steps.rawHeight = m_Steps.filteredHeight = RawHeight();
    const _mi_sensor_t *s = Sensor();
    // Only a Bayer input carries the sensor's zoom; every other input counts as 1.
    m_Steps.zoom = s && s->zoom > 1 && m_nInputBayer ? static_cast<int>(s->zoom) : 1;
}

void CColorPipe::CountFrame()
{
    // The count goes up on every completed update, including raw and non-Bayer frames that need no
    // control.
    ++m_nFrameCount;
    if (m_nState[PURE_RAW] || !m_nInputBayer)
        return;
    // With a period of 5 the control is due at counts 5, 10, 15 and so on. Only flags are raised
    // here. The zone overlay makes white balance due on every frame.
    const bool due = m_nFrameCount % static_cast<unsigned>(m_nControlPeriod) == 0;
    if (m_nState[COLOR_CORRECTION] && m_nState[WHITE_BALANCE] == 1 && (m_nState[WB_ZONE_OVERLAY] || due))
        m_bWhiteBalanceDue = true;
    if (m_nState[AUTO_EXPOSURE] && due && m_pAExposure)
        m_bExposureDue = true;
}

void CColorPipe::BuildFilter(int previousWorkingType)
{
    int chosen = 0;
    bool report = false;
    {
        // The lock ends with this block, so the callback does not run while this function holds it
        // and may itself set states.
        std::lock_guard<std::recursive_mutex> filterLock(m_FilterLock);
        report = ReplaceFilter(previousWorkingType, chosen);
    }
    if (report)
        FireState(FILTER, chosen);
    m_bNewFilter = 0;
}

// True when the callback is to hear of the chosen index.
bool CColorPipe::ReplaceFilter(int previousWorkingType, int &chosen)
{
    // The caller must hold the filter lock, since between this deletion and the new filter there
    // is none.
    delete_ptr(m_pFilter);
    const int sourceType = FilterSourceType(m_nState[INPUT_IMAGETYPE]);
    const bool sourceKnown = sourceType >= 0 && sourceType < FILTER_SOURCE_TYPES;
    // An unknown source type uses filter 0, and the choice is not stored because there is no slot
    // for it.
    int index = sourceKnown ? m_nFilterIndex[sourceType].load() : 0;
    // A grey sensor keeps the grey Bayer filter until the user picks another.
    if (m_nState[MONOCHROME] && m_nWorkingType == MI_BAYER_S12 && index != 3) {
        index = 3;
        if (sourceKnown)
            m_nFilterIndex[sourceType] = index;
    }
    m_pFilter = new CFilter(index, static_cast<mi_image_types>(m_nWorkingType), MI_RGB32, m_nOutWidth, m_nOutHeight,
                            m_nState[CFA_PATTERN], nullptr, nullptr);
    // The row size is the buffer size divided by the height and rounded up: 1000 bytes for 3 rows
    // give (1000 + 2) / 3 = 334. The height test avoids a division by zero.
    if (m_nWorkingType == MI_PNG && m_nOutHeight > 0)
        m_pFilter->m_InFormat.bytesPerRow =
            static_cast<int>((Sensor()->buffer_size + m_nOutHeight - 1) / static_cast<unsigned>(m_nOutHeight));
    m_nSubimageCopy = m_nState[SUBIMAGE];
    FillFilterContext();
    const unsigned bg = m_nBackground;
    // Swaps the lowest and third bytes, so red and blue change places: 0x112233 becomes 0x332211.
    m_pFilter->m_nBackground = ((bg & 0xFF) << 16) | (bg & 0xFF00) | ((bg >> 16) & 0xFF);
    // The filter may settle on an index other than the one asked for, so its own index is stored.
    if (sourceKnown)
        m_nFilterIndex[sourceType] = m_pFilter->m_nIndex;
    m_bTiled = strstr(m_pFilter->m_Filter.name, "Tiled") != nullptr;
    chosen = m_pFilter->m_nIndex;
    UpdateFilter();
    // The comparison is with the index asked for, so a user's own choice that was accepted is not
    // reported again unless the working type changed as well.
    return previousWorkingType != m_nWorkingType || chosen != index;
}
