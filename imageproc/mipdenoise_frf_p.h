// The flat-region filter's pixel pass over one row in vector lanes: the
// samples of one colour (every other column) side by side, so the texture
// test, the local means, the agreement tests and the estimates run as
// plain integer lane arithmetic. It gives, bit for bit, what the
// sample-by-sample code gives for rows whose samples lie in 0..4095.
#pragma once

#include "mipdenoise_p.h"

namespace mip::frf {

// The pairs of blocks of one row of block means, each field an array over
// the block columns: for channel ch, the open interval (lo, hi) that a
// local mean must lie in to agree with both pairs, at 2·ch and 2·ch + 1,
// and the means of the left and the right pair at kLeft + ch and
// kRight + ch. A band of rows uses three such rows.
constexpr int kLeft = 6;
constexpr int kRight = 9;
constexpr int kBlockFields = 12;
constexpr int kScratch = 6;
// Ints past the last lane of a plane, a lane table or the scratch, and past
// the last block of a field: the last vector reaches up to 7 lanes
// further, its samples 3 more.
constexpr int kLanePad = 24;

// Per column parity, in lane order (lane j is column 2j + parity).
struct LaneTables {
    const int *block;      // the block column of the lane
    const int *leftWeight; // of the left pair in a blend, out of 8
    const int *blends;     // −1 where the column may blend
};

struct Tables {
    const int *thresholdGreen; // noise threshold by level
    const int *textureGreen;   // a green is textured when its gradient sum is above this
    const int *tolerance[2];   // red, blue: estimate tolerance by level
};

struct Row {
    const int *plane[5][2]; // rows y − 2 .. y + 2: [parity][j] is the sample at column 2j + parity
    const int *blocks[3];   // by band: kBlockFields fields of blockStride ints
    int blockStride;
    LaneTables lanes[2]; // by column parity
    int half;            // ints per plane and per scratch array
    Tables tables;
    int y, width, phase, extMode, edgeConstrained;
    int bandOn[3]; // 1 where the row may use band b
    int *scratch;  // kScratch · half ints
    short *out;    // row y, columns 4 .. width − 5 written
};

template <typename T> MIP_CLEANUP_INLINE T magnitude(T v)
{
    return v < 0 ? -v : v;
}

// The texture measure of a green: the summed size of four gradients over
// the greens around it, at(dy, dx) giving the sample dy rows and dx
// columns away. T is int or a vector of ints.
template <typename T, typename At> MIP_CLEANUP_INLINE T gradientSum(const At &at)
{
    const T g1 = at(-2, -2), g2 = at(0, -2), g3 = at(2, -2), g4 = at(-1, -1), g5 = at(1, -1), g6 = at(-2, 0);
    const T g7 = at(2, 0), g8 = at(-1, 1), g9 = at(1, 1), g10 = at(-2, 2), g11 = at(0, 2), g12 = at(2, 2);
    const T t1 = (g2 + 2 * g5 + g7) - (g6 + 2 * g8 + g11);
    const T t2 = (g2 + 2 * g4 + g6) - (g7 + 2 * g9 + g11);
    const T t3 = ((g3 + 2 * g5 + 2 * g7 + 2 * g9 + g12) - (g1 + 2 * g4 + 2 * g6 + 2 * g8 + g10)) >> 1;
    const T t4 = ((g10 + 2 * g8 + 2 * g11 + 2 * g9 + g12) - (g1 + 2 * g2 + 2 * g4 + 2 * g5 + g3)) >> 1;
    return magnitude(t1) + magnitude(t2) + magnitude(t3) + magnitude(t4);
}

// Picks the widest build the processor has.
void pixelRow(const Row &row);

} // namespace mip::frf
