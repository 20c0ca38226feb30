/*
 * Turns a mode number into the word that holds it, then reads or writes that word. Both entry
 * points try the same chain in the same order: the thread's register-access words, the context's
 * own words, context words with a copy in the global record, then the numbers answered as not
 * supported. What is left reaches a switch for modes that need packing, a hook, a cache drop or a
 * recomputation. Words shared between threads go through mi_updateShared and mi_loadShared, and
 * the thread words are guarded by a lock as well.
 */
#include "mi_modes.h"
#include "mi_imagetypes.h"
#include "mi_regcache.h"
#include "mi_sensor.h"
#include "mi_shared.h"

// The null name marks the end, not the number, since 0 is also MI_ERROR_CHECK_MODE in the first
// row. A new mode needs its row before the last one and a larger array size here and in the
// header.
const mi_mode_name_t mi_modes_tab[61] = {
    {MI_ERROR_CHECK_MODE, "MI_ERROR_CHECK_MODE"},
    {MI_REG_ADDR_SIZE, "MI_REG_ADDR_SIZE"},
    {MI_REG_DATA_SIZE, "MI_REG_DATA_SIZE"},
    {MI_USE_REG_CACHE, "MI_USE_REG_CACHE"},
    {MI_SW_UNSWIZZLE_MODE, "MI_SW_UNSWIZZLE_MODE"},
    {MI_UNSWIZZLE_MODE, "MI_UNSWIZZLE_MODE"},
    {MI_SW_UNSWIZZLE_DEFAULT, "MI_SW_UNSWIZZLE_DEFAULT"},
    {MI_DATA_IS_SWIZZLED, "MI_DATA_IS_SWIZZLED"},
    {MI_ERROR_LOG_TYPE, "MI_ERROR_LOG_TYPE"},
    {MI_SPOOF_SIZE, "MI_SPOOF_SIZE"},
    {MI_SPOOF_SUPPORTED, "MI_SPOOF_SUPPORTED"},
    {MI_HW_BUFFERING, "MI_HW_BUFFERING"},
    {MI_OUTPUT_CLOCK_FREQ, "MI_OUTPUT_CLOCK_FREQ"},
    {MI_ALLOW_FAR_ACCESS, "MI_ALLOW_FAR_ACCESS"},
    {MI_PIXCLK_POLARITY, "MI_PIXCLK_POLARITY"},
    {MI_SENSOR_POWER, "MI_SENSOR_POWER"},
    {MI_SENSOR_RESET, "MI_SENSOR_RESET"},
    {MI_SHIP_SPEED, "MI_SHIP_SPEED"},
    {MI_DIRECT_VAR_ACCESS, "MI_DIRECT_VAR_ACCESS"},
    {MI_XDMA_LOGICAL, "MI_XDMA_LOGICAL"},
    {MI_XDMA_PHY_A15, "MI_XDMA_PHY_A15"},
    {MI_XDMA_PHY_REGION, "MI_XDMA_PHY_REGION"},
    {MI_XDMA_ADV_BASE, "MI_XDMA_ADV_BASE"},
    {MI_HW_FRAME_COUNT, "MI_HW_FRAME_COUNT"},
    {MI_HW_FRAME_COUNT_MASK, "MI_HW_FRAME_COUNT_MASK"},
    {MI_TAVU, "MI_TAVU"},
    {MI_COMPRESSED_LENGTH, "MI_COMPRESSED_LENGTH"},
    {MI_SENSOR_SHUTDOWN, "MI_SENSOR_SHUTDOWN"},
    {MI_PIXCLK_FREQ, "MI_PIXCLK_FREQ"},
    {MI_SIMUL_REG_FRAMEGRAB, "MI_SIMUL_REG_FRAMEGRAB"},
    {MI_DETECT_FRAME_SIZE, "MI_DETECT_FRAME_SIZE"},
    {MI_BITS_PER_CLOCK, "MI_BITS_PER_CLOCK"},
    {MI_CLOCKS_PER_PIXEL, "MI_CLOCKS_PER_PIXEL"},
    {MI_RX_TYPE, "MI_RX_TYPE"},
    {MI_RX_LANES, "MI_RX_LANES"},
    {MI_RX_BIT_DEPTH, "MI_RX_BIT_DEPTH"},
    {MI_RX_MODE, "MI_RX_MODE"},
    {MI_RX_CLASS, "MI_RX_CLASS"},
    {MI_RX_SYNC_CODE, "MI_RX_SYNC_CODE"},
    {MI_RX_EMBEDDED_DATA, "MI_RX_EMBEDDED_DATA"},
    {MI_RX_VIRTUAL_CHANNEL, "MI_RX_VIRTUAL_CHANNEL"},
    {MI_RX_MSB_FIRST, "MI_RX_MSB_FIRST"},
    {MI_RX_CCIR656, "MI_RX_CCIR656"},
    {MI_RX_INTERLACED, "MI_RX_INTERLACED"},
    {MI_HDMI_MODE, "MI_HDMI_MODE"},
    {MI_MEM_CAPTURE, "MI_MEM_CAPTURE"},
    {MI_MEM_CAPTURE_CYCLE, "MI_MEM_CAPTURE_CYCLE"},
    {MI_MEM_CAPTURE_PROGRESS, "MI_MEM_CAPTURE_PROGRESS"},
    {MI_MEM_CAPTURE_MB, "MI_MEM_CAPTURE_MB"},
    {MI_STEREO_MODE, "MI_STEREO_MODE"},
    {MI_GRABFRAME_TIMEOUT, "MI_GRABFRAME_TIMEOUT"},
    {MI_HW_FRAME_TIME, "MI_HW_FRAME_TIME"},
    {MI_LSB_ALIGNED, "MI_LSB_ALIGNED"},
    {MI_NACK_RETRIES, "MI_NACK_RETRIES"},
    {MI_TRIGGER_HIGH_WIDTH, "MI_TRIGGER_HIGH_WIDTH"},
    {MI_TRIGGER_LOW_WIDTH, "MI_TRIGGER_LOW_WIDTH"},
    {MI_TRIGGER, "MI_TRIGGER"},
    {MI_OUTPUT_PORT, "MI_OUTPUT_PORT"},
    {MI_PIXEL_PACK, "MI_PIXEL_PACK"},
    {MI_PARITY, "MI_PARITY"},
    {0, nullptr},
};

