// The frame geometry of the SMIA-style families: window, odd increments,
// binning, scaler, dark lines and embedded rows give the output size and
// whether the window is usable.
#include "smia_kernel.h"

#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_shared.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned kSize = 0x1, kStops = 0x2, kUsable = 0x4, kInvalid = 0x10;

struct Axis {
    int64_t start, end, inc, factor;
};

// Pixels of one axis: pairs per period of the increment, scaled (16 = 1:1).
int64_t pixels(const Axis &a)
{
    int64_t period = std::max<int64_t>(a.inc, 1) + 1;
    int64_t span = a.end - a.start + 1;
    return ((span / period) * 2 + std::min<int64_t>(span % period, 2)) * 16 / a.factor;
}

bool aligned(const Axis &a)
{
    return (a.end - a.start) % (std::max<int64_t>(a.inc, 1) + 1) < 2;
}

// A factor below 1 would divide by zero; it counts as 1:1.
int64_t usable_factor(int64_t factor, int64_t minimum)
{
    if (factor < minimum)
        factor = minimum;
    return factor < 1 ? 16 : factor;
}

void scale_factors(const smia_write_t &w, int64_t mux, int64_t *h, int64_t *v)
{
    int64_t scaling = smia_input(w, "SCALING_MODE");
    int64_t m = smia_input(w, "SCALE_M");
    *h = *v = 16;
    if (scaling && mux > 0) {
        *h = m;
        *v = scaling == 2 ? m : 16;
    }
    int64_t minimum = smia_exists(w.camera, "SCALER_M_MIN") ? smia_input(w, "SCALER_M_MIN") : 0;
    *h = usable_factor(*h, minimum);
    *v = usable_factor(*v, minimum);
}

int64_t increment(const smia_write_t &w, const char *name)
{
    return smia_writes(w, "READ_MODE") ? smia_field(w, "READ_MODE", name) : smia_input(w, name);
}

int64_t hold_of(const smia_write_t &w)
{
    if (smia_writes(w, "RESET_REGISTER"))
        return smia_field(w, "RESET_REGISTER", "GROUPED_PARAMETER_HOLD");
    return smia_input(w, "GROUPED_PARAMETER_HOLD");
}

unsigned window_flags(const smia_write_t &w, const Axis &x, const Axis &y, int64_t cols, int64_t rows)
{
    unsigned flags = aligned(x) && aligned(y) ? kUsable : kStops | kInvalid;
    if (cols < 1 || rows < 1)
        flags |= kInvalid;
    bool xy = false, xOnly = false;
    w.family->binning(w, &xy, &xOnly);
    if (w.family->binningInvalid(xy, xOnly, x.inc, y.inc))
        flags |= kInvalid;
    return flags;
}

} // namespace

uint16_t smia_subsampling(int64_t increment)
{
    return static_cast<uint16_t>(std::clamp<int64_t>((std::max<int64_t>(increment, 1) + 1) / 2, 1, UINT16_MAX));
}

bool smia_writes(const smia_write_t &w, const char *name)
{
    return w.reg && osal_strnicmp(w.reg->unique_desc, name, strlen(name)) == 0;
}

bool smia_exists(_mi_camera_t *camera, const char *name)
{
    mi_u32 v = 0;
    return misc_readIfExists(camera, name, &v);
}

mi_u32 smia_read(_mi_camera_t *camera, const char *name)
{
    mi_u32 v = 0;
    misc_readIfExists(camera, name, &v);
    return v;
}

int64_t smia_input(const smia_write_t &w, const char *name)
{
    return smia_writes(w, name) ? w.newValue : smia_read(w.camera, name);
}

mi_u32 smia_fieldMask(const smia_write_t &w, const char *field)
{
    return w.reg ? _get_bitfieldmask(w.reg, field) : 0;
}

int64_t smia_field(const smia_write_t &w, const char *reg, const char *field)
{
    if (smia_writes(w, reg))
        return _bitValue(w.newValue, smia_fieldMask(w, field));
    char name[2 * MISC_NAME_SIZE];
    snprintf(name, sizeof name, "%s:%s", reg, field);
    return smia_read(w.camera, name);
}

