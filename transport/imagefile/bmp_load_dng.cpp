// DNG files: the raw frame is read where its strips lie in the file, with
// its size, depth and Bayer phase from its tags; an unmosaicked frame plays
// as a monochrome sensor's. Strips may hold the samples as they are or
// compressed with lossless JPEG, as the program's own snapshots do. A DNG is
// a TIFF whose first directory is often only a preview, so neither the plain
// TIFF reader nor a raw dump from byte 0 gives its picture; a layout this
// reader does not take (other compressions, tiled, packed samples, no Bayer
// mosaic) or a damaged one is refused with the reason rather than shown as
// something it is not.
#include "bmp_util.h"

#include "devicelib/mi_lossless_jpeg.h"
#include "devicelib/mi_numtext.h"
#include "devicelib/mi_osal.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kStep[] = "_BMP_load_dng";
const char kTiffName[] = "dng";        // the library puts it before some of its complaints
constexpr uint16_t kLinearRaw = 34892; // photometric value of an unmosaicked (monochrome) raw frame

// ---- libtiff over the file read whole ---------------------------------------

struct source_t {
    const bmp_file_t *file;
    uint64_t at;
};

source_t &source(thandle_t handle)
{
    return *static_cast<source_t *>(handle);
}

tsize_t source_read(thandle_t handle, tdata_t data, tsize_t size)
{
    source_t &s = source(handle);
    uint64_t left = s.at < s.file->size ? s.file->size - s.at : 0;
    uint64_t n = size > 0 ? std::min<uint64_t>(static_cast<uint64_t>(size), left) : 0;
    memcpy(data, s.file->bytes + s.at, n);
    s.at += n;
    return static_cast<tsize_t>(n);
}

tsize_t source_write(thandle_t, tdata_t, tsize_t)
{
    return -1;
}

toff_t source_seek(thandle_t handle, toff_t offset, int whence)
{
    source_t &s = source(handle);
    uint64_t base = whence == SEEK_CUR ? s.at : whence == SEEK_END ? s.file->size : 0;
    s.at = bmp_add(base, offset);
    return s.at;
}

int source_close(thandle_t)
{
    return 0;
}

toff_t source_size(thandle_t handle)
{
    return source(handle).file->size;
}

int source_map(thandle_t, tdata_t *, toff_t *)
{
    return 0;
}

void source_unmap(thandle_t, tdata_t, toff_t) {}

// What the library found wrong with the file, in its own words: its first
// complaint names the cause, the later ones what followed from it. Each open
// keeps its own, so cameras opening files at once never mix theirs.
struct complaint_t {
    char text[160] = "";
};

int note_complaint(TIFF *, void *user, const char *, const char *format, va_list args)
{
    complaint_t &c = *static_cast<complaint_t *>(user);
    if (c.text[0])
        return 1;
    char text[sizeof c.text];
    mi_vsnprintf(text, sizeof text, format, args);
    const size_t name = strlen(kTiffName);
    const bool named = strncmp(text, kTiffName, name) == 0 && strncmp(text + name, ": ", 2) == 0;
    osal_strcpy_s(c.text, sizeof c.text, named ? text + name + 2 : text);
    return 1;
}

// Its warnings are about what it put right itself.
int quiet(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// Refuses a file whose directory the library could not read, with its words.
int refuse_damaged(int line, const char *directory, const complaint_t &c)
{
    char reason[240];
    snprintf(reason, sizeof reason, c.text[0] ? "%s is damaged (%s)" : "%s is damaged", directory, c.text);
    return bmp_refuse(kStep, line, reason);
}

struct tiff_closer_t {
    void operator()(TIFF *tif) const { TIFFClose(tif); }
};
using tiff_ptr = std::unique_ptr<TIFF, tiff_closer_t>;

tiff_ptr open_tiff(source_t &src, complaint_t &complaint)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, note_complaint, &complaint);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    // A hostile directory must not make the library allocate more than the
    // whole file could hold.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(std::max<uint64_t>(src.file->size, 1 << 16)));
    TIFF *tif = TIFFClientOpenExt(kTiffName, "rm", &src, source_read, source_write, source_seek, source_close,
                                  source_size, source_map, source_unmap, options);
    TIFFOpenOptionsFree(options);
    return tiff_ptr(tif);
}

// ---- the raw directory --------------------------------------------------------

struct raw_t {
    uint32_t width = 0, height = 0;
    uint16_t storedBits = 0; // bits a sample takes in the file: 8 or 16
    bool lossless = false;   // strips of lossless JPEG rather than the samples
    mi_u32 bits = 0;         // significant bits, from the white level
    bool mosaic = false;
    mi_u32 phase = 0;
    bool hasBlack = false;
    double black = 0;
};