namespace {

// The function and line handed to the log are those of this helper, so the text alone tells a
// setter's report from a getter's.
int unrecognized(const char *text)
{
    return mi_Errorlog(MI_CAMERA_ERROR, -1, text, __FILE__, __func__, __LINE__);
}

// Modes whose value lives in the context and is mirrored in the global record.
mi_u32 *mirrored_field(_mi_common_context_t *ctx, int mode, mi_u32 **global)
{
    // Without a global record the context's word is the only copy. For a mode outside this group
    // *global is not written, so callers set it to null beforehand.
    mi_global_context_t *g = ctx->global;
    auto pick = [&](mi_u32 *c, mi_u32 *gl) {
        *global = g ? gl : nullptr;
        return c;
    };
    switch (mode) {
    case MI_PIXCLK_POLARITY:
        return pick(&ctx->pixclkPolarity, g ? &g->pixclkPolarity : nullptr);
    case MI_BITS_PER_CLOCK:
        return pick(&ctx->bitsPerClock, g ? &g->bitsPerClock : nullptr);
    case MI_CLOCKS_PER_PIXEL:
        return pick(&ctx->clocksPerPixel, g ? &g->clocksPerPixel : nullptr);
    case MI_STEREO_MODE:
        return pick(&ctx->stereoMode, g ? &g->stereoMode : nullptr);
    case MI_LSB_ALIGNED:
        return pick(&ctx->lsbAligned, g ? &g->lsbAligned : nullptr);
    case MI_RX_CCIR656:
        return pick(&ctx->ccir656, g ? &g->ccir656 : nullptr);
    case MI_RX_INTERLACED:
        return pick(&ctx->interlaced, g ? &g->interlaced : nullptr);
    case MI_OUTPUT_PORT:
        return pick(&ctx->outputPort, g ? &g->outputPort : nullptr);
    case MI_PIXEL_PACK:
        return pick(&ctx->pixelPack, g ? &g->pixelPack : nullptr);
    default:
        // Modes 35 to 43 share one array, indexed by the distance from MI_RX_TYPE: MI_RX_MODE, 38,
        // is rx[3] and MI_RX_MSB_FIRST is rx[8]. MI_RX_CCIR656 and MI_RX_INTERLACED are 55 and 56,
        // outside that run, so they have fields of their own.
        if (mode >= MI_RX_TYPE && mode <= MI_RX_MSB_FIRST)
            return pick(&ctx->rx[mode - MI_RX_TYPE], g ? &g->rx[mode - MI_RX_TYPE] : nullptr);
        return nullptr;
    }
}

// Modes kept in the context only.
mi_u32 *context_field(_mi_common_context_t *ctx, int mode)
{
    switch (mode) {
    case MI_ERROR_CHECK_MODE:
        return &ctx->errorCheckMode;
    case MI_SW_UNSWIZZLE_MODE:
        return &ctx->swUnswizzle;
    case MI_DIRECT_VAR_ACCESS:
        return &ctx->directVarAccess;
    case MI_NACK_RETRIES:
        return &ctx->nackRetries;
    default:
        return nullptr;
    }
}

mi_u32 *thread_field(_mi_thread_context_t *entry, int mode)
{
    switch (mode) {
    case MI_REG_ADDR_SIZE:
        return &entry->addrSize;
    case MI_REG_DATA_SIZE:
        return &entry->dataSize;
    case MI_USE_REG_CACHE:
        return &entry->useRegCache;
    default:
        return nullptr;
    }
}

// Callers check for the global record first and use the result without a null test, so a mode
// added to their cases must be added here too.
mi_u32 *xdma_field(mi_global_context_t *g, int mode)
{
    switch (mode) {
    case MI_XDMA_LOGICAL:
        return &g->xdmaLogical;
    case MI_XDMA_PHY_A15:
        return &g->xdmaPhyA15;
    case MI_XDMA_PHY_REGION:
        return &g->xdmaPhyRegion;
    case MI_XDMA_ADV_BASE:
        return &g->xdmaAdvBase;
    default:
        return nullptr;
    }
}

// Both entry points ask this before their own switch, so a case added there for one of these
// numbers has no effect until the number leaves this list. 64 has no name in the enum.
bool transport_only(int mode)
{
    switch (mode) {
    case 25:
    case 30:
    case 32:
    case 44:
    case 46:
    case 47:
    case 48:
    case 50:
    case 52:
    case 57:
    case 64:
        return true;
    default:
        return false;
    }
}

// Who repairs swizzled data follows from the board: off where nothing needs
// repair, the host for the low modes, the board itself where it can.
int set_unswizzle_mode(_mi_camera_t *cam, mi_u32 mode)
{
    _mi_common_context_t *ctx = cam->context;
    // The request is kept whatever the board, even above 3, because MI_UNSWIZZLE_MODE reads it
    // back and data_is_swizzled decides by it.
    ctx->unswizzleMode = mode;
    switch (_swizzle_situation(cam)) {
    case 0:
        mi_updateShared(ctx->swUnswizzle, 0u);
        return MI_CAMERA_SUCCESS;
    case 2:
        // Modes 0 and 1 turn host repair off, 2 and 3 turn it on, and a larger mode leaves it as
        // it was.
        if (mode <= 3)
            mi_updateShared(ctx->swUnswizzle, mode >= 2 ? 1u : 0u);
        return MI_CAMERA_SUCCESS;
    default:
        // Only mode 2 gives the host the work here, so mode 3 clears the word that it would set in
        // situation 2.
        mi_updateShared(ctx->swUnswizzle, mode == 2 ? 1u : 0u);
        // The board reports its own trouble; the mode itself is stored.
        if (ctx->hwUnswizzleHook)
            ctx->hwUnswizzleHook(cam, mode);
        return MI_CAMERA_SUCCESS;
    }
}

// Worked out on each read from the board's situation, the stored mode and the sensor type. In
// situation 1, mode 1 gives 0 at once; in situation 2 the same mode goes on to the sensor type,
// where a camera without a sensor counts as type 0 and gives 1.
mi_u32 data_is_swizzled(_mi_camera_t *cam)
{
    int situation = _swizzle_situation(cam);
    mi_u32 mode = cam->context->unswizzleMode;
    if (situation == 0 || mode == 2 || mode == 3 || (mode == 1 && situation == 1))
        return 0;
    mi_u32 type = cam->sensor ? cam->sensor->sensor_type : 0;
    if (type == 71)
        return 2;
    return (type == 103 || type == 110 || type == 111) ? 0 : 1;
}

} // namespace

