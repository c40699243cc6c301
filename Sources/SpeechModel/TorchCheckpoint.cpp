#include "SpeechModel/TorchCheckpoint.h"

#include <QStringList>

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

namespace Tessaline::SpeechModel {

namespace {

std::unexpected<SpeechModelError> damaged(const QString &what)
{
    return std::unexpected(SpeechModelError{SpeechModelErrorKind::malformedWeights,
                                            QStringLiteral("The voice model’s weights are damaged: %1.").arg(what)});
}

// A name from the checkpoint as a sentence shows it: printable, and short.
QString shown(std::string_view text)
{
    QString out;
    for (const QChar c : QString::fromUtf8(text.data(), qsizetype(text.size()))) {
        if (out.size() >= 80) {
            out += QChar(0x2026);
            break;
        }
        out += c.isPrint() ? c : QChar(0xFFFD);
    }
    return out;
}

std::uint64_t little(const std::byte *at, int length)
{
    std::uint64_t value = 0;
    for (int i = length - 1; i >= 0; --i)
        value = (value << 8) | std::to_integer<std::uint64_t>(at[i]);
    return value;
}

// ---------------------------------------------------------------------------
// The zip container.

struct ZipEntry
{
    std::string name;
    std::span<const std::byte> data;
    std::uint32_t crc = 0;
};

constexpr std::uint32_t endOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t directorySignature = 0x02014b50;
constexpr std::uint32_t localSignature = 0x04034b50;

std::expected<std::vector<ZipEntry>, SpeechModelError> readZip(std::span<const std::byte> zip,
                                                               const TorchCheckpointLimits &limits)
{
    const std::uint64_t size = zip.size();
    const std::byte *bytes = zip.data();
    const auto cut = [] { return damaged(QStringLiteral("they are cut short")); };
    if (size < 22)
        return damaged(QStringLiteral("they are not a PyTorch checkpoint"));

    // The end of the central directory: its 22 bytes and a comment of at
    // most 64 KiB, whose length must reach the end exactly.
    std::optional<std::uint64_t> end;
    const std::uint64_t lowest = size > 22 + 65535 ? size - 22 - 65535 : 0;
    for (std::uint64_t at = size - 22 + 1; at-- > lowest;) {
        if (little(bytes + at, 4) == endOfDirectorySignature && at + 22 + little(bytes + at + 20, 2) == size) {
            end = at;
            break;
        }
    }
    if (!end)
        return damaged(QStringLiteral("they are not a PyTorch checkpoint (or they are cut short)"));

    std::uint64_t disk = little(bytes + *end + 4, 2);
    std::uint64_t directoryDisk = little(bytes + *end + 6, 2);
    std::uint64_t count = little(bytes + *end + 10, 2);
    std::uint64_t directorySize = little(bytes + *end + 12, 4);
    std::uint64_t directoryOffset = little(bytes + *end + 16, 4);
    if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        if (*end < 20 || little(bytes + *end - 20, 4) != zip64LocatorSignature)
            return damaged(QStringLiteral("their zip64 directory is missing"));
        const std::uint64_t at = little(bytes + *end - 20 + 8, 8);
        if (at > size || size - at < 56 || little(bytes + at, 4) != zip64EndSignature)
            return damaged(QStringLiteral("their zip64 directory is missing"));
        disk = little(bytes + at + 16, 4);
        directoryDisk = little(bytes + at + 20, 4);
        count = little(bytes + at + 32, 8);
        directorySize = little(bytes + at + 40, 8);
        directoryOffset = little(bytes + at + 48, 8);
    }
    if (disk != 0 || directoryDisk != 0)
        return damaged(QStringLiteral("they are split over several files"));
    if (count > limits.maximumEntries)
        return damaged(QStringLiteral("they hold more than %1 entries").arg(limits.maximumEntries));
    if (directoryOffset > size || directorySize > size - directoryOffset)
        return cut();

    std::vector<ZipEntry> entries;
    entries.reserve(std::size_t(count));
    std::uint64_t at = directoryOffset;
    const std::uint64_t directoryEnd = directoryOffset + directorySize;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (directoryEnd - at < 46 || little(bytes + at, 4) != directorySignature)
            return damaged(QStringLiteral("their zip directory is broken"));
        const std::uint64_t flags = little(bytes + at + 8, 2);
        const std::uint64_t method = little(bytes + at + 10, 2);
        const auto crc = std::uint32_t(little(bytes + at + 16, 4));
        std::uint64_t compressedSize = little(bytes + at + 20, 4);
        std::uint64_t storedSize = little(bytes + at + 24, 4);
        const std::uint64_t nameLength = little(bytes + at + 28, 2);
        const std::uint64_t extraLength = little(bytes + at + 30, 2);
        const std::uint64_t commentLength = little(bytes + at + 32, 2);
        std::uint64_t startDisk = little(bytes + at + 34, 2);
        std::uint64_t localOffset = little(bytes + at + 42, 4);
        if (directoryEnd - at - 46 < nameLength + extraLength + commentLength)
            return damaged(QStringLiteral("their zip directory is broken"));
        std::string name(reinterpret_cast<const char *>(bytes + at + 46), std::size_t(nameLength));

