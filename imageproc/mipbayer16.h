// The S12 row pipeline: a Bayer frame in the signed 16-bit working format
// becomes 32-bit RGB (live view) or 48-bit RGB (snapshots) through
// sharpening, demosaic, colour correction with dark-area desaturation and
// gamma, row by row on parallel tasks.
#pragma once

#include "mipcontext.h"

class CMipCCorrect;
namespace mip {
struct GammaBytes;
struct GammaWords;
}

// The method numbers the process functions hand to the drivers.
enum demosaic_t {
    MIP_DM_LINEAR = 0,
    MIP_DM_BAYER_GRAY = 1,
    MIP_DM_BAYER_COLOR = 2,
    MIP_DM_TILED_GRAY = 3,
    MIP_DM_BAYER_GREEN = 4,
    MIP_DM_BAYER_GREEN1 = 5,
    MIP_DM_BAYER_GREEN2 = 6,
    MIP_DM_BAYER_RED = 7,
    MIP_DM_BAYER_BLUE = 8,
    MIP_DM_PATTERN_RECOG = 9,
    MIP_DM_LAROCHE_PRESCOTT = 10,
    MIP_DM_ANISOTROPIC = 11,
    MIP_DM_RGBC_STANDARD = 12,
    MIP_DM_RGBC_COLOR = 13,
    MIP_DM_RGBC_CLEAR = 14,
};

// Drivers: 0 on success, 1 on refusal (null arguments, an unknown method, a
// geometry the buffers cannot hold).
int InterpolationGenericS12(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst,
                            int method);
int Interpolation2PassS12(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst,
                          int method);

// Filter process functions: refuse (1) in sub-image mode or when the
// context's input type is not of the S12 family, else run their method.
int InterpolationLinear(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);
int InterpolationBayerGray(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);
int InterpolationBayerColor(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);
int InterpolationTiledGray(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);
int InterpolationBayerGreen(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);
int InterpolationBayerGreen1(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);
int InterpolationBayerGreen2(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);
int InterpolationBayerRed(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);
int InterpolationBayerBlue(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);
int InterpolationPatternRecog(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);
int InterpolationLarochePrescott(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);
int InterpolationAnisotropic(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);
int InterpolationRgbcColor(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);
int InterpolationRgbcClear(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);
int InterpolationRgbcStandard(mip_context *, mi_imageFormat_t *, void *, mi_imageFormat_t *, void *);

// Fixed-point colour correction (2048 = 1.0): three rows of three
// coefficients from the corrector's final matrix, each a 16-byte block the
// caller frees with mm_free. With a pre-gain array the white-balance gains
// are split off the matrix into four gains by Bayer cell position.
void GetColorCorrection(CMipCCorrect *corrector, short **red, short **green, short **blue, short *preGains, int phase);

void PreGainImage_S12(const short *in, short *out, int width, int rows, int stride, const short *gains);
// One row of it: gains holds the two gains of the row's cell kinds.
void PreGainRow_S12(const short *src, short *dst, int width, const short *gains);
void ApertureCorrectRow_S12(short *out, const short *r_2, const short *r_1, const short *r, const short *r1,
                            const short *r2, int amount, int width);
// blackKill: thresholds A, B, C or null; sharp may be null (no sharpening).
void ColorCorrectRow_S12(short *red, short *green, short *blue, int width, const int *blackKill, const short *mRed,
                         const short *mGreen, const short *mBlue, const short *sharp);
void GammaCorrectRow_S12_32(const short *red, const short *green, const short *blue, unsigned char *out, int width,
                            const unsigned char *table);
// ColorCorrectRow_S12 without black kill followed by GammaCorrectRow_S12_32
// with a table, in one pass that leaves the planes as they were: the live
// view's common case, without planes stored and reloaded in between. bytes,
// when set, is the table prepared by mip::PrepareGammaBytes for the 512-bit
// path, words by mip::PrepareGammaWords for the 256-bit one; the others look
// the bytes up in the table.
void ColorGammaRow_S12_32(const short *red, const short *green, const short *blue, unsigned char *out, int width,
                          const short *mRed, const short *mGreen, const short *mBlue, const short *sharp,
                          const unsigned char *table, const mip::GammaBytes *bytes = nullptr,
                          const mip::GammaWords *words = nullptr);
void GammaCorrectRow_S12_48(const short *red, const short *green, const short *blue, unsigned short *out, int width,
                            const unsigned short *table);
