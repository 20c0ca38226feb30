// Camera JPEG frames: every stream tool, the decoders and the JPEG filters
// on the same hostile bytes. Each must answer; none may read or write past
// a buffer.
#include "imageproc/mipjpeg.h"

#include <cstdint>
#include <vector>

namespace {

// Side of the fallback picture. Header sizes are accepted up to four times this, 256 x 256, which
// bounds the decode buffer at 262144 bytes.
constexpr unsigned kSide = 64;

// Runs the tools that look into a frame or build a new one from it. The returned arrays belong to
// the caller, and delete[] accepts the null of a tool that made nothing.
void inspect(std::vector<unsigned char> &frame)
{
    unsigned n = unsigned(frame.size()), hl = 0, dl = 0, w = 0, h = 0;
    unsigned char *header = nullptr, *data = nullptr;
    int noDHT = 0, tags = 0;
    mip_JpegLocateHeaderAndData(frame.data(), header, hl, data, dl, n, &noDHT, &tags);
    _JpegGetDimensions(frame.data(), n, w, h);
    unsigned made = 0;
    delete[] mip_InsertMjpegHuffmanTable(frame.data(), made, n);
    unsigned char *pv = nullptr;
    unsigned len = n;
    delete[] mip_JpegExtractPostview(nullptr, frame.data(), n, frame.data(), len, pv, w, h);
    delete[] pv;
    delete[] mip_JpegExtractThumbnail(frame.data(), n, w, h);
    std::vector<unsigned char> thumb(4 * 4 * 4, 90);
    // Set again so that the insertion starts from the full frame length, whatever the postview
    // call left here.
    len = n;
    delete[] mip_JpegInsertThumbnail(frame.data(), len, thumb.data(), 4, 4);
}

// Takes the frame by value, so changes made in place do not reach decode, which runs afterwards.
void edit(std::vector<unsigned char> frame)
{
    std::vector<unsigned char> out(frame.size());
    unsigned len = unsigned(frame.size());
    mip_StripSpeedTags(frame.data(), out.data(), &len);
    mip_RotateJpeg(frame.data(), out.data(), unsigned(frame.size()));
    len = unsigned(frame.size());
    mip_StripSpeedTags(frame.data(), nullptr, &len);
}

// The frame's size as its header gives it, as a camera's sizes the
// decoders' buffers; a fixed one when the header gives none or too large.
void frame_size(std::vector<unsigned char> &frame, unsigned &width, unsigned &height)
{
    width = height = 0;
    _JpegGetDimensions(frame.data(), unsigned(frame.size()), width, height);
    if (width == 0 || height == 0 || width > 4 * kSide || height > 4 * kSide)
        width = height = kSide;
}

void decode(std::vector<unsigned char> &frame)
{
    unsigned w = 0, hgt = 0;
    frame_size(frame, w, hgt);
    std::vector<unsigned char> pixels(size_t{w} * hgt * 4);
    unsigned n = unsigned(frame.size());
    // Here h is the header's length, not a height (that is hgt). When it is 0, the two calls below
    // get the whole frame as data and a null header.
    unsigned h = mip_JpegHeaderLength(frame.data(), n, nullptr);
    int cap = int(pixels.size());
    JPEGDecode32(frame.data() + h, n - h, pixels.data(), &cap, h ? frame.data() : nullptr, h);
    // The capacity is passed by address, so it is restored before the next decoder relies on it.
    cap = int(pixels.size());
    JPEGDecode32_slice(frame.data() + h, n - h, pixels.data(), &cap, h ? frame.data() : nullptr, h, 8, 3);
    JPEGDecode32_parallel(frame.data() + h, n - h, pixels.data(), frame.data(), h, w, hgt);
    for (mi_image_types type : {MI_JPEG, MI_JPEG_ROT}) {
        // A fresh copy for each type, so that one filter run cannot change the input of the next
        // type.
        std::vector<unsigned char> copy = frame;
        mi_imageFormat_t in{type, int(w), int(hgt), int(w)}, out{MI_RGB32, int(w), int(hgt), 0};
        mip_context *ctx = nullptr;
        if (Init_JpegContext(&ctx))
            return;
        // The image format carries only picture sizes, so the byte length of the compressed frame
        // has to reach the filters through the context.
        reinterpret_cast<mip_jpeg_context *>(ctx)->frameSize = n;
        JPEG_rgb32(ctx, &in, copy.data(), &out, pixels.data());
        out = {MI_RGB32, int(w), int(hgt), 0};
        JPEG_SpeedTags_rgb32(ctx, &in, copy.data(), &out, pixels.data());
        Free_JpegContext(ctx);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Inputs above 1 MiB are skipped, which bounds the time and memory of a single run.
    if (size > (1u << 20))
        return 0;
    std::vector<unsigned char> frame(data, data + size);
    inspect(frame);
    edit(frame);
    decode(frame);
    return 0;
}
