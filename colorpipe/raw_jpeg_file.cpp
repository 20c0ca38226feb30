// A camera's own JPEG stream made into a complete file: header first, the
// rotated stream in picture order, and a postview turned into a thumbnail
// the header carries.
#include "image_writers.h"

#include "safe_file.h"

#include "devicelib/mi_imagetypes.h"
#include "imageproc/mipjpeg.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Keeps the buffers alive until the function returns, since header and data may point into them up
// to the last write.
struct Owned {
    std::unique_ptr<unsigned char[]> rotated, data, header, thumbnail;
};

} // namespace

// Answers 5 when no JPEG header and data are located, 2 when the file cannot be opened, else the
// commit's 0 or 3.
int CreateRawJPEGFile(const char *path, unsigned char *frame, unsigned length, int type, mip_context *context)
{
    unsigned char *header = nullptr, *data = nullptr;
    unsigned headerLen = 0, dataLen = 0;
    int noDHT = 0, speedTags = 0;
    if (!frame || !mip_JpegLocateHeaderAndData(frame, header, headerLen, data, dataLen, length, &noDHT, &speedTags))
        return 5;
    Owned own;
    // If the allocation or the rotation fails, header and data still point at the located parts
    // and the stream is written unrotated.
    if (type == MI_JPEG_ROT) {
        own.rotated.reset(new (std::nothrow) unsigned char[length]);
        if (own.rotated && mip_RotateJpeg(frame, own.rotated.get(), length)) {
            header = own.rotated.get();
            data = header + headerLen;
        }
    }
    unsigned char *postview = nullptr;
    unsigned width = 0, height = 0;
    own.data.reset(mip_JpegExtractPostview(context, header, headerLen, data, dataLen, postview, width, height));
    own.thumbnail.reset(postview);
    if (own.data)
        data = own.data.get();
    if (postview) {
        // A copy takes the new length, so headerLen still fits the old header when no new one
        // comes back.
        unsigned newLen = headerLen;
        own.header.reset(mip_JpegInsertThumbnail(header, newLen, postview, width, height));
        if (own.header) {
            header = own.header.get();
            headerLen = newLen;
        }
    }
    CSafeFile file;
    if (!path || !file.Open(path))
        return 2;
    // The results can be ignored: the file remembers a failed write and Commit then answers 3.
    file.Write(header, headerLen);
    file.Write(data, dataLen);
    return file.Commit();
}

unsigned JpegStreamLength(const unsigned char *frame, unsigned size)
{
    unsigned char *header = nullptr, *data = nullptr;
    unsigned headerLen = 0, dataLen = 0;
    int noDHT = 0, speedTags = 0;
    // The locator takes a writable frame and writes nothing into it.
    auto *stream = const_cast<unsigned char *>(frame);
    if (stream && mip_JpegLocateHeaderAndData(stream, header, headerLen, data, dataLen, size, &noDHT, &speedTags))
        return std::min(size, headerLen + dataLen);
    // Without a located JPEG, trailing zero bytes are taken as padding: FF D8 00 00 with size 4
    // gives 2, and a frame of zeros gives 0.
    while (frame && size > 0 && frame[size - 1] == 0)
        --size;
    return size;
}
