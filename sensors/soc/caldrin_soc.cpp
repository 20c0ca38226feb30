// The sequencer family's register-write hook and its roles: firmware
// variables through the MCU address port, sequencer commands that switch
// or refresh a context, MCU release and resets; may-stream, viewfinder
// and firmware-running tests; the context switch around a still.
#include "caldrin_soc.h"

#include "soc_firmware.h"

#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_parts.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_shared.h"

#include <algorithm>
#include <iterator>
#include <string>

using namespace caldrin;

namespace {

// Upper limits in milliseconds: how long a hook waits for a pending sequencer command, how long
// the viewfinder test waits, and the fixed pause after the MCU is released.
constexpr int kHookBoundMs = 500, kViewfinderBoundMs = 1000, kMcuStartMs = 100;

// One register write as the handlers see it. The pointers are borrowed for the length of the hook
// call. With testOnly set, a handler works out its flags but leaves the camera, the record and the
// register cache alone.
struct Write {
    _mi_sensorControl_t *record;
    _mi_camera_t *camera;
    _mi_reg_data_t *reg;
    mi_u32 oldValue, newValue, mask;
    int testOnly;
};

// The hook's arguments as a handler takes them; false without a sensor to act on.
bool hook_write(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue, mi_u32 mask,
                int testOnly, Write *w)
{
    // The handlers use the camera, its sensor and the register without further tests, so each
    // entry point must pass through here first.
    if (!record || !record->camera || !record->camera->sensor || !reg)
        return false;
    *w = Write{record, record->camera, reg, oldValue, newValue, mask, testOnly};
    return true;
}

using hook_handler_t = unsigned (*)(_mi_sensorControl_t *, _mi_reg_data_t *, mi_u32, mi_u32, mi_u32, int);

// Unpacks a Write again so that an exported hook can stand in the handler table beside the
// internal handlers. The hook then repeats the argument check.
template <hook_handler_t Handler> unsigned by_hook(const Write &w)
{
    return Handler(w.record, w.reg, w.oldValue, w.newValue, w.mask, w.testOnly);
}

// The field is cut down to the written bits, so a difference outside the write mask does not count
// as a change.
mi_u32 changed(const Write &w, const char *field)
{
    return _bitChanged(w.oldValue, w.newValue, w.mask & _get_bitfieldmask(w.reg, field));
}

// Tells the level, not the edge: callers pair it with changed() when the transition matters. A
// field of several bits counts as set if one of them is.
bool set_in_new(const Write &w, const char *field)
{
    return (w.newValue & _get_bitfieldmask(w.reg, field)) != 0;
}

// 0 done or no firmware to wait for, 1 timed out.
int wait_for_cmd_completion(_mi_camera_t *camera, int boundMs)
{
    if (!_isFirmwareRunning_CaldrinSOC(camera))
        return 0;
    // With firmware running and no time allowed, the answer is an immediate time-out. The callers
    // here go on whatever the result is.
    return boundMs <= 0 ? 1 : soc_waitSequencer(camera, boundMs);
}

// Derives everything that depends on the context again after a sequencer command. The cache is
// dropped first, because the firmware may have rewritten registers behind it, and both the context
// lookup and the derivations below need fresh values. A negative context means the one the
// sequencer is in, and context_b records which was used.
void refresh_context(_mi_sensorControl_t *record, int context)
{
    _mi_camera_t *cam = record->camera;
    mi_InvalidateRegCache(cam);
    if (context < 0)
        context = csoc_stateContext(cam);
    updateImageType_Seq(cam, context);
    _getRxRelated_CaldrinSOC(record, 1, context);
    _getColorpipeRelated_CaldrinSOC(record, 1, context);
    mi_updateShared(record->context_b, context == 1 ? 1 : 0);
}

// The name must end in its underscore, as only the letter is added: MODE_CROP_X0_ becomes
// MODE_CROP_X0_B for context 1. Other context values, -1 included, select A.
std::string var(const char *name, int context)
{
    return std::string(name) + (context == 1 ? "B" : "A");
}

// Flags of the context's crop against its output and the array; a crop
// smaller than the output takes its size from the zoom window.
unsigned context_check(const Write &w, int context, csoc_size_t size)
{
    _mi_camera_t *cam = w.camera;
    auto read = [&](const char *name) { return int64_t{csoc_read(cam, var(name, context).c_str())}; };
    // On these parts the crop end is the last pixel inside the window, so one is added to make it
    // exclusive: 0 to 799 is 800 wide. The other parts are taken as exclusive already.
    int64_t k = misc_partIn(misc_partId(cam), {38, 39, 47, 74, 106}) ? 1 : 0;
    int64_t width = read("MODE_OUTPUT_WIDTH_"), height = read("MODE_OUTPUT_HEIGHT_");
    int64_t x0 = read("MODE_CROP_X0_"), x1 = read("MODE_CROP_X1_") + k;
    int64_t y0 = read("MODE_CROP_Y0_"), y1 = read("MODE_CROP_Y1_") + k;
    std::string readMode = var("MODE_SENSOR_READ_MODE_", context);
    int64_t xi = csoc_read(cam, (readMode + ":X_ODD_INC").c_str()), yi = csoc_read(cam, (readMode + ":Y_ODD_INC").c_str());
    // The odd increment gives the skip factor as (inc + 1) / 2, so 1 reads every pixel, 3 every
    // second and 7 every fourth. A 1600-wide array read with increment 3 leaves crop addresses up
    // to 800. The lower bound of 1 prevents a division by zero when the increment reads 0.
    int64_t wMax = cam->sensor->full_width / std::max<int64_t>(1, (xi + 1) / 2);
    int64_t hMax = cam->sensor->full_height / std::max<int64_t>(1, (yi + 1) / 2);
    unsigned flags = 0;
    if (height < 1 || width <= 1 || x1 - x0 < 2 || y1 - y0 < 1 || std::max(x0, x1) > wMax || std::max(y0, y1) > hMax)
        flags |= 0x10;
    // The zoom window registers are meaningful once the firmware has finished its command, hence
    // the wait before they are read. A test run neither waits nor reads them and keeps the
    // caller's size.
    if ((x1 - x0 < width || y1 - y0 < height) && !w.testOnly) {
        wait_for_cmd_completion(cam, kHookBoundMs);
        size = _computeSize_CaldrinSOC_Regs(cam);
        flags |= size.flags;
    }
    // Flag 0x1 stands for a size that differs from the camera's, so an equal size returns with the
    // crop flags alone and pushes nothing.
    if (size.width == cam->sensor->width && size.height == cam->sensor->height)
        return flags;
    if (!w.testOnly)
        csoc_push(cam, size.width, size.height);
    return flags | 0x1;
}

// Waits for an earlier command, takes the size from the sequencer's variables, refreshes the
// record and then checks the crop. The refresh comes before the check, which therefore reads the
// variables after the cache was dropped. Flag 0x1 is returned even if the size turns out the same.
unsigned switch_context(const Write &w, int context)
{
    if (!w.testOnly)
        wait_for_cmd_completion(w.camera, kHookBoundMs);
    csoc_size_t size = _computeSize_CaldrinSOC_Seq(w.camera, context);
    if (!w.testOnly)
        refresh_context(w.record, context);
    return 0x1 | context_check(w, context, size);
}

// Commands 1 and 2 select preview and capture, while 5 and 6 refresh the context the sequencer is
// in. Other commands change nothing the camera needs to know.
unsigned seq_cmd(const Write &w)
{
    _mi_camera_t *cam = w.camera;
    mi_u32 command = w.newValue & w.mask;
    if (command == 1)
        return switch_context(w, 0);
    if (command == 2) {
        // Capture as video runs in context B like a preview, so it is a full context switch.
        // Capture as a still leaves the record's context alone.
        mi_u32 video = csoc_read(cam, "SEQ_CAP_MODE:VIDEO");
        if (video == 1)
            return switch_context(w, 1);
        if (video != 0)
            return 0;
        if (!w.testOnly) {
            wait_for_cmd_completion(cam, kHookBoundMs);
            mi_InvalidateRegCache(cam);
        }
        // The still's size was pushed when snapshot mode was set, so context B is checked against
        // the camera's present size. A push follows only if the crop is smaller than the output
        // and the zoom window gives another size.
        return context_check(w, 1, {cam->sensor->width, cam->sensor->height, 0});
    }
    if (command != 5 && command != 6)
        return 0;
    csoc_size_t size = computeSize_CaldrinSOC_Seq(cam);
    if (!w.testOnly)
        refresh_context(w.record, -1);
    // The context is looked up again here, since refresh_context resolves the -1 for itself and
    // does not hand the result back.
    return 0x41 | context_check(w, csoc_stateContext(cam), size);
}

// Follows the sequencer from state to state. In bypass the output does not depend on it, so the
// write is ignored.
unsigned seq_state(const Write &w)
{
    _mi_camera_t *cam = w.camera;
    if (!_bitChanged(w.oldValue, w.newValue, w.mask) || is_Bypass_CaldrinSOC(cam))
        return 0;
    if (w.testOnly)
        return 0x1;
    // State 7 is capture. With video set, the size and image type come from context B; in the
    // other cases the zoom window registers give the size and the image type stays.
    if (w.newValue == 7 && csoc_read(cam, "SEQ_CAP_MODE:VIDEO") == 1) {
        csoc_size_t s = computeSize_CaldrinSOC_Seq(cam);
        updateImageType_Seq(cam, 1);
        csoc_push(cam, s.width, s.height);
    } else {
        csoc_size_t s = _computeSize_CaldrinSOC_Regs(cam);
        csoc_push(cam, s.width, s.height);
    }
    return 0x1;
}

// Leaving standby: the sequencer settles in preview or capture (or is
// given half a second), and everything is derived again from its state.
unsigned standby_control(const Write &w)
{
    _mi_camera_t *cam = w.camera;
    if (misc_partId(cam) == 23 && is_Bypass_CaldrinSOC(cam))
        return 0;
    if (!changed(w, "SHIP") && !changed(w, "STOP_MCU"))
        return 0;
    // Clearing one bit is not enough: while the other is still set the part stays in standby and
    // the answer is the same as on entering it.
    if (set_in_new(w, "SHIP") || set_in_new(w, "STOP_MCU"))
        return 0x2;
    if (w.testOnly)
        return 0x45;
    // Fifty polls of 10 ms make the half second. Running out is no error; the derivation below
    // then uses whatever state the sequencer has reached.
    for (int i = 0; i < 50; ++i) {
        misc_sleep(10);
        mi_u32 state = csoc_device(cam, "SEQ_STATE");
        if (state == 7 || state == 3)
            break;
    }
    csoc_size_t s = computeSize_CaldrinSOC_Seq(cam);
    csoc_push(cam, s.width, s.height);
    updateImageType_Seq(cam, -1);
    _getRxRelated_CaldrinSOC(w.record, 1, -1);
    _getColorpipeRelated_CaldrinSOC(w.record, 1, -1);
    return 0x45;
}

// A PLL change means a new master clock, unless the PLL is bypassed.
unsigned pll_bits(const Write &w, std::initializer_list<const char *> fields)
{
    // Switching the bypass changes the clock in either direction, so this is tested before the
    // level. With the bypass steadily on, the dividers and power bits have no effect on the clock
    // and are not looked at.
    if (changed(w, "PLL_BYPASS"))
        return 0x80;
    if (set_in_new(w, "PLL_BYPASS"))
        return 0;
    for (const char *field : fields)
        if (changed(w, field))
            return 0x80;
    return 0;
}

unsigned pll_clk_in_control(const Write &w)
{
    return pll_bits(w, {"PLL_PD", "PLL_ENABLE", "PLL_DIV8_EN", "PLL_PFD"});
}


// The bypass bit lives in another register than the dividers, and part 23 keeps it in a different
// one from the rest, so it is read from the camera rather than from the written value.
unsigned pll_dividers(const Write &w)
{
    if (w.oldValue == w.newValue)
        return 0;
    const char *bypass = misc_partId(w.camera) == 23 ? "PLL_CLK_IN_CONTROL:PLL_BYPASS" : "PLL_CONTROL:PLL_BYPASS";
    return csoc_read(w.camera, bypass) ? 0 : 0x80;
}

// After a reset the firmware comes up in preview with its YCbCr output at
// the size the description gives for context A.
bool preview_defaults(const Write &w)
{
    _mi_camera_t *cam = w.camera;
    // Without these variables there is no size to take, and a test run must not touch the camera.
    // The false result tells the caller to skip its own derivations too.
    if (w.testOnly || !csoc_exists(cam, "MODE_OUTPUT_WIDTH_A") || !csoc_exists(cam, "MODE_OUTPUT_HEIGHT_A"))
        return false;
    cam->sensor->image_type = MI_YCBCR;
    // The defaults come from the register description, so nothing has to be read from firmware
    // that may still be starting. The last two numbers are 8 bits and two clocks per pixel.
    mi_updateFrameSize(cam, _getRegDefault(cam, "MODE_OUTPUT_WIDTH_A"), _getRegDefault(cam, "MODE_OUTPUT_HEIGHT_A"),
                       8, 2);
    return true;
}

} // namespace

