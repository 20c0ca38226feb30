// Writers of the raw snapshot formats: plain bytes (.raw), the tab-separated
// table (.tab), CCR, DXR and ITX. They store the samples as handed in; the
// image-file camera reads every one of them back.
//
// Results: 0 written; 2 the file cannot be created; 3 a write failed (no
// file is left under the name); 5 the image type cannot be held.
#pragma once

#include <cstddef>
#include <vector>

int CreateRawFile(const char *path, const unsigned char *data, unsigned length, int *handle, int close);
void CloseVideoRawFile(int &handle);
int CreateHexFile(const char *path, const unsigned char *data, int width, int height, int bits, int type);
int CreateCcrFile(const char *path, const unsigned char *data, int width, int height, int bits, int type, int phase,
                  int black);
int CreateDxrFile(const char *path, const unsigned char *data, int width, int height, int bits, int type, int phase,
                  int black);
int CreateItxFile(const char *path, const unsigned char *data, int width, int height, int bits, int type, int phase,
                  int black);

// Bits written and bytes per sample of a single-plane Bayer type; false for
// every other type.
bool MosaicSampleFormat(int type, int &bits, int &bytes);
// An ITX holds a JPEG frame as two bytes a pixel: the stream, then zeros.
// False when the stream is longer than that.
bool JpegItxPixels(const unsigned char *stream, size_t size, int width, int height, std::vector<unsigned char> &pixels);
// DXR stores whole 2 x 2 cells: a side of one pixel would leave it none.
bool DxrHoldsCells(int width, int height);
// Why CCR and DXR do not hold a type MosaicSampleFormat refuses, after the
// format's name ("holds Bayer images only").
const char *MosaicSampleMisfit(int type);

// The shape in which the text table holds a frame of this type and byte
// count: a JPEG stream or a Y400 frame as one row of bytes, YCbCr and 4:2:0
// frames at 16 bits, 10-bit YCbCr as two values a pixel, 16-bit RGB as
// three. Other types keep the shape they are given.
void HexTableShape(int type, unsigned size, int &width, int &height, int &bits);