        // Sizes and offsets too large for their 32-bit fields are in the
        // zip64 extra field, in this order, each only when its field says so.
        const std::byte *extra = bytes + at + 46 + nameLength;
        for (std::uint64_t e = 0; e + 4 <= extraLength;) {
            const std::uint64_t id = little(extra + e, 2);
            const std::uint64_t length = little(extra + e + 2, 2);
            if (e + 4 + length > extraLength)
                return damaged(QStringLiteral("their zip directory is broken"));
            if (id == 0x0001) {
                std::uint64_t field = e + 4;
                const auto take = [&](std::uint64_t &value, std::uint64_t sentinel, int width) {
                    if (value != sentinel)
                        return true;
                    if (field + width > e + 4 + length)
                        return false;
                    value = little(extra + field, width);
                    field += width;
                    return true;
                };
                if (!take(storedSize, 0xFFFFFFFF, 8) || !take(compressedSize, 0xFFFFFFFF, 8)
                    || !take(localOffset, 0xFFFFFFFF, 8) || !take(startDisk, 0xFFFF, 4))
                    return damaged(QStringLiteral("their zip directory is broken"));
            }
            e += 4 + length;
        }
        at += 46 + nameLength + extraLength + commentLength;

        if (flags & 0x1)
            return damaged(QStringLiteral("they are encrypted"));
        if (method != 0)
            return std::unexpected(SpeechModelError{
                SpeechModelErrorKind::malformedWeights,
                QStringLiteral("The voice model’s weights are compressed (“%1”), which a PyTorch checkpoint never is.")
                    .arg(shown(name))});
        if (startDisk != 0)
            return damaged(QStringLiteral("they are split over several files"));
        if (compressedSize != storedSize)
            return damaged(QStringLiteral("the entry “%1” has two sizes").arg(shown(name)));
        // The local header repeats the name; its extra field (PyTorch pads
        // it so that data is aligned) may differ from the directory's.
        if (localOffset > directoryOffset || directoryOffset - localOffset < 30
            || little(bytes + localOffset, 4) != localSignature)
            return damaged(QStringLiteral("the entry “%1” is not where the directory says").arg(shown(name)));
        const std::uint64_t localNameLength = little(bytes + localOffset + 26, 2);
        const std::uint64_t localExtraLength = little(bytes + localOffset + 28, 2);
        const std::uint64_t dataStart = localOffset + 30 + localNameLength + localExtraLength;
        if (dataStart > directoryOffset || storedSize > directoryOffset - dataStart)
            return cut();
        if (localNameLength != nameLength
            || std::memcmp(bytes + localOffset + 30, name.data(), std::size_t(nameLength)) != 0)
            return damaged(QStringLiteral("the entry “%1” is not where the directory says").arg(shown(name)));
        entries.push_back(ZipEntry{std::move(name), zip.subspan(std::size_t(dataStart), std::size_t(storedSize)), crc});
    }
    return entries;
}

// ---------------------------------------------------------------------------
// The pickle.

std::optional<TorchDType> storageType(std::string_view name)
{
    static const std::pair<std::string_view, TorchDType> types[] = {
        {"FloatStorage", TorchDType::f32}, {"DoubleStorage", TorchDType::f64},
        {"HalfStorage", TorchDType::f16},  {"BFloat16Storage", TorchDType::bf16},
        {"LongStorage", TorchDType::i64},  {"IntStorage", TorchDType::i32},
        {"ShortStorage", TorchDType::i16}, {"CharStorage", TorchDType::i8},
        {"ByteStorage", TorchDType::u8},   {"BoolStorage", TorchDType::boolean},
    };
    for (const auto &[storage, type] : types)
        if (storage == name)
            return type;
    return std::nullopt;
}

enum class Callable { orderedDict, rebuildTensorV2, rebuildTensor, storage };

struct Value
{
    enum class Kind : std::uint8_t { none, boolean, integer, floating, text, bytes, tuple, list, dict, global, storage, tensor };
    Kind kind = Kind::none;
    Callable callable = Callable::orderedDict;
    TorchDType dtype = TorchDType::f32;
    std::uint32_t depth = 0;
    // An integer or a boolean; the storage's or tensor's index.
    std::int64_t integer = 0;
    double floating = 0;
    std::string text;
    // A tuple's or list's items; a dict's keys and values, one after another.
    std::vector<std::uint32_t> items;
};

struct Storage
{
    std::string key;
    TorchDType dtype;
    std::int64_t elements;
    std::span<const std::byte> bytes;
};

class Unpickler
{
public:
    Unpickler(std::span<const std::byte> pickle, const std::unordered_map<std::string, const ZipEntry *> &storages,
              const TorchCheckpointLimits &limits)
        : m_pickle(pickle), m_storageEntries(storages), m_limits(limits)
    {
    }

