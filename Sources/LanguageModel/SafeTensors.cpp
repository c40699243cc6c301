#include "LanguageModel/SafeTensors.h"

#include "FileAccess/BoundedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessaline::LanguageModel {

namespace {

// Integers in a JSON header arrive as doubles; beyond this they are not exact.
constexpr double largestExactInteger = 9007199254740992.0;

std::optional<DType> dtypeFromName(const QString &name)
{
    static const QHash<QString, DType> names{
        {QStringLiteral("F32"), DType::f32}, {QStringLiteral("F16"), DType::f16},
        {QStringLiteral("BF16"), DType::bf16}, {QStringLiteral("U32"), DType::u32},
        {QStringLiteral("I8"), DType::i8}, {QStringLiteral("U8"), DType::u8},
    };
    const auto found = names.constFind(name);
    if (found == names.constEnd())
        return std::nullopt;
    return *found;
}

bool exactUnsigned(const QJsonValue &value, std::uint64_t &into)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!(number >= 0.0) || number > largestExactInteger || std::floor(number) != number)
        return false;
    into = static_cast<std::uint64_t>(number);
    return true;
}

} // namespace

std::size_t dtypeSize(DType type)
{
    switch (type) {
    case DType::f32:
    case DType::u32:
        return 4;
    case DType::f16:
    case DType::bf16:
        return 2;
    case DType::i8:
    case DType::u8:
        return 1;
    }
    return 1;
}

QString dtypeName(DType type)
{
    switch (type) {
    case DType::f32: return QStringLiteral("F32");
    case DType::f16: return QStringLiteral("F16");
    case DType::bf16: return QStringLiteral("BF16");
    case DType::u32: return QStringLiteral("U32");
    case DType::i8: return QStringLiteral("I8");
    case DType::u8: return QStringLiteral("U8");
    }
    return {};
}

std::int64_t TensorView::elementCount() const
{
    std::int64_t count = 1;
    for (const std::int64_t extent : shape)
        count *= extent;
    return count;
}

