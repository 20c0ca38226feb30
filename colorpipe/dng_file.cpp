/*
 * Turns a raw frame into a two-directory DNG and reads one back. dng_Write wraps the caller's
 * pixels in a Raw view, encode_dng has libtiff build the file in a MemoryFile through the memory
 * callbacks, and the finished bytes go to disk through CSafeFile. The thumbnail directory must be
 * written before the raw one, because it reserves the sub-directory slot that libtiff fills with
 * the next directory. dng_Read follows that slot back to the raw directory, checks its shape and
 * lets read_samples choose a decoder by compression. CreateDngFile adapts the call for tightly
 * packed frames.
 */
#include "dng_file.h"

#include "safe_file.h"

#include "devicelib/mi_lossless_jpeg.h"
#include "devicelib/mi_numtext.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kThumbMax = 256;
constexpr uint16_t kLinearRaw = 34892; // photometric value of unmosaicked raw data

// Colour of the pixel at (x, y) in the 2 x 2 mosaic: 0 red, 1 green, 2 blue.
int mosaic_colour(unsigned phase, int x, int y)
{
    // Cells run left to right, then down: phase 0 is green, red over blue, green. write_raw stores
    // the same table in the file, so the two must change together.
    static const int kPatterns[4][4] = {{1, 0, 2, 1}, {0, 1, 1, 2}, {2, 1, 1, 0}, {1, 2, 0, 1}};
    return kPatterns[phase & 3][(y & 1) * 2 + (x & 1)];
}

unsigned sample(const unsigned char *pixels, int rowBytes, int bytes, int x, int y)
{
    // Widened before multiplying, so the offset of a large frame does not overflow an int.
    const unsigned char *at = pixels + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * bytes;
    if (bytes == 1)
        return *at;
    // Copied bytewise because a two-byte sample may sit at an odd address. The value is in host
    // order.
    uint16_t v;
    memcpy(&v, at, 2);
    return v;
}

// A view of the caller's pixels, which it does not own. Rows lie rowBytes apart and may carry
// padding; bytes is the storage size of a sample (1 or 2), while bits is its depth and sets the
// white level.
struct Raw {
    const unsigned char *pixels;
    int width, height, rowBytes, bytes, bits;
};

// A mean sample's level between black (0) and white (1). A black at or
// above white leaves no level above black: every sample is black.
double thumb_level(double mean, double black, double white)
{
    const double range = white - black;
    // With black 64 and white 1023, a mean of 543.5 gives 479.5 / 959 = 0.5.
    const double v = range > 0 ? (mean - black) / range : 0;
    // Means below black become 0; a negative value would turn into NaN in the fractional power
    // that thumbnail applies next.
    return v > 0 ? std::min(v, 1.0) : 0;
}

// 2 x 2 cells binned to one RGB (or grey) pixel, then cut to at most 256
// pixels on the long side and gamma 2.2 applied.
std::vector<unsigned char> thumbnail(const Raw &raw, const dng_MetaData &meta, int &tw, int &th, int &channels)
{
    int cw = std::max(1, raw.width / 2), ch = std::max(1, raw.height / 2);
    // Rounded up so that the long side never exceeds the limit: 1920 x 1080 has 960 x 540 cells,
    // step is 1215 / 256 = 4, and the thumbnail is 240 x 135.
    int step = std::max(1, (std::max(cw, ch) + kThumbMax - 1) / kThumbMax);
    tw = std::max(1, cw / step);
    th = std::max(1, ch / step);
    channels = meta.monochrome ? 1 : 3;
    double white = std::ldexp(1.0, raw.bits) - 1.0;
    std::vector<unsigned char> out(static_cast<size_t>(tw) * th * channels);
    for (int ty = 0; ty < th; ++ty)
        for (int tx = 0; tx < tw; ++tx) {
            // One cell stands for each step x step block of cells; the others in the block are
            // skipped, not averaged.
            double sum[3] = {}, count[3] = {};
            // Both origins are even, so dx and dy alone give the right place in the mosaic.
            int x0 = tx * step * 2, y0 = ty * step * 2;
            // The bounds matter for a frame one pixel wide or high, whose single cell is
            // incomplete.
            for (int dy = 0; dy < 2 && y0 + dy < raw.height; ++dy)
                for (int dx = 0; dx < 2 && x0 + dx < raw.width; ++dx) {
                    int c = meta.monochrome ? 0 : mosaic_colour(meta.bayerPhase, dx, dy);
                    sum[c] += sample(raw.pixels, raw.rowBytes, raw.bytes, x0 + dx, y0 + dy);
                    count[c] += 1;
                }
            for (int c = 0; c < channels; ++c) {
                // A colour with no sample in an incomplete cell stays 0 rather than dividing by
                // zero.
                double v = count[c] ? thumb_level(sum[c] / count[c], meta.blackLevel, white) : 0;
                v = std::pow(v, 1 / 2.2);
                // Adding 0.5 rounds to nearest: level 0.5 is about 0.73 after gamma and is stored
                // as 186.
                out[(static_cast<size_t>(ty) * tw + tx) * channels + c] = static_cast<unsigned char>(v * 255 + 0.5);
            }
        }
    return out;
}