    std::expected<std::vector<TorchTensor>, SpeechModelError> run()
    {
        while (!m_stopped) {
            if (!step())
                return std::unexpected(*m_error);
        }
        return named();
    }

private:
    using Kind = Value::Kind;

    std::span<const std::byte> m_pickle;
    std::size_t m_at = 0;
    const std::unordered_map<std::string, const ZipEntry *> &m_storageEntries;
    const TorchCheckpointLimits &m_limits;
    std::vector<Value> m_values;
    std::vector<std::uint32_t> m_stack;
    std::vector<std::size_t> m_marks;
    std::unordered_map<std::uint32_t, std::uint32_t> m_memo;
    std::vector<Storage> m_storages;
    std::unordered_map<std::string, std::size_t> m_storageIndex;
    std::vector<TorchTensor> m_tensors;
    std::uint32_t m_result = 0;
    bool m_stopped = false;
    std::optional<SpeechModelError> m_error;

    bool fail(std::unexpected<SpeechModelError> error)
    {
        m_error = std::move(error).error();
        return false;
    }
    bool fail(const QString &what) { return fail(damaged(what)); }
    bool refuse(const QString &message)
    {
        m_error = SpeechModelError{SpeechModelErrorKind::malformedWeights, message};
        return false;
    }
    bool tooComplex()
    {
        return refuse(QStringLiteral("The voice model’s weights are more complex than a set of tensors ever is; they were not read."));
    }

    // --- reading the bytes
    bool take(std::size_t length, const std::byte *&out)
    {
        if (m_pickle.size() - m_at < length)
            return fail(QStringLiteral("their pickle is cut short"));
        out = m_pickle.data() + m_at;
        m_at += length;
        return true;
    }
    bool number(int length, std::uint64_t &out)
    {
        const std::byte *at = nullptr;
        if (!take(std::size_t(length), at))
            return false;
        out = little(at, length);
        return true;
    }
    bool line(std::string &out)
    {
        const std::size_t limit = std::min<std::size_t>(m_pickle.size() - m_at, 256);
        for (std::size_t i = 0; i < limit; ++i) {
            if (m_pickle[m_at + i] == std::byte{'\n'}) {
                out.assign(reinterpret_cast<const char *>(m_pickle.data() + m_at), i);
                m_at += i + 1;
                return true;
            }
        }
        return fail(QStringLiteral("their pickle names a global it never ends"));
    }

    // --- values
    bool make(Value value, std::uint32_t &index)
    {
        if (m_values.size() >= m_limits.maximumValues)
            return tooComplex();
        index = std::uint32_t(m_values.size());
        m_values.push_back(std::move(value));
        return true;
    }
    bool push(std::uint32_t index)
    {
        if (m_stack.size() + m_marks.size() >= m_limits.maximumStack)
            return tooComplex();
        m_stack.push_back(index);
        return true;
    }
    bool pushNew(Value value)
    {
        std::uint32_t index = 0;
        return make(std::move(value), index) && push(index);
    }
    bool pop(std::uint32_t &index)
    {
        if (m_stack.size() <= (m_marks.empty() ? 0 : m_marks.back()))
            return fail(QStringLiteral("their pickle takes from an empty stack"));
        index = m_stack.back();
        m_stack.pop_back();
        return true;
    }
    bool top(std::uint32_t &index)
    {
        if (m_stack.size() <= (m_marks.empty() ? 0 : m_marks.back()))
            return fail(QStringLiteral("their pickle takes from an empty stack"));
        index = m_stack.back();
        return true;
    }
    // The items since the last mark, which goes.
    bool popMark(std::vector<std::uint32_t> &items)
    {
        if (m_marks.empty())
            return fail(QStringLiteral("their pickle closes a mark it never set"));
        const std::size_t mark = m_marks.back();
        m_marks.pop_back();
        items.assign(m_stack.begin() + std::ptrdiff_t(mark), m_stack.end());
        m_stack.resize(mark);
        return true;
    }
    bool adopt(std::uint32_t container, std::uint32_t child)
    {
        Value &value = m_values[container];
        value.depth = std::max(value.depth, m_values[child].depth + 1);
        if (value.depth > m_limits.maximumNesting)
            return tooComplex();
        value.items.push_back(child);
        return true;
    }
    bool container(Kind kind, std::vector<std::uint32_t> items)
    {
        std::uint32_t index = 0;
        if (!make(Value{kind, {}, {}, 0, 0, 0, {}, {}}, index))
            return false;
        for (const std::uint32_t item : items)
            if (!adopt(index, item))
                return false;
        return push(index);
    }
    bool addPairs(std::uint32_t dict, const std::vector<std::uint32_t> &items)
    {
        if (m_values[dict].kind != Kind::dict)
            return fail(QStringLiteral("their pickle sets an item of something other than a dict"));
        if (items.size() % 2 != 0)
            return fail(QStringLiteral("their pickle sets a key without a value"));
        for (const std::uint32_t item : items)
            if (!adopt(dict, item))
                return false;
        return true;
    }
    bool integerOf(std::uint32_t index, std::int64_t &out) const
    {
        const Value &value = m_values[index];
        if (value.kind != Kind::integer)
            return false;
        out = value.integer;
        return true;
    }

