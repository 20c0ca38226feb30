// The generic SMIA-style family: its geometry parameters, register-write
// hook, colour-pipe and receiver facts. It is the default family of the
// hook and of the may-stream test, so every optional register is tested
// before it counts.
#include "caldrin.h"

#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_parts.h"
#include "sensorlib/misc_shared.h"

#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_sensorreg.h"
#include "devicelib/mi_shared.h"

#include <iterator>

namespace {

// Returned when a written value is out of range: an output size above its limit, or a software
// reset value other than 0 or 1.
constexpr unsigned kRange = 0x20;

mi_u32 part_of(const smia_write_t &w)
{
    return misc_partId(w.camera);
}

int64_t mux(const smia_write_t &w)
{
    // 2 is the fallback for part 33 and for sensors without the selector; part 33 gets it even if
    // its description lists the field.
    if (part_of(w) == 33 || !smia_exists(w.camera, "DATAPATH_SELECT:MUX_SELECT"))
        return 2;
    return smia_field(w, "DATAPATH_SELECT", "MUX_SELECT");
}

// The first of the names the sensor has, with the write's new value when it
// is the one written.
int64_t first_input(const smia_write_t &w, std::initializer_list<const char *> names)
{
    // Order is priority: the first name that is being written or exists decides, and later ones
    // are not looked at. With none present the result is 0, which callers read as all bits clear.
    for (const char *name : names)
        if (smia_writes(w, name) || smia_exists(w.camera, name))
            return smia_input(w, name);
    return 0;
}

// Columns: bits 0x300 both set give 76, 0x200 alone gives 4, 0x100 alone gives 0. Rows need bit
// 0x800: an unbinned frame then has 20, or with correction bit 0x8000 set 84, less 32 when 0x2000
// is clear, so 52. Binned frames have 2 fewer in each case.
void dark_lines(const smia_write_t &w, bool binned, int64_t *cols, int64_t *rows)
{
    int64_t dark = first_input(w, {"DARK_CONTROL", "RESERVED_MFR_3044", "RESERVED_CORE_3044"});
    *cols = (dark & 0x300) == 0x300 ? 76 : (dark & 0x200) ? 4 : 0;
    *rows = 0;
    if (!(dark & 0x800))
        return;
    int64_t cc = first_input(w, {"COLUMN_CORRECTION", "RESERVED_MFR_30D4", "RESERVED_CORE_30D4"});
    if (cc & 0x8000)
        *rows = (binned ? 82 : 84) - ((cc & 0x2000) ? 0 : 32);
    else
        *rows = binned ? 18 : 20;
}

// SMIA_TEST outranks the reserved register, and within each a pending write outranks the stored
// value. A sensor with neither register is taken to send embedded data.
bool embedded_on(const smia_write_t &w)
{
    if (smia_writes(w, "SMIA_TEST"))
        return w.newValue & 0x100;
    if (smia_exists(w.camera, "SMIA_TEST"))
        return smia_read(w.camera, "SMIA_TEST:EMBEDDED_DATA") != 0;
    if (smia_writes(w, "RESERVED_MFR_3064") || smia_exists(w.camera, "RESERVED_MFR_3064"))
        return smia_input(w, "RESERVED_MFR_3064") & 0x100;
    return true;
}

// The first part list gets no binning at all, and the second only the X kind. READ_MODE is not
// consulted for a mode the part is listed without, so its bits there cannot alter the geometry.
void binning(const smia_write_t &w, bool *xy, bool *x)
{
    mi_u32 part = part_of(w);
    *xy = *x = false;
    if (misc_partIn(part, {34, 41, 52, 80}))
        return;
    *x = smia_field(w, "READ_MODE", "X_BIN_EN") != 0;
    if (!misc_partIn(part, {82, 97, 101, 107, 109, 112, 116, 117}))
        *xy = smia_field(w, "READ_MODE", "XY_BIN_EN") != 0;
}

bool binning_invalid(bool xy, bool x, int64_t xInc, int64_t yInc)
{
    // Binning needs sub-sampling to go with it: X binning wants an X increment of at least 3, and
    // XY binning wants that on both axes. So XY with increments 3 and 3 passes, while 3 and 1 is
    // invalid.
    return xy ? (yInc < 3 || xInc <= 2) : (x && xInc <= 2);
}

mi_u32 read(_mi_camera_t *cam, const char *name)
{
    return smia_read(cam, name);
}

unsigned output_size(const smia_write_t &w)
{
    if (w.oldValue == w.newValue)
        return 0;
    unsigned flags = 0;
    _mi_camera_t *cam = w.camera;
    // The limits are checked only if all four registers exist; otherwise the maxima below rest on
    // absent defaults and must not be used.
    bool limits = smia_exists(cam, "MAX_LINE_LENGTH_PCK") && smia_exists(cam, "MIN_LINE_BLANKING_PCK") &&
                  smia_exists(cam, "MAX_FRAME_LENGTH_LINES") && smia_exists(cam, "MIN_FRAME_BLANKING_LINES");
    // Widened to 64 bits so that a blanking larger than the length gives a negative limit instead
    // of wrapping. With a length of 4000 and a blanking of 400, an X size of 3601 is flagged and
    // 3600 is not.
    int64_t xMax = int64_t{_getRegDefault(cam, "MAX_LINE_LENGTH_PCK")} - _getRegDefault(cam, "MIN_LINE_BLANKING_PCK");
    int64_t yMax =
        int64_t{_getRegDefault(cam, "MAX_FRAME_LENGTH_LINES")} - _getRegDefault(cam, "MIN_FRAME_BLANKING_LINES");
    if (limits && smia_writes(w, "X_OUTPUT_SIZE") && w.newValue > xMax)
        flags = kRange;
    if (limits && smia_writes(w, "Y_OUTPUT_SIZE") && w.newValue > yMax)
        flags = kRange;
    // An out-of-range size is still sent through the geometry; the flag is added to that result,
    // not returned in its place.
    return flags | smia_geometryAndPush(w);
}

unsigned column_correction(const smia_write_t &w)
{
    // 0xA000 covers the two bits, 0x8000 and 0x2000, that dark_lines takes from this register;
    // other changes leave the row count as it was.
    return smia_changed(w, 0xA000) ? smia_geometryAndPush(w) : 0;
}

unsigned data_format(const smia_write_t &w)
{
    if (w.oldValue == w.newValue)
        return 0;
    // A test call reports the change but must leave the camera's format and colour facts
    // untouched.
    if (w.testOnly)
        return 1;
    smia_pushFormat(w.camera, static_cast<int>(w.newValue & 0xFF), 1);
    smia_colourHook(w);
    return 1;
}

unsigned test_register(const smia_write_t &w)
{
    // 0x100 is the embedded-data bit that embedded_on reads. The receiver hook runs as well, since
    // the receiver is told about embedded data.
    return smia_testRegister(w, 0x100, 0x200) | smia_rxHook(w);
}

unsigned dark_control(const smia_write_t &w)
{
    // 0xB00 is the union of the bits 0x800, 0x200 and 0x100 that dark_lines reads from this
    // register; keep the two in step.
    return smia_darkControl(w, 0xB00);
}

unsigned software_reset(const smia_write_t &w)
{
    mi_u32 v = w.newValue & w.mask;
    if (v == 0)
        return 0;
    return v == 1 ? smia_reload(w, true) : kRange;
}

// The first two versions of part 102 lose their fine digital correction
// when a grouped hold is released; with the workaround on, the correction
// is read back once the sensor has moved two frames on and written again.
bool needs_fine_correction(const smia_write_t &w)
{
    mi_u32 version = w.camera->sensor->version;
    return w.record->ghr_workaround == 1 && part_of(w) == 102 && (version == 1 || version == 2);
}

// Two frame-counter changes within 30 polls of 50 ms.
bool two_frames_passed(_mi_camera_t *cam)
{
    // The first wait and 30 polls bound the delay at about 1.55 seconds, so a sensor that is not
    // streaming makes this return false rather than hang.
    constexpr int kPollMs = 50, kPolls = 30;
    mi_u32 previous = _readRegister(cam, "FRAME_COUNT", nullptr, 0);
    misc_sleep(kPollMs);
    int changes = 0;
    for (int i = 0; i < kPolls; ++i) {
        mi_u32 count = _readRegister(cam, "FRAME_COUNT", nullptr, 0);
        // Counts changes instead of subtracting counters, so a counter that wraps to 0 still
        // counts as having moved.
        changes += count != previous;
        previous = count;
        if (changes == 2)
            return true;
        misc_sleep(kPollMs);
    }
    return false;
}

bool set_correction_fields(_mi_camera_t *cam, mi_u32 value, bool withEnable)
{
    // After a failure the remaining fields are skipped. The enable bit is written only on request,
    // so the later call with value 0 leaves it on.
    bool ok = !withEnable || mi_WriteSensorRegStr(cam, "FINEDIGCORR_CONTROL", "FINE_DIG_CORR_ENABLE", 1) == 0;
    for (const char *field : {"FINE_DIG_CORR_READ_SOURCE", "FDOC_EVERY_FRAME_CHANGE", "FINE_DIG_CORR_AVG_ENABLE"})
        ok = ok && mi_WriteSensorRegStr(cam, "FINEDIGCORR_CONTROL", field, value) == 0;
    return ok;
}

// A value that could not be read is not written back as 0, and the hold is
// released whatever failed, so the sensor is never left frozen. The sensor
// computes these values itself, so every access goes past the cache.
void rewrite_fine_correction(_mi_camera_t *cam)
{
    static const char *const kValues[] = {"FINEDIGCORR_GR0", "FINEDIGCORR_R0", "FINEDIGCORR_B0", "FINEDIGCORR_GB0",
                                          "FINEDIGCORR_GR1", "FINEDIGCORR_R1", "FINEDIGCORR_B1", "FINEDIGCORR_GB1"};
    // Gives up before touching the hold or the cache mode, so nothing needs undoing on this path.
    if (!two_frames_passed(cam))
        return;
    mi_u32 cacheMode = 0;
    // The caller's cache mode is saved here and put back as the last step, after the hold is
    // released.
    mi_getMode(cam, MI_USE_REG_CACHE, &cacheMode);
    mi_setMode(cam, MI_USE_REG_CACHE, 0);
    mi_u32 values[std::size(kValues)] = {};
    bool ok = mi_WriteSensorRegStr(cam, "GROUPED_PARAMETER_HOLD", "", 1) == 0 && set_correction_fields(cam, 1, true);
    for (size_t i = 0; ok && i < std::size(kValues); ++i)
        ok = mi_ReadSensorRegStr(cam, kValues[i], "", &values[i]) == 0;
    // The call stands to the left of && so that the fields are cleared even when a read failed;
    // swapping the operands would leave them set.
    ok = set_correction_fields(cam, 0, false) && ok;
    for (size_t i = 0; ok && i < std::size(kValues); ++i)
        ok = mi_WriteSensorRegStr(cam, kValues[i], "", values[i]) == 0;
    mi_WriteSensorRegStr(cam, "GROUPED_PARAMETER_HOLD", "", 0);
    mi_setMode(cam, MI_USE_REG_CACHE, cacheMode);
}

unsigned hold(const smia_write_t &w)
{
    // The ordinary release work comes first. The correction is rewritten only on a real change
    // from nonzero to 0, because it blocks for several frames and writes to the sensor.
    unsigned flags = smia_holdRelease(w, false);
    bool released = w.oldValue != 0 && w.newValue == 0;
    if (released && !w.testOnly && needs_fine_correction(w))
        rewrite_fine_correction(w.camera);
    return flags;
}

// The array imager reads four focal planes in a 2 x 2 grid, each
// sub-sampled as the whole array is.
void fill_focal_planes(const smia_write_t &w)
{
    misc_focalPlanes_t &fp = w.record->focal_planes;
    auto factor = [&w](const char *name) { return smia_subsampling(smia_read(w.camera, name)); };
    // Cleared first so that nothing from an earlier layout remains. Each plane is half the array
    // each way: 2000 x 1500 gives four of 1000 x 750.
    fp = misc_focalPlanes_t{};
    fp.columns = 2;
    fp.rows = 2;
    fp.plane_width = static_cast<uint16_t>(w.camera->sensor->width / 2);
    fp.plane_height = static_cast<uint16_t>(w.camera->sensor->height / 2);
    for (int i = 0; i < 4; ++i) {
        fp.planes[i].present = 1;
        fp.planes[i].v_scale = factor("Y_ODD_INC_");
        fp.planes[i].h_scale = factor("X_ODD_INC_");
    }
}

unsigned reset_register(const smia_write_t &w)
{
    mi_u32 reset = _get_bitfieldmask(w.reg, "RESET"), stream = _get_bitfieldmask(w.reg, "STREAM");
    mi_u32 held = _get_bitfieldmask(w.reg, "GROUPED_PARAMETER_HOLD");
    // RESET takes precedence: the stream and hold bits of the same write are ignored. The hold is
    // forgotten and the cache dropped before the reload, so that it does not work from values
    // cached before the reset.
    if (w.newValue & reset) {
        if (!w.testOnly) {
            w.record->update_hold = 0;
            mi_InvalidateRegCache(w.camera);
        }
        unsigned flags = smia_reload(w, true);
        if (!w.testOnly && part_of(w) == 112)
            fill_focal_planes(w);
        return flags;
    }
    // The stream flag reflects the bit's new state, whether or not this write changed it.
    unsigned flags = (w.newValue & stream) ? 0x4 : 0x2;
    // Only the edges of the hold bit act. On release update_hold is cleared before the held
    // changes are applied; on the opposite edge it is just recorded.
    if ((w.oldValue & held) && !(w.newValue & held)) {
        if (!w.testOnly)
            w.record->update_hold = 0;
        flags |= smia_applyHeld(w, false);
    } else if (!(w.oldValue & held) && (w.newValue & held) && !w.testOnly) {
        w.record->update_hold = 1;
    }
    return flags | smia_rxHook(w);
}

// On one part's third version the colour gains move the global gain too;
// the record follows the global register as the sensor holds it now.
unsigned analog_gain(const smia_write_t &w)
{
    _mi_sensorControl_t *r = w.record;
    // The record needs a named global gain register to read back; without one, or on a test call,
    // nothing is updated. The result is 0 in every case, as gains do not alter the geometry.
    if (w.testOnly || part_of(w) != 97 || w.camera->sensor->version != 3 || !r->global_gain_reg[0])
        return 0;
    mi_updateShared(r->global_gain, misc_calcGlobalGainRegValue(
                                         r, static_cast<int32_t>(_readRegister(w.camera, r->global_gain_reg, nullptr, 0))));
    return 0;
}

void colour_facts(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    mi_updateShared(record->bayer_pattern, static_cast<int32_t>(read(cam, "PIXEL_ORDER")));
    mi_updateShared(record->orientation, static_cast<int32_t>(read(cam, "IMAGE_ORIENTATION")));
    mi_updateShared(record->true_black_level, static_cast<int32_t>(read(cam, "DATA_PEDESTAL")));
    mi_updateShared(record->true_black_enable, 1);
    // _getRxRelated_Caldrin raises this to 1 for a CCP link but does not lower it, so it has to be
    // cleared here first.
    mi_updateShared(record->serial_interface, 0);
    mi_updateShared(record->ccp_data_format, static_cast<int32_t>(read(cam, "CCP_DATA_FORMAT")));
}

void image_type(_mi_camera_t *cam)
{
    if (!smia_exists(cam, "CCP_DATA_FORMAT"))
        return;
    // The low byte is the bit depth, so 0x0A0A means 10. Without the register the image type is
    // left alone.
    mi_u32 depth = read(cam, "CCP_DATA_FORMAT") & 0xFF;
    if (depth == 6)
        cam->sensor->image_type = MI_BAYER_6;
    smia_pushFormat(cam, static_cast<int>(depth), 1);
}

const smia_alias_t kAliases[] = {
    {"X_ODD_INC", {"READ_MODE"}},
    {"Y_ODD_INC", {"READ_MODE"}},
    {"GROUPED_PARAMETER_HOLD", {"GROUPED_PARAMETER_HOLD_", "RESET_REGISTER"}},
    {"MASK_CORRUPTED_FRAMES", {"RESET_REGISTER"}},
};

// Heads name the same control differently, so several names share one handler. The reserved names
// are ones that dark_lines and embedded_on fall back to when the plain register is absent.
const smia_handler_row_t kHandlers[] = {
    {"SOFTWARE_RESET", software_reset},
    {"RESET_REGISTER", reset_register},
    {"GROUPED_PARAMETER_HOLD", hold},
    {"GROUPED_PARAMETER_HOLD_", hold},
    {"X_OUTPUT_SIZE", output_size},
    {"Y_OUTPUT_SIZE", output_size},
    {"SMIA_TEST", test_register},
    {"RESERVED_MFR_3064", test_register},
    {"DARK_CONTROL", dark_control},
    {"RESERVED_MFR_3044", dark_control},
    {"COLUMN_CORRECTION", column_correction},
    {"RESERVED_MFR_30D4", column_correction},
    {"CCP_DATA_FORMAT", data_format},
    {"IMAGE_ORIENTATION_", smia_colourHook},
    {"SERIAL_FORMAT", smia_rxHook},
    {"CCP2_SIGNALLING_MODE", smia_rxHook},
    {"CCP2_CHANNEL_IDENTIFIER", smia_rxHook},
    {"WEXLAN_SYNC_PATT", smia_rxHook},
    {"WEXLAN_CONTROL_STATUS", smia_rxHook},
    {"ANALOG_GAIN_GREENR_", analog_gain},
    {"ANALOG_GAIN_RED_", analog_gain},
    {"ANALOG_GAIN_BLUE_", analog_gain},
    {"ANALOG_GAIN_GREENB_", analog_gain},
};

} // namespace

// Filled by position, so the entries must follow the member order of smia_family_t; two functions
// of the same signature swapped would still compile. The table lengths come from std::size, so
// adding a row needs no change here.
const smia_family_t kCaldrin = {
    mux,
    dark_lines,
    embedded_on,
    binning,
    binning_invalid,
    true,
    false,
    colour_facts,
    _getRxRelated_Caldrin,
    _is_ViewFinder_Caldrin,
    image_type,
    kAliases,
    static_cast<int>(std::size(kAliases)),
    kHandlers,
    static_cast<int>(std::size(kHandlers)),
};

unsigned regControl_Caldrin(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                            mi_u32 mask, int testOnly)
{
    // The shared kernel does the dispatch; what is particular to this family reaches it through
    // kCaldrin.
    return smia_regControl(kCaldrin, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_Caldrin(_mi_camera_t *camera)
{
    return smia_playCapable(kCaldrin, camera);
}

int _is_ViewFinder_Caldrin(_mi_camera_t *camera)
{
    return smia_viewFinder(camera);
}

int _getBayerPattern_Caldrin(_mi_camera_t *camera, unsigned *phase)
{
    return smia_bayerPattern(camera, phase);
}
