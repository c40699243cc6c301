#include "LanguageModel/Kernels.h"

#include "LanguageModel/KernelLoops.h"
#include "LanguageModel/ThreadPool.h"

#include <cblas.h>

#include <algorithm>
#include <cstring>

namespace Tessaline::LanguageModel {

namespace {

// Enough work per piece that handing it to another thread pays.
constexpr std::int64_t elementsPerPiece = 16384;
// The largest tile of expanded rows matmul keeps at once (4 MB of floats).
constexpr std::int64_t tileElements = std::int64_t{1} << 20;

} // namespace

float halfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = std::uint32_t{half & 0x8000u} << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    const std::uint32_t mantissa = half & 0x3ffu;
    std::uint32_t bits;
    if (exponent == 0) {
        // Zero and subnormals: mantissa × 2⁻²⁴, exact in a float.
        const float magnitude = static_cast<float>(mantissa) * 5.9604644775390625e-8f;
        return sign ? -magnitude : magnitude;
    }
    if (exponent == 31)
        bits = sign | 0x7f800000u | (mantissa << 13);
    else
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

Kernels::Kernels(KernelChoice choice)
{
    if (choice == KernelChoice::best && Loops::Avx2::available()) {
        m_dotF32 = Loops::Avx2::dotF32;
        m_dotBF16 = Loops::Avx2::dotBF16;
        m_dotF16 = Loops::Avx2::dotF16;
        m_dotQuantized = Loops::Avx2::dotQuantized;
        m_axpy = Loops::Avx2::axpy;
        m_expandF16 = Loops::Avx2::expandF16;
        m_permutedQuantizedInput = true;
    } else {
        m_dotF32 = Loops::dotF32;
        m_dotBF16 = Loops::dotBF16;
        m_dotF16 = Loops::dotF16;
        m_dotQuantized = Loops::dotQuantized;
        m_axpy = Loops::axpy;
        m_expandF16 = Loops::expandF16;
    }
}

void Kernels::matvec(const LinearWeight &weight, const float *x, float *y, ThreadPool &pool) const
{
    const MatvecTask task{&weight, x, y};
    matvec(std::span<const MatvecTask>(&task, 1), pool);
}

void Kernels::matvec(std::span<const MatvecTask> tasks, ThreadPool &pool) const
{
    // Shared by every row of a quantised task: the sum of x over each group
    // (the bias term) and, for the vector loop, x in the order the packed
    // words hold it.
    struct Prepared
    {
        std::vector<float> groupSums;
        std::vector<float> permuted;
    };
    std::vector<Prepared> prepared(tasks.size());
    std::vector<std::int64_t> firstRow(tasks.size() + 1, 0);
    std::int64_t widest = 1;
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        const LinearWeight &weight = *tasks[t].weight;
        firstRow[t + 1] = firstRow[t] + weight.rows;
        widest = std::max(widest, weight.cols);
        if (weight.format != WeightFormat::quantized)
            continue;
        const float *x = tasks[t].x;
        const std::int64_t groups = weight.groupsPerRow();
        prepared[t].groupSums.resize(static_cast<std::size_t>(groups));
        for (std::int64_t g = 0; g < groups; ++g) {
            float sum = 0;
            for (std::int64_t i = g * weight.groupSize; i < (g + 1) * weight.groupSize; ++i)
                sum += x[i];
            prepared[t].groupSums[static_cast<std::size_t>(g)] = sum;
        }
        if (m_permutedQuantizedInput && Loops::blockLayoutApplies(weight)) {
            prepared[t].permuted.resize(static_cast<std::size_t>(weight.cols));
            Loops::permuteForQuantized(x, weight.cols, weight.bits, prepared[t].permuted.data());
        }
    }

