// ITX text: an optional header block (Bayer pattern, sample type, pedestal
// and white level), a line with the width and height, then the values.
#include "bmp_text.h"

#include "devicelib/mi_numtext.h"
#include "devicelib/mi_osal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char kStep[] = "_BMP_load_itx";
const char kMarker[] = "ITX[ITX]";

struct itx_t {
    char pattern[16];
    char sample[16];
    double pedestal;
    double white;
    long width, height;
    long valuesAt; // file offset of the first value
    bool header;   // the file has the header block that names the sample type
    bmp_syntax_t syntax;
    uint64_t count;
    int64_t largest;
};

bool starts_with_marker(const char *line)
{
    return strncmp(line, kMarker, strlen(kMarker)) == 0;
}

bool is_blank_or_comment(const char *line)
{
    return line[0] == 0 || bmp_is_comment(line[0]);
}

// Leaves the line after the header block in line (empty at end of file).
void read_header(FILE *f, char *line, int size, itx_t &itx)
{
    if (!starts_with_marker(line))
        return;
    itx.header = true;
    while (_fgets_trim(line, size, f)) {
        if (is_blank_or_comment(line))
            continue;
        int a, b;
        mi_sscanf(line, "%d %d %15s %15s %lf %lf", &a, &b, itx.pattern, itx.sample, &itx.pedestal, &itx.white);
        break;
    }
    while (_fgets_trim(line, size, f) && !starts_with_marker(line)) {
    }
    if (!_fgets_trim(line, size, f))
        line[0] = 0;
}

int read_size_line(FILE *f, itx_t &itx)
{
    char line[100] = "";
    if (!_fgets_trim(line, sizeof line, f))
        line[0] = 0;
    read_header(f, line, sizeof line, itx);
    while (is_blank_or_comment(line) && _fgets_trim(line, sizeof line, f)) {
    }
    long long w = 0, h = 0;
    if (sscanf(line, "%lld %lld", &w, &h) != 2)
        return bmp_refuse(kStep, 777, "it gives no frame size (a line of width and height before its values)");
    if (bmp_check_sides(kStep, 777, static_cast<uint64_t>(w), static_cast<uint64_t>(h), "its size line gives") != 0)
        return 1;
    itx.width = static_cast<long>(w);
    itx.height = static_cast<long>(h);
    itx.valuesAt = ftell(f);
    return itx.valuesAt < 0 ? bmp_fail(kStep, 777) : 0;
}

bool is_real_sample(const itx_t &itx)
{
    return strstr(itx.sample, "double") || strstr(itx.sample, "float");
}

// Counted in the syntax the values are read in: counting reals as integers
// would stop at the first decimal point.
int count_values(const bmp_file_t &file, itx_t &itx)
{
    bmp_text_t t = bmp_text(file);
    if (static_cast<uint64_t>(itx.valuesAt) > file.size)
        return bmp_fail(kStep, 777);
    t.p += itx.valuesAt;
    itx.syntax = is_real_sample(itx) ? BMP_REAL : BMP_DEC;
    itx.count = bmp_count_values(t, itx.syntax).count;
    if (bmp_mul(itx.width, itx.height) > file.size) {
        char reason[160];
        snprintf(reason, sizeof reason,
                 "the %ld x %ld frame its size line gives has more pixels than the file has characters", itx.width,
                 itx.height);
        return bmp_refuse(kStep, __LINE__, reason);
    }
    return 0;
}

void set_port_format(_mi_camera_t *cam, const bmp_image_t *img, const itx_t &itx, bool sideFile)
{
    if (strcmp(itx.sample, "uint32") == 0 || strcmp(itx.sample, "int32") == 0) {
        cam->sensor->pixel_bytes = 4;
        cam->sensor->pixel_bits = 20;
        cam->context->bitsPerClock = 10;
        cam->context->clocksPerPixel = 2;
    }
    if (!sideFile)
        return;
    bmp_set_side_file_type(cam, img->infoType, img->infoBits);
}

int allocate(_mi_camera_t *cam, bmp_image_t *img, const itx_t &itx)
{
    bmp_set_size(cam, static_cast<mi_u32>(itx.width), static_cast<mi_u32>(itx.height));
    img->format = MI_BAYER_8;
    img->stride = img->width;
    uint64_t frame = bmp_mul(img->width, img->height);
    uint64_t n = itx.count > frame ? itx.count : frame;
    if (cam->sensor->pixel_bytes == 4)
        return bmp_alloc_data(img, bmp_mul(4, n)) ? bmp_fail(kStep, 866) : 0;
    if (bmp_alloc_data(img, n) != 0)
        return bmp_fail(kStep, 866);
    return bmp_alloc_wide(img, bmp_mul(2, n)) ? bmp_fail(kStep, 875) : 0;
}

