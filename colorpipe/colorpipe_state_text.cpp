// The text interface of the state store: one number, integer arrays,
// matrices, gain pairs, the weight map, lens curves and plain strings.
#include "colorpipe.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_numtext.h"
#include "imageproc/mipcontext.h"
#include "imageproc/mipfilters.h"
#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_regcontrol.h"

#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The curve states run without a gap, sixteen lenses of one colour and then the next colour, so
// the offset from the first state gives the lens as offset % 16 and the colour block as offset /
// 16.
constexpr int kLensCurveFirst = LENS_CURVE_RED;
constexpr int kLensCurveLast = LENS_15_CURVE_BLUE;
// The text shows cells 1 to 32 of m_nWeightMap. The array holds more than that, and cell 0 is left
// out on both reading and writing.
constexpr int kWeightMapCells = 32;
constexpr int kMaxDoubles = 10;
// Lens-corrector channel of each block of sixteen curve states.
constexpr int kCurveChannel[4] = {0, 1, 3, 2};

// A single-precision state keeps what a float can hold of the number given.
float as_float(double value)
{
    // Converting a double beyond float's range is undefined in C++, so 1e39 becomes FLT_MAX before
    // the cast. NaN fails both comparisons and passes through the cast as NaN.
    if (value > FLT_MAX)
        return FLT_MAX;
    if (value < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(value);
}

// Gives the row of m_dMatrix for a matrix state and -1 for others, which the parse and format
// functions use as their test. Rows 0 and 1 must match the corrector's matrices 0 and 1, because
// UpdateColorCorrector fills them by index.
int matrix_index(TState state)
{
    switch (state) {
    case AWB_INCANDESCENT:
        return 0;
    case AWB_SUN:
        return 1;
    case WB_CUSTOM:
        return 2;
    case WB_CUSTOM_XENON:
        return 3;
    case WB_CUSTOM_LED:
        return 4;
    default:
        return -1;
    }
}

// Reads numbers one after the other until one does not parse; the entries
// after it keep their values. Answers how many were read.
template <typename T> int scan_numbers(const char *text, const char *format, int count, T *values)
{
    // Null text counts as empty, so nothing is read and every entry keeps its value.
    const char *p = text ? text : "";
    int done = 0;
    for (; done < count; ++done) {
        T value{};
        int used = 0;
        // The format needs one conversion that fits T, followed by %n. The %n is not counted in
        // the result, so 1 means success, and it tells how far to move on. With "5 -7 x" the steps
        // are 1 and 3 characters, then x stops the scan and the answer is 2.
        if (mi_sscanf(p, format, &value, &used) != 1)
            break;
        values[done] = value;
        p += used;
    }
    return done;
}

} // namespace

int GetStateLenSeqNumber(TState state)
{
    // An offset of 18 from the first curve state gives 18 % 16 = 2, lens 2 of the second colour. A
    // state outside the curves gives 0.
    return state >= kLensCurveFirst && state <= kLensCurveLast ? (state - kLensCurveFirst) % 16 : 0;
}

int CColorPipe::GetLenSeqNumberFromState(TState state) const
{
    // Only an array imager has curves per lens. For another camera, or none, every curve state
    // falls on lens 0.
    _mi_camera_t *cam = Camera();
    return cam && mi_IsArrayImager(cam) ? GetStateLenSeqNumber(state) : 0;
}

const char *CColorPipe::Buffer(const char *format, ...)
{
    // The object has one text buffer, so a returned pointer shows the next call's text once that
    // call is made. A caller that needs the text longer copies it while holding this lock, as
    // GetStateDoubles does. The lock is recursive because most callers already have it.
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    va_list args;
    va_start(args, format);
    mi_vsnprintf(m_szStateText, sizeof m_szStateText, format, args);
    va_end(args);
    return m_szStateText;
}

const char *CColorPipe::GetDoubleString(double value)
{
    // %g keeps six significant digits, so 1234567 reads as 1.23457e+06 and a value set back from
    // its own text may differ slightly.
    return Buffer("%g", value);
}