uint32_t subfile_type(TIFF *tif)
{
    uint32_t type = 0;
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &type);
    return type;
}

// True for a file that starts as a TIFF does (classic or big, either byte
// order): when the library cannot open it, its first directory is damaged.
bool tiff_header(const bmp_file_t &file)
{
    mi_u32 le = 0, be = 0;
    return file.size >= 4 && ((memcmp(file.bytes, "II", 2) == 0 && bmp_le16(file, 2, &le) && (le == 42 || le == 43)) ||
                              (memcmp(file.bytes, "MM", 2) == 0 && bmp_be16(file, 2, &be) && (be == 42 || be == 43)));
}

enum class raw_directory_t { found, absent, damaged };

// The full-size raw frame is the directory of sub-file type 0: the first
// directory itself, or one of the sub-directories it lists. Without one, a
// listed sub-directory that could not be read is the likelier reason.
raw_directory_t find_raw_directory(TIFF *tif)
{
    uint16_t photometric = 0;
    if (subfile_type(tif) == 0 && TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) &&
        (photometric == PHOTOMETRIC_CFA || photometric == kLinearRaw))
        return raw_directory_t::found;
    uint16_t count = 0;
    uint64_t *listed = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_SUBIFD, &count, &listed) || !listed)
        return raw_directory_t::absent;
    std::vector<uint64_t> subs(listed, listed + count);
    bool damaged = false;
    for (uint64_t offset : subs) {
        if (!TIFFSetSubDirectory(tif, offset))
            damaged = true;
        else if (subfile_type(tif) == 0)
            return raw_directory_t::found;
    }
    return damaged ? raw_directory_t::damaged : raw_directory_t::absent;
}

// Bayer phase of a 2 x 2 colour filter pattern (0 red, 1 green, 2 blue);
// -1 for any other arrangement.
int pattern_phase(const uint8_t *pattern)
{
    static const uint8_t kPatterns[4][4] = {{1, 0, 2, 1}, {0, 1, 1, 2}, {2, 1, 1, 0}, {1, 2, 0, 1}};
    for (int phase = 0; phase < 4; ++phase)
        if (memcmp(pattern, kPatterns[phase], 4) == 0)
            return phase;
    return -1;
}

int read_mosaic(TIFF *tif, raw_t &raw)
{
    uint16_t *dim = nullptr, count = 0;
    uint8_t *pattern = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, &dim) || !dim || dim[0] != 2 || dim[1] != 2 ||
        !TIFFGetField(tif, TIFFTAG_CFAPATTERN, &count, &pattern) || count != 4 || !pattern ||
        pattern_phase(pattern) < 0)
        return bmp_refuse(kStep, __LINE__, "its colour filter pattern is not a 2 x 2 Bayer mosaic");
    raw.mosaic = true;
    raw.phase = static_cast<mi_u32>(pattern_phase(pattern));
    return 0;
}

// The white level tells the depth the samples really have (a 10-bit frame is
// stored in 16-bit samples, a 6-bit one in bytes); without one, or with a
// level of 0 that tells none, every stored bit counts.
void read_levels(TIFF *tif, raw_t &raw)
{
    uint16_t n = 0;
    uint32_t *white = nullptr;
    uint64_t level = TIFFGetField(tif, TIFFTAG_WHITELEVEL, &n, &white) && n > 0 && white && white[0] > 0
                         ? white[0]
                         : (uint64_t{1} << raw.storedBits) - 1;
    raw.bits = level < 64 ? 6 : level < 256 ? 8 : level <= 1023 ? 10 : level <= 4095 ? 12 : level < 16384 ? 14 : 16;
    raw.bits = std::min<mi_u32>(raw.bits, raw.storedBits);
    float *black = nullptr;
    raw.hasBlack = TIFFGetField(tif, TIFFTAG_BLACKLEVEL, &n, &black) && n > 0 && black;
    if (raw.hasBlack && black[0] > 0)
        raw.black = std::min<double>(black[0], (1 << raw.bits) - 1);
}

