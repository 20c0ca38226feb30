#include "miprgbc.h"

#include "mipalloc.h"
#include "mipbayer16.h"
#include "mipgamma.h"
#include "miprgbc_p.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <emmintrin.h>

namespace {

constexpr int kKernel = 4; // blocks of 10 x 10 around a cell
constexpr int kBlock = 2 * kKernel + 2;

// Position type of a pixel: 0 clear, 1 red, 2 blue, 3 green.
inline int siteType(int phase, int x, int y)
{
    return phase ^ ((x & 1) | ((y & 1) << 1));
}

// A square block of n x n samples from (x0, y0); samples outside the frame
// are taken from the nearest one inside.
void getKernel_dm(const short *frame, int stride, int width, int height, int x0, int y0, int n, int *block)
{
    const bool inside = x0 >= 0 && y0 >= 0 && x0 + n <= width && y0 + n <= height;
    for (int r = 0; r < n; ++r) {
        const short *row = frame + ptrdiff_t(std::clamp(y0 + r, 0, height - 1)) * stride;
        int *b = block + r * n;
        if (inside) {
            for (int c = 0; c < n; ++c)
                b[c] = row[x0 + c];
        } else {
            for (int c = 0; c < n; ++c)
                b[c] = row[std::clamp(x0 + c, 0, width - 1)];
        }
    }
}

// A 10 x 10 block of a frame aligned to a cell: read in place when it lies
// inside the frame, else copied with the nearest samples inside.
struct Block {
    const short *p = nullptr;
    ptrdiff_t stride = 0;
    short local[kBlock * kBlock];

    void load(const short *frame, int frameStride, int width, int height, int x0, int y0)
    {
        if (x0 >= 0 && y0 >= 0 && x0 + kBlock <= width && y0 + kBlock <= height) {
            p = frame + ptrdiff_t(y0) * frameStride + x0;
            stride = frameStride;
            return;
        }
        for (int r = 0; r < kBlock; ++r) {
            const short *row = frame + ptrdiff_t(std::clamp(y0 + r, 0, height - 1)) * frameStride;
            for (int c = 0; c < kBlock; ++c)
                local[r * kBlock + c] = row[std::clamp(x0 + c, 0, width - 1)];
        }
        p = local;
        stride = kBlock;
    }
    int operator()(int r, int c) const { return p[r * stride + c]; }
};

// A Gaussian weight exp(-squared / denominator); a denominator of 0 (sigma 0)
// is its limit, 1 at the centre and 0 off it.
double gaussian(double squared, double denominator)
{
    if (!(denominator > 0))
        return squared == 0 ? 1.0 : 0.0;
    return std::exp(-squared / denominator);
}

struct Frame {
    short *in;
    short *grid;
    short *work;
    int w, h, stride, phase;
    int lo, hiX, hiY; // processed rows and columns: lo .. hi
    short *at(short *f, int y, int x) const { return f + ptrdiff_t(y) * stride + x; }
    // the first row or column from lo whose parity is that of the clear sites
    int first(int bit) const { return lo + ((lo ^ bit) & 1); }
};

template <typename F> void forCells(const Frame &f, F body)
{
    for (int y = f.first(f.phase >> 1); y <= f.hiY; y += 2)
        for (int x = f.first(f.phase & 1); x <= f.hiX; x += 2)
            body(y, x);
}

// A weighted mean taken about the centre cell's own sample: equal samples
// deviate by 0, so a flat neighbourhood gives its value back exactly, where
// sum(w X) / sum(w) can land a hair below it and truncate one lower. Other
// means truncate toward zero as before.
inline int meanAbout(int centre, double weightedDeviation, double weights)
{
    return int(centre + weightedDeviation / weights);
}

// The bilateral filter of one cell over a block of `cells` cells a side
// whose top-left sample is at b, rows `stride` samples apart.
template <typename T>
void bilateralCell(const T *b, ptrdiff_t stride, int fullScale, const double *spatial, const double *intensity,
                   int cells, int *rgb)
{
    const int k = cells - 1; // the centre cell's clear at (k, k)
    const T *centre = b + k * stride + k;
    const int c0 = centre[0];
    rgb[0] = centre[1];
    rgb[1] = centre[stride + 1];
    rgb[2] = centre[stride];
    if (c0 >= fullScale * 95 / 100)
        return;
    double sum = 0, r = 0, g = 0, bl = 0;
    for (int i = 0; i < cells; ++i) {
        const T *row = b + 2 * i * stride;
        for (int j = 0; j < cells; ++j) {
            const T *cell = row + 2 * j;
            const double w =
                spatial[i * cells + j] * intensity[std::clamp(int(cell[0]) - c0, -fullScale, fullScale) + fullScale];
            sum += w;
            r += w * (cell[1] - rgb[0]);
            g += w * (cell[stride + 1] - rgb[1]);
            bl += w * (cell[stride] - rgb[2]);
        }
    }
    if (sum > 0) {
        rgb[0] = meanAbout(rgb[0], r, sum);
        rgb[1] = meanAbout(rgb[1], g, sum);
        rgb[2] = meanAbout(rgb[2], bl, sum);
    }
}

// Two lanes of doubles from the odd (high) 16-bit halves of x's 32-bit lanes
// 0 and 1, or 2 and 3.
inline __m128d oddLow(__m128i x) { return _mm_cvtepi32_pd(_mm_srai_epi32(x, 16)); }
inline __m128d oddHigh(__m128i x)
{
    const __m128i v = _mm_srai_epi32(x, 16);
    return _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v));
}
inline __m128d evenLow(__m128i x) { return oddLow(_mm_slli_epi32(x, 16)); }
inline __m128d evenHigh(__m128i x) { return oddHigh(_mm_slli_epi32(x, 16)); }

