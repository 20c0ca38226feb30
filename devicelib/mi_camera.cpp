/*
 * Passes camera calls on to the transport's function slots and looks after each camera's library
 * context, its named global record and its per-thread entries. _init_common_context must come
 * first, since the global record and the thread entries both hang off the context it makes.
 * _init_global_context then either takes over the settings of a record that is already valid or
 * fills a new one from the context. Each thread may hold a table of entries matched by camera and
 * serial, and a camera without a matching entry uses the record inside its own context. Teardown
 * goes from transport data and sensor to context and camera record.
 */
#include "mi_camera.h"
#include "mi_access.h"
#include "mi_modes.h"
#include "mi_probe.h"
#include "mi_regcache.h"
#include "mi_sensor.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ---- generic entry points ------------------------------------------------

#define MI_CALL_SLOT(slot, ...) ((cam)->slot ? (cam)->slot(__VA_ARGS__) : MI_CAMERA_NOT_SUPPORTED)

// The slot is read straight from the camera, so `cam` must not be null here or in the other plain
// slot calls; only an empty slot is answered with MI_CAMERA_NOT_SUPPORTED.
int mi_startTransport(_mi_camera_t *cam)
{
    return MI_CALL_SLOT(startTransport, cam);
}
int mi_stopTransport(_mi_camera_t *cam)
{
    return MI_CALL_SLOT(stopTransport, cam);
}

int mi_readSensorRegisters(_mi_camera_t *cam, mi_u32 spaceVal, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    return MI_CALL_SLOT(readSensorRegisters, cam, spaceVal, addr, count, vals);
}

// The values go to the transport through a non-const pointer, so a caller must pass writable
// memory even for a write.
int mi_writeSensorRegisters(_mi_camera_t *cam, mi_u32 spaceVal, mi_u32 addr, mi_u32 count, mi_u32 *vals)
{
    return MI_CALL_SLOT(writeSensorRegisters, cam, spaceVal, addr, count, vals);
}

int mi_readRegister(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 regAddr, mi_u32 *val)
{
    return MI_CALL_SLOT(readRegister, cam, shipAddr, regAddr, val);
}

int mi_writeRegister(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 regAddr, mi_u32 val)
{
    return MI_CALL_SLOT(writeRegister, cam, shipAddr, regAddr, val);
}

int mi_readRegisters(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 regAddr, mi_u32 count, mi_u32 *vals)
{
    return MI_CALL_SLOT(readRegisters, cam, shipAddr, regAddr, count, vals);
}

int mi_writeRegisters(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 regAddr, mi_u32 count, mi_u32 *vals)
{
    return MI_CALL_SLOT(writeRegisters, cam, shipAddr, regAddr, count, vals);
}

int mi_grabFrame(_mi_camera_t *cam, unsigned char *buffer, mi_u32 bufferSize)
{
    return MI_CALL_SLOT(grabFrame, cam, buffer, bufferSize);
}

int mi_getFrameData(_mi_camera_t *cam, _mi_frame_data_t *data)
{
    return MI_CALL_SLOT(getFrameData, cam, data);
}

// A transport changes the geometry's words one after another: no whole
// reader may see some of them changed and others not.
int mi_updateFrameSize(_mi_camera_t *cam, mi_u32 width, mi_u32 height, int bitsPerClock, int clocksPerPixel)
{
    // Held until the return value has been computed, so the whole slot call runs under the
    // register lock.
    const mi_reg_lock_t hold(cam);
    return MI_CALL_SLOT(updateFrameSize, cam, width, height, bitsPerClock, clocksPerPixel);
}

int mi_updateBufferSize(_mi_camera_t *cam, mi_u32 size)
{
    const mi_reg_lock_t hold(cam);
    return MI_CALL_SLOT(updateBufferSize, cam, size);
}

// Takes the same lock as the two update calls above, so the five values belong to one geometry.
// Without a camera or sensor all five are zero.
mi_frame_geometry_t mi_getFrameGeometry(_mi_camera_t *cam)
{
    const _mi_sensor_t *s = cam ? cam->sensor : nullptr;
    if (!s)
        return {};
    const mi_reg_lock_t hold(cam);
    return {s->width, s->height, s->pixel_bytes, s->pixel_bits, s->buffer_size};
}

// Unlike the plain slot calls, an empty slot is no error here: the library's own _SetMode handles
// the mode instead. mi_getMode pairs with _GetMode in the same way.
int mi_setMode(_mi_camera_t *cam, int mode, mi_u32 value)
{
    return cam->setMode ? cam->setMode(cam, mode, value) : _SetMode(cam, mode, value);
}

int mi_getMode(_mi_camera_t *cam, int mode, mi_u32 *value)
{
    return cam->getMode ? cam->getMode(cam, mode, value) : _GetMode(cam, mode, value);
}

