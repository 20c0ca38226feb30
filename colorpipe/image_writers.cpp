/*
 * Encodes pixel buffers as PNG, JPEG or BMP and writes them through CSafeFile, with Commit as the
 * last step, so a return on an earlier error skips it. Both PNG entry points end in write_png; the
 * Bayer one first widens samples deeper than 8 bits. PNG data goes to the file while libpng
 * produces it, whereas a JPEG is compressed into memory and then written in one piece. Both
 * libraries report errors by a long jump back into their encode function, which cleans up and
 * returns false.
 */
#include "image_writers.h"

#include "byte_order.h"
#include "safe_file.h"

#include "imageproc/png_quiet.h"

#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {

void png_put(png_structp png, png_bytep data, size_t length)
{
    auto *file = static_cast<CSafeFile *>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp in png_encode, so a failed write ends the
    // encoding at once.
    if (!file->Write(data, length))
        png_error(png, "write failed");
}

// An explicit no-op is needed, because with a null flush function libpng may use its default,
// which treats the I/O pointer as a FILE.
void png_flush_none(png_structp) {}

// Encodes into an open file; false on any libpng error. Kept apart from
// the file so that no object with a destructor lives across the long jump.
bool png_encode(CSafeFile &file, const unsigned char *pixels, int width, int height, int bits, bool colour,
                size_t rowBytes)
{
    // Filled before setjmp and not changed afterwards, so it is still valid after a jump back and
    // is released by the normal return. Stepping by rowBytes skips any padding at the end of a
    // row.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * rowBytes);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, mm_PngQuietError, mm_PngQuietWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Errors in the libpng calls below land here, so this must stay ahead of them and after both
    // structures exist.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &file, png_put, png_flush_none);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits,
                 colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Bit replication to 16 bits, most significant byte first.
std::vector<unsigned char> widen_samples(const unsigned char *pixels, int width, int height, int bits, size_t rowBytes)
{
    std::vector<unsigned char> out(static_cast<size_t>(width) * height * 2);
    int shift = 16 - bits;
    unsigned char *to = out.data();
    for (int y = 0; y < height; ++y) {
        const unsigned char *row = pixels + static_cast<size_t>(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            // The sample is read low byte first, and bits above the stated depth are masked off so
            // that they cannot spill into the result.
            unsigned v = static_cast<unsigned>(row[2 * x] | (row[2 * x + 1] << 8)) & ((1u << bits) - 1);
            // The top bits refill the gap at the bottom, so full scale stays full scale: at 10
            // bits 0x3FF becomes 0xFFFF and 0x200 becomes 0x8020. One copy fills the gap only from
            // 8 bits up; below that the second shift count would be negative. The caller passes 9
            // to 16.
            unsigned w = shift ? (v << shift) | (v >> (bits - shift)) : v;
            *to++ = static_cast<unsigned char>(w >> 8);
            *to++ = static_cast<unsigned char>(w);
        }
    }
    return out;
}

// The manager must stay the first member: libjpeg hands back a pointer to it, which jpeg_fail
// casts to the whole structure.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

// The library's own handler ends the process; a failed encode comes back here.
void jpeg_fail(j_common_ptr info)
{
    auto *failure = reinterpret_cast<JpegFailure *>(info->err);
    std::longjmp(failure->back, 1);
}

bool jpeg_encode(int quality, const unsigned char *pixels, int width, int height, int colorSpace,
                 unsigned char **out, unsigned long *outBytes)
{
    // Zeroed so that jpeg_destroy_compress finds no memory manager to release if creation itself
    // fails. For the same reason the error handler and the setjmp are in place before
    // jpeg_create_compress.
    jpeg_compress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    if (setjmp(failure.back)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outBytes);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    // Must be set before jpeg_set_defaults, which derives the file's colour space from it.
    info.in_color_space = static_cast<J_COLOR_SPACE>(colorSpace);
    jpeg_set_defaults(&info);
    jpeg_default_colorspace(&info);
    // Halves the chroma across but not down (4:2:2): a 640-pixel row keeps 320 samples of each
    // chroma component. It has to follow the defaults, which would reset the factors.
    if (info.jpeg_color_space == JCS_YCbCr) {
        info.comp_info[0].h_samp_factor = 2;
        info.comp_info[0].v_samp_factor = 1;
    }
    // TRUE holds the quantization values to 8 bits, as baseline JPEG requires.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // The library advances next_scanline itself, so the loop needs no counter of its own.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<size_t>(info.next_scanline) * 3 * width);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

int write_png(const char *path, const unsigned char *pixels, int width, int height, int bits, bool colour,
              int rowBytes)
{
    if (bits > 16 || (bits != 8 && bits != 16) || !path || !pixels || width <= 0 || height <= 0)
        return -1;
    // A packed row of 100 RGB pixels at 16 bits is 100 * 2 * 3 = 600 bytes.
    size_t row = rowBytes > 0 ? static_cast<size_t>(rowBytes)
                              : static_cast<size_t>(width) * (bits / 8) * (colour ? 3 : 1);
    CSafeFile file;
    if (!file.Open(path))
        return -1;
    if (!png_encode(file, pixels, width, height, bits, colour, row))
        return -1;
    return file.Commit() == 0 ? 0 : -1;
}

int CreateBayerPngFile(const char *path, const std::string &, const unsigned char *pixels, int width, int height,
                       int bits, int rowBytes)
{
    if (bits > 16 || bits <= 0 || !pixels || width <= 0 || height <= 0)
        return 3;
    if (bits <= 8)
        return write_png(path, pixels, width, height, 8, false, rowBytes) == 0 ? 0 : 3;
    // Every depth above 8 is widened: PNG wants 16-bit samples big-endian
    // and using the full range, the frame holds them little-endian.
    size_t row = rowBytes > 0 ? static_cast<size_t>(rowBytes) : static_cast<size_t>(width) * 2;
    std::vector<unsigned char> wide = widen_samples(pixels, width, height, bits, row);
    // The widened copy is packed, so the source's row length must not be passed on; 0 has
    // write_png work it out.
    return write_png(path, wide.data(), width, height, 16, false, 0) == 0 ? 0 : 3;
}

int CreatePngFile(const char *path, const std::string &, const unsigned char *pixels, int width, int height, int bits,
                  int rowBytes)
{
    return write_png(path, pixels, width, height, bits, true, rowBytes) == 0 ? 0 : 3;
}

int CreateJpegFile(const char *path, int quality, const unsigned char *pixels, int width, int height, int colorSpace)
{
    CSafeFile file;
    // Opening comes before the pixel checks, so a path that cannot be created gives 2 even when
    // the image is invalid too.
    if (!path || !file.Open(path))
        return 2;
    if (!pixels || width <= 0 || height <= 0)
        return 3;
    // Null makes jpeg_mem_dest allocate the buffer, which is then released here with free.
    unsigned char *data = nullptr;
    unsigned long bytes = 0;
    bool encoded = jpeg_encode(quality < 1 ? 1 : quality > 100 ? 100 : quality, pixels, width, height, colorSpace,
                               &data, &bytes);
    bool written = encoded && file.Write(data, bytes);
    free(data);
    if (!written)
        return 3;
    return file.Commit();
}

int CreateBmpFile(const char *path, const unsigned char *pixels, int width, int height,
                  const std::string &description)
{
    CSafeFile file;
    if (!path || !file.Open(path))
        return 2;
    if (!pixels || width <= 0 || height <= 0)
        return 3;
    // Rows are rounded up to a multiple of 4: 5 pixels are 15 bytes, stored as 16. The caller's
    // buffer must already hold this padding, since the image is written in one block.
    uint64_t rowBytes = (static_cast<uint64_t>(width) * 3 + 3) & ~3ull;
    uint64_t imageBytes = rowBytes * static_cast<uint64_t>(height);
    uint64_t fileBytes = 54 + imageBytes + description.size();
    // The header's size fields have 32 bits, so a larger file is refused.
    if (fileBytes > 0xFFFFFFFFull)
        return 3;
    unsigned char header[54] = {'B', 'M'};
    store_le32(header + 2, static_cast<uint32_t>(fileBytes));
    // Pixels start after the 14-byte file header and the 40-byte info header. The description
    // counts in the file size but not in the image size.
    store_le32(header + 10, 54);
    store_le32(header + 14, 40);
    store_le32(header + 18, static_cast<uint32_t>(width));
    // A positive height marks the rows as bottom-up.
    store_le32(header + 22, static_cast<uint32_t>(height));
    store_le16(header + 26, 1);
    store_le16(header + 28, 24);
    store_le32(header + 34, static_cast<uint32_t>(imageBytes));
    store_le32(header + 38, 2835); // 72 dpi
    store_le32(header + 42, 2835);
    file.Write(header, sizeof header);
    file.Write(pixels, static_cast<size_t>(imageBytes));
    if (!description.empty())
        file.Write(description.data(), description.size());
    return file.Commit();
}
