/*
 * Carries a file from disk to a reader: bmp_load_with reads it whole, hands the bytes to a parse
 * function and frees them afterwards. The parser takes header fields through bounded reads and
 * fills the sensor, the port format and the image record with the setters and block allocators.
 * Sizes are worked out in 64 bits and stick at UINT64_MAX on overflow, so one bmp_fits32 test at
 * the end decides whether they may enter a 32-bit field. Long reads go in pieces that look at the
 * probe's cancel flag. The memory gauge and the read hook are shared by the whole process.
 */
#include "bmp_util.h"

#include "devicelib/mi_osal.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_reason.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kSource[] = "transport/bmp_transport.c";

} // namespace

int bmp_fail(const char *step, int line, const char *text)
{
    mi_Errorlog(MI_CAMERA_ERROR, -1, text, kSource, step, line);
    return 1;
}

int bmp_refuse(const char *step, int line, const char *reason, const char *logText)
{
    mi_noteReason(reason);
    return bmp_fail(step, line, logText ? logText : reason);
}

int bmp_check_sides(const char *step, int line, uint64_t width, uint64_t height, const char *source)
{
    // The sides are compared in 64 bits, so a huge value cannot wrap into range: 4294967297 would
    // be 1 in 32 bits, but is refused here.
    if (width >= 1 && height >= 1 && width <= kBmpLargestSide && height <= kBmpLargestSide)
        return 0;
    char reason[240];
    snprintf(reason, sizeof reason, "the frame size %s is out of range (width and height must be 1 to %u)", source,
             kBmpLargestSide);
    return bmp_refuse(step, line, reason);
}

// The context is followed without a check, so a caller that may hold a camera without one must
// test cam->context first.
bmp_image_t *bmp_image(_mi_camera_t *cam)
{
    return static_cast<bmp_image_t *>(cam->context->transportData);
}

void bmp_set_type(_mi_camera_t *cam, mi_u32 type, mi_u32 bytes, mi_u32 bits, mi_u32 bitsPerClock, mi_u32 clocksPerPixel)
{
    cam->sensor->image_type = type;
    cam->sensor->pixel_bytes = bytes;
    cam->sensor->pixel_bits = bits;
    cam->context->bitsPerClock = bitsPerClock;
    cam->context->clocksPerPixel = clocksPerPixel;
}

// Sensor and image record must agree: bmp_set_frame_buffer multiplies the sensor's sides,
// bmp_set_jpeg_buffer the record's.
void bmp_set_size(_mi_camera_t *cam, mi_u32 width, mi_u32 height)
{
    _mi_sensor_t *s = cam->sensor;
    s->full_width = s->width = width;
    s->full_height = s->height = height;
    bmp_image_t *img = bmp_image(cam);
    img->width = width;
    img->height = height;
}

// Call it after bmp_set_size and bmp_set_type, whose results it multiplies. 65535 x 65535 at 1
// byte is 4294836225 and fits; at 2 bytes it does not, and the old buffer_size stays. Nothing is
// logged here.
int bmp_set_frame_buffer(_mi_camera_t *cam)
{
    _mi_sensor_t *s = cam->sensor;
    uint64_t size = bmp_mul3(s->width, s->height, s->pixel_bytes);
    if (!bmp_fits32(size))
        return 1;
    s->buffer_size = static_cast<mi_u32>(size);
    return 0;
}

// The index must be 0 to 2, the extent of the record's register array. The name is set only where
// the sensor has such a register; the value is stored in either case.
void bmp_name_register(_mi_camera_t *cam, int index, const char *name, mi_u32 value)
{
    _mi_sensor_t *s = cam->sensor;
    if (s->regs && static_cast<mi_u32>(index) < s->num_regs)
        osal_strcpy_s(s->regs[index].unique_desc, sizeof s->regs[index].unique_desc, name);
    bmp_image(cam)->regs[index] = value;
}

void bmp_set_register_mask(_mi_camera_t *cam, int index, mi_u32 mask)
{
    _mi_sensor_t *s = cam->sensor;
    if (s->regs && static_cast<mi_u32>(index) < s->num_regs)
        s->regs[index].mask = mask;
}

// 12 bits give the mask 4095. From 32 bits on the mask is all ones, and the shift is not carried
// out, as it would be undefined from 64 on.
void bmp_name_pedestal(_mi_camera_t *cam, mi_u32 bits, mi_u32 value)
{
    bmp_set_register_mask(cam, 1, bits >= 32 ? UINT32_MAX : static_cast<mi_u32>((uint64_t{1} << bits) - 1));
    bmp_name_register(cam, 1, "DATA_PEDESTAL", value);
    bmp_image(cam)->pedestalNamed = true;
}

