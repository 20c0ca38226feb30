// A frame saved through the raw-file writers in every format they write,
// each file opened again by the image-file camera and grabbed, beside a
// side file as a still's description gives it or alone, as SAVE_IMAGE
// leaves it. The first byte picks the image type, the next two the width
// and height (1 to 32), the fourth the side file (bit 0 one is written,
// bit 1 it says the words are signed, bit 2 the black level is the next two
// bytes in the high half of its word rather than the low), the fifth and
// sixth the black level; the rest are the frame's bytes, repeated to fill it.
#include "fuzz_files.h"
#include "fuzz_image.h"

#include "camera/image_types.h"
#include "colorpipe/mi_writerawimage.h"
#include "devicelib/mi_imagetypes.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char *const kNames[] = {"still.raw", "still.tab", "still.txt", "still.itx",
                              "still.ccr", "still.dxr", "still.dng", "still.png"};

struct input_t {
    int type, width, height;
    unsigned flags;
    uint32_t black;
};

// The description's lines the image-file camera reads, as a still writes
// them for a frame of this kind.
std::string side_text(const input_t &in, unsigned bits)
{
    char name[64] = "";
    if (mi_IsBayerImageType(in.type))
        snprintf(name, sizeof name, "Bayer %u", bits);
    else
        mi_GetImageTypeStr(in.type, name);
    std::string text = "//\tWidth          = " + std::to_string(in.width) + "\n//\tHeight         = " +
                       std::to_string(in.height) + "\n//\tImage Format   = " + name + "\n//\tSensor output  = " +
                       std::to_string(bits) + " bits per pixel\n//\tBlack level    = " + std::to_string(in.black) +
                       "\n";
    if (in.flags & 2)
        text += "//\tstored as      = 16 bits signed short\n";
    return text;
}

// The frame: the input's bytes over and over, or the input as it is for a
// stream whose length is its coding's.
std::vector<unsigned char> frame_of(const input_t &in, const uint8_t *data, size_t size)
{
    const unsigned long long bytes = ImageTypeFrameBytes(in.type, in.width, in.height);
    if (bytes == 0)
        return std::vector<unsigned char>(data, data + size);
    std::vector<unsigned char> frame(bytes, 0);
    for (size_t i = 0; size && i < frame.size(); ++i)
        frame[i] = data[i % size];
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6)
        return 0;
    input_t in{1 + data[0] % (MI_NUM_IMAGE_TYPES - 1), 1 + data[1] % 32, 1 + data[2] % 32, data[3], 0};
    in.black = static_cast<uint32_t>(data[4] | data[5] << 8) << (in.flags & 4 ? 16 : 0);
    unsigned bits = 0, bytes = 0;
    if (!ImageTypePixelBits(in.type, &bits, &bytes))
        return 0;
    const std::vector<unsigned char> frame = frame_of(in, data + 6, size - 6);
    const std::string side = fuzz_folder() + "/still_info.txt";
    remove(side.c_str());
    if (in.flags & 1) {
        const std::string text = side_text(in, bits);
        fuzz_write("still_info.txt", reinterpret_cast<const uint8_t *>(text.data()), text.size());
    }
    for (const char *name : kNames) {
        const std::string path = fuzz_folder() + "/" + name;
        remove(path.c_str());
        if (mi_WriteRawImage(name, frame.data(), static_cast<unsigned>(frame.size()), in.width, in.height,
                             static_cast<int>(bits), in.width * static_cast<int>(bytes), 0, nullptr,
                             fuzz_folder().c_str(), in.type) == 0)
            fuzz_open_and_grab(path);
    }
    return 0;
}
