// Commands that reach beyond the sensor's registers: colour-pipeline states
// (with the hardware gain and exposure states programmed into the sensor),
// program options handed to the host, and the camera's expected frame.
#include "inifile.h"
#include "ini_text.h"

#include "camera/image_types.h"
#include "camera/sensor_state.h"
#include "camera/value_text.h"
#include "colorpipe/colorpipe.h"
#include "colorpipe/zoom_range.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_numtext.h"
#include "devicelib/mi_sensor.h"
#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_shared.h"
#include "sensorlib/misc_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace ini_text;

// Maps an image type to bits per clock and clocks per pixel; for MI_RGB24, 8 bits over 3 clocks
// make 24 bits a pixel. UpdateImageFormat finds a row by its type and not by its position, and
// uses it only where its caller passes no positive figure. A type without a row gives 0 for both.
const pixelclocksbits_t g_pixelclocksbits[36] = {
    {MI_UNKNOWN_IMAGE_TYPE, 0, 0},
    {MI_BAYER_6, 6, 1},
    {MI_BAYER_8, 8, 1},
    {MI_BAYER_10, 10, 1},
    {MI_BAYER_8_ZOOM, 8, 2},
    {MI_BAYER_10_ZOOM, 8, 2},
    {MI_YCBCR, 8, 2},
    {MI_YCBCR_10, 10, 2},
    {MI_YUV420, 8, 2},
    {MI_M420, 8, 2},
    {MI_Y400, 8, 1},
    {MI_RGB565, 8, 2},
    {MI_RGB555, 8, 2},
    {MI_RGB555L, 8, 2},
    {MI_RGB555M, 8, 2},
    {MI_RGB444X, 8, 2},
    {MI_RGBX444, 8, 2},
    {MI_RGB332, 8, 1},
    {MI_RGB24, 8, 3},
    {MI_RGB32, 8, 4},
    {MI_BAYER_12, 12, 1},
    {MI_BAYER_S12, 12, 1},
    {MI_BAYER_S24, 24, 1},
    {MI_RGB48, 16, 3},
    {MI_JPEG, 8, 2},
    {MI_JPEG_SPEEDTAGS, 8, 2},
    {MI_JPEG_ROT, 8, 2},
    {MI_BAYER_STEREO, 16, 1},
    {MI_PNG, 8, 4},
    {MI_BGRG, 8, 2},
    {MI_BAYER_14, 14, 1},
    {MI_BAYER_12_HDR, 12, 1},
    {MI_BAYER_14_HDR, 14, 1},
    {MI_BAYER_20, 10, 2},
    {MI_BAYER_10_IHDR, 10, 1},
    {MI_BAYER_16, 16, 1},
};