    // --- globals and calls
    bool global(const std::string &module, const std::string &name)
    {
        Value value{Kind::global, {}, {}, 0, 0, 0, {}, {}};
        if (module == "collections" && name == "OrderedDict") {
            value.callable = Callable::orderedDict;
        } else if (module == "torch._utils" && name == "_rebuild_tensor_v2") {
            value.callable = Callable::rebuildTensorV2;
        } else if (module == "torch._utils" && name == "_rebuild_tensor") {
            value.callable = Callable::rebuildTensor;
        } else if (const auto type = storageType(name); module == "torch" && type) {
            value.callable = Callable::storage;
            value.dtype = *type;
        } else {
            return refuse(QStringLiteral("The voice model’s weights name “%1”, which is not part of a set of tensors; "
                                         "they were not read.")
                              .arg(shown(module + "." + name)));
        }
        return pushNew(std::move(value));
    }

    bool reduce()
    {
        std::uint32_t argumentsIndex = 0;
        std::uint32_t callableIndex = 0;
        if (!pop(argumentsIndex) || !pop(callableIndex))
            return false;
        const Value &callable = m_values[callableIndex];
        const Value &arguments = m_values[argumentsIndex];
        if (callable.kind != Kind::global)
            return fail(QStringLiteral("their pickle calls something that is not a function"));
        if (arguments.kind != Kind::tuple)
            return fail(QStringLiteral("their pickle calls a function without arguments"));
        const std::vector<std::uint32_t> items = arguments.items;
        switch (callable.callable) {
        case Callable::orderedDict:
            if (!items.empty())
                return fail(QStringLiteral("their pickle fills an ordered dict in a way PyTorch never does"));
            return container(Kind::dict, {});
        case Callable::rebuildTensorV2:
            // storage, offset, size, stride, requires_grad, backward hooks
            // (always empty in a saved tensor), and from newer versions the
            // tensor's metadata.
            if (items.size() != 6 && items.size() != 7)
                return fail(QStringLiteral("a tensor is rebuilt with %1 arguments").arg(items.size()));
            if (m_values[items[4]].kind != Kind::boolean)
                return fail(QStringLiteral("a tensor’s gradient flag is not a boolean"));
            if (m_values[items[5]].kind != Kind::dict || !m_values[items[5]].items.empty())
                return fail(QStringLiteral("a tensor carries backward hooks"));
            if (items.size() == 7 && m_values[items[6]].kind != Kind::none && m_values[items[6]].kind != Kind::dict)
                return fail(QStringLiteral("a tensor’s metadata is not a dict"));
            return tensor(items);
        case Callable::rebuildTensor:
            if (items.size() != 4)
                return fail(QStringLiteral("a tensor is rebuilt with %1 arguments").arg(items.size()));
            return tensor(items);
        case Callable::storage:
            break;
        }
        return fail(QStringLiteral("their pickle calls a storage type"));
    }

    bool dimensions(std::uint32_t index, std::vector<std::int64_t> &out)
    {
        const Value &value = m_values[index];
        if (value.kind != Kind::tuple)
            return fail(QStringLiteral("a tensor’s shape is not a tuple"));
        if (value.items.size() > m_limits.maximumDimensions)
            return fail(QStringLiteral("a tensor has more than %1 dimensions").arg(m_limits.maximumDimensions));
        out.clear();
        for (const std::uint32_t item : value.items) {
            std::int64_t extent = 0;
            if (!integerOf(item, extent) || extent < 0)
                return fail(QStringLiteral("a tensor’s shape holds something other than sizes"));
            out.push_back(extent);
        }
        return true;
    }

