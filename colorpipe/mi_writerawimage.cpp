#include "mi_writerawimage.h"

#include "colorpipe.h"
#include "dng_file.h"
#include "dng_metadata.h"
#include "image_description.h"
#include "image_writers.h"
#include "png_frame.h"
#include "raw_formats.h"
#include "snap_naming.h"

#include "camera/image_types.h"
#include "camera/path_utils.h"
#include "camera/std_string.h"
#include "devicelib/mi_ascii.h"
#include "devicelib/mi_imagetypes.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Str = CStdStr<char>;

bool ext_is(const Str &ext, const char *what)
{
    return osal_stricmp(ext.c_str(), what) == 0;
}

Str unquoted(const char *name)
{
    Str path(name ? name : "");
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    return path;
}

int bayer_type_of_depth(int bits)
{
    return bits <= 8    ? MI_BAYER_8
           : bits <= 10 ? MI_BAYER_10
           : bits <= 12 ? MI_BAYER_12
           : bits <= 14 ? MI_BAYER_14
           : bits <= 16 ? MI_BAYER_16
                        : MI_BAYER_20;
}

// The frame as the sensor delivered it. The files store this, never the
// pipeline's working type: a 10-bit mosaic is saved as 10 bits.
struct Picture {
    int type = MI_UNKNOWN_IMAGE_TYPE;
    int width = 0, height = 0, bits = 0, bytes = 0; // bytes per pixel
    const unsigned char *pixels = nullptr;
    unsigned size = 0; // bytes of the packed picture
    std::vector<unsigned char> packed;
};

// Type, depth and size of the frame; the type is the caller's, else the
// pipeline's input type, else the Bayer type of the depth given.
Picture describe(int type, CColorPipe *pipe, int width, int height, int bits)
{
    Picture p;
    if (type == MI_UNKNOWN_IMAGE_TYPE && pipe)
        type = pipe->GetState(INPUT_IMAGETYPE);
    if (type == MI_UNKNOWN_IMAGE_TYPE)
        type = bayer_type_of_depth(bits);
    p.type = type;
    p.width = width;
    p.height = height;
    unsigned tableBits = 0, tableBytes = 0;
    if (ImageTypePixelBits(type, &tableBits, &tableBytes) && tableBits && tableBytes) {
        p.bits = static_cast<int>(tableBits);
        p.bytes = static_cast<int>(tableBytes);
    } else {
        p.bits = bits;
        p.bytes = bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
    }
    return p;
}

// The picture's rows without padding; false when the frame holds fewer
// bytes than its picture, which no structured format may be read past.
bool locate_rows(Picture &p, const unsigned char *frame, unsigned bytes, int rowBytes)
{
    if (p.width <= 0 || p.height <= 0)
        return false;
    const size_t row = static_cast<size_t>(p.width) * static_cast<size_t>(p.bytes);
    const bool stream = mi_IsJpegImageType(p.type) != 0;
    if (p.type == MI_YUV420 || p.type == MI_M420) {
        p.size = static_cast<unsigned>(Yuv420ImageSize(p.width, p.height));
        p.pixels = frame;
        return p.size > 0 && p.size <= bytes;
    }
    // A row length below the packed one counts the pixel's bytes otherwise
    // than the type does: the rows are taken as packed.
    const size_t stride = !stream && rowBytes > 0 && static_cast<size_t>(rowBytes) > row ? rowBytes : row;
    const unsigned long long need = static_cast<unsigned long long>(p.height - 1) * stride + row;
    if (need > bytes || row * p.height > 0xFFFFFFFFull)
        return false;
    p.size = static_cast<unsigned>(row * p.height);
    p.pixels = frame;
    if (stride == row)
        return true;
    p.packed.resize(p.size);
    for (int y = 0; y < p.height; ++y)
        memcpy(p.packed.data() + y * row, frame + y * stride, row);
    p.pixels = p.packed.data();
    return true;
}

} // namespace

namespace {

// Names readers take for an image format this writer does not write: the
// raw frame under one would be a file that is not what its name says.
const char *const kImageFormatNames[] = {"bmp", "dib", "tif", "tiff", "gif",  "webp", "jpg",  "jpeg", "jpe", "jfif",
                                         "jp2", "j2k", "jpx", "jxl",  "heic", "heif", "avif", "pbm",  "pgm", "ppm",
                                         "pnm", "pam", "tga", "ico",  "pcx",  "exr",  "hdr",  "psd",  "svg", "xpm",
                                         "xbm", "cr2", "nef", "arw",  "orf",  "rw2",  "raf",  "pef",  "srw"};
const char *const kJpegNames[] = {"jpg", "jpeg", "jpe", "jfif"};

template <size_t N> bool listed(const char *const (&names)[N], const Str &ext)
{
    for (const char *n : names)
        if (ext_is(ext, n))
            return true;
    return false;
}

// The type a frame's files hold: a PNG frame's colour pixels.
int stored_type(int type)
{
    return type == MI_PNG ? MI_RGB32 : type;
}

} // namespace

bool NamesUnwrittenImageFormat(const char *name, int type)
{
    Str ext = GetFileExtentionOnlyFromPath(unquoted(name).c_str());
    // A camera's JPEG stream is a JPEG file already.
    if (mi_IsJpegImageType(type) && listed(kJpegNames, ext))
        return false;
    return listed(kImageFormatNames, ext);
}