// Inverse by cofactors over the determinant. Returns false and leaves out untouched when the
// matrix is as good as singular. The two arrays must be different, since m is still read while out
// is filled.
bool invert3(const double m[3][3], double out[3][3])
{
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::fabs(det) < 1e-12)
        return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Taking the other rows and columns cyclically builds the cofactor's sign in, so no
            // alternating factor is needed. The swapped use of r and c does the transpose.
            int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    return true;
}

// XYZ (D65) to camera RGB: inverse(K) x inverse(M). A missing or singular
// camera matrix K counts as the identity.
void color_matrix(const dng_MetaData &meta, float out[9])
{
    // Linear sRGB to XYZ for the D65 white, the counterpart of the camera matrix, which ends in
    // linear sRGB.
    static const double kM[3][3] = {
        {0.412453, 0.35758, 0.180423}, {0.212671, 0.71516, 0.072169}, {0.019334, 0.119193, 0.950227}};
    double mi[3][3], ki[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    invert3(kM, mi);
    // A zero first element marks an absent matrix, in which case ki keeps its identity start
    // value.
    if (meta.colorMatrix[0][0] != 0 && !invert3(meta.colorMatrix, ki))
        ki[0][0] = ki[1][1] = ki[2][2] = 1, ki[0][1] = ki[0][2] = ki[1][0] = ki[1][2] = ki[2][0] = ki[2][1] = 0;
    // The product is stored row by row, one row per camera channel, the order in which the colour
    // matrix tag takes its nine values.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double v = 0;
            for (int k = 0; k < 3; ++k)
                v += ki[r][k] * mi[k][c];
            out[r * 3 + c] = static_cast<float>(v);
        }
}

bool set_text(TIFF *tif, uint32_t tag, const char *text)
{
    // A null or empty text counts as success and leaves the tag out, so a missing name does not
    // stop the file.
    return !text || !*text || TIFFSetField(tif, tag, text);
}

// In the first directory, where raw readers look for it.
bool set_exposure(TIFF *tif, double seconds)
{
    // Written as a negation so that NaN is turned away along with zero and negative times; the tag
    // is then left out.
    if (!(seconds > 0))
        return true;
    // A writable array, because the field description takes a non-const char pointer.
    static char name[] = "ExposureTime";
    static const TIFFFieldInfo kExposure[] = {
        {EXIFTAG_EXPOSURETIME, 1, 1, TIFF_RATIONAL, FIELD_CUSTOM, 1, 0, name}};
    // The tag has to be registered with this handle first, as TIFFSetField refuses tags it does
    // not know. The merge returns 0 on success.
    return TIFFMergeFieldInfo(tif, kExposure, 1) == 0 && TIFFSetField(tif, EXIFTAG_EXPOSURETIME, seconds);
}

