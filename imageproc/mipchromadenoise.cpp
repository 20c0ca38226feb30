/*
 * Removes colour noise from frames held as three planes. For each image den_sh filters the even
 * rows and columns, blends some of the original back, interpolates the other samples and mixes in
 * a separately filtered luma plane. The Bayer entry point wraps this: it demosaics into the output
 * buffer, splits that into planes, runs den_sh and writes one colour per pixel back. Images are
 * owned by raw pointer and freed on every path, and a failed allocation shows as null planes or a
 * null image.
 */
#include "mipchromadenoise.h"
#include "mipchromadenoise_mix_p.h"

#include "mipalloc.h"
#include "mipbayer16.h"
#include "mipcontext.h"
#include "mipdenoise.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// ---- img_t ------------------------------------------------------------------

img_t::img_t(int w, int h, int d, int f) : width(w), height(h), depth(d), format(f)
{
    // A constructor cannot return the failure; it shows as null planes beside a positive size,
    // which img_create tests.
    alloc();
}

img_t::img_t(const img_t &o) : width(o.width), height(o.height), depth(o.depth), format(o.format)
{
    // every row is copied over, so the rows need no clearing first
    if (!allocate(false) || !o.c1)
        return;
    const size_t row = size_t(width) * sizeof(short);
    for (int y = 0; y < height; ++y) {
        std::memcpy(c1[y], o.c1[y], row);
        std::memcpy(g[y], o.g[y], row);
        std::memcpy(c2[y], o.c2[y], row);
    }
}

img_t::~img_t()
{
    release();
}

namespace {

// One plane: the row table followed by the rows, in one block. A zeroed
// block comes from calloc, so that the fresh pages of a large plane are not
// written twice and a plane nobody writes costs no memory.
template <typename T> T **planeRows(int width, int height, bool zero)
{
    // The pointers come first, so the samples after them are suitably aligned. With 8-byte
    // pointers, 100 x 4 samples of 16 bits take 32 + 800 bytes.
    const size_t table = size_t(height) * sizeof(T *), rows = size_t(width) * size_t(height) * sizeof(T);
    auto *block = static_cast<unsigned char *>(zero ? std::calloc(1, table + rows) : std::malloc(table + rows));
    if (!block)
        return nullptr;
    T **rowTable = reinterpret_cast<T **>(block);
    T *samples = reinterpret_cast<T *>(block + table);
    for (int y = 0; y < height; ++y)
        rowTable[y] = samples + size_t(y) * size_t(width);
    return rowTable;
}

template <typename T> void freeRows(T **&rows)
{
    // The row table is the start of the block, so this one call frees the samples as well.
    std::free(rows);
    rows = nullptr;
}

} // namespace

bool img_t::alloc()
{
    return allocate(true);
}

bool img_t::allocate(bool zero)
{
    // Runs before the first allocation too, so the plane pointers must start out null.
    release();
    // An image with a zero side succeeds without planes; a negative side fails unless the other is
    // zero.
    if (width <= 0 || height <= 0)
        return width == 0 || height == 0;
    c1 = planeRows<unsigned short>(width, height, zero);
    g = planeRows<short>(width, height, zero);
    c2 = planeRows<unsigned short>(width, height, zero);
    if (c1 && g && c2)
        return true;
    // All three planes or none: a partial set is given back, so callers need to test just c1.
    release();
    return false;
}

void img_t::release()
{
    freeRows(c1);
    freeRows(g);
    freeRows(c2);
}

img_t *img_create(int width, int height, int depth, int format)
{
    auto *image = new (std::nothrow) img_t(width, height, depth, format);
    // An empty image also has no planes, so the size must be checked before null planes count as a
    // failure.
    if (image && width > 0 && height > 0 && !image->c1) {
        delete image;
        return nullptr;
    }
    return image;
}

