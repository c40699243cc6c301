#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace Tessaline::LanguageModel {

class ThreadPool;

// Which implementation of the inner loops runs. Quantised weights go
// through integer kernels: the activations are quantised to 8 bits in blocks
// of 32 and multiplied with the weights' integers; every variant of them
// computes the same integer sums and folds them into floats in the same
// order, so all give bit-identical results.
//   best         the fastest the processor has
//   avx512       AVX-512 VNNI integer kernels (AVX2 float loops otherwise)
//   avx2         AVX2 integer kernels and AVX2/FMA/F16C float loops
// Both, and best, multiply f32 weights from panels of 16 rows repacked at
// load (a chunk's activations packed once per product and shared by every
// thread); the others leave f32 weights as stored and run a chunk's f32
// products through single-threaded OpenBLAS sgemm, one share of the rows
// per thread.
//   portable     plain loops everywhere
//   dequantizing the quantised weights expanded to floats row by row and
//                multiplied with float activations (AVX2 where available),
//                and a chunk's f32 products split over the threads one at a
//                time: the earlier kernels, kept as the measure for the others
enum class KernelChoice { best, avx512, avx2, portable, dequantizing };

enum class WeightFormat { f32, f16, bf16, quantized };

// The storage of a weight's repacked form: made at load (owned), or lent by a
// file mapped read-only that already holds it in that form (a cache of
// weights written once), so that its pages stay the file's and cost no
// anonymous memory. Written only while owned.
template <typename T>
class WeightBuffer
{
public:
    [[nodiscard]] const T *data() const { return m_view ? m_view : m_owned.data(); }
    [[nodiscard]] T *data() { return m_view ? const_cast<T *>(m_view) : m_owned.data(); }
    [[nodiscard]] std::size_t size() const { return m_view ? m_viewSize : m_owned.size(); }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] bool isView() const { return m_view != nullptr; }
    const T &operator[](std::size_t i) const { return data()[i]; }
    T &operator[](std::size_t i) { return data()[i]; }
    void resize(std::size_t count)
    {
        m_view = nullptr;
        m_viewSize = 0;
        m_owned.resize(count);
    }
    // Reads `count` elements at `values`, which must outlive the weight.
    void lend(const T *values, std::size_t count)
    {
        m_owned = {};
        m_view = values;
        m_viewSize = count;
    }
    void clear()
    {
        m_owned = {};
        m_view = nullptr;
        m_viewSize = 0;
    }

private:
    std::vector<T> m_owned;
    const T *m_view = nullptr;
    std::size_t m_viewSize = 0;
};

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

    // The quantised weights repacked at load for the integer kernels (empty
    // when they do not run on this matrix): tiles of 8 rows (the last padded
    // with zeros), each a run of blocks of 32 inputs. A 4-bit block is
    // 8 × 16 bytes, row by row, byte j holding input j in its low nibble and
    // input 16 + j in its high one; an 8-bit block is 8 × 16 bytes of inputs
    // 0…15, then 8 × 16 bytes of inputs 16…31. Scales and biases are
    // [tile][group][8 rows]: as bfloat16 bits when every one of them is a
    // bfloat16 value (as the file usually stores them; half the bytes to
    // read), else as floats. A model keeps only these once they are made:
    // data, scales and biases are then null.
    WeightBuffer<std::uint8_t> packed;
    WeightBuffer<float> packedScales;
    WeightBuffer<float> packedBiases;
    WeightBuffer<std::uint16_t> packedScalesBF16;
    WeightBuffer<std::uint16_t> packedBiasesBF16;
    bool bfloatScales = false;
    // f32 weights repacked at load for the float kernels (empty when they do
    // not run on this matrix): panels of 16 rows, input by input, the 16
    // rows' weights side by side ([panel][col][16], the last panel padded
    // with zeros). The stored rows stay mapped for expandRows; a model
    // lets their pages go from memory.
    std::vector<float> floatPanels;

    [[nodiscard]] std::int64_t wordsPerRow() const { return cols * bits / 32; }
    [[nodiscard]] std::int64_t groupsPerRow() const { return cols / groupSize; }
    [[nodiscard]] bool isPacked() const { return !packed.empty(); }
    [[nodiscard]] std::int64_t tileCount() const { return (rows + 7) / 8; }
    [[nodiscard]] bool hasFloatPanels() const { return !floatPanels.empty(); }
    [[nodiscard]] std::int64_t panelCount() const { return (rows + 15) / 16; }
};

// Rows of activations quantised to 8 bits for the integer kernels: per block
// of 32 values, scale = max |x| / 127 and q = round-half-even(x · 127 / max |x|),
// and per group of the weights the sum of the quantised values (scale · Σ q
// per block, added block after block).
struct QuantizedActivations
{
    std::int64_t cols = 0;
    std::int64_t groupSize = 0;
    std::vector<std::int8_t> values;  // [row][cols]
    std::vector<float> scales;        // [row][cols / 32]
    std::vector<float> groupSums;     // [row][cols / groupSize]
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
    // y += W x instead of y = W x (a residual added in the same pass).
    bool accumulate = false;
};

// Work that a batch of matrix–vector products hands to whichever thread
// completes a stretch of output rows, while the others go on with theirs:
// the stretch's outputs are written and visible to it. Segment s of a task
// is rows [s · rows, (s + 1) · rows); with `shared`, segment s is complete
// when it is in every task that has such rows (`done` is then called with
// task 0).
struct RowSegments
{
    std::int64_t rows = 0;
    bool shared = false;
    std::function<void(std::size_t task, std::int64_t segment)> done;
};

