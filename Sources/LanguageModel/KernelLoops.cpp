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

namespace {

template<int bits>
float dotQuantizedBits(const LinearWeight &w, std::int64_t row, const float *x, const float *groupSums)
{
    constexpr int perWord = 32 / bits;
    constexpr std::uint32_t mask = (std::uint32_t{1} << bits) - 1;
    const auto *words = static_cast<const std::uint32_t *>(w.data) + row * w.wordsPerRow();
    const std::int64_t groups = w.groupsPerRow();
    const std::int64_t wordsPerGroup = w.groupSize / perWord;
    const float *scales = w.scales + row * groups;
    const float *biases = w.biases + row * groups;
    float total = 0;
    for (std::int64_t g = 0; g < groups; ++g) {
        float sum = 0;
        for (std::int64_t i = 0; i < wordsPerGroup; ++i) {
            const std::uint32_t word = *words++;
            for (int k = 0; k < perWord; ++k)
                sum += static_cast<float>((word >> (bits * k)) & mask) * x[k];
            x += perWord;
        }
        total += scales[g] * sum + biases[g] * groupSums[g];
    }
    return total;
}

template<int bits>
void expandQuantizedBits(const LinearWeight &w, std::int64_t first, std::int64_t count, float *out)
{
    constexpr int perWord = 32 / bits;
    constexpr std::uint32_t mask = (std::uint32_t{1} << bits) - 1;
    const std::int64_t groups = w.groupsPerRow();
    const std::int64_t wordsPerGroup = w.groupSize / perWord;
    const auto *words = static_cast<const std::uint32_t *>(w.data) + first * w.wordsPerRow();
    const float *scales = w.scales + first * groups;
    const float *biases = w.biases + first * groups;
    for (std::int64_t g = 0; g < count * groups; ++g) {
        const float scale = scales[g];
        const float bias = biases[g];
        for (std::int64_t i = 0; i < wordsPerGroup; ++i) {
            const std::uint32_t word = *words++;
            for (int k = 0; k < perWord; ++k)
                out[k] = scale * static_cast<float>((word >> (bits * k)) & mask) + bias;
            out += perWord;
        }
    }
}

} // namespace

float dotQuantized(const LinearWeight &w, std::int64_t row, const float *x, const float *, const float *groupSums)
{
    return w.bits == 4 ? dotQuantizedBits<4>(w, row, x, groupSums) : dotQuantizedBits<8>(w, row, x, groupSums);
}

void expandQuantized(const LinearWeight &w, std::int64_t first, std::int64_t count, float *out)
{
    if (w.bits == 4)
        expandQuantizedBits<4>(w, first, count, out);
    else
        expandQuantizedBits<8>(w, first, count, out);
}

void expandF16(const std::uint16_t *in, float *out, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        out[i] = halfToFloat(in[i]);
}

void expandBF16(const std::uint16_t *in, float *out, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        out[i] = bfloatToFloat(in[i]);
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