// bilateralCell of four neighbouring cells of a row (b, b + 2, b + 4, b + 6),
// one cell a lane: every lane takes the scalar cell's products and sums in the
// same order, so the results are the same to the bit.
void bilateralQuad(const short *b, ptrdiff_t stride, int fullScale, const double *spatial, const double *intensity,
                   int cells, int rgb[4][3])
{
    const int k = cells - 1;
    const short *centre = b + k * stride + k;
    int c0[4];
    for (int l = 0; l < 4; ++l)
        c0[l] = centre[2 * l];
    const double *weight = intensity + fullScale;
    // the centre cells' own samples, about which the means are taken
    const __m128i centreTop = _mm_loadu_si128(reinterpret_cast<const __m128i *>(centre));
    const __m128i centreBottom = _mm_loadu_si128(reinterpret_cast<const __m128i *>(centre + stride));
    const __m128d red0[2] = {oddLow(centreTop), oddHigh(centreTop)},
                  green0[2] = {oddLow(centreBottom), oddHigh(centreBottom)},
                  blue0[2] = {evenLow(centreBottom), evenHigh(centreBottom)};
    __m128d sum[2] = {_mm_setzero_pd(), _mm_setzero_pd()}, r[2] = {sum[0], sum[0]}, g[2] = {sum[0], sum[0]},
            bl[2] = {sum[0], sum[0]};
    for (int i = 0; i < cells; ++i) {
        const short *row = b + 2 * i * stride;
        for (int j = 0; j < cells; ++j) {
            const short *cell = row + 2 * j;
            double iw[4];
            for (int l = 0; l < 4; ++l)
                iw[l] = weight[std::clamp(int(cell[2 * l]) - c0[l], -fullScale, fullScale)];
            const __m128d s = _mm_set1_pd(spatial[i * cells + j]);
            const __m128d w[2] = {_mm_mul_pd(s, _mm_loadu_pd(iw)), _mm_mul_pd(s, _mm_loadu_pd(iw + 2))};
            const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cell));
            const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cell + stride));
            const __m128d red[2] = {oddLow(top), oddHigh(top)}, green[2] = {oddLow(bottom), oddHigh(bottom)},
                          blue[2] = {evenLow(bottom), evenHigh(bottom)};
            for (int h = 0; h < 2; ++h) {
                sum[h] = _mm_add_pd(sum[h], w[h]);
                r[h] = _mm_add_pd(r[h], _mm_mul_pd(w[h], _mm_sub_pd(red[h], red0[h])));
                g[h] = _mm_add_pd(g[h], _mm_mul_pd(w[h], _mm_sub_pd(green[h], green0[h])));
                bl[h] = _mm_add_pd(bl[h], _mm_mul_pd(w[h], _mm_sub_pd(blue[h], blue0[h])));
            }
        }
    }
    double sums[4], rs[4], gs[4], bs[4];
    for (int h = 0; h < 2; ++h) {
        _mm_storeu_pd(sums + 2 * h, sum[h]);
        _mm_storeu_pd(rs + 2 * h, r[h]);
        _mm_storeu_pd(gs + 2 * h, g[h]);
        _mm_storeu_pd(bs + 2 * h, bl[h]);
    }
    for (int l = 0; l < 4; ++l) {
        const short *c = centre + 2 * l;
        const bool keep = c0[l] >= fullScale * 95 / 100 || !(sums[l] > 0);
        rgb[l][0] = keep ? c[1] : meanAbout(c[1], rs[l], sums[l]);
        rgb[l][1] = keep ? c[stride + 1] : meanAbout(c[stride + 1], gs[l], sums[l]);
        rgb[l][2] = keep ? c[stride] : meanAbout(c[stride], bs[l], sums[l]);
    }
}

