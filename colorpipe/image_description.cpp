/*
 * Builds the text that goes with a saved still or raw recording, and supplies the phase and black
 * level for raw file headers. GetImageDescription appends a sensor block, then a raw block if
 * SAVE_RAW is on, then through picture_blocks one block per enabled picture kind.
 * GetRawDescription replaces its output and describes a whole recording by its packed sizes.
 * Options are read from the pipeline through state(), so without a pipeline a still gets its
 * sensor block alone. The mosaic tests decide which files can hold a frame, and picture_blocks
 * uses them so that the text names no DNG or raw PNG for a type they refuse.
 */
#include "image_description.h"

#include "colorpipe.h"
#include "filter.h"
#include "safe_file.h"

#include "camera/value_text.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "imageproc/mipbayersite.h"
#include "imageproc/mipcontext.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

using Str = CStdStr<char>;

// A missing pipeline reads as 0, which the callers take as an option switched off or an unknown
// depth.
int state(CColorPipe *pipe, TState s)
{
    return pipe ? pipe->GetState(s) : 0;
}

Str display_name(int type)
{
    // Zeroed first, so the name is an empty string if the lookup writes nothing.
    char text[64] = {};
    mi_GetImageTypeStr(type, text);
    return Str(text);
}

// The pipeline's own working types, whose samples may be negative.
bool signed_mosaic(int type)
{
    return type == MI_BAYER_S12 || type == MI_BAYER_S24;
}

Str format_name(int type, int bits)
{
    // Bayer types are named by the depth passed in, so a signed type given 12 bits reads "Bayer
    // 12"; other types take the device library's name.
    return mi_IsBayerImageType(type) ? FormatStr("Bayer %d", bits) : display_name(type);
}

void raw_block(Str &out, _mi_camera_t *camera, CColorPipe *pipe, int type, int bits, int bytesPerPixel)
{
    out += "//  .RAW file info:\n";
    // The masks show the high byte first, with each used bit as a hex digit and each unused one as
    // x: 12-bit samples use bits B (11) down to 0. A 10-bit sensor takes the 10-bit mask whatever
    // the decompanding depth says. Any other depth leaves valid null, and the block then refers to
    // the sensor lines.
    int decomp = state(pipe, BITDEPTH_DECOMP);
    bool sensor10 = camera && camera->sensor && camera->sensor->image_type == MI_BAYER_10;
    const char *valid = nullptr;
    if (decomp == 10 || sensor10)
        valid = "xxxxxx98 76543210";
    else if (decomp == 12)
        valid = "xxxxBA98 76543210";
    else if (decomp == 14)
        valid = "xxDCBA98 76543210";
    // The order of the tests matters: signed and stereo types come before the mask, since a depth
    // of 12 would otherwise label their samples as unsigned data with four spare bits.
    if (signed_mosaic(type))
        out += FormatStr("//\tstored as      = %d bits signed %s\n//\tEndianess      = little\n", 8 * bytesPerPixel,
                         bytesPerPixel == 4 ? "int" : "short");
    else if (type == MI_BAYER_STEREO)
        out += "//\tstored as      = 16 bits unsigned short\n//\tEndianess      = little\n";
    else if (bytesPerPixel == 1 && bits == 8)
        out += FormatStr("//\tstored as      = %d bits unsigned char\n", 8);
    else if (valid)
        out += FormatStr("//\tstored as      = %d bits unsigned short\n//\tvalid data     = %s\n"
                         "//\tEndianess      = little\n",
                         8 * bytesPerPixel, valid);
    else
        out += "//\tpixel data     = (see Sensor Info)\n";
    out += "//\n";
}

// The YCbCr layout the display filter really reads: for each byte position
// the component sitting there.
Str component_order(CColorPipe *pipe)
{
    const CFilter *filter = pipe->DisplayFilter();
    if (!filter || filter->ContextKind() != MIP_CONTEXT_YCBCR)
        return {};
    // The cast holds only for a YCbCr context, so the kind test above must stay in front of it.
    // The lanes are byte positions: cbLane 0, y0Lane 1, crLane 2 and y1Lane 3 give "CbYCrY".
    const auto *c = reinterpret_cast<const mip_ycbcr_base *>(filter->m_pContext);
    Str word;
    for (unsigned char at = 0; at < 4; ++at)
        word += at == c->cbLane ? "Cb" : at == c->y0Lane ? "Y" : at == c->crLane ? "Cr" : at == c->y1Lane ? "Y" : "";
    return word;
}

