// Helpers the image-file readers share: the record set-up conventions,
// checked size arithmetic, block allocation and bounded access to a file
// read whole into memory.
#pragma once

#include "bmp_transport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Logs a reader failure (code 1, the file's own source name) and answers 1.
int bmp_fail(const char *step, int line, const char *text = "");
// The same for a file the camera will not play, noting why in words for the
// user (mi_noteReason); the log takes logText where the entry has words of
// its own, else the reason.
int bmp_refuse(const char *step, int line, const char *reason, const char *logText = nullptr);

// The largest side of a frame a reader takes from what a file says of its
// size: beyond it lies a size no sensor has, which would open as a frame
// the window cannot show.
constexpr mi_u32 kBmpLargestSide = 65535;
// 0 when width and height are both 1 to kBmpLargestSide; otherwise refuses
// (bmp_refuse), the reason naming what gave the size: "its side file gives",
// "its lines give (...)".
int bmp_check_sides(const char *step, int line, uint64_t width, uint64_t height, const char *source);

bmp_image_t *bmp_image(_mi_camera_t *cam);
// True for the files of other transports (".avi", ".sdat", ".xsdat"), which
// this camera passes over without a word.
bool bmp_belongs_elsewhere(const char *path);

// Sensor image type, pixel bytes and bits, and the port's bits per clock and
// clocks per pixel.
void bmp_set_type(_mi_camera_t *cam, mi_u32 type, mi_u32 bytes, mi_u32 bits, mi_u32 bitsPerClock,
                  mi_u32 clocksPerPixel);
// Sensor full and current size, and the image record's size.
void bmp_set_size(_mi_camera_t *cam, mi_u32 width, mi_u32 height);
// Frame buffer size of width x height x pixel bytes; 1 when it does not fit.
int bmp_set_frame_buffer(_mi_camera_t *cam);
// Frame buffer size of a frame that stays encoded: room for the decoded
// frame or for the stream, whichever is more; 1 (logged at the step) when
// it does not fit.
int bmp_set_encoded_buffer(_mi_camera_t *cam, uint64_t frame, uint64_t streamBytes, const char *step);
// The same for a JPEG stream of the camera's size, with the decoders' room.
int bmp_set_jpeg_buffer(_mi_camera_t *cam, uint64_t streamBytes, const char *step);
// Gives the emulated register its name (and so makes it visible) and value.
void bmp_name_register(_mi_camera_t *cam, int index, const char *name, mi_u32 value);
void bmp_set_register_mask(_mi_camera_t *cam, int index, mi_u32 mask);
// Names register 1 "DATA_PEDESTAL" with a black level counted in the frame's
// own scale of that many bits. The register's mask becomes that scale first:
// the colour pipeline counts the level against mask + 1, and the register's
// first mask (10 bits) would turn a deeper frame's level into another one.
void bmp_name_pedestal(_mi_camera_t *cam, mi_u32 bits, mi_u32 value);
// The Bayer type of a mosaic of that many bits, or its HDR form when the
// side file names it; MI_UNKNOWN_IMAGE_TYPE for a depth no type has.
mi_u32 bmp_mosaic_type(mi_u32 bits, bool sideFile, mi_u32 sideType);
// The signed mosaic of 32-bit words (MI_BAYER_S24) or of 16-bit ones
// (MI_BAYER_S12), with the port format their samples take.
void bmp_set_signed_mosaic(_mi_camera_t *cam, bool words32);
// Bayer phase of a pattern name ("GRBG" 0 .. "GBRG" 3, and the YCbCr orders);
// -1 for any other word.
int bmp_phase_of(const char *word);

// Products of sizes in 64 bits; UINT64_MAX when they overflow even that.
uint64_t bmp_mul(uint64_t a, uint64_t b);
uint64_t bmp_mul3(uint64_t a, uint64_t b, uint64_t c);
uint64_t bmp_add(uint64_t a, uint64_t b);
inline bool bmp_fits32(uint64_t v)
{
    return v <= UINT32_MAX;
}