// Writes the first directory: the thumbnail plus the tags that describe the camera and the whole
// file. Any tag that fails stops the chain, and the directory is then not written.
bool write_thumbnail(TIFF *tif, const Raw &raw, const dng_MetaData &meta)
{
    int tw = 0, th = 0, channels = 0;
    std::vector<unsigned char> thumb = thumbnail(raw, meta, tw, th, channels);
    static const uint8_t kVersion[4] = {1, 4, 0, 0}, kBackward[4] = {1, 1, 0, 0};
    float matrix[9];
    color_matrix(meta, matrix);
    static const float kNeutral[3] = {1, 1, 1};
    // The TIFF date is 19 characters and a terminator, exactly this size.
    char when[20] = {};
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    mi_strftime(when, sizeof when, "%Y:%m:%d %H:%M:%S", &local);
    // The separating space is added with the make only, so a missing make leaves the bare model,
    // and with both missing the text is empty and set_text drops the tag.
    std::string unique = meta.make && *meta.make ? std::string(meta.make) + " " : std::string();
    unique += meta.model ? meta.model : "";
    // A placeholder offset: declaring one sub-directory makes libtiff write the next directory as
    // its child and fill in the real offset then.
    toff_t sub[1] = {0};
    // Calibration illuminant 21 below is D65, the white point that color_matrix works from.
    bool ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE) &&
              TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, tw) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, th) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, th) && TIFFSetField(tif, TIFFTAG_DNGVERSION, kVersion) &&
              TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, kBackward) && set_text(tif, TIFFTAG_MAKE, meta.make) &&
              set_text(tif, TIFFTAG_MODEL, meta.model) && set_text(tif, TIFFTAG_UNIQUECAMERAMODEL, unique.c_str()) &&
              set_text(tif, TIFFTAG_SOFTWARE, meta.software) &&
              set_text(tif, TIFFTAG_CAMERASERIALNUMBER, meta.serialNumber) && TIFFSetField(tif, TIFFTAG_DATETIME, when) &&
              TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21) &&
              set_exposure(tif, meta.exposureTime) && TIFFSetField(tif, TIFFTAG_SUBIFD, 1, sub);
    // A monochrome frame has no camera colours to map, so it gets neither tag. The neutral of
    // three ones declares equal channel values to be white.
    if (ok && !meta.monochrome)
        ok = TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix) && TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, kNeutral);
    size_t row = static_cast<size_t>(tw) * channels;
    for (int y = 0; ok && y < th; ++y)
        ok = TIFFWriteScanline(tif, thumb.data() + row * y, static_cast<uint32_t>(y), 0) == 1;
    // Closes this directory; what is set on the handle afterwards belongs to the raw one.
    return ok && TIFFWriteDirectory(tif);
}

// The frame as one lossless JPEG strip, at the precision of the stored
// samples so that every stored bit comes back, even above the white level.
// A mosaic row of an even width is coded as two components, each sample
// predicted from its own colour; raw converters expect that layout of
// mosaics only, so a monochrome frame is one component.
// Empty for a frame whose sides a JPEG header cannot give: it is stored
// uncompressed.
std::vector<unsigned char> compressed(const Raw &raw, const dng_MetaData &meta)
{
    const uint32_t components = !meta.monochrome && raw.width % 2 == 0 ? 2 : 1;
    // The precision is the storage size, so a 12-bit frame held in two bytes is coded at 16 bits.
    return ljpeg_encode(static_cast<uint32_t>(raw.width), static_cast<uint32_t>(raw.height), components,
                        raw.bytes * 8,
                        [&raw](uint32_t y, uint16_t *line) {
                            for (int x = 0; x < raw.width; ++x)
                                line[x] = static_cast<uint16_t>(
                                    sample(raw.pixels, raw.rowBytes, raw.bytes, x, static_cast<int>(y)));
                        });
}

