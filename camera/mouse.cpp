/*
 * Refits a selection record when the shown image changes size: coordinates are scaled from the old
 * size, clamped to the new one and, under the quadrant rule, held in the anchor's half on each
 * axis.
 */
#include "mouse.h"

#include <algorithm>
#include <cmath>

namespace {

int scaled(int v, double ratio)
{
    return static_cast<int>(std::floor(v * ratio + 0.5));
}

int clamped(int v, int size)
{
    return std::clamp(v, 0, size > 0 ? size - 1 : 0);
}

// x into the half of the image that holds the anchor.
int into_half(int v, int anchor, int size)
{
    // An odd size gives the first half the extra pixel: 5 splits into 0 to 2 and 3 to 4.
    int half = (size + 1) / 2;
    return anchor < half ? std::clamp(v, 0, half - 1) : std::clamp(v, half, size - 1);
}

} // namespace

void CMouse::Constrain(int width, int height, bool quadrant)
{
    if (width <= 0 || height <= 0)
        return;
    if (nWidth > 0 && nHeight > 0 && (nWidth != width || nHeight != height)) {
        double rx = static_cast<double>(width) / nWidth, ry = static_cast<double>(height) / nHeight;
        for (int *x : {&nCursorX, &x0, &x1, &nAnchorX})
            *x = scaled(*x, rx);
        for (int *y : {&nCursorY, &y0, &y1, &nAnchorY})
            *y = scaled(*y, ry);
    }
    nWidth = width;
    nHeight = height;
    // Rounding can step past the edge: 639 scaled from width 640 to 320 gives 320, which is
    // clamped to 319.
    for (int *x : {&nCursorX, &x0, &x1, &nAnchorX})
        *x = clamped(*x, width);
    for (int *y : {&nCursorY, &y0, &y1, &nAnchorY})
        *y = clamped(*y, height);
    if (!quadrant || nMode != 3 || nLine || width < 2 || height < 2)
        return;
    for (int *x : {&x0, &x1})
        *x = into_half(*x, nAnchorX, width);
    for (int *y : {&y0, &y1})
        *y = into_half(*y, nAnchorY, height);
}
