// The Lusten sensor. Its columns count whole increment periods plus what
// is left of the last one (at most a pixel pair); the column increment is
// the context-A register in both contexts. A window whose end lies more
// than one below its start counts as empty rather than wrapping around.
#include "lusten.h"

#include "smia_still.h"
#include "wexlan_kernel.h"

#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_shared.h"
#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_errors.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_shared.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace {

// The handlers join these bits in their answers. kReset is 0x40 together with kSize and kStops,
// since a reset can change the frame and ends streaming.
constexpr unsigned kSize = 0x1, kStops = 0x2, kStarts = 0x4, kInvalid = 0x10, kClock = 0x80, kReset = 0x43;
// Window limits when the description gives none; increments up to 63.
constexpr mi_u32 kLimitX = 1279, kLimitY = 975, kIncrementLimit = 64;
constexpr int64_t kEmbeddedMinWidth = 638;
constexpr mi_u32 kDefaultFormat = 0x0C0C, kCompressedFormat = 0x0C0A;
// The xenon flash fires for at most this many frames.
constexpr int kMaxXenonFrames = 7;
constexpr int kTriggerPolls = 1000;

const smia_alias_t kStale[] = {
    {"IMAGE_ORIENTATION", {"READ_MODE"}},
    {"IMAGE_ORIENTATION_", {"IMAGE_ORIENTATION", "READ_MODE"}},
    {"READ_MODE", {"Y_ODD_INC"}},
};

// Saving and restoring both use this one list, so the two cannot get out of step.
const std::initializer_list<const char *> kSaved = {
    "COARSE_INTEGRATION_TIME",
    "FINE_INTEGRATION_TIME",
    "READ_MODE",
    "DIGITAL_BINNING",
    "X_ADDR_START",
    "X_ADDR_END",
    "Y_ADDR_START",
    "Y_ADDR_END",
    "LINE_LENGTH_PCK",
};

const wexlan_type_row_t kTypes[] = {
    {8, MI_BAYER_8, MI_BAYER_8, 8, 1},
    {10, MI_BAYER_10, MI_BAYER_10, 10, 1},
    {12, MI_BAYER_12, MI_BAYER_12, 12, 1},
};

// A write with no record, an old value of 0 and a full mask, just enough for the wexlan_input and
// wexlan_field lookups. It must not be passed to the handlers, which use the record.
smia_write_t plain_write(_mi_camera_t *camera, _mi_reg_data_t *reg, mi_u32 newValue)
{
    return smia_write_t{nullptr, camera, reg, 0, newValue, 0xFFFFFFFF, 0, nullptr};
}

int fit(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, 0, INT_MAX));
}

// Pixels read from a span: two per whole period, and what is left of the
// last period up to a pair. An inverted span reads nothing.
int64_t pixels(int64_t span, int64_t inc)
{
    // An increment of 0 is treated like 1: a period of two pixels with nothing skipped.
    const int64_t period = inc == 0 ? 2 : inc + 1;
    if (span <= 0)
        return 0;
    // Increment 3 has a period of 4, so a span of 1280 gives 320 pairs, or 640 pixels. A span of
    // 1283 leaves 3 over, of which 2 are read, giving 642.
    return 2 * (span / period) + std::min<int64_t>(span % period, 2);
}

// Works out the size for the context the record holds now. With fromRegisters set no register is
// named, so the value being written plays no part.
wexlan_size_t dims(const smia_write_t &w, bool fromRegisters)
{
    wexlan_size_t s{};
    s.flags = _compute_dimensions_Lusten(w.camera, w.record->context_b, fromRegisters ? nullptr : w.reg, w.newValue,
                                         &s.width, &s.height);
    return s;
}

wexlan_depth_t depth(const smia_write_t &w)
{
    wexlan_depth_t d{};
    _compute_bitdepth_Lusten(w.record, w.reg ? w.reg->unique_desc : nullptr, w.newValue, &d.bits);
    // A test only asks for the depth; the sensor's pixel type changes only with a real write.
    if (!w.testOnly)
        _update_bitdepth_Lusten(w.camera, d.bits);
    return d;
}

// This sensor's own routines and fallback limits, as the shared handlers need them. wexlan_with
// takes it as a template argument, so it has to stay an object with static storage.
const wexlan_family_t kLine = {dims,    depth,          _getColorpipeRelated_Lusten, _getRxRelated_Lusten, kLimitX,
                               kLimitY, kIncrementLimit};

