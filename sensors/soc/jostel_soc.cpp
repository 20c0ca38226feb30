// The program-driven member of part 14: its dark-row and dark-column
// counts, its register-write hook and its roles; the Bayer phase and the
// program wait the other members use too.
#include "prog_soc.h"

#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"

using namespace psoc;

namespace {

// Only the dark-border routine is named here; the other members of the family record keep their
// defaults.
constexpr psoc_family_t kJostel = {.dark = borderDark};

// Passed to reset() by the RESET_REG row: the size is worked out again from the registers, zoom
// goes back to 1 and the pipe facts are refreshed.
void rederive(_mi_sensorControl_t *record)
{
    computeActiveSize(kJostel, record->camera);
    record->camera->sensor->zoom = 1;
    pipeFacts(record);
}

// In bypass the new window value, less skip and dark lines, gives the extent. Otherwise the
// resizer decides the output, so the running context's processed size is pushed again whatever the
// window says. A zero extent adds 0x10 to the result.
unsigned window_size(const Write &w, bool rows)
{
    // Only bits that both the write and the register's own mask cover count as a change.
    if (!_bitChanged(w.oldValue, w.newValue, w.mask & w.reg->mask))
        return 0;
    _mi_camera_t *cam = w.camera;
    int64_t extent = 0;
    if (bypassNow(cam)) {
        unsigned rowSkip = 0, colSkip = 0;
        skip(cam, active(cam, "READ_MODE_CONTEXT"), false, &rowSkip, &colSkip);
        int64_t darkRows = 0, darkCols = 0;
        dark(kJostel, cam, &darkRows, &darkCols);
        extent = bypassExtent(kJostel, w.newValue, rows ? rowSkip : colSkip, rows ? darkRows : darkCols, border(cam));
    } else {
        Size s = processedSize(cam, active(cam, "RESIZE_CONTEXT"));
        extent = rows ? s.height : s.width;
    }
    // The side this register does not govern is passed as 0; a test run reports the same flags but
    // pushes nothing.
    if (!w.testOnly)
        push(cam, rows ? 0 : extent, rows ? extent : 0);
    return extent == 0 ? 0x11 : 0x1;
}

unsigned read_mode_a(const Write &w)
{
    _mi_camera_t *cam = w.camera;
    // The 2X bit as this write leaves it wins over the 4X bit held in READ_MODE_B; with neither
    // set the skip is 0.
    unsigned col = effective(w, "COLUMN_SKIP") ? 2 : read(cam, "READ_MODE_B:COLUMN_SKIP_4X") ? 4 : 0;
    unsigned row = effective(w, "ROW_SKIP") ? 2 : read(cam, "READ_MODE_B:ROW_SKIP_4X") ? 4 : 0;
    bool bypass = bypassNow(cam);
    bool aActive = active(cam, "READ_MODE_CONTEXT") == 0;
    int64_t darkRows = 0, darkCols = 0;
    dark(kJostel, cam, &darkRows, &darkCols);
    bool b = border(cam);
    unsigned flags = 0;
    if (changed(w, "COLUMN_SKIP")) {
        if (!bypass) {
            // With the resizer on, skipping matters when too few columns are left to fill the
            // output. At skip 2 a zoom of 1280 leaves 640: an output of 800 raises 0x10, one of
            // 640 does not. Skip 4 raises it without a comparison.
            if (col == 4 ||
                (col == 2 && read(cam, "HORIZ_ZOOM_RESIZE_A:HORIZ_ZOOM") / 2 < read(cam, "HORIZ_SIZE_RESIZE_A:HORIZ_SIZE")))
                flags = 0x10;
        } else {
            // Without the resizer the window and the new skip set the width directly. It is pushed
            // only while read-mode context A runs; for an idle A, a zero width is still reported.
            int64_t width = bypassExtent(kJostel, read(cam, "COL_WINDOW_SIZE_REG"), col, darkCols, b);
            if (!aActive)
                flags = width == 0 ? 0x10 : 0;
            else {
                if (!w.testOnly)
                    push(cam, width, 0);
                flags = width == 0 ? 0x11 : 0x1;
            }
        }
    }
    // The row half adds its bits to what the column half found, so one write that changes both
    // skips reports both.
    if (changed(w, "ROW_SKIP")) {
        if (bypass) {
            int64_t height = bypassExtent(kJostel, read(cam, "ROW_WINDOW_SIZE_REG"), row, darkRows, b);
            if (height == 0)
                flags |= 0x10;
            if (aActive) {
                if (!w.testOnly)
                    push(cam, 0, height);
                return flags | 0x1;
            }
        } else if (row == 4 ||
                   (row == 2 && read(cam, "VERT_SIZE_RESIZE_A:VERT_SIZE") > read(cam, "VERT_ZOOM_RESIZE_A:VERT_ZOOM") / 2))
            flags |= 0x10;
    }
    return flags;
}

// "HORIZ_SIZE_RESIZE_A" and the like: only the running context is pushed.
unsigned resize_size(const Write &w, int z, bool horizontal)
{
    _mi_camera_t *cam = w.camera;
    return resizeSize(w, z, horizontal, bypass10(cam, z) || bypass82(cam, z), active(cam, "RESIZE_CONTEXT"), 1);
}

unsigned context_control(const Write &w)
{
    // Writes that leave all three context selects as they were have no effect on size or format.
    if (!changed(w, "READ_MODE_CONTEXT") && !changed(w, "RESIZE_CONTEXT") && !changed(w, "OUTPUTFMTCTL_CONTEXT"))
        return 0;
    // A test run stops here, before the sensor's image type or the record's context is touched.
    if (w.testOnly)
        return 0x1;
    _mi_camera_t *cam = w.camera;
    int r = effective(w, "READ_MODE_CONTEXT") != 0, z = effective(w, "RESIZE_CONTEXT") != 0;
    int c = effective(w, "OUTPUTFMTCTL_CONTEXT") != 0;
    // Bypass is judged by the output-format context being switched to. In bypass the size comes
    // from all three selects; otherwise the resize context gives the size and the format context
    // the image type.
    if (bypass10(cam, c) || bypass82(cam, c))
        computeSize(kJostel, cam, r, c, z);
    else {
        Size s = processedSize(cam, z);
        mi_u32 type = outputType(cam, c);
        cam->sensor->image_type = type;
        push(cam, s.width, s.height, 0, type == MI_BAYER_8 ? 1 : 2);
    }
    // The record's context follows the resize select alone, even when the other two selects differ
    // from it.
    w.record->context_b = z;
    return 0x1;
}

// For registers whose writes neither push a size nor raise a flag.
unsigned none(const Write &)
{
    return 0;
}

// The lambdas bind what the shared handlers cannot tell from the write: the context, 0 for A and 1
// for B, and the axis.
const Row kRows[] = {
    {"ROW_WINDOW_SIZE_REG", [](const Write &w) { return window_size(w, true); }},
    {"COL_WINDOW_SIZE_REG", [](const Write &w) { return window_size(w, false); }},
    {"RESET_REG", [](const Write &w) { return reset(w, rederive); }},
    {"READ_MODE_A", read_mode_a},
    {"READ_MODE_B", [](const Write &w) { return readModeB(w, false); }},
    {"DARK_ROWS_COLS_REG", [](const Write &w) { return darkRowsCols(w, false); }},
    {"FORMAT_CONTROL", [](const Write &w) { return setOrClear(w, "GATE_PIXCLK", true); }},
    {"PROGRAM_ADVANCE", programAdvance},
    {"FORMAT_OUTPUT_CONTROL2A", [](const Write &w) { return formatOutput(w, 0, false); }},
    {"FORMAT_OUTPUT_CONTROL2B", [](const Write &w) { return formatOutput(w, 1, false); }},
    {"HORIZ_PAN_RESIZE_A", none},
    {"HORIZ_PAN_RESIZE_B", none},
    {"HORIZ_ZOOM_RESIZE_A", none},
    {"HORIZ_ZOOM_RESIZE_B", none},
    {"HORIZ_SIZE_RESIZE_A", [](const Write &w) { return resize_size(w, 0, true); }},
    {"HORIZ_SIZE_RESIZE_B", [](const Write &w) { return resize_size(w, 1, true); }},
    {"VERT_SIZE_RESIZE_A", [](const Write &w) { return resize_size(w, 0, false); }},
    {"VERT_SIZE_RESIZE_B", [](const Write &w) { return resize_size(w, 1, false); }},
    {"GLOBAL_CLK_CNTRL", [](const Write &w) { return setOrClear(w, "SOC_SOFT_STANDBY", false); }},
    {"CONTEXT_CONTROL", context_control},
    {"CLIPPING_LIM_OUT_LUMA", pipeFactsRow},
    {"ROW_NOISE_CONTROL_REG", pipeFactsRow},
    {"COL_WINDOW_START_REG", pipeFactsRow},
    {"ROW_WINDOW_START_REG", pipeFactsRow},
};

} // namespace