    const auto runRows = [&](std::size_t t, std::int64_t begin, std::int64_t end) {
        const LinearWeight &weight = *tasks[t].weight;
        const float *x = tasks[t].x;
        float *y = tasks[t].y;
        const std::int64_t cols = weight.cols;
        switch (weight.format) {
        case WeightFormat::f32: {
            const auto *w = static_cast<const float *>(weight.data);
            for (std::int64_t r = begin; r < end; ++r)
                y[r] = m_dotF32(w + r * cols, x, cols);
            return;
        }
        case WeightFormat::f16:
        case WeightFormat::bf16: {
            const auto *w = static_cast<const std::uint16_t *>(weight.data);
            const DotHalf dotHalf = weight.format == WeightFormat::f16 ? m_dotF16 : m_dotBF16;
            for (std::int64_t r = begin; r < end; ++r)
                y[r] = dotHalf(w + r * cols, x, cols);
            return;
        }
        case WeightFormat::quantized:
            for (std::int64_t r = begin; r < end; ++r)
                y[r] = m_dotQuantized(weight, r, x, prepared[t].permuted.data(), prepared[t].groupSums.data());
            return;
        }
    };

    const auto grain = static_cast<std::size_t>(std::max<std::int64_t>(1, elementsPerPiece / widest));
    pool.parallelFor(static_cast<std::size_t>(firstRow.back()), grain, [&](std::size_t begin, std::size_t end) {
        // A piece may straddle the end of one task and the start of the next.
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            const std::int64_t from = std::max<std::int64_t>(static_cast<std::int64_t>(begin), firstRow[t]);
            const std::int64_t to = std::min<std::int64_t>(static_cast<std::int64_t>(end), firstRow[t + 1]);
            if (from < to)
                runRows(t, from - firstRow[t], to - firstRow[t]);
        }
    });
}

void Kernels::expandRows(const LinearWeight &weight, std::int64_t first, std::int64_t count, float *out) const
{
    const std::int64_t cols = weight.cols;
    switch (weight.format) {
    case WeightFormat::f32:
        std::memcpy(out, static_cast<const float *>(weight.data) + first * cols,
                    static_cast<std::size_t>(count * cols) * sizeof(float));
        return;
    case WeightFormat::f16:
        m_expandF16(static_cast<const std::uint16_t *>(weight.data) + first * cols, out, count * cols);
        return;
    case WeightFormat::bf16:
        Loops::expandBF16(static_cast<const std::uint16_t *>(weight.data) + first * cols, out, count * cols);
        return;
    case WeightFormat::quantized:
        Loops::expandQuantized(weight, first, count, out);
        return;
    }
}

void Kernels::matmul(const LinearWeight &weight, const float *x, std::int64_t n, float *y, ThreadPool &pool) const
{
    if (n == 1) {
        matvec(weight, x, y, pool);
        return;
    }
    const auto rows = static_cast<blasint>(weight.rows);
    const auto cols = static_cast<blasint>(weight.cols);
    // One share of the rows per thread.
    const auto threads = static_cast<std::int64_t>(pool.threadCount());
    const std::int64_t share = std::max<std::int64_t>(4, (weight.rows + threads - 1) / threads);
    pool.parallelFor(static_cast<std::size_t>(weight.rows), static_cast<std::size_t>(share), [&](std::size_t begin, std::size_t end) {
        const auto first = static_cast<std::int64_t>(begin);
        const auto count = static_cast<std::int64_t>(end - begin);
        if (weight.format == WeightFormat::f32) {
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<blasint>(n), static_cast<blasint>(count), cols,
                        1.0f, x, cols, static_cast<const float *>(weight.data) + first * weight.cols, cols, 0.0f, y + first, rows);
            return;
        }
        thread_local std::vector<float> tile;
        const std::int64_t tileRows = std::clamp<std::int64_t>(tileElements / std::max<std::int64_t>(weight.cols, 1), 16, count);
        tile.resize(static_cast<std::size_t>(tileRows * weight.cols));
        for (std::int64_t done = 0; done < count; done += tileRows) {
            const std::int64_t chunk = std::min(tileRows, count - done);
            expandRows(weight, first + done, chunk, tile.data());
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<blasint>(n), static_cast<blasint>(chunk), cols,
                        1.0f, x, cols, tile.data(), cols, 0.0f, y + first + done, rows);
        }
    });
}

} // namespace Tessaline::LanguageModel