void denoiseColours(const Frame &f, const short *copy, const SParams_dm_rgbc &p, int fullScale)
{
    const int win = p.window, k = 2 * win, n = 2 * k + 2, cells = 2 * win + 1;
    std::vector<double> spatial(size_t(cells * cells));
    for (int i = -win; i <= win; ++i)
        for (int j = -win; j <= win; ++j)
            spatial[size_t((i + win) * cells + j + win)] = gaussian(double(i * i + j * j), 2 * p.sigmaS * p.sigmaS);
    // every clear difference has one weight: a table made per call is exact
    std::vector<double> intensity(size_t(2 * fullScale + 1));
    for (int d = -fullScale; d <= fullScale; ++d)
        intensity[size_t(d + fullScale)] = gaussian(double(d) * d, 2 * p.sigmaI * p.sigmaI * fullScale * fullScale);
    std::vector<int> block(size_t(n * n));
    const bool vector = g_bSSE2.load(std::memory_order_relaxed);
    auto store = [&](int y, int x, const int *rgb) {
        *f.at(f.in, y, x + 1) = short(rgb[0]);
        *f.at(f.in, y + 1, x + 1) = short(rgb[1]);
        *f.at(f.in, y + 1, x) = short(rgb[2]);
    };
    int quadY = -1, quadEnd = -1; // cells of row quadY up to column quadEnd are done
    forCells(f, [&](int y, int x) {
        int rgb[3];
        if (y == quadY && x <= quadEnd)
            return;
        // four cells at once while the last one's block is read in place
        if (vector && x >= k && y >= k && x + 6 - k + n <= f.w && y - k + n <= f.h && x + 6 <= f.hiX) {
            int quad[4][3];
            bilateralQuad(copy + ptrdiff_t(y - k) * f.stride + (x - k), f.stride, fullScale, spatial.data(),
                          intensity.data(), cells, quad);
            for (int l = 0; l < 4; ++l)
                store(y, x + 2 * l, quad[l]);
            quadY = y;
            quadEnd = x + 6;
            return;
        }
        if (x >= k && y >= k && x - k + n <= f.w && y - k + n <= f.h) { // read in place
            bilateralCell(copy + ptrdiff_t(y - k) * f.stride + (x - k), f.stride, fullScale, spatial.data(),
                          intensity.data(), cells, rgb);
        } else {
            getKernel_dm(copy, f.stride, f.w, f.h, x - k, y - k, n, block.data());
            bfilter2(block.data(), &p, fullScale, spatial.data(), intensity.data(), cells, rgb);
        }
        store(y, x, rgb);
    });
}

