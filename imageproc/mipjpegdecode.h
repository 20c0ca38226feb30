// Decoding of camera JPEG frames held in memory, often as a header and the
// entropy-coded data that follows it, into 32-bit pixels (blue, green, red,
// 0; a grey value v gives v, v, v, 0). No decode ends the process or throws:
// a library error ends the decoding and answers 1 with the rows decoded so
// far, the rest of the output untouched.
#pragma once

#include <cstdio>

struct jpeg_decompress_struct;

// What a header says of its picture; read false when it cannot be read.
struct JpegHeaderFacts {
    bool read = false;
    unsigned width = 0;
    unsigned height = 0;
    int components = 0;
};
// Reads a header (from SOI to the end of its SOS segment, or a whole stream).
JpegHeaderFacts mip_JpegReadHeaderFacts(const unsigned char *header, unsigned headerLen);

// The memory source manager: installs it (allocated on first use, a read
// buffer only when a file is given) with no pending data.
void mip_jpeg_stdio_src(jpeg_decompress_struct *cinfo, FILE *file);
// Makes data and header the pending buffers; a null argument keeps the
// previous one. The header is always delivered before the data.
void jpeg_set_stdio_src(jpeg_decompress_struct *cinfo, const unsigned char *data, unsigned dataLen,
                        const unsigned char *header, unsigned headerLen);

// *outLen carries the capacity of out in bytes and comes back with the bytes
// written (0 when nothing is decoded). A picture that does not fit answers 1
// and writes nothing. Answers 0 when the library reported nothing, else 1.
int JPEGDecode32(const unsigned char *data, unsigned dataLen, unsigned char *out, int *outLen,
                 const unsigned char *header, unsigned headerLen);
// rows 0: the whole image. rows > 0: a band of that many rows whose data
// starts after a restart marker (or at the first entropy-coded byte); the
// first marker met in it is number restartNumber. A progressive image has no
// bands: 0 bytes, nothing written.
int JPEGDecode32_slice(const unsigned char *data, unsigned dataLen, unsigned char *out, int *outLen,
                       const unsigned char *header, unsigned headerLen, unsigned rows, int restartNumber);
// A band as JPEGDecode32_slice gives it, with contextAbove rows decoded
// before it (its data starts there) and contextBelow rows counted after it,
// neither written: rows == 0 answers 1.
int JPEGDecode32_band(const unsigned char *data, unsigned dataLen, unsigned char *out, int *outLen,
                      const unsigned char *header, unsigned headerLen, unsigned contextAbove, unsigned rows,
                      unsigned contextBelow, int restartNumber);
// The whole image with the library's own 32-bit output (the fourth byte is
// the library's pad value); the same capacity rule as JPEGDecode32.
int JPEGDecode32_Linux(const unsigned char *data, unsigned dataLen, unsigned char *out, int *outLen,
                       const unsigned char *header, unsigned headerLen);

// Step by step, on one process-wide decoder (not for two threads at once):
// JPEGBegin reads the header, JPEGContinue decodes data that follows it as
// JPEGDecode32 does, JPEGEnd forgets both. 0 or 1 as above.
int JPEGBegin(const unsigned char *header, unsigned headerLen);
int GetJpegImageWidthHeight(int *width, int *height);
int JPEGContinue(const unsigned char *data, unsigned dataLen, unsigned char *out, int *outLen);
void JPEGEnd();
// Writes the picture to file as a Windows BMP (24-bit, or 8-bit grey with a
// palette) and closes the file; out is not written and *outLen becomes the
// BMP's size. 2 when the library reported anything or the file could not be
// written, else 0.
int JPEGDecode(FILE *file, const unsigned char *data, unsigned dataLen, unsigned char *out, int *outLen,
               const unsigned char *header, unsigned headerLen);
