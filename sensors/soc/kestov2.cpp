// The companion processor of the chip family (part id 44): no array of its
// own, a primary and a secondary camera behind it as far sensors (FAR1 and
// FAR2) whose descriptions it loads when its firmware comes up, and a camera
// manager that reports the context in force. It shares the chip family's
// image type, facts, tables, JPEG frames and still start and end.
#include "kestov2.h"

#include "far_loader.h"
#include "jarvol_soc.h"
#include "soc_firmware.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_snapshot.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace jarvol;

namespace {

// The SEQ_STATE value that lets _takeSnapshot_KESTOV2 go on grabbing; in any other state the grab
// under way becomes the last.
constexpr mi_u32 kCaptureState = 7;

// Folds the camera manager's report to 0 for context A or 1 for context B; any nonzero value
// counts as B.
int current_context(_mi_camera_t *cam)
{
    return chip(cam, "CMGR_N_CURRENT_SENSOR_CONTEXT") ? 1 : 0;
}

// An output-size register of the active camera, from the chip; the
// fallback when the description lacks it.
int output_size(_mi_camera_t *cam, int secondary, int context, const char *what, int fallback)
{
    // The register names count cameras from 1 while `secondary` counts from 0: secondary 1,
    // context 0 and "WIDTH" give CAM2_CTX_A_OUTPUT_SIZE_WIDTH.
    char name[64];
    snprintf(name, sizeof name, "CAM%d_CTX_%c_OUTPUT_SIZE_%s", secondary + 1, context ? 'B' : 'A', what);
    return mi_ExistsRegister(cam, name) ? static_cast<int>(chip(cam, name)) : fallback;
}

int chip_first(_mi_camera_t *cam, const char *name, const char *fallback)
{
    // Only `name` is checked for existence; `fallback` is read as it stands, so it must be a
    // register the chip description has.
    return static_cast<int>(chip(cam, mi_ExistsRegister(cam, name) ? name : fallback));
}

} // namespace

bool is_Bypass_KESTOV2(_mi_camera_t *camera)
{
    return is_Bypass_JarvolSOC(camera);
}

void _computeSize_KESTOV2_Regs(_mi_sensorControl_t *record, int *width, int *height)
{
    _computeSize_JarvolSOC_Regs(record, width, height);
}

// Sizes the bypassed stream by the sensor head in use. Heads 22 and 85 take the output size of the
// active camera's context, or 640 by 480 where the description lacks the registers; other heads
// take the line and frame counters of the output block.
void _computeSize_KESTOV2_Bypass(_mi_sensorControl_t *record, int *width, int *height)
{
    _mi_camera_t *cam = record->camera;
    const int secondary = activeCam(record);
    const int head = misc_getSensorHeadType(cam, secondary);
    if (head == 22 || head == 85) {
        // Only an answer of exactly 1 selects context A; any other answer reads the context B
        // registers.
        const int k = _is_ViewFinder_JarvolSOC(cam) == 1 ? 0 : 1;
        *width = output_size(cam, secondary, k, "WIDTH", 640);
        *height = output_size(cam, secondary, k, "HEIGHT", 480);
        return;
    }
    *width = chip_first(cam, "OB_LINE_PIXEL_CNT", "RESERVED_TX_SS_3C68");
    *height = chip_first(cam, "OB_FRAME_LINE_CNT", "RESERVED_TX_SS_3C66");
}

void _computeSize_KESTOV2_Seq(_mi_sensorControl_t *record, int *width, int *height, int context)
{
    // The bypass sizing goes along as a callback, so the shared code can size a bypassed stream
    // this chip's way.
    contextSize(record, width, height, context, _computeSize_KESTOV2_Bypass);
}

void computeSize_KESTOV2_Seq(_mi_sensorControl_t *record, int *width, int *height)
{
    _computeSize_KESTOV2_Seq(record, width, height, current_context(record->camera));
}

int misc_play_capable_KESTOV2(_mi_camera_t *)
{
    return 1;
}

int _is_ViewFinder_KESTOV2(_mi_camera_t *camera)
{
    return _is_ViewFinder_JarvolSOC(camera);
}

int _isFirmwareRunning_KESTOV2(_mi_camera_t *camera)
{
    return _isFirmwareRunning_JarvolSOC(camera);
}

