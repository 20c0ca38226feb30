// The program-driven member of part 20, its geometry and register-write
// hook: coded skip factors with binning, dark counts that follow binning
// and the extra reset rows, one zoom window for both resizers, and three
// names for the context control.
#include "prog_soc.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"

#include <string>

using namespace psoc;

namespace {

// Used for the dispatch alone; the size arithmetic in this file goes through its own dark_cols and
// dark_rows, which also know about binning.
constexpr psoc_family_t kUlmret = {.dark = borderDark};

// Builds names such as "READ_MODE_B:BIN_EN" for r of 1. The string is returned by value, so a
// c_str() taken from it is good until the end of the calling expression.
std::string rm(int r, const char *field)
{
    return std::string(r ? "READ_MODE_B:" : "READ_MODE_A:") + field;
}

// Codes 0 to 3 are factors 2 to 16; disabled or out of range: no division.
unsigned coded(mi_u32 code, bool enabled)
{
    // Code 2, for example, gives 2 << 2 = 8. The range test also keeps the shift small whatever
    // the register holds.
    return enabled && code <= 3 ? 2u << code : 0;
}

// One read-mode context, decoded. A skip of 0 means no division, otherwise it is 2, 4, 8 or 16;
// bin halves both axes on top of the skip.
struct Mode {
    unsigned rowSkip, colSkip;
    bool bin;
};

Mode mode_of(_mi_camera_t *cam, int r)
{
    auto f = [&](const char *field) { return read(cam, rm(r, field).c_str()); };
    return {coded(f("ROW_SKIP"), f("ROW_SKIP_EN") != 0), coded(f("COLUMN_SKIP"), f("COLUMN_SKIP_EN") != 0),
            f("BIN_EN") != 0};
}

Mode mode_now(_mi_camera_t *cam)
{
    return mode_of(cam, active(cam, "READ_MODE_CONTEXT"));
}

bool ulmret_border(_mi_camera_t *cam)
{
    // The border bit is kept in READ_MODE_B and applies whichever read-mode context runs.
    return read(cam, "READ_MODE_B:OVER_SIZED") != 0;
}

// Works on plain values rather than registers, so that dark_rows_cols can pass the bits of a write
// in progress.
int64_t dark_cols(bool show, bool enable, bool binning, bool colsBinning, bool colsNum)
{
    if (!show || !enable)
        return 0;
    // Binning decides which bit matters: 24 or 40 columns by DARK_COLS_BINNING when binned, 40 or
    // 72 by DARK_COLS_NUM when not.
    return binning ? (colsBinning ? 40 : 24) : (colsNum ? 72 : 40);
}

int64_t dark_cols(_mi_camera_t *cam, bool binning)
{
    return dark_cols(read(cam, "DARK_ROWS_COLS_REG:DARK_COLS_SHOW"), read(cam, "DARK_ROWS_COLS_REG:DARK_COLS_ENABLE"),
                     binning, read(cam, "DARK_ROWS_COLS_REG:DARK_COLS_BINNING"),
                     read(cam, "DARK_ROWS_COLS_REG:DARK_COLS_NUM"));
}

int64_t dark_rows(_mi_camera_t *cam, bool binning)
{
    if (!read(cam, "DARK_ROWS_COLS_REG:DARK_ROWS_SHOW"))
        return 0;
    // Binning halves the number but not the added rows. A number of 7 gives 7 + 1 = 8 rows, binned
    // 3 + 1 = 4, and binned with the extra reset rows 3 + 3 = 6.
    return (read(cam, "DARK_ROWS_COLS_REG:DARK_ROWS_NUM") >> (binning ? 1 : 0)) +
           (read(cam, "EXTRA_RESET_REG:EXTRA_RST_EN") ? 3 : 1);
}

int64_t bypass_extent(int64_t window, unsigned factor, bool binning, int64_t dark, bool withBorder)
{
    // Skip divides first, then binning halves; the dark count and border are added last because
    // they are already in output pixels. A window of 1600 with factor 2, binning, 24 dark columns
    // and the border gives 400 + 24 + 8 = 432. An empty window is therefore not 0 while either
    // addend is present.
    int64_t w = factor ? window / factor : window;
    return (binning ? w >> 1 : w) + dark + (withBorder ? 8 : 0);
}

Size bypass_size(_mi_camera_t *cam, const Mode &m)
{
    bool b = ulmret_border(cam);
    return {bypass_extent(read(cam, "COL_WINDOW_SIZE_REG"), m.colSkip, m.bin, dark_cols(cam, m.bin), b),
            bypass_extent(read(cam, "ROW_WINDOW_SIZE_REG"), m.rowSkip, m.bin, dark_rows(cam, m.bin), b)};
}

Size resize_size(_mi_camera_t *cam, int z)
{
    return processedSize(cam, z, ulmret_border(cam));
}

// The eight-bit board takes the 10-bit bypass as 8-bit Bayer.
int push_bypass_format(_mi_camera_t *cam, Size s, bool b10)
{
    // This board's 10-bit bypass is pushed as 8 bits with the Bayer type to match; its other
    // bypass takes the common path below and stays 10-bit Bayer.
    if (b10 && cam->product_id == MI_TORMUL) {
        cam->sensor->image_type = MI_BAYER_8;
        return push(cam, s.width, s.height, 8, 1);
    }
    cam->sensor->image_type = MI_BAYER_10;
    return push(cam, s.width, s.height, b10 ? 10 : 8, b10 ? 1 : 2);
}

// The three contexts are passed separately, so the caller can ask for a combination that is not
// running yet, as the program and context handlers do. r picks the read mode, o the output format
// and z the resizer.
int compute_size(_mi_camera_t *cam, int r, int o, int z, int processedBits)
{
    // In bypass the resizer is out of the path, so z and processedBits go unused and the size
    // follows from window, skip and binning. With both bypass bits set the 10-bit one wins.
    if (bypass10(cam, o) || bypass82(cam, o))
        return push_bypass_format(cam, bypass_size(cam, mode_of(cam, r)), bypass10(cam, o));
    Size s = resize_size(cam, z);
    mi_u32 type = outputType(cam, o);
    cam->sensor->image_type = type;
    return push(cam, s.width, s.height, processedBits, type == MI_BAYER_8 ? 1 : 2);
}

bool sync_held(_mi_camera_t *cam)
{
    // While this bit is set, window writes outside bypass and the zoom and size writes are passed
    // over; reset_row recomputes the size when the bit changes.
    return read(cam, "RESET_REG:SYNC_CHANGES") != 0;
}

unsigned zoom_check(int64_t window, int64_t size, int64_t zoom)
{
    // The narrowing to unsigned would turn a negative size into a huge one, so callers must pass
    // non-negative values that fit in 32 bits.
    return static_cast<unsigned>(
        _checkValidContZoom(static_cast<unsigned>(window), static_cast<unsigned>(size), static_cast<unsigned>(zoom)));
}

unsigned window_size(const Write &w, bool rows)
{
    _mi_camera_t *cam = w.camera;
    if (!_bitChanged(w.oldValue, w.newValue, w.mask & w.reg->mask))
        return 0;
    bool bypass = bypassNow(cam);
    // In bypass the window sets the output size directly, so the hold does not apply there.
    if (!bypass && sync_held(cam))
        return 0;
    Mode m = mode_now(cam);
    bool b = ulmret_border(cam);
    // The new window value is put through the same arithmetic as bypass_size, with the mode, dark
    // counts and border as they stand.
    int64_t raw = rows ? bypass_extent(w.newValue, m.rowSkip, m.bin, dark_rows(cam, m.bin), b)
                       : bypass_extent(w.newValue, m.colSkip, m.bin, dark_cols(cam, m.bin), b);
    int64_t extent = raw;
    unsigned flags = 0x1;
    // The resizer decides the output size here, so the extent becomes its size and raw is merely
    // checked against the zoom window. The A registers are read even when resizer B runs, since
    // both share that one window.
    if (!bypass) {
        Size s = resize_size(cam, active(cam, "RESIZE_CONTEXT"));
        extent = rows ? s.height : s.width;
        flags |= zoom_check(raw, extent, read(cam, rows ? "VERT_ZOOM_RESIZE_A" : "HORIZ_ZOOM_RESIZE_A"));
    }
    if (extent == 0)
        flags |= 0x10;
    if (!w.testOnly)
        push(cam, rows ? 0 : extent, rows ? extent : 0);
    return flags;
}

unsigned hblank_low(mi_u32 powerMode, bool binning, mi_u32 hblank)
{
    // Applies to power mode 0 with binning: a blank of 289 is flagged, 290 is not.
    return powerMode == 0 && binning && hblank < 290 ? 0x10 : 0;
}

// The blanking getters take a record, so this wraps the camera in one. Everything else in it is
// zero, which suits it to helpers that need no more than the camera.
_mi_sensorControl_t blank_record(_mi_camera_t *cam)
{
    _mi_sensorControl_t r{};
    r.camera = cam;
    return r;
}

// "READ_MODE_A" and "READ_MODE_B"; B also holds the border, zoom and mirror bits.
unsigned read_mode(const Write &w, int self)
{
    _mi_camera_t *cam = w.camera;
    int u = active(cam, "READ_MODE_CONTEXT");
    bool bypass = bypassNow(cam);
    // Decoded from the value being written, so the checks below judge the mode as it will be after
    // the write.
    Mode m{coded(effective(w, "ROW_SKIP"), effective(w, "ROW_SKIP_EN") != 0),
           coded(effective(w, "COLUMN_SKIP"), effective(w, "COLUMN_SKIP_EN") != 0), effective(w, "BIN_EN") != 0};
    _mi_sensorControl_t rec = blank_record(cam);
    unsigned flags = 0;
    if (changed(w, "BIN_EN") || changed(w, "POWER_MODE"))
        flags = hblank_low(effective(w, "POWER_MODE"), m.bin, misc_getHBlank(&rec));
    // Both the binning and the row skip enter the vertical blanking check, so a change of either
    // repeats it. A write to B is checked while B runs.
    if ((changed(w, "BIN_EN") || changed(w, "ROW_SKIP_EN")) && (self == 0 || u == 1))
        flags |= _vblank_check(misc_getVBlank(&rec), m.bin, effective(w, "ROW_SKIP_EN") != 0);
    // A write to B carries the border bit itself, so the new value counts; a write to A has to
    // read it from B.
    bool b = self ? effective(w, "OVER_SIZED") != 0 : ulmret_border(cam);
    if (self == 1 && !bypass && changed(w, "OVER_SIZED") && !b)
        flags |= 0x10;
    // The border bit in B also reaches a picture that runs on A. When A runs in bypass, the
    // geometry must use A's skip and binning, not those being written to B.
    if (self == 1 && bypass && u == 0)
        m = mode_of(cam, 0);
    // A write to the context that is not running is checked but must not change the current size;
    // the border and zoom bits further down are the exception.
    bool pushes = u == self;
    // Output sizes come from the half with this register's letter, while the zoom window is read
    // from A for both.
    const char *sizeLetter = self ? "_B" : "_A";
    auto resizer = [&](const char *kind) { return read(cam, (std::string(kind) + sizeLetter).c_str()); };
    int64_t width = bypass_extent(read(cam, "COL_WINDOW_SIZE_REG"), m.colSkip, m.bin, dark_cols(cam, m.bin), b);
    int64_t height = bypass_extent(read(cam, "ROW_WINDOW_SIZE_REG"), m.rowSkip, m.bin, dark_rows(cam, m.bin), b);
    // In bypass an axis is flagged when it is empty or when binning meets a factor of 16.
    // Otherwise a skip is flagged if it is 4 or if half the zoom window is less than the output: a
    // zoom of 1280 with a size of 800 fails, because 640 < 800.
    auto axis = [&](bool cols) {
        int64_t extent = cols ? width : height;
        unsigned skip = cols ? m.colSkip : m.rowSkip;
        if (bypass) {
            if (extent == 0 || (m.bin && skip == 16))
                flags |= 0x10;
            if (pushes) {
                if (!w.testOnly)
                    push(cam, cols ? extent : 0, cols ? 0 : extent);
                flags |= 0x1;
            }
        } else if (skip && (skip == 4 || read(cam, cols ? "HORIZ_ZOOM_RESIZE_A" : "VERT_ZOOM_RESIZE_A") / 2 <
                                             resizer(cols ? "HORIZ_SIZE_RESIZE" : "VERT_SIZE_RESIZE")))
            flags |= 0x10;
    };
    // Each axis is looked at when its own skip code or enable changes, so a write that touches one
    // leaves the other alone.
    if (changed(w, "COLUMN_SKIP") || changed(w, "COLUMN_SKIP_EN"))
        axis(true);
    if (changed(w, "ROW_SKIP") || changed(w, "ROW_SKIP_EN"))
        axis(false);
    // Binning acts on both axes at once, so in bypass width and height are tested and pushed
    // together. Outside bypass the horizontal zoom window stands for the check: its half must
    // still cover the output width.
    if (changed(w, "BIN_EN")) {
        if (bypass) {
            if (width == 0 || height == 0 || (m.bin && (m.colSkip == 16 || m.rowSkip == 16)))
                flags |= 0x10;
            if (pushes) {
                if (!w.testOnly)
                    push(cam, width, height);
                flags |= 0x1;
            }
        } else if (m.bin && read(cam, "HORIZ_ZOOM_RESIZE_A") / 2 < resizer("HORIZ_SIZE_RESIZE"))
            flags |= 0x10;
        if (self == 0)
            return flags;
    }
    // From here on the bits exist in READ_MODE_B alone.
    if (self == 0)
        return flags;
    // The border changes the picture whichever context runs, so this push does not depend on
    // `pushes`. The processed size is asked for with the new border bit, as resize_size would read
    // the stored one.
    if (changed(w, "OVER_SIZED")) {
        Size s{width, height};
        if (!bypass)
            s = processedSize(cam, active(cam, "RESIZE_CONTEXT"), b);
        else if (width == 0 || height == 0)
            flags |= 0x10;
        if (!w.testOnly)
            push(cam, s.width, s.height);
        flags |= 0x1;
    }
    // Switching the zoom on or off counts in either path, a new zoom code in bypass alone.
    if ((bypass && changed(w, "ZOOM")) || changed(w, "ZOOM_EN")) {
        if (!w.testOnly) {
            unsigned zoom = coded(effective(w, "ZOOM"), effective(w, "ZOOM_EN") != 0);
            // A disabled zoom decodes to 0 but is stored as 1. The zoom does not enter the size
            // arithmetic, so the push carries no new width or height.
            cam->sensor->zoom = zoom ? zoom : 1;
            push(cam, 0, 0);
        }
        flags |= 0x1;
    }
    // Mirroring leaves the size alone, so the pipe facts are refreshed without adding a flag.
    if ((changed(w, "READ_MODE_REG_LEFT_RT") || changed(w, "READ_MODE_REG_BOT_TOP")) && !w.testOnly)
        _getColorpipeRelated_UlmretSOC(w.record);
    return flags;
}

unsigned dark_rows_cols(const Write &w)
{
    _mi_camera_t *cam = w.camera;
    Mode m = mode_now(cam);
    // The row number matters while dark rows are shown, and the binned column bit while binning is
    // on, because dark_cols ignores it otherwise.
    bool fire = (changed(w, "DARK_ROWS_NUM") && effective(w, "DARK_ROWS_SHOW")) || changed(w, "DARK_ROWS_SHOW") ||
                changed(w, "DARK_COLS_SHOW") || changed(w, "DARK_COLS_ENABLE") || changed(w, "DARK_COLS_NUM") ||
                (changed(w, "DARK_COLS_BINNING") && m.bin);
    // The dark counts enter the size through bypass_extent, so outside bypass there is nothing to
    // do.
    if (!fire || !bypassNow(cam))
        return 0;
    if (!w.testOnly) {
        bool b = ulmret_border(cam);
        // The column bits are taken from the write through the overload that accepts plain values,
        // since the other one reads the register.
        int64_t cols = dark_cols(effective(w, "DARK_COLS_SHOW"), effective(w, "DARK_COLS_ENABLE"), m.bin,
                                 effective(w, "DARK_COLS_BINNING"), effective(w, "DARK_COLS_NUM"));
        mi_u32 value = changed(w, "DARK_ROWS_NUM") ? w.newValue : w.oldValue;
        int64_t num = value & _get_bitfieldmask(w.reg, "DARK_ROWS_NUM");
        int64_t rows = effective(w, "DARK_ROWS_SHOW")
                           ? (b ? num >> 1 : num) + (read(cam, "EXTRA_RESET_REG:EXTRA_RST_EN") ? 3 : 1)
                           : 0;
        push(cam, bypass_extent(read(cam, "COL_WINDOW_SIZE_REG"), m.colSkip, m.bin, cols, b),
             bypass_extent(read(cam, "ROW_WINDOW_SIZE_REG"), m.rowSkip, m.bin, rows, b));
    }
    return 0x1;
}

// The extra reset rows are counted among the dark rows: while those are shown, setting the bit
// raises the added rows from 1 to 3. Columns are unaffected, so the width is passed as 0.
unsigned extra_reset(const Write &w)
{
    mi_u32 field = _get_bitfieldmask(w.reg, "EXTRA_RST_EN");
    if (!_bitChanged(w.oldValue, w.newValue, field))
        return 0;
    if (!w.testOnly) {
        _mi_camera_t *cam = w.camera;
        Mode m = mode_now(cam);
        bool b = ulmret_border(cam);
        int64_t num = read(cam, "DARK_ROWS_COLS_REG:DARK_ROWS_NUM");
        int64_t rows = read(cam, "DARK_ROWS_COLS_REG:DARK_ROWS_SHOW")
                           ? (b ? num >> 1 : num) + ((w.newValue & field) ? 3 : 1)
                           : 0;
        push(cam, 0, bypass_extent(read(cam, "ROW_WINDOW_SIZE_REG"), m.rowSkip, m.bin, rows, b));
    }
    return 0x1;
}

unsigned format_output(const Write &w, int c)
{
    _mi_camera_t *cam = w.camera;
    // The format of the context that is not running has no effect on the current picture.
    if (active(cam, "OUTPUTFMTCTL_CONTEXT") != c)
        return 0;
    if (!formatChanged(w))
        return 0;
    // The bypass bits come from the write, so switching bypass on or off moves at once between the
    // window's size and the resizer's.
    bool b10 = effective(w, "BYPASS_10") != 0, b82 = effective(w, "BYPASS_IP") != 0;
    Size s = b10 || b82 ? bypass_size(cam, mode_now(cam)) : resize_size(cam, active(cam, "RESIZE_CONTEXT"));
    unsigned flags = s.width == 0 || s.height == 0 ? 0x11 : 0x1;
    if (w.testOnly)
        return flags;
    // The zoom factor is refreshed along with the format; its code is read from READ_MODE_B for
    // both output contexts.
    unsigned zoom = coded(read(cam, "READ_MODE_B:ZOOM"), read(cam, "READ_MODE_B:ZOOM_EN") != 0);
    cam->sensor->zoom = zoom ? zoom : 1;
    if (b10 || b82) {
        push_bypass_format(cam, s, b10);
        return flags;
    }
    // Decoded from the written fields; outputType, used by compute_size, works from the camera
    // rather than from this write.
    mi_u32 type = decodeOutput(effective(w, "OUTPUT_MODE"), effective(w, "BAYER_OUT"), effective(w, "RGB_FORMAT"));
    cam->sensor->image_type = type;
    push(cam, s.width, s.height, 8, type == MI_BAYER_8 ? 1 : 2);
    return flags;
}

// The window the one zoom window must fit: columns with the dark columns
// counted without binning.
int64_t zoom_window(_mi_camera_t *cam, bool horizontal)
{
    // Dark rows are left out. A column window of 1600 with dark columns on, DARK_COLS_NUM clear
    // and the border gives 1600 + 40 + 8 = 1648, binned or not.
    int64_t b = ulmret_border(cam) ? 8 : 0;
    return horizontal ? read(cam, "COL_WINDOW_SIZE_REG") + dark_cols(cam, false) + b
                      : read(cam, "ROW_WINDOW_SIZE_REG") + b;
}

unsigned zoom_a(const Write &w, bool horizontal)
{
    _mi_camera_t *cam = w.camera;
    if (sync_held(cam) || !_bitChanged(w.oldValue, w.newValue, w.mask & w.reg->mask) || bypass10(cam, 0) ||
        bypass82(cam, 0))
        return 0;
    // The output size does not depend on the zoom window, so this answers with the check alone and
    // pushes nothing.
    return zoom_check(zoom_window(cam, horizontal),
                      read(cam, horizontal ? "HORIZ_SIZE_RESIZE_A" : "VERT_SIZE_RESIZE_A"), w.newValue);
}

unsigned size_row(const Write &w, int z, bool horizontal)
{
    _mi_camera_t *cam = w.camera;
    if (sync_held(cam) || !_bitChanged(w.oldValue, w.newValue, w.mask & w.reg->mask) || bypass10(cam, z) ||
        bypass82(cam, z))
        return 0;
    mi_u32 size = w.newValue & w.mask & w.reg->mask;
    // Either half's size is checked against the zoom window in the A register, the one both
    // resizers use.
    unsigned flags =
        zoom_check(zoom_window(cam, horizontal), size, read(cam, horizontal ? "HORIZ_ZOOM_RESIZE_A" : "VERT_ZOOM_RESIZE_A"));
    if (size == 0)
        flags |= 0x10;
    // The idle half's size is still checked, but it must not become the current size.
    if (active(cam, "RESIZE_CONTEXT") != z)
        return flags;
    if (!w.testOnly)
        push(cam, horizontal ? size : 0, horizontal ? 0 : size);
    return flags | 0x1;
}

// Serves all three names of the context control. The contexts are taken from the write, and the
// checks then look at the registers of the context being switched to.
unsigned context_row(const Write &w)
{
    _mi_camera_t *cam = w.camera;
    int r = effective(w, "READ_MODE_CONTEXT") != 0, z = effective(w, "RESIZE_CONTEXT") != 0;
    int o = effective(w, "OUTPUTFMTCTL_CONTEXT") != 0;
    std::string mode = r ? "READ_MODE_B:" : "READ_MODE_A:";
    mi_u32 power = read(cam, (mode + "POWER_MODE").c_str());
    bool bin = read(cam, (mode + "BIN_EN").c_str()) != 0, rowSkip = read(cam, (mode + "ROW_SKIP_EN").c_str()) != 0;
    bool rChanged = changed(w, "READ_MODE_CONTEXT");
    unsigned flags = 0;
    // Changing the read mode changes binning and power mode, so the blank is checked again even if
    // its selection stays. The register is picked by the new select bit, as the switch may also
    // move to the other blank.
    if (rChanged || changed(w, "HBLANK_SELECT"))
        flags = hblank_low(power, bin, read(cam, effective(w, "HBLANK_SELECT") ? "HORZ_BLANK_B" : "HORZ_BLANK_A"));
    if (rChanged || changed(w, "VBLANK_SELECT"))
        flags |= _vblank_check(read(cam, effective(w, "VBLANK_SELECT") ? "VERT_BLANK_B" : "VERT_BLANK_A"), bin, rowSkip);
    if (rChanged || changed(w, "RESIZE_CONTEXT") || changed(w, "OUTPUTFMTCTL_CONTEXT")) {
        if (!w.testOnly) {
            if (bypass10(cam, o) || bypass82(cam, o)) {
                Mode m = mode_of(cam, r);
                m.bin = mode_now(cam).bin;
                push_bypass_format(cam, bypass_size(cam, m), bypass10(cam, o));
            } else
                compute_size(cam, r, o, z, 0);
        }
        flags |= 0x1;
    }
    // Kept in step on every real write, even when no context bit changed.
    if (!w.testOnly)
        w.record->context_b = active(cam, "RESIZE_CONTEXT");
    return flags;
}

// For registers that affect the pipe facts but not the size or blanking, hence no flags.
unsigned facts_row(const Write &w)
{
    if (!w.testOnly)
        _getColorpipeRelated_UlmretSOC(w.record);
    return 0;
}

unsigned reset_row(const Write &w)
{
    // The callback recomputes the size, puts the zoom back to 1 and then gathers the pipe facts.
    unsigned flags = reset(w,
                           [](_mi_sensorControl_t *record) {
                               computeSize_UlmretSOC(record->camera);
                               record->camera->sensor->zoom = 1;
                               _getColorpipeRelated_UlmretSOC(record);
                           },
                           "SENSOR_DISABLE");
    if (changed(w, "CHIP_ENABLE"))
        flags |= setInNew(w, "CHIP_ENABLE") ? 0x4 : 0x2;
    // Window, zoom and size writes passed over during a hold have left the pushed size behind, so
    // it is computed afresh from the registers. Entering the hold does the same.
    if (changed(w, "SYNC_CHANGES")) {
        if (!w.testOnly)
            computeSize_UlmretSOC(w.camera);
        flags |= 0x1;
    }
    return flags;
}

unsigned program_advance(const Write &w)
{
    // Tests the written bit itself, not a change, so writing it twice advances twice.
    if (!(w.newValue & _get_bitfieldmask(w.reg, "ADVANCE_1")))
        return 0;
    if (!w.testOnly) {
        // The size is taken from the selected program's own context settings before the wait. The
        // record's context is read after it, when the program has had time to switch.
        _computeNextSize_UlmretSOC(w.camera, read(w.camera, "PROGRAM_SELECT"));
        _waitForProgramAdvance(w.camera, 200);
        w.record->context_b = active(w.camera, "RESIZE_CONTEXT");
    }
    return 0x1;
}

unsigned blank_row(const Write &w, const char *select, int which, bool horizontal)
{
    // `which` is 0 for the A register and 1 for B. A blank that is not selected does not affect
    // the picture and gets no check.
    if (w.oldValue == w.newValue || static_cast<int>(device(w.camera, select) != 0) != which)
        return 0;
    return horizontal ? _HorzBlank_UlmretSOC(w.camera, w.newValue) : _VertBlank_UlmretSOC(w.camera, w.newValue);
}

// The fallback name serves descriptions that list the clock gate by its bit.
const char *clock_field(_mi_camera_t *cam)
{
    return mi_ExistsBitfield(cam, "FORMAT_CONTROL", "CLKBLNK") ? "CLKBLNK" : "BIT_10";
}

// Register names and their handlers; the lambdas fix the half (0 or 1) and the axis. The zoom
// registers appear for A alone because both resizers use that window, and the three context names
// share context_row.
const Row kRows[] = {
    {"ROW_WINDOW_SIZE_REG", [](const Write &w) { return window_size(w, true); }},
    {"COL_WINDOW_SIZE_REG", [](const Write &w) { return window_size(w, false); }},
    {"RESET_REG", reset_row},
    {"READ_MODE_A", [](const Write &w) { return read_mode(w, 0); }},
    {"READ_MODE_B", [](const Write &w) { return read_mode(w, 1); }},
    {"DARK_ROWS_COLS_REG", dark_rows_cols},
    {"EXTRA_RESET_REG", extra_reset},
    {"FORMAT_CONTROL", [](const Write &w) { return setOrClear(w, clock_field(w.camera), true); }},
    {"GLOBAL_CLK_CNTRL", [](const Write &w) { return setOrClear(w, "SOC_SOFT_STANDBY", false); }},
    {"PROGRAM_ADVANCE", program_advance},
    {"HORZ_BLANK_A", [](const Write &w) { return blank_row(w, "CONTEXT_CONTROL:HBLANK_SELECT", 0, true); }},
    {"HORZ_BLANK_B", [](const Write &w) { return blank_row(w, "CONTEXT_CONTROL:HBLANK_SELECT", 1, true); }},
    {"VERT_BLANK_A", [](const Write &w) { return blank_row(w, "CONTEXT_CONTROL:VBLANK_SELECT", 0, false); }},
    {"VERT_BLANK_B", [](const Write &w) { return blank_row(w, "CONTEXT_CONTROL:VBLANK_SELECT", 1, false); }},
    {"FORMAT_OUTPUT_CONTROL2A", [](const Write &w) { return format_output(w, 0); }},
    {"FORMAT_OUTPUT_CONTROL2B", [](const Write &w) { return format_output(w, 1); }},
    {"HORIZ_ZOOM_RESIZE_A", [](const Write &w) { return zoom_a(w, true); }},
    {"VERT_ZOOM_RESIZE_A", [](const Write &w) { return zoom_a(w, false); }},
    {"HORIZ_SIZE_RESIZE_A", [](const Write &w) { return size_row(w, 0, true); }},
    {"HORIZ_SIZE_RESIZE_B", [](const Write &w) { return size_row(w, 1, true); }},
    {"VERT_SIZE_RESIZE_A", [](const Write &w) { return size_row(w, 0, false); }},
    {"VERT_SIZE_RESIZE_B", [](const Write &w) { return size_row(w, 1, false); }},
    {"CONTEXT_CONTROL", context_row},
    {"SENSOR_CONTEXT_CONTROL", context_row},
    {"CONTEXT_CONTROL_COLPIPE", context_row},
    {"CLIPPING_LIM_OUT_LUMA", facts_row},
    {"ROW_NOISE_CONTROL_REG", facts_row},
    {"COL_WINDOW_START_REG", facts_row},
    {"ROW_WINDOW_START_REG", facts_row},
};

// Must match the context names in kRows; a name missing here would keep a stale cached value after
// a write through another.
const char *const kContextNames[] = {"CONTEXT_CONTROL", "SENSOR_CONTEXT_CONTROL", "CONTEXT_CONTROL_COLPIPE"};

// The three names reach one set of bits: a write through one leaves the
// other two cached values stale.
void drop_context_names(_mi_camera_t *cam, const char *written)
{
    // An advance lets the program change the contexts, so all three cached values go. A write
    // through one name keeps that name's value and drops the other two. Names are compared without
    // regard to case.
    bool advance = osal_stricmp(written, "PROGRAM_ADVANCE") == 0;
    bool context = false;
    for (const char *n : kContextNames)
        context = context || osal_stricmp(written, n) == 0;
    if (!advance && !context)
        return;
    for (const char *n : kContextNames)
        if (advance || osal_stricmp(written, n) != 0)
            mi_InvalidateRegCacheRegName(cam, n);
}

} // namespace

