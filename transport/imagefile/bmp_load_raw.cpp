// Raw dumps: the frame's size and type come from the side file, or are
// guessed from the file's length and the bits its samples use.
#include "bmp_util.h"

#include "devicelib/mi_reason.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kStep[] = "_BMP_load_raw";

// The probe was cancelled (Esc on the splash) during the read or a pass over
// the frame after it: the caller is told the same either way.
int load_cancelled()
{
    return bmp_fail(kStep, 2188, "Raw file read cancelled");
}

// Calls each(i) for every item, a piece at a time; false when the probe was
// cancelled before the last piece.
template <typename Each> bool every_item(uint64_t count, uint64_t itemBytes, Each each)
{
    return bmp_in_pieces(count, itemBytes, [&](uint64_t first, uint64_t end) {
               for (uint64_t i = first; i < end; ++i)
                   each(i);
               return true;
           }) == bmp_pieces_t::done;
}

void guess_layout(_mi_camera_t *cam, uint64_t size)
{
    mi_u32 w = 0, h = 0;
    auto fits = [&](uint64_t count) {
        return bmp_fits32(count) && _likely_dimensions(static_cast<mi_u32>(count), &w, &h);
    };
    if (fits(size)) {
        bmp_set_type(cam, MI_BAYER_8, 1, 8, 8, 1);
    } else if (fits(size / 2)) {
        bmp_set_type(cam, MI_BAYER_10, 2, 10, 10, 1);
    } else if (fits(2 * size / 3)) {
        bmp_set_type(cam, MI_YUV420, 2, 16, 8, 2);
    } else if (fits(size / 4)) {
        bmp_set_type(cam, MI_RGB32, 4, 32, 8, 4);
    } else {
        bmp_set_type(cam, MI_BAYER_10, 2, 10, 10, 1);
        auto side = static_cast<uint64_t>(std::sqrt(static_cast<double>(size) * 2.0 / 3.0)) & ~uint64_t{7};
        w = side ? static_cast<mi_u32>(side) : 1;
        h = static_cast<mi_u32>(size / 2 / w);
    }
    bmp_set_size(cam, w, h);
}

// A 4:2:0 frame holds one byte a pixel on even rows and two on odd rows.
uint64_t side_file_frame_bytes(const bmp_image_t *img, mi_u32 bytes)
{
    if (img->infoType == MI_YUV420 || img->infoType == MI_M420)
        return bmp_add(bmp_mul3(img->infoWidth, img->infoHeight / 2, 3), img->infoHeight % 2 ? img->infoWidth : 0);
    return bmp_mul3(img->infoWidth, img->infoHeight, bytes);
}

// The side file's frame must describe this file: a size a sensor can have,
// a bit depth a sample can have, and the whole frame inside the file.
// Each refusal is noted in words, as the user is told why.
int side_file_layout(_mi_camera_t *cam, const bmp_image_t *img, uint64_t size)
{
    mi_u32 bits = img->infoBits;
    char reason[200];
    if (bmp_check_sides(kStep, __LINE__, img->infoWidth, img->infoHeight, "its side file gives") != 0)
        return 1;
    if (!bmp_side_file_bits_known(img->infoType, bits)) {
        snprintf(reason, sizeof reason,
                 "its side file gives an unknown output kind (output %u; 1 to 32 bits per sample, or 48 for RGB 48, "
                 "are known)",
                 bits);
        return bmp_refuse(kStep, __LINE__, reason);
    }
    mi_u32 bytes = bmp_side_file_bytes(img->infoType, bits);
    uint64_t expected = side_file_frame_bytes(img, bytes);
    // A JPEG stream is as long as its picture's coding makes it.
    if (expected > size && !mi_IsJpegImageType(static_cast<int>(img->infoType))) {
        snprintf(reason, sizeof reason,
                 "the file is too short for the %u x %u frame its side file gives: %llu bytes expected, %llu found",
                 img->infoWidth, img->infoHeight, static_cast<unsigned long long>(expected),
                 static_cast<unsigned long long>(size));
        return bmp_refuse(kStep, __LINE__, reason);
    }
    bool deepBayer = mi_IsBayerImageType(static_cast<int>(img->infoType)) && bits > 16;
    if (deepBayer || bytes == 4)
        bmp_set_type(cam, MI_RGB32, 4, bits, bits, 1);
    else
        bmp_set_type(cam, MI_BAYER_10, bytes, bits, bits, 1);
    bmp_set_size(cam, img->infoWidth, img->infoHeight);
    return 0;
}