int mi_sendCommand(_mi_camera_t *cam, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g)
{
    // The test is on the context's raw function, not on a camera slot, because commands have no
    // slot in the camera's table.
    if (!cam || !cam->context || !cam->context->rawSendCommand)
        return MI_CAMERA_NOT_SUPPORTED;
    return _generic_sendCommand(cam, a, b, c, d, e, f, g);
}

// ---- the camera's library context ------------------------------------------

int _init_common_context(_mi_camera_t *cam)
{
    // A context left from an earlier call is released first, so calling this again starts from
    // fresh defaults and does not leak the old one.
    _free_common_context(cam);
    auto *ctx = static_cast<_mi_common_context_t *>(calloc(1, sizeof(_mi_common_context_t)));
    if (!ctx)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "out of memory", __FILE__, __func__, __LINE__);
    // Attached before the modes are set below: _SetMode is given only the camera and can reach the
    // context only through it.
    cam->context = ctx;
    // The lock exists from birth so a register call can never meet an
    // uninitialised mutex, even before the probe builds the global context.
    osal_init_critical_section(&ctx->regLock);
    // One counter serves all cameras and is atomic, so two contexts made at the same moment still
    // get different serials. The first context gets 1, while the empty entries of tlContextDefault
    // carry 0.
    static std::atomic<mi_u32> lastSerial{0};
    ctx->ownThread.camera = cam;
    ctx->ownThread.serial = ++lastSerial;
    ctx->bitsPerClock = 8;
    ctx->clocksPerPixel = 1;
    ctx->pixclkPolarity = 1;
    ctx->unswizzleMode = 3;
    static const struct {
        int mode;
        mi_u32 value;
    } initial[] = {
        {MI_SW_UNSWIZZLE_MODE, 1},
        {MI_ERROR_CHECK_MODE, 1},
        {MI_REG_ADDR_SIZE, 8},
        {MI_REG_DATA_SIZE, 16},
        {MI_ALLOW_FAR_ACCESS, 1},
        {MI_RX_TYPE, static_cast<mi_u32>(-1)},
        {MI_RX_MODE, 2},
        {MI_RX_LANES, 1},
        {MI_RX_BIT_DEPTH, 10},
        {MI_RX_CLASS, 1},
        {MI_RX_SYNC_CODE, 0xF555},
        {MI_RX_EMBEDDED_DATA, 1},
        {MI_RX_VIRTUAL_CHANNEL, 0},
        {MI_RX_MSB_FIRST, 0},
        {MI_RX_CCIR656, 0},
        {MI_RX_INTERLACED, 0},
        {MI_OUTPUT_PORT, 0},
        {MI_USE_REG_CACHE, 0},
        {MI_NACK_RETRIES, 5},
    };
    for (const auto &s : initial)
        _SetMode(cam, s.mode, s.value);
    ctx->directVarAccess = 1;
    return MI_CAMERA_SUCCESS;
}

int mi_InitCameraContext(_mi_camera_t *cam)
{
    return _init_common_context(cam);
}

// The context must no longer be in use by another thread, as its register lock goes first.
// _free_global_context finds its block through cam->context, so it has to run before the context
// is freed. The pointer is then cleared, which makes a second call do nothing.
void _free_common_context(_mi_camera_t *cam)
{
    if (!cam || !cam->context)
        return;
    osal_delete_critical_section(&cam->context->regLock);
    _free_global_context(cam);
    _free_reg_cache(cam);
    free(cam->context);
    cam->context = nullptr;
}

void mi_FreeCameraContext(_mi_camera_t *cam)
{
    _free_common_context(cam);
}

void _free_camera_record(_mi_camera_t *cam)
{
    if (!cam)
        return;
    // The transport's private record is reached only through the context, so it is released while
    // the context still exists. It goes to free(), so it must come from the malloc family and own
    // nothing further that needs releasing.
    if (cam->context) {
        free(cam->context->transportData);
        cam->context->transportData = nullptr;
    }
    if (cam->sensor)
        _freeSensor(cam);
    _free_common_context(cam);
    free(cam);
}

