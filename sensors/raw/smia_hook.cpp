// The register-write hook engine of the SMIA-style families and the handlers
// they share. Every handler follows one idiom: change test, validation,
// geometry, return at once when test-only, then push and refresh facts.
#include "smia_kernel.h"

#include "sensorlib/misc_helpers.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_shared.h"

#include <cstring>
#include <iterator>

namespace {

constexpr unsigned kStops = 0x2, kStarts = 0x4, kInvalid = 0x10, kRange = 0x20, kClock = 0x80;

// Registers the descriptions carry twice, the second name with a trailing
// underscore; writing the twin leaves the first name's cached value stale.
const char *const kTwins[] = {
    "X_ODD_INC_",
    "Y_ODD_INC_",
    "X_ADDR_START_",
    "X_ADDR_END_",
    "Y_ADDR_START_",
    "Y_ADDR_END_",
    "FRAME_LENGTH_LINES_",
    "LINE_LENGTH_PCK_",
    "DATA_PEDESTAL_",
    "COARSE_INTEGRATION_TIME_",
    "FINE_INTEGRATION_TIME_",
    "MASK_CORRUPTED_FRAMES_",
    "ANALOGUE_GAIN_CODE_GREENR_",
    "ANALOGUE_GAIN_CODE_RED_",
    "ANALOGUE_GAIN_CODE_BLUE_",
    "ANALOGUE_GAIN_CODE_GREENB_",
    "DIGITAL_GAIN_GREENR_",
    "DIGITAL_GAIN_RED_",
    "DIGITAL_GAIN_BLUE_",
    "DIGITAL_GAIN_GREENB_",
};

// Cache coherence every SMIA-style family keeps; families add their own.
const smia_alias_t kAliases[] = {
    {"RESET_REGISTER", {"GROUPED_PARAMETER_HOLD", "MODE_SELECT", "MODE_SELECT_"}},
    {"MODE_SELECT", {"RESET_REGISTER", "MODE_SELECT_"}},
    {"MODE_SELECT_", {"RESET_REGISTER", "MODE_SELECT"}},
    {"IMAGE_ORIENTATION", {"PIXEL_ORDER", "READ_MODE"}},
    {"IMAGE_ORIENTATION_", {"IMAGE_ORIENTATION", "PIXEL_ORDER", "READ_MODE"}},
    {"READ_MODE", {"PIXEL_ORDER", "IMAGE_ORIENTATION", "X_ODD_INC", "Y_ODD_INC"}},
    {"GROUPED_PARAMETER_HOLD_", {"RESET_REGISTER", "GROUPED_PARAMETER_HOLD"}},
    {"GREEN1_GAIN", {"ANALOGUE_GAIN_CODE_GREENR", "DIGITAL_GAIN_GREENR"}},
    {"RED_GAIN", {"ANALOGUE_GAIN_CODE_RED", "DIGITAL_GAIN_RED"}},
    {"BLUE_GAIN", {"ANALOGUE_GAIN_CODE_BLUE", "DIGITAL_GAIN_BLUE"}},
    {"GREEN2_GAIN", {"ANALOGUE_GAIN_CODE_GREENB", "DIGITAL_GAIN_GREENB"}},
};

// Handlers whose rule is the same in every family, after the family's own.
const smia_handler_row_t kHandlers[] = {
    {"MODE_SELECT", smia_modeSelect},   {"MODE_SELECT_", smia_modeSelect},
    {"X_ADDR_START", smia_xAddress},    {"X_ADDR_START_", smia_xAddress},
    {"X_ADDR_END", smia_xAddress},      {"X_ADDR_END_", smia_xAddress},
    {"X_ODD_INC", smia_oddIncrement},   {"X_ODD_INC_", smia_oddIncrement},
    {"Y_ADDR_START", smia_yAddress},    {"Y_ADDR_START_", smia_yAddress},
    {"Y_ADDR_END", smia_yAddress},      {"Y_ADDR_END_", smia_yAddress},
    {"Y_ODD_INC", smia_oddIncrement},   {"Y_ODD_INC_", smia_oddIncrement},
    {"SCALING_MODE", smia_scaling},     {"SCALE_M", smia_scaling},
    {"READ_MODE", smia_readMode},       {"DATAPATH_SELECT", smia_datapath},
    {"PLL_MULTIPLIER", smia_pll},       {"PRE_PLL_CLK_DIV", smia_pll},
    {"DATA_PEDESTAL", smia_colourHook}, {"IMAGE_ORIENTATION", smia_colourHook},
};

// A name the sensor lacks has no cache entry to mark.
void mark_stale(_mi_camera_t *cam, const char *name)
{
    if (mi_ExistsRegister(cam, name))
        mi_InvalidateRegCacheRegName(cam, name);
}

void mark_rows(const smia_write_t &w, const smia_alias_t *rows, int count)
{
    for (int i = 0; i < count; ++i) {
        if (osal_stricmp(rows[i].written, w.reg->unique_desc) != 0)
            continue;
        for (const char *stale : rows[i].stale)
            if (stale)
                mark_stale(w.camera, stale);
    }
}

smia_handler_fn find_handler(const smia_handler_row_t *rows, int count, const char *name)
{
    for (int i = 0; i < count; ++i)
        if (osal_stricmp(rows[i].name, name) == 0)
            return rows[i].handler;
    return nullptr;
}

void invalidate_aliases(const smia_write_t &w)
{
    mark_rows(w, kAliases, static_cast<int>(std::size(kAliases)));
    mark_rows(w, w.family->aliases, w.family->aliasCount);
    smia_markTwin(w);
}

bool value_changed(const smia_write_t &w)
{
    return w.oldValue != w.newValue;
}

unsigned address_limit(const smia_write_t &w, const char *limit)
{
    if (!mi_ExistsRegister(w.camera, limit))
        return 0;
    return _getRegDefault(w.camera, limit) < w.newValue ? kRange : 0;
}

unsigned address(const smia_write_t &w, const char *limit)
{
    if (!value_changed(w))
        return 0;
    return address_limit(w, limit) | smia_geometryAndPush(w);
}

} // namespace