// A JPEG stream stays encoded for the decoders above, as the JPEG reader
// keeps one, with the room they decode it in.
int take_jpeg_stream(_mi_camera_t *cam, bmp_image_t *img, uint64_t size)
{
    bmp_set_type(cam, img->infoType, 2, 16, 8, 2);
    img->format = img->infoType;
    return bmp_set_jpeg_buffer(cam, size, kStep);
}

void apply_side_file_type(_mi_camera_t *cam, const bmp_image_t *img)
{
    _mi_sensor_t *s = cam->sensor;
    s->image_type = img->infoType;
    mi_u32 t = img->infoType;
    // Three 16-bit samples a pixel cross the port one at a time.
    if (t == MI_RGB48) {
        bmp_set_type(cam, MI_RGB48, 6, 48, 16, 3);
        return;
    }
    if (t == MI_BAYER_10 || t == MI_BAYER_10_ZOOM || t == MI_BAYER_10_IHDR)
        s->pixel_bits = 10;
    else if (t == MI_BAYER_14 || t == MI_BAYER_14_HDR)
        s->pixel_bits = 14;
    else if (t == MI_BAYER_12 || t == MI_BAYER_12_HDR)
        s->pixel_bits = 12;
    cam->context->bitsPerClock = s->pixel_bits;
}

// ---- 16-bit samples ------------------------------------------------------------

uint16_t word_at(const unsigned char *p, uint64_t i)
{
    return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
}

void put_word(unsigned char *p, uint64_t i, mi_u32 v)
{
    p[2 * i] = static_cast<unsigned char>(v);
    p[2 * i + 1] = static_cast<unsigned char>(v >> 8);
}

bool largest_word(const unsigned char *p, uint64_t words, mi_u32 *largest, mi_u32 *orAll)
{
    *largest = *orAll = 0;
    return every_item(words, 2, [&](uint64_t i) {
        mi_u32 v = word_at(p, i);
        *orAll |= v;
        *largest = v > *largest ? v : *largest;
    });
}

bool repack_words(unsigned char *p, uint64_t words, bool swap, int shift)
{
    return every_item(words, 2, [&](uint64_t i) {
        mi_u32 v = word_at(p, i);
        if (swap)
            v = ((v & 0xFF) << 8) | (v >> 8);
        put_word(p, i, v >> shift);
    });
}

struct word_rule_t {
    mi_u32 clearBits; // bits that are clear in every word
    bool swap;
    int shift;
};

// Where a 10- or 12-bit sample sits in its word, told by the bits that no
// word uses, and how to bring it down to the low bits.
const word_rule_t kWordRules[] = {
    {0x003F, false, 6}, {0x00FC, true, 0}, {0x000F, false, 4}, {0x00F0, true, 0}, {0x3F00, true, 6}, {0x0F00, true, 4},
};

int analyse_words(_mi_camera_t *cam, unsigned char *p, uint64_t words)
{
    mi_u32 v = 0, largest = 0;
    if (!largest_word(p, words, &largest, &v))
        return load_cancelled();
    if (v & ~0xFFFu) {
        const word_rule_t *rule = nullptr;
        for (const word_rule_t &r : kWordRules)
            if (!rule && (v & r.clearBits) == 0)
                rule = &r;
        if (!rule) {
            bmp_set_type(cam, MI_YCBCR, 2, 16, 8, 2);
            return 0;
        }
        if (!repack_words(p, words, rule->swap, rule->shift) || !largest_word(p, words, &largest, &v))
            return load_cancelled();
    }
    if (largest >= 1024 && largest <= 4095)
        bmp_set_type(cam, MI_BAYER_12, 2, 12, 12, 1);
    return 0;
}

// ---- 32-bit samples ------------------------------------------------------------

uint32_t dword_at(const unsigned char *p, uint64_t i)
{
    uint32_t v;
    memcpy(&v, p + 4 * i, 4);
    return v;
}

// done when every word passes the test; stopped at the first that does not.
bmp_pieces_t all_words(const unsigned char *p, uint64_t words, bool (*test)(uint32_t))
{
    return bmp_in_pieces(words, 4, [&](uint64_t first, uint64_t end) {
        for (uint64_t i = first; i < end; ++i)
            if (!test(dword_at(p, i)))
                return false;
        return true;
    });
}