img_t *img_copy(const img_t *image)
{
    if (!image)
        return nullptr;
    auto *copy = new (std::nothrow) img_t(*image);
    if (copy && image->c1 && !copy->c1) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void img_free(img_t *image)
{
    delete image;
}

// ---- parameters and dither ---------------------------------------------------

namespace {

// State values may be anything a user types: saturate before truncating.
int toInt(double v)
{
    // NaN is the one value unequal to itself, and converting it to int would be undefined. Other
    // values are clamped, then truncated towards zero: 2.9 gives 2 and 1e12 gives 2147483647.
    if (!(v == v))
        return 0;
    return int(std::clamp(v, -2147483648.0, 2147483647.0));
}

int byteOf(double v)
{
    return std::clamp(toInt(v), 0, 255);
}

void fillFir(OrleskPlusParam &p, const double v[8], int flags, int width, int height)
{
    p.firChromaAbs = toInt(v[3] * 16384);
    // Scales the corner gain by the larger half side and doubles small values to keep precision in
    // a small integer. With v[4] = 0.05 and 4096 x 3072, 819.2 / 2048 = 0.4 becomes 0.8 with shift
    // 1, and the gain is 51. The limit of seven doublings also ends the loop for zero or negative
    // values.
    double f = v[4] * 16384 / std::max(width / 2, std::max(height / 2, 1));
    int j = 0;
    while (f < 0.5 && j < 7) {
        f *= 2;
        ++j;
    }
    p.firCornerGain = toInt(f * 64);
    p.firCornerShift = j;
    p.firChromaRel = toInt(v[2] * 384);
    p.firLumaAbs = toInt(v[1] * 16384);
    p.firLumaRel = toInt(v[0] * 384);
    p.firWindowOffset = -1;
    p.firMinWindow = flags & 1 ? 1 : 0;
    p.firMaxWindow = flags & 1 ? 7 : 0;
    const double low = v[7];
    p.lowLightThreshold = toInt(low * 4096);
    // Zero would divide by zero, so it gets fixed values. A low value of 1/64 gives threshold 64,
    // floor 1536 / 16 = 96, slope 160 and offsets -8, 8, -8.
    p.lowLightFloor = low == 0 ? 255 : byteOf(1536 / (low * 1024));
    p.lowLightSlope = low == 0 ? 0 : byteOf(2560 / (low * 1024));
    p.offset1 = std::min(127, toInt(-512 * low));
    p.offset2 = std::min(127, toInt(512 * low));
    p.offset3 = std::min(127, toInt(-512 * low));
    std::fill(std::begin(p.mix), std::end(p.mix), 0);
    p.windowCountThreshold = 105;
    p.windowCountSlope = 6;
}

void fillIir(OrleskPlusParam &p, const double v[8], int flags)
{
    // Row and 2-D limits are truncated separately, so one is not always exactly twice the other:
    // v[5] = 0.01 gives 40 and 81.
    p.iirRowAbs = toInt(v[5] * 4096);
    p.iir2dAbs = toInt(v[5] * 8192);
    p.iirRowRel = toInt(v[6] * 256);
    p.iir2dRel = toInt(v[6] * 512);
    p.iirRowBase = flags & 2 ? 0x4AFF : 0xFFFF;
    p.iir2dBase = flags & 2 ? 0x249E : 0xFFFF;
    p.iirRowLumaDist = p.iir2dLumaDist = 0x48888;
    p.iirRowChromaDist = 0x48888;
    p.iir2dChromaDist = 0x28888;
    p.iirRowLumaCurve = p.iir2dLumaCurve = 0x8AAAA;
    p.iirRowChromaCurve = p.iir2dChromaCurve = 0xA6666;
    p.iirRowBoost = p.iir2dBoost = 0;
    p.iirPreBlend = 0xF7310;
}

void fillLuma(OrleskPlusParam &p, int flags)
{
    const bool detail = flags & 4;
    p.detailAbs = detail ? 8 : 4095;
    p.detailRel = detail ? 8 : 255;
    p.medianAbs = 32;
    p.medianRel = 8;
    p.medianRamp = 32;
    p.smoothRAbs = 25;
    p.smoothRRel = 7;
    p.smoothQAbs = 100;
    p.smoothQRel = 28;
    p.mixRatio = 16;
    p.mixFloor = 10;
    p.mixAbsLimit = 0;
    p.mixRelLimit = 6;
    p.mixStrength = 0;
    p.sharpenCoring = 8;
    p.sharpenRamp = 4;
    p.sharpenGain = detail ? 24 : 0;
    p.overshootRel = 128;
    p.overshootAbs = -10;
    p.ditherMask = 0;
}

} // namespace

// Rewrites the parameters from the user values and the flag bits: 1 opens the window range of the
// colour filter, 2 lowers its recursive bases, 4 tightens the detail limits and turns sharpening
// on. chromaBlend and flags inside p are not touched, so they keep what was set there before.
void OrleskPlusFill(OrleskPlusParam &p, const double v[8], int flags, int width, int height)
{
    p.width = width;
    p.seamColumn = 0;
    p.centreX = width / 2;
    p.centreY = height / 2;
    fillIir(p, v, flags);
    fillFir(p, v, flags, width, height);
    fillLuma(p, flags);
}

// ---- the frame ---------------------------------------------------------------

namespace {

// Moves the filtered samples back towards the original by amount / 32: 100 against 164 with amount
// 8 gives 100 + (64 * 8 >> 5) = 116. It visits just the even rows and columns, since upscale_2x
// computes the others from them.
void blend(img_t *iir, const img_t *a, int amount)
{
    const int top = iir->maxValue();
    auto mixed = [&](int v, int original) { return std::clamp(v + (((original - v) * amount) >> 5), 0, top); };
    for (int y = 0; y < iir->height; y += 2)
        for (int x = 0; x < iir->width; x += 2) {
            iir->g[y][x] = short(mixed(iir->g[y][x], a->g[y][x]));
            iir->c1[y][x] = (unsigned short)mixed(iir->c1[y][x], a->c1[y][x]);
            iir->c2[y][x] = (unsigned short)mixed(iir->c2[y][x], a->c2[y][x]);
        }
}

// Steps 2 and 4 to 7 of one image: the filtered colour with the luma change.
img_t *denoiseImage(img_t *in, int xOffset, int *seam, int *keepSeam, img_t **blur, img_t **edge,
                    OrleskPlusParam *p)
{
    img_t *classes = img_create(in->width, in->height, 2, 0);
    img_t *iir = classes ? chroma_den_fir(in, classes, p, xOffset) : nullptr;
    // A return of zero means failure; dropping the image here lets the one test below cover both
    // filters.
    if (iir && !chroma_den_iir_in_place(iir, classes, seam, p)) {
        img_free(iir);
        iir = nullptr;
    }
    img_free(classes);
    if (!iir)
        return nullptr;
    if (keepSeam) {
        // Saves the filtered samples of an even column near the middle of the full width, three
        // per even row, for the second image's filter. This must come before blend, which would
        // mix the original back in.
        const int col = std::max(0, std::min(iir->width - 1, (p->width / 2) & ~1));
        for (int y = 0; y < iir->height; y += 2) {
            int *s = keepSeam + 3 * (y / 2);
            s[0] = iir->g[y][col];
            s[1] = iir->c2[y][col];
            s[2] = iir->c1[y][col];
        }
    }
    blend(iir, in, p->chromaBlend);
    // Must follow blend, so that the interpolated samples include the blended original.
    upscale_2x(iir);
    img_t *luma = ydensh(in, blur, edge, p);
    if (!luma) {
        img_free(iir);
        return nullptr;
    }
    ymix(iir, luma, p);
    img_free(luma);
    return iir;
}

void handOut(img_t *result, img_t **out)
{
    // Ownership passes to the caller if a place for the result was given, otherwise the image ends
    // here. A null result is fine either way.
    if (out)
        *out = result;
    else
        img_free(result);
}

} // namespace

// Denoises one image, or two parts of a frame, setting the outputs to null first so that an early
// return or a failure leaves null. The first image must run first because its pass fills the seam
// that the second one reads. The caller owns what comes out.
void den_sh(img_t *a, img_t *b, img_t **outA, img_t **outB, img_t **blurA, img_t **edgeA, img_t **blurB,
            img_t **edgeB, OrleskPlusParam *p)
{
    for (img_t **out : {outA, outB})
        if (out)
            *out = nullptr;
    if (!a || !p || a->width <= 0 || a->height <= 0)
        return;
    p->width &= 0x3fff;
    p->seamColumn &= 0x3fff;
    p->chromaBlend &= 0x1f;
    const bool twoParts = b && b->width > 0 && b->height > 0 && !(p->flags & 1);
    // Three values for each even row: height 5 has rows 0, 2 and 4, so 9 ints. If this allocation
    // fails, both passes run without a seam.
    int *seam = twoParts ? new (std::nothrow) int[size_t(3) * size_t((a->height + 1) / 2)] : nullptr;
    handOut(denoiseImage(a, 0, nullptr, seam, blurA, edgeA, p), outA);
    // The seam has rows for the first image's height, so a taller second image must not read it.
    if (b && b->width > 0 && b->height > 0)
        handOut(denoiseImage(b, (p->width - p->seamColumn) / 2, b->height <= a->height ? seam : nullptr, nullptr,
                             blurB, edgeB, p),
                outB);
    delete[] seam;
}

int upscale_2x(img_t *im)
{
    if (!im || im->width <= 0 || im->height <= 0)
        return 0;
    // At an odd last row or column there is no neighbour beyond, so the last even one stands on
    // both sides and is simply repeated: (a + a + 1) >> 1 is a. Elsewhere 10 and 13 give 12.
    const int lastRow = (im->height - 1) & ~1, lastCol = (im->width - 1) & ~1;
    auto between = [](int a, int b) { return (a + b + 1) >> 1; };
    for (int y = 1; y < im->height; y += 2) {
        const int below = y + 1 < im->height ? y + 1 : lastRow;
        for (int x = 0; x < im->width; x += 2) {
            im->g[y][x] = short(between(im->g[y - 1][x], im->g[below][x]));
            im->c1[y][x] = (unsigned short)between(im->c1[y - 1][x], im->c1[below][x]);
            im->c2[y][x] = (unsigned short)between(im->c2[y - 1][x], im->c2[below][x]);
        }
    }
    // Runs after the vertical pass because on odd rows it averages even columns which that pass
    // has just filled.
    for (int y = 0; y < im->height; ++y)
        for (int x = 1; x < im->width; x += 2) {
            const int right = x + 1 < im->width ? x + 1 : lastCol;
            im->g[y][x] = short(between(im->g[y][x - 1], im->g[y][right]));
            im->c1[y][x] = (unsigned short)between(im->c1[y][x - 1], im->c1[y][right]);
            im->c2[y][x] = (unsigned short)between(im->c2[y][x - 1], im->c2[y][right]);
        }
    return im->width;
}

void ymix(img_t *colour, img_t *luma, OrleskPlusParam *p)
{
    // The luma image may be larger but not smaller, since it is read at the colour image's
    // coordinates.
    if (!colour || !luma || !p || luma->width < colour->width || luma->height < colour->height)
        return;
    p->mixAbsLimit &= 0x3fff;
    p->mixRelLimit &= 0x1f;
    p->mixStrength &= 0x1f;
    p->mixRatio &= 0x3f;
    p->mixFloor &= 0x3fff;
    const mm_Lanes lanes = mm_WidestLanes();
    for (int y = 0; y < colour->height; ++y) {
        short *g = colour->g[y];
        unsigned short *c1 = colour->c1[y], *c2 = colour->c2[y];
        const unsigned short *l = luma->c2[y];
        int x = 0;
        // Each kernel returns the column where it stopped and the next narrower one goes on from
        // there, so the scalar loop below has to finish just the remainder, or the whole row
        // without vector support.
        if (lanes == mm_Lanes::avx512)
            x = mip::mix::rowAvx512(*p, g, c1, c2, l, x, colour->width);
        if (lanes == mm_Lanes::avx512 || lanes == mm_Lanes::avx2)
            x = mip::mix::rowAvx2(*p, g, c1, c2, l, x, colour->width);
        if (lanes != mm_Lanes::none)
            x = mixBlocks<Cells4>(*p, g, c1, c2, l, x, colour->width);
        for (; x < colour->width; ++x) {
            int e = c1[x], gx = g[x], f = c2[x];
            mixPixel<int>(*p, e, gx, f, l[x]);
            g[x] = short(gx);
            c1[x] = (unsigned short)e;
            c2[x] = (unsigned short)f;
        }
    }
}

// ---- the Bayer stage -----------------------------------------------------------

namespace {

// The demosaiced frame (48-bit words) as 12-bit planes.
img_t *planesOf(const unsigned short *rgb, int width, int height)
{
    img_t *a = img_create(width, height, 12, 3);
    if (!a)
        return nullptr;
    for (int y = 0; y < height; ++y) {
        const unsigned short *row = rgb + size_t(y) * size_t(width) * 3;
        for (int x = 0; x < width; ++x) {
            // Dropping four bits takes 16-bit samples to the 12-bit depth of the planes: 65535
            // becomes 4095.
            a->c1[y][x] = (unsigned short)(row[3 * x] >> 4);
            a->g[y][x] = short(row[3 * x + 1] >> 4);
            a->c2[y][x] = (unsigned short)(row[3 * x + 2] >> 4);
        }
    }
    return a;
}

// Each pixel takes its own colour's plane in the phase's layout (0 GRBG,
// 1 RGGB, 2 BGGR, 3 GBRG); the last row and column of an odd size too, so
// that nothing of the scratch frame stays behind.
void remosaic(const img_t *im, short *out, int pitch, int phase)
{
    for (int y = 0; y < im->height; ++y) {
        short *row = out + ptrdiff_t(y) * pitch;
        for (int x = 0; x < im->width; ++x) {
            // The exclusive or gives the colour at each position. For phase 0 the first cell is 0,
            // 1 over 2, 3: green, c1, c2, green. Pitch counts samples, not bytes.
            const int t = phase ^ ((x & 1) | ((y & 1) << 1));
            row[x] = t == 1 ? short(im->c1[y][x]) : t == 2 ? short(im->c2[y][x]) : im->g[y][x];
        }
    }
}

} // namespace

// Uses out as scratch for the demosaiced frame, so it must hold width * height * 3 samples as well
// as the Bayer rows at their pitch. The source is needed again if filtering fails, so in and out
// must not overlap.
bool CDeNoise::Bayer_Algorithm_OrleskPlus(short *in, short *out, int width, int height, int pitch, int phase)
{
    if (!in || !out || width <= 0 || height <= 0 || pitch < width)
        return false;
    const double *d = m_ClearPixel.doubles;
    const double v[8] = {d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[9]};
    OrleskPlusFill(m_OrleskPlus, v, m_ClearPixel.flags, width, height);
    mip_ip_context ip{};
    ip.kind = MIP_CONTEXT_IP;
    mi_imageFormat_t inFormat{MI_BAYER_S12, width, height, pitch * 2};
    mi_imageFormat_t outFormat{MI_RGB48, width, height, width * 6};
    ip.format = &inFormat;
    ip.cfa = 4;
    ip.phase = phase & 3;
    const int demosaiced = InterpolationPatternRecog(reinterpret_cast<mip_context *>(&ip), &inFormat, in, &outFormat,
                                                     out);
    // Freed before the result is tested, so that a failed demosaic releases it as well.
    mm_free(ip.preGainBuffer);
    if (demosaiced != 0)
        return false;
    img_t *a = planesOf(reinterpret_cast<const unsigned short *>(out), width, height);
    // An empty second image makes den_sh treat the frame as a single part without a seam.
    img_t b(0, 0, 0, 3);
    img_t *result = nullptr;
    if (a)
        den_sh(a, &b, &result, nullptr, nullptr, nullptr, nullptr, nullptr, &m_OrleskPlus);
    img_free(a);
    if (!result) {
        // nothing filtered: the source goes on as it was
        for (int y = 0; y < height; ++y)
            std::memcpy(out + ptrdiff_t(y) * pitch, in + ptrdiff_t(y) * pitch, size_t(width) * sizeof(short));
        return true;
    }
    remosaic(result, out, pitch, phase & 3);
    img_free(result);
    return true;
}