// The same rule as for the other PLL registers with this layout's field names. It also serves the
// PLL_CONTROL row of the handler table through by_hook.
unsigned _pllControl_VandrelSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                                mi_u32 mask, int testOnly)
{
    Write w{};
    return hook_write(record, reg, oldValue, newValue, mask, testOnly, &w) ? pll_bits(w, {"PLL_PD", "PFD"}) : 0;
}

unsigned _mcuBootMode_CaldrinSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                                 mi_u32 mask, int testOnly)
{
    Write w{};
    if (!hook_write(record, reg, oldValue, newValue, mask, testOnly, &w))
        return 0;
    // Only the release counts, that is RESET_MCU going from 1 to 0. Putting the MCU into reset
    // leaves the camera's settings as they are.
    if (!changed(w, "RESET_MCU") || set_in_new(w, "RESET_MCU"))
        return 0;
    if (w.testOnly || !csoc_exists(w.camera, "MODE_OUTPUT_WIDTH_A") || !csoc_exists(w.camera, "MODE_OUTPUT_HEIGHT_A"))
        return 0x41;
    // The pause must come before the cache is dropped: values read while the firmware is still
    // setting up would be cached and then used as final.
    misc_sleep(kMcuStartMs);
    mi_InvalidateRegCache(w.camera);
    if (is_Bypass_CaldrinSOC(w.camera)) {
        csoc_size_t s = _computeSize_CaldrinSOC_Bypass(w.camera);
        csoc_push(w.camera, s.width, s.height);
        // In bypass no context applies, hence useContext 0 and context -1. Otherwise the firmware
        // has come up in preview and context A is named outright.
        _getColorpipeRelated_CaldrinSOC(w.record, 0, -1);
    } else if (preview_defaults(w)) {
        _getColorpipeRelated_CaldrinSOC(w.record, 1, 0);
    }
    return 0x41;
}

