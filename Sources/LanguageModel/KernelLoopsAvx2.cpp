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

namespace {

// Up to two activation rows against one tile of 8 rows: register k holds
// rows 2k and 2k + 1, one per 128-bit lane, and each lane's four 32-bit sums
// are the inputs {4m…4m+3} ∪ {16+4m…16+4m+3} of the block, which is how every
// variant splits a block.
// Eight scales or biases of a tile's group, from floats or bfloat16 bits.
template<bool bfloat>
TESSALINE_AVX2 inline __m256 loadEight(const float *floats, const std::uint16_t *halves, std::int64_t at)
{
    if constexpr (bfloat)
        return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(halves + at))), 16));
    else
        return _mm256_loadu_ps(floats + at);
}

template<int bits, int T, bool bfloat>
TESSALINE_AVX2 void tileRows(const LinearWeight &w, std::int64_t tile, const QuantizedActivations &x, std::int64_t firstRow,
                             float *partials, float *biasTerms)
{
    const std::int64_t cols = w.cols;
    const std::int64_t blocks = cols / activationBlock;
    const std::int64_t groups = w.groupsPerRow();
    const std::int64_t blocksPerGroup = w.groupSize / activationBlock;
    constexpr std::int64_t bytesPerBlock = bits == 4 ? 128 : 256;
    const std::uint8_t *tileData = w.packed.data() + tile * blocks * bytesPerBlock;
    const std::int64_t base = tile * groups * 8;
    const float *scales = bfloat ? nullptr : w.packedScales.data() + base;
    const float *biases = bfloat ? nullptr : w.packedBiases.data() + base;
    const std::uint16_t *scalesBF16 = bfloat ? w.packedScalesBF16.data() + base : nullptr;
    const std::uint16_t *biasesBF16 = bfloat ? w.packedBiasesBF16.data() + base : nullptr;
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i spread[4] = {_mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3),
                               _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7)};
    const std::int8_t *xq[T];
    const float *xs[T];
    const float *sums[T];
    __m256 acc[T][4];
    __m256 bias[T];
    for (int t = 0; t < T; ++t) {
        xq[t] = x.values.data() + (firstRow + t) * cols;
        xs[t] = x.scales.data() + (firstRow + t) * blocks;
        sums[t] = x.groupSums.data() + (firstRow + t) * groups;
        bias[t] = _mm256_setzero_ps();
        for (int k = 0; k < 4; ++k)
            acc[t][k] = _mm256_setzero_ps();
    }
    for (std::int64_t g = 0; g < groups; ++g) {
        const __m256 groupScales = loadEight<bfloat>(scales, scalesBF16, g * 8);
        const __m256 groupBiases = loadEight<bfloat>(biases, biasesBF16, g * 8);
        __m256 rowScales[4];
        for (int k = 0; k < 4; ++k)
            rowScales[k] = _mm256_permutevar8x32_ps(groupScales, spread[k]);
        for (int t = 0; t < T; ++t)
            bias[t] = _mm256_add_ps(bias[t], _mm256_mul_ps(groupBiases, _mm256_set1_ps(sums[t][g])));
        for (std::int64_t block = g * blocksPerGroup; block < (g + 1) * blocksPerGroup; ++block) {
            const std::uint8_t *p = tileData + block * bytesPerBlock;
            // Past the tile's end is the next tile.
            if constexpr (T == 1) {
                _mm_prefetch(reinterpret_cast<const char *>(p + prefetchDistance), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char *>(p + prefetchDistance + 64), _MM_HINT_T0);
                if constexpr (bits == 8) {
                    _mm_prefetch(reinterpret_cast<const char *>(p + prefetchDistance + 128), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char *>(p + prefetchDistance + 192), _MM_HINT_T0);
                }
            }
            __m256i xLow[T], xHigh[T];
            __m256 xScale[T];
            for (int t = 0; t < T; ++t) {
                xLow[t] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(xq[t] + block * activationBlock)));
                xHigh[t] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(xq[t] + block * activationBlock + 16)));
                xScale[t] = _mm256_set1_ps(xs[t][block]);
            }
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                __m256i sum[T];
                if constexpr (bits == 4) {
                    const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * k));
                    const __m256i low = _mm256_and_si256(raw, nibble);
                    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(raw, 4), nibble);
                    for (int t = 0; t < T; ++t)
                        sum[t] = _mm256_madd_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(low, xLow[t]), _mm256_maddubs_epi16(high, xHigh[t])), ones);
                } else {
                    // q = a + 16 b with a, b < 16, so that no pair of products
                    // overflows maddubs' 16-bit sums.
                    const __m256i rawLow = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * k));
                    const __m256i rawHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 128 + 32 * k));
                    const __m256i aLow = _mm256_and_si256(rawLow, nibble);
                    const __m256i bLow = _mm256_and_si256(_mm256_srli_epi16(rawLow, 4), nibble);
                    const __m256i aHigh = _mm256_and_si256(rawHigh, nibble);
                    const __m256i bHigh = _mm256_and_si256(_mm256_srli_epi16(rawHigh, 4), nibble);
                    for (int t = 0; t < T; ++t) {
                        const __m256i a = _mm256_madd_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(aLow, xLow[t]), _mm256_maddubs_epi16(aHigh, xHigh[t])), ones);
                        const __m256i b = _mm256_madd_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(bLow, xLow[t]), _mm256_maddubs_epi16(bHigh, xHigh[t])), ones);
                        sum[t] = _mm256_add_epi32(a, _mm256_slli_epi32(b, 4));
                    }
                }
                for (int t = 0; t < T; ++t) {
                    const __m256 d = _mm256_mul_ps(rowScales[k], xScale[t]);
                    acc[t][k] = _mm256_add_ps(acc[t][k], _mm256_mul_ps(_mm256_cvtepi32_ps(sum[t]), d));
                }
            }
        }
    }
    for (int t = 0; t < T; ++t) {
        for (int k = 0; k < 4; ++k)
            _mm256_storeu_ps(partials + (t * 8 + 2 * k) * 4, acc[t][k]);
        _mm256_storeu_ps(biasTerms + t * 8, bias[t]);
    }
}

