// Snapshot writers for the common image formats: BMP, grey and RGB PNG and
// host-compressed JPEG. Each writes through CSafeFile, so a failed write
// never leaves a half file under the real name.
#pragma once

#include <string>

// 0, or -1 on any failure (more than 16 bits, creation, encoding, writing).
// Samples are taken in the file's order: 16-bit samples most significant
// byte first. A row length of 0 means packed rows.
int write_png(const char *path, const unsigned char *pixels, int width, int height, int bits, bool colour,
              int rowBytes);
// A grey PNG of a raw frame: 8 bits as they lie up to 8 bits per pixel,
// else 16 bits widened by bit replication. The caller's buffer is not
// touched. 0, or 3 when the PNG could not be written.
int CreateBayerPngFile(const char *path, const std::string &description, const unsigned char *pixels, int width,
                       int height, int bits, int rowBytes);
// RGB, 3 samples per pixel. 0, or 3.
int CreatePngFile(const char *path, const std::string &description, const unsigned char *pixels, int width,
                  int height, int bits, int rowBytes);
// Baseline JPEG of packed RGB (3 bytes per pixel); colorSpace is libjpeg's
// input colour-space number. 0; 2 when the file cannot be created; 3 when
// encoding or writing failed.
int CreateJpegFile(const char *path, int quality, const unsigned char *pixels, int width, int height,
                   int colorSpace);
// 24-bit BMP of bottom-up blue-green-red rows padded to 4 bytes; the
// description, when not empty, follows the pixels. 0; 2 when the file cannot
// be created; 3 when a write failed.
int CreateBmpFile(const char *path, const unsigned char *pixels, int width, int height,
                  const std::string &description);

struct mip_context;
// The camera's JPEG frame (header and data in either order, a postview
// before them, or the rotated form of MI_JPEG_ROT) as a file that starts
// with its header; a postview becomes the header's thumbnail. 0; 2 when the
// file cannot be created; 3 when a write failed; 5 when no header and data
// ending in EOI are found (no file).
int CreateRawJPEGFile(const char *path, unsigned char *frame, unsigned length, int type, mip_context *context);
// Bytes of a camera's JPEG stream in a grab buffer: up to the end of its
// coded data, or, when that cannot be found, without the zeros the buffer
// was padded with.
unsigned JpegStreamLength(const unsigned char *frame, unsigned size);
