#include "LanguageModel/Kernels.h"

#include "LanguageModel/KernelLoops.h"
#include "LanguageModel/ThreadPool.h"

#include <cblas.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>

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
    const bool avx2 = choice != KernelChoice::portable && Loops::Avx2::available();
    if (avx2) {
        m_dotF32 = Loops::Avx2::dotF32;
        m_dotBF16 = Loops::Avx2::dotBF16;
        m_dotF16 = Loops::Avx2::dotF16;
        m_dotQuantized = Loops::Avx2::dotQuantized;
        m_axpy = Loops::Avx2::axpy;
        m_weightedSum = Loops::Avx2::weightedSum;
        m_expandF16 = Loops::Avx2::expandF16;
        m_expShifted = Loops::Avx2::expShifted;
        m_siluMultiply = Loops::Avx2::siluMultiply;
        m_permutedQuantizedInput = true;
    } else {
        m_dotF32 = Loops::dotF32;
        m_dotBF16 = Loops::dotBF16;
        m_dotF16 = Loops::dotF16;
        m_dotQuantized = Loops::dotQuantized;
        m_axpy = Loops::axpy;
        m_weightedSum = Loops::weightedSum;
        m_expandF16 = Loops::expandF16;
        m_expShifted = Loops::expShifted;
        m_siluMultiply = Loops::siluMultiply;
    }
    if (choice == KernelChoice::dequantizing)
        return;
    m_batchFloatProducts = true;
    m_floatPanels = avx2;
    const bool avx512 = (choice == KernelChoice::best || choice == KernelChoice::avx512) && Loops::Avx512::available();
    if (avx512) {
        m_quantizedTile = Loops::Avx512::quantizedTile;
        m_quantizeRow = Loops::Avx2::quantizeRow;
    } else if (avx2) {
        m_quantizedTile = Loops::Avx2::quantizedTile;
        m_quantizeRow = Loops::Avx2::quantizeRow;
    } else {
        m_quantizedTile = Loops::quantizedTile;
        m_quantizeRow = Loops::quantizeRow;
    }
}

bool Kernels::supports(KernelChoice choice)
{
    switch (choice) {
    case KernelChoice::avx512:
        return Loops::Avx512::available();
    case KernelChoice::avx2:
        return Loops::Avx2::available();
    default:
        return true;
    }
}

void Kernels::prepare(LinearWeight &weight, ThreadPool &pool, bool chunkProducts) const
{
    if (m_floatPanels && chunkProducts && weight.format == WeightFormat::f32 && weight.rows > 0 && weight.cols > 0) {
        weight.floatPanels.resize(static_cast<std::size_t>(weight.panelCount() * weight.cols * Loops::floatPanelRows));
        pool.parallelFor(static_cast<std::size_t>(weight.panelCount()), 8, [&](std::size_t begin, std::size_t end) {
            Loops::packFloatPanels(weight, static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end));
        });
        return;
    }
    if (!m_quantizedTile || !Loops::integerLayoutApplies(weight))
        return;
    const std::int64_t tiles = weight.tileCount();
    const std::int64_t blocks = weight.cols / Loops::activationBlock;
    weight.packed.resize(static_cast<std::size_t>(tiles * blocks * Loops::packedBytesPerBlock(weight.bits)));
    const auto count = static_cast<std::size_t>(weight.rows * weight.groupsPerRow());
    const auto isBFloat = [](const float *values, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, values + i, sizeof bits);
            if ((bits & 0xffffu) != 0)
                return false;
        }
        return true;
    };
    weight.bfloatScales = isBFloat(weight.scales, count) && isBFloat(weight.biases, count);
    const auto packedCount = static_cast<std::size_t>(tiles * weight.groupsPerRow() * 8);
    if (weight.bfloatScales) {
        weight.packedScalesBF16.resize(packedCount);
        weight.packedBiasesBF16.resize(packedCount);
    } else {
        weight.packedScales.resize(packedCount);
        weight.packedBiases.resize(packedCount);
    }
    pool.parallelFor(static_cast<std::size_t>(tiles), 16, [&](std::size_t begin, std::size_t end) {
        Loops::repackTiles(weight, static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end));
    });
}

