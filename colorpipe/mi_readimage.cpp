// Reading an image file back through the image-file camera.
#include "mi_writerawimage.h"

#include "devicelib/mi_camera.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_sensor.h"

#include "imageproc/mipjpeg.h"

#include <memory>
#include <new>

namespace {

// The open camera of one file, closed on every way out.
struct FileCamera {
    explicit FileCamera(const char *path)
    {
        int count = 0;
        // Exactly one camera must come of the path; if more or a failed open leave some behind,
        // they are closed here. A null cams[0] is how callers see the failure.
        if (mi_OpenCameras2(cams, &count, path, MI_TRANSPORT_IMAGE_FILE, "") != MI_CAMERA_SUCCESS || count != 1) {
            if (count > 0)
                mi_CloseCameras2(cams, count);
            cams[0] = nullptr;
            return;
        }
        if (mi_startTransport(cams[0]) != MI_CAMERA_SUCCESS || !cams[0]->sensor) {
            mi_CloseCameras2(cams, 1);
            cams[0] = nullptr;
            return;
        }
        started = true;
    }
    ~FileCamera()
    {
        // The transport is stopped before the camera is closed, and only if the constructor got as
        // far as starting it.
        if (started)
            mi_stopTransport(cams[0]);
        if (cams[0])
            mi_CloseCameras2(cams, 1);
    }
    // A copy would stop and close the same camera a second time.
    FileCamera(const FileCamera &) = delete;
    FileCamera &operator=(const FileCamera &) = delete;

    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    bool started = false;
};

int bayer_bits_per_clock(int type)
{
    switch (type) {
    case MI_BAYER_8:
        return 8;
    case MI_BAYER_10:
        return 10;
    case MI_BAYER_14:
    case MI_BAYER_14_HDR:
        return 14;
    default:
        // Types not listed count as 12 bits, MI_BAYER_12 among them.
        return 12;
    }
}

unsigned char *grab(_mi_camera_t *cam, unsigned long long size)
{
    // The limit keeps the size within the 32-bit count passed to mi_grabFrame. The buffer starts
    // zeroed, and on success it belongs to the caller, who releases it with delete[].
    if (size == 0 || size > 0x7FFFFFFF)
        return nullptr;
    unsigned char *buffer = new (std::nothrow) unsigned char[size]();
    if (buffer && mi_grabFrame(cam, buffer, static_cast<mi_u32>(size)) != MI_CAMERA_SUCCESS) {
        delete[] buffer;
        return nullptr;
    }
    return buffer;
}

// Each byte b becomes the 16-bit sample (b << 2) | (b >> 6), from the last
// pixel back so the widening stays within the one buffer.
void widen_to_ten(unsigned char *buffer, unsigned long long pixels)
{
    // Sample i is written at bytes 2i and 2i + 1, which are never below i, so going backwards
    // overwrites only bytes already read. The buffer must hold two bytes per pixel. Full scale is
    // kept: 0xFF becomes 1023, and 0x80 becomes 514, stored low byte first.
    for (unsigned long long i = pixels; i-- > 0;) {
        unsigned b = buffer[i];
        unsigned v = (b << 2) | (b >> 6);
        buffer[2 * i] = static_cast<unsigned char>(v);
        buffer[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
}

// The file's stream split into header and data and decoded into width x
// height 32-bit pixels; null when either step fails or warns.
unsigned char *decode_jpeg(_mi_camera_t *cam, int *width, int *height, int *bits, int *outType)
{
    _mi_sensor_t *s = cam->sensor;
    std::unique_ptr<unsigned char[]> frame(grab(cam, s->buffer_size));
    // Computed in 64 bits and limited to int's range, because the decoder takes the output length
    // as an int.
    unsigned long long outBytes = 4ULL * s->width * s->height;
    if (!frame || outBytes == 0 || outBytes > 0x7FFFFFFF)
        return nullptr;
    unsigned char *header = nullptr, *data = nullptr;
    unsigned headerLen = 0, dataLen = 0;
    int noDHT = 0, speedTags = 0;
    // Finding both parts is not enough: a stream that sets noDHT or speedTags is refused too.
    if (!mip_JpegLocateHeaderAndData(frame.get(), header, headerLen, data, dataLen, s->buffer_size, &noDHT,
                                     &speedTags) ||
        noDHT || speedTags)
        return nullptr;
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[outBytes]());
    int outLen = static_cast<int>(outBytes);
    if (!out || JPEGDecode32(data, dataLen, out.get(), &outLen, header, headerLen) != 0)
        return nullptr;
    *width = static_cast<int>(s->width);
    *height = static_cast<int>(s->height);
    *bits = 32;
    *outType = MI_RGB32;
    // Ownership passes to the caller; the grabbed stream is freed on return.
    return out.release();
}

} // namespace

unsigned char *mi_ReadImage(const char *path, int type, int *width, int *height, int *bits, int *outType)
{
    if (!path || !width || !height || !bits || !outType)
        return nullptr;
    // Lives until the function returns, so the camera is still open for each grab below and is
    // closed after it. Width and height are set before the grab, so they may be filled in even
    // when the result is null.
    FileCamera file(path);
    _mi_camera_t *cam = file.cams[0];
    if (!cam)
        return nullptr;
    _mi_sensor_t *s = cam->sensor;
    *width = static_cast<int>(s->width);
    *height = static_cast<int>(s->height);
    unsigned long long pixels = 1ULL * s->width * s->height;
    if (type == MI_RGB32) {
        if (mi_IsJpegImageType(static_cast<int>(s->image_type)))
            return decode_jpeg(cam, width, height, bits, outType);
        // A 48-bit file is served at 8 bits.
        if (s->image_type == MI_RGB48) {
            s->image_type = MI_RGB32;
            mi_updateFrameSize(cam, s->width, s->height, 8, 4);
        }
        // Only files that are, or have just been switched to, 32-bit RGB get past here; a Bayer
        // file asked for as RGB32 gives null.
        if (s->image_type != MI_RGB32)
            return nullptr;
        *bits = 32;
        *outType = MI_RGB32;
        return grab(cam, pixels * 4);
    }
    if (mi_IsBayerImageType(type)) {
        // A file that is already Bayer keeps its own type, so the caller must go by outType and
        // not by the type requested. Any other file is set to the requested type and its frame
        // size updated before the grab; MI_BAYER_S12 is replaced by MI_BAYER_12 there.
        if (!mi_IsBayerImageType(static_cast<int>(s->image_type))) {
            s->image_type = static_cast<mi_u32>(type == MI_BAYER_S12 ? MI_BAYER_12 : type);
            mi_updateFrameSize(cam, s->width, s->height, bayer_bits_per_clock(type), 1);
        }
        *bits = static_cast<int>(s->pixel_bits);
        *outType = static_cast<int>(s->image_type);
        // Two bytes per pixel are allocated even for 8-bit samples, which gives widen_to_ten the
        // room it needs.
        unsigned char *buffer = grab(cam, pixels * 2);
        if (buffer && type == MI_BAYER_10 && s->pixel_bits == 8) {
            widen_to_ten(buffer, pixels);
            *bits = 10;
            *outType = MI_BAYER_10;
        }
        return buffer;
    }
    *bits = static_cast<int>(s->pixel_bits);
    *outType = static_cast<int>(s->image_type);
    // Other requests get the frame just as the camera delivers it, with the sensor's own depth and
    // type reported.
    return grab(cam, s->buffer_size);
}
