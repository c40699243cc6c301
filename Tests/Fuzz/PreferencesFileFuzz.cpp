// A preference file of any content: it reads as the object it holds, which
// writes back and reads again as the same object, or it is refused and kept
// aside byte for byte, never left where the next save would overwrite it.
// A file over the store's cap (here a small one, so inputs cross it) is not
// read at all: it stays in place byte for byte and no save writes over it.

#include "FuzzSupport.h"

#include "Tessaline/Core/JsonFilePreferencesStore.h"

#include <QDir>

using namespace Tessaline;

namespace {

Fuzz::Scratch *scratch = nullptr;
const QString domain = QStringLiteral("com.marrowfinches.tessaline");
constexpr qint64 cap = 4096;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::silenceLogging();
    scratch = new Fuzz::Scratch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    scratch->clear();
    const QByteArray input = Fuzz::bytes(data, size);
    JsonFilePreferencesStore store(scratch->path(), cap);
    const QString fileName = domain + QStringLiteral(".json");
    scratch->write(fileName, input);

    const std::optional<QJsonObject> values = store.load(domain);
    if (input.size() > cap) {
        FUZZ_CHECK(!values);
        FUZZ_CHECK(scratch->read(fileName) == input);
        FUZZ_CHECK(!store.save(domain, QJsonObject{{QStringLiteral("Tessaline.notchEnabled"), false}}));
        FUZZ_CHECK(scratch->read(fileName) == input);
        FUZZ_CHECK(QDir(scratch->path()).entryList(QDir::Files | QDir::Hidden).size() == 1);
        return 0;
    }
    if (!values) {
        // Refused: moved aside whole, nothing left in its place.
        FUZZ_CHECK(!QFile::exists(store.pathForDomain(domain)));
        const QStringList aside = QDir(scratch->path()).entryList({fileName + QStringLiteral(".unreadable-*")}, QDir::Files);
        FUZZ_CHECK(aside.size() == 1);
        FUZZ_CHECK(scratch->read(aside.first()) == input);
        // A second unreadable file in the same second is kept too.
        scratch->write(fileName, input);
        FUZZ_CHECK(!store.load(domain));
        FUZZ_CHECK(!QFile::exists(store.pathForDomain(domain)));
        FUZZ_CHECK(QDir(scratch->path()).entryList({fileName + QStringLiteral(".unreadable-*")}, QDir::Files).size() == 2);
        return 0;
    }
    FUZZ_CHECK(scratch->read(fileName) == input);
    FUZZ_CHECK(store.save(domain, *values).has_value());
    const std::optional<QJsonObject> again = store.load(domain);
    FUZZ_CHECK(again && *again == *values);
    return 0;
}
