/*
 * Copies a scrambled 16-bit frame into raster order, then optionally repairs nine listed rows, and
 * separately fills in the defaults of picture contexts. Each input row goes to one output row of
 * its own, so the rows can run in parallel without sharing any output. The repair reads finished
 * output rows and therefore comes after the copy. Input and output must be separate buffers,
 * because rows are written while others are still to be read.
 */
#include "mipFerrock.h"
#include "mipcontext.h"
#include "mipparallel.h"

#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include <cstddef>
#include <cstring>

namespace {

constexpr int kRepairRows = 9;

// Destination row of input row d within its group of four.
int destinationRow(int d, int mode)
{
    // Mode 1 swaps the middle rows of a group; mode 2 sends row 1 to 2, 2 to 3 and 3 to 1. Other
    // modes keep the order.
    static const int kShift[3][4] = {{0, 0, 0, 0}, {0, 1, -1, 0}, {0, 1, 1, -2}};
    int m = mode == 1 || mode == 2 ? mode : 0;
    return d + kShift[m][d & 3];
}

void descrambleRow(const unsigned short *in, unsigned short *out, int width, int height, int group, int rowMode, int d)
{
    int e = destinationRow(d, rowMode);
    // A last group that is cut short can point past the frame: with 6 rows in mode 1, row 5 would
    // land on row 6.
    if (e >= height)
        return;
    int band = width / (group / 2);
    const unsigned short *src = in + ptrdiff_t(d) * width;
    unsigned short *dst = out + ptrdiff_t(e) * width;
    for (int j = 0; j < width; ++j) {
        int bit = j & 1;
        // With width 16 and group 8 the band is 4, so input column 10 goes to 0 + 4 * 1 + 2 * 1 =
        // 6. Odd output rows then swap the two columns of each pair.
        int h = bit + band * ((j % group) / 2) + 2 * ((j - bit) / group);
        if (e & 1)
            h ^= 1;
        if (h < width)
            dst[h] = src[j];
    }
}

// Each sample becomes the mean of the same-colour samples two rows up, in
// its column and two columns to the left; the first two rows and columns
// have no such neighbours and stay.
void repairRow(unsigned short *out, int width, int height, int g, int first, int last)
{
    if (g < 2 || g >= height)
        return;
    unsigned short *row = out + ptrdiff_t(g) * width;
    const unsigned short *up = row - 2 * ptrdiff_t(width);
    for (int x = first < 2 ? 2 : first; x <= last && x < width; ++x)
        row[x] = (unsigned short)((up[x] + up[x - 2]) / 2);
}

} // namespace

void descrambleGAVRIK(const unsigned short *in, unsigned short *out, int width, int height, int group, int rowMode,
                      int repair, const int *rows, const int *inner, const int *outer)
{
    if (!in || !out || width <= 0 || height <= 0 || group < 2)
        return;
    tbb::task_group_context context;
    mip::parallelRows(
        tbb::blocked_range<int>(0, height, 1),
        [&](const tbb::blocked_range<int> &r) {
            for (int d = r.begin(); d < r.end(); ++d)
                descrambleRow(in, out, width, height, group, rowMode, d);
        },
        tbb::auto_partitioner(), context);
    if (!repair || !rows || !inner || !outer || rows[0] <= 0)
        return;
    // in order: an entry two rows below another reads the other's result
    for (int i = 0; i < kRepairRows; ++i) {
        const int *range = i == 0 || i == kRepairRows - 1 ? outer : inner;
        repairRow(out, width, height, rows[i], range[0], range[1]);
    }
}

void mip_SetYcbcrDefaults(mip_ycbcr_base *b)
{
    b->kind = MIP_CONTEXT_YCBCR;
    b->gamma = nullptr;
    b->gammaOn = 0;
    b->cbLane = 0;
    b->y0Lane = 1;
    b->crLane = 2;
    b->y1Lane = 3;
    b->lumaBlack = 16;
    b->lumaWhite = 235;
    b->chromaRange = 224;
    b->crToR = 1.4022f;
    b->crToG = -0.7142f;
    b->cbToG = -0.3442f;
    b->cbToB = 1.7721f;
    b->chromaOffset = 128;
    b->postviewMode = 0;
    b->postviewOverlay = 0;
}

int Init_PvContext(mip_pv_context *ctx, mi_image_types type)
{
    if (!ctx)
        return 1;
    // Types without a case below keep an all-zero context and still return 0.
    std::memset(ctx, 0, sizeof *ctx);
    switch (type) {
    case MI_RGB565:
    case MI_RGB555:
    case MI_RGB444X:
    case MI_RGBX444:
    case MI_RGB24:
    case MI_RGB332:
    case MI_RGB555L:
    case MI_RGB555M:
        ctx->rgb.kind = MIP_CONTEXT_RGB;
        break;
    case MI_YCBCR:
        mip_SetYcbcrDefaults(&ctx->ycbcr);
        break;
    default:
        break;
    }
    return 0;
}
