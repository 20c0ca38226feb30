// Integer states whose value is converted, kept outside the plain state
// words, or that call something when set.
#include "colorpipe.h"

#include "camera/autofocus.h"
#include "devicelib/mi_modes.h"
#include "imageproc/mipaexposure.h"
#include "imageproc/mipcontext.h"
#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_regcontrol.h"
#include "sensorlib/misc_stream.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The image-file camera plays a sensor whose record the pipe also fills.
constexpr mi_u32 kImageFileSensor = 36;

// The weight-map record field each "AWB Weight Map ..." integer state sets.
int weight_map_field(TState state)
{
    // Indexed by distance from AWB_WEIGHT_MAP_METHOD, so the enum must keep these states in table
    // order: the state after METHOD selects field 33. There is no range check here; GetStateHand
    // and SetRecordStateHand both test the range before calling.
    static const int fields[] = {0, 33, 34, 35, 36, 37, 38, 42, 43, 44, 45};
    return fields[state - AWB_WEIGHT_MAP_METHOD];
}

// Falloff states by lens-corrector channel (red, green1, blue, green2).
constexpr TState kFalloffOfChannel[4] = {LENS_CORRECTION_FALLOFF_R, LENS_CORRECTION_FALLOFF_G1,
                                         LENS_CORRECTION_FALLOFF_B, LENS_CORRECTION_FALLOFF_G2};

// Values come from presets and scripts: scaled forms saturate instead of
// overflowing.
int saturated(long long value)
{
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

int saturated(double value)
{
    // NaN fails both comparisons below and would reach the cast to int, which is undefined for it.
    if (std::isnan(value))
        return 0;
    return value >= INT_MAX ? INT_MAX : value <= INT_MIN ? INT_MIN : static_cast<int>(value);
}

// Drops the fraction, where round_scaled goes to the nearest integer: 1.2347 at scale 1000 gives
// 1234 here and 1235 there.
int trunc_scaled(double value, double scale)
{
    return saturated(value * scale);
}

int round_scaled(double value, double scale)
{
    return saturated(std::floor(value * scale + 0.5));
}

} // namespace

// A true result also means that m_pSensorControl is not null. SetTrueBlack and the luma limits in
// StateEffect dereference the record on the strength of that.
bool CColorPipe::ImageFileSensor() const
{
    return m_pSensorControl && m_pSensorControl->sensor && m_pSensorControl->sensor->sensor_type == kImageFileSensor;
}

// An out-of-range SUBIMAGE falls back to slot 0, which keeps the result usable as an index into
// m_nZoomPercent.
int CColorPipe::SubimageZ() const
{
    int sub = m_nState[SUBIMAGE].load();
    return sub >= 0 && sub <= 2 ? sub : 0;
}

// Type 0 stands for the current working type. The Bayer types listed all map to MI_BAYER_S12, so
// those inputs share one filter index; other types map to themselves.
mi_image_types CColorPipe::FilterSourceType(int type) const
{
    switch (type) {
    case 0:
        return static_cast<mi_image_types>(m_nWorkingType);
    case MI_BAYER_8:
    case MI_BAYER_10:
    case MI_BAYER_8_ZOOM:
    case MI_BAYER_10_ZOOM:
    case MI_BAYER_12:
    case MI_BAYER_STEREO:
    case MI_BAYER_14:
    case MI_BAYER_10_IHDR:
    case MI_BAYER_6:
        return MI_BAYER_S12;
    default:
        return static_cast<mi_image_types>(type);
    }
}

// Scales the level from its own range to 2^BITDEPTH_DECOMP. A level of 42 at scale 1024 with a
// depth of 12 gives 42 * 4096 / 1024 = 168. Enable 1 uses the pipe's own numbers, and enable 2
// uses the record's if the record has true black enabled; otherwise the result is 0.
double CColorPipe::ActiveTrueBlack() const
{
    double level = 0, scale = 0;
    int enable = m_nState[TRUE_BLACK_ENABLE].load();
    if (enable == 1) {
        level = m_nState[TRUE_BLACK_LEVEL].load();
        scale = m_nState[TRUE_BLACK_SCALE].load();
    } else if (enable == 2 && m_pSensorControl && mi_loadShared(m_pSensorControl->true_black_enable)) {
        level = mi_loadShared(m_pSensorControl->true_black_level);
        scale = mi_loadShared(m_pSensorControl->true_black_scale);
    }
    // A scale of 0 (or a negative one) names no black level at all.
    if (scale <= 0)
        return 0;
    return level * std::ldexp(1.0, m_nState[BITDEPTH_DECOMP].load()) / scale;
}