// Writes the sub-directory with the samples, as one strip of the whole height. It relies on
// write_thumbnail having just reserved the slot.
bool write_raw(TIFF *tif, const Raw &raw, const dng_MetaData &meta)
{
    // Encoded before any tag is set, because an empty result decides the compression tag.
    const std::vector<unsigned char> jpeg = compressed(raw, meta);
    static const uint16_t kDim[2] = {2, 2};
    static const uint8_t kPatterns[4][4] = {{1, 0, 2, 1}, {0, 1, 1, 2}, {2, 1, 1, 0}, {1, 2, 0, 1}};
    float black = static_cast<float>(meta.blackLevel);
    // 10 bits give 1023. Since the sample size tag says 8 or 16, this level is what lets dng_Read
    // recover the depth.
    uint32_t white = static_cast<uint32_t>((1ull << raw.bits) - 1);
    bool ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0) && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, raw.width) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, raw.height) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, raw.bytes * 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, meta.monochrome ? kLinearRaw : PHOTOMETRIC_CFA) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, jpeg.empty() ? COMPRESSION_NONE : COMPRESSION_JPEG) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, raw.height) && TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, &black) &&
              TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    // The phase is masked as in mosaic_colour, so the thumbnail and the stored pattern agree for
    // any value.
    if (ok && !meta.monochrome)
        ok = TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, kDim) &&
             TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, kPatterns[meta.bayerPhase & 3]);
    if (!jpeg.empty()) {
        const tmsize_t size = static_cast<tmsize_t>(jpeg.size());
        // The strip is already coded and goes in raw, past libtiff's own JPEG codec. A short write
        // counts as failure.
        return ok && TIFFWriteRawStrip(tif, 0, const_cast<unsigned char *>(jpeg.data()), size) == size &&
               TIFFWriteDirectory(tif);
    }
    // Rows are copied out to drop the padding between them, and because the scanline writer takes
    // a non-const buffer while the caller's pixels are const.
    std::vector<unsigned char> row(static_cast<size_t>(raw.width) * raw.bytes);
    for (int y = 0; ok && y < raw.height; ++y) {
        memcpy(row.data(), raw.pixels + static_cast<size_t>(y) * raw.rowBytes, row.size());
        ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
    }
    return ok && TIFFWriteDirectory(tif);
}

// Swallows libtiff warnings. The handler is set for the whole process, not for one file; errors
// still go to the error handler.
void quiet(const char *, const char *, va_list) {}

// The file is made in memory, where the writer may go back to fill in its
// directories, and then saved whole as every snapshot file is.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    // Position of the next read or write. It may lie past the end of bytes after a seek.
    uint64_t at = 0;
};

MemoryFile &memory(thandle_t handle)
{
    return *static_cast<MemoryFile *>(handle);
}

tsize_t memory_read(thandle_t handle, tdata_t data, tsize_t size)
{
    MemoryFile &f = memory(handle);
    // Cut at the end of the data: with 100 bytes and the position at 90, a request for 20 returns
    // 10. The comparison comes first because the unsigned difference would wrap for a position
    // past the end.
    uint64_t n = f.at < f.bytes.size() ? std::min<uint64_t>(static_cast<uint64_t>(size), f.bytes.size() - f.at) : 0;
    memcpy(data, f.bytes.data() + f.at, n);
    f.at += n;
    return static_cast<tsize_t>(n);
}

tsize_t memory_write(thandle_t handle, tdata_t data, tsize_t size)
{
    MemoryFile &f = memory(handle);
    uint64_t end = f.at + static_cast<uint64_t>(size);
    // Grows only when the write passes the end, so patching an earlier offset keeps what follows.
    // A gap left by a seek is filled with zeros.
    if (end > f.bytes.size())
        f.bytes.resize(end);
    memcpy(f.bytes.data() + f.at, data, static_cast<size_t>(size));
    f.at = end;
    return size;
}

toff_t memory_seek(thandle_t handle, toff_t offset, int whence)
{
    MemoryFile &f = memory(handle);
    // The offset is unsigned, so a negative relative step arrives as a huge number; the addition
    // wraps and still lands right, for example 100 plus a wrapped -8 gives 92.
    f.at = whence == SEEK_CUR ? f.at + offset : whence == SEEK_END ? f.bytes.size() + offset : offset;
    return f.at;
}

// Nothing to release: the MemoryFile belongs to the caller and must outlive TIFFClose, as its
// bytes are saved afterwards.
int memory_close(thandle_t)
{
    return 0;
}

toff_t memory_size(thandle_t handle)
{
    return memory(handle).bytes.size();
}

// Returning 0 declines memory mapping, so libtiff goes through the read callback.
int memory_map(thandle_t, tdata_t *, toff_t *)
{
    return 0;
}

void memory_unmap(thandle_t, tdata_t, toff_t) {}