// Everything derived from the registers again after a reset; 0x43.
unsigned reload(const smia_write_t &w)
{
    // The write that leads here names a reset register and says nothing about the frame, so the
    // size is taken from the registers.
    const wexlan_size_t s = dims(w, true);
    depth(w);
    if (w.testOnly)
        return kReset;
    wexlan_push(w, s);
    wexlan_refresh(w, kLine);
    return kReset;
}

unsigned software_reset(const smia_write_t &w)
{
    unsigned answer = 0;
    if (!smia_resetRequested(w, &answer))
        return answer;
    return reload(w);
}

unsigned reset_register(const smia_write_t &w)
{
    if (w.newValue & _get_bitfieldmask(w.reg, "RESET")) {
        // The cached values date from before the reset. They must go first, or reload() would work
        // from old settings.
        mi_InvalidateRegCache(w.camera);
        return reload(w);
    }
    // The receiver depends on which port is in use, so a changed PARALLEL_EN sets it up again
    // without waiting for a reload.
    if (smia_changed(w, _get_bitfieldmask(w.reg, "PARALLEL_EN")) && !w.testOnly)
        _getRxRelated_Lusten(w.record);
    // The answer follows the STREAM bit as written, whether or not it changed.
    return (w.newValue & _get_bitfieldmask(w.reg, "STREAM")) ? kStarts : kStops;
}

unsigned read_mode(const smia_write_t &w)
{
    return wexlan_geometryAndPush(w, kLine);
}

unsigned embedded_data(const smia_write_t &w)
{
    // Bit 0x200 is judged apart from the embedded data bit, and one write can change both: the
    // answer is then kClock together with the size flags, for example 0x81.
    unsigned flags = smia_changed(w, 0x200) ? kClock : 0;
    if (!smia_changed(w, _get_bitfieldmask(w.reg, "EMBEDDED_DATA")))
        return flags;
    const wexlan_size_t s = dims(w, false);
    if (!w.testOnly) {
        // This has to be stored before _getRxRelated_Lusten runs, because the receiver's embedded
        // data mode is taken from it.
        w.record->embedded_data_on = (w.newValue & 0x100) ? 1 : 0;
        wexlan_push(w, s);
        _getRxRelated_Lusten(w.record);
    }
    return flags | s.flags;
}

unsigned data_format(const smia_write_t &w)
{
    const mi_u32 depthNow = w.camera->sensor->pixel_bits;
    const bool lowChanged = ((w.oldValue ^ w.newValue) & 0xFF) != 0;
    // An unchanged register is passed over only if the sensor record already has its depth.
    // Otherwise the same value written again brings the record back in line.
    if (!smia_changed(w, 0xFFFFFFFF) && (w.newValue & 0xFF) == depthNow)
        return 0;
    depth(w);
    if (!w.testOnly)
        wexlan_refresh(w, kLine);
    // Only the low byte, the output depth, counts as a size change. Going from 0x0C0C to 0x0A0C
    // renews the depth and the receiver but answers 0.
    return lowChanged ? kSize : 0;
}

unsigned context(const smia_write_t &w)
{
    const mi_u32 bit = _get_bitfieldmask(w.reg, "CONTEXT_B");
    if (!smia_changed(w, bit))
        return 0;
    // The size is already that of the new context, because _compute_dimensions_Lusten takes the
    // context from a DIGITAL_TEST write itself and not from context_b.
    const wexlan_size_t s = dims(w, false);
    if (!w.testOnly) {
        w.record->context_b = _bitValue(w.newValue, bit) ? 1 : 0;
        wexlan_push(w, s);
        // Runs after context_b is stored, so that the integration registers are set up for the new
        // context.
        _initIntegReg(w.record);
    }
    return s.flags;
}