// A side type counts only when it is the HDR form of the same depth: 10 bits with MI_BAYER_10_IHDR
// keep that type, while 12 bits with it give MI_BAYER_12. Depths without an HDR form repeat the
// plain type in their row.
mi_u32 bmp_mosaic_type(mi_u32 bits, bool sideFile, mi_u32 sideType)
{
    struct row_t {
        mi_u32 bits, plain, hdr;
    };
    static const row_t rows[] = {
        {8, MI_BAYER_8, MI_BAYER_8},        {10, MI_BAYER_10, MI_BAYER_10_IHDR}, {12, MI_BAYER_12, MI_BAYER_12_HDR},
        {14, MI_BAYER_14, MI_BAYER_14_HDR}, {16, MI_BAYER_16, MI_BAYER_16},      {20, MI_BAYER_20, MI_BAYER_20},
        {6, MI_BAYER_6, MI_BAYER_6},
    };
    for (const row_t &r : rows)
        if (r.bits == bits)
            return sideFile && sideType == r.hdr ? r.hdr : r.plain;
    return MI_UNKNOWN_IMAGE_TYPE;
}

void bmp_set_signed_mosaic(_mi_camera_t *cam, bool words32)
{
    if (words32)
        bmp_set_type(cam, MI_BAYER_S24, 4, 24, 24, 1);
    else
        bmp_set_type(cam, MI_BAYER_S12, 2, 12, 12, 1);
}

// Both rows share one numbering, so "RGGB" and "YCbYCr" are both 1. Case is ignored, but the whole
// word must match.
int bmp_phase_of(const char *word)
{
    static const char *const names[2][4] = {{"GRBG", "RGGB", "BGGR", "GBRG"}, {"CbYCrY", "YCbYCr", "CrYCbY", "YCrYCb"}};
    for (const auto &row : names)
        for (int i = 0; i < 4; ++i)
            if (osal_stricmp(word, row[i]) == 0)
                return i;
    return -1;
}