    bool tensor(const std::vector<std::uint32_t> &items)
    {
        const Value &storageValue = m_values[items[0]];
        if (storageValue.kind != Kind::storage)
            return fail(QStringLiteral("a tensor is rebuilt from something other than a storage"));
        const Storage &storage = m_storages[std::size_t(storageValue.integer)];
        std::int64_t offset = 0;
        if (!integerOf(items[1], offset) || offset < 0)
            return fail(QStringLiteral("a tensor’s storage offset is not a size"));
        std::vector<std::int64_t> shape;
        std::vector<std::int64_t> strides;
        if (!dimensions(items[2], shape) || !dimensions(items[3], strides))
            return false;
        if (shape.size() != strides.size())
            return fail(QStringLiteral("a tensor has %1 sizes but %2 strides").arg(shape.size()).arg(strides.size()));

        // The element count, never past the storage (so never overflowing).
        std::int64_t elements = std::ranges::find(shape, 0) != shape.end() ? 0 : 1;
        for (const std::int64_t extent : shape) {
            if (elements == 0)
                break;
            if (extent > storage.elements / elements)
                return fail(QStringLiteral("a tensor is larger than its storage"));
            elements *= extent;
        }
        if (elements > 0) {
            if (offset > storage.elements || elements > storage.elements - offset)
                return fail(QStringLiteral("a tensor reaches past the end of its storage"));
            // Row-major and contiguous: each stride is the product of the
            // sizes after it (a dimension of size one may have any stride).
            std::int64_t expected = 1;
            for (std::size_t d = shape.size(); d-- > 0;) {
                if (shape[d] != 1 && strides[d] != expected)
                    return refuse(QStringLiteral("The voice model’s weights hold a tensor that is not stored in order, "
                                                 "which a saved model never has."));
                expected *= shape[d];
            }
        } else {
            offset = std::min(offset, storage.elements);
        }
        if (m_tensors.size() >= m_limits.maximumTensors)
            return fail(QStringLiteral("they hold more than %1 tensors").arg(m_limits.maximumTensors));
        const std::size_t size = torchDTypeSize(storage.dtype);
        TorchTensor tensor;
        tensor.dtype = storage.dtype;
        tensor.shape = std::move(shape);
        tensor.strides = std::move(strides);
        tensor.data = storage.bytes.subspan(std::size_t(offset) * size, std::size_t(elements) * size);
        m_tensors.push_back(std::move(tensor));
        return pushNew(Value{Kind::tensor, {}, {}, 0, std::int64_t(m_tensors.size() - 1), 0, {}, {}});
    }

    bool persistentId()
    {
        std::uint32_t index = 0;
        if (!pop(index))
            return false;
        const Value &id = m_values[index];
        const auto isText = [&](std::size_t i) { return m_values[id.items[i]].kind == Kind::text; };
        if (id.kind != Kind::tuple || id.items.size() != 5 || !isText(0) || m_values[id.items[0]].text != "storage")
            return refuse(QStringLiteral("The voice model’s weights refer to something other than tensor storage; "
                                         "they were not read."));
        const Value &type = m_values[id.items[1]];
        std::int64_t elements = 0;
        if (type.kind != Kind::global || type.callable != Callable::storage || !isText(2) || !isText(3)
            || !integerOf(id.items[4], elements) || elements < 0)
            return fail(QStringLiteral("a storage is described in a way PyTorch never does"));
        const std::string &key = m_values[id.items[2]].text;

        std::size_t storageIndex = 0;
        if (const auto known = m_storageIndex.find(key); known != m_storageIndex.end()) {
            storageIndex = known->second;
            const Storage &storage = m_storages[storageIndex];
            if (storage.dtype != type.dtype || storage.elements != elements)
                return fail(QStringLiteral("the storage “%1” is described twice, differently").arg(shown(key)));
        } else {
            const auto entry = m_storageEntries.find(key);
            if (entry == m_storageEntries.end())
                return fail(QStringLiteral("the storage “%1” is missing").arg(shown(key)));
            const std::size_t size = torchDTypeSize(type.dtype);
            if (std::uint64_t(elements) > std::numeric_limits<std::uint64_t>::max() / size
                || entry->second->data.size() != std::uint64_t(elements) * size)
                return fail(QStringLiteral("the storage “%1” holds %2 bytes, not the %3 elements of %4 bytes it claims")
                                .arg(shown(key))
                                .arg(entry->second->data.size())
                                .arg(elements)
                                .arg(size));
            storageIndex = m_storages.size();
            m_storages.push_back(Storage{key, type.dtype, elements, entry->second->data});
            m_storageIndex.emplace(key, storageIndex);
        }
        return pushNew(Value{Kind::storage, {}, type.dtype, 0, std::int64_t(storageIndex), 0, {}, {}});
    }

    bool memoPut(std::uint32_t slot)
    {
        std::uint32_t index = 0;
        if (!top(index))
            return false;
        if (!m_memo.contains(slot) && m_memo.size() >= m_limits.maximumMemo)
            return tooComplex();
        m_memo[slot] = index;
        return true;
    }
    bool memoGet(std::uint32_t slot)
    {
        const auto found = m_memo.find(slot);
        if (found == m_memo.end())
            return fail(QStringLiteral("their pickle recalls a value it never kept"));
        return push(found->second);
    }

    bool text(Kind kind, std::uint64_t length)
    {
        const std::byte *at = nullptr;
        if (length > m_pickle.size() || !take(std::size_t(length), at))
            return fail(QStringLiteral("their pickle is cut short"));
        Value value{kind, {}, {}, 0, 0, 0, {}, {}};
        value.text.assign(reinterpret_cast<const char *>(at), std::size_t(length));
        return pushNew(std::move(value));
    }
    bool integer(std::int64_t number)
    {
        return pushNew(Value{Kind::integer, {}, {}, 0, number, 0, {}, {}});
    }