int _SetMode(_mi_camera_t *cam, int mode, mi_u32 value)
{
    _mi_common_context_t *ctx = cam ? cam->context : nullptr;
    if (!ctx)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "camera has no context", __FILE__, __func__, __LINE__);
    if (mi_u32 *f = thread_field(_thread_local_context(cam), mode)) {
        // A thread with no entry of its own shares the camera's, which the
        // register reads of every such thread consult without the lock.
        std::lock_guard<std::mutex> lock(_own_thread_lock());
        mi_updateShared(*f, value);
        // The camera's own entry takes the value too, so threads that share it follow the last
        // setter. If the calling thread is one of them, both writes land on the same word.
        mi_updateShared(*thread_field(&ctx->ownThread, mode), value);
        return MI_CAMERA_SUCCESS;
    }
    // The camera's words are read by the grab thread while another thread
    // sets them, most often to what they hold.
    if (mi_u32 *f = context_field(ctx, mode)) {
        mi_updateShared(*f, value);
        return MI_CAMERA_SUCCESS;
    }
    mi_u32 *global = nullptr;
    if (mi_u32 *f = mirrored_field(ctx, mode, &global)) {
        mi_updateShared(*f, value);
        if (global)
            mi_updateShared(*global, value);
        return MI_CAMERA_SUCCESS;
    }
    if (transport_only(mode))
        return MI_CAMERA_NOT_SUPPORTED;
    switch (mode) {
    case MI_UNSWIZZLE_MODE:
        return set_unswizzle_mode(cam, value);
    case MI_SW_UNSWIZZLE_DEFAULT:
        return unrecognized("MI_SW_UNSWIZZLE_DEFAULT is read-only");
    // Accepted and ignored, since data_is_swizzled derives the value and there is nothing to
    // store.
    case MI_DATA_IS_SWIZZLED:
        return MI_CAMERA_SUCCESS;
    case MI_OUTPUT_CLOCK_FREQ:
        return _setOutputClock(cam, value);
    // Only 0xFFFFFFFF is taken, the value _GetMode reports, so writing back what was read
    // succeeds.
    case MI_ERROR_LOG_TYPE:
        return value == 0xFFFFFFFFu ? MI_CAMERA_SUCCESS
                                    : mi_Errorlog(MI_CAMERA_ERROR, -1, "no device log", __FILE__, __func__, __LINE__);
    case MI_SPOOF_SIZE:
        // Width is the low half and height the high half: 0x02D00500 gives 0x0500 = 1280 wide and
        // 0x02D0 = 720 high.
        if (ctx->global) {
            ctx->global->spoofWidth = value & 0xFFFF;
            ctx->global->spoofHeight = value >> 16;
        }
        return MI_CAMERA_SUCCESS;
    case MI_SPOOF_SUPPORTED:
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "MI_SPOOF_SUPPORTED is read-only", __FILE__, __func__, __LINE__);
    case MI_HW_BUFFERING:
        return ctx->hwBufferingHook ? ctx->hwBufferingHook(cam, value) : MI_CAMERA_SUCCESS;
    case MI_ALLOW_FAR_ACCESS:
        // Values 2 to 255 set a bit in a table, two neighbouring values to a bit and 64 values to
        // a word: 144 goes to word 144 / 64 = 2, bit 72 & 31 = 8, and 145 to the same bit. This
        // code only adds bits. Other values replace allowFarAccess, which is what _GetMode
        // returns.
        if (value >= 2 && value <= 255) {
            if (ctx->global)
                ctx->global->farAccess[value / 64] |= 1u << ((value >> 1) & 31);
        } else {
            ctx->allowFarAccess = value;
        }
        return MI_CAMERA_SUCCESS;
    case MI_SENSOR_POWER:
        // The cache is dropped when the sensor comes up: on power on here, and below when reset or
        // shutdown is released with zero. Values cached before that may no longer match the
        // registers.
        if (value)
            mi_InvalidateRegCache(cam);
        return MI_CAMERA_SUCCESS;
    case MI_SENSOR_RESET:
    case MI_SENSOR_SHUTDOWN:
        if (!value)
            mi_InvalidateRegCache(cam);
        return MI_CAMERA_SUCCESS;
    case MI_XDMA_LOGICAL:
    case MI_XDMA_PHY_A15:
    case MI_XDMA_PHY_REGION:
    case MI_XDMA_ADV_BASE:
        if (ctx->global)
            *xdma_field(ctx->global, mode) = value;
        return MI_CAMERA_SUCCESS;
    case MI_TAVU:
        // Read by the main thread's image-type update while the register
        // writer turns it.
        if (ctx->global)
            mi_updateShared(ctx->global->hdr, value);
        mi_updateShared(ctx->hdr, value);
        // Must follow both writes of hdr, so that the image type is worked out from the new value.
        _updateImageType(cam);
        return MI_CAMERA_SUCCESS;
    case MI_SIMUL_REG_FRAMEGRAB:
        return MI_CAMERA_NOT_SUPPORTED;
    case MI_GRABFRAME_TIMEOUT:
    case MI_TRIGGER_HIGH_WIDTH:
    case MI_TRIGGER_LOW_WIDTH:
    case MI_TRIGGER:
        return MI_CAMERA_ERROR;
    // MI_SHIP_SPEED, MI_COMPRESSED_LENGTH and MI_PARITY end here as well: they have a number and a
    // table row but no lookup or case.
    default:
        return unrecognized("unrecognized mode in setMode()");
    }
}