void size_lines(Str &out, int width, int height)
{
    out += FormatStr("//\tWidth          = %d\n//\tHeight         = %d\n", width, height);
}

} // namespace

CStdStr<char> GetImageSubformat(_mi_camera_t *, CColorPipe *pipe, int x, int y)
{
    if (!pipe)
        return {};
    // The type comes from what the pipeline feeds its first filter, not from the type the caller
    // describes.
    int type = pipe->FilterSourceType(0);
    if (mi_IsBayerImageType(type)) {
        static const char *const kPhases[] = {"GRBG", "RGGB", "BGGR", "GBRG"};
        // The table order matches the phase bits: flipping bit 0 moves one column and bit 1 one
        // row. Phase 0 (GRBG) read from x = 1, y = 0 becomes 1 (RGGB), and from x = 0, y = 1 it
        // becomes 2 (BGGR). A phase outside 0 to 3 gives an empty word, and the caller then leaves
        // the Subformat line out.
        int phase = pipe->BayerPhaseInForce();
        return phase >= 0 && phase <= 3 ? kPhases[mip_phaseAt(phase, x, y)] : "";
    }
    switch (type) {
    case MI_YCBCR:
    case MI_YCBCR_10:
        return component_order(pipe);
    case MI_M420:
        return "YYCbCr";
    case MI_YUV420:
        return "CbYCrY";
    case MI_BAYER_STEREO:
        return "R:L";
    default:
        return {};
    }
}

bool ColorTiffIsWide(int type)
{
    return mi_IsBayerImageType(type) || type == MI_RGB48;
}

namespace {

// The blocks of the files that read the frame as its picture.
void picture_blocks(Str &out, CColorPipe *pipe, int width, int height, int type, int bits)
{
    if (state(pipe, SAVE_24BPP_BMP)) {
        out += "//  .BMP file info (24-bit windows bitmap file):\n";
        size_lines(out, width, height);
        if (state(pipe, SAVE_BMP_INFO))
            out += "//\tincludes embedded info\n";
        out += "//\n";
    }
    // Only the Bayer images these files hold are saved as DNG and raw PNG.
    const bool mosaic = RawMosaicFits(type, bits);
    if (mosaic && state(pipe, SAVE_DNG))
        out += FormatStr("//  .DNG file (%s)\n//\n", format_name(type, bits).c_str());
    if (state(pipe, SAVE_48BPP_COLOR_TIFF))
        out += ColorTiffIsWide(type) ? "//  .TIF file (RGB 48Bpp)\n//\n" : "//  .TIF file (RGB 24Bpp)\n//\n";
    if (mosaic && state(pipe, SAVE_RAW_PNG))
        out += "//  .PNG file (Raw Bayer)\n//\n";
    if (state(pipe, SAVE_PNG))
        out += "//  .PNG file (RGB 24Bpp)\n//\n";
}

} // namespace

bool RawMosaicFits(int type, int bits)
{
    // Depth alone does not decide: a signed type with 16 bits or fewer would pass that test, yet
    // its negative samples cannot be stored as unsigned ones.
    return mi_IsBayerImageType(type) && bits <= 16 && !signed_mosaic(type);
}

const char *RawMosaicMisfit(int type)
{
    // Depth is the reason left over once type and sign are ruled out, so this is meaningful only
    // after RawMosaicFits has returned false.
    if (!mi_IsBayerImageType(type))
        return "holds Bayer images only";
    return signed_mosaic(type) ? "holds no signed samples" : "holds at most 16 bits a sample";
}