    bool step()
    {
        const std::byte *at = nullptr;
        if (!take(1, at))
            return false;
        const auto opcode = std::to_integer<std::uint8_t>(*at);
        std::uint64_t n = 0;
        switch (opcode) {
        case 0x80: // PROTO
            if (!number(1, n))
                return false;
            if (n < 2 || n > 5)
                return fail(QStringLiteral("their pickle has protocol %1").arg(n));
            return true;
        case 0x95: // FRAME: only a hint of the next frame's length
            return number(8, n);
        case '.': { // STOP
            if (!pop(m_result))
                return false;
            m_stopped = true;
            return true;
        }
        case '(': // MARK
            if (m_stack.size() + m_marks.size() >= m_limits.maximumStack)
                return tooComplex();
            m_marks.push_back(m_stack.size());
            return true;
        case '0': { // POP
            std::uint32_t index = 0;
            return pop(index);
        }
        case '1': { // POP_MARK
            std::vector<std::uint32_t> items;
            return popMark(items);
        }
        case '2': { // DUP
            std::uint32_t index = 0;
            return top(index) && push(index);
        }
        case 'c': { // GLOBAL
            std::string module;
            std::string name;
            return line(module) && line(name) && global(module, name);
        }
        case 0x93: { // STACK_GLOBAL
            std::uint32_t name = 0;
            std::uint32_t module = 0;
            if (!pop(name) || !pop(module))
                return false;
            if (m_values[name].kind != Kind::text || m_values[module].kind != Kind::text)
                return fail(QStringLiteral("their pickle names a global by something other than text"));
            return global(m_values[module].text, m_values[name].text);
        }
        case 'R': // REDUCE
            return reduce();
        case 'b': { // BUILD: only the ordered dict's `_metadata`, ignored
            std::uint32_t state = 0;
            std::uint32_t object = 0;
            if (!pop(state) || !top(object))
                return false;
            if (m_values[object].kind != Kind::dict
                || (m_values[state].kind != Kind::dict && m_values[state].kind != Kind::none))
                return refuse(QStringLiteral("The voice model’s weights set up an object other than a dict; "
                                             "they were not read."));
            return true;
        }
        case 'Q': // BINPERSID
            return persistentId();
        case ')': // EMPTY_TUPLE
            return container(Kind::tuple, {});
        case 't': { // TUPLE
            std::vector<std::uint32_t> items;
            return popMark(items) && container(Kind::tuple, std::move(items));
        }
        case 0x85: // TUPLE1
        case 0x86: // TUPLE2
        case 0x87: { // TUPLE3
            std::vector<std::uint32_t> items(opcode - 0x84u);
            for (std::size_t i = items.size(); i-- > 0;)
                if (!pop(items[i]))
                    return false;
            return container(Kind::tuple, std::move(items));
        }
        case ']': // EMPTY_LIST
            return container(Kind::list, {});
        case 'l': { // LIST
            std::vector<std::uint32_t> items;
            return popMark(items) && container(Kind::list, std::move(items));
        }
        case 'a': { // APPEND
            std::uint32_t item = 0;
            std::uint32_t list = 0;
            if (!pop(item) || !top(list))
                return false;
            if (m_values[list].kind != Kind::list)
                return fail(QStringLiteral("their pickle appends to something other than a list"));
            return adopt(list, item);
        }
        case 'e': { // APPENDS
            std::vector<std::uint32_t> items;
            std::uint32_t list = 0;
            if (!popMark(items) || !top(list))
                return false;
            if (m_values[list].kind != Kind::list)
                return fail(QStringLiteral("their pickle appends to something other than a list"));
            for (const std::uint32_t item : items)
                if (!adopt(list, item))
                    return false;
            return true;
        }
        case '}': // EMPTY_DICT
            return container(Kind::dict, {});
        case 'd': { // DICT
            std::vector<std::uint32_t> items;
            if (!popMark(items) || !container(Kind::dict, {}))
                return false;
            return addPairs(m_stack.back(), items);
        }
        case 's': { // SETITEM
            std::vector<std::uint32_t> pair(2);
            std::uint32_t dict = 0;
            if (!pop(pair[1]) || !pop(pair[0]) || !top(dict))
                return false;
            return addPairs(dict, pair);
        }
        case 'u': { // SETITEMS
            std::vector<std::uint32_t> items;
            std::uint32_t dict = 0;
            if (!popMark(items) || !top(dict))
                return false;
            return addPairs(dict, items);
        }
        case 'N': // NONE
            return pushNew(Value{});
        case 0x88: // NEWTRUE
        case 0x89: // NEWFALSE
            return pushNew(Value{Kind::boolean, {}, {}, 0, opcode == 0x88 ? 1 : 0, 0, {}, {}});
        case 'J': // BININT
            return number(4, n) && integer(std::int64_t(std::int32_t(std::uint32_t(n))));
        case 'K': // BININT1
            return number(1, n) && integer(std::int64_t(n));
        case 'M': // BININT2
            return number(2, n) && integer(std::int64_t(n));
        case 0x8a: // LONG1
        case 0x8b: { // LONG4
            if (!number(opcode == 0x8a ? 1 : 4, n))
                return false;
            if (n > 8)
                return fail(QStringLiteral("their pickle holds an integer of more than 64 bits"));
            const std::byte *digits = nullptr;
            if (!take(std::size_t(n), digits))
                return false;
            std::uint64_t value = little(digits, int(n));
            // Two's complement, sign-extended from the top byte.
            if (n > 0 && n < 8 && (std::to_integer<std::uint8_t>(digits[n - 1]) & 0x80))
                value |= ~std::uint64_t(0) << (8 * n);
            return integer(std::int64_t(value));
        }
        case 'G': { // BINFLOAT, big-endian
            const std::byte *digits = nullptr;
            if (!take(8, digits))
                return false;
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 8) | std::to_integer<std::uint64_t>(digits[i]);
            return pushNew(Value{Kind::floating, {}, {}, 0, 0, std::bit_cast<double>(bits), {}, {}});
        }
        case 'X': // BINUNICODE
            return number(4, n) && text(Kind::text, n);
        case 0x8c: // SHORT_BINUNICODE
            return number(1, n) && text(Kind::text, n);
        case 0x8d: // BINUNICODE8
            return number(8, n) && text(Kind::text, n);
        case 'T': // BINSTRING (a byte string of Python 2, read as text)
            return number(4, n) && text(Kind::text, n);
        case 'U': // SHORT_BINSTRING
            return number(1, n) && text(Kind::text, n);
        case 'B': // BINBYTES
            return number(4, n) && text(Kind::bytes, n);
        case 'C': // SHORT_BINBYTES
            return number(1, n) && text(Kind::bytes, n);
        case 0x8e: // BINBYTES8
            return number(8, n) && text(Kind::bytes, n);
        case 'q': // BINPUT
            return number(1, n) && memoPut(std::uint32_t(n));
        case 'r': // LONG_BINPUT
            return number(4, n) && memoPut(std::uint32_t(n));
        case 0x94: // MEMOIZE
            return memoPut(std::uint32_t(m_memo.size()));
        case 'h': // BINGET
            return number(1, n) && memoGet(std::uint32_t(n));
        case 'j': // LONG_BINGET
            return number(4, n) && memoGet(std::uint32_t(n));
        default:
            break;
        }
        // Everything else — building objects of classes (INST, OBJ, NEWOBJ),
        // extension registries, text-form persistent ids, buffers, sets — is
        // never in a state dict.
        return refuse(QStringLiteral("The voice model’s weights hold a pickle instruction (0x%1) that a set of tensors "
                                     "never uses; they were not read.")
                          .arg(opcode, 2, 16, QLatin1Char('0')));
    }

    std::expected<std::vector<TorchTensor>, SpeechModelError> named()
    {
        const Value &result = m_values[m_result];
        if (result.kind != Kind::dict)
            return std::unexpected(SpeechModelError{SpeechModelErrorKind::malformedWeights,
                                                    QStringLiteral("The voice model’s weights are not a set of named tensors.")});
        std::vector<TorchTensor> tensors;
        tensors.reserve(result.items.size() / 2);
        std::unordered_map<std::string, std::size_t> seen;
        for (std::size_t i = 0; i + 1 < result.items.size(); i += 2) {
            const Value &key = m_values[result.items[i]];
            const Value &value = m_values[result.items[i + 1]];
            if (key.kind != Kind::text)
                return damaged(QStringLiteral("a tensor’s name is not text"));
            if (value.kind != Kind::tensor)
                return std::unexpected(SpeechModelError{
                    SpeechModelErrorKind::malformedWeights,
                    QStringLiteral("The voice model’s weights hold “%1”, which is not a tensor.").arg(shown(key.text))});
            if (!seen.emplace(key.text, tensors.size()).second)
                return damaged(QStringLiteral("they name the tensor “%1” twice").arg(shown(key.text)));
            TorchTensor tensor = m_tensors[std::size_t(value.integer)];
            tensor.name = key.text;
            tensors.push_back(std::move(tensor));
        }
        return tensors;
    }
};

} // namespace

