// The FORNIK array imager. A write may reach several focal planes at once
// (the register's address space, or the sensor's write index, names them),
// so the geometry takes the new value only for the planes it reaches and
// reads every other plane's own registers.
#include "fornik.h"

#include "smia_kernel.h"

#include "sensorlib/misc_clock.h"
#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Register names count planes from 1 to 16, while mask bits and array slots count from 0, so plane
// n is bit n - 1 of SENSOR_ASMASK and slot n - 1 of the records.
constexpr int kPlanes = 16;
constexpr mi_u32 kAllMasked = 0xFFFF;
// The handlers' answers are bit sets: kResized is kSize and kStops together (0x1 | 0x2 = 0x3), and
// kReset carries those two bits as well.
constexpr unsigned kSize = 0x1, kStops = 0x2, kReset = 0x43, kResized = 0x3;

// Every plane masked: the sensor's full frame of full planes.
constexpr int kFullWidth = 4000, kFullHeight = 3000;
// The buffer never shrinks below a full frame with its header rows.
constexpr mi_u32 kFloorWidth = 4000, kFloorHeight = 3020;

// For another part id the size computation leaves the plane grid as the record holds it, and the
// output format is reported as 10-bit.
bool is_fornik(mi_u32 part)
{
    return part == 105 || part == 118;
}

// From 2 to 5 the factor is 2 to the power modulo - 1, so 4 gives 8. Any other field value, 0 and
// 1 included, gives 1, so the result is never 0.
int32_t packing_factor(mi_u32 modulo)
{
    switch (modulo) {
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 8;
    case 5:
        return 16;
    default:
        return 1;
    }
}

// The 16-bit fields of the plane description hold what fits.
uint16_t fit16(int64_t v)
{
    // Clamped rather than cut: 70000 becomes 65535 where a plain cast would leave 4464, and a
    // negative value becomes 0.
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, UINT16_MAX));
}

// Past the cache; 0 for a register the description lacks.
mi_u32 uncached(_mi_camera_t *cam, const char *name)
{
    // A name with a bitfield, such as MIPI_CONFIG_STATUS:MIPI_EMBEDDED_DATA, is looked up by its
    // register part; when the split leaves that part empty, the whole name is looked up.
    char reg[MISC_NAME_SIZE];
    misc_splitRegisterBitfield(name, reg, nullptr);
    if (!mi_ExistsRegister(cam, reg[0] ? reg : name))
        return 0;
    return _readRegister(cam, name, nullptr, 0);
}

void plane_name(char *out, size_t size, const char *pattern, int n)
{
    snprintf(out, size, pattern, n);
}

// Compares without regard to case. A null register matches nothing, so a size computed without a
// write takes its inputs from the registers.
bool begins(const _mi_reg_data_t *reg, const char *base)
{
    return reg && osal_strnicmp(reg->unique_desc, base, strlen(base)) == 0;
}

bool named(const _mi_reg_data_t *reg, const char *name)
{
    return reg && osal_stricmp(reg->unique_desc, name) == 0;
}

// One plane's window inputs: the written value where the write reaches the
// plane, else the plane's own register.
struct PlaneInputs {
    _mi_camera_t *cam;
    const _mi_reg_data_t *reg;
    mi_u32 newValue;
    // Plane number from 1 to 16, as in the register names; fill_plane subtracts 1 for the array
    // slot.
    int n;

    int64_t operator()(const char *base, const char *pattern) const
    {
        // The prefix test lets both X_ADDR_START and X_ADDR_START_FP3 match the base X_ADDR_START;
        // the address space then picks the planes. With a plane set of 0x5, planes 1 and 3 take
        // the written value and the others read their own registers. The name is tested first
        // because the plane test may itself read the sensor.
        if (begins(reg, base) && _write_addressspace_has_thisFP(cam, reg->addr_space, n))
            return newValue;
        char name[64];
        plane_name(name, sizeof name, pattern, n);
        return smia_read(cam, name);
    }
};

struct PlaneSize {
    int64_t width, height;
};