bool fits_20_bits(uint32_t v)
{
    return (v & ~0xFFFFFu) == 0;
}
bool is_packed_ycbcr10(uint32_t v)
{
    return (v & 0x03FF03FFu) == 0;
}
bool is_normal_float(uint32_t v)
{
    uint32_t exponent = (v >> 23) & 0xFF;
    return v == 0 || (exponent != 0xFF && exponent != 0);
}

float float_at(const unsigned char *p, uint64_t i)
{
    float f;
    memcpy(&f, p + 4 * i, 4);
    return f;
}

// Floating-point samples scaled into 12 bits over the next power of two
// above their range; the wide block holds them.
int floats_to_wide(_mi_camera_t *cam, bmp_image_t *img, uint64_t words)
{
    float smallest = 0, largest = 0;
    if (!every_item(words, 4, [&](uint64_t i) {
            float f = float_at(img->data, i);
            smallest = f < smallest ? f : smallest;
            largest = f > largest ? f : largest;
        }))
        return load_cancelled();
    double range = static_cast<double>(largest) - smallest;
    // A flat image has no range; its samples all map to 0.
    double scale = range > 0 ? std::exp2(std::ceil(std::log2(range))) : 1.0;
    if (bmp_alloc_wide(img, words * 2) != 0)
        return bmp_fail(kStep, __LINE__);
    if (!every_item(words, 4, [&](uint64_t i) {
            double v = (float_at(img->data, i) - static_cast<double>(smallest)) * 4096.0 / scale;
            img->wide[i] = static_cast<uint16_t>(v < 0 ? 0 : v > 4095 ? 4095 : v);
        }))
        return load_cancelled();
    bmp_set_type(cam, MI_BAYER_12, 2, 12, 12, 1);
    return 0;
}

int as_bayer20(_mi_camera_t *cam, bmp_image_t *, uint64_t)
{
    bmp_set_type(cam, MI_BAYER_20, 4, 20, 10, 2);
    return 0;
}

int as_ycbcr10(_mi_camera_t *cam, bmp_image_t *, uint64_t)
{
    bmp_set_type(cam, MI_YCBCR_10, 4, 20, 10, 2);
    return 0;
}

// The first kind every word fits is taken; a file that fits none stays 32-bit pixels.
struct dword_kind_t {
    bool (*fits)(uint32_t);
    int (*take)(_mi_camera_t *, bmp_image_t *, uint64_t);
};

const dword_kind_t kDwordKinds[] = {
    {fits_20_bits, as_bayer20}, {is_packed_ycbcr10, as_ycbcr10}, {is_normal_float, floats_to_wide}};

int analyse_dwords(_mi_camera_t *cam, bmp_image_t *img, uint64_t words)
{
    for (const dword_kind_t &kind : kDwordKinds) {
        bmp_pieces_t pass = all_words(img->data, words, kind.fits);
        if (pass == bmp_pieces_t::cancelled)
            return load_cancelled();
        if (pass == bmp_pieces_t::done)
            return kind.take(cam, img, words);
    }
    return 0;
}

// Takes the file's bytes as the data block, zero-filled up to the frame size.
int adopt_file(bmp_image_t *img, bmp_file_t *file, uint64_t dataSize)
{
    if (!bmp_fits32(dataSize))
        return bmp_fail(kStep, __LINE__, "Raw file too large");
    auto *block = static_cast<unsigned char *>(realloc(file->bytes, dataSize + 1));
    if (!block)
        return bmp_fail(kStep, 2272);
    memset(block + file->size, 0, dataSize + 1 - file->size);
    file->bytes = nullptr;
    bmp_free_blocks(img);
    img->data = block;
    img->dataSize = static_cast<mi_u32>(dataSize);
    return 0;
}

// The frame's size and kind, from the side file or guessed from the
// file's length, before a byte of it is read.
int raw_layout(_mi_camera_t *cam, const bmp_image_t *img, bool sideFile, uint64_t size)
{
    if (size == 0) {
        mi_noteReason("the file is empty (zero length)");
        return bmp_fail(kStep, 2195, "Zero length raw file");
    }
    if (sideFile)
        return side_file_layout(cam, img, size);
    guess_layout(cam, size);
    if (img->height > 0)
        return 0;
    char reason[80];
    snprintf(reason, sizeof reason, "the file is too short for a frame (%llu byte%s)",
             static_cast<unsigned long long>(size), size == 1 ? "" : "s");
    return bmp_refuse(kStep, __LINE__, reason);
}