std::size_t torchDTypeSize(TorchDType type)
{
    switch (type) {
    case TorchDType::f64:
    case TorchDType::i64:
        return 8;
    case TorchDType::f32:
    case TorchDType::i32:
        return 4;
    case TorchDType::f16:
    case TorchDType::bf16:
    case TorchDType::i16:
        return 2;
    case TorchDType::i8:
    case TorchDType::u8:
    case TorchDType::boolean:
        return 1;
    }
    return 1;
}

QString torchDTypeName(TorchDType type)
{
    switch (type) {
    case TorchDType::f32: return QStringLiteral("float32");
    case TorchDType::f64: return QStringLiteral("float64");
    case TorchDType::f16: return QStringLiteral("float16");
    case TorchDType::bf16: return QStringLiteral("bfloat16");
    case TorchDType::i64: return QStringLiteral("int64");
    case TorchDType::i32: return QStringLiteral("int32");
    case TorchDType::i16: return QStringLiteral("int16");
    case TorchDType::i8: return QStringLiteral("int8");
    case TorchDType::u8: return QStringLiteral("uint8");
    case TorchDType::boolean: return QStringLiteral("bool");
    }
    return {};
}

std::int64_t TorchTensor::elementCount() const
{
    // An empty tensor's other extents may be anything the storage allows
    // none of; their product is never taken.
    if (std::ranges::find(shape, 0) != shape.end())
        return 0;
    std::int64_t count = 1;
    for (const std::int64_t extent : shape)
        count *= extent;
    return count;
}

