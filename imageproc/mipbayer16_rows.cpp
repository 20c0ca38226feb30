// Per-row stages of the S12 pipeline and the fixed-point colour correction.
#include "mipalloc.h"
#include "mipavx2_p.h"
#include "mipavx512_p.h"
#include "mipbayer16.h"
#include "mipccorrect.h"
#include "mipgammarun_p.h"
#include "mippolyfit.h"
#include "mipsse2_p.h"
#include "mipparallel.h"

#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Truncated toward zero and limited to 16 bits; a NaN gives 0.
short toFixed16(double v)
{
    // NaN is the one value that differs from itself. It has to go before the clamp, which would
    // pass it through to a conversion with no defined result.
    if (!(v == v))
        return 0;
    // The clamp comes before the cast because converting an out-of-range double to short is
    // undefined. An infinite gain ends at 32767 or -32768, and -1.9 becomes -1.
    return short(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

// Splits the white-balance gains off M: with w solving M w = (1, 1, 1) the
// column-scaled matrix maps white to white and 2048 / w carries the balance.
void splitPreGains(double m[3][3], short *preGains, int phase)
{
    // 2048 is a gain of 1.0, since the gain is later shifted down by 11. Writing it first means
    // every early return leaves neutral gains and an unscaled matrix, a pair that still belongs
    // together.
    std::fill(preGains, preGains + 4, short(2048));
    if (m[0][0] == 0.0 || m[1][1] == 0.0 || m[2][2] == 0.0)
        return;
    CPolyFit solve(2);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            solve.SetX(i, j, m[i][j]);
        solve.SetY(i, 1.0);
    }
    solve.Fit();
    const double *w = solve.m_coef.data();
    // any zero weight (a singular matrix included) would divide by zero below
    if (w[0] == 0.0 || w[1] == 0.0 || w[2] == 0.0)
        return;
    // Scaling column j by w[j] makes each row sum to 1, and the gain 2048 / w[j] undoes that
    // scaling ahead of the matrix. For a diagonal matrix (2, 1, 4), w is (0.5, 1, 0.25): the
    // matrix becomes the identity and the gains are 4096 for red, 2048 for green and 8192 for
    // blue.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] *= w[j];
    // colour index by cell: 0 green of red rows, 1 red, 2 blue, 3 green of blue rows
    const short byColour[4] = {toFixed16(2048 / w[1]), toFixed16(2048 / w[0]), toFixed16(2048 / w[2]),
                               toFixed16(2048 / w[1])};
    // A cell is 2 * (row & 1) + (column & 1), the order in which PreGainImage_S12 reads the gains.
    // Phase bit 0 swaps columns and bit 1 swaps rows, so with phase 1 cell 0 takes entry 1, red.
    // The phase must lie in 0..3 to stay inside the table.
    for (int cell = 0; cell < 4; ++cell)
        preGains[cell] = byColour[cell ^ phase];
}

} // namespace

void GetColorCorrection(CMipCCorrect *corrector, short **red, short **green, short **blue, short *preGains, int phase)
{
    // Without a corrector or a 3 x 3 matrix nothing is written: the caller's row pointers and
    // gains keep what they held, so they need a defined value before the call.
    if (!corrector)
        return;
    const CMatrix *ccm = corrector->GetCurrentCCMSat();
    if (!ccm || ccm->m_nRows != 3 || ccm->m_nCols != 3)
        return;
    // The balance split scales the matrix in place, so it works on this copy and the corrector's
    // own matrix stays as it is.
    double m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = (*ccm)[i][j];
    // This has to run before the conversion to fixed point below, which must see the scaled
    // matrix. With null preGains the white balance stays inside the matrix.
    if (preGains)
        splitPreGains(m, preGains, phase & 3);
    short **rows[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        // The row passes to the caller, even when it is null after a failed allocation.
        // ColorCorrectRow_S12 takes a null row to mean that no matrix is applied.
        short *row = static_cast<short *>(mm_alloc(16));
        *rows[i] = row;
        // 2048 stands for 1.0, so 1.5 is stored as 3072 and -0.25 as -512. Coefficients outside
        // about -16..16 are limited by toFixed16.
        if (row)
            for (int j = 0; j < 3; ++j)
                row[j] = toFixed16(m[i][j] * 2048.0);
    }
}