void GetImageDescription(CStdStr<char> &out, _mi_camera_t *camera, CColorPipe *pipe, int width, int height, int type,
                         int bits, int bytesPerPixel, const char *, bool, _misc_regDump_ *, int frameIndex,
                         int frameCount, int x, int y, bool picture, int pictureWidth, int pictureHeight)
{
    out += FormatStr("//  Captured %s\n//\n", CurrentTimeString(nullptr).c_str());
    // frameIndex counts from 0: index 0 of 3 prints "Frame 1 of 3".
    if (frameCount > 1)
        out += FormatStr("//  Frame %d of %d frames\n", frameIndex + 1, frameCount);
    out += "//  Sensor info:\n";
    size_lines(out, width, height);
    Str name = format_name(type, bits);
    out += FormatStr("//\tImage Format   = %s\n", name.c_str());
    Str sub = GetImageSubformat(camera, pipe, x, y);
    if (!sub.empty())
        out += FormatStr("//\tSubformat      = %s\n", sub.c_str());
    out += FormatStr("//\tSensor output  = %d bits per pixel\n", bits);
    // A raw dump and a table carry no black level of their own: the image-
    // file camera takes the still's from here, as it does from a CCR header.
    if (pipe && mi_IsBayerImageType(type))
        out += FormatStr("//\tBlack level    = %d\n", GetRawFileFacts(pipe, x, y).black);
    out += "//\n";
    if (state(pipe, SAVE_RAW))
        raw_block(out, camera, pipe, type, bits, bytesPerPixel);
    // Width and height fall back to the frame's size separately, each when its picture size is 0
    // or less.
    if (picture)
        picture_blocks(out, pipe, pictureWidth > 0 ? pictureWidth : width, pictureHeight > 0 ? pictureHeight : height,
                       type, bits);
}

int CreateTxtFile(const char *path, const CStdStr<char> &text)
{
    CSafeFile f;
    if (!f.Open(path))
        return 2;
    f.Write(text.data(), text.size());
    return f.Commit();
}

RawFileFacts GetRawFileFacts(CColorPipe *pipe, int x, int y)
{
    RawFileFacts facts{0, 0};
    if (!pipe)
        return facts;
    // An unusable phase counts as 0 here, because the headers need a number; GetImageSubformat
    // prints nothing instead.
    int phase = pipe->BayerPhaseInForce();
    facts.phase = mip_phaseAt(phase >= 0 && phase <= 3 ? phase : 0, x, y);
    // A level and scale set by hand can make any black at all: the files
    // take it held to int's range.
    const double black = pipe->ActiveTrueBlack();
    // NaN is tested first because clamp would pass it through, and converting it to int is
    // undefined. The cast drops the fraction: 167.9 gives 167.
    facts.black = std::isnan(black) ? 0 : static_cast<int>(std::clamp<double>(black, INT_MIN, INT_MAX));
    return facts;
}

void GetRawDescription(CStdStr<char> &out, _mi_camera_t *camera, CColorPipe *pipe, int width, int height,
                       const char *, bool, _misc_regDump_ *, int frames, double frameRate)
{
    out = FormatStr("//  Captured %s\n\n//  Sensor info:\n", CurrentTimeString(nullptr).c_str());
    size_lines(out, width, height);
    int bits = state(pipe, BITDEPTH_DECOMP);
    int type = pipe ? pipe->GetState(INPUT_IMAGETYPE)
                    : camera && camera->sensor ? static_cast<int>(camera->sensor->image_type) : 0;
    // When the pipeline normalizes to MI_BAYER_S12, the recording is named by its bit depth
    // instead of by its input type.
    Str name = pipe && pipe->NormalizedType() == MI_BAYER_S12 ? FormatStr("Bayer %d", bits) : display_name(type);
    out += FormatStr("//\tImage Format   = %s\n//\tSensor output  = %d bits per pixel\n//  .RAW file info:\n",
                     name.c_str(), bits);
    if (bits == 10 || bits == 12 || type == MI_YCBCR_10)
        out += FormatStr("//\tStored as      = packed %d bits/pixel\n", bits);
    else
        out += FormatStr("//\tStored as      = %d bits/pixel\n", bits);
    // Each row is rounded up to whole bytes: 1281 pixels at 10 bits are 12810 bits, so 1602 bytes.
    // The widening comes before the multiplication, so large frames and long recordings do not
    // overflow int.
    long long rowBytes = (static_cast<long long>(width) * bits + 7) / 8;
    long long imageBytes = rowBytes * height;
    out += FormatStr("//\t                 %lld bytes per image row\n//\t                 %lld bytes per image\n",
                     rowBytes, imageBytes);
    // A negative frame count is printed as given but counts as 0 in the file size.
    out += FormatStr("//\tFrames         = %d\n//\tSize of file   = %lld bytes\n", frames,
                     imageBytes * std::max(frames, 0));
    if (frames > 1 && frameRate > 0)
        out += FormatStr("//\tFrame rate     = %.3f frames per second\n", frameRate);
    out += "//\n";
}
