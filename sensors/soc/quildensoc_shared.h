// The output-format decoder and zoom-window size of the two-output JPEG
// family, which the host-command and sequencer families with the same
// pipe use as well.
#pragma once

#include "devicelib/mi_sensor.h"

#include <cstdint>

// JPEG (with or without speed tags) when on; else format type 1 an RGB
// type by its index, 2 the processed 10-bit Bayer, anything else YCbCr.
mi_u32 _compute_output_format_QuildenSOC(int jpegOn, int speedTags, mi_u32 formatType, mi_u32 rgbIndex);
// The window from `first` to `last` inclusive, scaled by ratio / 2048 when
// the scaler is on, truncated. A window whose last lies before its first
// has no size: 0, never the wrapped count.
mi_u32 _computeSize_QuildenSOC(mi_u32 first, mi_u32 last, int scale, mi_u32 ratio);