void CColorPipe::SetDoubleString(const char *text, double *value)
{
    *value = 0;
    // Null or unreadable text gives 0, unlike the array setters below, which keep the old entries.
    if (text && mi_sscanf(text, "%lf", value) != 1)
        *value = 0;
}

const char *CColorPipe::GetIntArrayStateString(int count, const int *values)
{
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    std::string text;
    // Each number is followed by a space, so 1, 2, 3 become "1 2 3 " and a count of 0 gives empty
    // text. The scan skips spaces, so the text can be set back as it is.
    for (int i = 0; i < count; ++i)
        text += std::to_string(values[i]) + " ";
    return Buffer("%s", text.c_str());
}

void CColorPipe::SetIntArrayStateString(const char *text, int count, int *values)
{
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    // Short text changes only the leading entries: "10 20" with a count of 8 sets entries 0 and 1.
    scan_numbers(text, "%d%n", count, values);
}

const char *CColorPipe::GetMatrixStateString(const double (*m)[3])
{
    return Buffer("%g %g %g %g %g %g %g %g %g", m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1],
                  m[2][2]);
}

void CColorPipe::SetMatrixStateString(const char *text, double (*matrix)[3])
{
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    // The matrix is filled as nine doubles in a row, the order in which GetMatrixStateString
    // writes them, so the sixth number lands in [1][2].
    scan_numbers(text, "%lf%n", 9, &matrix[0][0]);
}

