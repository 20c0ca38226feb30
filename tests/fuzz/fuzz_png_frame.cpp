// A PNG camera's frame decoded as a still and the view decode it: the first
// byte picks the image type it is asked as, the second whether the frame's
// size is the PNG's own (even) or the next two bytes' (odd); the rest is
// the frame.
#include "colorpipe/png_frame.h"
#include "devicelib/mi_imagetypes.h"
#include "imageproc/mippng.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Larger pictures are real files' business, not the fuzzer's.
constexpr unsigned long long kMaxPixels = 4u << 20;

const int kTypes[] = {MI_PNG,      MI_RGB32,       MI_BAYER_8, MI_BAYER_10,     MI_BAYER_10_IHDR, MI_BAYER_12,
                      MI_BAYER_12_HDR, MI_BAYER_14, MI_BAYER_14_HDR, MI_BAYER_16, MI_YCBCR};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    int type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const bool ownSize = data[1] % 2 == 0;
    int width = data[2] % 64, height = data[3] % 64;
    data += 4;
    size -= 4;
    unsigned w = 0, h = 0;
    if (ownSize && mm_PngImageSize(data, size, w, h)) {
        if (static_cast<unsigned long long>(w) * h > kMaxPixels)
            return 0;
        width = static_cast<int>(w);
        height = static_cast<int>(h);
    }
    std::vector<unsigned char> pixels;
    DecodePngFrame(data, size, type, width, height, pixels);
    return 0;
}