void PreGainRow_S12(const short *src, short *dst, int width, const short *g)
{
    int x = 0;
    if (g_bSSE2.load(std::memory_order_relaxed)) {
        // The low 16 bits of (sample x gain) >> 11, from the two halves of
        // the 32-bit product: what short() keeps.
        const __m128i gv = _mm_set_epi16(g[1], g[0], g[1], g[0], g[1], g[0], g[1], g[0]);
        // Steps of 8 keep x even, so the alternating gains in gv stay lined up with the column
        // parity, and the scalar tail also starts on an even column.
        for (; x + 8 <= width; x += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x));
            const __m128i lo = _mm_mullo_epi16(v, gv), hi = _mm_mulhi_epi16(v, gv);
            // The low half needs a logical shift, or its sign bits would spill over those of the
            // high half. Sample 1000 with gain 4096 gives 4096000, which is hi 62 and lo 32768: 62
            // << 5 is 1984, 32768 >> 11 is 16, together 2000.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x),
                             _mm_or_si128(_mm_srli_epi16(lo, 11), _mm_slli_epi16(hi, 5)));
        }
    }
    for (; x < width; ++x)
        dst[x] = short((src[x] * g[x & 1]) >> 11);
}

void PreGainImage_S12(const short *in, short *out, int width, int rows, int stride, const short *gains)
{
    if (!in || !out || !gains || rows <= 0 || width <= 0)
        return;
    // The stride counts samples, not bytes, and is widened before the multiplication so that large
    // images do not overflow int. The gain pair follows the absolute row number, so it does not
    // depend on how the rows are split into ranges.
    auto body = [=](const tbb::blocked_range<int> &range) {
        for (int y = range.begin(); y < range.end(); ++y)
            PreGainRow_S12(in + ptrdiff_t(y) * stride, out + ptrdiff_t(y) * stride, width, gains + (y & 1) * 2);
    };
    tbb::task_group_context context;
    mip::parallelRows(tbb::blocked_range<int>(0, rows, 16), body, tbb::auto_partitioner(), context);
}

void ApertureCorrectRow_S12(short *out, const short *r_2, const short *r_1, const short *r, const short *r1,
                            const short *r2, int amount, int width)
{
    // The amount is in eighths because of the shift by 3 below: 8 leaves the detail term at its
    // own size.
    const int a = short(amount);
    for (int x = 2; x < width - 2; ++x) {
        int k1 = r_1[x - 2] + r_2[x - 1] + r_2[x + 1] + r_1[x + 2];
        int k2 = r1[x - 2] + r2[x - 1] + r2[x + 1] + r1[x + 2];
        // The weights add up to zero, so a flat area gives no detail: with 100 everywhere both
        // brackets vanish and 100 - 50 - 50 is 0. A single 800 on black gives 800.
        int d = ((r[x - 1] + r[x + 1] - r[x - 2] - r[x + 2]) >> 2) + ((r_1[x] + r1[x] - r_2[x] - r2[x]) >> 2) + r[x] -
                (k1 >> 3) - (k2 >> 3);
        // The coring below meets the straight line at its limit: 64 becomes 64 * 64 >> 7 = 32, 127
        // becomes 126, and 128 stays 128. Multiplying by the absolute value keeps the sign.
        int e = short((short(d) * a) >> 3);
        // coring: small terms are damped quadratically so noise is not sharpened
        out[x] = short(std::abs(e) >= 128 ? e : (e * std::abs(e)) >> 7);
    }
    // The outer two columns lack a full neighbourhood and get no sharpening. For widths below 4
    // the listed columns can repeat or fall outside the row, hence the bounds test.
    for (int x : {0, 1, width - 2, width - 1})
        if (x >= 0 && x < width)
            out[x] = 0;
}