// Fills the plane's slot in both descriptions and returns its size in output pixels. The size can
// come out zero or negative when an end address lies before its start; _computeSize_FORNIK drops
// such values because its maxima start at 0.
PlaneSize fill_plane(_mi_sensorControl_t *record, const PlaneInputs &in)
{
    const int64_t control = in("SENSOR_CONTROL", "SENSOR_CONTROL_FP%d") & 3;
    // Bits 14 and 15 of the read mode, moved down to bits 0 and 1: 0xC000 gives 3, mirrored and
    // flipped.
    const int64_t readMode = (in("READ_MODE", "READ_MODE_FP%d") >> 14) & 3;
    const int64_t xStart = in("X_ADDR_START", "X_ADDR_START_FP%d"), xEnd = in("X_ADDR_END", "X_ADDR_END_FP%d");
    const int64_t yStart = in("Y_ADDR_START", "Y_ADDR_START_FP%d"), yEnd = in("Y_ADDR_END", "Y_ADDR_END_FP%d");
    const int64_t xInc = in("X_ODD_INC", "X_ODD_INC_FP%d"), yInc = in("Y_ODD_INC", "Y_ODD_INC_FP%d");
    // An odd increment of 0 counts as 1, so the divisor is at least 2 and the division below
    // cannot fail.
    const int64_t px = std::max<int64_t>(xInc, 1) + 1, py = std::max<int64_t>(yInc, 1) + 1;

    // The repacker counts a plane's rows from its origin in steps of the
    // vertical sub-sampling; the lens walk and the repacker read its
    // orientation from the read-mode bits (bit 0 mirror, bit 1 flip).
    misc_ai_plane_t &cell = record->ai_frame_info.planes[in.n - 1];
    cell.skip = static_cast<uint8_t>(control);
    cell.line_base = fit16(yStart + 2);
    cell.line_step = smia_subsampling(yInc);
    cell.orient[0] = cell.orient[2] = static_cast<uint8_t>(readMode);

    // Lens shading reads the sub-sampling in the unit of every array
    // imager's planes.
    misc_focalPlane_t &lens = record->focal_planes.planes[in.n - 1];
    lens.skip = static_cast<uint8_t>(control);
    lens.v_scale = smia_subsampling(yInc);
    lens.h_scale = smia_subsampling(xInc);
    lens.orientation = static_cast<uint16_t>(readMode);
    // Addresses 0 to 999 with increment 1 give (2 * 999 + 2) / 2 = 1000 pixels; with increment 3
    // the divisor is 4 and the result 500.
    return {(2 * (xEnd - xStart) + 2) / px, (2 * (yEnd - yStart) + 2) / py};
}

// The frame description and the lens-shading description each hold the plane size; both are set
// here so that they cannot drift apart.
void set_plane_size(_mi_sensorControl_t *record, int64_t width, int64_t height)
{
    record->ai_frame_info.plane_width = record->focal_planes.plane_width = fit16(width);
    record->ai_frame_info.plane_height = record->focal_planes.plane_height = fit16(height);
}

void set_grid(_mi_sensorControl_t *record)
{
    record->ai_frame_info.columns = record->focal_planes.columns = 4;
    record->ai_frame_info.rows = record->focal_planes.rows = 4;
}

// Two bytes a pixel, as far as the buffer-size type reaches.
mi_u32 buffer_bytes(uint64_t pixels)
{
    // The test comes before the doubling, which would otherwise wrap. The smallest buffer, 4000 *
    // 3020 = 12080000 pixels, makes 24160000 bytes.
    return pixels > UINT32_MAX / 2 ? UINT32_MAX : static_cast<mi_u32>(2 * pixels);
}

void update_buffer(_mi_camera_t *cam, uint64_t pixels)
{
    mi_updateBufferSize(cam, buffer_bytes(pixels));
}

void refresh_all(_mi_sensorControl_t *record, bool buffer)
{
    _updateImageType_FORNIK(record);
    _getColorpipeRelated_FORNIK(record);
    _getRxRelated_FORNIK(record);
    if (buffer)
        _updateBufferSize_FORNIKAI(record);
}

// Handlers. Each takes the write as the hook got it.
using Handler = unsigned (*)(const smia_write_t &w);

// smia_resetRequested decides whether this write is a reset and, if it is not, supplies the
// answer. A tested reset answers like a real one but leaves the record alone.
unsigned software_reset(const smia_write_t &w)
{
    unsigned answer = 0;
    if (!smia_resetRequested(w, &answer))
        return answer;
    if (!w.testOnly) {
        refresh_all(w.record, true);
        _fillFocalPlaneInformation_FORNIK(w.record);
    }
    return kReset;
}