template<int bits, bool bfloat>
TESSALINE_AVX2 void tileAllRows(const LinearWeight &w, std::int64_t tile, const QuantizedActivations &x, std::int64_t firstRow,
                                int count, float *partials, float *biasTerms)
{
    for (int t = 0; t < count; t += 2) {
        if (count - t >= 2)
            tileRows<bits, 2, bfloat>(w, tile, x, firstRow + t, partials + t * 32, biasTerms + t * 8);
        else
            tileRows<bits, 1, bfloat>(w, tile, x, firstRow + t, partials + t * 32, biasTerms + t * 8);
    }
}

} // namespace

TESSALINE_AVX2 void finishTile(const LinearWeight &w, std::int64_t tile, const float *partials, const float *biasTerms, int count,
                               float *y, std::int64_t yStride, bool accumulate)
{
    const std::int64_t valid = std::min<std::int64_t>(8, w.rows - tile * 8);
    const __m256i rowOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int t = 0; t < count; ++t) {
        const float *p = partials + t * 32;
        // (p0 + p1) and (p2 + p3) per row, then their sum: rows 0 2 4 6 | 1 3 5 7.
        const __m256 first = _mm256_hadd_ps(_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8));
        const __m256 second = _mm256_hadd_ps(_mm256_loadu_ps(p + 16), _mm256_loadu_ps(p + 24));
        const __m256 sums = _mm256_permutevar8x32_ps(_mm256_hadd_ps(first, second), rowOrder);
        __m256 value = _mm256_add_ps(sums, _mm256_loadu_ps(biasTerms + t * 8));
        float *out = y + t * yStride + tile * 8;
        if (valid == 8) {
            if (accumulate)
                value = _mm256_add_ps(_mm256_loadu_ps(out), value);
            _mm256_storeu_ps(out, value);
        } else {
            float values[8];
            _mm256_storeu_ps(values, value);
            for (std::int64_t i = 0; i < valid; ++i)
                out[i] = accumulate ? out[i] + values[i] : values[i];
        }
    }
}