namespace {

using Matrix16 = int[3][3];

// Weight w of 256 between the low-side and the high-side matrix.
void blendMatrix(const Matrix16 lo, const Matrix16 hi, int d, int low, int high, Matrix16 out)
{
    // The 64-bit difference cannot overflow, and the minimum of 1 avoids a division by zero when
    // two thresholds coincide. For low 100, high 300 and d 150, w is 50 * 256 / 200 = 64, a
    // quarter of the high-side matrix. With low <= d < high, w stays in 0..255.
    int64_t span = std::max<int64_t>(int64_t(high) - low, 1);
    int w = int(((int64_t(d) - low) * 256) / span);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = (hi[i][j] * w + lo[i][j] * (256 - w)) >> 8;
}

// Products in 32-bit arithmetic as the fixed-point scale defines them;
// wrapping (not undefined) when samples are far out of range.
inline short applyRow(const int *m, int r, int g, int b, int s)
{
    // each product of two 16-bit values fits; only their sum may wrap
    uint32_t sum = uint32_t(m[0] * r) + uint32_t(m[1] * g) + uint32_t(m[2] * b);
    // The sharpening term is added after the shift, so the matrix does not scale it. A row (3072,
    // -512, -512) on (1000, 500, 500) sums to 2560000, which gives 1250 before s. The cast wraps
    // rather than saturates.
    return short((int32_t(sum) >> 11) + s);
}

// Dark pixels lose their colour gradually: full matrix from A up, diagonal
// (white gains only) at B, grey at C and below.
class BlackKill {
  public:
    BlackKill(const Matrix16 full, const int *thresholds) : m_full(full), m_t(thresholds)
    {
        // A row sum is that channel's answer to equal red, green and blue, so a diagonal of these
        // sums keeps white where the full matrix puts it.
        int s[3];
        for (int i = 0; i < 3; ++i)
            s[i] = full[i][0] + full[i][1] + full[i][2];
        // The luma weights add up to 2048. Spreading y over them again gives three identical grey
        // rows, so the outputs come out equal. With the identity matrix every sum is 2048, y is
        // 2048 and each row is (435, 1465, 148).
        int y = (435 * s[0] + 1465 * s[1] + 148 * s[2]) >> 11;
        const int luma[3] = {(y * 435) >> 11, (y * 1465) >> 11, (y * 148) >> 11};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                m_diag[i][j] = i == j ? (2048 * s[i]) >> 11 : 0;
                m_grey[i][j] = luma[j];
            }
    }

    bool active(int d) const { return d < m_t[0]; }

    void matrixFor(int d, Matrix16 out) const
    {
        // Negative samples count as black. The caller must have checked active(d) first, as the
        // last branch expects d below A. With thresholds 400, 200, 100, d = 150 lies halfway
        // between grey and diagonal, d = 200 is exactly the diagonal, and d = 300 is halfway to
        // the full matrix.
        d = std::max(d, 0);
        const int a = m_t[0], b = m_t[1], c = m_t[2];
        if (d < c)
            std::copy(&m_grey[0][0], &m_grey[0][0] + 9, &out[0][0]);
        else if (d < b)
            blendMatrix(m_grey, m_diag, d, c, b, out);
        else
            blendMatrix(m_diag, m_full, d, b, a, out);
    }

  private:
    // Both pointers refer to the caller's arrays, which must outlive this object.
    const int (*m_full)[3];
    const int *m_t;
    Matrix16 m_diag, m_grey;
};

#if defined(__SSE2__)
// Eight pixels at a time: pmaddwd forms m0 r + m1 g and m2 b + 0 in 32-bit
// lanes, wrapping exactly as the scalar sum does.
class Correct8 {
  public:
    explicit Correct8(const int m[3][3])
    {
        // The casts to 16 bits stop a negative first coefficient from sign-extending over the
        // second: (-1, 1) packs to 0x0001FFFF.
        auto pair = [](int a, int b) {
            return _mm_set1_epi32(int((uint32_t(uint16_t(a)) | uint32_t(uint16_t(b)) << 16)));
        };
        for (int i = 0; i < 3; ++i) {
            m_rg[i] = pair(m[i][0], m[i][1]);
            m_b0[i] = pair(m[i][2], 0);
        }
    }