// Setting RESET or RESTART is treated as a full reset. A write that sets neither bit rebuilds the
// planes, size, image type and receiver settings and answers kSize.
unsigned reset_register(const smia_write_t &w)
{
    const mi_u32 restart = _get_bitfieldmask(w.reg, "RESET") | _get_bitfieldmask(w.reg, "RESTART");
    if (w.newValue & restart) {
        if (w.testOnly)
            return kReset;
        // The reset changes registers behind the cache, so cached values have to go before the
        // size and the settings below are read again.
        mi_InvalidateRegCache(w.camera);
        int width = 0, height = 0;
        // Pushed once more: with every plane masked this is the only push
        // of the full frame.
        _computeSize_FORNIK(w.record, w.reg, w.newValue, &width, &height);
        mi_updateFrameSize(w.camera, static_cast<mi_u32>(width), static_cast<mi_u32>(height), 0, 0);
        refresh_all(w.record, false);
        _fillFocalPlaneInformation_FORNIK(w.record);
        return kReset;
    }
    if (!w.testOnly) {
        _fillFocalPlaneInformation_FORNIK(w.record);
        _computeSize_FORNIK(w.record, w.reg, w.newValue, nullptr, nullptr);
        _updateImageType_FORNIK(w.record);
        _getRxRelated_FORNIK(w.record);
    }
    return kSize;
}

// Work is done when the hold is released, a change from nonzero to 0; setting the hold changes
// nothing here.
unsigned grouped_hold(const smia_write_t &w)
{
    if (w.oldValue != 0 && w.newValue == 0 && !w.testOnly)
        _updateBufferSize_FORNIKAI(w.record);
    return 0;
}

unsigned rx_related(const smia_write_t &w)
{
    if (!w.testOnly) {
        _getColorpipeRelated_FORNIK(w.record);
        _updateImageType_FORNIK(w.record);
        _getRxRelated_FORNIK(w.record);
    }
    return 0;
}

unsigned buffer_size(const smia_write_t &w)
{
    if ((w.newValue & w.mask) == 0)
        return 0;
    const uint64_t pixels = _calcu_buffer_size_inPixel_FORNIK(
        static_cast<mi_u32>(smia_input(w, "X_OUTPUT_SIZE")), static_cast<mi_u32>(smia_input(w, "Y_OUTPUT_SIZE")),
        w.camera->sensor->width, w.camera->sensor->height,
        smia_read(w.camera, "MIPI_CONFIG_STATUS:MIPI_EMBEDDED_DATA"));
    // Compared in bytes after the floor is applied, so many size writes change nothing. With a
    // sensor of 4000 x 3000, an output of 4000 x 3000 needs 12000000 pixels, stays under the floor
    // of 12080000, and answers 0 if the buffer already has the floor's size.
    if (buffer_bytes(pixels) == w.camera->sensor->buffer_size)
        return 0;
    if (!w.testOnly)
        update_buffer(w.camera, pixels);
    return kResized;
}

unsigned window(const smia_write_t &w)
{
    if ((w.newValue & w.mask) == 0 || w.testOnly)
        return 0;
    _computeSize_FORNIK(w.record, w.reg, w.newValue, nullptr, nullptr);
    return kStops;
}

unsigned mipi_status(const smia_write_t &w)
{
    const mi_u32 bit = _get_bitfieldmask(w.reg, "MIPI_EMBEDDED_DATA");
    // Acts when the write covers the embedded-data field and flips it; a write to the register's
    // other bits answers 0.
    if (!bit || (w.mask & bit) != bit || !_bitChanged(w.oldValue, w.newValue, bit))
        return 0;
    if (w.testOnly)
        return kResized;
    mi_updateFrameSize(w.camera, 0, 0, 0, 0);
    _updateBufferSize_FORNIKAI(w.record);
    _getColorpipeRelated_FORNIK(w.record);
    _fillFocalPlaneInformation_FORNIK(w.record);
    // Must follow the fill, which sets the same field from a register read; the written bit has
    // the last word.
    w.record->ai_frame_info.header_present = static_cast<int32_t>(_bitValue(w.newValue, bit));
    return kResized;
}

// The written value is not used as the mask: both steps read SENSOR_ASMASK from the sensor
// themselves.
unsigned plane_mask(const smia_write_t &w)
{
    if (!w.testOnly) {
        _fillFocalPlaneInformation_FORNIK(w.record);
        _computeSize_FORNIK(w.record, w.reg, w.newValue, nullptr, nullptr);
    }
    return 0;
}

