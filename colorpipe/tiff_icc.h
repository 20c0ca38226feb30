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
