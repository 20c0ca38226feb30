// JPEG and PNG files: only their headers are read here, for the frame's
// size and kind; the files stay encoded in memory for the decoders above.
#include "bmp_util.h"

#include <cstdio>
#include <cstring>

namespace {

const char kJpgStep[] = "_BMP_load_jpg";
const char kPngStep[] = "_BMP_load_png";

int keep_encoded(bmp_image_t *img, const bmp_file_t &file, const char *step, int line)
{
    if (bmp_alloc_data(img, file.size) != 0)
        return bmp_fail(step, line);
    memcpy(img->data, file.bytes, file.size);
    return 0;
}

// ---- JPEG --------------------------------------------------------------------------

enum {
    JPEG_SOF0 = 0xFFC0,
    JPEG_DHT = 0xFFC4,
    JPEG_JPG = 0xFFC8,
    JPEG_DAC = 0xFFCC,
    JPEG_SOS = 0xFFDA,
    JPEG_APP14 = 0xFFEE
};

// What the headers before the first scan say of the frame.
struct jpeg_t {
    mi_u32 frameMarker = 0; // the first start-of-frame marker
    mi_u32 width = 0, height = 0, components = 0;
    int adobeTransform = -1; // the Adobe segment's colour transform; -1 without one
};

bool is_frame_marker(mi_u32 marker)
{
    return marker >= 0xFFC0 && marker <= 0xFFCF && marker != JPEG_DHT && marker != JPEG_JPG && marker != JPEG_DAC;
}

void read_segment(const bmp_file_t &file, uint64_t offset, mi_u32 marker, jpeg_t &jpeg)
{
    if (is_frame_marker(marker) && !jpeg.frameMarker) {
        jpeg.frameMarker = marker;
        bmp_be16(file, offset + 5, &jpeg.height);
        bmp_be16(file, offset + 7, &jpeg.width);
        if (bmp_inside(file, offset + 9, 1))
            jpeg.components = file.bytes[offset + 9];
    }
    // "Adobe", version, two flag words, then the transform byte.
    if (marker == JPEG_APP14 && bmp_inside(file, offset + 4, 12) && memcmp(file.bytes + offset + 4, "Adobe", 5) == 0)
        jpeg.adobeTransform = file.bytes[offset + 15];
}

// Walks the marker segments up to the start of scan. Every segment moves
// the walk on by at least its marker and length, so no file can hold it in
// place.
int walk_jpeg(const bmp_file_t &file, jpeg_t &jpeg)
{
    uint64_t offset = 2;
    while (file.size > 8 && offset < file.size - 8) {
        mi_u32 marker, length;
        bmp_be16(file, offset, &marker);
        bmp_be16(file, offset + 2, &length);
        if (marker == JPEG_SOS)
            return 0;
        if ((marker >> 8) != 0xFF || length < 2)
            return bmp_refuse(kJpgStep, __LINE__, "its marker segments are damaged");
        read_segment(file, offset, marker, jpeg);
        offset += 2 + uint64_t{length};
    }
    return bmp_refuse(kJpgStep, 2027, "it holds no image scan (no start-of-scan marker before its end)");
}

// The decoders above take the sequential Huffman-coded frames of the
// baseline process only.
int check_process(mi_u32 marker)
{
    static const char *const kinds[16] = {nullptr,
                                          "an extended sequential",
                                          "a progressive",
                                          "a lossless",
                                          nullptr,
                                          "a hierarchical sequential",
                                          "a hierarchical progressive",
                                          "a hierarchical lossless",
                                          nullptr,
                                          "an arithmetic-coded sequential",
                                          "an arithmetic-coded progressive",
                                          "an arithmetic-coded lossless",
                                          nullptr,
                                          "an arithmetic-coded hierarchical sequential",
                                          "an arithmetic-coded hierarchical progressive",
                                          "an arithmetic-coded hierarchical lossless"};
    if (marker == JPEG_SOF0)
        return 0;
    if (!marker)
        return bmp_refuse(kJpgStep, 2032, "it has no frame header before its image scan");
    char reason[160];
    snprintf(reason, sizeof reason, "it is %s JPEG file; only baseline JPEG files can be played", kinds[marker & 15]);
    return bmp_refuse(kJpgStep, 2032, reason);
}

// Grey and three-component (YCbCr or RGB) frames become colours; four
// components are printing inks the decoder cannot turn into light.
int check_components(const jpeg_t &jpeg)
{
    if (jpeg.components == 1 || jpeg.components == 3)
        return 0;
    char reason[160];
    if (jpeg.components == 4)
        snprintf(reason, sizeof reason, "it holds %s colours; only grey, YCbCr and RGB JPEG files can be played",
                 jpeg.adobeTransform == 2 ? "YCCK (CMYK)" : "CMYK");
    else
        snprintf(reason, sizeof reason,
                 "it holds %u colour components; only grey, YCbCr and RGB JPEG files can be played", jpeg.components);
    return bmp_refuse(kJpgStep, __LINE__, reason);
}

int parse_jpeg(_mi_camera_t *cam, const bmp_file_t &file)
{
    bmp_image_t *img = bmp_image(cam);
    if (keep_encoded(img, file, kJpgStep, 1998) != 0)
        return 1;
    if (file.size < 2 || file.bytes[0] != 0xFF || file.bytes[1] != 0xD8)
        return bmp_refuse(kJpgStep, 2007, "it is not a JPEG file (it does not begin with a JPEG start marker)");
    jpeg_t jpeg;
    if (walk_jpeg(file, jpeg) != 0 || check_process(jpeg.frameMarker) != 0)
        return 1;
    if (jpeg.width == 0 || jpeg.height == 0) {
        char reason[120];
        snprintf(reason, sizeof reason, "its frame header gives no frame size (%u x %u)", jpeg.width, jpeg.height);
        return bmp_refuse(kJpgStep, 2032, reason);
    }
    if (check_components(jpeg) != 0)
        return 1;
    // Each 8 x 8 block of a baseline scan costs at least two bits (its DC
    // code and end of block): a frame the file cannot hold would only make
    // the layers above allocate buffers for a picture that is not there.
    if (bmp_mul(uint64_t{jpeg.width + 7} / 8, uint64_t{jpeg.height + 7} / 8) > bmp_mul(4, file.size))
        return bmp_refuse(kJpgStep, __LINE__, "its frame header gives a frame larger than the file can hold");
    bmp_set_type(cam, MI_JPEG, 2, 16, 8, 2);
    img->format = MI_JPEG;
    img->stride = 0;
    bmp_set_size(cam, jpeg.width, jpeg.height);
    return bmp_set_jpeg_buffer(cam, file.size, kJpgStep);
}

// ---- PNG ---------------------------------------------------------------------------

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool chunk_is(const bmp_file_t &file, uint64_t offset, const char *type)
{
    return bmp_inside(file, offset + 4, 4) && memcmp(file.bytes + offset + 4, type, 4) == 0;
}

// The published format's CRC-32 (polynomial 0xEDB88320, reflected).
mi_u32 png_crc(const unsigned char *p, uint64_t n)
{
    mi_u32 crc = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

int refuse_unended()
{
    return bmp_refuse(kPngStep, 2113, "its chunks run to the end of the file without an end chunk (IEND)");
}

// A critical chunk (its type's first letter upper case) must be whole: the
// picture is made from them. A damaged ancillary chunk is only passed over,
// as decoders do.
int check_chunk(const bmp_file_t &file, uint64_t offset, mi_u32 length)
{
    mi_u32 stored;
    if (!bmp_be32(file, offset + 8 + uint64_t{length}, &stored))
        return refuse_unended();
    const unsigned char *type = file.bytes + offset + 4;
    if ((type[0] & 0x20) || png_crc(type, 4 + uint64_t{length}) == stored)
        return 0;
    char reason[120];
    snprintf(reason, sizeof reason, "its %.4s chunk (at byte %llu) is damaged: the checksum does not match the chunk",
             reinterpret_cast<const char *>(type), static_cast<unsigned long long>(offset));
    return bmp_refuse(kPngStep, __LINE__, reason);
}

// Every chunk moves the walk on by at least its 12 bytes of framing.
int walk_png(const bmp_file_t &file)
{
    uint64_t offset = 8;
    for (;;) {
        mi_u32 length;
        if (!bmp_be32(file, offset, &length) || !bmp_inside(file, offset + 4, 4))
            return refuse_unended();
        if (check_chunk(file, offset, length) != 0)
            return 1;
        if (chunk_is(file, offset, "IEND"))
            return 0;
        offset += 12 + uint64_t{length};
    }
}

// Samples a pixel has by colour type; 0 for an unknown type.
mi_u32 png_channels(mi_u32 colourType)
{
    static const mi_u32 channels[7] = {1, 0, 3, 1, 2, 0, 4};
    return colourType < 7 ? channels[colourType] : 0;
}

// Deflate cannot expand its input more than 1032 times: the filtered rows
// the header promises must fit what the file can inflate to, or the frame
// buffer would be sized for a picture that is not there.
bool png_rows_fit(uint64_t width, uint64_t height, mi_u32 colourType, mi_u32 depth, uint64_t fileSize)
{
    uint64_t rowBits = bmp_mul3(width, png_channels(colourType), depth);
    uint64_t rows = bmp_mul(height, bmp_add(1, bmp_add(rowBits, 7) / 8));
    return rows <= bmp_mul(1032, fileSize);
}

// The kind of frame the colour type and depth make; 1 for a header the
// published format does not allow.
int png_type(_mi_camera_t *cam, mi_u32 colourType, mi_u32 depth)
{
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
        return 1;
    if (colourType == 2 || colourType == 3 || colourType == 6)
        bmp_set_type(cam, MI_PNG, 4, 32, 8, 4);
    else if ((colourType == 0 || colourType == 4) && depth == 16)
        bmp_set_type(cam, MI_BAYER_12, 2, 12, 12, 1);
    else if (colourType == 0 || colourType == 4)
        bmp_set_type(cam, MI_BAYER_8, 1, 8, 8, 1);
    else
        return 1;
    return 0;
}

int parse_png(_mi_camera_t *cam, const bmp_file_t &file)
{
    bmp_image_t *img = bmp_image(cam);
    _parseInfoTxt(cam, img);
    if (keep_encoded(img, file, kPngStep, 2086) != 0)
        return 1;
    mi_u32 width, height, depth, colourType;
    if (file.size < 8 || memcmp(file.bytes, kPngSignature, 8) != 0)
        return bmp_refuse(kPngStep, 2098, "it is not a PNG file (it does not begin with the PNG signature)");
    if (!chunk_is(file, 8, "IHDR") || !bmp_be32(file, 16, &width) || !bmp_be32(file, 20, &height) ||
        !bmp_inside(file, 24, 2))
        return bmp_refuse(kPngStep, 2098, "its header chunk (IHDR) is missing or cut short");
    // The header is believed only once its checksum holds.
    mi_u32 headerLength;
    if (bmp_be32(file, 8, &headerLength) && check_chunk(file, 8, headerLength) != 0)
        return 1;
    depth = file.bytes[24];
    colourType = file.bytes[25];
    // Larger frames would be cut to their low 16 bits: refuse them instead.
    if (bmp_check_sides(kPngStep, 2098, width, height, "its header gives") != 0)
        return 1;
    if (png_type(cam, colourType, depth) != 0) {
        char reason[160];
        snprintf(reason, sizeof reason,
                 "its header gives colour type %u at %u bits, which the PNG format does not have", colourType, depth);
        return bmp_refuse(kPngStep, 2098, reason);
    }
    if (!png_rows_fit(width, height, colourType, depth, file.size))
        return bmp_refuse(kPngStep, __LINE__, "its header gives a frame larger than the file can hold");
    if (walk_png(file) != 0)
        return 1;
    img->format = MI_PNG;
    img->stride = 0;
    bmp_set_size(cam, width, height);
    return bmp_set_encoded_buffer(cam, bmp_mul3(width, height, cam->sensor->pixel_bytes), file.size, kPngStep);
}

} // namespace

int _BMP_load_jpg(_mi_camera_t *cam)
{
    return bmp_load_with(cam, parse_jpeg, kJpgStep, 1989);
}

int _BMP_load_png(_mi_camera_t *cam)
{
    return bmp_load_with(cam, parse_png, kPngStep, 2077);
}