TESSALINE_AVX2 void quantizedTile(const LinearWeight &w, std::int64_t tile, const QuantizedActivations &x, std::int64_t firstRow,
                                  int count, float *y, std::int64_t yStride, bool accumulate)
{
    float partials[4 * 8 * 4];
    float biasTerms[4 * 8];
    if (w.bits == 4)
        w.bfloatScales ? tileAllRows<4, true>(w, tile, x, firstRow, count, partials, biasTerms)
                       : tileAllRows<4, false>(w, tile, x, firstRow, count, partials, biasTerms);
    else
        w.bfloatScales ? tileAllRows<8, true>(w, tile, x, firstRow, count, partials, biasTerms)
                       : tileAllRows<8, false>(w, tile, x, firstRow, count, partials, biasTerms);
    finishTile(w, tile, partials, biasTerms, count, y, yStride, accumulate);
}

TESSALINE_AVX2 void quantizeRow(const float *x, std::int64_t cols, std::int64_t groupSize, std::int8_t *values, float *scales,
                                float *groupSums)
{
    // quantizeRowLoop's steps, eight values at a time: the largest magnitude
    // is the same in any order, the products and roundings are lane by lane,
    // and the sums are integers.
    const std::int64_t blocksPerGroup = groupSize / activationBlock;
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256i packOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (std::int64_t g = 0; g < cols / groupSize; ++g) {
        float groupSum = 0;
        for (std::int64_t b = g * blocksPerGroup; b < (g + 1) * blocksPerGroup; ++b) {
            const float *in = x + b * activationBlock;
            __m256 v[4];
            __m256 largest = _mm256_setzero_ps();
            for (int k = 0; k < 4; ++k) {
                v[k] = _mm256_loadu_ps(in + 8 * k);
                largest = _mm256_max_ps(largest, _mm256_and_ps(v[k], magnitude));
            }
            __m128 m = _mm_max_ps(_mm256_castps256_ps128(largest), _mm256_extractf128_ps(largest, 1));
            m = _mm_max_ps(m, _mm_movehl_ps(m, m));
            m = _mm_max_ss(m, _mm_movehdup_ps(m));
            const float top = _mm_cvtss_f32(m);
            std::int8_t *q = values + b * activationBlock;
            if (!(top > 0)) {
                quantizeRowLoop(in, activationBlock, activationBlock, q, scales + b, groupSums + g);
                const float blockSum = scales[b] * 0.0f;
                groupSum = groupSum + blockSum;
                continue;
            }
            const __m256 inverse = _mm256_set1_ps(127.0f / top);
            const __m256i low = _mm256_set1_epi32(-127), high = _mm256_set1_epi32(127);
            __m256i ints[4];
            for (int k = 0; k < 4; ++k) {
                const __m256 rounded = _mm256_round_ps(_mm256_mul_ps(v[k], inverse), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
                ints[k] = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvtps_epi32(rounded), low), high);
            }
            const __m256i total = _mm256_add_epi32(_mm256_add_epi32(ints[0], ints[1]), _mm256_add_epi32(ints[2], ints[3]));
            __m128i s = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
            s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
            s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
            const int sum = _mm_cvtsi128_si32(s);
            // 32 × int32 → 32 × int8 in order.
            const __m256i words = _mm256_packs_epi32(ints[0], ints[1]);  // 0-3 8-11 | 4-7 12-15
            const __m256i words2 = _mm256_packs_epi32(ints[2], ints[3]); // 16-19 24-27 | 20-23 28-31
            const __m256i bytes = _mm256_packs_epi16(words, words2);      // 0-3 8-11 16-19 24-27 | 4-7 12-15 20-23 28-31
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(q), _mm256_permutevar8x32_epi32(bytes, packOrder));
            scales[b] = top / 127.0f;
            const float blockSum = scales[b] * static_cast<float>(sum);
            groupSum = groupSum + blockSum;
        }
        groupSums[g] = groupSum;
    }
}

