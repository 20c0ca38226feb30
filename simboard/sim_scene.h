// What the simulated board's sensors look at, and how a sensor turns it into
// a frame: colour bars over a grey ramp (the demo image's scene), lit by the
// exposure, lifted by the black level, mirrored as the read-out runs, in
// the sensor's pixel format. Every row is one of a few prepared rows, so a
// frame costs about a copy of itself.
#pragma once

#include <cstddef>
#include <cstdint>

enum class SimPixels {
    Bayer,  // one sample per pixel, GRBG, `bits` bits in 1 byte (up to 8) or 2 little-endian
    YCbCr,  // 4:2:2, 8 bits, limited range, in the order and chroma coding of `ycbcr`
    Rgb565, // little-endian words
};

enum SimTestPattern : uint32_t {
    kSimScene = 0,    // the scene
    kSimSolid = 1,    // a mid grey field
    kSimFullBars = 2, // the colour bars at full scale, top to bottom
    kSimRamp = 3,     // the grey ramp, top to bottom
};

// How a YCbCr sensor lays out each pixel pair.
struct SimYcbcr {
    bool swapBytes = false;    // each byte pair the other way round: Y0 Cb Y1 Cr
    bool swapCbCr = false;     // Cr where Cb goes: Cr Y0 Cb Y1
    bool signedChroma = false; // two's complement chroma, zero at 0 instead of 128
    bool fullRange = false;    // luma and chroma over 0 to 255 instead of 16 to 235 and 16 to 240
    bool bt709 = false;        // the BT.709 luma weights instead of the BT.601 ones
};

struct SimShot {
    uint32_t width = 0;
    uint32_t height = 0;
    SimPixels pixels = SimPixels::Bayer;
    uint32_t bits = 10;
    double exposure = 1.0;                // light gathered, 1 for the scene as drawn
    double gain[4] = {1.0, 1.0, 1.0, 1.0}; // green on red rows, red, blue, green on blue rows
    uint32_t pedestal = 0;                // black level, in codes of `bits`
    uint32_t pattern = kSimScene;         // unknown patterns show the scene
    bool mirror = false;
    bool flip = false;
    SimYcbcr ycbcr;                       // YCbCr shots only
};

// Bytes of one frame; 0 for a shot without pixels or one too large to
// address (more than 1 GiB).
size_t sim_shot_bytes(const SimShot &shot);
// Renders the shot into `out`; false, with nothing written, when `size` is
// below sim_shot_bytes or that is 0.
bool sim_render(const SimShot &shot, uint8_t *out, size_t size);