// Gives 0 to 3, or -1 when there is no sensor or its image type is not Bayer. In m_nBayerOffset
// bit 0 is the x offset and bit 1 the y offset.
int CColorPipe::BayerPhaseInForce() const
{
    const _mi_sensor_t *sensor = Sensor();
    if (!sensor || !mi_IsBayerImageType(static_cast<int>(sensor->image_type)))
        return -1;
    if (m_nState[AUTO_OFFSET].load())
        return mi_loadShared(m_pSensorControl->bayer_pattern) & 3;
    return m_nBayerOffset.load() & 3;
}

int CColorPipe::GetStateHand(TState state) const
{
    switch (state) {
    case DISPLAY_ZOOM_PERCENT:
        return m_nZoomPercent[SubimageZ()].load();
    case DISPLAY_ZOOM:
        // DISPLAY_ZOOM counts in eighths, so 100 percent reads as 8. Adding 50 rounds to nearest:
        // 38 percent gives (304 + 50) / 100 = 3. The 8LL keeps the product from overflowing an
        // int.
        return saturated((m_nZoomPercent[SubimageZ()].load() * 8LL + 50) / 100);
    case FILTER:
        return FilterIndexValue();
    case X_OFFSET:
        return m_nBayerOffset.load() & 1;
    case Y_OFFSET:
        return (m_nBayerOffset.load() >> 1) & 1;
    case SOFTWARE_GAIN:
        return trunc_scaled(m_dSoftwareGain.load(), 1000);
    case LENS_CORRECTION_FALLOFF:
        return m_nState[LENS_CORRECTION_FALLOFF_R].load();
    case BEGIN_NOISE_MEASUREMENT:
        // Reads 1 while a request is pending, and otherwise whatever the running flag holds.
        return m_bNoiseMeasurement.load() ? 1 : m_bNoiseMeasurementRunning.load();
    case PAIRED_BAYER:
        // The paired flag only counts under CFA pattern 2; with any other pattern the state reads
        // 0.
        return m_nState[CFA_PATTERN].load() == 2 ? m_bPairedBayer.load() : 0;
    case GAMMA:
        return m_nState[GAMMA_CORRECTION].load() / 5;
    case ACTIVE_TRUE_BLACK:
        return saturated(std::floor(ActiveTrueBlack()));
    case RAM_CAPTURE_AUTOSTOP:
        return m_nState[RAM_CAPTURE_CYCLE].load() == 1;
    case TRUE_BLACK_SCALE:
    case TRUE_BLACK_LEVEL:
        // With enable at 2 the record's numbers are the ones in force, so they are read in place
        // of the pipe's words. SetTrueBlack reads the old scale and level through this case.
        if (m_nState[TRUE_BLACK_ENABLE].load() == 2 && m_pSensorControl)
            return GetRecordStateHand(state);
        return m_nState[state].load();
    case BYTE_SWAP:
    case REDBLUE_SWAP:
    case AUTO_EXPOSURE_GAIN_LIMIT:
    case AUTO_EXPOSURE_GLOBAL_GAIN_LIMIT:
    case MINIMUM_GAIN:
    case DEFAULT_RELATIVE_RED_GAIN:
    case DEFAULT_RELATIVE_BLUE_GAIN:
    case SENSOR_ORIENTATION:
    case BITDEPTH:
    case ALAW:
    case GAIN_TABLE_SELECT:
        // These live in the record only, so without one they read 0. GetRecordStateHand relies on
        // this check and does not repeat it.
        return m_pSensorControl ? GetRecordStateHand(state) : 0;
    default:
        if (state >= AWB_WEIGHT_MAP_METHOD && state <= AWB_WEIGHT_MAP_LUMA_HIGH)
            return m_nWeightMap[weight_map_field(state)].load();
        return m_nState[state].load();
    }
}