const char *CColorPipe::GetMatrixFloat9StateString(const float *m)
{
    return Buffer("%g %g %g %g %g %g %g %g %g", m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
}

void CColorPipe::SetMatrixFloat9StateString(const char *text, float *matrix)
{
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    // The format is %f here and not %lf because the scan stores through a float pointer. On the
    // way out %g serves both, since a float argument is passed as a double.
    scan_numbers(text, "%f%n", 9, matrix);
}

const char *CColorPipe::GetGainStateString(const double *gains)
{
    // Red comes first and blue second, as UpdateColorCorrector stores them.
    return Buffer("%g %g", gains[0], gains[1]);
}

void CColorPipe::SetGainStateString(const char *text, double *gains)
{
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    scan_numbers(text, "%lf%n", 2, gains);
}

const char *CColorPipe::GetWbWeightMapStateString()
{
    std::string text;
    for (int i = 1; i <= kWeightMapCells; ++i)
        text += " " + std::to_string(m_nWeightMap[i].load());
    return Buffer("%s", text.c_str());
}

void CColorPipe::SetWbWeightMapStateString(const char *text)
{
    int cells[kWeightMapCells];
    // The numbers go to a local array first because the cells are atomics, which the scan cannot
    // write to. By scanf's rules %i also takes hexadecimal and octal, so "0x10" is 16 and "010" is
    // 8. Cells beyond the last number read keep their weights.
    int read = scan_numbers(text, "%i%n", kWeightMapCells, cells);
    for (int i = 0; i < read; ++i)
        m_nWeightMap[1 + i] = cells[i];
    PushWeightMap();
}

const char *CColorPipe::GetStateStr(TState state)
{
    if (!IsTableState(state))
        return "";
    const TStateInfo &info = g_StateInfo[state];
    // A write-only state answers empty text, just as an unknown one does, so the caller cannot
    // tell the two apart.
    if (info.flags & SF_WO)
        return "";
    switch (info.kind) {
    case SK_TDBL:
    case SK_TFLOAT:
        return GetDoubleString(m_dState[state].load());
    case SK_TEXT:
        return FormatTextState(state);
    case SK_STRING: {
        std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
        // The pointer leads into the stored string itself and not into a copy, so it is good only
        // until that state is set again.
        return state == VIDCAP_FILE ? m_strVidCapFile.c_str() : m_strNir[state - NIR_WB_CUSTOM].c_str();
    }
    default:
        return "";
    }
}

void CColorPipe::SetStateStr(TState state, const char *text)
{
    // A state outside the table has no store, but the callback still hears of the set.
    if (!IsTableState(state)) {
        FireState(state, 0);
        return;
    }
    if (state == OBSOLETE_STATE)
        return;
    const TStateInfo &info = g_StateInfo[state];
    // A read-only state skips the store and still goes on to the notification at the end.
    if (!(info.flags & SF_RO)) {
        switch (info.kind) {
        case SK_TDBL:
        case SK_TFLOAT: {
            double value;
            SetDoubleString(text, &value);
            // The range is cut before storing, so a single-precision state given 1e39 holds
            // FLT_MAX, while a double state keeps the number as given.
            m_dState[state] = info.kind == SK_TFLOAT ? as_float(value) : value;
            StateTextEffect(state);
            break;
        }
        case SK_TEXT:
            // The effect follows only when the parser answers true. True means that the state was
            // handled here, not that any number was read, so empty text for a matrix changes
            // nothing and still runs the effect.
            if (ParseTextState(state, text))
                StateTextEffect(state);
            break;
        case SK_STRING:
            SetStringState(state, text);
            break;
        // Of the hand-written states only the filter takes text. A name that is not found leaves
        // the current filter in place.
        case SK_HAND:
            if (state == FILTER)
                SetFilterByName(text);
            break;
        default:
            break;
        }
    }
    // The notification carries 0 and not the new value, so a listener has to read the state back.
    // Only text kinds marked silent are left out; text that could not be parsed is still
    // announced.
    if (!(IsTextStateKind(info.kind) && (info.flags & SF_SILENT)))
        FireState(state, 0);
}

bool CColorPipe::ParseTextState(TState state, const char *text)
{
    // The lock covers the whole parse, so FormatTextState cannot see half a matrix. It is released
    // before SetStateStr calls StateTextEffect, which takes the filter lock.
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    if (matrix_index(state) >= 0) {
        SetMatrixStateString(text, m_dMatrix[matrix_index(state)]);
        return true;
    }
    if (state >= kLensCurveFirst && state <= kLensCurveLast)
        return SetLensCurve(state, text);
    switch (state) {
    case HDR_AE_LUMA_TARGET:
        SetIntArrayStateString(text, 8, m_nHdrLumaTarget);
        return true;
    case AWB_INCANDESCENT_GAIN:
    case AWB_SUN_GAIN:
        // The state's offset is the row, so the two gain states must stay adjacent and in the
        // order of the matrix rows.
        SetGainStateString(text, m_dAwbGain[state - AWB_INCANDESCENT_GAIN]);
        return true;
    case AWB_WEIGHT_MAP:
        SetWbWeightMapStateString(text);
        return true;
    case OPTICAL_BLACK_LEVEL_RECT:
    case ACTIVE_AREA_RECT:
        return SetRectText(state, text);
    case TAVU_MATRIX:
        SetMatrixFloat9StateString(text, m_fTavuMatrix);
        return true;
    case GAIN_TABLE:
    case GLOBAL_GAIN_TABLE:
        return SetGainTableText(state, text);
    default:
        return ParseNoiseText(state, text);
    }
}

// The noise remover's composite parameters.
bool CColorPipe::ParseNoiseText(TState state, const char *text)
{
    switch (state) {
    case ORLESK23:
        scan_numbers(text, "%i%n", 3, m_nOrlesk23);
        return true;
    case ORLESK24:
        // These are hexadecimal with or without a prefix: "ff 10" stores 255 and 16, and
        // FormatNoiseText writes them back in the same form.
        scan_numbers(text, "%x%n", 2, m_nOrlesk24);
        return true;
    case ORLESK25:
        scan_numbers(text, "%x%n", 2, m_nOrlesk25);
        return true;
    case BLACK_BALANCE:
        scan_numbers(text, "%i%n", 4, m_nBlackBalance);
        return true;
    case ORLESK20: {
        // The array starts in the two-number form, the outer weights followed by 0, so text with
        // one number keeps the other outer weight. "0.2 0.3" gives 0.2, 0.5, 0.3. Three numbers
        // are taken as they stand only when the third is not 0; otherwise the first two count as
        // the outer weights.
        double w[3] = {m_dPointWeights[0], m_dPointWeights[2], 0};
        int read = scan_numbers(text, "%lf%n", 3, w);
        if (read == 3 && w[2] != 0) {
            m_dPointWeights[0] = w[0];
            m_dPointWeights[1] = w[1];
            m_dPointWeights[2] = w[2];
        } else {
            // The usual two-number form: the middle weight makes up the sum.
            m_dPointWeights[0] = w[0];
            m_dPointWeights[2] = w[1];
            m_dPointWeights[1] = 1 - w[0] - w[1];
        }
        return true;
    }
    case ORLESK19:
        scan_numbers(text, "%lf%n", 2, m_dPointMix);
        return true;
    default:
        return false;
    }
}

bool CColorPipe::SetRectText(TState state, const char *text)
{
    if (!m_pSensorControl)
        return false;
    // The record holds both rectangles in one array: words 0 to 3 are the optical black area and
    // words 4 to 7 the active area.
    mi_shared_t<int32_t> *words = m_pSensorControl->array_words + (state == ACTIVE_AREA_RECT ? 4 : 0);
    int values[4];
    // The current words are loaded first so that short text such as "8 16" changes two of them and
    // writes the other two back unchanged.
    for (int i = 0; i < 4; ++i)
        values[i] = mi_loadShared(words[i]);
    scan_numbers(text, "%d%n", 4, values);
    for (int i = 0; i < 4; ++i)
        mi_storeShared(words[i], values[i]);
    return true;
}

const char *CColorPipe::FormatTextState(TState state)
{
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    if (matrix_index(state) >= 0)
        return GetMatrixStateString(m_dMatrix[matrix_index(state)]);
    if (state >= kLensCurveFirst && state <= kLensCurveLast)
        return GetLensCurve(state);
    // These values come from the sensor record and can only be read here: ParseTextState has no
    // case for them and answers false.
    if (state >= HW_GAIN && state <= HW_EXPOSURE_TIME)
        return HardwareValueString(state);
    switch (state) {
    case HDR_AE_LUMA_TARGET:
        return GetIntArrayStateString(8, m_nHdrLumaTarget);
    case AWB_INCANDESCENT_GAIN:
    case AWB_SUN_GAIN:
        return GetGainStateString(m_dAwbGain[state - AWB_INCANDESCENT_GAIN]);
    case AWB_WEIGHT_MAP:
        return GetWbWeightMapStateString();
    case OPTICAL_BLACK_LEVEL_RECT:
    case ACTIVE_AREA_RECT: {
        if (!m_pSensorControl)
            return "";
        mi_shared_t<int32_t> *words = m_pSensorControl->array_words + (state == ACTIVE_AREA_RECT ? 4 : 0);
        int values[4];
        for (int i = 0; i < 4; ++i)
            values[i] = mi_loadShared(words[i]);
        return GetIntArrayStateString(4, values);
    }
    case TAVU_MATRIX:
        return GetMatrixFloat9StateString(m_fTavuMatrix);
    case NOISE_MEASUREMENT_RESULTS:
        return NoiseResultsString();
    default:
        // The gain table states also end up here and read as empty text, because the tables can be
        // set but are not read back.
        return FormatNoiseText(state);
    }
}

const char *CColorPipe::FormatNoiseText(TState state)
{
    switch (state) {
    case ORLESK23:
        return Buffer("%d %d %d", m_nOrlesk23[0], m_nOrlesk23[1], m_nOrlesk23[2]);
    case ORLESK24:
        return Buffer("%x %x", m_nOrlesk24[0], m_nOrlesk24[1]);
    case ORLESK25:
        return Buffer("%x %x", m_nOrlesk25[0], m_nOrlesk25[1]);
    case BLACK_BALANCE:
        return Buffer("%d %d %d %d", m_nBlackBalance[0], m_nBlackBalance[1], m_nBlackBalance[2], m_nBlackBalance[3]);
    case ORLESK20:
        // The middle weight is left out, so 0.2, 0.5, 0.3 reads "0.2 0.3". Setting that text again
        // makes the middle up to a sum of 1, which restores three weights only if they summed to 1
        // before.
        return Buffer("%g %g", m_dPointWeights[0], m_dPointWeights[2]);
    case ORLESK19:
        return Buffer("%g %g", m_dPointMix[0], m_dPointMix[1]);
    default:
        return "";
    }
}

const char *CColorPipe::HardwareValueString(TState state)
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    if (!rec)
        return "0.0";
    const mi_shared_t<double> *field = nullptr;
    switch (state) {
    case HW_GLOBAL_GAIN:
        field = &rec->global_gain;
        break;
    case HW_RED_GAIN:
        field = &rec->red_gain;
        break;
    case HW_GREEN2_GAIN:
        field = &rec->green2_gain;
        break;
    case HW_BLUE_GAIN:
        field = &rec->blue_gain;
        break;
    case HW_EXPOSURE_TIME:
        field = &rec->exposure;
        break;
    default: // "HW Gain" is the green1 gain
        field = &rec->green1_gain;
        break;
    }
    return Buffer("%g", RecordDouble(field));
}