// Unlike the chip family's wait, completion leaves the cache as it is.
int kestov2::wait_for_cmd_completion(_mi_camera_t *camera, int timeoutMs)
{
    // With no sequencer register, or with the firmware stopped, there is nothing to wait for and
    // the answer is 0, the same as for a completed command.
    if (!mi_ExistsRegister(camera, "SEQ_CMD") || !_isFirmwareRunning_JarvolSOC(camera))
        return 0;
    return soc_waitSequencer(camera, timeoutMs) ? 1 : 0;
}

int _detectFarSensors_KESTOV2(_mi_camera_t *camera)
{
    // One description already present, FAR1 or FAR2, ends the search, so repeated calls do not
    // load again. That is also why both heads are tried in a single pass below.
    if (!camera || !camera->sensor || camera->sensor->far1_sensor || camera->sensor->far2_sensor)
        return 0;
    unsigned loaded = 0;
    const struct {
        const char *space;
        int type;
        const char *id, *rev, *address;
    } heads[] = {{"FAR1", MI_FAR1_REG_ADDR, "SENSOR1_ID", "SENSOR1_REV", "CAM1_UC_I2C_ADDR"},
                 {"FAR2", MI_FAR2_REG_ADDR, "SENSOR2_ID", "SENSOR2_REV", "CAM2_UC_I2C_ADDR"}};
    // Each head's id, revision and bus address come from the chip, so the firmware must be up
    // before this runs. The loaders' flags are merged, and one success is enough to report a load.
    for (const auto &h : heads)
        loaded |= _loadFarSdat_KESTOV2(camera, h.space, h.type, misc_sensorType(chip(camera, h.id)),
                                       static_cast<int>(chip(camera, h.rev)), chip(camera, h.address));
    return static_cast<int>(loaded);
}

namespace {

// Hands the shared family code this chip's write handler and size functions; sharedRow and
// snapshotMode both receive it.
const Flavour kKestov{regControl_KESTOV2, computeSize_KESTOV2_Seq, _computeSize_KESTOV2_Bypass,
                      _computeSize_KESTOV2_Seq, false, false};

// The firmware came up with its defaults; the far sensors are found first.
unsigned firmware_up(_mi_sensorControl_t *record, bool factsOfRecordContext)
{
    _mi_camera_t *cam = record->camera;
    // The firmware gets 200 ms to start before the registers that describe the far sensors are
    // read.
    misc_sleep(200);
    mi_setMode(cam, MI_ALLOW_FAR_ACCESS, 0);
    const unsigned far = static_cast<unsigned>(_detectFarSensors_KESTOV2(cam));
    // Read once, after the search, so that image type and JPEG tables are derived for the same
    // context.
    const int k = current_context(cam);
    int width = 0, height = 0;
    computeSize_KESTOV2_Seq(record, &width, &height);
    updateImageType_Seq(record, k);
    pushSize(cam, width, height);
    // Passing -1 leaves the choice of context to the record, as standby asks; the boot path passes
    // the context just read from the chip.
    _getColorpipeRelated_JarvolSOC(record, 1, factsOfRecordContext ? -1 : k);
    _touchJpegQtables_JarvolSOC(record, 0, k, 1);
    return far;
}

unsigned standby(const Write &w)
{
    // The wide signed type holds any unsigned flag word and still leaves negative values free to
    // mean "not answered yet". A negative result is what leads on to firmware_up.
    const int64_t early = standbyCommon(w, 0);
    if (early >= 0)
        return static_cast<unsigned>(early);
    return firmware_up(w.record, true) | 0x45;
}

// Derives image type, JPEG tables and colour facts for context k. The three calls get k as an
// argument, and the record's own context is updated after them.
void refresh(_mi_sensorControl_t *record, int k)
{
    updateImageType_Seq(record, k);
    _touchJpegQtables_JarvolSOC(record, 0, k, 0);
    _getColorpipeRelated_JarvolSOC(record, 1, k);
    record->context_b = k;
}

// Follows a sequencer command: waits for it, works out the size of the resulting context and
// re-derives what depends on it. In a test the waits and refreshes are skipped, but the size is
// still computed so that the flags can be answered.
unsigned sequencer(const Write &w)
{
    _mi_sensorControl_t *record = w.record;
    _mi_camera_t *cam = w.cam;
    const mi_u32 command = w.newValue & w.mask;
    const bool act = !w.testOnly;
    // Starting from the size on record means that commands which compute no size, such as 10 and
    // 11, compare equal at the end.
    int width = static_cast<int>(cam->sensor->width), height = static_cast<int>(cam->sensor->height);
    // The outcome of the wait is dropped, so a timeout does not stop the size and facts from being
    // read again.
    auto wait = [&](int ms) {
        if (act)
            kestov2::wait_for_cmd_completion(cam, ms);
    };
    auto fixed = [&](int k) {
        _computeSize_KESTOV2_Seq(record, &width, &height, k);
        if (act)
            refresh(record, k);
    };
    auto current = [&] {
        computeSize_KESTOV2_Seq(record, &width, &height);
        // The cached value is enough here, because computeSize_KESTOV2_Seq has just read the same
        // register through current_context.
        const int k = cached(cam, "CMGR_N_CURRENT_SENSOR_CONTEXT") ? 1 : 0;
        if (act)
            refresh(record, k);
    };
    unsigned flags = 0x41;
    switch (command) {
    case 2:
        // When the active camera's context B variable holds a nonzero frame count, the command is
        // answered with 0 at once, without a wait or a change of context.
        if (cached(cam, var(activeCam(record), 1, "NUM_OF_FRAMES_RUN").text) != 0)
            return 0;
        wait(2000);
        fixed(1);
        break;
    case 1:
        wait(500);
        fixed(0);
        break;
    case 0:
    case 5:
    case 6:
        wait(500);
        current();
        break;
    case 8:
    case 9:
        wait(500);
        // The value is dropped; the register is read for the sake of the read itself, before
        // current() works out the size.
        if (act)
            chip(cam, "CMGR_P_CURRENT_CAM_ID");
        current();
        break;
    case 10:
    case 11:
        wait(1000);
        // Neither command recomputes size or context; they differ only in bit 0x1 of the answer.
        flags = command == 11 ? 0x41 : 0x40;
        break;
    default:
        return 0x40;
    }
    // With 640 by 480 on record and 1920 by 1080 computed, the new size is pushed; equal sizes
    // skip the push.
    if (width != static_cast<int>(cam->sensor->width) || height != static_cast<int>(cam->sensor->height)) {
        flags |= 0x1;
        w.push(width, height);
    }
    return flags;
}

} // namespace

