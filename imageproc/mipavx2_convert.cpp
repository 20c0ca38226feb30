// The S12 conversion of 2-byte samples in 256-bit lanes, where the table
// holds the scaled black-level formula itself: the same float steps as the
// table's entries, sixteen samples at a time, instead of a lookup each.
#include "mipavx2_p.h"

#include <immintrin.h>

#include <cstddef>

#define MIP_AVX2 __attribute__((target("avx2")))

namespace mip::avx2 {

namespace {

// The formula's constants in registers: taken from k inside the loop, they
// were loaded again for every block, as the stores might have changed k.
struct Scale {
    __m256 black, gain;
};

// Eight samples through the formula: the limits first, so that a product
// beyond the 16-bit range (or none at all) converts as the table's clamp.
// Where every product fits the 32-bit conversion, the pack's saturation is
// that clamp already and the two limits are left out.
template <bool Limit> MIP_AVX2 inline __m256i scaled(__m256i v, const Scale &k)
{
    __m256 f = _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(v), k.black), k.gain);
    if (Limit) {
        f = _mm256_max_ps(f, _mm256_set1_ps(-32768.0f)); // takes the bound for NaN
        f = _mm256_min_ps(f, _mm256_set1_ps(32767.0f));
    }
    return _mm256_cvttps_epi32(f);
}

template <bool Limit>
MIP_AVX2 int formulaRow(const unsigned char *in, short *out, int width, const SampleFormula &k, ptrdiff_t ahead)
{
    const __m256i mask = _mm256_set1_epi16(short(k.mask)), top = _mm256_set1_epi16(short(k.maxval));
    const __m128i shift = _mm_cvtsi32_si128(k.lsb);
    const Scale scale{_mm256_set1_ps(k.black), _mm256_set1_ps(k.gain)};
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        if (ahead)
            _mm_prefetch(reinterpret_cast<const char *>(in + 2 * x + ahead), _MM_HINT_T0);
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 2 * x));
        v = _mm256_min_epu16(_mm256_srl_epi16(_mm256_and_si256(v, mask), shift), top);
        const __m256i lo = scaled<Limit>(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)), scale);
        const __m256i hi = scaled<Limit>(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)), scale);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8));
    }
    return x;
}

} // namespace

MIP_AVX2 int FormulaRowS12(const unsigned char *in, short *out, int width, const SampleFormula &k, ptrdiff_t ahead)
{
    return k.fitsInt32 ? formulaRow<false>(in, out, width, k, ahead) : formulaRow<true>(in, out, width, k, ahead);
}

} // namespace mip::avx2
