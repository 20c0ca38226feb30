// Text values (".csv", ".tab", ".txt" and files that look like numbers):
// decimal or hexadecimal values, one image row per line, optionally followed
// by a footer that gives the frame's size and bit depth.
#include "bmp_text.h"
#include "devicelib/mi_ascii.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char kStep[] = "_BMP_load_csv";
const char kFooter[] = "[CSV_FOOTERS]";

struct csv_t {
    bmp_syntax_t syntax;
    bmp_count_t values;
    bool negative; // a negative decimal value was read
    mi_u32 footerWidth, footerHeight, footerBits;
    uint64_t perLine;
    uint64_t rows;
};

// Decimal first; a token that only reads as hexadecimal makes the whole
// file hexadecimal.
void first_pass(const bmp_text_t &text, csv_t &csv)
{
    csv.syntax = BMP_INT;
    csv.values = bmp_count_values(text, BMP_INT);
    bmp_text_t at = text;
    at.p = csv.values.stop;
    if (bmp_starts_value(at, BMP_HEX)) {
        csv.syntax = BMP_HEX;
        csv.values = bmp_count_values(text, BMP_HEX);
    }
    csv.negative = csv.syntax == BMP_INT && csv.values.smallest < 0;
}

int clamp_int(long long v)
{
    return v < 0 ? 0 : v > 0x7fffffff ? 0x7fffffff : static_cast<int>(v);
}

void read_footer(bmp_text_t t, csv_t &csv)
{
    if (static_cast<size_t>(t.end - csv.values.stop) < strlen(kFooter) ||
        strncmp(csv.values.stop, kFooter, strlen(kFooter)) != 0)
        return;
    t.p = csv.values.stop;
    bmp_skip_line(t);
    while (t.p < t.end && !(csv.footerWidth && csv.footerHeight && csv.footerBits)) {
        char line[81], key[81];
        long long value = 0;
        size_t n = strcspn(t.p, "\n");
        snprintf(line, sizeof line, "%.*s", static_cast<int>(n < 80 ? n : 80), t.p);
        bmp_skip_line(t);
        if (sscanf(line, "%80s = %lld", key, &value) != 2)
            continue;
        if (osal_stricmp(key, "width") == 0)
            csv.footerWidth = static_cast<mi_u32>(clamp_int(value));
        else if (osal_stricmp(key, "height") == 0)
            csv.footerHeight = static_cast<mi_u32>(clamp_int(value));
        else if (osal_stricmp(key, "bpp") == 0)
            csv.footerBits = static_cast<mi_u32>(clamp_int(value));
    }
}

// The values of the first line that starts with one give the row length.
void count_per_line(bmp_text_t t, csv_t &csv)
{
    while (t.p < t.end) {
        bmp_skip_space(t, true);
        if (!bmp_is_comment(*t.p) && bmp_starts_value(t, csv.syntax))
            break;
        bmp_skip_line(t);
    }
    int64_t v;
    while (bmp_read_value(t, csv.syntax, &v, true))
        ++csv.perLine;
    if (csv.perLine > 3 && csv.values.count % csv.perLine == 0)
        csv.rows = csv.values.count / csv.perLine;
}

// ---- what the values must be -----------------------------------------------------

int refuse_at(const bmp_text_t &text, const char *at, const char *what)
{
    char word[48], reason[120];
    bmp_word_at(text, at, word, sizeof word);
    snprintf(reason, sizeof reason, what, bmp_line_of(text, at), word);
    return bmp_refuse(kStep, __LINE__, reason);
}

// Every value must fit a sample, and nothing but a comment or the footer
// may follow them: text the values stop at would leave a frame made of
// what came before it, or of nothing.
int check_values(const bmp_text_t &text, const csv_t &csv)
{
    const bmp_count_t &v = csv.values;
    if (v.outOfRange)
        return refuse_at(text, v.outOfRange, "line %d: %s does not fit a 32-bit sample");
    bool footer =
        static_cast<size_t>(text.end - v.stop) >= strlen(kFooter) && strncmp(v.stop, kFooter, strlen(kFooter)) == 0;
    if (v.stop < text.end && !osal_isprint(static_cast<unsigned char>(*v.stop))) {
        char reason[80];
        snprintf(reason, sizeof reason, "line %d holds the byte 0x%02X, which is not text", bmp_line_of(text, v.stop),
                 static_cast<unsigned char>(*v.stop));
        return bmp_refuse(kStep, __LINE__, reason);
    }
    if (v.stop < text.end && !footer)
        return refuse_at(text, v.stop, "line %d: \"%s\" is not a number");
    if (v.count == 0)
        return bmp_refuse(kStep, __LINE__, "it holds no values");
    return 0;
}