int describe_raw(TIFF *tif, raw_t &raw)
{
    uint16_t photometric = 0, samples = 1, compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &raw.storedBits);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &raw.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &raw.height);
    char reason[200];
    if ((photometric != PHOTOMETRIC_CFA && photometric != kLinearRaw) || samples != 1)
        return bmp_refuse(kStep, __LINE__, "its raw frame is not a one-sample mosaic or monochrome frame");
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_JPEG) {
        snprintf(reason, sizeof reason,
                 "its raw frame is compressed (compression %u); only uncompressed or lossless JPEG DNG files can "
                 "be played",
                 compression);
        return bmp_refuse(kStep, __LINE__, reason);
    }
    raw.lossless = compression == COMPRESSION_JPEG;
    if (TIFFIsTiled(tif))
        return bmp_refuse(kStep, __LINE__, "its raw frame is stored in tiles; only DNG files in strips can be played");
    if (raw.storedBits != 8 && raw.storedBits != 16) {
        snprintf(reason, sizeof reason, "its raw samples are stored in %u bits; only 8 or 16 can be played",
                 raw.storedBits);
        return bmp_refuse(kStep, __LINE__, reason);
    }
    if (bmp_check_sides(kStep, __LINE__, raw.width, raw.height, "its raw frame gives") != 0)
        return 1;
    if (photometric == PHOTOMETRIC_CFA && read_mosaic(tif, raw) != 0)
        return 1;
    read_levels(tif, raw);
    return 0;
}

// ---- the samples ----------------------------------------------------------------

uint32_t rows_per_strip(TIFF *tif, const raw_t &raw)
{
    uint32_t rows = raw.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    return std::clamp<uint32_t>(rows, 1, raw.height);
}

// Every strip the frame needs must lie wholly inside the file and hold the
// rows its place in the frame promises. Strips that share bytes could make a
// small file promise a frame of gigabytes: together they may not claim more
// than the file holds.
int check_strips(TIFF *tif, const bmp_file_t &file, const raw_t &raw)
{
    uint32_t rowsPerStrip = rows_per_strip(tif, raw);
    uint32_t strips = TIFFNumberOfStrips(tif);
    if (strips != (raw.height - 1) / rowsPerStrip + 1)
        return bmp_refuse(kStep, __LINE__, "its raw frame's strips do not cover the frame");
    uint64_t rowBytes = bmp_mul(raw.width, raw.storedBits / 8), claimed = 0;
    for (uint32_t s = 0; s < strips; ++s) {
        int error = 0;
        uint64_t offset = TIFFGetStrileOffsetWithErr(tif, s, &error);
        uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, s, &error);
        uint64_t rows = std::min<uint64_t>(rowsPerStrip, raw.height - uint64_t{s} * rowsPerStrip);
        // A compressed strip's size says nothing of its rows: its decoder does.
        if (error || (!raw.lossless && bytes < bmp_mul(rows, rowBytes)))
            return bmp_refuse(kStep, __LINE__, "its raw frame's strips hold fewer samples than the frame's size");
        if (!bmp_inside(file, offset, bytes))
            return bmp_refuse(kStep, __LINE__, "its raw frame's samples lie beyond the end of the file");
        // Strips each inside the file that claim more than it holds overlap.
        claimed = bmp_add(claimed, bytes);
        if (claimed > file.size)
            return bmp_refuse(kStep, __LINE__,
                              "its raw frame's strips share their bytes: together they claim more than the file holds");
    }
    return 0;
}

int allocate(_mi_camera_t *cam, const raw_t &raw)
{
    bmp_image_t *img = bmp_image(cam);
    uint64_t count = bmp_mul(raw.width, raw.height);
    if (bmp_alloc_data(img, count) != 0 || (raw.storedBits == 16 && bmp_alloc_wide(img, bmp_mul(2, count)) != 0))
        return bmp_fail(kStep, __LINE__);
    bmp_set_type(cam, bmp_mosaic_type(raw.bits, false, 0), raw.bits > 8 ? 2 : 1, raw.bits, raw.bits, 1);
    // A monochrome sensor delivers the Bayer type of its depth; the colour
    // pipeline knows it by its variant and shows its frames grey.
    osal_strcpy_s(cam->sensor->product_variant, sizeof cam->sensor->product_variant, raw.mosaic ? "" : "MONO");
    img->format = MI_BAYER_8;
    img->stride = raw.width;
    bmp_set_size(cam, raw.width, raw.height);
    return bmp_set_frame_buffer(cam) ? bmp_fail(kStep, __LINE__) : 0;
}

// A sample above the white level is clipped to it: the stages above index
// tables by the frame's depth.
void store_row(bmp_image_t *img, const raw_t &raw, const uint16_t *line, uint64_t row)
{
    const mi_u32 largest = (1u << raw.bits) - 1;
    for (uint64_t x = 0, i = row * raw.width; x < raw.width; ++x, ++i) {
        const uint16_t v = static_cast<uint16_t>(std::min<mi_u32>(line[x], largest));
        if (raw.storedBits == 8) {
            img->data[i] = static_cast<unsigned char>(v);
            continue;
        }
        img->wide[i] = v;
        // A white level below a byte's leaves wide samples within a byte.
        img->data[i] = raw.bits > 8 ? bmp_clamp8(v >> (raw.bits - 8)) : static_cast<unsigned char>(v);
    }
}

