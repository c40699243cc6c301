#include "SpeechModel/WeightCache.h"

#include "LanguageModel/ThreadPool.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tessaline::SpeechModel {

using LanguageModel::LinearWeight;
using LanguageModel::WeightFormat;

namespace {

constexpr char magic[8] = {'T', 'S', 'L', 'S', 'P', 'W', 'C', '1'};
constexpr std::size_t alignment = 64;
constexpr std::size_t trailerSize = 24;
// The table of a cache is small (some hundred entries); a larger one is not ours.
constexpr std::uint64_t maximumTable = 16u * 1024u * 1024u;

QJsonArray rangeValue(qint64 offset, std::size_t bytes)
{
    return QJsonArray{offset, static_cast<qint64>(bytes)};
}

QJsonArray shapeValue(std::span<const std::int64_t> shape)
{
    QJsonArray array;
    for (const auto dimension : shape)
        array.append(static_cast<qint64>(dimension));
    return array;
}

} // namespace

WeightCache::Writer::Writer(const QString &path) : m_file(path)
{
}

bool WeightCache::Writer::open()
{
    m_failed = !m_file.open(QIODevice::WriteOnly);
    if (!m_failed)
        m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return !m_failed;
}

qint64 WeightCache::Writer::place(const void *data, std::size_t bytes)
{
    static const char zeros[alignment] = {};
    const auto pad = static_cast<qint64>((alignment - static_cast<std::size_t>(m_offset) % alignment) % alignment);
    if (pad && m_file.write(zeros, pad) != pad)
        m_failed = true;
    m_offset += pad;
    const qint64 at = m_offset;
    if (bytes && m_file.write(static_cast<const char *>(data), static_cast<qint64>(bytes)) != static_cast<qint64>(bytes))
        m_failed = true;
    m_offset += static_cast<qint64>(bytes);
    return at;
}

void WeightCache::Writer::addFloats(const std::string &name, std::span<const std::int64_t> shape, std::span<const float> values)
{
    const qint64 at = place(values.data(), values.size_bytes());
    m_entries.insert(QString::fromStdString(name),
                     QJsonObject{{QStringLiteral("type"), QStringLiteral("floats")},
                                 {QStringLiteral("shape"), shapeValue(shape)},
                                 {QStringLiteral("data"), rangeValue(at, values.size_bytes())}});
}

