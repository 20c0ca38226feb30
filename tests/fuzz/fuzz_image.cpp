#include "fuzz_image.h"
#include "fuzz_files.h"

#include "transport/avi/avi_transport.h"
#include "transport/imagefile/bmp_transport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Larger frames are real files' business, not the fuzzer's.
constexpr uint64_t kMaxGrab = 64u << 20;

// Kinds the layers above ask a file's frames as: mosaics of every depth the
// colour pixels are resampled to and one they are not, and 24-, 32- and
// 48-bit colour.
struct wanted_t {
    mi_u32 type, bytes, bits;
};
const wanted_t kWanted[] = {{MI_BAYER_8, 1, 8},   {MI_BAYER_10, 2, 10}, {MI_BAYER_12, 2, 12}, {MI_BAYER_14, 2, 14},
                            {MI_BAYER_16, 2, 16}, {MI_RGB24, 3, 24},    {MI_RGB32, 4, 32},    {MI_RGB48, 6, 48}};

void grab(_mi_camera_t *cam, uint64_t size)
{
    if (size == 0 || size > kMaxGrab)
        return;
    std::vector<unsigned char> frame(size);
    _BMP_grabFrame(cam, frame.data(), static_cast<mi_u32>(size));
    _mi_frame_data_t data;
    _BMP_getFrameData(cam, &data);
}


bool reads_side_file(const char *ext)
{
    for (const char *e : {"raw", "bin", "dat", "csv", "tab", "txt", "itx", "bmp", "png", "ccr", "dxr"})
        if (strcmp(ext, e) == 0)
            return true;
    return false;
}

// Writes the side file, or takes away the last input's, and answers where
// the file starts.
size_t side_file(const uint8_t *data, size_t size)
{
    if (size < 2)
        return size;
    size_t len = data[0] | (data[1] << 8);
    len = len < size - 2 ? len : size - 2;
    if (len)
        fuzz_write("fuzz_info.txt", data + 2, len);
    else
        remove((fuzz_folder() + "/fuzz_info.txt").c_str());
    return 2 + len;
}

} // namespace

void fuzz_open_and_grab(const std::string &path)
{
    _mi_camera_t *cams[1] = {nullptr};
    int count = 0;
    BMP_Transport_OpenCameras(cams, &count, path.c_str(), "");
    if (count != 1)
        return;
    _mi_sensor_t *s = cams[0]->sensor;
    if (s) {
        grab(cams[0], s->buffer_size.load());
        for (const wanted_t &w : kWanted) {
            s->image_type = w.type;
            s->pixel_bytes = w.bytes;
            s->pixel_bits = w.bits;
            const uint64_t frame = static_cast<uint64_t>(s->width.load()) * s->height.load() * w.bytes;
            // and a buffer too small for the frame
            grab(cams[0], frame);
            grab(cams[0], frame / 2);
        }
    }
    BMP_Transport_CloseCameras(1, cams);
}

int fuzz_image(const uint8_t *data, size_t size, std::initializer_list<const char *> extensions)
{
    const char *ext = *extensions.begin();
    if (extensions.size() > 1) {
        if (size == 0)
            return 0;
        ext = extensions.begin()[data[0] % extensions.size()];
        ++data;
        --size;
    }
    if (reads_side_file(ext)) {
        size_t start = side_file(data, size);
        data += start;
        size -= start;
    }
    std::string path = fuzz_write(std::string("fuzz.") + ext, data, size);
    if (strcmp(ext, "avi") == 0) {
        _mi_camera_t *cams[1] = {nullptr};
        int count = 0;
        AVI_Transport_OpenCameras(cams, &count, path.c_str(), "");
        AVI_Transport_CloseCameras(count, cams);
        return 0;
    }
    fuzz_open_and_grab(path);
    return 0;
}