void Kernels::quantize(const float *x, std::int64_t n, std::int64_t cols, std::int64_t groupSize, QuantizedActivations &out,
                       ThreadPool *pool) const
{
    out.cols = cols;
    out.groupSize = groupSize;
    // resize only grows the buffers once: later calls reuse them.
    out.values.resize(static_cast<std::size_t>(n * cols));
    out.scales.resize(static_cast<std::size_t>(n * cols / Loops::activationBlock));
    out.groupSums.resize(static_cast<std::size_t>(n * cols / groupSize));
    const auto rows = [&](std::size_t begin, std::size_t end) {
        for (auto i = static_cast<std::int64_t>(begin); i < static_cast<std::int64_t>(end); ++i)
            m_quantizeRow(x + i * cols, cols, groupSize, out.values.data() + i * cols,
                          out.scales.data() + i * (cols / Loops::activationBlock), out.groupSums.data() + i * (cols / groupSize));
    };
    if (pool && n > 1)
        pool->parallelFor(static_cast<std::size_t>(n), 8, rows);
    else
        rows(0, static_cast<std::size_t>(n));
}

void Kernels::matvec(const LinearWeight &weight, const float *x, float *y, ThreadPool &pool) const
{
    const MatvecTask task{&weight, x, y};
    matvec(std::span<const MatvecTask>(&task, 1), pool);
}