void store(bmp_image_t *img, const itx_t &itx, uint64_t i, int64_t v)
{
    if (!img->wide) {
        uint32_t w = static_cast<uint32_t>(v);
        memcpy(img->data + 4 * i, &w, 4);
        return;
    }
    img->data[i] = bmp_clamp8(v);
    img->wide[i] = itx.sample[0] == 'u' ? bmp_clamp16(v, 0, 65535) : bmp_clamp16(v, -32768, 32767);
}

void read_values(const bmp_file_t &file, bmp_image_t *img, itx_t &itx)
{
    bmp_text_t t = bmp_text(file);
    t.p += itx.valuesAt;
    int64_t v;
    itx.largest = 0;
    for (uint64_t i = 0; i < itx.count;) {
        if (bmp_read_value(t, itx.syntax, &v)) {
            store(img, itx, i++, v);
            itx.largest = v > itx.largest ? v : itx.largest;
            continue;
        }
        bmp_skip_space(t, false);
        if (t.p >= t.end || !bmp_is_comment(*t.p))
            break;
        bmp_skip_line(t);
    }
}

// The header's white level as the largest sample: one beyond 64 bits is
// clamped, and one that is not a number counts as none.
int64_t largest_sample(const itx_t &itx)
{
    if (itx.white == 0 || std::isnan(itx.white))
        return itx.largest;
    if (itx.white >= 9.2e18)
        return INT64_MAX;
    if (itx.white <= -9.2e18)
        return INT64_MIN;
    return static_cast<int64_t>(itx.white);
}

void choose_type(_mi_camera_t *cam, const itx_t &itx)
{
    uint64_t frame = bmp_mul(itx.width, itx.height);
    int64_t largest = largest_sample(itx);
    if (itx.count == 2 * frame) {
        if (largest < 256)
            bmp_set_type(cam, MI_YCBCR, 2, 16, 8, 2);
        else
            bmp_set_type(cam, MI_YCBCR_10, 4, 20, 10, 2);
    } else if (itx.count * 2 == frame * 3) {
        bmp_set_type(cam, MI_YCBCR, 2, 16, 8, 2);
    } else if (cam->sensor->pixel_bytes == 4) {
        bmp_set_type(cam, MI_BAYER_20, 4, 20, 10, 2);
    } else {
        int type = _get_imagetype_from_maxm(cam->context, cam->sensor, largest, static_cast<mi_u32>(itx.width),
                                            static_cast<mi_u32>(itx.height), static_cast<mi_u32>(itx.count));
        // The four Bayer phase names are the four-letter ones.
        bool bayerPattern = bmp_phase_of(itx.pattern) >= 0 && strlen(itx.pattern) == 4;
        if (type == MI_YCBCR && bayerPattern)
            bmp_set_type(cam, MI_BAYER_16, 2, 16, 16, 1);
    }
}

void apply_side_file(_mi_camera_t *cam, const bmp_image_t *img)
{
    mi_u32 bits = img->infoBits;
    bmp_set_side_file_type(cam, img->infoType ? img->infoType : cam->sensor->image_type, bits);
}

// A header naming signed words holds a signed mosaic (the pipeline's working
// frame saved as it is): 16-bit words are the signed 12-bit mosaic's, 32-bit
// ones the signed 24-bit mosaic's. Only the header says so: the sample type
// a file without one is read as names nothing.
void apply_sign(_mi_camera_t *cam, const bmp_image_t *img, const itx_t &itx)
{
    if (!itx.header || !mi_IsBayerImageType(static_cast<int>(cam->sensor->image_type)))
        return;
    if (strcmp(itx.sample, "int32") == 0 && cam->sensor->pixel_bytes == 4)
        bmp_set_signed_mosaic(cam, true);
    else if (strcmp(itx.sample, "int16") == 0 && img->wide)
        bmp_set_signed_mosaic(cam, false);
}

// Value i as read: the 16-bit sample, the byte or the 32-bit word.
int64_t read_back(const bmp_image_t *img, const bmp_pixel_values_t &pv, uint64_t i)
{
    if (!img->wide) {
        uint32_t w;
        memcpy(&w, img->data + 4 * i, 4);
        return static_cast<int64_t>(w);
    }
    return pv.valueBytes == 1 ? img->data[i] : img->wide[i];
}

