#include "LanguageModel/Kernels.h"
#include "LanguageModel/ThreadPool.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstring>
#include <random>
#include <utility>

using namespace Tessaline::LanguageModel;

namespace {

std::uint16_t halfBits(float value)
{
    const auto half = static_cast<_Float16>(value);
    std::uint16_t bits;
    std::memcpy(&bits, &half, sizeof bits);
    return bits;
}

std::uint16_t bfloatBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return static_cast<std::uint16_t>(bits >> 16); // truncation is fine for a fixture
}

} // namespace

// The vector and portable loops against a float64 product over the same
// stored values, at widths that leave tails after every vector step.
class KernelsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void halfPrecisionConverts_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<float>("expected");
        QTest::newRow("one") << 0x3c00 << 1.0f;
        QTest::newRow("minus two") << 0xc000 << -2.0f;
        QTest::newRow("largest") << 0x7bff << 65504.0f;
        QTest::newRow("smallest subnormal") << 0x0001 << 5.9604644775390625e-8f;
        QTest::newRow("largest subnormal") << 0x03ff << 6.0975551605224609e-5f;
        QTest::newRow("minus zero") << 0x8000 << -0.0f;
        QTest::newRow("infinity") << 0x7c00 << INFINITY;
    }

    void halfPrecisionConverts()
    {
        QFETCH(int, bits);
        QFETCH(float, expected);
        const auto half = static_cast<std::uint16_t>(bits);
        QCOMPARE(halfToFloat(half), expected);
        QCOMPARE(std::signbit(halfToFloat(half)), std::signbit(expected));
        // The vector expansion (F16C) agrees, in a row long enough to use it.
        LinearWeight weight;
        weight.format = WeightFormat::f16;
        weight.rows = 1;
        weight.cols = 9;
        const std::vector<std::uint16_t> row(9, half);
        weight.data = row.data();
        std::vector<float> out(9);
        Kernels(KernelChoice::best).expandRows(weight, 0, 1, out.data());
        QCOMPARE(out[0], expected);
        QCOMPARE(out[8], expected);
    }

    // The integer kernels for 4- and 8-bit weights: every variant this
    // processor has gives bit for bit what the portable loops give, for one
    // activation row and for a batch, and all match a float64 product over
    // the dequantised weights and the activations quantised the same way
    // (blocks of 32, scale max |x| / 127, rounding half to even), with a
    // partial tile of rows and a block of zeros.
    void quantizedProductsAgree_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("groupSize");
        QTest::addColumn<bool>("bfloatScales"); // kept as bfloat16 bits when packed
        for (const int bits : {4, 8}) {
            for (const int groupSize : {32, 64, 128})
                QTest::newRow(qPrintable(QStringLiteral("%1-bit, groups of %2").arg(bits).arg(groupSize))) << bits << groupSize << false;
            QTest::newRow(qPrintable(QStringLiteral("%1-bit, groups of 64, bfloat16 scales").arg(bits))) << bits << 64 << true;
        }
    }

    void quantizedProductsAgree()
    {
        QFETCH(int, bits);
        QFETCH(int, groupSize);
        QFETCH(bool, bfloatScales);
        constexpr int rows = 13;
        constexpr int cols = 256;
        constexpr int n = 6;
        const int perWord = 32 / bits;
        const int groups = cols / groupSize;
        std::mt19937 random(static_cast<unsigned>(bits * 1000 + groupSize));
        std::normal_distribution<float> normal;
        std::uniform_int_distribution<int> level(0, (1 << bits) - 1);
        std::vector<int> q(static_cast<std::size_t>(rows * cols));
        for (int &value : q)
            value = level(random);
        std::vector<std::uint32_t> words(static_cast<std::size_t>(rows * cols / perWord), 0);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                words[static_cast<std::size_t>((r * cols + c) / perWord)] |= static_cast<std::uint32_t>(q[static_cast<std::size_t>(r * cols + c)])
                                                                             << (bits * (c % perWord));
        std::vector<float> scales(static_cast<std::size_t>(rows * groups)), biases(scales.size());
        for (std::size_t i = 0; i < scales.size(); ++i) {
            scales[i] = 0.01f + 0.002f * std::abs(normal(random));
            biases[i] = -0.05f * std::abs(normal(random));
            if (bfloatScales) {
                scales[i] = bfloatToFloat(bfloatBits(scales[i]));
                biases[i] = bfloatToFloat(bfloatBits(biases[i]));
            }
        }
        std::vector<float> x(static_cast<std::size_t>(n * cols));
        for (float &value : x)
            value = normal(random);
        std::fill_n(x.begin() + 64, 32, 0.0f); // a block of zeros
        x[100] = 12.5f;                        // one large value in a block

        // The quantised activations, and the float64 products over them.
        std::vector<double> expected(static_cast<std::size_t>(n * rows));
        for (int t = 0; t < n; ++t) {
            std::vector<double> dequantized(cols);
            for (int b = 0; b < cols / 32; ++b) {
                const float *block = x.data() + t * cols + b * 32;
                float largest = 0;
                for (int j = 0; j < 32; ++j)
                    largest = std::max(largest, std::abs(block[j]));
                for (int j = 0; j < 32; ++j)
                    dequantized[static_cast<std::size_t>(b * 32 + j)] =
                        largest == 0 ? 0.0 : double{std::nearbyint(block[j] * (127.0f / largest))} * double{largest / 127.0f};
            }
            for (int r = 0; r < rows; ++r) {
                double sum = 0;
                for (int c = 0; c < cols; ++c) {
                    const std::size_t g = static_cast<std::size_t>(r * groups + c / groupSize);
                    sum += (double{scales[g]} * q[static_cast<std::size_t>(r * cols + c)] + biases[g]) * dequantized[static_cast<std::size_t>(c)];
                }
                expected[static_cast<std::size_t>(t * rows + r)] = sum;
            }
        }

        std::vector<float> portableBatch;
        std::vector<float> portableSingle;
        for (const KernelChoice choice : {KernelChoice::portable, KernelChoice::avx2, KernelChoice::avx512, KernelChoice::best}) {
            if (!Kernels::supports(choice))
                continue;
            LinearWeight weight;
            weight.format = WeightFormat::quantized;
            weight.rows = rows;
            weight.cols = cols;
            weight.bits = bits;
            weight.groupSize = groupSize;
            weight.data = words.data();
            weight.scales = scales.data();
            weight.biases = biases.data();
            ThreadPool pool(3);
            const Kernels kernels(choice);
            kernels.prepare(weight, pool);
            QVERIFY(weight.isPacked());
            QCOMPARE(weight.bfloatScales, bfloatScales);
            std::vector<float> single(rows), batch(static_cast<std::size_t>(n * rows));
            kernels.matvec(weight, x.data(), single.data(), pool);
            kernels.matmul(weight, x.data(), n, batch.data(), pool);
            for (int t = 0; t < n; ++t)
                for (int r = 0; r < rows; ++r) {
                    const double want = expected[static_cast<std::size_t>(t * rows + r)];
                    QVERIFY2(std::abs(batch[static_cast<std::size_t>(t * rows + r)] - want) < 1e-4,
                             qPrintable(QStringLiteral("row %1 of %2: %3 against %4").arg(r).arg(t).arg(batch[static_cast<std::size_t>(t * rows + r)]).arg(want)));
                }
            QCOMPARE(std::vector<float>(batch.begin(), batch.begin() + rows), single);
            if (choice == KernelChoice::portable) {
                portableBatch = batch;
                portableSingle = single;
            } else {
                QCOMPARE(batch, portableBatch);
                QCOMPARE(single, portableSingle);
            }
            // Accumulating adds the product to what the output holds.
            std::vector<float> added(rows, 1.5f);
            const MatvecTask task{&weight, x.data(), added.data(), true};
            kernels.matvec(std::span<const MatvecTask>(&task, 1), pool);
            for (int r = 0; r < rows; ++r)
                QCOMPARE(added[static_cast<std::size_t>(r)], 1.5f + single[static_cast<std::size_t>(r)]);

            // Rows as floats (an embedding's lookup) come from the tiles
            // alone, once the stored words, scales and biases are gone, as
            // a loaded model lets them go: exactly scale · q + bias, across
            // a tile's end and in the last, partial tile.
            weight.data = nullptr;
            weight.scales = nullptr;
            weight.biases = nullptr;
            for (const auto &[first, count] : {std::pair{0, 1}, std::pair{6, 4}, std::pair{12, 1}}) {
                std::vector<float> expanded(static_cast<std::size_t>(count * cols));
                kernels.expandRows(weight, first, count, expanded.data());
                for (int r = first; r < first + count; ++r)
                    for (int c = 0; c < cols; ++c) {
                        const std::size_t g = static_cast<std::size_t>(r * groups + c / groupSize);
                        const float want = scales[g] * static_cast<float>(q[static_cast<std::size_t>(r * cols + c)]) + biases[g];
                        QCOMPARE(expanded[static_cast<std::size_t>((r - first) * cols + c)], want);
                    }
            }
        }
    }

    // The vector exp of softmax and SiLU against the library's, over the
    // range attention scores and activations take, with a tail after the
    // last full vector and values far enough out to underflow (to 0, or to a
    // subnormal in the library).
    void exponentialsMatchTheLibrary()
    {
        std::vector<float> values;
        for (float v = -100.0f; v <= 80.0f; v += 0.37f)
            values.push_back(v);
        values.push_back(0.0f);
        std::vector<float> up(values.size());
        for (std::size_t i = 0; i < up.size(); ++i)
            up[i] = 0.5f + 0.01f * static_cast<float>(i % 7);
        for (const KernelChoice choice : {KernelChoice::best, KernelChoice::portable}) {
            const Kernels kernels(choice);
            std::vector<float> exps = values;
            kernels.expShifted(exps.data(), static_cast<std::int64_t>(exps.size()), 2.0f);
            std::vector<float> silu = values;
            kernels.siluMultiply(silu.data(), up.data(), static_cast<std::int64_t>(silu.size()));
            for (std::size_t i = 0; i < values.size(); ++i) {
                const double exact = std::exp(double{values[i] - 2.0f});
                QVERIFY2(std::abs(exps[i] - exact) <= 4e-7 * exact + 1.2e-38,
                         qPrintable(QStringLiteral("exp(%1) = %2, not %3").arg(values[i] - 2.0f).arg(exps[i]).arg(exact)));
                const double activation = double{values[i]} / (1.0 + std::exp(-double{values[i]})) * up[i];
                QVERIFY2(std::abs(silu[i] - activation) <= 1e-6 * std::abs(activation) + 1e-30,
                         qPrintable(QStringLiteral("silu(%1) = %2, not %3").arg(values[i]).arg(silu[i]).arg(activation)));
            }
        }
    }

    // Ranges handed out back to back, as decoding does, and after the
    // workers have gone to sleep: every index runs exactly once, whatever the
    // number of pieces.
    void poolRunsEveryIndexOnce()
    {
        ThreadPool pool(6);
        const std::pair<std::size_t, std::size_t> shapes[] = {{1, 1}, {5, 1}, {7, 3}, {64, 1}, {1000, 7}, {100000, 16}, {3, 100}};
        std::vector<std::atomic<int>> hits(100000);
        for (int round = 0; round < 600; ++round) {
            // Now and then long enough for every worker to fall asleep.
            if (round % 150 == 149)
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            const auto [count, grain] = shapes[static_cast<std::size_t>(round) % std::size(shapes)];
            for (std::size_t i = 0; i < count; ++i)
                hits[i].store(0, std::memory_order_relaxed);
            pool.parallelFor(count, grain, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i)
                    hits[i].fetch_add(1, std::memory_order_relaxed);
            });
            for (std::size_t i = 0; i < count; ++i)
                if (hits[i].load(std::memory_order_relaxed) != 1)
                    QFAIL(qPrintable(QStringLiteral("round %1: index %2 of %3 ran %4 times").arg(round).arg(i).arg(count).arg(hits[i].load())));
        }
    }

    // A batch of products hands each completed segment of output rows on
    // exactly once, to a thread that sees all of its rows written: segments
    // that do not line up with the kernels' tiles or panels, a last short
    // one, and segments shared by products of different lengths.
    void completedRowsAreHandedOn_data()
    {
        QTest::addColumn<int>("kernels");
        QTest::addColumn<bool>("quantized");
        QTest::addColumn<int>("segmentRows");
        QTest::addColumn<bool>("shared");
        for (const auto &[name, choice] : {std::pair{"best kernels", KernelChoice::best},
                                           std::pair{"portable loops", KernelChoice::portable}})
            for (const bool quantized : {false, true})
                for (const int segmentRows : {24, 64})
                    for (const bool shared : {false, true})
                        QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3 rows%4")
                                                     .arg(QLatin1String(name), QLatin1String(quantized ? "4-bit" : "f32"))
                                                     .arg(segmentRows)
                                                     .arg(QLatin1String(shared ? ", shared" : ""))))
                            << static_cast<int>(choice) << quantized << segmentRows << shared;
    }

    void completedRowsAreHandedOn()
    {
        QFETCH(int, kernels);
        QFETCH(bool, quantized);
        QFETCH(int, segmentRows);
        QFETCH(bool, shared);
        constexpr std::int64_t cols = 64;
        const std::int64_t rowCounts[] = {200, 130};
        std::mt19937 random(5);
        std::normal_distribution<float> normal;
        std::vector<float> x(cols);
        for (float &value : x)
            value = normal(random);
        std::vector<std::vector<float>> floats(2), scales(2), biases(2);
        std::vector<std::vector<std::uint32_t>> words(2);
        LinearWeight weights[2];
        const Kernels choice(static_cast<KernelChoice>(kernels));
        ThreadPool pool(4);
        for (int t = 0; t < 2; ++t) {
            const std::int64_t rows = rowCounts[t];
            LinearWeight &weight = weights[t];
            weight.rows = rows;
            weight.cols = cols;
            if (quantized) {
                words[t].resize(static_cast<std::size_t>(rows * cols / 8));
                for (std::uint32_t &word : words[t])
                    word = static_cast<std::uint32_t>(random());
                scales[t].resize(static_cast<std::size_t>(rows * cols / 32));
                biases[t].resize(scales[t].size());
                for (std::size_t i = 0; i < scales[t].size(); ++i) {
                    scales[t][i] = 0.01f * std::abs(normal(random));
                    biases[t][i] = -0.05f * std::abs(normal(random));
                }
                weight.format = WeightFormat::quantized;
                weight.bits = 4;
                weight.groupSize = 32;
                weight.data = words[t].data();
                weight.scales = scales[t].data();
                weight.biases = biases[t].data();
            } else {
                floats[t].resize(static_cast<std::size_t>(rows * cols));
                for (float &value : floats[t])
                    value = normal(random);
                weight.data = floats[t].data();
            }
            choice.prepare(weight, pool);
        }
        std::vector<float> expected[2], out[2];
        for (int t = 0; t < 2; ++t) {
            expected[t].resize(static_cast<std::size_t>(rowCounts[t]));
            choice.matvec(weights[t], x.data(), expected[t].data(), pool);
        }
        for (int round = 0; round < 50; ++round) {
            std::vector<std::atomic<int>> calls(64);
            std::atomic<int> early{0};
            for (int t = 0; t < 2; ++t)
                out[t].assign(static_cast<std::size_t>(rowCounts[t]), NAN);
            const RowSegments segments{segmentRows, shared, [&](std::size_t task, std::int64_t segment) {
                                           calls[static_cast<std::size_t>((shared ? 0 : 32 * task) + segment)].fetch_add(1);
                                           for (std::size_t t = shared ? 0 : task; t < (shared ? 2 : task + 1); ++t)
                                               for (std::int64_t r = segment * segmentRows;
                                                    r < std::min<std::int64_t>((segment + 1) * segmentRows, rowCounts[t]); ++r)
                                                   if (out[t][static_cast<std::size_t>(r)] != expected[t][static_cast<std::size_t>(r)])
                                                       early.fetch_add(1);
                                       }};
            const MatvecTask tasks[] = {{&weights[0], x.data(), out[0].data()}, {&weights[1], x.data(), out[1].data()}};
            choice.matvec(tasks, pool, &segments);
            QCOMPARE(early.load(), 0);
            QCOMPARE(out[0], expected[0]);
            QCOMPARE(out[1], expected[1]);
            // Counter 32 · task + segment; shared segments count as task 0's.
            for (std::size_t i = 0; i < calls.size(); ++i) {
                const std::size_t task = i / 32;
                const std::int64_t rows = shared ? (task == 0 ? std::max(rowCounts[0], rowCounts[1]) : 0) : rowCounts[task];
                QCOMPARE(calls[i].load(), static_cast<std::int64_t>(i % 32) * segmentRows < rows ? 1 : 0);
            }
        }
    }

    void productsMatchFloat64_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("n");
        // Outputs and chunk rows short of the float panels' 16 and blocks'
        // 6, and past them with a partial last one.
        for (const auto &[name, format] : {std::pair{"f32", WeightFormat::f32}, std::pair{"f16", WeightFormat::f16},
                                           std::pair{"bf16", WeightFormat::bf16}})
            for (const int cols : {5, 37, 64, 101})
                for (const auto &[rows, n] : {std::pair{7, 3}, std::pair{37, 13}})
                    QTest::newRow(qPrintable(
                        QStringLiteral("%1, %2 inputs, %3 outputs, %4 rows").arg(QLatin1String(name)).arg(cols).arg(rows).arg(n)))
                        << static_cast<int>(format) << cols << rows << n;
    }

    void productsMatchFloat64()
    {
        QFETCH(int, format);
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(int, n);
        std::mt19937 random(static_cast<unsigned>(cols * 10 + format));
        std::normal_distribution<float> normal;
        std::vector<float> stored(static_cast<std::size_t>(rows * cols));
        std::vector<float> f32(stored.size());
        std::vector<std::uint16_t> halves(stored.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const float value = normal(random);
            if (format == static_cast<int>(WeightFormat::f16)) {
                halves[i] = halfBits(value);
                stored[i] = halfToFloat(halves[i]);
            } else if (format == static_cast<int>(WeightFormat::bf16)) {
                halves[i] = bfloatBits(value);
                stored[i] = bfloatToFloat(halves[i]);
            } else {
                f32[i] = stored[i] = value;
            }
        }
        std::vector<float> x(static_cast<std::size_t>(n * cols));
        for (float &value : x)
            value = normal(random);
        ThreadPool pool(3);
        for (const KernelChoice choice : {KernelChoice::best, KernelChoice::portable}) {
            const Kernels kernels(choice);
            LinearWeight weight;
            weight.format = static_cast<WeightFormat>(format);
            weight.rows = rows;
            weight.cols = cols;
            weight.data = weight.format == WeightFormat::f32 ? static_cast<const void *>(f32.data()) : halves.data();
            kernels.prepare(weight, pool);
            // The float panels where the processor runs them (as the model loads its weights).
            QCOMPARE(weight.hasFloatPanels(), choice == KernelChoice::best && weight.format == WeightFormat::f32
                                                  && Kernels::supports(KernelChoice::avx2));
            std::vector<float> single(static_cast<std::size_t>(rows)), batch(static_cast<std::size_t>(n * rows));
            // Added to what the outputs hold, as the residual projections do.
            std::vector<float> added(static_cast<std::size_t>(n * rows));
            for (std::size_t i = 0; i < added.size(); ++i)
                added[i] = static_cast<float>(i % 5) - 2.0f;
            const std::vector<float> before = added;
            kernels.matvec(weight, x.data(), single.data(), pool);
            kernels.matmul(weight, x.data(), n, batch.data(), pool);
            kernels.matmul(weight, x.data(), n, added.data(), pool, true);
            for (int t = 0; t < n; ++t)
                for (int r = 0; r < rows; ++r) {
                    double expected = 0;
                    for (int i = 0; i < cols; ++i)
                        expected += double{stored[static_cast<std::size_t>(r * cols + i)]} * x[static_cast<std::size_t>(t * cols + i)];
                    const auto at = static_cast<std::size_t>(t * rows + r);
                    QVERIFY(std::abs(batch[at] - expected) < 1e-4);
                    QVERIFY(std::abs(added[at] - (before[at] + expected)) < 1e-4);
                    if (t == 0)
                        QVERIFY(std::abs(single[static_cast<std::size_t>(r)] - expected) < 1e-4);
                }
            // The plain dot product and axpy of the attention loops, over the same tails.
            const float dot = kernels.dot(stored.data(), x.data(), cols);
            double expectedDot = 0;
            for (int i = 0; i < cols; ++i)
                expectedDot += double{stored[static_cast<std::size_t>(i)]} * x[static_cast<std::size_t>(i)];
            QVERIFY(std::abs(dot - expectedDot) < 1e-4);
            std::vector<float> y(x.begin(), x.begin() + cols);
            kernels.axpy(0.5f, stored.data(), y.data(), cols);
            for (int i = 0; i < cols; ++i)
                QCOMPARE(y[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)] + 0.5f * stored[static_cast<std::size_t>(i)]);
            // The attention's weighted sum of value rows: the rows' first
            // cols − 1 entries (a head narrower than the row), added to what
            // the output holds.
            std::vector<float> sums(x.begin(), x.begin() + cols);
            kernels.weightedSum(x.data() + cols, rows, stored.data(), cols, sums.data(), cols - 1);
            for (int d = 0; d < cols; ++d) {
                double expected = x[static_cast<std::size_t>(d)];
                for (int r = 0; r < rows && d < cols - 1; ++r)
                    expected += double{x[static_cast<std::size_t>(cols + r)]} * stored[static_cast<std::size_t>(r * cols + d)];
                QVERIFY2(std::abs(sums[static_cast<std::size_t>(d)] - expected) < 1e-4, qPrintable(QString::number(d)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(KernelsTest)
#include "KernelsTest.moc"