    // The corrected red, green and blue of columns x..x+7.
    void apply(const short *red, const short *green, const short *blue, const short *sharp, int x, __m128i out[3]) const
    {
        auto load = [x](const short *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + x)); };
        const __m128i zero = _mm_setzero_si128();
        const __m128i r = load(red), g = load(green), b = load(blue), s = sharp ? load(sharp) : zero;
        const __m128i rgLo = _mm_unpacklo_epi16(r, g), rgHi = _mm_unpackhi_epi16(r, g);
        const __m128i bLo = _mm_unpacklo_epi16(b, zero), bHi = _mm_unpackhi_epi16(b, zero);
        for (int i = 0; i < 3; ++i) {
            __m128i lo = _mm_add_epi32(_mm_madd_epi16(rgLo, m_rg[i]), _mm_madd_epi16(bLo, m_b0[i]));
            __m128i hi = _mm_add_epi32(_mm_madd_epi16(rgHi, m_rg[i]), _mm_madd_epi16(bHi, m_b0[i]));
            // The 16-bit add wraps just as the cast in applyRow does, so vector and scalar columns
            // agree.
            out[i] = _mm_add_epi16(low16Of11(lo, hi), s);
        }
    }

  private:
    // Bits 11..26 of each sum are the 16 bits a short keeps of sum >> 11;
    // shifted to the top half and back they pack without saturating.
    static __m128i low16Of11(__m128i lo, __m128i hi)
    {
        // For the sum 2560000, the shift left by 5 gives 81920000 and the shift right by 16 gives
        // 1250, the same as 2560000 >> 11.
        return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 5), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 5), 16));
    }

    __m128i m_rg[3], m_b0[3];
};

bool useAvx2()
{
    return g_bAVX2.load(std::memory_order_relaxed) && g_bSSE2.load(std::memory_order_relaxed);
}

int colorCorrectSse2(short *red, short *green, short *blue, int width, const int m[3][3], const short *sharp)
{
    const Correct8 correct(m);
    int x = useAvx2() ? mip::avx2::ColorCorrectBlocks(red, green, blue, width, m, sharp) : 0;
    // Continues from the column where the wider blocks stopped; the returned x is the first column
    // left for the scalar loop.
    for (; x + 8 <= width; x += 8) {
        __m128i v[3];
        correct.apply(red, green, blue, sharp, x, v);
        short *outs[3] = {red, green, blue};
        // The planes are corrected in place, so storing waits until all three results exist; each
        // of them needs the original red, green and blue.
        for (int i = 0; i < 3; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(outs[i] + x), v[i]);
    }
    return x;
}
#endif

// The common case without black kill, as one branch-free loop.
void colorCorrectPlain(short *red, short *green, short *blue, int width, const short *mr, const short *mg,
                       const short *mb, const short *sharp)
{
    const int m[3][3] = {{mr[0], mr[1], mr[2]}, {mg[0], mg[1], mg[2]}, {mb[0], mb[1], mb[2]}};
    int x = 0;
#if defined(__SSE2__)
    if (g_bSSE2.load(std::memory_order_relaxed))
        x = colorCorrectSse2(red, green, blue, width, m, sharp);
#endif
    for (; x < width; ++x) {
        int r = red[x], g = green[x], b = blue[x], s = sharp ? sharp[x] : 0;
        red[x] = applyRow(m[0], r, g, b, s);
        green[x] = applyRow(m[1], r, g, b, s);
        blue[x] = applyRow(m[2], r, g, b, s);
    }
}