unsigned smia_regControl(const smia_family_t &family, _mi_sensorControl_t *record, _mi_reg_data_t *reg, mi_u32 oldValue,
                         mi_u32 newValue, mi_u32 mask, int testOnly)
{
    if (!record || !record->camera || !record->camera->sensor || !reg)
        return 0;
    smia_write_t w{record, record->camera, reg, oldValue, newValue, mask, testOnly, &family};
    if (!testOnly)
        invalidate_aliases(w);
    smia_handler_fn handler = find_handler(family.handlers, family.handlerCount, reg->unique_desc);
    if (!handler)
        handler = find_handler(kHandlers, static_cast<int>(std::size(kHandlers)), reg->unique_desc);
    return handler ? handler(w) : 0;
}

void smia_markTwin(const smia_write_t &w)
{
    for (const char *twin : kTwins) {
        if (osal_stricmp(twin, w.reg->unique_desc) != 0)
            continue;
        char plain[MISC_NAME_SIZE];
        snprintf(plain, sizeof plain, "%.*s", static_cast<int>(strlen(twin) - 1), twin);
        mark_stale(w.camera, plain);
    }
}

void smia_markStale(const smia_write_t &w, const smia_alias_t *rows, int count)
{
    mark_rows(w, rows, count);
}

bool smia_resetRequested(const smia_write_t &w, unsigned *answer)
{
    const mi_u32 v = w.newValue & w.mask;
    *answer = v == 0 ? 0 : kRange;
    return v == 1;
}

unsigned smia_geometryAndPush(const smia_write_t &w)
{
    smia_size_t size = smia_dimensions(w);
    if (!w.testOnly)
        smia_push(w, size);
    return size.flags;
}

unsigned smia_modeSelect(const smia_write_t &w)
{
    mi_u32 v = w.newValue & w.mask;
    return v == 0 ? kStops : v == 1 ? kStarts : kRange;
}