// Rows are found by name, so each spelling of a register needs its own. The RESERVED_MFR rows
// share a handler with the named register they stand in for.
const smia_handler_row_t kHandlers[] = {
    {"SOFTWARE_RESET", software_reset},
    {"RESET_REGISTER", reset_register},
    {"X_ADDR_START", wexlan_with<wexlan_xAddress, kLine>},
    {"X_ADDR_START_", wexlan_with<wexlan_xAddress, kLine>},
    {"X_ADDR_START_CB", wexlan_with<wexlan_xAddress, kLine>},
    {"X_ADDR_END", wexlan_with<wexlan_xAddress, kLine>},
    {"X_ADDR_END_", wexlan_with<wexlan_xAddress, kLine>},
    {"X_ADDR_END_CB", wexlan_with<wexlan_xAddress, kLine>},
    {"Y_ADDR_START", wexlan_with<wexlan_yAddress, kLine>},
    {"Y_ADDR_START_", wexlan_with<wexlan_yAddress, kLine>},
    {"Y_ADDR_START_CB", wexlan_with<wexlan_yAddress, kLine>},
    {"Y_ADDR_END", wexlan_with<wexlan_yAddress, kLine>},
    {"Y_ADDR_END_", wexlan_with<wexlan_yAddress, kLine>},
    {"Y_ADDR_END_CB", wexlan_with<wexlan_yAddress, kLine>},
    {"X_ODD_INC", wexlan_with<wexlan_oddIncrement, kLine>},
    {"X_ODD_INC_", wexlan_with<wexlan_oddIncrement, kLine>},
    {"X_ODD_INC_CB", wexlan_with<wexlan_oddIncrement, kLine>},
    {"Y_ODD_INC", wexlan_with<wexlan_oddIncrement, kLine>},
    {"Y_ODD_INC_", wexlan_with<wexlan_oddIncrement, kLine>},
    {"Y_ODD_INC_CB", wexlan_with<wexlan_oddIncrement, kLine>},
    {"READ_MODE", read_mode},
    {"DATAPATH_SELECT", wexlan_with<wexlan_trueBayer, kLine>},
    {"SMIA_TEST", embedded_data},
    {"EMBEDDED_DATA_CTRL", embedded_data},
    {"RESERVED_MFR_3064", embedded_data},
    {"DARK_CONTROL", wexlan_with<wexlan_darkControl, kLine>},
    {"RESERVED_MFR_3044", wexlan_with<wexlan_darkControl, kLine>},
    {"PLL_MULTIPLIER", wexlan_pll},
    {"PRE_PLL_CLK_DIV", wexlan_pll},
    {"DATA_FORMAT_BITS", data_format},
    {"DATA_PEDESTAL", wexlan_with<wexlan_colourHook, kLine>},
    {"IMAGE_ORIENTATION", wexlan_with<wexlan_colourHook, kLine>},
    {"WEXLAN_CONTROL_STATUS", wexlan_with<wexlan_rxHook, kLine>},
    {"COMPRESSION", wexlan_with<wexlan_rxHook, kLine>},
    {"WEXLAN_SYNC_PATT", wexlan_with<wexlan_rxHook, kLine>},
    {"SERIAL_FORMAT", wexlan_with<wexlan_rxHook, kLine>},
    {"DIGITAL_TEST", context},
};

mi_u32 format_of(_mi_camera_t *cam)
{
    // The default has 0x0C in its low byte, so a description without the register counts as 12
    // bits.
    return smia_exists(cam, "DATA_FORMAT_BITS") ? smia_read(cam, "DATA_FORMAT_BITS") : kDefaultFormat;
}

mi_u32 field_or(_mi_camera_t *cam, const char *reg, const char *field, mi_u32 fallback)
{
    // The field is checked before it is read, so a description that lacks it gives the caller's
    // fallback and not the result of a failed read.
    if (!wexlan_hasField(cam, reg, field))
        return fallback;
    char name[2 * MISC_NAME_SIZE];
    snprintf(name, sizeof name, "%s:%s", reg, field);
    return smia_read(cam, name);
}

// The serial port's WexLan settings, or the fixed ones of an unknown port.
struct WexLan {
    mi_u32 embedded, lanes, bits, mode, sync, msb;
    int32_t compress;
};