namespace {

// Block names are cut on purpose: they only have to tell devices apart.
void cut_copy(char *out, size_t size, const std::string &text)
{
    // One byte is kept for the terminator, so 300 characters into a 256-byte buffer leave 255.
    // `size` must be at least 1, or the subtraction would wrap round.
    size_t len = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(out, text.data(), len);
    out[len] = 0;
}

// Joins prefix and name after turning spaces, dots and backslashes into underscores: "mutex_" with
// "cam 1.2" gives "mutex_cam_1_2". The name is limited to 244 characters, so even the longest
// prefix used here, "regcache_" with 9, gives 253 and fits the 256-byte fields.
void block_name(char *out, size_t size, const char *prefix, const char *name)
{
    std::string clean(name, strnlen(name, 244));
    for (char &c : clean)
        if (c == ' ' || c == '.' || c == '\\')
            c = '_';
    cut_copy(out, size, prefix + clean);
}

// The register cache belongs to one description on one device, so its
// block is named after both.
void cache_device_name(char *out, size_t size, const char *dev, const _mi_sensor_t *sensor)
{
    std::string name(dev, strnlen(dev, 256));
    if (sensor && sensor->file_name[0]) {
        const char *base = sensor->file_name;
        // Moves `base` past each folder delimiter, so only the file's own name remains. Device
        // "cam0" with a description "data/A.x" becomes "cam0_A.x", and block_name later replaces
        // the dot.
        for (const char *p = base; *p; ++p)
            if (osal_dirdelim(*p))
                base = p + 1;
        name += std::string("_") + base;
    }
    cut_copy(out, size, name);
}

// Used when the record was already valid: its settings replace the defaults the context was born
// with. Fields missing here, such as the spoofed size, are not mirrored in the context.
void copy_global_to_context(_mi_common_context_t *ctx, const mi_global_context_t *g)
{
    ctx->hwBuffering = g->hwBuffering;
    ctx->hdr = g->hdr;
    ctx->bitsPerClock = g->bitsPerClock;
    ctx->clocksPerPixel = g->clocksPerPixel;
    ctx->pixclkPolarity = g->pixclkPolarity;
    memcpy(ctx->rx, g->rx, sizeof ctx->rx);
    ctx->stereoMode = g->stereoMode;
    ctx->lsbAligned = g->lsbAligned;
    ctx->ccir656 = g->ccir656;
    ctx->interlaced = g->interlaced;
    ctx->outputPort = g->outputPort;
    ctx->pixelPack = g->pixelPack;
}

void copy_context_to_global(mi_global_context_t *g, const _mi_common_context_t *ctx)
{
    g->hwBuffering = ctx->hwBuffering;
    g->bitsPerClock = ctx->bitsPerClock;
    g->clocksPerPixel = ctx->clocksPerPixel;
    g->pixclkPolarity = ctx->pixclkPolarity;
    memcpy(g->rx, ctx->rx, sizeof g->rx);
    g->stereoMode = ctx->stereoMode;
    g->lsbAligned = ctx->lsbAligned;
    g->ccir656 = ctx->ccir656;
    g->interlaced = ctx->interlaced;
    g->outputPort = ctx->outputPort;
    g->pixelPack = ctx->pixelPack;
    // These words have no counterpart in the context, so a newly filled record gets all bits set
    // in them.
    g->xdmaLogical = g->xdmaPhyRegion = g->xdmaPhyA15 = g->xdmaAdvBase = 0xFFFFFFFFu;
    g->hdr = ctx->hdr;
}

} // namespace

// Answers success in every case. A caller that needs the record must test ctx->global, which stays
// null when even the private allocation fails. A second call changes nothing while a record is
// attached.
int _init_global_context(_mi_camera_t *cam)
{
    _mi_common_context_t *ctx = cam ? cam->context : nullptr;
    if (!ctx || ctx->global)
        return MI_CAMERA_SUCCESS;
    const char *dev = ctx->deviceName ? ctx->deviceName(cam) : nullptr;
    if (dev && *dev) {
        block_name(ctx->mutexName, sizeof ctx->mutexName, "mutex_", dev);
        block_name(ctx->contextName, sizeof ctx->contextName, "context_", dev);
        char second[512];
        cache_device_name(second, sizeof second, dev, cam->sensor);
        block_name(ctx->regCacheName, sizeof ctx->regCacheName, "regcache_", second);
    }
    void *handle = nullptr;
    auto *g =
        static_cast<mi_global_context_t *>(osal_alloc_global(ctx->contextName, sizeof(mi_global_context_t), &handle));
    if (!g) {
        // The fallback is private heap memory. A null handle is what later tells
        // _free_global_context to use free(), so it is reset whatever the failed call left in it.
        handle = nullptr;
        g = static_cast<mi_global_context_t *>(calloc(1, sizeof(mi_global_context_t)));
        if (!g)
            return MI_CAMERA_SUCCESS;
    }
    ctx->global = g;
    ctx->globalHandle = handle;
    // A nonzero `valid` means the settings were stored earlier, and they win over this context's.
    // Otherwise the record is marked valid and filled from the context.
    if (g->valid) {
        copy_global_to_context(ctx, g);
    } else {
        g->valid = -1;
        copy_context_to_global(g, ctx);
    }
    return MI_CAMERA_SUCCESS;
}