// An activity d counts as flat when flatLimit > d, that is when d < the
// limit rounded up; a limit past the int range, or not a number, as its end.
int flatBelow(double flatLimit)
{
    if (!(flatLimit > double(INT_MIN)))
        return INT_MIN;
    if (flatLimit > double(INT_MAX))
        return INT_MAX;
    return int(std::ceil(flatLimit));
}

// Blocks of clear (colour) sites from x on the widest lanes; the first site left.
int greenBlocks(mm_Lanes lanes, bool clear, const mip::rgbc::GreenRows &g, int y, int x, int last)
{
    switch (lanes) {
    case mm_Lanes::avx512:
        x = clear ? mip::rgbc::clearBlocksAvx512(g, y, x, last) : mip::rgbc::colourBlocksAvx512(g, y, x, last);
        [[fallthrough]];
    case mm_Lanes::avx2:
        x = clear ? mip::rgbc::clearBlocksAvx2(g, y, x, last) : mip::rgbc::colourBlocksAvx2(g, y, x, last);
        [[fallthrough]];
    case mm_Lanes::sse2:
        return clear ? clearBlocks<Cells4>(g, y, x, last) : colourBlocks<Cells4>(g, y, x, last);
    default:
        return x;
    }
}

void greenAtClearSites(const Frame &f, double flatLimit)
{
    const mm_Lanes lanes = mm_WidestLanes();
    const mip::rgbc::GreenRows g{f.in, f.grid, f.work, f.stride, flatBelow(flatLimit)};
    // a block's sites read their 10 x 10 blocks in place
    const int last = std::min(f.hiX, f.w - 6);
    Block A;
    for (int y = f.first(f.phase >> 1); y <= f.hiY; y += 2) {
        int x = f.first(f.phase & 1);
        if (y + 6 <= f.h)
            x = greenBlocks(lanes, true, g, y, x, last);
        for (; x <= f.hiX; x += 2) {
            A.load(f.in, f.stride, f.w, f.h, x - kKernel, y - kKernel);
            int code = 0;
            *f.at(f.grid, y, x) = short(greenAtClear<int>(A, g.flatBelow, code));
            *f.at(f.grid, y + 1, x + 1) = short(A(5, 5));
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    *f.at(f.work, y + dy, x + dx) = short(code);
        }
    }
}

// Samples around a site of a frame: r rows down, q columns right, or the transpose.
template <bool transposed> struct Around {
    const short *c;
    ptrdiff_t stride;
    int operator()(int r, int q) const { return c[transposed ? q * stride + r : r * stride + q]; }
};

void greenAtColourSites(const Frame &f, double flatLimit)
{
    const mm_Lanes lanes = mm_WidestLanes();
    const mip::rgbc::GreenRows g{f.in, f.grid, f.work, f.stride, flatBelow(flatLimit)};
    for (int y = f.lo; y <= f.hiY; ++y) {
        // one column parity of a row holds its red or blue sites
        int x = f.lo;
        const int t = siteType(f.phase, x, y);
        if (t != 1 && t != 2)
            ++x;
        x = greenBlocks(lanes, false, g, y, x, f.hiX);
        for (; x <= f.hiX; x += 2) {
            const short *c = f.at(f.in, y, x);
            *f.at(f.grid, y, x) = short(colourGreen<int>(Around<false>{c, f.stride}, Around<true>{c, f.stride},
                                                         Around<false>{f.at(f.grid, y, x), f.stride}, g.flatBelow));
        }
    }
}