void Kernels::matvec(std::span<const MatvecTask> tasks, ThreadPool &pool, const RowSegments *segments) const
{
    constexpr std::size_t maxTasks = 4;
    // Shared by every row of a task whose weights the dequantising loops
    // run: the sum of x over each group (the bias term) and, for the vector
    // loop, x in the order the packed words hold it. For the integer kernels:
    // x quantised, once for all the tasks that read the same x.
    struct Prepared
    {
        std::vector<float> groupSums;
        std::vector<float> permuted;
    };
    // The calling thread's buffers, kept from call to call; the workers reach
    // them through these references (a thread_local named in the lambda
    // would be the worker's own).
    thread_local std::vector<Prepared> callerPrepared;
    thread_local std::vector<QuantizedActivations> callerQuantized;
    std::vector<Prepared> &prepared = callerPrepared;
    std::vector<QuantizedActivations> &quantized = callerQuantized;
    if (prepared.size() < tasks.size())
        prepared.resize(tasks.size());
    if (quantized.size() < maxTasks)
        quantized.resize(maxTasks);
    std::array<const QuantizedActivations *, maxTasks> taskQuantized{};
    // Where each task's work lies among the batch's: its first unit of work
    // (the entry past the last task holds their total), the output rows a
    // unit writes (a panel, a tile or a row), and its first row segment.
    struct Layout
    {
        std::int64_t firstUnit = 0;
        std::int64_t unitRows = 1;
        std::int64_t firstSegment = 0;
    };
    std::array<Layout, maxTasks + 1> fewLayouts{};
    std::vector<Layout> manyLayouts;
    Layout *layout = fewLayouts.data();
    if (tasks.size() > maxTasks) {
        manyLayouts.resize(tasks.size() + 1);
        layout = manyLayouts.data();
    }
    std::int64_t widest = 1;
    std::size_t quantizedUsed = 0;
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        const LinearWeight &weight = *tasks[t].weight;
        if (m_floatPanels && weight.hasFloatPanels()) {
            layout[t + 1].firstUnit = layout[t].firstUnit + weight.panelCount();
            layout[t].unitRows = Loops::floatPanelRows;
            widest = std::max(widest, Loops::floatPanelRows * weight.cols);
            continue;
        }
        if (weight.isPacked() && t < maxTasks) {
            layout[t + 1].firstUnit = layout[t].firstUnit + weight.tileCount();
            layout[t].unitRows = 8;
            widest = std::max(widest, 8 * weight.cols);
            for (std::size_t u = 0; u < t && !taskQuantized[t]; ++u)
                if (taskQuantized[u] && tasks[u].x == tasks[t].x && taskQuantized[u]->groupSize == weight.groupSize
                    && taskQuantized[u]->cols == weight.cols)
                    taskQuantized[t] = taskQuantized[u];
            if (!taskQuantized[t]) {
                QuantizedActivations &out = quantized[quantizedUsed++];
                quantize(tasks[t].x, 1, weight.cols, weight.groupSize, out, nullptr);
                taskQuantized[t] = &out;
            }
            continue;
        }
        layout[t + 1].firstUnit = layout[t].firstUnit + weight.rows;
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

    const auto runUnits = [&](std::size_t t, std::int64_t begin, std::int64_t end) {
        const LinearWeight &weight = *tasks[t].weight;
        const float *x = tasks[t].x;
        float *y = tasks[t].y;
        const bool accumulate = tasks[t].accumulate;
        const auto put = [&](std::int64_t r, float value) { y[r] = accumulate ? y[r] + value : value; };
        const std::int64_t cols = weight.cols;
        if (m_floatPanels && weight.hasFloatPanels()) {
            for (std::int64_t p = begin; p < end; ++p)
                Loops::Avx2::floatPanelVector(weight.floatPanels.data() + p * cols * Loops::floatPanelRows, x, cols,
                                              static_cast<int>(std::min(Loops::floatPanelRows, weight.rows - p * Loops::floatPanelRows)),
                                              y + p * Loops::floatPanelRows, accumulate);
            return;
        }
        if (t < maxTasks && weight.isPacked()) {
            for (std::int64_t tile = begin; tile < end; ++tile)
                m_quantizedTile(weight, tile, *taskQuantized[t], 0, 1, y, 0, accumulate);
            return;
        }
        switch (weight.format) {
        case WeightFormat::f32: {
            const auto *w = static_cast<const float *>(weight.data);
            for (std::int64_t r = begin; r < end; ++r)
                put(r, m_dotF32(w + r * cols, x, cols));
            return;
        }
        case WeightFormat::f16:
        case WeightFormat::bf16: {
            const auto *w = static_cast<const std::uint16_t *>(weight.data);
            const DotHalf dotHalf = weight.format == WeightFormat::f16 ? m_dotF16 : m_dotBF16;
            for (std::int64_t r = begin; r < end; ++r)
                put(r, dotHalf(w + r * cols, x, cols));
            return;
        }
        case WeightFormat::quantized:
            for (std::int64_t r = begin; r < end; ++r)
                put(r, m_dotQuantized(weight, r, x, prepared[t].permuted.data(), prepared[t].groupSums.data()));
            return;
        }
    };

    // Per segment, the output rows not yet written: a task's segments follow
    // the previous task's, or all tasks count on the same ones when they are
    // shared (as many as the longest task has).
    thread_local std::unique_ptr<std::atomic<std::int64_t>[]> callerRowsLeft;
    thread_local std::size_t callerRowsLeftSize = 0;
    std::atomic<std::int64_t> *rowsLeft = nullptr;
    const std::int64_t length = segments ? std::max<std::int64_t>(segments->rows, 1) : 1;
    if (segments) {
        std::int64_t segmentCount = 0;
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            const std::int64_t own = (tasks[t].weight->rows + length - 1) / length;
            layout[t].firstSegment = segments->shared ? 0 : segmentCount;
            segmentCount = segments->shared ? std::max(segmentCount, own) : segmentCount + own;
        }
        const auto count = static_cast<std::size_t>(segmentCount);
        if (callerRowsLeftSize < count) {
            callerRowsLeft = std::make_unique<std::atomic<std::int64_t>[]>(count);
            callerRowsLeftSize = count;
        }
        rowsLeft = callerRowsLeft.get();
        for (std::size_t i = 0; i < count; ++i)
            rowsLeft[i].store(0, std::memory_order_relaxed);
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            const std::int64_t rows = tasks[t].weight->rows;
            for (std::int64_t s = 0; s * length < rows; ++s)
                rowsLeft[layout[t].firstSegment + s].fetch_add(std::min(length, rows - s * length), std::memory_order_relaxed);
        }
    }
    // Counts rows [first, last) of task t as written, and hands on each
    // segment they complete.
    const auto written = [&](std::size_t t, std::int64_t first, std::int64_t last) {
        for (std::int64_t s = first / length; s * length < last; ++s) {
            const std::int64_t rows = std::min(last, (s + 1) * length) - std::max(first, s * length);
            std::atomic<std::int64_t> &left = rowsLeft[layout[t].firstSegment + s];
            if (left.fetch_sub(rows, std::memory_order_acq_rel) == rows)
                segments->done(segments->shared ? 0 : t, s);
        }
    };

    const std::int64_t totalUnits = layout[tasks.size()].firstUnit;
    const auto grain = static_cast<std::size_t>(std::max<std::int64_t>(1, elementsPerPiece / widest));
    pool.parallelFor(static_cast<std::size_t>(totalUnits), grain, [&](std::size_t begin, std::size_t end) {
        // A piece may straddle the end of one task and the start of the next.
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            const std::int64_t from = std::max<std::int64_t>(static_cast<std::int64_t>(begin), layout[t].firstUnit) - layout[t].firstUnit;
            const std::int64_t to = std::min<std::int64_t>(static_cast<std::int64_t>(end), layout[t + 1].firstUnit) - layout[t].firstUnit;
            if (from >= to)
                continue;
            runUnits(t, from, to);
            if (segments)
                written(t, from * layout[t].unitRows, std::min(tasks[t].weight->rows, to * layout[t].unitRows));
        }
    });
}