namespace {

TESSALINE_AVX2 inline __m256 exp8(__m256 x)
{
    // Below the smallest normal float the result is 0 (the library's would be
    // subnormal, under 1.2e-38).
    const __m256 underflow = _mm256_cmp_ps(x, _mm256_set1_ps(-87.33654f), _CMP_LT_OQ);
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.33654f)), _mm256_set1_ps(88.72283f));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    p = _mm256_fmadd_ps(_mm256_mul_ps(p, r), r, _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    // n lies in [-126, 128] after the clamp; 2^n built in two halves so 128 does not overflow the exponent.
    const __m256i e = _mm256_cvtps_epi32(n);
    const __m256i half = _mm256_srai_epi32(e, 1);
    const __m256 a = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(half, _mm256_set1_epi32(127)), 23));
    const __m256 b = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(_mm256_sub_epi32(e, half), _mm256_set1_epi32(127)), 23));
    return _mm256_andnot_ps(underflow, _mm256_mul_ps(_mm256_mul_ps(p, a), b));
}

} // namespace

TESSALINE_AVX2 void expShifted(float *values, std::int64_t n, float shift)
{
    const __m256 s = _mm256_set1_ps(shift);
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(values + i, exp8(_mm256_sub_ps(_mm256_loadu_ps(values + i), s)));
    for (; i < n; ++i) {
        float tail[8] = {};
        const std::int64_t left = n - i;
        for (std::int64_t j = 0; j < left; ++j)
            tail[j] = values[i + j] - shift;
        _mm256_storeu_ps(tail, exp8(_mm256_loadu_ps(tail)));
        for (std::int64_t j = 0; j < left; ++j)
            values[i + j] = tail[j];
        break;
    }
}

TESSALINE_AVX2 void siluMultiply(float *gate, const float *up, std::int64_t n)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 g = _mm256_loadu_ps(gate + i);
        const __m256 e = exp8(_mm256_sub_ps(_mm256_setzero_ps(), g));
        _mm256_storeu_ps(gate + i, _mm256_mul_ps(_mm256_div_ps(g, _mm256_add_ps(one, e)), _mm256_loadu_ps(up + i)));
    }
    Loops::siluMultiply(gate + i, up + i, n - i);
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

TESSALINE_AVX2 void weightedSum(const float *weights, std::int64_t count, const float *values, std::int64_t stride, float *out,
                                std::int64_t n)
{
    // 64 outputs at a time in registers, over every row, so that the sums
    // are stored once rather than once per row.
    std::int64_t d = 0;
    for (; d + 64 <= n; d += 64) {
        __m256 acc[8];
        for (int k = 0; k < 8; ++k)
            acc[k] = _mm256_loadu_ps(out + d + 8 * k);
        for (std::int64_t j = 0; j < count; ++j) {
            const __m256 a = _mm256_broadcast_ss(weights + j);
            const float *row = values + j * stride + d;
            for (int k = 0; k < 8; ++k)
                acc[k] = _mm256_fmadd_ps(a, _mm256_loadu_ps(row + 8 * k), acc[k]);
        }
        for (int k = 0; k < 8; ++k)
            _mm256_storeu_ps(out + d + 8 * k, acc[k]);
    }
    for (; d + 8 <= n; d += 8) {
        __m256 acc = _mm256_loadu_ps(out + d);
        for (std::int64_t j = 0; j < count; ++j)
            acc = _mm256_fmadd_ps(_mm256_broadcast_ss(weights + j), _mm256_loadu_ps(values + j * stride + d), acc);
        _mm256_storeu_ps(out + d, acc);
    }
    for (; d < n; ++d) {
        float sum = out[d];
        for (std::int64_t j = 0; j < count; ++j)
            sum += weights[j] * values[j * stride + d];
        out[d] = sum;
    }
}