unsigned _resetReg_CaldrinSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly)
{
    Write w{};
    if (!hook_write(record, reg, oldValue, newValue, mask, testOnly, &w))
        return 0;
    // Writing RESET as 1 counts as a reset even if the bit was set before. The rest of the
    // register is then ignored, because the defaults replace it.
    if (set_in_new(w, "RESET")) {
        if (preview_defaults(w)) {
            _getRxRelated_CaldrinSOC(w.record, 1, 0);
            _getColorpipeRelated_CaldrinSOC(w.record, 1, 0);
        }
        return 0x43;
    }
    unsigned flags = set_in_new(w, "STREAM") ? 0x4 : 0x2;
    // A change of bit 15 recomputes the bypass size from the value being written. Just its flags
    // are used; the size is not pushed here.
    if (_bitChanged(w.oldValue, w.newValue, 0x8000))
        flags |= _computeSize_CaldrinSOC_Bypass(w.camera, w.reg, w.newValue).flags;
    if (!w.testOnly)
        _getRxRelated_CaldrinSOC(w.record, 1, -1);
    return flags;
}

unsigned _resetAndMiscControl_CaldrinSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                                         mi_u32 newValue, mi_u32 mask, int testOnly)
{
    Write w{};
    if (!hook_write(record, reg, oldValue, newValue, mask, testOnly, &w))
        return 0;
    unsigned flags = 0;
    // Both edges give 0x40, and holding the bus interface in reset adds 0x2, the flag also given
    // for a stopped stream or standby.
    if (changed(w, "RESET_SOC_I2C"))
        flags = set_in_new(w, "RESET_SOC_I2C") ? 0x42 : 0x40;
    if (!w.testOnly)
        _getRxRelated_CaldrinSOC(w.record, 1, -1);
    return flags;
}