namespace {

constexpr int kImageFileSensor = 36;
// States whose value is a text: from the unnamed text state to the one kept
// for names the table does not know, and one beyond it.
constexpr int kFirstTextState = 212;
constexpr int kLastTextState = 348;

// The gains and exposure of the record as a register list, written in one
// bracket so that the camera object's write hooks see every write.
void hw_state_list(_mi_sensorControl_t *rec, int id, double g, bool pseudo, mi_regList_t *list)
{
    // The order matters: the default case below indexes this array with the state id less
    // HW_GLOBAL_GAIN, and misc_setGainValues takes the gains in the same order.
    mi_shared_t<double> *stored[5] = {&rec->global_gain, &rec->red_gain, &rec->green1_gain, &rec->green2_gain, &rec->blue_gain};
    double gains[5];
    // misc_setGainValues takes all five gains at once, so the stored ones are read first and a
    // change of one colour passes the other four on unchanged.
    for (int i = 0; i < 5; ++i)
        gains[i] = mi_loadShared(*stored[i]);
    switch (id) {
    case HW_GAIN:
        // Starts at 1, so the four colour gains take the new value while the stored global gain
        // stays as it was.
        for (int i = 1; pseudo && i < 5; ++i)
            mi_updateShared(*stored[i], g);
        // A sensor with a global gain register gets that single write. Otherwise the four colour
        // gains are all set to the value beside the stored global gain, and with neither register
        // the list stays empty.
        if (rec->global_gain_reg[0])
            misc_AppendRegListWrite(list, rec->global_gain_reg, nullptr,
                                    static_cast<mi_u32>(misc_calcGainValueReg(rec, g)), 1);
        else if (rec->red_gain_reg[0])
            misc_setGainValues(rec, gains[0], g, g, g, g, list, 0);
        break;
    case HW_EXPOSURE_TIME: {
        if (pseudo)
            mi_updateShared(rec->exposure, g);
        mi_u32 a = 0;
        int32_t b = 0;
        misc_findExposureRegisters(rec, g, &a, &b);
        misc_setExposureRegisters(rec, a, b, list);
        break;
    }
    default: { // the global gain and the four colour gains, in that order
        // Lands in 0 to 4 because SetHwState lets no id outside HW_GAIN to HW_EXPOSURE_TIME
        // through, and the two ends of that range have cases of their own.
        int which = id - HW_GLOBAL_GAIN;
        if (pseudo)
            mi_updateShared(*stored[which], g);
        gains[which] = g;
        misc_setGainValues(rec, gains[0], gains[1], gains[2], gains[3], gains[4], list, 0);
    }
    }
}

} // namespace

// Programs a gain or exposure state into the sensor through the host's SetRegisterList. Any other
// id returns at once, so CmdState can call this for every text state without sorting them first.
// Nothing is reported back: an unusable text or a list that cannot be created leaves the sensor as
// it was.
void SetHwState(CSensorState *state, int stateId, const char *text)
{
    if (stateId < HW_GAIN || stateId > HW_EXPOSURE_TIME || !state || !state->pSensorControl ||
        !state->SetRegisterList || !text)
        return;
    char *end = nullptr;
    double g = mi_strtod(text, &end);
    // A text that is no number would otherwise program a gain or time of 0.
    if (end == text || !std::isfinite(g))
        return;
    _mi_sensorControl_t *rec = state->pSensorControl;
    _mi_camera_t *cam = rec->camera;
    // For this sensor type the new values are also stored in the control record itself, beside the
    // register list built for every sensor.
    bool pseudo = cam && cam->sensor && cam->sensor->sensor_type == kImageFileSensor;
    mi_regList_t list{};
    if (misc_CreateRegList(&list, 8) != 0)
        return;
    hw_state_list(rec, stateId, g, pseudo, &list);
    misc_ConsolidateRegList(cam, &list);
    // The bracket is optional, and each half is checked separately; SetRegisterList was already
    // checked on entry.
    if (state->BeginAccessRegs)
        state->BeginAccessRegs(state->pHostContext);
    state->SetRegisterList(state->pHostContext, &list);
    if (state->EndAccessRegs)
        state->EndAccessRegs(state->pHostContext);
    // The list is released only after the host's call has returned, and no path between its
    // creation and here leaves early.
    misc_DestroyRegList(&list);
}