unsigned smia_xAddress(const smia_write_t &w)
{
    return address(w, "X_ADDR_MAX");
}

unsigned smia_yAddress(const smia_write_t &w)
{
    return address(w, "Y_ADDR_MAX");
}

unsigned smia_oddIncrement(const smia_write_t &w)
{
    if (!value_changed(w))
        return 0;
    unsigned flags = (w.newValue & 1) && w.newValue < 8 ? 0 : kRange;
    flags |= smia_geometryAndPush(w);
    if (!w.testOnly)
        smia_setContext(w);
    return flags;
}

unsigned smia_scaling(const smia_write_t &w)
{
    if (!value_changed(w))
        return 0;
    unsigned flags = 0;
    if (smia_writes(w, "SCALING") && w.newValue > 2)
        flags = kRange;
    if (smia_writes(w, "SCALE_M") && (w.newValue < 16 || w.newValue > 128))
        flags = kRange;
    return flags | smia_geometryAndPush(w);
}

unsigned smia_readMode(const smia_write_t &w)
{
    unsigned flags = smia_geometryAndPush(w);
    if (!w.testOnly)
        smia_setContext(w);
    return flags;
}

unsigned smia_datapath(const smia_write_t &w)
{
    if (!smia_changed(w, smia_fieldMask(w, "MUX_SELECT")))
        return 0;
    unsigned flags = smia_geometryAndPush(w);
    return smia_read(w.camera, "MODE_SELECT") ? flags | kInvalid : flags;
}

unsigned smia_pll(const smia_write_t &w)
{
    if (!value_changed(w))
        return 0;
    return smia_read(w.camera, "SMIA_TEST:PLL_BYPASS") ? 0 : kClock;
}

unsigned smia_colourHook(const smia_write_t &w)
{
    if (w.testOnly)
        return 0;
    w.family->colourFacts(w.record);
    if (osal_stricmp(w.reg->unique_desc, "CCP_DATA_FORMAT") == 0)
        w.family->rxFacts(w.record);
    return 0;
}

unsigned smia_rxHook(const smia_write_t &w)
{
    if (!w.testOnly)
        w.family->rxFacts(w.record);
    return 0;
}

unsigned smia_testRegister(const smia_write_t &w, mi_u32 embeddedBits, mi_u32 pllBits)
{
    unsigned flags = smia_changed(w, pllBits) ? kClock : 0;
    if (!smia_changed(w, embeddedBits))
        return flags;
    flags |= smia_geometryAndPush(w);
    if (!w.testOnly) {
        mi_updateShared(w.record->embedded_data_on, (w.newValue & 0x100) ? 1 : 0);
        w.family->rxFacts(w.record);
    }
    return flags;
}

unsigned smia_darkControl(const smia_write_t &w, mi_u32 bits)
{
    unsigned flags = smia_changed(w, bits) ? smia_geometryAndPush(w) : 0;
    if (!w.testOnly)
        w.family->colourFacts(w.record);
    return flags;
}

unsigned smia_holdRelease(const smia_write_t &w, bool refreshFacts)
{
    if (w.oldValue == 0 || w.newValue != 0)
        return 0;
    return smia_applyHeld(w, refreshFacts);
}

unsigned smia_applyHeld(const smia_write_t &w, bool refreshFacts)
{
    unsigned flags = smia_geometryAndPush(w);
    if (w.testOnly)
        return flags;
    if (refreshFacts) {
        w.family->colourFacts(w.record);
        w.family->rxFacts(w.record);
    }
    smia_setContext(w);
    return flags;
}

unsigned smia_reload(const smia_write_t &w, bool refreshRx)
{
    constexpr unsigned kReset = 0x43;
    if (w.testOnly)
        return kReset;
    smia_push(w, smia_dimensions(smia_fromRegisters(w)));
    if (w.family->imageType)
        w.family->imageType(w.camera);
    w.family->colourFacts(w.record);
    if (refreshRx)
        w.family->rxFacts(w.record);
    smia_setContext(w);
    return kReset;
}