std::string WrittenImageFormats(int type)
{
    type = stored_type(type);
    std::vector<const char *> formats = {"RAW", "TXT", "TAB", "ITX"};
    int mosaicBits = 0, mosaicBytes = 0;
    if (MosaicSampleFormat(type, mosaicBits, mosaicBytes))
        formats.insert(formats.end(), {"CCR", "DXR"});
    unsigned bits = 0;
    if (ImageTypePixelBits(type, &bits, nullptr) && RawMosaicFits(type, static_cast<int>(bits)))
        formats.insert(formats.end(), {"PNG", "DNG"});
    if (mi_IsJpegImageType(type))
        formats.push_back("JPG");
    std::string text;
    for (size_t i = 0; i < formats.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == formats.size() ? " and " : ", ") + formats[i];
    return text;
}

int mi_WriteRawImage(const char *name, const unsigned char *frame, unsigned bytes, int width, int height, int bits,
                     int rowBytes, int mode, CColorPipe *pipe, const char *folder, int type)
{
    Str path = unquoted(name);
    if (path.empty() || !frame)
        return 2;
    bool hasFolder = path.find('/') != std::string::npos || path.find('\\') != std::string::npos;
    if (folder && *folder && !hasFolder)
        path = Str(folder) + "/" + path;
    Picture p = describe(type, pipe, width, height, bits);
    Str ext = GetFileExtentionOnlyFromPath(path.c_str());
    // A name without an extension is given the one of what it will hold: a
    // camera's JPEG stream is a JPEG file, anything else raw bytes.
    if (ext.empty()) {
        if (!path.empty() && path.back() == '.')
            path.pop_back();
        ext = mi_IsJpegImageType(p.type) ? "jpg" : "raw";
        path += "." + ext;
    }
    const bool png = ext_is(ext, "png"), dng = ext_is(ext, "dng"), hex = ext_is(ext, "txt") || ext_is(ext, "tab");
    const bool itx = ext_is(ext, "itx"), ccr = ext_is(ext, "ccr"), dxr = ext_is(ext, "dxr");
    const bool jpegStream = mi_IsJpegImageType(p.type) && listed(kJpegNames, ext);
    if (NamesUnwrittenImageFormat(path.c_str(), p.type))
        return 5;
    std::vector<unsigned char> decoded;
    int stored = p.type;
    switch (DecodePngFrame(frame, bytes, stored, width, height, decoded)) {
    case PngFrame::None:
        break;
    case PngFrame::Decoded:
        p = describe(stored, pipe, width, height, bits);
        frame = decoded.data();
        bytes = static_cast<unsigned>(decoded.size());
        rowBytes = 0;
        break;
    case PngFrame::OtherSize:
        return 4;
    case PngFrame::Undecodable:
        return 6;
    }
    std::vector<unsigned char> stream;
    if (itx && mi_IsJpegImageType(p.type)) {
        if (!JpegItxPixels(frame, bytes, width, height, stream))
            return 7;
        frame = stream.data();
        bytes = static_cast<unsigned>(stream.size());
    }
    // A frame these formats cannot hold is refused before a number is taken
    // or a file made.
    if ((png || dng) && !RawMosaicFits(p.type, p.bits))
        return 5;
    int mosaicBits = 0, mosaicBytes = 0;
    if ((ccr || dxr) && !MosaicSampleFormat(p.type, mosaicBits, mosaicBytes))
        return 5;
    if (dxr && !DxrHoldsCells(p.width, p.height))
        return 5;
    // The text table holds a camera's JPEG stream as the bytes it came in.
    if (hex && mi_IsJpegImageType(p.type))
        p.pixels = frame, p.size = bytes;
    else if ((png || dng || hex || itx || ccr || dxr) && !locate_rows(p, frame, bytes, rowBytes))
        return 4;
    int number = 0;
    if (!bBuildSnapFileName(path, &number, mode))
        return 2;
    NextFileName(path, number, mode);
    RawFileFacts facts = GetRawFileFacts(pipe, 0, 0);
    const char *to = path.c_str();
    if (dng) {
        dng_MetaData meta;
        Str model, serial;
        const _mi_sensorControl_t *record = pipe ? pipe->SensorControl() : nullptr;
        CreateDngMetadata(meta, pipe, record ? record->camera : nullptr, model, serial, 0, 0);
        return CreateDngFile(to, p.pixels, p.width, p.height, p.bits, meta);
    }
    if (png)
        return CreateBayerPngFile(to, "", p.pixels, p.width, p.height, p.bits, 0);
    if (hex) {
        int w = p.width, h = p.height, hexBits = p.bits;
        HexTableShape(p.type, p.size, w, h, hexBits);
        return CreateHexFile(to, p.pixels, w, h, hexBits, p.type);
    }
    if (itx)
        return CreateItxFile(to, p.pixels, p.width, p.height, p.bits, p.type, facts.phase, facts.black);
    if (ccr)
        return CreateCcrFile(to, p.pixels, p.width, p.height, p.bits, p.type, facts.phase, facts.black);
    if (dxr)
        return CreateDxrFile(to, p.pixels, p.width, p.height, p.bits, p.type, facts.phase, facts.black);
    // The stream ends where its coding does, not at the grab buffer's end.
    if (jpegStream)
        bytes = JpegStreamLength(frame, bytes);
    return CreateRawFile(to, frame, bytes, nullptr, 1);
}
