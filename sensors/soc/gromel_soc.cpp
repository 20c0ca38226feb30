// The program-driven member of part 24 with a television-style output:
// NTSC or PAL frames, processed or raw around the processor at 8, 10 or
// 8+2 bits. Only the register-write hook and the may-stream test.
#include "prog_soc.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"

#include <string>

using namespace psoc;

namespace {

// Keeps the sensor's size, image type and zoom, and the record's interlace facts, in step with
// register writes. dispatch is given the table of register names at the end, and the matching
// handler derives the frame afresh. Raw output takes its size from bypass_size and everything else
// from processed; both depend mainly on DOUT_SEL, and the active format context decides which
// applies. The handlers here return their flags in a test run too, but then store nothing.
constexpr psoc_family_t kGromel = {.dark = borderDark};

mi_u32 dout(_mi_camera_t *cam)
{
    return read(cam, "CHIP_CR:DOUT_SEL");
}

// The inversion bit flips the latched pin: pin 1 with inversion 1 means NTSC, either one alone
// means PAL.
bool pal(_mi_camera_t *cam)
{
    return (read(cam, "LATCHED_PIN_STATUS:NTSC_PAL_SEL") ^ read(cam, "INV_LAT_PINS:INV_NTSC_PAL_SEL")) != 0;
}

// Without the register every context is B.
int context(_mi_camera_t *cam, const char *which)
{
    return misc_has(cam, "CONTEXT_CONTROL") ? active(cam, which) : 1;
}

bool video_border(_mi_camera_t *cam)
{
    return read(cam, "READ_MODE:OVER_SIZED") && read(cam, "READ_MODE:SHOW_BORDER");
}

// The dark counts are told of the oversized window only when its border is hidden; a shown border
// is added by the size functions as 8 instead.
void dark_counts(_mi_camera_t *cam, int64_t *rows, int64_t *cols)
{
    borderDark(darkBits(cam), read(cam, "READ_MODE:OVER_SIZED") && !read(cam, "READ_MODE:SHOW_BORDER"), rows, cols);
}

// Looks at register 2B whatever context is active, unlike the two tests below, which take the
// context as a parameter.
bool bypass8(_mi_camera_t *cam)
{
    return read(cam, "FORMAT_OUTPUT_CONTROL2B:BYPASS_10") && dout(cam) == 2;
}

bool video_bypass10(_mi_camera_t *cam, int c)
{
    return dout(cam) == 0 && bypass10(cam, c);
}

bool video_bypass82(_mi_camera_t *cam, int c)
{
    return dout(cam) == 2 && bypass82(cam, c);
}

bool any_bypass(_mi_camera_t *cam, int c)
{
    return bypass8(cam) || video_bypass10(cam, c) || video_bypass82(cam, c);
}

bool bypass_now(_mi_camera_t *cam)
{
    return any_bypass(cam, context(cam, "OUTPUTFMTCTL_CONTEXT"));
}

// With DOUT_SEL other than 2 the line is always 720 wide. With 2 it is 640 plus dark columns, plus
// 8 for a shown border.
int64_t bypass_width(_mi_camera_t *cam, bool withBorder)
{
    if (dout(cam) != 2)
        return 720;
    int64_t rows = 0, cols = 0;
    dark_counts(cam, &rows, &cols);
    return 640 + cols + (withBorder ? 8 : 0);
}

int64_t bypass_height(_mi_camera_t *cam, bool withBorder)
{
    mi_u32 d = dout(cam);
    if (d == 0)
        return pal(cam) ? 288 : 243;
    if (d != 2)
        return 240;
    int64_t rows = 0, cols = 0;
    dark_counts(cam, &rows, &cols);
    // Half the dark rows are added, and OUT_FORMAT 3 adds another 240 lines: 16 dark rows, format
    // 3 and a border give 8 + 240 + 240 + 8 = 496.
    return rows / 2 + 240 + (read(cam, "VIDEO_OUT_FORMAT:OUT_FORMAT") == 3 ? 240 : 0) + (withBorder ? 8 : 0);
}

// BLK_2ND_VBLANK doubles the height: with DOUT_SEL 0, NTSC goes from 243 to 486 and PAL from 288
// to 576. EN_EXPAND widens 640 to the 720 that DOUT_SEL 0 has anyway.
Size processed(_mi_camera_t *cam)
{
    bool d0 = dout(cam) == 0;
    int64_t width = d0 || read(cam, "REDUCER_ZOOM_CONTROL:EN_EXPAND") ? 720 : 640;
    int64_t height = d0 ? (pal(cam) ? 288 : 243) : 240;
    return {width, read(cam, "CHIP_CR:BLK_2ND_VBLANK") ? 2 * height : height};
}

Size bypass_size(_mi_camera_t *cam)
{
    bool b = video_border(cam);
    return {bypass_width(cam, b), bypass_height(cam, b)};
}

Size now_size(_mi_camera_t *cam)
{
    return bypass_now(cam) ? bypass_size(cam) : processed(cam);
}

// The raw output of context c; false when c is processed.
bool push_bypass(_mi_camera_t *cam, int c)
{
    Size s = bypass_size(cam);
    // The 8-bit test has to come first: it shares DOUT_SEL 2 with the 8+2 output and wins when
    // both bypass bits are set.
    if (bypass8(cam)) {
        cam->sensor->image_type = MI_BAYER_8;
        push(cam, s.width, s.height, 8, 1);
    } else if (video_bypass10(cam, c) || video_bypass82(cam, c)) {
        bool b10 = video_bypass10(cam, c);
        cam->sensor->image_type = MI_BAYER_10;
        push(cam, s.width, s.height, b10 ? 10 : 8, b10 ? 1 : 2);
    } else
        return false;
    return true;
}

void compute_size(_mi_camera_t *cam, int c, int processedBits)
{
    // The context's processed type matters only when that context is not raw.
    if (push_bypass(cam, c))
        return;
    Size s = processed(cam);
    mi_u32 type = outputType(cam, c);
    cam->sensor->image_type = type;
    push(cam, s.width, s.height, processedBits, type == MI_BAYER_8 ? 1 : 2);
}

void facts(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    levelFacts(record);
    record->interlaced = static_cast<int32_t>(read(cam, "CHIP_CR:BLK_2ND_VBLANK"));
    record->first_field_even_ntsc = static_cast<int32_t>(read(cam, "READ_MODE:FIRST_FIELD_EVEN_NTSC"));
    record->first_field_even_pal = static_cast<int32_t>(read(cam, "READ_MODE:FIRST_FIELD_EVEN_PAL"));
}

// The active context is looked up again here, because a reset may have switched it; the zoom
// returns to 1.
void rederive(_mi_sensorControl_t *record)
{
    compute_size(record->camera, context(record->camera, "OUTPUTFMTCTL_CONTEXT"), 8);
    record->camera->sensor->zoom = 1;
    facts(record);
}

// The written window value is not used: the output mode fixes the size, so a change only pushes
// the current height or width again, with 0 for the other side. An extent of 0 adds 0x10.
unsigned window_size(const Write &w, bool rows)
{
    if (!_bitChanged(w.oldValue, w.newValue, w.mask & w.reg->mask))
        return 0;
    Size s = now_size(w.camera);
    int64_t extent = rows ? s.height : s.width;
    if (!w.testOnly)
        push(w.camera, rows ? 0 : extent, rows ? extent : 0);
    return extent == 0 ? 0x11 : 0x1;
}

// The sub-sampling bits of "READ_MODE".
constexpr mi_u32 kBy2 = 0x40, kBy4 = 0x80;

void set_zoom(_mi_camera_t *cam, mi_u32 readMode)
{
    // When both bits are set, by 2 wins: 0xC0 gives zoom 2.
    cam->sensor->zoom = readMode & kBy2 ? 2 : readMode & kBy4 ? 4 : 1;
    cam->sensor->image_type = readMode & (kBy2 | kBy4) ? MI_BAYER_10_ZOOM : MI_BAYER_10;
}

unsigned read_mode(const Write &w)
{
    _mi_camera_t *cam = w.camera;
    bool bypass = bypass_now(cam);
    unsigned flags = 0;
    if (changed(w, "OVER_SIZED") || changed(w, "SHOW_BORDER")) {
        Size s = processed(cam);
        flags = 0x1;
        if (bypass) {
            // The border is taken from the value being written, which is why bypass_size, with its
            // register read, is not used here.
            bool b = effective(w, "OVER_SIZED") && effective(w, "SHOW_BORDER");
            s = {bypass_width(cam, b), bypass_height(cam, b)};
            if (s.height == 0 || (dout(cam) == 2 && s.width == 0))
                flags = 0x11;
        }
        if (!w.testOnly)
            push(cam, s.width, s.height);
    }
    mi_u32 changedBits = (w.oldValue ^ w.newValue) & w.mask;
    // Sub-sampling by 2 matters only for raw output, by 4 for both kinds.
    if ((bypass && (changedBits & kBy2)) || (changedBits & kBy4)) {
        // Bits outside the mask keep their old value: old 0x80 with 0x40 written under mask 0x40
        // gives 0xC0.
        mi_u32 now = (w.newValue & w.mask) | (w.oldValue & ~w.mask);
        // Looks at old and new together, so a direct change from by 2 to by 4 raises 0x20 as well
        // as both bits being set at once.
        if (((w.oldValue | now) & kBy2) && ((w.oldValue | now) & kBy4))
            flags |= 0x20;
        if (!w.testOnly) {
            set_zoom(cam, now);
            push(cam, 0, 0);
        }
        flags |= 0x1;
    }
    if (!w.testOnly) {
        if (changed(w, "FIRST_FIELD_EVEN_NTSC"))
            w.record->first_field_even_ntsc = static_cast<int32_t>(effective(w, "FIRST_FIELD_EVEN_NTSC"));
        if (changed(w, "FIRST_FIELD_EVEN_PAL"))
            w.record->first_field_even_pal = static_cast<int32_t>(effective(w, "FIRST_FIELD_EVEN_PAL"));
    }
    return flags;
}

unsigned dark_rows_cols(const Write &w)
{
    // The number of dark rows matters only while they are shown, and any of these changes matters
    // only in raw output, as processed frames have no dark pixels in their size.
    bool fire = (changed(w, "DARK_ROWS_NUM") && effective(w, "DARK_ROWS_SHOW")) || changed(w, "DARK_ROWS_SHOW") ||
                changed(w, "DARK_COLS_SHOW") || changed(w, "DARK_COLS_ENABLE");
    if (!fire || !bypass_now(w.camera))
        return 0;
    if (!w.testOnly) {
        Size s = bypass_size(w.camera);
        push(w.camera, s.width, s.height);
    }
    return 0x1;
}

unsigned program_advance(const Write &w)
{
    // Tests the written value and not a change, so each write with the bit set counts as a new
    // advance.
    if (!(w.newValue & _get_bitfieldmask(w.reg, "ADVANCE_1")))
        return 0;
    const char *config = programConfig(read(w.camera, "PROGRAM_SELECT"));
    // The context comes from the configuration of the selected program, not from CONTEXT_CONTROL.
    // Without a configuration name nothing is recomputed, but the flag is still returned.
    if (!w.testOnly && config)
        compute_size(w.camera, read(w.camera, (std::string(config) + ":OUTPUTFMTCTL_CONTEXT").c_str()) != 0, 8);
    return 0x1;
}

unsigned format_output(const Write &w, int c)
{
    _mi_camera_t *cam = w.camera;
    // A write to the register of the inactive context does not affect the current frame.
    if (context(cam, "OUTPUTFMTCTL_CONTEXT") != c)
        return 0;
    if (!formatChanged(w))
        return 0;
    mi_u32 d = dout(cam);
    bool b8 = effective(w, "BYPASS_10") && d == 2, b10 = effective(w, "BYPASS_10") && d == 0;
    bool b82 = effective(w, "BYPASS_IP") != 0;
    unsigned flags = 0x1;
    if (b8 && read(cam, "CHIP_CR:BLK_2ND_VBLANK"))
        flags |= 0x20;
    Size s = b8 || b10 || b82 ? bypass_size(cam) : processed(cam);
    if (s.width == 0 || s.height == 0)
        flags |= 0x10;
    if (w.testOnly)
        return flags;
    // Also sets a 10-bit Bayer type, with or without zoom. The 10-bit and 8+2 outputs keep it; the
    // 8-bit and processed ones replace it below, so this must run first.
    set_zoom(cam, read(cam, "READ_MODE"));
    int bits = 8, clocks = 2;
    if (b8)
        cam->sensor->image_type = MI_BAYER_8, clocks = 1;
    else if (b10)
        bits = 10, clocks = 1;
    else if (!b82) {
        mi_u32 type = decodeOutput(effective(w, "OUTPUT_MODE"), effective(w, "BAYER_OUT"), effective(w, "RGB_FORMAT"));
        cam->sensor->image_type = type;
        clocks = type == MI_BAYER_8 ? 1 : 2;
    }
    push(cam, s.width, s.height, bits, clocks);
    return flags;
}

unsigned resize_size(const Write &w, int z, bool horizontal)
{
    _mi_camera_t *cam = w.camera;
    // The last argument is 2 under the same bit that makes processed double its height.
    return resizeSize(w, z, horizontal, any_bypass(cam, z), context(cam, "RESIZE_CONTEXT"),
                      read(cam, "CHIP_CR:BLK_2ND_VBLANK") ? 2 : 1);
}

unsigned context_control(const Write &w)
{
    if (!changed(w, "READ_MODE_CONTEXT") && !changed(w, "RESIZE_CONTEXT") && !changed(w, "OUTPUTFMTCTL_CONTEXT"))
        return 0;
    // Uses the context being written, so the size follows the switch itself. The bit count for
    // processed output is passed as 0, where the other callers give 8.
    if (!w.testOnly)
        compute_size(w.camera, effective(w, "OUTPUTFMTCTL_CONTEXT") != 0, 0);
    return 0x1;
}

unsigned chip_cr(const Write &w)
{
    if (!changed(w, "BLK_2ND_VBLANK") && !changed(w, "DOUT_SEL"))
        return 0;
    _mi_camera_t *cam = w.camera;
    mi_u32 d = _bitValue(w.newValue, _get_bitfieldmask(w.reg, "DOUT_SEL"));
    mi_u32 v = _bitValue(w.newValue, _get_bitfieldmask(w.reg, "BLK_2ND_VBLANK"));
    // Raw output sets type and size in push_bypass; only when the context is processed is the
    // plain size pushed.
    if (!w.testOnly && !push_bypass(cam, context(cam, "OUTPUTFMTCTL_CONTEXT"))) {
        Size s = processed(cam);
        push(cam, s.width, s.height);
    }
    unsigned flags;
    // DOUT_SEL 1 is the setting that misc_play_capable_GromelSOC refuses, so going to it has its
    // own flags, and leaving it gives 0x5 where other changes give 0x1.
    if (d == 1)
        flags = v ? 0x23 : 0x3;
    else {
        flags = _bitValue(w.oldValue, _get_bitfieldmask(w.reg, "DOUT_SEL")) == 1 ? 0x5 : 0x1;
        if (d == 2 && v && read(cam, "FORMAT_OUTPUT_CONTROL2B:BYPASS_10"))
            flags |= 0x20;
    }
    if (!w.testOnly && changed(w, "BLK_2ND_VBLANK"))
        w.record->interlaced = static_cast<int32_t>(v);
    return flags;
}

// Compares the field over the whole values, without regard to the write mask.
bool changed_unmasked(const Write &w, const char *field)
{
    return _bitChanged(w.oldValue, w.newValue, _get_bitfieldmask(w.reg, field)) != 0;
}

unsigned inv_lat_pins(const Write &w)
{
    // The television standard decides the height only with DOUT_SEL 0, so other outputs ignore it
    // and the width is pushed as 0.
    if (!changed_unmasked(w, "INV_NTSC_PAL_SEL") || dout(w.camera) != 0)
        return 0;
    if (!w.testOnly)
        push(w.camera, 0, now_size(w.camera).height);
    return 0x1;
}

unsigned reducer_zoom(const Write &w)
{
    // With DOUT_SEL 0 the width is 720 either way, so the expand bit changes nothing there.
    if (!changed_unmasked(w, "EN_EXPAND") || dout(w.camera) != 2)
        return 0;
    if (!w.testOnly)
        push(w.camera, now_size(w.camera).width, 0);
    return 0x1;
}

unsigned video_out_format(const Write &w)
{
    // The format enters the size only in the DOUT_SEL 2 branch of bypass_height, hence both
    // conditions.
    if (!changed_unmasked(w, "OUT_FORMAT") || dout(w.camera) != 2 || !bypass_now(w.camera))
        return 0;
    if (!w.testOnly) {
        Size s = bypass_size(w.camera);
        push(w.camera, s.width, s.height);
    }
    return 0x1;
}

unsigned facts_row(const Write &w)
{
    if (!w.testOnly)
        facts(w.record);
    return 0;
}

// Paired registers share a handler; the number bound in the lambda is the context, 0 for A and 1
// for B, as context() returns it.
const Row kRows[] = {
    {"ROW_WINDOW_SIZE_REG", [](const Write &w) { return window_size(w, true); }},
    {"COL_WINDOW_SIZE_REG", [](const Write &w) { return window_size(w, false); }},
    {"RESET_REG", [](const Write &w) { return reset(w, rederive); }},
    {"READ_MODE", read_mode},
    {"DARK_ROWS_COLS_REG", dark_rows_cols},
    {"FORMAT_CONTROL", [](const Write &w) { return setOrClear(w, "GATE_PIXCLK", true); }},
    {"PROGRAM_ADVANCE", program_advance},
    {"FORMAT_OUTPUT_CONTROL2A", [](const Write &w) { return format_output(w, 0); }},
    {"FORMAT_OUTPUT_CONTROL2B", [](const Write &w) { return format_output(w, 1); }},
    {"HORIZ_SIZE_RESIZE_A", [](const Write &w) { return resize_size(w, 0, true); }},
    {"HORIZ_SIZE_RESIZE_B", [](const Write &w) { return resize_size(w, 1, true); }},
    {"VERT_SIZE_RESIZE_A", [](const Write &w) { return resize_size(w, 0, false); }},
    {"VERT_SIZE_RESIZE_B", [](const Write &w) { return resize_size(w, 1, false); }},
    {"GLOBAL_CLK_CNTRL", [](const Write &w) { return setOrClear(w, "SOC_SOFT_STANDBY", false); }},
    {"CONTEXT_CONTROL", context_control},
    {"CHIP_CR", chip_cr},
    {"INV_LAT_PINS", inv_lat_pins},
    {"REDUCER_ZOOM_CONTROL", reducer_zoom},
    {"VIDEO_OUT_FORMAT", video_out_format},
    {"CLIPPING_LIM_OUT_LUMA", facts_row},
    {"ROW_NOISE_CONTROL_REG", facts_row},
};

} // namespace

unsigned regControl_GromelSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly)
{
    return dispatch(kRows, kGromel, record, reg, oldValue, newValue, mask, testOnly);
}

// Streaming needs every reset, standby and gating bit clear and DOUT_SEL other than 1.
int misc_play_capable_GromelSOC(_mi_camera_t *camera)
{
    for (const char *field : {"RESET_REG:RESET", "RESET_REG:SOC_RESET", "RESET_REG:STANDBY", "RESET_REG:OUTPUT_DISABLE",
                              "FORMAT_CONTROL:GATE_PIXCLK"})
        if (read(camera, field))
            return 0;
    return dout(camera) == 1 ? 0 : 1;
}