// Builds the whole DNG in file. On false the contents may be partial and must not be saved.
bool encode_dng(const Raw &raw, const dng_MetaData &meta, MemoryFile &file)
{
    TIFFSetWarningHandler(quiet);
    TIFF *tif = TIFFClientOpen("dng", "w", &file, memory_read, memory_write, memory_seek, memory_close, memory_size,
                               memory_map, memory_unmap);
    if (!tif)
        return false;
    // The flush reports late write errors here, which TIFFClose cannot do because it returns
    // nothing.
    bool ok = write_thumbnail(tif, raw, meta) && write_raw(tif, raw, meta) && TIFFFlush(tif);
    TIFFClose(tif);
    return ok;
}

bool read_uncompressed(TIFF *tif, unsigned char *data, uint32_t w, uint32_t h, uint16_t bps)
{
    size_t row = static_cast<size_t>(w) * (bps / 8);
    // The buffer holds w samples per row. A directory with, say, three samples per pixel has
    // longer scanlines and is refused before anything is written past a row.
    bool ok = TIFFScanlineSize64(tif) == row;
    for (uint32_t y = 0; ok && y < h; ++y)
        ok = TIFFReadScanline(tif, data + row * y, y, 0) == 1;
    return ok;
}

// Lossless JPEG strips are decoded here: the library's JPEG codec has no
// lossless mode.
bool read_lossless(TIFF *tif, unsigned char *data, uint32_t w, uint32_t h, uint16_t bps)
{
    uint32_t rowsPerStrip = h;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // A file without the tag yields a huge default, which becomes a single strip of h rows.
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, h);
    // Rounds up without overflow: 1000 rows in strips of 300 need 999 / 300 + 1 = 4. Any other
    // count would make the loop below ask for strips that do not match the frame.
    if (TIFFIsTiled(tif) || TIFFNumberOfStrips(tif) != (h - 1) / rowsPerStrip + 1)
        return false;
    const size_t row = static_cast<size_t>(w) * (bps / 8);
    std::vector<unsigned char> strip;
    for (uint32_t s = 0, first = 0; first < h; ++s, first += rowsPerStrip) {
        tmsize_t size = TIFFRawStripSize(tif, s);
        if (size <= 0)
            return false;
        strip.resize(static_cast<size_t>(size));
        if (TIFFReadRawStrip(tif, s, strip.data(), size) != size)
            return false;
        // The decoder counts rows from the top of the strip; first turns that into a row of the
        // frame. Samples arrive as 16 bits and are narrowed for 8-bit frames.
        auto store = [&](uint32_t r, const uint16_t *line) {
            unsigned char *to = data + row * (first + r);
            for (uint32_t x = 0; x < w; ++x)
                if (bps == 8)
                    to[x] = static_cast<unsigned char>(line[x]);
                else
                    memcpy(to + 2 * x, line + x, 2);
        };
        // The last strip may be shorter: in the example above it has 100 rows. An empty result
        // means success.
        if (!ljpeg_decode(strip.data(), strip.size(), w, std::min(rowsPerStrip, h - first), bps, store).empty())
            return false;
    }
    return true;
}

// A missing compression tag counts as uncompressed, and a compression other than these two fails.
// The buffer must hold w x h samples of bps bits, with bps 8 or 16.
bool read_samples(TIFF *tif, unsigned char *data, uint32_t w, uint32_t h, uint16_t bps)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    return compression == COMPRESSION_NONE   ? read_uncompressed(tif, data, w, h, bps)
           : compression == COMPRESSION_JPEG ? read_lossless(tif, data, w, h, bps)
                                             : false;
}

} // namespace

// The unnamed byte count is ignored; the extent read follows from height and rowBytes, so the
// caller must supply that much.
extern "C" int dng_Write(const char *path, const void *pixels, unsigned, int width, int height, int rowBytes, int bits,
                         const dng_MetaData *meta)
{
    if (!path || !pixels || !meta || width <= 0 || height <= 0 || bits <= 0 || bits > 16)
        return -1;
    // Rounds bits up to whole bytes: 8 gives 1, while 10 and 12 give 2.
    Raw raw{static_cast<const unsigned char *>(pixels), width, height, rowBytes, (bits + 7) / 8, bits};
    if (raw.rowBytes < width * raw.bytes)
        return -1;
    MemoryFile file;
    CSafeFile out;
    // The target is opened only once encoding has succeeded, so a failed encode does not touch the
    // path.
    if (!encode_dng(raw, *meta, file) || !out.Open(path))
        return -1;
    out.Write(file.bytes.data(), file.bytes.size());
    return out.Commit() == 0 ? 0 : -1;
}