// Where the lines give the rows, each must give one: a line of another
// length would shear every row after it.
int check_row_lengths(bmp_text_t t, const csv_t &csv)
{
    int first = 0;
    for (int line = 1; t.p < csv.values.stop; ++line) {
        uint64_t n = 0;
        int64_t v;
        while (bmp_read_value(t, csv.syntax, &v, true))
            ++n;
        bmp_skip_line(t);
        if (n == 0)
            continue;
        if (first == 0)
            first = line;
        if (n == csv.perLine)
            continue;
        char reason[160];
        snprintf(reason, sizeof reason,
                 "line %d holds %llu values where line %d holds %llu: the rows of a frame are all of one length", line,
                 static_cast<unsigned long long>(n), first, static_cast<unsigned long long>(csv.perLine));
        return bmp_refuse(kStep, __LINE__, reason);
    }
    return 0;
}

// A footer or side file must not describe more pixels than the file has
// characters: every value takes at least one.
int check_frame(uint64_t width, uint64_t height, uint64_t fileSize, const char *source)
{
    if (bmp_mul(width, height) <= fileSize)
        return 0;
    char reason[200];
    snprintf(reason, sizeof reason, "the %llu x %llu frame %s has more pixels than the file has characters",
             static_cast<unsigned long long>(width), static_cast<unsigned long long>(height), source);
    return bmp_refuse(kStep, __LINE__, reason);
}

void type_from_side_file(_mi_camera_t *cam, const bmp_image_t *img)
{
    bmp_set_side_file_type(cam, img->infoType, img->infoBits);
}

int layout_from_side_file(_mi_camera_t *cam, const bmp_image_t *img, uint64_t fileSize)
{
    mi_u32 bits = img->infoBits;
    if (bmp_check_sides(kStep, __LINE__, img->infoWidth, img->infoHeight, "its side file gives") != 0)
        return 1;
    if (check_frame(img->infoWidth, img->infoHeight, fileSize, "its side file gives") != 0)
        return 1;
    if (!bmp_side_file_bits_known(img->infoType, bits))
        return bmp_refuse(kStep, __LINE__, "its side file gives no bit depth (output 1 to 32, or 48 for RGB 48)");
    bmp_set_size(cam, img->infoWidth, img->infoHeight);
    type_from_side_file(cam, img);
    return 0;
}

// The footer gives the bits a value is stored in, 16 for every depth from 9
// to 16, which alone would make a deep Bayer table a YCbCr frame: a side
// file that describes the same frame names its type and depth.
bool side_file_names_the_type(const bmp_image_t *img, const csv_t &csv, bool sideFile)
{
    return sideFile && img->infoType != 0 && img->infoBits > 0 && img->infoBits <= 32 &&
           img->infoWidth == csv.footerWidth && img->infoHeight == csv.footerHeight;
}

void layout_guessed(_mi_camera_t *cam, const csv_t &csv, mi_u32 count)
{
    _mi_sensor_t *s = cam->sensor;
    int64_t largest = csv.values.largest;
    mi_u32 w = 640, h = 480;
    if (csv.rows) {
        w = static_cast<mi_u32>(csv.perLine);
        h = static_cast<mi_u32>(csv.rows);
    } else if (!_likely_dimensions(count, &w, &h)) {
        if (_likely_dimensions(count / 2, &w, &h)) {
            bmp_set_size(cam, w, h);
            if (largest < 256)
                bmp_set_type(cam, MI_YCBCR, 2, 16, 8, 2);
            else
                bmp_set_type(cam, MI_YCBCR_10, 4, 20, 10, 2);
            return;
        }
        if (_likely_dimensions(static_cast<mi_u32>(uint64_t{count} * 2 / 3), &w, &h)) {
            bmp_set_size(cam, w, h);
            bmp_set_type(cam, MI_YUV420, 2, 16, 8, 2);
            return;
        }
    }
    bmp_set_size(cam, w, h);
    _get_imagetype_from_maxm(cam->context, s, largest, w, h, count);
}

int check_line_sides(const csv_t &csv)
{
    char source[100];
    snprintf(source, sizeof source, "its lines give (%llu line%s of %llu values)",
             static_cast<unsigned long long>(csv.rows), csv.rows == 1 ? "" : "s",
             static_cast<unsigned long long>(csv.perLine));
    return bmp_check_sides(kStep, __LINE__, csv.perLine, csv.rows, source);
}

// The values of a frame that is no mosaic, as a side file names it, are
// whole pixels (a table row holds a YCbCr-10 pixel's two words, a 16-bit
// RGB pixel's three): the side file gives their size and kind whatever
// the footer counts.
bool side_file_pixels(const bmp_image_t *img, const csv_t &csv, bool sideFile, bmp_pixel_values_t *pv)
{
    return sideFile && img->infoType != 0 && bmp_side_file_bits_known(img->infoType, img->infoBits) &&
           bmp_pixel_values(img->infoType, bmp_side_file_bytes(img->infoType, img->infoBits), csv.values.count,
                            bmp_mul(img->infoWidth, img->infoHeight), pv);
}

