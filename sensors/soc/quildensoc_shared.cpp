/*
 * Turns values the caller has already read into an output image type or a scaled window size,
 * touching neither camera nor record.
 */
#include "quildensoc_shared.h"

#include "sensorlib/misc_regcontrol.h"

#include "devicelib/mi_imagetypes.h"

#include <algorithm>

mi_u32 _compute_output_format_QuildenSOC(int jpegOn, int speedTags, mi_u32 formatType, mi_u32 rgbIndex)
{
    if (jpegOn)
        return speedTags ? MI_JPEG_SPEEDTAGS : MI_JPEG;
    if (formatType == 1)
        return static_cast<mi_u32>(get_rgb_format(static_cast<int>(rgbIndex)));
    return formatType == 2 ? MI_BAYER_10 : MI_YCBCR;
}

mi_u32 _computeSize_QuildenSOC(mi_u32 first, mi_u32 last, int scale, mi_u32 ratio)
{
    // Counted in 64 bits: 0 to 0xFFFFFFFF is 4294967296 pixels, which would wrap to 0 in 32.
    const int64_t count = int64_t{last} - first + 1;
    if (count <= 0)
        return 0;
    // For 100 to 739 at ratio 1024, 640 * 1024 / 2048 gives 320; without the scaler it stays 640.
    const int64_t size = count * (scale ? int64_t{ratio} : 2048) / 2048;
    return static_cast<mi_u32>(std::min<int64_t>(size, UINT32_MAX));
}