namespace {

// Reading the mode makes the cached pixel order stale.
unsigned read_mode(const Write &w)
{
    if (!w.testOnly)
        mi_InvalidateRegCacheRegName(w.camera, "PIXEL_ORDER_");
    return 0;
}

unsigned colour(const Write &w)
{
    if (!w.testOnly)
        _getColorpipeRelated_CaldrinSOC(w.record, 1, -1);
    return 0;
}

// The cached pixel order must go first, or the colour facts would be derived from the order before
// the flip.
unsigned orientation(const Write &w)
{
    read_mode(w);
    return colour(w);
}

unsigned receiver(const Write &w)
{
    if (!w.testOnly)
        _getRxRelated_CaldrinSOC(w.record, 1, -1);
    return 0;
}

// Outside bypass: the zoom window, or the sequencer's output when the
// zoom window is empty.
csoc_size_t processed_size(_mi_camera_t *cam)
{
    // Both extents must be nonzero for the zoom window to count; one empty side hands the whole
    // size over to the sequencer's output.
    csoc_size_t s = _computeSize_CaldrinSOC_Regs(cam);
    return s.width && s.height ? s : csoc_outputSize(cam, -1);
}

unsigned empty_flag(const csoc_size_t &s)
{
    return s.width && s.height ? 0 : 0x10;
}

// The bitfield as it stands once the write lands: the written bits where
// the mask covers it, the old ones elsewhere.
mi_u32 field_new(const Write &w, const char *field)
{
    // With old value 0x12, mask 0x0F and new value 0x05 the register will hold 0x15. Handlers that
    // decide on a mode use this, because a partial write leaves the other fields in force.
    return _bitValue((w.newValue & w.mask) | (w.oldValue & ~w.mask), _get_bitfieldmask(w.reg, field));
}

mi_u32 field_old(const Write &w, const char *field)
{
    return _bitValue(w.oldValue, _get_bitfieldmask(w.reg, field));
}

// The core's address limits; 0 for a part without one.
mi_u32 address_limit(mi_u32 part, bool horizontal)
{
    // The limits are exclusive: on the first group a column address of 2052 passes and 2053 is
    // flagged.
    if (misc_partIn(part, {23, 47, 74}))
        return horizontal ? 2053 : 1541;
    if (misc_partIn(part, {38, 106}))
        return horizontal ? 733 : 665;
    return part == 39 ? (horizontal ? 1733 : 1365) : 0;
}

unsigned bypass_window(const Write &w, unsigned flags)
{
    // The register and its new value are handed over because the size must reflect the write in
    // progress, not what the camera holds now.
    csoc_size_t s = _computeSize_CaldrinSOC_Bypass(w.camera, w.reg, w.newValue);
    if (!w.testOnly)
        csoc_push(w.camera, s.width, s.height);
    return flags | s.flags;
}

unsigned address(const Write &w, bool horizontal)
{
    // The core's window sets the output size in bypass alone; elsewhere the zoom window does, so
    // the write needs no action.
    if (!is_Bypass_CaldrinSOC(w.camera) || !_bitChanged(w.oldValue, w.newValue, w.mask))
        return 0;
    mi_u32 limit = address_limit(misc_partId(w.camera), horizontal);
    // An address past the limit is reported with 0x20, yet the size is still computed and pushed.
    // A limit of 0 switches the test off.
    return bypass_window(w, limit && w.newValue >= limit ? 0x20 : 0);
}

// The table's handlers take nothing but the write, so the axis is fixed by small wrappers such as
// this one.
unsigned x_address(const Write &w)
{
    return address(w, true);
}

unsigned y_address(const Write &w)
{
    return address(w, false);
}

// Dark rows and columns change the raw frame's size.
unsigned dark_control(const Write &w)
{
    return is_Bypass_CaldrinSOC(w.camera) ? bypass_window(w, 0) : 0;
}

unsigned color_pipeline_control(const Write &w)
{
    if (!changed(w, "DECIMATOR"))
        return 0;
    if (w.testOnly || is_Bypass_CaldrinSOC(w.camera))
        return 0x1;
    // The pending decimator bit is passed in, as a read of the register would still give the old
    // setting.
    csoc_size_t s = _computeSize_CaldrinSOC_Regs(w.camera, field_new(w, "DECIMATOR") ? 1 : 0);
    csoc_push(w.camera, s.width, s.height);
    return 0x1;
}

// One dimension goes to the camera; the other stays as it is.
void push_extent(_mi_camera_t *cam, bool horizontal, int64_t size)
{
    csoc_push(cam, horizontal ? size : 0, horizontal ? 0 : size);
}

// Works out one output dimension from both bounds, though a write brings one of them. The
// register's name tells which bound is new, and the other is read from the camera.
unsigned zoom_bound(const Write &w, bool horizontal)
{
    if (!_bitChanged(w.oldValue, w.newValue, w.mask))
        return 0;
    _mi_camera_t *cam = w.camera;
    const csoc_axis_t &a = csoc_axis(horizontal);
    bool lowerWritten = osal_stricmp(w.reg->unique_desc, a.lower) == 0;
    mi_u32 lower = lowerWritten ? w.newValue : csoc_device(cam, a.lower);
    mi_u32 upper = lowerWritten ? csoc_device(cam, a.upper) : w.newValue;
    // The bounds must be strictly ascending: 100 and 100 give 0x11, a changed size that is also
    // unusable.
    unsigned flags = lower < upper ? 0x1 : 0x11;
    if (!w.testOnly && !is_Bypass_CaldrinSOC(cam)) {
        bool decimator = csoc_device(cam, "COLOR_PIPELINE_CONTROL:DECIMATOR") != 0;
        push_extent(cam, horizontal, _computeSize_CaldrinSOC(cam, lower, upper, decimator, csoc_device(cam, a.weight)));
    }
    return flags;
}

unsigned x_bound(const Write &w)
{
    return zoom_bound(w, true);
}

unsigned y_bound(const Write &w)
{
    return zoom_bound(w, false);
}

unsigned weight(const Write &w, bool horizontal)
{
    // The weight scales the zoom window on one axis, so the bounds are read back and only the new
    // weight is taken from the write.
    if (!_bitChanged(w.oldValue, w.newValue, w.mask))
        return 0;
    _mi_camera_t *cam = w.camera;
    const csoc_axis_t &a = csoc_axis(horizontal);
    bool decimator = csoc_device(cam, "COLOR_PIPELINE_CONTROL:DECIMATOR") != 0;
    int64_t size =
        _computeSize_CaldrinSOC(cam, csoc_device(cam, a.lower), csoc_device(cam, a.upper), decimator, w.newValue);
    unsigned flags = 0x1;
    // Weights from 1 to 2048 are in range. 0x20 marks a value outside it and 0x10 an empty result;
    // both can be returned together.
    if (w.newValue < 1 || w.newValue > 2048)
        flags |= 0x20;
    // An empty size is not flagged while csoc_grouped holds.
    if (size == 0 && !csoc_grouped(cam))
        flags |= 0x10;
    if (!w.testOnly)
        push_extent(cam, horizontal, size);
    return flags;
}

unsigned x_weight(const Write &w)
{
    return weight(w, true);
}

unsigned y_weight(const Write &w)
{
    return weight(w, false);
}

// A new output path: image type, size and facts follow it.
void apply_output(const Write &w, bool bypass10, bool bypass82, const csoc_size_t &s, int useContext, bool receiver)
{
    if (w.testOnly)
        return;
    // The image type is set before the size is pushed, and the receiver and colour facts come last
    // because they describe the output now in force.
    csoc_imageType(w.camera, bypass10, bypass82);
    csoc_push(w.camera, s.width, s.height);
    if (receiver)
        _getRxRelated_CaldrinSOC(w.record, useContext, -1);
    _getColorpipeRelated_CaldrinSOC(w.record, useContext, -1);
}

// The part's bypass control: 0 passes the core's data, 3 turns the output off.
unsigned factory_bypass(const Write &w)
{
    if (!changed(w, "DATA_OUTPUT_BYPASS"))
        return 0;
    mi_u32 v = field_new(w, "DATA_OUTPUT_BYPASS");
    // The two bypasses are independent: the written field decides the 10-bit one, and the 8+2 one
    // is read from the camera. Either makes the core's window the source of the size.
    bool bypass10 = v == 0, bypass82 = is_Bypass_8_2(w.camera), bypass = bypass10 || bypass82;
    // Leaving value 3 turns the output on again and adds 0x4. Going from 3 to 0 with a nonempty
    // window therefore returns 0x5.
    unsigned flags = field_old(w, "DATA_OUTPUT_BYPASS") == 3 && v != 3 ? 0x4 : 0;
    // Turning the output off returns before anything is applied, so image type and size survive
    // until it comes back.
    if (!bypass && v == 3)
        return 0x2;
    csoc_size_t s = bypass ? _computeSize_CaldrinSOC_Bypass(w.camera, w.reg, w.newValue) : processed_size(w.camera);
    apply_output(w, bypass10, bypass82, s, bypass ? 0 : 1, true);
    return flags | empty_flag(s) | 0x1;
}

unsigned ofifo_control_status(const Write &w)
{
    if (!changed(w, "TXFIFO_BYPASS") && !changed(w, "SENSOR_BYPASS"))
        return 0;
    mi_u32 t = field_new(w, "TXFIFO_BYPASS"), sensor = field_new(w, "SENSOR_BYPASS");
    bool fifo = t == 1 || t == 4;
    // FIFO modes 1 and 4 pass the core's data on every part. Parts 38 and 106 go by the FIFO mode
    // alone, while the others also honour SENSOR_BYPASS.
    bool bypass10 = misc_partIn(misc_partId(w.camera), {38, 106}) ? fifo : sensor == 1 || fifo;
    bool bypass82 = is_Bypass_8_2(w.camera);
    // Mode 2 gives the stop flag, and 6 or more is out of range.
    unsigned flags = t == 2 ? 0x2 : t < 6 ? 0 : 0x20;
    bool bypass = bypass10 || bypass82;
    csoc_size_t s = bypass ? _computeSize_CaldrinSOC_Bypass(w.camera, w.reg, w.newValue) : processed_size(w.camera);
    apply_output(w, bypass10, bypass82, s, 1, false);
    return flags | empty_flag(s) | 0x1;
}

unsigned output_format_config(const Write &w)
{
    _mi_camera_t *cam = w.camera;
    // In bypass the core's data skip the formatter, so its settings affect neither image type nor
    // size.
    if (is_Bypass_CaldrinSOC(cam))
        return 0;
    unsigned flags = 0;
    if (changed(w, "OUTPUT_MODE") || changed(w, "RGB_FORMAT") || changed(w, "BAYER_OUT") ||
        changed(w, "PROCESSED_BAYER")) {
        csoc_size_t s = _computeSize_CaldrinSOC_Regs(cam);
        flags = 0x1 | empty_flag(s);
        if (!w.testOnly) {
            int clocks = 2;
            // The merged register value is decoded, since a masked write may carry just one of the
            // four fields. The decoder can replace the default of two clocks per pixel, which is
            // pushed with the size.
            cam->sensor->image_type = csoc_decodeFormat(w.reg, (w.newValue & w.mask) | (w.oldValue & ~w.mask), &clocks);
            csoc_push(cam, s.width, s.height, 8, clocks);
        }
    }
    // Stands outside the test above because other fields of this register can alter the colour
    // facts without changing the format.
    if (!w.testOnly)
        _getColorpipeRelated_CaldrinSOC(w.record, 1, -1);
    return flags;
}

unsigned output_format_test(const Write &w)
{
    if (!changed(w, "BYPASS_8_2"))
        return 0;
    // The written field gives the 8+2 bypass as it will be, while the 10-bit bypass is controlled
    // elsewhere and is read as it stands.
    bool bypass82 = field_new(w, "BYPASS_8_2") != 0, bypass10 = is_Bypass_10(w.camera);
    csoc_size_t s =
        bypass10 || bypass82 ? _computeSize_CaldrinSOC_Bypass(w.camera, w.reg, w.newValue) : processed_size(w.camera);
    apply_output(w, bypass10, bypass82, s, 1, false);
    return 0x1 | empty_flag(s);
}

// Registers the hook reacts to, by descriptor name. The search stops at the first match, so a
// second row with the same name would have no effect, and a register without a row yields 0.
const struct {
    const char *name;
    unsigned (*handler)(const Write &w);
} kHandlers[] = {
    {"SEQ_CMD", seq_cmd},
    {"SEQ_STATE", seq_state},
    {"STANDBY_CONTROL", standby_control},
    {"PLL_CLK_IN_CONTROL", pll_clk_in_control},
    {"PLL_CONTROL", by_hook<_pllControl_VandrelSOC>},
    {"PLL_DIVIDERS", pll_dividers},
    {"PLL_P_DIVIDERS", pll_dividers},
    {"PLL_DIVIDERS1", pll_dividers},
    {"MCU_BOOT_MODE", by_hook<_mcuBootMode_CaldrinSOC>},
    {"RESET_REGISTER", by_hook<_resetReg_CaldrinSOC>},
    {"RESET_AND_MISC_CONTROL", by_hook<_resetAndMiscControl_CaldrinSOC>},
    {"READ_MODE", read_mode},
    {"MODE_SELECT_IMAGE_ORIENTATION", orientation},
    {"YUV_YCBCR_CONTROL", colour},
    {"Y_RGB_OFFSET", colour},
    {"DATA_PEDESTAL", colour},
    {"PIXEL_ORDER_", colour},
    {"MIPI_CONTROL", receiver},
    {"X_ADDR_START", x_address},
    {"X_ADDR_END", x_address},
    {"Y_ADDR_START", y_address},
    {"Y_ADDR_END", y_address},
    {"DARK_CONTROL", dark_control},
    {"RESERVED_CORE_3044", dark_control},
    {"COLUMN_CORRECTION", dark_control},
    {"RESERVED_CORE_30D4", dark_control},
    {"COLOR_PIPELINE_CONTROL", color_pipeline_control},
    {"LOWER_X_BOUND_ZOOM_WINDOW", x_bound},
    {"UPPER_X_BOUND_ZOOM_WINDOW", x_bound},
    {"LOWER_Y_BOUND_ZOOM_WINDOW", y_bound},
    {"UPPER_Y_BOUND_ZOOM_WINDOW", y_bound},
    {"WEIGHT_HORIZ_DECIMATION", x_weight},
    {"WEIGHT_VERTICAL_DECIMATION", y_weight},
    {"FACTORY_BYPASS", factory_bypass},
    {"OFIFO_CONTROL_STATUS", ofifo_control_status},
    {"OUTPUT_FORMAT_CONFIG", output_format_config},
    {"OUTPUT_FORMAT_TEST", output_format_test},
};

} // namespace