extern "C" int dng_Read(const char *path, void **pixels, unsigned *bytes, int *width, int *height, int *bits,
                        dng_MetaData *meta)
{
    if (!path || !pixels || !bytes || !width || !height || !bits || !meta)
        return -1;
    *pixels = nullptr;
    *bytes = 0;
    *width = *height = *bits = 0;
    // The file's texts, exposure time and colour matrix are not read back, so those fields stay
    // null or zero. On failure pixels, bytes, width and height stay zero too, but bits and some of
    // meta may already be set.
    memset(meta, 0, sizeof *meta);
    TIFFSetWarningHandler(quiet);
    TIFF *tif = TIFFOpen(path, "r");
    if (!tif)
        return -1;
    uint16_t count = 0;
    toff_t *subs = nullptr;
    int result = -1;
    if (TIFFGetField(tif, TIFFTAG_SUBIFD, &count, &subs) && count > 0 && TIFFSetSubDirectory(tif, subs[0])) {
        // Zero start values make a directory that lacks one of these tags fail the shape test
        // below.
        uint32_t w = 0, h = 0;
        uint16_t bps = 0, photometric = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        uint16_t n = 0;
        uint32_t *white = nullptr;
        float *black = nullptr;
        uint8_t *pattern = nullptr;
        bool colour = photometric == PHOTOMETRIC_CFA;
        bool shaped = w > 0 && h > 0 && (bps == 8 || bps == 16) && (colour || photometric == kLinearRaw);
        if (colour && !(TIFFGetField(tif, TIFFTAG_CFAPATTERN, &n, &pattern) && n == 4))
            shaped = false;
        if (shaped) {
            // Without a white level the full range of the sample size is taken, 255 or 65535.
            unsigned wl = TIFFGetField(tif, TIFFTAG_WHITELEVEL, &n, &white) && n > 0 ? white[0] : (1u << bps) - 1;
            *bits = wl < 256 ? 8 : wl <= 1023 ? 10 : wl <= 4095 ? 12 : wl < 16384 ? 14 : 16;
            if (TIFFGetField(tif, TIFFTAG_BLACKLEVEL, &n, &black) && n > 0)
                meta->blackLevel = black[0];
            meta->monochrome = colour ? 0 : 1;
            // Undoes the pattern table. Green first is told apart by its neighbour: red gives
            // phase 0, blue 3. Red first gives 1, blue first 2.
            if (colour)
                meta->bayerPhase = pattern[0] == 1 ? (pattern[1] == 0 ? 0u : 3u) : pattern[0] == 0 ? 1u : 2u;
            size_t row = static_cast<size_t>(w) * (bps / 8);
            // Rows are packed without padding. malloc is required because the caller releases the
            // block with free().
            unsigned char *data = static_cast<unsigned char *>(malloc(row * h));
            if (data && read_samples(tif, data, w, h, bps)) {
                *pixels = data;
                *bytes = static_cast<unsigned>(row * h);
                *width = static_cast<int>(w);
                *height = static_cast<int>(h);
                result = 0;
            } else {
                // A failed read may have filled part of the block, which is dropped; free also
                // accepts the null of a failed allocation.
                free(data);
            }
        }
    }
    // The level and pattern arrays belong to the handle, so their values are copied out before
    // this point.
    TIFFClose(tif);
    return result;
}

// Takes rows without padding, one byte per sample up to 8 bits and two above, and turns the -1 of
// dng_Write into 1.
int CreateDngFile(const char *path, const void *pixels, int width, int height, int bits, const dng_MetaData &meta)
{
    int s = bits <= 8 ? 1 : 2;
    unsigned bytes = static_cast<unsigned>(s) * width * height;
    return dng_Write(path, pixels, bytes, width, height, s * width, bits, &meta) < 0 ? 1 : 0;
}
