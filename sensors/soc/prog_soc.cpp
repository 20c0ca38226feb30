// The rules the program-driven two-context members share: contexts,
// effective bits, bypass and processed sizes, the output-format decoding,
// the snapshot programs and the still grab that steps them.
#include "prog_soc.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_regcontrol.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"

#include <string>

namespace psoc {

namespace {

constexpr int kProgramWaitMs = 200;

// The index is the program number written to PROGRAM_SELECT, and snapshotMode relies on 1 being
// the LED entry and 2 the xenon one, so the order must stay.
const char *const kProgramConfig[] = {"SNAPSHOT_PROGRAM_CONFIG", "LED_FLASH_CONFIG", "XENON_FLASH_CONFIG",
                                      "VIDEO_CLIP_CONFIG", "DEFAULT_CONFIG"};

std::string name(const char *reg, const char *field)
{
    return std::string(reg) + ":" + field;
}

// Context 0 is A and any other value is B, throughout this namespace.
const char *letter(int context, const char *a, const char *b)
{
    return context ? b : a;
}

// A factor of 0 stands for no skipping, so it must not reach the division.
int64_t divided(int64_t window, unsigned factor)
{
    return factor ? window / factor : window;
}

} // namespace

mi_u32 read(_mi_camera_t *camera, const char *n)
{
    return misc_readOr0(camera, n);
}

mi_u32 device(_mi_camera_t *camera, const char *n)
{
    return misc_readDeviceOr0(camera, n);
}

// The context is read from the chip, and the result is 0 for A or 1 for B, ready to be compared
// with a context number.
int active(_mi_camera_t *camera, const char *which)
{
    return device(camera, name("CONTEXT_CONTROL", which).c_str()) ? 1 : 0;
}

// Bits outside the write's mask are not written, so a difference there does not count as a change.
bool changed(const Write &w, const char *field)
{
    return _bitChanged(w.oldValue, w.newValue, w.mask & _get_bitfieldmask(w.reg, field)) != 0;
}

// The value the field has once the write is done. A field outside the mask keeps its old value
// even if newValue holds other bits there, so callers can mix changed and unchanged fields of one
// register.
mi_u32 effective(const Write &w, const char *field)
{
    mi_u32 m = _get_bitfieldmask(w.reg, field);
    return _bitValue(changed(w, field) ? w.newValue : w.oldValue, m);
}

// Unlike effective, this treats a field outside the write's mask as clear, whatever the register
// held before.
bool setInNew(const Write &w, const char *field)
{
    return (w.newValue & w.mask & _get_bitfieldmask(w.reg, field)) != 0;
}

// Both bits sit in READ_MODE_B and apply to context A as well; there is no counterpart in
// READ_MODE_A here.
bool border(_mi_camera_t *camera)
{
    return read(camera, "READ_MODE_B:OVER_SIZED") && read(camera, "READ_MODE_B:SHOW_BORDER");
}

psoc_dark_bits_t darkBits(_mi_camera_t *camera)
{
    return {read(camera, "DARK_ROWS_COLS_REG:DARK_ROWS_NUM"), read(camera, "DARK_ROWS_COLS_REG:DARK_ROWS_SHOW") != 0,
            read(camera, "DARK_ROWS_COLS_REG:DARK_ROWS_ENABLE") != 0,
            read(camera, "DARK_ROWS_COLS_REG:DARK_COLS_SHOW") != 0,
            read(camera, "DARK_ROWS_COLS_REG:DARK_COLS_ENABLE") != 0};
}

// One of the dark-size rules a family can use. With rowsNum 3 the shown rows come to 8, or 16 when
// the sensor is oversized with its border hidden. Columns need both their show and enable bits,
// while rowsEnable plays no part.
void borderDark(const psoc_dark_bits_t &bits, bool overSizedHidden, int64_t *rows, int64_t *cols)
{
    *rows = bits.rowsShow ? int64_t{bits.rowsNum} + (overSizedHidden ? 13 : 5) : 0;
    *cols = bits.colsShow && bits.colsEnable ? (overSizedHidden ? 26 : 22) : 0;
}

// Program numbers of 5 and above have no config register and give null, which callers must check.
const char *programConfig(mi_u32 program)
{
    return program < std::size(kProgramConfig) ? kProgramConfig[program] : nullptr;
}

static bool over_sized_hidden(_mi_camera_t *camera)
{
    return read(camera, "READ_MODE_B:OVER_SIZED") && !read(camera, "READ_MODE_B:SHOW_BORDER");
}

void dark(const psoc_family_t &f, _mi_camera_t *camera, int64_t *rows, int64_t *cols)
{
    f.dark(darkBits(camera), over_sized_hidden(camera), rows, cols);
}

// A factor of 2, 4 or 0 for none. The 2x bit belongs to the read-mode context, but the 4x bit is
// in READ_MODE_B for both contexts. If both are set, 2x wins.
void skip(_mi_camera_t *camera, int r, bool fromChip, unsigned *rowSkip, unsigned *colSkip)
{
    auto get = [&](const char *n) { return fromChip ? device(camera, n) : read(camera, n); };
    const char *mode = letter(r, "READ_MODE_A", "READ_MODE_B");
    *colSkip = get(name(mode, "COLUMN_SKIP").c_str()) ? 2 : get("READ_MODE_B:COLUMN_SKIP_4X") ? 4 : 0;
    *rowSkip = get(name(mode, "ROW_SKIP").c_str()) ? 2 : get("READ_MODE_B:ROW_SKIP_4X") ? 4 : 0;
}

// Border and dark pixels are added after the division because they are not skipped. Families with
// evenSkippedWindow round down to an even count: a window of 1030 at factor 4 gives 2 * (1030 / 8)
// = 256, where plain division gives 257.
int64_t bypassExtent(const psoc_family_t &f, int64_t window, unsigned factor, int64_t dark, bool withBorder)
{
    int64_t extent = f.evenSkippedWindow && factor ? 2 * (window / (2 * int64_t{factor})) : divided(window, factor);
    return extent + (withBorder ? 8 : 0) + dark;
}

// Width comes from the columns and height from the rows, each with its own skip factor and dark
// count. The border adds 8 to both.
Size bypassSize(const psoc_family_t &f, _mi_camera_t *camera, int r)
{
    unsigned rowSkip = 0, colSkip = 0;
    skip(camera, r, false, &rowSkip, &colSkip);
    int64_t rows = 0, cols = 0;
    dark(f, camera, &rows, &cols);
    bool b = border(camera);
    return {bypassExtent(f, read(camera, "COL_WINDOW_SIZE_REG"), colSkip, cols, b),
            bypassExtent(f, read(camera, "ROW_WINDOW_SIZE_REG"), rowSkip, rows, b)};
}

static const char *format_reg(int c)
{
    return letter(c, "FORMAT_OUTPUT_CONTROL2A", "FORMAT_OUTPUT_CONTROL2B");
}

bool bypass10(_mi_camera_t *camera, int c)
{
    return read(camera, name(format_reg(c), "BYPASS_10").c_str()) != 0;
}

bool bypass82(_mi_camera_t *camera, int c)
{
    return read(camera, name(format_reg(c), "BYPASS_IP").c_str()) != 0;
}

// The context comes from the chip, the bypass bits of that context from the ordinary read.
bool bypassNow(_mi_camera_t *camera)
{
    int c = active(camera, "OUTPUTFMTCTL_CONTEXT");
    return bypass10(camera, c) || bypass82(camera, c);
}

// The fields rank in order: output mode 0 means YCbCr whatever the other two hold, and Bayer
// output overrides the RGB format.
mi_u32 decodeOutput(mi_u32 outputMode, mi_u32 bayerOut, mi_u32 rgbFormat)
{
    if (!outputMode)
        return MI_YCBCR;
    if (bayerOut)
        return MI_BAYER_8;
    return static_cast<mi_u32>(get_rgb_format(static_cast<int>(rgbFormat)));
}

mi_u32 outputType(_mi_camera_t *camera, int c)
{
    const char *reg = format_reg(c);
    return decodeOutput(read(camera, name(reg, "OUTPUT_MODE").c_str()), read(camera, name(reg, "BAYER_OUT").c_str()),
                         read(camera, name(reg, "RGB_FORMAT").c_str()));
}

// With the border hidden, 8 columns and 7 rows of the resize size do not arrive: 1288 by 1031
// becomes 1280 by 1024. A width of 8 or less, or a height of 7 or less, becomes 0.
Size processedSize(_mi_camera_t *camera, int z, bool withBorder)
{
    int64_t width = read(camera, letter(z, "HORIZ_SIZE_RESIZE_A:HORIZ_SIZE", "HORIZ_SIZE_RESIZE_B:HORIZ_SIZE"));
    int64_t height = read(camera, letter(z, "VERT_SIZE_RESIZE_A:VERT_SIZE", "VERT_SIZE_RESIZE_B:VERT_SIZE"));
    if (!withBorder) {
        // A size below the hidden border would wrap to one the camera tries to allocate.
        width = width > 8 ? width - 8 : 0;
        height = height > 7 ? height - 7 : 0;
    }
    return {width, height};
}

Size processedSize(_mi_camera_t *camera, int z)
{
    return processedSize(camera, z, border(camera));
}

int push(_mi_camera_t *camera, int64_t width, int64_t height, int bits, int clocks)
{
    return mi_updateFrameSize(camera, static_cast<mi_u32>(width), static_cast<mi_u32>(height), bits, clocks);
}

// Ten-bit bypass uses polarity 0 and other outputs 1. Families without pixclkPolarity leave the
// camera's mode untouched.
static void set_polarity(const psoc_family_t &f, _mi_camera_t *camera, bool tenBit)
{
    if (f.pixclkPolarity)
        mi_setMode(camera, MI_PIXCLK_POLARITY, tenBit ? 0 : 1);
}

// The bypass output of read-mode context r; false when c is processed.
static bool push_bypass(const psoc_family_t &f, _mi_camera_t *camera, int r, int c, int *result)
{
    bool b10 = bypass10(camera, c), b82 = bypass82(camera, c);
    if (!b10 && !b82)
        return false;
    Size s = bypassSize(f, camera, r);
    camera->sensor->image_type = MI_BAYER_10;
    set_polarity(f, camera, b10);
    *result = push(camera, s.width, s.height, b10 ? 10 : 8, b10 ? 1 : 2);
    return true;
}

// The three contexts are independent: r picks the skip bits, c the output format and z the resize
// registers. Bypass output ignores z and processed output ignores r.
int computeSize(const psoc_family_t &f, _mi_camera_t *camera, int r, int c, int z)
{
    int result = 0;
    if (push_bypass(f, camera, r, c, &result))
        return result;
    Size s = processedSize(camera, z);
    mi_u32 type = outputType(camera, c);
    camera->sensor->image_type = type;
    set_polarity(f, camera, false);
    return push(camera, s.width, s.height, 8, type == MI_BAYER_8 ? 1 : 2);
}

int computeActiveSize(const psoc_family_t &f, _mi_camera_t *camera)
{
    int r = active(camera, "READ_MODE_CONTEXT");
    // The read-mode context is taken from the chip for all families. Those with
    // cachedFormatContexts take the format and resize contexts from the ordinary read instead.
    int c = f.cachedFormatContexts ? read(camera, "CONTEXT_CONTROL:OUTPUTFMTCTL_CONTEXT") != 0
                                   : active(camera, "OUTPUTFMTCTL_CONTEXT");
    int z = f.cachedFormatContexts ? read(camera, "CONTEXT_CONTROL:RESIZE_CONTEXT") != 0
                                   : active(camera, "RESIZE_CONTEXT");
    return computeSize(f, camera, r, c, z);
}

// Predicts the size of a program before it runs, by taking the three contexts from its config
// register rather than from CONTEXT_CONTROL. An unknown program changes nothing and returns 0.
int computeNextSize(const psoc_family_t &f, _mi_camera_t *camera, mi_u32 program)
{
    const char *config = programConfig(program);
    if (!config)
        return 0;
    return computeSize(f, camera, read(camera, name(config, "READ_MODE_CONTEXT").c_str()) != 0,
                       read(camera, name(config, "OUTPUTFMTCTL_CONTEXT").c_str()) != 0,
                       read(camera, name(config, "RESIZE_CONTEXT").c_str()) != 0);
}

void pipeFacts(_mi_sensorControl_t *record)
{
    levelFacts(record);
    unsigned phase = 0;
    _getBayerPattern_JostelSOC(record->camera, &phase);
    record->bayer_pattern = static_cast<int32_t>(phase);
}

void levelFacts(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    record->chroma_offset = 128;
    record->srgb_color_standard = 0;
    record->true_black_level = misc_getDarkTarget(record);
    record->true_black_enable = misc_getDarkTargetEnable(cam);
    // The low byte is the lower limit and the next byte the upper: 0xF010 gives 16 and 240, the
    // same pair used for parts without the register.
    if (misc_has(cam, "CLIPPING_LIM_OUT_LUMA")) {
        mi_u32 clip = read(cam, "CLIPPING_LIM_OUT_LUMA");
        record->luma_clip_lo = static_cast<int32_t>(clip & 0xFF);
        record->luma_clip_hi = static_cast<int32_t>((clip >> 8) & 0xFF);
    } else {
        record->luma_clip_lo = 16;
        record->luma_clip_hi = 240;
    }
}

// Names are compared without regard to case and the first matching row handles the write, so a
// duplicate further down would not be reached. The Write holds a pointer to f, so handlers must
// not keep it beyond the call.
unsigned dispatch(const Row *rows, size_t count, const psoc_family_t &f, _mi_sensorControl_t *record,
                  _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue, mi_u32 mask, int testOnly)
{
    if (!record || !record->camera || !record->camera->sensor || !reg)
        return 0;
    for (size_t i = 0; i < count; ++i)
        if (osal_stricmp(reg->unique_desc, rows[i].name) == 0)
            return rows[i].handler({record, record->camera, reg, oldValue, newValue, mask, testOnly, &f});
    return 0;
}

// Row handler for registers that affect colour facts but not the frame, so it raises no flags.
unsigned pipeFactsRow(const Write &w)
{
    if (!w.testOnly)
        pipeFacts(w.record);
    return 0;
}

unsigned reset(const Write &w, void (*rederive)(_mi_sensorControl_t *record), const char *disable)
{
    unsigned flags = 0;
    if (changed(w, "RESET") || changed(w, "SOC_RESET")) {
        // With one of the two reset bits changed, either bit set in the written value means the
        // chip is held in reset. Facts are re-derived once both are clear.
        if (setInNew(w, "RESET") || setInNew(w, "SOC_RESET"))
            flags = 0x2;
        else {
            flags = 0x45;
            if (!w.testOnly)
                rederive(w.record);
        }
    }
    // Standby and the disable field are judged apart from reset and their flags are added.
    // Releasing reset while setting STANDBY in one write gives 0x45 | 0x2 = 0x47.
    if (changed(w, "STANDBY") || changed(w, disable))
        flags |= setInNew(w, "STANDBY") || setInNew(w, disable) ? 0x2 : 0x4;
    return flags;
}

// z is the resize context the written register belongs to, activeZ the one that runs. In bypass
// the resize stage has no effect on the output, so the write is ignored there.
unsigned resizeSize(const Write &w, int z, bool horizontal, bool inBypass, int activeZ, mi_u32 heightScale)
{
    const char *field = horizontal ? "HORIZ_SIZE" : "VERT_SIZE";
    if (!changed(w, field) || inBypass)
        return 0;
    mi_u32 size = w.newValue & _get_bitfieldmask(w.reg, field);
    // A size for the context that is not running leaves the frame alone, but a zero is still
    // reported, as 0x10.
    if (activeZ != z)
        return size == 0 ? 0x10 : 0;
    if (!w.testOnly)
        push(w.camera, horizontal ? size : 0, horizontal ? 0 : size * heightScale);
    return size == 0 ? 0x11 : 0x1;
}

// Without maskApplied the field is compared over its full width, including bits outside the
// write's mask.
unsigned setOrClear(const Write &w, const char *field, bool maskApplied)
{
    mi_u32 m = _get_bitfieldmask(w.reg, field) & (maskApplied ? w.mask : ~0u);
    if (!_bitChanged(w.oldValue, w.newValue, m))
        return 0;
    return (w.newValue & m) ? 0x2 : 0x4;
}

unsigned programAdvance(const Write &w)
{
    // The bit is tested for being set, not for having changed, so writing 1 over 1 advances again.
    if (!(w.newValue & _get_bitfieldmask(w.reg, "ADVANCE_1")))
        return 0;
    if (!w.testOnly) {
        // The new size is pushed from the selected program's config before the wait. context_b has
        // to be read after it, because until the advance is finished the chip may still report the
        // previous context.
        computeNextSize(*w.family, w.camera, read(w.camera, "PROGRAM_SELECT"));
        _waitForProgramAdvance(w.camera, kProgramWaitMs);
        w.record->context_b = active(w.camera, "RESIZE_CONTEXT");
    }
    return 0x1;
}

unsigned darkRowsCols(const Write &w, bool rowsEnableCounts)
{
    // The number of dark rows matters just while they are shown, so changing it with
    // DARK_ROWS_SHOW clear does nothing. One variant also reacts to the rows' enable bit.
    bool fire = (changed(w, "DARK_ROWS_NUM") && effective(w, "DARK_ROWS_SHOW")) || changed(w, "DARK_ROWS_SHOW") ||
                changed(w, "DARK_COLS_SHOW") || changed(w, "DARK_COLS_ENABLE") ||
                (rowsEnableCounts && changed(w, "DARK_ROWS_ENABLE"));
    // Dark pixels are part of the bypass window; processed output has its own resize size and is
    // not affected.
    if (!fire || !bypassNow(w.camera))
        return 0;
    if (!w.testOnly) {
        _mi_camera_t *cam = w.camera;
        // The bits come from the write instead of darkBits, so the size matches the value being
        // written.
        psoc_dark_bits_t bits{effective(w, "DARK_ROWS_NUM"), effective(w, "DARK_ROWS_SHOW") != 0,
                              effective(w, "DARK_ROWS_ENABLE") != 0, effective(w, "DARK_COLS_SHOW") != 0,
                              effective(w, "DARK_COLS_ENABLE") != 0};
        int64_t rows = 0, cols = 0;
        w.family->dark(bits, over_sized_hidden(cam), &rows, &cols);
        unsigned rowSkip = 0, colSkip = 0;
        skip(cam, active(cam, "READ_MODE_CONTEXT"), false, &rowSkip, &colSkip);
        bool b = border(cam);
        push(cam, bypassExtent(*w.family, read(cam, "COL_WINDOW_SIZE_REG"), colSkip, cols, b),
             bypassExtent(*w.family, read(cam, "ROW_WINDOW_SIZE_REG"), rowSkip, rows, b));
    }
    return 0x1;
}

unsigned readModeB(const Write &w, bool pushEitherContext)
{
    _mi_camera_t *cam = w.camera;
    const psoc_family_t &f = *w.family;
    bool bActive = active(cam, "READ_MODE_CONTEXT") == 1;
    // While context A runs, its 2x bits come from READ_MODE_A. The 4x, oversize and border bits
    // come from this write in both cases, since the two contexts share them.
    mi_u32 colBit = bActive ? effective(w, "COLUMN_SKIP") : read(cam, "READ_MODE_A:COLUMN_SKIP");
    mi_u32 rowBit = bActive ? effective(w, "ROW_SKIP") : read(cam, "READ_MODE_A:ROW_SKIP");
    unsigned col = colBit ? 2 : effective(w, "COLUMN_SKIP_4X") ? 4 : 0;
    unsigned row = rowBit ? 2 : effective(w, "ROW_SKIP_4X") ? 4 : 0;
    bool borderB = effective(w, "OVER_SIZED") && effective(w, "SHOW_BORDER");
    bool bypass = bypassNow(cam);
    int64_t darkRows = 0, darkCols = 0;
    dark(f, cam, &darkRows, &darkCols);
    int64_t width = bypassExtent(f, read(cam, "COL_WINDOW_SIZE_REG"), col, darkCols, borderB);
    int64_t height = bypassExtent(f, read(cam, "ROW_WINDOW_SIZE_REG"), row, darkRows, borderB);
    // Skip changes normally reach the camera just while context B runs; pushEitherContext lifts
    // that, because the shared 4x bits matter to A too.
    bool pushes = bActive || pushEitherContext;
    unsigned flags = 0;
    // One member reacts to the 2x bits only for the context that runs.
    bool colStep = pushEitherContext ? (changed(w, "COLUMN_SKIP") && bActive) || changed(w, "COLUMN_SKIP_4X")
                                     : changed(w, "COLUMN_SKIP") || changed(w, "COLUMN_SKIP_4X");
    bool rowStep = pushEitherContext ? (changed(w, "ROW_SKIP") && bActive) || changed(w, "ROW_SKIP_4X")
                                     : changed(w, "ROW_SKIP") || changed(w, "ROW_SKIP_4X");
    if (colStep) {
        if (!bypass) {
            // In processed output skipping shrinks what feeds the resize stage. 4x is flagged
            // outright; 2x is flagged if half the zoom width is below the output width: with a
            // zoom of 1280 and a size of 800, 640 < 800 gives 0x10.
            if (col == 4)
                flags = 0x10;
            else if (col == 2 && read(cam, "HORIZ_ZOOM_RESIZE_B:HORIZ_ZOOM") / 2 < read(cam, "HORIZ_SIZE_RESIZE_B:HORIZ_SIZE"))
                flags = 0x10;
        } else {
            flags = width == 0 ? 0x10 : 0;
            if (pushes) {
                if (!w.testOnly)
                    push(cam, width, 0);
                flags |= 0x1;
            }
        }
    }
    // The rows follow the same rules, and their flags are added to those of the columns because
    // one write can change both.
    if (rowStep) {
        if (bypass) {
            if (height == 0)
                flags |= 0x10;
            if (pushes) {
                if (!w.testOnly)
                    push(cam, 0, height);
                flags |= 0x1;
            }
        } else if (row == 4 ||
                   (row == 2 && read(cam, "VERT_SIZE_RESIZE_B:VERT_SIZE") > read(cam, "VERT_ZOOM_RESIZE_B:VERT_ZOOM") / 2))
            flags |= 0x10;
    }
    if (changed(w, "OVER_SIZED") || changed(w, "SHOW_BORDER")) {
        Size s{width, height};
        // The border bits are passed in from the write, so the processed size gains or loses its 8
        // columns and 7 rows accordingly.
        if (!bypass)
            s = processedSize(cam, active(cam, "RESIZE_CONTEXT"), borderB);
        else if (width == 0 || height == 0)
            flags |= 0x10;
        if (!w.testOnly)
            push(cam, s.width, s.height);
        flags |= 0x1;
    }
    if ((bypass && changed(w, "DIGITAL_ZOOM_BY2")) || changed(w, "DIGITAL_ZOOM_BY4")) {
        mi_u32 by2 = effective(w, "DIGITAL_ZOOM_BY2"), by4 = effective(w, "DIGITAL_ZOOM_BY4");
        // Each zoom bit counts if it was set before or is set after the write, so going straight
        // from 2x to 4x raises 0x20 just as setting both does.
        if ((_bitValue(w.oldValue, _get_bitfieldmask(w.reg, "DIGITAL_ZOOM_BY2")) || by2) &&
            (_bitValue(w.oldValue, _get_bitfieldmask(w.reg, "DIGITAL_ZOOM_BY4")) || by4))
            flags |= 0x20;
        if (!w.testOnly) {
            cam->sensor->zoom = by2 ? 2 : by4 ? 4 : 1;
            cam->sensor->image_type = by2 || by4 ? MI_BAYER_10_ZOOM : MI_BAYER_10;
            push(cam, 0, 0);
        }
        flags |= 0x1;
    }
    // Mirroring or flipping the readout can change the first Bayer colour, so the pattern is read
    // again. No size changes, hence no flag.
    if ((changed(w, "READ_MODE_REG_LEFT_RT") || changed(w, "READ_MODE_REG_BOT_TOP")) && !w.testOnly)
        pipeFacts(w.record);
    return flags;
}

bool formatChanged(const Write &w)
{
    for (const char *field : {"BYPASS_IP", "BYPASS_10", "OUTPUT_MODE", "RGB_FORMAT", "BAYER_OUT"})
        if (changed(w, field))
            return true;
    return false;
}

// c is the context whose format register is written. If the other one runs, the output does not
// change and the write returns 0.
unsigned formatOutput(const Write &w, int c, bool zoomOnlyInBypass)
{
    _mi_camera_t *cam = w.camera;
    if (active(cam, "OUTPUTFMTCTL_CONTEXT") != c)
        return 0;
    if (!formatChanged(w))
        return 0;
    mi_u32 b82 = effective(w, "BYPASS_IP"), b10 = effective(w, "BYPASS_10");
    int z = zoomOnlyInBypass ? read(cam, "CONTEXT_CONTROL:RESIZE_CONTEXT") != 0 : active(cam, "RESIZE_CONTEXT");
    // Bypass depends on the read-mode context and processed output on the resize context, so each
    // size uses its own.
    Size s = b10 || b82 ? bypassSize(*w.family, cam, active(cam, "READ_MODE_CONTEXT")) : processedSize(cam, z);
    unsigned flags = s.width == 0 || s.height == 0 ? 0x11 : 0x1;
    if (w.testOnly)
        return flags;
    // With zoomOnlyInBypass, processed output keeps the sensor's current zoom. Without it the
    // Bayer type set here is temporary for processed output, as the decoded type replaces it
    // below.
    if (b10 || b82 || !zoomOnlyInBypass) {
        mi_u32 by2 = read(cam, "READ_MODE_B:DIGITAL_ZOOM_BY2"), by4 = read(cam, "READ_MODE_B:DIGITAL_ZOOM_BY4");
        cam->sensor->zoom = by2 ? 2 : by4 ? 4 : 1;
        cam->sensor->image_type = by2 || by4 ? MI_BAYER_10_ZOOM : MI_BAYER_10;
    }
    // These starting values are those of 8+2 bypass, two 8-bit transfers per pixel. Ten-bit bypass
    // and processed MI_BAYER_8 each need one clock.
    int bits = 8, clocks = 2;
    if (b10)
        bits = 10, clocks = 1;
    else if (!b82) {
        mi_u32 type = decodeOutput(effective(w, "OUTPUT_MODE"), effective(w, "BAYER_OUT"), effective(w, "RGB_FORMAT"));
        cam->sensor->image_type = type;
        clocks = type == MI_BAYER_8 ? 1 : 2;
    }
    set_polarity(*w.family, cam, b10 != 0);
    push(cam, s.width, s.height, bits, clocks);
    return flags;
}

// Any reset, standby or output-disable bit blocks play, and so does the family's gate field in
// FORMAT_CONTROL. chipEnable marks parts where CHIP_ENABLE must be set and SOC_SOFT_STANDBY clear;
// for others neither is read.
int playCapable(_mi_camera_t *camera, bool chipEnable, const char *gateField)
{
    for (const char *field : {"RESET_REG:RESET", "RESET_REG:SOC_RESET", "RESET_REG:STANDBY", "RESET_REG:OUTPUT_DISABLE"})
        if (read(camera, field))
            return 0;
    if (chipEnable && !read(camera, "RESET_REG:CHIP_ENABLE"))
        return 0;
    if (read(camera, name("FORMAT_CONTROL", gateField).c_str()))
        return 0;
    return chipEnable && read(camera, "GLOBAL_CLK_CNTRL:SOC_SOFT_STANDBY") ? 0 : 1;
}

void snapshotMode(const psoc_family_t &f, _mi_sensorControl_t *record, int on, mi_regList_t *list, bool ledBlanks)
{
    _mi_camera_t *cam = record->camera;
    // Leaving snapshot mode appends nothing to the list; it pushes the size of the contexts that
    // are active now.
    if (!on) {
        computeActiveSize(f, cam);
        return;
    }
    // flash_lamp 1 selects program 2, the xenon entry, and 2 selects program 1, the LED entry.
    // Other values use the plain snapshot program 0.
    mi_u32 program = record->flash_lamp == 1 ? 2 : record->flash_lamp == 2 ? 1 : 0;
    if (ledBlanks && program == 1)
        misc_AppendRegListWrite(list, "LED_FLASH_CONFIG", "BLANK_FRAMES", 1, 1);
    misc_AppendRegListWrite(list, "PROGRAM_SELECT", "", program, 1);
    // The program is passed directly rather than read back from PROGRAM_SELECT, so the size fits
    // the choice just made.
    computeNextSize(f, cam, program);
}

namespace {

struct Step {
    mi_regList_t *list;
    int clear;
};

// The program runs one frame per start; a frame that counts starts the next.
bool step_program(_mi_sensorControl_t *record, int previous, void *context)
{
    const Step &s = *static_cast<const Step *>(context);
    // A frame with a non-negative result other than success also moves the program on when clear
    // is set. Negative results do not start another frame.
    if (previous == MI_CAMERA_SUCCESS || (previous >= 0 && s.clear))
        misc_WriteAppendSensorRegStr(record->camera, "PROGRAM_ADVANCE", "ADVANCE_1", 1, s.list);
    return false;
}

} // namespace

int takeSnapshot(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths, int count,
                 int *taken, mi_regList_t *list, int clear, int attempts, bool lostFrameLength)
{
    _mi_camera_t *cam = record->camera;
    *taken = 0;
    // The first advance has to come before the grab, since step_program starts just the frames
    // that follow an earlier one.
    misc_WriteAppendSensorRegStr(cam, "PROGRAM_ADVANCE", "ADVANCE_1", 1, list);
    mi_setMode(cam, MI_HW_BUFFERING, 3);
    // The step lives on this stack frame and is handed over by address, so it is valid just until
    // the grab returns.
    Step step{list, clear};
    return misc_grabStillFrames(record, buffers, bufferLength, lengths, count, taken, clear, step_program, &step, list,
                                attempts, lostFrameLength);
}

int isViewFinder(_mi_camera_t *camera)
{
    // An advance may still be in progress, so it is given up to 200 ms before the context is read;
    // resize context A is the viewfinder.
    _waitForProgramAdvance(camera, kProgramWaitMs);
    return active(camera, "RESIZE_CONTEXT") == 0 ? 1 : 0;
}

static int zone_extent(mi_u32 sizeCode, mi_u32 shift)
{
    // A shift above the zone code is taken modulo 32; 2^31 does not fit the answer.
    mi_u32 exponent = (sizeCode + 3 - shift) & 31u;
    return exponent == 31 ? INT32_MAX : 1 << exponent;
}

// Both axes share one zone code and differ in their shift. Either pointer may be null, and its
// shift is then not read.
void zoneSize(_mi_camera_t *camera, int *width, int *height)
{
    mi_u32 code = device(camera, "AWB_INTERNAL_STATE_REG:ZONE_SIZE");
    if (width)
        *width = zone_extent(code, device(camera, "ZOOM_XSIZE:SHIFT"));
    if (height)
        *height = zone_extent(code, device(camera, "ZOOM_YSIZE:SHIFT"));
}

// Reads the skip bits from the chip rather than through the ordinary read, for the read-mode
// context that is running.
void activeSkip(_mi_camera_t *camera, unsigned *rowSkip, unsigned *colSkip)
{
    unsigned rows = 0, cols = 0;
    skip(camera, active(camera, "READ_MODE_CONTEXT"), true, &rows, &cols);
    // The overlays divide by the answer: no skipping is a factor of 1.
    if (rowSkip)
        *rowSkip = rows ? rows : 1;
    if (colSkip)
        *colSkip = cols ? cols : 1;
}

} // namespace psoc