// A frame of whole pixels from the values: the pixel's bytes in the order
// written, colour pixels in the rows the grab converts from.
int make_pixels(_mi_camera_t *cam, bmp_image_t *img, const itx_t &itx, const bmp_pixel_values_t &pv)
{
    const uint64_t pixels = bmp_mul(img->width, img->height);
    std::vector<unsigned char> block(pixels * pv.pixelBytes, pv.filler ? 255 : 0);
    const uint64_t values = std::min(itx.count, pixels * pv.perPixel);
    for (uint64_t i = 0; i < values; ++i)
        bmp_put_pixel_value(block.data(), pv, i, read_back(img, pv, i));
    bmp_free_blocks(img);
    if (bmp_alloc_data(img, block.size()) != 0)
        return bmp_fail(kStep, 866);
    memcpy(img->data, block.data(), block.size());
    const mi_u32 type = cam->sensor->image_type;
    img->format = type == MI_RGB32 || type == MI_RGB48 ? type : mi_u32{MI_UNKNOWN_IMAGE_TYPE};
    img->stride = img->format ? img->width * pv.pixelBytes : 0;
    return 0;
}

// Values that are no Bayer mosaic hold whole pixels of the kind the side
// file or the count gives: three values a pixel are colour, 16-bit when
// any value (or the white level) needs more than a byte.
int lay_out_pixels(_mi_camera_t *cam, bmp_image_t *img, const itx_t &itx, bool sideFile)
{
    const uint64_t pixels = bmp_mul(img->width, img->height);
    if (!sideFile && itx.count == bmp_mul(3, pixels)) {
        if (largest_sample(itx) > 255)
            bmp_set_type(cam, MI_RGB48, 6, 48, 16, 3);
        else
            bmp_set_type(cam, MI_RGB32, 4, 32, 8, 4);
    }
    const _mi_sensor_t *s = cam->sensor;
    bmp_pixel_values_t pv;
    if (!bmp_pixel_values(s->image_type, s->pixel_bytes, itx.count, pixels, &pv))
        return 0;
    return make_pixels(cam, img, itx, pv);
}

void name_registers(_mi_camera_t *cam, const itx_t &itx)
{
    if (itx.white == 0)
        return;
    // The header counts the pedestal in the frame's own scale, as the
    // register does once its mask spans the frame's bits.
    const double pedestal = itx.pedestal > 0 && itx.pedestal < 4294967295.0 ? itx.pedestal : 0;
    bmp_name_pedestal(cam, cam->sensor->pixel_bits, static_cast<mi_u32>(pedestal));
    int phase = bmp_phase_of(itx.pattern);
    bmp_name_register(cam, 2, "PIXEL_ORDER", static_cast<mi_u32>(phase < 0 ? 0 : phase));
}

int load_itx(_mi_camera_t *cam, bmp_image_t *img, bool sideFile, itx_t &itx)
{
    bmp_file_t file;
    if (bmp_read_file(cam->sensor->file_name, &file) != BMP_FILE_OK)
        return bmp_fail(kStep, 750);
    int rc = count_values(file, itx);
    if (rc == 0 && sideFile && !bmp_side_file_bits_known(img->infoType, img->infoBits))
        rc = bmp_refuse(kStep, __LINE__, "its side file gives no bit depth (output 1 to 32, or 48 for RGB 48)");
    if (rc == 0) {
        set_port_format(cam, img, itx, sideFile);
        rc = allocate(cam, img, itx);
    }
    if (rc == 0) {
        read_values(file, img, itx);
        choose_type(cam, itx);
        if (sideFile)
            apply_side_file(cam, img);
        apply_sign(cam, img, itx);
        rc = lay_out_pixels(cam, img, itx, sideFile);
    }
    if (rc == 0) {
        name_registers(cam, itx);
        if (bmp_set_frame_buffer(cam) != 0)
            rc = bmp_fail(kStep, __LINE__, "Frame too large");
    }
    bmp_free_file(&file);
    return rc;
}

} // namespace

int _BMP_load_itx(_mi_camera_t *cam)
{
    bmp_image_t *img = bmp_image(cam);
    bool sideFile = _parseInfoTxt(cam, img) == 0;
    itx_t itx{};
    osal_strcpy_s(itx.pattern, sizeof itx.pattern, "GRBG");
    osal_strcpy_s(itx.sample, sizeof itx.sample, "int16");
    FILE *f = bmp_fopen(cam->sensor->file_name, "r");
    if (!f)
        return bmp_fail(kStep, 750);
    int rc = read_size_line(f, itx);
    fclose(f);
    return rc != 0 ? rc : load_itx(cam, img, sideFile, itx);
}
