// Naive demosaic references written column by column from the published
// formulas, and the test frames they run on. Deliberately plain: no shared
// border handling, no plane routing tricks.
#pragma once

#include <array>
#include <vector>

namespace ref {

using Planes = std::array<std::vector<int>, 3>; // first, second, third

// Five rows around the current one; index 2 is the current row.
struct Rows {
    std::array<const short *, 5> r;
    int width;
    int UU(int x) const { return r[0][x]; }
    int U(int x) const { return r[1][x]; }
    int C(int x) const { return r[2][x]; }
    int D(int x) const { return r[3][x]; }
    int DD(int x) const { return r[4][x]; }
};

Planes linear(const Rows &rows, bool grRow);
std::vector<int> greenLP(const Rows &rows, bool grRow);
std::vector<int> greenPR(const Rows &rows, bool grRow);
int patternRecog(const Rows &rows, int x);
// raw rows (above, current, below) and their green rows
Planes pass2(const Rows &rows, const std::vector<int> &gU, const std::vector<int> &g, const std::vector<int> &gD,
             bool grRow);
Planes anisotropic(const Rows &rows, bool grRow);
// The anisotropic green estimate at position (i, j) of the 5 x 5 window
// around column x.
int greenEstimate(const Rows &rows, int x, int i, int j);

// The whole pipeline without colour correction, sharpening or gamma: the
// red, green and blue value of every pixel as 16-bit samples.
struct Pixel {
    int r, g, b;
};
std::vector<Pixel> frame(const std::vector<short> &src, int width, int height, int stride, int phase, int method);

// Deterministic test frames with edges, stripes and texture, samples 0..4095.
enum class Pattern { Texture, DiagonalEdge, Stripes, Checker };
std::vector<short> makeFrame(Pattern p, int width, int height, int stride);

} // namespace ref