// The fill puts line_step, v_scale and h_scale of the unmasked planes back to 1, and the size
// computation then stores the real sub-sampling. In the opposite order that sub-sampling would be
// lost.
void fill_and_size(const smia_write_t &w)
{
    _fillFocalPlaneInformation_FORNIK(w.record);
    _computeSize_FORNIK(w.record, w.reg, w.newValue, nullptr, nullptr);
}

unsigned array_control(const smia_write_t &w)
{
    // Bit 4 of the register has to be among the written bits, and the written part has to be
    // nonzero.
    if ((w.newValue & w.mask) == 0 || !(w.mask & 0x10))
        return 0;
    if (!w.testOnly)
        fill_and_size(w);
    return kSize;
}

unsigned sensor_control(const smia_write_t &w)
{
    // The low two bits are the ones fill_plane stores as a plane's skip value, so a write that
    // leaves them out needs no rebuild.
    if ((w.mask & 0x3) && !w.testOnly)
        fill_and_size(w);
    return 0;
}

// The size computation also carries the new orientation bits into the plane records, through
// fill_plane. regControl_FORNIK has marked the odd increments stale by the time this runs.
unsigned read_mode(const smia_write_t &w)
{
    if ((w.newValue & w.mask) == 0)
        return 0;
    if (!w.testOnly)
        _computeSize_FORNIK(w.record, w.reg, w.newValue, nullptr, nullptr);
    return kResized;
}

// First match decides; a row matches the whole name or, when `prefix`, its
// beginning.
struct Route {
    const char *name;
    bool prefix;
    Handler handler;
};

// The prefix rows also take the per-plane registers: X_ADDR_START matches X_ADDR_START_FP7. The
// other rows need the exact name, which is why spellings with a trailing underscore have rows of
// their own. A register without a row makes the hook answer 0.
const Route kRoutes[] = {
    {"MODE_SELECT", false, smia_modeSelect},
    {"MODE_SELECT_", false, smia_modeSelect},
    {"SOFTWARE_RESET", false, software_reset},
    {"SOFTWARE_RESET_", false, software_reset},
    {"RESET_REGISTER", false, reset_register},
    {"GROUPED_PARAMETER_HOLD", false, grouped_hold},
    {"GROUPED_PARAMETER_HOLD_", false, grouped_hold},
    {"SERIAL_DATA_FORMAT", false, rx_related},
    {"COMPRESSION_CONTROL", false, rx_related},
    {"MIPI_TIMING_0", false, rx_related},
    {"MIPI_TIMING_1", false, rx_related},
    {"MIPI_TIMING_2", false, rx_related},
    {"MIPI_TIMING_3", false, rx_related},
    {"MIPI_TIMING_4", false, rx_related},
    {"X_OUTPUT_SIZE", false, buffer_size},
    {"Y_OUTPUT_SIZE", false, buffer_size},
    {"X_ADDR_START", true, window},
    {"Y_ADDR_START", true, window},
    {"X_ADDR_END", true, window},
    {"Y_ADDR_END", true, window},
    {"X_ODD_INC", true, window},
    {"Y_ODD_INC", true, window},
    {"MIPI_CONFIG_STATUS", false, mipi_status},
    {"SENSOR_ASMASK", false, plane_mask},
    {"ARRAY_CONTROL", true, array_control},
    {"SENSOR_CONTRO", true, sensor_control},
    {"READ_MODE", true, read_mode},
};

Handler route(const _mi_reg_data_t *reg)
{
    for (const Route &r : kRoutes)
        if (r.prefix ? begins(reg, r.name) : named(reg, r.name))
            return r.handler;
    return nullptr;
}

// A read-mode change moves every plane's odd increments. Names the
// description lacks are passed over rather than logged one by one.
void mark_increments_stale(_mi_camera_t *cam)
{
    for (const char *pattern : {"X_ODD_INC_FP%d", "Y_ODD_INC_FP%d"})
        for (int n = 1; n <= kPlanes + 1; ++n) {
            char name[64];
            plane_name(name, sizeof name, pattern, n);
            if (mi_ExistsRegister(cam, name))
                mi_InvalidateRegCacheRegName(cam, name);
        }
}

} // namespace