// The hand-written states read from the sensor-control record, which exists.
int CColorPipe::GetRecordStateHand(TState state) const
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    switch (state) {
    case BYTE_SWAP:
    case REDBLUE_SWAP: {
        // Subimage 1 has its own pair of swap fields. SetSwap makes the same choice, so a value
        // reads back from the field it was written to while the subimage stays the same.
        bool alt = SubimageZ() == 1;
        mi_shared_t<int32_t> &field = state == BYTE_SWAP ? (alt ? rec->alt_byte_swap : rec->byte_swap)
                                        : (alt ? rec->alt_redblue_swap : rec->redblue_swap);
        return mi_loadShared(field);
    }
    case TRUE_BLACK_SCALE:
        return mi_loadShared(rec->true_black_scale);
    case TRUE_BLACK_LEVEL:
        return mi_loadShared(rec->true_black_level);
    case AUTO_EXPOSURE_GAIN_LIMIT:
        // Both gain limits are given in tenths and truncated: 12.57 reads as 125. The gains below
        // are in thousandths and rounded.
        return trunc_scaled(RecordDouble(&rec->green_gain_limit), 10);
    case AUTO_EXPOSURE_GLOBAL_GAIN_LIMIT:
        return trunc_scaled(RecordDouble(&rec->global_gain_limit), 10);
    case MINIMUM_GAIN:
        return round_scaled(RecordDouble(&rec->min_gain), 1000);
    case DEFAULT_RELATIVE_RED_GAIN:
        return round_scaled(RecordDouble(&rec->default_red_ratio), 1000);
    case DEFAULT_RELATIVE_BLUE_GAIN:
        return round_scaled(RecordDouble(&rec->default_blue_ratio), 1000);
    case SENSOR_ORIENTATION:
        return ImageFileSensor() ? mi_loadShared(rec->orientation) : misc_getOrientation(rec);
    case BITDEPTH:
        return rec->sensor ? static_cast<int>(rec->sensor->pixel_bits) : 0;
    case ALAW:
        // Only a compress value of 2 counts as A-law, which is also what the setter writes for any
        // non-zero value.
        return mi_loadShared(rec->compress) == 2;
    case GAIN_TABLE_SELECT:
        return mi_loadShared(rec->gain_table_select);
    default:
        return 0;
    }
}