std::expected<TorchCheckpoint, SpeechModelError> TorchCheckpoint::read(std::span<const std::byte> zip,
                                                                       const TorchCheckpointLimits &limits)
{
    auto entries = readZip(zip, limits);
    if (!entries)
        return std::unexpected(entries.error());

    // Every entry lies in one folder, "<prefix>/", named after the file
    // torch.save wrote (PyTorch's reader takes it from data.pkl's entry).
    const ZipEntry *pickle = nullptr;
    for (const ZipEntry &entry : *entries) {
        const std::size_t slash = entry.name.find('/');
        if (slash != std::string::npos && entry.name.compare(slash, std::string::npos, "/data.pkl") == 0) {
            if (pickle)
                return damaged(QStringLiteral("they hold two pickles"));
            pickle = &entry;
        }
    }
    if (!pickle)
        return damaged(QStringLiteral("they are not a PyTorch checkpoint (there is no data.pkl)"));
    const std::string prefix = pickle->name.substr(0, pickle->name.size() - std::string_view("data.pkl").size());
    if (pickle->data.size() > limits.maximumPickleBytes)
        return std::unexpected(SpeechModelError{
            SpeechModelErrorKind::malformedWeights,
            QStringLiteral("The voice model’s weights describe their tensors in more than %1 bytes, more than a "
                           "model ever needs.")
                .arg(limits.maximumPickleBytes)});
    const auto crc = std::uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(pickle->data.data()),
                                           uInt(pickle->data.size())));
    if (crc != pickle->crc)
        return damaged(QStringLiteral("their pickle does not match its checksum"));

    std::unordered_map<std::string, const ZipEntry *> storages;
    const std::string dataFolder = prefix + "data/";
    for (const ZipEntry &entry : *entries) {
        if (entry.name.starts_with(dataFolder)) {
            if (!storages.emplace(entry.name.substr(dataFolder.size()), &entry).second)
                return damaged(QStringLiteral("the entry “%1” is there twice").arg(shown(entry.name)));
        } else if (entry.name == prefix + "byteorder") {
            const std::string_view order(reinterpret_cast<const char *>(entry.data.data()), entry.data.size());
            if (order != "little")
                return std::unexpected(SpeechModelError{
                    SpeechModelErrorKind::unsupportedModel,
                    QStringLiteral("The voice model’s weights are stored in “%1” byte order; only “little” can be read.")
                        .arg(shown(order))});
        }
    }

    Unpickler unpickler(pickle->data, storages, limits);
    auto tensors = unpickler.run();
    if (!tensors)
        return std::unexpected(tensors.error());
    TorchCheckpoint checkpoint;
    checkpoint.m_tensors = std::move(*tensors);
    for (std::size_t i = 0; i < checkpoint.m_tensors.size(); ++i)
        checkpoint.m_index.emplace(checkpoint.m_tensors[i].name, i);
    return checkpoint;
}

const TorchTensor *TorchCheckpoint::find(std::string_view name) const
{
    const auto found = m_index.find(std::string(name));
    return found == m_index.end() ? nullptr : &m_tensors[found->second];
}

std::expected<const TorchTensor *, SpeechModelError>
TorchCheckpoint::expect(std::string_view name, TorchDType dtype, std::span<const std::int64_t> shape) const
{
    const TorchTensor *tensor = find(name);
    if (!tensor)
        return std::unexpected(SpeechModelError{
            SpeechModelErrorKind::missingTensor,
            QStringLiteral("The voice model’s weights lack the tensor “%1”.").arg(shown(name))});
    const auto shapeText = [](std::span<const std::int64_t> extents) {
        QStringList parts;
        for (const std::int64_t extent : extents)
            parts << QString::number(extent);
        return QStringLiteral("[%1]").arg(parts.join(QStringLiteral(", ")));
    };
    if (tensor->dtype != dtype || !std::ranges::equal(tensor->shape, shape))
        return std::unexpected(SpeechModelError{
            SpeechModelErrorKind::tensorMismatch,
            QStringLiteral("The voice model’s tensor “%1” is %2 %3 where the model needs %4 %5.")
                .arg(shown(name), torchDTypeName(tensor->dtype), shapeText(tensor->shape), torchDTypeName(dtype),
                     shapeText(shape))});
    return tensor;
}

} // namespace Tessaline::SpeechModel