TESSALINE_AVX2 void expandF16(const std::uint16_t *in, float *out, std::int64_t n)
{
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, loadF16(in + i));
    for (; i < n; ++i)
        out[i] = halfToFloat(in[i]);
}

// The 6 × 16 block of sums lives in twelve registers for the whole run of
// inputs: per input two loads of the panel and six broadcasts feed twelve
// multiply-adds.
TESSALINE_AVX2 void floatTile(const float *panel, const float *block, std::int64_t cols, int rows, int outputs, float *y,
                              std::int64_t yStride, bool accumulate)
{
    __m256 c00 = _mm256_setzero_ps(), c01 = _mm256_setzero_ps(), c10 = _mm256_setzero_ps(), c11 = _mm256_setzero_ps();
    __m256 c20 = _mm256_setzero_ps(), c21 = _mm256_setzero_ps(), c30 = _mm256_setzero_ps(), c31 = _mm256_setzero_ps();
    __m256 c40 = _mm256_setzero_ps(), c41 = _mm256_setzero_ps(), c50 = _mm256_setzero_ps(), c51 = _mm256_setzero_ps();
    for (std::int64_t k = 0; k < cols; ++k) {
        const float *w = panel + k * floatPanelRows;
        const float *b = block + k * floatBlockRows;
        const __m256 w0 = _mm256_loadu_ps(w);
        const __m256 w1 = _mm256_loadu_ps(w + 8);
        __m256 a = _mm256_broadcast_ss(b);
        c00 = _mm256_fmadd_ps(a, w0, c00);
        c01 = _mm256_fmadd_ps(a, w1, c01);
        a = _mm256_broadcast_ss(b + 1);
        c10 = _mm256_fmadd_ps(a, w0, c10);
        c11 = _mm256_fmadd_ps(a, w1, c11);
        a = _mm256_broadcast_ss(b + 2);
        c20 = _mm256_fmadd_ps(a, w0, c20);
        c21 = _mm256_fmadd_ps(a, w1, c21);
        a = _mm256_broadcast_ss(b + 3);
        c30 = _mm256_fmadd_ps(a, w0, c30);
        c31 = _mm256_fmadd_ps(a, w1, c31);
        a = _mm256_broadcast_ss(b + 4);
        c40 = _mm256_fmadd_ps(a, w0, c40);
        c41 = _mm256_fmadd_ps(a, w1, c41);
        a = _mm256_broadcast_ss(b + 5);
        c50 = _mm256_fmadd_ps(a, w0, c50);
        c51 = _mm256_fmadd_ps(a, w1, c51);
    }
    const __m256 sums[floatBlockRows][2] = {{c00, c01}, {c10, c11}, {c20, c21}, {c30, c31}, {c40, c41}, {c50, c51}};
    for (int i = 0; i < rows; ++i) {
        float *out = y + i * yStride;
        if (outputs == floatPanelRows) {
            __m256 low = sums[i][0], high = sums[i][1];
            if (accumulate) {
                low = _mm256_add_ps(_mm256_loadu_ps(out), low);
                high = _mm256_add_ps(_mm256_loadu_ps(out + 8), high);
            }
            _mm256_storeu_ps(out, low);
            _mm256_storeu_ps(out + 8, high);
            continue;
        }
        alignas(32) float row[floatPanelRows];
        _mm256_store_ps(row, sums[i][0]);
        _mm256_store_ps(row + 8, sums[i][1]);
        for (int j = 0; j < outputs; ++j)
            out[j] = accumulate ? out[j] + row[j] : row[j];
    }
}