// First link of a chain: states not handled here go to SetPipeStateHand and from there to
// SetRecordStateHand. Only DISPLAY_ZOOM and FILTER change what is reported. Every path returns
// true, even for a state that no link handles.
bool CColorPipe::SetStateHand(TState state, int value, TState *reportState, int *reportValue)
{
    switch (state) {
    case DISPLAY_ZOOM_PERCENT:
        m_nZoomPercent[SubimageZ()] = value;
        break;
    case DISPLAY_ZOOM: {
        // Turns eighths into percent with rounding: a zoom of 3 gives (300 + 4) / 8 = 38, which
        // reads back as 3. The callback is told the percentage, since that is what is stored.
        int percent = saturated((value * 100LL + 4) / 8);
        m_nZoomPercent[SubimageZ()] = percent;
        *reportState = DISPLAY_ZOOM_PERCENT;
        *reportValue = percent;
        break;
    }
    case FILTER:
        // SetFilterValue uses bits 0 to 30 only, so the reported value leaves out the sign bit.
        SetFilterValue(value);
        *reportValue = value & 0x7FFFFFFF;
        break;
    case X_OFFSET:
    case Y_OFFSET: {
        int bit = state == X_OFFSET ? 1 : 2;
        m_nBayerOffset = value ? (m_nBayerOffset.load() | bit) : (m_nBayerOffset.load() & ~bit);
        // With AUTO_OFFSET on, BayerPhaseInForce takes the phase from the record, so the new bit
        // is only kept for when it is switched off.
        if (!m_nState[AUTO_OFFSET].load())
            UpdateFilter();
        break;
    }
    case BYTE_SWAP:
    case REDBLUE_SWAP:
        SetSwap(state, value);
        break;
    case TRUE_BLACK_SCALE:
    case TRUE_BLACK_LEVEL:
        SetTrueBlack(state, value);
        break;
    case WHITE_BALANCE:
        // On a monochrome pipe any non-zero setting is stored as 3; zero stays zero.
        m_nState[WHITE_BALANCE] = value && m_nState[MONOCHROME].load() ? 3 : value;
        m_bNewWhiteBalance = 1;
        break;
    case LENS_CORRECTION_FALLOFF:
        // Sets all four channels to one value. Reading the common state back returns the red
        // channel's word only.
        for (int channel : {0, 1, 3, 2})
            LensCorrectionFalloff(channel, value);
        break;
    case LENS_CORRECTION_FALLOFF_R:
    case LENS_CORRECTION_FALLOFF_G1:
    case LENS_CORRECTION_FALLOFF_G2:
    case LENS_CORRECTION_FALLOFF_B:
        // The channel is searched for rather than computed from the enum, because channel order
        // puts blue at 2 and green2 at 3.
        for (int channel = 0; channel < 4; ++channel)
            if (kFalloffOfChannel[channel] == state)
                LensCorrectionFalloff(channel, value);
        break;
    default:
        return SetPipeStateHand(state, value);
    }
    return true;
}

// Hand-written states kept in the pipe whose setters call something.
bool CColorPipe::SetPipeStateHand(TState state, int value)
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    switch (state) {
    case DEFECT_DETECT_DIRTY:
        m_bDefectDetect = value != 0;
        break;
    case CAPTURE_MODE:
        // Leaving capture also switches best picture off. Going through SetState rather than
        // writing the word gives that state its usual clamping, effect and callback.
        if (value == 0)
            SetState(BEST_PICTURE_MODE, 0);
        m_nState[CAPTURE_MODE] = value;
        break;
    case BEGIN_NOISE_MEASUREMENT:
        m_bNoiseMeasurement = value != 0;
        break;
    case FOCUSER_POSITION:
        // With an autofocus object the state keeps what SetPosition returns, which need not be the
        // position asked for.
        m_nState[FOCUSER_POSITION] = m_pAutoFocus ? m_pAutoFocus->SetPosition(value) : value;
        break;
    case DETECT_MASTER_CLOCK:
        // Detection runs for any value, zero included; the value only decides whether a new master
        // clock is flagged.
        if (rec)
            misc_DetectMasterClock(rec, 0);
        if (value)
            m_bNewMasterClock = 1;
        break;
    case LENS_CORRECTION_AUTO_POLY:
        // One integer carries two settings: the low 16 bits switch the state on or off, the high
        // 16 go to m_nLensAutoPoly2. 0x00030001 stores 1 and 3. The unsigned shift keeps a
        // negative value from spreading its sign into the second part.
        m_nState[LENS_CORRECTION_AUTO_POLY] = (value & 0xFFFF) != 0;
        m_nLensAutoPoly2 = static_cast<int>(static_cast<unsigned>(value) >> 16);
        break;
    case GAMMA:
        // GAMMA is a coarser view of GAMMA_CORRECTION: setting 10 stores 50, and a stored 52 reads
        // back as 10.
        m_nState[GAMMA_CORRECTION] = saturated(value * 5LL);
        NewGammaOrBlack();
        break;
    case INPUT_WIDTH:
    case INPUT_HEIGHT:
    case INPUT_IMAGETYPE:
        SetInputSize(state, value);
        break;
    case RAM_CAPTURE_AUTOSTOP:
        m_nState[RAM_CAPTURE_CYCLE] = value != 0;
        break;
    default:
        return SetRecordStateHand(state, value);
    }
    return true;
}

