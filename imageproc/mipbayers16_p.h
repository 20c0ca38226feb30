// Column geometry shared by the row kernels.
#pragma once

#include <algorithm>

namespace mip {

// Columns beyond a row's border are read mirrored about its last column
// (edge - 1), which keeps their Bayer colour; the final clamp only matters
// for rows too narrow to mirror into.
struct MirrorCols {
    int edge;  // the mirror stands at edge - 1
    int width; // samples that exist

    int operator()(int x) const
    {
        if (x < 0)
            x = -x;
        if (x >= edge)
            x = 2 * (edge - 1) - x;
        return std::clamp(x, 0, width - 1);
    }
};

inline int evenWidth(int width)
{
    return width & ~1;
}

// Columns of the two sample kinds of a row: a GR row has green at even
// columns, a BG row at odd ones.
inline bool isGreenSite(int x, int greenParity)
{
    return ((x ^ greenParity) & 1) == 0;
}

} // namespace mip