unsigned regControl_UlmretSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly)
{
    // Done before the dispatch so that handlers reading the contexts do not get stale values. A
    // test run writes nothing, so the cache stays as it is.
    if (record && record->camera && reg && !testOnly)
        drop_context_names(record->camera, reg->unique_desc);
    return dispatch(kRows, kUlmret, record, reg, oldValue, newValue, mask, testOnly);
}

int computeSize_UlmretSOC(_mi_camera_t *camera)
{
    return compute_size(camera, active(camera, "READ_MODE_CONTEXT"),
                        read(camera, "CONTEXT_CONTROL:OUTPUTFMTCTL_CONTEXT") != 0,
                        read(camera, "CONTEXT_CONTROL:RESIZE_CONTEXT") != 0, 8);
}

// Previews the size a program will produce, from the context bits in its configuration. A program
// without a configuration returns 0 and pushes nothing.
int _computeNextSize_UlmretSOC(_mi_camera_t *camera, mi_u32 program)
{
    const char *config = programConfig(program);
    if (!config)
        return 0;
    std::string c(config);
    return compute_size(camera, read(camera, (c + ":READ_MODE_CONTEXT").c_str()) != 0,
                        read(camera, (c + ":OUTPUTFMTCTL_CONTEXT").c_str()) != 0,
                        read(camera, (c + ":RESIZE_CONTEXT").c_str()) != 0, 8);
}

