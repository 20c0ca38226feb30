/*
 * Turns a frame that is a PNG stream into plain pixels. The picture size in the stream is checked
 * against the frame's before anything is decoded, then the image type picks a 32-bit colour or a
 * mosaic decode. Only the colour path changes the caller's type.
 */
#include "png_frame.h"

#include "devicelib/mi_imagetypes.h"
#include "imageproc/mippng.h"

namespace {

// The mosaic types the grey decode gives their samples for: bytes for 8
// bits, little-endian words shifted to the type's depth for the rest.
bool grey_decodes_to(int type)
{
    switch (type) {
    case MI_BAYER_8:
    case MI_BAYER_10:
    case MI_BAYER_10_IHDR:
    case MI_BAYER_12:
    case MI_BAYER_12_HDR:
    case MI_BAYER_14:
    case MI_BAYER_14_HDR:
    case MI_BAYER_16:
        return true;
    default:
        return false;
    }
}

} // namespace

PngFrame DecodePngFrame(const unsigned char *frame, size_t bytes, int &type, int width, int height,
                        std::vector<unsigned char> &pixels)
{
    unsigned w = 0, h = 0;
    if (!frame || !mm_PngImageSize(frame, bytes, w, h))
        return PngFrame::None;
    // The signs are tested first, since a negative side cast to unsigned could match a huge w or
    // h.
    if (width <= 0 || height <= 0 || w != unsigned(width) || h != unsigned(height))
        return PngFrame::OtherSize;
    const size_t count = size_t(width) * size_t(height);
    void *png = const_cast<unsigned char *>(frame);
    if (type == MI_PNG || type == MI_RGB32) {
        pixels.assign(4 * count, 0);
        if (mm_ConvertPngRgb32(frame, bytes, pixels.data(), width, height) != 0)
            return PngFrame::Undecodable;
        // Set only after success, so a failed decode leaves the caller's type as it was, though
        // pixels is already resized.
        type = MI_RGB32;
        return PngFrame::Decoded;
    }
    if (!grey_decodes_to(type))
        return PngFrame::Undecodable;
    // A 4 x 2 mosaic takes 8 bytes as MI_BAYER_8 and 16 as the other types let through.
    pixels.assign((type == MI_BAYER_8 ? 1 : 2) * count, 0);
    if (mm_ConvertPngBayer(png, pixels.data(), width, height, static_cast<mi_image_types>(type), bytes) != 0)
        return PngFrame::Undecodable;
    return PngFrame::Decoded;
}
