/*
 * Reads and updates the lens-shading registers of sensors whose curves are stored as one start
 * value followed by signed 8-bit steps, packed one or two to a register. The sensor type selects
 * one of two static layouts, and register names are put together from it at run time, so both
 * layouts share the same read and write loops. The setter first reads the present values through
 * the getter, then appends to the caller's list the registers that differ and consolidates that
 * list at the end.
 */
#include "misc_lens1.h"

#include "misc_helpers.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_sensor.h"

#include <string>

// The lens-shading register sets keep no state in the record.
void _initSensorControl_Lens1(_mi_sensorControl_t *) {}
void _initSensorControl_Lens2(_mi_sensorControl_t *) {}
void _initSensorControl_Lens3(_mi_sensorControl_t *) {}

namespace {

constexpr int kMaxRegs = 7;
// Size of the setter's buffers. It must cover the largest sum of a bank's bytes, at present the
// long horizontal bank with 2+2+2+1+2+2+1 = 12.
constexpr int kMaxEntries = 12;

struct Bank {
    int count;
    const char *suffix[kMaxRegs];
    int bytes[kMaxRegs]; // entries the register holds, low byte first
};

struct Layout {
    const char *control;
    const char *scaleField;
    const char *coefField;
    // Already a full "register:field" name, unlike the two fields above, which field_name joins to
    // control.
    const char *enable;
    Bank horizontal;
    Bank vertical;
};

constexpr Layout kLong = {
    "LENS_CORRECT_CONTROL",
    "KX_KY",
    "KXY",
    "MODE_CONTROL:LENS_CORRECTION",
    {7, {"0", "1_2", "3_4", "5", "6_7", "8_9", "10"}, {2, 2, 2, 1, 2, 2, 1}},
    {5, {"0", "1_2", "3_4", "5_6", "7_8"}, {2, 2, 2, 2, 2}},
};

constexpr Layout kShort = {
    "LENS_CORR_CONTROL",
    "SCALE_FACTOR",
    "SCALE_COEFF",
    "FORMAT_CONTROL:LENS_CORRECTION",
    {4, {"0", "1_2", "3_4", "5"}, {2, 2, 2, 1}},
    {3, {"0", "1_2", "3_4"}, {2, 2, 2}},
};

const Layout *layout_of(const _mi_sensorControl_t *sc)
{
    if (!sc || !sc->camera || !sc->camera->sensor)
        return nullptr;
    switch (sc->camera->sensor->sensor_type) {
    case 8:
    case 14:
    case 20:
    case 24:
        return &kLong;
    case 10:
        return &kShort;
    default:
        return nullptr;
    }
}

constexpr const char *kChannel[] = {"RED", "GREEN", "BLUE"};

std::string reg_name(const char *direction, int channel, const char *suffix)
{
    return std::string("LENS_ADJ_") + direction + "_" + kChannel[channel] + "_" + suffix;
}

std::string field_name(const Layout &l, const char *field)
{
    return std::string(l.control) + ":" + field;
}

// Entry 0 is the unsigned start value; every later entry a signed step.
int entry_of(mi_u32 byte, int index)
{
    // Callers pass a shifted register value that may still carry the next byte above bit 7. After
    // masking, 0xFE becomes 254 at index 0 but -2 at a later index.
    byte &= 0xFF;
    return index == 0 ? static_cast<int>(byte) : static_cast<int>(static_cast<int8_t>(byte));
}

void read_bank(_mi_camera_t *cam, const Bank &bank, const char *direction, int channel, int *out)
{
    // e counts entries across registers, so it must not restart per register. A value of 0xFE05 in
    // "1_2" gives out[1] = 5 and out[2] = -2; out needs room for the sum of bank.bytes.
    int e = 0;
    for (int r = 0; r < bank.count; ++r) {
        mi_u32 v = _readRegister(cam, reg_name(direction, channel, bank.suffix[r]).c_str(), "", 1);
        for (int b = 0; b < bank.bytes[r]; ++b, ++e)
            out[e] = entry_of(v >> (8 * b), e);
    }
}

void write_bank(const Bank &bank, const char *direction, int channel, const int *wanted,
                const int *current, mi_regList_t *list)
{
    int e = 0;
    for (int r = 0; r < bank.count; ++r) {
        // One changed entry rewrites the whole register, so the unchanged neighbour is packed in
        // as well. Masking to 8 bits keeps a negative step out of the byte above it: 5 and -2 pack
        // to 0xFE05.
        bool differs = false;
        mi_u32 value = 0;
        for (int b = 0; b < bank.bytes[r]; ++b, ++e) {
            differs = differs || wanted[e] != current[e];
            value |= (static_cast<mi_u32>(wanted[e]) & 0xFF) << (8 * b);
        }
        if (differs)
            misc_AppendRegListWrite(list, reg_name(direction, channel, bank.suffix[r]).c_str(), "", value, 1);
    }
}

int scale_code(int scale)
{
    // Inverse of kScale in the getter. Values outside that table settle on a middle code: 100
    // gives 1 (128) and 1000 gives 2 (256).
    switch (scale) {
    case 64:
        return 0;
    case 128:
        return 1;
    case 512:
        return 3;
    default:
        return scale > 128 ? 2 : 1;
    }
}

} // namespace