void Kernels::matmul(std::span<const MatvecTask> tasks, std::int64_t n, ThreadPool &pool) const
{
    if (n == 1) {
        matvec(tasks, pool);
        return;
    }
    constexpr std::size_t maxTasks = 4;
    // The chunk's rows quantised once per distinct input, then each tile of 8
    // weight rows (a few kilobytes, in the core's cache) against the chunk's
    // rows, four at a time, in stretches of 64 rows so that a stretch of
    // activations stays in the core's cache across the piece's tiles.
    thread_local std::vector<QuantizedActivations> callerQuantized(maxTasks);
    std::vector<QuantizedActivations> &quantized = callerQuantized;
    std::array<const QuantizedActivations *, maxTasks> taskQuantized{};
    std::array<std::int64_t, maxTasks + 1> firstTile{};
    std::array<std::size_t, maxTasks> packedTasks{};
    std::size_t packedCount = 0;
    std::size_t quantizedUsed = 0;
    // f32 products, their rows taken as one run and split into one share
    // per thread: each share's sgemm packs its input rows once, where a
    // product at a time would pack them once per product and thread.
    std::array<std::size_t, maxTasks> floatTasks{};
    std::array<std::int64_t, maxTasks + 1> firstRow{};
    std::size_t floatCount = 0;
    std::array<std::size_t, maxTasks> panelTasks{};
    std::size_t panelCount = 0;
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        const LinearWeight &weight = *tasks[t].weight;
        if (m_floatPanels && weight.hasFloatPanels() && panelCount < maxTasks) {
            panelTasks[panelCount++] = t;
            continue;
        }
        if (m_batchFloatProducts && weight.format == WeightFormat::f32 && floatCount < maxTasks) {
            floatTasks[floatCount] = t;
            firstRow[floatCount + 1] = firstRow[floatCount] + weight.rows;
            ++floatCount;
            continue;
        }
        if (!weight.isPacked() || packedCount == maxTasks) {
            matmul(weight, tasks[t].x, n, tasks[t].y, pool, tasks[t].accumulate);
            continue;
        }
        const std::size_t slot = packedCount++;
        packedTasks[slot] = t;
        for (std::size_t u = 0; u < slot && !taskQuantized[slot]; ++u)
            if (tasks[packedTasks[u]].x == tasks[t].x && taskQuantized[u]->groupSize == weight.groupSize
                && taskQuantized[u]->cols == weight.cols)
                taskQuantized[slot] = taskQuantized[u];
        if (!taskQuantized[slot]) {
            QuantizedActivations &out = quantized[quantizedUsed++];
            quantize(tasks[t].x, n, weight.cols, weight.groupSize, out, &pool);
            taskQuantized[slot] = &out;
        }
        firstTile[slot + 1] = firstTile[slot] + weight.tileCount();
    }
    if (panelCount > 0)
        panelProducts(tasks, std::span<const std::size_t>(panelTasks.data(), panelCount), n, pool);
    if (floatCount > 0) {
        const auto threads = static_cast<std::int64_t>(pool.threadCount());
        const std::int64_t total = firstRow[floatCount];
        const std::int64_t share = std::max<std::int64_t>(4, (total + threads - 1) / threads);
        pool.parallelFor(static_cast<std::size_t>(total), static_cast<std::size_t>(share), [&](std::size_t begin, std::size_t end) {
            for (std::size_t slot = 0; slot < floatCount; ++slot) {
                const std::int64_t from = std::max<std::int64_t>(static_cast<std::int64_t>(begin), firstRow[slot]) - firstRow[slot];
                const std::int64_t to = std::min<std::int64_t>(static_cast<std::int64_t>(end), firstRow[slot + 1]) - firstRow[slot];
                if (from >= to)
                    continue;
                const MatvecTask &task = tasks[floatTasks[slot]];
                const LinearWeight &weight = *task.weight;
                const auto cols = static_cast<blasint>(weight.cols);
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<blasint>(n), static_cast<blasint>(to - from), cols,
                            1.0f, task.x, cols, static_cast<const float *>(weight.data) + from * weight.cols, cols,
                            task.accumulate ? 1.0f : 0.0f, task.y + from, static_cast<blasint>(weight.rows));
            }
        });
    }
    if (packedCount == 0)
        return;
    pool.parallelFor(static_cast<std::size_t>(firstTile[packedCount]), 1, [&](std::size_t begin, std::size_t end) {
        constexpr std::int64_t stretch = 64;
        for (std::size_t slot = 0; slot < packedCount; ++slot) {
            const std::int64_t from = std::max<std::int64_t>(static_cast<std::int64_t>(begin), firstTile[slot]) - firstTile[slot];
            const std::int64_t to = std::min<std::int64_t>(static_cast<std::int64_t>(end), firstTile[slot + 1]) - firstTile[slot];
            if (from >= to)
                continue;
            const MatvecTask &task = tasks[packedTasks[slot]];
            const LinearWeight &weight = *task.weight;
            const std::int64_t rows = weight.rows;
            for (std::int64_t first = 0; first < n; first += stretch)
                for (std::int64_t tile = from; tile < to; ++tile)
                    for (std::int64_t t = first; t < std::min(n, first + stretch); t += 4)
                        m_quantizedTile(weight, tile, *taskQuantized[slot], t, static_cast<int>(std::min<std::int64_t>(4, n - t)),
                                        task.y + t * rows, rows, task.accumulate);
        }
    });
}

