// A memory.json from anywhere: what reads must save and read back the same.
// Read as the store reads its file (with a small cap here, so inputs cross
// it), it gives the same facts, or nothing past the cap with the sentence
// that says so.

#include "FuzzSupport.h"

#include "Tessaline/Features/Memory/MemoryStore.h"

using Tessaline::MemoryStore;

namespace {

Tessaline::Fuzz::Scratch *scratch = nullptr;
constexpr qint64 cap = 4096;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Tessaline::Fuzz::silenceLogging();
    scratch = new Tessaline::Fuzz::Scratch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = Tessaline::Fuzz::bytes(data, size);
    const auto facts = MemoryStore::decode(input);

    scratch->clear();
    scratch->write(QStringLiteral("memory.json"), input);
    const QString path = scratch->filePath(QStringLiteral("memory.json"));
    const auto read = MemoryStore::readFile(path, cap);
    if (input.size() > cap) {
        FUZZ_CHECK(!read && read.error() == path + QStringLiteral(" is larger than 4096 bytes and is not read."));
    } else {
        FUZZ_CHECK(read.has_value() == facts.has_value());
        FUZZ_CHECK(!read || *read == facts);
    }

    if (!facts)
        return 0;
    const auto again = MemoryStore::decode(MemoryStore::encode(*facts));
    FUZZ_CHECK(again && *again == *facts);
    return 0;
}
