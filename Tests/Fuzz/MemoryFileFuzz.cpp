// A memory.json from anywhere: what reads must save and read back the same.

#include "Tessaline/Features/Memory/MemoryStore.h"

#include <cstdint>
#include <cstdlib>

using Tessaline::MemoryStore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto facts = MemoryStore::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!facts)
        return 0;
    const auto again = MemoryStore::decode(MemoryStore::encode(*facts));
    if (!again || *again != *facts)
        std::abort();
    return 0;
}
