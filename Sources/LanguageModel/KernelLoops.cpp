#include "LanguageModel/KernelLoops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

void expShifted(float *values, std::int64_t n, float shift)
{
    for (std::int64_t i = 0; i < n; ++i)
        values[i] = std::exp(values[i] - shift);
}

void siluMultiply(float *gate, const float *up, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        gate[i] = gate[i] / (1.0f + std::exp(-gate[i])) * up[i];
}

void axpy(float a, const float *x, float *y, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        y[i] += a * x[i];
}

void weightedSum(const float *weights, std::int64_t count, const float *values, std::int64_t stride, float *out, std::int64_t n)
{
    for (std::int64_t j = 0; j < count; ++j) {
        const float a = weights[j];
        const float *row = values + j * stride;
        for (std::int64_t d = 0; d < n; ++d)
            out[d] += a * row[d];
    }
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

void packFloatPanels(LinearWeight &w, std::int64_t first, std::int64_t last)
{
    const auto *rows = static_cast<const float *>(w.data);
    const std::int64_t cols = w.cols;
    for (std::int64_t p = first; p < last; ++p) {
        float *panel = w.floatPanels.data() + p * cols * floatPanelRows;
        for (std::int64_t j = 0; j < floatPanelRows; ++j) {
            const std::int64_t row = p * floatPanelRows + j;
            if (row >= w.rows) {
                for (std::int64_t i = 0; i < cols; ++i)
                    panel[i * floatPanelRows + j] = 0.0f;
                continue;
            }
            const float *in = rows + row * cols;
            for (std::int64_t i = 0; i < cols; ++i)
                panel[i * floatPanelRows + j] = in[i];
        }
    }
}

void packFloatBlocks(const float *x, std::int64_t n, std::int64_t cols, std::int64_t first, std::int64_t last, float *out)
{
    for (std::int64_t b = first; b < last; ++b) {
        float *block = out + b * cols * floatBlockRows;
        for (std::int64_t j = 0; j < floatBlockRows; ++j) {
            const std::int64_t row = b * floatBlockRows + j;
            if (row >= n) {
                for (std::int64_t i = 0; i < cols; ++i)
                    block[i * floatBlockRows + j] = 0.0f;
                continue;
            }
            const float *in = x + row * cols;
            for (std::int64_t i = 0; i < cols; ++i)
                block[i * floatBlockRows + j] = in[i];
        }
    }
}

void floatTile(const float *panel, const float *block, std::int64_t cols, int rows, int outputs, float *y, std::int64_t yStride,
               bool accumulate)
{
    float sums[floatBlockRows][floatPanelRows] = {};
    for (std::int64_t k = 0; k < cols; ++k)
        for (int i = 0; i < floatBlockRows; ++i)
            for (int j = 0; j < floatPanelRows; ++j)
                sums[i][j] += block[k * floatBlockRows + i] * panel[k * floatPanelRows + j];
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < outputs; ++j)
            y[i * yStride + j] = accumulate ? y[i * yStride + j] + sums[i][j] : sums[i][j];
}

void floatPanelVector(const float *panel, const float *x, std::int64_t cols, int outputs, float *y, bool accumulate)
{
    float sums[floatPanelRows] = {};
    for (std::int64_t k = 0; k < cols; ++k)
        for (int j = 0; j < floatPanelRows; ++j)
            sums[j] += x[k] * panel[k * floatPanelRows + j];
    for (int j = 0; j < outputs; ++j)
        y[j] = accumulate ? y[j] + sums[j] : sums[j];
}