// The decoder's numeric kernels over one choice of inner loops.
class Kernels
{
public:
    explicit Kernels(KernelChoice choice);
    // Whether this processor can run the choice (best, portable and
    // dequantizing run everywhere).
    [[nodiscard]] static bool supports(KernelChoice choice);

    // Readies a weight for these kernels: repacks quantised weights for the
    // integer kernels (after which they read only the tiles, expandRows
    // included, and the stored words, scales and biases may go), and f32
    // weights into float panels unless `chunkProducts` is false (a weight
    // that never multiplies a chunk, such as an output layer that is also
    // the embedding table, stays as stored).
    void prepare(LinearWeight &weight, ThreadPool &pool, bool chunkProducts = true) const;

    // y[rows] = W x, rows split over the pool.
    void matvec(const LinearWeight &weight, const float *x, float *y, ThreadPool &pool) const;
    // Several products in one hand-out to the pool (q, k and v; gate and up),
    // and what to do with each segment of their outputs once it is complete.
    void matvec(std::span<const MatvecTask> tasks, ThreadPool &pool, const RowSegments *segments = nullptr) const;
    // Y[n][rows] = X[n][cols] Wᵀ. Float panels: X packed once, then each
    // panel (with a share of X's blocks when there are few panels) is one
    // piece. Otherwise each thread runs single-threaded sgemm on its share of
    // the rows; non-f32 weights are expanded a tile of rows at a time, never
    // as a whole matrix.
    void matmul(const LinearWeight &weight, const float *x, std::int64_t n, float *y, ThreadPool &pool,
                bool accumulate = false) const;
    // Several products of one chunk (q, k and v; gate and up): the integer
    // kernels' tasks quantise a shared input once and run in one hand-out to
    // the pool, the f32 ones split their rows together over the threads, the
    // others run one after another.
    void matmul(std::span<const MatvecTask> tasks, std::int64_t n, ThreadPool &pool) const;
    // out[count][cols] = rows [first, first + count) of W as f32.
    void expandRows(const LinearWeight &weight, std::int64_t first, std::int64_t count, float *out) const;

    [[nodiscard]] float dot(const float *a, const float *b, std::int64_t n) const { return m_dotF32(a, b, n); }
    // y += a * x
    void axpy(float a, const float *x, float *y, std::int64_t n) const { m_axpy(a, x, y, n); }
    // out[d] += Σ_j weights[j] · values[j · stride + d] for d < n, j < count
    void weightedSum(const float *weights, std::int64_t count, const float *values, std::int64_t stride, float *out,
                     std::int64_t n) const
    {
        m_weightedSum(weights, count, values, stride, out, n);
    }
    // values[i] = exp(values[i] − shift)
    void expShifted(float *values, std::int64_t n, float shift) const { m_expShifted(values, n, shift); }
    // gate[i] = gate[i] · sigmoid(gate[i]) · up[i]
    void siluMultiply(float *gate, const float *up, std::int64_t n) const { m_siluMultiply(gate, up, n); }

private:
    using DotF32 = float (*)(const float *, const float *, std::int64_t);
    using DotHalf = float (*)(const std::uint16_t *, const float *, std::int64_t);
    using DotQuantized = float (*)(const LinearWeight &, std::int64_t row, const float *x, const float *xPermuted,
                                   const float *groupSums);
    using Axpy = void (*)(float, const float *, float *, std::int64_t);
    using ExpandHalf = void (*)(const std::uint16_t *, float *, std::int64_t);
    using QuantizedTile = void (*)(const LinearWeight &, std::int64_t tile, const QuantizedActivations &x, std::int64_t firstRow,
                                   int count, float *y, std::int64_t yStride, bool accumulate);

    // The float-panel products among tasks (indices `which`, at most four).
    void panelProducts(std::span<const MatvecTask> tasks, std::span<const std::size_t> which, std::int64_t n,
                       ThreadPool &pool) const;
    void quantize(const float *x, std::int64_t n, std::int64_t cols, std::int64_t groupSize, QuantizedActivations &out,
                  ThreadPool *pool) const;

    DotF32 m_dotF32;
    DotHalf m_dotBF16;
    DotHalf m_dotF16;
    DotQuantized m_dotQuantized;
    Axpy m_axpy;
    void (*m_weightedSum)(const float *, std::int64_t, const float *, std::int64_t, float *, std::int64_t);
    ExpandHalf m_expandF16;
    void (*m_expShifted)(float *, std::int64_t, float);
    void (*m_siluMultiply)(float *, const float *, std::int64_t);
    using QuantizeRow = void (*)(const float *, std::int64_t, std::int64_t, std::int8_t *, float *, float *);
    QuantizedTile m_quantizedTile = nullptr; // null: the dequantising loops
    QuantizeRow m_quantizeRow = nullptr;
    bool m_permutedQuantizedInput = false;
    // Whether a batch's f32 products share the threads as one run of rows
    // (off for the dequantising choice, which keeps the earlier product at a time).
    bool m_batchFloatProducts = false;
    // Whether f32 weights are multiplied from float panels.
    bool m_floatPanels = false;
};

} // namespace Tessaline::LanguageModel