// The hand-written states that live in the sensor-control record or in the
// weight map and custom matrix.
bool CColorPipe::SetRecordStateHand(TState state, int value)
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    // The weight map, custom matrix and software gain do not live in the record, so they are
    // handled before the check for a missing one.
    if (state >= AWB_WEIGHT_MAP_METHOD && state <= AWB_WEIGHT_MAP_LUMA_HIGH) {
        m_nWeightMap[weight_map_field(state)] = value;
        PushWeightMap();
        return true;
    }
    if (state >= WB_CUSTOM_M00 && state <= WB_CUSTOM_M22) {
        // Relies on the nine states being consecutive, row by row: an element of 5 is row 1,
        // column 2. Values are in hundredths, so 150 becomes 1.5. The matrix is written under
        // m_StateTextLock.
        int element = state - WB_CUSTOM_M00;
        std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
        m_dMatrix[kWbCustomMatrix][element / 3][element % 3] = value / 100.0;
        return true;
    }
    if (state == SOFTWARE_GAIN) {
        // A gain set by hand stops being marked as owned by exposure before the new value, given
        // in thousandths, is stored.
        m_bExposureOwnsSoftwareGain = false;
        m_dSoftwareGain = value / 1000.0;
        return true;
    }
    // Without a record the set is dropped, yet it still counts as handled.
    if (!rec)
        return true;
    switch (state) {
    case AUTO_EXPOSURE_GAIN_LIMIT:
        SetRecordDouble(&rec->green_gain_limit, value / 10.0);
        break;
    case AUTO_EXPOSURE_GLOBAL_GAIN_LIMIT:
        SetRecordDouble(&rec->global_gain_limit, value / 10.0);
        break;
    case MINIMUM_GAIN: {
        double step = RecordDouble(&rec->gain_step);
        // The request in thousandths is rounded to a whole number of gain steps. With a step of
        // 0.125, a value of 1300 is 10.4 steps, becomes 10 and is stored as 1.25, so the state
        // reads back as 1250.
        double gain = value / 1000.0;
        // Without a gain step there is nothing to snap to.
        SetRecordDouble(&rec->min_gain, step > 0 ? step * std::floor(gain / step + 0.5) : gain);
        break;
    }
    case DEFAULT_RELATIVE_RED_GAIN:
        SetRecordDouble(&rec->default_red_ratio, value / 1000.0);
        break;
    case DEFAULT_RELATIVE_BLUE_GAIN:
        SetRecordDouble(&rec->default_blue_ratio, value / 1000.0);
        break;
    case ALAW:
        mi_storeShared(rec->compress, value ? 2 : 0);
        break;
    case GAIN_TABLE_SELECT:
        misc_gainTableSelect(rec, value);
        break;
    case GAIN_TABLE_RESET:
        misc_gainTableReset(rec, value);
        break;
    case GLOBAL_GAIN_TABLE_SELECT:
        misc_globalGainTableSelect(rec, value);
        break;
    case GLOBAL_GAIN_TABLE_RESET:
        misc_globalGainTableReset(rec, value);
        break;
    case STILL_SCREEN_CAPTURE:
        // The sense is inverted: a value of 0 stores 1 in sensor_still_mode, and any other value
        // stores 0.
        mi_storeShared(rec->sensor_still_mode, value == 0);
        break;
    default:
        break;
    }
    return true;
}

void CColorPipe::SetSwap(TState state, int value)
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    if (!rec)
        return;
    // The alternate fields belong to subimage 1 and are followed by UpdatePvContext; the main
    // fields are followed by NewYcbcr instead.
    if (SubimageZ() == 1) {
        mi_storeShared(state == BYTE_SWAP ? rec->alt_byte_swap : rec->alt_redblue_swap, value);
        UpdatePvContext(nullptr);
        return;
    }
    mi_storeShared(state == BYTE_SWAP ? rec->byte_swap : rec->redblue_swap, value);
    NewYcbcr(nullptr, false);
}