WexLan wexlan_settings(_mi_sensorControl_t *record, mi_u32 kind, mi_u32 lanes, mi_u32 format)
{
    _mi_camera_t *cam = record->camera;
    // Kind 3 is the one whose settings are read from the registers. _getRxRelated_Lusten passes 0
    // when the port cannot be told, which leads to these fixed values: two lanes, 12 bits and sync
    // code 0xF555.
    if (kind != 3)
        return {static_cast<mi_u32>(record->embedded_data_on), 2, 12, MI_RX_WEXLAN_SPP, 0xF555, 1, 0};
    const mi_u32 streaming = field_or(cam, "WEXLAN_CONTROL_STATUS", "STREAMING_MODE", 0);
    const mi_u32 select = field_or(cam, "WEXLAN_CONTROL_STATUS", "WEXLAN_MODE_SEL", 0);
    const mi_u32 comp = field_or(cam, "COMPRESSION", "COMPRESSION_ENABLE", 0);
    // The named register goes first, then RESERVED_MFR_31C4, and the fixed code is used only if
    // the description has neither.
    const mi_u32 sync = smia_exists(cam, "WEXLAN_SYNC_PATT")    ? smia_read(cam, "WEXLAN_SYNC_PATT")
                        : smia_exists(cam, "RESERVED_MFR_31C4") ? smia_read(cam, "RESERVED_MFR_31C4")
                                                                : 0xF555;
    // Mode 2 needs STREAMING_MODE as well to become SPS. Without it, mode 2 falls to SPP like the
    // other non-zero values.
    const mi_u32 mode = select == 0 ? MI_RX_WEXLAN_S : select == 2 && streaming ? MI_RX_WEXLAN_SPS : MI_RX_WEXLAN_SPP;
    // Compressed data is received as 10 bits whatever the format register says: 0x0C0C gives 10
    // with compression and 12 without.
    return {static_cast<mi_u32>(record->embedded_data_on),
            lanes,
            comp ? 10 : (format & 0xFF),
            mode,
            sync,
            field_or(cam, "WEXLAN_CONTROL_STATUS", "OUTPUT_MSB_FIRST", 1),
            comp ? 2 : 0};
}

struct Trigger {
    mi_regList_t *list;
};

bool before_grab(_mi_sensorControl_t *record, int previous, void *context)
{
    // A grab that came up short of data does not set off a new trigger, so the global reset is not
    // restarted in between.
    if (previous != MI_NOT_ENOUGH_DATA_ERROR)
        _triggerFrame_Lusten(record, static_cast<Trigger *>(context)->list, nullptr, 0);
    return false;
}

// The external shutter pulse of a global-reset still, in master clocks: the
// mechanical shutter time (or the present exposure) less its delay; never
// below 0.
mi_u32 shutter_pulse(_mi_sensorControl_t *record, double shutterTime, double shutterDelay)
{
    const double clock = record->master_clock;
    int64_t end = 0;
    // A shutter time of 0 means that none was given. The end is then the present exposure in
    // clocks: the shutter delay plus the width in rows times the row time.
    if (shutterTime != 0) {
        end = static_cast<int64_t>(std::trunc(clock * shutterTime));
    } else {
        const int64_t delay = misc_getShutterDelay(record);
        const int64_t rowTime =
            misc_computeRowTime(record, static_cast<int32_t>(delay), static_cast<int32_t>(record->sensor->width));
        end = delay + int64_t{misc_getShutterWidth(record)} * rowTime;
    }
    // With a clock of 24000000, a time of 0.5 and a delay of 0.25, the pulse is 12000000 - 6000000
    // = 6000000 clocks. A delay longer than the shutter time gives 0.
    const int64_t pulse = end - static_cast<int64_t>(std::trunc(clock * shutterDelay));
    return static_cast<mi_u32>(std::clamp<int64_t>(pulse, 0, UINT32_MAX));
}

} // namespace

