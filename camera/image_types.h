// Image-type names as presets, scripts and the image-format display write
// them, with the port format (bits per clock, clocks per pixel) each implies.
#pragma once

#include "devicelib/mi_imagetypes.h"

struct imagetype_entry_t {
    const char *name;
    mi_image_types type;
    int bitsPerClock;
    int clocksPerPixel;
};

// Searched in row order: several names share a type and differ in how the
// pixel crosses the sensor's port.
constexpr int IMAGETYPE_TABLE_ROWS = 36;
extern const imagetype_entry_t g_imagetype_table[IMAGETYPE_TABLE_ROWS];

// The type of the first row named so (case ignored); 0 and zero outputs when
// none. Outputs may be null.
int ImageTypeNameToSymbol(const char *name, int *bitsPerClock, int *clocksPerPixel);
// 1 and the row's name when a row matches the type (and, unless both are 0 or
// the type is a JPEG type, the port format); else 0 and an empty text. The
// name is cut to fit and always terminated. The buffer may be null.
int ImageTypeSymbolToName(char *buffer, int size, int type, int bitsPerClock, int clocksPerPixel);
// 1 and the type's bits and stored bytes per pixel when it has a row, else 0
// with the outputs untouched. Outputs may be null.
int ImageTypeSymbolToBits(int type, unsigned *bitsPerPixel, unsigned *bytesPerPixel);
// The bits and bytes of a pixel as cameras deliver it, for every type they
// can deliver, those the table names no row for too: a zoomed mosaic
// stores its depth's samples, a signed mosaic 16- or 32-bit words, a PNG
// frame the 32-bit pixels it decodes to, and a progressive-Bayer pixel two
// bytes (a pair of pixels shares blue, red and two greens). Every still
// writer sizes a frame by this. Outputs may be null.
int ImageTypePixelBits(int type, unsigned *bitsPerPixel, unsigned *bytesPerPixel);
// Bytes of a delivered frame of this type and size: the 4:2:0 types hold
// one and a half bytes a pixel. 0 for a JPEG stream (its length is its
// coding's), a type without pixels and an empty size.
unsigned long long ImageTypeFrameBytes(int type, int width, int height);
// Bytes of a planar 4:2:0 frame; 0 for a negative or oversized frame.
int Yuv420ImageSize(int width, int height);

// Pixels of a delivered frame that share bytes, and so go together into any
// window cut out of it: a 4:2:2 pixel pair (its two lumas share Cb and Cr),
// a progressive-Bayer pair (blue, green, red, green) and, in the 4:2:0
// types, the pair of columns whose odd line holds one Cb Y Cr Y group or
// one Cb Cr pair, and the pair of lines that shares that chroma.
struct ImageTypePairs {
    bool columns, rows;
};
ImageTypePairs ImageTypePixelPairs(int type);