void _free_global_context(_mi_camera_t *cam)
{
    _mi_common_context_t *ctx = cam ? cam->context : nullptr;
    if (!ctx || !ctx->global)
        return;
    // The name passed must still be the one the block was allocated under, so contextName must not
    // change while a record is attached.
    if (ctx->globalHandle)
        osal_free_global(ctx->contextName, ctx->global);
    else
        free(ctx->global);
    ctx->global = nullptr;
    ctx->globalHandle = nullptr;
}

// ---- per-thread camera context table -----------------------------------------

int gTlsContext = -2;
// Register addresses of 8 bits, data of 16 bits and the cache flag at 1, with no camera and serial
// 0: the starting state of an entry before mi_EnterThread fills it.
const _mi_thread_context_t tlContextDefault = {nullptr, 8, 16, 1, 0};

namespace {

_mi_thread_context_t *thread_table()
{
    return static_cast<_mi_thread_context_t *>(osal_get_thread_local(gTlsContext));
}

} // namespace

// Never answers null, but `cam` and its context must exist. Do not keep the pointer across
// mi_EnterThread or _remove_thread_context, which rewrite or shift the entries.
_mi_thread_context_t *_thread_local_context(_mi_camera_t *cam)
{
    _mi_thread_context_t *table = thread_table();
    if (!table) {
        // Both values mean there is no table slot to look in, so the camera's own record serves
        // and the thread is not entered.
        if (gTlsContext == -2 || gTlsContext == -1)
            return &cam->context->ownThread;
        mi_EnterThread();
        table = thread_table();
        if (!table)
            return &cam->context->ownThread;
    }
    // The address alone is not enough, because a new camera may have been given a closed one's
    // memory. The serial then differs and the old entry is passed over.
    for (int i = 0; i < MI_MAX_CAMERAS; ++i)
        if (table[i].camera == cam && table[i].serial == cam->context->ownThread.serial)
            return &table[i];
    // Reached, for example, by a camera of a transport that mi_EnterThread skips, or one beyond
    // the table's 50 entries.
    return &cam->context->ownThread;
}

std::mutex &_own_thread_lock()
{
    // A local static is built on first use, with the language guarding against two threads
    // building it at once, so it is ready however early a caller arrives.
    static std::mutex lock;
    return lock;
}

// Gives the calling thread its table and brings it in step with the camera lists. It takes the
// registry lock itself, so a caller must not already hold that non-recursive mutex.
void mi_EnterThread()
{
    if (_registry_camera_count() == 0)
        return;
    auto *table = static_cast<_mi_thread_context_t *>(
        osal_alloc_thread_local(&gTlsContext, MI_MAX_CAMERAS, sizeof(_mi_thread_context_t), &tlContextDefault));
    if (!table)
        return;
    int next = 0;
    // The rows' lists are read under their lock, the table's lock inside it.
    const std::lock_guard<std::mutex> listed(_registry_lock());
    const std::lock_guard<std::mutex> lock(_own_thread_lock());
    for (const mi_transport_row_t &row : gTransports) {
        if (row.mask == MI_TRANSPORT_IMAGE_FILE || row.mask == MI_TRANSPORT_AVI_FILE || row.mask == 64)
            continue;
        // `next` runs on across transports: with two cameras in the first listed row and three in
        // the second, they take entries 0 and 1, then 2 to 4. Cameras past entry 49 get none.
        for (int i = 0; i < row.count && next < MI_MAX_CAMERAS; ++i, ++next) {
            _mi_camera_t *cam = row.cameras[i];
            bool same =
                table[next].camera == cam && cam->context && table[next].serial == cam->context->ownThread.serial;
            // An entry that already belongs to this very context is left alone, so the sizes this
            // thread has set for it survive a repeated entry. Any other is overwritten with the
            // camera's own record.
            if (!same && cam->context) {
                table[next] = cam->context->ownThread;
                table[next].camera = cam;
            }
        }
    }
}

void mi_ExitThread()
{
    osal_free_thread_local(&gTlsContext);
}

// Touches only the calling thread's table. Other threads may still hold an entry for the camera,
// which the serial check makes harmless once the address is used again.
void _remove_thread_context(_mi_camera_t *cam)
{
    _mi_thread_context_t *table = thread_table();
    if (!table)
        return;
    for (int i = 0; i < MI_MAX_CAMERAS; ++i) {
        if (table[i].camera != cam)
            continue;
        // Closes the gap so later cameras move down one place: A, B, C without A becomes B, C. For
        // entry 0 this moves 49 entries, for the last one none.
        memmove(&table[i], &table[i + 1], sizeof(table[0]) * static_cast<size_t>(MI_MAX_CAMERAS - 1 - i));
        table[MI_MAX_CAMERAS - 1].camera = nullptr;
        return;
    }
}
