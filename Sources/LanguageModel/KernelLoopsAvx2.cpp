#include "LanguageModel/KernelLoops.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define TESSALINE_AVX2 __attribute__((target("avx2,fma,f16c")))

namespace Tessaline::LanguageModel::Loops::Avx2 {

namespace {

TESSALINE_AVX2 inline float horizontalSum(__m256 v)
{
    const __m128 low = _mm256_castps256_ps128(v);
    const __m128 high = _mm256_extractf128_ps(v, 1);
    __m128 sum = _mm_add_ps(low, high);
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_movehdup_ps(sum));
    return _mm_cvtss_f32(sum);
}

TESSALINE_AVX2 inline __m256 loadBF16(const std::uint16_t *p)
{
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(raw), 16));
}

TESSALINE_AVX2 inline __m256 loadF16(const std::uint16_t *p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

} // namespace

bool available()
{
    __builtin_cpu_init();
    // F16C is bit 29 of CPUID leaf 1's ECX (clang's __builtin_cpu_supports
    // does not know the feature by name).
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && f16c;
}

TESSALINE_AVX2 float dotF32(const float *a, const float *b, std::int64_t n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    std::int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
    }
    for (; i + 8 <= n; i += 8)
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
    float sum = horizontalSum(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

TESSALINE_AVX2 float dotBF16(const std::uint16_t *w, const float *x, std::int64_t n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        s0 = _mm256_fmadd_ps(loadBF16(w + i), _mm256_loadu_ps(x + i), s0);
        s1 = _mm256_fmadd_ps(loadBF16(w + i + 8), _mm256_loadu_ps(x + i + 8), s1);
    }
    for (; i + 8 <= n; i += 8)
        s0 = _mm256_fmadd_ps(loadBF16(w + i), _mm256_loadu_ps(x + i), s0);
    float sum = horizontalSum(_mm256_add_ps(s0, s1));
    for (; i < n; ++i)
        sum += bfloatToFloat(w[i]) * x[i];
    return sum;
}

TESSALINE_AVX2 float dotF16(const std::uint16_t *w, const float *x, std::int64_t n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        s0 = _mm256_fmadd_ps(loadF16(w + i), _mm256_loadu_ps(x + i), s0);
        s1 = _mm256_fmadd_ps(loadF16(w + i + 8), _mm256_loadu_ps(x + i + 8), s1);
    }
    for (; i + 8 <= n; i += 8)
        s0 = _mm256_fmadd_ps(loadF16(w + i), _mm256_loadu_ps(x + i), s0);
    float sum = horizontalSum(_mm256_add_ps(s0, s1));
    for (; i < n; ++i)
        sum += halfToFloat(w[i]) * x[i];
    return sum;
}

namespace {

// The quantised row loop with the bit width fixed, so that the shifts are
// immediates and the loop over a word's values unrolls.
template<int bits>
TESSALINE_AVX2 float dotQuantizedBits(const LinearWeight &w, std::int64_t row, const float *xPermuted, const float *groupSums)
{
    constexpr int perWord = 32 / bits;
    const auto *words = static_cast<const std::uint32_t *>(w.data) + row * w.wordsPerRow();
    const std::int64_t groups = w.groupsPerRow();
    const float *scales = w.scales + row * groups;
    const float *biases = w.biases + row * groups;
    const std::int64_t blocksPerGroup = w.groupSize / valuesPerBlock(bits);
    const __m256i mask = _mm256_set1_epi32((1 << bits) - 1);
    __m256 total = _mm256_setzero_ps();
    float biasTerm = 0;
    for (std::int64_t g = 0; g < groups; ++g) {
        __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
        for (std::int64_t b = 0; b < blocksPerGroup; ++b) {
            const std::int64_t block = g * blocksPerGroup + b;
            const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(words + block * 8));
            const float *xp = xPermuted + block * 8 * perWord;
#pragma GCC unroll 8
            for (int k = 0; k < perWord; k += 2) {
                const __m256i q0 = _mm256_and_si256(_mm256_srli_epi32(packed, bits * k), mask);
                const __m256i q1 = _mm256_and_si256(_mm256_srli_epi32(packed, bits * (k + 1)), mask);
                s0 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(q0), _mm256_loadu_ps(xp + k * 8), s0);
                s1 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(q1), _mm256_loadu_ps(xp + (k + 1) * 8), s1);
            }
        }
        total = _mm256_fmadd_ps(_mm256_set1_ps(scales[g]), _mm256_add_ps(s0, s1), total);
        biasTerm += biases[g] * groupSums[g];
    }
    return horizontalSum(total) + biasTerm;
}

} // namespace

TESSALINE_AVX2 float dotQuantized(const LinearWeight &w, std::int64_t row, const float *x, const float *xPermuted,
                                  const float *groupSums)
{
    if (!blockLayoutApplies(w))
        return Loops::dotQuantized(w, row, x, xPermuted, groupSums);
    return w.bits == 4 ? dotQuantizedBits<4>(w, row, xPermuted, groupSums) : dotQuantizedBits<8>(w, row, xPermuted, groupSums);
}

TESSALINE_AVX2 void axpy(float a, const float *x, float *y, std::int64_t n)
{
    const __m256 scale = _mm256_set1_ps(a);
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(scale, _mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
    for (; i < n; ++i)
        y[i] += a * x[i];
}

TESSALINE_AVX2 void expandF16(const std::uint16_t *in, float *out, std::int64_t n)
{
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, loadF16(in + i));
    for (; i < n; ++i)
        out[i] = halfToFloat(in[i]);
}

} // namespace Tessaline::LanguageModel::Loops::Avx2

#else

namespace Tessaline::LanguageModel::Loops::Avx2 {
bool available() { return false; }
float dotF32(const float *a, const float *b, std::int64_t n) { return Loops::dotF32(a, b, n); }
float dotBF16(const std::uint16_t *w, const float *x, std::int64_t n) { return Loops::dotBF16(w, x, n); }
float dotF16(const std::uint16_t *w, const float *x, std::int64_t n) { return Loops::dotF16(w, x, n); }
float dotQuantized(const LinearWeight &w, std::int64_t row, const float *x, const float *xp, const float *sums)
{
    return Loops::dotQuantized(w, row, x, xp, sums);
}
void axpy(float a, const float *x, float *y, std::int64_t n) { Loops::axpy(a, x, y, n); }
void expandF16(const std::uint16_t *in, float *out, std::int64_t n) { Loops::expandF16(in, out, n); }
} // namespace Tessaline::LanguageModel::Loops::Avx2

#endif