void WeightCache::Writer::addBlob(const std::string &name, const QByteArray &bytes)
{
    const qint64 at = place(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    m_entries.insert(QString::fromStdString(name),
                     QJsonObject{{QStringLiteral("type"), QStringLiteral("blob")},
                                 {QStringLiteral("data"), rangeValue(at, static_cast<std::size_t>(bytes.size()))}});
}

void WeightCache::Writer::addLinear(const std::string &name, std::int64_t rows, std::int64_t cols, std::span<const float> values,
                                    WeightPrecision precision, const LanguageModel::Kernels &kernels,
                                    LanguageModel::ThreadPool &pool)
{
    QJsonObject entry{{QStringLiteral("type"), QStringLiteral("linear")},
                      {QStringLiteral("rows"), static_cast<qint64>(rows)},
                      {QStringLiteral("cols"), static_cast<qint64>(cols)}};
    LinearWeight weight;
    weight.rows = rows;
    weight.cols = cols;
    bool quantised = precision == WeightPrecision::int8 && cols % 32 == 0;
    std::vector<std::uint32_t> words;
    std::vector<float> scales, offsets;
    if (quantised) {
        // Symmetric 8 bits per row: q = round(w / s) in [−127, 127] with
        // s = max |w| / 127, stored as q + 128 with the offset −128 s, the
        // affine form the integer kernels read.
        words.assign(static_cast<std::size_t>(rows * cols / 4), 0u);
        scales.resize(static_cast<std::size_t>(rows));
        offsets.resize(static_cast<std::size_t>(rows));
        for (std::int64_t r = 0; r < rows; ++r) {
            const float *row = values.data() + r * cols;
            float largest = 0.0f;
            for (std::int64_t c = 0; c < cols; ++c)
                largest = std::max(largest, std::fabs(row[c]));
            const float scale = largest > 0.0f ? largest / 127.0f : 1.0f;
            scales[static_cast<std::size_t>(r)] = scale;
            offsets[static_cast<std::size_t>(r)] = -128.0f * scale;
            for (std::int64_t c = 0; c < cols; ++c) {
                const float q = std::clamp(std::nearbyint(row[c] / scale), -127.0f, 127.0f);
                const auto stored = static_cast<std::uint32_t>(static_cast<int>(q) + 128);
                words[static_cast<std::size_t>((r * cols + c) / 4)] |= stored << (8 * ((r * cols + c) % 4));
            }
        }
        weight.format = WeightFormat::quantized;
        weight.bits = 8;
        weight.groupSize = static_cast<int>(cols);
        weight.data = words.data();
        weight.scales = scales.data();
        weight.biases = offsets.data();
        kernels.prepare(weight, pool);
        quantised = weight.isPacked();
    }
    if (quantised) {
        entry.insert(QStringLiteral("format"), QStringLiteral("q8"));
        entry.insert(QStringLiteral("bfloat"), weight.bfloatScales);
        entry.insert(QStringLiteral("packed"), rangeValue(place(weight.packed.data(), weight.packed.size()), weight.packed.size()));
        if (weight.bfloatScales) {
            const auto bytes = weight.packedScalesBF16.size() * sizeof(std::uint16_t);
            entry.insert(QStringLiteral("scales"), rangeValue(place(weight.packedScalesBF16.data(), bytes), bytes));
            entry.insert(QStringLiteral("offsets"), rangeValue(place(weight.packedBiasesBF16.data(), bytes), bytes));
        } else {
            const auto bytes = weight.packedScales.size() * sizeof(float);
            entry.insert(QStringLiteral("scales"), rangeValue(place(weight.packedScales.data(), bytes), bytes));
            entry.insert(QStringLiteral("offsets"), rangeValue(place(weight.packedBiases.data(), bytes), bytes));
        }
    } else {
        entry.insert(QStringLiteral("format"), QStringLiteral("f32"));
        entry.insert(QStringLiteral("data"), rangeValue(place(values.data(), values.size_bytes()), values.size_bytes()));
    }
    m_entries.insert(QString::fromStdString(name), entry);
}

std::expected<void, QString> WeightCache::Writer::commit(const QJsonObject &identity)
{
    const QByteArray table = QJsonDocument(QJsonObject{{QStringLiteral("identity"), identity},
                                                       {QStringLiteral("entries"), m_entries}})
                                 .toJson(QJsonDocument::Compact);
    const qint64 at = place(table.constData(), static_cast<std::size_t>(table.size()));
    char trailer[trailerSize];
    qToLittleEndian<quint64>(static_cast<quint64>(at), trailer);
    qToLittleEndian<quint64>(static_cast<quint64>(table.size()), trailer + 8);
    std::memcpy(trailer + 16, magic, sizeof magic);
    if (m_file.write(trailer, trailerSize) != static_cast<qint64>(trailerSize))
        m_failed = true;
    if (m_failed) {
        const QString reason = m_file.errorString();
        m_file.cancelWriting();
        return std::unexpected(reason);
    }
    if (!m_file.commit())
        return std::unexpected(m_file.errorString());
    return {};
}

std::expected<std::unique_ptr<WeightCache>, QString> WeightCache::open(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int descriptor = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0)
        return std::unexpected(QStringLiteral("no cache"));
    struct stat status{};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < static_cast<off_t>(trailerSize)) {
        ::close(descriptor);
        return std::unexpected(QStringLiteral("not a cache file"));
    }
    const auto length = static_cast<std::size_t>(status.st_size);
    void *mapping = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, descriptor, 0);
    ::close(descriptor);
    if (mapping == MAP_FAILED)
        return std::unexpected(QStringLiteral("the cache could not be mapped"));
    std::unique_ptr<WeightCache> cache(new WeightCache);
    cache->m_mapping = mapping;
    cache->m_length = length;
    const auto *bytes = static_cast<const char *>(mapping);
    const char *trailer = bytes + length - trailerSize;
    if (std::memcmp(trailer + 16, magic, sizeof magic) != 0)
        return std::unexpected(QStringLiteral("not a cache file"));
    const auto tableAt = qFromLittleEndian<quint64>(trailer);
    const auto tableLength = qFromLittleEndian<quint64>(trailer + 8);
    if (tableLength > maximumTable || tableAt > length - trailerSize || tableLength > length - trailerSize - tableAt)
        return std::unexpected(QStringLiteral("the cache's table is out of bounds"));
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(QByteArray::fromRawData(bytes + tableAt, static_cast<qsizetype>(tableLength)), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(QStringLiteral("the cache's table does not parse"));
    cache->m_identity = document.object().value(QStringLiteral("identity")).toObject();
    cache->m_entries = document.object().value(QStringLiteral("entries")).toObject();
    return cache;
}

WeightCache::~WeightCache()
{
    if (m_mapping)
        ::munmap(m_mapping, m_length);
}

bool WeightCache::has(const std::string &name) const
{
    return m_entries.contains(QString::fromStdString(name));
}

