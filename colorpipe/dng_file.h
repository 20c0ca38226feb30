// A Bayer or monochrome raw frame as a DNG: the first directory holds a
// small rendered thumbnail, the raw samples sit compressed with lossless JPEG
// in a sub-directory with their mosaic, black and white levels and colour
// matrix.
#pragma once

struct dng_MetaData {
    double blackLevel;
    unsigned bayerPhase; // 0 GRBG, 1 RGGB, 2 BGGR, 3 GBRG
    int monochrome;
    const char *make;
    const char *model;
    const char *serialNumber;
    const char *software;
    double exposureTime;
    double colorMatrix[3][3]; // camera RGB to linear sRGB; element 0 = 0: none
};

extern "C" {
// Samples 1 byte up to 8 bits, else 2 bytes in host order. 0, or -1 with no
// file left at the path.
int dng_Write(const char *path, const void *pixels, unsigned bytes, int width, int height, int rowBytes, int bits,
              const dng_MetaData *meta);
// The raw samples in a block the caller frees with free(). 0, or -1.
int dng_Read(const char *path, void **pixels, unsigned *bytes, int *width, int *height, int *bits,
             dng_MetaData *meta);
}

// 0, or 1 when the DNG could not be written.
int CreateDngFile(const char *path, const void *pixels, int width, int height, int bits, const dng_MetaData &meta);