unsigned regControl_CaldrinSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                               mi_u32 mask, int testOnly)
{
    Write w{};
    if (!hook_write(record, reg, oldValue, newValue, mask, testOnly, &w))
        return 0;
    unsigned flags = 0;
    // The port is tried first: a write that goes through it is really one to a firmware variable,
    // and this function is passed in so that the variable gets the same handling as a direct
    // write. When the port takes the write, its flags are the answer.
    if (soc_portWrite(kMcuAddressPort, regControl_CaldrinSOC, record, reg, oldValue, newValue, mask, testOnly, &flags))
        return flags;
    for (const auto &row : kHandlers)
        if (osal_stricmp(reg->unique_desc, row.name) == 0)
            return row.handler(w);
    return 0;
}

int _isFirmwareRunning_CaldrinSOC(_mi_camera_t *camera)
{
    // A part without the reset bit counts as running, so callers do wait for its sequencer.
    return !csoc_exists(camera, "MCU_BOOT_MODE:RESET_MCU") || csoc_read(camera, "MCU_BOOT_MODE:RESET_MCU") == 0;
}

int misc_play_capable_CaldrinSOC(_mi_camera_t *camera)
{
    // Each bit is tested for existence first, as a part that lacks it must not be kept from
    // streaming. STREAM is the one that blocks when it is 0.
    bool held = csoc_exists(camera, "RESET_REGISTER:RESET") && csoc_read(camera, "RESET_REGISTER:RESET");
    bool stopped = csoc_exists(camera, "RESET_REGISTER:STREAM") && !csoc_read(camera, "RESET_REGISTER:STREAM");
    bool busReset = csoc_exists(camera, "RESET_AND_MISC_CONTROL:RESET_SOC_I2C") &&
                    csoc_read(camera, "RESET_AND_MISC_CONTROL:RESET_SOC_I2C");
    return held || stopped || busReset ? 0 : 1;
}

