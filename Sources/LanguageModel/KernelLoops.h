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
// Rows [first, first + count) of a quantised matrix as floats.
void expandQuantized(const LinearWeight &w, std::int64_t first, std::int64_t count, float *out);
void expandF16(const std::uint16_t *in, float *out, std::int64_t n);
void expandBF16(const std::uint16_t *in, float *out, std::int64_t n);

namespace Avx2 {
[[nodiscard]] bool available();
float dotF32(const float *a, const float *b, std::int64_t n);
float dotBF16(const std::uint16_t *w, const float *x, std::int64_t n);
float dotF16(const std::uint16_t *w, const float *x, std::int64_t n);
// Reads x in the permuted order of permuteForQuantized when the group size is
// a whole number of 8-word blocks, else falls back to the portable loop.
float dotQuantized(const LinearWeight &w, std::int64_t row, const float *x, const float *xPermuted,
                   const float *groupSums);
void axpy(float a, const float *x, float *y, std::int64_t n);
void expandF16(const std::uint16_t *in, float *out, std::int64_t n);
} // namespace Avx2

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