int _write_addressspace_has_thisFP(_mi_camera_t *camera, mi_u32 planeSet, int n)
{
    if (n < 1 || n > kPlanes)
        return 0;
    // A set of 0 stands for the sensor's current write index. If the description lacks that
    // register, the read gives 0 and no plane is reached.
    if (planeSet == 0)
        planeSet = uncached(camera, "2_WIRE_SERIAL_WRITE_INDEX") & 0xFFFF;
    // Plane n is bit n - 1: the set 0x8001 reaches planes 1 and 16.
    return (planeSet >> (n - 1)) & 1 ? 1 : 0;
}

void _fillFocalPlaneInformation_FORNIK(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    misc_ai_frame_info &ai = record->ai_frame_info;
    misc_focalPlanes_t &fp = record->focal_planes;
    ai.header_present = static_cast<int32_t>(uncached(cam, "MIPI_CONFIG_STATUS:MIPI_EMBEDDED_DATA"));
    // Plane 1's packing field is taken for the whole array.
    ai.slot_run = packing_factor(uncached(cam, "ARRAY_CONTROL_FP1:PACKING_MODULO_FP1"));
    set_grid(record);
    const mi_u32 mask = uncached(cam, "SENSOR_ASMASK");
    for (int n = 0; n < kPlanes; ++n) {
        // A masked plane loses its whole record, so nothing of an earlier window remains. An
        // unmasked plane gets its presence mark and unit steps; its skip, first row and
        // orientation stay until fill_plane writes them.
        if (mask & (mi_u32{1} << n)) {
            ai.planes[n] = misc_ai_plane_t{};
            fp.planes[n] = misc_focalPlane_t{};
            continue;
        }
        ai.planes[n].present = 1;
        ai.planes[n].line_step = 1;
        fp.planes[n].present = 1;
        fp.planes[n].v_scale = 1;
        fp.planes[n].h_scale = 1;
    }
}

int _computeSize_FORNIK(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 newValue, int *width, int *height)
{
    _mi_camera_t *cam = record->camera;
    _mi_sensor_t *sensor = cam->sensor;
    const mi_u32 mask = uncached(cam, "SENSOR_ASMASK");
    // With no plane left to measure, the planes are set to 1000 x 750, a quarter of the full frame
    // each way, and their records stay untouched. The push is left to the caller.
    if (mask == kAllMasked) {
        if (width)
            *width = kFullWidth;
        if (height)
            *height = kFullHeight;
        set_plane_size(record, kFullWidth / 4, kFullHeight / 4);
        return 2;
    }
    int64_t widest = 0, tallest = 0;
    for (int n = 1; n <= kPlanes; ++n) {
        if (mask & (mi_u32{1} << (n - 1)))
            continue;
        const PlaneSize size = fill_plane(record, PlaneInputs{cam, reg, newValue, n});
        // Width and height are maximised separately, so the common plane size may join one plane's
        // width to another plane's height.
        widest = std::max(widest, size.width);
        tallest = std::max(tallest, size.height);
    }
    misc_ai_frame_info &ai = record->ai_frame_info;
    if (is_fornik(sensor->sensor_type))
        set_grid(record);
    // Each side is at least 4, which gives a 4 x 4 grid a frame of at least 16 x 16 even when
    // every window reads as empty.
    set_plane_size(record, std::max<int64_t>(widest, 4), std::max<int64_t>(tallest, 4));
    ai.lines_in_frame = static_cast<int32_t>(smia_read(cam, "FRAME_LENGTH_LINES"));
    const mi_u32 frameWidth = static_cast<mi_u32>(ai.columns) * ai.plane_width;
    const mi_u32 frameHeight = static_cast<mi_u32>(ai.rows) * ai.plane_height;
    // Taken before the push below, so that it compares with the size held until now.
    const int changed = frameWidth != sensor->width || frameHeight != sensor->height ? 1 : 0;
    if (width)
        *width = static_cast<int>(frameWidth);
    if (height)
        *height = static_cast<int>(frameHeight);
    mi_updateFrameSize(cam, frameWidth, frameHeight, 0, 0);
    return changed;
}