// Changing the scale also rescales the level, so the ratio that ActiveTrueBlack works from is kept
// up to integer truncation: level 42 at scale 1024 becomes 168 at scale 4096.
void CColorPipe::SetTrueBlack(TState state, int value)
{
    if (state == TRUE_BLACK_SCALE) {
        // The old scale has to be read before the new one is stored below. Reading through
        // GetState picks the record's numbers when TRUE_BLACK_ENABLE is 2.
        long long oldScale = GetState(TRUE_BLACK_SCALE);
        // A scale of 0 gives no ratio to rescale by: the level stays.
        if (oldScale != 0)
            m_nState[TRUE_BLACK_LEVEL] = saturated(GetState(TRUE_BLACK_LEVEL) * static_cast<long long>(value) / oldScale);
    }
    m_nState[state] = value;
    if (ImageFileSensor())
        mi_storeShared(state == TRUE_BLACK_SCALE ? m_pSensorControl->true_black_scale
                                                       : m_pSensorControl->true_black_level, value);
}

// Width and height are capped at the sensor's size: 2000 on a sensor 1280 wide is stored as 1280.
// There is no lower limit, the image type is stored as given, and without a sensor nothing is
// capped.
void CColorPipe::SetInputSize(TState state, int value)
{
    const _mi_sensor_t *s = m_pSensorControl ? m_pSensorControl->sensor : nullptr;
    int stored = value;
    if (s && state == INPUT_WIDTH && stored > static_cast<int>(s->width))
        stored = static_cast<int>(s->width);
    if (s && state == INPUT_HEIGHT && stored > static_cast<int>(s->height))
        stored = static_cast<int>(s->height);
    m_nState[state] = stored;
    // Filter, exposure, defect detection and focus window are all flagged, even when the stored
    // value did not change.
    m_bNewFilter = 1;
    m_bNewExposure = 1;
    m_bDefectDetect = 1;
    m_bNewFocusWindow = 1;
}

// The index is kept per source type, so FILTER can read differently after the input type changes.
// A type outside the array reads as 0.
int CColorPipe::FilterIndexValue() const
{
    int type = FilterSourceType(m_nState[INPUT_IMAGETYPE].load());
    return type >= 0 && type < FILTER_SOURCE_TYPES ? m_nFilterIndex[type].load() : 0;
}

void CColorPipe::SetFilterValue(int value)
{
    // Bits 16 to 30 carry the source type and the low 16 bits the filter index: 0x00020005 sets
    // index 5 for type 2. A type past the array is capped to its last entry, and type 0 means the
    // type of the current input.
    int type = (value >> 16) & 0x7FFF;
    if (type > FILTER_SOURCE_TYPES - 1)
        type = FILTER_SOURCE_TYPES - 1;
    if (type == 0)
        type = FilterSourceType(m_nState[INPUT_IMAGETYPE].load());
    if (type >= 0 && type < FILTER_SOURCE_TYPES)
        m_nFilterIndex[type] = value & 0xFFFF;
    m_bNewFilter = 1;
}

void CColorPipe::SetCfaPattern(int value)
{
    // Pattern 0 is monochrome, and 1 to 6 are colour. Only pattern 2 can turn the paired flag on,
    // and only if a camera is present and misc_progressive returns non-zero. Other values leave
    // both settings alone.
    if (value == 0) {
        // The word is written directly, so the MONOCHROME effect, which itself sets CFA_PATTERN to
        // 0, does not run.
        m_nState[MONOCHROME] = 1;
    } else if (value == 2) {
        m_nState[MONOCHROME] = 0;
        m_bPairedBayer = Camera() && misc_progressive(Camera()) != 0;
    } else if (value == 1 || (value >= 3 && value <= 6)) {
        m_nState[MONOCHROME] = 0;
        m_bPairedBayer = 0;
    }
    m_bNewFilter = 1;
    m_bNewWhiteBalance = 1;
    UpdateFilter();
}

void CColorPipe::SetMasterClock(int value)
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    if (!rec)
        return;
    // The state's value is divided by this ratio to get the record's pixel clock: 48000000 with a
    // ratio of 2 stores 24000000. A ratio of 0 leaves the old clock in place, but the steps after
    // it still run.
    double ratio = misc_getArrayPixclkRatio(rec);
    if (ratio != 0)
        mi_storeShared(rec->pixel_clock, saturated(value / ratio));
    // Called after the store, so that this and the trigger width call both get a record that
    // already holds the new pixel clock.
    misc_getInputclkSpeed(rec);
    m_bNewMasterClock = 1;
    misc_triggerWidthControl(rec);
}