bool side_file_stream(const bmp_image_t *img, bool sideFile)
{
    return sideFile && mi_IsJpegImageType(static_cast<int>(img->infoType));
}

// A camera's JPEG stream, one value a byte: its length is its coding's, not
// its picture's.
int layout_of_stream(_mi_camera_t *cam, bmp_image_t *img)
{
    if (bmp_check_sides(kStep, __LINE__, img->infoWidth, img->infoHeight, "its side file gives") != 0)
        return 1;
    bmp_set_size(cam, img->infoWidth, img->infoHeight);
    bmp_set_type(cam, img->infoType, 2, 16, 8, 2);
    return 0;
}

int choose_layout(_mi_camera_t *cam, bmp_image_t *img, const csv_t &csv, bool sideFile, uint64_t fileSize)
{
    mi_u32 count = static_cast<mi_u32>(csv.values.count);
    img->format = MI_UNKNOWN_IMAGE_TYPE;
    img->stride = 0;
    bmp_pixel_values_t pv;
    if (side_file_stream(img, sideFile))
        return layout_of_stream(cam, img);
    if (side_file_pixels(img, csv, sideFile, &pv))
        return layout_from_side_file(cam, img, fileSize);
    if (csv.footerWidth && csv.footerHeight) {
        if (bmp_check_sides(kStep, __LINE__, csv.footerWidth, csv.footerHeight, "its footer gives") != 0 ||
            check_frame(csv.footerWidth, csv.footerHeight, fileSize, "its footer gives") != 0)
            return 1;
        bmp_set_size(cam, csv.footerWidth, csv.footerHeight);
        mi_u32 bits = csv.footerBits > 32 ? 32 : csv.footerBits;
        int64_t largest = bits ? (int64_t{1} << bits) - 1 : csv.values.largest;
        _get_imagetype_from_maxm(cam->context, cam->sensor, largest, csv.footerWidth, csv.footerHeight, count);
        if (side_file_names_the_type(img, csv, sideFile))
            type_from_side_file(cam, img);
        img->format = MI_BAYER_8;
        img->stride = csv.footerWidth;
        return 0;
    }
    if (sideFile)
        return layout_from_side_file(cam, img, fileSize);
    if (csv.rows && check_line_sides(csv) != 0)
        return 1;
    layout_guessed(cam, csv, count);
    return 0;
}

// Negative values are no unsigned table's: the table of a signed mosaic
// (the pipeline's working frame, saved as it is) holds its samples with
// their sign. One value a pixel with some below zero opens as the signed
// mosaic whose words hold them: 32-bit where the side file's depth or the
// footer's stored bits are above 16, or, with neither, where a value needs
// more than 16 bits; 16-bit where every value fits one. A table of 16-bit
// samples with values no 16-bit word holds is no signed mosaic's, and a
// side file that names pixels of another kind keeps them.
void choose_sign(_mi_camera_t *cam, const bmp_image_t *img, const csv_t &csv, bool sideFile)
{
    if (!csv.negative || csv.values.count != bmp_mul(img->width, img->height))
        return;
    const _mi_sensor_t *s = cam->sensor;
    const bool sideType = sideFile && img->infoType != 0;
    if (sideType && !mi_IsBayerImageType(static_cast<int>(s->image_type)))
        return;
    const bool fits16 = csv.values.smallest >= INT16_MIN && csv.values.largest <= INT16_MAX;
    bool words32;
    if (sideType)
        words32 = s->pixel_bits > 16;
    else if (csv.footerBits)
        words32 = csv.footerBits > 16;
    else
        words32 = !fits16;
    if (words32 || fits16)
        bmp_set_signed_mosaic(cam, words32);
}

bool rows_from_lines(const csv_t &csv, bool sideFile)
{
    return !(csv.footerWidth && csv.footerHeight) && !sideFile && csv.perLine > 3;
}

// ---- second pass ---------------------------------------------------------------

struct csv_store_t {
    bmp_image_t *img;
    bool negative;
    int kind; // how a value is stored
    bmp_pixel_values_t pixels;
};
enum { STORE_BYTES, STORE_BYTES_AND_WIDE, STORE_WORDS16, STORE_WORDS32, STORE_PIXELS };

