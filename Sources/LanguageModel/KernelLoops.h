#pragma once

// The inner loops behind Kernels, one set per instruction set. Internal to
// the decoder.

#include "LanguageModel/Kernels.h"

namespace Tessaline::LanguageModel::Loops {

float dotF32(const float *a, const float *b, std::int64_t n);
float dotBF16(const std::uint16_t *w, const float *x, std::int64_t n);
float dotF16(const std::uint16_t *w, const float *x, std::int64_t n);
// One row of a quantised matrix against x; groupSums[g] is the sum of x over group g.
float dotQuantized(const LinearWeight &w, std::int64_t row, const float *x, const float *xPermuted,
                   const float *groupSums);
void axpy(float a, const float *x, float *y, std::int64_t n);
// out[d] += Σ_j weights[j] · values[j · stride + d] for d < n, j < count.
void weightedSum(const float *weights, std::int64_t count, const float *values, std::int64_t stride, float *out, std::int64_t n);
// Rows [first, first + count) of a quantised matrix as floats.
void expandQuantized(const LinearWeight &w, std::int64_t first, std::int64_t count, float *out);
void expandF16(const std::uint16_t *in, float *out, std::int64_t n);
void expandBF16(const std::uint16_t *in, float *out, std::int64_t n);
// values[i] = exp(values[i] − shift)
void expShifted(float *values, std::int64_t n, float shift);
// gate[i] = silu(gate[i]) · up[i]
void siluMultiply(float *gate, const float *up, std::int64_t n);

// The integer kernels' blocks, and whether they run on a weight.
inline constexpr std::int64_t activationBlock = 32;
[[nodiscard]] inline bool integerLayoutApplies(const LinearWeight &w)
{
    return w.format == WeightFormat::quantized && (w.bits == 4 || w.bits == 8) && w.groupSize % activationBlock == 0
           && w.cols % activationBlock == 0;
}
[[nodiscard]] inline std::int64_t packedBytesPerBlock(int bits) { return bits == 4 ? 128 : 256; }
// How far ahead of the block it multiplies the one-row integer kernel asks
// for the packed weights, which stream from memory once per product: without
// it a core waits on memory for a good part of a decode step.
inline constexpr std::int64_t prefetchDistance = 2048;
// Repacks tiles [first, last) of w into w.packed (already sized).
void repackTiles(LinearWeight &w, std::int64_t first, std::int64_t last);
// Rows [first, first + count) of a repacked matrix as floats, read from its
// tiles: the same values expandQuantized gives from the stored words.
void expandPackedRows(const LinearWeight &w, std::int64_t first, std::int64_t count, float *out);
// One row of activations quantised (see QuantizedActivations); inlined into
// each instruction set's copy.
[[gnu::always_inline]] inline void quantizeRowLoop(const float *x, std::int64_t cols, std::int64_t groupSize, std::int8_t *values,
                                                  float *scales, float *groupSums)
{
    const std::int64_t blocksPerGroup = groupSize / activationBlock;
    for (std::int64_t g = 0; g < cols / groupSize; ++g) {
        float groupSum = 0;
        for (std::int64_t b = g * blocksPerGroup; b < (g + 1) * blocksPerGroup; ++b) {
            const float *in = x + b * activationBlock;
            std::int8_t *q = values + b * activationBlock;
            float largest = 0;
            for (std::int64_t j = 0; j < activationBlock; ++j) {
                const float magnitude = __builtin_fabsf(in[j]);
                largest = magnitude > largest ? magnitude : largest;
            }
            int sum = 0;
            if (largest > 0) {
                const float inverse = 127.0f / largest;
                for (std::int64_t j = 0; j < activationBlock; ++j) {
                    float rounded = __builtin_nearbyintf(in[j] * inverse);
                    rounded = rounded > 127.0f ? 127.0f : rounded < -127.0f ? -127.0f : rounded;
                    q[j] = static_cast<std::int8_t>(rounded);
                    sum += q[j];
                }
                scales[b] = largest / 127.0f;
            } else {
                for (std::int64_t j = 0; j < activationBlock; ++j)
                    q[j] = 0;
                scales[b] = 0;
            }
            const float blockSum = scales[b] * static_cast<float>(sum);
            groupSum = groupSum + blockSum;
        }
        groupSums[g] = groupSum;
    }
}
void quantizeRow(const float *x, std::int64_t cols, std::int64_t groupSize, std::int8_t *values, float *scales, float *groupSums);
// y[t · yStride + tile · 8 + i] (=, or += when accumulating) for the tile's rows
// i and the activation rows firstRow … firstRow + count − 1 (count ≤ 4).
void quantizedTile(const LinearWeight &w, std::int64_t tile, const QuantizedActivations &x, std::int64_t firstRow, int count,
                   float *y, std::int64_t yStride, bool accumulate);
// The end of every variant's tile: partials[t][row][4] and the bias terms
// folded into the outputs in the one order all variants share.
void finishTile(const LinearWeight &w, std::int64_t tile, const float *partials, const float *biasTerms, int count, float *y,
                std::int64_t yStride, bool accumulate);

namespace Avx512 {
// AVX-512 F/BW/VL with VNNI.
[[nodiscard]] bool available();
void quantizedTile(const LinearWeight &w, std::int64_t tile, const QuantizedActivations &x, std::int64_t firstRow, int count,
                   float *y, std::int64_t yStride, bool accumulate);
} // namespace Avx512

namespace Avx2 {
// A vector exp (range reduction by powers of two and a degree-6 polynomial,
// within a few ulp of std::exp).
void expShifted(float *values, std::int64_t n, float shift);
void siluMultiply(float *gate, const float *up, std::int64_t n);
// finishTile's sums with the same additions in the same order, eight rows at once.
void finishTile(const LinearWeight &w, std::int64_t tile, const float *partials, const float *biasTerms, int count, float *y,
                std::int64_t yStride, bool accumulate);
void quantizedTile(const LinearWeight &w, std::int64_t tile, const QuantizedActivations &x, std::int64_t firstRow, int count,
                   float *y, std::int64_t yStride, bool accumulate);
void quantizeRow(const float *x, std::int64_t cols, std::int64_t groupSize, std::int8_t *values, float *scales, float *groupSums);
[[nodiscard]] bool available();
float dotF32(const float *a, const float *b, std::int64_t n);
float dotBF16(const std::uint16_t *w, const float *x, std::int64_t n);
float dotF16(const std::uint16_t *w, const float *x, std::int64_t n);
// Reads x in the permuted order of permuteForQuantized when the group size is
// a whole number of 8-word blocks, else falls back to the portable loop.
float dotQuantized(const LinearWeight &w, std::int64_t row, const float *x, const float *xPermuted,
                   const float *groupSums);
void axpy(float a, const float *x, float *y, std::int64_t n);
void weightedSum(const float *weights, std::int64_t count, const float *values, std::int64_t stride, float *out, std::int64_t n);
void expandF16(const std::uint16_t *in, float *out, std::int64_t n);
void floatTile(const float *panel, const float *block, std::int64_t cols, int rows, int outputs, float *y, std::int64_t yStride,
               bool accumulate);
void floatPanelVector(const float *panel, const float *x, std::int64_t cols, int outputs, float *y, bool accumulate);
} // namespace Avx2

// The float products' layouts. An f32 weight is repacked at load into panels
// of 16 rows: panel p holds, input by input, the weights rows 16p … 16p + 15
// give that input ([panel][col][16], the last panel padded with zeros). A
// chunk's activations are packed alike once per product, in blocks of 6 rows
// ([block][col][6], padded with zeros), so that one pass over a panel
// multiplies it with 6 rows from registers.
inline constexpr std::int64_t floatPanelRows = 16;
inline constexpr std::int64_t floatBlockRows = 6;
// Packs panels [first, last) of w into w.floatPanels (already sized).
void packFloatPanels(LinearWeight &w, std::int64_t first, std::int64_t last);
// Packs blocks [first, last) of the n rows of x into out.
void packFloatBlocks(const float *x, std::int64_t n, std::int64_t cols, std::int64_t first, std::int64_t last, float *out);
// y[i · yStride + j] (=, or += when accumulating) for the block's rows
// i < rows and the panel's rows j < outputs.
void floatTile(const float *panel, const float *block, std::int64_t cols, int rows, int outputs, float *y, std::int64_t yStride,
               bool accumulate);
// One row of activations against one panel: y[j] for j < outputs.
void floatPanelVector(const float *panel, const float *x, std::int64_t cols, int outputs, float *y, bool accumulate);

// Inputs per 8-word block of a row, and whether the vector loop's layout applies.
[[nodiscard]] inline std::int64_t valuesPerBlock(int bits) { return 8 * (32 / bits); }
[[nodiscard]] inline bool blockLayoutApplies(const LinearWeight &w)
{
    return (w.bits == 4 || w.bits == 8) && w.groupSize % valuesPerBlock(w.bits) == 0;
}
// Reorders x so that, inside each block of 8 words, the k-th value of every
// word sits next to the k-th value of its neighbours: xp[k * 8 + j] = x[j * per + k].
void permuteForQuantized(const float *x, std::int64_t cols, int bits, float *xPermuted);

} // namespace Tessaline::LanguageModel::Loops
