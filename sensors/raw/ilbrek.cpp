// The Ilbrek family (part id 25): a SMIA-style map with a parallel port
// beside its CCP2 port, dark columns and rows the parallel path can show,
// and an output scaler.
#include "ilbrek.h"

#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_modes.h"
#include "devicelib/mi_shared.h"

#include <iterator>

namespace {

// Answer bit for a value the sensor does not take: an output size that is too large, or a software
// reset value other than 0 and 1.
constexpr unsigned kRange = 0x20;

// The serial path always runs the normal output.
int64_t mux(const smia_write_t &w)
{
    // With the parallel port off, 2 is returned without reading MUX_SELECT, so a value left in
    // that field has no effect on the serial path.
    if (!smia_field(w, "RESET_REGISTER", "PARALLEL_EN"))
        return 2;
    return smia_field(w, "DATAPATH_SELECT", "MUX_SELECT");
}

// The column count needs both bits: SHOW_DARK_COLS with READ_DARK_COLS gives 76, SHOW_DARK_COLS
// alone gives 4, and READ_DARK_COLS alone gives none. The extra rows do not depend on either bit
// and shrink from 14 to 12 under binning.
void dark_lines(const smia_write_t &w, bool binned, int64_t *cols, int64_t *rows)
{
    bool show = smia_field(w, "DARK_CONTROL", "SHOW_DARK_COLS") != 0;
    bool read = smia_field(w, "DARK_CONTROL", "READ_DARK_COLS") != 0;
    *cols = show && read ? 76 : show ? 4 : 0;
    *rows = smia_field(w, "DARK_CONTROL", "SHOW_DARK_EXTRA_ROWS") ? (binned ? 12 : 14) : 0;
}

bool embedded_on(const smia_write_t &w)
{
    // A register map without SMIA_TEST has no bit to ask, and its output counts as carrying
    // embedded data.
    return !smia_exists(w.camera, "SMIA_TEST") || smia_field(w, "SMIA_TEST", "EMBEDDED_DATA") != 0;
}

void binning(const smia_write_t &w, bool *xy, bool *x)
{
    *xy = smia_field(w, "READ_MODE", "XY_BIN_EN") != 0;
    *x = smia_field(w, "READ_MODE", "X_BIN_EN") != 0;
}

bool binning_invalid(bool xy, bool x, int64_t xInc, int64_t yInc)
{
    // XY binning is judged first and needs both increments at 3, so xInc 3 with yInc 1 is invalid.
    // X binning alone looks at xInc only, and without binning no increment is refused.
    return xy ? (xInc != 3 || yInc != 3) : (x && xInc != 3);
}

unsigned output_size(const smia_write_t &w)
{
    // Writing the same value again answers 0 before the range test is reached.
    if (w.oldValue == w.newValue)
        return 0;
    // The largest sizes without the range bit are 2132 by 1636. A larger one still goes through
    // smia_geometryAndPush, with the bit added to its answer.
    bool tooWide = smia_writes(w, "X_OUTPUT_SIZE") && w.newValue >= 2133;
    bool tooHigh = smia_writes(w, "Y_OUTPUT_SIZE") && w.newValue >= 1637;
    return (tooWide || tooHigh ? kRange : 0) | smia_geometryAndPush(w);
}

unsigned test_register(const smia_write_t &w)
{
    return smia_testRegister(w, smia_fieldMask(w, "EMBEDDED_DATA"), smia_fieldMask(w, "PLL_BYPASS"));
}

unsigned dark_control(const smia_write_t &w)
{
    mi_u32 bits = smia_fieldMask(w, "READ_DARK_COLS") | smia_fieldMask(w, "SHOW_DARK_COLS") |
                  smia_fieldMask(w, "SHOW_DARK_EXTRA_ROWS");
    return smia_darkControl(w, bits);
}

unsigned software_reset(const smia_write_t &w)
{
    // Only the bits the write touches count: 0x101 under mask 0xFF is 1 and reloads, while 2
    // answers the range bit and reloads nothing.
    mi_u32 v = w.newValue & w.mask;
    if (v == 0)
        return 0;
    return v == 1 ? smia_reload(w, false) : kRange;
}

unsigned hold(const smia_write_t &w)
{
    return smia_holdRelease(w, true);
}

unsigned reset_register(const smia_write_t &w)
{
    // RESET outranks the rest of the write: the stream, hold and port bits beside it are not
    // looked at.
    if (w.newValue & _get_bitfieldmask(w.reg, "RESET"))
        return smia_reload(w, false);
    unsigned base = (w.newValue & _get_bitfieldmask(w.reg, "STREAM")) ? 0x4 : 0x2;
    mi_u32 held = _get_bitfieldmask(w.reg, "GROUPED_PARAMETER_HOLD");
    // The old value tells whether a hold was in force. If it was not, a changed PARALLEL_EN
    // reaches the receiver hook at once.
    if (!(w.oldValue & held)) {
        if (smia_changed(w, _get_bitfieldmask(w.reg, "PARALLEL_EN")))
            smia_rxHook(w);
        return base;
    }
    if (w.newValue & held)
        return base;
    // The hold was on and this write clears it, so the held settings are applied now and their
    // flags join the stream flag.
    return base | smia_applyHeld(w, true);
}

void colour_facts(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    mi_updateShared(record->bayer_pattern, static_cast<int32_t>(smia_read(cam, "PIXEL_ORDER")));
    mi_updateShared(record->true_black_level, static_cast<int32_t>(smia_read(cam, "DATA_PEDESTAL")));
    mi_updateShared(record->true_black_enable, 1);
    mi_updateShared(record->serial_interface, smia_read(cam, "RESET_REGISTER:PARALLEL_EN") == 0 ? 1 : 0);
    mi_updateShared(record->ccp_data_format, static_cast<int32_t>(smia_read(cam, "CCP_DATA_FORMAT")));
}

// The receiver type is set twice, as the board expects it after a change.
void set_ccp(_mi_camera_t *cam, mi_u32 embedded, mi_u32 depth, mi_u32 signalling)
{
    mi_setMode(cam, MI_RX_EMBEDDED_DATA, embedded);
    mi_setMode(cam, MI_RX_BIT_DEPTH, depth);
    mi_setMode(cam, MI_RX_CLASS, signalling);
    mi_setMode(cam, MI_RX_TYPE, MI_RX_CCP);
    mi_setMode(cam, MI_RX_TYPE, MI_RX_CCP);
}

void rx_facts(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    if (mi_u32 parallel = smia_read(cam, "RESET_REGISTER:PARALLEL_EN")) {
        if (parallel == 1) {
            mi_updateShared(record->serial_interface, 0);
            mi_setMode(cam, MI_RX_TYPE, MI_RX_PARALLEL);
        } else {
            // A value that is neither 0 nor 1 does not tell which port is in use. Fixed CCP
            // settings are then used, and serial_interface keeps its old value.
            set_ccp(cam, 1, 10, 1);
        }
        return;
    }
    mi_updateShared(record->serial_interface, 1);
    const int32_t ccpFormat = static_cast<int32_t>(smia_read(cam, "CCP_DATA_FORMAT"));
    mi_updateShared(record->ccp_data_format, ccpFormat);
    mi_u32 signalling = smia_exists(cam, "CCP2_SIGNALLING_MODE") ? smia_read(cam, "CCP2_SIGNALLING_MODE") : 1;
    // The low byte of the format is the bit depth, so 0x0A0A gives 10. embedded_data_on is taken
    // from the record as it stands and has to be current before this runs.
    set_ccp(cam, static_cast<mi_u32>(record->embedded_data_on), static_cast<mi_u32>(ccpFormat) & 0xFF, signalling);
}

const smia_handler_row_t kHandlers[] = {
    {"SOFTWARE_RESET", software_reset},    {"RESET_REGISTER", reset_register}, {"GROUPED_PARAMETER_HOLD", hold},
    {"GROUPED_PARAMETER_HOLD_", hold},     {"X_OUTPUT_SIZE", output_size},     {"Y_OUTPUT_SIZE", output_size},
    {"SMIA_TEST", test_register},          {"DARK_CONTROL", dark_control},     {"CCP_DATA_FORMAT", smia_colourHook},
    {"CCP2_SIGNALLING_MODE", smia_rxHook},
};

} // namespace

// Filled by position, so the order here must follow smia_family_t exactly. The row count stands
// beside the table because the bare pointer does not carry it.
const smia_family_t kIlbrek = {
    mux,
    dark_lines,
    embedded_on,
    binning,
    binning_invalid,
    false,
    true,
    colour_facts,
    rx_facts,
    _is_ViewFinder_Ilbrek,
    nullptr,
    nullptr,
    0,
    kHandlers,
    static_cast<int>(std::size(kHandlers)),
};

unsigned regControl_Ilbrek(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    return smia_regControl(kIlbrek, record, reg, oldValue, newValue, mask, testOnly);
}

int misc_play_capable_Ilbrek(_mi_camera_t *camera)
{
    return smia_playCapable(kIlbrek, camera);
}

int _is_ViewFinder_Ilbrek(_mi_camera_t *camera)
{
    return smia_viewFinder(camera);
}

int _getBayerPattern_Ilbrek(_mi_camera_t *camera, unsigned *phase)
{
    return smia_bayerPattern(camera, phase);
}