// Opening takes the data block and the frame each grab fills: a frame the
// machine cannot give that much memory for is refused before it is read,
// rather than leaving the machine to swap for minutes.
int check_memory(_mi_camera_t *cam, const bmp_image_t *img, uint64_t size)
{
    uint64_t frame = bmp_mul3(img->width, img->height, cam->sensor->pixel_bytes);
    uint64_t need = bmp_add(frame > size ? frame : size, frame);
    uint64_t available = bmp_memory_available();
    if (need <= available)
        return 0;
    char reason[200];
    snprintf(reason, sizeof reason,
             "the frame is too large for this machine: %u x %u samples of %u bytes (%llu MiB) need %llu MiB to open, "
             "%llu MiB are available",
             img->width, img->height, cam->sensor->pixel_bytes.load(),
             static_cast<unsigned long long>(bmp_mebibytes(frame, true)),
             static_cast<unsigned long long>(bmp_mebibytes(need, true)),
             static_cast<unsigned long long>(bmp_mebibytes(available, false)));
    return bmp_refuse(kStep, __LINE__, reason);
}

// Reading a frame this large keeps the caller busy for a while.
constexpr uint64_t kLoadingNoticeBytes = 64ull << 20;

void note_loading(_mi_camera_t *cam, const bmp_image_t *img, uint64_t size)
{
    uint64_t frame = bmp_mul3(img->width, img->height, cam->sensor->pixel_bytes);
    if (std::max(frame, size) < kLoadingNoticeBytes)
        return;
    std::string text = std::string("Loading ") + cam->sensor->file_name + ": ";
    char what[120];
    snprintf(what, sizeof what, "%u x %u samples of %u bytes (%llu MiB)", img->width, img->height,
             cam->sensor->pixel_bytes.load(), static_cast<unsigned long long>(bmp_mebibytes(frame, true)));
    mi_noteProgress((text + what).c_str());
}

// The file may have changed since its size was taken: the layout is made
// again from what was read.
int load_raw_bytes(_mi_camera_t *cam, bmp_image_t *img, bool sideFile, bmp_file_t *file)
{
    uint64_t size = file->size;
    if (raw_layout(cam, img, sideFile, size) != 0)
        return 1;
    uint64_t frame = bmp_mul3(img->width, img->height, cam->sensor->pixel_bytes);
    if (adopt_file(img, file, frame > size ? frame : size) != 0)
        return 1;
    img->format = MI_UNKNOWN_IMAGE_TYPE;
    img->stride = 0;
    if (sideFile && mi_IsJpegImageType(static_cast<int>(img->infoType)))
        return take_jpeg_stream(cam, img, size);
    if (sideFile)
        apply_side_file_type(cam, img);
    else if (cam->sensor->image_type == MI_BAYER_10 && analyse_words(cam, img->data, size / 2) != 0)
        return 1;
    else if (cam->sensor->image_type == MI_RGB32 && analyse_dwords(cam, img, size / 4) != 0)
        return 1;
    if (bmp_set_frame_buffer(cam) != 0)
        return bmp_fail(kStep, __LINE__, "Raw file too large");
    return 0;
}

} // namespace

int _BMP_load_raw(_mi_camera_t *cam)
{
    bmp_image_t *img = bmp_image(cam);
    bool sideFile = _parseInfoTxt(cam, img) == 0;
    uint64_t size = 0;
    if (bmp_file_size(cam->sensor->file_name, &size) != BMP_FILE_OK)
        return bmp_fail(kStep, 2188, "Couldn't open raw file");
    if (raw_layout(cam, img, sideFile, size) != 0 || check_memory(cam, img, size) != 0)
        return 1;
    note_loading(cam, img, size);
    bmp_file_t file;
    int read = bmp_read_file(cam->sensor->file_name, &file);
    if (read == BMP_FILE_CANCELLED)
        return load_cancelled();
    if (read != BMP_FILE_OK)
        return bmp_fail(kStep, 2188, "Couldn't open raw file");
    int rc = load_raw_bytes(cam, img, sideFile, &file);
    bmp_free_file(&file);
    return rc;
}