void TensorView::releasePages() const
{
    static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Only whole pages: the ones at either end may hold a neighbour's bytes.
    const std::uintptr_t first = (start + pageSize - 1) / pageSize * pageSize;
    const std::uintptr_t last = (start + byteLength) / pageSize * pageSize;
    if (data && last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
}

std::expected<std::unique_ptr<SafeTensorsFile>, ModelError> SafeTensorsFile::open(const QString &path,
                                                                                    std::uint64_t maximumHeader)
{
    const QString name = QFileInfo(path).fileName();
    const auto malformed = [&](const QString &what) {
        return std::unexpected(ModelError{ModelErrorKind::malformedTensors,
                                          QStringLiteral("The weights file “%1” is malformed: %2.").arg(name, what)});
    };

    auto file = openBoundedFile(path, FileBounds{std::numeric_limits<qint64>::max(), FileLinks::insideFolder, {}});
    if (!file) {
        using Failure = FileReadError::Failure;
        switch (file.error().failure) {
        case Failure::missing:
            return std::unexpected(ModelError{ModelErrorKind::missingFile,
                                              QStringLiteral("The weights file “%1” does not exist.").arg(name)});
        case Failure::notAFile:
            return std::unexpected(ModelError{ModelErrorKind::unreadableFile,
                                              QStringLiteral("The weights file “%1” is not a regular file: it is %2.")
                                                  .arg(name, file.error().detail)});
        case Failure::outsideFolder:
            return std::unexpected(ModelError{ModelErrorKind::unreadableFile,
                                              QStringLiteral("The weights file “%1” lies outside the model directory.").arg(name)});
        case Failure::tooLarge:
        case Failure::unreadable:
            break;
        }
        return std::unexpected(ModelError{ModelErrorKind::unreadableFile,
                                          QStringLiteral("The weights file “%1” cannot be opened.").arg(name)});
    }
    const auto fileSize = static_cast<std::uint64_t>(file->size);
    if (fileSize < 8)
        return malformed(QStringLiteral("it is shorter than the 8-byte header length"));

    void *mapping = ::mmap(nullptr, fileSize, PROT_READ, MAP_PRIVATE, file->fd, 0);
    if (mapping == MAP_FAILED)
        return std::unexpected(ModelError{ModelErrorKind::unreadableFile,
                                          QStringLiteral("The weights file “%1” cannot be mapped into memory.").arg(name)});
    std::unique_ptr<SafeTensorsFile> result(new SafeTensorsFile);
    result->m_path = path;
    result->m_mapping = mapping;
    result->m_mappingLength = fileSize;
    const auto *bytes = static_cast<const std::byte *>(mapping);

    std::uint64_t headerLength = 0;
    for (int i = 7; i >= 0; --i)
        headerLength = (headerLength << 8) | std::to_integer<std::uint64_t>(bytes[i]);
    if (headerLength > fileSize - 8)
        return malformed(QStringLiteral("its header length (%1 bytes) runs past the end of the file (%2 bytes)")
                             .arg(headerLength).arg(fileSize));
    if (headerLength > maximumHeader)
        return malformed(QStringLiteral("its header is larger than %1 bytes").arg(maximumHeader));

    QJsonParseError parseError{};
    const QJsonDocument header = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(bytes + 8), static_cast<qsizetype>(headerLength)),
        &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return malformed(QStringLiteral("its header is not valid JSON (%1 at byte %2)")
                             .arg(parseError.errorString()).arg(parseError.offset));
    if (!header.isObject())
        return malformed(QStringLiteral("its header is not a JSON object"));

    const std::byte *data = bytes + 8 + headerLength;
    const std::uint64_t dataLength = fileSize - 8 - headerLength;
    const QJsonObject entries = header.object();
    for (auto entry = entries.constBegin(); entry != entries.constEnd(); ++entry) {
        const QString tensorName = entry.key();
        if (tensorName == QLatin1String("__metadata__")) {
            if (!entry->isObject())
                return malformed(QStringLiteral("its “__metadata__” is not an object"));
            result->m_metadata = entry->toObject();
            continue;
        }
        if (!entry->isObject())
            return malformed(QStringLiteral("the entry of tensor “%1” is not an object").arg(tensorName));
        const QJsonObject fields = entry->toObject();

        const QJsonValue dtypeValue = fields.value(QLatin1String("dtype"));
        const auto dtype = dtypeFromName(dtypeValue.toString());
        if (!dtypeValue.isString() || !dtype)
            return malformed(QStringLiteral("tensor “%1” has the unsupported dtype “%2”")
                                 .arg(tensorName, dtypeValue.toVariant().toString()));

        const QJsonValue shapeValue = fields.value(QLatin1String("shape"));
        if (!shapeValue.isArray())
            return malformed(QStringLiteral("tensor “%1” has no shape list").arg(tensorName));
        TensorView view;
        view.name = tensorName;
        view.dtype = *dtype;
        std::uint64_t elements = 1;
        bool overflow = false;
        for (const QJsonValue extentValue : shapeValue.toArray()) {
            std::uint64_t extent = 0;
            if (!exactUnsigned(extentValue, extent))
                return malformed(QStringLiteral("tensor “%1” has a shape entry that is not a non-negative integer")
                                     .arg(tensorName));
            view.shape.push_back(static_cast<std::int64_t>(extent));
            overflow = overflow || __builtin_mul_overflow(elements, extent, &elements);
        }
        std::uint64_t expectedBytes = 0;
        overflow = overflow || __builtin_mul_overflow(elements, dtypeSize(*dtype), &expectedBytes);

        const QJsonValue offsetsValue = fields.value(QLatin1String("data_offsets"));
        const QJsonArray offsets = offsetsValue.toArray();
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        if (!offsetsValue.isArray() || offsets.size() != 2 || !exactUnsigned(offsets.at(0), begin)
            || !exactUnsigned(offsets.at(1), end) || begin > end)
            return malformed(QStringLiteral("tensor “%1” has no valid pair of data offsets").arg(tensorName));
        if (end > dataLength)
            return malformed(QStringLiteral("tensor “%1” ends at byte %2 of a data section of %3 bytes")
                                 .arg(tensorName).arg(end).arg(dataLength));
        if (overflow || expectedBytes != end - begin)
            return malformed(QStringLiteral("tensor “%1” has %2 bytes but its shape and dtype need %3")
                                 .arg(tensorName).arg(end - begin)
                                 .arg(overflow ? QStringLiteral("more than can be addressed") : QString::number(expectedBytes)));
        view.data = data + begin;
        view.byteLength = static_cast<std::size_t>(end - begin);
        result->m_tensors.push_back(std::move(view));
    }

    // Tensors may share no byte: each must start at or after the end of the one before.
    std::vector<const TensorView *> byStart;
    for (const TensorView &view : result->m_tensors)
        if (view.byteLength > 0)
            byStart.push_back(&view);
    std::sort(byStart.begin(), byStart.end(), [](const TensorView *a, const TensorView *b) { return a->data < b->data; });
    for (std::size_t i = 1; i < byStart.size(); ++i)
        if (byStart[i]->data < byStart[i - 1]->data + byStart[i - 1]->byteLength)
            return malformed(QStringLiteral("tensors “%1” and “%2” overlap").arg(byStart[i - 1]->name, byStart[i]->name));

    for (std::size_t i = 0; i < result->m_tensors.size(); ++i)
        result->m_index.insert(result->m_tensors[i].name, i);
    ::madvise(mapping, fileSize, MADV_WILLNEED);
    return result;
}

SafeTensorsFile::~SafeTensorsFile()
{
    if (m_mapping)
        ::munmap(m_mapping, m_mappingLength);
}

const TensorView *SafeTensorsFile::find(const QString &name) const
{
    const auto found = m_index.constFind(name);
    return found == m_index.constEnd() ? nullptr : &m_tensors[*found];
}

} // namespace Tessaline::LanguageModel
