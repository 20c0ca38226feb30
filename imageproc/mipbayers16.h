// Row kernels of the Bayer demosaic on S12 rows. Every kernel is written for
// Bayer phase 0 (G R / B G): a GR row holds green at even and red at odd
// columns, a BG row blue at even and green at odd columns. They write three
// planes (first = red, second = green, third = blue for phase 0); the row
// pipeline picks the kernel for the row kind and routes the planes by phase.
#pragma once

// (row-2, row-1, row, row+1, row+2, first, second, third, width)
typedef void (*mip_RowKernel)(const short *, const short *, const short *, const short *, const short *, short *,
                              short *, short *, int);
// (row-2, row-1, row, row+1, row+2, green, width)
typedef void (*mip_GreenKernel)(const short *, const short *, const short *, const short *, const short *, short *,
                                int);

#define MIP_ROW_KERNEL(name)                                                                                           \
    void name(const short *uu, const short *u, const short *c, const short *d, const short *dd, short *first,          \
              short *second, short *third, int width)
#define MIP_GREEN_KERNEL(name)                                                                                         \
    void name(const short *uu, const short *u, const short *c, const short *d, const short *dd, short *green, int width)

MIP_ROW_KERNEL(DemosaicRowBlack_S12);
MIP_ROW_KERNEL(DemosaicRowBayerGray_S12);
MIP_ROW_KERNEL(DemosaicRowBayerColor_GR_S12);
MIP_ROW_KERNEL(DemosaicRowBayerColor_BG_S12);
MIP_ROW_KERNEL(DemosaicRowBayerGreen_GR_S12);
MIP_ROW_KERNEL(DemosaicRowBayerGreen_BG_S12);
MIP_ROW_KERNEL(DemosaicRowRgbcColor_GR_S12);
MIP_ROW_KERNEL(DemosaicRowRgbcClear_CX_S12);
MIP_ROW_KERNEL(DemosaicRowRgbcClear_XC_S12);
MIP_ROW_KERNEL(DemosaicRowTiledGray_S12);

MIP_ROW_KERNEL(DemosaicRowLinear_GR_S12);
MIP_ROW_KERNEL(DemosaicRowLinear_BG_S12);

MIP_ROW_KERNEL(core_dm_bAnisotropic_GR);
MIP_ROW_KERNEL(core_dm_bAnisotropic_BG);
// The anisotropic kernels' colour differences: at a green site the other
// colour from its two horizontal (or vertical) samples less their greens; at
// a red or blue site the opposite colour from its four diagonal samples less
// their green estimates.
int G_get_RBh(int west, int east, int greenWest, int greenEast);
int G_get_RBv(int north, int south, int greenNorth, int greenSouth);
int RB_get_RB(const int diagonal[4], const int greens[4]);

MIP_GREEN_KERNEL(InterpGreenLP_GR_S12);
MIP_GREEN_KERNEL(InterpGreenLP_BG_S12);
MIP_GREEN_KERNEL(InterpGreenPR_GR_S12);
MIP_GREEN_KERNEL(InterpGreenPR_BG_S12);

// Red and blue from colour differences against the green planes of the row
// and of the rows above and below.
void DemosaicRowPass2_GR_S12(const short *u, const short *c, const short *d, const short *gU, const short *g,
                             const short *gD, short *first, short *second, short *third, int width);
void DemosaicRowPass2_BG_S12(const short *u, const short *c, const short *d, const short *gU, const short *g,
                             const short *gD, short *first, short *second, short *third, int width);

// What a caller knows of the samples of the rows a kernel reads: nothing,
// that all lie inside -8192..8191 (where the vector paths may take 16-bit
// lanes), or that some do not.
enum class RowsRange { Unknown, Narrow, Wide };

// The pattern-recognition green and the second pass of a GR (grRow) or BG
// row for such a caller: rows are row - 2 .. row + 2, and row - 1 .. row + 1
// with their greens; a null second plane leaves the green plane uncopied.
// The rows may come with their even and odd columns as planes of their own
// as well, in the order the kernel takes its rows (null when they do not),
// which the vector paths read without spending a lane on a column they do
// not compute.
struct ColumnPlanes {
    const short *even[6], *odd[6];
};
void InterpGreenPR_S12(const short *const rows[5], short *green, int width, bool grRow, RowsRange range,
                       const ColumnPlanes *planes = nullptr);
void DemosaicRowPass2_S12(const short *const rows[3], const short *const greens[3], short *first, short *second,
                          short *third, int width, bool grRow, RowsRange range, const ColumnPlanes *planes = nullptr);

// Green at one red or blue site; each pointer is two samples left of the site.
int pattern_recog_S12(const short *uu, const short *u, const short *c, const short *d, const short *dd);
