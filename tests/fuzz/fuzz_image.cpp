#include "fuzz_image.h"
#include "fuzz_files.h"

#include "transport/avi/avi_transport.h"
#include "transport/imagefile/bmp_transport.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Larger frames are real files' business, not the fuzzer's.
constexpr mi_u32 kMaxGrab = 64u << 20;

void open_and_grab(const std::string &path)
{
    _mi_camera_t *cams[1] = {nullptr};
    int count = 0;
    BMP_Transport_OpenCameras(cams, &count, path.c_str(), "");
    if (count != 1)
        return;
    mi_u32 size = cams[0]->sensor ? cams[0]->sensor->buffer_size.load() : 0;
    if (size > 0 && size <= kMaxGrab) {
        std::vector<unsigned char> frame(size);
        _BMP_grabFrame(cams[0], frame.data(), size);
    }
    BMP_Transport_CloseCameras(1, cams);
}

// Writes the side file and answers where the dump starts.
size_t write_side_file(const uint8_t *data, size_t size)
{
    if (size < 2)
        return size;
    size_t len = data[0] | (data[1] << 8);
    len = len < size - 2 ? len : size - 2;
    fuzz_write("fuzz_info.txt", data + 2, len);
    return 2 + len;
}

} // namespace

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
    if (strcmp(ext, "raw") == 0 || strcmp(ext, "bin") == 0) {
        size_t start = write_side_file(data, size);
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
    open_and_grab(path);
    return 0;
}
