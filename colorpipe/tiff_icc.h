// The colour snapshot as an uncompressed little-endian TIFF with 3 samples
// of 8 or 16 bits, its text description, the capture time and optionally an
// embedded ICC profile; and that profile, a fixed version 2.1 input-device
// RGB profile (sRGB primaries adapted to D50, D65 white, sRGB tone curve).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kIccProfileSize = 2628;

int32_t S15Fixed16Number(double value);
int GetICCProfileSize();
// Where the embedded profile starts: after the pixels and the text, at a
// multiple of 4 with at least one zero byte between.
uint32_t GetICCProfileOffset(uint32_t pixelBytes, uint32_t textLength);
// The whole profile, big-endian; every build gives the same bytes.
std::vector<unsigned char> CreateICCProfile();
// Writes the profile as a ".icm" file and hands it back in `profile` even
// when the file could not be written, so the TIFF can still carry it.
// 0; 2 when the file cannot be created; 3 when a write failed.
int CreateExternalICCFile(const char *path, std::vector<unsigned char> &profile);
// Pixels packed R, G, B; 16-bit samples (bits 9 to 16) in host order, which
// the file declares little-endian. `profile` may be null.
// 0; 2 when the file cannot be created; 3 when a write failed.
int CreateColorTiffFile(const char *path, const std::string &description, const unsigned char *pixels, int width,
                        int height, int bits, const std::vector<unsigned char> *profile);
// A grey image of 8 bits (or 16, bits 9 to 16, in host order) in the same
// scheme with one sample per pixel and no profile.
// 0; 5 above 16 bits (nothing is created); 2 when the file cannot be
// created; 3 when a write failed.
int CreateRawTiffFile(const char *path, const std::string &description, const unsigned char *pixels, int width,
                      int height, int bits);
// The average of each channel of packed RGB pixels (16-bit samples for bits
// 9 to 16, else bytes) over the rectangle, into the three outputs in channel
// order; answers the third. The seventh argument is not read.
int GetPatchAvg(int x, int y, int width, int height, const unsigned char *pixels, int rowLength, int, int bits,
                unsigned short *first, unsigned short *second, unsigned short *third);