// What a state does after its value is stored.
// Both zone states give the engine the inner zone: the outer zone only keeps
// the engine's outer zone from lying inside the inner one.
void CColorPipe::SetExposureZones(TState state)
{
    CAExposure *ae = m_pAExposure;
    if (!ae)
        return;
    // States are in hundredths, the engine's zones are fractions: 30 becomes 0.30. If the engine's
    // outer zone was 0.25 when the inner state is set, it is raised to 0.30 as well.
    double inner = m_nState[AUTO_EXPOSURE_INNER_ZONE] / 100.0;
    if (state == AUTO_EXPOSURE_INNER_ZONE) {
        ae->m_dInnerZone = inner;
        ae->m_dOuterZone = std::max(ae->m_dOuterZone, inner);
    } else {
        ae->m_dOuterZone = inner;
        ae->m_dInnerZone = std::min(ae->m_dInnerZone, inner);
    }
}

// m_FilterLock is held for the whole effect, including RefreshEffect and the handlers it passes
// states on to. It is recursive, so a callee on the same thread may take it again.
void CColorPipe::StateEffect(TState state, int value)
{
    std::lock_guard<std::recursive_mutex> filterLock(m_FilterLock);
    _mi_sensorControl_t *rec = m_pSensorControl;
    mip_ip_context *bayer = BayerContext();
    switch (state) {
    case MASTER_CLOCK:
        SetMasterClock(value);
        break;
    case ALLOW_UPDATE_SENSOR_FPS:
        // Works one way: allowing the update also switches it on, while disallowing leaves
        // UPDATE_SENSOR_FPS as it was.
        if (value)
            m_nState[UPDATE_SENSOR_FPS] = 1;
        break;
    case AUTO_OFFSET:
    case TAVU_NR_ENABLE:
    case TAVU_NR_NOISE_MODEL_COEF:
    case TAVU_PREWB_AUTOGAIN:
    case TAVU_TM_ENABLE_LTM:
        UpdateFilter();
        break;
    case CFA_PATTERN:
        SetCfaPattern(value);
        break;
    case AUTO_EXPOSURE_INNER_ZONE:
    case AUTO_EXPOSURE_OUTER_ZONE:
        SetExposureZones(state);
        break;
    case RGBC_BIWINDOW:
        if (bayer)
            bayer->clearWindowMode = value;
        break;
    case MONOCHROME:
        // Turning monochrome on forces CFA pattern 0 and clears the paired flag. Turning it off
        // does not bring the earlier pattern back.
        if (value) {
            m_nState[CFA_PATTERN] = 0;
            m_bPairedBayer = 0;
        }
        m_bNewFilter = 1;
        m_bNewWhiteBalance = 1;
        break;
    case BAYER_QUADRANT:
    case COLOR_CORRECTION:
    case SUBIMAGE_MERGE:
    case SUBIMAGE:
        m_bNewFilter = 1;
        break;
    case LUMA_LO:
    case LUMA_HI:
        // rec needs no null check of its own, because ImageFileSensor has already tested it.
        if (ImageFileSensor())
            mi_storeShared(state == LUMA_LO ? rec->luma_clip_lo : rec->luma_clip_hi, value);
        break;
    case UNSWIZZLE_MODE:
        // The mode is on for positive values other than 2: 1 and 3 switch it on; 0, 2 and negative
        // values switch it off.
        if (Camera())
            mi_setMode(Camera(), MI_UNSWIZZLE_MODE, value > 0 && value != 2);
        break;
    default:
        RefreshEffect(state, value, bayer);
        break;
    }
}