const char *CColorPipe::NoiseResultsString()
{
    // A first call without a buffer asks for the length; the extra byte in the sizes below is for
    // the closing zero.
    int needed = NoiseMeasurementResults(nullptr, 0);
    if (needed < 0)
        needed = 0;
    if (m_nNoiseResultsSize < needed + 1) {
        delete[] m_pNoiseResults;
        // Doubling saves a new allocation each time the results grow a little: 100 characters get
        // 200 bytes, and no results get 1. A new buffer ends the life of the pointer answered
        // before.
        m_nNoiseResultsSize = 2 * needed > needed + 1 ? 2 * needed : needed + 1;
        m_pNoiseResults = new char[m_nNoiseResultsSize];
    }
    // The buffer is emptied first so that old results do not show if the second call writes
    // nothing.
    m_pNoiseResults[0] = 0;
    NoiseMeasurementResults(m_pNoiseResults, m_nNoiseResultsSize);
    return m_pNoiseResults;
}

bool CColorPipe::SetGainTableText(TState state, const char *text)
{
    double gain = 0;
    int code = 0;
    // Both numbers are required, unlike in the array states: "2.5" alone sets nothing, while "2.5
    // 0x10" sets code 16 for gain 2.5.
    if (!m_pSensorControl || !text || mi_sscanf(text, "%lf%i", &gain, &code) != 2)
        return false;
    if (state == GAIN_TABLE)
        misc_gainTableSet(m_pSensorControl, gain, code);
    else
        misc_globalGainTableSet(m_pSensorControl, gain, code);
    return false;
}