unsigned _mcuBootMode_KESTOV2(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                              mi_u32 mask, int testOnly)
{
    const Write w{record, record->camera, reg, oldValue, newValue, mask, testOnly};
    // Only the change of RESET_MCU from set to clear counts, since that is when the processor
    // starts.
    if (!w.changedAtAll("RESET_MCU") || w.inNew("RESET_MCU"))
        return 0;
    // A test cannot load anything, so it announces 0x100 in advance; the real write adds that bit
    // only if a far sensor's description was loaded.
    if (testOnly)
        return 0x141;
    return firmware_up(record, false) | 0x41;
}

// Routes one register write to its handler and answers the flags of what it affects, or 0 when
// nothing depends on it. Boot, standby and sequencer writes are taken first, then the rows shared
// with the family, then the colour and JPEG rows.
unsigned regControl_KESTOV2(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                            mi_u32 mask, int testOnly)
{
    if (!record || !record->camera || !record->camera->sensor || !reg)
        return 0;
    const Write w{record, record->camera, reg, oldValue, newValue, mask, testOnly};
    if (is(reg, {"MCU_BOOT_MODE"}))
        return _mcuBootMode_KESTOV2(record, reg, oldValue, newValue, mask, testOnly);
    if (is(reg, {"STANDBY_CONTROL_AND_STATUS"}))
        return standby(w);
    if (is(reg, {"SEQ_CMD"}))
        return sequencer(w);
    unsigned flags = 0;
    // A true result means the row was handled, and its flags are final even when they are 0.
    if (sharedRow(w, kKestov, &flags))
        return flags;
    if (is(reg, {"YUV_YCBCR_CONTROL", "Y_RGB_OFFSET", "FAR1.DATA_PEDESTAL", "FAR2.DATA_PEDESTAL", "PIXEL_ORDER",
                 "OB_JPEG_CONTROL_STATUS", "THUMBNAIL_SCALAR_CONTROL", "OB_JPEG_SOSI_CODE", "OB_JPEG_EOSI_CODE",
                 "OB_JPEG_EOI_CODE", "OB_DUMMY_PATTERN", "THUMBNAIL_OUTPUT_BUFFER_EMBEDDED_DATA_START_CODE",
                 "THUMBNAIL_OUTPUT_BUFFER_EMBEDDED_DATA_END_CODE"}))
        return colourRow(w);
    return 0;
}

void _setSnapshotMode_KESTOV2(_mi_sensorControl_t *record, int on, double, double, double, double, mi_regList_t *)
{
    snapshotMode(record, on, kKestov);
}

void *_saveSnapshot_KESTOV2(_mi_sensorControl_t *)
{
    return nullptr;
}

