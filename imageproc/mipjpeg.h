// Camera JPEG frames: locating header and data, speed tags, rotated MCU
// order, postviews and thumbnails, the two JPEG decode filters and the
// band-parallel decoder. Editing functions answer new buffers made with
// new[] (the caller frees them with delete[]) or null, leaving the input as
// it was.
#pragma once

#include "mipcontext.h"
#include "mipjpegdecode.h"

// Stream inspection.
// The offset just past the SOS segment; 6 for a frame that starts with a
// postview block (FF BA); 0 when the data is not a JPEG header. *noDHT
// becomes 1 when no Huffman table came before SOS.
unsigned mip_JpegHeaderLength(const unsigned char *data, unsigned len, int *noDHT);
bool _JpegGetDimensions(const unsigned char *data, unsigned len, unsigned &width, unsigned &height);
// Header first or data first; false when no EOI ends data of more than 31
// bytes or no header is found.
bool mip_JpegLocateHeaderAndData(unsigned char *frame, unsigned char *&header, unsigned &header_len,
                                 unsigned char *&data, unsigned &data_len, unsigned frame_len, int *noDHT,
                                 int *speedTags);
const unsigned char *_FindTiffTag(const unsigned char *data, unsigned len, unsigned tag, unsigned &type,
                                  unsigned &count);
unsigned _GetTiffTagUint(const unsigned char *data, unsigned len, unsigned tag);
bool mip_JpegTestExifTagString(const unsigned char *data, unsigned len, unsigned tag, const char *text);
// Reads at most the first 256 bytes.
bool mip_SpeedTagsInJpegData(const unsigned char *data, int count);

// Stream editing.
constexpr unsigned kStandardHuffmanSize = 420;
// Writes the DHT segment of the four standard tables (420 bytes).
unsigned mip_StandardHuffmanSegment(unsigned char *out);
unsigned char *mip_InsertMjpegHuffmanTable(const unsigned char *header, unsigned &out_len, unsigned len);
// Into out, or in place when out is null; never longer than the input. 1.
int mip_StripSpeedTags(unsigned char *in, unsigned char *out, unsigned *len);
// Writes the single-MCU intervals of a rotated stream in picture order into
// out (len bytes).
bool mip_RotateJpeg(const unsigned char *in, unsigned char *out, unsigned len);
unsigned char *mip_JpegInsertThumbnail(const unsigned char *jpeg, unsigned &len, const unsigned char *rgb32,
                                       unsigned width, unsigned height);
unsigned char *mip_JpegExtractThumbnail(const unsigned char *jpeg, unsigned len, unsigned &width,
                                        unsigned &height);
// A copy of the data without postview records (null when there is nothing
// to remove); postview gets new 32-bit pixels or null.
unsigned char *mip_JpegExtractPostview(mip_context *ctx, const unsigned char *header, unsigned header_len,
                                       const unsigned char *data, unsigned &data_len, unsigned char *&postview,
                                       unsigned &width, unsigned &height);

// Postviews of YCbCr and RGB frames.
const unsigned char *mip_LocatePostview(mip_context *ctx, mi_imageFormat_t *format, const unsigned char *data,
                                        unsigned len, unsigned &width, unsigned &height);
void mip_ExtractPostview(mip_context *ctx, mi_imageFormat_t *format, const unsigned char *data, unsigned &len,
                         unsigned char *&postview, unsigned &width, unsigned &height);
void _OverlayPostview(mip_context *ctx, mi_imageFormat_t *format, void *data, unsigned &len,
                      mi_imageFormat_t *outFormat, void *out);
// Whether a YCbCr or RGB filter in sub-image mode `mode` converts the frame
// itself: mode 0 does, and mode 1 does too when the frame carries no
// postview that would be shown in its place, so that the output never keeps
// an earlier picture (or nothing) where this frame is.
bool mip_ConvertsFrame(mip_context *ctx, int mode, mi_imageFormat_t *format, const void *data,
                       const mi_imageFormat_t *outFormat);
// Converts width x height postview pixels; answers the input bytes used.
unsigned _PostviewToRgb32(mip_pv_context *ctx, mi_imageFormat_t *inFormat, const void *data,
                          mi_imageFormat_t *outFormat, void *out);

// Overlay and filters.
void _JpegOverlayPostview_rgb32(unsigned char *dst, unsigned dstWidth, unsigned dstHeight, const unsigned char *src,
                                unsigned srcWidth, unsigned srcHeight, int mode);
bool JpegOverlayThumbnail_rgb32(const unsigned char *jpeg, unsigned len, unsigned char *dst, unsigned &width,
                                unsigned &height, bool keepSize);

int Init_JpegContext(mip_context **out);
void Free_JpegContext(mip_context *ctx);
int JPEG_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);
int JPEG_SpeedTags_rgb32(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst);

// Decodes bands cut at restart markers on worker threads; out holds width x
// height 32-bit pixels. 0, or the whole decode's answer when there are no bands.
int JPEGDecode32_parallel(const unsigned char *data, unsigned data_len, unsigned char *out,
                          const unsigned char *header, unsigned header_len, unsigned width, unsigned height);