bool CColorPipe::SetStringState(TState state, const char *text)
{
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    (state == VIDCAP_FILE ? m_strVidCapFile : m_strNir[state - NIR_WB_CUSTOM]) = text ? text : "";
    return true;
}

bool CColorPipe::SetLensCurve(TState state, const char *text)
{
    int lens = GetLenSeqNumberFromState(state);
    // The third and fourth colour blocks swap places in the corrector: offset 35 is lens 3 of
    // block 2, which is channel 3.
    int channel = kCurveChannel[(state - kLensCurveFirst) / 16];
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    // A longer curve is cut: the corrector's texts never come near this size.
    snprintf(m_szLensCurve[lens][channel], sizeof m_szLensCurve[lens][channel], "%s", text ? text : "");
    // The flag goes up after the text is in place, because Update clears it and then has the curve
    // applied.
    m_bNewLensCurve[lens][channel] = 1;
    return true;
}

const char *CColorPipe::GetLensCurve(TState)
{
    // The corrector answers its current coefficients; without one there are none.
    return "";
}

std::string CColorPipe::LensCurveText(int lens, int channel) const
{
    if (lens < 0 || lens > 15 || channel < 0 || channel > 3)
        return "";
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    // The answer is a copy made while the lock is held, so the caller can use it while another
    // thread sets the curve.
    return m_szLensCurve[lens][channel];
}

void CColorPipe::GetPointDenoiseWeights(double *weights) const
{
    // Copying under the lock gives three weights from the same set, never a new outer weight with
    // an old middle one.
    std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
    for (int i = 0; i < 3; ++i)
        weights[i] = m_dPointWeights[i];
}