void _restoreSnapshot_KESTOV2(_mi_sensorControl_t *record, void **saved, mi_regList_t *)
{
    // _saveSnapshot_KESTOV2 keeps nothing, so there is no state to put back or free; the image
    // type is simply derived again for context A.
    updateImageType_Seq(record, 0);
    if (saved)
        *saved = nullptr;
}

int _startSnapshot_KESTOV2(_mi_sensorControl_t *record, int count, mi_regList_t *list, int pureRaw)
{
    return _startSnapshot_JarvolSOC(record, count, list, pureRaw);
}

int _endSnapshot_KESTOV2(_mi_sensorControl_t *record, mi_regList_t *list)
{
    return _endSnapshot_JarvolSOC(record, list);
}

int _insertJpegHeader_KESTOV2(_mi_sensorControl_t *record, unsigned char *frame, int *length, mi_regList_t *list)
{
    return _insertJpegHeader_JarvolSOC(record, frame, length, list);
}

namespace {

// What a grab gives: whether the frame counts, and the result it leaves.
bool grabbed_frame_counts(_mi_sensorControl_t *record, unsigned char *buffer, int bufferLength, int *length,
                          int &result, bool clear)
{
    _mi_camera_t *cam = record->camera;
    const mi_u32 type = cam->sensor->image_type;
    const bool shortOrLong =
        result == MI_NOT_ENOUGH_DATA_ERROR || result == MI_EOF_MARKER_ERROR || result == MI_TOO_MUCH_DATA_ERROR;
    // The board reports a planar frame's size as a short or long frame.
    if (type == MI_YUV420 && shortOrLong)
        result = MI_CAMERA_SUCCESS;
    // A compressed frame has no fixed length, so a short or long grab is still processed. The
    // header step, or the raw clean-up when `clear` is set, then decides whether it counts.
    if (mi_IsJpegImageType(static_cast<int>(type))) {
        if (result != MI_CAMERA_SUCCESS && !shortOrLong)
            return false;
        result = clear ? _cleanPureRawData(cam, buffer, bufferLength)
                       : _insertJpegHeader_KESTOV2(record, buffer, length, nullptr);
        return result == MI_CAMERA_SUCCESS;
    }
    // With `clear` set, a non-JPEG frame counts whatever the grab reported, and its result is
    // rewritten as success.
    if (!clear && result != MI_CAMERA_SUCCESS)
        return false;
    result = MI_CAMERA_SUCCESS;
    return true;
}

} // namespace

int _takeSnapshot_KESTOV2(_mi_sensorControl_t *record, unsigned char **buffers, int bufferLength, int *lengths,
                          int count, int *taken, mi_regList_t *, int clear)
{
    _mi_camera_t *cam = record->camera;
    *taken = 0;
    int result = MI_GRAB_FRAME_ERROR;
    // Allows eight grabs beyond the request to make up for rejected frames: a count of 3 gives at
    // most 11 attempts.
    int limit = count + 8;
    for (int i = 1; *taken < count; ++i) {
        // Once the sequencer has left capture, the limit drops to the current attempt, so this
        // grab is still made and the loop then ends.
        if (chip(cam, "SEQ_STATE") != kCaptureState)
            limit = std::min(limit, i);
        if (record->snapshot_grab_delay_ms > 0)
            misc_sleep(record->snapshot_grab_delay_ms);
        // The index moves only when a frame counts, so a rejected frame's buffer and length are
        // overwritten by the next attempt. A null buffer ends the run.
        unsigned char *buffer = buffers[*taken];
        if (!buffer)
            break;
        if (clear)
            memset(buffer, 0, static_cast<size_t>(std::max(bufferLength, 0)));
        result = mi_grabFrame(cam, buffer, static_cast<mi_u32>(std::max(bufferLength, 0)));
        // A failed grab ends the run at once; other errors go on to grabbed_frame_counts and may
        // be retried.
        if (result == MI_GRAB_FRAME_ERROR)
            break;
        int length = static_cast<int>(_lastFrameLength(cam));
        const bool counts = grabbed_frame_counts(record, buffer, bufferLength, &length, result, clear != 0);
        if (lengths)
            lengths[*taken] = length;
        if (counts)
            ++*taken;
        if (i >= limit)
            break;
    }
    // One counted frame is enough for success, so callers must compare *taken with what they asked
    // for. If no grab was made, the initial MI_GRAB_FRAME_ERROR is returned.
    return *taken > 0 ? MI_CAMERA_SUCCESS : result;
}