void repackTiles(LinearWeight &w, std::int64_t first, std::int64_t last)
{
    const int perWord = 32 / w.bits;
    const std::uint32_t mask = (std::uint32_t{1} << w.bits) - 1;
    const auto *words = static_cast<const std::uint32_t *>(w.data);
    const std::int64_t blocks = w.cols / activationBlock;
    const std::int64_t groups = w.groupsPerRow();
    const std::int64_t bytesPerBlock = packedBytesPerBlock(w.bits);
    for (std::int64_t tile = first; tile < last; ++tile) {
        std::uint8_t *out = w.packed.data() + tile * blocks * bytesPerBlock;
        for (std::int64_t block = 0; block < blocks; ++block, out += bytesPerBlock)
            for (std::int64_t i = 0; i < 8; ++i) {
                const std::int64_t row = tile * 8 + i;
                const auto value = [&](std::int64_t c) -> std::uint8_t {
                    if (row >= w.rows)
                        return 0;
                    const std::int64_t column = block * activationBlock + c;
                    const std::uint32_t word = words[row * w.wordsPerRow() + column / perWord];
                    return static_cast<std::uint8_t>((word >> (w.bits * (column % perWord))) & mask);
                };
                for (std::int64_t j = 0; j < 16; ++j) {
                    if (w.bits == 4) {
                        out[i * 16 + j] = static_cast<std::uint8_t>(value(j) | (value(16 + j) << 4));
                    } else {
                        out[i * 16 + j] = value(j);
                        out[128 + i * 16 + j] = value(16 + j);
                    }
                }
            }
        for (std::int64_t g = 0; g < groups; ++g)
            for (std::int64_t i = 0; i < 8; ++i) {
                const std::int64_t row = tile * 8 + i;
                const std::size_t at = static_cast<std::size_t>((tile * groups + g) * 8 + i);
                const float scale = row < w.rows ? w.scales[row * groups + g] : 0.0f;
                const float bias = row < w.rows ? w.biases[row * groups + g] : 0.0f;
                if (w.bfloatScales) {
                    std::uint32_t bits;
                    std::memcpy(&bits, &scale, sizeof bits);
                    w.packedScalesBF16[at] = static_cast<std::uint16_t>(bits >> 16);
                    std::memcpy(&bits, &bias, sizeof bits);
                    w.packedBiasesBF16[at] = static_cast<std::uint16_t>(bits >> 16);
                } else {
                    w.packedScales[at] = scale;
                    w.packedBiases[at] = bias;
                }
            }
    }
}

void expandPackedRows(const LinearWeight &w, std::int64_t first, std::int64_t count, float *out)
{
    const std::int64_t blocks = w.cols / activationBlock;
    const std::int64_t groups = w.groupsPerRow();
    const std::int64_t bytesPerBlock = packedBytesPerBlock(w.bits);
    for (std::int64_t row = first; row < first + count; ++row) {
        const std::int64_t tile = row / 8;
        const std::int64_t i = row % 8;
        const std::uint8_t *tileData = w.packed.data() + tile * blocks * bytesPerBlock;
        for (std::int64_t block = 0; block < blocks; ++block) {
            const std::uint8_t *data = tileData + block * bytesPerBlock;
            for (std::int64_t c = 0; c < activationBlock; ++c) {
                const std::int64_t j = c % 16;
                std::uint32_t q;
                if (w.bits == 4)
                    q = c < 16 ? data[i * 16 + j] & 0xfu : data[i * 16 + j] >> 4;
                else
                    q = c < 16 ? data[i * 16 + j] : data[128 + i * 16 + j];
                const std::int64_t column = block * activationBlock + c;
                const auto at = static_cast<std::size_t>((tile * groups + column / w.groupSize) * 8 + i);
                const float scale = w.bfloatScales ? bfloatToFloat(w.packedScalesBF16[at]) : w.packedScales[at];
                const float bias = w.bfloatScales ? bfloatToFloat(w.packedBiasesBF16[at]) : w.packedBiases[at];
                out[column] = scale * static_cast<float>(q) + bias;
            }
        }
        out += w.cols;
    }
}

void quantizeRow(const float *x, std::int64_t cols, std::int64_t groupSize, std::int8_t *values, float *scales, float *groupSums)
{
    quantizeRowLoop(x, cols, groupSize, values, scales, groupSums);
}

