#include "mipalloc.h"
#include "mipconvert.h"
#include "mipconvert_p.h"

#include <cmath>

namespace {

// Products above hi or below lo are limited; the rest truncate toward zero.
template <typename T> void applyGain(T *img, int width, int height, int align, double gain, double lo, double hi)
{
    if (!img || width <= 0 || height <= 0 || width > mip::kMaxFrameSide || height > mip::kMaxFrameSide)
        return;
    int pitch = (width + align - 1) & ~(align - 1);
    // a gain that is not a number changes nothing rather than scrambling the frame
    if (!(gain >= 1.01) || !std::isfinite(gain))
        return;
    for (int y = 0; y < height; ++y) {
        T *row = img + ptrdiff_t(y) * pitch;
        for (int x = 0; x < width; ++x)
            row[x] = T(std::trunc(std::clamp(gain * row[x], lo, hi)));
    }
}

} // namespace

int mm_SoftwareGainS12(short *img, short * /*out*/, int width, int height, double gain)
{
    applyGain(img, width, height, 8, gain, -175.0, 4095.0);
    return 0;
}

int mm_SoftwareGainS24(int *img, int * /*out*/, int width, int height, double gain)
{
    applyGain(img, width, height, 4, gain, -175.0, 16777215.0);
    return 0;
}
