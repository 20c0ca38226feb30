// Writers of the raw snapshot formats: plain bytes (.raw), the tab-separated
// table (.tab), CCR, DXR and ITX. They store the samples as handed in; the
// image-file camera reads every one of them back.
//
// Results: 0 written; 2 the file cannot be created; 3 a write failed (no
// file is left under the name); 5 the image type cannot be held.
#pragma once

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

// The shape in which the text table holds a frame of this type and byte
// count: a JPEG stream or a Y400 frame as one row of bytes, YCbCr and 4:2:0
// frames at 16 bits, 10-bit YCbCr as two values a pixel. Other types keep
// the shape they are given.
void HexTableShape(int type, unsigned size, int &width, int &height, int &bits);