// Looks the name up, then sends the value one of two ways: text states go to the pipeline as
// written and on to SetHwState, all others must be integers that pass the zoom check. Without a
// colour pipeline the line counts as done, unparsed.
int CIniFile::CmdState(Str &value, Str &line)
{
    if (!m_pColorPipe)
        return MI_INI_SUCCESS;
    Fields f = split(value, 2);
    Str name = f.empty() ? Str() : f[0];
    Str text = f.size() > 1 ? f[1] : Str();
    if (osal_stricmp(name.c_str(), "AWB Weight Map") == 0) {
        // The weight map's value has commas of its own, so it is taken again from everything after
        // the first comma: "AWB Weight Map, 1,2,3" gives "1 2 3".
        size_t comma = value.find(',');
        text = comma == std::string::npos ? Str() : trimmed(value.substr(comma + 1));
        for (char &c : text)
            if (c == ',')
                c = ' ';
    }
    if (name.empty() || text.empty())
        return Bad("Bad STATE line:\n\n", line);
    int id = m_pColorPipe->Str2State(name.c_str());
    // Done before the range test below, so that a name the table lacks is kept as text under that
    // name instead of being refused.
    if (id == UNKNOWN_STATE)
        id = USER_DEFINED_STRING;
    // An obsolete state is skipped with success, so a preset that still names one goes on loading.
    if (id == OBSOLETE_STATE)
        return MI_INI_SUCCESS;
    if (id >= kFirstTextState && id <= kLastTextState) {
        m_pColorPipe->SetStateStr(name.c_str(), text.c_str());
        SetHwState(m_pSensorState, id, text.c_str());
        return MI_INI_SUCCESS;
    }
    if (!ValidValue(text.c_str()))
        return Bad("Invalid value on STATE line:\n\n", line);
    const int number = Str2Int(text.c_str());
    // Checked before SetState, so a refused number never reaches the pipeline and the message can
    // say what was asked for.
    if (!ZoomStateShown(static_cast<TState>(id), number))
        return Bad(("The STATE line asks for " + ZoomRefusal(static_cast<TState>(id), number) + ":\n\n").c_str(), line);
    m_pColorPipe->SetState(name.c_str(), number);
    return MI_INI_SUCCESS;
}

// A value that opens with a quote goes to the host as text with the number 0; any other must be an
// integer and goes with a null text. A host without SetOption leaves a well-formed line without
// effect, yet still successful.
int CIniFile::CmdOption(Str &value, Str &line)
{
    Fields f = split(value, 2);
    if (f.size() < 2)
        return Bad("Bad OPTION line:\n\n", line);
    CSensorState *s = m_pSensorState;
    if (f[1][0] == '"') {
        // Read again from the raw line so that commas inside the quotes survive: "a, b" arrives
        // whole. Every quote is dropped, inner ones too.
        Str text = trimmed(value.substr(value.find(',') + 1));
        text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
        if (s && s->SetOption)
            s->SetOption(s->pHostContext, f[0].c_str(), text.c_str(), 0);
        return MI_INI_SUCCESS;
    }
    if (!ValidValue(f[1].c_str()))
        return Bad("Invalid value on OPTION line:\n\n", line);
    if (s && s->SetOption)
        s->SetOption(s->pHostContext, f[0].c_str(), nullptr, Str2Int(f[1].c_str()));
    return MI_INI_SUCCESS;
}

int CIniFile::CmdImage(Str &value, Str &line)
{
    Fields f = split(value, 3);
    if (f.size() < 2)
        return Bad("Bad IMAGE line; need <width>,<height>:\n\n", line);
    int type = 0, bits = 0, clocks = 0;
    // A type of 0 from the lookup means an unknown name. With no third field all three stay 0,
    // which tells UpdateImageFormat to leave the image type alone.
    if (f.size() > 2 && (type = ImageTypeNameToSymbol(f[2].c_str(), &bits, &clocks)) == 0)
        return ErrorMessage(("Bad IMAGE line:\n\n" + line + "\n\nImage type " + f[2] + " is not recognized").c_str(),
                            0x31);
    CSensorState *s = m_pSensorState;
    if (s && s->SetPlayState)
        s->SetPlayState(s->pHostContext, 2, 1);
    // The result is kept and judged only after the calls below, so a refused size still gets its
    // FormatChanged and the closing SetPlayState.
    m_nLastResult = UpdateImageFormat(m_pSensorControl, static_cast<unsigned>(Str2Int(f[0].c_str())),
                                      static_cast<unsigned>(Str2Int(f[1].c_str())), type, bits, clocks);
    if (s && s->FormatChanged)
        s->FormatChanged(s->pHostContext);
    if (s && s->SetPlayState)
        s->SetPlayState(s->pHostContext, 2, 0);
    if (m_nLastResult != MI_CAMERA_SUCCESS)
        return ErrorMessage(FormatStr("Bad IMAGE line:\n\n%s\n\nThe camera refused the frame size %s x %s (error %d); "
                                      "the earlier image format stays in force",
                                      line.c_str(), f[0].c_str(), f[1].c_str(), m_nLastResult)
                                .c_str(),
                            0x31);
    return MI_INI_SUCCESS;
}

