// The filter wrapper over every row of the filter tables: the first bytes
// pick the input and output types, the colour-filter kind, the row, the
// size, the quadrant mask, an active area and the demosaic settings; the
// rest is the frame. Source and destination are exactly as long as their
// rows, so a row that reads or writes past its frame is caught.
#include "colorpipe/filter.h"
#include "imageproc/mipcontext.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct Bytes {
    const uint8_t *p;
    size_t n;
    uint8_t next() { return n ? (--n, *p++) : 0; }
};

using Block = std::unique_ptr<unsigned char, decltype(&std::free)>;

// A 16-byte aligned block of exactly `size` bytes (rows are multiples of 16).
Block block(size_t size)
{
    return Block(static_cast<unsigned char *>(std::aligned_alloc(16, std::max<size_t>(16, (size + 15) & ~size_t(15)))),
                 &std::free);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes in{data, size};
    const auto inType = static_cast<mi_image_types>(in.next() % MI_NUM_IMAGE_TYPES);
    const auto outType = in.next() & 1 ? MI_RGB48 : MI_RGB32;
    const int cfa = in.next() % 7;
    const int index = in.next();
    const int width = 1 + (in.next() | (in.next() & 1) << 8);
    const int height = 1 + in.next() % 96;
    const int quadrants = in.next();
    const uint8_t settings = in.next();
    int area[4] = {};
    if (settings & 0x80)
        for (int &a : area)
            a = in.next() | (in.next() & 1) << 8;

    CFilter f(index, inType, outType, width, height, cfa, nullptr, nullptr);
    f.m_nQuadrants = quadrants & 0xF;
    f.setActiveArea(area);
    if (f.ContextKind() == MIP_CONTEXT_IP)
        UpdateImageProcessing(f.m_pContext, in.next(), settings & 3, cfa);
    if (f.ContextKind() == MIP_CONTEXT_IP) {
        auto *ip = reinterpret_cast<mip_ip_context *>(f.m_pContext);
        ip->apertureEnable = settings >> 2 & 1;
        ip->apertureAmount = int8_t(in.next());
        ip->blackKillEnable = settings >> 3 & 1;
        ip->clearWindowMode = settings >> 4 & 3;
    }
    // The pipeline's frames hold every pixel whole, also where the row length
    // of the type is shorter (the 32-bit working format).
    const size_t inRow = size_t(std::max(CFilter::StrideFromType(inType, width),
                                         CFilter::BytesPerPixelFromType(inType) * width));
    const size_t inBytes = inRow * size_t(height);
    const size_t outBytes = size_t(CFilter::StrideFromType(outType, width)) * size_t(height);
    Block src = block(inBytes), dst = block(outBytes);
    if (!src || !dst)
        return 0;
    const size_t have = std::min(inBytes, in.n);
    std::memcpy(src.get(), in.p, have);
    std::memset(src.get() + have, 0, inBytes - have);
    f.Use(src.get(), dst.get());
    return 0;
}