// The names the display filter lists for the input's source type, taken
// from the filter tables themselves: the display thread may be rebuilding
// its own filter while another thread sets the state.
bool CColorPipe::SetFilterByName(const char *text)
{
    const int type = FilterSourceType(m_nState[INPUT_IMAGETYPE].load());
    if (!text || type < 0 || type >= FILTER_SOURCE_TYPES)
        return false;
    std::vector<mi_filter_t> list(MI_MAX_FILTERS);
    int count = 0;
    mi_GetFilters(list.data(), &count, static_cast<mi_image_types>(type), m_nState[CFA_PATTERN].load(), nullptr);
    // The position in the list is the filter index, so the list must be asked for with the same
    // source type and colour pattern as the filter is built with. Case is ignored and the first
    // match wins.
    for (int i = 0; i < count; ++i)
        if (!osal_stricmp(list[i].name, text)) {
            // The index is stored before the flag, so an update that sees the flag finds the new
            // index.
            m_nFilterIndex[type] = i;
            m_bNewFilter = 1;
            return true;
        }
    return false;
}

void CColorPipe::StateTextEffect(TState state)
{
    // The lock keeps BuildFilter from deleting the filter while its context is looked up and
    // written.
    std::lock_guard<std::recursive_mutex> filterLock(m_FilterLock);
    mip_ip_context *bayer = BayerContext();
    switch (state) {
    case AWB_INCANDESCENT:
    case AWB_SUN:
        UpdateAwbMatrix(state - AWB_INCANDESCENT);
        break;
    case AWB_INCANDESCENT_GAIN:
    case AWB_SUN_GAIN:
        UpdateAwbGain(state - AWB_INCANDESCENT_GAIN);
        break;
    case WB_CUSTOM:
        UpdateCustomMatrix();
        break;
    case RGBC_SIGMA_S:
    case RGBC_SIGMA_I:
    case RGBC_SMOOTH_TH:
        // Without a Bayer filter there is no context to write to, and the value stays in m_dState
        // alone.
        if (bayer)
            (state == RGBC_SIGMA_S   ? bayer->spatialSigma
             : state == RGBC_SIGMA_I ? bayer->intensitySigma
                                     : bayer->smoothThreshold) = m_dState[state].load();
        break;
    case TAVU_MATRIX:
    case TAVU_PREWB_GB:
    case TAVU_PREWB_GR:
    case TAVU_TM_PEAK_PERCENT:
    case TAVU_TM_SHARP_S:
        UpdateFilter();
        break;
    default:
        break;
    }
}

void CColorPipe::GetStateDoubles(TState state, int count, double *values)
{
    if (count < 1 || !values)
        return;
    // All outputs are cleared first, so the caller gets zeros where the text is short or holds no
    // number, and also when more than ten values are asked for.
    for (int i = 0; i < count; ++i)
        values[i] = 0;
    if (count > kMaxDoubles)
        return;
    std::string text;
    {
        // The lock is held from the read to the copy because the text may sit in the shared
        // buffer, which another thread could overwrite in between.
        std::lock_guard<std::recursive_mutex> lock(m_StateTextLock);
        text = GetStateStr(state);
    }
    double numbers[kMaxDoubles] = {};
    int read = scan_numbers(text.c_str(), "%lf%n", kMaxDoubles, numbers);
    for (int i = 0; i < count && i < read; ++i)
        values[i] = numbers[i];
}

void CColorPipe::SetStateDoubles(TState state, int count, const double *values)
{
    if (count < 1 || count > kMaxDoubles || !values)
        return;
    // A %g number takes at most 13 characters, as in -1.23457e-308, so ten of them with spaces
    // need about 140 of the 320 bytes. Raising kMaxDoubles has to keep this in proportion.
    char text[320];
    int used = 0;
    for (int i = 0; i < count && used < static_cast<int>(sizeof text); ++i)
        used += mi_snprintf(text + used, sizeof text - used, i ? " %g" : "%g", values[i]);
    SetStateStr(state, text);
}
