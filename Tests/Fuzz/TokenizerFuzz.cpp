// tokenizer.json (and tokenizer_config.json) of a model folder, fuzzed: the
// input's fields are the two files and a text. The files load as a tokenizer
// or fail with a sentence; a loaded one encodes any text to ids it knows and
// decodes any ids, known or not, to valid UTF-8. A file over the cap (here a
// small one, so inputs cross it) is not read and fails naming its cap.

#include "FuzzSupport.h"

#include "LanguageModel/Text/Tokenizer.h"

#include <QString>

#include <vector>

using namespace Tessaline;
using namespace Tessaline::LanguageModel;

namespace {

Fuzz::Scratch *scratch = nullptr;

bool isValidUtf8(const std::string &text)
{
    const QByteArray bytes = QByteArray::fromStdString(text);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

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
    Fuzz::Fields fields(Fuzz::bytes(data, size));
    constexpr qint64 cap = 4096;
    const QByteArray main = fields.next();
    scratch->write(QStringLiteral("tokenizer.json"), main);
    const QByteArray config = fields.next();
    if (!config.isEmpty())
        scratch->write(QStringLiteral("tokenizer_config.json"), config);
    QByteArray text = fields.rest();
    if (text.isEmpty())
        text = "Hello, world! It's 2026 — naïve café 🙂\n\tdone.";

    const auto tokenizer = Tokenizer::load(scratch->path(), cap);
    if (main.size() > cap) {
        FUZZ_CHECK(!tokenizer
                   && tokenizer.error().message == "tokenizer.json is larger than 4096 bytes, too large to be a tokenizer file.");
        return 0;
    }
    if (!tokenizer) {
        FUZZ_CHECK(!tokenizer.error().message.empty());
        return 0;
    }
    const int32_t vocabulary = tokenizer->vocabularySize();
    FUZZ_CHECK(vocabulary >= 0);
    for (const bool special : {false, true}) {
        const std::vector<int32_t> ids = tokenizer->encode(std::string_view(text.constData(), std::size_t(text.size())), special);
        for (const int32_t id : ids) {
            FUZZ_CHECK(id >= 0 && id < vocabulary);
            FUZZ_CHECK(tokenizer->token(id).has_value());
        }
        FUZZ_CHECK(isValidUtf8(tokenizer->decode(ids, special)));
    }
    // Ids that name nothing are left out, never read.
    const std::vector<int32_t> strangers{-1, vocabulary, vocabulary + 1, std::numeric_limits<int32_t>::max(),
                                         std::numeric_limits<int32_t>::min(), 0, vocabulary - 1};
    FUZZ_CHECK(isValidUtf8(tokenizer->decode(strangers)));
    FUZZ_CHECK(isValidUtf8(tokenizer->decode(strangers, true)));
    return 0;
}
