#include "LanguageModel/KernelLoops.h"

namespace Tessaline::LanguageModel::Loops {

float dotF32(const float *a, const float *b, std::int64_t n)
{
    float sum[4] = {0, 0, 0, 0};
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
            sum[k] += a[i + k] * b[i + k];
    for (; i < n; ++i)
        sum[0] += a[i] * b[i];
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

float dotBF16(const std::uint16_t *w, const float *x, std::int64_t n)
{
    float sum = 0;
    for (std::int64_t i = 0; i < n; ++i)
        sum += bfloatToFloat(w[i]) * x[i];
    return sum;
}

float dotF16(const std::uint16_t *w, const float *x, std::int64_t n)
{
    float sum = 0;
    for (std::int64_t i = 0; i < n; ++i)
        sum += halfToFloat(w[i]) * x[i];
    return sum;
}

float dotQuantized(const LinearWeight &w, std::int64_t row, const float *x, const float *, const float *groupSums)
{
    const auto *words = static_cast<const std::uint32_t *>(w.data) + row * w.wordsPerRow();
    const std::int64_t groups = w.groupsPerRow();
    const float *scales = w.scales + row * groups;
    const float *biases = w.biases + row * groups;
    const int perWord = 32 / w.bits;
    const std::uint32_t mask = (std::uint32_t{1} << w.bits) - 1;
    float total = 0;
    for (std::int64_t g = 0; g < groups; ++g) {
        float sum = 0;
        const std::int64_t first = g * w.groupSize;
        for (std::int64_t i = first; i < first + w.groupSize; ++i) {
            const std::uint32_t word = words[i / perWord];
            const auto q = static_cast<float>((word >> (w.bits * (i % perWord))) & mask);
            sum += q * x[i];
        }
        total += scales[g] * sum + biases[g] * groupSums[g];
    }
    return total;
}

void axpy(float a, const float *x, float *y, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        y[i] += a * x[i];
}

void permuteForQuantized(const float *x, std::int64_t cols, int bits, float *xPermuted)
{
    const int perWord = 32 / bits;
    const std::int64_t block = valuesPerBlock(bits);
    for (std::int64_t base = 0; base + block <= cols; base += block)
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < perWord; ++k)
                xPermuted[base + k * 8 + j] = x[base + j * perWord + k];
}

} // namespace Tessaline::LanguageModel::Loops