// One word store per pixel that keeps the fourth byte as it was.
inline void gammaWord(unsigned char *out, uint16_t r, uint16_t g, uint16_t b, const unsigned char *table)
{
    // The copy through memcpy works at any alignment. In little-endian memory the bytes are blue,
    // green, red and the kept one. The indices are full 16-bit values, so the table needs 65536
    // entries; a sample of -1 reads entry 65535.
    uint32_t word;
    std::memcpy(&word, out, 4);
    word = (word & 0xFF000000u) | uint32_t(table[r]) << 16 | uint32_t(table[g]) << 8 | table[b];
    std::memcpy(out, &word, 4);
}

#if defined(__SSE2__)
// Blocks of 8 from x up to x + n (a multiple of 8, at most a run),
// corrected into a run buffer and then looked up.
void colorGammaRun(const Correct8 &correct, const short *const rgb[3], const short *sharp, int x, int n,
                   unsigned char *out, const unsigned char *table)
{
    alignas(16) uint16_t samples[3][mip::kGammaRun];
    for (int i = 0; i < n; i += 8) {
        __m128i v[3];
        correct.apply(rgb[0], rgb[1], rgb[2], sharp, x + i, v);
        for (int c = 0; c < 3; ++c)
            _mm_store_si128(reinterpret_cast<__m128i *>(samples[c] + i), v[c]);
    }
    alignas(16) uint32_t words[mip::kGammaRun];
    unsigned char *o = out + 4 * x;
    mip::prefetchNextRun(o, n);
    mip::lookupRun(table, mip::RunSamples{samples[0], samples[1], samples[2]}, n, words);
    // Selects the fourth byte of each destination pixel. The looked-up words are merged with OR,
    // so their own top byte has to be zero for it to survive.
    const __m128i keep = _mm_set1_epi32(int(0xFF000000u));
    for (int i = 0; i < n; i += 4) {
        __m128i *dst = reinterpret_cast<__m128i *>(o + 4 * i);
        const __m128i kept = _mm_and_si128(_mm_loadu_si128(dst), keep);
        _mm_storeu_si128(dst, _mm_or_si128(kept, _mm_load_si128(reinterpret_cast<const __m128i *>(words + i))));
    }
}

// Correction and gamma of the row's blocks of 8, without planes in between.
int colorGammaSse2(const short *const rgb[3], unsigned char *out, int width, const int m[3][3], const short *sharp,
                   const unsigned char *table, const mip::GammaWords *words)
{
    if (useAvx2())
        return mip::avx2::ColorGammaBlocks(rgb, out, width, m, sharp, table, words);
    const Correct8 correct(m);
    // Rounds down to whole blocks, so a width of 1003 gives 1000 and the caller finishes the last
    // three columns.
    const int end = width & ~7;
    for (int x = 0; x < end; x += mip::kGammaRun)
        colorGammaRun(correct, rgb, sharp, x, std::min(end - x, mip::kGammaRun), out, table);
    return end;
}
#endif

} // namespace

void ColorGammaRow_S12_32(const short *red, const short *green, const short *blue, unsigned char *out, int width,
                          const short *mRed, const short *mGreen, const short *mBlue, const short *sharp,
                          const unsigned char *table, [[maybe_unused]] const mip::GammaBytes *bytes,
                          [[maybe_unused]] const mip::GammaWords *words)
{
    // Unlike ColorCorrectRow_S12, this path reads the three matrix rows and the table without a
    // null check, so all of them must be present. The colour planes are left unmodified.
    const int m[3][3] = {
        {mRed[0], mRed[1], mRed[2]}, {mGreen[0], mGreen[1], mGreen[2]}, {mBlue[0], mBlue[1], mBlue[2]}};
    int x = 0;
#if defined(__SSE2__)
    if (g_bSSE2.load(std::memory_order_relaxed)) {
        const short *rgb[3] = {red, green, blue};
        if (bytes && g_bAVX512.load(std::memory_order_relaxed))
            x = mip::avx512::ColorGammaBlocks(rgb, out, width, m, sharp, *bytes);
        // The next stage counts columns from 0, so its pointers start where the 512-bit blocks
        // ended and its count is added to x. A null sharp must stay null, because an offset would
        // make it look like a real row.
        const short *rest[3] = {red + x, green + x, blue + x};
        x += colorGammaSse2(rest, out + 4 * x, width - x, m, sharp ? sharp + x : nullptr, table, words);
    }
#endif
    for (; x < width; ++x) {
        int r = red[x], g = green[x], b = blue[x], s = sharp ? sharp[x] : 0;
        gammaWord(out + 4 * x, uint16_t(applyRow(m[0], r, g, b, s)), uint16_t(applyRow(m[1], r, g, b, s)),
                  uint16_t(applyRow(m[2], r, g, b, s)), table);
    }
}