std::span<const std::byte> WeightCache::range(const QJsonValue &value) const
{
    const QJsonArray pair = value.toArray();
    if (pair.size() != 2)
        return {};
    const qint64 offset = pair.at(0).toInteger(-1);
    const qint64 bytes = pair.at(1).toInteger(-1);
    if (offset < 0 || bytes < 0 || static_cast<std::uint64_t>(offset) % alignment != 0
        || static_cast<std::uint64_t>(offset) > m_length || static_cast<std::uint64_t>(bytes) > m_length - static_cast<std::uint64_t>(offset))
        return {};
    return {static_cast<const std::byte *>(m_mapping) + offset, static_cast<std::size_t>(bytes)};
}

std::span<const float> WeightCache::floats(const std::string &name, std::span<const std::int64_t> shape) const
{
    const QJsonObject entry = m_entries.value(QString::fromStdString(name)).toObject();
    if (entry.value(QStringLiteral("type")).toString() != QLatin1String("floats"))
        return {};
    const QJsonArray stored = entry.value(QStringLiteral("shape")).toArray();
    if (stored.size() != static_cast<qsizetype>(shape.size()))
        return {};
    std::size_t count = 1;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (stored.at(static_cast<qsizetype>(i)).toInteger(-1) != shape[i])
            return {};
        count *= static_cast<std::size_t>(shape[i]);
    }
    const auto bytes = range(entry.value(QStringLiteral("data")));
    if (bytes.size() != count * sizeof(float) || (count > 0 && bytes.empty()))
        return {};
    return {reinterpret_cast<const float *>(bytes.data()), count};
}

QByteArray WeightCache::blob(const std::string &name) const
{
    const QJsonObject entry = m_entries.value(QString::fromStdString(name)).toObject();
    if (entry.value(QStringLiteral("type")).toString() != QLatin1String("blob"))
        return {};
    const auto bytes = range(entry.value(QStringLiteral("data")));
    return {reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

std::expected<LinearWeight, QString> WeightCache::linear(const std::string &name, std::int64_t rows, std::int64_t cols,
                                                         const LanguageModel::Kernels &kernels,
                                                         LanguageModel::ThreadPool &pool) const
{
    const QJsonObject entry = m_entries.value(QString::fromStdString(name)).toObject();
    const QString missing = QStringLiteral("the cache has no layer %1 of %2 × %3").arg(QString::fromStdString(name)).arg(rows).arg(cols);
    if (entry.value(QStringLiteral("type")).toString() != QLatin1String("linear")
        || entry.value(QStringLiteral("rows")).toInteger() != rows || entry.value(QStringLiteral("cols")).toInteger() != cols)
        return std::unexpected(missing);
    LinearWeight weight;
    weight.rows = rows;
    weight.cols = cols;
    if (entry.value(QStringLiteral("format")).toString() == QLatin1String("q8")) {
        weight.format = WeightFormat::quantized;
        weight.bits = 8;
        weight.groupSize = static_cast<int>(cols);
        weight.bfloatScales = entry.value(QStringLiteral("bfloat")).toBool();
        const auto packed = range(entry.value(QStringLiteral("packed")));
        const auto scales = range(entry.value(QStringLiteral("scales")));
        const auto offsets = range(entry.value(QStringLiteral("offsets")));
        const std::int64_t tiles = (rows + 7) / 8;
        const auto packedBytes = static_cast<std::size_t>(tiles * (cols / 32) * 256);
        const auto scaleCount = static_cast<std::size_t>(tiles * 8);
        const std::size_t scaleBytes = scaleCount * (weight.bfloatScales ? sizeof(std::uint16_t) : sizeof(float));
        if (packed.size() != packedBytes || scales.size() != scaleBytes || offsets.size() != scaleBytes)
            return std::unexpected(missing);
        weight.packed.lend(reinterpret_cast<const std::uint8_t *>(packed.data()), packed.size());
        if (weight.bfloatScales) {
            weight.packedScalesBF16.lend(reinterpret_cast<const std::uint16_t *>(scales.data()), scaleCount);
            weight.packedBiasesBF16.lend(reinterpret_cast<const std::uint16_t *>(offsets.data()), scaleCount);
        } else {
            weight.packedScales.lend(reinterpret_cast<const float *>(scales.data()), scaleCount);
            weight.packedBiases.lend(reinterpret_cast<const float *>(offsets.data()), scaleCount);
        }
        return weight;
    }
    const auto data = range(entry.value(QStringLiteral("data")));
    if (data.size() != static_cast<std::size_t>(rows * cols) * sizeof(float))
        return std::unexpected(missing);
    weight.format = WeightFormat::f32;
    weight.data = data.data();
    kernels.prepare(weight, pool);
    return weight;
}

} // namespace Tessaline::SpeechModel
