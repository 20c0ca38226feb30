// Output-format readers: the luma range, CCP format, embedded data lines and
// JPEG speed tags.
#include "misc_clock.h"

#include "misc_geometry.h"
#include "misc_parts.h"

#include "devicelib/mi_reglookup.h"

#include <cstdio>

namespace {

// Each range packs the upper limit in the high byte and the lower limit in the low byte: 0xEB10 is
// 235 * 256 + 16.
constexpr int kFullRange = 0xFF00;   // 0 to 255
constexpr int kVideoRange = 0xEB10;  // 16 to 235
constexpr int kLegacyRange = 0xF010; // 16 to 240

// The co-processors name the output-format register of each context.
int context_format_clip(_mi_camera_t *cam, mi_u32 part)
{
    // Which register applies depends on the part: 71 uses the snapshot one for any nonzero
    // context, 103 and 111 pick by number, and otherwise the preview one stays.
    mi_u32 context = misc_readOr0(cam, "CTRL:CNTX");
    const char *reg = "PREVIEW_OUT_FMT";
    if (part == 71 && context != 0)
        reg = "SNAPSHOT_OUT_FMT";
    if (part == 103 || part == 111) {
        static const char *const byContext[] = {"PREVIEW_OUT_FMT", "SNAPSHOT_OUT_FMT", "VIDEO_OUT_FMT"};
        // byContext has three entries, so a higher context must leave before the lookup.
        if (context > 2)
            return kFullRange;
        reg = byContext[context];
    }
    char name[64];
    snprintf(name, sizeof name, "%s:FT", reg);
    return misc_readOr0(cam, name) == 3 ? kVideoRange : kFullRange;
}

_mi_reg_data_t *first_register(_mi_camera_t *camera, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (camera && mi_ExistsRegister(camera, name))
            return mi_FindRegister(camera, name);
    return nullptr;
}

} // namespace

// A clipping register wins over the YUV control bits and its value is returned as read. *select601
// becomes 1 only on the YUV path with a zero coefficient field; each earlier return leaves it 0.
int misc_getLumaClip(_mi_camera_t *camera, int *select601)
{
    if (select601)
        *select601 = 0;
    if (!camera)
        return kLegacyRange;
    mi_u32 part = misc_partId(camera);
    if (misc_partIn(part, {71, 103, 110, 111}))
        return context_format_clip(camera, part);
    if (misc_has(camera, "CLIPPING_LIM_OUT_LUMA"))
        return static_cast<int>(misc_readOr0(camera, "CLIPPING_LIM_OUT_LUMA"));
    if (!misc_has(camera, "YUV_YCBCR_CONTROL"))
        return kLegacyRange;
    // If FM_NORMALIZE exists, it and SELECT_601 are read in place of MULT_Y_UV and COEFF_CONTROL.
    bool normalise = misc_has(camera, "YUV_YCBCR_CONTROL:FM_NORMALIZE");
    mi_u32 coefficients =
        misc_readOr0(camera, normalise ? "YUV_YCBCR_CONTROL:SELECT_601" : "YUV_YCBCR_CONTROL:COEFF_CONTROL");
    if (select601)
        *select601 = coefficients == 0 ? 1 : 0;
    bool video = misc_readOr0(camera, normalise ? "YUV_YCBCR_CONTROL:FM_NORMALIZE" : "YUV_YCBCR_CONTROL:MULT_Y_UV");
    return video ? kVideoRange : kFullRange;
}

_mi_reg_data_t *misc_getLumaClipName(_mi_camera_t *camera)
{
    // For parts whose range does not depend on a context, this order matches the preference in
    // misc_getLumaClip.
    return first_register(camera, {"CLIPPING_LIM_OUT_LUMA", "YUV_YCBCR_CONTROL"});
}

mi_u32 misc_getCcpDataFormat(_mi_camera_t *camera)
{
    return camera ? misc_readOr0(camera, "CCP_DATA_FORMAT") : 0;
}

// Part-specific bits are tried first, then the two named bitfields, and bit 8 of RESERVED_MFR_3064
// only when both are absent. A listed part without its register falls through to the general
// tests.
int misc_getEmbeddedData(_mi_camera_t *camera)
{
    if (!camera)
        return 0;
    mi_u32 part = misc_partId(camera);
    if (part == 61 && misc_has(camera, "PARALLEL_BUS_CTRL"))
        return (misc_readOr0(camera, "PARALLEL_BUS_CTRL") >> 15) & 1;
    if ((part == 68 || part == 76) && misc_has(camera, "OUTPUT_FORMAT_TEST:FM_DEBUG_DATA_ENABLE"))
        return misc_readOr0(camera, "OUTPUT_FORMAT_TEST:FM_DEBUG_DATA_ENABLE") != 0;
    if (part == 72 && misc_has(camera, "TX_CONTROL"))
        return (misc_readOr0(camera, "TX_CONTROL") >> 15) & 1;
    for (const char *name : {"SMIA_TEST:EMBEDDED_DATA", "EMBEDDED_DATA_CTRL:EMBEDDED_DATA"})
        if (misc_has(camera, name))
            return misc_readOr0(camera, name) != 0;
    return (misc_readOr0(camera, "RESERVED_MFR_3064") >> 8) & 1;
}

int misc_hasSpeedTags(_mi_camera_t *camera)
{
    return misc_partIn(misc_partId(camera), {55, 56, 62, 68, 71, 76, 103, 110, 111}) ? 1 : 0;
}