void _getColorpipeRelated_UlmretSOC(_mi_sensorControl_t *record)
{
    pipeFacts(record);
}

void _get_skip_UlmretSOC(_mi_camera_t *camera, unsigned *rowSkip, unsigned *colSkip)
{
    // Either pointer may be null when the caller wants one factor.
    Mode m = mode_now(camera);
    // The overlays divide by the answer: no skipping is a factor of 1.
    if (rowSkip)
        *rowSkip = m.rowSkip ? m.rowSkip : 1;
    if (colSkip)
        *colSkip = m.colSkip ? m.colSkip : 1;
}

// With binning the blank's length is ignored: 0x10 if rows are skipped as well, else 0x4. Without
// it the minimum is 12 with row skip and 10 without, so a blank of 11 gives 0x12 with skip and 0x4
// without.
unsigned _vblank_check(mi_u32 vblank, bool binning, bool rowSkip)
{
    if (binning)
        return rowSkip ? 0x10 : 0x4;
    return vblank < (rowSkip ? 12u : 10u) ? 0x12 : 0x4;
}

unsigned _HorzBlank_UlmretSOC(_mi_camera_t *camera, mi_u32 hblank)
{
    // Power mode and binning come from the running read-mode context; the blank comes from the
    // caller, so a value not yet written can be judged.
    int r = read(camera, "CONTEXT_CONTROL:READ_MODE_CONTEXT") != 0;
    return hblank_low(read(camera, rm(r, "POWER_MODE").c_str()), read(camera, rm(r, "BIN_EN").c_str()) != 0, hblank);
}

unsigned _VertBlank_UlmretSOC(_mi_camera_t *camera, mi_u32 vblank)
{
    int r = read(camera, "CONTEXT_CONTROL:READ_MODE_CONTEXT") != 0;
    return _vblank_check(vblank, read(camera, rm(r, "BIN_EN").c_str()) != 0,
                         read(camera, rm(r, "ROW_SKIP_EN").c_str()) != 0);
}