unsigned _compute_dimensions_Lusten(_mi_camera_t *camera, int contextB, _mi_reg_data_t *reg, mi_u32 newValue,
                                    int *width, int *height)
{
    const smia_write_t w = plain_write(camera, reg, newValue);
    _mi_sensor_t *sensor = camera->sensor;
    // A write to DIGITAL_TEST carries the context that is about to apply; for other writes the
    // caller's contextB decides.
    const bool b = wexlan_named(w, "DIGITAL_TEST") ? wexlan_field(w, "DIGITAL_TEST", "CONTEXT_B") != 0 : contextB != 0;
    const int64_t xInc = wexlan_input(w, "X_ODD_INC");
    const int64_t yInc = wexlan_input(w, b ? "Y_ODD_INC_CB" : "Y_ODD_INC");
    const int64_t xStart = wexlan_input(w, b ? "X_ADDR_START_CB" : "X_ADDR_START");
    const int64_t xEnd = wexlan_input(w, b ? "X_ADDR_END_CB" : "X_ADDR_END");
    const int64_t yStart = wexlan_input(w, b ? "Y_ADDR_START_CB" : "Y_ADDR_START");
    const int64_t yEnd = wexlan_input(w, b ? "Y_ADDR_END_CB" : "Y_ADDR_END");

    // SMIA_TEST is looked up only if it is being written or the description has it. Otherwise no
    // embedded rows are counted.
    const int64_t smiaTest =
        wexlan_named(w, "SMIA_TEST") || smia_exists(camera, "SMIA_TEST") ? wexlan_input(w, "SMIA_TEST") : 0;
    const int64_t embeddedRows = (smiaTest & 0x100) ? 2 : 0;
    int64_t extraCols = 0, extraRows = 0;
    // Dark columns appear only when the window starts at column 0. The dark rows are looked at
    // only if no columns were added, so the two are not combined.
    if (wexlan_field(w, "DARK_CONTROL", "SHOW_DARK_COLS") && xStart == 0)
        extraCols = 96;
    else if (wexlan_field(w, "DARK_CONTROL", "SHOW_DARK_EXTRA_ROWS"))
        extraRows = 6;

    // Both window ends are inclusive, hence the + 1: 0 to 1279 with increment 1 gives 1280. An end
    // one below the start gives a span of 0 and reads nothing.
    const int64_t across = pixels(xEnd + 1 - xStart, xInc), down = pixels(yEnd + 1 - yStart, yInc);
    // Judged before the dark lines are added, so these cannot hide an empty window.
    unsigned flags = across == 0 || down == 0 ? kInvalid : 0;
    const int64_t outWidth = across + extraCols;
    int64_t outHeight = down + extraRows;
    // The embedded rows need a minimum width, and the dark columns count towards it. An output 636
    // wide gets none; at 638 the height grows by 2.
    if (outWidth >= kEmbeddedMinWidth)
        outHeight += embeddedRows;
    // Even an empty window reports at least 2 by 2, so the caller has to look at kInvalid to
    // recognise it.
    const int64_t finalWidth = std::max<int64_t>(outWidth, 2), finalHeight = std::max<int64_t>(outHeight, 2);
    // The comparison is with the size in the sensor record, so kSize must be worked out before the
    // new size is pushed.
    if (finalWidth != sensor->width || finalHeight != sensor->height)
        flags |= kSize;
    if (width)
        *width = fit(finalWidth);
    if (height)
        *height = fit(finalHeight);
    return flags;
}

int _compute_bitdepth_Lusten(_mi_sensorControl_t *record, const char *regName, mi_u32 newValue, int *bits)
{
    _mi_camera_t *cam = record->camera;
    // A missing or unknown name leaves the register null, and the inputs then come from the
    // sensor's registers.
    _mi_reg_data_t *reg = regName && mi_ExistsRegister(cam, regName) ? mi_FindRegister(cam, regName) : nullptr;
    const smia_write_t w = plain_write(cam, reg, newValue);
    const bool parallel = (wexlan_input(w, "RESET_REGISTER") & 0x80) != 0;
    const mi_u32 format = static_cast<mi_u32>(wexlan_input(w, "DATA_FORMAT_BITS"));
    const bool comp = wexlan_field(w, "COMPRESSION", "COMPRESSION_ENABLE") != 0;
    const int own = static_cast<int>(format & 0xFF);
    // On the parallel port compression counts at any depth, on the serial port only when the low
    // byte is 10. The parallel port without compression gives 12 bits; in the other cases the low
    // byte is the depth.
    const bool compressed = comp && (parallel || own == 10);
    const int out = parallel && !comp ? 12 : own;
    // The uncompressed parallel port is recorded with the default format even when the register
    // holds something else, which matches its fixed 12 bits.
    const int32_t plain = parallel ? kDefaultFormat : static_cast<int32_t>(format);
    misc_setCompression(record, compressed ? 2 : 0, compressed ? kCompressedFormat : plain);
    if (bits)
        *bits = out;
    return 0;
}

void _update_bitdepth_Lusten(_mi_camera_t *camera, int bits)
{
    wexlan_applyType(camera, bits, 0, kTypes, static_cast<int>(std::size(kTypes)));
}