void store_value(const csv_store_t &st, uint64_t i, int64_t v)
{
    bmp_image_t *img = st.img;
    uint16_t v16 = st.negative ? bmp_clamp16(v, 0, 32767) : static_cast<uint16_t>(v);
    switch (st.kind) {
    case STORE_BYTES_AND_WIDE:
        img->data[i] = bmp_clamp8(v);
        img->wide[i] = v16;
        break;
    case STORE_WORDS32: {
        uint32_t w = static_cast<uint32_t>(st.negative && v < 0 ? 0 : v);
        memcpy(img->data + 4 * i, &w, 4);
        break;
    }
    case STORE_WORDS16:
        memcpy(img->data + 2 * i, &v16, 2);
        break;
    case STORE_PIXELS:
        bmp_put_pixel_value(img->data, st.pixels, i, v);
        break;
    default:
        img->data[i] = bmp_clamp8(v);
    }
}

// Blocks sized for the frame or the values, whichever is more.
int allocate(_mi_camera_t *cam, bmp_image_t *img, const csv_t &csv, bool sideFile, csv_store_t *st)
{
    const _mi_sensor_t *s = cam->sensor;
    uint64_t frame = bmp_mul(img->width, img->height);
    uint64_t n = csv.values.count > frame ? csv.values.count : frame;
    bool bayer = mi_IsBayerImageType(static_cast<int>(s->image_type)) != 0;
    mi_u32 bytes = std::max<mi_u32>(s->pixel_bytes, 1);
    st->img = img;
    // A signed mosaic, as its side file names it, keeps its negative
    // samples: they are its values, not an unsigned table's misreadings.
    const bool signedMosaic = s->image_type == MI_BAYER_S12 || s->image_type == MI_BAYER_S24;
    st->negative = csv.negative && !signedMosaic;
    st->kind = STORE_BYTES;
    if (side_file_pixels(img, csv, sideFile, &st->pixels)) {
        st->kind = STORE_PIXELS;
        uint64_t whole = bmp_mul(csv.values.count / st->pixels.perPixel, st->pixels.pixelBytes);
        return bmp_alloc_data(img, std::max(whole, bmp_mul(frame, bytes))) ? bmp_fail(kStep, 1274) : 0;
    }
    if (bayer && bytes > 2) {
        st->kind = bytes == 4 ? STORE_WORDS32 : STORE_BYTES;
        return bmp_alloc_data(img, bmp_mul(4, n)) ? bmp_fail(kStep, 1274) : 0;
    }
    if (bayer) {
        st->kind = STORE_BYTES_AND_WIDE;
        if (bmp_alloc_data(img, n) != 0)
            return bmp_fail(kStep, 1274);
        return bmp_alloc_wide(img, bmp_mul(2, n)) ? bmp_fail(kStep, 1283) : 0;
    }
    if (bytes == 2 && csv.values.largest > 255)
        st->kind = STORE_WORDS16;
    return bmp_alloc_data(img, bmp_mul(bytes, n)) ? bmp_fail(kStep, 1274) : 0;
}

void second_pass(bmp_text_t t, const csv_t &csv, const csv_store_t &st)
{
    uint64_t i = 0;
    int64_t v;
    while (i < csv.values.count && t.p < t.end) {
        if (bmp_read_value(t, csv.syntax, &v)) {
            store_value(st, i++, v);
            continue;
        }
        bmp_skip_space(t, false);
        if (t.p < t.end && bmp_is_comment(*t.p))
            bmp_skip_line(t);
        else if (t.p < t.end)
            ++t.p;
    }
}

int load_values(_mi_camera_t *cam, const bmp_file_t &file)
{
    bmp_image_t *img = bmp_image(cam);
    bool sideFile = _parseInfoTxt(cam, img) == 0;
    bmp_text_t text = bmp_text(file);
    csv_t csv{};
    first_pass(text, csv);
    if (!bmp_fits32(csv.values.count))
        return bmp_fail(kStep, __LINE__, "Too many values");
    if (check_values(text, csv) != 0)
        return 1;
    read_footer(text, csv);
    count_per_line(text, csv);
    if (rows_from_lines(csv, sideFile) && check_row_lengths(text, csv) != 0)
        return 1;
    if (choose_layout(cam, img, csv, sideFile, file.size) != 0)
        return 1;
    choose_sign(cam, img, csv, sideFile);
    csv_store_t st;
    if (allocate(cam, img, csv, sideFile, &st) != 0)
        return 1;
    second_pass(text, csv, st);
    if (side_file_stream(img, sideFile)) {
        img->format = img->infoType;
        return bmp_set_jpeg_buffer(cam, csv.values.count, kStep);
    }
    if (bmp_set_frame_buffer(cam) != 0)
        return bmp_fail(kStep, __LINE__, "Frame too large");
    return 0;
}

} // namespace

int _BMP_load_csv(_mi_camera_t *cam)
{
    return bmp_load_with(cam, load_values, kStep, 1062);
}