// Effects that refresh a stage's parameters or raise a rebuild flag.
void CColorPipe::RefreshEffect(TState state, int value, mip_ip_context *bayer)
{
    // Takes the states StateEffect does not handle and passes its own leftovers to CorrectorEffect
    // or DefectEffect. The record and the Bayer context may both be null, so each use tests for
    // that.
    _mi_sensorControl_t *rec = m_pSensorControl;
    switch (state) {
    case GAMMA_CORRECTION:
    case BLACK_CORRECT:
    case CONTRAST:
        NewGammaOrBlack();
        break;
    case SATURATION:
    case AUTO_EXPOSURE_FADE_SATURATION:
        NewSaturation();
        break;
    case APERTURE:
    case AUTO_EXPOSURE_FADE_APERTURE:
        NewAperture();
        break;
    case AUTO_EXPOSURE_TARGET:
    case AUTO_EXPOSURE_FADE_TARGET:
        NewAeTarget(false);
        break;
    case APERTURE_ENABLE:
    case BLACK_CCM_KILL_ENABLE:
        if (bayer)
            (state == APERTURE_ENABLE ? bayer->apertureEnable : bayer->blackKillEnable) = value != 0;
        break;
    case BLACK_CCM_KILL_A:
    case BLACK_CCM_KILL_B:
    case BLACK_CCM_KILL_C:
        if (bayer)
            bayer->blackKill[state - BLACK_CCM_KILL_A] = value;
        break;
    case AUTO_EXPOSURE:
        m_bNewExposure = 1;
        break;
    case AUTO_EXPOSURE_SOFTWARE_GAIN_LIMIT:
        // The state is in tenths: 25 gives a limit of 2.5.
        m_dSoftGainLimit = value / 10.0;
        break;
    case TRIGGER_WIDTH:
        if (rec)
            misc_triggerWidthControl(rec);
        break;
    case WB_MANUAL_POSITION:
    case WB_MANUAL_REDGREEN:
    case WB_MANUAL_BLUEGREEN:
        UpdateWBManual();
        break;
    case RELATIVE_RED_GAIN:
    // Ratios are in thousandths, so 1250 is stored as 1.25. The gain push counter is set even
    // without a record, but not while m_bRatioUpdate is on.
    case RELATIVE_BLUE_GAIN:
        if (rec)
            SetRecordDouble(state == RELATIVE_RED_GAIN ? &rec->red_ratio : &rec->blue_ratio, value / 1000.0);
        if (!m_bRatioUpdate.load())
            m_nGainPush = 4;
        break;
    case LENS_SIM_SENSOR:
    case LENS_SIM_SENSOR_REV:
        UpdateLCSim();
        break;
    case WB_SPEED:
    case WB_APPLY_GAINS_TO_CCM:
    case WB_INTERPOLATE_SATURATION:
    case WB_NORMALIZE_MATRIX:
    case WB_ZONE_OVERLAY:
        CorrectorEffect(state, value);
        break;
    default:
        DefectEffect(state, value);
        break;
    }
}

void CColorPipe::DefectEffect(TState state, int value)
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    switch (state) {
    case DEFECT_ENABLE:
        // No defect corrector holds a defect list yet: detect again.
        m_bDefectDetect = 1;
        break;
    case DEFECT_MAX:
        m_bDefectDetect = 1;
        break;
    case DEFECT_AUTO_DEFECT_CORRECTION:
        // Assigns the flag rather than only raising it, so switching automatic correction off also
        // cancels a detection still waiting. The two cases above can only request one.
        m_bDefectDetect = value != 0;
        break;
    case KALNOR_REV12_GHR_WORKAROUND:
        if (rec)
            mi_storeShared(rec->ghr_workaround, value);
        break;
    case AUTO_FOCUS:
        if (m_pAutoFocus)
            m_pAutoFocus->SetMotionTriggered(value);
        break;
    case AUTO_FOCUS_WINDOW_SIZE:
        m_bNewFocusWindow = 1;
        break;
    case INTERLACED_IMAGE:
        if (Camera())
            mi_setMode(Camera(), MI_RX_INTERLACED, value != 0);
        break;
    // End of the chain: an effect state that no handler names has no effect beyond being stored
    // and reported.
    default:
        break;
    }
}