int _getRxRelated_Lusten(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    const char *parallelField = wexlan_parallelField(cam);
    // A description without a parallel field is taken as serial. 1 means parallel, and other
    // values mean that the port is unknown.
    const mi_u32 parallel = parallelField ? smia_read(cam, parallelField) : 0;
    const mi_u32 format = format_of(cam);
    if (parallel == 1) {
        misc_setCompression(record, 0, static_cast<int32_t>(format));
        mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
        return 0;
    }
    // Without SERIAL_FORMAT the port is taken as MIPI with four lanes. Otherwise the high byte is
    // the kind and the low byte the lane count: 0x0304 is kind 3 on 4 lanes.
    mi_u32 kind = 2, lanes = 4;
    if (smia_exists(cam, "SERIAL_FORMAT")) {
        const mi_u32 serial = smia_read(cam, "SERIAL_FORMAT");
        kind = serial >> 8;
        lanes = serial & 0xFF;
    }
    if (parallel == 0 && kind == 2) {
        mi_setMode(cam, MI_RX_EMBEDDED_DATA, static_cast<mi_u32>(record->embedded_data_on));
        mi_setMode(cam, MI_RX_LANES, lanes);
        mi_setMode(cam, MI_RX_BIT_DEPTH, format & 0xFF);
        mi_setMode(cam, MI_RX_VIRTUAL_CHANNEL, 0);
        misc_setCompression(record, 0, static_cast<int32_t>(format));
        mi_setMode(cam, MI_RX_TYPE, MI_RX_MIPI);
        return 0;
    }
    WexLan x = wexlan_settings(record, parallel == 0 ? kind : 0, lanes, format);
    // For an unknown port embedded data is switched on, whatever the record says.
    if (parallel != 0)
        x.embedded = 1;
    mi_setMode(cam, MI_RX_EMBEDDED_DATA, x.embedded);
    mi_setMode(cam, MI_RX_LANES, x.lanes);
    mi_setMode(cam, MI_RX_BIT_DEPTH, x.bits);
    mi_setMode(cam, MI_RX_MODE, x.mode);
    mi_setMode(cam, MI_RX_SYNC_CODE, x.sync);
    mi_setMode(cam, MI_RX_MSB_FIRST, x.msb);
    misc_setCompression(record, x.compress, static_cast<int32_t>(format));
    // On each of the three paths the receiver type is set last, when the settings that go with it
    // are in place.
    mi_setMode(cam, MI_RX_TYPE, MI_RX_WEXLAN);
    return 0;
}

int _getColorpipeRelated_Lusten(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    mi_updateShared(record->true_black_level, static_cast<int32_t>(smia_read(cam, "DATA_PEDESTAL")));
    mi_updateShared(record->true_black_enable, 1);
    mi_updateShared(record->serial_interface, 0);
    // The phase is reported as 0 without reading a register, so a changed orientation does not
    // alter it.
    mi_updateShared(record->bayer_pattern, 0);
    if (smia_read(cam, "COMPRESSION:COMPRESSION_ENABLE"))
        misc_setCompression(record, 2, kCompressedFormat);
    else
        misc_setCompression(record, 0, static_cast<int32_t>(format_of(cam)));
    return 0;
}