void Kernels::panelProducts(std::span<const MatvecTask> tasks, std::span<const std::size_t> which, std::int64_t n,
                            ThreadPool &pool) const
{
    constexpr std::size_t maxTasks = 4;
    constexpr std::int64_t blockRows = Loops::floatBlockRows;
    constexpr std::int64_t panelRows = Loops::floatPanelRows;
    // The packed inputs live in the calling thread's buffers, kept from call
    // to call; the workers reach them through this reference.
    thread_local std::vector<std::vector<float>> callerBlocks(maxTasks);
    std::vector<std::vector<float>> &blocks = callerBlocks;
    const std::int64_t blockCount = (n + blockRows - 1) / blockRows;
    std::array<float *, maxTasks> taskBlocks{};
    std::array<std::size_t, maxTasks> packings{}; // a task of each distinct input
    std::size_t packingCount = 0;
    for (std::size_t slot = 0; slot < which.size(); ++slot) {
        const MatvecTask &task = tasks[which[slot]];
        for (std::size_t u = 0; u < slot && !taskBlocks[slot]; ++u)
            if (tasks[which[u]].x == task.x && tasks[which[u]].weight->cols == task.weight->cols)
                taskBlocks[slot] = taskBlocks[u];
        if (taskBlocks[slot])
            continue;
        std::vector<float> &buffer = blocks[packingCount];
        buffer.resize(static_cast<std::size_t>(blockCount * task.weight->cols * blockRows));
        taskBlocks[slot] = buffer.data();
        packings[packingCount++] = slot;
    }
    pool.parallelFor(packingCount * static_cast<std::size_t>(blockCount), 4, [&](std::size_t begin, std::size_t end) {
        for (std::size_t item = begin; item < end; ++item) {
            const std::size_t slot = packings[item / static_cast<std::size_t>(blockCount)];
            const auto block = static_cast<std::int64_t>(item % static_cast<std::size_t>(blockCount));
            const MatvecTask &task = tasks[which[slot]];
            Loops::packFloatBlocks(task.x, n, task.weight->cols, block, block + 1, taskBlocks[slot]);
        }
    });

    // A piece is one panel against a share of the chunk's blocks, about 32
    // of them per thread, claimed a few at a time: the panel stays in the
    // core's cache while the blocks stream past it, and the pieces are small
    // enough that no thread is left with a long one at the end. A panel read
    // by several pieces at once comes from the shared cache.
    std::int64_t totalPanels = 0;
    for (const std::size_t t : which)
        totalPanels += tasks[t].weight->panelCount();
    const auto threads = static_cast<std::int64_t>(pool.threadCount());
    const std::int64_t groups = std::clamp<std::int64_t>((32 * threads + totalPanels - 1) / totalPanels, 1, blockCount);
    const std::int64_t blocksPerGroup = (blockCount + groups - 1) / groups;
    std::array<std::int64_t, maxTasks + 1> firstItem{};
    for (std::size_t slot = 0; slot < which.size(); ++slot)
        firstItem[slot + 1] = firstItem[slot] + tasks[which[slot]].weight->panelCount() * groups;
    pool.parallelFor(
        static_cast<std::size_t>(firstItem[which.size()]), 1,
        [&](std::size_t begin, std::size_t end) {
            std::size_t slot = 0;
            for (auto item = static_cast<std::int64_t>(begin); item < static_cast<std::int64_t>(end); ++item) {
                while (item >= firstItem[slot + 1])
                    ++slot;
                const MatvecTask &task = tasks[which[slot]];
                const LinearWeight &weight = *task.weight;
                const std::int64_t panel = (item - firstItem[slot]) / groups;
                const std::int64_t group = (item - firstItem[slot]) % groups;
                const float *panelData = weight.floatPanels.data() + panel * weight.cols * panelRows;
                const auto outputs = static_cast<int>(std::min(panelRows, weight.rows - panel * panelRows));
                const std::int64_t lastBlock = std::min(blockCount, (group + 1) * blocksPerGroup);
                for (std::int64_t block = group * blocksPerGroup; block < lastBlock; ++block)
                    Loops::Avx2::floatTile(panelData, taskBlocks[slot] + block * weight.cols * blockRows, weight.cols,
                                           static_cast<int>(std::min(blockRows, n - block * blockRows)), outputs,
                                           task.y + block * blockRows * weight.rows + panel * panelRows, weight.rows,
                                           task.accumulate);
            }
        },
        16);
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
        if (weight.isPacked())
            Loops::expandPackedRows(weight, first, count, out);
        else
            Loops::expandQuantized(weight, first, count, out);
        return;
    }
}

