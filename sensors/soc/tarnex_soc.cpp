// The program-driven member of part 8: dark rows and columns of their own,
// skipped windows cut to an even size, continuous-zoom checks on the
// resizer, a chip-enable bit, the pixel clock's edge and the LED program's
// blank frames.
#include "prog_soc.h"

#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_reglookup.h"

using namespace psoc;

namespace {

// Dark rows count when both the show and the enable bit are set, as the register's number plus
// one: a number of 7 gives 8 rows. Dark columns are a fixed 20 under the same pair of conditions.
void tarnex_dark(const psoc_dark_bits_t &bits, bool, int64_t *rows, int64_t *cols)
{
    *rows = bits.rowsShow && bits.rowsEnable ? int64_t{bits.rowsNum} + 1 : 0;
    *cols = bits.colsShow && bits.colsEnable ? 20 : 0;
}

constexpr psoc_family_t kTarnex = {
    .dark = tarnex_dark, .evenSkippedWindow = true, .pixclkPolarity = true, .cachedFormatContexts = true};

// Handed to the shared reset as its callback: the size comes first, then the zoom factor falls
// back to 1, and the pipe facts come last.
void rederive(_mi_sensorControl_t *record)
{
    computeActiveSize(kTarnex, record->camera);
    record->camera->sensor->zoom = 1;
    pipeFacts(record);
}

// Older descriptions name the pixel-clock gate by its bit.
const char *gate_field(_mi_camera_t *camera)
{
    // The name is looked up in the camera's own register description, so the FORMAT_CONTROL row
    // and the play check below use the same bit with either kind of description.
    return mi_ExistsBitfield(camera, "FORMAT_CONTROL", "GATE_PIXCLK") ? "GATE_PIXCLK" : "BIT_10";
}

unsigned cont_zoom(int64_t window, int64_t size, mi_u32 zoom)
{
    // The 64-bit sizes are narrowed for the library call, so callers must pass values that are not
    // negative and fit in 32 bits.
    return static_cast<unsigned>(
        _checkValidContZoom(static_cast<unsigned>(window), static_cast<unsigned>(size), static_cast<unsigned>(zoom)));
}

// z is 0 for the A half and nonzero for B. The answers are string literals, so the pointer stays
// valid.
const char *zoom_name(int z, bool horizontal)
{
    if (horizontal)
        return z ? "HORIZ_ZOOM_RESIZE_B:HORIZ_ZOOM" : "HORIZ_ZOOM_RESIZE_A:HORIZ_ZOOM";
    return z ? "VERT_ZOOM_RESIZE_B:VERT_ZOOM" : "VERT_ZOOM_RESIZE_A:VERT_ZOOM";
}

const char *size_name(int z, bool horizontal)
{
    if (horizontal)
        return z ? "HORIZ_SIZE_RESIZE_B:HORIZ_SIZE" : "HORIZ_SIZE_RESIZE_A:HORIZ_SIZE";
    return z ? "VERT_SIZE_RESIZE_B:VERT_SIZE" : "VERT_SIZE_RESIZE_A:VERT_SIZE";
}

// The window the resizer reads: columns with border and dark columns, rows
// with the border only.
int64_t resizer_window(_mi_camera_t *cam, bool horizontal)
{
    int64_t rows = 0, cols = 0;
    // Both counts are filled, but the row window takes no dark rows. With a column window of 1280,
    // the border on and dark columns shown, the answer is 1280 + 8 + 20 = 1308.
    dark(kTarnex, cam, &rows, &cols);
    int64_t b = border(cam) ? 8 : 0;
    return horizontal ? read(cam, "COL_WINDOW_SIZE_REG") + b + cols : read(cam, "ROW_WINDOW_SIZE_REG") + b;
}

unsigned window_size(const Write &w, bool rows)
{
    // Bits outside the write mask or the register's own mask do not count as a change.
    if (!_bitChanged(w.oldValue, w.newValue, w.mask & w.reg->mask))
        return 0;
    _mi_camera_t *cam = w.camera;
    unsigned rowSkip = 0, colSkip = 0;
    skip(cam, active(cam, "READ_MODE_CONTEXT"), false, &rowSkip, &colSkip);
    int64_t darkRows = 0, darkCols = 0;
    dark(kTarnex, cam, &darkRows, &darkCols);
    bool b = border(cam);
    // The extent is worked out from the value being written; skip, dark counts and border come
    // from the registers as they stand.
    int64_t skipped = bypassExtent(kTarnex, w.newValue, rows ? rowSkip : colSkip, rows ? darkRows : darkCols, b);
    int64_t extent = skipped;
    unsigned flags = 0x1;
    // Outside bypass the resizer fixes the output size, so the extent is the processed size and
    // the new window merely has to suit the zoom. Rows are checked with the raw window plus
    // border, columns with the skipped extent, dark columns included.
    if (!bypassNow(cam)) {
        int z = active(cam, "RESIZE_CONTEXT");
        Size s = processedSize(cam, z);
        extent = rows ? s.height : s.width;
        int64_t window = rows ? int64_t{w.newValue} + (b ? 8 : 0) : skipped;
        flags |= cont_zoom(window, extent, read(cam, zoom_name(z, !rows)));
    }
    if (extent == 0)
        flags |= 0x10;
    // A test run returns the same flags but pushes nothing. The axis this register does not govern
    // is passed as 0.
    if (!w.testOnly)
        push(cam, rows ? 0 : extent, rows ? extent : 0);
    return flags;
}

unsigned reset_reg(const Write &w)
{
    unsigned flags = reset(w, rederive);
    // A change of the chip-enable bit adds 0x4 when it is set and 0x2 when it is cleared, on top
    // of what the reset answers.
    if (changed(w, "CHIP_ENABLE"))
        flags |= setInNew(w, "CHIP_ENABLE") ? 0x4 : 0x2;
    return flags;
}

unsigned read_mode_a(const Write &w)
{
    _mi_camera_t *cam = w.camera;
    // These skip bits matter here in bypass while context A runs; in other cases the write yields
    // no flags.
    if (!bypassNow(cam) || active(cam, "READ_MODE_CONTEXT") != 0)
        return 0;
    // The written 2x bit wins over the 4x bit, which is kept in READ_MODE_B even for context A.
    // COLUMN_SKIP clear with COLUMN_SKIP_4X set gives 4; both clear give 0.
    unsigned col = effective(w, "COLUMN_SKIP") ? 2 : read(cam, "READ_MODE_B:COLUMN_SKIP_4X") ? 4 : 0;
    unsigned row = effective(w, "ROW_SKIP") ? 2 : read(cam, "READ_MODE_B:ROW_SKIP_4X") ? 4 : 0;
    int64_t darkRows = 0, darkCols = 0;
    dark(kTarnex, cam, &darkRows, &darkCols);
    bool b = border(cam);
    unsigned flags = 0;
    if (changed(w, "COLUMN_SKIP")) {
        int64_t width = bypassExtent(kTarnex, read(cam, "COL_WINDOW_SIZE_REG"), col, darkCols, b);
        if (!w.testOnly)
            push(cam, width, 0);
        flags = width == 0 ? 0x11 : 0x1;
    }
    // The axes are handled apart, so a write that changes both bits pushes twice and combines the
    // flags: a good width with a zero height still ends as 0x11.
    if (changed(w, "ROW_SKIP")) {
        int64_t height = bypassExtent(kTarnex, read(cam, "ROW_WINDOW_SIZE_REG"), row, darkRows, b);
        if (!w.testOnly)
            push(cam, 0, height);
        flags |= height == 0 ? 0x11 : 0x1;
    }
    return flags;
}

// A resizer zoom or size write: checked against the window and the other
// half of the pair; a size of the running context is pushed.
unsigned resizer(const Write &w, int z, bool horizontal, bool isSize)
{
    _mi_camera_t *cam = w.camera;
    const char *field = horizontal ? (isSize ? "HORIZ_SIZE" : "HORIZ_ZOOM") : (isSize ? "VERT_SIZE" : "VERT_ZOOM");
    if (!changed(w, field) || bypass10(cam, z) || bypass82(cam, z))
        return 0;
    // The field is masked but not shifted, so its value is right as long as it starts at bit 0.
    mi_u32 written = w.newValue & _get_bitfieldmask(w.reg, field);
    int64_t window = resizer_window(cam, horizontal);
    // A new zoom is checked against the stored size. It pushes nothing, as the output size does
    // not depend on it.
    if (!isSize)
        return cont_zoom(window, read(cam, size_name(z, horizontal)), written);
    unsigned flags = cont_zoom(window, written, read(cam, zoom_name(z, horizontal)));
    if (written == 0)
        flags |= 0x10;
    // The half that is not running gets its zoom check too, but its size must not replace the one
    // in use.
    if (active(cam, "RESIZE_CONTEXT") == z) {
        if (!w.testOnly)
            push(cam, horizontal ? written : 0, horizontal ? 0 : written);
        flags |= 0x1;
    }
    return flags;
}

unsigned context_control(const Write &w)
{
    _mi_camera_t *cam = w.camera;
    bool any = changed(w, "READ_MODE_CONTEXT") || changed(w, "RESIZE_CONTEXT") || changed(w, "OUTPUTFMTCTL_CONTEXT");
    // A test run leaves before anything is recomputed or stored in the record.
    if (w.testOnly)
        return any ? 0x1 : 0;
    if (any) {
        // The contexts are taken from the value being written. Mind the order in the call below:
        // read mode, output format, resizer.
        int r = effective(w, "READ_MODE_CONTEXT") != 0, z = effective(w, "RESIZE_CONTEXT") != 0;
        int c = effective(w, "OUTPUTFMTCTL_CONTEXT") != 0;
        computeSize(kTarnex, cam, r, c, z);
    }
    // Refreshed on every real write, even one that changes none of the three context bits.
    w.record->context_b = active(cam, "RESIZE_CONTEXT");
    return any ? 0x1 : 0;
}

// Register names and their handlers. The lambdas fix the half (0 for A, 1 for B), the axis and
// zoom or size, so one handler serves several registers.
const Row kRows[] = {
    {"ROW_WINDOW_SIZE_REG", [](const Write &w) { return window_size(w, true); }},
    {"COL_WINDOW_SIZE_REG", [](const Write &w) { return window_size(w, false); }},
    {"RESET_REG", reset_reg},
    {"READ_MODE_A", read_mode_a},
    {"READ_MODE_B", [](const Write &w) { return readModeB(w, true); }},
    {"DARK_ROWS_COLS_REG", [](const Write &w) { return darkRowsCols(w, true); }},
    {"FORMAT_CONTROL", [](const Write &w) { return setOrClear(w, gate_field(w.camera), true); }},
    {"PROGRAM_ADVANCE", programAdvance},
    {"FORMAT_OUTPUT_CONTROL2A", [](const Write &w) { return formatOutput(w, 0, true); }},
    {"FORMAT_OUTPUT_CONTROL2B", [](const Write &w) { return formatOutput(w, 1, true); }},
    {"HORIZ_ZOOM_RESIZE_A", [](const Write &w) { return resizer(w, 0, true, false); }},
    {"HORIZ_ZOOM_RESIZE_B", [](const Write &w) { return resizer(w, 1, true, false); }},
    {"HORIZ_SIZE_RESIZE_A", [](const Write &w) { return resizer(w, 0, true, true); }},
    {"HORIZ_SIZE_RESIZE_B", [](const Write &w) { return resizer(w, 1, true, true); }},
    {"VERT_ZOOM_RESIZE_A", [](const Write &w) { return resizer(w, 0, false, false); }},
    {"VERT_ZOOM_RESIZE_B", [](const Write &w) { return resizer(w, 1, false, false); }},
    {"VERT_SIZE_RESIZE_A", [](const Write &w) { return resizer(w, 0, false, true); }},
    {"VERT_SIZE_RESIZE_B", [](const Write &w) { return resizer(w, 1, false, true); }},
    {"GLOBAL_CLK_CNTRL", [](const Write &w) { return setOrClear(w, "SOC_SOFT_STANDBY", false); }},
    {"CONTEXT_CONTROL", context_control},
    {"CLIPPING_LIM_OUT_LUMA", pipeFactsRow},
    {"ROW_NOISE_CONTROL_REG", pipeFactsRow},
    {"COL_WINDOW_START_REG", pipeFactsRow},
    {"ROW_WINDOW_START_REG", pipeFactsRow},
};

} // namespace

unsigned regControl_TarnexSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly)
{
    return dispatch(kRows, kTarnex, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_TarnexSOC(_mi_camera_t *camera)
{
    return playCapable(camera, true, gate_field(camera));
}

void _setSnapshotMode_TarnexSOC(_mi_sensorControl_t *record, int on, double, double, double, double,
                                mi_regList_t *list)
{
    snapshotMode(kTarnex, record, on, list, true);
}

int _takeSnapshot_TarnexSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                            int count, int *taken, mi_regList_t *list, int clear)
{
    // The last argument grows with the number of stills: 3 of them give 3 * 5 + 10 = 25.
    return takeSnapshot(record, buffers, bufferLength, lengths, count, taken, list, clear, count * 5 + 10);
}

int _is_ViewFinder_TarnexSOC(_mi_camera_t *camera)
{
    return isViewFinder(camera);
}

void _zoneSize_TarnexSOC(_mi_camera_t *camera, int *width, int *height)
{
    zoneSize(camera, width, height);
}

void _get_skip_TarnexSOC(_mi_camera_t *camera, unsigned *rowSkip, unsigned *colSkip)
{
    activeSkip(camera, rowSkip, colSkip);
}