void ColorCorrectRow_S12(short *red, short *green, short *blue, int width, const int *blackKill, const short *mRed,
                         const short *mGreen, const short *mBlue, const short *sharp)
{
    // If any matrix row is missing, the planes keep their colours and only the sharpening term is
    // added.
    if (!mRed || !mGreen || !mBlue) {
        if (sharp)
            for (int x = 0; x < width; ++x) {
                red[x] = short(red[x] + sharp[x]);
                green[x] = short(green[x] + sharp[x]);
                blue[x] = short(blue[x] + sharp[x]);
            }
        return;
    }
    if (!blackKill) {
        colorCorrectPlain(red, green, blue, width, mRed, mGreen, mBlue, sharp);
        return;
    }
    Matrix16 full;
    const short *rows[3] = {mRed, mGreen, mBlue};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            full[i][j] = rows[i][j];
    const BlackKill kill(full, blackKill ? blackKill : nullptr);
    for (int x = 0; x < width; ++x) {
        int r = red[x], g = green[x], b = blue[x], s = sharp ? sharp[x] : 0;
        Matrix16 local;
        const int(*m)[3] = full;
        // The brightest channel decides, so a strongly coloured pixel with one high channel keeps
        // its full matrix even when the other two are dark.
        if (blackKill && kill.active(std::max({r, g, b}))) {
            kill.matrixFor(std::max({r, g, b}), local);
            m = local;
        }
        red[x] = applyRow(m[0], r, g, b, s);
        green[x] = applyRow(m[1], r, g, b, s);
        blue[x] = applyRow(m[2], r, g, b, s);
    }
}

void GammaCorrectRow_S12_32(const short *red, const short *green, const short *blue, unsigned char *out, int width,
                            const unsigned char *table)
{
    // The raw 16-bit pattern indexes the table, so how negative and over-range samples look is
    // decided by the table's contents, not by a clamp.
    if (table) {
        for (int x = 0; x < width; ++x)
            gammaWord(out + 4 * x, uint16_t(red[x]), uint16_t(green[x]), uint16_t(blue[x]), table);
        return;
    }
    // Without a table the 12-bit range is cut to 8 bits: 4095 gives 255, 2048 gives 128, and
    // negative samples give 0. The loop below writes blue first and leaves the fourth byte alone.
    auto scale = [](short v) { return (unsigned char)(std::clamp<int>(v, 0, 4095) >> 4); };
    for (int x = 0; x < width; ++x) {
        out[4 * x + 0] = scale(blue[x]);
        out[4 * x + 1] = scale(green[x]);
        out[4 * x + 2] = scale(red[x]);
    }
}

void GammaCorrectRow_S12_48(const short *red, const short *green, const short *blue, unsigned short *out, int width,
                            const unsigned short *table)
{
    auto map = [table](short v) -> unsigned short {
        if (table)
            return table[uint16_t(v)];
        int c = std::clamp<int>(v, 0, 4095);
        // Repeating the top four bits at the bottom stretches 12 bits over the full 16: 4095
        // becomes 65535 rather than 65520, and 2048 becomes 32776.
        return (unsigned short)((c << 4) | (c >> 8));
    };
    // Pixels are three packed 16-bit values with red first, the reverse of the 32-bit output's
    // order.
    for (int x = 0; x < width; ++x) {
        out[3 * x + 0] = map(red[x]);
        out[3 * x + 1] = map(green[x]);
        out[3 * x + 2] = map(blue[x]);
    }
}
