// The clear-pixel (RGBC) standard demosaic: colour samples denoised by a
// bilateral filter guided by the clear channel, green estimated along the
// direction of least activity, red and blue from colour differences, then
// the colour-correction, sharpening and gamma rows of the S12 pipeline.
#pragma once

#include "mipcontext.h"

struct SParams_dm_rgbc {
    unsigned halfSize; // blocks of 2 * halfSize + 2 samples
    int window;        // cells each side of the filtered one
    unsigned char flag;
    double sigmaS;
    double sigmaI;
    double smoothTh;
};

// Method 12 only; 1 for another method or a null argument, else 0. The input
// frame is changed (filtered colour samples; with sharpening on, green
// estimates at the clear sites).
int InterpolationRgbcS12(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst,
                         int method);

// Stages 2 to 5 on one frame: `copy` holds the input on entry and the green
// grid on return, `work` one direction code per pixel, `out` rows of
// outStride samples of (red, green, blue). 1 when computed, 0 for a null
// pointer or size.
int core_dm_rgbc(short *in, short *copy, short *work, short *out, int width, int height, int stride, int innerWidth,
                 int innerHeight, int outStride, int border, int phase, const SParams_dm_rgbc *params, int fullScale);

// The bilateral filter of one cell: block holds (4w + 2)^2 samples around
// it, w the window; writes red, green and blue of the centre cell into rgb.
void bfilter2(const int *block, const SParams_dm_rgbc *params, int fullScale, const double *spatial,
              const double *intensity, int cells, int *rgb);
