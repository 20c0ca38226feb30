// The register-change hook: the pipe's reset bits, the output modes, the
// sequencer's commands and the per-state JPEG options, and the firmware
// variables reached through the logical port. The zoom-window and clock
// rows are the two-output family's.
#include "solvek_soc.h"

#include "quilden_soc.h"
#include "soc_hook.h"

#include "sensorlib/misc_geometry.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_regcache.h"

#include <cstdio>

using solvek::bypass10;
using solvek::bypass82;

namespace {

// Also handed to quilden_zoomRow as this chip's own bypass test.
bool bypass(_mi_camera_t *cam)
{
    return bypass10(cam) || bypass82(cam);
}

bool is_jpeg(mi_u32 type)
{
    return mi_IsJpegImageType(static_cast<int>(type)) != 0;
}

csoc_size_t output_size(_mi_sensorControl_t *record, int state)
{
    csoc_size_t s{0, 0};
    _computeSize_SolvekSOC_Seq(record, state, &s.width, &s.height);
    return s;
}

// The pipe's own size, whatever the sequencer's state.
csoc_size_t current_size(_mi_sensorControl_t *record)
{
    // 0 is not one of the states with variables, so the lookup falls to the pipe's names. -1 would
    // not do, since it resolves to the state the sequencer is in.
    return output_size(record, 0);
}

// The core window straight from the chip, with no substitute for zeros, so an empty window shows
// up in the caller's flags.
csoc_size_t bypass_size(_mi_camera_t *cam)
{
    return {solvek::chip(cam, "FM_INWID"), solvek::chip(cam, "FM_INHGT")};
}

// The -1 is a filler: without `fromFirmware` the state is never looked at.
void type_from_registers(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    _updateImageType_SolvekSOC(record, bypass10(cam), bypass82(cam), false, -1);
}

void type_from_sequencer(_mi_sensorControl_t *record, int state)
{
    _mi_camera_t *cam = record->camera;
    _updateImageType_SolvekSOC(record, bypass10(cam), bypass82(cam), true, state);
}

// Everything a state decides, after the firmware has moved to it.
void enter_state(_mi_sensorControl_t *record, int state)
{
    // First, because the colour-pipe facts read the image type that this stores.
    type_from_sequencer(record, state);
    _getColorpipeRelated_SolvekSOC(record, 1, state);
    _getRxRelated_SolvekSOC(record, 1, state);
    _touchJpegQtables_SolvekSOC(record, state);
}

unsigned misc_control(const soc_write_t &w)
{
    // Done on every write of the register, changed or not, as the transmitter's enable bit may
    // live here. The channel comes from the register, not from the firmware's variables.
    if (!w.testOnly)
        _getRxRelated_SolvekSOC(w.record, 0, -1);
    unsigned flags = 0;
    if (w.changed("RESET_SOC_I2C"))
        flags = w.fieldNew("RESET_SOC_I2C") ? 0x2 : 0x40;
    // Only the release of the firmware's reset counts, not its setting. With both bits going from
    // 1 to 0 the answer is 0x40; with the other bit going to 1 instead, it is 0x42.
    if (w.changed("MCU_SOFT_RST_I2C") && !w.fieldNew("MCU_SOFT_RST_I2C"))
        flags |= 0x40;
    return flags;
}

unsigned output_format_configuration(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    // The type is fixed at MI_BAYER_10 in this bypass, so the format fields change nothing.
    if (bypass10(cam))
        return 0;
    const bool format = w.changed("FM_OUTPUT_FORMAT");
    // Here the format only chooses between 8-bit and 12-bit Bayer, so the type and clocks are
    // renewed while the size is left alone.
    if (bypass82(cam) && format) {
        if (!w.testOnly)
            type_from_registers(w.record);
        return 0x1;
    }
    unsigned flags = 0;
    if (format || w.changed("FM_RGB_TYPE")) {
        const csoc_size_t s = bypass_size(cam);
        if (!w.testOnly) {
            soc_push(cam, s);
            type_from_registers(w.record);
        }
        flags = soc_sizeFlags(s);
    }
    // Runs even when the format did not change, because the red/blue swap and the Bayer first
    // colour sit in this register too. It follows the type update, which it depends on.
    if (!w.testOnly)
        _getColorpipeRelated_SolvekSOC(w.record, 1, -1);
    return flags;
}

unsigned fm_mode(const soc_write_t &w)
{
    // The mode is the low three bits; a write that changes only other bits is of no interest.
    if (!w.changedBits(0x7))
        return 0;
    const mi_u32 mode = w.newValue & 0x7;
    if (mode == 0 || mode == 4)
        return 0x2;
    _mi_camera_t *cam = w.camera;
    csoc_size_t s{0, 0};
    // Mode 1, and modes 2 and 3 while raw Bayer output is on, send the core window. The remaining
    // modes take the pipe's size, which has its own bypass test.
    if (mode == 1 || ((mode == 2 || mode == 3) && bypass82(cam)))
        s = bypass_size(cam);
    else
        s = current_size(w.record);
    // The size is worked out in a test as well, since the answer depends on it; only the pushes
    // and facts are held back.
    if (!w.testOnly) {
        soc_push(cam, s);
        type_from_registers(w.record);
        // The 10-bit bypass and modes 5 to 7, which register_format treats as JPEG, also renew the
        // facts, from the registers rather than the firmware's variables.
        if (mode == 1 || mode >= 5) {
            _getColorpipeRelated_SolvekSOC(w.record, 0, -1);
            _getRxRelated_SolvekSOC(w.record, 0, -1);
        }
    }
    // 0x5 for a usable size, 0x15 for one with no area.
    return 0x5 | (s.width == 0 || s.height == 0 ? 0x10 : 0);
}

// The state the firmware settles in after a command code: 3 to 6, or 0
// when it does not settle within 100 polls.
int settled_state(_mi_camera_t *cam)
{
    if (!misc_has(cam, "sequencerSetup_status"))
        return 0;
    // About a second at most, 100 polls with 10 ms between them; firmware put into reset ends the
    // loop at once.
    for (int i = 0; i < 100 && _isFirmwareRunning_SolvekSOC(cam); ++i) {
        const mi_u32 s = solvek::chip(cam, "sequencerSetup_status");
        if (s >= 3 && s <= 6)
            return static_cast<int>(s);
        misc_sleep(10);
    }
    // The caller uses this 0 as a state, which selects the pipe's own size and format.
    return 0;
}

unsigned mcu_cmd_code(const soc_write_t &w)
{
    // Only code 127 is acted on; any other gets no flags and no wait.
    if ((w.newValue & w.mask) != 127)
        return 0;
    // A test must leave before the poll, as no command has been given that could settle.
    if (w.testOnly)
        return 0xC5;
    _mi_camera_t *cam = w.camera;
    const int state = settled_state(cam);
    // The firmware may have rewritten its variables on the way to the new state, so the cache goes
    // after the poll and before the size and type are read through it.
    mi_InvalidateRegCache(cam);
    // Ahead of enter_state, which copies the sensor's size into the stream facts.
    soc_push(cam, output_size(w.record, state));
    enter_state(w.record, state);
    return 0xC5;
}

unsigned sequencer_cmd(const soc_write_t &w)
{
    _mi_camera_t *cam = w.camera;
    const mi_u32 d = w.newValue & w.mask;
    // Commands 1 and 8 get 100 polls, the others 200.
    const int waitMs = d == 1 || d == 8 ? 1000 : 2000;
    if (!w.testOnly) {
        // A time-out is not reported: the handler goes on as if the command had finished. Only
        // then is the cache dropped, so the reads below see what the firmware left.
        solvek::wait_for_cmd_completion(cam, waitMs);
        mi_InvalidateRegCache(cam);
    }
    // Starts as the present size, so a command that picks no other size pushes nothing at the end.
    csoc_size_t s{cam->sensor->width, cam->sensor->height};
    unsigned flags = 0xC1;
    switch (d) {
    case 1:
    case 2:
    case 8: {
        // The command numbers are not the state numbers: 1 leads to preview (3), 2 to capture (4)
        // and 8 to video (6).
        const int state = d == 1 ? 3 : d == 2 ? 4 : 6;
        s = output_size(w.record, state);
        if (!w.testOnly)
            enter_state(w.record, state);
        break;
    }
    // Stays in whatever state the sequencer reports and derives its facts again, but takes the
    // pipe's own size. The cached status is fresh here, the cache having just been dropped.
    case 6:
        s = current_size(w.record);
        if (!w.testOnly)
            enter_state(w.record, static_cast<int>(solvek::cached(cam, "sequencerSetup_status")));
        break;
    // No state is entered and the size stays as it is, so 10 answers 0x40 and 11 answers 0x41.
    case 10:
    case 11:
        flags = d == 10 ? 0x40 : 0x41;
        break;
    default:
        return 0x40;
    }
    // The call matters for its push; its answer is folded to 0x1, so an empty size does not show
    // as 0x10 here.
    return flags | (soc_pushIfChanged(w, s) ? 0x1 : 0);
}

// Options of a state only matter while the sequencer is in it.
unsigned jpeg_options(const soc_write_t &w, const char *prefix, int state)
{
    _mi_camera_t *cam = w.camera;
    if (bypass10(cam) || solvek::cached(cam, "sequencerSetup_status") != static_cast<mi_u32>(state))
        return 0;
    char tn[64], tags[64];
    // Bare field names, looked up in the register being written, unlike the REG:FIELD names used
    // for reading. The longest, with "capture", takes 28 bytes with its terminator.
    snprintf(tn, sizeof tn, "%sJPEG_OPTS_TNEN", prefix);
    snprintf(tags, sizeof tags, "%sJPEG_OPTS_SPEEDTAGEN", prefix);
    // The main image's own format, leaving the thumbnail out, since the question below is whether
    // the thumbnail bit changes the stream's type.
    const mi_u32 format = get_output_format_SolvekSOC_seq(w.record, state, 1);
    unsigned flags = 0;
    if (w.changed(tn)) {
        if (!w.testOnly) {
            // A main image that is not JPEG becomes a JPEG stream when the thumbnail is switched
            // on and goes back when it is switched off, so the type is derived again and 0x1
            // returned. A JPEG main image keeps its type, and only the facts change.
            if (!is_jpeg(format))
                type_from_sequencer(w.record, state);
            _getColorpipeRelated_SolvekSOC(w.record, 1, state);
        }
        flags = is_jpeg(format) ? 0 : 0x1;
    }
    // Tags turn one JPEG type into the other. Both use 8 bits and two clocks, so the type is
    // stored directly with no push of the port format and no flag.
    if (w.changed(tags) && is_jpeg(format) && !w.testOnly) {
        w.record->jpeg_stream_flag = static_cast<int32_t>(w.fieldNew(tags));
        cam->sensor->image_type = format;
    }
    return flags;
}

// `matched` is separate from the flags because a row that was handled may well answer 0, and
// dispatch must then stop looking.
unsigned options_rows(const soc_write_t &w, bool *matched)
{
    static const struct {
        const char *prefix;
        int state;
    } kStates[] = {{"preview", 3}, {"video", 6}, {"capture", 4}};
    for (const auto &s : kStates) {
        char options[64], opts[64];
        snprintf(options, sizeof options, "%sJPEG_options", s.prefix);
        snprintf(opts, sizeof opts, "%sJPEG_OPTS", s.prefix);
        // The options word goes by either of two register names; both lead to the same handler.
        if (w.is(options) || w.is(opts)) {
            *matched = true;
            return jpeg_options(w, s.prefix, s.state);
        }
    }
    *matched = false;
    return 0;
}

unsigned colour_row(const soc_write_t &w)
{
    if (!w.testOnly)
        _getColorpipeRelated_SolvekSOC(w.record, 1, -1);
    return 0;
}

unsigned receiver_row(const soc_write_t &w)
{
    if (!w.testOnly)
        _getRxRelated_SolvekSOC(w.record, 1, -1);
    return 0;
}

// The first row that matches answers, so the order of the tests is part of the behaviour.
unsigned dispatch(const soc_write_t &w)
{
    // Does not return: the same write goes on to the colour row below, where the Bayer phase in
    // bypass is taken from "PIXEL_ORDER" through the cache and would otherwise be the old one.
    if (w.is("MODE_SELECT"))
        mi_InvalidateRegCacheRegName(w.camera, "PIXEL_ORDER");
    if (w.is("MISC_CONTROL"))
        return misc_control(w);
    bool matched = false;
    unsigned flags = quilden_zoomRow(w, bypass, &matched);
    if (matched)
        return flags;
    if (w.is("OUTPUT_FORMAT_CONFIGURATION"))
        return output_format_configuration(w);
    if (w.is("FM_MODE"))
        return fm_mode(w);
    if (w.is("MCU_CMD_CODE"))
        return mcu_cmd_code(w);
    if (w.is("sequencerSetup_cmd"))
        return sequencer_cmd(w);
    flags = options_rows(w, &matched);
    if (matched)
        return flags;
    // The clock rows are the two-output family's.
    if (w.is("PLL_CONTROL"))
        return _pllControl_QuildenSOC(w.record, w.reg, w.oldValue, w.newValue, w.mask, w.testOnly);
    if (w.is("PLL_DIVIDERS") || w.is("PLL_P_DIVIDERS"))
        return _pllDividers1_QuildenSOC(w.record, w.reg, w.oldValue, w.newValue, w.mask, w.testOnly);
    // Registers that feed the colour-pipe facts. A new fact read from another register needs its
    // name added here, or a write to it leaves the record stale.
    for (const char *name : {"YUV_YCBCR_CONTROL", "DATA_PEDESTAL", "TXC_PARAMETERS", "JPEG_RESTART", "JPEG_CTRL",
                             "FM_CTRL", "TN_CTRL", "PIXEL_ORDER", "MODE_SELECT"})
        if (w.is(name))
            return colour_row(w);
    if (w.is("MIPI_CONTROL"))
        return receiver_row(w);
    return 0;
}

using handler_t = unsigned (*)(const soc_write_t &w);

// Lets a single row serve as a hook handler of its own. Without a record, camera, sensor or
// register the handler is not called and the answer is 0.
unsigned run(handler_t handler, _mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
             mi_u32 mask, int testOnly)
{
    soc_write_t w{};
    return soc_hookWrite(record, reg, oldValue, newValue, mask, testOnly, &w) ? handler(w) : 0;
}

} // namespace

