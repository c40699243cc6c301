#pragma once

#include "SpeechModel/SpeechModelError.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Tessaline::SpeechModel {

// The element types of the tensors a checkpoint may hold.
enum class TorchDType { f32, f64, f16, bf16, i64, i32, i16, i8, u8, boolean };

[[nodiscard]] std::size_t torchDTypeSize(TorchDType type);
// PyTorch's own name: "float32", "bfloat16", "int64", "bool", …
[[nodiscard]] QString torchDTypeName(TorchDType type);

// One tensor of the checkpoint. `data` covers exactly its elements (the
// storage offset applied), row-major and contiguous, inside the bytes the
// checkpoint was read from; it is not necessarily aligned.
struct TorchTensor
{
    std::string name;
    TorchDType dtype = TorchDType::f32;
    std::vector<std::int64_t> shape;
    std::vector<std::int64_t> strides;
    std::span<const std::byte> data;

    [[nodiscard]] std::int64_t elementCount() const;
};

// What a checkpoint may take of the reader; past any of these it is refused.
struct TorchCheckpointLimits
{
    std::size_t maximumPickleBytes = std::size_t(16) << 20;
    std::size_t maximumEntries = 100000;       // zip entries
    std::size_t maximumTensors = 65536;
    // A state dict makes about a dozen values per tensor.
    std::size_t maximumValues = std::size_t(1) << 19;  // values the pickle makes
    std::size_t maximumMemo = std::size_t(1) << 19;
    std::size_t maximumStack = std::size_t(1) << 19;   // values and marks on the stack
    std::size_t maximumNesting = 32;           // containers inside containers
    std::size_t maximumDimensions = 16;
};

// The state dict torch.save() writes, read without running anything.
//
// The container is PyTorch's zip archive: "<prefix>/data.pkl", one entry
// "<prefix>/data/<key>" per storage, "<prefix>/version" and, from newer
// versions, "<prefix>/byteorder" (which must say "little"). The zip reader
// is our own: the end of the central directory (and its zip64 form where
// sizes need it), stored entries only (a compressed or encrypted one is
// refused), each local header matching its central entry, every offset and
// size checked against the bytes.
//
// data.pkl is read by a pickle machine of our own that knows the opcodes a
// state dict of tensors uses and the few globals it names —
// collections.OrderedDict, torch._utils._rebuild_tensor_v2 (and
// _rebuild_tensor), torch.{Float,Double,Half,BFloat16,Long,Int,Short,Char,
// Byte,Bool}Storage — besides plain dicts, lists, tuples, numbers, strings
// and bytes. Any other global, any call but those, object construction,
// extension codes or a persistent id that is not a storage is refused as
// soon as it is met, and nothing in the pickle is ever executed. Values
// live in one arena and refer to each other by index, so no input can
// make the reader recurse or leak, and every count is bounded by
// TorchCheckpointLimits.
//
// The result must be a dict of names to tensors (its `_metadata` is
// ignored). Tensors are views of their storage entries: contiguous, inside
// the entry, of the storage's element type.
class TorchCheckpoint
{
public:
    static std::expected<TorchCheckpoint, SpeechModelError> read(std::span<const std::byte> zip,
                                                                 const TorchCheckpointLimits &limits = {});

    // In the order the pickle names them.
    [[nodiscard]] const std::vector<TorchTensor> &tensors() const { return m_tensors; }
    [[nodiscard]] const TorchTensor *find(std::string_view name) const;
    // The tensor of that name, when it has that type and shape; otherwise
    // the sentence that says which is wrong (missingTensor, tensorMismatch).
    [[nodiscard]] std::expected<const TorchTensor *, SpeechModelError>
    expect(std::string_view name, TorchDType dtype, std::span<const std::int64_t> shape) const;
    [[nodiscard]] std::expected<const TorchTensor *, SpeechModelError>
    expect(std::string_view name, TorchDType dtype, std::initializer_list<std::int64_t> shape) const
    {
        return expect(name, dtype, std::span<const std::int64_t>(shape.begin(), shape.size()));
    }

private:
    std::vector<TorchTensor> m_tensors;
    std::unordered_map<std::string, std::size_t> m_index;
};

} // namespace Tessaline::SpeechModel