int _GetMode(_mi_camera_t *cam, int mode, mi_u32 *value)
{
    _mi_common_context_t *ctx = cam ? cam->context : nullptr;
    if (!ctx)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "camera has no context", __FILE__, __func__, __LINE__);
    if (!value)
        return mi_Errorlog(MI_CAMERA_ERROR, -1, "no value to read the mode into", __FILE__, __func__, __LINE__);
    if (mi_u32 *f = thread_field(_thread_local_context(cam), mode)) {
        // Pairs with the lock in _SetMode, which is why the word can be read plainly here.
        std::lock_guard<std::mutex> lock(_own_thread_lock());
        *value = *f;
        return MI_CAMERA_SUCCESS;
    }
    if (mi_u32 *f = context_field(ctx, mode)) {
        *value = mi_loadShared(*f);
        return MI_CAMERA_SUCCESS;
    }
    // mirrored_field needs somewhere to put the global pointer, but a read uses only the context's
    // word.
    mi_u32 *global = nullptr;
    if (mi_u32 *f = mirrored_field(ctx, mode, &global)) {
        *value = mi_loadShared(*f);
        return MI_CAMERA_SUCCESS;
    }
    if (transport_only(mode))
        return MI_CAMERA_NOT_SUPPORTED;
    switch (mode) {
    case MI_UNSWIZZLE_MODE:
        *value = ctx->unswizzleMode;
        return MI_CAMERA_SUCCESS;
    case MI_SW_UNSWIZZLE_DEFAULT:
        *value = static_cast<mi_u32>(_swizzleDefault(cam));
        return MI_CAMERA_SUCCESS;
    case MI_DATA_IS_SWIZZLED:
        *value = data_is_swizzled(cam);
        return MI_CAMERA_SUCCESS;
    case MI_OUTPUT_CLOCK_FREQ:
        return _getOutputClock(cam, value);
    case MI_ERROR_LOG_TYPE:
        *value = 0xFFFFFFFFu;
        return MI_CAMERA_SUCCESS;
    case MI_SPOOF_SIZE:
        // Packs the halves back as _SetMode took them: 720 * 65536 + 1280 = 0x02D00500. With no
        // global record *value keeps what the caller had in it.
        if (ctx->global)
            *value = ctx->global->spoofHeight * 65536u + ctx->global->spoofWidth;
        return MI_CAMERA_SUCCESS;
    case MI_SPOOF_SUPPORTED:
        return MI_CAMERA_ERROR;
    // *value is filled in even when the missing hook makes the answer MI_CAMERA_NOT_SUPPORTED.
    case MI_HW_BUFFERING:
        *value = ctx->global ? ctx->global->hwBuffering : ctx->hwBuffering;
        return ctx->hwBufferingHook ? MI_CAMERA_SUCCESS : MI_CAMERA_NOT_SUPPORTED;
    case MI_ALLOW_FAR_ACCESS:
        *value = ctx->allowFarAccess;
        return MI_CAMERA_SUCCESS;
    case MI_SENSOR_POWER:
    case MI_SENSOR_RESET:
    case MI_SENSOR_SHUTDOWN:
    case MI_TRIGGER_HIGH_WIDTH:
    case MI_TRIGGER_LOW_WIDTH:
    case MI_TRIGGER:
        return MI_CAMERA_NOT_SUPPORTED;
    case MI_XDMA_LOGICAL:
    case MI_XDMA_PHY_A15:
    case MI_XDMA_PHY_REGION:
    case MI_XDMA_ADV_BASE:
        if (ctx->global)
            *value = *xdma_field(ctx->global, mode);
        return MI_CAMERA_SUCCESS;
    // Prefers the global copy, unlike the mirrored modes above, which read the context's.
    case MI_TAVU:
        *value = mi_loadShared(ctx->global ? ctx->global->hdr : ctx->hdr);
        return MI_CAMERA_SUCCESS;
    case MI_SIMUL_REG_FRAMEGRAB:
        *value = 0;
        return MI_CAMERA_SUCCESS;
    case MI_GRABFRAME_TIMEOUT:
        return MI_CAMERA_ERROR;
    default:
        return unrecognized("unrecognized mode in getMode()");
    }
}