uint64_t _calcu_buffer_size_inPixel_FORNIK(mi_u32 outputWidth, mi_u32 outputHeight, mi_u32 sensorWidth,
                                           mi_u32 sensorHeight, mi_u32 embeddedData)
{
    // The width rounds up to a multiple of 4 and the height to an even number, with one more row
    // for embedded data. For a 4000 x 3000 sensor, an output of 4198 x 3099 with embedded data
    // becomes 4200 x 3101 = 13024200 pixels, above the floor of 12080000.
    const uint64_t w = (uint64_t{outputWidth} + 3) / 4 * 4;
    const uint64_t h = (uint64_t{outputHeight} + 1) / 2 * 2 + (embeddedData ? 1 : 0);
    const uint64_t floor = uint64_t{std::max(sensorHeight, kFloorHeight)} * std::max(sensorWidth, kFloorWidth);
    // Two 32-bit sizes near their limit overflow 64 bits after rounding, so the product saturates;
    // testing w first avoids a division by zero. buffer_bytes then caps the result to its own
    // type.
    const uint64_t frame = w && h > UINT64_MAX / w ? UINT64_MAX : w * h;
    return std::max(frame, floor);
}

int _updateBufferSize_FORNIKAI(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    update_buffer(cam, _calcu_buffer_size_inPixel_FORNIK(
                           smia_read(cam, "X_OUTPUT_SIZE"), smia_read(cam, "Y_OUTPUT_SIZE"), cam->sensor->width,
                           cam->sensor->height, smia_read(cam, "MIPI_CONFIG_STATUS:MIPI_EMBEDDED_DATA")));
    // Read back after the update and capped, because the unsigned size may exceed what an int
    // holds.
    return static_cast<int>(std::min<mi_u32>(cam->sensor->buffer_size, INT_MAX));
}

int get_output_format_FORNIK(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    const mi_u32 format = smia_read(cam, "SERIAL_DATA_FORMAT");
    record->ccp_data_format = static_cast<int32_t>(format);
    // The low byte of the format decides: 0x0808 gives 8-bit Bayer and 0x0A0A gives 10-bit, as
    // does any low byte other than 8. The raw format is stored in the record on the way.
    return is_fornik(cam->sensor->sensor_type) && (format & 0xFF) == 8 ? MI_BAYER_8 : MI_BAYER_10;
}

void _updateImageType_FORNIK(_mi_sensorControl_t *record)
{
    _mi_sensor_t *sensor = record->camera->sensor;
    const int type = get_output_format_FORNIK(record);
    sensor->zoom = 1;
    sensor->image_type = static_cast<mi_u32>(type);
    // The pushed depth follows the image type just stored, so the two agree.
    mi_updateFrameSize(record->camera, 0, 0, type == MI_BAYER_10 ? 10 : 8, 1);
}

int _getColorpipeRelated_FORNIK(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    record->true_black_level = misc_getDarkTarget(record);
    record->true_black_enable = misc_getDarkTargetEnable(cam);
    record->bayer_pattern = 0;
    // Compression is flagged for mode 1 alone; any other mode value counts as uncompressed.
    record->compress = smia_read(cam, "COMPRESSION_CONTROL:COMPRESSION_MODE") == 1 ? 1 : 0;
    record->ccp_data_format = static_cast<int32_t>(smia_read(cam, "SERIAL_DATA_FORMAT"));
    return 0;
}

int _getRxRelated_FORNIK(_mi_sensorControl_t *record)
{
    _mi_camera_t *cam = record->camera;
    mi_setMode(cam, MI_RX_LANES, smia_read(cam, "SERIAL_FORMAT") & 0xFF);
    mi_setMode(cam, MI_RX_EMBEDDED_DATA, 0);
    mi_setMode(cam, MI_RX_VIRTUAL_CHANNEL, 0);
    mi_setMode(cam, MI_RX_TYPE, MI_RX_MIPI);
    return 0;
}

int misc_play_capable_FORNIK(_mi_camera_t *)
{
    return 1;
}

unsigned regControl_FORNIK(_mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue, mi_u32 newValue,
                           mi_u32 mask, int testOnly)
{
    if (!record || !record->camera || !record->camera->sensor || !reg)
        return 0;
    // Has to come before the handler, whose size computation divides by the increments; old cached
    // ones would give the planes the wrong size.
    if (!testOnly && begins(reg, "READ_MODE"))
        mark_increments_stale(record->camera);
    const Handler handler = route(reg);
    if (!handler)
        return 0;
    return handler(smia_write_t{record, record->camera, reg, oldValue, newValue, mask, testOnly, nullptr});
}