struct Cell {
    Block A;
    Block G;
    int code;
    int corr(int r, int c) const
    {
        static const int off[5][2] = {{0, 0}, {2, 2}, {0, 2}, {2, -2}, {2, 0}};
        if (code <= 0 || code > 4)
            return 0;
        const int dr = off[code][0], dc = off[code][1];
        return (2 * G(r, c) - G(r + dr, c + dc) - G(r - dr, c - dc)) >> 4;
    }
    // The colour at (r, c) from the four diagonal samples of the other colour.
    int diagonal(int r, int c) const
    {
        const int g = G(r, c);
        const int a = A(r - 1, c - 1), b = A(r - 1, c + 1), d = A(r + 1, c - 1), e = A(r + 1, c + 1);
        const int ga = G(r - 1, c - 1), gb = G(r - 1, c + 1), gd = G(r + 1, c - 1), ge = G(r + 1, c + 1);
        switch (code) {
        case 1:
            return g + ((b + d) >> 1) - ((gb + gd) >> 1) + corr(r, c);
        case 3:
            return g + ((a + e) >> 1) - ((ga + ge) >> 1) + corr(r, c);
        default:
            return ((a + b + d + e) >> 2) + g - ((ga + gb + gd + ge) >> 2) + corr(r, c);
        }
    }
};

void outputPixel(const Cell &k, int t, short *rgb)
{
    const Block &A = k.A;
    const Block &G = k.G;
    int r, g, b;
    switch (t) {
    case 0:
        g = G(4, 4);
        r = g + ((A(4, 3) + A(4, 5) - G(4, 3) - G(4, 5)) >> 1) + k.corr(4, 4);
        b = g + ((A(3, 4) + A(5, 4) - G(3, 4) - G(5, 4)) >> 1) + k.corr(4, 4);
        break;
    case 3:
        g = G(5, 5);
        b = g + ((A(5, 4) + A(5, 6) - G(5, 4) - G(5, 6)) >> 1) + k.corr(5, 5);
        r = g + ((A(4, 5) + A(6, 5) - G(4, 5) - G(6, 5)) >> 1) + k.corr(5, 5);
        break;
    case 1:
        r = A(4, 5);
        g = G(4, 5);
        b = k.diagonal(4, 5);
        break;
    default:
        b = A(5, 4);
        g = G(5, 4);
        r = k.diagonal(5, 4);
        break;
    }
    rgb[0] = short(r);
    rgb[1] = short(g);
    rgb[2] = short(b);
}

void outputTriples(const Frame &f, short *out, int outStride, int border)
{
    const int edge = border / 2;
    for (int y = 0; y < f.h; ++y) {
        short *row = out + ptrdiff_t(y) * outStride;
        if (y < edge || y >= f.h - edge) {
            std::fill(row, row + 3 * f.w, short(0));
            continue;
        }
        std::fill(row, row + 3 * std::min(edge, f.w), short(0));
        if (f.w > edge)
            std::fill(row + 3 * std::max(f.w - edge, edge), row + 3 * f.w, short(0));
    }
    // one pair of blocks serves the four pixels of a cell
    Cell k;
    const int top = edge - ((edge ^ (f.phase >> 1)) & 1), left = edge - ((edge ^ (f.phase & 1)) & 1);
    for (int cy = top; cy < f.h - edge; cy += 2)
        for (int cx = left; cx < f.w - edge; cx += 2) {
            k.A.load(f.in, f.stride, f.w, f.h, cx - kKernel, cy - kKernel);
            k.G.load(f.grid, f.stride, f.w, f.h, cx - kKernel, cy - kKernel);
            for (int t = 0; t < 4; ++t) {
                const int y = cy + (t >> 1), x = cx + (t & 1);
                if (y < edge || y >= f.h - edge || x < edge || x >= f.w - edge)
                    continue;
                k.code = *f.at(f.work, y, x);
                outputPixel(k, t, out + ptrdiff_t(y) * outStride + 3 * x);
            }
        }
}

} // namespace