void finishTile(const LinearWeight &w, std::int64_t tile, const float *partials, const float *biasTerms, int count, float *y,
                std::int64_t yStride, bool accumulate)
{
    const std::int64_t valid = std::min<std::int64_t>(8, w.rows - tile * 8);
    for (int t = 0; t < count; ++t)
        for (std::int64_t i = 0; i < valid; ++i) {
            const float *p = partials + (t * 8 + i) * 4;
            const float value = ((p[0] + p[1]) + (p[2] + p[3])) + biasTerms[t * 8 + i];
            float &out = y[t * yStride + tile * 8 + i];
            out = accumulate ? out + value : value;
        }
}

void quantizedTile(const LinearWeight &w, std::int64_t tile, const QuantizedActivations &x, std::int64_t firstRow, int count,
                   float *y, std::int64_t yStride, bool accumulate)
{
    const std::int64_t cols = w.cols;
    const std::int64_t blocks = cols / activationBlock;
    const std::int64_t groups = w.groupsPerRow();
    const std::int64_t blocksPerGroup = w.groupSize / activationBlock;
    const std::int64_t bytesPerBlock = packedBytesPerBlock(w.bits);
    const std::uint8_t *tileData = w.packed.data() + tile * blocks * bytesPerBlock;
    const std::int64_t base = tile * groups * 8;
    const auto scaleAt = [&](std::int64_t i) {
        return w.bfloatScales ? bfloatToFloat(w.packedScalesBF16[static_cast<std::size_t>(base + i)]) : w.packedScales[static_cast<std::size_t>(base + i)];
    };
    const auto biasAt = [&](std::int64_t i) {
        return w.bfloatScales ? bfloatToFloat(w.packedBiasesBF16[static_cast<std::size_t>(base + i)]) : w.packedBiases[static_cast<std::size_t>(base + i)];
    };
    float partials[4 * 8 * 4] = {};
    float biasTerms[4 * 8] = {};
    for (int t = 0; t < count; ++t) {
        const std::int8_t *xq = x.values.data() + (firstRow + t) * cols;
        const float *xs = x.scales.data() + (firstRow + t) * blocks;
        const float *sums = x.groupSums.data() + (firstRow + t) * groups;
        for (std::int64_t i = 0; i < 8; ++i) {
            float *part = partials + (t * 8 + i) * 4;
            for (std::int64_t g = 0; g < groups; ++g)
                for (std::int64_t block = g * blocksPerGroup; block < (g + 1) * blocksPerGroup; ++block) {
                    const float d = scaleAt(g * 8 + i) * xs[block];
                    const std::uint8_t *p = tileData + block * bytesPerBlock;
                    const std::int8_t *xb = xq + block * activationBlock;
                    const auto q = [&](std::int64_t c) -> int {
                        if (w.bits == 4)
                            return c < 16 ? p[i * 16 + c] & 15 : p[i * 16 + c - 16] >> 4;
                        return c < 16 ? p[i * 16 + c] : p[128 + i * 16 + c - 16];
                    };
                    for (int m = 0; m < 4; ++m) {
                        int sum = 0;
                        for (int j = 0; j < 4; ++j) {
                            const int c = 4 * m + j;
                            sum += q(c) * xb[c] + q(16 + c) * xb[16 + c];
                        }
                        const float product = static_cast<float>(sum) * d;
                        part[m] = part[m] + product;
                    }
                }
            float biasTerm = 0;
            for (std::int64_t g = 0; g < groups; ++g) {
                const float term = biasAt(g * 8 + i) * sums[g];
                biasTerm = biasTerm + term;
            }
            biasTerms[t * 8 + i] = biasTerm;
        }
    }
    finishTile(w, tile, partials, biasTerms, count, y, yStride, accumulate);
}

} // namespace Tessaline::LanguageModel::Loops
