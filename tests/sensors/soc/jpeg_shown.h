// A rebuilt frame as the live view shows it: through the JPEG filter to
// RGB32, every pixel as the library itself decodes the stream the frame
// was made from.
#pragma once

#include "jpeg_fixture.h"

#include "devicelib/mi_imagetypes.h"
#include "imageproc/mipcontext.h"
#include "imageproc/mipjpeg.h"

#include <gtest/gtest.h>

// Blue, green and red of every pixel equal (the pad byte is the filter's own).
inline ::testing::AssertionResult SameColours(const Bytes &pixels, const Bytes &expected)
{
    if (pixels.size() != expected.size())
        return ::testing::AssertionFailure() << pixels.size() / 4 << " pixels, not " << expected.size() / 4;
    for (size_t i = 0; i < pixels.size(); i += 4)
        if (pixels[i] != expected[i] || pixels[i + 1] != expected[i + 1] || pixels[i + 2] != expected[i + 2])
            return ::testing::AssertionFailure() << "pixel " << i / 4;
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult ShownAsTheLibraryDecodes(const unsigned char *frame, int length, int width,
                                                             int height, const Bytes &jpeg)
{
    mip_context *ctx = nullptr;
    if (Init_JpegContext(&ctx) != 0)
        return ::testing::AssertionFailure() << "no JPEG context";
    reinterpret_cast<mip_jpeg_context *>(ctx)->frameSize = static_cast<unsigned>(length);
    mi_imageFormat_t in{MI_JPEG, width, height, width * 2};
    mi_imageFormat_t out{MI_RGB32, width, height, width * 4};
    Bytes pixels(static_cast<size_t>(width) * height * 4);
    const int answer = JPEG_rgb32(ctx, &in, const_cast<unsigned char *>(frame), &out, pixels.data());
    Free_JpegContext(ctx);
    if (answer != 0)
        return ::testing::AssertionFailure() << "the filter answered " << answer;
    return SameColours(pixels, referenceBgr0(jpeg));
}
