#pragma once

#include "LanguageModel/ModelError.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

namespace Tessaline::LanguageModel {

// The element types a safetensors file may hold that this stack reads.
enum class DType { f32, f16, bf16, u32, i8, u8 };

[[nodiscard]] std::size_t dtypeSize(DType type);
[[nodiscard]] QString dtypeName(DType type);

// One tensor inside a mapped file. `data` points into the mapping and stays
// valid while the file object lives; it is not necessarily aligned.
struct TensorView
{
    QString name;
    DType dtype = DType::f32;
    std::vector<std::int64_t> shape;
    const std::byte *data = nullptr;
    std::size_t byteLength = 0;

    [[nodiscard]] std::int64_t elementCount() const;
    // Drops the mapped pages that hold only this tensor's bytes from the
    // process's memory, once a copy in another form replaces them: the
    // mapping stays, and a later read fetches them from the file again.
    void releasePages() const;
};

// A safetensors file, mapped read-only: an 8-byte little-endian header
// length, a JSON header naming each tensor's dtype, shape and byte range
// relative to the data that follows, and the data. Everything in the header
// is checked against the file before any tensor is handed out: a range that
// leaves the data, a shape that does not match its byte length, overlapping
// tensors or an unknown dtype make `open` fail with a sentence saying so.
class SafeTensorsFile
{
public:
    // The format's own ceiling for the header; a longer one is not read.
    static constexpr std::uint64_t maximumHeaderLength = 100u * 1024u * 1024u;

    // Only a regular file is opened (a link only to a file of the same
    // folder): a device, a FIFO or a folder in its place is refused
    // without waiting on it.
    static std::expected<std::unique_ptr<SafeTensorsFile>, ModelError>
    open(const QString &path, std::uint64_t maximumHeader = maximumHeaderLength);

    SafeTensorsFile(const SafeTensorsFile &) = delete;
    SafeTensorsFile &operator=(const SafeTensorsFile &) = delete;
    ~SafeTensorsFile();

    [[nodiscard]] const TensorView *find(const QString &name) const;
    [[nodiscard]] const std::vector<TensorView> &tensors() const { return m_tensors; }
    // The free-form "__metadata__" object, empty when the file has none.
    [[nodiscard]] const QJsonObject &metadata() const { return m_metadata; }
    [[nodiscard]] const QString &path() const { return m_path; }

private:
    SafeTensorsFile() = default;

    QString m_path;
    void *m_mapping = nullptr;
    std::size_t m_mappingLength = 0;
    std::vector<TensorView> m_tensors;
    QHash<QString, std::size_t> m_index;
    QJsonObject m_metadata;
};

} // namespace Tessaline::LanguageModel