void Kernels::matmul(const LinearWeight &weight, const float *x, std::int64_t n, float *y, ThreadPool &pool, bool accumulate) const
{
    if (n == 1) {
        const MatvecTask task{&weight, x, y, accumulate};
        matvec(std::span<const MatvecTask>(&task, 1), pool);
        return;
    }
    if (weight.isPacked() || (m_floatPanels && weight.hasFloatPanels())) {
        const MatvecTask task{&weight, x, y, accumulate};
        matmul(std::span<const MatvecTask>(&task, 1), n, pool);
        return;
    }
    const auto rows = static_cast<blasint>(weight.rows);
    const auto cols = static_cast<blasint>(weight.cols);
    const float beta = accumulate ? 1.0f : 0.0f;
    // One share of the rows per thread.
    const auto threads = static_cast<std::int64_t>(pool.threadCount());
    const std::int64_t share = std::max<std::int64_t>(4, (weight.rows + threads - 1) / threads);
    pool.parallelFor(static_cast<std::size_t>(weight.rows), static_cast<std::size_t>(share), [&](std::size_t begin, std::size_t end) {
        const auto first = static_cast<std::int64_t>(begin);
        const auto count = static_cast<std::int64_t>(end - begin);
        if (weight.format == WeightFormat::f32) {
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<blasint>(n), static_cast<blasint>(count), cols,
                        1.0f, x, cols, static_cast<const float *>(weight.data) + first * weight.cols, cols, beta, y + first, rows);
            return;
        }
        thread_local std::vector<float> tile;
        const std::int64_t tileRows = std::clamp<std::int64_t>(tileElements / std::max<std::int64_t>(weight.cols, 1), 16, count);
        tile.resize(static_cast<std::size_t>(tileRows * weight.cols));
        for (std::int64_t done = 0; done < count; done += tileRows) {
            const std::int64_t chunk = std::min(tileRows, count - done);
            expandRows(weight, first + done, chunk, tile.data());
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<blasint>(n), static_cast<blasint>(chunk), cols,
                        1.0f, x, cols, tile.data(), cols, beta, y + first + done, rows);
        }
    });
}

} // namespace Tessaline::LanguageModel
