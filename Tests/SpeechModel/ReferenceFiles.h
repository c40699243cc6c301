#pragma once

// What the speech model tests read of the reference generator's output and
// of the speech they give it, and how they compare frames.

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace Tessaline::Testing {

// A raw little-endian float32 file (the generator's .f32 outputs).
inline std::vector<float> readFloats(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> values(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

// 16-bit mono PCM after the "data" chunk's header (as flite and sox write it).
inline std::vector<float> readWave(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const qsizetype data = bytes.indexOf("data");
    std::vector<float> samples;
    for (qsizetype i = data + 8; i + 1 < bytes.size(); i += 2) {
        const auto value = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
        samples.push_back(static_cast<float>(value) / 32768.0f);
    }
    return samples;
}

// The largest of each row's |a − b| / max(|b|, 1) over rows of `width`.
inline double worstRowError(std::span<const float> a, std::span<const float> b, std::int64_t width)
{
    if (a.size() != b.size() || width <= 0 || a.empty())
        return INFINITY;
    double worst = 0.0;
    for (std::size_t row = 0; row * static_cast<std::size_t>(width) < a.size(); ++row) {
        double difference = 0.0, norm = 0.0;
        for (std::int64_t i = 0; i < width; ++i) {
            const auto at = row * static_cast<std::size_t>(width) + static_cast<std::size_t>(i);
            difference += (double(a[at]) - double(b[at])) * (double(a[at]) - double(b[at]));
            norm += double(b[at]) * double(b[at]);
        }
        worst = std::max(worst, std::sqrt(difference) / std::max(std::sqrt(norm), 1.0));
    }
    return worst;
}

// Runs a program to its end; false (with what it said) when it fails.
inline bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(QLatin1Char(' ')) << "failed:" << process.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace Tessaline::Testing
