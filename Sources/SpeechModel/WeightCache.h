#pragma once

#include "LanguageModel/Kernels.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Tessaline::LanguageModel {
class ThreadPool;
}

namespace Tessaline::SpeechModel {

// How the large weight matrices are kept: as stored (f32), or quantised to
// 8 bits per output channel (symmetric, one scale per row) and repacked for
// the integer kernels.
enum class WeightPrecision { f32, int8 };

// A speech model's weights in the form the runtime reads them, written once
// from a checkpoint and mapped read-only afterwards, so that the weights at
// rest are the file's clean pages rather than the process's own memory.
// Layout: the entries' bytes, each at a 64-byte boundary; a JSON table of
// them; and a trailer (the table's offset and length, then the magic).
// Entries are float arrays, linear layers (f32 rows, or the integer
// kernels' tiles with their scales and offsets) and blobs (the
// configuration and the tokenizer). `identity` is what the cache was made
// from (the checkpoint's size and time, the format); a cache whose identity
// differs is stale.
class WeightCache
{
public:
    class Writer
    {
    public:
        explicit Writer(const QString &path);
        [[nodiscard]] bool open();
        void addFloats(const std::string &name, std::span<const std::int64_t> shape, std::span<const float> values);
        // A [rows][cols] matrix, kept as `precision` says (8-bit only where
        // the integer kernels can take the shape; f32 otherwise).
        void addLinear(const std::string &name, std::int64_t rows, std::int64_t cols, std::span<const float> values,
                       WeightPrecision precision, const LanguageModel::Kernels &kernels, LanguageModel::ThreadPool &pool);
        void addBlob(const std::string &name, const QByteArray &bytes);
        // Writes the table and commits the file (atomically: until then the
        // old cache, if any, stays as it was).
        [[nodiscard]] std::expected<void, QString> commit(const QJsonObject &identity);

    private:
        qint64 place(const void *data, std::size_t bytes);

        QSaveFile m_file;
        QJsonObject m_entries;
        qint64 m_offset = 0;
        bool m_failed = false;
    };

    static std::expected<std::unique_ptr<WeightCache>, QString> open(const QString &path);
    ~WeightCache();
    WeightCache(const WeightCache &) = delete;
    WeightCache &operator=(const WeightCache &) = delete;

    [[nodiscard]] const QJsonObject &identity() const { return m_identity; }
    [[nodiscard]] bool has(const std::string &name) const;
    // Empty when the entry is missing or not of that kind and shape.
    [[nodiscard]] std::span<const float> floats(const std::string &name, std::span<const std::int64_t> shape) const;
    [[nodiscard]] QByteArray blob(const std::string &name) const;
    // A linear layer's weight reading the mapped bytes; f32 rows are
    // repacked into float panels by the kernels (owned memory), tiles are
    // read in place.
    [[nodiscard]] std::expected<LanguageModel::LinearWeight, QString>
    linear(const std::string &name, std::int64_t rows, std::int64_t cols, const LanguageModel::Kernels &kernels,
           LanguageModel::ThreadPool &pool) const;
    [[nodiscard]] std::size_t mappedBytes() const { return m_length; }

private:
    WeightCache() = default;
    [[nodiscard]] std::span<const std::byte> range(const QJsonValue &value) const;

    void *m_mapping = nullptr;
    std::size_t m_length = 0;
    QJsonObject m_identity;
    QJsonObject m_entries;
};

} // namespace Tessaline::SpeechModel
