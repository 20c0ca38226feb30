// Image files written by test code for the image-file camera: bitmaps, TIFF,
// PNG and JPEG built from their published layouts, and the system's own
// CCR and DXR snapshots. Each builder answers the file's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Little- and big-endian appends, for builders and hand-made hostile files.
void put_le16(std::string &out, uint32_t v);
void put_le32(std::string &out, uint32_t v);
void put_be16(std::string &out, uint32_t v);
void put_be32(std::string &out, uint32_t v);
// Overwrites bytes at offset (the string grows when needed).
void poke_le16(std::string &out, size_t offset, uint32_t v);
void poke_le32(std::string &out, size_t offset, uint32_t v);
void poke_be16(std::string &out, size_t offset, uint32_t v);
void poke_be32(std::string &out, size_t offset, uint32_t v);

// 16-bit little-endian words as raw-dump bytes.
std::string le16_words(const std::vector<uint16_t> &words);

struct BmpSpec {
    int32_t width = 4;
    int32_t height = 2; // negative: rows stored top-down
    uint16_t bits = 24; // 8, 24 or 32
    // Top row first: an index per pixel (8 bits), or blue, green, red (and a
    // fourth byte at 32 bits) per pixel.
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> palette; // 0xAARRGGBB entries for 8 bits
    int64_t colorsUsed = -1;       // header value; -1: the palette's size
    uint32_t compression = 0;
    uint16_t planes = 1;
};
std::string make_bmp(const BmpSpec &spec);

struct TiffSpec {
    uint32_t width = 4;
    uint32_t height = 2;
    int samples = 1;            // 1 grey, 3 colour
    int bits = 8;               // 8 or 16
    std::vector<uint8_t> strip; // the pixel bytes as stored (16-bit samples in the file's order)
    bool bigEndian = false;
    uint32_t compression = 1;
    uint32_t fillOrder = 0; // the FillOrder tag's value; 0: no such tag
    int photometric = -1;   // -1: grey for one sample, RGB for more
    // Further SHORT tags above StripByteCounts (279), in ascending order.
    std::vector<std::pair<uint16_t, uint16_t>> extra;
};
std::string make_tiff(const TiffSpec &spec);

// A PNG with valid chunk checksums and stored (uncompressed) image data.
// rows: the filtered scan lines' bytes without their filter bytes.
std::string make_png(uint32_t width, uint32_t height, int colourType, int depth, const std::vector<uint8_t> &rows);
std::string png_chunk(const std::string &type, const std::string &data);
std::string png_signature();

// A baseline grey JPEG of a flat mid-grey frame.
std::string make_jpeg(uint16_t width, uint16_t height);

struct CcrSpec {
    uint32_t width = 4;
    uint32_t height = 2;
    uint32_t kind = 1; // 0 colour, 1 to 7 a mosaic (2 and 4 give the phase)
    uint32_t bits = 8;
    uint32_t version = 0x0103;
    uint32_t pedestal = 0;
    std::vector<uint32_t> samples; // mosaic, or red, green and blue planes
};
std::string make_ccr(const CcrSpec &spec);

struct DxrSpec {
    std::string pattern; // "", "Bayer0" .. "Bayer3" or "RGB"
    uint32_t width = 4;  // of each plane
    uint32_t height = 2;
    uint32_t bits = 8;
    uint32_t planes = 1;
    std::vector<uint32_t> samples; // the planes one after another
};
std::string make_dxr(const DxrSpec &spec);

// An array imager's embedded header line: the magic, grid, present mask,
// plane sizes and slot run, in the 8-bit form or in the 10-bit form (each
// byte x 4 in a 16-bit little-endian sample).
struct AiHeaderSpec {
    int columns = 1;
    int rows = 1;
    uint64_t present = 1;
    std::vector<uint16_t> widths;  // per plane; missing ones 0
    std::vector<uint16_t> heights; // per plane; missing ones 0
    uint16_t run = 1;
    bool tenBit = true;
};
std::string make_ai_header(const AiHeaderSpec &spec);

// ---- the image-file camera in tests ----------------------------------------------

#include "devicelib/mi_reason.h"
#include "transport/imagefile/bmp_transport.h"

#include <gtest/gtest.h>

// Opens an image file as a camera the way the registry would, and closes it.
struct ImageCamera {
    explicit ImageCamera(const std::string &path)
    {
        _mi_camera_t *made[1] = {nullptr};
        int count = 0;
        rc = BMP_Transport_OpenCameras(made, &count, path.c_str(), "");
        cam = count == 1 ? made[0] : nullptr;
    }
    ~ImageCamera()
    {
        if (cam)
            BMP_Transport_CloseCameras(1, &cam);
    }
    ImageCamera(const ImageCamera &) = delete;
    ImageCamera &operator=(const ImageCamera &) = delete;

    _mi_sensor_t *sensor() const { return cam->sensor; }
    bmp_image_t *image() const { return static_cast<bmp_image_t *>(cam->context->transportData); }
    // Makes the camera deliver another image type, as the layers above do.
    void want(mi_u32 type, mi_u32 bytes, mi_u32 bits) const
    {
        cam->sensor->image_type = type;
        cam->sensor->pixel_bytes = bytes;
        cam->sensor->pixel_bits = bits;
    }
    // Grabs into a buffer of the given size (default: the frame buffer size).
    int grab(std::vector<uint8_t> &out, int64_t size = -1) const
    {
        out.assign(size < 0 ? cam->sensor->buffer_size.load() : static_cast<size_t>(size), 0xEE);
        return _BMP_grabFrame(cam, out.data(), static_cast<mi_u32>(out.size()));
    }

    _mi_camera_t *cam = nullptr;
    int rc = -1;
};

// Opens a file the camera must refuse: no camera is made, and the answer is
// the reason noted for the user.
inline std::string refusal_of(const std::string &path)
{
    mi_clearReason();
    ImageCamera camera(path);
    EXPECT_EQ(camera.rc, 1);
    EXPECT_EQ(camera.cam, nullptr);
    return mi_firstReason();
}

inline uint16_t sample16(const std::vector<uint8_t> &frame, size_t index)
{
    return static_cast<uint16_t>(frame[2 * index] | (frame[2 * index + 1] << 8));
}