// Bytes of memory the machine can still give a reader. Tests put a smaller
// machine in its place: set_ answers the gauge it replaced (null: the
// machine's own).
using bmp_memory_gauge_t = uint64_t (*)();
bmp_memory_gauge_t bmp_set_memory_gauge(bmp_memory_gauge_t gauge);
uint64_t bmp_memory_available();
// Whole mebibytes of a byte count, rounded up or down.
uint64_t bmp_mebibytes(uint64_t bytes, bool up);

// Replace the data or wide block by a zero-filled one; 1 when the size does
// not fit the record or the memory is not there.
int bmp_alloc_data(bmp_image_t *img, uint64_t bytes);
int bmp_alloc_wide(bmp_image_t *img, uint64_t bytes);
void bmp_free_blocks(bmp_image_t *img);

// True once the probe that is opening the file was cancelled (mi_CancelProbe).
bool bmp_probe_cancelled();

// Long work on a file of gigabytes (its read, a pass over its frame) goes a
// piece at a time: a piece takes well under a second even from a slow disk,
// so a probe the user cancels stops within one.
constexpr uint64_t kBmpPieceBytes = uint64_t{16} << 20;
enum class bmp_pieces_t { done, stopped, cancelled };
// Calls work(first, end) over items [0, count) of itemBytes bytes each, one
// piece at a time, and looks at the probe before each piece: cancelled when
// it was cancelled (the rest is not done), stopped when work answered false.
template <typename Work> bmp_pieces_t bmp_in_pieces(uint64_t count, uint64_t itemBytes, Work work)
{
    const uint64_t step = std::max<uint64_t>(1, kBmpPieceBytes / itemBytes);
    for (uint64_t first = 0, end = 0; first < count; first = end) {
        if (bmp_probe_cancelled())
            return bmp_pieces_t::cancelled;
        end = first + std::min(step, count - first);
        if (!work(first, end))
            return bmp_pieces_t::stopped;
    }
    return bmp_pieces_t::done;
}

// fopen of a regular file whose path is written with either separator.
FILE *bmp_fopen(const char *path, const char *mode);

// A file read whole, followed by one NUL byte so text can be scanned safely.
struct bmp_file_t {
    unsigned char *bytes;
    size_t size;
};
enum { BMP_FILE_OK = 0, BMP_FILE_NO_OPEN = 1, BMP_FILE_NO_MEMORY = 2, BMP_FILE_READ_ERROR = 3, BMP_FILE_CANCELLED = 4 };
// A file larger than the memory the machine can give is not read: it
// answers BMP_FILE_NO_MEMORY with the reason noted. A cancelled probe
// (mi_CancelProbe) stops the read between pieces: BMP_FILE_CANCELLED, and
// nothing is kept.
int bmp_read_file(const char *path, bmp_file_t *file);
// Called on the reading thread each time a file has been read whole, before
// any pass over its bytes; tests press the user's Esc there. set_ answers the
// hook it replaced (null: none).
using bmp_read_hook_t = void (*)();
bmp_read_hook_t bmp_set_read_hook(bmp_read_hook_t hook);
int bmp_file_size(const char *path, uint64_t *size);
void bmp_free_file(bmp_file_t *file);
// Reads the camera's file whole and hands it to the parser; a file that does
// not open fails with a log entry at the given step and line.
int bmp_load_with(_mi_camera_t *cam, int (*parse)(_mi_camera_t *, const bmp_file_t &), const char *step, int openLine);

// Field readers: false when the field does not lie wholly inside the file.
bool bmp_inside(const bmp_file_t &file, uint64_t offset, uint64_t length);
bool bmp_le16(const bmp_file_t &file, uint64_t offset, mi_u32 *value);
bool bmp_le32(const bmp_file_t &file, uint64_t offset, mi_u32 *value);
bool bmp_be16(const bmp_file_t &file, uint64_t offset, mi_u32 *value);
bool bmp_be32(const bmp_file_t &file, uint64_t offset, mi_u32 *value);

inline uint16_t bmp_clamp16(int64_t v, int64_t lo, int64_t hi)
{
    return static_cast<uint16_t>(v < lo ? lo : v > hi ? hi : v);
}
inline unsigned char bmp_clamp8(int64_t v)
{
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
}