int misc_getLcRegisters(_mi_sensorControl_t *sc, int channel, int *horizontal, int *vertical, int *scale,
                        int *coefficient)
{
    const Layout *l = layout_of(sc);
    if (!l)
        return 8;
    _mi_camera_t *cam = sc->camera;
    if (horizontal || vertical || scale || coefficient) {
        static constexpr int kScale[] = {64, 128, 256, 512};
        mi_u32 code = _readRegister(cam, field_name(*l, l->scaleField).c_str(), "", 1);
        // A code of 4 or more leaves *scale as the caller set it; misc_setLcRegisters relies on
        // that with its start value of -1.
        if (scale && code < 4)
            *scale = kScale[code];
        if (coefficient)
            *coefficient = static_cast<int>(_readRegister(cam, field_name(*l, l->coefField).c_str(), "", 1));
        // Tested only after the scale and coefficient are stored, so a call with a channel outside
        // 0 to 2 still delivers these two although it answers 8.
        if (channel < 0 || channel > 2)
            return 8;
        if (horizontal)
            read_bank(cam, l->horizontal, "HORIZ", channel, horizontal);
        if (vertical)
            read_bank(cam, l->vertical, "VERT", channel, vertical);
    }
    return _readRegister(cam, l->enable, "", 1) ? 1 : 0;
}

int misc_setLcRegisters(_mi_sensorControl_t *sc, int channel, int *horizontal, int *vertical, int scale,
                        int coefficient, mi_regList_t *list)
{
    const Layout *l = layout_of(sc);
    if (!l)
        return 0;
    if (!list)
        return 1; // nowhere to append, nothing to write
    int curH[kMaxEntries] = {}, curV[kMaxEntries] = {};
    // a scale code the table lacks matches no value, so the scale is written
    int curScale = -1, curCoef = 0;
    // The result can be ignored: the layout is known to exist, and for a bad channel the scale and
    // coefficient are filled in while the arrays stay unused below.
    misc_getLcRegisters(sc, channel, curH, curV, &curScale, &curCoef);
    _mi_camera_t *cam = sc->camera;
    if (scale != curScale)
        misc_AppendRegListWrite(list, field_name(*l, l->scaleField).c_str(), "",
                                static_cast<mi_u32>(scale_code(scale)), 1);
    if (coefficient != curCoef)
        misc_AppendRegListWrite(list, field_name(*l, l->coefField).c_str(), "", static_cast<mi_u32>(coefficient),
                                1);
    if (channel >= 0 && channel <= 2) {
        if (horizontal)
            write_bank(l->horizontal, "HORIZ", channel, horizontal, curH, list);
        if (vertical)
            write_bank(l->vertical, "VERT", channel, vertical, curV, list);
    }
    misc_ConsolidateRegList(cam, list);
    return 1;
}