uint64_t bmp_mul(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

uint64_t bmp_add(uint64_t a, uint64_t b)
{
    // The room left is compared before adding, so the sum itself cannot wrap.
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// A first product that overflowed stays at UINT64_MAX for any c from 1 up, and with c = 0 the
// answer is a correct 0.
uint64_t bmp_mul3(uint64_t a, uint64_t b, uint64_t c)
{
    return bmp_mul(bmp_mul(a, b), c);
}

namespace {

// Null stands for machine_memory. This is a plain pointer, not an atomic, so it must not be
// changed while another thread is reading a file.
bmp_memory_gauge_t g_gauge = nullptr;

} // namespace

bmp_memory_gauge_t bmp_set_memory_gauge(bmp_memory_gauge_t gauge)
{
    bmp_memory_gauge_t previous = g_gauge;
    g_gauge = gauge;
    return previous;
}

namespace {

// What the kernel reckons can be given without swapping; the free pages
// where it does not say.
uint64_t machine_memory()
{
    if (FILE *f = fopen("/proc/meminfo", "r")) {
        char line[128];
        unsigned long long kib = 0;
        bool found = false;
        while (!found && fgets(line, sizeof line, f))
            found = sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
        fclose(f);
        if (found)
            return bmp_mul(kib, 1024);
    }
    // sysconf answers -1 for what it does not know. The result is then UINT64_MAX, which makes
    // fits_memory let a file of any size through to the allocation.
    long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? bmp_mul(static_cast<uint64_t>(pages), static_cast<uint64_t>(pageSize))
                                     : UINT64_MAX;
}

} // namespace

// One byte is 1 rounded up and 0 rounded down. The addition saturates, so a count near the 64-bit
// limit does not wrap to a small one.
uint64_t bmp_mebibytes(uint64_t bytes, bool up)
{
    return (up ? bmp_add(bytes, (1u << 20) - 1) : bytes) >> 20;
}

uint64_t bmp_memory_available()
{
    return g_gauge ? g_gauge() : machine_memory();
}

namespace {

// The old block is freed before the new one is asked for, so the two never take memory together,
// and a failure leaves a null pointer with size 0. Zero bytes still allocate one, because a null
// block means "not loaded" to _BMP_startTransport.
int alloc_block(void **block, mi_u32 *size, uint64_t bytes)
{
    free(*block);
    *block = nullptr;
    *size = 0;
    if (!bmp_fits32(bytes))
        return 1;
    *block = calloc(bytes ? bytes : 1, 1);
    if (!*block)
        return 1;
    *size = static_cast<mi_u32>(bytes);
    return 0;
}

} // namespace

int bmp_set_encoded_buffer(_mi_camera_t *cam, uint64_t frame, uint64_t streamBytes, const char *step)
{
    uint64_t size = frame > streamBytes ? frame : streamBytes;
    if (!bmp_fits32(size))
        return bmp_fail(step, __LINE__, "Frame too large");
    cam->sensor->buffer_size = static_cast<mi_u32>(size);
    return 0;
}

// Needs the size set by bmp_set_size first. 640 x 480 gives 614400 + 655360 = 1269760 bytes; a
// stream of 2000000 bytes would raise the buffer to its own size.
int bmp_set_jpeg_buffer(_mi_camera_t *cam, uint64_t streamBytes, const char *step)
{
    const bmp_image_t *img = bmp_image(cam);
    return bmp_set_encoded_buffer(cam, bmp_add(bmp_mul3(2, img->width, img->height), 655360), streamBytes, step);
}

int bmp_alloc_data(bmp_image_t *img, uint64_t bytes)
{
    void *block = img->data;
    int rc = alloc_block(&block, &img->dataSize, bytes);
    // Copied back on failure as well: the old block is already freed, and the record must not go
    // on pointing at it.
    img->data = static_cast<unsigned char *>(block);
    return rc;
}

int bmp_alloc_wide(bmp_image_t *img, uint64_t bytes)
{
    void *block = img->wide;
    int rc = alloc_block(&block, &img->wideSize, bytes);
    img->wide = static_cast<uint16_t *>(block);
    return rc;
}

// May be called again on an emptied record, since free takes the null pointers left here.
void bmp_free_blocks(bmp_image_t *img)
{
    free(img->data);
    free(img->wide);
    img->data = nullptr;
    img->wide = nullptr;
    img->dataSize = img->wideSize = 0;
}

// The separators are changed in a local copy, leaving the caller's path alone. A path that does
// not fit the copy is not opened, rather than cut to another file's name.
FILE *bmp_fopen(const char *path, const char *mode)
{
    char local[BMP_PATH_SIZE];
    if (osal_strcpy_s(local, sizeof local, path) != 0)
        return nullptr;
    to_unix_path(local);
    return osal_fopen_regular(local, mode);
}

namespace {

// The open file's size; false when it cannot be had.
bool size_of(FILE *f, uint64_t *size)
{
    // Asks the open handle, not the path, so the size belongs to the file about to be read even if
    // its name has since passed to another.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || st.st_size < 0)
        return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool fits_memory(uint64_t bytes)
{
    uint64_t available = bmp_memory_available();
    if (bytes <= available)
        return true;
    // The need is rounded up and the memory down, so the message cannot show two equal numbers:
    // 10.5 MiB against 10.2 reads as 11 and 10.
    char reason[120];
    snprintf(reason, sizeof reason, "the file is too large for this machine: %llu MiB, %llu MiB are available",
             static_cast<unsigned long long>(bmp_mebibytes(bytes, true)),
             static_cast<unsigned long long>(bmp_mebibytes(available, false)));
    mi_noteReason(reason);
    return false;
}

// Bytes read; a file that shrinks while we read is taken as far as it goes.
size_t read_pieces(FILE *f, unsigned char *bytes, size_t size, bool *cancelled)
{
    // A file of 40 MiB is read as 16, 16 and 8. A short read adds what it got and ends the loop as
    // stopped, which does not count as cancelled.
    size_t done = 0;
    *cancelled = bmp_in_pieces(size, 1, [&](uint64_t first, uint64_t end) {
                     size_t piece = static_cast<size_t>(end - first);
                     size_t got = fread(bytes + first, 1, piece, f);
                     done += got;
                     return got == piece;
                 }) == bmp_pieces_t::cancelled;
    return done;
}

// Atomic because the hook is called on the reading thread and may be exchanged from another one.
std::atomic<bmp_read_hook_t> g_readHook{nullptr};

} // namespace

bool bmp_probe_cancelled()
{
    return g_cancel_all_probes.load() != 0;
}

bmp_read_hook_t bmp_set_read_hook(bmp_read_hook_t hook)
{
    return g_readHook.exchange(hook);
}

int bmp_file_size(const char *path, uint64_t *size)
{
    FILE *f = bmp_fopen(path, "rb");
    if (!f)
        return BMP_FILE_NO_OPEN;
    bool known = size_of(f, size);
    fclose(f);
    return known ? BMP_FILE_OK : BMP_FILE_NO_OPEN;
}

int bmp_read_file(const char *path, bmp_file_t *file)
{
    // Emptied before anything can fail, so bmp_free_file may be called on the result of any
    // outcome.
    file->bytes = nullptr;
    file->size = 0;
    FILE *f = bmp_fopen(path, "rb");
    if (!f)
        return BMP_FILE_NO_OPEN;
    uint64_t bytes = 0;
    // Refusing SIZE_MAX keeps size + 1, the room for the closing NUL, from wrapping to 0.
    if (!size_of(f, &bytes) || bytes >= SIZE_MAX) {
        fclose(f);
        return BMP_FILE_NO_OPEN;
    }
    if (!fits_memory(bytes + 1)) {
        fclose(f);
        return BMP_FILE_NO_MEMORY;
    }
    size_t size = static_cast<size_t>(bytes);
    file->bytes = static_cast<unsigned char *>(malloc(size + 1));
    if (!file->bytes) {
        fclose(f);
        return BMP_FILE_NO_MEMORY;
    }
    bool cancelled = false;
    // The size becomes the bytes really read, and the NUL goes right behind them, so a file that
    // shrank has no unset bytes inside its bounds.
    file->size = read_pieces(f, file->bytes, size, &cancelled);
    file->bytes[file->size] = 0;
    // The error flag belongs to the stream and must be fetched before fclose.
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed || cancelled) {
        bmp_free_file(file);
        return cancelled ? BMP_FILE_CANCELLED : BMP_FILE_READ_ERROR;
    }
    // Loaded once into a local, so the pointer tested is the one called even if the hook is
    // exchanged in between.
    if (bmp_read_hook_t hook = g_readHook.load())
        hook();
    return BMP_FILE_OK;
}

void bmp_free_file(bmp_file_t *file)
{
    free(file->bytes);
    file->bytes = nullptr;
    file->size = 0;
}

// The bytes live only while parse runs, so a parser must copy whatever it keeps. The parser's own
// result is passed on; a failed read answers 1 without calling it.
int bmp_load_with(_mi_camera_t *cam, int (*parse)(_mi_camera_t *, const bmp_file_t &), const char *step, int openLine)
{
    bmp_file_t file;
    int read = bmp_read_file(cam->sensor->file_name, &file);
    if (read != BMP_FILE_OK)
        return bmp_fail(step, openLine, read == BMP_FILE_CANCELLED ? "read cancelled" : "");
    int rc = parse(cam, file);
    bmp_free_file(&file);
    return rc;
}

// Subtracts instead of adding, because offset + length could wrap: in a file of 100 bytes, offset
// 10 with length UINT64_MAX would add up to 9 and seem to fit. An empty field at the very end
// counts as inside.
bool bmp_inside(const bmp_file_t &file, uint64_t offset, uint64_t length)
{
    return offset <= file.size && length <= file.size - offset;
}

namespace {

// Builds the value from its lowest byte up: the bytes 12 34 (hex) give 0x1234 big-endian and
// 0x3412 little-endian. At most 4 bytes fit the result, and value is left alone when the field
// runs past the file.
bool read_field(const bmp_file_t &file, uint64_t offset, int bytes, bool bigEndian, mi_u32 *value)
{
    if (!bmp_inside(file, offset, static_cast<uint64_t>(bytes)))
        return false;
    const unsigned char *p = file.bytes + offset;
    mi_u32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<mi_u32>(p[bigEndian ? bytes - 1 - i : i]) << (8 * i);
    *value = v;
    return true;
}

} // namespace

bool bmp_le16(const bmp_file_t &file, uint64_t offset, mi_u32 *value)
{
    return read_field(file, offset, 2, false, value);
}
bool bmp_le32(const bmp_file_t &file, uint64_t offset, mi_u32 *value)
{
    return read_field(file, offset, 4, false, value);
}
bool bmp_be16(const bmp_file_t &file, uint64_t offset, mi_u32 *value)
{
    return read_field(file, offset, 2, true, value);
}
bool bmp_be32(const bmp_file_t &file, uint64_t offset, mi_u32 *value)
{
    return read_field(file, offset, 4, true, value);
}