int _is_ViewFinder_CaldrinSOC(_mi_camera_t *camera)
{
    // The wait lets a pending command finish, so the state read next is a settled one. State 3 is
    // preview.
    wait_for_cmd_completion(camera, kViewfinderBoundMs);
    return csoc_device(camera, "SEQ_STATE") == 3 ? 1 : 0;
}

void _setSnapshotMode_CaldrinSOC(_mi_sensorControl_t *record, int on, double, double, double, double,
                                 mi_regList_t *list)
{
    _mi_camera_t *cam = record ? record->camera : nullptr;
    if (!cam || !cam->sensor)
        return;
    // VIDEO is cleared so that the later capture command takes the still path in seq_cmd, which
    // relies on the size pushed at the end of this function.
    if (on)
        misc_AppendRegListWrite(list, "SEQ_CAP_MODE", "VIDEO", 0, 1);
    csoc_size_t s = _computeSize_CaldrinSOC_Seq(cam, on ? 1 : 0);
    // Switching off pushes the size of context A but leaves the image type to
    // _restoreSnapshot_CaldrinSOC.
    if (on)
        updateImageType_Seq(cam, 1);
    csoc_push(cam, s.width, s.height);
}

// The sequencer keeps the preview settings itself: nothing to save.
void *_saveSnapshot_CaldrinSOC(_mi_sensorControl_t *)
{
    return nullptr;
}

void _restoreSnapshot_CaldrinSOC(_mi_sensorControl_t *record, void **saved, mi_regList_t *)
{
    // Only the image type has to return to context A here; the size goes back when snapshot mode
    // is switched off.
    if (record && record->camera && record->camera->sensor)
        updateImageType_Seq(record->camera, 0);
    if (saved)
        *saved = nullptr;
}