unsigned regControl_Lusten(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    static const wexlan_hook_t hook = {kStale, static_cast<int>(std::size(kStale)), true, kHandlers,
                                       static_cast<int>(std::size(kHandlers))};
    return wexlan_regControl(hook, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_Lusten(_mi_camera_t *camera)
{
    // Only a STREAM value of exactly 1 counts as playing. A missing camera or sensor answers 0
    // before anything is read.
    return camera && camera->sensor && smia_read(camera, "RESET_REGISTER:STREAM") == 1 ? 1 : 0;
}

void _setSnapshotMode_Lusten(_mi_sensorControl_t *record, int on, double redFlashGain, double blueFlashGain,
                             double shutterTime, double shutterDelay, mi_regList_t *list)
{
    if (!on || !record)
        return;
    _mi_camera_t *cam = record->camera;
    // Marks where this routine's own writes begin, so that they can be taken back without touching
    // what the caller had already listed.
    const mi_u32 before = list ? list->count : 0;
    still_append(list, "MODE_SELECT", 0);
    still_append(list, "GROUPED_PARAMETER_HOLD", 1);
    // Without a lamp the present exposure is kept. With one, the exposure is set below, together
    // with the gains.
    if (record->flash_lamp == 0)
        misc_setSnapshotShutterWidth(record, misc_getShutterWidth(record),
                                     static_cast<int32_t>(misc_getShutterDelay(record)), list);
    if (record->still_global_reset)
        still_append(list, "GRR_CONTROL3:EXT_SHUT_PULSE_WIDTH", shutter_pulse(record, shutterTime, shutterDelay));
    // No standby and hold around a window that could not be read.
    if (!wexlan_fullWindow(cam, "DATAPATH_SELECT:TRUE_BAYER", list)) {
        wexlan_dropFrom(list, before);
        return;
    }
    if (record->flash_lamp) {
        // The flash exposure fills the frame less two lines: 990 lines give 988.
        still_append(list, "COARSE_INTEGRATION_TIME", smia_read(cam, "FRAME_LENGTH_LINES") - 2);
        const double base = record->min_gain;
        // The flash factors apply to the minimum gain, which both greens get unchanged: a red
        // factor of 1.5 on a minimum of 2.0 asks for 3.0.
        still_append(list, "RED_GAIN", static_cast<mi_u32>(misc_calcGainValueReg(record, redFlashGain * base)));
        still_append(list, "GREEN1_GAIN", static_cast<mi_u32>(misc_calcGainValueReg(record, base)));
        still_append(list, "GREEN2_GAIN", static_cast<mi_u32>(misc_calcGainValueReg(record, base)));
        still_append(list, "BLUE_GAIN", static_cast<mi_u32>(misc_calcGainValueReg(record, blueFlashGain * base)));
    }
    // The hold is released before streaming starts, so the first frame already has all the still
    // settings.
    still_append(list, "GROUPED_PARAMETER_HOLD", 0);
    still_append(list, "MODE_SELECT", 1);
}

void _setFlashLamp_Lusten(_mi_sensorControl_t *record, int on, mi_regList_t *list)
{
    if (!record || record->flash_lamp == 0)
        return;
    _mi_camera_t *cam = record->camera;
    // Switching off is done for each kind of lamp, although only one kind is switched on below.
    if (!on) {
        still_writeNow(cam, "FLASH:EN_FLASH", 0, list);
        return;
    }
    // Only the xenon flash is driven here.
    if (record->flash_lamp != 1)
        return;
    // A non-zero on is the number of frames to light: 3 stays 3, and 10 becomes 7. The count is
    // written before EN_FLASH so that the flash starts with it.
    still_writeNow(cam, "FLASH:XENON_FRAMES_ENABLE", static_cast<mi_u32>(std::min(on, kMaxXenonFrames)), list);
    still_writeNow(cam, "FLASH:EN_FLASH", 1, list);
}

void *_saveSnapshot_Lusten(_mi_sensorControl_t *record)
{
    return wexlan_save(record, kSaved);
}

void _restoreSnapshot_Lusten(_mi_sensorControl_t *record, void **saved, mi_regList_t *list)
{
    wexlan_restore(record, saved, kSaved, list);
}

void _triggerFrame_Lusten(_mi_sensorControl_t *record, mi_regList_t *list, unsigned char *, int)
{
    _mi_camera_t *cam = record->camera;
    misc_sleep(1);
    // The global reset mode is set while the stream is stopped, so the stream starts again with it
    // in force. The writes are made at once, since the frame is grabbed right afterwards.
    if (record->still_global_reset) {
        still_writeNow(cam, "RESET_REGISTER:STREAM", 0, list);
        misc_sleep(1);
        still_writeNow(cam, "GRR_CONTROL1:GRR_MODE", 1, list);
        still_writeNow(cam, "RESET_REGISTER:STREAM", 1, list);
    }
    // With a lamp the trigger is waited for in both modes, with or without the global reset.
    if (record->flash_lamp)
        smia_waitTriggered(cam, kTriggerPolls);
}

int _takeSnapshot_Lusten(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                         int count, int *taken, mi_regList_t *list, int pureRaw)
{
    if (!record || !buffers || !taken)
        return MI_CAMERA_ERROR;
    // The lamp is set once for the whole series, with the number of frames as its on value.
    // before_grab then triggers the single frames, and the lamp goes off whatever the grab
    // returned.
    misc_setFlashLamp(record, count, list);
    Trigger trigger{list};
    const int result = misc_grabStillFrames(record, buffers, bufferLength, lengths, count, taken, pureRaw, before_grab,
                                            &trigger, list);
    misc_setFlashLamp(record, 0, list);
    return result;
}