mi_u32 smia_changed(const smia_write_t &w, mi_u32 bits)
{
    return _bitChanged(w.oldValue, w.newValue, w.mask & bits);
}

smia_write_t smia_fromRegisters(const smia_write_t &w)
{
    smia_write_t all = w;
    all.reg = nullptr;
    return all;
}

smia_size_t smia_dimensions(const smia_write_t &w)
{
    const smia_family_t &f = *w.family;
    _mi_sensor_t *s = w.camera->sensor;
    int64_t mux = f.mux(w);
    int64_t h = 16, v = 16;
    scale_factors(w, mux, &h, &v);
    Axis x{smia_input(w, "X_ADDR_START"), smia_input(w, "X_ADDR_END"), increment(w, "X_ODD_INC"), h};
    Axis y{smia_input(w, "Y_ADDR_START"), smia_input(w, "Y_ADDR_END"), increment(w, "Y_ODD_INC"), v};
    int64_t cols = pixels(x), rows = pixels(y);
    smia_size_t out{0, 0, window_flags(w, x, y, cols, rows)};
    if (mux < 2) {
        int64_t extraCols = 0, extraRows = 0;
        bool xy = false, xOnly = false;
        f.binning(w, &xy, &xOnly);
        if (mux == 0)
            f.darkLines(w, xy || xOnly, &extraCols, &extraRows);
        out.width = cols + extraCols;
        out.height = rows + extraRows;
    } else {
        out.width = smia_input(w, "X_OUTPUT_SIZE");
        out.height = smia_input(w, "Y_OUTPUT_SIZE") + (f.embeddedOn(w) ? 2 : 0);
        if (f.tormulDropsRow && h == 16 && w.camera->product_id == MI_TORMUL)
            out.height -= 1;
    }
    out.width = std::max<int64_t>(out.width, 2);
    out.height = std::max<int64_t>(out.height, 2);
    const mi_u32 width = mi_loadShared(s->width), height = mi_loadShared(s->height);
    if (out.width != width || out.height != height)
        out.flags |= kSize;
    if (hold_of(w)) {
        out.width = width;
        out.height = height;
        out.flags &= ~(kSize | kStops | kInvalid);
    }
    if (f.invalidOnlyWhileStreaming && (out.flags & kInvalid) && smia_read(w.camera, "MODE_SELECT") == 0)
        out.flags &= ~kInvalid;
    return out;
}

void smia_push(const smia_write_t &w, const smia_size_t &size)
{
    auto fit = [](int64_t v) { return static_cast<mi_u32>(std::clamp<int64_t>(v, 0, INT32_MAX)); };
    mi_updateFrameSize(w.camera, fit(size.width), fit(size.height), 0, 0);
}

void smia_pushFormat(_mi_camera_t *camera, int bitsPerClock, int clocksPerPixel)
{
    mi_updateFrameSize(camera, 0, 0, bitsPerClock, clocksPerPixel);
}

int smia_viewFinder(_mi_camera_t *camera)
{
    return smia_read(camera, "X_ODD_INC") > 2 && smia_read(camera, "Y_ODD_INC") > 2 ? 1 : 0;
}

int smia_bayerPattern(_mi_camera_t *camera, unsigned *phase)
{
    unsigned p = smia_read(camera, "PIXEL_ORDER");
    if (phase)
        *phase = p;
    return static_cast<int>(p);
}

void smia_setContext(const smia_write_t &w)
{
    mi_updateShared(w.record->context_b, w.family->viewFinder(w.camera) ? 0 : 1);
}

int smia_playCapable(const smia_family_t &family, _mi_camera_t *camera)
{
    if (!camera || !camera->sensor || smia_read(camera, "MODE_SELECT") == 0)
        return 0;
    smia_write_t w{nullptr, camera, nullptr, 0, 0, 0, 1, &family};
    return (smia_dimensions(w).flags & kStops) ? 0 : 1;
}
