#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Tessaline::LanguageModel {

class ThreadPool;

// Which implementation of the inner loops runs: the vector one where the
// processor has AVX2, FMA and F16C, or the portable one everywhere.
enum class KernelChoice { best, portable };

enum class WeightFormat { f32, f16, bf16, quantized };

// The weight matrix of one linear layer, [rows = outputs][cols = inputs],
// kept in the form the file holds it: f32, f16 or bf16 elements, or
// group-wise affine quantised words (32 / bits values per little-endian
// uint32, lowest bits first; every `groupSize` consecutive inputs of a row
// share one scale and one bias, value = scale * q + bias). Data normally
// points into the mapped file; it is copied only when the file leaves it
// misaligned.
struct LinearWeight
{
    LinearWeight() = default;
    LinearWeight(LinearWeight &&) = default;
    LinearWeight &operator=(LinearWeight &&) = default;
    LinearWeight(const LinearWeight &) = delete;
    LinearWeight &operator=(const LinearWeight &) = delete;

    WeightFormat format = WeightFormat::f32;
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    const void *data = nullptr;
    int bits = 0;
    int groupSize = 0;
    const float *scales = nullptr; // rows × cols / groupSize
    const float *biases = nullptr;

    std::vector<std::byte> ownedData;
    std::vector<float> ownedScales;
    std::vector<float> ownedBiases;

    [[nodiscard]] std::int64_t wordsPerRow() const { return cols * bits / 32; }
    [[nodiscard]] std::int64_t groupsPerRow() const { return cols / groupSize; }
};

[[nodiscard]] float halfToFloat(std::uint16_t half);
[[nodiscard]] inline float bfloatToFloat(std::uint16_t value)
{
    const std::uint32_t bits = std::uint32_t{value} << 16;
    float result;
    __builtin_memcpy(&result, &bits, sizeof result);
    return result;
}

// One product y[rows] = W x of a batch.
struct MatvecTask
{
    const LinearWeight *weight;
    const float *x;
    float *y;
};

// The decoder's numeric kernels over one choice of inner loops.
class Kernels
{
public:
    explicit Kernels(KernelChoice choice);

    // y[rows] = W x, rows split over the pool.
    void matvec(const LinearWeight &weight, const float *x, float *y, ThreadPool &pool) const;
    // Several products in one hand-out to the pool (q, k and v; gate and up).
    void matvec(std::span<const MatvecTask> tasks, ThreadPool &pool) const;
    // Y[n][rows] = X[n][cols] Wᵀ: each thread runs single-threaded sgemm on
    // its share of the rows; non-f32 weights are expanded a tile of rows at a
    // time, never as a whole matrix.
    void matmul(const LinearWeight &weight, const float *x, std::int64_t n, float *y, ThreadPool &pool) const;
    // out[count][cols] = rows [first, first + count) of W as f32.
    void expandRows(const LinearWeight &weight, std::int64_t first, std::int64_t count, float *out) const;

    [[nodiscard]] float dot(const float *a, const float *b, std::int64_t n) const { return m_dotF32(a, b, n); }
    // y += a * x
    void axpy(float a, const float *x, float *y, std::int64_t n) const { m_axpy(a, x, y, n); }

private:
    using DotF32 = float (*)(const float *, const float *, std::int64_t);
    using DotHalf = float (*)(const std::uint16_t *, const float *, std::int64_t);
    using DotQuantized = float (*)(const LinearWeight &, std::int64_t row, const float *x, const float *xPermuted,
                                   const float *groupSums);
    using Axpy = void (*)(float, const float *, float *, std::int64_t);
    using ExpandHalf = void (*)(const std::uint16_t *, float *, std::int64_t);

    DotF32 m_dotF32;
    DotHalf m_dotBF16;
    DotHalf m_dotF16;
    DotQuantized m_dotQuantized;
    Axpy m_axpy;
    ExpandHalf m_expandF16;
    bool m_permutedQuantizedInput = false;
};

} // namespace Tessaline::LanguageModel