// Decoding streams every panel from memory once: four inputs per step on
// eight sums, the panel asked for a little ahead.
TESSALINE_AVX2 void floatPanelVector(const float *panel, const float *x, std::int64_t cols, int outputs, float *y, bool accumulate)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    __m256 s4 = _mm256_setzero_ps(), s5 = _mm256_setzero_ps(), s6 = _mm256_setzero_ps(), s7 = _mm256_setzero_ps();
    std::int64_t k = 0;
    for (; k + 4 <= cols; k += 4) {
        const float *w = panel + k * floatPanelRows;
        _mm_prefetch(reinterpret_cast<const char *>(w) + prefetchDistance, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(w) + prefetchDistance + 128, _MM_HINT_T0);
        __m256 a = _mm256_broadcast_ss(x + k);
        s0 = _mm256_fmadd_ps(a, _mm256_loadu_ps(w), s0);
        s1 = _mm256_fmadd_ps(a, _mm256_loadu_ps(w + 8), s1);
        a = _mm256_broadcast_ss(x + k + 1);
        s2 = _mm256_fmadd_ps(a, _mm256_loadu_ps(w + 16), s2);
        s3 = _mm256_fmadd_ps(a, _mm256_loadu_ps(w + 24), s3);
        a = _mm256_broadcast_ss(x + k + 2);
        s4 = _mm256_fmadd_ps(a, _mm256_loadu_ps(w + 32), s4);
        s5 = _mm256_fmadd_ps(a, _mm256_loadu_ps(w + 40), s5);
        a = _mm256_broadcast_ss(x + k + 3);
        s6 = _mm256_fmadd_ps(a, _mm256_loadu_ps(w + 48), s6);
        s7 = _mm256_fmadd_ps(a, _mm256_loadu_ps(w + 56), s7);
    }
    for (; k < cols; ++k) {
        const float *w = panel + k * floatPanelRows;
        const __m256 a = _mm256_broadcast_ss(x + k);
        s0 = _mm256_fmadd_ps(a, _mm256_loadu_ps(w), s0);
        s1 = _mm256_fmadd_ps(a, _mm256_loadu_ps(w + 8), s1);
    }
    alignas(32) float sums[floatPanelRows];
    _mm256_store_ps(sums, _mm256_add_ps(_mm256_add_ps(s0, s2), _mm256_add_ps(s4, s6)));
    _mm256_store_ps(sums + 8, _mm256_add_ps(_mm256_add_ps(s1, s3), _mm256_add_ps(s5, s7)));
    for (int j = 0; j < outputs; ++j)
        y[j] = accumulate ? y[j] + sums[j] : sums[j];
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
void weightedSum(const float *weights, std::int64_t count, const float *values, std::int64_t stride, float *out, std::int64_t n)
{
    Loops::weightedSum(weights, count, values, stride, out, n);
}
void quantizedTile(const LinearWeight &w, std::int64_t tile, const QuantizedActivations &x, std::int64_t firstRow, int count,
                   float *y, std::int64_t yStride, bool accumulate)
{
    Loops::quantizedTile(w, tile, x, firstRow, count, y, yStride, accumulate);
}
void quantizeRow(const float *x, std::int64_t cols, std::int64_t groupSize, std::int8_t *values, float *scales, float *groupSums)
{
    Loops::quantizeRow(x, cols, groupSize, values, scales, groupSums);
}
void expShifted(float *values, std::int64_t n, float shift) { Loops::expShifted(values, n, shift); }
void siluMultiply(float *gate, const float *up, std::int64_t n) { Loops::siluMultiply(gate, up, n); }
void finishTile(const LinearWeight &w, std::int64_t tile, const float *partials, const float *biasTerms, int count, float *y,
                std::int64_t yStride, bool accumulate)
{
    Loops::finishTile(w, tile, partials, biasTerms, count, y, yStride, accumulate);
}
void expandF16(const std::uint16_t *in, float *out, std::int64_t n) { Loops::expandF16(in, out, n); }
void floatTile(const float *panel, const float *block, std::int64_t cols, int rows, int outputs, float *y, std::int64_t yStride,
               bool accumulate)
{
    Loops::floatTile(panel, block, cols, rows, outputs, y, yStride, accumulate);
}
void floatPanelVector(const float *panel, const float *x, std::int64_t cols, int outputs, float *y, bool accumulate)
{
    Loops::floatPanelVector(panel, x, cols, outputs, y, accumulate);
}
} // namespace Tessaline::LanguageModel::Loops::Avx2

#endif
