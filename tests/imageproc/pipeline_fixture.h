// A demosaic context and frame formats as the filter wrapper would set them up.
#pragma once

#include "imageproc/mipalloc.h"
#include "imageproc/mipbayer16.h"

#include <cstdint>
#include <vector>

struct Pipe {
    mip_ip_context ctx{};
    mi_imageFormat_t in{};
    mi_imageFormat_t out{};

    Pipe(int width, int height, int stride, mi_image_types outType = MI_RGB48)
    {
        ctx.kind = MIP_CONTEXT_IP;
        ctx.format = &in;
        ctx.apertureAmount = 4;
        ctx.cfa = 1;
        ctx.blackKill[0] = 240;
        ctx.blackKill[1] = 160;
        ctx.blackKill[2] = 80;
        in = {MI_BAYER_S12, width, height, stride * 2};
        int bpp = outType == MI_RGB48 ? 6 : 4;
        out = {outType, width, height, width * bpp};
    }
    ~Pipe()
    {
        mm_free(ctx.preGainBuffer);
        mm_free(ctx.clearWorkBuffer);
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    std::vector<unsigned char> outputBuffer() const
    {
        return std::vector<unsigned char>(size_t(out.bytesPerRow) * size_t(out.height), 0xEE);
    }
    int run(int method, const std::vector<short> &src, std::vector<unsigned char> &dst)
    {
        return InterpolationGenericS12(reinterpret_cast<mip_context *>(&ctx), &in, const_cast<short *>(src.data()),
                                       &out, dst.data(), method);
    }
    // One 16-bit output channel (0 red, 1 green, 2 blue) of a 48-bit frame.
    int at48(const std::vector<unsigned char> &dst, int x, int y, int channel) const
    {
        const unsigned char *p = dst.data() + y * out.bytesPerRow + (3 * x + channel) * 2;
        return p[0] | p[1] << 8;
    }
};

// The 48-bit output of a sample without colour correction or table.
inline int expected48(int v)
{
    int c = v < 0 ? 0 : v > 4095 ? 4095 : v;
    return (c << 4) | (c >> 8);
}