void bfilter2(const int *block, const SParams_dm_rgbc *p, int fullScale, const double *spatial,
              const double *intensity, int cells, int *rgb)
{
    (void)p;
    bilateralCell(block, 2 * cells, fullScale, spatial, intensity, cells, rgb);
}

int core_dm_rgbc(short *in, short *copy, short *work, short *out, int width, int height, int stride, int innerWidth,
                 int innerHeight, int outStride, int border, int phase, const SParams_dm_rgbc *params, int fullScale)
{
    if (!in || !copy || !work || !out || !params || width <= 0 || height <= 0 || stride < width || innerWidth <= 0 ||
        innerHeight <= 0)
        return 0;
    (void)innerWidth;
    (void)innerHeight;
    Frame f{in, copy, work, width, height, stride, phase & 3, 4, width - 5, height - 5};
    std::memset(work, 0, size_t(height) * size_t(stride) * sizeof(short));
    const double flatLimit = fullScale * params->smoothTh;
    denoiseColours(f, copy, *params, fullScale);
    greenAtClearSites(f, flatLimit);
    greenAtColourSites(f, flatLimit);
    outputTriples(f, out, outStride, border);
    return 1;
}

namespace {

// The context's work frames: the copy that becomes the green grid, and one
// block holding the direction codes followed by the output triples. Made on
// first use, remade when a larger frame comes, freed with the context.
bool workFrames(mip_ip_context &ip, int width, int height, int stride, short *&codes, short *&triples)
{
    const uint64_t frame = uint64_t(height) * uint64_t(stride) * 2;
    const uint64_t work = frame + ((uint64_t(width) * 6 * uint64_t(height) + 15) & ~uint64_t(15)) + 16;
    if (work > 0xFFFFFFFFull - 64)
        return false;
    if (!ip.preGainBuffer || mm_allocSize(ip.preGainBuffer) < frame) {
        mm_free(ip.preGainBuffer);
        ip.preGainBuffer = static_cast<short *>(mm_alloc(unsigned(frame)));
    }
    if (!ip.clearWorkBuffer || mm_allocSize(ip.clearWorkBuffer) < work) {
        mm_free(ip.clearWorkBuffer);
        ip.clearWorkBuffer = mm_alloc(unsigned(work));
    }
    if (!ip.preGainBuffer || !ip.clearWorkBuffer)
        return false;
    codes = static_cast<short *>(ip.clearWorkBuffer);
    triples = codes + ((frame + 15) & ~uint64_t(15)) / 2;
    return true;
}

struct RowSetup {
    short *matrix[3] = {};
    const void *table = nullptr;
    int amount = 0;
    const int *blackKill = nullptr;
    ~RowSetup()
    {
        for (short *m : matrix)
            mm_free(m);
    }
};

void setupRows(const mip_ip_context &ip, bool out48, RowSetup &rs)
{
    if (ip.colorCorrection) {
        if (ip.ccorrect) {
            GetColorCorrection(ip.ccorrect, &rs.matrix[0], &rs.matrix[1], &rs.matrix[2], nullptr, ip.phase & 3);
            if (!rs.matrix[0] || !rs.matrix[1] || !rs.matrix[2]) {
                for (short *&m : rs.matrix) {
                    mm_free(m);
                    m = nullptr;
                }
            }
        }
        if (ip.gamma)
            rs.table = out48 ? static_cast<const void *>(ip.gamma->m_pTable16)
                             : static_cast<const void *>(ip.gamma->m_pTable8);
    }
    rs.amount = ip.apertureEnable ? ip.apertureAmount : 0;
    rs.blackKill = ip.blackKillEnable ? ip.blackKill : nullptr;
}

// Sharpening reads a Bayer-like mosaic: green estimates in place of clear.
void greenIntoClearSites(short *in, const short *grid, int width, int height, int stride, int phase)
{
    for (int y = phase >> 1; y < height; y += 2)
        for (int x = phase & 1; x < width; x += 2)
            in[ptrdiff_t(y) * stride + x] = grid[ptrdiff_t(y) * stride + x];
}

} // namespace

