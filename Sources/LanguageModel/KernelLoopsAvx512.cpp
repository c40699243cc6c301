#include "LanguageModel/KernelLoops.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define TESSALINE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma,f16c")))

namespace Tessaline::LanguageModel::Loops::Avx512 {

bool available()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")
           && __builtin_cpu_supports("avx512vnni") && Avx2::available();
}

namespace {

// Up to four activation rows against one tile of 8 rows: register j holds
// rows 4j … 4j + 3, one per 128-bit lane, and VNNI's sums of four byte
// products give each lane the same four partial sums as the AVX2 loop.
// Eight scales or biases of a tile's group, from floats or bfloat16 bits.
template<bool bfloat>
TESSALINE_AVX512 inline __m256 loadEight(const float *floats, const std::uint16_t *halves, std::int64_t at)
{
    if constexpr (bfloat)
        return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(halves + at))), 16));
    else
        return _mm256_loadu_ps(floats + at);
}

template<int bits, int T, bool bfloat>
TESSALINE_AVX512 void tileRows(const LinearWeight &w, std::int64_t tile, const QuantizedActivations &x, std::int64_t firstRow,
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
    const __m512i nibble = _mm512_set1_epi8(0x0f);
    const __m512i spread[2] = {_mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3),
                               _mm512_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7)};
    const std::int8_t *xq[T];
    const float *xs[T];
    const float *sums[T];
    __m512 acc[T][2];
    __m256 bias[T];
    for (int t = 0; t < T; ++t) {
        xq[t] = x.values.data() + (firstRow + t) * cols;
        xs[t] = x.scales.data() + (firstRow + t) * blocks;
        sums[t] = x.groupSums.data() + (firstRow + t) * groups;
        bias[t] = _mm256_setzero_ps();
        acc[t][0] = acc[t][1] = _mm512_setzero_ps();
    }
    for (std::int64_t g = 0; g < groups; ++g) {
        const __m256 groupScales = loadEight<bfloat>(scales, scalesBF16, g * 8);
        const __m256 groupBiases = loadEight<bfloat>(biases, biasesBF16, g * 8);
        const __m512 wide = _mm512_castps256_ps512(groupScales);
        const __m512 rowScales[2] = {_mm512_permutexvar_ps(spread[0], wide), _mm512_permutexvar_ps(spread[1], wide)};
        for (int t = 0; t < T; ++t)
            bias[t] = _mm256_add_ps(bias[t], _mm256_mul_ps(groupBiases, _mm256_set1_ps(sums[t][g])));
        for (std::int64_t block = g * blocksPerGroup; block < (g + 1) * blocksPerGroup; ++block) {
            const std::uint8_t *p = tileData + block * bytesPerBlock;
            // The weights stream from memory once per product: ask for them
            // a few blocks ahead (past the tile's end is the next tile).
            if constexpr (T == 1) {
                _mm_prefetch(reinterpret_cast<const char *>(p + prefetchDistance), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char *>(p + prefetchDistance + 64), _MM_HINT_T0);
                if constexpr (bits == 8) {
                    _mm_prefetch(reinterpret_cast<const char *>(p + prefetchDistance + 128), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char *>(p + prefetchDistance + 192), _MM_HINT_T0);
                }
            }
            __m512i xLow[T], xHigh[T];
            __m512 xScale[T];
            for (int t = 0; t < T; ++t) {
                xLow[t] = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(xq[t] + block * activationBlock)));
                xHigh[t] = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(xq[t] + block * activationBlock + 16)));
                xScale[t] = _mm512_set1_ps(xs[t][block]);
            }
            for (int j = 0; j < 2; ++j) {
                __m512i low, high;
                if constexpr (bits == 4) {
                    const __m512i raw = _mm512_loadu_si512(p + 64 * j);
                    low = _mm512_and_si512(raw, nibble);
                    high = _mm512_and_si512(_mm512_srli_epi16(raw, 4), nibble);
                } else {
                    low = _mm512_loadu_si512(p + 64 * j);
                    high = _mm512_loadu_si512(p + 128 + 64 * j);
                }
                for (int t = 0; t < T; ++t) {
                    const __m512i sum = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), low, xLow[t]), high, xHigh[t]);
                    const __m512 d = _mm512_mul_ps(rowScales[j], xScale[t]);
                    acc[t][j] = _mm512_add_ps(acc[t][j], _mm512_mul_ps(_mm512_cvtepi32_ps(sum), d));
                }
            }
        }
    }
    for (int t = 0; t < T; ++t) {
        _mm512_storeu_ps(partials + (t * 8) * 4, acc[t][0]);
        _mm512_storeu_ps(partials + (t * 8 + 4) * 4, acc[t][1]);
        _mm256_storeu_ps(biasTerms + t * 8, bias[t]);
    }
}

template<int bits, bool bfloat>
TESSALINE_AVX512 void tileAllRows(const LinearWeight &w, std::int64_t tile, const QuantizedActivations &x, std::int64_t firstRow,
                                  int count, float *partials, float *biasTerms)
{
    switch (count) {
    case 1: tileRows<bits, 1, bfloat>(w, tile, x, firstRow, partials, biasTerms); return;
    case 2: tileRows<bits, 2, bfloat>(w, tile, x, firstRow, partials, biasTerms); return;
    case 3: tileRows<bits, 3, bfloat>(w, tile, x, firstRow, partials, biasTerms); return;
    default: tileRows<bits, 4, bfloat>(w, tile, x, firstRow, partials, biasTerms); return;
    }
}

} // namespace

TESSALINE_AVX512 void quantizedTile(const LinearWeight &w, std::int64_t tile, const QuantizedActivations &x, std::int64_t firstRow,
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
    Avx2::finishTile(w, tile, partials, biasTerms, count, y, yStride, accumulate);
}

} // namespace Tessaline::LanguageModel::Loops::Avx512

#else

namespace Tessaline::LanguageModel::Loops::Avx512 {
bool available() { return false; }
void quantizedTile(const LinearWeight &w, std::int64_t tile, const QuantizedActivations &x, std::int64_t firstRow, int count,
                   float *y, std::int64_t yStride, bool accumulate)
{
    Loops::quantizedTile(w, tile, x, firstRow, count, y, yStride, accumulate);
}
} // namespace Tessaline::LanguageModel::Loops::Avx512

#endif