namespace {

// What a refused frame size has to be put back to.
struct frame_format_t {
    mi_u32 width = 0, height = 0, bitsPerClock = 0, clocksPerPixel = 0;
};

// Needs a non-null camera. Without a sensor description all four figures stay 0.
frame_format_t frame_format_of(_mi_camera_t *cam)
{
    frame_format_t f;
    if (!cam->sensor)
        return f;
    f.width = mi_loadShared(cam->sensor->width);
    f.height = mi_loadShared(cam->sensor->height);
    // A transport that cannot tell leaves 0, which keeps the value in place.
    mi_getMode(cam, MI_BITS_PER_CLOCK, &f.bitsPerClock);
    mi_getMode(cam, MI_CLOCKS_PER_PIXEL, &f.clocksPerPixel);
    return f;
}

} // namespace

// Applies a frame size and, for a nonzero type, records the image type. Positive bitsPerClock and
// clocksPerPixel win over the table's. On refusal the earlier format is applied again and the
// first error returned; the image type and mode are then untouched.
int UpdateImageFormat(_mi_sensorControl_t *control, unsigned width, unsigned height, int imageType, int bitsPerClock,
                      int clocksPerPixel)
{
    if (!control || !control->camera)
        return MI_SENSOR_NOT_INITIALIZED;
    _mi_camera_t *cam = control->camera;
    int bits = 0, clocks = 0;
    for (const pixelclocksbits_t &row : g_pixelclocksbits)
        if (row.imageType == imageType) {
            bits = row.bitsPerClock;
            clocks = row.clocksPerPixel;
        }
    // Renamed only after the table lookup: MI_BAYER_8_ZOOM has to keep its own 8 bits and 2
    // clocks, where a lookup as MI_BAYER_12 would give 12 and 1.
    if (imageType == MI_BAYER_8_ZOOM)
        imageType = MI_BAYER_12;
    else if (imageType == MI_BAYER_10_ZOOM)
        imageType = MI_BAYER_10;
    else if (imageType == MI_BAYER_20) {
        // Starts at 1 so that a camera that leaves it unset is treated as a parallel port.
        mi_u32 rx = 1;
        mi_getMode(cam, MI_RX_TYPE, &rx);
        bits = rx == 1 ? 16 : 10; // a parallel port carries 16 bits a clock
        clocks = 2;
    }
    // Must be read before the update, which may already have changed these figures by the time it
    // fails.
    const frame_format_t before = frame_format_of(cam);
    int result = misc_updateFrameSize(control, width, height, bitsPerClock > 0 ? bitsPerClock : bits,
                                      clocksPerPixel > 0 ? clocksPerPixel : clocks);
    if (result != MI_CAMERA_SUCCESS) {
        // A refused size leaves the camera with no frame buffer, so the stream
        // would deliver nothing: the format in force before is put back whole.
        misc_updateFrameSize(control, before.width, before.height, static_cast<int>(before.bitsPerClock),
                             static_cast<int>(before.clocksPerPixel));
        return result;
    }
    if (imageType != 0) {
        if (cam->sensor)
            cam->sensor->image_type = static_cast<mi_u32>(imageType);
        bool hdr = imageType == MI_BAYER_12_HDR || imageType == MI_BAYER_14_HDR || imageType == MI_BAYER_10_IHDR;
        // Set for every nonzero type, so that changing from an HDR type to a plain one switches
        // the mode off again.
        mi_setMode(cam, MI_TAVU, hdr ? 1 : 0);
    }
    return MI_CAMERA_SUCCESS;
}