unsigned regControl_JostelSOC(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly)
{
    return dispatch(kRows, kJostel, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_JostelSOC(_mi_camera_t *camera)
{
    return playCapable(camera, false, "GATE_PIXCLK");
}

void _setSnapshotMode_JostelSOC(_mi_sensorControl_t *record, int on, double, double, double, double,
                                mi_regList_t *list)
{
    snapshotMode(kJostel, record, on, list, false);
}

int _takeSnapshot_JostelSOC(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                            int count, int *taken, mi_regList_t *list, int clear)
{
    return takeSnapshot(record, buffers, bufferLength, lengths, count, taken, list, clear, count * 5, true);
}

int _is_ViewFinder_JostelSOC(_mi_camera_t *camera)
{
    return isViewFinder(camera);
}

void _zoneSize_JostelSOC(_mi_camera_t *camera, int *width, int *height)
{
    zoneSize(camera, width, height);
}

void _get_skip_JostelSOC(_mi_camera_t *camera, unsigned *rowSkip, unsigned *colSkip)
{
    activeSkip(camera, rowSkip, colSkip);
}

// The phase is the row parity times two plus the column parity, so 0 to 3. With column start 33,
// size 1279 and mirroring on, x is 1312 and even; with row start 21 and no flip, y is odd, and the
// phase is 2.
int _getBayerPattern_JostelSOC(_mi_camera_t *camera, unsigned *phase)
{
    if (!phase)
        return 0;
    if (outputType(camera, active(camera, "OUTPUTFMTCTL_CONTEXT")) == MI_BAYER_8) {
        *phase = 0;
        return 0;
    }
    mi_u32 x = read(camera, "COL_WINDOW_START_REG");
    // Mirrored readout begins at the far end of the window, so the size is added before the parity
    // is taken; the rows below work the same way.
    if (read(camera, "READ_MODE_B:READ_MODE_REG_LEFT_RT"))
        x += read(camera, "COL_WINDOW_SIZE_REG");
    mi_u32 y = read(camera, "ROW_WINDOW_START_REG");
    if (read(camera, "READ_MODE_B:READ_MODE_REG_BOT_TOP"))
        y += read(camera, "ROW_WINDOW_SIZE_REG");
    *phase = (y & 1) * 2 + (x & 1);
    return 0;
}

// Returns as soon as the register reads 0 or when the time is used up, and does not tell the
// caller which. Only the sleeps are counted: 12 ms gives three reads and three sleeps of 5 ms. A
// budget of zero or less reads nothing.
void _waitForProgramAdvance(_mi_camera_t *camera, int ms)
{
    while (ms > 0) {
        if (device(camera, "PROGRAM_ADVANCE") == 0)
            return;
        ms -= 5;
        misc_sleep(5);
    }
}