int InterpolationRgbcS12(mip_context *ctx, mi_imageFormat_t *in, void *src, mi_imageFormat_t *out, void *dst,
                         int method)
{
    if (!ctx || ctx->kind != MIP_CONTEXT_IP || !in || !out || !src || !dst || method != MIP_DM_RGBC_STANDARD)
        return 1;
    auto &ip = *reinterpret_cast<mip_ip_context *>(ctx);
    const int w = in->width, h = in->height, stride = in->bytesPerRow / 2;
    const bool out48 = out->type == MI_RGB48;
    if (w <= 0 || h <= 0 || stride < w || out->height < h || int64_t(out->bytesPerRow) < int64_t(w) * (out48 ? 6 : 4))
        return 1;
    short *codes = nullptr, *triples = nullptr;
    if (!workFrames(ip, w, h, stride, codes, triples))
        return 1;
    auto *frame = static_cast<short *>(src);
    // Row by row: in the wrapper's quadrant view the frame is a window whose
    // rows go on past the width into the next quadrant, and the last one
    // ends at the frame's end.
    for (int r = 0; r < h; ++r)
        std::memcpy(ip.preGainBuffer + ptrdiff_t(r) * stride, frame + ptrdiff_t(r) * stride, size_t(w) * sizeof(short));
    SParams_dm_rgbc p{4, std::clamp(ip.clearWindowMode, 0, 2), 1, ip.spatialSigma, ip.intensitySigma,
                      ip.smoothThreshold};
    const int border = 2 * std::max(int(p.halfSize), 2 * p.window);
    const int phase = ip.phase & 3;
    // A frame no larger than the kernel's border is all border, which the
    // demosaic leaves black; the work block may hold an earlier frame.
    if (!core_dm_rgbc(frame, ip.preGainBuffer, codes, triples, w, h, stride, w - border, h - border, 3 * w, border,
                      phase, &p, 4095))
        std::fill(triples, triples + ptrdiff_t(3) * w * h, short(0));
    RowSetup rs;
    setupRows(ip, out48, rs);
    if (rs.amount)
        greenIntoClearSites(frame, ip.preGainBuffer, w, h, stride, phase);
    const int pitch = (w + 7) & ~7;
    std::vector<short> planes(size_t(pitch) * 4);
    short *red = planes.data(), *green = red + pitch, *blue = green + pitch, *sharp = blue + pitch;
    auto row = [&](int r) { return frame + ptrdiff_t(r) * stride; };
    for (int r = 0; r < h; ++r) {
        if (rs.amount && r >= 2 && r < h - 2)
            ApertureCorrectRow_S12(sharp, row(r - 2), row(r - 1), row(r), row(r + 1), row(r + 2), rs.amount, w);
        else
            std::fill(sharp, sharp + w, short(0));
        const short *t = triples + ptrdiff_t(r) * 3 * w;
        for (int x = 0; x < w; ++x) {
            red[x] = t[3 * x];
            green[x] = t[3 * x + 1];
            blue[x] = t[3 * x + 2];
        }
        if (rs.matrix[0] || rs.amount)
            ColorCorrectRow_S12(red, green, blue, w, rs.blackKill, rs.matrix[0], rs.matrix[1], rs.matrix[2],
                                rs.amount ? sharp : nullptr);
        unsigned char *o = static_cast<unsigned char *>(dst) + ptrdiff_t(r) * out->bytesPerRow;
        if (out48)
            GammaCorrectRow_S12_48(red, green, blue, reinterpret_cast<unsigned short *>(o), w,
                                   static_cast<const unsigned short *>(rs.table));
        else
            GammaCorrectRow_S12_32(red, green, blue, o, w, static_cast<const unsigned char *>(rs.table));
    }
    return 0;
}