// The library hands over 16-bit samples in the machine's order.
void store_stored_row(bmp_image_t *img, const raw_t &raw, const unsigned char *src, uint64_t row,
                      std::vector<uint16_t> &line)
{
    for (uint32_t x = 0; x < raw.width; ++x)
        if (raw.storedBits == 8)
            line[x] = src[x];
        else
            memcpy(&line[x], src + 2 * x, 2);
    store_row(img, raw, line.data(), row);
}

int read_lossless(TIFF *tif, const bmp_file_t &file, bmp_image_t *img, const raw_t &raw)
{
    uint32_t rowsPerStrip = rows_per_strip(tif, raw);
    for (uint32_t s = 0, first = 0; first < raw.height; ++s, first += rowsPerStrip) {
        // check_strips has found every strip inside the file.
        int error = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, s, &error);
        const uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, s, &error);
        const std::string fault = ljpeg_decode(
            file.bytes + offset, bytes, raw.width, std::min(rowsPerStrip, raw.height - first), raw.storedBits,
            [&](uint32_t r, const uint16_t *line) { store_row(img, raw, line, uint64_t{first} + r); });
        if (!fault.empty())
            return bmp_refuse(kStep, __LINE__, ("its raw frame's lossless JPEG data " + fault).c_str());
    }
    return 0;
}

int read_samples(TIFF *tif, const bmp_file_t &file, bmp_image_t *img, const raw_t &raw)
{
    if (raw.lossless)
        return read_lossless(tif, file, img, raw);
    uint32_t rowsPerStrip = rows_per_strip(tif, raw);
    uint64_t rowBytes = bmp_mul(raw.width, raw.storedBits / 8);
    std::vector<unsigned char> strip(bmp_mul(rowsPerStrip, rowBytes));
    std::vector<uint16_t> line(raw.width);
    for (uint32_t s = 0, first = 0; first < raw.height; ++s, first += rowsPerStrip) {
        uint32_t rows = std::min(rowsPerStrip, raw.height - first);
        tmsize_t want = static_cast<tmsize_t>(bmp_mul(rows, rowBytes));
        if (TIFFReadEncodedStrip(tif, s, strip.data(), want) != want)
            return bmp_refuse(kStep, __LINE__, "its raw frame's samples cannot be read");
        for (uint32_t r = 0; r < rows; ++r)
            store_stored_row(img, raw, strip.data() + r * rowBytes, uint64_t{first} + r, line);
    }
    return 0;
}

int parse_dng(_mi_camera_t *cam, const bmp_file_t &file)
{
    source_t src{&file, 0};
    complaint_t complaint;
    tiff_ptr tif = open_tiff(src, complaint);
    if (!tif && tiff_header(file))
        return refuse_damaged(__LINE__, "its first TIFF directory", complaint);
    if (!tif)
        return bmp_refuse(kStep, __LINE__, "it is not a TIFF-based file, as a DNG file is");
    uint8_t *version = nullptr;
    if (!TIFFGetField(tif.get(), TIFFTAG_DNGVERSION, &version) || !version)
        return bmp_refuse(kStep, __LINE__, "it is a TIFF file without a DNG version, not a DNG file");
    complaint = {};
    raw_directory_t found = find_raw_directory(tif.get());
    if (found == raw_directory_t::damaged)
        return refuse_damaged(__LINE__, "its raw frame's TIFF directory", complaint);
    if (found == raw_directory_t::absent)
        return bmp_refuse(kStep, __LINE__, "it holds no full-size raw frame");
    raw_t raw;
    if (describe_raw(tif.get(), raw) != 0 || check_strips(tif.get(), file, raw) != 0 || allocate(cam, raw) != 0 ||
        read_samples(tif.get(), file, bmp_image(cam), raw) != 0)
        return 1;
    // Registers are named only for what the file gives.
    if (raw.hasBlack)
        bmp_name_pedestal(cam, raw.bits, static_cast<mi_u32>(raw.black));
    if (raw.mosaic)
        bmp_name_register(cam, 2, "PIXEL_ORDER", raw.phase);
    return 0;
}

} // namespace

int _BMP_load_dng(_mi_camera_t *cam)
{
    return bmp_load_with(cam, parse_dng, kStep, __LINE__);
}
