// Where a window, cell or single sample of a Bayer frame falls on the colour
// pattern. A phase (0 GRBG, 1 RGGB, 2 BGGR, 3 GBRG) names the colours of the
// first 2 x 2 cell; bit 0 changes with a one-column shift, bit 1 with a
// one-row shift. Whatever a position is derived from (a size, a scale, an
// offset, a mirror), the sample read there must be the colour it is taken
// for: these are the two rules every such place goes through.
#pragma once

// The phase of a view whose first sample is sample (x, y) of a frame of
// phase `phase`.
inline int mip_phaseAt(int phase, int x, int y)
{
    return (phase ^ ((y & 1) << 1) ^ (x & 1)) & 3;
}

// The position nearest v inside 0 .. size - 1 whose parity is `parity`; a
// position past an end comes back inside it first. Needs size >= 2.
inline int mip_onParity(int v, int parity, int size)
{
    v = v < 0 ? 0 : v > size - 1 ? size - 1 : v;
    if ((v & 1) == (parity & 1))
        return v;
    return v > 0 ? v - 1 : v + 1;
}