unsigned regControl_SolvekSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly)
{
    // Passes itself as the hook, so that a variable written through the address port comes back
    // under its own name and meets the same rows, "sequencerSetup_cmd" for one, as a direct write.
    return soc_logicalPortHook(regControl_SolvekSOC, dispatch, record, reg, oldValue, newValue, mask, testOnly);
}

unsigned _colorpipeRelated_SolvekSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                                     mi_u32 newValue, mi_u32 mask, int testOnly)
{
    // Goes straight to the row, with no port handling and no look at the register's name: any
    // register given here renews the facts.
    return run(colour_row, record, reg, oldValue, newValue, mask, testOnly);
}

unsigned _rxRelated_SolvekSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly)
{
    return run(receiver_row, record, reg, oldValue, newValue, mask, testOnly);
}

unsigned _pllControl_SolvekSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                               mi_u32 mask, int testOnly)
{
    return _pllControl_QuildenSOC(record, reg, oldValue, newValue, mask, testOnly);
}

unsigned _pllDividers1_SolvekSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                                 mi_u32 newValue, mi_u32 mask, int testOnly)
{
    // One handler for both divider registers, the same one dispatch uses for "PLL_DIVIDERS" and
    // "PLL_P_DIVIDERS".
    return _pllDividers1_QuildenSOC(record, reg, oldValue, newValue, mask, testOnly);
}
